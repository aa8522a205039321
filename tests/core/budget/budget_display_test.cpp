// A priced budget row shows its quantity with as many decimals as its shown prices and totals need,
// so that the quantity times the price a user reads is the total the row shows.

#include "kelvoran/budget/budget_display.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/budget/budget_row.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

BudgetRow priced_row(double quantity, double material_unit, double labor_unit)
{
    BudgetRow row(BUDGET_COLUMN_COUNT, BudgetCell(QString()));
    row[BUDGET_CODE_COL] = BudgetCell(QStringLiteral("21"));
    row[BUDGET_DESCRIPTION_COL] = BudgetCell(QStringLiteral("Floor"));
    row[BUDGET_QUANTITY_COL] = BudgetCell(quantity);
    row[BUDGET_UNIT_COL] = BudgetCell(QStringLiteral("m²"));
    row[BUDGET_MATERIAL_UNIT_COL] = BudgetCell(material_unit);
    row[BUDGET_LABOR_UNIT_COL] = BudgetCell(labor_unit);
    row[BUDGET_MATERIAL_TOTAL_COL] = BudgetCell(quantity * material_unit);
    row[BUDGET_LABOR_TOTAL_COL] = BudgetCell(quantity * labor_unit);
    row[BUDGET_TOTAL_COL] = BudgetCell(quantity * (material_unit + labor_unit));
    return row;
}

TEST(BudgetRowDisplay, QuantityDecimalsGiveTheShownTotals)
{
    struct Case
    {
        double quantity;
        double material_unit;
        double labor_unit;
        int decimals;
        const char* shown;
    };
    const Case cases[] = {
        {12.0, 5.0, 0.0, 1, "12,0"},
        // 11.3 x 38.50 is 435.05, not the row's 436.36.
        {11.334, 38.5, 0.0, 3, "11,334"},
        {11.33, 38.5, 2.0, 2, "11,33"},
        // 12.464 x 45.50 would be 567.11, the row's 567.10.
        {12.4637, 45.5, 0.0, 4, "12,4637"},
        {0.04, 0.0, 0.0, 1, "0,0"}, // unpriced: nothing to agree with
        {0.04, 120.0, 0.0, 2, "0,04"},
    };
    for (const Case& c : cases) {
        const BudgetRow row = priced_row(c.quantity, c.material_unit, c.labor_unit);
        EXPECT_EQ(budget_quantity_decimals(row), c.decimals) << c.quantity;
        EXPECT_EQ(budget_row_display_text(row, BUDGET_QUANTITY_COL), QString::fromUtf8(c.shown))
            << c.quantity;
        // The other cells show as they always do.
        EXPECT_EQ(budget_row_display_text(row, BUDGET_MATERIAL_UNIT_COL),
                  budget_cell_display_text(row[BUDGET_MATERIAL_UNIT_COL], BUDGET_MATERIAL_UNIT_COL));
    }
}

} // namespace
} // namespace kelvoran
