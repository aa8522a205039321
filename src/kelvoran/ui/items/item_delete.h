#pragma once
// Deleting take-off items from the "Used Items" tree: one item with its measurements (the cascades
// and the index shift are the core's, items/item_delete.h), the panel's "Delete" button and the
// Delete key on the tree, and the Organize menu's "Remove items without measurements".
//
// The button and the key push one "Delete item" undo step per deleted item; the clean-up pushes one
// step for all of them; the empty-item prompt after a deletion or a move of measurements deletes
// within the step of the operation that asked. Every deletion writes the autosave at once.

#include <set>

namespace kelvoran::ui {

class KelvoranQt;

namespace item_tree_controller {

inline constexpr const char* kDeleteItemUndoNote = "Delete item";
inline constexpr const char* kCleanEmptyItemsUndoNote = "Clean empty used items";

// Deletes the item at idx with its measurements: false, with nothing changed, for an index outside
// the list. Unless push_undo is false the undo step "Delete item" comes first. It neither rebuilds
// the tree nor redraws, refreshes the summaries or saves: every caller does that afterwards.
bool delete_item(KelvoranQt& win, int idx, bool push_undo = true);

// The Delete key and the panel's "Delete" button (force_items): with items selected in the tree and
// either forced or the tree focused, asks "Delete item" and deletes them from the highest index
// down, then rebuilds the tree, renders the page, requests a summary refresh and writes the
// autosave at once. Otherwise the selected measurements are deleted instead.
void on_delete_pressed(KelvoranQt& win, bool force_items = false);
void action_delete_selected_item(KelvoranQt& win);

// "Remove items without measurements": asks "Clean used items" with a preview of their names, then
// deletes them all as one undo step.
void action_delete_empty_used_items(KelvoranQt& win);

// Connects the panel's "Delete" and the Organize menu's clean-up.
void connect_delete_controls(KelvoranQt& win);

} // namespace item_tree_controller

} // namespace kelvoran::ui
