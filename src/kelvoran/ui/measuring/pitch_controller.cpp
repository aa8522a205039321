/*
 * Turns two clicks in mode `pitch` into one angle for a waiting caller. start_pitch_measurement
 * puts the callbacks on the window, press hands left clicks to pitch_press, and the second
 * accepted point leads to finish_pitch_measurement; a right press takes the cancel path, and
 * abandon_pitch_measurement drops the callbacks uncalled. The callbacks, the collected points and
 * the mode all live on the window, and the pending callbacks are taken off it before one of them
 * is run.
 */
#include "kelvoran/ui/measuring/pitch_controller.h"

#include "kelvoran/measuring/pitch.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QApplication>
#include <QGraphicsView>
#include <QMouseEvent>

namespace kelvoran::ui::pitch_controller {

namespace {

void end_collecting(KelvoranQt& win)
{
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
}

// A null target drops that callback uncalled. Emptying the slots before the caller runs anything
// means a nested cancel cannot call the same callback twice, and slots that a callback fills anew
// are not wiped afterwards.
void take_pending(KelvoranQt& win, std::function<void(double)>* done, std::function<void()>* cancel)
{
    if (done != nullptr)
        *done = std::move(win._pending_pitch_callback);
    if (cancel != nullptr)
        *cancel = std::move(win._pending_pitch_cancel_cb);
    // A moved-from std::function may still hold a target, and pitch_pending tests these slots, so
    // they are emptied explicitly.
    win._pending_pitch_callback = nullptr;
    win._pending_pitch_cancel_cb = nullptr;
    win._pending_pitch_dialog = nullptr;
}

bool press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (event->button() == Qt::RightButton) {
        cancel_pitch_measurement(win);
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    return pitch_press(win, point);
}

bool move(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    // Before the first point there is nothing to draw from; a drag with the middle button is left
    // unhandled.
    if (event->buttons().testFlag(Qt::MiddleButton) || win._temp_points.empty())
        return false;
    plan_previews::update_drawing_preview(win, point);
    return true;
}

} // namespace

// Either callback is enough. With both empty nothing is pending, even while the mode is still
// Pitch.
bool pitch_pending(const KelvoranQt& win)
{
    return static_cast<bool>(win._pending_pitch_callback) || static_cast<bool>(win._pending_pitch_cancel_cb);
}

bool start_pitch_measurement(KelvoranQt& win, std::function<void(double degrees)> done,
                             std::function<void()> cancel)
{
    win._pending_pitch_dialog = nullptr;
    win._pending_pitch_callback = std::move(done);
    win._pending_pitch_cancel_cb = std::move(cancel);
    win.mode = ToolMode::Pitch;
    // Points left by the previous tool would otherwise count as the first click on the slope.
    end_collecting(win);
    tool_controller::update_cursor(win);
    guarded_step(win, nullptr, [&win] {
        win.setEnabled(true);
        win.raise();
        win.activateWindow();
        if (win.view != nullptr) {
            win.view->setFocus();
            win.view->viewport()->setFocus();
        }
        // Clicks and keys waiting in the queue are handled here, so the callbacks, the mode and
        // the empty point list must be in place before this call.
        QApplication::processEvents();
    });
    // The events processed above may have ended the measurement already.
    if (pitch_pending(win))
        set_status(win, QString::fromLatin1(pitch::kStartStatus));
    return true;
}

void finish_pitch_measurement(KelvoranQt& win, double degrees)
{
    std::function<void(double)> done;
    take_pending(win, &done, nullptr);
    win.mode = ToolMode::Select;
    tool_controller::update_cursor(win);
    end_collecting(win);
    // The status follows whatever the form does with the angle.
    struct StatusAfter
    {
        KelvoranQt& win;
        double degrees;
        // As a destructor this runs after done returns, and also when done throws.
        ~StatusAfter() { set_status(win, pitch::measured_status(degrees)); }
    } status{win, degrees};
    if (done)
        done(degrees);
}

void cancel_pitch_measurement(KelvoranQt& win, const QString& status)
{
    std::function<void()> cancel;
    take_pending(win, nullptr, &cancel);
    end_collecting(win);
    win.mode = ToolMode::Select;
    tool_controller::update_cursor(win);
    // The callback finds the window already in Select with no points; the status is set after it
    // and so replaces one the callback wrote.
    if (cancel)
        guarded_step(win, "cancel_pitch_measurement", [&cancel] { cancel(); });
    set_status(win, status.isEmpty() ? QString::fromLatin1(pitch::kCancelledStatus) : status);
}

void abandon_pitch_measurement(KelvoranQt& win)
{
    if (!pitch_pending(win) && win.mode != ToolMode::Pitch)
        return;
    take_pending(win, nullptr, nullptr);
    // Another tool may have taken the mode while the callbacks were still pending; its points and
    // cursor are then left alone.
    if (win.mode == ToolMode::Pitch) {
        end_collecting(win);
        win.mode = ToolMode::Select;
        tool_controller::update_cursor(win);
    }
}

bool pitch_press(KelvoranQt& win, const QPointF& scene_point)
{
    // Without a scale the press is consumed, but the points collected so far stay unchanged.
    if (scale_controller::current_scale(win) <= 0.0) {
        scale_controller::show_set_scale_button(win);
        return true;
    }
    const Point p{scene_point.x(), scene_point.y()};
    if (win._temp_points.size() == 1 && !pitch::pitch_angle_degrees(win._temp_points.front(), p)) {
        // A second click on the first one measures nothing; the first point stays.
        set_status(win, QString::fromLatin1(pitch::kTooCloseStatus));
        return true;
    }
    win._temp_points.push_back(p);
    tool_controller::draw_temp_marker(win, scene_point);
    if (win._temp_points.size() < 2)
        return true;
    // The same pair gave an angle in the check above, so the fallback of 0.0 does not come into
    // play.
    const std::optional<double> degrees =
        pitch::pitch_angle_degrees(win._temp_points[0], win._temp_points[1]);
    finish_pitch_measurement(win, degrees.value_or(0.0));
    end_collecting(win);
    win.mode.reset();
    tool_controller::update_cursor(win);
    return true;
}

void register_tool_handlers(ToolHandlers& table)
{
    table.add(ToolMode::Pitch, MouseStep::Press, press);
    table.add(ToolMode::Pitch, MouseStep::Move, move);
}

void register_seams(KelvoranQt& win)
{
    // The lambda captures nothing; the window to measure in arrives with each call.
    item_flow_seams(win).start_pitch_measurement = [](KelvoranQt& w, std::function<void(double)> done,
                                                      std::function<void()> cancel) {
        return start_pitch_measurement(w, std::move(done), std::move(cancel));
    };
}

} // namespace kelvoran::ui::pitch_controller
