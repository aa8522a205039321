// The item order: categories, the stable three-key sort, and the translation of every stored item
// index, so that after a re-sort each measurement, override, focus index and hidden item still
// names the same item.

#include "kelvoran/items/item_order.h"

#include "kelvoran/items/visibility_utils.h"
#include "kelvoran/project/project_state.h"

#include "core/items/item_fixtures.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

using testing::make_item;
using testing::make_measurement;

// Lets a whole order be compared at once, with a readable difference on failure.
std::vector<QString> names_of(const std::vector<Item>& items)
{
    std::vector<QString> names;
    for (const Item& item : items)
        names.push_back(item.name);
    return names;
}

TEST(ItemCategory, FirstRuleThatApplies)
{
    // Takes the item by value, changes the copy and returns it, so that a table row can be written
    // as one expression.
    auto with = [](Item item, auto&& change) {
        change(item);
        return item;
    };
    struct Case
    {
        const char* name;
        Item item;
        const char* key;
    };
    // The order of the rules shows where two could apply: an explicit area kind beats a room-like
    // name, and opening defaults beat the fixed-quantity flag. Names match whole words, so "Roomy
    // hall" is no room and "Finish layering" is a plain wall.
    const std::vector<Case> cases{
        {"plain area", make_item("Floor", "Area"), "area"},
        {"room by kind", with(make_item("Floor", "Area"), [](Item& i) { i.area_kind = "room"; }), "room"},
        {"room by name", make_item("Ruumid 2.krs", "Area"), "room"},
        {"set kind wins over the name",
         with(make_item("Room 1", "Area"), [](Item& i) { i.area_kind = "gross"; }), "area"},
        {"a word that only starts like room", make_item("Roomy hall", "Area"), "area"},
        {"finish layer by mode",
         with(make_item("Plaster", "Wall"), [](Item& i) { i.wall_draw_mode = "finish_layer"; }),
         "finish_layer"},
        {"finish layer by name", make_item("  FINISH LAYER paint", "Wall"), "finish_layer"},
        {"plain wall", make_item("Finish layering", "Wall"), "wall"},
        {"opening by defaults",
         with(make_item("W1", "Count"), [](Item& i) { i.opening_default_width = 1.2; }), "opening"},
        {"budget quantity by tool kind",
         with(make_item("Scaffold", "Count"), [](Item& i) { i.tool_kind = " Budget_Quantity "; }),
         "budget_quantity"},
        {"budget quantity by area kind",
         with(make_item("Scaffold", "Count"), [](Item& i) { i.area_kind = "fixed_quantity"; }),
         "budget_quantity"},
        {"budget quantity by fixed flag",
         with(make_item("Scaffold", "Count"), [](Item& i) { i.use_fixed_quantity = true; }),
         "budget_quantity"},
        {"opening wins over budget quantity",
         with(make_item("D1", "Count"),
              [](Item& i) {
                  i.opening_default_kind = "door";
                  i.use_fixed_quantity = true;
              }),
         "opening"},
        {"plain count", make_item("Sockets", "Count"), "count"},
        {"type folded", make_item("Cut", "CUTOUT"), "cutout"},
        {"no type", make_item("Loose", ""), "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No measurements are passed, so the answer rests on the item's own fields.
        EXPECT_EQ(measurement_item_category_key(c.item, {}, {c.item}), QString::fromUtf8(c.key));
    }

    // A Count item without opening defaults is an opening item once one of its own measurements
    // is an opening; a measurement of another item does not count.
    const std::vector<Item> items{make_item("Markers", "Count"), make_item("Other", "Count")};
    // The window belongs to item 1. Item 0 has the same type and stays a plain count.
    const std::vector<Measurement> measurements{make_measurement(1, 1, 1.0, "window")};
    EXPECT_EQ(measurement_item_category_key(items[0], measurements, items), QStringLiteral("count"));
    EXPECT_EQ(measurement_item_category_key(items[1], measurements, items), QStringLiteral("opening"));

    EXPECT_EQ(measurement_item_category_position(QStringLiteral("linear")), 0);
    EXPECT_EQ(measurement_item_category_position(QStringLiteral("opening")), 6);
    EXPECT_EQ(measurement_item_category_position(QStringLiteral("cutout")), 11);
    // A key outside the table gets a position behind all those checked above, so such items sort
    // to the end.
    EXPECT_EQ(measurement_item_category_position(QStringLiteral("other")), 999);
}

TEST(ItemOrder, SortKeysAndStability)
{
    ProjectState state;
    state.items = {
        make_item("count b", "Count"),   make_item("Slab", "Area"),   make_item("plinth", "Linear"),
        make_item("Unmeasured", "Area"), make_item("Beam", "Linear"), make_item("beam", "Linear"),
        make_item("Zinc", "Mystery"),    make_item("W1", "Count"),    make_item("Apple", "Area")};
    // Apple is measured only with zeros and Unmeasured not at all; W1 becomes an opening item
    // through its measurement, Zinc's type is outside the table.
    state.measurements = {make_measurement(1, 1, 12.5),        make_measurement(2, 2, 3.0),
                          make_measurement(3, 4, 1.0),         make_measurement(4, 5, 1.0),
                          make_measurement(5, 7, 1.0, "door"), make_measurement(6, 8, 0.0),
                          make_measurement(7, 0, 1.0)};

    const ItemOrderResult result = rebuild_items_sorted(state);
    EXPECT_TRUE(result.reordered);
    // "Beam" and "beam" tie on every key and keep their order; measured before unmeasured, then name.
    EXPECT_EQ(names_of(state.items), (std::vector<QString>{"Beam", "beam", "plinth", "Slab", "Apple",
                                                           "Unmeasured", "W1", "count b", "Zinc"}));
    // The keys are listed in the new order. A type outside the table supplies its own folded name,
    // so Zinc gives "mystery".
    EXPECT_EQ(result.category_keys, (std::vector<QString>{"linear", "linear", "linear", "area", "area",
                                                          "area", "opening", "count", "mystery"}));
    // Totals are in the new order too: index 3 is Slab with 12.5 and index 4 is Apple. Apple's
    // zero total counts as unmeasured, which puts it behind Slab in spite of its name and level
    // with Unmeasured, where the name decides.
    EXPECT_DOUBLE_EQ(result.measured_totals[3], 12.5);
    EXPECT_DOUBLE_EQ(result.measured_totals[4], 0.0);

    // Sorting again changes nothing.
    const std::vector<QString> before = names_of(state.items);
    const ItemOrderResult again = rebuild_items_sorted(state);
    // "Beam" and "beam" compare equal, so an unstable sort could swap them here and report a move.
    EXPECT_FALSE(again.reordered);
    EXPECT_EQ(names_of(state.items), before);
}

// A scrambled project in which every kind of stored item index points somewhere.
class ItemReorderTest : public ::testing::Test
{
protected:
    ItemReorderTest()
    {
        state.items = {make_item("Door", "Count"), make_item("Wall A", "Wall"), make_item("Cut", "Cutout"),
                       make_item("Floor", "Area"), make_item("Edge", "Linear")};
        // Measurements 6 and 7 name the items 17 and -1, neither of which exists. They show what
        // happens to indices that cannot be translated.
        state.measurements = {make_measurement(1, 0, 1.0, "door"), make_measurement(2, 1, 8.0),
                              make_measurement(3, 3, 20.0),        make_measurement(4, 4, 2.0),
                              make_measurement(5, 2, 1.0),         make_measurement(6, 17, 5.0),
                              make_measurement(7, -1, 5.0)};
        // Recorded before any sort, because the uid is what still identifies an item once its
        // position has changed.
        for (const Item& item : state.items)
            uid_at_old.push_back(item.uid());
        // 0 stands for a measurement without an item and is skipped in the later comparison.
        for (const Measurement& m : state.measurements)
            item_uid_of_measurement.push_back(m.item_idx >= 0 && m.item_idx < 5 ? uid_at_old[m.item_idx] : 0);
    }

    std::uint64_t uid_now(std::optional<int> index) const
    {
        // at() throws on an index past the end, so a wrongly translated index fails the test
        // instead of reading foreign memory. An empty optional gives 0.
        return index ? state.items.at(static_cast<std::size_t>(*index)).uid() : 0;
    }

    ProjectState state;
    // Indexed by the position an item had before the sort.
    std::vector<std::uint64_t> uid_at_old;
    // Runs parallel to state.measurements.
    std::vector<std::uint64_t> item_uid_of_measurement;
};

TEST_F(ItemReorderTest, EveryIndexFollowsItsItem)
{
    // Only positions are given, with no identities, so the sort has to derive the identities while
    // the old positions still hold.
    state._hidden_items = {0, 2};
    // Overrides are keyed by item index: 1 is Wall A, 4 is Edge, and 9 names no item.
    state._budget_overrides.edit()[1] = Json::object({{"material_unit", 42.0}});
    state._budget_overrides.edit()[4] = Json::object({{"material_unit", 7.0}});
    state._budget_overrides.edit()[9] = Json::object({{"stale", true}});

    ItemFocusIndices focus;
    focus.active_item_index = 1;
    focus.cutout_template_idx = 2;
    focus.highlight_item_index = 3;
    // 12 names no item, like 30 and -1 in the sets below.
    focus.isolate_item_index = 12;
    focus.highlight_item_indices = {0, 4, 30};
    focus.isolate_item_indices = {-1, 3};
    focus.finish_layer_target_item_idx = 0;

    const ItemOrderResult result = rebuild_items_sorted(state, focus);
    ASSERT_TRUE(result.reordered);
    EXPECT_EQ(names_of(state.items), (std::vector<QString>{"Edge", "Floor", "Wall A", "Door", "Cut"}));
    // Read as old to new: Door goes from 0 to 3, Wall A from 1 to 2, Cut from 2 to 4, Floor from 3
    // to 1 and Edge from 4 to 0.
    EXPECT_EQ(result.new_index_of_old, (std::vector<int>{3, 2, 4, 1, 0}));

    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        SCOPED_TRACE(i);
        const Measurement& m = state.measurements[i];
        if (item_uid_of_measurement[i] != 0) {
            EXPECT_EQ(state.items.at(static_cast<std::size_t>(m.item_idx)).uid(), item_uid_of_measurement[i]);
        }
    }
    // Indices that named no item are kept as they were.
    EXPECT_EQ(state.measurements[5].item_idx, 17);
    EXPECT_EQ(state.measurements[6].item_idx, -1);

    // Compared by uid, which proves that the index still names the same item whatever its new
    // number is.
    EXPECT_EQ(uid_now(focus.active_item_index), uid_at_old[1]);
    EXPECT_EQ(uid_now(focus.cutout_template_idx), uid_at_old[2]);
    EXPECT_EQ(uid_now(focus.highlight_item_index), uid_at_old[3]);
    EXPECT_EQ(uid_now(focus.finish_layer_target_item_idx), uid_at_old[0]);
    // A single index that names no item is left as it was.
    EXPECT_EQ(focus.isolate_item_index, 12);
    // In the sets such an index is dropped instead: 0 and 4 become 3 and 0, and 30 disappears.
    // Below, -1 goes and 3 becomes 1.
    EXPECT_EQ(focus.highlight_item_indices, (std::set<int>{3, 0}));
    EXPECT_EQ(focus.isolate_item_indices, std::set<int>{1});

    EXPECT_EQ(state._hidden_items, (std::set<int>{3, 4}));
    // Door and Cut, the items at the old positions 0 and 2.
    EXPECT_EQ(state._hidden_item_ids, (ItemIdSet{uid_at_old[0], uid_at_old[2]}));

    // An item's price override stays with the item, not with its old position.
    ASSERT_EQ(state._budget_overrides.size(), 3u);
    // Wall A's price moved from key 1 to 2 and Edge's from 4 to 0, while the entry under 9 was
    // kept untranslated.
    EXPECT_EQ(state._budget_overrides.at(2)["material_unit"], 42.0);
    EXPECT_EQ(state._budget_overrides.at(0)["material_unit"], 7.0);
    EXPECT_TRUE(state._budget_overrides.at(9)["stale"].get<bool>());
}

TEST_F(ItemReorderTest, HiddenItemsFollowByIdentityAndLeaveWithTheirItem)
{
    // Floor is hidden by identity, next to an identity that no item has. The position set below
    // names Door and so contradicts it.
    state._hidden_item_ids = {uid_at_old[3], 999999999};
    state._hidden_items = {0};
    rebuild_items_sorted(state);
    // Identities win over stale positions, and identities of items no longer present are dropped.
    EXPECT_EQ(state._hidden_item_ids, ItemIdSet{uid_at_old[3]});
    // Floor now stands at 1, and Door is no longer hidden.
    EXPECT_EQ(state._hidden_items, std::set<int>{1});

    // A new item and a changed total move items again; the hidden item is found again.
    state.items.push_back(make_item("Apron", "Linear"));
    // Index 5 is where Apron stands right after being appended; the sort then has to translate it
    // along with the others.
    state.measurements.push_back(make_measurement(8, 5, 4.0));
    rebuild_items_sorted(state);
    EXPECT_EQ(names_of(state.items),
              (std::vector<QString>{"Apron", "Edge", "Floor", "Wall A", "Door", "Cut"}));
    // Apron comes in front of Edge by name, which pushes Floor from 1 to 2.
    EXPECT_EQ(state._hidden_items, std::set<int>{2});
}

TEST_F(ItemReorderTest, NoMoveTouchesNothingButTheHiddenPositions)
{
    // Brings the items into order first, so that the second call finds nothing to move.
    rebuild_items_sorted(state);
    std::vector<int> indices;
    for (const Measurement& m : state.measurements)
        indices.push_back(m.item_idx);
    state._budget_overrides.edit()[0] = Json::object();

    ItemFocusIndices focus;
    // 40 names no item. It would be dropped from the set by a real reorder, but with nothing moved
    // the set is not translated and keeps it.
    focus.highlight_item_indices = {1, 40};
    // Wall A stands at 2 after the first sort. The position set is still empty at this point.
    state._hidden_item_ids = {state.items[2].uid()};
    const ItemOrderResult result = rebuild_items_sorted(state, focus);
    EXPECT_FALSE(result.reordered);
    EXPECT_EQ(focus.highlight_item_indices, (std::set<int>{1, 40}));
    EXPECT_EQ(state._budget_overrides.count(0), 1u);
    std::vector<int> after;
    for (const Measurement& m : state.measurements)
        after.push_back(m.item_idx);
    EXPECT_EQ(after, indices);
    // Positions are rebuilt from the identities even when no item moved.
    EXPECT_EQ(state._hidden_items, std::set<int>{2});
}

} // namespace
} // namespace kelvoran
