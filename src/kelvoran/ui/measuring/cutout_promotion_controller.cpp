/*
 * Turns cut-outs into Area measurements on a linked item and brings the window in line afterwards.
 * The entry points check the indices, note the uids of the Cut-out and Area items, let the core
 * change the records through a context built from the window, and hand the result to one shared
 * finishing step. That step re-sorts the items, so an index taken earlier may then name another
 * item; uids carry the identity across the sort, and the index returned is the one after it.
 */
#include "kelvoran/ui/measuring/cutout_promotion_controller.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/measuring/cutout_promotion.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QGraphicsItem>

namespace kelvoran::ui::cutout_promotion_controller {

namespace {

// The negative test comes first because the cast would turn -1 into a huge unsigned number.
bool valid_item(const KelvoranQt& win, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size();
}

// The callbacks hold the window by reference and the id counter is a pointer into its takeoff
// section, so the context must not outlive the call it is built for.
CutoutPromotionContext context_of(KelvoranQt& win)
{
    CutoutPromotionContext context;
    context.scale = [&win](const QString& key) { return scale_for(win.pdf_section()._pdf_state, key); };
    // Passed as a pointer so that new twins draw their ids from the project's own counter and not
    // from a copy.
    context.next_measurement_id = &win.takeoff_section()._next_measurement_id;
    context.area_unit =
        default_unit_label_for_system(win.standard_section().unit_system, QStringLiteral("Area"));
    context.assign_evs_code = [&win](const QString& klass) {
        return code_controller::assign_evs_code(win, klass);
    };
    return context;
}

// Steps 4 to 9 of the twins after the record changes: focus cleared, items re-sorted, the right item
// active, values recomputed and the plan redrawn with the new twins selected.
std::optional<int> after_twins(KelvoranQt& win, std::uint64_t cutout_uid, std::uint64_t area_uid,
                               const std::vector<int>& twin_ids, bool activate_area)
{
    // These fields hold item indices, which the re-sort below can shift onto other items, so they
    // are emptied before it.
    win._highlight_item_index.reset();
    win._isolate_item_index.reset();
    win._highlight_item_indices.clear();
    win._isolate_item_indices.clear();
    item_tree_controller::rebuild_items_list_sorted(win);
    // Looked up only after the sort: an Area item at index 5 before it may be at 2 now, and 2 is
    // what callers get back. A negative result means the uid was not found.
    const int area = sublayer_table_controller::item_index_of_uid(win, area_uid);
    const int cutout = sublayer_table_controller::item_index_of_uid(win, cutout_uid);
    if (activate_area) {
        if (area >= 0)
            tool_controller::_activate_item_index(win, area, true, false);
    } else if (cutout >= 0) {
        tool_controller::_activate_item_index(win, cutout, true, false);
        // The template is an index too, so it is set again to the place the Cut-out item has after
        // the sort.
        win._cutout_template_idx = cutout;
    }
    guarded_step(win, "cutout_twins_recompute", [&win] {
        if (const auto& recompute = item_flow_seams(win)._recompute_measurements_values)
            recompute(win);
    });
    // The graphics are rebuilt first, so that the selection by id finds items for the new twins.
    guarded_step(win, "cutout_twins_redraw", [&win, &twin_ids] {
        measurement_graphics::rebuild_measurement_graphics(win);
        measurement_graphics::select_measurement_graphics(win, twin_ids);
        measurement_graphics::restore_item_opacities(win);
    });
    win.refresh_summaries();
    win.autosave_project();
    return area >= 0 ? std::optional<int>(area) : std::nullopt;
}

// Turns positions in the measurement list into ids, which is what the selection works with. A
// position past the end is skipped, so the result can be shorter than the input: with 4
// measurements, positions 3 and 4 give one id.
std::vector<int> ids_of(const KelvoranQt& win, const std::vector<std::size_t>& indices)
{
    std::vector<int> ids;
    for (const std::size_t i : indices) {
        if (i < win.takeoff_section().measurements.size())
            ids.push_back(win.takeoff_section().measurements[i].id);
    }
    return ids;
}

} // namespace

void register_seams(KelvoranQt& win)
{
    // The seam returns nothing, so the Area item's index is dropped here.
    item_flow_seams(win)._promote_cutout_to_area = [](KelvoranQt& w, int index,
                                                      const std::vector<Json>& rows) {
        _promote_cutout_to_area(w, index, rows);
    };
}

std::optional<int> _linked_area_item_for_cutout(KelvoranQt& win, int cutout_item_index)
{
    const auto found =
        linked_area_item_for_cutout(win.takeoff_section().items, cutout_item_index, make_cutout_area_link_id);
    return found ? std::optional<int>(static_cast<int>(*found)) : std::nullopt;
}

std::optional<int> _promote_cutout_to_area(KelvoranQt& win, int cutout_item_index,
                                           const std::vector<Json>& rows)
{
    if (!valid_item(win, cutout_item_index))
        return std::nullopt;
    // Read before the core changes the item list, while the caller's index still names this item.
    const std::uint64_t cutout_uid =
        win.takeoff_section().items[static_cast<std::size_t>(cutout_item_index)].uid();
    const auto done = promote_cutout_to_area(win.takeoff_section().items, win.takeoff_section().measurements,
                                             cutout_item_index, rows, context_of(win));
    if (!done)
        return std::nullopt;
    // The core's index holds only until the re-sort, so it is exchanged for a uid at once.
    const std::uint64_t area_uid = win.takeoff_section().items[done->area_item_index].uid();
    return after_twins(win, cutout_uid, area_uid, ids_of(win, done->twins), true);
}

std::optional<int> _create_area_measurements_for_cutouts(KelvoranQt& win, int cutout_item_index,
                                                         int area_item_index,
                                                         const std::optional<std::set<int>>& cutout_ids,
                                                         bool activate_area)
{
    if (!valid_item(win, cutout_item_index) || !valid_item(win, area_item_index))
        return std::nullopt;
    const std::uint64_t cutout_uid =
        win.takeoff_section().items[static_cast<std::size_t>(cutout_item_index)].uid();
    const std::uint64_t area_uid =
        win.takeoff_section().items[static_cast<std::size_t>(area_item_index)].uid();
    const auto made =
        create_area_twins_for_cutouts(win.takeoff_section().items, win.takeoff_section().measurements,
                                      cutout_item_index, area_item_index, cutout_ids, context_of(win));
    if (!made)
        return std::nullopt;
    return after_twins(win, cutout_uid, area_uid, ids_of(win, *made), activate_area);
}

std::optional<int> _create_linked_area_for_cutout_measurement(KelvoranQt& win, int measurement_index)
{
    if (measurement_index < 0 ||
        static_cast<std::size_t>(measurement_index) >= win.takeoff_section().measurements.size())
        return std::nullopt;
    const Measurement& cutout =
        win.takeoff_section().measurements[static_cast<std::size_t>(measurement_index)];
    // An item index out of range becomes -1, which the twin step below would refuse as well. Index
    // and id are copied out, so the reference is not needed once the measurement list changes.
    const int item_index = valid_item(win, cutout.item_idx) ? cutout.item_idx : -1;
    const int id = cutout.id;
    const auto area = _linked_area_item_for_cutout(win, item_index);
    if (!area)
        return std::nullopt;
    // Limits the twins to this one cut-out, and passing false keeps the Cut-out item active so
    // that drawing can go on with it.
    return _create_area_measurements_for_cutouts(win, item_index, *area, std::set<int>{id}, false);
}

} // namespace kelvoran::ui::cutout_promotion_controller
