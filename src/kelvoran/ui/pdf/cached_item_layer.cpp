#include "kelvoran/ui/pdf/cached_item_layer.h"

#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/min_width_path_item.h"

#include "kelvoran/base/parallel_for.h"

#include <QCoreApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QStyleOptionGraphicsItem>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelvoran::ui {

namespace {

enum class Kind { Path, Polygon, Rect, Ellipse, Line, Label };

// Of the whole view around what is visible, this share of its width and height again on each side,
// so that a short scroll still finds the picture whole.
constexpr double kMargin = 0.25;
// Rows of a band drawn by one thread: fewer bands for a small picture.
constexpr int kMinBandRows = 96;
// Layers of one picture at most: a live item stacked between the shapes splits the picture there,
// so that it is drawn between the two layers; past this many splits the shapes above are drawn live.
constexpr int kMaxLayers = 6;
// In the plan of a paint: an item drawn live; -1, one that waits for the picture on its way;
// from 0 on, the layer of the picture that shows it.
constexpr int kDrawnLive = -2;
// This long after labels were first drawn live over a picture that shows them otherwise, a new
// picture is drawn.
constexpr int kLabelRefreshMs = 250;

// The scene's items as its index lists them, without sorting them by their stacking (which with
// ten thousand items costs milliseconds).
constexpr auto kUnsorted = static_cast<Qt::SortOrder>(-1);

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
    // A path that keeps this many screen pixels of width at every zoom (min_width_path_item.h).
    double min_pixels = 0.0;
    QBrush brush;
    QTransform transform;
    double opacity = 1.0;
    QRectF scene_bounds;
    // Its place in the stacking, besides its order.
    double z = 0.0;
    // The bounds by which the view finds the item to paint, within scene_bounds.
    QRectF found_bounds;
    // The layer of the picture it is drawn into.
    int layer = 0;
    // A label: a group that keeps its size at every zoom, of boxes and texts, drawn at the point
    // its anchor shows at, in pixels from there.
    struct Part
    {
        bool text = false;
        QRectF rect;
        QString words;
        QFont font;
        QPen pen;
        QBrush brush;
        QTransform local;
        double opacity = 1.0;

        bool operator==(const Part& other) const
        {
            return text == other.text && rect == other.rect && words == other.words && font == other.font &&
                   pen == other.pen && brush == other.brush && local == other.local &&
                   opacity == other.opacity;
        }
    };
    QPointF anchor;
    std::vector<Part> parts;
    // A label of child items, which the view finds one by one (the items may be gone by the time
    // the picture is taken: this is noted while they are there).
    bool parts_are_children = false;

    bool same_look(const Shape& other) const
    {
        if (item != other.item || kind != other.kind || opacity != other.opacity ||
            transform != other.transform || pen != other.pen || brush != other.brush ||
            min_pixels != other.min_pixels)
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
        case Kind::Label:
            return anchor == other.anchor && parts == other.parts;
        }
        return false;
    }

    // As the item's own paint draws it.
    void draw(QPainter& painter) const
    {
        painter.setPen(min_pixels > 0.0 ? pen_at_least(pen, min_pixels, painter.worldTransform()) : pen);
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
        case Kind::Label:
            break;
        }
    }

    // A label, as its boxes and texts paint themselves, placed by to_pixels (the label's own pixels
    // to the image's).
    void draw_label(QPainter& painter, const QTransform& to_pixels) const
    {
        for (const Part& part : parts) {
            painter.setWorldTransform(part.local * to_pixels);
            painter.setOpacity(part.opacity);
            if (!part.text) {
                painter.setPen(part.pen);
                painter.setBrush(part.brush);
                painter.drawRect(part.rect);
                continue;
            }
            // As a simple text item lays out and draws its text with a solid brush and no pen.
            QString words = part.words;
            words.replace(QLatin1Char('\n'), QChar::LineSeparator);
            QTextLayout layout(words, part.font);
            layout.setCacheEnabled(true);
            layout.beginLayout();
            while (layout.createLine().isValid()) {
            }
            layout.endLayout();
            double y = 0.0;
            for (int i = 0; i < layout.lineCount(); ++i) {
                QTextLine line = layout.lineAt(i);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            painter.setFont(part.font);
            painter.setPen(QPen(part.brush, 0));
            painter.setBrush(Qt::NoBrush);
            layout.draw(&painter, QPointF(0, 0));
        }
    }
};

namespace {

// A number for each of many items, the first given for an item holding: open addressing over a
// power of two of slots, which a paint looks each item it found up in (a node-based map costs an
// allocation per item made and a cache miss or two per item looked up).
class ItemMap
{
public:
    explicit ItemMap(std::size_t expected = 0) { reset(expected); }

    void reset(std::size_t expected)
    {
        std::size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        mask_ = size - 1;
        used_ = 0;
        slots_.assign(size, Slot{});
    }

    void emplace(const QGraphicsItem* item, int value)
    {
        if (item == nullptr)
            return;
        if ((used_ + 1) * 2 > slots_.size()) {
            const std::vector<Slot> old = std::move(slots_);
            reset(old.size());
            for (const Slot& slot : old) {
                if (slot.item != nullptr)
                    emplace(slot.item, slot.value);
            }
        }
        std::size_t at = slot_of(item);
        while (slots_[at].item != nullptr && slots_[at].item != item)
            at = (at + 1) & mask_;
        if (slots_[at].item == nullptr) {
            slots_[at] = Slot{item, value};
            ++used_;
        }
    }

    // The item's number, or none.
    std::optional<int> find(const QGraphicsItem* item) const
    {
        if (item == nullptr)
            return std::nullopt;
        for (std::size_t at = slot_of(item);; at = (at + 1) & mask_) {
            if (slots_[at].item == item)
                return slots_[at].value;
            if (slots_[at].item == nullptr)
                return std::nullopt;
        }
    }

private:
    struct Slot
    {
        const QGraphicsItem* item = nullptr;
        int value = 0;
    };
    std::size_t slot_of(const QGraphicsItem* item) const
    {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

// The shapes of a picture by their items: each item's place among them, or -1.
class ItemIndex
{
public:
    void build(const std::vector<CachedItemLayer::Shape>& shapes)
    {
        map_.reset(shapes.size());
        for (std::size_t i = 0; i < shapes.size(); ++i)
            map_.emplace(shapes[i].item, static_cast<int>(i));
    }
    int find(const QGraphicsItem* item) const { return map_.find(item).value_or(-1); }

private:
    ItemMap map_;
};

} // namespace

struct CachedItemLayer::Picture
{
    // One image of a run of shapes next to each other in the stacking order, over the part of the
    // picture that they cover, in horizontal bands, each with its first row (in picture pixels).
    struct Layer
    {
        QRect area;
        std::vector<QImage> bands;
        std::vector<int> band_tops;
    };

    std::vector<Shape> shapes;
    // Each shape by its item, and whether every shape is one item (no label of child items), so
    // that a paint can check the items the view found against it.
    ItemIndex index;
    // What the owner's choice of items stood on when the picture was taken (set_choice_key).
    QByteArray choice_key;
    bool has_choice_key = false;
    bool single_items = true;
    // The scene area drawn, and the view it was drawn for.
    QRectF region;
    QTransform view_transform;
    QPainter::RenderHints hints;
    double device_pixel_ratio = 1.0;
    // Scene to the picture's pixels, and the picture's size.
    QTransform scene_to_image;
    QSize size;
    std::vector<Layer> layers;
    // The layers that hold labels alone.
    std::vector<bool> label_layers;
    // Every item of the area that shows, in stacking order, as a paint draws it: a layer of the
    // picture (at its lowest item) or an item drawn live, with its scene bounds.
    struct Step
    {
        int layer = -1;
        QGraphicsItem* item = nullptr;
        QRectF bounds;
        double z = 0.0;
    };
    std::vector<Step> steps;
    // Whether a paint can draw the steps by themselves (the live items are plain enough to be
    // painted as the view paints them), and the count of the scene's deliveries they were noted at.
    bool steps_hold = false;
    std::uint64_t scene_events = 0;
    // The scene's items, in the order of its list, and the top-level ones hidden, when noted
    // (labels of one item aside: those are in `labels`).
    std::vector<QGraphicsItem*> all_items;
    std::vector<const QGraphicsItem*> hidden;
    // Every top-level label of one item in the scene, shown or hidden, in the stacking: its place
    // among all the scene's items, its z, and its shape in the picture (-1: none).
    struct Label
    {
        QGraphicsItem* item = nullptr;
        int rank = 0;
        double z = 0.0;
        int shape = -1;
    };
    std::vector<Label> labels;
    // For each layer, the places in the stacking of the items of the area next below and next
    // above its run: a label shown since, whose place falls between them, is drawn in that run.
    std::vector<std::pair<int, int>> layer_spans;
    // Items the index does not take out when they move (those drawn untransformed, and the last
    // one of its list), with where they were.
    std::vector<std::pair<const QGraphicsItem*, QTransform>> unlisted_moves;

    // Takes what a comparison noted of the items as they are now, which it found as this picture
    // holds them: what a paint from the picture alone stands on.
    void take_notes(Picture& now)
    {
        steps = std::move(now.steps);
        all_items = std::move(now.all_items);
        hidden = std::move(now.hidden);
        unlisted_moves = std::move(now.unlisted_moves);
        labels = std::move(now.labels);
        layer_spans = std::move(now.layer_spans);
        steps_hold = now.steps_hold;
        scene_events = now.scene_events;
        choice_key = now.choice_key;
        has_choice_key = now.has_choice_key;
    }

    bool same_view(const QTransform& view, QPainter::RenderHints h, double dpr) const
    {
        return same_linear(view_transform, view) && hints == h && device_pixel_ratio == dpr;
    }
    bool same_shapes(const std::vector<Shape>& other) const
    {
        return shapes.size() == other.size() &&
               std::equal(shapes.begin(), shapes.end(), other.begin(), [](const Shape& a, const Shape& b) {
                   return a.layer == b.layer && a.same_look(b);
               });
    }
};

struct CachedItemLayer::Pending
{
    std::uint64_t generation = 0;
    std::shared_ptr<Picture> picture;
    std::shared_ptr<std::atomic<bool>> cancel;
};

namespace {

// A label: a group drawn untransformed, of plain boxes and texts in a solid brush without a pen,
// none of them with children or an effect. Its scene bounds are those of its pixels at this view.
std::optional<CachedItemLayer::Shape> label_of(const QGraphicsItem* item, const QTransform& view_transform)
{
    if (item->type() != QGraphicsItemGroup::Type ||
        !(item->flags() & QGraphicsItem::ItemIgnoresTransformations) || !item->transform().isIdentity() ||
        view_transform.type() > QTransform::TxScale)
        return std::nullopt;
    CachedItemLayer::Shape shape;
    shape.item = item;
    shape.kind = Kind::Label;
    if (const auto* boxed = dynamic_cast<const BoxedTextItem*>(item)) {
        if (!item->childItems().isEmpty())
            return std::nullopt;
        const QTransform local = QTransform::fromTranslate(boxed->offset().x(), boxed->offset().y());
        CachedItemLayer::Shape::Part box;
        box.rect = boxed->box_rect();
        box.pen = boxed->box_pen();
        box.brush = boxed->box_brush();
        box.local = local;
        box.opacity = item->effectiveOpacity();
        (void)box.pen.dashPattern();
        shape.parts.push_back(std::move(box));
        if (!boxed->text().isEmpty()) {
            if (boxed->text_brush().style() != Qt::SolidPattern)
                return std::nullopt;
            CachedItemLayer::Shape::Part words;
            words.text = true;
            words.words = boxed->text();
            words.font = boxed->font();
            words.brush = boxed->text_brush();
            words.local = local;
            words.opacity = item->effectiveOpacity();
            shape.parts.push_back(std::move(words));
        }
    }
    shape.parts_are_children = !item->childItems().isEmpty();
    for (const QGraphicsItem* child : item->childItems()) {
        if (!child->childItems().isEmpty() || child->graphicsEffect() != nullptr || child->isSelected())
            return std::nullopt;
        if (!child->isVisible() || child->effectiveOpacity() <= 0.001)
            continue;
        CachedItemLayer::Shape::Part part;
        part.local = child->itemTransform(item);
        part.opacity = child->effectiveOpacity();
        if (const auto* box = qgraphicsitem_cast<const QGraphicsRectItem*>(child)) {
            part.rect = box->rect();
            part.pen = box->pen();
            part.brush = box->brush();
        } else if (const auto* text = qgraphicsitem_cast<const QGraphicsSimpleTextItem*>(child)) {
            if (text->pen().style() != Qt::NoPen || text->brush().style() != Qt::SolidPattern)
                return std::nullopt;
            part.text = true;
            part.words = text->text();
            part.font = text->font();
            part.brush = text->brush();
        } else {
            return std::nullopt;
        }
        (void)part.pen.dashPattern();
        shape.parts.push_back(std::move(part));
    }
    // A label whose parts are all hidden draws nothing, in the picture as well as live.
    if (shape.parts.empty() && item->childItems().isEmpty())
        return std::nullopt;
    shape.opacity = item->effectiveOpacity();
    shape.z = item->zValue();
    shape.anchor = item->scenePos();
    shape.transform = item->sceneTransform();
    // In pixels, with one to spare for the antialiased edges and the width of a pen.
    const QPointF at = view_transform.map(shape.anchor);
    const QRectF drawn = (item->boundingRect() | item->childrenBoundingRect()).translated(at);
    const QTransform to_scene = view_transform.inverted();
    shape.found_bounds = to_scene.mapRect(drawn);
    shape.scene_bounds = to_scene.mapRect(drawn.adjusted(-2, -2, 2, 2));
    return shape;
}

// The shape an item of one of Qt's plain shape classes paints, or a label of them; none for
// anything else, which stays live: pixmaps, items with other children, a parent or an effect, a
// pie, or one drawn untransformed that is no label.
std::optional<CachedItemLayer::Shape> shape_of(const QGraphicsItem* item, const QTransform& view_transform)
{
    if (item->parentItem() != nullptr || item->graphicsEffect() != nullptr || item->isSelected() ||
        !item->isVisible())
        return std::nullopt;
    if (!item->childItems().isEmpty() || (item->flags() & QGraphicsItem::ItemIgnoresTransformations)) {
        std::optional<CachedItemLayer::Shape> label = label_of(item, view_transform);
        if (label && label->opacity <= 0.001)
            return std::nullopt;
        return label;
    }
    CachedItemLayer::Shape shape;
    shape.item = item;
    const auto* outlined = static_cast<const QAbstractGraphicsShapeItem*>(item);
    switch (item->type()) {
    case QGraphicsPathItem::Type:
        shape.kind = Kind::Path;
        shape.path = static_cast<const QGraphicsPathItem*>(item)->path();
        if (const auto* thin = dynamic_cast<const MinWidthPathItem*>(item))
            shape.min_pixels = thin->min_pixel_width();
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
    // A dashed pen fills in its dash pattern when first asked for it, in data that every copy of
    // the pen shares: asked here, on the GUI thread, the workers that draw the picture only read it.
    (void)shape.pen.dashPattern();
    shape.opacity = item->effectiveOpacity();
    if (shape.opacity <= 0.001)
        return std::nullopt;
    shape.transform = item->sceneTransform();
    shape.z = item->zValue();
    shape.scene_bounds = item->sceneBoundingRect();
    shape.found_bounds = shape.scene_bounds;
    if (shape.min_pixels > 0.0) {
        // Its screen width reaches past the bounds of its scene width, by half of it at most.
        const double scale = std::sqrt(std::abs(view_transform.determinant()));
        if (std::isfinite(scale) && scale > 0.0) {
            const double grow = shape.min_pixels / scale;
            shape.scene_bounds.adjust(-grow, -grow, grow, grow);
        }
    }
    return shape;
}

// Whether the item would give the shape it gave when the picture was drawn, told without making
// its shape again (which copies its geometry, pen and brush): a paint asks this of every item it
// finds. False says only that it may differ.
bool looks_as_drawn(const QGraphicsItem* item, const CachedItemLayer::Shape& was)
{
    if (item != was.item || item->parentItem() != nullptr || item->graphicsEffect() != nullptr ||
        item->isSelected() || !item->isVisible() || !item->childItems().isEmpty() ||
        item->effectiveOpacity() != was.opacity || item->sceneTransform() != was.transform)
        return false;
    const bool untransformed = item->flags() & QGraphicsItem::ItemIgnoresTransformations;
    if (was.kind == Kind::Label) {
        // A boxed label: its box, then its text.
        const auto* boxed = untransformed && item->type() == QGraphicsItemGroup::Type
                                ? dynamic_cast<const BoxedTextItem*>(item)
                                : nullptr;
        if (boxed == nullptr || was.parts_are_children || !item->transform().isIdentity() ||
            was.parts.size() != (boxed->text().isEmpty() ? 1u : 2u) || item->scenePos() != was.anchor)
            return false;
        const QTransform local = QTransform::fromTranslate(boxed->offset().x(), boxed->offset().y());
        const CachedItemLayer::Shape::Part& box = was.parts[0];
        if (box.text || box.rect != boxed->box_rect() || box.pen != boxed->box_pen() ||
            box.brush != boxed->box_brush() || box.local != local || box.opacity != was.opacity)
            return false;
        if (was.parts.size() == 1)
            return true;
        const CachedItemLayer::Shape::Part& words = was.parts[1];
        return words.text && words.local == local && words.opacity == was.opacity &&
               words.brush == boxed->text_brush() && words.words == boxed->text() && words.font == boxed->font();
    }
    if (untransformed)
        return false;
    const auto same_outline = [item, &was] {
        const auto* outlined = static_cast<const QAbstractGraphicsShapeItem*>(item);
        return outlined->pen() == was.pen && outlined->brush() == was.brush;
    };
    switch (was.kind) {
    case Kind::Path: {
        if (item->type() != QGraphicsPathItem::Type)
            return false;
        const auto* thin = dynamic_cast<const MinWidthPathItem*>(item);
        return (thin != nullptr ? thin->min_pixel_width() : 0.0) == was.min_pixels && same_outline() &&
               static_cast<const QGraphicsPathItem*>(item)->path() == was.path;
    }
    case Kind::Polygon: {
        if (item->type() != QGraphicsPolygonItem::Type)
            return false;
        const auto* polygon = static_cast<const QGraphicsPolygonItem*>(item);
        return was.min_pixels == 0.0 && polygon->fillRule() == was.fill_rule && same_outline() &&
               polygon->polygon() == was.polygon;
    }
    case Kind::Rect:
        return item->type() == QGraphicsRectItem::Type && was.min_pixels == 0.0 && same_outline() &&
               static_cast<const QGraphicsRectItem*>(item)->rect() == was.rect;
    case Kind::Ellipse: {
        if (item->type() != QGraphicsEllipseItem::Type)
            return false;
        const auto* ellipse = static_cast<const QGraphicsEllipseItem*>(item);
        return was.min_pixels == 0.0 && ellipse->startAngle() == 0 && ellipse->spanAngle() == 360 * 16 &&
               same_outline() && ellipse->rect() == was.rect;
    }
    case Kind::Line: {
        if (item->type() != QGraphicsLineItem::Type)
            return false;
        const auto* line = static_cast<const QGraphicsLineItem*>(item);
        return was.min_pixels == 0.0 && was.brush == QBrush() && line->pen() == was.pen && line->line() == was.line;
    }
    case Kind::Label:
        break;
    }
    return false;
}

// The top-level items whose bounds meet the region, in stacking order; those drawn untransformed by
// the pixels they cover at this view. The scene's own search by a rectangle goes through every
// untransformed item's children, looking each one's parent up in the list found so far, which with
// thousands of labels costs more than the paint.
struct FoundItem
{
    QGraphicsItem* item = nullptr;
    QRectF bounds;
    // Its place among all the scene's items in the stacking.
    int rank = 0;
};

// A label of one item (no children), which a paint held from the picture can draw live.
bool single_label(const QGraphicsItem* item)
{
    return item->type() == QGraphicsItemGroup::Type && (item->flags() & QGraphicsItem::ItemIgnoresTransformations) &&
           item->childItems().isEmpty() && dynamic_cast<const BoxedTextItem*>(item) != nullptr;
}

// Where a label drawn untransformed shows at this view, in scene units.
QRectF untransformed_bounds(const QGraphicsItem* item, const QTransform& view_transform)
{
    return view_transform.inverted().mapRect(
        item->deviceTransform(view_transform).mapRect(item->boundingRect() | item->childrenBoundingRect()));
}

std::vector<FoundItem> top_level_items_in(const QGraphicsScene& scene, const QRectF& region,
                                          const QTransform& view_transform,
                                          std::vector<CachedItemLayer::Picture::Label>* labels = nullptr)
{
    const QTransform to_scene = view_transform.inverted();
    const auto meets = [&region](const QRectF& bounds) {
        const QRectF b = bounds.normalized();
        return b.left() <= region.right() && b.right() >= region.left() && b.top() <= region.bottom() &&
               b.bottom() >= region.top();
    };
    std::vector<FoundItem> found;
    int rank = -1;
    for (QGraphicsItem* item : scene.items(Qt::AscendingOrder)) {
        ++rank;
        if (item->parentItem() != nullptr)
            continue;
        if (labels != nullptr && single_label(item))
            labels->push_back({item, rank, item->zValue(), -1});
        // A hidden item neither goes into the picture nor splits it: its bounds are not needed,
        // and those of a hidden label (most of them on a dense page) cost a mapping each.
        if (!item->isVisible())
            continue;
        QRectF bounds;
        if (item->flags() & QGraphicsItem::ItemIgnoresTransformations)
            bounds = to_scene.mapRect(item->deviceTransform(view_transform)
                                          .mapRect(item->boundingRect() | item->childrenBoundingRect()));
        else
            bounds = item->sceneBoundingRect() | item->mapRectToScene(item->childrenBoundingRect());
        if (meets(bounds))
            found.push_back({item, bounds, rank});
    }
    return found;
}

// Whether the view's own paint of the item is that of its paint function alone, with the item's
// transform and opacity: no children, effect, cache or clip.
bool paints_alone(const QGraphicsItem* item)
{
    constexpr QGraphicsItem::GraphicsItemFlags kOwnWays = QGraphicsItem::ItemClipsToShape |
                                                         QGraphicsItem::ItemClipsChildrenToShape |
                                                         QGraphicsItem::ItemUsesExtendedStyleOption;
    return item->childItems().isEmpty() && item->graphicsEffect() == nullptr &&
           item->cacheMode() == QGraphicsItem::NoCache && !(item->flags() & kOwnWays);
}

// The shapes of the items in the picture's area that may go into it, each with its layer, and the
// steps of a paint of that area. An item the picture shown holds is taken as chosen.
void take_in_region(CachedItemLayer::Picture& wanted, const QGraphicsScene& scene, const QTransform& view_transform,
                    const std::function<bool(const QGraphicsItem*)>& chosen, const CachedItemLayer::Picture* shown)
{
    using Shape = CachedItemLayer::Shape;
    const QList<QGraphicsItem*> listed = scene.items(kUnsorted);
    wanted.all_items.assign(listed.begin(), listed.end());
    wanted.hidden.clear();
    wanted.unlisted_moves.clear();
    wanted.labels.clear();
    wanted.layer_spans.clear();
    for (const QGraphicsItem* item : listed) {
        if (item->parentItem() != nullptr)
            continue;
        if (!item->isVisible()) {
            if (!single_label(item))
                wanted.hidden.push_back(item);
        } else if (item->flags() & QGraphicsItem::ItemIgnoresTransformations)
            wanted.unlisted_moves.emplace_back(item, item->sceneTransform());
    }
    if (!listed.isEmpty())
        wanted.unlisted_moves.emplace_back(listed.back(), listed.back()->sceneTransform());
    const std::vector<FoundItem> in_region = top_level_items_in(scene, wanted.region, view_transform, &wanted.labels);
    // A live item that shows between two shapes in the stacking order splits the picture there.
    std::vector<Shape> found;
    std::vector<bool> split_before;
    // For each item of the area, its place among the shapes found, or -1.
    std::vector<int> found_at(in_region.size(), -1);
    found.reserve(in_region.size());
    split_before.reserve(in_region.size());
    wanted.shapes.clear();
    wanted.shapes.reserve(in_region.size());
    bool split = false;
    for (std::size_t r = 0; r < in_region.size(); ++r) {
        const QGraphicsItem* item = in_region[r].item;
        std::optional<Shape> shape;
        if (!chosen || (shown != nullptr && shown->index.find(item) >= 0) || chosen(item))
            shape = shape_of(item, view_transform);
        if (!shape) {
            if (!found.empty() && item->isVisible() && item->effectiveOpacity() > 0.001)
                split = true;
            continue;
        }
        split_before.push_back(split);
        split = false;
        found_at[r] = static_cast<int>(found.size());
        found.push_back(std::move(*shape));
    }
    // Labels stacked in one run (over the shapes, as a plan has them) get a layer of their own, so
    // that when the label layout shows, hides or moves some, a paint can draw that run live over
    // the rest of the picture instead of waiting for a new one. Labels mixed in among the shapes
    // stay where they are.
    int label_runs = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].kind == Kind::Label && (i == 0 || found[i - 1].kind != Kind::Label))
            ++label_runs;
    }
    const bool labels_apart = label_runs == 1;
    int layer = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const bool kind_changes =
            labels_apart && i > 0 && (found[i].kind == Kind::Label) != (found[i - 1].kind == Kind::Label);
        if (i > 0 && (split_before[i] || kind_changes)) {
            // Past the last layer, the shapes above stay live, in their place.
            if (layer + 1 >= kMaxLayers)
                break;
            ++layer;
        }
        found[i].layer = layer;
        wanted.shapes.push_back(std::move(found[i]));
    }
    // The steps: each layer once, in the place of its lowest item, and the items that show live;
    // with the first and last item of each layer's run, and the labels' shapes.
    wanted.steps.clear();
    wanted.steps_hold = true;
    const int layer_count = wanted.shapes.empty() ? 0 : wanted.shapes.back().layer + 1;
    std::vector<int> first_of(static_cast<std::size_t>(layer_count), -1);
    std::vector<int> last_of(static_cast<std::size_t>(layer_count), -1);
    ItemMap label_shapes(wanted.labels.size());
    for (std::size_t r = 0; r < in_region.size(); ++r) {
        const int at = found_at[r];
        if (at >= 0 && static_cast<std::size_t>(at) < wanted.shapes.size()) {
            const Shape& shape = wanted.shapes[static_cast<std::size_t>(at)];
            wanted.steps.push_back({shape.layer, in_region[r].item, {}, 0.0});
            const auto l = static_cast<std::size_t>(shape.layer);
            if (first_of[l] < 0)
                first_of[l] = static_cast<int>(r);
            last_of[l] = static_cast<int>(r);
            if (shape.kind == Kind::Label)
                label_shapes.emplace(in_region[r].item, at);
            continue;
        }
        QGraphicsItem* item = in_region[r].item;
        if (!item->isVisible() || item->effectiveOpacity() <= 0.001)
            continue;
        wanted.steps_hold = wanted.steps_hold && paints_alone(item);
        wanted.steps.push_back({-1, item, in_region[r].bounds, item->zValue()});
    }
    // Each layer's run lies between the items of the area next below and next above it.
    wanted.layer_spans.assign(static_cast<std::size_t>(layer_count), {-1, -1});
    for (std::size_t l = 0; l < wanted.layer_spans.size(); ++l) {
        if (first_of[l] < 0)
            continue;
        const auto first = static_cast<std::size_t>(first_of[l]);
        const auto last = static_cast<std::size_t>(last_of[l]);
        wanted.layer_spans[l] = {first == 0 ? -1 : in_region[first - 1].rank,
                                 last + 1 < in_region.size() ? in_region[last + 1].rank
                                                             : std::numeric_limits<int>::max()};
    }
    for (CachedItemLayer::Picture::Label& label : wanted.labels)
        label.shape = label_shapes.find(label.item).value_or(-1);
}

// The steps with each layer once, where its lowest item is; false when a layer's items are not
// next to each other among the steps (a live item between them), so that no paint draws them so.
bool fold_steps(std::vector<CachedItemLayer::Picture::Step>& steps)
{
    std::vector<CachedItemLayer::Picture::Step> folded;
    std::vector<int> done;
    for (const CachedItemLayer::Picture::Step& step : steps) {
        if (step.layer < 0) {
            folded.push_back(step);
            continue;
        }
        if (!folded.empty() && folded.back().layer == step.layer)
            continue;
        if (std::find(done.begin(), done.end(), step.layer) != done.end())
            return false;
        done.push_back(step.layer);
        folded.push_back({step.layer, nullptr, {}, 0.0});
    }
    steps = std::move(folded);
    return true;
}

// Draws the picture's layers, each in bands, on several threads; false when cancelled.
// A path with data of its own. Copying a path shares its data, caches included; adding its
// elements to an empty path reads only the elements.
QPainterPath unshared_path(const QPainterPath& path)
{
    QPainterPath own;
    own.addPath(path);
    own.setFillRule(path.fillRule());
    return own;
}

bool paint_picture(CachedItemLayer::Picture& picture, const std::atomic<bool>& cancel)
{
    const int layer_count = picture.shapes.empty() ? 0 : picture.shapes.back().layer + 1;
    picture.layers.assign(static_cast<std::size_t>(layer_count), {});
    // Each layer covers what its shapes cover, within the picture.
    std::vector<QRectF> covered(static_cast<std::size_t>(layer_count));
    std::vector<bool> labels_only(static_cast<std::size_t>(layer_count), true);
    for (const CachedItemLayer::Shape& shape : picture.shapes) {
        covered[static_cast<std::size_t>(shape.layer)] |= shape.scene_bounds;
        if (shape.kind != Kind::Label)
            labels_only[static_cast<std::size_t>(shape.layer)] = false;
    }
    const QRect whole(QPoint(0, 0), picture.size);
    struct Band
    {
        int layer;
        int top;
        int bottom;
    };
    std::vector<Band> bands;
    const int threads = static_cast<int>(std::max<std::size_t>(1, parallel_threads()));
    for (int l = 0; l < layer_count; ++l) {
        CachedItemLayer::Picture::Layer& layer = picture.layers[static_cast<std::size_t>(l)];
        layer.area = picture.scene_to_image.mapRect(covered[static_cast<std::size_t>(l)])
                         .toAlignedRect()
                         .adjusted(-2, -2, 2, 2) &
                     whole;
        if (layer.area.isEmpty())
            continue;
        const int height = layer.area.height();
        // A layer of labels alone is one band: overlapping labels cut by the edge of a band did not
        // match their drawing one by one along it.
        const int count = labels_only[static_cast<std::size_t>(l)] ? 1 : std::clamp(height / kMinBandRows, 1, threads * 2);
        layer.bands.assign(static_cast<std::size_t>(count), QImage());
        layer.band_tops.assign(static_cast<std::size_t>(count), 0);
        for (int b = 0; b < count; ++b)
            bands.push_back(
                {l, layer.area.top() + b * height / count, layer.area.top() + (b + 1) * height / count});
    }
    // The shapes of each layer, in stacking order.
    std::vector<std::vector<const CachedItemLayer::Shape*>> by_layer(static_cast<std::size_t>(layer_count));
    for (const CachedItemLayer::Shape& shape : picture.shapes)
        by_layer[static_cast<std::size_t>(shape.layer)].push_back(&shape);
    const QTransform image_to_scene = picture.scene_to_image.inverted();
    std::vector<int> band_index(bands.size());
    {
        std::vector<int> next(static_cast<std::size_t>(layer_count), 0);
        for (std::size_t i = 0; i < bands.size(); ++i)
            band_index[i] = next[static_cast<std::size_t>(bands[i].layer)]++;
    }
    parallel_for(bands.size(), [&](std::size_t index) {
        const Band& band = bands[index];
        CachedItemLayer::Picture::Layer& layer = picture.layers[static_cast<std::size_t>(band.layer)];
        const int left = layer.area.left();
        const int width = layer.area.width();
        QImage image(width, band.bottom - band.top, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QTransform to_band = picture.scene_to_image * QTransform::fromTranslate(-left, -band.top);
        // Shapes are culled by their scene bounds against the band's, with a pixel to spare for
        // antialiasing.
        const QRectF band_scene =
            image_to_scene.mapRect(QRectF(left - 1, band.top - 1, width + 2, band.bottom - band.top + 2));
        {
            QPainter painter(&image);
            // The view's hints alone, as the view sets them on its own painter: text too is drawn
            // antialiased only when they say so.
            painter.setRenderHints(painter.renderHints(), false);
            painter.setRenderHints(picture.hints, true);
            for (const CachedItemLayer::Shape* shape : by_layer[static_cast<std::size_t>(band.layer)]) {
                if (cancel.load(std::memory_order_relaxed))
                    return;
                if (!shape->scene_bounds.intersects(band_scene))
                    continue;
                if (shape->kind == Kind::Label) {
                    const QPointF at = to_band.map(shape->anchor);
                    shape->draw_label(painter, QTransform::fromScale(picture.device_pixel_ratio,
                                                                     picture.device_pixel_ratio) *
                                                   QTransform::fromTranslate(at.x(), at.y()));
                    continue;
                }
                painter.setWorldTransform(shape->transform * to_band);
                painter.setOpacity(shape->opacity);
                if (shape->kind == Kind::Path) {
                    // A path keeps caches that its painting fills in, unguarded; the item's own path,
                    // painted live on the GUI thread, and the other bands share this one's data.
                    CachedItemLayer::Shape own = *shape;
                    own.path = unshared_path(shape->path);
                    own.draw(painter);
                } else {
                    shape->draw(painter);
                }
            }
        }
        const auto b = static_cast<std::size_t>(band_index[index]);
        layer.bands[b] = std::move(image);
        layer.band_tops[b] = band.top;
    });
    return !cancel.load();
}

// The picture's size and place for the view: its area at the view's scale, in device pixels.
void frame_picture(CachedItemLayer::Picture& picture, const QTransform& view_transform, QPainter::RenderHints hints,
                   double dpr)
{
    picture.view_transform = view_transform;
    picture.hints = hints;
    picture.device_pixel_ratio = dpr;
    const QRect device = view_transform.mapRect(picture.region).toAlignedRect();
    picture.size = QSize(std::max(1, static_cast<int>(std::ceil(device.width() * dpr))),
                         std::max(1, static_cast<int>(std::ceil(device.height() * dpr))));
    picture.scene_to_image =
        view_transform * QTransform::fromTranslate(-device.left(), -device.top()) * QTransform::fromScale(dpr, dpr);
}

} // namespace

QRectF CachedItemLayer::region_around(const QRectF& visible) const
{
    const QRectF around = visible.adjusted(-kMargin * visible.width(), -kMargin * visible.height(),
                                           kMargin * visible.width(), kMargin * visible.height());
    // Zoomed out, the view shows more than its scene rectangle, and the items out there too.
    const QRectF within = around & (view_.sceneRect() | visible);
    return within.isEmpty() ? visible : within;
}

void CachedItemLayer::take_items(Picture& wanted, QGraphicsScene& scene, const QTransform& view_transform,
                                 const std::function<bool(const QGraphicsItem*)>& chosen, const QByteArray& choice_key)
{
    wanted.choice_key = choice_key;
    wanted.has_choice_key = static_cast<bool>(choice_key_);
    // The items of the picture shown were chosen for it; while what the choice stands on is the
    // same, they still are.
    const bool same_choice = picture_ && choice_key_ && picture_->has_choice_key && picture_->choice_key == choice_key;
    // A change the scene has not delivered yet moves the count when it does, and the notes are
    // then not taken as they are.
    watch_scene(&scene);
    wanted.scene_events = scene_events_;
    take_in_region(wanted, scene, view_transform, chosen, same_choice ? picture_.get() : nullptr);
}

void CachedItemLayer::start_picture_for_view()
{
    QGraphicsScene* scene = view_.scene();
    if (!enabled_ || scene == nullptr || !picture_ || (pending_ && !pending_rescale_))
        return;
    const QTransform view_transform = view_.viewportTransform();
    const QPainter::RenderHints hints = view_.renderHints();
    const double dpr = view_.viewport()->devicePixelRatioF();
    if (picture_->same_view(view_transform, hints, dpr)) {
        // Zoomed back to the picture's scale: the one of another scale is no longer wanted.
        cancel_pending();
        return;
    }
    if (pending_ && pending_->picture->same_view(view_transform, hints, dpr))
        return;
    auto wanted = std::make_shared<Picture>();
    wanted->region = region_around(view_.mapToScene(view_.viewport()->rect()).boundingRect());
    take_items(*wanted, *scene, view_transform, chooser_ ? chooser_() : nullptr,
               choice_key_ ? choice_key_() : QByteArray());
    wanted->steps_hold = fold_steps(wanted->steps) && wanted->steps_hold;
    // Too few for a picture: the view's own paint draws them live.
    if (static_cast<int>(wanted->shapes.size()) < std::max(1, minimum_items_)) {
        view_.viewport()->update();
        return;
    }
    frame_picture(*wanted, view_transform, hints, dpr);
    start_picture(wanted);
    pending_rescale_ = true;
}

CachedItemLayer::CachedItemLayer(QGraphicsView& view, Chooser chooser)
    : QObject(&view)
    , view_(view)
    , chooser_(std::move(chooser))
    , pool_(std::make_unique<QThreadPool>())
{
    pool_->setMaxThreadCount(1);
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(kLabelRefreshMs);
    connect(refresh_, &QTimer::timeout, this, [this] {
        refresh_due_ = true;
        view_.viewport()->update();
    });
    confirm_ = new QTimer(this);
    confirm_->setSingleShot(true);
    confirm_->setInterval(0);
    connect(confirm_, &QTimer::timeout, this, &CachedItemLayer::confirm_picture);
    rescale_ = new QTimer(this);
    rescale_->setSingleShot(true);
    rescale_->setInterval(0);
    connect(rescale_, &QTimer::timeout, this, &CachedItemLayer::start_picture_for_view);
    watch_scene(view_.scene());
}

void CachedItemLayer::watch_scene(QGraphicsScene* scene)
{
    if (scene == watched_)
        return;
    if (watched_ != nullptr)
        watched_->removeEventFilter(this);
    watched_ = scene;
    // The steps noted so far were of another scene.
    ++scene_events_;
    if (scene != nullptr)
        scene->installEventFilter(this);
}

bool CachedItemLayer::eventFilter(QObject* watched, QEvent* event)
{
    // The scene hands every change of its items (and its own updates, polish and index) to the
    // views on a queued call of its own: none came, nothing changed.
    if (watched == watched_ && event->type() == QEvent::MetaCall) {
        const std::uint64_t before = scene_events_++;
        // A delivery of the label layout's own changes: what held before it still does. (The
        // scene may paint the view from inside it, so this cannot wait for the layout's end.)
        if (label_changes_from_ != kNoCount) {
            if (picture_ && picture_->scene_events == before)
                picture_->scene_events = scene_events_;
            if (pending_ && pending_->picture->scene_events == before)
                pending_->picture->scene_events = scene_events_;
            if (confirmed_at_ == before)
                confirmed_at_ = scene_events_;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CachedItemLayer::confirm_picture()
{
    QGraphicsScene* scene = view_.scene();
    if (!enabled_ || scene == nullptr || !picture_ || pending_)
        return;
    watch_scene(scene);
    if (picture_->scene_events == scene_events_)
        return;
    // Once for each count: a picture that does not match waits for the paint that replaces it.
    confirmed_at_ = scene_events_;
    const QTransform view_transform = view_.viewportTransform();
    if (!picture_->same_view(view_transform, view_.renderHints(), view_.viewport()->devicePixelRatioF()))
        return;
    Picture now;
    now.region = picture_->region;
    take_items(now, *scene, view_transform, chooser_ ? chooser_() : nullptr, choice_key_ ? choice_key_() : QByteArray());
    // The picture may be cut into more layers than the items need now (a live item that stood
    // between them went): the same items, looking the same, in the same order, and no live item
    // between two of one layer, it stands for them.
    const bool same_items =
        now.shapes.size() == picture_->shapes.size() &&
        std::equal(now.shapes.begin(), now.shapes.end(), picture_->shapes.begin(),
                   [](const Shape& a, const Shape& b) { return a.same_look(b); });
    // The runs of labels are the picture's own only where it is cut as the items are now.
    const bool same_layers =
        same_items && std::equal(now.shapes.begin(), now.shapes.end(), picture_->shapes.begin(),
                                 [](const Shape& a, const Shape& b) { return a.layer == b.layer; });
    if (same_items) {
        for (Picture::Step& step : now.steps) {
            if (step.layer >= 0)
                step.layer = picture_->shapes[static_cast<std::size_t>(picture_->index.find(step.item))].layer;
        }
    }
    if (!same_items || !fold_steps(now.steps)) {
        // The paints draw what the picture lacks live, well enough, but each one asks the scene
        // for its items again: a new picture a moment later (as for labels drawn live), once for
        // each count.
        if (refreshed_at_ != scene_events_ && !refresh_->isActive()) {
            refreshed_at_ = scene_events_;
            refresh_->start();
        }
        return;
    }
    stale_label_layers_.clear();
    picture_->take_notes(now);
    if (!same_layers)
        picture_->layer_spans.clear();
}

bool CachedItemLayer::holds_view()
{
    QGraphicsScene* scene = view_.scene();
    // Labels a paint drew live over the picture, taking it to be outdated, are as it shows them
    // while the scene has not changed since it was compared.
    if (!enabled_ || scene == nullptr || !picture_ || (pending_ && !pending_rescale_) || refresh_due_ ||
        !picture_->steps_hold)
        return false;
    watch_scene(scene);
    if (picture_->scene_events != scene_events_)
        return false;
    const QTransform view_transform = view_.viewportTransform();
    const QRectF visible = view_.mapToScene(view_.viewport()->rect()).boundingRect();
    const QPainter::RenderHints hints = view_.renderHints();
    const double dpr = view_.viewport()->devicePixelRatioF();
    // After a zoom the picture of the last scale stands in, scaled, while the new one is drawn;
    // the labels, which keep their size in pixels, are drawn live.
    const bool rescaled = !picture_->same_view(view_transform, hints, dpr);
    if (rescaled && (picture_->hints != hints || picture_->device_pixel_ratio != dpr ||
                     view_transform.type() > QTransform::TxScale ||
                     picture_->view_transform.type() > QTransform::TxScale))
        return false;
    if (!picture_->region.contains(visible))
        return false;
    // Labels of child items are blitted with their layer, which a zoom would scale.
    if (rescaled && !picture_->single_items)
        return false;
    // What the choice of the picture's items stands on may change with no item changing.
    if (choice_key_ && !(picture_->has_choice_key && picture_->choice_key == choice_key_()))
        return false;
    // Changes made since the scene's last delivery (a paint asked for at once comes before it):
    // an item added or removed, or one that moved or changed its bounds, leaves the scene's list
    // of items in another order (the index takes it out until it places it again); any other
    // change of what the picture holds shows on its items, and an item hidden then stays hidden.
    const QList<QGraphicsItem*> now = scene->items(kUnsorted);
    if (static_cast<std::size_t>(now.size()) != picture_->all_items.size() ||
        !std::equal(now.begin(), now.end(), picture_->all_items.begin()))
        return false;
    // Only what this paint shows needs to be as noted: an item of the picture's margin that
    // changes is told by a later paint, the scene having delivered it then, and one that moves
    // into the view changes the list (labels, which the layout moves by their offset, are few and
    // all looked at; those of one item apart, below).
    int shown = 0;
    for (const Shape& shape : picture_->shapes) {
        if (shape.kind == Kind::Label && !shape.parts_are_children)
            continue;
        const bool in_view = shape.found_bounds.intersects(visible);
        if (!in_view && shape.kind != Kind::Label)
            continue;
        if (shape.item->zValue() != shape.z || !looks_as_drawn(shape.item, shape))
            return false;
        shown += in_view;
    }
    // A live item stacked elsewhere shows elsewhere among the layers.
    for (const Picture::Step& step : picture_->steps) {
        if (step.layer < 0 && step.bounds.intersects(visible) && step.item->zValue() != step.z)
            return false;
    }
    for (const auto& [item, transform] : picture_->unlisted_moves) {
        if (item->sceneTransform() != transform)
            return false;
    }
    if (std::any_of(picture_->hidden.begin(), picture_->hidden.end(),
                    [](const QGraphicsItem* item) { return item->isVisible(); }))
        return false;
    if (!plan_held_labels(visible, rescaled))
        return false;
    held_shown_ = shown;
    if (rescaled) {
        // The picture of this scale is started once the event loop is idle, unless it is on its way.
        const bool coming = pending_ && pending_->picture->same_view(view_transform, hints, dpr);
        if (!coming && !rescale_->isActive())
            rescale_->start();
    } else if (pending_ && pending_rescale_) {
        // Zoomed back to the picture's scale: the one of another scale is no longer wanted.
        cancel_pending();
    }
    return true;
}

bool CachedItemLayer::plan_held_labels(const QRectF& visible, bool rescaled)
{
    const Picture& picture = *picture_;
    const std::size_t layer_count = picture.layers.size();
    const auto label_layer = [&picture](int layer) {
        return layer >= 0 && static_cast<std::size_t>(layer) < picture.label_layers.size() &&
               picture.label_layers[static_cast<std::size_t>(layer)];
    };
    held_live_layers_.assign(layer_count, false);
    held_live_labels_.assign(layer_count, {});
    std::vector<std::vector<const Picture::Label*>> drawn(layer_count);
    bool any_live = false;
    const auto go_live = [&](int layer) {
        held_live_layers_[static_cast<std::size_t>(layer)] = true;
        any_live = true;
    };
    for (const Picture::Label& label : picture.labels) {
        QGraphicsItem* item = label.item;
        // Another z is another place in the stacking.
        if (item->zValue() != label.z)
            return false;
        if (label.shape >= 0) {
            const Shape& was = picture.shapes[static_cast<std::size_t>(label.shape)];
            const bool live_layer = label_layer(was.layer);
            if (live_layer)
                drawn[static_cast<std::size_t>(was.layer)].push_back(&label);
            // At another zoom a label of the picture is drawn live, in a layer of labels alone.
            if (rescaled && !live_layer)
                return false;
            if (rescaled) {
                go_live(was.layer);
                continue;
            }
            if (looks_as_drawn(item, was))
                continue;
            if (!live_layer)
                return false;
            go_live(was.layer);
            continue;
        }
        if (!item->isVisible() || item->effectiveOpacity() <= 0.001)
            continue;
        // A label the picture lacks that shows now (the layout showed it since, or it was beyond
        // the picture's area): drawn in the run of labels its place in the stacking falls in.
        if (!untransformed_bounds(item, view_.viewportTransform()).intersects(visible))
            continue;
        int into = -1;
        for (std::size_t l = 0; l < picture.layer_spans.size() && l < layer_count; ++l) {
            const auto& [below, above] = picture.layer_spans[l];
            if (label_layer(static_cast<int>(l)) && below < label.rank && label.rank < above) {
                into = static_cast<int>(l);
                break;
            }
        }
        if (into < 0)
            return false;
        go_live(into);
        drawn[static_cast<std::size_t>(into)].push_back(&label);
    }
    if (!any_live)
        return true;
    int live_count = 0;
    for (std::size_t l = 0; l < layer_count; ++l) {
        if (!held_live_layers_[l])
            continue;
        std::vector<const Picture::Label*>& labels = drawn[l];
        std::sort(labels.begin(), labels.end(),
                  [](const Picture::Label* a, const Picture::Label* b) { return a->rank < b->rank; });
        for (const Picture::Label* label : labels) {
            if (label->item->isVisible() && label->item->effectiveOpacity() > 0.001)
                held_live_labels_[l].push_back(label->item);
        }
        live_count += static_cast<int>(held_live_labels_[l].size());
    }
    // Too many to draw at once: the view's own paint decides what waits for a new picture.
    return live_count <= live_limit_;
}

namespace {

// As the view draws an item: its state in the style option, its transform and opacity.
void paint_live(QPainter* painter, QGraphicsItem* item, const QTransform& view_transform, QGraphicsScene* scene,
                QWidget* viewport)
{
    QStyleOptionGraphicsItem option;
    const QRectF bounds = item->boundingRect();
    option.state = QStyle::State_None;
    option.rect = bounds.toRect();
    option.exposedRect = bounds;
    if (item->isSelected())
        option.state |= QStyle::State_Selected;
    if (item->isEnabled())
        option.state |= QStyle::State_Enabled;
    if (item->hasFocus())
        option.state |= QStyle::State_HasFocus;
    if (item->acceptHoverEvents() && item->isUnderMouse())
        option.state |= QStyle::State_MouseOver;
    if (scene != nullptr && scene->mouseGrabberItem() == item)
        option.state |= QStyle::State_Sunken;
    painter->save();
    painter->setWorldTransform(item->deviceTransform(view_transform));
    painter->setOpacity(item->effectiveOpacity());
    item->paint(painter, &option, viewport);
    painter->restore();
}

} // namespace

void CachedItemLayer::paint_held(QPainter* painter)
{
    const QTransform view_transform = painter->worldTransform();
    const QRectF visible = view_.mapToScene(view_.viewport()->rect()).boundingRect();
    QGraphicsScene* scene = view_.scene();
    int cached = 0;
    for (const Picture::Step& step : picture_->steps) {
        if (step.layer >= 0) {
            const auto l = static_cast<std::size_t>(step.layer);
            if (l < held_live_layers_.size() && held_live_layers_[l]) {
                for (QGraphicsItem* label : held_live_labels_[l])
                    paint_live(painter, label, view_transform, scene, view_.viewport());
            } else if (l < picture_->layers.size()) {
                blit_layer(painter, step.layer);
                ++cached;
            }
            continue;
        }
        QGraphicsItem* item = step.item;
        if (!step.bounds.intersects(visible) || !item->isVisible() || item->effectiveOpacity() <= 0.001 ||
            (item->flags() & QGraphicsItem::ItemHasNoContents))
            continue;
        paint_live(painter, item, view_transform, scene, view_.viewport());
    }
    painter->setWorldTransform(view_transform);
    painter->setOpacity(1.0);
    last_paint_held_ = true;
    last_paint_blitted_ = cached > 0;
    last_paint_cached_ = held_shown_;
}

void CachedItemLayer::begin_label_changes()
{
    QGraphicsScene* scene = view_.scene();
    label_changes_from_ = kNoCount;
    if (!enabled_ || scene == nullptr)
        return;
    watch_scene(scene);
    // What the scene holds back from before is not the layout's.
    QCoreApplication::sendPostedEvents(scene, QEvent::MetaCall);
    label_changes_from_ = scene_events_;
}

void CachedItemLayer::end_label_changes()
{
    if (label_changes_from_ == kNoCount)
        return;
    if (QGraphicsScene* scene = view_.scene(); scene != nullptr && scene == watched_)
        QCoreApplication::sendPostedEvents(scene, QEvent::MetaCall);
    label_changes_from_ = kNoCount;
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
        cancel_pending();
        picture_.reset();
        stale_label_layers_.clear();
    }
    view_.viewport()->update();
}

void CachedItemLayer::cancel_pending()
{
    if (pending_)
        pending_->cancel->store(true);
    pending_.reset();
    pending_rescale_ = false;
}

void CachedItemLayer::forget_picture()
{
    cancel_pending();
    picture_.reset();
    stale_label_layers_.clear();
}

void CachedItemLayer::wait_for_picture()
{
    // The picture a zoom asked for is on its way too, though not started before the event loop.
    if (rescale_->isActive()) {
        rescale_->stop();
        start_picture_for_view();
    }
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
    pending_rescale_ = false;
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
    pending_rescale_ = false;
    picture_ = std::move(done);
    picture_->index.build(picture_->shapes);
    picture_->label_layers.assign(picture_->layers.size(), true);
    for (std::size_t i = 0; i < picture_->shapes.size(); ++i) {
        const Shape& shape = picture_->shapes[i];
        if (shape.parts_are_children)
            picture_->single_items = false;
        if (shape.kind != Kind::Label && static_cast<std::size_t>(shape.layer) < picture_->label_layers.size())
            picture_->label_layers[static_cast<std::size_t>(shape.layer)] = false;
    }
    stale_label_layers_.clear();
    // The new picture is compared again at the next count.
    confirmed_at_ = kNoCount;
    ++pictures_made_;
    view_.viewport()->update();
}

void CachedItemLayer::draw_items(QPainter* painter, int count, QGraphicsItem* items[],
                                 const QStyleOptionGraphicsItem options[], const LiveDraw& live)
{
    last_paint_blitted_ = false;
    last_paint_held_ = false;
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
    // what is visible, within the scene or what the view shows of it.
    auto wanted = std::make_shared<Picture>();
    if (same_view && picture_->region.contains(visible)) {
        wanted->region = picture_->region;
    } else {
        wanted->region = region_around(visible);
    }
    const std::function<bool(const QGraphicsItem*)> chosen = chooser_ ? chooser_() : nullptr;
    const QByteArray choice_key = choice_key_ ? choice_key_() : QByteArray();
    if (same_view && !pending_ && !refresh_due_ && picture_->region.contains(visible) && picture_->single_items &&
        paint_unchanged(painter, count, items, options, live, chosen, choice_key, view_transform, visible)) {
        // The scene changed since the picture's items were noted, but not in what this paint
        // shows: whether the rest of the area is as the picture has it is told in the idle time.
        if (picture_->scene_events != scene_events_ && confirmed_at_ != scene_events_ && !confirm_->isActive())
            confirm_->start();
        return;
    }
    refresh_due_ = false;
    take_items(*wanted, *scene, view_transform, chosen, choice_key);
    wanted->steps_hold = fold_steps(wanted->steps) && wanted->steps_hold;
    if (static_cast<int>(wanted->shapes.size()) < std::max(1, minimum_items_)) {
        cancel_pending();
        picture_.reset();
        stale_label_layers_.clear();
        live(painter, count, items, options);
        return;
    }

    const bool matches =
        same_view && picture_->region == wanted->region && picture_->same_shapes(wanted->shapes);
    // A picture that matches the scene as it is now stands for it until the scene delivers its
    // next change.
    if (matches) {
        picture_->take_notes(*wanted);
        stale_label_layers_.clear();
    } else {
        const std::shared_ptr<Picture>& coming = pending_ ? pending_->picture : nullptr;
        const bool already_coming = coming && coming->same_view(view_transform, hints, dpr) &&
                                    coming->region == wanted->region && coming->same_shapes(wanted->shapes);
        if (already_coming)
            coming->take_notes(*wanted);
        if (!already_coming) {
            frame_picture(*wanted, view_transform, hints, dpr);
            start_picture(wanted);
        }
    }

    // Which of the items this paint leaves to the picture: the ones the picture shown now holds
    // as they are now. The others (new, changed, or reaching past its area) are drawn live, unless
    // there are so many that drawing them would stall the window: then they wait for the picture
    // on its way, the one shown standing in.
    // Each item left out, with the layer of the picture shown that holds it.
    ItemMap left_out(wanted->shapes.size());
    // A label's parts come to the paint as items of their own.
    const auto leave_out = [&left_out](const Shape& shape, int in_layer) {
        left_out.emplace(shape.item, in_layer);
        if (shape.kind == Kind::Label) {
            for (const QGraphicsItem* part : shape.item->childItems())
                left_out.emplace(part, in_layer);
        }
    };
    if (picture_ && matches) {
        for (const Shape& shape : picture_->shapes)
            leave_out(shape, shape.layer);
    } else {
        const bool whole_area = picture_ && picture_->region.contains(visible);
        std::vector<const Shape*> to_draw;
        for (const Shape& shape : wanted->shapes) {
            const int at = picture_ ? picture_->index.find(shape.item) : -1;
            const Shape* was = at >= 0 ? &picture_->shapes[static_cast<std::size_t>(at)] : nullptr;
            const bool from_picture = was != nullptr && was->same_look(shape) &&
                                      (whole_area || picture_->region.contains(shape.scene_bounds)) &&
                                      !stale_label_layer(was->layer);
            if (from_picture)
                leave_out(shape, was->layer);
            else
                to_draw.push_back(&shape);
        }
        // Those waiting for the picture on its way show in none.
        if (static_cast<int>(to_draw.size()) > live_limit_) {
            for (const Shape* shape : to_draw)
                leave_out(*shape, -1);
        }
    }

    std::vector<int> layer_of(static_cast<std::size_t>(count), kDrawnLive);
    for (int i = 0; i < count; ++i) {
        if (const std::optional<int> found = left_out.find(items[i]))
            layer_of[static_cast<std::size_t>(i)] = *found;
    }
    last_paint_cached_ = paint_in_order(painter, count, items, options, live, layer_of);
    last_paint_blitted_ = matches && last_paint_cached_ > 0;
}

// The items in their order, each layer of the picture in the place of its lowest item.
int CachedItemLayer::paint_in_order(QPainter* painter, int count, QGraphicsItem* items[],
                                    const QStyleOptionGraphicsItem options[], const LiveDraw& live,
                                    const std::vector<int>& layer_of) const
{
    std::vector<QGraphicsItem*> run;
    std::vector<bool> blitted(picture_ ? picture_->layers.size() : 0, false);
    int cached = 0;
    const auto draw_run = [&] {
        // The style options are not read by the scene's drawing of the items; those given stand
        // for all.
        if (!run.empty())
            live(painter, static_cast<int>(run.size()), run.data(), options);
        run.clear();
    };
    for (int i = 0; i < count; ++i) {
        const int l = layer_of[static_cast<std::size_t>(i)];
        if (l == kDrawnLive) {
            run.push_back(items[i]);
            continue;
        }
        ++cached;
        if (l < 0 || static_cast<std::size_t>(l) >= blitted.size() || blitted[static_cast<std::size_t>(l)])
            continue;
        blitted[static_cast<std::size_t>(l)] = true;
        draw_run();
        blit_layer(painter, l);
    }
    draw_run();
    return cached;
}

void CachedItemLayer::blit_layer(QPainter* painter, int layer) const
{
    const Picture::Layer& shown_layer = picture_->layers[static_cast<std::size_t>(layer)];
    painter->save();
    painter->setWorldTransform(picture_->scene_to_image.inverted() * painter->worldTransform());
    for (std::size_t b = 0; b < shown_layer.bands.size(); ++b)
        painter->drawImage(QPointF(shown_layer.area.left(), shown_layer.band_tops[b]), shown_layer.bands[b]);
    painter->restore();
}

// The picture stands for the items of a paint when each item the view found that it holds is as it
// was drawn, in the same stacking order, with no live item between two shapes of one layer; when
// every item it would take in is in it; and when every shape of it in the area painted was found
// (an item gone, hidden or moved away is not). Then the area needs neither the scene's other items
// nor a new picture, and a pan or a repaint over the picture costs what the view found.
//
// Labels are the exception: the label layout shows, hides and moves them at every pan and zoom. A
// layer of labels alone that no longer matches is drawn live instead, its labels as they are now,
// as long as they are few; a new picture follows a moment later.
bool CachedItemLayer::paint_unchanged(QPainter* painter, int count, QGraphicsItem* items[],
                                      const QStyleOptionGraphicsItem options[], const LiveDraw& live,
                                      const std::function<bool(const QGraphicsItem*)>& chosen,
                                      const QByteArray& choice_key, const QTransform& view_transform,
                                      const QRectF& visible)
{
    const Picture& picture = *picture_;
    const auto label_layer = [&picture](int layer) {
        return layer >= 0 && static_cast<std::size_t>(layer) < picture.label_layers.size() &&
               picture.label_layers[static_cast<std::size_t>(layer)];
    };
    std::vector<bool> live_layers(picture.layers.size(), false);
    const bool same_choice = choice_key_ && picture.has_choice_key && picture.choice_key == choice_key;
    // Draws a layer of labels live; false when it holds no labels alone.
    const auto draw_live = [&](int layer) {
        if (!label_layer(layer))
            return false;
        live_layers[static_cast<std::size_t>(layer)] = true;
        return true;
    };
    std::vector<int> layer_of(static_cast<std::size_t>(count), kDrawnLive);
    std::vector<bool> seen(picture.shapes.size(), false);
    int last_index = -1;
    int last_layer = -1;
    bool live_since = false;
    // A label the picture lacks, found since the last item of the picture.
    bool new_label_since = false;
    int new_labels = 0;
    for (int i = 0; i < count; ++i) {
        const QGraphicsItem* item = items[i];
        const int found_at = picture.index.find(item);
        if (found_at < 0) {
            if (!chosen || chosen(item)) {
                const std::optional<Shape> shape = shape_of(item, view_transform);
                if (shape && shape->kind != Kind::Label)
                    return false;
                if (shape) {
                    new_label_since = true;
                    ++new_labels;
                    continue;
                }
            }
            if (last_index >= 0 && item->isVisible() && item->effectiveOpacity() > 0.001)
                live_since = true;
            continue;
        }
        const Shape& was = picture.shapes[static_cast<std::size_t>(found_at)];
        if (found_at <= last_index)
            return false;
        // A new label goes live among the labels next to it; a live item inside a layer, only
        // into a layer of labels drawn live.
        if (new_label_since && !draw_live(last_layer) && !draw_live(was.layer) && last_layer == was.layer)
            return false;
        if (live_since && was.layer == last_layer && !draw_live(was.layer))
            return false;
        // Each item of the picture was chosen for it; while what the choice stands on is the same,
        // it still is.
        if (chosen && !same_choice && !chosen(item))
            return false;
        if (!looks_as_drawn(item, was)) {
            const std::optional<Shape> now = shape_of(item, view_transform);
            if (!now || !now->same_look(was)) {
                if (!now || now->kind != Kind::Label || !draw_live(was.layer))
                    return false;
            }
        }
        live_since = false;
        new_label_since = false;
        last_index = found_at;
        last_layer = was.layer;
        seen[static_cast<std::size_t>(found_at)] = true;
        layer_of[static_cast<std::size_t>(i)] = was.layer;
    }
    if (new_label_since)
        (void)draw_live(last_layer);
    // The area this paint draws: the parts the view says it exposed, else all it shows. A scroll
    // exposes strips, and the view looks for items in those alone, not in the box around them.
    std::vector<QRectF> areas;
    if (exposed_.isEmpty()) {
        areas.push_back(visible);
    } else {
        const QTransform to_scene = view_transform.inverted();
        for (const QRect& part : exposed_)
            areas.push_back(to_scene.mapRect(QRectF(part)) & visible);
    }
    const auto in_area = [&areas](const QRectF& bounds) {
        return std::any_of(areas.begin(), areas.end(), [&bounds](const QRectF& a) { return bounds.intersects(a); });
    };
    for (std::size_t s = 0; s < picture.shapes.size(); ++s) {
        if (!seen[s] && in_area(picture.shapes[s].found_bounds) && !draw_live(picture.shapes[s].layer))
            return false;
    }
    const bool labels_live = std::find(live_layers.begin(), live_layers.end(), true) != live_layers.end();
    if (labels_live) {
        int drawn_live = 0;
        for (int i = 0; i < count; ++i) {
            const int l = layer_of[static_cast<std::size_t>(i)];
            if (l >= 0 && live_layers[static_cast<std::size_t>(l)]) {
                layer_of[static_cast<std::size_t>(i)] = kDrawnLive;
                ++drawn_live;
            }
        }
        if (drawn_live + new_labels > live_limit_)
            return false;
        stale_label_layers_.resize(live_layers.size(), false);
        for (std::size_t l = 0; l < live_layers.size(); ++l) {
            if (live_layers[l])
                stale_label_layers_[l] = true;
        }
        // From the first such paint on: a pan that goes on gets a new picture now and then too.
        if (!refresh_->isActive())
            refresh_->start();
    }

    last_paint_cached_ = paint_in_order(painter, count, items, options, live, layer_of);
    last_paint_blitted_ = last_paint_cached_ > 0;
    return true;
}

} // namespace kelvoran::ui
