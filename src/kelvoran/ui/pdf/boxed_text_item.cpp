#include "kelvoran/ui/pdf/boxed_text_item.h"

#include <QHash>
#include <QPainter>
#include <QSizeF>
#include <QTextLayout>

#include <algorithm>
#include <vector>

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

// The width and height of each line of a label, laid out on its own once per font: a page's labels
// repeat their item names and units line by line, and laying out the whole text of each of
// thousands of labels cost most of drawing them. A line laid out alone runs as wide and as high as
// it does among the others, the line separators being its only breaks.
class LineSizes
{
public:
    QSizeF size_of(const QString& line, const QFont& font)
    {
        QHash<QString, QSizeF>& sizes = sizes_for(font);
        if (const auto it = sizes.constFind(line); it != sizes.cend())
            return *it;
        if (sizes.size() >= kMaxLines)
            sizes.clear();
        QTextLayout layout(line, font);
        const QSizeF size = lay_out(layout).size();
        sizes.insert(line, size);
        return size;
    }

private:
    static constexpr qsizetype kMaxLines = 50000;
    static constexpr std::size_t kMaxFonts = 8;

    QHash<QString, QSizeF>& sizes_for(const QFont& font)
    {
        for (auto& entry : fonts_) {
            if (entry.first == font)
                return entry.second;
        }
        if (fonts_.size() >= kMaxFonts)
            fonts_.erase(fonts_.begin());
        fonts_.emplace_back(font, QHash<QString, QSizeF>());
        return fonts_.back().second;
    }

    std::vector<std::pair<QFont, QHash<QString, QSizeF>>> fonts_;
};

// Whether the text breaks only at its line feeds, between lines that hold something and end in no
// white space (which a line counts in its width only where it ends the text): the lines of any
// other text are laid out together.
bool plain_lines(const QString& text)
{
    if (text.startsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\n')) ||
        text.contains(QLatin1String("\n\n")))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QLatin1Char('\r'))
            return false;
        const bool line_end = i + 1 == text.size() || text[i + 1] == QLatin1Char('\n');
        if (line_end && c.isSpace())
            return false;
    }
    return true;
}

// The bounds lay_out gives the text.
QRectF text_bounds(const QString& text, const QFont& font)
{
    if (!plain_lines(text)) {
        QTextLayout layout(with_line_separators(text), font);
        return lay_out(layout);
    }
    thread_local LineSizes sizes;
    double width = 0.0;
    double height = 0.0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const QSizeF line = sizes.size_of(text.mid(start, end - start), font);
        width = std::max(width, line.width());
        height += line.height();
        start = end + 1;
    }
    return QRectF(0, 0, width, height);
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
    if (!text_.isEmpty())
        text_rect_ = text_bounds(text_, font_);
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
    // The scene's index is told of a change of bounds alone: a page drawn again over its labels
    // moves few of them.
    if (other.natural_rect_.translated(other.offset_) != boundingRect())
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
