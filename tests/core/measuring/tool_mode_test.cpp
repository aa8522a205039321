/*
 * Checks the table that gives each tool mode its behaviour flags and rules, and the texts that
 * stand for the modes. The tests walk the modes by number through a shared helper, fetch each
 * mode's row with `traits_of` and compare it with expectations written out by mode text. Because
 * of that, the first test matters to the others: it shows that rows sit at their mode's index and
 * that texts are unique and convert back. The remaining tests cover the state without a mode, the
 * flag columns, the functions that combine a mode with other state, and the click, preview and
 * handle rules.
 */
#include "kelvoran/measuring/tool_mode.h"

#include "kelvoran/measuring/snapping.h"
#include "kelvoran/project/pdf_renderer.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <set>

using namespace kelvoran;

namespace {

// Builds the modes by casting 0 to `kToolModeCount - 1`, so it relies on the enumerators being
// contiguous from zero. A mode numbered outside that range would be skipped by every loop that
// uses this list.
std::vector<ToolMode> all_modes()
{
    std::vector<ToolMode> modes;
    for (int i = 0; i < kToolModeCount; ++i)
        modes.push_back(static_cast<ToolMode>(i));
    return modes;
}

// Takes a pointer to member, so one helper can read whichever flag column the caller names. The
// result is sorted because it is compared with `words`, which sorts too; table order then plays no
// part.
QStringList texts_where(bool ToolModeTraits::*column)
{
    QStringList texts;
    for (const ToolMode mode : all_modes()) {
        if (traits_of(mode).*column)
            texts << to_text(mode);
    }
    texts.sort();
    return texts;
}

// A space-separated list of mode texts, sorted.
QStringList words(const char* text)
{
    // Splitting keeps empty parts, so the separator must be exactly one space. Where a list spans
    // several adjacent literals, each piece but the last has to end in a space, or two names would
    // fuse into one text that matches no mode.
    QStringList texts = QString::fromLatin1(text).split(QLatin1Char(' '));
    texts.sort();
    return texts;
}

} // namespace

TEST(ToolMode, EveryModeHasOneRowAndOneText)
{
    const auto table = tool_mode_table();
    // An assertion rather than an expectation: the loop below indexes the table by mode number,
    // and a shorter table would be read past its end.
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kToolModeCount));
    std::set<QString> texts;
    for (const ToolMode mode : all_modes()) {
        const ToolModeTraits& traits = traits_of(mode);
        const auto index = static_cast<std::size_t>(mode);
        // The traits handed out are the table's own row, not a copy kept elsewhere.
        EXPECT_EQ(&traits, &table[index]) << index;
        // The row must name the mode whose number is its position, so swapping two rows fails here
        // even though the size is still right.
        EXPECT_EQ(traits.mode, mode) << index;
        const QString text = to_text(mode);
        EXPECT_FALSE(text.isEmpty()) << index;
        EXPECT_EQ(tool_mode_from_text(text), mode) << text.toStdString();
        // `insert` reports false in `second` when the text is already in the set, which is how a
        // duplicate shows up.
        EXPECT_TRUE(texts.insert(text).second) << "text used twice: " << text.toStdString();
        // The optional overload must lead to the same row by address, not just to equal values.
        EXPECT_EQ(&traits_of(std::optional<ToolMode>(mode)), &traits) << text.toStdString();
    }
}

TEST(ToolMode, TextsAreExact)
{
    // Matching is case-sensitive and does no trimming: "polygon" is a mode text, while "Polygon",
    // " polygon" and "polygon " give no mode.
    for (const char* text : {"", "none", "Polygon", "GRAB", " polygon", "polygon ", "rect_pick", "edit_mode"})
        EXPECT_EQ(tool_mode_from_text(QString::fromLatin1(text)), std::nullopt) << text;
    EXPECT_EQ(to_text(std::optional<ToolMode>()), QString());
    EXPECT_EQ(to_text(ToolMode::EarthworkSlopeSideSelect), QStringLiteral("earthwork_slope_side_select"));
}

TEST(ToolMode, NoModeHasNoneOfTheProperties)
{
    const ToolModeTraits& idle = traits_of(std::nullopt);
    EXPECT_FALSE(idle.snaps || idle.pauses_tiles || idle.cross_cursor || idle.rubber_band ||
                 idle.focus_drawing || idle.left_button_pans);
    // Select behaves like no mode.
    const ToolModeTraits& select = traits_of(ToolMode::Select);
    EXPECT_FALSE(select.snaps || select.pauses_tiles || select.cross_cursor || select.rubber_band ||
                 select.focus_drawing || select.left_button_pans);
}

// Each column holds exactly the modes the tools are documented with.
TEST(ToolMode, ColumnsHoldTheirModes)
{
    // Pairs a flag column with the full list of modes that have it set; `name` only labels a
    // failure.
    struct Column
    {
        const char* name;
        bool ToolModeTraits::*member;
        QStringList modes;
    };
    const std::vector<Column> columns = {
        {"snaps", &ToolModeTraits::snaps,
         words("wall count phase pitch scale opening polygon dimension cutout_draw earthwork_point "
               "earthwork_linear earthwork_polygon")},
        {"pauses tiles", &ToolModeTraits::pauses_tiles,
         words(
             "edit wall phase pitch scale linear polygon dimension phase_edit cutout_draw rect_select "
             "finish_layer earthwork_edit segment_select earthwork_point sub_rect_select copy_rect_select "
             "earthwork_linear earthwork_polygon auto_legend_select cutout_select_base earthwork_edge_select "
             "move_selection_target move_selection_pending opening_relink_select_wall "
             "earthwork_slope_side_select")},
        {"cross cursor", &ToolModeTraits::cross_cursor,
         words("wall count phase pitch scale opening polygon dimension phase_edit cutout_draw rect_select "
               "finish_layer earthwork_edit segment_select earthwork_point sub_rect_select earthwork_linear "
               "earthwork_polygon cutout_select_base earthwork_edge_select rotate_selection_target "
               "rotate_selection_pending rotate_selection_reference earthwork_slope_side_select")},
        {"rubber band", &ToolModeTraits::rubber_band,
         words("rect_select sub_rect_select copy_rect_select auto_legend_select")},
        {"focus drawing", &ToolModeTraits::focus_drawing,
         words("wall count pitch scale opening polygon dimension cutout_draw finish_layer sub_rect_select "
               "auto_legend_select cutout_select_base")},
        {"left button pans", &ToolModeTraits::left_button_pans, words("grab")},
        {"swallows double press", &ToolModeTraits::swallows_double_press,
         words("wall phase polygon cutout_draw reference_apply earthwork_linear earthwork_polygon")},
    };
    // Comparing whole lists catches both directions: a mode that lost its flag and a mode that
    // gained one it should not have.
    for (const Column& column : columns)
        EXPECT_EQ(texts_where(column.member), column.modes) << column.name;
}

// The rules that combine a mode with other state read the mode's row, for every mode.
TEST(ToolMode, RulesReadTheTable)
{
    for (const ToolMode mode : all_modes()) {
        const ToolModeTraits& traits = traits_of(mode);
        const std::string text = to_text(mode).toStdString();
        // With these arguments the outcome depends on the mode alone, so it must equal the `snaps`
        // flag. The next check turns only the second argument to true, and that rules snapping out
        // even for modes that snap.
        EXPECT_EQ(vector_snap_allowed(true, false, true, mode), traits.snaps) << text;
        EXPECT_FALSE(vector_snap_allowed(true, true, true, mode)) << text;
        // With all three switches off the mode decides; the first switch on its own pauses tiles
        // in every mode, including those whose flag is off.
        EXPECT_EQ(interaction_pauses_tiles(mode, false, false, false), traits.pauses_tiles) << text;
        EXPECT_TRUE(interaction_pauses_tiles(mode, true, false, false)) << text;
    }
    EXPECT_FALSE(vector_snap_allowed(true, false, true, std::nullopt));
    EXPECT_FALSE(interaction_pauses_tiles(std::nullopt, false, false, false));
}

// The rules of the stored click, the move preview and the vertex handles, mode by mode; every mode
// not named has none.
TEST(ToolMode, ClickPreviewAndHandleColumns)
{
    // A mode belongs here if either rule differs from the default pair of `Free` and `None`. That
    // is why "scale" and "pitch" are listed: their click rule is the default, but their preview
    // rule is not.
    const std::map<QString, std::pair<ClickRule, PreviewRule>> drawing = {
        {"wall", {ClickRule::PolyOrtho, PreviewRule::LineFromLast}},
        {"earthwork_linear", {ClickRule::PolyOrtho, PreviewRule::LineFromLast}},
        {"polygon", {ClickRule::PolyOrtho, PreviewRule::SegmentsAndPolygon}},
        {"cutout_draw", {ClickRule::PolyOrtho, PreviewRule::SegmentsAndPolygon}},
        {"earthwork_polygon", {ClickRule::PolyOrtho, PreviewRule::SegmentsAndPolygon}},
        {"phase", {ClickRule::PolyOrtho, PreviewRule::SegmentsAndPolygon}},
        {"reference_apply", {ClickRule::PolyOrtho, PreviewRule::SegmentsAndPolygon}},
        {"dimension", {ClickRule::OrthoToFirst, PreviewRule::LineFromFirstOrtho}},
        {"scale", {ClickRule::Free, PreviewRule::LineFromFirstOrtho}},
        {"pitch", {ClickRule::Free, PreviewRule::LineFromFirst}},
    };
    const std::map<QString, HandleRole> handles = {{"select", HandleRole::Measurement},
                                                   {"edit", HandleRole::Measurement},
                                                   {"phase_edit", HandleRole::Phase},
                                                   {"earthwork_edit", HandleRole::Earthwork}};
    for (const ToolMode mode : all_modes()) {
        const ToolModeTraits& traits = traits_of(mode);
        const QString text = to_text(mode);
        const auto rule = drawing.find(text);
        // Both branches have the same pair type, so `expected` is a copy and holds no reference
        // into the map or to a temporary.
        const auto expected =
            rule == drawing.end() ? std::pair{ClickRule::Free, PreviewRule::None} : rule->second;
        EXPECT_EQ(traits.click_rule, expected.first) << text.toStdString();
        EXPECT_EQ(traits.preview_rule, expected.second) << text.toStdString();
        const auto handle = handles.find(text);
        // Modes missing from the map must have no handles, so a newly added mode with handles
        // fails until it is listed above.
        EXPECT_EQ(traits.handles, handle == handles.end() ? HandleRole::None : handle->second)
            << text.toStdString();
    }
    // Idle is select.
    EXPECT_EQ(traits_of(std::nullopt).handles, HandleRole::Measurement);
    EXPECT_EQ(traits_of(std::nullopt).preview_rule, PreviewRule::None);
}
