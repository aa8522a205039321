#pragma once
// The package list's cards show their state colour (deadline and offers) as their background. The
// list's style sheet draws each card's border and padding, and a style sheet that styles an item
// paints over the item's own background brush; this delegate paints that brush first, as a
// rounded card, and leaves the rest to the style, so selection and hover keep their look.

#include <QStyledItemDelegate>

namespace kelvoran::ui {

class PackageCardDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace kelvoran::ui
