/*
 * Fills the offer comparison table from the selected bid package and carries the user's edits in
 * it back to the package. A rebuild makes a model from the package, updates the table and keeps
 * the row meta, offer ids and grid in a state object beside the tab; the edit handlers use that
 * state to turn a table row and column into a package row and an offer. Most handlers change the
 * package first, then rebuild and autosave. Table signals are blocked during a rebuild, so that
 * filling cells is not taken for typing. Applying an offer to the budget and opening a package at
 * a given code also start here.
 */
#include "kelvoran/ui/procurement/procurement_comparison.h"

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/procurement/comparison_settings.h"
#include "kelvoran/procurement/offer_budget.h"
#include "kelvoran/procurement/offer_lines.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvoran::ui {

using namespace kelvoran::procurement;

namespace {

constexpr const char* kTitle = "Bid comparison";
constexpr const char* kStateName = "procurementComparisonState";

// What the last rebuild showed, kept beside the tab: the table's rows and offer columns.
class ComparisonState : public QObject
{
public:
    // The object name is how state_of finds this object again, and the parent owns it, so it lives
    // exactly as long as the tab unless deleted earlier.
    explicit ComparisonState(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QString::fromLatin1(kStateName));
    }
    std::vector<ComparisonRowMeta> meta;
    QStringList offer_ids;
    // -1 means that the table shows no budget percentage column.
    int budget_percent_column = -1;
    // The grid the table's items were made from, for a rebuild to remake only the cells that changed.
    std::vector<ComparisonHeader> headers;
    std::vector<ComparisonSpan> spans;
    std::vector<std::vector<ComparisonCell>> cells;
};

// The cast is unchecked: it relies on this name being used by no other direct child of the tab.
// The result is null without a tab or before setup_comparison has run, and callers have to allow
// for that.
ComparisonState* state_of(KelvoranQt& win)
{
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    return tab ? static_cast<ComparisonState*>(
                     tab->findChild<QObject*>(QString::fromLatin1(kStateName), Qt::FindDirectChildrenOnly))
               : nullptr;
}

QString text_of(const Json& object, const char* key)
{
    return _clean_text(member(object, key));
}

// An offer without a supplier name still needs a visible label in the combo, the menu and the
// selection dialog.
QString supplier_of(const Json& offer)
{
    const QString supplier = text_of(offer, "supplier");
    return supplier.isEmpty() ? QStringLiteral("Offer") : supplier;
}

void request_autosave(KelvoranQt& win)
{
    guarded_step(win, "procurement autosave", [&win] { win.autosave_project(); });
}

// After a change to the selected package: the table again, and the change on its way to disk.
void rebuild_and_save(KelvoranQt& win)
{
    procurement_controller::refresh_procurement_detail(win);
    request_autosave(win);
}

// The table's few colours and its bold font, each made once for the tens of thousands of cells that share it.
class Brushes
{
public:
    // The reference points into the hash and a later insert may move the entries, so use it at
    // once, as item_for does, and do not keep it.
    const QBrush& of(const QString& colour)
    {
        auto found = brushes_.constFind(colour);
        if (found == brushes_.constEnd())
            found = brushes_.insert(colour, QBrush(QColor(colour)));
        return *found;
    }
    const QFont& bold()
    {
        if (!bold_) {
            bold_.emplace();
            bold_->setBold(true);
        }
        return *bold_;
    }

private:
    QHash<QString, QBrush> brushes_;
    std::optional<QFont> bold_;
};

// Empty colours and tips are left unset, so the item falls back on the table's own look. The new
// item has no owner until the caller hands it to the table.
QTableWidgetItem* item_for(const ComparisonCell& cell, Brushes& brushes)
{
    auto* item = new QTableWidgetItem(cell.text);
    if (!cell.background.isEmpty())
        item->setBackground(brushes.of(cell.background));
    if (!cell.foreground.isEmpty())
        item->setForeground(brushes.of(cell.foreground));
    if (!cell.tool_tip.isEmpty())
        item->setToolTip(cell.tool_tip);
    if (cell.bold)
        item->setFont(brushes.bold());
    if (!cell.editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (cell.centred)
        item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// The package row behind a table row, or null.
Json* package_row_at(KelvoranQt& win, Json& package, int table_row)
{
    ComparisonState* state = state_of(win);
    if (state == nullptr || table_row < 0 || table_row >= static_cast<int>(state->meta.size()))
        return nullptr;
    // The meta dates from the last rebuild, so its row index is checked against the package's
    // present rows before use. Section, total and other special table rows have no package row of
    // their own and end as null.
    const ComparisonRowMeta& meta = state->meta[static_cast<std::size_t>(table_row)];
    if (meta.type != ComparisonRowMeta::Type::row)
        return nullptr;
    Json& rows = package["rows"];
    if (!rows.is_array() || meta.row_index >= rows.size() || !rows[meta.row_index].is_object())
        return nullptr;
    return &rows[meta.row_index];
}

// The compared offer shown in a column, or null.
Json* offer_in_column(KelvoranQt& win, Json& package, int col)
{
    ComparisonState* state = state_of(win);
    // Four fixed columns come before the offers, so column 4 is offer 0 and column 6 is offer 2. A
    // column further left gives a negative index and so no offer.
    const int index = col - 4;
    if (state == nullptr || index < 0 || index >= state->offer_ids.size())
        return nullptr;
    // The column gives an id, and the offer is looked up by it in the package. An offer removed
    // since the last rebuild is therefore not found, instead of another one being taken by
    // position.
    for (Json* offer : _all_procurement_offers(&package))
        if (_offer_id(*offer) == state->offer_ids[index])
            return offer;
    return nullptr;
}

void write_project_file(KelvoranQt& win, const char* tag)
{
    // A project that has not been saved yet has no path, and this write is then skipped without a
    // message.
    const QString path = win.session_section().project_save_path
                             ? _clean_text(*win.session_section().project_save_path)
                             : QString();
    if (path.isEmpty())
        return;
    try {
        save_project_file(path, collect_project_data(win));
        // The flag is cleared only after the save has returned. When collecting or writing throws,
        // the failure is logged and the project still counts as unsaved.
        win.session_section()._has_unsaved_changes = false;
    } catch (const std::exception& failure) {
        win._log_exception(QString::fromLatin1(tag), failure);
    } catch (...) {
        win._log_exception(QString::fromLatin1(tag));
    }
}

void refresh_budget_quietly(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] { win._refresh_budget_views(); });
}

} // namespace

ProcurementOfferSelectionDialog::ProcurementOfferSelectionDialog(QWidget* parent,
                                                                 const std::vector<const Json*>& offers,
                                                                 const QStringList& selected_ids)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select offers to compare"));
    resize(460, 420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Choose which received offers are shown and included in comparison stats."), this));
    list = new QListWidget(this);
    list->setAlternatingRowColors(true);
    for (const Json* offer : offers) {
        auto* item = new QListWidgetItem(supplier_of(*offer), list);
        const QString id = _offer_id(*offer);
        // The id travels with the item, because supplier names may be equal or missing and cannot
        // tell two offers apart.
        item->setData(Qt::UserRole, id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(selected_ids.contains(id) ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(list, 1);
    auto* row = new QHBoxLayout();
    auto* all = new QPushButton(QStringLiteral("Select all"), this);
    auto* none = new QPushButton(QStringLiteral("Clear"), this);
    row->addWidget(all);
    row->addWidget(none);
    row->addStretch(1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    const auto tick_all = [this](Qt::CheckState state) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(state);
    };
    connect(all, &QPushButton::clicked, this, [tick_all] { tick_all(Qt::Checked); });
    connect(none, &QPushButton::clicked, this, [tick_all] { tick_all(Qt::Unchecked); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Ids come back in list order. An offer without an id is left out even when ticked, since a stored
// selection could not refer to it.
QStringList ProcurementOfferSelectionDialog::selected_offer_ids() const
{
    QStringList ids;
    for (int i = 0; i < list->count(); ++i) {
        const QString id = list->item(i)->data(Qt::UserRole).toString();
        if (list->item(i)->checkState() == Qt::Checked && !id.isEmpty())
            ids << id;
    }
    return ids;
}

namespace procurement_comparison {

const std::vector<ComparisonRowMeta>& _procurement_table_row_meta(KelvoranQt& win)
{
    // The function returns a reference, so the case without state needs an empty list that
    // outlives the call.
    static const std::vector<ComparisonRowMeta> none;
    ComparisonState* state = state_of(win);
    return state ? state->meta : none;
}

void setup_comparison(KelvoranQt& win, ProcurementTab& tab)
{
    // The state must exist before the first rebuild or edit looks for it. Call this once for a
    // tab: a second call would add another state object and connect the signals twice, so one edit
    // would be handled twice.
    new ComparisonState(&tab);
    bind(win, tab.btn_proc_select_comparison_offers, "select_procurement_comparison_offers",
         [&win] { select_procurement_comparison_offers(win); });
    bind(win, tab.btn_proc_toggle_comparison_stats, "toggle_procurement_comparison_stats",
         [&win] { toggle_procurement_comparison_stats(win); });
    bind(win, tab.btn_proc_apply_budget, "apply_selected_offer_to_budget",
         [&win] { apply_selected_offer_to_budget(win); });
    bind(win, tab.cbo_proc_budget_offer, "_on_budget_offer_changed",
         [&win] { _on_budget_offer_changed(win); });
    // This signal comes for changes made in code as well as by the user.
    // _sync_procurement_supplier_controls therefore blocks it while it loads a package's value.
    QObject::connect(tab.spn_proc_outlier_percent, &QDoubleSpinBox::valueChanged, &win,
                     safe_slot(
                         QStringLiteral("_on_comparison_outlier_percent_changed"),
                         [&win] { _on_comparison_outlier_percent_changed(win); }, &win, true));
    mark_bound(tab.spn_proc_outlier_percent);
    QObject::connect(tab.procurement_table, &QTableWidget::cellChanged, &win,
                     safe_slot(
                         QStringLiteral("_on_procurement_table_changed"),
                         [&win](int row, int col) { _on_procurement_table_changed(win, row, col); }, &win,
                         true));
    QObject::connect(tab.procurement_table, &QWidget::customContextMenuRequested, &win,
                     safe_slot(
                         QStringLiteral("_on_procurement_table_context_menu"),
                         [&win](const QPoint& pos) { _on_procurement_table_context_menu(win, pos); }, &win,
                         true));
    // The hook lets other parts of the window open a package through the window object alone. It
    // holds the window by reference and is stored in that same window.
    win._open_procurement_package = [&win](const QString& package_id, const QString& offer_id,
                                           const QString& code) {
        return open_procurement_package(win, package_id, offer_id, code);
    };
}

void _sync_procurement_supplier_controls(KelvoranQt& win, Json* package)
{
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    if (tab == nullptr)
        return;
    QComboBox* combo = tab->cbo_proc_budget_offer;
    QDoubleSpinBox* outlier = tab->spn_proc_outlier_percent;
    // Without the blockers, loading a package would look like a user's change: setting the
    // percentage would run its handler, which stores the value, asks for a rebuild and saves.
    const QSignalBlocker combo_blocker(combo);
    const QSignalBlocker outlier_blocker(outlier);
    combo->clear();
    if (package == nullptr) {
        combo->setEnabled(false);
        outlier->setEnabled(false);
        combo->setStyleSheet(QString());
        return;
    }
    const std::vector<Json*> offers = _all_procurement_offers(package);
    combo->setEnabled(!offers.empty());
    for (const Json* offer : offers)
        combo->addItem(supplier_of(*offer), _offer_id(*offer));
    const QString stored = text_of(*package, "budget_offer_id");
    int position = 0;
    // A stored id that is still among the offers is selected. One that is not found stays in the
    // package, while the combo rests on its first entry. With no stored id the first offer becomes
    // the choice and is written to the package, so this function can change the data it shows.
    if (!stored.isEmpty()) {
        const int found = combo->findData(stored);
        if (found >= 0) {
            combo->setCurrentIndex(found);
            position = found;
        }
    } else if (combo->count() > 0) {
        combo->setCurrentIndex(0);
        (*package)["budget_offer_id"] = to_utf8(combo->itemData(0).toString());
    }
    outlier->setEnabled(true);
    outlier->setValue(package_outlier_percent(*package));
    // The combo takes the header colour of the chosen offer's position among all the package's
    // offers. Without offers the style is cleared, so that no colour remains from the package
    // shown before.
    if (offers.empty())
        combo->setStyleSheet(QString());
    else
        combo->setStyleSheet(
            QStringLiteral("QComboBox { background-color: %1; color: white; font-weight: 600; }")
                .arg(QLatin1String(_offer_column_colors(position).header)));
}

// A caller that already holds the package's current signature can pass it in, as the budget step
// does right after storing it. With no package the button still gets a complete look, which
// replaces the previous package's state.
void _update_procurement_apply_button_state(KelvoranQt& win, Json* package,
                                            const std::string* current_signature)
{
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    if (tab == nullptr)
        return;
    const ApplyButtonLook look = apply_button_look(package, current_signature);
    tab->btn_proc_apply_budget->setEnabled(look.enabled);
    tab->btn_proc_apply_budget->setToolTip(look.tool_tip);
    tab->btn_proc_apply_budget->setStyleSheet(look.style_sheet);
    tab->btn_proc_apply_budget->setProperty("apply_state", look.state);
}

// Syncing the controls comes first because it may store a default budget offer in the package, and
// the model is built from the package afterwards. The saved grid is compared with the new model
// before it is replaced, and the apply button is brought up to date last.
void refresh_comparison(KelvoranQt& win, ProcurementTab& tab, Json* package)
{
    QTableWidget* table = tab.procurement_table;
    ComparisonState* state = state_of(win);
    _sync_procurement_supplier_controls(win, package);
    if (package == nullptr) {
        {
            // Clearing is done with signals blocked, and the state is emptied with the table: old
            // row meta would otherwise let a handler map a table row to a package that is no
            // longer shown.
            const QSignalBlocker blocker(table);
            table->clearSpans();
            table->clear();
            table->setRowCount(0);
            table->setColumnCount(0);
        }
        if (state) {
            state->meta.clear();
            state->offer_ids.clear();
            state->budget_percent_column = -1;
            state->headers.clear();
            state->spans.clear();
            state->cells.clear();
        }
        tab.lbl_proc_summary->setText(QStringLiteral("No bid package selected"));
        tab.lbl_proc_comparison_summary->setText(QStringLiteral("No comparison"));
        tab.btn_proc_select_comparison_offers->setEnabled(false);
        tab.btn_proc_toggle_comparison_stats->setEnabled(false);
        tab.btn_proc_toggle_comparison_stats->setText(QStringLiteral("Hide comparison stats"));
        _update_procurement_apply_button_state(win, nullptr);
        return;
    }
    tab.btn_proc_select_comparison_offers->setEnabled(!_all_procurement_offers(package).empty());
    tab.btn_proc_toggle_comparison_stats->setEnabled(true);
    ComparisonModel model = build_comparison(*package, &win);
    tab.btn_proc_toggle_comparison_stats->setText(model.stats_visible
                                                      ? QStringLiteral("Hide comparison stats")
                                                      : QStringLiteral("Show comparison stats"));
    {
        // Setting an item makes the table emit cellChanged, and _on_procurement_table_changed
        // would read that as an edit and start another rebuild from inside this one.
        const QSignalBlocker blocker(table);
        table->setUpdatesEnabled(false);
        Brushes brushes;
        const int columns = static_cast<int>(model.headers.size());
        const int rows = static_cast<int>(model.cells.size());
        // A rebuild after an edit mostly shows the grid it showed: only the cells that changed (or
        // that the user typed over) get new items.
        const bool same_grid = state != nullptr && table->rowCount() == rows &&
                               table->columnCount() == columns && state->cells.size() == model.cells.size() &&
                               state->headers == model.headers && state->spans == model.section_spans;
        // Row count, column count, headers and spans must all match before single cells are
        // compared. Adding an offer column, for example, changes the headers and takes the full
        // rebuild below.
        if (same_grid) {
            for (int r = 0; r < rows; ++r) {
                const std::vector<ComparisonCell>& now = model.cells[static_cast<std::size_t>(r)];
                const std::vector<ComparisonCell>& before = state->cells[static_cast<std::size_t>(r)];
                for (int c = 0; c < columns; ++c) {
                    const ComparisonCell& cell = now[static_cast<std::size_t>(c)];
                    const QTableWidgetItem* item = table->item(r, c);
                    // The item's own text is checked as well as the stored cell. If the model said
                    // 4 before and says 4 now but the user typed 5, the two cells are equal and
                    // only the item's text shows that it must be put back.
                    if (item != nullptr && c < static_cast<int>(before.size()) &&
                        before[static_cast<std::size_t>(c)] == cell && item->text() == cell.text)
                        continue;
                    // The table takes ownership of the new item and deletes the one it replaces,
                    // so no item pointer should be held across a rebuild.
                    table->setItem(r, c, item_for(cell, brushes));
                }
            }
        } else {
            // Spans are cleared separately because clearing the contents does not remove them, and
            // a merged heading from the old grid would cover cells of the new one.
            table->clearSpans();
            table->clear();
            table->setColumnCount(columns);
            table->setRowCount(rows);
            for (int c = 0; c < columns; ++c) {
                const ComparisonHeader& header = model.headers[static_cast<std::size_t>(c)];
                // The header borrows the cell type so that item_for can style it too. The values
                // are positional: text, background, foreground, tool tip, bold. Reordering those
                // members would silently mix up the look.
                ComparisonCell look{header.text, header.background, header.foreground, header.tool_tip,
                                    header.bold};
                QTableWidgetItem* item = item_for(look, brushes);
                table->setHorizontalHeaderItem(c, item);
            }
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    table->setItem(
                        r, c,
                        item_for(model.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)],
                                 brushes));
            // Section headings are merged in the top row: column 4 with count 3 covers columns 4
            // to 6. A count of 1 is skipped because it merges nothing.
            for (const ComparisonSpan& span : model.section_spans)
                if (span.count > 1)
                    table->setSpan(0, span.column, 1, span.count);
        }
        table->setRowHeight(0, 28);
        if (rows > 1)
            table->setRowHeight(1, 28);
        // The widths may be fewer than the columns, and the columns beyond them keep the width
        // they have.
        for (int c = 0; c < columns && c < static_cast<int>(model.widths.size()); ++c)
            table->setColumnWidth(c, model.widths[static_cast<std::size_t>(c)]);
        table->setUpdatesEnabled(true);
    }
    // This comes after the table is filled, since moving headers, spans and cells empties them in
    // the model. The summaries are not moved and can still be read below.
    if (state) {
        state->meta = model.meta;
        state->offer_ids = model.offer_ids;
        state->budget_percent_column = model.budget_percent_column;
        state->headers = std::move(model.headers);
        state->spans = std::move(model.section_spans);
        state->cells = std::move(model.cells);
    }
    tab.lbl_proc_summary->setText(model.summary);
    tab.lbl_proc_comparison_summary->setText(model.comparison_summary);
    _update_procurement_apply_button_state(win, package);
}

void select_procurement_comparison_offers(KelvoranQt& win)
{
    Json* package = procurement_controller::_selected_package(win);
    if (package == nullptr) {
        win.prompts.information(&win, QString::fromLatin1(kTitle),
                                QStringLiteral("Select a bid package first."));
        return;
    }
    if (_all_procurement_offers(package).empty()) {
        win.prompts.information(&win, QString::fromLatin1(kTitle),
                                QStringLiteral("No received offers to compare."));
        return;
    }
    // The id is kept to make sure that the choice made in the dialog goes to the package it was
    // made for.
    const QString id = text_of(*package, "id");
    // The cast selects the overload that returns pointers to const offers, which is the list type
    // the dialog takes.
    ProcurementOfferSelectionDialog dialog(&win, _all_procurement_offers(static_cast<const Json*>(package)),
                                           _comparison_offer_ids(*package));
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selected_offer_ids();
    // An empty choice is refused and the earlier selection stays, so this dialog does not store a
    // comparison without offers.
    if (chosen.isEmpty()) {
        win.prompts.information(&win, QString::fromLatin1(kTitle),
                                QStringLiteral("Select at least one offer to compare."));
        return;
    }
    // The dialog ran modally: the package is found again.
    package = procurement_controller::_selected_package(win);
    // If another package is selected by now, the choice is dropped: its offer ids belong to the
    // first one.
    if (package == nullptr || text_of(*package, "id") != id)
        return;
    (*package)["comparison_offer_ids"] = text_list(chosen);
    rebuild_and_save(win);
}

void toggle_procurement_comparison_stats(KelvoranQt& win)
{
    Json* package = procurement_controller::_selected_package(win);
    if (package == nullptr)
        return;
    (*package)["show_comparison_stats"] = !_comparison_stats_visible(package);
    rebuild_and_save(win);
}

// The combo's item data is the offer id, and that is what is stored. Filling the combo does not
// count as a choice, because the sync function blocks its signals.
void _on_budget_offer_changed(KelvoranQt& win)
{
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    Json* package = procurement_controller::_selected_package(win);
    if (tab == nullptr || package == nullptr || tab->cbo_proc_budget_offer == nullptr)
        return;
    (*package)["budget_offer_id"] = to_utf8(tab->cbo_proc_budget_offer->currentData().toString());
    rebuild_and_save(win);
}

void _on_comparison_outlier_percent_changed(KelvoranQt& win)
{
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    Json* package = procurement_controller::_selected_package(win);
    if (tab == nullptr || package == nullptr || tab->spn_proc_outlier_percent == nullptr)
        return;
    (*package)["comparison_outlier_percent"] = tab->spn_proc_outlier_percent->value();
    rebuild_and_save(win);
}

// An edit is tried as an offer price first and as a budget percentage second. Text that cannot be
// read as a number changes nothing in the package; it stays in the cell until the next rebuild,
// which sees that the text differs from the model and replaces the item.
void _on_procurement_table_changed(KelvoranQt& win, int row, int col)
{
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    Json* package = procurement_controller::_selected_package(win);
    ComparisonState* state = state_of(win);
    if (tab == nullptr || package == nullptr || state == nullptr)
        return;
    QTableWidgetItem* item = tab->procurement_table->item(row, col);
    const std::optional<double> typed = item ? _num(Json(to_utf8(item->text()))) : std::nullopt;
    if (Json* offer = offer_in_column(win, *package, col)) {
        Json* package_row = package_row_at(win, *package, row);
        // A group row takes no price of its own, and an offer column in the total row has no
        // package row behind it, so both are refused.
        if (package_row == nullptr || _is_group_row(*package_row) || !typed)
            return;
        // The typed number is the line's total and not its unit price.
        _set_offer_line_total(*offer, *package_row, *typed);
        rebuild_and_save(win);
        return;
    }
    if (col != state->budget_percent_column || state->budget_percent_column < 0 || !typed)
        return;
    // A percentage typed in the total row is spread to the leaves: 10 entered there sets 10 on
    // each of them, not a share of 10. Group and total rows are passed over.
    if (row >= 0 && row < static_cast<int>(state->meta.size()) &&
        state->meta[static_cast<std::size_t>(row)].type == ComparisonRowMeta::Type::total) {
        // Each leaf is copied first: setting a percentage may add the percentages map to the package.
        JsonRows leaves;
        for (const Json& leaf : member(*package, "rows"))
            if (leaf.is_object() && !_is_group_row(leaf) && !_is_total_row(leaf))
                leaves.push_back(leaf);
        for (const Json& leaf : leaves)
            _set_budget_percent(*package, leaf, *typed);
    } else if (Json* package_row = package_row_at(win, *package, row)) {
        const Json copy = *package_row;
        _set_budget_percent(*package, copy, *typed);
    } else {
        return;
    }
    rebuild_and_save(win);
}

void _on_procurement_table_context_menu(KelvoranQt& win, const QPoint& pos)
{
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    Json* package = procurement_controller::_selected_package(win);
    if (tab == nullptr || package == nullptr)
        return;
    QTableWidget* table = tab->procurement_table;
    QTableWidgetItem* item = table->itemAt(pos);
    if (item == nullptr)
        return;
    const int row = item->row();
    const int col = item->column();
    Json* package_row = package_row_at(win, *package, row);
    if (package_row == nullptr || _is_total_row(*package_row))
        return;
    // The copy supplies the comment, labels and quantity from here on, so these do not depend on
    // the row staying in place while the menu or a dialog is open.
    const Json row_copy = *package_row;
    const QString comment = _procurement_row_comment(*package, row_copy);
    // The price actions need one row and one offer. On a group row, or outside the offer columns,
    // the offer is null and the menu has the comment actions alone.
    Json* offer = _is_group_row(row_copy) ? nullptr : offer_in_column(win, *package, col);
    const QString supplier = offer ? supplier_of(*offer) : QString();

    QMenu menu(table);
    QAction* edit = menu.addAction(QStringLiteral("Edit row comment..."));
    // Actions that are not offered stay null. The comparisons below remain correct, because a null
    // choice has already returned by then and cannot equal a missing action.
    QAction* clear = comment.isEmpty() ? nullptr : menu.addAction(QStringLiteral("Clear row comment"));
    QAction* average = nullptr;
    QAction* remove = nullptr;
    if (offer != nullptr) {
        menu.addSeparator();
        average = menu.addAction(QStringLiteral("Use average unit price for %1").arg(supplier));
        remove = menu.addAction(QStringLiteral("Clear %1 price for this row").arg(supplier));
    }
    QAction* chosen = win.prompts.run_menu(menu, table->viewport()->mapToGlobal(pos));
    if (chosen == nullptr)
        return;
    const QString package_id = text_of(*package, "id");
    // Both steps must succeed: the same package is still selected, and the table row still leads
    // to a package row. Otherwise the result is null and the comment is not written.
    const auto same_row = [&](Json*& found_package) -> Json* {
        // A dialog may have run: the package and its row are found again.
        found_package = procurement_controller::_selected_package(win);
        if (found_package == nullptr || text_of(*found_package, "id") != package_id)
            return nullptr;
        return package_row_at(win, *found_package, row);
    };
    if (chosen == edit) {
        QString label = text_of(row_copy, "description");
        if (label.isEmpty())
            label = text_of(row_copy, "code");
        if (label.isEmpty())
            label = QStringLiteral("Row");
        QInputDialog dialog(&win);
        dialog.setWindowTitle(QStringLiteral("Row comment"));
        dialog.setLabelText(QStringLiteral("Comment for:\n%1").arg(label));
        // The plain text editor allows a comment of several lines, which the default one-line
        // field would not.
        dialog.setOption(QInputDialog::UsePlainTextEditForTextInput, true);
        dialog.setTextValue(comment);
        if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
            return;
        Json* found = nullptr;
        if (Json* target = same_row(found)) {
            _set_procurement_row_comment(*found, *target, dialog.textValue());
            rebuild_and_save(win);
        }
    } else if (chosen == clear) {
        Json* found = nullptr;
        if (Json* target = same_row(found)) {
            _set_procurement_row_comment(*found, *target, QString());
            rebuild_and_save(win);
        }
    } else if (chosen == average) {
        // The average comes from the other offers, so the price being replaced does not influence
        // it. Without a usable price there is no result, and the user is told instead of a zero
        // being stored.
        const auto mean = _average_unit_price_from_other_offers(*package, row_copy, *offer);
        if (!mean) {
            win.prompts.information(&win, QString::fromLatin1(kTitle),
                                    QStringLiteral("No other non-zero offer prices found for this row."));
            return;
        }
        const double qty = _num(member(row_copy, "qty")).value_or(0.0);
        // Offers are stored by line total, so the unit price is multiplied by the row's quantity:
        // an average of 12 with a quantity of 5 stores 60. A missing or unreadable quantity counts
        // as 0 and gives a total of 0.
        _set_offer_line_total(*offer, row_copy, *mean * qty, true);
        rebuild_and_save(win);
    } else if (chosen == remove) {
        // When the offer had no line to remove, nothing has changed, and the rebuild and autosave
        // are skipped.
        if (remove_offer_line(*offer, row_copy))
            rebuild_and_save(win);
    }
}

// Only rows that are not manual count as existing. A manual row with the same code does not end
// the search, because an ordinary row with that code may follow further down. Without a budget
// table the answer is false.
bool _budget_row_exists_for_code(KelvoranQt& win, const QString& code)
{
    if (win.table_budget == nullptr)
        return false;
    const QString wanted = _clean_text(code);
    QTableWidget& table = *win.table_budget;
    for (int row = 0; row < table.rowCount(); ++row) {
        const QTableWidgetItem* item = table.item(row, BUDGET_CODE_COL);
        if (item == nullptr || _clean_text(item->text()) != wanted)
            continue;
        if (_budget_manual_idx_for_table_row(win, row) < 0)
            return true;
    }
    return false;
}

// The order matters: prices go to the budget first, the package is then marked as applied, and the
// button, budget views and project file follow, so that the file holds both the prices and the
// mark.
void apply_selected_offer_to_budget(KelvoranQt& win)
{
    Json* package = procurement_controller::_selected_package(win);
    if (package == nullptr) {
        win.prompts.information(&win, QString::fromLatin1(kTitle),
                                QStringLiteral("Select a bid package first."));
        return;
    }
    if (_selected_budget_offer(*package) == nullptr) {
        win.prompts.information(&win, QString::fromLatin1(kTitle),
                                QStringLiteral("Import at least one offer first."));
        return;
    }
    // The callback tells the sync whether a code already has an ordinary budget row, which keeps
    // the sync itself free of the budget table widget.
    const BudgetApplyResult result = sync_package_offer_to_budget(
        win, *package, [&win](const QString& code) { return _budget_row_exists_for_code(win, code); });
    // With no price applied, the function returns before the mark is set, so the package does not
    // pass for applied.
    if (result.applied == 0) {
        win.prompts.information(&win, QString::fromLatin1(kTitle),
                                QStringLiteral("No matching priced rows found for the selected offer."));
        return;
    }
    mark_budget_applied(*package);
    // The signature just stored is the package's as it stands: the button needs it not again.
    {
        // This refers to the text inside the package and is not a copy. The small block keeps it
        // from being used after the package changes again.
        const Json& applied = member(*package, "budget_applied_signature");
        _update_procurement_apply_button_state(win, package, &applied.get_ref<const std::string&>());
    }
    refresh_budget_quietly(win);
    request_autosave(win);
    // One write after the signature: the file ends as the two writes would leave it.
    write_project_file(win, "procurement_apply_save_project");
    QString message =
        QStringLiteral("Applied %1 row price(s) from %2 to Budget.").arg(result.applied).arg(result.supplier);
    // The extra sentences appear only for counts above zero. Three prices applied and one row
    // added, for example, give the first sentence and the one about manual rows, with nothing
    // about rows that were kept out.
    if (result.added > 0)
        message += QStringLiteral(" Added %1 supplier row(s) as manual budget rows.").arg(result.added);
    if (result.kept_existing > 0)
        message += QStringLiteral(" %1 supplier row(s) not added: their codes are in the budget already.")
                       .arg(result.kept_existing);
    win.prompts.information(&win, QString::fromLatin1(kTitle), message);
}

// The result tells whether the package exists, not whether the row was found: a known package with
// an unknown code is opened and still returns true. An empty or unknown id returns false before
// the tab or selection changes.
bool open_procurement_package(KelvoranQt& win, const QString& package_id, const QString& offer_id,
                              const QString& code)
{
    const QString id = _clean_text(package_id);
    if (id.isEmpty())
        return false;
    bool exists = false;
    for (const Json& package : win.lists_section().procurement_packages)
        exists = exists || (package.is_object() && text_of(package, "id") == id);
    if (!exists)
        return false;
    guarded_step(win, nullptr, [&win] {
        if (win.tabs && win.tab_procurement)
            win.tabs->setCurrentWidget(win.tab_procurement);
    });
    procurement_controller::_select_procurement_package_by_id(win, id);
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    const QString wanted_offer = _clean_text(offer_id);
    if (tab != nullptr && !wanted_offer.isEmpty()) {
        const int index = tab->cbo_proc_budget_offer->findData(wanted_offer);
        if (index >= 0)
            tab->cbo_proc_budget_offer->setCurrentIndex(index);
    }
    // The table is rebuilt before the search below, because the search reads the row meta and
    // offer ids that this rebuild leaves in the state.
    procurement_controller::refresh_procurement_detail(win);
    guarded_step(win, nullptr, [&] {
        Json* package = procurement_controller::_selected_package(win);
        ComparisonState* state = state_of(win);
        // The selection may not have taken effect. Comparing the id keeps the search from running
        // over another package's rows.
        if (tab == nullptr || package == nullptr || state == nullptr || text_of(*package, "id") != id)
            return;
        int column = -1;
        if (!wanted_offer.isEmpty()) {
            const int position = static_cast<int>(state->offer_ids.indexOf(wanted_offer));
            // The third compared offer has position 2 and so column 6. An offer that is not among
            // the compared ones leaves -1, and the cursor then goes to column 1.
            if (position >= 0)
                column = 4 + position;
        }
        const QString given = _clean_text(code);
        if (given.isEmpty())
            return;
        // The given code may be written differently from the row's own code, so a list of equal
        // spellings is collected first. It starts with the code itself, which makes an exact match
        // work without any alias.
        QStringList wanted{given};
        const Json& rows = member(*package, "rows");
        for (const ComparisonRowMeta& meta : state->meta) {
            if (meta.type != ComparisonRowMeta::Type::row || meta.row_index >= rows.size())
                continue;
            const QString row_code = text_of(rows[meta.row_index], "code");
            // Aliases are built from each row's code and its parents. If the given code is among
            // them, the whole group is accepted, and that includes the spelling used in the row.
            for (const QString& parent : _row_parent_codes_for_win(&win, row_code)) {
                const QStringList aliases = _code_aliases(parent, row_code);
                if (aliases.contains(given))
                    wanted << aliases;
            }
        }
        // The same is done from the given code's side, which covers parents that are known for it
        // but were not reached through a row.
        for (const QString& parent : _row_parent_codes_for_win(&win, given))
            wanted << _code_aliases(parent, given);
        for (std::size_t r = 0; r < state->meta.size(); ++r) {
            const ComparisonRowMeta& meta = state->meta[r];
            if (meta.type != ComparisonRowMeta::Type::row || meta.row_index >= rows.size())
                continue;
            // Rows are tried in table order and the first match wins, so a code that occurs twice
            // leads to its upper row.
            if (wanted.contains(text_of(rows[meta.row_index], "code"))) {
                const int target = column >= 0 ? column : 1;
                tab->procurement_table->setCurrentCell(static_cast<int>(r), target);
                if (QTableWidgetItem* item = tab->procurement_table->item(static_cast<int>(r), target))
                    tab->procurement_table->scrollToItem(item);
                // This leaves the guarded step alone; the function itself goes on and returns
                // true.
                return;
            }
        }
    });
    return true;
}

} // namespace procurement_comparison
} // namespace kelvoran::ui
