/*
 * Turns the measurement records of the shown page into scene graphics and keeps each graphic tied
 * to its record. gather_pass_inputs collects what a whole pass shares: scale, label policy and
 * style, selection, opening areas and the quantity engine. draw_measurement then takes one record
 * at a time, has its geometry planned, builds shapes and label from the plan and writes the
 * record's id into SLOT_OWNER of each graphic. Selection and owner lookups read that tag back, so
 * they need no list of their own. Drawing also writes the freshly computed value into the record,
 * and this must happen before the label is planned. When a page is shown, on_change picks a
 * rebuild at once or in steps.
 */
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_internal.h"
#include "kelvoran/ui/measuring/measurement_label_layout.h"

#include "kelvoran/items/item_visuals.h"
#include "kelvoran/measuring/measurement_drawing.h"
#include "kelvoran/measuring/measurement_visibility.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/min_width_path_item.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace kelvoran::ui::measurement_graphics {

namespace internal {

// Null when the index lies outside the item list, so a measurement without an item is skipped by
// the callers that test for it. The result points into the project's own list and must not be kept
// across a change of that list.
const Item* item_of(const KelvoranQt& win, const Measurement& m)
{
    if (m.item_idx < 0 || static_cast<std::size_t>(m.item_idx) >= win.takeoff_section().items.size())
        return nullptr;
    return &win.takeoff_section().items[static_cast<std::size_t>(m.item_idx)];
}

// Without an open document no measurement counts as being on the page, whatever path and page
// index it carries.
bool on_current_page(const KelvoranQt& win, const Measurement& m)
{
    return win.pdf_section().current_pdf && m.pdf_path == *win.pdf_section().current_pdf &&
           m.page_index == win.pdf_section().current_page;
}

namespace {

QPolygonF polygon_of(const PointList& points)
{
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const Point& p : points)
        polygon << QPointF(p.x, p.y);
    return polygon;
}

} // namespace

// The path is left open, so a stroke gets no edge from the last point back to the first. No points
// give an empty path, and a single point gives a bare move that has no segment to stroke.
QPainterPath open_path(const PointList& points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i].x, points[i].y);
    return path;
}

// The odd-even rule leaves the holes unfilled whichever way their points run: a spot inside a hole
// lies within two rings, an even number, while a spot in the area around it lies within one.
// addPolygon adds an unclosed ring, so each needs closeSubpath or the pen would miss the edge back
// to its first point.
QPainterPath ring_path(const PointList& outer, const std::vector<PointList>& holes)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(polygon_of(outer));
    path.closeSubpath();
    for (const PointList& hole : holes) {
        path.addPolygon(polygon_of(hole));
        path.closeSubpath();
    }
    return path;
}

// Channels are clamped because QColor becomes invalid when one is out of range: a red of 300 is
// drawn as 255 and one of -5 as 0.
QColor colour_of(const Rgb& c, int alpha)
{
    QColor colour(std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255));
    colour.setAlpha(std::clamp(alpha, 0, 255));
    return colour;
}

// A cosmetic pen keeps its width in pixels at any zoom; otherwise the width is in scene units and
// grows with the view.
QPen item_pen(const QColor& colour, double width, bool cosmetic)
{
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setCosmetic(cosmetic);
    return pen;
}

// A graphic on another scene, or on none, is left alone and not deleted. The pointer must still be
// alive, since the check already asks it for its scene. removeItem hands ownership back to the
// caller, hence the delete.
void remove_graphic(QGraphicsScene* scene, QGraphicsItem* graphic)
{
    if (scene == nullptr || graphic == nullptr || graphic->scene() != scene)
        return;
    scene->removeItem(graphic);
    delete graphic;
}

// From the last added on: the outlines are mostly the last graphics the scene got, and the scene
// takes a graphic off the end of its list at once but searches it for any other.
void remove_selection_outline_items(KelvoranQt& win)
{
    // The window's list is emptied before the first delete, so code that runs during the removal
    // finds no pointers to graphics that are already gone. A failure on one outline does not keep
    // the others on the scene.
    const QList<QGraphicsItem*> outlines = std::exchange(win._selection_outline_items, {});
    prepare_wide_scene_change(win.scene, outlines.size());
    for (auto it = outlines.crbegin(); it != outlines.crend(); ++it) {
        try {
            remove_graphic(win.scene, *it);
        } catch (...) {
            // Skipped.
        }
    }
}

// Stored as a plain int, one of the integer types owner_of accepts when it reads the tag back.
void tag_owner(QGraphicsItem* graphic, int id)
{
    graphic->setData(SLOT_OWNER, id);
}

// The footprint band of a wall path: its stroke outline of the band's width.
QPainterPath footprint_outline(const PointList& points, double width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    // Flat caps end the band exactly at the first and last point. With a width of 20 it reaches 10
    // to each side of the path, and a square cap would also make it 10 longer at both ends.
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    // Limits how far the outer point of a sharp corner may stick out.
    stroker.setMiterLimit(8.0);
    return stroker.createStroke(open_path(points));
}

// The areas the labels deduct: each opening's shape area, which is what the summary refresh leaves
// in the quantities. An opening counted by area before its first refresh may still hold another
// value (a count just made an opening keeps its 1), but the refresh redraws no label, so a label
// that showed that value would keep it after the quantities had dropped it.
std::unordered_map<int, double> linked_opening_areas(const KelvoranQt& win)
{
    // Keyed by the id of the measurement an opening is linked to, not by the opening's own id.
    // Several openings on one wall add up: areas of 2.0 and 1.5 give 3.5 for that wall. Openings
    // on other pages or of hidden items count as well, so hiding a window does not change the
    // wall's label.
    std::unordered_map<int, double> areas;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (m.opening_kind.isEmpty() || !m.opening_link_mid)
            continue;
        try {
            // Only a finite positive area is added, as a single NaN would turn the wall's whole
            // sum into NaN.
            const double area = opening_metrics_from_measurement(m).area;
            if (std::isfinite(area) && area > 0.0)
                areas[*m.opening_link_mid] += area;
        } catch (...) {
            // A failing opening area counts as 0.
        }
    }
    return areas;
}

// Counts the records of visible items on the page, but stops as soon as enough are found: with
// enough at 301, a page of 5000 returns 301. Use the result to compare against a limit, not as a
// total. An isolate is not taken into account, so items it leaves undrawn are counted too.
int page_drawable_count(const KelvoranQt& win, int enough)
{
    int count = 0;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (on_current_page(win, m) && item_of(win, m) != nullptr &&
            win.takeoff_section()._hidden_items.count(m.item_idx) == 0 && ++count >= enough)
            break;
    }
    return count;
}

// The label policy's focus items and the isolate set both come from this one derivation, so every
// user should go through it rather than read the window's highlight and isolate fields directly.
mv::FocusSets window_focus_sets(const KelvoranQt& win)
{
    mv::ItemFocusInput input;
    input.highlight_item_index = win._highlight_item_index;
    input.highlight_item_indices = win._highlight_item_indices;
    input.isolate_item_index = win._isolate_item_index;
    input.isolate_item_indices = win._isolate_item_indices;
    input.active_item_index = win.active_item_index;
    input.mode = win.mode;
    return mv::focus_sets(input);
}

// Whether a measurement's graphics are drawn at all: on the page, its item there and not hidden,
// and isolated while items are.
bool drawable(const KelvoranQt& win, const Measurement& m, const mv::FocusSets& sets)
{
    // Only an isolate or a hidden item keeps graphics away; a highlight plays no part, since
    // sets.focus is not asked.
    return on_current_page(win, m) && (sets.isolate.empty() || sets.isolate.count(m.item_idx) > 0) &&
           win.takeoff_section()._hidden_items.count(m.item_idx) == 0 && item_of(win, m) != nullptr;
}

// What a rebuild draws the page with besides the records, in one text.
QString drawing_key(const KelvoranQt& win, const ml::LabelPolicy& policy, const mv::FocusSets& sets,
                    bool with_focus)
{
    // The scale is written with 17 significant digits, enough to tell any two doubles apart, so
    // even the smallest change of scale gives another key. The letter before each tool, focus and
    // isolate entry keeps the lists apart: item 3 in focus reads f3 and item 3 isolated reads i3.
    // Anything new that changes how the whole page is drawn, other than the records, belongs in
    // this list.
    QStringList parts{win.pdf_section().current_pdf.value_or(QString()),
                      QString::number(win.pdf_section().current_page),
                      QString::number(scale_controller::current_scale(win), 'g', 17),
                      win.standard_section().unit_system,
                      QString::number(win.takeoff_section().items.size()),
                      policy.mode,
                      QString::number(policy.suppress_labels),
                      QString::number(policy.heavy_page)};
    for (const QString& tool : policy.tools)
        parts << QStringLiteral("t") + tool;
    if (with_focus) {
        for (const int item : policy.focus_items)
            parts << QStringLiteral("f%1").arg(item);
    }
    for (const int item : sets.isolate)
        parts << QStringLiteral("i%1").arg(item);
    return parts.join(QLatin1Char('|'));
}

// Two keys are kept on the scene, one with the focus items and one without. When only the second
// still matches, nothing but the focus has changed, and the stored list tells which items had it.
void note_drawn_with(KelvoranQt& win, const ml::LabelPolicy& policy, const mv::FocusSets& sets)
{
    QGraphicsScene* scene = win.scene;
    if (scene == nullptr)
        return;
    win._graphics_ui->drawn_label_mode = policy.mode;
    win._graphics_ui->drawn_label_tools = policy.tools;
    // With no document the properties are blanked. A real key holds at least its separators, so an
    // empty text cannot match one.
    if (!win.pdf_section().current_pdf) {
        scene->setProperty(kDrawnWith, QString());
        scene->setProperty(kDrawnWithoutFocus, QString());
        scene->setProperty(kDrawnFocus, QVariant());
        return;
    }
    scene->setProperty(kDrawnWith, drawing_key(win, policy, sets, true));
    scene->setProperty(kDrawnWithoutFocus, drawing_key(win, policy, sets, false));
    QList<int> focus(policy.focus_items.begin(), policy.focus_items.end());
    scene->setProperty(kDrawnFocus, QVariant::fromValue(focus));
}

// Meant to be called once per pass and handed to each draw. The opening areas alone need a walk
// over all measurements, and repeating that for each one drawn would make the cost grow with the
// square of their number. The values are a snapshot, so a change of scale, style or selection
// needs a new one.
PassInputs gather_pass_inputs(KelvoranQt& win)
{
    PassInputs in;
    in.pxpm = scale_controller::current_scale(win);
    in.policy = current_label_policy(win);
    in.style = ml::label_style_from_json(win.display_section()._measurement_label_style);
    try {
        in.selected = selected_measurement_ids(win);
    } catch (...) {
        // The selection only decides which labels are built, so a failure here still lets the
        // shapes be drawn. A partly filled set is dropped.
        in.selected.clear();
    }
    in.linked_opening_m2 = linked_opening_areas(win);
    in.engine.emplace(quantity_controller::engine(win));
    return in;
}

// The engine's value of a measurement whose drawn value is stored (that value when it fails).
double effective_value_of(const PassInputs& in, const Measurement& m)
{
    try {
        if (in.engine) {
            const double value = in.engine->_effective_measurement_value(m);
            if (std::isfinite(value))
                return value;
        }
    } catch (...) {
        // The stored value stands in.
    }
    // A stored NaN or infinity becomes 0, so the label is planned with a finite number in any
    // case.
    return std::isfinite(m.value) ? m.value : 0.0;
}

namespace {

// Three steps: the height from the seam when one is set and its result is finite, then the item's
// own height, then 0 when that is not finite either.
double wall_height_for(KelvoranQt& win, int index, const Item& item)
{
    if (const auto& height = item_flow_seams(win)._effective_wall_measurement_height_m) {
        try {
            const double h = height(win, index);
            if (std::isfinite(h))
                return h;
        } catch (...) {
            // The item's own height stands in.
        }
    }
    return std::isfinite(item.height) ? item.height : 0.0;
}

} // namespace

namespace {

// Declared ahead because draw_measurement uses it. The definition stands in a later unnamed
// namespace, which within one source file is the same namespace, so both name one function.
QList<QGraphicsItem*> make_count_marker(double x, double y, const Item& item, const QColor& colour);

} // namespace

namespace {

// Used for the full drawing and for the label alone, so both plan with the same scale, wall height
// and deduction. The wall height is looked up for items of type Wall only.
md::DrawInputs draw_inputs_of(KelvoranQt& win, int index, const Item& item, const PassInputs& in)
{
    const Measurement& m = win.takeoff_section().measurements[static_cast<std::size_t>(index)];
    md::DrawInputs inputs;
    inputs.pxpm = in.pxpm;
    inputs.unit_system = win.standard_section().unit_system;
    if (item.typ == QLatin1String("Wall"))
        inputs.wall_height_m = wall_height_for(win, index, item);
    // A measurement that opts out of opening links gets no deduction, even when openings are
    // linked to its id.
    if (!m.exclude_opening_links) {
        if (const auto it = in.linked_opening_m2.find(m.id); it != in.linked_opening_m2.end())
            inputs.linked_opening_m2 = it->second;
    }
    return inputs;
}

// These two kinds are drawn as a symbol around plan.marker instead of along the points in
// plan.outer.
bool is_marked(const md::DrawPlan& plan)
{
    return plan.kind == md::DrawKind::Opening || plan.kind == md::DrawKind::Count;
}

// The symbol of a count or an opening, in scene units, for the labels to keep off.
QRectF marker_of(const md::DrawPlan& plan, const Item& item)
{
    // The half size is the one make_count_marker draws with, so the box fits the symbol: a size of
    // 6 at (100, 50) gives a box 12 by 12 starting at (94, 44). Change both together, or labels
    // will keep off the wrong space.
    const double r = item_visuals::item_count_size(item);
    return QRectF(plan.marker.x - r, plan.marker.y - r, 2 * r, 2 * r);
}

// The label group of a plan with a label, on no scene; nullptr for a plan without one.
QGraphicsItemGroup* make_planned_label(const md::DrawPlan& plan, const Item& item, const PassInputs& in)
{
    // The caller owns the group that is returned until it is put on a scene.
    if (plan.label_text.isEmpty() || !plan.label_anchor)
        return nullptr;
    QGraphicsItemGroup* label = plan_previews::make_outline_label(
        plan.label_text, QPointF(plan.label_anchor->x, plan.label_anchor->y), plan.label_size, true,
        std::nullopt, in.style);
    if (is_marked(plan))
        measurement_label_layout::set_marker(label, marker_of(plan, item));
    return label;
}

} // namespace

// Draws the label without its shapes. The label policy is not asked here, so the caller must have
// decided that the label is wanted. Like the full drawing it stores the planned value in the
// record first, because the engine reads the record when the label's value is fetched. The label
// is tagged but not added to the scene.
QGraphicsItem* draw_measurement_label(KelvoranQt& win, int index, const PassInputs& in)
{
    Measurement& m = win.takeoff_section().measurements[static_cast<std::size_t>(index)];
    const Item* item = item_of(win, m);
    if (win.scene == nullptr || item == nullptr)
        return nullptr;
    const md::DrawInputs inputs = draw_inputs_of(win, index, *item, in);
    md::DrawPlan plan = md::plan_measurement(m, *item, inputs);
    if (plan.kind == md::DrawKind::Nothing)
        return nullptr;
    if (plan.value)
        m.value = *plan.value;
    md::plan_label(plan, m, *item, inputs, effective_value_of(in, m));
    QGraphicsItemGroup* label = make_planned_label(plan, *item, in);
    if (label != nullptr)
        tag_owner(label, m.id);
    return label;
}

// Nothing for a measurement that draws nothing. The graphics go on the scene in registry order,
// which is the order a page is stacked in.
QList<QGraphicsItem*> draw_measurement(KelvoranQt& win, int index, const PassInputs& in, bool attach)
{
    // What is drawn again may lie elsewhere now.
    win._graphics_ui->pick_index.reset();
    QList<QGraphicsItem*> graphics;
    QGraphicsScene* scene = win.scene;
    if (scene == nullptr)
        return graphics;
    // The index is used unchecked and must be a valid position in the measurement list. The
    // reference is not const because the computed value is written back into the record below.
    Measurement& m = win.takeoff_section().measurements[static_cast<std::size_t>(index)];
    const Item* item = item_of(win, m);
    if (item == nullptr)
        return graphics;

    md::DrawInputs inputs = draw_inputs_of(win, index, *item, in);
    // The measurement in vertex edit is treated like a selected one, so the label policy sees both
    // cases the same way.
    ml::LabelSubject subject;
    subject.item_index = m.item_idx;
    subject.item_hidden = win.takeoff_section()._hidden_items.count(m.item_idx) > 0;
    subject.selected_or_edited = in.selected.count(m.id) > 0 || (win._edit_mid && *win._edit_mid == m.id);
    subject.tool_key = ml::measurement_label_tool_key(m, item);
    const bool build_label = ml::should_build_label(in.policy, subject);
    // The label shows the engine's value, which reads the value drawing stores: it comes after.
    inputs.build_label = false;

    md::DrawPlan plan = md::plan_measurement(m, *item, inputs);
    // Nothing is stored in this case: the record keeps the value it had.
    if (plan.kind == md::DrawKind::Nothing)
        return graphics;
    if (plan.value)
        m.value = *plan.value;
    if (build_label)
        md::plan_label(plan, m, *item, inputs, effective_value_of(in, m));

    const QColor line_colour = colour_of(plan.colour);
    switch (plan.kind) {
    case md::DrawKind::Opening:
    case md::DrawKind::Count: {
        // A marker may be more than one graphic, as the cross is two lines. make_count_marker sets
        // no layer, so each part gets the plan's here.
        for (QGraphicsItem* marker : make_count_marker(plan.marker.x, plan.marker.y, *item, line_colour)) {
            marker->setZValue(plan.z);
            graphics << marker;
        }
        break;
    }
    case md::DrawKind::AreaLike:
    case md::DrawKind::Cutout: {
        QAbstractGraphicsShapeItem* shape = nullptr;
        // A polygon item holds a single outline, so an area with holes needs a path item, whose
        // fill rule can leave the holes open.
        if (!plan.holes.empty())
            shape = new QGraphicsPathItem(ring_path(plan.outer, plan.holes));
        else
            shape = new QGraphicsPolygonItem(polygon_of(plan.outer));
        shape->setPen(item_pen(line_colour, plan.line_width));
        shape->setBrush(colour_of(plan.colour, plan.fill_alpha));
        shape->setZValue(plan.z);
        shape->setFlag(QGraphicsItem::ItemIsSelectable, true);
        graphics << shape;
        break;
    }
    case md::DrawKind::Line: {
        // The band goes two layers below the line, at 8 when the line is at 10. It can be neither
        // selected nor pressed, so clicks reach the line or whatever lies under the band.
        if (plan.footprint_width > 0.0) {
            auto* band = new QGraphicsPathItem(footprint_outline(plan.outer, plan.footprint_width));
            QPen pen = item_pen(colour_of(plan.colour, 150), 0.8);
            pen.setStyle(Qt::DashLine);
            band->setPen(pen);
            band->setBrush(colour_of(plan.colour, plan.footprint_fill_alpha));
            band->setZValue(plan.z - 2.0);
            band->setFlag(QGraphicsItem::ItemIsSelectable, false);
            band->setAcceptedMouseButtons(Qt::NoButton);
            band->setData(SLOT_PART, QString::fromLatin1(TAG_WALL_FOOTPRINT));
            graphics << band;
        }
        // The user's own line must show on any drawing at any zoom; the band keeps its true width.
        auto* line = new MinWidthPathItem(open_path(plan.outer), kMinLinePixels);
        line->setPen(item_pen(line_colour, plan.line_width));
        line->setBrush(Qt::NoBrush);
        line->setZValue(plan.z);
        line->setFlag(QGraphicsItem::ItemIsSelectable, true);
        graphics << line;
        break;
    }
    case md::DrawKind::Nothing:
        break;
    }

    // The label is built after the shapes and follows them in the list. A count or opening without
    // one still notes its symbol's box on its first graphic, so that other labels can keep off it;
    // the check for an empty list guards that access.
    if (QGraphicsItem* label = make_planned_label(plan, *item, in))
        graphics << label;
    else if (is_marked(plan) && !graphics.isEmpty())
        measurement_label_layout::set_unlabelled_marker(graphics.front(), marker_of(plan, *item));
    // The holes' edges are drawn once more with their own pen width, half a layer above the fill.
    // Cutouts do not get these extra outlines. They take no mouse buttons, so a click on a hole's
    // edge goes to the graphic below.
    if (plan.kind == md::DrawKind::AreaLike) {
        for (const PointList& hole : plan.holes) {
            auto* outline = new QGraphicsPolygonItem(polygon_of(hole));
            outline->setPen(item_pen(line_colour, plan.hole_outline_width));
            outline->setBrush(Qt::NoBrush);
            outline->setZValue(plan.z + 0.5);
            outline->setAcceptedMouseButtons(Qt::NoButton);
            outline->setData(SLOT_PART, QString::fromLatin1(TAG_HOLE_OUTLINE));
            graphics << outline;
        }
    }
    // Label, band and hole outlines get the owner tag too, so any part leads back to its record.
    // With attach false nothing is added to the scene, and the caller must add the graphics or
    // delete them.
    for (QGraphicsItem* graphic : std::as_const(graphics)) {
        tag_owner(graphic, m.id);
        if (attach)
            scene->addItem(graphic);
    }
    return graphics;
}

namespace {

// The casts are unchecked, so both graphics must really be of the given shape class. adopt_drawing
// makes sure of that by comparing their types first.
template <class Shape> void adopt_shape(QGraphicsItem* kept, QGraphicsItem* fresh)
{
    auto* to = static_cast<Shape*>(kept);
    const auto* from = static_cast<const Shape*>(fresh);
    to->setPen(from->pen());
    to->setBrush(from->brush());
}

} // namespace

// Gives a graphic the drawing of a fresh one of the same kind, as if it had just been drawn: its
// geometry, pen, brush, layer, flags and tags, unmoved, unturned, shown in full and not selected. It
// keeps its place in the scene's stacking order, which a new graphic would take at the top. False,
// and nothing changed, when the two are not of one kind or are labels made of parts.
bool adopt_drawing(QGraphicsItem* kept, QGraphicsItem* fresh)
{
    // The fresh graphic is only read: it is not deleted here and stays the caller's to dispose of.
    // Cases that can fail return before the kept graphic has been touched, so the caller may still
    // replace it after a false.
    if (kept == nullptr || fresh == nullptr || kept->type() != fresh->type())
        return false;
    switch (kept->type()) {
    case QGraphicsPathItem::Type:
        static_cast<QGraphicsPathItem*>(kept)->setPath(static_cast<QGraphicsPathItem*>(fresh)->path());
        adopt_shape<QGraphicsPathItem>(kept, fresh);
        break;
    case QGraphicsPolygonItem::Type:
        static_cast<QGraphicsPolygonItem*>(kept)->setPolygon(
            static_cast<QGraphicsPolygonItem*>(fresh)->polygon());
        static_cast<QGraphicsPolygonItem*>(kept)->setFillRule(
            static_cast<QGraphicsPolygonItem*>(fresh)->fillRule());
        adopt_shape<QGraphicsPolygonItem>(kept, fresh);
        break;
    case QGraphicsEllipseItem::Type: {
        auto* to = static_cast<QGraphicsEllipseItem*>(kept);
        const auto* from = static_cast<QGraphicsEllipseItem*>(fresh);
        to->setRect(from->rect());
        to->setStartAngle(from->startAngle());
        to->setSpanAngle(from->spanAngle());
        adopt_shape<QGraphicsEllipseItem>(kept, fresh);
        break;
    }
    case QGraphicsRectItem::Type:
        static_cast<QGraphicsRectItem*>(kept)->setRect(static_cast<QGraphicsRectItem*>(fresh)->rect());
        adopt_shape<QGraphicsRectItem>(kept, fresh);
        break;
    case QGraphicsLineItem::Type:
        static_cast<QGraphicsLineItem*>(kept)->setLine(static_cast<QGraphicsLineItem*>(fresh)->line());
        static_cast<QGraphicsLineItem*>(kept)->setPen(static_cast<QGraphicsLineItem*>(fresh)->pen());
        break;
    case QGraphicsItemGroup::Type: {
        // A label drawn by one item; a label made of parts is drawn anew.
        auto* to = dynamic_cast<BoxedTextItem*>(kept);
        const auto* from = dynamic_cast<const BoxedTextItem*>(fresh);
        if (to == nullptr || from == nullptr || !kept->childItems().isEmpty() ||
            !fresh->childItems().isEmpty())
            return false;
        to->take_drawing(*from);
        kept->setToolTip(fresh->toolTip());
        break;
    }
    default:
        return false;
    }
    // A caller that wants the measurement to stay selected has to select it again afterwards.
    kept->setSelected(false);
    kept->setFlags(fresh->flags());
    kept->setAcceptedMouseButtons(fresh->acceptedMouseButtons());
    kept->setZValue(fresh->zValue());
    kept->setTransform(fresh->transform());
    kept->setPos(fresh->pos());
    kept->setVisible(fresh->isVisible());
    kept->setOpacity(fresh->opacity());
    // The tags a drawing sets, and the place a preview noted, which a fresh graphic does not have.
    for (const int slot : {SLOT_OWNER, SLOT_ROLE, SLOT_PART, SLOT_PREVIEW_ORIGIN, SLOT_LABEL_MARKER})
        kept->setData(slot, fresh->data(slot));
    return true;
}

// Null when nothing is in edit, when the record is gone and when it lies on another page. The
// first record with the id settles the answer.
const Measurement* edited_measurement_on_page(const KelvoranQt& win)
{
    if (!win._edit_mid)
        return nullptr;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (m.id == *win._edit_mid)
            return on_current_page(win, m) ? &m : nullptr;
    }
    return nullptr;
}

// After either redraw, the measurement in vertex edit keeps one visible label, and its outline.
void keep_edit_label(KelvoranQt& win, const Measurement& m, bool with_outline)
{
    ensure_edit_measurement_label_visible(win, m);
    dedupe_measurement_labels(win, m.id);
    if (!with_outline)
        return;
    try {
        show_measurement_selection_outline(win, m, true);
    } catch (...) {
        // The outline is a help; the label stays either way.
    }
    // Done a second time so that the one visible label also holds after the outline was drawn,
    // whatever that did to the scene.
    ensure_edit_measurement_label_visible(win, m);
    dedupe_measurement_labels(win, m.id);
}

// The comparison is exact, including case: "Roof" is an area type, "roof" is not.
bool is_area_type(const QString& typ)
{
    return typ == QLatin1String("Area") || typ == QLatin1String("Roof") || typ == QLatin1String("Facade") ||
           typ == QLatin1String("Volume");
}

} // namespace internal

using namespace internal;

namespace internal {
namespace {

// The item's size is half the symbol's extent, so a size of 6 gives a symbol 12 wide. The icon
// name is matched without regard to case or outer blanks; an empty or unknown name falls through
// to the circle. Layer and owner tag are left to the caller.
QList<QGraphicsItem*> make_count_marker(double x, double y, const Item& item, const QColor& colour)
{
    const double r = item_visuals::item_count_size(item);
    QString icon = item.count_marker_icon.trimmed().toLower();
    if (icon.isEmpty())
        icon = QStringLiteral("circle");
    // The line width is kept between 1 and 6: an item width of 0.3 is drawn as 1 and one of 9 as
    // 6.
    const QPen pen = item_pen(colour, std::clamp(item_visuals::item_line_width(item, 1.2), 1.0, 6.0));
    const QBrush brush(colour);
    QList<QGraphicsItem*> out;
    const auto add_shape = [&](QAbstractGraphicsShapeItem* shape) {
        shape->setPen(pen);
        shape->setBrush(brush);
        out << shape;
    };
    if (icon == QLatin1String("square")) {
        add_shape(new QGraphicsRectItem(x - r, y - r, 2 * r, 2 * r));
    } else if (icon == QLatin1String("diamond")) {
        // Scene y grows downwards, so y - r is the top corner, here and in the triangle.
        add_shape(new QGraphicsPolygonItem(
            QPolygonF({QPointF(x, y - r), QPointF(x + r, y), QPointF(x, y + r), QPointF(x - r, y)})));
    } else if (icon == QLatin1String("triangle")) {
        add_shape(new QGraphicsPolygonItem(
            QPolygonF({QPointF(x, y - r), QPointF(x + r, y + r), QPointF(x - r, y + r)})));
    } else if (icon == QLatin1String("cross")) {
        // The cross has no area to fill, so it bypasses add_shape and takes the pen only.
        for (const QLineF& segment :
             {QLineF(x - r, y - r, x + r, y + r), QLineF(x - r, y + r, x + r, y - r)}) {
            auto* line = new QGraphicsLineItem(segment);
            line->setPen(pen);
            out << line;
        }
    } else {
        add_shape(new QGraphicsEllipseItem(x - r, y - r, 2 * r, 2 * r));
    }
    for (QGraphicsItem* graphic : std::as_const(out))
        graphic->setFlag(QGraphicsItem::ItemIsSelectable, true);
    return out;
}

} // namespace
} // namespace internal

// The scene owns the graphics from here on. They carry no owner tag, so owner_of finds no
// measurement for them unless the caller sets one.
QList<QGraphicsItem*> add_count_marker(QGraphicsScene& scene, double x, double y, const Item& item,
                                       const QColor& colour)
{
    QList<QGraphicsItem*> out = make_count_marker(x, y, item, colour);
    for (QGraphicsItem* graphic : std::as_const(out))
        scene.addItem(graphic);
    return out;
}

// The type is checked before the conversion because toInt gives 0 for missing data, which would
// make any untagged graphic look like part of measurement 0. A text such as "12" is refused for
// the same reason.
std::optional<int> owner_of(const QGraphicsItem* graphic)
{
    if (graphic == nullptr)
        return std::nullopt;
    const QVariant owner = graphic->data(SLOT_OWNER);
    const int type = owner.typeId();
    if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
        type == QMetaType::ULongLong)
        return owner.toInt();
    return std::nullopt;
}

bool is_measurement_graphic(const QGraphicsItem* graphic)
{
    return owner_of(graphic).has_value();
}

bool is_label_graphic(const QGraphicsItem* graphic)
{
    return graphic != nullptr && graphic->data(SLOT_ROLE).toString() == QLatin1String(TAG_LABEL);
}

// Adds to the selection and does not clear what was selected before. Ids without graphics are
// passed over. Wall bands and hole outlines are not selectable, so they are skipped and the main
// shape carries the selection.
void select_measurement_graphics(KelvoranQt& win, const std::vector<int>& ids)
{
    for (const int id : ids) {
        const auto it = win._graphics_by_mid.find(id);
        if (it == win._graphics_by_mid.end())
            continue;
        for (QGraphicsItem* graphic : it->second) {
            if (graphic != nullptr && (graphic->flags() & QGraphicsItem::ItemIsSelectable))
                graphic->setSelected(true);
        }
    }
}

// Selected labels are ignored; only other graphics of a measurement make it count. The set folds
// several graphics of one measurement into a single id, such as the two lines of a cross. The
// measurement in vertex edit is included even when none of its graphics is selected.
std::set<int> selected_measurement_ids(const KelvoranQt& win)
{
    std::set<int> ids;
    if (win.scene != nullptr) {
        for (const QGraphicsItem* graphic : win.scene->selectedItems()) {
            if (is_measurement_graphic(graphic) && !is_label_graphic(graphic))
                ids.insert(graphic->data(SLOT_OWNER).toInt());
        }
    }
    if (win._edit_mid)
        ids.insert(*win._edit_mid);
    return ids;
}

ml::LabelPolicy current_label_policy(const KelvoranQt& win)
{
    ml::LabelPolicy policy;
    policy.mode = ml::normalize_label_mode(win.display_section()._measurement_label_mode);
    policy.tools = win.display_section()._measurement_label_tools;
    policy.focus_items = window_focus_sets(win).focus;
    policy.suppress_labels = win._suppress_measurement_labels;
    try {
        // Counted only as far as the limit: every redraw of a single measurement asks.
        const int limit = ml::effective_label_limit(win._graphics_ui->_measurement_label_build_limit);
        // Counting to one past the limit is enough to decide: with a limit of 300 the count stops
        // at 301, which makes the page heavy, while exactly 300 does not. At INT_MAX the addition
        // would overflow, so the limit itself is passed and the page is not heavy.
        policy.heavy_page = page_drawable_count(win, limit < INT_MAX ? limit + 1 : limit) > limit;
    } catch (...) {
        // When the count fails, the page is treated as an ordinary one.
        policy.heavy_page = false;
    }
    return policy;
}

// ---- Registration -------------------------------------------------------------------------------

void register_seams(KelvoranQt& win)
{
    // The functions capture nothing and receive the window as an argument, so the stored seams
    // hold no reference to the one they were registered with.
    item_flow_seams(win)._rebuild_measurement_graphics = [](KelvoranQt& w) { redraw_page_measurements(w); };
    item_flow_seams(win)._redraw_single_measurement = [](KelvoranQt& w, int index) {
        redraw_single_measurement(w, index);
    };
}

void on_change(KelvoranQt& win, Change changes)
{
    // Only a shown page leads to a redraw here; other changes are ignored.
    if (!any_of(changes, Change::PageShown))
        return;
    // Another page than the one drawn last, with many measurements: in steps. The same page drawn
    // again (an undo, a visibility or quality change) is redrawn at once, as its callers expect.
    const bool switched =
        !win.pdf_section().current_pdf ||
        win._graphics_ui->drawn_page !=
            std::pair<QString, int>(*win.pdf_section().current_pdf, win.pdf_section().current_page);
    // While a handle is being dragged the page is redrawn at once, even after a switch. The lower
    // bound of 1 matters for a setting of 0 or less: an empty page would otherwise satisfy 0 >= 0
    // and take the stepwise way for nothing.
    if (switched && win._drag_handle == nullptr &&
        page_drawable_count(win) >= std::max(1, win._graphics_ui->page_rebuild_min_measurements))
        redraw_page_in_steps(win);
    else
        redraw_page_measurements(win);
}

// Returns the window's own set, not a copy: changes made through it take effect directly but
// redraw nothing by themselves.
std::set<int>& finish_overlap_focus_ids(KelvoranQt& win)
{
    return win._graphics_ui->_finish_overlap_focus_ids;
}

const std::set<int>& finish_overlap_focus_ids(const KelvoranQt& win)
{
    return win._graphics_ui->_finish_overlap_focus_ids;
}

// Kept apart from the focus ids, so changing one set leaves the other as it is.
std::set<int>& finish_overlap_problem_ids(KelvoranQt& win)
{
    return win._graphics_ui->_finish_overlap_problem_ids;
}

} // namespace kelvoran::ui::measurement_graphics
