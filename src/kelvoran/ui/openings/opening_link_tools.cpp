/*
 * Shows which openings are linked to chosen takeoff items, relinks all openings, and refreshes the
 * finish layer snapshots, each as an action run from the main window's menus. The linked-openings
 * action gathers rows for the items, groups them and runs a dialog whose table also carries the
 * measurement ids, so the dialog can select them on the plan. The two changing actions share an
 * order: check there is work, push undo, change the project, touch the quantity cache, announce,
 * refresh the summaries, autosave, then report. Redraws and snapshots go through the item flow
 * seams, which may be unset. connect_controls ties menu entries to actions by object name.
 */
#include "kelvoran/ui/openings/opening_link_tools.h"

#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/openings/opening_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

namespace kelvoran::ui {

namespace {

const QString kRelinkTitle = QStringLiteral("Relink openings");
const QString kSnapshotsTitle = QStringLiteral("Refresh finish snapshots");
const QString kLinkedTitle = QStringLiteral("Linked openings");

// The seam wants a position in the measurement list, so each id is looked up first; an id that is
// no longer in the list is skipped.
void redraw_existing(KelvoranQt& win, const std::set<int>& ids)
{
    const auto& redraw = item_flow_seams(win)._redraw_single_measurement;
    if (!redraw)
        return;
    for (const int id : ids) {
        if (const auto index = measurement_index_of_id(win.takeoff_section().measurements, id))
            guarded_step(win, nullptr, [&win, &redraw, &index] { redraw(win, static_cast<int>(*index)); });
    }
}

// The finish layers whose source is one of the ids (all of them without ids); their number.
int refresh_snapshots(KelvoranQt& win, const std::optional<std::vector<int>>& sources)
{
    // An unset seam counts as zero refreshed layers, and the graphics are then not rebuilt either.
    const auto& refresh = item_flow_seams(win)._refresh_finish_layer_snapshots;
    if (!refresh)
        return 0;
    const int count = refresh(win, sources);
    // Their areas changed with their snapshots.
    if (const auto& rebuild = item_flow_seams(win)._rebuild_measurement_graphics)
        guarded_step(win, nullptr, [&win, &rebuild] { rebuild(win); });
    return count;
}

// Every entry of a menu and its submenus named after the operation.
void collect_entries(QMenu* menu, const char* operation, QList<QAction*>& found)
{
    if (menu == nullptr)
        return;
    // An action that opens a submenu is only descended into; its own object name is not compared,
    // so just leaf entries are collected.
    for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr)
            collect_entries(action->menu(), operation, found);
        else if (action->objectName() == QLatin1String(operation))
            found << action;
    }
}

QTableWidgetItem* read_only(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Only the editable flag is cleared, so the cell can still be selected, which choosing rows
    // depends on.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// The groups are moved into the dialog, so the body must read groups_ and not the emptied
// parameter. The window is held by reference and must outlive the dialog.
LinkedOpeningsDialog::LinkedOpeningsDialog(KelvoranQt& win, std::vector<LinkedOpeningGroup> groups)
    : QDialog(&win)
    , win_(win)
    , groups_(std::move(groups))
{
    setWindowTitle(kLinkedTitle);
    resize(opening_link_tools::kLinkedDialogWidth, opening_link_tools::kLinkedDialogHeight);
    auto* layout = new QVBoxLayout(this);
    // The column count must match the header labels and the cells 0 to 7 set for each row below.
    // The table gets its parent when it is added to the layout.
    table = new QTableWidget(static_cast<int>(groups_.size()), 8);
    table->setHorizontalHeaderLabels({QStringLiteral("Opening"), QStringLiteral("Type"),
                                      QStringLiteral("Size (mm)"), QStringLiteral("Qty"),
                                      QStringLiteral("Total"), QStringLiteral("Unit"),
                                      QStringLiteral("Linked item"), QStringLiteral("PDF/Page")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < static_cast<int>(groups_.size()); ++r) {
        const LinkedOpeningGroup& g = groups_[static_cast<std::size_t>(r)];
        QTableWidgetItem* first = read_only(g.opening);
        QVariantList ids;
        for (const int id : g.ids)
            ids << id;
        // The measurement ids sit on the first cell, where chosen_ids reads them back; replacing
        // that cell without this data would leave its row with nothing to show on the plan.
        first->setData(Qt::UserRole, ids);
        table->setItem(r, 0, first);
        table->setItem(r, 1, read_only(g.type));
        table->setItem(r, 2, read_only(g.size));
        table->setItem(r, 3, read_only(QString::number(g.count)));
        table->setItem(r, 4, read_only(QString::number(g.total, 'f', 3)));
        table->setItem(r, 5, read_only(g.unit));
        table->setItem(r, 6, read_only(g.linked_item));
        table->setItem(r, 7, read_only(g.pdf_page_text()));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);

    btn_show_on_plan = new QPushButton(QStringLiteral("Show on plan"));
    btn_close = new QPushButton(QStringLiteral("Close"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btn_show_on_plan);
    buttons->addStretch(1);
    buttons->addWidget(btn_close);
    layout->addLayout(buttons);
    connect(btn_show_on_plan, &QPushButton::clicked, this, [this] { show_on_plan(); });
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
}

// No selected row means every row. Ids are merged in a set, so rows holding 4, 7 and 7, 9 give 4,
// 7, 9.
std::set<int> LinkedOpeningsDialog::chosen_ids() const
{
    QList<int> rows;
    // selectedRows reports only rows selected across all columns, which the table's SelectRows
    // behaviour provides for.
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty()) {
        for (int r = 0; r < table->rowCount(); ++r)
            rows << r;
    }
    std::set<int> ids;
    for (const int r : rows) {
        if (const QTableWidgetItem* first = table->item(r, 0)) {
            for (const QVariant& id : first->data(Qt::UserRole).toList())
                ids.insert(id.toInt());
        }
    }
    return ids;
}

void LinkedOpeningsDialog::show_on_plan()
{
    const std::set<int> ids = chosen_ids();
    if (ids.empty())
        return;
    // Without a current PDF the set stays empty, so the steps below deselect everything and report
    // that nothing was found.
    const std::set<int> on_page =
        win_.pdf_section().current_pdf
            ? openings_on_page(win_, ids, *win_.pdf_section().current_pdf, win_.pdf_section().current_page)
            : std::set<int>();
    // The ids are copied out first, so the loop below does not walk the map while calling code
    // that is handed the whole window.
    std::vector<int> registered;
    for (const auto& [mid, graphics] : win_._graphics_by_mid)
        registered.push_back(mid);
    // This replaces the earlier selection instead of adding to it: with 3, 5 and 8 registered and
    // only 5 on the page, 5 is selected and 3 and 8 are deselected.
    for (const int mid : registered)
        selection_controller::set_measurement_graphics_selected(win_, mid, on_page.contains(mid));
    if (!on_page.empty()) {
        guarded_step(win_, nullptr, [this, &on_page] {
            measurement_graphics::show_opening_selection_markers(win_, on_page);
        });
        set_status(win_,
                   QStringLiteral("%1 linked opening(s) selected on current plan page.").arg(on_page.size()));
    } else {
        measurement_graphics::clear_measurement_selection_outline(win_);
        set_status(win_, QStringLiteral("No linked openings found on the current plan page."));
    }
}

namespace opening_link_tools {

void action_relink_openings(KelvoranQt& win)
{
    if (relinkable_opening_count(win) == 0) {
        win.prompts.information(&win, kRelinkTitle, QStringLiteral("No openings found."));
        return;
    }
    // Undo must be pushed before relinking, so that it captures the old links; the check above
    // keeps an empty run from adding an undo step.
    state_controller::push_undo(win, QString::fromLatin1(kRelinkUndoNote));
    const RelinkAllOutcome outcome = relink_all_openings(win);
    // The cache is touched before the announcement, so listeners that ask for quantities do not
    // get figures from the old links.
    quantity_controller::quantity_cache(win).touch();
    announce(win, Change::MeasurementsChanged);
    redraw_existing(win, outcome.touched_ids);
    // The links have already changed here, so a failed snapshot refresh is logged and the
    // summaries, autosave and report still follow.
    try {
        // With no touched ids this passes an empty list, which is distinct from the nullopt that
        // asks for all layers.
        refresh_snapshots(win, std::vector<int>(outcome.touched_ids.begin(), outcome.touched_ids.end()));
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("relink_openings_refresh_finish_layers"), failure);
    } catch (...) {
        win._log_exception(QStringLiteral("relink_openings_refresh_finish_layers"));
    }
    guarded_step(win, nullptr, [&win] { win.refresh_summaries(); });
    win.autosave_project();
    win.prompts.information(&win, kRelinkTitle,
                            QStringLiteral("Checked %1 opening(s).\nChanged links: %2\nUnlinked: %3")
                                .arg(outcome.checked)
                                .arg(outcome.changed)
                                .arg(outcome.unlinked));
}

void action_refresh_finish_layer_snapshots(KelvoranQt& win)
{
    if (!has_finish_layer_measurements(win)) {
        win.prompts.information(&win, kSnapshotsTitle, QStringLiteral("No finish layer measurements found."));
        return;
    }
    state_controller::push_undo(win, QString::fromLatin1(kRefreshSnapshotsUndoNote));
    try {
        opening_controller::refresh_opening_links(win);
        // Reached only when the refresh did not throw; after a failure the flag keeps its value,
        // and the snapshots are still refreshed below.
        win.takeoff_section()._opening_links_dirty = false;
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("refresh_finish_snapshots_opening_links"), failure);
    } catch (...) {
        win._log_exception(QStringLiteral("refresh_finish_snapshots_opening_links"));
    }
    // The linked-opening deductions are read afresh.
    quantity_controller::quantity_cache(win).touch();
    const int count = refresh_snapshots(win, std::nullopt);
    announce(win, Change::MeasurementsChanged);
    guarded_step(win, nullptr, [&win] { win.refresh_summaries(); });
    win.autosave_project();
    set_status(win, QStringLiteral("Finish layer snapshots refreshed: %1.").arg(count));
}

void action_show_linked_openings(KelvoranQt& win)
{
    std::vector<int> chosen = item_tree_controller::selected_measurement_item_indices(win);
    // The active item stands in only when no measurement item is selected.
    if (chosen.empty() && win.active_item_index)
        chosen.push_back(*win.active_item_index);
    std::set<int> items;
    for (const int index : chosen) {
        // Indices outside the item list are dropped and repeats merge: with three items, 2, 2, 5
        // and -1 leave just 2.
        if (index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size())
            items.insert(index);
    }
    if (items.empty()) {
        win.prompts.information(&win, kLinkedTitle, QStringLiteral("Select at least one item first."));
        return;
    }
    const std::vector<LinkedOpeningRow> rows = linked_opening_rows(win, items);
    // Sizes it filled in change what the openings deduct.
    quantity_controller::quantity_cache(win).touch();
    // This check stays after the cache is touched, since the early return would otherwise skip it.
    if (rows.empty()) {
        win.prompts.information(&win, kLinkedTitle,
                                QStringLiteral("No linked openings found for the selected items."));
        return;
    }
    // The dialog lives on the stack, so run_dialog has to finish with it before returning.
    LinkedOpeningsDialog dialog(win, group_linked_openings(rows));
    win.prompts.run_dialog(dialog);
}

void connect_controls(KelvoranQt& win)
{
    const struct
    {
        // Serves both as the object name searched for in the menus and as the operation name given
        // to bind, so it must match the menu entries exactly.
        const char* operation;
        void (*run)(KelvoranQt&);
    } entries[] = {
        {"action_show_linked_openings", action_show_linked_openings},
        {"action_relink_openings", action_relink_openings},
        {"action_refresh_finish_layer_snapshots", action_refresh_finish_layer_snapshots},
    };
    for (const auto& entry : entries) {
        QList<QAction*> found;
        if (win.btn_linked_items != nullptr)
            collect_entries(win.btn_linked_items->menu(), entry.operation, found);
        if (win.btn_item_view_menu != nullptr)
            collect_entries(win.btn_item_view_menu->menu(), entry.operation, found);
        // The function pointer is copied for the lambda, because the entries array is gone once
        // this function returns while the bound actions run later.
        const auto run = entry.run;
        for (QAction* action : std::as_const(found))
            bind(win, action, entry.operation, [&win, run] { run(win); });
    }
    bind(win, win.btn_refresh_finish_snapshots, "action_refresh_finish_layer_snapshots",
         [&win] { action_refresh_finish_layer_snapshots(win); });
}

} // namespace opening_link_tools

} // namespace kelvoran::ui
