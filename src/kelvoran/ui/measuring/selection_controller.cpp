/*
 * Turns clicks and rectangles on the plan into selected or edited measurements, and deletes what
 * is selected. select_press offers a left press to vertex edit, then to the Ctrl or Shift toggle,
 * then to the plain click, while the rect handlers stretch a band that ends in finish_rect_select.
 * Selection is set on the scene graphics, which win._graphics_by_mid finds by measurement id, and
 * it is read back through the focus filter of pick_scope. Point picks share a cached index in
 * win._graphics_ui. Deleting depends on its order: the undo step, the room holes, the records, the
 * graphics, the values, and last the items left empty.
 */
#include "kelvoran/ui/measuring/selection_controller.h"

#include "kelvoran/items/item_delete.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/measuring/measurement_delete.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/measuring/measurement_rect.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/value_recompute.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/items/item_delete.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/layout/layout_top_bar.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/measuring/measurement_menu.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QGraphicsItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPen>
#include <QPushButton>

namespace kelvoran::ui::selection_controller {

namespace mg = measurement_graphics;

namespace {

// A label's parts stand for their label group.
QGraphicsItem* label_group_of(QGraphicsItem* graphic)
{
    // The owner and role tags are read from what this returns, so a hit on a label's text or box
    // must lead to the group. A graphic whose parent is not a label, or that has none, stands for
    // itself.
    QGraphicsItem* parent = graphic->parentItem();
    if (parent != nullptr && parent->data(mg::SLOT_ROLE).toString() == QLatin1String(mg::TAG_LABEL))
        return parent;
    return graphic;
}

void set_selection_status(KelvoranQt& win)
{
    set_status(
        win, QStringLiteral("%1 measurement(s) selected.").arg(current_selected_measurement_ids(win).size()));
}

// A Ctrl- or Shift-click: the measurement under the point (or owning the graphic there), replaced by
// its primary, has its selection flipped. False when nothing is there.
bool toggle_at(KelvoranQt& win, const QPointF& scene_point)
{
    const Point at{scene_point.x(), scene_point.y()};
    std::optional<int> id;
    try {
        id = pick_at(win, at);
    } catch (...) {
        // A pick that throws counts as no hit, so the lookup through the graphics below still gets
        // its turn.
        id.reset();
    }
    // Earthworks are asked before the measurement is acted on and get the measurement pick along
    // with the point; an id from them ends the click here.
    if (const std::optional<int> earthwork = earthwork_tree::plan_pick_earthwork(win, at, id)) {
        earthwork_tree::toggle_graphic_selection(win, *earthwork);
        return true;
    }
    if (!id) {
        if (const Measurement* owner = measurement_from_graphics_item(win, item_at(win, scene_point)))
            id = owner->id;
    }
    if (!id)
        return false;
    const std::optional<std::size_t> primary = primary_measurement_for_action(
        win.takeoff_section().measurements, win.takeoff_section().items, *id, make_cutout_area_link_id);
    // Returning false hands the click back to select_press, which then treats it as a plain click
    // despite the modifier.
    if (!primary)
        return false;
    toggle_measurement_selection(win, win.takeoff_section().measurements[*primary].id);
    return true;
}

// A plain click: the measurement under the point (or owning the graphic there), replaced by its
// primary, goes into vertex edit; on bare plan the nearest line the focus lets be picked does.
bool click_enters_edit(KelvoranQt& win, const QPointF& scene_point)
{
    const Point at{scene_point.x(), scene_point.y()};
    const PickScope scope = pick_scope(win);
    std::optional<int> id;
    try {
        id = pick_at(win, at);
    } catch (...) {
        id.reset();
    }
    if (const std::optional<int> earthwork = earthwork_tree::plan_pick_earthwork(win, at, id)) {
        earthwork_tree::click_on_plan(win, *earthwork);
        return true;
    }
    // Kept beyond the lookup, because a graphic without a measurement behind it is treated
    // differently further down from a spot with no graphic. It is not looked up when the pick
    // already gave an id.
    QGraphicsItem* under = nullptr;
    if (!id) {
        under = item_at(win, scene_point);
        if (const Measurement* owner = measurement_from_graphics_item(win, under))
            id = owner->id;
    }
    if (id) {
        const std::optional<std::size_t> primary = primary_measurement_for_action(
            win.takeoff_section().measurements, win.takeoff_section().items, *id, make_cutout_area_link_id);
        // Picking a measurement leaves phase editing.
        phase_controller::exit_phase_edit_mode(win);
        // Without a primary the picked measurement itself goes into edit, whereas toggle_at gives
        // up in that case.
        vertex_controller::_enter_edit_mode(win,
                                            primary ? win.takeoff_section().measurements[*primary].id : *id);
        return true;
    }
    if (under != nullptr) {
        // The page's raster and tiles are bare plan to the phase drawn over them.
        return under->type() == QGraphicsPixmapItem::Type &&
               phase_controller::enter_phase_at(win, scene_point);
    }
    // A line of an item that is not isolated is not drawn: it must not go into edit unseen.
    const std::optional<int> line = linear_measurement_near_point(
        win.takeoff_section().measurements, scope, at, kLinePickTolerance,
        [&scope](const Measurement& m) { return selectable_in_focus(m, scope); });
    if (!line) {
        // Only what no measurement claims goes to the phase there: inside a drawn apartment every
        // wall and room stays editable.
        return phase_controller::enter_phase_at(win, scene_point);
    }
    phase_controller::exit_phase_edit_mode(win);
    vertex_controller::_enter_edit_mode(win, *line);
    return true;
}

} // namespace

bool select_press(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point)
{
    if (event->button() == Qt::RightButton)
        return measurement_menu::right_press(win, event, scene_point);
    if (event->button() != Qt::LeftButton)
        return false;
    // Vertex edit comes first, so a press on something it handles neither changes the selection
    // nor starts another edit.
    if (vertex_controller::handle_press(win, event, scene_point))
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Shift in vertex edit edits a point there (handled above), never the selection.
    if (win.mode == ToolMode::Edit && win._edit_mid && mods.testFlag(Qt::ShiftModifier))
        return false;
    // A modifier click that finds nothing to toggle falls through to the plain click below.
    if ((mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::ShiftModifier)) &&
        toggle_at(win, scene_point))
        return true;
    return click_enters_edit(win, scene_point);
}

namespace {

Point plain(const QPointF& p)
{
    return Point{p.x(), p.y()};
}

// The band's look: window blue and solid, crossing green and dashed.
void style_band(QGraphicsRectItem* band, bool crossing)
{
    QPen pen(QColor(crossing ? QStringLiteral("#2ea043") : QStringLiteral("#2f81f7")));
    pen.setWidthF(1.2);
    // A cosmetic pen keeps its width on screen, so the band's edge looks the same at every zoom.
    pen.setCosmetic(true);
    pen.setStyle(crossing ? Qt::DashLine : Qt::SolidLine);
    band->setPen(pen);
    // The fourth number is the opacity out of 255; at 45 and 35 the drawing stays visible through
    // the band.
    band->setBrush(crossing ? QColor(46, 160, 67, 45) : QColor(47, 129, 247, 35));
}

void finish_band(KelvoranQt& win, const QPointF& second, Qt::KeyboardModifiers mods)
{
    // Copied by value, because finish_rect_select resets _auto_rect_start before the selection is
    // done.
    const QPointF first = *win._auto_rect_start;
    // The direction from the first to the second corner picks the rule, whichever way the pointer
    // went vertically. From x 100 to x 40 is crossing; from 40 to 100, or with equal x, it is a
    // window.
    const bool crossing = second.x() < first.x();
    plan_previews::clear_auto_rect(win);
    finish_rect_select(win, SelectRect::spanning(plain(first), plain(second)), crossing,
                       mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::ShiftModifier));
}

// A first press sets one corner and creates the band; a press while a corner is set finishes the
// selection. A drag finishes through rect_release instead, and both ways meet in finish_band.
bool rect_press(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point)
{
    if (event->button() != Qt::LeftButton)
        return false;
    if (win._auto_rect_start) {
        // A click, a move and a click select too, whatever the size.
        finish_band(win, scene_point, event->modifiers());
        return true;
    }
    // Clears what an earlier band may have left before the new one takes its place in the window's
    // fields.
    plan_previews::clear_auto_rect(win);
    if (win.scene == nullptr)
        return false;
    win._auto_rect_start = scene_point;
    auto* band = new QGraphicsRectItem(QRectF(scene_point, scene_point));
    style_band(band, false);
    band->setZValue(15.0);
    // The scene owns the band from here on; _auto_rect_item is the window's pointer to it for the
    // moves that follow.
    win.scene->addItem(band);
    win._auto_rect_item = band;
    return true;
}

bool rect_move(KelvoranQt& win, QMouseEvent*, const QPointF& scene_point)
{
    if (!win._auto_rect_start || win._auto_rect_item == nullptr)
        return false;
    const QPointF first = *win._auto_rect_start;
    // Dragging left or up gives a negative width or height, which normalized turns round. From
    // (100, 50) to (40, 80) the width of -60 becomes a rectangle starting at x 40 and 60 wide.
    win._auto_rect_item->setRect(QRectF(first, scene_point).normalized());
    // The look is set anew on each move, since the pointer can cross to the other side of the
    // first corner and change the rule.
    style_band(win._auto_rect_item, scene_point.x() < first.x());
    return true;
}

bool rect_release(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point)
{
    if (event->button() != Qt::LeftButton || !win._auto_rect_start)
        return false;
    const SelectRect rect = SelectRect::spanning(plain(*win._auto_rect_start), plain(scene_point));
    // One short side is enough to keep the band open: the release then counts as the first of two
    // clicks, and the start corner stays set for the next press. A long but nearly flat drag ends
    // up here too.
    if (rect.width() < kMinSelectRectSize || rect.height() < kMinSelectRectSize) {
        set_status(win,
                   QStringLiteral("Select: click the opposite corner or drag to finish the selection area."));
        return false;
    }
    finish_band(win, scene_point, event->modifiers());
    // The release is reported as not handled even though it finished the selection; claiming an
    // event is left to the press and the move.
    return false;
}

} // namespace

// Collects afresh on each call what decides whether a measurement can be picked: the PDF and page
// shown, the hidden and isolated items, the review ids and the reach of a click. Do not keep the
// result across a change of page, zoom or visibility.
PickScope pick_scope(const KelvoranQt& win)
{
    PickScope scope;
    scope.pdf_path = win.pdf_section().current_pdf.value_or(QString());
    scope.page_index = win.pdf_section().current_page;
    scope.hidden_items = win.takeoff_section()._hidden_items;
    scope.isolated_items = win._isolate_item_indices;
    // The single isolated item joins the isolated set, so the filters have one set to look in.
    if (win._isolate_item_index)
        scope.isolated_items.insert(*win._isolate_item_index);
    scope.review_ids = win._graphics_ui->_finish_overlap_focus_ids;
    // Without a view there is no zoom to derive a reach from, and the scope's own default stays.
    if (win.view != nullptr)
        scope.screen_reach = screen_pick_reach(win.view->view_scale());
    return scope;
}

std::optional<int> pick_at(KelvoranQt& win, const Point& point)
{
    const PickScope scope = pick_scope(win);
    // A reference to the window's pointer, so assigning to it below replaces the cached index for
    // later picks as well.
    std::shared_ptr<const PickIndex>& index = win._graphics_ui->pick_index;
    // The index is tied to the measurement list, the PDF and the page. Hidden and isolated items
    // are not part of that check; they go into each pick through the scope, so changing them needs
    // no rebuild here.
    if (!index || !index->built_for(win.takeoff_section().measurements, scope.pdf_path, scope.page_index))
        index = std::make_shared<const PickIndex>(win.takeoff_section().measurements, scope.pdf_path,
                                                  scope.page_index);
    return measurement_at_point(win.takeoff_section().measurements, win.takeoff_section().items, scope, point,
                                *index);
}

void forget_pick_index(KelvoranQt& win)
{
    // The next pick_at finds no index and builds a new one.
    win._graphics_ui->pick_index.reset();
}

std::set<int> current_selected_measurement_ids(const KelvoranQt& win)
{
    std::set<int> ids = mg::selected_measurement_ids(win);
    const PickScope scope = pick_scope(win);
    // With no focus active the selection is returned as it is, without a lookup for each id.
    if (!focus_filter_active(scope))
        return ids;
    for (auto it = ids.begin(); it != ids.end();) {
        const Measurement* m = measurement_with_id(win.takeoff_section().measurements, *it);
        // An id is dropped when its measurement exists but lies outside the focus; an id without a
        // measurement stays in the set. Erase returns the next iterator, so the loop must not
        // advance a second time.
        it = m != nullptr && !selectable_in_focus(*m, scope) ? ids.erase(it) : std::next(it);
    }
    return ids;
}

std::set<int> selected_item_page_measurement_ids(const KelvoranQt& win)
{
    const std::vector<int> chosen = item_tree_controller::selected_measurement_item_indices(win);
    // One chosen item is not enough: this set exists from two items on.
    if (chosen.size() < 2)
        return {};
    const std::set<int> items(chosen.begin(), chosen.end());
    const PickScope scope = pick_scope(win);
    std::set<int> ids;
    // Restricted to the shown page and to what is visible there, so a command cannot reach
    // measurements of the chosen items on other pages.
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (m.pdf_path != scope.pdf_path || m.page_index != scope.page_index ||
            items.count(m.item_idx) == 0 || scope.hidden_items.count(m.item_idx) > 0 ||
            !selectable_in_focus(m, scope))
            continue;
        ids.insert(m.id);
    }
    return ids;
}

std::set<int> command_measurement_ids(const KelvoranQt& win)
{
    // A selection on the plan wins; the items chosen in the list count when the plan selection is
    // empty.
    std::set<int> ids = current_selected_measurement_ids(win);
    if (ids.empty())
        ids = selected_item_page_measurement_ids(win);
    return ids;
}

void set_measurement_graphics_selected(KelvoranQt& win, int id, bool selected)
{
    const auto found = win._graphics_by_mid.find(id);
    if (found == win._graphics_by_mid.end())
        return;
    for (QGraphicsItem* graphic : std::as_const(found->second)) {
        try {
            // Labels are always set to unselected, even when the measurement is being selected, so
            // its shapes alone carry the state.
            graphic->setSelected(selected && !mg::is_label_graphic(graphic));
        } catch (...) {
            // The next graphic still follows.
        }
    }
}

void toggle_measurement_selection(KelvoranQt& win, int id)
{
    bool selected = false;
    if (const auto found = win._graphics_by_mid.find(id); found != win._graphics_by_mid.end()) {
        // One selected graphic makes the whole measurement count as selected. If one of three
        // graphics is selected, the toggle deselects all three instead of leaving them mixed.
        for (const QGraphicsItem* graphic : std::as_const(found->second))
            selected = selected || graphic->isSelected();
    }
    set_measurement_graphics_selected(win, id, !selected);
    // Toggling leaves vertex edit: the handles go, and the mode and the edited id are reset, so
    // the next press is judged as one in Select.
    vertex_controller::_clear_edit_handles(win);
    win.mode = ToolMode::Select;
    win._edit_mid.reset();
    tool_controller::update_cursor(win);
    // Comes after the graphics were changed, because the overlays follow the selection.
    guarded_step(win, nullptr, [&win] { mg::refresh_selected_measurement_overlays(win); });
    set_selection_status(win);
}

// Clears the ids collected for moving, the edited measurement and the dragged handle along with
// the scene selection. It does not touch win.mode or the cursor; a caller that leaves a tool sets
// those itself.
void clear_all_measurement_selection_state(KelvoranQt& win)
{
    win._move_selection_ids.clear();
    win._move_earthwork_ids.clear();
    win._edit_mid.reset();
    win._drag_handle = nullptr;
    guarded_step(win, nullptr, [&win] { mg::clear_measurement_selection_outline(win); });
    if (win.scene != nullptr)
        guarded_step(win, nullptr, [&win] { win.scene->clearSelection(); });
}

void remove_measurement_graphics_by_ids(KelvoranQt& win, const std::set<int>& ids)
{
    prepare_wide_scene_change(win.scene, static_cast<qsizetype>(ids.size()));
    for (const int id : ids) {
        const auto found = win._graphics_by_mid.find(id);
        if (found == win._graphics_by_mid.end())
            continue;
        for (QGraphicsItem* graphic : std::as_const(found->second)) {
            try {
                // A graphic that is on no scene, or on a different one, is neither removed nor
                // deleted here.
                if (win.scene != nullptr && graphic != nullptr && graphic->scene() == win.scene) {
                    win.scene->removeItem(graphic);
                    // removeItem hands the ownership back to the caller, so the graphic has to be
                    // deleted here.
                    delete graphic;
                }
            } catch (...) {
                // The others still go.
            }
        }
        // The entry goes even if a graphic failed, so the map keeps no pointers to deleted
        // graphics. The loop runs over ids and not over the map, which makes erasing inside it
        // possible.
        win._graphics_by_mid.erase(found);
    }
}

// Finds the graphic a click means. The pick by geometry decides first; if it names a measurement
// that has a shape on the scene, the answer comes from that measurement's graphics, and otherwise
// the graphics under the point are collected and kelvoran::item_at chooses among them.
QGraphicsItem* item_at(KelvoranQt& win, const QPointF& scene_point)
{
    if (win.scene == nullptr)
        return nullptr;
    const PickScope scope = pick_scope(win);
    std::optional<int> picked;
    try {
        picked = pick_at(win, Point{scene_point.x(), scene_point.y()});
    } catch (...) {
        picked.reset();
    }
    const QList<QGraphicsItem*>* picked_graphics = nullptr;
    QGraphicsItem* picked_first = nullptr;
    if (picked) {
        if (const auto found = win._graphics_by_mid.find(*picked); found != win._graphics_by_mid.end()) {
            picked_graphics = &found->second;
            // The first graphic that is not a label becomes the fallback answer, for a pick whose
            // graphics all miss the square.
            for (QGraphicsItem* g : found->second) {
                if (!mg::is_label_graphic(g)) {
                    picked_first = g;
                    break;
                }
            }
        }
    }
    // The square's half side: 2 scene units, or what a click can aim at when zoomed out further.
    const double half = pick_reach(2.0, scope);
    // The point is the square's centre: with a half side of 2, a click at (10, 10) searches from 8
    // to 12 in both directions.
    const QRectF square(scene_point.x() - half, scene_point.y() - half, 2.0 * half, 2.0 * half);
    if (picked_graphics != nullptr && picked_first != nullptr) {
        // The answer is then the topmost of the picked measurement's own graphics under the square,
        // else its first shape: the scene is searched by boxes alone, and only those few graphics
        // have their outlines tested (Qt strokes an outline for every shape it tests).
        QPainterPath area;
        area.addRect(square);
        // Descending order puts the topmost first, so the first match can be returned at once.
        for (QGraphicsItem* raw :
             win.scene->items(square, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder)) {
            QGraphicsItem* g = label_group_of(raw);
            // Ownership is checked on the label group, but the outline test runs on the graphic
            // that was hit, with the square mapped into that graphic's own coordinates. The
            // cheaper check stands first and spares most outline tests.
            if (picked_graphics->contains(g) &&
                raw->collidesWithPath(raw->mapFromScene(area), Qt::IntersectsItemShape))
                return g;
        }
        return picked_first;
    }
    const QList<QGraphicsItem*> under =
        win.scene->items(square, Qt::IntersectsItemShape, Qt::DescendingOrder);
    // mapped and collected grow together, one entry each per graphic kept, so the index in the
    // choice made on the tags also finds the graphic. An entry skipped in one must be skipped in
    // the other.
    std::vector<QGraphicsItem*> mapped;
    std::vector<GraphicUnderPoint> collected;
    mapped.reserve(static_cast<std::size_t>(under.size()));
    collected.reserve(static_cast<std::size_t>(under.size()));
    for (QGraphicsItem* raw : under) {
        // A phase lies under everything drawn inside it: it is never the graphic a click means.
        if (phase_controller::is_phase_graphic(raw))
            continue;
        QGraphicsItem* g = label_group_of(raw);
        GraphicUnderPoint tags;
        tags.owner = g->data(mg::SLOT_OWNER).toString();
        tags.label = g->data(mg::SLOT_ROLE).toString() == QLatin1String(mg::TAG_LABEL);
        tags.part = g->data(mg::SLOT_PART).toString();
        // Marks the graphics of the picked measurement, which can reach this point when labels are
        // all it has on the scene.
        tags.of_picked = picked_graphics != nullptr && picked_graphics->contains(g);
        mapped.push_back(g);
        collected.push_back(std::move(tags));
    }
    const ItemAtChoice choice = kelvoran::item_at(collected, picked, picked_first != nullptr,
                                                  win.takeoff_section().measurements, scope);
    switch (choice.kind) {
    case ItemAtChoice::Kind::Collected:
        return mapped[choice.index];
    case ItemAtChoice::Kind::PickedFirstGraphic:
        return picked_first;
    case ItemAtChoice::Kind::None:
        break;
    }
    return nullptr;
}

// Reads the owner tag as a number. A missing or non-numeric tag gives null, and so does an id that
// is no longer in the list. The pointer leads into the measurement list and must not be kept
// across a change to it.
const Measurement* measurement_from_graphics_item(const KelvoranQt& win, const QGraphicsItem* graphic)
{
    if (graphic == nullptr)
        return nullptr;
    const QVariant owner = graphic->data(mg::SLOT_OWNER);
    bool ok = false;
    const int id = owner.toString().toInt(&ok);
    if (!ok)
        return nullptr;
    return measurement_with_id(win.takeoff_section().measurements, id);
}

void delete_selected_measurements(KelvoranQt& win)
{
    const std::set<int> ids = current_selected_measurement_ids(win);
    if (ids.empty())
        return;
    // Smaller selections go without a question; from kDeleteAskFrom on the user has to confirm,
    // with No as the default answer.
    if (static_cast<int>(ids.size()) >= kDeleteAskFrom) {
        const QMessageBox::StandardButton answer =
            win.prompts.question(&win, QStringLiteral("Delete measurements"),
                                 QStringLiteral("Delete %1 selected measurement(s)?").arg(ids.size()),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // Pushed after the question and before the first change, so that a refusal leaves no step and
    // an undo brings back everything below, the items deleted further down included.
    state_controller::push_undo(win, QString::fromLatin1(kDeleteUndoNote));
    // Taken before anything changes, as changed_readings later compares against it to find the
    // measurements that need drawing again.
    const mg::PageReadings before = mg::page_readings(win);
    const ProjectState& state = win;
    // Deleted rooms give their gross-area holes back first, while their links are still there.
    const std::set<int> released =
        release_room_holes(win.takeoff_section().measurements, win.takeoff_section().items, ids,
                           gross_cutout_scope(win, {}, 0).scale_of, win.takeoff_section()._hidden_items);
    const MeasurementDeletion done =
        delete_measurements(win.takeoff_section().measurements, win.takeoff_section().items.size(), ids,
                            [&state](const Measurement& m) { return is_finish_layer_measurement(state, m); });
    // From here on done.deleted_ids counts instead of the selection, as it is what the deletion
    // reports as gone.
    const int reference_rows = remove_reference_application_rows_for_measurements(
        win.budget_section()._manual_budget_rows.edit(), done.deleted_ids);
    if (reference_rows > 0)
        win.session_section()._budget_dirty = true;
    remove_measurement_graphics_by_ids(win, done.deleted_ids);
    // The handles and the outline belong to measurements that may just have been deleted, so the
    // edit and selection state goes with them.
    vertex_controller::_clear_edit_handles(win);
    clear_all_measurement_selection_state(win);
    // Values are recomputed when walls lost holes or rooms gave theirs back; deleting measurements
    // without such links skips the pass.
    if (done.holes_removed || !released.empty()) {
        if (const auto& recompute = item_flow_seams(win)._recompute_measurements_values)
            guarded_step(win, "delete_measurements_recompute", [&win, &recompute] { recompute(win); });
    }
    const FinishLayerRefresh refresh = finish_layer_refresh_after(done);
    if (refresh.needed) {
        if (const auto& snapshots = item_flow_seams(win)._refresh_finish_layer_snapshots)
            guarded_step(win, "delete_measurements_refresh_finish_layers",
                         [&win, &snapshots, &refresh] { snapshots(win, refresh.sources); });
    }
    // Asked after the records are gone, since an item counts as empty by the measurements that
    // remain. The result decides how much is drawn again.
    const bool items_deleted = prompt_delete_empty_items_after_measurements(win, done.affected_items);
    // Deleted items move the indices every graphic reads; otherwise only the parents that gave
    // holes back, the walls that lost openings and what their values touched are drawn again.
    if (items_deleted)
        guarded_step(win, "delete_measurements_redraw", [&win] { mg::redraw_page_measurements(win); });
    else
        guarded_step(win, "delete_measurements_redraw",
                     [&win, &before] { mg::redraw_measurements(win, mg::changed_readings(win, before)); });
    win.refresh_summaries();
    if (reference_rows > 0)
        set_status(win, QStringLiteral("Deleted %1 reference budget row(s).").arg(reference_rows));
    win.autosave_project();
    win._persist_delete_now();
}

// True means that items were deleted and the item indices have changed, so the caller must not use
// indices it took earlier. False covers both no empty items and a user who keeps them.
bool prompt_delete_empty_items_after_measurements(KelvoranQt& win, const std::set<int>& item_indices)
{
    const std::vector<int> empty = empty_items_among(win.takeoff_section().measurements,
                                                     win.takeoff_section().items.size(), item_indices);
    if (empty.empty())
        return false;
    const EmptyItemsQuestion question = empty_items_question(win.takeoff_section().items, empty);
    if (question.single) {
        if (win.prompts.question(&win, question.title, question.text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) != QMessageBox::Yes)
            return false;
    } else {
        ChoiceBox box;
        box.icon = QMessageBox::Question;
        box.title = question.title;
        box.text = question.text;
        box.informative_text = question.informative_text;
        box.buttons = {{QStringLiteral("Delete all"), QMessageBox::AcceptRole},
                       {QStringLiteral("Keep all"), QMessageBox::RejectRole}};
        box.default_button = 0;
        box.escape_button = 1;
        // The answer is the button's position in the list above: 0 is Delete all, and any other
        // value keeps the items, Escape's button 1 included.
        if (win.prompts.choose(&win, box) != 0)
            return false;
    }
    // The highest first, so that each deletion leaves the lower indices where they were; the undo
    // step of the deletion that asked restores items and measurements together.
    for (auto it = empty.rbegin(); it != empty.rend(); ++it)
        item_tree_controller::delete_item(win, *it, false);
    // The list is rebuilt once after the loop; rebuilding and sorting between deletions would move
    // the indices still waiting in empty.
    item_tree_controller::rebuild_items_list_sorted(win);
    return true;
}

void start_rect_select(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf) {
        set_status(win, QStringLiteral("Select: open a PDF first."));
        return;
    }
    win.mode = ToolMode::RectSelect;
    // A band left half drawn is dropped, so the first press sets a new corner instead of finishing
    // an old rectangle.
    plan_previews::clear_auto_rect(win);
    vertex_controller::_clear_edit_handles(win);
    tool_controller::update_cursor(win);
    set_status(win,
               QStringLiteral("Select: drag left to right for fully inside, right to left for crossing. Ctrl "
                              "adds, Shift removes."));
}

void finish_rect_select(KelvoranQt& win, const SelectRect& rect, bool crossing, bool additive,
                        bool subtractive)
{
    // The tool ends before the size is checked, so a rectangle that is too small also leaves the
    // window in Select.
    win.mode = ToolMode::Select;
    win._auto_rect_start.reset();
    tool_controller::update_cursor(win);
    if (rect.width() < kMinSelectRectSize || rect.height() < kMinSelectRectSize) {
        set_status(win, QStringLiteral("Select: rectangle was too small."));
        return;
    }
    // In the Earthworks workspace the rectangle selects earthworks.
    if (earthwork_selection::finish_rect_select(win, rect, crossing, additive, subtractive))
        return;
    const QString pdf = win.pdf_section().current_pdf.value_or(QString());
    std::vector<int> matches;
    // The candidates are the measurements of the shown page whose items are not hidden; crossing
    // is passed on to the geometry test and decides there between touching and fully inside.
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (m.pdf_path != pdf || m.page_index != win.pdf_section().current_page ||
            win.takeoff_section()._hidden_items.count(m.item_idx) > 0)
            continue;
        if (measurement_matches_rect(m, rect, crossing))
            matches.push_back(m.id);
    }
    // With 3 and 4 selected and a rectangle over 4 and 7, a plain one leaves 4 and 7, Ctrl leaves
    // 3, 4 and 7, and Shift leaves 3. With both keys held Shift decides, as nothing is cleared and
    // the matches are deselected.
    if (!additive && !subtractive) {
        for (const auto& [id, graphics] : win._graphics_by_mid)
            set_measurement_graphics_selected(win, id, false);
    }
    for (const int id : matches)
        set_measurement_graphics_selected(win, id, !subtractive);
    // A rectangle also ends vertex edit, so the edited id and the handles go before the overlays
    // are refreshed.
    win._edit_mid.reset();
    vertex_controller::_clear_edit_handles(win);
    guarded_step(win, nullptr, [&win] { mg::refresh_selected_measurement_overlays(win); });
    // The number is the size of the whole selection and not of the matches, so with Ctrl the
    // measurements selected earlier count too.
    set_status(win, QStringLiteral("Select: %1 measurement(s) selected (%2).")
                        .arg(current_selected_measurement_ids(win).size())
                        .arg(crossing ? QStringLiteral("crossing") : QStringLiteral("window")));
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.btn_measure_select, "_start_rect_select", [&win] {
        // The button is marked before the tool starts and stays marked when start_rect_select
        // finds no PDF and returns.
        top_bar::set_active_tool_button(win, QStringLiteral("Select"));
        start_rect_select(win);
    });
}

void register_tool_handlers(ToolHandlers& table)
{
    table.add(ToolMode::RectSelect, MouseStep::Press, rect_press);
    table.add(ToolMode::RectSelect, MouseStep::Move, rect_move);
    table.add(ToolMode::RectSelect, MouseStep::Release, rect_release);
    // Select, Edit and the empty mode share one press handler; select_press tells Edit apart
    // itself by looking at win.mode.
    for (const std::optional<ToolMode> mode :
         {std::optional<ToolMode>{}, std::optional<ToolMode>{ToolMode::Select},
          std::optional<ToolMode>{ToolMode::Edit}})
        table.add(mode, MouseStep::Press, select_press);
}

} // namespace kelvoran::ui::selection_controller
