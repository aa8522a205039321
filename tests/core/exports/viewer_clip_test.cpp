// Measurement rows of a viewer file cut to the chosen phases: lines, areas with holes and counts,
// the page rule, crossing outlines, and part ids that never name two rows.

#include "kelvoran/exports/viewer_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvoran;

namespace {

Json pts(std::initializer_list<std::pair<double, double>> points)
{
    Json out = Json::array();
    for (const auto& [x, y] : points)
        out.push_back(Json::array({x, y}));
    return out;
}

Json row(int id, const char* typ, Json points, double value, Json holes = nullptr)
{
    return Json{{"id", id}, {"typ", typ}, {"points", std::move(points)}, {"value", value}, {"holes", std::move(holes)},
                {"pdf_path", "a.pdf"}, {"page_index", 0}};
}

// The phase square 0..100 on page 0 of a.pdf.
Json phase_data()
{
    return Json{{"phases", Json::array({Json{{"id", 1}, {"pdf_path", "a.pdf"}, {"page_index", 0},
                                             {"points", pts({{0, 0}, {100, 0}, {100, 100}, {0, 100}})}},
                                        Json{{"id", 2}, {"pdf_path", "a.pdf"}, {"page_index", 1},
                                             {"points", pts({{0, 0}, {100, 0}, {100, 100}, {0, 100}})}}})}};
}

Shape page_outline()
{
    const auto shapes = _phase_clip_shape_from_data(phase_data(), {1});
    EXPECT_TRUE(shapes.has_value());
    return shapes->at({QStringLiteral("a.pdf"), 0});
}

} // namespace

TEST(ViewerClip, CutsEachTypeToTheOutline)
{
    const Shape outline = page_outline();
    struct Case
    {
        const char* name;
        Json row;
        std::size_t parts;
        std::vector<double> values;
        bool part_keys;
    };
    const std::vector<Case> cases{
        // In to x 50 and up out of it (100 inside), along outside, back down in (50): 330 long.
        {"wall leaving and re-entering", row(7, "Wall", pts({{-50, 50}, {50, 50}, {50, 150}, {80, 150}, {80, 50}}), 33.0),
         2, {10.0, 5.0}, true},
        {"area wholly inside", row(8, "Area", pts({{10, 10}, {20, 10}, {20, 20}, {10, 20}}), 4.0), 1, {4.0}, false},
        {"area half outside", row(9, "Area", pts({{50, 10}, {150, 10}, {150, 20}, {50, 20}}), 10.0), 1, {5.0}, false},
        {"count with one point inside", row(10, "Count", pts({{50, 50}, {150, 50}, {150, 150}, {-5, 5}}), 4.0), 1,
         {1.0}, false},
        {"count on the outline", row(11, "Count", pts({{100, 50}, {200, 50}}), 2.0), 1, {1.0}, false},
        {"line wholly outside", row(12, "Linear", pts({{200, 0}, {300, 0}}), 3.0), 0, {}, false},
        {"area wholly outside", row(13, "Area", pts({{200, 200}, {300, 200}, {300, 300}}), 3.0), 0, {}, false},
        {"value 0 stays 0", row(14, "Linear", pts({{-50, 50}, {50, 50}}), 0.0), 1, {0.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same with the outline indexed: rows wholly inside skip the overlay and stay as they are.
        const PreparedShape prepared(outline);
        for (const PreparedShape* index : {static_cast<const PreparedShape*>(nullptr), &prepared}) {
            const std::vector<Json> parts = _clip_viewer_measurement_to_phase(c.row, &outline, nullptr, index);
            ASSERT_EQ(parts.size(), c.parts);
            for (std::size_t i = 0; i < parts.size(); ++i) {
                EXPECT_NEAR(parts[i]["value"].get<double>(), c.values[i], 1e-9);
                EXPECT_EQ(parts[i]["phase_clipped"], true);
                EXPECT_EQ(parts[i].contains("clip_part"), c.part_keys);
                EXPECT_EQ(parts[i]["id"], c.row["id"].get<int>() * (c.part_keys ? 1000 : 1) + (c.part_keys ? int(i) + 1 : 0));
                // Every part, the first of several as well as the last, carries the row's other
                // members where the row had them.
                auto member = parts[i].begin();
                for (auto it = c.row.begin(); it != c.row.end(); ++it, ++member) {
                    ASSERT_NE(member, parts[i].end());
                    EXPECT_EQ(member.key(), it.key());
                    if (it.key() == "pdf_path" || it.key() == "page_index" || it.key() == "typ") {
                        EXPECT_EQ(member.value(), it.value()) << it.key();
                    }
                }
            }
        }
    }
    // The wall's parts: ids id x 1000 + part, both halves inside the outline.
    const std::vector<Json> wall = _clip_viewer_measurement_to_phase(cases[0].row, &outline);
    ASSERT_EQ(wall.size(), 2u);
    EXPECT_EQ(wall[0]["id"], 7001);
    EXPECT_EQ(wall[1]["id"], 7002);
    EXPECT_EQ(wall[0]["source_measurement_id"], 7);
    EXPECT_EQ(wall[1]["clip_part"], 2);
    EXPECT_EQ(wall[1]["clip_parts"], 2);
    EXPECT_TRUE(wall[0]["holes"].is_null());
    // An area wholly inside keeps its id.
    EXPECT_EQ(_clip_viewer_measurement_to_phase(cases[1].row, &outline)[0]["id"], 8);
}

TEST(ViewerClip, KeepsThePartOfAHoleInsideAndDropsBadPoints)
{
    const Shape outline = page_outline();
    // A 200 x 40 strip half inside, with a hole that straddles the outline; points that are not two
    // finite numbers are dropped before the overlay.
    Json points = pts({{50, 10}, {150, 10}, {150, 50}, {50, 50}});
    points.push_back(Json::array({"x", 1}));
    points.push_back(Json::array({std::numeric_limits<double>::infinity(), 0}));
    const Json area = row(3, "Area", points, 36.0, Json::array({pts({{90, 20}, {110, 20}, {110, 40}, {90, 40}})}));
    const std::vector<Json> parts = _clip_viewer_measurement_to_phase(area, &outline);
    ASSERT_EQ(parts.size(), 1u);
    // Inside: 50 x 40 less the hole's 10 x 20, of the whole 100 x 40 less 20 x 20.
    EXPECT_NEAR(parts[0]["value"].get<double>(), 36.0 * (2000.0 - 200.0) / (4000.0 - 400.0), 1e-6);
    // The cut hole touches the outline, so it becomes a notch of the outer ring or stays a hole:
    // either way the area left is that of the part.
    EXPECT_GE(parts[0]["points"].size(), 4u);
}

TEST(ViewerClip, LargeRowsAndDegenerateHoles)
{
    const Shape outline = page_outline();
    // A line of 100,000 points zigzagging across the outline's right edge: cut into its runs inside.
    Json zigzag = Json::array();
    for (int i = 0; i < 100000; ++i)
        zigzag.push_back(Json::array({i % 2 == 0 ? 90.0 : 110.0, 0.001 * i}));
    const std::vector<Json> parts = _clip_viewer_measurement_to_phase(row(1, "Linear", zigzag, 10.0), &outline);
    ASSERT_GT(parts.size(), 1u);
    double total = 0.0;
    for (const Json& part : parts)
        total += part["value"].get<double>();
    EXPECT_NEAR(total, 5.0, 1e-6) << "half of every zig lies inside";
    // A hole of two points is no hole: the area is cut whole.
    const Json holed = row(2, "Area", pts({{10, 10}, {20, 10}, {20, 20}, {10, 20}}), 1.0,
                           Json::array({pts({{12, 12}, {14, 14}})}));
    const std::vector<Json> kept = _clip_viewer_measurement_to_phase(holed, &outline);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NEAR(kept[0]["value"].get<double>(), 1.0, 1e-12);
    EXPECT_TRUE(kept[0]["holes"].is_null());
}

TEST(ViewerClip, OutlinesArePerPageAndCrossingOutlinesKeepBothLobes)
{
    // Phase 2 lies on page 1: a measurement on page 0 is cut only by phase 1's outline.
    const auto both = _phase_clip_shape_from_data(phase_data(), {1, 2});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->size(), 2u);
    EXPECT_FALSE(_phase_clip_shape_from_data(phase_data(), {}).has_value());
    EXPECT_FALSE(_phase_clip_shape_from_data(phase_data(), {99}).has_value());

    // A bow-tie outline: both triangles count.
    const Json bow{{"phases", Json::array({Json{{"id", 4}, {"pdf_path", "a.pdf"}, {"page_index", 0},
                                                {"points", pts({{0, 0}, {100, 100}, {100, 0}, {0, 100}})}}})}};
    const auto shapes = _phase_clip_shape_from_data(bow, {4});
    ASSERT_TRUE(shapes);
    const Shape& tie = shapes->at({QStringLiteral("a.pdf"), 0});
    EXPECT_NEAR(tie.area(), 5000.0, 1e-6);
    // A count in each lobe is inside.
    const auto counted = _clip_viewer_measurement_to_phase(row(1, "Count", pts({{10, 50}, {90, 50}, {50, 10}}), 3.0), &tie);
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0]["points"].size(), 2u);
}

TEST(ViewerClip, PartIdsStayFreeAndInRange)
{
    // 5 cut in three beside an uncut 5001 and 5003: the colliding parts take ids above the largest.
    ViewerClipIds ids({5, 5001, 5003, 9000});
    EXPECT_EQ(ids.take(5, 1), 9001);
    EXPECT_EQ(ids.take(5, 2), 5002);
    EXPECT_EQ(ids.take(5, 3), 9002);
    // Past the int range: the next free id, never an overflow.
    ViewerClipIds large({3000000, 2});
    EXPECT_EQ(large.take(3000000, 1), 3000001);
    EXPECT_EQ(large.take(3000000, 2), 3000002);

    Json cut{{"id", 5}};
    ViewerClipIds file({5, 5001});
    _assign_viewer_clip_part_id(cut, 0, 3, &file);
    EXPECT_EQ(cut["id"], 5002);
    EXPECT_EQ(cut["source_measurement_id"], 5);
    EXPECT_EQ(cut["clip_part"], 1);
    EXPECT_EQ(cut["clip_parts"], 3);
    // One part changes nothing; an id that is not a whole number stays and is named -1.
    Json whole{{"id", 5}};
    _assign_viewer_clip_part_id(whole, 0, 1, &file);
    EXPECT_EQ(whole, (Json{{"id", 5}}));
    Json odd{{"id", "m"}};
    _assign_viewer_clip_part_id(odd, 1, 2, &file);
    EXPECT_EQ(odd["id"], "m");
    EXPECT_EQ(odd["source_measurement_id"], -1);

    // Consecutive points closer than 1e-6 count once.
    EXPECT_EQ(_coords_to_viewer_points({{0, 0}, {0, 5e-7}, {1, 1}}).size(), 2u);
}
