/*
 * Builds the description of the item tree in two passes. The first makes a node for each usable
 * group name; the second walks the items, finds or creates the node each belongs under, and adds
 * one row per item. Nodes and rows refer to each other by index into the two vectors, not by
 * pointer, since both grow while the tree is built. Figures are taken from the sort result by item
 * position, so that result has to belong to the same list in the same order.
 */
#include "kelvoran/items/item_tree.h"

#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/project_state.h"

#include <QHash>

namespace kelvoran {

namespace {

// The single index and the set work side by side; being named by either is enough.
bool in_focus(int index, const std::optional<int>& single, const std::set<int>& many)
{
    return (single && *single == index) || many.count(index) > 0;
}

} // namespace

// Parts with nothing to say are left out. "Wall A" with 2 sub-components, 3 marked of 5 and
// highlighted reads "Wall A (2 sub) [3/5]  [H]". The marked count is not capped, so it can exceed
// the quantity.
QString item_row_text(const Item& item, int sub_count, int marked, bool highlighted, bool isolated)
{
    // The name is joined on rather than passed through arg(), so a "%1" inside a name stays as
    // typed.
    QString text = item.name;
    if (sub_count > 0)
        text += QStringLiteral(" (%1 sub)").arg(sub_count);
    if (item.opening_spec_qty > 0)
        text += QStringLiteral(" [%1/%2]").arg(marked).arg(item.opening_spec_qty);
    if (highlighted)
        text += QStringLiteral("  [H]");
    if (isolated)
        text += QStringLiteral("  [I]");
    return text;
}

QString item_row_category_color(const ProjectState& state, const ItemOrderResult& order, int index)
{
    // An index outside the list gives white instead of reading past the end.
    if (index < 0 || static_cast<std::size_t>(index) >= state.items.size())
        return QStringLiteral("#ffffff");
    const Item& item = state.items[static_cast<std::size_t>(index)];
    // Same choice of key as in describe_item_tree: the sort's key if there is one for this
    // position, else worked out afresh. The two have to agree, or a row would change colour
    // depending on which function was asked.
    const QString key = static_cast<std::size_t>(index) < order.category_keys.size()
                            ? order.category_keys[static_cast<std::size_t>(index)]
                            : measurement_item_category_key(item, state.measurements, state.items);
    return category_color_hex(key, item.typ);
}

ItemTreeDescription describe_item_tree(const ProjectState& state, const ItemOrderResult& order,
                                       const ItemTreeFocus& focus)
{
    ItemTreeDescription tree;
    const std::vector<Item>& items = state.items;

    QHash<QString, int> group_node;
    for (const QString& raw : state._measurement_item_group_order) {
        // Names are trimmed, and blank or repeated ones are skipped: " A", "A" and "" make a
        // single node.
        const QString name = raw.trimmed();
        if (name.isEmpty() || group_node.contains(name))
            continue;
        // The size before the push is the position the new node will get, so it must be read
        // first.
        group_node.insert(name, static_cast<int>(tree.nodes.size()));
        ItemTreeNode node;
        node.kind = ItemTreeNode::Kind::Group;
        node.text = name;
        node.background = QString::fromLatin1(kTreeGroupBackground);
        tree.nodes.push_back(std::move(node));
    }

    // Kept apart from group_node, so a category whose heading equals a group's name still gets a
    // node of its own.
    QHash<QString, int> category_node;
    tree.rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const int index = static_cast<int>(i);
        const QString key = i < order.category_keys.size()
                                ? order.category_keys[i]
                                : measurement_item_category_key(item, state.measurements, items);
        const QString category_color = category_color_hex(key, item.typ);

        int node_index = -1;
        const QString group = group_name_for_key(state._measurement_item_groups, item_group_key(item));
        // A group name that has no node gives -1, and the item then goes under its category
        // instead of being lost.
        if (!group.isEmpty())
            node_index = group_node.value(group, -1);
        if (node_index < 0) {
            const QString heading = category_heading(key, item.typ);
            // Nodes are found by heading, not by key. Keys that share a heading share one node,
            // which keeps the colour of the first item that created it.
            node_index = category_node.value(heading, -1);
            if (node_index < 0) {
                node_index = static_cast<int>(tree.nodes.size());
                category_node.insert(heading, node_index);
                ItemTreeNode node;
                node.kind = ItemTreeNode::Kind::Category;
                node.text = heading;
                node.background = category_color;
                tree.nodes.push_back(std::move(node));
            }
        }

        const bool hidden = state._hidden_items.count(index) > 0;
        const bool highlighted = in_focus(index, focus.highlight_item_index, focus.highlight_item_indices);
        const bool isolated = in_focus(index, focus.isolate_item_index, focus.isolate_item_indices);
        int sub_count = static_cast<int>(item.subcomponents.size());
        // The table's row count is a stand-by for items with no sub-components of their own; where
        // the item has some, their number wins.
        if (sub_count == 0) {
            const auto rows = focus.table_sub_rows.find(index);
            if (rows != focus.table_sub_rows.end())
                sub_count = rows->second;
        }
        const int marked = i < order.measurement_counts.size() ? order.measurement_counts[i] : 0;
        const double total = i < order.measured_totals.size() ? order.measured_totals[i] : 0.0;

        ItemTreeRow row;
        row.index = index;
        row.uid = item.uid();
        row.text = item_row_text(item, sub_count, marked, highlighted, isolated);
        row.hidden = hidden;
        row.text_color = hidden ? QString::fromLatin1(kTreeHiddenText) : category_color;
        row.background = QString::fromLatin1(hidden ? kTreeHiddenBackground : kTreeRowBackground);
        // The later assignment wins, so isolated beats highlighted and highlighted beats hidden.
        // This touches the background alone; a hidden row keeps its grey text.
        if (highlighted)
            row.background = QString::fromLatin1(kTreeHighlightBackground);
        if (isolated)
            row.background = QString::fromLatin1(kTreeIsolateBackground);
        row.bold = highlighted || isolated || (focus.active_item_index && *focus.active_item_index == index);
        // Marks items with nothing measured. Written as a negation so that a NaN total counts as
        // unmeasured too, which total <= 0.0 would miss.
        row.italic = !(total > 0.0);
        row.node = node_index;

        // Taken after any new node was added in this round, because a push into tree.nodes can
        // move its elements and leave an earlier reference dangling.
        ItemTreeNode& node = tree.nodes[static_cast<std::size_t>(node_index)];
        // Reads the row's future position, so it has to come before the push into tree.rows below.
        node.rows.push_back(static_cast<int>(tree.rows.size()));
        if (!hidden)
            node.any_visible = true;
        tree.rows.push_back(std::move(row));
    }
    return tree;
}

} // namespace kelvoran
