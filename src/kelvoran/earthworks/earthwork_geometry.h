#pragma once
// The plan geometry of earthworks: what each kind is called and measured in, which edges carry
// slopes or kerbs, the footprint, slope and calculation shapes, offsets, overlaps and plan
// measures. Every function reads the record and its PDF's scale (`pxpm`, scene units per metre;
// 0 or less means no scale) and nothing else; shapes are built anew on every call.

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/geometry/geometry_utils.h"

#include <QString>

#include <cmath>
#include <optional>
#include <vector>

namespace kelvoran {

QString earthwork_kind_label(const QString& kind);
// "Volume", "Area", "Linear" or "Level".
QString earthwork_display_tool(const QString& kind);
QString earthwork_display_tool(const EarthworkMeasurement& earthwork);

// Of a kind as written or as compared: it is trimmed and lowered first.
bool earthwork_is_level_mark_kind(const QString& kind);
bool earthwork_is_line_kind(const QString& kind);

// "selected earthworks", the one name, or "{n} earthwork items".
QString earthwork_names_for_ids(const std::vector<EarthworkMeasurement>& earthworks,
                                const std::vector<int>& ids);

std::vector<int> earthwork_slope_segments_from_measurement(const EarthworkMeasurement& earthwork);
std::vector<int> earthwork_all_edge_indices(const EarthworkMeasurement& earthwork);
std::vector<int> earthwork_effective_slope_segments(const EarthworkMeasurement& earthwork);
// The kerb edges a sub-row lists (its own `segments`, else its parameters' or older params').
std::vector<int> earthwork_edge_segments_from_payload(const Json& payload, int point_count);

// Polylines through the shared vertices of consecutive selected edges.
std::vector<PointList> earthwork_selected_edge_chains(const EarthworkMeasurement& earthwork,
                                                      const std::vector<int>& segments);

// The drawn outline, not repaired: none for a self-crossing outline or fewer than three points.
std::optional<Shape> earthwork_shape(const EarthworkMeasurement& earthwork);
std::optional<Shape> earthwork_selected_slope_shape(const EarthworkMeasurement& earthwork, double pxpm,
                                                    double bottom_offset_m, double slope_run_m);
std::optional<Shape> earthwork_calculation_shape(const EarthworkMeasurement& earthwork, double pxpm);
std::optional<Shape> earthwork_shape_with_offset(const EarthworkMeasurement& earthwork, double pxpm,
                                                 double offset_m = 0.0, bool calculation = false);
double earthwork_area_with_offset_m2(const EarthworkMeasurement& earthwork, double pxpm,
                                     double offset_m = 0.0, bool calculation = false);

std::optional<Shape> earthwork_overlap_shape(const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                                             double pxpm, double a_offset_m = 0.0, double b_offset_m = 0.0,
                                             bool a_calculation_shape = false,
                                             bool b_calculation_shape = false);
double earthwork_overlap_area_m2(const EarthworkMeasurement& a, const EarthworkMeasurement& b, double pxpm,
                                 double a_offset_m = 0.0, double b_offset_m = 0.0,
                                 bool a_calculation_shape = false, bool b_calculation_shape = false);
double earthwork_overlap_volume_m3(const EarthworkMeasurement& a, const EarthworkMeasurement& b, double pxpm,
                                   double depth, double a_offset_m = 0.0, double b_offset_m = 0.0,
                                   bool a_calculation_shape = false, bool b_calculation_shape = false);
double earthwork_overlap_length_m(const EarthworkMeasurement& line_earthwork,
                                  const EarthworkMeasurement& area_earthwork, double pxpm,
                                  double area_offset_m = 0.0);

double earthwork_area_m2(const EarthworkMeasurement& earthwork, double pxpm);
double earthwork_length_m(const EarthworkMeasurement& earthwork, double pxpm);
double earthwork_edge_length_m(const EarthworkMeasurement& earthwork, const std::vector<int>& segments,
                               double pxpm);

double earthwork_slope_run_m(double depth, double slope_angle_deg);
double earthwork_top_offset_m(double bottom_offset_m, double slope_run_m);

// Cell size in scene units of the sampling grid over the bounds.
double earthwork_volume_sample_cell_px(const ShapeBounds& bounds, double pxpm, double target_m = 1.0,
                                       double min_px = 8.0, double max_cells = 180.0,
                                       double min_cells = 12.0);

// A number as the calculations read it: NaN and infinity count as 0.
inline double earthwork_finite(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// A scale the calculations can divide by: finite and above 0.
inline bool earthwork_usable_scale(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0;
}

// A kind, mode or name as it is compared: trimmed, lower case.
inline QString earthwork_key(const QString& text)
{
    return text.trimmed().toLower();
}

// A calculation method as it is compared: lower case, blanks removed.
inline QString earthwork_method_key(const QString& text)
{
    QString out = text.toLower();
    out.remove(QLatin1Char(' '));
    return out;
}

} // namespace kelvoran
