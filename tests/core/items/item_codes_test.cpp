// The item form's four code lists over small trees: the cascade, the disabled lists, the preview,
// a stored selection put back (sub-codes included, and codes the lists cannot show kept), the tree
// normalisation of awkward trees and the cache of normalised trees.

#include "kelvoran/items/item_codes.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran::item_codes {
namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Rows of a four-level tree: 1 > 11 > 111 > 1111, with a second root and siblings out of order.
CodeTreePair small_tree()
{
    std::vector<CodeRow> rows = {
        {u("2"), u("Second"), u(""), u("")},        {u("1"), u("First"), u(""), u("")},
        {u("12"), u("Twelve"), u("1"), u("")},      {u("11"), u("Eleven"), u("1"), u("")},
        {u("111"), u("Wall"), u("11"), u("")},      {u("110"), u("Base"), u("11"), u("")},
        {u("1111"), u("Brick"), u("111"), u("")},   {u("1112"), u("Block"), u("111"), u("")},
        {u("11111"), u("Fifth"), u("1111"), u("")}, {u("21"), u("Twenty-one"), u("2"), u("")},
    };
    return build_tree_from_rows(rows);
}

QStringList codes_of(const CodeEntries& entries)
{
    QStringList out;
    for (const CodeEntry& e : entries)
        out << e.code;
    return out;
}

TEST(ItemCodeLists, CascadeEntriesAndDisabledStates)
{
    const CodeTreePair pair = small_tree();
    const NormalizedCodeTree tree = normalize_code_tree(pair.tree);
    CodeLists lists = initial_code_lists(tree);
    ASSERT_EQ(lists.groups.size(), 3u);
    EXPECT_EQ(lists.groups[0], (CodeEntry{QString(), u("---")}));
    EXPECT_EQ(lists.groups[1], (CodeEntry{u("1"), u("1 - First")}));
    EXPECT_TRUE(list_enabled(lists.groups));
    EXPECT_FALSE(list_enabled(lists.sub_groups));
    EXPECT_FALSE(list_enabled(lists.codes));
    EXPECT_EQ(preview_text(lists, tree), u("Code: -"));

    select_group(lists, tree, u("1"));
    EXPECT_EQ(codes_of(lists.sub_groups), (QStringList{"", "11", "12"}));
    // With the sub-group at "---" the code list offers the group's own children.
    EXPECT_EQ(codes_of(lists.codes), (QStringList{"", "11", "12"}));
    select_code(lists, tree, u("12"));
    EXPECT_FALSE(list_enabled(lists.sub_codes));
    EXPECT_EQ(reported_codes(lists), (item_setup::ReportedCodes{u("1"), u(""), u("12")}));
    EXPECT_EQ(preview_text(lists, tree), u("Code: 12 - Twelve"));

    select_sub_group(lists, tree, u("11"));
    EXPECT_EQ(codes_of(lists.codes), (QStringList{"", "110", "111"}));
    EXPECT_EQ(lists.code, QString());
    select_code(lists, tree, u("111"));
    EXPECT_EQ(codes_of(lists.sub_codes), (QStringList{"", "1111", "1112"}));
    select_sub_code(lists, u("1112"));
    EXPECT_EQ(reported_codes(lists), (item_setup::ReportedCodes{u("1"), u("11"), u("1112")}));
    // The host's lookup names the code when it has it.
    const NameFn host = [](const QString& code) -> std::optional<QString> {
        if (code == QLatin1String("1112"))
            return u("Block (host)");
        return std::nullopt;
    };
    EXPECT_EQ(preview_text(lists, tree, host), u("Code: 1112 - Block (host)"));

    // A new group empties everything below it.
    select_group(lists, tree, u("2"));
    EXPECT_EQ(lists.sub_group, QString());
    EXPECT_EQ(lists.code, QString());
    EXPECT_EQ(lists.sub_code, QString());
    EXPECT_EQ(codes_of(lists.sub_groups), (QStringList{"", "21"}));
}

TEST(ItemCodeLists, StoredSelectionReopens)
{
    const CodeTreePair pair = small_tree();
    const NormalizedCodeTree tree = normalize_code_tree(pair.tree);
    const ChainFn chain = [&pair](const QString& code) { return custom_chain_codes(code, pair.lookup); };

    struct Case
    {
        const char* group;
        const char* sub_group;
        const char* code;
        item_setup::ReportedCodes shown;
        const char* list_code;
        const char* list_sub_code;
    };
    const Case cases[] = {
        // A sub-code reopens with all four lists set.
        {"1", "11", "1111", {u("1"), u("11"), u("1111")}, "111", "1111"},
        // Only the code: the chain gives group and sub-group.
        {"", "", "111", {u("1"), u("11"), u("111")}, "111", ""},
        {"", "", "1112", {u("1"), u("11"), u("1112")}, "111", "1112"},
        {"1", "", "12", {u("1"), u(""), u("12")}, "12", ""},
    };
    for (const Case& c : cases) {
        CodeLists lists = initial_code_lists(tree);
        set_evs_selection(lists, tree, chain, u(c.group), u(c.sub_group), u(c.code));
        EXPECT_EQ(reported_codes(lists), c.shown) << c.code;
        EXPECT_EQ(lists.code, u(c.list_code)) << c.code;
        EXPECT_EQ(lists.sub_code, u(c.list_sub_code)) << c.code;
        EXPECT_FALSE(lists.held.has_value()) << c.code;
    }
    // A failing chain leaves the selection as stored.
    CodeLists lists = initial_code_lists(tree);
    set_evs_selection(
        lists, tree, [](const QString&) -> QStringList { throw std::runtime_error("x"); }, u(""), u(""),
        u("2"));
    EXPECT_EQ(lists.group, QString());
}

TEST(ItemCodeLists, CodesTheListsCannotShowAreKeptUntilTheUserPicks)
{
    const CodeTreePair pair = small_tree();
    const NormalizedCodeTree tree = normalize_code_tree(pair.tree);
    const ChainFn chain = [&pair](const QString& code) { return custom_chain_codes(code, pair.lookup); };
    struct Case
    {
        const char* group;
        const char* sub_group;
        const char* code;
    };
    const Case cases[] = {
        {"9", "91", "911"},   // another standard's codes
        {"1", "11", "11111"}, // below the sub-code level
        {"1", "13", "131"},   // removed from the tree
        {"", "", "B2010"},    // only a code, unknown
    };
    for (const Case& c : cases) {
        CodeLists lists = initial_code_lists(tree);
        set_evs_selection(lists, tree, chain, u(c.group), u(c.sub_group), u(c.code));
        const item_setup::ReportedCodes stored{u(c.group), u(c.sub_group), u(c.code)};
        EXPECT_EQ(reported_codes(lists), stored) << c.code;
        EXPECT_TRUE(preview_text(lists, tree).startsWith(u("Code: ") + u(c.code) + u(" - "))) << c.code;
        // Any pick in the lists makes them the truth again.
        select_group(lists, tree, u("2"));
        EXPECT_EQ(reported_codes(lists), (item_setup::ReportedCodes{u("2"), u(""), u("")})) << c.code;
    }
    // The fifth level is named from the tree in the preview.
    CodeLists lists = initial_code_lists(tree);
    set_evs_selection(lists, tree, chain, u("1"), u("11"), u("11111"));
    EXPECT_EQ(preview_text(lists, tree), u("Code: 11111 - Fifth"));
}

TEST(ItemCodeLists, EmptyTreeDisablesEverything)
{
    const NormalizedCodeTree tree = normalize_code_tree(CodeMap{});
    CodeLists lists = initial_code_lists(tree);
    EXPECT_TRUE(tree.empty());
    for (const CodeEntries* entries : {&lists.groups, &lists.sub_groups, &lists.codes, &lists.sub_codes})
        EXPECT_FALSE(list_enabled(*entries));
    EXPECT_EQ(preview_text(lists, tree), u("Code: -"));
    set_evs_selection(lists, tree, {}, u(""), u(""), u(""));
    EXPECT_EQ(reported_codes(lists), item_setup::ReportedCodes{});
}

TEST(ItemCodeTree, JsonTreesWithAwkwardNodes)
{
    // A list of nodes, a node that is no map, a duplicate code, an empty code, children as a map.
    const Json source = Json::array({
        Json{{"code", "B"},
             {"name", "Bee"},
             {"children", Json{{"B2", "not a map"}, {"B1", {{"name", "B one"}}}}}},
        Json{{"code", "A"}, {"name", "Old A"}},
        "stray text",
        Json{{"code", ""}, {"name", "nameless"}},
        Json{{"code", "A"},
             {"name", "New A"},
             {"children", Json::array({Json{{"code", 7}, {"name", "Seven"}}})}},
    });
    const NormalizedCodeTree tree = normalize_code_tree(source);
    CodeLists lists = initial_code_lists(tree);
    EXPECT_EQ(codes_of(lists.groups), (QStringList{"", "A", "B"}));
    EXPECT_EQ(lists.groups[1].text, u("A - New A"));
    select_group(lists, tree, u("B"));
    EXPECT_EQ(codes_of(lists.sub_groups), (QStringList{"", "B1", "B2"}));
    EXPECT_EQ(lists.sub_groups[2].text, u("B2 - "));
    select_group(lists, tree, u("A"));
    EXPECT_EQ(codes_of(lists.sub_groups), (QStringList{"", "7"}));
    EXPECT_TRUE(normalize_code_tree(Json("text")).empty());
    EXPECT_TRUE(normalize_code_tree(Json(42)).empty());
}

TEST(ItemCodeTree, DeepNestingNeedsNoRecursion)
{
    // 100,000 levels: a recursive walk would exhaust the stack.
    constexpr int depth = 100000;
    Json root = Json::object();
    Json* level = &root;
    for (int i = 0; i < depth; ++i) {
        Json& node = (*level)[std::to_string(i)];
        node = Json{{"name", "n"}, {"children", Json::object()}};
        level = &node["children"];
    }
    const NormalizedCodeTree tree = normalize_code_tree(root);
    EXPECT_EQ(tree.nodes.size(), std::size_t(depth));
    EXPECT_EQ(tree.first_by_code.value(u("99999")), depth - 1);
    // Nested JSON would take its own recursion to destroy; unwind it level by level.
    while (!root.empty()) {
        Json children = std::move(root.begin().value()["children"]);
        root = std::move(children);
    }

    // The same through linked nodes, with a cycle back to the top.
    auto top = std::make_shared<CodeTreeNode>();
    top->code = u("0");
    CodeTreeNode* last = top.get();
    std::vector<CodeNodePtr> keep{top};
    for (int i = 1; i < depth; ++i) {
        auto node = std::make_shared<CodeTreeNode>();
        node->code = QString::number(i);
        last->children.assign(node->code, node);
        last = node.get();
        keep.push_back(node);
    }
    last->children.assign(u("0"), top);
    CodeMap roots;
    roots.assign(u("0"), top);
    const NormalizedCodeTree linked = normalize_code_tree(roots);
    EXPECT_EQ(linked.nodes.size(), std::size_t(depth));
    last->children.clear();
    for (auto it = keep.rbegin(); it != keep.rend(); ++it)
        (*it)->children.clear();
}

TEST(ItemCodeTreeCache, SameTreeIsReusedAReplacedTreeNever)
{
    CodeTreeCache cache(4);
    CodeTreePair first = small_tree();
    const auto a = cache.get(first.tree);
    EXPECT_EQ(cache.get(first.tree), a);
    // A copy of the same tree shares its nodes, so it is the same tree.
    const CodeMap copy = first.tree;
    EXPECT_EQ(cache.get(copy), a);

    // The window replaces its tree (standard switch, custom standard edited): the old nodes are gone
    // from the window, and a tree of the same codes but another name is normalised anew.
    std::vector<CodeRow> rows = {{u("1"), u("Renamed"), u(""), u("")}, {u("2"), u("Second"), u(""), u("")}};
    first = build_tree_from_rows(rows);
    const auto b = cache.get(first.tree);
    EXPECT_NE(b, a);
    CodeLists lists = initial_code_lists(*b);
    EXPECT_EQ(lists.groups[1].text, u("1 - Renamed"));
    EXPECT_EQ(cache.size(), 2u);

    // Old entries leave once the cache is full; the newest stay.
    for (int i = 0; i < 6; ++i) {
        std::vector<CodeRow> more = {{QString::number(i), u("x"), u(""), u("")}};
        const CodeTreePair pair = build_tree_from_rows(more);
        cache.get(pair.tree);
    }
    EXPECT_EQ(cache.size(), 4u);
}

} // namespace
} // namespace kelvoran::item_codes
