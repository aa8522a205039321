#pragma once
// What the plan draws for one measurement, decided on plain values: which case of the graphics
// table it falls in (opening, area-like, line or wall, count, cut-out, nothing), the outline and the
// holes that count, the layer, pens and fills, the wall footprint band, the stored value the
// drawing recomputes, and the label's text and anchor. The window turns a plan into scene graphics.

#include "kelvoran/measuring/measurement_labels.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran::measurement_drawing {

enum class DrawKind {
    // Too few points, a point that is not finite, or a type the table does not draw.
    Nothing,
    // A measurement with an opening kind: markers at its point (or the mean of its points).
    Opening,
    // Area, Roof, Volume, Facade: one polygon, odd-even with its holes.
    AreaLike,
    // Linear and Wall: an open path, walls over their footprint band.
    Line,
    Count,
    Cutout,
};

// What the window knows of the measurement's surroundings.
struct DrawInputs
{
    // Scene units per metre of the measurement's PDF; 0 without a scale.
    double pxpm = 0.0;
    // The effective height of a wall measurement (metres).
    double wall_height_m = 0.0;
    // The area of the openings linked to a wall or facade (square metres).
    double linked_opening_m2 = 0.0;
    QString unit_system = QStringLiteral("metric");
    // Whether the label policy lets the measurement have a label.
    bool build_label = true;
};

struct MarkerStyle
{
    // "circle", "square", "diamond", "triangle" or "cross" (anything else draws a circle).
    QString icon = QStringLiteral("circle");
    double radius = 7.0;
    double pen_width = 1.2;
};

struct DrawPlan
{
    DrawKind kind = DrawKind::Nothing;
    // The polygon or polyline; for markers the single marker point.
    PointList outer;
    // The holes of three points or more.
    std::vector<PointList> holes;
    Point marker;
    MarkerStyle marker_style;
    double z = 20.0;
    Rgb colour;
    double line_width = 0.5;
    // Alpha of the fill: areas item opacity x 2.55, cut-outs 1, markers solid.
    int fill_alpha = 255;
    double hole_outline_width = 0.5;
    // The wall footprint band: its width in scene units (0: no band) and its fill alpha.
    double footprint_width = 0.0;
    int footprint_fill_alpha = 18;

    // Plan quantities of the outline (0 without a scale).
    double net_plan_area_m2 = 0.0;
    double gross_plan_area_m2 = 0.0;
    double perimeter_m = 0.0;
    double length_m = 0.0;
    // The value to store; none keeps the stored one.
    std::optional<double> value;

    // Empty when no label is built.
    QString label_text;
    std::optional<Point> label_anchor;
    int label_size = 9;
};

bool all_points_finite(const PointList& points);

// The holes of three points or more whose points are all finite.
std::vector<PointList> valid_holes(const Measurement& measurement);

// Net plan area (outline less valid holes, floored at 0), gross plan area and closed perimeter,
// in scene units; divide by the scale.
double net_scene_area(const PointList& outer, const std::vector<PointList>& holes);

// The case of the graphics table: an opening kind first, then the item's type. Both redraws use
// this one rule; an item named like an opening draws as its type.
DrawKind draw_kind(const Measurement& measurement, const Item& item);

// Alpha of an item fill: opacity x 2.55 truncated, within [low, high].
int opacity_alpha(int item_opacity, double factor, int low, int high);

// The shapes and the value to store; with inputs.build_label also the label, showing as its value
// the one the plan stores (the stored one when it stores none).
DrawPlan plan_measurement(const Measurement& measurement, const Item& item, const DrawInputs& inputs);

// The label of a planned measurement: its text and anchor. Areas, roofs, volumes, facades and walls
// show the effective value given (the quantity engine's, taken once the plan's value is stored:
// a facade's area mode, a wall's net area or volume unit); lines and cut-outs show the value the
// plan stores, counts their stored count.
void plan_label(DrawPlan& plan, const Measurement& measurement, const Item& item, const DrawInputs& inputs,
                double effective_value);

} // namespace kelvoran::measurement_drawing
