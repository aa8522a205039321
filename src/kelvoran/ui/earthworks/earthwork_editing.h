#pragma once
// Changing earthworks that exist: dragging a vertex of the earthwork in vertex edit (one undo step
// per drag, the earthwork recalculated and drawn on every move, the lists brought up to date on the
// release) and deleting earthworks by the list's or the plan's selection.

#include "kelvoran/earthworks/earthwork_edits.h"

#include <QPointF>

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

QT_BEGIN_NAMESPACE
class QMouseEvent;
QT_END_NAMESPACE

namespace kelvoran {
struct EarthworkMeasurement;
}

namespace kelvoran::ui {

class KelvoranQt;

namespace earthwork_editing {

// The vertex of the earthwork in edit moves to the point; the earthwork is recalculated and drawn
// again. An invalid index, or no earthwork in edit, changes nothing.
void apply_handle_move(KelvoranQt& win, int index, const QPointF& point);

// The table's row of the earthwork at the index selected again without its signal, so that the
// handles and the form stay as they are.
void reselect_row(KelvoranQt& win, std::size_t index);

// The earthworks a drag step of the one given may draw differently: itself and those on its page
// whose box meets the box over its outline at the drag's start and now (overlap fills, deductions).
std::set<int> drag_dependents(const KelvoranQt& win, const EarthworkMeasurement& dragged);

// A left press on an earthwork handle: undo step "Edit earthwork geometry" and the drag begins.
// False for any other press.
bool handle_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point);
// The drag's moves and its release; false while nothing is dragged.
bool drag_move(KelvoranQt& win, QMouseEvent* event, const QPointF& point);
bool drag_release(KelvoranQt& win, QMouseEvent* event, const QPointF& point);

// Where a deletion comes from decides what it takes. The list (tree, table, "Delete selected")
// takes the table's selected rows with the plan's selection; the plan takes only what is selected
// on it (selected graphics and the earthwork in edit), since the hidden table still holds the row of
// an earlier click; the earthwork menu takes its own earthwork.
enum class DeleteSource { List, Plan, Menu };

// The ids a deletion from the source would remove.
std::set<int> ids_to_delete(const KelvoranQt& win, DeleteSource source, std::optional<int> menu_id = std::nullopt);

// Undo step "Delete earthwork", the earthworks out of the list and of every view set, the page,
// tables and summaries brought up to date. Nothing without the earthworks table or without ids.
void delete_selected_earthworks(KelvoranQt& win, DeleteSource source = DeleteSource::List,
                                std::optional<int> menu_id = std::nullopt);

// The earthworks of the ids out of the list and of every view set, the handles gone when the
// earthwork in edit is among them; the tables, the page and the summaries follow. No undo step.
void remove_earthworks(KelvoranQt& win, const std::set<int>& ids);

// The rows of the "Elevation ranges" table chosen by its selected cells and current row, each with
// the kinds its cells name: both for the "Range" cell or the current row alone.
std::vector<LevelRangeChoice> chosen_level_ranges(const KelvoranQt& win);
// Delete in that table: the height marks of the chosen kinds in the chosen ranges, as one undo
// step "Delete height marks".
void delete_selected_level_ranges(KelvoranQt& win);

// Binds the side panel's "Delete selected".
void connect_controls(KelvoranQt& win);

inline constexpr const char* kEditGeometryUndo = "Edit earthwork geometry";
inline constexpr const char* kDeleteUndo = "Delete earthwork";
inline constexpr const char* kDeleteMarksUndo = "Delete height marks";

} // namespace earthwork_editing

} // namespace kelvoran::ui
