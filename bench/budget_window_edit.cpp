// Editing the project budget in the real window, offscreen, on the synthetic take-off (500 items
// with three sub-components each, 10,000 measurements) with 1,500 manual rows under 400 group
// codes and 3,000 typed overrides (some 2,600 shown rows; the take-off items are filed under the same
// 400 codes). Prints, each the median of its runs:
//
//  - a unit price typed into an item row, from the cell's change to the repainted project total
//    (target under 30 ms): stored, the row, its groups and the total re-summed in place;
//  - "Insert manual row here" and "Delete manual row" in mode "manual" (each under 30 ms): one row
//    patched in or out, the total and the row map kept, no rebuild;
//  - one search keystroke over the shown rows (under 30 ms);
//  - the one up-to-date budget asked with nothing changed (under 1 ms), and after one typed price
//    (one build, within a full refresh of the Budget tab).
//
//   bench/budget_window_edit

#include "bench_support.h"
#include "quantity_project.h"

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QSet>
#include <QTableWidget>

#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

void report(const char* what, double ms, double target)
{
    std::printf("%-70s %9.2f ms   (target < %.0f ms)%s\n", what, ms, target, ms < target ? "" : "   OVER");
}

int row_of_item(const KelvoranQt& win, int from)
{
    for (int r = from; r < static_cast<int>(win.budget_section()._budget_row_to_item.size()); ++r) {
        const auto& entry = win.budget_section()._budget_row_to_item[static_cast<std::size_t>(r)];
        if (entry && *entry >= 0)
            return r;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("budget_window_edit");

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    bench::build(win, 10000);
    win.standard_section().classification = QStringLiteral("EVS");
    bench::price_every_sub_component(win);
    // Each item under one of the 400 group codes, as a coded take-off is.
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i)
        win.takeoff_section().items[i].evs_code = QString::number(100 + static_cast<int>(i) % 400);
    for (int i = 0; i < 1500; ++i) {
        const int group = 100 + i % 400;
        win.budget_section()._manual_budget_rows.edit().push_back(
            Json{{"code", QStringLiteral("%1-%2").arg(group).arg(i / 400 + 1).toStdString()},
                 {"name", QStringLiteral("Manual work %1").arg(i).toStdString()},
                 {"quantity", 1.0 + i % 17},
                 {"unit", "m2"},
                 {"material_unit", 2.5}});
    }
    for (int i = 0; i < 3000; ++i) {
        const QString code = QString::number(100 + i % 400);
        win.budget_section()._budget_unmapped_overrides.edit()[{code, QStringLiteral("Row %1").arg(i),
                                                                QStringLiteral("m2")}] =
            Json{{"material_unit", 1.0 + i % 9}};
    }
    win.resize(1500, 950);
    win.show();
    win.tabs->setCurrentWidget(win.tab_budget);
    budget_controller::refresh_budget_views(win);
    QTableWidget& table = *win.table_budget;
    std::printf("shown rows: %d\n", table.rowCount());
    QCoreApplication::processEvents();

    // Typed unit prices, each into another item row.
    std::vector<double> typed;
    int row = 0;
    for (int i = 0; i < 15; ++i) {
        row = row_of_item(win, row + 1);
        if (row < 0)
            break;
        QTableWidgetItem* cell = table.item(row, BUDGET_MATERIAL_UNIT_COL);
        typed.push_back(bench::timed([&] {
            cell->setText(QStringLiteral("%1,5").arg(10 + i));
            table.viewport()->repaint();
        }));
    }
    if (typed.empty()) {
        std::printf("no item row to type into\n");
        return 1;
    }
    std::printf("unit prices typed into %zu item rows\n", typed.size());
    report("typed unit price to repainted total (median)", bench::median(typed), 30);

    // The one up-to-date budget every reader asks: nothing changed answers from the last build; a
    // typed price makes the next reader pay one build, no more than the Budget tab's own refresh.
    budget_controller::current_budget(win);
    std::vector<double> unchanged;
    for (int i = 0; i < 50; ++i)
        unchanged.push_back(bench::timed([&] { budget_controller::current_budget(win); }));
    report("current budget with nothing changed (median of 50)", bench::median(unchanged), 1);
    std::vector<double> after_edit;
    std::vector<double> refreshes;
    for (int i = 0; i < 5; ++i) {
        const int edited = row_of_item(win, 1);
        if (edited < 0)
            break;
        table.item(edited, BUDGET_MATERIAL_UNIT_COL)->setText(QStringLiteral("%1,25").arg(20 + i));
        after_edit.push_back(bench::timed([&] { budget_controller::current_budget(win); }));
        refreshes.push_back(bench::timed([&] { budget_controller::refresh_budget_views(win); }));
    }
    if (after_edit.empty()) {
        std::printf("no item row to type into\n");
        return 1;
    }
    const double refresh = bench::median(refreshes);
    std::printf("%-70s %9.2f ms   (a full refresh of the Budget tab: %.2f ms)%s\n",
                "current budget after one typed price (median of 5)", bench::median(after_edit), refresh,
                bench::median(after_edit) <= refresh * 1.1 ? "" : "   OVER");

    budget_controller::set_auto_budget_refresh_mode(win, QStringLiteral("manual"), false);
    win.prompts.run_dialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
    win.prompts.text = [](QWidget*, const QString&, const QString& label,
                          const QString&) -> std::optional<QString> {
        if (label == QLatin1String("Enter code manually:"))
            return QStringLiteral("250");
        return QStringLiteral("Added row");
    };
    std::vector<double> adds;
    std::vector<double> deletes;
    for (int i = 0; i < 15; ++i) {
        const int before = table.rowCount();
        adds.push_back(bench::timed([&] {
            budget_controller::_add_manual_budget_row_after(win, table.rowCount() / 2);
            table.viewport()->repaint();
        }));
        const int added = table.currentRow();
        if (table.rowCount() <= before || added < 0) {
            std::printf("the row was not patched in\n");
            return 1;
        }
        deletes.push_back(bench::timed([&] {
            budget_controller::_delete_manual_budget_row(win, added);
            table.viewport()->repaint();
        }));
    }
    report("add a manual row in mode manual (median of 15)", bench::median(adds), 30);
    report("delete a manual row in mode manual (median of 15)", bench::median(deletes), 30);

    std::vector<double> keystrokes;
    const QString words = QStringLiteral("manual work 1");
    for (int i = 1; i <= words.size(); ++i) {
        keystrokes.push_back(bench::timed([&] {
            win.budget_search->setText(words.left(i));
            table.viewport()->repaint();
        }));
    }
    report("search keystroke over the shown rows (median)", bench::median(keystrokes), 30);
    return 0;
}
