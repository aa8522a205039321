// Typing into the project budget table: the cell's column and the row's kind decide which store
// gets the edit; typed quantities and unit prices re-sum the table in place, the other edits ask
// for a rebuild, which the refresh mode may defer. Every store change pushes one budget undo
// snapshot before it happens.

#include "kelvoran/budget/budget_cell_edit.h"
#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_formula.h"
#include "kelvoran/budget/budget_resums.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/budget_number.h"

#include "kelvoran/project/budget_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QFile>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace kelvoran::ui::budget_controller {

namespace {

QString cell_text(const QTableWidget& table, int row, int column)
{
    return _budget_table_text(table, row, column);
}

// Does nothing when the cell has no item or already shows the text. The table's signals are
// blocked during the write, because setText would otherwise report a changed item and the
// program's own text would be handled as another typed edit.
void write_cell(QTableWidget& table, int row, int column, const QString& text)
{
    QTableWidgetItem* item = table.item(row, column);
    if (item == nullptr || item->text() == text)
        return;
    const QSignalBlocker blocker(&table);
    item->setText(text);
}

// The table's own form (one decimal for a quantity, two for money, decimal comma) unless that
// drops a typed digit; then every digit, with a decimal comma.
QString typed_cell_text(double value, int column)
{
    // A quantity of 12.5 gives "12,5", which reads back as 12.5 and is kept. A quantity of 40.584
    // gives "40,6", which reads back as 40.6, so the longer form "40,584" is returned instead.
    const QString shown =
        column == BUDGET_QUANTITY_COL ? budget_quantity_text(value) : budget_money_text(value);
    if (_num(shown) == value)
        return shown;
    // Fifteen significant digits keep what was typed without showing the binary noise of a double.
    return shown_decimal_mark(format_general(value, 15));
}

// Called without the forcing argument that remove_typed_price passes, so the rebuild may wait. A
// caller whose edit must be visible before then has to write the cells or the last rows itself.
void request_refresh(KelvoranQt& win)
{
    // A rebuild that fails said so on the status line and in the log; the edit itself stands.
    guarded_step(win, nullptr, [&win] { win._refresh_budget_views(); });
}

// The shown row at a table row in the last rows, widened to the 12 cells, for a change in place.
BudgetRow* last_row(KelvoranQt& win, int row)
{
    // A negative row, or one past the end of the last rows, gives null, so each use tests the
    // pointer before touching a cell.
    if (row < 0 || row >= static_cast<int>(win.budget_section()._last_budget_evs_rows.size()))
        return nullptr;
    // The reference points into the section's own vector, so use the returned pointer at once and
    // never keep it across a rebuild, which may replace the rows.
    BudgetRow& shown = win.budget_section()._last_budget_evs_rows[static_cast<std::size_t>(row)];
    // The widened row replaces the short one in the section. Without this, writing the comment or
    // price origin column of a short row would index past its end.
    if (shown.size() < BUDGET_COLUMN_COUNT)
        shown = _normalize_budget_display_row(shown);
    return &shown;
}

// The row's texts, read once when the edit arrives and before anything is written back. The edited
// column already holds its new text here: after a description edit, description is the new name
// and the old one is no longer in the table.
struct EditedRow
{
    int row = 0;
    int column = 0;
    QString code;
    QString description;
    QString unit;
    // The edited cell's text exactly as it stands, spaces included. The price and origin paths
    // trim it themselves, while the other text columns of item and unmapped rows store it
    // untrimmed.
    QString value;
};

// Gives a reference into the override store, so a key set on it is stored at once. An entry that
// is no object is replaced by an empty one, which is already a store change: push the undo
// snapshot before calling this.
Json& item_override(KelvoranQt& win, int item_index)
{
    Json& entry = win.budget_section()._budget_overrides.edit()[item_index];
    if (!entry.is_object())
        entry = Json::object();
    return entry;
}

// The index must already name a manual row, since it is used here as it comes;
// _apply_budget_quantity_formula checks its range first. As with item_override, the snapshot has
// to be pushed before the call.
Json& manual_record(KelvoranQt& win, int manual_index)
{
    Json& record = win.budget_section()._manual_budget_rows.edit()[static_cast<std::size_t>(manual_index)];
    if (!record.is_object())
        record = Json::object();
    return record;
}

// Guarded, so that a failing re-sum still lets price_edit go on to mark the dependent views and
// autosave the price it has stored.
void resum_after_price(KelvoranQt& win, const QString& code)
{
    guarded_step(win, nullptr, [&win, &code] { _recompute_after_price_edit(win, code); });
}

// Text that is no number, typed over a unit price or a quantity: nothing is stored, the cell shows
// the row's figure again and the status line says why, as the unit prices tab does.
void refuse_typed_number(KelvoranQt& win, const EditedRow& edited)
{
    QTableWidget& table = *win.table_budget;
    // The cell already shows the rejected text, so the old figure has to come from the last rows.
    // When they have no such row, a rebuild is asked for to bring the figure back.
    const BudgetRow* shown = last_row(win, edited.row);
    if (shown != nullptr)
        write_cell(table, edited.row, edited.column,
                   typed_cell_text(_num(budget_cell(*shown, edited.column)), edited.column));
    else
        request_refresh(win);
    // This path pushes no undo snapshot and starts no autosave, because no store has changed.
    // Typing " abc " over a quantity reports "Not a quantity: abc".
    const QString text = edited.value.trimmed();
    set_status(win, edited.column == BUDGET_QUANTITY_COL ? QStringLiteral("Not a quantity: %1").arg(text)
                                                         : QStringLiteral("Not a price: %1").arg(text));
}

// An emptied unit price: the typed price goes and the book's price comes back, shown at once
// whatever the refresh mode, as an undone edit is.
void remove_typed_price(KelvoranQt& win, const EditedRow& edited, const BudgetEditRow& target)
{
    // Pushed before the price is removed, so that undo brings the typed price back.
    _push_budget_undo(win);
    remove_typed_budget_price(win, target, edited.code, edited.column);
    guarded_step(win, nullptr, [&win] { win._refresh_budget_views(true); });
    set_status(win, QStringLiteral("Typed price removed: the price book's price applies."));
    _budget_after_edit(win);
}

// The shown row in the last rows follows the typed figures at once, so every reader of those rows
// sees the edit before the next build.
void show_price_edit_in_last_rows(KelvoranQt& win, int row, const BudgetPriceEdit& edit,
                                  const QString& origin)
{
    guarded_step(win, nullptr, [&] {
        // These cells take numbers, not the table's formatted texts, so no digits are lost to
        // display rounding. With quantity 10, material price 2.5 and labor price 1, the totals
        // become 25, 10 and 35.
        BudgetRow* shown = last_row(win, row);
        if (shown == nullptr)
            return;
        (*shown)[BUDGET_QUANTITY_COL] = edit.quantity;
        (*shown)[BUDGET_MATERIAL_UNIT_COL] = edit.material_unit;
        (*shown)[BUDGET_LABOR_UNIT_COL] = edit.labor_unit;
        (*shown)[BUDGET_MATERIAL_TOTAL_COL] = edit.material();
        (*shown)[BUDGET_LABOR_TOTAL_COL] = edit.labor();
        (*shown)[BUDGET_TOTAL_COL] = edit.material() + edit.labor();
        (*shown)[BUDGET_PRICE_ORIGIN_COL] = origin;
    });
}

// Columns 2, 4 and 5.
void price_edit(KelvoranQt& win, const EditedRow& edited)
{
    QTableWidget& table = *win.table_budget;
    const BudgetEditRow target = budget_edit_row(win, edited.row, true);
    // Only a manual row that is not external can take a quantity formula, and only such a row has
    // formula keys to clear when a plain number is typed.
    const bool local_manual = target.target == BudgetEditTarget::manual && !target.external;
    const QString quantity_text = cell_text(table, edited.row, BUDGET_QUANTITY_COL);

    // Tested before any number is read, since a text such as "=2*3" is no number and belongs to
    // the formula evaluator. In other rows and columns a leading "=" gets no special treatment and
    // goes through the number check below.
    if (edited.column == BUDGET_QUANTITY_COL && local_manual && quantity_text.trimmed().startsWith(u'=')) {
        _push_budget_undo(win);
        _apply_budget_quantity_formula(win, edited.row, target.index, quantity_text.trimmed());
        // The formula step writes the manual record and not the cells, so the computed quantity
        // reaches the table through the rebuild.
        request_refresh(win);
        _budget_after_edit(win);
        return;
    }

    const bool unit_price = edited.column != BUDGET_QUANTITY_COL;
    const QString typed_text = edited.value.trimmed();
    // An empty unit price means "remove the typed price", while an empty quantity goes on and
    // counts as 0. This test has to come before the number check, which would refuse the empty
    // price as text that is no number.
    if (unit_price && typed_text.isEmpty()) {
        remove_typed_price(win, edited, target);
        return;
    }
    const std::optional<double> typed_number = read_typed_budget_number(typed_text);
    // An emptied quantity is 0, as the table reads it.
    if (!typed_number && !(edited.column == BUDGET_QUANTITY_COL && typed_text.isEmpty())) {
        refuse_typed_number(win, edited);
        return;
    }

    // A row that maps to no store entry and has no code counts as changing nothing, so it gets no
    // snapshot and undo gains no step without effect.
    const bool changes_store = target.target != BudgetEditTarget::unmapped || !edited.code.isEmpty();
    if (changes_store)
        _push_budget_undo(win);
    // A typed number takes the formula's place, so the formula and its error leave the record.
    // This comes after the snapshot, so undo restores the formula too.
    if (edited.column == BUDGET_QUANTITY_COL && local_manual) {
        Json& record = manual_record(win, target.index);
        record.erase("quantity_formula");
        record.erase("quantity_formula_error");
    }

    // The edit is built in three steps whose order matters: all figures from the table's texts,
    // then the unrounded quantity, then the typed value over its own column. Typing material price
    // 12 in a row with quantity 10 and labor price 3 gives totals of 120 and 30, together 150.
    BudgetPriceEdit edit =
        read_budget_price_edit(quantity_text, cell_text(table, edited.row, BUDGET_MATERIAL_UNIT_COL),
                               cell_text(table, edited.row, BUDGET_LABOR_UNIT_COL));
    // A typed price multiplies the budget's own quantity, not the table's text of it, which is
    // rounded for display: 40.584 ft shown as 40.6 would price 0.016 ft that was never measured,
    // and a manual row would store the rounded quantity as its own.
    if (edited.column != BUDGET_QUANTITY_COL) {
        // The matching description confirms that the last rows still describe this table row. If
        // they differ, for instance while a rebuild is deferred, the quantity read from the
        // table's text stays.
        if (const BudgetRow* shown = last_row(win, edited.row);
            shown != nullptr &&
            budget_cell_text(*shown, BUDGET_DESCRIPTION_COL).trimmed() == edited.description.trimmed())
            edit.quantity = _num(budget_cell(*shown, BUDGET_QUANTITY_COL));
    }
    // The typed cell as typed: "1.234,5" is the price list's 1234.5, not the table's unreadable 0.
    const double typed_value = typed_number.value_or(0.0);
    if (edited.column == BUDGET_QUANTITY_COL)
        edit.quantity = typed_value;
    else if (edited.column == BUDGET_MATERIAL_UNIT_COL)
        edit.material_unit = typed_value;
    else
        edit.labor_unit = typed_value;
    // The typed cell in the table's own form, so that "1 234,50" is not read as two numbers later.
    const double typed = edited.column == BUDGET_QUANTITY_COL        ? edit.quantity
                         : edited.column == BUDGET_MATERIAL_UNIT_COL ? edit.material_unit
                                                                     : edit.labor_unit;
    // The typed cell and the three totals must be in the table before resum_after_price runs,
    // because the re-sum reads its figures from the table's texts.
    write_cell(table, edited.row, edited.column, typed_cell_text(typed, edited.column));
    write_cell(table, edited.row, BUDGET_MATERIAL_TOTAL_COL, budget_money_text(edit.material()));
    write_cell(table, edited.row, BUDGET_LABOR_TOTAL_COL, budget_money_text(edit.labor()));
    write_cell(table, edited.row, BUDGET_TOTAL_COL, budget_money_text(edit.material() + edit.labor()));

    store_budget_price_edit(win, target, edited.code, edited.description, edited.unit, edit);
    // The same origin text goes to the table cell and to the last rows, so both name the same
    // source for the new price.
    const QString origin = _manual_price_origin_text(win);
    if (table.item(edited.row, BUDGET_PRICE_ORIGIN_COL) != nullptr)
        write_cell(table, edited.row, BUDGET_PRICE_ORIGIN_COL, origin);
    show_price_edit_in_last_rows(win, edited.row, edit, origin);
    resum_after_price(win, edited.code);
    _budget_after_edit(win);
}

// Relies on text_edit having pushed the undo snapshot. The typed cell already shows its text and
// no rebuild is asked for, so the last rows are updated here by hand.
void price_origin_edit(KelvoranQt& win, const EditedRow& edited, const BudgetEditRow& target)
{
    const QString origin = edited.value.trimmed();
    if (target.target == BudgetEditTarget::item) {
        Json& entry = item_override(win, target.index);
        entry["price_origin"] = to_json(origin);
        if (!edited.code.isEmpty())
            entry["code"] = to_json(edited.code);
        // Called once the origin and the code are set, so that what is remembered for the code
        // includes this edit.
        _remember_code_override(win, edited.code, entry);
    } else if (target.target == BudgetEditTarget::manual) {
        manual_record(win, target.index)["price_origin"] = to_json(origin);
    } else {
        // An unmapped row is found by its code, description and unit together. Its entry is taken,
        // changed and put back under the same three texts.
        Json entry = _take_unmapped_budget_override(win, edited.code, edited.description, edited.unit);
        entry["price_origin"] = to_json(origin);
        set_budget_override_keys(entry, edited.code, edited.description, edited.unit);
        if (!edited.code.isEmpty())
            entry["code"] = to_json(edited.code);
        // Has to run before the entry is moved into the store below, since a moved-from entry no
        // longer holds its content.
        _remember_code_override(win, edited.code, entry);
        win.budget_section()
            ._budget_unmapped_overrides.edit()[{edited.code, edited.description, edited.unit}] =
            std::move(entry);
    }
    guarded_step(win, nullptr, [&win, &edited, &origin] {
        if (BudgetRow* shown = last_row(win, edited.row))
            (*shown)[BUDGET_PRICE_ORIGIN_COL] = origin;
    });
    _budget_after_edit(win);
}

// A typed numeric code continued to its full length, shown in the cell when it changed.
QString completed_code(KelvoranQt& win, const EditedRow& edited)
{
    // The codes come from the table as it stands, and that includes the cell just typed in.
    const QString completed =
        _next_full_code(edited.code, _budget_table_codes(*win.table_budget, win.table_budget->rowCount()));
    if (completed != edited.code)
        write_cell(*win.table_budget, edited.row, BUDGET_CODE_COL, completed);
    // Callers must store this result and not edited.code, or the store and the cell would hold
    // different codes.
    return completed;
}

// Writes name, unit and comment whichever text column was edited, then ends in one of three ways:
// a non-code edit updates the last rows only, a code edit in manual-only mode also renews the
// code-to-row map, and any other code edit asks for a rebuild.
void manual_text_edit(KelvoranQt& win, const EditedRow& edited, const BudgetEditRow& target)
{
    QTableWidget& table = *win.table_budget;
    QString code = edited.code;
    // An external row keeps its code exactly as typed; only local manual rows have a short code
    // completed.
    if (edited.column == BUDGET_CODE_COL && !code.isEmpty() && !target.external)
        code = completed_code(win, edited);
    Json& record = manual_record(win, target.index);
    // An emptied code cell keeps the stored code: the row would fall out of the code tree.
    if (!code.isEmpty())
        record["code"] = to_json(code);
    const QString comment = cell_text(table, edited.row, BUDGET_USER_COMMENT_COL);
    record["name"] = to_json(edited.description);
    record["unit"] = to_json(edited.unit);
    record["comment"] = to_json(comment);
    // Without with_code the last row keeps its code, since that cell was not the one edited.
    const auto show_in_last_rows = [&win, &edited, &comment, &code](bool with_code) {
        guarded_step(win, nullptr, [&] {
            if (BudgetRow* shown = last_row(win, edited.row)) {
                if (with_code)
                    (*shown)[BUDGET_CODE_COL] = code;
                (*shown)[BUDGET_DESCRIPTION_COL] = edited.description;
                (*shown)[BUDGET_UNIT_COL] = edited.unit;
                (*shown)[BUDGET_USER_COMMENT_COL] = comment;
            }
        });
    };
    if (edited.column != BUDGET_CODE_COL) {
        show_in_last_rows(false);
        _budget_after_edit(win);
        return;
    }
    if (win._budget_manual_only_mode()) {
        // Built anew from the whole table, so the row's former code drops out: if row 4 changes
        // from "1.2" to "1.3", no entry for "1.2" is left pointing at it. Blank codes are skipped,
        // and of two equal codes the lower row in the table wins.
        std::map<QString, int> code_to_row;
        for (int r = 0; r < table.rowCount(); ++r) {
            const QString shown_code = cell_text(table, r, BUDGET_CODE_COL).trimmed();
            if (!shown_code.isEmpty())
                code_to_row[shown_code] = r;
        }
        win.budget_section()._budget_code_to_row = std::move(code_to_row);
        show_in_last_rows(true);
        _budget_after_edit(win);
        return;
    }
    request_refresh(win);
    _budget_after_edit(win);
}

void unmapped_text_edit(KelvoranQt& win, const EditedRow& edited)
{
    QString code = edited.code;
    if (edited.column == BUDGET_CODE_COL && !code.isEmpty())
        code = completed_code(win, edited);
    // Looked up by the code as typed, but stored below under the completed code.
    Json entry = _take_unmapped_budget_override(win, edited.code, edited.description, edited.unit);
    if (edited.column == BUDGET_CODE_COL) {
        // The code is kept both as a cell override and under its own key. Unlike in a manual row,
        // an emptied code is stored as empty here.
        set_override_cell(entry, BUDGET_CODE_COL, to_json(code));
        entry["code"] = to_json(code);
    } else {
        set_override_cell(entry, edited.column, to_json(edited.value));
        if (edited.column == BUDGET_USER_COMMENT_COL)
            entry["user_comment"] = to_json(edited.value);
        if (!code.isEmpty())
            entry["code"] = to_json(code);
    }
    set_budget_override_keys(entry, code, edited.description, edited.unit);
    if (!code.isEmpty())
        _remember_code_override(win, code, entry);
    // The key uses the texts the row shows now, so after a name or unit change the entry lies
    // under the new text. The move comes last because the calls above still read the entry.
    win.budget_section()._budget_unmapped_overrides.edit()[{code, edited.description, edited.unit}] =
        std::move(entry);
    // Brings the parent rows in the table up to date straight away, as the rebuild asked for next
    // may be deferred.
    if (!code.isEmpty())
        guarded_step(win, nullptr, [&win, &code] { _recompute_budget_parents(win, code); });
    request_refresh(win);
    _budget_after_edit(win);
}

// Columns 0, 1, 3, 10 and 11.
void text_edit(KelvoranQt& win, const EditedRow& edited)
{
    // One snapshot serves every branch below, so the functions called from here must not push
    // another, or a single edit would take two undo steps.
    _push_budget_undo(win);
    const BudgetEditRow target = budget_edit_row(win, edited.row, false);
    if (target.target == BudgetEditTarget::item) {
        Json& entry = item_override(win, target.index);
        if (!edited.code.isEmpty())
            entry["code"] = to_json(edited.code);
        set_budget_override_keys(entry, edited.code, edited.description, edited.unit);
        switch (edited.column) {
        case BUDGET_USER_COMMENT_COL:
            set_override_cell(entry, BUDGET_USER_COMMENT_COL, to_json(edited.value));
            entry["user_comment"] = to_json(edited.value);
            request_refresh(win);
            _budget_after_edit(win);
            return;
        case BUDGET_CODE_COL:
            // An emptied code cell leaves both the stored code and the code-to-row map as they
            // were.
            if (!edited.code.isEmpty()) {
                set_override_cell(entry, BUDGET_CODE_COL, to_json(edited.code));
                // Entered before the re-sum below, which uses this map to find rows by their code.
                win.budget_section()._budget_code_to_row[edited.code] = edited.row;
            }
            request_refresh(win);
            guarded_step(win, nullptr, [&win, &edited] { _recompute_budget_parents(win, edited.code); });
            _budget_after_edit(win);
            return;
        case BUDGET_PRICE_ORIGIN_COL:
            // Leaves the switch so that price_origin_edit handles item rows together with the
            // other two kinds.
            break;
        default:
            _budget_after_edit(win);
            return;
        }
    }
    if (edited.column == BUDGET_PRICE_ORIGIN_COL) {
        price_origin_edit(win, edited, target);
        return;
    }
    if (target.target == BudgetEditTarget::manual)
        manual_text_edit(win, edited, target);
    else
        unmapped_text_edit(win, edited);
}

} // namespace

void _on_budget_cell_changed(KelvoranQt& win, int row, int column)
{
    if (win.table_budget == nullptr)
        return;
    // A cell that has no item has no text to store, so the change is ignored.
    if (QTableWidgetItem* item = win.table_budget->item(row, column))
        _on_budget_changed(win, item);
}

void _on_budget_changed(KelvoranQt& win, QTableWidgetItem* item)
{
    // While the program fills the table, changed items are not typing; without this test a rebuild
    // would store its own figures as edits.
    if (win._filling_budget || item == nullptr || win.table_budget == nullptr)
        return;
    const int row = item->row();
    const int column = item->column();
    // A row beyond the row-to-item map cannot be matched to a store, so nothing is saved and a
    // rebuild is asked for instead.
    if (row < 0 || row >= static_cast<int>(win.budget_section()._budget_row_to_item.size())) {
        request_refresh(win);
        return;
    }
    const QTableWidget& table = *win.table_budget;
    const EditedRow edited{row,
                           column,
                           cell_text(table, row, BUDGET_CODE_COL).trimmed(),
                           cell_text(table, row, BUDGET_DESCRIPTION_COL).trimmed(),
                           cell_text(table, row, BUDGET_UNIT_COL).trimmed(),
                           item->text()};
    _append_budget_debug_line(
        budget_debug_line(row, column, edited.code, edited.description, edited.unit, edited.value));
    switch (column) {
    case BUDGET_QUANTITY_COL:
    case BUDGET_MATERIAL_UNIT_COL:
    case BUDGET_LABOR_UNIT_COL:
        price_edit(win, edited);
        return;
    case BUDGET_CODE_COL:
    case BUDGET_DESCRIPTION_COL:
    case BUDGET_UNIT_COL:
    case BUDGET_USER_COMMENT_COL:
    case BUDGET_PRICE_ORIGIN_COL:
        text_edit(win, edited);
        return;
    default:
        // Totals and the gross/net note are never editable; a rebuild shows them again.
        return;
    }
}

// Evaluates the formula against the table's current texts and stores the text, the error and any
// result in the manual row. It pushes no snapshot and refreshes nothing: price_edit does both
// around the call.
void _apply_budget_quantity_formula(KelvoranQt& win, int table_row, int manual_index, const QString& formula)
{
    // Checked here because manual_record uses the index without a test of its own.
    if (manual_index < 0 || manual_index >= static_cast<int>(win.budget_section()._manual_budget_rows.size()))
        return;
    std::vector<QStringList> rows;
    // Without a table the formula is still evaluated and stored, only with no rows to refer to.
    if (win.table_budget != nullptr) {
        const QTableWidget& table = *win.table_budget;
        rows.reserve(static_cast<std::size_t>(table.rowCount()));
        for (int r = 0; r < table.rowCount(); ++r) {
            QStringList cells;
            cells.reserve(BUDGET_COLUMN_COUNT);
            for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c)
                cells.push_back(cell_text(table, r, c));
            rows.push_back(std::move(cells));
        }
    }
    const QString text = formula.trimmed();
    const BudgetFormulaResult result = _budget_eval_quantity_formula(text, rows, table_row);
    Json& record = manual_record(win, manual_index);
    record["quantity_formula"] = to_json(text);
    // Written on success as well, so the error of an earlier formula does not linger. When there
    // is no value, the record keeps its previous quantity.
    record["quantity_formula_error"] = to_json(result.error);
    if (result.value)
        record["quantity"] = *result.value;
    win._budget_quantity_formula_target = std::make_pair(table_row, manual_index);
}

// The closing step of a stored edit. Views are marked first, so that the ones not on screen know
// they are out of date, then the active one is refreshed. Refresh and autosave are guarded
// separately, so a view that fails does not stop the project from being saved.
void _budget_after_edit(KelvoranQt& win)
{
    _mark_budget_dependent_views_dirty(win);
    guarded_step(win, nullptr, [&win] { _refresh_active_budget_dependent_view(win); });
    guarded_step(win, nullptr, [&win] { win.autosave_project(); });
}

// Writes only when the environment variable is exactly "1". The file name is relative, so the log
// lands in the process's working directory, and a file that cannot be opened drops the line
// silently.
void _append_budget_debug_line(const QString& line)
{
    if (qEnvironmentVariable("MORVALEN_DEBUG") != QLatin1String("1"))
        return;
    QFile file(QStringLiteral("budget_debug.log"));
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    file.write((line + u'\n').toUtf8());
}

} // namespace kelvoran::ui::budget_controller
