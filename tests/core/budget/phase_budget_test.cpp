// Phase budget pricing: a phase row takes its project row's unrounded prices, origin, note and
// comment; an unpriced project row still gives its note and comment; a row without a project row
// takes its stored prices; group rows without figures show the sums of the positive rows below.

#include "kelvoran/budget/phase_budget.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

BudgetRow row12(const QString& code, const QString& name, BudgetCell qty, const QString& unit)
{
    BudgetRow r(BUDGET_COLUMN_COUNT, BudgetCell(QString()));
    r[BUDGET_CODE_COL] = code;
    r[BUDGET_DESCRIPTION_COL] = name;
    r[BUDGET_QUANTITY_COL] = qty;
    r[BUDGET_UNIT_COL] = unit;
    return r;
}

TEST(PhaseBudget, PhaseRowsTakeTheProjectRowsFiguresAndGroupsSumTheirRows)
{
    BudgetSection budget;
    BudgetRow wall = row12("2101", "Wall paint", 20.0, "m2");
    wall[BUDGET_MATERIAL_UNIT_COL] = 2.345; // three decimals: the phase must not take 2,35
    wall[BUDGET_LABOR_UNIT_COL] = 1.0;
    wall[BUDGET_GROSS_NET_COL] = QStringLiteral("Net 20.00 m2");
    wall[BUDGET_USER_COMMENT_COL] = QStringLiteral("two coats");
    wall[BUDGET_PRICE_ORIGIN_COL] = QStringLiteral("Pricebook: Main");
    BudgetRow floor = row12("2102", "Screed", 10.0, "m2");
    floor[BUDGET_GROSS_NET_COL] = QStringLiteral("note only");
    floor[BUDGET_USER_COMMENT_COL] = QStringLiteral("check");
    budget._last_budget_evs_rows = {row12("21", "Finishes", QString(), QString()), wall, floor};
    budget._budget_row_sources = {{}, {0}, {1}};
    budget._last_budget_all_evs_rows = budget._last_budget_evs_rows;
    // A stored typed price for a row the project does not have.
    budget._budget_manual_units_by_code["2201"] = Json{{"material_unit", 7.0}, {"manual_price", true}};

    const std::vector<BudgetRow> phase = {
        row12("21", "Finishes", QString(), QString()),
        row12("2101", "Wall paint", 8.0, "m2"),
        row12("2102", "Screed", 4.0, "m2"),
        row12("2201", "Fence", 3.0, "m"),
        row12("2102", "Screed", 0.0, "m2"),
    };
    const std::vector<BudgetRow> priced = _apply_phase_budget_prices(budget, {}, nullptr, phase, nullptr);
    ASSERT_EQ(priced.size(), phase.size());

    const BudgetRow& w = priced[1];
    EXPECT_DOUBLE_EQ(w[BUDGET_MATERIAL_UNIT_COL].number(), 2.345);
    EXPECT_DOUBLE_EQ(w[BUDGET_MATERIAL_TOTAL_COL].number(), 8.0 * 2.345);
    EXPECT_DOUBLE_EQ(w[BUDGET_LABOR_TOTAL_COL].number(), 8.0);
    EXPECT_DOUBLE_EQ(w[BUDGET_TOTAL_COL].number(), 8.0 * 2.345 + 8.0);
    EXPECT_EQ(w[BUDGET_GROSS_NET_COL].text(), QStringLiteral("Net 20.00 m2"));
    EXPECT_EQ(w[BUDGET_USER_COMMENT_COL].text(), QStringLiteral("two coats"));
    EXPECT_EQ(w[BUDGET_PRICE_ORIGIN_COL].text(), QStringLiteral("Pricebook: Main"));

    // An unpriced project row: no prices, but its note and comment.
    const BudgetRow& s = priced[2];
    EXPECT_EQ(s[BUDGET_GROSS_NET_COL].text(), QStringLiteral("note only"));
    EXPECT_EQ(s[BUDGET_USER_COMMENT_COL].text(), QStringLiteral("check"));
    EXPECT_TRUE(s[BUDGET_TOTAL_COL].is_text());

    // No project row: the stored price of its code.
    EXPECT_DOUBLE_EQ(priced[3][BUDGET_MATERIAL_UNIT_COL].number(), 7.0);
    EXPECT_DOUBLE_EQ(priced[3][BUDGET_TOTAL_COL].number(), 21.0);

    // The group sums the positive rows under 21 (not 2201), rounded half to even.
    const double wall_total = 8.0 * 2.345 + 8.0;
    EXPECT_DOUBLE_EQ(priced[0][BUDGET_TOTAL_COL].number(), std::nearbyint(wall_total * 100.0) / 100.0);
    EXPECT_DOUBLE_EQ(priced[0][BUDGET_MATERIAL_TOTAL_COL].number(), 18.76);
}

TEST(PhaseBudget, ShortRowsPassThrough)
{
    BudgetSection budget;
    const std::vector<BudgetRow> rows = {BudgetRow{"21", "Short"}, BudgetRow{}};
    EXPECT_EQ(_apply_phase_budget_prices(budget, {}, nullptr, rows), rows);
}

} // namespace
} // namespace kelvoran
