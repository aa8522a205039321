// The budget workbooks and the take-off CSV in the real window, offscreen, on the synthetic take-off:
// 20,000 measurements over 500 items (three priced sub-components each), a budget of about 2,000
// rows with manual rows under 600 group codes, and the phases named into 10 groups. Each export is
// timed as collecting its rows and writing its file; the floor beside each workbook is
// libxlsxwriter writing the same cells bare (texts, numbers, formulas with their results, no
// formats, no widths).
//
//   bench/exports

#include "bench_support.h"
#include "quantity_project.h"

#include "kelvoran/base/config.h"
#include "kelvoran/exports/budget_workbook.h"
#include "kelvoran/exports/export_files.h"
#include "kelvoran/exports/items_csv.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/exports/budget_workbook_controller.h"
#include "kelvoran/ui/exports/phase_workbooks_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/widgets/qtable_sheet.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

// A target of 0 means that there is none and only the time is printed. Otherwise the time must be
// below the target: exactly 200 ms against 200 is marked OVER. The mark is text only and does not
// change the exit code.
void report(const char* what, double ms, double target)
{
    if (target > 0)
        std::printf("%-62s %9.2f ms   (target < %.0f ms)%s\n", what, ms, target,
                    ms < target ? "" : "   OVER");
    else
        std::printf("%-62s %9.2f ms\n", what, ms);
}

void report_ratio(const char* what, double ms, double floor_ms)
{
    const double ratio = floor_ms > 0 ? ms / floor_ms : 0.0;
    std::printf("%-62s %9.2f x    (target <= 2 x)%s\n", what, ratio, ratio <= 2.0 ? "" : "   OVER");
}

// The same cells written bare: the sheets' planned cells, and a table sheet's texts and numbers.
void write_floor(const QString& path, const std::vector<PlannedSheet>& sheets, const QTableWidget* table)
{
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    for (const PlannedSheet& sheet : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(book, sheet.title.toUtf8().constData());
        // Such a sheet is filled from the table widget and not from planned rows. Without a table
        // its planned rows are written like those of any other sheet.
        if (sheet.write_instead && table != nullptr) {
            for (int r = 0; r < table->rowCount(); ++r) {
                for (int c = 0; c < table->columnCount(); ++c) {
                    const QTableWidgetItem* item = table->item(r, c);
                    if (item == nullptr)
                        continue;
                    bool number = false;
                    const double value = item->text().toDouble(&number);
                    if (number)
                        worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), value, nullptr);
                    else
                        worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c),
                                               item->text().toUtf8().constData(), nullptr);
                }
            }
            continue;
        }
        for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
            for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
                const PlannedCell& cell = sheet.rows[r][c];
                const auto row = lxw_row_t(r);
                const auto col = lxw_col_t(c);
                switch (cell.kind) {
                case PlannedCell::Kind::Empty:
                    break;
                case PlannedCell::Kind::Text:
                    worksheet_write_string(ws, row, col, cell.text.toUtf8().constData(), nullptr);
                    break;
                case PlannedCell::Kind::Number:
                    worksheet_write_number(ws, row, col, cell.number, nullptr);
                    break;
                case PlannedCell::Kind::Boolean:
                    worksheet_write_boolean(ws, row, col, cell.boolean, nullptr);
                    break;
                case PlannedCell::Kind::Formula:
                    // The stored result goes in with the formula, so the file shows a value before
                    // any program recalculates it.
                    worksheet_write_formula_num(ws, row, col, cell.text.toUtf8().constData(), nullptr,
                                                cell.number);
                    break;
                }
            }
        }
    }
    // libxlsxwriter assembles the file and frees the workbook here, so this call carries much of
    // the floor's time and book must not be used after it.
    workbook_close(book);
}

// Passing every title to the writer is what selects all sheets.
QStringList titles_of(const std::vector<PlannedSheet>& sheets)
{
    QStringList titles;
    for (const PlannedSheet& sheet : sheets)
        titles << sheet.title;
    return titles;
}

// count includes the 600 group rows, which are added even when count is smaller. With 2,000 there
// are 1,400 leaves: three under each of the first 200 groups and two under the others.
void add_manual_rows(KelvoranQt& win, int count)
{
    // 600 group rows and the rest as their leaves.
    for (int group = 0; group < 600; ++group) {
        // The number is padded to three digits, so group 7 has the code 9007. The unit stays
        // empty, which is how main tells a group row from a leaf.
        win.budget_section()._manual_budget_rows.edit().push_back(
            Json{{"code", to_utf8(QStringLiteral("9%1").arg(group, 3, 10, QChar(u'0')))},
                 {"name", to_utf8(QStringLiteral("Manual group %1").arg(group))},
                 {"quantity", 0},
                 {"unit", ""}});
    }
    for (int i = 0; i < count - 600; ++i) {
        // Leaves go round the groups, and i / 600 + 1 numbers them within their group: i = 1207
        // falls in group 7 as its third leaf, 9007.3. The code before the dot must match that of
        // the group row above.
        const int group = i % 600;
        win.budget_section()._manual_budget_rows.edit().push_back(
            Json{{"code", to_utf8(QStringLiteral("9%1.%2").arg(group, 3, 10, QChar(u'0')).arg(i / 600 + 1))},
                 {"name", to_utf8(QStringLiteral("Manual work %1").arg(i))},
                 {"quantity", 1.5 + i % 7},
                 {"unit", "h"},
                 {"material_unit", 12.5},
                 {"labor_unit", 30}});
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Declared before the application, so it is set up first and torn down last.
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("exports");

    KelvoranQt win;
    // Replaces the autosave with a function that does nothing, so no save can fall into a timed
    // run.
    win._run_guarded_autosave = [](KelvoranQt&) {};
    bench::build(win, 20000, true);
    win.standard_section().classification = QStringLiteral("EVS");
    // Holds a slash and letters outside ASCII, and goes to the CSV writer at the end as the
    // project's name.
    win.lists_section().project_info["project_name"] = "Õismäe tee 5/Ärihoone";
    bench::price_every_sub_component(win);
    // Gives the phases ten names in turn by id: 1 and 11 both become Korrus 1, and 10 becomes
    // Korrus 10. Ids must start at 1, as an id of 0 would add an eleventh name, Korrus 0.
    for (Phase& phase : win.phase_section().phases)
        phase.name = QStringLiteral("Korrus %1").arg((phase.id - 1) % 10 + 1);
    add_manual_rows(win, 2000);
    // Comes after the prices, phase names and manual rows, so that the budget rows counted below
    // are made with them in place.
    budget_controller::refresh_budget_views(win);
    QStringList group_codes;
    for (const BudgetRow& row : win.budget_section()._last_budget_evs_rows) {
        const QString code = budget_cell_text(row, BUDGET_CODE_COL).trimmed();
        // A row with a code but no unit counts as a group row. The codes are used only for the
        // count printed below.
        if (budget_cell_text(row, BUDGET_UNIT_COL).trimmed().isEmpty() && !code.isEmpty())
            group_codes << code;
    }
    std::printf("measurements %zu, items %zu, budget rows %zu (%lld group rows), phases %zu in %zu groups\n",
                win.takeoff_section().measurements.size(), win.takeoff_section().items.size(),
                win.budget_section()._last_budget_evs_rows.size(), static_cast<long long>(group_codes.size()),
                win.phase_section().phases.size(), _ordered_phase_groups(win.phase_section().phases).size());

    // The directory is deleted with everything in it when main returns, so the workbooks and CSV
    // files do not outlast the run.
    QTemporaryDir out;
    const auto file = [&out](const char* name) { return out.filePath(QString::fromLatin1(name)); };

    // Full workbook, every sheet ticked.
    std::vector<PlannedSheet> sheets;
    // Each run assigns sheets anew and the last result is kept. The writer and the floor then work
    // from those same rows, which makes their ratio a fair one.
    const double full_collect =
        bench::best_ms(3, [&] { sheets = budget_workbook_controller::plan_full_workbook_sheets(win); });
    const QStringList titles = titles_of(sheets);
    std::printf("full workbook sheets: %s\n", titles.join(QStringLiteral(", ")).toUtf8().constData());
    const double full_write =
        bench::best_ms(3, [&] { write_planned_workbook(file("full.xlsx"), sheets, titles); });
    const double full_floor =
        bench::best_ms(3, [&] { write_floor(file("full_floor.xlsx"), sheets, win.table_budget); });
    report("full workbook: collecting rows (best of 3)", full_collect, 0);
    report("full workbook: writing (best of 3)", full_write, 0);
    report("full workbook: libxlsxwriter floor (best of 3)", full_floor, 0);
    report_ratio("full workbook: writing / floor", full_write, full_floor);

    // The rows of all phase groups, then the phase columns sheet.
    std::vector<PhaseColumnGroup> groups;
    const double group_rows =
        bench::best_ms(3, [&] { groups = phase_workbooks_controller::phase_column_groups(win); });
    report("rows of all 10 phase groups (best of 3)", group_rows, 1000);
    std::optional<PlannedSheet> columns;
    QString notice;
    const double columns_collect = bench::best_ms(
        3, [&] { columns = phase_workbooks_controller::plan_phase_columns_sheet(win, notice); });
    // An empty result means that the sheet could not be planned. The notice says why, and the run
    // ends with code 1 before the remaining figures.
    if (!columns) {
        std::printf("phase columns: %s\n", notice.toUtf8().constData());
        return 1;
    }
    const std::vector<PlannedSheet> column_sheets{*columns};
    const double columns_write = bench::best_ms(
        3, [&] { write_planned_workbook(file("columns.xlsx"), column_sheets, {columns->title}); });
    const double columns_floor =
        bench::best_ms(3, [&] { write_floor(file("columns_floor.xlsx"), column_sheets, nullptr); });
    report("phase columns: collecting rows, groups included (best of 3)", columns_collect, 0);
    report("phase columns: writing (best of 3)", columns_write, 0);
    report("phase columns: libxlsxwriter floor (best of 3)", columns_floor, 0);
    report_ratio("phase columns: writing / floor", columns_write, columns_floor);

    // Planyard, whole project.
    std::optional<PlannedSheet> planyard;
    const double planyard_collect = bench::best_ms(
        3, [&] { planyard = phase_workbooks_controller::plan_planyard_sheet(win, std::nullopt); });
    const std::vector<PlannedSheet> planyard_sheets{*planyard};
    const double planyard_write = bench::best_ms(
        3, [&] { write_planned_workbook(file("planyard.xlsx"), planyard_sheets, {planyard->title}); });
    const double planyard_floor =
        bench::best_ms(3, [&] { write_floor(file("planyard_floor.xlsx"), planyard_sheets, nullptr); });
    report("Planyard: collecting rows (best of 3)", planyard_collect, 0);
    report("Planyard: writing (best of 3)", planyard_write, 0);
    report("Planyard: libxlsxwriter floor (best of 3)", planyard_floor, 0);
    report_ratio("Planyard: writing / floor", planyard_write, planyard_floor);

    // Items and sub-components CSV.
    ItemsCsvTexts texts;
    const double csv_collect = bench::best_ms(3, [&] {
        // The engine is made inside the lambda, so its setup counts as part of collecting.
        const QuantityEngine quantities = quantity_controller::engine(win);
        texts = build_items_csv(quantities, win, win.standard_section().unit_system);
    });
    // Taken once, outside the clock, so all three writing runs use the same stamp.
    const QString stamp = export_time_stamp(QDateTime::currentDateTime());
    const double csv_write = bench::best_ms(3, [&] {
        write_items_csv_pair(out.path(), project_name(win.lists_section().project_info), stamp, texts);
    });
    report("CSV pair: collecting rows (best of 3)", csv_collect, 0);
    report("CSV pair: writing (best of 3)", csv_write, 0);
    // Adds the best collecting time to the best writing time, which may come from different runs.
    report("CSV pair: collecting and writing", csv_collect + csv_write, 200);
    return 0;
}
