#include "kelvoran/measuring/gross_cutouts.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/measurement_finish.h"

#include <algorithm>

namespace kelvoran {

namespace {

double overlap_area(const Shape& a, const Shape& b)
{
    const std::optional<Shape> common = shape_intersection(a, b);
    return common ? common->area() : 0.0;
}

// Holes of the gross area that cut-outs refer to.
std::set<int> cutout_hole_indices(const std::vector<Measurement>& measurements, int gross_id)
{
    std::set<int> taken;
    for (const Measurement& m : measurements) {
        if (m.typ == QLatin1String("Cutout") && m.cutout_parent_mid == gross_id && m.cutout_hole_index)
            taken.insert(*m.cutout_hole_index);
    }
    return taken;
}

} // namespace

std::optional<std::size_t> apply_room_as_gross_cutout(std::vector<Measurement>& measurements,
                                                      const std::vector<Item>& items, std::size_t room_index,
                                                      const GrossCutoutScope& scope)
{
    if (room_index >= measurements.size())
        return std::nullopt;
    const Measurement& room = measurements[room_index];
    const Item* room_item = item_for_measurement(room, items);
    if (room.typ != QLatin1String("Area") || room.points.size() < 3 || room_item == nullptr ||
        !is_room_area_item(*room_item))
        return std::nullopt;
    const std::optional<Shape> room_shape = measurement_polygon_shape(room, true);
    if (!room_shape || !(room_shape->area() > 0.0))
        return std::nullopt;
    const double room_area = room_shape->area();

    std::optional<std::size_t> winner;
    double best_cover = -1.0;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& gross = measurements[i];
        const Item* item = item_for_measurement(gross, items);
        if (i == room_index || gross.id == room.id || gross.typ != QLatin1String("Area") ||
            gross.points.size() < 3 || gross.pdf_path != scope.pdf_path ||
            gross.page_index != scope.page_index || item == nullptr ||
            scope.hidden_items.count(gross.item_idx) > 0 || !is_gross_area_item(*item))
            continue;
        const std::optional<Shape> outline = measurement_polygon_shape(gross, false);
        if (!outline)
            continue;
        const double cover = overlap_area(*outline, *room_shape) / std::max(room_area, 1e-06);
        if (cover >= kRoomInGrossCover && cover > best_cover) {
            best_cover = cover;
            winner = i;
        }
    }
    if (!winner)
        return std::nullopt;

    Measurement& gross = measurements[*winner];
    std::vector<PointList> holes = gross.holes.value_or(std::vector<PointList>{});
    const std::set<int> cutout_holes = cutout_hole_indices(measurements, gross.id);
    const std::optional<Shape> room_outline = valid_polygon_shape(room.points);
    std::optional<std::size_t> match;
    for (std::size_t k = 0; k < holes.size() && !match; ++k) {
        const PointList& hole = holes[k];
        if (hole.size() < 3 || cutout_holes.count(static_cast<int>(k)) > 0)
            continue;
        if (points_match(hole, room.points, kRoomHoleMatchTolerance)) {
            match = k;
            break;
        }
        const std::optional<Shape> hole_shape = valid_polygon_shape(hole);
        if (!hole_shape || !room_outline)
            continue;
        const double smaller = std::min(hole_shape->area(), room_outline->area());
        if (smaller > 0.0 &&
            overlap_area(*hole_shape, *room_outline) / std::max(smaller, 1e-06) >= kRoomHoleOverlap)
            match = k;
    }
    const PointList outline = room.points;
    std::size_t index = 0;
    if (match) {
        index = *match;
        holes[index] = outline;
    } else {
        holes.push_back(outline);
        index = holes.size() - 1;
    }
    gross.holes = std::move(holes);
    const Item* gross_item = item_for_measurement(gross, items);
    const double pxpm = scope.scale_of ? scope.scale_of(gross.pdf_path) : 0.0;
    // Without a scale a gross area measures 0, as everything drawn on that PDF does.
    gross.value = gross_item && measurement_finish::usable_scale(pxpm) > 0.0
                      ? measurement_finish::area_value_with_holes(gross, *gross_item, pxpm)
                      : measurement_area_m2(gross, pxpm);
    Measurement& linked_room = measurements[room_index];
    linked_room.cutout_parent_mid = gross.id;
    linked_room.cutout_hole_index = static_cast<int>(index);
    return winner;
}

} // namespace kelvoran
