// The finish-layer side and overlap geometry of geometry_utils: which side of a wall segment faces
// a room, which stretches of it run along the room's boundary, and how much of a finish line lies on
// (or crosses) the finish lines accepted before it.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/geometry/plane_vectors.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

constexpr double kPi = 3.14159265358979323846;

using plane_vectors::cross;
using plane_vectors::dot;
using plane_vectors::minus;
using plane_vectors::norm;

bool finite_point(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

using Interval = std::pair<double, double>;

// Sorted and joined: an interval starting more than `gap` after the current end opens a new one.
std::vector<Interval> merge_intervals(std::vector<Interval> intervals, double gap)
{
    // Sorting by start lets one pass do: an interval can then only touch the last merged one. With
    // a gap of 6, [0, 10] and [14, 20] become [0, 20], while [0, 10] and [17, 20] stay apart.
    std::sort(intervals.begin(), intervals.end());
    std::vector<Interval> merged;
    for (const Interval& iv : intervals) {
        if (merged.empty() || iv.first > merged.back().second + gap)
            merged.push_back(iv);
        else
            merged.back().second = std::max(merged.back().second, iv.second);
    }
    return merged;
}

} // namespace

// Steps from the segment's midpoint along both normals and takes the first whose probe point the
// room covers. If neither does, the side on which a point inside the room lies decides.
std::optional<Direction> finish_layer_room_side_normal(const Point& p0, const Point& p1, const Shape& room,
                                                       std::optional<double> offset_px, double pxpm)
{
    if (!finite_point(p0) || !finite_point(p1))
        return std::nullopt;
    const Point d = minus(p1, p0);
    const double length = norm(d);
    if (!(length > 1e-9) || !std::isfinite(length))
        return std::nullopt;
    const Point u{d.x / length, d.y / length};
    const Direction normals[2] = {{-u.y, u.x}, {u.y, -u.x}};
    const Point mid{(p0.x + p1.x) / 2.0, (p0.y + p1.y) / 2.0};
    const double scale = std::isfinite(pxpm) ? std::max(pxpm, 0.0) : 0.0;
    const double offset = offset_px && std::isfinite(*offset_px) ? *offset_px : 0.0;
    // The probe has to clear the offset, and it is at least 4 units even without a scale. At 100
    // units per metre and an offset of 10 it is max(12.5, 4, 4) = 12.5.
    const double probe = std::max({offset + 0.025 * scale, 0.04 * scale, 4.0});
    // When the room covers both probes, as for a segment through its middle, (-u.y, u.x) wins
    // because it is tried first.
    for (const Direction& n : normals) {
        if (shape_covers_point(room, {mid.x + n.x * probe, mid.y + n.y * probe}))
            return n;
    }
    const std::optional<Point> inside = shape_representative_point(room);
    if (!inside)
        return std::nullopt;
    const Point toward = minus(*inside, mid);
    // The normals are opposite, so these two values differ only in sign; a tie at 0 gives the
    // first normal.
    const double left = dot({normals[0].x, normals[0].y}, toward);
    const double right = dot({normals[1].x, normals[1].y}, toward);
    return right > left ? normals[1] : normals[0];
}

// Projects each boundary piece onto the axis of the first two wall points, keeps the stretch
// within the wall, and joins the stretches into parts that lie on the wall line itself, not on the
// room's outline.
std::vector<PointList>
finish_layer_projected_room_boundary_parts(const PointList& wall_points,
                                           const std::vector<PointList>& boundary_parts,
                                           double boundary_tol_px, double pxpm)
{
    if (wall_points.size() < 2 || !(pxpm > 0.0) || !std::isfinite(pxpm))
        return {};
    const Point a = wall_points[0];
    const Point b = wall_points[1];
    if (!finite_point(a) || !finite_point(b))
        return {};
    const Point ab = minus(b, a);
    const double seg = norm(ab);
    // At 100 units per metre this is 12 units, at 50 the floor of 10. It applies to the wall, to a
    // boundary piece and to the stretch they share.
    const double min_length = std::max(0.12 * pxpm, 10.0);
    if (!(seg >= min_length) || !std::isfinite(seg))
        return {};
    const Point u{ab.x / seg, ab.y / seg};
    const double tol = std::isfinite(boundary_tol_px) ? boundary_tol_px : 0.0;
    // At 100 units per metre and a tolerance of 4 this is max(10, 38, 18) = 38 units to either
    // side of the wall line.
    const double normal_tol = std::max({2.5 * tol, 0.38 * pxpm, 18.0});
    const double min_alignment = std::cos(16.0 * kPi / 180.0);

    std::vector<Interval> intervals;
    for (const PointList& part : boundary_parts) {
        for (std::size_t i = 0; i + 1 < part.size(); ++i) {
            const Point& c = part[i];
            const Point& d = part[i + 1];
            if (!finite_point(c) || !finite_point(d))
                continue;
            const Point cd = minus(d, c);
            const double piece = norm(cd);
            if (!(piece >= min_length))
                continue;
            const Point v{cd.x / piece, cd.y / piece};
            // The absolute value accepts pieces running either way; the limit is about 0.961, a
            // tilt of 16 degrees.
            if (std::abs(dot(u, v)) < min_alignment)
                continue;
            const double tc = dot(minus(c, a), u);
            const double td = dot(minus(d, a), u);
            // Clamped to the wall's extent. A piece wholly beyond an end gives an end below its
            // start, so the length test drops it.
            const double start = std::max(0.0, std::min(tc, td));
            const double end = std::min(seg, std::max(tc, td));
            if (end - start < min_length)
                continue;
            // The distance is measured at the middle of the piece, so one end of a tilted piece
            // may lie farther off than the tolerance.
            const Point mid{(c.x + d.x) / 2.0, (c.y + d.y) / 2.0};
            if (std::abs(cross(u, minus(mid, a))) > normal_tol)
                continue;
            intervals.emplace_back(start, end);
        }
    }
    std::vector<PointList> out;
    // Small breaks between pieces are bridged: up to 10 units at 100 units per metre, never less
    // than 6.
    for (const Interval& iv : merge_intervals(std::move(intervals), std::max(0.1 * pxpm, 6.0))) {
        if (iv.second - iv.first >= min_length)
            out.push_back({{a.x + u.x * iv.first, a.y + u.y * iv.first},
                           {a.x + u.x * iv.second, a.y + u.y * iv.second}});
    }
    return out;
}

// Adds up, segment by segment, the length covered by accepted segments that are nearly parallel
// and close, then divides by the whole length. Bad input leaves the result as it was constructed.
OverlapRatio polyline_overlap_ratio_with_hits(const PointList& points,
                                              const std::vector<AcceptedSegment>& accepted, double pxpm)
{
    OverlapRatio result;
    if (points.size() < 2 || !(pxpm > 0.0) || !std::isfinite(pxpm))
        return result;
    // Held between 3 and 6 units: a scale of 40 gives 3, 80 gives 4.8 and 200 gives 6.
    const double side_tol = std::max(3.0, std::min(0.06 * pxpm, 6.0));
    const double min_alignment = std::cos(5.0 * kPi / 180.0);
    double total = 0.0;
    double overlap = 0.0;
    std::vector<int> hits;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1];
        const Point ab = minus(b, a);
        const double seg = norm(ab);
        if (!(seg > 1e-9) || !std::isfinite(seg))
            continue;
        total += seg;
        const Point u{ab.x / seg, ab.y / seg};
        std::vector<Interval> intervals;
        for (const AcceptedSegment& other : accepted) {
            const Point cd = minus(other.end, other.start);
            const double other_length = norm(cd);
            if (!(other_length > 1e-9) || !std::isfinite(other_length))
                continue;
            const Point v{cd.x / other_length, cd.y / other_length};
            if (std::abs(dot(u, v)) < min_alignment)
                continue;
            // Both ends must lie near the line through a and b, so a segment that starts close but
            // drifts away does not count as lying on it.
            if (std::abs(cross(u, minus(other.start, a))) > side_tol ||
                std::abs(cross(u, minus(other.end, a))) > side_tol)
                continue;
            const double tc = dot(minus(other.start, a), u);
            const double td = dot(minus(other.end, a), u);
            const double start = std::max(0.0, std::min(tc, td));
            const double end = std::min(seg, std::max(tc, td));
            if (end - start > 0.0) {
                intervals.emplace_back(start, end);
                hits.push_back(other.id);
            }
        }
        // Merged first so that length under two layers counts once: [0, 6] and [4, 10] on a
        // segment of 10 cover 10, not 12.
        for (const Interval& iv : merge_intervals(std::move(intervals), 0.0))
            overlap += iv.second - iv.first;
    }
    if (!(total > 1e-9))
        return result;
    // One accepted segment can be hit by several segments of the polyline; its id is reported
    // once, in ascending order.
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    // Rounding in the sums could push the quotient just above 1.
    result.ratio = std::min(1.0, overlap / total);
    result.hits = std::move(hits);
    return result;
}

// Collects the ids of accepted segments that the polyline crosses at a real angle or meets in a T.
// The two tests run in that order, and a clear crossing skips the second.
std::vector<int> polyline_conflict_hit_ids(const PointList& points,
                                           const std::vector<AcceptedSegment>& accepted, double pxpm)
{
    if (points.size() < 2 || !(pxpm > 0.0) || !std::isfinite(pxpm))
        return {};
    // 8 units at 100 units per metre. It is both the reach of the T test and the length a segment
    // must exceed to be looked at.
    const double close = std::max(0.08 * pxpm, 8.0);
    const double min_crossing = std::sin(8.0 * kPi / 180.0);
    std::vector<int> hits;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1];
        const Point r = minus(b, a);
        const double ab_length = norm(r);
        if (!(ab_length > close) || !std::isfinite(ab_length))
            continue;
        for (const AcceptedSegment& other : accepted) {
            const Point& c = other.start;
            const Point& d = other.end;
            const Point s = minus(d, c);
            const double cd_length = norm(s);
            if (!(cd_length > close) || !std::isfinite(cd_length))
                continue;
            const double den = cross(r, s);
            // The cross product over both lengths is the sine of the angle between them. Below
            // about 0.139, or 8 degrees, the pair counts as parallel and not as crossing.
            if (std::abs(den) / (ab_length * cd_length) < min_crossing)
                continue;
            if (std::abs(den) > 1e-9) {
                // t and w are the positions of the crossing point along a-b and c-d, from 0 to 1.
                // On a segment of 100 units a crossing between 4 and 96 is a hit at once; one
                // nearer an end goes on to the T test.
                const double t = cross(minus(c, a), s) / den;
                const double w = cross(minus(c, a), r) / den;
                if (t >= 0.04 && t <= 0.96 && w >= 0.04 && w <= 0.96) {
                    hits.push_back(other.id);
                    continue;
                }
            }
            // Without a crossing, the shortest way between two segments starts at one of their
            // four ends, so these four distances are enough.
            const double distances[4] = {
                point_to_segment_distance(a, c, d), point_to_segment_distance(b, c, d),
                point_to_segment_distance(c, a, b), point_to_segment_distance(d, a, b)};
            if (*std::min_element(std::begin(distances), std::end(distances)) > close)
                continue;
            // A T (one end on the other's interior) conflicts. Two layers whose ends meet are a
            // corner join or a chain, which the corner and chain tools draw on purpose: no crossing.
            const bool ends_meet =
                dist(a, c) <= close || dist(a, d) <= close || dist(b, c) <= close || dist(b, d) <= close;
            if (!ends_meet)
                hits.push_back(other.id);
        }
    }
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    return hits;
}

} // namespace kelvoran
