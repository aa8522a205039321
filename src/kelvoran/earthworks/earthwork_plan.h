#pragma once
// What the plan shows of one earthwork, as plain values: paths with their pens and fills, the
// level-mark circle, the label and the slope-side labels, each at its layer. The window turns them
// into scene graphics; everything that is decided about them is decided here, so that a page of
// thousands of earthworks is planned without a scene.

#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/record_values.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran {

// One scene path: every part is a polyline (closed when `closed`), all drawn with one pen, so that
// the hundred thousand slope ticks of a long outline stay one graphic.
struct EarthworkPlanPath
{
    std::vector<PointList> parts;
    bool closed = false;
    Rgb pen{0, 0, 0};
    int pen_alpha = 255;
    double width = 1.0;
    bool dashed = false;
    std::optional<Rgb> fill;
    int fill_alpha = 0;
    double z = 0.0;
    // The earthwork's main graphic: picked by a click, selected with the earthwork.
    bool main = false;
};

struct EarthworkPlanMarker
{
    Point centre;
    double radius = 5.0;
    double width = 1.5;
    double z = 70.0;
};

struct EarthworkPlanLabel
{
    QString text;
    Point at;
    int size = 9;
    // Slope-side labels show whatever the label mode says.
    bool follows_label_rule = true;
};

struct EarthworkPlanDrawing
{
    std::vector<EarthworkPlanPath> paths;
    std::optional<EarthworkPlanMarker> marker;
    std::vector<EarthworkPlanLabel> labels;
    Rgb color{0, 0, 0};
};

// How one earthwork is drawn this time.
struct EarthworkPlanState
{
    bool in_focus = false;
    bool in_edit = false;
    bool slope_sides_shown = false;
    bool label_allowed = true;
    // The position of the edge sub-row under edit when this is the road whose edges are chosen.
    std::optional<int> edge_row_under_edit;
    QString unit_system = QStringLiteral("metric");
};

// The layer of the earthwork's main graphic: marks and one-point objects 70, lines 44, polygons
// their kind's base plus half the small-shape bonus, so small shapes lie over large ones.
double earthwork_plan_z(const EarthworkMeasurement& earthwork);

// The polygon label: "{name}: {area} / {value} {unit}", the deduction, and for a level-based
// excavation a second line with its average levels.
QString earthwork_polygon_label_text(const EarthworkMeasurement& earthwork, double area_m2,
                                     const std::optional<LevelSummary>& levels, const QString& unit_system);

// The tick marks along one slope side, pointing away from the polygon; none for an edge that is
// not one, a zero-length edge or no scale.
std::vector<PointList> earthwork_slope_side_ticks(const EarthworkMeasurement& earthwork, int edge,
                                                  double pxpm);
// The ticks of several sides, the outline's turning worked out once.
std::vector<PointList> earthwork_slope_side_ticks(const EarthworkMeasurement& earthwork,
                                                  const std::vector<int>& edges, double pxpm);

// Everything the plan draws for the earthwork. The calculator gives its PDF's scale, its level
// summary, its calculation shape and the earthworks it may overlap.
EarthworkPlanDrawing earthwork_plan_drawing(const EarthworkMeasurement& earthwork,
                                            const EarthworkCalculator& calculator,
                                            const EarthworkPlanState& state);

inline constexpr Rgb kEarthworkCalcOutline{0xff, 0xb0, 0x20};
inline constexpr Rgb kEarthworkSlopeSide{0xff, 0x1f, 0x1f};
inline constexpr Rgb kEarthworkSlopeUnderlay{0x0b, 0x10, 0x20};
inline constexpr Rgb kEarthworkSlopeTick{0xff, 0xb0, 0x20};
inline constexpr Rgb kEarthworkOverlapFill{255, 70, 70};
inline constexpr Rgb kEarthworkDefaultEdge{0xff, 0xcc, 0x00};

} // namespace kelvoran
