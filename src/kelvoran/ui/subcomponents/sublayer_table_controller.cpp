/*
 * Fills the sub-component table from records that point at rows of an item, and writes the user's
 * edits back through them. A record finds its item by uid and its row by position, so a change to
 * the row order must be followed by a rebuild of the records. Edits share one path: check the row,
 * push an undo step, change the stored row, then refresh and announce or save. Flags and signal
 * blockers keep the table's own filling from being taken for user input. Rows that end up on a
 * Cut-out item are handed to its Area item after the fill.
 */
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"

#include "kelvoran/codes/code_memory.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/prices/pricebook_builder_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/summary_controller.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_actions.h"
#include "kelvoran/ui/subcomponents/sublayer_classes.h"
#include "kelvoran/ui/subcomponents/sublayer_table_state.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <set>

namespace kelvoran::ui::sublayer_table_controller {

using sublayer_table::SublayerTableMeta;

namespace {

constexpr int kCodeEditDelayMs = 1200;

// Gives null for an index outside the list, -1 included, so results of a failed search can be
// passed straight in. The pointer leads into the item list itself: use it before anything that may
// add, remove or replace items.
Item* item_at(KelvoranQt& win, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size())
        return nullptr;
    return &win.takeoff_section().items[static_cast<std::size_t>(index)];
}

bool active_item_valid(const KelvoranQt& win)
{
    // The index may be unset or may have outlived its item, so callers test this before they
    // dereference it.
    return win.active_item_index && *win.active_item_index >= 0 &&
           static_cast<std::size_t>(*win.active_item_index) < win.takeoff_section().items.size();
}

// Sets a flag for a scope and clears it at the end, also when the scope is left by a failure.
class FlagScope
{
public:
    explicit FlagScope(bool& flag)
        : flag_(flag)
    {
        // The end of the scope sets false instead of the earlier value, so two scopes on the same
        // flag must not overlap.
        flag_ = true;
    }
    ~FlagScope() { flag_ = false; }
    // A copy would clear the flag when it died, while the first scope was still running.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// Rows of the linked Area item of a Cut-out item, so that a row given to the cut-out joins them.
std::vector<Json> linked_area_rows(KelvoranQt& win, int cutout_index)
{
    const auto& linked = win._sublayer_ui->seams._linked_area_item_for_cutout;
    // Without the seam, or without a linked item, the result is empty and the caller goes on with
    // the Cut-out item's own rows.
    if (!linked)
        return {};
    const std::optional<int> area = linked(win, cutout_index);
    // The rows are returned as a copy, so the caller can add to them without touching the Area
    // item.
    if (const Item* item = area ? item_at(win, *area) : nullptr)
        return item->subcomponents;
    return {};
}

// Rows found on a Cut-out item by a rebuild go, with its linked Area item's own, to that item. They
// stay on the Cut-out item until the promotion has taken them, so a failure loses none.
void hand_cutout_rows_on(KelvoranQt& win)
{
    const std::optional<std::uint64_t> pending = win._sublayer_ui->pending_cutout_uid;
    // Cleared before the work starts, so one request leads to one attempt even when a check below
    // ends it early.
    win._sublayer_ui->pending_cutout_uid.reset();
    const auto& promote = item_flow_seams(win)._promote_cutout_to_area;
    // The request holds a uid because the item's index may have changed since the rebuild; -1
    // stands for no request or an item that has gone.
    const int index = pending ? item_index_of_uid(win, *pending) : -1;
    if (index < 0 || !promote)
        return;
    const Item& cutout = win.takeoff_section().items[static_cast<std::size_t>(index)];
    // The item is checked again as it is now: it must still be a Cut-out item and still have rows
    // to give.
    if (cutout.typ != QLatin1String("Cutout") || cutout.subcomponents.empty())
        return;
    // The Area item's rows come first and the Cut-out item's follow. With rows A and B on the Area
    // item and C on the cut-out, the promotion gets A, B, C.
    std::vector<Json> rows = linked_area_rows(win, index);
    rows.insert(rows.end(), cutout.subcomponents.begin(), cutout.subcomponents.end());
    guarded_step(win, "cutout_sublayer_promote", [&] {
        // The item is searched for by uid after the promotion, which may have changed the list. If
        // the promotion throws, the clearing is skipped and the rows stay where they were.
        promote(win, index, rows);
        // The Cut-out item keeps none once its Area item holds them.
        if (Item* again = item_at(win, item_index_of_uid(win, *pending)))
            again->subcomponents.clear();
    });
}

void refresh_after_edit(KelvoranQt& win)
{
    // The refill is scheduled rather than run at once, so the cell or record being handled is not
    // replaced in the middle of its own handler.
    win._schedule_refresh_last_sublayers();
    announce_item_change(win);
}

void store_code(SublayerTableMeta& record, Json& sub, const QString& code)
{
    // The record and both keys of the stored row change together. The cell handler compares the
    // record's code and "evs_class" with the typed text, so a write to just one of them would make
    // an unchanged cell look edited.
    record.code = code;
    sub["evs_class"] = to_json(code);
    sub["evs_code"] = to_json(code);
}

// An automatic opening layer keeps the user's code or name for its kind and role.
void remember_opening_override(KelvoranQt& win, const Json& sub, const char* key, const QString& value)
{
    // Rows of other types keep their edit on the row alone.
    if (json_to_qstring(member(sub, "type")) != QLatin1String("opening_auto"))
        return;
    const QString kind = json_to_qstring(member(sub, "kind")).trimmed();
    const QString role = json_to_qstring(member(sub, "role")).trimmed();
    // Kind and role together address the override, so a row that lacks either has no place to
    // store one.
    if (kind.isEmpty() || role.isEmpty())
        return;
    // The overrides are saved only when the setter reports true.
    if (set_opening_layer_override(win.memory_section()._opening_layer_overrides, kind, role, key, value))
        save_opening_layer_overrides(win);
}

void fill_row(KelvoranQt& win, QTableWidget* table, int row, const SublayerTableMeta& record)
{
    auto make = [](const QString& text) { return new QTableWidgetItem(text); };
    // Columns are 0 code, 1 name, 2 calculation, 3 footprint mode and 4 budget group. The handlers
    // below test for 0, 1 and 3 by number, so a change of order here must be made there too.
    QTableWidgetItem* code = make(sublayer_table::code_cell_text(record.code));
    QTableWidgetItem* layer = make(record.name);
    QTableWidgetItem* calc = make(record.calc);
    const QString group = record.bundle_name.trimmed();
    QTableWidgetItem* budget = make(group);
    // The hue comes from the code, so rows with the same code share a tint; the low alpha of 40
    // lets the table's background show through. A row without a code stays untinted.
    if (!record.code.isEmpty()) {
        const QColor tint = QColor::fromHsv(sublayer_table::code_tint_hue(record.code), 80, 255, 40);
        for (QTableWidgetItem* cell : {code, layer, budget})
            cell->setBackground(tint);
    }
    // This comes after the tint because a grouped row's budget cell gets its own background in
    // place of the code's colour.
    if (!group.isEmpty()) {
        layer->setToolTip(QStringLiteral("Budget group: ") + group);
        budget->setToolTip(QStringLiteral("Grouped sublayers are shown as one row in budget."));
        budget->setBackground(QColor(58, 72, 88, 180));
    }
    table->setItem(row, 0, code);
    table->setItem(row, 1, layer);
    table->setItem(row, 2, calc);
    table->setItem(row, 4, budget);
    // The footprint column holds a live combo box instead of an item. It is built for this row
    // number, which is why a refill makes new ones.
    table->setCellWidget(row, 3, _build_fp_mode_combo(win, row, record.footprint_mode));
}

std::optional<QString> pick_code(KelvoranQt& win, const QString& preset)
{
    return standard_controller::pick_evs_class(win, preset);
}

// A code chosen for a row: stored with its undo step, then the item's class and the refresh.
bool apply_picked_code(KelvoranQt& win, int row, const QString& code)
{
    auto& records = win._last_added_sublayers_meta;
    // The picker may have been open for a while, so the row number is checked against the records
    // as they are now.
    if (row < 0 || static_cast<std::size_t>(row) >= records.size())
        return false;
    // Both the item and the stored row must be found before the undo step is pushed; otherwise a
    // refused pick would leave an undo step that changes nothing.
    const std::optional<int> index = record_item_index(win, records[row]);
    if (!index || record_subcomponent(win, records[row]) == nullptr)
        return false;
    state_controller::push_undo(win, QString::fromLatin1(CODE_EDIT_UNDO));
    // Looked up after the undo step, so the write does not go through a pointer taken before it.
    Json* sub = record_subcomponent(win, records[row]);
    store_code(records[row], *sub, code);
    remember_opening_override(win, *sub, "evs_class", code);
    // The item's class is worked out from its rows, so the new code must already be stored here.
    sublayer_classes::_auto_set_item_evs_from_subs(win, *index);
    refresh_after_edit(win);
    return true;
}

// Double-clicks on the Code column open the code picker instead of editing in place.
class CodeCellFilter : public QObject
{
public:
    CodeCellFilter(KelvoranQt& win, QTableWidget* table)
        : QObject(table)
        , win_(win)
        , table_(table)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Mouse events of a table arrive at its viewport, and the event's position is in viewport
        // coordinates, as indexAt expects.
        if (event->type() != QEvent::MouseButtonDblClick || watched != table_->viewport())
            return false;
        const QModelIndex index = table_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Double-clicks on other columns pass through and reach the table's own edit trigger.
        if (!index.isValid() || index.column() != 0)
            return false;
        // Qt does not support exceptions leaving an event handler, so failures are logged here.
        try {
            _on_last_sublayer_double_clicked(win_, index.row(), index.column());
        } catch (const std::exception& failure) {
            win_._log_exception(QStringLiteral("_on_last_sublayer_double_clicked"), failure);
        } catch (...) {
            win_._log_exception(QStringLiteral("_on_last_sublayer_double_clicked"));
        }
        // The event is consumed even after a failure; passed on, it would open the in-place editor
        // over the same cell.
        return true;
    }

private:
    KelvoranQt& win_;
    QTableWidget* table_;
};

} // namespace

// ---- Records --------------------------------------------------------------------------------------

int item_index_of_uid(const KelvoranQt& win, std::uint64_t uid)
{
    // A uid stays with its item while indexes shift, so this search finds an item again after
    // others were added or removed. The result is -1 when no item has the uid.
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        if (win.takeoff_section().items[i].uid() == uid)
            return static_cast<int>(i);
    }
    return -1;
}

// Tries the remembered index first and searches only if another item sits there now. For a record
// with index 4 whose item moved to 5, the uid at 4 differs and the search returns 5. A returned
// index is in range; no value means the item has gone.
std::optional<int> record_item_index(const KelvoranQt& win, const SublayerTableMeta& record)
{
    const int at = record.item_idx;
    if (at >= 0 && static_cast<std::size_t>(at) < win.takeoff_section().items.size() &&
        win.takeoff_section().items[static_cast<std::size_t>(at)].uid() == record.item_uid)
        return at;
    const int found = item_index_of_uid(win, record.item_uid);
    if (found < 0)
        return std::nullopt;
    return found;
}

// Gives the stored row behind a record, or null when the record has no reference, its item has
// gone, its position is out of range or the row is not a JSON object. The position is not an
// identity: after rows are removed or reordered, an old record would reach a different row. The
// pointer leads into the item's row list and must not be kept across a change to it.
Json* record_subcomponent(KelvoranQt& win, const SublayerTableMeta& record)
{
    if (!record.has_ref)
        return nullptr;
    const std::optional<int> index = record_item_index(win, record);
    Item* item = index ? item_at(win, *index) : nullptr;
    if (item == nullptr || record.comp_idx < 0 ||
        static_cast<std::size_t>(record.comp_idx) >= item->subcomponents.size())
        return nullptr;
    Json& sub = item->subcomponents[static_cast<std::size_t>(record.comp_idx)];
    return sub.is_object() ? &sub : nullptr;
}

void _rebuild_last_sublayers_meta_from_item(KelvoranQt& win, int item_idx)
{
    auto& records = win._last_added_sublayers_meta;
    Item* item = item_at(win, item_idx);
    // With no such item the table has nothing to show, so no record is left to act on.
    if (item == nullptr) {
        records.clear();
        return;
    }
    if (item->typ == QLatin1String("Cutout")) {
        // A Cut-out item's rows live on its Area item: rows that reached it (a project file, an
        // import, a price book pick) move there once the fill has ended. Without the move they stay.
        if (!item->subcomponents.empty() && item_flow_seams(win)._promote_cutout_to_area)
            win._sublayer_ui->pending_cutout_uid = item->uid();
        // A Cut-out item shows an empty table whether or not a move is pending.
        records.clear();
        return;
    }
    // The records are made afresh, so their positions match the item's current rows.
    records = sublayer_table::meta_for_item(*item, item_idx);
}

void set_table_records(KelvoranQt& win, std::vector<SublayerTableMeta> records)
{
    // This does not redraw. The next refresh keeps these records only while no valid item is
    // active; otherwise it rebuilds them from the active item.
    win._last_added_sublayers_meta = std::move(records);
}

// ---- Fill -------------------------------------------------------------------------------------------

void refresh_last_sublayers(KelvoranQt& win)
{
    QTableWidget* table = win.page_table;
    // While the pause flag is set, both the records and the table stay as they are.
    if (table == nullptr || win._pause_sublayers)
        return;
    auto& records = win._last_added_sublayers_meta;
    // With a valid active item its rows replace whatever records were there; without one, the
    // present records are checked and read again.
    if (active_item_valid(win)) {
        _rebuild_last_sublayers_meta_from_item(win, *win.active_item_index);
    } else {
        // Rows of an item that has gone (deleted, or replaced by an undo) must not stay to act on
        // whatever item has that index now; rows still there show what their item holds now.
        std::vector<SublayerTableMeta> current;
        current.reserve(records.size());
        for (const SublayerTableMeta& record : records) {
            const std::optional<int> index = record_item_index(win, record);
            // One record whose item has gone empties the whole list, so the table does not show
            // part of a selection.
            if (!index) {
                current.clear();
                break;
            }
            // A record without a reference has no stored row to read again, so it is kept with
            // just its item index brought up to date.
            if (!record.has_ref) {
                current.push_back(record);
                current.back().item_idx = *index;
                continue;
            }
            // A record whose row can no longer be found is dropped, while the others are read
            // again from what is stored.
            if (const Json* sub = record_subcomponent(win, record))
                current.push_back(
                    sublayer_table::meta_for_row(*sub, *index, record.item_uid, record.comp_idx));
        }
        records = std::move(current);
    }
    {
        // Setting cells emits itemChanged, which would run the edit handler and push undo steps.
        // The blocker stops the table's signals, and the flag makes the cell and footprint
        // handlers return at once.
        FlagScope filling(win._filling_last_sublayers);
        const QSignalBlocker blocker(table);
        table->setColumnCount(5);
        table->setHorizontalHeaderLabels(sublayer_table::table_headers());
        const int count = static_cast<int>(records.size());
        table->clearContents();
        table->setRowCount(count);
        for (int row = 0; row < count; ++row)
            fill_row(win, table, row, records[static_cast<std::size_t>(row)]);
        // Column widths are fitted only when the number of rows differs from the last fill, so
        // widths set by hand survive an edit of a cell.
        if (win._sublayer_ui->_last_sublayer_row_count != count)
            table->resizeColumnsToContents();
        win._sublayer_ui->_last_sublayer_row_count = count;
    }
    // Runs after the scope above has ended, when the fill flag is off and the table's signals work
    // again, because the promotion changes items.
    hand_cutout_rows_on(win);
}

// ---- Rows ------------------------------------------------------------------------------------------

std::vector<int> selected_rows(const KelvoranQt& win)
{
    // The set turns several selected cells of a row into one entry and puts the rows in ascending
    // order. The delete step relies on that when it takes the last entry as the highest row.
    std::set<int> rows;
    if (win.page_table != nullptr) {
        for (const QModelIndex& index : win.page_table->selectionModel()->selectedIndexes())
            rows.insert(index.row());
    }
    return {rows.begin(), rows.end()};
}

void _add_last_sublayer_row(KelvoranQt& win)
{
    auto& records = win._last_added_sublayers_meta;
    // The item of the first shown record is preferred over the active one, so the new row goes
    // where the visible rows belong.
    std::optional<int> target = records.empty() ? std::nullopt : record_item_index(win, records.front());
    if (!target && active_item_valid(win))
        target = *win.active_item_index;
    if (!target) {
        win.prompts.information(
            &win, QStringLiteral("Add row"),
            QStringLiteral("Select a sublayer first so the target item can be determined."));
        return;
    }
    // Pushed before the item is changed, and before the reference to it is taken.
    state_controller::push_undo(win, QString::fromLatin1(ADD_ROW_UNDO));
    Item& item = win.takeoff_section().items[static_cast<std::size_t>(*target)];
    const QString unit_type =
        item.typ == QLatin1String("Count") ? QStringLiteral("Count") : QStringLiteral("Area");
    const Json row = sublayer_table::new_table_row(
        item.typ, default_unit_label_for_system(win.standard_section().unit_system, unit_type));
    // A Cut-out item's new row goes to its Area item through the promotion. Without that seam the
    // row is added to the Cut-out item itself, like on other items.
    if (item.typ == QLatin1String("Cutout") && item_flow_seams(win)._promote_cutout_to_area) {
        // The new row joins the rows the linked Area item already has; none of them is lost.
        std::vector<Json> rows = linked_area_rows(win, *target);
        const Item& cutout = win.takeoff_section().items[static_cast<std::size_t>(*target)];
        // The order is the Area item's rows, then the cut-out's own, then the new one at the end.
        rows.insert(rows.end(), cutout.subcomponents.begin(), cutout.subcomponents.end());
        rows.push_back(row);
        const int index = *target;
        guarded_step(win, "add_cutout_sublayer_promote", [&win, index, &rows] {
            item_flow_seams(win)._promote_cutout_to_area(win, index, rows);
        });
        return;
    }
    item.subcomponents.push_back(row);
    // Needed before the refresh: without a valid active item the refresh reads known records again
    // but does not look for new rows, so the added row would not appear.
    _rebuild_last_sublayers_meta_from_item(win, *target);
    refresh_last_sublayers(win);
    announce_item_change(win);
}

void _delete_last_sublayer_rows(KelvoranQt& win)
{
    std::vector<int> rows = selected_rows(win);
    if (rows.empty()) {
        win.prompts.information(&win, QStringLiteral("Delete row"),
                                QStringLiteral("Select at least one row to delete."));
        return;
    }
    auto& records = win._last_added_sublayers_meta;
    // The rows are in ascending order, so testing the last one covers the others.
    if (static_cast<std::size_t>(rows.back()) >= records.size())
        return;
    // The item of the lowest selected row in the table is the one that loses rows. Selected rows
    // that belong to another item are left alone.
    const std::optional<int> target = record_item_index(win, records[static_cast<std::size_t>(rows.back())]);
    if (!target) {
        win.prompts.warning(&win, QStringLiteral("Delete row"),
                            QStringLiteral("Cannot determine which item this row belongs to."));
        return;
    }
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(*target)].uid();
    // Positions are sorted from high to low so that an erase does not shift those still to come.
    // For positions 1 and 3, erasing 3 first leaves 1 in place; erasing 1 first would move the
    // other row to 2.
    std::set<int, std::greater<>> positions;
    for (int row : rows) {
        const SublayerTableMeta& record = records[static_cast<std::size_t>(row)];
        // Records without a reference have no stored row to delete.
        if (record.item_uid == uid && record.has_ref)
            positions.insert(record.comp_idx);
    }
    state_controller::push_undo(win, QString::fromLatin1(DELETE_ROWS_UNDO));
    std::vector<Json>& subs = win.takeoff_section().items[static_cast<std::size_t>(*target)].subcomponents;
    for (int position : positions) {
        if (position >= 0 && static_cast<std::size_t>(position) < subs.size())
            subs.erase(subs.begin() + position);
    }
    // Positions behind the deleted rows have moved down, so the old records must be replaced
    // before they are used again.
    _rebuild_last_sublayers_meta_from_item(win, *target);
    refresh_last_sublayers(win);
    announce_item_change(win);
}

void _move_sublayer_rows(KelvoranQt& win, int direction)
{
    auto& records = win._last_added_sublayers_meta;
    // During a fill the table and the records may not match yet, so a move is ignored.
    if (win._filling_last_sublayers || records.empty())
        return;
    const std::vector<int> rows = selected_rows(win);
    // The direction is -1 for up and +1 for down. No result means there is nothing to move, and no
    // undo step is pushed.
    const auto move = sublayer_table::move_block(static_cast<int>(records.size()), rows, direction);
    if (!move)
        return;
    try {
        state_controller::push_undo(win, QString::fromLatin1(MOVE_ROWS_UNDO));
        std::vector<SublayerTableMeta> reordered;
        reordered.reserve(records.size());
        // The order lists, for each new place, the old row that goes there: 1, 0, 2 puts the
        // second record first and leaves the third where it was.
        for (int from : move->order)
            reordered.push_back(records[static_cast<std::size_t>(from)]);
        records = std::move(reordered);
        // Carries the new record order over to the item's stored rows and refills the table.
        _apply_sublayer_meta_order(win);
        QTableWidget* table = win.page_table;
        table->clearSelection();
        // The refill has cleared the selection, so the moved block is selected again at its new
        // place. Repeated moves then act on the same rows.
        const QItemSelection block(table->model()->index(move->first, 0),
                                   table->model()->index(move->last, table->columnCount() - 1));
        table->selectionModel()->select(block, QItemSelectionModel::Select);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("_move_sublayer_rows"), failure);
    }
}

void _move_sublayer_up(KelvoranQt& win)
{
    _move_sublayer_rows(win, -1);
}

void _move_sublayer_down(KelvoranQt& win)
{
    _move_sublayer_rows(win, +1);
}

// Makes the item's stored rows follow the order of the records. The records must still carry their
// old positions when this is called, since those positions tell which stored row goes where.
void _apply_sublayer_meta_order(KelvoranQt& win)
{
    auto& records = win._last_added_sublayers_meta;
    const std::optional<int> target =
        records.empty() ? std::nullopt : record_item_index(win, records.front());
    // With no item to write to, the refresh drops the records that no longer lead anywhere.
    if (!target) {
        refresh_last_sublayers(win);
        return;
    }
    Item& item = win.takeoff_section().items[static_cast<std::size_t>(*target)];
    std::vector<int> positions;
    positions.reserve(records.size());
    for (const SublayerTableMeta& record : records) {
        // The old positions are collected in the new order: if rows A, B, C are now shown as C, A,
        // B, the list is 2, 0, 1.
        if (record.item_uid == item.uid() && record.has_ref)
            positions.push_back(record.comp_idx);
    }
    item.subcomponents = sublayer_table::reorder_subcomponents(item.subcomponents, positions);
    // The old positions are stale once the rows have been reordered, so the records are made again
    // from the item.
    records = sublayer_table::meta_for_item(item, *target);
    refresh_last_sublayers(win);
    summary_controller::refresh_summaries(win);
    win.autosave_project();
}

// ---- Cells -------------------------------------------------------------------------------------------

QComboBox* _build_fp_mode_combo(KelvoranQt& win, int row, const QString& mode)
{
    auto* combo = new QComboBox;
    // The mode is kept as the entry's data and the visible text is separate, so the handler reads
    // back the stored value and not the label.
    for (const auto& choice : sublayer_table::footprint_choices())
        combo->addItem(QString::fromLatin1(choice.text), QString::fromLatin1(choice.mode));
    // Set before the signal is connected, so that building a row does not count as a change by the
    // user.
    combo->setCurrentIndex(sublayer_table::footprint_choice_index(mode));
    QObject::connect(combo, &QComboBox::currentIndexChanged, &win,
                     safe_slot(
                         QStringLiteral("_on_sublayer_fp_mode_changed"),
                         [&win, row, combo] { _on_sublayer_fp_mode_changed(win, row, combo); }, &win, false));
    return combo;
}

void _on_sublayer_fp_mode_changed(KelvoranQt& win, int row, QComboBox* combo)
{
    auto& records = win._last_added_sublayers_meta;
    // The sync flag stops a second call from starting while a mode is being spread to other rows.
    if (win._filling_last_sublayers || win._syncing_fp_mode || combo == nullptr || row < 0 ||
        static_cast<std::size_t>(row) >= records.size())
        return;
    QString mode = combo->currentData().toString();
    if (mode.isEmpty())
        mode = QStringLiteral("all");
    FlagScope syncing(win._syncing_fp_mode);
    try {
        state_controller::push_undo(win, QString::fromLatin1(FOOTPRINT_UNDO));
        // Copied before the loop, which compares it with the records while it changes them.
        const QString code = records[static_cast<std::size_t>(row)].code;
        for (std::size_t r = 0; r < records.size(); ++r) {
            SublayerTableMeta& record = records[r];
            // The mode goes to the changed row and to the shown rows with an equal code. If rows 0
            // and 2 have the same code, a change on row 0 also sets row 2, while a row 1 with
            // another code keeps its mode.
            if (static_cast<int>(r) != row && record.code != code)
                continue;
            record.footprint_mode = mode;
            if (Json* sub = record_subcomponent(win, record))
                (*sub)["footprint_mode"] = to_json(mode);
            if (static_cast<int>(r) == row || win.page_table == nullptr)
                continue;
            if (auto* other = qobject_cast<QComboBox*>(win.page_table->cellWidget(static_cast<int>(r), 3))) {
                // Without the blocker, setting the other combo would emit its change signal and
                // call this handler for that row.
                const QSignalBlocker blocker(other);
                other->setCurrentIndex(sublayer_table::footprint_choice_index(mode));
            }
        }
        // Runs after the loop, so the recalculation sees the new mode on the rows that share it.
        _force_sublayer_recalc(win);
        win.refresh_summaries();
        win.autosave_project();
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("_on_sublayer_fp_mode_changed"), failure);
    }
}

void _on_last_sublayer_changed(KelvoranQt& win, QTableWidgetItem* cell)
{
    auto& records = win._last_added_sublayers_meta;
    // Cells written by a fill are not edits.
    if (win._filling_last_sublayers || cell == nullptr)
        return;
    const int row = cell->row();
    const int column = cell->column();
    // Only the code and the name are stored from typed text; changes to other cells are ignored.
    if (row < 0 || static_cast<std::size_t>(row) >= records.size() || (column != 0 && column != 1))
        return;
    SublayerTableMeta& record = records[static_cast<std::size_t>(row)];
    const std::optional<int> index = record_item_index(win, record);
    Json* sub = record_subcomponent(win, record);
    if (!index || sub == nullptr)
        return;
    QString text = cell->text().trimmed();
    if (column == 0) {
        // The "-" an empty code shows is no code.
        if (text == QLatin1String("-"))
            text.clear();
        // Both places must already hold the text for the edit to count as unchanged. If the record
        // and the stored row differ, the text is written to bring them together.
        if (text == record.code && json_to_qstring(member(*sub, "evs_class")) == text)
            return;
        state_controller::push_undo(win, QString::fromLatin1(CODE_EDIT_UNDO));
        // The row is looked up again after the undo step instead of writing through the earlier
        // pointer.
        sub = record_subcomponent(win, record);
        store_code(record, *sub, text);
        remember_opening_override(win, *sub, "evs_class", text);
    } else {
        // Leaving the editor without a change pushes no undo step.
        if (text == json_to_qstring(member(*sub, "name")))
            return;
        state_controller::push_undo(win, QString::fromLatin1(NAME_EDIT_UNDO));
        sub = record_subcomponent(win, record);
        record.name = text;
        (*sub)["name"] = to_json(text);
        (*sub)["display_name"] = to_json(text);
        remember_opening_override(win, *sub, "name", text);
    }
    // Both kinds of edit end here: the item's class is derived again, then the refresh is
    // scheduled and the change announced.
    sublayer_classes::_auto_set_item_evs_from_subs(win, *index);
    refresh_after_edit(win);
}

void _on_sublayer_cell_clicked_single(KelvoranQt& win, int row, int column)
{
    QTableWidget* table = win.page_table;
    if (table == nullptr || win._sublayer_edit_timer == nullptr)
        return;
    // A click on a code notes the cell and starts the delay; another click on a code restarts it
    // for the newer cell.
    if (column == 0 && row >= 0 && row < table->rowCount()) {
        win._sublayer_pending_edit = std::make_pair(row, column);
        win._sublayer_edit_timer->start(kCodeEditDelayMs);
        return;
    }
    // A click elsewhere calls off the waiting editor, which would otherwise open on a cell the
    // user has left.
    win._sublayer_edit_timer->stop();
    win._sublayer_pending_edit.reset();
}

void _start_sublayer_code_edit(KelvoranQt& win)
{
    const auto pending = win._sublayer_pending_edit;
    // Cleared before the editor opens, so a later timeout does not open the same cell again.
    win._sublayer_pending_edit.reset();
    QTableWidget* table = win.page_table;
    if (!pending || table == nullptr)
        return;
    try {
        // The table may have been refilled during the delay; a cell that no longer exists is
        // skipped.
        if (QTableWidgetItem* cell = table->item(pending->first, pending->second))
            table->editItem(cell);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("_start_sublayer_code_edit"), failure);
    }
}

void _on_last_sublayer_double_clicked(KelvoranQt& win, int row, int column)
{
    // The first click of the double-click has started the delay, so it is stopped here; otherwise
    // the in-place editor would open as well.
    if (win._sublayer_edit_timer != nullptr)
        win._sublayer_edit_timer->stop();
    win._sublayer_pending_edit.reset();
    if (column != 0 || win.page_table == nullptr)
        return;
    const QTableWidgetItem* cell = win.page_table->item(row, 0);
    QString preset = cell != nullptr ? cell->text().trimmed() : QString();
    // The dash stands for an empty code in the cell and must not reach the picker as a code.
    if (preset == QLatin1String("-"))
        preset.clear();
    const std::optional<QString> code = pick_code(win, preset);
    // No value leaves the row as it is, whereas an empty code is a choice and is stored as no
    // code.
    if (!code)
        return;
    apply_picked_code(win, row, code->trimmed());
}

void _on_page_sublayer_context_menu(KelvoranQt& win, const QPoint& position)
{
    QTableWidget* table = win.page_table;
    if (table == nullptr)
        return;
    const QModelIndex index = table->indexAt(position);
    // A click below the last row has no row to act on.
    if (!index.isValid())
        return;
    QMenu menu(table);
    QAction* edit = menu.addAction(QStringLiteral("Edit code…"));
    if (win.prompts.run_menu(menu, table->viewport()->mapToGlobal(position)) == edit)
        _change_page_sublayer_code(win, index.row());
}

void _change_page_sublayer_code(KelvoranQt& win, int row)
{
    auto& records = win._last_added_sublayers_meta;
    QTableWidget* table = win.page_table;
    if (table == nullptr || row < 0 || static_cast<std::size_t>(row) >= records.size())
        return;
    try {
        const QTableWidgetItem* cell = table->item(row, 0);
        // The record's code fills in when the row has no cell item.
        QString preset =
            cell != nullptr ? cell->text().trimmed() : records[static_cast<std::size_t>(row)].code;
        if (preset == QLatin1String("-"))
            preset.clear();
        const std::optional<QString> code = pick_code(win, preset);
        if (!code)
            return;
        const QString chosen = code->trimmed();
        // A refused pick must not change the shown text, which would then differ from the stored
        // code.
        if (!apply_picked_code(win, row, chosen))
            return;
        if (QTableWidgetItem* shown = table->item(row, 0)) {
            // The refresh is just scheduled, so the cell is updated at once. The blocker keeps
            // this write from reaching the edit handler as if the user had typed it.
            const QSignalBlocker blocker(table);
            shown->setText(sublayer_table::code_cell_text(chosen));
        }
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("_change_page_sublayer_code"), failure);
    }
}

void announce_item_change(KelvoranQt& win)
{
    announce(win, Change::ItemsChanged);
}

void _force_sublayer_recalc(KelvoranQt& win)
{
    summary_controller::force_sublayer_recalc(win);
}

// ---- Layout seam ----------------------------------------------------------------------------------------

void add_table_button(KelvoranQt& win, QWidget* button)
{
    // Does nothing until the add button exists and sits in a row with a layout. The new button
    // joins that row, and the layout gives it the row's widget as parent.
    if (button == nullptr || win.btn_add_sublayer == nullptr)
        return;
    QWidget* row = win.btn_add_sublayer->parentWidget();
    if (row == nullptr || row->layout() == nullptr)
        return;
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    row->layout()->addWidget(button);
}

namespace {

void bind_pending_actions(KelvoranQt& win, const char* operation, const std::function<void()>& run)
{
    // Binds the actions that exist at the time of the call and whose property equals the
    // operation's name. An action created later is not found, so the menus and toolbars must be
    // built first.
    for (QAction* action : win.findChildren<QAction*>()) {
        if (action->property(panels::PENDING_OPERATION_PROPERTY).toString() == QLatin1String(operation))
            bind(win, action, operation, run);
    }
}

} // namespace

// Meant to run once per window, after its widgets have been built: a second run would connect the
// handlers again and add another filter and another builder button.
void connect_controls(KelvoranQt& win)
{
    sublayer_classes::install_seams(win);
    item_flow_seams(win)._force_sublayer_recalc = [](KelvoranQt& w) { _force_sublayer_recalc(w); };

    QTableWidget* table = win.page_table;
    if (table != nullptr) {
        QObject::connect(table, &QTableWidget::itemChanged, &win,
                         safe_slot(
                             QStringLiteral("_on_last_sublayer_changed"),
                             [&win](QTableWidgetItem* cell) { _on_last_sublayer_changed(win, cell); }, &win));
        QObject::connect(
            table, &QTableWidget::cellClicked, &win,
            safe_slot(QStringLiteral("_on_sublayer_cell_clicked_single"),
                      [&win](int row, int column) { _on_sublayer_cell_clicked_single(win, row, column); }));
        QObject::connect(
            table, &QWidget::customContextMenuRequested, &win,
            safe_slot(
                QStringLiteral("_on_page_sublayer_context_menu"),
                [&win](const QPoint& position) { _on_page_sublayer_context_menu(win, position); }, &win));
        // Installed on the viewport, which gets the mouse events, so the filter sees a
        // double-click before the table does.
        table->viewport()->installEventFilter(new CodeCellFilter(win, table));
        // Editing as soon as a cell becomes current, or on a click on a selected cell, would open the
        // Code cell's editor on the first click of a double-click, so the code picker could never be
        // reached that way. A double-click or a key edits in place; a single click on a code edits
        // after the delay of the edit timer.
        table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    }
    // The timeout is the one path to the delayed editor; the click handler above starts and stops
    // this timer.
    if (win._sublayer_edit_timer != nullptr)
        QObject::connect(win._sublayer_edit_timer, &QTimer::timeout, &win,
                         safe_slot(
                             QStringLiteral("_start_sublayer_code_edit"),
                             [&win] { _start_sublayer_code_edit(win); }, &win, false));

    bind(win, win.btn_add_sublayer, "_add_last_sublayer_row", [&win] { _add_last_sublayer_row(win); });
    bind(win, win.btn_del_sublayer, "_delete_last_sublayer_rows",
         [&win] { _delete_last_sublayer_rows(win); });
    bind(win, win.btn_edit_sublayer, "_edit_selected_sublayer",
         [&win] { sublayer_actions::_edit_selected_sublayer(win); });
    bind_pending_actions(win, "_move_sublayer_up", [&win] { _move_sublayer_up(win); });
    bind_pending_actions(win, "_move_sublayer_down", [&win] { _move_sublayer_down(win); });
    // The price-book builder on the active item, from the table's own button row and from any entry
    // of another part that waits for it.
    auto* build = new QPushButton(QStringLiteral("Build from pricebook"), &win);
    build->setObjectName(QStringLiteral("btn_build_from_pricebook"));
    // The button starts as a child of the window and moves into the table's button row here.
    add_table_button(win, build);
    bind(win, build, "action_build_from_pricebook",
         [&win] { pricebook_builder::action_build_from_pricebook(win); });
    bind_pending_actions(win, "action_build_from_pricebook",
                         [&win] { pricebook_builder::action_build_from_pricebook(win); });
    bind_pending_actions(win, "_join_last_sublayers",
                         [&win] { sublayer_actions::_join_last_sublayers(win); });
    bind_pending_actions(win, "_explode_joined_sublayers",
                         [&win] { sublayer_actions::_explode_joined_sublayers(win); });
    // The template entries need the picker and the apply step of their owners.
    const SublayerTableSeams& seams = win._sublayer_ui->seams;
    // The seams are tested now, not when the entry is used, so their owners must have set both
    // before this call; otherwise the entries stay unbound.
    if (seams.pick_takeoff_template && seams._apply_item_subcomponents)
        bind_pending_actions(win, "action_add_sublayers_from_takeoff_template",
                             [&win] { sublayer_actions::action_add_sublayers_from_takeoff_template(win); });
}

std::optional<bool> apply_item_subcomponents(KelvoranQt& win, int item_index, const std::vector<Json>& rows,
                                             const QString& source, bool push_undo_step)
{
    const auto& apply = win._sublayer_ui->seams._apply_item_subcomponents;
    // No value tells the caller that no apply step is installed, which differs from the true or
    // false the step itself returns.
    if (!apply)
        return std::nullopt;
    return apply(win, item_index, rows, source, push_undo_step);
}

} // namespace kelvoran::ui::sublayer_table_controller
