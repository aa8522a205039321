/*
 * Deletes measurements by id, together with the finish layers drawn from deleted walls, and
 * repairs the links of those that stay. A cut-out is tied to its parent by the parent's id and a
 * hole index, so removing one also means removing that hole and renumbering the later ones.
 * delete_measurements gathers the doomed ids, has the holes removed while the cut-outs are still
 * in the list, then erases and clears links to what is gone. Its result records the touched walls
 * and items, and finish_layer_refresh_after turns the walls into a refresh request.
 */
#include "kelvoran/measuring/measurement_delete.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/models.h"

#include <algorithm>
#include <map>

namespace kelvoran {

namespace {

bool is_cutout(const Measurement& m)
{
    return m.typ == QLatin1String("Cutout");
}

// The pointer goes stale once the list or the measurement's holes change, so use it before either
// does.
const std::vector<PointList>* holes_of(const Measurement& m)
{
    return m.holes ? &*m.holes : nullptr;
}

// The index of the measurement a stored link names when it holds that hole; none for a link to
// itself, to nothing or past the holes.
std::optional<std::size_t> valid_link(const std::vector<Measurement>& measurements, std::size_t cutout_index)
{
    const Measurement& c = measurements[cutout_index];
    if (!c.cutout_parent_mid || !c.cutout_hole_index || *c.cutout_hole_index < 0)
        return std::nullopt;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (i == cutout_index || measurements[i].id != *c.cutout_parent_mid)
            continue;
        // The first other measurement with the id decides: if its type or its hole count does not
        // fit, the search ends without trying a later one of the same id.
        if (!is_cutout_parent_type(measurements[i].typ))
            return std::nullopt;
        const std::vector<PointList>* holes = holes_of(measurements[i]);
        if (holes != nullptr && static_cast<std::size_t>(*c.cutout_hole_index) < holes->size())
            return i;
        return std::nullopt;
    }
    return std::nullopt;
}

// A cut-out holds a hole only while its stored link passes valid_link, so a stale link does not
// block the hole for others.
bool hole_held_by_other(const std::vector<Measurement>& measurements, std::size_t cutout_index, int parent_id,
                        int hole)
{
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& other = measurements[i];
        // The links are optionals, and an empty one never equals a number, so cut-outs without a
        // link drop out here.
        if (i == cutout_index || !is_cutout(other) || other.cutout_parent_mid != parent_id ||
            other.cutout_hole_index != hole)
            continue;
        if (valid_link(measurements, i))
            return true;
    }
    return false;
}

} // namespace

bool is_cutout_parent_type(const QString& typ)
{
    return measurement_finish::is_cutout_base_type(typ) || typ == QLatin1String("Wall");
}

// Returns the parent's index. A valid stored link is kept; otherwise the hole is sought by its
// outline on the same page of the same PDF, and the link found is written into the cut-out.
std::optional<std::size_t> ensure_cutout_parent_link(std::vector<Measurement>& measurements,
                                                     std::size_t cutout_index)
{
    if (cutout_index >= measurements.size())
        return std::nullopt;
    if (const std::optional<std::size_t> parent = valid_link(measurements, cutout_index))
        return parent;
    Measurement& c = measurements[cutout_index];
    // Cleared before the search, so that a search without a match leaves no link instead of a
    // wrong one.
    c.cutout_parent_mid.reset();
    c.cutout_hole_index.reset();
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& p = measurements[i];
        // The cheap tests first: most measurements have no holes, and most lie on other pages.
        const std::vector<PointList>* holes = holes_of(p);
        if (holes == nullptr || i == cutout_index || p.id == c.id || p.page_index != c.page_index ||
            p.pdf_path != c.pdf_path || !is_cutout_parent_type(p.typ))
            continue;
        for (std::size_t h = 0; h < holes->size(); ++h) {
            // The test for a holder keeps two cut-outs of the same outline apart: if holes 0 and 1
            // both match and another cut-out holds 0, this one takes 1. It scans the whole list,
            // so it runs only for a hole that matches.
            if (!points_match((*holes)[h], c.points, 1.5) ||
                hole_held_by_other(measurements, cutout_index, p.id, static_cast<int>(h)))
                continue;
            c.cutout_parent_mid = p.id;
            c.cutout_hole_index = static_cast<int>(h);
            return i;
        }
    }
    return std::nullopt;
}

std::set<int>
finish_layer_measurement_ids_for_sources(const std::vector<Measurement>& measurements,
                                         const std::set<int>& source_ids,
                                         const std::function<bool(const Measurement&)>& is_finish_layer)
{
    std::set<int> out;
    // Calling an empty std::function throws, so a missing test gives an empty result here.
    if (source_ids.empty() || !is_finish_layer)
        return out;
    for (const Measurement& m : measurements) {
        if (m.offset_source_mid && source_ids.count(*m.offset_source_mid) > 0 && is_finish_layer(m))
            out.insert(m.id);
    }
    return out;
}

// Works in two steps: the first loop gathers the hole indices per parent, the second drops them
// together. The gathered indices thus all count the holes as they were before: of four holes, {0,
// 2} leaves the old 1 and 3. Two cut-outs that lead to the same hole add it to the set once.
bool remove_cutout_holes(std::vector<Measurement>& measurements, const std::set<int>& cutout_ids)
{
    bool removed = false;
    // The holes each parent loses, by the parent's id.
    std::map<int, std::set<int>> removed_holes;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (!is_cutout(measurements[i]) || cutout_ids.count(measurements[i].id) == 0)
            continue;
        // May write a link by outline first, so a cut-out without a stored link still takes its
        // hole along.
        const std::optional<std::size_t> parent = ensure_cutout_parent_link(measurements, i);
        Measurement& c = measurements[i];
        if (parent && c.cutout_hole_index)
            removed_holes[measurements[*parent].id].insert(*c.cutout_hole_index);
        c.cutout_parent_mid.reset();
        c.cutout_hole_index.reset();
    }
    // Every link to a later hole of the parent moves down with it, a room's as much as a cut-out's.
    for (const auto& [parent_id, indices] : removed_holes) {
        for (std::size_t p = 0; p < measurements.size(); ++p) {
            if (measurements[p].id != parent_id || !measurements[p].holes)
                continue;
            const std::size_t before = measurements[p].holes->size();
            drop_parent_holes(measurements, p, indices);
            // The list of holes may be gone altogether after the call, so that is tested before
            // its size is read.
            removed = removed || !measurements[p].holes || measurements[p].holes->size() != before;
            break;
        }
    }
    return removed;
}

// Deleting a door linked to wall 5 asks for a refresh with 5 as its source. Once a wall itself is
// deleted, a refresh is still needed but sources keeps its default, since the affected walls then
// include ids that no longer exist.
FinishLayerRefresh finish_layer_refresh_after(const MeasurementDeletion& deletion)
{
    FinishLayerRefresh refresh;
    if (deletion.affected_walls.empty() && deletion.deleted_walls.empty())
        return refresh;
    refresh.needed = true;
    if (deletion.deleted_walls.empty())
        refresh.sources = std::vector<int>(deletion.affected_walls.begin(), deletion.affected_walls.end());
    return refresh;
}

MeasurementDeletion delete_measurements(std::vector<Measurement>& measurements, std::size_t item_count,
                                        const std::set<int>& ids,
                                        const std::function<bool(const Measurement&)>& is_finish_layer)
{
    MeasurementDeletion out;
    // Wraps the caller's test so that a missing one counts each wall as an ordinary wall instead
    // of throwing.
    const auto finish_layer = [&is_finish_layer](const Measurement& m) {
        return is_finish_layer && is_finish_layer(m);
    };
    std::set<int> sources;
    for (const Measurement& m : measurements) {
        // Finish layers are not taken as sources themselves, so the deletion follows one step from
        // wall to layer and no further.
        if (ids.count(m.id) > 0 && m.typ == QLatin1String("Wall") && !finish_layer(m))
            sources.insert(m.id);
    }
    std::set<int> doomed = ids;
    doomed.merge(finish_layer_measurement_ids_for_sources(measurements, sources, is_finish_layer));
    std::set<int> cutouts;
    for (const Measurement& m : measurements) {
        if (doomed.count(m.id) == 0)
            continue;
        // Collects the ids actually found in the list; ids may name some that are not there.
        out.deleted_ids.insert(m.id);
        if (is_cutout(m))
            cutouts.insert(m.id);
        // The wall loses an opening, so it counts as affected even though it stays.
        if (!m.opening_kind.isEmpty() && m.opening_link_mid)
            out.affected_walls.insert(*m.opening_link_mid);
        if (m.typ == QLatin1String("Wall") && !finish_layer(m)) {
            out.affected_walls.insert(m.id);
            out.deleted_walls.insert(m.id);
        }
        const int item = safe_measurement_item_idx(m);
        if (item >= 0 && static_cast<std::size_t>(item) < item_count)
            out.affected_items.insert(item);
    }
    if (out.deleted_ids.empty())
        return out;

    // Must come before the erase, because a parent is found through its cut-out's link or outline.
    out.holes_removed = remove_cutout_holes(measurements, cutouts);

    measurements.erase(
        std::remove_if(measurements.begin(), measurements.end(),
                       [&out](const Measurement& m) { return out.deleted_ids.count(m.id) > 0; }),
        measurements.end());
    for (Measurement& m : measurements) {
        if (m.opening_link_mid && out.deleted_ids.count(*m.opening_link_mid) > 0)
            m.opening_link_mid.reset();
        if (m.offset_source_mid && out.deleted_ids.count(*m.offset_source_mid) > 0)
            m.offset_source_mid.reset();
        prune_offset_source_mids(m, out.deleted_ids);
        // A cut-out that outlives its parent stays as a measurement of its own. Both fields go
        // together, as a hole index means nothing without the parent.
        if (m.cutout_parent_mid && out.deleted_ids.count(*m.cutout_parent_mid) > 0) {
            m.cutout_parent_mid.reset();
            m.cutout_hole_index.reset();
        }
    }
    return out;
}

} // namespace kelvoran
