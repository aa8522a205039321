#pragma once
// Controls built before the operation behind them exists. They are disabled, the style sheet dims
// them, and their tooltip says what is not there yet, so a user who clicks one knows why nothing
// happens. Whatever later enables such a control gets its own tooltip back with it; no caller has to
// remember to undo the notice.

#include <QString>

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

// Disables the control or menu entry and sets its tooltip to the notice for
// not_available_label(control, operation), followed on the next line by its own tooltip when it
// has one that the label does not already repeat. A menu the entry is already in shows its entries'
// tooltips from then on. Once the control is enabled, its own tooltip comes back unless something
// set another one in the meantime.
void mark_not_available(QWidget* control, const QString& operation = QString());
void mark_not_available(QAction* action, const QString& operation = QString());

} // namespace kelvoran::ui
