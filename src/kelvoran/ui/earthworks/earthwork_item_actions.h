#pragma once
// The Earthworks panel's row buttons that work on the chosen earthwork: "Set code" (also a double
// click on the table's first column), "Edit item" with the item dialog, and "Item tool", which
// opens the earthwork's sub-rows in the Takeoff Types tab. A code or item change is one undo step,
// taken before the earthwork changes, so that Undo takes back only that change.

namespace kelvoran::ui {

class KelvoranQt;

namespace earthwork_item_actions {

// The code picker with free text; the code goes into the side form and, with an earthwork chosen,
// into its class and code ("Set earthwork code").
void pick_selected_code(KelvoranQt& win);
// The item dialog on the chosen earthwork; OK writes it back ("Edit earthwork item") and shows
// "Earthwork item updated: {name}".
void edit_selected_item(KelvoranQt& win);
// The chosen earthwork as the edit target of the Takeoff Types tab; "Item tool: {name}".
void open_selected_tool(KelvoranQt& win);

// Binds "Set code", "Edit item", "Item tool" and the table's double click.
void connect_controls(KelvoranQt& win);

inline constexpr const char* kSetCodeUndo = "Set earthwork code";
inline constexpr const char* kEditItemUndo = "Edit earthwork item";

} // namespace earthwork_item_actions

} // namespace kelvoran::ui
