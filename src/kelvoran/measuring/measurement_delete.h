#pragma once
// Deleting measurements with what depends on them, on plain values: the holes the deleted cut-outs
// cut into their parents (the other cut-outs of a parent renumbered), the links of the remaining
// measurements that named a deleted one, and what the window refreshes afterwards.

#include "kelvoran/project/models.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// Makes sure the cut-out at that index is linked to its parent's hole: a stored link naming another
// measurement with that hole is kept; otherwise the first hole of a measurement on its page whose
// points match the cut-out's within 1.5 units, and that no other cut-out's valid link holds, is
// linked. The parent's index, or none (the link is then cleared).
std::optional<std::size_t> ensure_cutout_parent_link(std::vector<Measurement>& measurements,
                                                     std::size_t cutout_index);

struct MeasurementDeletion
{
    std::set<int> deleted_ids;
    // Valid item indices of the deleted measurements.
    std::set<int> affected_items;
    // Walls (no finish layers) deleted, and those plus the walls deleted openings were linked to.
    std::set<int> deleted_walls;
    std::set<int> affected_walls;
    bool holes_removed = false;
};

// Removes the measurements with those ids. is_finish_layer tells finish-layer walls apart (they are
// no source walls). A remaining cut-out whose parent is deleted is unlinked, so that an id given out
// again later never inherits it.
MeasurementDeletion delete_measurements(std::vector<Measurement>& measurements, std::size_t item_count,
                                        const std::set<int>& ids,
                                        const std::function<bool(const Measurement&)>& is_finish_layer);

} // namespace kelvoran
