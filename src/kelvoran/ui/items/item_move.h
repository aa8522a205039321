#pragma once
// Moving measurements between items from the window: selected measurements to another item of their
// type ("Move to item..." of the plan's context menus), all measurements of the tree's item
// ("Move all measurements to item" of the Organize menu, which then offers the emptied item), and
// selected measurements as a new item ("Create new item from selection..."). The rules are the
// core's (items/item_move.h). Each is one undo step pushed after the last question and before any
// record changes; they request the ordinary debounced autosave.

#include <cstddef>
#include <set>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace item_tree_controller {

inline constexpr const char* kMoveToItemUndoNote = "Move measurements to item";
inline constexpr const char* kNewItemFromMeasurementUndoNote = "New item from measurement";

// The measurements an item action works on, as indices into measurements: those with the given ids,
// else the selected ones, else the one in vertex edit; each replaced by its primary measurement
// (a cut-out by its Area twin), without repeats, in list order.
std::vector<std::size_t> selected_measurements_for_item_action(KelvoranQt& win,
                                                               const std::set<int>& explicit_ids = {});

// Moves the measurements of the action (ids given, else the selection) to an item of their type
// chosen in "Move to item"; true when anything moved. The moved ones stay selected (one of them in
// vertex edit) under their item, which becomes active.
bool move_selected_measurements_to_item(KelvoranQt& win, const std::set<int>& measurement_ids = {});

// "Move all measurements to item": every measurement of the one item selected in the tree, then the
// question whether to delete that item, now empty.
void action_move_selected_item_measurements_to_item(KelvoranQt& win);

// "Create new item from selection...": a copy of the first measurement's item under a new name,
// holding the measurements of the action.
void make_selected_measurements_new_item(KelvoranQt& win, const std::set<int>& measurement_ids = {});

// Connects the Organize menu's "Move all measurements to item".
void connect_move_controls(KelvoranQt& win);

} // namespace item_tree_controller

} // namespace kelvoran::ui
