#pragma once
// What a drawing tool shows while it collects points: the ortho pull of a polygon point, and the
// text of the live quantity label beside the pointer. Plain values in, text out; the window passes
// its switches, its scale and its quantity services (each may be missing, and the text then falls
// back as described).

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/record_values.h"

#include <QString>

#include <functional>
#include <optional>

namespace kelvoran {

// Within this many degrees of an axis a point is pulled onto it.
inline constexpr double kOrthoToleranceDeg = 5.0;

// Where the live label stands relative to the pointer, its size and layer, and the role tag that
// tells it from every other label.
inline constexpr double kPreviewLabelOffsetX = 10.0;
inline constexpr double kPreviewLabelOffsetY = -18.0;
inline constexpr int kPreviewLabelSize = 9;
inline constexpr double kPreviewLabelZ = 96.0;
inline constexpr const char* kPreviewLabelTag = "temp_preview_label";
inline constexpr int kPreviewPolygonAlpha = 120;
// The preview polygon's colour when no valid item is active.
inline constexpr Rgb kPreviewPolygonFallbackColor{120, 200, 255};

// The state of the two switches at the moment a point is taken.
struct OrthoSwitches
{
    bool ortho_on = false;
    bool shift_held = false;

    bool acts() const { return ortho_on && !shift_held; }
};

// The point on the horizontal or vertical through the reference when it lies within 5 degrees of it.
Point ortho_point(const Point& point, const Point& reference, OrthoSwitches switches);
// The corner that squares the closing edge back to the first point, when the point is within
// max(4, tolerance) of it; needs two points or more.
Point ortho_start_line_corner(const Point& point, const PointList& points, OrthoSwitches switches,
                              double tolerance);
// Ortho against the last collected point, and, when that acted, the start-line corner too. The
// first point of a tool (no points yet) is never moved.
Point poly_ortho_point(const Point& point, const PointList& points, OrthoSwitches switches, double tolerance);

// The point a press stores and the pointer a move previews, by the mode's rule, after the first
// point; the first point (and a mode without a rule) stays as it is.
Point constrained_click_point(std::optional<ToolMode> mode, const Point& point, const PointList& points,
                              OrthoSwitches switches, double tolerance);
Point constrained_pointer_point(std::optional<ToolMode> mode, const Point& point, const PointList& points,
                                OrthoSwitches switches, double tolerance);

// The window's quantity services the label asks for; each may be left empty.
struct PreviewServices
{
    // The value the finisher would store for the temporary measurement (finish-layer snapshot
    // included); none falls back to the plain seed.
    std::function<std::optional<double>(const Measurement&)> effective_value;
    // The wall height in metres of a temporary wall over these points; none falls back to the
    // item's own height.
    std::function<std::optional<double>(const Measurement&)> wall_height_m;
    // The earthwork tool's text; empty shows the generic text.
    std::function<QString(std::optional<ToolMode>, const PointList&, double pxpm)> earthwork_text;
};

struct PreviewTextInput
{
    std::optional<ToolMode> mode;
    PointList points;
    // Scene units per metre of the shown PDF; 0 (or no finite positive number) when unscaled.
    double pxpm = 0.0;
    QString unit_system;
    // The active item when the index is valid, else null.
    const Item* active_item = nullptr;
    int active_item_index = -1;
    QString pdf_path;
    int page_index = 0;
    PreviewServices services;
};

// The measurement type the item's unit names, else the fallback.
QString display_type_for_item_unit(const Item& item, const QString& fallback);

// The active item's own quantity text for the points, or empty when it has none to give.
QString preview_active_item_quantity_text(const PreviewTextInput& input);
// The live label text for the points (empty when the mode shows none, or too few points).
QString preview_measure_text(const PreviewTextInput& input);

} // namespace kelvoran
