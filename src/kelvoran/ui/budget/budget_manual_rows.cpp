// Manual rows added and deleted from the project budget table. In the refresh mode "manual" the
// shown table is patched (one row in or out, the project total, the row map) instead of rebuilt;
// in the other modes the refresh gate decides whether the budget is rebuilt or only marked dirty.

#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_resums.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/budget/evs_summary.h"
#include "kelvoran/budget/manual_budget_rows.h"

#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace kelvoran::ui::budget_controller {

namespace {

QString cell_text(const QTableWidget& table, int row, int column)
{
    return _budget_table_text(table, row, column);
}

// The list has one text per budget column, a missing item giving an empty one, so a list index is
// also a column number.
QStringList row_cells(const QTableWidget& table, int row)
{
    QStringList cells;
    cells.reserve(BUDGET_COLUMN_COUNT);
    for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c)
        cells.push_back(cell_text(table, row, c));
    return cells;
}

// Every non-empty code to its row, the lower row winning for a code shown twice.
void rebuild_code_to_row(KelvoranQt& win)
{
    // Filled aside and moved in whole: if a step throws, the previous index stays complete. The
    // loop also covers the last row, which the code searches further down leave out.
    std::map<QString, int> code_to_row;
    const QTableWidget& table = *win.table_budget;
    for (int r = 0; r < table.rowCount(); ++r) {
        const QString code = cell_text(table, r, BUDGET_CODE_COL).trimmed();
        if (!code.isEmpty())
            code_to_row[code] = r;
    }
    win.budget_section()._budget_code_to_row = std::move(code_to_row);
}

// A freshly inserted row is visible whatever the search says, so the filter has to run again after
// a patch. A window without the search field counts as a blank search.
void reapply_search(KelvoranQt& win)
{
    _apply_budget_table_search(win.table_budget,
                               win.budget_search != nullptr ? win.budget_search->text() : QString());
}

// The row maps' code index rebuilt and the search applied again; false when the index fails.
bool finish_patch(KelvoranQt& win)
{
    // The table has already been changed when this runs. False therefore does not undo the patch;
    // it travels up to the add or delete, which then asks for a refresh.
    try {
        rebuild_code_to_row(win);
    } catch (...) {
        return false;
    }
    reapply_search(win);
    return true;
}

// The manual flag is true after an added row and false after a deleted one.
void ask_refresh(KelvoranQt& win, bool manual)
{
    guarded_step(win, nullptr, [&win, manual] { win._refresh_budget_views(false, manual); });
}

// The project total row (the last) moved by a row's material and labour.
void shift_total_row(QTableWidget& table, double material, double labor)
{
    // The new totals are worked out from the texts shown in the last row, not from the stored
    // rows; a delete passes negative amounts. Callers must hold a signal blocker, since setText
    // makes the table emit its change signals and the cell edit handler would take the new total
    // for typing. An empty table gives -1 here and is left alone.
    const int total = table.rowCount() - 1;
    if (total < 0)
        return;
    const BudgetTotalCells cells =
        shifted_budget_total(cell_text(table, total, BUDGET_MATERIAL_TOTAL_COL),
                             cell_text(table, total, BUDGET_LABOR_TOTAL_COL), material, labor);
    const auto put = [&table, total](int column, const QString& text) {
        if (QTableWidgetItem* item = table.item(total, column))
            item->setText(text);
    };
    put(BUDGET_MATERIAL_TOTAL_COL, cells.material);
    put(BUDGET_LABOR_TOTAL_COL, cells.labor);
    put(BUDGET_TOTAL_COL, cells.total);
}

// Decides the alignment only. The second part is a range, so it relies on the unit price and total
// columns staying next to each other.
bool is_money_or_quantity(int column)
{
    return column == BUDGET_QUANTITY_COL ||
           (column >= BUDGET_MATERIAL_UNIT_COL && column <= BUDGET_TOTAL_COL);
}

// The first part is a range over the column order: a column put between the code and the labour
// unit price becomes editable in manual rows without a change here.
bool is_manual_editable(int column)
{
    return (column >= BUDGET_CODE_COL && column <= BUDGET_LABOR_UNIT_COL) ||
           column == BUDGET_USER_COMMENT_COL;
}

// Checks both ends: the row must lie inside the row map, and the index found there inside the
// manual list. With 4 manual rows, 0 to 3 pass and anything else gives -1, so callers need only
// test for a negative value.
int manual_index_of_row(KelvoranQt& win, int row)
{
    if (row < 0 || row >= static_cast<int>(win.budget_section()._budget_row_to_item.size()))
        return -1;
    const int index = _budget_manual_idx_for_table_row(win, row);
    return index >= 0 && index < static_cast<int>(win.budget_section()._manual_budget_rows.size()) ? index
                                                                                                   : -1;
}

} // namespace

QString _budget_table_text(const QTableWidget& table, int row, int column)
{
    const QTableWidgetItem* item = table.item(row, column);
    return item != nullptr ? item->text() : QString();
}

// Index r of the result is table row r. The caller chooses through the row count whether the total
// row takes part: the insert position leaves it out, the numbering of a new code passes every row.
QStringList _budget_table_codes(const QTableWidget& table, int rows)
{
    QStringList codes;
    codes.reserve(rows);
    for (int r = 0; r < rows; ++r)
        codes.push_back(_budget_table_text(table, r, BUDGET_CODE_COL).trimmed());
    return codes;
}

// The empty map is static so that a reference to it can be returned. The services object is a
// local, so the lookup it points to must be owned elsewhere and live as long as the caller uses
// the reference.
const CodeMap& _budget_code_lookup(KelvoranQt& win)
{
    static const CodeMap none;
    const EvsCodeServices services = evs_code_services(win, win.standard_section().sublayer_code_format);
    return services.lookup != nullptr ? *services.lookup : none;
}

bool _manual_budget_fast_mode(KelvoranQt& win)
{
    // If the window's answer throws, the stored mode decides, ignoring case and outer blanks: "
    // Manual " still counts as manual.
    try {
        return win._budget_manual_only_mode();
    } catch (...) {
        return win.performance_section()._auto_budget_refresh_mode.trimmed().toLower() ==
               QLatin1String("manual");
    }
}

// Reading the field also updates the state, so a text still being typed already applies to the row
// about to be made. Without the field the stored text is used, which is why it is trimmed again on
// return.
QString _budget_auto_comment_text(KelvoranQt& win)
{
    if (win.budget_auto_comment != nullptr)
        win.budget_section()._budget_auto_comment = win.budget_auto_comment->text().trimmed();
    return win.budget_section()._budget_auto_comment.trimmed();
}

QString _budget_auto_price_origin_text(KelvoranQt& win)
{
    if (win.budget_auto_price_origin != nullptr)
        win.budget_section()._budget_auto_price_origin = win.budget_auto_price_origin->text().trimmed();
    return win.budget_section()._budget_auto_price_origin.trimmed();
}

// Looks at the cells and not at the code index, because the index is rebuilt only at the end of a
// patch and does not yet know a row inserted earlier in the same patch. The total row is left out.
bool _budget_table_has_code(KelvoranQt& win, const QString& code)
{
    if (win.table_budget == nullptr)
        return false;
    const QString wanted = code.trimmed();
    const int above_total = win.table_budget->rowCount() - 1;
    for (int r = 0; r < above_total; ++r) {
        if (cell_text(*win.table_budget, r, BUDGET_CODE_COL).trimmed() == wanted)
            return true;
    }
    return false;
}

// The position holds only for the table as it is now; after any insertion it must be asked for
// again. The total row's code is not handed over, as it is no place to sort against. An empty
// table gives 0.
int _budget_fast_insert_row_for_code(KelvoranQt& win, const QString& code)
{
    if (win.table_budget == nullptr || win.table_budget->rowCount() == 0)
        return 0;
    const int above_total = win.table_budget->rowCount() - 1;
    return budget_fast_insert_row_for_code(_budget_table_codes(*win.table_budget, above_total),
                                           _budget_code_lookup(win), code);
}

// Puts one row into the table and the matching entry into the row map at the same index. The two
// must change together, since table rows are traced back to their source through that map. A group
// row has no marker and stays read-only.
void _insert_budget_row_fast(KelvoranQt& win, const BudgetRow& display_row, int insert_row,
                             std::optional<int> marker, bool is_manual)
{
    QTableWidget& table = *win.table_budget;
    // Inserting and setting items makes the table emit change signals; unblocked, every new cell
    // would look like a typed edit.
    const QSignalBlocker blocker(&table);
    table.insertRow(insert_row);
    QFont font = table.font();
    // The size is cut to whole points, at least 1: a 10 point table font gives 9.5 and so 9. A
    // font set in pixels reports -1 and keeps its size.
    if (font.pointSizeF() > 0)
        font.setPointSize(std::max(1, static_cast<int>(font.pointSizeF() * 0.95)));
    const QColor background = is_manual ? QColor(0xff, 0xff, 0xff) : QColor(0x2b, 0x2f, 0x38);
    const QColor foreground = is_manual ? QColor(0x2b, 0x2f, 0x38) : QColor(0xe8, 0xec, 0xf1);
    for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c) {
        auto* item = new QTableWidgetItem(_fmt_budget_cell_value(budget_cell(display_row, c), c));
        item->setFont(font);
        item->setTextAlignment(is_money_or_quantity(c) ? Qt::AlignRight | Qt::AlignVCenter
                                                       : Qt::AlignLeft | Qt::AlignVCenter);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (is_manual && is_manual_editable(c))
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        item->setBackground(background);
        item->setForeground(foreground);
        // The table takes ownership of the item, so nothing is deleted here.
        table.setItem(insert_row, c, item);
    }
    insert_budget_row_map_entry(win, insert_row, marker, display_row);
}

// Adds the direct parent only, one level up. Nothing happens when the code has no parent, is its
// own parent, or the parent is already shown, so a second child does not bring a second group row.
void _ensure_budget_parent_row_fast(KelvoranQt& win, const QString& child_code)
{
    const CodeMap& lookup = _budget_code_lookup(win);
    const QString code = child_code.trimmed();
    const QString parent = _budget_parent_code_for_manual_row(lookup, code).trimmed();
    if (parent.isEmpty() || parent == code || _budget_table_has_code(win, parent))
        return;
    const BudgetRow group = {parent,    _classification_label(lookup, parent),
                             0.0,       QString(),
                             0.0,       0.0,
                             0.0,       0.0,
                             0.0,       QString(),
                             QString(), QString()};
    _insert_budget_row_fast(win, group, _budget_fast_insert_row_for_code(win, parent), std::nullopt, false);
}

// The row's place follows from its code, so after_row is not used. The checks that return false
// early come before the first table change; a false from the last step comes after it.
bool _append_manual_budget_row_fast(KelvoranQt& win, int manual_idx, int after_row)
{
    Q_UNUSED(after_row);
    if (win.table_budget == nullptr || win.table_budget->rowCount() == 0)
        return false;
    if (manual_idx < 0 || manual_idx >= static_cast<int>(win.budget_section()._manual_budget_rows.size()))
        return false;
    Json& record = win.budget_section()._manual_budget_rows.edit()[static_cast<std::size_t>(manual_idx)];
    if (!record.is_object())
        return false;
    // With quantity 3, material unit price 20 and labour unit price 5 the row gets material 60,
    // labour 15 and total 75. They are written into the stored record before the display row is
    // built from it, so the table shows what is stored.
    const double quantity = manual_row_number(record, "quantity");
    const double material = quantity * manual_row_number(record, "material_unit");
    const double labor = quantity * manual_row_number(record, "labor_unit");
    record["material"] = material;
    record["labor"] = labor;
    record["total"] = material + labor;
    const BudgetRow display = _normalize_budget_display_row(manual_row_cells(record));
    const QString code = budget_cell_text(display, BUDGET_CODE_COL).trimmed();

    QTableWidget& table = *win.table_budget;
    // The parent has to go in before the position is asked for: it may land above the new row and
    // push it down by one, and an index taken earlier would then be wrong.
    _ensure_budget_parent_row_fast(win, code);
    const int at = _budget_fast_insert_row_for_code(win, code);
    _insert_budget_row_fast(win, display, at, manual_marker(manual_idx), true);
    {
        // Covers the selection as well as the total, so neither the cell edit handler nor other
        // listeners of the table's signals react to the patch.
        const QSignalBlocker blocker(&table);
        table.selectRow(at);
        table.setCurrentCell(at, BUDGET_DESCRIPTION_COL);
        shift_total_row(table, material, labor);
    }
    return finish_patch(win);
}

// Expects the record to be gone from the manual list already, which is why the amounts to take off
// the total are read from the table's cells.
bool _delete_manual_budget_row_fast(KelvoranQt& win, int table_row, int manual_idx)
{
    if (win.table_budget == nullptr || manual_idx < 0)
        return false;
    QTableWidget& table = *win.table_budget;
    // The last row is the project total and cannot be removed here; a table holding only that row
    // is refused as well.
    if (table_row < 0 || table_row >= table.rowCount() - 1)
        return false;
    // Both cells are read before the row and its items disappear. If either text is not a number,
    // both amounts count as 0 and the project total stays where it is.
    const std::optional<double> m =
        read_budget_cell_number(cell_text(table, table_row, BUDGET_MATERIAL_TOTAL_COL));
    const std::optional<double> l =
        read_budget_cell_number(cell_text(table, table_row, BUDGET_LABOR_TOTAL_COL));
    const double material = m && l ? *m : 0.0;
    const double labor = m && l ? *l : 0.0;
    {
        const QSignalBlocker blocker(&table);
        table.removeRow(table_row);
        shift_total_row(table, -material, -labor);
    }
    // The manual index is needed besides the table row, because erasing the record moved the later
    // ones down: after index 2 is erased, the former 3 is 2.
    remove_budget_row_map_entry(win, table_row, manual_idx);
    return finish_patch(win);
}

// Compares the shown texts with the stored record, so a table that has fallen behind the manual
// list is noticed. It is only meaningful before the record is erased, since afterwards the index
// names another row or none.
bool _manual_budget_row_matches_table(KelvoranQt& win, int table_row, int manual_idx)
{
    if (win.table_budget == nullptr || table_row < 0 || table_row >= win.table_budget->rowCount())
        return false;
    if (manual_idx < 0 || manual_idx >= static_cast<int>(win.budget_section()._manual_budget_rows.size()))
        return false;
    return manual_budget_row_matches_cells(
        row_cells(*win.table_budget, table_row),
        win.budget_section()._manual_budget_rows[static_cast<std::size_t>(manual_idx)]);
}

namespace {

// The snapshot must come before the push, otherwise undo would bring back a list that already
// holds the new row. Appending at the end keeps the indexes of the existing manual rows, and with
// them the markers in the row map, valid.
void store_new_row(KelvoranQt& win, Json row, int after_row)
{
    _push_budget_undo(win);
    win.budget_section()._manual_budget_rows.edit().push_back(std::move(row));
    win._budget_columns_sized = false;
    const int index = static_cast<int>(win.budget_section()._manual_budget_rows.size()) - 1;
    // In mode "manual" a successful patch finishes the job. In another mode, or when the patch
    // reports false, the refresh gate is asked; the row is already stored by then, so it is not
    // lost.
    if (_manual_budget_fast_mode(win) && _append_manual_budget_row_fast(win, index, after_row))
        return;
    ask_refresh(win, true);
}

} // namespace

// The base row supplies only the class the picker opens on and the unit of the new row; the code
// itself comes from the class picked. Both questions are asked before anything is stored.
void _add_manual_budget_row_after(KelvoranQt& win, int row)
{
    QString base_code;
    QString base_unit;
    if (win.table_budget != nullptr && win.table_budget->rowCount() > 0) {
        const int total = win.table_budget->rowCount() - 1;
        int base = row;
        // The total row and a row outside the table fall back to the row just above the total.
        // With 10 rows the total is 9, so 9 or -1 becomes 8. When the total is the only row, the
        // result is -1 and is raised to 0.
        if (base >= total || base < 0)
            base = total - 1;
        if (base < 0)
            base = 0;
        base_code = cell_text(*win.table_budget, base, BUDGET_CODE_COL).trimmed();
        base_unit = cell_text(*win.table_budget, base, BUDGET_UNIT_COL).trimmed();
    }
    const CodeMap& lookup = _budget_code_lookup(win);
    const QString base_parent = _budget_parent_code_for_manual_row(lookup, base_code);
    const std::optional<QString> chosen =
        standard_controller::pick_evs_class(win, base_parent.isEmpty() ? base_code : base_parent, true);
    if (!chosen)
        return;
    const QString chosen_code = chosen->trimmed();
    QString parent = _budget_parent_code_for_manual_row(lookup, chosen_code).trimmed();
    // A picked code without a parent serves as the group itself, so the new row is numbered
    // beneath it.
    if (parent.isEmpty())
        parent = chosen_code;
    const QStringList shown = win.table_budget != nullptr
                                  ? _budget_table_codes(*win.table_budget, win.table_budget->rowCount())
                                  : QStringList();
    // The stored manual rows are passed along with the shown codes, because the table may not show
    // every stored row yet when a rebuild is still due.
    const QString code = _next_manual_budget_child_code(
        parent, shown, win.budget_section()._manual_budget_rows, win.standard_section().sublayer_code_format);
    const std::optional<QString> description =
        win.prompts.text(&win, QStringLiteral("Manual row"), QStringLiteral("Description:"), QString());
    // Only cancelling stops here; an empty description is accepted and the row is added.
    if (!description)
        return;
    store_new_row(win,
                  new_manual_budget_row(code, *description, base_unit, _budget_auto_comment_text(win),
                                        _budget_auto_price_origin_text(win)),
                  row);
}

// Without a current row no question is asked: a row with blank code, description and unit but with
// the auto texts is stored through the same path, so it too can be undone.
void _action_add_manual_budget_row(KelvoranQt& win)
{
    const int current = win.table_budget != nullptr ? win.table_budget->currentRow() : -1;
    if (current >= 0) {
        _add_manual_budget_row_after(win, current);
        return;
    }
    store_new_row(win,
                  new_manual_budget_row(QString(), QString(), QString(), _budget_auto_comment_text(win),
                                        _budget_auto_price_origin_text(win)),
                  -1);
}

void _delete_manual_budget_row(KelvoranQt& win, int row)
{
    // Both checks stand before the snapshot, so a refused delete leaves no step in the undo
    // history.
    const int manual_idx = manual_index_of_row(win, row);
    if (manual_idx < 0)
        return;
    if (!_manual_budget_row_matches_table(win, row, manual_idx))
        return;
    // The order matters: the snapshot needs the list with the row still in it, and the patch below
    // counts on the row being erased.
    _push_budget_undo(win);
    JsonList& rows = win.budget_section()._manual_budget_rows.edit();
    rows.erase(rows.begin() + manual_idx);
    if (_manual_budget_fast_mode(win) && _delete_manual_budget_row_fast(win, row, manual_idx))
        return;
    ask_refresh(win, false);
}

} // namespace kelvoran::ui::budget_controller
