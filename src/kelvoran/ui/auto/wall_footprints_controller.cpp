/*
 * Creates the wall footprint Areas of the current page from the gaps between its room Areas. The
 * action captures the rooms and gross areas from the window, lets a worker turn them into shapes
 * and drafts, and then applies the result to the project under one undo step. Callers that already
 * have shapes use the replace function, which skips the worker but stores through the same helper.
 * In both paths the undo snapshot has to come before the first change. The menu binding here also
 * serves the wall and footprint tools of two other controllers.
 */
#include "kelvoran/ui/auto/wall_footprints_controller.h"

#include "kelvoran/ui/auto/footprint_tools_controller.h"

#include "kelvoran/ui/auto/auto_run.h"
#include "kelvoran/ui/auto/auto_walls_controller.h"
#include "kelvoran/ui/auto/auto_worker.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"
#include "kelvoran/walls/exterior_footprints.h"
#include "kelvoran/walls/exterior_walls.h"
#include "kelvoran/walls/wall_footprint_collector.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <cmath>
#include <memory>

namespace kelvoran::ui::wall_footprints_controller {

namespace {

QString title()
{
    return QString::fromLatin1(kTitle);
}

void debug_line(const QString& line)
{
    if (debug_enabled())
        debug_print(line);
}

// The worker's result. The shape count is kept beside the drafts because shapes can exist without
// giving a single draft, and the user gets a different message for each case.
struct FoundFootprints
{
    int shape_count = 0;
    std::vector<walls::FootprintAreaDraft> drafts;
    bool cancelled = false;
};

// The footprint tools' clean-up of the page's stored footprints after a run: it leaves them as
// they are, so that what a run stores is exactly what it found.
void cleanup_current_wall_footprint_measurements(KelvoranQt&, double) {}

// The wall-footprint item made ready after the undo snapshot, so that Undo also takes back a
// rename or recolour of the user's footprint item.
int footprint_item_index(KelvoranQt& win)
{
    // The focus indices are read, handed to the call that ensures the item, and written back, so
    // that any change made to them there reaches the window.
    ItemFocusIndices focus = item_tree_controller::item_focus_indices(win);
    const int index = ensure_wall_footprint_area_item(win, focus);
    item_tree_controller::set_item_focus_indices(win, focus);
    return index;
}

walls::StoredFootprints store_drafts(KelvoranQt& win, const std::vector<walls::FootprintAreaDraft>& drafts)
{
    // Ensuring the item can already change the project, so callers push their undo step before
    // they come here.
    const int item = footprint_item_index(win);
    return walls::store_wall_footprint_areas(win, drafts, item);
}

} // namespace

QString created_status(int replaced, int created)
{
    return QStringLiteral("Auto Wall Footprints: replaced %1, created %2 footprint Area(s).")
        .arg(replaced)
        .arg(created);
}

void action_auto_wall_footprints(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, QString::fromLatin1(kNoPdfStatus));
        return;
    }
    const double scale = scale_for(win.pdf_section()._pdf_state, *win.pdf_section().current_pdf);
    // The negated comparison also refuses NaN, and isfinite refuses infinity. Without a usable
    // scale the run stops before it captures anything.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        scale_controller::show_set_scale_button(win);
        set_status(win, QString::fromLatin1(kNoScaleStatus));
        return;
    }
    if (visible_non_wall_footprint_areas(win).empty()) {
        win.prompts.information(&win, title(), QString::fromLatin1(kNoRooms));
        return;
    }
    // Taken here, before the worker starts, so that the worker needs no access to the window or
    // its measurements.
    walls::ExteriorWallInput input = walls::capture_exterior_wall_input(win, scale);
    // Counted now because both lists are moved into the worker below and their sizes can no longer
    // be relied on afterwards.
    const int room_count = static_cast<int>(input.rooms.size());
    const int gross_count = static_cast<int>(input.gross_shells.size());
    // Must be made before the wait, as may_apply later uses it to decide whether the result still
    // fits the window.
    const auto_run::RunStart start(win);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    QPointer<KelvoranQt> alive(&win);
    const auto_worker::ProgressBox look{title(), QString::fromLatin1(kProgressText),
                                        QStringLiteral("auto_wall_footprints_progress"), progress_delay_ms};
    std::optional<FoundFootprints> found = auto_worker::run_with_progress(
        win, look, cancel,
        [rooms = std::move(input.rooms), shells = std::move(input.gross_shells), scale, cancel,
         hook = worker_hook]() {
            if (hook)
                hook();
            FoundFootprints out;
            const std::vector<Shape> shapes =
                walls::wall_footprint_gap_shapes_from_areas(rooms, scale, shells, cancel.get());
            // Read after the shape search, which may have stopped early on a cancel. Its shapes
            // are then dropped, as they could be incomplete.
            out.cancelled = cancel->load();
            if (out.cancelled)
                return out;
            out.shape_count = static_cast<int>(shapes.size());
            out.drafts = walls::footprint_area_drafts_from_shapes(shapes, scale,
                                                                  walls::FootprintShapeReading::WholeShapes);
            return out;
        });
    // The order matters: the window must still exist and a result must be there before may_apply
    // uses them. The flag is loaded again to catch a cancel that came after the worker's last look
    // at it.
    if (!alive || !found ||
        !start.may_apply(win, found->cancelled || cancel->load(), QString::fromLatin1(kCancelledStatus),
                         QString::fromLatin1(kChangedStatus)))
        return;
    debug_line(QStringLiteral("[wall_footprints] rooms=%1 gross=%2 footprint_shapes=%3")
                   .arg(room_count)
                   .arg(gross_count)
                   .arg(found->shape_count));

    // The rooms become holes of the gross areas, in the run's own undo step.
    walls::RebuiltGrossHoles holes = walls::rebuilt_gross_holes(win);
    // Moves the rebuilt list out of holes, so it may run only once; each of the two paths below
    // calls it a single time, after its undo snapshot. With no changed gross area it leaves the
    // measurements alone.
    auto apply_holes = [&win, &holes]() {
        if (holes.changed.empty())
            return false;
        win.takeoff_section().measurements = std::move(holes.measurements);
        return true;
    };
    // Decided before anything is removed: a run that stores nothing leaves the page's footprints
    // and walls as they were.
    if (found->shape_count == 0 || found->drafts.empty()) {
        // Changed holes are worth an undo step even when no footprint follows. With neither, no
        // step is pushed and Undo does not gain an empty entry.
        if (!holes.changed.empty()) {
            state_controller::push_undo(win, QString::fromLatin1(kUndoNote));
            apply_holes();
            auto_run::refresh_after_run(win, {});
        }
        // No shapes means the rooms leave no gaps, which gets a box. Shapes that gave no drafts
        // only set the status.
        if (found->shape_count == 0)
            win.prompts.information(&win, title(), QString::fromLatin1(kNoGaps));
        else
            set_status(win, QString::fromLatin1(kNothingCreatedStatus));
        return;
    }
    state_controller::push_undo(win, QString::fromLatin1(kUndoNote));
    apply_holes();
    // Has to follow apply_holes, which replaces the whole measurement list with one built earlier;
    // footprints stored before it would be lost.
    const walls::StoredFootprints stored = store_drafts(win, found->drafts);
    debug_line(QStringLiteral("[wall_footprints] old_replaced=%1 old_walls_removed=%2")
                   .arg(stored.footprints_removed)
                   .arg(stored.walls_removed));
    cleanup_current_wall_footprint_measurements(win, scale);
    auto_run::refresh_after_run(win, stored.created_ids);
    // With 3 footprints removed and 5 stored, the status reads "replaced 3, created 5 footprint
    // Area(s)."
    set_status(win, created_status(stored.footprints_removed, static_cast<int>(stored.created_ids.size())));
}

int replace_current_wall_footprint_areas_from_shapes(KelvoranQt& win, const std::vector<Shape>& shapes,
                                                     double pxpm, const QString& undo_note,
                                                     const QString& status_prefix)
{
    // Unusable input returns 0 without touching the status, the undo stack or the page.
    if (!(pxpm > 0.0) || !std::isfinite(pxpm) || shapes.empty() || !win.pdf_section().current_pdf)
        return 0;
    // Reads the shapes with EveryPart, whereas the action above uses WholeShapes, so the same
    // shapes may give different drafts in the two paths.
    const std::vector<walls::FootprintAreaDraft> drafts =
        walls::footprint_area_drafts_from_shapes(shapes, pxpm, walls::FootprintShapeReading::EveryPart);
    int created = 0;
    // Without drafts nothing is removed, so the old footprints stay. The status is still set and
    // reports 0 created.
    if (!drafts.empty()) {
        state_controller::push_undo(win, undo_note);
        const walls::StoredFootprints stored = store_drafts(win, drafts);
        debug_line(QStringLiteral("[auto_walls] old_walls_removed=%1 old_footprints_removed=%2")
                       .arg(stored.walls_removed)
                       .arg(stored.footprints_removed));
        created = static_cast<int>(stored.created_ids.size());
        auto_run::refresh_after_run(win, stored.created_ids);
    }
    set_status(win, status_prefix + QStringLiteral(": created %1 wall footprint Area(s).").arg(created));
    return created;
}

void connect_controls(KelvoranQt& win)
{
    if (win.btn_auto_menu == nullptr || win.btn_auto_menu->menu() == nullptr)
        return;
    // The tools sit one level down, in the submenu whose text is kMenuTitle. Entries are matched
    // by their text, so a renamed entry stays unbound until the text here is changed with it.
    for (QAction* group : win.btn_auto_menu->menu()->actions()) {
        if (group->menu() == nullptr || group->text() != QString::fromLatin1(kMenuTitle))
            continue;
        for (QAction* entry : group->menu()->actions()) {
            if (entry->text() == title())
                bind(win, entry, "action_auto_wall_footprints", [&win] { action_auto_wall_footprints(win); });
            else if (entry->text() == QString::fromLatin1(auto_walls_controller::kFootprintsTitle))
                bind(win, entry, "action_walls_from_footprints",
                     [&win] { auto_walls_controller::action_walls_from_footprints(win); });
            else if (entry->text() == QLatin1String("Extend Footprint"))
                bind(win, entry, "action_extend_footprint",
                     [&win] { footprint_tools_controller::action_extend_footprint(win); });
            else if (entry->text() == QLatin1String("Join Footprint Gaps"))
                bind(win, entry, "action_join_footprint_gaps",
                     [&win] { footprint_tools_controller::action_join_footprint_gaps(win); });
            else if (entry->text() == QLatin1String("Room Walls"))
                bind(win, entry, "action_create_room_walls_from_rooms",
                     [&win] { footprint_tools_controller::action_create_room_walls_from_rooms(win); });
        }
    }
}

} // namespace kelvoran::ui::wall_footprints_controller
