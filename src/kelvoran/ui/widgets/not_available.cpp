#include "kelvoran/ui/widgets/not_available.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QWidget>

#include <memory>

namespace kelvoran::ui {

namespace {

QString plain_text(QString text)
{
    // "&&" is a literal ampersand; a single "&" only marks the mnemonic.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('.')) || text.endsWith(QChar(0x2026)))
        text.chop(1);
    return text.trimmed();
}

bool has_letter(const QString& text)
{
    for (const QChar c : text) {
        if (c.isLetter())
            return true;
    }
    return false;
}

QString operation_in_words(const QString& operation)
{
    QString words = operation.trimmed();
    const qsizetype arguments = words.indexOf(QLatin1Char('('));
    if (arguments >= 0)
        words.truncate(arguments);
    for (const char* prefix : {"_on_", "action_"}) {
        if (words.startsWith(QLatin1String(prefix)))
            words.remove(0, qsizetype(qstrlen(prefix)));
    }
    while (words.startsWith(QLatin1Char('_')))
        words.remove(0, 1);
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    return words.simplified();
}

QString own_text(const QObject& control)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control))
        return button->text();
    if (const auto* action = qobject_cast<const QAction*>(&control))
        return action->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&control))
        return edit->placeholderText();
    if (const auto* box = qobject_cast<const QGroupBox*>(&control))
        return box->title();
    return {};
}

QString own_tool_tip(const QObject& control)
{
    if (const auto* widget = qobject_cast<const QWidget*>(&control))
        return widget->toolTip();
    if (const auto* action = qobject_cast<const QAction*>(&control)) {
        // An action's tooltip falls back to its text; only a tooltip of its own counts here.
        return action->toolTip() == plain_text(action->text()) ? QString() : action->toolTip();
    }
    return {};
}

QString notice_for(const QObject& control, const QString& operation, const QString& own_tip)
{
    const QString label = not_available_label(control, operation);
    QString tip = not_available_notice(label);
    if (!own_tip.isEmpty() && own_tip != label)
        tip += QLatin1Char('\n') + own_tip;
    return tip;
}

// Gives a widget its own tooltip back when it is enabled, then goes.
class RestoreToolTipOnEnable : public QObject
{
public:
    RestoreToolTipOnEnable(QWidget* widget, QString own, QString notice)
        : QObject(widget)
        , own_(std::move(own))
        , notice_(std::move(notice))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && event->type() == QEvent::EnabledChange && widget->isEnabled()) {
            if (widget->toolTip() == notice_)
                widget->setToolTip(own_);
            widget->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QString own_;
    QString notice_;
};

} // namespace

QString not_available_notice(const QString& what)
{
    return QStringLiteral("Not available yet: ") + what;
}

QString not_available_label(const QObject& control, const QString& operation)
{
    const QString text = plain_text(own_text(control));
    if (has_letter(text))
        return text;
    const QString tip = own_tool_tip(control).trimmed();
    if (!tip.isEmpty())
        return tip;
    const QString words = operation_in_words(operation);
    if (!words.isEmpty())
        return words;
    return text.isEmpty() ? QStringLiteral("this control") : text;
}

void mark_not_available(QWidget* control, const QString& operation)
{
    if (control == nullptr)
        return;
    const QString own = control->toolTip();
    const QString notice = notice_for(*control, operation, own);
    control->setEnabled(false);
    control->setToolTip(notice);
    new RestoreToolTipOnEnable(control, own, notice);
}

void mark_not_available(QAction* action, const QString& operation)
{
    if (action == nullptr)
        return;
    const QString own = own_tool_tip(*action);
    const QString notice = notice_for(*action, operation, own);
    action->setEnabled(false);
    action->setToolTip(notice);
    for (QObject* owner : action->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(owner))
            menu->setToolTipsVisible(true);
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(action, &QAction::enabledChanged, action,
                                   [action, own, notice, connection](bool enabled) {
                                       if (!enabled)
                                           return;
                                       if (action->toolTip() == notice)
                                           action->setToolTip(own);
                                       QObject::disconnect(*connection);
                                   });
}

} // namespace kelvoran::ui
