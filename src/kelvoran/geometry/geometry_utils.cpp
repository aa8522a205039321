// The plain geometry of point lists: measures, projection, cutting and editing polylines, clean-up,
// rotation and offsets. Shapes, which go through GEOS, are in geometry_shapes.cpp.
#include "kelvoran/geometry/geometry_utils.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/geometry/plane_vectors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace kelvoran {

namespace {

// ---------------------------------------------------------------------------------------------
// Plain vector helpers

using plane_vectors::cross;
using plane_vectors::dot;
using plane_vectors::minus;
using plane_vectors::norm;

// The side test of the offsets: > 0 for points p on the side a positive offset moves a-b towards.
double side_of(const Point& a, const Point& b, const Point& p)
{
    // For a = (0, 0), b = (10, 0) and p = (0, 5) this gives 10 * 5 - 0 = 50, so a positive offset
    // moves the segment towards larger y. The sign must agree with the shift in
    // offset_segment_points.
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Index -1 with an infinite distance means that no segment was found. The infinite start lets the
// first finite distance win without a special case.
struct NearestSegment
{
    int index = -1;
    double distance = std::numeric_limits<double>::infinity();
};

// Every segment in list order; only a strictly nearer segment replaces the best, so the first of
// equally near segments wins. A segment whose distance cannot be measured (NaN) never wins.
NearestSegment nearest_segment(const PointList& points, const Point& point, bool closed)
{
    NearestSegment best;
    const std::size_t n = points.size();
    if (n < 2)
        return best;
    // The closing segment counts from three points on; with two it would retrace the single
    // segment backwards. The modulo below then wraps the last segment to point 0.
    const std::size_t segments = (closed && n >= 3) ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const double d = point_to_segment_distance(point, points[i], points[(i + 1) % n]);
        if (d < best.distance) {
            best.distance = d;
            best.index = static_cast<int>(i);
        }
    }
    return best;
}

// If the formatted text does not parse back to a number, the value is returned unrounded.
double round_to_tenth(double value)
{
    // Through printf's conversion, so that a value rounds by its exact decimal expansion
    // (0.35 is 0.34999..., so it goes to 0.3) rather than by a scaled product (3.5, so 0.4).
    return parse_number(format_fixed_std(value, 1)).value_or(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Measures

double dist(const Point& a, const Point& b)
{
    // hypot avoids the overflow and underflow that squaring very large or very small differences
    // could cause.
    return std::hypot(a.x - b.x, a.y - b.y);
}

double polygon_area(const PointList& points)
{
    const std::size_t n = points.size();
    double sum = 0.0;
    // An empty list skips the loop, so the modulo by zero is not evaluated. Two points give two
    // opposite products that cancel to 0.
    for (std::size_t i = 0; i < n; ++i)
        sum += cross(points[i], points[(i + 1) % n]);
    return std::abs(sum) / 2.0;
}

// Cuts each ring by the half-plane of one convex side after another, the output of one cut being
// the input of the next. A concave ring that falls into several pieces stays one list, joined by
// edges running along the cutting line; these enclose no area, so the shoelace sum still holds.
double area_inside_convex(const std::vector<Polygon>& polygons, const PointList& convex)
{
    const std::size_t sides = convex.size();
    if (sides < 3)
        return 0.0;
    double turn = 0.0;
    for (std::size_t i = 0; i < sides; ++i)
        turn += cross(convex[i], convex[(i + 1) % sides]);
    // The sign of the convex ring's own shoelace sum turns the side test below, so that inside
    // means >= 0 whichever way round the ring runs.
    const double side = turn < 0.0 ? -1.0 : 1.0;
    // Both buffers live outside the lambda so that their storage is reused for each ring and each
    // cut.
    PointList ring, cut;
    auto clipped_area = [&](const PointList& points) {
        ring = points;
        for (std::size_t i = 0; i < sides && !ring.empty(); ++i) {
            const Point& a = convex[i];
            const Point& b = convex[(i + 1) % sides];
            auto inside = [&](const Point& p) {
                return side * ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x));
            };
            cut.clear();
            for (std::size_t j = 0; j < ring.size(); ++j) {
                const Point& p = ring[j];
                const Point& q = ring[(j + 1) % ring.size()];
                const double dp = inside(p), dq = inside(q);
                if (dp >= 0.0)
                    cut.push_back(p);
                // Exactly one end is inside, so dp and dq lie on different sides of zero and dp -
                // dq cannot vanish. With dp = 3 and dq = -1, f is 0.75 and the crossing lies three
                // quarters of the way from p to q.
                if ((dp >= 0.0) != (dq >= 0.0)) {
                    const double f = dp / (dp - dq);
                    cut.push_back({p.x + f * (q.x - p.x), p.y + f * (q.y - p.y)});
                }
            }
            ring.swap(cut);
        }
        return polygon_area(ring);
    };
    // clipped_area is not negative for either direction of a ring, so holes are subtracted
    // explicitly and their orientation does not matter.
    double area = 0.0;
    for (const Polygon& polygon : polygons) {
        area += clipped_area(polygon.shell);
        for (const PointList& hole : polygon.holes)
            area -= clipped_area(hole);
    }
    return area;
}

Point polygon_centroid(const PointList& points)
{
    const std::size_t n = points.size();
    if (n == 0)
        return {};
    if (n == 1)
        return points.front();
    // The sums keep their sign: for a ring run the other way both the moments and the area change
    // sign and the quotient stays the same. The square (0, 0), (2, 0), (2, 2), (0, 2) gives a
    // signed area of 4 and cx = 16 + 8 = 24, so x = 24 / (6 * 4) = 1.
    double signed_twice_area = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = points[i];
        const Point& q = points[(i + 1) % n];
        const double c = cross(p, q);
        signed_twice_area += c;
        cx += (p.x + q.x) * c;
        cy += (p.y + q.y) * c;
    }
    const double area = signed_twice_area / 2.0;
    // Points on one line, or a ring whose lobes cancel, would divide by nearly zero here, hence
    // the plain mean of the vertices.
    if (std::abs(area) < 1e-9) {
        Point mean;
        for (const Point& p : points) {
            mean.x += p.x;
            mean.y += p.y;
        }
        return {mean.x / static_cast<double>(n), mean.y / static_cast<double>(n)};
    }
    return {cx / (6.0 * area), cy / (6.0 * area)};
}

double polyline_length(const PointList& points)
{
    double length = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i)
        length += dist(points[i - 1], points[i]);
    return length;
}

bool point_in_polygon(const Point& point, const PointList& polygon)
{
    const std::size_t n = polygon.size();
    if (n < 3)
        return false;
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % n];
        // One comparison is strict for both ends, so an outline passing through a vertex at the
        // ray's height is counted on one of the two edges, not both. Horizontal edges fail the
        // test and are skipped.
        if ((a.y > point.y) != (b.y > point.y)) {
            const double crossing_x = a.x + (b.x - a.x) * (point.y - a.y) / (b.y - a.y + 1e-12);
            // The ray runs towards larger x, and each crossing to the right of the point flips the
            // state; an odd number of flips means inside.
            if (point.x < crossing_x)
                inside = !inside;
        }
    }
    return inside;
}

double point_to_segment_distance(const Point& p, const Point& a, const Point& b)
{
    const Point d = minus(b, a);
    const double length_squared = dot(d, d);
    // Without this exit the projection below would divide zero by zero.
    if (length_squared == 0.0)
        return dist(p, a);
    // The clamp keeps the foot on the segment. For p = (12, 3) and the segment (0, 0)-(10, 0), t
    // is 1.2 and becomes 1, so the distance is measured to the end (10, 0), about 3.61.
    const double t = std::clamp(dot(minus(p, a), d) / length_squared, 0.0, 1.0);
    return dist(p, {a.x + t * d.x, a.y + t * d.y});
}

double angle_diff_pi(double a, double b)
{
    // Undirected directions repeat every pi. Directions of 170 and 10 degrees differ by 160, and
    // the smaller way round, 180 - 160, gives 20.
    const double d = std::fmod(std::abs(a - b), std::numbers::pi);
    return std::min(d, std::numbers::pi - d);
}

SegmentDistance point_segment_distance_with_angle(const Point& point, const Point& p0, const Point& p1)
{
    const Point d = minus(p1, p0);
    // A NaN length fails the comparison and so takes this branch too; the negated comparisons
    // further down treat NaN the same way.
    if (!(dot(d, d) > 1e-9))
        return {dist(point, p0), 0.0};
    // fmod keeps the sign of atan2, so a direction of -135 degrees stays negative here and becomes
    // 45 once pi is added.
    double angle = std::fmod(std::atan2(d.y, d.x), std::numbers::pi);
    if (angle < 0.0)
        angle += std::numbers::pi;
    // Adding pi to a tiny negative angle can round to pi itself, which would fall outside the
    // half-open range; it is the same direction as 0.
    if (angle >= std::numbers::pi)
        angle = 0.0;
    return {point_to_segment_distance(point, p0, p1), angle};
}

// ---------------------------------------------------------------------------------------------
// Projection and the nearest segment

std::optional<PolylinePosition> project_point_onto_polyline_pos(const Point& point, const PointList& points)
{
    if (points.size() < 2)
        return std::nullopt;
    std::optional<PolylinePosition> best;
    // Length of all segments before the current one. On (0, 0), (10, 0), (10, 10) the point (12,
    // 4) projects to (10, 4) on segment 1 with t = 0.4, so along is 10 + 0.4 * 10 = 14 and
    // distance is 2.
    double along_before = 0.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point& a = points[i];
        const Point d = minus(points[i + 1], a);
        const double length_squared = dot(d, d);
        const double t =
            length_squared == 0.0 ? 0.0 : std::clamp(dot(minus(point, a), d) / length_squared, 0.0, 1.0);
        const Point nearest{a.x + t * d.x, a.y + t * d.y};
        const double distance = dist(point, nearest);
        const double length = std::sqrt(length_squared);
        // A NaN distance must not become the first best, because no later distance would compare
        // smaller than it. The strict comparison keeps the earlier of equally near segments.
        if (!best ? !std::isnan(distance) : distance < best->distance)
            best = PolylinePosition{nearest, static_cast<int>(i), t, along_before + t * length, distance};
        // Added after the position is built, since along counts from the start of the current
        // segment.
        along_before += length;
    }
    return best;
}

std::optional<Point> project_point_onto_polyline(const Point& point, const PointList& points)
{
    const std::optional<PolylinePosition> position = project_point_onto_polyline_pos(point, points);
    if (!position)
        return std::nullopt;
    return position->point;
}

int nearest_segment_index(const PointList& points, const Point& point)
{
    return nearest_segment(points, point, false).index;
}

std::optional<double> polyline_hit_distance(const PointList& points, const Point& point, double tolerance)
{
    const NearestSegment nearest = nearest_segment(points, point, false);
    // The index is checked as well because, with no segment, the infinite distance would pass an
    // infinite tolerance. A list of one point has no segment and gives no hit here;
    // marker_hit_distance handles that case.
    if (nearest.index < 0 || !(nearest.distance <= tolerance))
        return std::nullopt;
    return nearest.distance;
}

std::optional<double> marker_hit_distance(const PointList& points, const Point& point, double tolerance)
{
    // An empty list would divide by zero in the mean below.
    if (points.empty())
        return std::nullopt;
    Point marker;
    for (const Point& p : points) {
        marker.x += p.x;
        marker.y += p.y;
    }
    marker.x /= static_cast<double>(points.size());
    marker.y /= static_cast<double>(points.size());
    const double distance = dist(marker, point);
    if (!(distance <= tolerance))
        return std::nullopt;
    return distance;
}

// ---------------------------------------------------------------------------------------------
// Cutting and editing polylines

std::optional<PolylineCut> extract_polyline_between_points(const PointList& points, const Point& start_point,
                                                           const Point& end_point)
{
    constexpr double eps = 1e-6;
    if (points.size() < 2)
        return std::nullopt;
    std::optional<PolylinePosition> start = project_point_onto_polyline_pos(start_point, points);
    std::optional<PolylinePosition> end = project_point_onto_polyline_pos(end_point, points);
    if (!start || !end)
        return std::nullopt;
    // Clicks against the direction of the polyline are swapped, so the piece and both remainders
    // run in the order of the input points.
    if (end->along < start->along)
        std::swap(start, end);
    // Two clicks that project to practically the same place give no piece. A NaN along value, left
    // by an unusable vertex before the projection, is rejected here as well.
    if (!(end->along - start->along >= eps))
        return std::nullopt;

    const auto seg_start = static_cast<std::size_t>(start->seg);
    const auto seg_end = static_cast<std::size_t>(end->seg);

    PointList piece{start->point};
    // Adds the original vertices between the two cuts: with the start on segment 0 and the end on
    // segment 2, points 1 and 2. When both cuts lie on one segment the loop adds nothing.
    for (std::size_t i = seg_start + 1; i <= seg_end && i < points.size(); ++i)
        piece.push_back(points[i]);
    piece.push_back(end->point);
    // A projection may land on a vertex, which would then appear twice in a row.
    piece = dedupe_polyline_points(piece, eps);
    if (!(polyline_length(piece) > eps))
        return std::nullopt;

    PolylineCut cut;
    cut.piece = std::move(piece);

    // The cut point ends this part and also starts the piece, so the two still meet. On (0, 0),
    // (10, 0), (10, 10) with cuts at (4, 0) and (10, 6), the piece is (4, 0), (10, 0), (10, 6) and
    // the remainders are (0, 0), (4, 0) and (10, 6), (10, 10).
    PointList before(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(seg_start + 1));
    before.push_back(start->point);
    before = dedupe_polyline_points(before, eps);
    if (polyline_length(before) > eps)
        cut.remainders.push_back(std::move(before));

    PointList after{end->point};
    after.insert(after.end(), points.begin() + static_cast<std::ptrdiff_t>(seg_end + 1), points.end());
    after = dedupe_polyline_points(after, eps);
    if (polyline_length(after) > eps)
        cut.remainders.push_back(std::move(after));
    return cut;
}

PointList insert_point_on_nearest_segment(const PointList& points, const Point& point, bool closed)
{
    const NearestSegment nearest = nearest_segment(points, point, closed);
    if (nearest.index < 0)
        return points;
    PointList result = points;
    // Inserting at index + 1 puts the point between the segment's two ends. For the closing
    // segment that position is the end of the list, which insert accepts.
    result.insert(result.begin() + nearest.index + 1, point);
    return result;
}

PointList delete_nearest_point(const PointList& points, const Point& point, int min_points)
{
    // Both sides are compared as signed numbers; as unsigned, a negative min_points would turn
    // into a huge limit and block each deletion.
    if (points.empty() || static_cast<long long>(points.size()) <= static_cast<long long>(min_points))
        return points;
    // The list size stands for no vertex found, which remains when no distance is finite; the list
    // then comes back unchanged.
    std::size_t best = points.size();
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double d = dist(points[i], point);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    if (best == points.size())
        return points;
    PointList result = points;
    result.erase(result.begin() + static_cast<std::ptrdiff_t>(best));
    return result;
}

std::optional<std::pair<PointList, PointList>> split_polyline_at_nearest_segment(const PointList& points,
                                                                                 const Point& split_point)
{
    const NearestSegment nearest = nearest_segment(points, split_point, false);
    if (nearest.index < 0)
        return std::nullopt;
    // Points to the first vertex of the second part. The parts are not deduplicated, so a split
    // point lying on a vertex can appear twice in a row.
    const auto cut = points.begin() + nearest.index + 1;
    PointList first(points.begin(), cut);
    first.push_back(split_point);
    PointList second{split_point};
    second.insert(second.end(), cut, points.end());
    return std::make_pair(std::move(first), std::move(second));
}

// ---------------------------------------------------------------------------------------------
// Clean-up

PointList dedupe_polyline_points(const PointList& points, double tolerance)
{
    // A negative tolerance acts as 0, which still drops exact repeats.
    const double tol = std::max(tolerance, 0.0);
    PointList result;
    result.reserve(points.size());
    for (const Point& p : points) {
        // The comparison is with the last point kept, not the previous input point, so a chain of
        // small steps does not vanish: with tolerance 1 and x = 0, 0.6, 1.2, the point 0.6 goes
        // and 1.2 stays.
        if (!result.empty() && dist(p, result.back()) <= tol)
            continue;
        result.push_back(p);
    }
    return result;
}

PointList dedupe_polygon_points(const PointList& points, double tolerance)
{
    PointList result = dedupe_polyline_points(points, tolerance);
    if (result.size() > 1 && dist(result.back(), result.front()) <= std::max(tolerance, 0.0))
        result.pop_back();
    return result;
}

PointList remove_collinear_polygon_points(const PointList& points, double tolerance_factor)
{
    const PointList deduped = dedupe_polygon_points(points);
    const std::size_t n = deduped.size();
    // A triangle is left alone, as losing a corner would leave no polygon.
    if (n < 4)
        return deduped;
    PointList kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero.
        // Neighbours come from the deduplicated list and not from kept, so the result does not
        // depend on the vertex the ring starts with.
        const Point& previous = deduped[(i + n - 1) % n];
        const Point& vertex = deduped[i];
        const Point& next = deduped[(i + 1) % n];
        const Point a = minus(vertex, previous);
        const Point b = minus(next, vertex);
        // The cross product grows with both lengths, so scaling the limit by the longer one leaves
        // a test of the shorter edge's sideways deviation. With the default factor, edges (100, 0)
        // and (100, 0.1) give 10 against a limit of about 15 and the vertex goes; with (100, 0.2)
        // the 20 keeps it.
        const double limit = std::max({norm(a), norm(b), 1.0}) * tolerance_factor;
        const bool straight_on = std::abs(cross(a, b)) <= limit && dot(a, b) >= 0.0;
        if (!straight_on)
            kept.push_back(vertex);
    }
    // When too few corners survive, the deduplicated outline is returned so that the result does
    // not collapse.
    if (kept.size() < 3)
        return deduped;
    return kept;
}

// The edge a-d is the mouth of the notch and b-c its bottom. The tests take the mouth's width, the
// mean depth, the evenness of the depths, the position along the mouth and the bottom's direction
// in turn. Depths are unsigned, so a recess and a bump are judged alike.
bool polygon_notch_can_be_straightened(const Point& a, const Point& b, const Point& c, const Point& d,
                                       double min_depth, double max_depth, double max_span)
{
    const Point span_vector = minus(d, a);
    const double span = norm(span_vector);
    if (!(span > 1e-6 && span <= max_span))
        return false;
    const double depth_b = point_to_segment_distance(b, a, d);
    const double depth_c = point_to_segment_distance(c, a, d);
    const double mean_depth = (depth_b + depth_c) / 2.0;
    if (!(mean_depth >= min_depth && mean_depth <= max_depth))
        return false;
    // The bottom may slope a little: for max_depth 10 the two depths may differ by 4, for
    // max_depth 20 by 7.
    if (!(std::abs(depth_b - depth_c) <= std::max(0.35 * max_depth, 4.0)))
        return false;
    const Point u{span_vector.x / span, span_vector.y / span};
    for (const Point& p : {b, c}) {
        const double along = dot(minus(p, a), u);
        // Slanted sides may carry b or c past the ends of the mouth, by max_depth at most.
        if (!(along >= -max_depth && along <= span + max_depth))
            return false;
    }
    const Point bc = minus(c, b);
    const double bc_length = norm(bc);
    if (!(bc_length > 1e-6))
        return false;
    // The absolute cosine accepts a bottom within about 39 degrees of the mouth, run in either
    // direction.
    return std::abs(dot(bc, u)) / bc_length >= 0.78;
}

std::vector<double> merge_nearby_sorted_values(std::vector<double> values, double tolerance)
{
    // NaN has to go before sorting, as std::sort needs a consistent ordering and NaN breaks it.
    std::erase_if(values, [](double v) { return std::isnan(v); });
    std::sort(values.begin(), values.end());
    std::vector<double> merged;
    for (double value : values) {
        // Each value is compared with the running merged value, and the halving weights later
        // values more. For 0, 1, 2 and tolerance 1.5 the first two give 0.5, then 2 joins and
        // gives 1.25; cluster_values returns the true mean 1 for the same input.
        if (merged.empty() || std::abs(value - merged.back()) > tolerance)
            merged.push_back(value);
        else
            merged.back() = (merged.back() + value) / 2.0;
    }
    return merged;
}

std::vector<double> cluster_values(std::vector<double> values, double tolerance)
{
    std::erase_if(values, [](double v) { return std::isnan(v); });
    std::sort(values.begin(), values.end());
    std::vector<double> means;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The gap is measured to the previous sorted value, so a chain of small steps forms one
        // group even when its ends lie further apart than the tolerance. A positive count implies
        // i >= 1, which keeps i - 1 valid.
        if (count > 0 && !(values[i] - values[i - 1] <= tolerance)) {
            means.push_back(sum / static_cast<double>(count));
            sum = 0.0;
            count = 0;
        }
        sum += values[i];
        ++count;
    }
    // The loop closes a group when the next one begins, so the last group is still open here.
    if (count > 0)
        means.push_back(sum / static_cast<double>(count));
    return means;
}

// ---------------------------------------------------------------------------------------------
// Rotation and the ortho rule

Point rotate_point_around_base(const Point& point, const Point& base, double angle_rad)
{
    const double dx = point.x - base.x;
    const double dy = point.y - base.y;
    const double c = std::cos(angle_rad);
    const double s = std::sin(angle_rad);
    // A positive angle turns the x axis towards the y axis: (1, 0) about the origin by pi / 2 goes
    // to (0, 1).
    return {base.x + dx * c - dy * s, base.y + dx * s + dy * c};
}

std::optional<double> rotation_delta_angle(const Point& base, const Point& reference, const Point& current)
{
    const Point from = minus(reference, base);
    const Point to = minus(current, base);
    // A point on the base has no direction, so no angle can be formed.
    if (!(norm(from) > 1e-9) || !(norm(to) > 1e-9))
        return std::nullopt;
    // Going from 170 to -170 degrees gives -340, not 20; a caller that needs the shorter turn has
    // to fold the result itself.
    return std::atan2(to.y, to.x) - std::atan2(from.y, from.x);
}

Point ortho_constrained_point(const Point& point, const Point& reference, double tolerance_deg)
{
    const double dx = std::abs(point.x - reference.x);
    const double dy = std::abs(point.y - reference.y);
    const double larger = std::max(dx, dy);
    const double smaller = std::min(dx, dy);
    if (!(larger > 1e-9))
        return point;
    // With the smaller difference over the larger, the angle to the nearer axis lies between 0 and
    // 45 degrees. A move of (100, 5) is about 2.9 degrees off and snaps at the default tolerance,
    // while (100, 10) is about 5.7 off and stays.
    const double angle_deg = std::atan2(smaller, larger) * 180.0 / std::numbers::pi;
    if (!(angle_deg <= std::max(0.1, tolerance_deg)))
        return point;
    if (dx > dy)
        return {point.x, reference.y};
    return {reference.x, point.y};
}

Point ortho_start_line_intersection_point(const Point& point, const Point& start, const Point& reference,
                                          double tolerance)
{
    // The main direction from the reference decides which coordinate each point supplies. With
    // start (0, 0), reference (100, 80) and point (3, 79) the corner is (0, 80), about 3.16 away,
    // so it replaces the point.
    const bool mainly_horizontal = std::abs(point.x - reference.x) > std::abs(point.y - reference.y);
    const Point corner = mainly_horizontal ? Point{start.x, reference.y} : Point{reference.x, start.y};
    if (dist(corner, point) <= std::max(4.0, tolerance))
        return corner;
    return point;
}

std::optional<Point> line_intersection(const Point& a1, const Point& a2, const Point& b1, const Point& b2)
{
    // The cross product of the two directions, zero for parallel lines. It also scales with both
    // lengths, so a segment shrunk to a point is turned away as well.
    const double den = (a1.x - a2.x) * (b1.y - b2.y) - (a1.y - a2.y) * (b1.x - b2.x);
    if (!(std::abs(den) > 1e-9))
        return std::nullopt;
    const double det_a = a1.x * a2.y - a1.y * a2.x;
    const double det_b = b1.x * b2.y - b1.y * b2.x;
    return Point{(det_a * (b1.x - b2.x) - (a1.x - a2.x) * det_b) / den,
                 (det_a * (b1.y - b2.y) - (a1.y - a2.y) * det_b) / den};
}

// ---------------------------------------------------------------------------------------------
// Offsets

PointList offset_segment_points(const Point& p0, const Point& p1, double offset_px)
{
    const Point d = minus(p1, p0);
    const double length = norm(d);
    if (!(length > 1e-9))
        return {};
    // The segment (0, 0)-(10, 0) with an offset of 2 becomes (0, 2)-(10, 2); a negative offset
    // moves it to the other side.
    const Point shift{-d.y / length * offset_px, d.x / length * offset_px};
    return {{p0.x + shift.x, p0.y + shift.y}, {p1.x + shift.x, p1.y + shift.y}};
}

PointList offset_polyline_points_fallback(const PointList& points, double offset_px)
{
    std::vector<PointList> moved;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        PointList segment = offset_segment_points(points[i], points[i + 1], offset_px);
        // Segments without length are left out, so their usable neighbours become adjacent and are
        // joined directly.
        if (!segment.empty())
            moved.push_back(std::move(segment));
    }
    if (moved.empty())
        return {};
    PointList result{moved.front()[0]};
    for (std::size_t i = 0; i + 1 < moved.size(); ++i) {
        const std::optional<Point> corner =
            line_intersection(moved[i][0], moved[i][1], moved[i + 1][0], moved[i + 1][1]);
        // Offsetting (0, 0), (10, 0), (10, 10) by 2 moves the segments onto y = 2 and x = 8, which
        // meet at (8, 2). Parallel neighbours have no crossing, and the end of the earlier moved
        // segment serves as the corner.
        result.push_back(corner ? *corner : moved[i][1]);
    }
    result.push_back(moved.back()[1]);
    return result;
}

double signed_offset_for_side_point(const PointList& points, const Point& side_point, double offset_px)
{
    // offset_px is a plain size here, and the side point alone supplies the sign; zero, negative
    // and NaN sizes give 0.
    if (points.size() < 2 || !(offset_px > 0.0))
        return 0.0;
    const NearestSegment nearest = nearest_segment(points, side_point, false);
    if (nearest.index < 0)
        return 0.0;
    const auto i = static_cast<std::size_t>(nearest.index);
    // The side is taken from the infinite line through the nearest segment, and a point exactly on
    // it counts as positive. For (0, 0)-(10, 0) and side point (5, -3) the test gives -30, hence
    // -offset_px.
    return side_of(points[i], points[i + 1], side_point) >= 0.0 ? offset_px : -offset_px;
}

// Comparison keys

bool points_match(const PointList& a, const PointList& b, double tolerance)
{
    // Two empty lists do not match. Points are compared by position in the list, so the same line
    // run backwards does not match in general.
    if (a.empty() || b.empty() || a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(dist(a[i], b[i]) <= tolerance))
            return false;
    }
    return true;
}

std::vector<std::pair<double, double>> endpoint_segment_ends(const PointList& points)
{
    if (points.size() < 2)
        return {};
    std::pair<double, double> first{round_to_tenth(points.front().x), round_to_tenth(points.front().y)};
    std::pair<double, double> last{round_to_tenth(points.back().x), round_to_tenth(points.back().y)};
    // Pairs compare by x and then y, after rounding: ends (5.04, 2) and (1.26, 7) round to (5.0,
    // 2.0) and (1.3, 7.0), and the second comes first. Ordering the rounded values makes the key
    // independent of the drawing direction.
    if (last < first)
        std::swap(first, last);
    return {first, last};
}

} // namespace kelvoran
