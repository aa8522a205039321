// The budget stores across a unit switch and across take-off undo: prices keep their money in the
// other units, an undo across a switch converts the item overrides once, and item overrides stay
// on their items when an undo or redo changes the item list.

#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/budget_history.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/undo_history.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran {
namespace {

const QString metric = QStringLiteral("metric");
const QString imperial = QStringLiteral("imperial");
constexpr double kSquareFeetPerSquareMetre = 10.763910416709722;

Item item(const char* name, const char* unit = "m²", const char* code = "")
{
    Item it;
    it.name = QString::fromUtf8(name);
    it.typ = QStringLiteral("Area");
    it.unit = QString::fromUtf8(unit);
    it.evs_code = QString::fromUtf8(code);
    return it;
}

double price(const Json& data, const char* key = "material_unit")
{
    return data.at(key).get<double>();
}

std::unique_ptr<ProjectState> priced_project()
{
    auto state = std::make_unique<ProjectState>();
    state->items = {item("Floor", "m²", "21")};
    state->_manual_budget_rows = JsonList{
        Json{{"code", "9.1"},
             {"name", "Screed"},
             {"quantity", 100},
             {"unit", "m²"},
             {"material_unit", 20},
             {"total", 2000}},
        Json{{"code", "9.2"}, {"name", "Doors"}, {"quantity", 4}, {"unit", "pcs"}, {"material_unit", 150}},
    };
    state->_budget_overrides.edit()[0] =
        Json{{"_key", {"21", "Floor", "m²"}}, {"material_unit", 20}, {"4", 20}};
    state->_budget_code_overrides.edit()[QStringLiteral("21")] = Json{{"labor_unit", 10}};
    state->_budget_unmapped_overrides.edit()[{"22", "Tiles", "m²"}] = Json{{"material_unit", 30}};
    state->_budget_manual_values.edit()[{"tiles", "m2"}] = Json{{"material_unit", 30}};
    state->_budget_manual_units_by_code.edit()[QStringLiteral("9.1")] = Json{{"material_unit", 20}};
    state->_budget_manual_units_by_code.edit()[QStringLiteral("9.2")] = Json{{"material_unit", 150}};
    return state;
}

TEST(BudgetUnitSwitch, EveryStoredPriceKeepsItsMoney)
{
    auto state = priced_project();
    ASSERT_TRUE(switch_project_unit_system(*state, imperial).changed);

    const Json& screed = state->_manual_budget_rows[0];
    EXPECT_EQ(screed["unit"], "ft²");
    EXPECT_NEAR(screed["quantity"].get<double>(), 100 * kSquareFeetPerSquareMetre, 1e-9);
    EXPECT_NEAR(screed["quantity"].get<double>() * price(screed), 2000.0, 1e-9);
    EXPECT_EQ(screed["total"], 2000);
    // Pieces are pieces in both systems.
    EXPECT_EQ(state->_manual_budget_rows[1]["quantity"], 4);
    EXPECT_EQ(state->_manual_budget_rows[1]["material_unit"], 150);

    const double per_square_foot = 20 / kSquareFeetPerSquareMetre;
    const Json& item_override = state->_budget_overrides.at(0);
    EXPECT_NEAR(price(item_override), per_square_foot, 1e-12);
    EXPECT_NEAR(price(item_override, "4"), per_square_foot, 1e-12);
    EXPECT_EQ(item_override["_key"], (Json{"21", "Floor", "ft²"}));
    // No unit of its own: the item of its code gives it.
    EXPECT_NEAR(price(state->_budget_code_overrides.at("21"), "labor_unit"), 10 / kSquareFeetPerSquareMetre,
                1e-12);
    const auto unmapped = state->_budget_unmapped_overrides.find({"22", "Tiles", "ft²"});
    ASSERT_NE(unmapped, state->_budget_unmapped_overrides.end());
    EXPECT_NEAR(price(unmapped->second), 30 / kSquareFeetPerSquareMetre, 1e-12);
    const auto value = state->_budget_manual_values.find({"tiles", "ft2"});
    ASSERT_NE(value, state->_budget_manual_values.end());
    EXPECT_NEAR(price(value->second), 30 / kSquareFeetPerSquareMetre, 1e-12);
    EXPECT_NEAR(price(state->_budget_manual_units_by_code.at("9.1")), per_square_foot, 1e-12);
    EXPECT_EQ(state->_budget_manual_units_by_code.at("9.2")["material_unit"], 150);

    ASSERT_TRUE(switch_project_unit_system(*state, metric).changed);
    auto original = priced_project();
    EXPECT_NEAR(state->_manual_budget_rows[0]["quantity"].get<double>(), 100.0, 1e-9);
    EXPECT_NEAR(price(state->_manual_budget_rows[0]), 20.0, 1e-12);
    EXPECT_NEAR(price(state->_budget_overrides.at(0)), 20.0, 1e-12);
    EXPECT_EQ(state->_budget_overrides.at(0)["_key"], (Json{"21", "Floor", "m²"}));
    EXPECT_EQ(state->_budget_unmapped_overrides.count({"22", "Tiles", "m²"}), 1u);
    EXPECT_EQ(state->_budget_manual_values.count({"tiles", "m2"}), 1u);
    EXPECT_NEAR(price(state->_budget_code_overrides.at("21"), "labor_unit"), 10.0, 1e-12);
}

TEST(BudgetUnitSwitch, UndoAcrossASwitchConvertsTheItemOverridesOnce)
{
    auto state = priced_project();
    push_undo_snapshot(*state, QStringLiteral("Units"));
    switch_project_unit_system(*state, imperial);
    ASSERT_TRUE(undo(*state).has_value());

    EXPECT_EQ(state->unit_system, metric);
    // Restored from the snapshot, not converted again.
    EXPECT_NEAR(state->_manual_budget_rows[0]["quantity"].get<double>(), 100.0, 1e-9);
    EXPECT_NEAR(price(state->_manual_budget_rows[0]), 20.0, 1e-12);
    EXPECT_NEAR(price(state->_budget_unmapped_overrides.at({"22", "Tiles", "m²"})), 30.0, 1e-12);
    // Held outside the snapshot, converted back once.
    EXPECT_NEAR(price(state->_budget_overrides.at(0)), 20.0, 1e-12);
    EXPECT_EQ(state->_budget_overrides.at(0)["_key"], (Json{"21", "Floor", "m²"}));

    ASSERT_TRUE(redo(*state).has_value());
    EXPECT_EQ(state->unit_system, imperial);
    EXPECT_NEAR(price(state->_budget_overrides.at(0)), 20 / kSquareFeetPerSquareMetre, 1e-12);
    EXPECT_NEAR(state->_manual_budget_rows[0]["quantity"].get<double>() *
                    price(state->_manual_budget_rows[0]),
                2000.0, 1e-9);
}

// The book's rules are priced per unit of what they price: by a sub-component's unit (also for a
// labour rule that only follows its material), by a plain item's unit, by their own unit when they
// price nothing; pieces and hours keep their price.
TEST(BudgetUnitSwitch, PriceRulesConvertByWhatTheyPrice)
{
    auto state = std::make_unique<ProjectState>();
    Item wall = item("Wall", "m²");
    wall.typ = QStringLiteral("Wall");
    wall.subcomponents = {Json{{"name", "Board"}, {"unit", "m2"}}, Json{{"name", "Trim"}, {"unit", "m"}},
                          Json{{"name", "Fixings"}, {"unit", "pcs"}}};
    state->items = {wall, item("Deck", "m²")};
    state->material_price_rules = normalize_price_rules(Json::array({
        Json{{"match", "Board"}, {"price", 20}},
        Json{{"match", "Trim"}, {"price", "3.5"}},
        Json{{"match", "Fixings"}, {"price", 0.4}},
        Json{{"match", "Deck"}, {"price", 30}},
        Json{{"match", "Unused"}, {"price", 10}, {"unit", "m²"}},
        Json{{"match", "Hours"}, {"price", 45}, {"unit", "h"}},
    }));
    state->labor_price_rules = normalize_price_rules(
        Json::array({Json{{"match", "Fitting"}, {"price", 6}, {"material_match", "Trim"}}}));

    ASSERT_TRUE(switch_project_unit_system(*state, imperial).changed);
    const auto rule_price = [](const PriceRule& rule) { return rule.at("price").get<double>(); };
    const PriceRules& rules = state->material_price_rules;
    EXPECT_NEAR(rule_price(rules[0]), 20 / kSquareFeetPerSquareMetre, 1e-12);
    EXPECT_NEAR(rule_price(rules[1]), 3.5 * 0.3048, 1e-12);
    EXPECT_EQ(rule_price(rules[2]), 0.4);
    EXPECT_NEAR(rule_price(rules[3]), 30 / kSquareFeetPerSquareMetre, 1e-12);
    EXPECT_NEAR(rule_price(rules[4]), 10 / kSquareFeetPerSquareMetre, 1e-12);
    EXPECT_EQ(rules[4]["unit"], "ft²");
    EXPECT_EQ(rule_price(rules[5]), 45);
    EXPECT_EQ(rules[5]["unit"], "h");
    EXPECT_NEAR(rule_price(state->labor_price_rules[0]), 6 * 0.3048, 1e-12);

    ASSERT_TRUE(switch_project_unit_system(*state, metric).changed);
    EXPECT_NEAR(rule_price(state->material_price_rules[0]), 20.0, 1e-9);
    EXPECT_NEAR(rule_price(state->material_price_rules[1]), 3.5, 1e-12);
    EXPECT_EQ(state->material_price_rules[4]["unit"], "m²");
    EXPECT_NEAR(rule_price(state->labor_price_rules[0]), 6.0, 1e-12);

    // An undo that brings the other system back converts the book, which no snapshot holds.
    push_undo_snapshot(*state, QStringLiteral("Units"));
    switch_project_unit_system(*state, imperial);
    ASSERT_TRUE(undo(*state).has_value());
    EXPECT_EQ(state->unit_system, metric);
    EXPECT_NEAR(rule_price(state->material_price_rules[0]), 20.0, 1e-9);
}

TEST(BudgetUndo, ItemOverridesStayOnTheirItems)
{
    auto state = std::make_unique<ProjectState>();
    state->items = {item("Alpha"), item("Beta")};
    state->_budget_overrides.edit()[1] = Json{{"material_unit", 5}, {"who", "Beta"}};

    // Adding an item that sorts between the two moves Beta, and its override with it.
    push_undo_snapshot(*state, QStringLiteral("Add item"));
    state->items.push_back(item("Amber"));
    rebuild_items_sorted(*state);
    ASSERT_EQ(state->items[2].name, QStringLiteral("Beta"));
    ASSERT_EQ(state->_budget_overrides.at(2)["who"], "Beta");
    state->_budget_overrides.edit()[1] = Json{{"material_unit", 7}, {"who", "Amber"}};

    ASSERT_TRUE(undo(*state).has_value());
    ASSERT_EQ(state->items.size(), 2u);
    ASSERT_EQ(state->items[1].name, QStringLiteral("Beta"));
    EXPECT_EQ(state->_budget_overrides.size(), 1u);
    EXPECT_EQ(state->_budget_overrides.at(1)["who"], "Beta");

    // Amber's price waits for Amber, and comes back with it.
    ASSERT_TRUE(redo(*state).has_value());
    ASSERT_EQ(state->items[1].name, QStringLiteral("Amber"));
    EXPECT_EQ(state->_budget_overrides.at(1)["who"], "Amber");
    EXPECT_EQ(state->_budget_overrides.at(2)["who"], "Beta");
    EXPECT_TRUE(state->_budget_overrides_of_absent_items.empty());

    ASSERT_TRUE(undo(*state).has_value());
    EXPECT_EQ(state->_budget_overrides.at(1)["who"], "Beta");
    EXPECT_EQ(state->_budget_overrides_of_absent_items.size(), 1u);
}

// The budget's own undo follows the items as the live store does: after a take-off undo moved Beta,
// a budget undo puts Beta's earlier price back on Beta, not on the item now where Beta was.
TEST(BudgetUndo, BudgetUndoSnapshotsFollowTheItemsATakeoffUndoMoves)
{
    auto state = std::make_unique<ProjectState>();
    state->items = {item("Alpha"), item("Amber"), item("Beta")};
    push_undo_snapshot(*state, QStringLiteral("Remove Amber"));
    state->items.erase(state->items.begin() + 1);
    ASSERT_EQ(state->items[1].name, QStringLiteral("Beta"));
    // Two prices typed on Beta, each budget edit with its snapshot.
    push_budget_undo(*state, *state);
    state->_budget_overrides.edit()[1] = Json{{"material_unit", 5}, {"who", "Beta"}};
    push_budget_undo(*state, *state);
    state->_budget_overrides.edit()[1] = Json{{"material_unit", 9}, {"who", "Beta"}};

    // The take-off undo brings Amber back between them: Beta is item 2 again.
    ASSERT_TRUE(undo(*state).has_value());
    ASSERT_EQ(state->items[2].name, QStringLiteral("Beta"));
    ASSERT_EQ(state->_budget_overrides.at(2)["material_unit"], 9);

    const std::optional<BudgetUndoSnapshot> earlier = take_budget_undo(*state, *state);
    ASSERT_TRUE(earlier.has_value());
    restore_budget_stores(*state, *earlier);
    EXPECT_EQ(state->_budget_overrides.count(1), 0u) << "Amber never had a price";
    ASSERT_EQ(state->_budget_overrides.count(2), 1u);
    EXPECT_EQ(state->_budget_overrides.at(2)["material_unit"], 5);
}

TEST(BudgetUndo, RenumberedCodesOnUndoMoveTheRestoredStores)
{
    auto state = std::make_unique<ProjectState>();
    state->classification = QStringLiteral("Uniclass");
    Item first = item("Alpha");
    first.evs_class = QStringLiteral("Ss_20");
    first.evs_code = QStringLiteral("Ss_20-7");
    state->items = {first};
    state->_budget_code_overrides.edit()[QStringLiteral("Ss_20-7")] = Json{{"material_unit", 3}};
    push_undo_snapshot(*state, QStringLiteral("Edit"));
    ASSERT_TRUE(undo(*state).has_value());
    EXPECT_EQ(state->items[0].evs_code, QStringLiteral("Ss_20-1"));
    ASSERT_EQ(state->_budget_code_overrides.count(QStringLiteral("Ss_20-1")), 1u);
    EXPECT_EQ(state->_budget_code_overrides.at(QStringLiteral("Ss_20-1"))["material_unit"], 3);
}

} // namespace
} // namespace kelvoran
