#pragma once
// A label of the plan: a box with a text in it, drawn by one item that has no children. A page of
// thousands of labels drawn untransformed costs the scene's index a look-up of each child's parent
// among the items found so far at every paint, and the label layout a move of every child; one
// item per label costs neither. It draws exactly what a rectangle item and a simple text item
// over it drew, so the plan reads the same. Its type stays that of a group, so that whatever
// handles labels by their type handles it.

#include <QBrush>
#include <QFont>
#include <QGraphicsItemGroup>
#include <QPen>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QPainter;
class QTextLayout;
QT_END_NAMESPACE

namespace kelvoran::ui {

class BoxedTextItem : public QGraphicsItemGroup
{
public:
    // The text's box grows by padding on every side.
    BoxedTextItem(const QString& text, const QFont& font, const QBrush& text_brush, double padding,
                  const QPen& box_pen, const QBrush& box_brush);
    ~BoxedTextItem() override;

    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }
    const QBrush& text_brush() const { return text_brush_; }
    // The text's own bounds as laid out, and the box around it, in the label's pixels before its
    // offset.
    const QRectF& text_rect() const { return text_rect_; }
    const QRectF& box_rect() const { return box_rect_; }
    const QPen& box_pen() const { return box_pen_; }
    const QBrush& box_brush() const { return box_brush_; }
    // What the box and its pen cover, before the offset.
    const QRectF& natural_rect() const { return natural_rect_; }

    // Where the label layout moved box and text, from the label's position.
    QPointF offset() const { return offset_; }
    void set_offset(const QPointF& offset);

    // The marker the label belongs to, in scene units; none for a label of no marker. And the
    // mark of a label the screen layout left out. Kept on the item rather than in its data slots,
    // which the layout would look up for thousands of labels at every pan and zoom.
    const std::optional<QRectF>& marker() const { return marker_; }
    void set_marker(const std::optional<QRectF>& marker) { marker_ = marker; }
    bool left_out() const { return left_out_; }
    void set_left_out(bool left_out) { left_out_ = left_out; }

    // Takes another label's drawing: its text, font, colours, box, offset and marks, as if it had
    // been made so. Its place, flags and tags are the caller's to give.
    void take_drawing(const BoxedTextItem& other);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Draws the box and the text with the painter's transform at the label's own pixels (the
    // offset not applied), as a rectangle item and a simple text item draw them. For any thread.
    static void draw(QPainter& painter, const QString& text, const QFont& font, const QBrush& text_brush,
                     const QRectF& box, const QPen& box_pen, const QBrush& box_brush);

private:
    QString text_;
    QFont font_;
    QBrush text_brush_;
    QRectF text_rect_;
    QRectF box_rect_;
    QPen box_pen_;
    QBrush box_brush_;
    QPointF offset_;
    QRectF natural_rect_;
    std::optional<QRectF> marker_;
    bool left_out_ = false;
    // The text laid out once, for the paints of the GUI thread.
    mutable std::unique_ptr<QTextLayout> layout_;
};

} // namespace kelvoran::ui
