#pragma once
// The pitch of an item taken from a section drawing: the item form closes, the plan collects two
// clicks on the slope, and the angle (the core's pitch) goes back to the form through the angle
// callback; Esc, a right click, a tool click, another item made active, another project or closing
// the window end the measurement instead, so the form's wait never outlives what it waits for.

#include <QPointF>
#include <QString>

#include <functional>

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace pitch_controller {

// Enters mode `pitch` for the callbacks and brings the plan forward. Always starts.
bool start_pitch_measurement(KelvoranQt& win, std::function<void(double degrees)> done,
                             std::function<void()> cancel);
// Ends the measurement and hands the angle to the angle callback; the status shows it.
void finish_pitch_measurement(KelvoranQt& win, double degrees);
// Ends the measurement, runs the cancel callback and shows the status.
void cancel_pitch_measurement(KelvoranQt& win, const QString& status = QString());
// Ends a pending measurement without calling back: its waiter was given up already.
void abandon_pitch_measurement(KelvoranQt& win);
// A measurement waits for its clicks.
bool pitch_pending(const KelvoranQt& win);

// A left press in mode `pitch`: no point without a scale; the second point measures.
bool pitch_press(KelvoranQt& win, const QPointF& scene_point);

void register_tool_handlers(ToolHandlers& table);
// Fills the item form's pitch entry.
void register_seams(KelvoranQt& win);

} // namespace pitch_controller

} // namespace kelvoran::ui
