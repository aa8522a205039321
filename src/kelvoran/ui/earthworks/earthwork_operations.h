#pragma once
// The earthwork utilities as the window offers them: each takes the window first, looks up what
// the utility needs from it (the scale of the earthwork's PDF, the side form, the active template,
// the unit system, the plan scene) and hands the rest on. Graphics added here go to the plan scene
// and to the caller's list for the earthwork.

#include "kelvoran/earthworks/earthwork_services.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/earthworks/level_model.h"
#include "kelvoran/geometry/geometry_utils.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QColor;
class QGraphicsItem;
class QTreeWidgetItem;
QT_END_NAMESPACE

namespace kelvoran {
struct SelectRect;
} // namespace kelvoran

namespace kelvoran::ui {

class KelvoranQt;

namespace earthwork_controller {

// ---- Geometry at the earthwork's scale ------------------------------------------------------------
double area_m2(const KelvoranQt& win, const EarthworkMeasurement& earthwork);
double length_m(const KelvoranQt& win, const EarthworkMeasurement& earthwork);
std::optional<Shape> calculation_shape(const KelvoranQt& win, const EarthworkMeasurement& earthwork);
std::optional<Shape> shape_with_offset(const KelvoranQt& win, const EarthworkMeasurement& earthwork,
                                       double offset_m = 0.0, bool calculation = false);
double area_with_offset_m2(const KelvoranQt& win, const EarthworkMeasurement& earthwork,
                           double offset_m = 0.0, bool calculation = false);
// Two earthworks are measured at the scale of the first.
std::optional<Shape> overlap_shape(const KelvoranQt& win, const EarthworkMeasurement& a,
                                   const EarthworkMeasurement& b, double a_offset_m = 0.0,
                                   double b_offset_m = 0.0);
double overlap_area_m2(const KelvoranQt& win, const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                       double a_offset_m = 0.0, double b_offset_m = 0.0, bool a_calculation_shape = false,
                       bool b_calculation_shape = false);
double overlap_length_m(const KelvoranQt& win, const EarthworkMeasurement& line_earthwork,
                        const EarthworkMeasurement& area_earthwork, double area_offset_m = 0.0);

// ---- Plan graphics ---------------------------------------------------------------------------------
// The ticks of one slope side, each a line in the colour with a cosmetic pen 3.2 wide, tagged with
// the earthwork; nothing without a scene, a scale or such an edge.
void add_slope_side_markers(KelvoranQt& win, const EarthworkMeasurement& earthwork, int seg_idx,
                            const QColor& color, double z_value, QList<QGraphicsItem*>& glist);
// The outer boundary of each polygon part: dashed, 1.2 wide, unfilled (holes are not drawn).
void add_shape_outline(KelvoranQt& win, const Shape& shape, const QColor& color, double z_value,
                       QList<QGraphicsItem*>& glist);
// The same parts filled with the colour, outlined solid 1.4 wide with the alpha raised by 70 (at
// most 220).
void add_shape_fill(KelvoranQt& win, const Shape& shape, const QColor& color, double z_value,
                    QList<QGraphicsItem*>& glist);

// ---- The side form's depth -------------------------------------------------------------------------
// The combo's data (else its text) trimmed and lower-cased; "manual" without a combo or a choice.
QString depth_mode_from_ui(const KelvoranQt& win);
// The depth, existing and planned fields in metres, read as the kind reads them.
double depth_from_ui(const KelvoranQt& win, const QString& kind);
// The earthwork's mode chosen in the combo ("manual", else the first entry) and its depth shown.
void set_depth_ui(KelvoranQt& win, const EarthworkMeasurement& earthwork);
// The combo's mode ("manual", "bottom_level" or "below_planned", else "manual") and the depth field
// in metres written to the field that mode reads; the other two keep their values.
void write_depth_from_ui(const KelvoranQt& win, EarthworkMeasurement& earthwork);

// ---- Volumes over the window's list ----------------------------------------------------------------
std::vector<LevelPoint> level_points(KelvoranQt& win, const QString& pdf_path, int page_index,
                                     const QString& kind);
FormationVolumes surface_volume(KelvoranQt& win, const EarthworkMeasurement& earthwork);
FormationVolumes formation_volume(KelvoranQt& win, const EarthworkMeasurement& earthwork,
                                  double build_up_thickness = 0.0);
double selected_slope_volume(KelvoranQt& win, const EarthworkMeasurement& earthwork, double depth,
                             double slope_run_m);
double average_depth(KelvoranQt& win, const EarthworkMeasurement& earthwork);
double overlap_volume_m3(KelvoranQt& win, const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                         double a_offset_m = 0.0, double b_offset_m = 0.0,
                         const QString& depth_source = QStringLiteral("b"), bool a_calculation_shape = false,
                         bool b_calculation_shape = false);
double excavation_gross_volume(KelvoranQt& win, const EarthworkMeasurement& earthwork, double depth,
                               double extra_offset_m = 0.0);
DepthVolume excavation_depth_volume(KelvoranQt& win, const EarthworkMeasurement& earthwork);
std::optional<LevelSummary> excavation_level_summary(KelvoranQt& win, const EarthworkMeasurement& earthwork);

// ---- Sub-rows in the window's units ----------------------------------------------------------------
// The active template's rows when one is armed.
std::vector<Json> default_subcomponents(const KelvoranQt& win, const QString& kind,
                                        const QString& name = QString());
bool sync_slope_backfill_row(const KelvoranQt& win, EarthworkMeasurement& earthwork);
bool normalize_default_deduction_modes(const KelvoranQt& win, EarthworkMeasurement& earthwork);
Json template_payload_from_measurement(const KelvoranQt& win, const EarthworkMeasurement& earthwork);

// ---- Editing, the list and hit tests ---------------------------------------------------------------
std::optional<int> nearest_edge_index(const KelvoranQt& win, const EarthworkMeasurement& earthwork,
                                      const QPointF& point);
// A click on a tree row arms the drawing tool from its earthwork (a group row does nothing).
void on_item_clicked(KelvoranQt& win, QTreeWidgetItem* item);
// The first earthwork with the id; null for none.
EarthworkMeasurement* by_id(KelvoranQt& win, std::optional<int> id);
std::optional<double> marker_hit_distance_for(const KelvoranQt& win, const EarthworkMeasurement& earthwork,
                                              const QPointF& point);
std::optional<double> line_hit_distance_for(const KelvoranQt& win, const EarthworkMeasurement& earthwork,
                                            const QPointF& point, double tolerance = 6.0);
bool contains_point(const KelvoranQt& win, const EarthworkMeasurement& earthwork, const QPointF& point);
// The earthwork a click there picks on the shown page (hidden ones, isolation and the height-mark
// switch respected).
std::optional<int> at_point(KelvoranQt& win, const QPointF& point);
// ("measurement", id) or ("earthwork", id): whichever the pick ranks first, the measurement on a tie.
std::optional<std::pair<QString, int>> plan_object_at_point(KelvoranQt& win, const QPointF& point);
// The earthwork a graphic is tagged with, else the one whose drawn graphics hold it.
std::optional<int> at_item(const KelvoranQt& win, const QGraphicsItem* item);
bool matches_rect(const KelvoranQt& win, const EarthworkMeasurement& earthwork, const SelectRect& rect,
                  bool crossing);

} // namespace earthwork_controller

} // namespace kelvoran::ui
