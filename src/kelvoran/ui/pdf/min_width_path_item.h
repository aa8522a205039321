#pragma once
// A path drawn with its pen's scene width, but never thinner on screen than a given number of
// pixels: a line of half a scene unit at the zoom that shows a whole sheet is far under a pixel and
// fades into the paper, while the user still needs to see where it runs. Zoomed in, the pen's own
// width shows, so the line keeps its true weight against the drawing. Its type stays that of a plain
// path item, so that whatever handles paths (the cached picture, the drawing's adoption) handles it.

#include <QGraphicsPathItem>
#include <QPen>

QT_BEGIN_NAMESPACE
class QTransform;
QT_END_NAMESPACE

namespace kelvoran::ui {

// The pen a painter with this world transform strokes with: the pen itself, unless its width shows
// under min_pixels there, then a cosmetic pen of min_pixels in the same colour and style.
QPen pen_at_least(const QPen& pen, double min_pixels, const QTransform& world);

class MinWidthPathItem : public QGraphicsPathItem
{
public:
    MinWidthPathItem(const QPainterPath& path, double min_pixels);

    double min_pixel_width() const { return min_pixels_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    double min_pixels_;
};

} // namespace kelvoran::ui
