/*
 * Exports the bid comparison of the selected package to an Excel workbook. Two buttons lead to the
 * same handler, which asks for a path, writes the table as shown followed by the cells planned
 * from the package data, and opens the result. The package supplies the layout and the rows, while
 * the table supplies texts and formats, so both must describe the same comparison when the export
 * runs.
 */
#include "kelvoran/ui/procurement/comparison_export.h"

#include "kelvoran/base/workbook.h"
#include "kelvoran/exports/comparison_workbook.h"
#include "kelvoran/procurement/bid_rows.h"
#include "kelvoran/ui/procurement/procurement_comparison.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/widgets/qtable_sheet.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QPushButton>
#include <QTableWidget>

namespace kelvoran::ui::comparison_export {

namespace {

const QString kTitle = QStringLiteral("Bid comparison");

// Gives a full grid: a cell without an item becomes an empty text, so that texts[r][c] stays the
// text of table cell (r, c).
std::vector<QStringList> table_texts(const QTableWidget& table)
{
    std::vector<QStringList> texts;
    texts.reserve(static_cast<std::size_t>(table.rowCount()));
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList row;
        row.reserve(table.columnCount());
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            row.append(item ? item->text() : QString());
        }
        texts.push_back(std::move(row));
    }
    return texts;
}

} // namespace

void setup_comparison_export(KelvoranQt& win, ProcurementTab& tab)
{
    for (QPushButton* button : {tab.btn_proc_export, tab.btn_proc_export_comparison_inline})
        bind(win, button, "export_selected_comparison", [&win] { export_selected_comparison(win); });
    // No package is selected during setup, so both buttons start disabled.
    sync_export_buttons(tab, nullptr);
}

// Tests the package pointer only for null and does not read it. The buttons do not follow the
// selection by themselves, so this has to run whenever the selected package changes. A button that
// does not exist is skipped.
void sync_export_buttons(ProcurementTab& tab, const Json* package)
{
    for (QPushButton* button : {tab.btn_proc_export, tab.btn_proc_export_comparison_inline})
        if (button)
            button->setEnabled(package != nullptr);
}

// Lets WorkbookError pass to the caller, which turns it into a message. The file is complete only
// once the writer has been closed at the end.
void write_comparison_workbook(const QTableWidget& table, Json& package,
                               const std::vector<procurement::ComparisonRowMeta>& meta, const QString& path)
{
    WorkbookWriter writer(path);
    const int sheet = writer.add_sheet(QStringLiteral("Bid comparison"));
    // The plain table goes in first and the planned cells after it. By the offsets below, table
    // cell (0, 0) is sheet row 2, column 1.
    write_qtable_to_sheet(table, writer, sheet);
    // The comparison table hides nothing, so table row r is sheet row r + 2 and column c is c + 1.
    const std::vector<ComparisonSheetCell> cells = plan_comparison_cells(
        comparison_sheet_layout(package), comparison_sheet_rows(package, meta), table_texts(table));
    // The planned cells take their format from the table, so they look like the cells around them.
    write_comparison_cells(writer, sheet, cells, [&table](int row, int column) {
        return table_cell_sheet_format(table, row, column);
    });
    // The writer always asks spreadsheet programs for a full recalculation on load.
    writer.close();
}

// Each missing precondition ends the export before a file is written: no package, no path, or no
// table with rows.
void export_selected_comparison(KelvoranQt& win)
{
    Json* package = procurement_controller::_selected_package(win);
    if (package == nullptr) {
        win.prompts.information(&win, kTitle, QStringLiteral("Select a bid package first."));
        return;
    }
    // A package whose cleaned name is empty is offered under the stem "bid_comparison".
    const QString name = procurement::_clean_text(member(*package, "name"));
    const QString stem = _safe_export_filename(name.isEmpty() ? QStringLiteral("bid_comparison") : name);
    QString path =
        win.prompts.save_file_name(&win, QStringLiteral("Export bid comparison"),
                                   stem + QStringLiteral(".xlsx"), QStringLiteral("Excel files (*.xlsx)"));
    if (path.isEmpty())
        return;
    // The ending is compared without case, so "bids.XLSX" stays as it is, while "bids.xls" becomes
    // "bids.xls.xlsx".
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    // Looked up after the file dialog has closed, so the check sees the table as it is at the time
    // of writing. The tab itself may be absent.
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    QTableWidget* table = tab ? tab->procurement_table : nullptr;
    if (table == nullptr || table->rowCount() == 0) {
        win.prompts.information(&win, kTitle, QStringLiteral("No comparison table to export."));
        return;
    }
    try {
        write_comparison_workbook(*table, *package, procurement_comparison::_procurement_table_row_meta(win),
                                  path);
    } catch (const WorkbookError& failure) {
        // The writer's temporary file never replaced the target: an earlier export is whole.
        win._log_exception(QStringLiteral("export_selected_comparison"), failure);
        // A refused write is something the user can clear up and retry, hence a warning with
        // advice; other workbook failures show their own message as an error.
        if (failure.kind() == WorkbookError::Kind::WriteRefused)
            win.prompts.warning(
                &win, kTitle,
                QStringLiteral("Cannot overwrite %1.\nPlease close the file if it is open and try again.")
                    .arg(path));
        else
            win.prompts.critical(
                &win, kTitle,
                QStringLiteral("Could not export the bid comparison:\n%1").arg(failure.message()));
        return;
    }
    // Reached only after a completed write, since the failure branch returns.
    guarded_step(win, nullptr, [&win, &path] { win._open_file_auto(path); });
}

} // namespace kelvoran::ui::comparison_export
