// Manual row codes and quantity formulas in the real window, offscreen: "Refresh budget" renumbers
// the manual rows under their class with their typed prices moving along, in the code format the
// project uses, and a manual row's formula takes its quantity from the row it names.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/evs_summary.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QTableWidget>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// Each test starts with a quiet window on the EVS classification and a three-character class code
// taken from the standard's own lookup, so no class code is written into the test.
class BudgetManualCodesWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->standard_section().classification = QStringLiteral("EVS");
        const EvsCodeServices services =
            evs_code_services(*win, win->standard_section().sublayer_code_format);
        // A fatal assertion here ends SetUp, and the test body is then not run.
        ASSERT_NE(services.lookup, nullptr);
        for (const auto& entry : *services.lookup) {
            // The length is tested first, so front() is never called on an empty code. The first
            // match in the lookup's order is taken.
            if (entry.first.size() == 3 && entry.first.front().isDigit()) {
                parent = entry.first;
                break;
            }
        }
        ASSERT_FALSE(parent.isEmpty()) << "the built-in standard has a three-digit class";
    }

    QString cell(int row, int column) const { return kelvoran::testing::budget_cell_at(*win, row, column); }

    int row_named(const QString& description) const
    {
        return kelvoran::testing::budget_row_named(*win, description);
    }

    void press_refresh() { kelvoran::testing::press_budget_refresh(*win, boxes); }

    // Builds the code a manual row has under the class: with parent "211", child("-", 5) gives
    // "211-5".
    QString child(const char* separator, int n) const
    {
        return parent + QString::fromLatin1(separator) + QString::number(n);
    }

    TempHome home;
    QStringList boxes;
    QString parent;
    // Declared last, so the window is destroyed before the message list and the temporary home.
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(BudgetManualCodesWindow, RefreshRenumbersWithPricesAndEvaluatesFormulas)
{
    win->standard_section().sublayer_code_format = QStringLiteral("hyphen");
    // The numbers 5, 7 and 8 leave gaps for the refresh to close. The second row's formula names
    // number 1, a code the first row has only once it is renumbered, so the formula must be worked
    // out against the new codes.
    win->budget_section()._manual_budget_rows =
        JsonList{Json{{"code", to_utf8(child("-", 5))}, {"name", "Base"}, {"quantity", 3}, {"unit", "m2"}},
                 Json{{"code", to_utf8(child("-", 7))},
                      {"name", "Doubled"},
                      {"quantity", 1},
                      {"unit", "m2"},
                      {"material_unit", 1.5},
                      {"quantity_formula", to_utf8(QStringLiteral("=qty('%1')*2").arg(child("-", 1)))}},
                 Json{{"code", to_utf8(child("-", 8))},
                      {"name", "Broken"},
                      {"quantity", 4},
                      {"unit", "m2"},
                      {"quantity_formula", "=qty(1-1)"}}};
    // A price typed on the first row before its code closes the gap.
    win->budget_section()._budget_manual_units_by_code.edit()[child("-", 5)] =
        Json{{"material_unit", 4.0}, {"manual_price", true}};
    press_refresh();

    // Rows are found by description, because the refresh changes their codes.
    const int base = row_named("Base");
    const int doubled = row_named("Doubled");
    const int broken = row_named("Broken");
    ASSERT_GE(base, 0);
    ASSERT_GE(doubled, 0);
    ASSERT_GE(broken, 0);
    EXPECT_EQ(cell(base, BUDGET_CODE_COL), child("-", 1));
    EXPECT_EQ(cell(doubled, BUDGET_CODE_COL), child("-", 2));
    EXPECT_EQ(cell(broken, BUDGET_CODE_COL), child("-", 3));
    EXPECT_EQ(cell(base, BUDGET_MATERIAL_UNIT_COL), "4,00");
    EXPECT_EQ(cell(base, BUDGET_TOTAL_COL), "12,00");
    // The formula's result, 3 * 2 = 6, replaces the typed quantity 1, and 6 * 1.5 gives the total
    // 9.00.
    EXPECT_EQ(cell(doubled, BUDGET_QUANTITY_COL), "6,0");
    EXPECT_EQ(cell(doubled, BUDGET_TOTAL_COL), "9,00");
    // A formula that fails leaves the typed quantity in place and reports its error in the
    // tooltip.
    EXPECT_EQ(cell(broken, BUDGET_QUANTITY_COL), "4,0");
    EXPECT_EQ(win->table_budget->item(broken, BUDGET_QUANTITY_COL)->toolTip(),
              "Quantity formula: =qty(1-1)\nError: qty() code must be quoted");
    // The result is also written back to the stored row, not just shown in the table.
    EXPECT_EQ(win->budget_section()._manual_budget_rows.get().at(1)["quantity"], 6.0);
    // The last row is the grand total: 12.00 + 9.00, with nothing from the unpriced third row.
    EXPECT_EQ(cell(win->table_budget->rowCount() - 1, BUDGET_TOTAL_COL), "21,00");

    // Another code format: the codes are written anew and the typed price follows its row.
    win->standard_section().sublayer_code_format = QStringLiteral("dot");
    press_refresh();
    EXPECT_EQ(cell(row_named("Base"), BUDGET_CODE_COL), child(".", 1));
    EXPECT_EQ(cell(row_named("Base"), BUDGET_MATERIAL_UNIT_COL), "4,00");
    // The price entry must move to the new key; one left under the old code would no longer match
    // its row.
    EXPECT_EQ(win->budget_section()._budget_manual_units_by_code.count(child(".", 1)), 1u);
    EXPECT_EQ(win->budget_section()._budget_manual_units_by_code.count(child("-", 1)), 0u);
}

} // namespace
} // namespace kelvoran::ui
