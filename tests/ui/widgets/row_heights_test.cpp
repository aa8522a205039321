// Row heights fitted to the cells without Qt measuring every cell: each row must come out exactly
// as QTableView::resizeRowsToContents sizes the same table.

#include "kelvoran/ui/widgets/row_heights.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QHeaderView>
#include <QTableWidget>

#include <functional>
#include <vector>

namespace kelvoran::ui {
namespace {

struct Cell
{
    QString text;
    int font = 0; // 0: the table's, 1: bold, 2: large, 3: small italic
};

using Rows = std::vector<std::vector<Cell>>;

QFont font_of(const QTableWidget& table, int which)
{
    QFont font = table.font();
    if (which == 1)
        font.setBold(true);
    if (which == 2)
        font.setPointSizeF(font.pointSizeF() * 2.0);
    if (which == 3) {
        font.setPointSizeF(font.pointSizeF() * 0.7);
        font.setItalic(true);
    }
    return font;
}

// Two identical tables of the rows, columns 100 pixels wide (Qt's default) unless set.
void fill(QTableWidget& table, const Rows& rows, const std::function<void(QTableWidget&)>& extra)
{
    table.setColumnCount(4);
    table.setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < table.rowCount(); ++r) {
        for (int c = 0; c < static_cast<int>(rows[static_cast<std::size_t>(r)].size()); ++c) {
            const Cell& cell = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            auto* item = new QTableWidgetItem(cell.text);
            if (cell.font != 0)
                item->setFont(font_of(table, cell.font));
            table.setItem(r, c, item);
        }
    }
    if (extra)
        extra(table);
}

std::vector<int> heights(const QTableWidget& table)
{
    std::vector<int> out;
    for (int r = 0; r < table.rowCount(); ++r)
        out.push_back(table.rowHeight(r));
    return out;
}

// Heights from the shortcut and from Qt, on two copies of one table.
std::pair<std::vector<int>, std::vector<int>> both(const Rows& rows,
                                                    const std::function<void(QTableWidget&)>& extra = {})
{
    QTableWidget ours;
    QTableWidget qts;
    fill(ours, rows, extra);
    fill(qts, rows, extra);
    size_rows_to_contents(ours);
    qts.resizeRowsToContents();
    return {heights(ours), heights(qts)};
}

Rows budget_like_rows(int count)
{
    Rows rows;
    for (int i = 0; i < count; ++i) {
        switch (i % 9) {
        case 0: // a group row in bold
            rows.push_back({{QString::number(i), 1}, {"Walls", 1}, {"", 1}, {"150,00", 1}});
            break;
        case 3: // a second line in the description
            rows.push_back({{QString::number(i)}, {"Brick wall\nouter leaf"}, {"m2"}, {"10,0"}});
            break;
        case 5: // words too wide for the column wrap onto further lines
            rows.push_back({{QString::number(i)}, {"Plaster on both faces of the partition walls"}, {"m2"}, {"1"}});
            break;
        case 6: // a larger font in one cell only
            rows.push_back({{QString::number(i)}, {"Heading", 2}, {""}, {""}});
            break;
        case 7: // a smaller font throughout
            rows.push_back({{"x", 3}, {"note", 3}, {"", 3}, {"1", 3}});
            break;
        case 8: // cells left without an item
            rows.push_back({{QString::number(i)}});
            break;
        default:
            rows.push_back({{QString::number(i)}, {QStringLiteral("Wall %1").arg(i)}, {"m2"}, {"12,5"}});
        }
    }
    return rows;
}

TEST(RowHeights, EveryRowAsQtSizesIt)
{
    const auto [ours, qts] = both(budget_like_rows(200));
    ASSERT_EQ(ours.size(), qts.size());
    for (std::size_t r = 0; r < ours.size(); ++r)
        EXPECT_EQ(ours[r], qts[r]) << "row " << r;
    // The table does hold rows of several heights: a one-line height given to every row fails.
    EXPECT_GT(qts[3], qts[1]);
    EXPECT_GT(qts[5], qts[1]);
    EXPECT_GT(qts[6], qts[1]);
}

TEST(RowHeights, FollowsTheLayoutOfTheTable)
{
    struct Case
    {
        const char* what;
        std::function<void(QTableWidget&)> extra;
    };
    const std::vector<Case> cases{
        {"wide columns: nothing wraps", [](QTableWidget& t) { t.setColumnWidth(1, 600); }},
        {"narrow columns: short words wrap", [](QTableWidget& t) { t.setColumnWidth(1, 30); }},
        {"no word wrap", [](QTableWidget& t) { t.setWordWrap(false); }},
        {"no grid", [](QTableWidget& t) { t.setShowGrid(false); }},
        {"the wrapping column hidden", [](QTableWidget& t) { t.setColumnHidden(1, true); }},
        {"a row of its own header label",
         [](QTableWidget& t) {
             auto* label = new QTableWidgetItem("Two\nlines");
             t.setVerticalHeaderItem(2, label);
         }},
        {"an icon-less check box", [](QTableWidget& t) { t.item(1, 0)->setCheckState(Qt::Checked); }},
        {"a size hint of its own", [](QTableWidget& t) { t.item(4, 2)->setSizeHint(QSize(10, 77)); }},
        {"a minimum row height", [](QTableWidget& t) { t.verticalHeader()->setMinimumSectionSize(40); }},
        {"a larger table font", [](QTableWidget& t) {
             QFont f = t.font();
             f.setPointSizeF(f.pointSizeF() * 1.5);
             t.setFont(f);
         }}};
    for (const Case& c : cases) {
        const auto [ours, qts] = both(budget_like_rows(40), c.extra);
        for (std::size_t r = 0; r < ours.size(); ++r)
            EXPECT_EQ(ours[r], qts[r]) << c.what << ", row " << r;
    }
}

TEST(RowHeights, HiddenRowsAsQtLeavesThem)
{
    QTableWidget ours;
    QTableWidget qts;
    for (QTableWidget* table : {&ours, &qts}) {
        fill(*table, budget_like_rows(12), {});
        table->setRowHeight(3, 7);
        table->setRowHidden(3, true);
    }
    size_rows_to_contents(ours);
    qts.resizeRowsToContents();
    for (QTableWidget* table : {&ours, &qts})
        table->setRowHidden(3, false);
    EXPECT_EQ(heights(ours), heights(qts));
}

} // namespace
} // namespace kelvoran::ui
