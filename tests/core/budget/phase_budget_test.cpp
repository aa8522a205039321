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
    budget._budget_manual_units_by_code.edit()["2201"] = Json{{"material_unit", 7.0}, {"manual_price", true}};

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

// Rounded on its own, each third of 1 m2 at 1.01 (material) and 0.05 (labour) is 0.34 and 0.02, and
// three phases would charge 1.02 and 0.06 where the project charges 1.01 and 0.05. Carried from
// phase to phase they add up to the project's row, each phase within a cent of its own figure, and
// a row priced differently keeps its own running sum.
TEST(PhaseBudget, PhasesPricedInTurnAddUpToTheProjectRowToTheCent)
{
    BudgetSection budget;
    BudgetRow paint = row12("2101", "Wall paint", 1.0, "m2");
    paint[BUDGET_MATERIAL_UNIT_COL] = 1.01;
    paint[BUDGET_LABOR_UNIT_COL] = 0.05;
    budget._last_budget_evs_rows = {paint};
    budget._budget_row_sources = {{0}};
    budget._last_budget_all_evs_rows = budget._last_budget_evs_rows;
    budget._budget_manual_units_by_code.edit()["2201"] =
        Json{{"material_unit", 0.07}, {"manual_price", true}};

    const double third = 1.0 / 3.0;
    PhaseCentCarry carry;
    double material = 0.0, labour = 0.0, fence = 0.0;
    for (int phase = 0; phase < 3; ++phase) {
        const std::vector<BudgetRow> rows = {row12("2101", "Wall paint", third, "m2"),
                                             row12("2201", "Fence", 0.5, "m")};
        const std::vector<BudgetRow> alone = _apply_phase_budget_prices(budget, {}, nullptr, rows);
        const std::vector<BudgetRow> priced =
            _apply_phase_budget_prices(budget, {}, nullptr, rows, nullptr, &carry);
        for (int column : {BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL})
            EXPECT_LE(std::abs(priced[0][column].number() - alone[0][column].number()), 0.01 + 1e-9) << phase;
        EXPECT_DOUBLE_EQ(priced[0][BUDGET_TOTAL_COL].number(),
                         priced[0][BUDGET_MATERIAL_TOTAL_COL].number() +
                             priced[0][BUDGET_LABOR_TOTAL_COL].number());
        material += priced[0][BUDGET_MATERIAL_TOTAL_COL].number();
        labour += priced[0][BUDGET_LABOR_TOTAL_COL].number();
        fence += priced[1][BUDGET_MATERIAL_TOTAL_COL].number();
    }
    EXPECT_NEAR(material, 1.01, 1e-9);
    EXPECT_NEAR(labour, 0.05, 1e-9);
    // 0.035 a phase: the running sums 0.035, 0.07 and 0.105 give 0.04, 0.03 and 0.04, where 0.04
    // each would make 0.12.
    EXPECT_NEAR(fence, 0.11, 1e-9);
}

TEST(PhaseBudget, ShortRowsPassThrough)
{
    BudgetSection budget;
    const std::vector<BudgetRow> rows = {BudgetRow{"21", "Short"}, BudgetRow{}};
    EXPECT_EQ(_apply_phase_budget_prices(budget, {}, nullptr, rows), rows);
}

} // namespace
} // namespace kelvoran
