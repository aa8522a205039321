/*
 * Shows long texts in a cut form and hands out the whole text on hover. Labels and buttons go
 * through show_cut, which leaves a property on the widget so that the next call knows whether the
 * tooltip came from here. Item views get a delegate instead: it cuts the text each time an item is
 * measured or painted, and reads the whole text back from the model when a tooltip is asked for.
 * An event filter on the application hands each view to use_display_text_delegate when it is
 * polished.
 */
#include "kelvoran/ui/widgets/display_text_views.h"

#include "kelvoran/base/display_text.h"
#include "kelvoran/ui/widgets/application_filter.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QVariant>

#include <typeinfo>

namespace kelvoran::ui {

namespace {

constexpr const char* kDelegatesName = "_display_text_delegates";
// Marks a tooltip that holds a cut text, so a later short text takes it away again.
constexpr const char* kCutTooltipProperty = "_display_text_tooltip";

// A template because QLabel and QAbstractButton each declare their own setText, with no shared
// base that has it.
template <class Widget> void show_cut(Widget* widget, const QString& text)
{
    if (widget == nullptr)
        return;
    if (display_text_is_cut(text)) {
        widget->setText(display_text(text));
        widget->setToolTip(text);
        widget->setProperty(kCutTooltipProperty, true);
        return;
    }
    widget->setText(text);
    // A widget that never showed a cut text has no such property, which reads as false, so its
    // tooltip is left alone.
    if (widget->property(kCutTooltipProperty).toBool()) {
        widget->setToolTip(QString());
        widget->setProperty(kCutTooltipProperty, QVariant());
    }
}

} // namespace

void set_display_text(QLabel* label, const QString& text)
{
    show_cut(label, text);
}

void set_display_text(QAbstractButton* button, const QString& text)
{
    show_cut(button, text);
}

void DisplayTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base call has to come first, since it is what fills option->text. QStyledItemDelegate
    // uses this method for both sizeHint and paint, so the size fits the cut text.
    QStyledItemDelegate::initStyleOption(option, index);
    if (display_text_is_cut(option->text))
        option->text = display_text(option->text);
}

QString DisplayTextDelegate::cut_text_tooltip(const QModelIndex& index)
{
    // Any valid tooltip value counts as the item's own, even an empty string.
    if (!index.isValid() || index.data(Qt::ToolTipRole).isValid())
        return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    return display_text_is_cut(text) ? text : QString();
}

bool DisplayTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event != nullptr && event->type() == QEvent::ToolTip) {
        if (const QString whole = cut_text_tooltip(index); !whole.isEmpty()) {
            QToolTip::showText(event->globalPos(), whole, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void use_display_text_delegate(QAbstractItemView* view)
{
    if (view == nullptr)
        return;
    // Only Qt's own plain delegate: a view's own delegate draws its items its own way. Its type,
    // not its meta-object: a subclass without Q_OBJECT has the plain delegate's meta-object.
    QAbstractItemDelegate* current = view->itemDelegate();
    if (current == nullptr || typeid(*current) != typeid(QStyledItemDelegate))
        return;
    // The view does not take ownership of a delegate set on it, so the parent is what deletes this
    // one.
    view->setItemDelegate(new DisplayTextDelegate(view));
    // A delegate with another parent may serve other views and is left alive.
    if (current->parent() == view)
        current->deleteLater();
}

namespace {

class DisplayTextDelegates : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto* view = qobject_cast<QAbstractItemView*>(watched))
                use_display_text_delegate(view);
        }
        // The base returns false, so the view still gets its polish event.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QObject* install_display_text_delegates(QCoreApplication* application)
{
    return application_filter<DisplayTextDelegates>(application, kDelegatesName);
}

} // namespace kelvoran::ui
