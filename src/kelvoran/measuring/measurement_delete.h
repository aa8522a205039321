#pragma once
// Deleting measurements with what depends on them, on plain values: the holes the deleted cut-outs
// cut into their parents (the other cut-outs of a parent renumbered), the links of the remaining
// measurements that named a deleted one, and what the window refreshes afterwards.

#include "kelvoran/project/measurement_record.h"
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// The types whose holes cut-outs are: areas, roofs, volumes, facades and walls.
bool is_cutout_parent_type(const QString& typ);

// Makes sure the cut-out at that index is linked to its parent's hole: a stored link naming another
// measurement of a parent type with that hole is kept; otherwise the first hole of a parent on its
// page whose points match the cut-out's within 1.5 units, and that no other cut-out's valid link
// holds, is linked. The parent's index, or none (the link is then cleared).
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

// Which finish-layer snapshots a deletion makes stale: all of them once a source wall went, else
// those built on an affected wall.
struct FinishLayerRefresh
{
    bool needed = false;
    // None: every finish layer.
    std::optional<std::vector<int>> sources;
};
FinishLayerRefresh finish_layer_refresh_after(const MeasurementDeletion& deletion);

// The ids of the finish-layer measurements whose source wall is one of source_ids; none for no source.
std::set<int>
finish_layer_measurement_ids_for_sources(const std::vector<Measurement>& measurements,
                                         const std::set<int>& source_ids,
                                         const std::function<bool(const Measurement&)>& is_finish_layer);

// The cut-outs with those ids give their holes back: each one's link is made sure, the hole it holds
// is removed from its parent (removed from the highest index down; a parent left without holes has
// none), the parent's other cut-outs are renumbered past it, and its own link is cleared. True when
// any hole was removed.
bool remove_cutout_holes(std::vector<Measurement>& measurements, const std::set<int>& cutout_ids);

// Removes the measurements with those ids, and the finish layers built on the source walls among
// them. is_finish_layer tells finish-layer walls apart (they are no source walls). A remaining cut-out
// whose parent is deleted is unlinked, so that an id given out again later never inherits it.
MeasurementDeletion delete_measurements(std::vector<Measurement>& measurements, std::size_t item_count,
                                        const std::set<int>& ids,
                                        const std::function<bool(const Measurement&)>& is_finish_layer);

} // namespace kelvoran
