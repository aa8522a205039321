#pragma once
// Summing the group rows and the project total of a budget table again in place, without
// rebuilding it: the rows are the table's texts (the form "150,00"), and only the sum cells of
// group and total rows are rewritten, with two decimals and a decimal comma. The window's budget
// controller reads `table_budget` into these rows and writes the changed cells back with the
// table's signals blocked.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/project/budget_section.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace kelvoran {

struct ProjectState;

using BudgetTableRows = std::vector<QStringList>;

// Money and quantities in the table's form: "150,00" and "0,0".
QString budget_money_text(double value);
QString budget_quantity_text(double value);

// Every proper prefix of a code, longest first ("2101" gives "210", "21", "2").
QStringList budget_code_parents(const QString& code);

// The rows of each parent of the code that code_to_row names get the sums of the material and
// labour totals of the rows below that parent (longer codes beginning with it) whose quantity cell
// holds a number. An empty code does nothing.
void _recompute_budget_parents(BudgetTableRows& rows, const QString& code,
                               const std::map<QString, int>& code_to_row);

// Every row that is not priced gets the sums of the priced rows under its code (character
// prefixes, and a same-code group row above a leaf), then the project total is recomputed.
void _recompute_parents_by_prefix(BudgetTableRows& rows, const BudgetSection& budget);
// The same on the typed rows of a build, whose own item map names the manual rows (by their
// markers); sums are written as numbers to the cent.
void _recompute_parents_by_prefix(std::vector<BudgetRow>& rows,
                                  const std::vector<std::optional<int>>& row_to_item,
                                  const JsonList& manual_rows);

// The last row is the project total: the native leaf rows plus each imported source once (its own
// total row when it has one, else its leaf rows). Total rows above it are rewritten with the
// project figures and "Calculated project total".
void _recompute_budget_total_row(BudgetTableRows& rows, const BudgetSection& budget);

// A leaf row of the total: a manual row (but not an imported heading), else a priced row with a code.
bool is_budget_total_leaf(const BudgetTableRows& rows, int row, const BudgetSection& budget);

} // namespace kelvoran
