/*
 * Converts hidden items between identities and list positions by going through the item list, with
 * nothing kept between calls.
 */
#include "kelvoran/items/visibility_utils.h"
#include "kelvoran/project/item_record.h"

namespace kelvoran {

ItemIdSet hidden_ids_from_indices(const std::vector<Item>& items, const ItemIdSet& hidden_ids,
                                  const std::set<int>& hidden_positions)
{
    if (!hidden_ids.empty())
        return hidden_ids;
    ItemIdSet ids;
    // A negative position, or one past the end of a shortened list, is skipped without an error.
    for (const int position : hidden_positions) {
        if (position >= 0 && static_cast<std::size_t>(position) < items.size())
            ids.insert(items[static_cast<std::size_t>(position)].uid());
    }
    return ids;
}

HiddenItems hidden_indices_from_ids(const std::vector<Item>& items, const ItemIdSet& hidden_ids)
{
    HiddenItems hidden;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::uint64_t id = items[i].uid();
        if (hidden_ids.count(id) != 0) {
            // Both sets are filled together, so they describe the same items.
            hidden.ids.insert(id);
            hidden.positions.insert(static_cast<int>(i));
        }
    }
    return hidden;
}

} // namespace kelvoran
