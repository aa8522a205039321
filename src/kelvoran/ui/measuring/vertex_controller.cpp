/*
 * Carries one measurement through vertex editing, from the press on a handle to the autosave after
 * the release. _enter_edit_mode sets the mode and the edited id and builds the handles;
 * handle_press then takes the undo step and keeps the grabbed handle with the starting points.
 * drag_move passes positions on to _apply_handle_move, and drag_release compares the outline with
 * the starting points before it refreshes what depends on the shape. Adding or deleting a point
 * goes through record_point_edit and then finish_point_edit, from a Shift-click and from the menu
 * alike. The edited measurement is remembered by id and turned into an index when a step needs it.
 */
#include "kelvoran/ui/measuring/vertex_controller.h"

#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/measuring/vertex_edit.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/value_recompute.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/measuring/measurement_label_layout.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/phases/reference_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPen>

#include <cmath>
#include <utility>

namespace kelvoran::ui::vertex_controller {

namespace mg = measurement_graphics;

namespace {

// Coordinates go over unscaled, so a measurement's points and the handle positions share the
// scene's coordinate system and can be compared directly.
Point plain(const QPointF& p)
{
    return Point{p.x(), p.y()};
}

// Empty both when nothing is in vertex edit and when the remembered id no longer matches a
// measurement, so callers need only one check.
std::optional<std::size_t> edited_index(const KelvoranQt& win)
{
    if (!win._edit_mid)
        return std::nullopt;
    return measurement_index_of_id(win.takeoff_section().measurements, *win._edit_mid);
}

bool is_cutout(const Measurement& m)
{
    return m.typ == QLatin1String("Cutout");
}

// Drawing goes through a replaceable function; when none is set the call does nothing and the
// measurement's data stay as they are.
void redraw_one(KelvoranQt& win, std::size_t index)
{
    if (const auto& redraw = item_flow_seams(win)._redraw_single_measurement)
        redraw(win, static_cast<int>(index));
}

// While a handle moves the redraws ask for no summary refresh and no autosave; the release does.
class LiveRedraw
{
public:
    // The former value is kept rather than assumed false, so guards can nest: an inner one gives
    // back true and only the outermost restores the original state.
    explicit LiveRedraw(KelvoranQt& win)
        : win_(win)
        , before_(win._graphics_ui->_live_edit_redraw)
    {
        win_._graphics_ui->_live_edit_redraw = true;
    }
    // Runs on an exception too, so a failed redraw cannot leave the flag set for the redraws that
    // come after the drag.
    ~LiveRedraw() { win_._graphics_ui->_live_edit_redraw = before_; }
    LiveRedraw(const LiveRedraw&) = delete;
    LiveRedraw& operator=(const LiveRedraw&) = delete;

private:
    KelvoranQt& win_;
    bool before_;
};

// Does nothing for an index past the end or a measurement that is no finish layer, so callers pass
// any edited index. Opening detection is asked for on release only; moves and point edits pass
// false.
void refresh_finish_layer_snapshot(KelvoranQt& win, std::size_t index, bool detect_openings)
{
    if (index >= win.takeoff_section().measurements.size() ||
        !is_finish_layer_measurement(win, win.takeoff_section().measurements[index]))
        return;
    // The snapshot reads the wall's new points through the index.
    quantity_controller::quantity_cache(win).touch();
    refresh_finish_layer_snapshot_area(win, quantity_controller::quantity_cache(win), index, false,
                                       detect_openings);
}

// Handles carry a text tag in the data slot where drawn measurements carry their id, and that tag
// tells the kinds of handle apart.
QString handle_tag(const QGraphicsItem* handle)
{
    return handle != nullptr ? handle->data(mg::SLOT_OWNER).toString() : QString();
}

// Shape and tag must both match, so an ellipse that belongs to a drawn measurement is not taken
// for a handle. Null gives false, which lets callers pass a pick result unchecked.
bool is_vertex_handle(const QGraphicsItem* handle)
{
    return handle != nullptr && handle->type() == QGraphicsEllipseItem::Type &&
           handle_tag(handle) == QLatin1String(kHandleTag);
}

// After a point was added or deleted: the hole, the values, the page and fresh handles.
void finish_point_edit(KelvoranQt& win, std::size_t index, const char* status)
{
    // Edit mode and the reference rows address the measurement by id, so the id is read before the
    // recompute and the rebuild run.
    const int id = win.takeoff_section().measurements[index].id;
    guarded_step(win, nullptr, [&win, index] { refresh_finish_layer_snapshot(win, index, false); });
    std::optional<std::size_t> parent;
    // The parent's hole takes the new points before the values are recomputed and the page is
    // rebuilt. Without a cut-out or a linked parent this stays empty and the extra redraw below is
    // skipped.
    if (is_cutout(win.takeoff_section().measurements[index]))
        parent = sync_cutout_to_parent(win.takeoff_section().measurements, index);
    if (const auto& recompute = item_flow_seams(win)._recompute_measurements_values)
        guarded_step(win, "_recompute_measurements_values", [&win, &recompute] { recompute(win); });
    if (const auto& rebuild = item_flow_seams(win)._rebuild_measurement_graphics)
        guarded_step(win, "_rebuild_measurement_graphics", [&win, &rebuild] { rebuild(win); });
    if (parent)
        guarded_step(win, nullptr, [&win, &parent] { redraw_one(win, *parent); });
    // Fresh handles are needed because the vertex numbers stored on the old ones no longer fit:
    // with vertex 1 of four deleted, the former vertex 2 is now vertex 1, and a drag by its old
    // handle would move the wrong point.
    _enter_edit_mode(win, id);
    // A drawn reference target's rows follow a point added or deleted as they follow a drag.
    guarded_step(win, "refresh_reference_application_rows",
                 [&win, id] { reference_controller::refresh_reference_application_rows(win, id); });
    win.refresh_summaries();
    win.autosave_project();
    // The menu passes null and so sets no text of its own after the edit status.
    if (status != nullptr)
        set_status(win, QString::fromLatin1(status));
}

// A room's gross-area hole takes the room's new outline (or goes, and the room links as a finished
// room would); the gross areas touched are drawn again.
void follow_room_hole(KelvoranQt& win, std::size_t index, const PointList& before)
{
    guarded_step(win, "follow_room_outline", [&win, index, &before] {
        const Measurement& room = win.takeoff_section().measurements[index];
        // The result holds ids, not indices, so each one is looked up again before its redraw and
        // skipped when no measurement has it.
        const std::set<int> changed =
            follow_room_outline(win.takeoff_section().measurements, win.takeoff_section().items, index,
                                before, gross_cutout_scope(win, room.pdf_path, room.page_index));
        for (int id : changed) {
            if (const std::optional<std::size_t> gross =
                    measurement_index_of_id(win.takeoff_section().measurements, id))
                redraw_one(win, *gross);
        }
    });
}

// One undo step "Edit geometry", then the point added on the nearest segment or the nearest vertex
// deleted; whether the points changed.
bool record_point_edit(KelvoranQt& win, std::size_t index, const QPointF& scene_point, bool delete_point)
{
    // Pushed before the cut-out's link or the points are touched, so that the step covers both
    // changes.
    state_controller::push_undo(win, QString::fromLatin1(kEditGeometryUndoNote));
    if (is_cutout(win.takeoff_section().measurements[index]))
        ensure_cutout_parent_link(win.takeoff_section().measurements, index);
    Measurement& m = win.takeoff_section().measurements[index];
    const Point at = plain(scene_point);
    // Both core calls return a complete new point list and leave the measurement alone. A list
    // equal to the old one means nothing was added or deleted, and the function ends before any
    // other data follow.
    PointList changed = delete_point ? delete_point_near(m, at) : insert_point_at(m, at);
    if (changed == m.points)
        return false;
    // The exchange installs the new outline and hands back the old one in a single step; the
    // room's hole needs both, the old as an argument and the new read from the measurement.
    const PointList before = std::exchange(m.points, std::move(changed));
    // Reached only when the points really changed, so an edit without effect leaves the mark as it
    // was.
    m.auto_wall = false;
    follow_room_hole(win, index, before);
    return true;
}

// The menu's point edit: as a Shift-click makes it, silently kept within the type's minimum.
bool menu_point_edit(KelvoranQt& win, int measurement_id, const QPointF& scene_point, bool delete_point)
{
    const std::optional<std::size_t> found =
        measurement_index_of_id(win.takeoff_section().measurements, measurement_id);
    if (!found)
        return false;
    // The result is not consulted: even when no point changed, the measurement has to end up in
    // vertex edit with handles, which finish_point_edit brings about.
    record_point_edit(win, *found, scene_point, delete_point);
    finish_point_edit(win, *found, nullptr);
    return true;
}

// Moves the grabbed handle's graphic first and then the vertex behind it. Without a grabbed handle
// it returns false and changes nothing.
bool drag_move(KelvoranQt& win, QMouseEvent*, const QPointF& scene_point)
{
    QGraphicsItem* handle = win._drag_handle;
    if (handle == nullptr)
        return false;
    // A handle with this flag has its shape drawn around its own origin, so moving its position is
    // enough. Any other ellipse has its rectangle set in scene coordinates: at (100, 50) it
    // becomes the 8 by 8 box from (96, 46) to (104, 54).
    if (handle->flags().testFlag(QGraphicsItem::ItemIgnoresTransformations)) {
        handle->setPos(scene_point);
    } else if (auto* ellipse = dynamic_cast<QGraphicsEllipseItem*>(handle)) {
        ellipse->setRect(QRectF(scene_point.x() - 4.0, scene_point.y() - 4.0, 8.0, 8.0));
    }
    // In the other modes this handler serves, the graphic follows the mouse but no measurement
    // point is changed.
    if (win.mode == ToolMode::Edit && win._edit_mid) {
        bool ok = false;
        // This is the vertex number _create_handle stored. When the slot holds no number, ok stays
        // false and no vertex moves, instead of vertex 0 being moved by mistake.
        const int vertex = handle->data(mg::SLOT_ROLE).toInt(&ok);
        if (ok)
            _apply_handle_move(win, vertex, scene_point);
    }
    return true;
}

// Ends a drag in whatever mode it is: the handle is let go and the project autosaved. The
// refreshes in between need vertex edit and a measurement that still exists.
bool drag_release(KelvoranQt& win, QMouseEvent*, const QPointF&)
{
    if (win._drag_handle == nullptr)
        return false;
    if (win.mode == ToolMode::Edit) {
        if (const std::optional<std::size_t> index = edited_index(win)) {
            // A press and release without movement leaves the outline equal to the starting
            // points, so the room's hole and the reference rows are not worked through for
            // nothing.
            if (win._drag_start_points != win.takeoff_section().measurements[*index].points) {
                follow_room_hole(win, *index, win._drag_start_points);
                const int id = win.takeoff_section().measurements[*index].id;
                guarded_step(win, "refresh_reference_application_rows", [&win, id] {
                    reference_controller::refresh_reference_application_rows(win, id);
                });
            }
            // The order matters: the snapshot is taken from the final points, now with opening
            // detection, then the values are recomputed, and only then is the label drawn from
            // them.
            guarded_step(win, nullptr, [&win, &index] {
                refresh_finish_layer_snapshot(win, *index, true);
                // The label the redraw draws shows the value of the new shape at once.
                if (const auto& recompute = item_flow_seams(win)._recompute_measurements_values)
                    recompute(win);
                LiveRedraw live(win);
                redraw_one(win, *index);
                // The parent's label shows its value with the hole as it is now.
                if (is_cutout(win.takeoff_section().measurements[*index])) {
                    if (const auto parent =
                            ensure_cutout_parent_link(win.takeoff_section().measurements, *index))
                        redraw_one(win, *parent);
                }
            });
            // The index is looked up again by id after the redraws rather than carried over, and
            // the outline is shown only when the measurement is still there.
            guarded_step(win, nullptr, [&win] {
                mg::restore_item_opacities(win);
                if (const std::optional<std::size_t> again = edited_index(win))
                    mg::show_measurement_selection_outline(win, win.takeoff_section().measurements[*again]);
            });
            win.refresh_summaries();
        }
    }
    // Cleared last, because the comparison above needs the starting points. With the handle null,
    // later moves and releases return at once.
    win._drag_handle = nullptr;
    win._drag_start_points.clear();
    win.autosave_project();
    return true;
}

} // namespace

void _create_handle(KelvoranQt& win, const QPointF& scene_point, int vertex_index)
{
    if (win.scene == nullptr)
        return;
    // The ellipse is centred on its own origin, so setPos puts its middle exactly on the vertex
    // and it keeps to that spot at any zoom. A rectangle in scene coordinates would drift off the
    // vertex, since the item ignores the view's scaling.
    auto* handle = new QGraphicsEllipseItem(-kHandleRadiusPx, -kHandleRadiusPx, 2 * kHandleRadiusPx,
                                            2 * kHandleRadiusPx);
    QPen pen(QColor(QStringLiteral("#b88600")));
    pen.setWidthF(1.1);
    handle->setPen(pen);
    handle->setBrush(QColor(QStringLiteral("#ffcc00")));
    // The handle keeps its size on screen at every zoom.
    handle->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
    handle->setZValue(kHandleZ);
    // Tag and vertex number are the handle's only link to the measurement: the tag lets a press
    // recognise it, the number tells drag_move which point to move.
    handle->setData(mg::SLOT_OWNER, QString::fromLatin1(kHandleTag));
    handle->setData(mg::SLOT_ROLE, vertex_index);
    handle->setPos(scene_point);
    win.scene->addItem(handle);
    // The scene owns the handle once it is added; this list only refers to it, and
    // _clear_edit_handles uses it to take the handles away again.
    win._edit_handles.append(handle);
    // The labels of the page keep off the handles.
    measurement_label_layout::request_layout(win);
}

void _clear_edit_handles(KelvoranQt& win)
{
    for (QGraphicsItem* handle : std::as_const(win._edit_handles)) {
        try {
            // Only handles in the window's present scene are deleted here; others are merely
            // dropped from the list. removeItem passes ownership back to the caller, which is why
            // the delete follows.
            if (handle != nullptr && win.scene != nullptr && handle->scene() == win.scene) {
                win.scene->removeItem(handle);
                delete handle;
            }
        } catch (...) {
            // The others still go.
        }
    }
    win._edit_handles.clear();
    // It may point to one of the handles just deleted, so it must not outlive them.
    win._drag_handle = nullptr;
    win._earthwork_edit_id.reset();
    guarded_step(win, nullptr, [&win] { mg::clear_measurement_selection_outline(win); });
}

// Mode and id are set before the rebuild, so the drawing functions already find the window in edit
// state. The old handles go before it as well, so that no pointer to one is left should the
// rebuild empty the scene.
void _enter_edit_mode(KelvoranQt& win, int measurement_id)
{
    win.mode = ToolMode::Edit;
    win._edit_mid = measurement_id;
    _clear_edit_handles(win);
    if (const auto& rebuild = item_flow_seams(win)._rebuild_measurement_graphics)
        guarded_step(win, "_enter_edit_mode_rebuild", [&win, &rebuild] { rebuild(win); });
    const std::optional<std::size_t> index =
        measurement_index_of_id(win.takeoff_section().measurements, measurement_id);
    if (!index)
        return;
    const Measurement& m = win.takeoff_section().measurements[*index];
    // The path is compared only when a PDF is open, as the first test guards the dereference. A
    // measurement on another page gets no extra label redraw.
    const bool on_page = win.pdf_section().current_pdf && m.pdf_path == *win.pdf_section().current_pdf &&
                         m.page_index == win.pdf_section().current_page;
    bool has_label = false;
    // The rebuild may have drawn the measurement without a label; this looks through its graphics
    // for one, and a single redraw follows only when none is found.
    if (const auto found = win._graphics_by_mid.find(measurement_id); found != win._graphics_by_mid.end()) {
        for (const QGraphicsItem* graphic : std::as_const(found->second))
            has_label = has_label || mg::is_label_graphic(graphic);
    }
    if (!has_label && on_page) {
        // Entering edit changes nothing to save.
        guarded_step(win, "_enter_edit_mode_label_redraw", [&win, &index] {
            LiveRedraw live(win);
            redraw_one(win, *index);
        });
    }
    // The selected look is taken off everything drawn, the edited measurement included; the
    // outline shown next marks that one instead.
    for (const auto& [id, graphics] : win._graphics_by_mid)
        selection_controller::set_measurement_graphics_selected(win, id, false);
    if (const std::optional<std::size_t> again =
            measurement_index_of_id(win.takeoff_section().measurements, measurement_id))
        guarded_step(win, nullptr, [&win, &again] {
            mg::show_measurement_selection_outline(win, win.takeoff_section().measurements[*again]);
        });
    // Works on a copy of the points, so the loop does not depend on the measurement list while
    // handles are added and a label layout is requested.
    const PointList points = win.takeoff_section().measurements[*index].points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // A vertex at no readable place gets no handle; the others keep their vertex numbers.
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y))
            _create_handle(win, QPointF(points[i].x, points[i].y), static_cast<int>(i));
    }
    if (!win._graphics_ui->_finish_overlap_focus_ids.empty())
        guarded_step(win, nullptr, [&win] { mg::refresh_finish_overlap_review_markers(win); });
    set_status(win, QString::fromLatin1(kEditModeStatus));
    tool_controller::update_cursor(win);
}

QGraphicsItem* _nearest_edit_handle_at_point(KelvoranQt& win, const QPointF& scene_point)
{
    // The two vectors are filled in step, null handles left out of both, so an index found among
    // the candidates names the right graphic.
    std::vector<QGraphicsItem*> graphics;
    std::vector<HandleCandidate> candidates;
    // Vertex and phase handles compete in one search; the mode passed to nearest_handle settles
    // which of them may be grabbed.
    for (const QList<QGraphicsItem*>* list : {&win._edit_handles, &win._phase_edit_handles}) {
        for (QGraphicsItem* handle : *list) {
            if (handle == nullptr)
                continue;
            graphics.push_back(handle);
            candidates.push_back({plain(handle->scenePos()), handle->isVisible(), handle_tag(handle)});
        }
    }
    if (candidates.empty())
        return nullptr;
    // m11 is the view's horizontal scale, used to turn a screen distance into a scene distance: at
    // a scale of 2, the 7.5 pixels are 3.75 scene units. Without a view it stays 0, and
    // handle_pick_tolerance has to cope with that.
    double scale_x = 0.0;
    if (win.view != nullptr)
        scale_x = win.view->transform().m11();
    const std::optional<std::size_t> best =
        nearest_handle(candidates, plain(scene_point), handle_pick_tolerance(scale_x), win.mode);
    return best ? graphics[*best] : nullptr;
}

void _apply_handle_move(KelvoranQt& win, int vertex_index, const QPointF& scene_point)
{
    const std::optional<std::size_t> index = edited_index(win);
    if (!index)
        return;
    // The link to the parent is settled while the cut-out still has its old outline, before the
    // vertex moves.
    if (is_cutout(win.takeoff_section().measurements[*index]))
        ensure_cutout_parent_link(win.takeoff_section().measurements, *index);
    // A refused move ends the step here with nothing redrawn. The ortho switches are passed along
    // so that the core can constrain the new position.
    if (!move_vertex(win.takeoff_section().measurements[*index], vertex_index, plain(scene_point),
                     tool_controller::ortho_switches(win)))
        return;
    guarded_step(win, nullptr, [&win, &index] { refresh_finish_layer_snapshot(win, *index, false); });
    {
        // The block ends the live state before the view update is requested, and both redraws, the
        // parent's and the measurement's own, fall inside it.
        LiveRedraw live(win);
        if (is_cutout(win.takeoff_section().measurements[*index])) {
            if (const std::optional<std::size_t> parent =
                    sync_cutout_to_parent(win.takeoff_section().measurements, *index))
                guarded_step(win, nullptr, [&win, &parent] { redraw_one(win, *parent); });
        }
        guarded_step(win, nullptr, [&win, &index] { redraw_one(win, *index); });
    }
    _request_measurement_view_update(win);
}

bool _edit_active_measurement_point(KelvoranQt& win, const QPointF& scene_point, bool delete_point)
{
    const std::optional<std::size_t> found = edited_index(win);
    if (!found)
        return false;
    const QString refused = QString::fromLatin1(point_edit_refused_status(delete_point));
    // The refusal is tested before record_point_edit, so a refused click leaves no undo step. It
    // still returns true: the click is used up and must not go on to select something.
    if (point_edit_refused(win.takeoff_section().measurements[*found], delete_point)) {
        set_status(win, refused);
        return true;
    }
    // A fruitless edit keeps its undo step, as every Shift-click past the refusal records one.
    if (!record_point_edit(win, *found, scene_point, delete_point)) {
        set_status(win, refused);
        return true;
    }
    finish_point_edit(win, *found, delete_point ? kPointDeletedStatus : kPointAddedStatus);
    return true;
}

bool action_add_point(KelvoranQt& win, int measurement_id, const QPointF& scene_point)
{
    return menu_point_edit(win, measurement_id, scene_point, false);
}

bool action_delete_point(KelvoranQt& win, int measurement_id, const QPointF& scene_point)
{
    return menu_point_edit(win, measurement_id, scene_point, true);
}

std::optional<std::size_t> _ensure_cutout_parent_link(KelvoranQt& win, std::size_t cutout_index)
{
    return ensure_cutout_parent_link(win.takeoff_section().measurements, cutout_index);
}

std::optional<std::size_t> _sync_cutout_to_parent(KelvoranQt& win, std::size_t cutout_index, bool remove)
{
    return sync_cutout_to_parent(win.takeoff_section().measurements, cutout_index, remove);
}

std::optional<std::size_t> _bind_cutout_to_parent_at_current_position(KelvoranQt& win,
                                                                      std::size_t cutout_index)
{
    return bind_cutout_to_parent_at_current_position(win.takeoff_section().measurements,
                                                     win.takeoff_section().items,
                                                     selection_controller::pick_scope(win), cutout_index);
}

void _request_measurement_view_update(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] {
        // Both calls only schedule painting, so the many requests of a drag are merged by Qt
        // instead of each painting the page.
        if (win.scene != nullptr)
            win.scene->update(win.scene->sceneRect());
        if (win.view != nullptr && win.view->viewport() != nullptr)
            win.view->viewport()->update();
    });
}

bool handle_press(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point)
{
    if (event->button() != Qt::LeftButton)
        return false;
    QGraphicsItem* handle = _nearest_edit_handle_at_point(win, scene_point);
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods.testFlag(Qt::ShiftModifier) && win.mode == ToolMode::Edit && win._edit_mid) {
        // Shift on a vertex handle deletes, Shift elsewhere adds. For a delete the handle's own
        // position is passed instead of the click's, so a click a few pixels off still means
        // exactly that vertex.
        const bool on_vertex = is_vertex_handle(handle);
        return _edit_active_measurement_point(win, on_vertex ? handle->scenePos() : scene_point, on_vertex);
    }
    // The nearest handle may be missing or of another kind. The item directly under the mouse gets
    // a second chance, but only as a vertex handle that suits the mode; otherwise the press is
    // left to others.
    if (!is_vertex_handle(handle)) {
        QGraphicsItem* under = selection_controller::item_at(win, scene_point);
        if (!is_vertex_handle(under) || !handle_suits_mode(handle_tag(under), win.mode))
            return false;
        handle = under;
    }
    // Taken at the press, before the first move alters a point, so the whole drag is a single undo
    // step however many moves it has.
    state_controller::push_undo(win, QString::fromLatin1(kEditGeometryUndoNote));
    win._drag_handle = handle;
    if (const std::optional<std::size_t> index = edited_index(win))
        win._drag_start_points = win.takeoff_section().measurements[*index].points;
    return true;
}

void register_tool_handlers(ToolHandlers& table)
{
    // The empty mode stands for the idle window. Only move and release are entered here; the press
    // comes in through handle_press.
    for (const std::optional<ToolMode> mode :
         {std::optional<ToolMode>{}, std::optional<ToolMode>{ToolMode::Select},
          std::optional<ToolMode>{ToolMode::Edit}}) {
        table.add(mode, MouseStep::Move, drag_move);
        table.add(mode, MouseStep::Release, drag_release);
    }
}

} // namespace kelvoran::ui::vertex_controller
