#pragma once
// The phase budget's prices: each code-tree row of a phase takes the unit prices, price origin,
// gross/net note and comment of the project row that stands for it (the same prices the project
// budget charges, unrounded, so the phases add up to the project), or the stored prices of the row
// when the project has none; then group rows without figures show the sums of their rows. Plain
// values in, priced copies out; the phase budget view, quotes from phases and exports read them.

#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/project/project_state.h"

#include <vector>

namespace kelvoran {

// Priced copies of the rows; row_sources (may be shorter or null) are each row's source items.
std::vector<BudgetRow> _apply_phase_budget_prices(const BudgetSection& budget, const BudgetPriceBooks& books,
                                                  const JsonList* procurement_packages,
                                                  const std::vector<BudgetRow>& rows,
                                                  const std::vector<std::vector<int>>* row_sources = nullptr);

} // namespace kelvoran
