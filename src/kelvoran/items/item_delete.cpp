/*
 * Deletes one item with its measurements, and closes the gap this leaves in the places that refer
 * to items by position. delete_item works in a fixed order: steps that need the old positions run
 * while the item is still in the list, then the item is erased, then focus, budget overrides and
 * budget history are renumbered. The remaining functions drop budget rows that point at deleted
 * measurements, renumber sub-component records, find items without measurements and word the
 * questions put to the user about them.
 */
#include "kelvoran/items/item_delete.h"

#include "kelvoran/project/budget_history.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/items/visibility_utils.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/value_recompute.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kelvoran {

namespace {

// d leaves, those above it move down.
void shift_single(std::optional<int>& index, int d)
{
    if (!index)
        return;
    if (*index == d)
        index.reset();
    else if (*index > d)
        --*index;
}

// The set is rebuilt because its elements cannot be changed in place. With d = 2, {1, 2, 3}
// becomes {1, 2}: 2 leaves and 3 takes its place, so no two indices can fall together.
void shift_set(std::set<int>& indices, int d)
{
    std::set<int> out;
    for (const int index : indices) {
        if (index != d)
            out.insert(index > d ? index - 1 : index);
    }
    indices = std::move(out);
}

// A measurement id as a stored row holds it: an integer, a whole real or integer text.
std::optional<int> stored_id(const Json& value)
{
    if (value.is_number_integer())
        return value.get<int>();
    // The bound keeps the cast within the range of int, and NaN and infinity are refused first.
    // 7.0 gives 7 and 7.5 gives nothing; as text, " 12 " gives 12 but "12.0" gives nothing.
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (std::isfinite(v) && std::floor(v) == v && std::abs(v) < 2e9)
            return static_cast<int>(v);
        return std::nullopt;
    }
    if (value.is_string()) {
        bool ok = false;
        const int id = QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok);
        if (ok)
            return id;
    }
    return std::nullopt;
}

// The index is not checked here and must be a valid position in items. A name of blanks alone
// counts as missing.
QString item_name_or(const std::vector<Item>& items, int index, const QString& fallback)
{
    const QString name = items[static_cast<std::size_t>(index)].name.trimmed();
    return name.isEmpty() ? fallback : name;
}

} // namespace

bool is_finish_layer_wall_item(const Item& item)
{
    return item.typ == QLatin1String("Wall") && item.wall_draw_mode == QLatin1String("finish_layer");
}

ItemDeletion delete_item(ProjectState& state, ItemFocusIndices& focus, int d)
{
    ItemDeletion out;
    if (d < 0 || static_cast<std::size_t>(d) >= state.items.size())
        return out;
    // This reference is good only until the item is erased from the list, so the uid and the
    // finish-layer flag are copied into the result now. An index outside the list has already
    // returned with the state untouched.
    const Item& item = state.items[static_cast<std::size_t>(d)];
    out.item_uid = item.uid();
    out.finish_layer_item = is_finish_layer_wall_item(item);

    std::set<int> ids;
    for (const Measurement& m : state.measurements) {
        if (m.item_idx == d && m.id >= 0)
            ids.insert(m.id);
    }
    // The item's rooms give their gross-area holes back while their links are still there.
    const bool released = !release_room_holes(state.measurements, state.items, ids,
                                              gross_cutout_scope(state, {}, 0).scale_of, state._hidden_items)
                               .empty();
    // A reference, not a snapshot: the predicate sees the state during the deletion. The item list
    // has not been shortened yet, so the positions in the measurements still fit it.
    const ProjectState& before = state;
    out.measurements =
        delete_measurements(state.measurements, state.items.size(), ids, [&before](const Measurement& m) {
            return is_finish_layer_measurement(before, m);
        });
    out.measurements.holes_removed = out.measurements.holes_removed || released;
    // A measurement of the item without a usable id goes too: nothing may keep naming a deleted item.
    state.measurements.erase(std::remove_if(state.measurements.begin(), state.measurements.end(),
                                            [d](const Measurement& m) { return m.item_idx == d; }),
                             state.measurements.end());
    // This must follow the removal above. Were the positions moved first, the measurements of item
    // d + 1 would carry d and be removed as well.
    for (Measurement& m : state.measurements) {
        if (m.item_idx > d)
            --m.item_idx;
    }
    if (!out.measurements.deleted_ids.empty()) {
        out.reference_rows_removed = remove_reference_application_rows_for_measurements(
            state._manual_budget_rows.edit(), out.measurements.deleted_ids);
        if (!out.finish_layer_item)
            out.measurements.affected_walls.insert(out.measurements.deleted_ids.begin(),
                                                   out.measurements.deleted_ids.end());
    }

    // Hidden items are carried across the deletion by id. The ids are read against the old list,
    // the deleted uid is taken out, and the positions are worked out anew against the shortened
    // list, so the erase has to stand between the two conversions.
    ItemIdSet hidden = hidden_ids_from_indices(state.items, state._hidden_item_ids, state._hidden_items);
    hidden.erase(out.item_uid);
    state.items.erase(state.items.begin() + d);
    HiddenItems kept = hidden_indices_from_ids(state.items, hidden);
    state._hidden_item_ids = std::move(kept.ids);
    state._hidden_items = std::move(kept.positions);

    shift_single(focus.active_item_index, d);
    shift_single(focus.cutout_template_idx, d);
    shift_single(focus.highlight_item_index, d);
    shift_single(focus.isolate_item_index, d);
    shift_set(focus.highlight_item_indices, d);
    shift_set(focus.isolate_item_indices, d);
    shift_single(focus.finish_layer_target_item_idx, d);

    // Keys of a map cannot be changed in place, so the entries are moved into a new one. With d =
    // 2, the entry at 5 goes to 4 and the one at 2 is left behind and discarded on assignment.
    std::map<int, Json> overrides;
    for (auto& [index, entry] : state._budget_overrides.edit()) {
        if (index != d)
            overrides.emplace(index > d ? index - 1 : index, std::move(entry));
    }
    state._budget_overrides = std::move(overrides);
    translate_budget_history_items(state, [d](int index) -> std::optional<int> {
        if (index == d)
            return std::nullopt;
        return index > d ? index - 1 : index;
    });

    out.deleted = true;
    return out;
}

// Returns the number of rows removed. Rows that are not maps, have no target field or hold a
// target that stored_id cannot read are kept.
int remove_reference_application_rows_for_measurements(JsonList& manual_budget_rows, const std::set<int>& ids)
{
    if (ids.empty())
        return 0;
    const auto before = manual_budget_rows.size();
    manual_budget_rows.erase(std::remove_if(manual_budget_rows.begin(), manual_budget_rows.end(),
                                            [&ids](const Json& row) {
                                                const Json* target =
                                                    row.is_object()
                                                        ? find_member(row, "reference_target_measurement_id")
                                                        : nullptr;
                                                if (target == nullptr)
                                                    return false;
                                                const std::optional<int> id = stored_id(*target);
                                                return id && ids.count(*id) > 0;
                                            }),
                             manual_budget_rows.end());
    return static_cast<int>(before - manual_budget_rows.size());
}

// The deleted item's records are found by uid, not by position, and are gone before the rest are
// renumbered. d is the position the item had before its deletion.
void shift_sub_component_records(std::vector<sublayer_table::SublayerTableMeta>& records,
                                 std::optional<int>& pending_item, int d, std::uint64_t deleted_uid)
{
    std::erase_if(records, [deleted_uid](const sublayer_table::SublayerTableMeta& record) {
        return record.item_uid == deleted_uid;
    });
    for (sublayer_table::SublayerTableMeta& record : records) {
        if (record.item_idx > d)
            --record.item_idx;
    }
    shift_single(pending_item, d);
}

// The result is in ascending order without duplicates, because the candidates are a set;
// candidates outside the list are dropped. The positions hold for the current list only. When
// several of them are deleted in turn, the highest has to go first: once 2 is deleted, the item at
// 5 is at 4.
std::vector<int> empty_items_among(const std::vector<Measurement>& measurements, std::size_t item_count,
                                   const std::set<int>& candidates)
{
    std::vector<int> out;
    if (candidates.empty())
        return out;
    std::set<int> used;
    for (const Measurement& m : measurements)
        used.insert(safe_measurement_item_idx(m));
    for (const int index : candidates) {
        if (index >= 0 && static_cast<std::size_t>(index) < item_count && used.count(index) == 0)
            out.push_back(index);
    }
    return out;
}

std::vector<int> items_without_measurements(const std::vector<Measurement>& measurements,
                                            std::size_t item_count)
{
    std::set<int> all;
    for (std::size_t i = 0; i < item_count; ++i)
        all.insert(static_cast<int>(i));
    return empty_items_among(measurements, item_count, all);
}

// A single item is named in the main text; otherwise the names go into the informative text, up to
// the limit. With three items more than the limit, the list ends in "... and 3 more". An empty
// vector takes the plural wording with a count of 0.
EmptyItemsQuestion empty_items_question(const std::vector<Item>& items, const std::vector<int>& empty)
{
    EmptyItemsQuestion q;
    const QString unnamed = QStringLiteral("Unnamed item");
    if (empty.size() == 1) {
        q.single = true;
        q.title = QStringLiteral("Delete empty item");
        q.text = QStringLiteral("The item \"%1\" no longer has any measurements.\n\nDelete this item too?")
                     .arg(item_name_or(items, empty.front(), unnamed));
        return q;
    }
    q.title = QStringLiteral("Delete empty items");
    q.text = QStringLiteral("%1 item(s) no longer have any measurements.").arg(empty.size());
    QStringList lines;
    for (std::size_t i = 0; i < empty.size() && i < static_cast<std::size_t>(kEmptyItemsListed); ++i)
        lines << QStringLiteral("- ") + item_name_or(items, empty[i], unnamed);
    q.informative_text = lines.join(QLatin1Char('\n'));
    if (empty.size() > static_cast<std::size_t>(kEmptyItemsListed))
        q.informative_text += QStringLiteral("\n- ... and %1 more")
                                  .arg(empty.size() - static_cast<std::size_t>(kEmptyItemsListed));
    q.informative_text += QStringLiteral("\n\nDelete all empty items?");
    return q;
}

QString clean_empty_items_question(const std::vector<Item>& items, const std::vector<int>& empty)
{
    QStringList lines;
    for (std::size_t i = 0; i < empty.size() && i < static_cast<std::size_t>(kCleanItemsListed); ++i) {
        const int index = empty[i];
        // An unnamed item is shown by its position counted from 1, so index 0 reads "Item 1".
        lines << item_name_or(items, index, QStringLiteral("Item %1").arg(index + 1));
    }
    if (empty.size() > static_cast<std::size_t>(kCleanItemsListed))
        lines << QStringLiteral("...and %1 more")
                     .arg(empty.size() - static_cast<std::size_t>(kCleanItemsListed));
    // The count is filled in before the names. In the other order, an item name that contains "%1"
    // would have the count put into it.
    return QStringLiteral("Delete %1 used item(s) without measurements?\n\n%2")
        .arg(empty.size())
        .arg(lines.join(QLatin1Char('\n')));
}

} // namespace kelvoran
