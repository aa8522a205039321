#pragma once
// The Budget tab's workbooks: "Export phase columns" (the project and every phase group side by
// side on one sheet) and "Export Planyard Excel" (the project's or one phase's budget in
// Planyard's import layout), each written to the exports folder and opened.

namespace kelvoran::ui {

class KelvoranQt;

namespace phase_workbooks_controller {

void action_export_phase_columns_excel(KelvoranQt& win);
void action_export_planyard_excel(KelvoranQt& win);

// The Budget tab's two buttons and File > "Export Planyard Excel".
void connect_controls(KelvoranQt& win);

} // namespace phase_workbooks_controller

} // namespace kelvoran::ui
