// The geometry of one Finish Layer click at 100 units per metre: the nearest source wall, the
// offset line with its joined corners, the cuts by crossing walls and footprints, and the parts
// along the clicked room.

#include "kelvoran/finishes/finish_click.h"

#include "core/quantities/quantity_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kelvoran::finishes {
namespace {

using testing::kPlan;
using testing::QuantityProject;
using testing::rect;

constexpr double kScale = 100.0;

// Test project with a 0.2 m wall item, a 0.1 m wall item and a finish item. The three int fields
// are item indexes, while wall_at returns a measurement index; the functions under test take the
// latter as their source, so the two must not be mixed up.
struct ClickProject : QuantityProject
{
    int wall = -1;
    int other_wall = -1;
    int finish = -1;

    explicit ClickProject(double scale = kScale)
        : QuantityProject(scale)
    {
        // The nearest-wall search finds nothing while no current PDF is set, so every project
        // starts with one.
        state.current_pdf = kPlan;
        wall = wall_item(QStringLiteral("Wall 20"), 0.2);
        other_wall = wall_item(QStringLiteral("Wall 10"), 0.1);
        finish = item(QStringLiteral("Wall"), QStringLiteral("Plaster"));
        // The finish item shares the type "Wall" with the real walls; the draw mode is what sets
        // it apart, and it keeps finish lines from being picked as a source.
        item_at(finish).wall_draw_mode = QStringLiteral("finish_layer");
    }
    // The footprint is in metres and decides how wide a gap this wall cuts into a finish line that
    // crosses it: 0.1 m becomes 10 units at kScale.
    int wall_item(const QString& name, double footprint)
    {
        const int idx = item(QStringLiteral("Wall"), name);
        item_at(idx).footprint_thickness = footprint;
        item_at(idx).height = 2.7;
        return idx;
    }
    // Relies on add appending to state.measurements: the index returned is that of the last entry.
    // Later calls leave earlier indexes valid, so a test can keep its source while adding more
    // walls.
    std::size_t wall_at(int item_idx, PointList points)
    {
        add(item_idx, QStringLiteral("Wall"), std::move(points));
        return state.measurements.size() - 1;
    }
};

// The gap tests subtract this sum from the 1000 units of the uncut line to get the length that was
// removed.
double pieces_length(const std::vector<PointList>& pieces)
{
    double total = 0.0;
    for (const PointList& piece : pieces)
        total += polyline_length(piece);
    return total;
}

TEST(FinishClick, NearestWallWithinTwoMetresOrEightyPixels)
{
    struct Case
    {
        const char* what;
        double scale;
        double distance_px;
        bool found;
    };
    // At 100 units per metre the 2 m limit is 200 units, so 190 hits and 210 misses. A scale of 0
    // switches to the fixed limit of 80, which 79 and 81 bracket.
    const Case cases[] = {
        {"1.9 m", kScale, 190.0, true},
        {"2.1 m", kScale, 210.0, false},
        {"79 px without a scale", 0.0, 79.0, true},
        {"81 px without a scale", 0.0, 81.0, false},
    };
    for (const Case& c : cases) {
        ClickProject project(c.scale);
        project.wall_at(project.wall, {{0, 0}, {400, 0}});
        const auto hit = nearest_wall_segment_for_finish_layer(project.state, {200, c.distance_px}, c.scale);
        EXPECT_EQ(hit.has_value(), c.found) << c.what;
        if (hit) {
            EXPECT_EQ(hit->measurement, 0u);
            EXPECT_NEAR(hit->distance, c.distance_px, 1e-9);
        }
    }
    // Finish layers and walls of hidden items are never sources, however close; another page
    // neither.
    ClickProject project;
    // The only valid source lies 100 units from the click, while the three decoys added next lie
    // 10, 5 and 1 units away. If any one of their filters failed, the hit would name a measurement
    // other than 0.
    project.wall_at(project.wall, {{0, 0}, {400, 0}});
    project.wall_at(project.finish, {{0, 90}, {400, 90}});
    project.wall_at(project.other_wall, {{0, 95}, {400, 95}});
    project.add(project.wall, QStringLiteral("Wall"), {{0, 99}, {400, 99}}, 0.0, kPlan, 1);
    project.state._hidden_items.insert(project.other_wall);
    const auto hit = nearest_wall_segment_for_finish_layer(project.state, {200, 100}, kScale);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->measurement, 0u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nearest_wall_segment_for_finish_layer(project.state, {nan, 0}, kScale));
    // The wall is now only 10 units from the click, so distance cannot be the reason for the empty
    // result.
    project.state.current_pdf.reset();
    EXPECT_FALSE(nearest_wall_segment_for_finish_layer(project.state, {200, 10}, kScale));
}

TEST(FinishClick, PolylineOffsetKeepsDirectionAndSide)
{
    const PointList line{{0, 0}, {100, 0}, {100, 100}};
    // A positive offset moves a line heading +x towards +y and a line heading +y towards -x. The
    // two legs therefore land on y 10 and x 90, and the middle point becomes their crossing (90,
    // 10). A negative offset mirrors this to (110, -10).
    const PointList left = offset_polyline_points(line, 10.0);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_NEAR(left[0].x, 0.0, 1e-9);
    EXPECT_NEAR(left[0].y, 10.0, 1e-9);
    EXPECT_NEAR(left[1].x, 90.0, 1e-9);
    EXPECT_NEAR(left[1].y, 10.0, 1e-9);
    EXPECT_NEAR(left[2].y, 100.0, 1e-9);
    const PointList right = offset_polyline_points(line, -10.0);
    ASSERT_EQ(right.size(), 3u);
    EXPECT_NEAR(right[0].y, -10.0, 1e-9);
    EXPECT_NEAR(right[1].x, 110.0, 1e-9);
    EXPECT_NEAR(right[2].x, 110.0, 1e-9);
    // Compared exactly, not within a tolerance: a zero offset must hand the points back unchanged.
    EXPECT_EQ(offset_polyline_points(line, 0.0), line);
    const auto segment = offset_wall_segment_points(line, 1, 10.0);
    ASSERT_TRUE(segment);
    EXPECT_NEAR((*segment)[0].x, 90.0, 1e-9);
    // Three points make two segments, so the last valid segment index is 1.
    EXPECT_FALSE(offset_wall_segment_points(line, 2, 10.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(offset_wall_segment_points({{nan, 0}, {1, 0}}, 0, 10.0));
}

TEST(FinishClick, CornersJoinToTheNeighbouringWallOfTheSameItem)
{
    struct Case
    {
        const char* what;
        bool same_item;
        PointList neighbour;
        double offset;
        Point end;
    };
    // The end expected is where the two offset lines cross: y 10 with x 390 for the inner corner.
    // The neighbour stored the other way stops 1.5 short of the corner and still joins. Offset in
    // its stored direction it would land on x 410, so it has to be read as leading away from the
    // corner to give 390.
    const Case cases[] = {
        {"inner corner", true, {{400, 0}, {400, 300}}, 10.0, {390, 10}},
        {"outer corner", true, {{400, 0}, {400, 300}}, -10.0, {410, -10}},
        {"stored the other way", true, {{400, 300}, {400, 1.5}}, 10.0, {390, 10}},
        {"another item does not join", false, {{400, 0}, {400, 300}}, 10.0, {400, 10}},
        {"straight on stays", true, {{400, 0}, {800, 0}}, 10.0, {400, 10}},
        // Nearly reversing: the lines meet far beyond five times the offset.
        {"nearly reversing stays", true, {{400, 0}, {0, 2}}, 10.0, {400, 10}},
    };
    // In the nearly reversing case the offset lines cross near x -3600, about 4000 units from the
    // wall's end against a limit of 50, so the plain offset end (400, 10) stays. Straight on, the
    // offset lines coincide and give no single crossing.
    for (const Case& c : cases) {
        ClickProject project;
        const std::size_t source = project.wall_at(project.wall, {{0, 0}, {400, 0}});
        project.wall_at(c.same_item ? project.wall : project.other_wall, c.neighbour);
        const auto joined = offset_wall_segment_points_for_finish_layer(project.state, source, 0, c.offset);
        ASSERT_TRUE(joined) << c.what;
        EXPECT_NEAR((*joined)[1].x, c.end.x, 1e-6) << c.what;
        EXPECT_NEAR((*joined)[1].y, c.end.y, 1e-6) << c.what;
        // No wall touches the start, so a join at the far end must leave it at x 0.
        EXPECT_NEAR((*joined)[0].x, 0.0, 1e-9) << c.what;
    }
}

TEST(FinishClick, CrossingWallsCutGapsByAngleAndWidth)
{
    const double deg = std::numbers::pi / 180.0;
    struct Case
    {
        const char* what;
        double angle_deg; // of the crossing wall against the line
        bool same_item;
        double gap; // 0: not cut
    };
    // 0.1 m footprint: at 90 degrees 10 px plus 1 px each side; at 30 degrees 20 px plus 2.
    const Case cases[] = {
        {"90 degrees", 90.0, false, 12.0},
        {"30 degrees", 30.0, false, 22.0},
        {"sine 0.16 cuts", std::asin(0.16) / deg, false, 10.0 / 0.16 + 2.0},
        {"sine 0.14 does not", std::asin(0.14) / deg, false, 0.0},
        {"same item crossing the middle", 90.0, true, 22.0},
    };
    for (const Case& c : cases) {
        ClickProject project;
        const std::size_t source = project.wall_at(project.wall, {{0, 0}, {1000, 0}});
        // The crossing wall reaches 150 units to either side of (500, 10), a point on the offset
        // line rather than on the source wall, so the gap is centred on x 500 at any angle.
        const double dx = std::cos(c.angle_deg * deg) * 150.0;
        const double dy = std::sin(c.angle_deg * deg) * 150.0;
        project.wall_at(c.same_item ? project.wall : project.other_wall,
                        {{500 - dx, 10 - dy}, {500 + dx, 10 + dy}});
        const auto pieces = split_finish_layer_segment_by_crossing_walls(project.state, source,
                                                                         {{0, 10}, {1000, 10}}, kScale, 0.2);
        // A gap of 0 marks an uncut line; the checks below need two pieces to read from.
        if (c.gap == 0.0) {
            ASSERT_EQ(pieces.size(), 1u) << c.what;
            continue;
        }
        ASSERT_EQ(pieces.size(), 2u) << c.what;
        EXPECT_NEAR(1000.0 - pieces_length(pieces), c.gap, 1e-6) << c.what;
        // Shows that the gap is centred: at 90 degrees the pieces end at 494 and start at 506,
        // which add up to 1000.
        EXPECT_NEAR(pieces[0].back().x + pieces[1].front().x, 1000.0, 1e-6) << c.what;
    }
}

TEST(FinishClick, SameItemCornerAtTheEndDoesNotCut)
{
    ClickProject project;
    const std::size_t source = project.wall_at(project.wall, {{0, 0}, {1000, 0}});
    // This wall meets the offset line at (1000, 10), right at its end, which makes it a corner of
    // the same item and not a crossing.
    project.wall_at(project.wall, {{1000, 0}, {1000, 300}});
    const auto pieces = split_finish_layer_segment_by_crossing_walls(project.state, source,
                                                                     {{0, 10}, {1000, 10}}, kScale, 0.2);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(pieces_length(pieces), 1000.0, 1e-9);
    // Another item's wall at the end does cut the end off.
    project.wall_at(project.other_wall, {{990, -100}, {990, 100}});
    const auto cut = split_finish_layer_segment_by_crossing_walls(project.state, source,
                                                                  {{0, 10}, {1000, 10}}, kScale, 0.2);
    // The 0.1 m wall at x 990 removes 984 to 996. The 4 units left beyond it are kept as a second
    // piece.
    ASSERT_EQ(cut.size(), 2u);
    // Covered end to end: nothing; kept whole without a scale or when asked.
    const auto covered = split_finish_layer_segment_by_crossing_walls(project.state, source,
                                                                      {{985, 10}, {995, 10}}, kScale, 0.2);
    // The line from 985 to 995 lies wholly inside the removed stretch of 984 to 996, so an empty
    // result means fully covered, not failed.
    EXPECT_TRUE(covered.empty());
    // The trailing true switches the cutting off, although the same wall cut this line above.
    EXPECT_EQ(split_finish_layer_segment_by_crossing_walls(project.state, source, {{0, 10}, {1000, 10}},
                                                           kScale, 0.2, true)
                  .size(),
              1u);
    EXPECT_EQ(
        split_finish_layer_segment_by_crossing_walls(project.state, source, {{0, 10}, {1000, 10}}, 0.0, 0.2)
            .size(),
        1u);
}

TEST(FinishClick, FootprintAreasWiderThanTheSourceCut)
{
    struct Case
    {
        double width_m;
        bool cuts;
    };
    // Width tolerance max(0.006 m, 6 % of 0.2 m) = 0.012 m.
    const Case cases[] = {{0.21, false}, {0.211, false}, {0.25, true}};
    for (const Case& c : cases) {
        ClickProject project;
        const int fp = project.item(QStringLiteral("Area"), QStringLiteral("Wall width"));
        project.item_at(fp).area_kind = QStringLiteral("wall_footprint");
        const std::size_t source = project.wall_at(project.wall, {{0, 0}, {1000, 0}});
        // The rectangle spans y -100 to 100 and so covers the offset line at y 10 whatever its
        // width.
        project.add(fp, QStringLiteral("Area"), rect(500, -100, c.width_m * kScale, 200));
        const auto pieces = split_finish_layer_segment_by_crossing_walls(project.state, source,
                                                                         {{0, 10}, {1000, 10}}, kScale, 0.2);
        if (!c.cuts) {
            EXPECT_EQ(pieces.size(), 1u) << c.width_m;
            continue;
        }
        ASSERT_EQ(pieces.size(), 2u) << c.width_m;
        // The cut reaches one unit past each side of the footprint: for 0.25 m it runs from 499 to
        // 526.
        EXPECT_NEAR(pieces[0].back().x, 499.0, 1e-6);
        EXPECT_NEAR(pieces[1].front().x, 500.0 + c.width_m * kScale + 1.0, 1e-6);
    }
}

TEST(FinishClick, RoomForAClickAndItsParts)
{
    ClickProject project;
    const int room = project.item(QStringLiteral("Area"), QStringLiteral("Room"));
    project.item_at(room).area_kind = QStringLiteral("room");
    // The wall is added first and takes measurement 0, so the rooms below become 1, 2 and 3, the
    // numbers the checks expect.
    const std::size_t source = project.wall_at(project.wall, {{0, 0}, {1000, 0}});
    project.add(room, QStringLiteral("Area"), rect(0, 0, 400, 300));     // room 1
    project.add(room, QStringLiteral("Area"), rect(400, 0, 600, 300));   // room 2
    project.add(room, QStringLiteral("Area"), rect(100, 100, 100, 100)); // a small room inside room 1
    // Inside room 1 near room 2's boundary: the containing room wins over a nearer boundary.
    const auto in_one = finish_layer_room_for_click(project.state, {390, 250}, kScale);
    ASSERT_TRUE(in_one);
    EXPECT_EQ(in_one->measurement, 1u);
    // Of two containing rooms the smaller.
    const auto small = finish_layer_room_for_click(project.state, {150, 150}, kScale);
    ASSERT_TRUE(small);
    // The click lies in rooms 1 and 3; the areas are 120000 and 10000 square units, so room 3
    // wins.
    EXPECT_EQ(small->measurement, 3u);
    // Just outside, within max(0.2 m, 12 px) of the boundary; farther gives none.
    EXPECT_TRUE(finish_layer_room_for_click(project.state, {200, -15}, kScale));
    // At this scale 0.2 m is 20 units and outweighs the 12 px, so 15 units outside still finds a
    // room and 25 does not.
    EXPECT_FALSE(finish_layer_room_for_click(project.state, {200, -25}, kScale));

    // A click in room 1 beside the wall: the part along room 1 only, moved 0.1 m into it.
    const auto parts =
        finish_layer_room_limited_parts_for_click(project.state, source, 0, {200, 50}, 10.0, kScale, 0.2);
    ASSERT_EQ(parts.size(), 1u);
    // The source runs on to x 1000, but room 1 ends at 400. The ends are compared through min and
    // max because the direction of the part is left open, and they may be up to 5 units off, while
    // the offset itself must be exact.
    EXPECT_NEAR(parts[0].front().y, 10.0, 1e-6);
    EXPECT_NEAR(parts[0].back().y, 10.0, 1e-6);
    EXPECT_NEAR(std::min(parts[0].front().x, parts[0].back().x), 0.0, 5.0);
    EXPECT_NEAR(std::max(parts[0].front().x, parts[0].back().x), 400.0, 5.0);
    // A click in no room gives none; the tool then offsets the whole segment.
    EXPECT_TRUE(
        finish_layer_room_limited_parts_for_click(project.state, source, 0, {200, -100}, 10.0, kScale, 0.2)
            .empty());
    // The wall has a single segment, so index 3 is out of range and gives an empty list even
    // though the click is inside a room.
    EXPECT_TRUE(
        finish_layer_room_limited_parts_for_click(project.state, source, 3, {200, 50}, 10.0, kScale, 0.2)
            .empty());
}

TEST(FinishClick, BrokenRoomsAndWallsGiveNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ClickProject project;
    const int room = project.item(QStringLiteral("Area"), QStringLiteral("Room"));
    project.item_at(room).area_kind = QStringLiteral("room");
    // Segment 0 has no length and thus no direction to offset along; segments 1 and 2 share the
    // NaN point.
    const std::size_t source = project.wall_at(project.wall, {{0, 0}, {0, 0}, {nan, 5}, {400, 0}});
    // The corner order makes the outline cross itself at (200, 150), like a bow tie.
    project.add(room, QStringLiteral("Area"), {{0, 0}, {400, 300}, {400, 0}, {0, 300}}); // self-crossing
    project.add(room, QStringLiteral("Area"), {{0, 0}, {nan, 0}, {0, 300}});
    EXPECT_FALSE(offset_wall_segment_points_for_finish_layer(project.state, source, 0, 10.0));
    EXPECT_FALSE(offset_wall_segment_points_for_finish_layer(project.state, source, 2, 10.0));
    EXPECT_TRUE(
        split_finish_layer_segment_by_crossing_walls(project.state, source, {{nan, 0}, {1, 0}}, kScale, 0.2)
            .empty());
    // The list may be empty or not; what is required is that no NaN from the wall or the rooms
    // reaches a returned point.
    for (const PointList& part :
         finish_layer_room_limited_parts_for_click(project.state, source, 2, {200, 50}, 10.0, kScale, 0.2)) {
        for (const Point& p : part)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    EXPECT_FALSE(finish_layer_room_for_click(project.state, {nan, 50}, kScale));
}

} // namespace
} // namespace kelvoran::finishes
