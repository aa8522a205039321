#include "kelvoran/walls/residual_wall_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace kelvoran::walls {
namespace {

constexpr double kPx = 100.0; // scene units per metre

Shape metres_shape(PointList metres)
{
    for (Point& p : metres)
        p = {p.x * kPx + 300.0, p.y * kPx + 200.0};
    std::optional<Shape> shape = valid_polygon_shape(metres);
    EXPECT_TRUE(shape.has_value());
    return shape.value_or(Shape{});
}

Shape box(double x0, double y0, double x1, double y1)
{
    return metres_shape({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

Shape turned_strip(double length, double width, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    const Point u{std::cos(a), std::sin(a)}, n{-std::sin(a), std::cos(a)};
    auto at = [&](double s, double t) { return Point{s * u.x + t * n.x, s * u.y + t * n.y}; };
    return metres_shape({at(0, 0), at(length, 0), at(length, width), at(0, width)});
}

Point scene(double x, double y)
{
    return {x * kPx + 300.0, y * kPx + 200.0};
}

double length_m(const ResidualWallSegment& r)
{
    return polyline_length(r.segment.points) / kPx;
}

double direction_deg(const ResidualWallSegment& r)
{
    const Point& a = r.segment.points.at(0);
    const Point& b = r.segment.points.at(1);
    double d = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / std::numbers::pi;
    d = std::fmod(d + 180.0, 180.0);
    return d;
}

bool same_point(const Point& a, const Point& b)
{
    return dist(a, b) < 1e-6;
}

TEST(ResidualWallSegments, AStraightStripGivesOneLineAlongItsMiddleOnce)
{
    const ResidualWallSegments out = wall_segments_from_residual_footprint_shape(box(0, 0, 5, 0.2), 7, kPx);
    ASSERT_EQ(out.size(), 1u);
    const ResidualWallSegment& r = out.front();
    EXPECT_NEAR(length_m(r), 5.0, 1e-9);
    EXPECT_NEAR(r.segment.footprint_m, 0.2, 1e-9);
    EXPECT_EQ(r.segment.source_id, 7);
    EXPECT_EQ(r.source, QStringLiteral("gross_room_residual"));
    EXPECT_TRUE(same_point(r.segment.points[0], scene(0, 0.1)));
    EXPECT_TRUE(same_point(r.segment.points[1], scene(5, 0.1)));
    EXPECT_NEAR(r.width_shape.area(), 5.0 * 0.2 * kPx * kPx, 1e-6);
}

TEST(ResidualWallSegments, AnLGivesFourLinesJoinedWhereTheCentreLinesMeet)
{
    // A 5 m arm along the bottom and a 4 m arm up the left side, both 0.2 m thick.
    const Shape l_shape = metres_shape({{0, 0}, {5, 0}, {5, 0.2}, {0.2, 0.2}, {0.2, 4}, {0, 4}});
    const ResidualWallSegments out = wall_segments_from_residual_footprint_shape(l_shape, 1, kPx);
    ASSERT_EQ(out.size(), 4u);
    const Point corner = scene(0.1, 0.1);
    const Point horizontal_end = scene(5, 0.1);
    const Point vertical_end = scene(0.1, 4);
    // Row-first cover: the full bottom arm, then the rest of the left arm; column-first: the full
    // left arm, then the rest of the bottom arm.
    const std::pair<Point, Point> expected[] = {
        {corner, horizontal_end}, {corner, vertical_end}, {corner, vertical_end}, {corner, horizontal_end}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same_point(out[i].segment.points[0], expected[i].first));
        EXPECT_TRUE(same_point(out[i].segment.points[1], expected[i].second));
        EXPECT_NEAR(out[i].segment.footprint_m, 0.2, 1e-9);
        // The joined records share the union of their fit shapes: the whole L.
        EXPECT_NEAR(out[i].fit_shape.area(), l_shape.area(), 1e-6);
    }
    // The width shapes stay the rectangles' own pieces.
    EXPECT_NEAR(out[0].width_shape.area(), 5.0 * 0.2 * kPx * kPx, 1e-6);
    EXPECT_NEAR(out[1].width_shape.area(), 3.8 * 0.2 * kPx * kPx, 1e-6);
}

TEST(ResidualWallSegments, AGrossAreaLessItsRoomGivesAClosedRingOfCentreLines)
{
    // 5 x 4 m less a room 0.2 m inside it: a frame with a hole.
    std::optional<Shape> frame = shape_difference(box(0, 0, 5, 4), box(0.2, 0.2, 4.8, 3.8));
    ASSERT_TRUE(frame);
    const ResidualWallSegments out = wall_segments_from_residual_footprint_shape(*frame, 3, kPx);
    ASSERT_GE(out.size(), 4u);
    const Point corners[] = {scene(0.1, 0.1), scene(4.9, 0.1), scene(4.9, 3.9), scene(0.1, 3.9)};
    std::set<int> sides; // 0 bottom, 1 right, 2 top, 3 left
    for (const ResidualWallSegment& r : out) {
        EXPECT_NEAR(r.segment.footprint_m, 0.2, 1e-9);
        int ends_on_corners[2] = {-1, -1};
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 4; ++c) {
                if (same_point(r.segment.points[static_cast<std::size_t>(e)], corners[c]))
                    ends_on_corners[e] = c;
            }
            EXPECT_GE(ends_on_corners[e], 0) << "an end left off the centre-line corners";
        }
        const int a = ends_on_corners[0], b = ends_on_corners[1];
        if (a >= 0 && b >= 0) {
            EXPECT_EQ((a - b + 4) % 4 == 1 || (b - a + 4) % 4 == 1, true);
            sides.insert((a + 1) % 4 == b ? a : b);
        }
    }
    EXPECT_EQ(sides, (std::set<int>{0, 1, 2, 3}));
}

TEST(ResidualWallSegments, TurnedStripsAreOneTurnedRectangleOnlyAwayFromThePageAxes)
{
    const ResidualWallSegments turned = wall_segments_from_residual_footprint_shape(turned_strip(4, 0.25, 30), 2, kPx);
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_NEAR(direction_deg(turned[0]), 30.0, 1e-6);
    EXPECT_NEAR(length_m(turned[0]), 4.0, 1e-6);
    EXPECT_NEAR(turned[0].segment.footprint_m, 0.25, 1e-6);

    // At 2 degrees the grid steps take it: whatever they find runs along a page axis.
    const ResidualWallSegments nearly = wall_segments_from_residual_footprint_shape(turned_strip(4, 0.25, 2), 2, kPx);
    for (const ResidualWallSegment& r : nearly) {
        const double d = direction_deg(r);
        EXPECT_TRUE(std::abs(d) < 1e-6 || std::abs(d - 90.0) < 1e-6 || std::abs(d - 180.0) < 1e-6) << d;
    }
}

TEST(ResidualWallSegments, AWideTurnedStripIsOneRectangleOnlyWithTheFallback)
{
    const Shape wide = turned_strip(4, 0.8, 30);
    const ResidualWallSegments with_flag = wall_segments_from_residual_footprint_shape(wide, 3, kPx, true);
    ASSERT_EQ(with_flag.size(), 1u);
    EXPECT_NEAR(with_flag[0].segment.footprint_m, 0.8, 1e-6);
    EXPECT_NEAR(with_flag[0].fit_shape.area(), wide.area(), 1e-6);

    // Without it the turned rectangle gives nothing and the part falls to the skewed steps, whose
    // band and strip each give a line.
    const ResidualWallSegments without = wall_segments_from_residual_footprint_shape(wide, 3, kPx);
    EXPECT_NE(without.size(), 1u);
    for (const ResidualWallSegment& r : without)
        EXPECT_NEAR(direction_deg(r), 30.0, 1e-6);
}

TEST(ResidualWallSegments, ASquareIsNotTakenAsATurnedRectangle)
{
    // A turned rectangle ends the part with one record. A turned 1 m square has no aspect of 1.8, so
    // the skewed steps take it and find a band along each of its two directions.
    const ResidualWallSegments strip = wall_segments_from_residual_footprint_shape(turned_strip(4, 1, 30), 4, kPx, true);
    EXPECT_EQ(strip.size(), 1u);
    const ResidualWallSegments square = wall_segments_from_residual_footprint_shape(turned_strip(1, 1, 30), 4, kPx, true);
    EXPECT_GT(square.size(), 1u);
}

TEST(ResidualWallSegments, CrossingStripsOfDifferentWidthsAreNotJoined)
{
    struct Case
    {
        double second_width;
        bool joined;
    };
    for (const Case c : {Case{0.2, true}, Case{0.3, false}}) {
        SCOPED_TRACE(c.second_width);
        // A bottom strip 0.2 m thick and a separate upright strip standing on its top face.
        std::optional<Shape> both = unary_union({box(0, 0, 5, 0.2), box(2, 0.2, 2 + c.second_width, 4)});
        ASSERT_TRUE(both);
        const ResidualWallSegments out = wall_segments_from_residual_footprint_shape(*both, 5, kPx);
        bool reaches_centre = false;
        for (const ResidualWallSegment& r : out) {
            for (const Point& p : r.segment.points) {
                if (std::abs(p.y - scene(0, 0.1).y) < 1e-6 && std::abs(p.x - scene(2 + c.second_width / 2, 0).x) < 1e-6)
                    reaches_centre = true;
            }
        }
        EXPECT_EQ(reaches_centre, c.joined);
    }
}

TEST(ResidualWallSegments, NothingForAnEmptyShapeOrNoScale)
{
    EXPECT_TRUE(wall_segments_from_residual_footprint_shape(Shape{}, 1, kPx).empty());
    EXPECT_TRUE(wall_segments_from_residual_footprint_shape(box(0, 0, 5, 0.2), 1, 0.0).empty());
    EXPECT_TRUE(wall_segments_from_residual_footprint_shape(box(0, 0, 5, 0.2), 1, -3.0).empty());
    EXPECT_TRUE(wall_segments_from_residual_footprint_shape(box(0, 0, 5, 0.2), 1, std::nan("")).empty());
}

TEST(ResidualWallSegments, PartsAreReadOneByOneAndSlimOrShortOnesGiveNothing)
{
    // Beside the 0.2 m strip: one part 0.01 m wide (under 0.012 m) and one 0.035 m long (under 0.04 m).
    std::optional<Shape> parts = unary_union({box(0, 0, 5, 0.2), box(0, 2, 0.01, 3), box(0, 5, 0.035, 5.02)});
    ASSERT_TRUE(parts);
    ASSERT_EQ(shape_parts(*parts).size(), 3u);
    const ResidualWallSegments out = wall_segments_from_residual_footprint_shape(*parts, 9, kPx);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out.front().segment.footprint_m, 0.2, 1e-9);
    EXPECT_NEAR(length_m(out.front()), 5.0, 1e-9);

    // A 0.02 m wide metre is still a wall band.
    std::optional<Shape> with_slim = unary_union({box(0, 0, 5, 0.2), box(0, 2, 0.02, 3)});
    ASSERT_TRUE(with_slim);
    const ResidualWallSegments two = wall_segments_from_residual_footprint_shape(*with_slim, 9, kPx);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[1].segment.footprint_m, 0.02, 1e-9);
    EXPECT_EQ(two[1].segment.source_id, 9);
}

} // namespace
} // namespace kelvoran::walls
