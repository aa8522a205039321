/*
 * Turns the earthwork list and the view state into tree rows, and handles two operations on sets
 * of ids: widening a choice and toggling visibility. For display, earthwork_tree_rows has
 * earthwork_buckets group the list by key, then earthwork_tree_row merges the state of each
 * bucket's members into one row. Buckets hold positions in the list rather than copies, so they
 * are valid only against the same, unchanged list. State arrives as arguments and nothing is kept
 * between calls; only the toggle writes to a set it is given.
 */
#include "kelvoran/earthworks/earthwork_list.h"

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/project/project_state.h"

#include <QColor>
#include <QHash>

#include <algorithm>

namespace kelvoran {

namespace {

bool is_mark(const EarthworkMeasurement& e)
{
    return earthwork_is_level_mark_kind(e.kind);
}

QString colour_hex(const Rgb& c)
{
    // QColor treats a component outside 0 to 255 as an invalid colour, so each one is clamped
    // first: 300 becomes 255 and -5 becomes 0.
    return QColor(std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255)).name();
}

} // namespace

std::vector<EarthworkBucket> earthwork_buckets(const std::vector<EarthworkMeasurement>& earthworks,
                                               const std::vector<QString>* keys)
{
    // Keys are matched to earthworks by index, so a list of another length is ignored and the keys
    // are computed instead. A list of equal length is used as it comes, and level marks must keep
    // their place in it.
    if (keys != nullptr && keys->size() != earthworks.size())
        keys = nullptr;
    std::vector<EarthworkBucket> buckets;
    // Maps a key to its bucket's position, not to a pointer, because push_back may move the
    // buckets. Keys A, B, A give bucket 0 with members 0 and 2, and bucket 1 with member 1.
    QHash<QString, std::size_t> by_key;
    for (std::size_t i = 0; i < earthworks.size(); ++i) {
        const EarthworkMeasurement& e = earthworks[i];
        if (is_mark(e))
            continue;
        const QString key = keys != nullptr ? (*keys)[i] : earthwork_item_signature_key(e);
        const auto found = by_key.constFind(key);
        if (found != by_key.constEnd()) {
            buckets[*found].members.push_back(static_cast<int>(i));
            continue;
        }
        by_key.insert(key, buckets.size());
        buckets.push_back(EarthworkBucket{key, {static_cast<int>(i)}});
    }
    return buckets;
}

QString earthwork_row_text(const QString& name, std::size_t members, std::size_t subrows)
{
    QString text = name;
    if (members > 1)
        text += QStringLiteral(" (%1)").arg(members);
    if (subrows > 0)
        text += QStringLiteral(" (%1 sub)").arg(subrows);
    return text;
}

EarthworkTreeRow earthwork_tree_row(const std::vector<EarthworkMeasurement>& earthworks,
                                    const EarthworkBucket& bucket, const EarthworkListState& state)
{
    // Name, colour, tooltip and sub-row count are taken from the first member; the others add
    // their ids, their count and their state flags.
    const EarthworkMeasurement& first = earthworks[static_cast<std::size_t>(bucket.members.front())];
    EarthworkTreeRow row;
    row.first_index = bucket.members.front();
    row.first_id = first.id;
    bool any_visible = false;
    bool any_highlight = false;
    bool any_isolate = false;
    row.ids.reserve(bucket.members.size());
    for (const int index : bucket.members) {
        const int id = earthworks[static_cast<std::size_t>(index)].id;
        row.ids.push_back(id);
        any_visible = any_visible || state.hidden.count(id) == 0;
        any_highlight = any_highlight || state.highlight.count(id) > 0;
        any_isolate = any_isolate || state.isolate.count(id) > 0;
        row.bold = row.bold || (state.current_id && *state.current_id == id);
    }
    row.text = earthwork_row_text(first.name, bucket.members.size(), first.subcomponents.size());
    row.tooltip = earthwork_display_tool(first) + QStringLiteral(" - click eye to hide/show");
    row.visible = any_visible;
    // One visible member is enough for the normal look. Highlight and isolation below replace only
    // the background, so a hidden row keeps its hidden text colour under either.
    if (any_visible) {
        row.text_color = colour_hex(first.color);
        row.background = QString::fromLatin1(kEarthRowBackground);
    } else {
        row.text_color = QString::fromLatin1(kEarthHiddenText);
        row.background = QString::fromLatin1(kEarthHiddenBackground);
    }
    // Isolation shows over highlight.
    if (any_highlight)
        row.background = QString::fromLatin1(kEarthHighlightBackground);
    if (any_isolate)
        row.background = QString::fromLatin1(kEarthIsolateBackground);
    // The group is looked up by the bucket's key, so keys supplied by a caller have to be the ones
    // the groups are stored under.
    row.group = group_name_for_key(state.groups, bucket.key);
    return row;
}

std::vector<EarthworkTreeRow> earthwork_tree_rows(const std::vector<EarthworkMeasurement>& earthworks,
                                                  const EarthworkListState& state,
                                                  const std::vector<QString>* keys)
{
    std::vector<EarthworkTreeRow> rows;
    for (const EarthworkBucket& bucket : earthwork_buckets(earthworks, keys))
        rows.push_back(earthwork_tree_row(earthworks, bucket, state));
    return rows;
}

std::set<int> widen_earthwork_focus(const std::vector<EarthworkMeasurement>& earthworks,
                                    const std::vector<int>& indices)
{
    // The key without its sub-rows: cheap, and equal whenever the whole keys are, so that only
    // earthworks of the same name, kind, unit and code have their sub-rows written out.
    const auto head_key = [](const EarthworkMeasurement& e) {
        EarthworkMeasurement head;
        head.name = e.name;
        head.kind = e.kind;
        head.unit = e.unit;
        head.evs_class = e.evs_class;
        head.evs_code = e.evs_code;
        return earthwork_item_signature_key(head);
    };
    std::set<int> ids;
    QSet<QString> keys;
    QSet<QString> heads;
    for (const int index : indices) {
        if (index < 0 || static_cast<std::size_t>(index) >= earthworks.size())
            continue;
        const EarthworkMeasurement& e = earthworks[static_cast<std::size_t>(index)];
        ids.insert(e.id);
        keys.insert(earthwork_item_signature_key(e));
        heads.insert(head_key(e));
    }
    if (!keys.isEmpty()) {
        for (const EarthworkMeasurement& e : earthworks) {
            // An equal head is not enough: two earthworks may agree in all five head fields and
            // still differ in their sub-rows, so the whole key decides.
            if (heads.contains(head_key(e)) && keys.contains(earthwork_item_signature_key(e)))
                ids.insert(e.id);
        }
    }
    // Runs last because both loops above insert ids without checking their sign. erase returns the
    // following iterator, which keeps the walk valid after a removal.
    for (auto it = ids.begin(); it != ids.end();)
        it = *it < 0 ? ids.erase(it) : std::next(it);
    return ids;
}

bool toggle_earthwork_members_hidden(std::set<int>& hidden, const std::vector<int>& ids)
{
    // Settled before the loop, which changes the set it reads. With hidden {4} and ids {4, 7}, the
    // first call hides both and returns false; the second shows both and returns true. Empty ids
    // change nothing and return true.
    const bool all_hidden =
        std::all_of(ids.begin(), ids.end(), [&hidden](int id) { return hidden.count(id) > 0; });
    for (const int id : ids) {
        if (all_hidden)
            hidden.erase(id);
        else
            hidden.insert(id);
    }
    return all_hidden;
}

} // namespace kelvoran
