/*
 * Deletes take-off items by their position in the item list and repairs the window state that
 * refers to them by position or id. The button, the key and the clean-up gather indices, ask for
 * confirmation and call delete_item for each index from the highest down. They then run one shared
 * finishing step, because delete_item leaves the tree, page, summaries and autosave stale.
 */
#include "kelvoran/ui/items/item_delete.h"

#include "kelvoran/items/item_delete.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

namespace kelvoran::ui::item_tree_controller {

namespace {

// What every item deletion ends in: the tree, the page, the summaries and the autosave at once.
void finish_item_deletion(KelvoranQt& win)
{
    // Runs once after the whole batch, so deleting ten items costs one tree rebuild, one render
    // and one save.
    rebuild_items_list_sorted(win);
    guarded_step(win, "delete_item_render", [&win] { pdf_view::render_current_page(win); });
    win.refresh_summaries();
    win.autosave_project();
    win._persist_delete_now();
}

// Compares with the tree widget itself, so focus on a child of it, such as an open cell editor,
// does not count. Without a tree the answer is false.
bool tree_has_focus(const KelvoranQt& win)
{
    return win.items_list != nullptr && QApplication::focusWidget() == static_cast<QWidget*>(win.items_list);
}

} // namespace

bool delete_item(KelvoranQt& win, int idx, bool push_undo)
{
    // Valid positions run from 0 to size - 1: with three items, 3 is refused. The check precedes
    // the undo step, so a refused call leaves none behind.
    if (idx < 0 || static_cast<std::size_t>(idx) >= win.takeoff_section().items.size())
        return false;
    if (push_undo)
        state_controller::push_undo(win, QString::fromLatin1(kDeleteItemUndoNote));
    // The focus positions go through the core deletion as a local copy and are written back
    // afterwards, since removing an item changes what a position means.
    ItemFocusIndices focus = item_focus_indices(win);
    const ItemDeletion done = kelvoran::delete_item(win, focus, idx);
    set_item_focus_indices(win, focus);
    // This target is held by id, which does not shift, so it is cleared only when it names the
    // deleted item.
    if (win._finish_layer_target_item_id == done.item_uid)
        win._finish_layer_target_item_id.reset();
    // The sub-component table names its item by position as well.
    shift_sub_component_records(win._last_added_sublayers_meta, win._pending_sub_item_index, idx,
                                done.item_uid);
    // The highlight is dropped rather than shifted: deleting item 3 clears a highlight on 3 or 5
    // and keeps one on 2.
    if (win._last_highlight_item_index && *win._last_highlight_item_index >= idx)
        win._last_highlight_item_index.reset();

    selection_controller::remove_measurement_graphics_by_ids(win, done.measurements.deleted_ids);
    // Handles and selection may still refer to measurements that went with the item, so both are
    // cleared entirely.
    guarded_step(win, nullptr, [&win] {
        vertex_controller::_clear_edit_handles(win);
        selection_controller::clear_all_measurement_selection_state(win);
    });
    if (done.measurements.holes_removed) {
        // An entry that no subsystem has filled tests false, and the step is skipped.
        if (const auto& recompute = item_flow_seams(win)._recompute_measurements_values)
            guarded_step(win, "delete_item_recompute", [&win, &recompute] { recompute(win); });
    }
    // Comes after the recompute, so that snapshots are refreshed once the measurement values are
    // up to date.
    const FinishLayerRefresh refresh = finish_layer_refresh_after(done.measurements);
    if (refresh.needed) {
        if (const auto& snapshots = item_flow_seams(win)._refresh_finish_layer_snapshots)
            guarded_step(win, "delete_item_refresh_finish_layers",
                         [&win, &snapshots, &refresh] { snapshots(win, refresh.sources); });
    }
    if (done.reference_rows_removed > 0)
        win.session_section()._budget_dirty = true;
    code_controller::rebuild_evs_counters(win);
    return true;
}

void on_delete_pressed(KelvoranQt& win, bool force_items)
{
    std::vector<int> indices = selected_measurement_item_indices(win);
    // Both parts must hold: even the forced call falls through to the measurements when no item is
    // selected.
    if (!indices.empty() && (force_items || tree_has_focus(win))) {
        // "No" is the default button, and any answer other than "Yes" leaves everything untouched.
        if (win.prompts.question(&win, QStringLiteral("Delete item"),
                                 QStringLiteral("Are you sure you want to delete the selected item(s)?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        // From the highest down, so that each deletion leaves the lower indices where they were.
        std::sort(indices.begin(), indices.end(), std::greater<>());
        // For items 1 and 4, 4 goes first and 1 still fits; the other way round, old item 4 would
        // already sit at 3.
        for (const int index : indices)
            delete_item(win, index);
        finish_item_deletion(win);
        return;
    }
    selection_controller::delete_selected_measurements(win);
}

void action_delete_selected_item(KelvoranQt& win)
{
    // Forced because clicking the button can take the focus from the tree, and the unforced path
    // would then delete measurements instead.
    on_delete_pressed(win, true);
}

void action_delete_empty_used_items(KelvoranQt& win)
{
    const std::vector<int> empty =
        items_without_measurements(win.takeoff_section().measurements, win.takeoff_section().items.size());
    const QString title = QStringLiteral("Clean used items");
    if (empty.empty()) {
        win.prompts.information(&win, title,
                                QStringLiteral("No used items without measurements were found."));
        return;
    }
    if (win.prompts.question(&win, title, clean_empty_items_question(win.takeoff_section().items, empty),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // Pushed after the confirmation and before the first deletion, so a refusal adds no step and
    // Undo restores the whole batch.
    state_controller::push_undo(win, QString::fromLatin1(kCleanEmptyItemsUndoNote));
    // Walking backwards relies on the list being in ascending order. The false keeps each deletion
    // from pushing its own undo step.
    for (auto it = empty.rbegin(); it != empty.rend(); ++it)
        delete_item(win, *it, false);
    finish_item_deletion(win);
    set_status(win, QStringLiteral("Removed %1 used item(s) without measurements.").arg(empty.size()));
}

void connect_delete_controls(KelvoranQt& win)
{
    bind(win, win.btn_delete_item, "action_delete_selected_item",
         [&win] { action_delete_selected_item(win); });
    bind(win, organize_entry(win.btn_item_organize_menu, "action_delete_empty_used_items"),
         "action_delete_empty_used_items", [&win] { action_delete_empty_used_items(win); });
}

} // namespace kelvoran::ui::item_tree_controller
