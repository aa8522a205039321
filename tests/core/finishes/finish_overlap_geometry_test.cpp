// How much of a finish line lies on finish lines accepted before it, and which of them it crosses,
// at 100 units per metre.

#include "kelvoran/geometry/geometry_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <numbers>

namespace kelvoran {
namespace {

constexpr double kScale = 100.0;

TEST(FinishOverlapGeometry, OverlapRatioMergesParallelNeighboursOnly)
{
    const PointList line{{0, 0}, {100, 0}};
    const double a10 = 10.0 * std::numbers::pi / 180.0;
    const std::vector<AcceptedSegment> accepted{
        {{20, 2}, {60, 2}, 1},                                   // on the line, 2 px beside it
        {{80, 1}, {50, 1}, 2},                                   // reversed, overlapping the first
        {{0, 10}, {100, 10}, 3},                                 // parallel but 10 px away
        {{0, 0}, {100 * std::cos(a10), 100 * std::sin(a10)}, 4}, // 10 degrees off
        {{5, 5}, {5, 5}, 5},                                     // no length
    };
    const OverlapRatio overlap = polyline_overlap_ratio_with_hits(line, accepted, kScale);
    EXPECT_NEAR(overlap.ratio, 0.6, 1e-9);
    EXPECT_EQ(overlap.hits, (std::vector<int>{1, 2}));
    // Capped at 1, and nothing without a scale or a line.
    const OverlapRatio full =
        polyline_overlap_ratio_with_hits(line, {{{-50, 0}, {150, 0}, 7}, {{0, 1}, {100, 1}, 8}}, kScale);
    EXPECT_DOUBLE_EQ(full.ratio, 1.0);
    EXPECT_EQ(polyline_overlap_ratio_with_hits(line, accepted, 0.0).hits, std::vector<int>{});
    EXPECT_EQ(polyline_overlap_ratio_with_hits({{0, 0}}, accepted, kScale).ratio, 0.0);
}

TEST(FinishOverlapGeometry, ConflictsAreCrossingsAndTouches)
{
    const PointList line{{0, 0}, {100, 0}};
    const double a5 = 5.0 * std::numbers::pi / 180.0;
    struct Case
    {
        const char* what;
        AcceptedSegment other;
        bool hit;
    };
    const Case cases[] = {
        {"crossing in the middle", {{50, -50}, {50, 50}, 1}, true},
        {"a T on the line", {{50, 3}, {50, 80}, 2}, true},
        {"far off", {{50, 20}, {50, 80}, 3}, false},
        {"shallow crossing under 8 degrees", {{0, -50 * std::tan(a5)}, {100, 50 * std::tan(a5)}, 4}, false},
        {"shorter than the tolerance", {{50, -3}, {50, 3}, 5}, false},
    };
    for (const Case& c : cases) {
        const std::vector<int> hits = polyline_conflict_hit_ids(line, {c.other}, kScale);
        EXPECT_EQ(!hits.empty(), c.hit) << c.what;
    }
    EXPECT_TRUE(polyline_conflict_hit_ids(line, {{{50, -50}, {50, 50}, 1}}, 0.0).empty());
}

// Layers drawn by the corner and chain tools meet end to end; that is a join, not a crossing. The
// close tolerance at 100 px/m is max(8 px, 8 px) = 8 px.
TEST(FinishOverlapGeometry, EndsThatMeetAreNoCrossingButATIs)
{
    const PointList line{{0, 0}, {100, 0}};
    struct Case
    {
        const char* what;
        AcceptedSegment other;
        bool hit;
    };
    const Case cases[] = {
        {"an L corner at the end", {{100, 0}, {100, 80}, 1}, false},
        {"an L corner 6 px short of the end", {{100, 6}, {100, 80}, 2}, false},
        {"a corner at the start, at 45 degrees", {{-50, -50}, {0, 0}, 3}, false},
        {"a chain continuing at 30 degrees", {{100, 0}, {186.6, 50}, 4}, false},
        {"a T: an end on the middle", {{50, 0}, {50, 80}, 5}, true},
        {"a T: an end 7 px off the middle", {{50, 7}, {50, 80}, 6}, true},
        {"a T: the line's own end on the other's middle", {{100, -60}, {100, 60}, 7}, true},
        {"an end 12 px beyond the line's end", {{112, 0}, {112, 80}, 8}, false},
        {"crossing in the middle", {{30, -40}, {70, 40}, 9}, true},
    };
    for (const Case& c : cases) {
        const std::vector<int> hits = polyline_conflict_hit_ids(line, {c.other}, kScale);
        EXPECT_EQ(hits, c.hit ? std::vector<int>{c.other.id} : std::vector<int>{}) << c.what;
    }
    // A closed chain of four layers around a room: every neighbour meets at a corner, none crosses.
    const std::vector<AcceptedSegment> square{
        {{0, 0}, {100, 0}, 1}, {{100, 0}, {100, 100}, 2}, {{100, 100}, {0, 100}, 3}};
    EXPECT_TRUE(polyline_conflict_hit_ids({{0, 100}, {0, 0}}, square, kScale).empty());
    // Ids come back ascending and once, however many pieces of the polyline hit them.
    const std::vector<AcceptedSegment> two{{{50, -50}, {50, 50}, 9}, {{20, -50}, {20, 50}, 4}};
    EXPECT_EQ(polyline_conflict_hit_ids({{0, 0}, {100, 0}, {100, 10}, {0, 10}}, two, kScale),
              (std::vector<int>{4, 9}));
}

TEST(FinishOverlapGeometry, CopyOnTopOverlapsAndAShiftedCopyDoesNot)
{
    const PointList earlier{{0, 0}, {100, 0}, {100, 60}};
    std::vector<AcceptedSegment> accepted;
    for (std::size_t i = 0; i + 1 < earlier.size(); ++i)
        accepted.push_back({earlier[i], earlier[i + 1], 11});
    const OverlapRatio same = polyline_overlap_ratio_with_hits(earlier, accepted, kScale);
    EXPECT_DOUBLE_EQ(same.ratio, 1.0);
    EXPECT_EQ(same.hits, std::vector<int>{11});
    // The side tolerance at 100 px/m is max(3, min(6, 6)) = 6 px: 7 px aside is off the line.
    const OverlapRatio shifted = polyline_overlap_ratio_with_hits({{0, 7}, {100, 7}}, accepted, kScale);
    EXPECT_DOUBLE_EQ(shifted.ratio, 0.0);
    EXPECT_TRUE(shifted.hits.empty());
    const OverlapRatio near = polyline_overlap_ratio_with_hits({{0, 5}, {100, 5}}, accepted, kScale);
    EXPECT_DOUBLE_EQ(near.ratio, 1.0);
}

TEST(FinishOverlapGeometry, RoomSideNormalProbesThenFacesTheRoom)
{
    const Shape below = *valid_polygon_shape(PointList{{0, -200}, {100, -200}, {100, 0}, {0, 0}});
    const Shape above = *valid_polygon_shape(PointList{{0, 0}, {100, 0}, {100, 200}, {0, 200}});
    // 30 px away: beyond every probe below, so the representative point decides.
    const Shape far_above = *valid_polygon_shape(PointList{{0, 30}, {100, 30}, {100, 200}, {0, 200}});
    // A C shape: a strip 6 to 9 px above the wall joined round the right to a block far below, where
    // its representative point lies. A probe of 7.5 px (offset 0.05 m) lands in the strip; the bare
    // 4 px probe lands nowhere, and the fallback then faces the block.
    const Shape c_shape = *valid_polygon_shape(PointList{
        {0, 6}, {160, 6}, {160, -20}, {0, -20}, {0, -300}, {170, -300}, {170, 9}, {0, 9}});
    struct Case
    {
        const char* what;
        const Shape* room;
        std::optional<double> offset;
        std::optional<Direction> normal;
    };
    const Case cases[] = {
        {"room below: the right normal", &below, std::nullopt, Direction{0, -1}},
        {"room above: the left normal", &above, std::nullopt, Direction{0, 1}},
        {"room beyond the probes: towards its inside", &far_above, std::nullopt, Direction{0, 1}},
        {"offset 0.05 m probes 7.5 px, into the strip", &c_shape, 0.05 * kScale, Direction{0, 1}},
        {"no offset probes 4 px and faces the block", &c_shape, std::nullopt, Direction{0, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(finish_layer_room_side_normal({0, 0}, {100, 0}, *c.room, c.offset, kScale), c.normal) << c.what;
    EXPECT_EQ(finish_layer_room_side_normal({5, 5}, {5, 5}, above, std::nullopt, kScale), std::nullopt);
}

TEST(FinishOverlapGeometry, BoundaryPartsProjectAlignedNearPiecesAndMergeSmallGaps)
{
    const PointList wall{{0, 0}, {200, 0}};
    auto at = [](double degrees, double length, Point from) {
        const double r = degrees * std::numbers::pi / 180.0;
        return PointList{from, {from.x + length * std::cos(r), from.y + length * std::sin(r)}};
    };
    struct Case
    {
        const char* what;
        std::vector<PointList> boundary;
        std::vector<PointList> parts;
    };
    const Case cases[] = {
        {"gap of 5 px merges", {{{0, 10}, {100, 10}}, {{105, 10}, {200, 10}}}, {{{0, 0}, {200, 0}}}},
        {"gap of 15 px stays two", {{{0, 10}, {100, 10}}, {{115, 10}, {200, 10}}},
         {{{0, 0}, {100, 0}}, {{115, 0}, {200, 0}}}},
        {"20 degrees off is ignored", {at(20.0, 150.0, {0, 5})}, {}},
        {"15 degrees off and 0.3 m away is projected", {at(15.0, 120.0, {20, 30 - 60 * std::sin(15.0 * std::numbers::pi / 180.0)})},
         {{{20, 0}, {20 + 120 * std::cos(15.0 * std::numbers::pi / 180.0), 0}}}},
        {"0.5 m away is ignored", {{{0, 50}, {200, 50}}}, {}},
        {"a piece under 12 px is ignored", {{{0, 5}, {11, 5}}}, {}},
        {"clipped to the wall", {{{-50, 5}, {60, 5}}}, {{{0, 0}, {60, 0}}}},
    };
    for (const Case& c : cases) {
        const std::vector<PointList> parts = finish_layer_projected_room_boundary_parts(wall, c.boundary, 0.0, kScale);
        ASSERT_EQ(parts.size(), c.parts.size()) << c.what;
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t k = 0; k < 2; ++k) {
                EXPECT_NEAR(parts[i][k].x, c.parts[i][k].x, 1e-6) << c.what;
                EXPECT_NEAR(parts[i][k].y, c.parts[i][k].y, 1e-6) << c.what;
            }
    }
    EXPECT_TRUE(finish_layer_projected_room_boundary_parts(wall, cases[0].boundary, 0.0, 0.0).empty());
    EXPECT_TRUE(finish_layer_projected_room_boundary_parts({{0, 0}}, cases[0].boundary, 0.0, kScale).empty());
}

} // namespace
} // namespace kelvoran
