// The room outline tests and simplifiers of geometry_utils: which filled outline can be a labelled
// room, and the simplified outline that recognises a room's hole in a gross area.

#include "kelvoran/base/text_fold.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/geometry/room_plausibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

namespace kelvoran {

namespace {

// Judges whether an outline fits a room label, and simplifies outlines by dropping short runs of
// points. Outlines are closed rings, so indexes wrap from the last point to the first. Both
// simplifiers are greedy: they build a candidate without some points, check it, swap it in and
// search again until nothing qualifies or the passes run out. The gross cutout chains them: notch
// straightening first, which can lower a reference area, then protrusion removal bounded by that
// area. With an unusable scale the plausibility test refuses, while the simplifiers return the
// deduplicated outline.
bool usable_scale(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0;
}

// The outline without the points at the given positions, deduplicated.
PointList without_positions(const PointList& points, std::size_t first, std::size_t count)
{
    const std::size_t n = points.size();
    std::vector<bool> drop(n, false);
    // The run may cross the end of the ring: with six points, first 5 and count 2 drop positions 5
    // and 0. A nonzero count needs a non-empty outline, because the index is taken modulo n.
    for (std::size_t k = 0; k < count; ++k)
        drop[(first + k) % n] = true;
    PointList kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!drop[i])
            kept.push_back(points[i]);
    }
    return dedupe_polygon_points(kept);
}

// Limits in scene units, scaled from metres but with fixed bounds mixed in.
struct NotchLimits
{
    double max_depth = 0.0;
    double min_depth = 0.0;
    double max_span = 0.0;
};

NotchLimits notch_limits(double pxpm)
{
    // At 100 units per metre this gives a depth of 2.5 to 85 and a span of 450. At 200 the 120 cap
    // takes over as the maximum depth, until 8 cm exceeds it at very large scales.
    return {std::max(0.08 * pxpm, std::min(0.85 * pxpm, 120.0)), std::max(0.015 * pxpm, 2.5), 4.5 * pxpm};
}

// Accepts or rejects a notch-free candidate outline; may note what it learnt of it.
using NotchCandidateTest = std::function<bool(const PointList& candidate, const Shape& repaired)>;

// Notch passes: each pass takes the first straightenable notch whose candidate outline is valid (and
// passes the extra test), and the next pass starts over.
PointList straighten_notches(PointList points, double pxpm, int passes, const NotchCandidateTest& extra,
                             bool sides_only)
{
    const NotchLimits limits = notch_limits(pxpm);
    for (int pass = 0; pass < passes && points.size() >= 5; ++pass) {
        const std::size_t n = points.size();
        bool replaced = false;
        for (std::size_t i = 0; i < n && !replaced; ++i) {
            // Points i and i + 3 stay as the ends of the notch, and the two between them are the
            // ones dropped below.
            if (!polygon_notch_can_be_straightened(points[i], points[(i + 1) % n], points[(i + 2) % n],
                                                   points[(i + 3) % n], limits.min_depth, limits.max_depth,
                                                   limits.max_span))
                continue;
            if (sides_only && !recess_lies_on_a_side(points, i, (i + 3) % n))
                continue;
            PointList candidate = without_positions(points, i + 1, 2);
            if (candidate.size() < 3)
                continue;
            const std::optional<Shape> shape = valid_polygon_shape(candidate);
            // The extra test runs last because it may update its own state when it accepts;
            // nothing after it can still refuse the candidate.
            if (!shape || !shape->is_valid() || (extra && !extra(candidate, *shape)))
                continue;
            points = std::move(candidate);
            replaced = true;
        }
        if (!replaced)
            break;
    }
    return points;
}

bool contains_any(const QString& folded, std::initializer_list<const char*> words)
{
    // This is a substring match, and only the name has been folded, so the words must be given in
    // folded form.
    return std::any_of(words.begin(), words.end(),
                       [&folded](const char* word) { return folded.contains(QLatin1String(word)); });
}

} // namespace

bool auto_room_polygon_plausible(const RoomLabelFacts& label, const PointList& points, double pxpm)
{
    const std::optional<Shape> shape = valid_polygon_shape(points);
    return shape && auto_room_shape_plausible(label, *shape, pxpm);
}

bool auto_room_shape_plausible(const RoomLabelFacts& label, const Shape& shape, double pxpm)
{
    if (!usable_scale(pxpm))
        return false;
    const double area = shape.area() / (pxpm * pxpm);
    // A printed area that is not finite counts as 0, which skips the area and length checks that
    // depend on it.
    const double expected = std::isfinite(label.printed_area_m2) ? label.printed_area_m2 : 0.0;
    if (expected > 0.0) {
        const double low = expected < 6.0 ? 0.55 : 0.45;
        const double high = expected < 6.0 ? 1.45 : 1.65;
        // A printed 5 m² accepts 2.75 to 7.25 m², and 10 m² accepts 4.5 to 16.5 m². The negated
        // form also refuses a NaN area.
        if (!(area >= low * expected && area <= high * expected))
            return false;
    }
    const std::optional<ShapeBounds> bounds = shape_bounds(shape);
    if (!bounds)
        return false;
    const double width = bounds->width() / pxpm;
    const double height = bounds->height() / pxpm;
    if (!(width > 0.0) || !(height > 0.0))
        return false;
    // An upright rectangle gives 1; slanted or L-shaped outlines give more, as they fill less of
    // their box. The floor avoids dividing by zero.
    const double bbox_ratio = width * height / std::max(area, 1e-06);
    const double largest = std::max(width, height);
    const bool corridor = contains_any(casefold(label.name), {"koridor", "hall", "esik", "corridor"});
    if (expected > 0.0 && !corridor) {
        // The longest side grows with the square root of the printed area: 4 m² allows 6.4 m and 9
        // m² allows 12 m. Corridors skip this check because they are long for their area.
        const double limit = expected < 8.0 ? std::max(3.2, std::sqrt(expected) * 3.2)
                                            : std::max(3.2, std::sqrt(expected) * 4.0);
        if (largest > limit)
            return false;
    }
    if (bbox_ratio > (corridor ? 9.0 : 6.5))
        return false;
    if (!shape_covers_point(shape, label.scene_center)) {
        // A centre that cannot be measured against (not finite) is no reason to refuse.
        if (const std::optional<double> distance = shape_distance_to_point(shape, label.scene_center)) {
            // A label may sit somewhat outside its room: 25 m² tolerates 0.9 m, and small rooms
            // get at least 0.35 m.
            const double limit = std::max(0.35, std::sqrt(std::max({expected, area, 1.0})) * 0.18);
            if (*distance / pxpm > limit)
                return false;
        }
    }
    return true;
}

// Tells whether the chord from a to d continues the outline edge entering a or the one leaving d;
// one of them is enough. A recess within a straight wall passes, since the wall carries on in line
// with the chord.
bool recess_lies_on_a_side(const PointList& outline, std::size_t a, std::size_t d)
{
    const std::size_t n = outline.size();
    if (n < 3 || a >= n || d >= n || a == d)
        return false;
    const double chord = dist(outline[a], outline[d]);
    if (!(chord > 1e-6))
        return false;
    const Point u{(outline[d].x - outline[a].x) / chord, (outline[d].y - outline[a].y) / chord};
    const double limit = std::sin(3.0 * std::numbers::pi / 180.0);
    auto along = [&](const Point& p, const Point& q) {
        const double length = dist(p, q);
        if (!(length > 1e-6))
            return false;
        const Point v{(q.x - p.x) / length, (q.y - p.y) / length};
        // For unit vectors the cross product is the sine of the angle between them, hence the 3
        // degree limit as a sine. The positive dot product rules out an edge that doubles back.
        return v.x * u.x + v.y * u.y > 0.0 && std::abs(v.x * u.y - v.y * u.x) <= limit;
    };
    return along(outline[(a + n - 1) % n], outline[a]) || along(outline[d], outline[(d + 1) % n]);
}

PointList straighten_polygon_notches(const PointList& points, double pxpm, int max_iterations)
{
    PointList outline = dedupe_polygon_points(points);
    if (outline.size() < 5 || !usable_scale(pxpm))
        return outline;
    // No extra test is given, so filling a recess may enlarge the outline here.
    return remove_collinear_polygon_points(
        straighten_notches(std::move(outline), pxpm, max_iterations, {}, true), 0.15);
}

PointList straighten_room_cutout_protrusions(const PointList& points, double pxpm, double area_limit)
{
    PointList outline = dedupe_polygon_points(points);
    if (outline.size() < 5 || !usable_scale(pxpm))
        return outline;
    const double min_depth = std::max(0.012 * pxpm, 2.0);
    const double max_depth = std::max(0.12 * pxpm, std::min(0.9 * pxpm, 130.0));
    const double max_chord = 4.8 * pxpm;
    const double min_cut = 0.002 * pxpm * pxpm;
    // A limit that is not finite becomes 0, which refuses every candidate with a positive area.
    const double limit = std::isfinite(area_limit) ? area_limit : 0.0;
    const std::optional<Shape> start = valid_polygon_shape(outline);
    if (!start)
        return outline;
    double current_area = start->area();

    for (int pass = 0; pass < 18 && outline.size() >= 5; ++pass) {
        const std::size_t n = outline.size();
        bool accepted = false;
        // Longer runs are tried first, so a protrusion with several corners goes as a whole; a
        // span drops span - 1 points.
        for (std::size_t span = std::min<std::size_t>(8, n - 1); span >= 3 && !accepted; --span) {
            for (std::size_t i = 0; i < n && !accepted; ++i) {
                const Point& a = outline[i];
                const Point& d = outline[(i + span) % n];
                const double chord = dist(a, d);
                if (!(chord > 1e-06) || chord > max_chord)
                    continue;
                const Point u{(d.x - a.x) / chord, (d.y - a.y) / chord};
                double depth = 0.0;
                bool inside_span = true;
                for (std::size_t k = 1; k < span; ++k) {
                    const Point& p = outline[(i + k) % n];
                    depth = std::max(depth, point_to_segment_distance(p, a, d));
                    const double along = (p.x - a.x) * u.x + (p.y - a.y) * u.y;
                    // The run may bulge past either chord end by half the maximum depth, which is
                    // 45 units at 100 units per metre.
                    if (!(along >= -0.5 * max_depth && along <= chord + 0.5 * max_depth))
                        inside_span = false;
                }
                if (depth < min_depth || depth > max_depth || !inside_span)
                    continue;
                PointList candidate = without_positions(outline, i + 1, span - 1);
                if (candidate.size() < 3)
                    continue;
                const std::optional<Shape> shape = valid_polygon_shape(candidate);
                if (!shape || !shape->is_valid())
                    continue;
                const double candidate_area = shape->area();
                const double cut = current_area - candidate_area;
                // The cut must be a real loss of area, so filling a recess is refused. It must
                // also roughly fit the protrusion's box: chord 100 and depth 50 allow at most
                // 8750.
                if (!(cut >= min_cut) || candidate_area > 1.01 * limit || cut > chord * depth * 1.75)
                    continue;
                // References a and d point into the old outline and must not be read after this;
                // setting accepted ends both inner loops.
                outline = std::move(candidate);
                current_area = candidate_area;
                accepted = true;
            }
            if (span == 3)
                break;
        }
        if (!accepted)
            break;
    }
    return outline;
}

PointList room_points_for_gross_cutout(const PointList& points, double pxpm)
{
    PointList outline = dedupe_polygon_points(points);
    if (outline.size() < 5 || !usable_scale(pxpm))
        return outline;
    const std::optional<Shape> start = valid_polygon_shape(outline);
    if (!start)
        return outline;
    double reference = start->area();
    // The simplified outline must never claim more than the room itself, or it would recognise a
    // neighbour's hole as this room's.
    const NotchCandidateTest no_growth = [&reference](const PointList&, const Shape& repaired) {
        const double area = repaired.area();
        if (!(area > 0.0) || area > 1.02 * reference)
            return false;
        // The reference only goes down, so small gains cannot add up: from 1000, a candidate of
        // 1015 passes but leaves it at 1000, while one of 900 lowers the next ceiling to 918.
        reference = std::min(reference, area);
        return true;
    };
    outline = straighten_notches(std::move(outline), pxpm, 10, no_growth, false);
    // This must follow the notch passes, since it takes the reference they have lowered as its
    // area limit.
    outline = straighten_room_cutout_protrusions(outline, pxpm, reference);
    return remove_collinear_polygon_points(outline, 0.15);
}

} // namespace kelvoran
