/*
 * Runs the wall code on small floors whose answers can be worked out by hand, at 100 scene units
 * to the metre, so that one unit is a centimetre. The solver tests send rooms through input_of and
 * check the number, width, place and room ids of the walls. The other tests hand records made by
 * seg, or plain outlines, to one pass at a time. Points and lengths are in scene units while
 * footprint_m is in metres, so expected values change unit from one check to the next.
 */
#include "kelvoran/walls/room_gap_walls.h"
#include "kelvoran/walls/room_wall_outlines.h"
#include "kelvoran/walls/wall_junctions.h"
#include "kelvoran/walls/wall_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran::walls {
namespace {

constexpr double kScale = 100.0; // scene units per metre

// The corners run from (x0, y0) along x first and end at (x0, y1), without repeating the first one
// to close the outline.
RoomArea rect(int id, double x0, double y0, double x1, double y1)
{
    return {id, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}};
}

// Sets the rooms and the scale and leaves the rest at its defaults. A test that needs blockers or
// a cancel flag adds them afterwards.
RoomGapInput input_of(std::vector<RoomArea> rooms)
{
    RoomGapInput in;
    in.rooms = std::move(rooms);
    in.scale = kScale;
    return in;
}

// a and b are in scene units, width in metres. By default two records share rooms and kind, so a
// test that wants them told apart has to pass other rooms.
WallSegment seg(Point a, Point b, double width, std::vector<int> rooms = {1, 2}, QString kind = "shared")
{
    WallSegment s;
    s.points = {a, b};
    s.footprint_m = width;
    s.room_ids = std::move(rooms);
    s.kind = std::move(kind);
    return s;
}

// In scene units, so a 3 m wall reads 300.
double length_of(const WallSegment& s)
{
    return polyline_length(s.points);
}

TEST(RoomGapSolver, TwoRoomsApartGiveOneWallOfTheGapWidth)
{
    struct Case
    {
        const char* name;
        double gap_m;
        // The number of records expected, 0 where the gap is too narrow or too wide for a wall.
        int walls;
    };
    const std::vector<Case> cases = {
        {"0.20 m gap", 0.20, 1},
        {"0.10 m gap", 0.10, 1},
        {"touching within tolerance", 0.03, 0},
        {"wider than 1.2 m", 1.3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double g = c.gap_m * kScale;
        // Room 7 is put in before room 3, so the check on room_ids below also shows that the ids
        // come back in ascending order.
        const RoomGapResult r =
            wall_segments_from_room_area_gaps(input_of({rect(7, 0, 0, 400, 300), rect(3, 400 + g, 0, 800 + g, 300)}));
        // The 4 m room sides face each other across the gap along y 0..300 (3 m here).
        ASSERT_EQ(static_cast<int>(r.segments.size()), c.walls);
        // Without walls there is no first record to look at.
        if (c.walls == 0)
            continue;
        const WallSegment& w = r.segments[0];
        EXPECT_NEAR(w.footprint_m, c.gap_m, 1e-9);
        EXPECT_NEAR(length_of(w), 300.0, 1e-6);
        // The wall stands in the middle of the gap: a 0.20 m gap runs from x = 400 to 420 and its
        // wall is at 410.
        EXPECT_NEAR(w.points[0].x, 400 + g / 2, 1e-6);
        EXPECT_NEAR(w.points[1].x, 400 + g / 2, 1e-6);
        EXPECT_EQ(w.room_ids, (std::vector<int>{3, 7}));
        EXPECT_EQ(w.kind, QStringLiteral("shared"));
    }
}

// Here the rooms lie one above the other, so the wall runs along x. The gap from y = 300 to 320
// puts it at y = 310.
TEST(RoomGapSolver, FourMetreCommonSideGivesOneFourMetreRecord)
{
    const RoomGapResult r =
        wall_segments_from_room_area_gaps(input_of({rect(1, 0, 0, 400, 300), rect(2, 0, 320, 400, 700)}));
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_NEAR(length_of(r.segments[0]), 400.0, 1e-6);
    EXPECT_NEAR(r.segments[0].footprint_m, 0.20, 1e-9);
    EXPECT_NEAR(r.segments[0].points[0].y, 310.0, 1e-6);
}

TEST(RoomGapSolver, OverlapsNestingAndBadRoomsGiveNoWallAcrossThem)
{
    struct Case
    {
        const char* name;
        std::vector<RoomArea> rooms;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In the last four cases room 1 is sound and the left side of room 2 still faces it from 0.20
    // m away. A wall would be likely if the bad outline were let through, so an empty result shows
    // that the room was dropped.
    const std::vector<Case> cases = {
        {"overlapping by 0.5 m", {rect(1, 0, 0, 400, 300), rect(2, 350, 0, 750, 300)}},
        {"nested", {rect(1, 0, 0, 800, 800), rect(2, 100, 100, 300, 300)}},
        {"touching at a point", {rect(1, 0, 0, 400, 300), rect(2, 400, 300, 800, 600)}},
        {"repeated room", {rect(1, 0, 0, 400, 300), rect(2, 0, 0, 400, 300)}},
        {"nan corner", {rect(1, 0, 0, 400, 300), {2, {{420, 0}, {nan, 0}, {800, 300}, {420, 300}}, {}}}},
        {"infinite corner", {rect(1, 0, 0, 400, 300), {2, {{420, 0}, {inf, 0}, {800, 300}, {420, 300}}, {}}}},
        {"beyond 1e9", {rect(1, 0, 0, 400, 300), {2, {{420, 0}, {2e9, 0}, {2e9, 300}, {420, 300}}, {}}}},
        {"two points", {rect(1, 0, 0, 400, 300), {2, {{420, 0}, {420, 300}}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RoomGapResult r = wall_segments_from_room_area_gaps(input_of(c.rooms));
        EXPECT_TRUE(r.segments.empty()) << r.segments.size();
    }
}

TEST(RoomGapSolver, NearlyVerticalEdgesLeaningOppositeWaysStillPair)
{
    // One room's side is drawn 0.3 degrees off the vertical, its neighbour's exactly vertical: their
    // direction keys land at the two ends of the range (-90 and 90) yet face each other.
    const double lean = std::tan(0.3 * 3.14159265358979 / 180.0) * 300.0;
    // lean is about 1.57 units over the 3 m side, so the gap grows from 20 units at the bottom to
    // about 21.6 at the top. The 0.02 m margin on the width below allows for that.
    RoomArea left{1, {{0, 0}, {400, 0}, {400 - lean, 300}, {0, 300}}, {}};
    RoomArea right{2, {{420, 0}, {800, 0}, {800, 300}, {420, 300}}, {}};
    const WallSegments pairs = unique_room_wall_segments_from_areas({left, right}, kScale);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_NEAR(pairs[0].footprint_m, 0.20, 0.02);
    EXPECT_GT(length_of(pairs[0]), 250.0);
    // The merge pass takes pieces of those two directions as one line.
    const WallSegments merged = merge_room_wall_segments(
        WallSegments{seg({410, 0}, {410 - 0.5, 150}, 0.2), seg({410 - 0.5, 150}, {410, 300}, 0.2)}, kScale,
        room_wall_tolerance(kScale));
    // The two pieces shift 0.5 units over 150, about 0.19 degrees, one to the left and one to the
    // right, and must still come out as one wall.
    EXPECT_EQ(merged.size(), 1u);
}

TEST(RoomGapSolver, BlockersCutWallsAndCancelStops)
{
    RoomGapInput in = input_of({rect(1, 0, 0, 400, 300), rect(2, 420, 0, 820, 300)});
    // Lies along the middle of the gap for its full length. It is just 0.025 m wide against a gap
    // of 0.20 m, yet no wall may be left beside it.
    WallSegment user = seg({410, 0}, {410, 300}, 0.025, {});
    user.existing_wall = true;
    in.blockers = {user};
    EXPECT_TRUE(wall_segments_from_room_area_gaps(in).segments.empty());

    // Already true when the solver starts, so the result must be marked as cancelled and hold no
    // walls. The input keeps the flag's address, so stop has to outlive the call.
    std::atomic<bool> stop{true};
    RoomGapInput cancelled = input_of({rect(1, 0, 0, 400, 300), rect(2, 420, 0, 820, 300)});
    cancelled.cancel = &stop;
    const RoomGapResult r = wall_segments_from_room_area_gaps(cancelled);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.segments.empty());
}

TEST(RoomGapSolver, ThirdRoomCornerSplitsTheEdge)
{
    // Room 1 runs 8 m along y = 300; rooms 2 and 3 sit above it, 0.20 m and 0.30 m away.
    const RoomGapResult r = wall_segments_from_room_area_gaps(
        input_of({rect(1, 0, 0, 800, 300), rect(2, 0, 320, 400, 700), rect(3, 400, 330, 800, 700)}));
    std::vector<double> widths;
    for (const WallSegment& s : r.segments) {
        // Picks the level walls between room 1's top at y = 300 and room 3's bottom at 330. The
        // two expected ones lie at y = 310 and 315.
        if (std::abs(s.points[0].y - s.points.back().y) < 1e-6 && s.points[0].y > 300 && s.points[0].y < 330)
            widths.push_back(std::nearbyint(s.footprint_m * 100) / 100);
    }
    // Sorted because the order of the records is not part of this check. The widths were rounded
    // to whole centimetres above, so they can be compared with ==.
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<double>{0.20, 0.30}));
}

TEST(WallSegmentPasses, MergeClosesDoorGapsUpToTheirLimit)
{
    struct Case
    {
        const char* name;
        double gap_m;
        std::size_t records;
    };
    // The two gaps lie on either side of the limit: 1.0 m is closed and 1.3 m stays open.
    const std::vector<Case> cases = {{"1.0 m door", 1.0, 1}, {"1.3 m gap", 1.3, 2}};
    const double tol = room_wall_tolerance(kScale);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double g = c.gap_m * kScale;
        const WallSegments in = {seg({0, 100}, {300, 100}, 0.24), seg({300 + g, 100}, {700 + g, 100}, 0.24)};
        const WallSegments out = merge_room_wall_segments(in, kScale, tol);
        ASSERT_EQ(out.size(), c.records);
        if (c.records == 1) {
            // The door's width becomes part of the wall: pieces of 300 and 400 units with 100
            // between them give 800.
            EXPECT_NEAR(length_of(out[0]), 700 + g, 1e-6);
        }
    }
    // Other rooms or another kind keep the pieces apart; a 0.10 m piece vanishes.
    const WallSegments apart = {seg({0, 0}, {300, 0}, 0.24, {1, 2}), seg({300, 0}, {600, 0}, 0.24, {1, 3}),
                                seg({900, 0}, {910, 0}, 0.24, {4, 5})};
    EXPECT_EQ(merge_room_wall_segments(apart, kScale, tol).size(), 2u);
    // The same input under another pass. Here differing rooms don't keep the touching pieces
    // apart: they become one 6 m record that carries the first one's rooms.
    const WallSegments same = remove_same_footprint_wall_duplicates(apart, kScale);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].room_ids, (std::vector<int>{1, 2}));
    EXPECT_NEAR(length_of(same[0]), 600.0, 1e-6);
}

TEST(WallSegmentPasses, ChainingJoinsRunsButNotNodesOfThree)
{
    struct Case
    {
        const char* name;
        WallSegments in;
        std::size_t records;
        // Points in the first record: 3 for two pieces chained round a corner, 2 for a piece left
        // as it was.
        std::size_t first_points;
        // Read only where first_points is 3, so the other cases leave it at 0.
        double corner_x = 0.0;
    };
    // In the L the ends at (300, 0) and (301, 1) don't quite meet, and the corner goes midway
    // between them, at x = 300.5. The closed rectangle has no free end and keeps its four pieces.
    const std::vector<Case> cases = {
        {"L", {seg({0, 0}, {300, 0}, 0.2), seg({301, 1}, {300, 300}, 0.2)}, 1, 3, 300.5},
        {"three at a node",
         {seg({0, 0}, {300, 0}, 0.2), seg({300, 0}, {300, 300}, 0.2), seg({300, 0}, {600, 0}, 0.2)},
         3,
         2},
        {"closed rectangle",
         {seg({0, 0}, {300, 0}, 0.2), seg({300, 0}, {300, 300}, 0.2), seg({300, 300}, {0, 300}, 0.2),
          seg({0, 300}, {0, 0}, 0.2)},
         4,
         2},
        {"widths a few mm apart", {seg({0, 0}, {300, 0}, 0.201), seg({300, 0}, {300, 300}, 0.199)}, 1, 3, 300.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WallSegments out = chain_same_footprint_room_wall_segments(c.in, kScale);
        ASSERT_EQ(out.size(), c.records);
        EXPECT_EQ(out[0].points.size(), c.first_points);
        if (c.first_points == 3) {
            // For the widths 0.201 and 0.199 this asks for 0.20 itself, as neither input is within
            // 1e-12 of it.
            EXPECT_NEAR(out[0].footprint_m, 0.20, 1e-12);
            EXPECT_NEAR(out[0].points[1].x, c.corner_x, 1e-9);
        }
    }
}

TEST(WallSegmentPasses, OverlappingDuplicatesKeepTheOneLeastOverRooms)
{
    // Two 0.20 m walls side by side, offset 0.08 m: their footprints share 60 % of the area.
    const WallSegments in = {seg({0, 100}, {400, 100}, 0.2), seg({0, 108}, {400, 108}, 0.2)};
    // The room reaches y = 95. The first wall covers y 90 to 110 and so lies 5 units over the
    // room; the second covers 98 to 118 and clears it, so the one at y = 108 stays.
    const std::vector<Shape> rooms = {*valid_polygon_shape(PointList{{0, 0}, {400, 0}, {400, 95}, {0, 95}})};
    const WallSegments out = remove_overlapping_room_wall_duplicates(in, rooms, kScale);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].points[0].y, 108.0, 1e-9);
    // Apart by more than 65 % of the width they both stay.
    const WallSegments apart = {seg({0, 100}, {400, 100}, 0.2), seg({0, 115}, {400, 115}, 0.2)};
    // The limit is 65 % of 0.20 m, or 0.13 m, and these walls are 0.15 m apart.
    EXPECT_EQ(remove_overlapping_room_wall_duplicates(apart, {}, kScale).size(), 2u);
}

TEST(WallJunctions, TrimsJoinsAndConflicts)
{
    const double tol = room_wall_tolerance(kScale);
    // T: a 0.10 m branch ending short of a 0.30 m trunk, or running into it, stops at its face.
    for (double end_y : {8.0, -5.0}) {
        SCOPED_TRACE(end_y);
        const WallSegments t = trim_wall_segments_at_t_junctions(
            {seg({0, 0}, {800, 0}, 0.3, {1, 2}), seg({400, 300}, {400, end_y}, 0.1, {3, 4})}, kScale);
        ASSERT_EQ(t.size(), 2u);
        // Finds the branch by its rooms, so the test doesn't depend on the order of the two
        // records.
        const WallSegment& branch = t[1].room_ids == std::vector<int>{3, 4} ? t[1] : t[0];
        // The smaller y is the end at the trunk, whichever way the points run. Half of 0.30 m puts
        // the face at y = 15.
        EXPECT_NEAR(std::min(branch.points[0].y, branch.points[1].y), 15.0, 1e-6);
    }

    // Overshoot: 0.2 m past a crossing wall that continues on both sides is cut back to its face.
    const WallSegments crossing = trim_room_wall_segments_at_crossings(
        {seg({0, 0}, {800, 0}, 0.2, {1, 2}), seg({400, 400}, {400, -20}, 0.2, {3, 4})}, kScale, tol);
    ASSERT_EQ(crossing.size(), 2u);
    // The branch ran to y = -20. The face of the 0.2 m wall on its own side is at y = 10.
    EXPECT_NEAR(std::min(crossing[1].points[0].y, crossing[1].points[1].y), 10.0, 1e-6);

    // L of equal widths stopping short: ends moved onto the corner; 0.10 m and 0.20 m are left.
    const WallSegments joined =
        join_room_wall_corners({seg({0, 0}, {295, 0}, 0.2), seg({300, 5}, {300, 300}, 0.2)}, kScale, tol);
    // The lines y = 0 and x = 300 cross at (300, 0), 5 units beyond either end. Both ends must
    // land on it exactly, as the points are compared with ==.
    EXPECT_EQ(joined[0].points[1], (Point{300, 0}));
    EXPECT_EQ(joined[1].points[0], (Point{300, 0}));
    const WallSegments unequal = {seg({0, 0}, {295, 0}, 0.1), seg({300, 5}, {300, 300}, 0.2)};
    EXPECT_EQ(join_room_wall_corners(unequal, kScale, tol), unequal);

    // A 0.10 m wall crossing a 0.30 m one is cut around it and continues on both sides.
    const WallSegments cut = resolve_room_wall_footprint_conflicts(
        {seg({0, 0}, {800, 0}, 0.3, {1, 2}), seg({400, -300}, {400, 300}, 0.1, {3, 4})}, kScale, {});
    int narrow = 0;
    for (const WallSegment& s : cut)
        narrow += s.footprint_m < 0.2 ? 1 : 0;
    // The wide wall covers y -15 to 15, which leaves one piece of the 0.1 m wall below it and one
    // above. The 0.2 m bound tells these from the 0.3 m wall.
    EXPECT_EQ(narrow, 2);
    // An L of 0.12 m and 0.14 m overlapping only at the corner stays whole.
    const WallSegments corner = resolve_room_wall_footprint_conflicts(
        {seg({0, 0}, {400, 0}, 0.12), seg({0, 0}, {0, 400}, 0.14)}, kScale, {});
    EXPECT_EQ(corner.size(), 2u);
}

TEST(RoomWallOutlines, RecessesFlattenWithinTheirLimits)
{
    // A 0.9 m wide door recess 0.12 m deep in the middle of an 8 m side.
    const PointList recess = {{0, 0}, {355, 0}, {355, 12}, {445, 12}, {445, 0}, {800, 0}, {800, 400}, {0, 400}};
    const PointList flat = flatten_room_wall_opening_notches(recess, kScale);
    // The four recess points go, those on the side's line as well, since they would lie within a
    // straight edge. The four corners remain.
    EXPECT_EQ(flat.size(), 4u);
    // 0.6 m deep stays.
    const PointList deep = {{0, 0}, {355, 0}, {355, 60}, {445, 60}, {445, 0}, {800, 0}, {800, 400}, {0, 400}};
    EXPECT_EQ(flatten_room_wall_opening_notches(deep, kScale).size(), 8u);
    // A plain rectangle keeps its corners; a point 2 cm on is dropped.
    const PointList square = {{0, 0}, {400, 0}, {402, 0}, {400, 300}, {0, 300}};
    // The point at (402, 0) is 2 units past the corner at (400, 0), so five points become four.
    EXPECT_EQ(room_wall_ready_boundary_points(square, kScale).size(), 4u);
}

TEST(PerimeterResidual, StripsBecomeResidualRecords)
{
    const RoomArea perimeter = {9, {{0, 0}, {820, 0}, {820, 300}, {0, 300}}, {}};
    // Between x = 400 and 404 a strip 0.04 m wide and 3 m long belongs to neither room, and it is
    // the one record expected.
    const std::vector<RoomArea> rooms = {rect(1, 0, 0, 400, 300), rect(2, 404, 0, 820, 300)};
    const WallSegments strips = wall_segments_from_perimeter_residual(perimeter, rooms, kScale);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_NEAR(strips[0].footprint_m, 0.04, 1e-6);
    EXPECT_NEAR(length_of(strips[0]), 300.0, 1e-6);
    EXPECT_EQ(strips[0].kind, QStringLiteral("residual"));
    // Rooms filling the perimeter leave nothing; a speck is too small.
    EXPECT_TRUE(wall_segments_from_perimeter_residual(perimeter, {rect(1, 0, 0, 820, 300)}, kScale).empty());
    // The part left over is 4 by 4 units, a square of 0.04 m.
    const RoomArea small = {9, {{0, 0}, {404, 0}, {404, 4}, {0, 4}}, {}};
    EXPECT_TRUE(wall_segments_from_perimeter_residual(small, {rect(1, 0, 0, 400, 4)}, kScale).empty());
    // Inside: 55 % of the area, or the centroid.
    const std::vector<RoomArea> inside =
        room_wall_rooms_inside_perimeter(perimeter, {rect(1, 0, 0, 400, 300), rect(3, 600, 0, 1000, 300),
                                                     rect(4, 780, 0, 1000, 300), rect(5, 500, 0, 1100, 300)});
    // Room 3 has 220 of its 400 units of width inside, just 55 %. Room 5 has 320 of 600, about 53
    // %, but its centre at x = 800 is inside. Room 4 has 40 of 220 and its centre at 890 is
    // outside, so it is left out.
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_EQ(inside[0].id, 1);
    EXPECT_EQ(inside[1].id, 3);
    EXPECT_EQ(inside[2].id, 5);
}

TEST(RoomGapSolver, ScalesFromTinyToHugeNeverGiveNonFiniteWalls)
{
    for (double scale : {0.001, 1.0, 100.0, 1e6}) {
        SCOPED_TRACE(scale);
        RoomGapInput in;
        in.scale = scale;
        // The floor grows with the scale and stays the same in metres, with a 0.2 m gap. Its far
        // side is at 0.008 units for the smallest scale and at 8e6 for the largest.
        in.rooms = {rect(1, 0, 0, 4 * scale, 3 * scale), rect(2, 4.2 * scale, 0, 8 * scale, 3 * scale)};
        // The number of walls is not fixed here. Those that do come out must have finite points, a
        // width and a length.
        for (const WallSegment& s : wall_segments_from_room_area_gaps(in).segments) {
            EXPECT_GT(s.footprint_m, 0.0);
            for (const Point& p : s.points)
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            EXPECT_GT(length_of(s), 0.0);
        }
    }
}

} // namespace
} // namespace kelvoran::walls
