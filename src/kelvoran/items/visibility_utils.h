#pragma once
// Hidden items are held both as item identities and as positions in the item list. Identities
// follow an item through a re-sort, positions do not: a reorder takes the identities from the old
// list, sorts, and then derives the positions again from the identities.

#include "kelvoran/project/item_record.h"
#include <cstdint>
#include <set>
#include <vector>

namespace kelvoran {

using ItemIdSet = std::set<std::uint64_t>;

// The hidden identities themselves when there are any; else the identities of the items at the
// hidden positions that lie inside the list.
ItemIdSet hidden_ids_from_indices(const std::vector<Item>& items, const ItemIdSet& hidden_ids,
                                  const std::set<int>& hidden_positions);

struct HiddenItems
{
    // The hidden identities of items still in the list, and those items' positions.
    ItemIdSet ids;
    std::set<int> positions;
};

HiddenItems hidden_indices_from_ids(const std::vector<Item>& items, const ItemIdSet& hidden_ids);

} // namespace kelvoran
