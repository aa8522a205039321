#include "kelvoran/walls/exterior_walls.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/walls/auto_walls.h"
#include "kelvoran/walls/footprint_centre_lines.h"
#include "kelvoran/walls/room_gap_walls.h"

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

ExteriorWallResult solve_exterior_walls(const ExteriorWallInput& input)
{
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
    const std::vector<Measurement> footprints =
        temporary_wall_footprint_measurements_from_shapes(shapes, input.scale, input.pdf_path, input.page_index);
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
    const GrossCutoutScope scope = gross_cutout_scope(state, state.current_pdf.value_or(QString()), state.current_page);
    out.changed = rebuild_gross_room_cutouts(out.measurements, state.items, visible_non_wall_footprint_areas(state),
                                             gross, scope.scale_of);
    return out;
}

} // namespace kelvoran::walls
