/*
 * Copies, pastes, moves, rotates and mirrors the selected measurements and earthwork objects. Live
 * move and rotate run as a chain of modes: the start function stores the ids, each press records a
 * point and sets the next mode, mouse moves shift the drawn graphics, and the last press changes
 * the records. A preview touches graphics alone and can be put back from the position kept in
 * their data slot. Edits of measurements share one order: end the preview, take the page readings,
 * push undo, change the records, refresh. A change of page, project or history cancels a live
 * transform through on_change.
 */
#include "kelvoran/ui/measuring/clipboard_controller.h"

#include "kelvoran/earthworks/earthwork_clipboard.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/measurement_clipboard.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/measuring/measurement_rect.h"
#include "kelvoran/measuring/measurement_transform.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/layout/layout_top_bar.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMenu>
#include <QMouseEvent>
#include <QPen>
#include <QPushButton>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace kelvoran::ui::clipboard_controller {

namespace {

// The data slot in which a previewed graphic keeps the position it was drawn at, so that a preview
// always starts from the drawing and a reset puts it back exactly, even for a label (which sits at
// its anchor, not at the origin).
constexpr int SLOT_PREVIEW_ORIGIN = measurement_graphics::SLOT_PREVIEW_ORIGIN;

Point plain(const QPointF& p)
{
    return Point{p.x(), p.y()};
}

// Mode changes in this controller go through here, because the cursor has to be updated after the
// mode it depends on.
void set_mode(KelvoranQt& win, std::optional<ToolMode> mode)
{
    win.mode = mode;
    tool_controller::update_cursor(win);
}

// Pending waits for the start point, Target for the destination. An empty mode compares unequal to
// both, so it counts as no move.
bool is_move_mode(std::optional<ToolMode> mode)
{
    return mode == ToolMode::MoveSelectionPending || mode == ToolMode::MoveSelectionTarget;
}

// The three modes wait in turn for the base point, the reference direction and the final angle.
bool is_rotate_mode(std::optional<ToolMode> mode)
{
    return mode == ToolMode::RotateSelectionPending || mode == ToolMode::RotateSelectionReference ||
           mode == ToolMode::RotateSelectionTarget;
}

// The measurements an edit changed: the transformed ones and the parents whose holes followed.
std::set<int> changed_by(const TransformOutcome& outcome)
{
    // One measurement can stand in several of these lists; the set holds it once, so it is redrawn
    // once.
    std::set<int> ids = outcome.transformed_ids;
    ids.insert(outcome.parents_changed.begin(), outcome.parents_changed.end());
    ids.insert(outcome.cutouts_unlinked.begin(), outcome.cutouts_unlinked.end());
    ids.insert(outcome.cutouts_bound.begin(), outcome.cutouts_bound.end());
    return ids;
}

// After the records changed: stored values, the graphics of the measurements changed and of those
// whose value or linked openings changed with them (before: the readings ahead of the change), with
// their final look, the lists that show the measurements, the summaries and the autosave. The rest
// of the page stays as drawn: a full redraw of a dense page costs more than the whole edit.
void refresh_after_edit(KelvoranQt& win, const std::set<int>& changed,
                        const measurement_graphics::PageReadings& before)
{
    // The recompute hook may be unset; the stored values then stay as they are and the redraw
    // still runs.
    if (const auto& recompute = item_flow_seams(win)._recompute_measurements_values)
        guarded_step(win, "transform_recompute", [&win, &recompute] { recompute(win); });
    guarded_step(win, "transform_redraw", [&win, &changed, &before] {
        std::set<int> touched = changed;
        // This must follow the recompute: it compares the values of now with those in before, and
        // would otherwise miss the measurements whose value has just followed the edit.
        const std::set<int> followed = measurement_graphics::changed_readings(win, before);
        touched.insert(followed.begin(), followed.end());
        measurement_graphics::redraw_measurements(win, touched);
    });
    // Announced after the recompute and the redraw, so listeners read the new values and meet the
    // new graphics.
    announce(win, Change::MeasurementsChanged);
    win.autosave_project();
}

using GraphicsRegistry = std::map<int, QList<QGraphicsItem*>>;

// Every registered graphic of those measurements (or earthworks), each with the position it was
// drawn at.
template <class Fn> void for_each_preview_graphic(GraphicsRegistry& registry, const std::set<int>& ids, Fn fn)
{
    for (const int id : ids) {
        // An id may have no registered graphics; it is skipped, and its record is still
        // transformed when the edit is applied.
        const auto found = registry.find(id);
        if (found == registry.end())
            continue;
        for (QGraphicsItem* graphic : std::as_const(found->second)) {
            if (graphic == nullptr)
                continue;
            try {
                // The origin is stored at the first preview step and reused by the later ones. A
                // graphic drawn at (10, 20) and previewed with offset (5, 0), then (8, 0), stands
                // at (18, 20), not at (23, 20).
                QVariant origin = graphic->data(SLOT_PREVIEW_ORIGIN);
                if (!origin.isValid()) {
                    origin = graphic->pos();
                    graphic->setData(SLOT_PREVIEW_ORIGIN, origin);
                }
                fn(graphic, origin.toPointF());
            } catch (...) {
                // A graphic that cannot follow is skipped; the others still do.
            }
        }
    }
}

// Puts previewed graphics back as drawn. A graphic without a stored origin was not previewed or
// has been reset already, so calling this twice does no harm.
void reset_preview_graphics(GraphicsRegistry& registry, const std::set<int>& ids)
{
    for (const int id : ids) {
        const auto found = registry.find(id);
        if (found == registry.end())
            continue;
        for (QGraphicsItem* graphic : std::as_const(found->second)) {
            if (graphic == nullptr)
                continue;
            const QVariant origin = graphic->data(SLOT_PREVIEW_ORIGIN);
            if (!origin.isValid())
                continue;
            // A move changes the position alone, a rotation may set a transform too; undoing both
            // lets one function serve the two tools.
            graphic->setTransform(QTransform());
            graphic->setPos(origin.toPointF());
            // An invalid value marks the graphic as not in preview, so the next preview takes its
            // origin afresh from the position it has then.
            graphic->setData(SLOT_PREVIEW_ORIGIN, QVariant());
        }
    }
}

bool left_press(const QMouseEvent* event)
{
    return event->button() == Qt::LeftButton;
}

// Six significant digits without trailing zeros: 90.0 reads "90" and 33.33333333 reads "33.3333".
QString general_number(double value)
{
    return QString::number(value, 'g', 6);
}

// Identifies the page a transform was started on. The rotation is part of it, so turning the page
// counts as leaving it: the points clicked so far belong to the old orientation. Without a PDF the
// key is empty.
std::tuple<QString, int, int> shown_page(const KelvoranQt& win)
{
    const QString key = win.pdf_section().current_pdf.value_or(QString());
    return {key, win.pdf_section().current_page, win.pdf_section()._pdf_state.rotation_of(key)};
}

// Forgets the move without touching its graphics. reset_move_preview finds them through these ids,
// so it has to run first, or they would stay where the preview left them.
void clear_move_state(KelvoranQt& win)
{
    win._transform_page.reset();
    win._move_selection_ids.clear();
    win._move_earthwork_ids.clear();
    win._move_start.reset();
    win._move_baseline_points.clear();
    win._move_earthwork_baseline_points.clear();
}

void clear_rotate_state(KelvoranQt& win)
{
    // Shared with the move: clearing either tool drops the page, which is why the start functions
    // set it after clearing both.
    win._transform_page.reset();
    win._rotate_selection_ids.clear();
    win._rotate_earthwork_ids.clear();
    win._rotate_base.reset();
    win._rotate_reference.reset();
    win._rotate_baseline_points.clear();
    win._rotate_earthwork_baseline_points.clear();
}

// ---- Copy rectangle ---------------------------------------------------------------------------

bool copy_rect_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (!left_press(event) || win.scene == nullptr)
        return false;
    // Removes the band of a drag that was not finished, before its pointer is overwritten below.
    plan_previews::clear_auto_rect(win);
    win._auto_rect_start = point;
    auto* band = new QGraphicsRectItem(QRectF(point, point));
    QPen pen(Qt::cyan);
    pen.setWidthF(1.2);
    pen.setCosmetic(true);
    pen.setStyle(Qt::DashLine);
    band->setPen(pen);
    band->setBrush(QColor(0, 200, 255, 60));
    band->setZValue(15.0);
    win.scene->addItem(band);
    // The scene owns the band from addItem on; this pointer serves to resize it during the drag.
    win._auto_rect_item = band;
    return true;
}

bool copy_rect_move(KelvoranQt& win, QMouseEvent*, const QPointF& point)
{
    if (!win._auto_rect_start || win._auto_rect_item == nullptr)
        return false;
    // Normalising lets the drag run in any direction: from (50, 50) to (20, 30) gives left 20, top
    // 30, width 30 and height 20.
    win._auto_rect_item->setRect(QRectF(*win._auto_rect_start, point).normalized());
    return true;
}

bool copy_rect_release(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (!left_press(event) || !win._auto_rect_start)
        return false;
    // Worked out first, while the start point is still at hand; the band goes before the copy
    // begins.
    const QRectF rect = QRectF(*win._auto_rect_start, point).normalized();
    plan_previews::clear_auto_rect(win);
    finish_copy_rect(win, rect);
    return true;
}

// ---- Move -------------------------------------------------------------------------------------

bool move_pending_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (!left_press(event))
        return false;
    // The start point need not lie on the selection, since just the difference between the two
    // clicks counts.
    win._move_start = point;
    set_mode(win, ToolMode::MoveSelectionTarget);
    set_status(win, QStringLiteral("Move: choose destination (second click)."));
    return true;
}

bool move_target_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (!left_press(event))
        return false;
    // Without a start point there is no offset to apply, so the tool backs out to Select instead
    // of moving by a made-up distance.
    if (!win._move_start) {
        reset_move_preview(win);
        set_mode(win, ToolMode::Select);
        return true;
    }
    // With a start at (100, 40) and this click at (130, 25) the selection moves by (30, -15).
    apply_move_selection(win, point - *win._move_start);
    return true;
}

bool move_target_move(KelvoranQt& win, QMouseEvent*, const QPointF& point)
{
    if (!win._move_start)
        return false;
    // The offset is the whole way from the start point, not the step since the last mouse move,
    // which fits a preview that starts from the drawn position.
    preview_move_selection(win, point - *win._move_start);
    return true;
}

// ---- Rotation ---------------------------------------------------------------------------------

bool rotate_pending_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (!left_press(event))
        return false;
    // The selection turns about this point, both in the preview and in the final edit.
    win._rotate_base = point;
    set_mode(win, ToolMode::RotateSelectionReference);
    set_status(win, QStringLiteral("Rotate: click reference direction."));
    return true;
}

bool rotate_reference_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (!left_press(event))
        return false;
    // The direction from the base to this point counts as zero. With base (0, 0) and reference
    // (10, 0), a cursor at (0, 10) means a quarter turn.
    win._rotate_reference = point;
    set_mode(win, ToolMode::RotateSelectionTarget);
    set_status(win, QStringLiteral("Rotate: move mouse to rotate, click to place."));
    return true;
}

bool rotate_target_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (!left_press(event))
        return false;
    // The angle comes from the same function as the preview's, so the objects land where they were
    // shown for this cursor position.
    const std::optional<double> angle = live_rotate_angle(win, point);
    // The mode stays at the target step, so the user can simply click again.
    if (!angle) {
        set_status(win, QStringLiteral("Rotate: choose a point away from the base point."));
        return true;
    }
    apply_rotate_selection(win, *angle);
    return true;
}

bool rotate_target_move(KelvoranQt& win, QMouseEvent*, const QPointF& point)
{
    // When the cursor gives no angle, the last preview and its status text stay as they are.
    if (const std::optional<double> angle = live_rotate_angle(win, point)) {
        preview_rotate_selection(win, *angle);
        set_status(win, QStringLiteral("Rotate: %1 deg; click to place.")
                            .arg(*angle * 180.0 / std::numbers::pi, 0, 'f', 1));
    }
    return true;
}

// What a move, rotation or mirror acts on: the command's measurements and the selected earthworks.
struct CommandIds
{
    // The two kinds stay apart because each has its own records, graphics registry and transform
    // function.
    std::set<int> measurements;
    std::set<int> earthworks;
};

// The command ids, or the status that there are none.
std::optional<CommandIds> command_ids_or_say(KelvoranQt& win, const char* command)
{
    CommandIds ids{selection_controller::command_measurement_ids(win),
                   earthwork_selection::selected_ids(win)};
    // Either kind alone is enough to go on. The message is given here, so callers just return on
    // an empty result.
    if (ids.measurements.empty() && ids.earthworks.empty()) {
        set_status(win, QStringLiteral("%1: select at least one measurement or earthwork object first.")
                            .arg(QLatin1String(command)));
        return std::nullopt;
    }
    return ids;
}

// The middle of the bounding box of both kinds' points.
std::optional<Point> combined_centre(const KelvoranQt& win, const std::set<int>& measurements,
                                     const std::set<int>& earthworks)
{
    const std::optional<Point> own = selection_centre(win.takeoff_section().measurements, measurements);
    const std::optional<Point> earth =
        earthwork_selection_centre(win.takeoff_section().earthworks, earthworks);
    // With points in one kind only, that kind's centre serves; with none in either, the result is
    // empty and the callers report it.
    if (!own || !earth)
        return own ? own : earth;
    // The box of both kinds' points (holes lie inside their outlines).
    std::vector<EarthworkMeasurement> boxes(1);
    // One temporary earthwork gathers the points of both kinds, so the existing centre function
    // yields one common box. Measurements from x 0 to 10 and earthworks from 20 to 60 give x 30,
    // where the mean of the two centres would give 22.5.
    boxes.front().id = 0;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (measurements.count(m.id) == 0)
            continue;
        boxes.front().points.insert(boxes.front().points.end(), m.points.begin(), m.points.end());
    }
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (earthworks.count(e.id) > 0)
            boxes.front().points.insert(boxes.front().points.end(), e.points.begin(), e.points.end());
    }
    return earthwork_selection_centre(boxes, {0});
}

// Ends a move or rotation left running when another one starts.
void end_running_previews(KelvoranQt& win)
{
    // Both resets come before both clears, because they find the graphics through the ids that the
    // clears empty.
    reset_move_preview(win);
    reset_rotate_preview(win);
    clear_move_state(win);
    clear_rotate_state(win);
}

} // namespace

void copy_measurements(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf)
        return;
    const std::set<int> ids = selection_controller::command_measurement_ids(win);
    const std::set<int> earthworks = earthwork_selection::selected_ids(win);
    // Earthworks are copied when nothing else is selected or when their workspace is active. In a
    // mixed selection outside that workspace the measurements are copied and the earthworks left
    // out.
    if (!earthworks.empty() && (ids.empty() || earthwork_selection::workspace_active(win))) {
        earthwork_selection::copy_ids(win, earthworks);
        return;
    }
    // With nothing selected the command turns into a rectangle drag, which finish_copy_rect
    // completes on release.
    if (ids.empty()) {
        plan_previews::clear_auto_rect(win);
        set_mode(win, ToolMode::CopyRectSelect);
        set_status(win, QStringLiteral("Copy: drag a rectangle to select visible measurements."));
        return;
    }
    copy_ids_to_clipboard(win, ids);
}

void finish_copy_rect(KelvoranQt& win, const QRectF& rect)
{
    // Set before any of the returns below, so a drag that catches nothing also ends the rectangle
    // tool.
    set_mode(win, ToolMode::Select);
    win._auto_rect_start.reset();
    const SelectRect area{rect.left(), rect.top(), rect.right(), rect.bottom()};
    // The earthwork side is asked first; when it reports the rectangle as handled, no measurement
    // is copied.
    if (earthwork_selection::finish_copy_rect(win, area))
        return;
    // The PDF, the page and the hidden items are passed along to limit the search to what the user
    // can see.
    const std::set<int> ids = measurements_with_point_in_rect(
        win.takeoff_section().measurements, win.pdf_section().current_pdf.value_or(QString()),
        win.pdf_section().current_page, win.takeoff_section()._hidden_items, area);
    if (ids.empty()) {
        set_status(win, QStringLiteral("Copy: rectangle did not overlap any visible measurements."));
        return;
    }
    copy_ids_to_clipboard(win, ids);
}

void copy_ids_to_clipboard(KelvoranQt& win, const std::set<int>& ids)
{
    // An empty set returns before the assignment, so what was copied earlier can still be pasted.
    if (ids.empty()) {
        set_status(win, QStringLiteral("Copy: nothing selected."));
        return;
    }
    win._measurement_clipboard = copy_to_clipboard(win, ids);
    // paste_measurements looks at the earthwork clipboard first, so an old earthwork copy left
    // here could be pasted in place of these measurements.
    win._earthwork_clipboard.clear();
    set_status(win, QStringLiteral("Copied %1 measurement(s).").arg(win._measurement_clipboard.size()));
}

// Pastes onto the page shown, then offers to move the result. Refusals return before the undo
// step, so a failed attempt leaves neither history nor records changed.
void paste_measurements(KelvoranQt& win)
{
    // Outside the earthwork workspace a filled earthwork clipboard is passed over and the
    // measurement clipboard is tried.
    if (!win._earthwork_clipboard.empty() && earthwork_selection::workspace_active(win)) {
        end_running_previews(win);
        earthwork_selection::paste(win);
        return;
    }
    if (!win.pdf_section().current_pdf) {
        set_status(win, QStringLiteral("No PDF open to paste to."));
        return;
    }
    if (win._measurement_clipboard.empty()) {
        set_status(win, QStringLiteral("Clipboard empty (copy measurements first)."));
        return;
    }
    // A result of zero or less means the page has no scale to measure with. The user is shown the
    // button for setting it, and the clipboard keeps its contents for another try.
    if (measurement_finish::usable_scale(
            scale_for(win.pdf_section()._pdf_state, win.pdf_section().current_pdf)) <= 0.0) {
        guarded_step(win, nullptr, [&win] { scale_controller::show_set_scale_button(win); });
        set_status(win, QStringLiteral("Set scale on this page before pasting."));
        return;
    }
    end_running_previews(win);
    // Taken ahead of the paste, since refresh_after_edit compares against these readings to find
    // measurements whose values followed the change.
    const measurement_graphics::PageReadings before = measurement_graphics::page_readings(win);
    state_controller::push_undo(win, QString::fromLatin1(kPasteUndoNote));
    const PasteOutcome outcome = paste_clipboard(
        win, win._measurement_clipboard, *win.pdf_section().current_pdf, win.pdf_section().current_page);
    win._last_pasted_ids = outcome.pasted_ids;
    const std::set<int> pasted(outcome.pasted_ids.begin(), outcome.pasted_ids.end());
    // Refreshed before the question is asked, so the user sees the pasted measurements while
    // deciding whether to move them.
    refresh_after_edit(win, pasted, before);
    set_status(win, QStringLiteral("Pasted %1 measurement(s).").arg(outcome.pasted_ids.size()));
    if (outcome.pasted_ids.empty())
        return;
    const QMessageBox::StandardButton answer = win.prompts.question(
        &win, QString::fromLatin1(kMovePastedTitle), QString::fromLatin1(kMovePastedText),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // On yes, binding loose cutouts is left to apply_move_selection, which does it at the
    // destination. On no, the cutouts stay where they are and are bound by the loop below.
    if (answer == QMessageBox::Yes) {
        start_live_move(win, pasted);
        return;
    }
    // Fresh readings are needed because the paste has already changed the page since the first
    // ones were taken.
    const measurement_graphics::PageReadings unbound = measurement_graphics::page_readings(win);
    std::set<int> bound;
    for (std::size_t i = 0; i < win.takeoff_section().measurements.size(); ++i) {
        const Measurement& m = win.takeoff_section().measurements[i];
        // Of the pasted measurements, just cutouts without a parent need binding; one that already
        // has a parent keeps it.
        if (pasted.count(m.id) == 0 || m.typ != QLatin1String("Cutout") || m.cutout_parent_mid)
            continue;
        // Copied out before the binding call works on the records, so nothing is read through m
        // afterwards.
        const int cutout = m.id;
        if (const std::optional<std::size_t> parent =
                vertex_controller::_bind_cutout_to_parent_at_current_position(win, i)) {
            // Cutout and parent are both refreshed, since a new hole changes the parent as well.
            bound.insert(cutout);
            if (*parent < win.takeoff_section().measurements.size())
                bound.insert(win.takeoff_section().measurements[*parent].id);
        }
    }
    // No further undo step is pushed here, so this function treats the binding as part of the
    // paste.
    if (!bound.empty())
        refresh_after_edit(win, bound, unbound);
}

void start_move_selected_measurements(KelvoranQt& win)
{
    if (const std::optional<CommandIds> ids = command_ids_or_say(win, "Move"))
        start_live_move(win, ids->measurements, ids->earthworks);
}

void start_live_move(KelvoranQt& win, const std::set<int>& ids, const std::set<int>& earthworks)
{
    // This also empties the move state and the page, so it has to come before the assignments
    // below.
    end_running_previews(win);
    if (!earthworks.empty()) {
        // The handles of an earthwork in edit would stay behind while it moves.
        guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
    }
    // Linked cutouts travel with their parents even when the user selected the parent alone.
    win._move_selection_ids = with_linked_cutouts(win.takeoff_section().measurements, ids);
    win._move_earthwork_ids = earthworks;
    win._move_earthwork_baseline_points = earthwork_selection::baseline_points(win, earthworks);
    // on_change compares this with the page shown to decide whether the move can go on.
    win._transform_page = shown_page(win);
    set_mode(win, ToolMode::MoveSelectionPending);
    set_status(win, QStringLiteral("Move: click a start point, drag, release to place."));
}

void preview_move_selection(KelvoranQt& win, const QPointF& offset)
{
    // Adding to the drawn position instead of the current one keeps repeated previews from piling
    // up.
    const auto shift = [&offset](QGraphicsItem* graphic, const QPointF& origin) {
        graphic->setPos(origin + offset);
    };
    for_each_preview_graphic(win._graphics_by_mid, win._move_selection_ids, shift);
    for_each_preview_graphic(win._earthwork_graphics_by_id, win._move_earthwork_ids, shift);
}

// Puts the graphics back but keeps the ids and the start point, so the move itself is still
// running until clear_move_state is called.
void reset_move_preview(KelvoranQt& win)
{
    reset_preview_graphics(win._graphics_by_mid, win._move_selection_ids);
    reset_preview_graphics(win._earthwork_graphics_by_id, win._move_earthwork_ids);
}

// Ends a live move by changing the records. One undo step, pushed before either kind is touched,
// is shared by the measurements and the earthworks.
void apply_move_selection(KelvoranQt& win, const QPointF& offset)
{
    if (win._move_selection_ids.empty() && win._move_earthwork_ids.empty())
        return;
    // The preview is taken back first, so a graphic that the redraw does not replace is not left
    // displaced.
    reset_move_preview(win);
    // Copies, because clear_move_state empties the originals while the ids are still needed for
    // the earthworks below.
    const std::set<int> ids = win._move_selection_ids;
    const std::set<int> earthworks = win._move_earthwork_ids;
    const std::size_t moved = ids.size() + earthworks.size();
    const measurement_graphics::PageReadings before = measurement_graphics::page_readings(win);
    state_controller::push_undo(win, QString::fromLatin1(kMoveUndoNote));
    const PointMap map = shift_map(offset.x(), offset.y());
    // Bind asks for cutouts without a parent to be bound where they land; the one-step rotate and
    // mirror commands pass Leave instead.
    const TransformOutcome outcome = transform_measurements(win, ids, map, UnlinkedCutouts::Bind);
    // The state and mode are settled before the refresh announces the change, so a listener no
    // longer finds a transform running.
    clear_move_state(win);
    set_mode(win, ToolMode::Select);
    // With earthworks alone there is no measurement to recompute or redraw, so the refresh is
    // skipped.
    if (!ids.empty())
        refresh_after_edit(win, changed_by(outcome), before);
    earthwork_selection::transform(win, earthworks, map);
    set_status(win, QStringLiteral("Move: nihutati %1 objekti.").arg(moved));
}

void start_rotate_selected_measurements(KelvoranQt& win)
{
    if (const std::optional<CommandIds> ids = command_ids_or_say(win, "Rotate"))
        start_live_rotate(win, ids->measurements, ids->earthworks);
}

void start_live_rotate(KelvoranQt& win, const std::set<int>& ids, const std::set<int>& earthworks)
{
    // As in start_live_move, the old state is dropped before the new one is filled in.
    end_running_previews(win);
    if (!earthworks.empty())
        guarded_step(win, nullptr, [&win] { vertex_controller::_clear_edit_handles(win); });
    win._rotate_selection_ids = with_linked_cutouts(win.takeoff_section().measurements, ids);
    win._rotate_earthwork_ids = earthworks;
    win._rotate_earthwork_baseline_points = earthwork_selection::baseline_points(win, earthworks);
    win._transform_page = shown_page(win);
    set_mode(win, ToolMode::RotateSelectionPending);
    set_status(win, QStringLiteral("Rotate: click base point."));
}

// Gives no angle until both the base and the reference have been clicked; the result is in
// radians.
std::optional<double> live_rotate_angle(const KelvoranQt& win, const QPointF& cursor)
{
    if (!win._rotate_base || !win._rotate_reference)
        return std::nullopt;
    return rotation_delta_angle(plain(*win._rotate_base), plain(*win._rotate_reference), plain(cursor));
}

void preview_rotate_selection(KelvoranQt& win, double angle_rad)
{
    if (!win._rotate_base || !std::isfinite(angle_rad))
        return;
    const QPointF base = *win._rotate_base;
    // Qt applies the factors from left to right: base to the origin, turn, and back. With base
    // (10, 10) and a quarter turn, (20, 10) becomes (10, 0), then (0, 10), then (10, 20).
    const QTransform turn = QTransform::fromTranslate(-base.x(), -base.y()) *
                            QTransform().rotateRadians(angle_rad) *
                            QTransform::fromTranslate(base.x(), base.y());
    const auto turned = [&turn](QGraphicsItem* graphic, const QPointF& origin) {
        if (graphic->flags().testFlag(QGraphicsItem::ItemIgnoresTransformations)) {
            // A label keeps its size and reading direction; its anchor turns.
            graphic->setPos(turn.map(origin));
            return;
        }
        // The position returns to the drawn one first, because the transform below is worked out
        // for exactly that position.
        graphic->setPos(origin);
        // An item's transform acts in its own coordinates and its position is added afterwards.
        // The outer steps go to scene coordinates and back, so the turn is about the base in the
        // scene; for an item at (0, 0) they cancel out and plain turn remains.
        graphic->setTransform(QTransform::fromTranslate(origin.x(), origin.y()) * turn *
                              QTransform::fromTranslate(-origin.x(), -origin.y()));
    };
    for_each_preview_graphic(win._graphics_by_mid, win._rotate_selection_ids, turned);
    for_each_preview_graphic(win._earthwork_graphics_by_id, win._rotate_earthwork_ids, turned);
}

void reset_rotate_preview(KelvoranQt& win)
{
    reset_preview_graphics(win._graphics_by_mid, win._rotate_selection_ids);
    reset_preview_graphics(win._earthwork_graphics_by_id, win._rotate_earthwork_ids);
}

// Ends a live rotation, in the same order as apply_move_selection. An angle that is not finite is
// refused before the preview or the records are touched.
void apply_rotate_selection(KelvoranQt& win, double angle_rad)
{
    if ((win._rotate_selection_ids.empty() && win._rotate_earthwork_ids.empty()) || !win._rotate_base ||
        !std::isfinite(angle_rad))
        return;
    reset_rotate_preview(win);
    const std::set<int> ids = win._rotate_selection_ids;
    const std::set<int> earthworks = win._rotate_earthwork_ids;
    const std::size_t rotated = ids.size() + earthworks.size();
    // Taken before clear_rotate_state drops the base; the map uses the same base and angle as the
    // preview.
    const Point base = plain(*win._rotate_base);
    const measurement_graphics::PageReadings before = measurement_graphics::page_readings(win);
    state_controller::push_undo(win, QString::fromLatin1(kRotateUndoNote));
    const PointMap map = turn_map(base, angle_rad);
    const TransformOutcome outcome = transform_measurements(win, ids, map, UnlinkedCutouts::Bind);
    clear_rotate_state(win);
    set_mode(win, ToolMode::Select);
    if (!ids.empty())
        refresh_after_edit(win, changed_by(outcome), before);
    earthwork_selection::transform(win, earthworks, map);
    set_status(win, QStringLiteral("Rotate: rotated %1 object(s) by %2 deg.")
                        .arg(rotated)
                        .arg(general_number(angle_rad * 180.0 / std::numbers::pi)));
}

// Rotates in one step by a number of degrees, about the common centre of the selection instead of
// a clicked base. Without a given angle it asks for one, starting from 90.
void rotate_selected_measurements(KelvoranQt& win, std::optional<double> degrees)
{
    const std::optional<CommandIds> chosen = command_ids_or_say(win, "Rotate");
    if (!chosen)
        return;
    if (!degrees) {
        // Without a number prompt there is no way to ask, so the command ends without a message.
        if (!win.prompts.number)
            return;
        degrees = win.prompts.number(&win, QString::fromLatin1(kRotateUndoNote),
                                     QString::fromLatin1(kRotateAngleLabel), 90.0, -kRotateAngleLimit,
                                     kRotateAngleLimit, 3);
        // An empty answer ends the command before anything has changed.
        if (!degrees)
            return;
    }
    // A value that is not finite becomes 0 and is turned away by the next test; a finite one
    // beyond the limit is cut back to the limit.
    double angle =
        std::isfinite(*degrees) ? std::clamp(*degrees, -kRotateAngleLimit, kRotateAngleLimit) : 0.0;
    // The tolerance catches rounding remains near zero, so a turn without effect adds no undo
    // step.
    if (std::abs(angle) <= 1e-9) {
        set_status(win, QStringLiteral("Rotate: angle is 0."));
        return;
    }
    // Linked cutouts join before the centre is found, so the centre and the transform work on the
    // same set.
    const std::set<int> ids = with_linked_cutouts(win.takeoff_section().measurements, chosen->measurements);
    const std::optional<Point> centre = combined_centre(win, ids, chosen->earthworks);
    if (!centre) {
        set_status(win, QStringLiteral("Rotate: selected objects have no points."));
        return;
    }
    // Ended after the last refusal above, so a command that is turned away leaves a running live
    // transform alone.
    end_running_previews(win);
    const measurement_graphics::PageReadings before = measurement_graphics::page_readings(win);
    state_controller::push_undo(win, QString::fromLatin1(kRotateUndoNote));
    // turn_map takes radians: 90 degrees becomes about 1.5708.
    const PointMap map = turn_map(*centre, angle * std::numbers::pi / 180.0);
    const TransformOutcome outcome = transform_measurements(win, ids, map, UnlinkedCutouts::Leave);
    if (!ids.empty())
        refresh_after_edit(win, changed_by(outcome), before);
    // The message counts what was really transformed on both sides, not what was selected.
    const std::size_t turned = earthwork_selection::transform(win, chosen->earthworks, map);
    set_status(win, QStringLiteral("Rotate: rotated %1 object(s) by %2 deg.")
                        .arg(outcome.transformed_ids.size() + turned)
                        .arg(general_number(angle)));
}

// Mirrors in one step, with the same order of checks, undo and refresh as the rotation by number.
void mirror_selected_measurements(KelvoranQt& win, const QString& axis_text)
{
    const std::optional<CommandIds> chosen = command_ids_or_say(win, "Mirror");
    if (!chosen)
        return;
    const std::set<int> ids = with_linked_cutouts(win.takeoff_section().measurements, chosen->measurements);
    // The mirror line is placed by the common centre, so a mixed selection flips as one group
    // rather than each object on its own.
    const std::optional<Point> centre = combined_centre(win, ids, chosen->earthworks);
    if (!centre) {
        set_status(win, QStringLiteral("Mirror: selected objects have no points."));
        return;
    }
    const MirrorAxis axis = mirror_axis_from_text(axis_text);
    end_running_previews(win);
    const measurement_graphics::PageReadings before = measurement_graphics::page_readings(win);
    state_controller::push_undo(win, QString::fromLatin1(kMirrorUndoNote));
    const PointMap map = mirror_map(*centre, axis);
    const TransformOutcome outcome = transform_measurements(win, ids, map, UnlinkedCutouts::Leave);
    if (!ids.empty())
        refresh_after_edit(win, changed_by(outcome), before);
    const std::size_t mirrored = earthwork_selection::transform(win, chosen->earthworks, map);
    set_status(win, QStringLiteral("Mirror: mirrored %1 object(s) (%2).")
                        .arg(outcome.transformed_ids.size() + mirrored)
                        .arg(mirror_axis_text(axis)));
}

// Returns false when no live move or rotation has the mode, and then changes nothing, so the
// caller can tell whether there was something to cancel.
bool cancel_transform_tool(KelvoranQt& win)
{
    // Kept because set_mode replaces the mode before the status text is chosen from it.
    const std::optional<ToolMode> mode = win.mode;
    if (!is_move_mode(mode) && !is_rotate_mode(mode))
        return false;
    // Guarded, so the state below is cleared and the mode restored even if a graphic cannot be put
    // back; it still runs first, while the ids are there.
    guarded_step(win, nullptr, [&win] {
        reset_move_preview(win);
        reset_rotate_preview(win);
    });
    clear_move_state(win);
    clear_rotate_state(win);
    selection_controller::clear_all_measurement_selection_state(win);
    set_mode(win, ToolMode::Select);
    set_status(win, is_move_mode(mode) ? QStringLiteral("Move: cancelled.")
                                       : QStringLiteral("Rotate: cancelled."));
    return true;
}

// Looks beyond the mode: ids or a clicked point left over after another tool took the mode also
// count, so that on_change can clear them.
bool transform_running(const KelvoranQt& win)
{
    return is_move_mode(win.mode) || is_rotate_mode(win.mode) || !win._move_selection_ids.empty() ||
           !win._rotate_selection_ids.empty() || !win._move_earthwork_ids.empty() ||
           !win._rotate_earthwork_ids.empty() || win._move_start || win._rotate_base;
}

void on_change(KelvoranQt& win, Change changes)
{
    if (!transform_running(win))
        return;
    const bool same_page = win._transform_page == shown_page(win);
    // A replaced project or restored history ends the transform even on the same page, because the
    // stored ids may no longer mean the same records. Other changes on the same page let it go on.
    if (!any_of(changes, Change::ProjectReplaced | Change::HistoryRestored) && same_page)
        return;
    if (cancel_transform_tool(win))
        return;
    // Left behind by a mode that changed meanwhile: nothing shows it, it only must not come back.
    guarded_step(win, nullptr, [&win] { end_running_previews(win); });
}

void register_tool_handlers(ToolHandlers& table)
{
    // The rectangle is a drag and needs a release step; move and rotate are made of separate
    // clicks. The pending and reference modes have no move step, as there is nothing to preview
    // before those points are set.
    table.add(ToolMode::CopyRectSelect, MouseStep::Press, copy_rect_press);
    table.add(ToolMode::CopyRectSelect, MouseStep::Move, copy_rect_move);
    table.add(ToolMode::CopyRectSelect, MouseStep::Release, copy_rect_release);
    table.add(ToolMode::MoveSelectionPending, MouseStep::Press, move_pending_press);
    table.add(ToolMode::MoveSelectionTarget, MouseStep::Press, move_target_press);
    table.add(ToolMode::MoveSelectionTarget, MouseStep::Move, move_target_move);
    table.add(ToolMode::RotateSelectionPending, MouseStep::Press, rotate_pending_press);
    table.add(ToolMode::RotateSelectionReference, MouseStep::Press, rotate_reference_press);
    table.add(ToolMode::RotateSelectionTarget, MouseStep::Press, rotate_target_press);
    table.add(ToolMode::RotateSelectionTarget, MouseStep::Move, rotate_target_move);
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.btn_measure_copy, "_copy_measurements", [&win] { copy_measurements(win); });
    bind(win, win.btn_measure_move, "_start_move_selected_measurements",
         [&win] { start_move_selected_measurements(win); });
    bind(win, win.btn_rotate_measurements, "_start_rotate_selected_measurements",
         [&win] { start_rotate_selected_measurements(win); });
    // The mirror button acts through its menu, so without the button or the menu there is nothing
    // to bind.
    if (win.btn_mirror_measurements != nullptr && win.btn_mirror_measurements->menu() != nullptr) {
        for (QAction* entry : win.btn_mirror_measurements->menu()->actions()) {
            // The axis is read from the entry's data and captured by value, since this local ends
            // with the loop step while the binding lives on.
            const QString axis = entry->data().toString();
            bind(win, entry, "mirror_selected_measurements",
                 [&win, axis] { mirror_selected_measurements(win, axis); });
        }
    }
}

} // namespace kelvoran::ui::clipboard_controller
