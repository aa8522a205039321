/*
 * Links an opening to another wall by a click on the plan. Starting stores the opening's id and
 * switches the tool mode; from then on the registered press handler sends a left press to the
 * finishing step and a right press to the cancel. A refused click leaves mode and id as they are,
 * so the user can click again. An accepted one changes the link, then redraws, refreshes and saves
 * what depends on it.
 */
#include "kelvoran/ui/measuring/opening_relink.h"

#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/measurement_menu_state.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QMouseEvent>

#include <vector>

namespace kelvoran::ui::opening_relink {

namespace {

// Cancel, a lost opening and a finished link all end here, so the stored id is dropped together
// with the mode.
void end_mode(KelvoranQt& win)
{
    win._menu_ui->_pending_opening_relink_mid.reset();
    win.mode = ToolMode::Select;
    tool_controller::update_cursor(win);
}

bool relink_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (event->button() == Qt::LeftButton)
        return _finish_opening_relink(win, point);
    if (event->button() == Qt::RightButton) {
        cancel_opening_relink(win);
        return true;
    }
    return false;
}

// An empty id or one without a measurement is passed over, so the caller can hand in a former wall
// that may not exist. Duplicates are not dropped: a relink to the same wall asks for it twice.
void redraw(KelvoranQt& win, const std::vector<std::optional<int>>& ids)
{
    const auto& single = item_flow_seams(win)._redraw_single_measurement;
    if (!single)
        return;
    for (const std::optional<int>& id : ids) {
        if (!id)
            continue;
        if (const auto index = measurement_index_of_id(win.takeoff_section().measurements, *id))
            guarded_step(win, nullptr, [&win, &single, &index] { single(win, static_cast<int>(*index)); });
    }
}

} // namespace

void _start_opening_relink(KelvoranQt& win, int opening_mid)
{
    win._menu_ui->_pending_opening_relink_mid = opening_mid;
    win.mode = ToolMode::OpeningRelinkSelectWall;
    tool_controller::update_cursor(win);
    guarded_step(win, nullptr, [&win, opening_mid] {
        selection_controller::set_measurement_graphics_selected(win, opening_mid, true);
    });
    set_status(
        win,
        QStringLiteral(
            "Relink opening: click the Wall measurement to link this opening to, or right-click to cancel."));
}

void cancel_opening_relink(KelvoranQt& win)
{
    end_mode(win);
    set_status(win, QStringLiteral("Relink opening cancelled."));
}

bool _finish_opening_relink(KelvoranQt& win, const QPointF& scene_point)
{
    const std::optional<int> pending = win._menu_ui->_pending_opening_relink_mid;
    const Measurement* opening =
        pending ? measurement_with_id(win.takeoff_section().measurements, *pending) : nullptr;
    // No stored id, no measurement with it and a measurement that is no opening all end the tool
    // in the same way.
    if (opening == nullptr || opening->opening_kind.isEmpty()) {
        end_mode(win);
        set_status(win, QStringLiteral("Relink opening cancelled: opening was not found."));
        return true;
    }
    const Measurement* hit = selection_controller::measurement_from_graphics_item(
        win, selection_controller::item_at(win, scene_point));
    // Only a click that finds no measurement by its graphic searches nearby. A click that finds an
    // area is refused below, even with a wall within reach.
    if (hit == nullptr) {
        const std::optional<int> near = linear_measurement_near_point(
            win.takeoff_section().measurements, selection_controller::pick_scope(win),
            Point{scene_point.x(), scene_point.y()}, kWallReach);
        hit = near ? measurement_with_id(win.takeoff_section().measurements, *near) : nullptr;
    }
    if (hit == nullptr || hit->typ != QLatin1String("Wall")) {
        set_status(win,
                   QStringLiteral("Relink opening: click a Wall measurement, or right-click to cancel."));
        return true;
    }
    if (hit->pdf_path != opening->pdf_path || hit->page_index != opening->page_index) {
        set_status(win, QStringLiteral("Relink opening: selected wall must be on the same PDF page."));
        return true;
    }
    // The ids are taken now because the pointers into the measurements are not used once the undo
    // step is pushed.
    const int wall_id = hit->id;
    const int opening_id = opening->id;
    const QString wall_name =
        hit->item_idx >= 0 && static_cast<std::size_t>(hit->item_idx) < win.takeoff_section().items.size()
            ? win.takeoff_section().items[static_cast<std::size_t>(hit->item_idx)].name
            : QStringLiteral("-");
    // Read before the link is overwritten, or the former wall could not be redrawn and refreshed.
    const std::optional<int> old_parent = opening->opening_link_mid;

    // Pushed while the old link still stands, so that undo can bring it back.
    state_controller::push_undo(win, QString::fromLatin1(kUndoNote));
    if (const auto index = measurement_index_of_id(win.takeoff_section().measurements, opening_id))
        win.takeoff_section().measurements[*index].opening_link_mid = wall_id;
    end_mode(win);
    win.takeoff_section()._opening_links_dirty = false;
    // The walls' deductions changed: the quantities are stale before anything is redrawn.
    announce(win, Change::MeasurementsChanged);
    redraw(win, {opening_id, old_parent, wall_id});
    if (const auto& refresh = item_flow_seams(win)._refresh_finish_layer_snapshots) {
        // The former wall loses the opening, so it is a source too: a change from wall 3 to wall 8
        // gives 8 and 3, a first link gives 8 alone.
        std::vector<int> sources{wall_id};
        if (old_parent)
            sources.push_back(*old_parent);
        guarded_step(win, nullptr,
                     [&win, &refresh, &sources] { refresh(win, std::optional<std::vector<int>>(sources)); });
    }
    win.refresh_summaries();
    win.autosave_project();
    set_status(win, QStringLiteral("Opening linked to wall: %1.").arg(wall_name));
    return true;
}

void register_tool_handlers(ToolHandlers& table)
{
    table.add(ToolMode::OpeningRelinkSelectWall, MouseStep::Press, relink_press);
}

} // namespace kelvoran::ui::opening_relink
