#pragma once
// The Earthworks panel's list: the tree of earthwork rows (one per definition, in named groups,
// each with an eye), the hidden table whose selection is the shared earthwork selection, the side
// form that loads and writes back the chosen earthwork, and the focus operations of the View and
// More menus (highlight, isolate, hide and show all, height marks).

#include <QString>

#include "kelvoran/geometry/geometry_utils.h"

#include <optional>
#include <set>
#include <vector>

QT_BEGIN_NAMESPACE
class QPoint;
class QTreeWidgetItem;
QT_END_NAMESPACE

namespace kelvoran {
struct EarthworkPickScope;
struct PickScope;
} // namespace kelvoran

namespace kelvoran::ui {

class KelvoranQt;

namespace earthwork_tree {

inline constexpr int INDEX_ROLE = 0x0100;     // Qt::UserRole: index of the first earthwork
inline constexpr int ID_ROLE = 0x0101;        // its id
inline constexpr int IDS_ROLE = 0x0102;       // ids of every earthwork of the row
inline constexpr int KIND_ROLE = 0x0100 + 10; // "item" or "group"

void rebuild_items_list(KelvoranQt& win);
// The tree put right in place after an edit: only the rows that differ from what a rebuild would
// show are taken out, added or filled again; a rebuild when the groups or the order of the rows
// that stay changed. With the ids of the earthworks the edit added, changed or removed, only their
// rows are read again (and the places of the rows after the first place the list changed), unless
// more than those changed.
void update_items_list(KelvoranQt& win, const std::set<int>* changed = nullptr);

// Row look-ups; unreadable data counts as absent.
int index_from_list_item(const KelvoranQt& win, const QTreeWidgetItem* node);
std::vector<int> indices_from_list_item(const KelvoranQt& win, const QTreeWidgetItem* node);
int selected_row_from_table(const KelvoranQt& win);
int selected_row(const KelvoranQt& win);

bool visibility_hit(const KelvoranQt& win, const QTreeWidgetItem* node, const QPoint& pos);
void toggle_visibility(KelvoranQt& win, QTreeWidgetItem* node);
// The groups as the tree shows them after a drag and drop; nothing during a rebuild.
void sync_groups_from_tree(KelvoranQt& win);

std::set<int> selected_ids_for_focus(const KelvoranQt& win);
QString names_for_ids(const KelvoranQt& win, const std::set<int>& ids);

void toggle_selected_highlight(KelvoranQt& win);
void toggle_selected_isolate(KelvoranQt& win);
void clear_focus_modes(KelvoranQt& win);
void hide_all_items(KelvoranQt& win);
void unhide_all_items(KelvoranQt& win);
void refresh_label_controls(KelvoranQt& win);
void toggle_level_marks(KelvoranQt& win);
// Ends vertex edit, edge and slope selection, the template and highlight and isolate; no redraw.
void clear_active_focus(KelvoranQt& win);

// The side form from an earthwork, lengths in the display unit; a failing field is skipped.
void load_form(KelvoranQt& win, int index);
void on_item_row_changed(KelvoranQt& win, int index);
void on_selected(KelvoranQt& win);
void update_selected_from_form(KelvoranQt& win);
// A click on a row: the tool armed to draw another earthwork of its definition, with the
// earthwork's own settings as the template ("Earthworks: {name} active for measuring.").
void activate_item_for_measuring(KelvoranQt& win, int index);

// A unit switch: the side form's length fields keep their metres in the new unit.
void convert_form_lengths(KelvoranQt& win, const QString& from_system, const QString& to_system);

// The shown page, the hidden and isolated earthworks and the height-mark switch as a pick reads
// them, with the screen reach of the measurements' scope.
EarthworkPickScope pick_scope(const KelvoranQt& win, const PickScope& measurements);

// The earthwork a plan click at the point means, when it beats the measurement the click picked
// (none when that measurement wins or nothing is there).
std::optional<int> plan_pick_earthwork(KelvoranQt& win, const Point& point,
                                       std::optional<int> measurement_id);
// A plain click on an earthwork: its table row is selected, which loads it and starts its edit.
void click_on_plan(KelvoranQt& win, int id);
// A Ctrl- or Shift-click: the earthwork's graphics flip their selection and vertex edit ends;
// "{n} earthwork object(s) selected.".
void toggle_graphic_selection(KelvoranQt& win, int id);

// Binds the tree, the table, the eye and the View and More menus.
void connect_controls(KelvoranQt& win);

inline constexpr const char* kEditStatus = "Earthworks edit: drag points. Use Apply to update values.";

} // namespace earthwork_tree

} // namespace kelvoran::ui
