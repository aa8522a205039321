/*
 * Puts temporary marks over the measurements on the page: selection outlines, label halos, review
 * lines and opening markers. It works in two ways: it restyles a measurement's own registry
 * graphics, and it adds separate items to the scene, which it lists in _selection_outline_items so
 * that one clear can remove them. A restyled entry loses its stamp in styled_entries, so the next
 * opacity pass gives its shapes back their pens and brushes. Clearing normally runs that pass, so
 * it has to come before the marking; a clear in between would undo the forced looks.
 */
#include "kelvoran/ui/measuring/measurement_graphics_internal.h"

#include "kelvoran/items/item_visuals.h"
#include "kelvoran/measuring/measurement_drawing.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvoran::ui::measurement_graphics {

using namespace internal;

// ---- Outlines -----------------------------------------------------------------------------------

namespace {

// Needs a scene: callers test win.scene first. The mark takes no mouse button and can be neither
// selected nor moved, so clicks reach the measurement beneath. A mark that needs another layer
// must set it after this call, which sets 90.
void add_selection_outline_item(KelvoranQt& win, QGraphicsItem* graphic)
{
    graphic->setZValue(90.0);
    graphic->setData(SLOT_OWNER, QString::fromLatin1(TAG_SELECTION_OUTLINE));
    graphic->setAcceptedMouseButtons(Qt::NoButton);
    graphic->setFlag(QGraphicsItem::ItemIsSelectable, false);
    graphic->setFlag(QGraphicsItem::ItemIsMovable, false);
    win.scene->addItem(graphic);
    win._selection_outline_items << graphic;
}

// A cosmetic pen's width is in screen pixels, so these lines stay equally thick at every zoom.
QPen cosmetic_pen(const QColor& colour, double width, Qt::PenJoinStyle join = Qt::RoundJoin,
                  Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setCosmetic(true);
    pen.setJoinStyle(join);
    pen.setCapStyle(cap);
    return pen;
}

double item_opacity_or_full(const Item* item)
{
    return item != nullptr ? item->opacity : 100;
}

// Restyles the registry's graphics in place, so that a selected measurement shows even when its
// item is hidden, faint or filtered out. Without a registry entry or an item it changes nothing.
void force_measurement_graphics_visible(KelvoranQt& win, const Measurement& m, const Item* item)
{
    const auto it = win._graphics_by_mid.find(m.id);
    if (it == win._graphics_by_mid.end() || item == nullptr)
        return;
    // Its shapes take the outline's pen and brush: the next pass restores theirs.
    win._graphics_ui->styled_entries.erase(m.id);
    QPen pen = item_pen(colour_of(item->color), item_visuals::item_line_width(*item, 1.5));
    // A cutout gets the full item fill here, whereas the opacity pass gives it a fill of alpha 1.
    // Types not named here keep the brush they have.
    const bool filled =
        is_area_type(m.typ) || m.typ == QLatin1String("Count") || m.typ == QLatin1String("Cutout");
    // The lower limit passed is 70, where item_style passes 1, so that the fill of a faint item
    // can still be seen.
    const QBrush fill(colour_of(
        item->color, md::opacity_alpha(static_cast<int>(item_opacity_or_full(item)), 2.55, 70, 255)));
    // as_const keeps the loop from detaching, and so copying, a shared list.
    for (QGraphicsItem* graphic : std::as_const(it->second)) {
        try {
            graphic->setVisible(true);
            graphic->setOpacity(1.0);
            if (is_label_graphic(graphic)) {
                // Labels go to at least 96, above shapes at 94 and the added marks at 90. The
                // maximum leaves a graphic that is already higher where it is.
                graphic->setZValue(std::max(graphic->zValue(), 96.0));
                continue;
            }
            graphic->setZValue(std::max(graphic->zValue(), 94.0));
            // A hole's outline must stay without a brush, or it would paint the hole over with the
            // area's fill.
            const bool hole = graphic->data(SLOT_PART).toString() == QLatin1String(TAG_HOLE_OUTLINE);
            const auto style = [&](auto* shape) {
                shape->setPen(pen);
                if (hole)
                    shape->setBrush(Qt::NoBrush);
                else if (filled)
                    shape->setBrush(fill);
            };
            // Rectangles match none of these casts and keep their own pen and brush; they are only
            // shown and raised.
            if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(graphic))
                style(path);
            else if (auto* polygon = qgraphicsitem_cast<QGraphicsPolygonItem*>(graphic))
                style(polygon);
            else if (auto* ellipse = qgraphicsitem_cast<QGraphicsEllipseItem*>(graphic))
                style(ellipse);
            else if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(graphic))
                line->setPen(pen);
        } catch (...) {
            // That graphic is skipped.
        }
    }
}

// Adds a translucent copy of the measurement in its item's colour. The number of points decides
// first, then the type: one point gives a disc, a wall or linear an open line, three or more
// points of another type a filled ring. Two points of another type give nothing.
void add_measurement_visibility_overlay(KelvoranQt& win, const Measurement& m, const Item* item)
{
    if (item == nullptr || m.points.empty() || !md::all_points_finite(m.points))
        return;
    QPen pen(colour_of(item->color));
    // This pen is not cosmetic: its width is in scene units and grows with the zoom, with 2.0 as
    // the least.
    pen.setWidthF(std::max(item_visuals::item_line_width(*item, 1.5), 2.0));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    int alpha = md::opacity_alpha(static_cast<int>(item_opacity_or_full(item)), 2.1, 80, 210);
    if (m.points.size() == 1) {
        // A count size of 10 gives a radius of 12 and so a disc 24 wide; sizes up to 6 give the
        // least radius, 8.
        const double r = std::max(8.0, item_visuals::item_count_size(*item) + 2.0);
        auto* circle = new QGraphicsEllipseItem(m.points[0].x - r, m.points[0].y - r, 2 * r, 2 * r);
        circle->setPen(pen);
        circle->setBrush(colour_of(item->color, alpha));
        add_selection_outline_item(win, circle);
        return;
    }
    if ((m.typ == QLatin1String("Wall") || m.typ == QLatin1String("Linear")) && m.points.size() >= 2) {
        auto* path = new QGraphicsPathItem(open_path(m.points));
        path->setPen(pen);
        path->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, path);
        return;
    }
    if (m.points.size() >= 3) {
        if (m.typ == QLatin1String("Cutout"))
            alpha = std::max(alpha, 90);
        auto* path = new QGraphicsPathItem(ring_path(m.points, md::valid_holes(m)));
        path->setPen(pen);
        path->setBrush(colour_of(item->color, alpha));
        add_selection_outline_item(win, path);
    }
}

// Shows the measurement's labels and puts a yellow halo round each. It needs no item, so it also
// works where the forced look was skipped; only then does the layer of 92 matter, as forced labels
// are at 96 already.
void show_measurement_label_selection(KelvoranQt& win, int id)
{
    const auto it = win._graphics_by_mid.find(id);
    if (it == win._graphics_by_mid.end())
        return;
    const QList<QGraphicsItem*> graphics = it->second;
    for (QGraphicsItem* graphic : graphics) {
        if (!is_label_graphic(graphic))
            continue;
        // This also shows a label that the screen layout left out. Its mark is not touched here,
        // so an opacity pass that still finds the mark hides the label again.
        graphic->setVisible(true);
        graphic->setOpacity(1.0);
        graphic->setZValue(std::max(graphic->zValue(), 92.0));
        const QRectF box = graphic->boundingRect();
        // An empty label is still shown, only without a halo.
        if (box.isEmpty())
            continue;
        // The box is in the label's own coordinates, so the halo is placed at the label's scene
        // position. A box of 40 by 12 gives a halo of 44 by 16, which keeps its size on screen at
        // every zoom.
        auto* halo = new QGraphicsRectItem(box.adjusted(-2, -2, 2, 2));
        halo->setPos(graphic->scenePos());
        halo->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
        halo->setPen(cosmetic_pen(QColor(QStringLiteral("#ffd400")), 1.2));
        halo->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, halo);
    }
}

// Traces the measurement in red, choosing the shape as the overlay does. Only the band of a wall
// needs the item, so a measurement without one still gets its outline.
void add_red_outline(KelvoranQt& win, const Measurement& m, const Item* item)
{
    if (m.points.empty() || !md::all_points_finite(m.points))
        return;
    const QPen red = cosmetic_pen(QColor(QStringLiteral("#ff2b2b")), 1.8);
    if (m.points.size() == 1) {
        auto* circle = new QGraphicsEllipseItem(m.points[0].x - 9, m.points[0].y - 9, 18, 18);
        circle->setPen(red);
        circle->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, circle);
        return;
    }
    if ((m.typ == QLatin1String("Linear") || m.typ == QLatin1String("Wall")) && m.points.size() >= 2) {
        auto* path = new QGraphicsPathItem(open_path(m.points));
        path->setPen(red);
        path->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, path);
        if (m.typ == QLatin1String("Wall") && item != nullptr) {
            double width = 0.0;
            try {
                // Thickness in metres times the page's scale: 0.2 m at 50 units per metre gives a
                // band 10 wide. If either lookup throws, the width is 0 and the wall keeps its
                // centre line alone.
                width = item_visuals::wall_footprint_thickness_m(*item) *
                        scale_for(win.pdf_section()._pdf_state, std::optional<QString>(m.pdf_path));
            } catch (...) {
                width = 0.0;
            }
            // A band of 0.5 or less would all but coincide with the centre line, and a width that
            // is not finite cannot be drawn.
            if (std::isfinite(width) && width > 0.5) {
                auto* band = new QGraphicsPathItem(footprint_outline(m.points, width));
                band->setPen(
                    cosmetic_pen(QColor(QStringLiteral("#ff2b2b")), 1.4, Qt::MiterJoin, Qt::FlatCap));
                band->setBrush(Qt::NoBrush);
                add_selection_outline_item(win, band);
            }
        }
        return;
    }
    if (m.points.size() >= 3) {
        auto* path = new QGraphicsPathItem(ring_path(m.points, md::valid_holes(m)));
        path->setPen(red);
        path->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, path);
    }
}

} // namespace

// Removes the marks in every case, but leaves the looks alone while there is a drag handle. Under
// a HeldOpacityPass the restoring pass is only noted as owed and runs when the last hold ends.
void clear_measurement_selection_outline(KelvoranQt& win)
{
    remove_selection_outline_items(win);
    if (win._drag_handle == nullptr)
        guarded_step(win, nullptr, [&win] { restore_item_opacities(win); });
}

// Pass false for clear_existing to add to marks already there, as the callers that mark several
// measurements do after clearing once themselves.
void show_measurement_selection_outline(KelvoranQt& win, const Measurement& m, bool clear_existing)
{
    finish_page_rebuild(win);
    if (win.scene == nullptr)
        return;
    if (clear_existing)
        clear_measurement_selection_outline(win);
    const Item* item = item_of(win, m);
    force_measurement_graphics_visible(win, m, item);
    try {
        add_measurement_visibility_overlay(win, m, item);
    } catch (...) {
        // The overlay is left out.
    }
    show_measurement_label_selection(win, m.id);
    // Added last: the red line shares layer 90 with the overlay, and among equal layers the scene
    // draws the later item on top.
    add_red_outline(win, m, item);
}

// Rebuilds the marks from the current selection. A selection that cannot be read counts as empty,
// which clears them.
void refresh_selected_measurement_overlays(KelvoranQt& win)
{
    finish_page_rebuild(win);
    std::set<int> ids;
    try {
        ids = selected_measurement_ids(win);
    } catch (...) {
        ids.clear();
    }
    if (ids.empty()) {
        clear_measurement_selection_outline(win);
        return;
    }
    // These point into the project's list of measurements, so nothing may add to or remove from
    // that list before the last loop ends.
    std::vector<const Measurement*> chosen;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (ids.count(m.id) > 0 && on_current_page(win, m))
            chosen.push_back(&m);
    }
    // Sorting by id makes the stacking of overlapping marks independent of the order of the list.
    std::sort(chosen.begin(), chosen.end(),
              [](const Measurement* a, const Measurement* b) { return a->id < b->id; });
    clear_measurement_selection_outline(win);
    prepare_wide_scene_change(win.scene, static_cast<qsizetype>(chosen.size()));
    for (const Measurement* m : chosen)
        show_measurement_selection_outline(win, *m, false);
}

// Draws one line for each measurement under review on this page, red for a problem and green
// otherwise. With no review running it returns before the clear, so marks already shown stay.
void refresh_finish_overlap_review_markers(KelvoranQt& win)
{
    finish_page_rebuild(win);
    const std::set<int>& review = win._graphics_ui->_finish_overlap_focus_ids;
    if (review.empty() || win.scene == nullptr)
        return;
    clear_measurement_selection_outline(win);
    std::vector<const Measurement*> chosen;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (review.count(m.id) > 0 && on_current_page(win, m) && m.points.size() >= 2 &&
            md::all_points_finite(m.points))
            chosen.push_back(&m);
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const Measurement* a, const Measurement* b) { return a->id < b->id; });
    for (const Measurement* m : chosen) {
        const bool problem = win._graphics_ui->_finish_overlap_problem_ids.count(m->id) > 0;
        auto* path = new QGraphicsPathItem(open_path(m->points));
        path->setPen(
            cosmetic_pen(QColor(problem ? QStringLiteral("#ff2b2b") : QStringLiteral("#11a85b")), 2.4));
        path->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, path);
        // Set after the call above, which puts every mark at 90; 117 lifts the review lines over
        // forced shapes and labels.
        path->setZValue(117.0);
    }
    if (const Measurement* edited = edited_measurement_on_page(win);
        edited != nullptr && review.count(edited->id) > 0)
        show_measurement_selection_outline(win, *edited, false);
    // Runs even when a drag handle made the clear skip its pass, so the reviewed entries get their
    // review look either way. The added marks are not in the registry, so the pass leaves them
    // alone.
    guarded_step(win, nullptr, [&win] { restore_item_opacities(win); });
}

bool end_finish_overlap_review(KelvoranQt& win)
{
    MeasurementGraphicsState& state = *win._graphics_ui;
    // The problems of a review that ended must not come back with the next one's focus.
    const bool running =
        !state._finish_overlap_focus_ids.empty() || !state._finish_overlap_problem_ids.empty();
    // Both sets are emptied before the clear, because its opacity pass reads the focus ids and
    // would otherwise still draw the review look.
    state._finish_overlap_focus_ids.clear();
    state._finish_overlap_problem_ids.clear();
    if (running)
        guarded_step(win, nullptr, [&win] { clear_measurement_selection_outline(win); });
    // True when there was a review to end, even if only its problem ids were left.
    return running;
}

// Marks the first point of each listed opening on the page with a yellow disc of radius 18 and a
// smaller one of radius 5, added second so that it lies on top. Ids of measurements without an
// opening kind get no marker.
void show_opening_selection_markers(KelvoranQt& win, const std::set<int>& ids)
{
    finish_page_rebuild(win);
    if (win.scene == nullptr)
        return;
    clear_measurement_selection_outline(win);
    int marked = 0;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (ids.count(m.id) == 0 || m.opening_kind.isEmpty() || m.points.empty() ||
            !on_current_page(win, m) || !md::all_points_finite(m.points))
            continue;
        const QPointF at(m.points[0].x, m.points[0].y);
        auto* outer = new QGraphicsEllipseItem(at.x() - 18, at.y() - 18, 36, 36);
        outer->setPen(cosmetic_pen(QColor(QStringLiteral("#ffd400")), 5.0));
        outer->setBrush(QColor(255, 212, 0, 55));
        add_selection_outline_item(win, outer);
        auto* inner = new QGraphicsEllipseItem(at.x() - 5, at.y() - 5, 10, 10);
        inner->setPen(cosmetic_pen(QColor(QStringLiteral("#111827")), 1.5));
        inner->setBrush(QColor(QStringLiteral("#ffd400")));
        add_selection_outline_item(win, inner);
        ++marked;
    }
    // The view moves only for a single marker; with several there is no one place to centre on.
    if (marked != 1 || win.view == nullptr)
        return;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (ids.count(m.id) > 0 && on_current_page(win, m) && !m.points.empty()) {
            guarded_step(win, nullptr, [&] { win.view->centerOn(QPointF(m.points[0].x, m.points[0].y)); });
            return;
        }
    }
}

} // namespace kelvoran::ui::measurement_graphics
