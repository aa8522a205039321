#include "kelvoran/project/measurement_record.h"
#include "kelvoran/walls/exterior_footprints.h"
#include "kelvoran/walls/exterior_walls.h"
#include "kelvoran/walls/footprint_strips.h"
#include "kelvoran/walls/neighbour_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>
#include <tuple>

namespace kelvoran::walls {
namespace {

constexpr double kPx = 100.0; // scene units per metre

// A polygon given in metres.
Shape poly(PointList metres, std::vector<PointList> holes = {})
{
    for (Point& p : metres)
        p = {p.x * kPx, p.y * kPx};
    for (PointList& hole : holes)
        for (Point& p : hole)
            p = {p.x * kPx, p.y * kPx};
    std::optional<Shape> s =
        holes.empty() ? valid_polygon_shape(metres) : valid_polygon_shape(Polygon{metres, holes});
    EXPECT_TRUE(s.has_value());
    return s ? *s : Shape{};
}

Shape box(double x0, double y0, double x1, double y1)
{
    return poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

double area_m2(const Shape& s)
{
    return s.area() / (kPx * kPx);
}

double total_m2(const std::vector<Shape>& shapes)
{
    return std::accumulate(shapes.begin(), shapes.end(), 0.0,
                           [](double sum, const Shape& s) { return sum + area_m2(s); });
}

// A square frame of walls `w` thick whose outer side is `side`, both in metres.
Shape frame(double side, double w)
{
    return poly({{0, 0}, {side, 0}, {side, side}, {0, side}},
                {{{w, w}, {side - w, w}, {side - w, side - w}, {w, side - w}}});
}

double overlap_m2(const Shape& a, const Shape& b)
{
    const std::optional<Shape> common = shape_intersection(a, b);
    return common ? area_m2(*common) : 0.0;
}

TEST(FootprintCutters, WidthBucketsCutWallRunsWithinTheirLimits)
{
    // A frame of 81 m^2 is never gridded; one of 79 m^2 is, one strip per side.
    EXPECT_TRUE(wall_footprint_width_bucket_shapes(frame(101.45, 0.2), kPx).empty());
    const std::vector<Shape> sides = wall_footprint_width_bucket_shapes(frame(98.95, 0.2), kPx);
    EXPECT_EQ(sides.size(), 4u);
    EXPECT_NEAR(total_m2(sides), 0.8 * 98.95 - 0.16, 1e-3);

    // Bands narrower than the narrowest wall (0.03 m) or wider than 0.65 m are no strips; a trim
    // of 0.06 m standing free is one, as is 0.2 m.
    struct Band
    {
        double width_m;
        std::size_t strips;
    };
    for (const Band& b : {Band{0.02, 0}, Band{0.06, 1}, Band{0.2, 1}, Band{0.64, 1}, Band{0.7, 0}}) {
        SCOPED_TRACE(b.width_m);
        EXPECT_EQ(wall_footprint_width_bucket_shapes(box(0, 0, 4, b.width_m), kPx).size(), b.strips);
    }

    // An L of two 4 m legs 0.2 m wide: one strip per leg, the corner left to the first axis's.
    const Shape ell = poly({{0, 0}, {4, 0}, {4, 0.2}, {0.2, 0.2}, {0.2, 4}, {0, 4}});
    std::vector<Shape> legs = wall_footprint_width_bucket_shapes(ell, kPx);
    ASSERT_EQ(legs.size(), 2u);
    std::vector<double> lengths;
    for (const Shape& leg : legs) {
        EXPECT_NEAR(wall_footprint_width_m(leg, kPx), 0.2, 1e-6);
        lengths.push_back(area_m2(leg) / 0.2);
    }
    std::sort(lengths.begin(), lengths.end());
    EXPECT_NEAR(lengths[0], 3.8, 1e-6);
    EXPECT_NEAR(lengths[1], 4.0, 1e-6);
    EXPECT_NEAR(overlap_m2(legs[0], legs[1]), 0.0, 1e-9);

    // No scale: nothing.
    EXPECT_TRUE(wall_footprint_width_bucket_shapes(ell, 0.0).empty());
}

TEST(FootprintCutters, EdgeStripsGrowInwardFromLongEdges)
{
    // A straight 4 m x 0.2 m wall: both long edges reach the same strip, which is kept once.
    const std::vector<Shape> one = wall_footprint_strips_from_shape(box(0, 0, 4, 0.2), kPx);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(area_m2(one[0]), 0.8, 1e-6);
    // Every edge shorter than 0.22 m: no strip.
    EXPECT_TRUE(wall_footprint_strips_from_shape(box(0, 0, 0.21, 0.15), kPx).empty());
    // An L: the whole residual covered by strips that do not overlap.
    const Shape ell = poly({{0, 0}, {4, 0}, {4, 0.2}, {0.2, 0.2}, {0.2, 4}, {0, 4}});
    const std::vector<Shape> legs = wall_footprint_strips_from_shape(ell, kPx);
    ASSERT_GE(legs.size(), 2u);
    EXPECT_NEAR(total_m2(legs), area_m2(ell), 1e-3);
    for (std::size_t i = 0; i < legs.size(); ++i)
        for (std::size_t j = i + 1; j < legs.size(); ++j)
            EXPECT_NEAR(overlap_m2(legs[i], legs[j]), 0.0, 1e-6);
    EXPECT_TRUE(wall_footprint_strips_from_shape(ell, -1.0).empty());
}

TEST(FootprintCleaners, MergeByWidthAndDirection)
{
    // End to end along x: 0.19, 0.20 and 0.21 m all fall in the 0.20 m step.
    const std::vector<Shape> steps = {box(0, 0, 4, 0.19), box(4, 0, 8, 0.20), box(8, 0, 12, 0.21)};
    const std::vector<Shape> merged = merge_wall_footprint_shapes_by_width(steps, kPx);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(area_m2(merged[0]), 0.8 * 3, 1e-6);
    // 0.20 m beside 0.24 m: two widths, two shapes.
    EXPECT_EQ(merge_wall_footprint_shapes_by_width({box(0, 0, 4, 0.20), box(4, 0, 8, 0.24)}, kPx).size(), 2u);
    // One width, two directions: two shapes; apart: two parts.
    EXPECT_EQ(merge_wall_footprint_shapes_by_width({box(0, 0, 4, 0.2), box(4, 0, 4.2, 4)}, kPx).size(), 2u);
    EXPECT_EQ(merge_wall_footprint_shapes_by_width({box(0, 0, 4, 0.2), box(5, 0, 9, 0.2)}, kPx).size(), 2u);
    // No scale: the input as it is.
    EXPECT_EQ(merge_wall_footprint_shapes_by_width(steps, 0.0).size(), 3u);
}

TEST(FootprintCleaners, DedupeKeepsTheLargerAndDropsThinRemainders)
{
    struct Case
    {
        const char* name;
        std::vector<Shape> shapes;
        std::vector<double> areas_m2;
    };
    const std::vector<Case> cases = {
        {"identical", {box(0, 0, 4, 0.2), box(0, 0, 4, 0.2)}, {0.8}},
        {"nested", {box(1, 0, 3, 0.2), box(0, 0, 4, 0.2)}, {0.8}},
        {"thin remainder", {box(0, 0, 4, 0.2), box(0, 0, 4, 0.21)}, {0.84}},
        {"partial overlap", {box(0, 0, 4, 0.2), box(3, 0, 6, 0.2)}, {0.8, 0.4}},
        {"apart", {box(0, 0, 2, 0.2), box(0, 1, 4, 1.2)}, {0.8, 0.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Shape> out = dedupe_wall_footprint_overlaps(c.shapes, kPx);
        ASSERT_EQ(out.size(), c.areas_m2.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(area_m2(out[i]), c.areas_m2[i], 1e-6);
    }
}

// Handing over a shape to be repaired gives what repairing a copy of it gives, whether it was
// tested valid before, drawn valid or drawn crossing itself.
TEST(FootprintCleaners, RepairOfAHandedOverShapeMatchesTheRepairOfACopy)
{
    const PointList bow_tie{{0, 0}, {kPx, kPx}, {kPx, 0}, {0, kPx}};
    const std::vector<std::pair<const char*, std::optional<Shape>>> cases = {
        {"tested valid", box(0, 0, 4, 0.2)},
        {"drawn valid", unrepaired_polygon_shape(Polygon{{{0, 0}, {kPx, 0}, {kPx, 20}, {0, 20}}, {}})},
        {"drawn crossing itself", unrepaired_polygon_shape(Polygon{bow_tie, {}})},
        {"empty", Shape{}},
    };
    for (const auto& [what, shape] : cases) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(shape);
        const Shape copied = repaired_or_empty(*shape);
        const Shape handed = repaired_or_empty(Shape(*shape));
        EXPECT_EQ(handed.is_empty(), copied.is_empty());
        if (!copied.is_empty()) {
            EXPECT_TRUE(handed.is_valid());
        }
        const std::vector<Polygon> a = handed.polygons(), b = copied.polygons();
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].shell, b[i].shell);
            EXPECT_EQ(a[i].holes, b[i].holes);
        }
    }
}

// A floor of n x n rooms `side` metres square with `gap` metres between them, optionally a gross
// outline 0.3 m outside it.
struct Floor
{
    std::vector<FootprintRoom> rooms;
    std::vector<Shape> gross;
};

Floor grid_floor(int n, double side, double gap, bool with_gross)
{
    Floor f;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double x = c * (side + gap), y = r * (side + gap);
            f.rooms.push_back({box(x, y, x + side, y + side), false});
        }
    const double extent = n * side + (n - 1) * gap;
    if (with_gross)
        f.gross.push_back(box(-0.3, -0.3, extent + 0.3, extent + 0.3));
    return f;
}

TEST(ExteriorFootprints, FreeSpaceFromGrossOutlineOrClosing)
{
    EXPECT_TRUE(wall_footprint_gap_shapes_from_areas({}, kPx).empty());
    EXPECT_TRUE(wall_footprint_gap_shapes_from_areas(grid_floor(2, 4, 0.2, true).rooms, 0.0).empty());

    // Closing mode: a 0.2 m gap is closed and becomes a wall; a 2 m gap is wider than the closing.
    struct Gap
    {
        double gap_m;
        bool walls;
    };
    for (const Gap& g : {Gap{0.2, true}, Gap{2.0, false}}) {
        SCOPED_TRACE(g.gap_m);
        const std::vector<FootprintRoom> rooms = {{box(0, 0, 4, 3), false},
                                                  {box(4 + g.gap_m, 0, 8 + g.gap_m, 3), false}};
        const std::vector<Shape> walls = wall_footprint_gap_shapes_from_areas(rooms, kPx);
        EXPECT_EQ(!walls.empty(), g.walls);
        for (const Shape& w : walls)
            EXPECT_NEAR(wall_footprint_width_m(w, kPx), g.gap_m, 0.01);
    }

    // Gross mode: the walls fill the outline less the rooms, outer walls included; a balcony in it
    // is cut out like the rooms.
    Floor f = grid_floor(2, 4, 0.2, true);
    f.rooms.push_back({box(1, -0.3, 3, 0.0), true});
    const std::vector<Shape> walls = wall_footprint_gap_shapes_from_areas(f.rooms, kPx, f.gross);
    ASSERT_FALSE(walls.empty());
    double over_rooms = 0.0;
    for (const Shape& w : walls)
        for (const FootprintRoom& room : f.rooms)
            over_rooms += overlap_m2(w, room.shape);
    EXPECT_NEAR(over_rooms, 0.0, 1e-3);
    const double outline = 8.8 * 8.8, rooms = 4 * 16.0, balcony = 0.6;
    EXPECT_NEAR(total_m2(walls), outline - rooms - balcony, 0.3);
}

TEST(ExteriorFootprints, FloorOfManyRoomsWithoutGrossAreaStillGivesWalls)
{
    // The gaps of 25 rooms join into one part about 1.6 m "wide": it is cut, not dropped.
    const Floor f = grid_floor(5, 4.3, 0.2, false);
    const std::vector<Shape> walls = wall_footprint_gap_shapes_from_areas(f.rooms, kPx);
    ASSERT_FALSE(walls.empty());
    const double network = 8 * (5 * 4.3 + 4 * 0.2) * 0.2 - 16 * 0.04;
    EXPECT_NEAR(total_m2(walls), network, 0.1 * network);
    for (const Shape& w : walls) {
        EXPECT_LE(wall_footprint_width_m(w, kPx), 1.25);
        for (const FootprintRoom& room : f.rooms)
            EXPECT_NEAR(overlap_m2(w, room.shape), 0.0, 1e-3);
    }
}

TEST(ExteriorFootprints, BridgesCloseOpeningsBetweenCollinearFootprints)
{
    struct Case
    {
        const char* name;
        Shape b;
        std::optional<double> bridge_length_m;
    };
    const std::vector<Case> cases = {
        {"0.9 m opening", box(4.9, 0, 8.9, 0.2), 0.9},
        {"1.3 m opening", box(5.3, 0, 9.3, 0.2), std::nullopt},
        {"overlapping", box(3.5, 0, 7.5, 0.2), std::nullopt},
        {"0.20 against 0.25 m", box(4.9, 0, 8.9, 0.25), std::nullopt},
        {"turned 10 degrees", poly({{4.9, 0}, {8.84, 0.69}, {8.81, 0.89}, {4.87, 0.2}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Shape> out = bridge_wall_footprint_openings({box(0, 0, 4, 0.2), c.b}, kPx);
        ASSERT_EQ(out.size(), c.bridge_length_m ? 3u : 2u);
        if (!c.bridge_length_m)
            continue;
        EXPECT_NEAR(area_m2(out[2]), *c.bridge_length_m * 0.2, 1e-6);
        EXPECT_NEAR(wall_footprint_width_m(out[2], kPx), 0.2, 1e-6);
    }
}

// Many footprints in rows and columns with openings between them, some leaning a degree either
// way and some nearly upright (their axes pointing opposite ways): the bridges found by looking only
// at footprints near across their axes are those of every pair, in the same order.
TEST(ExteriorFootprints, BridgesFoundByOffsetMatchEveryPair)
{
    std::vector<Shape> shapes;
    auto strip = [&](Point a, Point b, double width) {
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double nx = -(b.y - a.y) / len * width / 2, ny = (b.x - a.x) / len * width / 2;
        shapes.push_back(
            poly({{a.x + nx, a.y + ny}, {a.x - nx, a.y - ny}, {b.x - nx, b.y - ny}, {b.x + nx, b.y + ny}}));
    };
    for (int row = 0; row < 6; ++row) {
        const double y = row * 3.1;
        const double lean = (row % 3 - 1) * 0.02;
        for (int k = 0; k < 5; ++k) {
            const double x0 = k * 4.0 + (row % 2) * 0.3;
            strip({x0, y}, {x0 + 3.0 + 0.1 * (k % 3), y + lean * (k + 1)}, 0.2 + 0.01 * (k % 2));
            strip({y + 0.05 * k, x0}, {y + 0.05 * k - 0.001 * (row - 2), x0 + 3.0 + 0.1 * (k % 2)}, 0.2);
        }
    }
    const std::vector<Shape> by_offset = bridge_wall_footprint_openings(shapes, kPx);
    std::vector<Shape> every;
    {
        const PlainNeighbourSearch every_pair;
        every = bridge_wall_footprint_openings(shapes, kPx);
    }
    // The rows are made to have openings: no bridge at all would prove nothing.
    ASSERT_GT(by_offset.size(), shapes.size() + 10);
    ASSERT_EQ(by_offset.size(), every.size());
    for (std::size_t i = 0; i < every.size(); ++i) {
        const std::vector<Polygon> a = by_offset[i].polygons(), b = every[i].polygons();
        ASSERT_EQ(a.size(), b.size()) << "shape " << i;
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_EQ(a[k].shell, b[k].shell) << "shape " << i;
    }
}

TEST(ExteriorFootprints, FinalizeAndFilter)
{
    // A frame around a room has a hole: finalize cuts it into holeless pieces outside the room.
    const Shape room = box(0.2, 0.2, 4.2, 3.2);
    const Shape ring = poly({{0, 0}, {4.4, 0}, {4.4, 3.4}, {0, 3.4}});
    const std::vector<Shape> pieces = finalize_wall_footprint_shapes({ring}, room, kPx);
    ASSERT_FALSE(pieces.empty());
    for (const Shape& p : pieces) {
        for (const Polygon& polygon : p.polygons())
            EXPECT_TRUE(polygon.holes.empty());
        EXPECT_NEAR(overlap_m2(p, room), 0.0, 1e-6);
    }
    EXPECT_NEAR(total_m2(pieces), 4.4 * 3.4 - 12.0, 0.05);

    const std::vector<Shape> kept =
        filter_auto_wall_footprint_shapes({box(0, 0, 4, 0.01), box(0, 1, 4, 1.2), box(0, 2, 4, 3.3)}, kPx);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NEAR(wall_footprint_width_m(kept[0], kPx), 0.2, 1e-9);
}

TEST(ExteriorFootprints, TemporaryMeasurementsNumberEveryPartWithoutGaps)
{
    const std::optional<Shape> two =
        unary_union({box(0, 0, 4, 0.2), box(0, 1, 0.01, 1.01), box(0, 2, 4, 2.2)});
    ASSERT_TRUE(two.has_value());
    const Shape holed =
        poly({{0, 5}, {2, 5}, {2, 7}, {0, 7}}, {{{0.5, 5.5}, {1.5, 5.5}, {1.5, 6.5}, {0.5, 6.5}}});
    const std::vector<Measurement> ms =
        temporary_wall_footprint_measurements_from_shapes({*two, holed}, kPx, QStringLiteral("a.pdf"), 2);
    ASSERT_EQ(ms.size(), 3u);
    for (std::size_t i = 0; i < ms.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ms[i].id, -1 - static_cast<int>(i));
        EXPECT_EQ(ms[i].item_idx, -1);
        EXPECT_EQ(ms[i].typ, QStringLiteral("Area"));
        EXPECT_EQ(ms[i].pdf_path, QStringLiteral("a.pdf"));
        EXPECT_EQ(ms[i].page_index, 2);
        EXPECT_GE(ms[i].points.size(), 3u);
        EXPECT_FALSE(ms[i].points.front() == ms[i].points.back());
    }
    EXPECT_NEAR(ms[0].value, 0.8, 1e-9);
    EXPECT_FALSE(ms[0].holes.has_value());
    ASSERT_TRUE(ms[2].holes.has_value());
    EXPECT_EQ(ms[2].holes->size(), 1u);
    EXPECT_NEAR(ms[2].value, 3.0, 1e-9);
    EXPECT_TRUE(temporary_wall_footprint_measurements_from_shapes({*two}, 0.0, {}, 0).empty());
}

// The box clip before each intersection and the near-only cover of the de-duplication give the
// shapes the plain versions give.
// A grid turned 30 degrees about the origin: every wall piece's box then meets several rooms.
Floor turned_floor(int n, double side, double gap)
{
    const double c = std::cos(std::numbers::pi / 6.0), s = std::sin(std::numbers::pi / 6.0);
    auto turned = [&](double x, double y) { return Point{x * c - y * s, x * s + y * c}; };
    Floor f;
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < n; ++k) {
            const double x = k * (side + gap), y = r * (side + gap);
            f.rooms.push_back(
                {poly({turned(x, y), turned(x + side, y), turned(x + side, y + side), turned(x, y + side)}),
                 false});
        }
    return f;
}

// Without a gross outline each wall piece is cut by the rooms near it, not by the union of all of
// them: the same footprints and the same walls as the plain cut, on a straight and a turned floor.
// The footprints and walls of a floor without a Gross Area, found with the indexes and shared work
// and found plainly, every room against every piece and the union taken whole.
struct FoundBothWays
{
    std::vector<Shape> indexed;
    std::vector<Shape> plain;
    ExteriorWallResult indexed_walls;
    ExteriorWallResult plain_walls;
};

FoundBothWays found_both_ways(const Floor& f)
{
    ExteriorWallInput input;
    input.rooms = f.rooms;
    input.scale = kPx;
    FoundBothWays found;
    found.indexed = wall_footprint_gap_shapes_from_areas(f.rooms, kPx);
    found.indexed_walls = solve_exterior_walls(input);
    const PlainNeighbourSearch plainly;
    found.plain = wall_footprint_gap_shapes_from_areas(f.rooms, kPx);
    found.plain_walls = solve_exterior_walls(input);
    return found;
}

// Both ways give the same footprints and walls, in the same order.
void expect_same_both_ways(const FoundBothWays& found)
{
    ASSERT_EQ(found.indexed.size(), found.plain.size());
    for (std::size_t i = 0; i < found.indexed.size(); ++i) {
        EXPECT_NEAR(area_m2(found.indexed[i]), area_m2(found.plain[i]), 1e-6);
        EXPECT_NEAR(overlap_m2(found.indexed[i], found.plain[i]), area_m2(found.plain[i]), 1e-6);
    }
    const std::vector<WallSegment>& indexed = found.indexed_walls.segments;
    const std::vector<WallSegment>& plain = found.plain_walls.segments;
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(indexed.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(indexed[i].points.size(), plain[i].points.size());
        for (std::size_t k = 0; k < plain[i].points.size(); ++k)
            EXPECT_NEAR(dist(indexed[i].points[k], plain[i].points[k]), 0.0, 1e-6);
        EXPECT_NEAR(indexed[i].footprint_m, plain[i].footprint_m, 1e-9);
    }
}

TEST(ExteriorFootprints, RoomCutByTheNearRoomsMatchesTheCutByAllRooms)
{
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned" : "straight");
        const Floor f = turned ? turned_floor(4, 3.7, 0.2) : grid_floor(4, 3.7, 0.2, false);
        const FoundBothWays found = found_both_ways(f);
        ASSERT_FALSE(found.indexed.empty());
        expect_same_both_ways(found);
    }
}

// A floor of 64 room blocks and more, one of them far larger than a wall (a row of rooms that touch
// one another): without a Gross Area its union is grown part by part, and a wall piece is cut by
// that row only where it stands. The footprints and walls are those of the union grown and cut
// whole, and the footprints fill the gaps.
TEST(ExteriorFootprints, FloorOfManyRoomBlocksGivesTheWallsOfTheUnionTakenWhole)
{
    constexpr int kColumns = 9, kRows = 8;
    constexpr double kSide = 3.7, kGap = 0.2;
    const double width = kColumns * kSide + (kColumns - 1) * kGap;
    Floor f;
    // The row along the bottom: rooms side to side, one block of the union.
    for (int c = 0; c < kColumns; ++c)
        f.rooms.push_back({box(c * width / kColumns, 0, (c + 1) * width / kColumns, kSide), false});
    for (int r = 1; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const double x = c * (kSide + kGap), y = r * (kSide + kGap);
            f.rooms.push_back({box(x, y, x + kSide, y + kSide), false});
        }
    const FoundBothWays found = found_both_ways(f);
    const std::vector<Shape>& indexed = found.indexed;
    // The gaps beside the rooms of the upper rows and between the rows.
    const double gaps = (kRows - 1) * (kColumns - 1) * kGap * kSide + (kRows - 1) * kGap * width;
    EXPECT_NEAR(total_m2(indexed), gaps, 0.02 * gaps);
    for (const Shape& piece : indexed)
        for (const FootprintRoom& room : f.rooms)
            EXPECT_NEAR(overlap_m2(piece, room.shape), 0.0, 1e-3);
    expect_same_both_ways(found);

    // Pieces reaching into the rooms, the bottom row among them, keep only what lies in the gaps:
    // the crossing of the gap above the row and the gap between two rooms of the row above it.
    std::vector<Shape> room_shapes;
    for (const FootprintRoom& room : f.rooms)
        room_shapes.push_back(room.shape);
    const std::optional<Shape> rooms = unary_union(room_shapes);
    ASSERT_TRUE(rooms);
    std::vector<Shape> across;
    for (int c = 0; c + 1 < kColumns; ++c) {
        const double x = c * (kSide + kGap) + kSide;
        across.push_back(box(x - 0.1, 1.0, x + kGap + 0.1, 2 * kSide + kGap));
    }
    const std::vector<Shape> cut = finalize_wall_footprint_shapes(across, *rooms, kPx);
    std::vector<Shape> cut_whole;
    {
        const PlainNeighbourSearch whole_union;
        cut_whole = finalize_wall_footprint_shapes(across, *rooms, kPx);
    }
    EXPECT_NEAR(total_m2(cut), (kColumns - 1) * ((kGap + 0.2) * kGap + kGap * kSide), 1e-6);
    ASSERT_EQ(cut.size(), cut_whole.size());
    for (std::size_t i = 0; i < cut.size(); ++i) {
        EXPECT_NEAR(overlap_m2(cut[i], cut_whole[i]), area_m2(cut_whole[i]), 1e-6);
        EXPECT_NEAR(overlap_m2(cut[i], *rooms), 0.0, 1e-6);
    }
}

// Three rooms by two, 4.3 m square with 0.22 m gaps, turned 30 degrees inside a Gross Area 0.32 m
// beyond them. The crossing of the middle gap with the west band cuts the band in two; the taken
// crossing's side lies a rounding off the band's outer side, which must not hold the two halves
// together as one piece (the south half then had no wall).
TEST(ExteriorFootprints, TurnedFloorInAGrossAreaGivesEveryOuterWall)
{
    const double side = 4.3, gap = 0.22, out = 0.32;
    const double c = std::cos(std::numbers::pi / 6.0), s = std::sin(std::numbers::pi / 6.0);
    auto turned = [&](double x, double y) { return Point{x * c - y * s, x * s + y * c}; };
    ExteriorWallInput input;
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 3; ++k) {
            const double x = k * (side + gap), y = r * (side + gap);
            input.rooms.push_back(
                {poly({turned(x, y), turned(x + side, y), turned(x + side, y + side), turned(x, y + side)}),
                 false});
        }
    const double w = 3 * side + 2 * gap, h = 2 * side + gap;
    input.gross_shells.push_back(
        poly({turned(-out, -out), turned(w + out, -out), turned(w + out, h + out), turned(-out, h + out)}));
    input.scale = kPx;

    struct Wall
    {
        double length_m;
        double width_m;
    };
    // By hand: the outer walls run from centre line to centre line of the 0.32 m band, the gaps'
    // walls between the outer walls' inner sides.
    std::vector<Wall> hand = {{13.66, 0.32}, {13.66, 0.32}, {9.14, 0.32}, {9.14, 0.32},
                              {13.34, 0.22}, {8.82, 0.22},  {8.82, 0.22}};
    auto by_size = [](const Wall& a, const Wall& b) {
        return std::tie(a.width_m, a.length_m) < std::tie(b.width_m, b.length_m);
    };
    std::sort(hand.begin(), hand.end(), by_size);
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "indexed");
        std::optional<PlainNeighbourSearch> every_pair;
        if (plain)
            every_pair.emplace();
        const ExteriorWallResult result = solve_exterior_walls(input);
        std::vector<Wall> found;
        for (const WallSegment& seg : result.segments) {
            const double length = polyline_length(seg.points);
            found.push_back({std::round(length / kPx * 100.0) / 100.0, std::round(seg.footprint_m * 100.0) / 100.0});
        }
        std::sort(found.begin(), found.end(), by_size);
        ASSERT_EQ(found.size(), hand.size());
        for (std::size_t i = 0; i < hand.size(); ++i) {
            EXPECT_NEAR(found[i].length_m, hand[i].length_m, 0.011) << "wall " << i;
            EXPECT_NEAR(found[i].width_m, hand[i].width_m, 0.011) << "wall " << i;
        }
    }
}

TEST(ExteriorFootprints, IndexedCuttersMatchThePlainVersions)
{
    for (const bool with_gross : {true, false}) {
        for (const double gap : {0.15, 0.2, 0.28}) {
            SCOPED_TRACE(testing::Message() << "gross " << with_gross << ", gap " << gap);
            const Floor f = grid_floor(3, 3.7, gap, with_gross);
            const std::vector<Shape> indexed = wall_footprint_gap_shapes_from_areas(f.rooms, kPx, f.gross);
            std::vector<Shape> plain;
            {
                const PlainNeighbourSearch every_pair;
                plain = wall_footprint_gap_shapes_from_areas(f.rooms, kPx, f.gross);
            }
            ASSERT_FALSE(indexed.empty());
            ASSERT_EQ(indexed.size(), plain.size());
            for (std::size_t i = 0; i < indexed.size(); ++i) {
                EXPECT_NEAR(area_m2(indexed[i]), area_m2(plain[i]), 1e-6);
                EXPECT_NEAR(overlap_m2(indexed[i], plain[i]), area_m2(plain[i]), 1e-6);
            }
        }
    }
}

} // namespace
} // namespace kelvoran::walls

namespace kelvoran::walls {
namespace {

TEST(ExteriorFootprints, ACancelledRunStopsWithNothing)
{
    const Floor f = grid_floor(5, 4.3, 0.2, true);
    ExteriorWallInput input;
    input.rooms = f.rooms;
    input.gross_shells = f.gross;
    input.scale = kPx;
    const ExteriorWallResult whole = solve_exterior_walls(input);
    EXPECT_FALSE(whole.cancelled);
    EXPECT_FALSE(whole.segments.empty());
    const std::atomic<bool> stop{true};
    input.cancel = &stop;
    const ExteriorWallResult cut = solve_exterior_walls(input);
    EXPECT_TRUE(cut.cancelled);
    EXPECT_TRUE(cut.segments.empty());
    EXPECT_TRUE(wall_footprint_gap_shapes_from_areas(f.rooms, kPx, f.gross, &stop).empty());
    EXPECT_TRUE(wall_footprint_strips_from_shape(box(0, 0, 4, 0.2), kPx, &stop).empty());
}

} // namespace
} // namespace kelvoran::walls

namespace kelvoran::walls {
namespace {

// A row of rooms in a Gross Area whose outline stands far off the rooms on one side: the gaps
// between the rooms give walls that stop where the rooms stop, however the tiles of a floor this
// large cut the open free space beyond them, and no wall crosses that space. What the band along the
// outline beside the open space gives is the edge strips' and not held here.
TEST(ExteriorFootprints, OpenFreeSpaceBesideTheOutlineRunsNoWallOn)
{
    const double side = 4.0, gap = 0.2, out = 0.3, widest = 0.65;
    for (const auto& [count, open] : {std::pair{10, 8.0}, std::pair{7, 5.0}, std::pair{13, 6.5}}) {
        SCOPED_TRACE(testing::Message() << count << " rooms, " << open << " m open");
        ExteriorWallInput input;
        for (int k = 0; k < count; ++k)
            input.rooms.push_back({box(k * (side + gap), 0, k * (side + gap) + side, side), false});
        const double w = count * side + (count - 1) * gap;
        input.gross_shells.push_back(box(-out, -out, w + out, side + open));
        input.scale = kPx;
        const ExteriorWallResult result = solve_exterior_walls(input);
        // By hand: a wall of 4 x 0.2 m in each gap between rooms, and the outline's wall below the
        // rooms, from the centre line of one end to the other's: w + 0.3 m long, 0.3 m wide.
        // Along the outline above the open space, the edge strips' band: they probe 0.055 m in and
        // then every 0.015 m up to 0.64 m, and add half a step, 0.6475 m deep. Its centre line,
        // 0.32375 m below the outline, runs between those of the 0.3 m bands up both sides (the
        // ends' outline walls beside the end rooms, carried on up to the corners): w + 0.3 m long.
        const double top = side + open, band = 0.055 + 39 * 0.015 + 0.0075;
        int gap_walls = 0, bottom_walls = 0, top_walls = 0;
        for (const WallSegment& seg : result.segments) {
            const double length = polyline_length(seg.points) / kPx;
            bool below = true, along_top = true;
            for (const Point& p : seg.points) {
                const double x = p.x / kPx, y = p.y / kPx;
                below = below && y < 0.0;
                along_top = along_top && std::abs(y - (top - band / 2.0)) < 0.011;
                if (y > side + widest) {
                    EXPECT_TRUE(x < -out + widest || x > w + out - widest || y > side + open - widest)
                        << "a wall of " << length << " x " << seg.footprint_m << " m reaches (" << x << ", "
                        << y << ") in the open space";
                }
            }
            if (std::abs(seg.footprint_m - gap) < 0.011) {
                ++gap_walls;
                EXPECT_NEAR(length, side, 0.011) << "a wall between two rooms";
            }
            if (below) {
                ++bottom_walls;
                EXPECT_NEAR(length, w + out, 0.011) << "the outline's wall below the rooms";
                EXPECT_NEAR(seg.footprint_m, out, 0.011);
            }
            if (along_top) {
                ++top_walls;
                EXPECT_NEAR(length, w + out, 0.011) << "the outline's wall above the open space";
                EXPECT_NEAR(seg.footprint_m, band, 0.011);
            }
        }
        EXPECT_EQ(gap_walls, count - 1);
        EXPECT_EQ(bottom_walls, 1);
        EXPECT_EQ(top_walls, 1);
    }
}

} // namespace
} // namespace kelvoran::walls
