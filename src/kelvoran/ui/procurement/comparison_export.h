#pragma once
// "Export comparison": the comparison table of the selected bid package written as a live workbook
// (the table's look through the table writer, then the comparison's numbers and formulas over it),
// saved where the user chooses and opened with the system's program.

#include "kelvoran/base/json_io.h"
#include "kelvoran/procurement/comparison_table.h"

#include <QString>

#include <vector>

class QTableWidget;

namespace kelvoran::ui {

class KelvoranQt;
class ProcurementTab;

namespace comparison_export {

// Connects both "Export comparison" buttons; once, when the tab is built.
void setup_comparison_export(KelvoranQt& win, ProcurementTab& tab);
// Both buttons follow whether a package is selected.
void sync_export_buttons(ProcurementTab& tab, const Json* package);

// The table, as it stands, into a workbook of one sheet "Bid comparison" at path, through the
// writer's temporary file: a failure throws WorkbookError and leaves an earlier file whole.
void write_comparison_workbook(const QTableWidget& table, Json& package,
                               const std::vector<procurement::ComparisonRowMeta>& meta, const QString& path);

void export_selected_comparison(KelvoranQt& win);

} // namespace comparison_export
} // namespace kelvoran::ui
