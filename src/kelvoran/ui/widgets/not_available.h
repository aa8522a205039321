#pragma once
// Controls built before the operation behind them exists. They are disabled, the style sheet dims
// them, and hovering one shows what is not there yet, so a user who clicks one knows why nothing
// happens. The control's own tooltip stays as it is (it is shown below the notice), and the mark
// goes the first time anything enables the control, so no caller has to undo it.

#include <QString>

#include <optional>

class QAction;
class QObject;
class QWidget;

namespace kelvoran::ui {

// "Not available yet: <what>".
QString not_available_notice(const QString& what);

// What a notice calls a control: its text without mnemonic marks and trailing dots, else its
// placeholder or title, else its own tooltip, else the operation it waits for in words (leading
// "_", "action_" or "_on_" and any argument list dropped, "_" read as a blank).
QString not_available_label(const QObject& control, const QString& operation = QString());

// Disables the control or menu entry and marks it as waiting for operation (may be empty).
void mark_not_available(QWidget* control, const QString& operation = QString());
void mark_not_available(QAction* action, const QString& operation = QString());

// The tooltip a marked control shows while it is disabled: the notice for its label, followed on
// the next line by its own tooltip when it has one that the label does not repeat. Nothing for a
// control that is enabled or was never marked (or has been enabled since).
std::optional<QString> not_available_tool_tip(const QObject& control);

} // namespace kelvoran::ui
