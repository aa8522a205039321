#pragma once
// The "Phase budget" sub-tab: the phase list with its search, the read-only table of the chosen
// phase's budget (built and priced by build_phase_budget_rows), its search, "Refresh phase budget",
// and the debug lines of MORVALEN_DEBUG=1.

#include "kelvoran/budget/phase_quantities.h"

#include <QString>

#include <optional>

class QLineEdit;
class QListWidget;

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

// A phase list refilled (signals blocked) with every phase, the search field's text hiding those
// it is not in; the active phase kept when it is still shown, else the first shown one.
void refill_phase_list(KelvoranQt& win, QListWidget& list, const QLineEdit* search,
                       std::optional<int>& active_id);
// A phase list filtered in place by the text; the active phase kept when shown, else the first shown.
void filter_phase_list(QListWidget& list, const QString& text, std::optional<int>& active_id);
// Each measurement's share inside the phase (0 to 1).
MeasurementRatios phase_measurement_shares(KelvoranQt& win, int phase_id);

// A unit as the read-only budget tables show it: the square and cubic metre spellings as "m2" and
// "m3", any other unit as stored.
QString shown_unit_text(const QString& unit);

// The list entry of a phase: "Name (plan.pdf p.2)".
QString phase_list_entry_text(const QString& name, const QString& pdf_path, int page_index);

void connect_phase_budget_controls(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
