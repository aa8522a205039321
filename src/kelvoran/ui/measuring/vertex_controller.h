#pragma once
// Vertex editing on the plan: one measurement in vertex edit with a handle on every vertex, handles
// dragged (one undo step "Edit geometry" per drag, the measurement redrawn live), Shift-clicks and
// the measurement menu's "Add point" and "Delete point", and the cut-out's hole in its parent kept
// in step on the way. The geometry is the core's (vertex_edit.h); here the handles, the undo steps,
// the redraws and the status line.

#include <QPointF>

#include <cstddef>
#include <optional>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
class QMouseEvent;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace vertex_controller {

// Puts the measurement into vertex edit: mode `edit`, the page redrawn, its outline and one handle
// per vertex, the edit status.
void _enter_edit_mode(KelvoranQt& win, int measurement_id);
void _create_handle(KelvoranQt& win, const QPointF& scene_point, int vertex_index);
// Removes every handle and the selection outline; nothing is dragged afterwards.
void _clear_edit_handles(KelvoranQt& win);
// The nearest handle the mode lets a press grab, within 7.5 screen pixels; null when none.
QGraphicsItem* _nearest_edit_handle_at_point(KelvoranQt& win, const QPointF& scene_point);
// Moves that vertex of the measurement in vertex edit and redraws it (and a cut-out's parent) live.
void _apply_handle_move(KelvoranQt& win, int vertex_index, const QPointF& scene_point);
// A Shift-click in vertex edit: deletes the vertex under the nearest handle or adds one on the
// nearest segment. True when handled.
bool _edit_active_measurement_point(KelvoranQt& win, const QPointF& scene_point, bool delete_point);

// The measurement menu's "Add point" and "Delete point" at the right-click's scene point, acting on
// that measurement and leaving it in vertex edit with fresh handles; one undo step "Edit geometry".
// A delete at the type's minimum changes nothing. False when no measurement has the id.
bool action_add_point(KelvoranQt& win, int measurement_id, const QPointF& scene_point);
bool action_delete_point(KelvoranQt& win, int measurement_id, const QPointF& scene_point);

// The cut-out links on the window's measurements (indices into them), for the other edits.
std::optional<std::size_t> _ensure_cutout_parent_link(KelvoranQt& win, std::size_t cutout_index);
std::optional<std::size_t> _sync_cutout_to_parent(KelvoranQt& win, std::size_t cutout_index,
                                                  bool remove = false);
// Under the window's focus, on the cut-out's own page whatever page is shown.
std::optional<std::size_t> _bind_cutout_to_parent_at_current_position(KelvoranQt& win,
                                                                      std::size_t cutout_index);

void _request_measurement_view_update(KelvoranQt& win);

// The vertex steps of a left press while idle, selecting or in vertex edit, before any pick: a
// Shift-click in vertex edit edits a point, a press on a handle starts dragging it. True when
// handled.
bool handle_press(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point);

// The drag's moves and its release while idle, selecting or in vertex edit.
void register_tool_handlers(ToolHandlers& table);

} // namespace vertex_controller

} // namespace kelvoran::ui
