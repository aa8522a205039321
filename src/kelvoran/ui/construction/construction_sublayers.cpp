// The construction tab's sub-component table: filled from the edit target, read back, and written
// into the one object it was filled from, found by identity; the undo step of a burst of edits;
// the persist steps; and the change notices that keep the table in step.

#include "kelvoran/ui/construction/construction_controller.h"

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/sublayer_payload.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/change_turns.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFuture>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace kelvoran::ui::construction_controller {

namespace {

// Refuses negative numbers before the cast, so the -1 that the lookups below return for "none" is
// not an index. With a size of 3, 0 to 2 pass and -1 and 3 do not.
bool valid_index(int index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

void set_text_cell(QTableWidget* table, int row, int column, const QString& text)
{
    ensure_table_item(table, row, column)->setText(text);
}

void set_read_only_cell(QTableWidget* table, int row, int column, const QString& text)
{
    QTableWidgetItem* cell = ensure_table_item(table, row, column);
    cell->setText(text);
    // Only the editable flag is cleared. The cell keeps its others, so a click on it can still
    // select the row.
    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
}

// The row's full payload travels as JSON text in the user data of its code cell, where
// _write_sublayer_payload puts it. A missing cell, no text, text that does not parse and JSON that
// is not an object all give an empty object, so callers can read members without a check of their
// own.
Json stored_payload(const QTableWidget* table, int row)
{
    const QTableWidgetItem* cell = table ? table->item(row, SUB_COL_CODE) : nullptr;
    if (cell == nullptr)
        return Json::object();
    const QString text = cell->data(Qt::UserRole).toString();
    if (text.isEmpty())
        return Json::object();
    try {
        Json payload = parse_json(to_utf8(text));
        return payload.is_object() ? payload : Json::object();
    } catch (...) {
        return Json::object();
    }
}

SublayerCells cells_of_row(KelvoranQt& win, int row)
{
    const QTableWidget* table = win.construction_sublayer_table;
    SublayerCells cells;
    cells.code = _sublayer_storage_code(win, _cell(table, row, SUB_COL_CODE));
    // The cell shows the stored code's storage form; while it still does, the row keeps the code it
    // has (a numbered or finer code the tree does not list), rather than the form shown.
    const Json stored = stored_payload(table, row);
    // evs_class is asked first and evs_code only when it is blank.
    QString stored_code = _text(member(stored, "evs_class")).trimmed();
    if (stored_code.isEmpty())
        stored_code = _text(member(stored, "evs_code")).trimmed();
    // Both sides are compared in storage form. If a row held A1010.10 and its storage form were
    // A1010, a cell still reading A1010 would give back A1010.10, while a cell changed to A1020
    // would give A1020.
    if (!stored_code.isEmpty() && _sublayer_storage_code(win, stored_code) == cells.code)
        cells.code = stored_code;
    cells.name = _cell(table, row, SUB_COL_LAYER);
    cells.unit = _cell(table, row, SUB_COL_UNIT);
    cells.calc = _cell(table, row, SUB_COL_CALC);
    cells.formula = _cell(table, row, SUB_COL_FORMULA);
    cells.footprint = _cell(table, row, SUB_COL_FOOTPRINT);
    cells.offset = _cell(table, row, SUB_COL_OFFSET);
    cells.group = _cell(table, row, SUB_COL_GROUP);
    cells.package = _cell(table, row, SUB_COL_PACKAGE);
    return cells;
}

bool focus_in_table(const KelvoranQt& win)
{
    const QWidget* table = win.construction_sublayer_table;
    // An open cell editor or a combo in a cell is a descendant of the table, so the walk goes up
    // the parents instead of comparing the focus widget alone. It ends at the window, or at once
    // when nothing has the focus.
    for (const QWidget* widget = QApplication::focusWidget(); widget != nullptr && widget != &win;
         widget = widget->parentWidget()) {
        if (widget == table)
            return true;
    }
    return false;
}

// Tries the last known position first and searches the list only when another item stands there.
// If the item was at 2 and the one at 0 was deleted, items[2] no longer has the uid and the search
// returns 1. The result is -1 when the item is gone.
int item_index_by_uid(const KelvoranQt& win, std::uint64_t uid, int hint)
{
    if (valid_index(hint, win.takeoff_section().items.size()) &&
        win.takeoff_section().items[static_cast<std::size_t>(hint)].uid() == uid)
        return hint;
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        if (win.takeoff_section().items[i].uid() == uid)
            return static_cast<int>(i);
    }
    return -1;
}

// The same lookup as for items, by the measurement's id: the hint first, then the first match in
// the list, else -1.
int earthwork_index_by_id(const KelvoranQt& win, int id, int hint)
{
    if (valid_index(hint, win.takeoff_section().earthworks.size()) &&
        win.takeoff_section().earthworks[static_cast<std::size_t>(hint)].id == id)
        return hint;
    for (std::size_t i = 0; i < win.takeoff_section().earthworks.size(); ++i) {
        if (win.takeoff_section().earthworks[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

// Templates are told apart by their key text. Where two entries have the same key, a fitting hint
// decides between them; without one the first match is taken.
int template_index_by_key(const KelvoranQt& win, const QString& key, int hint)
{
    if (valid_index(hint, win.price_section().construction_types.size()) &&
        construction_type_key_text(win.price_section().construction_types[static_cast<std::size_t>(hint)]) ==
            key)
        return hint;
    for (std::size_t i = 0; i < win.price_section().construction_types.size(); ++i) {
        if (construction_type_key_text(win.price_section().construction_types[i]) == key)
            return static_cast<int>(i);
    }
    return -1;
}

// The object the table was filled from, where it is now.
int table_target_index(const KelvoranQt& win)
{
    // Works from the table_* fields that the last fill recorded, not from the edit mode, which may
    // already name another target. That keeps rows of the old target from being written into the
    // new one.
    const ConstructionTabState& state = *win._construction;
    switch (state.table_kind) {
    case ConstructionTargetKind::Item:
        return item_index_by_uid(win, state.table_item_uid, state._construction_active_item_index);
    case ConstructionTargetKind::Earthwork:
        return earthwork_index_by_id(win, state.table_earthwork_id,
                                     state._construction_active_earthwork_index);
    case ConstructionTargetKind::Template:
        return template_index_by_key(win, state.table_template_key, state.table_template_index);
    case ConstructionTargetKind::None:
        break;
    }
    return -1;
}

// Paired with the table kind in push_undo_for_burst, so an item and an earthwork with the same
// number stay distinct. Templates get 0, which is enough because _sync_active_sublayers pushes no
// undo step for them.
std::uint64_t target_identity(const ConstructionTabState& state)
{
    switch (state.table_kind) {
    case ConstructionTargetKind::Item:
        return state.table_item_uid;
    case ConstructionTargetKind::Earthwork:
        return static_cast<std::uint64_t>(state.table_earthwork_id);
    default:
        return 0;
    }
}

// One "Edit sublayers" step per burst of edits on one target: a new one when the target changed or
// anything else was pushed (or undone) since.
void push_undo_for_burst(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    const std::pair<ConstructionTargetKind, std::uint64_t> target{state.table_kind, target_identity(state)};
    // The stack size shows whether anything was pushed since. If this burst's step made it 5, the
    // next edit at 5 joins that step, and at 6 it opens a new one. A push that was then undone
    // brings the size back to 5 but leaves an entry on the redo stack, hence the last test.
    if (state.undo_burst_target && *state.undo_burst_target == target &&
        win.history_section()._undo_stack.size() == state.undo_burst_size &&
        !win.history_section()._undo_stack.empty() && win.history_section()._redo_stack.empty())
        return;
    state_controller::push_undo(win, QStringLiteral("Edit sublayers"));
    state.undo_burst_target = target;
    // Read after the push, so the size includes the burst's own step. Read before it, the next
    // edit would never match and each would open a step of its own.
    state.undo_burst_size = win.history_section()._undo_stack.size();
}

// The item's row of the Project items list and its entry in the item combo after an edit of its
// sub-components: the number of them is all that an edit here can change in either.
void update_project_item_row(KelvoranQt& win, int index)
{
    if (!valid_index(index, win.takeoff_section().items.size()))
        return;
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
    const QString count = QString::number(item.subcomponents.size());
    if (QTableWidget* table = win.construction_project_item_table) {
        // The new count is not a user's edit, so the table must not report it as a changed cell.
        const QSignalBlocker blocker(table);
        for (int row = 0; row < table->rowCount(); ++row) {
            // A table row need not stand at the item's index, so the row is found through its
            // source index.
            if (_table_source_row(table, row) == index) {
                if (QTableWidgetItem* cell = table->item(row, 4))
                    cell->setText(count);
                break;
            }
        }
    }
    if (QComboBox* combo = win.construction_project_item_combo) {
        const int entry = combo->findData(index);
        // findData gives -1 for an index the combo does not list, and entry 0 is left alone too.
        if (entry > 0) {
            const QSignalBlocker blocker(combo);
            // Index 2 with four sub-components reads "3. Name [Tool] (4 sub)". The last three
            // texts go in through one arg call, so a "%3" inside an item's name is not taken for a
            // place marker.
            combo->setItemText(entry, QStringLiteral("%1. %2 [%3] (%4 sub)")
                                          .arg(index + 1)
                                          .arg(item.name, item_display_tool(item), count));
        }
    }
}

// Every row's budget colours over the item's contexts, built once for all rows and the editor.
void recolour_sublayer_rows(KelvoranQt& win)
{
    // Dropped first, so that the colours are worked out over the records as they are now and not
    // over contexts built before the change.
    drop_estimate_contexts(win);
    guarded_step(win, "_refresh_sublayer_budget_warnings", [&win] {
        QTableWidget* rows = win.construction_sublayer_table;
        // The payload comes from the cells as they stand, so the colours also reflect edits that
        // are not yet stored.
        for (int row = 0; row < rows->rowCount(); ++row)
            refresh_row_budget_warning(win, row, _sublayer_payload_from_row(win, row));
    });
}

} // namespace

// Marks changes to the table as the program's own for as long as the object lives;
// construction_on_sublayer_changed returns early while the flag is set. The earlier value is kept
// so that blocks can nest.
DetailBlock::DetailBlock(KelvoranQt& win)
    : win_(win)
    , previous_(win._construction->_construction_detail_block)
{
    win._construction->_construction_detail_block = true;
}

DetailBlock::~DetailBlock()
{
    // Restores the earlier value rather than false. When _write_sublayer_payload calls
    // refresh_row_budget_warning, the inner block ends first and the outer one must stay in force.
    win_._construction->_construction_detail_block = previous_;
}

void refresh_row_budget_warning(KelvoranQt& win, int row, const Json& payload)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr || row < 0 || row >= table->rowCount())
        return;
    const std::shared_ptr<const ItemEstimateContexts> contexts = active_estimate_contexts(win);
    const QString tool = _active_target_label_and_tool(win).second;
    // Without contexts the openings are unknown and count as none; the checks on the payload
    // itself still run.
    QStringList issues =
        _sublayer_budget_issues(payload, tool, contexts ? contexts->stats.has_openings : false);
    if (contexts) {
        // The zero quantity check needs an estimate over the contexts, so it is left out when
        // there are none.
        const std::optional<BudgetEstimate> estimate =
            estimate_budget_qty(*contexts, payload, quantity_controller::quantity_calculator(win),
                                win.standard_section().unit_system);
        if (const std::optional<QString> zero = _zero_budget_issue_from_qty(estimate, &payload))
            issues << *zero;
    }
    DetailBlock block(win);
    // Colouring a cell makes the table emit its change signal, which would look like a user's
    // edit. Only the table's own signals are held back; its model still tells the view to repaint.
    const QSignalBlocker blocker(table);
    _set_table_row_budget_warning(table, row, issues);
}

QString _sublayer_storage_code(const KelvoranQt& win, const QString& code)
{
    return kelvoran::_sublayer_storage_code(win.standard_section().classification, win, code);
}

// Returns a copy of the rows of the target the edit mode names now, which may differ from the one
// the table was filled from. No active target, or a template whose sub-components are not an
// array, gives an empty list.
std::vector<Json> _active_sublayer_rows(const KelvoranQt& win)
{
    const ConstructionTabState& state = *win._construction;
    if (state._construction_edit_mode == QLatin1String("item")) {
        const int index = _active_project_item_index(win);
        return index >= 0 ? win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents
                          : std::vector<Json>{};
    }
    if (state._construction_edit_mode == QLatin1String("earthwork")) {
        const int index = _active_earthwork_index(win);
        return index >= 0 ? win.takeoff_section().earthworks[static_cast<std::size_t>(index)].subcomponents
                          : std::vector<Json>{};
    }
    if (!valid_index(state._construction_active_row, win.price_section().construction_types.size()))
        return {};
    const Json& subs = member(
        win.price_section().construction_types[static_cast<std::size_t>(state._construction_active_row)],
        "subcomponents");
    return subs.is_array() ? std::vector<Json>(subs.begin(), subs.end()) : std::vector<Json>{};
}

int _selected_sublayer_row(const KelvoranQt& win)
{
    const QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr || table->selectionModel() == nullptr)
        return -1;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    // With several rows selected this is the first one the selection model lists, which need not
    // be the topmost.
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Rewrites the three cells that are derived from the payload and cannot be edited. It blocks no
// signals itself: both callers here hold a DetailBlock and a signal blocker around it.
void _refresh_sublayer_display_cells(KelvoranQt& win, int row, const Json& payload)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr || row < 0 || row >= table->rowCount())
        return;
    set_read_only_cell(table, row, SUB_COL_BASIS, _sublayer_basis_text(payload));
    set_read_only_cell(table, row, SUB_COL_PARAMS, _sublayer_params_text(payload));
    set_read_only_cell(table, row, SUB_COL_RESULT_UNIT, _sublayer_result_unit(payload));
}

void _write_sublayer_payload(KelvoranQt& win, int row, const Json& payload)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr || row < 0 || row >= table->rowCount())
        return;
    DetailBlock block(win);
    const QSignalBlocker blocker(table);
    const SublayerCells cells = sublayer_fill_cells(payload);
    set_text_cell(table, row, SUB_COL_CODE, _sublayer_storage_code(win, cells.code));
    // The whole payload is stored beside the visible text, so fields that have no column are still
    // there when the row is read back. cells_of_row also needs it to recover a code finer than the
    // one shown.
    ensure_table_item(table, row, SUB_COL_CODE)->setData(Qt::UserRole, from_utf8(dump_json(payload, -1)));
    set_text_cell(table, row, SUB_COL_LAYER, cells.name);
    set_text_cell(table, row, SUB_COL_FORMULA, cells.formula);
    set_text_cell(table, row, SUB_COL_OFFSET, cells.offset);
    set_text_cell(table, row, SUB_COL_GROUP, cells.group);
    set_text_cell(table, row, SUB_COL_PACKAGE, cells.package);

    _set_combo_cell(win, table, row, SUB_COL_CALC, CALC_OPTIONS(), cells.calc);
    _set_combo_cell(win, table, row, SUB_COL_FOOTPRINT, FOOTPRINT_OPTIONS(), cells.footprint);
    _set_editable_combo_cell(win, table, row, SUB_COL_UNIT, UNIT_OPTIONS(), cells.unit);
    _refresh_sublayer_display_cells(win, row, payload);
    // A fill colours its rows once its target is known; a single row write colours its own row.
    if (!win._construction->_construction_detail_block_filling)
        refresh_row_budget_warning(win, row, payload);
}

// Lays the visible cells over the stored payload, so the result holds edits made in the table as
// well as the fields no column shows. A row out of range gives an empty object.
Json _sublayer_payload_from_row(KelvoranQt& win, int row)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr || row < 0 || row >= table->rowCount())
        return Json::object();
    return sublayer_payload_from_cells(stored_payload(table, row), cells_of_row(win, row));
}

std::vector<Json> _collect_sublayers(KelvoranQt& win)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr)
        return {};
    std::vector<std::pair<Json, SublayerCells>> rows;
    rows.reserve(static_cast<std::size_t>(table->rowCount()));
    for (int row = 0; row < table->rowCount(); ++row)
        rows.emplace_back(stored_payload(table, row), cells_of_row(win, row));
    return collect_sublayer_rows(rows);
}

void _populate_sublayers(KelvoranQt& win)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr)
        return;
    ConstructionTabState& state = *win._construction;
    // The rows, the selected row and the focus are all read before the table is emptied, because
    // emptying it loses the selection.
    const std::vector<Json> records = _active_sublayer_rows(win);
    const int selected = _selected_sublayer_row(win);
    const bool had_focus = focus_in_table(win);
    // The saved methods are read once for the whole fill (a refresh has read them already).
    const bool own_cache = !state._construction_saved_calc_methods_cache.has_value();
    // Only the call that filled the cache clears it again; one set up by a surrounding refresh
    // stays for the rest of that refresh.
    if (own_cache)
        state._construction_saved_calc_methods_cache = saved_calc_methods(win);
    {
        DetailBlock block(win);
        const QSignalBlocker blocker(table);
        win._construction->_construction_detail_block_filling = true;
        table->setUpdatesEnabled(false);
        // Going through zero rows discards the old items and cell widgets, so nothing of the
        // previous target remains in a row that is used again.
        table->setRowCount(0);
        table->setRowCount(static_cast<int>(records.size()));
        for (int row = 0; row < static_cast<int>(records.size()); ++row)
            _write_sublayer_payload(win, row, records[static_cast<std::size_t>(row)]);
        // The selection is kept by row number and only if the user was in the table. If row 4 was
        // selected and three rows remain, row 0 is taken.
        if (table->rowCount() > 0 && had_focus)
            table->selectRow(selected >= 0 && selected < table->rowCount() ? selected : 0);
        table->setUpdatesEnabled(true);
        win._construction->_construction_detail_block_filling = false;
    }
    if (own_cache)
        state._construction_saved_calc_methods_cache.reset();
    state._construction_sublayers_dirty = false;

    // The object these rows belong to, by identity, so that they are written back into it alone.
    state.table_kind = ConstructionTargetKind::None;
    if (state._construction_edit_mode == QLatin1String("item")) {
        const int index = _active_project_item_index(win);
        if (index >= 0) {
            state.table_kind = ConstructionTargetKind::Item;
            state.table_item_uid = win.takeoff_section().items[static_cast<std::size_t>(index)].uid();
            state._construction_active_item_index = index;
        }
    } else if (state._construction_edit_mode == QLatin1String("earthwork")) {
        const int index = _active_earthwork_index(win);
        if (index >= 0) {
            state.table_kind = ConstructionTargetKind::Earthwork;
            state.table_earthwork_id = win.takeoff_section().earthworks[static_cast<std::size_t>(index)].id;
        }
    } else if (valid_index(state._construction_active_row, win.price_section().construction_types.size())) {
        state.table_kind = ConstructionTargetKind::Template;
        state.table_template_index = state._construction_active_row;
        state.table_template_key = construction_type_key_text(
            win.price_section().construction_types[static_cast<std::size_t>(state._construction_active_row)]);
    }
    // The baseline is what the table gives back right after the fill, not the records themselves.
    // Reading a row back may tidy it, and compared with the records that would look like an edit.
    state.table_baseline = _collect_sublayers(win);
    // The records as stored are kept as well, so that table_shows_edit_target can tell when they
    // were changed from elsewhere.
    state.table_source_rows = records;
    recolour_sublayer_rows(win);
    _populate_sublayer_detail(win);
}

bool construction_tab_shown(const KelvoranQt& win)
{
    return win.tabs != nullptr && win.tabs->currentWidget() == win.tab_constructions;
}

// Tells whether a refill would show nothing new: no pending edits in the table or the editor, no
// focus in the table, the same target by identity, and equal rows. Any doubt answers false.
bool table_shows_edit_target(KelvoranQt& win)
{
    const ConstructionTabState& state = *win._construction;
    if (win.construction_sublayer_table == nullptr || state._construction_sublayers_dirty ||
        state._construction_sublayer_detail_dirty || focus_in_table(win))
        return false;
    const QString& mode = state._construction_edit_mode;
    const std::vector<Json>* stored = nullptr;
    // Declared outside the branches because the pointer refers to it in template mode and must
    // still be valid at the final comparison. Items and earthworks are compared in place, without
    // a copy.
    std::vector<Json> template_rows;
    if (mode == QLatin1String("item")) {
        const int index = _active_project_item_index(win);
        if (index < 0 || state.table_kind != ConstructionTargetKind::Item ||
            win.takeoff_section().items[static_cast<std::size_t>(index)].uid() != state.table_item_uid)
            return false;
        stored = &win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents;
    } else if (mode == QLatin1String("earthwork")) {
        const int index = _active_earthwork_index(win);
        if (index < 0 || state.table_kind != ConstructionTargetKind::Earthwork ||
            win.takeoff_section().earthworks[static_cast<std::size_t>(index)].id != state.table_earthwork_id)
            return false;
        stored = &win.takeoff_section().earthworks[static_cast<std::size_t>(index)].subcomponents;
    } else {
        const int row = state._construction_active_row;
        // A template must match in both position and key text, so one that has moved in the list
        // counts as a different target here.
        if (!valid_index(row, win.price_section().construction_types.size()) ||
            state.table_kind != ConstructionTargetKind::Template || state.table_template_index != row)
            return false;
        const Json& entry = win.price_section().construction_types[static_cast<std::size_t>(row)];
        if (construction_type_key_text(entry) != state.table_template_key)
            return false;
        template_rows = _active_sublayer_rows(win);
        stored = &template_rows;
    }
    // The first comparison finds records changed since the fill, the second finds cells that no
    // longer read as they did then.
    return *stored == state.table_source_rows && _collect_sublayers(win) == state.table_baseline;
}

// Stands in for a refill when the rows themselves can stay: it brings the item index, the
// selection, the colours if asked for, and the editor into the state a refill would leave.
void keep_sublayer_rows(KelvoranQt& win, bool recolour)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr)
        return;
    ConstructionTabState& state = *win._construction;
    if (state._construction_edit_mode == QLatin1String("item"))
        state._construction_active_item_index = _active_project_item_index(win);
    // A refill clears the selection unless the table has the focus, and the editor follows.
    if (!focus_in_table(win)) {
        DetailBlock block(win);
        const QSignalBlocker blocker(table);
        table->clearSelection();
        // Clearing the selection leaves the current cell in place, so that is reset separately.
        table->setCurrentIndex(QModelIndex());
    }
    if (recolour)
        recolour_sublayer_rows(win);
    _populate_sublayer_detail(win);
}

// Gives up the rows in the table, pending edits included. With the kind at None even a forced sync
// finds no target, and with the burst reset the next edit opens a new undo step.
void forget_table_target(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    state.table_kind = ConstructionTargetKind::None;
    state._construction_sublayers_dirty = false;
    state.table_baseline.clear();
    state.undo_burst_target.reset();
}

// Moves the stored indexes to where the table's object stands after the lists changed. If the item
// at 3 is now at 2, the active index becomes 2; if it was deleted it becomes -1.
void follow_edit_target(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    const int index = table_target_index(win);
    switch (state.table_kind) {
    case ConstructionTargetKind::Item:
        state._construction_active_item_index = index;
        break;
    case ConstructionTargetKind::Earthwork:
        state._construction_active_earthwork_index = index;
        break;
    case ConstructionTargetKind::Template:
        state.table_template_index = index;
        // In the other modes the active row is not what the table shows, so only the template hint
        // moves.
        if (state._construction_edit_mode == QLatin1String("construction"))
            state._construction_active_row = index;
        break;
    case ConstructionTargetKind::None:
        break;
    }
}

void _sync_active_sublayers(KelvoranQt& win, bool update_views, bool force)
{
    ConstructionTabState& state = *win._construction;
    // Force skips only the dirty flag. The comparison with the baseline further down still
    // applies, so a forced call on an unedited table writes nothing.
    if (!force && !state._construction_sublayers_dirty)
        return;
    const int index = table_target_index(win);
    if (index < 0)
        return;
    const std::vector<Json> rows = _collect_sublayers(win);
    // An unedited table gives back what it was filled with; nothing to write then, also where
    // reading back would only tidy older rows.
    if (rows == state.table_baseline) {
        state._construction_sublayers_dirty = false;
        return;
    }
    const auto idx = static_cast<std::size_t>(index);
    switch (state.table_kind) {
    case ConstructionTargetKind::Item: {
        Item& item = win.takeoff_section().items[idx];
        // If the record already holds these rows there is no undo step and no write; only the
        // baseline moves on below.
        if (item.subcomponents != rows) {
            // The step is pushed before the rows are replaced, so that undo can bring back the old
            // ones. The item is then looked up again, and the write does not rest on a reference
            // taken before the push.
            push_undo_for_burst(win);
            Item& target = win.takeoff_section().items[idx];
            target.subcomponents = rows;
            // The class chain only: the item's own numbered code stays what it is.
            apply_item_class_chain(target, construction_code_chain(win, target.evs_class.trimmed()));
            // The refresh is needed only when the edited item is also the window's active one.
            if (update_views && win.active_item_index && *win.active_item_index == index)
                guarded_step(win, nullptr, [&win] { win._schedule_refresh_last_sublayers(); });
        }
        break;
    }
    case ConstructionTargetKind::Earthwork: {
        EarthworkMeasurement& earthwork = win.takeoff_section().earthworks[idx];
        if (earthwork.subcomponents != rows) {
            push_undo_for_burst(win);
            win.takeoff_section().earthworks[idx].subcomponents = rows;
            // _persist and _persist_target pass false and do their own saving afterwards, so that
            // work is not done twice.
            if (update_views) {
                guarded_step(win, nullptr, [&win, index] {
                    _populate_earthwork_item_table(win);
                    _select_earthwork_table_row(win, index);
                    win.refresh_summaries();
                    win.autosave_project();
                });
            }
        }
        break;
    }
    case ConstructionTargetKind::Template: {
        Json& row = win.price_section().construction_types[idx];
        const Json list = json_array_of(rows);
        // A template edit takes no undo step. It marks the book as changed instead, and only when
        // the list really differs.
        if (member(row, "subcomponents") != list) {
            row["subcomponents"] = list;
            state.book_sync.changed = true;
        }
        break;
    }
    case ConstructionTargetKind::None:
        return;
    }
    // The rows just written become the new baseline, so the next sync sees only later edits.
    // table_source_rows stays as filled, so table_shows_edit_target answers false while the record
    // differs from it.
    state.table_baseline = rows;
    state._construction_sublayers_dirty = false;
}

void _flush_active_sublayer_edits(KelvoranQt& win, bool update_views, bool force)
{
    ConstructionTabState& state = *win._construction;
    // A flush can be reached again from the steps it runs itself; the second flag makes such an
    // inner call return at once.
    if (state._construction_tab_block || state._construction_flushing_sublayers)
        return;
    state._construction_flushing_sublayers = true;
    try {
        // Changes held in the editor are settled first, because they may alter the row that is
        // collected and stored below.
        _confirm_sublayer_detail_applied_or_discarded(win);
        if (focus_in_table(win)) {
            // Text typed into a cell editor still open belongs to the table; the editor is left open.
            QTableWidget* table = win.construction_sublayer_table;
            const QModelIndex current = table->currentIndex();
            if (QWidget* editor = current.isValid() ? table->indexWidget(current) : nullptr) {
                if (auto* line = qobject_cast<QLineEdit*>(editor)) {
                    if (QTableWidgetItem* cell = table->item(current.row(), current.column())) {
                        // Only text that differs marks the table as edited, so an editor merely
                        // left open changes nothing. Editors that are not line edits are passed
                        // over by the cast above.
                        if (cell->text() != line->text()) {
                            const QSignalBlocker blocker(table);
                            cell->setText(line->text());
                            // With the table's signals blocked, construction_on_sublayer_changed
                            // does not run for this text, so the flag is set by hand.
                            state._construction_sublayers_dirty = true;
                        }
                    }
                }
            }
        }
        _sync_active_sublayers(win, update_views, force);
    } catch (...) {
        // Left set, the flag would make every later flush return at the top, and edits would no
        // longer be stored.
        state._construction_flushing_sublayers = false;
        throw;
    }
    state._construction_flushing_sublayers = false;
}

// Stores the table's rows first, so that the library write and the autosave both see the latest
// edits.
void _persist(KelvoranQt& win)
{
    _flush_active_sublayer_edits(win, false, true);
    queue_library_write(win);
    guarded_step(win, nullptr, [&win] { win.autosave_project(); });
}

void _persist_target(KelvoranQt& win)
{
    _flush_active_sublayer_edits(win, false, true);
    const QString& mode = win._construction->_construction_edit_mode;
    if (mode == QLatin1String("earthwork") || mode == QLatin1String("item")) {
        guarded_step(win, nullptr, [&win, &mode] {
            // The index comes from the table's recorded target, the object that was just written.
            // If it is gone the index is -1 and update_project_item_row does nothing.
            if (mode == QLatin1String("item"))
                update_project_item_row(win, table_target_index(win));
            win.refresh_summaries();
            win.autosave_project();
        });
        return;
    }
    // Templates live in the library, so they take the path that also queues its write. The second
    // flush in there finds the rows equal to the baseline and does not write them again.
    _persist(win);
}

// Handles one edit by the user in the table. Changes the program makes itself return here, or each
// cell written during a fill would be stored as an edit.
void construction_on_sublayer_changed(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    if (state._construction_tab_block || state._construction_detail_block)
        return;
    state._construction_sublayers_dirty = true;
    // A cell edited in the table wins over changes held in the editor.
    _set_sublayer_detail_dirty(win, false);
    _populate_sublayer_detail(win);
    _sync_active_sublayers(win, true, true);
    // The display cells follow the stored row at once.
    QTableWidget* table = win.construction_sublayer_table;
    for (int row = 0; table != nullptr && row < table->rowCount(); ++row) {
        const Json payload = _sublayer_payload_from_row(win, row);
        DetailBlock block(win);
        // Writing the derived cells must not report a change, or this handler would be started
        // again by its own output.
        const QSignalBlocker blocker(table);
        _refresh_sublayer_display_cells(win, row, payload);
    }
    _persist_target(win);
}

void construction_on_sublayer_selected(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    if (state._construction_tab_block)
        return;
    const int shown = state._construction_sublayer_detail_row;
    const int selected = _selected_sublayer_row(win);
    // Held changes go to the row they were made on before the editor is filled for the new one. If
    // the editor shows row 2 and the user selects row 5, row 2 gets them and then row 5 is shown.
    if (shown >= 0 && selected != shown && state._construction_sublayer_detail_dirty)
        _apply_sublayer_detail_to_row(win, shown);
    _populate_sublayer_detail(win);
}

void on_change(KelvoranQt& win, Change changes)
{
    // Until the tab has been built there is nothing to keep in step.
    if (win.construction_type_table == nullptr)
        return;
    drop_estimate_contexts(win);
    if (any_of(changes, Change::ProjectReplaced)) {
        // Done before anything else, so that no later flush can write the old project's rows into
        // the new one.
        forget_table_target(win);
        // The open reads the library file and writes it: the last edit is on disk first.
        finish_library_writes(win);
        // The read, merge and write of the library file run on a worker (on a loaded disk they
        // took a fifth of a second), over copies; the window then takes the merged list, and the
        // tab's refill comes in the turn after.
        using Merged = std::pair<ProjectLibraryMerge, ConstructionBookSync>;
        const QString path = win.price_section().construction_config_path;
        // One copy of the list is shared with the worker, which therefore reads nothing from the
        // window while it runs.
        auto types = std::make_shared<const std::vector<Json>>(win.price_section().construction_types);
        // The sync state is captured by value, and the lambda is mutable so that it can hand its
        // own copy back with the result. The window's state changes only once the merge has
        // finished.
        QFuture<Merged> merging =
            QtConcurrent::run([path, types, sync = win._construction->book_sync]() mutable {
                ProjectLibraryMerge merged = merge_project_construction_book(path, *types, *types, sync);
                return Merged(std::move(merged), std::move(sync));
            });
        // Copies of a QFuture share one result, so the test and the follow-up can each hold their
        // own after this function has returned.
        in_turns_once([merging] { return merging.isFinished(); },
                      [&win, merging] {
                          const Merged merged = merging.result();
                          win._construction->book_sync = merged.second;
                          win.price_section().construction_types = merged.first.types;
                          if (!merged.first.outcome.status.isEmpty())
                              set_status(win, merged.first.outcome.status);
                          in_the_next_turn([&win] { refresh_construction_tab(win); });
                      });
        return;
    }
    if (any_of(changes, Change::HistoryRestored)) {
        // The table's rows are older than the restored records: they go nowhere, and the table
        // shows the records as they now are.
        forget_table_target(win);
        refresh_construction_tab(win);
        return;
    }
    // Runs even while the tab is hidden, because the stored indexes must follow their objects at
    // once. A later flush or refresh would otherwise start from a position that now belongs to a
    // neighbour.
    if (any_of(changes, Change::ItemsChanged | Change::EarthworksChanged))
        follow_edit_target(win);
    // A hidden tab is refreshed when it is shown next; a change the tab announced itself is
    // followed by the refresh that change needs.
    if (any_of(changes, Change::ItemsChanged | Change::EarthworksChanged | Change::LibraryChanged |
                            Change::StandardChanged) &&
        !win._construction->announcing_own_change && construction_tab_shown(win))
        refresh_construction_tab(win);
}

} // namespace kelvoran::ui::construction_controller
