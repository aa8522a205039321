#pragma once
// An item's type read from its text once: a quantity of every measurement tells the types apart
// several times, and a comparison of texts per test adds up over a large take-off.

#include "kelvoran/base/held_text.h"

#include <QString>

namespace kelvoran {

enum class ItemType { Other, Wall, Facade, Area, Roof, Volume, Linear, Count };

// The type the text names exactly (letter case counts), else Other.
inline ItemType item_type_of(const QString& typ)
{
    if (typ.isEmpty())
        return ItemType::Other;
    const auto named = [&typ](const char* name, ItemType type) {
        return same_characters(typ, QLatin1StringView(name)) ? type : ItemType::Other;
    };
    switch (typ.front().unicode()) {
    case 'W':
        return named("Wall", ItemType::Wall);
    case 'F':
        return named("Facade", ItemType::Facade);
    case 'A':
        return named("Area", ItemType::Area);
    case 'R':
        return named("Roof", ItemType::Roof);
    case 'V':
        return named("Volume", ItemType::Volume);
    case 'L':
        return named("Linear", ItemType::Linear);
    case 'C':
        return named("Count", ItemType::Count);
    default:
        return ItemType::Other;
    }
}

// Area, Roof or Volume: the types measured as an outline.
inline bool is_area_like(ItemType type)
{
    return type == ItemType::Area || type == ItemType::Roof || type == ItemType::Volume;
}

} // namespace kelvoran
