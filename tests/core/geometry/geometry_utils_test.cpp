/*
 * Checks the plane-geometry helpers on points, polylines and polygons, then the GEOS-backed shapes
 * built from them, mostly by running tables of labelled inputs through a function and comparing
 * with numbers worked out by hand. The row labels go into the failure messages, so a failing row
 * names itself. Where a hand-made number would say too little, a result is held against a second
 * way of getting it: a repair against its own repetition, a threaded union against the plain one,
 * a measured area against an overlay. As on screen, y grows downwards. The tests share only
 * constant fixtures, so their order does not matter.
 */
#include "kelvoran/geometry/geometry.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/geometry/shape_collections.h"
#include "kelvoran/pdf/pdf_types.h"
#include "kelvoran/project/measurement_record.h"

#include <QPointF>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvoran {
namespace {

// An absolute tolerance, fit for coordinates and areas up to a few hundred. Much larger areas need
// a relative one, as the repair test uses, because the rounding error of a double grows with its
// value.
constexpr double eps = 1e-9;
// Compares unequal to everything, itself included, so a result expected to be NaN has to be tested
// with std::isnan; EXPECT_EQ and EXPECT_NEAR would fail on it.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The L-shaped polyline most cases run on: right 10, then down 10.
const PointList ell{{0, 0}, {10, 0}, {10, 10}};
// Four corners with no repeated closing point. The functions decide for themselves whether the
// side from (0, 10) back to (0, 0) counts: the area is 100 with it, while the polyline length is
// 30 without it.
const PointList square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// ASSERT_EQ leaves only this helper, not the test that called it, so later rows still run after a
// length mismatch. It must come before the loop, which indexes expected by the size of actual.
// ASSERT macros also require the function to return void.
void expect_points(const PointList& actual, const PointList& expected, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, eps) << what << " point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, eps) << what << " point " << i;
    }
}

// Goes through the list comparison so that both share one tolerance; a failure therefore always
// reads "point 0" after the label.
void expect_point(const Point& actual, const Point& expected, const std::string& what)
{
    expect_points({actual}, {expected}, what);
}

TEST(GeometryUtils, AreaCentroidAndLength)
{
    // The same points are read in two ways: area and centroid take them as a closed ring, length
    // as an open line. A new row must leave the closing side out of its length.
    struct Case
    {
        const char* what;
        PointList points;
        double area;
        Point centroid;
        double length;
    };
    // The L-shaped room is a 20 x 10 slab, centred at y = 5, plus a 10 x 10 block centred at y =
    // 15: area 300, centroid y (200 * 5 + 100 * 15) / 300 = 25/3, and x the same by symmetry.
    // Without area there is no area-weighted centre, so the plain mean of the points is expected:
    // 0, 3 and 9 give 4, not the middle 4.5.
    const std::vector<Case> cases = {
        {"square", square, 100, {5, 5}, 30},
        {"square wound the other way", {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, 100, {5, 5}, 30},
        {"right triangle", {{0, 0}, {6, 0}, {0, 3}}, 9, {2, 1}, 6 + std::hypot(6, 3)},
        {"L-shaped room",
         {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
         300,
         {25.0 / 3, 25.0 / 3},
         60},
        {"two points: the mean", {{0, 0}, {4, 0}}, 0, {2, 0}, 4},
        {"collinear points: the mean", {{0, 0}, {3, 0}, {9, 0}}, 0, {4, 0}, 9},
        {"one point", {{3, 4}}, 0, {3, 4}, 0},
        {"no points", {}, 0, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(polygon_area(c.points), c.area, eps) << c.what;
        expect_point(polygon_centroid(c.points), c.centroid, c.what);
        EXPECT_NEAR(polyline_length(c.points), c.length, eps) << c.what;
    }
    // The short module offers the very same functions.
    EXPECT_EQ(geometry::polygon_area(square), polygon_area(square));
    // Compared exactly, which is sound here because 9 + 16 = 25 and its root 5 are all exact in a
    // double.
    EXPECT_EQ(geometry::dist(Point{0, 0}, Point{3, 4}), 5.0);
}

// The keyhole runs its seam from (5, 10) to (5, 7) once in each direction, so the seam encloses
// nothing and must not flip the answer for points beside it, such as (4, 8). Fewer than three
// points enclose nothing, and a NaN coordinate is outside.
TEST(GeometryUtils, PointInPolygonWithHoles)
{
    // A square with a square hole, drawn as one outline that reaches the hole along x = 5.
    const PointList keyhole{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 7},  {7, 7},
                            {7, 3}, {3, 3},  {3, 7},   {5, 7},  {5, 10}, {0, 10}};
    struct Case
    {
        const char* what;
        Point point;
        PointList polygon;
        bool inside;
    };
    const std::vector<Case> cases = {
        {"inside the square", {5, 5}, square, true},
        {"right of the square", {15, 5}, square, false},
        {"above the square", {5, -1}, square, false},
        {"in the notch of an L", {15, 15}, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, false},
        {"in the hole", {5, 5}, keyhole, false},
        {"around the hole", {1, 1}, keyhole, true},
        {"right of the hole", {8, 5}, keyhole, true},
        {"above the hole", {4, 8}, keyhole, true},
        {"two points", {1, 0}, {{0, 0}, {2, 0}}, false},
        {"not a number", {nan, 5}, square, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(point_in_polygon(c.point, c.polygon), c.inside) << c.what;
}

// The foot of the perpendicular is held to the segment's ends. For (-3, 4) it would fall at x =
// -3, so the start (0, 0) counts and the distance is hypot(3, 4) = 5; (13, 4) does the same at the
// other end. A segment of no length has no direction to project on and is measured as a point.
TEST(GeometryUtils, PointToSegmentDistance)
{
    EXPECT_NEAR(point_to_segment_distance({5, 3}, {0, 0}, {10, 0}), 3, eps);
    EXPECT_NEAR(point_to_segment_distance({-3, 4}, {0, 0}, {10, 0}), 5, eps);
    EXPECT_NEAR(point_to_segment_distance({13, 4}, {0, 0}, {10, 0}), 5, eps);
    EXPECT_NEAR(point_to_segment_distance({3, 4}, {0, 0}, {0, 0}), 5, eps);
}

TEST(GeometryUtils, ProjectionOntoPolyline)
{
    struct Case
    {
        const char* what;
        PointList points;
        Point point;
        // In order: the projected point, the segment's index, the fraction t along that segment,
        // the length along the whole line, and the distance from the given point. For (12, 5) on
        // ell that is (10, 5), segment 1, t 0.5, 10 + 5 = 15 along, and 2 away.
        PolylinePosition expected;
    };
    // A tie goes to the earlier segment, which fixes how a shared corner is reported: (13, -3)
    // gives segment 0 with t = 1, never segment 1 with t = 0. A zero-length segment can win too,
    // and then t is 0 instead of a division by its length. It still takes up an index, so the
    // segment after it is number 1.
    const std::vector<Case> cases = {
        {"on the first segment", ell, {5, 3}, {{5, 0}, 0, 0.5, 5, 3}},
        {"on the second segment", ell, {12, 5}, {{10, 5}, 1, 0.5, 15, 2}},
        {"before the start", ell, {-3, 4}, {{0, 0}, 0, 0, 0, 5}},
        {"past the end", ell, {10, 14}, {{10, 10}, 1, 1, 20, 4}},
        {"equally near the corner from both segments: the earlier",
         ell,
         {13, -3},
         {{10, 0}, 0, 1, 10, std::hypot(3, 3)}},
        {"past a zero-length segment", {{0, 0}, {0, 0}, {10, 0}}, {5, 2}, {{5, 0}, 1, 0.5, 5, 2}},
        {"at a zero-length segment", {{0, 0}, {0, 0}, {10, 0}}, {-1, 0}, {{0, 0}, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::optional<PolylinePosition> pos = project_point_onto_polyline_pos(c.point, c.points);
        ASSERT_TRUE(pos) << c.what;
        expect_point(pos->point, c.expected.point, c.what);
        EXPECT_EQ(pos->seg, c.expected.seg) << c.what;
        EXPECT_NEAR(pos->t, c.expected.t, eps) << c.what;
        EXPECT_NEAR(pos->along, c.expected.along, eps) << c.what;
        EXPECT_NEAR(pos->distance, c.expected.distance, eps) << c.what;
        // The shorter function must give the same point as the detailed one, so every row runs
        // through both.
        const std::optional<Point> projected = project_point_onto_polyline(c.point, c.points);
        ASSERT_TRUE(projected) << c.what;
        expect_point(*projected, c.expected.point, c.what);
    }
    // No position comes back for fewer than two points, as there is no segment, nor for a NaN
    // point; callers have to test the optional before reading it.
    EXPECT_FALSE(project_point_onto_polyline_pos({1, 1}, {{0, 0}}));
    EXPECT_FALSE(project_point_onto_polyline({1, 1}, {}));
    EXPECT_FALSE(project_point_onto_polyline_pos({nan, 1}, ell));
}

// Picking the nearest segment knows no tolerance, while the hit distance does. That is why (5,
// 6.001) still yields index 0 but no hit. The limit itself counts as a hit, as (5, 6) at exactly 6
// shows.
TEST(GeometryUtils, NearestSegmentAndHitDistance)
{
    const PointList open_square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case
    {
        const char* what;
        PointList points;
        Point point;
        int index;
        std::optional<double> hit; // with the default tolerance of 6
    };
    const std::vector<Case> cases = {
        {"near the first segment", open_square, {5, 1}, 0, 1.0},
        {"near the second segment", open_square, {9, 5}, 1, 1.0},
        {"near the third segment", open_square, {5, 9}, 2, 1.0},
        {"the open side is no segment: a corner is nearest", open_square, {-1, 5}, 0, std::hypot(1.0, 5.0)},
        {"equally near three segments: the first", open_square, {5, 5}, 0, 5.0},
        {"equally near a corner: the earlier", open_square, {11, -1}, 0, std::sqrt(2.0)},
        {"just within the tolerance", {{0, 0}, {10, 0}}, {5, 6}, 0, 6.0},
        {"just outside the tolerance", {{0, 0}, {10, 0}}, {5, 6.001}, 0, std::nullopt},
        {"after a zero-length segment", {{0, 0}, {0, 0}, {10, 0}}, {5, 1}, 1, 1.0},
        {"one point", {{0, 0}}, {0, 0}, -1, std::nullopt},
        {"no points", {}, {0, 0}, -1, std::nullopt},
        {"not a number", open_square, {nan, nan}, -1, std::nullopt},
    };
    // A missing segment is reported as index -1, a missing hit as an empty optional; the two are
    // checked separately because an index alone does not imply a hit.
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_segment_index(c.points, c.point), c.index) << c.what;
        const std::optional<double> hit = polyline_hit_distance(c.points, c.point);
        ASSERT_EQ(hit.has_value(), c.hit.has_value()) << c.what;
        if (hit) {
            EXPECT_NEAR(*hit, *c.hit, eps) << c.what;
        }
    }
    // From (-1, 5) the nearest corners lie hypot(1, 5), about 5.1, away, so 6 reaches them and 4
    // does not. Were the open side from (0, 10) to (0, 0) counted as a segment, it would lie 1
    // away and the second call would hit.
    EXPECT_TRUE(polyline_hit_distance(open_square, {-1, 5}, 6.0));
    EXPECT_FALSE(polyline_hit_distance(open_square, {-1, 5}, 4.0));
}

// One point is its own marker: (3, 4) lies 5 from the origin, so a tolerance of 5.0 still hits and
// 4.9 does not. The fallback of -1 can never be a distance, so a missing hit shows up as an
// ordinary failed comparison.
TEST(GeometryUtils, MarkerHitDistance)
{
    EXPECT_NEAR(marker_hit_distance({{3, 4}}, {0, 0}, 5.0).value_or(-1), 5.0, eps);
    EXPECT_FALSE(marker_hit_distance({{3, 4}}, {0, 0}, 4.9));
    // A longer list has its marker at the mean of its points.
    EXPECT_NEAR(marker_hit_distance(square, {5, 6}, 2.0).value_or(-1), 1.0, eps);
    EXPECT_FALSE(marker_hit_distance({}, {0, 0}, 100.0));
}

// Both clicks are first projected onto the line and the cut is made at the projections: (2, 1)
// becomes (2, 0). The piece always runs in the line's own direction, whichever click came first,
// and the remainders follow in line order. A remainder of no length is left out, so cutting from
// the start gives one remainder and cutting the whole line gives none.
TEST(GeometryUtils, CutPieceOutOfPolyline)
{
    struct Case
    {
        const char* what;
        Point start;
        Point end;
        PointList piece;
        std::vector<PointList> remainders;
    };
    const std::vector<Case> cases = {
        {"across the corner",
         {2, 1},
         {10, 4},
         {{2, 0}, {10, 0}, {10, 4}},
         {{{0, 0}, {2, 0}}, {{10, 4}, {10, 10}}}},
        {"clicked in reverse order",
         {10, 4},
         {2, 1},
         {{2, 0}, {10, 0}, {10, 4}},
         {{{0, 0}, {2, 0}}, {{10, 4}, {10, 10}}}},
        {"within one segment",
         {2, 1},
         {7, -1},
         {{2, 0}, {7, 0}},
         {{{0, 0}, {2, 0}}, {{7, 0}, {10, 0}, {10, 10}}}},
        {"from before the start", {-5, 0}, {10, 4}, {{0, 0}, {10, 0}, {10, 4}}, {{{10, 4}, {10, 10}}}},
        {"from a vertex: no doubled points",
         {10, 0},
         {10, 4},
         {{10, 0}, {10, 4}},
         {{{0, 0}, {10, 0}}, {{10, 4}, {10, 10}}}},
        {"the whole line", {-1, -1}, {11, 11}, ell, {}},
    };
    for (const Case& c : cases) {
        const std::optional<PolylineCut> cut = extract_polyline_between_points(ell, c.start, c.end);
        ASSERT_TRUE(cut) << c.what;
        expect_points(cut->piece, c.piece, c.what);
        ASSERT_EQ(cut->remainders.size(), c.remainders.size()) << c.what;
        for (std::size_t i = 0; i < c.remainders.size(); ++i)
            expect_points(cut->remainders[i], c.remainders[i], c.what);
    }
    // Both clicks land on (5, 0), which would leave a piece without length. The calls below fail
    // for related reasons: a single point, a line whose points coincide, and a click that is NaN.
    EXPECT_FALSE(extract_polyline_between_points(ell, {5, 1}, {5, -1})) << "both clicks project to one place";
    EXPECT_FALSE(extract_polyline_between_points({{0, 0}}, {0, 0}, {1, 0}));
    EXPECT_FALSE(extract_polyline_between_points({{0, 0}, {0, 0}}, {0, 0}, {1, 0}));
    EXPECT_FALSE(extract_polyline_between_points(ell, {nan, 0}, {1, 0}));
}

// The three edits differ from the cut in that they take the given point as it is and do not
// project it onto the line: inserting (5, 1) into ell puts (5, 1) there, not (5, 0). Input that
// cannot be used returns the list unchanged, except for the split, which returns nothing.
TEST(GeometryUtils, InsertDeleteAndSplitPoints)
{
    struct InsertCase
    {
        const char* what;
        PointList points;
        Point point;
        bool closed;
        PointList expected;
    };
    // For the closed square, (-1, 5) is 1 from the closing side, so the new point goes at the end
    // of the list. Taken as open, that side is gone and the first and third segments tie at
    // hypot(1, 5), so the point lands after index 0. Two points closed would only repeat their one
    // segment backwards.
    const std::vector<InsertCase> inserts = {
        {"into the first segment", ell, {5, 1}, false, {{0, 0}, {5, 1}, {10, 0}, {10, 10}}},
        {"into the second segment", ell, {12, 5}, false, {{0, 0}, {10, 0}, {12, 5}, {10, 10}}},
        {"closing segment of a closed figure",
         square,
         {-1, 5},
         true,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-1, 5}}},
        {"open figure: tie goes to the first segment",
         square,
         {-1, 5},
         false,
         {{0, 0}, {-1, 5}, {10, 0}, {10, 10}, {0, 10}}},
        {"two points have no closing segment", {{0, 0}, {10, 0}}, {5, 1}, true, {{0, 0}, {5, 1}, {10, 0}}},
        {"one point stays as it is", {{0, 0}}, {5, 1}, false, {{0, 0}}},
        {"not a number changes nothing", ell, {nan, 1}, false, ell},
    };
    for (const InsertCase& c : inserts)
        expect_points(insert_point_on_nearest_segment(c.points, c.point, c.closed), c.expected, c.what);

    struct DeleteCase
    {
        const char* what;
        PointList points;
        Point point;
        // The list is left alone once it has this many points or fewer. An empty list must survive
        // even a minimum of -1, where the count alone would allow a deletion.
        int min_points;
        PointList expected;
    };
    // The point (5, 0) is 5 away from both (0, 0) and (10, 0); the earlier one is removed, so the
    // result starts at (10, 0).
    const std::vector<DeleteCase> deletes = {
        {"at the minimum", ell, {10, 0}, 3, ell},
        {"nearest vertex", square, {9, 9}, 3, {{0, 0}, {10, 0}, {0, 10}}},
        {"equally near: the first", square, {5, 0}, 3, {{10, 0}, {10, 10}, {0, 10}}},
        {"empty list", {}, {0, 0}, -1, {}},
        {"not a number changes nothing", square, {nan, 0}, 0, square},
    };
    for (const DeleteCase& c : deletes)
        expect_points(delete_nearest_point(c.points, c.point, c.min_points), c.expected, c.what);

    struct SplitCase
    {
        const char* what;
        Point point;
        PointList first;
        PointList second;
    };
    // The split point belongs to both halves, as the last point of the first and the first point
    // of the second, so the halves stay joined when drawn.
    const std::vector<SplitCase> splits = {
        {"off the line: kept as given", {5, 1}, {{0, 0}, {5, 1}}, {{5, 1}, {10, 0}, {10, 10}}},
        {"on the second segment", {11, 6}, {{0, 0}, {10, 0}, {11, 6}}, {{11, 6}, {10, 10}}},
    };
    for (const SplitCase& c : splits) {
        const auto parts = split_polyline_at_nearest_segment(ell, c.point);
        ASSERT_TRUE(parts) << c.what;
        expect_points(parts->first, c.first, c.what);
        expect_points(parts->second, c.second, c.what);
    }
    EXPECT_FALSE(split_polyline_at_nearest_segment({{0, 0}}, {0, 0}));
    EXPECT_FALSE(split_polyline_at_nearest_segment(ell, {nan, nan}));
}

// In the first case (0, 0.5) is dropped for being within 1 of (0, 0), and (0, 1.2) stays: it is
// only 0.7 from the dropped point but 1.2 from the last one kept. Measuring against the
// predecessor would let a dense run of points vanish altogether.
TEST(GeometryUtils, DedupeAndCollinearCleanUp)
{
    // Points are measured against the last point kept, not against their predecessor.
    expect_points(dedupe_polyline_points({{0, 0}, {0, 0.5}, {0, 1.2}, {0, 1.2}}, 1.0), {{0, 0}, {0, 1.2}},
                  "dedupe against the last kept");
    expect_points(dedupe_polyline_points({{0, 0}, {0, 0}, {1e-3, 0}}, -5.0), {{0, 0}, {1e-3, 0}},
                  "negative tolerance counts as 0");
    expect_points(dedupe_polygon_points({{0, 0}, {10, 0}, {10, 10}, {0, 0}}), {{0, 0}, {10, 0}, {10, 10}},
                  "closing repeat dropped");
    expect_points(dedupe_polygon_points({{0, 0}, {0, 0}}), {{0, 0}}, "one point remains");

    struct Case
    {
        const char* what;
        PointList points;
        double factor;
        PointList expected;
    };
    // A vertex goes only when the line runs on through it. At the sharp reversal (10, 0) lies on
    // one line with its neighbours, yet it stays because the outline turns back there. When
    // removal would leave too little for a polygon, as with four points in a row, the whole list
    // comes back untouched, the removable points included.
    const std::vector<Case> cases = {
        {"midpoint of an edge", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.15, square},
        {"slight bend within the factor", {{0, 0}, {5, 0.05}, {10, 0}, {10, 10}, {0, 10}}, 0.15, square},
        {"slight bend beyond the factor",
         {{0, 0}, {5, 0.05}, {10, 0}, {10, 10}, {0, 10}},
         0.05,
         {{0, 0}, {5, 0.05}, {10, 0}, {10, 10}, {0, 10}}},
        {"a sharp reversal stays",
         {{0, 0}, {10, 0}, {5, 0}, {5, 5}},
         0.15,
         {{0, 0}, {10, 0}, {5, 0}, {5, 5}}},
        {"triangle unchanged", {{0, 0}, {10, 0}, {0, 10}}, 0.15, {{0, 0}, {10, 0}, {0, 10}}},
        {"too few would remain",
         {{0, 0}, {5, 0}, {10, 0}, {15, 0}},
         0.15,
         {{0, 0}, {5, 0}, {10, 0}, {15, 0}}},
        {"repeated closing point", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 0.15, square},
    };
    for (const Case& c : cases)
        expect_points(remove_collinear_polygon_points(c.points, c.factor), c.expected, c.what);
}

// The notch runs from (0, 0) over b and c to d. Its span is the length from the start to d, 30 in
// most rows, and its depth is how far b and c lie from that base line. The even notch has depth 5
// on both sides, so it passes for depths 2 to 10 with a span up to 50 and fails as soon as one
// limit is moved past 5 or below 30.
TEST(GeometryUtils, NotchStraightening)
{
    struct Case
    {
        const char* what;
        Point b;
        Point c;
        Point d;
        double min_depth, max_depth, max_span;
        bool straighten;
    };
    const Point d{30, 0};
    // Unequal depths are accepted up to a point: 5 and 7 pass. The bottom must also run roughly
    // along the base, which (14, 4) to (15, 6) does not, although both depths are within limits.
    // With d on the start there is no base line to measure from, and a NaN corner is refused.
    const std::vector<Case> cases = {
        {"even notch", {10, 5}, {20, 5}, d, 2, 10, 50, true},
        {"span too long", {10, 5}, {20, 5}, d, 2, 10, 20, false},
        {"too shallow", {10, 5}, {20, 5}, d, 6, 10, 50, false},
        {"too deep", {10, 5}, {20, 5}, d, 2, 4, 50, false},
        {"depths a little apart", {2, 5}, {28, 7}, d, 2, 12, 50, true},
        {"depths too far apart", {2, 5}, {28, 15}, d, 2, 12, 50, false},
        {"bottom not parallel", {14, 4}, {15, 6}, d, 2, 10, 50, false},
        {"bottom of no length", {15, 5}, {15, 5}, d, 2, 10, 50, false},
        {"no span", {10, 5}, {20, 5}, {0, 0}, 0, 10, 50, false},
        {"not a number", {nan, 5}, {20, 5}, d, 2, 10, 50, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            polygon_notch_can_be_straightened({0, 0}, c.b, c.c, c.d, c.min_depth, c.max_depth, c.max_span),
            c.straighten)
            << c.what;
}

// The input need not be sorted, and the NaN is dropped. 1 and 1.4 are 0.4 apart and merge to their
// mean 1.2. 1.8 is within 0.5 of 1.4 but 0.6 from that mean, so it stays on its own; close values
// do not chain into one long group. 10 and 10.2 give 10.1.
TEST(GeometryUtils, MergeNearbyValues)
{
    const std::vector<double> merged = merge_nearby_sorted_values({5, 1, 1.4, 1.8, 10, nan, 10.2}, 0.5);
    const std::vector<double> expected{1.2, 1.8, 5, 10.1};
    ASSERT_EQ(merged.size(), expected.size());
    for (std::size_t i = 0; i < merged.size(); ++i)
        EXPECT_NEAR(merged[i], expected[i], eps);
    EXPECT_TRUE(merge_nearby_sorted_values({}, 1.0).empty());
}

TEST(GeometryUtils, OrthoRule)
{
    struct Case
    {
        const char* what;
        Point point;
        Point reference;
        double tolerance_deg;
        Point expected;
    };
    // A snapped point keeps its coordinate along the main direction and takes the other from the
    // reference: (-95, 52) from (5, 50) is 2 off over 100, about 1.1 degrees, and becomes (-95,
    // 50). A tolerance of 0 acts as a small positive one, so (100, 0.1) at 0.06 degrees still
    // snaps. At exactly 45 degrees the vertical wins and x is replaced.
    const std::vector<Case> cases = {
        {"2.3 degrees off horizontal", {100, 4}, {0, 0}, 5, {100, 0}},
        {"5.7 degrees stays free", {100, 10}, {0, 0}, 5, {100, 10}},
        {"wider tolerance", {100, 10}, {0, 0}, 6, {100, 0}},
        {"mainly vertical", {4, 100}, {0, 0}, 5, {0, 100}},
        {"leftwards from an offset reference", {-95, 52}, {5, 50}, 5, {-95, 50}},
        {"tolerance 0 still snaps within 0.1 degrees", {100, 0.1}, {0, 0}, 0, {100, 0}},
        {"tolerance 0 leaves 0.57 degrees free", {100, 1}, {0, 0}, 0, {100, 1}},
        {"45 degrees counts as vertical", {10, 10}, {0, 0}, 45, {0, 10}},
        {"on the reference", {3, 3}, {3, 3}, 5, {3, 3}},
        {"not a number", {nan, 3}, {0, 0}, 5, {nan, 3}},
    };
    for (const Case& c : cases) {
        const Point p = ortho_constrained_point(c.point, c.reference, c.tolerance_deg);
        // expect_point cannot confirm a NaN, so such a row is tested by hand. Its y is compared
        // exactly, because the point has to come back unchanged.
        if (std::isnan(c.expected.x)) {
            EXPECT_TRUE(std::isnan(p.x)) << c.what;
            EXPECT_EQ(p.y, c.expected.y) << c.what;
        } else {
            expect_point(p, c.expected, c.what);
        }
    }

    // The corner that lines a new point up with the figure's start.
    struct CornerCase
    {
        const char* what;
        Point point;
        Point start;
        Point reference;
        // A distance from the corner here, not an angle as in the table above.
        double tolerance;
        Point expected;
    };
    // For a mainly horizontal move the corner takes x from the start and y from the reference,
    // here (100, 50). (98, 52) is about 2.8 from it and snaps even at tolerance 0, so a built-in
    // minimum applies; (90, 52) is about 10.2 away and needs the 12. A mainly vertical move swaps
    // the roles: x from the reference, y from the start.
    const std::vector<CornerCase> corners = {
        {"horizontal move near the start's vertical", {98, 52}, {100, 0}, {0, 50}, 0, {100, 50}},
        {"too far from the corner", {90, 52}, {100, 0}, {0, 50}, 0, {90, 52}},
        {"a larger tolerance reaches it", {90, 52}, {100, 0}, {0, 50}, 12, {100, 50}},
        {"vertical move near the start's horizontal", {51, 98}, {0, 100}, {50, 0}, 0, {50, 100}},
    };
    for (const CornerCase& c : corners)
        expect_point(ortho_start_line_intersection_point(c.point, c.start, c.reference, c.tolerance),
                     c.expected, c.what);
}

// A positive angle turns the x axis towards the y axis, which looks clockwise on screen: (10, 0)
// becomes (0, 10). For another base the offset is turned and the base added back, so (12, 5) about
// (2, 5) has the offset (10, 0), turned to (-10, 0), and ends at (-8, 5).
TEST(GeometryUtils, RotationAndLineCrossings)
{
    constexpr double pi = std::numbers::pi;
    expect_point(rotate_point_around_base({10, 0}, {0, 0}, pi / 2), {0, 10}, "quarter turn");
    expect_point(rotate_point_around_base({12, 5}, {2, 5}, pi), {-8, 5}, "half turn about another base");

    EXPECT_NEAR(rotation_delta_angle({0, 0}, {1, 0}, {0, 1}).value_or(0), pi / 2, eps);
    // Across the negative x axis the difference is not folded back into -pi..pi.
    EXPECT_NEAR(rotation_delta_angle({0, 0}, {-1, -1e-3}, {-1, 1e-3}).value_or(0), 2 * pi - 2e-3, 1e-6);
    // A ray that starts and ends on the base has no direction, so there is no angle to report,
    // rather than an angle of 0 that would pass for a real result.
    EXPECT_FALSE(rotation_delta_angle({1, 1}, {1, 1}, {0, 1}));
    EXPECT_FALSE(rotation_delta_angle({0, 0}, {1, 0}, {nan, 1}));

    struct Case
    {
        const char* what;
        Point a1, a2, b1, b2;
        std::optional<Point> crossing;
    };
    // The arguments name infinite lines, not segments: (0, 0) to (1, 1) and (10, 0) to (9, 1)
    // never touch as drawn but meet at (5, 5) when extended. A caller that needs a crossing within
    // the segments has to check that itself.
    const std::vector<Case> cases = {
        {"crossing segments", {0, 0}, {10, 0}, {5, -5}, {5, 5}, Point{5, 0}},
        {"lines beyond their segments", {0, 0}, {1, 1}, {10, 0}, {9, 1}, Point{5, 5}},
        {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, std::nullopt},
        {"degenerate line", {3, 3}, {3, 3}, {0, 1}, {10, 1}, std::nullopt},
        {"not a number", {nan, 0}, {10, 0}, {5, -5}, {5, 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Point> p = line_intersection(c.a1, c.a2, c.b1, c.b2);
        ASSERT_EQ(p.has_value(), c.crossing.has_value()) << c.what;
        if (p)
            expect_point(*p, *c.crossing, c.what);
    }
}

TEST(GeometryUtils, OffsetsTowardsSidePoint)
{
    // Fixes the sign: a positive offset moves a line that runs right towards larger y, and one
    // that runs down towards smaller x. The fallback and the side-point function below rely on the
    // same sign.
    expect_points(offset_segment_points({0, 0}, {10, 0}, 2), {{0, 2}, {10, 2}}, "positive offset");
    expect_points(offset_segment_points({0, 0}, {10, 0}, -2), {{0, -2}, {10, -2}}, "negative offset");
    expect_points(offset_segment_points({0, 0}, {0, 10}, 1), {{-1, 0}, {-1, 10}}, "downwards segment");
    EXPECT_TRUE(offset_segment_points({4, 4}, {4, 4}, 1).empty());

    struct FallbackCase
    {
        const char* what;
        PointList points;
        double offset;
        PointList expected;
    };
    // Each segment is moved on its own and neighbouring ones are joined where their moved lines
    // cross: ell at 1 gives y = 1 and x = 9, so the corner is (9, 1). In a straight run the
    // neighbours are parallel and have no such crossing, so the middle point is simply moved
    // across. Zero-length segments are passed over, and if none is left the result is empty.
    const std::vector<FallbackCase> fallbacks = {
        {"around a corner", ell, 1, {{0, 1}, {9, 1}, {9, 10}}},
        {"outside the corner", ell, -1, {{0, -1}, {11, -1}, {11, 10}}},
        {"zero-length segment skipped", {{0, 0}, {10, 0}, {10, 0}, {10, 10}}, 1, {{0, 1}, {9, 1}, {9, 10}}},
        {"straight on: parallel neighbours", {{0, 0}, {5, 0}, {10, 0}}, 1, {{0, 1}, {5, 1}, {10, 1}}},
        {"one point", {{1, 1}}, 1, {}},
        {"no usable segment", {{1, 1}, {1, 1}}, 1, {}},
    };
    for (const FallbackCase& c : fallbacks)
        expect_points(offset_polyline_points_fallback(c.points, c.offset), c.expected, c.what);

    // The signed offset moves the line to the side of the point, whichever way the line runs.
    struct SideCase
    {
        const char* what;
        PointList points;
        Point side;
        double expected;
    };
    const std::vector<SideCase> sides = {
        {"below a rightwards line", {{0, 0}, {10, 0}}, {5, 3}, 2},
        {"above a rightwards line", {{0, 0}, {10, 0}}, {5, -3}, -2},
        {"below a leftwards line", {{10, 0}, {0, 0}}, {5, 3}, -2},
        {"inside the corner", ell, {8, 3}, 2},
        {"outside the corner", ell, {12, 5}, -2},
    };
    // The sign chosen is proved by using it: the line is moved by the offset and must end up
    // nearer to the side point. The tolerance of 100 is only there to turn the hit test into a
    // plain distance.
    for (const SideCase& c : sides) {
        const double offset = signed_offset_for_side_point(c.points, c.side, 2);
        EXPECT_EQ(offset, c.expected) << c.what;
        const PointList moved = offset_polyline_points_fallback(c.points, offset);
        const std::optional<double> before = polyline_hit_distance(c.points, c.side, 100);
        const std::optional<double> after = polyline_hit_distance(moved, c.side, 100);
        ASSERT_TRUE(before && after) << c.what;
        // Holds only while the side point is at least 2 from the line, which each row keeps. A
        // point 1 away would be passed by the moved line and end up 1 away on the other side
        // instead of -1.
        EXPECT_NEAR(*after, *before - 2, eps) << c.what << ": moved towards the side point";
    }
    // A point on the line has no side, and the positive offset is taken. The answer is 0, meaning
    // no move, for an offset of 0 or NaN, for a line of one point and for a NaN side point.
    EXPECT_EQ(signed_offset_for_side_point({{0, 0}, {10, 0}}, {5, 0}, 2), 2) << "on the line";
    EXPECT_EQ(signed_offset_for_side_point({{0, 0}, {10, 0}}, {5, 3}, 0), 0);
    EXPECT_EQ(signed_offset_for_side_point({{0, 0}, {10, 0}}, {5, 3}, nan), 0);
    EXPECT_EQ(signed_offset_for_side_point({{0, 0}}, {5, 3}, 2), 0);
    EXPECT_EQ(signed_offset_for_side_point({{0, 0}, {10, 0}}, {nan, 3}, 2), 0);
}

// Shape rings carry GEOS's closing point, so the four corners come back as five points; code that
// copies a ring into a plain point list has to allow for the repeat.
TEST(GeometryUtils, RepairedShapes)
{
    const std::optional<Shape> plain = valid_polygon_shape(square);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->type(), Shape::Type::Polygon);
    EXPECT_NEAR(plain->area(), 100, eps);
    const std::vector<PointList> rings = polygon_rings(*plain);
    ASSERT_EQ(rings.size(), 1u);
    ASSERT_EQ(rings[0].size(), 5u) << "rings keep GEOS's closing point";
    EXPECT_EQ(rings[0].front(), rings[0].back());
    EXPECT_NEAR(polygon_area(rings[0]), 100, eps);

    // A bow-tie crosses itself at (5, 5): both lobes stay, as two polygons.
    const std::optional<Shape> bow_tie = valid_polygon_shape({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    ASSERT_TRUE(bow_tie);
    EXPECT_TRUE(bow_tie->is_valid());
    EXPECT_EQ(bow_tie->type(), Shape::Type::MultiPolygon);
    // Each lobe is a triangle with base 10 and height 5, so 25 apiece. The lobes turn in opposite
    // directions and the ring's signed area is 0, so a result taken from that formula would lose
    // the whole shape.
    EXPECT_NEAR(bow_tie->area(), 50, 1e-6);

    // An outline that runs out and back along a spike: the spike goes, the square stays.
    const std::optional<Shape> spike =
        valid_polygon_shape({{0, 0}, {10, 0}, {10, 5}, {20, 5}, {10, 5}, {10, 10}, {0, 10}});
    ASSERT_TRUE(spike);
    EXPECT_TRUE(spike->is_valid());
    EXPECT_NEAR(spike->area(), 100, 1e-6);

    // Two squares touching at a corner come back as a multipolygon, which has no rings of its own.
    const std::optional<Shape> pair =
        valid_polygon_shape({{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}});
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->type(), Shape::Type::MultiPolygon);
    EXPECT_NEAR(pair->area(), 200, 1e-6);
    EXPECT_EQ(pair->polygons().size(), 2u);
    // A caller that wants the outlines of a multipolygon has to go through polygons(); asking for
    // rings directly gives an empty list, not an error.
    EXPECT_TRUE(polygon_rings(*pair).empty());

    struct NoShape
    {
        const char* what;
        PointList points;
    };
    // No shape comes back for points that enclose nothing or are not finite, so the result must be
    // tested before it is used, even when there are three points or more.
    const std::vector<NoShape> none = {
        {"two points", {{0, 0}, {10, 0}}},          {"collinear", {{0, 0}, {5, 0}, {10, 0}}},
        {"one place", {{3, 3}, {3, 3}, {3, 3}}},    {"not a number", {{0, 0}, {10, nan}, {10, 10}}},
        {"infinite", {{0, 0}, {inf, 0}, {10, 10}}},
    };
    for (const NoShape& c : none)
        EXPECT_FALSE(valid_polygon_shape(c.points)) << c.what;
}

// A shape GEOS has once found valid is repaired again by a plain copy: it must never be taken for
// valid when it is not (it would then pass unrepaired), and the copy must be the very geometry a
// full repair gives, point for point.
TEST(GeometryUtils, RepairingAShapeKnownValidGivesTheSameShape)
{
    // Compares exactly and in order, with no tolerance, since a copy may not shift a vertex, start
    // a ring elsewhere or reorder the parts. Its ASSERT leaves only the lambda.
    auto same = [](const Shape& a, const Shape& b, const std::string& what) {
        const std::vector<Polygon> pa = a.polygons();
        const std::vector<Polygon> pb = b.polygons();
        ASSERT_EQ(pa.size(), pb.size()) << what;
        for (std::size_t i = 0; i < pa.size(); ++i) {
            EXPECT_EQ(pa[i].shell, pb[i].shell) << what << " polygon " << i;
            EXPECT_EQ(pa[i].holes, pb[i].holes) << what << " polygon " << i;
        }
    };
    struct Case
    {
        const char* what;
        Polygon polygon;
        // Whether the outline as drawn is valid, so that its first repair needs no rebuild.
        bool valid_as_drawn;
    };
    const std::vector<Case> cases = {
        {"square", {square, {}}, true},
        {"square with a hole", {square, {{{2, 2}, {4, 2}, {4, 4}, {2, 4}}}}, true},
        {"bow-tie", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, {}}, false},
        {"spike", {{{0, 0}, {10, 0}, {10, 5}, {20, 5}, {10, 5}, {10, 10}, {0, 10}}, {}}, false},
        {"hole crossing the shell", {square, {{{5, 5}, {15, 5}, {15, 8}, {5, 8}}}}, false},
    };
    for (const Case& c : cases) {
        // The steps build on one another: the shape as drawn, its first repair, then the repair of
        // that repair. Known_valid() reads a mark, whereas is_valid() gives the actual answer, so
        // checking both at each step shows that the mark is never ahead of the truth.
        const std::optional<Shape> drawn = unrepaired_polygon_shape(c.polygon);
        ASSERT_TRUE(drawn) << c.what;
        EXPECT_FALSE(drawn->known_valid()) << c.what << ": a shape as drawn was never tested";
        EXPECT_EQ(drawn->is_valid(), c.valid_as_drawn) << c.what;
        const std::optional<Shape> first = repaired_shape(*drawn);
        ASSERT_TRUE(first) << c.what;
        ASSERT_TRUE(first->is_valid()) << c.what;
        // Only a shape that passed GEOS's test is marked; make-valid's output is tested next time.
        EXPECT_EQ(first->known_valid(), c.valid_as_drawn) << c.what;
        // This repair leaves the mark set in every case. For the bow-tie the first repair had to
        // rebuild and stayed unmarked; the second one finds the rebuilt shape valid and marks it.
        const std::optional<Shape> second = repaired_shape(*first);
        ASSERT_TRUE(second) << c.what;
        EXPECT_TRUE(second->known_valid()) << c.what;
        EXPECT_TRUE(second->is_valid()) << c.what;
        same(*second, *first, c.what);
        // The mark travels with copies and with the parts taken out of a marked shape, so those
        // need no new test either.
        const Shape copy = *second;
        EXPECT_TRUE(copy.known_valid()) << c.what;
        for (const Shape& part : shape_parts(*second)) {
            EXPECT_TRUE(part.known_valid()) << c.what;
            EXPECT_TRUE(part.is_valid()) << c.what;
        }
        // drawn has answered is_valid() and been repaired by now, yet its parts are still
        // unmarked: neither asking nor repairing changes the shape that was passed in.
        for (const Shape& part : shape_parts(*drawn))
            EXPECT_FALSE(part.known_valid()) << c.what;
    }
}

// The repair keeps what the outline encloses: every lobe of a self-crossing ring, nothing of a
// spike or a lobe without area, and it never hands back a coordinate or an area that is no number.
TEST(GeometryUtils, RepairKeepsEveryLobeOfAnOutline)
{
    struct Case
    {
        const char* what;
        PointList points;
        // The area the outline encloses, lobe by lobe; none when no shape may come back.
        std::optional<double> area;
        std::size_t parts;
    };
    // Finite points are not enough, because the area has to be finite too. A side of 1e300 squares
    // to 1e600, beyond the largest double of about 1.8e308, so no shape comes back; the bow-tie at
    // 1e150 has the area 0.5 * 1e300, which still fits, and keeps both its lobes.
    const std::vector<Case> cases = {
        {"a square", square, 100, 1},
        {"a bow-tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 50, 2},
        {"the same bow-tie wound the other way", {{0, 10}, {10, 0}, {10, 10}, {0, 0}}, 50, 2},
        // Crossing at (40/7, 20/7): lobes of 80/7 and 500/7, where the ring's signed area is 60.
        {"a bow-tie of unequal lobes", {{0, 0}, {20, 10}, {20, 0}, {0, 4}}, 580.0 / 7.0, 2},
        {"a spike out and back", {{0, 0}, {10, 0}, {10, 5}, {20, 5}, {10, 5}, {10, 10}, {0, 10}}, 100, 1},
        {"every point twice",
         {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}, {0, 10}},
         100,
         1},
        {"a lobe folded flat",
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}, {-10, 5}, {-20, 5}, {-10, 5}, {0, 5}},
         100,
         1},
        {"a bow-tie with one lobe flat",
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {-10, 0}, {-20, 0}},
         100,
         1},
        {"nothing but a line crossed back", {{0, 0}, {10, 0}, {5, 0}, {20, 0}}, std::nullopt, 0},
        {"a point that is not a number", {{0, 0}, {10, 10}, {nan, 0}, {0, 10}}, std::nullopt, 0},
        {"an infinite point", {{0, 0}, {10, 10}, {10, -inf}, {0, 10}}, std::nullopt, 0},
        {"a bow-tie at 1e308, whose area overflows",
         {{0, 0}, {1e308, 1e308}, {1e308, 0}, {0, 1e308}},
         std::nullopt,
         0},
        {"a square at 1e300, whose area overflows",
         {{0, 0}, {1e300, 0}, {1e300, 1e300}, {0, 1e300}},
         std::nullopt,
         0},
        {"a bow-tie at 1e150", {{0, 0}, {1e150, 1e150}, {1e150, 0}, {0, 1e150}}, 0.5e300, 2},
    };
    for (const Case& c : cases) {
        const std::optional<Shape> shape = valid_polygon_shape(c.points);
        ASSERT_EQ(shape.has_value(), c.area.has_value()) << c.what;
        if (!shape)
            continue;
        EXPECT_TRUE(shape->is_valid()) << c.what;
        ASSERT_TRUE(std::isfinite(shape->area())) << c.what;
        // The tolerance is relative because the areas run from 50 to 0.5e300, where an absolute
        // 1e-9 would be far below the spacing of doubles.
        EXPECT_NEAR(shape->area(), *c.area, 1e-9 * *c.area) << c.what;
        const std::vector<Polygon> parts = shape->polygons();
        EXPECT_EQ(parts.size(), c.parts) << c.what;
        for (const Polygon& part : parts) {
            for (const Point& p : part.shell)
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.what;
        }
    }

    // In metres on a page of 100 units per metre: a bow-tie of two 25 m² lobes keeps 50 m², with
    // its holes too.
    Measurement m;
    m.points = {{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}};
    const std::optional<Shape> metres = measurement_polygon_shape(m);
    ASSERT_TRUE(metres);
    EXPECT_NEAR(metres->area() / (100.0 * 100.0), 50.0, 1e-9);
    // The hole is 100 x 200 units, so 2 m² at 100 units per metre, and lies wholly in the left
    // lobe, which at x = 200 reaches from y = 200 to 800. That takes 50 down to 48.
    m.holes = std::vector<PointList>{{{100, 400}, {200, 400}, {200, 600}, {100, 600}}};
    const std::optional<Shape> holed = measurement_polygon_shape(m);
    ASSERT_TRUE(holed);
    EXPECT_NEAR(holed->area() / (100.0 * 100.0), 48.0, 1e-9);
}

TEST(GeometryUtils, MeasurementShapesWithHoles)
{
    Measurement m;
    m.points = square;
    const PointList hole{{2, 2}, {4, 2}, {4, 4}, {2, 4}};
    struct Case
    {
        const char* what;
        std::optional<std::vector<PointList>> holes;
        bool include_holes;
        std::optional<double> area;
        std::size_t rings;
    };
    // A hole with too few points encloses nothing and is skipped, leaving 100. One with a NaN
    // makes the whole measurement fail instead, because skipping it would quietly report an area
    // that is too large. Leaving the holes out gives the plain outline again, with a single ring.
    const std::vector<Case> cases = {
        {"no holes at all", std::nullopt, true, 100, 1},
        {"one hole", std::vector<PointList>{hole}, true, 96, 2},
        {"holes left out", std::vector<PointList>{hole}, false, 100, 1},
        {"a two-point hole does not count", std::vector<PointList>{{{2, 2}, {4, 4}}}, true, 100, 1},
        {"a hole that cannot be read fails the shape", std::vector<PointList>{{{2, 2}, {nan, 2}, {4, 4}}},
         true, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // One measurement serves all rows, so the holes have to be set anew each time;
        // std::nullopt clears what the row before left.
        m.holes = c.holes;
        const std::optional<Shape> shape = measurement_polygon_shape(m, c.include_holes);
        ASSERT_EQ(shape.has_value(), c.area.has_value()) << c.what;
        if (!shape)
            continue;
        EXPECT_NEAR(shape->area(), *c.area, eps) << c.what;
        EXPECT_EQ(polygon_rings(*shape).size(), c.rings) << c.what;
        EXPECT_EQ(polygon_rings(*shape, false).size(), 1u) << c.what;
    }
    m.points = {{0, 0}, {1, 1}};
    EXPECT_FALSE(measurement_polygon_shape(m));

    // Shapes copy deeply: the copy outlives the original.
    std::optional<Shape> copy;
    {
        const std::optional<Shape> original = valid_polygon_shape(square);
        ASSERT_TRUE(original);
        copy = *original;
    }
    EXPECT_NEAR(copy->area(), 100, eps);
    EXPECT_TRUE(Shape().is_empty());
    EXPECT_TRUE(polygon_rings(Shape()).empty());
}

TEST(GeometryUtils, ComparisonKeys)
{
    struct MatchCase
    {
        const char* what;
        PointList a;
        PointList b;
        double tolerance;
        bool match;
    };
    // The tolerance is a straight-line distance for each pair of points, not a limit per axis: (1,
    // 1) is 1.41 from (0, 0) and passes at 1.5, while (1.1, 1.1) is 1.56 away and fails though
    // both axes are within 1.5. Two empty lists do not match, so figures without points are never
    // taken for duplicates.
    const std::vector<MatchCase> matches = {
        {"same points", square, square, 1.5, true},
        {"within the tolerance", square, {{1, 1}, {10, 0}, {10, 10}, {0, 10}}, 1.5, true},
        {"one point too far", square, {{1.1, 1.1}, {10, 0}, {10, 10}, {0, 10}}, 1.5, false},
        {"a tighter tolerance", square, {{1, 1}, {10, 0}, {10, 10}, {0, 10}}, 1.0, false},
        {"order matters", square, {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, 1.5, false},
        {"different lengths, shared points equal", square, {{0, 0}, {10, 0}, {10, 10}}, 1.5, false},
        {"both empty", {}, {}, 1.5, false},
        {"not a number", {{nan, 0}}, {{nan, 0}}, 1.5, false},
    };
    for (const MatchCase& c : matches)
        EXPECT_EQ(points_match(c.a, c.b, c.tolerance), c.match) << c.what;

    // A key holds the owner and the two end points, rounded to one decimal and put in order, so
    // direction does not matter: 1.04 rounds to 1.0 and meets the other segment, while 1.06
    // further down rounds to 1.1 and does not.
    EXPECT_EQ(endpoint_segment_key(PointList{{1.04, 2}, {0, 0}}, 7),
              endpoint_segment_key(PointList{{0, 0}, {1.0, 2}}, 7));
    EXPECT_EQ(endpoint_segment_key(PointList{{0, 0}, {5, 5}, {1, 2}}, 7),
              endpoint_segment_key(PointList{{1, 2}, {0, 0}}, 7))
        << "only the end points count";
    EXPECT_NE(endpoint_segment_key(PointList{{0, 0}, {1, 2}}, 7),
              endpoint_segment_key(PointList{{0, 0}, {1, 2}}, 8));
    EXPECT_NE(endpoint_segment_key(PointList{{0, 0}, {1.06, 2}}, 7),
              endpoint_segment_key(PointList{{0, 0}, {1, 2}}, 7));
    // Fewer than two points give a key without ends; test for that before comparing, since such
    // keys say nothing about where the figure lies.
    EXPECT_TRUE(endpoint_segment_key(PointList{{1, 2}}, QStringLiteral("wall")).ends.empty());
    // Keys order by owner first, so a map groups one owner's segments together.
    const std::map<EndpointSegmentKey<QString>, int> by_key{
        {endpoint_segment_key(PointList{{5, 5}, {0, 0}}, QStringLiteral("b")), 1},
        {endpoint_segment_key(PointList{{0, 0}, {5, 5}}, QStringLiteral("b")), 2},
        {endpoint_segment_key(PointList{{9, 9}, {0, 0}}, QStringLiteral("a")), 3},
    };
    ASSERT_EQ(by_key.size(), 2u) << "a segment and its reverse share one key";
    EXPECT_EQ(by_key.begin()->first.owner, QStringLiteral("a"));
    // Rounding follows the exact value of the double: 0.35 lies just below 0.35 and goes down.
    const auto key = endpoint_segment_key(PointList{{0.35, 0.25}, {-0.04, 9.96}}, 0);
    ASSERT_EQ(key.ends.size(), 2u);
    // The ends are sorted, so the second point given comes first. -0.04 rounds to negative zero,
    // which compares equal to 0.0 and so does not split keys. 0.25 is an exact tie and goes to the
    // even digit, 0.2.
    EXPECT_EQ(key.ends[0], std::make_pair(-0.0, 10.0));
    EXPECT_EQ(key.ends[1], std::make_pair(0.3, 0.2));
}

// Has corner members instead of x and y, to show that a type is read by the members it offers.
struct PdfRect
{
    double x0, y0, x1, y1;
};

// Offers nothing that can be read as a point and so exercises the last resort, (0, 0).
struct Opaque
{
};

TEST(GeometryUtils, PointLikeValues)
{
    expect_point(point_to_tuple(QPointF(1.5, 2.5)), {1.5, 2.5}, "Qt point");
    expect_point(point_to_tuple(Point{3, 4}), {3, 4}, "scene point");
    expect_point(point_to_tuple(std::pair<int, int>{3, 4}), {3, 4}, "pair");
    expect_point(point_to_tuple(std::vector<double>{1, 2, 3}), {1, 2}, "list");
    expect_point(point_to_tuple(std::vector<double>{1}), {0, 0}, "short list");
    expect_point(point_to_tuple(PdfRect{7, 8, 20, 30}), {7, 8}, "rectangle corner");
    expect_point(point_to_tuple(Opaque{}), {0, 0}, "anything else");
    EXPECT_NEAR(dist(QPointF(3, 0), std::pair<double, double>{0, 4}), 5, eps);
    // The rectangle counts as (0, 0) here, so the distance is 0; reading its corner (3, 4) would
    // have given 5. The conversion above does read corners, so the two functions must not be
    // swapped for rectangles.
    EXPECT_NEAR(dist(PdfRect{3, 4, 5, 6}, Point{0, 0}), 0, eps) << "distances do not read rectangles";
}

TEST(GeometryUtils, UnaryUnionJoinsOverlapsAndKeepsApartWhatIsApart)
{
    // Hides the file's point list of the same name within this test. Reading the optional
    // unchecked is fine because a square with a positive side always gives a shape.
    const auto square = [](double x, double y, double side) {
        return *valid_polygon_shape({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
    };
    // Two overlapping 10 x 10 squares share a 5 x 10 strip; a third stands apart.
    const std::optional<Shape> joined = unary_union({square(0, 0, 10), square(5, 0, 10), square(100, 0, 10)});
    ASSERT_TRUE(joined);
    EXPECT_NEAR(joined->area(), 150.0 + 100.0, 1e-9);
    EXPECT_EQ(joined->type(), Shape::Type::MultiPolygon);
    EXPECT_EQ(joined->polygons().size(), 2u);

    // No input and only empty input both succeed with an empty shape, so a missing result can be
    // kept for a real failure.
    const std::optional<Shape> none = unary_union({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->is_empty());
    const std::optional<Shape> only_empty = unary_union({Shape(), Shape()});
    ASSERT_TRUE(only_empty);
    EXPECT_TRUE(only_empty->is_empty());
}

TEST(GeometryUtils, UnaryUnionSideBySideIsTheUnaryUnionBitForBit)
{
    // Rooms on a jittered grid, some overlapping or touching their neighbours, some slanted, one of
    // two parts: rings that meet give new vertices and holes whose places and order depend on the
    // cascade's pairing.
    std::mt19937 random(83u);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    std::vector<Shape> rooms;
    for (int row = 0; row < 18; ++row)
        for (int column = 0; column < 18; ++column) {
            const double x = column * 40.0 + jitter(random), y = row * 40.0 + jitter(random);
            // Sides run from 30 to 42 on a grid of 40, and each origin moves by up to 3, so some
            // neighbours overlap and others leave a gap.
            const double w = 36.0 + 2.0 * jitter(random), h = 36.0 + 2.0 * jitter(random);
            const double lean = (row + column) % 5 == 0 ? 4.0 : 0.0;
            rooms.push_back(*valid_polygon_shape({{x, y}, {x + w, y + lean}, {x + w, y + h}, {x, y + h}}));
        }
    // Stands clear of the grid, which ends before x = 730, so its two parts reach the union as one
    // multipolygon input and stay apart in the result.
    rooms.push_back(*unary_union({*valid_polygon_shape({{1000, 0}, {1010, 0}, {1010, 10}, {1000, 10}}),
                                  *valid_polygon_shape({{1020, 0}, {1030, 0}, {1030, 10}, {1020, 10}})}));
    // These pointers lead into rooms, so rooms must not grow after this line: a reallocation would
    // leave them all dangling.
    std::vector<const Shape*> at;
    for (const Shape& room : rooms)
        at.push_back(&room);
    const std::optional<Shape> plain = unary_union_by_address(at);
    ASSERT_TRUE(plain);
    const std::vector<Polygon> expected = plain->polygons();
    // Counted from the threads the halves run on.
    std::atomic<int> beside = 0;
    // Runs one half on a new thread and the other on the calling one, and returns only when both
    // are done, which the union needs before it joins them. Nested calls come from both threads at
    // once, hence the atomic counter.
    const TwoAtOnce both = [&beside](const std::function<void()>& a, const std::function<void()>& b) {
        ++beside;
        std::thread other(b);
        a();
        other.join();
    };
    // Depth 0 stays on the calling thread and never uses the runner; depth 3 halves the work three
    // times. Both must match the plain union exactly, including the order of polygons and
    // vertices, so any change to how inputs are paired shows up here.
    for (const int depth : {0, 3}) {
        const std::optional<Shape> joined = unary_union_side_by_side(at, depth, both);
        ASSERT_TRUE(joined) << "depth " << depth;
        const std::vector<Polygon> got = joined->polygons();
        ASSERT_EQ(got.size(), expected.size()) << "depth " << depth;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].shell, expected[i].shell) << "depth " << depth << " polygon " << i;
            EXPECT_EQ(got[i].holes, expected[i].holes) << "depth " << depth << " polygon " << i;
        }
    }
    // Depth 3 calls the runner once at the top, twice below that and four times at the last level,
    // 7 in all; depth 0 adds none. A lower count would mean that the equal results came from work
    // that was never shared out.
    EXPECT_EQ(beside.load(), 1 + 2 + 4);
}

TEST(GeometryUtils, DisjointPolygonsAreGatheredAsTheyStand)
{
    const auto square = [](double x, double y, double side) {
        return *valid_polygon_shape({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
    };
    // The empty shape in the middle is passed over and does not make the call fail. The areas
    // simply add up, 100 + 25, as the squares lie apart.
    const std::optional<Shape> two = disjoint_polygons_shape({square(0, 0, 10), Shape(), square(100, 0, 5)});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->type(), Shape::Type::MultiPolygon);
    EXPECT_EQ(two->polygons().size(), 2u);
    EXPECT_NEAR(two->area(), 125.0, 1e-9);
    EXPECT_TRUE(two->is_valid());
    // Cutting by the gathered parts takes what cutting by their union takes.
    const Shape strip = square(-5, 2, 120);
    const std::optional<Shape> by_parts = shape_difference(strip, *two);
    const std::optional<Shape> by_union =
        shape_difference(strip, *unary_union({square(0, 0, 10), square(100, 0, 5)}));
    ASSERT_TRUE(by_parts && by_union);
    EXPECT_NEAR(by_parts->area(), by_union->area(), 1e-9);

    // A multipolygon is not one polygon; nothing at all gives an empty shape.
    EXPECT_FALSE(disjoint_polygons_shape({*two}).has_value());
    const std::optional<Shape> none = disjoint_polygons_shape({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->is_empty());
}

TEST(GeometryUtils, PreparedShapeAnswersAsThePlainShapeDoes)
{
    const Shape ring = *valid_polygon_shape(
        Polygon{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{4, 4}, {6, 4}, {6, 6}, {4, 6}}}});
    PreparedShape prepared(ring);
    // Covering includes the boundary, of holes as well: (10, 5) on the outer edge and (4, 5) on
    // the hole's edge are both inside, (5, 5) in the hole is not.
    const struct
    {
        Point point;
        bool inside;
    } points[] = {{{1, 1}, true}, {{10, 5}, true},  {{5, 5}, false},
                  {{4, 5}, true}, {{11, 5}, false}, {{std::nan(""), 1}, false}};
    for (const auto& c : points) {
        EXPECT_EQ(prepared.covers(c.point), c.inside) << c.point.x << "," << c.point.y;
        // The prepared form exists beside the plain test and must never disagree with it, on the
        // boundary and for NaN as much as elsewhere.
        EXPECT_EQ(prepared.covers(c.point), shape_covers_point(ring, c.point));
    }
    const Shape inner = *valid_polygon_shape({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    const Shape across = *valid_polygon_shape({{8, 8}, {12, 8}, {12, 12}, {8, 12}});
    // Lies wholly within the hole without touching its edge. A test of bounding boxes or of the
    // shell alone would call this an intersection.
    const Shape in_hole = *valid_polygon_shape({{4.5, 4.5}, {5.5, 4.5}, {5.5, 5.5}});
    EXPECT_TRUE(prepared.covers(inner));
    EXPECT_FALSE(prepared.covers(across));
    EXPECT_TRUE(prepared.intersects(across));
    EXPECT_FALSE(prepared.intersects(in_hole));

    // Moving keeps the index; the moved-from and a default one answer no.
    PreparedShape moved = std::move(prepared);
    EXPECT_TRUE(moved.covers(Point{1, 1}));
    // Reads the moved-from object on purpose: it has to be left as an empty shape that can still
    // be asked, not merely destroyed.
    EXPECT_TRUE(prepared.is_empty());
    EXPECT_FALSE(prepared.covers(Point{1, 1}));
    EXPECT_FALSE(PreparedShape().intersects(inner));
    EXPECT_FALSE(PreparedShape(Shape()).covers(inner));
}

// The part of the polygons inside a convex ring, measured without an overlay, against GEOS's
// intersection of the two.
double overlay_area(const std::vector<Polygon>& polygons, const PointList& convex)
{
    // Polygons are added up one by one, so any overlap between them would count twice; the lists
    // used here have none. A failed repair or overlay returns -1, which no area can be, so it
    // cannot pass for an empty intersection.
    double area = 0.0;
    for (const Polygon& polygon : polygons) {
        const std::optional<Shape> shape = valid_polygon_shape(polygon);
        const std::optional<Shape> cell = valid_polygon_shape(convex);
        if (!shape || !cell)
            return -1.0;
        const std::optional<Shape> common = shape_intersection(*shape, *cell);
        if (!common)
            return -1.0;
        area += common->area();
    }
    return area;
}

PointList box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(GeometryUtils, AreaInsideConvexIsTheOverlaysArea)
{
    const Polygon block{square, {}};
    // The hole turns against the shell, while another row turns the shell itself round and one the
    // cell. The area must come out the same and positive for each.
    const Polygon holed{square, {{{4, 4}, {4, 6}, {6, 6}, {6, 4}}}};
    // A U open to the north: its arms pass through a cell that its gap splits.
    const Polygon u{{{0, 0}, {10, 0}, {10, 10}, {7, 10}, {7, 3}, {3, 3}, {3, 10}, {0, 10}}, {}};
    const Polygon clockwise{{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {}};
    const Polygon far{{{20, 20}, {24, 20}, {24, 24}, {20, 24}}, {}};
    const struct
    {
        const char* name;
        std::vector<Polygon> polygons;
        PointList cell;
        double area;
    } cases[] = {
        {"cell inside", {block}, box(2, 2, 5, 4), 6.0},
        {"cell outside", {block}, box(12, 2, 15, 4), 0.0},
        {"cell crossing an edge", {block}, box(8, 2, 13, 4), 4.0},
        {"cell round the whole polygon", {block}, box(-1, -1, 11, 11), 100.0},
        {"hole inside the cell", {holed}, box(3, 3, 7, 7), 12.0},
        {"cell inside the hole", {holed}, box(4.5, 4.5, 5.5, 5.5), 0.0},
        {"cell across the hole's edge", {holed}, box(5, 1, 8, 5), 11.0},
        {"concave ring split by the cell", {u}, box(1, 5, 9, 8), 12.0},
        {"concave ring's notch corner", {u}, box(2, 2, 4, 4), 3.0},
        {"ring touching the cell's edge", {block}, box(10, 2, 12, 4), 0.0},
        {"cell's edge on the ring's", {block}, box(6, 2, 10, 4), 8.0},
        {"cell on the ring's corner", {block}, box(10, 10, 12, 12), 0.0},
        {"ring turning the other way", {clockwise}, box(8, 8, 12, 12), 4.0},
        {"cell turning the other way", {block}, {{8, 2}, {8, 4}, {13, 4}, {13, 2}}, 4.0},
        {"two polygons", {block, far}, box(9, 9, 21, 21), 2.0},
        {"slanted cell", {block}, {{5, 0}, {10, 5}, {5, 10}, {0, 5}}, 50.0},
        {"slanted cell over the corner", {block}, {{10, 8}, {12, 10}, {10, 12}, {8, 10}}, 2.0},
    };
    // Every row is checked against the number in the table and against the overlay, so a wrong
    // number in a new row is told apart from a wrong result. An example: the cell from (5, 1) to
    // (8, 5) has area 12 and loses the 1 x 1 it shares with the hole, giving 11.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(area_inside_convex(c.polygons, c.cell), c.area, eps);
        EXPECT_NEAR(area_inside_convex(c.polygons, c.cell), overlay_area(c.polygons, c.cell), eps);
    }
    // A cell of two points has no inside, so the area is 0 rather than an error.
    EXPECT_EQ(area_inside_convex({block}, {{0, 0}, {1, 1}}), 0.0);
}

TEST(GeometryUtils, AreaInsideConvexMatchesTheOverlayOverRandomCells)
{
    // A concave outline with two holes, one of them concave, and cells of every size and slant.
    const Polygon shape{{{0, 0}, {40, 0}, {40, 30}, {25, 30}, {25, 12}, {15, 12}, {15, 30}, {0, 30}},
                        {{{3, 3}, {3, 9}, {9, 9}, {9, 3}}, {{30, 2}, {30, 10}, {37, 10}, {37, 6}, {33, 6}, {33, 2}}}};
    std::mt19937 random(7);
    // Corners start up to 5 beyond the 40 x 30 outline, so cells also fall partly or wholly
    // outside it; sizes go down to 0.01 to get slivers inside the holes and arms.
    std::uniform_real_distribution<double> at(-5.0, 45.0), size(0.01, 20.0), turn(0.0, std::numbers::pi);
    for (int i = 0; i < 2000; ++i) {
        const double x = at(random), y = at(random), w = size(random), h = size(random), a = turn(random);
        // Even cells stand parallel to the axes, where edges can run along the outline's own; odd
        // ones are turned by a. The angle is drawn in both cases, so each cell uses up the same
        // number of random values.
        const double ux = i % 2 == 0 ? 1.0 : std::cos(a), uy = i % 2 == 0 ? 0.0 : std::sin(a);
        // Goes s along the direction (ux, uy) and t along the one at right angles to it. The four
        // corners are thus always a rectangle, which keeps the cell convex as area_inside_convex
        // needs.
        auto corner = [&](double s, double t) { return Point{x + s * ux - t * uy, y + s * uy + t * ux}; };
        const PointList cell{corner(0, 0), corner(w, 0), corner(w, h), corner(0, h)};
        const double overlay = overlay_area({shape}, cell);
        ASSERT_GE(overlay, 0.0);
        // The tolerance grows with the cell, up to about 4e-7 for 20 x 20, since rounding errors
        // grow with the area; the 1 keeps it from shrinking to nothing for the smallest cells.
        ASSERT_NEAR(area_inside_convex({shape}, cell), overlay, 1e-9 * (1.0 + w * h)) << "cell " << i;
    }
}

} // namespace
} // namespace kelvoran
