#pragma once
// The window side of the plan tools that exist so far: the tool buttons with their gates (a PDF on
// screen, a scale for it), the unit system switch with the unit helpers of the item dialog, the
// routing of plan-view mouse events to the tool mode, and snapping of pressed points to the
// drawing's own line work (with the Shift key suspending snapping and the ortho rule).

#include "kelvoran/measuring/plan_preview.h"
#include "kelvoran/measuring/snapping.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QDialog;
class QIcon;
class QEvent;
class QMouseEvent;
class QObject;
QT_END_NAMESPACE

namespace kelvoran::ui {

// The window's cache of snap segments: one page's segments per PDF key, page, scene zoom and
// rotation, least recently used out.
class KelvoranQt::PdfVectorSnapCache : public kelvoran::SnapSegmentCache
{
public:
    using SnapSegmentCache::SnapSegmentCache;
};

namespace tool_controller {

// ---- Controls -------------------------------------------------------------------------------

// Connects the scale menu, the unit combo and the Pan button, enables them and builds the scale
// menu for the unit system. The create buttons wait for the item dialogs.
void connect_controls(KelvoranQt& win);

// ---- Tool buttons ---------------------------------------------------------------------------

// The button a tool name lights: "Rooms" and "Gross Area" light "Area", "Window" and "Door" light
// "Opening"; every other name its own button.
QString tool_button_key(const QString& tool_name);

// A click of a tool button or of an entry of its menu.
void on_tool_clicked(KelvoranQt& win, const QString& tool_name);

// ---- Item activation ------------------------------------------------------------------------

// The eye of the item trees: an 18 x 18 px eye, crossed out when hidden.
QIcon item_visibility_icon(bool visible);

// The window's activation entry, the one route every caller takes: ends the earthwork focus,
// activates and arms the item's tool (tool_activation), and on success redraws what the focus change
// touches of the measurement graphics (a failure there is logged and does not undo the activation).
bool _activate_item_index(KelvoranQt& win, int index, bool update_selection = false,
                          bool refresh_sublayers = true);

// ---- Unit system ----------------------------------------------------------------------------

// The unit combo's slot: switches to the combo's system ("metric" when it has none).
void on_unit_system_changed(KelvoranQt& win);

// Switches the project's unit system: relabels units and converts the prices kept per display unit
// when the system changes; with update_combo the combo follows without running its slot. Only a
// real change requests the summary refresh and (with autosave) an autosave.
void set_unit_system(KelvoranQt& win, const QString& system, bool refresh_view = true,
                     bool update_combo = true, bool autosave = true);

// The earthwork panel's unit suffixes and table headings for the unit system.
void update_earthwork_unit_labels(KelvoranQt& win);

// Object names of the item setup dialog's fields that carry unit suffixes.
const QStringList& item_dialog_length_field_names();
inline constexpr const char* ITEM_DIALOG_PRICE_FIELD = "spin_price";
inline constexpr const char* ITEM_DIALOG_TYPE_FIELD = "cb_type";

// Puts " m" / " ft" on the dialog's length boxes and " {currency}/{unit}" on its price box, the
// unit following the type combo. Fields are found by object name; missing ones are skipped.
void configure_item_dialog_units(KelvoranQt& win, QDialog* dialog);

// ---- Plan input -----------------------------------------------------------------------------

// Routes a mouse event of the active plan view's viewport to the handler of the mode and step
// (tool_handlers.h), after the release rule: a handled press, unless it grabbed a rubber band or a
// handle, has the release that follows consumed. Nothing for any other event or object (the
// window's base filter decides then); otherwise whether it was consumed.
std::optional<bool> route_plan_view_event(KelvoranQt& win, QObject* watched, QEvent* event);

// The scene point under the event (the view position truncated to whole pixels), snapped to the
// drawing when snap is set and snapping is allowed now; a failing snap gives the raw point.
QPointF scene_pos_from_event(KelvoranQt& win, QMouseEvent* event, bool snap);

// The cross cursor in the modes whose row asks for it, else the arrow, on the active view and its
// viewport; and the lit tool button with it (sync_tool_button), so that every mode change that shows
// its cursor also shows which tool, if any, is armed.
void update_cursor(KelvoranQt& win);
// Lights the button of the tool armed now, none once no tool is (Esc, an undo that took the active
// item); modes of no button keep the lighting they found.
void sync_tool_button(KelvoranQt& win);
// The active item went away under its armed tool (an undo or redo took it): the tool goes back to
// select, its collected points and previews are dropped, and the status says why.
void disarm_tool_of_removed_item(KelvoranQt& win, const QString& why);

// A point marker (a yellow circle of radius 3 scene units at z 10), kept in _rubber_items.
void draw_temp_marker(KelvoranQt& win, const QPointF& point);
// Removes the rubber items, the rubber line and the preview polygon. Graphics no longer in the
// scene are skipped.
void clear_temp_graphics(KelvoranQt& win);

// ---- Snapping -------------------------------------------------------------------------------

// The Snap switch is on, Shift is not held, the current PDF is open and the mode snaps its presses.
bool vector_snap_allowed(const KelvoranQt& win);
// Ten screen pixels at the active view's zoom, in scene units, within 4 .. 24.
double vector_snap_tolerance_scene(const KelvoranQt& win);
// The current page's snap segments, read once per page, zoom and rotation; null without an open
// current PDF.
std::shared_ptr<const SnapSegmentIndex> vector_snap_segments_for_current_page(KelvoranQt& win);
// The point pulled onto the best target in reach (end point, then crossing, then edge), or the
// point itself.
QPointF snap_scene_point_to_pdf_vector(KelvoranQt& win, const QPointF& point);

// The window's segment cache, made on first use.
KelvoranQt::PdfVectorSnapCache& snap_cache(KelvoranQt& win);
// Removing a PDF drops its pages from the cache; opening a project drops everything.
void drop_pdf_snap_segments(KelvoranQt& win, const QString& pdf_key);
void clear_snap_segments(KelvoranQt& win);

// Whether Shift is held now (keyboard state, not an event's).
bool shift_held();

// ---- Ortho ----------------------------------------------------------------------------------

// With the Ortho switch on and Shift not held, the point moved onto the horizontal or vertical
// through the reference point; otherwise the point itself.
QPointF apply_ortho_constraint(const KelvoranQt& win, const QPointF& point, const QPointF& reference);
// With the Ortho switch on, Shift not held and two points or more drawn, the corner that closes the
// outline square to its start when the point is near it; otherwise the point itself.
QPointF ortho_start_line_intersection(const KelvoranQt& win, const QPointF& point, const PointList& points);
// The Ortho switch and the Shift key now, and the reach of the start-line corner (the snap
// tolerance, 10 when it cannot be read).
OrthoSwitches ortho_switches(const KelvoranQt& win);
double ortho_reach(const KelvoranQt& win);
// Ortho against the last collected point, then the start-line corner when ortho acted.
QPointF apply_poly_ortho_constraint(const KelvoranQt& win, const QPointF& point);

// ---- Change notices -------------------------------------------------------------------------

// A replaced project drops every page's snap segments: its keys may name other drawings.
void on_snap_change(KelvoranQt& win, Change changes);
// A replaced project or a restored snapshot shows its unit system (combo box, scale menu, earthwork
// labels, page label); a unit switch relabels the scale menu and the earthwork labels.
void on_units_change(KelvoranQt& win, Change changes);
// A restored snapshot: the cursor and lit tool button of the tool mode left after the page was
// drawn again. Another project: no tool stays armed.
void on_cursor_change(KelvoranQt& win, Change changes);

} // namespace tool_controller

} // namespace kelvoran::ui
