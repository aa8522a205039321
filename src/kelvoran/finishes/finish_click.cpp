/*
 * Works out which wall segment or room a click refers to and where a finish layer's line runs
 * beside it. One path finds the nearest normal wall segment, and a segment can then be shifted
 * sideways and its ends fitted to the neighbouring segments. The other path picks a room from the
 * click, takes the stretches of a segment that belong to that room, moves them by the offset and
 * cuts them where walls cross. The project state is read and not changed; walls and rooms are
 * handed back as indices into its measurements, which hold while that list stays the same.
 */
#include "kelvoran/finishes/finish_click.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/item_arming.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_engine.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::finishes {

namespace {

bool finite(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool all_finite(const PointList& points)
{
    return std::all_of(points.begin(), points.end(), finite);
}

// Turns negative, infinite and NaN scales into 0, so the callers need a single test, s > 0, to
// choose between limits in metres and fixed ones.
double usable_scale(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0 ? pxpm : 0.0;
}

double cross(double ax, double ay, double bx, double by)
{
    return ax * by - ay * bx;
}

// A wall whose item is not found counts as normal here; external_neighbour asks for the item
// separately.
bool is_normal_wall(const Measurement& m, const std::vector<Item>& items)
{
    if (m.typ != QLatin1String("Wall") || m.points.size() < 2)
        return false;
    const Item* item = item_for_measurement(m, items);
    return item == nullptr || !is_finish_layer_wall(*item);
}

// The segment p1-p2 moved along its left normal; none for a segment of no length.
std::optional<std::pair<Point, Point>> offset_line(const Point& p1, const Point& p2, double offset)
{
    const double dx = p2.x - p1.x;
    const double dy = p2.y - p1.y;
    const double length = std::hypot(dx, dy);
    if (!(length > 1e-9) || !std::isfinite(length))
        return std::nullopt;
    // The normal is (-dy, dx) at unit length: (0,0)-(10,0) with offset 2 becomes (0,2)-(10,2), and
    // a negative offset goes to the other side.
    const double nx = -dy / length * offset;
    const double ny = dx / length * offset;
    return std::make_pair(Point{p1.x + nx, p1.y + ny}, Point{p2.x + nx, p2.y + ny});
}

std::optional<Point> infinite_crossing(const std::pair<Point, Point>& a, const std::pair<Point, Point>& b)
{
    const double rx = a.second.x - a.first.x;
    const double ry = a.second.y - a.first.y;
    const double sx = b.second.x - b.first.x;
    const double sy = b.second.y - b.first.y;
    const double det = cross(rx, ry, sx, sy);
    // The product grows with both lengths, so this catches parallel lines as well as lines of
    // almost no length.
    if (std::abs(det) <= 1e-9)
        return std::nullopt;
    // t may lie outside 0 to 1, because the offset lines of a corner often have to be extended to
    // meet.
    const double t = cross(b.first.x - a.first.x, b.first.y - a.first.y, sx, sy) / det;
    const Point p{a.first.x + rx * t, a.first.y + ry * t};
    if (!finite(p))
        return std::nullopt;
    return p;
}

// The neighbouring segment at vertex V from another wall of the same item, as (from, to) with V at
// the joined end: p -> V at the start of the clicked segment, V -> p at its end.
std::optional<std::pair<Point, Point>> external_neighbour(const ProjectState& state, std::size_t source_index,
                                                          const Point& vertex, bool at_start)
{
    const Measurement& source = state.measurements[source_index];
    // The scale is that of the source wall's PDF. At 100 units per metre the tolerance is the
    // floor of 3 units; at 400 it is 8, the same as without a scale.
    const double scale = usable_scale(scale_for(state._pdf_state, source.pdf_path));
    const double tol = scale > 0.0 ? std::max(0.02 * scale, 3.0) : 8.0;
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        const Measurement& m = state.measurements[i];
        if (i == source_index || m.item_idx != source.item_idx || m.pdf_path != source.pdf_path ||
            m.page_index != source.page_index || !is_normal_wall(m, state.items) ||
            item_for_measurement(m, state.items) == nullptr)
            continue;
        // The first touching segment in list order is taken, not the closest one.
        for (std::size_t k = 0; k + 1 < m.points.size(); ++k) {
            const Point& p1 = m.points[k];
            const Point& p2 = m.points[k + 1];
            if (!finite(p1) || !finite(p2))
                continue;
            // The far end must differ from the vertex, or the pair would have no direction. The
            // vertex stands in for the wall's own end, so a small gap between the two walls does
            // not shift the corner.
            if (dist(p2, vertex) <= tol && dist(p1, vertex) > 1e-6)
                return at_start ? std::make_pair(p1, vertex) : std::make_pair(vertex, p1);
            // Whichever way the wall was drawn, the returned pair runs the same way as the clicked
            // segment, so one signed offset puts both on the same side.
            if (dist(p1, vertex) <= tol && dist(p2, vertex) > 1e-6)
                return at_start ? std::make_pair(p2, vertex) : std::make_pair(vertex, p2);
        }
    }
    return std::nullopt;
}

} // namespace

// Looks at walls on the current PDF and page, without those of hidden items, and returns the
// closest segment with its index in the wall's points. Of equally distant segments the earlier one
// stays.
std::optional<WallSegmentHit> nearest_wall_segment_for_finish_layer(const ProjectState& state,
                                                                    const Point& point, double pxpm)
{
    if (!state.current_pdf || !finite(point))
        return std::nullopt;
    const double s = usable_scale(pxpm);
    // 2 m with a scale, 80 units without. It is tested once at the end, since no other segment can
    // be within it if the closest is not.
    const double limit = s > 0.0 ? 2.0 * s : 80.0;
    std::optional<WallSegmentHit> best;
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        const Measurement& m = state.measurements[i];
        if (m.pdf_path != *state.current_pdf || m.page_index != state.current_page ||
            !is_normal_wall(m, state.items) || state._hidden_items.count(m.item_idx) != 0)
            continue;
        for (std::size_t k = 0; k + 1 < m.points.size(); ++k) {
            if (!finite(m.points[k]) || !finite(m.points[k + 1]))
                continue;
            const double d = point_to_segment_distance(point, m.points[k], m.points[k + 1]);
            if (std::isfinite(d) && (!best || d < best->distance))
                best = WallSegmentHit{i, static_cast<int>(k), d};
        }
    }
    if (best && best->distance <= limit)
        return best;
    return std::nullopt;
}

// Offsets the polyline as a whole. The result need not have as many points as the input, so a
// caller that wants to find a vertex by its index has to compare the counts first.
PointList offset_polyline_points(const PointList& points, double signed_offset_px)
{
    // An offset of practically nothing returns the input before its points are checked, so
    // non-finite points pass through here, while with a real offset they give an empty list.
    if (points.size() < 2 || !std::isfinite(signed_offset_px) || std::abs(signed_offset_px) <= 1e-9)
        return points;
    if (!all_finite(points))
        return {};
    const std::optional<std::vector<PointList>> lines = offset_curve_lines(points, signed_offset_px, 5.0);
    if (!lines)
        return offset_polyline_points_fallback(points, signed_offset_px);
    // The offset can come back in several pieces; the longest stands for the whole and the others
    // are dropped. On equal lengths the first one stays.
    const PointList* longest = nullptr;
    double best = -1.0;
    for (const PointList& line : *lines) {
        const double length = polyline_length(line);
        if (length > best) {
            best = length;
            longest = &line;
        }
    }
    if (longest == nullptr || longest->size() < 2)
        return {};
    return *longest;
}

// Tries three ways in order: the segment's place in the whole offset polyline, its place in the
// fallback offset, and the segment moved alone. An index outside the segments or a non-finite
// value gives none.
std::optional<PointList> offset_wall_segment_points(const PointList& points, int seg_idx,
                                                    double signed_offset_px)
{
    if (seg_idx < 0 || static_cast<std::size_t>(seg_idx) + 1 >= points.size() || !all_finite(points) ||
        !std::isfinite(signed_offset_px))
        return std::nullopt;
    const auto i = static_cast<std::size_t>(seg_idx);
    const PointList whole = offset_polyline_points(points, signed_offset_px);
    // seg_idx can be carried over only while the number of points is unchanged. If a wall of 5
    // points comes back with 4, segment 3 would read past the end and earlier ones could name
    // another stretch.
    if (whole.size() == points.size())
        return PointList{whole[i], whole[i + 1]};
    const PointList fallback = offset_polyline_points_fallback(points, signed_offset_px);
    if (fallback.size() == points.size())
        return PointList{fallback[i], fallback[i + 1]};
    // The last resort moves the segment without regard to its neighbours, so its ends are not
    // fitted to theirs.
    PointList alone = offset_segment_points(points[i], points[i + 1], signed_offset_px);
    if (alone.size() < 2)
        return std::nullopt;
    return alone;
}

// Starts from the offset segment and refits both ends to where its own offset line crosses those
// of its neighbours. Take (0,0)-(100,0) followed by (100,0)-(100,100) with offset 10: the lines y
// = 10 and x = 90 meet at (90,10), which becomes the end. An end without a neighbour or a usable
// crossing stays where the first step put it.
std::optional<PointList> offset_wall_segment_points_for_finish_layer(const ProjectState& state,
                                                                     std::size_t source_index, int seg_idx,
                                                                     double signed_offset_px)
{
    if (source_index >= state.measurements.size())
        return std::nullopt;
    const PointList& points = state.measurements[source_index].points;
    std::optional<PointList> base = offset_wall_segment_points(points, seg_idx, signed_offset_px);
    if (!base || base->size() < 2)
        return std::nullopt;
    const auto i = static_cast<std::size_t>(seg_idx);
    const Point& a = points[i];
    const Point& b = points[i + 1];
    const std::optional<std::pair<Point, Point>> own = offset_line(a, b, signed_offset_px);
    if (!own)
        return base;
    // Within the polyline the neighbour is the previous segment, and at the end the next one; only
    // at the first or last vertex is it looked for in other walls of the same item.
    const std::optional<std::pair<Point, Point>> start_neighbour =
        i > 0 ? std::make_optional(std::make_pair(points[i - 1], a))
              : external_neighbour(state, source_index, a, true);
    const std::optional<std::pair<Point, Point>> end_neighbour =
        i + 2 < points.size() ? std::make_optional(std::make_pair(b, points[i + 2]))
                              : external_neighbour(state, source_index, b, false);
    // Nearly reversing segments meet far away; the mitre limit keeps such an end in place.
    const double limit = 5.0 * std::abs(signed_offset_px);
    const auto join = [&](const std::optional<std::pair<Point, Point>>& neighbour, Point& end) {
        if (!neighbour)
            return;
        const std::optional<std::pair<Point, Point>> moved =
            offset_line(neighbour->first, neighbour->second, signed_offset_px);
        if (!moved)
            return;
        // A neighbour in line with the segment has no crossing, and the end stays. With an offset
        // of 10, a crossing more than 50 units from the end is ignored as well.
        const std::optional<Point> meet = infinite_crossing(*own, *moved);
        if (meet && dist(*meet, end) <= limit)
            end = *meet;
    };
    join(start_neighbour, (*base)[0]);
    join(end_neighbour, (*base)[1]);
    return base;
}

// Removes the stretches where walls run across a straight line and returns what is left. An empty
// list means that nothing was left or that the line or source could not be used. The line itself
// comes back when nothing cuts it, when there is no scale, or when the caller asks for the full
// length.
std::vector<PointList> split_finish_layer_segment_by_crossing_walls(const ProjectState& state,
                                                                    std::size_t source_index,
                                                                    const PointList& line, double pxpm,
                                                                    double source_footprint_m,
                                                                    bool preserve_full_length)
{
    if (line.size() < 2 || !all_finite(line))
        return {};
    const double s = usable_scale(pxpm);
    if (!(s > 0.0) || preserve_full_length)
        return {line};
    // Cuts are kept as distances from A in scene units, from 0 to L, and the pieces are built from
    // these two ends alone.
    const Point A = line.front();
    const Point B = line.back();
    const double fx = B.x - A.x;
    const double fy = B.y - A.y;
    const double L = std::hypot(fx, fy);
    if (!(L > 1e-9) || source_index >= state.measurements.size())
        return {};
    const Measurement& source = state.measurements[source_index];
    const double end_tol = std::max(0.015 * s, 3.0);
    const double footprint = std::isfinite(source_footprint_m) ? std::max(0.0, source_footprint_m) : 0.0;
    // In metres, like the footprint: 0.006 for a wall of 0.1 m and 0.018 for one of 0.3 m.
    const double width_tol = std::max(0.006, 0.06 * footprint);
    const double ux = fx / L;
    const double uy = fy / L;
    const auto along = [&](const Point& p) { return (p.x - A.x) * ux + (p.y - A.y) * uy; };

    std::vector<Span> cuts;
    for (const std::size_t fi : visible_wall_footprint_areas(state)) {
        const std::optional<Shape> shape = shape_from_area_measurement(state.measurements[fi]);
        if (!shape)
            continue;
        const double width = wall_footprint_width_m(*shape, s);
        // An area about as wide as the source wall, or narrower, does not cut. With an unknown
        // footprint this filter is off, and areas cut whatever their width.
        if (footprint > 0.0 && width <= footprint + width_tol)
            continue;
        const std::optional<std::vector<PointList>> pieces = line_parts_in_shape(*shape, {A, B});
        if (!pieces)
            continue;
        const double margin = std::max(0.004 * s, 1.0);
        for (const PointList& piece : *pieces) {
            // A touch shorter than 1 cm or 2 units does not count as a crossing.
            if (polyline_length(piece) < std::max(0.01 * s, 2.0))
                continue;
            const double t0 = along(piece.front());
            const double t1 = along(piece.back());
            // The margin makes the remaining pieces stop slightly clear of the area, and the clamp
            // keeps the cut on the line.
            const double lo = std::clamp(std::min(t0, t1) - margin, 0.0, L);
            const double hi = std::clamp(std::max(t0, t1) + margin, 0.0, L);
            cuts.emplace_back(lo, hi);
        }
    }
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        const Measurement& m = state.measurements[i];
        if (i == source_index || m.pdf_path != source.pdf_path || m.page_index != source.page_index ||
            !is_normal_wall(m, state.items))
            continue;
        const Item* item = item_for_measurement(m, state.items);
        const double width = item != nullptr ? wall_footprint_width(*item) : 0.0;
        // Without a width there is no telling how much to cut, so such a wall is passed over.
        if (!(width > 0.0) || !std::isfinite(width))
            continue;
        for (std::size_t k = 0; k + 1 < m.points.size(); ++k) {
            const Point& C = m.points[k];
            const Point& D = m.points[k + 1];
            if (!finite(C) || !finite(D))
                continue;
            const double gx = D.x - C.x;
            const double gy = D.y - C.y;
            const double den = cross(fx, fy, gx, gy);
            const double g_length = std::hypot(gx, gy);
            if (std::abs(den) <= 1e-9 || !(g_length > 1e-9))
                continue;
            // t runs along A-B and u along C-D, each 0 to 1 between the ends. The play of 2
            // percent lets a wall that stops just short still cut: 10 units for a wall segment of
            // 500.
            const double t = cross(C.x - A.x, C.y - A.y, gx, gy) / den;
            const double u = cross(C.x - A.x, C.y - A.y, fx, fy) / den;
            if (t < -0.02 || t > 1.02 || u < -0.02 || u > 1.02)
                continue;
            const double sine = std::abs(den) / (L * g_length);
            // Below about 8.6 degrees a wall runs along the line rather than across it, and its
            // cut would stretch over a long part of it.
            if (sine < 0.15)
                continue;
            // Walls of the source's own item meet it at corners, and a crossing near an end of the
            // line is taken as one, so it makes no cut. Farther in they cut like others, and walls
            // of other items cut at the ends too.
            if (m.item_idx == source.item_idx) {
                const Point hit{A.x + t * fx, A.y + t * fy};
                if (dist(hit, A) <= end_tol || dist(hit, B) <= end_tol)
                    continue;
            }
            // A slanted wall covers more of the line than its width. At 100 units per metre, a
            // wall of 0.2 m at a right angle gives 10 + 1 = 11 units to either side; at 30
            // degrees, where the sine is 0.5, it gives 20 + 1 = 21.
            const double half = (width * s) / std::max(sine, 0.15) * 0.5 + std::max(0.005 * s, 1.0);
            const double centre = std::clamp(t * L, 0.0, L);
            cuts.emplace_back(std::clamp(centre - half, 0.0, L), std::clamp(centre + half, 0.0, L));
        }
    }
    if (cuts.empty())
        return {line};
    // Sorting by start lets one pass join cuts that overlap or touch. On a line of 100 units,
    // 20-42 and 40-60 become 20-60, which leaves the pieces 0-20 and 60-100.
    std::sort(cuts.begin(), cuts.end());
    std::vector<Span> merged;
    for (const Span& cut : cuts) {
        if (merged.empty() || cut.first > merged.back().second)
            merged.push_back(cut);
        else
            merged.back().second = std::max(merged.back().second, cut.second);
    }
    std::vector<PointList> out;
    const double min_piece = std::max(0.01 * s, 2.0);
    double from = 0.0;
    // Leftovers shorter than 1 cm or 2 units are dropped, including the empty one in front of a
    // cut that starts at 0.
    const auto emit = [&](double lo, double hi) {
        if (hi - lo >= min_piece)
            out.push_back({{A.x + ux * lo, A.y + uy * lo}, {A.x + ux * hi, A.y + uy * hi}});
    };
    for (const Span& cut : merged) {
        emit(from, cut.first);
        from = std::max(from, cut.second);
    }
    emit(from, L);
    return out;
}

// Ranks the room candidates: one that contains the click beats one that is merely near, then the
// nearer boundary wins, and the area decides only between equal distances. Rooms without a usable
// shape or boundary distance are passed over.
std::optional<ClickedRoom> finish_layer_room_for_click(const ProjectState& state, const Point& point,
                                                       double pxpm)
{
    if (!finite(point))
        return std::nullopt;
    const double s = usable_scale(pxpm);
    // How far outside a room the click may fall: 0.2 m but at least 12 units, or 20 units without
    // a scale.
    const double near = s > 0.0 ? std::max(0.2 * s, 12.0) : 20.0;
    struct Ranked
    {
        bool contains = false;
        double distance = 0.0;
        double area = 0.0;
        std::size_t index = 0;
        Shape shape;
    };
    std::optional<Ranked> best;
    for (const std::size_t i : room_candidates(state)) {
        std::optional<Shape> shape = shape_from_area_measurement(state.measurements[i]);
        if (!shape)
            continue;
        const bool contains = shape_covers_point(*shape, point);
        const std::optional<double> distance = shape_boundary_distance(*shape, point);
        if (!distance)
            continue;
        if (!contains && *distance > near)
            continue;
        // The members are filled from left to right, so the area is read before the shape is moved
        // away. Ranked must keep area ahead of shape for this to hold.
        Ranked candidate{contains, *distance, shape->area(), i, std::move(*shape)};
        const auto better = [](const Ranked& a, const Ranked& b) {
            // A click 300 units deep in one room and 5 units outside another goes to the first,
            // although the second boundary is nearer.
            if (a.contains != b.contains)
                return a.contains;
            if (a.distance != b.distance)
                return a.distance < b.distance;
            return a.area < b.area;
        };
        if (!best || better(candidate, *best))
            best = std::move(candidate);
    }
    if (!best)
        return std::nullopt;
    return ClickedRoom{best->index, std::move(best->shape)};
}

// Picks the room from side_point, takes the parts of the segment belonging to it, moves each part
// by the offset and cuts it at crossing walls. An unusable index, no room near the point or an
// empty boundary band gives an empty list.
std::vector<PointList> finish_layer_room_limited_parts_for_click(const ProjectState& state,
                                                                 std::size_t source_index, int seg_idx,
                                                                 const Point& side_point, double offset_px,
                                                                 double pxpm, double source_footprint_m)
{
    if (source_index >= state.measurements.size())
        return {};
    const PointList& points = state.measurements[source_index].points;
    if (seg_idx < 0 || static_cast<std::size_t>(seg_idx) + 1 >= points.size())
        return {};
    const std::optional<ClickedRoom> room = finish_layer_room_for_click(state, side_point, pxpm);
    if (!room)
        return {};
    const double s = usable_scale(pxpm);
    // Without a scale s is 0 and the floor of 10 units applies.
    const double tol = std::max(0.16 * s, 10.0);
    const std::optional<Shape> band = room_boundary_mask(room->shape, tol);
    if (!band || band->is_empty())
        return {};
    const auto i = static_cast<std::size_t>(seg_idx);
    const PointList segment{points[i], points[i + 1]};
    // Parts along the room's boundary come first. Interior parts are tried only when there are
    // none, so one result does not mix the two kinds.
    std::vector<PointList> sources = wall_boundary_parts(segment, room->shape, *band, tol, s);
    if (sources.empty())
        sources = wall_interior_side_parts(segment, room->shape, *band, tol, s);
    // 8 cm or 8 units, tested before the move. The pieces cut afterwards can be shorter, since the
    // split has a smaller limit of its own.
    const double min_length = std::max(0.08 * s, 8.0);
    std::vector<PointList> out;
    for (const PointList& part : sources) {
        if (part.size() < 2 || dist(part.front(), part.back()) < min_length)
            continue;
        // The direction is worked out for each part on its own, and a part without one is left
        // out.
        const std::optional<Direction> normal =
            room_side_normal(part.front(), part.back(), room->shape, offset_px, s);
        if (!normal)
            continue;
        PointList moved{{part.front().x + normal->x * offset_px, part.front().y + normal->y * offset_px},
                        {part.back().x + normal->x * offset_px, part.back().y + normal->y * offset_px}};
        // Without a scale the split returns the moved part uncut.
        for (PointList& piece :
             split_finish_layer_segment_by_crossing_walls(state, source_index, moved, s, source_footprint_m))
            out.push_back(std::move(piece));
    }
    return out;
}

} // namespace kelvoran::finishes
