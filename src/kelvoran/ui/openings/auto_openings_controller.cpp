/*
 * Creates door openings on the shown page, one for each candidate the core finds, when the menu
 * entry is chosen. action_auto_openings checks the PDF, the scale and the height asked for, takes
 * one undo step, and calls add_auto_opening_measurement per candidate. That function provides the
 * item, finds the wall, draws the marker and label, and appends the measurement, undoing the
 * append, the graphics and the id counter if an exception stops it. Afterwards the changes are
 * announced once, the last door's item is made active, and the new doors are redrawn and selected.
 */
#include "kelvoran/ui/openings/auto_openings_controller.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/openings/opening_placement.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/openings/opening_controller.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QMenu>
#include <QPen>
#include <QPushButton>

#include <cmath>
#include <exception>
#include <utility>

namespace kelvoran::ui::auto_openings_controller {

namespace {

namespace mg = measurement_graphics;

// In scene units, so the marker grows and shrinks with the page: it is 14 units across.
constexpr double kMarkerRadius = 7.0;
constexpr double kMarkerOutline = 1.2;
constexpr double kMarkerZ = 70.0;
constexpr double kLabelZ = 90.0;
// Scene y grows downwards, so the label sits to the upper right: for a door at (100, 100) it is
// placed at (108, 92).
const QPointF kLabelOffset(8.0, -8.0);

// Serves as the dialog title and also as the text by which connect_controls finds the menu entry,
// so the entry and this constant have to change together.
QString title()
{
    return QString::fromLatin1(kTitle);
}

// Called anew for each search, because adding a door changes the measurements and may change the
// items. Without a PDF the path is empty.
DoorPageScope page_scope(const KelvoranQt& win)
{
    return {win.takeoff_section().measurements, win.takeoff_section().items,
            win.takeoff_section()._hidden_items, win.pdf_section().current_pdf.value_or(QString()),
            win.pdf_section().current_page};
}

// The marker and label of a door, carrying its id; none without a scene.
QList<QGraphicsItem*> draw_door(KelvoranQt& win, int id, const Point& at, const Item& item,
                                const QString& label)
{
    // The caller records the returned graphics under the door's id; the scene owns them once they
    // are added.
    QList<QGraphicsItem*> graphics;
    if (win.scene == nullptr)
        return graphics;
    const QColor colour(item.color.r, item.color.g, item.color.b);
    auto* marker = new QGraphicsEllipseItem(at.x - kMarkerRadius, at.y - kMarkerRadius, 2 * kMarkerRadius,
                                            2 * kMarkerRadius);
    QPen pen(colour);
    pen.setWidthF(kMarkerOutline);
    marker->setPen(pen);
    marker->setBrush(QBrush(colour));
    marker->setFlag(QGraphicsItem::ItemIsSelectable, true);
    // Above the room fills it sits on, as the markers of placed openings are.
    marker->setZValue(kMarkerZ);
    win.scene->addItem(marker);
    graphics << marker;
    // No label group may come back, and then the door has its marker alone. An item without a
    // positive label size gets size 9.
    if (QGraphicsItemGroup* text =
            plan_previews::add_outline_label(win, label, QPointF(at.x, at.y) + kLabelOffset,
                                             item.label_size > 0 ? item.label_size : 9, true, kLabelZ))
        graphics << text;
    // The id goes on marker and label alike, so a pick on either leads to the same measurement.
    for (QGraphicsItem* graphic : std::as_const(graphics))
        graphic->setData(mg::SLOT_OWNER, id);
    return graphics;
}

// Each graphic leaves the scene before it is deleted. The pointers are dead afterwards, so no
// entry in _graphics_by_mid may still hold them.
void drop_graphics(KelvoranQt& win, const QList<QGraphicsItem*>& graphics)
{
    for (QGraphicsItem* graphic : graphics) {
        if (win.scene != nullptr && graphic->scene() == win.scene)
            win.scene->removeItem(graphic);
        delete graphic;
    }
}

void redraw_door(KelvoranQt& win, int id)
{
    const std::optional<std::size_t> index = measurement_index_of_id(win.takeoff_section().measurements, id);
    if (!index)
        return;
    const Measurement& m = win.takeoff_section().measurements[*index];
    const Item* item = item_for_measurement(m, win.takeoff_section().items);
    // A door whose record, item or point is missing keeps the graphics it has, since nothing has
    // been removed yet.
    if (item == nullptr || m.points.empty())
        return;
    // The old graphics must go first: overwriting the map entry alone would leave them on the page
    // with nothing referring to them.
    selection_controller::remove_measurement_graphics_by_ids(win, {id});
    win._graphics_by_mid[id] =
        draw_door(win, id, m.points.front(), *item,
                  opening_placement_label(m.opening_name, m.opening_width, m.opening_height));
}

} // namespace

QString created_status(int doors)
{
    return QStringLiteral("Auto Openings: created %1 door opening(s) from wall-over-room spans.").arg(doors);
}

int ensure_auto_opening_item(KelvoranQt& win, const QString& name, double width_m, double height_m)
{
    const QString door_class =
        opening_codes(QStringLiteral("door"), QStringLiteral("interior"), QString()).stain;
    // The item is looked up or made inside the call that receives this door's width and height
    // along with the stored opening defaults; its index is passed back.
    return with_door_opening_defaults(win.memory_section()._opening_defaults, width_m, height_m, [&] {
        return opening_controller::ensure_opening_item(win, name, QStringLiteral("pcs"), door_class);
    });
}

std::optional<int> add_auto_opening_measurement(KelvoranQt& win, const DoorCandidate& candidate,
                                                const QString& name, double width_m, double height_m)
{
    if (!win.pdf_section().current_pdf)
        return std::nullopt;
    // Kept so that a failed attempt can put the id counter back to where it stood.
    const int counter_before = win.takeoff_section()._next_measurement_id;
    QList<QGraphicsItem*> graphics;
    bool appended = false;
    try {
        const int item_index = ensure_auto_opening_item(win, name, width_m, height_m);
        // A negative index or one past the end means there is no usable item; nothing has been
        // drawn or appended yet, so there is nothing to take back.
        if (item_index < 0 || static_cast<std::size_t>(item_index) >= win.takeoff_section().items.size())
            return std::nullopt;
        const Item& item = win.takeoff_section().items[static_cast<std::size_t>(item_index)];
        // May be empty when no wall is found; the door is then still created, only without a
        // parent to redraw.
        const std::optional<int> parent = nearest_wall_for_opening(
            win, *win.pdf_section().current_pdf, win.pdf_section().current_page, candidate.centroid);
        // The size is set on a copy, so the width and height passed in take precedence and the
        // caller's candidate stays as found.
        DoorCandidate sized = candidate;
        sized.opening_width_m = width_m;
        sized.opening_height_m = height_m;
        Measurement m =
            auto_door_measurement(sized, name, item_index, *win.pdf_section().current_pdf,
                                  win.pdf_section().current_page, item.opening_default_evs_class, parent);
        m.id = measurement_finish::free_measurement_id(win.takeoff_section().measurements,
                                                       win.takeoff_section()._next_measurement_id);
        // Drawn before the record is appended, so a failure while drawing leaves the measurement
        // list untouched and only graphics to drop.
        graphics =
            draw_door(win, m.id, candidate.centroid, item, opening_placement_label(name, width_m, height_m));
        // Read out first, because the record is moved into the list on the next line.
        const int id = m.id;
        win.takeoff_section().measurements.push_back(std::move(m));
        // From here on the last record in the list is this door's, which is what the clean-up
        // after an exception relies on.
        appended = true;
        win.takeoff_section()._next_measurement_id = id + 1;
        win._graphics_by_mid[id] = graphics;
        // The quantities and picks read the records afresh.
        quantity_controller::quantity_cache(win).touch();
        selection_controller::forget_pick_index(win);
        if (parent) {
            // The parent's net values and label follow its new opening.
            if (const auto index = measurement_index_of_id(win.takeoff_section().measurements, *parent))
                if (const auto& redraw = item_flow_seams(win)._redraw_single_measurement)
                    redraw(win, static_cast<int>(*index));
        }
        win.autosave_project();
        return id;
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("_add_auto_opening_measurement"), failure);
    } catch (...) {
        win._log_exception(QStringLiteral("_add_auto_opening_measurement"));
    }
    // Reached only after an exception. The map entry goes before the record, since its id is read
    // from the last record, and before drop_graphics deletes what the entry refers to.
    if (appended) {
        win._graphics_by_mid.erase(win.takeoff_section().measurements.back().id);
        win.takeoff_section().measurements.pop_back();
        quantity_controller::quantity_cache(win).touch();
    }
    drop_graphics(win, graphics);
    win.takeoff_section()._next_measurement_id = counter_before;
    return std::nullopt;
}

void action_auto_openings(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, QString::fromLatin1(kNoPdfStatus));
        return;
    }
    const double scale = scale_for(win.pdf_section()._pdf_state, *win.pdf_section().current_pdf);
    // Written as a negated comparison so that a NaN scale is caught as well as zero and negative
    // ones; the finite test adds infinity.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        scale_controller::show_set_scale_button(win);
        set_status(win, QString::fromLatin1(kNoScaleStatus));
        return;
    }
    const QString& units = win.standard_section().unit_system;
    // The user sees and types the project's length unit, with the default converted from metres;
    // the answer is converted back before it is used.
    const std::optional<double> answer = win.prompts.number(
        &win, title(), QStringLiteral("Opening height (") + length_unit_label(units) + QStringLiteral("):"),
        length_to_display(kAutoDoorDefaultHeightM, units), 0.0, 100000.0, 3);
    if (!answer) {
        set_status(win, QString::fromLatin1(kCancelledStatus));
        return;
    }
    const double height_m = length_from_display(*answer, units);
    // The prompt's lower limit is 0, so a height of exactly 0 can be entered and has to be turned
    // away here.
    if (!(height_m > 0.0) || !std::isfinite(height_m)) {
        win.prompts.information(&win, title(), QString::fromLatin1(kHeightNotPositive));
        return;
    }

    const std::vector<DoorCandidate> candidates = door_candidates_on_page(page_scope(win), scale, height_m);
    if (candidates.empty()) {
        win.prompts.information(&win, title(), QString::fromLatin1(kNoCandidatesBox));
        set_status(win, QString::fromLatin1(kNoCandidatesStatus));
        return;
    }

    // Taken only once there are candidates, so a cancelled or empty run leaves no undo step, and a
    // single undo covers the doors of the whole run.
    state_controller::push_undo(win, QString::fromLatin1(kUndoNote));
    std::vector<int> made;
    for (const DoorCandidate& candidate : candidates) {
        // This name stands when the lookup from the rooms fails, so a door is still made.
        QString name = QStringLiteral("Door");
        guarded_step(win, "_auto_opening_name_from_bridge", [&] {
            // The rooms are read afresh: each door made before may have re-sorted the items.
            name = door_name_from_rooms(candidate, scale, visible_room_areas_of_page(page_scope(win)),
                                        win.takeoff_section().items);
        });
        // A door that could not be made is left out and the loop goes on; made holds just the ids
        // that succeeded.
        if (const std::optional<int> id = add_auto_opening_measurement(
                win, candidate, name, candidate.opening_width_m, candidate.opening_height_m))
            made.push_back(*id);
    }
    if (made.empty()) {
        win.prompts.information(&win, title(), QString::fromLatin1(kNoneCreatedBox));
        return;
    }

    // Announced once after the loop instead of once per door.
    announce(win, Change::ItemsChanged | Change::MeasurementsChanged);
    guarded_step(win, nullptr, [&win] {
        // The list cannot be empty here, since at least one door was made. The item index is
        // checked again before it becomes the active one.
        const int index = win.takeoff_section().measurements.back().item_idx;
        if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size())
            return;
        win.active_item_index = index;
        tool_controller::_activate_item_index(win, index, true);
    });
    // The activation redraws what its change of focus touches; the doors keep the marker and label
    // drawn for them until the page is drawn again, and are shown selected.
    guarded_step(win, "action_auto_openings_draw", [&win, &made] {
        // Redrawing replaces a door's graphics and with them their selected look, so the redraws
        // are finished before the selection starts.
        for (const int id : made)
            redraw_door(win, id);
        for (const int id : made)
            selection_controller::set_measurement_graphics_selected(win, id, true);
    });
    win.refresh_summaries();
    win.autosave_project();
    set_status(win, created_status(static_cast<int>(made.size())));
}

void connect_controls(KelvoranQt& win)
{
    // Without the button or its menu nothing is connected, and the rest of the window is
    // unaffected.
    if (win.btn_auto_menu == nullptr || win.btn_auto_menu->menu() == nullptr)
        return;
    for (QAction* entry : win.btn_auto_menu->menu()->actions()) {
        // The entry is recognised by its exact visible text; other entries of the menu are left
        // alone.
        if (entry->text() == title())
            bind(win, entry, "action_auto_openings", [&win] { action_auto_openings(win); });
    }
}

} // namespace kelvoran::ui::auto_openings_controller
