#include "kelvoran/ui/earthworks/earthwork_graphics.h"

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_plan.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/window/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStyle>
#include <QStyleOptionGraphicsItem>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>

namespace kelvoran::ui::earthwork_graphics {

namespace {

using measurement_graphics::SLOT_OWNER;
using measurement_graphics::SLOT_ROLE;

QColor colour(const Rgb& c, int alpha = 255)
{
    return QColor(std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255),
                  std::clamp(alpha, 0, 255));
}

QPainterPath path_of(const EarthworkPlanPath& plan)
{
    QPainterPath path;
    for (const PointList& part : plan.parts) {
        if (part.empty())
            continue;
        path.moveTo(part.front().x, part.front().y);
        for (std::size_t i = 1; i < part.size(); ++i)
            path.lineTo(part[i].x, part[i].y);
        if (plan.closed)
            path.closeSubpath();
    }
    return path;
}

std::size_t vertex_total(const std::vector<PointList>& parts)
{
    std::size_t vertices = 0;
    for (const PointList& part : parts)
        vertices += part.size();
    return vertices;
}

// The points a DetailedPathItem of these parts paints through at that many pixels per unit.
std::vector<PointList> painted_parts(const std::vector<PointList>& parts, double scale)
{
    if (vertex_total(parts) <= kDetailedPathFrom)
        return parts;
    std::vector<PointList> painted;
    painted.reserve(parts.size());
    for (const PointList& part : parts)
        painted.push_back(points_at_scale(part, scale));
    return painted;
}

// How far past a segment the stroke of this pen reaches, with its joins and caps and a margin for
// antialiasing, in units of a painter of that many pixels per unit.
double stroke_reach(const QPen& pen, double scale)
{
    const double width = pen.widthF() > 0.0 ? pen.widthF() : 1.0;
    const double half = pen.isCosmetic() || !(pen.widthF() > 0.0) ? width / 2.0 / scale : width / 2.0;
    return 1.5 * half + 2.0 / scale;
}

// Whether a stroke of this pen can be cut into the segments near a part of the view and still
// paint that part as the whole path would: a dash runs on along the whole path, and a mitre
// reaches far past its vertex.
bool cuttable(const QPen& pen)
{
    return pen.style() == Qt::SolidLine && pen.joinStyle() != Qt::MiterJoin &&
           pen.joinStyle() != Qt::SvgMiterJoin;
}

// Where two paths of the same parts differ: the box of the segments one of them draws and the
// other does not (a point for a segment of no length).
struct Span
{
    bool changed = false;
    QRectF box;
};

// None when that cannot be told.
std::optional<Span> changed_span(const std::vector<PointList>& before, const std::vector<PointList>& after,
                                 bool closed)
{
    if (before.size() != after.size())
        return std::nullopt;
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    double right = -left;
    double bottom = -left;
    const auto take = [&](const Point& p) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    };
    bool changed = false;
    for (std::size_t k = 0; k < before.size(); ++k) {
        const PointList& o = before[k];
        const PointList& n = after[k];
        const std::size_t shortest = std::min(o.size(), n.size());
        std::size_t prefix = 0;
        while (prefix < shortest && o[prefix] == n[prefix])
            ++prefix;
        if (prefix == o.size() && o.size() == n.size())
            continue;
        std::size_t suffix = 0;
        while (suffix < shortest - prefix && o[o.size() - 1 - suffix] == n[n.size() - 1 - suffix])
            ++suffix;
        changed = true;
        // The points that differ and the ones on either side of them, whose segments to them differ.
        for (const PointList* points : {&o, &n}) {
            if (points->empty())
                continue;
            const std::size_t first = prefix > 0 ? prefix - 1 : 0;
            const std::size_t last = std::min(points->size() - suffix, points->size() - 1);
            for (std::size_t i = first; i <= last; ++i)
                take((*points)[i]);
            // A closed part's last segment runs back to its first point.
            if (closed && (prefix == 0 || suffix == 0)) {
                take(points->front());
                take(points->back());
            }
        }
    }
    if (!changed)
        return Span{};
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom))
        return std::nullopt;
    return Span{true, QRectF(QPointF(left, top), QPointF(right, bottom))};
}

// The segments of these parts whose stroke can reach `near`, each run of them a subpath, a closed
// part's run through its first point unbroken; the whole path when every segment can.
QPainterPath path_near(const std::vector<PointList>& parts, bool closed, const QRectF& near,
                       const QPainterPath& whole)
{
    QPainterPath path;
    bool all = true;
    for (const PointList& part : parts) {
        const std::size_t n = part.size();
        if (n < 2)
            continue;
        const std::size_t segments = closed ? n : n - 1;
        const auto reaches = [&](std::size_t i) {
            const Point& a = part[i];
            const Point& b = part[(i + 1) % n];
            return std::max(a.x, b.x) >= near.left() && std::min(a.x, b.x) <= near.right() &&
                   std::max(a.y, b.y) >= near.top() && std::min(a.y, b.y) <= near.bottom();
        };
        std::vector<char> kept(segments);
        std::size_t count = 0;
        for (std::size_t i = 0; i < segments; ++i)
            count += (kept[i] = reaches(i) ? 1 : 0);
        if (count == segments) {
            path.moveTo(part.front().x, part.front().y);
            for (std::size_t i = 1; i < n; ++i)
                path.lineTo(part[i].x, part[i].y);
            if (closed)
                path.closeSubpath();
            continue;
        }
        all = false;
        if (count == 0)
            continue;
        // From a kept segment after one left out, so that a run through the closing segment is
        // one subpath, joined at the first point as the whole path joins it.
        std::size_t start = 0;
        if (closed) {
            while (!(kept[start] && !kept[(start + segments - 1) % segments]))
                ++start;
        }
        bool open = false;
        for (std::size_t step = 0; step < segments; ++step) {
            const std::size_t i = (start + step) % segments;
            if (!kept[i]) {
                open = false;
                continue;
            }
            if (!open)
                path.moveTo(part[i].x, part[i].y);
            const Point& b = part[(i + 1) % n];
            path.lineTo(b.x, b.y);
            open = true;
        }
    }
    return all ? whole : path;
}

} // namespace

DetailedPathItem::DetailedPathItem(const std::vector<PointList>& parts, bool closed)
{
    // The view then says which part of the path a paint draws.
    setFlag(ItemUsesExtendedStyleOption, true);
    set_parts(parts, closed);
}

void DetailedPathItem::set_parts(const std::vector<PointList>& parts, bool closed)
{
    EarthworkPlanPath plan;
    plan.parts = parts;
    plan.closed = closed;
    // The scene asks for the old bounds while the path changes: the old parts still answer them.
    setPath(path_of(plan));
    parts_ = parts;
    closed_ = closed;
    drawn_scale_ = 0.0;
    bounds_.reset();
    // The slope sides of a long outline are thousands of separate segments, each far shorter than
    // a pixel: nothing within a segment to thin, and thinned across segments the side would paint
    // darker, Qt inking a segment under a pixel the less the shorter it is. They stay as drawn
    // through a drag step of their earthwork, so the view paints them once and then repaints
    // from that picture.
    setCacheMode(parts.size() >= kCachedPartsFrom ? DeviceCoordinateCache : NoCache);
}

QRectF DetailedPathItem::boundingRect() const
{
    const QPen& outline = pen();
    const double width = outline.widthF();
    std::size_t elements = 0;
    for (const PointList& part : parts_) {
        if (!part.empty())
            elements += part.size() + (closed_ && part.size() > 1 && part.front() != part.back() ? 1 : 0);
    }
    // Qt strokes a pen of no width as one of a hair's width, and other caps and joins reach
    // farther than the segments' sides; a path set other than through set_parts is not ours.
    if (outline.style() == Qt::NoPen || !(width > 0.0) || !std::isfinite(width) ||
        outline.capStyle() != Qt::FlatCap || outline.joinStyle() != Qt::BevelJoin ||
        static_cast<std::size_t>(path().elementCount()) != elements)
        return QGraphicsPathItem::boundingRect();
    if (bounds_ && bounds_width_ == width)
        return *bounds_;
    // The stroke of a segment under a flat cap and a bevelled join reaches half the pen's width to
    // either side of its two ends, and Qt adds the path itself to it.
    const double half = width / 2.0;
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    double right = -left;
    double bottom = -left;
    const auto take = [&](double x, double y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    };
    const auto segment = [&](const Point& a, const Point& b) {
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        if (!(length > 0.0))
            return;
        const double nx = -dy / length * half;
        const double ny = dx / length * half;
        take(a.x + nx, a.y + ny);
        take(a.x - nx, a.y - ny);
        take(b.x + nx, b.y + ny);
        take(b.x - nx, b.y - ny);
    };
    for (const PointList& part : parts_) {
        for (const Point& p : part)
            take(p.x, p.y);
    }
    // A segment's stroke reaches no farther than half the width from its ends: one whose ends lie
    // farther than that inside the vertices' bounds cannot widen them, and its sides are not
    // worked out (a square root and a division each, most of a drag step's paint of 100,000
    // vertices). The spare margin covers the rounding of the sides' offsets.
    const double vertex_left = left;
    const double vertex_top = top;
    const double vertex_right = right;
    const double vertex_bottom = bottom;
    const double magnitude = std::max({1.0, std::abs(left), std::abs(top), std::abs(right), std::abs(bottom)});
    const double inside = half * (1.0 + 1e-6) + 1e-9 * magnitude;
    const auto deep_inside = [&](const Point& p) {
        return p.x - vertex_left > inside && vertex_right - p.x > inside && p.y - vertex_top > inside &&
               vertex_bottom - p.y > inside;
    };
    const auto reach = [&](const Point& a, const Point& b) {
        if (!deep_inside(a) || !deep_inside(b))
            segment(a, b);
    };
    for (const PointList& part : parts_) {
        for (std::size_t i = 0; i + 1 < part.size(); ++i)
            reach(part[i], part[i + 1]);
        if (closed_ && part.size() > 1)
            reach(part.back(), part.front());
    }
    if (!(left <= right) || !(top <= bottom))
        return QGraphicsPathItem::boundingRect();
    bounds_ = QRectF(QPointF(left, top), QPointF(right, bottom));
    bounds_width_ = width;
    return *bounds_;
}

void DetailedPathItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const std::size_t vertices = vertex_total(parts_);
    const double scale =
        painter != nullptr ? std::sqrt(std::abs(painter->worldTransform().determinant())) : 0.0;
    // A selected outline keeps Qt's own painting, its selection frame included.
    if (painter == nullptr || vertices <= kDetailedPathFrom ||
        (option != nullptr && (option->state & QStyle::State_Selected)) || !(scale > 0.0) ||
        !std::isfinite(scale)) {
        QGraphicsPathItem::paint(painter, option, widget);
        return;
    }
    if (scale != drawn_scale_) {
        EarthworkPlanPath plan;
        plan.closed = closed_;
        plan.parts = painted_parts(parts_, scale);
        drawn_ = path_of(plan);
        drawn_parts_ = std::move(plan.parts);
        drawn_scale_ = scale;
    }
    painter->setPen(pen());
    painter->setBrush(brush());
    // A paint of part of the view (a drag step's) strokes the segments near it alone: those
    // farther than the stroke reaches put no pixel there. A fill needs its whole outline.
    if (option != nullptr && option->exposedRect.isValid() && brush().style() == Qt::NoBrush &&
        cacheMode() == NoCache && cuttable(pen()) && !option->exposedRect.contains(boundingRect())) {
        const double reach = stroke_reach(pen(), scale);
        painter->drawPath(path_near(drawn_parts_, closed_,
                                    option->exposedRect.adjusted(-reach, -reach, reach, reach), drawn_));
        return;
    }
    painter->drawPath(drawn_);
}

bool DetailedPathItem::move_parts(const std::vector<PointList>& parts, bool closed)
{
    QGraphicsScene* const in = scene();
    if (in == nullptr || closed != closed_ || parts.size() != parts_.size() || isSelected() ||
        cacheMode() != NoCache || !cuttable(pen()) || vertex_total(parts) <= kDetailedPathFrom)
        return false;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (parts[k].size() != parts_[k].size())
            return false;
    }
    const QList<QGraphicsView*> views = in->views();
    // What each view shown repaints: the segments that differ as it paints them, at its scale, and
    // the moved vertices' own, so that it paints the path again and Qt notes where it stands.
    const std::optional<Span> moved = changed_span(parts_, parts, closed);
    if (!moved)
        return false;
    if (!moved->changed)
        return true;
    std::vector<std::pair<QGraphicsView*, QRect>> repaints;
    // The parts as the last view looked at paints them, kept for its next paint.
    std::optional<std::pair<double, std::vector<PointList>>> painted;
    for (QGraphicsView* view : views) {
        if (!view->isVisible())
            continue;
        const QTransform device = deviceTransform(view->viewportTransform());
        const double scale = std::sqrt(std::abs(device.determinant()));
        if (!(scale > 0.0) || !std::isfinite(scale) || device.type() > QTransform::TxScale)
            return false;
        std::vector<PointList> after = painted_parts(parts, scale);
        const std::optional<Span> span = changed_span(
            scale == drawn_scale_ ? drawn_parts_ : painted_parts(parts_, scale), after, closed);
        if (!span)
            return false;
        painted.emplace(scale, std::move(after));
        const double reach = stroke_reach(pen(), scale);
        std::optional<QRectF> area;
        for (const Span* changed : {&*span, &*moved}) {
            if (!changed->changed)
                continue;
            const QRectF box = changed->box.adjusted(-reach, -reach, reach, reach);
            area = area ? area->united(box) : box;
        }
        if (!area)
            continue;
        // Two pixels more, as Qt adds to an item's own update for antialiasing.
        repaints.emplace_back(view, device.mapRect(*area).toAlignedRect().adjusted(-2, -2, 2, 2));
    }
    // Whatever else of the scene waits to be repainted goes first, the views as they update.
    QCoreApplication::sendPostedEvents(in, QEvent::MetaCall);
    // The path and its bounds change in full, for the scene's index, picking and the next
    // redraw; the views are kept from repainting the bounds while the scene takes the change in,
    // and repaint what changed instead.
    std::vector<QGraphicsView::ViewportUpdateMode> modes;
    for (QGraphicsView* view : views) {
        modes.push_back(view->viewportUpdateMode());
        view->setViewportUpdateMode(QGraphicsView::NoViewportUpdate);
    }
    set_parts(parts, closed);
    QCoreApplication::sendPostedEvents(in, QEvent::MetaCall);
    if (painted) {
        EarthworkPlanPath plan;
        plan.closed = closed_;
        plan.parts = std::move(painted->second);
        drawn_ = path_of(plan);
        drawn_parts_ = std::move(plan.parts);
        drawn_scale_ = painted->first;
    }
    for (qsizetype i = 0; i < views.size(); ++i)
        views[i]->setViewportUpdateMode(modes[static_cast<std::size_t>(i)]);
    for (const auto& [view, rect] : repaints)
        view->viewport()->update(rect);
    return true;
}

void HandleItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const QTransform t = painter != nullptr ? painter->worldTransform() : QTransform();
    const double scale = t.m11();
    // Only the plain case is taken from the picture: a handle drawn turned, sheared, selected or
    // as part of an ellipse paints as Qt paints it.
    if (painter == nullptr || t.type() > QTransform::TxScale || !(scale > 0.0) || t.m22() != scale ||
        !std::isfinite(scale) || scale > 16.0 || spanAngle() != 16 * 360 || startAngle() != 0 ||
        (option != nullptr && (option->state & QStyle::State_Selected))) {
        QGraphicsEllipseItem::paint(painter, option, widget);
        return;
    }
    struct Picture
    {
        QPen pen;
        QBrush brush;
        QRectF rect;
        double scale = 0.0;
        double ratio = 1.0;
        QPainter::RenderHints hints;
        QImage image;
        QPointF origin;
    };
    static Picture picture;
    // On a screen of several device pixels to a point the picture holds the device's pixels.
    const QPaintDevice* device = painter->device();
    double ratio = device != nullptr ? device->devicePixelRatioF() : 1.0;
    if (!(ratio > 0.0) || !std::isfinite(ratio) || ratio > 8.0)
        ratio = 1.0;
    if (picture.image.isNull() || picture.pen != pen() || picture.brush != brush() ||
        picture.rect != rect() || picture.scale != scale || picture.ratio != ratio ||
        picture.hints != painter->renderHints()) {
        picture.pen = pen();
        picture.brush = brush();
        picture.rect = rect();
        picture.scale = scale;
        picture.ratio = ratio;
        picture.hints = painter->renderHints();
        // The pen reaches half its width past the circle, and antialiasing a pixel beyond.
        const double margin = pen().widthF() / 2.0 + 2.0;
        const QRectF drawn = rect().adjusted(-margin, -margin, margin, margin);
        picture.origin = drawn.topLeft();
        const double pixels = scale * ratio;
        const QSize size(static_cast<int>(std::ceil(drawn.width() * pixels)),
                         static_cast<int>(std::ceil(drawn.height() * pixels)));
        picture.image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        picture.image.fill(Qt::transparent);
        {
            QPainter p(&picture.image);
            p.setRenderHints(picture.hints);
            p.scale(pixels, pixels);
            p.translate(-picture.origin);
            p.setPen(pen());
            p.setBrush(brush());
            p.drawEllipse(rect());
        }
        // Drawn in device pixels, it then stands for its size in points.
        picture.image.setDevicePixelRatio(ratio);
    }
    // Placed on whole device pixels, where a blit copies it as it stands.
    const QPointF at = t.map(picture.origin);
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->drawImage(QPointF(std::round(at.x() * ratio) / ratio, std::round(at.y() * ratio) / ratio),
                       picture.image);
    painter->restore();
}

namespace {

std::size_t vertex_count(const EarthworkPlanPath& path)
{
    return vertex_total(path.parts);
}

QGraphicsItem* add_path(QGraphicsScene& scene, const EarthworkPlanPath& plan)
{
    auto* item = vertex_count(plan) > kDetailedPathFrom ? new DetailedPathItem(plan.parts, plan.closed)
                                                        : new QGraphicsPathItem(path_of(plan));
    QPen pen(colour(plan.pen, plan.pen_alpha));
    pen.setWidthF(plan.width);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    if (plan.dashed)
        pen.setStyle(Qt::DashLine);
    item->setPen(pen);
    item->setBrush(plan.fill ? QBrush(colour(*plan.fill, plan.fill_alpha)) : QBrush(Qt::NoBrush));
    item->setZValue(plan.z);
    if (plan.main)
        item->setFlag(QGraphicsItem::ItemIsSelectable, true);
    scene.addItem(item);
    return item;
}

QGraphicsItem* add_marker(QGraphicsScene& scene, const EarthworkPlanMarker& marker, const Rgb& rgb)
{
    const double r = marker.radius;
    auto* item = new QGraphicsEllipseItem(marker.centre.x - r, marker.centre.y - r, 2 * r, 2 * r);
    QPen pen(colour(rgb));
    pen.setWidthF(marker.width);
    pen.setCosmetic(true);
    item->setPen(pen);
    item->setBrush(QBrush(colour(rgb)));
    item->setZValue(marker.z);
    item->setFlag(QGraphicsItem::ItemIsSelectable, true);
    scene.addItem(item);
    return item;
}

// The focus set of one redraw, by the order the earthworks panel gives its states.
std::set<int> focus_set(const KelvoranQt& win, const std::set<int>& selected)
{
    if (win._earthwork_edit_id) {
        const int edited = *win._earthwork_edit_id;
        if (selected.count(edited) > 0 && selected.size() > 1)
            return selected;
        return {edited};
    }
    if (!win._isolate_earthwork_ids.empty())
        return win._isolate_earthwork_ids;
    if (!win._highlight_earthwork_ids.empty())
        return win._highlight_earthwork_ids;
    return selected;
}

// Whether a drawing differs from another only in where its outlines run and its labels stand: the
// graphics of the one then take the other in place (a moved earthwork keeps its graphics, their
// outlines and places set anew), as new ones would show it.
bool same_but_placed(const EarthworkPlanDrawing& a, const EarthworkPlanDrawing& b)
{
    if (a.paths.size() != b.paths.size() || a.labels.size() != b.labels.size() || a.color != b.color ||
        a.marker.has_value() != b.marker.has_value())
        return false;
    if (a.marker && (a.marker->radius != b.marker->radius || a.marker->width != b.marker->width ||
                     a.marker->z != b.marker->z))
        return false;
    for (std::size_t i = 0; i < a.paths.size(); ++i) {
        const EarthworkPlanPath& x = a.paths[i];
        const EarthworkPlanPath& y = b.paths[i];
        // A path of many vertices is drawn by a graphic of its own kind.
        if (x.closed != y.closed || x.pen != y.pen || x.pen_alpha != y.pen_alpha || x.width != y.width ||
            x.dashed != y.dashed || x.fill != y.fill || x.fill_alpha != y.fill_alpha || x.z != y.z ||
            x.main != y.main ||
            (vertex_count(x) > kDetailedPathFrom) != (vertex_count(y) > kDetailedPathFrom))
            return false;
    }
    for (std::size_t i = 0; i < a.labels.size(); ++i) {
        const EarthworkPlanLabel& x = a.labels[i];
        const EarthworkPlanLabel& y = b.labels[i];
        if (x.text != y.text || x.size != y.size || x.follows_label_rule != y.follows_label_rule)
            return false;
    }
    return true;
}

bool same_drawing(const EarthworkPlanDrawing& a, const EarthworkPlanDrawing& b)
{
    if (!same_but_placed(a, b) || (a.marker && a.marker->centre != b.marker->centre))
        return false;
    for (std::size_t i = 0; i < a.paths.size(); ++i) {
        if (a.paths[i].parts != b.paths[i].parts)
            return false;
    }
    for (std::size_t i = 0; i < a.labels.size(); ++i) {
        if (a.labels[i].at != b.labels[i].at)
            return false;
    }
    return true;
}

// How one earthwork was drawn last time: what the plan asked for, the state it was drawn in, and
// the look each of its graphics was left with.
struct DrawnEarthwork
{
    EarthworkPlanDrawing drawing;
    EarthworkPlanState state;
    bool dimming = false;
    QList<QGraphicsItem*> graphics;
    struct Look
    {
        QPointF pos;
        double z = 0.0;
        double opacity = 1.0;
    };
    std::vector<Look> looks;
};

// The last redraw, kept beside the window: an earthwork drawn the same way again keeps its
// graphics, so an edit of a few earthworks does not lay out every label of the page anew.
class DrawnCacheHolder : public QObject
{
public:
    explicit DrawnCacheHolder(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("earthwork_drawn_cache"));
    }
    const QGraphicsScene* scene = nullptr;
    QString label_style;
    std::map<int, DrawnEarthwork> by_id;
};

DrawnCacheHolder& drawn_cache(KelvoranQt& win)
{
    auto* holder =
        win.findChild<DrawnCacheHolder*>(QStringLiteral("earthwork_drawn_cache"), Qt::FindDirectChildrenOnly);
    if (holder == nullptr)
        holder = new DrawnCacheHolder(&win);
    return *holder;
}

bool same_state(const DrawnEarthwork& drawn, const EarthworkPlanState& state, bool dimming)
{
    return drawn.dimming == dimming && drawn.state.in_focus == state.in_focus &&
           drawn.state.in_edit == state.in_edit && drawn.state.slope_sides_shown == state.slope_sides_shown &&
           drawn.state.label_allowed == state.label_allowed &&
           drawn.state.edge_row_under_edit == state.edge_row_under_edit &&
           drawn.state.unit_system == state.unit_system;
}

// Whether the graphics the registry holds are still the ones drawn, on this scene and left as
// they were (a move or rotation preview, or anyone else, may have shifted or restyled them).
bool untouched(const DrawnEarthwork& drawn, const QList<QGraphicsItem*>& registered,
               const QGraphicsScene* scene)
{
    if (registered != drawn.graphics || drawn.looks.size() != static_cast<std::size_t>(registered.size()))
        return false;
    for (qsizetype i = 0; i < registered.size(); ++i) {
        const QGraphicsItem* graphic = registered[i];
        const DrawnEarthwork::Look& look = drawn.looks[static_cast<std::size_t>(i)];
        if (graphic == nullptr || graphic->scene() != scene || graphic->pos() != look.pos ||
            graphic->zValue() != look.z || graphic->opacity() != look.opacity ||
            !graphic->transform().isIdentity() || graphic->rotation() != 0.0 || graphic->scale() != 1.0 ||
            !graphic->isVisible() || graphic->data(measurement_graphics::SLOT_PREVIEW_ORIGIN).isValid())
            return false;
    }
    return true;
}

// Graphics taken off the page by the thousand (a range of height marks, hundreds of earthworks):
// Qt finds each graphic it removes by a search through the scene's lists of items, which for
// 20,000 graphics of a page of 40,000 takes a good part of a second. They are hidden and untagged
// at once, which is all the user sees of the removal, and taken out of the scene a few
// milliseconds at a time at the next turns of the event loop, the window painting and answering
// between them.
class RetiredGraphics : public QObject
{
public:
    explicit RetiredGraphics(QGraphicsScene* scene)
        : QObject(scene)
        , scene_(scene)
    {
        setObjectName(QStringLiteral("earthwork_retired_graphics"));
        timer_.setSingleShot(true);
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] { remove_some(); });
    }

    void retire(QGraphicsItem* graphic)
    {
        if (graphic->isSelected())
            graphic->setSelected(false);
        graphic->setVisible(false);
        graphic->setData(SLOT_OWNER, QVariant());
        graphics_.push_back(graphic);
        // Started once for a batch: a restart per graphic costs a timer's registration each.
        if (!timer_.isActive())
            timer_.start();
    }
    std::size_t pending() const { return graphics_.size(); }
    void remove_all()
    {
        timer_.stop();
        while (!graphics_.empty())
            remove_some();
        timer_.stop();
    }
    // The scene deletes its items itself: none of them is touched again.
    void forget()
    {
        graphics_.clear();
        timer_.stop();
    }

private:
    void remove_some()
    {
        QElapsedTimer clock;
        clock.start();
        while (!graphics_.empty() && clock.elapsed() < kRetiredSliceMs) {
            // In the order they were drawn: Qt's lists hold them so, and find the first at once.
            for (int i = 0; i < 64 && !graphics_.empty(); ++i) {
                QGraphicsItem* graphic = graphics_.front();
                graphics_.pop_front();
                if (graphic->scene() == scene_) {
                    scene_->removeItem(graphic);
                    delete graphic;
                }
            }
        }
        if (!graphics_.empty())
            timer_.start();
    }

    QGraphicsScene* scene_;
    std::deque<QGraphicsItem*> graphics_;
    QTimer timer_;
};

RetiredGraphics* retired_of(const QGraphicsScene* scene)
{
    return scene == nullptr ? nullptr
                            : scene->findChild<RetiredGraphics*>(QStringLiteral("earthwork_retired_graphics"),
                                                                 Qt::FindDirectChildrenOnly);
}

// Removes and deletes the graphics of a registry that no earthwork kept. With may_retire, those of
// earthworks that went (rather than a page's graphics replaced whole, which Qt removes from the
// front of its lists at once) leave through RetiredGraphics when they are many.
template <class Registry>
void remove_graphics(QGraphicsScene* scene, Registry& registry, bool may_retire = false)
{
    qsizetype count = 0;
    for (const auto& entry : registry)
        count += entry.second.size();
    if (scene != nullptr)
        prepare_wide_scene_change(scene, count);
    if (may_retire && scene != nullptr && count >= kRetireFrom) {
        RetiredGraphics* retired = retired_of(scene);
        if (retired == nullptr)
            retired = new RetiredGraphics(scene);
        for (auto& entry : registry) {
            for (QGraphicsItem* graphic : entry.second) {
                if (graphic != nullptr && graphic->scene() == scene)
                    retired->retire(graphic);
            }
        }
        registry.clear();
        return;
    }
    for (auto& entry : registry) {
        for (QGraphicsItem* graphic : entry.second) {
            try {
                if (scene != nullptr && graphic != nullptr && graphic->scene() == scene) {
                    scene->removeItem(graphic);
                    delete graphic;
                }
            } catch (...) {
                // A graphic that went with the scene already is skipped.
            }
        }
    }
    registry.clear();
}

// remove_graphics, from the highest id down and each earthwork's graphics from its last.
void remove_newest_first(QGraphicsScene* scene, std::map<int, QList<QGraphicsItem*>>& registry)
{
    // Thousands of them (the level labels of every pit after an edit of marks) stand anywhere in
    // the scene's lists: they leave over the next turns, in the order they were drawn.
    qsizetype count = 0;
    for (const auto& entry : registry)
        count += entry.second.size();
    if (count >= kRetireFrom) {
        remove_graphics(scene, registry, true);
        return;
    }
    std::map<int, QList<QGraphicsItem*>, std::greater<int>> reversed;
    for (auto& [id, graphics] : registry)
        reversed.emplace(id, QList<QGraphicsItem*>(graphics.rbegin(), graphics.rend()));
    registry.clear();
    remove_graphics(scene, reversed);
}

} // namespace

std::size_t retired_pending(const QGraphicsScene* scene)
{
    const RetiredGraphics* retired = retired_of(scene);
    return retired != nullptr ? retired->pending() : 0;
}

void finish_retired(QGraphicsScene* scene)
{
    if (RetiredGraphics* retired = retired_of(scene))
        retired->remove_all();
}

void forget_retired(QGraphicsScene* scene)
{
    if (RetiredGraphics* retired = retired_of(scene))
        retired->forget();
}

PointList points_at_scale(const PointList& points, double pixels_per_unit)
{
    // A vertex within a quarter pixel of the last one kept changes no pixel under the outline's
    // pen, yet the pen's stroker pays for every one.
    if (!(pixels_per_unit > 0.0) || !std::isfinite(pixels_per_unit) || points.size() < 3)
        return points;
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return points;
    }
    const double tolerance = kDetailTolerancePixels / pixels_per_unit;
    if (!std::isfinite(tolerance))
        return points;
    const double tolerance2 = tolerance * tolerance;
    PointList kept;
    kept.push_back(points.front());
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double dx = points[i].x - kept.back().x;
        const double dy = points[i].y - kept.back().y;
        // Each kDetailKeptEvery-th one stays too: what is kept after a vertex hangs on the last
        // one kept before it, and without such fixed points one vertex moved in a drag could
        // change what is kept (and must be repainted) all the way round a long outline.
        if (dx * dx + dy * dy > tolerance2 || i % kDetailKeptEvery == 0)
            kept.push_back(points[i]);
    }
    kept.push_back(points.back());
    return kept;
}

bool preview_outline(KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    const auto found = win._earthwork_graphics_by_id.find(earthwork.id);
    if (found == win._earthwork_graphics_by_id.end() || earthwork.points.size() < 2)
        return false;
    for (QGraphicsItem* graphic : std::as_const(found->second)) {
        auto* outline = dynamic_cast<QGraphicsPathItem*>(graphic);
        // The outline is the one path drawn selectable.
        if (outline == nullptr || !(outline->flags() & QGraphicsItem::ItemIsSelectable))
            continue;
        EarthworkPlanPath plan;
        plan.parts = {earthwork.points};
        plan.closed = !earthwork_is_line_kind(earthwork_key(earthwork.kind));
        if (auto* detailed = dynamic_cast<DetailedPathItem*>(outline)) {
            if (!detailed->move_parts(plan.parts, plan.closed))
                detailed->set_parts(plan.parts, plan.closed);
        } else {
            outline->setPath(path_of(plan));
        }
        return true;
    }
    return false;
}

std::optional<int> owner_of(const QGraphicsItem* graphic)
{
    if (graphic == nullptr)
        return std::nullopt;
    const QString tag = graphic->data(SLOT_OWNER).toString();
    if (!tag.startsWith(QLatin1String(kTagPrefix)))
        return std::nullopt;
    bool ok = false;
    const int id = tag.mid(static_cast<int>(qstrlen(kTagPrefix))).toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

std::set<int> live_ids(const KelvoranQt& win)
{
    std::set<int> ids;
    if (win.scene != nullptr) {
        // The scene keeps its selected items apart: asking them is cheaper than asking every
        // graphic of a page of thousands. An earthwork counts while the graphic is its own.
        for (const QGraphicsItem* graphic : win.scene->selectedItems()) {
            const std::optional<int> id = owner_of(graphic);
            if (!id || ids.count(*id) > 0)
                continue;
            const auto found = win._earthwork_graphics_by_id.find(*id);
            if (found != win._earthwork_graphics_by_id.end() &&
                std::find(found->second.begin(), found->second.end(), graphic) != found->second.end())
                ids.insert(*id);
        }
    } else {
        for (const auto& [id, graphics] : win._earthwork_graphics_by_id) {
            for (const QGraphicsItem* graphic : graphics) {
                if (graphic != nullptr && graphic->isSelected()) {
                    ids.insert(id);
                    break;
                }
            }
        }
    }
    if (win._earthwork_edit_id)
        ids.insert(*win._earthwork_edit_id);
    return ids;
}

namespace {

// What every earthwork's look on the page depends on beside its own record: a redraw of a few
// earthworks may leave the others' graphics as they are only while all of it stays the same.
struct ViewKey
{
    QString pdf;
    int page = 0;
    std::optional<int> edit;
    std::set<int> hidden;
    std::set<int> highlight;
    std::set<int> isolate;
    std::set<int> slope_sides;
    bool marks = true;
    QString label_mode;
    std::optional<int> edge_select;
    std::optional<int> edge_row;
    QString unit_system;
    std::optional<ToolMode> mode;
    std::vector<const QGraphicsItem*> selected;
    bool operator==(const ViewKey&) const = default;
};

ViewKey view_key(const KelvoranQt& win)
{
    ViewKey key;
    key.pdf = win.pdf_section().current_pdf.value_or(QString());
    key.page = win.pdf_section().current_page;
    key.edit = win._earthwork_edit_id;
    key.hidden = win.takeoff_section()._hidden_earthwork_ids;
    key.highlight = win._highlight_earthwork_ids;
    key.isolate = win._isolate_earthwork_ids;
    key.slope_sides = win._show_earthwork_slope_side_ids;
    key.marks = win._earthwork_level_marks_visible;
    key.label_mode = win.display_section()._measurement_label_mode;
    key.edge_select = win._earthwork_edge_select_id;
    key.edge_row = win._earthwork_edge_payload_index;
    key.unit_system = win.standard_section().unit_system;
    key.mode = win.mode;
    if (win.scene != nullptr) {
        for (const QGraphicsItem* item : win.scene->selectedItems())
            key.selected.push_back(item);
        std::sort(key.selected.begin(), key.selected.end());
    }
    return key;
}

// The view key of the last redraw, beside the drawn cache.
class ViewKeyHolder : public QObject
{
public:
    explicit ViewKeyHolder(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("earthwork_view_key"));
    }
    std::optional<ViewKey> key;
    // The earthworks chosen on the plan when the last redraw ended.
    std::set<int> chosen;
    // The registry's ids as the last redraw left them, in order: a redraw of a few earthworks
    // checks the others against these rather than walking tens of thousands of map nodes. Only
    // the redraws and the page's clear change which ids the registry holds.
    std::vector<int> registered;
};

// The selected earthworks but the one in vertex edit.
std::set<int> selected_besides_edit(const KelvoranQt& win)
{
    std::set<int> selected = live_ids(win);
    if (win._earthwork_edit_id)
        selected.erase(*win._earthwork_edit_id);
    return selected;
}

ViewKeyHolder& last_view(KelvoranQt& win)
{
    auto* holder =
        win.findChild<ViewKeyHolder*>(QStringLiteral("earthwork_view_key"), Qt::FindDirectChildrenOnly);
    if (holder == nullptr)
        holder = new ViewKeyHolder(&win);
    return *holder;
}

// Whether the registry still holds the ids the last redraw left in it, told without a walk: its
// size and its first and last ids.
bool registry_as_left(const std::map<int, QList<QGraphicsItem*>>& registry, const std::vector<int>& ids)
{
    if (registry.size() != ids.size())
        return false;
    return registry.empty() ||
           (registry.begin()->first == ids.front() && registry.rbegin()->first == ids.back());
}

// What one redraw shares across its earthworks.
struct Redraw
{
    KelvoranQt& win;
    QGraphicsScene& scene;
    std::set<int> selected;
    std::set<int> focus;
    bool dimming = false;
    QString label_mode;
    std::optional<EarthworkCalculator> own_calculator;
    const EarthworkCalculator& calculator;
    measurement_labels::LabelStyle style;
    // Drawings keeps_graphics worked out, for draw() to take.
    std::map<int, EarthworkPlanDrawing> worked_out_before;

    // `selected_ids`: the earthworks selected before the registry was taken apart. `shared`: the
    // caller's calculator over the list as it stands, else one of its own.
    Redraw(KelvoranQt& w, std::set<int> selected_ids, const EarthworkCalculator* shared)
        : win(w)
        , scene(*w.scene)
        , selected(std::move(selected_ids))
        , own_calculator(shared != nullptr
                             ? std::nullopt
                             : std::optional<EarthworkCalculator>(earthwork_controller::calculator(w)))
        , calculator(shared != nullptr ? *shared : *own_calculator)
    {
        focus = focus_set(win, selected);
        dimming = !win._highlight_earthwork_ids.empty() || !win._isolate_earthwork_ids.empty();
        label_mode = win.display_section()._measurement_label_mode.trimmed().toLower();
        style = measurement_labels::label_style_from_json(win.display_section()._measurement_label_style);
    }

    bool on_page(const EarthworkMeasurement& e) const
    {
        return e.pdf_path == *win.pdf_section().current_pdf && e.page_index == win.pdf_section().current_page;
    }

    // One earthwork of the page into the registry: the graphics it had when it is drawn the same
    // way (taken out of `previous`), else new ones; hidden ones get an empty entry. With may_skip
    // a drawing as it was is not worked out again.
    bool hidden(const EarthworkMeasurement& e) const
    {
        const bool mark = earthwork_is_level_mark_kind(e.kind);
        return (!win._isolate_earthwork_ids.empty() && win._isolate_earthwork_ids.count(e.id) == 0) ||
               win.takeoff_section()._hidden_earthwork_ids.count(e.id) > 0 ||
               (mark && !win._earthwork_level_marks_visible);
    }

    EarthworkPlanState state_of(const EarthworkMeasurement& e) const
    {
        EarthworkPlanState state;
        state.in_focus = focus.count(e.id) > 0;
        state.in_edit = win._earthwork_edit_id && *win._earthwork_edit_id == e.id;
        state.slope_sides_shown = win._show_earthwork_slope_side_ids.count(e.id) > 0;
        state.label_allowed =
            label_mode != QLatin1String("off") && (label_mode != QLatin1String("focus") || state.in_focus);
        if (win._earthwork_edge_select_id && *win._earthwork_edge_select_id == e.id)
            state.edge_row_under_edit = win._earthwork_edge_payload_index;
        state.unit_system = win.standard_section().unit_system;
        return state;
    }

    bool as_drawn(const EarthworkMeasurement& e, const EarthworkPlanState& state,
                  const std::map<int, QList<QGraphicsItem*>>& previous,
                  const std::map<int, DrawnEarthwork>& drawn_before) const
    {
        const auto before = drawn_before.find(e.id);
        const auto registered = previous.find(e.id);
        return before != drawn_before.end() && registered != previous.end() &&
               !registered->second.isEmpty() && same_state(before->second, state, dimming) &&
               untouched(before->second, registered->second, &scene);
    }

    // Whether draw() without may_skip gives the earthwork its graphics back; the drawing worked
    // out for the answer is kept for draw() to take.
    bool keeps_graphics(const EarthworkMeasurement& e, const std::map<int, QList<QGraphicsItem*>>& previous,
                        const std::map<int, DrawnEarthwork>& drawn_before)
    {
        if (hidden(e))
            return false;
        const EarthworkPlanState state = state_of(e);
        EarthworkPlanDrawing drawing = earthwork_plan_drawing(e, calculator, state);
        const bool keep = as_drawn(e, state, previous, drawn_before) &&
                          reusable(drawn_before.at(e.id), previous.at(e.id), drawing);
        worked_out_before.insert_or_assign(e.id, std::move(drawing));
        return keep;
    }

    // Whether graphics drawn as `before` can show `drawing`: as they are, or with their outlines
    // and places set anew. The graphics must be those of one drawn piece, as drawn.
    static bool reusable(const DrawnEarthwork& before, const QList<QGraphicsItem*>& graphics,
                         const EarthworkPlanDrawing& drawing)
    {
        if (same_drawing(before.drawing, drawing))
            return true;
        return same_but_placed(before.drawing, drawing) &&
               static_cast<std::size_t>(graphics.size()) ==
                   drawing.paths.size() + (drawing.marker ? 1 : 0) + drawing.labels.size();
    }

    // The graphics drawn as `before` set to show `drawing`, which same_but_placed allows.
    static void place(const QList<QGraphicsItem*>& graphics, const EarthworkPlanDrawing& before,
                      const EarthworkPlanDrawing& drawing)
    {
        qsizetype at = 0;
        for (std::size_t i = 0; i < drawing.paths.size(); ++i, ++at) {
            const EarthworkPlanPath& plan = drawing.paths[i];
            if (plan.parts == before.paths[i].parts)
                continue;
            if (auto* detailed = dynamic_cast<DetailedPathItem*>(graphics[at]))
                detailed->set_parts(plan.parts, plan.closed);
            else if (auto* path = dynamic_cast<QGraphicsPathItem*>(graphics[at]))
                path->setPath(path_of(plan));
        }
        if (drawing.marker) {
            if (auto* marker = dynamic_cast<QGraphicsEllipseItem*>(graphics[at])) {
                const double r = drawing.marker->radius;
                marker->setRect(drawing.marker->centre.x - r, drawing.marker->centre.y - r, 2 * r, 2 * r);
            }
            ++at;
        }
        for (const EarthworkPlanLabel& label : drawing.labels)
            graphics[at++]->setPos(QPointF(label.at.x, label.at.y));
    }

    void draw(const EarthworkMeasurement& e, std::map<int, QList<QGraphicsItem*>>& previous,
              std::map<int, DrawnEarthwork>& drawn_before, std::map<int, DrawnEarthwork>& drawn_now,
              bool may_skip)
    {
        QList<QGraphicsItem*>& graphics = win._earthwork_graphics_by_id[e.id];
        if (hidden(e))
            return;
        const EarthworkPlanState state = state_of(e);
        const auto before = drawn_before.find(e.id);
        const auto registered = previous.find(e.id);
        const bool kept = as_drawn(e, state, previous, drawn_before);
        // Outside `only` nothing it is drawn from has changed, so its drawing is not worked out again.
        std::optional<EarthworkPlanDrawing> worked_out;
        if (auto node = worked_out_before.extract(e.id))
            worked_out = std::move(node.mapped());
        else if (!(kept && may_skip))
            worked_out = earthwork_plan_drawing(e, calculator, state);
        if (kept && (may_skip || reusable(before->second, registered->second, *worked_out))) {
            // Drawn the same way, or only elsewhere: the same graphics go back in, at the place a
            // fresh drawing would take in the scene's order, with the selection a fresh drawing
            // would have.
            graphics = std::move(registered->second);
            previous.erase(registered);
            DrawnEarthwork drawn = std::move(before->second);
            if (!may_skip && !same_drawing(drawn.drawing, *worked_out)) {
                place(graphics, drawn.drawing, *worked_out);
                drawn.drawing = std::move(*worked_out);
                for (qsizetype i = 0; i < graphics.size(); ++i)
                    drawn.looks[static_cast<std::size_t>(i)].pos = graphics[i]->pos();
            }
            for (qsizetype i = 0; i < graphics.size(); ++i) {
                QGraphicsItem* graphic = graphics[i];
                const bool keep = i == 0 && selected.count(e.id) > 0 &&
                                  (graphic->flags() & QGraphicsItem::ItemIsSelectable);
                if (graphic->isSelected() != keep)
                    graphic->setSelected(keep);
            }
            drawn_now.emplace(e.id, std::move(drawn));
            return;
        }
        EarthworkPlanDrawing drawing = std::move(*worked_out);
        for (const EarthworkPlanPath& path : drawing.paths)
            graphics << add_path(scene, path);
        if (drawing.marker)
            graphics << add_marker(scene, *drawing.marker, drawing.color);
        for (const EarthworkPlanLabel& label : drawing.labels) {
            if (QGraphicsItemGroup* group =
                    plan_previews::add_outline_label(scene, label.text, QPointF(label.at.x, label.at.y),
                                                     label.size, true, std::nullopt, style))
                graphics << group;
        }
        const QString tag = QLatin1String(kTagPrefix) + QString::number(e.id);
        for (QGraphicsItem* graphic : std::as_const(graphics)) {
            graphic->setData(SLOT_OWNER, tag);
            if (!dimming)
                continue;
            if (state.in_focus) {
                graphic->setOpacity(1.0);
                graphic->setZValue(std::max(graphic->zValue(), 70.0));
            } else {
                const bool is_label = graphic->data(SLOT_ROLE).toString() == QLatin1String("label");
                graphic->setOpacity(is_label ? 0.28 : 0.42);
                graphic->setZValue(std::min(graphic->zValue(), 12.0));
            }
        }
        // Selection survives the redraw: the main graphic of a selected earthwork stays selected.
        if (selected.count(e.id) > 0 && !graphics.isEmpty() &&
            (graphics.front()->flags() & QGraphicsItem::ItemIsSelectable))
            graphics.front()->setSelected(true);
        DrawnEarthwork drawn;
        drawn.drawing = std::move(drawing);
        drawn.state = state;
        drawn.dimming = dimming;
        drawn.graphics = graphics;
        drawn.looks.reserve(static_cast<std::size_t>(graphics.size()));
        for (const QGraphicsItem* graphic : std::as_const(graphics))
            drawn.looks.push_back({graphic->pos(), graphic->zValue(), graphic->opacity()});
        drawn_now.emplace(e.id, std::move(drawn));
    }
};

QString label_style_text(const KelvoranQt& win)
{
    return QString::fromStdString(
        win.display_section()._measurement_label_style.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A redraw of the earthworks in `edited` alone, the rest of the registry and the cache left in place:
// what the full walk would do when nothing the others are drawn from has changed since the last
// redraw. False, having done nothing, when anything might have.
bool redraw_only(KelvoranQt& win, const std::set<int>& edited, const EarthworkCalculator* calculator)
{
    DrawnCacheHolder& cache = drawn_cache(win);
    ViewKeyHolder& held = last_view(win);
    std::optional<ViewKey>& last = held.key;
    const auto& registry = win._earthwork_graphics_by_id;
    std::vector<int>& registered = held.registered;
    if (win.scene == nullptr || !win.pdf_section().current_pdf || cache.scene != win.scene || !last ||
        cache.label_style != label_style_text(win) || !registry_as_left(registry, registered))
        return false;
    // A choice made on the plan since, or let go, changes the looks of the earthworks chosen or let
    // go alone (they come into focus or leave it); they are drawn again with the edited ones. With
    // an earthwork in vertex edit the choice decides the focus of them all.
    std::set<int> only = edited;
    if (ViewKey now = view_key(win); !(now == *last)) {
        now.selected = last->selected;
        if (!(now == *last) || win._earthwork_edit_id)
            return false;
        const std::set<int> chosen = live_ids(win);
        std::set_symmetric_difference(chosen.begin(), chosen.end(), held.chosen.begin(), held.chosen.end(),
                                      std::inserter(only, only.end()));
    }
    const auto is_registered = [&registered](int id) {
        return std::binary_search(registered.begin(), registered.end(), id);
    };
    // Every other registered earthwork must still be in the list, and every other one on the page
    // registered: one that came without being in `only` asks for the full walk.
    const QString& pdf = *win.pdf_section().current_pdf;
    const int page = win.pdf_section().current_page;
    std::map<int, const EarthworkMeasurement*> chosen;
    std::size_t others_listed = 0;
    // The list is kept in ascending ids as a rule: then one walk beside the registry's ordered ids
    // answers what a lookup per earthwork would, and a list out of order falls back to lookups.
    auto next = registered.begin();
    std::optional<int> last_id;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (only.count(e.id) > 0) {
            chosen.emplace(e.id, &e);
            continue;
        }
        bool listed = false;
        if (last_id && e.id <= *last_id) {
            listed = is_registered(e.id);
        } else {
            last_id = e.id;
            while (next != registered.end() && *next < e.id)
                ++next;
            listed = next != registered.end() && *next == e.id;
        }
        if (!listed && e.page_index == page && e.pdf_path == pdf)
            return false;
        others_listed += listed;
    }
    // The registry's ids but those in `only`, counted without walking the registry once more.
    std::size_t others_registered = registered.size();
    for (const int id : only)
        others_registered -= is_registered(id);
    if (others_listed != others_registered)
        return false;
    // Earthworks of `only` may have come or gone; the walk above has seen that no other did where
    // it would be drawn.

    Redraw redraw(win, selected_besides_edit(win), calculator);
    std::map<int, QList<QGraphicsItem*>> previous;
    std::map<int, DrawnEarthwork> drawn_before;
    for (const int id : only) {
        if (auto node = win._earthwork_graphics_by_id.extract(id))
            previous.emplace(id, std::move(node.mapped()));
        if (auto node = cache.by_id.extract(id))
            drawn_before.emplace(id, std::move(node.mapped()));
    }
    // The graphics that go are taken off before the new ones come, the newest first: those of the
    // last drag step stand last in the scene's list, where the scene takes them off without
    // numbering (and later sorting) the tens of thousands before them again.
    std::map<int, QList<QGraphicsItem*>> stale;
    for (const auto& [id, e] : chosen) {
        if (redraw.on_page(*e) && !redraw.keeps_graphics(*e, previous, drawn_before)) {
            if (auto node = previous.extract(id))
                stale.emplace(id, std::move(node.mapped()));
        }
    }
    remove_newest_first(win.scene, stale);
    for (const auto& [id, e] : chosen) {
        if (redraw.on_page(*e))
            redraw.draw(*e, previous, drawn_before, cache.by_id, false);
    }
    remove_graphics(win.scene, previous, true);
    // Of the registry's ids only those in `only` may have come or gone.
    for (const int id : only) {
        const auto at = std::lower_bound(registered.begin(), registered.end(), id);
        const bool was = at != registered.end() && *at == id;
        const bool is = registry.count(id) > 0;
        if (was && !is)
            registered.erase(at);
        else if (is && !was)
            registered.insert(at, id);
    }
    // The selection the redraw left is the one the next comparison starts from.
    last = view_key(win);
    held.chosen = live_ids(win);
    return true;
}

} // namespace

void rebuild_graphics(KelvoranQt& win, bool afresh, const std::set<int>* only,
                      const EarthworkCalculator* calculator)
{
    if (only != nullptr && !afresh && redraw_only(win, *only, calculator))
        return;
    std::set<int> selected = selected_besides_edit(win);
    // What was drawn: an earthwork drawn the same way again takes its graphics back from here, the
    // rest go at the end.
    std::map<int, QList<QGraphicsItem*>> previous = std::move(win._earthwork_graphics_by_id);
    win._earthwork_graphics_by_id.clear();
    DrawnCacheHolder& cache = drawn_cache(win);
    std::map<int, DrawnEarthwork> drawn_before = std::move(cache.by_id);
    cache.by_id.clear();
    ViewKeyHolder& held = last_view(win);
    std::optional<ViewKey>& last = held.key;
    last.reset();
    held.chosen.clear();
    held.registered.clear();
    QGraphicsScene* scene = win.scene;
    if (scene == nullptr || !win.pdf_section().current_pdf) {
        remove_graphics(scene, previous);
        cache.scene = nullptr;
        return;
    }
    const QString label_style = label_style_text(win);
    if (afresh || cache.scene != scene || cache.label_style != label_style)
        drawn_before.clear();
    cache.scene = scene;
    cache.label_style = label_style;
    Redraw redraw(win, std::move(selected), calculator);
    std::size_t on_page = 0;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
        on_page += redraw.on_page(e);
    prepare_wide_scene_change(scene, static_cast<qsizetype>(on_page * 2));
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (redraw.on_page(e))
            redraw.draw(e, previous, drawn_before, cache.by_id, only != nullptr && only->count(e.id) == 0);
    }
    remove_graphics(scene, previous, !afresh);
    held.registered.reserve(win._earthwork_graphics_by_id.size());
    for (const auto& entry : win._earthwork_graphics_by_id)
        held.registered.push_back(entry.first);
    last = view_key(win);
    held.chosen = live_ids(win);
}

} // namespace kelvoran::ui::earthwork_graphics
