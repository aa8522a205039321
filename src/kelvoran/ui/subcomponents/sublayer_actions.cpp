/*
 * Turns table selections and dialog answers into changes of an item's subcomponents list. An
 * operation first settles which item it works on, from the active index, the tree or a table
 * record, then asks the user. Indexes and pointers may go stale while a dialog is open, so the
 * edit, template and import paths find their target again by uid or record before writing. The
 * undo step comes before the write; afterwards the table's records are rebuilt or refreshed and
 * the item change is announced. Template rows are the exception: they are written through the
 * _apply_item_subcomponents seam.
 */
#include "kelvoran/ui/subcomponents/sublayer_actions.h"

#include "kelvoran/items/sublayer_table.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/templates/sublayer_payload.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_classes.h"
#include "kelvoran/ui/subcomponents/sublayer_edit_dialog.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QListWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace kelvoran::ui {

// Adds one list row per entry in the order given, so a row's position in the list is also its
// position in the caller's entries. ticked() relies on this.
ImportSublayersDialog::ImportSublayersDialog(const QStringList& entries, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select sublayers to import"));
    auto* layout = new QVBoxLayout(this);
    list = new QListWidget;
    for (const QString& entry : entries) {
        auto* row = new QListWidgetItem(entry, list);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Checked);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Gives positions rather than texts, so rows with equal texts stay apart. With three entries and
// the second unticked the result is 0, 2. Nothing ticked gives an empty vector, which the import
// reports to the user.
std::vector<int> ImportSublayersDialog::ticked() const
{
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            rows.push_back(i);
    }
    return rows;
}

namespace sublayer_actions {

using sublayer_table::SublayerTableMeta;
namespace table = sublayer_table_controller;

namespace {

// With three items, 0 to 2 pass while -1 and 3 fail. The sign is tested before the cast, as a
// negative int would become a huge unsigned number.
bool valid_index(const KelvoranQt& win, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size();
}

// The active item, else the item tree's current one.
std::optional<int> target_item(KelvoranQt& win)
{
    if (win.active_item_index && valid_index(win, *win.active_item_index))
        return *win.active_item_index;
    // The tree's answer gets the same range check as the active index, so a value outside the item
    // list ends as "no target" instead of reaching items[].
    const int current = item_tree_controller::current_measurement_item_index(win);
    if (valid_index(win, current))
        return current;
    return std::nullopt;
}

// The map entries of a stored list, copied; anything else in it is left out.
std::vector<Json> row_copies(const std::vector<Json>& rows)
{
    std::vector<Json> copies;
    for (const Json& row : rows) {
        if (row.is_object())
            copies.push_back(row);
    }
    return copies;
}

// A value that is not an array counts as an empty list, so callers need one test only: whether any
// rows came back.
std::vector<Json> row_copies(const Json& rows)
{
    if (!rows.is_array())
        return {};
    return row_copies(std::vector<Json>(rows.begin(), rows.end()));
}

// Does nothing unless the promote entry is filled, the index is in range and the item is a Cutout.
// A std::exception from the promote step is printed and goes no further, because the caller has
// already written the item's rows and must still refresh the table.
void hand_on_to_linked_area(KelvoranQt& win, int index, const std::vector<Json>& rows)
{
    const auto& promote = item_flow_seams(win)._promote_cutout_to_area;
    if (!promote || !valid_index(win, index) ||
        win.takeoff_section().items[static_cast<std::size_t>(index)].typ != QLatin1String("Cutout"))
        return;
    try {
        promote(win, index, rows);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "Cutout promote error: %s\n", failure.what());
    }
}

} // namespace

// ---- Edit sub ------------------------------------------------------------------------------------

void _edit_selected_sublayer(KelvoranQt& win)
{
    const std::vector<int> rows = table::selected_rows(win);
    if (rows.empty()) {
        win.prompts.information(&win, QStringLiteral("Edit sublayer"),
                                QStringLiteral("Select the sublayer row to edit."));
        return;
    }
    auto& records = win._last_added_sublayers_meta;
    const int row = rows.front();
    if (static_cast<std::size_t>(row) >= records.size())
        return;
    // A copy: the summary refresh may refill the table (and its records) while the dialog is open.
    const SublayerTableMeta record = records[static_cast<std::size_t>(row)];
    // Both links must hold: the record's item has to be found, and then the sub-component within
    // it. If either is missing there is nothing to write to, and the user is told before any
    // dialog opens.
    const std::optional<int> index = table::record_item_index(win, record);
    Json* sub = index ? table::record_subcomponent(win, record) : nullptr;
    if (sub == nullptr) {
        win.prompts.warning(&win, QStringLiteral("Edit sublayer"),
                            QStringLiteral("This row cannot be edited because it is not linked."));
        return;
    }
    // Stays empty when the engine has no measurement context for the item; the dialog takes the
    // length as optional, for its perimeter label.
    std::optional<double> wall_length;
    guarded_step(win, nullptr, [&] {
        if (const auto context = quantity_controller::engine(win)._item_measurement_context(*index))
            wall_length = context->wall_length;
    });
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(*index)];
    EditSublayerDialog dialog(sublayer_table::edit_fields_for(*sub, item),
                              SublayerPayload(*sub).calculation_method(), wall_length,
                              win.standard_section().unit_system, &win);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    // The answers are taken before the undo step. From here on, the earlier sub pointer and index
    // are not trusted: the dialog ran its own event loop, in which the item's vectors may have
    // changed, so both are looked up again from the copied record.
    const sublayer_table::EditSublayerFields fields = dialog.fields();
    state_controller::push_undo(win, QString::fromLatin1(EDIT_UNDO));
    sub = table::record_subcomponent(win, record);
    const std::optional<int> target = table::record_item_index(win, record);
    if (sub == nullptr || !target)
        return;
    sublayer_table::apply_edit_fields(*sub, fields);
    std::vector<Json>& subs = win.takeoff_section().items[static_cast<std::size_t>(*target)].subcomponents;
    sublayer_table::sync_group_net_area(subs, record.comp_idx);
    // The row's record, where the table still shows it, until the refill below renews them all.
    for (SublayerTableMeta& shown : records) {
        // Matches on item uid and sub-component position, not on the table row, since the records
        // may have been refilled in another order while the dialog was open. Records without a
        // reference are passed over.
        if (shown.has_ref && shown.item_uid == record.item_uid && shown.comp_idx == record.comp_idx) {
            const Json& edited = subs[static_cast<std::size_t>(record.comp_idx)];
            shown.name = json_to_qstring(member(edited, "name"));
            shown.code = sublayer_table::row_code(edited);
            shown.calc = sublayer_table::row_calc(edited);
        }
    }
    table::refresh_last_sublayers(win);
    table::announce_item_change(win);
    win.autosave_project();
}

// ---- Budget groups ----------------------------------------------------------------------------------

void _normalize_active_item_sublayer_bundles(KelvoranQt& win)
{
    // A valid active item wins over the table. The first record is asked only when there is no
    // such item, and an empty table then means nothing is done. Pushes no undo step itself: in a
    // join it runs after that operation's own step.
    std::optional<int> index;
    if (win.active_item_index && valid_index(win, *win.active_item_index))
        index = *win.active_item_index;
    else if (!win._last_added_sublayers_meta.empty())
        index = table::record_item_index(win, win._last_added_sublayers_meta.front());
    if (!index)
        return;
    sublayer_table::normalize_bundles(
        win.takeoff_section().items[static_cast<std::size_t>(*index)].subcomponents);
    table::_rebuild_last_sublayers_meta_from_item(win, *index);
}

// Joins the selected rows of one item under a common code and name. The first selected row decides
// both the suggested code and the item; selected rows that belong to other items are left alone.
void _join_last_sublayers(KelvoranQt& win)
{
    const std::vector<int> rows = table::selected_rows(win);
    if (rows.empty()) {
        win.prompts.information(&win, QStringLiteral("Join layers"),
                                QStringLiteral("Select at least one row to join."));
        return;
    }
    auto& records = win._last_added_sublayers_meta;
    QString preset;
    if (const QTableWidgetItem* cell = win.page_table->item(rows.front(), 0))
        preset = cell->text().trimmed();
    // A lone dash in the code cell is not offered as a code, so the prompt opens empty for it.
    if (preset == QLatin1String("-"))
        preset.clear();
    const std::optional<QString> code = win.prompts.text(
        &win, QStringLiteral("Join layers"), QStringLiteral("Target code to join under?"), preset);
    if (!code)
        return;
    const std::optional<QString> name = win.prompts.text(
        &win, QStringLiteral("Name joined layer"), QStringLiteral("Optional name (shown in budget):"), {});
    // Only cancelling the code prompt stops the join. A cancelled or blank name falls back to the
    // default joined name, so "  " and Cancel have the same result here.
    const QString group = name && !name->trimmed().isEmpty()
                              ? name->trimmed()
                              : QString::fromLatin1(sublayer_table::DEFAULT_JOINED_NAME);
    // Checked again after the prompts, because the records may have become fewer while those were
    // open.
    if (static_cast<std::size_t>(rows.front()) >= records.size())
        return;
    const std::optional<int> index =
        table::record_item_index(win, records[static_cast<std::size_t>(rows.front())]);
    if (!index)
        return;
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(*index)].uid();
    std::vector<int> positions;
    // Turns table rows into positions in the item's subcomponents. If rows 0, 1 and 4 are selected
    // and row 4's record carries another uid, only the comp_idx values of rows 0 and 1 are passed
    // on. Rows past the records or without a reference are skipped too.
    for (int row : rows) {
        if (static_cast<std::size_t>(row) >= records.size())
            continue;
        const SublayerTableMeta& record = records[static_cast<std::size_t>(row)];
        if (record.item_uid == uid && record.has_ref)
            positions.push_back(record.comp_idx);
    }
    // Pushed only now, so a cancelled code prompt or an unlinked first row leaves no undo step
    // behind, and before join_rows, so that the step precedes the change.
    state_controller::push_undo(win, QString::fromLatin1(JOIN_UNDO));
    sublayer_table::join_rows(win.takeoff_section().items[static_cast<std::size_t>(*index)].subcomponents,
                              positions, code->trimmed(), group);
    _normalize_active_item_sublayer_bundles(win);
    // Runs after the join and the bundle pass, so the item's class is worked out from the rows as
    // they finally stand.
    sublayer_classes::_auto_set_item_evs_from_subs(win, *index);
    table::refresh_last_sublayers(win);
    table::announce_item_change(win);
}

// Works on the active item alone and, unlike the join, ignores the row selection: separate_bundles
// is given the item's whole list.
void _explode_joined_sublayers(KelvoranQt& win)
{
    const QString title = QStringLiteral("Separate sublayers");
    if (!win.active_item_index || !valid_index(win, *win.active_item_index)) {
        win.prompts.information(&win, title, QStringLiteral("Select an item first."));
        return;
    }
    const int index = *win.active_item_index;
    // A copy, since separate_bundles edits the rows it is given and only its result tells whether
    // there was a bundle. With none, the item stays untouched and no undo step is pushed;
    // otherwise the copy is moved in after the step.
    std::vector<Json> subs = win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents;
    if (subs.empty()) {
        win.prompts.information(&win, title, QStringLiteral("No sublayers to separate."));
        return;
    }
    if (!sublayer_table::separate_bundles(subs)) {
        win.prompts.information(&win, title, QStringLiteral("No joined sublayers found to separate."));
        return;
    }
    state_controller::push_undo(win, QString::fromLatin1(SEPARATE_UNDO));
    win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents = std::move(subs);
    guarded_step(win, nullptr, [&win, index] { table::_rebuild_last_sublayers_meta_from_item(win, index); });
    table::refresh_last_sublayers(win);
    table::announce_item_change(win);
    win.autosave_project();
}

// ---- Templates -------------------------------------------------------------------------------------

void action_add_sublayers_from_takeoff_template(KelvoranQt& win)
{
    const std::optional<int> target = target_item(win);
    if (!target) {
        win.prompts.information(&win, QStringLiteral("Sublayers"),
                                QStringLiteral("Select the target item before choosing a template."));
        return;
    }
    // Both entries are needed, one to choose and one to write, so they are tested together before
    // the picker opens.
    const SublayerTableSeams& seams = win._sublayer_ui->seams;
    if (!seams.pick_takeoff_template || !seams._apply_item_subcomponents)
        return;
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(*target)];
    // The uid is the item's lasting identity here. The index may point at another item once the
    // picker has closed, so the uid is turned back into an index before the rows are applied and
    // again afterwards.
    const std::uint64_t uid = item.uid();
    const std::optional<Json> chosen = seams.pick_takeoff_template(
        win, item.typ, QStringLiteral("Sublayers from template for ") + item.name);
    if (!chosen)
        return;
    // Entries that are not maps are dropped before the emptiness test, so a template whose list
    // holds no maps at all is reported as having no sublayers.
    const std::vector<Json> template_rows = row_copies(member(*chosen, "subcomponents"));
    if (template_rows.empty()) {
        win.prompts.information(&win, QStringLiteral("Sublayers"),
                                QStringLiteral("Selected template has no sublayers."));
        return;
    }
    int at = table::item_index_of_uid(win, uid);
    if (at < 0)
        return;
    // Stays false for an item without sublayers, which is then filled without a question.
    bool append = false;
    const Item& again = win.takeoff_section().items[static_cast<std::size_t>(at)];
    if (!again.subcomponents.empty()) {
        ChoiceBox box;
        box.icon = QMessageBox::Question;
        box.title = QStringLiteral("Sublayers from template");
        box.text = again.name + QStringLiteral(" already has sublayers. How should the template be applied?");
        box.buttons = {{QStringLiteral("Replace"), QMessageBox::AcceptRole},
                       {QStringLiteral("Append"), QMessageBox::ActionRole},
                       {QString(), QMessageBox::RejectRole, QMessageBox::Cancel}};
        box.default_button = 0;
        box.escape_button = 2;
        // The answer is a position in box.buttons: 0 replaces, 1 appends, and anything else,
        // including the escape button at 2, leaves the item as it is.
        const int answer = win.prompts.choose(&win, box);
        if (answer != 0 && answer != 1)
            return;
        append = answer == 1;
    }
    const std::vector<Json> rows =
        sublayer_table::template_rows_for(row_copies(again.subcomponents), template_rows, append);
    // A false result ends the action before the item is activated or a status shown. No undo step
    // is pushed here, as the apply step pushes its own and a second would make the user undo
    // twice.
    if (!seams._apply_item_subcomponents(win, at, rows, QStringLiteral("takeoff template"), true))
        return;
    at = table::item_index_of_uid(win, uid);
    if (at >= 0)
        guarded_step(win, nullptr, [&win, at] { tool_activation::activate_item_index(win, at, true, true); });
    QString template_name = json_to_qstring(member(*chosen, "name")).trimmed();
    if (template_name.isEmpty())
        template_name = QStringLiteral("template");
    // Counts the template's rows, not the item's. Appending 2 template rows to an item that has 3
    // still reports 2.
    set_status(win, QStringLiteral("Applied ") + QString::number(template_rows.size()) +
                        QStringLiteral(" sublayer(s) from template: ") + template_name);
}

// ---- Import from a used item ---------------------------------------------------------------------------

void _action_import_sublayers_from_used(KelvoranQt& win, std::optional<int> target)
{
    const QString title = QStringLiteral("Sublayers");
    // A given target outside the item list is treated like a missing one and replaced by the
    // active or current item.
    if (!target || !valid_index(win, *target))
        target = target_item(win);
    if (!target) {
        win.prompts.information(&win, title,
                                QStringLiteral("Select the target item before importing layers."));
        return;
    }
    const std::uint64_t target_uid = win.takeoff_section().items[static_cast<std::size_t>(*target)].uid();
    // donors and entries grow together, so position n in the source list belongs to donors[n].
    // Items without sublayers are left out of both, which is why a list position is not an item
    // index.
    std::vector<std::uint64_t> donors;
    QStringList entries;
    for (const Item& item : win.takeoff_section().items) {
        if (item.subcomponents.empty())
            continue;
        donors.push_back(item.uid());
        entries << sublayer_table::donor_entry(item);
    }
    if (donors.empty()) {
        win.prompts.information(&win, title, QStringLiteral("No used item contains sublayers."));
        return;
    }

    // The source by its position in the list: two donors of the same name stay two.
    int position = -1;
    try {
        QInputDialog choice(&win);
        choice.setWindowTitle(QStringLiteral("Import sublayers"));
        choice.setLabelText(QStringLiteral("Select source:"));
        choice.setComboBoxItems(entries);
        choice.setComboBoxEditable(false);
        choice.setTextValue(entries.front());
        if (win.prompts.run_dialog(choice) != QDialog::Accepted)
            return;
        const QComboBox* combo = choice.findChild<QComboBox*>();
        // The combo box gives the exact position. Searching by text would find the first of two
        // equal entries, so it serves only when no combo box is found.
        position =
            combo != nullptr ? combo->currentIndex() : static_cast<int>(entries.indexOf(choice.textValue()));
    } catch (...) {
        position = -1;
    }
    // An out-of-range position, -1 after an exception included, and a donor that no longer exists
    // both end as a negative index and share one warning.
    const int donor = position >= 0 && static_cast<std::size_t>(position) < donors.size()
                          ? table::item_index_of_uid(win, donors[static_cast<std::size_t>(position)])
                          : -1;
    if (donor < 0) {
        win.prompts.warning(&win, title, QStringLiteral("Source selection failed."));
        return;
    }
    std::vector<Json> rows =
        row_copies(win.takeoff_section().items[static_cast<std::size_t>(donor)].subcomponents);
    if (rows.empty()) {
        win.prompts.information(&win, title, QStringLiteral("Selected item has no sublayers."));
        return;
    }

    // Exactly one entry is added per row and in the same order, so that the ticked positions can
    // be used directly as indexes into rows.
    QStringList row_entries;
    for (const Json& row : rows)
        row_entries << sublayer_table::import_row_entry(row);
    try {
        ImportSublayersDialog pick(row_entries, &win);
        if (win.prompts.run_dialog(pick) != QDialog::Accepted)
            return;
        std::vector<Json> ticked;
        for (int i : pick.ticked())
            ticked.push_back(rows[static_cast<std::size_t>(i)]);
        // Accepting with no ticks stops here. Going on would replace the target's sublayers with
        // an empty list.
        if (ticked.empty()) {
            win.prompts.information(&win, title, QStringLiteral("No sublayers selected."));
            return;
        }
        rows = std::move(ticked);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("import_sublayers_from_used_dialog"), failure);
    }

    // Two dialogs may have run since the target was settled, so its place is looked up by uid
    // again. A target that is gone ends the import with no undo step.
    const int at = table::item_index_of_uid(win, target_uid);
    if (at < 0)
        return;
    const QString donor_name = win.takeoff_section().items[static_cast<std::size_t>(donor)].name;
    state_controller::push_undo(win, QString::fromLatin1(IMPORT_UNDO));
    Item& item = win.takeoff_section().items[static_cast<std::size_t>(at)];
    // The chosen rows take the place of the target's existing sublayers; they are not appended.
    item.subcomponents = rows;
    // Copied now for the status text, because the hand-over to the linked Area item may change the
    // item list and leave the item reference dangling.
    const QString target_name = item.name;
    // A Cut-out item's rows replace those of its linked Area item at once, rather than joining them
    // the way rows met by a later fill do.
    if (item.typ == QLatin1String("Cutout"))
        hand_on_to_linked_area(win, at, rows);
    // Looked up once more for the same reason: the index from before the hand-over may no longer
    // be the target's.
    const int now = table::item_index_of_uid(win, target_uid);
    guarded_step(win, nullptr, [&win, now] { table::_rebuild_last_sublayers_meta_from_item(win, now); });
    table::refresh_last_sublayers(win);
    table::_force_sublayer_recalc(win);
    table::announce_item_change(win);
    set_status(win, QStringLiteral("Sublayers copied: ") + donor_name + QStringLiteral(" -> ") + target_name);
}

} // namespace sublayer_actions

} // namespace kelvoran::ui
