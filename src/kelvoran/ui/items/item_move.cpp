/*
 * Carries out the window side of moving measurements: it collects them, asks the user, lets the
 * item rules change the records, and then brings list, page and summaries up to date. List
 * positions are valid only until rebuild_items_list_sorted() runs, so items are followed across it
 * by uid and measurements by id. Both kinds of move end in show_moved(), and moving a whole item's
 * measurements is built on move_selected_measurements_to_item() with an explicit set of ids.
 */
#include "kelvoran/ui/items/item_move.h"

#include "kelvoran/items/item_move.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_controls.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QPushButton>

#include <optional>

namespace kelvoran::ui::item_tree_controller {

namespace mg = measurement_graphics;

namespace {

// Finds where an item stands now by a linear search. Use it after each re-sort in place of an
// index taken earlier; an item that is gone gives nullopt, and callers must handle that.
std::optional<int> index_of_uid(const KelvoranQt& win, std::uint64_t uid)
{
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        if (win.takeoff_section().items[i].uid() == uid)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

// The page drawn again with the moved measurements: one in vertex edit, several selected; then the
// summaries and the autosave are asked for.
void show_moved(KelvoranQt& win, const std::vector<int>& ids)
{
    // The rebuild comes first because edit mode and selection are set on the page's graphics,
    // which should be the ones drawn for the new state.
    guarded_step(win, "move_measurements_redraw", [&win] { mg::rebuild_measurement_graphics(win); });
    if (ids.size() == 1) {
        guarded_step(win, "_enter_edit_mode",
                     [&win, &ids] { vertex_controller::_enter_edit_mode(win, ids.front()); });
    } else {
        for (const int id : ids)
            selection_controller::set_measurement_graphics_selected(win, id, true);
    }
    guarded_step(win, nullptr, [&win] {
        mg::restore_item_opacities(win);
        mg::refresh_selected_measurement_overlays(win);
        measurement_controls::refresh_item_focus_buttons(win);
    });
    win.refresh_summaries();
    win.autosave_project();
}

} // namespace

std::vector<std::size_t> selected_measurements_for_item_action(KelvoranQt& win,
                                                               const std::set<int>& explicit_ids)
{
    std::set<int> ids = explicit_ids;
    if (ids.empty())
        ids = selection_controller::current_selected_measurement_ids(win);
    // The measurement in vertex edit counts only when there are neither explicit ids nor a
    // selection; it is not added to a selection that exists.
    if (ids.empty() && win._edit_mid)
        ids.insert(*win._edit_mid);
    return measurements_for_item_action(win.takeoff_section().measurements, win.takeoff_section().items, ids,
                                        make_cutout_area_link_id);
}

bool move_selected_measurements_to_item(KelvoranQt& win, const std::set<int>& measurement_ids)
{
    const std::vector<std::size_t> chosen = selected_measurements_for_item_action(win, measurement_ids);
    if (chosen.empty())
        return false;
    const QString title = QStringLiteral("Move to item");
    const MoveTargets targets =
        move_targets(win.takeoff_section().items, win.takeoff_section().measurements, chosen);
    // A filled problem text means no question is asked: the user gets the text, and nothing has
    // been changed yet.
    if (!targets.problem.isEmpty()) {
        win.prompts.information(&win, title, targets.problem);
        return false;
    }
    const std::optional<int> pick =
        win.prompts.list_entry(&win, title, QStringLiteral("Target item:"), targets.entries, 0);
    // The answer is a position in the offered entries, not an item index. With candidates {0, 4},
    // picking entry 1 means item 4. No answer or a position outside the list ends the action
    // before the undo step is pushed.
    if (!pick || *pick < 0 || static_cast<std::size_t>(*pick) >= targets.candidates.size())
        return false;
    const int target = targets.candidates[static_cast<std::size_t>(*pick)];
    // Uid and name are taken now because the target index loses its meaning once the list is
    // re-sorted below.
    const std::uint64_t target_uid = win.takeoff_section().items[static_cast<std::size_t>(target)].uid();
    const QString target_name = win.takeoff_section().items[static_cast<std::size_t>(target)].name;

    state_controller::push_undo(win, QString::fromLatin1(kMoveToItemUndoNote));
    const MoveResult moved = move_measurements_to_item(win.takeoff_section().measurements,
                                                       win.takeoff_section().items, chosen, target);
    // A measurement that became a cut-out cuts its hole into the polygon under it.
    for (const int id : moved.unbound_cutouts) {
        // The position is looked up from the id for each cut-out just before it is bound; an id
        // that is not found is skipped.
        if (const std::optional<std::size_t> index =
                measurement_index_of_id(win.takeoff_section().measurements, id))
            guarded_step(win, "_bind_cutout_to_parent_at_current_position", [&win, index] {
                vertex_controller::_bind_cutout_to_parent_at_current_position(win, *index);
            });
    }
    // The moved measurements stay visible whatever was highlighted or isolated before.
    win._highlight_item_index.reset();
    win._highlight_item_indices.clear();
    win._isolate_item_index.reset();
    win._isolate_item_indices.clear();
    rebuild_items_list_sorted(win);
    // The target is activated at its new place. If it stood at 2 and the sort put it at 5, the old
    // index would activate another item.
    if (const std::optional<int> now = index_of_uid(win, target_uid))
        tool_controller::_activate_item_index(win, *now, true, false);
    // The recompute step is an optional hook; when none is set, the move goes on without it. It
    // runs before show_moved(), so the redraw and the summaries come after the new values.
    if (const auto& recompute = item_flow_seams(win)._recompute_measurements_values)
        guarded_step(win, "move_measurements_recompute", [&win, &recompute] { recompute(win); });
    show_moved(win, moved.moved_ids);
    set_status(win,
               QStringLiteral("Moved %1 measurement(s) to %2.").arg(moved.moved_ids.size()).arg(target_name));
    return true;
}

void action_move_selected_item_measurements_to_item(KelvoranQt& win)
{
    const QString title = QStringLiteral("Move item measurements");
    const std::vector<int> selected = selected_measurement_item_indices(win);
    if (selected.size() != 1) {
        win.prompts.information(&win, title, QStringLiteral("Select exactly one Used Item first."));
        return;
    }
    // Measurements refer to their item by list index, so this number has to be used before the
    // move re-sorts the items.
    const int source = selected.front();
    std::set<int> ids;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (m.item_idx == source)
            ids.insert(m.id);
    }
    if (ids.empty()) {
        win.prompts.information(&win, title,
                                QStringLiteral("The selected item has no measurements to move."));
        return;
    }
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(source)];
    const QString source_name = item.name.isEmpty() ? QStringLiteral("Selected item") : item.name;
    const std::uint64_t source_uid = item.uid();
    // False covers a cancelled choice as well as a refused move; the question about deleting the
    // source item is then not asked.
    if (!move_selected_measurements_to_item(win, ids))
        return;
    // The move re-sorted the list: the source is found again by its identity, never by its old index.
    if (const std::optional<int> now = index_of_uid(win, source_uid))
        selection_controller::prompt_delete_empty_items_after_measurements(win, {*now});
    // The move has already drawn the page, but the question about the empty item came after that,
    // so page, summaries and autosave are asked for again.
    guarded_step(win, "move_measurements_redraw", [&win] { mg::redraw_page_measurements(win); });
    win.refresh_summaries();
    win.autosave_project();
    set_status(win, QStringLiteral("Moved all measurements from %1.").arg(source_name));
}

void make_selected_measurements_new_item(KelvoranQt& win, const std::set<int>& measurement_ids)
{
    const std::vector<std::size_t> chosen = selected_measurements_for_item_action(win, measurement_ids);
    if (chosen.empty())
        return;
    const QString title = QStringLiteral("New item from measurement");
    const NewItemSource source =
        new_item_source(win.takeoff_section().items, win.takeoff_section().measurements, chosen);
    // There are two ways out: a problem is explained to the user, while a missing source item ends
    // the action without a message.
    if (!source.problem.isEmpty()) {
        win.prompts.information(&win, title, source.problem);
        return;
    }
    if (!source.source)
        return;
    // An item named "Wall" is offered as "Wall copy"; the user may change it.
    const QString preset =
        win.takeoff_section().items[static_cast<std::size_t>(*source.source)].name + QStringLiteral(" copy");
    const std::optional<QString> answer = win.prompts.text(&win, title, QStringLiteral("Item name:"), preset);
    // A name of nothing but spaces counts as a cancel, and no undo step has been pushed by then.
    if (!answer || answer->trimmed().isEmpty())
        return;
    const QString name = answer->trimmed();

    state_controller::push_undo(win, QString::fromLatin1(kNewItemFromMeasurementUndoNote));
    // The result is the new item's index, good only until the list is re-sorted, so its uid is
    // read at once.
    const int made = make_item_from_measurements(win, chosen, *source.source, name);
    const std::uint64_t made_uid = win.takeoff_section().items[static_cast<std::size_t>(made)].uid();
    std::vector<int> ids;
    // The indices in chosen were taken before the new item was made. Reading ids through them
    // relies on make_item_from_measurements() keeping the order of the measurements.
    for (const std::size_t index : chosen)
        ids.push_back(win.takeoff_section().measurements[index].id);
    // An isolate of the old item would hide the measurements just moved.
    win._isolate_item_index.reset();
    win._isolate_item_indices.clear();
    rebuild_items_list_sorted(win);
    // The new item becomes active at its sorted position, and the list highlight is refreshed
    // afterwards so that it follows this index.
    win.active_item_index = index_of_uid(win, made_uid);
    refresh_item_list_highlight(win);
    show_moved(win, ids);
    set_status(win, QStringLiteral("Created item '%1' from %2 measurement(s).").arg(name).arg(ids.size()));
}

void connect_move_controls(KelvoranQt& win)
{
    bind(win, organize_entry(win.btn_item_organize_menu, "action_move_selected_item_measurements_to_item"),
         "action_move_selected_item_measurements_to_item",
         [&win] { action_move_selected_item_measurements_to_item(win); });
}

} // namespace kelvoran::ui::item_tree_controller
