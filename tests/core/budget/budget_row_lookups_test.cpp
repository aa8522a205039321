// The lookups other budgets make for a row: its stored unit prices, their origin, and the project
// row that stands for a phase row.

#include "kelvoran/budget/budget_row_lookups.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

BudgetRow row(const char* code, const char* description, const char* unit)
{
    BudgetRow cells(BUDGET_COLUMN_COUNT, BudgetCell(QString()));
    cells[BUDGET_CODE_COL] = QString::fromUtf8(code);
    cells[BUDGET_DESCRIPTION_COL] = QString::fromUtf8(description);
    cells[BUDGET_UNIT_COL] = QString::fromUtf8(unit);
    return cells;
}

PriceRule rule(const char* match, double price)
{
    return PriceRule{{"match", match}, {"price", price}};
}

struct Fixture
{
    BudgetSection budget;
    PriceRules materials{rule("Plaster", 9.0), rule("Paint", 2.0)};
    PriceRules labor{rule("Paint", 1.5)};
    JsonList packages{Json{{"id", "P1"}}};

    BudgetPriceBooks books() const
    {
        return BudgetPriceBooks{nullptr, &materials, &labor, nullptr, nullptr, QStringLiteral("Main")};
    }
};

TEST(BudgetRowLookups, StoredUnitPricesLaterStoresWinAndTheBookFillsTheRest)
{
    Fixture f;
    BudgetSection& b = f.budget;
    b._budget_manual_units_by_code["211-1"] = Json{{"material_unit", "4,5"}, {"labor_unit", "x"}};
    b._budget_manual_units_by_code["ab-1"] = Json{{"material_unit", 1.0}};
    // A code override of the row's code, one of another code (passed over), an unmapped override
    // found by its typed key, an item override found by its normalised key.
    b._budget_code_overrides["211-1"] = Json{{"code", "211-1"}, {"labor_unit", 3.0}};
    b._budget_code_overrides["52-1"] = Json{{"code", "52-1"}, {"material_unit", 99.0}};
    b._budget_unmapped_overrides[{"", "Tiles", "m²"}] = Json{{"_key", {"", "Tiles", "m2"}}, {"4", "6"}};
    b._budget_overrides[3] = Json{{"_key_norm", {"", "tiles", "m2"}}, {"labor_unit", 0.0}};
    b._budget_manual_values[QStringList{"paint", "m2"}] = Json{{"labor_unit", 0.5}};
    b._budget_manual_values[QStringList{"211-1", "other", "m2"}] = Json{{"material_unit", 7.0}};

    struct Case
    {
        const char* name;
        BudgetRow row;
        BudgetRowUnitPrices expected;
    };
    const std::vector<Case> cases{
        // By code 4,5 then the code override's labour 3; the row's code keeps 52-1 away.
        {"typed by code", row("211-1", "Wall", "m2"), {4.5, 3.0}},
        // Upper- and lower-case spellings of the code are both gathered.
        {"code in any case", row("AB-1", "Other", "pcs"), {1.0, std::nullopt}},
        {"by typed and normalised keys", row("", "Tiles", "M²"), {6.0, 0.0}},
        // The stored 0 labour price of the item override stays 0 although the book prices it.
        {"by name from manual values", row("", "Paint", "m2"), {2.0, 0.5}},
        {"only the book", row("", "Plaster", "m2"), {9.0, std::nullopt}},
        {"nothing", row("9", "Nothing", "m2"), {std::nullopt, std::nullopt}},
        {"short row", BudgetRow{"211-1", "Wall", 1.0, "m2", 1.0}, {std::nullopt, std::nullopt}},
    };
    // One lookup serves every row as a fresh one would.
    const BudgetStoredPriceLookup shared(b);
    for (const Case& c : cases) {
        EXPECT_EQ(_manual_units_for_budget_row(b, f.books(), c.row), c.expected) << c.name;
        EXPECT_EQ(shared.units(f.books(), c.row), c.expected) << c.name;
    }

    // A manual-value entry that does not speak for the row lets the store's own (name key, unit key)
    // entry stand in at its place; being read later, it wins over the price typed by code.
    b._budget_manual_values[QStringList{"other", "pcs"}] = Json{{"material_unit", 8.0}};
    EXPECT_EQ(_manual_units_for_budget_row(b, f.books(), row("", "Other", "pcs")).material, 8.0);
    EXPECT_EQ(_manual_units_for_budget_row(b, f.books(), row("ab-1", "Other", "pcs")).material, 8.0);
}

TEST(BudgetRowLookups, PriceOriginFirstStoredOriginElseTheBook)
{
    Fixture f;
    BudgetSection& b = f.budget;
    b._budget_manual_units_by_code["211-1"] = Json{{"material_unit", 4.0}, {"manual_price", true},
                                                   {"price_origin", "Typed on site"}};
    b._budget_code_overrides["211-1"] = Json{{"code", "211-1"}, {"price_origin", "Later origin"}};
    b._budget_code_overrides["211-2"] = Json{{"code", "211-2"}, {"procurement_package_id", "gone"},
                                             {"price_origin", "Procurement: Old"}};
    b._budget_code_overrides["211-3"] = Json{{"code", "211-3"}, {"procurement_package_id", "P1"},
                                             {"procurement_supplier", "Supplier A"}, {"procurement_percent", 95}};
    const std::vector<std::pair<BudgetRow, QString>> cases{
        {row("211-1", "Wall", "m2"), "Typed on site"},
        {row("211-2", "Paint", "m2"), "Pricebook: Main"},
        {row("211-3", "Wall", "m2"), "Procurement: Supplier A x 95.00%"},
        {row("", "Nothing", "m2"), ""},
        {BudgetRow{"211-1", "Wall"}, ""},
    };
    for (const auto& [r, origin] : cases)
        EXPECT_EQ(_manual_price_origin_for_budget_row(b, f.books(), &f.packages, r), origin)
            << budget_cell_text(r, 0).toStdString();
}

TEST(BudgetRowLookups, ProjectRowForAPhaseRow)
{
    BudgetSection b;
    BudgetRow wall = row("211-1", "Wall", "m2");
    wall[BUDGET_MATERIAL_UNIT_COL] = 5.0;
    BudgetRow plaster = row("212-1", "Plaster", "m2");
    BudgetRow paint = row("212-2", "Paint", "m2");
    b._last_budget_evs_rows = {wall, plaster, paint};
    b._budget_row_sources = {{0}, {4, -1}, {2}};
    b._last_budget_all_evs_rows = {wall, plaster, paint, row("213-1", "Only here", "pcs")};
    const std::vector<QStringList> table{{"211-1", "Wall", "1,0", "m²", "5,00"},
                                         {"212-1", "Plaster", "2,0", "m2"},
                                         {"212-2", "Paint", "1,0", "m2"}};

    const auto found = [&](const BudgetRow& phase_row, const std::vector<int>* sources = nullptr,
                           bool with_table = true) {
        const auto project = _project_budget_row_for_phase_row(b, with_table ? &table : nullptr, phase_row, sources);
        return project ? budget_cell_text(*project, BUDGET_CODE_COL) + "|" +
                             budget_cell_text(*project, BUDGET_MATERIAL_UNIT_COL)
                       : QStringLiteral("none");
    };
    // All three keys equal: the table row (its texts), not the copy in the row lists.
    EXPECT_EQ(found(row(" 211-1 ", "wall", "m²")), "211-1|5,00");
    EXPECT_EQ(found(row("211-1", "Wall", "m2"), nullptr, false), "211-1|5");
    // Sources shared with the same name and unit beat a code of its own.
    const std::vector<int> sources{-3, 4};
    EXPECT_EQ(found(row("212-2", "Plaster", "m2"), &sources), "212-1|");
    // The same code alone.
    EXPECT_EQ(found(row("212-2", "Other name", "m2")), "212-2|");
    // No code, no shared source: the one project row of that name is gathered three times.
    EXPECT_EQ(found(row("", "Paint", "m2")), "none");
    // From the row set alone each project row is one candidate, shown and full lists together: the
    // one Paint row is found, with its own figures.
    EXPECT_EQ(found(row("", "Paint", "m2"), nullptr, false), "212-2|");
    // A row only the full list holds is gathered once.
    EXPECT_EQ(found(row("", "Only here", "pcs")), "213-1|");
    EXPECT_EQ(found(row("", "", "m2")), "none");
    EXPECT_EQ(found(BudgetRow{"211-1", "Wall", 1.0}), "none");
}

} // namespace
} // namespace kelvoran
