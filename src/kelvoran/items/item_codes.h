#pragma once
// The four cascading code lists of the item setup form (group, sub-group, code, sub-code) over a
// standard's code tree, with their preview and the setting of a stored selection, as plain state
// that the dialog shows. Also the normalised form of a code tree that the lists read, and the cache
// of normalised trees that lets later dialogs over the same tree skip the work.

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/code_sort.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/items/item_setup.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvoran::item_codes {

using SortKeyFn = std::function<CodeSortKey(const QString&)>;
// A code's name when the host's lookup has the code; no value otherwise.
using NameFn = std::function<std::optional<QString>(const QString&)>;
// A code's chain from its top-level code down to itself; may throw.
using ChainFn = std::function<QStringList(const QString&)>;

struct NormalizedNode
{
    QString code;
    QString name;
    // Indices into the tree's nodes, in the natural order of their codes.
    std::vector<int> children;
};

// A code tree copied into one flat table. Nodes without a code are left out with everything below
// them; a node met a second time (a shared or cyclic source) is not copied again.
struct NormalizedCodeTree
{
    std::vector<NormalizedNode> nodes;
    // Top-level nodes in the natural order of their codes.
    std::vector<int> roots;
    QHash<QString, int> root_by_code;
    // The first node of each code in tree order, over the whole tree.
    QHash<QString, int> first_by_code;
    // The first child of a top-level node with each code, top-level nodes in tree order.
    QHash<QString, int> second_level_by_code;

    bool empty() const noexcept { return roots.empty(); }
};

// Without a sort key function the natural code order (code_sort_key) is used.
NormalizedCodeTree normalize_code_tree(const CodeMap& source, const SortKeyFn& sort_key = {});
// A tree held as JSON: a map from code to node, or a list of nodes keyed by their "code"; inside a
// node "children" may again be either. Entries that are not maps become empty nodes (in a map) or
// are skipped (in a list); anything else gives an empty tree. A later node of the same code in one
// map replaces the earlier one and keeps its place.
NormalizedCodeTree normalize_code_tree(const Json& source, const SortKeyFn& sort_key = {});

// Normalised trees by their source. A source tree's nodes are never edited once built (a new
// standard or an edited custom standard gets new nodes), and the cache holds on to the top-level
// nodes of every tree it has seen, so no later tree can reuse their addresses: an entry matches
// exactly the tree whose top-level node objects it holds, and a replaced tree is normalised anew.
class CodeTreeCache
{
public:
    explicit CodeTreeCache(std::size_t capacity = 8)
        : capacity_(capacity < 1 ? 1 : capacity)
    {
    }

    std::shared_ptr<const NormalizedCodeTree> get(const CodeMap& source, const SortKeyFn& sort_key = {});
    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry
    {
        CodeMap source;
        std::shared_ptr<const NormalizedCodeTree> tree;
    };
    std::size_t capacity_;
    std::deque<Entry> entries_;
};

// ---- The lists ----------------------------------------------------------------------------------

inline const QString NO_CODE_TEXT = QStringLiteral("---");

struct CodeEntry
{
    // Empty for "---".
    QString code;
    QString text;

    friend bool operator==(const CodeEntry&, const CodeEntry&) = default;
};
using CodeEntries = std::vector<CodeEntry>;

struct CodeLists
{
    CodeEntries groups;
    CodeEntries sub_groups;
    CodeEntries codes;
    CodeEntries sub_codes;
    QString group;
    QString sub_group;
    QString code;
    QString sub_code;
    // A stored selection that the lists cannot show (codes of another standard, a code removed from
    // the tree, a code below the sub-code level). It is reported as it was stored until the user
    // picks in one of the lists, so saving an item that was only recoloured keeps its codes.
    std::optional<item_setup::ReportedCodes> held;
};

// A list can be chosen from when it offers anything beside "---".
inline bool list_enabled(const CodeEntries& entries)
{
    return entries.size() > 1;
}

// The group list filled, the others at "---".
CodeLists initial_code_lists(const NormalizedCodeTree& tree);

// The user's picks: each selects its entry (or "---" for a code that is not one), refills the lists
// below it and forgets a held selection.
void select_group(CodeLists& lists, const NormalizedCodeTree& tree, const QString& code);
void select_sub_group(CodeLists& lists, const NormalizedCodeTree& tree, const QString& code);
void select_code(CodeLists& lists, const NormalizedCodeTree& tree, const QString& code);
void select_sub_code(CodeLists& lists, const QString& code);

// Puts a stored selection into the lists. When only the code is given, the chain (when given and
// not failing) supplies group and sub-group. A code that is a child of an entry of the code list is
// shown in the sub-code list under that entry.
void set_evs_selection(CodeLists& lists, const NormalizedCodeTree& tree, const ChainFn& chain,
                       const QString& group, const QString& sub_group, const QString& code);

// What the result map reports: the held selection, else the lists (the sub-code before the code).
item_setup::ReportedCodes reported_codes(const CodeLists& lists);

// "Code: <code> - <name>" for the sub-code, else the code, else a held code; "Code: -" without any.
// The name comes from the host's lookup, else from the tree.
QString preview_text(const CodeLists& lists, const NormalizedCodeTree& tree, const NameFn& name_of = {});

} // namespace kelvoran::item_codes
