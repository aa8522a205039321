/*
 * Lets the user edit, select, copy and paste earthworks on the plan. Vertex edit keeps the mode,
 * the edited id and the handle list on the window; the handles carry their vertex index, and the
 * list is thinned to the view for large outlines. Selection lives on the drawn graphics, looked up
 * by earthwork id, so an earthwork can be marked selected only once it is drawn. Copy and paste go
 * through clipboard records converted at a page scale. Changes to the records come first and one
 * notice for the whole set follows, which recalculates and redraws.
 */
#include "kelvoran/ui/earthworks/earthwork_selection.h"

#include "kelvoran/earthworks/earthwork_clipboard.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_editing.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_sides.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_ids.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPen>
#include <QTabWidget>

#include <QGraphicsView>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace kelvoran::ui::earthwork_selection {

namespace {

// Measured in screen pixels, since the handles ignore the zoom; the same radius sets the patch
// size used to thin them out.
constexpr double kHandleRadius = 3.5;
constexpr double kHandleZ = 120.0;
constexpr const char* kHandleTag = "earthwork_handle";

// The pointer leads into the window's own list, so it must not be kept across anything that adds
// or removes earthworks. Null when no earthwork has the id.
const EarthworkMeasurement* by_id(const KelvoranQt& win, int id)
{
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

// An earthwork of more vertices than this gets handles only where the view shows its vertices, one
// per handle-sized patch of the screen: a hundred thousand handles would make every later change of
// the scene crawl (Qt keeps the graphics that ignore the zoom in one list it walks), and handles
// closer together than their size could not be told apart anyway. The press takes the nearest
// handle shown, as ever.
constexpr std::size_t kAllHandlesUpTo = 2000;

// The vertices that get a handle in the view as it stands: every finite one for a small earthwork,
// else the first of each handle-sized patch of the screen within the view.
std::vector<int> vertices_with_handles(const KelvoranQt& win, const PointList& points)
{
    // The result holds indices in rising order. Vertices with a NaN or infinite coordinate never
    // get a handle, and without a view to measure against even a large earthwork gets all its
    // finite ones.
    std::vector<int> out;
    const auto finite = [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    if (points.size() <= kAllHandlesUpTo || win.view == nullptr || win.view->viewport() == nullptr) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (finite(points[i]))
                out.push_back(static_cast<int>(i));
        }
        return out;
    }
    // Maps scene coordinates to viewport pixels, so closeness is judged as seen at the current
    // zoom and scroll.
    const QTransform to_view = win.view->viewportTransform();
    // Widened by one radius on each side, so a vertex just outside the edge whose handle would
    // still reach into view is counted.
    const QRectF screen = QRectF(win.view->viewport()->rect())
                              .adjusted(-kHandleRadius, -kHandleRadius, kHandleRadius, kHandleRadius);
    // A patch is 7 pixels wide: vertices at x = 15 and x = 20 both fall in column 2 and share a
    // handle if their rows match, while x = 21 starts column 3.
    const double cell = 2.0 * kHandleRadius;
    std::set<std::pair<long long, long long>> taken;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!finite(points[i]))
            continue;
        const QPointF at = to_view.map(QPointF(points[i].x, points[i].y));
        if (!screen.contains(at))
            continue;
        // Only the first vertex in a patch is inserted, so the lowest index wins. Rounding down
        // rather than towards zero keeps patches equal left of the edge: x = -3 gives column -1,
        // not column 0.
        if (taken
                .emplace(static_cast<long long>(std::floor(at.x() / cell)),
                         static_cast<long long>(std::floor(at.y() / cell)))
                .second)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

bool on_shown_page(const KelvoranQt& win, const EarthworkMeasurement& e)
{
    return win.pdf_section().current_pdf && e.pdf_path == *win.pdf_section().current_pdf &&
           e.page_index == win.pdf_section().current_page;
}

bool pickable_on_page(const KelvoranQt& win, const EarthworkMeasurement& e)
{
    return on_shown_page(win, e) && win.takeoff_section()._hidden_earthwork_ids.count(e.id) == 0;
}

// A missing, negative or non-finite scale comes back as 0, so callers need only one test for an
// unusable scale.
double page_scale(const KelvoranQt& win, const QString& key)
{
    const double value = scale_for(win.pdf_section()._pdf_state, key);
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// A left press in vertex edit: a press on one of the earthwork's handles starts its drag; anything
// else is the plan's select pick.
bool edit_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    // The handles are asked first, so a press on one starts a drag instead of changing the
    // selection.
    if (earthwork_editing::handle_press(win, event, point))
        return true;
    return selection_controller::select_press(win, event, point);
}

} // namespace

// The item goes both into the scene and into the window's handle list; whoever drops a handle must
// take it out of both.
void create_handle(KelvoranQt& win, const QPointF& point, int index)
{
    if (win.scene == nullptr)
        return;
    // The rectangle is centred on the item's own origin, so setPos puts the middle of the handle
    // on the vertex at any zoom.
    auto* handle = new earthwork_graphics::HandleItem(-kHandleRadius, -kHandleRadius, 2 * kHandleRadius,
                                                      2 * kHandleRadius);
    QPen pen(QColor(QStringLiteral("#ff2b2b")));
    pen.setWidthF(1.4);
    handle->setPen(pen);
    handle->setBrush(QColor(QStringLiteral("#ffcc00")));
    // Its size on screen stays the same at every zoom.
    handle->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
    handle->setZValue(kHandleZ);
    handle->setData(measurement_graphics::SLOT_OWNER, QString::fromLatin1(kHandleTag));
    // The vertex index travels with the handle; refresh_handles_in_view reads it back to tell
    // which vertex a handle stands for.
    handle->setData(measurement_graphics::SLOT_ROLE, index);
    handle->setPos(point);
    win.scene->addItem(handle);
    win._edit_handles.append(handle);
}

// The id is looked up before anything changes, so an unknown id leaves the current mode and
// handles as they were.
void enter_edit_mode(KelvoranQt& win, int earthwork_id)
{
    const EarthworkMeasurement* e = by_id(win, earthwork_id);
    if (e == nullptr)
        return;
    // create_handle only appends, so the handles of the earlier edit must go before the new ones
    // are made.
    guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
    win.mode = ToolMode::EarthworkEdit;
    win._earthwork_edit_id = earthwork_id;
    for (const int index : vertices_with_handles(win, e->points)) {
        const Point& p = e->points[static_cast<std::size_t>(index)];
        create_handle(win, QPointF(p.x, p.y), index);
    }
    tool_controller::update_cursor(win);
    // Comes last, so the redraw runs with the new mode and edit id already in place.
    if (win.display_section()._measurement_label_mode.trimmed().toLower() == QLatin1String("focus"))
        guarded_step(win, nullptr, [&win] { earthwork_graphics::rebuild_graphics(win); });
}

// Compares the handles present with those the view now calls for, and removes or adds only the
// difference. If vertices 4, 90 and 200 are wanted and 4 and 50 have handles, 50 is deleted, 4
// stays and 90 and 200 are created.
void refresh_handles_in_view(KelvoranQt& win)
{
    // A handle in a drag stays where the pointer holds it; the release asks again.
    if (!win._earthwork_edit_id || win.scene == nullptr || win._drag_handle != nullptr)
        return;
    const EarthworkMeasurement* e = by_id(win, *win._earthwork_edit_id);
    // Up to the limit every finite vertex already has its handle, so a pan or zoom changes
    // nothing.
    if (e == nullptr || e->points.size() <= kAllHandlesUpTo)
        return;
    const std::size_t n = e->points.size();
    // One flag per vertex, indexed like the points, so each handle is checked without a search.
    std::vector<char> wanted(n, 0);
    const std::vector<int> shown = vertices_with_handles(win, e->points);
    for (const int index : shown)
        wanted[static_cast<std::size_t>(index)] = 1;
    std::vector<char> present(n, 0);
    QList<QGraphicsItem*> kept;
    QList<QGraphicsItem*> gone;
    for (QGraphicsItem* handle : std::as_const(win._edit_handles)) {
        // Entries with another owner tag, and null entries, are not this function's to delete and
        // stay in the list.
        const bool ours = handle != nullptr && handle->data(measurement_graphics::SLOT_OWNER).toString() ==
                                                   QLatin1String(kHandleTag);
        bool ok = false;
        const int index = ours ? handle->data(measurement_graphics::SLOT_ROLE).toInt(&ok) : -1;
        // A handle of ours survives only with a readable index inside the current points, wanted
        // in the view and not already seen. A second handle on the same vertex, or one left from a
        // longer outline, goes.
        if (!ours)
            kept << handle;
        else if (ok && index >= 0 && static_cast<std::size_t>(index) < n &&
                 wanted[static_cast<std::size_t>(index)] && !present[static_cast<std::size_t>(index)]) {
            present[static_cast<std::size_t>(index)] = 1;
            kept << handle;
        } else
            gone << handle;
    }
    // Deleting is left until the walk over the handle list is done. From here until the list is
    // replaced it still names deleted items, so nothing in between may read it.
    for (QGraphicsItem* handle : std::as_const(gone)) {
        if (handle->scene() == win.scene)
            win.scene->removeItem(handle);
        delete handle;
    }
    // Must precede the loop below, because create_handle appends to this very list.
    win._edit_handles = kept;
    for (const int index : shown) {
        if (!present[static_cast<std::size_t>(index)]) {
            const Point& p = e->points[static_cast<std::size_t>(index)];
            create_handle(win, QPointF(p.x, p.y), index);
        }
    }
}

bool workspace_active(const KelvoranQt& win)
{
    try {
        // With inner workspace tabs both levels must match: the measure tab in front and the
        // earthworks tab in front within it. Without them the earthworks tab is looked for among
        // the main tabs.
        if (win.measure_workspace_tabs != nullptr) {
            return win.tabs != nullptr && win.tab_measure != nullptr &&
                   win.tabs->currentWidget() == win.tab_measure && win.tab_earthworks != nullptr &&
                   win.measure_workspace_tabs->currentWidget() == win.tab_earthworks;
        }
        return win.tabs != nullptr && win.tab_earthworks != nullptr &&
               win.tabs->currentWidget() == win.tab_earthworks;
    } catch (...) {
        // A failure while asking the widgets counts as not active, so the rectangle commands
        // decline instead of throwing.
        return false;
    }
}

std::set<int> selected_ids(const KelvoranQt& win)
{
    return earthwork_graphics::live_ids(win);
}

// Without drawn graphics for the id nothing happens and nothing is remembered for a later redraw.
void set_graphics_selected(KelvoranQt& win, int earthwork_id, bool selected)
{
    const auto found = win._earthwork_graphics_by_id.find(earthwork_id);
    if (found == win._earthwork_graphics_by_id.end())
        return;
    for (QGraphicsItem* graphic : std::as_const(found->second)) {
        try {
            if (graphic != nullptr && (graphic->flags() & QGraphicsItem::ItemIsSelectable))
                graphic->setSelected(selected);
        } catch (...) {
            // The next graphic still follows.
        }
    }
}

// A plain rectangle replaces the selection, an additive one extends it and a subtractive one takes
// its matches out. With both flags set, subtracting wins.
bool finish_rect_select(KelvoranQt& win, const SelectRect& rect, bool crossing, bool additive,
                        bool subtractive)
{
    if (!workspace_active(win))
        return false;
    std::vector<int> matches;
    // Matching runs on the records rather than the graphics, and hidden earthworks or those of
    // other pages never match.
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (pickable_on_page(win, e) && earthwork_matches_rect(e, rect, crossing))
            matches.push_back(e.id);
    }
    // Clearing comes before the matches are marked; the other way round it would undo them. It
    // covers all drawn earthworks, not just the matched ones.
    if (!additive && !subtractive) {
        for (const auto& entry : win._earthwork_graphics_by_id)
            set_graphics_selected(win, entry.first, false);
    }
    for (const int id : matches)
        set_graphics_selected(win, id, !subtractive);
    // Vertex edit ends here, and the edit id is reset before the status line counts the selection.
    guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
    win._earthwork_edit_id.reset();
    set_status(win, QStringLiteral("Select: %1 earthwork object(s) selected (%2).")
                        .arg(selected_ids(win).size())
                        .arg(crossing ? QStringLiteral("crossing") : QStringLiteral("window")));
    return true;
}

bool finish_copy_rect(KelvoranQt& win, const SelectRect& rect)
{
    if (!workspace_active(win))
        return false;
    std::set<int> ids;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (pickable_on_page(win, e) && earthwork_has_point_in_rect(e, rect))
            ids.insert(e.id);
    }
    // Still returns true: the workspace has dealt with the rectangle even though it caught
    // nothing, and the clipboard keeps its content.
    if (ids.empty()) {
        set_status(win, QStringLiteral("Copy: rectangle did not overlap any visible earthworks."));
        return true;
    }
    copy_ids(win, ids);
    return true;
}

void copy_ids(KelvoranQt& win, const std::set<int>& ids)
{
    // Returns before touching the clipboard, so an empty selection does not wipe an earlier copy.
    if (ids.empty()) {
        set_status(win, QStringLiteral("Copy: nothing selected."));
        return;
    }
    JsonList records;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (ids.count(e.id) == 0)
            continue;
        // Each record is converted at the scale of its own earthwork's page, so one copy may span
        // pages of different scales. Those that yield no record are skipped.
        if (std::optional<Json> record = earthwork_clipboard_record(e, page_scale(win, e.pdf_path)))
            records.push_back(std::move(*record));
    }
    // Only one of the two clipboards holds content at a time: copying earthworks empties the one
    // for measurements.
    win._earthwork_clipboard = std::move(records);
    win._measurement_clipboard = {};
    set_status(win, QStringLiteral("Copied %1 earthwork item(s).").arg(win._earthwork_clipboard.size()));
}

void paste(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf)
        return;
    if (win._earthwork_clipboard.empty()) {
        set_status(win, QStringLiteral("Clipboard empty (copy earthworks first)."));
        return;
    }
    // The scale of the target page, not the source: the same records come out in different plan
    // sizes on pages of different scales.
    const double scale = page_scale(win, *win.pdf_section().current_pdf);
    if (scale <= 0.0) {
        guarded_step(win, nullptr, [&win] { scale_controller::show_set_scale_button(win); });
        set_status(win, QStringLiteral("Set scale on this page before pasting."));
        return;
    }
    // All refusals lie above, so a paste that cannot run leaves no undo step. The step must
    // precede the id counter and list changes below for undo to bring both back.
    state_controller::push_undo(win, QStringLiteral("Paste earthworks"));
    // New ids lie past every id in use, whatever the counter says.
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
        win.takeoff_section()._next_earthwork_id =
            std::max(win.takeoff_section()._next_earthwork_id, e.id + 1);
    std::set<int> pasted;
    for (const Json& record : win._earthwork_clipboard) {
        // The counter moves on only after a record was rebuilt, so a failed one uses up no id.
        // From 10, with the second of three records failing, the pasted ids are 10 and 11 and the
        // counter ends at 12.
        std::optional<EarthworkMeasurement> e = earthwork_from_clipboard_record(
            record, scale, *win.pdf_section().current_pdf, win.pdf_section().current_page,
            win.takeoff_section()._next_earthwork_id);
        if (!e)
            continue;
        ++win.takeoff_section()._next_earthwork_id;
        // The id is noted before the earthwork is moved into the list on the next line.
        pasted.insert(e->id);
        win.takeoff_section().earthworks.push_back(std::move(*e));
    }
    // The notice's pass recalculates them (and what deducts them) once; their rows and graphics
    // alone are added, and those of what their recalculation moved put right.
    announce_earthworks(win, pasted);
    win.autosave_project();
    set_status(win, QStringLiteral("Pasted %1 earthwork item(s).").arg(pasted.size()));
    // Has to follow the notice, since the pasted earthworks have no graphics to select until it
    // has added them.
    for (const int id : pasted)
        set_graphics_selected(win, id, true);
}

bool right_pick(KelvoranQt& win, const QPointF& point)
{
    const std::optional<int> id =
        earthwork_tree::plan_pick_earthwork(win, Point{point.x(), point.y()}, std::nullopt);
    if (!id)
        return false;
    earthwork_tree::click_on_plan(win, *id);
    return true;
}

// Takes no undo step itself; the caller must do so first. Ids without an earthwork are ignored, so
// the count returned can be smaller than the set passed in.
std::size_t transform(KelvoranQt& win, const std::set<int>& ids, const PointMap& map)
{
    std::set<int> moved;
    for (EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (ids.count(e.id) == 0)
            continue;
        // Only the points change in the loop. The single notice afterwards means the recalculation
        // sees the whole set in its new place, not some moved and some still to move.
        transform_earthwork_points(e, map);
        moved.insert(e.id);
    }
    // The notice's pass recalculates the moved ones and those their move touches; only their rows
    // and graphics are put right.
    if (!moved.empty())
        announce_earthworks(win, moved);
    return moved.size();
}

// The points are copied, so later changes to the earthworks leave the baseline alone. An id
// without an earthwork gets no entry, which callers must allow for.
std::map<int, PointList> baseline_points(const KelvoranQt& win, const std::set<int>& ids)
{
    std::map<int, PointList> points;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (ids.count(e.id) > 0)
            points[e.id] = e.points;
    }
    return points;
}

// Press is handled here because it may fall through to the selection, while move and release go
// straight to the handle drag. The side tools add their own entries to the same table.
void register_tool_handlers(ToolHandlers& table)
{
    table.add(ToolMode::EarthworkEdit, MouseStep::Press, edit_press);
    table.add(ToolMode::EarthworkEdit, MouseStep::Move, earthwork_editing::drag_move);
    table.add(ToolMode::EarthworkEdit, MouseStep::Release, earthwork_editing::drag_release);
    earthwork_sides::register_tool_handlers(table);
}

} // namespace kelvoran::ui::earthwork_selection
