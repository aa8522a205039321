#include "kelvoran/ui/pdf/graphics.h"

#include "kelvoran/ui/pdf/cached_item_layer.h"

#include <QFocusEvent>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui {

void prepare_wide_scene_change(QGraphicsScene* scene, qsizetype graphics)
{
    // With nobody on the scene's changed signal the views take this as one full repaint, after
    // which each graphic's own update returns at once.
    if (scene != nullptr && graphics >= kWideSceneChange)
        scene->update();
}

PdfGraphicsView::PdfGraphicsView(QGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent)
{
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    setDragMode(QGraphicsView::NoDrag);
    setCacheMode(QGraphicsView::CacheBackground);
}

CachedItemLayer&
PdfGraphicsView::enable_cached_layer(std::function<std::function<bool(const QGraphicsItem*)>()> chooser)
{
    if (cached_layer_ == nullptr) {
        cached_layer_ = new CachedItemLayer(*this, std::move(chooser));
        // The view then hands its items to drawItems, where the layer leaves out what it holds.
        setOptimizationFlag(QGraphicsView::IndirectPainting, true);
    }
    return *cached_layer_;
}

void PdfGraphicsView::drawItems(QPainter* painter, int count, QGraphicsItem* items[],
                                const QStyleOptionGraphicsItem options[])
{
    const auto live = [this](QPainter* p, int n, QGraphicsItem** drawn, const QStyleOptionGraphicsItem* o) {
        QGraphicsView::drawItems(p, n, drawn, o);
    };
    if (cached_layer_ == nullptr)
        live(painter, count, items, options);
    else
        cached_layer_->draw_items(painter, count, items, options, live);
}

void PdfGraphicsView::paintEvent(QPaintEvent* event)
{
    // Nothing in the scene changed since the picture's items were compared: the picture and the
    // live items it noted are the view's paint, without the scene's search for the items (with
    // thousands of labels it costs more than the paint). The rest is drawn as the view draws it.
    if (cached_layer_ != nullptr && rubberBandRect().isNull() && cached_layer_->holds_view()) {
        QPainter painter(viewport());
        painter.setRenderHints(painter.renderHints(), false);
        painter.setRenderHints(renderHints(), true);
        painter.setWorldTransform(viewportTransform());
        const QRectF exposed = mapToScene(event->region().boundingRect()).boundingRect();
        painter.save();
        drawBackground(&painter, exposed);
        painter.restore();
        cached_layer_->paint_held(&painter);
        drawForeground(&painter, exposed);
        return;
    }
    // The picture checks only the items in the part painted: a scroll paints the strip it uncovers.
    if (cached_layer_ != nullptr)
        cached_layer_->set_exposed(event->region());
    QGraphicsView::paintEvent(event);
    if (cached_layer_ != nullptr)
        cached_layer_->set_exposed(QRegion());
}

double PdfGraphicsView::wheel_factor(double delta)
{
    return std::clamp(std::pow(kNotchFactor, delta / 120.0), kMinEventFactor, kMaxEventFactor);
}

double PdfGraphicsView::clamped_zoom_factor(double current_scale, double factor)
{
    if (!(current_scale > 0.0) || !std::isfinite(current_scale) || !std::isfinite(factor))
        return 1.0;
    if (factor > 1.0)
        return std::max(1.0, std::min(factor, kMaxViewScale / current_scale));
    if (factor < 1.0)
        return std::min(1.0, std::max(factor, kMinViewScale / current_scale));
    return 1.0;
}

double PdfGraphicsView::view_scale() const
{
    const QTransform t = transform();
    // Without rotation these are the scale factors; the lengths of the mapped unit vectors also hold
    // for a turned transform.
    const double sx = std::hypot(t.m11(), t.m12());
    const double sy = std::hypot(t.m21(), t.m22());
    const double scale = std::max(sx, sy);
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

void PdfGraphicsView::set_fast_mode(bool fast)
{
    _fast_mode = fast;
    if (fast) {
        setRenderHints(QPainter::TextAntialiasing);
    } else {
        setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    }
}

void PdfGraphicsView::wheelEvent(QWheelEvent* event)
{
    const QPoint pixel = event->pixelDelta();
    double delta = !pixel.isNull() ? pixel.y() : event->angleDelta().y();
    if (std::abs(delta) <= 1e-9) {
        // A purely horizontal scroll: nothing to zoom, and the view stays as it was.
        event->accept();
        return;
    }
    // From the first zoom on, the view itself keeps the drawing under the cursor.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);

    const QPoint cursor = event->position().toPoint();
    const QPointF before = mapToScene(cursor);
    if (event->inverted())
        delta = -delta;
    const double factor = clamped_zoom_factor(view_scale(), wheel_factor(delta));
    if (factor == 1.0) {
        // At the zoom limit: nothing changes, so nothing is announced.
        event->accept();
        return;
    }
    scale(factor, factor);
    // The scroll position moves by the distance the remembered point drifted from the cursor, so it
    // stays under it to the pixel (centring on a scene point would round twice).
    const QPointF drift = viewportTransform().map(before) - QPointF(cursor);
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + qRound(drift.x()));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + qRound(drift.y()));
    Q_EMIT view_changed();
    event->accept();
}

bool PdfGraphicsView::starts_pan(Qt::MouseButton button) const
{
    if (button == Qt::MiddleButton)
        return true;
    if (button != Qt::LeftButton || !tool_mode_source_)
        return false;
    return traits_of(tool_mode_source_()).left_button_pans;
}

void PdfGraphicsView::mousePressEvent(QMouseEvent* event)
{
    if (!starts_pan(event->button())) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    _panning = true;
    _panning_button = event->button();
    _last_mouse_pos = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
    viewport()->setCursor(Qt::ClosedHandCursor);
    // Held by the viewport, so a release outside the window still ends the pan.
    viewport()->grabMouse();
    event->accept();
}

void PdfGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    if (!_panning || !_last_mouse_pos) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    if (_panning_button == Qt::NoButton || !(event->buttons() & _panning_button)) {
        // The release got lost (another window took the mouse): the pan is over.
        _end_panning();
        event->accept();
        return;
    }
    const QPoint now = event->position().toPoint();
    const QPoint step = now - *_last_mouse_pos;
    _last_mouse_pos = now;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - step.y());
    Q_EMIT view_changed();
    event->accept();
}

void PdfGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (_panning && event->button() == _panning_button) {
        _end_panning();
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void PdfGraphicsView::focusOutEvent(QFocusEvent* event)
{
    _end_panning();
    QGraphicsView::focusOutEvent(event);
}

void PdfGraphicsView::_end_panning()
{
    if (!_panning && !_last_mouse_pos)
        return;
    _panning = false;
    _panning_button = Qt::NoButton;
    _last_mouse_pos.reset();
    viewport()->releaseMouse();
    bool restored = false;
    if (cursor_restorer_) {
        try {
            restored = cursor_restorer_();
        } catch (...) {
            restored = false;
        }
    }
    if (!restored) {
        setCursor(Qt::ArrowCursor);
        viewport()->setCursor(Qt::ArrowCursor);
    }
}

} // namespace kelvoran::ui
