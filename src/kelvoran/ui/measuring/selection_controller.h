#pragma once
// The selected measurements of the plan: which they are (their graphics selected in the scene, or the
// one in vertex edit, under the focus filter), Ctrl- and Shift-clicks that toggle them, the graphic
// under a point, and deleting the selection with its cascades (decided by the core's
// measurement_delete) as one undo step.

#include <QPointF>

#include <optional>
#include <set>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
class QMouseEvent;
QT_END_NAMESPACE

namespace kelvoran {
struct Measurement;
struct Point;
struct PickScope;
struct SelectRect;
} // namespace kelvoran

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace selection_controller {

// The window's focus and page, as a pick reads them.
PickScope pick_scope(const KelvoranQt& win);

// The measurement a click at the point picks (measurement_at_point under pick_scope), through the
// window's index of the page's measurements, which it builds when there is none.
std::optional<int> pick_at(KelvoranQt& win, const Point& point);
// Drops that index; the next pick builds it again. Whatever moves, adds or removes a measurement of
// the page calls it.
void forget_pick_index(KelvoranQt& win);

std::set<int> current_selected_measurement_ids(const KelvoranQt& win);
// The current page's measurements of the items selected in the item tree, when two or more are,
// hidden items and the focus filter aside.
std::set<int> selected_item_page_measurement_ids(const KelvoranQt& win);
// What move, rotate, mirror, copy and offset act on: the selected ids, else those of the items
// selected in the tree.
std::set<int> command_measurement_ids(const KelvoranQt& win);
// Selects or deselects the measurement's graphics; its label group is always deselected.
void set_measurement_graphics_selected(KelvoranQt& win, int id, bool selected);
// Flips the measurement's selection and leaves vertex edit; "{count} measurement(s) selected.".
void toggle_measurement_selection(KelvoranQt& win, int id);
void clear_all_measurement_selection_state(KelvoranQt& win);
void remove_measurement_graphics_by_ids(KelvoranQt& win, const std::set<int>& ids);

// One graphics item under the point (a 4 by 4 box), or null.
QGraphicsItem* item_at(KelvoranQt& win, const QPointF& scene_point);
// The measurement whose id the item carries in slot 0, or null.
const Measurement* measurement_from_graphics_item(const KelvoranQt& win, const QGraphicsItem* graphic);

// Deletes the selected measurements: asks from 25 on, one undo step "Delete measurements", then
// offers to delete the items left empty, redraws, requests a summary refresh and writes the pending
// autosave at once.
void delete_selected_measurements(KelvoranQt& win);

// Offers to delete those of the items that no measurement names any more: one asks "Delete empty
// item" (Yes/No, No by default), several "Delete empty items" ("Delete all" by default, "Keep
// all"). The chosen items are deleted without undo steps of their own (the caller's step restores
// them) and the tree is rebuilt; true when any was deleted.
bool prompt_delete_empty_items_after_measurements(KelvoranQt& win, const std::set<int>& item_indices);

// The rubber-band rectangle: from left to right a window (wholly inside), from right to left a
// crossing; Ctrl adds, Shift removes.
void start_rect_select(KelvoranQt& win);
void finish_rect_select(KelvoranQt& win, const SelectRect& rect, bool crossing, bool additive = false,
                        bool subtractive = false);

// A press while idle, selecting or editing: vertex handles, Ctrl/Shift toggles, then the measurement
// (or line) there into vertex edit, and last the phase there into phase editing.
bool select_press(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point);

// The click selection of the idle, select and edit modes, and the rectangle's presses, moves and
// releases.
void register_tool_handlers(ToolHandlers& table);
// The plan toolbar's "Select".
void connect_controls(KelvoranQt& win);

inline constexpr int kDeleteAskFrom = 25;
inline constexpr const char* kDeleteUndoNote = "Delete measurements";

} // namespace selection_controller

} // namespace kelvoran::ui
