/*
 * Links work rows of the labour table to material rows by name: a link is nothing more than a
 * material's name held as a token in the work row's "Material match" cell. The tools read the
 * selections of both tables, compare names without regard to case, and write the joined names back
 * into that one cell, after which pricebook_on_changed collects the labour table. Linking runs at
 * once when materials are already selected; otherwise the work row is remembered in the window's
 * price state and Return on the materials table completes it. connect_link_tools wires buttons,
 * selection and key to these functions, so both tables must exist before it runs.
 */
#include "kelvoran/ui/prices/pricebook_links.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/prices/price_table.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>

#include <algorithm>
#include <functional>
#include <set>

namespace kelvoran::ui::pricebook_controller {

namespace {

// Keys of the table and filter maps in the window's price state, also passed to the controller as
// table_key.
const QString kMaterials = QString::fromLatin1(kMaterialsTable);
const QString kLabor = QString::fromLatin1(kLaborTable);
const QString kLinkTitle = QStringLiteral("Link materials");
const QString kOneWorkRow = QStringLiteral("Select only one labor/work row. One work can be linked to many "
                                           "materials, but each material can belong to only one work.");

// Dereferences _price_ui without a check, so the price state must have been created before any
// function here runs.
PriceBookWindowState& state(KelvoranQt& win)
{
    return *win._price_ui;
}

// Null while no table is registered under the key. The link tools test for this first and return,
// which lets them be called before the tab is built.
QTableWidget* table_of(KelvoranQt& win, const QString& key)
{
    const auto it = state(win)._pricebook_tables.find(key);
    return it == state(win)._pricebook_tables.end() ? nullptr : it->second;
}

// Finds a column by its exact header text, so renaming a header means changing the literals used
// here too. The -1 for a missing header can go straight into text_at, which reads it as an empty
// text.
int column_of(const QTableWidget* table, const QString& header)
{
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* item = table->horizontalHeaderItem(c);
        if (item != nullptr && item->text() == header)
            return c;
    }
    return -1;
}

// A missing cell and a negative column both read as empty text, so callers get no tokens rather
// than a null item.
QString text_at(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = column >= 0 ? table->item(row, column) : nullptr;
    return item != nullptr ? item->text() : QString();
}

QStringList texts_of_row(const QTableWidget* table, int row)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << text_at(table, row, c);
    return texts;
}

// The rule a row was built from travels as data on the item in column 0. Null when that cell is
// missing or carries no such value, so a null here doesn't identify a row.
std::shared_ptr<const Json> stored_of_row(const QTableWidget* table, int row)
{
    const QTableWidgetItem* first = table->item(row, 0);
    if (first == nullptr)
        return nullptr;
    const QVariant value = first->data(Qt::UserRole);
    return value.canConvert<StoredPriceRule>() ? value.value<StoredPriceRule>().rule : nullptr;
}

void show_status(KelvoranQt& win, const QString& text, int timeout_ms)
{
    win.statusBar()->showMessage(text, timeout_ms);
}

// Case-folded tokens of one cell, as a set.
std::set<QString> folded_tokens(const QString& text)
{
    std::set<QString> out;
    for (const QString& token : _pricebook_tokens(text))
        out.insert(casefold(token));
    return out;
}

// Filters of the materials table back to all rows' choice, without their change signals.
void reset_material_filters(KelvoranQt& win)
{
    const auto it = state(win)._pricebook_filter_map.find(kMaterials);
    if (it == state(win)._pricebook_filter_map.end())
        return;
    // The blocker keeps the reset from firing the filter's change handlers. Row visibility
    // therefore stays as it was until the caller applies the filters or hides rows itself.
    if (QComboBox* combo = it->second.category) {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(0);
    }
    if (QLineEdit* search = it->second.search) {
        const QSignalBlocker blocker(search);
        search->clear();
    }
}

// Builds one selection of full-width row ranges and applies it in a single step, replacing the
// previous selection. An empty list clears the selection and doesn't scroll; otherwise the view
// scrolls to the first row given.
void select_rows(QTableWidget* table, const std::vector<int>& rows)
{
    QItemSelection selection;
    for (const int row : rows)
        selection.select(table->model()->index(row, 0), table->model()->index(row, table->columnCount() - 1));
    table->selectionModel()->select(selection,
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.empty())
        table->scrollToItem(table->item(rows.front(), 0) != nullptr ? table->item(rows.front(), 0) : nullptr);
}

// Creates the item when the cell has none, so text can be set on it; the table owns the new item.
// Callers block the table's signals around this, since setItem and setText would each report a
// change.
QTableWidgetItem* ensure_cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    return item;
}

// The row a pending link stands for now: its own row while the row lives, else the first row
// showing the same texts (the table was rebuilt from the unchanged rule); -1 when it is gone.
int pending_row(KelvoranQt& win, QTableWidget* labor)
{
    const auto& pending = state(win)._pending_labor_match;
    if (!pending)
        return -1;
    // Compares the shared rule by pointer, not by content, so two rows with equal rules stay
    // distinct. Skipped when the link was started on a row without a stored rule, because null
    // would match any other row without one.
    for (int row = 0; pending->stored != nullptr && row < labor->rowCount(); ++row) {
        if (stored_of_row(labor, row) == pending->stored)
            return row;
    }
    // Fallback by cell texts, in all columns. If two rows show identical texts, the upper one is
    // taken.
    for (int row = 0; row < labor->rowCount(); ++row) {
        if (texts_of_row(labor, row) == pending->texts)
            return row;
    }
    return -1;
}

// Return and Enter pressed on the table itself.
class ReturnKeyFilter : public QObject
{
public:
    // The parent owns the filter, so it lives as long as the table it is installed on. The
    // callback must not be empty, as it is called unchecked.
    ReturnKeyFilter(QObject* parent, std::function<void()> on_return)
        : QObject(parent)
        , on_return_(std::move(on_return))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The keypad's Enter carries KeypadModifier, which is masked out so that it counts as
            // plain Enter. Ctrl, Shift or Alt with Return is passed on to the table.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                on_return_();
                // Consumes the key, so the table doesn't handle it as well.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_return_;
};

} // namespace

QStringList _pricebook_tokens(const QString& text)
{
    return split_price_match_names(text);
}

std::vector<int> _selected_rows(const QTableWidget* table)
{
    // The set gives each row once and in ascending order: selected cells (4,0), (4,1) and (2,0)
    // yield rows 2 and 4. A null table yields an empty list.
    std::set<int> rows;
    if (table != nullptr && table->selectionModel() != nullptr) {
        for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
            rows.insert(index.row());
    }
    return {rows.begin(), rows.end()};
}

QStringList _linked_material_names_for_selected_labor(KelvoranQt& win)
{
    QTableWidget* labor = table_of(win, kLabor);
    QStringList names;
    if (labor == nullptr)
        return names;
    const int match_col = column_of(labor, QStringLiteral("Material match"));
    std::set<QString> seen;
    for (const int row : _selected_rows(labor)) {
        // The first spelling met is the one kept: rows holding "Brick; Foam" and "foam, Glue" give
        // Brick, Foam, Glue.
        for (const QString& token : _pricebook_tokens(text_at(labor, row, match_col))) {
            if (seen.insert(casefold(token)).second)
                names << token;
        }
    }
    return names;
}

void highlight_materials_for_labor(KelvoranQt& win)
{
    QTableWidget* labor = table_of(win, kLabor);
    QTableWidget* materials = table_of(win, kMaterials);
    if (labor == nullptr || materials == nullptr)
        return;
    // Cleared before the tokens are looked at, so a work row without links leaves no materials
    // selected from the row before it. In that case the filters are left untouched.
    materials->clearSelection();
    const int match_col = column_of(labor, QStringLiteral("Material match"));
    std::set<QString> wanted;
    for (const int row : _selected_rows(labor)) {
        for (const QString& token : _pricebook_tokens(text_at(labor, row, match_col)))
            wanted.insert(token.toLower());
    }
    if (wanted.empty())
        return;
    // Filters are reset and applied first so that linked rows hidden by a category or search
    // become visible before they are selected.
    reset_material_filters(win);
    pricebook_apply_filters(win, kMaterials);
    const int name_col = column_of(materials, QStringLiteral("Name"));
    std::vector<int> rows;
    for (int row = 0; row < materials->rowCount(); ++row) {
        // A material's name cell is split like the match cell, so a row named "Brick, Block" is
        // found by either name. One hit is enough, and the break keeps the row from being listed
        // twice.
        for (const QString& token : _pricebook_tokens(text_at(materials, row, name_col))) {
            if (wanted.count(token.toLower()) != 0) {
                rows.push_back(row);
                break;
            }
        }
    }
    // With the selection model blocked, the view isn't told about the new selection and doesn't
    // repaint by itself; the viewport update below does that. It also keeps this selection from
    // being announced as a change of the materials table.
    const QSignalBlocker blocker(materials->selectionModel());
    select_rows(materials, rows);
    materials->viewport()->update();
}

void pricebook_show_linked_materials(KelvoranQt& win)
{
    QTableWidget* labor = table_of(win, kLabor);
    QTableWidget* materials = table_of(win, kMaterials);
    if (labor == nullptr || materials == nullptr)
        return;
    const QStringList names = _linked_material_names_for_selected_labor(win);
    if (names.isEmpty()) {
        win.prompts.information(&win, QStringLiteral("Show linked materials"),
                                QStringLiteral("Selected work row has no linked materials."));
        return;
    }
    std::set<QString> wanted;
    for (const QString& name : names)
        wanted.insert(casefold(name));
    // Only the filter widgets are reset here. Visibility is set row by row in the loop below, and
    // pricebook_show_all_materials goes back to the filters' view.
    reset_material_filters(win);
    materials->clearSelection();
    const int name_col = column_of(materials, QStringLiteral("Name"));
    std::vector<int> shown;
    for (int row = 0; row < materials->rowCount(); ++row) {
        bool linked = false;
        for (const QString& token : _pricebook_tokens(text_at(materials, row, name_col)))
            linked = linked || wanted.count(casefold(token)) != 0;
        // Set for each row in both directions, so rows hidden by an earlier call or filter
        // reappear when they are linked.
        materials->setRowHidden(row, !linked);
        if (linked)
            shown.push_back(row);
    }
    select_rows(materials, shown);
    show_status(win, QStringLiteral("Showing %1 linked material(s).").arg(shown.size()), 4000);
}

void pricebook_show_all_materials(KelvoranQt& win)
{
    if (table_of(win, kLabor) == nullptr || table_of(win, kMaterials) == nullptr)
        return;
    // The reset alone changes no row, as it is silent; applying the filters afterwards is what
    // brings hidden rows back.
    reset_material_filters(win);
    pricebook_apply_filters(win, kMaterials);
    show_status(win, QStringLiteral("Showing all materials."), 3000);
}

// Checks everything before it touches the table: exactly one work row, at least one material with
// a name, and no name held by another work row. An empty material list is refused without a
// message, the other selection errors with one. Returns true only after the cell was handled and
// the table handed on for collection.
bool _pricebook_apply_material_links(KelvoranQt& win, const std::vector<int>& labor_rows,
                                     const std::vector<int>& material_rows)
{
    QTableWidget* labor = table_of(win, kLabor);
    QTableWidget* materials = table_of(win, kMaterials);
    if (labor == nullptr || materials == nullptr)
        return false;
    if (labor_rows.empty()) {
        win.prompts.information(&win, kLinkTitle, QStringLiteral("Select one labor/work row first."));
        return false;
    }
    if (labor_rows.size() > 1) {
        win.prompts.information(&win, kLinkTitle, kOneWorkRow);
        return false;
    }
    if (material_rows.empty())
        return false;
    const int target = labor_rows.front();
    const int name_col = column_of(materials, QStringLiteral("Name"));
    QStringList names;
    std::set<QString> seen;
    for (const int row : material_rows) {
        for (const QString& token : _pricebook_tokens(text_at(materials, row, name_col))) {
            // Case-folded repeats collapse here, so materials named "Foam" and "foam" count as one
            // link.
            if (seen.insert(casefold(token)).second)
                names << token;
        }
    }
    if (names.isEmpty()) {
        win.prompts.information(&win, kLinkTitle, QStringLiteral("Selected materials have empty names."));
        return false;
    }
    const int match_col = column_of(labor, QStringLiteral("Material match"));
    const int work_col = column_of(labor, QStringLiteral("Name"));
    QStringList conflicts;
    // Enforces that a material belongs to one work row. The target row is skipped, as linking a
    // name it already holds is no conflict. Each clash gives one line, such as "Foam -> Wall
    // insulation"; a work row without a name cell is shown by its number counted from 1.
    for (const QString& name : names) {
        const QString folded = casefold(name);
        for (int row = 0; row < labor->rowCount(); ++row) {
            if (row == target || folded_tokens(text_at(labor, row, match_col)).count(folded) == 0)
                continue;
            const QTableWidgetItem* work = work_col >= 0 ? labor->item(row, work_col) : nullptr;
            conflicts << name + QStringLiteral(" -> ") +
                             (work != nullptr ? work->text().trimmed()
                                              : QStringLiteral("Row %1").arg(row + 1));
        }
    }
    if (!conflicts.isEmpty()) {
        win.prompts.warning(
            &win, kLinkTitle,
            QStringLiteral("These materials are already linked to another work row and cannot "
                           "be reused:\n\n") +
                conflicts.join(QLatin1Char('\n')));
        return false;
    }
    // Starts as a replacement of the old matches; the merge below happens only when the user
    // chooses to keep them.
    QStringList tokens = names;
    const QStringList existing = _pricebook_tokens(text_at(labor, target, match_col));
    if (!existing.isEmpty()) {
        if (confirm(win.prompts, &win, kLinkTitle,
                    QStringLiteral("Keep previous matches and add new ones?"))) {
            // Existing names come first and keep their spelling. With "Brick; Foam" in the cell
            // and "foam" and "Glue" selected, the result is "Brick; Foam; Glue", while the status
            // message counts the 2 selected names.
            tokens = existing;
            std::set<QString> have;
            for (const QString& token : existing)
                have.insert(casefold(token));
            for (const QString& name : names) {
                if (have.insert(casefold(name)).second)
                    tokens << name;
            }
        }
    }
    if (match_col >= 0) {
        // One collection and one write for the changed cell, below.
        const QSignalBlocker blocker(labor);
        ensure_cell(labor, target, match_col)->setText(tokens.join(QStringLiteral("; ")));
    }
    show_status(win, QStringLiteral("Linked %1 material(s) to selected work row.").arg(names.size()), 4000);
    // Runs after the blocker's scope has ended, so the labour table emits signals again from here
    // on.
    pricebook_apply_filters(win, kLabor);
    pricebook_on_changed(win, kLabor);
    return true;
}

// Either links at once or opens the two-step link, depending on whether materials are selected
// now. The work row is checked first, so a pending link stands for exactly one row.
void pricebook_start_match_materials(KelvoranQt& win)
{
    QTableWidget* labor = table_of(win, kLabor);
    QTableWidget* materials = table_of(win, kMaterials);
    if (labor == nullptr || materials == nullptr)
        return;
    const std::vector<int> labor_rows = _selected_rows(labor);
    if (labor_rows.empty()) {
        win.prompts.information(&win, kLinkTitle, QStringLiteral("Select one labor/work row first."));
        return;
    }
    if (labor_rows.size() > 1) {
        win.prompts.information(&win, kLinkTitle, kOneWorkRow);
        return;
    }
    // With materials already selected nothing is stored as pending; a refusal is reported by the
    // callee.
    const std::vector<int> material_rows = _selected_rows(materials);
    if (!material_rows.empty()) {
        _pricebook_apply_material_links(win, labor_rows, material_rows);
        return;
    }
    const int row = labor_rows.front();
    // Keeps the rule and the texts instead of the row number, since a number would point to
    // another work row once rows are added, removed or rebuilt. pending_row turns them back into a
    // row.
    state(win)._pending_labor_match =
        PriceBookWindowState::PendingLaborLink{stored_of_row(labor, row), texts_of_row(labor, row)};
    materials->clearSelection();
    // Return is caught only by the materials table, so it needs the keyboard focus for the second
    // step to work.
    materials->setFocus(Qt::OtherFocusReason);
    // Shown without a timeout, so the instruction doesn't expire while the user is picking
    // materials.
    win.statusBar()->showMessage(QStringLiteral(
        "Select one or more materials and press Enter to link them to the selected work row."));
}

void pricebook_finish_match_materials(KelvoranQt& win)
{
    QTableWidget* labor = table_of(win, kLabor);
    QTableWidget* materials = table_of(win, kMaterials);
    // Return without a pending link does nothing.
    if (labor == nullptr || materials == nullptr || !state(win)._pending_labor_match)
        return;
    // Looked up again at this moment, as the table may have changed since the link was started.
    const int row = pending_row(win, labor);
    if (row < 0) {
        state(win)._pending_labor_match.reset();
        show_status(win,
                    QStringLiteral("The work row to link is no longer in the table; the link was cancelled."),
                    4000);
        return;
    }
    const std::vector<int> material_rows = _selected_rows(materials);
    // The pending link is kept, so the user can select materials and press Enter again.
    if (material_rows.empty()) {
        win.prompts.information(&win, kLinkTitle,
                                QStringLiteral("Select at least one material row, then press Enter."));
        return;
    }
    // A refusal, for example over a material linked elsewhere, also leaves the link pending so
    // another selection can be tried.
    if (_pricebook_apply_material_links(win, {row}, material_rows))
        state(win)._pending_labor_match.reset();
}

// Unlike linking, this accepts several work rows. Materials are unaffected, since the link is
// stored only on the work row.
void pricebook_clear_material_links(KelvoranQt& win)
{
    QTableWidget* labor = table_of(win, kLabor);
    if (labor == nullptr || table_of(win, kMaterials) == nullptr)
        return;
    const std::vector<int> rows = _selected_rows(labor);
    if (rows.empty()) {
        win.prompts.information(&win, QStringLiteral("Clear material links"),
                                QStringLiteral("Select at least one labor/work row first."));
        return;
    }
    const int match_col = column_of(labor, QStringLiteral("Material match"));
    if (match_col >= 0) {
        // Blocks the change signal of each cleared cell; with three rows selected, the single call
        // below replaces three separate ones.
        const QSignalBlocker blocker(labor);
        for (const int row : rows)
            ensure_cell(labor, row, match_col)->setText(QString());
    }
    pricebook_on_changed(win, kLabor);
}

// Meant to run once for a built tab: each call adds another selection connection and another
// Return filter. The lambdas hold the window by reference, so it must outlive the tables and
// buttons.
void connect_link_tools(KelvoranQt& win)
{
    QTableWidget* labor = table_of(win, kLabor);
    QTableWidget* materials = table_of(win, kMaterials);
    // The buttons are matched by position with the tips and handlers below: link, clear, show
    // linked, show all. Changing their order where they are created means changing it here; with
    // any other count than four, nothing is connected.
    const std::vector<QPushButton*>& buttons = state(win).link_buttons;
    if (labor == nullptr || materials == nullptr || buttons.size() != 4)
        return;
    const QStringList tips = {
        QStringLiteral(
            "Select one work/labor row and one or more materials, then click to link. You can also "
            "click first, select materials, then press Enter."),
        QStringLiteral("Clear Material match for the selected work/labor rows."),
        QStringLiteral("Show only materials linked to the selected work/labor row."),
        QStringLiteral("Clear the materials filter and show all material rows."),
    };
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setToolTip(tips[static_cast<qsizetype>(i)]);
    bind(win, buttons[0], "pricebook_start_match_materials",
         [&win] { pricebook_start_match_materials(win); });
    bind(win, buttons[1], "pricebook_clear_material_links", [&win] { pricebook_clear_material_links(win); });
    bind(win, buttons[2], "pricebook_show_linked_materials",
         [&win] { pricebook_show_linked_materials(win); });
    bind(win, buttons[3], "pricebook_show_all_materials", [&win] { pricebook_show_all_materials(win); });
    // Keeps the materials' highlight in step with the work row selection, whether the mouse, the
    // keyboard or code changed it.
    QObject::connect(labor, &QTableWidget::itemSelectionChanged, &win,
                     safe_slot(
                         QStringLiteral("highlight_materials_for_labor"),
                         [&win] { highlight_materials_for_labor(win); }, &win, true));
    // Return reaches the table only while no cell editor is open: there it commits the edit.
    materials->installEventFilter(new ReturnKeyFilter(materials, [&win] {
        safe_slot(
            QStringLiteral("pricebook_finish_match_materials"),
            [&win] { pricebook_finish_match_materials(win); }, &win, true)();
    }));
}

} // namespace kelvoran::ui::pricebook_controller
