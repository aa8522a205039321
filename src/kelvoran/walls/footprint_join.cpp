/*
 * Closes gaps between wall footprints, lengthens footprints up to their neighbours and plans new
 * footprint areas. A descriptor holds a footprint as a stretch from start to end along its axis,
 * an offset across it and a width. Gap closing picks descriptors by selection, pairs those of like
 * offset, builds a rectangle for a pair, cuts it to the gross outlines and takes away the
 * footprints and the bridges accepted earlier. Lengthening probes a corridor beyond both ends.
 * Planning splits shapes into parts and skips outlines whose key is known; that key set belongs to
 * the caller and carries over between calls.
 */
#include "kelvoran/walls/footprint_join.h"

#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/room_index.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <numbers>
#include <utility>

namespace kelvoran::walls {

namespace {

// In square metres, so it is multiplied by the scale twice: at 100 units per metre it is 20 square
// units. A bridge 0.1 m wide must therefore be 0.02 m long to count. plan_footprint_areas uses the
// same limit.
constexpr double kMinBridgeM2 = 0.002;

// NaN fails the comparison, so it is refused along with 0, negatives and infinity. The limits
// below are products of the scale, and plan_footprint_areas divides by its square.
bool usable_scale(double pxpm)
{
    return pxpm > 0.0 && std::isfinite(pxpm);
}

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// Geometry calls report failure as none and "nothing left" as an empty shape; this treats both as
// no result.
bool usable(const std::optional<Shape>& shape)
{
    return shape && !shape->is_empty();
}

// Boxes that merely share an edge count as meeting, so the prefilter keeps a doubtful shape and
// the exact difference decides.
bool boxes_meet(const ShapeBounds& a, const ShapeBounds& b)
{
    return !(a.max_x < b.min_x || b.max_x < a.min_x || a.max_y < b.min_y || b.max_y < a.min_y);
}

// The union of the shapes, repaired; none for no shapes or a failure.
std::optional<Shape> repaired_union(const std::vector<Shape>& shapes)
{
    if (shapes.empty())
        return std::nullopt;
    std::optional<Shape> joined = unary_union(shapes);
    if (!joined || joined->is_empty())
        return std::nullopt;
    return repaired_shape(*joined);
}

// The shape less the union of the others; the shape itself when there are none.
std::optional<Shape> less_union(const Shape& shape, const std::vector<Shape>& others)
{
    if (others.empty())
        return shape;
    const std::optional<Shape> joined = repaired_union(others);
    // Without the union nobody can tell what has to be cut away, so the answer is none, and
    // footprint_gap_bridges drops the bridge instead of laying it over a footprint.
    if (!joined)
        return std::nullopt;
    std::optional<Shape> rest = shape_difference(shape, *joined);
    if (!rest)
        return std::nullopt;
    // Empty means wholly covered and differs from none, which means the cut failed.
    if (rest->is_empty())
        return rest;
    return repaired_shape(*rest);
}

// The pairs i < j that can give a bridge at all: their offsets lie within the widest offset
// difference any pair may have. Found through the descriptors sorted by offset; every pair when
// the plain search is on.
std::vector<std::pair<std::size_t, std::size_t>> candidate_pairs(const std::vector<WallFootprintDescriptor>& d,
                                                                 double pxpm, double angle_tolerance_deg)
{
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Lists the pairs in the same i, j order that the sorted way ends with, so both offer the
    // bridges in the same order.
    if (plain_neighbour_search()) {
        for (std::size_t i = 0; i < d.size(); ++i)
            for (std::size_t j = i + 1; j < d.size(); ++j)
                pairs.emplace_back(i, j);
        return pairs;
    }
    // The bridge test uses the wider of its two footprints; the window uses the widest of all, so
    // it can be too generous but not too small. A widest of 20 units at a scale of 100 gives 15
    // units, as 0.75 * 20 exceeds 7.5.
    double widest = 0.0;
    for (const WallFootprintDescriptor& x : d)
        widest = std::max(widest, x.width_px);
    // A hair over the test's own limit, so that rounding never loses a pair the test would take.
    const double window = std::max(0.75 * widest, 0.075 * pxpm) * (1.0 + 1e-9) + 1e-9;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < d.size(); ++i) {
        // A footprint without a finite offset has no place in the sorted list, and NaN would break
        // the ordering std::sort needs. It is paired with all the others and left to the exact
        // test.
        if (std::isfinite(d[i].perp))
            order.push_back(i);
        else
            for (std::size_t j = 0; j < d.size(); ++j)
                if (j != i)
                    pairs.emplace_back(std::min(i, j), std::max(i, j));
    }
    // Equal offsets fall back to the index, which makes the order the same from run to run.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(d[a].perp, a) < std::tie(d[b].perp, b);
    });
    for (std::size_t k = 0; k < order.size(); ++k) {
        // Offsets rise along `order`, so the first one beyond the window ends the search for this
        // k.
        for (std::size_t m = k + 1; m < order.size() && d[order[m]].perp - d[order[k]].perp <= window; ++m) {
            const std::size_t i = order[k];
            const std::size_t j = order[m];
            // The angle test is cheap and drops most pairs on a line of crossing walls.
            if (angle_diff_pi(d[i].angle, d[j].angle) > radians(angle_tolerance_deg) + 1e-9)
                continue;
            pairs.emplace_back(std::min(i, j), std::max(i, j));
        }
    }
    // The walk above finds pairs in offset order, and two footprints without a finite offset are
    // entered twice. Sorting by index matters because an accepted bridge takes ground from the
    // ones after it.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// The shapes of the list whose boxes meet the bounds (all of them with the plain search on).
std::vector<Shape> shapes_near(const std::vector<Shape>& shapes, const std::vector<ShapeBounds>& bounds,
                               const ShapeBounds& probe)
{
    // `bounds` must run parallel to `shapes`, since one index reads both.
    std::vector<Shape> out;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (plain_neighbour_search() || boxes_meet(bounds[i], probe))
            out.push_back(shapes[i]);
    }
    return out;
}

} // namespace

// The id is tried first, then the masks. With id 7 selected and no mask, footprint 9 fails; with a
// mask added it passes if it meets the mask. A descriptor without an id can still match through a
// mask or when nothing is selected.
bool descriptor_matches_selection(const WallFootprintDescriptor& descriptor, const FootprintSelection& selection)
{
    if (!selection.footprint_ids.empty() && descriptor.measurement_id &&
        selection.footprint_ids.count(*descriptor.measurement_id) > 0)
        return true;
    if (!selection.masks.empty()) {
        for (const Shape& mask : selection.masks) {
            if (mask.is_empty())
                continue;
            if (shape_covers_point(mask, descriptor.centroid))
                return true;
            // Catches a footprint that reaches into the mask while its centroid lies outside.
            const std::optional<Shape> common = shape_intersection(mask, descriptor.shape);
            if (common && !common->is_empty())
                return true;
        }
        // Masks without a hit mean no, even when no ids are selected. The result below is true
        // only when ids and masks are both missing.
        return false;
    }
    return selection.footprint_ids.empty();
}

// The closest edge over all outlines is found first, and the angle is tested on that one alone. A
// footprint standing square to its nearest edge fails, even when a parallel edge lies just a
// little farther off.
bool descriptor_near_gross_perimeter(const WallFootprintDescriptor& descriptor, const std::vector<Shape>& gross_shells,
                                     double pxpm, double distance_m, double angle_tolerance_deg)
{
    if (gross_shells.empty() || !usable_scale(pxpm))
        return false;
    std::optional<SegmentDistance> best;
    for (const Shape& shell : gross_shells) {
        const std::vector<PointList> rings = polygon_rings(shell, false);
        if (rings.empty() || rings[0].size() < 3)
            continue;
        const PointList& ring = rings[0];
        // The ring repeats its first point at the end, so n counts the distinct corners, and the
        // modulo leads the last corner back to ring[0].
        const std::size_t n = ring.size() - 1;
        for (std::size_t i = 0; i < n; ++i) {
            const SegmentDistance measured =
                point_segment_distance_with_angle(descriptor.centroid, ring[i], ring[(i + 1) % n]);
            if (!best || measured.distance < best->distance)
                best = measured;
        }
    }
    if (!best || !std::isfinite(best->distance) || best->distance > std::max(0.01, distance_m) * pxpm)
        return false;
    return angle_diff_pi(descriptor.angle, best->angle) <= radians(angle_tolerance_deg);
}

std::optional<Shape> bridge_shape_between_footprint_descriptors(const WallFootprintDescriptor& a,
                                                                const WallFootprintDescriptor& b, double pxpm,
                                                                double max_gap_m, double width_tolerance_m,
                                                                double angle_tolerance_deg)
{
    if (!usable_scale(pxpm))
        return std::nullopt;
    // This test and those after it are written as !(x <= limit), so that a NaN in a descriptor
    // fails them and gives no bridge.
    if (!(angle_diff_pi(a.angle, b.angle) <= radians(angle_tolerance_deg)))
        return std::nullopt;
    // The floor of 0.08 m overrides the default tolerance of 0.04 m: walls of 0.20 and 0.27 m can
    // be joined.
    if (!(std::abs(a.width_m - b.width_m) <= std::max(width_tolerance_m, 0.08)))
        return std::nullopt;
    const double w = std::max(a.width_px, b.width_px);
    // candidate_pairs builds its window from the same 0.75 and 0.075. Widening the limit here
    // without widening it there would make the sorted search miss pairs.
    if (!(std::abs(a.perp - b.perp) <= std::max(0.75 * w, 0.075 * pxpm)))
        return std::nullopt;
    double gap_start = 0.0;
    double gap_end = 0.0;
    // The two may come in either order along the axis. Stretches that overlap leave no gap; ends
    // that just meet give a gap of 0, which the next test refuses.
    if (a.end <= b.start) {
        gap_start = a.end;
        gap_end = b.start;
    } else if (b.end <= a.start) {
        gap_start = b.end;
        gap_end = a.start;
    } else {
        return std::nullopt;
    }
    const double gap = gap_end - gap_start;
    if (!(gap > 0.015 * pxpm) || !(gap <= std::max(0.01, max_gap_m) * pxpm))
        return std::nullopt;
    // The axis comes from a and the offset is the mean: 50 and 54 give 52. The width goes in as an
    // argument of its own, so a's width does not count here.
    WallFootprintDescriptor frame = a;
    frame.perp = (a.perp + b.perp) / 2.0;
    std::optional<Shape> bridge = wall_footprint_rect_from_descriptor(frame, gap_start, gap_end, w);
    if (!usable(bridge) || !(bridge->area() >= kMinBridgeM2 * pxpm * pxpm))
        return std::nullopt;
    return bridge;
}

// The shape comes back uncut when the union, its repair or the cut fails. A cut that leaves
// nothing, or that cannot be repaired, comes back empty, and the caller reads that as no bridge.
Shape clip_bridge_to_gross_shells(const Shape& shape, const std::vector<Shape>& gross_shells)
{
    if (shape.is_empty() || gross_shells.empty())
        return shape;
    const std::optional<Shape> shells = repaired_union(gross_shells);
    const std::optional<Shape> own = repaired_shape(shape);
    if (!shells || !own)
        return shape;
    std::optional<Shape> clipped = shape_intersection(*own, *shells);
    if (!clipped)
        return shape;
    if (clipped->is_empty())
        return *clipped;
    std::optional<Shape> fixed = repaired_shape(*clipped);
    return fixed ? std::move(*fixed) : Shape();
}

// Works greedily: pairs are taken in list order, and a bridge accepted early is cut out of those
// that follow, so the order of the descriptors can change how the ground is shared out.
std::vector<Shape> footprint_gap_bridges(const FootprintJoinInput& input)
{
    std::vector<Shape> accepted;
    const double s = input.pxpm;
    const FootprintJoinParams& p = input.params;
    if (!usable_scale(s))
        return accepted;
    std::vector<WallFootprintDescriptor> kept;
    for (const WallFootprintDescriptor& d : input.descriptors) {
        if (!p.selection_only || descriptor_matches_selection(d, input.selection))
            kept.push_back(d);
    }
    // The selected ids name the pair; when there are none, the ids of the footprints kept so far
    // do. With ids 3 and 8 selected, others caught by a mask drop out. Any number of matches other
    // than two gives no bridge.
    if (p.manual_only) {
        std::set<int> chosen = input.selection.footprint_ids;
        if (chosen.empty()) {
            for (const WallFootprintDescriptor& d : kept)
                if (d.measurement_id)
                    chosen.insert(*d.measurement_id);
        }
        kept.clear();
        for (const WallFootprintDescriptor& d : input.descriptors) {
            if (d.measurement_id && chosen.count(*d.measurement_id) > 0)
                kept.push_back(d);
        }
        if (kept.size() != 2)
            return accepted;
    }
    if (kept.size() < 2)
        return accepted;

    // Entry i belongs to kept[i], so this has to come after the manual choice, which rebuilds
    // `kept`.
    std::vector<bool> near_perimeter;
    near_perimeter.reserve(kept.size());
    for (const WallFootprintDescriptor& d : kept)
        near_perimeter.push_back(descriptor_near_gross_perimeter(d, input.gross_shells, s, p.perimeter_distance_m,
                                                                 p.angle_tolerance_deg));

    // What the bridges must leave alone. Each bridge is cleared only of the footprints whose boxes
    // meet it: the same shape as clearing it of their whole union, without building that union.
    std::vector<Shape> covered;
    std::vector<ShapeBounds> covered_bounds;
    for (const Shape& shape : input.footprint_shapes) {
        const std::optional<ShapeBounds> b = shape_bounds(shape);
        if (!b || shape.is_empty())
            continue;
        covered.push_back(shape);
        covered_bounds.push_back(*b);
    }
    std::vector<ShapeBounds> accepted_bounds;
    const double min_area = kMinBridgeM2 * s * s;
    const double interior_limit = p.max_gap_m;
    const double exterior_limit = p.exterior_max_gap_m;
    for (const auto& [i, j] : candidate_pairs(kept, s, p.angle_tolerance_deg)) {
        // Both footprints must run along a gross outline; a wall leading from there into the
        // building makes the pair interior. With the defaults a gap of 2 m is bridged on the
        // perimeter (limit 3 m) but not inside (limit 1.2 m).
        const bool exterior = near_perimeter[i] && near_perimeter[j];
        double limit = 0.0;
        if (p.manual_only) {
            limit = std::max(interior_limit, exterior_limit);
        } else if (p.mode == QLatin1String("exterior")) {
            if (!exterior)
                continue;
            limit = exterior_limit;
        } else if (p.mode == QLatin1String("interior")) {
            if (exterior)
                continue;
            limit = interior_limit;
        } else {
            // Any mode text other than "exterior" or "interior" is treated as "both".
            limit = exterior ? exterior_limit : interior_limit;
        }
        const std::optional<Shape> bridge = bridge_shape_between_footprint_descriptors(
            kept[i], kept[j], s, limit, p.width_tolerance_m, p.angle_tolerance_deg);
        if (!usable(bridge))
            continue;
        const Shape clipped = clip_bridge_to_gross_shells(*bridge, input.gross_shells);
        if (clipped.is_empty())
            continue;
        // One box serves both subtractions below: what is left after the first still lies inside
        // `clipped`, so nothing outside this box can touch it.
        const std::optional<ShapeBounds> probe = shape_bounds(clipped);
        if (!probe)
            continue;
        std::optional<Shape> rest = less_union(clipped, shapes_near(covered, covered_bounds, *probe));
        if (!usable(rest))
            continue;
        rest = less_union(*rest, shapes_near(accepted, accepted_bounds, *probe));
        if (!usable(rest) || !(rest->area() >= min_area))
            continue;
        // The cuts can split the rest, so the limit is applied again to the parts: 0.003 m² in two
        // equal halves passes as a whole but adds nothing.
        for (Shape& part : shape_parts(*rest)) {
            if (!(part.area() >= min_area))
                continue;
            const std::optional<ShapeBounds> b = shape_bounds(part);
            if (!b)
                continue;
            // The box was taken before the part is moved away. Both lists grow together because
            // shapes_near matches them by index.
            accepted_bounds.push_back(*b);
            accepted.push_back(std::move(part));
        }
    }
    return accepted;
}

// Lays a corridor off each end and looks for the nearest corner of whatever lies in it. At a scale
// of 100 and a reach of 50, an end at 400 facing a wall that spans 430 to 450 moves to 430. The
// two ends are settled independently.
std::optional<Shape> extended_wall_footprint_shape_to_next_fp(const WallFootprintDescriptor& descriptor,
                                                              const std::vector<Shape>& other_shapes, double pxpm,
                                                              double max_extension_m)
{
    if (!usable_scale(pxpm) || !std::isfinite(max_extension_m))
        return std::nullopt;
    const double reach = std::max(0.05, max_extension_m) * pxpm;
    const double w = descriptor.width_px;
    // A very thin footprint still searches a strip 0.025 m wide. The widened value serves the
    // search and is not passed on to the final rectangle.
    const double corridor_width = std::max(w, 0.025 * pxpm);
    // Used twice: an end closer than this to a footprint counts as meeting it, and a smaller move
    // is not reported.
    const double step = 0.002 * pxpm;
    const double min_hit_area = 0.0005 * pxpm * pxpm;
    std::optional<double> start_target;
    std::optional<double> end_target;
    bool start_blocked = false;
    bool end_blocked = false;
    for (int side = 0; side < 2; ++side) {
        const bool at_start = side == 0;
        const std::optional<Shape> corridor =
            at_start ? wall_footprint_rect_from_descriptor(descriptor, descriptor.start - reach, descriptor.start,
                                                           corridor_width)
                     : wall_footprint_rect_from_descriptor(descriptor, descriptor.end, descriptor.end + reach,
                                                           corridor_width);
        if (!usable(corridor))
            continue;
        for (const Shape& other : other_shapes) {
            if (other.is_empty())
                continue;
            const std::optional<Shape> common = shape_intersection(other, *corridor);
            if (!common || common->is_empty())
                continue;
            const std::optional<Shape> fixed = repaired_shape(*common);
            // An overlap below 0.0005 m² (5 square units at a scale of 100) is a graze along the
            // corridor's edge and neither stops nor attracts the end.
            if (!fixed || fixed->is_empty() || !(fixed->area() >= min_hit_area))
                continue;
            std::optional<double> hit;
            // A footprint that already meets this end has its far face ahead too: reaching for that
            // face, or for one beyond it, would lay the extension over it.
            bool touching = false;
            // Along any direction a polygon's nearest point is a corner of its shell, so the
            // corners are enough to find the near face, and holes cannot come closer.
            for (const Polygon& part : fixed->polygons()) {
                for (const Point& v : part.shell) {
                    const double along = descriptor.ux * v.x + descriptor.uy * v.y;
                    if (at_start && along >= descriptor.start - step)
                        touching = true;
                    if (!at_start && along <= descriptor.end + step)
                        touching = true;
                    if (at_start && along < descriptor.start - step && (!hit || along > *hit))
                        hit = along;
                    if (!at_start && along > descriptor.end + step && (!hit || along < *hit))
                        hit = along;
                }
            }
            if (touching) {
                // The end is met already: nothing further along may pull it across.
                (at_start ? start_blocked : end_blocked) = true;
                continue;
            }
            if (!hit)
                continue;
            // The nearest hit wins: at the start that is the largest value, at the end the
            // smallest.
            if (at_start && (!start_target || *hit > *start_target))
                start_target = hit;
            if (!at_start && (!end_target || *hit < *end_target))
                end_target = hit;
        }
    }
    const double new_start =
        start_target && !start_blocked ? std::min(descriptor.start, *start_target) : descriptor.start;
    const double new_end = end_target && !end_blocked ? std::max(descriptor.end, *end_target) : descriptor.end;
    if (!(descriptor.start - new_start >= step) && !(new_end - descriptor.end >= step))
        return std::nullopt;
    return wall_footprint_rect_from_descriptor(descriptor, new_start, new_end);
}

std::vector<std::optional<Shape>> extend_wall_footprints(const std::vector<WallFootprintDescriptor>& candidates,
                                                         const std::vector<FootprintShape>& page_footprints,
                                                         double pxpm, double max_extension_m)
{
    std::vector<std::optional<Shape>> out(candidates.size());
    if (!usable_scale(pxpm))
        return out;
    std::vector<Shape> shapes;
    std::vector<int> ids;
    for (const FootprintShape& f : page_footprints) {
        if (f.shape.is_empty())
            continue;
        shapes.push_back(f.shape);
        ids.push_back(f.id);
    }
    // The index hands out pointers into `shapes`, which the loop turns back into positions to read
    // `ids`, so `shapes` must not grow or move from here on.
    const RoomIndex index(shapes);
    // Reach and width must match those in extended_wall_footprint_shape_to_next_fp; a smaller box
    // here would hide footprints that function could hit.
    const double reach = std::max(0.05, max_extension_m) * pxpm;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const WallFootprintDescriptor& d = candidates[c];
        // The box of both corridors: a footprint outside it cannot be hit.
        const double half = std::max(d.width_px, 0.025 * pxpm) / 2.0;
        const std::optional<Shape> reachable =
            wall_footprint_rect_from_descriptor(d, d.start - reach, d.end + reach, 2.0 * half);
        const std::optional<ShapeBounds> probe = reachable ? shape_bounds(*reachable) : std::nullopt;
        std::vector<Shape> others;
        if (probe && !plain_neighbour_search()) {
            for (const Shape* near : index.near(*probe)) {
                const std::size_t k = static_cast<std::size_t>(near - shapes.data());
                // The page shape with the candidate's own id is left out. A candidate without an
                // id is tested against all of them.
                if (!d.measurement_id || ids[k] != *d.measurement_id)
                    others.push_back(*near);
            }
        } else {
            for (std::size_t k = 0; k < shapes.size(); ++k) {
                if (!d.measurement_id || ids[k] != *d.measurement_id)
                    others.push_back(shapes[k]);
            }
        }
        std::optional<Shape> extended = extended_wall_footprint_shape_to_next_fp(d, others, pxpm, max_extension_m);
        if (usable(extended) && wall_footprint_shape_plausible(*extended, pxpm))
            out[c] = std::move(extended);
    }
    return out;
}

// The points enter in the order given, so the same outline begun at another corner or run the
// other way round yields another key.
std::string footprint_outline_key(const PointList& points)
{
    std::string key;
    char buffer[64];
    for (const Point& p : points) {
        // Adding 0.0 turns -0.0 into 0.0: an x of -0.001 is written as "0.00" and not "-0.00",
        // which would make two keys of one outline.
        const int written =
            std::snprintf(buffer, sizeof buffer, "%.2f,%.2f;", std::nearbyint(p.x * 100.0) / 100.0 + 0.0,
                          std::nearbyint(p.y * 100.0) / 100.0 + 0.0);
        // snprintf returns the length it would have needed, so the count is capped at the 63
        // characters the buffer can hold.
        if (written > 0)
            key.append(buffer, static_cast<std::size_t>(std::min<int>(written, sizeof buffer - 1)));
    }
    return key;
}

std::vector<PlannedFootprint> plan_footprint_areas(const std::vector<Shape>& shapes, std::set<std::string>& outline_keys,
                                                   double pxpm)
{
    std::vector<PlannedFootprint> out;
    if (!usable_scale(pxpm))
        return out;
    const double min_area = kMinBridgeM2 * pxpm * pxpm;
    for (const Shape& shape : shapes) {
        for (const Shape& part : shape_parts(shape)) {
            if (part.is_empty() || !(part.area() >= min_area))
                continue;
            if (!auto_wall_footprint_shape_plausible(part, pxpm))
                continue;
            const std::vector<PointList> rings = polygon_rings(part, true);
            // Rings are closed here, so 4 points are a triangle, the least that has an area.
            if (rings.empty() || rings[0].size() < 4)
                continue;
            PlannedFootprint planned;
            planned.points.assign(rings[0].begin(), rings[0].end() - 1);
            // The key covers the outer ring alone: of two parts that differ just in their holes,
            // the first is planned and the second skipped.
            const std::string key = footprint_outline_key(planned.points);
            if (outline_keys.count(key) > 0)
                continue;
            for (std::size_t r = 1; r < rings.size(); ++r) {
                if (rings[r].size() >= 4)
                    planned.holes.emplace_back(rings[r].begin(), rings[r].end() - 1);
            }
            // Square units over the square of the scale: 5000 at 50 units per metre is 2 m².
            planned.area_m2 = part.area() / (pxpm * pxpm);
            // Entered once the part has passed, so a repeat later in this call, or in a later call
            // with the same set, is skipped.
            outline_keys.insert(key);
            out.push_back(std::move(planned));
        }
    }
    return out;
}

} // namespace kelvoran::walls
