#include "kelvoran/walls/exterior_walls.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/walls/auto_walls.h"
#include "kelvoran/walls/footprint_centre_lines.h"
#include "kelvoran/walls/room_gap_walls.h"

#include <cmath>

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

} // namespace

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
    result.segments = wall_segments_from_footprints(footprints, input.scale, input.blockers, input.cancel);
    if (stopped())
        return result;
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
