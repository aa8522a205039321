/*
 * Moves whole price books between files and the project's price section. An import reads the file,
 * replaces both rule lists, saves them as the active book and loads that book back; an export
 * first collects the tables' edits into the lists and then writes them to the chosen file. In
 * both, a cancelled file dialog ends the action without a message, and a failed read or write ends
 * it with one.
 */
#include "kelvoran/ui/prices/pricebook_transfer.h"

#include "kelvoran/prices/price_list_file.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDir>

namespace kelvoran::ui::pricebook_controller {

namespace {

const QString kImportTitle = QStringLiteral("Import price list");
const QString kExportTitle = QStringLiteral("Export pricebook");

// Starts with a blank because it is appended to a finished sentence: 3 gives " 3 rows skipped:
// price not readable.", and 0 adds nothing.
QString skipped_note(int unreadable)
{
    return unreadable > 0 ? QStringLiteral(" %1 rows skipped: price not readable.").arg(unreadable)
                          : QString();
}

} // namespace

void pricebook_import(KelvoranQt& win)
{
    const QString path =
        win.prompts.open_file_name(&win, kImportTitle, QString(),
                                   QStringLiteral("Price lists (*.xlsx *.xls *.csv *.json);;All "
                                                  "files (*.*)"));
    if (path.isEmpty())
        return;
    // The file is parsed completely before the project is touched, so a file that cannot be read
    // leaves the book as it was.
    PriceListRules parsed;
    try {
        parsed = parse_price_file(path);
    } catch (const std::exception& failure) {
        win.prompts.critical(&win, kImportTitle,
                             QStringLiteral("Failed to import:\n") + QString::fromUtf8(failure.what()));
        return;
    }
    // The appended note tells a file without rows from one whose rows were skipped for their
    // prices.
    if (parsed.empty()) {
        win.prompts.information(&win, kImportTitle,
                                QStringLiteral("No rows found in file.") +
                                    skipped_note(parsed.unreadable_prices));
        return;
    }
    // Counted before the lists are moved out, since their sizes cannot be relied on afterwards.
    const std::size_t materials = parsed.materials.size();
    const std::size_t labor = parsed.labor.size();
    // The former rules and any uncollected edits of the tables go: the list replaces the book.
    win.price_section().material_price_rules = std::move(parsed.materials);
    win.price_section().labor_price_rules = std::move(parsed.labor);
    // Dropped once both lists are replaced, because the lookup was built over the former rules.
    drop_price_lookup(win);
    try {
        // The write has to come before the load: loading first would bring the former book back
        // over the imported rules.
        write_active_book(win);
        // Loading the book back refreshes the selector and both tables; a second fill of 50,000
        // rows would show the same.
        _load_price_book(win);
    } catch (const std::exception& failure) {
        // The load that normally refreshes the tab did not complete, so the tab is refreshed here,
        // before the message. The former rules are not put back.
        guarded_step(win, nullptr, [&win] { refresh_pricebook_tab(win); });
        win.prompts.critical(&win, kImportTitle,
                             QStringLiteral("Failed to save imported list:\n") +
                                 QString::fromUtf8(failure.what()));
        return;
    }
    set_status(win, QStringLiteral("Imported %1 material and %2 labor rules.").arg(materials).arg(labor) +
                        skipped_note(parsed.unreadable_prices));
    guarded_step(win, "pricebook_autosave", [&win] { win.autosave_project(); });
}

void pricebook_export(KelvoranQt& win)
{
    // Edits may so far stand only in the table cells; without this step the export would miss
    // them.
    guarded_step(win, nullptr, [&win] { pricebook_sync_rules_from_tables(win); });
    const QString start = QDir(QDir::homePath())
                              .filePath(QStringLiteral("Documents/pricebook_") +
                                        sanitize_pricebook_name(win.price_section()._active_pricebook_name) +
                                        QStringLiteral(".xlsx"));
    const QString chosen = win.prompts.save_file_name(
        &win, kExportTitle, start, QStringLiteral("Excel workbook (*.xlsx);;JSON (*.json);;All files (*.*)"));
    if (chosen.isEmpty())
        return;
    const QString path = price_book_export_path(chosen);
    try {
        // The format follows the final path, not the filter picked in the dialog: an ending of
        // ".json" in any case writes a JSON book, anything else a workbook. Only the JSON book
        // carries the book's name, with "Default" for a blank one, and only the workbook is given
        // the currency.
        if (path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) {
            const QString name = win.price_section()._active_pricebook_name.trimmed();
            write_price_book_json(path, name.isEmpty() ? QStringLiteral("Default") : name,
                                  win.price_section().material_price_rules,
                                  win.price_section().labor_price_rules);
        } else {
            write_price_book_workbook(path, win.price_section().material_price_rules,
                                      win.price_section().labor_price_rules, win.standard_section().currency);
        }
    } catch (const std::exception& failure) {
        win.prompts.critical(&win, kExportTitle,
                             QStringLiteral("Failed to export pricebook:\n") +
                                 QString::fromUtf8(failure.what()));
        return;
    }
    // Reports and opens the path after price_book_export_path(), which may differ from the one
    // chosen.
    set_status(win, QStringLiteral("Pricebook exported: %1").arg(path));
    guarded_step(win, nullptr, [&win, &path] { win._open_file_auto(path); });
}

} // namespace kelvoran::ui::pricebook_controller
