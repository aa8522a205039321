#include "kelvoran/ui/pdf/cached_layer_picture.h"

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
#include <QGuiApplication>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelvoran::ui::cached_layer {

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
} // namespace

// The shape an item of one of Qt's plain shape classes paints, or a label of them; none for
// anything else, which stays live: pixmaps, items with other children, a parent or an effect, a
// pie, or one drawn untransformed that is no label.
std::optional<CachedItemLayer::Shape> shape_of(const QGraphicsItem* item, const QTransform& view_transform,
                                               bool with_selection)
{
    if (item->parentItem() != nullptr || item->graphicsEffect() != nullptr ||
        (item->isSelected() && !with_selection) || !item->isVisible())
        return std::nullopt;
    if (!item->childItems().isEmpty() || (item->flags() & QGraphicsItem::ItemIgnoresTransformations)) {
        if (item->isSelected())
            return std::nullopt;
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
    if (item->isSelected()) {
        // The style option of a paint carries the application's palette.
        shape.selected = true;
        shape.frame_bounds = item->boundingRect();
        shape.frame_text = QGuiApplication::palette().windowText();
    }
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
        item->isSelected() != was.selected || !item->isVisible() || !item->childItems().isEmpty() ||
        item->effectiveOpacity() != was.opacity || item->sceneTransform() != was.transform)
        return false;
    // The frame of a selected item follows its geometry and pen, and the palette.
    if (was.selected && QGuiApplication::palette().windowText() != was.frame_text)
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
               words.brush == boxed->text_brush() && words.words == boxed->text() &&
               words.font == boxed->font();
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
        return was.min_pixels == 0.0 && was.brush == QBrush() && line->pen() == was.pen &&
               line->line() == was.line;
    }
    case Kind::Label:
        break;
    }
    return false;
}
namespace {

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
    return item->type() == QGraphicsItemGroup::Type &&
           (item->flags() & QGraphicsItem::ItemIgnoresTransformations) && item->childItems().isEmpty() &&
           dynamic_cast<const BoxedTextItem*>(item) != nullptr;
}
} // namespace

// Where a label drawn untransformed shows at this view, in scene units.
QRectF untransformed_bounds(const QGraphicsItem* item, const QTransform& view_transform)
{
    return view_transform.inverted().mapRect(
        item->deviceTransform(view_transform).mapRect(item->boundingRect() | item->childrenBoundingRect()));
}
namespace {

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
} // namespace

// The shapes of the items in the picture's area that may go into it, each with its layer, and the
// steps of a paint of that area. An item the picture shown holds is taken as chosen.
void take_in_region(CachedItemLayer::Picture& wanted, const QGraphicsScene& scene,
                    const QTransform& view_transform, const std::function<bool(const QGraphicsItem*)>& chosen,
                    const CachedItemLayer::Picture* shown, bool with_selection)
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
    const std::vector<FoundItem> in_region =
        top_level_items_in(scene, wanted.region, view_transform, &wanted.labels);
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
            shape = shape_of(item, view_transform, with_selection);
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
namespace {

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
} // namespace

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
        const int count =
            labels_only[static_cast<std::size_t>(l)] ? 1 : std::clamp(height / kMinBandRows, 1, threads * 2);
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
void frame_picture(CachedItemLayer::Picture& picture, const QTransform& view_transform,
                   QPainter::RenderHints hints, double dpr)
{
    picture.view_transform = view_transform;
    picture.hints = hints;
    picture.device_pixel_ratio = dpr;
    const QRect device = view_transform.mapRect(picture.region).toAlignedRect();
    picture.size = QSize(std::max(1, static_cast<int>(std::ceil(device.width() * dpr))),
                         std::max(1, static_cast<int>(std::ceil(device.height() * dpr))));
    picture.scene_to_image = view_transform * QTransform::fromTranslate(-device.left(), -device.top()) *
                             QTransform::fromScale(dpr, dpr);
}

} // namespace kelvoran::ui::cached_layer
