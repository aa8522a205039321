#pragma once
// The smallest items and measurements the item tests build their lists from.

#include "kelvoran/project/models.h"

#include <QString>

namespace kelvoran::testing {

inline Item make_item(const QString& name, const QString& typ)
{
    Item item;
    item.name = name;
    item.typ = typ;
    return item;
}

inline Measurement make_measurement(int id, int item_idx, double value, const QString& opening_kind = {})
{
    Measurement m;
    m.id = id;
    m.item_idx = item_idx;
    m.value = value;
    m.opening_kind = opening_kind;
    return m;
}

} // namespace kelvoran::testing
