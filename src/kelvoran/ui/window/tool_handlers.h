#pragma once
// The plan view's mouse events by tool mode: one table of press, move, release and double-click
// handlers into which each subsystem registers the events of its own modes, so that routing an event
// is one look-up and a new tool adds its handlers next to its own code. An event that no handler
// takes goes on to the plan view's own handling (panning with the middle button, and with the left
// button in a mode whose row says so).

#include "kelvoran/measuring/tool_mode.h"

#include <QPointF>

#include <array>
#include <optional>

QT_BEGIN_NAMESPACE
class QMouseEvent;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

enum class MouseStep { Press, Move, Release, DoubleClick };
inline constexpr int kMouseStepCount = 4;

// A handler gets the event and its scene point (snapped for a press, a release and a double-click
// where the mode snaps, raw for a move) and says whether it handled the event.
using ToolHandler = bool (*)(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point);

class ToolHandlers
{
public:
    // One handler per mode and step: a second one for the same pair is a programming error
    // (std::logic_error). No mode (idle) has a row of its own.
    void add(std::optional<ToolMode> mode, MouseStep step, ToolHandler handler);
    // The handler registered for the mode and step, or null.
    ToolHandler find(std::optional<ToolMode> mode, MouseStep step) const;

private:
    std::array<std::array<ToolHandler, kMouseStepCount>, kToolModeCount + 1> handlers_{};
};

namespace tool_handlers {

// The table with every subsystem's handlers, in one fixed order; built once.
const ToolHandlers& plan_tool_handlers();

// Hands a plan-view mouse event to the handler of the current mode and step; false when there is
// none. A failing handler is logged under the window entry of its step ("_on_mouse_press",
// "_on_mouse_move", "_on_mouse_release", "_on_mouse_double") and the event counts as not handled.
bool dispatch(KelvoranQt& win, MouseStep step, QMouseEvent* event);

} // namespace tool_handlers

} // namespace kelvoran::ui
