/*
 * Cuts line measurements on the plan, either by taking the stretch between two clicks to another
 * item or by splitting a line at one point. The two-click action lives as a JSON object in
 * win._segment_item_action: _start_segment_item_action writes it, segment_press adds the clicked
 * points, and _finish_segment_item_action reads it back once two are there. Both routes need the
 * undo step pushed before the records change and _next_measurement_id raised past the ids handed
 * out. Announcing the change can move item indices, so measurements are carried across it by id
 * and looked up again afterwards.
 */
#include "kelvoran/ui/measuring/segment_controller.h"

#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/measuring/segment_split.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_menu.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QMouseEvent>
#include <QStringList>

namespace kelvoran::ui::segment_controller {

namespace ss = kelvoran::segment_split;

namespace {

// Drops the collected points and their markers but leaves the mode and the pending action alone,
// so a start can call it right after storing its action.
void reset_collecting(KelvoranQt& win)
{
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
}

void to_select(KelvoranQt& win)
{
    win.mode = ToolMode::Select;
    tool_controller::update_cursor(win);
}

// The ids the split and the point-to-point actions hand out: past every id in use.
int next_free_id(const KelvoranQt& win)
{
    return measurement_finish::free_measurement_id(win.takeoff_section().measurements,
                                                   win.takeoff_section()._next_measurement_id);
}

// Measurements, and with a new item the items too, changed: the quantities, the item tree (which
// re-sorts the items and translates every stored index) and the summaries follow.
void announce_records(KelvoranQt& win, bool items_changed)
{
    announce(win, items_changed ? Change::ItemsChanged | Change::MeasurementsChanged
                                : Change::MeasurementsChanged);
}

// Does nothing while the seam is unset. The ids given are those of the walls whose layers are to
// be refreshed.
void refresh_finish_layers_of(KelvoranQt& win, std::vector<int> wall_ids)
{
    if (const auto& refresh = item_flow_seams(win)._refresh_finish_layer_snapshots)
        guarded_step(win, "segment_refresh_finish_layers", [&win, &refresh, &wall_ids] {
            refresh(win, std::optional<std::vector<int>>(wall_ids));
        });
}

// An action without a "points" entry reads as an empty list; otherwise the result is what
// read_points makes of the entry. Both callers treat none like too few points.
std::optional<PointList> pending_points(const Json& action)
{
    const auto points = action.find("points");
    if (points == action.end())
        return PointList{};
    return read_points(*points);
}

bool segment_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    // A right press cancels at any stage, before a point is collected or after the first one.
    if (event->button() == Qt::RightButton) {
        cancel_segment_item_action(win);
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    // Without a readable pending action there is nothing to collect points for, so the tool falls
    // back to Select and still claims the press.
    if (!win._segment_item_action || !win._segment_item_action->is_object()) {
        win._segment_item_action.reset();
        to_select(win);
        return true;
    }
    // The list is read from the action, extended and written back, so the action carries its own
    // points. The first press makes the size 1 and asks for the end point; the second makes it 2
    // and goes on to the finish.
    PointList points = pending_points(*win._segment_item_action).value_or(PointList{});
    points.push_back(Point{point.x(), point.y()});
    (*win._segment_item_action)["points"] = points_to_json(points);
    tool_controller::draw_temp_marker(win, point);
    if (points.size() < 2) {
        set_status(win, QString::fromLatin1(ss::kEndPointStatus));
        return true;
    }
    bool handled = false;
    try {
        handled = _finish_segment_item_action(win);
    } catch (...) {
        // The pending action must go before the exception travels on: left in place with its two
        // points, it would take the next press as a third one.
        win._segment_item_action.reset();
        reset_collecting(win);
        to_select(win);
        throw;
    }
    win._segment_item_action.reset();
    reset_collecting(win);
    // A finish that put the window into another mode keeps that mode. One that stopped early, for
    // a stretch too short or a closed prompt, is still in SegmentSelect and returns to Select
    // here.
    if (!handled || win.mode == ToolMode::SegmentSelect)
        to_select(win);
    return true;
}

bool split_tool_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (event->button() != Qt::LeftButton)
        return false;
    return split_press(win, point);
}

// The target of a move: other items of the type, chosen in a list. Their index, or none.
std::optional<int> choose_move_target(KelvoranQt& win, const Measurement& m)
{
    const std::vector<int> targets = ss::move_targets(win.takeoff_section().items, m.item_idx, m.typ);
    if (targets.empty()) {
        win.prompts.information(&win, QString::fromLatin1(ss::kMoveTitle),
                                QStringLiteral("No other ") + m.typ + QStringLiteral(" item exists."));
        return std::nullopt;
    }
    // The entries stand in the order of targets, so the chosen row is a position in targets and
    // not an item index. With targets 2, 5 and 7, row 1 means item 5.
    QStringList entries;
    for (const int index : targets)
        entries << ss::target_label(win.takeoff_section().items[static_cast<std::size_t>(index)]);
    const std::optional<int> chosen = win.prompts.list_entry(&win, QString::fromLatin1(ss::kMoveTitle),
                                                             QStringLiteral("Target item:"), entries, 0);
    if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= targets.size())
        return std::nullopt;
    return targets[static_cast<std::size_t>(*chosen)];
}

} // namespace

void _start_segment_item_action(KelvoranQt& win, const QString& kind, int id, const QString& action)
{
    // A new action overwrites one still pending, and its point list starts empty.
    win._segment_item_action = Json::object(
        {{"kind", to_json(kind)}, {"id", id}, {"action", to_json(action)}, {"points", Json::array()}});
    win.mode = ToolMode::SegmentSelect;
    reset_collecting(win);
    tool_controller::update_cursor(win);
    set_status(win, (action == QLatin1String("move") ? QStringLiteral("Move to item")
                                                     : QStringLiteral("Create new item")) +
                        QStringLiteral(": click start point and end point on the selected line."));
}

void cancel_segment_item_action(KelvoranQt& win)
{
    // Cancelling also drops the measurement selection, so nothing stays selected from the action
    // that was given up.
    win._segment_item_action.reset();
    reset_collecting(win);
    selection_controller::clear_all_measurement_selection_state(win);
    to_select(win);
    set_status(win, QString::fromLatin1(ss::kCancelledStatus));
}

bool _finish_segment_item_action(KelvoranQt& win)
{
    if (!win._segment_item_action || !win._segment_item_action->is_object())
        return false;
    // A copy, so that what is read below does not depend on the window's field staying unchanged
    // while prompts are open.
    const Json action = *win._segment_item_action;
    const std::optional<PointList> points = pending_points(action);
    if (!points || points->size() < 2)
        return false;
    const QString kind = read_text(action.value("kind", Json())).value_or(QString());
    const std::optional<int> id = read_int(action.value("id", Json()));
    if (kind == QLatin1String("earthwork")) {
        // A missing id gives false without calling the earthwork side, which does its own cutting
        // from the two points.
        return id && earthwork_menu::finish_segment_action(
                         win, *id, read_text(action.value("action", Json())).value_or(QString()),
                         (*points)[0], (*points)[1]);
    }
    if (kind != QLatin1String("measurement"))
        return false;
    const Measurement* found = id ? measurement_with_id(win.takeoff_section().measurements, *id) : nullptr;
    if (found == nullptr || !ss::is_line_type(found->typ))
        return false;
    // Copied because found points into the measurement list that is rewritten below, while the id,
    // type and item index are still needed afterwards.
    const Measurement m = *found;
    const std::optional<PolylineCut> cut = ss::stretch_between(m, (*points)[0], (*points)[1]);
    // True means handled, not changed: the user has been told, and the caller needs to do no more
    // than tidy up.
    if (!cut) {
        set_status(win, QString::fromLatin1(ss::kTooShortStatus));
        return true;
    }

    // Any action text other than "move" takes the branch that creates a new item.
    const bool move = read_text(action.value("action", Json())).value_or(QString()) == QLatin1String("move");
    int target = -1;
    if (move) {
        const std::optional<int> chosen = choose_move_target(win, m);
        // Leaving the prompt returns before push_undo, so a cancelled move leaves no undo step
        // behind. The new-item branch keeps the same order.
        if (!chosen)
            return true;
        state_controller::push_undo(win, QString::fromLatin1(ss::kMoveUndoNote));
        target = *chosen;
    } else {
        if (m.item_idx < 0 || static_cast<std::size_t>(m.item_idx) >= win.takeoff_section().items.size())
            return false;
        const Item& source = win.takeoff_section().items[static_cast<std::size_t>(m.item_idx)];
        const std::optional<QString> name =
            win.prompts.text(&win, QString::fromLatin1(ss::kCreateTitle), QStringLiteral("Item name:"),
                             ss::new_item_name(source));
        if (!name || name->trimmed().isEmpty())
            return true;
        state_controller::push_undo(win, QString::fromLatin1(ss::kCreateUndoNote));
        // source refers into the vector that grows here and must not be used after this line,
        // since the push may move the items.
        win.takeoff_section().items.push_back(ss::new_item_from(source, name->trimmed()));
        // The new item sits at the end: with four items before the push, target is 4. The index
        // holds until the change is announced.
        target = static_cast<int>(win.takeoff_section().items.size()) - 1;
    }

    // The position is looked up by id now, after the prompts, because the replacement works on a
    // position in the list.
    const std::optional<std::size_t> index =
        measurement_index_of_id(win.takeoff_section().measurements, m.id);
    if (!index)
        return true;
    int next_id = next_free_id(win);
    const QString target_type = win.takeoff_section().items[static_cast<std::size_t>(target)].typ;
    const int first_new_id = next_id;
    const int stretch_id = ss::replace_measurement_with_segment(win.takeoff_section().measurements, *index,
                                                                *cut, target, target_type, next_id);
    // The maximum keeps the counter from running backwards when it already stands higher than
    // next_id.
    win.takeoff_section()._next_measurement_id =
        std::max(win.takeoff_section()._next_measurement_id, next_id);

    if (const auto& recompute = item_flow_seams(win)._recompute_measurements_values)
        guarded_step(win, "segment_recompute", [&win, &recompute] { recompute(win); });
    // The re-sort translates every stored item index; the stretch is found again by its id.
    announce_records(win, !move);
    if (m.typ == QLatin1String("Wall")) {
        // The finish layers drawn along the wall follow its parts.
        std::vector<int> parts{m.id};
        // The ids from first_new_id up to but not including next_id were handed out by the
        // replacement. With 12 before and 14 after, the parts are the original wall, 12 and 13.
        for (int part = first_new_id; part < next_id; ++part)
            parts.push_back(part);
        refresh_finish_layers_of(win, parts);
    }
    if (const auto& rebuild = item_flow_seams(win)._rebuild_measurement_graphics)
        rebuild(win);
    vertex_controller::_enter_edit_mode(win, stretch_id);
    win.refresh_summaries();
    win.autosave_project();
    set_status(win, QString::fromLatin1(move ? ss::kMovedStatus : ss::kCreatedStatus));
    return true;
}

bool _split_measurement(KelvoranQt& win, int id, const QPointF& point)
{
    int next_id = next_free_id(win);
    const std::optional<ss::SplitIds> ids =
        ss::split_measurement(win.takeoff_section().measurements, id, Point{point.x(), point.y()}, next_id);
    // Nothing was cut, so the counter, the graphics and the project stay untouched.
    if (!ids)
        return false;
    win.takeoff_section()._next_measurement_id =
        std::max(win.takeoff_section()._next_measurement_id, next_id);
    // The graphics of the uncut line go before the two parts are drawn in its place.
    selection_controller::remove_measurement_graphics_by_ids(win, {id});
    announce_records(win, false);
    if (const auto& redraw = item_flow_seams(win)._redraw_single_measurement) {
        for (const int part : {ids->first_id, ids->second_id}) {
            // The redraw takes a position in the list, so each part's id is turned into one here;
            // a part that is not found is skipped.
            if (const auto index = measurement_index_of_id(win.takeoff_section().measurements, part))
                redraw(win, static_cast<int>(*index));
        }
    }
    guarded_step(win, nullptr, [&win, &ids] { vertex_controller::_enter_edit_mode(win, ids->first_id); });
    win.refresh_summaries();
    win.autosave_project();
    return true;
}

bool split_here(KelvoranQt& win, int id, const QPointF& press_point)
{
    const Measurement* m = measurement_with_id(win.takeoff_section().measurements, id);
    if (m == nullptr || !ss::can_cut(*m))
        return false;
    // The press need not lie on the line, but the split expects a point that does. On a line from
    // (0, 0) to (10, 0), a press at (4, 1) cuts at (4, 0).
    const std::optional<Point> at =
        project_point_onto_polyline(Point{press_point.x(), press_point.y()}, m->points);
    if (!at)
        return false;
    // Pushed after the checks above, so a measurement that cannot be cut adds no empty undo step.
    state_controller::push_undo(win, QString::fromLatin1(ss::kSplitUndoNote));
    return _split_measurement(win, id, QPointF(at->x, at->y));
}

void start_split_tool(KelvoranQt& win, bool from_selection)
{
    win.mode = ToolMode::Split;
    tool_controller::update_cursor(win);
    // Where the tool was started from changes the hint alone; the mode and the later press are the
    // same.
    set_status(win, QString::fromLatin1(from_selection ? ss::kSplitSelectionStatus : ss::kSplitToolStatus));
}

bool split_press(KelvoranQt& win, const QPointF& scene_point)
{
    const ss::SplitPick pick = ss::split_target_at(
        win.takeoff_section().measurements, win.pdf_section().current_pdf.value_or(QString()),
        win.pdf_section().current_page, selection_controller::current_selected_measurement_ids(win),
        Point{scene_point.x(), scene_point.y()});
    // A miss, or no open PDF, leaves the mode at Split, so the user can simply click again.
    if (pick.outcome != ss::SplitPick::Outcome::Found || !win.pdf_section().current_pdf) {
        set_status(win, QString::fromLatin1(ss::kSplitNoCandidateStatus));
        return true;
    }
    const int id = win.takeoff_section().measurements[pick.index].id;
    state_controller::push_undo(win, QString::fromLatin1(ss::kSplitUndoNote));
    _split_measurement(win, id, QPointF(pick.at.x, pick.at.y));
    // One arming of the tool makes one cut; the next press belongs to Select.
    to_select(win);
    set_status(win, QString::fromLatin1(ss::kSplitDoneStatus));
    return true;
}

// Both tools work by presses alone, so no move or release step is registered for them.
void register_tool_handlers(ToolHandlers& table)
{
    table.add(ToolMode::SegmentSelect, MouseStep::Press, segment_press);
    table.add(ToolMode::Split, MouseStep::Press, split_tool_press);
}

} // namespace kelvoran::ui::segment_controller
