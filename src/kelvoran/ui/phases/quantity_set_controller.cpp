/*
 * Runs the quantity set tab: a grouped list of sets on the left, and the fields and rows of one
 * set on the right. Sets are JSON objects in the project lists. Table edits start a single-shot
 * timer, whose sync writes the fields and rows into the set named by shown_set_id and from there
 * into the manual budget rows. Refilling the widgets first writes out a waiting sync, because the
 * table is about to show something else. _quantity_set_detail_block marks the tab's own writes so
 * that they are not taken for edits.
 */
#include "kelvoran/ui/phases/quantity_set_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/phases/quantity_sets.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/ui/quantities/summary_controller.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace kelvoran::ui {

namespace qs = kelvoran::quantity_sets;

// Creates a bare widget. The child widgets and the timer come from setup_quantity_sets_tab, so the
// tab's pointers must not be used before that has run.
QuantitySetTab::QuantitySetTab(QWidget* parent)
    : QWidget(parent)
{
}

namespace quantity_set_controller {

namespace {

// Entries for sets leave kHeaderRole unset, and Qt reads missing item data as false, so testing
// that role is enough to tell a group header from a set.
constexpr int kSetIdRole = Qt::UserRole;
constexpr int kHeaderRole = Qt::UserRole + 1;
constexpr int kGroupRole = Qt::UserRole + 2;
// Shared by the spin box range and the clamp of stored values, so the two limits cannot drift
// apart.
constexpr double kDriverMax = 1000000000.0;

QString text_of(const Json& set, std::string_view key)
{
    return json_string(set, key);
}

// Sets the busy flag for one of the tab's own writes, cleared however the write ends.
struct Busy
{
    explicit Busy(QuantitySetTab& t)
        : tab(t)
        , was(t._quantity_set_detail_block)
    {
        tab._quantity_set_detail_block = true;
    }
    // Puts back the value found at construction instead of false, so an inner Busy that ends
    // leaves the flag set for the outer one.
    ~Busy() { tab._quantity_set_detail_block = was; }
    QuantitySetTab& tab;
    bool was;
};

// The message goes to the window even when there is no tab to show it in.
void status(KelvoranQt& win, const QString& text)
{
    if (QuantitySetTab* t = tab(win))
        t->lbl_qs_status->setText(text);
    set_status(win, text);
}

void mark_changed(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&] { win.autosave_project(); });
}

void request_budget_refresh(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&] { summary_controller::_schedule_budget_refresh(win, 250); });
}

// The pointer leads into the project's own list, so look the set up again after a set has been
// added or removed. An empty id matches nothing, even if a stored set lacks an id.
Json* find_set(KelvoranQt& win, const QString& id)
{
    if (id.isEmpty())
        return nullptr;
    for (Json& set : win.lists_section().quantity_sets)
        if (set.is_object() && text_of(set, "id") == id)
            return &set;
    return nullptr;
}

// With the budget, the sync waits for 700 ms without further edits, as start() restarts a running
// timer: edits at 0, 300 and 600 ms give one sync at 1300 ms. Without the budget, the set is
// written at once. While the tab writes to its own widgets, the call does nothing.
void schedule_sync(KelvoranQt& win, bool with_budget = true)
{
    QuantitySetTab* t = tab(win);
    if (t == nullptr || t->_quantity_set_detail_block)
        return;
    if (!with_budget) {
        sync_quantity_set_detail(win, false);
        return;
    }
    t->_quantity_set_sync_timer->start(700);
}

// Edits still waiting for the sync go into the set they were made in before the table shows
// another set.
void flush_pending_sync(KelvoranQt& win)
{
    QuantitySetTab* t = tab(win);
    if (t == nullptr || !t->_quantity_set_sync_timer->isActive())
        return;
    t->_quantity_set_sync_timer->stop();
    sync_quantity_set_detail(win, true);
}

// Reads the table back into stored form, in table order. Group headers are skipped through the row
// map, a missing cell counts as empty text, and a line for which row_from_cells returns nothing is
// left out.
Json collect_table_rows(QuantitySetTab& t)
{
    Json rows = Json::array();
    const int columns = static_cast<int>(qs::row_columns().size());
    for (int r = 0; r < t.quantity_set_table->rowCount(); ++r) {
        if (r < static_cast<int>(t._quantity_set_table_row_map.size()) &&
            t._quantity_set_table_row_map[r].header)
            continue;
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            const QTableWidgetItem* item = t.quantity_set_table->item(r, c);
            cells.append(item ? item->text() : QString());
        }
        if (auto row = qs::row_from_cells(cells))
            rows.push_back(std::move(*row));
    }
    return rows;
}

// Leaves the current entry as it is when the set has none, which happens while its group is
// collapsed.
void select_set_item(QuantitySetTab& t, const QString& id)
{
    for (int i = 0; i < t.quantity_set_list->count(); ++i) {
        QListWidgetItem* item = t.quantity_set_list->item(i);
        if (!item->data(kHeaderRole).toBool() && item->data(kSetIdRole).toString() == id) {
            t.quantity_set_list->setCurrentItem(item);
            return;
        }
    }
}

// Clicks on a set are ignored here. The collapsed state is held by the tab under the group's name,
// and the group is copied out first because the refresh destroys the item.
void toggle_group(KelvoranQt& win, QListWidgetItem* item)
{
    QuantitySetTab* t = tab(win);
    if (t == nullptr || item == nullptr || !item->data(kHeaderRole).toBool())
        return;
    const QString group = item->data(kGroupRole).toString();
    if (t->_quantity_set_collapsed_groups.contains(group))
        t->_quantity_set_collapsed_groups.remove(group);
    else
        t->_quantity_set_collapsed_groups.insert(group);
    refresh_quantity_sets_view(win);
}

// The table rows of the selection, or else the current row.
QList<int> selected_table_rows(QuantitySetTab& t)
{
    QList<int> rows;
    for (const QModelIndex& index : t.quantity_set_table->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty() && t.quantity_set_table->currentRow() >= 0)
        rows.append(t.quantity_set_table->currentRow());
    return rows;
}

// Puts the set into group (none when empty) and keeps it current, unless its group is collapsed.
void regroup(KelvoranQt& win, const QString& id, const QString& group)
{
    QuantitySetTab* t = tab(win);
    // Flushed before the lookup and the regrouping, so that edits still waiting are stored in the
    // set they were typed into.
    flush_pending_sync(win);
    Json* set = find_set(win, id);
    if (t == nullptr || set == nullptr)
        return;
    (*set)["group"] = to_json(group);
    refresh_quantity_sets_view(win);
    // The refresh may have moved on to another set if this one was not visible. If the new group
    // is collapsed, no entry is found and the refresh's choice stays.
    select_set_item(*t, id);
    mark_changed(win);
}

} // namespace

// Null while the window holds no quantity set tab, so the functions here test the result before
// they use it.
QuantitySetTab* tab(KelvoranQt& win)
{
    return dynamic_cast<QuantitySetTab*>(win.tab_quantity_sets);
}

// Empty when nothing or a group header is current. find_set turns the empty id into null, which is
// how the actions end early without a selection.
QString current_set_id(KelvoranQt& win)
{
    QuantitySetTab* t = tab(win);
    if (t == nullptr)
        return {};
    const QListWidgetItem* item = t->quantity_set_list->currentItem();
    if (item == nullptr || item->data(kHeaderRole).toBool())
        return {};
    return item->data(kSetIdRole).toString();
}

// Rebuilds the list from the stored sets, restores the selection by id and then fills the detail
// side once.
void refresh_quantity_sets_view(KelvoranQt& win)
{
    QuantitySetTab* t = tab(win);
    if (t == nullptr)
        return;
    // Must come before the rebuild, which reads names and groups from the stored sets.
    flush_pending_sync(win);
    const QString remembered = current_set_id(win);
    {
        // Without the blocker, clear() and the selection below would each emit currentItemChanged
        // and refill the detail from a half-built list. The scope ends before the detail refresh,
        // so later selections emit signals again.
        const QSignalBlocker block(t->quantity_set_list);
        t->quantity_set_list->clear();
        // Named groups by name without case (case variants stay apart, in first-seen order),
        // ungrouped sets last.
        std::vector<std::pair<QString, std::vector<const Json*>>> groups;
        // These pointers lead into the project's list and hold only because nothing adds or
        // removes a set inside this scope.
        std::vector<const Json*> ungrouped;
        for (const Json& set : win.lists_section().quantity_sets) {
            if (!set.is_object())
                continue;
            const QString group = text_of(set, "group").trimmed();
            if (group.isEmpty()) {
                ungrouped.push_back(&set);
                continue;
            }
            auto it =
                std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == group; });
            if (it == groups.end())
                groups.push_back({group, {&set}});
            else
                it->second.push_back(&set);
        }
        std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        auto by_name = [](const Json* a, const Json* b) {
            return text_of(*a, "name").compare(text_of(*b, "name"), Qt::CaseInsensitive) < 0;
        };
        auto add_sets = [&](std::vector<const Json*>& sets) {
            std::stable_sort(sets.begin(), sets.end(), by_name);
            for (const Json* set : sets) {
                auto* item = new QListWidgetItem(qs::set_label(*set), t->quantity_set_list);
                item->setData(kSetIdRole, text_of(*set, "id"));
            }
        };
        for (auto& [group, sets] : groups) {
            const bool collapsed = t->_quantity_set_collapsed_groups.contains(group);
            // A collapsed group "Walls" with three sets reads "> WALLS (3)". Upper case is for
            // display; kGroupRole keeps the name as stored, which is what the collapsed set is
            // searched for.
            auto* header = new QListWidgetItem(
                QStringLiteral("%1%2 (%3)").arg(collapsed ? "> " : "v ", group.toUpper()).arg(sets.size()),
                t->quantity_set_list);
            header->setData(kHeaderRole, true);
            header->setData(kGroupRole, group);
            QFont font = header->font();
            font.setBold(true);
            header->setFont(font);
            header->setBackground(QColor(QStringLiteral("#1f2933")));
            header->setForeground(QColor(QStringLiteral("#d7dee8")));
            header->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // Sets of a collapsed group get no entry at all, so such a set cannot stay selected.
            if (!collapsed)
                add_sets(sets);
        }
        add_sets(ungrouped);
        select_set_item(*t, remembered);
        // Falls back to the first set that has an entry. If the groups are all collapsed and no
        // set is ungrouped, nothing is selected and the detail side is emptied.
        if (t->quantity_set_list->currentItem() == nullptr)
            for (int i = 0; i < t->quantity_set_list->count(); ++i)
                if (!t->quantity_set_list->item(i)->data(kHeaderRole).toBool()) {
                    t->quantity_set_list->setCurrentRow(i);
                    break;
                }
    }
    refresh_quantity_set_detail(win);
}

// Shows the set that is current in the list, or empty disabled fields without one.
void refresh_quantity_set_detail(KelvoranQt& win)
{
    QuantitySetTab* t = tab(win);
    if (t == nullptr)
        return;
    // Waiting edits belong to the set still named by shown_set_id, which changes further down.
    // This also has to run before Busy is set, because the sync returns at once while the flag is
    // up.
    flush_pending_sync(win);
    // Blocking the table is not enough: setValue on the driver also emits valueChanged, and its
    // handler would copy the driver quantity into the rows. It checks this flag and returns.
    Busy busy(*t);
    const QSignalBlocker block(t->quantity_set_table);
    t->quantity_set_table->setRowCount(0);
    const Json* set = find_set(win, current_set_id(win));
    for (QWidget* w : std::initializer_list<QWidget*>{t->qs_name, t->qs_driver_name, t->qs_driver_value,
                                                      t->qs_driver_unit})
        w->setEnabled(set != nullptr);
    // Cleared together with the table, since the map describes the table line by line.
    t->_quantity_set_table_row_map.clear();
    if (set == nullptr) {
        // With no shown id, a later sync finds no set and cannot write the emptied fields
        // anywhere.
        t->shown_set_id.clear();
        t->qs_name->clear();
        t->qs_driver_name->clear();
        t->qs_driver_value->setValue(0.0);
        t->qs_driver_unit->setEditText(QString());
        status(win, QStringLiteral("No quantity set selected."));
        return;
    }
    t->shown_set_id = text_of(*set, "id");
    t->qs_name->setText(text_of(*set, "name"));
    t->qs_driver_name->setText(text_of(*set, "driver_name"));
    // A stored value outside the spin box range is shown at the nearest limit, so -5 appears as 0.
    t->qs_driver_value->setValue(std::clamp(qs::num(member(*set, "driver_value")), 0.0, kDriverMax));
    const QString unit = text_of(*set, "driver_unit");
    // The match respects case, and a unit that is not in the list is placed in the edit field as
    // it is stored.
    const int entry = t->qs_driver_unit->findText(unit, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry >= 0)
        t->qs_driver_unit->setCurrentIndex(entry);
    else
        t->qs_driver_unit->setEditText(unit);
    // A failed name lookup must not stop the table from filling, so an exception is treated like
    // an empty name. A category whose name is empty or merely repeats its code is headed
    // "Category".
    const auto rows = qs::display_rows(*set, [&win](const QString& category) {
        QString name;
        try {
            name = evs_node_name(win, category);
        } catch (const std::exception&) {
            name.clear();
        }
        return name.isEmpty() || name == category ? QStringLiteral("Category") : name;
    });
    t->quantity_set_table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const qs::DisplayRow& row = rows[r];
        // One map entry is added for each table line, headers included, so entry r describes table
        // row r. Collecting, deleting and code picking depend on this pairing.
        t->_quantity_set_table_row_map.push_back({row.header, row.category, row.index});
        for (int c = 0; c < row.cells.size(); ++c) {
            auto* item = new QTableWidgetItem(row.cells[c]);
            if (row.header) {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
                item->setBackground(QColor(QStringLiteral("#2b3038")));
                item->setForeground(QColor(QStringLiteral("#eef4ff")));
            } else if (c == 0) {
                item->setToolTip(QStringLiteral("Use yes/no or 1/0"));
            }
            t->quantity_set_table->setItem(r, c, item);
        }
    }
    // The count comes from the stored rows, so group headers in the table are not part of it.
    const Json& stored_rows = member(*set, "rows");
    status(win, QStringLiteral("%1: %2 row(s).")
                    .arg(set->contains("name") ? text_of(*set, "name") : QStringLiteral("Quantity set"))
                    .arg(stored_rows.is_array() ? stored_rows.size() : 0));
}

// Copies the fields and the table into the shown set. It never refills the widgets, so the cursor
// and selection of someone still typing are left alone.
void sync_quantity_set_detail(KelvoranQt& win, bool refresh_budget)
{
    QuantitySetTab* t = tab(win);
    if (t == nullptr || t->_quantity_set_detail_block)
        return;
    // Uses the shown id, not the list's current entry. If set A is edited and B is clicked before
    // the timer fires, the list already points to B while the fields still hold A, and the edits
    // must go to A.
    Json* set = find_set(win, t->shown_set_id);
    if (set == nullptr)
        return;
    // An emptied name field keeps the stored name, so clearing it to type a new one does not leave
    // the set nameless. The default is written only when the set has no name entry.
    const QString name = t->qs_name->text().trimmed();
    if (!name.isEmpty())
        (*set)["name"] = to_json(name);
    else if (!set->contains("name"))
        (*set)["name"] = "Quantity set";
    const QString driver = t->qs_driver_name->text().trimmed();
    (*set)["driver_name"] = to_json(driver.isEmpty() ? QStringLiteral("Quantity") : driver);
    (*set)["driver_value"] = t->qs_driver_value->value();
    (*set)["driver_unit"] = to_json(t->qs_driver_unit->currentText().trimmed());
    (*set)["quantity_mode"] = "shared_quantity";
    (*set)["rows"] = collect_table_rows(*t);
    // Changes the label in place instead of rebuilding the list, so the selection stays during
    // typing. The entry keeps its position until the next rebuild sorts by the new name.
    for (int i = 0; i < t->quantity_set_list->count(); ++i) {
        QListWidgetItem* item = t->quantity_set_list->item(i);
        if (!item->data(kHeaderRole).toBool() && item->data(kSetIdRole).toString() == t->shown_set_id)
            item->setText(qs::set_label(*set));
    }
    if (refresh_budget)
        apply_quantity_set_to_budget(win, *set, true);
    mark_changed(win);
}

void apply_quantity_set_to_budget(KelvoranQt& win, const Json& set_in, bool refresh)
{
    const Json set = set_in; // the set may live in the list the rows are written beside
    const int n = qs::apply_set(win.budget_section()._manual_budget_rows.edit(), set);
    if (refresh)
        request_budget_refresh(win);
    status(win, QStringLiteral("Budget rows updated: %1 row(s).").arg(n));
}

void apply_all_quantity_sets_to_budget(KelvoranQt& win)
{
    const int last = qs::apply_all_sets(win.budget_section()._manual_budget_rows.edit(),
                                        win.lists_section().quantity_sets);
    request_budget_refresh(win);
    // The message appears only if the list holds a set. Otherwise this run merely dealt with rows
    // of sets that are gone, and the status stays as it was.
    if (std::any_of(win.lists_section().quantity_sets.begin(), win.lists_section().quantity_sets.end(),
                    [](const Json& s) { return s.is_object(); }))
        status(win, QStringLiteral("Budget rows updated: %1 row(s).").arg(last));
}

// Stores a new set built from the payload under a fresh id, then shows it. Without the tab, the
// set is still stored, but no sync is scheduled.
void add_quantity_set(KelvoranQt& win, const Json& payload)
{
    QuantitySetTab* t = tab(win);
    flush_pending_sync(win);
    Json set = qs::make_set(payload, qs::new_set_id());
    // Read before the set is moved into the list, because the id is needed afterwards to select
    // it.
    const QString id = text_of(set, "id");
    win.lists_section().quantity_sets.push_back(std::move(set));
    if (t == nullptr)
        return;
    refresh_quantity_sets_view(win);
    // The refresh keeps the earlier selection, so the new set is selected separately. The signal
    // from that loads its fields, and the sync scheduled next works on the new set.
    select_set_item(*t, id);
    schedule_sync(win);
}

void delete_quantity_set(KelvoranQt& win)
{
    QuantitySetTab* t = tab(win);
    const QString id = current_set_id(win);
    const Json* set = find_set(win, id);
    if (t == nullptr || set == nullptr)
        return;
    if (!confirm(win.prompts, &win, QStringLiteral("Quantity sets"),
                 QStringLiteral("Delete '%1'?").arg(text_of(*set, "name"))))
        return;
    // The waiting sync is cancelled, not flushed, since its edits were meant for the set that is
    // going away.
    t->_quantity_set_sync_timer->stop();
    std::erase_if(win.lists_section().quantity_sets,
                  [&](const Json& s) { return s.is_object() && text_of(s, "id") == id; });
    // The budget rows generated by the set carry its id and are removed along with it.
    qs::remove_generated_rows(win.budget_section()._manual_budget_rows.edit(), id);
    // Cleared before the refresh, so the tab no longer refers to the deleted set while it picks
    // the next one.
    t->shown_set_id.clear();
    refresh_quantity_sets_view(win);
    // The priced rows of the deleted set must leave the budget without waiting for another edit.
    request_budget_refresh(win);
    mark_changed(win);
}

// Adds the given row, or a prefilled one, at the end of the current set. Without a current set, a
// new one is created first.
void add_quantity_set_row(KelvoranQt& win, const std::optional<Json>& row)
{
    if (current_set_id(win).isEmpty())
        add_quantity_set(win);
    QuantitySetTab* t = tab(win);
    Json* set = find_set(win, current_set_id(win));
    if (t == nullptr || set == nullptr)
        return;
    // The fields and the table reach the set first: the refill below shows the stored set, and a
    // driver typed just before would otherwise be lost.
    t->_quantity_set_sync_timer->stop();
    sync_quantity_set_detail(win, false);
    // Looked up afresh after the sync, so the row is added to the set as it now stands in the
    // list.
    set = find_set(win, current_set_id(win));
    if (set == nullptr)
        return;
    Json added = Json::object();
    if (row && row->is_object()) {
        added = *row;
    } else {
        const QString unit = t->qs_driver_unit->currentText().trimmed();
        // The new row starts with the driver's value and unit, so a driver of 12 with the unit
        // "m2" gives 12 m2. An empty unit becomes "tk".
        added = Json{{"enabled", true},
                     {"code", ""},
                     {"name", ""},
                     {"quantity_per_unit", t->qs_driver_value->value()},
                     {"unit", to_utf8(unit.isEmpty() ? QStringLiteral("tk") : unit)}};
    }
    (*set)["rows"].push_back(std::move(added));
    // The refill shows the stored row under its category and rebuilds the row map. The sync
    // scheduled after it then carries the row into the budget.
    refresh_quantity_set_detail(win);
    schedule_sync(win);
}

// A selected header stands for its whole category, a selected line for one row. The rows to go are
// marked before the question, so the question can give their number and is left out when there is
// nothing to delete.
void delete_quantity_set_rows(KelvoranQt& win)
{
    QuantitySetTab* t = tab(win);
    Json* set = find_set(win, current_set_id(win));
    if (t == nullptr || set == nullptr)
        return;
    // Read before anything refills the table, because a refill empties it and the selection with
    // it.
    const QList<int> targets = selected_table_rows(*t);
    if (targets.isEmpty())
        return;
    // Waiting edits reach the set first, so the row map and the stored rows agree.
    if (t->_quantity_set_sync_timer->isActive()) {
        t->_quantity_set_sync_timer->stop();
        sync_quantity_set_detail(win, true);
        set = find_set(win, t->shown_set_id);
        refresh_quantity_set_detail(win);
        if (set == nullptr)
            return;
    }
    QSet<QString> categories;
    QSet<int> positions;
    for (const int r : targets) {
        if (r < 0 || r >= static_cast<int>(t->_quantity_set_table_row_map.size()))
            continue;
        const auto& entry = t->_quantity_set_table_row_map[r];
        if (entry.header)
            categories.insert(entry.category);
        else
            positions.insert(entry.index);
    }
    Json& rows = (*set)["rows"];
    if (!rows.is_array())
        return;
    std::vector<bool> doomed;
    int map_index = 0, count = 0;
    for (const Json& row : rows) {
        bool gone = false;
        if (row.is_object()) {
            // Positions count JSON objects only: in the sequence object, number, object the two
            // objects are 0 and 1. An entry that is not an object does not advance the count and
            // is kept.
            gone =
                positions.contains(map_index) || categories.contains(qs::row_category(text_of(row, "code")));
            ++map_index;
        }
        doomed.push_back(gone);
        count += gone ? 1 : 0;
    }
    if (count == 0)
        return;
    QString question;
    if (!categories.isEmpty()) {
        QStringList labels(categories.begin(), categories.end());
        // A QSet has no fixed order, so the sort keeps the wording of the question the same from
        // one run to the next.
        labels.sort();
        question = QStringLiteral("Delete all quantity set rows in selected category/group (%1)?")
                       .arg(labels.join(", "));
    } else {
        question = QStringLiteral("Delete %1 selected quantity set row(s)?").arg(count);
    }
    if (!confirm(win.prompts, &win, QStringLiteral("Quantity set rows"), question))
        return;
    // Copying the kept rows leaves the indexes of doomed valid throughout, which erasing in place
    // would shift.
    Json kept = Json::array();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!doomed[i])
            kept.push_back(rows[i]);
    rows = std::move(kept);
    refresh_quantity_set_detail(win);
    schedule_sync(win);
}

// Copies the driver's value and unit into the lines of the table that are not headers, then
// schedules a single sync for the lot.
void apply_driver_quantity_to_rows(KelvoranQt& win)
{
    QuantitySetTab* t = tab(win);
    // Loading a set also changes the spin box. Without this check, merely showing a set would
    // overwrite its row quantities with the driver's value.
    if (t == nullptr || t->_quantity_set_detail_block)
        return;
    {
        Busy busy(*t);
        const QSignalBlocker block(t->quantity_set_table);
        const QString quantity = qs::fmt(Json(t->qs_driver_value->value()));
        const QString unit = t->qs_driver_unit->currentText().trimmed();
        for (int r = 0; r < t->quantity_set_table->rowCount(); ++r) {
            if (r < static_cast<int>(t->_quantity_set_table_row_map.size()) &&
                t->_quantity_set_table_row_map[r].header)
                continue;
            // Column 3 takes the quantity and column 4 the unit; a cell that does not exist yet is
            // created.
            for (const auto& [column, text] : {std::pair{3, quantity}, std::pair{4, unit}}) {
                QTableWidgetItem* item = t->quantity_set_table->item(r, column);
                if (item == nullptr)
                    t->quantity_set_table->setItem(r, column, new QTableWidgetItem(text));
                else
                    item->setText(text);
            }
        }
    }
    // Stands outside the block on purpose: schedule_sync returns early while Busy holds the flag,
    // and the new values would not be stored.
    schedule_sync(win);
}

// Works on the given table row, as a double-click passes it, or on the selection when none is
// given. The chosen code goes into column 1 of the remaining targets.
void pick_quantity_set_code(KelvoranQt& win, std::optional<int> table_row)
{
    QuantitySetTab* t = tab(win);
    if (t == nullptr)
        return;
    QList<int> targets = table_row ? QList<int>{*table_row} : selected_table_rows(*t);
    const auto& map = t->_quantity_set_table_row_map;
    // Headers have no code of their own, and rows outside the map cannot be told apart from them,
    // so both are dropped.
    targets.removeIf([&](int r) { return r < 0 || r >= static_cast<int>(map.size()) || map[r].header; });
    if (targets.isEmpty())
        return;
    // Selected rows can come in any order. Sorting makes the topmost one supply the code with
    // which the picker opens.
    std::sort(targets.begin(), targets.end());
    const QTableWidgetItem* first = t->quantity_set_table->item(targets.front(), 1);
    const auto code = standard_controller::pick_evs_class(win, first ? first->text() : QString(), true);
    // Cancel and a blank choice leave the rows as they were.
    if (!code || code->trimmed().isEmpty())
        return;
    {
        Busy busy(*t);
        const QSignalBlocker block(t->quantity_set_table);
        for (const int r : targets) {
            if (QTableWidgetItem* item = t->quantity_set_table->item(r, 1))
                item->setText(code->trimmed());
            else
                t->quantity_set_table->setItem(r, 1, new QTableWidgetItem(code->trimmed()));
        }
    }
    schedule_sync(win);
}

void set_selected_quantity_set_group(KelvoranQt& win)
{
    QuantitySetTab* t = tab(win);
    const QString id = current_set_id(win);
    Json* set = find_set(win, id);
    if (t == nullptr || set == nullptr)
        return;
    // The known groups serve to prefill the question; another name may be typed. With "Walls" and
    // "floors" in use and the current set ungrouped, the sort ignores case and the field starts
    // with "floors".
    QStringList known;
    for (const Json& s : win.lists_section().quantity_sets) {
        const QString g = text_of(s, "group").trimmed();
        if (s.is_object() && !g.isEmpty() && !known.contains(g))
            known.append(g);
    }
    std::stable_sort(known.begin(), known.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // Starter names for a project in which no set has a group yet; the first of them becomes the
    // prefill.
    if (known.isEmpty())
        known = {QStringLiteral("Vundamendid"), QStringLiteral("Seinad"), QStringLiteral("Viimistlused")};
    const QString current = text_of(*set, "group").trimmed();
    const auto answer = win.prompts.text(&win, QStringLiteral("Quantity set group"), QStringLiteral("Group:"),
                                         known.contains(current) ? current : known.front());
    // A blank answer is treated like Cancel and does not take the set out of its group.
    if (!answer || answer->trimmed().isEmpty())
        return;
    // Passes the id, not the pointer found before the question, because regroup flushes waiting
    // edits and does its own lookup.
    regroup(win, id, answer->trimmed());
}

void clear_selected_quantity_set_group(KelvoranQt& win)
{
    regroup(win, current_set_id(win), QString());
}

// The fields and the table are written into the set first, so the template holds what the tab
// shows at that moment.
void save_selected_quantity_set_as_template(KelvoranQt& win)
{
    QuantitySetTab* t = tab(win);
    if (t == nullptr)
        return;
    t->_quantity_set_sync_timer->stop();
    sync_quantity_set_detail(win, false);
    const Json* set = find_set(win, current_set_id(win));
    if (set == nullptr) {
        win.prompts.information(&win, QStringLiteral("Quantity set templates"),
                                QStringLiteral("Select a quantity set first."));
        return;
    }
    const QString preset =
        text_of(*set, "name").isEmpty() ? QStringLiteral("Quantity set") : text_of(*set, "name");
    const auto answer = win.prompts.text(&win, QStringLiteral("Save quantity set template"),
                                         QStringLiteral("Template name:"), preset);
    if (!answer || answer->trimmed().isEmpty())
        return;
    qs::save_template(quantity_set_templates_file(), *set, *answer);
    status(win, QStringLiteral("Template saved: %1").arg(answer->trimmed()));
}

void load_quantity_set_template(KelvoranQt& win)
{
    const qs::TemplateFile file = qs::read_templates(quantity_set_templates_file());
    if (file.templates.empty()) {
        win.prompts.information(&win, QStringLiteral("Quantity set templates"),
                                QStringLiteral("No saved templates."));
        return;
    }
    QStringList labels;
    for (const Json& templ : file.templates)
        labels.append(qs::template_label(templ));
    const auto chosen = win.prompts.list_entry(&win, QStringLiteral("Load quantity set template"),
                                               QStringLiteral("Template:"), labels, 0);
    // Covers Cancel as well as an index outside the labels.
    if (!chosen || *chosen < 0 || *chosen >= labels.size())
        return;
    const auto first = labels.indexOf(labels[*chosen]);
    Json copy = file.templates[static_cast<std::size_t>(first)];
    // A template without a name would become a nameless set, so it takes the label it was chosen
    // by.
    if (text_of(copy, "name").isEmpty())
        copy["name"] = to_json(labels[first]);
    // The copy goes in as a new set, so later edits to it leave the template file alone.
    add_quantity_set(win, copy);
}

// When the project was replaced, the tab drops its old state and is filled from the new lists
// first. After that the sets are written into the budget again, whichever change was announced.
void on_change(KelvoranQt& win, Change changes)
{
    if (any_of(changes, Change::ProjectReplaced)) {
        if (QuantitySetTab* t = tab(win)) {
            // Edits waiting for the sync belonged to the project that was replaced.
            t->_quantity_set_sync_timer->stop();
            // An id left over from the old project could match a set in the new one.
            t->shown_set_id.clear();
        }
        guarded_step(win, "refresh_quantity_sets_view", [&] { refresh_quantity_sets_view(win); });
    }
    // Without sets and without rows of sets gone since, nothing would change: the budget is not
    // marked out of date for it.
    const bool generated = std::any_of(
        win.budget_section()._manual_budget_rows.begin(), win.budget_section()._manual_budget_rows.end(),
        [](const Json& row) { return !json_string(row, "recurring_set_id").isEmpty(); });
    if (win.lists_section().quantity_sets.empty() && !generated)
        return;
    guarded_step(win, "apply_all_quantity_sets_to_budget", [&] { apply_all_quantity_sets_to_budget(win); });
}

// Creates the widgets, then connects them. The tab is returned without a parent and must be stored
// as win.tab_quantity_sets by the caller: the handlers fetch it through tab() and do nothing until
// it is there.
QuantitySetTab* setup_quantity_sets_tab(KelvoranQt& win)
{
    auto* t = new QuantitySetTab(nullptr);
    auto* outer = new QVBoxLayout(t);
    outer->setContentsMargins(8, 8, 8, 8);
    auto* buttons = new QHBoxLayout;
    auto button = [&](QPushButton*& slot, const char* text) {
        slot = new QPushButton(QString::fromUtf8(text), t);
        buttons->addWidget(slot);
    };
    button(t->btn_qs_new, "New");
    button(t->btn_qs_delete, "Delete");
    button(t->btn_qs_save_template, "Save as template");
    button(t->btn_qs_load_template, "Load template");
    button(t->btn_qs_refresh_budget, "Refresh budget");
    button(t->btn_qs_pick_code, "Pick code");
    button(t->btn_qs_set_group, "Set group");
    button(t->btn_qs_ungroup, "Ungroup");
    buttons->addStretch();
    t->lbl_qs_status = new QLabel(t);
    buttons->addWidget(t->lbl_qs_status);
    outer->addLayout(buttons);

    auto* splitter = new QSplitter(Qt::Horizontal, t);
    auto* left = new QWidget(splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(new QLabel(QStringLiteral("Quantity sets"), left));
    t->quantity_set_list = new QListWidget(left);
    t->quantity_set_list->setSpacing(6);
    left_layout->addWidget(t->quantity_set_list, 1);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    auto* fields = new QHBoxLayout;
    fields->addWidget(new QLabel(QStringLiteral("Name"), right));
    t->qs_name = new QLineEdit(right);
    fields->addWidget(t->qs_name, 2);
    fields->addWidget(new QLabel(QStringLiteral("Driver"), right));
    t->qs_driver_name = new QLineEdit(right);
    fields->addWidget(t->qs_driver_name, 1);
    t->qs_driver_value = new QDoubleSpinBox(right);
    t->qs_driver_value->setRange(0.0, kDriverMax);
    // The spin box rounds to four decimals, and the sync stores the rounded value: 1.23456 is held
    // as 1.2346.
    t->qs_driver_value->setDecimals(4);
    t->qs_driver_value->setSingleStep(1.0);
    fields->addWidget(t->qs_driver_value);
    t->qs_driver_unit = new QComboBox(right);
    // The listed units are suggestions, since an editable box also takes a typed one.
    t->qs_driver_unit->setEditable(true);
    for (const char* unit : {"korter", "kuu", "tk", "m2", "m3", "jm", "paev", "nadal"})
        t->qs_driver_unit->addItem(QString::fromUtf8(unit), QString::fromUtf8(unit));
    fields->addWidget(t->qs_driver_unit);
    right_layout->addLayout(fields);
    auto* row_buttons = new QHBoxLayout;
    t->btn_qs_add_row = new QPushButton(QStringLiteral("Add row"), right);
    t->btn_qs_delete_rows = new QPushButton(QStringLiteral("Delete row"), right);
    row_buttons->addWidget(t->btn_qs_add_row);
    row_buttons->addWidget(t->btn_qs_delete_rows);
    row_buttons->addStretch();
    right_layout->addLayout(row_buttons);
    t->quantity_set_table = new QTableWidget(0, static_cast<int>(qs::row_columns().size()), right);
    t->quantity_set_table->setHorizontalHeaderLabels(qs::row_columns());
    t->quantity_set_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->quantity_set_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    t->quantity_set_table->verticalHeader()->setDefaultSectionSize(24);
    // One width for each of the first seven columns. A column added to row_columns beyond these
    // keeps Qt's default width until this array and the loop are extended.
    const int widths[] = {72, 90, 260, 90, 70, 90, 90};
    for (int c = 0; c < 7; ++c)
        t->quantity_set_table->setColumnWidth(c, widths[c]);
    right_layout->addWidget(t->quantity_set_table, 1);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setSizes({260, 1000});
    outer->addWidget(splitter, 1);

    t->_quantity_set_sync_timer = new QTimer(t);
    // Single-shot, so one burst of edits leads to one sync and not to a repeating one.
    t->_quantity_set_sync_timer->setSingleShot(true);

    bind(win, t->btn_qs_new, "add_quantity_set", [&win] { add_quantity_set(win); });
    bind(win, t->btn_qs_delete, "delete_quantity_set", [&win] { delete_quantity_set(win); });
    bind(win, t->btn_qs_save_template, "save_selected_quantity_set_as_template",
         [&win] { save_selected_quantity_set_as_template(win); });
    bind(win, t->btn_qs_load_template, "load_quantity_set_template",
         [&win] { load_quantity_set_template(win); });
    // Writes the set and the budget immediately; a waiting timer is stopped because this sync
    // already includes its edits.
    bind(win, t->btn_qs_refresh_budget, "sync_quantity_set_detail", [&win] {
        if (QuantitySetTab* qt = tab(win))
            qt->_quantity_set_sync_timer->stop();
        sync_quantity_set_detail(win, true);
    });
    bind(win, t->btn_qs_pick_code, "pick_quantity_set_code", [&win] { pick_quantity_set_code(win); });
    QObject::connect(t->quantity_set_table, &QTableWidget::cellDoubleClicked, t, [&win](int row, int column) {
        // Column 1 holds the code. The clicked row is passed along, so the pick applies to that
        // row even if more are selected.
        if (column == 1)
            guarded_step(win, "pick_quantity_set_code", [&] { pick_quantity_set_code(win, row); });
    });
    bind(win, t->btn_qs_set_group, "set_selected_quantity_set_group",
         [&win] { set_selected_quantity_set_group(win); });
    bind(win, t->btn_qs_ungroup, "clear_selected_quantity_set_group",
         [&win] { clear_selected_quantity_set_group(win); });
    bind(win, t->btn_qs_add_row, "add_quantity_set_row", [&win] { add_quantity_set_row(win); });
    bind(win, t->btn_qs_delete_rows, "delete_quantity_set_rows", [&win] { delete_quantity_set_rows(win); });

    // Accepts and ignores whatever arguments a signal sends, so one wrapper fits signals with
    // none, one or two parameters.
    auto guarded = [&win](const char* where, auto fn) {
        return [&win, where, fn](auto&&...) { guarded_step(win, where, fn); };
    };
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Delete), t->quantity_set_table);
    // Delete acts only while the table itself has focus. In an open cell editor or one of the text
    // fields the key still removes characters.
    shortcut->setContext(Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, t,
                     guarded("delete_quantity_set_rows", [&win] { delete_quantity_set_rows(win); }));
    QObject::connect(t->quantity_set_list, &QListWidget::currentItemChanged, t,
                     guarded("refresh_quantity_set_detail", [&win] { refresh_quantity_set_detail(win); }));
    // Expanding and collapsing hangs on the click, not on the change of the current entry, so a
    // header that is already current can be toggled again.
    QObject::connect(t->quantity_set_list, &QListWidget::itemClicked, t, [&win](QListWidgetItem* item) {
        guarded_step(win, "toggle_group", [&] { toggle_group(win, item); });
    });
    QObject::connect(t->quantity_set_table, &QTableWidget::itemChanged, t,
                     guarded("schedule_sync", [&win] { schedule_sync(win); }));
    // textEdited reports typing but not setText, so filling the fields does not start a sync.
    // Typing is stored at once without the budget, and the list label follows each keystroke.
    QObject::connect(t->qs_name, &QLineEdit::textEdited, t,
                     guarded("schedule_sync", [&win] { schedule_sync(win, false); }));
    QObject::connect(t->qs_driver_name, &QLineEdit::textEdited, t,
                     guarded("schedule_sync", [&win] { schedule_sync(win, false); }));
    QObject::connect(
        t->qs_driver_value, &QDoubleSpinBox::valueChanged, t,
        guarded("apply_driver_quantity_to_rows", [&win] { apply_driver_quantity_to_rows(win); }));
    // Reacts to a unit picked from the list; a typed unit arrives through editingFinished below.
    QObject::connect(
        t->qs_driver_unit, &QComboBox::activated, t,
        guarded("apply_driver_quantity_to_rows", [&win] { apply_driver_quantity_to_rows(win); }));
    QObject::connect(
        t->qs_driver_unit->lineEdit(), &QLineEdit::editingFinished, t,
        guarded("apply_driver_quantity_to_rows", [&win] { apply_driver_quantity_to_rows(win); }));
    // The delayed sync includes the budget, so edits in the table reach the budget rows once
    // typing pauses.
    QObject::connect(t->_quantity_set_sync_timer, &QTimer::timeout, t,
                     guarded("sync_quantity_set_detail", [&win] { sync_quantity_set_detail(win, true); }));
    return t;
}

} // namespace quantity_set_controller

} // namespace kelvoran::ui
