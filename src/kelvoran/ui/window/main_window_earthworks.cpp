// The window's earthwork methods and the automatic tools' raster forwarders: each hands its
// arguments to one controller or utility function and returns its result.

#include "kelvoran/ui/window/main_window.h"

#include "kelvoran/auto/image_utils.h"
#include "kelvoran/auto/room_text.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/earthworks/level_model.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/measurement_rect.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_editing.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_item_actions.h"
#include "kelvoran/ui/earthworks/earthwork_operations.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_sides.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/tool_controller.h"

namespace kelvoran::ui {

namespace ec = earthwork_controller;

// ---- Geometry and level model ---------------------------------------------------------------------

QString KelvoranQt::_earthwork_kind_label(const QString& kind) const { return earthwork_kind_label(kind); }
// The window goes along as *this, so the result can depend on the window's state as well as on the
// measurement. Inside a const method it is passed as const, so a controller function that starts
// to change the window no longer compiles here.
double KelvoranQt::_earthwork_area_m2(const EarthworkMeasurement& ew) const { return ec::area_m2(*this, ew); }
double KelvoranQt::_earthwork_length_m(const EarthworkMeasurement& ew) const { return ec::length_m(*this, ew); }

LevelModel KelvoranQt::_earthwork_build_level_model(const std::vector<LevelPoint>& points) const
{
    // Building and querying are two steps: the model is returned by value, so a caller can keep it
    // and pass it to _earthwork_interpolate_level() for many positions instead of building it
    // again for each one.
    return earthwork_build_level_model(points);
}

std::optional<double> KelvoranQt::_earthwork_interpolate_level(double x, double y, const LevelModel& model) const
{
    // An empty optional means no level, which is not the same as a level of 0.0. Test has_value()
    // before reading it; replacing an empty result with 0 would turn "unknown" into a real height.
    return earthwork_interpolate_level(x, y, model);
}

// Works from the measurement alone, while _earthwork_calculation_shape() also gets the window. The
// two results may differ, so one must not stand in for the other in a calculation.
std::optional<Shape> KelvoranQt::_earthwork_shape(const EarthworkMeasurement& ew) const { return earthwork_shape(ew); }

std::optional<Shape> KelvoranQt::_earthwork_calculation_shape(const EarthworkMeasurement& ew) const
{
    return ec::calculation_shape(*this, ew);
}

std::vector<int> KelvoranQt::_earthwork_slope_segments_from_measurement(const EarthworkMeasurement& ew) const
{
    // This list, the list of all edges and the effective list come from three separate functions
    // that see nothing but the measurement. They share one return type, so the compiler does not
    // notice when the wrong one is used.
    return earthwork_slope_segments_from_measurement(ew);
}

std::vector<int> KelvoranQt::_earthwork_all_edge_indices(const EarthworkMeasurement& ew) const
{
    return earthwork_all_edge_indices(ew);
}

std::vector<int> KelvoranQt::_earthwork_effective_slope_segments(const EarthworkMeasurement& ew) const
{
    return earthwork_effective_slope_segments(ew);
}

void KelvoranQt::_add_earthwork_slope_side_markers(const EarthworkMeasurement& ew, int seg_idx, const QColor& color,
                                                   double z_value, QList<QGraphicsItem*>& glist)
{
    // glist is the caller's own list, passed by non-const reference so that the controller can add
    // graphics items to it. The measurement is const and cannot be changed through this call.
    ec::add_slope_side_markers(*this, ew, seg_idx, color, z_value, glist);
}

std::optional<Shape> KelvoranQt::_earthwork_shape_with_offset(const EarthworkMeasurement& ew, double offset_m,
                                                              bool calculation) const
{
    // No shape is a possible result, so test the optional before use. The calculation flag is
    // handed on unchanged; a caller comparing two shapes has to pass the same flag for both.
    return ec::shape_with_offset(*this, ew, offset_m, calculation);
}

double KelvoranQt::_earthwork_area_with_offset_m2(const EarthworkMeasurement& ew, double offset_m,
                                                  bool calculation) const
{
    // Takes the same offset and flag as _earthwork_shape_with_offset(), but returns a plain
    // number. A caller that must tell "no shape" from an area of 0 has to ask for the shape as
    // well.
    return ec::area_with_offset_m2(*this, ew, offset_m, calculation);
}

void KelvoranQt::_add_earthwork_shape_outline(const Shape& shape, const QColor& color, double z_value,
                                              QList<QGraphicsItem*>& glist)
{
    ec::add_shape_outline(*this, shape, color, z_value, glist);
}

void KelvoranQt::_add_earthwork_shape_fill(const Shape& shape, const QColor& color, double z_value,
                                           QList<QGraphicsItem*>& glist)
{
    ec::add_shape_fill(*this, shape, color, z_value, glist);
}

std::optional<Shape> KelvoranQt::_earthwork_overlap_shape(const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                                                          double a_offset_m, double b_offset_m) const
{
    // Each offset belongs to the measurement in the same position. Offsets of 0.5 for a and 0.0
    // for b are passed as (a, b, 0.5, 0.0); with the measurements swapped it has to be (b, a, 0.0,
    // 0.5). The compiler accepts a mix-up, as the types are equal.
    return ec::overlap_shape(*this, a, b, a_offset_m, b_offset_m);
}

double KelvoranQt::_earthwork_overlap_area_m2(const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                                              double a_offset_m, double b_offset_m, bool a_calculation_shape,
                                              bool b_calculation_shape) const
{
    // Adds one shape flag per measurement to the arguments of the overlap shape. The order is both
    // offsets, then both flags, so swapping a and b means swapping two pairs of values.
    return ec::overlap_area_m2(*this, a, b, a_offset_m, b_offset_m, a_calculation_shape, b_calculation_shape);
}

double KelvoranQt::_earthwork_overlap_length_m(const EarthworkMeasurement& line_ew, const EarthworkMeasurement& area_ew,
                                               double area_offset_m) const
{
    // The line comes first and the area second, and the single offset is the area's. Both have the
    // same type, so reversed arguments compile and ask a different question.
    return ec::overlap_length_m(*this, line_ew, area_ew, area_offset_m);
}

QString KelvoranQt::_earthwork_display_tool(const EarthworkMeasurement& ew) const { return earthwork_display_tool(ew); }

std::vector<int> KelvoranQt::_earthwork_edge_segments_from_payload(const Json& payload, int point_count) const
{
    // Reads raw Json instead of a measurement, so the number of points has to come from the
    // caller. It must belong to the same outline as the payload, because edge indices have a
    // meaning only for that outline.
    return earthwork_edge_segments_from_payload(payload, point_count);
}

// ---- Depths, level points and volumes -------------------------------------------------------------

double KelvoranQt::_earthwork_depth_from_ui(const QString& kind) const { return ec::depth_from_ui(*this, kind); }
QString KelvoranQt::_earthwork_depth_mode_from_ui() const { return ec::depth_mode_from_ui(*this); }

double KelvoranQt::_earthwork_depth_value_for_ui(const EarthworkMeasurement& ew) const
{
    // Despite its name this does not read or write the window: the value is derived from the
    // measurement alone.
    return earthwork_depth_value_for_ui(ew);
}

// Goes from the measurement to the window: ew is const and the window is not.
// _write_earthwork_depth_from_ui() goes the other way, with a const window and a measurement it
// can change. Keep the const on both, as it guards the direction.
void KelvoranQt::_set_earthwork_depth_ui(const EarthworkMeasurement& ew) { ec::set_depth_ui(*this, ew); }
void KelvoranQt::_write_earthwork_depth_from_ui(EarthworkMeasurement& ew) const { ec::write_depth_from_ui(*this, ew); }

std::vector<LevelPoint> KelvoranQt::_earthwork_level_points(const QString& pdf_path, int page_index,
                                                            const QString& kind)
{
    // The method is not const, although it returns its points by value: the controller gets a
    // window it may change. The volume methods below are built the same way and so cannot be
    // called from a const method.
    return ec::level_points(*this, pdf_path, page_index, kind);
}

FormationVolumes KelvoranQt::_earthwork_surface_volume(const EarthworkMeasurement& ew)
{
    return ec::surface_volume(*this, ew);
}

FormationVolumes KelvoranQt::_earthwork_formation_volume(const EarthworkMeasurement& ew, double build_up_thickness)
{
    // Returns the same type as _earthwork_surface_volume(), but needs a build-up thickness from
    // the caller; no value is filled in here.
    return ec::formation_volume(*this, ew, build_up_thickness);
}

double KelvoranQt::_earthwork_selected_slope_volume(const EarthworkMeasurement& ew, double depth, double slope_run_m)
{
    // depth and slope_run_m are neighbouring doubles, so a swap compiles and gives a wrong volume
    // without any message.
    return ec::selected_slope_volume(*this, ew, depth, slope_run_m);
}

double KelvoranQt::_earthwork_average_depth(const EarthworkMeasurement& ew) { return ec::average_depth(*this, ew); }

double KelvoranQt::_earthwork_overlap_volume_m3(const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                                                double a_offset_m, double b_offset_m, const QString& depth_source,
                                                bool a_calculation_shape, bool b_calculation_shape)
{
    // depth_source stands between the offsets and the two shape flags, so the argument list of
    // _earthwork_overlap_area_m2() cannot be copied over unchanged.
    return ec::overlap_volume_m3(*this, a, b, a_offset_m, b_offset_m, depth_source, a_calculation_shape,
                                 b_calculation_shape);
}

double KelvoranQt::_earthwork_excavation_gross_volume(const EarthworkMeasurement& ew, double depth,
                                                      double extra_offset_m)
{
    // Calculates with the depth the caller passes. _earthwork_excavation_depth_volume() takes
    // none, so there the controller has to find the depth itself from the measurement or the
    // window.
    return ec::excavation_gross_volume(*this, ew, depth, extra_offset_m);
}

DepthVolume KelvoranQt::_earthwork_excavation_depth_volume(const EarthworkMeasurement& ew)
{
    return ec::excavation_depth_volume(*this, ew);
}

std::optional<LevelSummary> KelvoranQt::_earthwork_excavation_level_summary(const EarthworkMeasurement& ew)
{
    return ec::excavation_level_summary(*this, ew);
}

// The measurement is taken by non-const reference and nothing is returned, so new values are
// written in place. Pass the stored measurement: values calculated on a copy do not reach the
// original by themselves.
void KelvoranQt::_recalculate_earthwork(EarthworkMeasurement& ew) { ec::recalculate(*this, ew); }

// ---- Sub-rows -------------------------------------------------------------------------------------

std::vector<Json> KelvoranQt::_default_earthwork_subcomponents(const QString& kind, const QString& name) const
{
    // The rows are returned by value and no measurement is passed in, so the caller has to put
    // them into one.
    return ec::default_subcomponents(*this, kind, name);
}

bool KelvoranQt::_sync_earthwork_slope_backfill_row(EarthworkMeasurement& ew) const
{
    // const covers the window, not the measurement: ew is a non-const reference and can be changed
    // here, as in the next method. The bool is passed back so that the caller can act on the
    // outcome.
    return ec::sync_slope_backfill_row(*this, ew);
}

bool KelvoranQt::_normalize_default_earthwork_deduction_modes(EarthworkMeasurement& ew) const
{
    return ec::normalize_default_deduction_modes(*this, ew);
}

Json KelvoranQt::_earthwork_template_payload_from_measurement(const EarthworkMeasurement& ew) const
{
    // Turns a measurement into a Json payload, the type that _start_earthwork_from_template()
    // takes. A change to the fields written on one side has to be checked against those read on
    // the other.
    return ec::template_payload_from_measurement(*this, ew);
}

// ---- The item dialog and the drawing tools --------------------------------------------------------

void KelvoranQt::prepare_earthwork_tool(const QString& kind) { earthwork_tools::prepare_tool(*this, kind); }

bool KelvoranQt::_open_earthwork_item_dialog(const QString& kind, const EarthworkMeasurement* earthwork)
{
    // earthwork is a pointer, so a caller can pass null. It is not checked here; the dialog
    // function has to handle that case. Being const, it also does not let the dialog change the
    // measurement through it.
    return earthwork_tools::open_item_dialog(*this, kind, earthwork);
}

void KelvoranQt::edit_selected_earthwork_item() { earthwork_item_actions::edit_selected_item(*this); }

void KelvoranQt::start_earthwork_tool(const QString& kind, bool use_current_form)
{
    earthwork_tools::start_tool(*this, kind, use_current_form);
}

void KelvoranQt::_reset_earthwork_new_measurement_form(const QString& kind)
{
    earthwork_tools::reset_new_measurement_form(*this, kind);
}

void KelvoranQt::_start_earthwork_from_template(const Json& payload, std::optional<QString> template_id)
{
    // template_id is this method's own copy, so moving it on saves a second copy of the string. Do
    // not read it after this line: a moved-from optional still reports has_value(), but its string
    // is no longer reliable.
    earthwork_tools::start_from_template(*this, payload, std::move(template_id));
}

void KelvoranQt::_reactivate_earthwork_measurement_tool(const QString& kind, const QString& name)
{
    earthwork_tools::reactivate_measurement_tool(*this, kind, name);
}

bool KelvoranQt::_finish_earthwork_polygon() { return earthwork_tools::finish_polygon(*this); }
bool KelvoranQt::_finish_earthwork_linear() { return earthwork_tools::finish_linear(*this); }
void KelvoranQt::add_earthwork_level_point(const QPointF& p) { earthwork_tools::add_level_point(*this, p); }

void KelvoranQt::action_select_earthwork_template_for_measuring()
{
    earthwork_tools::select_template_for_measuring(*this);
}

void KelvoranQt::action_open_selected_earthwork_tool() { earthwork_item_actions::open_selected_tool(*this); }

// ---- Editing: vertices, slope sides, edges and level ranges ---------------------------------------

void KelvoranQt::pick_selected_earthwork_code() { earthwork_item_actions::pick_selected_code(*this); }
// Expects an earthwork id, while the two handle methods below take an index. Both are plain int,
// so the compiler does not catch a mix-up.
void KelvoranQt::_enter_earthwork_edit_mode(int ew_id) { earthwork_selection::enter_edit_mode(*this, ew_id); }

void KelvoranQt::_create_earthwork_handle(const QPointF& p, int idx)
{
    // Creating a handle and moving it are in different modules, earthwork_selection and
    // earthwork_editing. What idx stands for has to stay the same in both.
    earthwork_selection::create_handle(*this, p, idx);
}

void KelvoranQt::_apply_earthwork_handle_move(int idx, const QPointF& newp)
{
    earthwork_editing::apply_handle_move(*this, idx, newp);
}

double KelvoranQt::_earthwork_edge_length_m(const EarthworkMeasurement& ew, const std::vector<int>& segments) const
{
    // Measures the edges named in segments and does not choose them itself. The lists of edge
    // indices returned by the methods further up have the matching type.
    return earthwork_sides::edge_length_m(*this, ew, segments);
}

// Edges and slopes have separate previews, each with its own clear and draw. The draw forwarders
// do not call clear first, so an order that matters has to be kept by the caller or the
// controller.
void KelvoranQt::_clear_earthwork_edge_preview() { earthwork_sides::clear_edge_preview(*this); }
void KelvoranQt::_draw_earthwork_edge_preview() { earthwork_sides::draw_edge_preview(*this); }
void KelvoranQt::_clear_earthwork_slope_preview() { earthwork_sides::clear_slope_preview(*this); }
void KelvoranQt::_draw_earthwork_slope_preview() { earthwork_sides::draw_slope_preview(*this); }

std::optional<int> KelvoranQt::_earthwork_nearest_edge_index(const EarthworkMeasurement& ew, const QPointF& p) const
{
    // Index 0 is a valid edge, so test the optional itself and not the number in it. An optional
    // holding 0 counts as true, while the int 0 counts as false.
    return ec::nearest_edge_index(*this, ew, p);
}

EarthworkMeasurement* KelvoranQt::_selected_excavation_for_slope_sides()
{
    // The pointer can be null, so check it before use. It is not const, which means changes made
    // through it reach the measurement it points to.
    return earthwork_sides::selected_excavation_for_slope_sides(*this);
}

// Selecting slope sides takes three steps: start, a toggle for each click on the plan, then finish
// with save telling whether to keep the choice. No id is passed, unlike in
// start_earthwork_edge_selection(), which names its earthwork.
void KelvoranQt::start_earthwork_slope_side_selection() { earthwork_sides::start_slope_side_selection(*this); }

void KelvoranQt::toggle_earthwork_slope_sides_visible(std::optional<int> ew_id)
{
    // An empty id is handed on as it is; no selected earthwork is filled in here.
    earthwork_sides::toggle_slope_sides_visible(*this, ew_id);
}

void KelvoranQt::toggle_earthwork_slope_side_at(const QPointF& p) { earthwork_sides::toggle_slope_side_at(*this, p); }

void KelvoranQt::finish_earthwork_slope_side_selection(bool save)
{
    earthwork_sides::finish_slope_side_selection(*this, save);
}

void KelvoranQt::start_earthwork_edge_selection(int ew_id) { earthwork_sides::start_edge_selection(*this, ew_id); }
void KelvoranQt::toggle_earthwork_edge_at(const QPointF& p) { earthwork_sides::toggle_edge_at(*this, p); }
void KelvoranQt::finish_earthwork_edge_selection(bool save) { earthwork_sides::finish_edge_selection(*this, save); }
void KelvoranQt::refresh_earthwork_level_ranges() { ec::refresh_level_ranges(*this); }
void KelvoranQt::delete_selected_earthwork_level_ranges() { earthwork_editing::delete_selected_level_ranges(*this); }
void KelvoranQt::delete_selected_earthworks() { earthwork_editing::delete_selected_earthworks(*this); }

// ---- The list, the table and the focus ------------------------------------------------------------

void KelvoranQt::_clear_earthwork_active_focus() { earthwork_tree::clear_active_focus(*this); }

double KelvoranQt::_earthwork_typical_factor(const EarthworkMeasurement& earthwork)
{
    // The measurement is const but the window is not, so this cannot be called from a const method
    // although it just returns a number.
    return ec::typical_factor(*this, earthwork);
}

void KelvoranQt::_update_earthwork_unit_labels() { tool_controller::update_earthwork_unit_labels(*this); }
void KelvoranQt::_refresh_earthwork_label_controls() { earthwork_tree::refresh_label_controls(*this); }
void KelvoranQt::toggle_earthwork_level_marks() { earthwork_tree::toggle_level_marks(*this); }
void KelvoranQt::_hide_all_earthwork_items() { earthwork_tree::hide_all_items(*this); }
void KelvoranQt::_unhide_all_earthwork_items() { earthwork_tree::unhide_all_items(*this); }
void KelvoranQt::refresh_earthworks_table() { ec::refresh_table(*this); }
void KelvoranQt::refresh_earthwork_net_volumes() { ec::refresh_net_volumes(*this); }

int KelvoranQt::_earthwork_index_from_list_item(const QTreeWidgetItem* item) const
{
    // Returns one plain int, which has no empty state of its own; check what the tree function
    // returns for a row without an earthwork before using it as an index. The next method returns
    // a vector, so it can answer with none or several.
    return earthwork_tree::index_from_list_item(*this, item);
}

std::vector<int> KelvoranQt::_earthwork_indices_from_list_item(const QTreeWidgetItem* item) const
{
    return earthwork_tree::indices_from_list_item(*this, item);
}

void KelvoranQt::_rebuild_earthwork_items_list() { earthwork_tree::rebuild_items_list(*this); }
// Not the same as _selected_earthwork_row(), which calls a different tree function. Check which of
// the two a caller needs before replacing one with the other.
int KelvoranQt::_selected_earthwork_row_from_table() const { return earthwork_tree::selected_row_from_table(*this); }
void KelvoranQt::_on_earthwork_item_row_changed(int list_row) { earthwork_tree::on_item_row_changed(*this, list_row); }
void KelvoranQt::_on_earthwork_item_clicked(QTreeWidgetItem* item) { ec::on_item_clicked(*this, item); }

void KelvoranQt::_activate_earthwork_item_for_measuring(int idx)
{
    earthwork_tree::activate_item_for_measuring(*this, idx);
}

bool KelvoranQt::_earthwork_visibility_hit(const QTreeWidgetItem* item, const QPoint& pos) const
{
    // Just a test: the method and the item are const, and the switch itself is made by
    // _toggle_earthwork_visibility(). A click handler therefore needs both calls, this one first.
    return earthwork_tree::visibility_hit(*this, item, pos);
}

void KelvoranQt::_toggle_earthwork_visibility(QTreeWidgetItem* item) { earthwork_tree::toggle_visibility(*this, item); }

std::set<int> KelvoranQt::_selected_earthwork_ids_for_focus() const
{
    // A std::set keeps its ids sorted and without duplicates: 7, 3, 7 becomes 3, 7. The order in
    // which the user selected them is lost, also for _earthwork_names_for_ids(), which takes the
    // same type.
    return earthwork_tree::selected_ids_for_focus(*this);
}

QString KelvoranQt::_earthwork_names_for_ids(const std::set<int>& ids) const
{
    return earthwork_tree::names_for_ids(*this, ids);
}

void KelvoranQt::toggle_selected_earthwork_highlight() { earthwork_tree::toggle_selected_highlight(*this); }
void KelvoranQt::toggle_selected_earthwork_isolate() { earthwork_tree::toggle_selected_isolate(*this); }
void KelvoranQt::clear_earthwork_focus_modes() { earthwork_tree::clear_focus_modes(*this); }
int KelvoranQt::_selected_earthwork_row() const { return earthwork_tree::selected_row(*this); }
void KelvoranQt::_on_earthwork_selected() { earthwork_tree::on_selected(*this); }
void KelvoranQt::update_selected_earthwork_from_form() { earthwork_tree::update_selected_from_form(*this); }
// Takes an optional, so a caller can pass on an id that may be missing without unpacking it. Check
// the returned pointer for null before use.
EarthworkMeasurement* KelvoranQt::_earthwork_by_id(std::optional<int> ew_id) { return ec::by_id(*this, ew_id); }

// ---- Graphics and hit testing ---------------------------------------------------------------------

void KelvoranQt::_rebuild_earthwork_graphics() { earthwork_graphics::rebuild_graphics(*this); }

std::optional<double> KelvoranQt::_earthwork_marker_hit_distance(const EarthworkMeasurement& ew,
                                                                 const QPointF& pt) const
{
    // A distance of 0.0 is the closest possible hit and an empty optional is a miss, so compare
    // distances only after testing has_value(). No tolerance is passed here, unlike for the line
    // distance below.
    return ec::marker_hit_distance_for(*this, ew, pt);
}

std::optional<double> KelvoranQt::_earthwork_line_hit_distance(const EarthworkMeasurement& ew, const QPointF& pt,
                                                               double tolerance) const
{
    return ec::line_hit_distance_for(*this, ew, pt, tolerance);
}

bool KelvoranQt::_earthwork_contains_point(const EarthworkMeasurement& ew, const QPointF& pt) const
{
    return ec::contains_point(*this, ew, pt);
}

std::optional<int> KelvoranQt::_earthwork_at_point(const QPointF& pt) { return ec::at_point(*this, pt); }

std::optional<std::pair<QString, int>> KelvoranQt::_plan_object_at_point(const QPointF& pt)
{
    // The text and the number belong together as one result. _earthwork_at_point() returns a
    // number alone, so the two results cannot be exchanged.
    return ec::plan_object_at_point(*this, pt);
}

std::optional<int> KelvoranQt::_earthwork_at_item(const QGraphicsItem* item) const { return ec::at_item(*this, item); }

// ---- Selection, clipboard and transforms ----------------------------------------------------------

bool KelvoranQt::_earthworks_workspace_active() const { return earthwork_selection::workspace_active(*this); }
std::set<int> KelvoranQt::_selected_earthwork_ids() const { return earthwork_selection::selected_ids(*this); }

void KelvoranQt::_set_earthwork_graphics_selected(int ew_id, bool selected)
{
    earthwork_selection::set_graphics_selected(*this, ew_id, selected);
}

// The toggle is in earthwork_tree, while setting a given state is in earthwork_selection; a change
// to how selection is shown may concern both.
void KelvoranQt::_toggle_earthwork_graphic_selection(int ew_id) { earthwork_tree::toggle_graphic_selection(*this, ew_id); }

bool KelvoranQt::_earthwork_matches_rect(const EarthworkMeasurement& ew, const SelectRect& rect, bool crossing) const
{
    return ec::matches_rect(*this, ew, rect, crossing);
}

// The ids come from the caller; the current selection is not read here. Pasting takes no ids, so
// it depends on what the window or the clipboard holds by then.
void KelvoranQt::_copy_earthwork_ids(const std::set<int>& ids) { earthwork_selection::copy_ids(*this, ids); }
void KelvoranQt::_paste_earthworks() { earthwork_selection::paste(*this); }
// Moving and rotating go to the shared clipboard_controller, not to an earthwork module, so a
// change there is not limited to earthworks.
void KelvoranQt::_start_move_selected_measurements() { clipboard_controller::start_move_selected_measurements(*this); }

void KelvoranQt::_start_rotate_selected_measurements()
{
    clipboard_controller::start_rotate_selected_measurements(*this);
}

// ---- Automatic areas and rooms --------------------------------------------------------------------

PointList KelvoranQt::_convex_hull(const PointList& points) const { return convex_hull(points); }

std::vector<RasterRoomOutline> KelvoranQt::_detect_room_polygons_by_raster_boundaries(
    const std::vector<RoomLabel>& labels, double scale)
{
    // Without a page image the optional is empty and value_or() supplies a null QImage. The
    // detection is called even then, so it has to cope with an image of width and height 0. The
    // labels and the scale are handed on unchanged.
    return detect_room_polygons_by_raster_boundaries(pdf_view::get_page_color_array(*this).value_or(QImage()), labels,
                                                     scale);
}

} // namespace kelvoran::ui
