#include "kelvoran/ui/measuring/measurement_label_layout.h"

#include "kelvoran/measuring/label_layout.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/window/main_window.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <type_traits>
#include <vector>

namespace kelvoran::ui::measurement_label_layout {

namespace mg = measurement_graphics;
namespace ll = label_layout;

namespace {

// Every change of a label made by make_label that the layout reads: made, gone, moved, shown or
// hidden, taken from or put in a scene, given other flags or marks. The layout knows the page's
// labels as they were at its last run for as long as this count stands where that run left it.
std::uint64_t g_label_changes = 0;

// A label drawn by one item, which keeps its marks on itself; the type, read at once, passes the
// shapes over before the cast.
template <class Item> auto* boxed_label(Item* label)
{
    using Boxed = std::conditional_t<std::is_const_v<Item>, const BoxedTextItem, BoxedTextItem>;
    return label != nullptr && label->type() == QGraphicsItemGroup::Type ? dynamic_cast<Boxed*>(label)
                                                                         : nullptr;
}

// A label left out is hidden whole, so that the view's search for what to paint passes it over
// at once (thousands of labels drawn untransformed cost a paint more than the paint itself); its
// box goes back to where the drawing put it, so that it reads the same however it was laid out.
void place(QGraphicsItem* label, BoxedTextItem* boxed, const QPointF& offset, bool shown, bool was_left_out)
{
    if (boxed != nullptr)
        boxed->set_offset(offset);
    if (was_left_out != !shown)
        set_left_out(label, !shown);
    if (label->isVisible() != shown)
        label->setVisible(shown);
}

} // namespace

bool label_shown(const QGraphicsItem* label)
{
    return label != nullptr && label->isVisible();
}

bool left_out(const QGraphicsItem* label)
{
    if (const BoxedTextItem* boxed = boxed_label(label))
        return boxed->left_out();
    return label != nullptr && label->data(mg::SLOT_LABEL_LEFT_OUT).toBool();
}

void set_left_out(QGraphicsItem* label, bool left_out)
{
    ++g_label_changes;
    if (BoxedTextItem* boxed = boxed_label(label))
        boxed->set_left_out(left_out);
    else if (label != nullptr)
        label->setData(mg::SLOT_LABEL_LEFT_OUT, left_out ? QVariant(true) : QVariant());
}

void set_marker(QGraphicsItem* label, const QRectF& marker)
{
    ++g_label_changes;
    if (BoxedTextItem* boxed = boxed_label(label))
        boxed->set_marker(marker);
    else if (label != nullptr)
        label->setData(mg::SLOT_LABEL_MARKER, marker);
}

std::optional<QRectF> label_marker(const QGraphicsItem* label)
{
    if (const BoxedTextItem* boxed = boxed_label(label))
        return boxed->marker();
    if (label != nullptr) {
        if (const QVariant mark = label->data(mg::SLOT_LABEL_MARKER); mark.isValid())
            return mark.toRectF();
    }
    return std::nullopt;
}

void set_unlabelled_marker(QGraphicsItem* shape, const std::optional<QRectF>& marker)
{
    ++g_label_changes;
    if (shape != nullptr)
        shape->setData(mg::SLOT_LABEL_MARKER, marker ? QVariant(*marker) : QVariant());
}

// The layout, told whether it follows a move of the view (a pan, zoom or resize).
void lay_out_labels(KelvoranQt& win, bool view_moved);

namespace {

class LaidOutLabel final : public BoxedTextItem
{
public:
    LaidOutLabel(const QString& text, const QFont& font, const QBrush& text_brush, double padding,
                 const QPen& box_pen, const QBrush& box_brush)
        : BoxedTextItem(text, font, text_brush, padding, box_pen, box_brush)
    {
        setFlag(ItemSendsGeometryChanges);
        ++g_label_changes;
    }
    ~LaidOutLabel() override { ++g_label_changes; }
    LaidOutLabel(const LaidOutLabel&) = delete;
    LaidOutLabel& operator=(const LaidOutLabel&) = delete;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override
    {
        switch (change) {
        case ItemFlagsChange:
            // Without it a move would go untold.
            return QVariant(value.toUInt() | static_cast<quint32>(ItemSendsGeometryChanges));
        case ItemPositionHasChanged:
        case ItemVisibleHasChanged:
        case ItemSceneHasChanged:
        case ItemParentHasChanged:
        case ItemFlagsHaveChanged:
            ++g_label_changes;
            break;
        default:
            break;
        }
        return BoxedTextItem::itemChange(change, value);
    }
};

// A label as the layout last left it: what it reads of the label, and what it made of it.
struct IndexedLabel
{
    QGraphicsItem* item = nullptr;
    BoxedTextItem* boxed = nullptr;
    // Shown, or left out by the layout: the labels the layout places.
    bool placed = false;
    QPointF pos;
    QRectF box;
    std::optional<QRectF> marker;
    // The scene point whose place in the view the anchor follows, and the pixels from there.
    QPointF key;
    QPointF key_to_anchor;
    bool shown = false;
    bool left_out = false;
    QPointF offset;
};

// The page's labels in the registry's order, with a grid of their anchors' scene points, so that a
// pan or a zoom reads the labels that can show rather than every label of the page.
struct LabelIndex
{
    bool valid = false;
    std::uint64_t changes = 0;
    const QGraphicsScene* scene = nullptr;
    std::size_t entries = 0;
    std::vector<IndexedLabel> labels;
    // Labels shown by the last run: the only ones, besides those in view, that a run may change.
    std::vector<std::uint32_t> shown;
    // The grid over the anchors' scene points; labels of no finite point are in no cell.
    QRectF bounds;
    int cols = 0;
    int rows = 0;
    std::vector<std::vector<std::uint32_t>> cells;
    // The farthest an anchor stands from its point, in pixels.
    double reach = 0.0;
    // The markers of the counts and openings drawn without a label, in scene units.
    std::vector<QRectF> unlabelled_markers;
};

// The timer of the layout at the next turn of the event loop keeps the window's index.
class LayoutTimer final : public QTimer
{
public:
    explicit LayoutTimer(QObject* parent)
        : QTimer(parent)
    {
    }
    LabelIndex index;
};

QTimer& layout_timer(KelvoranQt& win)
{
    QTimer*& timer = win._graphics_ui->label_layout_timer;
    if (timer == nullptr) {
        timer = new LayoutTimer(&win);
        timer->setSingleShot(true);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, &win, [&win] { lay_out_labels(win, true); });
    }
    return *timer;
}

// What the layout reads of a label, as the label is now.
void read_label(IndexedLabel& label)
{
    QGraphicsItem* g = label.item;
    BoxedTextItem* boxed = label.boxed;
    label.left_out = boxed != nullptr ? boxed->left_out() : left_out(g);
    label.shown = g->isVisible();
    label.placed = label.shown || label.left_out;
    label.offset = boxed != nullptr ? boxed->offset() : QPointF();
    label.pos = g->pos();
    label.box = boxed != nullptr ? boxed->natural_rect() : g->boundingRect();
    label.marker.reset();
    if (boxed != nullptr) {
        label.marker = boxed->marker();
    } else if (const QVariant mark = g->data(mg::SLOT_LABEL_MARKER); mark.isValid()) {
        label.marker = mark.toRectF();
    }
    label.key = label.marker ? label.marker->center() : label.pos;
    label.key_to_anchor = label.marker ? QPointF() : label.box.topLeft();
}

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

constexpr int kGridSide = 64;

int column_of(const LabelIndex& index, double x)
{
    return std::clamp(
        static_cast<int>(std::floor((x - index.bounds.left()) / index.bounds.width() * index.cols)), 0,
        index.cols - 1);
}

int row_of(const LabelIndex& index, double y)
{
    return std::clamp(
        static_cast<int>(std::floor((y - index.bounds.top()) / index.bounds.height() * index.rows)), 0,
        index.rows - 1);
}

std::size_t cell_of(const LabelIndex& index, const QPointF& at)
{
    return static_cast<std::size_t>(row_of(index, at.y())) * static_cast<std::size_t>(index.cols) +
           static_cast<std::size_t>(column_of(index, at.x()));
}

// The index made anew from the registry. False when a label of the page would not tell its
// changes (one not made by make_label): the layout then reads every label at every run.
bool index_labels(const KelvoranQt& win, LabelIndex& index)
{
    index = LabelIndex{};
    bool all_tell = true;
    for (const auto& [id, graphics] : win._graphics_by_mid) {
        const std::size_t labels_before = index.labels.size();
        for (QGraphicsItem* g : graphics) {
            // Labels are groups: the type, read at once, passes the shapes over before their tags
            // are looked up. A boxed text among a measurement's graphics is its label (only labels
            // are made so), and keeps its marks on itself.
            if (g == nullptr || g->type() != QGraphicsItemGroup::Type)
                continue;
            BoxedTextItem* boxed = boxed_label(g);
            if ((boxed == nullptr && !mg::is_label_graphic(g)) || g->scene() != win.scene)
                continue;
            all_tell = all_tell && dynamic_cast<LaidOutLabel*>(g) != nullptr;
            IndexedLabel label;
            label.item = g;
            label.boxed = boxed;
            read_label(label);
            index.labels.push_back(label);
        }
        // A marker drawn without a label keeps its box on its first shape.
        if (index.labels.size() == labels_before && !graphics.isEmpty() && graphics.front() != nullptr &&
            graphics.front()->scene() == win.scene) {
            if (const QVariant mark = graphics.front()->data(mg::SLOT_LABEL_MARKER); mark.isValid())
                index.unlabelled_markers.push_back(mark.toRectF());
        }
    }
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (const IndexedLabel& label : index.labels) {
        if (finite(label.key)) {
            left = std::min(left, label.key.x());
            right = std::max(right, label.key.x());
            top = std::min(top, label.key.y());
            bottom = std::max(bottom, label.key.y());
        }
        if (finite(label.key_to_anchor))
            index.reach =
                std::max({index.reach, std::abs(label.key_to_anchor.x()), std::abs(label.key_to_anchor.y())});
    }
    if (left <= right) {
        // A cell of some size however close the points lie.
        index.bounds =
            QRectF(QPointF(left, top), QPointF(std::max(right, left + 1.0), std::max(bottom, top + 1.0)));
        index.cols = kGridSide;
        index.rows = kGridSide;
    }
    index.cells.resize(static_cast<std::size_t>(index.cols) * static_cast<std::size_t>(index.rows));
    for (std::size_t i = 0; i < index.labels.size(); ++i) {
        const QPointF& key = index.labels[i].key;
        if (index.cols > 0 && finite(key))
            index.cells[cell_of(index, key)].push_back(static_cast<std::uint32_t>(i));
    }
    index.scene = win.scene;
    index.entries = win._graphics_by_mid.size();
    return all_tell;
}

// The labels whose anchor may stand in the view: those whose point lies in the view, widened by
// the farthest reach of an anchor from its point and a pixel for the rounding, in scene units.
void labels_in_view(const LabelIndex& index, const QTransform& to_view, const QRectF& screen,
                    std::vector<std::uint32_t>& out)
{
    if (index.cols == 0)
        return;
    const double margin = index.reach + 2.0;
    bool invertible = false;
    const QTransform to_scene = to_view.inverted(&invertible);
    const QRectF area =
        invertible ? to_scene.mapRect(screen.adjusted(-margin, -margin, margin, margin)) : QRectF();
    // A view that cannot be mapped back reads every label.
    if (!invertible || !finite(area.topLeft()) || !finite(area.bottomRight())) {
        out.resize(index.labels.size());
        std::iota(out.begin(), out.end(), std::uint32_t{0});
        return;
    }
    const int c0 = column_of(index, area.left()), c1 = column_of(index, area.right());
    for (int r = row_of(index, area.top()); r <= row_of(index, area.bottom()); ++r) {
        for (int c = c0; c <= c1; ++c) {
            for (const std::uint32_t i : index.cells[static_cast<std::size_t>(r) * index.cols + c]) {
                const QPointF& key = index.labels[i].key;
                if (key.x() >= area.left() && key.x() <= area.right() && key.y() >= area.top() &&
                    key.y() <= area.bottom())
                    out.push_back(i);
            }
        }
    }
}

// What the user works with on the view that labels keep off where they can, on screen: the
// markers drawn without a label, the handles of the measurement in vertex edit and the lengths of
// the check dimensions. The handles and the dimensions are a handful, read anew at every run, as
// they move and come and go without the labels.
std::vector<QRectF> obstacles_on_screen(const KelvoranQt& win, const LabelIndex& index,
                                        const QTransform& to_view, const QRectF& screen)
{
    std::vector<QRectF> out;
    const double scale = std::sqrt(std::abs(to_view.determinant()));
    for (const QRectF& marker : index.unlabelled_markers) {
        // As the markers of labels: those whose point is in the view, a pixel at the least.
        const QPointF at = to_view.map(marker.center());
        if (!screen.contains(at))
            continue;
        const double r = std::max(marker.width() / 2.0 * scale, 1.0);
        out.emplace_back(at - QPointF(r, r), QSizeF(2 * r, 2 * r));
    }
    const auto add = [&](const QGraphicsItem* g) {
        if (g == nullptr || g->scene() != win.scene || !g->isVisible())
            return;
        // A graphic that keeps its size on screen has its bounds in pixels about its point.
        const QRectF box = g->flags().testFlag(QGraphicsItem::ItemIgnoresTransformations)
                               ? g->boundingRect().translated(to_view.map(g->scenePos()))
                               : to_view.mapRect(g->sceneBoundingRect());
        if (box.intersects(screen))
            out.push_back(box);
    };
    for (const QGraphicsItem* handle : win._edit_handles)
        add(handle);
    for (const QGraphicsItem* g : win._dimension_graphics) {
        if (mg::is_label_graphic(g))
            add(g);
    }
    return out;
}

} // namespace

void lay_out_labels(KelvoranQt& win)
{
    lay_out_labels(win, false);
}

void lay_out_labels(KelvoranQt& win, bool view_moved)
{
    PdfGraphicsView* view = win.view;
    if (view == nullptr || win.scene == nullptr || view->scene() != win.scene)
        return;
    auto* timer = dynamic_cast<LayoutTimer*>(&layout_timer(win));
    LabelIndex own;
    LabelIndex& index = timer != nullptr ? timer->index : own;
    const bool known = timer != nullptr && index.valid && index.changes == g_label_changes &&
                       index.scene == win.scene && index.entries == win._graphics_by_mid.size();

    const QTransform to_view = view->viewportTransform();
    const double scale = std::sqrt(std::abs(to_view.determinant()));
    const QRectF screen(QPointF(0, 0), QSizeF(view->viewport()->size()));
    // The labels this run reads, in the registry's order: all of them on a page it does not know;
    // else those that can show and those the last run showed, as the others stay left out.
    std::vector<std::uint32_t> read;
    if (known) {
        labels_in_view(index, to_view, screen, read);
        read.insert(read.end(), index.shown.begin(), index.shown.end());
        std::sort(read.begin(), read.end());
        read.erase(std::unique(read.begin(), read.end()), read.end());
    } else {
        index.valid = index_labels(win, index);
        read.resize(index.labels.size());
        std::iota(read.begin(), read.end(), std::uint32_t{0});
    }
    // Only a label whose anchor is in the view can show, so the placing sees those alone, in the
    // page's order, which places them as it would among all.
    std::vector<std::uint32_t> candidates;
    std::vector<ll::LabelRequest> requests;
    std::vector<ll::LabelSpot> spots;
    std::vector<std::uint32_t> off_view;
    for (const std::uint32_t i : read) {
        const IndexedLabel& label = index.labels[i];
        if (!label.placed)
            continue;
        ll::LabelRequest request;
        request.size = label.box.size();
        if (label.marker) {
            request.anchor = to_view.map(label.marker->center());
            request.marker_radius = std::max(label.marker->width() / 2.0 * scale, 1.0);
        } else {
            request.anchor = to_view.map(label.pos) + label.box.topLeft();
        }
        // A point off the view never shows (one that is not a number goes on to be refused).
        if (!screen.contains(request.anchor)) {
            off_view.push_back(i);
            continue;
        }
        candidates.push_back(i);
        requests.push_back(request);
    }
    spots = ll::place_labels(requests, screen, obstacles_on_screen(win, index, to_view, screen));
    // After a pan or a zoom the view's picture is told which changes are the layout's, so that a
    // paint held from it still holds, drawing the labels live. (After a drawing of the page nothing
    // held, and telling it would deliver the drawing's changes at once, a paint with them.)
    CachedItemLayer* layer = view_moved ? view->cached_layer() : nullptr;
    bool changing = false;
    const auto put = [&index, &to_view, layer, &changing](std::uint32_t i, const ll::LabelSpot& spot) {
        IndexedLabel& label = index.labels[i];
        // The label draws untransformed: its pixels are the view's. Where its box stands with no
        // offset:
        const QPointF at_rest = to_view.map(label.pos) + label.box.topLeft();
        const QPointF offset = spot.shown ? spot.top_left - at_rest : QPointF();
        // As it stands already: nothing to move, show or hide.
        if ((label.boxed == nullptr || offset == label.offset) && label.shown == spot.shown &&
            label.left_out == !spot.shown)
            return;
        if (!changing && layer != nullptr)
            layer->begin_label_changes();
        changing = true;
        place(label.item, label.boxed, offset, spot.shown, label.left_out);
        label.offset = label.boxed != nullptr ? offset : QPointF();
        label.shown = spot.shown;
        label.left_out = !spot.shown;
    };
    for (const std::uint32_t i : off_view)
        put(i, ll::LabelSpot{});
    for (std::size_t k = 0; k < candidates.size(); ++k)
        put(candidates[k], spots[k]);
    if (changing && layer != nullptr)
        layer->end_label_changes();
    index.shown.clear();
    for (const std::uint32_t i : read) {
        if (index.labels[i].placed && index.labels[i].shown)
            index.shown.push_back(i);
    }
    index.changes = g_label_changes;
}

void request_layout(KelvoranQt& win)
{
    QTimer& timer = layout_timer(win);
    if (!timer.isActive())
        timer.start();
}

BoxedTextItem* make_label(const QString& text, const QFont& font, const QBrush& text_brush, double padding,
                          const QPen& box_pen, const QBrush& box_brush)
{
    return new LaidOutLabel(text, font, text_brush, padding, box_pen, box_brush);
}

void install(KelvoranQt& win)
{
    PdfGraphicsView* view = win.view;
    if (view == nullptr)
        return;
    const auto again = [&win] { request_layout(win); };
    QObject::connect(view, &PdfGraphicsView::view_changed, &win, again);
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, &win, again);
    QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, &win, again);
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, &win, again);
    QObject::connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, &win, again);
}

} // namespace kelvoran::ui::measurement_label_layout
