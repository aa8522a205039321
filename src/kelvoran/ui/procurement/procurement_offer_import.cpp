/*
 * Runs the import as one straight sequence: take the selected package, ask for a file and a
 * supplier name, read the lines, then write to the package. Everything that can be cancelled or
 * can fail while reading comes before the first write, so an early return adds neither rows nor an
 * offer. After the write the view is refreshed before the autosave is requested. The setup
 * function ties this sequence to the toolbar button.
 */
#include "kelvoran/ui/procurement/procurement_offer_import.h"

#include "kelvoran/procurement/offer_reading.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <exception>

namespace kelvoran::ui::procurement_controller {

using namespace kelvoran::procurement;

namespace {

const QString kTitle = QStringLiteral("Bid comparison");

} // namespace

void import_offer_for_selected_package(KelvoranQt& win)
{
    Json* package = _selected_package(win);
    if (package == nullptr) {
        win.prompts.information(&win, kTitle, QStringLiteral("Select a bid package first."));
        return;
    }
    // The id outlives the prompts; the pointer might not, because the package list can change
    // while a dialog is open.
    const QString package_id = _clean_text(member(*package, "id"));
    const QString path =
        win.prompts.open_file_name(&win, QStringLiteral("Import returned Excel"), QDir::currentPath(),
                                   QStringLiteral("Excel files (*.xlsx *.xlsm);;All files (*.*)"));
    if (path.isEmpty())
        return;
    // Only the last suffix is dropped, so "Roof.v2.xlsx" gives "Roof.v2". The name is both the
    // suggestion in the prompt and the fallback for a blank answer.
    const QString file_name = QFileInfo(path).completeBaseName();
    const std::optional<QString> answer = win.prompts.text(
        &win, QStringLiteral("Supplier"), QStringLiteral("Supplier / offer name:"), file_name);
    // No value means the prompt was cancelled; an empty text is a valid answer and takes the file
    // name below.
    if (!answer)
        return;
    QString supplier = _clean_text(*answer);
    if (supplier.isEmpty())
        supplier = file_name;

    Json lines;
    try {
        lines = _read_offer_lines(path, supplier);
    } catch (const OfferReadError& error) {
        win.prompts.warning(&win, kTitle, QStringLiteral("Failed to import offer:\n") + error.message());
        return;
    } catch (const std::exception& error) {
        // Whatever else stops the reading (memory for a huge sheet) is the user's answer just the same.
        win.prompts.warning(&win, kTitle,
                            QStringLiteral("Failed to import offer:\n") + QString::fromUtf8(error.what()));
        return;
    }
    if (lines.empty()) {
        win.prompts.warning(&win, kTitle, QStringLiteral("No matching offer rows found in the Excel file."));
        return;
    }
    // The prompts ran modally: the package is found again by its id.
    package = nullptr;
    for (Json& entry : win.lists_section().procurement_packages)
        if (entry.is_object() && _clean_text(member(entry, "id")) == package_id)
            package = &entry;
    // A package deleted in the meantime ends the import silently, and the lines read are dropped.
    if (package == nullptr)
        return;
    const int added = _add_unmatched_offer_rows_to_package(*package, lines, supplier, &win);
    // push_back needs an array, so a missing or wrongly typed entry is replaced first.
    if (!(*package).contains("offers") || !(*package)["offers"].is_array())
        (*package)["offers"] = Json::array();
    (*package)["offers"].push_back(make_imported_offer(supplier, QFileInfo(path).absoluteFilePath(), lines,
                                                       QDateTime::currentDateTime()));
    refresh_procurement_view(win);
    guarded_step(win, "procurement autosave", [&win] { win.autosave_project(); });
    // Set after the refresh, so that nothing the refresh writes to this label can replace the
    // message.
    if (added > 0)
        if (ProcurementTab* tab = procurement_tab(win))
            tab->lbl_proc_summary->setText(
                QStringLiteral("Imported offer. Added %1 new row(s) from supplier Excel.").arg(added));
}

void setup_procurement_offer_import(KelvoranQt& win, ProcurementTab& tab)
{
    bind(win, tab.btn_proc_import_offer, "import_offer_for_selected_package",
         [&win] { import_offer_for_selected_package(win); });
}

} // namespace kelvoran::ui::procurement_controller
