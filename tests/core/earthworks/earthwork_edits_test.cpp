// Edits of one earthwork's outline with the edges chosen on it: renumbering when a vertex comes or
// goes, the nearest edge of a click, the kerb sub-row written and merged, and the height marks that
// a deletion by level range takes.

#include "kelvoran/earthworks/earthwork_edits.h"

#include "core/earthworks/earthwork_fixtures.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/earthworks/earthwork_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvoran {
namespace {

// Checks the edits that change an earthwork's points and the edge numbers that refer to them, on
// small outlines built in memory. Edge i of a closed outline runs from vertex i to the next, the
// last one back to vertex 0, so a vertex that comes or goes shifts the numbers after it. The
// renumbering is tried first on bare numbers, then through whole earthworks whose slope sides and
// kerb rows must follow. Later tests cover picking an edge by click, the kerb row's stored form,
// marks picked by level, and lines split or partly replaced inside the list.
constexpr auto* made = &testing::earthwork_of;
constexpr auto* square = &testing::square_of;

using Edges = std::vector<int>;

TEST(EarthworkEdgeRenumbering, InsertAndDeleteTable)
{
    struct Case
    {
        const char* what;
        bool insert;
        int at; // the split edge, or the deleted vertex
        // Vertex count before the edit, which for a closed outline is also the edge count: with n
        // = 4 the closing edge is 3.
        int n;
        Edges before;
        Edges after;
    };
    // An insert on edge e keeps lower numbers, turns e into e and e + 1 and raises higher ones, so
    // {1, 3} split at 1 gives {1, 2, 4}. Deleting vertex v joins edges v - 1 and v into v - 1 and
    // lowers the later ones. Before vertex 0 comes the closing edge, so with n = 5 edges 4 and 0
    // both become 3, the last of the four edges left. Results are ascending and without repeats.
    const Case cases[] = {
        {"insert on edge 1: it stays chosen in both halves, later edges move up", true, 1, 4, {1, 3}, {1, 2, 4}},
        {"insert on an edge not chosen: later chosen edges move up", true, 0, 4, {2, 3}, {3, 4}},
        {"insert after every chosen edge: nothing moves", true, 3, 5, {0, 2}, {0, 2}},
        {"insert on the closing edge (wrap-around)", true, 3, 4, {0, 3}, {0, 3, 4}},
        {"entries past the outline are dropped", true, 0, 4, {1, 7, -1}, {2}},
        {"delete vertex 2: edges 1 and 2 join into edge 1, later edges move down", false, 2, 5, {2, 4}, {1, 3}},
        {"delete joins two chosen edges into one", false, 2, 5, {1, 2}, {1}},
        {"delete a vertex away from the chosen edges", false, 4, 5, {0, 1}, {0, 1}},
        {"delete vertex 0: the closing edge and edge 0 join into the new closing edge", false, 0, 5, {0}, {3}},
        {"delete vertex 0: the old closing edge also becomes the new closing edge", false, 0, 5, {4, 2}, {1, 3}},
        {"delete the last vertex (wrap-around)", false, 4, 5, {4}, {3}},
    };
    for (const Case& c : cases) {
        const Edges got = c.insert ? earthwork_edges_after_insert(c.before, c.at, c.n)
                                   : earthwork_edges_after_delete(c.before, c.at, c.n);
        EXPECT_EQ(got, c.after) << c.what;
    }
}

// The edges keep naming the same stretches of the outline: each chosen edge's end points are the same
// before and after an insert or a delete elsewhere.
TEST(EarthworkEdgeRenumbering, SlopeSidesAndKerbRowsFollowTheVertexList)
{
    EarthworkMeasurement pit = made(1, "excavation", square(0, 0, 100));
    // Side 3 is the left one. The insert below splits side 1, so this stretch does not move but
    // its number must become 4.
    pit.slope_segments = {3};
    EarthworkMeasurement road = made(2, "road", square(0, 0, 100));
    Json kerb = earthwork_edge_row(QStringLiteral("Kerbstone"), {2, 3});
    kerb["evs_code"] = "K-1";
    road.subcomponents = {Json{{"name", "Base"}}, kerb};

    // A point on edge 1 (the right side).
    ASSERT_TRUE(earthwork_insert_point_at(pit, Point{100, 50}));
    ASSERT_TRUE(earthwork_insert_point_at(road, Point{100, 50}));
    ASSERT_EQ(pit.points.size(), 5u);
    EXPECT_EQ(pit.points[2], (Point{100, 50}));
    EXPECT_EQ(pit.slope_segments, (Edges{4}));
    // Side 4 still runs from (0, 100) to (0, 0).
    EXPECT_EQ(pit.points[4], (Point{0, 100}));
    EXPECT_EQ(pit.points[0], (Point{0, 0}));

    const Json& row = road.subcomponents[1];
    EXPECT_EQ(earthwork_edge_segments_from_payload(row, 5), (Edges{3, 4}));
    // A row stores its edge numbers in three places, and a renumbering has to write them all: one
    // left at {2, 3} would name other stretches after the insert.
    EXPECT_EQ(row["params"]["segments"], Json::array({3, 4}));
    EXPECT_EQ(row["parameters"]["segments"], Json::array({3, 4}));
    EXPECT_EQ(row["evs_code"], "K-1");
    EXPECT_FALSE(road.subcomponents[0].contains("segments"));

    // Deleting the point again brings the numbers back.
    ASSERT_TRUE(earthwork_delete_point_near(pit, Point{101, 49}));
    ASSERT_TRUE(earthwork_delete_point_near(road, Point{101, 49}));
    EXPECT_EQ(pit.points, square(0, 0, 100));
    EXPECT_EQ(pit.slope_segments, (Edges{3}));
    EXPECT_EQ(earthwork_edge_segments_from_payload(road.subcomponents[1], 4), (Edges{2, 3}));

    // No stored sides (all sides slope) stay none.
    EarthworkMeasurement all = made(3, "excavation", square(0, 0, 100));
    ASSERT_TRUE(earthwork_insert_point_at(all, Point{50, -1}));
    EXPECT_TRUE(all.slope_segments.empty());
}

TEST(EarthworkEdgeRenumbering, PointCountLimits)
{
    EarthworkMeasurement pipe = made(1, "pipe", {{0, 0}, {100, 0}});
    EXPECT_FALSE(earthwork_delete_point_near(pipe, Point{0, 0}));
    // A pipe's ends are not joined: a point near the start goes on its only segment.
    ASSERT_TRUE(earthwork_insert_point_at(pipe, Point{50, 10}));
    // The new vertex keeps the clicked position (50, 10) and is not pulled onto the line at (50,
    // 0), so the pipe gets a bend.
    EXPECT_EQ(pipe.points, (PointList{{0, 0}, {50, 10}, {100, 0}}));
    EXPECT_TRUE(earthwork_delete_point_near(pipe, Point{49, 9}));
    EXPECT_EQ(pipe.points, (PointList{{0, 0}, {100, 0}}));

    EarthworkMeasurement four = made(2, "fill", square(0, 0, 10));
    // A closed outline may shrink from four vertices to three, but the next delete is refused
    // because two would enclose no area.
    EXPECT_TRUE(earthwork_delete_point_near(four, Point{10, 10}));
    EXPECT_EQ(four.points.size(), 3u);
    EXPECT_FALSE(earthwork_delete_point_near(four, Point{0, 0}));
    EarthworkMeasurement two = made(3, "road", {{0, 0}, {10, 0}});
    // Unlike the pipe above, a road is an outline, and two points do not make one yet, so there is
    // no edge to split.
    EXPECT_FALSE(earthwork_insert_point_at(two, Point{5, 5}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(earthwork_insert_point_at(four, Point{nan, 0}));
}

TEST(EarthworkNearestEdge, FarClicksAndTies)
{
    const EarthworkMeasurement pit = made(1, "excavation", square(0, 0, 100));
    struct Case
    {
        const char* what;
        Point at;
        std::optional<int> edge;
    };
    // Distance is measured to the edge as a segment, not to its endless line: from (5000, 50) the
    // line through edge 0 is just 50 away, yet edge 1 wins at 4900. From (-10, -10) the nearest
    // point of edges 3 and 0 is their shared corner, so they tie and the lower index is taken.
    const Case cases[] = {
        {"just below the top edge", {50, 2}, 0},
        {"far to the right: no distance limit", {5000, 50}, 1},
        {"the corner between edges 0 and 1 ties: the lower index", {100, 0}, 0},
        {"the centre ties all four: edge 0", {50, 50}, 0},
        {"the corner of the closing edge and edge 0 ties: edge 0", {-10, -10}, 0},
        {"near the left side", {-3, 60}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(earthwork_nearest_edge_index(pit, c.at), c.edge) << c.what;
    EXPECT_EQ(earthwork_nearest_edge_index(made(2, "road", {{0, 0}, {1, 1}}), Point{0, 0}), std::nullopt);
}

TEST(EarthworkEdgeRow, WrittenAndMergedKeepingOtherKeys)
{
    const Json row = earthwork_edge_row(QStringLiteral("Kerbstone"), {3, 1, 3});
    EXPECT_EQ(row["name"], "Kerbstone");
    EXPECT_EQ(row["unit"], "m");
    EXPECT_EQ(row["calculation_method"], "length");
    EXPECT_EQ(row["basis"], "earthwork_edge");
    EXPECT_EQ(row["segments"], Json::array({1, 3}));
    EXPECT_EQ(row["params"]["segments"], Json::array({1, 3}));
    EXPECT_EQ(row["parameters"]["segments"], Json::array({1, 3}));
    EXPECT_EQ(row["edge_feature"], true);
    EXPECT_EQ(row["edge_color"], "#ffcc00");
    EXPECT_EQ(row["footprint_mode"], "all");
    EXPECT_EQ(row["include_in_package"], false);

    // A row from a file whose three places disagree, with codes and a parameter of its own.
    Json stored = Json::object();
    stored["name"] = "Kerb A";
    stored["evs_code"] = "K-9";
    stored["edge_feature"] = true;
    stored["segments"] = Json::array({"2", -1, 9});
    stored["parameters"] = Json{{"segments", Json::array({0})}, {"height", 0.3}};
    // The new row's edge numbers replace the stored ones in each place, so the text "2", the 9
    // past the outline and the nested 0 all give way to {0, 2}. Keys the new row lacks survive,
    // also inside parameters, which is merged and not replaced as a whole.
    const Json merged = merge_earthwork_edge_row(stored, earthwork_edge_row(QStringLiteral("Kerb A"), {0, 2}));
    EXPECT_EQ(merged["evs_code"], "K-9");
    EXPECT_EQ(merged["parameters"]["height"], 0.3);
    EXPECT_EQ(merged["parameters"]["segments"], Json::array({0, 2}));
    EXPECT_EQ(earthwork_edge_segments_from_payload(merged, 4), (Edges{0, 2}));
}

TEST(EarthworkEdgeRow, EntriesListEveryEdgeRowInOrder)
{
    EarthworkMeasurement road = made(1, "road", square(0, 0, 10));
    Json unnamed = earthwork_edge_row(QString(), {0});
    unnamed.erase("name");
    road.subcomponents = {earthwork_edge_row(QStringLiteral("Kerb"), {0, 1}), Json{{"name", "Base"}},
                          earthwork_edge_row(QStringLiteral(" Kerb "), {2, 3}), unnamed};
    // Positions are indexes into subcomponents, so the plain row at 1 leaves a gap. Text i belongs
    // to position i, which is why two rows with the same trimmed name keep an entry each: joining
    // them would shift the later ones.
    EXPECT_EQ(earthwork_edge_row_positions(road), (Edges{0, 2, 3}));
    EXPECT_EQ(earthwork_edge_row_entries(road),
              (QStringList{"Kerb (2 edges)", "Kerb (2 edges)", "Kerbs / Edges (1 edges)"}));
}

TEST(EarthworkMarksByRange, KindsPerChosenCell)
{
    auto mark = [](int id, const char* kind, double level) {
        EarthworkMeasurement e = made(id, kind, {{0, 0}});
        (QString::fromLatin1(kind) == QLatin1String("existing_level") ? e.existing_level : e.planned_level) = level;
        return e;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Ids 1 to 4 have finite levels, 5 an infinite one, and 6 is no level mark, so no range may
    // take it.
    const std::vector<EarthworkMeasurement> list = {
        mark(1, "existing_level", 10.0), mark(2, "planned_level", 10.05), mark(3, "existing_level", 10.3),
        mark(4, "planned_level", 10.1), mark(5, "planned_level", inf),
        made(6, "excavation", square(0, 0, 10)),
    };
    struct Case
    {
        const char* what;
        std::vector<LevelRangeChoice> choices;
        Edges ids;
    };
    // A choice holds start, end, Existing and Planned, and a level matches when start <= level <
    // end. With two rows, the first takes mark 1 but not the planned mark 2, and the second adds
    // mark 3 at 10.3.
    const Case cases[] = {
        {"the range cell: both kinds", {{10.0, 10.1, true, true}}, {1, 2}},
        {"only Planned: existing marks stay", {{10.0, 10.1, false, true}}, {2}},
        {"only Existing", {{10.0, 10.1, true, false}}, {1}},
        {"the end is open: 10.1 belongs to the next range", {{10.1, 10.2, true, true}}, {4}},
        {"two rows", {{10.0, 10.1, true, false}, {10.3, 10.4, true, true}}, {1, 3}},
        {"an infinite level is never taken", {{-inf, inf, true, true}}, {1, 2, 3, 4}},
        {"no match", {{20.0, 21.0, true, true}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(earthwork_marks_in_ranges(list, c.choices), c.ids) << c.what;
}

TEST(EarthworkLineCuts, SplitAndStretchesKeepIdsInListOrder)
{
    std::vector<EarthworkMeasurement> list = {made(1, "excavation", square(0, 0, 10)),
                                              made(2, "pipe", {{0, 0}, {100, 0}, {100, 100}}),
                                              made(3, "cable", {{0, 50}, {50, 50}})};
    list[1].name = QStringLiteral("Water");
    list[1].subcomponents = {Json{{"name", "Pipe"}}};

    // A split near the bend's first segment: the pipe keeps the first part, the copy follows it.
    const std::optional<std::size_t> copy = earthwork_split_line(list, 1, Point{40, 3}, 9);
    ASSERT_EQ(copy, std::optional<std::size_t>(2));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].id, 2);
    EXPECT_EQ(list[1].points, (PointList{{0, 0}, {40, 0}}));
    EXPECT_EQ(list[2].id, 9);
    EXPECT_EQ(list[2].points, (PointList{{40, 0}, {100, 0}, {100, 100}}));
    EXPECT_EQ(list[2].name, QStringLiteral("Water"));
    EXPECT_EQ(list[3].id, 3);
    EXPECT_FALSE(earthwork_split_line(list, 7, Point{0, 0}, 10));

    // A stretch inside the copy's first segment: before (own id), after (next id), piece (the one after).
    EarthworkMeasurement templ = list[3];
    templ.name = QStringLiteral("Power");
    templ.depth = 0.8;
    // The clicks project to (50, 0) and (70, 0), inside the segment from (40, 0) to (100, 0), so a
    // part remains on both sides of the stretch.
    const std::optional<PolylineCut> cut = extract_polyline_between_points(list[2].points, Point{50, 1}, Point{70, -1});
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->remainders.size(), 2u);
    int next = 10;
    // The counter rises with each new earthwork: the part before keeps id 9, the part after takes
    // 10 and the piece 11, which leaves 12 as the next free one. The result is the piece's id, not
    // its position 4.
    const int piece = earthwork_replace_with_stretch(list, 2, *cut, templ, next);
    EXPECT_EQ(piece, 11);
    EXPECT_EQ(next, 12);
    std::vector<int> ids;
    for (const EarthworkMeasurement& e : list)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 9, 10, 11, 3}));
    EXPECT_EQ(list[2].points, (PointList{{40, 0}, {50, 0}}));
    EXPECT_EQ(list[3].points, (PointList{{70, 0}, {100, 0}, {100, 100}}));
    EXPECT_EQ(list[3].name, QStringLiteral("Water"));
    EXPECT_EQ(list[4].points, (PointList{{50, 0}, {70, 0}}));
    // The piece takes all of the template, its depth too, on the earthwork's page.
    EXPECT_EQ(list[4].name, QStringLiteral("Power"));
    EXPECT_EQ(list[4].kind, QStringLiteral("cable"));
    EXPECT_DOUBLE_EQ(list[4].depth, 0.8);
    EXPECT_EQ(list[4].pdf_path, list[2].pdf_path);

    // Clicks at both ends take the whole line: it keeps its id and takes the template's identity.
    const std::optional<PolylineCut> whole = extract_polyline_between_points(list[1].points, Point{-5, 0}, Point{45, 0});
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->remainders.empty());
    const int same = earthwork_replace_with_stretch(list, 1, *whole, templ, next);
    EXPECT_EQ(same, 2);
    EXPECT_EQ(next, 12);
    EXPECT_EQ(list[1].kind, QStringLiteral("cable"));
    EXPECT_EQ(list[1].name, QStringLiteral("Power"));
    // Unlike the piece above, which took the template's depth of 0.8, a line changed as a whole
    // keeps its own depth.
    EXPECT_DOUBLE_EQ(list[1].depth, 0.0);

    EXPECT_TRUE(earthwork_kinds_compatible(QStringLiteral("Pipe"), QStringLiteral("cable")));
    EXPECT_TRUE(earthwork_kinds_compatible(QStringLiteral("road"), QStringLiteral("road")));
    EXPECT_FALSE(earthwork_kinds_compatible(QStringLiteral("pipe"), QStringLiteral("road")));
}

} // namespace
} // namespace kelvoran
