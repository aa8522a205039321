#pragma once
// Setting a PDF's scale from the window: the menu of the top bar's "Set" button for the unit
// system, the ratio dialog with its metric and imperial readers, the preset ratios, the two-point
// scale with its distance prompt, and the large "Set Scale" button laid over the window whenever a
// tool meets a PDF without scale. Scales are stored as scene units per metre whatever the unit
// system (scale_utils.h); the unit system only chooses the presets, the dialog and the display.

#include "kelvoran/ui/window/change_notices.h"

#include <QPointF>
#include <QString>

#include <optional>
#include <utility>

QT_BEGIN_NAMESPACE
class QPushButton;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace scale_controller {

// Object names of the dialogs, so that callers (and tests) can tell them apart.
inline constexpr const char* RATIO_DIALOG_NAME = "scale_ratio_dialog";
inline constexpr const char* DISTANCE_DIALOG_NAME = "scale_distance_dialog";
inline constexpr const char* OVERLAY_BUTTON_NAME = "btn_setscale_overlay";

// A new menu for btn_scale_set: "Measure distance...", "Custom 1:xxx...", a separator and the preset
// ratios of the unit system. Nothing while the window has no such button.
void rebuild_scale_menu(KelvoranQt& win);

// The two-point scale on the current PDF: mode "scale"; the next two presses take the points.
void start_scale(KelvoranQt& win);
// Asks for a drawing ratio in the unit system's notation and applies it.
void start_scale_ratio(KelvoranQt& win);
// Applies a drawing ratio to the current PDF. Not a number: ignored; not a positive finite
// number: the "Scale" warning; the old scale stays.
void set_scale_ratio(KelvoranQt& win, double ratio);

// Shows the "Set Scale" button centred over the window, unless it is already shown.
void show_set_scale_button(KelvoranQt& win);
// Hides and forgets the overlay button when it is shown.
void hide_set_scale_button(KelvoranQt& win);

// The real distance between the two scale points: metric, a number in the display unit; imperial,
// feet, inches and a sixteenth. (metres or nothing, accepted).
std::pair<std::optional<double>, bool> ask_scale_distance_meters(KelvoranQt& win);

// A left press in mode "scale" at a scene point (already snapped). Always handled.
bool on_scale_press(KelvoranQt& win, const QPointF& scene_point);
// The two-point tool's events in the plan view's handler table: its left presses.
void register_tool_handlers(ToolHandlers& table);

// The current PDF's scale in scene units per metre; 0 without a PDF or a scale.
double current_scale(const KelvoranQt& win);

// What every scale change is followed by: its change notice (the page and scale labels; the stored
// measurement values depend on the scale, so the summaries are asked to recompute), an autosave,
// and, with render, the page drawn again (a failure there is ignored).
void after_scale_change(KelvoranQt& win, bool render);

// Change notices: a replaced project shows the "Set Scale" button over a plan without scale, and
// hides one left by the previous project over a plan that has one.
void on_change(KelvoranQt& win, Change changes);

} // namespace scale_controller

} // namespace kelvoran::ui
