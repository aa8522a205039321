/*
 * Builds the context menu of one earthwork, decides which entries apply to its kind and point
 * count, and runs the chosen one. A right press leads to the menu, the chosen text goes to
 * run_entry, and that dispatches to an action here or in another controller. Earthworks are passed
 * around by id and looked up again after each undo step, since list positions and references may
 * no longer hold then. Edits of a single record end in one shared sequence that recalculates,
 * redraws, re-enters edit mode, refreshes the table and saves. The point-to-point actions only
 * start here; finish_segment_action completes them once both points are known.
 */
#include "kelvoran/ui/earthworks/earthwork_menu.h"

#include "kelvoran/earthworks/earthwork_edits.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/measuring/segment_split.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_editing.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_sides.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/measuring/segment_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

namespace kelvoran::ui::earthwork_menu {

namespace {

// Gives the position of the first earthwork with this id, or nothing. The position is good only
// until the list changes, which is why callers ask again after push_undo.
std::optional<std::size_t> index_of(const KelvoranQt& win, int id)
{
    for (std::size_t i = 0; i < win.takeoff_section().earthworks.size(); ++i) {
        if (win.takeoff_section().earthworks[i].id == id)
            return i;
    }
    return std::nullopt;
}

bool is_line(const EarthworkMeasurement& e)
{
    return earthwork_is_line_kind(e.kind);
}

// Takes the larger of the stored counter and one past the highest id in use, and at least 1. With
// the counter at 4 and ids 2 and 7 in the list the result is 8. The counter itself is not
// advanced; the caller stores the new value once the id is used.
int next_id(KelvoranQt& win)
{
    int next = std::max(win.takeoff_section()._next_earthwork_id, 1);
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
        next = std::max(next, e.id + 1);
    return next;
}

// What an edit of one earthwork's record is followed by: recalculated, drawn, in edit, listed.
void after_edit(KelvoranQt& win, int id)
{
    // If the id is gone, recalculation and row selection are skipped, while the redraw, the table
    // refresh and the saving still run.
    if (const std::optional<std::size_t> i = index_of(win, id))
        earthwork_controller::recalculate(win, win.takeoff_section().earthworks[*i]);
    guarded_step(win, "_rebuild_earthwork_graphics", [&win] { earthwork_graphics::rebuild_graphics(win); });
    earthwork_selection::enter_edit_mode(win, id);
    guarded_step(win, "refresh_earthworks_table", [&win] { earthwork_controller::refresh_table(win); });
    // The position is looked up afresh after the steps above, and the row is selected only once
    // the table has been refreshed.
    if (const std::optional<std::size_t> i = index_of(win, id))
        earthwork_editing::reselect_row(win, *i);
    win.refresh_summaries();
    win.autosave_project();
}

// The other earthworks a line may take the identity of, in list order.
std::vector<std::size_t> compatible_targets(const KelvoranQt& win, const EarthworkMeasurement& e)
{
    // The result holds list positions, so it must be used before the list changes. The earthwork
    // itself is left out by id.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < win.takeoff_section().earthworks.size(); ++i) {
        const EarthworkMeasurement& other = win.takeoff_section().earthworks[i];
        if (other.id != e.id && earthwork_kinds_compatible(other.kind, e.kind))
            out.push_back(i);
    }
    return out;
}

// The list of targets as "{name} [{kind label}]"; the chosen earthwork's id, none on Cancel.
std::optional<int> choose_target(KelvoranQt& win, const QString& title,
                                 const std::vector<std::size_t>& targets)
{
    QStringList entries;
    for (const std::size_t i : targets) {
        const EarthworkMeasurement& t = win.takeoff_section().earthworks[i];
        entries << QStringLiteral("%1 [%2]").arg(t.name, earthwork_kind_label(earthwork_key(t.kind)));
    }
    const std::optional<int> chosen =
        win.prompts.list_entry(&win, title, QStringLiteral("Target item:"), entries, 0);
    if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= targets.size())
        return std::nullopt;
    // An id is returned instead of a position because callers take an undo step before they use
    // it.
    return win.takeoff_section().earthworks[targets[static_cast<std::size_t>(*chosen)]].id;
}

MenuEntry entry(const char* text, bool enabled = true)
{
    return MenuEntry{QString::fromLatin1(text), enabled, false, false};
}

} // namespace

// Enabling follows the points that must remain. A line needs two, so "Delete point" is offered
// from three on; other kinds need three, so it is offered from four on. The labels also serve as
// keys in run_entry, so each must stay unique.
std::vector<MenuEntry> earthwork_menu_entries(const KelvoranQt& win, const EarthworkMeasurement& e)
{
    const bool line = is_line(e);
    const std::size_t n = e.points.size();
    const QString kind = earthwork_key(e.kind);
    // Both slope entries share this condition: the kind must be an excavation with at least three
    // points, enough for an area.
    const bool excavation = kind == QLatin1String("excavation") && n >= 3;
    MenuEntry show = entry(kShowSlopeSides, excavation);
    show.checkable = true;
    // The tick mirrors the window's set of ids with visible slope sides, and is set even when the
    // entry is disabled.
    show.checked = win._show_earthwork_slope_side_ids.count(e.id) > 0;
    return {
        entry(kAddPoint, line ? n >= 2 : n >= 3),
        entry(kDeletePoint, line ? n > 2 : n > 3),
        entry(kSplitHere, line && n >= 2),
        entry(kKerbs, kind == QLatin1String("road") && n >= 3),
        entry(kSlopeSides, excavation),
        show,
        MenuEntry{},
        entry(kMoveToItem, line),
        entry(kNewItem, line),
        entry(kMovePointToPoint, line && n >= 2),
        entry(kNewPointToPoint, line && n >= 2),
        MenuEntry{},
        entry(kDeleteEarthwork),
    };
}

// Rebuilds the entries from the earthwork's present state and refuses one that is disabled now,
// whatever the menu showed when it was opened.
bool run_entry(KelvoranQt& win, int id, const QString& text, const QPointF& sp)
{
    const std::optional<std::size_t> found = index_of(win, id);
    if (!found)
        return false;
    // Starts as false, so a text that matches no entry is refused just like a disabled one.
    // Separators have no text and are passed over.
    bool enabled = false;
    for (const MenuEntry& e : earthwork_menu_entries(win, win.takeoff_section().earthworks[*found])) {
        if (!e.text.isEmpty() && e.text == text)
            enabled = e.enabled;
    }
    if (!enabled)
        return false;
    if (text == QLatin1String(kAddPoint)) {
        // The undo step is taken here because insert_point_at and delete_point_near take none
        // themselves. Splitting, moving and renaming take their own, once their checks or
        // questions are done.
        state_controller::push_undo(win, QString::fromLatin1(kGeometryUndo));
        insert_point_at(win, id, sp);
    } else if (text == QLatin1String(kDeletePoint)) {
        state_controller::push_undo(win, QString::fromLatin1(kGeometryUndo));
        delete_point_near(win, id, sp);
    } else if (text == QLatin1String(kSplitHere)) {
        split_here(win, id, sp);
    } else if (text == QLatin1String(kKerbs)) {
        earthwork_sides::start_edge_selection(win, id);
    } else if (text == QLatin1String(kSlopeSides)) {
        // The menu's earthwork is the one in edit: the choice starts from it.
        earthwork_selection::enter_edit_mode(win, id);
        earthwork_sides::start_slope_side_selection(win);
    } else if (text == QLatin1String(kShowSlopeSides)) {
        earthwork_sides::toggle_slope_sides_visible(win, id);
    } else if (text == QLatin1String(kMoveToItem)) {
        move_to_item(win, id);
    } else if (text == QLatin1String(kNewItem)) {
        make_new_item(win, id);
    } else if (text == QLatin1String(kMovePointToPoint)) {
        // The word "move" or "new" selects the action; finish_segment_action tests for the same
        // word "move".
        segment_controller::_start_segment_item_action(win, QStringLiteral("earthwork"), id,
                                                       QStringLiteral("move"));
    } else if (text == QLatin1String(kNewPointToPoint)) {
        segment_controller::_start_segment_item_action(win, QStringLiteral("earthwork"), id,
                                                       QStringLiteral("new"));
    } else if (text == QLatin1String(kDeleteEarthwork)) {
        // The id is passed along with the Menu source, so that the deletion is aimed at the
        // earthwork whose menu was opened.
        earthwork_editing::delete_selected_earthworks(win, earthwork_editing::DeleteSource::Menu, id);
    } else {
        return false;
    }
    // True says that the entry was enabled and dispatched; the results of the actions themselves
    // are not passed on.
    return true;
}

void open_earthwork_menu(KelvoranQt& win, int id, const QPointF& press_point, const QPoint& global_pos)
{
    const std::optional<std::size_t> found = index_of(win, id);
    if (!found)
        return;
    QMenu menu(&win);
    for (const MenuEntry& e : earthwork_menu_entries(win, win.takeoff_section().earthworks[*found])) {
        if (e.text.isEmpty()) {
            // Qt draws the separator as an action of its own, but only the actions added below
            // carry a text that run_entry knows.
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(e.text);
        action->setEnabled(e.enabled);
        if (e.checkable) {
            guarded_step(win, nullptr, [action, &e] {
                action->setCheckable(true);
                action->setChecked(e.checked);
            });
        }
    }
    QAction* chosen = win.prompts.run_menu(menu, global_pos);
    // A null action means the menu was closed without a choice.
    if (chosen == nullptr || !chosen->isEnabled())
        return;
    // Only the id and the text go on, not the list index found above, so an earthwork that
    // vanished while the menu was open simply makes run_entry return false.
    run_entry(win, id, chosen->text(), press_point);
}

bool right_press(KelvoranQt& win, QMouseEvent* event, const QPointF& press_point)
{
    // Without an event the menu position falls back to a null QPoint, that is (0, 0).
    const QPoint global = event != nullptr ? event->globalPosition().toPoint() : QPoint();
    if (win.mode == ToolMode::EarthworkEdit && win._earthwork_edit_id) {
        // An earthwork that an Undo took away opens no menu; the press is still handled.
        const int id = *win._earthwork_edit_id;
        if (index_of(win, id))
            open_earthwork_menu(win, id, press_point, global);
        return true;
    }
    // Outside vertex edit the pick decides. False here leaves the press unhandled, so the caller
    // can go on to other targets.
    if (!earthwork_selection::right_pick(win, press_point))
        return false;
    // The pick reports its earthwork through _earthwork_edit_id, so the id is read from there
    // after the call.
    if (win._earthwork_edit_id && index_of(win, *win._earthwork_edit_id))
        open_earthwork_menu(win, *win._earthwork_edit_id, press_point, global);
    return true;
}

// Changes the points in place and takes no undo step, so the caller must have taken one. When the
// point cannot be inserted, nothing is recalculated or saved.
bool insert_point_at(KelvoranQt& win, int id, const QPointF& point)
{
    const std::optional<std::size_t> i = index_of(win, id);
    if (!i || !earthwork_insert_point_at(win.takeoff_section().earthworks[*i], Point{point.x(), point.y()}))
        return false;
    after_edit(win, id);
    return true;
}

// Like insert_point_at, it relies on the caller for the undo step and returns false without any
// follow-up when no point was deleted.
bool delete_point_near(KelvoranQt& win, int id, const QPointF& point)
{
    const std::optional<std::size_t> i = index_of(win, id);
    if (!i || !earthwork_delete_point_near(win.takeoff_section().earthworks[*i], Point{point.x(), point.y()}))
        return false;
    after_edit(win, id);
    return true;
}

bool split_here(KelvoranQt& win, int id, const QPointF& point)
{
    const std::optional<std::size_t> i = index_of(win, id);
    if (!i || !is_line(win.takeoff_section().earthworks[*i]) ||
        win.takeoff_section().earthworks[*i].points.size() < 2)
        return false;
    // The projection is tried only for its success: a point that cannot be placed on the line ends
    // the split before an undo step exists.
    if (!project_point_onto_polyline(Point{point.x(), point.y()},
                                     win.takeoff_section().earthworks[*i].points))
        return false;
    state_controller::push_undo(win, QString::fromLatin1(kSplitUndo));
    // The undo step may have re-read the list, so the position from above is replaced before it is
    // used for writing.
    const std::optional<std::size_t> at = index_of(win, id);
    if (!at)
        return false;
    // The id for the second part is worked out after the undo step, from the list as it is now.
    const int second = next_id(win);
    const std::optional<std::size_t> copy =
        earthwork_split_line(win.takeoff_section().earthworks, *at, Point{point.x(), point.y()}, second);
    if (!copy)
        return false;
    // The counter moves on only after a successful split. If the second part got id 8, the next
    // free one is 9.
    win.takeoff_section()._next_earthwork_id = second + 1;
    // after_edit recalculates only the earthwork with the given id, so the second part needs its
    // own call. It comes first, while the position in copy still fits the list.
    earthwork_controller::recalculate(win, win.takeoff_section().earthworks[*copy]);
    after_edit(win, id);
    return true;
}

void move_to_item(KelvoranQt& win, int id)
{
    const std::optional<std::size_t> i = index_of(win, id);
    if (!i)
        return;
    const std::vector<std::size_t> targets = compatible_targets(win, win.takeoff_section().earthworks[*i]);
    if (targets.empty()) {
        win.prompts.information(&win, QStringLiteral("Move to item"),
                                QStringLiteral("No compatible earthwork items available."));
        return;
    }
    const std::optional<int> target = choose_target(win, QStringLiteral("Move to item"), targets);
    if (!target)
        return;
    // The step is taken after the target was chosen, so that cancelling the list leaves the undo
    // history alone.
    state_controller::push_undo(win, QString::fromLatin1(kMoveUndo));
    // from is the item whose identity is taken, to is the earthwork on the plan that receives it.
    // Both are searched again by id.
    const std::optional<std::size_t> from = index_of(win, *target);
    const std::optional<std::size_t> to = index_of(win, id);
    if (!from || !to)
        return;
    // The source is a copy while e refers to the list element, so writing e cannot alter what is
    // still to be read.
    const EarthworkMeasurement t = win.takeoff_section().earthworks[*from];
    EarthworkMeasurement& e = win.takeoff_section().earthworks[*to];
    // Only the item's identity moves over: kind, name, unit, colour, codes and sub-rows. The id,
    // the points and the other fields stay, and after_edit recalculates with the new sub-rows.
    e.kind = t.kind;
    e.name = t.name;
    e.unit = t.unit;
    e.color = t.color;
    e.evs_class = t.evs_class;
    e.evs_code = t.evs_code;
    e.subcomponents = t.subcomponents;
    after_edit(win, id);
}

// No record is added: the same earthwork keeps its id and points and becomes an item of its own
// through a new name and empty codes.
void make_new_item(KelvoranQt& win, int id)
{
    const std::optional<std::size_t> i = index_of(win, id);
    if (!i)
        return;
    const std::optional<QString> name =
        win.prompts.text(&win, QStringLiteral("New item from earthwork"), QStringLiteral("Item name:"),
                         win.takeoff_section().earthworks[*i].name + QStringLiteral(" copy"));
    // A cancelled prompt and a name of blanks both end here, before the undo step.
    if (!name || name->trimmed().isEmpty())
        return;
    state_controller::push_undo(win, QString::fromLatin1(kNewItemUndo));
    const std::optional<std::size_t> at = index_of(win, id);
    if (!at)
        return;
    EarthworkMeasurement& e = win.takeoff_section().earthworks[*at];
    e.name = name->trimmed();
    // The codes belonged to the former item, so the renamed one starts without any.
    e.evs_class.clear();
    e.evs_code.clear();
    after_edit(win, id);
}

// Cuts the stretch between two points out of a line and gives it the identity of a template: the
// chosen target for "move", otherwise a renamed copy of the line. Questions come first, then one
// undo step covers the whole change. From the cut onwards every exit returns true, cancelled
// prompts included, because the action counts as handled.
bool finish_segment_action(KelvoranQt& win, int id, const QString& action, const Point& first,
                           const Point& second)
{
    const std::optional<std::size_t> i = index_of(win, id);
    if (!i || !is_line(win.takeoff_section().earthworks[*i]))
        return false;
    // A copy is used because prompts and the undo step follow; the points for the cut and the
    // default name come from it.
    const EarthworkMeasurement e = win.takeoff_section().earthworks[*i];
    const std::optional<PolylineCut> cut = extract_polyline_between_points(e.points, first, second);
    if (!cut) {
        set_status(win, QString::fromLatin1(segment_split::kTooShortStatus));
        return true;
    }
    const bool move = action == QLatin1String("move");
    EarthworkMeasurement templ;
    if (move) {
        const std::vector<std::size_t> targets = compatible_targets(win, e);
        if (targets.empty()) {
            win.prompts.information(&win, QStringLiteral("Move point-to-point"),
                                    QStringLiteral("No compatible pipe/cable item exists."));
            return true;
        }
        const std::optional<int> target = choose_target(win, QStringLiteral("Move point-to-point"), targets);
        if (!target)
            return true;
        // The template is copied by value, so the undo step below cannot invalidate it.
        templ = win.takeoff_section().earthworks[*index_of(win, *target)];
    } else {
        const std::optional<QString> name =
            win.prompts.text(&win, QStringLiteral("Create item point-to-point"), QStringLiteral("Item name:"),
                             e.name + QStringLiteral(" copy"));
        if (!name || name->trimmed().isEmpty())
            return true;
        templ = e;
        // The source's id must not stay on the template, since the source line remains a separate
        // record; -1 marks it as having none.
        templ.id = -1;
        templ.name = name->trimmed();
        templ.evs_class.clear();
        templ.evs_code.clear();
    }
    state_controller::push_undo(win, move ? QStringLiteral("Move pipe/cable point-to-point")
                                          : QStringLiteral("Create pipe/cable item point-to-point"));
    const std::optional<std::size_t> at = index_of(win, id);
    if (!at)
        return true;
    // next is passed to the replacement and read again afterwards, so first_new keeps the starting
    // value. New parts are those with ids from first_new up to, but not including, next.
    int next = next_id(win);
    const int first_new = next;
    const int piece =
        earthwork_replace_with_stretch(win.takeoff_section().earthworks, *at, *cut, templ, next);
    // The maximum keeps the counter from moving backwards when it is already ahead of next.
    win.takeoff_section()._next_earthwork_id = std::max(win.takeoff_section()._next_earthwork_id, next);
    for (EarthworkMeasurement& part : win.takeoff_section().earthworks) {
        // The earthwork that was cut and the new parts are recalculated, the rest is left alone.
        // With id 3, first_new 8 and next 10, that means 3, 8 and 9.
        if (part.id == id || (part.id >= first_new && part.id < next))
            earthwork_controller::recalculate(win, part);
    }
    guarded_step(win, "_rebuild_earthwork_graphics", [&win] { earthwork_graphics::rebuild_graphics(win); });
    guarded_step(win, "refresh_earthworks_table", [&win] { earthwork_controller::refresh_table(win); });
    // Edit mode goes to the extracted piece and not to the original line, which is why after_edit,
    // bound to a single id, is not used here.
    earthwork_selection::enter_edit_mode(win, piece);
    if (const std::optional<std::size_t> p = index_of(win, piece))
        earthwork_editing::reselect_row(win, *p);
    win.refresh_summaries();
    win.autosave_project();
    set_status(win, move ? QStringLiteral("Pipe/cable segment moved to item.")
                         : QStringLiteral("Pipe/cable segment created as new item."));
    return true;
}

} // namespace kelvoran::ui::earthwork_menu
