// The window's entries for setting the scale, switching the unit system, the tool buttons, the
// plan-view event routing and snapping. Each forwards to its controller (scale_controller.h,
// tool_controller.h) or to the unit functions under the window's unit system and currency.

#include "kelvoran/ui/window/main_window.h"

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/codes/units.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace kelvoran::ui {

void KelvoranQt::connect_scale_and_tool_controls()
{
    tool_controller::connect_controls(*this);
}

// ---- Scale ------------------------------------------------------------------------------------

void KelvoranQt::start_scale()
{
    scale_controller::start_scale(*this);
}

void KelvoranQt::start_scale_ratio()
{
    scale_controller::start_scale_ratio(*this);
}

// The ratio is passed on as given; this method checks no range.
void KelvoranQt::set_scale_ratio(double ratio)
{
    scale_controller::set_scale_ratio(*this, ratio);
}

void KelvoranQt::_rebuild_scale_menu()
{
    scale_controller::rebuild_scale_menu(*this);
}

void KelvoranQt::_show_set_scale_button()
{
    scale_controller::show_set_scale_button(*this);
}

std::pair<std::optional<double>, bool> KelvoranQt::_ask_scale_distance_meters()
{
    return scale_controller::ask_scale_distance_meters(*this);
}

// ---- Tool buttons -----------------------------------------------------------------------------

void KelvoranQt::on_tool_clicked(const QString& tool_name)
{
    tool_controller::on_tool_clicked(*this, tool_name);
}

// ---- Unit system ------------------------------------------------------------------------------

void KelvoranQt::_on_unit_system_changed()
{
    tool_controller::on_unit_system_changed(*this);
}

// The three flags follow the system in the declared order: view refresh, combo box, autosave. All
// are plain bools, so swapped arguments still compile. _load_last_standard passes false for all
// three to apply a stored system without these side effects.
void KelvoranQt::_set_unit_system(const QString& system, bool refresh_view, bool update_combo, bool autosave)
{
    tool_controller::set_unit_system(*this, system, refresh_view, update_combo, autosave);
}

// The factor is looked up from unit_system on each call and not cached, so a switch of the unit
// system takes effect with the next call. The same holds for the labels and formats below.
double KelvoranQt::_length_factor() const
{
    return length_factor(unit_system);
}

double KelvoranQt::_area_factor() const
{
    return area_factor(unit_system);
}

QString KelvoranQt::_length_unit_label() const
{
    return length_unit_label(unit_system);
}

QString KelvoranQt::_area_unit_label() const
{
    return area_unit_label(unit_system);
}

// The argument is in metres whatever system is shown. A value already converted by
// _length_to_display must not come in here, or it would be converted twice.
QString KelvoranQt::_format_length(double metres, int precision) const
{
    return format_length(metres, unit_system, precision);
}

QString KelvoranQt::_format_area(double square_metres, int precision) const
{
    return format_area(square_metres, unit_system, precision);
}

QString KelvoranQt::_format_volume(double cubic_metres, int precision) const
{
    return format_volume(cubic_metres, unit_system, precision);
}

// Together with _length_from_display this forms a round trip that holds only while unit_system
// stays the same. A number shown before a switch and read back after it would be taken in the
// wrong unit.
double KelvoranQt::_length_to_display(double metres) const
{
    return length_to_display(metres, unit_system);
}

double KelvoranQt::_length_from_display(double display_length) const
{
    return length_from_display(display_length, unit_system);
}

double KelvoranQt::_convert_value_for_display(const QString& typ, double value) const
{
    return convert_value_for_display(typ, value, unit_system);
}

// Takes a price as the user sees it to the base price; _price_to_display goes the other way. Both
// calls need the same typ, since typ and the unit system together choose the conversion.
double KelvoranQt::_price_to_base(double display_price, const QString& typ) const
{
    return price_to_base(display_price, typ, unit_system);
}

double KelvoranQt::_price_to_display(double base_price, const QString& typ) const
{
    return price_to_display(base_price, typ, unit_system);
}

// The system comes from the caller, so a label can be had for a system that is not the active one.
// default_unit_for_type asks the same function for the window's own system.
QString KelvoranQt::_default_unit_label_for_system(const QString& system, const QString& typ) const
{
    return default_unit_label_for_system(system, typ);
}

QString KelvoranQt::default_unit_for_type(const QString& typ) const
{
    return default_unit_label_for_system(unit_system, typ);
}

QString KelvoranQt::_currency_display() const
{
    return currency_display(currency);
}

// Depends on the text alone: neither the unit system nor the currency of the window is passed on.
QString KelvoranQt::_norm_calc_method(const QString& text)
{
    return norm_calc_method(text);
}

QString KelvoranQt::_unit_measurement_type(const QString& unit_text, const QString& fallback)
{
    return unit_measurement_type(unit_text, fallback);
}

QString KelvoranQt::_earthwork_default_unit_for_kind(const QString& kind) const
{
    return earthwork_default_unit_for_kind(kind, unit_system);
}

void KelvoranQt::_update_earthwork_unit_labels()
{
    tool_controller::update_earthwork_unit_labels(*this);
}

// The const covers the window only: prefill is taken by reference and handed on to be changed in
// place, so a caller that needs the original values must copy them first.
void KelvoranQt::_prepare_prefill_units(Json& prefill, const QString& fallback_type) const
{
    prepare_prefill_units(prefill, fallback_type, unit_system);
}

void KelvoranQt::_configure_item_dialog_units(QDialog* dialog)
{
    tool_controller::configure_item_dialog_units(*this, dialog);
}

// ---- Plan input -------------------------------------------------------------------------------

bool KelvoranQt::eventFilter(QObject* watched, QEvent* event)
{
    // The routing has three outcomes. An empty optional means the event was not its concern, and
    // the base class filter decides. A value of true stops the event here, and false lets the
    // widget have it without asking the base class. Testing the optional before reading it is what
    // keeps "not handled" and "handled, pass it on" apart.
    try {
        if (const auto consumed = tool_controller::route_plan_view_event(*this, watched, event))
            return *consumed;
    } catch (...) {
        // A failing tool never takes the event away from the widget.
        _log_exception(QStringLiteral("eventFilter"));
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool KelvoranQt::_on_mouse_press(QMouseEvent* event)
{
    // Nothing thrown by a tool leaves this method: the error is logged under the method's name and
    // the caller gets false. Qt does not support exceptions passing through its event delivery.
    try {
        return tool_controller::on_mouse_press(*this, event);
    } catch (...) {
        _log_exception(QStringLiteral("_on_mouse_press"));
        return false;
    }
}

QPointF KelvoranQt::scene_pos_from_event(QMouseEvent* event, bool snap)
{
    return tool_controller::scene_pos_from_event(*this, event, snap);
}

void KelvoranQt::_update_cursor()
{
    tool_controller::update_cursor(*this);
}

void KelvoranQt::_clear_temp_graphics()
{
    tool_controller::clear_temp_graphics(*this);
}

// ---- Snapping and ortho -----------------------------------------------------------------------

bool KelvoranQt::_vector_snap_allowed() const
{
    return tool_controller::vector_snap_allowed(*this);
}

double KelvoranQt::_vector_snap_tolerance_scene() const
{
    return tool_controller::vector_snap_tolerance_scene(*this);
}

QPointF KelvoranQt::_snap_scene_point_to_pdf_vector(const QPointF& point)
{
    return tool_controller::snap_scene_point_to_pdf_vector(*this, point);
}

// Returns the point unchanged unless Ortho is on and Shift is up. A missing check box counts as
// off, so the method can be called before the layout exists. The null test has to stand before
// isChecked().
QPointF KelvoranQt::_apply_ortho_constraint(const QPointF& point, const QPointF& reference) const
{
    // Shift draws freely; so does the Ortho switch left off.
    if (tool_controller::shift_held() || chk_ortho == nullptr || !chk_ortho->isChecked())
        return point;
    // The rule works on the plain Point type, so both Qt points are copied in and the result is
    // copied back out.
    const Point constrained =
        ortho_constrained_point(Point{point.x(), point.y()}, Point{reference.x(), reference.y()});
    return QPointF(constrained.x, constrained.y);
}

QPointF KelvoranQt::_ortho_start_line_intersection(const QPointF& point, const PointList& points) const
{
    // The rule needs a first and a last point that are separate entries. With one point front()
    // and back() would be the same one, and with none calling them is undefined, so the size is
    // tested first.
    if (points.size() < 2 || tool_controller::shift_held() || chk_ortho == nullptr || !chk_ortho->isChecked())
        return point;
    // This value stands when the lookup below throws, because the assignment is then never carried
    // out. The corner is still worked out, with a reach of 10.0 in place of the one for the
    // current view.
    double tolerance = 10.0;
    try {
        tolerance = _vector_snap_tolerance_scene();
    } catch (...) {
        // The rule's own default reach.
    }
    // points.front() is where the outline began and points.back() the point placed last; the
    // argument order tells the rule which is which.
    const Point corner = ortho_start_line_intersection_point(Point{point.x(), point.y()}, points.front(),
                                                             points.back(), tolerance);
    return QPointF(corner.x, corner.y);
}

// Reads the drawing alone and no window state, as does _extract_filled_polygons below.
std::vector<PdfPath> KelvoranQt::_extract_linear_paths(const PdfDrawing& drawing)
{
    return extract_linear_paths(drawing);
}

std::vector<PdfPath> KelvoranQt::_extract_filled_polygons(const PdfDrawing& drawing)
{
    return extract_filled_polygons(drawing);
}

} // namespace kelvoran::ui
