#include "kelvoran/ui/window/window_toolkit.h"

#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/widgets/display_text_views.h"

#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace kelvoran::ui {

void set_status(KelvoranQt& win, const QString& text)
{
    // A status can carry outside text (a file's name, a server's reply) of any length.
    set_display_text(win.lbl_status, text);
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
