// Snapping to the drawing's line work: the rules, the priorities of the targets, the grid index
// against a plain scan, and the bounded page cache.
#include "kelvoran/measuring/snapping.h"
#include "kelvoran/measuring/tool_mode.h"

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_geometry.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace kelvoran {
namespace {

using Target = SnapResult::Target;

SnapSegment seg(double x1, double y1, double x2, double y2)
{
    return SnapSegment{{x1, y1}, {x2, y2}};
}

// The segments of a closed outline, the closing edge included, as the page reader gives them.
std::vector<SnapSegment> outline(const PointList& points)
{
    std::vector<SnapSegment> segments;
    // The modulo closes the outline: with four points the last segment runs from index 3 to (3 +
    // 1) % 4 = 0. An empty list never enters the loop, so there is no division by zero.
    for (std::size_t i = 0; i < points.size(); ++i)
        segments.push_back({points[i], points[(i + 1) % points.size()]});
    return segments;
}

void expect_point(const Point& actual, const Point& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

TEST(Snapping, ToleranceFollowsZoomWithinLimits)
{
    // The rule is 10 divided by the zoom, held between 4 and 24. Zoom 0.25 would give 40 and is
    // cut to 24; zoom 10 would give 1 and is raised to 4. Zooms 2.5 and 10 / 24 meet the limits
    // exactly. A negative zoom counts by its size, and zero, NaN and infinity are treated like
    // zoom 1.
    const std::vector<std::pair<double, double>> cases{
        {1.0, 10.0},
        {2.0, 5.0},
        {0.5, 20.0},
        {0.25, 24.0},
        {10.0, 4.0},
        {2.5, 4.0},
        {10.0 / 24, 24.0},
        {-2.0, 5.0},
        {0.0, 10.0},
        {std::numeric_limits<double>::quiet_NaN(), 10.0},
        {std::numeric_limits<double>::infinity(), 10.0},
    };
    for (const auto& [zoom, tolerance] : cases)
        EXPECT_NEAR(snap_tolerance_scene(zoom), tolerance, 1e-12) << zoom;
}

TEST(Snapping, WhenSnappingApplies)
{
    for (const char* mode : {"wall", "count", "phase", "pitch", "scale", "opening", "polygon", "dimension",
                             "cutout_draw", "earthwork_point", "earthwork_linear", "earthwork_polygon"})
        EXPECT_TRUE(vector_snap_allowed(true, false, true, tool_mode_from_text(QString::fromUtf8(mode))))
            << mode;
    // The last entry differs from an allowed mode by its capital letter alone, so the conversion
    // from text must respect case. Empty and "none" must not turn into a drawing mode either.
    for (const char* mode :
         {"select", "reference_apply", "cutout_select_base", "rect_pick", "", "none", "Polygon"})
        EXPECT_FALSE(vector_snap_allowed(true, false, true, tool_mode_from_text(QString::fromUtf8(mode))))
            << mode;
    const ToolMode polygon = ToolMode::Polygon;
    // Starting from the allowed combination true, false, true, each of these three lines flips one
    // switch. One wrong switch is enough to stop snapping, even in a drawing mode.
    EXPECT_FALSE(vector_snap_allowed(false, false, true, polygon));
    EXPECT_FALSE(vector_snap_allowed(true, true, true, polygon));
    EXPECT_FALSE(vector_snap_allowed(true, false, false, polygon));
}

TEST(Snapping, SegmentArithmetic)
{
    struct Projection
    {
        Point p;
        SnapSegment s;
        Point expected;
        double d2;
    };
    // The foot is held to the segment: from (-4, 3) it would fall at x = -4, so the start is taken
    // and the squared distance is 16 + 9 = 25. The last row guards the division by the squared
    // length, which is nearly zero there.
    const std::vector<Projection> projections{
        {{5, 3}, seg(0, 0, 10, 0), {5, 0}, 9},
        {{-4, 3}, seg(0, 0, 10, 0), {0, 0}, 25},
        {{14, -3}, seg(0, 0, 10, 0), {10, 0}, 25},
        {{0, 10}, seg(0, 0, 10, 10), {5, 5}, 50},
        // No length to speak of: the first point.
        {{3, 4}, seg(0, 0, 1e-5, 0), {0, 0}, 25},
    };
    for (const Projection& c : projections) {
        const SegmentProjection result = project_point_to_segment(c.p, c.s);
        expect_point(result.point, c.expected);
        EXPECT_NEAR(result.distance_squared, c.d2, 1e-9);
    }

    struct Crossing
    {
        SnapSegment a, b;
        bool crosses;
        Point at;
    };
    // A crossing at the very end of a segment counts. In the slack row the second line is 0.000001
    // past the end of the first, and the point returned lies on that second line instead of being
    // pulled back to x = 10. Parallel segments and separate ones on the same line have no single
    // crossing and give nothing.
    const std::vector<Crossing> crossings{
        {seg(0, 0, 10, 10), seg(0, 10, 10, 0), true, {5, 5}},
        {seg(0, 0, 10, 0), seg(10, -5, 10, 5), true, {10, 0}},
        // Touching within the slack still counts; a clear miss does not.
        {seg(0, 0, 10, 0), seg(10.000001, -5, 10.000001, 5), true, {10.000001, 0}},
        {seg(0, 0, 10, 0), seg(10.1, -5, 10.1, 5), false, {}},
        {seg(0, 0, 10, 0), seg(0, 1, 10, 1), false, {}},
        {seg(0, 0, 10, 0), seg(20, 0, 30, 0), false, {}},
    };
    for (const Crossing& c : crossings) {
        const auto point = segment_intersection_point(c.a, c.b);
        // This has to be an assertion: it guarantees that a point, where one is found, belongs to
        // a row that has an expected place.
        ASSERT_EQ(point.has_value(), c.crosses);
        if (point)
            expect_point(*point, c.at);
    }
}

TEST(Snapping, EndPointBeatsCrossingBeatsEdge)
{
    struct Case
    {
        const char* what;
        std::vector<SnapSegment> segments;
        Point press;
        Target target;
        Point expected;
    };
    // Kind comes before distance, and distance decides within a kind. At (508, 0.5) the line is
    // 0.5 away and the crossing about 8, yet the crossing wins. At (4, 2) the two end points are
    // about 4.5 and 2.8 away, so (6, 0) wins. The tolerance belongs to the reach: 10 away snaps,
    // 10.001 does not. With no target the press itself comes back, so callers can use the point
    // without asking.
    const std::vector<Case> cases{
        {"end point 3 away beats an edge 1 away",
         {seg(0, 0, 100, 0), seg(50, 4, 50, 200)},
         {50, 1},
         Target::EndPoint,
         {50, 4}},
        {"the crossing of two long lines, no end point in reach",
         {seg(0, 0, 1000, 1000), seg(0, 1000, 1000, 0)},
         {503, 501},
         Target::Crossing,
         {500, 500}},
        {"a crossing beats a nearer edge point",
         {seg(0, 0, 1000, 0), seg(500, -500, 500, 500)},
         {508, 0.5},
         Target::Crossing,
         {500, 0}},
        {"the nearest point on a line",
         {seg(0, 0, 1000, 1000), seg(0, 1000, 1000, 0)},
         {300, 305},
         Target::Edge,
         {302.5, 302.5}},
        {"nothing in reach keeps the press", {seg(0, 0, 100, 0)}, {50, 30}, Target::None, {50, 30}},
        {"an end point exactly at the tolerance", {seg(0, 0, -100, 0)}, {10, 0}, Target::EndPoint, {0, 0}},
        {"just beyond the tolerance", {seg(0, 0, 0, -100)}, {10.001, 0}, Target::None, {10.001, 0}},
        {"the nearer of two end points",
         {seg(0, 0, 0, -100), seg(6, 0, 6, -100)},
         {4, 2},
         Target::EndPoint,
         {6, 0}},
    };
    for (const Case& c : cases) {
        const SnapSegmentIndex index(c.segments);
        const SnapResult result = snap_to_segments(index, c.press, 10.0);
        EXPECT_EQ(result.target, c.target) << c.what;
        expect_point(result.point, c.expected);
    }
}

TEST(Snapping, AmongEqualsTheFirstInPageOrderWins)
{
    // Both end points lie 5 units from the press.
    const std::vector<SnapSegment> forward{seg(0, 0, 100, 0), seg(0, 10, 100, 10)};
    // The same two lines in the other order. If the choice came from coordinates or from the grid
    // instead of the page order, one of the two checks below would fail.
    const std::vector<SnapSegment> backward{forward[1], forward[0]};
    expect_point(snap_to_segments(SnapSegmentIndex(forward), {0, 5}, 10).point, {0, 0});
    expect_point(snap_to_segments(SnapSegmentIndex(backward), {0, 5}, 10).point, {0, 10});

    // The same between equally near edges, with the segments far apart in the grid.
    std::vector<SnapSegment> edges{seg(-5000, 2, 5000, 2), seg(0, -2, 40, -2)};
    // Both edges are 2 units from the press, one 10000 long and one 40 long, so they fill very
    // different numbers of grid cells. The swap below must still turn the answer round, which
    // means that the order of cells may not leak into the result.
    expect_point(snap_to_segments(SnapSegmentIndex(edges), {20, 0}, 10).point, {20, 2});
    std::swap(edges[0], edges[1]);
    expect_point(snap_to_segments(SnapSegmentIndex(edges), {20, 0}, 10).point, {20, -2});
}

TEST(Snapping, CrossingsOnlyAmongTheFirstNinetyNearbySegments)
{
    // Ninety parallel lines around the press, none crossing another and no end point in reach,
    // and two diagonals crossing just beside the press.
    std::vector<SnapSegment> parallels;
    for (int k = 0; k < 90; ++k)
        parallels.push_back(seg(0, 500 + 0.1 * k, 2000, 500 + 0.1 * k));
    const std::vector<SnapSegment> diagonals{seg(500, 0, 1500, 1010), seg(500, 1010, 1500, 0)};

    std::vector<SnapSegment> diagonals_last = parallels;
    // The parallels run from y = 500 to 508.9 and the press is at 504.55, so all ninety are in
    // reach. The diagonals are then the 91st and 92nd nearby segments and are not tried for
    // crossings, though they meet at (1000, 505), 0.45 from the press.
    diagonals_last.insert(diagonals_last.end(), diagonals.begin(), diagonals.end());
    std::vector<SnapSegment> diagonals_first = diagonals;
    diagonals_first.insert(diagonals_first.end(), parallels.begin(), parallels.end());

    const Point press{1000, 504.55};
    EXPECT_EQ(snap_to_segments(SnapSegmentIndex(diagonals_last), press, 10).target, Target::Edge);
    // Now the diagonals come first and are tried. They also cross the parallels, for instance at y
    // = 504.6 about 0.40 from the press, nearer than their own meeting point. The check is
    // therefore on the kind of target and not on its place.
    const SnapResult crossing = snap_to_segments(SnapSegmentIndex(diagonals_first), press, 10);
    EXPECT_EQ(crossing.target, Target::Crossing);
}

TEST(Snapping, RectangleOutline)
{
    const SnapSegmentIndex index(outline({{100, 100}, {300, 100}, {300, 200}, {100, 200}}));
    ASSERT_EQ(index.size(), 4u);
    struct Case
    {
        Point press;
        Target target;
        Point expected;
    };
    // The corner is about 4.2 away from (297, 103). The outside presses lie 4 units from a side
    // but 50 from the corners, so an edge is all they can reach. The middle is 50 from the nearest
    // side.
    const std::vector<Case> cases{
        {{297, 103}, Target::EndPoint, {300, 100}},
        {{304, 150}, Target::Edge, {300, 150}},
        // The closing edge, back to the first corner, is a target like the others.
        {{96, 150}, Target::Edge, {100, 150}},
        {{200, 150}, Target::None, {200, 150}},
    };
    for (const Case& c : cases) {
        const SnapResult result = snap_to_segments(index, c.press, 10);
        EXPECT_EQ(result.target, c.target);
        expect_point(result.point, c.expected);
    }
}

TEST(Snapping, ShortAndBrokenSegmentsAreNoTargets)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<SnapSegment> segments{
        seg(0, 0, 1.5, 0),       // too short
        seg(50, 50, 51.9, 50.5), // too short
        seg(200, 0, 202, 0),     // exactly two units: kept
        seg(nan, 0, 10, 10),     // unreadable
        seg(400, 0, 400, std::numeric_limits<double>::infinity()),
        seg(51.9, 50.5, 51.9, 150), // shares an end with a short one
    };
    const SnapSegmentIndex index(segments);
    // Positions in the index count the kept segments: the third and the sixth given become 0 and
    // 1. Numbers returned by nearby refer to this list and not to the input. The second stroke is
    // about 1.96 long and just misses the limit of 2.
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index.segments()[0], segments[2]);
    EXPECT_EQ(index.segments()[1], segments[5]);

    EXPECT_EQ(snap_to_segments(index, {1, 1}, 10).target, Target::None);
    // The end shared with a longer segment is a target through that segment.
    const SnapResult shared = snap_to_segments(index, {50, 50}, 10);
    // The press sits exactly on the end of a dropped stroke, which must not attract it. The kept
    // segment starts about 1.96 away and supplies the point.
    EXPECT_EQ(shared.target, Target::EndPoint);
    expect_point(shared.point, {51.9, 50.5});
    EXPECT_EQ(snap_to_segments(index, {201, 3}, 10).target, Target::EndPoint);
    // Unusable queries give nothing rather than garbage.
    EXPECT_TRUE(index.nearby({nan, 0}, 10).empty());
    EXPECT_TRUE(index.nearby({200, 0}, nan).empty());
    EXPECT_TRUE(index.nearby({200, 0}, -1).empty());
    EXPECT_EQ(snap_to_segments(SnapSegmentIndex(), {0, 0}, 10).target, Target::None);
}

// The grid must find exactly what the plain rule finds, in page order.
TEST(Snapping, GridIndexMatchesAPlainScan)
{
    // The seed is fixed so that a failing query can be repeated. The checks do not depend on
    // particular numbers, since the expected list is worked out from the same segments.
    std::mt19937 random(12345);
    // The range reaches below zero, so cells with negative coordinates are tested too. Rounding
    // towards zero instead of down would show up here.
    std::uniform_real_distribution<double> page_x(-200.0, 5200.0);
    std::uniform_real_distribution<double> page_y(-200.0, 3700.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<SnapSegment> segments;
    for (int i = 0; i < 20000; ++i) {
        const Point a{page_x(random), page_y(random)};
        // Ten equally likely values: three go to the special shapes and the other seven to short
        // strokes. Two of the cases add two segments per turn, so there are more segments than
        // turns.
        switch (kind(random)) {
        case 0: // long diagonals across the sheet
            segments.push_back({a, {page_x(random), page_y(random)}});
            break;
        case 1: // long horizontals and verticals
            segments.push_back({a, {a.x + 3000 * unit(random), a.y}});
            segments.push_back({a, {a.x, a.y + 2000 * unit(random)}});
            break;
        case 2: // hatching, some of it too short to keep
            segments.push_back({a, {a.x + 150 * unit(random), a.y + 150 * unit(random)}});
            segments.push_back({a, {a.x + 2 * unit(random), a.y + 2 * unit(random)}});
            break;
        default: // ordinary short strokes, many on cell borders
            // The start is moved to a multiple of 64, for instance from x = 100 to 128. A stroke
            // that starts on a border can belong to the cells on both sides, where a lookup most
            // easily misses or repeats it.
            segments.push_back(
                {{std::round(a.x / 64) * 64, a.y}, {a.x + 40 * unit(random), a.y + 40 * unit(random)}});
        }
    }
    // A segment far away stretches the grid.
    segments.push_back(seg(-90000, -90000, -89990, -89990));
    const SnapSegmentIndex index(segments);
    // The expected numbers are counted over the kept segments, because the too short ones are gone
    // from the index and would shift the positions.
    const std::vector<SnapSegment>& kept = index.segments();

    std::vector<std::uint32_t> found;
    for (int q = 0; q < 400; ++q) {
        Point p{page_x(random), page_y(random)};
        if (q % 4 == 0)
            p = kept[static_cast<std::size_t>(q) % kept.size()].a; // right on line work
        // The three values are the lower limit, the plain value and the upper limit of
        // snap_tolerance_scene, taken in turn.
        const double tolerance = q % 3 == 0 ? 24.0 : (q % 3 == 1 ? 4.0 : 10.0);
        std::vector<std::uint32_t> expected;
        // Nearby means that the segment's bounding box, widened by the tolerance, holds the point,
        // borders included. A long diagonal can therefore be listed although its line is far away;
        // the distance is tested later, when targets are weighed.
        for (std::uint32_t i = 0; i < kept.size(); ++i) {
            const SnapSegment& s = kept[i];
            if (p.x >= std::min(s.a.x, s.b.x) - tolerance && p.x <= std::max(s.a.x, s.b.x) + tolerance &&
                p.y >= std::min(s.a.y, s.b.y) - tolerance && p.y <= std::max(s.a.y, s.b.y) + tolerance)
                expected.push_back(i);
        }
        // The same vector serves all queries, so the call must replace what the last one left. The
        // comparison is of whole lists, which also catches a segment reported twice or out of
        // order.
        index.nearby(p, tolerance, found);
        ASSERT_EQ(found, expected) << "query " << q;
    }
    // A query far outside everything, and one reaching the lone far segment.
    EXPECT_TRUE(index.nearby({1e9, 1e9}, 24).empty());
    // The point is 10 beyond the end at (-89990, -89990) on both axes, inside the tolerance of 24.
    EXPECT_EQ(index.nearby({-89980, -89980}, 24).size(), 1u);
}

// A page of line work read from a real PDF: a closed triangle, a lone curve, a rectangle and two
// short strokes (in PDF user space, y upwards, on a 612 x 792 page).
TEST(Snapping, SegmentsOfAPdfPage)
{
    PdfPageSpec page;
    page.content = "100 600 m 300 600 l 300 500 l h S\n"
                   "400 600 m 450 650 500 650 550 600 c S\n"
                   "50 50 100 80 re S\n"
                   "10 10 m 10.5 10 l S\n"
                   "20 10 m 21 10 l S\n";
    const PdfDocument document = PdfDocument::open(write_simple_pdf({page}));
    const PageMapping upright{document.page_bounds(0), kSceneZoom, 0};
    const std::vector<SnapSegment> segments = read_page_snap_segments(document, 0, upright);
    // Three triangle edges (the closing one included), four rectangle edges, the one-point stroke;
    // nothing from the curve or the half-point stroke.
    ASSERT_EQ(segments.size(), 8u);
    // The page content counts y upwards from the bottom and the mapping takes it from the top,
    // hence 792 - y. The corner written as (300, 500) goes in as (300, 292).
    auto scene = [&](double x, double y) { return upright.to_scene(PdfPoint{x, 792 - y}); };
    // Direction matters for the checks below: the closing edge runs from the last point drawn back
    // to the first, and it comes third because the path's edges keep their order.
    const SnapSegment closing{scene(300, 500), scene(100, 600)};
    EXPECT_NEAR(segments[2].a.x, closing.a.x, 1e-6);
    EXPECT_NEAR(segments[2].a.y, closing.a.y, 1e-6);
    EXPECT_NEAR(segments[2].b.x, closing.b.x, 1e-6);
    EXPECT_NEAR(segments[2].b.y, closing.b.y, 1e-6);

    const SnapSegmentIndex index(segments);
    const Point middle_of_closing = scene(200, 550);
    const SnapResult on_closing = snap_to_segments(index, {middle_of_closing.x + 3, middle_of_closing.y}, 10);
    EXPECT_EQ(on_closing.target, Target::Edge);
    // The press is beside a slanted edge, so the snapped point is not simply 3 units to the left.
    // Its distance to the edge is measured instead, which must be zero.
    EXPECT_NEAR(project_point_to_segment(on_closing.point, closing).distance_squared, 0.0, 1e-9);
    // The rectangle starts at (50, 50) and is 100 by 80, so (150, 130) is a corner. The press is
    // about 5.7 units from it and also close to two sides, which have to give way.
    const SnapResult corner = snap_to_segments(index, {scene(150, 130).x - 4, scene(150, 130).y + 4}, 10);
    EXPECT_EQ(corner.target, Target::EndPoint);
    expect_point(corner.point, scene(150, 130));
    // The curve peaks at (475, 637.5), just below this press. Since curves give no segments, there
    // is nothing to snap to.
    EXPECT_EQ(snap_to_segments(index, scene(475, 640), 10).target, Target::None);

    // Turned a quarter: the same line work, inside the turned page.
    const PageMapping turned{document.page_bounds(0), kSceneZoom, 90};
    // The same document is read again with the turned mapping. The count must not change, because
    // a turn keeps lengths and so cannot push a stroke below the minimum.
    const std::vector<SnapSegment> turned_segments = read_page_snap_segments(document, 0, turned);
    ASSERT_EQ(turned_segments.size(), segments.size());
    for (const SnapSegment& s : turned_segments) {
        for (const Point& p : {s.a, s.b}) {
            EXPECT_GE(p.x, -1e-6);
            EXPECT_LE(p.x, turned.scene_width() + 1e-6);
            EXPECT_GE(p.y, -1e-6);
            EXPECT_LE(p.y, turned.scene_height() + 1e-6);
        }
    }
    // The document has one page. The reader reports a missing page by throwing; turning a failed
    // read into an empty page is the work of SnapSegmentCache.
    EXPECT_THROW(read_page_snap_segments(document, 5, upright), PdfError);
}

// The rule written out plainly, with no index and no shortcuts: every segment scanned for nearness,
// every pair of the first ninety nearby ones tried for a crossing.
SnapResult plain_snap(const std::vector<SnapSegment>& segments, const Point& p, double tol)
{
    std::vector<SnapSegment> near;
    for (const SnapSegment& s : segments) {
        // The same widened box test as in the index. Keeping the page order here matters, since
        // both the limit of ninety and the ties depend on it.
        if (p.x >= std::min(s.a.x, s.b.x) - tol && p.x <= std::max(s.a.x, s.b.x) + tol &&
            p.y >= std::min(s.a.y, s.b.y) - tol && p.y <= std::max(s.a.y, s.b.y) + tol)
            near.push_back(s);
    }
    SnapResult best{p, Target::None};
    double best_d2 = 0.0;
    // The priority is also the number of the target: 0 end point, 1 crossing, 2 edge. It is cast
    // to and from the enum, so a change in the order of its values would break this rule and the
    // counting in the test below.
    auto consider = [&](const Point& q, int priority) {
        const double d2 = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
        // Greater, not greater or equal: a target exactly at the tolerance still counts.
        if (d2 > tol * tol)
            return;
        const int current = static_cast<int>(best.target);
        // None is asked for first, so that the first target in reach is taken whatever number None
        // has. The distance comparison is strict, which lets the earlier of two equal targets
        // stay.
        if (best.target == Target::None || priority < current || (priority == current && d2 < best_d2)) {
            best = {q, static_cast<Target>(priority)};
            best_d2 = d2;
        }
    };
    for (const SnapSegment& s : near) {
        consider(s.a, 0);
        consider(s.b, 0);
    }
    // Pairs grow with the square of the count; ninety segments make at most 90 * 89 / 2 = 4005.
    // The limit applies to crossings alone, while end points and edges are taken from all nearby
    // segments.
    const std::size_t m = std::min<std::size_t>(near.size(), 90);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = i + 1; j < m; ++j) {
            const SnapSegment& a = near[i];
            const SnapSegment& b = near[j];
            // Skips pairs whose boxes lie further apart than the tolerance on either axis. With x
            // ranges 0 to 10 and 20 to 30 and a tolerance of 4, 20 - 4 = 16 is more than 10 and
            // the pair is passed over.
            if (std::max(std::min(a.a.x, a.b.x), std::min(b.a.x, b.b.x)) - tol >
                    std::min(std::max(a.a.x, a.b.x), std::max(b.a.x, b.b.x)) ||
                std::max(std::min(a.a.y, a.b.y), std::min(b.a.y, b.b.y)) - tol >
                    std::min(std::max(a.a.y, a.b.y), std::max(b.a.y, b.b.y)))
                continue;
            if (const auto crossing = segment_intersection_point(a, b))
                consider(*crossing, 1);
        }
    }
    for (const SnapSegment& s : near)
        consider(project_point_to_segment(p, s).point, 2);
    return best;
}

TEST(Snapping, SameTargetsAsThePlainRuleOnADenseSheet)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<double> ux(0.0, 800.0);
    std::uniform_real_distribution<double> uy(0.0, 600.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<SnapSegment> segments;
    for (int i = 0; i < 3000; ++i) {
        const Point a{ux(random), uy(random)};
        // One segment in ten may reach up to 600 units along each axis, the others 60. The long
        // ones bring crossings far from end points, without which the second kind would hardly
        // win.
        const double reach = i % 10 == 0 ? 600.0 : 60.0;
        segments.push_back({a, {a.x + reach * unit(random), a.y + reach * unit(random)}});
    }
    const SnapSegmentIndex index(segments);
    int kinds[3] = {0, 0, 0};
    for (int q = 0; q < 2000; ++q) {
        const Point p{ux(random), uy(random)};
        const double tol = q % 2 == 0 ? 4.0 : 10.0;
        // Uses the kept segments and not the raw list, so that both sides work on the same data.
        // Otherwise a random stroke under two units could win here and never in the index.
        const SnapResult expected = plain_snap(index.segments(), p, tol);
        const SnapResult actual = snap_to_segments(index, p, tol);
        ASSERT_EQ(actual.target, expected.target) << "query " << q;
        // The points are compared exactly, without a slack. Both sides must use the same
        // arithmetic and the same rule for ties; a faster formula with other rounding would fail
        // here.
        ASSERT_EQ(actual.point, expected.point) << "query " << q;
        // The guard keeps None out of the array, which has room for the three real kinds.
        if (expected.snapped())
            ++kinds[static_cast<int>(expected.target)];
    }
    // The sheet is dense enough that every kind of target wins somewhere.
    EXPECT_GT(kinds[0], 0);
    EXPECT_GT(kinds[1], 0);
    EXPECT_GT(kinds[2], 0);
}

// --- The page cache --------------------------------------------------------------------------

std::vector<SnapSegment> strokes(int count, double y = 0)
{
    // The strokes have no meaning as a drawing. Their number is what the cache tests need, as it
    // shows up directly in segment_count.
    std::vector<SnapSegment> segments;
    for (int i = 0; i < count; ++i)
        segments.push_back(seg(10.0 * i, y, 10.0 * i + 5, y + 5));
    return segments;
}

const QString plan_a = QStringLiteral("embedded://A.pdf#aaaaaaaaaaaa");
const QString plan_b = QStringLiteral("embedded://B.pdf#bbbbbbbbbbbb");
constexpr double zoom = 150.0 / 72.0;

TEST(SnapCache, ReadsAPageOncePerKey)
{
    SnapSegmentCache cache;
    int reads = 0;
    // Counts its calls, which is the one way to see from outside whether the cache answered from
    // memory or read the page again.
    auto loader = [&] {
        ++reads;
        return strokes(3);
    };
    const SnapCacheKey page0 = SnapCacheKey::make(plan_a, 0, zoom, 0);
    EXPECT_EQ(cache.get(page0, loader)->size(), 3u);
    EXPECT_EQ(cache.get(page0, loader)->size(), 3u);
    // Zoom is compared to six decimals.
    cache.get(SnapCacheKey::make(plan_a, 0, zoom + 1e-8, 0), loader);
    EXPECT_EQ(reads, 1);

    // Another rotation, zoom or page is another entry.
    cache.get(SnapCacheKey::make(plan_a, 0, zoom, 90), loader);
    cache.get(SnapCacheKey::make(plan_a, 0, zoom * 2, 0), loader);
    cache.get(SnapCacheKey::make(plan_a, 1, zoom, 0), loader);
    // One shared entry and three new ones, for the other rotation, the doubled zoom and the other
    // page. At three strokes each that makes the 12 segments below.
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(cache.page_count(), 4u);
    EXPECT_EQ(cache.segment_count(), 12u);
}

TEST(SnapCache, AnUnreadablePageIsKeptEmpty)
{
    SnapSegmentCache cache;
    int reads = 0;
    // The exception must stay inside get. An empty page is stored for the key, so a broken page
    // costs one failed read instead of one for each request.
    auto failing = [&]() -> std::vector<SnapSegment> {
        ++reads;
        throw std::runtime_error("broken page");
    };
    const SnapCacheKey key = SnapCacheKey::make(plan_a, 2, zoom, 0);
    EXPECT_TRUE(cache.get(key, failing)->empty());
    EXPECT_TRUE(cache.get(key, failing)->empty());
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(cache.contains(key));
}

TEST(SnapCache, EvictsTheLeastRecentlyUsedPage)
{
    // The first limit is the number of pages, the second the number of segments. With 1000
    // segments allowed, the page limit alone acts in this test.
    SnapSegmentCache cache(SnapSegmentCache::Limits{2, 1000});
    const SnapCacheKey a = SnapCacheKey::make(plan_a, 0, zoom, 0);
    const SnapCacheKey b = SnapCacheKey::make(plan_a, 1, zoom, 0);
    const SnapCacheKey c = SnapCacheKey::make(plan_a, 2, zoom, 0);
    cache.get(a, [] { return strokes(2); });
    const auto held_b = cache.get(b, [] { return strokes(3); });
    // The lookup itself refreshes the page. Without this line a would be the oldest and would go
    // instead of b when c comes in.
    ASSERT_NE(cache.find(a), nullptr); // a is now the most recent
    cache.get(c, [] { return strokes(4); });
    EXPECT_TRUE(cache.contains(a));
    EXPECT_FALSE(cache.contains(b));
    EXPECT_TRUE(cache.contains(c));
    EXPECT_EQ(cache.page_count(), 2u);
    EXPECT_EQ(cache.segment_count(), 6u);
    // Whoever still holds an evicted page keeps a valid one.
    EXPECT_EQ(held_b->size(), 3u);
    EXPECT_EQ(cache.find(b), nullptr);
}

TEST(SnapCache, BoundsTheSegmentsHeld)
{
    SnapSegmentCache cache(SnapSegmentCache::Limits{100, 10});
    const SnapCacheKey a = SnapCacheKey::make(plan_a, 0, zoom, 0);
    const SnapCacheKey b = SnapCacheKey::make(plan_a, 1, zoom, 0);
    const SnapCacheKey c = SnapCacheKey::make(plan_b, 0, zoom, 0);
    cache.get(a, [] { return strokes(6); });
    cache.get(b, [] { return strokes(4); });
    // 6 + 4 meets the limit of 10 exactly, and both pages stay. The one stroke of c makes 11, so
    // the oldest page a goes and 4 + 1 = 5 remain.
    EXPECT_EQ(cache.segment_count(), 10u);
    cache.get(c, [] { return strokes(1); });
    EXPECT_FALSE(cache.contains(a));
    EXPECT_EQ(cache.segment_count(), 5u);
    // A page larger than the whole bound stays while it is the one in use.
    const SnapCacheKey big = SnapCacheKey::make(plan_b, 1, zoom, 0);
    // Fifty segments can never fit into ten, so evicting stops at the newest page. Both b and c
    // are gone afterwards, which leaves one page holding 50.
    EXPECT_EQ(cache.get(big, [] { return strokes(50); })->size(), 50u);
    EXPECT_TRUE(cache.contains(big));
    EXPECT_EQ(cache.page_count(), 1u);
    EXPECT_EQ(cache.segment_count(), 50u);
}

TEST(SnapCache, DropsAPdfAndClearsForANewProject)
{
    SnapSegmentCache cache;
    for (int page = 0; page < 3; ++page) {
        cache.get(SnapCacheKey::make(plan_a, page, zoom, 0), [] { return strokes(2); });
        cache.get(SnapCacheKey::make(plan_b, page, zoom, 0), [] { return strokes(5); });
    }
    // A second rotation of a page already held. It makes seven entries and checks below that
    // dropping a PDF goes by the PDF alone and not by one rotation.
    cache.get(SnapCacheKey::make(plan_a, 0, zoom, 180), [] { return strokes(2); });
    ASSERT_EQ(cache.page_count(), 7u);

    cache.drop_pdf(plan_a);
    // The four entries of plan_a are gone, and three pages of 5 strokes remain for plan_b, hence
    // 15. The segment total has to fall along with the pages, or the limit would later evict too
    // early.
    EXPECT_EQ(cache.page_count(), 3u);
    EXPECT_EQ(cache.segment_count(), 15u);
    EXPECT_FALSE(cache.contains(SnapCacheKey::make(plan_a, 0, zoom, 180)));
    EXPECT_TRUE(cache.contains(SnapCacheKey::make(plan_b, 2, zoom, 0)));
    int reads = 0;
    // A dropped page is no longer known, so it is read afresh. This is what lets a changed PDF
    // show its new line work.
    cache.get(SnapCacheKey::make(plan_a, 1, zoom, 0), [&] {
        ++reads;
        return strokes(2);
    });
    EXPECT_EQ(reads, 1);

    cache.clear();
    EXPECT_EQ(cache.page_count(), 0u);
    EXPECT_EQ(cache.segment_count(), 0u);
    EXPECT_FALSE(cache.contains(SnapCacheKey::make(plan_b, 0, zoom, 0)));
}

} // namespace
} // namespace kelvoran
