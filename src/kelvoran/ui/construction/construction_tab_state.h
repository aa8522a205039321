#pragma once
// The "Takeoff Types" tab's window-side state: what its lists and its sub-component table were
// filled from, the edits not yet written, and the library file as the window last saw it.

#include "kelvoran/base/background_file_writer.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_vocabulary.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QTableWidget;
class QTimer;
QT_END_NAMESPACE

namespace kelvoran {
struct ItemEstimateContexts;
}

namespace kelvoran::ui {

// One row of a left-hand list as it was filled: a tool heading (source -1, the tool its only value)
// or an entry with its cells and the index of what it stands for.
struct ListedRow
{
    int source = -1;
    QStringList values;
    bool operator==(const ListedRow&) const = default;
};

// What kind of object the sub-component table was filled from.
enum class ConstructionTargetKind { None, Item, Earthwork, Template };

struct ConstructionTabState
{
    bool _construction_tab_block = false;
    bool _construction_detail_block = false;
    bool _construction_sublayers_dirty = false;
    bool _construction_flushing_sublayers = false;
    bool _construction_restoring_layout = false;
    // The table's rows are being filled: their colours come once the fill knows its target.
    bool _construction_detail_block_filling = false;
    int _construction_active_row = -1;
    int _construction_active_item_index = -1;
    int _construction_active_earthwork_index = -1;
    QString _construction_edit_mode = QStringLiteral("construction");
    std::vector<int> _construction_filtered_rows;
    std::vector<int> _construction_auto_filtered_rows;
    // Read once per refresh.
    std::optional<std::vector<SavedCalcMethod>> _construction_saved_calc_methods_cache;

    // The object the table's rows were read from, followed by identity through re-sorts and
    // replacements: an item by its identity, an earthwork by its id, a template by its position
    // checked against its identity text.
    ConstructionTargetKind table_kind = ConstructionTargetKind::None;
    std::uint64_t table_item_uid = 0;
    int table_earthwork_id = 0;
    int table_template_index = -1;
    QString table_template_key;
    // The rows the table gives back unedited: a flush that finds them unchanged writes nothing.
    std::vector<Json> table_baseline;
    // The stored rows the table was filled from: while the target still holds them, a refill would
    // show the same rows.
    std::vector<Json> table_source_rows;

    // What each left-hand list was last filled with while no cell of it has been edited since: a
    // refill with the same rows leaves the list as it is.
    std::map<const QTableWidget*, std::vector<ListedRow>> listed_rows;

    // The library file as this window last read or wrote it.
    ConstructionBookSync book_sync;
    // The template edits' library writes, off the GUI thread; made with the first.
    std::unique_ptr<BackgroundFileWriter> library_writer;
    // Where the layout is kept (ui_layout.json).
    QString layout_path;

    // The undo snapshot of the current burst of sub-component edits: its target and the history
    // length right after it was pushed.
    std::optional<std::pair<ConstructionTargetKind, std::uint64_t>> undo_burst_target;
    std::size_t undo_burst_size = 0;

    // Layout writes of a drag: at most one per interval, and one at its end.
    QTimer* layout_write_timer = nullptr;
    bool layout_write_pending = false;

    // The calculation editor: changes not yet in the row, and the row it was filled from.
    bool _construction_sublayer_detail_dirty = false;
    int _construction_sublayer_detail_row = -1;

    // The quiet autosave of the builder and the calculation editor.
    QTimer* _construction_autosave_timer = nullptr;
    bool _construction_builder_autosave_pending = false;
    bool _construction_sublayer_detail_autosave_pending = false;
    bool _construction_autosave_running = false;
    // The code the builder was filled with; until the user picks or types another, this stays the
    // chosen code and the quiet write leaves the stored code fields alone.
    QString builder_filled_code;
    bool builder_code_touched = false;
    // After a picker change the pickers (or the typed entry) give the code.
    bool builder_code_from_pickers = false;
    // The same for the calculation editor's code combos.
    QString detail_filled_code;
    bool detail_code_touched = false;

    // The active item's measurement contexts for the live estimate, built once per fill and dropped
    // on every change notice.
    std::shared_ptr<const ItemEstimateContexts> estimate_contexts;
    // While the tab announces a change it made itself: it refreshes afterwards as that change
    // needs, instead of on the notice.
    bool announcing_own_change = false;
};

} // namespace kelvoran::ui
