/*
 * Checks the functions that translate between stored item data, the tool names shown to the user
 * and the calculation methods on offer. A stored type and its payload flags give a display tool;
 * that name maps back to a measurement tool and also drives payload defaults, sorting, group heads
 * and the choice of methods. Method text follows a similar path: it is normalised to a known name,
 * then turned into the effective method, and the combo entries carry the normalised names. The
 * tests share no state, so they can run in any order.
 */
#include "kelvoran/project/item_record.h"
#include "kelvoran/templates/construction_vocabulary.h"

#include <gtest/gtest.h>

#include <QSet>

namespace kelvoran {
namespace {

Json parse(const char* text)
{
    return parse_json(text);
}

// The payload can override the stored type, and the order of the checks decides between flags that
// disagree. Opening flags beat use_fixed_quantity, so a Count with both is an Opening. A non-empty
// area_kind beats tool_kind: "normal" with tool_kind "room" stays Area, while an empty area_kind
// lets "rooms" through as Room.
TEST(ConstructionVocabulary, DisplayToolOfStoredTypesAndFlags)
{
    struct Case
    {
        const char* tool;
        const char* payload;
        const char* expected;
    };
    // "FINISH LAYER 2" makes a wall a finish layer but "Finish layers" does not, so the phrase has
    // to end where a word ends. A blank type falls back to Wall, "wall" keeps its spelling while
    // "ROOM" is respelled, and a payload that is an array counts as one without flags.
    const Case cases[] = {
        {"wall", "{}", "wall"},
        {"Wall", "{}", "Wall"},
        {"ROOM", "{}", "Room"},
        {"  ", "{\"name\": \"x\"}", "Wall"},
        {"Wall", R"({"name": "Finish layer tiles"})", "Finish Layer"},
        {"Wall", R"({"name": "FINISH LAYER 2"})", "Finish Layer"},
        {"Wall", R"({"name": "Finish layers"})", "Wall"},
        {"Wall", R"({"wall_draw_mode": "finish_layer"})", "Finish Layer"},
        {"finish_layer", "{}", "Finish Layer"},
        {"Count", R"({"opening_default_mode": "count"})", "Opening"},
        {"Count", R"({"kind": "door"})", "Opening"},
        {"Count", R"({"use_fixed_quantity": true})", "Budget Quantity"},
        {"Count", R"({"use_fixed_quantity": true, "opening_default_kind": "window"})", "Opening"},
        {"Count", "{}", "Count"},
        {"Area", R"({"area_kind": "normal", "tool_kind": "room"})", "Area"},
        {"Area", R"({"area_kind": "", "tool_kind": "rooms"})", "Room"},
        {"fixed quantity", "{}", "Budget Quantity"},
        {"Linear", "[1, 2]", "Linear"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_tool_display_name(QString::fromUtf8(c.tool), parse(c.payload)),
                  QString::fromUtf8(c.expected))
            << c.tool << " " << c.payload;

    // The way back loses detail: Budget Quantity and Opening both become Count, so the payload
    // flags are what tells them apart later. A plain type comes back trimmed, and an empty name
    // gives Wall.
    EXPECT_EQ(_measurement_tool_for_display(""), "Wall");
    EXPECT_EQ(_measurement_tool_for_display("Budget Quantity"), "Count");
    EXPECT_EQ(_measurement_tool_for_display("Finish Layer"), "Wall");
    EXPECT_EQ(_measurement_tool_for_display(" Linear "), "Linear");
    EXPECT_EQ(_measurement_tool_for_display("room"), "Area");
    EXPECT_EQ(_measurement_tool_for_display("Opening"), "Count");
}

TEST(ConstructionVocabulary, ItemFieldsGiveItsDisplayTool)
{
    Item room;
    room.typ = "Area";
    room.area_kind = "room";
    EXPECT_EQ(item_display_tool(room), "Room");
    Item plain;
    plain.typ = "Area";
    EXPECT_EQ(item_display_tool(plain), "Area");
}

// Enriching fills gaps and leaves existing values alone: the kind "door" and the unit "h" survive,
// while the opening's missing mode and unit become "count" and "pcs".
TEST(ConstructionVocabulary, EnrichAndBudgetQuantityState)
{
    Json opening = parse(R"({"opening_default_kind": "door"})");
    _enrich_payload_for_display_tool(opening, "Opening");
    EXPECT_EQ(opening["type"], "Opening");
    EXPECT_EQ(opening["opening_default_kind"], "door");
    EXPECT_EQ(opening["opening_default_mode"], "count");
    EXPECT_EQ(opening["unit"], "pcs");

    Json room = Json::object();
    _enrich_payload_for_display_tool(room, "Room", "m2");
    EXPECT_EQ(room["area_kind"], "room");
    EXPECT_EQ(room["tool_kind"], "room");

    Json budget = parse(R"({"unit": "h"})");
    _enrich_payload_for_display_tool(budget, "Budget Quantity");
    EXPECT_EQ(budget["unit"], "h");
    EXPECT_EQ(budget["use_fixed_quantity"], true);

    Item item;
    item.unit = "m";
    // Switching the budget state on copies the item's own unit "m" into fixed_unit.
    _apply_budget_quantity_state(&item, "Budget Quantity");
    EXPECT_TRUE(item.use_fixed_quantity);
    EXPECT_EQ(item.fixed_unit, "m");
    // Set to a non-zero value first, so that the 0.0 below proves a reset and not just an
    // untouched default.
    item.fixed_quantity = 4.0;
    _apply_budget_quantity_state(&item, "Count");
    EXPECT_FALSE(item.use_fixed_quantity);
    EXPECT_EQ(item.tool_kind, "");
    EXPECT_EQ(item.fixed_quantity, 0.0);
    EXPECT_EQ(item.fixed_unit, "");
    // A null item must be accepted; there is nothing to compare, the call only has to return.
    _apply_budget_quantity_state(nullptr, "Count");
}

// Wall comes first because it is met first, not by alphabet. Inside it index 2 ("a") goes before
// index 0 ("b"), then Area follows with 1 and 3. Tools and names are matched to the indices by
// position in the list, so 5, 7 and 9 need only three entries each.
TEST(ConstructionVocabulary, SortingKeepsToolGroupsInFirstOrderAndNamesInside)
{
    EXPECT_EQ(
        _sort_indices_by_tool_then_name({0, 1, 2, 3}, {"Wall", "Area", "Wall", "Area"}, {"b", "a", "a", "b"}),
        (std::vector<int>{2, 0, 1, 3}));
    // Quotes and case do not count; equal names keep their position order.
    EXPECT_EQ(
        _sort_indices_by_tool_then_name({5, 7, 9}, {"Wall", "wall", "WALL"}, {"\"Beta\"", "alpha", "'beta'"}),
        (std::vector<int>{7, 5, 9}));
    // Blanks and both layers of quotes go, and the text is case folded: "ß" becomes "ss", which
    // plain lower case would not do.
    EXPECT_EQ(_display_sort_text("  \"'Straße'\" "), "strasse");
}

TEST(ConstructionVocabulary, GroupHeadsAndSmallMaps)
{
    EXPECT_EQ(_takeoff_group_label(""), "OTHER ITEMS");
    EXPECT_EQ(_takeoff_group_label("Cutout"), "CUT-OUT ITEMS");
    EXPECT_EQ(_takeoff_group_label(" Finish Layer "), "FINISH LAYER ITEMS");
    EXPECT_EQ(_takeoff_group_color("Room"), "#2b7bb9");
    EXPECT_EQ(_takeoff_group_color(" Wall "), "#fb8c00");
    EXPECT_EQ(_default_category_for_tool("Budget Quantity"), "Budget quantities");
    EXPECT_EQ(_default_category_for_tool("Area"), "Floors");
    EXPECT_EQ(_default_category_for_tool("Linear"), "General");
    EXPECT_EQ(_earthwork_tool_for_kind("  Pipe "), "Linear");
    EXPECT_EQ(_earthwork_tool_for_kind("road"), "Area");
    EXPECT_EQ(_earthwork_tool_for_kind("stripping"), "Volume");
    EXPECT_EQ(_earthwork_tool_for_kind(""), "Volume");
    EXPECT_EQ(TOOL_OPTIONS().size(), 12);
    EXPECT_EQ(SUB_COLUMNS().size(), 12);
    EXPECT_EQ(construction_sublayer_default_width(SUB_COL_LAYER), 300);
    // 12 is one past the last position in a table of 12 columns, so this checks the fallback
    // width.
    EXPECT_EQ(construction_sublayer_default_width(12), 90);
    EXPECT_EQ(formula_button_label("Item qty"), "Item");
    // An unknown name gets the same help text as Area.
    EXPECT_EQ(formula_help_text("Nothing"), formula_help_text("Area"));
    EXPECT_EQ(COMMON_LAYER_PRESETS("area").size(), 5u);
    EXPECT_EQ(COMMON_LAYER_PRESETS("area")[2].payload["parameters"]["thickness"], 0.05);
    EXPECT_TRUE(COMMON_LAYER_PRESETS("door").empty());
}

TEST(ConstructionVocabulary, MethodTablesAreWhole)
{
    EXPECT_EQ(CALC_OPTIONS().size(), 27);
    // One fewer than the methods above: "custom" has no default unit, which callers must keep
    // apart from an empty one.
    EXPECT_EQ(default_unit_by_calc_size(), 26);
    // An empty default is an entry of its own, unlike a method without one.
    EXPECT_EQ(default_unit_by_calc("item quantity"), QString(""));
    EXPECT_EQ(default_unit_by_calc("custom"), std::nullopt);
    EXPECT_EQ(default_unit_by_calc("length*2"), QString("m"));
    // Collects the methods of all groups to show that no method stands in two groups, and that the
    // groups and the option list hold the same names.
    QSet<QString> grouped;
    for (const CalcGroup& group : CALC_GROUPS()) {
        for (const QString& method : group.methods) {
            EXPECT_FALSE(grouped.contains(method)) << method.toStdString();
            grouped.insert(method);
        }
    }
    // The two iterators come from separate calls, so CALC_OPTIONS has to hand out the same list
    // each time and not a fresh copy.
    EXPECT_EQ(grouped, QSet<QString>(CALC_OPTIONS().begin(), CALC_OPTIONS().end()));
    for (const QString& method : CALC_OPTIONS()) {
        // A name from the table must normalise to itself, or a stored method would change on being
        // read again.
        EXPECT_EQ(_norm_calc_method(method), method) << method.toStdString();
        EXPECT_TRUE(calc_option_label(method).has_value());
    }
}

// Normalising ignores case, turns underscores into blanks and resolves aliases; empty or unknown
// text becomes "area". The effective method goes one step further: "soojustus maht" is "insulation
// volume" by name but computes as "area*thickness". Saved methods are only trimmed and keep their
// case, since the rest is a user's own name.
TEST(ConstructionVocabulary, MethodNormalisation)
{
    struct Case
    {
        const char* text;
        const char* norm;
        const char* effective;
    };
    const Case cases[] = {
        {"", "area", "area"},
        {"AREA", "area", "area"},
        {"Wall length * 2", "area", "area"},
        {"no such method", "area", "area"},
        {"Length / Step", "length / step", "length / step"},
        {"Item_Quantity", "item quantity", "item quantity"},
        {"item quantity", "item quantity", "item quantity"},
        {"soojustus maht", "insulation volume", "area*thickness"},
        {"Roof layers", "roof layers", "area * layers"},
        {"  Saved:Custom calc  ", "Saved:Custom calc", "Saved:Custom calc"},
        {"lintel", "opening lintel", "opening lintel"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_norm_calc_method(c.text), c.norm) << c.text;
        EXPECT_EQ(_effective_calc_method(c.text), c.effective) << c.text;
    }
    EXPECT_EQ(_calc_option_label(""), "Area (area)");
    EXPECT_EQ(_calc_option_label("saved:Studs"), "saved:Studs");
    EXPECT_EQ(_calc_option_label("ROOF AREA"), "Roof covering / area (m2)");
}

// Adds up group sizes without looking for duplicates, which is enough because the groups do not
// overlap.
int method_count(const std::vector<CalcGroup>& groups)
{
    int count = 0;
    for (const CalcGroup& group : groups)
        count += static_cast<int>(group.methods.size());
    return count;
}

TEST(ConstructionVocabulary, GroupsOfferedPerTool)
{
    struct Case
    {
        const char* tool;
        int groups;
        int methods;
    };
    // An empty tool gets the full set of 27 methods; the others get a subset.
    const Case cases[] = {
        {"", 7, 27},        {"Wall", 6, 24},   {"Facade", 6, 24},   {"Cutout", 6, 24},
        {"Opening", 5, 23}, {"Area", 4, 14},   {"Room", 4, 14},     {"Budget Quantity", 4, 14},
        {"Linear", 4, 14},  {"Volume", 4, 14}, {"earthwork", 5, 17}};
    for (const Case& c : cases) {
        const auto groups = _calc_groups_for_tool(c.tool);
        EXPECT_EQ(static_cast<int>(groups.size()), c.groups) << c.tool;
        EXPECT_EQ(method_count(groups), c.methods) << c.tool;
    }
    // The second argument is the method already in use. When the tool does not offer it, an extra
    // group is appended so that the choice can still be shown: four groups for Area become five.
    const auto legacy = _calc_groups_for_tool("Area", QString("opening reveal"));
    ASSERT_EQ(legacy.size(), 5u);
    EXPECT_EQ(legacy.back().name, "Current / legacy");
    EXPECT_EQ(legacy.back().methods, QStringList{"opening reveal"});
    // An alias belongs to no group: legacy for every tool, an empty one too.
    EXPECT_EQ(_calc_groups_for_tool("", QString("ROOF AREA")).back().methods, QStringList{"roof area"});
    // No extra group here: the first is offered once normalised, gibberish falls back to "area",
    // and a saved method is not treated as legacy.
    EXPECT_EQ(_calc_groups_for_tool("Area", QString("Length / Step")).size(), 4u);
    EXPECT_EQ(_calc_groups_for_tool("Area", QString("gibberish")).size(), 4u);
    EXPECT_EQ(_calc_groups_for_tool("Area", QString("saved:Gone")).size(), 4u);
}

TEST(ConstructionVocabulary, ComboEntriesSavedFirstAndHeadersWithoutData)
{
    // The second method has an empty last field, so its entry text carries no square brackets.
    const std::vector<SavedCalcMethod> saved{{"Studs", "length / 0.6", "tk"}, {"Trim", "perimeter", ""}};
    const auto entries = calc_combo_entries("Area", std::nullopt, saved);
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "-- Saved calc methods --");
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_FALSE(entries[0].data.has_value());
    EXPECT_EQ(entries[1].text, "Studs (length / 0.6) [tk]");
    EXPECT_EQ(entries[1].data, QString("saved:Studs"));
    EXPECT_EQ(entries[1].tooltip, "length / 0.6");
    EXPECT_EQ(entries[2].text, "Trim (perimeter)");
    EXPECT_EQ(entries[3].text, "-- Basic measured values --");
    int methods = 0;
    // Headers have no data and saved methods carry the prefix, so what remains is the 14 built-in
    // methods that Area offers.
    for (const CalcComboEntry& entry : entries)
        methods += entry.data && !entry.data->startsWith("saved:") ? 1 : 0;
    EXPECT_EQ(methods, 14);
    // Yields the same form as the data of the entries, so that a stored method can be found in the
    // combo.
    EXPECT_EQ(calc_combo_value_for(" saved:Studs "), "saved:Studs");
    EXPECT_EQ(calc_combo_value_for("Item_Quantity"), "item quantity");
}

} // namespace
} // namespace kelvoran
