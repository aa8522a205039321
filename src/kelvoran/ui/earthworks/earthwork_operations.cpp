/*
 * Connects the main window to the earthwork calculations, which know nothing of widgets. Most
 * functions fetch what the window holds, such as the scale, the unit system or the calculator, and
 * pass it on with the earthwork. Depth fields are shown in the display unit but handled in metres,
 * so values are converted on the way in and out. The drawing helpers add items to the scene and
 * append them to the caller's list, and the hit tests turn a plan point or a scene item back into
 * an earthwork id.
 */
#include "kelvoran/ui/earthworks/earthwork_operations.h"

#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/earthworks/earthwork_clipboard.h"
#include "kelvoran/earthworks/earthwork_edits.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_pick.h"
#include "kelvoran/earthworks/earthwork_plan.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/measuring/measurement_rect.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QPen>
#include <QPolygonF>

#include <algorithm>

namespace kelvoran::ui::earthwork_controller {

namespace {

Point point_of(const QPointF& p)
{
    return Point{p.x(), p.y()};
}

// Reads a field in the display unit and returns metres; a missing field counts as 0.0. Comparisons
// and storage elsewhere can therefore ignore the unit system. set_depth_ui makes the reverse
// conversion.
double field_metres(const KelvoranQt& win, const QDoubleSpinBox* spin)
{
    return spin == nullptr
               ? 0.0
               : earthwork_finite(length_from_display(spin->value(), win.standard_section().unit_system));
}

// The unit depends on the project's unit system and is always that of an excavation, whatever kind
// the caller is working on.
QString excavation_unit(const KelvoranQt& win)
{
    return earthwork_default_unit_for_kind(QStringLiteral("excavation"), win.standard_section().unit_system);
}

// Each polygon part's outer boundary of three points or more, as the scene draws it.
void add_shape_parts(KelvoranQt& win, const Shape& shape, const QPen& pen, const QBrush& brush,
                     double z_value, QList<QGraphicsItem*>& glist)
{
    // With no scene or an empty shape nothing is drawn and glist stays as it was.
    if (win.scene == nullptr || shape.is_empty())
        return;
    for (const Polygon& part : shape.polygons()) {
        // Fewer than three points enclose no area, so such a part is skipped and the others are
        // still drawn.
        if (part.shell.size() < 3)
            continue;
        QPolygonF outline;
        outline.reserve(static_cast<int>(part.shell.size()));
        for (const Point& p : part.shell)
            outline << QPointF(p.x, p.y);
        auto* item = new QGraphicsPolygonItem(outline);
        item->setPen(pen);
        item->setBrush(brush);
        item->setZValue(z_value);
        // The scene takes ownership of the item. glist only records the pointer, so the caller can
        // find or remove it later.
        win.scene->addItem(item);
        glist << item;
    }
}

} // namespace

// Points are stored in plan coordinates; the scale looked up for this earthwork turns them into
// metres. The functions that follow get their scale in the same way.
double area_m2(const KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    return earthwork_area_m2(earthwork, scale(win, earthwork));
}

double length_m(const KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    return earthwork_length_m(earthwork, scale(win, earthwork));
}

std::optional<Shape> calculation_shape(const KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    return earthwork_calculation_shape(earthwork, scale(win, earthwork));
}

// The offset is in metres, unlike the points, so the scale is needed here even though the result
// is a shape and not a quantity.
std::optional<Shape> shape_with_offset(const KelvoranQt& win, const EarthworkMeasurement& earthwork,
                                       double offset_m, bool calculation)
{
    return earthwork_shape_with_offset(earthwork, scale(win, earthwork), offset_m, calculation);
}

double area_with_offset_m2(const KelvoranQt& win, const EarthworkMeasurement& earthwork, double offset_m,
                           bool calculation)
{
    return earthwork_area_with_offset_m2(earthwork, scale(win, earthwork), offset_m, calculation);
}

// One scale, that of a, is used for both earthworks, so the result makes sense only when the two
// share a scale. Both flags are false, which means the drawn shapes are compared and not the
// calculation shapes; overlap_area_m2 lets the caller choose.
std::optional<Shape> overlap_shape(const KelvoranQt& win, const EarthworkMeasurement& a,
                                   const EarthworkMeasurement& b, double a_offset_m, double b_offset_m)
{
    return earthwork_overlap_shape(a, b, scale(win, a), a_offset_m, b_offset_m, false, false);
}

// As in overlap_shape, the scale of a applies to both; the two flags choose for each earthwork
// whether its calculation shape is used.
double overlap_area_m2(const KelvoranQt& win, const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                       double a_offset_m, double b_offset_m, bool a_calculation_shape,
                       bool b_calculation_shape)
{
    return earthwork_overlap_area_m2(a, b, scale(win, a), a_offset_m, b_offset_m, a_calculation_shape,
                                     b_calculation_shape);
}

// The scale comes from the line, whose length is measured; the area earthwork only bounds it and
// can be widened by the offset in metres.
double overlap_length_m(const KelvoranQt& win, const EarthworkMeasurement& line_earthwork,
                        const EarthworkMeasurement& area_earthwork, double area_offset_m)
{
    return earthwork_overlap_length_m(line_earthwork, area_earthwork, scale(win, line_earthwork),
                                      area_offset_m);
}

void add_slope_side_markers(KelvoranQt& win, const EarthworkMeasurement& earthwork, int seg_idx,
                            const QColor& color, double z_value, QList<QGraphicsItem*>& glist)
{
    if (win.scene == nullptr)
        return;
    QPen pen(color);
    pen.setWidthF(3.2);
    // A cosmetic pen keeps its width on screen at any zoom, so the ticks stay readable.
    pen.setCosmetic(true);
    // The tag is the common prefix followed by the id. at_item checks for that prefix, so a click
    // on a tick can be traced to its earthwork.
    const QString tag = QString::fromLatin1(earthwork_graphics::kTagPrefix) + QString::number(earthwork.id);
    for (const PointList& tick : earthwork_slope_side_ticks(earthwork, seg_idx, scale(win, earthwork))) {
        // A line item needs a start and an end, so a shorter tick is dropped.
        if (tick.size() < 2)
            continue;
        auto* item = new QGraphicsLineItem(tick.front().x, tick.front().y, tick.back().x, tick.back().y);
        item->setPen(pen);
        item->setZValue(z_value);
        item->setData(0, tag);
        win.scene->addItem(item);
        glist << item;
    }
}

void add_shape_outline(KelvoranQt& win, const Shape& shape, const QColor& color, double z_value,
                       QList<QGraphicsItem*>& glist)
{
    // This pen is not cosmetic, so the dashes grow and shrink with the plan. The items get no tag;
    // at_item can find them only through the window's graphics lists.
    QPen pen(color);
    pen.setWidthF(1.2);
    pen.setStyle(Qt::DashLine);
    add_shape_parts(win, shape, pen, QBrush(Qt::NoBrush), z_value, glist);
}

void add_shape_fill(KelvoranQt& win, const Shape& shape, const QColor& color, double z_value,
                    QList<QGraphicsItem*>& glist)
{
    QColor edge = color;
    // The edge is 70 more opaque than the fill, up to 220: a fill alpha of 90 gives 160, and one
    // of 200 gives 220 instead of 270.
    edge.setAlpha(std::min(220, color.alpha() + 70));
    QPen pen(edge);
    pen.setWidthF(1.4);
    add_shape_parts(win, shape, pen, QBrush(color), z_value, glist);
}

// Prefers the combo's data, then its visible text, and falls back to "manual" when there is no
// combo or the key is empty. The result may still be an unknown mode; write_depth_from_ui narrows
// it down.
QString depth_mode_from_ui(const KelvoranQt& win)
{
    const QComboBox* combo = win.earth_depth_mode_combo;
    if (combo == nullptr)
        return QStringLiteral("manual");
    QString mode = combo->currentData().toString();
    if (mode.isEmpty())
        mode = combo->currentText();
    mode = earthwork_key(mode);
    return mode.isEmpty() ? QStringLiteral("manual") : mode;
}

// Hands over the kind and all three fields in metres, and earthwork_depth_from_values decides
// which of them count. The depth mode is not passed.
double depth_from_ui(const KelvoranQt& win, const QString& kind)
{
    return earthwork_depth_from_values(earthwork_key(kind), field_metres(win, win.earth_depth_spin),
                                       field_metres(win, win.earth_existing_spin),
                                       field_metres(win, win.earth_planned_spin));
}

// Loads the earthwork's depth mode and value into the form and is the counterpart of
// write_depth_from_ui. Either widget may be missing, and the other is still set.
void set_depth_ui(KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    if (QComboBox* combo = win.earth_depth_mode_combo) {
        int at = combo->findData(earthwork_key(earthwork.depth_mode));
        // An unknown mode shows as "manual". If that entry is missing too, findData gives -1 and
        // the first entry is selected instead.
        if (at < 0)
            at = combo->findData(QStringLiteral("manual"));
        combo->setCurrentIndex(std::max(at, 0));
    }
    if (win.earth_depth_spin != nullptr)
        win.earth_depth_spin->setValue(length_to_display(
            earthwork_finite(earthwork_depth_value_for_ui(earthwork)), win.standard_section().unit_system));
}

// One field holds three different quantities, and the mode decides where its value goes. With
// "bottom_level" and 1.5 m in the field, bottom_level becomes 1.5 while depth and below_planned
// keep their values.
void write_depth_from_ui(const KelvoranQt& win, EarthworkMeasurement& earthwork)
{
    QString mode = depth_mode_from_ui(win);
    // Any mode other than the two named is stored as "manual", so the mode written always matches
    // the member that receives the value.
    if (mode != QLatin1String("bottom_level") && mode != QLatin1String("below_planned"))
        mode = QStringLiteral("manual");
    earthwork.depth_mode = mode;
    const double value = field_metres(win, win.earth_depth_spin);
    if (mode == QLatin1String("bottom_level"))
        earthwork.bottom_level = value;
    else if (mode == QLatin1String("below_planned"))
        earthwork.below_planned = value;
    else
        earthwork.depth = value;
}

// This function and the volume and depth functions down to excavation_level_summary pass their
// arguments unchanged to the window's calculator, so they all work from the same source of data.
std::vector<LevelPoint> level_points(KelvoranQt& win, const QString& pdf_path, int page_index,
                                     const QString& kind)
{
    return calculator(win).level_points(pdf_path, page_index, kind);
}

FormationVolumes surface_volume(KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    return calculator(win).surface_volume(earthwork);
}

FormationVolumes formation_volume(KelvoranQt& win, const EarthworkMeasurement& earthwork,
                                  double build_up_thickness)
{
    return calculator(win).formation_volume(earthwork, build_up_thickness);
}

double selected_slope_volume(KelvoranQt& win, const EarthworkMeasurement& earthwork, double depth,
                             double slope_run_m)
{
    return calculator(win).selected_slope_volume(earthwork, depth, slope_run_m);
}

double average_depth(KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    return calculator(win).average_depth(earthwork);
}

// depth_source stands between the offsets and the two shape flags. The flags are plain bools, so
// swapping them would compile and quietly exchange the shapes of a and b.
double overlap_volume_m3(KelvoranQt& win, const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                         double a_offset_m, double b_offset_m, const QString& depth_source,
                         bool a_calculation_shape, bool b_calculation_shape)
{
    return calculator(win).overlap_volume_m3(a, b, a_offset_m, b_offset_m, depth_source, a_calculation_shape,
                                             b_calculation_shape);
}

double excavation_gross_volume(KelvoranQt& win, const EarthworkMeasurement& earthwork, double depth,
                               double extra_offset_m)
{
    return calculator(win).excavation_gross_volume(earthwork, depth, extra_offset_m);
}

DepthVolume excavation_depth_volume(KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    return calculator(win).excavation_depth_volume(earthwork);
}

std::optional<LevelSummary> excavation_level_summary(KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    return calculator(win).excavation_level_summary(earthwork);
}

// The active template is used only if it is a JSON object; otherwise a null payload is passed. The
// pointer refers to the window's own value and is not kept beyond this call.
std::vector<Json> default_subcomponents(const KelvoranQt& win, const QString& kind, const QString& name)
{
    const std::optional<Json>& active = win._active_earthwork_template_payload;
    const Json* payload = active && active->is_object() ? &*active : nullptr;
    return default_earthwork_subcomponents(kind, name, payload, excavation_unit(win));
}

bool sync_slope_backfill_row(const KelvoranQt& win, EarthworkMeasurement& earthwork)
{
    return sync_earthwork_slope_backfill_row(earthwork, excavation_unit(win));
}

bool normalize_default_deduction_modes(const KelvoranQt&, EarthworkMeasurement& earthwork)
{
    return normalize_default_earthwork_deduction_modes(earthwork);
}

// The unit follows the earthwork's own kind here, unlike the sub-row functions above, which use
// the excavation unit.
Json template_payload_from_measurement(const KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    return earthwork_template_payload_from_measurement(
        earthwork, earthwork_default_unit_for_kind(earthwork.kind, win.standard_section().unit_system));
}

// The window is not used, since edges and point are compared in the same plan coordinates and need
// no scale. The hit tests below leave it unnamed for the same reason.
std::optional<int> nearest_edge_index(const KelvoranQt&, const EarthworkMeasurement& earthwork,
                                      const QPointF& point)
{
    return earthwork_nearest_edge_index(earthwork, point_of(point));
}

void on_item_clicked(KelvoranQt& win, QTreeWidgetItem* item)
{
    if (item != nullptr)
        earthwork_tree::activate_item_for_measuring(win, earthwork_tree::index_from_list_item(win, item));
}

// Returns the first match, or null for an absent or unknown id. The pointer refers to the list's
// element and must not be kept across a change of the list, an undo step included.
EarthworkMeasurement* by_id(KelvoranQt& win, std::optional<int> id)
{
    if (!id)
        return nullptr;
    for (EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (e.id == *id)
            return &e;
    }
    return nullptr;
}

std::optional<double> marker_hit_distance_for(const KelvoranQt&, const EarthworkMeasurement& earthwork,
                                              const QPointF& point)
{
    return earthwork_marker_hit_distance(earthwork, point_of(point));
}

std::optional<double> line_hit_distance_for(const KelvoranQt&, const EarthworkMeasurement& earthwork,
                                            const QPointF& point, double tolerance)
{
    return earthwork_line_hit_distance(earthwork, point_of(point), tolerance);
}

bool contains_point(const KelvoranQt&, const EarthworkMeasurement& earthwork, const QPointF& point)
{
    return earthwork_contains_point(earthwork, point_of(point));
}

std::optional<int> at_point(KelvoranQt& win, const QPointF& point)
{
    // Without an open PDF there is no plan to pick on, so the scope is not even built.
    if (!win.pdf_section().current_pdf)
        return std::nullopt;
    return earthwork_at_point(win.takeoff_section().earthworks,
                              earthwork_tree::pick_scope(win, selection_controller::pick_scope(win)),
                              point_of(point));
}

std::optional<std::pair<QString, int>> plan_object_at_point(KelvoranQt& win, const QPointF& point)
{
    const Point at = point_of(point);
    std::optional<int> measurement;
    try {
        // The measurement is picked first because the earthwork pick takes it into account. An
        // exception counts as no measurement, so a failure there does not stop an earthwork from
        // being found.
        measurement = selection_controller::pick_at(win, at);
    } catch (...) {
        measurement.reset();
    }
    // An earthwork returned here wins over the measurement: with earthwork 3 and measurement 5 the
    // result is {"earthwork", 3}, and with no earthwork it is {"measurement", 5}.
    if (const std::optional<int> earthwork = earthwork_tree::plan_pick_earthwork(win, at, measurement))
        return std::pair<QString, int>{QStringLiteral("earthwork"), *earthwork};
    if (measurement)
        return std::pair<QString, int>{QStringLiteral("measurement"), *measurement};
    return std::nullopt;
}

std::optional<int> at_item(const KelvoranQt& win, const QGraphicsItem* item)
{
    if (item == nullptr)
        return std::nullopt;
    // A tagged item is settled by its tag alone, without searching the lists below.
    if (item->data(0).toString().startsWith(QLatin1String(earthwork_graphics::kTagPrefix)))
        return earthwork_graphics::owner_of(item);
    // Untagged items are looked for in each earthwork's list of graphics. The const_cast only
    // matches the lists' pointer type; contains compares addresses and changes nothing.
    for (const auto& [id, graphics] : win._earthwork_graphics_by_id) {
        if (graphics.contains(const_cast<QGraphicsItem*>(item)))
            return id;
    }
    return std::nullopt;
}

bool matches_rect(const KelvoranQt&, const EarthworkMeasurement& earthwork, const SelectRect& rect,
                  bool crossing)
{
    return earthwork_matches_rect(earthwork, rect, crossing);
}

} // namespace kelvoran::ui::earthwork_controller
