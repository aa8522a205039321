#pragma once
// The phase budget's prices: each code-tree row of a phase takes the unit prices, price origin,
// gross/net note and comment of the project row that stands for it (the same prices the project
// budget charges, unrounded, so the phases add up to the project), or the stored prices of the row
// when the project has none; then group rows without figures show the sums of their rows. Plain
// values in, priced copies out; the phase budget view, quotes from phases and exports read them.

#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/project/budget_section.h"

#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

// What the phases before this one (in the phase list's order) charge for each row, unrounded,
// material and labour. A phase's row totals are then what the running sum rounds to less what it
// rounded to before this phase: the phases that cover a measurement add up to the cent to the row
// the project charges, and each stays within a cent of its own rounded figure. Pricing a phase with
// a carry adds that phase's own figures to it, so a carry passed through the phases in their order
// serves each of them.
struct PhaseCentCarry
{
    std::map<QString, std::pair<double, double>> charged;
};

// Priced copies of the rows; row_sources (may be shorter or null) are each row's source items.
std::vector<BudgetRow> _apply_phase_budget_prices(const BudgetSection& budget, const BudgetPriceBooks& books,
                                                  const JsonList* procurement_packages,
                                                  const std::vector<BudgetRow>& rows,
                                                  const std::vector<std::vector<int>>* row_sources = nullptr,
                                                  PhaseCentCarry* carry = nullptr);

} // namespace kelvoran
