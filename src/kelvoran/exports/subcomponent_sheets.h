#pragma once
// The "Subcomponents" and "Subcomponent Details" sheets of the full budget workbook, made from the
// very leaves the budget's rows are built from: every instance of every item counted, quantities
// in the project's unit system under its labels, and costs as the budget prices them, so the sheets
// and the budget sheets agree.

#include "kelvoran/base/rounding.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/exports/budget_workbook.h"
#include "kelvoran/project/item_record.h"

#include <vector>

namespace kelvoran {

// One row per sub-component name and unit over the sub-component leaves (bundles, plain items and
// earthworks are not sub-components), in order of name without regard to case: name, unit,
// quantity rounded to 3, the names of its items sorted and joined by ", ", and material, labour and
// their sum rounded to the cent.
std::vector<PlannedRow> subcomponent_total_rows(const std::vector<Item>& items,
                                                const std::vector<BudgetLeaf>& leaves);

// One row per sub-component entry of every item in item order: the item's code and name, the
// entry's name, the unit and the unrounded quantity its leaves give over all the item's
// measurements (0, and the entry's own unit in the system, when none), its footprint mode, net-area
// flag, package flag and bundle name, class code and code. An entry that does not convert is left
// out.
std::vector<PlannedRow> subcomponent_detail_rows(const std::vector<Item>& items,
                                                 const std::vector<BudgetLeaf>& leaves,
                                                 const QString& unit_system);

} // namespace kelvoran
