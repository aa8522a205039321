#pragma once
// The text of a measurement's label as the window registered it among the measurement's graphics.

#include "kelvoran/ui/window/main_window.h"

#include <QGraphicsItemGroup>
#include <QGraphicsSimpleTextItem>
#include <QString>

namespace kelvoran::testing {

// The first label group among the measurement's graphics (an area's holes may follow it); empty
// when it has none.
inline QString registered_label_text(const ui::KelvoranQt& w, int id)
{
    const auto it = w._graphics_by_mid.find(id);
    if (it == w._graphics_by_mid.end())
        return {};
    for (QGraphicsItem* graphic : it->second) {
        auto* group = dynamic_cast<QGraphicsItemGroup*>(graphic);
        if (group == nullptr || group->data(1).toString() != QLatin1String("label"))
            continue;
        for (QGraphicsItem* child : group->childItems()) {
            if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(child))
                return text->text();
        }
    }
    return {};
}

} // namespace kelvoran::testing
