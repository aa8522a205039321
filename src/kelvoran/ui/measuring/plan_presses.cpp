#include "kelvoran/ui/measuring/plan_presses.h"

#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/measuring/plan_preview.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/items/item_controller.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/finish_controller.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QLabel>
#include <QMouseEvent>

#include <chrono>

namespace kelvoran::ui::plan_presses {

namespace mf = kelvoran::measurement_finish;

namespace {

bool left_press(const QMouseEvent* event)
{
    return event->button() == Qt::LeftButton;
}

// The press Qt marks as the second of a double-click (platforms that deliver it at all): the
// double-click that follows finishes, so the press adds nothing.
bool second_press_of_double_click(const QMouseEvent* event)
{
    return event->flags().testFlag(Qt::MouseEventCreatedDoubleClick);
}

const Item* active_item(const KelvoranQt& win)
{
    if (!win.active_item_index || *win.active_item_index < 0 ||
        static_cast<std::size_t>(*win.active_item_index) >= win.takeoff_section().items.size())
        return nullptr;
    return &win.takeoff_section().items[static_cast<std::size_t>(*win.active_item_index)];
}

} // namespace

bool drawing_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (second_press_of_double_click(event))
        return true;
    if (!left_press(event))
        return false;
    collect_point(win, point);
    return true;
}

bool drawing_move(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (event->buttons().testFlag(Qt::MiddleButton) || win._temp_points.empty())
        return false;
    plan_previews::update_drawing_preview(win, point);
    return true;
}

namespace {

bool count_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (!left_press(event))
        return false;
    finish_controller::_add_count(win, point);
    return true;
}

bool opening_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    return left_press(event) && place_opening(win, point);
}

// The count and opening tools place on every press, the second of a double-click too: two quick
// clicks on symbols close together are a double-click to the system, and both symbols are there.
// Qt's widgets never see that second press (the double-click event stands in for it), so the
// double-click places; a platform that delivered the press as well must not place twice.
template <ToolHandler place> bool once_per_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (second_press_of_double_click(event))
        return true;
    return place(win, event, point);
}

// The cut-out base must still be there, on the page shown; a hole drawn on another page would join
// a polygon the user cannot see.
bool cutout_base_on_page(KelvoranQt& win)
{
    const Measurement* base =
        win._cutout_base_mid ? measurement_with_id(win.takeoff_section().measurements, *win._cutout_base_mid)
                             : nullptr;
    if (base != nullptr && win.pdf_section().current_pdf &&
        base->pdf_path == *win.pdf_section().current_pdf &&
        base->page_index == win.pdf_section().current_page)
        return true;
    finish_controller::clear_tool(win);
    win._cutout_base_mid.reset();
    win.mode = ToolMode::CutoutSelectBase;
    tool_controller::update_cursor(win);
    set_status(win, QString::fromLatin1(mf::kCutoutPickBaseStatus));
    return false;
}

} // namespace

void register_tool_handlers(ToolHandlers& table)
{
    for (const ToolMode mode : {ToolMode::Wall, ToolMode::Polygon, ToolMode::CutoutDraw}) {
        table.add(mode, MouseStep::Press, drawing_press);
        table.add(mode, MouseStep::DoubleClick,
                  [](KelvoranQt& win, QMouseEvent*, const QPointF&) { return finish_on_double_click(win); });
    }
    for (const ToolMode mode : {ToolMode::Scale, ToolMode::Wall, ToolMode::Polygon, ToolMode::CutoutDraw})
        table.add(mode, MouseStep::Move, drawing_move);
    table.add(ToolMode::Count, MouseStep::Press, once_per_press<count_press>);
    table.add(ToolMode::Count, MouseStep::DoubleClick, count_press);
    table.add(ToolMode::Opening, MouseStep::Press, once_per_press<opening_press>);
    table.add(ToolMode::Opening, MouseStep::DoubleClick, opening_press);
    table.add(ToolMode::CutoutSelectBase, MouseStep::Press,
              [](KelvoranQt& win, QMouseEvent* event, const QPointF& point) {
                  return left_press(event) && pick_cutout_base(win, point);
              });
}

void update_coords_label(KelvoranQt& win, const QPointF& scene_point)
{
    if (win.lbl_coords == nullptr)
        return;
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (win._last_coord_label_secs > 0.0 && now - win._last_coord_label_secs < kCoordsLabelInterval)
        return;
    win._last_coord_label_secs = now;
    win.lbl_coords->setText(
        QStringLiteral("X:%1 Y:%2").arg(scene_point.x(), 0, 'f', 1).arg(scene_point.y(), 0, 'f', 1));
}

bool collect_point(KelvoranQt& win, const QPointF& scene_point)
{
    if (win.mode == ToolMode::CutoutDraw && !cutout_base_on_page(win))
        return false;
    const Point p =
        constrained_click_point(win.mode, Point{scene_point.x(), scene_point.y()}, win._temp_points,
                                tool_controller::ortho_switches(win), tool_controller::ortho_reach(win));
    // Snapping pulls a press near the last point onto it: a repeat would store a zero-length edge.
    if (mf::repeats_last_point(win._temp_points, p))
        return false;
    win._temp_points.push_back(p);
    const QPointF at(p.x, p.y);
    if (win.mode == ToolMode::Wall)
        tool_controller::draw_temp_marker(win, at);
    plan_previews::update_poly_preview_fill(win, at);
    plan_previews::refresh_live_preview_label_at(win, at);
    return true;
}

bool pick_cutout_base(KelvoranQt& win, const QPointF& scene_point)
{
    std::optional<int> id;
    try {
        id = selection_controller::pick_at(win, Point{scene_point.x(), scene_point.y()});
    } catch (...) {
        id.reset();
    }
    const Measurement* base = id ? measurement_with_id(win.takeoff_section().measurements, *id) : nullptr;
    if (base == nullptr) {
        set_status(win, QString::fromLatin1(mf::kCutoutPickBaseStatus));
        return true;
    }
    // A wall's value takes no holes: a hole in it would report a deduction that never happens.
    if (!mf::is_cutout_base_type(base->typ) || base->points.size() < 3) {
        set_status(win, QString::fromLatin1(mf::kCutoutInvalidBaseStatus));
        return true;
    }
    const int base_id = base->id;
    win._cutout_base_mid = base_id;
    const auto template_index = win._cutout_template_idx;
    const bool template_valid =
        template_index && *template_index >= 0 &&
        static_cast<std::size_t>(*template_index) < win.takeoff_section().items.size() &&
        win.takeoff_section().items[static_cast<std::size_t>(*template_index)].typ == QLatin1String("Cutout");
    if (!template_valid) {
        // The form records its own undo step before the item goes in, so an Undo of an earlier
        // edit never takes the new item away unannounced.
        const bool made = item_dialog_controller::open_item_setup_new(win, QStringLiteral("Cutout"));
        win._cutout_base_mid = base_id;
        const Item* made_item = active_item(win);
        if (!made || made_item == nullptr || made_item->typ != QLatin1String("Cutout")) {
            win.mode = ToolMode::Select;
            tool_controller::update_cursor(win);
            return true;
        }
        win._cutout_template_idx = win.active_item_index;
    } else {
        win.active_item_index = *template_index;
    }
    win.mode = ToolMode::CutoutDraw;
    finish_controller::clear_tool(win);
    tool_controller::update_cursor(win);
    set_status(win, QString::fromLatin1(mf::kCutoutDrawStatus));
    return true;
}

bool place_opening(KelvoranQt& win, const QPointF& scene_point)
{
    Json data = win.memory_section()._opening_defaults;
    if (!data.is_object() || data.empty()) {
        // Nothing to place with: the opening form asks first, from empty defaults.
        data = Json::object();
        if (const auto& run = item_flow_seams(win).run_opening_dialog) {
            const std::optional<Json> result = run(win, Json::object());
            if (!result || !result->is_object())
                return true;
            data = *result;
            win.memory_section()._opening_defaults = data;
        }
    }
    const auto& add = item_flow_seams(win)._add_opening;
    if (!add) {
        set_status(win, QString::fromLatin1(kOpeningsLaterStatus));
        return true;
    }
    const std::optional<int> previous = win.active_item_index;
    add(win, scene_point.x(), scene_point.y(), data);
    const std::optional<int> target = win.active_item_index ? win.active_item_index : previous;
    if (target) {
        guarded_step(win, "place_opening_activate",
                     [&win, &target] { tool_controller::_activate_item_index(win, *target, true, false); });
    }
    win.mode = ToolMode::Opening;
    return true;
}

bool finish_on_double_click(KelvoranQt& win)
{
    const std::size_t n = win._temp_points.size();
    bool handled = false;
    if (win.mode == ToolMode::Polygon) {
        const Item* item = active_item(win);
        const std::size_t needed = item != nullptr && item->typ == QLatin1String("Linear") ? 2 : 3;
        if (n < needed)
            return false;
        handled = finish_controller::_finish_polygon(win);
    } else if (win.mode == ToolMode::Wall) {
        if (n < 2)
            return false;
        handled = finish_controller::_finish_wall(win);
    } else if (win.mode == ToolMode::CutoutDraw) {
        if (n < 3)
            return false;
        handled = finish_controller::_finish_cutout(win);
    }
    tool_controller::update_cursor(win);
    return handled;
}

} // namespace kelvoran::ui::plan_presses
