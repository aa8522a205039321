/*
 * Builds and runs the right-press menus of the plan, one for a single measurement and one for a
 * selection. right_press decides which applies, the entry builders work out what is enabled from
 * the measurements as they stand, and run_menu shows the list and hands back the chosen action.
 * That action's text is then matched against the label constants to find the operation, so a label
 * is both what the user reads and the key of the dispatch.
 */
#include "kelvoran/ui/measuring/measurement_menu.h"

#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/measuring/segment_split.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_menu.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/finishes/offset_tool.h"
#include "kelvoran/ui/items/item_move.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/opening_relink.h"
#include "kelvoran/ui/measuring/segment_controller.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

namespace kelvoran::ui::measurement_menu {

namespace {

MenuEntry entry(const char* text, bool enabled = true)
{
    return MenuEntry{QString::fromLatin1(text), enabled, QString()};
}

// Matches the label against the single measurement's entries. A label without a branch does
// nothing and gives no sign of it, so a new entry of measurement_menu_entries needs one here too.
void run_entry(KelvoranQt& win, const QString& text, int id, const QPointF& sp)
{
    if (text == QLatin1String(kAddPoint)) {
        vertex_controller::action_add_point(win, id, sp);
    } else if (text == QLatin1String(kDeletePoint)) {
        vertex_controller::action_delete_point(win, id, sp);
    } else if (text == QLatin1String(kMoveToItem)) {
        item_tree_controller::move_selected_measurements_to_item(win, {id});
    } else if (text == QLatin1String(kNewItemFromSelection)) {
        item_tree_controller::make_selected_measurements_new_item(win, {id});
    } else if (text == QLatin1String(kSplitHere)) {
        segment_controller::split_here(win, id, sp);
    } else if (text == QLatin1String(kMovePointToPoint)) {
        segment_controller::_start_segment_item_action(win, QStringLiteral("measurement"), id,
                                                       QStringLiteral("move"));
    } else if (text == QLatin1String(kNewItemPointToPoint)) {
        segment_controller::_start_segment_item_action(win, QStringLiteral("measurement"), id,
                                                       QStringLiteral("new"));
    } else if (text == QLatin1String(kRelinkOpening)) {
        opening_relink::_start_opening_relink(win, id);
    }
}

// The labels for moving to an item and for a new item also occur in the single measurement's menu;
// the separate dispatch makes them take the whole set here. Only those two are handed the ids the
// menu was opened for; the other operations get no ids.
void run_selection_entry(KelvoranQt& win, const QString& text, const std::set<int>& ids)
{
    namespace cc = clipboard_controller;
    if (text == QLatin1String(kSelectionMove)) {
        cc::start_move_selected_measurements(win);
    } else if (text == QLatin1String(kSelectionRotatePoints)) {
        cc::start_rotate_selected_measurements(win);
    } else if (text == QLatin1String(kSelectionRotateAngle)) {
        cc::rotate_selected_measurements(win);
    } else if (text == QLatin1String(kSelectionMirrorHorizontal)) {
        cc::mirror_selected_measurements(win, QStringLiteral("horizontal"));
    } else if (text == QLatin1String(kSelectionMirrorVertical)) {
        cc::mirror_selected_measurements(win, QStringLiteral("vertical"));
    } else if (text == QLatin1String(kSelectionOffset)) {
        offset_tool::offset_selected_measurements(win);
    } else if (text == QLatin1String(kSelectionCopy)) {
        cc::copy_measurements(win);
    } else if (text == QLatin1String(kSelectionSplit)) {
        segment_controller::start_split_tool(win, true);
    } else if (text == QLatin1String(kMoveToItem)) {
        item_tree_controller::move_selected_measurements_to_item(win, ids);
    } else if (text == QLatin1String(kNewItemFromSelection)) {
        item_tree_controller::make_selected_measurements_new_item(win, ids);
    } else if (text == QLatin1String(kSelectionDelete)) {
        selection_controller::delete_selected_measurements(win);
    }
}

// Shows the entries and returns the enabled one chosen, or null.
QAction* run_menu(KelvoranQt& win, const std::vector<MenuEntry>& entries, const QPoint& global_pos,
                  QMenu& menu)
{
    for (const MenuEntry& e : entries) {
        if (e.text.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(e.text);
        if (!e.pending_operation.isEmpty()) {
            action->setProperty(panels::PENDING_OPERATION_PROPERTY, e.pending_operation);
            mark_not_available(action, e.pending_operation);
        } else {
            action->setEnabled(e.enabled);
        }
    }
    // The actions belong to the menu, so the caller has to keep it alive until it has read the
    // chosen text.
    QAction* chosen = win.prompts.run_menu(menu, global_pos);
    if (chosen == nullptr || !chosen->isEnabled())
        return nullptr;
    return chosen;
}

// The measurement the pick at the point means, an action's primary for a cut-out.
std::optional<int> picked_measurement(KelvoranQt& win, const QPointF& sp)
{
    std::optional<int> id;
    // A pick that throws counts as a miss, which leaves the graphic under the point as the second
    // way to find a measurement.
    try {
        id = selection_controller::pick_at(win, Point{sp.x(), sp.y()});
    } catch (...) {
        id.reset();
    }
    if (!id) {
        if (const Measurement* owner = selection_controller::measurement_from_graphics_item(
                win, selection_controller::item_at(win, sp)))
            id = owner->id;
    }
    if (!id)
        return std::nullopt;
    // The primary comes back as an index into the measurements, not as an id, hence the lookup.
    // Without one the picked id stands.
    if (const auto primary = primary_measurement_for_action(
            win.takeoff_section().measurements, win.takeoff_section().items, *id, make_cutout_area_link_id))
        return win.takeoff_section().measurements[*primary].id;
    return id;
}

} // namespace

std::vector<MenuEntry> measurement_menu_entries(const Measurement& measurement)
{
    const bool cuts = segment_split::can_cut(measurement);
    std::vector<MenuEntry> entries = {
        entry(kAddPoint),
        entry(kDeletePoint),
        entry(kSplitHere, cuts),
        MenuEntry{},
        entry(kMoveToItem),
        entry(kNewItemFromSelection),
        entry(kMovePointToPoint, cuts),
        entry(kNewItemPointToPoint, cuts),
    };
    // An ordinary measurement has eight entries with the separator; an opening gets ten, the added
    // separator and the relink entry at the end.
    if (!measurement.opening_kind.isEmpty()) {
        entries.push_back(MenuEntry{});
        entries.push_back(entry(kRelinkOpening));
    }
    return entries;
}

std::vector<MenuEntry> selection_menu_entries(const std::vector<Measurement>& measurements,
                                              const std::set<int>& ids)
{
    bool offsettable = false;
    bool cuts = false;
    // One suitable measurement is enough to enable an entry for the whole selection. A two-point
    // wall selected with a count enables both Split and Offset; with no matching id both stay
    // disabled.
    for (const Measurement& m : measurements) {
        if (ids.count(m.id) == 0)
            continue;
        cuts = cuts || segment_split::can_cut(m);
        // Whatever can be cut can be offset, and so can an area once it has three points: a
        // triangle qualifies, an area of two points does not.
        offsettable = offsettable || segment_split::can_cut(m) ||
                      (m.typ == QLatin1String("Area") && m.points.size() >= 3);
    }
    const MenuEntry offset = entry(kSelectionOffset, offsettable);
    return {
        entry(kSelectionMove),           entry(kSelectionRotatePoints),
        entry(kSelectionRotateAngle),    entry(kSelectionMirrorHorizontal),
        entry(kSelectionMirrorVertical), offset,
        entry(kSelectionCopy),           MenuEntry{},
        entry(kSelectionSplit, cuts),    entry(kMoveToItem),
        entry(kNewItemFromSelection),    MenuEntry{},
        entry(kSelectionDelete),
    };
}

bool _show_selected_measurements_context_menu(KelvoranQt& win, const QPoint& global_pos,
                                              const std::set<int>& ids)
{
    const bool any =
        std::any_of(win.takeoff_section().measurements.begin(), win.takeoff_section().measurements.end(),
                    [&ids](const Measurement& m) { return ids.count(m.id) > 0; });
    if (!any)
        return false;
    QMenu menu(&win);
    if (QAction* chosen =
            run_menu(win, selection_menu_entries(win.takeoff_section().measurements, ids), global_pos, menu))
        run_selection_entry(win, chosen->text(), ids);
    return true;
}

void open_measurement_menu(KelvoranQt& win, int id, const QPointF& press_point, const QPoint& global_pos)
{
    // The pointer serves only to build the entries before the menu opens; the operation gets the
    // id, so it does not depend on the measurements staying in place while the menu is up.
    const Measurement* m = measurement_with_id(win.takeoff_section().measurements, id);
    if (m == nullptr)
        return;
    QMenu menu(&win);
    if (QAction* chosen = run_menu(win, measurement_menu_entries(*m), global_pos, menu))
        run_entry(win, chosen->text(), id, press_point);
}

bool right_press(KelvoranQt& win, QMouseEvent* event, const QPointF& press_point)
{
    const QPoint global = event->globalPosition().toPoint();
    // In vertex edit the press is consumed even when the edited id no longer names a measurement,
    // so it falls through neither to the earthworks nor to the selection.
    if (win.mode == ToolMode::Edit && win._edit_mid) {
        if (measurement_with_id(win.takeoff_section().measurements, *win._edit_mid) != nullptr)
            open_measurement_menu(win, *win._edit_mid, press_point, global);
        return true;
    }
    // The earthwork in edit, else an earthwork under the press, comes first with its own menu.
    if (earthwork_menu::right_press(win, event, press_point))
        return true;
    const std::set<int> selected = selection_controller::current_selected_measurement_ids(win);
    const std::optional<int> hit = picked_measurement(win, press_point);
    const bool idle = !win.mode || win.mode == ToolMode::Select;
    // Outside the idle modes a selection of one is not enough. With only 7 selected there, a press
    // on 7 goes on to its own menu; with 7 and 9 selected, a press on 7 or on nothing opens the
    // selection's menu, while a press on 4 goes on to that of 4.
    if (!selected.empty() && (idle || selected.size() > 1) && (!hit || selected.count(*hit) > 0))
        return _show_selected_measurements_context_menu(win, global, selected);
    if (!hit)
        return false;
    // Vertex edit is entered before the menu shows, so the point entries are offered with that
    // mode already asked for. The id is looked up afresh afterwards, and the press counts as
    // handled whether or not it is found.
    vertex_controller::_enter_edit_mode(win, *hit);
    if (measurement_with_id(win.takeoff_section().measurements, *hit) != nullptr)
        open_measurement_menu(win, *hit, press_point, global);
    return true;
}

} // namespace kelvoran::ui::measurement_menu
