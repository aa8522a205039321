#pragma once
// Items and sub-component rows that widget tests put into a window, and the lookup of an item by
// name after the window has re-sorted its list.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <utility>
#include <vector>

namespace kelvoran::testing {

// An item of a name, a type and a unit.
inline Item item_of(const char* name, const char* typ, const char* unit = "m2")
{
    Item item;
    item.name = QString::fromUtf8(name);
    item.typ = QString::fromUtf8(typ);
    item.unit = QString::fromUtf8(unit);
    return item;
}

// The same in square metres, with its sub-component rows.
inline Item item_of(const char* name, const char* typ, std::vector<Json> rows)
{
    Item item = item_of(name, typ);
    item.subcomponents = std::move(rows);
    return item;
}

// The budget tests' take-off: two plain areas Alpha and Beta under class 21, a wall "Partition"
// 2.5 m high under 22, counted net, whose "Plaster" is priced by area, and a window item.
inline std::vector<Item> areas_wall_and_window()
{
    Item alpha = item_of("Alpha", "Area", "m²");
    alpha.evs_code = QStringLiteral("21");
    Item beta = item_of("Beta", "Area", "m²");
    beta.evs_code = QStringLiteral("21");
    Item wall = item_of(
        "Partition", "Wall",
        {Json{{"name", "Plaster"}, {"calculation_method", "area"}, {"unit", "m2"}, {"use_net_area", true}}});
    wall.height = 2.5;
    wall.wall_use_net = true;
    wall.evs_code = QStringLiteral("22");
    Item window = item_of("Window", "Count", "pcs");
    window.opening_default_kind = QStringLiteral("window");
    return {alpha, beta, wall, window};
}

// A sub-component row of a name, in square metres by area unless extra (a JSON map) says otherwise.
inline Json sub(const char* name, const char* extra = "{}")
{
    Json row = parse_json(extra);
    row["name"] = name;
    if (!row.contains("unit"))
        row["unit"] = "m2";
    if (!row.contains("calculation_method"))
        row["calculation_method"] = "area";
    return row;
}

// The index of the first item of the name (and of the type, when given); -1 when there is none.
inline int item_index(const std::vector<Item>& items, const char* name, const char* typ = nullptr)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == QString::fromUtf8(name) &&
            (typ == nullptr || items[i].typ == QString::fromUtf8(typ)))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace kelvoran::testing
