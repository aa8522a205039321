#pragma once
// How a budget row's figures are shown so that none contradicts another: a priced row's quantity
// with as many decimals as its shown prices and totals need.

#include "kelvoran/project/budget_cell.h"

#include <QString>

namespace kelvoran {

// The text of a cell of a row, as budget_cell_display_text gives it, but a priced row's quantity is
// shown with one decimal, or with up to six where fewer times the shown unit prices would not give
// the shown totals (three when none gives them).
QString budget_row_display_text(const BudgetRow& row, int column);
// The decimals of that quantity (1 to 6).
int budget_quantity_decimals(const BudgetRow& row);

} // namespace kelvoran
