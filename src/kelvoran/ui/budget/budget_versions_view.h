#pragma once
// The "Budget versions" sub-tab and "Save version": saving the budget as shown, importing a budget
// workbook as an outside version, deleting saved versions, the two choosers and the comparison
// table, and its export to a workbook. The versions, pairs, totals and sheet formulas are the
// core's (budget_versions.h); this module asks the user, fills the widgets and writes the file.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <optional>

class QTableWidget;

namespace kelvoran {
class WorkbookWriter;
}

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// Refills both choosers ("Current budget" and every version's label) when a selection is asked for
// or the versions changed since the last refill, else keeps their entries; then the comparison.
void refresh_budget_version_controls(KelvoranQt& win, const std::optional<QString>& select_a = std::nullopt,
                                     const std::optional<QString>& select_b = std::nullopt);
// The version of an id: the live budget for its own id, an empty id or one no version has.
Json _version_by_id(KelvoranQt& win, const QString& id);
// Recomputes and fills the comparison table and its summary, then applies the search.
void refresh_budget_version_compare(KelvoranQt& win);

// "Save version", "Import comparison", "Delete version" and "Export comparison".
void save_budget_version(KelvoranQt& win);
void import_budget_version_comparison(KelvoranQt& win);
void delete_selected_budget_version(KelvoranQt& win);
void export_budget_version_comparison(KelvoranQt& win);

// Numbers and formulas of the comparison's number columns, over a sheet write_qtable_to_sheet has
// filled from the table: the stored figures the table keeps behind its texts, and live formulas
// for totals and differences, each with its value. Nothing when the table is missing.
void _apply_budget_version_excel_formulas(const QTableWidget* table, WorkbookWriter& writer, int sheet);

// The choosers, the filter, the search and the four buttons.
void connect_version_controls(KelvoranQt& win);

// A replaced project: the choosers show its versions (no comparison is computed yet).
void reset_budget_version_controls(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
