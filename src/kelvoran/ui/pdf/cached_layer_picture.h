#pragma once
// The picture that CachedItemLayer paints the plan from: its shapes and layers, how the scene's items
// are read into it and compared with it, and how it is painted on a worker. Only the layer's own
// files include this.

#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/min_width_path_item.h"

#include <QCoreApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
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

namespace kelvoran::ui {

namespace cached_layer {

enum class Kind { Path, Polygon, Rect, Ellipse, Line, Label };

// Of the whole view around what is visible, this share of its width and height again on each side,
// so that a short scroll still finds the picture whole.
inline constexpr double kMargin = 0.25;
// Rows of a band drawn by one thread: fewer bands for a small picture.
inline constexpr int kMinBandRows = 96;
// Layers of one picture at most: a live item stacked between the shapes splits the picture there,
// so that it is drawn between the two layers; past this many splits the shapes above are drawn live.
inline constexpr int kMaxLayers = 6;
// In the plan of a paint: an item drawn live; -1, one that waits for the picture on its way;
// from 0 on, the layer of the picture that shows it.
inline constexpr int kDrawnLive = -2;
// This long after labels were first drawn live over a picture that shows them otherwise, a new
// picture is drawn.
inline constexpr int kLabelRefreshMs = 250;
// The items of the picture's area are compared with it again this long after the last paint that
// found the scene changed, so not at every step of a run of changes.
inline constexpr int kConfirmAfterMs = 120;

// The scene's items as its index lists them, without sorting them by their stacking (which with
// ten thousand items costs milliseconds).
inline constexpr auto kUnsorted = static_cast<Qt::SortOrder>(-1);

inline bool same_linear(const QTransform& a, const QTransform& b)
{
    const auto same = [](double x, double y) { return std::abs(x - y) <= 1e-9 * std::max(1.0, std::abs(x)); };
    return same(a.m11(), b.m11()) && same(a.m12(), b.m12()) && same(a.m21(), b.m21()) &&
           same(a.m22(), b.m22()) && a.type() <= QTransform::TxScale && b.type() <= QTransform::TxScale;
}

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

} // namespace cached_layer

struct CachedItemLayer::Shape
{
    const QGraphicsItem* item = nullptr;
    cached_layer::Kind kind = cached_layer::Kind::Path;
    QPainterPath path;
    QPolygonF polygon;
    Qt::FillRule fill_rule = Qt::OddEvenFill;
    QRectF rect;
    QLineF line;
    QPen pen;
    // A path that keeps this many screen pixels of width at every zoom (min_width_path_item.h).
    double min_pixels = 0.0;
    QBrush brush;
    // Selected: drawn with the frame Qt's shape items draw around themselves then, around the
    // item's bounds (in its own units), inset by half its pen, in the colour of the palette's
    // window text over a line of the colour opposite it.
    bool selected = false;
    QRectF frame_bounds;
    QBrush frame_text;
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
            min_pixels != other.min_pixels || selected != other.selected ||
            (selected && (frame_bounds != other.frame_bounds || frame_text != other.frame_text)))
            return false;
        switch (kind) {
        case cached_layer::Kind::Path:
            return path == other.path;
        case cached_layer::Kind::Polygon:
            return fill_rule == other.fill_rule && polygon == other.polygon;
        case cached_layer::Kind::Rect:
        case cached_layer::Kind::Ellipse:
            return rect == other.rect;
        case cached_layer::Kind::Line:
            return line == other.line;
        case cached_layer::Kind::Label:
            return anchor == other.anchor && parts == other.parts;
        }
        return false;
    }

    // As the item's own paint draws it.
    void draw(QPainter& painter) const
    {
        const QPen shown = min_pixels > 0.0 ? pen_at_least(pen, min_pixels, painter.worldTransform()) : pen;
        if (selected && shown != pen) {
            // Selected, a thin path keeps its stroke on screen under its own pen's (as its paint).
            painter.setPen(shown);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
            painter.setPen(pen);
        } else {
            painter.setPen(shown);
        }
        switch (kind) {
        case cached_layer::Kind::Path:
            painter.setBrush(brush);
            painter.drawPath(path);
            break;
        case cached_layer::Kind::Polygon:
            painter.setBrush(brush);
            painter.drawPolygon(polygon, fill_rule);
            break;
        case cached_layer::Kind::Rect:
            painter.setBrush(brush);
            painter.drawRect(rect);
            break;
        case cached_layer::Kind::Ellipse:
            painter.setBrush(brush);
            painter.drawEllipse(rect);
            break;
        case cached_layer::Kind::Line:
            painter.drawLine(line);
            break;
        case cached_layer::Kind::Label:
            break;
        }
        if (selected)
            draw_selection_frame(painter);
    }

    // The frame of a selected shape item, as Qt draws it: none where the item shows under a pixel.
    void draw_selection_frame(QPainter& painter) const
    {
        const QTransform& to_device = painter.worldTransform();
        const QRectF unit = to_device.mapRect(QRectF(0, 0, 1, 1));
        if (qFuzzyIsNull(std::max(unit.width(), unit.height())))
            return;
        const QRectF shown = to_device.mapRect(frame_bounds);
        if (std::min(shown.width(), shown.height()) < 1.0)
            return;
        const double pad = pen.widthF() / 2;
        const QRectF frame = frame_bounds.adjusted(pad, pad, -pad, -pad);
        const QColor text = frame_text.color();
        const QColor under(text.red() > 127 ? 0 : 255, text.green() > 127 ? 0 : 255,
                           text.blue() > 127 ? 0 : 255);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(under, 0, Qt::SolidLine));
        painter.drawRect(frame);
        painter.setPen(QPen(frame_text, 0, Qt::DashLine));
        painter.drawRect(frame);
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

namespace cached_layer {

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

} // namespace cached_layer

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
    cached_layer::ItemIndex index;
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
        return cached_layer::same_linear(view_transform, view) && hints == h && device_pixel_ratio == dpr;
    }
    bool same_shapes(const std::vector<Shape>& other) const
    {
        return shapes.size() == other.size() &&
               std::equal(shapes.begin(), shapes.end(), other.begin(), [](const Shape& a, const Shape& b) {
                   return a.layer == b.layer && a.same_look(b);
               });
    }
};

namespace cached_layer {

// The shape an item of one of Qt's plain shape classes paints, or a label of them; none for
// anything else, which stays live: pixmaps, items with other children, a parent or an effect, a
// pie, or one drawn untransformed that is no label.
// A selected item gives none unless `with_selection`, and a label never.
std::optional<CachedItemLayer::Shape> shape_of(const QGraphicsItem* item, const QTransform& view_transform,
                                               bool with_selection);

// Whether the item would give the shape it gave when the picture was drawn, told without making
// its shape again (which copies its geometry, pen and brush): a paint asks this of every item it
// finds. False says only that it may differ.
bool looks_as_drawn(const QGraphicsItem* item, const CachedItemLayer::Shape& was);

// Where a label drawn untransformed shows at this view, in scene units.
QRectF untransformed_bounds(const QGraphicsItem* item, const QTransform& view_transform);

// The shapes of the items in the picture's area that may go into it, each with its layer, and the
// steps of a paint of that area. An item the picture shown holds is taken as chosen.
void take_in_region(CachedItemLayer::Picture& wanted, const QGraphicsScene& scene,
                    const QTransform& view_transform, const std::function<bool(const QGraphicsItem*)>& chosen,
                    const CachedItemLayer::Picture* shown, bool with_selection);

// The steps with each layer once, where its lowest item is; false when a layer's items are not
// next to each other among the steps (a live item between them), so that no paint draws them so.
bool fold_steps(std::vector<CachedItemLayer::Picture::Step>& steps);

bool paint_picture(CachedItemLayer::Picture& picture, const std::atomic<bool>& cancel);

// The picture's size and place for the view: its area at the view's scale, in device pixels.
void frame_picture(CachedItemLayer::Picture& picture, const QTransform& view_transform,
                   QPainter::RenderHints hints, double dpr);

} // namespace cached_layer

} // namespace kelvoran::ui
