/*
 * Shows the takeoff's earthworks as a tree of groups and item rows, and turns clicks, menu
 * operations and form edits into changes of the earthwork list, the hidden and focus sets and the
 * page graphics. Every refresh goes through show_rows, which tries the narrowest repair first: the
 * rows of the changed ids, then a comparison of the whole tree in place, then a fill from nothing.
 * What the last pass left sits in a TreeRowsHolder owned by the window, and a repair starts only
 * while the tree still holds those same nodes. Each node carries its ids and a list index as item
 * data, and table, form and vertex handles follow the row chosen. Groups also travel back from
 * tree to state, so a change made by dragging has to be read back before the next fill replaces
 * the nodes.
 */
#include "kelvoran/ui/earthworks/earthwork_tree.h"

#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_list.h"
#include "kelvoran/earthworks/earthwork_pick.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/items/item_tree.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_sides.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/measuring/measurement_controls.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/window/change_ids.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsItem>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace kelvoran::ui::earthwork_tree {

namespace {

// Set on the tree while it is rebuilt; the group read-back and the eye wait meanwhile.
constexpr const char* kUpdatingProperty = "earthwork_tree_updating";

// False without a tree as well, which is why sync_groups_from_tree tests the pointer in addition
// to this flag.
bool updating(const KelvoranQt& win)
{
    return win.earth_items_list != nullptr && win.earth_items_list->property(kUpdatingProperty).toBool();
}

// The flag is a plain on or off, not a count: show_rows raises it before touching the tree and
// lowers it on both ways out, including when an exception passes through.
void set_updating(KelvoranQt& win, bool on)
{
    if (win.earth_items_list != nullptr)
        win.earth_items_list->setProperty(kUpdatingProperty, on);
}

// Callers use -1 for no row, so a negative index is an ordinary answer here and not an error. The
// upper bound is the list, not the table, whose row count can differ from it.
bool valid(const KelvoranQt& win, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().earthworks.size();
}

// A null node gives an empty string, which equals neither "group" nor "item", so callers can
// compare without a null test of their own.
QString kind_of(const QTreeWidgetItem* node)
{
    return node != nullptr ? node->data(0, KIND_ROLE).toString() : QString();
}

// Gives -1 for a value that does not read as a number. A bare toInt would give 0, which is the
// index of the first earthwork.
int read_int(const QVariant& value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : -1;
}

void redraw(KelvoranQt& win)
{
    earthwork_graphics::rebuild_graphics(win);
}

// The row has no parent yet. fill_tree puts it into the tree, which owns it from then on.
QTreeWidgetItem* make_group_row(const QString& name)
{
    auto* row = new QTreeWidgetItem(QStringList{name});
    row->setData(0, KIND_ROLE, QStringLiteral("group"));
    // Group rows accept drops but cannot be dragged, the reverse of the flags fill_node gives an
    // item row. So a user can move items into a group, but cannot put a group inside another or an
    // item under an item.
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
    QFont font = row->font(0);
    font.setBold(true);
    row->setFont(0, font);
    row->setForeground(0, QBrush(QColor(QString::fromLatin1(kTreeNodeText))));
    row->setBackground(0, QBrush(QColor(QString::fromLatin1(kTreeGroupBackground))));
    row->setIcon(0, tool_controller::item_visibility_icon(true));
    return row;
}

void select_table_row(KelvoranQt& win, int index)
{
    QTableWidget* table = win.earth_table;
    // Checked against the table's own rows, since an index that is valid in the list may have no
    // row here yet.
    if (table == nullptr || index < 0 || index >= table->rowCount())
        return;
    // Blocks itemSelectionChanged, whose slot on_selected would load the form and enter vertex
    // edit a second time for a row the caller is already handling.
    const QSignalBlocker blocker(table);
    table->selectRow(index);
    // The current cell moves along with the selection because selected_row_from_table and
    // table_rows fall back on the current row when they look for a choice.
    table->setCurrentCell(index, 0);
}

// Fields show the project's display unit while the earthwork keeps metres, so the reading is
// converted here. A missing field counts as 0 metres.
double metres_of(const KelvoranQt& win, const QDoubleSpinBox* spin)
{
    if (spin == nullptr)
        return 0.0;
    return earthwork_finite(length_from_display(spin->value(), win.standard_section().unit_system));
}

// The field's metres, or the stored metres while the field still shows them: the display unit's
// rounding must not move a value the user left alone.
double metres_kept(const KelvoranQt& win, const QDoubleSpinBox* spin, double stored)
{
    if (spin == nullptr)
        return 0.0;
    const double shown = length_to_display(earthwork_finite(stored), win.standard_section().unit_system);
    // Half of the last shown digit is the tolerance. With 2 decimals the step is 0.01 and the
    // tolerance 0.005: a stored length that converts to 3.2808 shows as 3.28, is 0.0008 off and
    // keeps its stored metres, while a typed 3.29 is 0.0092 off and is converted afresh.
    const double step = std::pow(10.0, -spin->decimals());
    if (std::isfinite(shown) && std::abs(spin->value() - shown) < step / 2.0)
        return earthwork_finite(stored);
    return metres_of(win, spin);
}

void set_display(const KelvoranQt& win, QDoubleSpinBox* spin, double metres)
{
    if (spin != nullptr)
        spin->setValue(length_to_display(earthwork_finite(metres), win.standard_section().unit_system));
}

// Vertex edit only for an earthwork of the page shown: handles of another page's earthwork would
// stand over this drawing and a drag would move its vertex to a point of the wrong plan.
void enter_vertex_edit(KelvoranQt& win, int index)
{
    if (!valid(win, index))
        return;
    const EarthworkMeasurement& e = win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
    // Both the document path and the page index must match, because the same page number exists in
    // other documents too.
    const bool on_page = win.pdf_section().current_pdf && e.pdf_path == *win.pdf_section().current_pdf &&
                         e.page_index == win.pdf_section().current_page;
    if (!on_page) {
        // Ends an edit left over from an earthwork chosen before. The mode falls back to Select
        // only from EarthworkEdit, so any other tool in use stays as it is.
        if (win._earthwork_edit_id) {
            guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
            win._earthwork_edit_id.reset();
            if (win.mode == ToolMode::EarthworkEdit)
                win.mode = ToolMode::Select;
        }
        return;
    }
    earthwork_selection::enter_edit_mode(win, e.id);
    set_status(win, QString::fromLatin1(kEditStatus));
}

// Collects from three places: selected cells, fully selected rows and the current row. The result
// can repeat a row and can hold -1, which currentRow gives when no cell is current, so whoever
// takes it has to cope with both.
std::vector<int> table_rows(const KelvoranQt& win)
{
    std::vector<int> rows;
    const QTableWidget* table = win.earth_table;
    if (table == nullptr)
        return rows;
    for (const QTableWidgetItem* cell : table->selectedItems())
        rows.push_back(cell->row());
    if (const QItemSelectionModel* model = table->selectionModel()) {
        for (const QModelIndex& index : model->selectedRows())
            rows.push_back(index.row());
    }
    rows.push_back(table->currentRow());
    return rows;
}

// Shared by highlight and isolate, which differ only in the set they hand in and the word in the
// status line. With nothing selected the set is left alone.
void set_focus_set(KelvoranQt& win, std::set<int>& target, const char* what)
{
    const std::set<int> ids = selected_ids_for_focus(win);
    if (ids.empty())
        return;
    // Asking again for the same selection switches the mode off; any other selection replaces the
    // set instead of adding to it. With {3, 4} active, choosing 3 and 4 clears it, while choosing
    // only 4 leaves {4}.
    if (target == ids)
        target.clear();
    else
        target = ids;
    redraw(win);
    rebuild_items_list(win);
    const QString label = target.empty() ? QStringLiteral("off") : names_for_ids(win, target);
    set_status(win, QStringLiteral("Earthwork %1 %2.").arg(QString::fromLatin1(what), label));
}

// Finds actions by the operation name in their property, so several actions carrying the same name
// all get the handler. A name that no action carries binds nothing and reports nothing, so the
// strings must match exactly.
void bind_operation(KelvoranQt& win, const char* operation, const std::function<void()>& fn)
{
    for (QAction* action : win.findChildren<QAction*>()) {
        if (action->property(panels::PENDING_OPERATION_PROPERTY).toString() == QLatin1String(operation))
            bind(win, action, operation, fn);
    }
}

} // namespace

namespace {

// One row as the tree shows it: the bucket's group key, its node and what the node was filled from.
struct ShownRow
{
    // The row's identity from one refresh to the next: both update passes match old and new rows
    // by this key, not by text or position.
    QString key;
    // Owned by the tree. Once the tree is cleared the pointer is stale, so tree_as_shown compares
    // it with the tree's nodes before an update follows it.
    QTreeWidgetItem* node = nullptr;
    EarthworkTreeRow row;
};

// An earthwork's group key with what it was worked out from.
struct GroupKey
{
    // Needed because holder.keys[id] creates an empty entry for an id seen for the first time;
    // with made still false, that entry is worked out before its key is used.
    GroupKey() = default;
    explicit GroupKey(const EarthworkMeasurement& e)
        : name(e.name)
        , kind(e.kind)
        , unit(e.unit)
        , evs_class(e.evs_class)
        , evs_code(e.evs_code)
        , subcomponents(e.subcomponents)
        , key(earthwork_item_signature_key(e))
        , made(true)
    {
    }

    // The fields compared must be the ones the signature key is built from. If the key comes to
    // read another field, it has to be added here and in the constructor, or an edit of that field
    // would leave the earthwork under its old key.
    bool made_from(const EarthworkMeasurement& e) const
    {
        return made && name == e.name && kind == e.kind && unit == e.unit && evs_class == e.evs_class &&
               evs_code == e.evs_code && subcomponents == e.subcomponents;
    }

    QString name;
    QString kind;
    QString unit;
    QString evs_class;
    QString evs_code;
    std::vector<Json> subcomponents;
    QString key;
    // Tells a key that was worked out from the blank entry operator[] leaves, whose empty fields
    // could otherwise match an earthwork with empty fields.
    bool made = false;
};

// What the last fill or update of the tree left there, so that an edit of a few earthworks puts
// right their rows alone; and each earthwork's group key, kept while what it is worked out from
// stays the same.
class TreeRowsHolder : public QObject
{
public:
    explicit TreeRowsHolder(QObject* parent)
        : QObject(parent)
    {
        // shown_rows looks the holder up by this name among the window's direct children, so the
        // two strings must stay equal and no other child may use the name.
        setObjectName(QStringLiteral("earthwork_tree_rows"));
    }
    // False before the first fill, during a fill and after a pass that threw. tree_as_shown then
    // refuses, and the next refresh fills the tree from nothing.
    bool valid = false;
    // Trimmed names in shown order, parallel to group_nodes: the same index gives the name, its
    // node and its list in rows.
    QStringList groups;
    std::vector<QTreeWidgetItem*> group_nodes;
    // One list per group in their order, then the rows at the top level; each list in the order
    // of the rows' first earthworks.
    std::vector<std::vector<ShownRow>> rows;
    // Keyed by earthwork id and not by list place, so keys survive insertions and removals
    // elsewhere in the list.
    std::unordered_map<int, GroupKey> keys;
    // What an edit of a few earthworks is checked against to put right their rows alone: the ids
    // in list order and each one's place, the first earthwork of each key's row, the bold row, and
    // what every row reads besides its own earthworks.
    bool by_ids = false;
    std::vector<int> order;
    std::unordered_map<int, int> index;
    QHash<QString, int> first_of_key;
    QTreeWidgetItem* bold = nullptr;
    EarthworkListState state;
    QStringList group_order;
};

// Makes the holder on first use and leaves it to the window, its parent, to delete. A new holder
// has valid false, so the first refresh ends in a fill.
TreeRowsHolder& shown_rows(KelvoranQt& win)
{
    auto* holder =
        win.findChild<TreeRowsHolder*>(QStringLiteral("earthwork_tree_rows"), Qt::FindDirectChildrenOnly);
    if (holder == nullptr)
        holder = new TreeRowsHolder(&win);
    return *holder;
}

// The brush of a colour name, parsed once: thousands of rows share a handful of colours.
QBrush brush_of(const QString& name)
{
    // Shared by all calls and held without a lock, which suits use from the GUI thread alone.
    static QHash<QString, QBrush> brushes;
    const auto found = brushes.constFind(name);
    if (found != brushes.constEnd())
        return *found;
    // Keeps the cache bounded if colour names keep varying. Brushes are returned by value, so
    // emptying it here does not disturb any handed out before.
    if (brushes.size() > 256)
        brushes.clear();
    return *brushes.insert(name, QBrush(QColor(name)));
}

// The node's text, roles and looks from the row; with before, only what differs from it.
void fill_node(QTreeWidgetItem* node, const EarthworkTreeRow& row, const EarthworkTreeRow* before)
{
    // When before is given it must be the very row this node was last filled from. A value that
    // equals before is not written, so a wrong before would leave old data on the node.
    if (before == nullptr || before->text != row.text)
        node->setText(0, row.text);
    if (before == nullptr || before->ids != row.ids) {
        // Stored as a list of numbers for indices_from_list_item, which turns a clicked node back
        // into the earthworks it stands for.
        QVariantList ids;
        ids.reserve(static_cast<qsizetype>(row.ids.size()));
        for (const int id : row.ids)
            ids << id;
        node->setData(0, IDS_ROLE, ids);
    }
    if (before == nullptr || before->first_index != row.first_index)
        node->setData(0, INDEX_ROLE, row.first_index);
    if (before == nullptr || before->first_id != row.first_id)
        node->setData(0, ID_ROLE, row.first_id);
    // The kind and the flags are the same for all item rows, so they are written once, when the
    // node is new.
    if (before == nullptr) {
        node->setData(0, KIND_ROLE, QStringLiteral("item"));
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    }
    if (before == nullptr || before->visible != row.visible)
        node->setIcon(0, tool_controller::item_visibility_icon(row.visible));
    if (before == nullptr || before->tooltip != row.tooltip)
        node->setToolTip(0, row.tooltip);
    if (before == nullptr || before->text_color != row.text_color)
        node->setForeground(0, brush_of(row.text_color));
    if (before == nullptr || before->background != row.background)
        node->setBackground(0, brush_of(row.background));
    // A new node's font is not bold, so without before the font is touched only for a bold row;
    // with before, only when boldness changed in either direction.
    if (before == nullptr ? row.bold : before->bold != row.bold) {
        QFont font = node->font(0);
        font.setBold(row.bold);
        node->setFont(0, font);
    }
}

// The group names the tree shows, in their order: trimmed, each once, none empty.
QStringList group_names(const KelvoranQt& win)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString& name : std::as_const(win.takeoff_section()._earthwork_item_group_order)) {
        // The first appearance decides the place. An order of " Pit ", "" and "Pit" gives the
        // single name "Pit".
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        names << trimmed;
    }
    return names;
}

// Asks the table and not the tree, because the tree's own current row is what is being worked out.
// The id is returned so that it can still be compared after the earthwork's place in the list has
// changed.
std::optional<int> current_earthwork_id(const KelvoranQt& win)
{
    const int current = selected_row_from_table(win);
    if (!valid(win, current))
        return std::nullopt;
    return win.takeoff_section().earthworks[static_cast<std::size_t>(current)].id;
}

// What the rows read besides the earthworks themselves.
EarthworkListState list_state(const KelvoranQt& win)
{
    // Holds copies, so the one kept in the holder can be compared later with the state as it has
    // become.
    EarthworkListState state;
    state.hidden = win.takeoff_section()._hidden_earthwork_ids;
    state.highlight = win._highlight_earthwork_ids;
    state.isolate = win._isolate_earthwork_ids;
    state.current_id = current_earthwork_id(win);
    state.groups = win.takeoff_section()._earthwork_item_groups;
    return state;
}

// The rows the tree is to show, each with its group key, after the group maps lost the keys no
// earthwork has any more. A key is worked out again only for an earthwork whose name, kind, unit,
// codes or sub-rows differ from those it was worked out from.
std::vector<ShownRow> rows_to_show(KelvoranQt& win, TreeRowsHolder& holder)
{
    // Runs parallel to the earthwork list: keys[i] belongs to earthworks[i], which the lookup by
    // first_index further down relies on.
    std::vector<QString> keys;
    keys.reserve(win.takeoff_section().earthworks.size());
    QSet<QString> present_keys;
    present_keys.reserve(static_cast<qsizetype>(win.takeoff_section().earthworks.size()));
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        GroupKey& entry = holder.keys[e.id];
        if (!entry.made_from(e))
            entry = GroupKey(e);
        // Thousands of marks in a row share one key: it goes into the set once.
        if (keys.empty() || keys.back() != entry.key)
            present_keys.insert(entry.key);
        keys.push_back(entry.key);
    }
    // The keys of earthworks gone leave with them.
    if (holder.keys.size() > win.takeoff_section().earthworks.size()) {
        // After the loop above the map holds each id of the list, so a size greater than the
        // list's proves that it also holds ids that have gone.
        std::unordered_set<int> ids;
        ids.reserve(win.takeoff_section().earthworks.size());
        for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
            ids.insert(e.id);
        for (auto it = holder.keys.begin(); it != holder.keys.end();)
            it = ids.count(it->first) > 0 ? std::next(it) : holder.keys.erase(it);
    }
    clean_measurement_item_groups(static_cast<ProjectState&>(win));
    clean_group_map(win.takeoff_section()._earthwork_item_groups,
                    win.takeoff_section()._earthwork_item_group_order, present_keys);
    // Taken after both group maps were tidied, since the group assignments in this copy decide
    // which parent each row gets.
    const EarthworkListState state = list_state(win);
    std::vector<ShownRow> shown;
    for (EarthworkTreeRow& row : earthwork_tree_rows(win.takeoff_section().earthworks, state, &keys)) {
        ShownRow entry;
        // Earthworks share a row because they share a key, so the key of the row's first earthwork
        // is the key of the whole row.
        entry.key = keys[static_cast<std::size_t>(row.first_index)];
        entry.row = std::move(row);
        shown.push_back(std::move(entry));
    }
    return shown;
}

// Which list of the holder a row goes to: its group's, else the top level's.
std::size_t parent_slot(const QStringList& groups, const ShownRow& row)
{
    // With groups A and B, a row of B gives 1. A row with no group, or with a name not among the
    // groups, gives 2, the last list, which holds the top level rows.
    if (!row.row.group.isEmpty()) {
        const qsizetype at = groups.indexOf(row.row.group);
        if (at >= 0)
            return static_cast<std::size_t>(at);
    }
    return static_cast<std::size_t>(groups.size());
}

// Whether the tree holds exactly the nodes the holder lists, where it lists them.
bool tree_as_shown(const QTreeWidget& tree, const TreeRowsHolder& holder)
{
    // There is always one list more than there are groups. Any mismatch below, such as a row
    // dragged elsewhere or a node deleted, gives false and so leads to a fill.
    if (!holder.valid || holder.rows.size() != holder.group_nodes.size() + 1)
        return false;
    const std::size_t groups = holder.group_nodes.size();
    const std::vector<ShownRow>& top = holder.rows.back();
    if (static_cast<std::size_t>(tree.topLevelItemCount()) != groups + top.size())
        return false;
    for (std::size_t g = 0; g < groups; ++g) {
        QTreeWidgetItem* group = tree.topLevelItem(static_cast<int>(g));
        // The holder's pointers are only compared and never followed here, so a stale one does no
        // harm; childCount is asked of the node the tree itself returned.
        if (group != holder.group_nodes[g] ||
            static_cast<std::size_t>(group->childCount()) != holder.rows[g].size())
            return false;
        for (std::size_t c = 0; c < holder.rows[g].size(); ++c) {
            if (group->child(static_cast<int>(c)) != holder.rows[g][c].node)
                return false;
        }
    }
    for (std::size_t r = 0; r < top.size(); ++r) {
        // Top level rows stand below all the groups, so row r is found at groups + r: with 2
        // groups the first of them is item 2.
        if (tree.topLevelItem(static_cast<int>(groups + r)) != top[r].node)
            return false;
    }
    return true;
}

// The current row as a fill leaves it: the bold row current and alone selected, else none.
void settle_current(QTreeWidget& tree, QTreeWidgetItem* bold)
{
    // Changes the tree only where it differs from the wanted end state. It runs with the tree's
    // signals blocked, so moving the current row here does not load the form.
    const QList<QTreeWidgetItem*> selected = tree.selectedItems();
    if (bold != nullptr) {
        if (tree.currentItem() != bold || selected.size() != 1 || selected.front() != bold)
            tree.setCurrentItem(bold);
        return;
    }
    if (!selected.isEmpty())
        tree.clearSelection();
    if (tree.currentItem() != nullptr)
        tree.setCurrentItem(nullptr);
}

// Rows taken away can leave the bar with a shorter range than the old position, so the position is
// brought inside it. It comes after the current row is set, because that can scroll the view as
// well.
void keep_scroll(QTreeWidget& tree, int scroll)
{
    if (QScrollBar* bar = tree.verticalScrollBar())
        bar->setValue(std::clamp(scroll, bar->minimum(), bar->maximum()));
}

void fill_tree(KelvoranQt& win, QTreeWidget& tree, TreeRowsHolder& holder, std::vector<ShownRow> rows,
               int scroll)
{
    // tree.clear() deletes the nodes the holder points at, so the holder is marked invalid first.
    // It becomes valid again only on the last line, so a failure in between leads to a new fill.
    holder.valid = false;
    tree.clear();
    holder.groups = group_names(win);
    holder.group_nodes.clear();
    holder.rows.assign(static_cast<std::size_t>(holder.groups.size()) + 1, {});
    QList<QTreeWidgetItem*> top;
    for (const QString& name : std::as_const(holder.groups)) {
        QTreeWidgetItem* group = make_group_row(name);
        holder.group_nodes.push_back(group);
        top << group;
    }
    std::vector<QList<QTreeWidgetItem*>> children(holder.group_nodes.size());
    QTreeWidgetItem* made_current = nullptr;
    QList<QTreeWidgetItem*> top_rows;
    for (ShownRow& row : rows) {
        // Made without a parent, so nothing reaches the view until the whole batch is inserted.
        row.node = new QTreeWidgetItem();
        fill_node(row.node, row.row, nullptr);
        if (row.row.bold)
            made_current = row.node;
        const std::size_t slot = parent_slot(holder.groups, row);
        (slot < children.size() ? children[slot] : top_rows) << row.node;
        // The move comes last in the loop because the slot and the node were both read from this
        // row.
        holder.rows[slot].push_back(std::move(row));
    }
    // Groups first, then the loose rows. remove_nodes, tree_as_shown and both updates count on
    // this order when they add the number of groups to a row's place.
    top << top_rows;
    // Every node in one insertion per parent: the view lays the tree out once.
    tree.addTopLevelItems(top);
    for (std::size_t g = 0; g < children.size(); ++g) {
        holder.group_nodes[g]->addChildren(children[g]);
        // Expanding takes effect only on an item that is already in a tree, so it follows
        // addTopLevelItems.
        holder.group_nodes[g]->setExpanded(true);
    }
    if (made_current != nullptr)
        tree.setCurrentItem(made_current);
    keep_scroll(tree, scroll);
    holder.valid = true;
}

// A run of neighbouring rows taken out of the group, or of the top level's rows below its groups.
void remove_nodes(QTreeWidget& tree, QTreeWidgetItem* group, int top_offset, int first, int count)
{
    if (group != nullptr) {
        // takeChild shifts the later children up, so the run is taken from its end. It also hands
        // ownership to the caller, hence the delete.
        for (int i = first + count - 1; i >= first; --i)
            delete group->takeChild(i);
    } else {
        // The model deletes the nodes itself here. With 2 groups, taking 3 loose rows from place 1
        // removes model rows 3 to 5.
        tree.model()->removeRows(top_offset + first, count);
    }
}

// The tree put right in place: rows gone are taken out, new ones put where they stand, changed
// ones filled again. False, with the tree untouched, when the groups or the order of the rows that
// stay changed; then only a fill shows it.
bool update_tree(QTreeWidget& tree, TreeRowsHolder& holder, const QStringList& groups,
                 std::vector<ShownRow>& rows, int scroll)
{
    if (groups != holder.groups)
        return false;
    // Points into the caller's rows, which must not grow or be moved while these pointers are in
    // use. Nothing is moved out of them until all checks have passed, so after a refusal show_rows
    // can still give the same rows to fill_tree.
    std::vector<std::vector<ShownRow*>> wanted(holder.rows.size());
    for (ShownRow& row : rows)
        wanted[parent_slot(groups, row)].push_back(&row);
    // First every parent's check, so that a refusal leaves the tree as it was.
    std::vector<QSet<QString>> wanted_keys(wanted.size());
    for (std::size_t p = 0; p < wanted.size(); ++p) {
        QSet<QString>& keys = wanted_keys[p];
        for (const ShownRow* row : wanted[p])
            keys.insert(row->key);
        QSet<QString> old_keys;
        for (const ShownRow& row : holder.rows[p])
            old_keys.insert(row.key);
        // Rows are matched by key within one parent, so a key found twice on either side would
        // make the match ambiguous and is refused.
        if (old_keys.size() != static_cast<qsizetype>(holder.rows[p].size()) ||
            keys.size() != static_cast<qsizetype>(wanted[p].size()))
            return false;
        // Walks the old rows that stay and demands them in the same order among the wanted ones,
        // stepping over new keys. Old A, B, C against A, X, C passes: B is gone and X is new.
        // Against C, A it fails, because C is an old key that stands where A is expected.
        std::size_t w = 0;
        for (const ShownRow& old : holder.rows[p]) {
            if (!keys.contains(old.key))
                continue;
            while (w < wanted[p].size() && !old_keys.contains(wanted[p][w]->key))
                ++w;
            if (w >= wanted[p].size() || wanted[p][w]->key != old.key)
                return false;
            ++w;
        }
    }
    QTreeWidgetItem* bold = nullptr;
    const std::size_t top_slot = holder.rows.size() - 1;
    const int top_offset = static_cast<int>(holder.group_nodes.size());
    for (std::size_t p = 0; p < wanted.size(); ++p) {
        std::vector<ShownRow>& old = holder.rows[p];
        QTreeWidgetItem* group = p < top_slot ? holder.group_nodes[p] : nullptr;
        // The rows gone, from the bottom, a run of neighbours at a time.
        for (std::size_t end = old.size(); end > 0;) {
            // Going from the bottom keeps the places above unchanged. With places 1 and 2 of five
            // rows gone, end falls to 3, start falls to 1, and one call removes 2 rows from place
            // 1.
            if (wanted_keys[p].contains(old[end - 1].key)) {
                --end;
                continue;
            }
            std::size_t start = end - 1;
            while (start > 0 && !wanted_keys[p].contains(old[start - 1].key))
                --start;
            remove_nodes(tree, group, top_offset, static_cast<int>(start), static_cast<int>(end - start));
            old.erase(old.begin() + static_cast<std::ptrdiff_t>(start),
                      old.begin() + static_cast<std::ptrdiff_t>(end));
            end = start;
        }
        // What stays, filled again where it differs; new rows in runs at their places.
        std::vector<ShownRow> now;
        now.reserve(wanted[p].size());
        std::size_t o = 0;
        for (std::size_t w = 0; w < wanted[p].size();) {
            // The checks above leave the remaining old rows as an ordered part of the wanted ones,
            // so each wanted row is either the next old one or a new one to insert.
            if (o < old.size() && old[o].key == wanted[p][w]->key) {
                ShownRow row = std::move(*wanted[p][w]);
                row.node = old[o].node;
                fill_node(row.node, row.row, &old[o].row);
                now.push_back(std::move(row));
                ++o;
                ++w;
                continue;
            }
            // Rows before this one already stand in the tree at their final places, so the count
            // so far is exactly where the run has to be inserted.
            const int at = static_cast<int>(now.size());
            QList<QTreeWidgetItem*> run;
            while (w < wanted[p].size() && !(o < old.size() && old[o].key == wanted[p][w]->key)) {
                ShownRow row = std::move(*wanted[p][w]);
                row.node = new QTreeWidgetItem();
                fill_node(row.node, row.row, nullptr);
                run << row.node;
                now.push_back(std::move(row));
                ++w;
            }
            if (group != nullptr)
                group->insertChildren(at, run);
            else
                tree.insertTopLevelItems(top_offset + at, run);
        }
        for (const ShownRow& row : now) {
            if (row.row.bold)
                bold = row.node;
        }
        // The holder's list is replaced together with the tree's nodes, parent by parent, so that
        // the next tree_as_shown finds them equal.
        old = std::move(now);
    }
    // Opens every group, as a fill does, so a group the user had folded opens again on an update
    // that changes rows.
    for (QTreeWidgetItem* group : holder.group_nodes)
        group->setExpanded(true);
    settle_current(tree, bold);
    keep_scroll(tree, scroll);
    return true;
}

// What a fill or an update of the whole list leaves for the next edit of a few earthworks.
void remember_shown(const KelvoranQt& win, TreeRowsHolder& holder)
{
    const std::vector<EarthworkMeasurement>& list = win.takeoff_section().earthworks;
    holder.order.clear();
    holder.order.reserve(list.size());
    holder.index.clear();
    holder.index.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        holder.order.push_back(list[i].id);
        // emplace keeps the first place of an id and ignores a repeat, so the index comes out
        // smaller than the list when ids repeat. The test at the end of this function uses that.
        holder.index.emplace(list[i].id, static_cast<int>(i));
    }
    holder.first_of_key.clear();
    holder.bold = nullptr;
    for (const std::vector<ShownRow>& rows : holder.rows) {
        for (const ShownRow& row : rows) {
            holder.first_of_key.insert(row.key, row.row.first_id);
            if (row.row.bold)
                holder.bold = row.node;
        }
    }
    // Read again after the pass, so the next edit is compared with the state the rows were just
    // drawn from.
    holder.state = list_state(win);
    holder.group_order = win.takeoff_section()._earthwork_item_group_order;
    // Ids used twice leave no way to tell the earthworks apart by id.
    holder.by_ids = holder.valid && holder.index.size() == list.size();
}

// Anything but an object counts as having no entries. The names in the object are UTF-8, so the
// key is converted before the lookup.
bool maps_to_group(const Json& groups, const QString& key)
{
    return groups.is_object() && groups.contains(to_utf8(key));
}

// One row of a parent's list as it will stand: kept (its first earthwork's place perhaps moved),
// filled again from a new row, or new.
struct PlannedRow
{
    // The row's place in the holder's list before any change; it has no meaning when is_new is
    // set.
    std::size_t old = 0;
    bool is_new = false;
    // Empty for a row that stays as it is except perhaps for its place; filled for one that is
    // read again or is new.
    std::optional<ShownRow> row;
    // The place of the row's first earthwork in the list as it is now. Left at -1 when that
    // earthwork cannot be found, which the order check refuses.
    int first_index = -1;
};

// The rows of the earthworks with the changed ids put right, and only the places of the rows after
// a place where the list changed; every other row is left as it is. False, with the tree untouched,
// when the list changed beyond those ids, the rows read anything else that changed, a row would
// change its place among the others, or a group would lose its last key; then the whole list is
// read again.
bool update_changed_rows(KelvoranQt& win, QTreeWidget& tree, TreeRowsHolder& holder,
                         const std::set<int>& changed_ids, int scroll)
{
    if (!holder.by_ids || !tree_as_shown(tree, holder))
        return false;
    const std::vector<EarthworkMeasurement>& list = win.takeoff_section().earthworks;
    // The same call rows_to_show makes before it reads the groups, so the comparison below sets
    // like against like.
    clean_measurement_item_groups(static_cast<ProjectState&>(win));
    const Json& groups = win.takeoff_section()._earthwork_item_groups;
    // A change of groups can move rows that belong to no changed id, so this pass gives up before
    // touching anything.
    if (groups != holder.state.groups || win.takeoff_section()._earthwork_item_group_order != holder.group_order)
        return false;
    // An earthwork hidden, shown, highlighted, isolated, made current or no longer current since
    // changes its row's looks alone: its row is read again as a changed one's.
    std::unordered_set<int> changed(changed_ids.begin(), changed_ids.end());
    const auto add_differences = [&changed](const std::set<int>& now, const std::set<int>& before) {
        if (now == before)
            return;
        std::vector<int> differ;
        // Both inputs have to be sorted, which std::set guarantees. Hidden ids {2, 5} before and
        // {5, 7} now give 2 and 7: one row to show again and one to hide.
        std::set_symmetric_difference(now.begin(), now.end(), before.begin(), before.end(),
                                      std::back_inserter(differ));
        changed.insert(differ.begin(), differ.end());
    };
    const EarthworkListState state = list_state(win);
    add_differences(state.hidden, holder.state.hidden);
    add_differences(state.highlight, holder.state.highlight);
    add_differences(state.isolate, holder.state.isolate);
    // Both ids are added, because the old current row has to lose its bold look as the new one
    // gains it.
    if (state.current_id != holder.state.current_id) {
        if (state.current_id)
            changed.insert(*state.current_id);
        if (holder.state.current_id)
            changed.insert(*holder.state.current_id);
    }
    const auto is_changed = [&changed](int id) { return changed.count(id) > 0; };

    // The earthworks not changed stand in the order they stood, each once; the list is the same up
    // to `same`, and the places past it are looked up anew.
    const std::vector<int>& old_order = holder.order;
    const std::size_t old_size = old_order.size();
    std::size_t same = 0;
    // The length of the common head. Places below it need no renumbering, which keeps an edit near
    // the end of a long list cheap.
    while (same < list.size() && same < old_order.size() && list[same].id == old_order[same])
        ++same;
    std::size_t o = same;
    std::unordered_map<int, int> moved;
    moved.reserve(list.size() - same);
    for (std::size_t i = same; i < list.size(); ++i) {
        const int id = list[i].id;
        // An id of the tail that also stood in the unchanged head occurs twice now, as does one
        // that moved already holds. Places could then not be looked up by id, so the pass
        // declines.
        const auto before = holder.index.find(id);
        if ((before != holder.index.end() && static_cast<std::size_t>(before->second) < same) ||
            !moved.emplace(id, static_cast<int>(i)).second)
            return false;
        if (is_changed(id))
            continue;
        // Changed ids are skipped on the old side and the rest must match one for one. With 1, 2,
        // 3, 4 before, 3 deleted and 1, 2, 4 now, same is 2: the walk skips 3, matches 4 and ends
        // at the end of the old order.
        while (o < old_order.size() && is_changed(old_order[o]))
            ++o;
        if (o >= old_order.size() || old_order[o] != id)
            return false;
        ++o;
    }
    while (o < old_order.size() && is_changed(old_order[o]))
        ++o;
    // An old id left over here was not reported as changed and yet is missing from the list, so
    // the reported ids do not tell the whole story.
    if (o != old_order.size())
        return false;
    // Gives an earthwork's present place: from the tail's new places first, then from the old
    // index if that place lies in the unchanged head, else -1 for one that has gone. holder.index
    // itself stays old until the tree has been changed.
    const auto index_now = [&](int id) {
        if (const auto at = moved.find(id); at != moved.end())
            return at->second;
        const auto at = holder.index.find(id);
        return at != holder.index.end() && static_cast<std::size_t>(at->second) < same ? at->second : -1;
    };

    // The keys of the rows the changed earthworks leave or join, each with its members now.
    QHash<QString, std::vector<int>> joined;
    QStringList touched;
    // Notes each key once and gives its member list. The reference points into the hash, and a
    // later insertion may move the entry, so it is used at once and not kept.
    const auto touch = [&touched, &joined](const QString& key) -> std::vector<int>& {
        const auto found = joined.find(key);
        if (found != joined.end())
            return *found;
        touched << key;
        return *joined.insert(key, {});
    };
    for (const int id : changed) {
        // The cached key is still the one from before the edit, so the row an earthwork leaves is
        // read again too. If a rename takes earthwork 7 from key K1 to K2, K1 is touched without
        // it and K2 receives its place.
        if (const auto before = holder.keys.find(id); before != holder.keys.end()) {
            // A mark's key no row shows may still hold a group that a full pass would clean.
            if (earthwork_is_level_mark_kind(before->second.kind)) {
                if (maps_to_group(groups, before->second.key))
                    return false;
            } else {
                touch(before->second.key);
            }
        }
        // The earthwork was deleted. Its old key was touched above, so its former row is still
        // counted again without it.
        const int at = index_now(id);
        if (at < 0) {
            holder.keys.erase(id);
            continue;
        }
        const EarthworkMeasurement& e = list[static_cast<std::size_t>(at)];
        // The cache is updated although a later check may still refuse. That costs nothing: the
        // full pass reads the same cache, finds the entry up to date and rewrites the rest of the
        // holder.
        GroupKey& entry = holder.keys[id];
        if (!entry.made_from(e))
            entry = GroupKey(e);
        if (!earthwork_is_level_mark_kind(e.kind))
            touch(entry.key).push_back(at);
    }

    const QStringList& group_list = holder.groups;
    const std::size_t slots = holder.rows.size();
    // Per parent, the old place of a row and what takes its place; an empty optional means the row
    // has lost its last earthwork.
    std::vector<std::vector<std::pair<std::size_t, std::optional<ShownRow>>>> replaced(slots);
    std::vector<std::vector<ShownRow>> added(slots);
    for (const QString& key : std::as_const(touched)) {
        // Starts with the changed earthworks that carry this key now. Unchanged ones are added
        // below from the old row.
        std::vector<int> members = joined.value(key);
        ShownRow probe;
        // A row made only to ask parent_slot for the key's parent. Group assignments were found
        // equal to the remembered ones, so the slot is also where the old row stands.
        probe.row.group = group_name_for_key(groups, key);
        const std::size_t slot = parent_slot(group_list, probe);
        std::optional<std::size_t> old_at;
        if (const auto first = holder.first_of_key.constFind(key); first != holder.first_of_key.constEnd()) {
            const auto place = holder.index.find(*first);
            if (place == holder.index.end())
                return false;
            const std::vector<ShownRow>& rows = holder.rows[slot];
            // The search uses old places on both sides: the rows' first_index and holder.index
            // have not been renumbered yet, and each list is ascending by first_index. The test
            // after it confirms that the row found really carries this key.
            const auto at = std::lower_bound(
                rows.begin(), rows.end(), place->second,
                [](const ShownRow& row, int index) { return row.row.first_index < index; });
            if (at == rows.end() || at->row.first_index != place->second || at->key != key)
                return false;
            old_at = static_cast<std::size_t>(at - rows.begin());
            for (const int id : at->row.ids) {
                if (!is_changed(id))
                    members.push_back(index_now(id));
            }
        }
        // The row is built from its members in list order, so that the first of them decides where
        // the row stands.
        std::sort(members.begin(), members.end());
        // A -1 comes from an unchanged earthwork that can no longer be found and has sorted to the
        // front.
        if (std::find(members.begin(), members.end(), -1) != members.end())
            return false;
        std::optional<ShownRow> row;
        if (!members.empty()) {
            row.emplace();
            row->key = key;
            // members is moved away here, so nothing below may read it again.
            row->row = earthwork_tree_row(list, EarthworkBucket{key, std::move(members)}, state);
        } else if (maps_to_group(groups, key)) {
            return false;
        }
        // A key that had a row replaces or drops it, and one that had none gets a new row. With
        // neither an old row nor members there is nothing to do.
        if (old_at)
            replaced[slot].emplace_back(*old_at, std::move(row));
        else if (row)
            added[slot].push_back(std::move(*row));
    }

    // Each parent's rows as they will stand, in the order of their first earthworks.
    std::vector<std::optional<std::vector<PlannedRow>>> plans(slots);
    for (std::size_t p = 0; p < slots; ++p) {
        const std::vector<ShownRow>& rows = holder.rows[p];
        // Rows ascend by first_index, so the last one tells for the whole list: if it lies in the
        // unchanged head, no row of this parent needs a new place.
        const bool shifted =
            !rows.empty() && static_cast<std::size_t>(rows.back().row.first_index) >= same;
        if (replaced[p].empty() && added[p].empty() && !shifted)
            continue;
        std::sort(replaced[p].begin(), replaced[p].end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::sort(added[p].begin(), added[p].end(),
                  [](const ShownRow& a, const ShownRow& b) { return a.row.first_index < b.row.first_index; });
        std::vector<PlannedRow> kept;
        kept.reserve(rows.size());
        std::size_t r = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            PlannedRow planned;
            planned.old = i;
            if (r < replaced[p].size() && replaced[p][r].first == i) {
                std::optional<ShownRow>& row = replaced[p][r++].second;
                // A row with no members left is not put into the plan, and its absence there is
                // what later has its node removed.
                if (!row)
                    continue;
                planned.first_index = row->row.first_index;
                planned.row = std::move(row);
            } else {
                // A place in the unchanged head still holds; one past it is looked up through the
                // row's first earthwork.
                planned.first_index = static_cast<std::size_t>(rows[i].row.first_index) < same
                                          ? rows[i].row.first_index
                                          : index_now(rows[i].row.first_id);
            }
            kept.push_back(std::move(planned));
        }
        std::vector<PlannedRow> plan;
        plan.reserve(kept.size() + added[p].size());
        std::size_t a = 0;
        // The new rows whose first earthworks stand before `before`.
        const auto add_new_before = [&](int before) {
            for (; a < added[p].size() && added[p][a].row.first_index < before; ++a) {
                PlannedRow fresh;
                fresh.is_new = true;
                fresh.first_index = added[p][a].row.first_index;
                fresh.row = std::move(added[p][a]);
                plan.push_back(std::move(fresh));
            }
        };
        // Merges the new rows into the kept ones by first earthwork: kept rows at 0 and 5 with a
        // new one at 3 give 0, 3, 5.
        for (PlannedRow& row : kept) {
            add_new_before(row.first_index);
            plan.push_back(std::move(row));
        }
        // No place exceeds the largest int, so this adds all the new rows that belong after the
        // last kept one.
        add_new_before(std::numeric_limits<int>::max());
        // Places must rise strictly. If a row's first earthwork went from place 2 to 6, past a row
        // that starts at 5, the kept rows read 6, 5 and the pass is refused, because existing
        // nodes are not reordered here.
        for (std::size_t i = 0; i < plan.size(); ++i) {
            if (plan[i].first_index < 0 || (i > 0 && plan[i - 1].first_index >= plan[i].first_index))
                return false;
        }
        plans[p] = std::move(plan);
    }

    // Only now the tree: the rows gone, from the bottom a run at a time, then each row put right.
    const std::size_t top_slot = slots - 1;
    const int top_offset = static_cast<int>(holder.group_nodes.size());
    // Starts from the remembered bold row, since parents without a plan are not visited and may be
    // the ones that hold it.
    QTreeWidgetItem* bold = holder.bold;
    for (std::size_t p = 0; p < slots; ++p) {
        if (!plans[p])
            continue;
        std::vector<ShownRow>& old = holder.rows[p];
        std::vector<PlannedRow>& plan = *plans[p];
        QTreeWidgetItem* group = p < top_slot ? holder.group_nodes[p] : nullptr;
        std::vector<bool> stays(old.size(), false);
        for (const PlannedRow& row : plan) {
            if (!row.is_new)
                stays[row.old] = true;
        }
        for (std::size_t end = old.size(); end > 0;) {
            if (stays[end - 1]) {
                --end;
                continue;
            }
            std::size_t start = end - 1;
            while (start > 0 && !stays[start - 1])
                --start;
            for (std::size_t i = start; i < end; ++i) {
                // Forgotten before remove_nodes deletes the node, or settle_current would be given
                // a dangling pointer.
                if (old[i].node == bold)
                    bold = nullptr;
            }
            remove_nodes(tree, group, top_offset, static_cast<int>(start), static_cast<int>(end - start));
            // Unlike in update_tree, the entries stay in old after their nodes are gone, because
            // the plan refers to rows by their places in it.
            end = start;
        }
        std::vector<ShownRow> now;
        now.reserve(plan.size());
        for (std::size_t i = 0; i < plan.size();) {
            if (!plan[i].is_new) {
                ShownRow& before = old[plan[i].old];
                if (plan[i].row) {
                    ShownRow row = std::move(*plan[i].row);
                    row.node = before.node;
                    fill_node(row.node, row.row, &before.row);
                    // Covers both directions: a row that turned bold takes the role over, and one
                    // that was bold gives it up only if no other row has taken it meanwhile.
                    if (row.row.bold)
                        bold = row.node;
                    else if (bold == row.node)
                        bold = nullptr;
                    now.push_back(std::move(row));
                } else {
                    // Only the place moved, so the index on the node is corrected and its text and
                    // looks are left alone.
                    if (before.row.first_index != plan[i].first_index) {
                        before.row.first_index = plan[i].first_index;
                        before.node->setData(0, INDEX_ROLE, plan[i].first_index);
                    }
                    now.push_back(std::move(before));
                }
                ++i;
                continue;
            }
            const int at = static_cast<int>(now.size());
            QList<QTreeWidgetItem*> run;
            for (; i < plan.size() && plan[i].is_new; ++i) {
                ShownRow row = std::move(*plan[i].row);
                row.node = new QTreeWidgetItem();
                fill_node(row.node, row.row, nullptr);
                if (row.row.bold)
                    bold = row.node;
                run << row.node;
                now.push_back(std::move(row));
            }
            if (group != nullptr)
                group->insertChildren(at, run);
            else
                tree.insertTopLevelItems(top_offset + at, run);
        }
        old = std::move(now);
    }

    // The holder is brought up to the new list in the same terms remember_shown uses, since
    // show_rows does not call that after this pass succeeds.
    holder.order.resize(same);
    for (std::size_t i = same; i < list.size(); ++i)
        holder.order.push_back(list[i].id);
    // Entries from the changed tail go first, because insert does not overwrite an id that is
    // already there and would keep its old place.
    if (same < old_size) {
        for (auto it = holder.index.begin(); it != holder.index.end();)
            it = static_cast<std::size_t>(it->second) >= same ? holder.index.erase(it) : std::next(it);
    }
    holder.index.insert(moved.begin(), moved.end());
    // All touched keys are removed and then only those that still have a row are put back, so a
    // key whose row has gone does not linger.
    for (const QString& key : std::as_const(touched))
        holder.first_of_key.remove(key);
    for (std::size_t p = 0; p < slots; ++p) {
        if (!plans[p])
            continue;
        for (const ShownRow& row : holder.rows[p]) {
            if (joined.contains(row.key))
                holder.first_of_key.insert(row.key, row.row.first_id);
        }
    }
    holder.bold = bold;
    holder.state = state;
    for (QTreeWidgetItem* node : holder.group_nodes)
        node->setExpanded(true);
    settle_current(tree, bold);
    keep_scroll(tree, scroll);
    return true;
}

// The tree from the list: filled anew, or, in_place, put right where only some rows differ; with
// the ids an edit changed, only their rows are looked at when nothing else changed.
void show_rows(KelvoranQt& win, bool in_place, const std::set<int>* changed = nullptr)
{
    QTreeWidget* tree = win.earth_items_list;
    if (tree == nullptr)
        return;
    TreeRowsHolder& holder = shown_rows(win);
    // Read before any change, because clearing the tree loses the scroll position.
    const int scroll = tree->verticalScrollBar() != nullptr ? tree->verticalScrollBar()->value() : 0;
    set_updating(win, true);
    {
        // Keeps currentItemChanged from reaching on_item_row_changed while nodes are being
        // replaced; otherwise a refresh would reload the form and restart vertex edit.
        const QSignalBlocker blocker(tree);
        try {
            if (!(in_place && changed != nullptr && update_changed_rows(win, *tree, holder, *changed, scroll))) {
                // Checked again here because the narrow pass may not have been tried, or may have
                // declined for exactly this reason.
                in_place = in_place && tree_as_shown(*tree, holder);
                std::vector<ShownRow> rows = rows_to_show(win, holder);
                // group_names is read after rows_to_show, which may have altered the group order.
                // If update_tree refuses, rows is still whole and goes on to the fill.
                if (!in_place || !update_tree(*tree, holder, group_names(win), rows, scroll))
                    fill_tree(win, *tree, holder, std::move(rows), scroll);
                remember_shown(win, holder);
            }
        } catch (...) {
            // The tree may be half changed, so the next refresh must fill it. The flag is lowered
            // before the exception travels on, or the eye and the group read-back would stay
            // blocked.
            holder.valid = false;
            set_updating(win, false);
            throw;
        }
    }
    set_updating(win, false);
}

} // namespace

// Always a fill, so every node pointer taken before the call is dead after it.
void rebuild_items_list(KelvoranQt& win)
{
    show_rows(win, false);
}

// With changed null the whole list is read and compared, still keeping the nodes that match. With
// ids given, the narrow pass is tried first.
void update_items_list(KelvoranQt& win, const std::set<int>* changed)
{
    show_rows(win, true, changed);
}

int index_from_list_item(const KelvoranQt& win, const QTreeWidgetItem* node)
{
    if (node == nullptr || kind_of(node) != QLatin1String("item"))
        return -1;
    const QVariant id_value = node->data(0, ID_ROLE);
    bool ok = false;
    const int id = id_value.toInt(&ok);
    // The id comes first because list places shift with insertions and removals. The stored index
    // serves only when the id cannot be read or no earthwork has it.
    if (ok) {
        for (std::size_t i = 0; i < win.takeoff_section().earthworks.size(); ++i) {
            if (win.takeoff_section().earthworks[i].id == id)
                return static_cast<int>(i);
        }
    }
    const int index = read_int(node->data(0, INDEX_ROLE));
    return valid(win, index) ? index : -1;
}

std::vector<int> indices_from_list_item(const KelvoranQt& win, const QTreeWidgetItem* node)
{
    std::vector<int> indices;
    if (node == nullptr)
        return indices;
    const QString kind = kind_of(node);
    if (kind == QLatin1String("group")) {
        // A set, so an earthwork reached through two children counts once and the result comes out
        // in list order.
        std::set<int> all;
        for (int i = 0; i < node->childCount(); ++i) {
            for (const int index : indices_from_list_item(win, node->child(i)))
                all.insert(index);
        }
        indices.assign(all.begin(), all.end());
        return indices;
    }
    if (kind != QLatin1String("item"))
        return indices;
    std::set<int> ids;
    const QVariant list = node->data(0, IDS_ROLE);
    if (list.canConvert<QVariantList>()) {
        for (const QVariant& value : list.toList()) {
            bool ok = false;
            const int id = value.toInt(&ok);
            if (ok)
                ids.insert(id);
        }
    }
    if (!ids.empty()) {
        // Goes through the list and not the ids, which gives ascending places and leaves out ids
        // that no longer exist.
        for (std::size_t i = 0; i < win.takeoff_section().earthworks.size(); ++i) {
            if (ids.count(win.takeoff_section().earthworks[i].id) > 0)
                indices.push_back(static_cast<int>(i));
        }
    }
    if (indices.empty()) {
        const int index = index_from_list_item(win, node);
        if (index >= 0)
            indices.push_back(index);
    }
    return indices;
}

int selected_row_from_table(const KelvoranQt& win)
{
    const QTableWidget* table = win.earth_table;
    if (table == nullptr)
        return -1;
    // A selected row comes before the current one, since a table can keep a current cell with
    // nothing selected. Rows beyond the end of the list are passed over.
    if (const QItemSelectionModel* model = table->selectionModel()) {
        const QModelIndexList rows = model->selectedRows();
        if (!rows.isEmpty() && valid(win, rows.front().row()))
            return rows.front().row();
    }
    return valid(win, table->currentRow()) ? table->currentRow() : -1;
}

int selected_row(const KelvoranQt& win)
{
    // While a new measurement is being set up no stored earthwork counts as selected, so
    // update_selected_from_form leaves the list alone.
    if (win._earthwork_new_measurement_active)
        return -1;
    // The tree decides first, then the table, and last the earthwork under vertex edit, which
    // covers one chosen on the plan without a row.
    if (win.earth_items_list != nullptr) {
        const int index = index_from_list_item(win, win.earth_items_list->currentItem());
        if (valid(win, index))
            return index;
    }
    const int row = selected_row_from_table(win);
    if (row >= 0)
        return row;
    if (win._earthwork_edit_id) {
        for (std::size_t i = 0; i < win.takeoff_section().earthworks.size(); ++i) {
            if (win.takeoff_section().earthworks[i].id == *win._earthwork_edit_id)
                return static_cast<int>(i);
        }
    }
    return -1;
}

bool visibility_hit(const KelvoranQt& win, const QTreeWidgetItem* node, const QPoint& pos)
{
    return win.earth_items_list != nullptr &&
           measurement_controls::tree_visibility_icon_hit(win.earth_items_list, node, pos);
}

void toggle_visibility(KelvoranQt& win, QTreeWidgetItem* node)
{
    if (updating(win) || node == nullptr)
        return;
    // The rebuild at the end refills the tree from the state, so a grouping so far present only in
    // the tree has to be stored first.
    sync_groups_from_tree(win);
    const std::vector<int> indices = indices_from_list_item(win, node);
    if (indices.empty())
        return;
    // A copy made now, because rebuild_items_list below deletes the node.
    const QString label =
        kind_of(node) == QLatin1String("group")
            ? node->text(0)
            : win.takeoff_section().earthworks[static_cast<std::size_t>(indices.front())].name;
    // Collected as ids because the hidden set is kept by id; for a group these are all its
    // earthworks, switched together.
    std::vector<int> ids;
    for (const int index : indices)
        ids.push_back(win.takeoff_section().earthworks[static_cast<std::size_t>(index)].id);
    const bool shown = toggle_earthwork_members_hidden(win.takeoff_section()._hidden_earthwork_ids, ids);
    set_status(win, QStringLiteral("%1: %2.").arg(label, shown ? QStringLiteral("visible")
                                                               : QStringLiteral("hidden")));
    redraw(win);
    rebuild_items_list(win);
    win.autosave_project();
}

void sync_groups_from_tree(KelvoranQt& win)
{
    QTreeWidget* tree = win.earth_items_list;
    if (updating(win) || tree == nullptr)
        return;
    std::vector<TreeTopNode> top_nodes;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        TreeTopNode top;
        top.is_group = kind_of(node) == QLatin1String("group");
        top.text = node->text(0);
        if (top.is_group) {
            for (int c = 0; c < node->childCount(); ++c) {
                const std::vector<int> indices = indices_from_list_item(win, node->child(c));
                // One earthwork stands for the whole row, as all in it share the key. A child
                // whose earthworks have all gone adds no key.
                if (!indices.empty())
                    top.keys.push_back(earthwork_item_signature_key(
                        win.takeoff_section().earthworks[static_cast<std::size_t>(indices.front())]));
            }
        }
        top_nodes.push_back(std::move(top));
    }
    // The overload that compares with the stored maps and reports a difference; the project is
    // saved only then, so reading an unchanged tree costs no write.
    if (sync_groups_from_tree(win.takeoff_section()._earthwork_item_groups,
                              win.takeoff_section()._earthwork_item_group_order, top_nodes))
        win.autosave_project();
}

std::set<int> selected_ids_for_focus(const KelvoranQt& win)
{
    std::vector<int> indices;
    if (const QTreeWidget* tree = win.earth_items_list) {
        QList<QTreeWidgetItem*> nodes = tree->selectedItems();
        // The current row can be unselected, for example after a deselecting click, and is still
        // taken as part of the choice.
        if (QTreeWidgetItem* current = tree->currentItem(); current != nullptr && !nodes.contains(current))
            nodes << current;
        for (const QTreeWidgetItem* node : std::as_const(nodes)) {
            for (const int index : indices_from_list_item(win, node))
                indices.push_back(index);
        }
    }
    std::set<int> ids = widen_earthwork_focus(win.takeoff_section().earthworks, indices);
    // The table is asked only when the tree yields nothing, so the two choices are not mixed.
    if (ids.empty())
        ids = widen_earthwork_focus(win.takeoff_section().earthworks, table_rows(win));
    return ids;
}

QString names_for_ids(const KelvoranQt& win, const std::set<int>& ids)
{
    return earthwork_names_for_ids(win.takeoff_section().earthworks,
                                   std::vector<int>(ids.begin(), ids.end()));
}

void toggle_selected_highlight(KelvoranQt& win)
{
    set_focus_set(win, win._highlight_earthwork_ids, "highlight");
}

void toggle_selected_isolate(KelvoranQt& win)
{
    set_focus_set(win, win._isolate_earthwork_ids, "isolate");
}

void clear_focus_modes(KelvoranQt& win)
{
    // Both sets belong to the window and not to the takeoff section, and this function does not
    // save the project, unlike the hide and unhide operations.
    win._highlight_earthwork_ids.clear();
    win._isolate_earthwork_ids.clear();
    redraw(win);
    rebuild_items_list(win);
    set_status(win, QStringLiteral("Earthwork highlight/isolate cleared."));
}

void hide_all_items(KelvoranQt& win)
{
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        // Adds to the ids already hidden. Earthworks with an id below 0 are left out of the set.
        if (e.id >= 0)
            win.takeoff_section()._hidden_earthwork_ids.insert(e.id);
    }
    win._highlight_earthwork_ids.clear();
    win._isolate_earthwork_ids.clear();
    redraw(win);
    rebuild_items_list(win);
    win.autosave_project();
    set_status(win, QStringLiteral("Hidden all earthwork items."));
}

void unhide_all_items(KelvoranQt& win)
{
    win.takeoff_section()._hidden_earthwork_ids.clear();
    win._highlight_earthwork_ids.clear();
    win._isolate_earthwork_ids.clear();
    // Height marks are switched by a flag of their own, so showing everything has to turn it on as
    // well and then correct the action's text.
    win._earthwork_level_marks_visible = true;
    refresh_label_controls(win);
    redraw(win);
    rebuild_items_list(win);
    win.autosave_project();
    int on_page = 0;
    // Each test adds 1 or 0, which counts the earthworks on the page shown; with no document open
    // the count stays 0.
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
        on_page += win.pdf_section().current_pdf && e.pdf_path == *win.pdf_section().current_pdf &&
                   e.page_index == win.pdf_section().current_page;
    set_status(
        win,
        QStringLiteral("Shown all earthwork items. Current page has %1 earthwork object(s).").arg(on_page));
}

void refresh_label_controls(KelvoranQt& win)
{
    if (win.action_earthwork_level_marks == nullptr)
        return;
    // The text names what a click will do, not the present state.
    win.action_earthwork_level_marks->setText(win._earthwork_level_marks_visible
                                                  ? QStringLiteral("Hide height marks")
                                                  : QStringLiteral("Show height marks"));
}

void toggle_level_marks(KelvoranQt& win)
{
    // The tree does not read this flag, so the drawing is redone but the rows are not.
    win._earthwork_level_marks_visible = !win._earthwork_level_marks_visible;
    refresh_label_controls(win);
    redraw(win);
    set_status(win, win._earthwork_level_marks_visible ? QStringLiteral("Earthwork height marks shown.")
                                                       : QStringLiteral("Earthwork height marks hidden."));
}

void clear_active_focus(KelvoranQt& win)
{
    // Worked out before the resets below, which wipe the very values it looks at. The highlight
    // and isolate sets are added just before they are cleared.
    bool changed = win._earthwork_edit_id || win._earthwork_edge_select_id ||
                   win._earthwork_slope_select_id || win._active_earthwork_template_id ||
                   win._active_earthwork_template_payload || win._earthwork_new_measurement_active;
    win._earthwork_edit_id.reset();
    // A choice of edges in progress ends with its preview.
    earthwork_sides::clear_slope_preview(win);
    earthwork_sides::clear_edge_preview(win);
    win._earthwork_edge_select_id.reset();
    win._earthwork_edge_payload_index.reset();
    win._earthwork_edge_segments.clear();
    win._earthwork_slope_select_id.reset();
    win._earthwork_slope_segments.clear();
    win._active_earthwork_template_id.reset();
    win._active_earthwork_template_payload.reset();
    win._earthwork_new_measurement_active = false;
    changed = changed || !win._highlight_earthwork_ids.empty() || !win._isolate_earthwork_ids.empty();
    win._highlight_earthwork_ids.clear();
    win._isolate_earthwork_ids.clear();
    guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
    const std::optional<ToolMode> mode = win.mode;
    // Only the earthwork modes fall back to Select, and only if something was active, so a tool
    // from another part of the window stays in hand.
    if (changed && mode &&
        (*mode == ToolMode::EarthworkEdit || *mode == ToolMode::EarthworkPoint ||
         *mode == ToolMode::EarthworkLinear || *mode == ToolMode::EarthworkPolygon ||
         *mode == ToolMode::EarthworkEdgeSelect || *mode == ToolMode::EarthworkSlopeSideSelect))
        win.mode = ToolMode::Select;
}

void load_form(KelvoranQt& win, int index)
{
    if (!valid(win, index))
        return;
    const EarthworkMeasurement& e = win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
    guarded_step(win, nullptr, [&] {
        if (win.earth_name_edit != nullptr)
            win.earth_name_edit->setText(e.name);
    });
    guarded_step(win, nullptr, [&] {
        if (win.earth_code_edit != nullptr)
            win.earth_code_edit->setText((e.evs_class.isEmpty() ? e.evs_code : e.evs_class).trimmed());
    });
    guarded_step(win, nullptr, [&] { set_display(win, win.earth_existing_spin, e.existing_level); });
    guarded_step(win, nullptr, [&] { set_display(win, win.earth_planned_spin, e.planned_level); });
    guarded_step(win, nullptr, [&] {
        if (win.earth_depth_mode_combo != nullptr) {
            // A mode the combo does not list falls back to its first entry instead of leaving the
            // box without a choice.
            const int at = win.earth_depth_mode_combo->findData(earthwork_depth_mode(e));
            win.earth_depth_mode_combo->setCurrentIndex(at >= 0 ? at : 0);
        }
        // Stands between the mode and the value on purpose: a spin box clips a value outside its
        // range, so the ranges have to be settled before the depth is set.
        earthwork_controller::apply_field_ranges(win);
        set_display(win, win.earth_depth_spin, earthwork_depth_value_for_ui(e));
    });
    guarded_step(win, nullptr, [&] { set_display(win, win.earth_bottom_offset_spin, e.bottom_offset); });
    guarded_step(win, nullptr, [&] {
        if (win.earth_slope_angle_spin != nullptr)
            win.earth_slope_angle_spin->setValue(earthwork_finite(e.slope_angle));
    });
    guarded_step(win, nullptr, [&] {
        if (win.earth_net_check != nullptr)
            win.earth_net_check->setChecked(e.net);
    });
}

void on_item_row_changed(KelvoranQt& win, int index)
{
    // A negative index is what a group row gives, so choosing a group leaves table, form and edit
    // as they were.
    if (win.earth_items_list == nullptr || win.earth_table == nullptr || index < 0)
        return;
    if (!valid(win, index))
        index = index_from_list_item(win, win.earth_items_list->currentItem());
    if (!valid(win, index))
        return;
    select_table_row(win, index);
    // Choosing an existing row ends any new measurement or armed template, so later form edits
    // apply to this earthwork.
    win._earthwork_new_measurement_active = false;
    load_form(win, index);
    win._active_earthwork_template_id.reset();
    win._active_earthwork_template_payload.reset();
    win._earthwork_tool =
        earthwork_key(win.takeoff_section().earthworks[static_cast<std::size_t>(index)].kind);
    // Points already placed belong to the unfinished shape of the earlier tool and must not run
    // into this one.
    win._temp_points.clear();
    enter_vertex_edit(win, index);
    redraw(win);
}

void on_selected(KelvoranQt& win)
{
    // Cleared before selected_row is asked, because that answers -1 for as long as the flag is
    // set.
    win._earthwork_new_measurement_active = false;
    const int index = selected_row(win);
    if (index < 0)
        return;
    load_form(win, index);
    enter_vertex_edit(win, index);
}

void update_selected_from_form(KelvoranQt& win)
{
    const int index = selected_row(win);
    if (index < 0)
        return;
    try {
        // A reference into the list, used only inside this block; the lines after it go by the
        // index again.
        EarthworkMeasurement& e = win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
        const QString kind = earthwork_key(e.kind);
        const QString name =
            win.earth_name_edit != nullptr ? win.earth_name_edit->text().trimmed() : QString();
        // An emptied name field does not leave the earthwork nameless: the label of its kind is
        // used instead.
        e.name = name.isEmpty() ? earthwork_kind_label(kind) : name;
        const QString code =
            win.earth_code_edit != nullptr ? win.earth_code_edit->text().trimmed() : QString();
        // The form has a single code field and load_form shows the class before the code, so both
        // are written alike; otherwise an old class would hide a newly typed code.
        e.evs_class = code;
        e.evs_code = code;
        e.existing_level = metres_kept(win, win.earth_existing_spin, e.existing_level);
        e.planned_level = metres_kept(win, win.earth_planned_spin, e.planned_level);
        e.bottom_offset = metres_kept(win, win.earth_bottom_offset_spin, e.bottom_offset);
        QString mode = QStringLiteral("manual");
        // The level-based depth modes count only for an excavation. Any other kind, or a choice
        // not listed here, is stored as manual.
        if (kind == QLatin1String("excavation") && win.earth_depth_mode_combo != nullptr) {
            const QString chosen = earthwork_key(win.earth_depth_mode_combo->currentData().toString());
            if (chosen == QLatin1String("bottom_level") || chosen == QLatin1String("below_planned"))
                mode = chosen;
        }
        // Taken before depth_mode is overwritten, so it is the depth under the old mode.
        // metres_kept and the comparison below need it to tell a typed value from one left alone.
        const double before = earthwork_depth_value_for_ui(e);
        const double value = metres_kept(win, win.earth_depth_spin, before);
        e.depth_mode = mode;
        // Only the field of the chosen mode keeps the value. With "bottom_level" and 2.5 the
        // result is bottom_level 2.5 and below_planned 0.
        e.bottom_level = mode == QLatin1String("bottom_level") ? value : 0.0;
        e.below_planned = mode == QLatin1String("below_planned") ? value : 0.0;
        if (mode == QLatin1String("manual")) {
            // A depth typed anew no longer follows the levels.
            if (std::abs(value - before) > 1e-9)
                e.depth_from_levels = false;
            e.depth = earthwork_depth_from_values(kind, value, e.existing_level, e.planned_level);
        }
        e.slope_angle = win.earth_slope_angle_spin != nullptr
                            ? earthwork_finite(win.earth_slope_angle_spin->value())
                            : 0.0;
        e.net = win.earth_net_check != nullptr && win.earth_net_check->isChecked();
        earthwork_controller::recalculate(win, e);
        // Runs on the recalculated earthwork, so it has to follow recalculate.
        sync_earthwork_slope_backfill_row(
            e, earthwork_default_unit_for_kind(QStringLiteral("excavation"),
                                               win.standard_section().unit_system));
    } catch (const std::exception& failure) {
        // The failure is logged and the function ends there, without a notice to the rest of the
        // window and without saving the project.
        win._log_exception(QStringLiteral("update_selected_earthwork_from_form"), failure);
        return;
    }
    enter_vertex_edit(win, index);
    // The notice recalculates and puts right the rows and graphics of what the change moved.
    announce_earthworks(win, {win.takeoff_section().earthworks[static_cast<std::size_t>(index)].id});
    select_table_row(win, index);
    win.autosave_project();
}

void activate_item_for_measuring(KelvoranQt& win, int index)
{
    if (!valid(win, index))
        return;
    // Measuring places new points, so handles of an earlier edit are taken away and the edit mode
    // is left before the tool starts.
    guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
    if (win.mode == ToolMode::EarthworkEdit)
        win.mode = ToolMode::Select;
    select_table_row(win, index);
    const EarthworkMeasurement& e = win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
    // A copy, so the status line at the end does not read the list again after the template has
    // started.
    const QString name = e.name;
    const Json payload = earthwork_template_payload_from_measurement(
        e, earthwork_default_unit_for_kind(e.kind, win.standard_section().unit_system));
    earthwork_tools::start_from_template(win, payload, QString::number(e.id));
    // The start's own line names the template; the row's name says which one was armed.
    set_status(win, QStringLiteral("Earthworks: %1 active for measuring.").arg(name));
}

void convert_form_lengths(KelvoranQt& win, const QString& from_system, const QString& to_system)
{
    if (from_system == to_system)
        return;
    for (QDoubleSpinBox* spin : {win.earth_existing_spin, win.earth_planned_spin, win.earth_depth_spin,
                                 win.earth_bottom_offset_spin}) {
        if (spin == nullptr)
            continue;
        // Read before the range is touched, because setRange can itself clip the value. Going
        // through metres makes any pair of unit systems work.
        const double metres = length_from_display(spin->value(), from_system);
        const double limit = earthwork_controller::kMaxLevelMetres * length_factor(to_system);
        // The range widens first so that the converted value is not clipped by the old unit's.
        spin->setRange(-limit, limit);
        spin->setValue(length_to_display(earthwork_finite(metres), to_system));
    }
}

EarthworkPickScope pick_scope(const KelvoranQt& win, const PickScope& measurements)
{
    EarthworkPickScope earth;
    earth.pdf_path = win.pdf_section().current_pdf.value_or(QString());
    earth.page_index = win.pdf_section().current_page;
    earth.hidden = win.takeoff_section()._hidden_earthwork_ids;
    earth.isolate = win._isolate_earthwork_ids;
    earth.level_marks_visible = win._earthwork_level_marks_visible;
    // The same reach as for measurements, so that neither kind gains an advantage from a wider
    // catch around the click.
    earth.screen_reach = measurements.screen_reach;
    return earth;
}

std::optional<int> plan_pick_earthwork(KelvoranQt& win, const Point& point, std::optional<int> measurement_id)
{
    if (!win.pdf_section().current_pdf)
        return std::nullopt;
    const PickScope scope = selection_controller::pick_scope(win);
    const std::optional<EarthworkPickEntry> best =
        earthwork_best_entry(win.takeoff_section().earthworks, pick_scope(win, scope), point);
    // Left empty when no measurement was hit, in which case only the earthwork entry and the focus
    // filter go into the decision.
    std::optional<std::pair<int, double>> rank;
    if (measurement_id) {
        if (const Measurement* m = measurement_with_id(win.takeoff_section().measurements, *measurement_id))
            rank = measurement_pick_rank(*m, win.takeoff_section().items, scope, point);
        // A measurement picked by a rule the rank does not know still wins.
        if (!rank)
            return std::nullopt;
    }
    if (plan_pick_source(rank, best, focus_filter_active(scope)) != PlanPickSource::Earthwork)
        return std::nullopt;
    // Relies on plan_pick_source answering Earthwork only when there is an entry, since best is
    // read here without another test.
    return best->id;
}

void click_on_plan(KelvoranQt& win, int id)
{
    for (std::size_t i = 0; i < win.takeoff_section().earthworks.size(); ++i) {
        if (win.takeoff_section().earthworks[i].id != id)
            continue;
        const int index = static_cast<int>(i);
        if (win.earth_table != nullptr && index < win.earth_table->rowCount()) {
            // The table's own signal loads the earthwork into the form.
            win.earth_table->clearSelection();
            // The clearing just before makes the selection change even when this row was selected
            // already, so the signal still comes.
            win.earth_table->selectRow(index);
        }
        // on_selected asks the tree before the table and may have loaded the tree's current row
        // instead, or there may be no table row at all. The clicked earthwork is then loaded
        // directly.
        if (win._earthwork_edit_id != std::optional<int>(id)) {
            load_form(win, index);
            enter_vertex_edit(win, index);
        }
        redraw(win);
        return;
    }
}

void toggle_graphic_selection(KelvoranQt& win, int id)
{
    const auto found = win._earthwork_graphics_by_id.find(id);
    bool selected = false;
    if (found != win._earthwork_graphics_by_id.end()) {
        // One selected piece makes the whole earthwork count as selected. With one of three pieces
        // selected the click deselects all three; with none selected it selects them all.
        for (const QGraphicsItem* graphic : found->second)
            selected = selected || (graphic != nullptr && graphic->isSelected());
        for (QGraphicsItem* graphic : found->second) {
            if (graphic != nullptr && (graphic->flags() & QGraphicsItem::ItemIsSelectable))
                graphic->setSelected(!selected);
        }
    }
    // Picking several objects and editing one earthwork's vertices exclude each other, so handles,
    // mode and edit id are all given up.
    guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
    win.mode = ToolMode::Select;
    win._earthwork_edit_id.reset();
    set_status(
        win,
        QStringLiteral("%1 earthwork object(s) selected.").arg(earthwork_graphics::live_ids(win).size()));
}

void connect_controls(KelvoranQt& win)
{
    if (QTreeWidget* tree = win.earth_items_list) {
        measurement_controls::install_tree_eye_filter(
            win, tree, nullptr, [&win](QTreeWidgetItem* node) { toggle_visibility(win, node); },
            QStringLiteral("earthwork_visibility_click"));
        // Comes for mouse and keyboard alike. Refreshes do not reach it, as they block the tree's
        // signals.
        QObject::connect(tree, &QTreeWidget::currentItemChanged, &win,
                         safe_slot(
                             QStringLiteral("_on_earthwork_item_row_changed"),
                             [&win](QTreeWidgetItem* node, QTreeWidgetItem*) {
                                 if (node != nullptr)
                                     on_item_row_changed(win, index_from_list_item(win, node));
                             },
                             &win, true));
        // Kept apart from the change of row because a click on the row that is already current
        // changes nothing there and still has to arm it for measuring.
        QObject::connect(tree, &QTreeWidget::itemClicked, &win,
                         safe_slot(
                             QStringLiteral("_on_earthwork_item_clicked"),
                             [&win](QTreeWidgetItem* node, int) {
                                 if (node != nullptr && !updating(win))
                                     activate_item_for_measuring(win, index_from_list_item(win, node));
                             },
                             &win, true));
        if (QAbstractItemModel* model = tree->model()) {
            QObject::connect(model, &QAbstractItemModel::rowsMoved, &win, [&win] {
                // Waits for the event loop because the rebuild clears the tree, which must not
                // happen inside the model's own move. The groups are read from the tree first, or
                // the fill would put the dragged row back where it was.
                QTimer::singleShot(0, &win, [&win] {
                    sync_groups_from_tree(win);
                    rebuild_items_list(win);
                });
            });
        }
    }
    if (QTableWidget* table = win.earth_table) {
        QObject::connect(
            table, &QTableWidget::itemSelectionChanged, &win,
            safe_slot(
                QStringLiteral("_on_earthwork_selected"), [&win] { on_selected(win); }, &win, true));
    }
    bind_operation(win, "toggle_selected_earthwork_highlight", [&win] { toggle_selected_highlight(win); });
    bind_operation(win, "toggle_selected_earthwork_isolate", [&win] { toggle_selected_isolate(win); });
    bind_operation(win, "clear_earthwork_focus_modes", [&win] { clear_focus_modes(win); });
    bind_operation(win, "_hide_all_earthwork_items", [&win] { hide_all_items(win); });
    bind_operation(win, "_unhide_all_earthwork_items", [&win] { unhide_all_items(win); });
    bind_operation(win, "toggle_earthwork_level_marks", [&win] { toggle_level_marks(win); });
    // The Organize menu's groups live on the state; the tree shows them at once.
    bind_operation(win, "_create_item_group(\"earthworks\")", [&win] {
        item_tree_controller::create_item_group(win, QStringLiteral("earthworks"));
        rebuild_items_list(win);
    });
    bind_operation(win, "_ungroup_selected_items(\"earthworks\")", [&win] {
        item_tree_controller::ungroup_selected_items(win, QStringLiteral("earthworks"));
        rebuild_items_list(win);
    });
    if (win.action_earthwork_level_marks != nullptr)
        bind(win, win.action_earthwork_level_marks, "toggle_earthwork_level_marks",
             [&win] { toggle_level_marks(win); });
    // Sets the action's text from the present flag at start, before the first toggle.
    refresh_label_controls(win);
    // Hands the item flow a way to end earthwork tools. It captures nothing and works on the
    // window it is given.
    item_flow_seams(win)._clear_earthwork_active_focus = [](KelvoranQt& w) { clear_active_focus(w); };
}

} // namespace kelvoran::ui::earthwork_tree
