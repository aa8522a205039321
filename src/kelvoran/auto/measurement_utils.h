#pragma once
// One measurement's stored geometry as metric quantities, an item's slope factor, and the short
// texts that name measurements on the plan, in count labels and in the automatic finish-layer tools.
// Nothing here holds state or reports an error: missing or unreadable values count as empty, as
// each function says.
//
// `pxpm` is the scale of the measurement's PDF in scene units per metre. A scale that is not a
// positive finite number means that no scale is set; the callers look it up in the PDF registry
// and pass 0 for a PDF without one. A scene length L is L / pxpm metres, a scene area A is A / pxpm² m².

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

// Slopes of this many degrees or more count as vertical and give kVerticalPitchFactor.
inline constexpr double kMaxPitchDeg = 89.999;
inline constexpr double kVerticalPitchFactor = 1000000.0;

// The item index a measurement refers to. For a stored map: the "item_idx" value as an integer (a
// fractional number cut toward zero, integer text parsed), the fallback when it is missing or
// cannot be read.
int safe_measurement_item_idx(const Measurement& measurement, int fallback = -1);
int safe_measurement_item_idx(const Json& stored, int fallback = -1);

// The size used to compare measurements of one type: the open polyline length in metres for
// "Linear", "Wall" and "Dimension", the stored value for "Area", "Roof", "Volume" and "Cutout",
// 0 for any other type, without a scale or without points.
double measurement_length_value(const QString& typ, const PointList& points, double stored_value,
                                double pxpm);

// The direction of a line from its first to its last point in degrees in [0, 180), with its mirror
// image about the horizontal giving the same angle; 0 for other types or fewer than two points.
double measurement_angle_deg(const QString& typ, const PointList& points);

// Outline area less the holes of three points or more, never below 0; 0 without a scale.
double measurement_area_m2(const Measurement& measurement, double pxpm);
// Closed outline length (holes do not count); the stored value without a scale.
double measurement_perimeter_m(const Measurement& measurement, double pxpm);
// Outline area with the holes ignored; the stored value without a scale.
double measurement_area_gross_m2(const Measurement& measurement, double pxpm);

// The area of the outline grown by offset_m metres (shrunk when negative) with mitre joins. An
// offset that is not a number counts as 0, and an offset below 1e-9 m gives the net area (with
// holes) or the gross area (without). The stored value without a scale. When the polygon cannot be
// built or grown, the area is approximated as plain area + perimeter x offset + pi x offset², where
// the perimeter is perimeter_m when given and else the closed outline length.
double measurement_area_with_offset_m2(const Measurement& measurement, double pxpm, double offset_m,
                                       bool include_holes = true,
                                       std::optional<double> perimeter_m = std::nullopt);

// (gross m², cut-out m²): the outline area and the summed hole areas, both multiplied by the pitch
// factor for "Area" and "Roof" measurements (a factor of 0 or no number counts as 1). Without a
// scale or with fewer than three points: (stored value, 0).
std::pair<double, double> measurement_gross_cut_m2(const Measurement& measurement, double pxpm,
                                                   double pitch_factor = 1.0);

// 1 / cos(pitch) for the item's pitch in degrees held in [0, 89.999]: 1.0 for no slope or a pitch
// that is no number, kVerticalPitchFactor at the upper end. Plan areas, plan lengths and roof areas
// times this factor give the sloped quantity.
double item_pitch_factor(const Item& item);

// The text a measurement is labelled with on the plan: its display name when it has one, else the
// item name. Area items named like rooms with a number ("Köök 12", "Room 2 14") label their
// measurements with the name alone ("Köök", "Room 2"), as long as that name holds two letters in a
// row; other names and other types are used whole.
QString measurement_label_name(const QString& display_name, const QString& item_name,
                               const QString& item_type);

// The room a finish-layer tool groups a measurement under: its display name, else its item's name,
// else "Room".
QString auto_finish_room_group_name(const Measurement& measurement, const std::vector<Item>& items);
// The group name case-folded, so that "KITCHEN" and "Kitchen" share one group.
QString auto_finish_room_group_key(const Measurement& measurement, const std::vector<Item>& items);

// Square metres to display text; the window passes its own area formatter.
using AreaFormatter = std::function<QString(double square_metres)>;
// "{room} - {area} - measurement #{id}". Without a formatter the area is written with two decimals
// and " m²"; a stored value that is no number, or a formatter that throws, gives "0.00 m²".
QString auto_finish_room_label(const Measurement& measurement, const std::vector<Item>& items,
                               const AreaFormatter& format_area = {});

// The value a new count mark of the item gets: its fixed quantity when it uses one above 0, else 1.
double count_measurement_value_for_item(const Item& item);
// "{item name} - {quantity} {unit}" for a quantity other than 1 or an item with a fixed quantity
// (which replaces the value when above 0), the quantity in printf's %g form; the item name alone
// for a plain single mark or a quantity of 0 or less.
QString count_measurement_label(const Item& item, double value);

} // namespace kelvoran
