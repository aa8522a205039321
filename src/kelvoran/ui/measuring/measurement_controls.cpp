/*
 * Carries out the commands that decide which measurements and labels are seen: label mode, tools
 * and style, hiding, highlighting and isolating items. Hidden items are recorded twice, by uid in
 * _hidden_item_ids and by position in _hidden_items, and the two must agree before the tree or the
 * plan is repainted. A hide or show command changes these sets, updates the tree's eyes, refreshes
 * the plan, requests an autosave and writes the status. connect_controls() ties the commands to
 * menu actions, buttons and the tree's eye icons, and has to run after those exist.
 */
#include "kelvoran/ui/measuring/measurement_controls.h"

#include "kelvoran/items/item_kinds.h"
#include "kelvoran/items/visibility_utils.h"
#include "kelvoran/measuring/measurement_labels.h"
#include "kelvoran/measuring/measurement_visibility.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/measuring/label_style_dialog.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace kelvoran::ui {

namespace measurement_controls {

namespace ml = measurement_labels;
namespace mv = measurement_visibility;
namespace itc = item_tree_controller;

namespace {

// The KIND_ROLE text of a row that stands for one item. Rows with another kind are treated as
// groups throughout this code.
constexpr const char* kKindItem = "item";

bool valid_index(const KelvoranQt& win, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size();
}

// Does not check the index. Callers pass one that valid_index() accepted or that comes from the
// current selection.
std::uint64_t uid_at(const KelvoranQt& win, int index)
{
    return win.takeoff_section().items[static_cast<std::size_t>(index)].uid();
}

// The uids lead and the positions follow, so a command changes _hidden_item_ids first and then
// calls this. A uid stays with its item when the list is reordered; a position does not.
void sync_hidden(KelvoranQt& win)
{
    sync_hidden_indices_from_ids(win);
}

void leave_isolate(KelvoranQt& win, int index)
{
    // An item that has just been hidden must not stay isolated as well. Both forms of the isolate
    // state are cleared for it, while other isolated items remain.
    win._isolate_item_indices.erase(index);
    if (win._isolate_item_index == index)
        win._isolate_item_index.reset();
}

void redraw_after_label_change(KelvoranQt& win, const char* where)
{
    try {
        // A failed rebuild is logged and does not reach the caller. The opacities are restored in
        // either case, so that highlighting still shows on what is drawn.
        measurement_graphics::rebuild_measurement_graphics(win);
    } catch (const std::exception& failure) {
        win._log_exception(QString::fromLatin1(where), failure);
    } catch (...) {
        win._log_exception(QString::fromLatin1(where));
    }
    guarded_step(win, nullptr, [&win] { measurement_graphics::restore_item_opacities(win); });
}

// The chosen items of the focus toggles: the selected rows, else the current row, else the active
// item.
std::vector<int> chosen_items(KelvoranQt& win)
{
    std::vector<int> chosen = itc::selected_measurement_item_indices(win);
    if (!chosen.empty())
        return chosen;
    const int current = itc::current_measurement_item_index(win);
    // An empty result tells both focus toggles that there is nothing to act on, and they return
    // without a change.
    if (valid_index(win, current))
        return {current};
    return {};
}

// The focus is held as a single index and as a set, and either may be filled alone. Joining them
// makes the states comparable: a single 3 with an empty set gives {3}, the same as a set holding
// just 3.
std::set<int> present_set(const std::optional<int>& single, const std::set<int>& set)
{
    std::set<int> out = set;
    if (single)
        out.insert(*single);
    return out;
}

// Sets (set, single) to chosen, or clears both when chosen is what is there; whether it is on.
bool toggle_focus(std::optional<int>& single, std::set<int>& set, const std::vector<int>& chosen)
{
    // With {2, 5} chosen, the first call stores the set, leaves single unset and returns true; the
    // same choice again clears both and returns false. Choosing only 2 in between replaces the
    // focus instead: the set becomes {2} and single becomes 2.
    const std::set<int> wanted(chosen.begin(), chosen.end());
    if (present_set(single, set) == wanted) {
        single.reset();
        set.clear();
        return false;
    }
    set = wanted;
    single = chosen.size() == 1 ? std::optional<int>(chosen.front()) : std::nullopt;
    return true;
}

QString focus_button_style(const char* background, const char* border)
{
    // Styles the checked state alone, so an unchecked button keeps its usual look.
    return QStringLiteral("QPushButton:checked { background:%1; border:1px solid %2; color:white; }")
        .arg(QString::fromLatin1(background), QString::fromLatin1(border));
}

// The item tree's viewport: a press on an eye icon toggles the row's items and is swallowed, and
// so is the release that follows it, so that the click neither selects nor activates anything.
// Presses on a tree's eyes: a press on an eye toggles it, and the release that follows is swallowed
// so that the row's click does not run as well.
class EyeClickFilter : public QObject
{
public:
    // The filter is a child of the viewport and is deleted with it. Without a flag from the caller
    // it uses its own; a shared flag lets other code see that a click is being swallowed, and it
    // must outlive the filter.
    EyeClickFilter(KelvoranQt& win, QTreeWidget* tree, bool* swallow,
                   std::function<void(QTreeWidgetItem*)> toggle, QString where)
        : QObject(tree->viewport())
        , win_(win)
        , tree_(tree)
        , swallow_(swallow != nullptr ? swallow : &own_swallow_)
        , toggle_(std::move(toggle))
        , where_(std::move(where))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Other events go on untouched, which matters because the viewport's paint and move events
        // pass through here too.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return QObject::eventFilter(watched, event);
        try {
            if (type == QEvent::MouseButtonRelease) {
                // A release is judged by the flag alone, not by where it happens, because the
                // press may have rebuilt the tree and moved the rows under the mouse. The flag is
                // used up by the first release.
                if (!*swallow_)
                    return false;
                *swallow_ = false;
                return true;
            }
            // The event was sent to the viewport, so its position is already in the coordinates
            // itemAt() expects.
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            QTreeWidgetItem* node = tree_->itemAt(pos);
            if (node == nullptr || !tree_visibility_icon_hit(tree_, node, pos))
                return false;
            // A double-click on an eye is swallowed without a toggle. The flag is set before
            // toggle_ runs, so the release is swallowed even if the toggle throws. The node may be
            // deleted by the toggle and must not be used after it.
            if (type == QEvent::MouseButtonPress) {
                *swallow_ = true;
                toggle_(node);
            }
            return true;
        } catch (...) {
            // An exception must not pass out of an event handler into Qt. The event counts as
            // handled, so the row does not react to a half-finished toggle.
            win_._log_exception(where_);
            return true;
        }
    }

private:
    KelvoranQt& win_;
    QTreeWidget* tree_;
    bool own_swallow_ = false;
    bool* swallow_;
    std::function<void(QTreeWidgetItem*)> toggle_;
    QString where_;
};

QList<QAction*> actions_with_text(KelvoranQt& win, const QString& text)
{
    QList<QAction*> found;
    for (QAction* action : win.findChildren<QAction*>()) {
        // The visible text must match exactly, case and dots included. Changing a menu text
        // without changing it in connect_controls() leaves that action unconnected.
        if (action->text() == text)
            found << action;
    }
    return found;
}

QList<QAction*> actions_for_operation(KelvoranQt& win, const char* operation)
{
    QList<QAction*> found;
    for (QAction* action : win.findChildren<QAction*>()) {
        // Finds actions by the operation name stored on them, so their visible text can change
        // freely. Several actions may carry the same operation, and the result holds all of them.
        if (action->property(panels::PENDING_OPERATION_PROPERTY).toString() == QLatin1String(operation))
            found << action;
    }
    return found;
}

} // namespace

// ---- Labels -------------------------------------------------------------------------------------

void set_measurement_label_mode(KelvoranQt& win, const QString& mode)
{
    // The new mode is stored before anything is redrawn. If the redraw fails, the failure is
    // logged and the autosave and the status still work with the chosen mode.
    win.display_section()._measurement_label_mode = ml::normalize_label_mode(mode);
    refresh_item_focus_buttons(win);
    try {
        measurement_graphics::redraw_after_label_mode_change(win);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("set_measurement_label_mode_rebuild"), failure);
    } catch (...) {
        win._log_exception(QStringLiteral("set_measurement_label_mode_rebuild"));
    }
    guarded_step(win, nullptr, [&win] { win.autosave_project(); });
    set_status(win, ml::label_mode_status_text(win.display_section()._measurement_label_mode,
                                               win.display_section()._measurement_label_tools));
}

void set_measurement_label_tool(KelvoranQt& win, const QString& tool, bool enabled)
{
    // A blank tool name is ignored. Otherwise the mode becomes the tools mode whether a tool was
    // switched on or off, even when the last one has just been removed. Adding a tool twice or
    // removing an absent one leaves the set as it is.
    const QString key = tool.trimmed();
    if (key.isEmpty())
        return;
    if (enabled)
        win.display_section()._measurement_label_tools.insert(key);
    else
        win.display_section()._measurement_label_tools.erase(key);
    set_measurement_label_mode(win, QString::fromLatin1(ml::MODE_TOOLS));
}

void clear_measurement_label_tools(KelvoranQt& win)
{
    // Stays in the tools mode with no tool chosen, rather than going back to an earlier mode.
    win.display_section()._measurement_label_tools.clear();
    set_measurement_label_mode(win, QString::fromLatin1(ml::MODE_TOOLS));
}

void sync_label_tool_actions(KelvoranQt& win)
{
    for (auto it = win._label_tool_actions.cbegin(); it != win._label_tool_actions.cend(); ++it) {
        const bool chosen = win.display_section()._measurement_label_tools.count(it.key()) > 0;
        for (QAction* action : it.value()) {
            if (action == nullptr)
                continue;
            // Setting the check mark would emit toggled, which is connected to
            // set_measurement_label_tool(), and that leads back here through the button refresh.
            // The blocker breaks this circle, so the menu follows the stored set and does not
            // change it.
            const QSignalBlocker blocker(action);
            action->setChecked(chosen);
        }
    }
}

void set_measurement_label_style(KelvoranQt& win, const Json& style, bool refresh, bool autosave)
{
    // The style is stored normalised whatever the two flags say. A caller that passes false for
    // refresh or autosave has to see to that part itself.
    win.display_section()._measurement_label_style = ml::normalize_label_style(style);
    if (refresh)
        redraw_after_label_change(win, "set_measurement_label_style_rebuild");
    if (autosave)
        guarded_step(win, nullptr, [&win] { win.autosave_project(); });
}

void action_edit_measurement_label_style(KelvoranQt& win)
{
    // The dialog gets a normalised copy of the stored style. Nothing is written back until OK, so
    // Cancel leaves the project as it was.
    const Json current = ml::normalize_label_style(win.display_section()._measurement_label_style);
    LabelStyleDialog dialog(current, &win, win.prompts);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    // The dialog's fields over the current record, so keys it does not show stay.
    Json style = current;
    const Json shown = dialog.style();
    for (auto it = shown.begin(); it != shown.end(); ++it)
        style[it.key()] = it.value();
    set_measurement_label_style(win, style, true, true);
    set_status(win, QStringLiteral("Measurement label style updated."));
}

// ---- Item focus ---------------------------------------------------------------------------------

QObject* install_tree_eye_filter(KelvoranQt& win, QTreeWidget* tree, bool* swallow,
                                 std::function<void(QTreeWidgetItem*)> toggle, const QString& where)
{
    // Returns null when there is nothing to install on. Otherwise the viewport owns the filter, so
    // the caller must not delete it and may hold the pointer simply as a sign that it is
    // installed.
    if (tree == nullptr || tree->viewport() == nullptr)
        return nullptr;
    auto* filter = new EyeClickFilter(win, tree, swallow, std::move(toggle), where);
    tree->viewport()->installEventFilter(filter);
    return filter;
}

bool tree_visibility_icon_hit(const QTreeWidget* tree, const QTreeWidgetItem* node, const QPoint& pos)
{
    if (tree == nullptr || node == nullptr)
        return false;
    const QRect rect = tree->visualItemRect(node);
    // A row that is not laid out, such as one inside a collapsed group, has no valid rectangle and
    // cannot be hit.
    if (!rect.isValid())
        return false;
    mv::TreeRowGeometry row;
    row.left = rect.left();
    row.top = rect.top();
    row.bottom = rect.bottom();
    // Group rows that have children are marked as such for the hit test; item rows and empty
    // groups are not. The geometry is in viewport coordinates, like pos.
    row.parent_with_children =
        node->data(0, itc::KIND_ROLE).toString() != QLatin1String(kKindItem) && node->childCount() > 0;
    // 18 stands in when the tree reports no icon width, as a width of zero would leave no area to
    // hit.
    row.icon_width = tree->iconSize().width() > 0 ? tree->iconSize().width() : 18;
    row.indentation = tree->indentation();
    return mv::tree_visibility_icon_hit(row, pos.x(), pos.y());
}

void toggle_item_visibility(KelvoranQt& win, QTreeWidgetItem* node)
{
    // Clicks are ignored while the item list is being updated, because its rows and their indices
    // are then in flux.
    if (win._updating_item_list || node == nullptr)
        return;
    // The targets are taken by identity before the groups are synced: the sync rebuilds the tree,
    // which deletes the node and may move the items.
    const bool group = node->data(0, itc::KIND_ROLE).toString() != QLatin1String(kKindItem);
    const QString group_text = node->text(0).trimmed();
    std::vector<int> before;
    if (group) {
        before = itc::measurement_item_indices_under_tree_item(win, node);
    } else {
        const int index = itc::item_index_from_list_item(win, node);
        const std::vector<int> selected = itc::selected_measurement_item_indices(win);
        // A click on one of several selected rows acts on the whole selection; a click on any
        // other row acts on that row alone. With 1 and 4 selected, the eye of 4 toggles both,
        // while the eye of 7 toggles just 7.
        if (std::find(selected.begin(), selected.end(), index) != selected.end() && selected.size() > 1)
            before = selected;
        else if (valid_index(win, index))
            before = {index};
    }
    std::vector<std::uint64_t> uids;
    for (int i : before) {
        if (valid_index(win, i))
            uids.push_back(uid_at(win, i));
    }
    // From here on the row may be gone. What is still needed from it, the group flag and its text,
    // was copied above.
    node = nullptr;
    guarded_step(win, nullptr, [&win] { itc::sync_measurement_item_groups_from_tree(win); });
    std::vector<int> targets;
    // Turns the uids back into positions in the list as it is now. An item that no longer exists
    // is simply left out, and if none is left the click has no effect.
    for (std::uint64_t uid : uids) {
        for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
            if (win.takeoff_section().items[i].uid() == uid) {
                targets.push_back(static_cast<int>(i));
                break;
            }
        }
    }
    if (targets.empty())
        return;
    // A mixed choice is hidden first: with item 2 hidden and item 5 visible, one click hides both
    // and the next shows both. An item counts as hidden if either record says so.
    const bool all_hidden = std::all_of(targets.begin(), targets.end(), [&win](int i) {
        return win.takeoff_section()._hidden_item_ids.count(uid_at(win, i)) > 0 ||
               win.takeoff_section()._hidden_items.count(i) > 0;
    });
    for (int i : targets) {
        // Both records are changed together. If only the position were removed, the sync below
        // would bring it back from the uid.
        if (all_hidden) {
            win.takeoff_section()._hidden_item_ids.erase(uid_at(win, i));
            win.takeoff_section()._hidden_items.erase(i);
        } else {
            win.takeoff_section()._hidden_item_ids.insert(uid_at(win, i));
            win.takeoff_section()._hidden_items.insert(i);
            leave_isolate(win, i);
        }
    }
    // The item's name is read from its new position, since the list may have been reordered by the
    // sync.
    const QString node_text =
        group ? group_text : win.takeoff_section().items[static_cast<std::size_t>(targets[0])].name;
    sync_hidden(win);
    update_measurement_item_tree_visibility(win, targets);
    apply_measurement_visibility_fast(win);
    win.autosave_project();
    set_status(win, mv::eye_toggle_status(node_text, group, static_cast<int>(targets.size()), all_hidden));
}

void hide_selected_items(KelvoranQt& win)
{
    const std::vector<int> selected = itc::selected_measurement_item_indices(win);
    if (selected.empty())
        return;
    // Only the uids are added here, and the positions follow in sync_hidden(). The highlight is
    // left as it is, but a hidden item leaves the isolate state.
    for (int i : selected) {
        win.takeoff_section()._hidden_item_ids.insert(uid_at(win, i));
        leave_isolate(win, i);
    }
    sync_hidden(win);
    update_measurement_item_tree_visibility(win, selected);
    apply_measurement_visibility_fast(win);
    win.autosave_project();
    set_status(win, mv::hidden_items_status(static_cast<int>(selected.size())));
}

void unhide_selected_items(KelvoranQt& win)
{
    const std::vector<int> selected = itc::selected_measurement_item_indices(win);
    // Positions first: an item hidden by position alone becomes one by identity before it is shown.
    win.takeoff_section()._hidden_item_ids =
        hidden_ids_from_indices(win.takeoff_section().items, win.takeoff_section()._hidden_item_ids,
                                win.takeoff_section()._hidden_items);
    // Suppose positions 1 and 3 are hidden, no uids are recorded, and item 1 is selected. The step
    // above records both uids, this one removes that of item 1, and the sync then keeps item 3
    // hidden. Without the first step the sync would have lost item 3.
    for (int i : selected)
        win.takeoff_section()._hidden_item_ids.erase(uid_at(win, i));
    sync_hidden(win);
    update_measurement_item_tree_visibility(win, selected);
    apply_measurement_visibility_fast(win);
    win.autosave_project();
    set_status(win, mv::shown_items_status(static_cast<int>(selected.size())));
}

void hide_all_items(KelvoranQt& win)
{
    // Clearing first drops uids of items that no longer exist, so the set holds exactly those of
    // the present items. Isolating ends too, as there is nothing left to show alone.
    win.takeoff_section()._hidden_item_ids.clear();
    for (const Item& item : win.takeoff_section().items)
        win.takeoff_section()._hidden_item_ids.insert(item.uid());
    win._isolate_item_index.reset();
    win._isolate_item_indices.clear();
    sync_hidden(win);
    update_measurement_item_tree_visibility(win);
    apply_measurement_visibility_fast(win);
    win.autosave_project();
    set_status(win, QStringLiteral("Hidden all items."));
}

void unhide_all_items(KelvoranQt& win)
{
    // Both records are emptied directly, so no sync is needed. This goes further than hiding all:
    // the highlight, the isolate state and the earthworks' own hidden, highlighted and isolated
    // sets are cleared as well.
    win.takeoff_section()._hidden_item_ids.clear();
    win.takeoff_section()._hidden_items.clear();
    win.takeoff_section()._hidden_earthwork_ids.clear();
    win._highlight_earthwork_ids.clear();
    win._isolate_earthwork_ids.clear();
    win._earthwork_level_marks_visible = true;
    win._highlight_item_index.reset();
    win._highlight_item_indices.clear();
    win._isolate_item_index.reset();
    win._isolate_item_indices.clear();
    measurement_graphics::end_finish_overlap_review(win);
    update_measurement_item_tree_visibility(win);
    apply_measurement_visibility_fast(win);
    // The earthworks shown again show in their tree and on the plan too.
    guarded_step(win, "_unhide_all_items_earthworks", [&win] {
        earthwork_tree::refresh_label_controls(win);
        earthwork_tree::rebuild_items_list(win);
        earthwork_graphics::rebuild_graphics(win);
    });
    win.autosave_project();
    int measurements = 0;
    int earthworks = 0;
    // The counts cover the current page of the current PDF, although items were shown everywhere.
    // Each comparison adds 1 or 0, so without an open PDF both counts are 0.
    for (const Measurement& m : win.takeoff_section().measurements)
        measurements += win.pdf_section().current_pdf && m.pdf_path == *win.pdf_section().current_pdf &&
                        m.page_index == win.pdf_section().current_page;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
        earthworks += win.pdf_section().current_pdf && e.pdf_path == *win.pdf_section().current_pdf &&
                      e.page_index == win.pdf_section().current_page;
    set_status(win, mv::shown_all_status(measurements, earthworks));
}

void toggle_selected_item_highlight(KelvoranQt& win)
{
    const std::vector<int> chosen = chosen_items(win);
    if (chosen.empty())
        return;
    // Highlighting changes how strongly things are drawn, not which, so restoring the opacities is
    // enough here. Isolating renders the page again instead.
    const bool on = toggle_focus(win._highlight_item_index, win._highlight_item_indices, chosen);
    itc::rebuild_items_list_sorted(win);
    guarded_step(win, nullptr, [&win] { measurement_graphics::restore_item_opacities(win); });
    refresh_item_focus_buttons(win);
    set_status(win, mv::highlight_status(on, static_cast<int>(chosen.size())));
}

void toggle_selected_item_isolate(KelvoranQt& win)
{
    const std::vector<int> chosen = chosen_items(win);
    if (chosen.empty())
        return;
    // The choice is read before the list is rebuilt, since a rebuild may lose the selection it
    // came from. The count in the status is that of the chosen items, whether the mode went on or
    // off.
    const bool on = toggle_focus(win._isolate_item_index, win._isolate_item_indices, chosen);
    itc::rebuild_items_list_sorted(win);
    pdf_view::render_current_page(win);
    refresh_item_focus_buttons(win);
    set_status(win, mv::isolate_status(on, static_cast<int>(chosen.size())));
}

void clear_item_focus_modes(KelvoranQt& win)
{
    // Ends both focus modes and the overlap review together. Hidden items stay hidden, as neither
    // hidden record is touched.
    win._highlight_item_index.reset();
    win._highlight_item_indices.clear();
    win._isolate_item_index.reset();
    win._isolate_item_indices.clear();
    measurement_graphics::end_finish_overlap_review(win);
    itc::rebuild_items_list_sorted(win);
    pdf_view::render_current_page(win);
    refresh_item_focus_buttons(win);
    set_status(win, QStringLiteral("Item highlight/isolate cleared."));
}

bool clear_item_isolate_state(KelvoranQt& win, bool render)
{
    // Tells the caller whether there was anything to clear, and skips the costly rendering when
    // there was not. The highlight is kept.
    if (!win._isolate_item_index && win._isolate_item_indices.empty())
        return false;
    win._isolate_item_index.reset();
    win._isolate_item_indices.clear();
    // With render false only the state changes, and the caller has to update the tree, page and
    // buttons. If the rebuild or rendering throws, the opacities are restored so that what is
    // still drawn does not stay dimmed.
    if (render) {
        try {
            itc::rebuild_items_list_sorted(win);
            pdf_view::render_current_page(win);
        } catch (...) {
            guarded_step(win, nullptr, [&win] { measurement_graphics::restore_item_opacities(win); });
        }
        refresh_item_focus_buttons(win);
    }
    return true;
}

void update_measurement_item_tree_visibility(KelvoranQt& win,
                                             const std::optional<std::vector<int>>& item_indices)
{
    // Without indices every row is updated; with indices only those items and the groups above
    // them. An empty vector therefore touches no row, which is not the same as leaving the
    // argument out.
    QTreeWidget* tree = win.items_list;
    if (tree != nullptr) {
        // Setting icons and colours makes the tree report changed items. The blocker keeps these
        // repaints from looking like edits by the user.
        const QSignalBlocker blocker(tree);
        const std::set<int> wanted =
            item_indices ? std::set<int>(item_indices->begin(), item_indices->end()) : std::set<int>{};
        const std::set<int> highlight = present_set(win._highlight_item_index, win._highlight_item_indices);
        const std::set<int> isolate = present_set(win._isolate_item_index, win._isolate_item_indices);
        std::set<QTreeWidgetItem*> parents;
        for (QTreeWidgetItem* node : itc::iter_tree_items(tree)) {
            if (node->data(0, itc::KIND_ROLE).toString() != QLatin1String(kKindItem)) {
                if (!item_indices)
                    parents.insert(node);
                continue;
            }
            const int index = itc::item_index_from_list_item(win, node);
            // Rows whose index does not fit the present list are skipped, so a stale row cannot
            // read past the end of the items.
            if (!valid_index(win, index) || (item_indices && wanted.count(index) == 0))
                continue;
            const bool hidden = win.takeoff_section()._hidden_items.count(index) > 0;
            node->setIcon(0, tool_controller::item_visibility_icon(!hidden));
            const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
            QColor text =
                hidden ? QColor(QStringLiteral("#aaaaaa"))
                       : QColor(measurement_item_category_color_hex(item, win.takeoff_section().measurements,
                                                                    win.takeoff_section().items));
            // Later choices win: the isolate colour covers the highlight colour, which covers the
            // hidden or normal one. The text colour still tells a hidden item apart when its row
            // is highlighted.
            QColor background(hidden ? QStringLiteral("#3a1e1e") : QStringLiteral("#2e2e2e"));
            if (highlight.count(index) > 0)
                background = QColor(QStringLiteral("#243b5f"));
            if (isolate.count(index) > 0)
                background = QColor(QStringLiteral("#274d35"));
            node->setForeground(0, text);
            node->setBackground(0, background);
            // Groups can be nested, so the whole chain of parents is collected. The set makes sure
            // a group shared by several items is worked out once.
            for (QTreeWidgetItem* up = node->parent(); up != nullptr; up = up->parent())
                parents.insert(up);
        }
        for (QTreeWidgetItem* parent : parents) {
            const std::vector<int> below = itc::measurement_item_indices_under_tree_item(win, parent);
            // A group shows the open eye as soon as one item below it is visible: with item 1
            // hidden and item 2 shown it is open. A group with no items gets the closed eye,
            // because any_of is false on an empty list.
            const bool any_visible = std::any_of(below.begin(), below.end(), [&win](int i) {
                return win.takeoff_section()._hidden_items.count(i) == 0;
            });
            parent->setIcon(0, tool_controller::item_visibility_icon(any_visible));
        }
    }
    guarded_step(win, nullptr, [&win] { itc::refresh_item_list_highlight(win); });
    refresh_item_focus_buttons(win);
}

void apply_measurement_visibility_fast(KelvoranQt& win)
{
    const std::size_t before = win.takeoff_section().measurements.size();
    // The measurements of the items hidden or shown again, unless the labels or focus change too.
    guarded_step(win, "_apply_measurement_visibility_fast",
                 [&win] { measurement_graphics::redraw_after_visibility_change(win); });
    // Hiding must change what is drawn, not what is stored. A different count is logged as an
    // error with both numbers, but nothing is undone here.
    if (win.takeoff_section().measurements.size() != before) {
        win._log_exception(
            QStringLiteral("_apply_measurement_visibility_fast_count_changed"),
            std::runtime_error(QStringLiteral("Measurement count changed during visibility refresh: "
                                              "%1 -> %2")
                                   .arg(before)
                                   .arg(win.takeoff_section().measurements.size())
                                   .toStdString()));
    }
    // The view shows the change at once, in one paint: the updates the scene has queued for what
    // went or came reach the view first, so that the paint covers them and none follows it.
    guarded_step(win, nullptr, [&win] {
        // Limited to the scene's queued calls, so other pending events keep their turn. repaint()
        // then paints immediately, where update() would only schedule a later paint.
        if (win.scene != nullptr)
            QCoreApplication::sendPostedEvents(win.scene, QEvent::MetaCall);
        if (win.view != nullptr && win.view->viewport() != nullptr)
            win.view->viewport()->repaint();
    });
}

void refresh_item_focus_buttons(KelvoranQt& win)
{
    if (QPushButton* button = win.btn_item_highlight) {
        // Setting the check mark from code must not be taken for a click by the user. The button
        // is on if either the single index or the set is filled.
        const QSignalBlocker blocker(button);
        button->setChecked(win._highlight_item_index || !win._highlight_item_indices.empty());
    }
    if (QPushButton* button = win.btn_item_isolate) {
        const QSignalBlocker blocker(button);
        button->setChecked(win._isolate_item_index || !win._isolate_item_indices.empty());
    }
    if (win.btn_label_mode != nullptr)
        win.btn_label_mode->setText(ml::label_button_text(win.display_section()._measurement_label_mode,
                                                          win.display_section()._measurement_label_tools));
    sync_label_tool_actions(win);
}

void on_change(KelvoranQt& win, Change)
{
    // The kind of change makes no difference. Mode and style are normalised in place, so values
    // that came in from elsewhere have the form the other functions here expect; nothing is
    // redrawn.
    win.display_section()._measurement_label_mode =
        ml::normalize_label_mode(win.display_section()._measurement_label_mode);
    win.display_section()._measurement_label_style =
        ml::normalize_label_style(win.display_section()._measurement_label_style);
    refresh_item_focus_buttons(win);
}

// ---- Connections --------------------------------------------------------------------------------

void connect_controls(KelvoranQt& win)
{
    struct ModeEntry
    {
        const char* text;
        const char* mode;
    };
    for (const ModeEntry& entry :
         {ModeEntry{"All labels", ml::MODE_ALL}, ModeEntry{"Focus labels", ml::MODE_FOCUS},
          ModeEntry{"Hide labels", ml::MODE_OFF}}) {
        // Copied into a QString that the lambda captures by value, because the entry lives only as
        // long as the loop.
        const QString mode = QString::fromLatin1(entry.mode);
        for (QAction* action : actions_with_text(win, QString::fromLatin1(entry.text)))
            bind(win, action, "set_measurement_label_mode",
                 [&win, mode] { set_measurement_label_mode(win, mode); });
    }
    for (QAction* action : actions_with_text(win, QStringLiteral("Label style...")))
        bind(win, action, "action_edit_measurement_label_style",
             [&win] { action_edit_measurement_label_style(win); });
    for (QAction* action : actions_with_text(win, QStringLiteral("Clear tool labels")))
        bind(win, action, "clear_measurement_label_tools", [&win] { clear_measurement_label_tools(win); });
    for (auto it = win._label_tool_actions.cbegin(); it != win._label_tool_actions.cend(); ++it) {
        const QString key = it.key();
        for (QAction* action : it.value()) {
            if (action == nullptr)
                continue;
            // These actions need to pass on whether they are checked, so they are connected to
            // toggled by hand and then marked as bound. The key is captured by value, as the
            // iterator will be gone when the slot runs.
            QObject::connect(action, &QAction::toggled, &win,
                             safe_slot(
                                 QStringLiteral("set_measurement_label_tool"),
                                 [&win, key](bool checked) { set_measurement_label_tool(win, key, checked); },
                                 &win, true));
            mark_bound(action);
        }
    }

    struct FocusEntry
    {
        const char* operation;
        void (*run)(KelvoranQt&);
    };
    // Maps operation names to the functions that perform them. A new command of this kind needs an
    // entry here and an action that carries the same operation name.
    const FocusEntry entries[] = {
        {"toggle_selected_item_highlight", toggle_selected_item_highlight},
        {"toggle_selected_item_isolate", toggle_selected_item_isolate},
        {"_hide_selected_items", hide_selected_items},
        {"_unhide_selected_items", unhide_selected_items},
        {"_hide_all_items", hide_all_items},
        {"_unhide_all_items", unhide_all_items},
        {"clear_item_focus_modes", clear_item_focus_modes},
    };
    for (const FocusEntry& entry : entries) {
        // The function pointer is copied for the lambda, because the entries array is gone once
        // this function returns.
        const auto run = entry.run;
        for (QAction* action : actions_for_operation(win, entry.operation))
            bind(win, action, entry.operation, [&win, run] { run(win); });
    }
    // The button and the menu actions run the same toggle, and the button's check mark is set
    // again from the stored state in refresh_item_focus_buttons().
    if (win.btn_item_highlight != nullptr) {
        win.btn_item_highlight->setToolTip(
            QStringLiteral("Highlight selected item's measurements and dim the rest"));
        win.btn_item_highlight->setStyleSheet(focus_button_style("#1f6feb", "#58a6ff"));
        bind(win, win.btn_item_highlight, "toggle_selected_item_highlight",
             [&win] { toggle_selected_item_highlight(win); });
    }
    if (win.btn_item_isolate != nullptr) {
        win.btn_item_isolate->setToolTip(QStringLiteral("Show only selected item's measurements"));
        win.btn_item_isolate->setStyleSheet(focus_button_style("#27ae60", "#63d98b"));
        bind(win, win.btn_item_isolate, "toggle_selected_item_isolate",
             [&win] { toggle_selected_item_isolate(win); });
    }
    // The test of eye_filter keeps a second call from installing another filter on the same
    // viewport. The swallow flag is the shared one in _graphics_ui, not the filter's own.
    if (win.items_list != nullptr && win.items_list->viewport() != nullptr && !win._graphics_ui->eye_filter) {
        win._graphics_ui->eye_filter = install_tree_eye_filter(
            win, win.items_list, &win._graphics_ui->_suppress_next_item_click,
            [&win](QTreeWidgetItem* node) { toggle_item_visibility(win, node); },
            QStringLiteral("item_visibility_click"));
    }
    // Brings the buttons and tool actions in line with the stored state once everything is
    // connected.
    refresh_item_focus_buttons(win);
}

} // namespace measurement_controls

namespace measurement_graphics {

void connect_controls(KelvoranQt& win)
{
    // The seams are registered before the controls are connected, so they are in place by the time
    // a command can be triggered.
    register_seams(win);
    measurement_controls::connect_controls(win);
}

} // namespace measurement_graphics

} // namespace kelvoran::ui
