#pragma once
// The user's display groups of the item tree and of the earthwork tree. A group maps group keys
// (item_group_key: name, type, class and code; earthwork_item_signature_key for earthworks) to a
// group name, and a list of names gives the order of the group nodes. Keys are by value, so groups
// survive re-sorts, undo and redo; a rename takes an item out of its group.
//
// The project file may hold groups of any shape. Every function here reads them leniently: a map
// entry whose name is not text, or is empty after trimming, maps nothing; an order entry that is
// empty after trimming is skipped; names are kept trimmed.

#include "kelvoran/base/json_io.h"
#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/project/item_record.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

// The trimmed group name a key maps to; empty when it maps to none (or to something not text).
QString group_name_for_key(const Json& groups, const QString& key);

// Appends the trimmed name to the order when it is not there; nothing for an empty name.
void ensure_group_order(QStringList& order, const QString& name);

// Keeps only the mappings whose key is one of present_keys and whose name is non-empty text; the
// order becomes the old order without empty names, followed by the names now mapped, each name once
// at its first place. A group no key maps to keeps its place in the order.
void clean_group_map(Json& groups, QStringList& order, const QSet<QString>& present_keys);

// The item scope of a project state, by item_group_key.
void clean_measurement_item_groups(ProjectState& state);
// Both scopes: the earthworks by their signature key, which depends on the code lookup of the
// active code system, so only a caller that has that lookup cleans them.
void clean_item_groups(ProjectState& state, const GroupCodeLookup* lookup);

// "New group": the trimmed name joins the order (an existing name is reused) and every key given
// maps to it, moving items out of other groups. False, changing nothing, for an empty name.
bool create_group(Json& groups, QStringList& order, const QString& name, const std::vector<QString>& keys);

// "Ungroup": the named groups leave the order and every mapping to them goes, dissolving them; then
// the mappings of the keys given go.
void ungroup(Json& groups, QStringList& order, const QStringList& group_names,
             const std::vector<QString>& keys);

// One top-level node of a tree after a drag and drop: a group node with the keys of every item
// below it, or another node.
struct TreeTopNode
{
    bool is_group = false;
    QString text;
    std::vector<QString> keys;
};

// The groups as the tree now shows them: each group node's trimmed text joins the order once and
// maps the keys below it; items elsewhere are in no group. When the tree shows no group node while
// groups or an order exist, nothing changes (false). True when the groups were replaced.
bool sync_groups_from_tree(Json& groups, QStringList& order, const std::vector<TreeTopNode>& top_nodes);

// Every item's group key by identity, taken before its codes are renumbered, so that each grouped
// item's group can follow it to its new key afterwards.
class GroupKeyTracker
{
public:
    explicit GroupKeyTracker(const std::vector<Item>& items);
    // Maps each item's current key to the group its old key mapped to, when its key changed. Keys
    // of items whose key did not change keep their mapping.
    void carry(Json& groups, const std::vector<Item>& items) const;

private:
    std::vector<std::pair<std::uint64_t, QString>> keys_;
};

} // namespace kelvoran
