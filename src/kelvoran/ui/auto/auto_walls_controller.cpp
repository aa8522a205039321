/*
 * Turns the gaps between a page's room Areas, or wall footprint Areas already drawn there, into
 * Wall measurements. A room run checks the PDF, scale and rooms, asks for a height and wall kind,
 * then captures its input into a struct that a worker solves while the window goes on handling
 * events. Back in the calling thread, the result is used only if the window still exists and the
 * run's start record lets it be applied. The footprint run solves in place, without a worker. In
 * each run the walls are planned before the project is touched; then come the undo step, the
 * changes and the refresh, in that order.
 */
#include "kelvoran/ui/auto/auto_walls_controller.h"

#include "kelvoran/ui/auto/auto_run.h"
#include "kelvoran/ui/auto/auto_worker.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"
#include "kelvoran/walls/auto_walls.h"
#include "kelvoran/walls/exterior_walls.h"
#include "kelvoran/walls/footprint_centre_lines.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

namespace kelvoran::ui::auto_walls_controller {

namespace {

QString title()
{
    return QString::fromLatin1(kTitle);
}

// Callers build the whole message before debug_enabled() is asked, so its arguments are evaluated
// even with debugging off and should stay cheap.
void debug_line(const QString& line)
{
    if (debug_enabled())
        debug_print(line);
}

// Solves on a worker while the window keeps handling events; after the delay a window-modal box
// with Cancel shows. None when the window went away meanwhile.
template <class Work>
auto solve_on_worker(KelvoranQt& win, std::shared_ptr<std::atomic<bool>> cancel, Work work)
{
    const auto_worker::ProgressBox look{title(), QString::fromLatin1(kProgressText),
                                        QStringLiteral("auto_walls_progress"), progress_delay_ms};
    // The hook is copied here, in the calling thread, so the worker runs its own copy even if
    // worker_hook is replaced during the solve. The lambda is mutable because the work it holds
    // changes its captured input when called.
    return auto_worker::run_with_progress(win, look, std::move(cancel),
                                          [work = std::move(work), hook = worker_hook]() mutable {
                                              if (hook)
                                                  hook();
                                              return work();
                                          });
}

// True for exterior walls, false for interior walls only, none for Cancel.
std::optional<bool> ask_include_exterior(KelvoranQt& win)
{
    // The answer comes back as an index into box.buttons, so the order of that list, the escape
    // index and the tests on chosen must change together: 0 is exterior, 1 is interior only, and
    // 2, like anything else, counts as Cancel.
    ChoiceBox box;
    box.icon = QMessageBox::Question;
    box.title = title();
    box.text = QString::fromLatin1(kQuestion);
    box.informative_text = QString::fromLatin1(kQuestionInfo);
    box.buttons = {{QString::fromLatin1(kIncludeExterior), QMessageBox::AcceptRole, QMessageBox::NoButton},
                   {QString::fromLatin1(kInteriorOnly), QMessageBox::DestructiveRole, QMessageBox::NoButton},
                   {QString(), QMessageBox::RejectRole, QMessageBox::Cancel}};
    box.escape_button = 2;
    const int chosen = win.prompts.choose(&win, box);
    if (chosen == 0)
        return true;
    if (chosen == 1)
        return false;
    return std::nullopt;
}

// Walls around and between the rooms from the free space of the gross outlines, or of the rooms'
// closed outline without one. The solve runs on a worker from copies; the gross holes and the walls
// are applied together under one undo step.
void run_exterior(KelvoranQt& win, double scale, double height_m)
{
    walls::ExteriorWallInput input = walls::capture_exterior_wall_input(win, scale);
    // Both counts are read now for the debug line, because input is moved into the worker's lambda
    // below and must not be read here afterwards.
    const int room_count = static_cast<int>(input.rooms.size());
    const int gross_count = static_cast<int>(input.gross_shells.size());
    // Taken directly after the capture, with no event handling in between, so the start record and
    // the solver's input describe the same state of the window.
    const auto_run::RunStart start(win);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The window can be destroyed while events are handled during the solve. The pointer then
    // becomes null, which the bare reference win could not show.
    QPointer<KelvoranQt> alive(&win);
    std::optional<walls::ExteriorWallResult> solved =
        solve_on_worker(win, cancel, [input = std::move(input), cancel]() mutable {
            // The solver gets a raw pointer to the flag; the lambda's own shared_ptr keeps the
            // flag alive for as long as the solver may read it.
            input.cancel = cancel.get();
            return walls::solve_exterior_walls(input);
        });
    // The order of the tests matters: win may be used only once alive holds, and solved read only
    // once it has a value. The flag is loaded again because Cancel can be pressed after the solver
    // last looked at it, leaving a result not marked as cancelled.
    if (!alive || !solved ||
        !start.may_apply(win, solved->cancelled || cancel->load(), QString::fromLatin1(kCancelledStatus),
                         QString::fromLatin1(kChangedStatus)))
        return;
    // The rooms become holes of the gross areas in the same undo step as the walls.
    walls::RebuiltGrossHoles holes = walls::rebuilt_gross_holes(win);
    // Replaces the project's whole measurement list with the rebuilt one. The list is moved out of
    // holes, so this may run only once per run: either inside nothing, whose callers return
    // straight after, or just before the walls are applied.
    auto apply_holes = [&win, &holes]() {
        if (holes.changed.empty())
            return false;
        win.takeoff_section().measurements = std::move(holes.measurements);
        return true;
    };
    debug_line(QStringLiteral("[auto_walls] rooms=%1 gross=%2 footprint_shapes=%3")
                   .arg(room_count)
                   .arg(gross_count)
                   .arg(solved->shape_count));
    // Infinity is passed here, where the interior run keeps the default argument. Nor are the
    // segments filtered by kMaxInteriorWallWidthM first, as they are there.
    const std::vector<walls::PlannedWall> plan =
        walls::plan_interior_walls(solved->segments, scale, std::numeric_limits<double>::infinity());
    // Ends a run that makes no walls. Changed gross holes are still stored, under an undo step of
    // their own; without such changes no undo step is pushed and the project stays as it was. An
    // empty status_text leaves the status line alone.
    auto nothing = [&](const QString& box, const QString& status_text) {
        if (!holes.changed.empty()) {
            state_controller::push_undo(win, QString::fromLatin1(kExteriorUndoNote));
            apply_holes();
            auto_run::refresh_after_run(win, {});
        }
        if (!status_text.isEmpty())
            set_status(win, status_text);
        win.prompts.information(&win, title(), box);
    };
    // The exits run from the coarsest result to the finest: no shapes, no usable footprints, no
    // segments, no planned walls. The message therefore names the first stage that came out empty.
    if (solved->shape_count == 0) {
        nothing(QStringLiteral("No wall footprint gaps were found between room Areas."), QString());
        return;
    }
    if (solved->footprint_count == 0) {
        nothing(QStringLiteral("No usable wall footprint Areas were generated."), QString());
        return;
    }
    const QString no_walls =
        QStringLiteral("No Wall measurements were created from the generated wall footprint gaps.");
    if (solved->segments.empty()) {
        nothing(no_walls, QStringLiteral("Auto Walls: no usable wall segments were found."));
        return;
    }
    if (plan.empty()) {
        nothing(no_walls, QString::fromLatin1(kNothingCreatedStatus));
        return;
    }
    state_controller::push_undo(win, QString::fromLatin1(kExteriorUndoNote));
    // The holes must go in before the walls. They arrive as a complete measurement list built
    // before any wall was made, so storing it after apply_interior_walls would wipe out the new
    // walls. Both follow the single push_undo, so one undo takes back both.
    apply_holes();
    const walls::AppliedWalls applied =
        walls::apply_interior_walls(win, plan, scale, height_m, walls::kExteriorWallColor);
    debug_line(QStringLiteral("[auto_walls] old_replaced=%1 old_footprints_removed=0").arg(applied.removed));
    auto_run::refresh_after_run(win, applied.created_ids);
    debug_line(QStringLiteral("[auto_walls] footprints=%1 created=%2 fp_area=%3")
                   .arg(solved->footprint_count)
                   .arg(applied.created_ids.size())
                   .arg(solved->footprint_area_m2, 0, 'f', 2));
    set_status(win, exterior_created_status(static_cast<int>(applied.created_ids.size())));
}

} // namespace

QString exterior_created_status(int count)
{
    return QStringLiteral("Auto Walls: created %1 Wall measurement(s).").arg(count);
}

QString created_status(int count)
{
    return QStringLiteral("Auto Walls: created %1 interior Wall measurement(s).").arg(count);
}

void action_auto_walls(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, QString::fromLatin1(kNoPdfStatus));
        return;
    }
    const QString pdf = *win.pdf_section().current_pdf;
    const double scale = scale_for(win.pdf_section()._pdf_state, pdf);
    // Written as !(scale > 0.0) so that NaN is refused along with zero and negative values;
    // isfinite then refuses infinity.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        scale_controller::show_set_scale_button(win);
        set_status(win, QString::fromLatin1(kNoScaleStatus));
        return;
    }
    // Only tested for being empty, so that the user isn't asked for a height on a page without
    // rooms. The solver's input is captured from the window separately, after the questions.
    const std::vector<std::size_t> rooms = visible_non_wall_footprint_areas(win);
    if (rooms.empty()) {
        win.prompts.information(&win, title(),
                                QStringLiteral("No Rooms measurements were found on this page.\n\n"
                                               "Run Auto Rooms first or draw missing Rooms manually."));
        return;
    }
    const QString label =
        QStringLiteral("Wall height (%1):").arg(length_unit_label(win.standard_section().unit_system));
    const std::optional<double> entered = win.prompts.number(
        &win, title(), label,
        length_to_display(walls::kDefaultWallHeightM, win.standard_section().unit_system), 0.0, 100000.0, 3);
    if (!entered) {
        set_status(win, QString::fromLatin1(kCancelledStatus));
        return;
    }
    // The height is typed in the project's display unit and converted once here; from this point
    // on it is in metres.
    const double height_m = length_from_display(*entered, win.standard_section().unit_system);
    const std::optional<bool> exterior = ask_include_exterior(win);
    if (!exterior) {
        set_status(win, QString::fromLatin1(kCancelledStatus));
        return;
    }
    if (*exterior) {
        run_exterior(win, scale, height_m);
        return;
    }

    // From here on the run is interior only. It follows the same capture, start record, solve and
    // check sequence as run_exterior, but rebuilds no gross holes, so an empty result changes
    // nothing in the project.
    walls::RoomGapInput input = walls::capture_room_gap_input(win, scale);
    const int room_count = static_cast<int>(input.rooms.size());
    const auto_run::RunStart start(win);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    QPointer<KelvoranQt> alive(&win);
    std::optional<walls::RoomGapResult> solved =
        solve_on_worker(win, cancel, [input = std::move(input), cancel]() mutable {
            input.cancel = cancel.get();
            return walls::wall_segments_from_room_area_gaps(input);
        });
    if (!alive || !solved ||
        !start.may_apply(win, solved->cancelled || cancel->load(), QString::fromLatin1(kCancelledStatus),
                         QString::fromLatin1(kChangedStatus)))
        return;
    // The residual is what the solver added to its base segments: 12 segments in the result with a
    // base count of 9 print residual=3.
    debug_line(
        QStringLiteral("[room_walls] solver_stats base=%1 residual=%2 result=%3 room_area=%4 wall_fp_area=%5")
            .arg(solved->base_count)
            .arg(static_cast<int>(solved->segments.size()) - solved->base_count)
            .arg(solved->segments.size())
            .arg(solved->room_area_m2, 0, 'f', 2)
            .arg(solved->wall_fp_area_m2, 0, 'f', 2));

    walls::WallSegments kept;
    for (const walls::WallSegment& record : solved->segments) {
        // Keeps gaps with a positive width up to and including kMaxInteriorWallWidthM; wider ones
        // aren't taken for interior walls. A NaN width fails both comparisons and is dropped too.
        if (record.footprint_m > 0.0 && record.footprint_m <= walls::kMaxInteriorWallWidthM)
            kept.push_back(record);
    }
    debug_line(
        QStringLiteral("[auto_walls] mode=interior rooms=%1 segments=%2").arg(room_count).arg(kept.size()));
    if (kept.empty()) {
        win.prompts.information(
            &win, title(), QStringLiteral("No interior wall footprint gaps were found between room Areas."));
        return;
    }
    // The walls are decided before anything changes: a run that makes none leaves the page alone.
    const std::vector<walls::PlannedWall> plan = walls::plan_interior_walls(kept, scale);
    // The height prompt accepts 0, so the height is tested here, before the undo step. With a
    // height of 0 only the box is shown and the status line is left as it was.
    if (plan.empty() || !(height_m > 0.0)) {
        if (height_m > 0.0)
            set_status(win, QString::fromLatin1(kNothingCreatedStatus));
        win.prompts.information(
            &win, title(),
            QStringLiteral(
                "No interior Wall measurements were created from the generated wall footprint gaps."));
        return;
    }
    state_controller::push_undo(win, QString::fromLatin1(kUndoNote));
    const walls::AppliedWalls applied = walls::apply_interior_walls(win, plan, scale, height_m);
    if (applied.created_ids.empty()) {
        set_status(win, QString::fromLatin1(kNothingCreatedStatus));
        return;
    }
    auto_run::refresh_after_run(win, applied.created_ids);
    debug_line(QStringLiteral("[auto_walls_v2] old_replaced=%1 created=%2")
                   .arg(applied.removed)
                   .arg(applied.created_ids.size()));
    set_status(win, created_status(static_cast<int>(applied.created_ids.size())));
}

// Makes walls from the visible wall footprint Areas and removes those Areas in the same undo step.
// Cancel at the height prompt returns without a status message, and every exit before push_undo
// leaves the project unchanged.
void action_walls_from_footprints(KelvoranQt& win)
{
    const QString prefix = QString::fromLatin1(kFootprintsTitle);
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, prefix + QStringLiteral(": open a PDF first."));
        return;
    }
    const double scale = scale_for(win.pdf_section()._pdf_state, *win.pdf_section().current_pdf);
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        scale_controller::show_set_scale_button(win);
        set_status(win, prefix + QStringLiteral(": set the PDF scale first."));
        return;
    }
    // The footprints are copied because the originals are removed from the project further down,
    // which would leave indices into the measurement list stale. The ids are kept beside them to
    // tell the removal exactly which Areas to take.
    std::vector<Measurement> footprints;
    std::set<int> footprint_ids;
    for (std::size_t index : visible_wall_footprint_areas(win)) {
        footprints.push_back(win.takeoff_section().measurements[index]);
        footprint_ids.insert(win.takeoff_section().measurements[index].id);
    }
    if (footprints.empty()) {
        win.prompts.information(&win, prefix,
                                QStringLiteral("No Wall width Area measurements were found.\n\n"
                                               "Run Auto Walls or create wall width areas first."));
        return;
    }
    const QString label =
        QStringLiteral("Wall height (%1):").arg(length_unit_label(win.standard_section().unit_system));
    const std::optional<double> entered = win.prompts.number(
        &win, prefix, label,
        length_to_display(walls::kDefaultWallHeightM, win.standard_section().unit_system), 0.0, 100000.0, 3);
    if (!entered)
        return;
    const double height_m = length_from_display(*entered, win.standard_section().unit_system);
    // Existing walls are gathered as blockers while the project is still unchanged, before this
    // run removes or adds anything.
    const walls::WallSegments records = walls::wall_segments_from_footprints(
        footprints, scale, walls::existing_wall_blocker_segments(win, scale));
    if (records.empty()) {
        set_status(win, prefix + QStringLiteral(": no usable wall segments were found."));
        return;
    }
    // Decided before anything changes: a run that would make no wall leaves the footprints alone.
    const std::vector<walls::PlannedWall> plan =
        walls::plan_interior_walls(records, scale, std::numeric_limits<double>::infinity());
    if (plan.empty()) {
        set_status(win, prefix + QStringLiteral(": no Wall measurements were created."));
        return;
    }
    // Pushed before the removal, so that one undo brings back the footprints as well as taking
    // away the new walls.
    state_controller::push_undo(win, QString::fromLatin1(kFootprintsUndoNote));
    // Only the footprints the walls are made from go; a hidden footprint item keeps its Areas.
    const int footprints_removed = walls::remove_wall_footprint_areas(win, footprint_ids);
    const walls::AppliedWalls applied =
        walls::apply_interior_walls(win, plan, scale, height_m, walls::kExteriorWallColor);
    debug_line(QStringLiteral("[auto_walls] old_replaced=%1 old_footprints_removed=%2")
                   .arg(applied.removed)
                   .arg(footprints_removed));
    auto_run::refresh_after_run(win, applied.created_ids);
    double fp_area = 0.0;
    // Dividing by scale turns a path's length from page units into metres, and the width turns
    // that into square metres. At 50 units per metre, a path of 200 units with a 0.2 m footprint
    // adds 200 / 50 * 0.2 = 0.8. A negative width counts as 0 rather than lowering the sum, which
    // only feeds the debug line.
    for (const walls::WallSegment& r : records)
        fp_area += polyline_length(r.points) / scale * std::max(0.0, r.footprint_m);
    debug_line(QStringLiteral("[auto_walls] footprints=%1 created=%2 fp_area=%3")
                   .arg(footprints.size())
                   .arg(applied.created_ids.size())
                   .arg(fp_area, 0, 'f', 2));
    set_status(win,
               prefix + QStringLiteral(": created %1 Wall measurement(s).").arg(applied.created_ids.size()));
}

void connect_controls(KelvoranQt& win)
{
    // A window without the Auto button or its menu is left unbound, without an error.
    if (win.btn_auto_menu == nullptr || win.btn_auto_menu->menu() == nullptr)
        return;
    for (QAction* entry : win.btn_auto_menu->menu()->actions()) {
        // The entry is found by its visible text, which must equal kTitle exactly. If either text
        // changes alone, the entry stays in the menu but is no longer bound here.
        if (entry->text() == title())
            bind(win, entry, "action_auto_walls", [&win] { action_auto_walls(win); });
    }
}

} // namespace kelvoran::ui::auto_walls_controller
