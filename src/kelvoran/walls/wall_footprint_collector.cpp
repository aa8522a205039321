/*
 * Collects wall footprints as shapes from the gaps between rooms and turns shapes into stored Area
 * measurements. Rooms are first captured from the project, their gap shapes are filtered and
 * bridged, shapes become drafts with duplicates removed, and storing replaces the page's earlier
 * automatic results with the drafts. A separate path grows and shrinks the united rooms into
 * stand-alone gross outlines. Only the storing step changes the project. Lengths are in scene
 * units, and areas are divided by the squared scale to give square metres.
 */
#include "kelvoran/walls/wall_footprint_collector.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/walls/exterior_footprints.h"
#include "kelvoran/walls/footprint_shape_ops.h"

#include <cmath>
#include <set>

namespace kelvoran::walls {

using footprint_ops::mitre_buffer;
using footprint_ops::repaired;
using footprint_ops::united;

namespace {

bool usable(double pxpm)
{
    return pxpm > 0.0 && std::isfinite(pxpm);
}

// Coordinates to 2 decimals (halves to even), point after point.
void append_key(std::vector<long long>& key, const PointList& ring)
{
    // The point count goes first so that rings cannot run together: the same numbers split
    // differently between outline and hole give different keys.
    key.push_back(static_cast<long long>(ring.size()));
    for (const Point& p : ring) {
        key.push_back(static_cast<long long>(std::nearbyint(p.x * 100.0)));
        key.push_back(static_cast<long long>(std::nearbyint(p.y * 100.0)));
    }
}

// Must be asked before a ring goes into a key, because converting NaN or infinity to an integer is
// undefined.
bool finite_ring(const PointList& ring)
{
    for (const Point& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    }
    return true;
}

} // namespace

std::vector<FootprintGapRoom> capture_footprint_gap_rooms(const ProjectState& state)
{
    std::vector<FootprintGapRoom> out;
    for (std::size_t index : visible_non_wall_footprint_areas(state)) {
        const Measurement& m = state.measurements[index];
        FootprintGapRoom room;
        room.area = RoomArea{m.id, m.points, {}};
        if (m.holes)
            room.area.holes = *m.holes;
        // Tested only once the holes are in place, so the check sees the complete room.
        if (!room_area_usable(room.area))
            continue;
        // External rooms stay in the list with a flag, as the gap searches receive them too; the
        // collector leaves them out only where it gathers the room shapes for its filter.
        room.external = is_external_room_area_measurement(m, state.items);
        out.push_back(std::move(room));
    }
    return out;
}

CollectedFootprints auto_wall_footprint_shapes_for_rooms(const std::vector<FootprintGapRoom>& rooms,
                                                         double pxpm)
{
    CollectedFootprints out;
    if (!usable(pxpm) || rooms.empty())
        return out;
    // Two searches over the same rooms feed one list, and the filter below judges their results
    // together.
    std::vector<Shape> shapes = wall_footprint_shapes_from_room_gap_segments(rooms, pxpm);
    for (Shape& s : wall_footprint_shapes_from_room_pair_gaps(rooms, pxpm))
        shapes.push_back(std::move(s));
    std::vector<Shape> room_shapes;
    for (const FootprintGapRoom& room : rooms) {
        if (room.external)
            continue;
        std::optional<Shape> shape = footprint_gap_room_shape(room.area);
        if (shape && !shape->is_empty())
            room_shapes.push_back(std::move(*shape));
    }
    shapes = room_gap_wall_footprints_only(shapes, room_shapes, pxpm);
    if (!shapes.empty()) {
        const std::vector<Shape> bridged = bridge_wall_footprint_openings(shapes, pxpm);
        // More shapes than before means bridges were added, and these have not passed the filter
        // yet. Otherwise the bridged list is dropped and the filtered one stays.
        if (bridged.size() > shapes.size())
            shapes = room_gap_wall_footprints_only(bridged, room_shapes, pxpm);
    }
    // The collector works without gross outlines, so its balance is always the empty one.
    out.balance = wall_footprint_balance_from_shapes(rooms, {}, shapes, pxpm);
    // Moved only now, because the balance above still reads the shapes.
    out.shapes = std::move(shapes);
    return out;
}

std::vector<Measurement> synthetic_gross_areas_from_rooms(const std::vector<Measurement>& rooms, double pxpm,
                                                          const QString& pdf_path, int page_index)
{
    std::vector<Measurement> out;
    if (!usable(pxpm) || rooms.empty())
        return out;
    std::vector<Shape> shapes;
    for (const Measurement& room : rooms) {
        std::optional<Shape> shape = shape_from_area_measurement(room);
        if (shape && !shape->is_empty() && shape->area() > 0.0)
            shapes.push_back(std::move(*shape));
    }
    if (shapes.empty())
        return out;
    // The rooms are united first, so the growing below works on one shape and closes the gaps
    // between them.
    const std::optional<Shape> all = united(shapes);
    if (!all || all->is_empty())
        return out;
    // Growing by c closes gaps of up to about twice c between facing rooms: at scale 100 c is 125
    // units, so about 2.5 m. Below scale 38.4 the fixed 48 units apply.
    const double c = std::max(1.25 * pxpm, 48.0);
    std::optional<Shape> closed;
    // Shrinking by the same amount brings the outer sides back to about where they were, while
    // gaps that have grown shut stay filled.
    if (const std::optional<Shape> out_grown = mitre_buffer(*all, c))
        closed = mitre_buffer(*out_grown, -c);
    if (!closed)
        return out;
    // If shrinking leaves nothing, the bounding box of the united rooms stands in as the outline.
    if (closed->is_empty()) {
        const std::optional<ShapeBounds> box = shape_bounds(*all);
        if (!box)
            return out;
        closed = valid_polygon_shape(PointList{{box->min_x, box->min_y},
                                               {box->max_x, box->min_y},
                                               {box->max_x, box->max_y},
                                               {box->min_x, box->max_y}});
        if (!closed)
            return out;
    }
    const std::vector<Shape> parts = shape_parts(*closed);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Shape& part = parts[i];
        if (part.is_empty() || !(part.area() > 0.0) || part.type() != Shape::Type::Polygon)
            continue;
        const std::vector<Polygon> polygons = part.polygons();
        if (polygons.empty() || polygons.front().shell.size() < 3)
            continue;
        Measurement m;
        // Negative ids, from -100000 downwards, cannot meet ids counted upwards from zero or more.
        // The number follows the part's position, so skipped parts leave holes in the sequence.
        m.id = -(100000 + static_cast<int>(i));
        // No item belongs to these areas, so code that looks one up by index must test for a
        // negative value.
        m.item_idx = -1;
        m.pdf_path = pdf_path;
        m.page_index = page_index;
        m.typ = QStringLiteral("Area");
        m.points = polygons.front().shell;
        m.value = part.area() / (pxpm * pxpm);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<FootprintAreaDraft> footprint_area_drafts_from_shapes(const std::vector<Shape>& shapes,
                                                                  double pxpm, FootprintShapeReading reading)
{
    std::vector<FootprintAreaDraft> out;
    if (!usable(pxpm))
        return out;
    // Shared by all shapes of the call, so a repeat is found even when it comes from a different
    // shape.
    std::set<std::vector<long long>> planned;
    auto plan = [&](const Shape& shape) {
        if (shape.is_empty() || shape.type() != Shape::Type::Polygon || !(shape.area() > 0.0))
            return;
        const std::vector<Polygon> polygons = shape.polygons();
        // A draft has room for one outline, so the shape must hold exactly one polygon.
        if (polygons.size() != 1)
            return;
        const Polygon& polygon = polygons.front();
        if (polygon.shell.size() < 3 || !finite_ring(polygon.shell))
            return;
        FootprintAreaDraft draft;
        draft.points = polygon.shell;
        std::vector<PointList> holes;
        for (const PointList& hole : polygon.holes) {
            // Four coordinates with the closing repeat: three corners.
            if (hole.size() >= 3 && finite_ring(hole))
                holes.push_back(hole);
        }
        // Outline and holes both enter the key: the same outline with another hole is a different
        // draft. Coordinates are compared after rounding, so differences below a hundredth of a
        // unit can vanish.
        std::vector<long long> key;
        append_key(key, draft.points);
        for (const PointList& hole : holes)
            append_key(key, hole);
        if (planned.count(key) != 0)
            return;
        draft.value_m2 = shape.area() / (pxpm * pxpm);
        // Dividing by the squared scale can overflow or sink to zero at extreme scales, so the
        // result is tested, not just the area. The key is recorded only after this, once the draft
        // is accepted.
        if (!(draft.value_m2 > 0.0) || !std::isfinite(draft.value_m2))
            return;
        if (!holes.empty())
            draft.holes = std::move(holes);
        planned.insert(std::move(key));
        out.push_back(std::move(draft));
    };
    for (const Shape& shape : shapes) {
        // Read whole, a shape of several parts fails the polygon test in plan and gives no draft;
        // read by parts, each part is planned by itself.
        if (reading == FootprintShapeReading::WholeShapes) {
            plan(shape);
            continue;
        }
        for (const Shape& part : shape_parts(shape))
            plan(part);
    }
    return out;
}

StoredFootprints store_wall_footprint_areas(ProjectState& state,
                                            const std::vector<FootprintAreaDraft>& drafts, int item_index)
{
    StoredFootprints stored;
    // Leaves before anything is removed, so without an open document the earlier results stay.
    if (!state.current_pdf)
        return stored;
    const QString pdf = *state.current_pdf;
    const int page = state.current_page;
    // Ids are collected first because the list cannot be shortened while it is being walked, and
    // the link clean-up needs the same ids afterwards.
    std::set<int> gone;
    for (const Measurement& m : state.measurements) {
        if (m.pdf_path != pdf || m.page_index != page)
            continue;
        if (is_marked_auto_wall_measurement(m)) {
            gone.insert(m.id);
            ++stored.walls_removed;
        } else if (m.auto_wall && m.typ == QLatin1String("Area") &&
                   is_wall_footprint_measurement(m, state.items)) {
            gone.insert(m.id);
            ++stored.footprints_removed;
        }
    }
    if (!gone.empty()) {
        // Links are cleared after the removal, so only the remaining measurements are gone
        // through. This happens even when there are no drafts, so an empty run still clears the
        // page's old automatic results.
        std::erase_if(state.measurements, [&gone](const Measurement& m) { return gone.count(m.id) != 0; });
        clear_links_to_measurements(state.measurements, gone);
    }
    for (const FootprintAreaDraft& draft : drafts) {
        Measurement m;
        m.id = state._next_measurement_id++;
        m.item_idx = item_index;
        m.pdf_path = pdf;
        m.page_index = page;
        m.typ = QStringLiteral("Area");
        m.points = draft.points;
        m.holes = draft.holes;
        m.value = draft.value_m2;
        // Marked, so that the next run replaces it and never a footprint the user drew.
        m.auto_wall = true;
        stored.created_ids.push_back(m.id);
        state.measurements.push_back(std::move(m));
    }
    // Comes last, when the list is complete, and only if walls were removed; replacing footprints
    // alone does not trigger it.
    if (stored.walls_removed > 0)
        refresh_opening_links(state);
    return stored;
}

} // namespace kelvoran::walls
