/*
 * Exports the included quote rows to an Excel file the user names. The rows are checked first,
 * then the path is asked for, then settings, rows and logo go to the workbook writer. Each early
 * way out returns an empty string, so a non-empty result means the writer finished without an
 * exception.
 */
#include "kelvoran/ui/quotes/quote_export.h"

#include "kelvoran/base/workbook.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/quotes/quote_workbook.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include <exception>

namespace kelvoran::ui::quote_controller {

using namespace kelvoran::quotes;

QString export_excel(KelvoranQt& win)
{
    // Taken once, so the check for emptiness and the workbook use the same rows.
    const Json rows = _included_rows(win);
    if (rows.empty()) {
        win.prompts.information(&win, QStringLiteral("Quote"), QStringLiteral("No quote rows are selected."));
        return {};
    }
    QString path =
        win.prompts.save_file_name(&win, QStringLiteral("Export quote to Excel"),
                                   QStringLiteral("quote.xlsx"), QStringLiteral("Excel files (*.xlsx)"));
    if (path.isEmpty())
        return {};
    // Compared in lower case, so Quote.XLSX is kept as typed, while quote.xls becomes
    // quote.xls.xlsx.
    if (!path.toLower().endsWith(QLatin1String(".xlsx")))
        path += QStringLiteral(".xlsx");
    // The writer builds the file beside the target and moves it over only when it is whole, so a
    // failure here leaves an earlier export as it was.
    try {
        write_quote_workbook(path, _settings(win), rows, _state(win.lists_section().quote_state)["logo"]);
    } catch (const WorkbookError& error) {
        // The error's kind picks the message: a refused write gets the hint to close the file,
        // other kinds show the error's own text.
        win.prompts.warning(
            &win, QStringLiteral("Quote"),
            error.kind() == WorkbookError::Kind::WriteRefused
                ? QStringLiteral("Cannot overwrite %1.\nPlease close the file if it is open and try again.")
                      .arg(path)
                : QStringLiteral("Could not export the quote:\n%1").arg(error.message()));
        return {};
    } catch (const std::exception& error) {
        win.prompts.warning(
            &win, QStringLiteral("Quote"),
            QStringLiteral("Could not export the quote:\n%1").arg(QString::fromUtf8(error.what())));
        return {};
    }
    win.prompts.information(&win, QStringLiteral("Quote"), QStringLiteral("Excel exported:\n%1").arg(path));
    // Includes the extension if one was added above.
    return path;
}

} // namespace kelvoran::ui::quote_controller
