#pragma once
// The window-side state of the item flows: the entries through which they reach operations of
// other subsystems (item_flow_seams.h) and the pending pitch wait of an item form.

#include "kelvoran/ui/items/item_flow_seams.h"

#include <QPointer>

QT_BEGIN_NAMESPACE
class QEventLoop;
QT_END_NAMESPACE

namespace kelvoran::ui {

struct ItemWindowState
{
    ItemFlowSeams seams;
    // The nested loop an item form waits in while its pitch is measured on the plan; ended by the
    // pitch tool's callbacks, or given up by a tool click, opening a project or closing the window.
    QPointer<QEventLoop> pitch_wait;
    bool pitch_wait_cancelled = false;
};

} // namespace kelvoran::ui
