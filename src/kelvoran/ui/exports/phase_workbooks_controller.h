#pragma once
// The Budget tab's workbooks: "Export phase columns" (the project and every phase group side by
// side on one sheet) and "Export Planyard Excel" (the project's or one phase's budget in
// Planyard's import layout), each written to the exports folder and opened.

#include "kelvoran/exports/phase_columns.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace phase_workbooks_controller {

void action_export_phase_columns_excel(KelvoranQt& win);

// The budget rows of every phase group over shares normalised across the groups, with sources.
std::vector<PhaseColumnGroup> phase_column_groups(KelvoranQt& win);
// The "Phase Columns" sheet; none with the notice to show when there is nothing to write.
std::optional<PlannedSheet> plan_phase_columns_sheet(KelvoranQt& win, QString& notice);
// The Planyard sheet of the whole project (no phase id) or of one phase; none without rows.
std::optional<PlannedSheet> plan_planyard_sheet(KelvoranQt& win, std::optional<int> phase_id);
void action_export_planyard_excel(KelvoranQt& win);

// The Budget tab's two buttons and File > "Export Planyard Excel".
void connect_controls(KelvoranQt& win);

} // namespace phase_workbooks_controller

} // namespace kelvoran::ui
