#pragma once
// The plan tools' modes and what each one asks of the plan: one row per mode in one table, so that
// a tool adds its mode with all of its properties in one place and every reader of a property
// (snapping, the tile pause, the cursor, the rubber band, the drawing focus, the left-button pan)
// asks that table. The texts are the modes' names in logs and tests.

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace kelvoran {

// The window holds no mode (std::nullopt) while idle; `Select` behaves like no mode everywhere.
enum class ToolMode {
    Select,
    Edit,
    Grab,
    Polygon,
    Wall,
    Count,
    Opening,
    Dimension,
    Scale,
    Pitch,
    CutoutSelectBase,
    CutoutDraw,
    Split,
    SegmentSelect,
    RectSelect,
    CopyRectSelect,
    SubRectSelect,
    AutoLegendSelect,
    MoveSelectionPending,
    MoveSelectionTarget,
    RotateSelectionPending,
    RotateSelectionReference,
    RotateSelectionTarget,
    OpeningRelinkSelectWall,
    FinishLayer,
    Phase,
    PhaseEdit,
    ReferenceApply,
    EarthworkPoint,
    EarthworkLinear,
    EarthworkPolygon,
    EarthworkEdit,
    EarthworkEdgeSelect,
    EarthworkSlopeSideSelect,
    // No tool enters it; the tile pause has always named it, so it keeps its row.
    Linear,
};

inline constexpr int kToolModeCount = static_cast<int>(ToolMode::Linear) + 1;

// How a point after a tool's first is pulled before it is stored.
enum class ClickRule {
    Free,
    // Ortho against the last point, then the corner that squares the closing edge.
    PolyOrtho,
    // Ortho against the first point.
    OrthoToFirst,
};

// What a move draws while points are collected.
enum class PreviewRule {
    None,
    // The rubber line from the last point to the poly-ortho pointer.
    LineFromLast,
    // Rubber segments and the preview polygon through the poly-ortho pointer.
    SegmentsAndPolygon,
    // The rubber line from the first point to the pointer under ortho against the first point.
    LineFromFirstOrtho,
    // The rubber line from the first point to the raw pointer.
    LineFromFirst,
};

// Which vertex handles a press may grab in the mode.
enum class HandleRole { None, Measurement, Phase, Earthwork };

struct ToolModeTraits
{
    ToolMode mode;
    // The mode's name in logs and tests.
    const char* text;
    // Presses snap to the drawing's line work (when the Snap switch allows it).
    bool snaps;
    // No background tiles are planned while the mode is on.
    bool pauses_tiles;
    // The plan view shows the cross cursor instead of the arrow.
    bool cross_cursor;
    // A press starts a rubber-band rectangle that the following release may finish.
    bool rubber_band;
    // While drawing, the active item is the focus of labels and opacities.
    bool focus_drawing;
    // The left button pans the plan view, as the middle button always does.
    bool left_button_pans;
    // The second press of a double-click is taken and does nothing: the double-click finishes.
    bool swallows_double_press;
    ClickRule click_rule;
    PreviewRule preview_rule;
    HandleRole handles;
};

// Every mode's row, in the order of the enum.
std::span<const ToolModeTraits> tool_mode_table();

const ToolModeTraits& traits_of(ToolMode mode);
// No mode behaves like `select`: measurement handles and none of the other properties.
const ToolModeTraits& traits_of(std::optional<ToolMode> mode);

QString to_text(ToolMode mode);
// "" for no mode.
QString to_text(std::optional<ToolMode> mode);
// The mode of exactly that text (case matters); none for any other text.
std::optional<ToolMode> tool_mode_from_text(QStringView text);

// The snapper's and the tile planner's rules (snapping.h, pdf_renderer.h) with the mode's row
// filled in: snap switch on, Shift not held, a current PDF that is open and a mode that snaps; a
// mode that pauses tiles, a drawing under way, a handle being dragged or a pan.
bool vector_snap_allowed(bool snap_switch_on, bool shift_held, bool current_pdf_open,
                         std::optional<ToolMode> mode);
bool interaction_pauses_tiles(std::optional<ToolMode> mode, bool has_temp_points, bool dragging_handle,
                              bool panning);

} // namespace kelvoran
