#include "kelvoran/ui/pdf/boxed_text_item.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace kelvoran::ui {

namespace {

// As a simple text item lays its text out: line separators for the line breaks, every line as
// wide as it runs, one under the other. The bounds are those the item reports.
QRectF lay_out(QTextLayout& layout)
{
    layout.setCacheEnabled(true);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    double width = 0.0;
    double y = 0.0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        width = std::max(width, line.naturalTextWidth());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    return QRectF(0, 0, width, y);
}

QString with_line_separators(QString text)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

void draw_box(QPainter& painter, const QRectF& box, const QPen& pen, const QBrush& brush)
{
    painter.setPen(pen);
    painter.setBrush(brush);
    painter.drawRect(box);
}

// A solid brush without a pen: the glyphs are filled with the brush, nothing stroked.
void draw_text(QPainter& painter, const QTextLayout& layout, const QFont& font, const QBrush& brush)
{
    painter.setFont(font);
    QPen pen;
    pen.setBrush(brush);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    layout.draw(&painter, QPointF(0, 0));
}

} // namespace

BoxedTextItem::BoxedTextItem(const QString& text, const QFont& font, const QBrush& text_brush, double padding,
                             const QPen& box_pen, const QBrush& box_brush)
    : text_(text)
    , font_(font)
    , text_brush_(text_brush)
    , box_pen_(box_pen)
    , box_brush_(box_brush)
{
    if (!text_.isEmpty()) {
        QTextLayout layout(with_line_separators(text_), font_);
        text_rect_ = lay_out(layout);
    }
    box_rect_ = text_rect_.adjusted(-padding, -padding, padding, padding);
    const double half_pen = box_pen_.style() == Qt::NoPen ? 0.0 : box_pen_.widthF() / 2.0;
    natural_rect_ = box_rect_.adjusted(-half_pen, -half_pen, half_pen, half_pen);
}

BoxedTextItem::~BoxedTextItem() = default;

void BoxedTextItem::set_offset(const QPointF& offset)
{
    if (offset == offset_)
        return;
    prepareGeometryChange();
    offset_ = offset;
}

void BoxedTextItem::take_drawing(const BoxedTextItem& other)
{
    if (&other == this)
        return;
    prepareGeometryChange();
    text_ = other.text_;
    font_ = other.font_;
    text_brush_ = other.text_brush_;
    text_rect_ = other.text_rect_;
    box_rect_ = other.box_rect_;
    box_pen_ = other.box_pen_;
    box_brush_ = other.box_brush_;
    offset_ = other.offset_;
    natural_rect_ = other.natural_rect_;
    marker_ = other.marker_;
    left_out_ = other.left_out_;
    layout_.reset();
    update();
}

QRectF BoxedTextItem::boundingRect() const
{
    return natural_rect_.translated(offset_);
}

void BoxedTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/)
{
    if (!layout_ && !text_.isEmpty()) {
        layout_ = std::make_unique<QTextLayout>(with_line_separators(text_), font_);
        lay_out(*layout_);
    }
    const bool moved = !offset_.isNull();
    if (moved) {
        painter->save();
        painter->translate(offset_);
    }
    draw_box(*painter, box_rect_, box_pen_, box_brush_);
    if (layout_)
        draw_text(*painter, *layout_, font_, text_brush_);
    if (moved)
        painter->restore();
}

void BoxedTextItem::draw(QPainter& painter, const QString& text, const QFont& font, const QBrush& text_brush,
                         const QRectF& box, const QPen& box_pen, const QBrush& box_brush)
{
    draw_box(painter, box, box_pen, box_brush);
    if (text.isEmpty())
        return;
    QTextLayout layout(with_line_separators(text), font);
    lay_out(layout);
    draw_text(painter, layout, font, text_brush);
}

} // namespace kelvoran::ui
