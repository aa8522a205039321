// Clipping walls against convex rooms: it must agree with the geometry engine wherever it answers,
// and leave to the engine what it cannot decide.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/quantities/convex_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kelvoran {
namespace {

// Holds convex_outline and clipped_length_inside to hand-worked answers and then to the geometry
// engine. An outline must first be accepted by convex_outline; its result is what
// clipped_length_inside measures a wall against. Both return an empty optional to decline, so a
// caller needs polyline_length_inside for those cases. The last test draws random convex rooms and
// walls and compares both ways wherever the clipper answers.
TEST(ConvexClip, WhichOutlinesAreClipped)
{
    struct Case
    {
        const char* what;
        PointList points;
        bool convex;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The star turns the same way at each corner but goes round twice, so the sign of the turns
    // alone cannot prove an outline convex. A closing point equal to the first is accepted, while
    // a corner repeated midway is not.
    const Case cases[] = {
        {"rectangle", {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true},
        {"rectangle, clockwise and closed", {{0, 0}, {0, 5}, {10, 5}, {10, 0}, {0, 0}}, true},
        {"triangle", {{0, 0}, {4, 0}, {0, 3}}, true},
        {"L-shaped room", {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}, false},
        {"star with turns all one way", {{0, 10}, {6, -8}, {-9.5, 3}, {9.5, 3}, {-6, -8}}, false},
        {"a corner on a side", {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {0, 5}}, false},
        {"repeated corner", {{0, 0}, {10, 0}, {10, 0}, {10, 5}, {0, 5}}, false},
        {"two points", {{0, 0}, {10, 0}}, false},
        {"not a number", {{0, 0}, {nan, 0}, {10, 5}, {0, 5}}, false},
        {"beyond 1e12", {{0, 0}, {2e12, 0}, {2e12, 5}, {0, 5}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convex_outline(c.points).has_value(), c.convex) << c.what;
}

TEST(ConvexClip, LengthsInsideAndWhatIsLeftToTheEngine)
{
    struct Case
    {
        const char* what;
        PointList wall;
        // Empty means the clipper declines; 0.0 is a real answer, a wall with no length inside.
        std::optional<double> length;
    };
    // The diagonal enters at (0, 0) and leaves through the top side at (5, 5), which gives 5√2.
    const Case cases[] = {
        {"inside", {{1, 1}, {4, 1}, {4, 3}}, 5.0},
        {"crossing", {{-5, 2}, {15, 2}}, 10.0},
        {"outside", {{-5, -1}, {15, -1}}, 0.0},
        {"through a corner only", {{9, 6}, {11, 4}}, 0.0},
        {"diagonal across", {{-1, -1}, {6, 6}}, 5.0 * std::sqrt(2.0)},
        {"along a side", {{2, 0}, {8, 0}}, std::nullopt},
        {"back over itself", {{1, 1}, {6, 1}, {3, 1}}, std::nullopt},
        {"a single point", {{1, 1}}, std::nullopt},
    };
    const auto room = convex_outline({{0, 0}, {10, 0}, {10, 5}, {0, 5}});
    ASSERT_TRUE(room);
    for (const Case& c : cases) {
        const std::optional<double> length = clipped_length_inside(*room, c.wall);
        ASSERT_EQ(length.has_value(), c.length.has_value()) << c.what;
        if (length) {
            EXPECT_NEAR(*length, *c.length, 1e-12) << c.what;
        }
    }
}

TEST(ConvexClip, AgreesWithTheGeometryEngine)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
    std::uniform_real_distribution<double> radius(5.0, 80.0);
    std::uniform_int_distribution<int> corners(3, 9);
    std::uniform_int_distribution<int> points(2, 6);
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        // A convex outline: corners on an ellipse at increasing angles.
        const double cx = coordinate(random), cy = coordinate(random);
        const double rx = radius(random), ry = radius(random);
        const int n = corners(random);
        PointList outline;
        for (int i = 0; i < n; ++i) {
            // The shift is below 0.3 of a step, so the angles stay strictly increasing and the
            // last one stays under a full turn.
            const double angle = 2.0 * M_PI * (i + 0.3 * std::generate_canonical<double, 32>(random)) / n;
            outline.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
        }
        const auto convex = convex_outline(outline);
        const auto shape = valid_polygon_shape(outline);
        ASSERT_TRUE(convex);
        ASSERT_TRUE(shape);
        for (int w = 0; w < 10; ++w) {
            PointList wall;
            const int k = points(random);
            for (int i = 0; i < k; ++i)
                wall.push_back({coordinate(random), coordinate(random)});
            const std::optional<double> clipped = clipped_length_inside(*convex, wall);
            if (!clipped)
                continue;
            const std::optional<double> engine = polyline_length_inside(*shape, wall);
            ASSERT_TRUE(engine);
            // The tolerance is absolute for short lengths and grows with long ones.
            EXPECT_NEAR(*clipped, *engine, 1e-9 * (1.0 + *engine));
            ++compared;
        }
    }
    // Of the 400 × 10 walls more than 3000 must be answered; otherwise a clipper that declined
    // everything would pass.
    EXPECT_GT(compared, 3000);
}

} // namespace
} // namespace kelvoran
