#pragma once
// The "Used Items" tree of the window: the re-sort with the tree rebuilt from the core's
// description, keeping the selection, the current row, the expansion and the scroll position by
// item identity; the small tree functions the item and measuring parts call; and the display
// groups (new group, ungroup, the groups a drag and drop leaves).
//
// Tree nodes carry their kind ("item", "group", "category") under KIND_ROLE; item rows carry the
// item's index at build time under Qt::UserRole and its identity under IDENTITY_ROLE, and every
// lookup resolves the identity first, so a row keeps pointing at its item after the list changed.

#include "kelvoran/items/item_order.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QString>
#include <Qt>

#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace item_tree_controller {

inline constexpr int INDEX_ROLE = Qt::UserRole;
inline constexpr int IDENTITY_ROLE = Qt::UserRole + 1;
inline constexpr int KIND_ROLE = Qt::UserRole + 10;

// The window's item focus (active, cut-out tool, highlight and isolate), lent to the core's index
// translations and given back afterwards.
ItemFocusIndices item_focus_indices(const KelvoranQt& win);
void set_item_focus_indices(KelvoranQt& win, const ItemFocusIndices& focus);

// Re-sorts the items, translates every stored item index and rebuilds the tree.
void rebuild_items_list_sorted(KelvoranQt& win);

// The current index of a node's item: -1 for no node or a group or category node; the index of the
// item with the node's identity; else the stored index when it lies in the list; else -1.
int item_index_from_list_item(const KelvoranQt& win, const QTreeWidgetItem* node);
// Every node of a tree, depth first, parents before children.
std::vector<QTreeWidgetItem*> iter_tree_items(const QTreeWidget* tree);
// The first node whose item index is idx, or null.
QTreeWidgetItem* tree_item_for_measurement_index(const KelvoranQt& win, int idx);
// The valid item indices of the node and every node below it, in walk order, without repeats.
std::vector<int> measurement_item_indices_under_tree_item(const KelvoranQt& win, const QTreeWidgetItem* node);
// The valid indices of the selected item rows, without repeats.
std::vector<int> selected_measurement_item_indices(const KelvoranQt& win);
// The current row's index when valid, else the active item, else -1.
int current_measurement_item_index(const KelvoranQt& win);
// Makes the row of idx the current node; nothing when no row has it.
void set_current_measurement_item_index(KelvoranQt& win, int idx);

// The active item's row bold in #ff5555, the previously active row back to normal.
void refresh_item_list_highlight(KelvoranQt& win);

// "New group" and "Ungroup" for scope "measurements" (any other scope acts on the earthworks).
void create_item_group(KelvoranQt& win, const QString& scope);
void ungroup_selected_items(KelvoranQt& win, const QString& scope);
// The groups as the tree shows them after a drag and drop; nothing during a rebuild.
void sync_measurement_item_groups_from_tree(KelvoranQt& win);

// The change notices' subscriber: a replaced project drops the focus of the old one and ends a
// pending pitch wait; every change the tree shows rebuilds it.
void on_change(KelvoranQt& win, Change changes);

// Gives up an item form's wait for a pitch measured on the plan: the form's loop ends as cancelled.
void end_pitch_wait(KelvoranQt& win);

// The entry of a panel button's menu built for that pending operation, or null.
QAction* organize_entry(QPushButton* button, const char* operation);

// Connects the Organize menu's group entries, the tree's current-row change and its moved rows.
void connect_controls(KelvoranQt& win);

} // namespace item_tree_controller

} // namespace kelvoran::ui
