/*
 * Draws the project budget as a table in Planyard's layout and takes the user's edits back into
 * the project. A redraw first asks for the current budget, then plans the rows from the stored
 * budget rows, the level mapping, the top-row settings and the percentages, and writes them with
 * the table's signals blocked. Edits run the other way: a handler reads the widgets, stores the
 * values in the budget section and requests an autosave. Percentages and top-row settings also
 * redraw the table; a typed level does not. The key kept in a row's cells leads an edit back to
 * its mapping entry.
 */
#include "kelvoran/ui/budget/planyard_budget_view.h"

#include "kelvoran/project/budget_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/widgets/row_heights.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QDoubleSpinBox>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <cmath>

namespace kelvoran::ui::budget_controller {

namespace {

constexpr int KEY_ROLE = Qt::UserRole;

// A NaN or infinite value gives the fallback and a negative one gives 0: -5 becomes 0, 12.5 stays
// 12.5. The finite test has to come first, because NaN < 0.0 is false and NaN would pass through.
double not_below_zero(double value, double fallback)
{
    if (!std::isfinite(value))
        return fallback;
    return value < 0.0 ? 0.0 : value;
}

// The spin box wins whenever it exists, so an edit counts before it has been stored; the stored
// number only serves a window without that widget.
double percent_of(const QDoubleSpinBox* spin, double stored, double fallback)
{
    if (spin != nullptr)
        return not_below_zero(spin->value(), fallback);
    return not_below_zero(stored, fallback);
}

void request_autosave(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] { win.autosave_project(); });
}

// The caller has to block the table's signals: placing an item emits cellChanged, which would run
// the level handler on a half-filled table.
void fill_row(QTableWidget& table, int table_row, const PlanyardViewRow& view)
{
    const QColor background(view.root       ? QStringLiteral("#26323d")
                            : view.category ? QStringLiteral("#2b2f38")
                                            : QStringLiteral("#ffffff"));
    const QColor foreground(view.root || view.category ? QStringLiteral("#e8ecf1")
                                                       : QStringLiteral("#2b2f38"));
    // The top row is bold in columns 0 to 2, a category in 0 to 4, other rows nowhere. The root
    // flag is tested first, so it wins over the category flag.
    const int bold_cells = view.root ? 3 : view.category ? 5 : 0;
    for (int column = 0; column < PLANYARD_COLUMN_COUNT; ++column) {
        auto* item = new QTableWidgetItem(view.cells.value(column));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // The top row gets no key and stays read-only; other rows can be edited in the level
        // column alone.
        if (!view.root) {
            item->setData(KEY_ROLE, view.key);
            if (column == PLANYARD_LEVEL_COL)
                flags |= Qt::ItemIsEditable;
            if (column >= 4 && column <= 12)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setFlags(flags);
        item->setBackground(QBrush(background));
        item->setForeground(QBrush(foreground));
        if (column < bold_cells) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
        table.setItem(table_row, column, item);
    }
}

} // namespace

PlanyardPercents _planyard_percent_values(KelvoranQt& win)
{
    PlanyardPercents percents;
    // The last argument is used only for a value that is not finite, so a typed or stored budget
    // percentage of 0 stays 0 and does not turn into 100.
    percents.budget =
        percent_of(win.spin_planyard_budget_percent, win.budget_section()._planyard_budget_percent, 100.0);
    percents.client =
        percent_of(win.spin_planyard_client_percent, win.budget_section()._planyard_client_percent, 0.0);
    percents.target =
        percent_of(win.spin_planyard_target_percent, win.budget_section()._planyard_target_percent, 0.0);
    return percents;
}

PlanyardRoot _planyard_root_settings(KelvoranQt& win)
{
    PlanyardRoot root;
    root.enabled = win.chk_planyard_root_category != nullptr ? win.chk_planyard_root_category->isChecked()
                                                             : win.budget_section()._planyard_root_enabled;
    root.code = (win.edit_planyard_root_code != nullptr ? win.edit_planyard_root_code->text()
                                                        : win.budget_section()._planyard_root_code)
                    .trimmed();
    // Tested after trimming, so a code of blanks becomes 1 as well. The name has no such default
    // and may stay empty.
    if (root.code.isEmpty())
        root.code = QStringLiteral("1");
    root.name = (win.edit_planyard_root_name != nullptr ? win.edit_planyard_root_name->text()
                                                        : win.budget_section()._planyard_root_name)
                    .trimmed();
    return root;
}

void _refresh_planyard_budget_view(KelvoranQt& win)
{
    QTableWidget* table = win.table_planyard_budget;
    if (table == nullptr)
        return;
    // Has to run before the planning below, which reads the budget rows from the section and not
    // from this call.
    budget_controller::current_budget(win);
    if (!win.budget_section()._planyard_budget_mapping.is_object())
        win.budget_section()._planyard_budget_mapping = Json::object();

    const std::vector<PlanyardViewRow> view = plan_planyard_view(
        win.budget_section()._last_budget_evs_rows, win.budget_section()._planyard_budget_mapping,
        _planyard_root_settings(win), _planyard_percent_values(win));
    {
        // Keeps a redraw from being taken for typed levels and requesting an autosave. Only the
        // table's own signals are held back; its model still updates the view.
        const QSignalBlocker blocker(table);
        table->clearContents();
        table->setRowCount(static_cast<int>(view.size()));
        for (std::size_t i = 0; i < view.size(); ++i)
            fill_row(*table, static_cast<int>(i), view[i]);
    }
    guarded_step(win, nullptr, [table] {
        size_rows_to_contents(*table);
        table->setColumnWidth(0, 120);
        table->setColumnWidth(1, 150);
        table->setColumnWidth(2, 420);
        table->setColumnWidth(13, 220);
    });
}

void on_planyard_change(KelvoranQt& win, Change changes)
{
    if (!any_of(changes, Change::ProjectReplaced) || win.table_planyard_budget == nullptr)
        return;
    // The rows were the previous project's; the next build while the sub-tab is shown, or showing
    // it, draws this project's.
    const QSignalBlocker blocker(win.table_planyard_budget);
    win.table_planyard_budget->clearContents();
    win.table_planyard_budget->setRowCount(0);
}

void _on_planyard_budget_cell_changed(KelvoranQt& win, int row, int column)
{
    if (column != PLANYARD_LEVEL_COL || win.table_planyard_budget == nullptr)
        return;
    const QTableWidgetItem* item = win.table_planyard_budget->item(row, column);
    if (item == nullptr)
        return;
    // A cell without a key yields an invalid QVariant, whose text is empty, so a change there
    // stores nothing.
    const QString key = item->data(KEY_ROLE).toString().trimmed();
    if (key.isEmpty())
        return;
    // Comes before the mapping is changed, as the two handlers below also call it before they
    // overwrite their members.
    _join_budget_edits_step(win);
    store_planyard_level(win.budget_section()._planyard_budget_mapping, key, item->text(),
                         _planyard_root_settings(win).enabled);
    request_autosave(win);
}

void _on_planyard_percent_changed(KelvoranQt& win)
{
    const PlanyardPercents percents = _planyard_percent_values(win);
    // Compared before the members are overwritten: a box moved from 100 to 95 gives 95 against the
    // stored 100 and joins the step. With equal values only that call is skipped; the redraw and
    // the autosave still follow.
    if (percents.budget != win.budget_section()._planyard_budget_percent ||
        percents.client != win.budget_section()._planyard_client_percent ||
        percents.target != win.budget_section()._planyard_target_percent)
        _join_budget_edits_step(win);
    win.budget_section()._planyard_budget_percent = percents.budget;
    win.budget_section()._planyard_client_percent = percents.client;
    win.budget_section()._planyard_target_percent = percents.target;
    guarded_step(win, nullptr, [&win] { _refresh_planyard_budget_view(win); });
    request_autosave(win);
}

void _on_planyard_root_changed(KelvoranQt& win)
{
    // The comparison uses the trimmed form, which is also what gets stored: a blank typed after an
    // unchanged name is no difference.
    const PlanyardRoot root = _planyard_root_settings(win);
    // A field left without a change is no edit.
    if (root.enabled != win.budget_section()._planyard_root_enabled ||
        root.code != win.budget_section()._planyard_root_code ||
        root.name != win.budget_section()._planyard_root_name)
        _join_budget_edits_step(win);
    win.budget_section()._planyard_root_enabled = root.enabled;
    win.budget_section()._planyard_root_code = root.code;
    win.budget_section()._planyard_root_name = root.name;
    guarded_step(win, nullptr, [&win] { _refresh_planyard_budget_view(win); });
    request_autosave(win);
}

void connect_planyard_controls(KelvoranQt& win)
{
    bind(win, win.btn_refresh_planyard_budget, "_refresh_planyard_budget_view",
         [&win] { _refresh_planyard_budget_view(win); });
    bind(win, win.chk_planyard_root_category, "_on_planyard_root_changed",
         [&win](bool) { _on_planyard_root_changed(win); });
    for (QLineEdit* edit : {win.edit_planyard_root_code, win.edit_planyard_root_name}) {
        if (edit == nullptr)
            continue;
        // editingFinished comes on Enter or loss of focus, so the table is not redrawn at each
        // keystroke.
        QObject::connect(edit, &QLineEdit::editingFinished, &win,
                         safe_slot(
                             QStringLiteral("_on_planyard_root_changed"),
                             [&win] { _on_planyard_root_changed(win); }, &win, true));
        mark_bound(edit);
    }
    for (QDoubleSpinBox* spin : {win.spin_planyard_budget_percent, win.spin_planyard_client_percent,
                                 win.spin_planyard_target_percent}) {
        if (spin == nullptr)
            continue;
        // With the window as context object, Qt drops the connection when the window is destroyed,
        // so the captured reference is not used after that.
        QObject::connect(spin, &QDoubleSpinBox::valueChanged, &win,
                         safe_slot(
                             QStringLiteral("_on_planyard_percent_changed"),
                             [&win](double) { _on_planyard_percent_changed(win); }, &win, true));
        mark_bound(spin);
    }
    if (win.table_planyard_budget != nullptr) {
        // cellChanged also fires for changes made by code, so code that rewrites this table has to
        // block its signals.
        QObject::connect(
            win.table_planyard_budget, &QTableWidget::cellChanged, &win,
            safe_slot(
                QStringLiteral("_on_planyard_budget_cell_changed"),
                [&win](int row, int column) { _on_planyard_budget_cell_changed(win, row, column); }, &win,
                true));
        mark_bound(win.table_planyard_budget);
    }
}

} // namespace kelvoran::ui::budget_controller
