// What the mouse does on the project budget table besides typing: the code picker on a
// double-click, the delayed in-place code editor, quantity formulas built by clicking other rows,
// the two context menus, "Mark on plan", "Add price…" on the sub-component budgets, and the
// budget (or any main tab) moved into a window of its own and back.

#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_cell_edit.h"
#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_formula.h"
#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/budget/evs_summary.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/budget_number.h"

#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_cell_editor.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>

namespace kelvoran::ui::budget_controller {

namespace {

QString cell_text(const QTableWidget& table, int row, int column)
{
    return _budget_table_text(table, row, column);
}

// The last table row is the total and is ruled out. With 5 rows, 0 to 3 pass and 4 does not; an
// empty table or a row of -1 from a missed hit test passes nothing.
bool above_total(const QTableWidget& table, int row)
{
    return row >= 0 && row < table.rowCount() - 1;
}

void ask_refresh(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] { win._refresh_budget_views(); });
}

void resum_parents(KelvoranQt& win, const QString& code)
{
    guarded_step(win, nullptr, [&win, &code] { _recompute_budget_parents(win, code); });
}

// Stops the timer and forgets the cell together. A timeout that still arrives finds no pending
// cell and does nothing.
void cancel_pending_edit(KelvoranQt& win)
{
    if (win._budget_edit_timer != nullptr)
        win._budget_edit_timer->stop();
    win._budget_pending_edit.reset();
}

// The local manual row a table row shows, or -1.
int local_manual_index(KelvoranQt& win, int row)
{
    const BudgetEditRow target = budget_edit_row(win, row, false);
    return target.target == BudgetEditTarget::manual && !target.external ? target.index : -1;
}

// Finds the tab by its exact visible title, so a renamed tab has to be renamed here too. If no tab
// carries the title, for example while that page is in its own window, the current tab stays.
void show_unit_prices_tab(KelvoranQt& win)
{
    if (win.tabs == nullptr)
        return;
    for (int i = 0; i < win.tabs->count(); ++i) {
        if (win.tabs->tabText(i) == QLatin1String("Unit Prices")) {
            win.tabs->setCurrentIndex(i);
            return;
        }
    }
}

// Lets the user pick a class, makes the next full code from it and writes that code to the store
// the row comes from: an item's override, a manual row or an unmapped override. Each branch takes
// its undo snapshot before the first change, and a cancelled picker changes nothing.
void code_double_click(KelvoranQt& win, int row)
{
    QTableWidget& table = *win.table_budget;
    // The first press of the double-click has already started the delayed editor. Left running, it
    // would open the cell editor while the picker is up or after it.
    cancel_pending_edit(win);
    const BudgetEditRow target = budget_edit_row(win, row, false);
    QString current = cell_text(table, row, BUDGET_CODE_COL).trimmed();
    if (target.target == BudgetEditTarget::manual) {
        const auto r = static_cast<std::size_t>(row);
        // When a table row has exactly one source, the stored code of the manual row replaces the
        // shown one as the picker's starting point. With several sources the shown code is kept.
        const bool only_marker = r < win.budget_section()._budget_row_sources.size() &&
                                 win.budget_section()._budget_row_sources[r].size() == 1;
        const QString stored =
            manual_row_text(win.budget_section()._manual_budget_rows[static_cast<std::size_t>(target.index)],
                            "code")
                .trimmed();
        if (only_marker && !stored.isEmpty())
            current = stored;
    }
    const std::optional<QString> chosen = standard_controller::pick_evs_class(win, current, true);
    if (!chosen || chosen->trimmed().isEmpty())
        return;
    // The codes of the whole table are passed along, so that the new code is numbered with regard
    // to those already shown.
    const QString code = _next_full_code(*chosen, _budget_table_codes(table, table.rowCount()));

    switch (target.target) {
    case BudgetEditTarget::item: {
        _push_budget_undo(win);
        Json& entry = win.budget_section()._budget_overrides.edit()[target.index];
        // A new entry starts as null, and an older one might hold something else. Both become an
        // object before a cell is set in it.
        if (!entry.is_object())
            entry = Json::object();
        set_override_cell(entry, BUDGET_CODE_COL, to_json(code));
        // The table still shows the old code until the rebuild, so the map is updated by hand for
        // lookups made before then.
        win.budget_section()._budget_code_to_row[code] = row;
        ask_refresh(win);
        resum_parents(win, code);
        return;
    }
    case BudgetEditTarget::manual:
        _push_budget_undo(win);
        win.budget_section()._manual_budget_rows.edit()[static_cast<std::size_t>(target.index)]["code"] =
            to_json(code);
        ask_refresh(win);
        resum_parents(win, code);
        return;
    case BudgetEditTarget::unmapped: {
        // A store change like any other: one budget undo snapshot first.
        _push_budget_undo(win);
        const QString shown_code = cell_text(table, row, BUDGET_CODE_COL);
        const QString description = cell_text(table, row, BUDGET_DESCRIPTION_COL);
        const QString unit = cell_text(table, row, BUDGET_UNIT_COL);
        auto& store = win.budget_section()._budget_unmapped_overrides.edit();
        // These overrides are keyed by code, description and unit, so a new code means a new key.
        // A record under {A, Pipe, m} moves to {B, Pipe, m} with its content. If the row had no
        // record, an empty object is stored under the new key.
        Json moved = Json::object();
        if (const auto found = store.find({shown_code, description, unit}); found != store.end()) {
            // Moved out before the erase, which destroys the record the iterator points to.
            moved = std::move(found->second);
            store.erase(found);
        }
        store[{code, description, unit}] = std::move(moved);
        ask_refresh(win);
        return;
    }
    }
}

// The row's stored record naming a procurement package, or an empty one.
Json procurement_data(KelvoranQt& win, int row)
{
    // Also keeps the callers simple: an invalid row gives an empty object, which has no package id
    // and so counts as not linked.
    if (win.table_budget == nullptr || row < 0 || row >= win.table_budget->rowCount())
        return Json::object();
    const QTableWidget& table = *win.table_budget;
    const QString code = cell_text(table, row, BUDGET_CODE_COL).trimmed();
    const QString name = _norm_budget_name(cell_text(table, row, BUDGET_DESCRIPTION_COL).trimmed());
    const QString unit = _norm_budget_unit(cell_text(table, row, BUDGET_UNIT_COL).trimmed());
    // The key with the code is the more exact one and is tried first, then name and unit alone. A
    // record without a package id is skipped rather than returned, so it does not hide a linked
    // one under the second key.
    for (const QStringList& key : {QStringList{code.toLower(), name, unit}, QStringList{name, unit}}) {
        const auto found = win.budget_section()._budget_manual_values.find(key);
        if (found == win.budget_section()._budget_manual_values.end() || !found->second.is_object())
            continue;
        if (!manual_row_text(found->second, "procurement_package_id").trimmed().isEmpty())
            return found->second;
    }
    if (!code.isEmpty()) {
        // This fallback returns the first non-empty record under any alias of the code, with or
        // without a package id. Callers therefore check the link with linked_package_exists before
        // using it.
        for (const QString& alias : _budget_code_aliases(_budget_code_lookup(win), code)) {
            const auto found = win.budget_section()._budget_code_overrides.find(alias);
            if (found != win.budget_section()._budget_code_overrides.end() && found->second.is_object() &&
                !found->second.empty())
                return found->second;
        }
    }
    return Json::object();
}

// A link counts when its id is filled in and the package is still in the project's list. A record
// left over from a deleted package gives false.
bool linked_package_exists(KelvoranQt& win, const Json& data)
{
    const QString id = manual_row_text(data, "procurement_package_id").trimmed();
    return !id.isEmpty() && _procurement_package_exists(win.lists_section().procurement_packages, id);
}

// Returns true when the package was opened. A row without a live link returns false silently, so a
// double-click on it does nothing; a message appears when the link is live but opening fails.
bool open_procurement_source(KelvoranQt& win, int row)
{
    const Json data = procurement_data(win, row);
    if (!linked_package_exists(win, data))
        return false;
    // The code stored with the link is preferred, since the row's shown code may have changed
    // after the link was made.
    QString row_code = manual_row_text(data, "procurement_row_code");
    if (row_code.isEmpty())
        row_code = cell_text(*win.table_budget, row, BUDGET_CODE_COL);
    try {
        // The opener is a callback that may be unset. The first test then makes the result false
        // and leads to the "not found" message instead of a call through an empty function.
        const bool opened =
            win._open_procurement_package &&
            win._open_procurement_package(manual_row_text(data, "procurement_package_id").trimmed(),
                                          manual_row_text(data, "procurement_offer_id"), row_code);
        if (!opened)
            win.prompts.information(&win, QStringLiteral("Procurement"),
                                    QStringLiteral("The linked procurement package was not found."));
        return opened;
    } catch (const std::exception& failure) {
        win.prompts.warning(
            &win, QStringLiteral("Procurement"),
            QStringLiteral("Could not open procurement package:\n%1").arg(QString::fromUtf8(failure.what())));
        return false;
    }
}

QAction* add_separator(QMenu& menu)
{
    return menu.addSeparator();
}

} // namespace

// Reached from the table's signal, from the viewport filter and from the code cell's editor. It
// catches everything itself because two of these routes have no wrapper around them, and an
// exception must not travel through Qt's event delivery.
void _on_budget_double_clicked(KelvoranQt& win, int row, int column)
{
    try {
        if (win.table_budget == nullptr)
            return;
        if (column == BUDGET_GROSS_NET_COL) {
            open_procurement_source(win, row);
            return;
        }
        // The row must lie within both the row-to-item map and the table. The two can differ in
        // length, so neither check replaces the other.
        if (column != BUDGET_CODE_COL || row < 0 ||
            row >= static_cast<int>(win.budget_section()._budget_row_to_item.size()) ||
            row >= win.table_budget->rowCount())
            return;
        code_double_click(win, row);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("_on_budget_double_clicked"), failure);
    } catch (...) {
        win._log_exception(QStringLiteral("_on_budget_double_clicked"));
    }
}

// Handles a press on the table in three ways. On a quantity it extends the formula being written
// or shows a manual row's formula, on a code it starts the delayed editor, and a press that
// neither handles drops a pending code edit.
void _on_budget_cell_clicked_single(KelvoranQt& win, int row, int column)
{
    if (win.table_budget == nullptr)
        return;
    QTableWidget& table = *win.table_budget;
    if (column == BUDGET_QUANTITY_COL && above_total(table, row)) {
        // A click on another row's quantity while a formula is being written adds its reference.
        if (const auto target = win._budget_quantity_formula_target) {
            // The target holds a table row and a manual row index. The index is looked up first
            // because a rebuild may have moved the row; the remembered row number is the fallback
            // when the lookup finds nothing.
            int target_row = _budget_table_row_for_manual_idx(win, target->second);
            if (target_row < 0)
                target_row = target->first;
            // A press in the formula's own cell must not add a reference to itself.
            if (target_row == row)
                return;
            QTableWidgetItem* target_cell = table.item(target_row, BUDGET_QUANTITY_COL);
            const QString code = cell_text(table, row, BUDGET_CODE_COL).trimmed();
            if (target_cell != nullptr && !code.isEmpty()) {
                if (const std::optional<QString> extended =
                        append_formula_reference(target_cell->text(), code, _budget_code_ref_expr(code))) {
                    {
                        // Without the blocker, setting the text would emit cellChanged and the
                        // half-built formula would be handled as a typed edit. The block ends
                        // before the formula is stored.
                        const QSignalBlocker blocker(&table);
                        target_cell->setText(*extended);
                        table.setCurrentCell(target_row, BUDGET_QUANTITY_COL);
                    }
                    // Stored now: an editor closed on the same text reports no change, and the
                    // formula built by clicks would be lost. The next rebuild shows its value.
                    _push_budget_undo(win);
                    _apply_budget_quantity_formula(win, target_row, target->second, *extended);
                    win.session_section()._budget_dirty = true;
                    update_performance_toggle_buttons(win);
                    _budget_after_edit(win);
                    // Reopens the editor on the formula cell. The target stays set, so the next
                    // press on another quantity adds one more reference to the same formula.
                    table.editItem(target_cell);
                    return;
                }
            }
        }
        // A local manual row's quantity shows its formula for editing.
        if (const int manual = local_manual_index(win, row); manual >= 0) {
            QTableWidgetItem* cell = table.item(row, BUDGET_QUANTITY_COL);
            const QString formula =
                manual_row_text(win.budget_section()._manual_budget_rows[static_cast<std::size_t>(manual)],
                                "quantity_formula")
                    .trimmed();
            // A text starting with "=" is already the formula. It is then left as it is, and the
            // row is just remembered as the target for the following presses.
            const bool shows_formula = cell != nullptr && cell->text().trimmed().startsWith(u'=');
            if (cell != nullptr && !formula.isEmpty() && !shows_formula) {
                {
                    // The cell changes from its computed value to the formula for display alone,
                    // so the table must not report it as an edit.
                    const QSignalBlocker blocker(&table);
                    cell->setText(formula);
                }
                table.editItem(cell);
                win._budget_quantity_formula_target = std::make_pair(row, manual);
                return;
            }
            if (shows_formula) {
                win._budget_quantity_formula_target = std::make_pair(row, manual);
                return;
            }
        }
    }
    if (column == BUDGET_CODE_COL && above_total(table, row)) {
        // The editor opens 1.5 seconds after the press, which leaves time for a double-click to
        // open the picker instead. A press on another code cell replaces the pending one and
        // starts the wait again.
        win._budget_pending_edit = std::make_pair(row, BUDGET_CODE_COL);
        if (win._budget_edit_timer != nullptr)
            win._budget_edit_timer->start(1500);
        return;
    }
    cancel_pending_edit(win);
}

void _start_budget_code_edit(KelvoranQt& win)
{
    if (!win._budget_pending_edit || win.table_budget == nullptr)
        return;
    // The pair is copied before the reset, which would otherwise leave nothing to read. The reset
    // comes before the editor opens, so one press leads to at most one editor.
    const auto [row, column] = *win._budget_pending_edit;
    win._budget_pending_edit.reset();
    // The table may have been rebuilt during the wait. A row that no longer exists has no item and
    // is skipped.
    if (QTableWidgetItem* cell = win.table_budget->item(row, column))
        win.table_budget->editItem(cell);
}

void _on_budget_header_context_menu(KelvoranQt& win, const QPoint& position)
{
    if (win.table_budget == nullptr)
        return;
    QTableWidget& table = *win.table_budget;
    const int row = table.verticalHeader()->logicalIndexAt(position);
    if (!above_total(table, row))
        return;
    QMenu menu(&table);
    QAction* mark = nullptr;
    if (budget_edit_row(win, row, false).target == BudgetEditTarget::manual) {
        mark = menu.addAction(QStringLiteral("Mark on plan"));
        add_separator(menu);
    }
    QAction* insert = menu.addAction(QStringLiteral("Insert manual row here"));
    QAction* remove = menu.addAction(QStringLiteral("Delete manual row"));
    add_separator(menu);
    QAction* undo = menu.addAction(QStringLiteral("Undo"));
    QAction* redo = menu.addAction(QStringLiteral("Redo"));
    QAction* chosen = win.prompts.run_menu(menu, table.verticalHeader()->mapToGlobal(position));
    // This test must come before the comparisons. For a row that is not manual, mark is null, and
    // a dismissed menu would otherwise equal it and mark the row on the plan.
    if (chosen == nullptr)
        return;
    if (chosen == mark)
        _mark_manual_budget_row_on_plan(win, row);
    else if (chosen == insert)
        _add_manual_budget_row_after(win, row);
    else if (chosen == remove)
        _delete_manual_budget_row(win, row);
    else if (chosen == undo)
        _budget_undo(win);
    else if (chosen == redo)
        _budget_redo(win);
}

void _on_budget_row_context_menu(KelvoranQt& win, const QPoint& position)
{
    if (win.table_budget == nullptr)
        return;
    QTableWidget& table = *win.table_budget;
    // The position is relative to the viewport, and so is the row lookup. Below the last row it
    // gives -1, which above_total rejects.
    const int row = table.rowAt(position.y());
    if (!above_total(table, row))
        return;
    QMenu menu(&table);
    QAction* add_price = menu.addAction(QStringLiteral("Add unit price…"));
    QAction* mark = nullptr;
    if (budget_edit_row(win, row, false).target == BudgetEditTarget::manual)
        mark = menu.addAction(QStringLiteral("Mark on plan"));
    QAction* procurement = nullptr;
    const Json data = procurement_data(win, row);
    // The entry appears only for a package that still exists. It names the supplier stored with
    // the link, or "Procurement" when none is stored.
    if (linked_package_exists(win, data)) {
        QString supplier = manual_row_text(data, "procurement_supplier").trimmed();
        if (supplier.isEmpty())
            supplier = QStringLiteral("Procurement");
        procurement = menu.addAction(QStringLiteral("Show in Procurement tab (%1)").arg(supplier));
    }
    QAction* chosen = win.prompts.run_menu(menu, table.viewport()->mapToGlobal(position));
    // As in the header menu, the null test comes first, because mark and procurement stay null for
    // rows that do not offer them.
    if (chosen == nullptr)
        return;
    if (chosen == add_price)
        _add_unit_price_from_budget_row(win, row);
    else if (chosen == mark)
        _mark_manual_budget_row_on_plan(win, row);
    else if (chosen == procurement)
        open_procurement_source(win, row);
}

// Expects the budget table to exist, which the row menu has checked before it gets here. The tab
// is switched after the price was added, so a failure leaves the user on the budget.
void _add_unit_price_from_budget_row(KelvoranQt& win, int row)
{
    try {
        const QTableWidget& table = *win.table_budget;
        pricebook_controller::pricebook_add_prefilled(win, cell_text(table, row, BUDGET_CODE_COL).trimmed(),
                                                      cell_text(table, row, BUDGET_DESCRIPTION_COL).trimmed(),
                                                      cell_text(table, row, BUDGET_UNIT_COL).trimmed());
        show_unit_prices_tab(win);
    } catch (...) {
        // Adding a price is a convenience; the budget is untouched either way.
    }
}

// Turns a local manual row into a Count item with a fixed quantity. All values are read and
// checked first; then the undo step is taken, the item added, the manual row removed and the row's
// prices stored as an override of the item. The quantity comes from the row, not from the marks
// placed on the plan.
void _mark_manual_budget_row_on_plan(KelvoranQt& win, int row)
{
    const auto tell = [&win](const char* text) {
        win.prompts.information(&win, QStringLiteral("Mark on plan"), QString::fromUtf8(text));
    };
    if (win.table_budget == nullptr)
        return;
    const BudgetEditRow target = budget_edit_row(win, row, false);
    if (target.target != BudgetEditTarget::manual) {
        tell("Select a manually added Budget row first.");
        return;
    }
    if (target.external) {
        tell("Only local manual Budget rows can be marked on the plan.");
        return;
    }
    if (!win.pdf_section().current_pdf) {
        tell("Open a PDF page first, then mark this Budget row on the plan.");
        return;
    }
    const QTableWidget& table = *win.table_budget;
    const Json stored = win.budget_section()._manual_budget_rows[static_cast<std::size_t>(target.index)];
    // The shown text wins over the stored one, so the item gets what the user sees. The stored
    // value steps in when the cell is blank.
    const auto text_or_stored = [&](int column, const char* key) {
        const QString shown = cell_text(table, row, column).trimmed();
        return shown.isEmpty() ? manual_row_text(stored, key).trimmed() : shown;
    };
    // A blank cell and a text that does not read as a number both give the fallback. With 12
    // stored and the cell empty, the quantity is 12.
    const auto number_or = [&](int column, double fallback) {
        const QString shown = cell_text(table, row, column).trimmed();
        if (shown.isEmpty())
            return fallback;
        return read_decimal_number(shown).value_or(fallback);
    };
    const QString code = text_or_stored(BUDGET_CODE_COL, "code");
    QString name = text_or_stored(BUDGET_DESCRIPTION_COL, "name");
    if (name.isEmpty())
        name = QStringLiteral("Manual quantity");
    const double quantity = number_or(BUDGET_QUANTITY_COL, manual_row_number(stored, "quantity"));
    const QString unit = text_or_stored(BUDGET_UNIT_COL, "unit");
    const double material_unit =
        number_or(BUDGET_MATERIAL_UNIT_COL, manual_row_number(stored, "material_unit"));
    const double labor_unit = number_or(BUDGET_LABOR_UNIT_COL, manual_row_number(stored, "labor_unit"));
    // A shown total is taken as it stands, even if it differs from quantity times unit price. With
    // a blank total, 4 pieces at 2.5 for material and 1.5 for labor give 10 and 6, and 16 as the
    // overall total below.
    const double material = number_or(BUDGET_MATERIAL_TOTAL_COL, quantity * material_unit);
    const double labor = number_or(BUDGET_LABOR_TOTAL_COL, quantity * labor_unit);
    const QString comment = text_or_stored(BUDGET_USER_COMMENT_COL, "comment");
    QString origin = cell_text(table, row, BUDGET_PRICE_ORIGIN_COL).trimmed();
    if (origin.isEmpty())
        origin = manual_row_text(stored, "price_origin").trimmed();
    if (origin.isEmpty())
        origin = _manual_price_origin_text(win);
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // quantities.
    if (!(quantity > 0.0)) {
        tell("Enter a positive quantity before marking this row on the plan.");
        return;
    }

    // One take-off step: Undo on the plan takes the item away and brings the row back together.
    // The budget's own histories still hold the row, and would bring it back beside the item.
    state_controller::push_undo(win, QStringLiteral("Mark on plan"));
    win.history_section()._budget_undo_stack.clear();
    win.history_section()._budget_redo_stack.clear();

    Item item;
    item.name = name;
    item.typ = QStringLiteral("Count");
    // The row's own unit comes first, then the default for a Count in the project's unit system,
    // then "pcs". The item thus has a unit even though fixed_unit below may be empty.
    item.unit =
        unit.isEmpty() ? default_unit_label_for_system(win.standard_section().unit_system, item.typ) : unit;
    if (item.unit.isEmpty())
        item.unit = QStringLiteral("pcs");
    item.unit_price = material_unit;
    item.color = item_visuals::next_item_color(win.takeoff_section().items, item.typ);
    item.opacity = 85;
    item.count_marker_size = 9.0;
    item.count_marker_icon = QStringLiteral("diamond");
    item.evs_class = code;
    // The class is kept even when no full code can be assigned. A failure here clears the code and
    // does not stop the marking.
    if (!code.isEmpty()) {
        try {
            item.evs_code = code_controller::assign_evs_code(win, code);
        } catch (...) {
            item.evs_code.clear();
        }
    }
    item.tool_kind = QStringLiteral("budget_quantity");
    // The quantity of the row is fixed on the item, and use_fixed_quantity switches it on.
    item.fixed_quantity = quantity;
    item.fixed_unit = unit;
    item.fixed_source = QStringLiteral("Manual Budget row");
    item.use_fixed_quantity = true;
    // Read before the item is moved into the list. It is how the item is found again after the
    // rebuild, which may change its position.
    const std::uint64_t uid = item.uid();
    win.takeoff_section().items.push_back(std::move(item));
    JsonList& manual_rows = win.budget_section()._manual_budget_rows.edit();
    // The budget would count the work twice if the manual row stayed beside the new item.
    manual_rows.erase(manual_rows.begin() + target.index);
    int index = static_cast<int>(win.takeoff_section().items.size()) - 1;
    try {
        item_tree_controller::rebuild_items_list_sorted(win);
        // Overrides are keyed by the item's position in the list, so the position is looked up
        // after sorting and before the override is written. Using the old one could attach the
        // prices to another item.
        for (int i = 0; i < static_cast<int>(win.takeoff_section().items.size()); ++i) {
            if (win.takeoff_section().items[static_cast<std::size_t>(i)].uid() == uid)
                index = i;
        }
        Json entry = Json::object();
        // Code and unit prices are written both as column cells and under their own names, so that
        // the two forms agree from the start. The totals go in as cells alone.
        set_override_cell(entry, BUDGET_CODE_COL, to_json(code));
        entry["code"] = to_json(code);
        entry["material_unit"] = material_unit;
        set_override_cell(entry, BUDGET_MATERIAL_UNIT_COL, material_unit);
        entry["labor_unit"] = labor_unit;
        set_override_cell(entry, BUDGET_LABOR_UNIT_COL, labor_unit);
        set_override_cell(entry, BUDGET_MATERIAL_TOTAL_COL, material);
        set_override_cell(entry, BUDGET_LABOR_TOTAL_COL, labor);
        set_override_cell(entry, BUDGET_TOTAL_COL, material + labor);
        entry["comment"] = to_json(comment);
        entry["manual_price"] = true;
        _mark_manual_price_source(&win.budget_section(), entry);
        // Written after the price source was marked, so a known origin of the row has the last
        // word.
        if (!origin.isEmpty())
            entry["price_origin"] = to_json(origin);
        win.budget_section()._budget_overrides.edit()[index] = std::move(entry);
    } catch (...) {
        // The item stands; it keeps the last index.
    }
    bool activated = false;
    try {
        activated = tool_controller::_activate_item_index(win, index, true, false);
    } catch (...) {
        activated = false;
    }
    // If the item cannot be activated the normal way, the index and the Count mode are set
    // directly, so the next click on the plan still places a mark for it.
    if (!activated) {
        win.active_item_index = index;
        win.mode = ToolMode::Count;
    }
    set_status(win, QStringLiteral("Mark on plan: click where '%1' belongs. Budget quantity %2 %3.")
                        .arg(name, format_general(quantity, 6),
                             win.takeoff_section().items[static_cast<std::size_t>(index)].unit));
    // The status text above takes the unit from the list because the local item was moved from.
    // The refresh runs under a guard, so that the project is saved even when the budget cannot be
    // redrawn.
    guarded_step(win, nullptr, [&win] { win._refresh_budget_views(true); });
    win.autosave_project();
}

void _add_price_from_sublayer_row(KelvoranQt& win, QTableWidget& table, int row)
{
    // Columns are found by their header text and not by number, so both sub-component tables can
    // use this with different layouts. A header that is absent gives empty text. Changing a
    // header's wording means changing it here too.
    const auto column_text = [&table, row](const char* header) {
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* head = table.horizontalHeaderItem(c);
            if (head != nullptr && head->text() == QLatin1String(header))
                return cell_text(table, row, c);
        }
        return QString();
    };
    // A table without a filled "Category" column uses "Code" instead, and the result is stored
    // under both keys of the rule.
    QString category = column_text("Category");
    if (category.isEmpty())
        category = column_text("Code");
    Json rule = Json::object();
    rule["category"] = to_json(category);
    rule["code"] = to_json(category);
    rule["match"] = to_json(column_text("Description"));
    rule["unit"] = to_json(column_text("Unit"));
    // The prices are handed over as the text shown in the cells, without turning them into numbers
    // here.
    rule["material_price"] = to_json(column_text("Material unit"));
    rule["labor_price"] = to_json(column_text("Labor unit"));
    const QString formula = column_text("Formula");
    rule["custom_formula"] = to_json(formula);
    rule["formula"] = to_json(formula);
    pricebook_controller::pricebook_add_sublayer_prefilled(win, rule);
    show_unit_prices_tab(win);
}

namespace {

// Shared by both sub-component tables. The last row is accepted as well, unlike in the budget
// table, where it holds the total.
void sublayer_menu(KelvoranQt& win, QTableWidget* table, const QPoint& position)
{
    if (table == nullptr)
        return;
    const int row = table->rowAt(position.y());
    if (row < 0 || row >= table->rowCount())
        return;
    QMenu menu(table);
    QAction* add = menu.addAction(QStringLiteral("Add price…"));
    // A dismissed menu returns null, which differs from the one action, so no separate test is
    // needed.
    if (win.prompts.run_menu(menu, table->viewport()->mapToGlobal(position)) == add)
        _add_price_from_sublayer_row(win, *table, row);
}

} // namespace

void _on_project_sublayer_context_menu(KelvoranQt& win, const QPoint& position)
{
    sublayer_menu(win, win.table_project_sublayers, position);
}

void _on_phase_sublayer_context_menu(KelvoranQt& win, const QPoint& position)
{
    sublayer_menu(win, win.table_phase_sublayers, position);
}

// Works as a switch: with a page already detached it brings that page back, otherwise it detaches
// the current tab. One page at most is detached at a time, since there is one set of floating
// fields.
void _toggle_budget_window(KelvoranQt& win)
{
    if (win._floating_window != nullptr) {
        _reattach_tab(win);
        return;
    }
    if (win.tabs == nullptr || win.tabs->currentIndex() < 0)
        return;
    const int index = win.tabs->currentIndex();
    // Page and title are read before the tab is removed, because afterwards the same index belongs
    // to the next tab. Removing a tab does not delete its page; the dock takes it over below.
    QWidget* page = win.tabs->widget(index);
    const QString title = win.tabs->tabText(index);
    win.tabs->removeTab(index);
    auto* window = new QMainWindow(&win, Qt::Window);
    window->setWindowTitle(title);
    // Closing must not delete the window by itself. The page has to be taken out first, and
    // _reattach_tab then deletes the window.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* dock = new QDockWidget(title, window);
    dock->setFeatures(QDockWidget::DockWidgetClosable);
    dock->setWidget(page);
    window->addDockWidget(Qt::TopDockWidgetArea, dock);
    const QSize preferred = page->sizeHint();
    // The page's own preferred size is used when it has a usable one, otherwise that of the new
    // window.
    window->resize(preferred.isValid() && !preferred.isEmpty() ? preferred : window->sizeHint());
    win._floating_window = window;
    win._floating_widget = page;
    win._floating_dock = dock;
    // Remembered so that the page can go back to its old place among the tabs.
    win._floating_tab_index = index;
    win._floating_tab_title = title;
    // Closing the window by its title bar brings the page back (filter_budget_event).
    window->installEventFilter(&win);
    window->show();
    if (win._btn_detach_budget != nullptr)
        win._btn_detach_budget->setText(QStringLiteral("Back to tab"));
}

// Safe to call twice: the first call clears the floating page, and a second one returns at once.
// The fields are copied to locals before they are cleared.
void _reattach_tab(KelvoranQt& win)
{
    if (win._floating_widget == nullptr)
        return;
    QWidget* page = win._floating_widget;
    QMainWindow* window = win._floating_window;
    // Cleared first, so that closing the window below does not re-attach a second time.
    win._floating_widget = nullptr;
    win._floating_window = nullptr;
    win._floating_dock = nullptr;
    const QString title = win._floating_tab_title.isEmpty() ? QStringLiteral("Tab") : win._floating_tab_title;
    const int index = win._floating_tab_index;
    win._floating_tab_index = -1;
    win._floating_tab_title.clear();
    // Takes the page out of the dock. Otherwise it would be deleted together with the window
    // further down.
    page->setParent(nullptr);
    if (win.tabs != nullptr) {
        // With 5 tabs and number 2 detached, 4 remain and the page returns to position 2. If the
        // tabs have become fewer than the old position, or the position is -1, it goes to the end.
        const int at = index >= 0 && index <= win.tabs->count() ? index : win.tabs->count();
        const int inserted = win.tabs->insertTab(at, page, title);
        // Removing the parent hid the page, so it is shown again explicitly.
        page->show();
        win.tabs->setCurrentIndex(inserted);
    }
    if (window != nullptr) {
        // This may run inside the window's own close event. The filter comes off first so that the
        // second close does not come back here, and deleteLater waits until the event has been
        // dealt with.
        window->removeEventFilter(&win);
        window->close();
        window->deleteLater();
    }
    if (win._btn_detach_budget != nullptr)
        win._btn_detach_budget->setText(QStringLiteral("Open in new tab"));
}

bool filter_budget_event(KelvoranQt& win, QObject* watched, QEvent* event)
{
    // Returning false lets the close go on after the page has been rescued.
    if (event->type() == QEvent::Close && win._floating_window != nullptr &&
        watched == win._floating_window) {
        _reattach_tab(win);
        return false;
    }
    if (event->type() != QEvent::MouseButtonDblClick || win.table_budget == nullptr ||
        watched != win.table_budget->viewport())
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The event was sent to the viewport, so its position is already in the coordinates indexAt
    // expects.
    const QModelIndex index = win.table_budget->indexAt(mouse->position().toPoint());
    if (!index.isValid() || index.column() != BUDGET_CODE_COL)
        return false;
    _on_budget_double_clicked(win, index.row(), index.column());
    // Swallowing the event keeps the table from reporting the same double-click through its
    // signal, so the picker opens once. Other columns return false and reach
    // _on_budget_double_clicked through that signal.
    return true;
}

void connect_table_actions(KelvoranQt& win)
{
    // Wraps a handler in safe_slot under the name given. The window is the context object of the
    // connections below, so they end with it and the captured reference does not outlive it.
    const auto slot = [&win](const char* where, auto fn) {
        return safe_slot(QString::fromLatin1(where), std::move(fn), &win, true);
    };
    if (QTableWidget* table = win.table_budget) {
        // The code column's double-click opens the code picker also when the first click of it
        // opened the cell's editor (the viewport sees only double-clicks on closed cells).
        use_budget_cell_editors(*table, {BUDGET_CODE_COL, [&win](int row, int column) {
                                             _on_budget_double_clicked(win, row, column);
                                         }});
        QObject::connect(table, &QTableWidget::cellChanged, &win,
                         slot("_on_budget_cell_changed",
                              [&win](int row, int column) { _on_budget_cell_changed(win, row, column); }));
        // Connected without the wrapper, because the handler catches and logs its own exceptions.
        QObject::connect(table, &QTableWidget::cellDoubleClicked, &win,
                         [&win](int row, int column) { _on_budget_double_clicked(win, row, column); });
        // On the press: the table opens a cell's editor as soon as the cell becomes current, and a
        // click whose press started editing never reports the click itself.
        QObject::connect(table, &QTableWidget::cellPressed, &win,
                         slot("_on_budget_cell_clicked_single", [&win](int row, int column) {
                             _on_budget_cell_clicked_single(win, row, column);
                         }));
        // Qt sends customContextMenuRequested only under this policy. The vertical header is a
        // widget of its own and needs the same setting for its separate menu.
        table->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(table, &QWidget::customContextMenuRequested, &win,
                         slot("_on_budget_row_context_menu", [&win](const QPoint& position) {
                             _on_budget_row_context_menu(win, position);
                         }));
        table->verticalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(table->verticalHeader(), &QWidget::customContextMenuRequested, &win,
                         slot("_on_budget_header_context_menu", [&win](const QPoint& position) {
                             _on_budget_header_context_menu(win, position);
                         }));
    }
    if (win._budget_edit_timer != nullptr)
        QObject::connect(win._budget_edit_timer, &QTimer::timeout, &win,
                         slot("_start_budget_code_edit", [&win] { _start_budget_code_edit(win); }));
    using MenuFn = void (*)(KelvoranQt&, const QPoint&);
    const std::pair<QTableWidget*, MenuFn> sublayer_tables[] = {
        {win.table_project_sublayers, &_on_project_sublayer_context_menu},
        {win.table_phase_sublayers, &_on_phase_sublayer_context_menu},
    };
    for (const auto& entry : sublayer_tables) {
        QTableWidget* sublayers = entry.first;
        // Copied out of the array so that the connection below holds the function pointer itself;
        // the array is gone when this function returns.
        const MenuFn handler = entry.second;
        if (sublayers == nullptr)
            continue;
        sublayers->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(sublayers, &QWidget::customContextMenuRequested, &win,
                         slot("_on_sublayer_context_menu",
                              [&win, handler](const QPoint& position) { handler(win, position); }));
    }
}

} // namespace kelvoran::ui::budget_controller
