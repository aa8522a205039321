// The construction tab's library file commands: "Reload library", "Import templates" and
// "Export templates".

#include "kelvoran/ui/construction/construction_templates.h"

#include "kelvoran/project/price_section.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/template_exchange.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QFileInfo>

namespace kelvoran::ui::construction_controller {

namespace {

const QString kTitle = QStringLiteral("Templates");
const QString kJsonFilter = QStringLiteral("JSON files (*.json);;All files (*.*)");

// The sign is tested before the cast, since -1 cast to std::size_t would become a huge number
// instead of plainly meaning no row. With an empty list even index 0 is refused, as 0 < 0 is
// false.
bool valid_index(int index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Why a library file that exists could not be read.
QString unreadable_reason(const QString& path)
{
    // Reads the file a second time, just to find words for the message. A throwing read gives its
    // own text, JSON such as a bare number gives the wrong-kind sentence, and a list or object
    // that reads well this time falls through to the general sentence.
    try {
        const Json value = read_json_file(path);
        if (!value.is_object() && !value.is_array())
            return QStringLiteral("The file holds neither an object nor a list of templates.");
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
    return QStringLiteral("The file could not be read.");
}

} // namespace

void construction_reload(KelvoranQt& win)
{
    // The file is read back below: the last edit is in it first.
    finish_library_writes(win);
    const QString& path = win.price_section().construction_config_path;
    // An unreadable file is no empty library: the templates in memory stay, and so does the file,
    // which a later write would otherwise replace with the built-in templates.
    if (!path.isEmpty() && read_construction_book_file(path).status == LibraryFileStatus::Unreadable) {
        // Returning here keeps _load_construction_book from running, so neither the templates in
        // memory nor the selection is touched.
        win.prompts.critical(&win, kTitle,
                             QStringLiteral("Failed to reload templates:\n") + unreadable_reason(path));
        return;
    }
    try {
        _load_construction_book(win);
    } catch (const std::exception& failure) {
        win.prompts.critical(&win, kTitle,
                             QStringLiteral("Failed to reload templates:\n") +
                                 QString::fromUtf8(failure.what()));
        return;
    }
    set_status(win, QStringLiteral("Templates reloaded."));
}

// Works in two halves: until the imported list is known to hold something, every exit leaves the
// library, the selection and the pending table edits alone. After that the list is replaced,
// marked as changed, shown and then persisted.
void construction_import(KelvoranQt& win)
{
    const QString path =
        win.prompts.open_file_name(&win, QStringLiteral("Import templates"), QString(), kJsonFilter);
    if (path.isEmpty())
        return;
    // Declared outside the try block because the rows are needed after it; a read that throws
    // leaves through the catch, so no partial list is merged.
    std::vector<Json> imported;
    try {
        imported = read_template_exchange_file(path);
    } catch (const std::exception& failure) {
        win.prompts.critical(&win, kTitle,
                             QStringLiteral("Failed to import templates:\n") +
                                 QString::fromUtf8(failure.what()));
        return;
    }
    if (imported.empty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("No templates found in file."));
        return;
    }
    // Edits in the table reach the object they were made on before the library changes.
    _flush_active_sublayer_edits(win, false, true);
    // Taken before the append: with 5 templates loaded, first is 5, the index where the first
    // imported row goes into the combined list.
    const int first = static_cast<int>(win.price_section().construction_types.size());
    std::vector<Json> all = win.price_section().construction_types;
    all.insert(all.end(), imported.begin(), imported.end());
    win.price_section().construction_types = normalize_construction_types(all);
    win._construction->book_sync.changed = true;
    win._construction->_construction_edit_mode = QStringLiteral("construction");
    win._construction->_construction_active_row = first;
    // The table may still show rows of the earlier target, so that link is dropped before the
    // refresh fills the tab for the new selection.
    forget_table_target(win);
    refresh_construction_tab(win);
    _persist(win);
    set_status(win, QStringLiteral("Imported %1 template(s).").arg(imported.size()));
}

// Brings the selected row and its sublayer edits into memory first, so that the file holds what
// the tab shows. Cancelling either dialog ends the command without a file, but the synced and
// normalized list stays.
void construction_export(KelvoranQt& win)
{
    const int selected = _selected_type_row(win);
    _sync_type_row(win, selected);
    _flush_active_sublayer_edits(win, false, true);
    win.price_section().construction_types =
        normalize_construction_types(win.price_section().construction_types);
    if (win.price_section().construction_types.empty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("No templates to export."));
        return;
    }
    // Asked again because normalization has replaced the list that the earlier row number referred
    // to.
    const int row = _selected_type_row(win);
    QStringList choices{QStringLiteral("All templates")};
    if (valid_index(row, win.price_section().construction_types.size()))
        choices << QStringLiteral("Selected template");
    const std::optional<int> choice = win.prompts.list_entry(&win, QStringLiteral("Export templates"),
                                                             QStringLiteral("Export:"), choices, 0);
    // Besides a dismissed dialog this refuses an answer outside the offered choices. Choice 1 can
    // therefore pass only if "Selected template" was offered, which needs a valid row; the
    // indexing by row below relies on that.
    if (!choice || *choice < 0 || *choice >= choices.size())
        return;
    const QString path =
        win.prompts.save_file_name(&win, QStringLiteral("Export templates"), QString(), kJsonFilter);
    if (path.isEmpty())
        return;
    const std::vector<Json> chosen =
        *choice == 1
            ? std::vector<Json>{win.price_section().construction_types[static_cast<std::size_t>(row)]}
            : win.price_section().construction_types;
    try {
        write_template_exchange_file(path, chosen);
    } catch (const std::exception& failure) {
        win.prompts.critical(&win, kTitle,
                             QStringLiteral("Failed to export templates:\n") +
                                 QString::fromUtf8(failure.what()));
        return;
    }
    set_status(win, QStringLiteral("Exported %1 template(s) to %2").arg(chosen.size()).arg(path));
}

} // namespace kelvoran::ui::construction_controller
