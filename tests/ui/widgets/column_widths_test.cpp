// Columns fitted to their contents without Qt measuring a thousand rows after every change: once
// the table shows each column is as wide as Qt's own fit of the same cells, an edit that needs
// more room widens its column as Qt's fit would, and a width the user gave stays.

#include "kelvoran/ui/widgets/column_widths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>

#include <functional>
#include <vector>

namespace kelvoran::ui {
namespace {

void fill(QTableWidget& table, int rows)
{
    table.setColumnCount(3);
    table.setHorizontalHeaderLabels({QStringLiteral("Code"), QStringLiteral("A much longer heading"),
                                     QStringLiteral("Net")});
    table.setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        table.setItem(r, 0, new QTableWidgetItem(QStringLiteral("C%1").arg(r * 37)));
        table.setItem(r, 1, new QTableWidgetItem(QStringLiteral("x").repeated(r % 7)));
        table.setItem(r, 2, new QTableWidgetItem(QString::number(r * 1234.5, 'f', 2)));
    }
}

// The same cells in a table Qt fits itself.
class Twin
{
public:
    explicit Twin(int rows)
    {
        fill(table, rows);
        table.resize(600, 300);
        table.show();
    }
    std::vector<int> widths(const std::function<void(QTableWidget&)>& edit = {})
    {
        if (edit)
            edit(table);
        table.resizeColumnsToContents();
        std::vector<int> out;
        for (int c = 0; c < table.columnCount(); ++c)
            out.push_back(table.columnWidth(c));
        return out;
    }
    QTableWidget table;
};

std::vector<int> widths(const QTableWidget& table)
{
    std::vector<int> out;
    for (int c = 0; c < table.columnCount(); ++c)
        out.push_back(table.columnWidth(c));
    return out;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(ColumnWidths, FitAsQtDoesOnceTheTableShows)
{
    QTableWidget table;
    fit_columns_to_contents(table);
    fill(table, 40);
    table.resize(600, 300);
    settle();
    table.show();
    settle();
    Twin twin(40);
    EXPECT_EQ(widths(table), twin.widths());

    // Cells changed while it was hidden are measured when it shows again, narrower ones too.
    table.hide();
    const auto edit = [](QTableWidget& t) {
        for (int r = 0; r < t.rowCount(); ++r)
            t.item(r, 2)->setText(QStringLiteral("1"));
        t.item(5, 0)->setText(QStringLiteral("A code far longer than the others"));
    };
    edit(table);
    settle();
    table.show();
    settle();
    EXPECT_EQ(widths(table), twin.widths(edit));
}

// A table of the rows whose columns fit themselves, shown and fitted.
void show_fitted(QTableWidget& table, int rows)
{
    fit_columns_to_contents(table);
    fill(table, rows);
    table.resize(600, 300);
    table.show();
    settle();
}

TEST(ColumnWidths, AnEditWidensTheColumnItNeedsRoomIn)
{
    QTableWidget table;
    show_fitted(table, 40);
    Twin twin(40);
    const std::vector<int> before = widths(table);
    ASSERT_EQ(before, twin.widths());
    const auto edit = [](QTableWidget& t) {
        t.item(3, 1)->setText(QStringLiteral("A name that needs more room than its heading"));
    };
    edit(table);
    settle();
    const std::vector<int> fitted = twin.widths(edit);
    ASSERT_GT(fitted[1], before[1]);
    EXPECT_EQ(widths(table), fitted);

    // A row added at the end with a wider code.
    const auto added = [](QTableWidget& t) {
        t.setRowCount(t.rowCount() + 1);
        t.setItem(t.rowCount() - 1, 0, new QTableWidgetItem(QStringLiteral("CODE-0000000000042")));
    };
    added(table);
    settle();
    EXPECT_EQ(widths(table), twin.widths(added));
}

TEST(ColumnWidths, AWidthTheUserGaveStaysUnlessTheContentsNeedMore)
{
    QTableWidget table;
    show_fitted(table, 40);
    const int wide = table.columnWidth(0) + 150;
    table.horizontalHeader()->resizeSection(0, wide);
    // A refill of every row fits the other columns again and keeps this one.
    table.setRowCount(0);
    fill(table, 20);
    settle();
    Twin twin(20);
    std::vector<int> expected = twin.widths();
    ASSERT_LT(expected[0], wide);
    expected[0] = wide;
    EXPECT_EQ(widths(table), expected);

    const auto wider = [&](QTableWidget& t) { t.item(2, 0)->setText(QStringLiteral("W").repeated(60)); };
    wider(table);
    settle();
    const std::vector<int> fitted = twin.widths(wider);
    ASSERT_GT(fitted[0], wide);
    EXPECT_EQ(widths(table), fitted);
}

} // namespace
} // namespace kelvoran::ui
