#pragma once
// The "Takeoff Types" tab's widgets (inherited by the window, so each keeps its name as a window
// member) and its window-side state (one member of the window).

#include "kelvoran/base/json_io.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_vocabulary.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;
QT_END_NAMESPACE

namespace kelvoran::ui {

struct ConstructionTabWidgets
{
    // Filters over the template lists.
    QComboBox* construction_category_combo = nullptr;
    QComboBox* construction_group_combo = nullptr;
    QComboBox* construction_family_combo = nullptr;
    QComboBox* construction_code_combo = nullptr;
    QComboBox* construction_user_group_filter = nullptr;
    QComboBox* construction_project_item_combo = nullptr;
    QPushButton* construction_btn_edit_project_item = nullptr;
    QPushButton* construction_btn_refresh_items = nullptr;

    QSplitter* construction_main_splitter = nullptr;
    QSplitter* construction_sub_editor_splitter = nullptr;

    // The left side: search, count, tool filter and the four lists.
    QLineEdit* construction_list_search = nullptr;
    QLabel* construction_list_count = nullptr;
    QComboBox* construction_tool_filter_combo = nullptr;
    QTabWidget* construction_left_tabs = nullptr;
    QTableWidget* construction_project_item_table = nullptr;
    QTableWidget* construction_earthwork_table = nullptr;
    QTableWidget* construction_auto_table = nullptr;
    QTableWidget* construction_type_table = nullptr;
    QPushButton* construction_btn_save_library = nullptr;

    // The right side: the builder (waits for its operations), the sub-component table, the detail
    // editor (waits for its operations).
    QGroupBox* construction_builder_box = nullptr;
    QLabel* construction_builder_hint = nullptr;
    QTableWidget* construction_sublayer_table = nullptr;
    QGroupBox* construction_detail_box = nullptr;
    QPushButton* construction_btn_apply_detail = nullptr;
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

    // The library file as this window last read or wrote it.
    ConstructionBookSync book_sync;
    // Where the layout is kept (ui_layout.json).
    QString layout_path;

    // The undo snapshot of the current burst of sub-component edits: its target and the history
    // length right after it was pushed.
    std::optional<std::pair<ConstructionTargetKind, std::uint64_t>> undo_burst_target;
    std::size_t undo_burst_size = 0;

    // Layout writes of a drag: at most one per interval, and one at its end.
    QTimer* layout_write_timer = nullptr;
    bool layout_write_pending = false;
};

} // namespace kelvoran::ui
