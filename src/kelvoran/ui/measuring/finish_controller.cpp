/*
 * Turns the points collected in win._temp_points into stored measurements, and a point handed in
 * by the caller into a count. A finisher first checks the active item, the current PDF and the
 * points, then copies what it needs, pushes an undo step and appends the record through
 * store_measurement. An exception while storing leads to unstore_measurement and
 * UndoStep::roll_back, so the list, the id counter and both history stacks return to their earlier
 * state. Drawing and the refresh requests come after the storing block, so they work on a record
 * that is already in the list.
 */
#include "kelvoran/ui/measuring/finish_controller.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/cutout_promotion_controller.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <algorithm>
#include <stdexcept>

namespace kelvoran::ui::finish_controller {

namespace mf = kelvoran::measurement_finish;

namespace {

// Gives null for an unset, negative or too large index. The pointer leads into the items vector
// and is good only as long as that vector is not changed, which is why the finishers copy the Item
// before they push undo or store anything.
const Item* item_at(const KelvoranQt& win, std::optional<int> index)
{
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= win.takeoff_section().items.size())
        return nullptr;
    return &win.takeoff_section().items[static_cast<std::size_t>(*index)];
}

// An unset path and an empty one both count as no PDF. The finishers dereference current_pdf
// without a further test once this has returned true.
bool has_current_pdf(const KelvoranQt& win)
{
    return win.pdf_section().current_pdf.has_value() && !win.pdf_section().current_pdf->isEmpty();
}

// Callers read a result of zero or less as "no scale set": walls are then refused, while polygons
// and cut-outs are stored all the same.
double scale_of(const KelvoranQt& win, const QString& key)
{
    return mf::usable_scale(scale_for(win.pdf_section()._pdf_state, key));
}

// The undo step of one finisher: pushed before the record changes, and taken back (with the redo
// history the push emptied) when storing fails, so that a failed finish leaves no step behind.
class UndoStep
{
public:
    // Constructing the step changes nothing. A finisher that skips push() can therefore still call
    // roll_back() on failure, and it does nothing.
    explicit UndoStep(KelvoranQt& win)
        : win_(win)
    {
    }
    void push(const char* note)
    {
        // The redo history is moved aside before push_undo runs, and redo_saved_ is set first, so
        // that an exception from push_undo still lets roll_back() bring the redo history back.
        // pushed_ is set last, so in that case no older undo step is popped by mistake.
        saved_redo_ = std::move(win_.history_section()._redo_stack);
        win_.history_section()._redo_stack.clear();
        redo_saved_ = true;
        state_controller::push_undo(win_, QString::fromLatin1(note));
        pushed_ = true;
    }
    void roll_back()
    {
        // Pops one step, and only if push() got to its end. Both flags are cleared afterwards, so
        // a second call has no effect.
        if (pushed_ && !win_.history_section()._undo_stack.empty())
            win_.history_section()._undo_stack.pop_back();
        if (redo_saved_)
            win_.history_section()._redo_stack = std::move(saved_redo_);
        pushed_ = false;
        redo_saved_ = false;
    }

private:
    KelvoranQt& win_;
    // Holds the redo history between push() and roll_back(). On success it is dropped with the
    // UndoStep, since a new action ends what could be redone.
    UndoHistory saved_redo_;
    bool redo_saved_ = false;
    bool pushed_ = false;
};

// Appends the measurement under a free id and returns its index; the counter moves past it.
int store_measurement(KelvoranQt& win, Measurement m)
{
    // The id the caller put in the record (0 in the finishers here) is replaced. The counter is
    // then set from the id really given: if the free id is 12, the next counter is 13.
    m.id = mf::free_measurement_id(win.takeoff_section().measurements,
                                   win.takeoff_section()._next_measurement_id);
    win.takeoff_section().measurements.push_back(std::move(m));
    win.takeoff_section()._next_measurement_id = win.takeoff_section().measurements.back().id + 1;
    return static_cast<int>(win.takeoff_section().measurements.size()) - 1;
}

// Takes back a measurement appended by store_measurement.
void unstore_measurement(KelvoranQt& win, int index, int counter_before)
{
    // An index of -1 means the append never finished, so nothing is popped. Otherwise the record
    // goes only if it is still the last one, which protects other measurements from being removed
    // in its place. The counter is reset in either case.
    if (index >= 0 && static_cast<std::size_t>(index) + 1 == win.takeoff_section().measurements.size())
        win.takeoff_section().measurements.pop_back();
    win.takeoff_section()._next_measurement_id = counter_before;
}

void request_refreshes(KelvoranQt& win)
{
    // The change is announced before the autosave is requested, so whatever listeners do directly
    // in the announcement comes first.
    announce(win, Change::MeasurementsChanged);
    win.autosave_project();
}

void report_failure(KelvoranQt& win, const char* where, const QString& what, const std::exception& failure)
{
    // The full exception goes to the log and a short sentence to the status line: "The wall" with
    // the failure text "no memory" reads "The wall was not stored: no memory".
    win._log_exception(QString::fromLatin1(where), failure);
    set_status(win, what + QStringLiteral(" was not stored: ") + QString::fromUtf8(failure.what()));
}

double wall_height_m(KelvoranQt& win, int index, const Item& item)
{
    // The engine looks the wall up by its index, so the measurement has to be in the list before
    // this is called. With no engine set, the item's own height is used. Either height passes
    // through sane_height_m.
    const auto& engine = item_flow_seams(win)._effective_wall_measurement_height_m;
    if (engine)
        return mf::sane_height_m(engine(win, index));
    return mf::sane_height_m(item.height);
}

bool on_current_page(const KelvoranQt& win, const Measurement& m)
{
    // Path and page must both match, because the same page number exists in other PDFs.
    return win.pdf_section().current_pdf.has_value() && m.pdf_path == *win.pdf_section().current_pdf &&
           m.page_index == win.pdf_section().current_page;
}

void back_to_select(KelvoranQt& win)
{
    // Drops the collected points before the mode changes, and updates the cursor last so that it
    // is chosen for the new mode.
    clear_tool(win);
    win.mode = ToolMode::Select;
    tool_controller::update_cursor(win);
}

void back_to_base_pick(KelvoranQt& win, const char* status)
{
    clear_tool(win);
    // Unlike back_to_select, this also forgets the picked base, so the next click has to choose
    // one again before a hole can be drawn.
    win._cutout_base_mid.reset();
    win.mode = ToolMode::CutoutSelectBase;
    tool_controller::update_cursor(win);
    set_status(win, QString::fromLatin1(status));
}

// An area outline the double-click may store, or false with the reason on the status line. A
// crossing outline goes with its points: adding more cannot mend it.
std::optional<PointList> storable_outline(KelvoranQt& win)
{
    const mf::OutlineCheck check = mf::check_area_outline(win._temp_points);
    // On success the caller gets the points as the check returned them, not the raw _temp_points,
    // and must store those.
    if (check.refusal == mf::OutlineRefusal::None)
        return check.points;
    set_status(win, mf::outline_refusal_status(check.refusal));
    // Other refusals keep the points, so the user can go on drawing and double-click again.
    if (check.refusal == mf::OutlineRefusal::SelfCrossing)
        clear_tool(win);
    return std::nullopt;
}

} // namespace

void clear_tool(KelvoranQt& win)
{
    // Leaves the mode and the picked cut-out base alone. After a finished cut-out the base is thus
    // still chosen, and the next outline is cut into the same one.
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
}

void draw_finished_measurement(KelvoranQt& win, int index)
{
    // An index outside the list is ignored, and so is the whole call while no redraw function is
    // set.
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().measurements.size())
        return;
    if (const auto& redraw = item_flow_seams(win)._redraw_single_measurement)
        redraw(win, index);
}

bool _finish_wall(KelvoranQt& win)
{
    const Item* active = item_at(win, win.active_item_index);
    // False here means there is nothing to finish, and the collected points stay as they are.
    if (active == nullptr || !has_current_pdf(win) || win._temp_points.size() < 2)
        return false;
    // A double-click can leave the same point twice. The count is tested again after such repeats
    // are removed: two points in the same place shrink to one, which is no wall.
    const PointList points = dedupe_polyline_points(win._temp_points, mf::kRepeatedPointTolerance);
    if (points.size() < 2)
        return false;
    const double pxpm = scale_of(win, *win.pdf_section().current_pdf);
    // A wall without a scale is not stored. The points are kept, so the user can set the scale and
    // finish the same wall without drawing it again.
    if (pxpm <= 0.0) {
        scale_controller::show_set_scale_button(win);
        set_status(win, QString::fromLatin1(mf::kScaleNotSetStatus));
        return true;
    }
    const Item item = *active;
    const int item_index = *win.active_item_index;
    const int counter_before = win.takeoff_section()._next_measurement_id;
    UndoStep undo(win);
    int index = -1;
    try {
        undo.push(mf::kAddWallUndoNote);
        // Stored with the value 0.0 first, because the height engine called by wall_height_m needs
        // the index of an existing measurement. The real value is filled in right after.
        index = store_measurement(win, Measurement{0, item_index, *win.pdf_section().current_pdf,
                                                   win.pdf_section().current_page, QStringLiteral("Wall"),
                                                   points, 0.0});
        const mf::WallValues values = mf::wall_values(points, pxpm, wall_height_m(win, index, item));
        win.takeoff_section().measurements[static_cast<std::size_t>(index)].value = values.area_m2;
        if (item.wall_draw_mode == QLatin1String("finish_layer")) {
            guarded_step(win, "_finish_wall_finish_snapshot", [&win] {
                if (const auto& refresh = item_flow_seams(win)._refresh_finish_layer_snapshots)
                    refresh(win, std::nullopt);
            });
            // The record is fetched again by index, since the snapshot refresh works on the window
            // and may have changed it. A positive manual gross area wins over the computed one:
            // with 12.5 entered and 10.0 computed the value is 12.5, with 0 entered it is 10.0.
            // The outer max keeps the value from going below zero.
            Measurement& wall = win.takeoff_section().measurements[static_cast<std::size_t>(index)];
            const double gross = mf::finite_or_zero(wall.manual_wall_gross_area);
            wall.value = std::max(0.0, gross > 0.0 ? gross : values.area_m2);
        }
    } catch (const std::exception& failure) {
        // The measurement is taken back before the undo step, in the reverse order of how they
        // were made. True is returned because the user has been told; the points stay for another
        // try.
        unstore_measurement(win, index, counter_before);
        undo.roll_back();
        report_failure(win, "_finish_wall", QStringLiteral("The wall"), failure);
        return true;
    }
    clear_tool(win);
    guarded_step(win, "_finish_wall_draw", [&win, index] { draw_finished_measurement(win, index); });
    request_refreshes(win);
    return true;
}

bool _finish_polygon(KelvoranQt& win)
{
    const Item* active = item_at(win, win.active_item_index);
    if (active == nullptr || !has_current_pdf(win) || win._temp_points.size() < 2)
        return false;
    // A line needs two points and an outline three. Because this is tested before the hand-over,
    // _finish_cutout gets at least three points from here.
    const bool line = active->typ == QLatin1String("Linear");
    if (!line && win._temp_points.size() < 3)
        return false;
    if (active->typ == QLatin1String("Cutout"))
        return _finish_cutout(win);

    PointList points;
    if (line) {
        points = dedupe_polyline_points(win._temp_points, mf::kRepeatedPointTolerance);
        if (points.size() < 2)
            return false;
    } else {
        std::optional<PointList> outline = storable_outline(win);
        // The refusal is already on the status line, so this counts as having acted.
        if (!outline)
            return true;
        points = std::move(*outline);
    }
    const Item item = *active;
    const int item_index = *win.active_item_index;
    // The value is computed even without a usable scale, as polygons are stored regardless. The
    // hint about the missing scale follows at the end.
    const double pxpm = scale_of(win, *win.pdf_section().current_pdf);
    const double value = line ? mf::line_values(points, item, pxpm).value
                              : mf::area_values(points, std::nullopt, item, pxpm).value;
    const int counter_before = win.takeoff_section()._next_measurement_id;
    UndoStep undo(win);
    int index = -1;
    try {
        // With _suppress_polygon_undo set, no step is pushed, and a later roll_back() leaves the
        // history untouched. The caller that sets it has to care for undo itself.
        if (!win._suppress_polygon_undo)
            undo.push(mf::kAddPolygonUndoNote);
        Measurement m{0,
                      item_index,
                      *win.pdf_section().current_pdf,
                      win.pdf_section().current_page,
                      line ? QStringLiteral("Linear") : item.typ,
                      points,
                      value};
        const QString name = win._pending_measurement_display_name.trimmed();
        // A pending name made of blanks counts as none, and the record then keeps its default
        // display name.
        if (!name.isEmpty())
            m.display_name = name;
        index = store_measurement(win, std::move(m));
    } catch (const std::exception& failure) {
        unstore_measurement(win, index, counter_before);
        undo.roll_back();
        report_failure(win, "_finish_polygon", QStringLiteral("The measurement"), failure);
        return true;
    }

    std::optional<std::size_t> gross;
    // Runs after the room is stored, because the function needs its index in the list. It may
    // return the index of a second measurement that it changed, which is then redrawn along with
    // the room.
    if (!line && item.typ == QLatin1String("Area") && is_room_area_item(item)) {
        guarded_step(win, "_apply_room_as_gross_cutout", [&win, index, &gross] {
            GrossCutoutScope scope{*win.pdf_section().current_pdf, win.pdf_section().current_page,
                                   win.takeoff_section()._hidden_items,
                                   [&win](const QString& key) { return scale_of(win, key); }};
            gross =
                apply_room_as_gross_cutout(win.takeoff_section().measurements, win.takeoff_section().items,
                                           static_cast<std::size_t>(index), scope);
        });
    }
    clear_tool(win);
    guarded_step(win, "_finish_polygon_draw", [&win, index, gross] {
        draw_finished_measurement(win, index);
        if (gross)
            draw_finished_measurement(win, static_cast<int>(*gross));
    });
    // With the suppress flag set, neither the refresh nor the scale hint appears; both are left to
    // the caller.
    if (!win._suppress_polygon_finish_refresh) {
        request_refreshes(win);
        // Stored all the same: the value follows once the scale is set.
        if (pxpm <= 0.0) {
            scale_controller::show_set_scale_button(win);
            set_status(win, QString::fromLatin1(mf::kScaleNotSetStatus));
        }
    }
    return true;
}

bool _finish_cutout(KelvoranQt& win)
{
    const Item* active = item_at(win, win.active_item_index);
    // Without a picked base, three points, an active item and a PDF the cut-out cannot go on, so
    // the tool returns to Select. It reports true, as it has acted by changing the mode.
    if (!win._cutout_base_mid || win._temp_points.size() < 3 || active == nullptr || !has_current_pdf(win)) {
        back_to_select(win);
        return true;
    }
    // The base is remembered by id, not by index, so it is still found after measurements were
    // added or removed, and a base deleted in the meantime is noticed.
    const std::optional<std::size_t> base_index =
        measurement_index_of_id(win.takeoff_section().measurements, *win._cutout_base_mid);
    if (!base_index) {
        back_to_select(win);
        return true;
    }
    const Measurement& base = win.takeoff_section().measurements[*base_index];
    if (!on_current_page(win, base)) {
        back_to_base_pick(win, mf::kCutoutPickBaseStatus);
        return true;
    }
    const Item* base_item = item_for_measurement(base, win.takeoff_section().items);
    if (!mf::is_cutout_base_type(base.typ) || base.points.size() < 3 || base_item == nullptr) {
        back_to_base_pick(win, mf::kCutoutInvalidBaseStatus);
        return true;
    }
    std::optional<PointList> outline = storable_outline(win);
    if (!outline)
        return true;
    // The hole that is stored is the clipped outline, not the drawn one, so the area below is
    // computed from clip.outline as well.
    const mf::HoleClip clip = mf::clip_hole_to_base(base, *outline);
    if (clip.refusal != mf::HoleRefusal::None) {
        clear_tool(win);
        set_status(win, mf::hole_refusal_status(clip.refusal));
        return true;
    }

    const Item item = *active;
    const QString base_name = base_item->name;
    // These copies are needed because base and base_item point into vectors. Appending the cut-out
    // may reallocate the measurements, after which the reference base must not be used.
    const Item base_item_copy = *base_item;
    const int item_index = *win.active_item_index;
    const double pxpm = scale_of(win, base.pdf_path);
    // Square pixels divided by the squared pixels per metre: 5000 px² at 50 px/m gives 5000 / 2500
    // = 2.0 m². Without a scale the area is 0.
    const double area = pxpm > 0.0 ? mf::finite_or_zero(polygon_area(clip.outline) / (pxpm * pxpm)) : 0.0;
    const Measurement base_before = base;
    const int counter_before = win.takeoff_section()._next_measurement_id;
    UndoStep undo(win);
    int index = -1;
    try {
        undo.push(mf::kApplyCutoutUndoNote);
        Measurement& base_now = win.takeoff_section().measurements[*base_index];
        std::vector<PointList> holes = base_now.holes.value_or(std::vector<PointList>{});
        Measurement cutout{
            0,   item_index, base_now.pdf_path, base_now.page_index, QStringLiteral("Cutout"), clip.outline,
            area};
        cutout.cutout_parent_mid = base_now.id;
        // The hole's index is the count before it is added: a base with two holes gives the new
        // cut-out index 2 and then has three. Parent id and index together tie the record to its
        // hole.
        cutout.cutout_hole_index = static_cast<int>(holes.size());
        holes.push_back(clip.outline);
        base_now.holes = std::move(holes);
        // Must come after the holes are replaced, since the value is computed from base_now, and
        // before store_measurement, whose append can leave base_now dangling.
        base_now.value = mf::area_value_with_holes(base_now, base_item_copy, pxpm);
        index = store_measurement(win, std::move(cutout));
    } catch (const std::exception& failure) {
        unstore_measurement(win, index, counter_before);
        // The base was changed in place before the append, so it needs its own restore from the
        // copy. The range test guards the write should the list have become shorter.
        if (*base_index < win.takeoff_section().measurements.size())
            win.takeoff_section().measurements[*base_index] = base_before;
        undo.roll_back();
        win._log_exception(QStringLiteral("_finish_cutout"), failure);
        win.prompts.critical(&win, QStringLiteral("Cut-out"),
                             QStringLiteral("Failed to finish cut-out: ") +
                                 QString::fromUtf8(failure.what()));
        back_to_select(win);
        return true;
    }
    clear_tool(win);
    guarded_step(win, "_finish_cutout_draw", [&win, index, base = static_cast<int>(*base_index)] {
        // The base is redrawn as well, because it has gained a hole and a new value.
        draw_finished_measurement(win, base);
        draw_finished_measurement(win, index);
    });
    // A Cut-out item linked to an Area item gives each new cut-out its Area twin at once.
    guarded_step(win, "linked_cutout_area_create", [&win, index] {
        cutout_promotion_controller::_create_linked_area_for_cutout_measurement(win, index);
    });
    tool_controller::update_cursor(win);
    set_status(win, mf::cutout_applied_status(item, area, base_name, win.standard_section().unit_system));
    request_refreshes(win);
    return true;
}

bool _add_count(KelvoranQt& win, const QPointF& point, bool undo_step, bool use_item_quantity)
{
    const Item* active = item_at(win, win.active_item_index);
    if (active == nullptr || !has_current_pdf(win))
        return false;
    const Item item = *active;
    const int item_index = *win.active_item_index;
    // Without the item's quantity, one press counts as exactly 1.
    const double value = use_item_quantity ? count_measurement_value_for_item(item) : 1.0;
    const int counter_before = win.takeoff_section()._next_measurement_id;
    UndoStep undo(win);
    int index = -1;
    try {
        if (undo_step)
            undo.push(mf::kAddCountUndoNote);
        // A count is kept as a measurement with a single point. The collected points of a drawing
        // tool are neither read nor cleared here.
        const Point at{mf::finite_or_zero(point.x()), mf::finite_or_zero(point.y())};
        index = store_measurement(win, Measurement{0, item_index, *win.pdf_section().current_pdf,
                                                   win.pdf_section().current_page, item.typ, PointList{at},
                                                   value});
    } catch (const std::exception& failure) {
        unstore_measurement(win, index, counter_before);
        undo.roll_back();
        report_failure(win, "_add_count", QStringLiteral("The count"), failure);
        return true;
    }
    guarded_step(win, "_add_count_draw", [&win, index] { draw_finished_measurement(win, index); });
    // A caller that sets the flag, for instance to add several counts in a row, has to request the
    // refresh and autosave itself.
    if (!win._suppress_count_finish_refresh)
        request_refreshes(win);
    return true;
}

} // namespace kelvoran::ui::finish_controller
