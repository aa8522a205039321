/*
 * Works out which stretches of a wall segment, of its offset face or of its end caps border a
 * room, and returns them as short polylines in drawing units. Wall points become a segment with a
 * unit direction; stretches then come either from clipping lines against room shapes or from
 * testing points along the segment and joining the hits into spans. Pieces below a minimum length
 * are dropped, and many limits are the larger of a length scaled by pxpm and a fixed floor in
 * drawing units. Bad input or a failed shape operation mostly ends in an empty result. The last
 * functions choose which measurements act as blocking walls or rooms, and build segment keys.
 */
#include "kelvoran/finishes/finish_parts.h"

#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/item_arming.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/walls/neighbour_search.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::finishes {

namespace {

bool finite(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Zero stands for "no scale". Limits of the form max(k * s, floor) then fall back to their fixed
// floor, while functions that need real metres test s > 0 and return nothing.
double usable_scale(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0 ? pxpm : 0.0;
}

// The first two points as a segment with its length and unit direction; none when degenerate.
struct Segment
{
    Point a;
    Point b;
    double length = 0.0;
    double ux = 0.0;
    double uy = 0.0;
    // The inverse of the framing in frame_rings: t runs along the segment and a positive normal
    // goes towards (-uy, ux). For a segment from (0,0) to (10,0), at(3, 2) is (3, 2).
    Point at(double t, double normal = 0.0) const
    {
        return {a.x + ux * t - uy * normal, a.y + uy * t + ux * normal};
    }
};

std::optional<Segment> segment_of(const Point& a, const Point& b)
{
    if (!finite(a) || !finite(b))
        return std::nullopt;
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // Written as a negated comparison so that NaN is rejected too; the length can also overflow to
    // infinity although both points are finite.
    if (!(length > 1e-9) || !std::isfinite(length))
        return std::nullopt;
    return Segment{a, b, length, (b.x - a.x) / length, (b.y - a.y) / length};
}

// Only the first two points count. Callers that take a whole wall through this ignore its later
// vertices.
std::optional<Segment> first_segment(const PointList& points)
{
    if (points.size() < 2)
        return std::nullopt;
    return segment_of(points[0], points[1]);
}

PointList span_part(const Segment& seg, const Span& span, double normal = 0.0)
{
    return {seg.at(span.first, normal), seg.at(span.second, normal)};
}

std::optional<double> boundary_distance(const std::optional<Shape>& boundary, const Point& point)
{
    if (!boundary)
        return std::nullopt;
    return shape_distance_to_point(*boundary, point);
}

// The room-side probe of one point, with the boundary taken once by the caller.
bool has_room_side(const Point& point, double ux, double uy, const Shape& room,
                   const std::optional<Shape>& boundary, double tol, double pxpm)
{
    // The distance test comes first: a point farther than tol from the room's outline is refused
    // even when it lies deep inside the room.
    const std::optional<double> distance = boundary_distance(boundary, point);
    if (!distance || *distance > tol)
        return false;
    // The probe steps off the line to both sides, so the direction in which the wall was drawn
    // doesn't matter. With tol 10 and 100 units per metre the step is max(6.5, 4, 4) = 6.5.
    const double probe = std::max({0.65 * tol, 0.04 * pxpm, 4.0});
    return shape_covers_point(room, {point.x - uy * probe, point.y + ux * probe}) ||
           shape_covers_point(room, {point.x + uy * probe, point.y - ux * probe});
}

// The rectangle between t0..t1 along the segment and s0..s1 along its left normal.
std::optional<Shape> strip(const Segment& seg, double t0, double t1, double s0, double s1)
{
    return valid_polygon_shape(PointList{seg.at(t0, s0), seg.at(t1, s0), seg.at(t1, s1), seg.at(t0, s1)});
}

double overlap_area(const Shape& room, const std::optional<Shape>& other)
{
    // A strip that could not be built, like a failed intersection below, counts as no overlap
    // instead of stopping the caller.
    if (!other)
        return 0.0;
    const std::optional<Shape> common = shape_intersection(room, *other);
    return common ? common->area() : 0.0;
}

BufferOptions flat_mitre()
{
    BufferOptions options;
    options.join = BufferJoin::Mitre;
    options.cap = BufferCap::Flat;
    options.mitre_limit = 5.0;
    return options;
}

std::optional<Shape> grown_repaired(const Shape& shape, double distance)
{
    const std::optional<Shape> grown = buffer_shape(shape, distance, flat_mitre());
    if (!grown)
        return std::nullopt;
    return repaired_shape(*grown);
}

double chord_length(const PointList& part)
{
    return dist(part.front(), part.back());
}

// A shape in a segment's own frame (t along it, n along its left normal), ring by ring, each with
// the sign its area counts with: the shells add, the holes take away.
struct FrameRing
{
    std::vector<std::pair<double, double>> points;
    double sign = 1.0;
};

// Shoelace sum whose sign follows the ring's direction. The modulo closes the ring, and a repeated
// closing point adds nothing, so both ring styles give the same area.
double signed_ring_area(const std::vector<std::pair<double, double>>& ring)
{
    double twice = 0.0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const auto& [x0, y0] = ring[i];
        const auto& [x1, y1] = ring[(i + 1) % n];
        twice += x0 * y1 - x1 * y0;
    }
    return twice / 2.0;
}

// Rotates and shifts each ring so that the segment becomes the t axis. This keeps areas unchanged,
// and a slab across the segment becomes a plain range of t that cut_ring can handle by comparing
// one coordinate.
std::vector<FrameRing> frame_rings(const Shape& shape, const Segment& seg)
{
    std::vector<FrameRing> rings;
    const auto add = [&](const PointList& ring, bool hole) {
        FrameRing framed;
        for (const Point& p : ring) {
            const double dx = p.x - seg.a.x, dy = p.y - seg.a.y;
            framed.points.emplace_back(dx * seg.ux + dy * seg.uy, dy * seg.ux - dx * seg.uy);
        }
        if (framed.points.size() < 3)
            return;
        framed.sign = hole ? -1.0 : 1.0;
        rings.push_back(std::move(framed));
    };
    for (const Polygon& polygon : shape.polygons()) {
        add(polygon.shell, false);
        for (const PointList& hole : polygon.holes)
            add(hole, true);
    }
    return rings;
}

// The ring cut to t >= limit (keep_above) or t <= limit: the cut of a simple ring by a half-plane
// keeps the area of the ring's inside on that side, whatever the ring's shape.
void cut_ring(const std::vector<std::pair<double, double>>& in, double limit, bool keep_above,
              std::vector<std::pair<double, double>>& out)
{
    // The output is cleared before the input is read, so in and out must be different vectors.
    out.clear();
    const auto inside = [&](double t) { return keep_above ? t >= limit : t <= limit; };
    for (std::size_t i = 0, n = in.size(); i < n; ++i) {
        const auto& p = in[i];
        const auto& q = in[(i + 1) % n];
        const bool p_in = inside(p.first), q_in = inside(q.first);
        if (p_in)
            out.push_back(p);
        if (p_in != q_in) {
            // The ends lie on different sides here, so their t values differ and the division is
            // defined. Cutting the edge (2,0) to (8,6) at 5 gives f = 0.5 and adds the point
            // (5,3).
            const double f = (limit - p.first) / (q.first - p.first);
            out.emplace_back(limit, p.second + f * (q.second - p.second));
        }
    }
}

// The area of the framed shape between t = lo and t = hi.
double slab_area(const std::vector<FrameRing>& rings, double lo, double hi)
{
    std::vector<std::pair<double, double>> above, both;
    double total = 0.0;
    for (const FrameRing& ring : rings) {
        cut_ring(ring.points, lo, true, above);
        if (above.size() < 3)
            continue;
        cut_ring(above, hi, false, both);
        if (both.size() < 3)
            continue;
        // The absolute value drops the ring's direction, so only the shell or hole sign decides
        // whether it adds. A 10 by 4 shell with a 2 by 2 hole, both wholly in the slab, gives 40 -
        // 4 = 36.
        total += ring.sign * std::abs(signed_ring_area(both));
    }
    // Rounding can leave shells minus holes slightly below zero.
    return std::max(0.0, total);
}

} // namespace

std::vector<Span> sample_spans(double length, double step, const std::function<bool(double)>& active)
{
    std::vector<Span> spans;
    // The negated comparisons turn away NaN together with zero and negative values.
    if (!(length > 0.0) || !(step > 0.0) || !std::isfinite(length) || !std::isfinite(step))
        return spans;
    const double steps = std::ceil(length / step);
    // A runaway count (a huge wall at a tiny step) would stall the GUI; such input is not a drawing.
    if (!(steps < 1e6))
        return spans;
    // At least two intervals, so a segment shorter than one step is still tested at its middle and
    // not just at its ends.
    const int k = std::max(2, static_cast<int>(steps));
    bool open = false;
    double start = 0.0;
    double last_active = 0.0;
    for (int i = 0; i <= k; ++i) {
        const double t = std::min(length, length * i / k);
        if (active(t)) {
            if (!open)
                start = std::max(0.0, t - step / 2.0);
            open = true;
            last_active = t;
        } else if (open) {
            // The span ends half a step past the last hit, not at the current miss.
            spans.emplace_back(start, std::min(length, last_active + step / 2.0));
            open = false;
        }
    }
    // The last sample sits at the full length, so a span still open here was active at the very
    // end and needs no widening.
    if (open)
        spans.emplace_back(start, length);
    return spans;
}

std::optional<Shape> grow_flat_mitre_repaired(const Shape& shape, double distance)
{
    return grown_repaired(shape, distance);
}

// The band reaches boundary_tol_px to either side of the room's outline, holes included as far as
// shape_boundary returns them. wall_boundary_parts takes such a band to find walls along the
// outline, wall_interior_side_parts to leave them out.
std::optional<Shape> room_boundary_mask(const Shape& room, double boundary_tol_px)
{
    const std::optional<Shape> boundary = shape_boundary(room);
    if (!boundary || !std::isfinite(boundary_tol_px) || !(boundary_tol_px > 0.0))
        return std::nullopt;
    return grown_repaired(*boundary, boundary_tol_px);
}

bool wall_point_has_room_side(const Point& point, double ux, double uy, const Shape& room,
                              double boundary_tol_px, double pxpm)
{
    if (!finite(point) || !std::isfinite(ux) || !std::isfinite(uy) || !std::isfinite(boundary_tol_px))
        return false;
    // The boundary is derived anew on each call. Loops over many points of one room should take it
    // once and use has_room_side, as the functions below do.
    return has_room_side(point, ux, uy, room, shape_boundary(room), boundary_tol_px, usable_scale(pxpm));
}

// Each part is reduced to the straight chord between its ends, so inner vertices are lost. The
// chord is sampled, and only stretches that pass has_room_side and reach the minimum length
// survive; at 200 units per metre that is 16, sampled about every 8.
std::vector<PointList> filter_wall_parts_to_room_side(const std::vector<PointList>& parts, const Shape& room,
                                                      double boundary_tol_px, double pxpm)
{
    std::vector<PointList> out;
    const double s = usable_scale(pxpm);
    const double min_length = std::max(0.08 * s, 8.0);
    const double step = std::max(0.04 * s, 4.0);
    const std::optional<Shape> boundary = shape_boundary(room);
    if (!boundary || !std::isfinite(boundary_tol_px))
        return out;
    for (const PointList& part : parts) {
        if (part.size() < 2)
            continue;
        const std::optional<Segment> chord = segment_of(part.front(), part.back());
        if (!chord || chord->length < min_length)
            continue;
        const auto active = [&](double t) {
            return has_room_side(chord->at(t), chord->ux, chord->uy, room, boundary, boundary_tol_px, s);
        };
        for (const Span& span : sample_spans(chord->length, step, active)) {
            if (span.second - span.first >= min_length)
                out.push_back(span_part(*chord, span));
        }
    }
    return out;
}

// Tries three sources in order and returns the first that yields something: band pieces with the
// room beside them, then the band pieces as they are, then samples along the segment. Reordering
// the stages would let weaker evidence replace stronger.
std::vector<PointList> wall_boundary_parts(const PointList& wall_points, const Shape& room,
                                           const Shape& boundary_mask, double boundary_tol_px, double pxpm)
{
    const std::optional<Segment> seg = first_segment(wall_points);
    if (!seg || room.is_empty() || !std::isfinite(boundary_tol_px))
        return {};
    const double s = usable_scale(pxpm);
    const double min_length = std::max(0.08 * s, 8.0);
    // Stages 1 and 2: the segment's overlap with the boundary band, on the room side if possible.
    const std::optional<std::vector<PointList>> raw = line_parts_in_shape(boundary_mask, {seg->a, seg->b});
    if (raw) {
        std::vector<PointList> filtered = filter_wall_parts_to_room_side(*raw, room, boundary_tol_px, s);
        if (!filtered.empty())
            return filtered;
        // No piece passed the room-side test, so long enough band pieces are accepted without it,
        // again as straight chords.
        std::vector<PointList> chords;
        for (const PointList& part : *raw) {
            if (part.size() >= 2 && chord_length(part) >= min_length)
                chords.push_back({part.front(), part.back()});
        }
        if (!chords.empty())
            return chords;
    }
    // Stage 3: sampled along the segment itself.
    if (seg->length <= min_length)
        return {};
    const std::optional<Shape> boundary = shape_boundary(room);
    // If the boundary could not be taken, has_room_side refuses every sample and the result is
    // empty.
    const auto active = [&](double t) {
        return has_room_side(seg->at(t), seg->ux, seg->uy, room, boundary, boundary_tol_px, s);
    };
    std::vector<PointList> out;
    for (const Span& span : sample_spans(seg->length, std::max(0.05 * s, 5.0), active)) {
        if (span.second - span.first >= min_length)
            out.push_back(span_part(*seg, span));
    }
    return out;
}

std::vector<PointList> wall_projected_room_boundary_parts(const PointList& wall_points, const Shape& room,
                                                          double boundary_tol_px, double pxpm)
{
    const std::optional<Shape> boundary = shape_boundary(room);
    if (!boundary || !first_segment(wall_points))
        return {};
    return finish_layer_projected_room_boundary_parts({wall_points[0], wall_points[1]},
                                                      shape_line_parts(*boundary), boundary_tol_px, pxpm);
}

// Finds where the wall runs through the room's interior, clear of the band along its outline, by
// clipping the segment to the room minus boundary_mask.
std::vector<PointList> wall_interior_side_parts(const PointList& wall_points, const Shape& room,
                                                const Shape& boundary_mask, double boundary_tol_px,
                                                double pxpm)
{
    const double s = usable_scale(pxpm);
    const std::optional<Segment> seg = first_segment(wall_points);
    const double min_length = std::max(0.08 * s, 8.0);
    if (!(s > 0.0) || !seg || seg->length < min_length || !std::isfinite(boundary_tol_px))
        return {};
    const std::optional<Shape> interior = shape_difference(room, boundary_mask);
    if (!interior || interior->is_empty())
        return {};
    const std::optional<std::vector<PointList>> inside = line_parts_in_shape(*interior, {seg->a, seg->b});
    if (!inside)
        return {};
    // Pulls the ends back slightly from the edge of the cut interior. With tolerance 10 and 100
    // units per metre the trim is max(1, min(1.5, 2)) = 1.5.
    const double trim = std::max(1.0, std::min(0.15 * boundary_tol_px, 0.02 * s));
    std::vector<PointList> out;
    for (const PointList& part : *inside) {
        const std::optional<Segment> chord = segment_of(part.front(), part.back());
        if (!chord || chord->length < min_length)
            continue;
        // Trimming must not push a piece below the minimum. With a minimum of 8 and a trim of 1.5,
        // a chord of 12 becomes 9, while one of 10 is kept whole.
        if (chord->length > min_length + 2.0 * trim)
            out.push_back({chord->at(trim), chord->at(chord->length - trim)});
        else
            out.push_back({chord->a, chord->b});
    }
    return out;
}

// Returns stretches of the wall's face, half the footprint width off its centre line, on the side
// where the room covers more area. The face is sampled against a band reaching into that side, and
// hits separated by small gaps are joined.
std::vector<PointList> wall_footprint_room_side_parts(const PointList& wall_points, const Shape& room,
                                                      double boundary_tol_px, double pxpm,
                                                      double footprint_width_m)
{
    const double s = usable_scale(pxpm);
    if (!(s > 0.0) || !std::isfinite(footprint_width_m) || !(footprint_width_m > 0.0) ||
        !std::isfinite(boundary_tol_px) || room.is_empty())
        return {};
    const std::optional<Segment> seg = first_segment(wall_points);
    const double m6 = std::max(0.06 * s, 6.0);
    if (!seg || seg->length < m6)
        return {};
    // W is the footprint width in drawing units and H the offset of a face. For 0.2 m at 100 units
    // per metre with tolerance 10: W 20, H 10, sigma 10, delta 28, depth 48, gap 120 and step 5.
    const double W = footprint_width_m * s;
    const double H = W / 2.0;
    const double sigma = std::max({boundary_tol_px, 0.06 * s, 6.0});
    const double delta = std::max({2.2 * sigma, 0.28 * s, 18.0});
    const double depth = std::max({W + delta, 0.34 * s, 22.0});
    const double gap = std::max({4.0 * W, 1.2 * s, 40.0});
    const double step = std::max(0.05 * s, 5.0);
    const double L = seg->length;

    const double positive = overlap_area(room, strip(*seg, 0.0, L, 0.0, depth));
    const double negative = overlap_area(room, strip(*seg, 0.0, L, -depth, 0.0));
    // A room that barely touches either side is not taken as adjoining. At 100 units per metre and
    // a wall 500 long, the larger side must exceed max(20, 100) = 100 square units.
    if (std::max(positive, negative) <= std::max(0.002 * s * s, 0.002 * s * L))
        return {};
    // Equal areas go to the left; the overlay's rounding must not decide a tie.
    const double sign = positive >= negative - 1e-9 * std::max({positive, negative, 1.0}) ? 1.0 : -1.0;
    const double face = sign * H;
    // The band starts a little inside the face, so a room outline drawn slightly into the wall
    // still counts, but it never crosses the centre line. With the figures above it runs from 6.5
    // to 38 off the centre.
    const double near_bound = sign * std::max(H - std::min(0.35 * sigma, H / 2.0), 0.0);
    const double far_bound = sign * (H + delta);
    const double band_lo = std::min(near_bound, far_bound);
    const double band_hi = std::max(near_bound, far_bound);
    const double min_overlap = std::max(1.0, 0.0001 * s * s);
    const std::optional<Shape> boundary = shape_boundary(room);

    // The room within the band is cut once; each sample then only measures its slab of that cut,
    // which is the room's overlap with the sample's strip of the band. The plain search cuts the
    // room by every sample's strip, as the tests compare.
    std::optional<std::vector<FrameRing>> band;
    // When the strip or its intersection fails, band stays unset and each sample falls back to its
    // own intersection with the room.
    if (const std::optional<Shape> whole =
            walls::plain_neighbour_search() ? std::nullopt : strip(*seg, 0.0, L, band_lo, band_hi)) {
        if (const std::optional<Shape> common = shape_intersection(room, *whole))
            band = frame_rings(*common, *seg);
    }
    const auto active = [&](double t) {
        const double lo = std::max(0.0, t - step / 2.0);
        const double hi = std::min(L, t + step / 2.0);
        const double overlap =
            band ? slab_area(*band, lo, hi) : overlap_area(room, strip(*seg, lo, hi, band_lo, band_hi));
        if (overlap > min_overlap)
            return true;
        // Second chance for a sample with too little overlap: its point on the face may still lie
        // within delta of the room's outline.
        const std::optional<double> d = boundary_distance(boundary, seg->at(t, face));
        return d && *d <= delta;
    };
    std::vector<Span> merged;
    std::vector<Span> spans = sample_spans(L, step, active);
    std::sort(spans.begin(), spans.end());
    for (const Span& span : spans) {
        // Relies on the spans being sorted by start. With a gap of 120, spans 0 to 100 and 200 to
        // 300 become one from 0 to 300, so an opening of that size doesn't split the face.
        if (!merged.empty() && span.first <= merged.back().second + gap)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    std::vector<PointList> out;
    for (const Span& span : merged) {
        if (span.second - span.first >= m6)
            out.push_back(span_part(*seg, span, face));
    }
    return out;
}

// Gives the short lines across a wall's free ends that face into the room. Only the outer ends of
// the polyline qualify, so an inner segment yields nothing and a wall of one segment can yield two
// caps.
std::vector<PointList> wall_end_cap_parts(const PointList& wall_points, int seg_idx, const Shape& room,
                                          double pxpm, double footprint_width_m,
                                          const std::vector<PointList>& blocking_walls)
{
    const double s = usable_scale(pxpm);
    if (!(s > 0.0) || !std::isfinite(footprint_width_m) || !(footprint_width_m > 0.0) || room.is_empty() ||
        seg_idx < 0 || static_cast<std::size_t>(seg_idx) + 1 >= wall_points.size())
        return {};
    const std::optional<Segment> seg = segment_of(wall_points[static_cast<std::size_t>(seg_idx)],
                                                  wall_points[static_cast<std::size_t>(seg_idx) + 1]);
    if (!seg || seg->length <= std::max(0.06 * s, 6.0))
        return {};
    const double H = footprint_width_m * s / 2.0;
    const double probe = std::max({0.55 * H, 0.05 * s, 4.0});
    const double end_tol = std::max({0.75 * H, 0.08 * s, 8.0});
    const double min_cap = std::max(0.025 * s, 3.0);
    const bool first = seg_idx == 0;
    const bool last = static_cast<std::size_t>(seg_idx) + 2 == wall_points.size();

    // An end counts as joined when a vertex of another wall lies within end_tol. Only vertices are
    // compared, so a wall passing by the end mid-segment does not block it.
    const auto blocked = [&](const Point& end) {
        for (const PointList& other : blocking_walls) {
            for (const Point& vertex : other) {
                if (finite(vertex) && dist(vertex, end) <= end_tol)
                    return true;
            }
        }
        return false;
    };
    std::vector<PointList> out;
    const auto try_end = [&](const Point& end, double direction) {
        if (blocked(end))
            return;
        // The point just past the end must lie in the room; direction is -1 at the start and 1 at
        // the end, so both probes point away from the wall.
        const Point beyond{end.x + seg->ux * direction * probe, end.y + seg->uy * direction * probe};
        if (!shape_covers_point(room, beyond))
            return;
        const PointList cap{{end.x + seg->uy * H, end.y - seg->ux * H},
                            {end.x - seg->uy * H, end.y + seg->ux * H}};
        // The room is grown a little so that a cap lying right on its outline is not lost to
        // rounding when clipped.
        const std::optional<Shape> grown = grown_repaired(room, std::max(0.025 * s, 2.0));
        if (!grown)
            return;
        const std::optional<std::vector<PointList>> pieces = line_parts_in_shape(*grown, cap);
        if (!pieces)
            return;
        bool any = false;
        for (const PointList& piece : *pieces) {
            any = true;
            if (polyline_length(piece) >= min_cap)
                out.push_back(piece);
        }
        // The whole cap is used only when clipping returned no pieces. Pieces that were merely too
        // short also set any, and then nothing is added.
        if (!any && polyline_length(cap) >= min_cap)
            out.push_back(cap);
    };
    if (first)
        try_end(seg->a, -1.0);
    if (last)
        try_end(seg->b, 1.0);
    return out;
}

// Collects the walls on the source's PDF and page that can close off its ends. The source itself
// is skipped, as its own vertices would block both ends, and so are finish layers; a wall whose
// item isn't found still blocks.
std::vector<PointList> end_cap_blocking_walls(const ProjectState& state, std::size_t source_index)
{
    std::vector<PointList> out;
    if (source_index >= state.measurements.size())
        return out;
    const Measurement& source = state.measurements[source_index];
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        const Measurement& m = state.measurements[i];
        if (i == source_index || m.typ != QLatin1String("Wall") || m.points.size() < 2 ||
            m.pdf_path != source.pdf_path || m.page_index != source.page_index)
            continue;
        const Item* item = item_for_measurement(m, state.items);
        if (item != nullptr && is_finish_layer_wall(*item))
            continue;
        out.push_back(m.points);
    }
    return out;
}

std::optional<Direction> room_side_normal(const Point& p0, const Point& p1, const Shape& room,
                                          double offset_px, double pxpm)
{
    return finish_layer_room_side_normal(p0, p1, room, offset_px, usable_scale(pxpm));
}

// Cuts a finish layer's polyline to the room and drops slivers. A clip_shape from the caller is
// used exactly as given, without growing, which spares rebuilding the grown room when many layers
// are cut to one room.
std::vector<PointList> clip_finish_layer_parts_to_room(const PointList& points, const Shape& room,
                                                       double pxpm, const Shape* clip_shape)
{
    if (points.size() < 2 || room.is_empty())
        return {};
    const double s = usable_scale(pxpm);
    std::optional<Shape> clip;
    if (clip_shape != nullptr)
        clip = *clip_shape;
    else
        clip = grown_repaired(room, s > 0.0 ? std::max(0.015 * s, 2.0) : 2.0);
    if (!clip)
        return {};
    const std::optional<std::vector<PointList>> pieces = line_parts_in_shape(*clip, points);
    if (!pieces)
        return {};
    // At 200 units per metre pieces under 6 are dropped; without a scale the limit is 3.
    const double min_length = s > 0.0 ? std::max(0.03 * s, 3.0) : 3.0;
    std::vector<PointList> out;
    for (const PointList& piece : *pieces) {
        if (polyline_length(piece) >= min_length)
            out.push_back(piece);
    }
    return out;
}

FinishSegmentKey finish_layer_segment_key_from_points(const PointList& points, SegmentKeyOwner owner)
{
    return endpoint_segment_key(points, owner);
}

FinishSegmentKey finish_layer_segment_key(const Measurement& measurement, const std::vector<Item>& items)
{
    const Item* item = item_for_measurement(measurement, items);
    // The flag keeps the two kinds of owner apart, so an item's uid and a bare item index with the
    // same number don't give equal owners.
    const SegmentKeyOwner owner =
        item != nullptr ? SegmentKeyOwner{true, item->uid()}
                        : SegmentKeyOwner{false, static_cast<std::uint64_t>(measurement.item_idx)};
    return finish_layer_segment_key_from_points(measurement.points, owner);
}

bool is_room_candidate(const Measurement& measurement, const std::vector<Item>& items)
{
    if (measurement.typ != QLatin1String("Area") || measurement.points.size() < 3)
        return false;
    const Item* item = item_for_measurement(measurement, items);
    return item != nullptr && is_room_area_item(*item);
}

// Returns positions in state.measurements, not ids, so they hold only while that list is
// unchanged. Without a current PDF the result is empty.
std::vector<std::size_t> room_candidates(const ProjectState& state)
{
    std::vector<std::size_t> out;
    if (!state.current_pdf)
        return out;
    // Taken once before the loop, since every PDF comparison below uses the same names.
    const PdfDisplayNames names = state._pdf_state.display_names();
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        const Measurement& m = state.measurements[i];
        if (!is_room_candidate(m, state.items) || m.page_index != state.current_page)
            continue;
        if (!pdf_keys_match_for_typical(m.pdf_path, *state.current_pdf, &names))
            continue;
        // Perimeters, wall footprints and gross areas can pass the room test above, so they are
        // ruled out separately here and below.
        if (is_room_perimeter_measurement(m, state.items) || is_wall_footprint_measurement(m, state.items))
            continue;
        const Item* item = item_for_measurement(m, state.items);
        if (item != nullptr && is_gross_area_item(*item))
            continue;
        out.push_back(i);
    }
    return out;
}

} // namespace kelvoran::finishes
