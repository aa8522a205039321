#pragma once
// The window's item flows: a new item from a tool button, an edited item from "Edit Selected", and
// the loop the item form runs in while a pitch is measured on the plan. The rules are the core's
// (items/item_edit.h); here the window's state is read, the form is run through the window's
// prompt seam, and the result is stored, numbered, sorted, made active and saved.
//
// Both flows push one undo step ("New item", "Edit item") once the form was accepted and before
// anything changes, so Undo takes back exactly the item change; a cancelled form pushes none.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <optional>

namespace kelvoran::ui {

class ItemSetupDialog;
class KelvoranQt;

namespace item_dialog_controller {

inline constexpr const char* NEW_ITEM_UNDO_NOTE = "New item";
inline constexpr const char* EDIT_ITEM_UNDO_NOTE = "Edit item";

// Runs the form until it is accepted or cancelled; "Measure" closes it for a pitch measured on the
// plan and opens it again afterwards with the measured pitch (unchanged after a cancel).
bool exec_item_setup_dialog(KelvoranQt& win, ItemSetupDialog& dialog);

// The form for a new item of the tool; true when an item was made (it is then active).
bool open_item_setup_new(KelvoranQt& win, const QString& preset_type, const Json& prefill = nullptr);

// Edits the given item, else the tree's current or first selected item, else the active one;
// nothing without one. An opening item is edited in the opening form.
void edit_selected_item(KelvoranQt& win, std::optional<int> row = std::nullopt,
                        const Json& prefill = nullptr);

// Connects "Edit Selected".
void connect_controls(KelvoranQt& win);

} // namespace item_dialog_controller

} // namespace kelvoran::ui
