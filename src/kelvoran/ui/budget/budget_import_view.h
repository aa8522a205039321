#pragma once
// "Import budget...": a budget workbook read as manual budget rows (budget_import.h), replacing the
// user's own and earlier imported manual rows or appended after them, in one budget undo step.

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

void import_budget_as_manual_rows(KelvoranQt& win);

void connect_budget_import_controls(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
