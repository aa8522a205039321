/*
 * Copies a code tree into a flat table of nodes linked by index and runs four dependent code lists
 * over it. Both forms of normalize_code_tree walk their source with a stack, hand the nodes to
 * add_node and sort at the end. Each fill function rebuilds one list, clears its selection and
 * calls the fill for the next list down, so a selection must be set before the lists below it are
 * filled. A stored selection that the lists cannot show goes into held, which takes precedence in
 * reported_codes and preview_text.
 */
#include "kelvoran/items/item_codes.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace kelvoran::item_codes {

namespace {

// Sorts each node's children and the roots by the natural order of their codes, one key per node.
void sort_tree(NormalizedCodeTree& tree, const SortKeyFn& sort_key)
{
    // Keys are worked out once per node, not inside the comparison, and keys[i] belongs to
    // nodes[i]. Only the index lists are reordered; the nodes stay in place, so the indices held
    // in the hashes remain valid.
    std::vector<CodeSortKey> keys;
    keys.reserve(tree.nodes.size());
    for (const NormalizedNode& node : tree.nodes)
        keys.push_back(sort_key ? sort_key(node.code) : code_sort_key(node.code));
    const auto by_key = [&keys](int a, int b) { return keys[std::size_t(a)] < keys[std::size_t(b)]; };
    for (NormalizedNode& node : tree.nodes)
        std::stable_sort(node.children.begin(), node.children.end(), by_key);
    std::stable_sort(tree.roots.begin(), tree.roots.end(), by_key);
}

// Adds a node under parent (-1 for a root) and indexes it; returns its index.
int add_node(NormalizedCodeTree& tree, int parent, int depth, const QString& code, const QString& name)
{
    // Links are stored as indices, not pointers, because growing the vector may move the nodes.
    const int index = static_cast<int>(tree.nodes.size());
    tree.nodes.push_back(NormalizedNode{code, name, {}});
    if (parent < 0) {
        tree.roots.push_back(index);
        tree.root_by_code.insert(code, index);
    } else {
        tree.nodes[std::size_t(parent)].children.push_back(index);
    }
    // Nodes arrive in source order, a parent before its children. If top-level A holds an X and a
    // top-level X follows, this entry stays with the X below A.
    if (!tree.first_by_code.contains(code))
        tree.first_by_code.insert(code, index);
    if (depth == 1 && !tree.second_level_by_code.contains(code))
        tree.second_level_by_code.insert(code, index);
    return index;
}

// One level of a JSON tree as (code, node) pairs: a map's keys, or a list's nodes by their code.
// A later entry of the same code replaces the earlier one in its place.
std::vector<std::pair<QString, const Json*>> json_level(const Json& level)
{
    // A list with the codes A, B, A yields A, B, with A pointing at the third node. The pointers
    // lead into the level itself, so the source must outlive the result.
    std::vector<std::pair<QString, const Json*>> out;
    QHash<QString, std::size_t> seen;
    const auto put = [&](const QString& code, const Json* node) {
        if (code.isEmpty())
            return;
        const auto it = seen.constFind(code);
        if (it != seen.constEnd()) {
            out[*it].second = node;
            return;
        }
        seen.insert(code, out.size());
        out.emplace_back(code, node);
    };
    if (level.is_object()) {
        for (auto it = level.begin(); it != level.end(); ++it)
            put(from_utf8(it.key()), &it.value());
    } else if (level.is_array()) {
        for (const Json& node : level) {
            if (node.is_object())
                put(json_to_qstring(node.value("code", Json())), &node);
        }
    }
    return out;
}

// The "---" entry is always first, so a list without codes has size 1, which list_enabled relies
// on. Node 310 named Walls gets the text "310 - Walls".
CodeEntries entries_of(const NormalizedCodeTree& tree, const std::vector<int>& nodes)
{
    CodeEntries out;
    out.reserve(nodes.size() + 1);
    out.push_back(CodeEntry{QString(), NO_CODE_TEXT});
    for (const int index : nodes) {
        const NormalizedNode& node = tree.nodes[std::size_t(index)];
        out.push_back(CodeEntry{node.code, node.code + QStringLiteral(" - ") + node.name});
    }
    return out;
}

// An empty code is refused before the search, since it would match the "---" entry.
bool has_entry(const CodeEntries& entries, const QString& code)
{
    if (code.isEmpty())
        return false;
    return std::any_of(entries.begin(), entries.end(),
                       [&code](const CodeEntry& e) { return e.code == code; });
}

// Null means that the code is empty or not in the index, while a known code without children gives
// an empty vector; fill_codes depends on that difference. The pointer holds only while the tree's
// nodes are unchanged.
const std::vector<int>* children_of(const QHash<QString, int>& index, const NormalizedCodeTree& tree,
                                    const QString& code)
{
    if (code.isEmpty())
        return nullptr;
    const auto it = index.constFind(code);
    return it == index.constEnd() ? nullptr : &tree.nodes[std::size_t(*it)].children;
}

void fill_sub_codes(CodeLists& lists, const NormalizedCodeTree& tree)
{
    const std::vector<int>* children = children_of(tree.first_by_code, tree, lists.code);
    lists.sub_codes = entries_of(tree, children ? *children : std::vector<int>{});
    lists.sub_code.clear();
}

// Without a sub-group the list offers the group's own children, the same entries as the sub-group
// list. A known sub-group without children does not fall back to the group, because its pointer is
// not null, and leaves just "---".
void fill_codes(CodeLists& lists, const NormalizedCodeTree& tree)
{
    const std::vector<int>* children = children_of(tree.second_level_by_code, tree, lists.sub_group);
    if (children == nullptr)
        children = children_of(tree.root_by_code, tree, lists.group);
    lists.codes = entries_of(tree, children ? *children : std::vector<int>{});
    lists.code.clear();
    fill_sub_codes(lists, tree);
}

// Rebuilds all three lists below the group and empties their selections. A caller that wants a
// sub-group selected sets it afterwards and then calls fill_codes.
void fill_sub_groups(CodeLists& lists, const NormalizedCodeTree& tree)
{
    const std::vector<int>* children = children_of(tree.root_by_code, tree, lists.group);
    lists.sub_groups = entries_of(tree, children ? *children : std::vector<int>{});
    lists.sub_group.clear();
    fill_codes(lists, tree);
}

QString name_in_tree(const NormalizedCodeTree& tree, const QString& code)
{
    const auto it = tree.first_by_code.constFind(code);
    return it == tree.first_by_code.constEnd() ? QString() : tree.nodes[std::size_t(*it)].name;
}

} // namespace

NormalizedCodeTree normalize_code_tree(const CodeMap& source, const SortKeyFn& sort_key)
{
    NormalizedCodeTree tree;
    tree.nodes.reserve(source.size());
    // Depth first with an explicit stack, so that no depth of nesting can exhaust the call stack.
    struct Pending
    {
        const CodeTreeNode* node;
        QString code;
        int parent;
        int depth;
    };
    std::vector<Pending> stack;
    std::unordered_set<const CodeTreeNode*> seen;
    const auto push_level = [&stack](const CodeMap& level, int parent, int depth) {
        // Reversed, so that the level comes off the stack in its own order.
        for (auto it = level.end(); it != level.begin();) {
            --it;
            stack.push_back(Pending{it->second.get(), it->first.trimmed(), parent, depth});
        }
    };
    push_level(source, -1, 0);
    while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        // This check comes before the node is marked as seen, so a shared node met first under a
        // blank code can still be copied from another place.
        if (next.code.isEmpty())
            continue;
        // Marking nodes ends the walk of a cyclic source. Entries without a node object are not
        // marked; each becomes a nameless leaf.
        if (next.node != nullptr && !seen.insert(next.node).second)
            continue;
        const int index = add_node(tree, next.parent, next.depth, next.code,
                                   next.node != nullptr ? next.node->name : QString());
        if (next.node != nullptr)
            push_level(next.node->children, index, next.depth + 1);
    }
    sort_tree(tree, sort_key);
    return tree;
}

// The same walk over JSON. json_level has already dropped empty codes, and codes are not trimmed
// here. The stack holds pointers into source, which must stay unchanged during the call.
NormalizedCodeTree normalize_code_tree(const Json& source, const SortKeyFn& sort_key)
{
    NormalizedCodeTree tree;
    struct Pending
    {
        const Json* node;
        QString code;
        int parent;
        int depth;
    };
    std::vector<Pending> stack;
    std::unordered_set<const Json*> seen;
    const auto push_level = [&stack](const Json& level, int parent, int depth) {
        auto entries = json_level(level);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            stack.push_back(Pending{it->second, it->first, parent, depth});
    };
    if (source.is_object() || source.is_array())
        push_level(source, -1, 0);
    while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        if (!seen.insert(next.node).second)
            continue;
        const bool is_map = next.node->is_object();
        const QString name = is_map ? json_to_qstring(next.node->value("name", Json())) : QString();
        const int index = add_node(tree, next.parent, next.depth, next.code, name);
        if (is_map) {
            const auto children = next.node->find("children");
            if (children != next.node->end())
                push_level(*children, index, next.depth + 1);
        }
    }
    sort_tree(tree, sort_key);
    return tree;
}

// Top-level nodes are compared by identity, not by content, so a hit costs no walk of the tree.
// The sort key takes no part in the match: a hit returns the tree in the order it got when it was
// built.
std::shared_ptr<const NormalizedCodeTree> CodeTreeCache::get(const CodeMap& source, const SortKeyFn& sort_key)
{
    const auto same_roots = [&source](const CodeMap& held) {
        if (held.size() != source.size())
            return false;
        auto a = held.begin();
        for (auto b = source.begin(); b != source.end(); ++a, ++b) {
            if (a->second != b->second || a->first != b->first)
                return false;
        }
        return true;
    };
    for (const Entry& entry : entries_) {
        if (same_roots(entry.source))
            return entry.tree;
    }
    auto tree = std::make_shared<const NormalizedCodeTree>(normalize_code_tree(source, sort_key));
    entries_.push_back(Entry{source, tree});
    // The entry inserted first goes first; a hit does not renew it. The capacity is at least 1, so
    // the new entry stays, and a dropped tree lives on for callers that still hold its pointer.
    while (entries_.size() > capacity_)
        entries_.pop_front();
    return tree;
}

CodeLists initial_code_lists(const NormalizedCodeTree& tree)
{
    CodeLists lists;
    lists.groups = entries_of(tree, tree.roots);
    fill_sub_groups(lists, tree);
    return lists;
}

// The code is checked against the list as it stands, and the group is set before the fill, which
// reads it to build the lists below.
void select_group(CodeLists& lists, const NormalizedCodeTree& tree, const QString& code)
{
    lists.held.reset();
    lists.group = has_entry(lists.groups, code) ? code : QString();
    fill_sub_groups(lists, tree);
}

void select_sub_group(CodeLists& lists, const NormalizedCodeTree& tree, const QString& code)
{
    lists.held.reset();
    lists.sub_group = has_entry(lists.sub_groups, code) ? code : QString();
    fill_codes(lists, tree);
}

void select_code(CodeLists& lists, const NormalizedCodeTree& tree, const QString& code)
{
    lists.held.reset();
    lists.code = has_entry(lists.codes, code) ? code : QString();
    fill_sub_codes(lists, tree);
}

void select_sub_code(CodeLists& lists, const QString& code)
{
    lists.held.reset();
    lists.sub_code = has_entry(lists.sub_codes, code) ? code : QString();
}

void set_evs_selection(CodeLists& lists, const NormalizedCodeTree& tree, const ChainFn& chain,
                       const QString& stored_group, const QString& stored_sub_group,
                       const QString& stored_code)
{
    QString group = stored_group;
    QString sub_group = stored_sub_group;
    QString code = stored_code;
    // The chain is asked only when the code stands alone. For 311, a chain of 300, 310, 311 gives
    // group 300 and sub-group 310; a chain of one code gives no sub-group. The results go into
    // local copies, as the stored values are needed again for held.
    if (group.isEmpty() && sub_group.isEmpty() && !code.isEmpty() && chain) {
        try {
            const QStringList codes = chain(code);
            if (!codes.isEmpty()) {
                group = codes.front();
                if (codes.size() >= 2)
                    sub_group = codes.at(1);
                code = codes.back();
            }
        } catch (...) {
            // Without a chain the selection is used as it was stored.
        }
    }

    // An earlier held selection has to go first, or reported_codes further down would return it
    // instead of what the lists now show.
    lists.held.reset();
    lists.group = has_entry(lists.groups, group) ? group : QString();
    fill_sub_groups(lists, tree);
    lists.sub_group = has_entry(lists.sub_groups, sub_group) ? sub_group : QString();
    fill_codes(lists, tree);
    if (has_entry(lists.codes, code)) {
        lists.code = code;
        fill_sub_codes(lists, tree);
    } else if (!code.isEmpty()) {
        // The code may lie one level below the code list. With 311 in the list and 311.1 as its
        // child, a stored 311.1 selects 311 and then itself as sub-code. The sub-code is set after
        // the fill, which would clear it.
        for (const CodeEntry& entry : lists.codes) {
            const std::vector<int>* children = children_of(tree.first_by_code, tree, entry.code);
            if (children == nullptr)
                continue;
            const bool below = std::any_of(children->begin(), children->end(), [&](int child) {
                return tree.nodes[std::size_t(child)].code == code;
            });
            if (below) {
                lists.code = entry.code;
                fill_sub_codes(lists, tree);
                lists.sub_code = code;
                break;
            }
        }
    }

    // Compares what the lists report with what was looked for. A part that was empty cannot be
    // lost, so a group with a code directly below it passes without a sub-group. What is held are
    // the values as stored, without codes added by the chain.
    const item_setup::ReportedCodes shown = reported_codes(lists);
    const bool lost = (!group.isEmpty() && shown.evs_primary != group) ||
                      (!sub_group.isEmpty() && shown.evs_secondary != sub_group) ||
                      (!code.isEmpty() && shown.evs_class != code);
    if (lost)
        lists.held = item_setup::ReportedCodes{stored_group, stored_sub_group, stored_code};
}

item_setup::ReportedCodes reported_codes(const CodeLists& lists)
{
    if (lists.held)
        return *lists.held;
    return item_setup::ReportedCodes{lists.group, lists.sub_group,
                                     lists.sub_code.isEmpty() ? lists.code : lists.sub_code};
}

QString preview_text(const CodeLists& lists, const NormalizedCodeTree& tree, const NameFn& name_of)
{
    QString code = lists.sub_code.isEmpty() ? lists.code : lists.sub_code;
    // A held selection shows its most specific code that is not empty: class, then secondary, then
    // primary.
    if (lists.held) {
        code = lists.held->evs_class;
        if (code.isEmpty())
            code = lists.held->evs_secondary;
        if (code.isEmpty())
            code = lists.held->evs_primary;
    }
    if (code.isEmpty())
        return QStringLiteral("Code: -");
    std::optional<QString> name;
    if (name_of) {
        try {
            name = name_of(code);
        } catch (...) {
            name.reset();
        }
    }
    // An empty name from the lookup is still used; the tree is consulted only when the lookup is
    // absent, has no value or throws. A code unknown to both is shown with nothing after the dash.
    return QStringLiteral("Code: ") + code + QStringLiteral(" - ") + name.value_or(name_in_tree(tree, code));
}

} // namespace kelvoran::item_codes
