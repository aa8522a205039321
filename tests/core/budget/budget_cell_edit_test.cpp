// Typed budget cells on plain values: numeric code completion, the row kind an edit goes to, the
// stores a typed price writes, and the reference a click adds to a quantity formula.

#include "kelvoran/budget/budget_cell_edit.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran {
namespace {

TEST(BudgetCellEdit, NumericCodesAreCompletedToTheNextFreeFullCode)
{
    const QStringList table = {"2101000001",   "2101000003", "21",  "2101-7",    "21010000x9",
                               " 2101000002 ", "9990000000", "211", "2110000009"};
    struct Case
    {
        const char* typed;
        const char* completed;
    } cases[] = {
        {"2101", "2101000004"},       // past the highest continuation, not the count
        {" 2101 ", "2101000004"},     // trimmed
        {"211", "2110000010"},        // carries into the next digit
        {"5", "5000000001"},          // none yet: 1
        {"999", "9990000001"},        // 9990000000 continues with 0
        {"21A", "21A"},               // a letter: as typed
        {"21-1", "21-1"},             // a separator: as typed
        {"2101000001", "2101000001"}, // ten digits: as typed
        {"12345678901", "12345678901"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_next_full_code(QString::fromUtf8(c.typed), table), QString::fromUtf8(c.completed))
            << c.typed;
}

TEST(BudgetCellEdit, RowKindByTheRowMap)
{
    auto state = std::make_unique<ProjectState>();
    state->_manual_budget_rows =
        JsonList{Json{{"code", "21-1"}}, Json{{"code", "21-2"}, {"external_budget_import", true}}};
    state->_budget_row_to_item = {3, -1, std::nullopt, -2, -2, std::nullopt};
    state->_budget_row_sources = {{3}, {-1}, {}, {-2}, {}, {4, 5}};
    struct Case
    {
        int row;
        bool price_edit;
        BudgetEditTarget target;
        int index;
        bool external;
    } cases[] = {
        {0, false, BudgetEditTarget::item, 3, false},
        {1, false, BudgetEditTarget::manual, 0, false},
        {2, false, BudgetEditTarget::unmapped, -1, false},
        {3, false, BudgetEditTarget::manual, 1, true},
        // Only the row's entry names the manual row: enough for prices, not for texts.
        {4, false, BudgetEditTarget::unmapped, -1, false},
        {4, true, BudgetEditTarget::manual, 1, true},
        // A merged row is unmapped, as is a row past the map.
        {5, true, BudgetEditTarget::unmapped, -1, false},
        {9, true, BudgetEditTarget::unmapped, -1, false},
    };
    for (const Case& c : cases) {
        const BudgetEditRow row = budget_edit_row(*state, c.row, c.price_edit);
        EXPECT_EQ(row.target, c.target) << c.row;
        EXPECT_EQ(row.index, c.index) << c.row;
        EXPECT_EQ(row.external, c.external) << c.row;
    }
}

TEST(BudgetCellEdit, TypedUnitPriceOfAnItemRow)
{
    auto state = std::make_unique<ProjectState>();
    state->_budget_auto_price_origin = "Typed";
    state->_budget_overrides.edit()[0] = Json{{"procurement_package_id", "p1"}, {"10", "old"}};
    const BudgetPriceEdit edit = read_budget_price_edit("4", "12,5", "");
    EXPECT_DOUBLE_EQ(edit.material(), 50.0);
    EXPECT_DOUBLE_EQ(edit.labor(), 0.0);
    store_budget_price_edit(*state, {BudgetEditTarget::item, 0, false}, "21", "Wall", "m²", edit);

    const Json& entry = state->_budget_overrides.at(0);
    EXPECT_EQ(entry.value("material_unit", 0.0), 12.5);
    EXPECT_EQ(entry.value("4", 0.0), 12.5);
    EXPECT_EQ(entry.value("6", 0.0), 50.0);
    EXPECT_EQ(entry.value("8", 0.0), 50.0);
    EXPECT_TRUE(entry.value("manual_price", false));
    EXPECT_EQ(entry.value("price_origin", std::string()), "Typed");
    EXPECT_FALSE(entry.contains("procurement_package_id"));
    EXPECT_FALSE(entry.contains("10"));
    EXPECT_EQ(entry["_key"], (Json{"21", "Wall", "m²"}));
    EXPECT_EQ(entry["_key_norm"][0], "21");
    // The code's typed unit prices, as written and lower case, carry the match keys too.
    for (const char* code : {"21"}) {
        const Json& units = state->_budget_manual_units_by_code.at(code);
        EXPECT_EQ(units.value("material_unit", 0.0), 12.5);
        EXPECT_TRUE(units.contains("_key_norm"));
    }

    // A manual row gets its figures; an unmapped row without a code changes no store.
    state->_manual_budget_rows = JsonList{Json{{"code", "21-1"}}};
    store_budget_price_edit(*state, {BudgetEditTarget::manual, 0, false}, "21-1", "Row", "m",
                            read_budget_price_edit("2", "3", "1,5"));
    const Json& manual = state->_manual_budget_rows[0];
    EXPECT_EQ(manual.value("quantity", 0.0), 2.0);
    EXPECT_EQ(manual.value("material", 0.0), 6.0);
    EXPECT_EQ(manual.value("labor", 0.0), 3.0);
    EXPECT_TRUE(manual.value("manual_price", false));
    const auto units_before = state->_budget_manual_units_by_code;
    store_budget_price_edit(*state, {}, "", "Group", "", read_budget_price_edit("1", "9", "9"));
    EXPECT_EQ(state->_budget_manual_units_by_code, units_before);
}

TEST(BudgetCellEdit, ClickedReferencesExtendAFormula)
{
    const QString ref = "qty(\"211-1\")";
    struct Case
    {
        const char* formula;
        std::optional<QString> result;
    } cases[] = {
        {"", QString("=qty(\"211-1\")")},
        {"=", QString("=qty(\"211-1\")")},
        {"=(", QString("=(qty(\"211-1\")")},
        {"=2*", QString("=2*qty(\"211-1\")")},
        {"=qty(\"211-2\")", QString("=qty(\"211-2\")+qty(\"211-1\")")},
        {" =3 ", QString("=3+qty(\"211-1\")")},
        {"12", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(append_formula_reference(QString::fromUtf8(c.formula), "211-1", ref), c.result)
            << c.formula;
    EXPECT_EQ(append_formula_reference("=", "  ", ref), std::nullopt);
}

} // namespace
} // namespace kelvoran
