// A table on screen written to a workbook and read back: the visible rows and columns only, numbers
// where the table shows figures, live formulas whose stored values are the figures shown, and the
// header row.

#include "kelvoran/base/workbook.h"
#include "kelvoran/ui/widgets/qtable_sheet.h"
#include "kelvoran/ui/widgets/sheet_number_role.h"

#include <gtest/gtest.h>

#include <QTableWidget>
#include <QTemporaryDir>

namespace kelvoran::ui {
namespace {

QTableWidget* budget_table(QWidget* parent)
{
    const QStringList headers{"Code",          "Description", "Quantity",       "Unit",
                              "Material unit", "Labor unit",  "Material total", "Labor total",
                              "Total",         "Gross / Net", "Comment",        "Price origin"};
    const std::vector<QStringList> rows{
        {"5", "Walls", "", "", "", "", "150,00", "30,00", "180,00", "", "", ""},
        {"5170000001", "Brick wall", "10,0", "m2", "15,00", "3,00", "150,00", "30,00", "180,00", "12,5", "",
         ""},
        {"5170000002", "Hidden row", "1,0", "m2", "1,00", "0,00", "1,00", "0,00", "1,00", "", "", ""},
        {"", "Project total", "", "", "", "", "150,00", "30,00", "180,00", "", "", ""}};
    auto* table = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < headers.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    }
    table->item(0, 1)->setBackground(QColor(0x20, 0x30, 0x40));
    table->setRowHidden(2, true);
    table->setColumnHidden(10, true);
    return table;
}

TEST(QTableSheet, ReadsBackAsTheTableShowsIt)
{
    QWidget parent;
    QTableWidget* table = budget_table(&parent);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("budget.xlsx");
    {
        WorkbookWriter writer(path);
        const int sheet = writer.add_sheet("Budget");
        write_qtable_to_sheet(*table, writer, sheet);
        writer.close();
    }
    const Workbook book = read_workbook(path);
    const Sheet* sheet = book.sheet("Budget");
    ASSERT_NE(sheet, nullptr);
    // The hidden comment column closes up: the price origin is column K.
    EXPECT_EQ(sheet->column_count(), 11);
    EXPECT_EQ(sheet->value(0, 10).text, "Price origin");
    EXPECT_EQ(sheet->value(0, 9).text, "Gross / Net");
    // The hidden row is not written: the total follows the leaf.
    EXPECT_EQ(sheet->row_count(), 4);
    EXPECT_EQ(sheet->value(3, 1).text, "Project total");

    const CellValue quantity = sheet->value(2, 2);
    EXPECT_EQ(quantity.kind, CellValue::Kind::Number);
    EXPECT_DOUBLE_EQ(quantity.number, 10.0);
    // Not a numeric column: the note stays text.
    EXPECT_EQ(sheet->value(2, 9).kind, CellValue::Kind::Text);
    EXPECT_EQ(sheet->value(2, 9).text, "12,5");

    struct Live
    {
        int row;
        int col;
        const char* formula;
        double value;
    };
    for (const Live& live : std::vector<Live>{{2, 6, "ROUND(C3*E3,2)", 150.0},
                                              {2, 7, "ROUND(C3*F3,2)", 30.0},
                                              {2, 8, "G3+H3", 180.0},
                                              {1, 8, "SUM(I3)", 180.0},
                                              {3, 8, "SUM(I3)", 180.0},
                                              {3, 6, "SUM(G3)", 150.0}}) {
        const CellValue cell = sheet->value(live.row, live.col);
        EXPECT_EQ(cell.formula, live.formula) << live.row << "," << live.col;
        EXPECT_DOUBLE_EQ(cell.number, live.value) << live.row << "," << live.col;
    }
}

// A cell that keeps its figure beside its rounded text is written as that figure, so the formula
// over it gives the total shown; the noise in a sum's last bits is dropped, and a figure whose
// rounding is no longer the text (typed over since) is not used.
TEST(QTableSheet, CellsWriteTheirUnroundedFigures)
{
    QWidget parent;
    QTableWidget* table = budget_table(&parent);
    table->item(1, 2)->setText(QStringLiteral("11,3"));
    table->item(1, 2)->setData(kSheetNumberRole, 11.334);
    table->item(1, 4)->setText(QStringLiteral("100,00"));
    table->item(1, 4)->setData(kSheetNumberRole, 49.99999999999997 + 50.0);
    table->item(1, 5)->setText(QStringLiteral("4,00"));
    table->item(1, 5)->setData(kSheetNumberRole, 3.0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("figures.xlsx");
    {
        WorkbookWriter writer(path);
        write_qtable_to_sheet(*table, writer, writer.add_sheet("Budget"));
        writer.close();
    }
    const Workbook book = read_workbook(path);
    const Sheet* sheet = book.sheet("Budget");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->value(2, 2).number, 11.334);
    EXPECT_EQ(sheet->value(2, 4).number, 100.0);
    EXPECT_EQ(sheet->value(2, 5).number, 4.0);
}

} // namespace
} // namespace kelvoran::ui
