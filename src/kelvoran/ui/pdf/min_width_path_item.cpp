#include "kelvoran/ui/pdf/min_width_path_item.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTransform>

#include <cmath>

namespace kelvoran::ui {

QPen pen_at_least(const QPen& pen, double min_pixels, const QTransform& world)
{
    if (pen.style() == Qt::NoPen || !(min_pixels > 0.0))
        return pen;
    // The length a unit takes on screen, the same in every direction for the plan's plain scales.
    const double scale = std::sqrt(std::abs(world.determinant()));
    const double shown = pen.isCosmetic() ? pen.widthF() : pen.widthF() * scale;
    // A width of 0 is Qt's one-pixel cosmetic line.
    const double pixels = pen.widthF() <= 0.0 ? 1.0 : shown;
    if (!std::isfinite(scale) || pixels >= min_pixels)
        return pen;
    QPen thin = pen;
    thin.setCosmetic(true);
    thin.setWidthF(min_pixels);
    return thin;
}

MinWidthPathItem::MinWidthPathItem(const QPainterPath& path, double min_pixels)
    : QGraphicsPathItem(path)
    , min_pixels_(min_pixels)
{
}

void MinWidthPathItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const QPen wanted = pen_at_least(pen(), min_pixels_, painter->worldTransform());
    if (wanted == pen() || (option->state & QStyle::State_Selected)) {
        // Selected, Qt's own paint adds the selection's frame; the thin stroke goes under it.
        if (wanted != pen()) {
            painter->setPen(wanted);
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(path());
        }
        QGraphicsPathItem::paint(painter, option, widget);
        return;
    }
    painter->setPen(wanted);
    painter->setBrush(brush());
    painter->drawPath(path());
}

} // namespace kelvoran::ui
