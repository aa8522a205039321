/*
 * Edits and repairs a map from item key to group name together with the list that orders the group
 * names. The cleaners for a whole project state collect the keys its items have now and pass them
 * to one shared routine, which rebuilds map and order. The edits behind the tree change both in
 * place or replace them together. Renumbering takes two steps: a tracker is built while the old
 * keys still hold, and its carry runs once the items have their new codes.
 */
#include "kelvoran/items/item_groups.h"

#include "kelvoran/project/project_state.h"

#include <unordered_map>

namespace kelvoran {

namespace {

// Whatever a non-map held is dropped, so the key writes and erases that follow have a map to work
// on.
void ensure_object(Json& groups)
{
    if (!groups.is_object())
        groups = Json::object();
}

} // namespace

QString group_name_for_key(const Json& groups, const QString& key)
{
    if (!groups.is_object())
        return {};
    const auto found = groups.find(to_utf8(key));
    if (found == groups.end() || !found->is_string())
        return {};
    return json_to_qstring(*found).trimmed();
}

// Entries are compared trimmed but not rewritten: a stored " A " counts as "A" and keeps its
// blanks until clean_group_map runs.
void ensure_group_order(QStringList& order, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    for (const QString& entry : order) {
        if (entry.trimmed() == trimmed)
            return;
    }
    order.append(trimmed);
}

// Both results are built aside and then replace the old ones, so a map of the wrong shape ends as
// an empty map. With order " B ", "", "A", "B" and kept mappings to A and C, the new order is B,
// A, C.
void clean_group_map(Json& groups, QStringList& order, const QSet<QString>& present_keys)
{
    Json kept = Json::object();
    QStringList mapped;
    if (groups.is_object()) {
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            if (!it->is_string())
                continue;
            const QString name = json_to_qstring(*it).trimmed();
            if (name.isEmpty() || !present_keys.contains(from_utf8(it.key())))
                continue;
            kept[it.key()] = to_json(name);
            mapped.append(name);
        }
    }
    QStringList new_order;
    QSet<QString> seen;
    auto add = [&](const QString& raw) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || seen.contains(name))
            return;
        seen.insert(name);
        new_order.append(name);
    };
    // The old order goes first so that its sequence wins; the mapped names then add only those it
    // lacks.
    for (const QString& name : order)
        add(name);
    for (const QString& name : mapped)
        add(name);
    groups = std::move(kept);
    order = std::move(new_order);
}

void clean_measurement_item_groups(ProjectState& state)
{
    QSet<QString> item_keys;
    item_keys.reserve(static_cast<qsizetype>(state.items.size()));
    for (const Item& item : state.items)
        item_keys.insert(item_group_key(item));
    clean_group_map(state._measurement_item_groups, state._measurement_item_group_order, item_keys);
}

void clean_item_groups(ProjectState& state, const GroupCodeLookup* lookup)
{
    clean_measurement_item_groups(state);

    QSet<QString> earthwork_keys;
    earthwork_keys.reserve(static_cast<qsizetype>(state.earthworks.size()));
    for (const EarthworkMeasurement& earthwork : state.earthworks)
        earthwork_keys.insert(earthwork_item_signature_key(earthwork, lookup));
    clean_group_map(state._earthwork_item_groups, state._earthwork_item_group_order, earthwork_keys);
}

// With no keys the group still joins the order, as an empty group.
bool create_group(Json& groups, QStringList& order, const QString& name, const std::vector<QString>& keys)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    ensure_object(groups);
    ensure_group_order(order, trimmed);
    for (const QString& key : keys)
        groups[to_utf8(key)] = to_json(trimmed);
    return true;
}

void ungroup(Json& groups, QStringList& order, const QStringList& group_names,
             const std::vector<QString>& keys)
{
    ensure_object(groups);
    QSet<QString> dissolved;
    for (const QString& name : group_names) {
        if (!name.trimmed().isEmpty())
            dissolved.insert(name.trimmed());
    }
    if (!dissolved.isEmpty()) {
        QStringList kept_order;
        for (const QString& name : order) {
            if (!dissolved.contains(name.trimmed()))
                kept_order.append(name);
        }
        order = std::move(kept_order);
        // The iterator moves on either through erase or through the increment, not both, so no
        // entry is passed over.
        for (auto it = groups.begin(); it != groups.end();) {
            if (it->is_string() && dissolved.contains(json_to_qstring(*it).trimmed()))
                it = groups.erase(it);
            else
                ++it;
        }
    }
    // A group that loses its last key here stays in the order; only the names given leave it.
    for (const QString& key : keys)
        groups.erase(to_utf8(key));
}

bool sync_groups_from_tree(Json& groups, QStringList& order, const std::vector<TreeTopNode>& top_nodes)
{
    bool met_group = false;
    Json new_groups = Json::object();
    QStringList new_order;
    for (const TreeTopNode& node : top_nodes) {
        if (!node.is_group)
            continue;
        met_group = true;
        const QString name = node.text.trimmed();
        if (name.isEmpty())
            continue;
        ensure_group_order(new_order, name);
        // Nodes with the same trimmed name merge into one group, and a key found below two groups
        // goes to the later one.
        for (const QString& key : node.keys)
            new_groups[to_utf8(key)] = to_json(name);
    }
    // Without earlier groups, a tree with no group node still counts as a replacement and returns
    // true.
    const bool had_groups = (groups.is_object() && !groups.empty()) || !order.isEmpty();
    if (!met_group && had_groups)
        return false;
    groups = std::move(new_groups);
    order = std::move(new_order);
    return true;
}

GroupKeyTracker::GroupKeyTracker(const std::vector<Item>& items)
{
    keys_.reserve(items.size());
    for (const Item& item : items)
        keys_.emplace_back(item.uid(), item_group_key(item));
}

void GroupKeyTracker::carry(Json& groups, const std::vector<Item>& items) const
{
    if (!groups.is_object() || groups.empty())
        return;
    // Points into keys_, which this const method leaves unchanged, so the pointers hold
    // throughout.
    std::unordered_map<std::uint64_t, const QString*> old_key_of;
    old_key_of.reserve(keys_.size());
    for (const auto& [uid, key] : keys_)
        old_key_of.emplace(uid, &key);

    // Read every old mapping before writing any new one: an item may take over the key another
    // item left, and must then not inherit that other item's group.
    std::vector<std::pair<QString, QString>> moves;
    QSet<QString> left_keys;
    QSet<QString> current_keys;
    for (const Item& item : items) {
        const QString key = item_group_key(item);
        current_keys.insert(key);
        const auto found = old_key_of.find(item.uid());
        // An item added since the tracker was built has no old key and is left alone, like one
        // whose key is unchanged.
        if (found == old_key_of.end() || *found->second == key)
            continue;
        left_keys.insert(*found->second);
        const QString name = group_name_for_key(groups, *found->second);
        // An empty name is recorded too: an ungrouped item that moves to a key with a mapping must
        // clear it. If items in groups A and B swap keys K1 and K2, the moves are K2 to A and K1
        // to B.
        moves.emplace_back(key, name);
    }
    if (moves.empty())
        return;
    // A key that an item still has is spared: its mapping belongs to an unmoved item or is
    // rewritten below.
    for (const QString& key : left_keys) {
        if (!current_keys.contains(key))
            groups.erase(to_utf8(key));
    }
    // When several moved items land on one key, the last in item order decides its group.
    for (const auto& [key, name] : moves) {
        if (name.isEmpty())
            groups.erase(to_utf8(key));
        else
            groups[to_utf8(key)] = to_json(name);
    }
}

} // namespace kelvoran
