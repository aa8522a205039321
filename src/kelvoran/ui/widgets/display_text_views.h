#pragma once
// The window's side of display_text: labels and buttons that show a text from outside cut to a
// screenful with the whole text in their tooltip, and a delegate that does the same for every row
// and cell of the item views, so that one megabyte name cannot hold the window while Qt lays it
// out. The views' items keep their whole texts, so everything that reads them back is unchanged.

#include <QString>
#include <QStyledItemDelegate>

class QAbstractButton;
class QAbstractItemView;
class QCoreApplication;
class QLabel;

namespace kelvoran::ui {

// Shows display_text(text); when that is cut, the tooltip holds the whole text. A tooltip set
// by an earlier cut text is cleared again by a short one; any other tooltip stays.
void set_display_text(QLabel* label, const QString& text);
void set_display_text(QAbstractButton* button, const QString& text);

// Paints and measures each item's text as display_text shows it; an item whose text is cut and
// that has no tooltip of its own shows the whole text as its tooltip.
class DisplayTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Public, so that what a row shows can be read back.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    // The item's whole text when it is cut and has no tooltip of its own, else nothing.
    static QString cut_text_tooltip(const QModelIndex& index);
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// Gives the view a DisplayTextDelegate when it still has Qt's plain delegate; a delegate of its
// own stays. For views filled before they are first shown.
void use_display_text_delegate(QAbstractItemView* view);

// Installs one application event filter, named "_display_text_delegates", that gives each item
// view use_display_text_delegate when it is first polished (before it is first shown); later calls
// find it and do nothing. Returns it (nullptr without an application).
QObject* install_display_text_delegates(QCoreApplication* application);

} // namespace kelvoran::ui
