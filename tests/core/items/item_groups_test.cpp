// Display groups: cleaning groups of any shape, new group and ungroup, the groups a tree shows after
// a drag and drop, and groups following items whose code numbers are renumbered.

#include "kelvoran/codes/code_format.h"
#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

Item make_item(const QString& name, const QString& typ, const QString& cls = {}, const QString& code = {})
{
    Item item;
    item.name = name;
    item.typ = typ;
    item.evs_class = cls;
    item.evs_code = code;
    return item;
}

std::string key_of(const Item& item)
{
    return to_utf8(item_group_key(item));
}

TEST(ItemGroups, CleanKeepsOnlyTextNamesOfPresentItems)
{
    ProjectState state;
    state.items = {make_item("A", "Area"), make_item("B", "Wall"), make_item("C", "Linear")};
    state._measurement_item_groups = Json::object();
    state._measurement_item_groups[key_of(state.items[0])] = "  First ";
    state._measurement_item_groups[key_of(state.items[1])] = 42;
    state._measurement_item_groups[key_of(state.items[2])] = "   ";
    state._measurement_item_groups["gone||Area||||"] = "Lost";
    state._measurement_item_group_order = {"Kept empty", "", "  ", "Kept empty", "Lost"};

    clean_measurement_item_groups(state);
    EXPECT_EQ(state._measurement_item_groups, Json({{key_of(state.items[0]), "First"}}));
    EXPECT_EQ(state._measurement_item_group_order, (QStringList{"Kept empty", "Lost", "First"}))
        << "a group without items keeps its place until ungrouped";

    // A map that is no record at all.
    state._measurement_item_groups = Json::array({1, 2});
    clean_measurement_item_groups(state);
    EXPECT_TRUE(state._measurement_item_groups.is_object());
    EXPECT_TRUE(state._measurement_item_groups.empty());
}

TEST(ItemGroups, CleanOfManyGroupsStaysLinear)
{
    ProjectState state;
    state.items.resize(3);
    for (int i = 0; i < 100000; ++i)
        state._measurement_item_group_order.append(QStringLiteral("G%1").arg(i % 50000));
    for (int i = 0; i < 2000; ++i)
        state._measurement_item_groups[std::to_string(i)] = "x";
    state._measurement_item_groups[key_of(state.items[0])] = "G7";
    clean_measurement_item_groups(state);
    EXPECT_EQ(state._measurement_item_group_order.size(), 50000);
    EXPECT_EQ(state._measurement_item_groups.size(), 1u);
}

TEST(ItemGroups, NewGroupAndUngroup)
{
    Json groups = Json::object();
    QStringList order;
    EXPECT_FALSE(create_group(groups, order, "   ", {"k1"}));
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(order.isEmpty());

    EXPECT_TRUE(create_group(groups, order, " Walls ", {"k1", "k2"}));
    EXPECT_TRUE(create_group(groups, order, "Floors", {"k3"}));
    EXPECT_TRUE(create_group(groups, order, "Walls", {"k3"})) << "an existing name joins its group";
    EXPECT_EQ(order, (QStringList{"Walls", "Floors"}));
    EXPECT_EQ(groups, Json({{"k1", "Walls"}, {"k2", "Walls"}, {"k3", "Walls"}}));
    EXPECT_TRUE(create_group(groups, order, "Empty", {}));
    EXPECT_EQ(order.size(), 3);

    // A selected group node dissolves the whole group; selected items leave theirs.
    create_group(groups, order, "Floors", {"k4"});
    ungroup(groups, order, {" Walls "}, {"k4"});
    EXPECT_EQ(order, (QStringList{"Floors", "Empty"}));
    EXPECT_TRUE(groups.empty());
}

TEST(ItemGroups, SyncFromTheTree)
{
    Json groups = Json({{"k1", "A"}});
    QStringList order{"A"};
    // A tree without any group node while groups exist changes nothing.
    EXPECT_FALSE(sync_groups_from_tree(groups, order, {{false, "AREA ITEMS", {"k1"}}}));
    EXPECT_EQ(groups, Json({{"k1", "A"}}));

    // k1 was dropped onto a category node; k2 into B.
    const std::vector<TreeTopNode> nodes{
        {true, " B ", {"k2"}}, {true, "A", {}}, {false, "AREA ITEMS", {"k1"}}, {true, "B", {"k3"}}};
    EXPECT_TRUE(sync_groups_from_tree(groups, order, nodes));
    EXPECT_EQ(order, (QStringList{"B", "A"}));
    EXPECT_EQ(groups, Json({{"k2", "B"}, {"k3", "B"}}));

    Json none = Json::object();
    QStringList no_order;
    EXPECT_TRUE(sync_groups_from_tree(none, no_order, {{false, "AREA ITEMS", {"k1"}}}));
}

TEST(ItemGroups, RenumberedItemsKeepTheirGroups)
{
    // Under a standard other than EVS codes are dense in list order: a new item sorting first
    // moves every later item's number.
    std::vector<Item> items{make_item("Brick", "Wall", "Ss_20", "Ss_20-1"),
                            make_item("Block", "Wall", "Ss_20", "Ss_20-2")};
    Json groups = Json::object();
    groups[key_of(items[0])] = "Outer";
    groups[key_of(items[1])] = "Inner";
    items.insert(items.begin(), make_item("Adobe", "Wall", "Ss_20"));

    const GroupKeyTracker tracker(items);
    Json item_counters = Json::object();
    Json sub_counters = Json::object();
    ASSERT_TRUE(normalize_codes_non_evs(items, "CUSTOM", item_counters, sub_counters));
    ASSERT_EQ(items[1].evs_code, "Ss_20-2");
    tracker.carry(groups, items);

    EXPECT_EQ(group_name_for_key(groups, item_group_key(items[1])), "Outer");
    EXPECT_EQ(group_name_for_key(groups, item_group_key(items[2])), "Inner");
    EXPECT_EQ(group_name_for_key(groups, item_group_key(items[0])), "")
        << "the new item took Brick's old number, not Brick's group";
}

} // namespace
} // namespace kelvoran
