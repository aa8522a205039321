// The project budget in the real window, offscreen, on the synthetic take-off (500 items with three
// sub-components each, a price for every sub-component):
//
//  - the whole window refresh of the budget ("Refresh budget" without its status line) at 10,000
//    and 50,000 measurements: measurement values, leaves, code tree, manual rows, overrides, price
//    pass, totals, the table filled and the row map stored;
//  - the table fill alone of 5,000 rows (target under 200 ms).
//
//   bench/budget_table

#include "bench_support.h"
#include "quantity_project.h"

#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QTableWidget>

#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

// A target of zero or less means there is none, and only the time is printed. The comparison is
// strict, so a time equal to its target is marked OVER too.
void report(const char* what, double ms, double target)
{
    if (target > 0)
        std::printf("%-62s %9.2f ms   (target < %.0f ms)%s\n", what, ms, target,
                    ms < target ? "" : "   OVER");
    else
        std::printf("%-62s %9.2f ms\n", what, ms);
}

// Each call builds its own window, so the two sizes share no budget state. The row count goes out
// through shown_rows, the median time is returned.
double refresh_ms(int measurements, int& shown_rows)
{
    KelvoranQt win;
    // Autosave is replaced by an empty function, so that hook adds nothing to the timed refreshes.
    win._run_guarded_autosave = [](KelvoranQt&) {};
    bench::build(win, measurements);
    win.standard_section().classification = QStringLiteral("EVS");
    bench::price_every_sub_component(win);
    std::vector<double> runs;
    // Nothing is edited between the five runs, and the median keeps one slow first run from
    // setting the result.
    for (int i = 0; i < 5; ++i)
        runs.push_back(bench::timed([&win] { budget_controller::refresh_budget_views(win); }));
    shown_rows = win.table_budget != nullptr ? win.table_budget->rowCount() : 0;
    return bench::median(runs);
}

// 5,000 shown rows: groups every tenth row, leaves with prices, the total last.
BudgetTableView five_thousand_rows()
{
    BudgetRowSet set;
    for (int i = 0; i < 4999; ++i) {
        // Row 0 becomes group "100", row 10 group "101", and row 13 the leaf "101-3" below it.
        const bool group = i % 10 == 0;
        BudgetRow row(BUDGET_COLUMN_COUNT);
        row[0] =
            group ? QString::number(100 + i / 10) : QStringLiteral("%1-%2").arg(100 + i / 10).arg(i % 10);
        row[1] = group ? QStringLiteral("Group %1").arg(i / 10) : QStringLiteral("Gypsum board %1 mm").arg(i);
        if (!group) {
            // Total is quantity times the sum of both unit prices, 3.5 + 1.25 = 4.75. For i = 1
            // that is 13.5 * 4.75 = 64.125, or 47.25 + 16.875.
            row[2] = 12.5 + i;
            row[3] = QStringLiteral("m2");
            row[4] = 3.5;
            row[5] = 1.25;
            row[6] = (12.5 + i) * 3.5;
            row[7] = (12.5 + i) * 1.25;
            row[8] = (12.5 + i) * 4.75;
            row[9] = QStringLiteral("Gross 14.00 m2, openings 1.50 m2");
        }
        set.rows.push_back(std::move(row));
        // The vectors of the set run parallel to rows, so every row pushes one entry into each.
        // Item numbers wrap below 500, the count handed to budget_table_view at the end.
        set.row_to_item.push_back(group ? std::nullopt : std::optional<int>(i % 500));
        set.row_sources.push_back(group ? std::vector<int>{} : std::vector<int>{i % 500});
        set.manual_row_map.push_back(std::nullopt);
        set.row_flags.emplace_back();
    }
    // Brings the 4,999 rows to 5,000. Its figures are fixed, not summed from the leaves, and only
    // agree among themselves.
    BudgetRow total(BUDGET_COLUMN_COUNT);
    total[1] = QStringLiteral("Project total");
    total[6] = 1.0e6;
    total[7] = 2.0e5;
    total[8] = 1.2e6;
    set.rows.push_back(std::move(total));
    set.row_to_item.push_back(std::nullopt);
    set.row_sources.emplace_back();
    set.manual_row_map.push_back(std::nullopt);
    set.row_flags.emplace_back();
    const BudgetSection budget;
    return budget_table_view(set, budget, {}, CodeMap{}, 500);
}

} // namespace

int main(int argc, char** argv)
{
    // Stands before QApplication, which chooses its platform plugin when constructed, and outlives
    // it because locals are destroyed in reverse order.
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("budget_table");

    int rows_10k = 0;
    int rows_50k = 0;
    const double at_10k = refresh_ms(10000, rows_10k);
    const double at_50k = refresh_ms(50000, rows_50k);
    std::printf("shown rows: %d at 10,000 measurements, %d at 50,000\n", rows_10k, rows_50k);
    report("window refresh, 10,000 measurements (median of 5)", at_10k, 0);
    report("window refresh, 50,000 measurements (median of 5)", at_50k, 0);
    // Five times the measurements, so about 5 means linear growth.
    std::printf("%-62s %9.2f x\n", "ratio 50,000 / 10,000", at_10k > 0 ? at_50k / at_10k : 0.0);

    // Made once outside the timer, so the fills below measure only the table work.
    const BudgetTableView view = five_thousand_rows();
    QTableWidget table(0, BUDGET_COLUMN_COUNT);
    table.resize(1400, 900);
    table.show();
    std::vector<double> fills;
    for (int i = 0; i < 7; ++i)
        fills.push_back(bench::timed([&] { budget_controller::_fill_budget_table(table, view.rows); }));
    report("table fill, 5,000 rows (median of 7)", bench::median(fills), 200);
    // Times making the row set as well as its cell views.
    const double views = bench::best_ms(3, [] { static_cast<void>(five_thousand_rows()); });
    report("cell views of 5,000 rows, made and formatted (best of 3)", views, 0);
    return 0;
}
