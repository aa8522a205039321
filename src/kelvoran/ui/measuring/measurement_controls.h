#pragma once
// What the user changes about the look of the plan's measurements: the label mode, the tool labels
// and the label style (the labels button, its menu and the "Label style" dialog), and the item
// focus (the eye icons of the item tree, hide and show, "Highlight", "Isolate", "Clear"). Each
// change stores its state, redraws the page (the rebuild, then the opacity pass) and says so on
// the status line.

#include "kelvoran/base/json_io.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QObject;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace measurement_controls {

// ---- Labels -------------------------------------------------------------------------------------

// A mode other than the four becomes "all". Refreshes the buttons, redraws and asks for an autosave.
void set_measurement_label_mode(KelvoranQt& win, const QString& mode);
// Adds or removes a tool key, then switches to mode "tools" (also when none is left).
void set_measurement_label_tool(KelvoranQt& win, const QString& tool, bool enabled);
void clear_measurement_label_tools(KelvoranQt& win);
// Checks each tool entry exactly when its key is chosen, without running its handler.
void sync_label_tool_actions(KelvoranQt& win);
// Stores the style normalised; with refresh the page is redrawn, with autosave one is asked for.
void set_measurement_label_style(KelvoranQt& win, const Json& style, bool refresh = true,
                                 bool autosave = true);
// The "Label style" dialog; OK stores what it shows.
void action_edit_measurement_label_style(KelvoranQt& win);

// ---- Item focus ---------------------------------------------------------------------------------

// Presses on the tree's eye icons call toggle with the row; the release after such a press is
// swallowed (through *swallow when given). A failure is logged under where and the press counts as
// handled. Returns the filter, or null without a tree.
QObject* install_tree_eye_filter(KelvoranQt& win, QTreeWidget* tree, bool* swallow,
                                 std::function<void(QTreeWidgetItem*)> toggle, const QString& where);
// Whether a viewport point of the tree falls on the node's eye icon.
bool tree_visibility_icon_hit(const QTreeWidget* tree, const QTreeWidgetItem* node, const QPoint& pos);
// The eye click on a node: all of a group's items, the selection when the row is part of it, else
// the row's item; hidden when any target is shown, else shown.
void toggle_item_visibility(KelvoranQt& win, QTreeWidgetItem* node);
void hide_selected_items(KelvoranQt& win);
void unhide_selected_items(KelvoranQt& win);
void hide_all_items(KelvoranQt& win);
void unhide_all_items(KelvoranQt& win);
void toggle_selected_item_highlight(KelvoranQt& win);
void toggle_selected_item_isolate(KelvoranQt& win);
void clear_item_focus_modes(KelvoranQt& win);
// Ends an isolate; true when one was on. With render the tree and the page are drawn again.
bool clear_item_isolate_state(KelvoranQt& win, bool render = false);
// Eye icons and row colours of the given rows (all without indices), their parents' eyes.
void update_measurement_item_tree_visibility(
    KelvoranQt& win, const std::optional<std::vector<int>>& item_indices = std::nullopt);
// The page's measurements drawn again without drawing the page.
void apply_measurement_visibility_fast(KelvoranQt& win);
// "Highlight" and "Isolate" lit by the state, the labels button's text and the tool check marks.
void refresh_item_focus_buttons(KelvoranQt& win);

// Change notices: a replaced project or a restored snapshot has its label style normalised and
// the labels button and tool entries show its settings.
void on_change(KelvoranQt& win, Change changes);

// Connects the labels menus, the View menu's focus entries, the focus buttons and the eye icons.
void connect_controls(KelvoranQt& win);

} // namespace measurement_controls

} // namespace kelvoran::ui
