#include "kelvoran/measuring/tool_mode.h"

#include <array>
#include <cstring>

namespace kelvoran {

namespace {

constexpr bool Y = true;
constexpr bool n = false;

// clang-format off
constexpr std::array<ToolModeTraits, kToolModeCount> kModes = {{
    //                                                                  snap  pause cross band  focus pan
    {ToolMode::Select, "select",                                        n,    n,    n,    n,    n,    n},
    {ToolMode::Edit, "edit",                                            n,    Y,    n,    n,    n,    n},
    {ToolMode::Grab, "grab",                                            n,    n,    n,    n,    n,    Y},
    {ToolMode::Polygon, "polygon",                                      Y,    Y,    Y,    n,    Y,    n},
    {ToolMode::Wall, "wall",                                            Y,    Y,    Y,    n,    Y,    n},
    {ToolMode::Count, "count",                                          Y,    n,    Y,    n,    Y,    n},
    {ToolMode::Opening, "opening",                                      Y,    n,    Y,    n,    Y,    n},
    {ToolMode::Dimension, "dimension",                                  Y,    Y,    Y,    n,    Y,    n},
    {ToolMode::Scale, "scale",                                          Y,    Y,    Y,    n,    Y,    n},
    {ToolMode::Pitch, "pitch",                                          Y,    Y,    Y,    n,    Y,    n},
    {ToolMode::CutoutSelectBase, "cutout_select_base",                  n,    Y,    Y,    n,    Y,    n},
    {ToolMode::CutoutDraw, "cutout_draw",                               Y,    Y,    Y,    n,    Y,    n},
    {ToolMode::Split, "split",                                          n,    n,    n,    n,    n,    n},
    {ToolMode::SegmentSelect, "segment_select",                         n,    Y,    Y,    n,    n,    n},
    {ToolMode::RectSelect, "rect_select",                               n,    Y,    Y,    Y,    n,    n},
    {ToolMode::CopyRectSelect, "copy_rect_select",                      n,    Y,    n,    Y,    n,    n},
    {ToolMode::SubRectSelect, "sub_rect_select",                        n,    Y,    Y,    Y,    Y,    n},
    {ToolMode::AutoLegendSelect, "auto_legend_select",                  n,    Y,    n,    Y,    Y,    n},
    {ToolMode::MoveSelectionPending, "move_selection_pending",          n,    Y,    n,    n,    n,    n},
    {ToolMode::MoveSelectionTarget, "move_selection_target",            n,    Y,    n,    n,    n,    n},
    {ToolMode::RotateSelectionPending, "rotate_selection_pending",      n,    n,    Y,    n,    n,    n},
    {ToolMode::RotateSelectionReference, "rotate_selection_reference",  n,    n,    Y,    n,    n,    n},
    {ToolMode::RotateSelectionTarget, "rotate_selection_target",        n,    n,    Y,    n,    n,    n},
    {ToolMode::OpeningRelinkSelectWall, "opening_relink_select_wall",   n,    Y,    n,    n,    n,    n},
    {ToolMode::FinishLayer, "finish_layer",                             n,    Y,    Y,    n,    Y,    n},
    {ToolMode::Phase, "phase",                                          Y,    Y,    Y,    n,    n,    n},
    {ToolMode::PhaseEdit, "phase_edit",                                 n,    Y,    Y,    n,    n,    n},
    {ToolMode::ReferenceApply, "reference_apply",                       n,    n,    n,    n,    n,    n},
    {ToolMode::EarthworkPoint, "earthwork_point",                       Y,    Y,    Y,    n,    n,    n},
    {ToolMode::EarthworkLinear, "earthwork_linear",                     Y,    Y,    Y,    n,    n,    n},
    {ToolMode::EarthworkPolygon, "earthwork_polygon",                   Y,    Y,    Y,    n,    n,    n},
    {ToolMode::EarthworkEdit, "earthwork_edit",                         n,    Y,    Y,    n,    n,    n},
    {ToolMode::EarthworkEdgeSelect, "earthwork_edge_select",            n,    Y,    Y,    n,    n,    n},
    {ToolMode::EarthworkSlopeSideSelect, "earthwork_slope_side_select", n,    Y,    Y,    n,    n,    n},
    {ToolMode::Linear, "linear",                                        n,    Y,    n,    n,    n,    n},
}};
// clang-format on

// No mode: none of the properties.
constexpr ToolModeTraits kIdle = {ToolMode::Select, "", n, n, n, n, n, n};

// traits_of indexes the table by the enum, so each row must stand at its mode's place.
constexpr bool rows_in_enum_order()
{
    for (int i = 0; i < kToolModeCount; ++i) {
        if (static_cast<int>(kModes[static_cast<std::size_t>(i)].mode) != i)
            return false;
    }
    return true;
}
static_assert(rows_in_enum_order(), "every mode's row stands at the mode's place in the enum");

} // namespace

std::span<const ToolModeTraits> tool_mode_table()
{
    return kModes;
}

const ToolModeTraits& traits_of(ToolMode mode)
{
    return kModes[static_cast<std::size_t>(mode)];
}

const ToolModeTraits& traits_of(std::optional<ToolMode> mode)
{
    return mode ? traits_of(*mode) : kIdle;
}

QString to_text(ToolMode mode)
{
    return QString::fromLatin1(traits_of(mode).text);
}

QString to_text(std::optional<ToolMode> mode)
{
    return mode ? to_text(*mode) : QString();
}

std::optional<ToolMode> tool_mode_from_text(QStringView text)
{
    for (const ToolModeTraits& row : kModes) {
        if (text == QLatin1String(row.text))
            return row.mode;
    }
    return std::nullopt;
}

} // namespace kelvoran
