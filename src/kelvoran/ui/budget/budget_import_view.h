#pragma once
// "Import budget...": a budget workbook read as manual budget rows (budget_import.h), replacing the
// user's own and earlier imported manual rows or appended after them, in one budget undo step.

#include "kelvoran/base/workbook.h"

#include <QString>

#include <optional>

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// The open-file dialog for a budget workbook (xlsx, xlsm) and the workbook read from the file
// chosen; a warning titled box_title ("Could not open Excel file:" and the reason) when it cannot
// be read. None when the dialog is cancelled or the file is not read.
struct OpenedBudgetWorkbook
{
    QString path;
    Workbook workbook;
};
std::optional<OpenedBudgetWorkbook> _open_budget_workbook(KelvoranQt& win, const QString& dialog_title,
                                                          const QString& box_title);

void import_budget_as_manual_rows(KelvoranQt& win);

void connect_budget_import_controls(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
