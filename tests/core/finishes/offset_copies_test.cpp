// The Offset tool's geometry at 100 scene units per metre: which side each choice means, outlines
// grown and shrunk with mitred corners, collapsing and splitting outlines, and the stored copies.

#include "kelvoran/finishes/offset_copies.h"

#include "kelvoran/geometry/geometry_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvoran::finishes {
namespace {

constexpr double kScale = 100.0;

PointList square(double x0, double y0, double size)
{
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

struct Box
{
    double min_x, min_y, max_x, max_y;
};

Box box_of(const PointList& points)
{
    Box b{1e300, 1e300, -1e300, -1e300};
    for (const Point& p : points) {
        b.min_x = std::min(b.min_x, p.x);
        b.min_y = std::min(b.min_y, p.y);
        b.max_x = std::max(b.max_x, p.x);
        b.max_y = std::max(b.max_y, p.y);
    }
    return b;
}

TEST(OffsetSide, RightInwardAndInsideAreNegativeWhateverTheCase)
{
    const struct
    {
        const char* side;
        double sign;
    } cases[] = {{"Left", 1.0},     {"Outside", 1.0}, {"Right", -1.0},     {"Inside", -1.0},
                 {"inward", -1.0},  {"RIGHT", -1.0},  {" inside out", -1.0}, {"", 1.0},
                 {"Outward", 1.0},  {"rightmost", -1.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(offset_side_sign(QString::fromLatin1(c.side)), c.sign) << c.side;
        EXPECT_DOUBLE_EQ(signed_offset_px(1.5, kScale, QString::fromLatin1(c.side)), 150.0 * c.sign) << c.side;
    }
}

TEST(OffsetLine, LeftLiesLowerOnScreenAndRightHigher)
{
    // Drawn from left to right on screen, y growing downwards.
    const PointList line{{0, 0}, {500, 0}, {1000, 0}};
    const std::optional<PointList> left = offset_line_copy(line, signed_offset_px(1.0, kScale, "Left"));
    const std::optional<PointList> right = offset_line_copy(line, signed_offset_px(1.0, kScale, "Right"));
    ASSERT_TRUE(left && right);
    ASSERT_GE(left->size(), 2U);
    ASSERT_GE(right->size(), 2U);
    for (const Point& p : *left)
        EXPECT_NEAR(p.y, 100.0, 1e-6);
    for (const Point& p : *right)
        EXPECT_NEAR(p.y, -100.0, 1e-6);
    // Both run the drawn way.
    EXPECT_LT(left->front().x, left->back().x);
    EXPECT_LT(right->front().x, right->back().x);
    EXPECT_NEAR(left->front().x, 0.0, 1e-6);
    EXPECT_NEAR(left->back().x, 1000.0, 1e-6);

    // A distance of 0 copies the line as it is; a single point gives no copy.
    EXPECT_EQ(offset_line_copy(line, 0.0), line);
    EXPECT_EQ(offset_line_copy({{5, 5}}, 100.0), std::nullopt);
}

TEST(OffsetOutline, OutsideGrowsEverySideWithMitredCornersAndInsideShrinks)
{
    const PointList room = square(0, 0, 400);
    const PointList grown = offset_polygon_points(room, signed_offset_px(0.5, kScale, "Outside"));
    // Mitred: still four corners (a round join would add arcs), each 0.5 m out on both axes.
    ASSERT_EQ(grown.size(), 4U);
    const Box g = box_of(grown);
    EXPECT_NEAR(g.min_x, -50.0, 1e-6);
    EXPECT_NEAR(g.min_y, -50.0, 1e-6);
    EXPECT_NEAR(g.max_x, 450.0, 1e-6);
    EXPECT_NEAR(g.max_y, 450.0, 1e-6);
    EXPECT_NEAR(polygon_area(Polygon{grown, {}}), 500.0 * 500.0, 1e-3);
    EXPECT_FALSE(grown.front().x == grown.back().x && grown.front().y == grown.back().y)
        << "no repeated closing point";

    const PointList shrunk = offset_polygon_points(room, signed_offset_px(0.5, kScale, "Inside"));
    ASSERT_EQ(shrunk.size(), 4U);
    const Box s = box_of(shrunk);
    EXPECT_NEAR(s.min_x, 50.0, 1e-6);
    EXPECT_NEAR(s.max_y, 350.0, 1e-6);

    // More than half the width inside: the outline collapses and gives no copy.
    EXPECT_TRUE(offset_polygon_points(room, signed_offset_px(2.5, kScale, "Inside")).empty());
    EXPECT_EQ(offset_outline_copy(room, signed_offset_px(2.5, kScale, "Inside"), false), std::nullopt);
}

TEST(OffsetOutline, SharpCornersAreCutAtFiveTimesTheDistance)
{
    // A spike of about 5.7 degrees: a full mitre would reach about 20 times the distance out.
    const PointList spike{{0, 0}, {1000, 50}, {0, 100}};
    const double d = 10.0;
    const PointList grown = offset_polygon_points(spike, d);
    ASSERT_GE(grown.size(), 4U) << "the tip is bevelled";
    const Box b = box_of(grown);
    EXPECT_LE(b.max_x, 1000.0 + 5.0 * d + 1e-6);
    EXPECT_GT(b.max_x, 1000.0);
}

TEST(OffsetOutline, ASplitOutlineKeepsItsLargestPart)
{
    // Two rooms joined by a corridor 40 units wide; shrinking by 30 cuts the corridor away.
    const PointList dumbbell{{0, 0},     {200, 0},   {200, 80},  {400, 80},  {400, 0},  {800, 0},
                             {800, 400}, {400, 400}, {400, 120}, {200, 120}, {200, 200}, {0, 200}};
    const PointList part = offset_polygon_points(dumbbell, -30.0);
    ASSERT_GE(part.size(), 4U);
    const Box b = box_of(part);
    // The larger room, with at most a small bulge where the corridor left it.
    EXPECT_GT(b.min_x, 400.0);
    EXPECT_NEAR(polygon_area(Polygon{part, {}}), 340.0 * 340.0, 0.01 * 340.0 * 340.0);
    EXPECT_NEAR(b.max_x, 770.0, 1e-6);
    EXPECT_NEAR(b.min_y, 30.0, 1e-6);
    EXPECT_NEAR(b.max_y, 370.0, 1e-6);
}

TEST(OffsetOutline, AHugeDistanceCollapsesInsideAndStaysFiniteOutside)
{
    const PointList room = square(100, 100, 400);
    const double huge = signed_offset_px(100000.0, kScale, "Outside");
    EXPECT_EQ(offset_outline_copy(room, -huge, false), std::nullopt);
    const std::optional<PointList> outside = offset_outline_copy(room, huge, false);
    ASSERT_TRUE(outside);
    ASSERT_GE(outside->size(), 3U);
    for (const Point& p : *outside) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    const Box b = box_of(*outside);
    EXPECT_NEAR(b.max_x - b.min_x, 400.0 + 2.0 * huge, 1e-3 * huge);
}

TEST(OffsetOutline, CopiesAsClosedLinesAndLeavesDegenerateInputAlone)
{
    const PointList room = square(0, 0, 400);
    const std::optional<PointList> closed = offset_outline_copy(room, 50.0, true);
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->size(), 5U);
    EXPECT_EQ(closed->front().x, closed->back().x);
    EXPECT_EQ(closed->front().y, closed->back().y);
    const std::optional<PointList> area = offset_outline_copy(room, 50.0, false);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->size(), 4U);

    // A zero (or all but zero) distance is an exact copy.
    EXPECT_EQ(offset_outline_copy(room, 0.0, false), room);
    EXPECT_EQ(offset_polygon_points(room, 1e-10), room);
    // Two points are no outline; points that are not finite give nothing.
    const PointList two{{0, 0}, {100, 0}};
    EXPECT_EQ(offset_polygon_points(two, 50.0), two);
    EXPECT_EQ(offset_outline_copy(two, 50.0, false), std::nullopt);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(offset_outline_copy({{0, 0}, {nan, 0}, {100, 100}}, 50.0, false), std::nullopt);
    EXPECT_EQ(offset_outline_copy(room, nan, false), std::nullopt);
}

} // namespace
} // namespace kelvoran::finishes
