// Footprint refinements and room-gap footprint shapes: exterior strips from a gross outline, T
// trims, consolidation, connectors, pair gaps, the between-rooms filter, residual completion and
// the area balance; and the indexed pair loops against their every-pair versions.

#include "kelvoran/walls/footprint_refinements.h"
#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/room_gap_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace kelvoran::walls {
namespace {

constexpr double kPx = 100.0; // scene units per metre

// The list is taken by value, so scaling it in place leaves the caller's points in metres. An
// outline that valid_polygon_shape rejects records a test failure and yields an empty Shape, so
// the empty optional is never dereferenced and the rest of the test still runs.
Shape poly(PointList metres)
{
    for (Point& p : metres)
        p = {p.x * kPx, p.y * kPx};
    std::optional<Shape> s = valid_polygon_shape(metres);
    EXPECT_TRUE(s.has_value());
    return s ? *s : Shape{};
}

Shape box(double x0, double y0, double x1, double y1)
{
    return poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// A rectangle of length `l` and width `w` (metres) centred on (cx, cy), turned by `deg`.
Shape turned_strip(double cx, double cy, double l, double w, double deg)
{
    // u is the unit vector along the length and n is u turned by 90 degrees, so each corner is the
    // centre plus a half length along u and a half width along n. The signs in the loop go round
    // the rectangle in order; another order could make the outline cross itself.
    const double a = deg * std::numbers::pi / 180.0;
    const Point u{std::cos(a), std::sin(a)};
    const Point n{-u.y, u.x};
    PointList pts;
    for (auto [s, t] : {std::pair{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}})
        pts.push_back({cx + u.x * s * l + n.x * t * w, cy + u.y * s * l + n.y * t * w});
    return poly(pts);
}

// Areas scale with the square of kPx, so 10,000 square scene units are 1 m².
double area_m2(const Shape& s)
{
    return s.area() / (kPx * kPx);
}

// A shape without bounds falls back to a default ShapeBounds, so a test that expects a real shape
// has to check for one before it reads the numbers.
ShapeBounds bounds_m(const Shape& s)
{
    const ShapeBounds b = shape_bounds(s).value_or(ShapeBounds{});
    return {b.min_x / kPx, b.min_y / kPx, b.max_x / kPx, b.max_y / kPx};
}

RoomArea room_area(int id, double x0, double y0, double x1, double y1)
{
    return RoomArea{id, {{x0 * kPx, y0 * kPx}, {x1 * kPx, y0 * kPx}, {x1 * kPx, y1 * kPx}, {x0 * kPx, y1 * kPx}}, {}};
}

// Adds what a has beyond b to what b has beyond a, so two outlines of the same region compare as
// equal whatever vertex they start from. If either difference fails, the huge result makes the
// "less than" checks fail instead of passing as zero.
double symmetric_difference_m2(const Shape& a, const Shape& b)
{
    const std::optional<Shape> ab = shape_difference(a, b);
    const std::optional<Shape> ba = shape_difference(b, a);
    if (!ab || !ba)
        return 1e9;
    return area_m2(*ab) + area_m2(*ba);
}

// Shapes are compared by index, so the two lists must agree in order as well as in content. The
// ASSERT leaves only this helper, before the loop could index past the end of a shorter b; the
// calling test goes on.
void expect_same_shapes(const std::vector<Shape>& a, const std::vector<Shape>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_LT(symmetric_difference_m2(a[i], b[i]), 1e-9) << "shape " << i;
}

// --- exterior strips ---------------------------------------------------------------------------

TEST(ExteriorFootprintStrips, EachGrossEdgeGrowsInwardToItsThirtyPercentSample)
{
    // The rooms are four small blocks whose lower faces step up by 0.05 m, so each probe from the
    // bottom edge gives a different depth. The expected depth is then one particular sample, not
    // an average: the mean would be 0.275 m.
    const Shape gross = box(0, 0, 2, 2);
    // Four probes along the 2 m bottom edge meet rooms at 0.20, 0.25, 0.30 and 0.35 m; no probe of
    // the other edges meets one.
    const std::optional<Shape> staircase =
        unary_union({box(0.3, 0.2, 0.5, 0.38), box(0.7, 0.25, 0.9, 0.38), box(1.1, 0.3, 1.3, 0.38), box(1.5, 0.35, 1.7, 0.38)});
    ASSERT_TRUE(staircase);
    const std::vector<Shape> strips = exterior_wall_footprint_shapes_from_gross({gross}, &*staircase, kPx);
    ASSERT_EQ(strips.size(), 1U);
    const ShapeBounds b = bounds_m(strips[0]);
    // The strip starts on the gross edge itself and runs its full 2 m, so only its depth depends
    // on the rooms.
    EXPECT_NEAR(b.min_y, 0.0, 1e-9);
    // The second smallest of four samples, found on a 0.01 m march.
    EXPECT_NEAR(b.max_y, 0.25, 0.011);
    EXPECT_NEAR(b.max_x - b.min_x, 2.0, 1e-9);
    // With a tolerance just over one 0.01 m march step, widths from 0.244 to 0.266 m pass. The
    // neighbouring samples at 0.20 and 0.30 m stay well outside.
    EXPECT_NEAR(wall_footprint_width_m(strips[0], kPx), 0.255, 0.011);
}

TEST(ExteriorFootprintStrips, NothingForShortEdgesFarRoomsOrNoRooms)
{
    struct Case
    {
        const char* name;
        Shape gross;
        std::optional<Shape> rooms;
        double pxpm;
    };
    // Each row spoils one condition and leaves the others workable. In the second row, for
    // example, the edges are 2 m long but the room starts 0.8 m inside each of them, just past the
    // 0.75 m reach.
    const std::vector<Case> cases = {
        {"every edge under 0.35 m", box(0, 0, 0.3, 0.3), box(0.1, 0.1, 0.2, 0.2), kPx},
        {"no room within 0.75 m of an edge", box(0, 0, 2, 2), box(0.8, 0.8, 1.2, 1.2), kPx},
        {"no room union", box(0, 0, 2, 2), std::nullopt, kPx},
        {"no scale", box(0, 0, 2, 2), box(0.3, 0.3, 1.7, 1.7), 0.0},
    };
    for (const Case& c : cases) {
        // The function takes the room union as a pointer, and null stands for "no union"; the
        // pointer refers into the case, which outlives the call.
        const Shape* rooms = c.rooms ? &*c.rooms : nullptr;
        EXPECT_TRUE(exterior_wall_footprint_shapes_from_gross({c.gross}, rooms, c.pxpm).empty()) << c.name;
    }
    // The same frame with its rooms 0.3 m inside gives a strip on each of the four sides.
    const Shape room = box(0.3, 0.3, 1.7, 1.7);
    // This is the control for the table above: the same outline with a room in reach gives strips,
    // so the empty results come from the spoiled condition and not from the frame.
    EXPECT_EQ(exterior_wall_footprint_shapes_from_gross({box(0, 0, 2, 2)}, &room, kPx).size(), 4U);
}

// --- T junctions --------------------------------------------------------------------------------

TEST(TJunctionTrim, AThinnerBranchIsCutBackToTheTrunksFace)
{
    // The trunk is 3 m long and 0.25 m wide; the branch is 0.1 m wide, centred on the trunk's
    // midpoint at x = 1.5, and starts 0.15 m below the trunk's upper face. Cutting it back
    // therefore has to move its lower end from y = 0.1 to just above y = 0.25.
    const Shape trunk = box(0, 0, 3, 0.25);
    const Shape branch = box(1.45, 0.1, 1.55, 1.5);
    const std::vector<Shape> out = trim_t_junction_wall_footprints({trunk, branch}, kPx);
    ASSERT_EQ(out.size(), 2U);
    EXPECT_LT(symmetric_difference_m2(out[0], trunk), 1e-9);
    const ShapeBounds b = bounds_m(out[1]);
    // The trimmed end stops 0.002 m clear of the trunk's face, so the two pieces no longer overlap
    // or touch. The far end must not move.
    EXPECT_NEAR(b.min_y, 0.25 + 0.002, 1e-6);
    EXPECT_NEAR(b.max_y, 1.5, 1e-9);
    // The order of the list does not matter: the thinner one is the branch.
    const std::vector<Shape> swapped = trim_t_junction_wall_footprints({branch, trunk}, kPx);
    // Results keep the positions of the inputs, so the branch is now at index 0 and must get the
    // same cut at 0.252 m.
    ASSERT_EQ(swapped.size(), 2U);
    EXPECT_NEAR(bounds_m(swapped[0]).min_y, 0.252, 1e-6);
}

TEST(TJunctionTrim, CornersSimilarWidthsAndShortBranchesStay)
{
    struct Case
    {
        const char* name;
        Shape trunk;
        Shape branch;
    };
    // Each row is close to the trimmed case above but breaks one requirement. The short branch
    // runs from 0.1 to 0.3 m and so is only 0.2 m long; the corner branch sits at x = 0 to 0.1, at
    // the very end of the trunk.
    const std::vector<Case> cases = {
        {"widths 0.20 and 0.18 m", box(0, 0, 3, 0.2), box(1.41, 0.1, 1.59, 1.5)},
        {"an end within the trunk's end margin (a corner)", box(0, 0, 3, 0.25), box(0.0, 0.1, 0.1, 1.5)},
        {"a branch shorter than 0.25 m", box(0, 0, 3, 0.25), box(1.45, 0.1, 1.55, 0.3)},
        {"parallel pieces", box(0, 0, 3, 0.25), box(0, 0.3, 3, 0.4)},
    };
    for (const Case& c : cases) {
        const std::vector<Shape> out = trim_t_junction_wall_footprints({c.trunk, c.branch}, kPx);
        ASSERT_EQ(out.size(), 2U) << c.name;
        // Index 1 is the branch in each row, and it must come back with its outline unchanged.
        EXPECT_LT(symmetric_difference_m2(out[1], c.branch), 1e-9) << c.name;
    }
}

// --- consolidation ------------------------------------------------------------------------------

TEST(FootprintConsolidation, CollinearPiecesOfOneWidthJoinOthersStayApart)
{
    struct Case
    {
        const char* name;
        std::vector<Shape> pieces;
        std::size_t expected;
        double expected_m2;
    };
    // The expected area tells a true union from a mere change of count. In the first row the
    // pieces measure 0.4 and 0.5 m², but they share 0.5 m of length, so the joined strip is 4 ×
    // 0.2 = 0.8 m² and not 0.9. In the last row the middle piece comes last, so the outer two can
    // join only through a piece that is met after both of them.
    const std::vector<Case> cases = {
        {"0.2 m pieces overlapping", {box(0, 0, 2, 0.2), box(1.5, 0, 4, 0.2)}, 1, 0.8},
        {"0.2 m pieces 0.1 m apart", {box(0, 0, 2, 0.2), box(2.1, 0, 4, 0.2)}, 2, 0.78},
        {"0.2 against 0.3 m", {box(0, 0, 2, 0.2), box(1.5, 0, 4, 0.3)}, 2, 0.4 + 0.75},
        {"perpendicular pieces", {box(0, 0, 2, 0.2), box(2, 0, 2.2, 2)}, 2, 0.8},
        {"three in a row given out of order", {box(0, 0, 1, 0.2), box(2, 0, 3, 0.2), box(1, 0, 2, 0.2)}, 1, 0.6},
    };
    for (const Case& c : cases) {
        const std::vector<Shape> out = consolidate_adjacent_wall_footprint_shapes(c.pieces, kPx);
        ASSERT_EQ(out.size(), c.expected) << c.name;
        double total = 0.0;
        for (const Shape& s : out)
            total += area_m2(s);
        // Summing over all results lets one check serve both joined and separate rows; 1e-3 m²
        // leaves room for small changes to the outline when pieces are joined.
        EXPECT_NEAR(total, c.expected_m2, 1e-3) << c.name;
    }
    // No scale: the input as it is.
    EXPECT_EQ(consolidate_adjacent_wall_footprint_shapes({box(0, 0, 2, 0.2), box(1.5, 0, 4, 0.2)}, 0.0).size(), 2U);
}

TEST(FootprintPlausibility, OnlyWallLikePartsPass)
{
    // The three boxes lie far apart, so the union is one Shape with three parts: a 2 × 0.2 m
    // strip, a 1 cm square speck and a 2 × 2 m block. The filter has to judge the parts
    // separately, because keeping or dropping the whole shape would fail here.
    const std::optional<Shape> mixed = unary_union({box(0, 0, 2, 0.2), box(5, 5, 5.01, 5.01), box(8, 8, 10, 10)});
    ASSERT_TRUE(mixed);
    const std::vector<Shape> kept = filter_plausible_wall_footprint_shapes({*mixed}, kPx);
    ASSERT_EQ(kept.size(), 1U);
    // 0.4 m² is the strip alone, which shows that the one kept part is neither the speck (0.0001
    // m²) nor the block (4 m²).
    EXPECT_NEAR(area_m2(kept[0]), 0.4, 1e-9);
    EXPECT_TRUE(is_auto_wall_footprint_shape(box(0, 0, 2, 0.2), kPx));
    EXPECT_FALSE(is_auto_wall_footprint_shape(box(0, 0, 2, 2), kPx));
}

// --- room-gap footprints -------------------------------------------------------------------------

TEST(RoomPairGaps, ANarrowGapBetweenTwoRoomsIsOneFootprint)
{
    struct Case
    {
        double gap_m;
        std::size_t expected;
    };
    // Only the gap changes between the two cases: the second room starts at x = 4.3 or at x = 4.8,
    // with the same height and alignment.
    for (const Case& c : {Case{0.3, 1}, Case{0.8, 0}}) {
        const std::vector<FootprintGapRoom> rooms = {{room_area(1, 0, 0, 4, 4), false},
                                                     {room_area(2, 4 + c.gap_m, 0, 8 + c.gap_m, 4), false}};
        const std::vector<Shape> out = wall_footprint_shapes_from_room_pair_gaps(rooms, kPx);
        ASSERT_EQ(out.size(), c.expected) << c.gap_m;
        if (c.expected == 1) {
            EXPECT_NEAR(wall_footprint_width_m(out[0], kPx), 0.3, 0.01);
            const ShapeBounds b = bounds_m(out[0]);
            // The footprint has to fill the gap from face to face, from x = 4.0 to 4.3, and follow
            // the 4 m the rooms have in common; the looser 0.02 m applies only to its length.
            EXPECT_NEAR(b.min_x, 4.0, 1e-6);
            EXPECT_NEAR(b.max_x, 4.3, 1e-6);
            EXPECT_NEAR(b.max_y - b.min_y, 4.0, 0.02);
        }
    }
    // An external room is never one side of a footprint.
    const std::vector<FootprintGapRoom> with_balcony = {{room_area(1, 0, 0, 4, 4), false},
                                                        {room_area(2, 4.3, 0, 8.3, 4), true}};
    EXPECT_TRUE(wall_footprint_shapes_from_room_pair_gaps(with_balcony, kPx).empty());
    // The solver's records give the same wall.
    const std::vector<Shape> solved = wall_footprint_shapes_from_room_gap_segments(
        {{room_area(1, 0, 0, 4, 4), false}, {room_area(2, 4.3, 0, 8.3, 4), false}}, kPx);
    // The number of shapes is left open here and only the first one's width is checked; the ASSERT
    // keeps solved[0] from being read on an empty list.
    ASSERT_FALSE(solved.empty());
    EXPECT_NEAR(wall_footprint_width_m(solved[0], kPx), 0.3, 0.01);
    EXPECT_TRUE(wall_footprint_shapes_from_room_gap_segments({}, kPx).empty());
}

TEST(RoomGapFootprintsOnly, PartsTouchingOneRoomGoUnlessTheyMeetTheGrossOutline)
{
    const std::vector<Shape> rooms = {box(0, 0, 4, 4), box(4.3, 0, 8.3, 4)};
    const Shape between = box(4, 0, 4.3, 4);
    // A 0.3 m strip along the top of the first room only, which the gross outline closes.
    const Shape recess = box(0, 4, 4, 4.3);
    // The outline's top is at y = 4.3, level with the top of the recess strip, so those two meet.
    // The piece between the rooms ends at y = 4 and stays 0.3 m away from the outline.
    const Shape gross = box(-0.3, -0.3, 8.6, 4.3);
    struct Case
    {
        const char* name;
        std::vector<Shape> polygons;
        bool exterior;
        std::size_t expected;
    };
    // The gross outline is passed in each row, so the second and third rows differ only in the
    // switch: the same strip is dropped without it and kept with it. The last row shows that
    // dropping one polygon does not take its neighbour with it.
    const std::vector<Case> cases = {
        {"between two rooms", {between}, false, 1},
        {"touching one room", {recess}, false, 0},
        {"touching one room and the gross outline", {recess}, true, 1},
        {"both, without the exterior switch", {between, recess}, false, 1},
    };
    for (const Case& c : cases) {
        const std::vector<Shape> out = room_gap_wall_footprints_only(c.polygons, rooms, kPx, {gross}, c.exterior);
        EXPECT_EQ(out.size(), c.expected) << c.name;
    }
    // A polygon reaching into a room keeps only its part outside the rooms.
    const std::vector<Shape> clipped = room_gap_wall_footprints_only({box(3.5, 1, 4.8, 3)}, rooms, kPx);
    ASSERT_EQ(clipped.size(), 1U);
    EXPECT_NEAR(area_m2(clipped[0]), 0.3 * 2.0, 1e-6);
    // With no rooms to test against, the polygon is kept, not discarded as touching too few.
    EXPECT_EQ(room_gap_wall_footprints_only({between}, {}, kPx).size(), 1U);

    // This call is given no gross outline, so the one-room strip has nothing to keep it and only
    // the piece between the rooms remains.
    EXPECT_EQ(interior_wall_gap_shapes_only({between, recess}, rooms, kPx).size(), 1U);
}

TEST(FootprintCorners, PerpendicularFootprintsOfSimilarWidthGetOneConnector)
{
    struct Case
    {
        const char* name;
        Shape second;
        std::size_t connectors;
    };
    const Shape first = box(0, 0, 3, 0.2);
    // The first footprint ends at x = 3. In the first row the second one starts at (3.0, 0.2), so
    // the two touch only at that point and leave the outer corner square open. The other rows
    // change the width, the angle or the distance. The turned strip's centre is moved 1.4 m, half
    // its length, along its own direction, so that its near end still sits at (3.0, 0.2) and only
    // the angle rules it out.
    const std::vector<Case> cases = {
        {"0.20 and 0.25 m", box(3.0, 0.2, 3.25, 3), 1},
        {"0.20 and 0.30 m", box(3.0, 0.2, 3.3, 3), 0},
        {"meeting at 75 degrees", turned_strip(3.0 + 1.4 * std::cos(75 * std::numbers::pi / 180), 0.2 + 1.4 * std::sin(75 * std::numbers::pi / 180),
                                               2.8, 0.25, 75),
         0},
        {"ends 1 m apart", box(4.0, 0.2, 4.25, 3), 0},
    };
    for (const Case& c : cases) {
        const std::vector<Shape> out = bridge_wall_footprint_corners({first, c.second}, kPx);
        // The inputs come back first and connectors are appended after them, which is why the
        // connector is read at index 2.
        ASSERT_EQ(out.size(), 2 + c.connectors) << c.name;
        if (c.connectors == 1) {
            // The connector lies between the two ends and overlaps neither footprint much.
            const ShapeBounds b = bounds_m(out[2]);
            // Reaching beyond x = 3 and below y = 0.2 places the connector in the open corner,
            // which neither footprint covers.
            EXPECT_GT(b.max_x, 3.0) << c.name;
            EXPECT_LT(b.min_y, 0.2) << c.name;
        }
    }
}

TEST(FootprintCorners, AtMost240ConnectorsAreMade)
{
    std::vector<Shape> corners;
    // The corners stand on a 5 m grid, 20 to a row and 15 rows deep; i = 21, for example, gives x
    // = 5, y = 5. Each one takes up 3.25 × 3 m, so at least 1.75 m separates it from the next and
    // pieces of different corners are too far apart to be joined. Without the limit there would be
    // 300 connectors, one per corner.
    for (int i = 0; i < 300; ++i) {
        const double x = (i % 20) * 5.0;
        const double y = (i / 20) * 5.0;
        corners.push_back(box(x, y, x + 3, y + 0.2));
        corners.push_back(box(x + 3.0, y + 0.2, x + 3.25, y + 3));
    }
    EXPECT_EQ(bridge_wall_footprint_corners(corners, kPx).size(), corners.size() + 240);
}

TEST(FootprintResidual, UncoveredPartsOfTheResidualBecomeStrips)
{
    // An L of two 0.2 m walls; the footprints cover only the horizontal one.
    const std::optional<Shape> residual = unary_union({box(0, 0, 4, 0.2), box(0, 0, 0.2, 3)});
    ASSERT_TRUE(residual);
    const std::vector<Shape> given = {box(0, 0, 4, 0.2)};
    // The given footprints come first in the result, so whatever was added starts at index 1.
    const std::vector<Shape> out = add_missing_wall_footprint_residual_parts(*residual, given, kPx);
    ASSERT_GT(out.size(), 1U);
    double added = 0.0;
    for (std::size_t i = 1; i < out.size(); ++i)
        added += area_m2(out[i]);
    // The vertical wall is 3 m long, but its lowest 0.2 m lies under the given footprint, so 0.2 ×
    // 2.8 = 0.56 m² is uncovered. The number of strips is left open; their total area is not.
    EXPECT_NEAR(added, 0.2 * 2.8, 0.01);
    // An empty residual and a fully covered one both add nothing and return the given footprint
    // alone.
    EXPECT_EQ(add_missing_wall_footprint_residual_parts(Shape{}, given, kPx).size(), 1U);
    EXPECT_EQ(add_missing_wall_footprint_residual_parts(box(0, 0, 4, 0.2), given, kPx).size(), 1U);
}

TEST(FootprintBalance, GrossRoomsFootprintsAndWhatIsMissing)
{
    const std::vector<FootprintGapRoom> rooms = {{room_area(1, 0, 0, 4, 4), false}, {room_area(2, 4.3, 0, 8.3, 4), false}};
    const Shape gross = box(0, 0, 8.3, 4);
    // Without a gross outline there is nothing to balance against, so the result is absent, not a
    // balance of zeros.
    EXPECT_FALSE(wall_footprint_balance_from_shapes(rooms, {}, {box(4, 0, 4.3, 4)}, kPx).has_value());
    const std::optional<FootprintBalance> without = wall_footprint_balance_from_shapes(rooms, {gross}, {}, kPx);
    ASSERT_TRUE(without);
    // Gross is 8.3 × 4 = 33.2 m² and the rooms are 2 × 16 = 32 m²; the 1.2 m² left over is the 0.3
    // × 4 m gap, all of it missing while there are no footprints.
    EXPECT_NEAR(without->gross_m2, 33.2, 1e-6);
    EXPECT_NEAR(without->rooms_m2, 32.0, 1e-6);
    EXPECT_NEAR(without->missing_m2, 1.2, 1e-6);
    EXPECT_NEAR(without->footprints_m2, 0.0, 1e-12);
    // Half the gap covered, and 0.1 m of the footprint over the first room.
    const std::optional<FootprintBalance> half =
        wall_footprint_balance_from_shapes(rooms, {gross}, {box(3.9, 0, 4.3, 2)}, kPx);
    ASSERT_TRUE(half);
    // The footprint is 0.4 × 2 = 0.8 m² in full, of which 0.1 × 2 = 0.2 m² lies over the first
    // room. Only the other 0.6 m² fills the gap, so 1.2 - 0.6 = 0.6 m² is missing; subtracting the
    // whole footprint would give 0.4.
    EXPECT_NEAR(half->footprints_m2, 0.8, 1e-6);
    EXPECT_NEAR(half->missing_m2, 0.6, 1e-6);
    EXPECT_NEAR(half->room_overlap_m2, 0.2, 1e-6);
}

// --- indexed pair loops --------------------------------------------------------------------------

// Wall pieces on a loose grid: runs of one width broken into touching, overlapping and nearly
// touching pieces, crossing walls of other widths, some pieces turned a little or a lot.
std::vector<Shape> random_pieces(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double widths[] = {0.1, 0.2, 0.22, 0.25, 0.3};
    std::vector<Shape> out;
    for (int line = 0; line < 6; ++line) {
        const double y = line * 2.5 + unit(rng) * 0.1;
        const double w = widths[line % 5];
        double x = 0.0;
        while (x < 14.0) {
            const double l = 0.6 + unit(rng) * 2.5;
            out.push_back(box(x, y, x + l, y + w));
            // The step after each piece differs from its length by -0.032 to +0.048 m, so some
            // neighbours overlap and others leave a small gap. As a piece is at least 0.6 m long,
            // x always grows and the loop ends.
            x += l + (unit(rng) - 0.4) * 0.08;
        }
    }
    for (int col = 0; col < 5; ++col) {
        const double x = 1.5 + col * 3.0;
        const double w = widths[(col + 2) % 5];
        // The cast gives 0 to 3, so a crossing wall ends 0.12 m above 2.5, 5, 7.5 or 10 m, close
        // to where a horizontal run lies. This is what creates T junctions for the trim pass.
        const double top = 2.5 * (1 + static_cast<int>(unit(rng) * 4));
        out.push_back(box(x, 0.15, x + w, top + 0.12));
    }
    for (int k = 0; k < 6; ++k)
        out.push_back(turned_strip(2 + unit(rng) * 10, 2 + unit(rng) * 10, 1 + unit(rng) * 2, 0.2, unit(rng) * 180));
    // After the shuffle, list order says nothing about position, so neighbours in space can be far
    // apart in the list.
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

TEST(IndexedFootprintPasses, MatchTheirEveryPairVersionsOnRandomSets)
{
    for (unsigned seed : {1U, 2U, 3U, 4U, 5U}) {
        const std::vector<Shape> pieces = random_pieces(seed);
        const std::vector<Shape> consolidated = consolidate_adjacent_wall_footprint_shapes(pieces, kPx);
        const std::vector<Shape> trimmed = trim_t_junction_wall_footprints(pieces, kPx);
        const std::vector<Shape> bridged = bridge_wall_footprint_corners(pieces, kPx);
        std::vector<Shape> plain_consolidated, plain_trimmed, plain_bridged;
        {
            // The object is not passed to the calls; it works by being alive while they run. It
            // therefore needs a name, since an unnamed temporary would be gone by the next
            // statement, and the calls it is compared with must stay outside this block.
            const PlainNeighbourSearch every_pair;
            plain_consolidated = consolidate_adjacent_wall_footprint_shapes(pieces, kPx);
            plain_trimmed = trim_t_junction_wall_footprints(pieces, kPx);
            plain_bridged = bridge_wall_footprint_corners(pieces, kPx);
        }
        // The sets are made so that each pass changes something: equal no-ops would prove nothing.
        EXPECT_LT(consolidated.size(), pieces.size()) << seed;
        double moved = 0.0;
        // The shorter length bounds the loop, so a pass that returned fewer shapes cannot cause a
        // read past the end.
        for (std::size_t i = 0; i < std::min(trimmed.size(), pieces.size()); ++i)
            moved += symmetric_difference_m2(trimmed[i], pieces[i]);
        EXPECT_GT(moved, 0.0) << seed;
        // expect_same_shapes knows only the shape index, so the trace adds the seed to its failure
        // messages.
        SCOPED_TRACE(seed);
        expect_same_shapes(consolidated, plain_consolidated);
        expect_same_shapes(trimmed, plain_trimmed);
        expect_same_shapes(bridged, plain_bridged);
    }
}

// Rooms on a jittered grid with gaps of 0.1 to 0.4 m, some missing, one wider than a wall.
std::vector<FootprintGapRoom> random_rooms(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<FootprintGapRoom> out;
    int id = 1;
    double y = 0.0;
    for (int row = 0; row < 4; ++row) {
        const double h = 2.5 + unit(rng) * 2.0;
        double x = 0.0;
        for (int col = 0; col < 5; ++col) {
            const double w = 2.0 + unit(rng) * 3.0;
            // About 15 percent of the places stay empty. x still moves on by the room's width, so
            // a real hole is left and not a narrow gap, while ids stay consecutive because id
            // grows only when a room is added. About one room in ten is marked external.
            if (unit(rng) > 0.15)
                out.push_back({room_area(id++, x, y, x + w, y + h), unit(rng) > 0.9});
            // The gap after the third column can reach 1.0 m, while the others stay below 0.4 m,
            // so some neighbouring rooms may stand too far apart to have a wall between them.
            x += w + 0.1 + unit(rng) * (col == 2 ? 0.9 : 0.3);
        }
        y += h + 0.1 + unit(rng) * 0.3;
    }
    return out;
}

TEST(IndexedFootprintPasses, RoomGapShapesMatchTheirEveryPairVersionsOnRandomFloors)
{
    for (unsigned seed : {11U, 12U, 13U}) {
        const std::vector<FootprintGapRoom> rooms = random_rooms(seed);
        std::vector<Shape> room_shapes;
        for (const FootprintGapRoom& r : rooms)
            room_shapes.push_back(*footprint_gap_room_shape(r.area));
        const std::vector<Shape> pairs = wall_footprint_shapes_from_room_pair_gaps(rooms, kPx);
        // The second pass takes the first one's output. The plain run below does the same with its
        // own pairs, so each chain runs from start to end in one mode.
        const std::vector<Shape> between = room_gap_wall_footprints_only(pairs, room_shapes, kPx);
        std::vector<Shape> plain_pairs, plain_between;
        {
            const PlainNeighbourSearch every_pair;
            plain_pairs = wall_footprint_shapes_from_room_pair_gaps(rooms, kPx);
            plain_between = room_gap_wall_footprints_only(plain_pairs, room_shapes, kPx);
        }
        // Two empty lists would compare as equal, so both results must hold something before the
        // comparison means anything.
        EXPECT_FALSE(pairs.empty()) << seed;
        EXPECT_FALSE(between.empty()) << seed;
        SCOPED_TRACE(seed);
        expect_same_shapes(pairs, plain_pairs);
        expect_same_shapes(between, plain_between);
    }
}

} // namespace
} // namespace kelvoran::walls
