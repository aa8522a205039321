#include "kelvoran/ui/window/window_toolkit.h"

#include "kelvoran/ui/layout/layout_panels.h"

#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace kelvoran::ui {

void set_status(KelvoranQt& win, const QString& text)
{
    if (win.lbl_status != nullptr)
        win.lbl_status->setText(text);
}

void mark_bound(QObject* control)
{
    if (control == nullptr)
        return;
    if (auto* widget = qobject_cast<QWidget*>(control))
        widget->setEnabled(true);
    else if (auto* action = qobject_cast<QAction*>(control))
        action->setEnabled(true);
    control->setProperty(panels::PENDING_OPERATION_PROPERTY, QVariant());
}

} // namespace kelvoran::ui
