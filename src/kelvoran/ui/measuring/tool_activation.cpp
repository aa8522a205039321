/*
 * Arms the right plan tool when an item becomes active, takes the plan back to Select when a tool
 * is cancelled, and routes key presses to actions. A tree click or a direct call ends in
 * activate_item_index, which records the active item, clears half-drawn graphics and lets
 * armed_tool_for_item choose the mode; cutout and finish-layer items branch off to their own
 * starts. Cancelling goes through the tools in a fixed order, and the first that claims it ends
 * the call. Key presses are reduced to a key and a snapshot of focus and selection, from which
 * plan_key_action picks the action. The functions share the window's mode, active item index,
 * focus indices and temporary graphics, so the order in which these are read and reset matters.
 */
#include "kelvoran/ui/measuring/tool_activation.h"

#include "kelvoran/ui/auto/room_name_sample_controller.h"

#include "kelvoran/ui/finishes/finish_layer_tool.h"
#include "kelvoran/ui/items/item_delete.h"
#include "kelvoran/ui/items/item_tree.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/measuring/item_arming.h"
#include "kelvoran/measuring/plan_keys.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/construction/auto_import_controller.h"
#include "kelvoran/ui/earthworks/earthwork_editing.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_sides.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/measuring/measurement_menu_state.h"
#include "kelvoran/ui/measuring/pitch_controller.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/segment_controller.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cmath>

namespace kelvoran::ui::tool_activation {

namespace {

void focus_plan(KelvoranQt& win)
{
    if (win.view != nullptr)
        win.view->setFocus();
}

// The mode is stored before the cursor is updated, because update_cursor gets only the window and
// has to find the new mode there.
void set_mode(KelvoranQt& win, std::optional<ToolMode> mode)
{
    win.mode = mode;
    tool_controller::update_cursor(win);
}

// The collected points and every temporary graphic: an abandoned drawing leaves nothing behind.
void reset_tool_graphics(KelvoranQt& win)
{
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
}

// Returns a pointer into the section's own item list, or null for an index below 0 or past the
// end. Code that may add, remove or reorder items should look the item up again, by uid if its
// index may have changed.
Item* item_at(KelvoranQt& win, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size())
        return nullptr;
    return &win.takeoff_section().items[static_cast<std::size_t>(index)];
}

bool sublayer_table_visible(const KelvoranQt& win)
{
    return win.page_table != nullptr && win.page_table->isVisible();
}

// The seam is a replaceable function that may be empty, so it is tested before the call; with none
// installed this does nothing.
void clear_earthwork_focus(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] {
        if (const auto& clear = item_flow_seams(win)._clear_earthwork_active_focus)
            clear(win);
    });
}

// Step 13 of the activation: the sub-component table of the item now active, asked for only when
// it does not show that item's rows already.
void refresh_sublayers_for(KelvoranQt& win, const Item& item, int index, std::optional<int> previous)
{
    QTableWidget* table = win.page_table;
    // A table that does not exist yet counts as wanted, so the refresh is still requested. A table
    // that exists but is hidden does not, and takes the clearing branch below even when the item
    // has sub-components.
    const bool wanted = !item.subcomponents.empty() && (table == nullptr || table->isVisible());
    if (!wanted) {
        guarded_step(win, nullptr, [&win, table] {
            // The records are cleared along with the rows, since the check further down reads the
            // first record to tell whose rows are on show.
            win._last_added_sublayers_meta.clear();
            if (table != nullptr)
                table->setRowCount(0);
        });
        return;
    }
    const auto& records = win._last_added_sublayers_meta;
    // The first record stands for them all: its item uid is compared, not an index, so a re-sorted
    // list does not make another item's rows pass for this one's.
    const bool shown = !records.empty() && records.front().item_uid == item.uid();
    // Going from item 3 to item 5 always refreshes. Activating item 3 again refreshes only if the
    // table is missing or empty, or the records are absent or belong to another item.
    const bool needed = previous != index || table == nullptr || table->rowCount() == 0 || !shown;
    if (needed)
        win._schedule_refresh_last_sublayers();
}

// Clears the single indices and the index sets together; the general reset in
// cancel_active_measurement_tool treats any one of the four as focus still being on.
void clear_item_focus(KelvoranQt& win)
{
    win._highlight_item_index.reset();
    win._isolate_item_index.reset();
    win._highlight_item_indices.clear();
    win._isolate_item_indices.clear();
}

} // namespace

void activate_cutout_tool(KelvoranQt& win)
{
    // The base chosen for an earlier cutout is dropped first, so the tool starts again at choosing
    // a base.
    win._cutout_base_mid.reset();
    reset_tool_graphics(win);
    set_mode(win, ToolMode::CutoutSelectBase);
    set_status(win, QString::fromLatin1(kCutoutStatusText));
}

// Returns true when the item has a height, either already or from the answer just given. A bad
// index, no text prompt, a cancelled prompt or an unusable number returns false and leaves the
// item unchanged.
bool ensure_finish_layer_manual_height(KelvoranQt& win, int index)
{
    Item* item = item_at(win, index);
    if (item == nullptr)
        return false;
    if (finish_layer_manual_height_m(*item))
        return true;
    const QString unit = length_unit_label(win.standard_section().unit_system);
    // The preset is 2.5 metres converted to the display unit; with metres shown, the prompt opens
    // with "2.500".
    const double preset = length_to_display(2.5, win.standard_section().unit_system);
    if (!win.prompts.text)
        return false;
    const std::optional<QString> answer = win.prompts.text(
        &win, QString::fromLatin1(kFinishLayerTitle),
        QStringLiteral("Finish layer height (%1):").arg(unit.isEmpty() ? QStringLiteral("m") : unit),
        QString::number(std::isfinite(preset) ? preset : 2.5, 'f', 3));
    if (!answer)
        return false;
    bool ok = false;
    const double value = answer->trimmed().toDouble(&ok);
    // The limits apply to the number as typed, in the display unit, before it is converted to
    // metres. Zero and negative heights are refused, and exactly 100000 still passes.
    if (!ok || !std::isfinite(value) || value <= 0.0 || value > 100000.0)
        return false;
    const double metres = length_from_display(value, win.standard_section().unit_system);
    // The height is an edit of the item: undo can take it back and the autosave keeps it even when
    // nothing is drawn before the project is closed.
    state_controller::push_undo(win, QStringLiteral("Finish layer height"));
    // Written only after the undo step is pushed, so that push_undo still sees the item without
    // the height. Should the conversion give no finite number, the typed value is stored as it is.
    apply_finish_layer_manual_height(*item, std::isfinite(metres) ? metres : value);
    win.autosave_project();
    return true;
}

// Asks how the layer is to be added and starts that way. Drawing by hand needs a height first and
// then uses Wall mode; picking a wall side goes to Select and starts the pick tool later from the
// event loop. Dismissing the question or the height prompt only returns focus to the plan and
// leaves the mode as it was.
void activate_finish_layer_item(KelvoranQt& win, int index)
{
    Item* item = item_at(win, index);
    if (item == nullptr || !win.prompts.choose)
        return;
    ChoiceBox box;
    box.icon = QMessageBox::Question;
    box.title = QString::fromLatin1(kFinishLayerTitle);
    box.text = QStringLiteral("Add finish layer by:");
    // The order of the buttons is the meaning of the answer: 0 is the wall side, 1 is by hand, 2
    // is Cancel. The default and escape indices and the tests on chosen all depend on it.
    box.buttons = {{QString::fromLatin1(kFinishLayerByWallSide), QMessageBox::AcceptRole},
                   {QString::fromLatin1(kFinishLayerByHand), QMessageBox::AcceptRole},
                   {QString(), QMessageBox::RejectRole, QMessageBox::Cancel}};
    box.default_button = 0;
    box.escape_button = 2;
    const int chosen = win.prompts.choose(&win, box);
    if (chosen != 0 && chosen != 1) {
        focus_plan(win);
        return;
    }
    // A copy of the name, so the by-hand branch does not have to go back through the item pointer
    // after the height step has pushed an undo step and autosaved.
    const QString name = item->name;
    if (chosen == 1) {
        if (!ensure_finish_layer_manual_height(win, index)) {
            focus_plan(win);
            return;
        }
        win.active_item_index = index;
        reset_tool_graphics(win);
        set_mode(win, ToolMode::Wall);
        set_status(
            win, QStringLiteral("Finish layer item: %1 - draw like Wall; double-click/right-click finishes.")
                     .arg(name));
        focus_plan(win);
        return;
    }
    set_mode(win, ToolMode::Select);
    set_status(
        win,
        QStringLiteral("Finish layer item: %1 - click a wall side; right-click/Esc finishes.").arg(name));
    focus_plan(win);
    // The tool runs its own loop; it starts once this activation has returned. The item is found
    // again by identity, as a re-sort may have moved it meanwhile.
    const std::uint64_t uid = item->uid();
    QPointer<KelvoranQt> guarded(&win);
    QTimer::singleShot(0, &win, [guarded, uid] {
        if (!guarded)
            return;
        // If the item was deleted before the timer fired, no uid matches and the tool does not
        // start.
        for (std::size_t i = 0; i < guarded->takeoff_section().items.size(); ++i) {
            if (guarded->takeoff_section().items[i].uid() == uid) {
                finish_layer_tool::add_finish_layer_from_click(*guarded, static_cast<int>(i), true);
                return;
            }
        }
    });
}

// Makes the item active and arms its tool; false only for an index without an item. A caller that
// comes from the tree can leave update_selection off. keep_opening lets an Opening tool already in
// use influence the choice of tool.
bool activate_item_index(KelvoranQt& win, int index, bool update_selection, bool refresh_sublayers,
                         bool keep_opening)
{
    Item* item = item_at(win, index);
    if (item == nullptr)
        return false;
    // Taken before active_item_index is overwritten; the focus, the row highlight and the
    // sub-component table below are handled according to whether the item really changed.
    const std::optional<int> previous = win.active_item_index;
    if (measurement_graphics::end_finish_overlap_review(win))
        guarded_step(win, nullptr, [&win] { measurement_graphics::restore_item_opacities(win); });
    if (update_selection && win.items_list != nullptr) {
        // The tree's own signals are held back while its current row is set from code, so handlers
        // connected to them do not run in the middle of this activation.
        const QSignalBlocker blocker(win.items_list);
        item_tree_controller::set_current_measurement_item_index(win, index);
    }
    win.active_item_index = index;
    // With item 3 highlighted, activating item 5 ends the focus, while activating item 3 again
    // keeps it.
    if (previous != win.active_item_index && (win._highlight_item_index || win._isolate_item_index))
        clear_item_focus(win);
    // A first text only: the cutout, finish-layer and opening paths below replace it with their
    // own.
    set_status(win, activation_status_text(*item));
    reset_tool_graphics(win);
    if (previous != win.active_item_index)
        item_tree_controller::refresh_item_list_highlight(win);

    // Reads the old mode, so it has to come before any set_mode. keep_opening counts only if the
    // window is in Opening mode at this moment.
    const ArmedTool tool = armed_tool_for_item(*item, keep_opening && win.mode == ToolMode::Opening);
    switch (tool) {
    case ArmedTool::Cutout:
        // The item becomes the template for the cutout before the tool starts. This case and the
        // finish-layer one return here, so the plan focus and sub-component refresh at the end do
        // not run for them.
        win._cutout_template_idx = index;
        activate_cutout_tool(win);
        return true;
    case ArmedTool::FinishLayerChoice:
        activate_finish_layer_item(win, index);
        return true;
    case ArmedTool::Opening:
        // The Opening tool can be armed for an item that is not an opening, through keep_opening.
        // Then the stored defaults and the status text stay as they are and only the mode is set.
        if (is_opening_item(*item)) {
            win.memory_section()._opening_defaults =
                opening_defaults_from_item(win.memory_section()._opening_defaults, *item);
            set_status(win, opening_status_text(*item));
        }
        // The Opening case continues into the default one, which turns the armed tool into its
        // mode; the defaults are already in place by then.
        [[fallthrough]];
    default:
        set_mode(win, mode_for_armed_tool(tool));
        break;
    }
    focus_plan(win);
    if (refresh_sublayers)
        refresh_sublayers_for(win, *item, index, previous);
    return true;
}

// A click on another row activates its item in full; a click on the active row only re-arms an
// opening or finish-layer item and redraws. Rows that stand for no item give a negative index and
// are ignored.
void on_item_clicked_make_active(KelvoranQt& win, QTreeWidgetItem* row)
{
    if (win._graphics_ui->_suppress_next_item_click) {
        // The press toggled the row's eye; the click that follows it activates nothing.
        win._graphics_ui->_suppress_next_item_click = false;
        focus_plan(win);
        return;
    }
    const int index = item_tree_controller::item_index_from_list_item(win, row);
    if (index < 0)
        return;
    if (win.active_item_index != index) {
        if (tool_controller::_activate_item_index(win, index, true, true) && sublayer_table_visible(win)) {
            // This refresh is in addition to the one the activation may have requested, and runs
            // after a short delay. The window is the timer's context object, so the call is
            // dropped if the window is destroyed first.
            QTimer::singleShot(kItemClickTableRefreshMs, &win,
                               safe_slot(
                                   QStringLiteral("_schedule_refresh_last_sublayers"),
                                   [&win] { win._schedule_refresh_last_sublayers(); }, &win, false));
        }
        return;
    }
    // The item is active already (the press made its row current): an opening or finish-layer
    // item's own tool is armed again; other items keep the mode they are in, so a click on the
    // active Area item after a window selection does not start drawing.
    clear_earthwork_focus(win);
    Item* item = item_at(win, index);
    bool chose_finish_layer = false;
    guarded_step(win, nullptr, [&] {
        if (is_opening_item(*item)) {
            win.memory_section()._opening_defaults =
                opening_defaults_from_item(win.memory_section()._opening_defaults, *item);
            // Set directly instead of through set_mode, because update_cursor runs below for this
            // path and for items that keep their mode.
            win.mode = ToolMode::Opening;
            set_status(win, opening_status_text(*item));
        } else if (is_finish_layer_wall(*item)) {
            chose_finish_layer = true;
            activate_finish_layer_item(win, index);
        }
    });
    // The finish-layer choice has set its own mode, status and focus, so the cursor update, redraw
    // and table refresh are skipped.
    if (chose_finish_layer)
        return;
    tool_controller::update_cursor(win);
    focus_plan(win);
    guarded_step(win, "on_item_clicked_rebuild", [&win] {
        if (const auto& rebuild = item_flow_seams(win)._rebuild_measurement_graphics)
            rebuild(win);
    });
    if (sublayer_table_visible(win))
        guarded_step(win, nullptr, [&win] { win._schedule_refresh_last_sublayers(); });
}

// Cancels one thing per call. The checks run from the most specific tool to the general reset, and
// each that applies returns, so a running transform is cancelled without also losing the active
// item. A new tool with its own clean-up has to be tested before the general reset.
void cancel_active_measurement_tool(KelvoranQt& win)
{
    guarded_step(win, "cancel_active_measurement_tool", [&win] {
        // A copy of the mode at the start. The rectangle branch needs it after set_mode has
        // already put Select into win.mode, to choose between the selection text and the copy
        // text.
        const std::optional<ToolMode> mode = win.mode;
        if (clipboard_controller::cancel_transform_tool(win))
            return;
        // The sample controller is asked only in SubRectSelect mode; if it has nothing pending,
        // the later checks still get their turn.
        if (mode == ToolMode::SubRectSelect && room_name_sample_controller::cancel_pending(win))
            return;
        if (mode == ToolMode::RectSelect || mode == ToolMode::CopyRectSelect) {
            plan_previews::clear_auto_rect(win);
            if (win.scene != nullptr)
                win.scene->clearSelection();
            set_mode(win, ToolMode::Select);
            set_status(win, mode == ToolMode::RectSelect ? QStringLiteral("Selection cancelled.")
                                                         : QStringLiteral("Copy: cancelled."));
            return;
        }
        if (mode == ToolMode::SegmentSelect) {
            segment_controller::cancel_segment_item_action(win);
            return;
        }
        if (mode == ToolMode::FinishLayer) {
            if (finish_layer_tool::side_pick_waiting(win)) {
                // The tool's own loop ends the isolation and shows the text.
                finish_layer_tool::end_side_pick(win, true);
                return;
            }
            // With no side pick waiting there is no loop to tidy up, so the isolation, mode and
            // status are reset here.
            finish_layer_tool::_end_finish_layer_wall_isolation(win);
            set_mode(win, ToolMode::Select);
            set_status(win, QStringLiteral("Finish layer cancelled."));
            return;
        }
        if (earthwork_sides::cancel_selection(win))
            return;
        if (earthwork_tools::drawing_mode(mode)) {
            selection_controller::clear_all_measurement_selection_state(win);
            earthwork_tools::stop_tool(win);
            return;
        }
        if (phase_controller::cancel_phase_tool(win))
            return;
        if (pitch_controller::pitch_pending(win)) {
            pitch_controller::cancel_pitch_measurement(win);
            selection_controller::clear_all_measurement_selection_state(win);
            return;
        }
        // The general reset.
        win._menu_ui->_pending_opening_relink_mid.reset();
        // Has to be read before clear_item_focus empties these four fields; it decides below
        // whether the whole tree is rebuilt or only its highlight refreshed.
        const bool had_focus = win._highlight_item_index || win._isolate_item_index ||
                               !win._highlight_item_indices.empty() || !win._isolate_item_indices.empty();
        set_mode(win, ToolMode::Select);
        win.active_item_index.reset();
        win._pending_sub_item_index.reset();
        auto_import_controller::cancel_capture(win);
        measurement_graphics::end_finish_overlap_review(win);
        clear_item_focus(win);
        if (win.items_list != nullptr)
            win.items_list->clearSelection();
        plan_previews::clear_auto_rect(win);
        reset_tool_graphics(win);
        if (win.scene != nullptr)
            win.scene->clearSelection();
        vertex_controller::_clear_edit_handles(win);
        win._edit_mid.reset();
        // The row drawn active goes back to normal with the item; the rows lose their focus marks.
        if (had_focus)
            item_tree_controller::rebuild_items_list_sorted(win);
        item_tree_controller::refresh_item_list_highlight(win);
        // What the ended focus and selection dimmed, raised or outlined is drawn again.
        if (const auto& redraw = item_flow_seams(win)._rebuild_measurement_graphics)
            redraw(win);
        tool_controller::update_cursor(win);
        set_status(win, QString::fromLatin1(kSelectionClearedStatus));
    });
}

namespace {

// Delete, M and Escape match on the key alone, whatever modifiers are held. Copy and paste follow
// the platform's bindings, while undo and redo need an exact set of modifiers.
PlanKey plan_key_of(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete)
        return PlanKey::Delete;
    if (event->matches(QKeySequence::Copy))
        return PlanKey::Copy;
    if (event->matches(QKeySequence::Paste))
        return PlanKey::Paste;
    if (event->key() == Qt::Key_M)
        return PlanKey::Move;
    if (event->key() == Qt::Key_Escape)
        return PlanKey::Escape;
    // The keys themselves, not the platform's bindings: Ctrl+Y redoes on every desktop.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    // The comparison is exact within the four masked modifiers: Ctrl+Z is undo, Ctrl+Shift+Z is
    // redo, and Ctrl+Alt+Z falls through to Other. Flags outside the mask, such as the keypad one,
    // make no difference.
    if (event->key() == Qt::Key_Z && mods == Qt::ControlModifier)
        return PlanKey::Undo;
    if ((event->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)) ||
        (event->key() == Qt::Key_Y && mods == Qt::ControlModifier))
        return PlanKey::Redo;
    return PlanKey::Other;
}

// Reduces the focused widget to the kind of place plan_key_action knows. The first match wins, so
// the active view is tested before the loop over the measuring and earthworks views; otherwise it
// would be reported as a plain PlanView when it is one of those two.
KeyFocus key_focus(const KelvoranQt& win)
{
    const QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return KeyFocus::Other;
    // A graphics view draws and takes input through a child widget, its viewport, so focus on
    // either one counts as the plan.
    if (win.view != nullptr && (focus == win.view || focus == win.view->viewport()))
        return KeyFocus::ActivePlanView;
    for (const QGraphicsView* plan : {static_cast<const QGraphicsView*>(win.measure_view),
                                      static_cast<const QGraphicsView*>(win.earthworks_view)}) {
        if (plan != nullptr && (focus == plan || focus == plan->viewport()))
            return KeyFocus::PlanView;
    }
    if (win.earth_level_table != nullptr && focus == static_cast<const QWidget*>(win.earth_level_table))
        return KeyFocus::EarthworkLevelTable;
    if ((win.earth_table != nullptr && focus == static_cast<const QWidget*>(win.earth_table)) ||
        (win.earth_items_list != nullptr && focus == static_cast<const QWidget*>(win.earth_items_list)))
        return KeyFocus::EarthworkList;
    if (win.items_list != nullptr && focus == static_cast<const QWidget*>(win.items_list))
        return KeyFocus::ItemTree;
    // Widgets inside the budget table count too, such as an open cell editor, so a key typed there
    // is still judged as belonging to the table.
    if (win.table_budget != nullptr &&
        (focus == static_cast<const QWidget*>(win.table_budget) || win.table_budget->isAncestorOf(focus)))
        return KeyFocus::BudgetTable;
    return KeyFocus::Other;
}

} // namespace

// Returns true when the key has been dealt with, false when it should go on to its usual handling.
bool on_key_press(KelvoranQt& win, QKeyEvent* event)
{
    if (event == nullptr)
        return false;
    const PlanKey key = plan_key_of(event);
    // Leaves before the context is built, so ordinary typing does not pay for the focus and
    // selection lookups.
    if (key == PlanKey::Other)
        return false;
    // Collects the facts and nothing more; which action follows from them is decided in
    // plan_key_action, so a new condition needs a field here and a rule there.
    KeyContext context;
    context.focus = key_focus(win);
    context.mode = win.mode;
    context.items_selected = win.items_list != nullptr && !win.items_list->selectedItems().isEmpty();
    context.earthworks_table_exists = win.earth_table != nullptr;
    context.measurements_selected = !selection_controller::current_selected_measurement_ids(win).empty();
    context.earthworks_workspace_shown = earthwork_selection::workspace_active(win);
    context.earthworks_selected = !earthwork_selection::selected_ids(win).empty();
    switch (plan_key_action(key, context)) {
    case KeyAction::CancelTool:
        cancel_active_measurement_tool(win);
        return true;
    case KeyAction::DeleteMeasurements:
        selection_controller::delete_selected_measurements(win);
        // The four delete actions all return the negation of the same constant, so whether a
        // Delete key also travels on is settled in one place for all of them.
        return !kDeletePassesOn;
    case KeyAction::DeleteItems:
        item_tree_controller::on_delete_pressed(win);
        return !kDeletePassesOn;
    case KeyAction::DeleteEarthworks:
        // The same action can come from the list or from the plan; the focus noted above tells the
        // deletion which of the two it was started from.
        earthwork_editing::delete_selected_earthworks(win, context.focus == KeyFocus::EarthworkList
                                                               ? earthwork_editing::DeleteSource::List
                                                               : earthwork_editing::DeleteSource::Plan);
        return !kDeletePassesOn;
    case KeyAction::DeleteLevelRanges:
        earthwork_editing::delete_selected_level_ranges(win);
        return !kDeletePassesOn;
    case KeyAction::CopyMeasurements:
        clipboard_controller::copy_measurements(win);
        return true;
    case KeyAction::PasteMeasurements:
        clipboard_controller::paste_measurements(win);
        return true;
    case KeyAction::StartMove:
        clipboard_controller::start_move_selected_measurements(win);
        return true;
    case KeyAction::UndoTakeoff:
        state_controller::action_undo(win);
        return true;
    case KeyAction::RedoTakeoff:
        state_controller::action_redo(win);
        return true;
    default:
        return false;
    }
}

} // namespace kelvoran::ui::tool_activation
