/*
 * Answers what each tool mode asks of the plan from one constant table, so a property is decided
 * in its mode's row and nowhere else. The enum value is the index into that table, and a
 * compile-time check ties the row order to the enum. Having no mode is a case of its own, answered
 * by a separate idle row outside the table. The text conversions read the same rows, and the last
 * two functions look up a mode's flag and hand it, with the caller's live state, to the rule
 * functions of the snapper and the tile planner. Nothing here changes at run time, so calls may
 * come in any order.
 */
#include "kelvoran/measuring/tool_mode.h"

#include "kelvoran/measuring/snapping.h"
#include "kelvoran/project/pdf_renderer.h"

#include <array>
#include <cstring>

namespace kelvoran {

namespace {

// The rows are filled by position, and seven flags of the same type stand side by side, so the
// compiler cannot notice two swapped cells. Read them in the field order of ToolModeTraits: Wall's
// Y, Y, Y, n, Y, n, Y means it snaps, pauses tiles, shows the cross, has no rubber band, focuses
// the drawing, does not pan and swallows the double press.
constexpr bool Y = true;
constexpr bool n = false;
constexpr ClickRule Free = ClickRule::Free;
constexpr ClickRule Poly = ClickRule::PolyOrtho;
constexpr ClickRule First = ClickRule::OrthoToFirst;
// A preview rule, not a handle role: the handle aliases below carry an H so that both kinds of
// "none" can stand in one row.
constexpr PreviewRule None = PreviewRule::None;
constexpr PreviewRule Last = PreviewRule::LineFromLast;
constexpr PreviewRule Segs = PreviewRule::SegmentsAndPolygon;
constexpr PreviewRule FirstO = PreviewRule::LineFromFirstOrtho;
constexpr PreviewRule FirstR = PreviewRule::LineFromFirst;
constexpr HandleRole HNone = HandleRole::None;
constexpr HandleRole HMeas = HandleRole::Measurement;
constexpr HandleRole HPhase = HandleRole::Phase;
constexpr HandleRole HEarth = HandleRole::Earthwork;

// clang-format off
constexpr std::array<ToolModeTraits, kToolModeCount> kModes = {{
    //                                                                  snap  pause cross band  focus pan   dbl  click preview handles
    {ToolMode::Select, "select",                                        n,    n,    n,    n,    n,    n, n, Free, None, HMeas},
    {ToolMode::Edit, "edit",                                            n,    Y,    n,    n,    n,    n, n, Free, None, HMeas},
    {ToolMode::Grab, "grab",                                            n,    n,    n,    n,    n,    Y, n, Free, None, HNone},
    {ToolMode::Polygon, "polygon",                                      Y,    Y,    Y,    n,    Y,    n, Y, Poly, Segs, HNone},
    {ToolMode::Wall, "wall",                                            Y,    Y,    Y,    n,    Y,    n, Y, Poly, Last, HNone},
    {ToolMode::Count, "count",                                          Y,    n,    Y,    n,    Y,    n, n, Free, None, HNone},
    {ToolMode::Opening, "opening",                                      Y,    n,    Y,    n,    Y,    n, n, Free, None, HNone},
    {ToolMode::Dimension, "dimension",                                  Y,    Y,    Y,    n,    Y,    n, n, First, FirstO, HNone},
    {ToolMode::Scale, "scale",                                          Y,    Y,    Y,    n,    Y,    n, n, Free, FirstO, HNone},
    {ToolMode::Pitch, "pitch",                                          Y,    Y,    Y,    n,    Y,    n, n, Free, FirstR, HNone},
    {ToolMode::CutoutSelectBase, "cutout_select_base",                  n,    Y,    Y,    n,    Y,    n, n, Free, None, HNone},
    {ToolMode::CutoutDraw, "cutout_draw",                               Y,    Y,    Y,    n,    Y,    n, Y, Poly, Segs, HNone},
    {ToolMode::Split, "split",                                          n,    n,    n,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::SegmentSelect, "segment_select",                         n,    Y,    Y,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::RectSelect, "rect_select",                               n,    Y,    Y,    Y,    n,    n, n, Free, None, HNone},
    {ToolMode::CopyRectSelect, "copy_rect_select",                      n,    Y,    n,    Y,    n,    n, n, Free, None, HNone},
    {ToolMode::SubRectSelect, "sub_rect_select",                        n,    Y,    Y,    Y,    Y,    n, n, Free, None, HNone},
    {ToolMode::AutoLegendSelect, "auto_legend_select",                  n,    Y,    n,    Y,    Y,    n, n, Free, None, HNone},
    {ToolMode::MoveSelectionPending, "move_selection_pending",          n,    Y,    n,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::MoveSelectionTarget, "move_selection_target",            n,    Y,    n,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::RotateSelectionPending, "rotate_selection_pending",      n,    n,    Y,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::RotateSelectionReference, "rotate_selection_reference",  n,    n,    Y,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::RotateSelectionTarget, "rotate_selection_target",        n,    n,    Y,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::OpeningRelinkSelectWall, "opening_relink_select_wall",   n,    Y,    n,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::FinishLayer, "finish_layer",                             n,    Y,    Y,    n,    Y,    n, n, Free, None, HNone},
    {ToolMode::Phase, "phase",                                          Y,    Y,    Y,    n,    n,    n, Y, Poly, Segs, HNone},
    {ToolMode::PhaseEdit, "phase_edit",                                 n,    Y,    Y,    n,    n,    n, n, Free, None, HPhase},
    {ToolMode::ReferenceApply, "reference_apply",                       n,    n,    n,    n,    n,    n, Y, Poly, Segs, HNone},
    {ToolMode::EarthworkPoint, "earthwork_point",                       Y,    Y,    Y,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::EarthworkLinear, "earthwork_linear",                     Y,    Y,    Y,    n,    n,    n, Y, Poly, Last, HNone},
    {ToolMode::EarthworkPolygon, "earthwork_polygon",                   Y,    Y,    Y,    n,    n,    n, Y, Poly, Segs, HNone},
    {ToolMode::EarthworkEdit, "earthwork_edit",                         n,    Y,    Y,    n,    n,    n, n, Free, None, HEarth},
    {ToolMode::EarthworkEdgeSelect, "earthwork_edge_select",            n,    Y,    Y,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::EarthworkSlopeSideSelect, "earthwork_slope_side_select", n,    Y,    Y,    n,    n,    n, n, Free, None, HNone},
    {ToolMode::Linear, "linear",                                        n,    Y,    n,    n,    n,    n, n, Free, None, HNone},
}};
// clang-format on

// No mode: like `select`, it grabs measurement handles and has none of the other properties.
constexpr ToolModeTraits kIdle = {ToolMode::Select, "", n, n, n, n, n, n, n, Free, None, HMeas};

// traits_of indexes the table by the enum, so each row must stand at its mode's place.
constexpr bool rows_in_enum_order()
{
    // A forgotten row is caught as well as a swapped one: array elements without an initializer
    // are zeroed, so their mode reads as Select (0), which matches only at index 0. This relies on
    // Linear staying the last enumerator, because kToolModeCount is computed from it.
    for (int i = 0; i < kToolModeCount; ++i) {
        if (static_cast<int>(kModes[static_cast<std::size_t>(i)].mode) != i)
            return false;
    }
    return true;
}
// Only the order is proved here. Wrong flags or two rows with the same text would still build.
static_assert(rows_in_enum_order(), "every mode's row stands at the mode's place in the enum");

} // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const ToolModeTraits> tool_mode_table()
{
    return kModes;
}

const ToolModeTraits& traits_of(ToolMode mode)
{
    // There is no range check, so mode must be a real enumerator; a number cast to ToolMode from
    // elsewhere has to be checked first.
    return kModes[static_cast<std::size_t>(mode)];
}

const ToolModeTraits& traits_of(std::optional<ToolMode> mode)
{
    // The idle row also carries ToolMode::Select as its mode, so a caller that must tell idle from
    // Select has to test the optional, not the returned row.
    return mode ? traits_of(*mode) : kIdle;
}

QString to_text(ToolMode mode)
{
    return QString::fromLatin1(traits_of(mode).text);
}

QString to_text(std::optional<ToolMode> mode)
{
    // No mode gives a null QString, which is also empty and compares equal to "".
    return mode ? to_text(*mode) : QString();
}

// Reverses to_text by scanning the rows. The idle row is not in the table and no row has an empty
// text, so "" gives no mode, while "select" gives ToolMode::Select rather than no mode.
std::optional<ToolMode> tool_mode_from_text(QStringView text)
{
    for (const ToolModeTraits& row : kModes) {
        if (text == QLatin1String(row.text))
            return row.mode;
    }
    // Idle and unknown text look the same to the caller.
    return std::nullopt;
}

bool vector_snap_allowed(bool snap_switch_on, bool shift_held, bool current_pdf_open,
                         std::optional<ToolMode> mode)
{
    // SnapConditions is filled by position with four bools, so this order must follow its fields.
    // With no mode the last one is false.
    return vector_snap_allowed(
        SnapConditions{snap_switch_on, shift_held, current_pdf_open, traits_of(mode).snaps});
}

bool interaction_pauses_tiles(std::optional<ToolMode> mode, bool has_temp_points, bool dragging_handle,
                              bool panning)
{
    // The mode's flag goes first, ahead of the live state. Count, for example, passes false there,
    // leaving collected points, a dragged handle or a pan as the possible reasons to pause.
    return interaction_pauses_tiles(
        PlanInteraction{traits_of(mode).pauses_tiles, has_temp_points, dragging_handle, panning});
}

} // namespace kelvoran
