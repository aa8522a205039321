#pragma once
// "Quote designer": the blocks of the printed quote ordered in a list and placed as rectangles on an
// A4 design page. Moves and resizes reach the quote's blocks only when the dialog is confirmed.

#include <QGraphicsRectItem>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;
class QGraphicsTextItem;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

// One block on the design page: moved by dragging, resized from its bottom-right corner.
class QuoteDesignerBlockItem : public QGraphicsRectItem
{
public:
    QuoteDesignerBlockItem(double x, double y, double width, double height, const QString& text, bool is_table);

    // The handle stands in the bottom-right corner, 10 units in from both edges.
    void _update_handle();
    // True in the bottom-right corner (item coordinates), where a press resizes instead of moving.
    bool _is_resize_pos(const QPointF& pos) const;

    bool resizing() const { return _resizing; }
    QGraphicsTextItem* text_item() const { return _text; }
    QGraphicsRectItem* handle() const { return _handle; }

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool _resizing = false;
    double _resize_margin = 12.0;
    double _min_w = 70.0;
    double _min_h = 34.0;
    std::optional<QPointF> _press_scene_pos;
    std::optional<QRectF> _press_rect;
    QGraphicsTextItem* _text = nullptr;
    QGraphicsRectItem* _handle = nullptr;
};

namespace quote_controller {

// The modal designer. OK stores the order, place and size of every block; Cancel writes back the
// block list as it was read at opening.
void open_quote_designer(KelvoranQt& win);

} // namespace quote_controller

} // namespace kelvoran::ui
