// How much of a finish line lies on finish lines accepted before it, and which of them it crosses,
// at 100 units per metre.

#include "kelvoran/geometry/geometry_utils.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
} // namespace kelvoran
