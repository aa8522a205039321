#pragma once
// The project budget's leaves for the readers that list them beside the budget's rows.

#include "kelvoran/budget/budget_leaves.h"

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// The project budget's leaves as they are now, every instance of every item: what its rows are
// built from, for the sheets that list sub-components beside the budget.
BudgetLeafCollection _collect_project_budget_leaves(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
