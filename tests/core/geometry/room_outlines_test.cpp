// The geometry services the automatic tools share (undirected angles, clustering, the GEOS
// difference, simplification, rotated rectangles and measures) and the room outline tests and
// simplifiers built on them. Scale 100 units per metre unless a case says otherwise.

#include "kelvoran/geometry/geometry_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace kelvoran {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double pxpm = 100.0;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

PointList rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A rectangle of w x h units centred on the origin.
PointList centred(double w, double h)
{
    return rect(-w / 2, -h / 2, w / 2, h / 2);
}

TEST(GeometryServices, UndirectedAngleDifference)
{
    struct Case
    {
        double a;
        double b;
        double expected;
    };
    const std::vector<Case> cases{
        {0.0, 0.0, 0.0},           {0.0, pi, 0.0},           {0.1, pi - 0.1, 0.2}, {0.0, pi / 2, pi / 2},
        {-pi / 4, pi / 4, pi / 2}, {3 * pi + 0.3, 0.0, 0.3}, {0.0, -0.25, 0.25},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(angle_diff_pi(c.a, c.b), c.expected, 1e-12) << c.a << " " << c.b;
}

TEST(GeometryServices, PointSegmentDistanceWithAngle)
{
    struct Case
    {
        Point p;
        Point p0;
        Point p1;
        double distance;
        double angle;
    };
    const std::vector<Case> cases{
        {{5, 3}, {0, 0}, {10, 0}, 3.0, 0.0},
        {{5, 3}, {10, 0}, {0, 0}, 3.0, 0.0}, // pointing left is the same direction
        {{-3, 4}, {0, 0}, {0, 10}, std::hypot(3, 0), pi / 2},
        {{0, -2}, {0, 10}, {0, 0}, 2.0, pi / 2},  // clamped to the nearer end
        {{3, 4}, {0, 0}, {1e-5, 1e-5}, 5.0, 0.0}, // squared length below 1e-9
        {{1, 1}, {0, 0}, {-5, 5}, std::sqrt(2.0), 3 * pi / 4},
    };
    for (const Case& c : cases) {
        const SegmentDistance got = point_segment_distance_with_angle(c.p, c.p0, c.p1);
        EXPECT_NEAR(got.distance, c.distance, 1e-9);
        EXPECT_NEAR(got.angle, c.angle, 1e-9);
        EXPECT_GE(got.angle, 0.0);
        EXPECT_LT(got.angle, pi);
    }
}

TEST(GeometryServices, ClusterValuesByChainedTolerance)
{
    struct Case
    {
        std::vector<double> values;
        double tolerance;
        std::vector<double> means;
    };
    const std::vector<Case> cases{
        {{}, 1.0, {}},
        {{5.0}, 1.0, {5.0}},
        // 0, 1, 2 chain into one group although 0 and 2 lie 2 apart.
        {{2.0, 0.0, 1.0, 10.0}, 1.0, {1.0, 10.0}},
        {{0.0, 1.5, 3.0}, 1.0, {0.0, 1.5, 3.0}},
        {{3.0, nan, 3.5}, 1.0, {3.25}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = cluster_values(c.values, c.tolerance);
        ASSERT_EQ(got.size(), c.means.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.means[i], 1e-12);
    }
}

TEST(GeometryServices, ShapeMeasuresAndDifference)
{
    const Shape big = *valid_polygon_shape(rect(0, 0, 100, 50));
    const Shape inner = *valid_polygon_shape(rect(10, 10, 30, 20));

    const std::optional<Shape> rest = shape_difference(big, inner);
    ASSERT_TRUE(rest);
    EXPECT_NEAR(rest->area(), 5000 - 200, 1e-9);
    EXPECT_NEAR(shape_boundary_length(*rest), 300 + 60, 1e-9);
    const std::optional<Shape> nothing = shape_difference(inner, big);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->is_empty());

    const std::optional<ShapeBounds> bounds = shape_bounds(big);
    ASSERT_TRUE(bounds);
    EXPECT_DOUBLE_EQ(bounds->width(), 100);
    EXPECT_DOUBLE_EQ(bounds->height(), 50);
    const std::optional<Point> centre = shape_centroid(*rest);
    ASSERT_TRUE(centre);
    // The hole, left of the middle, pulls the centroid to the right.
    EXPECT_GT(centre->x, 50.0);
    EXPECT_NEAR(*shape_distance_to_point(big, {103, 54}), 5.0, 1e-9);
    EXPECT_NEAR(*shape_distance_to_point(big, {50, 25}), 0.0, 1e-9);
    EXPECT_FALSE(shape_distance_to_point(big, {nan, 0}));
    EXPECT_FALSE(shape_bounds(Shape()));
    EXPECT_FALSE(shape_centroid(Shape()));
    EXPECT_EQ(shape_boundary_length(Shape()), 0.0);

    // Two separate parts come back one by one.
    const std::optional<Shape> split = shape_difference(big, *valid_polygon_shape(rect(40, -5, 60, 55)));
    ASSERT_TRUE(split);
    EXPECT_EQ(shape_parts(*split).size(), 2u);
    EXPECT_EQ(shape_parts(big).size(), 1u);
    EXPECT_TRUE(shape_parts(Shape()).empty());
}

TEST(GeometryServices, RotatedRectangleAndSimplification)
{
    // A 300 x 20 strip turned by 30 degrees: its rotated rectangle has the strip's own sides.
    const double a = pi / 6;
    PointList strip;
    for (const Point& p : rect(0, 0, 300, 20))
        strip.push_back({p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)});
    const Shape shape = *valid_polygon_shape(strip);
    const auto corners = minimum_rotated_rectangle_corners(shape);
    ASSERT_TRUE(corners);
    std::vector<double> sides;
    for (int i = 0; i < 4; ++i)
        sides.push_back(dist((*corners)[i], (*corners)[(i + 1) % 4]));
    std::sort(sides.begin(), sides.end());
    EXPECT_NEAR(sides[0], 20, 1e-6);
    EXPECT_NEAR(sides[3], 300, 1e-6);

    // A bump of 1 unit on a long edge goes at a tolerance of 2, not at 0.5.
    const Shape bumpy =
        *valid_polygon_shape({{0, 0}, {50, 0}, {51, 1}, {52, 0}, {100, 0}, {100, 50}, {0, 50}});
    EXPECT_EQ(polygon_rings(*simplify_preserve_topology(bumpy, 2.0))[0].size(), 5u);
    EXPECT_EQ(polygon_rings(*simplify_preserve_topology(bumpy, 0.5))[0].size(), 8u);
    EXPECT_FALSE(simplify_preserve_topology(bumpy, nan));
    EXPECT_FALSE(simplify_preserve_topology(bumpy, -1));
    // Shapes reaching absurdly far are refused before GEOS's simplifier index, which never settles
    // on them; the footprint splitter then falls back to the shape itself.
    const Shape far = *valid_polygon_shape({{0, 1.2e111}, {5.6e112, 5.6e112}, {4.7e-310, 2.6e-314}});
    EXPECT_FALSE(simplify_preserve_topology(far, 6.0));
    EXPECT_EQ(wall_footprint_rectangles_from_shape(far, 1.0).size(), 1u);
    const Shape tiny_step = *valid_polygon_shape({{0, 0}, {100, 0}, {100, 1e-120}, {100, 50}, {0, 50}});
    EXPECT_FALSE(simplify_preserve_topology(tiny_step, 6.0));
    const Shape denormal = *valid_polygon_shape({{0, 7e-323}, {2000, 0}, {2000, 1000}, {0, 512}});
    EXPECT_FALSE(simplify_preserve_topology(denormal, 6.0));
    EXPECT_FALSE(minimum_rotated_rectangle_corners(Shape()));
}

TEST(GeometryServices, UnreadableCoordinatesNeverMakeAShape)
{
    const std::vector<PointList> outlines{
        {{0, 0}, {nan, 0}, {10, 10}},
        {{0, 0}, {inf, 0}, {10, 10}},
        {{0, 0}, {1e300, 0}, {1e300, 1e300}},
        {{0, 0}, {1e200, 0}, {0, 10}},
        {{0, 0}, {10, 0}},
    };
    for (const PointList& points : outlines)
        EXPECT_FALSE(valid_polygon_shape(points)) << points.size();
}

// ---------------------------------------------------------------------------------------------
// Room outlines

TEST(RoomOutlines, PlausibleForItsLabel)
{
    const RoomLabelFacts ten{QStringLiteral("Tuba"), 10.0, {0, 0}};
    const RoomLabelFacts five{QStringLiteral("WC"), 5.0, {0, 0}};
    const RoomLabelFacts twelve{QStringLiteral("Storage"), 12.0, {0, 0}};
    const RoomLabelFacts corridor{QStringLiteral("KORIDOR"), 12.0, {0, 0}};
    const RoomLabelFacts hall{QStringLiteral("Hall"), 0.0, {0, 0}};
    const RoomLabelFacts plain{QStringLiteral("Room"), 0.0, {0, 0}};
    // Arms 10 m long and 0.7 m thick: its box holds 7.4 times its area.
    const PointList sparse_ell{{0, 0}, {1000, 0}, {1000, 70}, {70, 70}, {70, 1000}, {0, 1000}};
    const double side = std::sqrt(10.0) * pxpm;
    const PointList outside = rect(50, -side / 2, 50 + side, side / 2);
    struct Case
    {
        const char* what;
        RoomLabelFacts label;
        PointList points;
        double scale;
        bool plausible;
    };
    const std::vector<Case> cases{
        {"4.5 m² for 10 m²", ten, centred(300, 150), pxpm, true},
        {"4.4 m² for 10 m²", ten, centred(400, 110), pxpm, false},
        {"16.5 m² for 10 m²", ten, centred(550, 300), pxpm, true},
        {"16.6 m² for 10 m²", ten, centred(415, 400), pxpm, false},
        {"2.76 m² for 5 m²", five, centred(240, 115), pxpm, true},
        {"2.74 m² for 5 m²", five, centred(200, 137), pxpm, false},
        {"7.24 m² for 5 m²", five, centred(400, 181), pxpm, true},
        {"7.26 m² for 5 m²", five, centred(330, 220), pxpm, false},
        {"1 x 12 m for 12 m²", twelve, rect(-50, -600, 50, 600), pxpm, true},
        {"1 x 14 m for 12 m²", twelve, rect(-50, -700, 50, 700), pxpm, false},
        {"1 x 14 m for a corridor", corridor, rect(-50, -700, 50, 700), pxpm, true},
        {"sparse L for a plain room", plain, sparse_ell, pxpm, false},
        {"sparse L for a hall", hall, sparse_ell, pxpm, true},
        {"label 0.5 m outside", {ten.name, 10.0, {0, 0}}, outside, pxpm, true},
        {"label 0.6 m outside", {ten.name, 10.0, {-10, 0}}, outside, pxpm, false},
        {"label far off without printed area",
         {plain.name, 0.0, {-5000, 0}},
         centred(side, side),
         pxpm,
         false},
        {"label centre not a number", {plain.name, 0.0, {nan, nan}}, centred(side, side), pxpm, true},
        {"printed area not a number", {plain.name, nan, {0, 0}}, centred(side, side), pxpm, true},
        {"no scale", ten, centred(side, side), 0.0, false},
        {"scale not a number", ten, centred(side, side), nan, false},
        {"two points", ten, {{0, 0}, {100, 100}}, pxpm, false},
        {"collinear points", ten, {{0, 0}, {100, 0}, {200, 0}}, pxpm, false},
        {"a coordinate not a number", ten, {{0, 0}, {nan, 0}, {0, 300}, {300, 300}}, pxpm, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auto_room_polygon_plausible(c.label, c.points, c.scale), c.plausible) << c.what;
}

// A 6 x 4 m room whose lower side has a niche depth units deep from x = x0 to x1.
PointList room_with_niche(double x0, double x1, double depth)
{
    return {{0, 0}, {x0, 0}, {x0, depth}, {x1, depth}, {x1, 0}, {600, 0}, {600, 400}, {0, 400}};
}

TEST(RoomOutlines, NotchesStraightened)
{
    struct Case
    {
        const char* what;
        PointList points;
        double scale;
        std::size_t notches_points;
        std::size_t gross_points;
    };
    const std::vector<Case> cases{
        // A door niche 0.2 m deep and 1 m wide goes, and the corners left on the side are collinear.
        {"door niche", room_with_niche(200, 300, 20), pxpm, 4, 4},
        {"niche 1 m deep", room_with_niche(200, 300, 100), pxpm, 8, 0},
        // Straightening this one grows the area by 15 %: fine for walls, not for the hole match.
        {"wide niche 0.8 m deep", room_with_niche(100, 500, 80), pxpm, 4, 8},
        {"no scale", room_with_niche(200, 300, 20), 0.0, 8, 8},
        {"four points", rect(0, 0, 600, 400), pxpm, 4, 4},
        {"closing point repeated", {{0, 0}, {600, 0}, {600, 400}, {0, 400}, {0, 0}}, pxpm, 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(straighten_polygon_notches(c.points, c.scale).size(), c.notches_points) << c.what;
        const PointList gross = room_points_for_gross_cutout(c.points, c.scale);
        if (c.gross_points > 0) {
            EXPECT_EQ(gross.size(), c.gross_points) << c.what;
        }
        EXPECT_LE(polygon_area(gross), 1.02 * polygon_area(c.points) + 1e-6) << c.what;
    }
    const PointList straight = straighten_polygon_notches(room_with_niche(200, 300, 20), pxpm);
    EXPECT_NEAR(polygon_area(straight), 240000, 1e-6);
}

TEST(RoomOutlines, ProtrusionsCutWithoutGrowing)
{
    // A bay 0.3 m deep and 1 m wide out of the lower side.
    const PointList bay{{0, 0}, {200, 0}, {220, -30}, {280, -30}, {300, 0}, {600, 0}, {600, 400}, {0, 400}};
    struct Case
    {
        const char* what;
        double limit;
        double area;
    };
    const std::vector<Case> cases{
        {"room area as the limit", 240000, 240000},
        {"no limit", 0, polygon_area(bay)},
        {"limit below the cut outline", 200000, polygon_area(bay)},
    };
    for (const Case& c : cases) {
        const PointList cut = straighten_room_cutout_protrusions(bay, pxpm, c.limit);
        EXPECT_NEAR(polygon_area(cut), c.area, 1e-6) << c.what;
    }
    // Filling an inward niche would add area: whatever is cut, the area never grows.
    const PointList niche = room_with_niche(200, 300, 100);
    EXPECT_LE(polygon_area(straighten_room_cutout_protrusions(niche, pxpm, 1e9)), polygon_area(niche));
    // The simplified outline for the hole match drops the bay too.
    const PointList simple = room_points_for_gross_cutout(bay, pxpm);
    EXPECT_EQ(simple.size(), 4u);
    EXPECT_NEAR(polygon_area(simple), 240000, 1e-6);
}

TEST(RoomOutlines, BadOutlinesNeverFail)
{
    PointList circle;
    for (int i = 0; i < 10000; ++i)
        circle.push_back({500 * std::cos(2 * pi * i / 10000), 500 * std::sin(2 * pi * i / 10000)});
    PointList repeated;
    for (const Point& p : room_with_niche(200, 300, 20)) {
        repeated.push_back(p);
        repeated.push_back(p);
    }
    const std::vector<PointList> outlines{
        {{0, 0}, {600, 400}, {600, 0}, {0, 400}, {300, 450}}, // bow-tie with a tail
        {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 0}},     // collinear
        {{0, 0}, {nan, 0}, {600, 0}, {600, 400}, {0, 400}},
        {{0, 0}, {1e300, 0}, {600, 0}, {600, 400}, {0, 400}},
        repeated,
        circle,
    };
    for (const PointList& points : outlines) {
        for (const PointList& got :
             {straighten_polygon_notches(points, pxpm), room_points_for_gross_cutout(points, pxpm),
              straighten_room_cutout_protrusions(points, pxpm, 1e12)}) {
            EXPECT_LE(got.size(), points.size());
            // Every point kept is one of the input's.
            for (const Point& p : got)
                EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&p](const Point& q) {
                    return (p.x == q.x || (std::isnan(p.x) && std::isnan(q.x))) && p.y == q.y;
                }));
        }
    }
    EXPECT_EQ(room_points_for_gross_cutout(repeated, pxpm).size(), 4u);
}

} // namespace
} // namespace kelvoran
