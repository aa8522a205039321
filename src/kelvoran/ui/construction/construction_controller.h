#pragma once
// The construction tab ("Takeoff Types"): its build, the one refresh, the four lists with their
// filters, the sub-component table of the edit target with its sync and persistence, the template
// library file and the layout file. Free functions taking the window first.

#include "kelvoran/quantities/live_estimate.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/ui/construction/construction_tab.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace construction_controller {

// Item data roles of the list rows.
inline constexpr int TAKEOFF_ROW_SOURCE_ROLE = Qt::UserRole;
inline constexpr int TAKEOFF_ROW_KIND_ROLE = Qt::UserRole + 10;
// The value of a list cell (a method, a footprint mode, a unit, a tool) beside the label it shows.
inline constexpr int CELL_VALUE_ROLE = Qt::UserRole + 20;

// Sets the detail block for its lifetime and restores the value it had, so that fills nest.
class DetailBlock
{
public:
    explicit DetailBlock(KelvoranQt& win);
    ~DetailBlock();
    DetailBlock(const DetailBlock&) = delete;
    DetailBlock& operator=(const DetailBlock&) = delete;

private:
    KelvoranQt& win_;
    bool previous_;
};

// ---- Building (construction_layout.cpp) -----------------------------------------------------------

// Builds the tab into the layout of its page, restores the saved layout (now and after the event
// loop has laid the tab out), wires the signals and refreshes once.
void setup_construction_tab(KelvoranQt& win, QVBoxLayout* layout);
// The tab's controls built disabled until their operations exist.
const std::vector<panels::PendingControl>& pending_controls();
// A button built disabled, carrying the operation that will enable it.
QPushButton* pending_button(const QString& text, const char* operation, const QString& tooltip = {});

// ---- List tables (construction_layout.cpp) --------------------------------------------------------

int _insert_takeoff_group_row(QTableWidget* table, const QString& tool);
bool _is_takeoff_group_row(const QTableWidget* table, int row);
int _table_source_row(const QTableWidget* table, int visible_row);
bool _select_table_source_row(QTableWidget* table, int source_row);
void _configure_takeoff_list_table(QTableWidget* table, int stretch_col, const std::map<int, int>& widths);
void _update_takeoff_list_count(KelvoranQt& win);

// ---- Layout file (construction_layout.cpp) --------------------------------------------------------

void _restore_construction_layout(KelvoranQt& win);
// A request from a resize or splitter move: written at once when no write happened in the last
// 500 ms, else once when that interval ends.
void _save_construction_layout(KelvoranQt& win);
// Writes a pending request now (the window's close handler).
void save_construction_layout_now(KelvoranQt& win);
std::vector<SavedCalcMethod> saved_calc_methods(KelvoranQt& win);
inline constexpr int LAYOUT_WRITE_INTERVAL_MS = 500;

// ---- Library (construction_lists.cpp) -------------------------------------------------------------

// Start-up: the library file into construction_types, then the tab refreshed.
void _load_construction_book(KelvoranQt& win);
// The library write of a project autosave: only a library this window changed; an unreadable
// file is left unchanged with a status line.
void write_library_after_autosave(KelvoranQt& win);
// The user's own library write ("Save library"), written before it returns: errors shown when
// show_errors.
bool write_library_for_user(KelvoranQt& win, bool show_errors);
// The library write of a template edit: planned here, written on the library's writer, so that a
// burst of edits makes one write and the window does not wait for the disk. A failure is reported
// in the status bar once the writer tells of it, and the library stays to be written.
void queue_library_write(KelvoranQt& win);
// Blocks until every library write handed over so far is on disk (or has failed and been reported):
// before anything reads the file back or writes it itself, and at close.
void finish_library_writes(KelvoranQt& win);
// "Save library".
void construction_save(KelvoranQt& win);

// ---- Refresh, lists and filters (construction_lists.cpp) ------------------------------------------

// What a refresh does to the sub-component table while the edit target stays the object the table
// shows, with nothing pending in the table or the editor and the object's rows as the table was
// filled with: Refill writes the rows anew; KeepRows leaves them as they are (a search or filter
// change, which changes nothing the rows show); Recolour leaves them and computes their budget
// colours anew (the item's measurements or type changed under them). In every case the selection
// and the editor end as a refill leaves them.
enum class TableRefill { Refill, KeepRows, Recolour };
void refresh_construction_tab(KelvoranQt& win, TableRefill table = TableRefill::Refill);
void _refresh_project_item_combo(KelvoranQt& win);
void _populate_project_item_table(KelvoranQt& win);
void _populate_earthwork_item_table(KelvoranQt& win);
void _populate_filter_combos(KelvoranQt& win);
std::vector<int> _filtered_type_indices(KelvoranQt& win, bool auto_rows = false);
void _populate_type_list_table(KelvoranQt& win, QTableWidget* table, const std::vector<int>& filtered,
                               int current);
QString _construction_search_text(const KelvoranQt& win);
std::optional<QString> _construction_tool_filter(const KelvoranQt& win);
bool _matches_construction_tool_filter(const KelvoranQt& win, const QString& tool,
                                       const Json& payload = Json::object());
QString _current_filter_value(const QComboBox* combo);
QString _current_standard(const KelvoranQt& win);

int _active_project_item_index(const KelvoranQt& win);
// The project item the tab stands on when its selector names none.
void _set_active_project_item_index(KelvoranQt& win, int item_index);
int _active_earthwork_index(const KelvoranQt& win);
int _selected_project_item_table_index(const KelvoranQt& win);
int _selected_earthwork_table_index(const KelvoranQt& win);
void _select_project_item_table_row(KelvoranQt& win, int item_index);
// The project item selector at the entry of item_index (its first entry when none), its signal quiet.
void _set_project_item_combo(KelvoranQt& win, int item_index);
void _select_earthwork_table_row(KelvoranQt& win, int earthwork_index);
QTableWidget* _current_type_table(const KelvoranQt& win);
int _selected_type_row(const KelvoranQt& win);
void _sync_type_row(KelvoranQt& win, int row);
// (name, tool) of the edit target.
std::pair<QString, QString> _active_target_label_and_tool(const KelvoranQt& win);

// Combo cells and cell texts.
void _set_combo_text(QComboBox* combo, const QString& value);
// A list cell: its text the chosen entry's label, its value (CELL_VALUE_ROLE) the entry's data, and
// a combo box as its editor, so that a long table makes no widget per cell.
void _set_combo_cell(KelvoranQt& win, QTableWidget* table, int row, int column, const QStringList& options,
                     const QString& current);
void _set_editable_combo_cell(KelvoranQt& win, QTableWidget* table, int row, int column,
                              const QStringList& options, const QString& current);
// The item of a cell, made when the cell has none.
QTableWidgetItem* ensure_table_item(QTableWidget* table, int row, int column);
// A list cell's value, else its text; trimmed.
QString _cell(const QTableWidget* table, int row, int column);

// Handlers.
void construction_on_type_selected(KelvoranQt& win);
void construction_on_type_changed(KelvoranQt& win);
void construction_on_project_item_selected(KelvoranQt& win);
void construction_on_project_item_table_selected(KelvoranQt& win);
void construction_on_earthwork_table_selected(KelvoranQt& win);
void construction_on_left_tab_changed(KelvoranQt& win, int index);
void construction_edit_selected_project_item(KelvoranQt& win);
void _on_filter_changed(KelvoranQt& win, int level);
void _on_user_group_filter_changed(KelvoranQt& win);
void _on_construction_search_changed(KelvoranQt& win);

// ---- Sub-component table (construction_sublayers.cpp) ---------------------------------------------

// A deep copy of the edit target's sub-components.
std::vector<Json> _active_sublayer_rows(const KelvoranQt& win);
void _populate_sublayers(KelvoranQt& win);
std::vector<Json> _collect_sublayers(KelvoranQt& win);
Json _sublayer_payload_from_row(KelvoranQt& win, int row);
void _write_sublayer_payload(KelvoranQt& win, int row, const Json& payload);
void _refresh_sublayer_display_cells(KelvoranQt& win, int row, const Json& payload);
// The row's budget issues as its colours and tooltip.
void refresh_row_budget_warning(KelvoranQt& win, int row, const Json& payload);
int _selected_sublayer_row(const KelvoranQt& win);
QString _sublayer_storage_code(const KelvoranQt& win, const QString& code);

void _sync_active_sublayers(KelvoranQt& win, bool update_views = true, bool force = false);
void _flush_active_sublayer_edits(KelvoranQt& win, bool update_views = false, bool force = true);
void _persist(KelvoranQt& win);
void _persist_target(KelvoranQt& win);
void construction_on_sublayer_changed(KelvoranQt& win);
void construction_on_sublayer_selected(KelvoranQt& win);

// The table no longer stands for any object: after an undo or a replaced project its rows must not
// be written anywhere.
void forget_table_target(KelvoranQt& win);
// Moves the stored indices of the edit target to where its object now is.
void follow_edit_target(KelvoranQt& win);
// Whether the "Takeoff Types" page is the current main tab.
bool construction_tab_shown(const KelvoranQt& win);
// Whether the table shows the current edit target as stored: the same object, whose rows are the
// ones the table was filled with, and no edit pending in the table or the editor.
bool table_shows_edit_target(KelvoranQt& win);
// The rows stay; their budget colours are computed anew when recolour, and the selection and the
// editor end as a refill of the same rows leaves them.
void keep_sublayer_rows(KelvoranQt& win, bool recolour);

// ---- Calculation editor (construction_editor.cpp) -------------------------------------------------

QWidget* build_detail_panel(KelvoranQt& win);
void wire_detail_editor(KelvoranQt& win);
// A number field of the tab: 0 to 1,000,000, four decimals, step 0.1.
QDoubleSpinBox* _calc_spin();
void _style_primary_apply_button(QPushButton* button);
// Selects the entry whose data is value, else the first.
void _set_combo_current(QComboBox* combo, const QString& value);
// Saved methods and the method groups of the tool; current selected (its "custom" entry when absent).
void _populate_calc_combo(KelvoranQt& win, QComboBox* combo, const QString& tool,
                          const std::optional<QString>& current);

void _populate_sublayer_detail(KelvoranQt& win);
void _populate_sublayer_source_combo(KelvoranQt& win, int current_row, const Json& params);
// The row's payload with the editor's values laid over it.
Json _detail_payload(KelvoranQt& win, int row);
void _mark_sublayer_detail_dirty(KelvoranQt& win);
void _set_sublayer_detail_dirty(KelvoranQt& win, bool dirty);
void _apply_sublayer_detail_to_row(KelvoranQt& win, int row, bool quiet_autosave = false);
void construction_apply_sublayer_detail(KelvoranQt& win);
// Before a save or a list change: pending editor changes go into the row they were made on.
void _confirm_sublayer_detail_applied_or_discarded(KelvoranQt& win);
void _on_sublayer_method_changed(KelvoranQt& win, const QString& method);
void construction_insert_formula_token(KelvoranQt& win, const QString& token);
std::set<QString> _used_formula_parameter_tokens(const QString& text);
QString _formula_text_for_parameter_highlight(KelvoranQt& win);
void _update_sublayer_parameter_highlights(KelvoranQt& win);
void construction_save_calc_method(KelvoranQt& win);
void construction_delete_calc_method(KelvoranQt& win);
// Four code level combos (the builder's or the editor's) along a code's chain: the top level, then
// the children of each chosen level; each selects its level's code, else its placeholder entry.
using CodeLevelCombos = std::array<QComboBox*, 4>;
void fill_code_levels_along(KelvoranQt& win, const CodeLevelCombos& combos, const QString& code);
// Levels 2 to 4 refilled with the children of the level above, keeping the values given.
void refill_code_levels(KelvoranQt& win, const CodeLevelCombos& combos, const std::array<QString, 4>& values);
void _populate_sublayer_code_combos(KelvoranQt& win, const QString& code);
void _on_sublayer_code_changed(KelvoranQt& win, int level);
QString _selected_sublayer_code(KelvoranQt& win);
void _update_sublayer_code_preview(KelvoranQt& win, const QString& fallback);

// The live estimate over the active item's contexts, built once and kept until a change notice or
// another item.
std::shared_ptr<const ItemEstimateContexts> active_estimate_contexts(KelvoranQt& win);
void drop_estimate_contexts(KelvoranQt& win);
std::optional<BudgetEstimate> _estimate_budget_qty_for_active_item(KelvoranQt& win, const Json& payload);
void _update_sublayer_preview(KelvoranQt& win);
// Amber cells with the issues as tooltip; default colours without issues.
void _set_table_row_budget_warning(QTableWidget* table, int row, const QStringList& issues);

// ---- Takeoff type builder (construction_builder.cpp) ----------------------------------------------

inline constexpr int TAKEOFF_AUTOSAVE_MS = 700;
QGroupBox* build_takeoff_builder(KelvoranQt& win);
void wire_takeoff_builder(KelvoranQt& win);
QString _default_unit_for_tool_name(const KelvoranQt& win, const QString& display_tool);
// The item's four code fields from a base code and its chain.
void apply_project_item_code_policy(KelvoranQt& win, Item& item, const QString& base_code);
// The builder's record of an item: its template record, its code completed from the filters.
Json builder_item_template_payload(KelvoranQt& win, const Item& item);
Json _active_takeoff_payload(KelvoranQt& win);
void _populate_takeoff_builder(KelvoranQt& win);
void _populate_builder_code_combos(KelvoranQt& win, const QString& code);
QString _selected_builder_code(KelvoranQt& win);
void _update_builder_code_preview(KelvoranQt& win, const QString& fallback = {});
void _apply_builder_typed_code(KelvoranQt& win);
void _on_builder_code_changed(KelvoranQt& win, int level);
void construction_on_builder_tool_changed(KelvoranQt& win);
void _schedule_takeoff_autosave(KelvoranQt& win, bool builder = false, bool sublayer_detail = false);
void _run_takeoff_autosave(KelvoranQt& win);
bool _sublayer_detail_editor_has_focus(const KelvoranQt& win);
bool _takeoff_builder_editor_has_focus(const KelvoranQt& win);
void _autosave_takeoff_builder_payload(KelvoranQt& win);
// "Apply takeoff type": the full write into the edit target with its follow-up.
void construction_apply_takeoff_builder(KelvoranQt& win);
void _sync_project_item_measurements_after_tool_change(KelvoranQt& win, int item_index);

// Change notices: a replaced project merges its library into the user's; an undo refills the table
// from the restored records; re-sorted items keep the edit target.
void on_change(KelvoranQt& win, Change changes);

} // namespace construction_controller

} // namespace kelvoran::ui
