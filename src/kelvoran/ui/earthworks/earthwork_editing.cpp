/*
 * Drags the vertices of the earthwork in vertex edit and deletes earthworks and height marks. A
 * drag runs through handle_press, drag_move and drag_release, which share win._drag_handle and
 * win._drag_start_points: the press stores the undo step, each move changes the point in the list
 * and redraws, and the release clears both fields before it announces the change. Deletions first
 * collect ids, then push their undo step, and all end in remove_earthworks, which empties the list
 * and the view sets before the notice goes out. Earthworks are remembered by id, since positions
 * shift when others are deleted, while a row of the earthworks table is read as a position in the
 * list.
 */
#include "kelvoran/ui/earthworks/earthwork_editing.h"

#include "kelvoran/earthworks/earthwork_edits.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_item_actions.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_sides.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_ids.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QGraphicsItem>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace kelvoran::ui::earthwork_editing {

namespace {

// Stands in the owner slot of a handle, so that a handle with another owner is left alone by the
// press, move and release here.
constexpr const char* kHandleTag = "earthwork_handle";
// Up to this many vertices a drag step recalculates and draws the earthwork in full.
constexpr std::size_t kLiveRecalculationUpTo = 2000;
// Must equal the pending-operation property of the "Delete selected" button, by which
// connect_controls finds it.
constexpr const char* kDeleteOperation = "delete_selected_earthworks";

// Position in the list by a linear search; none for an empty id or one whose earthwork has gone.
// The position holds only until the list changes, so callers look it up again rather than keep it.
std::optional<std::size_t> index_of(const KelvoranQt& win, std::optional<int> id)
{
    if (!id)
        return std::nullopt;
    for (std::size_t i = 0; i < win.takeoff_section().earthworks.size(); ++i) {
        if (win.takeoff_section().earthworks[i].id == *id)
            return i;
    }
    return std::nullopt;
}

// The null check comes first, so callers can pass win._drag_handle as it stands when nothing is
// dragged.
bool is_earthwork_handle(const QGraphicsItem* handle)
{
    return handle != nullptr &&
           handle->data(measurement_graphics::SLOT_OWNER).toString() == QLatin1String(kHandleTag);
}

// Relies on table row n showing list entry n. A current row of -1 (no current cell) or a row past
// the end of the list adds nothing.
void add_valid_id(const KelvoranQt& win, std::set<int>& ids, int row)
{
    if (row >= 0 && static_cast<std::size_t>(row) < win.takeoff_section().earthworks.size())
        ids.insert(win.takeoff_section().earthworks[static_cast<std::size_t>(row)].id);
}

} // namespace

void reselect_row(KelvoranQt& win, std::size_t index)
{
    QTableWidget* table = win.earth_table;
    if (table == nullptr || static_cast<int>(index) >= table->rowCount())
        return;
    // Three selection changes follow, and each would otherwise send the table's signals to
    // whatever loads the form.
    const QSignalBlocker blocker(table);
    table->clearSelection();
    table->selectRow(static_cast<int>(index));
    table->setCurrentCell(static_cast<int>(index), 0);
}

// Called by drag_move for each step, with the index stored on the handle. With 2,000 vertices a
// step still recalculates in full; from 2,001 a drag tries the outline preview first, and falls
// through to the full step if no outline is drawn to preview.
void apply_handle_move(KelvoranQt& win, int index, const QPointF& point)
{
    const std::optional<std::size_t> found = index_of(win, win._earthwork_edit_id);
    if (!found)
        return;
    EarthworkMeasurement& e = win.takeoff_section().earthworks[*found];
    // A NaN or infinite coordinate written to the list would spread into the volumes and bounding
    // boxes, so the point is refused before anything changes.
    if (index < 0 || static_cast<std::size_t>(index) >= e.points.size() || !std::isfinite(point.x()) ||
        !std::isfinite(point.y()))
        return;
    e.points[static_cast<std::size_t>(index)] = Point{point.x(), point.y()};
    // Each step of a drag of thousands of vertices moves the drawn outline alone: the volume, the
    // slopes and the overlaps buffer the whole outline, and the release works them out once.
    if (win._drag_handle != nullptr && e.points.size() > kLiveRecalculationUpTo &&
        earthwork_graphics::preview_outline(win, e))
        return;
    // One calculator for the step: the redraw reads the page's level models it took already.
    const EarthworkCalculator calculator = earthwork_controller::calculator(win);
    calculator.recalculate_earthwork(e);
    // Neighbours are drawn again here but not recalculated; their stored quantities wait for the
    // notice on release.
    const std::set<int> touched = drag_dependents(win, e);
    earthwork_graphics::rebuild_graphics(win, false, &touched, &calculator);
}

// Works with bounding boxes rather than outlines, so it may name an earthwork that does not really
// overlap; that costs a redraw and nothing more. Outside a drag the start points are empty and the
// box covers the present outline alone.
std::set<int> drag_dependents(const KelvoranQt& win, const EarthworkMeasurement& dragged)
{
    std::set<int> ids{dragged.id};
    // The box over where the earthwork was when the drag began and where it is now.
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = x0;
    double x1 = -x0;
    double y1 = -x0;
    // The start position counts too: a neighbour the outline has just left must be drawn again to
    // lose its overlap fill.
    for (const PointList* points : {&dragged.points, &win._drag_start_points}) {
        for (const Point& p : *points) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
    }
    // Slopes and working space reach past the outlines: 20 m around keeps near neighbours in.
    const double margin = 20.0 * std::max(0.0, earthwork_controller::scale(win, dragged));
    x0 -= margin;
    y0 -= margin;
    x1 += margin;
    y1 += margin;
    for (const EarthworkMeasurement& other : win.takeoff_section().earthworks) {
        if (other.id == dragged.id || other.pdf_path != dragged.pdf_path ||
            other.page_index != dragged.page_index || other.points.size() < 2)
            continue;
        double ox0 = std::numeric_limits<double>::infinity();
        double oy0 = ox0;
        double ox1 = -ox0;
        double oy1 = -ox0;
        for (const Point& p : other.points) {
            ox0 = std::min(ox0, p.x);
            oy0 = std::min(oy0, p.y);
            ox1 = std::max(ox1, p.x);
            oy1 = std::max(oy1, p.y);
        }
        // Strict comparisons, so boxes that just touch count as meeting: a box ending at x = 50
        // and another starting at x = 50 are not apart.
        const bool apart = ox1 < x0 || ox0 > x1 || oy1 < y0 || oy0 > y1;
        // Boxes with no finite extent cannot be compared, so the earthwork is included. An outline
        // of NaN points, for instance, leaves ox0 at +infinity and ox1 at -infinity; that reads as
        // apart, but their sum is not finite.
        if (!apart || !std::isfinite(ox0 + ox1 + oy0 + oy1) || !std::isfinite(x0 + x1 + y0 + y1))
            ids.insert(other.id);
    }
    return ids;
}

bool handle_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (event == nullptr || event->button() != Qt::LeftButton || !win._earthwork_edit_id)
        return false;
    QGraphicsItem* handle = vertex_controller::_nearest_edit_handle_at_point(win, point);
    if (!is_earthwork_handle(handle))
        return false;
    // Looked up before the undo step is pushed, so a press on a handle whose earthwork has gone
    // leaves no empty step behind.
    const std::optional<std::size_t> found = index_of(win, win._earthwork_edit_id);
    if (!found)
        return false;
    // Pushed before the first move changes a point. The moves push nothing themselves, which makes
    // the whole drag one step.
    state_controller::push_undo(win, QString::fromLatin1(kEditGeometryUndo));
    win._drag_handle = handle;
    win._drag_start_points = win.takeoff_section().earthworks[*found].points;
    return true;
}

bool drag_move(KelvoranQt& win, QMouseEvent*, const QPointF& point)
{
    QGraphicsItem* handle = win._drag_handle;
    if (!is_earthwork_handle(handle))
        return false;
    handle->setPos(point);
    // The handle's role slot holds its vertex index. If it does not read as a number the handle
    // still follows the mouse, but no vertex moves.
    bool ok = false;
    const int vertex = handle->data(measurement_graphics::SLOT_ROLE).toInt(&ok);
    if (ok)
        apply_handle_move(win, vertex, point);
    return true;
}

bool drag_release(KelvoranQt& win, QMouseEvent*, const QPointF&)
{
    if (!is_earthwork_handle(win._drag_handle))
        return false;
    // The drag changed the dragged earthwork alone: the full pass computes it and those it
    // overlaps or deducts again, and only they are drawn anew.
    std::optional<std::set<int>> touched;
    // Must run while the start points are still held; after the clear below, neighbours at the
    // place the earthwork was dragged from would be missed.
    if (const std::optional<std::size_t> found = index_of(win, win._earthwork_edit_id))
        touched = drag_dependents(win, win.takeoff_section().earthworks[*found]);
    // From here on a further move or release returns false, and apply_handle_move no longer takes
    // the preview path.
    win._drag_handle = nullptr;
    win._drag_start_points.clear();
    guarded_step(win, nullptr, [&win] { earthwork_selection::refresh_handles_in_view(win); });
    // The row chosen first, so that the tree shows it current; the notice then puts right the rows
    // and graphics of those alone.
    if (const std::optional<std::size_t> found = index_of(win, win._earthwork_edit_id))
        reselect_row(win, *found);
    // Without the earthwork there is no set of neighbours to name, so the general notice covers
    // the whole list.
    if (touched)
        announce_earthworks(win, *touched);
    else
        announce(win, Change::EarthworksChanged);
    win.refresh_summaries();
    win.autosave_project();
    return true;
}

std::set<int> ids_to_delete(const KelvoranQt& win, DeleteSource source, std::optional<int> menu_id)
{
    std::set<int> ids;
    if (source == DeleteSource::Menu) {
        if (index_of(win, menu_id))
            ids.insert(*menu_id);
        return ids;
    }
    // Selected graphics and the earthwork in edit.
    for (const int id : earthwork_graphics::live_ids(win)) {
        // live_ids adds the id in edit without checking the list, so each one is checked here.
        if (index_of(win, id))
            ids.insert(id);
    }
    if (source == DeleteSource::Plan)
        return ids;
    if (const QTableWidget* table = win.earth_table) {
        // Two sources are joined: selectedItems skips cells that hold no item, and selectedRows
        // gives just the rows selected across all columns.
        for (const QTableWidgetItem* cell : table->selectedItems())
            add_valid_id(win, ids, cell->row());
        if (const QItemSelectionModel* model = table->selectionModel()) {
            for (const QModelIndex& row : model->selectedRows())
                add_valid_id(win, ids, row.row());
        }
        // The current row is a fallback: with anything selected on the plan or in the table, a row
        // that is merely current is not deleted.
        if (ids.empty())
            add_valid_id(win, ids, table->currentRow());
    }
    if (ids.empty() && index_of(win, win._earthwork_edit_id))
        ids.insert(*win._earthwork_edit_id);
    return ids;
}

void delete_selected_earthworks(KelvoranQt& win, DeleteSource source, std::optional<int> menu_id)
{
    if (win.earth_table == nullptr)
        return;
    const std::set<int> ids = ids_to_delete(win, source, menu_id);
    if (ids.empty())
        return;
    // Must precede every change below, so that undo brings back the list as it was.
    state_controller::push_undo(win, QString::fromLatin1(kDeleteUndo));
    guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
    // Vertex edit ends whichever earthworks go, even when the menu deletes a different one;
    // remove_earthworks ends it just for an earthwork among its ids.
    win._earthwork_edit_id.reset();
    if (win.mode == ToolMode::EarthworkEdit)
        win.mode = ToolMode::Select;
    remove_earthworks(win, ids);
}

// Callers push their undo step first. The order matters: the list and view sets are settled before
// the notice, because the recalculation and redraw read both.
void remove_earthworks(KelvoranQt& win, const std::set<int>& ids)
{
    if (win._earthwork_edit_id && ids.count(*win._earthwork_edit_id) > 0) {
        guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
        win._earthwork_edit_id.reset();
        if (win.mode == ToolMode::EarthworkEdit)
            win.mode = ToolMode::Select;
    }
    win.takeoff_section().earthworks.erase(
        std::remove_if(win.takeoff_section().earthworks.begin(), win.takeoff_section().earthworks.end(),
                       [&ids](const EarthworkMeasurement& e) { return ids.count(e.id) > 0; }),
        win.takeoff_section().earthworks.end());
    // A stale id is not harmless: while the isolate set is not empty, every earthwork outside it
    // is hidden, so one deleted id left there would blank the page.
    for (const int id : ids) {
        win.takeoff_section()._hidden_earthwork_ids.erase(id);
        win._highlight_earthwork_ids.erase(id);
        win._isolate_earthwork_ids.erase(id);
        win._show_earthwork_slope_side_ids.erase(id);
    }
    if (win.earth_table != nullptr) {
        // The rows go with their earthworks; no row stays chosen to load into the form.
        const QSignalBlocker blocker(win.earth_table);
        win.earth_table->clearSelection();
    }
    // The mode may have gone back to Select above.
    tool_controller::update_cursor(win);
    // The notice recalculates and takes their rows (and level ranges) and graphics away.
    announce_earthworks(win, ids);
    win.refresh_summaries();
    win.autosave_project();
}

std::vector<LevelRangeChoice> chosen_level_ranges(const KelvoranQt& win)
{
    std::vector<LevelRangeChoice> choices;
    const QTableWidget* table = win.earth_level_table;
    if (table == nullptr)
        return choices;
    // Per row, the columns of its selected cells: 0 "Range", 1 "Existing", 2 "Planned".
    std::map<int, std::set<int>> rows;
    for (const QTableWidgetItem* cell : table->selectedItems())
        rows[cell->row()].insert(cell->column());
    // Indexing alone creates the entry, with no columns if none of the row's cells is selected;
    // that empty set means both kinds below.
    if (table->currentRow() >= 0)
        rows[table->currentRow()];
    for (const auto& [row, columns] : rows) {
        const QTableWidgetItem* first = table->item(row, 0);
        if (first == nullptr)
            continue;
        // The "Range" cell carries the start and end of its range as a pair of numbers; a row
        // without a readable pair is skipped rather than taken as 0 to 0.
        const QVariantList pair = first->data(Qt::UserRole).toList();
        if (pair.size() != 2)
            continue;
        bool start_ok = false;
        bool end_ok = false;
        LevelRangeChoice choice;
        choice.start = pair[0].toDouble(&start_ok);
        choice.end = pair[1].toDouble(&end_ok);
        if (!start_ok || !end_ok)
            continue;
        // Columns {1} give existing marks alone, {1, 2} give both kinds, and {0, 1} also gives
        // both, since the "Range" cell outweighs the others.
        const bool both = columns.empty() || columns.count(0) > 0;
        choice.existing = both || columns.count(1) > 0;
        choice.planned = both || columns.count(2) > 0;
        choices.push_back(choice);
    }
    return choices;
}

void delete_selected_level_ranges(KelvoranQt& win)
{
    if (win.earth_level_table == nullptr)
        return;
    const std::vector<LevelRangeChoice> choices = chosen_level_ranges(win);
    if (choices.empty())
        return;
    const std::vector<int> found = earthwork_marks_in_ranges(win.takeoff_section().earthworks, choices);
    // Answered before the undo step, so a range without marks of the chosen kinds leaves the
    // history unchanged.
    if (found.empty()) {
        set_status(win, QStringLiteral("No height marks in selected elevation range."));
        return;
    }
    state_controller::push_undo(win, QString::fromLatin1(kDeleteMarksUndo));
    const std::set<int> ids(found.begin(), found.end());
    remove_earthworks(win, ids);
    set_status(win, QStringLiteral("Deleted %1 height mark(s).").arg(found.size()));
}

void connect_controls(KelvoranQt& win)
{
    for (QPushButton* button : win.findChildren<QPushButton*>()) {
        if (button->property(panels::PENDING_OPERATION_PROPERTY).toString() ==
            QLatin1String(kDeleteOperation)) {
            bind(win, button, kDeleteOperation,
                 [&win] { delete_selected_earthworks(win, DeleteSource::List); });
            mark_bound(button);
        }
    }
    earthwork_item_actions::connect_controls(win);
    earthwork_sides::connect_controls(win);
    // One look at the handles after a pan or zoom of either plan view, however many signals it sent.
    auto* timer = new QTimer(&win);
    // Single shot with a zero interval: it fires once when control returns to the event loop,
    // after the signals of the current scroll or zoom have arrived.
    timer->setSingleShot(true);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, &win, [&win] {
        guarded_step(win, nullptr, [&win] { earthwork_selection::refresh_handles_in_view(win); });
    });
    // Started only when idle, so a burst of signals shares one pending shot.
    const auto again = [timer] {
        if (!timer->isActive())
            timer->start();
    };
    for (PdfGraphicsView* view : {win.measure_view, win.earthworks_view}) {
        if (view == nullptr)
            continue;
        // The timer is the context object, so these connections end with it, and it ends with the
        // window that owns it.
        QObject::connect(view, &PdfGraphicsView::view_changed, timer, again);
        for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
            QObject::connect(bar, &QScrollBar::valueChanged, timer, again);
            QObject::connect(bar, &QScrollBar::rangeChanged, timer, again);
        }
    }
}

} // namespace kelvoran::ui::earthwork_editing
