/*
 * Turns the page's Area measurements into wall footprints or walls: it extends selected footprints
 * to others they can reach, fills gaps between footprints with bridge Areas, and builds walls in
 * the gaps between rooms. The actions check the PDF and scale, gather measurements as shapes in
 * page pixels, hand these to the geometry code in walls, and write the answer back as new
 * measurements. The project is changed after push_undo, so a run can be undone in one step. The
 * room action solves on a worker thread and, before writing, checks that the window, page and
 * project are still those it started from.
 */
#include "kelvoran/ui/auto/footprint_tools_controller.h"

#include "kelvoran/ui/auto/auto_run.h"

#include "kelvoran/ui/auto/auto_walls_controller.h"
#include "kelvoran/ui/auto/auto_worker.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"
#include "kelvoran/walls/auto_walls.h"
#include "kelvoran/walls/room_walls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPointer>

#include <atomic>
#include <cmath>
#include <memory>
#include <set>

namespace kelvoran::ui::footprint_tools_controller {

namespace {

QString text_of(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

void room_walls_debug(const QString& message)
{
    // The test here guards the output, not the arguments: callers build their message strings even
    // when debugging is off.
    if (debug_enabled())
        debug_print(QStringLiteral("[room_walls] ") + message);
}

// The page's scale, or none with the status (and the set-scale button) shown.
std::optional<double> page_scale(KelvoranQt& win, const QString& prefix)
{
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, prefix + QStringLiteral(": open a PDF first."));
        return std::nullopt;
    }
    const double scale = scale_for(win.pdf_section()._pdf_state, *win.pdf_section().current_pdf);
    // Written as !(scale > 0.0) so that NaN fails too, since a comparison with NaN is false; the
    // second test stops infinity. What comes back can therefore be used as a divisor.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        scale_controller::show_set_scale_button(win);
        set_status(win, prefix + QStringLiteral(": set the PDF scale first."));
        return std::nullopt;
    }
    return scale;
}

// The quiet counterpart of page_scale: no status and no button. NaN and infinity become 0.0, so
// callers need just the one test, scale > 0.
double current_scale(const KelvoranQt& win)
{
    const double scale = scale_for(win.pdf_section()._pdf_state, win.pdf_section().current_pdf);
    return std::isfinite(scale) ? scale : 0.0;
}

// False when no PDF is open. Both path and page index must match, as page 2 of another PDF is a
// different page.
bool on_current_page(const KelvoranQt& win, const Measurement& m)
{
    return win.pdf_section().current_pdf && m.pdf_path == *win.pdf_section().current_pdf &&
           m.page_index == win.pdf_section().current_page;
}

void refresh_after_change(KelvoranQt& win, const std::vector<int>& created_ids)
{
    auto_run::refresh_after_run(win, created_ids);
}

// The wall-footprint item, after the undo snapshot so that Undo also takes back its reset.
int footprint_item_index(KelvoranQt& win)
{
    // The focus indices are read, passed through the ensure call and written back, so what that
    // call leaves in them is what the window holds afterwards. The returned index is a position in
    // the item list, to be used before that list changes again.
    ItemFocusIndices focus = item_tree_controller::item_focus_indices(win);
    const int index = ensure_wall_footprint_area_item(win, focus);
    item_tree_controller::set_item_focus_indices(win, focus);
    return index;
}

// Builds the measurement but does not add it to the project; the callers push it. A PDF must be
// open, because current_pdf is dereferenced unchecked. The footprint has to be planned already:
// points in page pixels, area in square metres.
Measurement footprint_measurement(KelvoranQt& win, int item_index, const walls::PlannedFootprint& planned)
{
    Measurement m;
    // Each call uses up an id: with the counter at 12 the measurement gets 12 and the next one 13.
    // A replacement footprint therefore never takes over the id of the one it replaces.
    m.id = win.takeoff_section()._next_measurement_id++;
    m.item_idx = item_index;
    m.pdf_path = *win.pdf_section().current_pdf;
    m.page_index = win.pdf_section().current_page;
    m.typ = QStringLiteral("Area");
    m.points = planned.points;
    m.value = planned.area_m2;
    if (!planned.holes.empty())
        m.holes = planned.holes;
    // Made by a tool: the next Auto Wall Footprints may replace it, a hand-drawn footprint it keeps.
    m.auto_wall = true;
    return m;
}

// Sorts the selected Areas of the current page into two groups. Wall footprints are noted by id,
// while other Areas become mask shapes. An Area that yields no shape is left out, and with nothing
// selected both groups stay empty.
walls::FootprintSelection selection_context(const KelvoranQt& win)
{
    walls::FootprintSelection context;
    const std::set<int> selected = selection_controller::current_selected_measurement_ids(win);
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (selected.count(m.id) == 0 || !on_current_page(win, m) || m.typ != QLatin1String("Area"))
            continue;
        // The footprint test comes first, so a selected footprint is never used as a mask as well.
        if (is_wall_footprint_measurement(m, win.takeoff_section().items))
            context.footprint_ids.insert(m.id);
        else if (std::optional<Shape> mask = shape_from_area_measurement(m))
            context.masks.push_back(std::move(*mask));
    }
    return context;
}

// Collects the outlines of the visible gross Areas for the gap search. Shapes that are missing,
// empty or without area are skipped, so the list may be shorter than the number of gross Areas, or
// empty.
std::vector<Shape> gross_shell_shapes(const KelvoranQt& win)
{
    std::vector<Shape> shells;
    for (std::size_t index : visible_gross_areas(win)) {
        std::optional<Shape> shell =
            measurement_polygon_shape(win.takeoff_section().measurements[index], false);
        if (shell && !shell->is_empty() && shell->area() > 0.0)
            shells.push_back(std::move(*shell));
    }
    return shells;
}

// New footprint Areas from the shapes in one undo step; the count created.
int create_wall_footprint_measurements_from_shapes(KelvoranQt& win, const std::vector<Shape>& shapes,
                                                   double scale, const QString& undo_note,
                                                   const QString& status_prefix)
{
    // These tests stand before push_undo, so a call without scale, shapes or PDF returns 0 and
    // leaves no undo entry. They also secure the current_pdf that footprint_measurement
    // dereferences.
    if (!(scale > 0.0) || shapes.empty() || !win.pdf_section().current_pdf)
        return 0;
    state_controller::push_undo(win, undo_note);
    const int item_index = footprint_item_index(win);
    // Outline keys of the footprints already visible, which the planner receives along with the
    // new shapes. Being a set, it holds one key for footprints that share an outline.
    std::set<std::string> keys;
    for (std::size_t index : visible_wall_footprint_areas(win))
        keys.insert(walls::footprint_outline_key(win.takeoff_section().measurements[index].points));
    std::vector<int> created;
    for (const walls::PlannedFootprint& planned : walls::plan_footprint_areas(shapes, keys, scale)) {
        win.takeoff_section().measurements.push_back(footprint_measurement(win, item_index, planned));
        // The id is read back from the stored measurement, as the counter has already moved on.
        // The refresh needs these ids to know what was added.
        created.push_back(win.takeoff_section().measurements.back().id);
    }
    if (!created.empty())
        refresh_after_change(win, created);
    // Reports a count of 0 as well; action_join_footprint_gaps uses the returned 0 to show its own
    // message.
    set_status(
        win,
        QStringLiteral("%1: created %2 bridge footprint Area(s).").arg(status_prefix).arg(created.size()));
    return static_cast<int>(created.size());
}

// Serves for angles as well as metres, since the unit is nothing but the suffix. The dialog is the
// parent and deletes the box, so callers must read its value while the dialog exists.
QDoubleSpinBox* metre_box(QDialog& dialog, double min, double max, int decimals, double step, double value,
                          const QString& suffix)
{
    auto* box = new QDoubleSpinBox(&dialog);
    box->setRange(min, max);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    // Set last, because a spin box clamps its value to the current range and rounds it to the
    // current decimals. Set first, it would be held to Qt's defaults, 0 to 99.99 with two
    // decimals.
    box->setValue(value);
    return box;
}

// What a run of Room Walls started from: a result solved meanwhile is dropped when the project
// moved on.
struct RunStart
{
    explicit RunStart(const KelvoranQt& win)
        : pdf(win.pdf_section().current_pdf)
        , page(win.pdf_section().current_page)
        , generation(win._change_notices.project_generation)
        , measurement_count(win.takeoff_section().measurements.size())
    {
    }
    // True when all four values still match. The count notices a measurement added or removed
    // during the solve, for example 40 at the start and 41 now.
    bool unchanged(const KelvoranQt& win) const
    {
        return win._change_notices.project_generation == generation && win.pdf_section().current_pdf == pdf &&
               win.pdf_section().current_page == page &&
               win.takeoff_section().measurements.size() == measurement_count;
    }
    // Copies, not references into the window, so they keep the starting state while the user goes
    // on working.
    std::optional<QString> pdf;
    int page;
    std::uint64_t generation;
    std::size_t measurement_count;
};

// Carries the worker's answer back to the GUI thread. Both lists are needed: result holds all the
// gaps found, kept those not already covered by automatic walls. Thus "no gaps" and "nothing new"
// can be told apart. After a cancel, kept is empty.
struct RoomWallsSolved
{
    walls::RoomGapResult result;
    walls::WallSegments kept;
};

} // namespace

// Replaces selected footprints by longer ones that reach a neighbouring footprint. Everything up
// to the replacements list only reads the project, so any return before push_undo leaves it
// untouched.
void action_extend_footprint(KelvoranQt& win)
{
    const QString title = text_of(kExtendTitle);
    const std::optional<double> scale = page_scale(win, title);
    if (!scale)
        return;
    const std::set<int> selected = selection_controller::current_selected_measurement_ids(win);
    std::vector<std::size_t> candidates;
    std::vector<walls::FootprintShape> page_footprints;
    for (std::size_t index : visible_wall_footprint_areas(win)) {
        const Measurement& m = win.takeoff_section().measurements[index];
        if (selected.count(m.id) > 0)
            candidates.push_back(index);
        // The selected footprints go in here too, not just their neighbours. Each shape carries
        // its measurement id, by which it can be matched to the id in a descriptor.
        if (std::optional<Shape> shape = shape_from_area_measurement(m))
            page_footprints.push_back({m.id, std::move(*shape)});
    }
    if (candidates.empty()) {
        win.prompts.information(&win, title,
                                QStringLiteral("Select one or more Wall width Area measurements first."));
        return;
    }
    const std::optional<double> reach = win.prompts.number(
        &win, title, QStringLiteral("Maximum extension distance (m):"), 3.0, 0.05, 20.0, 2);
    if (!reach)
        return;
    // Two lists that must grow together: descriptor_ids[i] names the measurement behind
    // descriptors[i]. If footprints 7, 9 and 12 are selected and 9 gives no descriptor, the ids
    // are {7, 12}, and extended[1] belongs to 12, not 9.
    std::vector<WallFootprintDescriptor> descriptors;
    std::vector<int> descriptor_ids;
    for (std::size_t index : candidates) {
        const Measurement& m = win.takeoff_section().measurements[index];
        const std::optional<Shape> shape = shape_from_area_measurement(m);
        if (!shape)
            continue;
        if (std::optional<WallFootprintDescriptor> d =
                wall_footprint_descriptor_from_shape(*shape, *scale, m.id)) {
            descriptors.push_back(std::move(*d));
            descriptor_ids.push_back(m.id);
        }
    }
    // The loop below relies on one result per descriptor, in the same order. An empty slot means
    // that footprint is not extended, and its measurement stays as it is.
    const std::vector<std::optional<Shape>> extended =
        walls::extend_wall_footprints(descriptors, page_footprints, *scale, *reach);
    std::vector<std::pair<int, walls::PlannedFootprint>> replacements;
    for (std::size_t i = 0; i < extended.size(); ++i) {
        if (!extended[i])
            continue;
        const std::vector<PointList> rings = polygon_rings(*extended[i], false);
        // The last ring point is dropped below, so a ring needs at least four points to leave the
        // three corners of a polygon.
        if (rings.empty() || rings[0].size() < 4)
            continue;
        walls::PlannedFootprint planned;
        planned.points.assign(rings[0].begin(), rings[0].end() - 1);
        // The scale is in pixels per metre, so an area is divided by its square: 5000 square
        // pixels at 50 pixels per metre are 5000 / 2500 = 2 square metres.
        planned.area_m2 = extended[i]->area() / (*scale * *scale);
        replacements.emplace_back(descriptor_ids[i], std::move(planned));
    }
    if (replacements.empty()) {
        set_status(
            win, QStringLiteral("Extend Footprint: no selected footprint reached another Wall width area."));
        return;
    }
    // The snapshot has to come before the item is prepared and before the old footprints are
    // erased, or Undo could not bring them back.
    state_controller::push_undo(win, text_of(kExtendUndoNote));
    const int item_index = footprint_item_index(win);
    std::set<int> replaced;
    for (const auto& [id, planned] : replacements)
        replaced.insert(id);
    // Erasing shifts the positions in the measurement list, so the indices in candidates are no
    // longer valid from here on. The remaining steps work with ids.
    std::erase_if(win.takeoff_section().measurements,
                  [&replaced](const Measurement& m) { return replaced.count(m.id) > 0; });
    // Runs on the list after the erase, so that the remaining measurements do not keep links to
    // ids that no longer exist.
    clear_links_to_measurements(win.takeoff_section().measurements, replaced);
    std::vector<int> created;
    for (const auto& [id, planned] : replacements) {
        win.takeoff_section().measurements.push_back(footprint_measurement(win, item_index, planned));
        created.push_back(win.takeoff_section().measurements.back().id);
    }
    // Erasing a measurement does not touch its drawing, and the refresh below is told just the new
    // ids, so the old graphics are taken away by id here.
    selection_controller::remove_measurement_graphics_by_ids(win, replaced);
    refresh_after_change(win, created);
    set_status(win,
               QStringLiteral("Extend Footprint: extended %1 footprint Area(s) to the next Wall width area.")
                   .arg(created.size()));
}

// The join without its dialog: settings come from params, but page, scale and selection are read
// from the window at the time of the call. Returns the number of bridges created, and 0 without a
// message when there is no PDF or usable scale. Existing footprints stay; bridges are added beside
// them.
int join_wall_footprint_gaps(KelvoranQt& win, const walls::FootprintJoinParams& params)
{
    const double scale = current_scale(win);
    if (!(scale > 0.0) || !win.pdf_section().current_pdf)
        return 0;
    walls::FootprintJoinInput input;
    input.pxpm = scale;
    input.params = params;
    input.descriptors = visible_wall_footprint_descriptors(win, scale);
    for (std::size_t index : visible_wall_footprint_areas(win)) {
        // A footprint without a shape leaves no gap in the list, so a position here is not a
        // position among the visible footprints.
        if (std::optional<Shape> shape =
                shape_from_area_measurement(win.takeoff_section().measurements[index]))
            input.footprint_shapes.push_back(std::move(*shape));
    }
    input.selection = selection_context(win);
    input.gross_shells = gross_shell_shapes(win);
    const std::vector<Shape> bridges = walls::footprint_gap_bridges(input);
    return create_wall_footprint_measurements_from_shapes(win, bridges, scale, text_of(kJoinUndoNote),
                                                          text_of(kJoinTitle));
}

void action_join_footprint_gaps(KelvoranQt& win)
{
    const QString title = text_of(kJoinTitle);
    // Called for its check and its status message; the value is not kept, because
    // join_wall_footprint_gaps reads the scale itself.
    if (!page_scale(win, title))
        return;
    if (visible_wall_footprint_areas(win).empty()) {
        win.prompts.information(
            &win, title,
            QStringLiteral("No Wall width Area measurements were found.\n\nCreate wall width areas first."));
        return;
    }
    // Used just to preset the dialog. The join gathers the selection again when it runs.
    const walls::FootprintSelection context = selection_context(win);
    const walls::FootprintJoinParams defaults;
    // The dialog lives on the stack and owns the widgets created with new below, so they go with
    // it when the function returns. Their values are read after it closes but before that point.
    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("join_footprint_gaps_dialog"));
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    auto* form = new QFormLayout(&dialog);
    auto* mode = new QComboBox(&dialog);
    mode->setObjectName(QStringLiteral("mode"));
    // The second string is the value read back after the dialog closes, so the visible text can be
    // reworded freely, while a changed value must also be changed where it is read.
    mode->addItem(QStringLiteral("Auto: interior and exterior"), QStringLiteral("both"));
    mode->addItem(QStringLiteral("Auto: interior only"), QStringLiteral("interior"));
    mode->addItem(QStringLiteral("Auto: exterior/perimeter only"), QStringLiteral("exterior"));
    mode->addItem(QStringLiteral("Manual: selected two footprints"), QStringLiteral("manual"));
    // Index 3 is the manual entry, so it depends on the order of the addItem calls above. Exactly
    // two selected footprints make a pair to join; one or three leave the first mode chosen.
    if (context.footprint_ids.size() == 2)
        mode->setCurrentIndex(3);
    const QString metres = QStringLiteral(" m");
    auto* interior = metre_box(dialog, 0.05, 20.0, 2, 0.1, defaults.max_gap_m, metres);
    interior->setObjectName(QStringLiteral("interior_max_gap"));
    auto* exterior = metre_box(dialog, 0.05, 20.0, 2, 0.1, defaults.exterior_max_gap_m, metres);
    exterior->setObjectName(QStringLiteral("exterior_max_gap"));
    // Three decimals, because the smallest value and the step are both 0.005, which two decimals
    // cannot show. The starting value is set here and not taken from defaults as for the other
    // boxes.
    auto* width = metre_box(dialog, 0.005, 0.5, 3, 0.005, 0.08, metres);
    width->setObjectName(QStringLiteral("width_tolerance"));
    auto* angle = metre_box(dialog, 0.5, 20.0, 1, 0.5, defaults.angle_tolerance_deg, QStringLiteral(" deg"));
    angle->setObjectName(QStringLiteral("angle_tolerance"));
    auto* perimeter = metre_box(dialog, 0.05, 5.0, 2, 0.05, defaults.perimeter_distance_m, metres);
    perimeter->setObjectName(QStringLiteral("perimeter_distance"));
    auto* selection_only = new QCheckBox(text_of(kSelectionOnlyText), &dialog);
    selection_only->setObjectName(QStringLiteral("selection_only"));
    // Starts ticked when the selection holds a footprint or a mask; with nothing usable selected
    // it starts clear and the whole page is searched.
    selection_only->setChecked(!context.footprint_ids.empty() || !context.masks.empty());
    form->addRow(QStringLiteral("Mode"), mode);
    form->addRow(QStringLiteral("Interior max gap"), interior);
    form->addRow(QStringLiteral("Exterior max gap"), exterior);
    form->addRow(QStringLiteral("Width tolerance"), width);
    form->addRow(QStringLiteral("Angle tolerance"), angle);
    form->addRow(QStringLiteral("Perimeter distance"), perimeter);
    form->addRow(QStringLiteral("Selection only"), selection_only);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    walls::FootprintJoinParams params;
    const QString chosen = mode->currentData().toString();
    // Manual is not passed on as a mode of its own: it sets manual_only and leaves mode at "both".
    // The other choices go through unchanged, so "interior" gives mode "interior" with manual_only
    // false.
    params.manual_only = chosen == QLatin1String("manual");
    params.mode = params.manual_only ? QStringLiteral("both") : chosen;
    params.max_gap_m = interior->value();
    params.exterior_max_gap_m = exterior->value();
    params.width_tolerance_m = width->value();
    params.angle_tolerance_deg = angle->value();
    params.perimeter_distance_m = perimeter->value();
    params.selection_only = selection_only->isChecked();
    if (join_wall_footprint_gaps(win, params) == 0)
        win.prompts.information(
            &win, title,
            QStringLiteral("No matching same-width footprint gaps were found with the current settings."));
}

// Builds walls from the gaps between rooms in three stages: input and questions on the GUI thread,
// solving on a worker, then checks and writing on the GUI thread again. Nothing in the project is
// changed before the last stage, so a cancel or early return needs no cleanup.
void action_create_room_walls_from_rooms(KelvoranQt& win)
{
    const QString title = text_of(kRoomWallsTitle);
    room_walls_debug(QStringLiteral("version=room_gap_solver_v1 action_start"));
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, QStringLiteral("Room Walls: open a PDF first."));
        room_walls_debug(QStringLiteral("stop=no_pdf"));
        return;
    }
    const double scale = scale_for(win.pdf_section()._pdf_state, *win.pdf_section().current_pdf);
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        scale_controller::show_set_scale_button(win);
        set_status(win, QStringLiteral("Room Walls: set the PDF scale first."));
        room_walls_debug(QStringLiteral("stop=no_scale pdf='%1'").arg(*win.pdf_section().current_pdf));
        return;
    }
    const std::set<int> selection = selection_controller::command_measurement_ids(win);
    room_walls_debug(QStringLiteral("selected_ids=%1 pxpm=%2").arg(selection.size()).arg(scale, 0, 'f', 3));
    // Gathered on the GUI thread, since the worker must not read the window or its project. The
    // worker takes this object over by move and is given no reference to win.
    walls::RoomWallsCapture capture = walls::capture_room_walls_input(win, selection, scale);
    const int room_count = static_cast<int>(capture.input.rooms.size());
    room_walls_debug(
        QStringLiteral("selected_area_count=%1 rooms=%2").arg(capture.selected_area_count).arg(room_count));
    // Perimeters alone are enough to go on; the run stops here only if there are neither rooms nor
    // perimeters.
    if (capture.input.rooms.empty() && capture.input.perimeters.empty()) {
        win.prompts.information(&win, title,
                                QStringLiteral("Select one or more room Area measurements first."));
        room_walls_debug(QStringLiteral("stop=no_rooms"));
        return;
    }
    if (selection.empty()) {
        const QString question =
            QStringLiteral(
                "No room Areas are selected.\n\nUse all %1 visible Area measurement(s) on this page?")
                .arg(room_count);
        // No is the default button, so pressing Enter does not start a run over the whole page.
        if (win.prompts.question(&win, title, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) != QMessageBox::Yes) {
            room_walls_debug(QStringLiteral("stop=all_rooms_declined"));
            return;
        }
    }
    const QString label =
        QStringLiteral("Wall height (%1):").arg(length_unit_label(win.standard_section().unit_system));
    // The prompt shows and takes the height in the user's units; the solver's side works in
    // metres, hence the conversion on the way in and back.
    const std::optional<double> entered = win.prompts.number(
        &win, title, label, length_to_display(walls::kDefaultWallHeightM, win.standard_section().unit_system),
        0.0, 100000.0, 3);
    if (!entered) {
        room_walls_debug(QStringLiteral("stop=height_cancelled"));
        return;
    }
    const double height_m = length_from_display(*entered, win.standard_section().unit_system);

    // Taken right before the wait, during which the window keeps handling events and the user can
    // change page or project.
    const RunStart start(win);
    // Shared by the Cancel button, the worker and this function. Atomic because it is set on the
    // GUI thread while the worker reads it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    QPointer<KelvoranQt> alive(&win);
    const auto_worker::ProgressBox look{title, QStringLiteral("Solving the walls between the rooms..."),
                                        QStringLiteral("room_walls_progress"), progress_delay_ms};
    // The hook is copied into the lambda here, on the GUI thread, so the worker does not read the
    // global. The lambda is mutable because it writes the cancel pointer into its own capture.
    std::optional<RoomWallsSolved> solved = auto_worker::run_with_progress(
        win, look, cancel, [capture = std::move(capture), cancel, hook = worker_hook, scale]() mutable {
            if (hook)
                hook();
            // A plain pointer is enough, as the lambda holds its own share of the flag for as long
            // as the solver runs.
            capture.input.cancel = cancel.get();
            RoomWallsSolved out;
            out.result = walls::wall_segments_from_room_area_gaps(capture.input);
            // Skips the comparison with existing walls once the run is cancelled, as its outcome
            // would be thrown away.
            if (!out.result.cancelled && !cancel->load())
                out.kept = walls::drop_records_over_existing_walls(out.result.segments,
                                                                   capture.existing_auto_walls, scale);
            return out;
        });
    // Must come first: if the window is gone, win refers to a destroyed object, and not even a
    // status may be set.
    if (!alive || !solved)
        return;
    // Both are tested because Cancel may be pressed after the solver has finished; the result then
    // does not say cancelled, but the flag does.
    if (solved->result.cancelled || cancel->load()) {
        set_status(win, QStringLiteral("Room Walls: cancelled."));
        return;
    }
    if (!start.unchanged(win)) {
        set_status(
            win,
            QStringLiteral(
                "Room Walls: the project or page changed while the walls were solved; nothing was created."));
        return;
    }
    room_walls_debug(QStringLiteral("gap_solver_segments=%1 rooms_used=%2")
                         .arg(solved->result.segments.size())
                         .arg(solved->result.rooms_used));
    // Looks at all gaps found, before those over existing walls were dropped. With 6 gaps that all
    // have walls already, this test passes and the next one ends the run with a status instead of
    // this box.
    if (solved->result.segments.empty()) {
        win.prompts.information(
            &win, title,
            QStringLiteral("No wall footprint gaps were found between the room Areas.\n\n"
                           "Run Auto Rooms first, then run Room Walls with no room selected to use all "
                           "visible room Areas."));
        room_walls_debug(QStringLiteral("stop=no_gap_solver_segments"));
        return;
    }
    // Decided before anything changes: walls already standing are not laid again, and a run that
    // would add none leaves the page alone.
    if (!walls::records_give_walls(solved->kept, scale)) {
        set_status(win, QStringLiteral("Room Walls: no wall measurements were created."));
        room_walls_debug(QStringLiteral("stop=created_zero"));
        return;
    }
    // The first change to the project in this run. The snapshot precedes add_room_walls, so one
    // Undo removes all its walls together.
    state_controller::push_undo(win, text_of(kRoomWallsUndoNote));
    const walls::AddedRoomWalls added = walls::add_room_walls(win, solved->kept, scale, height_m);
    refresh_after_change(win, added.created_ids);
    set_status(win,
               QStringLiteral("Room Walls: created %1 wall segment(s) from empty gaps between room Areas.")
                   .arg(added.created_ids.size()));
    room_walls_debug(QStringLiteral("created=%1").arg(added.created_ids.size()));
}

} // namespace kelvoran::ui::footprint_tools_controller
