#pragma once
// What finishing a measurement computes, on plain values: whether a press adds a point, whether an
// outline may be stored, the values in metres, square metres and cubic metres, the next free
// measurement id, and the checks and values of a hole cut into a base polygon. The drawing of what
// is stored, labels included, is measurement_drawing's. The window's
// finishers (ui/measuring/measurement_finish) call these and store what they return.
//
// `pxpm` is the scale of the measurement's PDF in scene units per metre; 0 (or anything that is not
// a positive finite number) means no scale, and every length, area and volume is then 0. No value
// returned here is NaN or infinite, whatever the item's numbers are.

#include <QString>

#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include <optional>
#include <vector>

namespace kelvoran::measurement_finish {

// A press this close to the last collected point repeats it and adds nothing.
inline constexpr double kRepeatedPointTolerance = 0.5;
// An area outline enclosing less than this (square scene units) is not stored.
inline constexpr double kMinOutlineArea = 1.0;
// Heights above this many metres are taken for a typing error and clamped.
inline constexpr double kMaxWallHeightM = 1000.0;

inline constexpr const char* kAddWallUndoNote = "Add wall";
inline constexpr const char* kAddPolygonUndoNote = "Add polygon / polyline";
inline constexpr const char* kApplyCutoutUndoNote = "Apply cut-out";
inline constexpr const char* kAddCountUndoNote = "Add count";

inline constexpr const char* kScaleNotSetStatus = "Scale not set - click 'Set Scale'.";
inline constexpr const char* kCutoutPickBaseStatus =
    "Cut-out: click an Area/Roof/Volume/Facade polygon as base.";
inline constexpr const char* kCutoutInvalidBaseStatus =
    "Cut-out: pick a valid Area/Roof/Volume/Facade polygon.";
inline constexpr const char* kCutoutDrawStatus = "Cut-out: draw the hole polygon (double-click to finish).";

// A number read from an item or a file: itself when finite, else 0.
double finite_or_zero(double value);
// Scene units per metre when it is a positive finite number, else 0.
double usable_scale(double pxpm);
// A wall height in metres within 0 .. kMaxWallHeightM (0 for anything not finite).
double sane_height_m(double height_m);
// The alpha of a fill at the item's opacity in percent: opacity x 2.55 truncated, within 0 .. 255.
int fill_alpha_for_opacity(double opacity_percent);

// ---- Points --------------------------------------------------------------------------------------

// The press repeats the last collected point (within kRepeatedPointTolerance).
bool repeats_last_point(const PointList& points, const Point& point);

enum class OutlineRefusal { None, TooFewPoints, TooSmall, SelfCrossing };

struct OutlineCheck
{
    // The outline as it is stored: open, without a last point lying on the first.
    PointList points;
    OutlineRefusal refusal = OutlineRefusal::None;
};

// The outline an area-type measurement stores from the collected points, or why it is refused:
// fewer than three points, under kMinOutlineArea enclosed, or edges that cross one another (a
// figure eight's loops would cancel in the shoelace sum).
OutlineCheck check_area_outline(const PointList& points);
// Two edges of the closed ring that are not neighbours meet.
bool ring_edges_cross(const PointList& ring);
// The status line of a refusal; empty for none.
QString outline_refusal_status(OutlineRefusal refusal);

// ---- Ids -------------------------------------------------------------------------------------------

// The id a new measurement takes: the counter, raised past every id a measurement holds (a file may
// have left the counter behind), at least 1.
int free_measurement_id(const std::vector<Measurement>& measurements, int counter);

// ---- Values ------------------------------------------------------------------------------------

struct WallValues
{
    double length_m = 0.0;
    double height_m = 0.0;
    double area_m2 = 0.0;
};
WallValues wall_values(const PointList& points, double pxpm, double height_m);

struct LineValues
{
    double plan_length_m = 0.0;
    // Plan length x the item's pitch factor.
    double value = 0.0;
};
LineValues line_values(const PointList& points, const Item& item, double pxpm);

struct AreaValues
{
    // The outline's area less its holes of three points or more, never below 0.
    double plan_area_m2 = 0.0;
    // The outline alone.
    double gross_area_m2 = 0.0;
    double perimeter_m = 0.0;
    // By the item's type: Area and Roof x pitch factor, Volume x max(depth, 0), others the plan area.
    double value = 0.0;
};
// The values of an area-type measurement of the item (its holes included).
AreaValues area_values(const PointList& outline, const std::optional<std::vector<PointList>>& holes,
                       const Item& item, double pxpm);

// The status line after a hole was cut.
QString cutout_applied_status(const Item& cutout_item, double area_m2, const QString& base_name,
                              const QString& unit_system);

// ---- Cut-outs ----------------------------------------------------------------------------------

// Types a hole may be cut into.
bool is_cutout_base_type(const QString& typ);

enum class HoleRefusal { None, BadOutline, OutsideBase, OverEarlierHole };
struct HoleClip
{
    // The drawn outline clipped to the base's outline (the drawn points when it lies inside).
    PointList outline;
    HoleRefusal refusal = HoleRefusal::None;
};
// The hole the drawn outline cuts into the base: clipped to the base's outline, refused when it
// cuts nothing of it or overlaps a hole the base already has.
HoleClip clip_hole_to_base(const Measurement& base, const PointList& drawn);
QString hole_refusal_status(HoleRefusal refusal);

// The value of an area-type measurement from its geometry, holes deducted (AreaValues::value);
// without a scale, the scale its stored value implies is used, so a hole still deducts.
double area_value_with_holes(const Measurement& measurement, const Item& item, double pxpm);

} // namespace kelvoran::measurement_finish
