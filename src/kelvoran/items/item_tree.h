#pragma once
// What the "Used Items" tree shows, decided without widgets: the group nodes first (in group order,
// empty groups included), then one category node per category that has an ungrouped item, and one
// row per item with its text, colours, fonts and eye. The window turns the description into tree
// widget nodes; every figure a row shows (totals, counts, opening flags) comes from the one pass
// over the measurements that the sort made.

#include "kelvoran/items/item_order.h"
#include "kelvoran/project/item_record.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

// Looks of the tree nodes.
inline constexpr const char* kTreeRowBackground = "#2e2e2e";
inline constexpr const char* kTreeHiddenText = "#aaaaaa";
inline constexpr const char* kTreeHiddenBackground = "#3a1e1e";
inline constexpr const char* kTreeHighlightBackground = "#243b5f";
inline constexpr const char* kTreeIsolateBackground = "#274d35";
inline constexpr const char* kTreeGroupBackground = "#1f344d";
inline constexpr const char* kTreeNodeText = "#ffffff";
// The active item's row.
inline constexpr const char* kTreeActiveText = "#ff5555";

struct ItemTreeFocus
{
    std::optional<int> active_item_index;
    std::optional<int> highlight_item_index;
    std::optional<int> isolate_item_index;
    std::set<int> highlight_item_indices;
    std::set<int> isolate_item_indices;
    // For items without sub-components of their own: the rows of the sub-component table shown for
    // them, by item index.
    std::map<int, int> table_sub_rows;
};

struct ItemTreeRow
{
    int index = -1;
    std::uint64_t uid = 0;
    QString text;
    QString text_color;
    QString background;
    bool bold = false;
    bool italic = false;
    bool hidden = false;
    // The node the row stands under.
    int node = -1;
};

struct ItemTreeNode
{
    enum class Kind { Group, Category };
    Kind kind = Kind::Category;
    QString text;
    QString background;
    // Whether an item below is not hidden (the node's eye); false for an empty group.
    bool any_visible = false;
    // Rows below, in list order (indices into ItemTreeDescription::rows).
    std::vector<int> rows;
};

struct ItemTreeDescription
{
    // Group nodes first, then category nodes in category order.
    std::vector<ItemTreeNode> nodes;
    std::vector<ItemTreeRow> rows;
};

// The category colour an item row's text takes while visible, by position.
QString item_row_category_color(const ProjectState& state, const ItemOrderResult& order, int index);

// The tree of the items of state in their current order; `order` is what the sort of this very
// list returned. Groups should be clean (clean_measurement_item_groups) before.
ItemTreeDescription describe_item_tree(const ProjectState& state, const ItemOrderResult& order,
                                       const ItemTreeFocus& focus);

// The text of an item row: the name, " (n sub)", " [marked/quantity]", "  [H]", "  [I]".
QString item_row_text(const Item& item, int sub_count, int marked, bool highlighted, bool isolated);

} // namespace kelvoran
