/*
 * Draws the temporary graphics of a measurement in progress: rubber lines, a translucent polygon
 * and a text label with the value so far. A pointer move enters at update_drawing_preview, which
 * constrains the point, picks segments or a single line by the mode's preview rule, and then
 * rebuilds the label from preview_text_input. The graphics are held as pointers on the window and
 * belong to its scene, so they are removed through remove_graphic or reused only while they are
 * still in that scene. A page change drops the collected points together with their graphics.
 */
#include "kelvoran/ui/measuring/plan_previews.h"

#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/measuring/measurement_label_layout.h"

#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPen>
#include <QPolygonF>
#include <QPushButton>

namespace kelvoran::ui::plan_previews {

namespace {

constexpr double kLabelZ = 90.0;
// The widest line of a label, in pixels: wide enough for a wall's quantities, not for a name of any length.
constexpr double kMaxLabelLinePixels = 960.0;
// Labels are measured line by line only above 960 - 64 = 896 pixels.
constexpr double kLabelWidthMargin = 64.0;

// Graphics the scene has already dropped are only forgotten. The window forgets its temporary
// graphics before it clears the scene, so a pointer held here is never one the scene deleted.
template <class T> void remove_graphic(QGraphicsScene* scene, T*& item)
{
    // An item in another scene, or in none, is not deleted here; its pointer is only set to null.
    // The item must still be alive, since its scene is asked for.
    if (item != nullptr && scene != nullptr && item->scene() == scene) {
        scene->removeItem(item);
        delete item;
    }
    item = nullptr;
}

// Null when no item is active or the index no longer fits the list. The pointer leads into the
// item list, so it must not be kept across a change of that list.
const Item* active_item(const KelvoranQt& win)
{
    if (!win.active_item_index)
        return nullptr;
    const int index = *win.active_item_index;
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size())
        return nullptr;
    return &win.takeoff_section().items[static_cast<std::size_t>(index)];
}

void remove_rubber_items(KelvoranQt& win)
{
    // The loop variable is a copy, so remove_graphic nulls only that copy; clearing the list
    // afterwards is what drops the dangling pointers.
    for (QGraphicsItem* item : std::as_const(win._rubber_items))
        remove_graphic(win.scene, item);
    win._rubber_items.clear();
}

} // namespace

QPolygonF polygon_of(const PointList& points)
{
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const Point& p : points)
        polygon << QPointF(p.x, p.y);
    return polygon;
}

// Builds the label without a scene: the caller owns the returned group until it is added to one. A
// missing z places it at 90, above the preview lines at 9 and the polygon at 5.
QGraphicsItemGroup* make_outline_label(const QString& text, const QPointF& pos, std::optional<int> size,
                                       bool ignore_transform, std::optional<double> z,
                                       const measurement_labels::LabelStyle& style)
{
    QFont font(style.font_family);
    font.setPointSize(measurement_labels::label_point_size(style, size));
    font.setBold(style.bold);
    // A name of any length keeps its label a readable box; the whole text is its tooltip.
    const QString shown = measurement_labels::displayable_label_text(text);
    // Set when the shown text differs from the given one, here or by the eliding below; only then
    // does the label carry a tooltip.
    bool cut = shown != text;
    const double pad = style.padding;
    QBrush box_brush(Qt::NoBrush);
    if (style.background_enabled) {
        QColor fill(style.background_color);
        fill.setAlpha(style.background_opacity);
        box_brush = QBrush(fill);
    }
    QPen box_pen(Qt::NoPen);
    if (style.border_enabled && style.border_width > 0.0) {
        QColor border(style.border_color);
        border.setAlpha(style.border_opacity);
        box_pen = QPen(border);
        box_pen.setWidthF(style.border_width);
        // A cosmetic pen keeps the border the same width on screen at any zoom.
        box_pen.setCosmetic(true);
    }
    const QBrush ink(QColor(style.text_color));
    BoxedTextItem* group = measurement_label_layout::make_label(shown, font, ink, pad, box_pen, box_brush);
    // The laid-out text says how wide its widest line runs (its trailing spaces aside, hence the
    // margin): only a label near the widest measures its lines, and is made again cut.
    if (group->text_rect().width() > kMaxLabelLinePixels - kLabelWidthMargin) {
        QStringList lines = shown.split(QLatin1Char('\n'));
        const QFontMetricsF metrics(font);
        bool elided = false;
        for (QString& line : lines) {
            // Only the lines that are too wide are cut. With a text width of 930 the lines are
            // measured but all fit, so the first group stays; a line of 1000 is elided to 960 and
            // the group is built again.
            if (metrics.horizontalAdvance(line) <= kMaxLabelLinePixels)
                continue;
            line = metrics.elidedText(line, Qt::ElideRight, kMaxLabelLinePixels);
            elided = true;
        }
        if (elided) {
            // No scene holds the group yet, so it can be deleted directly.
            delete group;
            group = measurement_label_layout::make_label(lines.join(QLatin1Char('\n')), font, ink, pad,
                                                         box_pen, box_brush);
            cut = true;
        }
    }
    if (cut)
        group->setToolTip(text);
    group->setPos(pos);
    group->setData(1, QStringLiteral("label"));
    // Presses on the label pass through to what lies beneath it, so it does not block clicks on
    // the plan.
    group->setAcceptedMouseButtons(Qt::NoButton);
    group->setFlag(QGraphicsItem::ItemIsSelectable, false);
    group->setFlag(QGraphicsItem::ItemIgnoresTransformations, ignore_transform);
    group->setZValue(z.value_or(kLabelZ));
    return group;
}

// Adding the group hands its ownership to the scene.
QGraphicsItemGroup* add_outline_label(QGraphicsScene& scene, const QString& text, const QPointF& pos,
                                      std::optional<int> size, bool ignore_transform, std::optional<double> z,
                                      const measurement_labels::LabelStyle& style)
{
    QGraphicsItemGroup* group = make_outline_label(text, pos, size, ignore_transform, z, style);
    scene.addItem(group);
    return group;
}

// Returns null without a scene. The style is read from the display section on each call, so a
// changed style applies to the next label made.
QGraphicsItemGroup* add_outline_label(KelvoranQt& win, const QString& text, const QPointF& pos,
                                      std::optional<int> size, bool ignore_transform, std::optional<double> z)
{
    if (win.scene == nullptr)
        return nullptr;
    return add_outline_label(
        *win.scene, text, pos, size, ignore_transform, z,
        measurement_labels::label_style_from_json(win.display_section()._measurement_label_style));
}

// Meant for immediate use: the services hold the window by reference and active_item points into
// the item list, so the result must outlive neither.
PreviewTextInput preview_text_input(KelvoranQt& win, PointList points)
{
    PreviewTextInput input;
    // The label shows what the finisher would store: a wall's area comes from its effective height
    // (floor heights and offsets included), not from the polyline length alone.
    input.services.effective_value = [&win](const Measurement& m) -> std::optional<double> {
        return quantity_controller::engine(win)._effective_measurement_value(m);
    };
    input.services.wall_height_m = [&win](const Measurement& m) -> std::optional<double> {
        // One engine serves both calls and stays alive while the item it returned is in use.
        const QuantityEngine e = quantity_controller::engine(win);
        const Item* item = e.item_for(m);
        if (item == nullptr)
            return std::nullopt;
        return e._effective_wall_measurement_height_m(m, *item);
    };
    input.services.earthwork_text = [&win](std::optional<ToolMode> mode, const PointList& pts, double pxpm) {
        return earthwork_tools::preview_text(win, mode, pts, pxpm);
    };
    input.mode = win.mode;
    input.points = std::move(points);
    input.pxpm = scale_controller::current_scale(win);
    input.unit_system = win.standard_section().unit_system;
    input.active_item = active_item(win);
    // The index is -1 when there is no valid active item, even if the window still holds an index
    // out of range.
    input.active_item_index = input.active_item ? *win.active_item_index : -1;
    input.pdf_path = win.pdf_section().current_pdf.value_or(QString());
    input.page_index = win.pdf_section().current_page;
    return input;
}

void clear_preview_label(KelvoranQt& win)
{
    remove_graphic(win.scene, win._temp_preview_label);
}

void set_preview_label(KelvoranQt& win, const QString& text, std::optional<QPointF> pos)
{
    // The old label goes first, so an empty text or a missing position simply leaves no label.
    clear_preview_label(win);
    if (text.isEmpty() || !pos || win.scene == nullptr)
        return;
    guarded_step(win, "_set_preview_label", [&] {
        QGraphicsItemGroup* label =
            add_outline_label(win, text, *pos + QPointF(kPreviewLabelOffsetX, kPreviewLabelOffsetY),
                              kPreviewLabelSize, true, kPreviewLabelZ);
        // Slot 0 carries the preview tag; slot 1 already holds "label" from make_outline_label.
        label->setData(0, QString::fromLatin1(kPreviewLabelTag));
        win._temp_preview_label = label;
    });
}

void set_preview_line(KelvoranQt& win, std::optional<QLineF> line)
{
    // No line also means no label, because the label describes the line being drawn.
    if (!line) {
        remove_graphic(win.scene, win._temp_preview_line);
        clear_preview_label(win);
        return;
    }
    if (win.scene == nullptr)
        return;
    // Moving the existing line avoids making a new scene item on each pointer move.
    if (win._temp_preview_line != nullptr && win._temp_preview_line->scene() == win.scene) {
        win._temp_preview_line->setLine(*line);
        return;
    }
    QPen pen(Qt::cyan);
    pen.setWidthF(1.5);
    pen.setStyle(Qt::DashLine);
    win._temp_preview_line = win.scene->addLine(*line, pen);
    win._temp_preview_line->setZValue(9);
}

void set_preview_poly(KelvoranQt& win, std::optional<PointList> points)
{
    if (!points) {
        remove_graphic(win.scene, win._temp_preview_poly);
        clear_preview_label(win);
        return;
    }
    if (win.scene == nullptr)
        return;
    const QPolygonF polygon = polygon_of(*points);
    // Reuse changes only the shape: the colour stays that of the item active when the polygon was
    // made, until the polygon is removed.
    if (win._temp_preview_poly != nullptr && win._temp_preview_poly->scene() == win.scene) {
        win._temp_preview_poly->setPolygon(polygon);
        return;
    }
    const Item* item = active_item(win);
    const Rgb rgb = item ? item->color : kPreviewPolygonFallbackColor;
    QColor colour(rgb.r, rgb.g, rgb.b);
    QPen pen(colour);
    pen.setWidthF(1.0);
    // The pen has already copied the opaque colour, so only the fill turns translucent.
    colour.setAlpha(kPreviewPolygonAlpha);
    win._temp_preview_poly = win.scene->addPolygon(polygon, pen, QBrush(colour));
    win._temp_preview_poly->setZValue(5);
}

// The pointer counts as one more point after the collected ones. With fewer than two points in
// total the rubber lines are left as they are.
void update_poly_preview_fill(KelvoranQt& win, std::optional<QPointF> current)
{
    PointList pts = win._temp_points;
    if (current)
        pts.push_back(Point{current->x(), current->y()});
    if (pts.size() >= 2 && win.scene != nullptr) {
        const std::size_t segments = pts.size() - 1;
        // The segments between clicked points stay; only the pointer's own segment moves, so a move
        // costs one line whatever the number of points.
        const bool reuse =
            static_cast<std::size_t>(win._rubber_items.size()) == segments &&
            std::all_of(win._rubber_items.cbegin(), win._rubber_items.cend(), [&](QGraphicsItem* g) {
                // The type check is what makes the static_cast to a line item below valid.
                return g->type() == QGraphicsLineItem::Type && g->scene() == win.scene;
            });
        if (reuse) {
            auto* last = static_cast<QGraphicsLineItem*>(win._rubber_items.back());
            last->setLine(QLineF(pts[segments - 1].x, pts[segments - 1].y, pts[segments].x, pts[segments].y));
            // The earlier ones follow the collected points, which do not change on a move.
        } else {
            remove_rubber_items(win);
            QPen pen(Qt::cyan);
            pen.setWidthF(1.2);
            for (std::size_t i = 0; i < segments; ++i) {
                QGraphicsLineItem* segment =
                    win.scene->addLine(QLineF(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y), pen);
                segment->setZValue(9);
                win._rubber_items.append(segment);
            }
        }
    }
    const Item* item = active_item(win);
    const bool line_item =
        item && (item->typ == QLatin1String("Linear") || item->typ == QLatin1String("Wall"));
    // No area is filled for linear earthworks, for fewer than three points, or for a Linear or
    // Wall item outside mode Phase. Calling remove_graphic directly keeps the label, which
    // set_preview_poly without points would clear too.
    if (win.mode == ToolMode::EarthworkLinear || (win.mode != ToolMode::Phase && line_item) ||
        pts.size() < 3) {
        remove_graphic(win.scene, win._temp_preview_poly);
        return;
    }
    set_preview_poly(win, pts);
}

void update_live_preview_label(KelvoranQt& win, std::optional<QPointF> current)
{
    if (!current) {
        clear_preview_label(win);
        return;
    }
    // The pointer joins a copy of the points, so the label shows the value as if the user clicked
    // there, while the collected points stay unchanged.
    PointList pts = win._temp_points;
    pts.push_back(Point{current->x(), current->y()});
    set_preview_label(win, preview_measure_text(preview_text_input(win, std::move(pts))), current);
}

// Measures the collected points alone and uses pos only to place the label. It suits the moment
// after a click, when the point at pos has already been collected and would otherwise be counted
// twice.
void refresh_live_preview_label_at(KelvoranQt& win, std::optional<QPointF> pos)
{
    set_preview_label(win, preview_measure_text(preview_text_input(win, win._temp_points)), pos);
}

void update_drawing_preview(KelvoranQt& win, const QPointF& pointer)
{
    if (win._temp_points.empty())
        return;
    const PreviewRule rule = traits_of(win.mode).preview_rule;
    if (rule == PreviewRule::None)
        return;
    // The line and the label both use the constrained point, so the value shown belongs to the
    // line drawn rather than to the raw pointer.
    const Point p =
        constrained_pointer_point(win.mode, Point{pointer.x(), pointer.y()}, win._temp_points,
                                  tool_controller::ortho_switches(win), tool_controller::ortho_reach(win));
    const QPointF at(p.x, p.y);
    if (rule == PreviewRule::SegmentsAndPolygon) {
        update_poly_preview_fill(win, at);
    } else {
        // LineFromLast continues from the newest point; the other single-line rules measure from
        // the first.
        const Point anchor =
            rule == PreviewRule::LineFromLast ? win._temp_points.back() : win._temp_points.front();
        set_preview_line(win, QLineF(anchor.x, anchor.y, at.x(), at.y()));
    }
    update_live_preview_label(win, at);
}

void clear_auto_rect(KelvoranQt& win)
{
    remove_graphic(win.scene, win._auto_rect_item);
    // The start corner goes with the rectangle, so a later drag does not continue from an old
    // corner.
    win._auto_rect_start.reset();
}

void clear_drawing_tool_graphics(KelvoranQt& win)
{
    tool_controller::clear_temp_graphics(win);
    clear_auto_rect(win);
}

void on_page_change(KelvoranQt& win, Change)
{
    const QString key = win.pdf_section().current_pdf.value_or(QString());
    // Rotation is part of the key: turning page 2 from 0 to 90 degrees counts as another page,
    // because points collected before the turn no longer lie on the same spots of the drawing.
    const std::tuple<QString, int, int> shown{key, win.pdf_section().current_page,
                                              win.pdf_section()._pdf_state.rotation_of(key)};
    const bool same_page = win._temp_points_page == shown;
    // Recorded before the early return, even with no points collected, so that points drawn later
    // are compared with the page they were drawn on.
    win._temp_points_page = shown;
    // The same page drawn again keeps the drawing going.
    if (same_page || win._temp_points.empty())
        return;
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
    set_status(win, QString::fromLatin1(kDroppedPointsStatus));
}

} // namespace kelvoran::ui::plan_previews
