#pragma once
// Making an item active arms the plan tool its type needs; Esc leaves the current tool. The rules
// are the core's (item_arming, plan_keys); this is where they meet the window's state and widgets.

#include <QString>

namespace kelvoran::ui {

class KelvoranQt;
}

QT_BEGIN_NAMESPACE
class QKeyEvent;
class QTreeWidgetItem;
QT_END_NAMESPACE

namespace kelvoran::ui {

namespace tool_activation {

// Makes the item at index active and arms its tool: false for an index outside the list, with
// nothing changed. With update_selection its tree row becomes current without reporting it.
// keep_opening: the opening press re-activating its own item, the one case in which a plain
// Count item keeps the opening tool.
bool activate_item_index(KelvoranQt& win, int index, bool update_selection = false,
                         bool refresh_sublayers = true, bool keep_opening = false);

// A click on a row of the item tree. The press made the row current, which activated its item
// already; the click then re-arms an opening or finish-layer item's own tool and redraws. A row
// that was current but not active (after Esc) is activated here, through the window's activation
// entry, and the sub-component table follows 120 ms later. Group and category rows do nothing.
void on_item_clicked_make_active(KelvoranQt& win, QTreeWidgetItem* row);

inline constexpr int kItemClickTableRefreshMs = 120;

// The cut-out tool waiting for the area it subtracts from.
void activate_cutout_tool(KelvoranQt& win);

// Asks how a finish layer is added; drawing by hand first makes sure the item has a height.
void activate_finish_layer_item(KelvoranQt& win, int index);
// True when the item has, or is given, a height above 0. A height given here is an edit of the
// item: it takes an undo step and reaches the autosave.
bool ensure_finish_layer_manual_height(KelvoranQt& win, int index);

// Esc: leaves the current mode; in the idle and drawing modes the general reset.
void cancel_active_measurement_tool(KelvoranQt& win);

// The window's keys: true when the key was taken and goes no further.
bool on_key_press(KelvoranQt& win, QKeyEvent* event);

inline constexpr const char* kSelectionClearedStatus = "Selection cleared.";
inline constexpr const char* kFinishLayerTitle = "Finish Layer";
inline constexpr const char* kFinishLayerByWallSide = "Click existing wall side";
inline constexpr const char* kFinishLayerByHand = "Draw manually like Wall";

} // namespace tool_activation

} // namespace kelvoran::ui
