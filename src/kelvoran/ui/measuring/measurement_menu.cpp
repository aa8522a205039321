#include "kelvoran/ui/measuring/measurement_menu.h"

#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/measuring/segment_split.h"
#include "kelvoran/ui/items/item_move.h"
#include "kelvoran/ui/layout/layout_panels.h"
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

namespace kelvoran::ui::measurement_menu {

namespace {

MenuEntry entry(const char* text, bool enabled = true)
{
    return MenuEntry{QString::fromLatin1(text), enabled, QString()};
}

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

// The measurement the pick at the point means, an action's primary for a cut-out.
std::optional<int> picked_measurement(KelvoranQt& win, const QPointF& sp)
{
    std::optional<int> id;
    try {
        id = measurement_at_point(win.measurements, win.items, selection_controller::pick_scope(win),
                                  Point{sp.x(), sp.y()});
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
    if (const auto primary =
            primary_measurement_for_action(win.measurements, win.items, *id, make_cutout_area_link_id))
        return win.measurements[*primary].id;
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
    if (!measurement.opening_kind.isEmpty()) {
        entries.push_back(MenuEntry{});
        entries.push_back(entry(kRelinkOpening));
    }
    return entries;
}

void open_measurement_menu(KelvoranQt& win, int id, const QPointF& press_point, const QPoint& global_pos)
{
    const Measurement* m = measurement_with_id(win.measurements, id);
    if (m == nullptr)
        return;
    QMenu menu(&win);
    for (const MenuEntry& e : measurement_menu_entries(*m)) {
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
    QAction* chosen = win.prompts.run_menu(menu, global_pos);
    if (chosen == nullptr || !chosen->isEnabled())
        return;
    run_entry(win, chosen->text(), id, press_point);
}

bool right_press(KelvoranQt& win, QMouseEvent* event, const QPointF& press_point)
{
    const QPoint global = event->globalPosition().toPoint();
    if (win.mode == ToolMode::Edit && win._edit_mid) {
        if (measurement_with_id(win.measurements, *win._edit_mid) != nullptr)
            open_measurement_menu(win, *win._edit_mid, press_point, global);
        return true;
    }
    // The earthworks' menu comes first once earthworks are drawn, and the selection's own menu
    // (several selected measurements) once it exists.
    const std::optional<int> hit = picked_measurement(win, press_point);
    if (!hit)
        return false;
    vertex_controller::_enter_edit_mode(win, *hit);
    if (measurement_with_id(win.measurements, *hit) != nullptr)
        open_measurement_menu(win, *hit, press_point, global);
    return true;
}

} // namespace kelvoran::ui::measurement_menu
