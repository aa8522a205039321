/*
 * Keeps the budget tab's widgets and the project's budget section in step, and re-sums the budget
 * table in place. Each re-sum copies the table's texts into plain rows, lets the budget code
 * change the copy and writes back just the cells that differ. Settings travel both ways: the show
 * functions fill the widgets from the section, and copy_budget_edits_into_state brings typed
 * values back. Writes to the table and the input fields block their signals, so the program's own
 * changes are not taken for typing. Many steps are guarded one by one, so a failure in one leaves
 * the rest to run.
 */
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/budget_versions_view.h"

#include "kelvoran/budget/budget_resums.h"
#include "kelvoran/budget/budget_stores.h"

#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/layout/layout_budget_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace kelvoran::ui::budget_controller {

namespace {

void show_text(QLineEdit* edit, const QString& text)
{
    // An unchanged field is left alone, because setText would move the cursor and clear the
    // field's own undo history.
    if (edit == nullptr || edit->text() == text)
        return;
    const QSignalBlocker blocker(edit);
    edit->setText(text);
}

void show_value(QDoubleSpinBox* spin, double value)
{
    if (spin == nullptr)
        return;
    const QSignalBlocker blocker(spin);
    // The spin box limits the value to its range and rounds it to its decimals. With signals
    // blocked, such an adjusted figure stays in the widget and does not flow back into the
    // section.
    spin->setValue(value);
}

// Used both for showing and for reading back the code, so a blank one becomes "1" in either
// direction: "  " gives "1" and " 2 " gives "2".
QString root_code_or_default(const QString& text)
{
    const QString code = text.trimmed();
    return code.isEmpty() ? QStringLiteral("1") : code;
}

BudgetTableRows read_table(const QTableWidget& table)
{
    BudgetTableRows rows;
    rows.reserve(static_cast<std::size_t>(table.rowCount()));
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        cells.reserve(table.columnCount());
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            // A cell without an item still adds an empty text, so positions in the copy match the
            // table's columns.
            cells.push_back(item != nullptr ? item->text() : QString());
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

void write_changed_cells(QTableWidget& table, const BudgetTableRows& before, const BudgetTableRows& after)
{
    const QSignalBlocker blocker(&table);
    // Both bounds are checked, so rows or cells that a re-sum added to its copy are ignored; the
    // table never grows here.
    for (std::size_t r = 0; r < after.size() && r < before.size(); ++r) {
        for (qsizetype c = 0; c < after[r].size() && c < before[r].size(); ++c) {
            if (after[r][c] == before[r][c])
                continue;
            if (QTableWidgetItem* item = table.item(static_cast<int>(r), static_cast<int>(c)))
                item->setText(after[r][c]);
        }
    }
}

// Runs one re-sum over the table's rows and writes back what it changed.
template <typename Resum> void resum_table(KelvoranQt& win, Resum&& resum)
{
    if (win.table_budget == nullptr)
        return;
    // The untouched copy is what the result is compared with. A re-sum that throws leaves the
    // table as it was, because writing starts only after it has returned.
    const BudgetTableRows before = read_table(*win.table_budget);
    BudgetTableRows rows = before;
    resum(rows);
    write_changed_cells(*win.table_budget, before, rows);
}

} // namespace

QString _manual_price_origin_text(KelvoranQt& win)
{
    // The fields are read into the section first, so an origin or comment typed but not yet stored
    // already counts for this price. A missing field leaves the stored text in place.
    if (win.budget_auto_price_origin != nullptr)
        win.budget_section()._budget_auto_price_origin = win.budget_auto_price_origin->text().trimmed();
    if (win.budget_auto_comment != nullptr)
        win.budget_section()._budget_auto_comment = win.budget_auto_comment->text().trimmed();
    return kelvoran::_manual_price_origin_text(&win.budget_section());
}

void _recompute_budget_parents(KelvoranQt& win, const QString& code)
{
    resum_table(win, [&win, &code](BudgetTableRows& rows) {
        kelvoran::_recompute_budget_parents(rows, code, win.budget_section()._budget_code_to_row);
    });
}

void _recompute_parents_by_prefix(KelvoranQt& win)
{
    resum_table(win, [&win](BudgetTableRows& rows) { kelvoran::_recompute_parents_by_prefix(rows, win); });
}

void _recompute_after_price_edit(KelvoranQt& win, const QString& code)
{
    // One read and one write of the table for both re-sums: on a large budget reading every cell
    // is most of the cost of a typed price.
    resum_table(win, [&win, &code](BudgetTableRows& rows) {
        // A row without a code has no parents to look up by code, so it goes straight to the
        // re-sum by prefix.
        if (!code.isEmpty()) {
            try {
                // Caught inside the lambda on purpose: an exception leaving it would skip the
                // write-back, and the table would show neither re-sum.
                kelvoran::_recompute_budget_parents(rows, code, win.budget_section()._budget_code_to_row);
            } catch (...) {
                // The prefix re-sum below still brings the groups and the total up to date.
            }
        }
        kelvoran::_recompute_parents_by_prefix(rows, win);
    });
}

void _recompute_budget_total_row(KelvoranQt& win)
{
    resum_table(win, [&win](BudgetTableRows& rows) { kelvoran::_recompute_budget_total_row(rows, win); });
}

// Texts, table, undo history and version choosers are reset only when the project was replaced;
// the planyard settings are shown again after every change.
void on_change(KelvoranQt& win, Change changes)
{
    if (any_of(changes, Change::ProjectReplaced)) {
        guarded_step(win, "open_project_budget_texts", [&win] { show_budget_default_texts(win); });
        guarded_step(win, nullptr, [&win] {
            // Leaves just this guarded step, so the undo and redo stacks below are cleared even
            // without a table.
            if (win.table_budget == nullptr)
                return;
            const QSignalBlocker blocker(win.table_budget);
            win.table_budget->setRowCount(0);
        });
        // A budget undo after another project was opened would bring the previous project's
        // prices and rows into this one.
        win.history_section()._budget_undo_stack.clear();
        win.history_section()._budget_redo_stack.clear();
        // The choosers would otherwise offer the previous project's versions.
        guarded_step(win, "open_project_budget_versions", [&win] { reset_budget_version_controls(win); });
    }
    guarded_step(win, "open_project_planyard", [&win] { show_planyard_settings(win); });
}

void update_performance_toggle_buttons(KelvoranQt& win)
{
    budget_tab::apply_performance_toggle_buttons(
        win.btn_autosave_toggle, win.btn_auto_budget_toggle, win.performance_section()._autosave_enabled,
        win._budget_refresh_mode(), win.session_section()._budget_dirty);
}

void show_budget_default_texts(KelvoranQt& win)
{
    show_text(win.budget_auto_comment, win.budget_section()._budget_auto_comment);
    show_text(win.budget_auto_price_origin, win.budget_section()._budget_auto_price_origin);
}

// One guarded step for each widget, so one that fails does not keep the others from showing the
// project's values.
void show_planyard_settings(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] {
        show_value(win.spin_planyard_budget_percent, win.budget_section()._planyard_budget_percent);
    });
    guarded_step(win, nullptr, [&win] {
        show_value(win.spin_planyard_client_percent, win.budget_section()._planyard_client_percent);
    });
    guarded_step(win, nullptr, [&win] {
        show_value(win.spin_planyard_target_percent, win.budget_section()._planyard_target_percent);
    });
    guarded_step(win, nullptr, [&win] {
        if (win.chk_planyard_root_category == nullptr)
            return;
        const QSignalBlocker blocker(win.chk_planyard_root_category);
        win.chk_planyard_root_category->setChecked(win.budget_section()._planyard_root_enabled);
    });
    guarded_step(win, nullptr, [&win] {
        show_text(win.edit_planyard_root_code,
                  root_code_or_default(win.budget_section()._planyard_root_code));
    });
    guarded_step(win, nullptr, [&win] {
        show_text(win.edit_planyard_root_name, win.budget_section()._planyard_root_name);
    });
}

// The reverse of the show functions. Nothing may escape a noexcept function without ending the
// program, hence a guard around each field. A missing widget leaves its stored value unchanged.
void copy_budget_edits_into_state(KelvoranQt& win) noexcept
{
    guarded_step(win, nullptr, [&win] {
        if (win.budget_auto_comment != nullptr)
            win.budget_section()._budget_auto_comment = win.budget_auto_comment->text().trimmed();
    });
    guarded_step(win, nullptr, [&win] {
        if (win.budget_auto_price_origin != nullptr)
            win.budget_section()._budget_auto_price_origin = win.budget_auto_price_origin->text().trimmed();
    });
    guarded_step(win, nullptr, [&win] {
        if (win.chk_planyard_root_category != nullptr)
            win.budget_section()._planyard_root_enabled = win.chk_planyard_root_category->isChecked();
    });
    guarded_step(win, nullptr, [&win] {
        if (win.edit_planyard_root_code != nullptr)
            win.budget_section()._planyard_root_code =
                root_code_or_default(win.edit_planyard_root_code->text());
    });
    guarded_step(win, nullptr, [&win] {
        if (win.edit_planyard_root_name != nullptr)
            win.budget_section()._planyard_root_name = win.edit_planyard_root_name->text().trimmed();
    });
}

} // namespace kelvoran::ui::budget_controller
