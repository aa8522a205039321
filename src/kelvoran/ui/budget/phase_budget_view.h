#pragma once
// The "Phase budget" sub-tab: the phase list with its search, the read-only table of the chosen
// phase's budget (built and priced by build_phase_budget_rows), its search, "Refresh phase budget",
// and the debug lines of MORVALEN_DEBUG=1.

#include <QString>

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// Refills the phase list and the table; without force and outside refresh mode "auto" it only
// marks the budget out of date.
void refresh_phase_budget_view(KelvoranQt& win, bool force = false);
void _on_phase_budget_selected(KelvoranQt& win);
void _on_phase_budget_search(KelvoranQt& win, const QString& text);
// "Refresh phase budget": the project budget rebuilt, then the phase's.
void _refresh_phase_budget_from_project(KelvoranQt& win);

// The list entry of a phase: "Name (plan.pdf p.2)".
QString phase_list_entry_text(const QString& name, const QString& pdf_path, int page_index);

void connect_phase_budget_controls(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
