/*
 * Shows the measurement items as a two-level tree, with group or category nodes on top and item
 * rows below, and turns selections, clicks and drops in it back into item indices and group
 * changes. A rebuild notes the old view, sorts the items while carrying the window's index fields
 * along, makes every node anew and then restores the view by item uid and node text. Each row
 * stores both its uid and its index, so it still finds its item after the list has changed order.
 * Edits made through the prompts change the stored groups first and then rebuild, while a drag
 * changes the tree first and the groups are read back from it. The window's _updating_item_list
 * flag keeps a rebuild from being taken for such a drag.
 */
#include "kelvoran/ui/items/item_tree.h"

#include "kelvoran/ui/items/item_delete.h"
#include "kelvoran/ui/items/item_move.h"

#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/items/item_tree.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_window_state.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/measuring/pitch_controller.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QColor>
#include <QEventLoop>
#include <QFont>
#include <QHash>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <unordered_map>

namespace kelvoran::ui::item_tree_controller {

namespace {

const QString kItem = QStringLiteral("item");
const QString kGroup = QStringLiteral("group");
const QString kCategory = QStringLiteral("category");

// Indices held by the tree or the window can outlive the list they were taken from, so they are
// checked here before they subscript the items.
bool valid(const KelvoranQt& win, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size();
}

QString kind_of(const QTreeWidgetItem* node)
{
    return node->data(0, KIND_ROLE).toString();
}

// What the tree showed before a rebuild, by identity and by node text.
struct TreeMemory
{
    // Raw scroll bar value, held within the new tree's range when it is applied.
    int scroll = 0;
    // Uid of the current row; stays empty when nothing or a group or category node was current.
    std::optional<std::uint64_t> current;
    QSet<std::uint64_t> selected;
    QHash<QString, bool> expanded;
};

// The kind goes in front so that a group and a category with the same text keep separate states: a
// group "Walls" gives "group", a line break, "Walls". Trimming makes the key independent of spaces
// around the text.
QString expansion_key(const QString& kind, const QString& text)
{
    return kind + QLatin1Char('\n') + text.trimmed();
}

// Must run before the tree is cleared. Rows are noted by uid rather than by index, because the
// sort that follows may move them. A null tree gives an empty memory, with which every node is
// later shown expanded.
TreeMemory remember(const QTreeWidget* tree)
{
    TreeMemory memory;
    if (tree == nullptr)
        return memory;
    if (const QScrollBar* bar = tree->verticalScrollBar())
        memory.scroll = bar->value();
    if (const QTreeWidgetItem* current = tree->currentItem();
        current != nullptr && kind_of(current) == kItem) {
        bool ok = false;
        const qulonglong uid = current->data(0, IDENTITY_ROLE).toULongLong(&ok);
        if (ok)
            memory.current = uid;
    }
    for (const QTreeWidgetItem* node : tree->selectedItems()) {
        // Nodes made by make_node carry no uid, so a selected group or category is not remembered
        // as selected.
        bool ok = false;
        const qulonglong uid = node->data(0, IDENTITY_ROLE).toULongLong(&ok);
        if (ok && kind_of(node) == kItem)
            memory.selected.insert(uid);
    }
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* node = tree->topLevelItem(i);
        const QString kind = kind_of(node);
        if (kind == kGroup || kind == kCategory)
            memory.expanded.insert(expansion_key(kind, node->text(0)), node->isExpanded());
    }
    return memory;
}

// Both icons are made once, on first use, and then shared, so a rebuild with many rows does not
// make them again.
const QIcon& eye_icon(bool visible)
{
    static const QIcon shown = tool_controller::item_visibility_icon(true);
    static const QIcon hidden = tool_controller::item_visibility_icon(false);
    return visible ? shown : hidden;
}

// Makes a group or category node. It gets a kind but neither index nor uid, which is why
// item_index_from_list_item answers -1 for it. The node has no owner until build_tree adds it to
// the widget.
QTreeWidgetItem* make_node(const ItemTreeNode& description)
{
    auto* node = new QTreeWidgetItem;
    node->setText(0, description.text);
    node->setData(0, KIND_ROLE, description.kind == ItemTreeNode::Kind::Group ? kGroup : kCategory);
    // Nodes take drops but cannot be dragged; rows are the opposite, so a drag can only carry
    // items.
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
    QFont font = node->font(0);
    font.setBold(true);
    node->setFont(0, font);
    node->setForeground(0, QBrush(QColor(QString::fromLatin1(kTreeNodeText))));
    node->setBackground(0, QBrush(QColor(description.background)));
    node->setIcon(0, eye_icon(description.any_visible));
    return node;
}

QTreeWidgetItem* make_row(const ItemTreeRow& description)
{
    auto* row = new QTreeWidgetItem;
    row->setText(0, description.text);
    row->setData(0, INDEX_ROLE, description.index);
    // The uid is what identifies the row. The index beside it is a shortcut that
    // item_index_from_list_item checks against the uid before using it.
    row->setData(0, IDENTITY_ROLE, QVariant::fromValue<qulonglong>(description.uid));
    row->setData(0, KIND_ROLE, kItem);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    row->setIcon(0, eye_icon(!description.hidden));
    row->setForeground(0, QBrush(QColor(description.text_color)));
    row->setBackground(0, QBrush(QColor(description.background)));
    QFont font = row->font(0);
    font.setBold(description.bold);
    font.setItalic(description.italic);
    row->setFont(0, font);
    return row;
}

// Gathers what the description of the tree needs to know about the window: the active, highlighted
// and isolated items, and how many table records belong to each item.
ItemTreeFocus tree_focus_of(const KelvoranQt& win)
{
    ItemTreeFocus focus;
    focus.active_item_index = win.active_item_index;
    focus.highlight_item_index = win._highlight_item_index;
    focus.isolate_item_index = win._isolate_item_index;
    focus.highlight_item_indices = win._highlight_item_indices;
    focus.isolate_item_indices = win._isolate_item_indices;
    // A record finds its item by identity: after a re-sort or an Undo its stored position may be
    // another item's, which would then be listed with rows it does not have.
    for (const auto& meta : win._last_added_sublayers_meta) {
        // Three records that resolve to item 2 raise its count by 3; a record that resolves to no
        // item is not counted.
        if (const std::optional<int> index = sublayer_table_controller::record_item_index(win, meta))
            ++focus.table_sub_rows[*index];
    }
    return focus;
}

// Expects the caller to have set _updating_item_list and blocked the tree's signals, as
// rebuild_items_list_sorted does. Clearing the tree deletes its nodes, so no node pointer from
// before this call may be used afterwards.
void build_tree(KelvoranQt& win, const ItemOrderResult& order, const TreeMemory& memory)
{
    QTreeWidget* tree = win.items_list;
    tree->clear();
    // Comes before the description, which is therefore made from the groups as they are after
    // cleaning.
    clean_measurement_item_groups(win);
    const ItemTreeDescription description = describe_item_tree(win, order, tree_focus_of(win));

    std::vector<QTreeWidgetItem*> nodes;
    nodes.reserve(description.nodes.size());
    QList<QTreeWidgetItem*> top_level;
    for (const ItemTreeNode& node : description.nodes) {
        QTreeWidgetItem* made = make_node(node);
        nodes.push_back(made);
        top_level.append(made);
    }
    std::vector<QTreeWidgetItem*> rows;
    rows.reserve(description.rows.size());
    for (const ItemTreeRow& row : description.rows) {
        QTreeWidgetItem* made = make_row(row);
        // row.node is a position in description.nodes. The vector was filled in that same order,
        // so the position also finds the widget node.
        nodes[static_cast<std::size_t>(row.node)]->addChild(made);
        rows.push_back(made);
    }
    // The nodes go in with their rows already attached. This has to come before the expansion and
    // selection below, since a QTreeWidgetItem can only be expanded or selected once it belongs to
    // a tree.
    tree->addTopLevelItems(top_level);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const ItemTreeNode& node = description.nodes[i];
        const QString kind = node.kind == ItemTreeNode::Kind::Group ? kGroup : kCategory;
        // A node that was not there before, or whose text has changed, has no remembered state and
        // starts expanded.
        nodes[i]->setExpanded(memory.expanded.value(expansion_key(kind, node.text), true));
    }

    QTreeWidgetItem* current = nullptr;
    QTreeWidgetItem* active = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ItemTreeRow& row = description.rows[i];
        if (memory.selected.contains(row.uid))
            rows[i]->setSelected(true);
        if (memory.current && *memory.current == row.uid)
            current = rows[i];
        if (win.active_item_index && *win.active_item_index == row.index)
            active = rows[i];
    }
    // NoUpdate moves only the current row. The default would also change the selection and so undo
    // the selected rows just restored.
    if (current != nullptr)
        tree->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    // The active item becomes current only if no row was current before. With row B current and
    // item A active, B stays current, so a rebuild does not move the keyboard position.
    if (active != nullptr && (!memory.current || current == active))
        tree->setCurrentItem(active, 0, QItemSelectionModel::NoUpdate);
    // The new tree may be shorter than the old one, so the remembered value is held within the
    // present range.
    if (QScrollBar* bar = tree->verticalScrollBar())
        bar->setValue(std::clamp(memory.scroll, bar->minimum(), bar->maximum()));
}

// Only selected rows count. A selected group or category resolves to -1 and adds nothing, unlike
// in selected_earthwork_keys, where a group stands for its children.
std::vector<QString> selected_item_keys(const KelvoranQt& win)
{
    std::vector<QString> keys;
    for (const int index : selected_measurement_item_indices(win))
        keys.push_back(item_group_key(win.takeoff_section().items[static_cast<std::size_t>(index)]));
    return keys;
}

// The earthworks a node of the earthwork tree stands for: its own index, or its children's.
std::vector<QString> selected_earthwork_keys(const KelvoranQt& win)
{
    std::vector<QString> keys;
    QSet<int> seen;
    const QTreeWidget* tree = win.earth_items_list;
    if (tree == nullptr)
        return keys;
    auto take = [&](const QTreeWidgetItem* node) {
        bool ok = false;
        const int index = node->data(0, INDEX_ROLE).toInt(&ok);
        if (!ok || index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().earthworks.size() ||
            seen.contains(index))
            return;
        // A group and one of its rows can be selected together. With a group of earthworks 3 and 4
        // and row 4 also selected, 4 is met twice but gives one key.
        seen.insert(index);
        keys.push_back(
            earthwork_item_signature_key(win.takeoff_section().earthworks[static_cast<std::size_t>(index)]));
    };
    for (const QTreeWidgetItem* node : tree->selectedItems()) {
        if (kind_of(node) == kGroup) {
            for (int i = 0; i < node->childCount(); ++i)
                take(node->child(i));
        } else {
            take(node);
        }
    }
    return keys;
}

// Category nodes are skipped, so ungrouping is given the names of groups only.
QStringList selected_group_names(const QTreeWidget* tree)
{
    QStringList names;
    if (tree == nullptr)
        return names;
    for (const QTreeWidgetItem* node : tree->selectedItems()) {
        if (kind_of(node) == kGroup)
            names.append(node->text(0).trimmed());
    }
    return names;
}

} // namespace

// Finds a menu entry by the operation text stored in its property, not by its label. The text must
// match exactly, including the argument in quotes. Gives null when the button, its menu or the
// entry does not exist.
QAction* organize_entry(QPushButton* button, const char* operation)
{
    if (button == nullptr || button->menu() == nullptr)
        return nullptr;
    for (QAction* action : button->menu()->actions()) {
        if (action->property(panels::PENDING_OPERATION_PROPERTY).toString() == QLatin1String(operation))
            return action;
    }
    return nullptr;
}

// Collects the window fields that hold item positions, so that a sort can rewrite them together.
// This and set_item_focus_indices must cover the same fields: one missing from either would go on
// naming the old position after a sort. _last_highlight_item_index is not among them because the
// rebuild resets it.
ItemFocusIndices item_focus_indices(const KelvoranQt& win)
{
    ItemFocusIndices focus;
    focus.active_item_index = win.active_item_index;
    focus.cutout_template_idx = win._cutout_template_idx;
    focus.highlight_item_index = win._highlight_item_index;
    focus.isolate_item_index = win._isolate_item_index;
    focus.highlight_item_indices = win._highlight_item_indices;
    focus.isolate_item_indices = win._isolate_item_indices;
    focus.finish_layer_target_item_idx = win._finish_layer_target_item_idx;
    return focus;
}

void set_item_focus_indices(KelvoranQt& win, const ItemFocusIndices& focus)
{
    win.active_item_index = focus.active_item_index;
    win._cutout_template_idx = focus.cutout_template_idx;
    win._highlight_item_index = focus.highlight_item_index;
    win._isolate_item_index = focus.isolate_item_index;
    win._highlight_item_indices = focus.highlight_item_indices;
    win._isolate_item_indices = focus.isolate_item_indices;
    win._finish_layer_target_item_idx = focus.finish_layer_target_item_idx;
}

// Sorts the items and makes the tree anew, the usual last step after a change to items or groups.
// The view is noted first, then the items are sorted and the moved positions written back to the
// window, because build_tree reads the active and focus indices from there. Without a tree the
// sorting and group cleaning still take place.
void rebuild_items_list_sorted(KelvoranQt& win)
{
    QTreeWidget* tree = win.items_list;
    TreeMemory memory;
    try {
        memory = remember(tree);
    } catch (...) {
        // Losing the scroll position and selection is acceptable, but a failure here must not stop
        // the sort. The memory is emptied so that no half-read state is applied.
        memory = TreeMemory();
    }

    ItemFocusIndices focus = item_focus_indices(win);
    const ItemOrderResult order = rebuild_items_sorted(win, focus);
    set_item_focus_indices(win, focus);
    if (tree == nullptr) {
        clean_measurement_item_groups(win);
        return;
    }
    {
        // Both guards are needed. The blocker silences the tree's own signals, such as
        // currentItemChanged, but not those of its model, which is a separate object; the flag
        // makes the rowsInserted handler ignore the new rows.
        win._updating_item_list = true;
        const QSignalBlocker blocker(tree);
        try {
            build_tree(win, order, memory);
        } catch (...) {
            // If the flag stayed set, every later drop would be ignored by
            // sync_measurement_item_groups_from_tree.
            win._updating_item_list = false;
            throw;
        }
        win._updating_item_list = false;
    }
    // Every row was made anew in its own look; only the active one is marked.
    win._last_highlight_item_index.reset();
    refresh_item_list_highlight(win);
}

// Resolves a tree node to the present position of its item, or -1 for null, groups and categories.
// The uid decides: if a row was built with index 2 and its item now stands at 5, the check at 2
// fails and the search finds 5.
int item_index_from_list_item(const KelvoranQt& win, const QTreeWidgetItem* node)
{
    if (node == nullptr)
        return -1;
    const QVariant kind = node->data(0, KIND_ROLE);
    if (kind.isValid() && kind.toString() != kItem)
        return -1;
    bool ok = false;
    const qulonglong uid = node->data(0, IDENTITY_ROLE).toULongLong(&ok);
    if (ok) {
        const int stored = node->data(0, INDEX_ROLE).toInt();
        // The stored index is right unless the list changed since the build.
        if (valid(win, stored) && win.takeoff_section().items[static_cast<std::size_t>(stored)].uid() == uid)
            return stored;
        // Linear search, reached only when the stored index no longer fits the uid.
        for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
            if (win.takeoff_section().items[i].uid() == uid)
                return static_cast<int>(i);
        }
    }
    bool index_ok = false;
    const int stored = node->data(0, INDEX_ROLE).toInt(&index_ok);
    return index_ok && valid(win, stored) ? stored : -1;
}

// Lists the nodes from top to bottom, each parent before its children: A with a1 and a2, then B,
// gives A, a1, a2, B. Nodes are pushed in reverse because the stack hands back the last one first.
std::vector<QTreeWidgetItem*> iter_tree_items(const QTreeWidget* tree)
{
    std::vector<QTreeWidgetItem*> out;
    if (tree == nullptr)
        return out;
    std::vector<QTreeWidgetItem*> stack;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(tree->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* node = stack.back();
        stack.pop_back();
        out.push_back(node);
        for (int i = node->childCount() - 1; i >= 0; --i)
            stack.push_back(node->child(i));
    }
    return out;
}

QTreeWidgetItem* tree_item_for_measurement_index(const KelvoranQt& win, int idx)
{
    // Groups and categories resolve to -1, so without this check a search for -1 would return the
    // first of them.
    if (idx < 0)
        return nullptr;
    for (QTreeWidgetItem* node : iter_tree_items(win.items_list)) {
        if (item_index_from_list_item(win, node) == idx)
            return node;
    }
    return nullptr;
}

// Includes the node itself, so an item row gives its own index and a group gives those of its
// rows, in the order shown and without repeats.
std::vector<int> measurement_item_indices_under_tree_item(const KelvoranQt& win, const QTreeWidgetItem* node)
{
    std::vector<int> out;
    if (node == nullptr)
        return out;
    QSet<int> seen;
    std::vector<const QTreeWidgetItem*> stack{node};
    while (!stack.empty()) {
        const QTreeWidgetItem* current = stack.back();
        stack.pop_back();
        const int index = item_index_from_list_item(win, current);
        if (index >= 0 && !seen.contains(index)) {
            seen.insert(index);
            out.push_back(index);
        }
        for (int i = current->childCount() - 1; i >= 0; --i)
            stack.push_back(current->child(i));
    }
    return out;
}

// The indices come in the order in which the widget reports its selection; they are not sorted.
std::vector<int> selected_measurement_item_indices(const KelvoranQt& win)
{
    std::vector<int> out;
    if (win.items_list == nullptr)
        return out;
    QSet<int> seen;
    for (const QTreeWidgetItem* node : win.items_list->selectedItems()) {
        const int index = item_index_from_list_item(win, node);
        if (index >= 0 && !seen.contains(index)) {
            seen.insert(index);
            out.push_back(index);
        }
    }
    return out;
}

// Prefers the tree's current row. When that is missing, or is a group or category, the active item
// is used if its index is still in range; otherwise the result is -1.
int current_measurement_item_index(const KelvoranQt& win)
{
    if (win.items_list != nullptr) {
        const int index = item_index_from_list_item(win, win.items_list->currentItem());
        if (index >= 0)
            return index;
    }
    if (win.active_item_index && valid(win, *win.active_item_index))
        return *win.active_item_index;
    return -1;
}

// Also selects the row and, unless the tree's signals are blocked, sets off the currentItemChanged
// handler that activates the item. An index without a row changes nothing, and neither does a
// missing tree, for which the lookup gives null.
void set_current_measurement_item_index(KelvoranQt& win, int idx)
{
    if (QTreeWidgetItem* node = tree_item_for_measurement_index(win, idx))
        win.items_list->setCurrentItem(node);
}

// Restyles at most two rows instead of the whole tree: the one marked last time and the active
// one. With 3 marked before and 7 active now, row 3 goes back to normal weight and its category
// colour, and row 7 becomes bold in the active colour.
void refresh_item_list_highlight(KelvoranQt& win)
{
    std::vector<int> touch;
    if (win._last_highlight_item_index)
        touch.push_back(*win._last_highlight_item_index);
    if (win.active_item_index && (touch.empty() || touch.front() != *win.active_item_index))
        touch.push_back(*win.active_item_index);
    for (const int index : touch) {
        QTreeWidgetItem* row = tree_item_for_measurement_index(win, index);
        if (row == nullptr)
            continue;
        const bool active = win.active_item_index && *win.active_item_index == index;
        QFont font = row->font(0);
        font.setBold(active);
        row->setFont(0, font);
        if (active) {
            row->setForeground(0, QBrush(QColor(QString::fromLatin1(kTreeActiveText))));
        } else if (valid(win, index)) {
            const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
            const QString key = measurement_item_category_key(item, win.takeoff_section().measurements,
                                                              win.takeoff_section().items);
            // The colour is worked out again from the item's category, since the row does not keep
            // the one it had before it was marked.
            row->setForeground(0, QBrush(QColor(category_color_hex(key, item.typ))));
        }
    }
    win._last_highlight_item_index = win.active_item_index;
}

// Asks for a name and puts the selected items into the new group; a cancelled or blank answer
// changes nothing. Any scope other than "measurements" is taken as earthworks.
void create_item_group(KelvoranQt& win, const QString& scope)
{
    const std::optional<QString> answer =
        win.prompts.text(&win, QStringLiteral("New group"), QStringLiteral("Group name:"), QString());
    if (!answer || answer->trimmed().isEmpty())
        return;
    if (scope == QLatin1String("measurements")) {
        create_group(win.takeoff_section()._measurement_item_groups,
                     win.takeoff_section()._measurement_item_group_order, *answer, selected_item_keys(win));
        rebuild_items_list_sorted(win);
    } else {
        // The earthwork tree is rebuilt by the earthworks once it exists.
        create_group(win.takeoff_section()._earthwork_item_groups,
                     win.takeoff_section()._earthwork_item_group_order, *answer,
                     selected_earthwork_keys(win));
    }
    win.autosave_project();
}

// Passes on both kinds of selection: group nodes by name and single rows by item key. As in
// create_item_group, any scope other than "measurements" means earthworks.
void ungroup_selected_items(KelvoranQt& win, const QString& scope)
{
    if (scope == QLatin1String("measurements")) {
        ungroup(win.takeoff_section()._measurement_item_groups,
                win.takeoff_section()._measurement_item_group_order, selected_group_names(win.items_list),
                selected_item_keys(win));
        rebuild_items_list_sorted(win);
    } else {
        ungroup(win.takeoff_section()._earthwork_item_groups,
                win.takeoff_section()._earthwork_item_group_order, selected_group_names(win.earth_items_list),
                selected_earthwork_keys(win));
    }
    win.autosave_project();
}

// Takes the tree as it stands after a drop and writes its arrangement back to the stored groups.
// Group nodes are passed with the keys of the items below them, category nodes with their text
// alone. The project is saved only if the sync reports a change, but the tree is rebuilt either
// way.
void sync_measurement_item_groups_from_tree(KelvoranQt& win)
{
    // During a rebuild the tree is incomplete, and groups read from it would lose their items.
    if (win._updating_item_list || win.items_list == nullptr)
        return;
    std::vector<TreeTopNode> top_nodes;
    for (int i = 0; i < win.items_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = win.items_list->topLevelItem(i);
        TreeTopNode top;
        top.is_group = kind_of(node) == kGroup;
        top.text = node->text(0);
        if (top.is_group) {
            for (const int index : measurement_item_indices_under_tree_item(win, node))
                top.keys.push_back(
                    item_group_key(win.takeoff_section().items[static_cast<std::size_t>(index)]));
        }
        top_nodes.push_back(std::move(top));
    }
    if (sync_groups_from_tree(win.takeoff_section()._measurement_item_groups,
                              win.takeoff_section()._measurement_item_group_order, top_nodes))
        win.autosave_project();
    // A row dropped onto a category node, at the top level or onto another row is put back under
    // its group or category, so no drop leaves a row where the tree cannot show it.
    rebuild_items_list_sorted(win);
}

void on_change(KelvoranQt& win, Change changes)
{
    // The reset has to come before the rebuild, which would otherwise carry positions from the old
    // project into the new list.
    if (any_of(changes, Change::ProjectReplaced)) {
        // The active item and the focus named items of the project that was replaced, and a form
        // waiting for a pitch belongs to it.
        win.active_item_index.reset();
        win._cutout_template_idx.reset();
        win._highlight_item_index.reset();
        win._isolate_item_index.reset();
        win._highlight_item_indices.clear();
        win._isolate_item_indices.clear();
        win._last_highlight_item_index.reset();
        end_pitch_wait(win);
    }
    rebuild_items_list_sorted(win);
}

// Ends a wait for a pitch measurement without an answer; with no loop waiting, only the
// measurement itself is abandoned.
void end_pitch_wait(KelvoranQt& win)
{
    // The measurement on the plan goes with its waiter, or a later Esc or click would answer a form
    // that is gone.
    pitch_controller::abandon_pitch_measurement(win);
    if (QEventLoop* loop = win._item_ui->pitch_wait) {
        // Set before quit, so the flag is already in place when the waiting loop returns.
        win._item_ui->pitch_wait_cancelled = true;
        loop->quit();
    }
}

// Meant to run once per window: the tree connections below are not unique, so a second call would
// make each handler run twice per signal.
void connect_controls(KelvoranQt& win)
{
    // The panel's buttons and the Organize menu's entries are one operation each.
    const auto new_group = [&win] { create_item_group(win, QStringLiteral("measurements")); };
    const auto ungroup_items = [&win] { ungroup_selected_items(win, QStringLiteral("measurements")); };
    bind(win, organize_entry(win.btn_item_organize_menu, "_create_item_group(\"measurements\")"),
         "_create_item_group", new_group);
    bind(win, win.btn_item_new_group, "_create_item_group", new_group);
    bind(win, organize_entry(win.btn_item_organize_menu, "_ungroup_selected_items(\"measurements\")"),
         "_ungroup_selected_items", ungroup_items);
    bind(win, win.btn_item_ungroup, "_ungroup_selected_items", ungroup_items);
    connect_delete_controls(win);
    connect_move_controls(win);
    if (QTreeWidget* tree = win.items_list) {
        QObject::connect(tree->model(), &QAbstractItemModel::rowsMoved, &win, [&win] {
            // Put off until control is back in the event loop. The sync clears and refills the
            // tree, which must not happen while the model is still in the middle of the move. With
            // the window as context, the call is dropped if the window goes first.
            QTimer::singleShot(0, &win,
                               safe_slot(
                                   QStringLiteral("_sync_measurement_item_groups_from_tree"),
                                   [&win] { sync_measurement_item_groups_from_tree(win); }, &win, true));
        });
        // An internal move of a tree widget removes and inserts rather than moves.
        QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, &win, [&win] {
            // The flag must be read now, not only in the delayed call, when a rebuild has already
            // cleared it again. Otherwise the rows inserted by a rebuild would schedule a sync,
            // whose own rebuild inserts rows again, without end.
            if (win._updating_item_list)
                return;
            QTimer::singleShot(0, &win,
                               safe_slot(
                                   QStringLiteral("_sync_measurement_item_groups_from_tree"),
                                   [&win] { sync_measurement_item_groups_from_tree(win); }, &win, true));
        });
        QObject::connect(tree, &QTreeWidget::currentItemChanged, &win,
                         safe_slot(
                             QStringLiteral("_activate_item_index"),
                             [&win](QTreeWidgetItem* current, QTreeWidgetItem*) {
                                 // There is no current node once the tree has been emptied. A
                                 // group or category node does get through and is passed on as -1.
                                 if (current == nullptr)
                                     return;
                                 tool_controller::_activate_item_index(
                                     win, item_index_from_list_item(win, current), false, true);
                             },
                             &win, true));
        // Needed beside currentItemChanged, which stays silent when the row clicked is already the
        // current one.
        QObject::connect(
            tree, &QTreeWidget::itemClicked, &win,
            safe_slot(
                QStringLiteral("_on_item_clicked_make_active"),
                [&win](QTreeWidgetItem* row, int) { tool_activation::on_item_clicked_make_active(win, row); },
                &win, true));
    }
}

} // namespace kelvoran::ui::item_tree_controller

namespace kelvoran::ui {

// Returns the window's own seams by reference, so a change made through it applies to the window.
// It needs _item_ui to be set and is valid only as long as that object lives.
ItemFlowSeams& item_flow_seams(KelvoranQt& win)
{
    return win._item_ui->seams;
}

} // namespace kelvoran::ui
