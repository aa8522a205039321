// The bid comparison workbook, offscreen in the real Procurement tab: a package of 2,000 rows
// (1,700 leaves under the groups of their codes) against 20 offers written with its formulas
// through the table writer, the formula plan alone, and the same at 4,000 rows, whose ratio shows
// that each group's sums come from its own subtree, not from a scan of all rows per group.

#include "bench_support.h"

#include "kelvoran/exports/comparison_workbook.h"
#include "kelvoran/procurement/bid_rows.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/ui/procurement/comparison_export.h"
#include "kelvoran/ui/procurement/procurement_comparison.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

// Only prints: a figure over its target is marked OVER but does not change the exit code. A time
// equal to the target already counts as over.
void report(const char* what, double ms, double target)
{
    std::printf("%-62s %9.2f ms   (target < %.0f ms)%s\n", what, ms, target, ms < target ? "" : "   OVER");
}

// Leaves spread over three-digit groups; every offer prices every leaf with a total of its own.
Json comparison_package(int leaves, int groups, int offers)
{
    Json package = Json::object({{"id", "bench"},
                                 {"name", "Bench / comparison"},
                                 {"rows", Json::array()},
                                 {"offers", Json::array()}});
    // Leaf i goes to group 100 + i % groups, and its running number within the group is padded to
    // seven digits. With 300 groups, leaf 301 gets 101 and 0000002, so its code is 1010000002.
    // 1,700 leaves over 300 groups give five or six leaves each, and so do 3,400 over 600: the
    // second size has twice the groups, not larger ones.
    for (int i = 0; i < leaves; ++i) {
        const QString code =
            QStringLiteral("%1%2").arg(100 + i % groups).arg(i / groups + 1, 7, 10, QLatin1Char('0'));
        const QString description = QStringLiteral("Row %1").arg(i);
        package["rows"].push_back(
            Json::object({{"key", to_utf8(procurement::_row_key(code, description, "m2"))},
                          {"code", to_utf8(code)},
                          {"description", to_utf8(description)},
                          {"qty", 4.0 + i % 11},
                          {"unit", "m2"},
                          {"row_type", "leaf"}}));
    }
    for (int k = 0; k < offers; ++k) {
        Json offer = Json::object({{"id", QStringLiteral("o%1").arg(k).toStdString()},
                                   {"supplier", QStringLiteral("Supplier %1").arg(k).toStdString()},
                                   {"lines", Json::object()}});
        // Counts the rows of one offer, so that totals differ by row and by offer within 100 to
        // 599. Row 80 of offer 3 gets 100 + (560 + 39) % 500 = 199.
        int i = 0;
        for (const Json& row : package["rows"])
            offer["lines"][row["key"].get<std::string>()] =
                Json::object({{"code", row["code"]},
                              {"qty", row["qty"]},
                              {"material_unit", nullptr},
                              {"labor_unit", nullptr},
                              {"total", 100.0 + (i++ * 7 + k * 13) % 500}});
        package["offers"].push_back(offer);
    }
    return package;
}

// What one package size gives; the two times are medians over the runs in measure.
struct Figures
{
    int rows = 0;
    std::size_t cells = 0;
    double write_ms = 0;
    double plan_ms = 0;
    qint64 bytes = 0;
};

Figures measure(KelvoranQt& win, ProcurementTab& tab, int leaves, int groups, const QString& path)
{
    // The list is emptied first, so the second size replaces the first package instead of standing
    // beside it, and the refresh then fills the real table from the only package there.
    win.lists_section().procurement_packages.clear();
    win.lists_section().procurement_packages.push_back(comparison_package(leaves, groups, 20));
    procurement_controller::refresh_procurement_view(win);
    Json& package = *procurement_controller::_selected_package(win);
    const QTableWidget& table = *tab.procurement_table;
    Figures figures;
    // Two of the table's rows are left out of the printed row count, though their texts are still
    // collected below.
    figures.rows = table.rowCount() - 2;
    const auto& meta = procurement_comparison::_procurement_table_row_meta(win);
    std::vector<QStringList> texts;
    // The texts are collected before any clock starts. A cell without an item becomes an empty
    // string, so every row has an entry for each column and the indexes match the table's.
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table.columnCount(); ++c)
            row.append(table.item(r, c) ? table.item(r, c)->text() : QString());
        texts.push_back(row);
    }
    const ComparisonSheetLayout layout = comparison_sheet_layout(package);
    const std::vector<ComparisonSheetRow> rows = comparison_sheet_rows(package, meta);
    // Layout and rows are built once, outside the timing, so the plan figure covers
    // plan_comparison_cells alone, while the write figure covers the whole export from table to
    // file. Both run in turn, five times each, so a slow moment of the machine weighs on both.
    std::vector<double> plans, writes;
    for (int run = 0; run < 5; ++run) {
        plans.push_back(
            bench::timed([&] { figures.cells = plan_comparison_cells(layout, rows, texts).size(); }));
        writes.push_back(
            bench::timed([&] { comparison_export::write_comparison_workbook(table, package, meta, path); }));
    }
    figures.plan_ms = bench::median(plans);
    figures.write_ms = bench::median(writes);
    // Each run writes to the same path, so this is the size of the last workbook written.
    figures.bytes = QFileInfo(path).size();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    // Stands before the QApplication, because Qt settles its platform while that object is
    // constructed.
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("comparison_workbook");
    KelvoranQt win;
    // An empty autosave hook keeps a guarded autosave from falling into a timed run.
    win._run_guarded_autosave = [](KelvoranQt&) {};
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    if (tab == nullptr) {
        std::printf("no Procurement tab\n");
        return 1;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("comparison.xlsx"));
    const Figures two = measure(win, *tab, 1700, 300, path);
    std::printf("package rows %d (leaves 1700), 20 offers, %d columns, %zu cells planned, file %.1f MB\n",
                two.rows, tab->procurement_table->columnCount(), two.cells, two.bytes / 1048576.0);
    report("comparison workbook, 2,000 rows x 20 offers (median of 5)", two.write_ms, 1000);
    report("its numbers and formulas alone", two.plan_ms, 200);
    const Figures four = measure(win, *tab, 3400, 600, path);
    std::printf("package rows %d (leaves 3400)\n", four.rows);
    // The target is relative to this machine's own first figure: 300 ms for 2,000 rows allows 750
    // ms for 4,000. Work in step with the rows would about double the time, a scan of all rows per
    // group would bring it nearer to four times, and 2.5 leaves room for noise.
    report("comparison workbook, 4,000 rows x 20 offers", four.write_ms, 2.5 * two.write_ms);
    std::printf("ratio 4,000 / 2,000 rows: workbook %.2f, formulas %.2f (target at most 2.5)\n",
                four.write_ms / two.write_ms, four.plan_ms / two.plan_ms);
    return 0;
}
