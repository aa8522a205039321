// Deleting items on plain values: the cascades over the measurements (finish layers built on a
// deleted wall, cut-out holes, links), the index shift of every position-keyed piece of state, and
// the texts of the empty-item and clean-up questions.

#include "kelvoran/items/item_delete.h"
#include "kelvoran/project/project_state.h"

#include "core/items/item_fixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran {
namespace {

using testing::item;
using testing::rect;

Measurement make(int id, int item_idx, const char* typ, PointList points = {{0, 0}, {100, 0}})
{
    return testing::placed(id, item_idx, typ, std::move(points));
}

const Measurement* by_id(const std::vector<Measurement>& list, int id)
{
    for (const Measurement& m : list) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

std::set<int> ids_of(const std::vector<Measurement>& list)
{
    std::set<int> out;
    for (const Measurement& m : list)
        out.insert(m.id);
    return out;
}

// 0 Floor (Area) with two holes; 1 Shaft (Cutout) holding hole 1; 2 Brick (Wall); 3 Plaster (finish
// layers on the brick walls); 4 Windows (openings on a brick wall); 5 Pit (Cutout) holding hole 0.
std::unique_ptr<ProjectState> takeoff()
{
    auto made = std::make_unique<ProjectState>();
    ProjectState& s = *made;
    s.items = {item("Floor", "Area"),   item("Shaft", "Cutout"),  item("Brick", "Wall"),
               item("Plaster", "Wall"), item("Windows", "Count"), item("Pit", "Cutout")};
    s.items[3].wall_draw_mode = QStringLiteral("finish_layer");
    Measurement floor = make(1, 0, "Area", rect(0, 0, 1000, 1000));
    floor.holes = std::vector<PointList>{rect(100, 100, 50, 50), rect(300, 100, 50, 50)};
    Measurement shaft = make(2, 1, "Cutout", rect(300, 100, 50, 50));
    shaft.cutout_parent_mid = 1;
    shaft.cutout_hole_index = 1;
    Measurement pit = make(3, 5, "Cutout", rect(100, 100, 50, 50));
    pit.cutout_parent_mid = 1;
    pit.cutout_hole_index = 0;
    Measurement plaster_a = make(5, 3, "Wall");
    plaster_a.offset_source_mid = 4;
    Measurement plaster_free = make(6, 3, "Wall", {{0, 500}, {100, 500}});
    Measurement window = make(7, 4, "Count", {{50, 0}});
    window.opening_kind = QStringLiteral("window");
    window.opening_link_mid = 4;
    s.measurements = {floor, shaft, pit, make(4, 2, "Wall"), plaster_a, plaster_free, window};
    return made;
}

TEST(ItemDelete, CascadesOverTheMeasurements)
{
    struct Case
    {
        const char* what;
        int item;
        std::set<int> removed;
        bool finish_layer_item;
        bool holes_removed;
        bool refresh_needed;
        // Sources of the refresh when not all.
        std::optional<std::vector<int>> sources;
    };
    const std::vector<Case> cases{
        {"a wall item takes the finish layers built on its walls, even of another item",
         2,
         {4, 5},
         false,
         false,
         true,
         std::nullopt},
        {"a finish-layer item takes only its own and refreshes nothing",
         3,
         {5, 6},
         true,
         false,
         false,
         std::nullopt},
        {"a cut-out item gives its hole back", 1, {2}, false, true, true, std::vector<int>{2}},
        {"an opening item names its wall for the refresh",
         4,
         {7},
         false,
         false,
         true,
         std::vector<int>{4, 7}},
        {"the parent area's item", 0, {1}, false, false, true, std::vector<int>{1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = takeoff();
        const std::set<int> all = ids_of(s->measurements);
        const std::uint64_t uid = s->items[static_cast<std::size_t>(c.item)].uid();
        ItemFocusIndices focus;
        const ItemDeletion done = delete_item(*s, focus, c.item);
        ASSERT_TRUE(done.deleted);
        EXPECT_EQ(done.item_uid, uid);
        EXPECT_EQ(done.finish_layer_item, c.finish_layer_item);
        EXPECT_EQ(done.measurements.deleted_ids, c.removed);
        EXPECT_EQ(done.measurements.holes_removed, c.holes_removed);
        std::set<int> kept;
        std::set_difference(all.begin(), all.end(), c.removed.begin(), c.removed.end(),
                            std::inserter(kept, kept.end()));
        EXPECT_EQ(ids_of(s->measurements), kept);
        ASSERT_EQ(s->items.size(), 5u);
        for (const Item& it : s->items)
            EXPECT_NE(it.uid(), uid);
        // Every kept measurement still names the item it named before, now one lower above d.
        const auto original = takeoff();
        for (const Measurement& m : s->measurements) {
            const Measurement* was = by_id(original->measurements, m.id);
            ASSERT_NE(was, nullptr);
            EXPECT_EQ(m.item_idx, was->item_idx > c.item ? was->item_idx - 1 : was->item_idx) << m.id;
        }
        const FinishLayerRefresh refresh = finish_layer_refresh_after(done.measurements);
        EXPECT_EQ(refresh.needed, c.refresh_needed);
        if (refresh.needed) {
            EXPECT_EQ(refresh.sources, c.sources);
        }
    }
}

TEST(ItemDelete, HolesLinksAndRowsLeftBehind)
{
    // The shaft's item goes: the floor loses hole 1 and keeps the pit's, whose index stays 0.
    auto s = takeoff();
    ItemFocusIndices focus;
    delete_item(*s, focus, 1);
    ASSERT_TRUE(by_id(s->measurements, 1)->holes);
    EXPECT_EQ(*by_id(s->measurements, 1)->holes, (std::vector<PointList>{rect(100, 100, 50, 50)}));
    EXPECT_EQ(by_id(s->measurements, 3)->cutout_hole_index, 0);

    // The pit's item (holding hole 0) goes instead: the shaft moves down to hole 0.
    s = takeoff();
    delete_item(*s, focus, 5);
    EXPECT_EQ(*by_id(s->measurements, 1)->holes, (std::vector<PointList>{rect(300, 100, 50, 50)}));
    EXPECT_EQ(by_id(s->measurements, 2)->cutout_hole_index, 0);
    EXPECT_EQ(by_id(s->measurements, 2)->cutout_parent_mid, 1);

    // The floor's item goes: the cut-outs stay but hold no link to the dead id, and the opening of a
    // deleted wall stays without its wall.
    s = takeoff();
    delete_item(*s, focus, 0);
    for (const int id : {2, 3}) {
        EXPECT_FALSE(by_id(s->measurements, id)->cutout_parent_mid) << id;
        EXPECT_FALSE(by_id(s->measurements, id)->cutout_hole_index) << id;
    }
    s = takeoff();
    delete_item(*s, focus, 1);
    delete_item(*s, focus, 1); // Brick, now at 1
    ASSERT_NE(by_id(s->measurements, 7), nullptr);
    EXPECT_FALSE(by_id(s->measurements, 7)->opening_link_mid);

    // A measurement of the item without a usable id goes as well; reference rows made for the
    // removed measurements go, others stay.
    s = takeoff();
    s->measurements.push_back(make(-1, 4, "Count", {{1, 1}}));
    s->_manual_budget_rows =
        JsonList{Json{{"code", "A"}, {"reference_target_measurement_id", 7}},
                 Json{{"code", "B"}, {"reference_target_measurement_id", "7"}},
                 Json{{"code", "C"}, {"reference_target_measurement_id", 1}}, Json{{"code", "D"}}};
    const ItemDeletion done = delete_item(*s, focus, 4);
    EXPECT_EQ(by_id(s->measurements, -1), nullptr);
    EXPECT_EQ(done.reference_rows_removed, 2);
    ASSERT_EQ(s->_manual_budget_rows.size(), 2u);
    EXPECT_EQ(s->_manual_budget_rows[0]["code"], "C");

    // Stale links of bad data: the shaft naming itself and a cut-out naming nothing go with their
    // item; the floor loses only the hole found again by the shaft's points, the pit's stale hole
    // index notwithstanding.
    s = takeoff();
    s->measurements[1].cutout_parent_mid = 2;
    s->measurements[2].cutout_hole_index = 7;
    Measurement orphan = make(8, 1, "Cutout", rect(700, 700, 10, 10));
    orphan.cutout_parent_mid = 99;
    orphan.cutout_hole_index = 0;
    s->measurements.push_back(orphan);
    const ItemDeletion stale = delete_item(*s, focus, 1);
    EXPECT_EQ(stale.measurements.deleted_ids, (std::set<int>{2, 8}));
    ASSERT_TRUE(by_id(s->measurements, 1)->holes);
    EXPECT_EQ(by_id(s->measurements, 1)->holes->size(), 1u) << "the shaft's hole, found again by its points";
    EXPECT_EQ(*by_id(s->measurements, 1)->holes, (std::vector<PointList>{rect(100, 100, 50, 50)}));

    // Outside the list: nothing.
    s = takeoff();
    EXPECT_FALSE(delete_item(*s, focus, 6).deleted);
    EXPECT_FALSE(delete_item(*s, focus, -1).deleted);
    EXPECT_EQ(s->items.size(), 6u);
    EXPECT_EQ(s->measurements.size(), 7u);
}

TEST(ItemDelete, PositionKeyedStateShifts)
{
    struct Case
    {
        std::optional<int> before;
        std::optional<int> after;
    };
    // Deleting item 2 of six.
    const std::vector<Case> singles{
        {std::nullopt, std::nullopt}, {0, 0}, {1, 1}, {2, std::nullopt}, {3, 2}, {5, 4}};
    for (const Case& c : singles) {
        SCOPED_TRACE(c.before.value_or(-1));
        auto s = takeoff();
        ItemFocusIndices focus;
        focus.active_item_index = c.before;
        focus.cutout_template_idx = c.before;
        focus.highlight_item_index = c.before;
        focus.isolate_item_index = c.before;
        focus.finish_layer_target_item_idx = c.before;
        delete_item(*s, focus, 2);
        EXPECT_EQ(focus.active_item_index, c.after);
        EXPECT_EQ(focus.cutout_template_idx, c.after);
        EXPECT_EQ(focus.highlight_item_index, c.after);
        EXPECT_EQ(focus.isolate_item_index, c.after);
        EXPECT_EQ(focus.finish_layer_target_item_idx, c.after);
    }

    auto s = takeoff();
    ItemFocusIndices focus;
    focus.highlight_item_indices = {0, 2, 4};
    focus.isolate_item_indices = {2};
    // Hidden: the Brick item (deleted) and the Windows item (moves from 4 to 3), by identity.
    s->_hidden_item_ids = {s->items[2].uid(), s->items[4].uid()};
    s->_hidden_items = {2, 4};
    const std::uint64_t windows = s->items[4].uid();
    s->_budget_overrides = {{1, Json{{"p", 1}}}, {2, Json{{"p", 2}}}, {5, Json{{"p", 5}}}};
    delete_item(*s, focus, 2);
    EXPECT_EQ(focus.highlight_item_indices, (std::set<int>{0, 3}));
    EXPECT_TRUE(focus.isolate_item_indices.empty());
    EXPECT_EQ(s->_hidden_item_ids, (std::set<std::uint64_t>{windows}));
    EXPECT_EQ(s->_hidden_items, (std::set<int>{3}));
    ASSERT_EQ(s->_budget_overrides.size(), 2u);
    EXPECT_EQ(s->_budget_overrides.at(1)["p"], 1);
    EXPECT_EQ(s->_budget_overrides.at(4)["p"], 5);

    // Hidden by position only (an older file): the identities are taken before the list shrinks.
    s = takeoff();
    s->_hidden_item_ids.clear();
    s->_hidden_items = {5};
    delete_item(*s, focus, 0);
    EXPECT_EQ(s->_hidden_items, (std::set<int>{4}));
    EXPECT_EQ(s->_hidden_item_ids, (std::set<std::uint64_t>{s->items[4].uid()}));
}

TEST(ItemDelete, SubComponentTableRecordsFollow)
{
    auto record = [](int item_idx, std::uint64_t uid) {
        sublayer_table::SublayerTableMeta meta;
        meta.item_idx = item_idx;
        meta.item_uid = uid;
        return meta;
    };
    // The record of uid 20 still names index 3 from before a re-sort: the identity decides.
    std::vector<sublayer_table::SublayerTableMeta> records{record(1, 10), record(2, 20), record(3, 20),
                                                           record(4, 40)};
    std::optional<int> pending = 2;
    shift_sub_component_records(records, pending, 2, 20);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].item_idx, 1);
    EXPECT_EQ(records[1].item_idx, 3);
    EXPECT_EQ(records[1].item_uid, 40u);
    EXPECT_FALSE(pending);
    pending = 4;
    shift_sub_component_records(records, pending, 0, 99);
    EXPECT_EQ(pending, 3);
    EXPECT_EQ(records[0].item_idx, 0);
    EXPECT_EQ(records[1].item_idx, 2);
}

TEST(ItemDelete, EmptyItemsAndTheirQuestions)
{
    std::vector<Item> items;
    for (int i = 0; i < 16; ++i)
        items.push_back(item(i == 3 ? "" : "Item", "Area"));
    items[0].name = QStringLiteral("Floor");
    std::vector<Measurement> list{make(1, 1, "Area"), make(2, 15, "Area")};
    list[1].value = 0.0; // a measurement of value 0 still counts
    EXPECT_EQ(empty_items_among(list, items.size(), {0, 1, 3, 99, -1}), (std::vector<int>{0, 3}));
    EXPECT_TRUE(empty_items_among(list, items.size(), {}).empty());

    EmptyItemsQuestion one = empty_items_question(items, {0});
    EXPECT_TRUE(one.single);
    EXPECT_EQ(one.title, QStringLiteral("Delete empty item"));
    EXPECT_EQ(one.text,
              QStringLiteral("The item \"Floor\" no longer has any measurements.\n\nDelete this item too?"));
    EXPECT_EQ(
        empty_items_question(items, {3}).text,
        QStringLiteral("The item \"Unnamed item\" no longer has any measurements.\n\nDelete this item too?"));

    const EmptyItemsQuestion ten = empty_items_question(items, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_FALSE(ten.single);
    EXPECT_EQ(ten.title, QStringLiteral("Delete empty items"));
    EXPECT_EQ(ten.text, QStringLiteral("10 item(s) no longer have any measurements."));
    EXPECT_EQ(
        ten.informative_text,
        QStringLiteral("- Floor\n- Item\n- Unnamed item\n- Item\n- Item\n- Item\n- Item\n- Item\n- ... and 2 "
                       "more\n\nDelete all empty items?"));
    EXPECT_EQ(empty_items_question(items, {0, 2}).informative_text,
              QStringLiteral("- Floor\n- Item\n\nDelete all empty items?"));

    const std::vector<int> empty = items_without_measurements(list, items.size());
    ASSERT_EQ(empty.size(), 14u);
    EXPECT_EQ(empty.front(), 0);
    EXPECT_EQ(empty.back(), 14) << "the item whose only measurement is worth 0 is measured";
    const QString clean =
        clean_empty_items_question(items, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    const QStringList lines = clean.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 15);
    EXPECT_EQ(lines[0], QStringLiteral("Delete 15 used item(s) without measurements?"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("Floor"));
    EXPECT_EQ(lines[4], QStringLiteral("Item 4")) << "an item without a name by its 1-based position";
    EXPECT_EQ(lines[14], QStringLiteral("...and 3 more"));
}

} // namespace
} // namespace kelvoran
