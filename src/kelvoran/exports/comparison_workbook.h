#pragma once
// The bid comparison as a live worksheet: over the sheet written from the comparison table (header
// on sheet row 1, table row r on sheet row r + 2, table column c in column c + 1), the numbers of the
// offer, statistics and budget columns become numbers, and the sums, statistics and budget values
// become formulas, so that the sheet follows when the user changes an offer value or a percentage in
// it. Group sums list the leaves of each group's own subtree, found by code prefix, never by a scan
// of all rows per group.

#include "kelvoran/base/json_io.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/procurement/comparison_table.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

// Which columns the comparison shows: n compared offers in columns 4 to 3 + n, the three statistics
// while shown, Budget % and Budget offer while the package has a budget offer, and the budget
// offer's own offer column when it is among the compared ones.
struct ComparisonSheetLayout
{
    int offer_count = 0;
    bool stats_shown = true;
    bool has_budget_offer = false;
    // Among the compared offers, -1 when the budget offer is not compared (or there is none).
    int budget_offer_index = -1;

    int first_offer_column() const { return 4; }
    int stats_column() const { return stats_shown ? 4 + offer_count : -1; }
    int budget_percent_column() const
    {
        return has_budget_offer ? 4 + offer_count + (stats_shown ? 3 : 0) : -1;
    }
    int budget_value_column() const { return has_budget_offer ? budget_percent_column() + 1 : -1; }
    int selected_offer_column() const { return budget_offer_index >= 0 ? 4 + budget_offer_index : -1; }
    int column_count() const { return 4 + offer_count + (stats_shown ? 3 : 0) + (has_budget_offer ? 2 : 0); }
};

struct ComparisonSheetRow
{
    enum class Kind { section, total, group, leaf };
    Kind kind = Kind::leaf;
    QString code;
};

// One cell the comparison lays over the written sheet, by table row and column. With a formula the
// value is its result as the table's figures give it (what a reader that does not calculate sees);
// without, the number to store. No value: an empty cell, or a formula whose result is "".
struct ComparisonSheetCell
{
    int table_row = 0;
    int column = 0;
    QString formula;
    std::optional<double> value;
};

// The layout of a package's comparison as build_comparison shows it.
ComparisonSheetLayout comparison_sheet_layout(Json& package);
// The kinds and codes of the table's rows from the rows' meaning and the package's rows.
std::vector<ComparisonSheetRow>
comparison_sheet_rows(const Json& package, const std::vector<procurement::ComparisonRowMeta>& meta);

// "C5"-style reference of a table cell on the sheet.
QString _excel_cell_ref(int table_row, int column);
// "=SUM(A1,A2)" over the references, split into terms of at most 200; empty for no references.
QString _excel_sum_refs(const QStringList& references);

// The cells that turn the written table into the live comparison. texts are the table's cell texts
// by table row, parallel to rows. Nothing when no offer is compared, or when the texts are not as
// wide as the layout (a table out of step with its package gets no formulas in the wrong columns).
std::vector<ComparisonSheetCell> plan_comparison_cells(const ComparisonSheetLayout& layout,
                                                       const std::vector<ComparisonSheetRow>& rows,
                                                       const std::vector<QStringList>& texts);

// Writes the planned cells over the sheet, each in the look look_of gives its table cell, with the
// number format "0.00".
void write_comparison_cells(WorkbookWriter& writer, int sheet, const std::vector<ComparisonSheetCell>& cells,
                            const std::function<CellFormat(int table_row, int column)>& look_of);

// A file-name stem safe on every file system: the characters <>:"/\|?* in runs become one "_",
// blanks collapse, blanks and dots are trimmed at both ends, at most 120 characters; "bid_comparison"
// for nothing left.
QString _safe_export_filename(const QString& value);

} // namespace kelvoran
