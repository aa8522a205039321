/*
 * Selects and removes measurements on the page currently open, and keeps one item ready to hold
 * wall footprints. Two shared templates do the scanning: one gathers indices of visible areas, the
 * other erases matches, and the public functions supply the test. The indices are positions in
 * state.measurements, so a removal makes earlier lists stale and they must be gathered again.
 */
#include "kelvoran/auto/area_predicates.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>

namespace kelvoran {

namespace {

bool on_current_page(const ProjectState& state, const Measurement& m)
{
    // With no PDF open nothing matches, so the lists come back empty and the removals return 0.
    return state.current_pdf && m.pdf_path == *state.current_pdf && m.page_index == state.current_page;
}

template <class Keep> std::vector<std::size_t> visible_areas_where(const ProjectState& state, Keep keep)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        const Measurement& m = state.measurements[i];
        // An outline needs 3 points to enclose an area, so an Area with 2 is left out, as is one
        // whose item index is in the hidden set.
        if (on_current_page(state, m) && m.typ == QLatin1String("Area") && m.points.size() >= 3 &&
            state._hidden_items.count(m.item_idx) == 0 && keep(m))
            out.push_back(i);
    }
    return out;
}

// Hidden items are not consulted here, so matching measurements go even when their item is hidden.
template <class Drop> int remove_on_current_page(ProjectState& state, Drop drop)
{
    const auto doomed = [&](const Measurement& m) { return on_current_page(state, m) && drop(m); };
    const auto count = std::count_if(state.measurements.begin(), state.measurements.end(), doomed);
    if (count > 0)
        std::erase_if(state.measurements, doomed);
    return static_cast<int>(count);
}

} // namespace

std::vector<std::size_t> visible_page_area_indices(const ProjectState& state)
{
    return visible_areas_where(state, [](const Measurement&) { return true; });
}

std::vector<std::size_t> visible_non_wall_footprint_areas(const ProjectState& state)
{
    return visible_areas_where(state, [&state](const Measurement& m) {
        const Item* item = item_for_measurement(m, state.items);
        // An area whose item is not found counts as not gross and can stay in this list, while
        // visible_gross_areas leaves it out.
        return !is_room_perimeter_measurement(m, state.items) &&
               !is_wall_footprint_measurement(m, state.items) &&
               (item == nullptr || !is_gross_area_item(*item));
    });
}

std::vector<std::size_t> visible_gross_areas(const ProjectState& state)
{
    return visible_areas_where(state, [&state](const Measurement& m) {
        const Item* item = item_for_measurement(m, state.items);
        return item != nullptr && is_gross_area_item(*item);
    });
}

std::vector<std::size_t> visible_wall_footprint_areas(const ProjectState& state)
{
    return visible_areas_where(
        state, [&state](const Measurement& m) { return is_wall_footprint_measurement(m, state.items); });
}

std::optional<Shape> shape_from_area_measurement(const Measurement& measurement)
{
    return measurement_polygon_shape(measurement, true);
}

// Areas that yield no shape or no descriptor are skipped, so positions here need not line up with
// the index list; m.id is passed along to tie a descriptor to its measurement.
std::vector<WallFootprintDescriptor> visible_wall_footprint_descriptors(const ProjectState& state,
                                                                        double pxpm)
{
    std::vector<WallFootprintDescriptor> out;
    for (std::size_t index : visible_wall_footprint_areas(state)) {
        const Measurement& m = state.measurements[index];
        const std::optional<Shape> shape = shape_from_area_measurement(m);
        if (!shape)
            continue;
        if (std::optional<WallFootprintDescriptor> d =
                wall_footprint_descriptor_from_shape(*shape, pxpm, m.id))
            out.push_back(std::move(*d));
    }
    return out;
}

int remove_current_page_auto_room_walls(ProjectState& state)
{
    return remove_on_current_page(state,
                                  [](const Measurement& m) { return is_marked_auto_wall_measurement(m); });
}

int remove_current_page_wall_footprint_areas(ProjectState& state)
{
    return remove_on_current_page(state, [&state](const Measurement& m) {
        return m.typ == QLatin1String("Area") && is_wall_footprint_measurement(m, state.items);
    });
}

int ensure_wall_footprint_area_item(ProjectState& state, ItemFocusIndices& focus)
{
    const QString unit = default_unit_label_for_system(state.unit_system, QStringLiteral("Area"));
    auto found = std::find_if(state.items.begin(), state.items.end(),
                              [](const Item& item) { return is_wall_footprint_item(item); });
    int old_index = 0;
    if (found == state.items.end()) {
        Item item;
        item.typ = QStringLiteral("Area");
        item.unit_price = 0.0;
        state.items.push_back(std::move(item));
        // push_back may reallocate the items and invalidate found, so it is set again to the new
        // last element.
        found = state.items.end() - 1;
    }
    old_index = static_cast<int>(found - state.items.begin());
    Item& item = *found;
    // These fields are rewritten on an existing item too, replacing any edits to them; unit_price
    // is set only at creation.
    item.name = wall_footprint_item_name();
    item.unit = unit;
    item.color = Rgb{80, 150, 245};
    item.opacity = 28;
    item.area_kind = QStringLiteral("wall_footprint");
    // The rebuild can move items, so the uid is taken first and the index looked up by it
    // afterwards.
    const std::uint64_t identity = item.uid();
    rebuild_items_sorted(state, focus);
    for (std::size_t i = 0; i < state.items.size(); ++i) {
        if (state.items[i].uid() == identity)
            return static_cast<int>(i);
    }
    return old_index;
}

} // namespace kelvoran
