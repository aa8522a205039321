// Wall footprints split into straight strips, their thickness, direction key, plausibility and
// descriptor, and the clipping of footprints to a gap and out of rooms. Scale 100 units per metre.

#include "kelvoran/geometry/geometry_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kelvoran {
namespace {

// Shapes below are given in drawing units while results ending in _m are in metres, so a strip 20
// units thick must come back as 0.2.
constexpr double pxpm = 100.0;

// The optional is dereferenced unchecked, so the corners must form an outline that
// valid_polygon_shape accepts.
Shape box(double x0, double y0, double x1, double y1)
{
    return *valid_polygon_shape(PointList{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Turns about the origin, not the shape's centre, so a shape lying away from the origin also
// moves. Only the first polygon's shell is carried over; holes and further parts are dropped.
Shape turned(const Shape& shape, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    PointList out;
    // A named copy keeps the points alive for the loop, whatever polygons() returns.
    const PointList shell = shape.polygons().at(0).shell;
    for (const Point& p : shell)
        out.push_back({p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)});
    return *valid_polygon_shape(out);
}

TEST(WallFootprints, SplitIntoStrips)
{
    // Arms 0.2 m thick, 3 m and 2 m long outside.
    const Shape ell =
        *valid_polygon_shape(PointList{{0, 0}, {300, 0}, {300, 20}, {20, 20}, {20, 200}, {0, 200}});
    const std::vector<Shape> strips = wall_footprint_rectangles_from_shape(ell, pxpm);
    ASSERT_EQ(strips.size(), 2u);
    std::vector<double> areas{strips[0].area(), strips[1].area()};
    // Sorted because the test does not fix the order in which the strips come back.
    std::sort(areas.begin(), areas.end());
    // The corner square is counted once: 3600 + 6000 gives the 9600 units² of the whole L.
    EXPECT_NEAR(areas[0], 180 * 20, 1e-6); // the rest of the 2 m arm
    EXPECT_NEAR(areas[1], 300 * 20, 1e-6); // the 3 m arm with the corner square

    const Shape two_walls = *unary_union({box(0, 0, 300, 20), box(0, 200, 300, 220)});
    struct Case
    {
        const char* what;
        Shape shape;
        double area;
    };
    // Each of these comes back whole, as the only element.
    const std::vector<Case> whole{
        {"straight, 0.1 m thick", box(0, 0, 400, 10), 4000},
        {"1.3 m thick", box(0, 0, 400, 130), 52000},
        {"0.14 m square", box(0, 0, 14, 14), 196},
        {"two separate walls", two_walls, 12000},
    };
    for (const Case& c : whole) {
        const std::vector<Shape> got = wall_footprint_rectangles_from_shape(c.shape, pxpm);
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_NEAR(got[0].area(), c.area, 1e-6) << c.what;
    }
    // Without a scale the split gives no strips at all, not the shape unsplit.
    EXPECT_TRUE(wall_footprint_rectangles_from_shape(ell, 0.0).empty());
    EXPECT_TRUE(wall_footprint_rectangles_from_shape(Shape(), pxpm).empty());

    // A comb: a 4 m back with three 1 m teeth, all 0.2 m thick, is covered by its strips.
    const Shape comb = *unary_union(
        {box(0, 0, 400, 20), box(0, 20, 20, 120), box(190, 20, 210, 120), box(380, 20, 400, 120)});
    const std::vector<Shape> teeth = wall_footprint_rectangles_from_shape(comb, pxpm);
    // One strip for the back and one for each tooth.
    EXPECT_EQ(teeth.size(), 4u);
    double total = 0.0;
    for (const Shape& s : teeth) {
        total += s.area();
        // A comb returned whole, or a strip spanning several teeth, would be too wide here.
        EXPECT_LE(wall_footprint_width_m(s, pxpm), 0.2 + 1e-9);
    }
    // The back is 8000 and the teeth 3 x 2000, so 14000 in all. Strips sharing a junction would
    // raise the sum, and a lost piece would lower it.
    EXPECT_NEAR(total, comb.area(), 1e-6);
}

TEST(WallFootprints, WidthPlausibilityAndAngleKey)
{
    struct Case
    {
        const char* what;
        Shape shape;
        double width_m;
        bool plausible;
        // -1 leaves the key unchecked for that case.
        int key;
    };
    // Thickness alone does not decide: 0.04 m passes on a piece 0.2 m long and fails on one 0.04 m
    // long.
    const std::vector<Case> cases{
        {"0.2 x 3 m horizontal", box(0, 0, 300, 20), 0.2, true, -1},
        {"1 x 1 m square", box(0, 0, 100, 100), 1.0, true, -1},
        {"0.01 x 2 m sliver", box(0, 0, 200, 1), 0.01, false, -1},
        {"0.04 x 0.2 m piece", box(0, 0, 20, 4), 0.04, true, -1},
        {"0.04 m square", box(0, 0, 4, 4), 0.04, false, -1},
        {"vertical strip", box(0, 0, 20, 300), 0.2, true, 30},
        {"strip at 45 degrees", turned(box(0, 0, 300, 20), 45), 0.2, true, 15},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(wall_footprint_width_m(c.shape, pxpm), c.width_m, 1e-9) << c.what;
        EXPECT_EQ(wall_footprint_shape_plausible(c.shape, pxpm), c.plausible) << c.what;
        EXPECT_EQ(auto_wall_footprint_shape_plausible(c.shape, pxpm), c.plausible) << c.what;
        if (c.key >= 0) {
            EXPECT_EQ(wall_footprint_angle_key(c.shape), c.key) << c.what;
        }
    }
    // The keys fit steps of 3 degrees: 90 gives 30 and 45 gives 15. A horizontal strip may be read
    // as 0 or as just under 180 degrees, hence 0 or 60.
    const int horizontal = wall_footprint_angle_key(box(0, 0, 300, 20));
    EXPECT_TRUE(horizontal == 0 || horizontal == 60) << horizontal;
    EXPECT_EQ(wall_footprint_width_m(box(0, 0, 300, 20), 0.0), 0.0);
    EXPECT_FALSE(wall_footprint_shape_plausible(Shape(), pxpm));
    // An empty shape shares key 0 with a horizontal strip, so the key alone cannot tell them
    // apart.
    EXPECT_EQ(wall_footprint_angle_key(Shape()), 0);
}

TEST(WallFootprints, Descriptor)
{
    const std::optional<WallFootprintDescriptor> d =
        wall_footprint_descriptor_from_shape(box(100, 50, 120, 350), pxpm, 7);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->ux, 0.0, 1e-12);
    EXPECT_NEAR(d->uy, 1.0, 1e-12);
    // The normal is the direction turned a quarter counter-clockwise, (-uy, ux), which fixes the
    // sign of perp below.
    EXPECT_NEAR(d->nx, -1.0, 1e-12);
    EXPECT_NEAR(d->ny, 0.0, 1e-12);
    EXPECT_NEAR(d->angle, std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(d->width_m, 0.2, 1e-9);
    // start and end are positions along the direction, here the strip's y range, measured from the
    // origin and not from the strip's own end.
    EXPECT_NEAR(d->start, 50, 1e-9);
    EXPECT_NEAR(d->end, 350, 1e-9);
    // The centre (110, 200) projected on the normal (-1, 0) gives -110.
    EXPECT_NEAR(d->perp, -110, 1e-9);
    EXPECT_EQ(d->measurement_id, 7);
    EXPECT_NEAR(d->centroid.x, 110, 1e-9);

    // The rectangle back from the descriptor is the strip again; a wider one grows about its axis.
    const std::optional<Shape> back = wall_footprint_rect_from_descriptor(*d, d->start, d->end);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->area(), 6000, 1e-6);
    // The optional last argument is a width in drawing units, not metres: 100 long x 40 wide is
    // 4000.
    EXPECT_NEAR(wall_footprint_rect_from_descriptor(*d, 0, 100, 40.0)->area(), 4000, 1e-6);
    EXPECT_FALSE(wall_footprint_rect_from_descriptor(*d, 100, 100));
    // An explicit width of 0 yields nothing; it does not fall back to the strip's own width.
    EXPECT_FALSE(wall_footprint_rect_from_descriptor(*d, 0, 100, 0.0));

    const Shape two_walls = *unary_union({box(0, 0, 300, 20), box(0, 200, 300, 220)});
    EXPECT_FALSE(wall_footprint_descriptor_from_shape(box(0, 0, 10, 5), pxpm));    // 0.1 m long
    EXPECT_FALSE(wall_footprint_descriptor_from_shape(box(0, 0, 200, 200), pxpm)); // 2 m thick
    EXPECT_FALSE(wall_footprint_descriptor_from_shape(two_walls, pxpm));
    EXPECT_FALSE(wall_footprint_descriptor_from_shape(box(0, 0, 300, 20), 0.0));
}

TEST(WallFootprints, ClippedToTheGapAndOutOfRooms)
{
    const std::vector<Shape> shapes{box(0, 0, 300, 20), box(0, 100, 300, 120)};
    const Shape gap = box(0, -10, 200, 30);
    const Shape room = box(150, -50, 400, 50);
    const std::vector<Shape> in_gap = clip_wall_footprint_shapes_to_gap(shapes, gap, nullptr, pxpm);
    // The second strip lies wholly beyond the gap, so it is dropped and leaves no empty entry.
    ASSERT_EQ(in_gap.size(), 1u);
    EXPECT_NEAR(in_gap[0].area(), 4000, 1e-6);
    const std::vector<Shape> outside_room = clip_wall_footprint_shapes_to_gap(shapes, gap, &room, pxpm);
    ASSERT_EQ(outside_room.size(), 1u);
    // The room starts at x = 150 and takes the last 50 of the 200 units left by the gap: 150 x 20
    // = 3000.
    EXPECT_NEAR(outside_room[0].area(), 3000, 1e-6);
    // An empty gap keeps nothing; it does not mean "no clipping".
    EXPECT_TRUE(clip_wall_footprint_shapes_to_gap(shapes, Shape(), nullptr, pxpm).empty());

    const std::vector<Shape> strict = strict_clip_wall_footprints_outside_rooms(shapes, {room}, pxpm);
    ASSERT_EQ(strict.size(), 2u);
    EXPECT_NEAR(strict[0].area(), 3000, 1e-6);
    // No gap applies here, so the strip at y = 100, clear of the room ending at y = 50, stays
    // whole and in its input position.
    EXPECT_NEAR(strict[1].area(), 6000, 1e-6);
    EXPECT_EQ(strict_clip_wall_footprints_outside_rooms(shapes, {}, pxpm).size(), 2u);
    // With no scale the room is not cut out: the first strip keeps its 6000, unlike the split
    // above, which returns nothing.
    EXPECT_EQ(strict_clip_wall_footprints_outside_rooms(shapes, {room}, 0.0)[0].area(), 6000);
}

} // namespace
} // namespace kelvoran
