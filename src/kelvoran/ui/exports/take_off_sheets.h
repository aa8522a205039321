#pragma once
// The full workbook's sheets of sub-component quantities, kept apart from the budget's headers:
// the sub-component collections and the budget name their quantity lists alike.

#include "kelvoran/exports/budget_workbook.h"

#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_workbook_controller {

// "Phase Subcomponents": per phase, sub-component and unit, the quantity inside the phase and the
// names of the items that hold it.
std::vector<PlannedRow> phase_subcomponent_rows(KelvoranQt& win);

} // namespace budget_workbook_controller

} // namespace kelvoran::ui
