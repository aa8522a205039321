#pragma once
// Manual budget rows added and deleted by the user, on plain values: the record a new row starts
// as, the check that a shown table row still is the stored row (so a delete never takes the wrong
// one), where a patched-in row goes in code order, the project total after a row came or went, and
// the row map kept in step with a table patched in place instead of rebuilt.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/project/budget_section.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvoran {

struct ProjectState;

// The unit as the match check compares it: trimmed, lower case, "²" "³" "^2" "^3" as digits, no
// blanks, and the spelled-out square and cubic metres and feet as m2, m3, ft2, ft3.
QString budget_match_unit_key(const QString& unit);

// A new manual row: the code, the trimmed description, the unit, zero quantity, unit prices and
// totals, and the auto comment and price origin.
Json new_manual_budget_row(const QString& code, const QString& description, const QString& unit,
                           const QString& comment, const QString& price_origin);

// Whether the 12 cells of a table row still show the stored manual row: same trimmed code and
// description, the same unit key, and quantity and both unit prices within 0.05 (cells read with a
// decimal comma or point, unreadable ones as 0). False for a record that is no map.
bool manual_budget_row_matches_cells(const QStringList& cells, const Json& row);

// The table row a patched-in row of the code goes to: the first of the rows above the project total
// whose trimmed code is not empty and sorts after the code; the project total's row (the number of
// rows given) when none does, and always for an empty code.
int budget_fast_insert_row_for_code(const QStringList& codes_above_total, const CodeMap& lookup,
                                    const QString& code);

// A number of a patched cell: a decimal comma or point; none when it does not read.
std::optional<double> read_budget_cell_number(const QString& text);

// The project total's material, labour and total cells after a row's material and labour were
// added (a negative sign takes them away): unreadable old totals count as 0 both. Two decimals,
// decimal comma.
struct BudgetTotalCells
{
    QString material;
    QString labor;
    QString total;
};
BudgetTotalCells shifted_budget_total(const QString& old_material, const QString& old_labor, double material,
                                      double labor);

// The text a patched row shows in a column: empty for an absent value, the quantity with one
// decimal and money with two (decimal comma), any other value and column as its text.
QString _fmt_budget_cell_value(const BudgetCell& value, int column);

// The row map of a patched table: a row inserted at a table row (its item index or manual marker,
// none for a group row, and the row shown), and a row removed with the markers of later manual rows
// moved down one; both then rebuild the manual index of every row. A manual marker also records the
// row's identity, as a full rebuild does.
void insert_budget_row_map_entry(BudgetSection& budget, int at, std::optional<int> marker,
                                 const BudgetRow& shown);
void remove_budget_row_map_entry(BudgetSection& budget, int at, int deleted_manual_index);

} // namespace kelvoran
