/*
 * Routes a mouse event on the plan view to the one function registered for the current tool mode
 * and mouse step. The first dispatch that needs the table builds it by letting the subsystems add
 * their handlers, and later ones only read it. Both add and find turn a mode and step into array
 * indexes through row_of and column_of, so the two agree on the slot. Look-up, snapping and the
 * handler itself run inside one try block, so an exception from any of them ends as a log entry
 * and a false result.
 */
#include "kelvoran/ui/window/tool_handlers.h"

#include "kelvoran/ui/auto/auto_vector_controller.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/measuring/check_dimension_controller.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/opening_relink.h"
#include "kelvoran/ui/measuring/pitch_controller.h"
#include "kelvoran/ui/measuring/plan_presses.h"
#include "kelvoran/ui/measuring/segment_controller.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/phases/reference_controller.h"
#include "kelvoran/ui/subcomponents/buildup_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include <QMouseEvent>
#include <QString>

#include <stdexcept>

namespace kelvoran::ui {

namespace {

// The mode's enumerator value is the row itself, so the values must run from 0 to kToolModeCount -
// 1. Neither add nor find checks the bounds.
std::size_t row_of(std::optional<ToolMode> mode)
{
    // The idle row follows the modes' rows.
    return mode ? static_cast<std::size_t>(*mode) : static_cast<std::size_t>(kToolModeCount);
}

// Press is column 0 and DoubleClick column 3; a step added to MouseStep needs kMouseStepCount
// raised with it.
std::size_t column_of(MouseStep step)
{
    return static_cast<std::size_t>(step);
}

const char* entry_name(MouseStep step)
{
    switch (step) {
    case MouseStep::Press:
        return "_on_mouse_press";
    case MouseStep::Move:
        return "_on_mouse_move";
    case MouseStep::Release:
        return "_on_mouse_release";
    case MouseStep::DoubleClick:
        return "_on_mouse_double";
    }
    return "_on_mouse_event";
}

ToolHandlers make_plan_tool_handlers()
{
    // The order has no effect on look-up, since a pair has one slot. It decides only which of two
    // clashing registrations throws.
    ToolHandlers table;
    // Each subsystem with plan tools registers its modes' events here, in this order.
    scale_controller::register_tool_handlers(table);
    plan_presses::register_tool_handlers(table);
    selection_controller::register_tool_handlers(table);
    vertex_controller::register_tool_handlers(table);
    clipboard_controller::register_tool_handlers(table);
    check_dimension_controller::register_tool_handlers(table);
    pitch_controller::register_tool_handlers(table);
    segment_controller::register_tool_handlers(table);
    opening_relink::register_tool_handlers(table);
    buildup_controller::register_tool_handlers(table);
    phase_controller::register_tool_handlers(table);
    earthwork_tools::register_tool_handlers(table);
    earthwork_selection::register_tool_handlers(table);
    auto_vector_controller::register_tool_handlers(table);
    reference_controller::register_tool_handlers(table);
    return table;
}

} // namespace

void ToolHandlers::add(std::optional<ToolMode> mode, MouseStep step, ToolHandler handler)
{
    ToolHandler& slot = handlers_[row_of(mode)][column_of(step)];
    // The check comes before the write, so the handler registered first stays in place when a
    // second one throws.
    if (slot != nullptr)
        throw std::logic_error("two handlers for one tool mode and mouse step: " +
                               to_text(mode).toStdString());
    slot = handler;
}

ToolHandler ToolHandlers::find(std::optional<ToolMode> mode, MouseStep step) const
{
    return handlers_[row_of(mode)][column_of(step)];
}

namespace tool_handlers {

const ToolHandlers& plan_tool_handlers()
{
    // If a registration throws, the static stays uninitialised and the next call builds the table
    // again, so a clash is raised anew at later events too.
    static const ToolHandlers table = make_plan_tool_handlers();
    return table;
}

bool dispatch(KelvoranQt& win, MouseStep step, QMouseEvent* event)
{
    if (event == nullptr)
        return false;
    try {
        // The pointer's coordinates follow every move, whatever the mode and the buttons.
        if (step == MouseStep::Move)
            plan_presses::update_coords_label(win, tool_controller::scene_pos_from_event(win, event, false));
        // Looked up before the position is worked out, so an event that no handler takes costs no
        // snapping.
        const ToolHandler handler = plan_tool_handlers().find(win.mode, step);
        if (handler == nullptr)
            return false;
        // The position is taken once, snapped by the mode current now; a move is never snapped.
        const QPointF scene_point =
            tool_controller::scene_pos_from_event(win, event, step != MouseStep::Move);
        return handler(win, event, scene_point);
    } catch (...) {
        win._log_exception(QString::fromLatin1(entry_name(step)));
        return false;
    }
}

} // namespace tool_handlers

} // namespace kelvoran::ui
