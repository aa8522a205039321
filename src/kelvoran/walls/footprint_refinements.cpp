/*
 * Derives exterior wall footprints from gross outlines and rooms, cuts thin branches back at the
 * face of a thicker trunk, and merges pieces that belong to one wall. The helpers describe a piece
 * by a frame: its axis, the offset across it, start, end and width. Cheap tests on these frames
 * choose the pairs, and polygon unions and differences then do the work. Sorted offsets and a grid
 * of end points shorten the pair loops without changing which pairs pass. Consolidation drops
 * pieces that fail the plausibility test, so its output can hold fewer walls than its input
 * covered.
 */
#include "kelvoran/walls/footprint_refinements.h"

#include "kelvoran/walls/footprint_shape_ops.h"
#include "kelvoran/walls/room_index.h"
#include "kelvoran/walls/footprint_strips.h"
#include "kelvoran/walls/neighbour_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

namespace kelvoran::walls {

using footprint_ops::mitre_buffer;
using footprint_ops::repaired;
using footprint_ops::united;

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

bool usable(double pxpm)
{
    return pxpm > 0.0 && std::isfinite(pxpm);
}

// Turns frame coordinates, s along the axis and p across it, into a page point. It needs (ux, uy)
// and (nx, ny) to be unit vectors at right angles, as end_hits_side goes the other way by plain
// dot products.
Point along_frame(const WallFootprintDescriptor& d, double s, double p)
{
    return {d.ux * s + d.nx * p, d.uy * s + d.ny * p};
}

// None stands for a piece that has no frame; the pair loops carry such pieces along but do not
// merge them.
std::optional<WallFootprintDescriptor> descriptor_of(const Shape& shape, double pxpm)
{
    if (shape.is_empty())
        return std::nullopt;
    return wall_footprint_descriptor_from_shape(shape, pxpm);
}

// The rectangle s0..s1 along the descriptor's axis and lo..hi across it.
std::optional<Shape> frame_rectangle(const WallFootprintDescriptor& d, double s0, double s1, double lo, double hi)
{
    // The corners run out along `lo` and back along `hi`; swapping the last two would make the
    // outline cross itself.
    return valid_polygon_shape(
        PointList{along_frame(d, s0, lo), along_frame(d, s1, lo), along_frame(d, s1, hi), along_frame(d, s0, hi)});
}

// Descriptors sorted by offset, so that a pair loop looks only at pieces whose offsets lie within
// the widest distance its test allows. With the plain search on, every piece is listed.
class OffsetIndex
{
public:
    // Pieces without a descriptor are left out of the sorted list, but the stored indices still
    // refer to the caller's full list.
    explicit OffsetIndex(const std::vector<std::optional<WallFootprintDescriptor>>& descriptors)
        : count_(descriptors.size())
    {
        for (std::size_t i = 0; i < descriptors.size(); ++i) {
            if (!descriptors[i])
                continue;
            order_.push_back({descriptors[i]->perp, i});
            widest_ = std::max(widest_, descriptors[i]->width_px);
        }
        std::sort(order_.begin(), order_.end());
    }
    // A caller does not know its partner's width in advance, so it adds this one to its own. The
    // reach then covers the widest partner possible.
    double widest() const { return widest_; }
    // The pieces after `after` whose offsets lie within `reach` of `perp`, ascending.
    std::vector<std::size_t> within(double perp, double reach, std::size_t after) const
    {
        std::vector<std::size_t> out;
        // A search by offset means nothing without finite bounds. This branch also lists pieces
        // that have no descriptor, so callers must test for that.
        if (plain_neighbour_search() || !std::isfinite(perp) || !std::isfinite(reach)) {
            for (std::size_t i = after + 1; i < count_; ++i)
                out.push_back(i);
            return out;
        }
        // 0 is the lowest index, so an entry lying exactly at perp - reach is still found.
        auto first = std::lower_bound(order_.begin(), order_.end(), std::make_pair(perp - reach, std::size_t{0}));
        for (auto it = first; it != order_.end() && it->first <= perp + reach; ++it)
            if (it->second > after)
                out.push_back(it->second);
        // Back to list order: merging depends on the order of visits, and the plain search visits
        // in this one.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::size_t count_ = 0;
    double widest_ = 0.0;
    std::vector<std::pair<double, std::size_t>> order_;
};

// --- T-junctions -------------------------------------------------------------------------------

std::array<Point, 2> centre_line_ends(const WallFootprintDescriptor& d)
{
    // Two points per piece, start then end. trim_t_junction_wall_footprints counts on this when it
    // halves an end's number to get the piece.
    return {along_frame(d, d.start, d.perp), along_frame(d, d.end, d.perp)};
}

double trunk_end_margin(const WallFootprintDescriptor& trunk, double pxpm)
{
    // Keeps corners from passing as T-junctions: on a trunk 30 units wide at a scale of 100, the
    // last 25.5 units at either end do not count as side.
    return std::max(0.85 * trunk.width_px, 0.08 * pxpm);
}

double trunk_side_reach(const WallFootprintDescriptor& trunk, double pxpm)
{
    // Measured from the trunk's centre line. The same trunk of 30 units gives 18.6, which is 3.6
    // beyond its face at 15, so a branch that stops just short of the wall still counts.
    return std::max(0.62 * trunk.width_px, 0.035 * pxpm);
}

bool end_hits_side(const WallFootprintDescriptor& branch, const WallFootprintDescriptor& trunk, double pxpm)
{
    // Short stubs do not count as branches: one 0.2 m wide must be at least 0.28 m long.
    if (!(branch.end - branch.start >= std::max(0.25 * pxpm, 1.4 * branch.width_px)))
        return false;
    const double margin = trunk_end_margin(trunk, pxpm);
    const double reach = trunk_side_reach(trunk, pxpm);
    for (const Point& p : centre_line_ends(branch)) {
        // The end in the trunk's own frame. A trunk no longer than twice the margin has no stretch
        // left between the limits and cannot be hit.
        const double s = trunk.ux * p.x + trunk.uy * p.y;
        const double q = trunk.nx * p.x + trunk.ny * p.y;
        if (s > trunk.start + margin && s < trunk.end - margin && std::abs(q - trunk.perp) <= reach)
            return true;
    }
    return false;
}

// The box of the region in which a branch's end must lie to hit the trunk's side.
ShapeBounds side_region_box(const WallFootprintDescriptor& trunk, double pxpm)
{
    const double margin = trunk_end_margin(trunk, pxpm);
    const double reach = trunk_side_reach(trunk, pxpm);
    // Starts inside out, so that the first corner sets all four sides.
    ShapeBounds box{1e300, 1e300, -1e300, -1e300};
    for (double s : {trunk.start + margin, trunk.end - margin}) {
        for (double q : {trunk.perp - reach, trunk.perp + reach}) {
            const Point c = along_frame(trunk, s, q);
            box.min_x = std::min(box.min_x, c.x);
            box.min_y = std::min(box.min_y, c.y);
            box.max_x = std::max(box.max_x, c.x);
            box.max_y = std::max(box.max_y, c.y);
        }
    }
    // Grown a little so that rounding cannot lose an end that end_hits_side would take. Round a
    // slanted trunk the box is larger than the region, which costs a few extra candidates and no
    // wrong result.
    return footprint_ops::grown(box, 1e-6 * std::max(1.0, pxpm));
}

// --- consolidation -------------------------------------------------------------------------------

double width_ratio(const WallFootprintDescriptor& a, const WallFootprintDescriptor& b)
{
    // 1 for equal widths, falling towards 0 as they differ. The small divisor gives 0 instead of a
    // division by zero when both widths are 0.
    return std::min(a.width_m, b.width_m) / std::max(std::max(a.width_m, b.width_m), 1e-6);
}

double widest_joined_width_m(const WallFootprintDescriptor& a, const WallFootprintDescriptor& b)
{
    // Lets a joined wall be barely thicker than its thicker piece: 0.20 and 0.18 m allow 0.24 m.
    // Two walls of 0.20 m standing face to face would make 0.40 m and stay apart.
    return std::min(1.2, std::max(a.width_m, b.width_m) + 0.04);
}

struct CrossRange
{
    double lo = 0.0;
    double hi = 0.0;
};

CrossRange cross_range(const WallFootprintDescriptor& a, const WallFootprintDescriptor& b)
{
    // Reads both offsets as if on one axis, which holds only for nearly parallel pieces.
    // local_overlap_span checks the angle itself; span_merge relies on can_merge having done so.
    // Offsets 50 and 52 with widths of 20 give 40 to 62.
    return {std::min(a.perp - a.width_px / 2.0, b.perp - b.width_px / 2.0),
            std::max(a.perp + a.width_px / 2.0, b.perp + b.width_px / 2.0)};
}

// The tests on descriptors come first because they cost little; the union is built only for pairs
// that pass them.
bool can_merge(const Shape& a, const std::optional<WallFootprintDescriptor>& da, const Shape& b,
               const std::optional<WallFootprintDescriptor>& db, double pxpm)
{
    if (!da || !db)
        return false;
    if (angle_diff_pi(da->angle, db->angle) > 4.0 * kDegree)
        return false;
    // Widths of 0.20 and 0.17 m have a ratio of 0.85 and may go on; 0.20 and 0.16 m give 0.80 and
    // are refused.
    if (width_ratio(*da, *db) < 0.82 ||
        std::abs(da->width_m - db->width_m) > std::max(0.035, 0.35 * std::min(da->width_m, db->width_m)))
        return false;
    const double overlap = std::min(da->end, db->end) - std::max(da->start, db->start);
    const double gap = std::max(std::max(da->start, db->start) - std::min(da->end, db->end), 0.0);
    const double shorter = std::min(da->end - da->start, db->end - db->start);
    // Pieces that share little or no length may still join when the gap is small. At a scale of
    // 100, stretches 0 to 100 and 103 to 200 leave 3 units, under the limit of 3.5; starting the
    // second at 105 refuses the pair.
    if (overlap / std::max(shorter, 1e-6) < 0.08 && gap > 0.035 * pxpm)
        return false;
    // The reach in consolidate_adjacent_wall_footprint_shapes uses the same 0.55 and 0.05. The two
    // must change together, or the index hides pairs that this test would take.
    if (std::abs(da->perp - db->perp) > (da->width_px + db->width_px) * 0.55 + 0.05 * pxpm)
        return false;
    std::optional<Shape> joined = united({a, b});
    if (!joined || joined->is_empty())
        return false;
    const std::vector<Shape> parts = shape_parts(*joined);
    // Separate parts count as one wall up to 0.05 m apart: grown by 0.025 m each, they meet across
    // such a gap, and shrinking by the same amount restores the outer faces.
    if (parts.size() > 1) {
        const std::optional<double> apart = footprint_ops::shape_distance(a, b);
        if (!apart || *apart > 0.05 * pxpm)
            return false;
        std::vector<Shape> grown_parts;
        for (const Shape& part : parts) {
            if (std::optional<Shape> g = mitre_buffer(part, 0.025 * pxpm))
                grown_parts.push_back(std::move(*g));
        }
        std::optional<Shape> closed = united(grown_parts);
        if (!closed || closed->is_empty())
            return false;
        joined = mitre_buffer(*closed, -0.025 * pxpm);
        if (!joined || joined->is_empty())
            return false;
    }
    const std::optional<WallFootprintDescriptor> dj = descriptor_of(*joined, pxpm);
    // Measured on the joined shape, since two pieces that pass one by one can still lie so far
    // apart sideways that together they are too thick.
    if (!dj || dj->width_m > widest_joined_width_m(*da, *db))
        return false;
    return wall_footprint_shape_plausible(*joined, pxpm);
}

// Gives one rectangle over the whole length and breadth of both pieces, any gap between them
// included. The angle is not checked here, so the pair must have passed can_merge.
std::optional<Shape> span_merge(const std::optional<WallFootprintDescriptor>& da,
                                const std::optional<WallFootprintDescriptor>& db, double pxpm)
{
    if (!da || !db || width_ratio(*da, *db) < 0.82)
        return std::nullopt;
    const double s0 = std::min(da->start, db->start);
    const double s1 = std::max(da->end, db->end);
    const CrossRange across = cross_range(*da, *db);
    const double width = across.hi - across.lo;
    if (width < 0.03 * pxpm || width > widest_joined_width_m(*da, *db) * pxpm || s1 - s0 < 0.12 * pxpm)
        return std::nullopt;
    std::optional<Shape> rect = frame_rectangle(*da, s0, s1, across.lo, across.hi);
    if (!rect || !wall_footprint_shape_plausible(*rect, pxpm))
        return std::nullopt;
    return rect;
}

// Tries the gentlest way first: the plain union keeps the true outline, growing and shrinking by
// 0.02 m fills slits of up to 0.04 m, and the rectangle of span_merge replaces the outline when
// neither is plausible.
std::optional<Shape> joined_pieces(const Shape& a, const std::optional<WallFootprintDescriptor>& da, const Shape& b,
                                   const std::optional<WallFootprintDescriptor>& db, double pxpm)
{
    const std::optional<Shape> both = united({a, b});
    if (both && !both->is_empty()) {
        if (wall_footprint_shape_plausible(*both, pxpm))
            return both;
        if (const std::optional<Shape> out = mitre_buffer(*both, 0.02 * pxpm)) {
            const std::optional<Shape> closed = mitre_buffer(*out, -0.02 * pxpm);
            if (closed && !closed->is_empty() && wall_footprint_shape_plausible(*closed, pxpm))
                return closed;
        }
    }
    return span_merge(da, db, pxpm);
}

// Unlike span_merge this covers just the stretch the two have in common. Stretches 0 to 300 and
// 250 to 600 give 250 to 300, which at a scale of 100 is well over the 18 units required.
std::optional<Shape> local_overlap_span(const WallFootprintDescriptor& a, const WallFootprintDescriptor& b, double pxpm)
{
    if (angle_diff_pi(a.angle, b.angle) > 4.0 * kDegree || width_ratio(a, b) < 0.82)
        return std::nullopt;
    const double s0 = std::max(a.start, b.start);
    const double s1 = std::min(a.end, b.end);
    if (!(s1 - s0 >= 0.18 * pxpm))
        return std::nullopt;
    // Mirrored by the 0.6 and 0.06 in the reach of the span loop; keep the two equal.
    if (std::abs(a.perp - b.perp) > (a.width_px + b.width_px) * 0.6 + 0.06 * pxpm)
        return std::nullopt;
    const CrossRange across = cross_range(a, b);
    const double width = across.hi - across.lo;
    if (width < 0.03 * pxpm || width > widest_joined_width_m(a, b) * pxpm)
        return std::nullopt;
    std::optional<Shape> rect = frame_rectangle(a, s0, s1, across.lo, across.hi);
    if (!rect || !wall_footprint_shape_plausible(*rect, pxpm))
        return std::nullopt;
    return rect;
}

// Keeps one entry per shape, none included, so that an index means the same piece in both lists.
std::vector<std::optional<WallFootprintDescriptor>> descriptors_of(const std::vector<Shape>& shapes, double pxpm)
{
    std::vector<std::optional<WallFootprintDescriptor>> out;
    out.reserve(shapes.size());
    for (const Shape& s : shapes)
        out.push_back(descriptor_of(s, pxpm));
    return out;
}

void append_plausible_parts(std::vector<Shape>& out, const Shape& shape, double pxpm)
{
    for (Shape& part : shape_parts(shape)) {
        if (!part.is_empty() && wall_footprint_shape_plausible(part, pxpm))
            out.push_back(std::move(part));
    }
}

} // namespace

// Goes inwards from each outline edge until a room begins and takes that depth as the wall's
// width. Without rooms nothing is ever hit and the result is empty.
std::vector<Shape> exterior_wall_footprint_shapes_from_gross(const std::vector<Shape>& gross_shapes,
                                                             const Shape* room_union, double pxpm)
{
    if (!usable(pxpm) || gross_shapes.empty())
        return {};
    const std::optional<Shape> gross_union = united(gross_shapes);
    if (!gross_union || gross_union->is_empty())
        return {};
    const PreparedShape gross(*gross_union);
    PreparedShape rooms;
    if (room_union != nullptr && !room_union->is_empty())
        rooms = PreparedShape(*room_union);
    // The limits are in metres with a floor in page units, so at a small scale the floors take
    // over: below about 69 units per metre the shortest edge is 24 units.
    const double min_edge = std::max(0.35 * pxpm, 24.0);
    const double min_width = std::max(0.045 * pxpm, 5.0);
    const double max_width = 0.75 * pxpm;
    const double probe = std::max(0.012 * pxpm, 1.5);
    const double step = std::max(0.01 * pxpm, 1.2);
    const double sample_spacing = std::max(0.6 * pxpm, 30.0);

    std::vector<Shape> collected;
    for (const Shape& shape : gross_shapes) {
        for (const Polygon& polygon : shape.polygons()) {
            const PointList& ring = polygon.shell;
            if (ring.size() < 2)
                continue;
            for (std::size_t k = 0; k < ring.size(); ++k) {
                const Point p0 = ring[k];
                // The modulo closes an open ring. In a ring that repeats its first point, the
                // extra edge has length 0 and is dropped by the length test.
                const Point p1 = ring[(k + 1) % ring.size()];
                const double dx = p1.x - p0.x;
                const double dy = p1.y - p0.y;
                const double length = std::hypot(dx, dy);
                if (!(length >= min_edge) || length <= 1e-06)
                    continue;
                const Point mid{(p0.x + p1.x) / 2.0, (p0.y + p1.y) / 2.0};
                std::optional<Point> normal;
                // The ring may run either way round, so both normals are tried a short way off the
                // middle of the edge, and the one that lands inside the gross area is taken.
                for (const Point n : {Point{-dy / length, dx / length}, Point{dy / length, -dx / length}}) {
                    if (gross.covers(Point{mid.x + n.x * probe, mid.y + n.y * probe})) {
                        normal = n;
                        break;
                    }
                }
                if (!normal)
                    continue;
                // From 3 to 13 samples: an edge of 500 units at a scale of 100 has a spacing of 60
                // and gets 8 + 1 = 9.
                const int n_samples = std::max(
                    3, std::min(13, static_cast<int>(std::floor(length / sample_spacing)) + 1));
                std::vector<double> hits;
                for (int i = 1; i <= n_samples; ++i) {
                    // Dividing by one more than the count keeps the samples off the edge's ends,
                    // where the neighbouring wall would be measured.
                    const double t = static_cast<double>(i) / static_cast<double>(n_samples + 1);
                    const Point q{p0.x + dx * t, p0.y + dy * t};
                    for (double d = min_width; d <= max_width; d += step) {
                        const Point at{q.x + normal->x * d, q.y + normal->y * d};
                        // Having left the building before reaching a room, this sample says
                        // nothing about the width and adds no hit.
                        if (!gross.covers(at))
                            break;
                        if (!rooms.is_empty() && rooms.covers(at)) {
                            hits.push_back(d);
                            break;
                        }
                    }
                }
                if (hits.empty())
                    continue;
                std::sort(hits.begin(), hits.end());
                // Takes the value three tenths of the way up the sorted hits. Of 20, 20, 21, 21,
                // 22, 40, 40, 40, 40 it is the third, 21, so the deep samples do not thicken the
                // wall.
                const std::size_t pick =
                    std::min(hits.size() - 1, static_cast<std::size_t>(std::floor(0.3 * static_cast<double>(hits.size()))));
                // A hit proves that the loop ran, so min_width is not above max_width here, which
                // std::clamp requires.
                const double w = std::clamp(hits[pick], min_width, max_width);
                const Point off{normal->x * w, normal->y * w};
                const std::optional<Shape> strip =
                    valid_polygon_shape(PointList{p0, p1, {p1.x + off.x, p1.y + off.y}, {p0.x + off.x, p0.y + off.y}});
                if (!strip)
                    continue;
                // At a corner or a recess the strip can stick out of the building; this cuts it
                // back and may leave several parts.
                const std::optional<Shape> inside = shape_intersection(*strip, *gross_union);
                if (!inside)
                    continue;
                const std::optional<Shape> clean = repaired(*inside);
                if (!clean)
                    continue;
                for (Shape& part : shape_parts(*clean)) {
                    if (part.is_empty() || part.area() < 0.02 * pxpm * pxpm)
                        continue;
                    const double wm = wall_footprint_width_m(part, pxpm);
                    if (wm >= 0.045 && wm <= 0.75)
                        collected.push_back(std::move(part));
                }
            }
        }
    }
    if (collected.empty())
        return {};
    std::vector<Shape> cleaned = dedupe_wall_footprint_overlaps(merge_wall_footprint_shapes_by_width(collected, pxpm), pxpm);
    // When the cleaning leaves nothing, the raw strips are returned instead.
    if (cleaned.empty())
        return collected;
    return cleaned;
}

// The pairs are settled on the untrimmed pieces, and the cuts follow in a second loop, so one cut
// cannot change whether another pair qualifies. A branch whose cut fails or leaves nothing
// plausible keeps its shape.
std::vector<Shape> trim_t_junction_wall_footprints(const std::vector<Shape>& shapes, double pxpm)
{
    if (!usable(pxpm) || shapes.size() < 2)
        return shapes;
    std::vector<Shape> work;
    for (const Shape& s : shapes) {
        if (s.is_empty())
            continue;
        std::optional<Shape> r = repaired(s);
        if (r && !r->is_empty())
            work.push_back(std::move(*r));
    }
    std::vector<std::pair<std::size_t, WallFootprintDescriptor>> descriptors;
    // The position in `work` is stored with the descriptor because pieces without one are skipped
    // and the two lists drift apart.
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (std::optional<WallFootprintDescriptor> d = descriptor_of(work[i], pxpm))
            descriptors.push_back({i, std::move(*d)});
    }
    if (descriptors.size() < 2)
        return work;

    // Only a pair where one piece's end lies in the other's side region can hit; the ends go in a grid.
    std::vector<ShapeBounds> end_boxes;
    for (const auto& [index, d] : descriptors) {
        for (const Point& p : centre_line_ends(d))
            end_boxes.push_back({p.x, p.y, p.x, p.y});
    }
    const BoxIndex ends(end_boxes);
    std::set<std::pair<std::size_t, std::size_t>> candidates;
    for (std::size_t t = 0; t < descriptors.size(); ++t) {
        for (std::size_t e : ends.near(side_region_box(descriptors[t].second, pxpm))) {
            // The ends were listed in twos, so ends 6 and 7 both belong to piece 3.
            const std::size_t b = e / 2;
            // The set holds a pair once, lower index first, even when both ends or both pieces
            // lead to it.
            if (b != t)
                candidates.insert({std::min(b, t), std::max(b, t)});
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const auto& [i, j] : candidates) {
        const WallFootprintDescriptor& a = descriptors[i].second;
        const WallFootprintDescriptor& b = descriptors[j].second;
        if (std::abs(angle_diff_pi(a.angle, b.angle) - std::numbers::pi / 2.0) > 10.0 * kDegree)
            continue;
        // Walls of nearly one width have no clear trunk, so a difference below 0.025 m leaves the
        // pair alone.
        if (std::abs(a.width_m - b.width_m) < 0.025)
            continue;
        const bool a_hits_b = end_hits_side(a, b, pxpm);
        const bool b_hits_a = end_hits_side(b, a, pxpm);
        // The thinner piece must end in the side of the thicker one and not the other way round as
        // well; the pair is stored as branch, then trunk, by position in `work`.
        if (a_hits_b && !b_hits_a && a.width_m < b.width_m)
            pairs.push_back({descriptors[i].first, descriptors[j].first});
        else if (b_hits_a && !a_hits_b && b.width_m < a.width_m)
            pairs.push_back({descriptors[j].first, descriptors[i].first});
    }
    for (const auto& [branch, trunk] : pairs) {
        if (branch >= work.size() || trunk >= work.size() || work[branch].is_empty() || work[trunk].is_empty())
            continue;
        // The trunk is grown by 0.002 m, so the cut leaves a hairline between branch and face and
        // the two do not touch.
        const std::optional<Shape> face = mitre_buffer(work[trunk], 0.002 * pxpm);
        if (!face)
            continue;
        const std::optional<Shape> cut = shape_difference(work[branch], *face);
        if (!cut)
            continue;
        const std::optional<Shape> trimmed = repaired(*cut);
        if (!trimmed || trimmed->is_empty())
            continue;
        std::vector<Shape> kept;
        for (Shape& part : shape_parts(*trimmed)) {
            // Also removes the sliver left beyond the trunk when the branch runs right through it.
            if (!part.is_empty() && part.area() >= 0.002 * pxpm * pxpm && is_auto_wall_footprint_shape(part, pxpm))
                kept.push_back(std::move(part));
        }
        if (kept.empty())
            continue;
        if (kept.size() == 1) {
            work[branch] = std::move(kept.front());
        } else if (std::optional<Shape> all = united(kept); all && !all->is_empty()) {
            work[branch] = std::move(*all);
        }
    }
    std::vector<Shape> out;
    for (Shape& s : work) {
        if (!s.is_empty())
            out.push_back(std::move(s));
    }
    return out;
}

// Two stages: whole pieces are merged in passes, then pieces that still overlap lengthwise are
// replaced over their common stretch by one rectangle. Both stages visit pieces in list order.
std::vector<Shape> consolidate_adjacent_wall_footprint_shapes(const std::vector<Shape>& shapes, double pxpm)
{
    if (!usable(pxpm))
        return shapes;
    std::vector<Shape> pending;
    for (const Shape& shape : shapes) {
        for (const Shape& part : shape_parts(shape)) {
            std::optional<Shape> r = repaired(part);
            if (r && !r->is_empty() && wall_footprint_shape_plausible(*r, pxpm))
                pending.push_back(std::move(*r));
        }
    }
    if (pending.size() < 2)
        return pending;

    // Within a pass a piece looks only at later ones, so a grown piece may fit an earlier one in
    // the next pass. The loop ends when nothing changes, or after 8 passes.
    for (int pass = 0; pass < 8; ++pass) {
        const std::vector<std::optional<WallFootprintDescriptor>> descriptors = descriptors_of(pending, pxpm);
        const OffsetIndex index(descriptors);
        std::vector<bool> taken(pending.size(), false);
        std::vector<Shape> next;
        bool changed = false;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (taken[i])
                continue;
            taken[i] = true;
            Shape current = pending[i];
            std::optional<WallFootprintDescriptor> dc = descriptors[i];
            std::size_t from = i;
            bool again = true;
            while (again) {
                again = false;
                // A piece without a descriptor has no offset to look up. can_merge would refuse it
                // anyway, so leaving early changes nothing.
                if (!dc && !plain_neighbour_search())
                    break;
                // The sideways limit of can_merge with the widest partner put in: for two widths
                // of 20 at a scale of 100 it is 22 + 5 = 27 units, plus a trace for rounding.
                const double reach =
                    dc ? (dc->width_px + index.widest()) * 0.55 + 0.05 * pxpm + 1e-6 * std::max(1.0, pxpm) : 0.0;
                for (std::size_t j : index.within(dc ? dc->perp : 0.0, reach, from)) {
                    if (taken[j] || !can_merge(current, dc, pending[j], descriptors[j], pxpm))
                        continue;
                    std::optional<Shape> joined = joined_pieces(current, dc, pending[j], descriptors[j], pxpm);
                    if (!joined)
                        continue;
                    current = std::move(*joined);
                    dc = descriptor_of(current, pxpm);
                    taken[j] = true;
                    changed = true;
                    // The grown piece reaches other offsets: the later pieces are looked up again.
                    from = j;
                    again = true;
                    break;
                }
            }
            next.push_back(std::move(current));
        }
        pending = std::move(next);
        if (!changed)
            break;
    }

    const std::vector<std::optional<WallFootprintDescriptor>> descriptors = descriptors_of(pending, pxpm);
    const OffsetIndex index(descriptors);
    std::vector<Shape> spans;
    Shape cover;
    // The limit of 120 is tested before a span is added; one span can add several parts.
    for (std::size_t i = 0; i < pending.size() && spans.size() < 120; ++i) {
        if (!descriptors[i] && !plain_neighbour_search())
            continue;
        const double reach = descriptors[i]
                                 ? (descriptors[i]->width_px + index.widest()) * 0.6 + 0.06 * pxpm +
                                       1e-6 * std::max(1.0, pxpm)
                                 : 0.0;
        for (std::size_t j : index.within(descriptors[i] ? descriptors[i]->perp : 0.0, reach, i)) {
            if (spans.size() >= 120)
                break;
            if (!descriptors[i] || !descriptors[j])
                continue;
            const std::optional<Shape> span = local_overlap_span(*descriptors[i], *descriptors[j], pxpm);
            if (!span)
                continue;
            // Ground held by earlier spans is taken off first, so that the new one does not lie on
            // top of them.
            std::optional<Shape> piece = cover.is_empty() ? repaired(*span) : shape_difference(*span, cover);
            if (!piece)
                continue;
            piece = repaired(*piece);
            if (!piece)
                continue;
            append_plausible_parts(spans, *piece, pxpm);
            if (std::optional<Shape> all = united(spans))
                cover = std::move(*all);
        }
    }
    if (!spans.empty()) {
        std::vector<Shape> next;
        const std::optional<ShapeBounds> cover_box = shape_bounds(cover);
        for (const Shape& p : pending) {
            const std::optional<ShapeBounds> box = shape_bounds(p);
            // A piece whose box is clear of the cover has nothing to lose, so the costly
            // difference is skipped.
            if (cover_box && box && !footprint_ops::bounds_meet(*box, *cover_box, 0.0)) {
                append_plausible_parts(next, p, pxpm);
                continue;
            }
            // The pieces give up the ground the spans have taken before the spans join the list;
            // otherwise the same stretch of wall would be there twice.
            const std::optional<Shape> rest = shape_difference(p, cover);
            if (!rest)
                continue;
            if (const std::optional<Shape> clean = repaired(*rest))
                append_plausible_parts(next, *clean, pxpm);
        }
        for (Shape& s : spans)
            next.push_back(std::move(s));
        pending = std::move(next);
    }
    return filter_plausible_wall_footprint_shapes(pending, pxpm);
}

std::vector<Shape> filter_plausible_wall_footprint_shapes(const std::vector<Shape>& shapes, double pxpm)
{
    std::vector<Shape> out;
    for (const Shape& shape : shapes)
        append_plausible_parts(out, shape, pxpm);
    return out;
}

bool is_auto_wall_footprint_shape(const Shape& shape, double pxpm)
{
    // The same test by which plan_footprint_areas accepts a part, so a branch kept here is not
    // refused there for its form.
    return auto_wall_footprint_shape_plausible(shape, pxpm);
}

} // namespace kelvoran::walls
