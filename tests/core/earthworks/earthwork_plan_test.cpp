// What the plan draws of an earthwork: layers, label texts, slope sides and their ticks, overlap
// fills, kerbs and offset outlines, planned without a scene.

#include "kelvoran/earthworks/earthwork_plan.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kelvoran {
namespace {

// 100 px to the metre: a side of 1000 px is 10 m, and 10000 px² are 1 m².
constexpr double kPxpm = 100.0;

// An axis-parallel square with its first corner at (x, y); edge i starts at point i. The name
// "Pit" is what the label texts start with. A side of 0 gives four equal points, which the layer
// test uses as an area of zero.
EarthworkMeasurement polygon(int id, const QString& kind, double x, double y, double side)
{
    EarthworkMeasurement e;
    e.id = id;
    e.kind = kind;
    e.name = QStringLiteral("Pit");
    e.pdf_path = QStringLiteral("a.pdf");
    e.points = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
    return e;
}

// The list comes in by reference and belongs to the caller, who keeps it alive while the
// calculator is used. The scale is the same for whatever path is asked.
EarthworkCalculator calculator_over(const std::vector<EarthworkMeasurement>& list)
{
    return EarthworkCalculator(list, [](const QString&) { return kPxpm; });
}

TEST(EarthworkPlan, LayersByKindAndSize)
{
    struct Case
    {
        const char* kind;
        int points;
        double side;
        double z;
    };
    // Side length s gives s² px² of plan area; 8 − log10(a + 1) is the small-shape bonus.
    const double a999 = std::sqrt(999.0);
    // Half the bonus is added to a base for the kind. An excavation of 9999 px² has 8 −
    // log10(10000) = 4, so 1.5 + 2 = 3.5; at 999 px² it is 1.5 + 2.5 = 4.0. Small shapes thus lie
    // above large ones.
    const double a9999 = std::sqrt(9999.0);
    // The last two excavations are the ends of the range. An area of 0 gets the full 8 / 2 = 4. A
    // side of 1e6 gives 8 − 12 = −4, which counts as 0 and does not push the shape below its base.
    // Pipes and level marks have fixed layers above the areas listed here.
    const Case cases[] = {
        {"excavation", 4, a999, 4.0},       {"excavation", 4, a9999, 3.5}, {"stripping", 4, a9999, 3.0},
        {"fill", 4, a9999, 4.0},            {"road", 4, a9999, 4.5},       {"pipe", 2, 10, 44.0},
        {"existing_level", 1, 0, 70.0},     {"planned_level", 1, 0, 70.0}, {"excavation", 4, 0, 1.5 + 4.0},
        {"excavation", 4, 1e6, 1.5 + 0.0},
    };
    for (const Case& c : cases) {
        EarthworkMeasurement e = polygon(1, QString::fromLatin1(c.kind), 0, 0, c.side);
        // Cuts the square down to what the kind needs: two points for a pipe, one for a level
        // mark.
        e.points.resize(static_cast<std::size_t>(c.points));
        EXPECT_NEAR(earthwork_plan_z(e), c.z, 1e-9) << c.kind << " " << c.side;
    }
}

TEST(EarthworkPlan, PolygonLabelTexts)
{
    // The label takes the plan area as an argument, so the 100.00 m² in the texts is the number
    // passed in, not one measured from these points.
    EarthworkMeasurement e = polygon(1, QStringLiteral("excavation"), 0, 0, 1000);
    e.value = 290.6666;
    e.unit = QStringLiteral("m³");
    EXPECT_EQ(earthwork_polygon_label_text(e, 100.0, std::nullopt, QStringLiteral("metric")),
              QStringLiteral("Pit: 100.00 m² / 290.67 m³"));
    // The bracket with the deducted amount appears once there is one; the text above, without a
    // deduction, has none.
    e.deducted = 12.5;
    // Existing level, bottom level and depth, which agree with each other: 101.25 − 97.50 = 3.75.
    // The 40 does not show up in the label.
    LevelSummary levels{101.25, 97.5, 3.75, 40};
    EXPECT_EQ(earthwork_polygon_label_text(e, 100.0, levels, QStringLiteral("metric")),
              QStringLiteral("Pit: 100.00 m² / 290.67 m³ (deducted 12.50)\n"
                             "Avg levels: existing 101.25 / bottom 97.50 / depth 3.75 m"));
    // A fill shows no level line, whatever the summary says.
    e.kind = QStringLiteral("fill");
    EXPECT_FALSE(earthwork_polygon_label_text(e, 100.0, levels, QStringLiteral("metric")).contains(QStringLiteral("Avg")));
}

// The outward side of an edge depends on the direction the outline runs in. The same square is
// therefore tried in both directions, on all four edges.
TEST(EarthworkPlan, TicksPointAwayFromThePolygonWhicheverWayItRuns)
{
    EarthworkMeasurement cw = polygon(1, QStringLiteral("excavation"), 0, 0, 1000);
    EarthworkMeasurement ccw = cw;
    std::reverse(ccw.points.begin(), ccw.points.end());
    for (const EarthworkMeasurement* e : {&cw, &ccw}) {
        for (int edge = 0; edge < 4; ++edge) {
            const std::vector<PointList> ticks = earthwork_slope_side_ticks(*e, edge, kPxpm);
            // 1000 px at 120 px spacing: 9 ticks, of max(45, 18) px.
            ASSERT_EQ(ticks.size(), 9u);
            for (const PointList& tick : ticks) {
                // Checked with ASSERT because the lines below read both ends of the tick.
                ASSERT_EQ(tick.size(), 2u);
                EXPECT_NEAR(dist(tick[0], tick[1]), 45.0, 1e-9);
                const Point& tip = tick[1];
                // The strict comparisons let a tip on the outline pass. A 45 px tick pointing
                // inwards would end 45 px inside the square and fail.
                EXPECT_FALSE(tip.x > 0 && tip.x < 1000 && tip.y > 0 && tip.y < 1000) << edge;
            }
        }
    }
    // A square has the edges 0 to 3, so edge 4 gives no ticks, and neither does a scale of zero.
    EXPECT_TRUE(earthwork_slope_side_ticks(cw, 4, kPxpm).empty());
    EXPECT_TRUE(earthwork_slope_side_ticks(cw, 0, 0.0).empty());
}

TEST(EarthworkPlan, SlopeSidesDrawAsOnePathPerPen)
{
    // A round pit of many edges: underlay, side and ticks are three paths, not one per edge.
    EarthworkMeasurement e = polygon(1, QStringLiteral("excavation"), 0, 0, 0);
    e.points.clear();
    const int n = 2000;
    // Points on a circle of radius 4000 px, which makes each edge about 12.6 px long. That is far
    // shorter than the 120 px between ticks, yet two ticks per edge are expected below.
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        e.points.push_back({5000 + 4000 * std::cos(t), 5000 + 4000 * std::sin(t)});
    }
    e.slope_angle = 45.0;
    e.depth = 2.0;
    const std::vector<EarthworkMeasurement> list{e};
    const EarthworkPlanDrawing drawing = earthwork_plan_drawing(e, calculator_over(list), {});
    int slope_paths = 0;
    for (const EarthworkPlanPath& path : drawing.paths) {
        // One part per edge within a single path. Drawing each edge as its own path would make
        // 2000 of them and fail both this count and the total of three.
        if (path.pen == kEarthworkSlopeSide || path.pen == kEarthworkSlopeUnderlay) {
            ++slope_paths;
            EXPECT_EQ(path.parts.size(), static_cast<std::size_t>(n));
        }
        // The width is part of the condition, so a path in the tick pen with another width is not
        // counted.
        if (path.pen == kEarthworkSlopeTick && path.width == 3.2) {
            ++slope_paths;
            EXPECT_EQ(path.parts.size(), static_cast<std::size_t>(2 * n));
        }
    }
    // One label for the pit itself. With the sides marked, every edge adds its own, which makes
    // 2001.
    EXPECT_EQ(slope_paths, 3);
    // Unmarked sides carry no labels; marked ones one each.
    EXPECT_EQ(drawing.labels.size(), 1u);
    EarthworkPlanState marked;
    marked.slope_sides_shown = true;
    EXPECT_EQ(earthwork_plan_drawing(e, calculator_over(list), marked).labels.size(), static_cast<std::size_t>(n + 1));
}

TEST(EarthworkPlan, MainGraphicsAndTheirPens)
{
    const std::vector<EarthworkMeasurement> none;
    EarthworkMeasurement road = polygon(1, QStringLiteral("road"), 0, 0, 500);
    road.color = {85, 150, 185};
    // The kerb row names the edges 0 and 2, hence two kerb parts further down. The other two rows
    // carry the same offset, once as a number and once as text, and both must read as 0.5 to share
    // one outline.
    road.subcomponents = {Json{{"name", "Kerb"}, {"edge_feature", true}, {"segments", Json::array({0, 2})}},
                          Json{{"name", "Base"}, {"parameters", Json{{"offset", 0.5}}}},
                          Json{{"name", "Sub-base"}, {"parameters", Json{{"offset", "0.5"}}}}};
    const std::vector<EarthworkMeasurement> list{road};
    const EarthworkPlanDrawing drawing = earthwork_plan_drawing(road, calculator_over(list), {});
    // The road itself, its kerbs and the offset outline; the check also guards the front() calls
    // below.
    ASSERT_GE(drawing.paths.size(), 3u);
    EXPECT_TRUE(drawing.paths.front().main);
    EXPECT_TRUE(drawing.paths.front().closed);
    EXPECT_EQ(drawing.paths.front().fill_alpha, 70);
    EXPECT_EQ(drawing.paths.front().width, 2.0);
    int kerbs = 0;
    int offsets = 0;
    for (const EarthworkPlanPath& path : drawing.paths) {
        // Counts parts rather than paths, so it does not matter whether the two kerbs share one
        // path.
        kerbs += path.pen == kEarthworkDefaultEdge ? static_cast<int>(path.parts.size()) : 0;
        offsets += path.dashed && path.pen_alpha == 125;
    }
    EXPECT_EQ(kerbs, 2);
    // Two rows with one offset draw one outline.
    EXPECT_EQ(offsets, 1);
    // The kerb row under edit is drawn by the edge selection instead.
    EarthworkPlanState editing;
    // The index of the kerb row among the road's sub-rows.
    editing.edge_row_under_edit = 0;
    for (const EarthworkPlanPath& path : earthwork_plan_drawing(road, calculator_over(list), editing).paths)
        EXPECT_NE(path.pen, kEarthworkDefaultEdge);

    EarthworkMeasurement mark;
    mark.id = 2;
    mark.kind = QStringLiteral("planned_level");
    mark.points = {{10, 20}};
    mark.planned_level = 101.234;
    EarthworkPlanState focus;
    focus.in_focus = true;
    // The calculator's list is empty: a level mark is drawn from its own fields.
    const EarthworkPlanDrawing dot = earthwork_plan_drawing(mark, calculator_over(none), focus);
    ASSERT_TRUE(dot.marker);
    EXPECT_EQ(dot.marker->radius, 7.0);
    ASSERT_EQ(dot.labels.size(), 1u);
    EXPECT_EQ(dot.labels.front().text, QStringLiteral("101.23"));
    // The label stands 8 px to the right of the mark and 8 px less in y: (10 + 8, 20 − 8).
    EXPECT_EQ(dot.labels.front().at, (Point{18, 12}));

    // Points that are no numbers draw nothing at all.
    EarthworkMeasurement broken = polygon(3, QStringLiteral("fill"), 0, 0, 100);
    // A single bad coordinate is enough to drop the whole drawing, labels included.
    broken.points[1].x = std::nan("");
    const EarthworkPlanDrawing nothing = earthwork_plan_drawing(broken, calculator_over(none), {});
    EXPECT_TRUE(nothing.paths.empty());
    EXPECT_TRUE(nothing.labels.empty());
}

TEST(EarthworkPlan, NetOverlapsFillOnlyInFocus)
{
    EarthworkMeasurement a = polygon(1, QStringLiteral("excavation"), 0, 0, 1000);
    a.net = true;
    // The stripping covers the last quarter of the excavation, from 500 to 1000 in both
    // directions. The far pit touches nothing and must add no fill.
    EarthworkMeasurement b = polygon(2, QStringLiteral("stripping"), 500, 500, 1000);
    EarthworkMeasurement far = polygon(3, QStringLiteral("excavation"), 5000, 5000, 100);
    const std::vector<EarthworkMeasurement> list{a, b, far};
    // Counts the overlap fills for one state and checks each on the way: its opacity, its area of
    // 500 × 500 px and its layer, which is 50 higher in edit than in focus.
    const auto overlap_fills = [&](const EarthworkPlanState& state) {
        int fills = 0;
        for (const EarthworkPlanPath& path : earthwork_plan_drawing(a, calculator_over(list), state).paths) {
            if (path.fill && *path.fill == kEarthworkOverlapFill) {
                ++fills;
                EXPECT_EQ(path.fill_alpha, 82);
                // The sign of polygon_area follows the direction of the outline, so only the size
                // is compared.
                EXPECT_NEAR(std::abs(polygon_area(path.parts.front())), 500.0 * 500.0, 1e-6);
                EXPECT_EQ(path.z, state.in_edit ? 94.0 : 44.0);
            }
        }
        return fills;
    };
    EXPECT_EQ(overlap_fills({}), 0);
    EarthworkPlanState focus;
    focus.in_focus = true;
    EXPECT_EQ(overlap_fills(focus), 1);
    EarthworkPlanState edit;
    edit.in_edit = true;
    EXPECT_EQ(overlap_fills(edit), 1);
}

} // namespace
} // namespace kelvoran
