/*
 * Prepares a room outline for the wall search by cutting shallow recesses out of its sides and
 * thinning its points. room_wall_ready_boundary_points runs the whole chain: dedupe, flatten,
 * straighten, remove collinear points, drop close ones. Limits grow with the scale but have floors
 * in scene units, so they still work at a small scale. A step that would leave too few points or
 * an unusable polygon is not taken.
 */
#include "kelvoran/walls/room_wall_outlines.h"

#include "kelvoran/geometry/geometry_utils.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::walls {

namespace {

// Distance is measured from the last kept point, not the previous one: with a step of 3, points at
// 0, 2 and 4 keep 0 and 4. The end is also compared with the start, as the outline is closed.
PointList drop_close_points(const PointList& points, double min_step)
{
    PointList kept;
    for (const Point& p : points) {
        if (!kept.empty() && dist(kept.back(), p) < min_step)
            continue;
        kept.push_back(p);
    }
    if (kept.size() > 2 && dist(kept.back(), kept.front()) < min_step)
        kept.pop_back();
    return kept;
}

bool usable_outline(const PointList& points)
{
    if (points.size() < 3)
        return false;
    const std::optional<Shape> shape = valid_polygon_shape(points);
    return shape && !shape->is_empty() && shape->is_valid();
}

} // namespace

// Falls back to the mean of the points when the centroid is not finite; an empty list gives a
// default point.
Point polygon_centroid_fallback(const PointList& points)
{
    if (points.empty())
        return {};
    const Point c = polygon_centroid(points);
    if (std::isfinite(c.x) && std::isfinite(c.y))
        return c;
    Point mean;
    for (const Point& p : points) {
        mean.x += p.x;
        mean.y += p.y;
    }
    return {mean.x / static_cast<double>(points.size()), mean.y / static_cast<double>(points.size())};
}

PointList flatten_room_wall_opening_notches(const PointList& points, double scale)
{
    PointList outline = dedupe_polygon_points(points);
    if (outline.size() < 5 || !(scale > 0.0) || !std::isfinite(scale))
        return outline;
    // At scale 100 a recess may be 2.5 to 45 deep and up to 300 wide; at scale 10 the floors 2.5,
    // 8 and 60 apply.
    const double max_depth = std::max(0.45 * scale, 8.0);
    const double min_depth = std::max(0.025 * scale, 2.5);
    const double max_chord = std::max(3.0 * scale, 60.0);
    // Each pass cuts at most one recess and the next searches the new outline from the start, so
    // at most 16 are cut.
    for (int pass = 0; pass < 16; ++pass) {
        const std::size_t n = outline.size();
        if (n < 5)
            break;
        bool changed = false;
        // k counts the edges from a to d, so 2 to 4 points lie between them; fewer are tried
        // first.
        for (std::size_t k = 3; k <= 5 && !changed; ++k) {
            // With exactly k points, d would be a itself.
            if (!(outline.size() > k))
                break;
            for (std::size_t i = 0; i < n && !changed; ++i) {
                const Point& a = outline[i];
                const Point& d = outline[(i + k) % n];
                const double chord = dist(a, d);
                if (!(chord > 1e-6) || chord > max_chord)
                    continue;
                const double ux = (d.x - a.x) / chord;
                const double uy = (d.y - a.y) / chord;
                // Only a dent in a side that runs on across it: cutting off a step or a corner of the
                // room (an L-shaped room's inner corner, a cut corner) would tilt its sides and lose
                // the walls along them.
                if (!recess_lies_on_a_side(outline, i, (i + k) % n))
                    continue;
                double deepest = 0.0;
                bool outside = false;
                double path = 0.0;
                Point previous = a;
                for (std::size_t step = 1; step < k; ++step) {
                    const Point& v = outline[(i + step) % n];
                    deepest = std::max(deepest, point_to_segment_distance(v, a, d));
                    // Position along the chord: a recess may widen behind its mouth, but by no
                    // more than max_depth past either end.
                    const double along = (v.x - a.x) * ux + (v.y - a.y) * uy;
                    if (along < -max_depth || along > chord + max_depth)
                        outside = true;
                    path += dist(previous, v);
                    previous = v;
                }
                path += dist(previous, d);
                if (!(deepest >= min_depth && deepest <= max_depth) || outside)
                    continue;
                // The detour must be real as well: over a chord of 300, points 5 deep at 100 and
                // 200 add only about 0.25 to the path, so they stay.
                if (path - chord < min_depth)
                    continue;
                PointList candidate;
                for (std::size_t j = 0; j < n; ++j) {
                    // Steps from a, wrapping past the end: with n = 8, i = 6 and k = 3, points 7
                    // and 0 are dropped.
                    const std::size_t from_start = (j + n - i) % n;
                    if (from_start >= 1 && from_start < k)
                        continue;
                    candidate.push_back(outline[j]);
                }
                candidate = dedupe_polygon_points(candidate);
                if (!usable_outline(candidate))
                    continue;
                // a and d refer into outline, so nothing may read them after this; changed ends
                // both loops.
                outline = std::move(candidate);
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    return remove_collinear_polygon_points(outline);
}

PointList room_wall_ready_boundary_points(const PointList& points, double scale)
{
    PointList outline = dedupe_polygon_points(points);
    if (outline.size() < 3)
        return outline;
    // A scale of 0 stands for an unusable one: flattening then cuts nothing and the closing step
    // falls to 3 units.
    const double s = std::isfinite(scale) && scale > 0.0 ? scale : 0.0;
    outline = flatten_room_wall_opening_notches(outline, s);
    outline = straighten_polygon_notches(outline, s);
    outline = remove_collinear_polygon_points(outline);
    PointList cleaned = drop_close_points(outline, std::max(0.025 * s, 3.0));
    if (cleaned.size() >= 3)
        return cleaned;
    return outline;
}

} // namespace kelvoran::walls
