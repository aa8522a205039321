/*
 * Imports items from another project file into the open one. The file is read and split into
 * candidates on a worker; the choice, the merge and the follow-up work then run in the window's
 * flow. The project changes only once at least one item survives the final filter, and from then
 * on a failed tree rebuild or link refresh is logged rather than ending the import.
 */
#include "kelvoran/ui/items/item_import_controller.h"

#include "kelvoran/items/item_import_file.h"
#include "kelvoran/items/item_import_utils.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/items/item_import_dialog.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/openings/opening_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"
#include "kelvoran/ui/window/worker_wait.h"

#include <QAction>
#include <QFileInfo>

#include <utility>

namespace kelvoran::ui::item_import_controller {

namespace {

// Built on the first call and then shared by the file dialog and every message box of the flow.
const QString& title()
{
    static const QString text = QStringLiteral("Import Items");
    return text;
}

// When ok is false only error carries meaning; when it is true, split holds the candidates and the
// number already skipped.
struct SourceItems
{
    bool ok = false;
    QString error;
    item_import::ImportCandidates split;
};

// Runs off the window's thread, so it works only on the path and its own locals. Keep window and
// project state out of it. An unreadable file comes back as ok = false with its error text.
SourceItems read_source(const QString& path)
{
    SourceItems out;
    item_import::ImportFileRead read = item_import::read_import_items_file(path);
    if (!read.ok) {
        out.error = read.error;
        return out;
    }
    out.ok = true;
    out.split = item_import::build_import_item_candidates(std::move(read.items));
    return out;
}

// The read runs on a worker while the window keeps handling events (worker_wait.h).
std::optional<SourceItems> read_on_worker(KelvoranQt& win, const QString& path)
{
    // The lambda captures the path by value, so the worker holds its own string.
    return wait_for_worker(win, win.act_import_used_items,
                           QStringLiteral("Reading items from %1...").arg(QFileInfo(path).fileName()),
                           QStringLiteral("Import Items: another project was opened; nothing was imported."),
                           [path] { return read_source(path); });
}

// The folder of the saved project, so /jobs/a/plan.klv gives /jobs/a. A project without a save
// path gives an empty string, which names no folder.
QString start_folder(const KelvoranQt& win)
{
    if (win.session_section().project_save_path && !win.session_section().project_save_path->isEmpty())
        return QFileInfo(*win.session_section().project_save_path).absolutePath();
    return {};
}

} // namespace

void action_import_used_items(KelvoranQt& win)
{
    const QString path = win.prompts.open_file_name(&win, title(), start_folder(win),
                                                    QStringLiteral("Project (*.morv *.json *.klv)"));
    if (path.isEmpty())
        return;
    std::optional<SourceItems> source = read_on_worker(win, path);
    // No value means the wait ended without a result to use; a file that could not be read arrives
    // as a value with ok false and is reported below.
    if (!source)
        return;
    // Clears the "Reading items" text before any box opens.
    set_status(win, QString());
    if (!source->ok) {
        win.prompts.critical(&win, title(), QStringLiteral("Failed to open file:\n") + source->error);
        return;
    }
    // A reference into source, not a copy, so source must stay alive until the choice is made.
    std::vector<Json>& candidates = source->split.candidates;
    if (candidates.empty()) {
        win.prompts.information(
            &win, title(),
            QStringLiteral("No importable items found (duplicates or opening markers skipped)."));
        return;
    }
    std::vector<Json> chosen;
    try {
        std::optional<std::vector<Json>> picked =
            item_import_dialog::select_import_items_dialog(win, candidates);
        // Cancelling the dialog ends the import here, before anything has changed. A dialog that
        // throws takes the other path and imports every candidate.
        if (!picked)
            return;
        chosen = std::move(*picked);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("import_items_dialog"), failure);
        win.prompts.warning(&win, title(),
                            QStringLiteral("Selection dialog failed, importing all non-skipped items.\n") +
                                QString::fromUtf8(failure.what()));
        // This empties the candidate list, so nothing below may read it; the skipped count beside
        // it stays valid.
        chosen = std::move(candidates);
    }

    item_import::ImportResult result =
        item_import::import_selected_items(chosen, win.takeoff_section().items);
    // Adds both filters: 2 skipped while splitting the file and 1 while merging give 3. Candidates
    // the user left out in the dialog are in neither count.
    const int skipped = source->split.skipped + result.skipped;
    const auto imported = static_cast<int>(result.items.size());
    if (imported > 0) {
        // One step for the whole import, taken before anything changes, so that Undo takes it back
        // and nothing before it.
        state_controller::push_undo(win, QStringLiteral("Import used items"));
        // One allocation for the whole batch. It can move the existing items in memory, so
        // references into the list taken earlier must not be used afterwards.
        win.takeoff_section().items.reserve(win.takeoff_section().items.size() + result.items.size());
        for (Item& item : result.items)
            win.takeoff_section().items.push_back(std::move(item));
        // The imported codes join the counters, so that the next new code never repeats one.
        code_controller::rebuild_evs_counters(win);
        code_controller::rebuild_sub_evs_counters(win);
        // The items are already in the list at this point, so a failed tree rebuild is logged and
        // the announcement and autosave still follow.
        try {
            item_tree_controller::rebuild_items_list_sorted(win);
        } catch (const std::exception& failure) {
            win._log_exception(QStringLiteral("import_items_rebuild"), failure);
        }
        announce(win, Change::ItemsChanged);
        win.autosave_project();
        try {
            opening_controller::refresh_opening_links(win);
            // Cleared only after the refresh returned; if it throws, the flag is set instead, so
            // the links stay marked as out of date.
            win.takeoff_section()._opening_links_dirty = false;
        } catch (const std::exception& failure) {
            win._log_exception(QStringLiteral("import_items_opening_links"), failure);
            win.takeoff_section()._opening_links_dirty = true;
        }
        guarded_step(win, nullptr, [&win] { win._refresh_budget_views(false); });
    }
    // Also reached when nothing was imported: 0 imported and 3 skipped reads "Imported 0 item(s).
    // Skipped 3 invalid/opening entries."
    QString text = QStringLiteral("Imported %1 item(s).").arg(imported);
    if (skipped > 0)
        text += QStringLiteral(" Skipped %1 invalid/opening entries.").arg(skipped);
    set_status(win, text);
    win.prompts.information(&win, title(), text);
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_import_used_items, "action_import_used_items",
         [&win] { action_import_used_items(win); });
}

} // namespace kelvoran::ui::item_import_controller
