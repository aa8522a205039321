#pragma once
// Cutting walls and linear runs up on the plan: the point-to-point actions (two clicks in mode
// `segment_select`; the stretch between them moves to another item of the type, or to a new item
// copied from its own), and the split at a click, from the measurement menu or in mode `split`.
// Each change takes one undo step; the geometry is the core's (segment_split).

#include <QPointF>
#include <QString>

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace segment_controller {

// Enters mode `segment_select` for a point-to-point action on the record: kind "measurement",
// action "move" or "new". Earthworks wait for their workspace.
void _start_segment_item_action(KelvoranQt& win, const QString& kind, int id, const QString& action);
// Performs the pending action once it has two points; true when handled (also with a message).
bool _finish_segment_item_action(KelvoranQt& win);
// Forgets the pending action ("Point-to-point action cancelled.").
void cancel_segment_item_action(KelvoranQt& win);

// Cuts the line measurement at the point, which lies on it, and enters vertex edit on the first
// part. False when nothing was cut. The caller records the undo step first.
bool _split_measurement(KelvoranQt& win, int id, const QPointF& point);
// The measurement menu's "Split here": the click projected onto the line, one undo step, the split.
bool split_here(KelvoranQt& win, int id, const QPointF& press_point);
// Mode `split`: from the tool name "Split", or from the selection's menu.
void start_split_tool(KelvoranQt& win, bool from_selection = false);
// A left press in mode `split`.
bool split_press(KelvoranQt& win, const QPointF& scene_point);

void register_tool_handlers(ToolHandlers& table);

} // namespace segment_controller

} // namespace kelvoran::ui
