#include "kelvoran/items/item_order.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/items/visibility_utils.h"

#include <QList>

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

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

// Only whether the kind is "room" matters here: a set kind other than "normal" decides alone, an
// unset one is read from the name.
bool is_room_area_item(const Item& item)
{
    if (item.typ != QLatin1String("Area"))
        return false;
    const QString kind = unicode_lower(item.area_kind.trimmed());
    if (!kind.isEmpty() && kind != QLatin1String("normal"))
        return kind == QLatin1String("room");
    return is_room_name(unicode_lower(item.name.trimmed()));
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
    return !item.opening_default_kind.isEmpty() || !item.opening_default_mode.isEmpty() ||
           item.opening_default_width != 0.0 || item.opening_default_height != 0.0;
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

QString category_key(const Item& item, bool has_opening_measurement)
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

void translate_single(std::optional<int>& index, const std::vector<int>& new_index_of_old)
{
    if (index && valid_index(*index, new_index_of_old.size()))
        index = new_index_of_old[static_cast<std::size_t>(*index)];
}

void translate_set(std::set<int>& indices, const std::vector<int>& new_index_of_old)
{
    std::set<int> translated;
    for (const int index : indices) {
        if (valid_index(index, new_index_of_old.size()))
            translated.insert(new_index_of_old[static_cast<std::size_t>(index)]);
    }
    indices = std::move(translated);
}

struct SortKey
{
    int position = 999;
    int unmeasured = 1;
    // Code points, so that names compare the same whatever their UTF-16 form.
    QList<uint> name;
};

} // namespace

QString measurement_item_category_key(const Item& item, const std::vector<Measurement>& measurements,
                                      const std::vector<Item>& items)
{
    bool has_opening_measurement = false;
    if (item.typ == QLatin1String("Count")) {
        for (const Measurement& measurement : measurements) {
            if (measurement.opening_kind.isEmpty() || !valid_index(measurement.item_idx, items.size()))
                continue;
            if (items[static_cast<std::size_t>(measurement.item_idx)].uid() == item.uid()) {
                has_opening_measurement = true;
                break;
            }
        }
    }
    return category_key(item, has_opening_measurement);
}

int measurement_item_category_position(const QString& key)
{
    static const std::array<QLatin1StringView, 12> order{
        QLatin1StringView("linear"),          QLatin1StringView("area"),  QLatin1StringView("room"),
        QLatin1StringView("facade"),          QLatin1StringView("wall"),  QLatin1StringView("finish_layer"),
        QLatin1StringView("opening"),         QLatin1StringView("roof"),  QLatin1StringView("volume"),
        QLatin1StringView("budget_quantity"), QLatin1StringView("count"), QLatin1StringView("cutout"),
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (key == order[i])
            return static_cast<int>(i);
    }
    return 999;
}

ItemOrderResult rebuild_items_sorted(ProjectState& state)
{
    ItemFocusIndices unused;
    return rebuild_items_sorted(state, unused);
}

ItemOrderResult rebuild_items_sorted(ProjectState& state, ItemFocusIndices& focus)
{
    std::vector<Item>& items = state.items;
    const std::size_t count = items.size();

    // Totals and categories from the current measurements and the complete list, before anything
    // moves, so an item sorts among the items of the heading it is listed under.
    std::vector<double> totals(count, 0.0);
    std::vector<bool> has_opening(count, false);
    for (const Measurement& measurement : state.measurements) {
        if (!valid_index(measurement.item_idx, count))
            continue;
        const auto index = static_cast<std::size_t>(measurement.item_idx);
        totals[index] += measurement.value;
        if (!measurement.opening_kind.isEmpty())
            has_opening[index] = true;
    }
    std::vector<QString> categories(count);
    std::vector<SortKey> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        categories[i] = category_key(items[i], has_opening[i]);
        keys[i].position = measurement_item_category_position(categories[i]);
        keys[i].unmeasured = totals[i] > 0.0 ? 0 : 1;
        keys[i].name = unicode_lower(items[i].name).toUcs4();
    }

    const ItemIdSet hidden_ids = hidden_ids_from_indices(items, state._hidden_item_ids, state._hidden_items);

    std::vector<int> old_of_new(count);
    std::iota(old_of_new.begin(), old_of_new.end(), 0);
    std::stable_sort(old_of_new.begin(), old_of_new.end(), [&keys](int a, int b) {
        const SortKey& ka = keys[static_cast<std::size_t>(a)];
        const SortKey& kb = keys[static_cast<std::size_t>(b)];
        if (ka.position != kb.position)
            return ka.position < kb.position;
        if (ka.unmeasured != kb.unmeasured)
            return ka.unmeasured < kb.unmeasured;
        return std::lexicographical_compare(ka.name.begin(), ka.name.end(), kb.name.begin(), kb.name.end());
    });

    ItemOrderResult result;
    result.new_index_of_old.assign(count, 0);
    result.measured_totals.resize(count);
    result.category_keys.resize(count);
    for (std::size_t position = 0; position < count; ++position) {
        const auto old = static_cast<std::size_t>(old_of_new[position]);
        result.new_index_of_old[old] = static_cast<int>(position);
        result.measured_totals[position] = totals[old];
        result.category_keys[position] = categories[old];
        if (old != position)
            result.reordered = true;
    }

    if (result.reordered) {
        std::vector<Item> sorted;
        sorted.reserve(count);
        for (const int old : old_of_new)
            sorted.push_back(std::move(items[static_cast<std::size_t>(old)]));
        items = std::move(sorted);

        const std::vector<int>& map = result.new_index_of_old;
        for (Measurement& measurement : state.measurements) {
            if (valid_index(measurement.item_idx, count))
                measurement.item_idx = map[static_cast<std::size_t>(measurement.item_idx)];
        }
        // The overrides' keys are a permutation of the positions inside the list, so translating
        // them cannot collide with a key outside it.
        std::map<int, Json> overrides;
        for (auto& [index, entry] : state._budget_overrides) {
            const int key = valid_index(index, count) ? map[static_cast<std::size_t>(index)] : index;
            overrides.emplace(key, std::move(entry));
        }
        state._budget_overrides = std::move(overrides);

        translate_single(focus.active_item_index, map);
        translate_single(focus.cutout_template_idx, map);
        translate_single(focus.highlight_item_index, map);
        translate_single(focus.isolate_item_index, map);
        translate_set(focus.highlight_item_indices, map);
        translate_set(focus.isolate_item_indices, map);
    }

    HiddenItems hidden = hidden_indices_from_ids(items, hidden_ids);
    state._hidden_item_ids = std::move(hidden.ids);
    state._hidden_items = std::move(hidden.positions);
    return result;
}

} // namespace kelvoran
