#include "kelvoran/walls/exterior_walls.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/walls/auto_walls.h"
#include "kelvoran/walls/footprint_centre_lines.h"
#include "kelvoran/walls/footprint_shape_ops.h"
#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/room_gap_walls.h"
#include "kelvoran/walls/room_index.h"
#include "kelvoran/walls/wall_geometry_rules.h"
#include "kelvoran/walls/wall_junctions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <tuple>

namespace kelvoran::walls {

ExteriorWallInput capture_exterior_wall_input(const ProjectState& state, double scale)
{
    ExteriorWallInput input;
    input.scale = scale;
    input.pdf_path = state.current_pdf.value_or(QString());
    input.page_index = state.current_page;
    // Outlines with a point that is not finite or lies beyond 1e9 units are left out, as the
    // interior solver leaves them out.
    auto usable = [](const Measurement& m, bool with_holes) {
        RoomArea area{m.id, m.points, {}};
        if (with_holes && m.holes)
            area.holes = *m.holes;
        return room_area_usable(area);
    };
    for (std::size_t index : visible_non_wall_footprint_areas(state)) {
        const Measurement& m = state.measurements[index];
        if (!usable(m, true))
            continue;
        if (std::optional<Shape> shape = measurement_polygon_shape(m, true))
            input.rooms.push_back({std::move(*shape), is_external_room_area_measurement(m, state.items)});
    }
    for (std::size_t index : visible_gross_areas(state)) {
        const Measurement& m = state.measurements[index];
        if (!usable(m, false))
            continue;
        if (std::optional<Shape> shell = measurement_polygon_shape(m, false))
            input.gross_shells.push_back(std::move(*shell));
    }
    input.blockers = existing_wall_blocker_segments(state, scale);
    return input;
}

namespace {

// The shape moved by (dx, dy); none when a part cannot be built again.
std::optional<Shape> moved_shape(const Shape& shape, double dx, double dy)
{
    std::vector<Shape> parts;
    for (Polygon polygon : shape.polygons()) {
        for (Point& p : polygon.shell)
            p = {p.x + dx, p.y + dy};
        for (PointList& hole : polygon.holes)
            for (Point& p : hole)
                p = {p.x + dx, p.y + dy};
        std::optional<Shape> part = valid_polygon_shape(polygon);
        if (!part)
            return std::nullopt;
        parts.push_back(std::move(*part));
    }
    if (parts.size() == 1)
        return std::move(parts[0]);
    return parts.empty() ? std::optional<Shape>(Shape{}) : unary_union(parts);
}

// The input moved so that its outlines start near the origin: far out on a page (up to 1e9 units)
// the rotated rectangles and strip cutters lose the digits that tell a wall's width from its length.
std::optional<ExteriorWallInput> near_origin(const ExteriorWallInput& input, Point& origin)
{
    std::optional<ShapeBounds> first;
    for (const Shape& shell : input.gross_shells)
        if (!first)
            first = shape_bounds(shell);
    for (const FootprintRoom& room : input.rooms)
        if (!first)
            first = shape_bounds(room.shape);
    const bool found = first && std::isfinite(first->min_x) && std::isfinite(first->min_y);
    if (found)
        origin = {first->min_x, first->min_y};
    if (!found || (std::abs(origin.x) < 1e5 && std::abs(origin.y) < 1e5)) {
        origin = {0.0, 0.0};
        return std::nullopt;
    }
    ExteriorWallInput local = input;
    for (FootprintRoom& room : local.rooms) {
        std::optional<Shape> moved = moved_shape(room.shape, -origin.x, -origin.y);
        if (!moved)
            return std::nullopt;
        room.shape = std::move(*moved);
    }
    for (Shape& shell : local.gross_shells) {
        std::optional<Shape> moved = moved_shape(shell, -origin.x, -origin.y);
        if (!moved)
            return std::nullopt;
        shell = std::move(*moved);
    }
    for (WallSegment& blocker : local.blockers)
        for (Point& p : blocker.points)
            p = {p.x - origin.x, p.y - origin.y};
    return local;
}

// The junction passes move a wall's ends onto crossings and across gaps (a corner join reaches up to
// 0.75 m, the merge closes gaps up to 1.25 m between collinear walls of one width), and such an end
// can land out over the earth beyond the outline or run across a room. Each wall keeps the stretches
// of its centre line that lie in the outline (grown by the junction tolerance) and along which its
// footprint keeps out of the rooms (less that tolerance), ending on the room's face; a stretch
// shorter than a wall is dropped.
struct FreeSpaceLimits
{
    struct Part
    {
        Shape shape;
        ShapeBounds bounds;
    };
    // The free space grown by the tolerance, and the rooms (with what lies beyond the outline)
    // shrunk by it.
    std::vector<Part> band;
    std::vector<Part> cores;
};

// What walls_within_free_space holds the walls to; it reads no wall, so it is made beside them.
FreeSpaceLimits free_space_limits(const std::vector<Shape>& free, const std::vector<FootprintRoom>& rooms,
                                  double scale, bool outline)
{
    using Part = FreeSpaceLimits::Part;
    const double tol = room_wall_tolerance(scale);
    auto parts_of = [](const Shape& shape, double grow) {
        std::vector<Part> out;
        std::optional<Shape> changed = buffer_shape(shape, grow, BufferOptions{});
        if (!changed || changed->is_empty())
            return out;
        for (Shape& part : shape_parts(*changed))
            if (std::optional<ShapeBounds> b = shape_bounds(part))
                out.push_back({std::move(part), *b});
        return out;
    };
    std::vector<std::vector<Part>> grown_free(free.size());
    for_each_index(free.size(), [&](std::size_t i) { grown_free[i] = parts_of(free[i], tol); });
    std::vector<Part> band;
    for (std::vector<Part>& some : grown_free)
        for (Part& part : some)
            band.push_back(std::move(part));
    std::vector<std::vector<Part>> shrunk(rooms.size());
    for_each_index(rooms.size(), [&](std::size_t i) { shrunk[i] = parts_of(rooms[i].shape, -tol); });
    std::vector<Part> cores;
    for (std::vector<Part>& some : shrunk)
        for (Part& part : some)
            cores.push_back(std::move(part));
    if (band.empty())
        return {};
    if (outline) {
        // Beyond the outline counts as a room: a footprint reaching out over the earth there.
        std::optional<ShapeBounds> all;
        for (const Part& part : band)
            all = all ? ShapeBounds{std::min(all->min_x, part.bounds.min_x),
                                    std::min(all->min_y, part.bounds.min_y),
                                    std::max(all->max_x, part.bounds.max_x),
                                    std::max(all->max_y, part.bounds.max_y)}
                      : part.bounds;
        const double m = 1.2 * scale + 2.0 * tol;
        std::vector<Shape> grown;
        for (const Part& part : band)
            grown.push_back(part.shape);
        const std::optional<Shape> frame = valid_polygon_shape({{all->min_x - m, all->min_y - m},
                                                                {all->max_x + m, all->min_y - m},
                                                                {all->max_x + m, all->max_y + m},
                                                                {all->min_x - m, all->max_y + m}});
        const std::optional<Shape> inside = unary_union(grown);
        const std::optional<Shape> beyond =
            frame && inside ? shape_difference(*frame, *inside) : std::nullopt;
        if (beyond)
            for (Shape& part : shape_parts(*beyond))
                if (std::optional<ShapeBounds> b = shape_bounds(part))
                    cores.push_back({std::move(part), *b});
    }
    for (const std::vector<Part>* list : {&band, &cores})
        for (const Part& part : *list)
            settle_for_shared_reading(part.shape);
    return {std::move(band), std::move(cores)};
}

WallSegments walls_within_free_space(const WallSegments& segments, const FreeSpaceLimits& limits, double scale)
{
    using Part = FreeSpaceLimits::Part;
    const std::vector<Part>& band = limits.band;
    const std::vector<Part>& cores = limits.cores;
    if (band.empty())
        return segments;
    const double tol = room_wall_tolerance(scale);
    const double min_length = 0.1 * scale;
    class PartsByBox
    {
    public:
        explicit PartsByBox(const std::vector<Part>& parts)
        {
            std::vector<ShapeBounds> boxes;
            for (const Part& part : parts) {
                if (!part.bounds.is_finite())
                    return;
                boxes.push_back(part.bounds);
            }
            index_.emplace(std::move(boxes));
        }
        // The parts whose boxes may meet the reach, in list order.
        std::vector<std::reference_wrapper<const Part>> near(const std::vector<Part>& parts,
                                                             const ShapeBounds& reach) const
        {
            std::vector<std::reference_wrapper<const Part>> out;
            if (!index_ || !reach.is_finite()) {
                out.assign(parts.begin(), parts.end());
                return out;
            }
            for (const std::size_t k : index_->near(reach))
                out.push_back(std::cref(parts[k]));
            return out;
        }

    private:
        std::optional<BoxIndex> index_;
    };
    // A wall looks only at the parts whose boxes meet its reach, still in list order; every part
    // when a box is not finite.
    const PartsByBox band_near(band), cores_near(cores);
    // Each wall is cut on its own, so they are cut side by side and gathered in order.
    std::vector<WallSegments> kept(segments.size());
    for_each_index(segments.size(), [&](std::size_t index) {
        const WallSegment& s = segments[index];
        WallSegments& out = kept[index];
        const double length = s.points.size() == 2 ? dist(s.points[0], s.points[1]) : 0.0;
        if (!(length > 1e-6) || !std::isfinite(length)) {
            out.push_back(s);
            return;
        }
        const Point& a = s.points[0];
        const Point& b = s.points[1];
        const Point u{(b.x - a.x) / length, (b.y - a.y) / length};
        const double half = std::max(0.0, s.footprint_m) * scale / 2.0;
        const ShapeBounds reach{std::min(a.x, b.x) - half, std::min(a.y, b.y) - half,
                                std::max(a.x, b.x) + half, std::max(a.y, b.y) + half};
        // A large outline is first cut down to the wall's reach, far cheaper than reading it whole.
        auto near = [&reach](const Part& part) -> std::optional<Shape> {
            if (part.bounds.width() * part.bounds.height() <= 16.0 * reach.width() * reach.height())
                return part.shape;
            const double m = 1.0 + 0.01 * std::max(reach.width(), reach.height());
            return shape_clip_to_bounds(part.shape,
                                        {reach.min_x - m, reach.min_y - m, reach.max_x + m, reach.max_y + m});
        };
        std::vector<LineSpan> inside;
        for (const Part& part : band_near.near(band, reach))
            if (footprint_ops::bounds_meet(part.bounds, reach, 0.0))
                if (const std::optional<Shape> shape = near(part))
                    add_spans_inside(*shape, a, b, u, inside);
        inside = merge_spans(std::move(inside), 1e-6 * scale);
        std::vector<LineSpan> blocked;
        if (half > 0.0) {
            std::optional<Shape> footprint;
            bool built = false;
            for (const Part& core : cores_near.near(cores, reach)) {
                if (!footprint_ops::bounds_meet(core.bounds, reach, 0.0))
                    continue;
                if (!built) {
                    footprint = room_wall_segment_footprint_shape(s, scale);
                    built = true;
                }
                const std::optional<Shape> core_near = near(core);
                const std::optional<Shape> met =
                    footprint && core_near ? shape_intersection(*footprint, *core_near) : std::nullopt;
                if (!met || met->area() <= 1e-6 * scale * scale)
                    continue;
                // Each piece it reaches in by covers its stretch of the line, and the room's face
                // lies the tolerance beyond the core's.
                for (const Shape& piece : shape_parts(*met)) {
                    if (piece.area() <= 1e-6 * scale * scale)
                        continue;
                    const std::optional<Shape> rings = shape_boundary(piece);
                    if (!rings)
                        continue;
                    double lo = length, hi = 0.0;
                    for (const PointList& ring : shape_line_parts(*rings))
                        for (const Point& p : ring) {
                            const double t = (p.x - a.x) * u.x + (p.y - a.y) * u.y;
                            lo = std::min(lo, t);
                            hi = std::max(hi, t);
                        }
                    if (lo <= hi)
                        blocked.push_back({lo - tol, hi + tol});
                }
            }
        }
        blocked = merge_spans(std::move(blocked), 0.0);
        if (blocked.empty() && inside.size() == 1 && inside[0].start <= 1e-6 * scale &&
            inside[0].end >= length - 1e-6 * scale) {
            out.push_back(s);
            return;
        }
        for (auto [from, to] : inside) {
            // What the rooms leave of this stretch, piece by piece.
            for (const auto& [b0, b1] : blocked) {
                if (b1 <= from || b0 >= to)
                    continue;
                if (b0 - from >= min_length) {
                    WallSegment piece = s;
                    piece.points = {{a.x + u.x * from, a.y + u.y * from}, {a.x + u.x * b0, a.y + u.y * b0}};
                    out.push_back(std::move(piece));
                }
                from = std::max(from, b1);
            }
            if (to - from >= min_length) {
                WallSegment piece = s;
                piece.points = {{a.x + u.x * from, a.y + u.y * from}, {a.x + u.x * to, a.y + u.y * to}};
                out.push_back(std::move(piece));
            }
        }
    });
    return gathered(kept);
}

// Whether no room lies just beyond one of the wall's faces: an outer wall.
bool stands_outside(const WallSegment& s, const RoomAt& room_at, double scale)
{
    const double length = s.points.size() >= 2 ? dist(s.points[0], s.points[1]) : 0.0;
    if (!(length > 1e-6))
        return false;
    const Point& a = s.points[0];
    const Point& b = s.points[1];
    const Point u{(b.x - a.x) / length, (b.y - a.y) / length};
    const double across = std::max(0.0, s.footprint_m) * scale / 2.0 + room_wall_tolerance(scale);
    const Point mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    return room_at({mid.x - u.y * across, mid.y + u.x * across}) < 0 ||
           room_at({mid.x + u.y * across, mid.y - u.x * across}) < 0;
}

// The junctions carry a wall's end out of its band onto the line of the wall it meets. When that wall
// has since been cut back from the crossing or dropped, a wall between two rooms meets nothing there
// and ends where its own band does, on the face of the band beside it.
WallSegments ends_back_in_own_bands(const WallSegments& segments, const std::vector<Measurement>& footprints,
                                    const RoomAt& room_at, double scale)
{
    const double tol = room_wall_tolerance(scale);
    // An end lies on another wall's footprint beyond rounding; within the tolerance of its band it
    // is where the junctions leave any end.
    const double margin = 0.1 * tol;
    std::map<int, std::size_t> band_of;
    for (std::size_t k = 0; k < footprints.size(); ++k)
        band_of.emplace(footprints[k].id, k);
    // Nothing there: no other wall's footprint holds the end, and no band it was carried into runs on
    // through it, its wall stopping short in line with the end on both sides (cut away around it).
    std::vector<ShapeBounds> boxes;
    for (const WallSegment& other : segments) {
        const double grow = std::max(0.0, other.footprint_m) * scale / 2.0 + margin;
        boxes.push_back(other.points.size() == 2
                            ? ShapeBounds{std::min(other.points[0].x, other.points[1].x) - grow,
                                          std::min(other.points[0].y, other.points[1].y) - grow,
                                          std::max(other.points[0].x, other.points[1].x) + grow,
                                          std::max(other.points[0].y, other.points[1].y) + grow}
                            : ShapeBounds{});
    }
    const BoxIndex walls(std::move(boxes));
    auto meets_nothing = [&](std::size_t self, const Point& end) {
        const double own = std::max(0.0, segments[self].footprint_m) * scale / 2.0;
        const double reach = own + tol;
        bool before = false, after = false;
        for (const std::size_t k : walls.near({end.x - reach, end.y - reach, end.x + reach, end.y + reach})) {
            const WallSegment& other = segments[k];
            if (k == self || other.points.size() != 2)
                continue;
            const double half = std::max(0.0, other.footprint_m) * scale / 2.0;
            if (point_segment_distance_with_angle(end, other.points[0], other.points[1]).distance <= half + margin)
                return false;
            const double length = dist(other.points[0], other.points[1]);
            if (!(length > 1e-6))
                continue;
            const Point u{(other.points[1].x - other.points[0].x) / length,
                          (other.points[1].y - other.points[0].y) / length};
            const Point d{end.x - other.points[0].x, end.y - other.points[0].y};
            const double along = d.x * u.x + d.y * u.y;
            if (std::abs(d.x * u.y - d.y * u.x) > half + margin)
                continue;
            if (along < 0.0 && -along <= own + tol)
                before = true;
            else if (along > length && along - length <= own + tol)
                after = true;
        }
        return !(before && after);
    };
    // The walls between two rooms, then how far each end lies out of its band, band by band side by
    // side; whether an end meets anything is asked last, of the few that lie out.
    std::vector<std::size_t> between;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const WallSegment& s = segments[i];
        const double length = s.points.size() == 2 ? dist(s.points[0], s.points[1]) : 0.0;
        if (s.source_id && band_of.count(*s.source_id) > 0 && length > 0.1 * scale &&
            !stands_outside(s, room_at, scale))
            between.push_back(i);
    }
    std::vector<LineSpan> in_band(between.size(), LineSpan{0.0, -1.0});
    for_each_index(between.size(), [&](std::size_t k) {
        const WallSegment& s = segments[between[k]];
        const std::optional<Shape> shape = measurement_polygon_shape(footprints[band_of.at(*s.source_id)], true);
        if (!shape)
            return;
        const double length = dist(s.points[0], s.points[1]);
        const Point u{(s.points[1].x - s.points[0].x) / length, (s.points[1].y - s.points[0].y) / length};
        std::vector<LineSpan> spans;
        add_spans_inside(*shape, s.points[0], s.points[1], u, spans);
        spans = merge_spans(std::move(spans), tol);
        if (!spans.empty())
            in_band[k] = {spans.front().start, spans.back().end};
    });
    WallSegments out = segments;
    for (std::size_t k = 0; k < between.size(); ++k) {
        const std::size_t i = between[k];
        const WallSegment& s = segments[i];
        if (in_band[k].end < in_band[k].start)
            continue;
        const Point a = s.points[0];
        const Point b = s.points[1];
        const double length = dist(a, b);
        const Point u{(b.x - a.x) / length, (b.y - a.y) / length};
        // No further than a junction carries an end onto a crossing.
        const double carried = std::max(1.2 * std::max(0.0, s.footprint_m), 0.12) * scale;
        double from = 0.0, to = length;
        if (in_band[k].start > tol && in_band[k].start <= carried && meets_nothing(i, a))
            from = in_band[k].start;
        if (length - in_band[k].end > tol && length - in_band[k].end <= carried && meets_nothing(i, b))
            to = in_band[k].end;
        if ((from > 0.0 || to < length) && to - from >= 0.1 * scale)
            out[i].points = {{a.x + u.x * from, a.y + u.y * from}, {a.x + u.x * to, a.y + u.y * to}};
    }
    return out;
}

} // namespace

WallSegments without_walls_lying_within_others(const WallSegments& segments, double scale)
{
    const double tol = room_wall_tolerance(scale);
    const double turn = std::sin(4.0 * std::numbers::pi / 180.0);
    struct Line
    {
        bool usable = false;
        Point a;
        Point b;
        Point u;
        double length = 0.0;
        double half = 0.0;
    };
    std::vector<Line> lines(segments.size());
    std::vector<ShapeBounds> boxes(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const WallSegment& s = segments[i];
        const double length = s.points.size() == 2 ? dist(s.points[0], s.points[1]) : 0.0;
        if (!(length > 1e-6) || !std::isfinite(length) || !(s.footprint_m > 0.0))
            continue;
        const Point u{(s.points[1].x - s.points[0].x) / length, (s.points[1].y - s.points[0].y) / length};
        lines[i] = {true, s.points[0], s.points[1], u, length, s.footprint_m * scale / 2.0};
        const double grow = lines[i].half + tol;
        boxes[i] = {std::min(s.points[0].x, s.points[1].x) - grow, std::min(s.points[0].y, s.points[1].y) - grow,
                    std::max(s.points[0].x, s.points[1].x) + grow, std::max(s.points[0].y, s.points[1].y) + grow};
    }
    // Whether the footprint of `q` lies within that of `p` grown by the tolerance, its centre line
    // within `p`'s footprint.
    auto within = [&](std::size_t q, std::size_t p) {
        const Line& lq = lines[q];
        const Line& lp = lines[p];
        if (std::abs(lq.u.x * lp.u.y - lq.u.y * lp.u.x) > turn)
            return false;
        auto across = [&lp](const Point& x) {
            return std::abs((x.x - lp.a.x) * lp.u.y - (x.y - lp.a.y) * lp.u.x);
        };
        auto along = [&lp](const Point& x) { return (x.x - lp.a.x) * lp.u.x + (x.y - lp.a.y) * lp.u.y; };
        const Point n{-lq.u.y, lq.u.x};
        for (const Point& end : {lq.a, lq.b}) {
            if (across(end) > lp.half || along(end) < -tol || along(end) > lp.length + tol)
                return false;
            for (const double side : {-lq.half, lq.half})
                if (across({end.x + n.x * side, end.y + n.y * side}) > lp.half + tol)
                    return false;
        }
        return true;
    };
    const BoxIndex index(boxes);
    std::vector<bool> dropped(segments.size(), false);
    bool any = false;
    for (std::size_t q = 0; q < segments.size(); ++q) {
        if (!lines[q].usable || !(lines[q].length > tol))
            continue;
        for (const std::size_t p : index.near(boxes[q])) {
            if (p == q || !lines[p].usable || !within(q, p))
                continue;
            // Two walls each within the other: the narrower, then the shorter, then the later goes.
            if (within(p, q) && std::make_tuple(segments[q].footprint_m, lines[q].length, p) >
                                    std::make_tuple(segments[p].footprint_m, lines[p].length, q))
                continue;
            dropped[q] = true;
            any = true;
            break;
        }
    }
    if (!any)
        return segments;
    WallSegments out;
    for (std::size_t q = 0; q < segments.size(); ++q)
        if (!dropped[q])
            out.push_back(segments[q]);
    return out;
}

namespace {

// One round of without_walls_lying_on_others; `cut` tells whether it changed anything.
WallSegments cut_walls_lying_on_others(const WallSegments& segments, double scale, bool& cut)
{
    cut = false;
    const double tol = room_wall_tolerance(scale);
    const double shortest = 0.1 * scale;
    WallSegments out = segments;
    std::vector<bool> usable(out.size(), false);
    std::vector<ShapeBounds> boxes(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const WallSegment& s = out[i];
        const double length = s.points.size() == 2 ? dist(s.points[0], s.points[1]) : 0.0;
        // A chained wall is left as it stands.
        usable[i] = length > 1e-6 && std::isfinite(length) && s.footprint_m > 0.0;
        if (!usable[i])
            continue;
        const double grow = s.footprint_m * scale / 2.0 + tol;
        boxes[i] = {std::min(s.points[0].x, s.points[1].x) - grow, std::min(s.points[0].y, s.points[1].y) - grow,
                    std::max(s.points[0].x, s.points[1].x) + grow, std::max(s.points[0].y, s.points[1].y) + grow};
    }
    // By the rule the walls walk counts by, in either order.
    auto lying_on = [&](std::size_t p, std::size_t q) {
        const WallPiece wp{out[p].points[0], out[p].points[1], out[p].footprint_m};
        const WallPiece wq{out[q].points[0], out[q].points[1], out[q].footprint_m};
        return std::max(length_lying_on(wp, wq, scale), length_lying_on(wq, wp, scale)) > tol;
    };
    // The boxes only shrink as walls are cut: those built first still hold every wall.
    const BoxIndex index(boxes);
    std::vector<bool> dropped(out.size(), false);
    // The stretches past the far end of what a wall gave way to, kept after it.
    std::vector<WallSegments> rest_of(out.size());
    for (std::size_t q = 0; q < out.size(); ++q) {
        if (!usable[q])
            continue;
        for (const std::size_t p : index.near(boxes[q])) {
            if (dropped[q])
                break;
            if (p == q || !usable[p] || dropped[p] || !lying_on(p, q))
                continue;
            // The narrower, then the shorter, then the later gives way.
            const double lp = dist(out[p].points[0], out[p].points[1]);
            const double lq = dist(out[q].points[0], out[q].points[1]);
            if (std::make_tuple(out[q].footprint_m, lq, p) > std::make_tuple(out[p].footprint_m, lp, q))
                continue;
            // It keeps what runs on past the other's ends, each stretch as long as a wall.
            const Point a = out[q].points[0], b = out[q].points[1];
            const Point u{(b.x - a.x) / lq, (b.y - a.y) / lq};
            double w0 = (out[p].points[0].x - a.x) * u.x + (out[p].points[0].y - a.y) * u.y;
            double w1 = (out[p].points[1].x - a.x) * u.x + (out[p].points[1].y - a.y) * u.y;
            if (w0 > w1)
                std::swap(w0, w1);
            const bool before = w0 >= shortest, after = lq - w1 >= shortest;
            cut = true;
            if (!before && !after) {
                dropped[q] = true;
                break;
            }
            if (after) {
                WallSegment rest = out[q];
                rest.points = {{a.x + u.x * w1, a.y + u.y * w1}, b};
                if (before)
                    rest_of[q].insert(rest_of[q].begin(), std::move(rest));
                else
                    out[q] = std::move(rest);
            }
            if (before)
                out[q].points = {a, {a.x + u.x * w0, a.y + u.y * w0}};
        }
    }
    if (!cut)
        return segments;
    WallSegments kept;
    for (std::size_t q = 0; q < out.size(); ++q) {
        if (dropped[q])
            continue;
        kept.push_back(out[q]);
        kept.insert(kept.end(), std::make_move_iterator(rest_of[q].begin()), std::make_move_iterator(rest_of[q].end()));
    }
    return kept;
}

} // namespace

WallSegments without_walls_lying_on_others(const WallSegments& segments, double scale)
{
    WallSegments out = segments;
    // A wall split in two is looked at again with its new ends; walls only shorten, so this ends.
    for (int round = 0; round < 8; ++round) {
        bool cut = false;
        out = cut_walls_lying_on_others(out, scale, cut);
        if (!cut)
            break;
    }
    return out;
}

ExteriorWallResult solve_exterior_walls(const ExteriorWallInput& input)
{
    Point origin;
    if (const std::optional<ExteriorWallInput> local = near_origin(input, origin)) {
        ExteriorWallResult result = solve_exterior_walls(*local);
        for (WallSegment& s : result.segments)
            for (Point& p : s.points)
                p = {p.x + origin.x, p.y + origin.y};
        return result;
    }
    ExteriorWallResult result;
    auto stopped = [&input, &result] {
        result.cancelled = input.cancel != nullptr && input.cancel->load();
        if (result.cancelled)
            result.segments.clear();
        return result.cancelled;
    };
    const std::vector<Shape> shapes =
        wall_footprint_gap_shapes_from_areas(input.rooms, input.scale, input.gross_shells, input.cancel);
    if (stopped())
        return result;
    result.shape_count = static_cast<int>(shapes.size());
    const std::vector<Measurement> footprints = temporary_wall_footprint_measurements_from_shapes(
        shapes, input.scale, input.pdf_path, input.page_index);
    result.footprint_count = static_cast<int>(footprints.size());
    if (footprints.empty())
        return result;
    std::vector<PreparedShape> held;
    std::vector<ShapeBounds> held_bounds;
    for (const FootprintRoom& room : input.rooms)
        if (std::optional<ShapeBounds> b = shape_bounds(room.shape)) {
            held.emplace_back(room.shape);
            held_bounds.push_back(*b);
        }
    const BoxIndex room_boxes(held_bounds);
    // GEOS builds a prepared shape's point index on the first question about a point within its
    // box, and the junctions ask about the rooms side by side: each index is built beforehand, the
    // rooms side by side.
    for_each_index(held.size(), [&](std::size_t k) {
        const ShapeBounds& b = held_bounds[k];
        (void)held[k].covers(Point{(b.min_x + b.max_x) / 2.0, (b.min_y + b.max_y) / 2.0});
    });
    const RoomAt room_at = [&held, &room_boxes](const Point& p) {
        for (const std::size_t k : room_boxes.near({p.x, p.y, p.x, p.y}))
            if (held[k].covers(p))
                return static_cast<int>(k);
        return -1;
    };
    const OuterWall outer = [&room_at, &input](const WallSegment& s) {
        return stands_outside(s, room_at, input.scale);
    };
    // The footprints bridge door openings, so with a Gross Area its outline bounds the walls.
    FreeSpaceLimits limits;
    at_once(
        [&] {
            result.segments = wall_segments_from_footprints(footprints, input.scale, input.blockers,
                                                            input.cancel, true, outer);
        },
        [&] {
            limits = free_space_limits(input.gross_shells.empty() ? shapes : input.gross_shells, input.rooms,
                                       input.scale, !input.gross_shells.empty());
        });
    if (stopped())
        return result;
    result.segments = walls_within_free_space(result.segments, limits, input.scale);
    result.segments = ends_back_in_own_bands(result.segments, footprints, room_at, input.scale);
    result.segments = split_walls_between_room_pairs(result.segments, input.scale, room_at);
    // Cut back, two walls that lay end to end beside a third may now lie beside it alone.
    result.segments = absorb_side_slivers(result.segments, input.scale);
    result.segments = without_walls_lying_within_others(result.segments, input.scale);
    result.segments = without_walls_lying_on_others(result.segments, input.scale);
    for (const WallSegment& s : result.segments)
        result.footprint_area_m2 += polyline_length(s.points) / input.scale * std::max(0.0, s.footprint_m);
    return result;
}

int remove_wall_footprint_areas(ProjectState& state, const std::set<int>& ids)
{
    const std::size_t before = state.measurements.size();
    std::erase_if(state.measurements, [&ids](const Measurement& m) { return ids.count(m.id) != 0; });
    const int removed = static_cast<int>(before - state.measurements.size());
    if (removed > 0)
        clear_links_to_measurements(state.measurements, ids);
    return removed;
}

RebuiltGrossHoles rebuilt_gross_holes(const ProjectState& state)
{
    RebuiltGrossHoles out;
    out.measurements = state.measurements;
    const std::vector<std::size_t> gross = visible_gross_areas(state);
    if (gross.empty())
        return out;
    const GrossCutoutScope scope =
        gross_cutout_scope(state, state.current_pdf.value_or(QString()), state.current_page);
    out.changed = rebuild_gross_room_cutouts(out.measurements, state.items,
                                             visible_non_wall_footprint_areas(state), gross, scope.scale_of);
    return out;
}

} // namespace kelvoran::walls
