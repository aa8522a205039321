/*
 * Disables controls and explains on hover what they are waiting for. Marking stores the operation
 * in a property on the control and puts an event filter on the widget that receives its tooltip
 * events: the control itself, or the menus that hold an action. On hover the filter asks
 * not_available_tool_tip for the text, which is built at that moment, so the control's own tooltip
 * is never overwritten. Enabling the control clears the property, for a widget through the filter
 * and for an action through its signal.
 */
#include "kelvoran/ui/widgets/not_available.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

namespace kelvoran::ui {

namespace {

// Set on a marked control, holding the operation it waits for; cleared once it is enabled.
constexpr const char* NOT_AVAILABLE_PROPERTY = "_not_available_operation";

// Turns "&Save && Close..." into "Save & Close": the double ampersand is parked as \x01 while the
// single one is removed, then put back, and the trailing dots are dropped.
QString plain_text(QString text)
{
    // "&&" is a literal ampersand; a single "&" only marks the mnemonic.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    // Blanks at the end would hide the dots from the loop below; the second trim takes the blank
    // that "Save ..." leaves before its dots.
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

// "_on_export_pdf(path)" becomes "export pdf": the argument list goes first, then the prefix, then
// the underscores turn into blanks.
QString operation_in_words(const QString& operation)
{
    QString words = operation.trimmed();
    const qsizetype arguments = words.indexOf(QLatin1Char('('));
    if (arguments >= 0)
        words.truncate(arguments);
    // The prefixes are tried before the loose underscores are stripped, because "_on_" starts with
    // one and would otherwise leave "on" behind. Both can go in turn: "_on_action_save" ends as
    // "save".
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

// A widget also counts as disabled while a parent is disabled. An object that is neither widget
// nor action counts as enabled, so it never gets a notice.
bool is_enabled(const QObject& control)
{
    if (const auto* widget = qobject_cast<const QWidget*>(&control))
        return widget->isEnabled();
    if (const auto* action = qobject_cast<const QAction*>(&control))
        return action->isEnabled();
    return true;
}

// Shows a marked control's notice on hover, for the control itself or for the entries of a menu,
// and forgets a widget's mark once the widget is enabled.
class NotAvailableToolTips : public QObject
{
public:
    explicit NotAvailableToolTips(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("_not_available_tool_tips"));
    }

    static void watch(QObject* target)
    {
        // One filter per target, however often it is marked or however many marked entries a menu
        // has. The class has no Q_OBJECT, so the object name is what identifies it. Only direct
        // children count, as a filter on a nested widget does not serve this target.
        if (target->findChild<NotAvailableToolTips*>(QStringLiteral("_not_available_tool_tips"),
                                                     Qt::FindDirectChildrenOnly) != nullptr)
            return;
        target->installEventFilter(new NotAvailableToolTips(target));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event arrives after the state has changed, so isEnabled gives the new state. It is
        // passed on because the widget has to react to it too.
        if (event->type() == QEvent::EnabledChange) {
            if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->isEnabled())
                widget->setProperty(NOT_AVAILABLE_PROPERTY, QVariant());
            return false;
        }
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr)
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const QObject* control = widget;
        // Menu entries are actions without a widget of their own, so the menu gets the event and
        // the entry is found by position.
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            control = menu->actionAt(help->pos());
            if (control == nullptr)
                return false;
        }
        const std::optional<QString> tip = not_available_tool_tip(*control);
        if (!tip)
            return false;
        QToolTip::showText(help->globalPos(), *tip, widget);
        // Stops the event here, or the control's own tooltip handling would follow the notice.
        return true;
    }
};

} // namespace

QString not_available_notice(const QString& what)
{
    return QStringLiteral("Not available yet: ") + what;
}

QString not_available_label(const QObject& control, const QString& operation)
{
    const QString text = plain_text(own_text(control));
    // A button that shows only a sign such as "+" says too little. With the operation
    // "_on_add_row" and no tooltip it is called "add row"; with neither, the "+" is used after
    // all.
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
    control->setEnabled(false);
    // An empty operation still makes a valid QVariant, so the control counts as marked.
    control->setProperty(NOT_AVAILABLE_PROPERTY, operation);
    NotAvailableToolTips::watch(control);
}

void mark_not_available(QAction* action, const QString& operation)
{
    if (action == nullptr)
        return;
    action->setEnabled(false);
    action->setProperty(NOT_AVAILABLE_PROPERTY, operation);
    // Only menus that already hold the action are watched, so add an action to its menu before
    // marking it.
    for (QObject* owner : action->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(owner))
            NotAvailableToolTips::watch(menu);
    }
    // Enabled once, the entry is no longer waiting, whatever disables it later.
    QObject::connect(action, &QAction::enabledChanged, action, [action](bool enabled) {
        if (enabled)
            action->setProperty(NOT_AVAILABLE_PROPERTY, QVariant());
    });
}

std::optional<QString> not_available_tool_tip(const QObject& control)
{
    const QVariant operation = control.property(NOT_AVAILABLE_PROPERTY);
    if (!operation.isValid() || is_enabled(control))
        return std::nullopt;
    const QString label = not_available_label(control, operation.toString());
    QString tip = not_available_notice(label);
    const QString own = own_tool_tip(control);
    // A button "Export" with the tooltip "Writes a PDF" shows both lines; a "+" button labelled by
    // its tooltip "Add row" shows that text once.
    if (!own.isEmpty() && own != label)
        tip += QLatin1Char('\n') + own;
    return tip;
}

} // namespace kelvoran::ui
