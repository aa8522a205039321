/*
 * Handles the phases of a project on the plan: drawing new outlines, editing their corners,
 * finding the phase under a point and building the rows of the phase sheets. Presses gather points
 * in win._temp_points, and a double-click passes them to _finish_phase, which trims the outline
 * against existing phases, takes an undo step, stores the phase and draws it. The stored phases
 * are the source for the graphics: scene items carry a tag with the phase id and are rebuilt from
 * the phases after a change. Corner editing hangs on win._phase_edit_id and win._phase_drag_index,
 * which must be set before the handles are drawn or moved. A finished outline, a moved corner and
 * an inserted corner each end in an autosave and an announced phase change, and the budget refresh
 * is scheduled separately.
 */
#include "kelvoran/ui/phases/phase_controller.h"

#include "kelvoran/ui/exports/phase_workbooks_controller.h"

#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/budget/subcomponent_quantities.h"
#include "kelvoran/earthworks/earthwork_services.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/phases/phase_outline.h"
#include "kelvoran/phases/phase_state.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/plan_presses.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/phases/phase_dialogs.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/quantities/summary_controller.h"
#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMenu>
#include <QMouseEvent>
#include <QPen>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

namespace kelvoran::ui::phase_controller {

namespace {

// The tag is what links a scene item to its phase. Outlines and labels hold a list of this text
// and the phase id in data(0), while corner handles hold the plain text below, so
// phase_id_from_item tells them apart by type alone.
constexpr const char* kPhaseTag = "phase";
constexpr const char* kPhaseHandleTag = "phase_handle";
// Handles are stacked far above the outlines, so a corner stays visible where phase fills lie over
// each other.
constexpr double kPhaseZ = 4.0;
constexpr double kHandleZ = 120.0;
constexpr double kHandleRadius = 4.0;
constexpr int kOutlineAlpha = 200;
constexpr int kLabelSize = 8;
// Screen pixels around an outline that still hit it.
constexpr double kEdgeReachPx = 7.0;

// An empty list passes this test too, so callers that need an area check for at least three points
// as well.
bool finite_points(const PointList& points)
{
    return std::all_of(points.begin(), points.end(),
                       [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// A phase belongs to one page of one PDF, and both must match. With no PDF open, nothing is on the
// current page.
bool on_current_page(const KelvoranQt& win, const Phase& phase)
{
    return win.pdf_section().current_pdf && phase.pdf_path == *win.pdf_section().current_pdf &&
           phase.page_index == win.pdf_section().current_page;
}

void remove_item(KelvoranQt& win, QGraphicsItem* item)
{
    // Items already gone with a cleared scene are not touched.
    if (item == nullptr || win.scene == nullptr || item->scene() != win.scene)
        return;
    // removeItem hands ownership from the scene back to the caller, so the delete has to follow or
    // the item would leak.
    win.scene->removeItem(item);
    delete item;
}

void set_mode(KelvoranQt& win, std::optional<ToolMode> mode)
{
    win.mode = mode;
    tool_controller::update_cursor(win);
}

void clear_drawing(KelvoranQt& win)
{
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
}

// Scene-to-screen factor, used to turn a reach in pixels into scene units; without a view it is 1,
// so pixels and scene units count as equal.
double view_scale(const KelvoranQt& win)
{
    return win.view != nullptr ? win.view->transform().m11() : 1.0;
}

// The changes of a phase edit reach the phase budget.
void phases_changed(KelvoranQt& win)
{
    announce(win, Change::PhasesChanged);
}

// With fewer than three points the double-click is reported as unhandled and the outline stays
// open for more presses. The second press of the double-click was swallowed by outline_press, so
// no doubled last corner arrives here.
bool phase_double(KelvoranQt& win, QMouseEvent*, const QPointF&)
{
    if (win._temp_points.size() < 3)
        return false;
    _finish_phase(win);
    tool_controller::update_cursor(win);
    return true;
}

bool phase_edit_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    // A right press inserts a corner on the nearest edge, without starting a drag.
    if (event->button() == Qt::RightButton) {
        phase_add_vertex_near(win, point);
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    // The handle found counts only when a phase is being edited and the handle carries the phase
    // handle tag. Any other left press goes on to normal selection, even in this mode.
    QGraphicsItem* handle = vertex_controller::_nearest_edit_handle_at_point(win, point);
    if (handle != nullptr && win._phase_edit_id &&
        handle->data(0).toString() == QLatin1String(kPhaseHandleTag)) {
        // The undo step is taken once, before the first move changes a corner.
        // phase_apply_handle_move takes none itself, so a whole drag is undone in one go.
        state_controller::push_undo(win, QString::fromLatin1(kEditPhaseGeometryUndoNote));
        win._phase_drag_index = handle->data(1).toInt();
        return true;
    }
    return selection_controller::select_press(win, event, point);
}

// The drag is followed by corner index and not by handle item, because every applied move deletes
// the handles and builds new ones.
bool phase_edit_move(KelvoranQt& win, QMouseEvent*, const QPointF& point)
{
    if (!win._phase_drag_index)
        return false;
    phase_apply_handle_move(win, *win._phase_drag_index, point);
    return true;
}

bool phase_edit_release(KelvoranQt& win, QMouseEvent*, const QPointF&)
{
    if (!win._phase_drag_index)
        return false;
    // The index is cleared first, so later moves no longer change the phase. A release without a
    // drag returns false and is left to others.
    win._phase_drag_index.reset();
    win.autosave_project();
    return true;
}

// The cost of each item inside each phase as the phase budget prices it: the budget leaves of the
// phase's shares (the price book's unit prices of every sub-component, earthworks by their shares of
// the phase), summed per item, so that a phase's rows add up to its budget.
std::map<int, std::map<int, PhaseItemCost>> phase_item_costs(KelvoranQt& win, const QuantityEngine& engine,
                                                             const PhaseRatios& ratios)
{
    std::map<int, std::map<int, PhaseItemCost>> costs;
    const PhaseQuantities phase_quantities(engine);
    const ComputedEarthworkServices earthworks(win.takeoff_section().earthworks, win.pdf_section()._pdf_state,
                                               win.standard_section().unit_system);
    // The pricing chain is built once for all phases: quantities from the engine, earthworks from
    // their own records, notes over both, then sub-components. The later objects are built from
    // the earlier ones, so this order has to stay.
    const BudgetNotes notes(phase_quantities, earthworks);
    const QuantityCalculator& calculator = quantity_controller::quantity_calculator(win);
    const SubcomponentQuantities subs(notes, calculator);
    const BudgetLeafSources sources{
        win, win, subs, calculator, earthworks, [&win](const SubComponent& component) {
            return pricebook_controller::_price_for_subcomponent(win, component);
        }};
    const auto totals = engine._aggregate_totals_by_item().entries();
    // Looking items up by measurement id here spares a search through the measurement list for
    // each share of each phase.
    std::unordered_map<int, int> item_of_measurement;
    for (const Measurement& measurement : win.takeoff_section().measurements)
        item_of_measurement[measurement.id] = measurement.item_idx;
    for (const PhaseShares& entry : ratios) {
        const MeasurementRatios shares = measurement_ratios(entry);
        // Only this one phase id is passed, so the earthwork shares are those of this phase and
        // not of the phases together.
        const std::map<int, double> earthwork_shares = _earthwork_ratios_for_phase_ids(
            win.phase_section().phases, win.takeoff_section().earthworks, {entry.phase_id});
        // Only the phase's own measurements and their items are walked, as the phase budget does:
        // a phase holding a few of many measurements must not cost a pass over all of them.
        std::set<int> in_phase;
        std::set<int> items_in_phase;
        for (const auto& [id, share] : shares) {
            const auto found = item_of_measurement.find(id);
            // The comparison drops a share of zero and also a NaN one, and an id with no
            // measurement behind it is skipped. A phase with shares 0.4 for measurement 3 and 0
            // for measurement 5 therefore keeps only 3 and its item.
            if (share > 0.0 && found != item_of_measurement.end()) {
                in_phase.insert(id);
                items_in_phase.insert(found->second);
            }
        }
        BudgetLeafScope scope;
        scope.include_openings = true;
        // The scope only points at the filter and the two share maps, which live for one pass of
        // the loop. The leaves have to be collected before that pass ends.
        scope.measurement_filter = &in_phase;
        scope.measurement_ratios = &shares;
        scope.earthwork_ratios = &earthwork_shares;
        for (const auto& total : totals) {
            if (items_in_phase.count(total.first) != 0)
                scope.totals_by_item.push_back(total);
        }
        // The entry is made even when no leaf follows, so a phase without costs is present with an
        // empty map.
        std::map<int, PhaseItemCost>& of_phase = costs[entry.phase_id];
        for (const BudgetLeaf& leaf : collect_budget_leaves(sources, scope).leaves) {
            // A leaf with no source_idx has no item row to go to, so it is not counted here.
            if (!leaf.source_idx)
                continue;
            PhaseItemCost& cost = of_phase[*leaf.source_idx];
            // One NaN or infinite cost would spoil the item's whole sum, so it counts as zero and
            // the other leaves still add up.
            cost.material += std::isfinite(leaf.material_cost) ? leaf.material_cost : 0.0;
            cost.labor += std::isfinite(leaf.labor_cost) ? leaf.labor_cost : 0.0;
        }
    }
    return costs;
}

} // namespace

// Returning true for the second press of a double-click marks it as handled, so it reaches neither
// the point list nor another handler.
bool outline_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    // The double-click that follows finishes; its second press adds nothing.
    if (event->flags().testFlag(Qt::MouseEventCreatedDoubleClick))
        return true;
    if (event->button() != Qt::LeftButton)
        return false;
    plan_presses::collect_point(win, point);
    return true;
}

// Before the first point there is nothing to stretch a preview from. A move with the middle button
// held is left unhandled as well, so the preview stands still meanwhile.
bool outline_move(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (event->buttons().testFlag(Qt::MiddleButton) || win._temp_points.empty())
        return false;
    plan_previews::update_drawing_preview(win, point);
    return true;
}

const std::vector<Rgb>& phase_colors()
{
    static const std::vector<Rgb> colors{
        {220, 100, 120}, {120, 180, 220}, {130, 200, 140}, {200, 170, 110}, {160, 120, 210}};
    return colors;
}

QPushButton* create_phase_menu_button(KelvoranQt& win)
{
    QPushButton* button = win.btn_phase_menu;
    if (button == nullptr)
        return nullptr;
    // The menu is a child of the button because setMenu does not take ownership; as a child it is
    // deleted together with the button.
    auto* menu = new QMenu(button);
    QAction* add = menu->addAction(QStringLiteral("Add Phase"));
    QAction* batch = menu->addAction(QStringLiteral("Add Apartments as Phases"));
    QAction* manage = menu->addAction(QStringLiteral("Manage Phases"));
    menu->addSeparator();
    QAction* export_columns = menu->addAction(QStringLiteral("Export phase columns"));
    bind(win, add, "action_add_phase", [&win] { action_add_phase(win); });
    bind(win, batch, "action_add_apartment_phases", [&win] { action_add_apartment_phases(win); });
    bind(win, manage, "action_manage_phases", [&win] { phase_dialogs::action_manage_phases(win); });
    bind(win, export_columns, "action_export_phase_columns_excel",
         [&win] { phase_workbooks_controller::action_export_phase_columns_excel(win); });
    button->setMenu(menu);
    button->setEnabled(true);
    button->setToolTip(QString());
    return button;
}

void connect_controls(KelvoranQt& win)
{
    create_phase_menu_button(win);
    // The picker is a replaceable function on the window, so a fixed choice can stand in for the
    // random one. bounded(count) gives 0 to count - 1.
    win._phase_color_pick = [](int count) {
        return static_cast<int>(QRandomGenerator::global()->bounded(count));
    };
}

void register_tool_handlers(ToolHandlers& table)
{
    // Phase mode has no release step, since corners are placed on press. PhaseEdit needs press,
    // move and release, which together make up one drag.
    table.add(ToolMode::Phase, MouseStep::Press, outline_press);
    table.add(ToolMode::Phase, MouseStep::Move, outline_move);
    table.add(ToolMode::Phase, MouseStep::DoubleClick, phase_double);
    table.add(ToolMode::PhaseEdit, MouseStep::Press, phase_edit_press);
    table.add(ToolMode::PhaseEdit, MouseStep::Move, phase_edit_move);
    table.add(ToolMode::PhaseEdit, MouseStep::Release, phase_edit_release);
}

// The kind of change is ignored: everything is rebuilt from the stored phases, which also drops
// graphics of phases that no longer exist or now belong to another page.
void on_change(KelvoranQt& win, Change)
{
    draw_all_phases(win);
}

void on_phases_change(KelvoranQt& win, Change)
{
    _schedule_phase_budget_refresh(win);
}

bool _ensure_geometry_ready(KelvoranQt&)
{
    return true;
}

// Without a picker the first colour is used. The index is clamped because the picker can be
// replaced, and a value such as 9 would otherwise read past the five colours; it becomes 4.
Rgb random_phase_color(KelvoranQt& win)
{
    const std::vector<Rgb>& colors = phase_colors();
    int index = win._phase_color_pick ? win._phase_color_pick(static_cast<int>(colors.size())) : 0;
    index = std::clamp(index, 0, static_cast<int>(colors.size()) - 1);
    return colors[static_cast<std::size_t>(index)];
}

// ---- Graphics -------------------------------------------------------------------------------------

int phase_fill_alpha(int opacity)
{
    const int held = std::clamp(opacity, 0, 100);
    return std::clamp(static_cast<int>(held / 100.0 * 255.0), 0, 255);
}

// Adds graphics without removing earlier ones: the entry in _phase_graphics is overwritten, so old
// items of the same phase must be removed first or they would stay in the scene with no record of
// them. Phases that are hidden, on another page, too short or not finite get no graphics.
void _draw_phase(KelvoranQt& win, const Phase& phase)
{
    if (win.scene == nullptr || !on_current_page(win, phase) ||
        win.phase_section()._hidden_phases.contains(phase.id) || phase.points.size() < 3 ||
        !finite_points(phase.points))
        return;
    const Rgb& c = phase.color;
    // QColor treats components outside 0 to 255 as an invalid colour, so stored values are clamped
    // before use.
    const QColor base(std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255));
    QColor fill = base;
    fill.setAlpha(phase_fill_alpha(phase.opacity));
    QColor outline = base;
    outline.setAlpha(kOutlineAlpha);
    QPen pen(outline);
    pen.setWidthF(1.0);
    // Outline and label carry the same tag, so a hit on either leads to the same phase id.
    const QVariant tag = QVariantList{QString::fromLatin1(kPhaseTag), phase.id};
    QGraphicsPolygonItem* polygon =
        win.scene->addPolygon(plan_previews::polygon_of(phase.points), pen, QBrush(fill));
    polygon->setZValue(kPhaseZ);
    polygon->setData(0, tag);
    // The graphics take no mouse buttons and cannot be selected by the scene; phases are found
    // through phase_id_at_point instead.
    polygon->setAcceptedMouseButtons(Qt::NoButton);
    polygon->setFlag(QGraphicsItem::ItemIsSelectable, false);
    QList<QGraphicsItem*> graphics{polygon};
    const Point centre = polygon_centroid(phase.points);
    if (QGraphicsItemGroup* label =
            plan_previews::add_outline_label(win, phase.name, QPointF(centre.x, centre.y), kLabelSize)) {
        label->setData(0, tag);
        label->setAcceptedMouseButtons(Qt::NoButton);
        label->setFlag(QGraphicsItem::ItemIsSelectable, false);
        graphics << label;
    }
    win._phase_graphics[phase.id] = graphics;
}

// Safe to call for a phase that was not drawn, for instance a hidden one, since there is then no
// entry and nothing happens.
void _remove_phase_graphics(KelvoranQt& win, int phase_id)
{
    const auto found = win._phase_graphics.find(phase_id);
    if (found == win._phase_graphics.end())
        return;
    for (QGraphicsItem* item : found->second)
        remove_item(win, item);
    win._phase_graphics.erase(found);
}

void _clear_phase_graphics(KelvoranQt& win)
{
    for (auto& [id, graphics] : win._phase_graphics) {
        for (QGraphicsItem* item : graphics)
            remove_item(win, item);
    }
    win._phase_graphics.clear();
}

// The handles come last and are rebuilt from the edited phase. When that phase is gone or lies on
// another page, this call also ends phase editing.
void draw_all_phases(KelvoranQt& win)
{
    _clear_phase_graphics(win);
    for (const Phase& phase : win.phase_section().phases)
        _draw_phase(win, phase);
    _refresh_phase_edit_handles(win);
}

void redraw_phase_graphics(KelvoranQt& win, const Phase& phase, bool refresh_handles)
{
    _remove_phase_graphics(win, phase.id);
    _draw_phase(win, phase);
    if (refresh_handles)
        _refresh_phase_edit_handles(win);
}

void _create_phase_handle(KelvoranQt& win, const QPointF& point, int index)
{
    if (win.scene == nullptr || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    // The ellipse is centred on its own origin and placed with setPos. Together with
    // ItemIgnoresTransformations this keeps the handle 8 pixels wide at each zoom, still centred
    // on its corner.
    auto* handle =
        new QGraphicsEllipseItem(-kHandleRadius, -kHandleRadius, 2 * kHandleRadius, 2 * kHandleRadius);
    handle->setPos(point);
    handle->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
    handle->setBrush(QBrush(QColor(QStringLiteral("#ff9900"))));
    handle->setPen(QPen(QColor(QStringLiteral("#cc6600"))));
    handle->setZValue(kHandleZ);
    handle->setData(0, QString::fromLatin1(kPhaseHandleTag));
    // The index into the phase's points, read back on a press to start the drag. A corner that is
    // not finite gets no handle, but the others keep their true indexes.
    handle->setData(1, index);
    win.scene->addItem(handle);
    win._phase_edit_handles << handle;
}

// Also ends a drag under way, because its index means nothing once the handles are gone.
// _refresh_phase_edit_handles therefore saves the index and puts it back.
void _clear_phase_edit_handles(KelvoranQt& win)
{
    for (QGraphicsItem* handle : std::as_const(win._phase_edit_handles))
        remove_item(win, handle);
    win._phase_edit_handles.clear();
    win._phase_drag_index.reset();
}

void _refresh_phase_edit_handles(KelvoranQt& win)
{
    if (!win._phase_edit_id)
        return;
    // An edit cannot go on when its phase was removed, for example by an undo, or when the page
    // has changed, so the mode is left instead of showing handles on the wrong page.
    const Phase* phase = phase_with_id(win, *win._phase_edit_id);
    if (phase == nullptr || !on_current_page(win, *phase)) {
        exit_phase_edit_mode(win);
        return;
    }
    // A drag keeps its vertex while the handles are rebuilt under it.
    const std::optional<int> dragged = win._phase_drag_index;
    _clear_phase_edit_handles(win);
    win._phase_drag_index = dragged;
    for (std::size_t i = 0; i < phase->points.size(); ++i)
        _create_phase_handle(win, QPointF(phase->points[i].x, phase->points[i].y), static_cast<int>(i));
}

// ---- Hit tests ------------------------------------------------------------------------------------

std::optional<int> phase_id_from_item(const QGraphicsItem* item)
{
    if (item == nullptr)
        return std::nullopt;
    const QVariant tag = item->data(0);
    // A corner handle stores a plain string here, so it fails the type test and is not taken for
    // an outline.
    if (tag.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList pair = tag.toList();
    if (pair.size() != 2 || pair[0].toString() != QLatin1String(kPhaseTag))
        return std::nullopt;
    bool ok = false;
    const int id = pair[1].toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

// The tag of a label sits on its group, while a scene lookup may return one of the group's
// children, so the parents are searched too.
bool is_phase_graphic(const QGraphicsItem* item)
{
    for (const QGraphicsItem* at = item; at != nullptr; at = at->parentItem()) {
        if (phase_id_from_item(at))
            return true;
    }
    return false;
}

// Asks the drawn graphics first and the stored outlines second. The topmost graphic wins in the
// first pass, whatever its size; in the second, the phase with the smallest area wins, so a small
// phase inside a large one can still be picked.
std::optional<int> phase_id_at_point(KelvoranQt& win, const QPointF& point)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return std::nullopt;
    try {
        if (win.scene != nullptr) {
            // A square of 6 scene units centred on the point, topmost items first. An item whose
            // phase is hidden or no longer stored is passed over and the search goes on below it.
            const QList<QGraphicsItem*> under =
                win.scene->items(QRectF(point.x() - 3.0, point.y() - 3.0, 6.0, 6.0), Qt::IntersectsItemShape,
                                 Qt::DescendingOrder);
            for (const QGraphicsItem* item : under) {
                for (const QGraphicsItem* at = item; at != nullptr; at = at->parentItem()) {
                    const std::optional<int> id = phase_id_from_item(at);
                    if (id && !win.phase_section()._hidden_phases.contains(*id) &&
                        phase_with_id(win, *id) != nullptr)
                        return id;
                }
            }
        }
    } catch (...) {
        // The outlines below still answer.
    }
    const double scale = view_scale(win);
    // The reach shrinks as the view is zoomed in, so it stays 7 pixels on screen: at scale 2 it is
    // 3.5 scene units, at scale 0.5 it is 14. A scale near zero or negative would make the
    // quotient useless, so 7 is then taken as it is.
    const double reach = scale > 0.0001 ? kEdgeReachPx / scale : kEdgeReachPx;
    const Point at{point.x(), point.y()};
    std::optional<int> best;
    double best_area = std::numeric_limits<double>::infinity();
    for (const Phase& phase : win.phase_section().phases) {
        if (!on_current_page(win, phase) || win.phase_section()._hidden_phases.contains(phase.id) ||
            phase.points.size() < 3 || !finite_points(phase.points))
            continue;
        const std::optional<Shape> shape = _phase_shape(phase);
        // Three tests, each run only when the one before has failed: the prepared shape, the plain
        // polygon, then the distance to each edge. The last one lets a point just outside the
        // outline count as a hit.
        bool hit = shape && shape_covers_point(*shape, at);
        if (!hit)
            hit = point_in_polygon(at, phase.points);
        for (std::size_t i = 0; !hit && i < phase.points.size(); ++i) {
            const Point& a = phase.points[i];
            // The modulo joins the last point to the first, so the closing edge is tested as well.
            const Point& b = phase.points[(i + 1) % phase.points.size()];
            hit = point_to_segment_distance(at, a, b) <= reach;
        }
        if (!hit)
            continue;
        double area = shape ? shape->area() : 0.0;
        // Written as a negation so that a NaN area falls back to the polygon's area just as a zero
        // one does.
        if (!(area > 0.0))
            area = std::abs(polygon_area(phase.points));
        // Being strict, the comparison keeps the earlier phase when two have the same area.
        if (area < best_area) {
            best = phase.id;
            best_area = area;
        }
    }
    return best;
}

// ---- Drawing phases -------------------------------------------------------------------------------

namespace {

// Returns true when the action must stop, after the user has been told why.
bool refuse_without_pdf(KelvoranQt& win)
{
    if (win.pdf_section().current_pdf && !win.pdf_section().current_pdf->isEmpty())
        return false;
    win.prompts.warning(&win, QStringLiteral("Phase"), QStringLiteral("Open a PDF before adding phases."));
    return true;
}

// Drops the open outline, the measurement handles and any phase edit, but leaves win.mode alone;
// callers go on to arm the next tool.
void leave_other_editing(KelvoranQt& win)
{
    clear_drawing(win);
    vertex_controller::_clear_edit_handles(win);
    win._edit_mid.reset();
    _clear_phase_edit_handles(win);
    win._phase_edit_id.reset();
}

} // namespace

void action_add_phase(KelvoranQt& win)
{
    if (refuse_without_pdf(win) || !_ensure_geometry_ready(win))
        return;
    leave_other_editing(win);
    set_mode(win, ToolMode::Phase);
    set_status(win, QString::fromLatin1(kDrawPhaseStatus));
}

// Order and repeated names are kept, and empty parts are dropped: "A1, A2,, A1" gives A1, A2, A1.
QStringList parse_batch_names(const QString& text)
{
    QStringList names;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

void action_add_apartment_phases(KelvoranQt& win)
{
    if (refuse_without_pdf(win) || !_ensure_geometry_ready(win))
        return;
    const std::optional<std::pair<QStringList, int>> batch = _prompt_apartment_phase_batch(win);
    if (!batch)
        return;
    // A new batch replaces the names still waiting from an earlier one. When the dialog is
    // cancelled this point is not reached, and the earlier batch stays as it was.
    win.phase_section()._phase_batch_names = batch->first;
    win.phase_section()._phase_batch_active_name.reset();
    win.phase_section()._phase_batch_opacity = batch->second;
    leave_other_editing(win);
    _start_next_phase_from_batch(win);
    win.autosave_project();
}

std::optional<std::pair<QString, int>> _prompt_phase_details(KelvoranQt& win, const QString& default_name)
{
    return phase_dialogs::prompt_phase_details(win, default_name);
}

std::optional<std::pair<QStringList, int>> _prompt_apartment_phase_batch(KelvoranQt& win)
{
    return phase_dialogs::prompt_apartment_phase_batch(win);
}

void _start_next_phase_from_batch(KelvoranQt& win)
{
    if (win.phase_section()._phase_batch_names.isEmpty()) {
        win.phase_section()._phase_batch_active_name.reset();
        return;
    }
    // The name moves from the waiting list to the active one. With A, B and C the first call makes
    // A active and leaves B and C; finishing A calls this again and makes B active. Once C is
    // finished, the empty list ends the batch in _finish_phase.
    win.phase_section()._phase_batch_active_name = win.phase_section()._phase_batch_names.takeFirst();
    set_mode(win, ToolMode::Phase);
    set_status(win, QStringLiteral("Phase '%1': draw polygon (double-click to finish).")
                        .arg(*win.phase_section()._phase_batch_active_name));
}

void _finish_phase(KelvoranQt& win)
{
    if (!_ensure_geometry_ready(win)) {
        set_mode(win, ToolMode::Select);
        return;
    }
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty())
        return;
    if (win._temp_points.size() < 3) {
        set_status(win, QStringLiteral("Phase: needs at least 3 points."));
        return;
    }
    // A copy, because the shared point list is cleared on the way out and a dialog may run before
    // the points are used.
    const PointList drawn = win._temp_points;
    // Counts the stored phases, so with two of them the name offered is "Phase 3". It is a
    // suggestion and also stands in for a blank name.
    const QString default_name = QStringLiteral("Phase %1").arg(win.phase_section().phases.size() + 1);
    QString name;
    int opacity = kDefaultPhaseOpacity;
    const bool from_batch = win.phase_section()._phase_batch_active_name.has_value();
    if (from_batch) {
        name = *win.phase_section()._phase_batch_active_name;
        // A batch opacity of zero counts as not set and gives the default, unlike a zero from the
        // dialog, which is kept.
        opacity = win.phase_section()._phase_batch_opacity != 0 ? win.phase_section()._phase_batch_opacity
                                                                : kDefaultPhaseOpacity;
    } else {
        const std::optional<std::pair<QString, int>> details = _prompt_phase_details(win, default_name);
        if (!details) {
            set_status(win, QStringLiteral("Phase creation cancelled."));
            clear_drawing(win);
            set_mode(win, ToolMode::Select);
            return;
        }
        name = details->first;
        opacity = details->second;
    }
    const Rgb color = random_phase_color(win);
    // Only phases of this PDF page matter for the overlap. What remains may have fewer corners
    // than were drawn, so its size is checked again.
    const PhaseOutline outline = _phase_points_without_overlap(
        drawn, win.phase_section().phases, *win.pdf_section().current_pdf, win.pdf_section().current_page);
    if (outline.points.size() < 3) {
        win.prompts.warning(
            &win, QStringLiteral("Phase"),
            outline.no_area
                ? QStringLiteral("The phase outline has no area.")
                : QStringLiteral("New phase area is fully covered by existing phases on this page."));
        // A refused outline leaves through here before the undo step is taken, so it adds nothing
        // to the undo history. The batch name stays active for the next attempt.
        clear_drawing(win);
        set_mode(win, ToolMode::Select);
        return;
    }
    // One step per phase: the next Ctrl+Z takes this phase away and nothing drawn before it.
    guarded_step(win, "push_undo",
                 [&win] { state_controller::push_undo(win, QString::fromLatin1(kAddPhaseUndoNote)); });
    Phase phase;
    // Ids start at 1, and the counter stops at kMaxPhaseId instead of running over: a counter of 7
    // gives id 7 and moves to 8. At the limit the counter stays put, which is one reason the
    // uniqueness pass follows the insertion.
    phase.id = std::max(1, win.phase_section()._next_phase_id);
    phase.name = name.trimmed().isEmpty() ? default_name : name.trimmed();
    phase.pdf_path = *win.pdf_section().current_pdf;
    phase.page_index = win.pdf_section().current_page;
    phase.points = outline.points;
    phase.color = color;
    phase.opacity = std::clamp(opacity, 0, 100);
    win.phase_section()._next_phase_id = std::min(kMaxPhaseId, phase.id + 1);
    win.phase_section().phases.push_back(phase);
    PhaseController(win, win._phase_edit_id).ensure_unique_phase_ids();
    // Reads the stored phase and not the local copy, so an id changed by the uniqueness pass is
    // the one the graphics are tagged with.
    _draw_phase(win, win.phase_section().phases.back());
    clear_drawing(win);
    const QString note = outline.clipped ? QStringLiteral(" without overlap") : QString();
    const QString& stored_name = win.phase_section().phases.back().name;
    if (!win.phase_section()._phase_batch_names.isEmpty()) {
        // The next apartment is armed first, so that the line tells what was added and what comes.
        const QString added =
            QStringLiteral("Phase '%1' added%2. Continue drawing the next apartment.").arg(stored_name, note);
        _start_next_phase_from_batch(win);
        set_status(win, added);
    } else {
        win.phase_section()._phase_batch_active_name.reset();
        set_mode(win, ToolMode::Select);
        set_status(win, QStringLiteral("Phase '%1' added%2.").arg(stored_name, note));
    }
    refresh_apartment_phase_list(win);
    phases_changed(win);
}

// ---- Vertex editing -------------------------------------------------------------------------------

void enter_phase_edit_mode(KelvoranQt& win, int phase_id)
{
    const Phase* phase = phase_with_id(win, phase_id);
    if (phase == nullptr)
        return;
    // Checked before anything else is touched, so a phase whose PDF the project no longer knows
    // leaves the current tool as it was.
    if (!PhaseController(win, win._phase_edit_id).is_known_pdf_key(phase->pdf_path)) {
        win.prompts.warning(&win, QStringLiteral("Phase"),
                            QStringLiteral("Source PDF missing; cannot edit."));
        return;
    }
    if (!on_current_page(win, *phase)) {
        // Key and page are copied because loading the page may change the phase list and leave the
        // pointer stale. The phase is looked up again afterwards, and editing starts only if its
        // page really is the one shown.
        const QString key = phase->pdf_path;
        const int page = phase->page_index;
        if (win.pdf_section()._pdf_state.order.contains(key))
            pdf_controller::set_combo_to_key(win, key);
        pdf_view::load_pdf_page(win, key, page);
        phase = phase_with_id(win, phase_id);
        if (phase == nullptr || !on_current_page(win, *phase))
            return;
    }
    vertex_controller::_clear_edit_handles(win);
    win._edit_mid.reset();
    // Mode and edit id are set before drawing, because draw_all_phases makes handles only for the
    // phase named in _phase_edit_id.
    win.mode = ToolMode::PhaseEdit;
    win._phase_edit_id = phase_id;
    draw_all_phases(win);
    tool_controller::update_cursor(win);
}

void exit_phase_edit_mode(KelvoranQt& win)
{
    // When no phase edit is active, only leftover handles are cleared; mode and status line belong
    // to whatever else is running.
    if (!win._phase_edit_id && win.mode != ToolMode::PhaseEdit) {
        _clear_phase_edit_handles(win);
        return;
    }
    _clear_phase_edit_handles(win);
    win._phase_edit_id.reset();
    // The mode is reset only if it is still PhaseEdit. If another tool has taken over, it keeps
    // its mode while the edit id and the handles go.
    if (win.mode == ToolMode::PhaseEdit) {
        win.mode.reset();
        set_status(win, QStringLiteral("Ready."));
        tool_controller::update_cursor(win);
    }
}

void phase_apply_handle_move(KelvoranQt& win, int index, const QPointF& point)
{
    if (!win._phase_edit_id || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    Phase* phase = phase_with_id(win, *win._phase_edit_id);
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (phase == nullptr || index < 0 || static_cast<std::size_t>(index) >= phase->points.size())
        return;
    phase->points[static_cast<std::size_t>(index)] = Point{point.x(), point.y()};
    // The handles are rebuilt as well, so the dragged one follows the point. The drag index
    // survives this, and the next move finds the same corner.
    redraw_phase_graphics(win, *phase, true);
    phases_changed(win);
    win.autosave_project();
}

void phase_add_vertex_near(KelvoranQt& win, const QPointF& point)
{
    if (!win._phase_edit_id || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    Phase* phase = phase_with_id(win, *win._phase_edit_id);
    if (phase == nullptr || phase->points.size() < 2)
        return;
    const Point at{point.x(), point.y()};
    std::size_t best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < phase->points.size(); ++i) {
        // Edge i runs from point i to the next, and the last edge runs back to the first point.
        const double d =
            point_to_segment_distance(at, phase->points[i], phase->points[(i + 1) % phase->points.size()]);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    // An inserted vertex is a change of shape like a drag: one undo step of its own.
    guarded_step(win, "push_undo", [&win] {
        state_controller::push_undo(win, QString::fromLatin1(kEditPhaseGeometryUndoNote));
    });
    // The undo step may have replaced the phase list, so the pointer found earlier is not used
    // again.
    phase = phase_with_id(win, *win._phase_edit_id);
    if (phase == nullptr)
        return;
    // The new corner goes between the two ends of its edge. In a square, edge 1 puts it at index
    // 2, and the closing edge 3 puts it at index 4, the end of the list.
    phase->points.insert(phase->points.begin() + static_cast<std::ptrdiff_t>(best + 1), at);
    redraw_phase_graphics(win, *phase, true);
    phases_changed(win);
    win.autosave_project();
}

bool enter_phase_at(KelvoranQt& win, const QPointF& point)
{
    const std::optional<int> id = phase_id_at_point(win, point);
    if (!id)
        return false;
    enter_phase_edit_mode(win, *id);
    // Entering returns nothing and can be refused, for a missing PDF or a page that did not load,
    // so the edit id tells whether this phase is now being edited.
    return win._phase_edit_id == id;
}

// The result tells whether a phase tool was active and has been ended; false leaves the cancel to
// the caller.
bool cancel_phase_tool(KelvoranQt& win)
{
    if (win.mode == ToolMode::PhaseEdit) {
        exit_phase_edit_mode(win);
        selection_controller::clear_all_measurement_selection_state(win);
        return true;
    }
    if (win.mode == ToolMode::Phase) {
        // The batch stays: the next outline finished takes its active name.
        clear_drawing(win);
        set_mode(win, ToolMode::Select);
        set_status(win, QStringLiteral("Selection cleared."));
        return true;
    }
    return false;
}

// ---- Shares ---------------------------------------------------------------------------------------

PhaseRatios _compute_phase_ratios(KelvoranQt& win)
{
    // Scales are looked up by PDF key, because phases and measurements may lie on different PDFs
    // with scales of their own.
    return compute_phase_ratios(win.phase_section().phases, win.takeoff_section().measurements,
                                win.takeoff_section().items, [&win](const QString& key) {
                                    return scale_for(win.pdf_section()._pdf_state,
                                                     std::optional<QString>(key));
                                });
}

std::pair<std::vector<PhaseSheetRow>, PhaseRatios> _phase_summary_rows(KelvoranQt& win)
{
    if (win.phase_section().phases.empty())
        return {};
    PhaseRatios ratios = _compute_phase_ratios(win);
    const QuantityEngine engine = quantity_controller::engine(win);
    const PhaseValueFn value = [&engine](const Measurement& m) {
        return engine._effective_measurement_value(m);
    };
    // Costs are worked out once for all phases, and the callback below only looks them up. A phase
    // or item without an entry costs zero. The callback ignores its last argument, since the
    // shares are already in the prices.
    const std::map<int, std::map<int, PhaseItemCost>> costs = phase_item_costs(win, engine, ratios);
    const PhaseCostFn cost = [&costs](int phase_id, int item_index, double) {
        const auto phase = costs.find(phase_id);
        if (phase == costs.end())
            return PhaseItemCost{};
        const auto item = phase->second.find(item_index);
        return item == phase->second.end() ? PhaseItemCost{} : item->second;
    };
    // The callbacks refer to the local engine and costs, so they must not be kept beyond this
    // call.
    std::vector<PhaseSheetRow> rows =
        phase_summary_rows(win.phase_section().phases, ratios, win.takeoff_section().measurements,
                           win.takeoff_section().items, value, cost, win.standard_section().unit_system);
    // The ratios go back with the rows, so a caller can pass them to _phase_subcomponent_rows and
    // both sets of rows rest on the same shares.
    return {std::move(rows), std::move(ratios)};
}

std::vector<PhaseSheetRow> _phase_subcomponent_rows(KelvoranQt& win, const PhaseRatios& ratios)
{
    const QuantityEngine engine = quantity_controller::engine(win);
    return phase_subcomponent_rows(
        win.phase_section().phases, ratios, win.takeoff_section().measurements, win.takeoff_section().items,
        [&engine](const Measurement& m) { return engine._effective_measurement_value(m); });
}

// ---- Shared steps ---------------------------------------------------------------------------------

void _schedule_phase_budget_refresh(KelvoranQt& win)
{
    // Failures stay in here: if the delayed refresh cannot be scheduled, the budget view is
    // refreshed directly, provided that hook is set. A phase edit is therefore not broken off by a
    // failing budget.
    try {
        summary_controller::_schedule_budget_refresh(win, kPhaseBudgetRefreshMs);
    } catch (...) {
        try {
            if (const auto& phase = item_flow_seams(win)._refresh_phase_budget_view)
                phase(win, true);
        } catch (...) {
            // Nothing more to try; the next refresh catches up.
        }
    }
}

void refresh_apartment_phase_list(KelvoranQt& win)
{
    win.autosave_project();
}

void refresh_interior_summary(KelvoranQt& win, std::optional<int>)
{
    win.autosave_project();
}

std::optional<int> _selected_apartment_phase_id(KelvoranQt& win)
{
    if (win.phase_section().phases.empty())
        return std::nullopt;
    return win.phase_section().phases.front().id;
}

// Returns a pointer into the stored list, or null when the id is unknown; with a repeated id the
// first phase wins. The pointer holds only while the list is not altered or replaced, so look the
// phase up again after an undo step or a page load.
Phase* phase_with_id(KelvoranQt& win, int id)
{
    for (Phase& phase : win.phase_section().phases) {
        if (phase.id == id)
            return &phase;
    }
    return nullptr;
}

} // namespace kelvoran::ui::phase_controller
