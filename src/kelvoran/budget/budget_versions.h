#pragma once
// Budget versions: frozen copies of the project budget's rows kept in the project, workbooks read
// back as outside versions, and the side-by-side comparison of two versions with its group and
// project totals, change filters and the comparison workbook's cells. Plain values only: the
// window's Budget versions sub-tab asks the user, fills the table and writes the file.
//
// A version is a JSON map (id, name, created_at, comment, headers, type, source_path, rows); each of
// its rows is a map keyed by the budget column names plus "key". Nothing here trusts the shape of a
// stored version: a project file may hold anything under budget_versions.

#include "kelvoran/base/json_io.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/project/budget_cell.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace kelvoran {

using JsonList = std::vector<Json>;

// "Code", "Description", "Quantity", "Unit", "Material unit", "Labor unit", "Material total",
// "Labor total", "Total", "Gross / Net", "Comment", "Price origin".
const QStringList& budget_version_headers();

// The id of the live budget in the choosers; no saved version (a UUID) can have it.
QString current_budget_version_id();

// ---- Versions and their rows -------------------------------------------------------------------

// One displayed budget row as a version row: the 12 columns by name (numbers stay numbers, a short
// row padded with empty texts, cells past 12 dropped) and its primary key.
Json budget_version_row(const BudgetRow& row);
// The displayed rows as version rows, in order; rows whose code and description are both blank are
// left out.
JsonList budget_snapshot_rows(const std::vector<BudgetRow>& rows);

// "Budget " and the time as "%Y-%m-%d %H:%M".
QString default_budget_version_name(const QDateTime& now);
// A saved version: new id, the name (the default when blank), created_at "%Y-%m-%d %H:%M:%S".
Json make_saved_budget_version(const QString& name, JsonList rows, const QDateTime& now);
// An imported version: as saved, plus type "external", source_path and the comment "Imported from "
// and the file name.
Json make_imported_budget_version(const QString& name, JsonList rows, const QDateTime& now,
                                  const QString& source_path);
// The live budget as a version: the reserved id, "Current budget", type "current".
Json current_budget_version(JsonList rows);

// The trimmed name ("Budget version" when blank), then " (created_at)" unless it is empty or
// already part of the name.
QString budget_version_label(const Json& version);

// code||description||unit, each trimmed and lower-cased.
QString budget_version_primary_key(const Json& row);
// The stored key when it is not blank, else the primary key.
QString budget_version_row_key(const Json& row);
// "du||description||unit"; empty when both are blank.
QString budget_version_du_key(const Json& row);

// A version cell as a number: numbers as they are, texts by the typed-cell rule (blanks dropped,
// with both marks the last one is decimal); 0 for anything else or what does not read.
double _budget_version_num(const Json& cell);
// An empty cell: missing, null or a blank text.
bool budget_version_cell_empty(const Json& cell);

// Whether the description is a total row's and the code is empty.
bool _is_budget_version_total_row(const Json& row);
// An imported or otherwise outside version (type "external", a source_path, or a comment beginning
// "imported from").
bool is_external_budget_version(const Json& version);

// The versions in the list that are maps; a list of another shape gives none.
JsonList valid_budget_versions(const JsonList& versions);

// ---- Workbook import ---------------------------------------------------------------------------

// The header text of a cell: trimmed, lower-cased, white-space runs and underscores one blank.
QString _import_budget_version_header_key(const QString& text);

struct BudgetImportHeader
{
    // 1-based sheet row of the header; 0 when none was found.
    int row = 0;
    // Canonical column name -> 0-based column.
    std::map<QString, int> columns;
};

// Rows 1 to 40: the first with a "Description" column and one of "Total", "Quantity" and
// "Unit price", each canonical name taking its leftmost matching column.
BudgetImportHeader _find_budget_import_header_row(const Sheet& sheet);

// The columns of a found header by their canonical names; absent where the sheet has none.
struct BudgetImportColumns
{
    std::optional<int> code, description, quantity, unit, material_unit, labor_unit, material_total, labor_total,
        unit_price, total, comment, price_origin;
};
BudgetImportColumns budget_import_columns(const BudgetImportHeader& header);
// A row's cell in a column; an empty value for a missing column or cell.
CellValue budget_import_cell(const SheetRow& row, const std::optional<int>& column);

// The first worksheet of the workbook with a budget header, and that header; none when no sheet
// has one.
struct BudgetImportSheet
{
    const Sheet* sheet = nullptr;
    BudgetImportHeader header;
};
std::optional<BudgetImportSheet> find_budget_import_sheet(const Workbook& workbook);

// A cell read for an imported number: empty stays the empty text, a number is that number, a text
// reads by the typed-cell rule and stays as it was when it does not read.
Json _import_budget_version_num(const CellValue& value);

// The rows below the header: code, description and unit as trimmed texts, the numbers by
// _import_budget_version_num with the derived prices and totals, comment and price origin; a row
// whose code and description are blank is skipped; a key met before gets "||row" and the row.
JsonList read_budget_import_rows(const Sheet& sheet, const BudgetImportHeader& header);

// The first worksheet with a header, read; none when no sheet has one.
std::optional<JsonList> read_budget_version_workbook(const Workbook& workbook);

// ---- Comparison ---------------------------------------------------------------------------------

enum class VersionPairKind { total, parent, a_only, b_only, both };

// One shown line of the comparison. Values are absent where the cell is empty.
struct VersionCompareLine
{
    VersionPairKind kind = VersionPairKind::both;
    bool has_a = false;
    bool has_b = false;
    QString code;
    QString description;
    QString unit;
    std::optional<double> qty_a, qty_b, qty_diff;
    std::optional<double> unit_a, unit_b, unit_diff;
    std::optional<double> total_a, total_b, total_diff;
};

struct VersionComparison
{
    std::vector<VersionCompareLine> lines; // shown, in order
    int pair_count = 0;                    // all pairs before the filter
    double total_a = 0.0;
    double total_b = 0.0;
};

// Filter keys: "all", "changed", "unit_price", "added", "removed"; any other matches every pair.
VersionComparison compare_budget_versions(const Json& version_a, const Json& version_b,
                                          const QString& filter_key);

// Decimal comma: "1234,5"; the signed form puts "+" before values above 0.0001.
QString _budget_version_fmt(double value, int decimals);
QString _budget_version_diff_fmt(double value, int decimals);
// "12/40 rows - A 1500.00 - B 1200.00 - diff +300.00".
QString budget_version_summary_text(int shown_rows, int all_pairs, double total_a, double total_b);

// ---- Comparison workbook ------------------------------------------------------------------------

// Columns of the comparison table, in order.
enum VersionColumn {
    vc_code, vc_description, vc_unit,
    vc_qty_a, vc_qty_b, vc_qty_diff,
    vc_unit_a, vc_unit_b, vc_unit_diff,
    vc_total_a, vc_total_b, vc_total_diff,
    vc_count
};

// A written row of the table: its texts and the stored figures behind the number columns.
struct VersionSheetRow
{
    QString code;
    QString description;
    std::array<std::optional<double>, vc_count> values{};
};

// What goes into one number cell of the sheet.
struct VersionSheetCell
{
    int row = 0; // 0-based sheet row (the first written table row is 1)
    int col = 0; // 0-based sheet column
    enum class Kind { empty, number, formula } kind = Kind::empty;
    double number = 0.0;
    QString formula;                // with its "="
    std::optional<double> result;   // a formula's value; none is the empty text
    QString number_format;
};

// The number cells and formulas of the written rows; sheet_col[c] is the sheet column of table
// column c, -1 when it is hidden. A formula is only written when every cell it names is written;
// every formula carries the value it gives, so readers that do not calculate see the same figures.
std::vector<VersionSheetCell> plan_budget_version_sheet(const std::vector<VersionSheetRow>& rows,
                                                        const std::array<int, vc_count>& sheet_col);

} // namespace kelvoran
