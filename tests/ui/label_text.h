#pragma once
// The text of a measurement's label as the window registered it among the measurement's graphics.

#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/window/main_window.h"

#include <QGraphicsItem>
#include <QString>

namespace kelvoran::testing {

// The text a label graphic shows; empty for anything else.
inline QString label_graphic_text(const QGraphicsItem* graphic)
{
    const auto* label = dynamic_cast<const ui::BoxedTextItem*>(graphic);
    return label == nullptr ? QString() : label->text();
}

// The first label among the measurement's graphics (an area's holes may follow it); empty when it
// has none.
inline QString registered_label_text(const ui::KelvoranQt& w, int id)
{
    const auto it = w._graphics_by_mid.find(id);
    if (it == w._graphics_by_mid.end())
        return {};
    for (QGraphicsItem* graphic : it->second) {
        if (graphic->data(1).toString() == QLatin1String("label") && dynamic_cast<ui::BoxedTextItem*>(graphic))
            return label_graphic_text(graphic);
    }
    return {};
}

} // namespace kelvoran::testing
