// The budget of a priced project across the unit switch of the top bar, in the real window: the
// money stays the same to the cent in the other system and back, whatever the prices are held in
// (price-book rules with and without a unit, a typed cell, a manual row), and every quantity is
// labelled in the system it is shown in.

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/exports/budget_workbook.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/ui/exports/budget_workbook_controller.h"

#include "core/libreoffice_recalc.h"
#include "ui/budget/priced_project.h"

#include <gtest/gtest.h>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::cents;
using kelvoran::testing::PricedProject;

// The rows' figures in one line each, for a failure message.
QString dump(const KelvoranQt& win)
{
    QStringList lines;
    for (const BudgetRow& row : win.budget_section()._last_budget_evs_rows) {
        QStringList cells;
        for (int c = 0; c <= BUDGET_TOTAL_COL; ++c)
            cells << budget_cell_text(row, c);
        lines << cells.join(QStringLiteral(" | "));
    }
    return lines.join(u'\n');
}

class BudgetUnitsWindow : public ::testing::TestWithParam<const char*>
{
};

TEST_P(BudgetUnitsWindow, SwitchingUnitsKeepsEveryPricesMoney)
{
    PricedProject project;
    const QString start = QString::fromLatin1(GetParam());
    const char* other = start == QLatin1String("imperial") ? "metric" : "imperial";
    project.open(start);
    KelvoranQt& win = *project.win;
    const double total = project.total();
    ASSERT_GT(total, 1000.0) << dump(win).toStdString();

    project.choose_units(other);
    EXPECT_EQ(cents(project.total()), cents(total)) << dump(win).toStdString();
    // The rules are the book of the other system now, and its file is the other key's.
    EXPECT_TRUE(win.price_section().price_config_path.contains(QString::fromLatin1(other)))
        << win.price_section().price_config_path.toStdString();

    project.choose_units(GetParam());
    EXPECT_EQ(cents(project.total()), cents(total)) << dump(win).toStdString();
    EXPECT_TRUE(project.boxes.isEmpty()) << project.boxes.join(u'\n').toStdString();
}

const BudgetRow* row_named(const KelvoranQt& win, const char* name)
{
    for (const BudgetRow& row : win.budget_section()._last_budget_evs_rows) {
        if (budget_cell_text(row, BUDGET_DESCRIPTION_COL) == QString::fromUtf8(name))
            return &row;
    }
    return nullptr;
}

// A door's rows are written in metres; in imperial they show feet, both the figure and the label.
TEST(BudgetUnitLabels, EveryQuantityCarriesTheUnitOfItsSystem)
{
    PricedProject project;
    project.open(QStringLiteral("imperial"));
    KelvoranQt& win = *project.win;
    struct Shown
    {
        const char* name;
        double imperial_qty;
        QString imperial_unit;
    };
    std::vector<Shown> shown;
    for (const char* name : {"Pane", "Stain", "Batten", "Board", "Path"}) {
        const BudgetRow* row = row_named(win, name);
        ASSERT_NE(row, nullptr) << name << "\n" << dump(win).toStdString();
        shown.push_back(
            {name, _num(budget_cell(*row, BUDGET_QUANTITY_COL)), budget_cell_text(*row, BUDGET_UNIT_COL)});
    }
    EXPECT_EQ(shown[0].imperial_unit, QStringLiteral("ft"));
    EXPECT_EQ(shown[1].imperial_unit, QStringLiteral("ft"));
    EXPECT_EQ(shown[2].imperial_unit, QStringLiteral("ft"));
    EXPECT_EQ(shown[3].imperial_unit, QStringLiteral("ft²"));
    EXPECT_EQ(shown[4].imperial_unit, QStringLiteral("ft"));

    project.choose_units("metric");
    for (const Shown& before : shown) {
        const BudgetRow* row = row_named(win, before.name);
        ASSERT_NE(row, nullptr) << before.name;
        const QString unit = budget_cell_text(*row, BUDGET_UNIT_COL);
        const double quantity = _num(budget_cell(*row, BUDGET_QUANTITY_COL));
        const bool area = before.imperial_unit == QStringLiteral("ft²");
        EXPECT_EQ(unit, area ? QStringLiteral("m²") : QStringLiteral("m")) << before.name;
        const double factor = area ? 0.09290304 : 0.3048;
        EXPECT_NEAR(quantity, before.imperial_qty * factor, 1e-6) << before.name;
        EXPECT_GT(quantity, 0.5) << before.name;
    }
}

// The workbook's sub-component sheets list what its budget sheet prices: the same units, the same
// quantities of every door and the same money, read back from the written file.
TEST(BudgetWorkbookSheets, SubcomponentSheetsAgreeWithTheBudgetSheet)
{
    PricedProject project;
    project.open(QStringLiteral("imperial"));
    KelvoranQt& win = *project.win;
    const QString file = project.home.home_file(QStringLiteral("sheets.xlsx"));
    const std::vector<PlannedSheet> sheets = budget_workbook_controller::plan_full_workbook_sheets(win);
    write_planned_workbook(
        file, sheets,
        {QStringLiteral("EVS"), QStringLiteral("Subcomponents"), QStringLiteral("Subcomponent Details")});
    const Workbook book = read_workbook(file);
    const Sheet* budget = book.sheet(QStringLiteral("EVS"));
    const Sheet* totals = book.sheet(QStringLiteral("Subcomponents"));
    const Sheet* details = book.sheet(QStringLiteral("Subcomponent Details"));
    ASSERT_NE(budget, nullptr);
    ASSERT_NE(totals, nullptr);
    ASSERT_NE(details, nullptr);
    const auto budget_row = [&](const QString& name) {
        for (int r = 1; r < budget->row_count(); ++r) {
            if (budget->value(r, BUDGET_DESCRIPTION_COL).text == name)
                return r;
        }
        return -1;
    };
    int listed = 0;
    for (int r = 1; r < totals->row_count(); ++r) {
        const QString name = totals->value(r, 0).text;
        const int at = budget_row(name);
        ASSERT_GE(at, 0) << name.toStdString();
        ++listed;
        EXPECT_EQ(totals->value(r, 1).text, budget->value(at, BUDGET_UNIT_COL).text) << name.toStdString();
        EXPECT_NEAR(totals->value(r, 2).number, budget->value(at, BUDGET_QUANTITY_COL).number, 0.0005)
            << name.toStdString();
        EXPECT_NEAR(totals->value(r, 4).number, budget->value(at, BUDGET_MATERIAL_TOTAL_COL).number, 0.005)
            << name.toStdString();
        EXPECT_NEAR(totals->value(r, 5).number, budget->value(at, BUDGET_LABOR_TOTAL_COL).number, 0.005)
            << name.toStdString();
        EXPECT_NEAR(totals->value(r, 6).number, budget->value(at, BUDGET_TOTAL_COL).number, 0.005)
            << name.toStdString();
    }
    // Board, Batten, Pane, Stain and Tiles.
    EXPECT_EQ(listed, 5);

    int door_rows = 0;
    for (int r = 1; r < details->row_count(); ++r) {
        const QString name = details->value(r, 2).text;
        const int at = budget_row(name);
        ASSERT_GE(at, 0) << name.toStdString();
        EXPECT_EQ(details->value(r, 3).text, budget->value(at, BUDGET_UNIT_COL).text) << name.toStdString();
        EXPECT_NEAR(details->value(r, 4).number, budget->value(at, BUDGET_QUANTITY_COL).number, 1e-6)
            << name.toStdString();
        if (details->value(r, 1).text == QStringLiteral("Door"))
            ++door_rows;
    }
    EXPECT_EQ(door_rows, 2);
}

// The "Budget" sheet holds each quantity as it is, shown with the table's decimals, so its live
// formulas give the totals the table shows; recalculated by LibreOffice they stay the same.
TEST(BudgetWorkbookSheets, BudgetSheetFormulasGiveTheShownTotals)
{
    PricedProject project;
    project.open(QStringLiteral("imperial"));
    KelvoranQt& win = *project.win;
    const QString file = project.home.home_file(QStringLiteral("budget.xlsx"));
    write_planned_workbook(file, budget_workbook_controller::plan_full_workbook_sheets(win),
                           {QStringLiteral("Budget")});
    const Workbook book = read_workbook(file);
    const Sheet* sheet = book.sheet(QStringLiteral("Budget"));
    ASSERT_NE(sheet, nullptr);
    const std::vector<BudgetRow>& rows = win.budget_section()._last_budget_evs_rows;
    ASSERT_EQ(sheet->row_count(), static_cast<int>(rows.size()) + 1);
    int leaves = 0;
    for (int r = 1; r < sheet->row_count(); ++r) {
        const CellValue quantity = sheet->value(r, BUDGET_QUANTITY_COL);
        const CellValue material = sheet->value(r, BUDGET_MATERIAL_TOTAL_COL);
        // A leaf's money is its quantity times its price, to the cent; a group's is a sum.
        if (quantity.kind != CellValue::Kind::Number ||
            !material.formula.startsWith(QStringLiteral("ROUND(")))
            continue;
        ++leaves;
        const BudgetRow& row = rows[static_cast<std::size_t>(r - 1)];
        EXPECT_NEAR(quantity.number, _num(budget_cell(row, BUDGET_QUANTITY_COL)), 1e-9) << r;
        EXPECT_NEAR(quantity.number * sheet->value(r, BUDGET_MATERIAL_UNIT_COL).number, material.number,
                    0.005)
            << r << ": " << sheet->value(r, BUDGET_DESCRIPTION_COL).text.toStdString() << " unit price "
            << sheet->value(r, BUDGET_MATERIAL_UNIT_COL).text.toStdString();
        // The table's text is the rounding of the figure the sheet holds.
        const QString shown = win.table_budget->item(r - 1, BUDGET_QUANTITY_COL)->text();
        EXPECT_EQ(QString(shown).replace(u',', u'.').toDouble(),
                  round_half_away(quantity.number, static_cast<int>(shown.size() - shown.indexOf(u',') - 1)))
            << shown.toStdString();
    }
    EXPECT_GE(leaves, 7);

    const QString soffice = kelvoran::testing::find_soffice();
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed: the recalculation is not checked";
    QString error;
    const QString recalculated = kelvoran::testing::convert_recalculated(
        soffice, project.home.home_file(QStringLiteral("lo_profile")), file, QStringLiteral("xlsx"),
        project.home.home_file(QStringLiteral("lo_out")), &error);
    ASSERT_FALSE(recalculated.isEmpty()) << error.toStdString();
    const Workbook again = read_workbook(recalculated);
    const Sheet* computed = again.sheet(QStringLiteral("Budget"));
    ASSERT_NE(computed, nullptr);
    for (int r = 1; r < sheet->row_count(); ++r) {
        for (int c : {BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL}) {
            if (sheet->value(r, c).kind == CellValue::Kind::Number) {
                EXPECT_NEAR(computed->value(r, c).number, sheet->value(r, c).number, 0.005) << r << "," << c;
            }
        }
    }
    EXPECT_NEAR(computed->value(sheet->row_count() - 1, BUDGET_TOTAL_COL).number, project.total(), 0.005);
}

INSTANTIATE_TEST_SUITE_P(BothSystems, BudgetUnitsWindow, ::testing::Values("imperial", "metric"));

} // namespace
} // namespace kelvoran::ui
