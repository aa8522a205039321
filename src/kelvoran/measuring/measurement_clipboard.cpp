/*
 * Copies measurements out of a project as entries in metres and pastes them back as new
 * measurements on a given page. Copying divides the points by the scale of the source PDF and
 * pasting multiplies them by that of the target, so real sizes survive the trip. Ids of the
 * originals mean nothing to the copies, so a cut-out and its parent are tied together by entry
 * position instead. Both directions add their records first and link the pairs in a later pass,
 * because a cut-out may stand before its parent in the list.
 */
#include "kelvoran/measuring/measurement_clipboard.h"

#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/measuring/measurement_transform.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"

#include <cmath>
#include <map>

namespace kelvoran {

namespace {

bool all_finite(const PointList& points)
{
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    }
    return true;
}

// One bad coordinate in the outline or in a hole is enough to reject the whole measurement.
bool geometry_finite(const Measurement& m)
{
    if (!all_finite(m.points))
        return false;
    if (m.holes) {
        for (const PointList& hole : *m.holes) {
            if (!all_finite(hole))
                return false;
        }
    }
    return true;
}

// Serves both directions: copying passes 1 / scale, pasting the scale itself. At scale 50 an x of
// 200 becomes 4 m, and pasted at scale 100 it becomes 400.
PointList scaled(const PointList& points, double factor)
{
    PointList out;
    out.reserve(points.size());
    for (const Point& p : points)
        out.push_back({p.x * factor, p.y * factor});
    return out;
}

// The fields a copy carries over as they are, one way or the other (their names are the same in a
// measurement and in an entry); the opening's shape is "rectangle" where none is stored.
template <class From, class To> void carry_fields(const From& from, To& to)
{
    to.opening_kind = from.opening_kind;
    to.opening_width = from.opening_width;
    to.opening_height = from.opening_height;
    to.opening_shape = from.opening_shape.isEmpty() ? QStringLiteral("rectangle") : from.opening_shape;
    to.opening_straight_height = from.opening_straight_height;
    to.opening_arch_height = from.opening_arch_height;
    to.opening_diameter = from.opening_diameter;
    to.opening_mode = from.opening_mode;
    to.opening_include_sill = from.opening_include_sill;
    to.opening_name = from.opening_name;
    to.opening_evs_class = from.opening_evs_class;
    to.exclude_opening_links = from.exclude_opening_links;
    to.manual_wall_net_area = from.manual_wall_net_area;
    to.manual_wall_gross_area = from.manual_wall_gross_area;
    to.manual_wall_opening_deduction = from.manual_wall_opening_deduction;
    to.manual_wall_net_note = from.manual_wall_net_note;
    to.display_name = from.display_name;
}

// The scale must be above 0, since it is divided by; copy_to_clipboard checks that first, along
// with the item index.
MeasurementClipboardEntry entry_of(const Measurement& m, const Item& item, double scale)
{
    MeasurementClipboardEntry e;
    e.item_idx = m.item_idx;
    e.item = clipboard_item_key(item);
    e.typ = m.typ;
    e.points_m = scaled(m.points, 1.0 / scale);
    if (m.holes) {
        for (const PointList& hole : *m.holes)
            e.holes_m.push_back(scaled(hole, 1.0 / scale));
    }
    carry_fields(m, e);
    // These two hold ids of the originals, so they stay out of carry_fields, which also runs on
    // paste and would give the copy the links of its original.
    e.opening_link_mid = m.opening_link_mid;
    e.offset_source_mid = m.offset_source_mid;
    return e;
}

// A copied cut-out whose stored link names a copied parent holding that hole.
void link_copied_pairs(const std::vector<Measurement>& measurements, const std::vector<std::size_t>& copied,
                       MeasurementClipboard& clipboard)
{
    // Maps a measurement's id to its position in the clipboard; with a duplicate id, emplace keeps
    // the first.
    std::map<int, std::size_t> entry_of_id;
    for (std::size_t e = 0; e < copied.size(); ++e)
        entry_of_id.emplace(measurements[copied[e]].id, e);
    for (std::size_t e = 0; e < copied.size(); ++e) {
        const Measurement& c = measurements[copied[e]];
        if (c.typ != QLatin1String("Cutout") || !c.cutout_parent_mid || !c.cutout_hole_index ||
            *c.cutout_parent_mid == c.id)
            continue;
        const auto parent = entry_of_id.find(*c.cutout_parent_mid);
        if (parent == entry_of_id.end())
            continue;
        // The entry's holes were copied in the parent's order, so the stored index fits them
        // unchanged. The negative test comes before the cast, which would turn -1 into a huge
        // number.
        const int hole = *c.cutout_hole_index;
        if (hole < 0 || static_cast<std::size_t>(hole) >= clipboard[parent->second].holes_m.size())
            continue;
        clipboard[e].cutout_parent_entry = parent->second;
        clipboard[e].cutout_hole_index = hole;
    }
}

} // namespace

ClipboardItemKey clipboard_item_key(const Item& item)
{
    return ClipboardItemKey{item.uid(), item.name, item.typ, item.evs_class, item.evs_code};
}

std::optional<std::size_t> resolve_clipboard_item(const ClipboardItemKey& key, const std::vector<Item>& items)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].uid() == key.uid)
            return i;
    }
    // A second loop rather than a test in the first one, so that a match by identity further down
    // beats a match by values higher up. With uid 7 wanted and a look-alike of uid 3 at index 0,
    // an item of uid 7 at index 1 still wins.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.name == key.name && item.typ == key.typ && item.evs_class == key.evs_class &&
            item.evs_code == key.evs_code)
            return i;
    }
    return std::nullopt;
}

MeasurementClipboard copy_to_clipboard(const ProjectState& state, const std::set<int>& ids)
{
    MeasurementClipboard clipboard;
    // Grows in step with the clipboard: copied[e] is the list index of the measurement behind
    // clipboard[e], which link_copied_pairs relies on.
    std::vector<std::size_t> copied;
    const std::set<int> taken = with_linked_cutouts(state.measurements, ids);
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        const Measurement& m = state.measurements[i];
        if (taken.count(m.id) == 0 || m.item_idx < 0 ||
            static_cast<std::size_t>(m.item_idx) >= state.items.size())
            continue;
        // Looked up per measurement, since the chosen ones may lie in PDFs of different scales.
        const double scale = measurement_finish::usable_scale(scale_for(state._pdf_state, m.pdf_path));
        if (scale <= 0.0 || !geometry_finite(m))
            continue;
        clipboard.push_back(entry_of(m, state.items[static_cast<std::size_t>(m.item_idx)], scale));
        copied.push_back(i);
    }
    link_copied_pairs(state.measurements, copied, clipboard);
    return clipboard;
}

PasteOutcome paste_clipboard(ProjectState& state, const MeasurementClipboard& clipboard,
                             const QString& pdf_path, int page_index)
{
    PasteOutcome out;
    const double scale = measurement_finish::usable_scale(scale_for(state._pdf_state, pdf_path));
    // Nothing is pasted, the entries are not counted as skipped, and the id counter stays as it
    // was.
    if (scale <= 0.0)
        return out;
    int next_id = measurement_finish::free_measurement_id(state.measurements, state._next_measurement_id);
    // The measurement each entry became, by entry.
    std::vector<std::optional<std::size_t>> made(clipboard.size());
    for (std::size_t e = 0; e < clipboard.size(); ++e) {
        const MeasurementClipboardEntry& entry = clipboard[e];
        const std::optional<std::size_t> item = resolve_clipboard_item(entry.item, state.items);
        // A skipped entry uses up no id and leaves made[e] empty, which the two later loops test
        // for.
        if (!item || entry.points_m.empty()) {
            ++out.skipped;
            continue;
        }
        Measurement m;
        m.id = next_id++;
        m.item_idx = static_cast<int>(*item);
        m.pdf_path = pdf_path;
        m.page_index = page_index;
        m.typ = entry.typ;
        m.points = scaled(entry.points_m, scale);
        m.value = 0.0;
        // Without holes the optional stays unset instead of holding an empty list, and a cut-out
        // is given none even if its entry has some.
        if (entry.typ != QLatin1String("Cutout") && !entry.holes_m.empty()) {
            m.holes.emplace();
            for (const PointList& hole : entry.holes_m)
                m.holes->push_back(scaled(hole, scale));
        }
        carry_fields(entry, m);
        state.measurements.push_back(std::move(m));
        // An index and not a pointer, because a later push_back may move the whole list.
        made[e] = state.measurements.size() - 1;
        out.pasted_ids.push_back(state.measurements.back().id);
    }
    // One past the last id given out: starting at 12, three pasted entries get 12, 13 and 14 and
    // leave 15 here.
    state._next_measurement_id = next_id;
    // A copied pair stays a pair: the pasted cut-out holds the pasted parent's hole, never the
    // original's, whatever their order in the list.
    for (std::size_t e = 0; e < clipboard.size(); ++e) {
        const MeasurementClipboardEntry& entry = clipboard[e];
        // The parent's entry may have been skipped above; its cut-out is then pasted without a
        // link.
        if (!made[e] || !entry.cutout_parent_entry || !entry.cutout_hole_index ||
            *entry.cutout_parent_entry >= made.size() || !made[*entry.cutout_parent_entry])
            continue;
        // References are fine in this loop, as nothing is appended to the list any more.
        const Measurement& p = state.measurements[*made[*entry.cutout_parent_entry]];
        Measurement& c = state.measurements[*made[e]];
        if (c.typ != QLatin1String("Cutout") || !p.holes || *entry.cutout_hole_index < 0 ||
            static_cast<std::size_t>(*entry.cutout_hole_index) >= p.holes->size())
            continue;
        c.cutout_parent_mid = p.id;
        c.cutout_hole_index = entry.cutout_hole_index;
    }
    // Openings last: a wall pasted after its door is a candidate too.
    for (const std::optional<std::size_t>& index : made) {
        if (index)
            link_opening_to_nearest_wall(state, state.measurements[*index]);
    }
    return out;
}

} // namespace kelvoran
