#pragma once
// Check dimensions on the plan: the Dimension button's menu, the two clicks of mode `dimension`
// (the second finishes and the tool stays armed), the blue lines with their ticks and labels on the
// page shown, and clearing them all. They count in no quantity; the records and their drawing are
// the core's (check_dimensions). Their graphics carry "dimension" in slot 0 and take no mouse
// buttons, so no pick ever finds them.

#include "kelvoran/base/json_io.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QPointF>

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace check_dimension_controller {

// Stores the first two collected points as a dimension ("Add dimension"); nothing without a PDF.
void _finish_dimension(KelvoranQt& win);
// Draws one record when it belongs to the page shown.
void _draw_dimension_item(KelvoranQt& win, const Json& record);
// Removes every dimension graphic and draws the records of the page shown.
void _rebuild_dimension_graphics(KelvoranQt& win);
// Removes every dimension of the project ("Clear dimensions").
void clear_dimensions(KelvoranQt& win);

void register_tool_handlers(ToolHandlers& table);
// The Dimension button's menu.
void connect_controls(KelvoranQt& win);
// A page drawn: its dimensions over it.
void on_change(KelvoranQt& win, Change changes);

} // namespace check_dimension_controller

} // namespace kelvoran::ui
