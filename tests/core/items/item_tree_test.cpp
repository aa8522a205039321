// The item kinds and the "Used Items" tree as a description: categories by their first rule, the
// opening test by measurement identity, group nodes before category nodes, and each row's text,
// colours, fonts and eye.

#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/items/item_tree.h"
#include "kelvoran/project/project_state.h"

#include "core/items/item_fixtures.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

using testing::make_item;
using testing::make_measurement;

// The stored kind is trimmed and lower-cased, and when it says something definite it beats the
// name: "Room" with " Gross " is gross. An empty kind leaves the choice to the name, and so does
// "normal", which is why "Ruumid 1" still comes out as a room.
TEST(ItemKinds, AreaKindFromTheKindElseTheName)
{
    struct Case
    {
        const char* name;
        const char* kind;
        const char* expected;
    };
    // The name matching is narrow. "Ruumid 1" is a room in spite of its number, but "Roomy" is
    // not, and "Gross area 2" stays normal although "GROSS AREA" alone is gross. A looser prefix
    // match would break these rows.
    const std::vector<Case> cases{
        {"Floor", "normal", "normal"},
        {"Room", "", "room"},
        {"Ruumid 1", "normal", "room"},
        {"Roomy", "", "normal"},
        {"GROSS AREA", "", "gross"},
        {"Gross area 2", "", "normal"},
        {"Wall width 200", "", "wall_footprint"},
        {"Wall Footprint", "", "wall_footprint"},
        {"Room", " Gross ", "gross"},
        {"Floor", "ROOM", "room"},
    };
    for (const Case& c : cases) {
        Item item = make_item(QString::fromUtf8(c.name), QStringLiteral("Area"));
        item.area_kind = QString::fromUtf8(c.kind);
        EXPECT_EQ(area_kind(item), QString::fromUtf8(c.expected)) << c.name << " / " << c.kind;
    }
    // The type is tested as well as the name, so a wall named "Room" is not a room area, while
    // "rooms" in lower case on an Area item is.
    Item wall = make_item(QStringLiteral("Room"), QStringLiteral("Wall"));
    EXPECT_FALSE(is_room_area_item(wall));
    EXPECT_TRUE(is_room_area_item(make_item(QStringLiteral("rooms"), QStringLiteral("Area"))));
}

TEST(ItemKinds, OpeningItemByItsOwnMeasurementOnly)
{
    std::vector<Item> items{make_item("Door", "Count"), make_item("Socket", "Count"),
                            make_item("Floor", "Area")};
    // An opening measurement of item 0, one whose index lies past the list, and one on an Area.
    std::vector<Measurement> measurements{make_measurement(1, 0, 1.0, "door"),
                                          make_measurement(2, 7, 1.0, "door"),
                                          make_measurement(3, 2, 1.0, "window")};
    // Item 1 has no measurement, and the door measurement with index 7 must not be credited to it
    // or to another item. Item 2 does have a window measurement, but its type is Area.
    EXPECT_TRUE(is_opening_measurement_item(items[0], measurements, items));
    EXPECT_FALSE(is_opening_measurement_item(items[1], measurements, items));
    EXPECT_FALSE(is_opening_measurement_item(items[2], measurements, items));
    // An equal copy is another item: the measurement still belongs to the one in the list.
    const Item copy = items[0].with_new_identity();
    EXPECT_FALSE(is_opening_measurement_item(copy, measurements, items));
    EXPECT_EQ(measurement_item_category_label(items[0], measurements, items), "OPENING ITEMS");
    EXPECT_EQ(measurement_item_category_color_hex(items[0], measurements, items), "#e05a88");
    // An item that is not an opening gets an empty string, not a default colour, so callers have
    // to handle "no colour".
    EXPECT_EQ(measurement_item_category_color_hex(items[1], measurements, items), "");
    EXPECT_EQ(item_for_measurement(measurements[1], items), nullptr);
    // The result points at the element in the list, not at a copy, so it holds only while the
    // vector is not reallocated.
    EXPECT_EQ(item_for_measurement(measurements[0], items), &items[0]);

    Item fixed = make_item("Lump sum", "Count");
    fixed.tool_kind = " Fixed_Quantity ";
    EXPECT_TRUE(is_budget_quantity_count_item(fixed));
    fixed.tool_kind = "room";
    fixed.area_kind = "budget_quantity";
    EXPECT_FALSE(is_budget_quantity_count_item(fixed)) << "the tool kind decides when set";
}

TEST(ItemKinds, HeadingsAndColours)
{
    struct Case
    {
        const char* key;
        const char* typ;
        const char* heading;
        const char* color;
    };
    // A key without a colour of its own falls back to white, as "beam" and "other" show. The
    // "other" row also proves that an empty type still yields a heading.
    const std::vector<Case> cases{
        {"linear", "Linear", "LINEAR ITEMS", "#39a9ff"},
        {"room", "Area", "ROOM ITEMS", "#25b6ff"},
        {"finish_layer", "Wall", "FINISH LAYER ITEMS", "#ff9f1a"},
        {"budget_quantity", "Count", "BUDGET QUANTITY ITEMS", "#2bb673"},
        {"cutout", "Cutout", "CUT-OUT ITEMS", "#9e9e9e"},
        {"beam", "Beam", "BEAM ITEMS", "#ffffff"},
        {"other", "", "OTHER ITEMS", "#ffffff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(category_heading(c.key, c.typ), QString::fromLatin1(c.heading)) << c.key;
        EXPECT_EQ(category_color_hex(c.key, c.typ), QString::fromLatin1(c.color)) << c.key;
    }
}

// Each test fills a fresh state, calls describe(), and then looks up rows by item name, because
// sorting may move items away from the positions they were written in.
class ItemTreeTest : public ::testing::Test
{
protected:
    ProjectState state;

    // The order of the calls matters: the description is built from the sort result, the groups
    // are cleaned against the sorted items, and the returned rows carry indexes into state.items
    // as it stands afterwards.
    ItemTreeDescription describe(const ItemTreeFocus& focus = {})
    {
        const ItemOrderResult order = rebuild_items_sorted(state);
        clean_measurement_item_groups(state);
        return describe_item_tree(state, order, focus);
    }

    // The first match wins, so the items of one test need different names. An unknown name gives
    // -1.
    int index_of(const QString& name) const
    {
        for (std::size_t i = 0; i < state.items.size(); ++i) {
            if (state.items[i].name == name)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Rows are matched by item index, not by text, because the text may carry suffixes such as "
    // [2/5]". The returned reference points into the tree, so the tree must outlive it; passing a
    // temporary description would leave it dangling.
    const ItemTreeRow& row_of(const ItemTreeDescription& tree, const QString& name)
    {
        for (const ItemTreeRow& row : tree.rows) {
            if (row.index == index_of(name))
                return row;
        }
        throw std::runtime_error("no row");
    }
};

TEST_F(ItemTreeTest, GroupsFirstThenCategoriesInOrderWithEmptyGroupHidden)
{
    state.items = {make_item("Skirting", "Linear"), make_item("Slab", "Area"), make_item("Brick", "Wall"),
                   make_item("Tiles", "Area")};
    state.measurements = {make_measurement(1, 2, 4.0), make_measurement(2, 0, 3.0)};
    // Four entries become two nodes: " Empty " is trimmed, the blank one is dropped and the second
    // "Ground floor" is merged with the first.
    state._measurement_item_group_order = {"Ground floor", " Empty ", "", "Ground floor"};
    // The key is taken from the item before sorting, so it has to identify "Tiles" by something
    // other than its position.
    state._measurement_item_groups[to_utf8(item_group_key(state.items[3]))] = "Ground floor";

    const ItemTreeDescription tree = describe();
    std::vector<QString> texts;
    for (const ItemTreeNode& node : tree.nodes)
        texts.push_back(node.text);
    EXPECT_EQ(texts,
              (std::vector<QString>{"Ground floor", "Empty", "LINEAR ITEMS", "AREA ITEMS", "WALL ITEMS"}));
    EXPECT_EQ(tree.nodes[0].kind, ItemTreeNode::Kind::Group);
    EXPECT_EQ(tree.nodes[0].background, "#1f344d");
    EXPECT_TRUE(tree.nodes[0].any_visible);
    EXPECT_FALSE(tree.nodes[1].any_visible) << "an empty group shows the hidden eye";
    EXPECT_EQ(tree.nodes[3].background, "#4bd36b");
    ASSERT_EQ(tree.nodes[0].rows.size(), 1u);
    // A node's rows are indexes into tree.rows, not into state.items.
    EXPECT_EQ(tree.rows[static_cast<std::size_t>(tree.nodes[0].rows[0])].text, "Tiles");
    EXPECT_EQ(row_of(tree, "Tiles").text_color, "#4bd36b") << "a grouped row keeps its category colour";
}

TEST_F(ItemTreeTest, RowTextsColoursAndFonts)
{
    Item door = make_item("Door", "Count");
    door.opening_spec_qty = 5;
    Item wall = make_item("Brick", "Wall");
    // The sub-row count comes from the number of entries, so empty objects are enough to give "(3
    // sub)".
    wall.subcomponents = {Json::object(), Json::object(), Json::object()};
    Item negative = make_item("Window", "Count");
    negative.opening_spec_qty = -3;
    state.items = {door, wall, make_item("Plaster", "Area"), negative, make_item("Roof", "Roof")};
    state.measurements = {make_measurement(1, 0, 1.0, "door"), make_measurement(2, 0, 1.0, "door"),
                          make_measurement(3, 1, 10.0), make_measurement(4, 3, 0.0, "window")};
    // Sorted here first, so that the indexes stored below are final. describe() sorts again, and
    // the test relies on that second pass keeping the order.
    rebuild_items_sorted(state);
    // Hidden items are recorded both by index and by identity; the two must name the same item, so
    // both are filled after the sort.
    state._hidden_items = {index_of("Plaster")};
    state._hidden_item_ids = {state.items[static_cast<std::size_t>(index_of("Plaster"))].uid()};

    ItemTreeFocus focus;
    focus.active_item_index = index_of("Brick");
    focus.highlight_item_index = index_of("Door");
    focus.isolate_item_indices = {index_of("Door"), index_of("Roof")};
    // "Roof" has no sub-components of its own, so the "(2 sub)" in its text can only come from
    // this table count.
    focus.table_sub_rows[index_of("Roof")] = 2;
    const ItemTreeDescription tree = describe(focus);

    const ItemTreeRow& d = row_of(tree, "Door");
    // Two door measurements against a scheduled quantity of 5 give [2/5]. The suffixes have a
    // fixed order: count, then [H] for highlight, then [I] for isolate.
    EXPECT_EQ(d.text, "Door [2/5]  [H]  [I]");
    EXPECT_EQ(d.background, "#274d35") << "isolate wins over highlight";
    EXPECT_TRUE(d.bold);
    EXPECT_FALSE(d.italic);
    EXPECT_EQ(d.text_color, "#e05a88");

    const ItemTreeRow& b = row_of(tree, "Brick");
    EXPECT_EQ(b.text, "Brick (3 sub)");
    EXPECT_TRUE(b.bold) << "active";
    EXPECT_EQ(b.background, "#2e2e2e");

    const ItemTreeRow& p = row_of(tree, "Plaster");
    EXPECT_TRUE(p.hidden);
    // Hidden grey replaces the category colour that a visible Area row would have.
    EXPECT_EQ(p.text_color, "#aaaaaa");
    EXPECT_EQ(p.background, "#3a1e1e");
    EXPECT_TRUE(p.italic) << "unmeasured";

    EXPECT_EQ(row_of(tree, "Window").text, "Window") << "a negative schedule quantity shows no count";
    EXPECT_EQ(row_of(tree, "Roof").text, "Roof (2 sub)  [I]");

    for (const ItemTreeNode& node : tree.nodes) {
        if (node.text == "AREA ITEMS")
            EXPECT_FALSE(node.any_visible) << "all its items are hidden";
        else
            EXPECT_TRUE(node.any_visible) << node.text.toStdString();
    }
}

TEST_F(ItemTreeTest, NoItemsShowOnlyGroupNodes)
{
    state._measurement_item_group_order = {"A", "B"};
    const ItemTreeDescription tree = describe();
    // Groups are listed even without items, whereas a category needs at least one item to get a
    // node.
    ASSERT_EQ(tree.nodes.size(), 2u);
    EXPECT_TRUE(tree.rows.empty());
}

} // namespace
} // namespace kelvoran
