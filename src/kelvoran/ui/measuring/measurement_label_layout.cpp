#include "kelvoran/ui/measuring/measurement_label_layout.h"

#include "kelvoran/measuring/label_layout.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/window/main_window.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

namespace kelvoran::ui::measurement_label_layout {

namespace mg = measurement_graphics;
namespace ll = label_layout;

namespace {

// A label drawn by one item, which keeps its marks on itself; the type, read at once, passes the
// shapes over before the cast.
template <class Item> auto* boxed_label(Item* label)
{
    using Boxed = std::conditional_t<std::is_const_v<Item>, const BoxedTextItem, BoxedTextItem>;
    return label != nullptr && label->type() == QGraphicsItemGroup::Type ? dynamic_cast<Boxed*>(label) : nullptr;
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
    if (BoxedTextItem* boxed = boxed_label(label))
        boxed->set_left_out(left_out);
    else if (label != nullptr)
        label->setData(mg::SLOT_LABEL_LEFT_OUT, left_out ? QVariant(true) : QVariant());
}

void set_marker(QGraphicsItem* label, const QRectF& marker)
{
    if (BoxedTextItem* boxed = boxed_label(label))
        boxed->set_marker(marker);
    else if (label != nullptr)
        label->setData(mg::SLOT_LABEL_MARKER, marker);
}

void lay_out_labels(KelvoranQt& win)
{
    PdfGraphicsView* view = win.view;
    if (view == nullptr || win.scene == nullptr || view->scene() != win.scene)
        return;
    const QTransform to_view = view->viewportTransform();
    const double scale = std::sqrt(std::abs(to_view.determinant()));
    const QRectF screen(QPointF(0, 0), QSizeF(view->viewport()->size()));
    std::vector<QGraphicsItem*> labels;
    std::vector<BoxedTextItem*> boxes;
    std::vector<bool> were_left_out;
    std::vector<ll::LabelRequest> requests;
    std::vector<QPointF> defaults;
    for (const auto& [id, graphics] : win._graphics_by_mid) {
        for (QGraphicsItem* g : graphics) {
            // Labels are groups: the type, read at once, passes the shapes over before their
            // tags are looked up, which costs the layout of a dense page more than the rest. A
            // boxed text among a measurement's graphics is its label (only labels are made so),
            // and keeps its marks on itself.
            if (g == nullptr || g->type() != QGraphicsItemGroup::Type)
                continue;
            BoxedTextItem* boxed = boxed_label(g);
            if ((boxed == nullptr && !mg::is_label_graphic(g)) || g->scene() != win.scene)
                continue;
            const bool was_left_out = boxed != nullptr ? boxed->left_out() : left_out(g);
            if (!g->isVisible() && !was_left_out)
                continue;
            const QRectF box = boxed != nullptr ? boxed->natural_rect() : g->boundingRect();
            const QPointF at = to_view.map(g->pos());
            ll::LabelRequest request;
            request.size = box.size();
            std::optional<QRectF> marker;
            if (boxed != nullptr) {
                marker = boxed->marker();
            } else if (const QVariant mark = g->data(mg::SLOT_LABEL_MARKER); mark.isValid()) {
                marker = mark.toRectF();
            }
            if (marker) {
                request.anchor = to_view.map(marker->center());
                request.marker_radius = std::max(marker->width() / 2.0 * scale, 1.0);
            } else {
                request.anchor = at + box.topLeft();
            }
            labels.push_back(g);
            boxes.push_back(boxed);
            were_left_out.push_back(was_left_out);
            requests.push_back(request);
            // Where the parts' box stands with no offset.
            defaults.push_back(at + box.topLeft());
        }
    }
    const std::vector<ll::LabelSpot> spots = ll::place_labels(requests, screen);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const ll::LabelSpot& spot = spots[i];
        // The label draws untransformed: its pixels are the view's.
        place(labels[i], boxes[i], spot.shown ? spot.top_left - defaults[i] : QPointF(), spot.shown, were_left_out[i]);
    }
}

void request_layout(KelvoranQt& win)
{
    QTimer*& timer = win._graphics_ui.label_layout_timer;
    if (timer == nullptr) {
        timer = new QTimer(&win);
        timer->setSingleShot(true);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, &win, [&win] { lay_out_labels(win); });
    }
    if (!timer->isActive())
        timer->start();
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
