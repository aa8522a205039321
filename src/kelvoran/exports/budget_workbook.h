#pragma once
// The budget workbooks planned on plain values before anything is written: every worksheet as rows
// of typed cells (numbers stay numbers, texts stay texts, a formula carries the result this program
// worked out), the look of its rows, its widths and panes. A workbook cannot drop a sheet once it
// is written, so an export plans all its sheets, lets the user choose, and writes only those.

#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_row.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

// The value rounded half away from zero to that many decimals.
double round_to_decimals(double value, int decimals);
// The look of the budget sheets' header and group rows: bold white on the dark frame colour.
CellFormat dark_row_format();

// One cell as it will be written. Texts are always text cells: a description "=1+1" from an
// imported budget stays that text and never becomes a formula.
struct PlannedCell
{
    enum class Kind { Empty, Text, Number, Boolean, Formula };
    Kind kind = Kind::Empty;
    // The text of a text cell, or the formula (with its "=") of a formula cell.
    QString text;
    // The number of a number cell, or the cached result of a formula cell.
    double number = 0.0;
    bool boolean = false;

    static PlannedCell of_text(const QString& text);
    // NaN and infinities, which no workbook cell can hold, plan an empty cell.
    static PlannedCell of_number(double value);
    static PlannedCell of_boolean(bool value);
    static PlannedCell of_formula(const QString& formula, double cached_result);
    // A budget cell as it is: a number cell as a number, a text cell as its text.
    static PlannedCell of_budget_cell(const BudgetCell& cell);

    // The text a spreadsheet shows in General format: texts as they are, numbers in their shortest
    // form, empty for an empty cell.
    QString shown_text() const;
};

using PlannedRow = std::vector<PlannedCell>;

struct PlannedSheet
{
    QString title;
    // Row 0 is the header.
    std::vector<PlannedRow> rows;
    // The look of each row's cells (rows past the end are plain).
    std::vector<CellFormat> row_formats;
    // Widths of columns A, B, ... in character units; columns past the end keep the default.
    std::vector<double> column_widths;
    // Rows above and columns left of this cell stay in view; (0, 0) freezes nothing.
    int freeze_row = 0;
    int freeze_column = 0;
    bool fit_one_page_wide = false;
    // Columns A and B of runs of rows with the same code merged (_merge_evs_blocks).
    bool merge_code_blocks = false;
    // A sheet copied from a table on screen is written by this instead of the rows above.
    std::function<void(WorkbookWriter& writer, int sheet)> write_instead;
};

// The sheet's cells, looks, widths, panes, page setup and merges.
void write_planned_sheet(WorkbookWriter& writer, int sheet, const PlannedSheet& planned);

// The sheets whose titles are among chosen, in their order, written to path through a temporary
// file that replaces the file only once complete; returns how many texts were cut to what a cell
// holds. Throws WorkbookError.
int write_planned_workbook(const QString& path, const std::vector<PlannedSheet>& sheets,
                           const QStringList& chosen);

// The box line for cut texts; empty for none.
QString cut_texts_note(int cut_count);

// A sheet of plain values without styling: the header, then the rows.
PlannedSheet plain_values_sheet(const QString& title, const QStringList& headers,
                                std::vector<PlannedRow> rows);

// The twelve columns of the "EVS" and phase sheets, amounts headed with the currency code.
QStringList budget_sheet_headers(const QString& currency_code);

// The budget sheet ("EVS" and every phase sheet): the header, the rows as they are, each leaf's
// unit prices worked out from its totals and its unrounded quantity, each group's totals the sums
// of its direct children, a row below with the total label and the sums of the coded leaves; code
// blocks merged, header and group rows dark.
PlannedSheet _write_budget_sheet(const QString& title, const std::vector<BudgetRow>& rows,
                                 const QString& currency_code,
                                 const QString& total_label = QStringLiteral("Total"));

// "Pakkumise koostas:" two rows below the last row, with the non-empty texts below each other in
// column C; nothing when every text is empty.
void add_signature_block(PlannedSheet& sheet, const QStringList& contact_texts);

// The budget an export starts from, with its row sources: the last built budget when it has
// something to export, else the rows of the table on screen (blank rows dropped), else the rows
// collect_fresh gives (none when it throws).
struct ExportBudgetRows
{
    std::vector<BudgetRow> rows;
    std::vector<std::vector<int>> sources;
};
ExportBudgetRows _project_budget_rows_and_sources_for_export(
    const std::vector<BudgetRow>& last_rows, const std::vector<std::vector<int>>& last_sources,
    const std::vector<QStringList>& table_rows, const std::function<ExportBudgetRows()>& collect_fresh);

// One "Project Summary" line: the item's codes and names, and its quantity and unit price already
// converted for display.
struct ProjectSummaryLine
{
    QString code;
    QString group;
    QString sub_group;
    QString class_name;
    QString name;
    QString type;
    double quantity = 0.0;
    QString unit;
    double unit_price = 0.0;
};
PlannedSheet project_summary_sheet(const std::vector<ProjectSummaryLine>& lines,
                                   const QString& currency_code);

} // namespace kelvoran
