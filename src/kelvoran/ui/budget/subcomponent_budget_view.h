#pragma once
// The "Project sublayers" and "Phase sublayers" sub-tabs: the read-only lists of every material and
// work of the project, or of the chosen phase, summed by name and unit (subcomponent_budget.h).

#include "kelvoran/budget/subcomponent_budget.h"

#include <QBrush>
#include <QString>

#include <optional>
#include <vector>

class QTableWidget;

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// The lines of the measurements in ids (all when null), phase mode when shares are given.
std::vector<SublayerLine> collect_sublayer_lines(KelvoranQt& win, const std::set<int>* ids = nullptr,
                                                 const MeasurementRatios* shares = nullptr);

// Writes the lines into the table, each cell under the column with its header (so both tables'
// column orders work); numbers with 2 decimals and a decimal comma; read-only cells.
void _fill_sublayer_table(QTableWidget& table, const std::vector<SublayerLine>& lines,
                          const std::optional<QBrush>& background = std::nullopt);

void refresh_project_sublayers_view(KelvoranQt& win);
// Refills the phase list and shows the active phase's lines; without a phase the table is emptied
// and the view stays out of date.
void refresh_phase_sublayers_view(KelvoranQt& win);
void _on_phase_sublayer_selected(KelvoranQt& win);
void _on_phase_sublayer_search(KelvoranQt& win, const QString& text);

void connect_subcomponent_budget_controls(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
