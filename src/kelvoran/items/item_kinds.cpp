#include "kelvoran/items/item_kinds.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/items/item_visuals.h"

#include <array>

namespace kelvoran {

namespace {

bool valid_index(int index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

bool is_room_name(const QString& lowered_name)
{
    static const std::array<QLatin1StringView, 4> names{QLatin1StringView("room"), QLatin1StringView("ruum"),
                                                        QLatin1StringView("rooms"),
                                                        QLatin1StringView("ruumid")};
    for (const auto& name : names) {
        if (lowered_name == name || lowered_name.startsWith(name + QLatin1Char(' ')))
            return true;
    }
    return false;
}

} // namespace

const Item* item_for_measurement(const Measurement& measurement, const std::vector<Item>& items)
{
    if (!valid_index(measurement.item_idx, items.size()))
        return nullptr;
    return &items[static_cast<std::size_t>(measurement.item_idx)];
}

QString area_kind(const Item& item)
{
    const QString own = unicode_lower(item.area_kind.trimmed());
    if (!own.isEmpty() && own != QLatin1String("normal"))
        return own;
    const QString name = unicode_lower(item.name.trimmed());
    if (is_room_name(name))
        return QStringLiteral("room");
    if (name == QLatin1String("gross area"))
        return QStringLiteral("gross");
    if (name.startsWith(QLatin1String("wall width")) || name.startsWith(QLatin1String("wall footprint")))
        return QStringLiteral("wall_footprint");
    return QStringLiteral("normal");
}

bool is_room_area_item(const Item& item)
{
    return item.typ == QLatin1String("Area") && area_kind(item) == QLatin1String("room");
}

bool is_finish_layer_item(const Item& item)
{
    if (item.typ != QLatin1String("Wall"))
        return false;
    if (item.wall_draw_mode == QLatin1String("finish_layer"))
        return true;
    const QString name = casefold(item.name.trimmed());
    return name == QLatin1String("finishlayer") || name == QLatin1String("finish layer") ||
           name.startsWith(QLatin1String("finish layer "));
}

bool has_opening_defaults(const Item& item)
{
    return item.typ == QLatin1String("Count") &&
           (!item.opening_default_kind.isEmpty() || !item.opening_default_mode.isEmpty() ||
            item.opening_default_width != 0.0 || item.opening_default_height != 0.0);
}

bool is_opening_measurement_item(const Item& item, const std::vector<Measurement>& measurements,
                                 const std::vector<Item>& items)
{
    if (item.typ != QLatin1String("Count"))
        return false;
    if (has_opening_defaults(item))
        return true;
    for (const Measurement& measurement : measurements) {
        if (measurement.opening_kind.isEmpty())
            continue;
        const Item* owner = item_for_measurement(measurement, items);
        if (owner != nullptr && owner->uid() == item.uid())
            return true;
    }
    return false;
}

bool is_budget_quantity_count_item(const Item& item)
{
    if (item.typ != QLatin1String("Count"))
        return false;
    const QString& raw = item.tool_kind.isEmpty() ? item.area_kind : item.tool_kind;
    const QString kind = unicode_lower(raw.trimmed());
    return kind == QLatin1String("fixed_quantity") || kind == QLatin1String("budget_quantity") ||
           item.use_fixed_quantity;
}

QString category_key_for(const Item& item, bool has_opening_measurement)
{
    if (is_room_area_item(item))
        return QStringLiteral("room");
    if (is_finish_layer_item(item))
        return QStringLiteral("finish_layer");
    if (item.typ == QLatin1String("Count") && (has_opening_defaults(item) || has_opening_measurement))
        return QStringLiteral("opening");
    if (is_budget_quantity_count_item(item))
        return QStringLiteral("budget_quantity");
    if (item.typ.isEmpty())
        return QStringLiteral("other");
    return casefold(item.typ);
}

QString category_heading(const QString& key, const QString& typ)
{
    struct Entry
    {
        QLatin1StringView key;
        QLatin1StringView heading;
    };
    static const std::array<Entry, 12> table{{
        {QLatin1StringView("linear"), QLatin1StringView("LINEAR ITEMS")},
        {QLatin1StringView("area"), QLatin1StringView("AREA ITEMS")},
        {QLatin1StringView("room"), QLatin1StringView("ROOM ITEMS")},
        {QLatin1StringView("facade"), QLatin1StringView("FACADE ITEMS")},
        {QLatin1StringView("wall"), QLatin1StringView("WALL ITEMS")},
        {QLatin1StringView("finish_layer"), QLatin1StringView("FINISH LAYER ITEMS")},
        {QLatin1StringView("opening"), QLatin1StringView("OPENING ITEMS")},
        {QLatin1StringView("roof"), QLatin1StringView("ROOF ITEMS")},
        {QLatin1StringView("volume"), QLatin1StringView("VOLUME ITEMS")},
        {QLatin1StringView("budget_quantity"), QLatin1StringView("BUDGET QUANTITY ITEMS")},
        {QLatin1StringView("count"), QLatin1StringView("COUNT ITEMS")},
        {QLatin1StringView("cutout"), QLatin1StringView("CUT-OUT ITEMS")},
    }};
    for (const Entry& entry : table) {
        if (key == entry.key)
            return entry.heading;
    }
    const QString type = typ.isEmpty() ? QStringLiteral("OTHER") : unicode_upper(typ);
    return type + QStringLiteral(" ITEMS");
}

QString category_own_color_hex(const QString& key)
{
    if (key == QLatin1String("room"))
        return QStringLiteral("#25b6ff");
    if (key == QLatin1String("finish_layer"))
        return QStringLiteral("#ff9f1a");
    if (key == QLatin1String("opening"))
        return QStringLiteral("#e05a88");
    if (key == QLatin1String("budget_quantity"))
        return QStringLiteral("#2bb673");
    return {};
}

QString category_color_hex(const QString& key, const QString& typ)
{
    const QString own = category_own_color_hex(key);
    return own.isEmpty() ? item_visuals::item_type_color_hex(typ) : own;
}

QString measurement_item_category_label(const Item& item, const std::vector<Measurement>& measurements,
                                        const std::vector<Item>& items)
{
    const bool opening = is_opening_measurement_item(item, measurements, items);
    return category_heading(category_key_for(item, opening), item.typ);
}

QString measurement_item_category_color_hex(const Item& item, const std::vector<Measurement>& measurements,
                                            const std::vector<Item>& items)
{
    const bool opening = is_opening_measurement_item(item, measurements, items);
    return category_own_color_hex(category_key_for(item, opening));
}

} // namespace kelvoran
