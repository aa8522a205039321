/*
 * Runs two edge pickers over a polygon on the plan, one for the slope sides of an excavation and
 * one for the edge sub-rows of a road. A start function stores the polygon's id and a set of edge
 * numbers in the window and switches the tool mode; the mouse handlers then toggle numbers in that
 * set and redraw a preview. A finish function writes the set to the record when told to save, then
 * clears the picker's state and goes back to Select mode, so cancelling takes the same way out.
 * Starting one picker drops the other's id and preview. Records are found again by id after a
 * dialog or an undo push, because a pointer into the earthwork list may not outlast either.
 */
#include "kelvoran/ui/earthworks/earthwork_sides.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/earthworks/earthwork_edits.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_plan.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_operations.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPen>
#include <QPushButton>
#include <QTabWidget>

#include <set>

namespace kelvoran::ui::earthwork_sides {

namespace {

// Written into the SLOT_OWNER data of a preview graphic, so that an item on the scene shows which
// picker drew it.
constexpr const char* kSlopePreviewTag = "earthwork_slope_preview";
constexpr const char* kEdgePreviewTag = "earthwork_edge_preview";
// Has to equal the pending-operation text on the form's button, because connect_controls finds the
// button by comparing the two.
constexpr const char* kSlopeOperation = "start_earthwork_slope_side_selection";

using earthwork_controller::by_id;

// Takes a null pointer, so the result of a lookup can be passed straight in. The kind is compared
// after earthwork_key, and fewer than three points do not count as a polygon.
bool is_kind_polygon(const EarthworkMeasurement* e, const char* kind)
{
    return e != nullptr && earthwork_key(e->kind) == QLatin1String(kind) && e->points.size() >= 3;
}

// A std::set iterates in ascending order without duplicates, so a plain copy is already sorted:
// sides clicked as 3, 0, 2 come out as 0, 2, 3.
std::vector<int> sorted(const std::set<int>& chosen)
{
    return {chosen.begin(), chosen.end()};
}

// The edges drawn with one pen, as one graphic.
struct PenRun
{
    QString colour;
    double width = 1.0;
    bool dashed = false;
    // Stacking height on the scene: a run with a higher value is drawn over one with a lower
    // value.
    double z = 0.0;
    // Separate edges, given as start and end point. They need not touch one another, unlike the
    // points within one entry of polylines.
    std::vector<std::pair<Point, Point>> segments;
    std::vector<PointList> polylines;
};

// Turns a run into a single path item and notes it in the given list, which clear_items later uses
// to delete it. With no scene or nothing to draw no item is made, so callers may pass empty runs.
void add_run(KelvoranQt& win, const PenRun& run, const char* tag, QList<QGraphicsItem*>& into)
{
    if (win.scene == nullptr || (run.segments.empty() && run.polylines.empty()))
        return;
    QPainterPath path;
    // Moving to the start of each edge lifts the pen, so edges that do not meet stay separate
    // strokes within the one path.
    for (const auto& [a, b] : run.segments) {
        path.moveTo(a.x, a.y);
        path.lineTo(b.x, b.y);
    }
    for (const PointList& line : run.polylines) {
        if (line.empty())
            continue;
        path.moveTo(line.front().x, line.front().y);
        // Point 0 was already set by the move, so drawing starts at point 1; a line of one point
        // leaves no stroke.
        for (std::size_t i = 1; i < line.size(); ++i)
            path.lineTo(line[i].x, line[i].y);
    }
    auto* item = new QGraphicsPathItem(path);
    // Widths are scene units: the preview thickens with the zoom like the drawing under it.
    QPen pen{QColor(run.colour)};
    pen.setWidthF(run.width);
    // A flat cap ends the stroke exactly at the vertex. Qt's default square cap would run on by
    // half the pen width, 6 units for the 12 wide pen, and would also eat into the gaps of the
    // dashed pens.
    pen.setCapStyle(Qt::FlatCap);
    if (run.dashed)
        pen.setStyle(Qt::DashLine);
    item->setPen(pen);
    item->setZValue(run.z);
    item->setData(measurement_graphics::SLOT_OWNER, QString::fromLatin1(tag));
    win.scene->addItem(item);
    into << item;
}

void clear_items(KelvoranQt& win, QList<QGraphicsItem*>& items)
{
    // Iterating through as_const keeps the implicitly shared QList from detaching, that is, from
    // copying itself for the loop.
    for (QGraphicsItem* item : std::as_const(items)) {
        guarded_step(win, nullptr, [&win, item] {
            // An item is taken off only the scene it is really on. After removeItem the caller
            // owns it, so the delete that follows is what frees it.
            if (win.scene != nullptr && item->scene() == win.scene)
                win.scene->removeItem(item);
            delete item;
        });
    }
    // The pointers are dangling by now; emptying the list lets a second call pass without doing
    // anything.
    items.clear();
}

// Edge i runs from point i to point i + 1, and the modulo closes the outline: with 4 points, edge
// 3 runs from point 3 back to point 0. The index is not checked here, so callers must pass 0 to n
// - 1.
std::pair<Point, Point> edge_of(const EarthworkMeasurement& e, int i)
{
    const std::size_t n = e.points.size();
    return {e.points[static_cast<std::size_t>(i)], e.points[(static_cast<std::size_t>(i) + 1) % n]};
}

// Shared last step of both finish functions. They reset their ids before calling it, so the
// graphics are rebuilt with no selection in progress.
void back_to_select(KelvoranQt& win)
{
    win.mode = ToolMode::Select;
    tool_controller::update_cursor(win);
    guarded_step(win, "_rebuild_earthwork_graphics", [&win] { earthwork_graphics::rebuild_graphics(win); });
}

// The backfill question; Yes or No, or nothing when the box was closed.
std::optional<bool> ask_backfill(KelvoranQt& win, bool currently_on)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Slope sides"),
                    QString::fromLatin1(kBackfillQuestion), QMessageBox::Yes | QMessageBox::No, &win);
    // The default button mirrors the present setting, so pressing Enter leaves the backfill as it
    // is.
    box.setDefaultButton(currently_on ? QMessageBox::Yes : QMessageBox::No);
    // Esc and the close button land on a button that is never shown, so that closing the box tells
    // itself apart from No and leaves the backfill row as it is.
    QAbstractButton* keep = box.addButton(QMessageBox::Cancel);
    keep->hide();
    box.setEscapeButton(keep);
    win.prompts.run_dialog(box);
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Yes))
        return true;
    if (clicked == box.button(QMessageBox::No))
        return false;
    return std::nullopt;
}

// Press handler of both pickers: left toggles the nearest edge, right saves. It returns false for
// other buttons and true once it has dealt with the press.
bool choosing_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    // The second press of a double-click carries this flag. It is swallowed because the first
    // press has already toggled the edge, and a second toggle would undo that just before the
    // double-click saves.
    if (event->flags().testFlag(Qt::MouseEventCreatedDoubleClick))
        return true;
    // The handler is registered for two modes, so the current mode tells which picker is running;
    // anything but the slope mode counts as the edge picker.
    const bool slope = win.mode == ToolMode::EarthworkSlopeSideSelect;
    if (event->button() == Qt::RightButton) {
        slope ? finish_slope_side_selection(win, true) : finish_edge_selection(win, true);
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    slope ? toggle_slope_side_at(win, point) : toggle_edge_at(win, point);
    return true;
}

// Saves with the edge under the pointer already toggled once, by the first press of the
// double-click.
bool choosing_double(KelvoranQt& win, QMouseEvent* event, const QPointF&)
{
    if (event->button() != Qt::LeftButton)
        return false;
    win.mode == ToolMode::EarthworkSlopeSideSelect ? finish_slope_side_selection(win, true)
                                                   : finish_edge_selection(win, true);
    return true;
}

} // namespace

// The result points into the takeoff's earthwork vector, so it must not be kept across anything
// that adds, removes or replaces records. Callers that go on working keep the id instead.
EarthworkMeasurement* selected_excavation_for_slope_sides(KelvoranQt& win)
{
    const int row = earthwork_tree::selected_row(win);
    // The tree row is used directly as an index into the earthworks. A negative row is ruled out
    // first, before the cast to an unsigned type.
    if (row >= 0 && static_cast<std::size_t>(row) < win.takeoff_section().earthworks.size()) {
        EarthworkMeasurement* e = &win.takeoff_section().earthworks[static_cast<std::size_t>(row)];
        if (is_kind_polygon(e, "excavation"))
            return e;
    }
    // Reached when nothing usable is selected, and also when the selected row is another kind or
    // has too few points.
    EarthworkMeasurement* edited = by_id(win, win._earthwork_edit_id);
    return is_kind_polygon(edited, "excavation") ? edited : nullptr;
}

double edge_length_m(const KelvoranQt& win, const EarthworkMeasurement& earthwork,
                     const std::vector<int>& segments)
{
    return earthwork_edge_length_m(earthwork, segments, earthwork_controller::scale(win, earthwork));
}

// ---- Slope sides --------------------------------------------------------------------------------

void start_slope_side_selection(KelvoranQt& win)
{
    EarthworkMeasurement* e = selected_excavation_for_slope_sides(win);
    if (e == nullptr) {
        win.prompts.information(&win, QStringLiteral("Slope sides"),
                                QStringLiteral("Select an Excavation polygon first."));
        return;
    }
    // The id and the stored sides are copied out first; nothing after the handles are cleared
    // depends on the pointer any more.
    const int id = e->id;
    const std::vector<int> explicit_sides = earthwork_slope_segments_from_measurement(*e);
    guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
    // Vertex editing and side picking do not run together, so the edited earthwork is forgotten
    // along with its handles.
    win._earthwork_edit_id.reset();
    clear_edge_preview(win);
    win._earthwork_edge_select_id.reset();
    win.mode = ToolMode::EarthworkSlopeSideSelect;
    win._earthwork_slope_select_id = id;
    // An empty set is a meaning of its own: no side was chosen explicitly, so every side counts as
    // sloped.
    win._earthwork_slope_segments = std::set<int>(explicit_sides.begin(), explicit_sides.end());
    draw_slope_preview(win);
    tool_controller::update_cursor(win);
    set_status(win,
               QStringLiteral("Slope sides: orange means all sides by default; red sides are selected; grey "
                              "dashed sides are not selected. Right-click or double-click to save."));
}

void toggle_slope_side_at(KelvoranQt& win, const QPointF& point)
{
    const EarthworkMeasurement* e = by_id(win, win._earthwork_slope_select_id);
    if (e == nullptr)
        return;
    const std::optional<int> edge = earthwork_nearest_edge_index(*e, Point{point.x(), point.y()});
    if (!edge)
        return;
    // erase returns how many entries it removed, so 0 means the side was not chosen yet and has to
    // be added. From {0, 2}, a click on side 2 gives {0} and another click gives {0, 2} again.
    if (win._earthwork_slope_segments.erase(*edge) == 0)
        win._earthwork_slope_segments.insert(*edge);
    draw_slope_preview(win);
    // Unticking the last side falls back to the default, so the status goes from the length of one
    // side to that of the whole outline.
    if (!win._earthwork_slope_segments.empty()) {
        set_status(win, QStringLiteral("Slope sides: %1 selected side(s), %2 m.")
                            .arg(win._earthwork_slope_segments.size())
                            .arg(edge_length_m(win, *e, sorted(win._earthwork_slope_segments)), 0, 'f', 2));
    } else {
        set_status(win, QStringLiteral("Slope sides: all sides by default, %1 m.")
                            .arg(edge_length_m(win, *e, earthwork_all_edge_indices(*e)), 0, 'f', 2));
    }
}

void draw_slope_preview(KelvoranQt& win)
{
    // The old graphics go first, even if the record turns out to be gone, so no outdated preview
    // stays on the scene.
    clear_slope_preview(win);
    const EarthworkMeasurement* e = by_id(win, win._earthwork_slope_select_id);
    if (e == nullptr || e->points.size() < 3)
        return;
    const int n = static_cast<int>(e->points.size());
    const bool by_default = win._earthwork_slope_segments.empty();
    // Dark bands lie under the coloured lines so that these stand out from the drawing. A band
    // shows by (12 - 8.5) / 2 = 1.75 units on either side of a chosen edge, 2.5 units beside a
    // default edge and 1.75 units beside an unchosen one.
    PenRun wide_under{QStringLiteral("#0b1020"), 12.0, false, 100.5, {}, {}};
    PenRun narrow_under{QStringLiteral("#0b1020"), 8.0, false, 100.5, {}, {}};
    PenRun chosen{QStringLiteral("#ff1f1f"), 8.5, false, 101.2, {}, {}};
    PenRun all{QStringLiteral("#ffb020"), 7.0, true, 101.0, {}, {}};
    PenRun other{QStringLiteral("#9aa4b2"), 4.5, true, 100.8, {}, {}};
    std::vector<int> ticked;
    // With 4 edges and {1} chosen, edge 1 goes into wide_under, chosen and ticked, and edges 0, 2
    // and 3 into narrow_under and other. With nothing chosen, the four edges go into wide_under,
    // all and ticked.
    for (int i = 0; i < n; ++i) {
        const bool on = by_default || win._earthwork_slope_segments.count(i) > 0;
        (on ? wide_under : narrow_under).segments.push_back(edge_of(*e, i));
        if (by_default)
            all.segments.push_back(edge_of(*e, i));
        else
            (on ? chosen : other).segments.push_back(edge_of(*e, i));
        if (on)
            ticked.push_back(i);
    }
    // The ticks sit 0.2 above the line they belong to: at 101.2 over the default line and at 101.4
    // over a chosen one.
    PenRun ticks{QStringLiteral("#ffb020"), 2.0, false, (by_default ? all.z : chosen.z) + 0.2, {}, {}};
    ticks.polylines = earthwork_slope_side_ticks(*e, ticked, earthwork_controller::scale(win, *e));
    // Runs left empty add no graphic, so the default state draws just wide_under, all and the
    // ticks.
    for (const PenRun* run : {&wide_under, &narrow_under, &other, &all, &chosen, &ticks})
        add_run(win, *run, kSlopePreviewTag, win._earthwork_slope_preview_items);
}

void clear_slope_preview(KelvoranQt& win)
{
    clear_items(win, win._earthwork_slope_preview_items);
}

void finish_slope_side_selection(KelvoranQt& win, bool save)
{
    // Copied before anything else, because the record, the question and the status text below must
    // all work from the same choice.
    const std::optional<int> id = win._earthwork_slope_select_id;
    const std::vector<int> chosen_sides = sorted(win._earthwork_slope_segments);
    // When the record is gone nothing is saved, but the picker still closes through the reset at
    // the end.
    if (save && by_id(win, id) != nullptr) {
        // The undo step is pushed before the first change, so that it holds the old sides and the
        // old backfill setting. The record is looked up afresh afterwards.
        state_controller::push_undo(win, QString::fromLatin1(kSlopeUndo));
        EarthworkMeasurement* e = by_id(win, id);
        if (e != nullptr) {
            e->slope_segments = chosen_sides;
            // The question makes sense only when some side takes effect; otherwise the backfill is
            // switched off without asking.
            if (!earthwork_effective_slope_segments(*e).empty()) {
                // A closed box keeps the backfill row as it stands: its name, codes and deduction.
                const std::optional<bool> answer = ask_backfill(win, e->slope_backfill);
                // The message box runs its own event loop, so the record may have moved or gone by
                // the time it closes.
                e = by_id(win, id);
                if (e != nullptr && answer)
                    e->slope_backfill = *answer;
            } else {
                e->slope_backfill = false;
            }
        }
        if (e != nullptr) {
            // The values are worked out and the backfill row is brought in line before the table,
            // the summaries and the autosave read them.
            earthwork_controller::recalculate(win, *e);
            sync_earthwork_slope_backfill_row(
                *e, earthwork_default_unit_for_kind(QStringLiteral("excavation"),
                                                    win.standard_section().unit_system));
            guarded_step(win, "refresh_earthworks_table",
                         [&win] { earthwork_controller::refresh_table(win); });
            win.refresh_summaries();
            win.autosave_project();
            // Looked up once more because the refreshes and the autosave have run since the last
            // lookup.
            if (const EarthworkMeasurement* now = by_id(win, id)) {
                const double backfill =
                    now->slope_backfill_value * volume_factor(win.standard_section().unit_system);
                const QString tail =
                    QStringLiteral("Backfill %1 %2.").arg(backfill, 0, 'f', 2).arg(now->unit);
                set_status(
                    win, chosen_sides.empty()
                             ? QStringLiteral("Slope sides: all sides by default. ") + tail
                             : QStringLiteral("Slope sides: selected %1 side(s). ").arg(chosen_sides.size()) +
                                   tail);
            }
        }
    }
    // Runs after a save, a failed lookup and a cancel alike, so no finished selection leaves its
    // id or edges behind.
    clear_slope_preview(win);
    win._earthwork_slope_select_id.reset();
    win._earthwork_slope_segments.clear();
    back_to_select(win);
}

void toggle_slope_sides_visible(KelvoranQt& win, std::optional<int> earthwork_id)
{
    // Tries the given id, then the earthwork in vertex edit, then the selected one. An id that no
    // longer exists simply falls through to the next choice.
    EarthworkMeasurement* e = earthwork_id ? by_id(win, earthwork_id) : nullptr;
    if (e == nullptr)
        e = by_id(win, win._earthwork_edit_id);
    if (e == nullptr)
        e = selected_excavation_for_slope_sides(win);
    // The first two lookups accept any kind, so the kind still has to be checked here.
    if (e == nullptr || earthwork_key(e->kind) != QLatin1String("excavation")) {
        win.prompts.information(&win, QStringLiteral("Slope sides"),
                                QStringLiteral("Select an Excavation polygon first."));
        return;
    }
    // Nothing erased means the id was not in the set, so the sides were hidden and are now to be
    // shown.
    const bool shown = win._show_earthwork_slope_side_ids.erase(e->id) == 0;
    if (shown)
        win._show_earthwork_slope_side_ids.insert(e->id);
    // Copied so that the status text does not rely on the pointer after the rebuild.
    const QString name = e->name;
    guarded_step(win, "_rebuild_earthwork_graphics", [&win] { earthwork_graphics::rebuild_graphics(win); });
    set_status(win, QStringLiteral("Slope sides %1: %2.")
                        .arg(shown ? QStringLiteral("shown") : QStringLiteral("hidden"), name));
}

// ---- Road edges ---------------------------------------------------------------------------------

void start_edge_selection(KelvoranQt& win, int earthwork_id)
{
    EarthworkMeasurement* road = by_id(win, earthwork_id);
    if (!is_kind_polygon(road, "road")) {
        win.prompts.information(&win, QStringLiteral("Kerbs / Edges"),
                                QStringLiteral("Select a Road/Area polygon first."));
        return;
    }
    const int n = static_cast<int>(road->points.size());
    // Holds the places of the edge rows within subcomponents, in the order in which the list
    // dialog shows them.
    const std::vector<int> positions = earthwork_edge_row_positions(*road);
    QString name;
    std::set<int> start;
    std::optional<int> position;
    bool fresh = true;
    if (!positions.empty()) {
        QStringList entries{QStringLiteral("New edge sublayer...")};
        entries << earthwork_edge_row_entries(*road);
        const std::optional<int> picked = win.prompts.list_entry(
            &win, QStringLiteral("Kerbs / Edges"),
            QStringLiteral("Edit existing edge sublayer or create a new one:"), entries, 0);
        // No window state has been written up to here, so closing the list leaves the current tool
        // and selection as they were.
        if (!picked || *picked < 0 || *picked >= entries.size())
            return;
        road = by_id(win, earthwork_id);
        if (road == nullptr)
            return;
        // Taken by its place in the list: two rows may read alike.
        if (*picked > 0) {
            // Entry 0 of the dialog is the new sublayer, hence the minus one. With edge rows at
            // places 1 and 4, picking entry 2 reads positions[1] and so edits sub-row 4.
            const int at = positions[static_cast<std::size_t>(*picked - 1)];
            const Json& row = road->subcomponents[static_cast<std::size_t>(at)];
            name = earthwork_edge_row_name(row);
            const std::vector<int> edges = earthwork_edge_segments_from_payload(row, n);
            start = std::set<int>(edges.begin(), edges.end());
            position = at;
            fresh = false;
        }
    }
    if (fresh) {
        const std::optional<QString> asked =
            win.prompts.text(&win, QStringLiteral("Kerbs / Edges"), QStringLiteral("Sublayer name:"),
                             QStringLiteral("Kerbstone"));
        // A blank name stops the start as well, since finish_edge_selection saves nothing without
        // a name.
        if (!asked || asked->trimmed().isEmpty())
            return;
        name = asked->trimmed();
    }
    // The dialogs are over, so from here on the window can be switched without a way to back out
    // halfway.
    guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
    win._earthwork_edit_id.reset();
    clear_slope_preview(win);
    win._earthwork_slope_select_id.reset();
    win.mode = ToolMode::EarthworkEdgeSelect;
    win._earthwork_edge_select_id = earthwork_id;
    win._earthwork_edge_name = name;
    win._earthwork_edge_segments = start;
    // Stays empty for a new sublayer; finish_edge_selection uses this to tell an edit from an
    // addition.
    win._earthwork_edge_payload_index = position;
    // An edited row's drawn edges give way to the preview.
    guarded_step(win, "_rebuild_earthwork_graphics", [&win] { earthwork_graphics::rebuild_graphics(win); });
    draw_edge_preview(win);
    tool_controller::update_cursor(win);
    set_status(
        win, QStringLiteral("Kerbs / Edges: click road edges to toggle, right-click or double-click to save. "
                            "Empty selection removes the edited edge sublayer."));
}

void toggle_edge_at(KelvoranQt& win, const QPointF& point)
{
    const EarthworkMeasurement* e = by_id(win, win._earthwork_edge_select_id);
    if (e == nullptr)
        return;
    const std::optional<int> edge = earthwork_nearest_edge_index(*e, Point{point.x(), point.y()});
    if (!edge)
        return;
    // Unlike the slope sides, an empty set has no default behind it: it means no edge, and the
    // preview then draws nothing.
    if (win._earthwork_edge_segments.erase(*edge) == 0)
        win._earthwork_edge_segments.insert(*edge);
    draw_edge_preview(win);
    set_status(win, QStringLiteral("Kerbs / Edges: %1 edge(s), %2 m.")
                        .arg(win._earthwork_edge_segments.size())
                        .arg(edge_length_m(win, *e, sorted(win._earthwork_edge_segments)), 0, 'f', 2));
}

void draw_edge_preview(KelvoranQt& win)
{
    clear_edge_preview(win);
    const EarthworkMeasurement* e = by_id(win, win._earthwork_edge_select_id);
    if (e == nullptr || e->points.size() < 3)
        return;
    const int n = static_cast<int>(e->points.size());
    PenRun run{QStringLiteral("#ffcc00"), 5.0, false, 100.0, {}, {}};
    for (const int i : win._earthwork_edge_segments) {
        // edge_of does not check its index, so stored numbers beyond the present outline are left
        // out here.
        if (i >= 0 && i < n)
            run.segments.push_back(edge_of(*e, i));
    }
    add_run(win, run, kEdgePreviewTag, win._earthwork_edge_preview_items);
}

void clear_edge_preview(KelvoranQt& win)
{
    clear_items(win, win._earthwork_edge_preview_items);
}

void finish_edge_selection(KelvoranQt& win, bool save)
{
    const std::optional<int> id = win._earthwork_edge_select_id;
    const std::vector<int> chosen_edges = sorted(win._earthwork_edge_segments);
    const QString name = win._earthwork_edge_name.trimmed();
    const std::optional<int> position = win._earthwork_edge_payload_index;
    if (save && by_id(win, id) != nullptr && !name.isEmpty()) {
        state_controller::push_undo(win, QString::fromLatin1(position ? kEditEdgeUndo : kAddEdgeUndo));
        if (EarthworkMeasurement* road = by_id(win, id)) {
            const Json row = earthwork_edge_row(name, chosen_edges);
            const double length = edge_length_m(win, *road, chosen_edges);
            const QString metres = QString::number(length, 'f', 2);
            QString message;
            // The place was noted when the picker started, so it is checked against the list as it
            // is now. If it no longer fits, chosen edges are added as a new row.
            const bool valid_position = position && *position >= 0 &&
                                        static_cast<std::size_t>(*position) < road->subcomponents.size();
            if (valid_position) {
                Json& stored = road->subcomponents[static_cast<std::size_t>(*position)];
                if (!chosen_edges.empty()) {
                    // The new row is built from a name and edges alone, so it is merged with the
                    // stored row instead of replacing it outright.
                    stored = merge_earthwork_edge_row(stored, row);
                    message = QStringLiteral("Updated edge sublayer '%1' (%2 m).").arg(name, metres);
                } else {
                    // Later sub-rows move down by one place, so the noted position is stale after
                    // this; the reset below drops it.
                    road->subcomponents.erase(road->subcomponents.begin() + *position);
                    message = QStringLiteral("Removed edge sublayer '%1'.").arg(name);
                }
            } else if (!chosen_edges.empty()) {
                road->subcomponents.push_back(row);
                message = QStringLiteral("Added edge sublayer '%1' (%2 m).").arg(name, metres);
            } else {
                message = QStringLiteral("Kerbs / Edges: no edges selected.");
            }
            guarded_step(win, "refresh_earthworks_table",
                         [&win] { earthwork_controller::refresh_table(win); });
            win.refresh_summaries();
            win.autosave_project();
            // The construction tab is redrawn here only while it is the one on show.
            if (win.tabs != nullptr && win.tab_constructions != nullptr &&
                win.tabs->currentWidget() == win.tab_constructions)
                guarded_step(win, nullptr,
                             [&win] { construction_controller::refresh_construction_tab(win); });
            set_status(win, message);
        }
    }
    clear_edge_preview(win);
    win._earthwork_edge_select_id.reset();
    win._earthwork_edge_name.clear();
    win._earthwork_edge_segments.clear();
    win._earthwork_edge_payload_index.reset();
    back_to_select(win);
}

bool cancel_selection(KelvoranQt& win)
{
    // Finishing with save off clears the picker without touching the record. The status is set
    // last, so that the cancel message is the one that remains.
    if (win.mode == ToolMode::EarthworkSlopeSideSelect) {
        finish_slope_side_selection(win, false);
        selection_controller::clear_all_measurement_selection_state(win);
        set_status(win, QStringLiteral("Slope sides: cancelled."));
        return true;
    }
    if (win.mode == ToolMode::EarthworkEdgeSelect) {
        finish_edge_selection(win, false);
        selection_controller::clear_all_measurement_selection_state(win);
        set_status(win, QStringLiteral("Kerbs / Edges: cancelled."));
        return true;
    }
    return false;
}

void register_tool_handlers(ToolHandlers& table)
{
    // Both modes share the same two handlers, which look at win.mode to decide which picker to act
    // on.
    for (const ToolMode mode : {ToolMode::EarthworkSlopeSideSelect, ToolMode::EarthworkEdgeSelect}) {
        table.add(mode, MouseStep::Press, choosing_press);
        table.add(mode, MouseStep::DoubleClick, choosing_double);
    }
}

void connect_controls(KelvoranQt& win)
{
    // The search goes through the whole widget tree, so the button is found by its property
    // wherever the layout has put it.
    for (QPushButton* button : win.findChildren<QPushButton*>()) {
        if (button->property(panels::PENDING_OPERATION_PROPERTY).toString() == QLatin1String(kSlopeOperation))
            bind(win, button, kSlopeOperation, [&win] { start_slope_side_selection(win); });
    }
}

} // namespace kelvoran::ui::earthwork_sides
