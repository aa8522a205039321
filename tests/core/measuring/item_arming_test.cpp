/*
 * Checks the rules that turn an item into a drawing tool and the texts and defaults that go with
 * it. The item's type and a few optional fields choose an ArmedTool, which in turn maps to a
 * ToolMode if it has one. From the mode and the item together the lit toolbar button is worked
 * out, so the same mode can light different buttons. The remaining tests cover the opening
 * defaults, the finish layer height and the status texts, above all how unset, NaN and negative
 * values are treated.
 */
#include "kelvoran/measuring/item_arming.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace kelvoran;

namespace {

Item item_of(const char* typ)
{
    Item item;
    item.name = QStringLiteral("Item ") + QString::fromLatin1(typ);
    item.typ = QString::fromLatin1(typ);
    return item;
}

} // namespace

TEST(ItemArming, EachTypeArmsItsTool)
{
    // A Count item counts as an opening once one of its opening defaults is usable. A width of 0.9
    // or a kind alone is enough, while a NaN width or a height of -1 is treated as not set and
    // leaves plain counting.
    Item opening = item_of("Count");
    opening.opening_default_width = 0.9;
    Item kind_only = item_of("Count");
    kind_only.opening_default_kind = QStringLiteral("door");
    Item finish = item_of("Wall");
    finish.wall_draw_mode = QStringLiteral("finish_layer");
    Item broken_width = item_of("Count");
    broken_width.opening_default_width = std::nan("");
    Item negative_height = item_of("Count");
    negative_height.opening_default_height = -1.0;
    struct Case
    {
        Item item;
        ArmedTool tool;
    };
    const std::vector<Case> cases = {
        {item_of("Cutout"), ArmedTool::Cutout},    {opening, ArmedTool::Opening},
        {kind_only, ArmedTool::Opening},           {item_of("Area"), ArmedTool::Polygon},
        {item_of("Facade"), ArmedTool::Polygon},   {item_of("Roof"), ArmedTool::Polygon},
        {item_of("Volume"), ArmedTool::Polygon},   {item_of("Linear"), ArmedTool::Polygon},
        {finish, ArmedTool::FinishLayerChoice},    {item_of("Wall"), ArmedTool::Wall},
        {item_of("Count"), ArmedTool::Count},      {broken_width, ArmedTool::Count},
        {negative_height, ArmedTool::Count},       {item_of("BudgetQuantity"), ArmedTool::Polygon},
        {item_of("nonsense"), ArmedTool::Polygon},
    };
    for (const Case& c : cases)
        EXPECT_EQ(armed_tool_for_item(c.item), c.tool) << c.item.typ.toStdString();

    // A cut-out starts by choosing its base; CutoutDraw is a separate mode. FinishLayerChoice has
    // no mode, so a caller must handle the empty optional before switching.
    EXPECT_EQ(mode_for_armed_tool(ArmedTool::Cutout), ToolMode::CutoutSelectBase);
    EXPECT_EQ(mode_for_armed_tool(ArmedTool::Polygon), ToolMode::Polygon);
    EXPECT_EQ(mode_for_armed_tool(ArmedTool::FinishLayerChoice), std::nullopt);
}

// A plain Count item keeps the opening tool only when the opening press re-activates it; any
// other activation arms counting, so its clicks never place openings for an earlier item.
TEST(ItemArming, PlainCountKeepsOpeningOnlyForTheOpeningPress)
{
    const Item count = item_of("Count");
    // The flag alone makes the difference: the item is the same and has no opening defaults.
    EXPECT_EQ(armed_tool_for_item(count, false), ArmedTool::Count);
    EXPECT_EQ(armed_tool_for_item(count, true), ArmedTool::Opening);
    // Other types ignore it.
    EXPECT_EQ(armed_tool_for_item(item_of("Area"), true), ArmedTool::Polygon);
}

TEST(ItemArming, OpeningDefaultsTakeTheItemsValues)
{
    Item item = item_of("Count");
    item.name = QStringLiteral("W1");
    item.opening_default_width = 0.9;
    // NaN stands for a value that is not set, so the height of the current defaults has to
    // survive.
    item.opening_default_height = std::nan("");
    item.opening_default_kind = QStringLiteral("door");
    item.opening_default_include_sill = false;
    const Json current = default_opening_defaults();
    const Json got = opening_defaults_from_item(current, item);
    EXPECT_EQ(got["name"], "W1");
    EXPECT_DOUBLE_EQ(got["width"].get<double>(), 0.9);
    // Unset values keep the earlier defaults.
    EXPECT_EQ(got["height"], current["height"]);
    EXPECT_EQ(got["main_mode"], current["main_mode"]);
    EXPECT_EQ(got["kind"], "door");
    // A false that was set on the item is a real value and must not be mistaken for an unset one.
    EXPECT_EQ(got["include_sill"], false);
    EXPECT_EQ(got["evs_class"], current["evs_class"]);

    // The name is chosen in three steps: the item's own, else the one in the current defaults,
    // else "Opening".
    item.name.clear();
    Json named = current;
    named["name"] = "Earlier";
    EXPECT_EQ(opening_defaults_from_item(named, item)["name"], "Earlier");
    EXPECT_EQ(opening_defaults_from_item(Json::object(), item)["name"], "Opening");
}

TEST(ItemArming, FinishLayerHeight)
{
    Item item = item_of("Wall");
    EXPECT_EQ(finish_layer_manual_height_m(item), std::nullopt);
    item.height = std::nan("");
    // Neither a NaN nor a negative height is usable, so there is no manual height. With 2.7 as
    // custom height the result is 2.7 although height is still NaN.
    item.finish_custom_height = -2.0;
    EXPECT_EQ(finish_layer_manual_height_m(item), std::nullopt);
    item.finish_custom_height = 2.7;
    EXPECT_EQ(finish_layer_manual_height_m(item), 2.7);

    Item asked = item_of("Wall");
    // Sets the mode and writes the height to both fields, so code reading either one gets 3.0.
    apply_finish_layer_manual_height(asked, 3.0);
    EXPECT_EQ(asked.finish_height_mode, QStringLiteral("custom"));
    EXPECT_DOUBLE_EQ(asked.finish_custom_height, 3.0);
    EXPECT_DOUBLE_EQ(asked.height, 3.0);
    // A NaN must not be stored, as it would spread through later sums; height becomes 0 instead.
    apply_finish_layer_manual_height(asked, std::nan(""));
    EXPECT_DOUBLE_EQ(asked.height, 0.0);
}

TEST(ItemArming, StatusTexts)
{
    Item roof = item_of("Roof");
    roof.name = QStringLiteral("Main roof");
    // The type is shown in brackets after the name and an en dash follows; the opening text below
    // has no type and uses a plain hyphen.
    EXPECT_EQ(
        activation_status_text(roof),
        QStringLiteral("Active item: Main roof [Roof] \u2013 start drawing or press ESC to select/edit"));
    EXPECT_EQ(opening_status_text(roof), QStringLiteral("Opening item: Main roof - click to place."));
}

TEST(ItemArming, LitButtonFollowsTheArmedTool)
{
    const Item wall = item_of("Wall");
    const Item linear = item_of("Linear");
    const Item roof = item_of("Roof");
    const Item cutout = item_of("Cutout");
    Item opening = item_of("Count");
    opening.opening_default_kind = QStringLiteral("window");
    const Item count = item_of("Count");
    struct Case
    {
        std::optional<ToolMode> mode;
        const Item* item;
        // Three answers are told apart: a text names the button to light, an empty QString means
        // none is lit, and an empty optional means the buttons stay as they are.
        std::optional<QString> lit;
    };
    // In Count mode the item decides, so one with a window kind lights Opening. In Opening mode
    // the mode decides, even for a plain Count item. The cut-out button reads "Cut-out", which
    // differs from the type name "Cutout".
    const std::vector<Case> cases = {
        // No tool armed: nothing lit, whatever item is still remembered.
        {std::nullopt, &wall, QString()},
        {ToolMode::Select, &wall, QString()},
        {ToolMode::Edit, nullptr, QString()},
        // A drawing mode left without its item (an undo took it) is no tool either.
        {ToolMode::Wall, nullptr, QString()},
        {ToolMode::Polygon, nullptr, QString()},
        // The item's own button, so a Wall item turned Linear lights Linear.
        {ToolMode::Wall, &wall, QStringLiteral("Wall")},
        {ToolMode::Polygon, &linear, QStringLiteral("Linear")},
        {ToolMode::Polygon, &roof, QStringLiteral("Roof")},
        {ToolMode::Count, &count, QStringLiteral("Count")},
        {ToolMode::Count, &opening, QStringLiteral("Opening")},
        {ToolMode::Opening, &count, QStringLiteral("Opening")},
        {ToolMode::CutoutSelectBase, &cutout, QStringLiteral("Cut-out")},
        {ToolMode::CutoutDraw, nullptr, QStringLiteral("Cut-out")},
        {ToolMode::Dimension, nullptr, QStringLiteral("Dimension")},
        {ToolMode::Grab, &wall, QStringLiteral("Grab")},
        {ToolMode::RectSelect, nullptr, QStringLiteral("Select")},
        // Modes of no button leave the lighting alone.
        {ToolMode::Scale, &wall, std::nullopt},
        {ToolMode::Pitch, &roof, std::nullopt},
        {ToolMode::MoveSelectionTarget, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // The mode is turned into its number, or "none", only to identify the case in a failure
        // message.
        const QString mode = c.mode ? QString::number(static_cast<int>(*c.mode)) : QStringLiteral("none");
        EXPECT_EQ(lit_tool_button(c.mode, c.item), c.lit)
            << "mode " << mode.toStdString() << " item " << (c.item ? c.item->typ.toStdString() : "none");
    }
}
