/*
 * Takes one workbook from the file dialog into the project's manual budget rows. All refusals and
 * questions come before the first change, so a cancelled dialog, an unreadable file or a declined
 * question leaves the project as it was. After consent the order is fixed: undo snapshot, rows
 * stored, table rebuilt, autosave, closing message.
 */
#include "kelvoran/ui/budget/budget_import_view.h"

#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_import.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace kelvoran::ui::budget_controller {

namespace {

const QString kTitle = QStringLiteral("Import budget");

} // namespace

std::optional<OpenedBudgetWorkbook> _open_budget_workbook(KelvoranQt& win, const QString& dialog_title,
                                                          const QString& box_title)
{
    OpenedBudgetWorkbook opened;
    opened.path = win.prompts.open_file_name(&win, dialog_title, QString(),
                                             QStringLiteral("Excel files (*.xlsx *.xlsm)"));
    // An empty path is how a cancelled dialog arrives here; it ends without a message, unlike a
    // file that cannot be read.
    if (opened.path.isEmpty())
        return std::nullopt;
    // Only WorkbookError becomes a warning; an exception of another type passes on to the caller.
    try {
        opened.workbook = read_workbook(opened.path);
    } catch (const WorkbookError& failure) {
        win.prompts.warning(&win, box_title,
                            QStringLiteral("Could not open Excel file:\n") + failure.message());
        return std::nullopt;
    }
    return opened;
}

void import_budget_as_manual_rows(KelvoranQt& win)
{
    std::optional<OpenedBudgetWorkbook> opened =
        _open_budget_workbook(win, QStringLiteral("Import budget as manual rows"), kTitle);
    if (!opened)
        return;
    std::optional<ManualBudgetImport> read =
        read_manual_budget_import(opened->workbook, QFileInfo(opened->path).fileName());
    // The rows have been read, so the workbook's contents are dropped before the message boxes
    // below wait for the user.
    opened->workbook = Workbook{};
    // No result means the columns were not found; a result with an empty list means they were
    // found but held no rows. Each case has its own message.
    if (!read) {
        win.prompts.warning(&win, kTitle,
                            QStringLiteral("Could not find budget columns. Import supports Excel files with "
                                           "Description and Quantity/Total columns."));
        return;
    }
    if (read->rows.empty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("No budget rows found in the selected file."));
        return;
    }

    // Taken before the rows are moved away further down, because the closing message still needs
    // the number.
    const int count = static_cast<int>(read->rows.size());
    const QString ask = QStringLiteral("Import %1 rows as manual budget rows?").arg(count);
    const ManualRowCounts existing = count_manual_budget_rows(win.budget_section()._manual_budget_rows);
    bool replace = false;
    // Only the user's own rows bring up the replace question. With 0 own and 12 generated rows the
    // plain Yes/No question is asked and the import appends.
    if (existing.own > 0) {
        QString text =
            ask + QStringLiteral("\n\nThe project already has %1 manual budget rows.").arg(existing.own);
        if (existing.generated > 0)
            text += QStringLiteral(
                        " The %1 rows written by quantity sets, reference objects and procurement stay.")
                        .arg(existing.generated);
        text +=
            QStringLiteral("\nChoose Yes to replace existing manual rows, or No to append imported rows.");
        // No, the default button, appends, so pressing Enter does not replace rows. An answer
        // other than Yes or No abandons the import.
        const QMessageBox::StandardButton answer = win.prompts.question(
            &win, kTitle, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            replace = true;
        else if (answer != QMessageBox::No)
            return;
    } else {
        if (win.prompts.question(&win, kTitle, ask, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) !=
            QMessageBox::Yes)
            return;
    }

    _push_budget_undo(win);
    put_imported_manual_rows(win, std::move(read->rows), replace);
    win._budget_columns_sized = false;
    win._refresh_budget_views();
    win.autosave_project();
    QString done = QStringLiteral("Imported manual budget rows: %1").arg(count);
    if (read->unreadable_numbers > 0)
        done += QStringLiteral("\nUnreadable numbers: %1").arg(read->unreadable_numbers);
    win.prompts.information(&win, kTitle, done);
}

void connect_budget_import_controls(KelvoranQt& win)
{
    // The button is looked up by its object name, so renaming it in the window means changing this
    // text too.
    bind(win, win.findChild<QPushButton*>(QStringLiteral("btn_import_budget_as_manual_rows")),
         "_import_budget_as_manual_rows", [&win] { import_budget_as_manual_rows(win); });
}

} // namespace kelvoran::ui::budget_controller
