#pragma once
// The active item's sub-component table under the item tree ("Selected item sub-layers"): its fill
// from the row records, the records rebuilt from an item, cell edits, the code picker, footprint
// modes, row moves, adding and deleting rows. Every edit that changes an item pushes one labelled
// undo step first, writes into the item's sub-components and requests a summary refresh (which
// refills the table and requests an autosave).
//
// Row records name their item by identity; every operation resolves it to the item's current
// index first, and records whose item has gone are cleared rather than acting on another item.
//
// Buttons of other window parts that act on the table's item go into the table's button row
// through add_table_button, after "Move".

#include "kelvoran/base/json_io.h"
#include "kelvoran/items/sublayer_table.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QComboBox;
class QPoint;
class QTableWidgetItem;
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace sublayer_table_controller {

// Undo labels of the table's edits.
inline constexpr const char* CODE_EDIT_UNDO = "Edit sublayer code";
inline constexpr const char* NAME_EDIT_UNDO = "Rename sublayer";
inline constexpr const char* FOOTPRINT_UNDO = "Change sublayer footprint";
inline constexpr const char* ADD_ROW_UNDO = "Add sublayer row";
inline constexpr const char* DELETE_ROWS_UNDO = "Delete sublayer rows";
inline constexpr const char* MOVE_ROWS_UNDO = "Move sublayer rows";

// ---- Fill ----------------------------------------------------------------------------------------

// Refills now: while an item is active the records are rebuilt from it first; otherwise records
// whose item has gone are cleared. Nothing while "Sub calc" is paused or without the table.
void refresh_last_sublayers(KelvoranQt& win);
// The records of one item (none for an index outside the list). Rows found on a Cut-out item are
// taken off it and handed to its linked Area item once the refill under way has ended.
void _rebuild_last_sublayers_meta_from_item(KelvoranQt& win, int item_idx);
// Sets the records shown while no item is active (the rows just stored on an item).
void set_table_records(KelvoranQt& win, std::vector<sublayer_table::SublayerTableMeta> records);
// The index of the item of that identity; -1 when it has gone.
int item_index_of_uid(const KelvoranQt& win, std::uint64_t uid);
// The item a record belongs to now: its index, found by identity; none when it has gone.
std::optional<int> record_item_index(const KelvoranQt& win, const sublayer_table::SublayerTableMeta& record);
// The sub-component a record stands for, or null.
Json* record_subcomponent(KelvoranQt& win, const sublayer_table::SublayerTableMeta& record);

// ---- Rows ----------------------------------------------------------------------------------------

// The rows of all selected cells, distinct, in ascending order.
std::vector<int> selected_rows(const KelvoranQt& win);
void _add_last_sublayer_row(KelvoranQt& win);
void _delete_last_sublayer_rows(KelvoranQt& win);
void _move_sublayer_rows(KelvoranQt& win, int direction);
void _move_sublayer_up(KelvoranQt& win);
void _move_sublayer_down(KelvoranQt& win);
// The item's sub-components in the order of the records; no sub-component is lost.
void _apply_sublayer_meta_order(KelvoranQt& win);

// ---- Cells ----------------------------------------------------------------------------------------

QComboBox* _build_fp_mode_combo(KelvoranQt& win, int row, const QString& mode);
void _on_sublayer_fp_mode_changed(KelvoranQt& win, int row, QComboBox* combo);
void _on_last_sublayer_changed(KelvoranQt& win, QTableWidgetItem* cell);
void _on_sublayer_cell_clicked_single(KelvoranQt& win, int row, int column);
void _start_sublayer_code_edit(KelvoranQt& win);
void _on_last_sublayer_double_clicked(KelvoranQt& win, int row, int column);
void _on_page_sublayer_context_menu(KelvoranQt& win, const QPoint& position);
void _change_page_sublayer_code(KelvoranQt& win, int row);

// After an edit of an item's rows: the item tree (its row counts and the item's class), the
// Takeoff Types tab and the summary refresh follow through the change notices.
void announce_item_change(KelvoranQt& win);

// Refill now, the budget now unless a summary refresh is running, and an autosave request.
void _force_sublayer_recalc(KelvoranQt& win);

// ---- Layout seam ---------------------------------------------------------------------------------

// Appends a button to the row under the table (after "Move").
void add_table_button(KelvoranQt& win, QWidget* button);

// Connects the table, its timers and the buttons and menu entries whose operations are here.
void connect_controls(KelvoranQt& win);

// The apply step of the table's entries (SublayerTableSeams::_apply_item_subcomponents) for a
// caller outside the table: whether it stored the rows, or none while its owner has not filled it.
std::optional<bool> apply_item_subcomponents(KelvoranQt& win, int item_index, const std::vector<Json>& rows,
                                             const QString& source, bool push_undo_step);

} // namespace sublayer_table_controller

} // namespace kelvoran::ui
