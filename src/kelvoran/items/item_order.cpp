/*
 * Sorts the item list by category, measured state and name, and keeps everything that refers to an
 * item by position pointing at the same item. Sort keys and hidden ids are taken from the old
 * order first, then the items move, then measurements, budget overrides, budget history and focus
 * indices are translated through one old-to-new map. Hidden items cross the move by id instead and
 * are turned back into positions at the end. The result hands out that map, with totals,
 * categories and counts already in the new order.
 */
#include "kelvoran/items/item_order.h"

#include "kelvoran/project/budget_history.h"

#include "kelvoran/base/finite_sum.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/items/visibility_utils.h"
#include "kelvoran/project/project_state.h"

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

// An index outside the list is left as it is, whereas translate_set drops such an index.
void translate_single(std::optional<int>& index, const std::vector<int>& new_index_of_old)
{
    if (index && valid_index(*index, new_index_of_old.size()))
        index = new_index_of_old[static_cast<std::size_t>(*index)];
}

void translate_set(std::set<int>& indices, const std::vector<int>& new_index_of_old)
{
    // Built as a separate set, so an index already translated cannot be mistaken for an old one
    // and translated twice.
    std::set<int> translated;
    for (const int index : indices) {
        if (valid_index(index, new_index_of_old.size()))
            translated.insert(new_index_of_old[static_cast<std::size_t>(index)]);
    }
    indices = std::move(translated);
}

// The fields are compared in the order they are declared, and the smaller value comes first.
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
    return category_key_for(item, is_opening_measurement_item(item, measurements, items));
}

// The position is the key's place in the table: "linear" gives 0, "wall" 4, "cutout" 11. A key
// outside the table gets 999 and sorts after all of them.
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

// For callers that hold no focus indices; any item position they keep elsewhere has to go through
// new_index_of_old of the result.
ItemOrderResult rebuild_items_sorted(ProjectState& state)
{
    ItemFocusIndices unused;
    return rebuild_items_sorted(state, unused);
}

// References and pointers to items taken before the call do not survive a reorder, because the
// list's contents are replaced.
ItemOrderResult rebuild_items_sorted(ProjectState& state, ItemFocusIndices& focus)
{
    std::vector<Item>& items = state.items;
    const std::size_t count = items.size();

    // Totals and categories from the current measurements and the complete list, before anything
    // moves, so an item sorts among the items of the heading it is listed under.
    std::vector<double> totals(count, 0.0);
    std::vector<int> counts(count, 0);
    std::vector<bool> has_opening(count, false);
    for (const Measurement& measurement : state.measurements) {
        if (!valid_index(measurement.item_idx, count))
            continue;
        const auto index = static_cast<std::size_t>(measurement.item_idx);
        // A value a damaged file left as NaN must not make a measured item sort and show as unmeasured.
        add_finite(totals[index], measurement.value);
        // Counted whatever the value is, so an item whose only measurement is 0 has a count of 1
        // and still sorts as unmeasured.
        ++counts[index];
        if (!measurement.opening_kind.isEmpty())
            has_opening[index] = true;
    }
    std::vector<QString> categories(count);
    std::vector<SortKey> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        categories[i] = category_key_for(items[i], has_opening[i]);
        keys[i].position = measurement_item_category_position(categories[i]);
        keys[i].unmeasured = totals[i] > 0.0 ? 0 : 1;
        keys[i].name = unicode_lower(items[i].name).toUcs4();
    }

    // Must be read before the items move, since the stored hidden positions refer to the old
    // order.
    const ItemIdSet hidden_ids = hidden_ids_from_indices(items, state._hidden_item_ids, state._hidden_items);

    std::vector<int> old_of_new(count);
    std::iota(old_of_new.begin(), old_of_new.end(), 0);
    // Stable, so items equal in all three keys, such as "Door" and "door" in one category, keep
    // their order and a repeated sort changes nothing.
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
    result.measurement_counts.resize(count);
    for (std::size_t position = 0; position < count; ++position) {
        const auto old = static_cast<std::size_t>(old_of_new[position]);
        // This inverts the permutation: old_of_new {2, 0, 1} gives new_index_of_old {1, 2, 0}, so
        // old item 2 is now first.
        result.new_index_of_old[old] = static_cast<int>(position);
        result.measured_totals[position] = totals[old];
        result.category_keys[position] = categories[old];
        result.measurement_counts[position] = counts[old];
        if (old != position)
            result.reordered = true;
    }

    // With an unchanged order every stored position is still right, and the overrides and history
    // are not touched.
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
        for (auto& [index, entry] : state._budget_overrides.edit()) {
            // Keys that point outside the list are carried over unchanged, with their entries.
            const int key = valid_index(index, count) ? map[static_cast<std::size_t>(index)] : index;
            overrides.emplace(key, std::move(entry));
        }
        state._budget_overrides = std::move(overrides);
        // The callback returns a value for every index, the same one when it lies outside the
        // list.
        translate_budget_history_items(state, [&map, count](int index) -> std::optional<int> {
            return valid_index(index, count) ? map[static_cast<std::size_t>(index)] : index;
        });

        translate_single(focus.active_item_index, map);
        translate_single(focus.cutout_template_idx, map);
        translate_single(focus.highlight_item_index, map);
        translate_single(focus.isolate_item_index, map);
        translate_set(focus.highlight_item_indices, map);
        translate_set(focus.isolate_item_indices, map);
        translate_single(focus.finish_layer_target_item_idx, map);
    }

    // Runs even when nothing moved, and after the items are in their final order, because the
    // positions are looked up from the ids in that order.
    HiddenItems hidden = hidden_indices_from_ids(items, hidden_ids);
    state._hidden_item_ids = std::move(hidden.ids);
    state._hidden_items = std::move(hidden.positions);
    return result;
}

} // namespace kelvoran
