#include "kelvoran/ui/pdf/cached_item_layer.h"

#include "kelvoran/base/parallel_for.h"

#include <QCoreApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

namespace kelvoran::ui {

namespace {

enum class Kind { Path, Polygon, Rect, Ellipse, Line };

// Of the whole view around what is visible, this share of its width and height again on each side,
// so that a short scroll still finds the picture whole.
constexpr double kMargin = 0.25;
// Rows of a band drawn by one thread: fewer bands for a small picture.
constexpr int kMinBandRows = 96;

bool same_linear(const QTransform& a, const QTransform& b)
{
    const auto same = [](double x, double y) { return std::abs(x - y) <= 1e-9 * std::max(1.0, std::abs(x)); };
    return same(a.m11(), b.m11()) && same(a.m12(), b.m12()) && same(a.m21(), b.m21()) &&
           same(a.m22(), b.m22()) && a.type() <= QTransform::TxScale && b.type() <= QTransform::TxScale;
}

} // namespace

struct CachedItemLayer::Shape
{
    const QGraphicsItem* item = nullptr;
    Kind kind = Kind::Path;
    QPainterPath path;
    QPolygonF polygon;
    Qt::FillRule fill_rule = Qt::OddEvenFill;
    QRectF rect;
    QLineF line;
    QPen pen;
    QBrush brush;
    QTransform transform;
    double opacity = 1.0;
    QRectF scene_bounds;

    bool same_look(const Shape& other) const
    {
        if (item != other.item || kind != other.kind || opacity != other.opacity ||
            transform != other.transform || pen != other.pen || brush != other.brush)
            return false;
        switch (kind) {
        case Kind::Path:
            return path == other.path;
        case Kind::Polygon:
            return fill_rule == other.fill_rule && polygon == other.polygon;
        case Kind::Rect:
        case Kind::Ellipse:
            return rect == other.rect;
        case Kind::Line:
            return line == other.line;
        }
        return false;
    }

    // As the item's own paint draws it.
    void draw(QPainter& painter) const
    {
        painter.setPen(pen);
        switch (kind) {
        case Kind::Path:
            painter.setBrush(brush);
            painter.drawPath(path);
            break;
        case Kind::Polygon:
            painter.setBrush(brush);
            painter.drawPolygon(polygon, fill_rule);
            break;
        case Kind::Rect:
            painter.setBrush(brush);
            painter.drawRect(rect);
            break;
        case Kind::Ellipse:
            painter.setBrush(brush);
            painter.drawEllipse(rect);
            break;
        case Kind::Line:
            painter.drawLine(line);
            break;
        }
    }
};

struct CachedItemLayer::Picture
{
    std::vector<Shape> shapes;
    // The scene area drawn, and the view it was drawn for.
    QRectF region;
    QTransform view_transform;
    QPainter::RenderHints hints;
    double device_pixel_ratio = 1.0;
    // Scene to the picture's pixels, and the picture's size.
    QTransform scene_to_image;
    QSize size;
    // The picture in horizontal bands, each with its first row.
    std::vector<QImage> bands;
    std::vector<int> band_tops;

    bool same_view(const QTransform& view, QPainter::RenderHints h, double dpr) const
    {
        return same_linear(view_transform, view) && hints == h && device_pixel_ratio == dpr;
    }
    bool same_shapes(const std::vector<Shape>& other) const
    {
        return shapes.size() == other.size() &&
               std::equal(shapes.begin(), shapes.end(), other.begin(),
                          [](const Shape& a, const Shape& b) { return a.same_look(b); });
    }
};

struct CachedItemLayer::Pending
{
    std::uint64_t generation = 0;
    std::shared_ptr<Picture> picture;
    std::shared_ptr<std::atomic<bool>> cancel;
};

namespace {

// The shape an item of one of Qt's plain shape classes paints; none for anything else, which stays
// live: text, pixmaps, items with children, a parent, an effect, a pie or one drawn untransformed.
std::optional<CachedItemLayer::Shape> shape_of(const QGraphicsItem* item)
{
    if (item->parentItem() != nullptr || !item->childItems().isEmpty() || item->graphicsEffect() != nullptr ||
        (item->flags() & QGraphicsItem::ItemIgnoresTransformations) || item->isSelected() ||
        !item->isVisible())
        return std::nullopt;
    CachedItemLayer::Shape shape;
    shape.item = item;
    const auto* outlined = static_cast<const QAbstractGraphicsShapeItem*>(item);
    switch (item->type()) {
    case QGraphicsPathItem::Type:
        shape.kind = Kind::Path;
        shape.path = static_cast<const QGraphicsPathItem*>(item)->path();
        break;
    case QGraphicsPolygonItem::Type: {
        const auto* polygon = static_cast<const QGraphicsPolygonItem*>(item);
        shape.kind = Kind::Polygon;
        shape.polygon = polygon->polygon();
        shape.fill_rule = polygon->fillRule();
        break;
    }
    case QGraphicsRectItem::Type:
        shape.kind = Kind::Rect;
        shape.rect = static_cast<const QGraphicsRectItem*>(item)->rect();
        break;
    case QGraphicsEllipseItem::Type: {
        const auto* ellipse = static_cast<const QGraphicsEllipseItem*>(item);
        if (ellipse->startAngle() != 0 || ellipse->spanAngle() != 360 * 16)
            return std::nullopt;
        shape.kind = Kind::Ellipse;
        shape.rect = ellipse->rect();
        break;
    }
    case QGraphicsLineItem::Type: {
        const auto* line = static_cast<const QGraphicsLineItem*>(item);
        shape.kind = Kind::Line;
        shape.line = line->line();
        shape.pen = line->pen();
        break;
    }
    default:
        return std::nullopt;
    }
    if (shape.kind != Kind::Line) {
        shape.pen = outlined->pen();
        shape.brush = outlined->brush();
    }
    shape.opacity = item->effectiveOpacity();
    if (shape.opacity <= 0.001)
        return std::nullopt;
    shape.transform = item->sceneTransform();
    shape.scene_bounds = item->sceneBoundingRect();
    return shape;
}

// Draws the picture's bands on several threads; false when cancelled.
bool paint_picture(CachedItemLayer::Picture& picture, const std::atomic<bool>& cancel)
{
    const int width = picture.size.width();
    const int height = picture.size.height();
    const int count = std::clamp(height / kMinBandRows, 1,
                                 static_cast<int>(std::max<std::size_t>(1, parallel_threads())) * 2);
    picture.bands.assign(static_cast<std::size_t>(count), QImage());
    picture.band_tops.assign(static_cast<std::size_t>(count), 0);
    const QTransform image_to_scene = picture.scene_to_image.inverted();
    parallel_for(static_cast<std::size_t>(count), [&](std::size_t band) {
        const int top = static_cast<int>(band) * height / count;
        const int bottom = static_cast<int>(band + 1) * height / count;
        QImage image(width, bottom - top, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QTransform to_band = picture.scene_to_image * QTransform::fromTranslate(0, -top);
        // Shapes are culled by their scene bounds against the band's, with a pixel to spare for
        // antialiasing.
        const QRectF band_scene = image_to_scene.mapRect(QRectF(-1, top - 1, width + 2, bottom - top + 2));
        {
            QPainter painter(&image);
            painter.setRenderHints(picture.hints);
            for (const CachedItemLayer::Shape& shape : picture.shapes) {
                if (cancel.load(std::memory_order_relaxed))
                    return;
                if (!shape.scene_bounds.intersects(band_scene))
                    continue;
                painter.setWorldTransform(shape.transform * to_band);
                painter.setOpacity(shape.opacity);
                shape.draw(painter);
            }
        }
        picture.bands[band] = std::move(image);
        picture.band_tops[band] = top;
    });
    return !cancel.load();
}

} // namespace

CachedItemLayer::CachedItemLayer(QGraphicsView& view, Chooser chooser)
    : QObject(&view)
    , view_(view)
    , chooser_(std::move(chooser))
    , pool_(std::make_unique<QThreadPool>())
{
    pool_->setMaxThreadCount(1);
}

CachedItemLayer::~CachedItemLayer()
{
    if (pending_)
        pending_->cancel->store(true);
    pool_->waitForDone();
}

void CachedItemLayer::set_enabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled) {
        if (pending_)
            pending_->cancel->store(true);
        pending_.reset();
        picture_.reset();
    }
    view_.viewport()->update();
}

void CachedItemLayer::wait_for_picture()
{
    pool_->waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CachedItemLayer::start_picture(std::shared_ptr<Picture> wanted)
{
    if (pending_)
        pending_->cancel->store(true);
    auto pending = std::make_shared<Pending>();
    pending->generation = ++generation_;
    pending->picture = wanted;
    pending->cancel = std::make_shared<std::atomic<bool>>(false);
    pending_ = pending;
    pool_->start([this, generation = pending->generation, picture = std::move(wanted),
                  cancel = pending->cancel] {
        if (!paint_picture(*picture, *cancel))
            return;
        // The layer waits for this task before it goes, so it is there to post to.
        QMetaObject::invokeMethod(
            this, [this, generation, picture] { take_picture(generation, picture); }, Qt::QueuedConnection);
    });
}

void CachedItemLayer::take_picture(std::uint64_t generation, std::shared_ptr<Picture> done)
{
    if (!pending_ || pending_->generation != generation)
        return;
    pending_.reset();
    picture_ = std::move(done);
    ++pictures_made_;
    view_.viewport()->update();
}

void CachedItemLayer::draw_items(QPainter* painter, int count, QGraphicsItem* items[],
                                 const QStyleOptionGraphicsItem options[], const LiveDraw& live)
{
    last_paint_blitted_ = false;
    last_paint_cached_ = 0;
    QGraphicsScene* scene = view_.scene();
    if (!enabled_ || scene == nullptr || count <= 0) {
        live(painter, count, items, options);
        return;
    }
    const QTransform view_transform = view_.viewportTransform();
    const QPainter::RenderHints hints = view_.renderHints();
    const double dpr = view_.viewport()->devicePixelRatioF();
    const QRectF visible = view_.mapToScene(view_.viewport()->rect()).boundingRect();
    const bool same_view = picture_ && picture_->same_view(view_transform, hints, dpr);

    // The picture's own area while it still covers the view at this scale, else a new one around
    // what is visible, within the scene.
    auto wanted = std::make_shared<Picture>();
    if (same_view && picture_->region.contains(visible)) {
        wanted->region = picture_->region;
    } else {
        QRectF around = visible.adjusted(-kMargin * visible.width(), -kMargin * visible.height(),
                                         kMargin * visible.width(), kMargin * visible.height());
        const QRectF within = around & view_.sceneRect();
        wanted->region = within.isEmpty() ? visible : within;
    }
    const std::function<bool(const QGraphicsItem*)> chosen = chooser_ ? chooser_() : nullptr;
    const QList<QGraphicsItem*> in_region =
        scene->items(wanted->region, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder, view_transform);
    for (const QGraphicsItem* item : in_region) {
        if (chosen && !chosen(item))
            continue;
        if (std::optional<Shape> shape = shape_of(item))
            wanted->shapes.push_back(std::move(*shape));
    }
    if (static_cast<int>(wanted->shapes.size()) < std::max(1, minimum_items_)) {
        if (pending_)
            pending_->cancel->store(true);
        pending_.reset();
        picture_.reset();
        live(painter, count, items, options);
        return;
    }

    const bool matches =
        same_view && picture_->region == wanted->region && picture_->same_shapes(wanted->shapes);
    if (!matches) {
        const std::shared_ptr<Picture>& coming = pending_ ? pending_->picture : nullptr;
        const bool already_coming = coming && coming->same_view(view_transform, hints, dpr) &&
                                    coming->region == wanted->region && coming->same_shapes(wanted->shapes);
        if (!already_coming) {
            wanted->view_transform = view_transform;
            wanted->hints = hints;
            wanted->device_pixel_ratio = dpr;
            const QRect device = view_transform.mapRect(wanted->region).toAlignedRect();
            wanted->size = QSize(std::max(1, static_cast<int>(std::ceil(device.width() * dpr))),
                                 std::max(1, static_cast<int>(std::ceil(device.height() * dpr))));
            wanted->scene_to_image = view_transform *
                                     QTransform::fromTranslate(-device.left(), -device.top()) *
                                     QTransform::fromScale(dpr, dpr);
            start_picture(wanted);
        }
    }

    // Which of the items this paint leaves to the picture: the ones the picture shown now holds
    // as they are now. The others (new, changed, or reaching past its area) are drawn live, unless
    // there are so many that drawing them would stall the window: then they wait for the picture
    // on its way, the one shown standing in.
    std::unordered_set<const QGraphicsItem*> left_out;
    left_out.reserve(wanted->shapes.size());
    if (picture_ && matches) {
        for (const Shape& shape : picture_->shapes)
            left_out.insert(shape.item);
    } else {
        std::unordered_map<const QGraphicsItem*, const Shape*> shown;
        if (picture_) {
            shown.reserve(picture_->shapes.size());
            for (const Shape& shape : picture_->shapes)
                shown.emplace(shape.item, &shape);
        }
        const bool whole_area = picture_ && picture_->region.contains(visible);
        std::vector<const QGraphicsItem*> to_draw;
        for (const Shape& shape : wanted->shapes) {
            const auto found = shown.find(shape.item);
            const bool from_picture = found != shown.end() && found->second->same_look(shape) &&
                                      (whole_area || picture_->region.contains(shape.scene_bounds));
            if (from_picture)
                left_out.insert(shape.item);
            else
                to_draw.push_back(shape.item);
        }
        if (static_cast<int>(to_draw.size()) > live_limit_)
            left_out.insert(to_draw.begin(), to_draw.end());
    }

    std::vector<QGraphicsItem*> below;
    std::vector<QGraphicsItem*> above;
    int cached = 0;
    for (int i = 0; i < count; ++i) {
        if (left_out.count(items[i]) != 0) {
            ++cached;
            continue;
        }
        (cached == 0 ? below : above).push_back(items[i]);
    }
    // The style options are not read by the scene's drawing of the items; those given stand for all.
    if (!below.empty())
        live(painter, static_cast<int>(below.size()), below.data(), options);
    if (cached > 0 && picture_) {
        painter->save();
        painter->setWorldTransform(picture_->scene_to_image.inverted() * painter->worldTransform());
        for (std::size_t b = 0; b < picture_->bands.size(); ++b)
            painter->drawImage(QPointF(0, picture_->band_tops[b]), picture_->bands[b]);
        painter->restore();
    }
    if (!above.empty())
        live(painter, static_cast<int>(above.size()), above.data(), options);
    last_paint_cached_ = cached;
    last_paint_blitted_ = matches && cached > 0;
}

} // namespace kelvoran::ui
