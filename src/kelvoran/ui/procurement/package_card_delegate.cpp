/*
 * Fills an unselected item's rectangle with its own background brush, rounded and antialiased,
 * then lets the base delegate draw the rest on top.
 */
#include "kelvoran/ui/procurement/package_card_delegate.h"

#include <QBrush>
#include <QPainter>

namespace kelvoran::ui {

void PackageCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant background = index.data(Qt::BackgroundRole);
    if (!(option.state & QStyle::State_Selected) && background.canConvert<QBrush>()) {
        const QBrush brush = background.value<QBrush>();
        if (brush.style() != Qt::NoBrush) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(brush);
            // The half-pixel inset keeps the smoothed edge inside the item: a 100 by 40 rectangle
            // is filled as 99 by 39.
            painter->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), 6.0, 6.0);
            painter->restore();
        }
    }
    QStyledItemDelegate::paint(painter, option, index);
}

} // namespace kelvoran::ui
