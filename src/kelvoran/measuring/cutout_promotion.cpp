/*
 * Moves sub-component rows from a Cut-out item to an Area item that shares its link text, and
 * copies the cut-out polygons as Area measurements. Promotion first finds or appends the Area
 * item, then the twin step adds the measurements and clears the Cut-out item's rows. That step
 * compares rounded keys with the Area measurements already there, so running it again adds no
 * second copy. Measurements name their item by index, and appending at the end keeps existing
 * indices valid.
 */
#include "kelvoran/measuring/cutout_promotion.h"

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <cmath>

namespace kelvoran {

namespace {

double round3(double value)
{
    // Keys are ordered in a set: a point that is no number must not break the order.
    if (!std::isfinite(value))
        return 0.0;
    // nearbyint rounds halves to even in the default rounding mode.
    const double scaled = std::nearbyint(value * 1000.0) / 1000.0;
    return scaled == 0.0 ? 0.0 : scaled;
}

bool valid(const std::vector<Item>& items, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < items.size();
}

} // namespace

// Points are compared in their stored order, so the same polygon started at another corner has a
// different key.
CutoutTwinKey cutout_twin_key(int item_index, const Measurement& measurement)
{
    CutoutTwinKey key{item_index, measurement.pdf_path, measurement.page_index, {}};
    key.points.reserve(measurement.points.size());
    for (const Point& p : measurement.points)
        key.points.emplace_back(round3(p.x), round3(p.y));
    return key;
}

Item new_linked_area_item(const Item& cutout, const std::vector<Json>& rows, const QString& link,
                          const CutoutPromotionContext& context)
{
    Item area;
    area.name = cutout.name;
    area.typ = QStringLiteral("Area");
    area.unit = context.area_unit;
    area.unit_price = 0.0;
    area.color = cutout.color;
    // An opacity of 0 is taken as not set and becomes 80.
    area.opacity = cutout.opacity != 0 ? cutout.opacity : 80;
    area.height = area.thickness = area.depth = area.pitch_deg = 0.0;
    area.evs_class = cutout.evs_class;
    area.evs_code = cutout.evs_code;
    area.cutout_area_link_id = link;
    area.subcomponents = rows;
    // The first row with a non-empty class replaces the class taken from the cut-out. Without an
    // assign_evs_code function the code becomes empty rather than staying the cut-out's.
    for (const Json& row : rows) {
        const QString klass = row.is_object() ? _text(row.value("evs_class", Json())) : QString();
        if (!klass.isEmpty()) {
            area.evs_class = klass;
            area.evs_code = context.assign_evs_code ? context.assign_evs_code(klass) : QString();
            break;
        }
    }
    return area;
}

std::optional<std::vector<std::size_t>>
create_area_twins_for_cutouts(std::vector<Item>& items, std::vector<Measurement>& measurements,
                              int cutout_item_index, int area_item_index,
                              const std::optional<std::set<int>>& cutout_ids,
                              const CutoutPromotionContext& context)
{
    if (!valid(items, cutout_item_index) || !valid(items, area_item_index) ||
        context.next_measurement_id == nullptr)
        return std::nullopt;
    std::set<CutoutTwinKey> present;
    for (const Measurement& m : measurements) {
        if (m.typ == QLatin1String("Area"))
            present.insert(cutout_twin_key(m.item_idx, m));
    }
    std::vector<std::size_t> made;
    // The list grows while it is walked: only the measurements there before are cut-outs to twin.
    const std::size_t count = measurements.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Measurement& cutout = measurements[i];
        if (cutout.item_idx != cutout_item_index || cutout.typ != QLatin1String("Cutout") ||
            cutout.points.size() < 3)
            continue;
        // No set lets every cut-out through, while an empty set lets none through.
        if (cutout_ids && !cutout_ids->contains(cutout.id))
            continue;
        // Built with the Area item's index, since that is the index an existing twin carries.
        CutoutTwinKey key = cutout_twin_key(area_item_index, cutout);
        if (present.contains(key))
            continue;
        const double pxpm = context.scale ? context.scale(cutout.pdf_path) : 0.0;
        // The scale is per metre of length, so it divides twice: 10000 square units at 50 per
        // metre are 4 square metres. Without a usable scale the cut-out's stored value is taken
        // over.
        const double area =
            pxpm > 0.0 && std::isfinite(pxpm) ? polygon_area(cutout.points) / (pxpm * pxpm) : cutout.value;
        Measurement twin{*context.next_measurement_id,
                         area_item_index,
                         cutout.pdf_path,
                         cutout.page_index,
                         QStringLiteral("Area"),
                         cutout.points,
                         std::isfinite(area) ? area : 0.0};
        ++*context.next_measurement_id;
        // push_back may move the list's storage and leave the reference cutout dangling, so the
        // twin copies what it needs beforehand and nothing reads cutout afterwards.
        measurements.push_back(std::move(twin));
        made.push_back(measurements.size() - 1);
        // Two identical cut-outs in the list thus get one twin between them.
        present.insert(std::move(key));
    }
    // The rows go even when no twin was made, so a caller that wants to keep them must store them
    // elsewhere first.
    items[static_cast<std::size_t>(cutout_item_index)].subcomponents.clear();
    return made;
}

std::optional<CutoutPromotion> promote_cutout_to_area(std::vector<Item>& items,
                                                      std::vector<Measurement>& measurements,
                                                      int cutout_item_index, const std::vector<Json>& rows,
                                                      const CutoutPromotionContext& context)
{
    if (!valid(items, cutout_item_index) ||
        items[static_cast<std::size_t>(cutout_item_index)].typ != QLatin1String("Cutout"))
        return std::nullopt;
    const std::function<QString()> new_link = context.new_link ? context.new_link : make_cutout_area_link_id;
    CutoutPromotion promotion;
    if (const auto linked = linked_area_item_for_cutout(items, cutout_item_index, new_link)) {
        promotion.area_item_index = *linked;
        items[*linked].subcomponents = rows;
    } else {
        Item& cutout = items[static_cast<std::size_t>(cutout_item_index)];
        // The link must be on the Cut-out item before the Area item is built, so that both carry
        // the same text.
        if (cutout.cutout_area_link_id.isEmpty())
            cutout.cutout_area_link_id = new_link();
        // The new item is complete before push_back can reallocate items; after that the reference
        // cutout must not be used.
        items.push_back(new_linked_area_item(cutout, rows, cutout.cutout_area_link_id, context));
        promotion.area_item_index = items.size() - 1;
        promotion.created_item = true;
    }
    auto twins =
        create_area_twins_for_cutouts(items, measurements, cutout_item_index,
                                      static_cast<int>(promotion.area_item_index), std::nullopt, context);
    if (!twins)
        return std::nullopt;
    promotion.twins = std::move(*twins);
    return promotion;
}

} // namespace kelvoran
