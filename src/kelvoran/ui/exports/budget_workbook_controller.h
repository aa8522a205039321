#pragma once
// File > "Export Excel": the whole project as one workbook in the exports folder. Every sheet is
// planned first from the window's budget and take-off, the user ticks the sheets to keep in
// "Export Excel sheets", and only those are written; the file is then opened.

#include "kelvoran/exports/budget_workbook.h"

#include <QStringList>

#include <optional>

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_workbook_controller {

void action_export_excel(KelvoranQt& win);

// Every sheet of the full workbook, in order, planned from the budget as last built and the
// take-off as it is now. Throws on a failure that ends the export.
std::vector<PlannedSheet> plan_full_workbook_sheets(KelvoranQt& win);

// The budget an export starts from: the current rows (rebuilt first when out of date, whatever the
// refresh mode), else the table on screen, else rows
// collected afresh over the take-off's per-item totals (openings included).
ExportBudgetRows project_rows_for_export(KelvoranQt& win);

// The end every workbook export shares: the chosen sheets written to prefix + project part [+ "_" +
// scope] + "_" + time stamp + ".xlsx" in the exports folder, the box naming the file (with a line
// for cut texts), the file opened. A refused write shows "Cannot overwrite ..." under box_title,
// any other failure the critical box under error_title; nothing is opened then.
struct WorkbookExportTexts
{
    QString box_title;
    QString success; // with %1 for the file
    QString error_title;
};
void finish_workbook_export(KelvoranQt& win, const std::vector<PlannedSheet>& sheets,
                            const QStringList& chosen, const QString& prefix, const QString& scope,
                            const WorkbookExportTexts& texts);

// "Export Excel sheets": one ticked box per non-blank name; the ticked names in their order on
// OK, nothing on Cancel. With no names it is not shown and gives an empty list.
std::optional<QStringList> _select_excel_sheets_dialog(KelvoranQt& win, const QStringList& sheet_names);

void connect_controls(KelvoranQt& win);

} // namespace budget_workbook_controller

} // namespace kelvoran::ui
