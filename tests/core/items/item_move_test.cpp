// Moving measurements between items on plain values: which measurements an item action takes,
// which items they may go to, what a measurement takes over from its new item, and the cut-out
// hole a cut-out gives back when it stops being one.

#include "kelvoran/items/item_move.h"
#include "kelvoran/project/project_state.h"

#include "core/items/item_fixtures.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

using testing::item;
using testing::rect;

// Gives every measurement the value 3.0, so that later checks can tell a value that was kept from
// one that was set anew.
Measurement make(int id, int item_idx, const char* typ, PointList points)
{
    return testing::placed(id, item_idx, typ, std::move(points), 3.0);
}

TEST(ItemMove, TargetsByMoveType)
{
    // Expected candidates are indices into this list: 0 Brick, 1 Plaster, 2 Floor, 3 Shaft, 4 Pit,
    // 5 Kerb, and 6 an item without name or type.
    std::vector<Item> items{
        item("Brick", "Wall"), item("Plaster", "Wall"), item("Floor", "Area"), item("Shaft", "Cutout"),
        item("Pit", "Cutout"), item("Kerb", "Linear"),  item("", "")};
    items[1].wall_draw_mode = QStringLiteral("finish_layer");
    // Position and id differ by one here: position 2 holds id 3. The last measurement names item
    // 99, which does not exist.
    const std::vector<Measurement> list{
        make(1, 0, "Wall", {{0, 0}, {9, 0}}),   make(2, 0, "Wall", {{0, 5}, {9, 5}}),
        make(3, 3, "Cutout", rect(0, 0, 9, 9)), make(4, 3, "Cutout", {{0, 0}, {9, 0}}),
        make(5, 5, "Linear", {{0, 0}, {9, 0}}), make(6, 6, "Area", rect(0, 0, 9, 9)),
        make(7, 1, "Wall", {{0, 7}, {9, 7}}),   make(8, 99, "Linear", {{0, 0}, {1, 1}})};
    struct Case
    {
        const char* what;
        // Positions in the measurement list, not ids.
        std::vector<std::size_t> chosen;
        std::vector<int> candidates;
        const char* problem;
    };
    // An item is left out when it already holds the whole selection, so {0, 1} on Brick leaves
    // Plaster, whereas {0, 6} on Brick and Plaster keeps both, since each can still receive one
    // wall. The rectangle in {2} may go to Floor or Pit, but the two-point line in {3} encloses no
    // area and gets Pit alone.
    const std::vector<Case> cases{
        {"walls go to every other wall item, finish layers too", {0, 1}, {1}, ""},
        {"walls of two items may go to either", {0, 6}, {0, 1}, ""},
        {"a cut-out polygon may also become an area", {2}, {2, 4}, ""},
        {"a cut-out line may not", {3}, {4}, ""},
        {"an item without a type moves by the measurement's own", {5}, {2}, ""},
        {"an index that does not resolve too", {7}, {5}, ""},
        {"the only item of the type holds them already", {4}, {}, "No compatible Linear items available."},
        {"mixed types", {0, 4}, {}, "Select measurements with the same type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MoveTargets targets = move_targets(items, list, c.chosen);
        EXPECT_EQ(targets.problem, QString::fromLatin1(c.problem));
        EXPECT_EQ(targets.candidates, c.candidates);
        EXPECT_EQ(targets.entries.size(), static_cast<qsizetype>(c.candidates.size()));
    }
    // The entries run parallel to the candidates 2 and 4, so a chosen row can be turned back into
    // an item index.
    EXPECT_EQ(move_targets(items, list, {2}).entries, (QStringList{"Floor [Area]", "Pit [Cutout]"}));
    // The label names every compatible type, sorted.
    std::vector<Item> only_cutout{item("Shaft", "Cutout")};
    // The polygon could become an area or stay a cut-out, but there is no Area item and the one
    // Cutout item already holds it.
    EXPECT_EQ(move_targets(only_cutout, {make(1, 0, "Cutout", rect(0, 0, 9, 9))}, {0}).problem,
              QStringLiteral("No compatible Area / Cutout items available."));
}

TEST(ItemMove, DisplayNameFollowsItem)
{
    struct Case
    {
        const char* display;
        const char* item;
        bool follows;
    };
    // A display name follows its item when both are equal after trimming, or when the item's name
    // adds white space and a short number to it. "Kitchen 1234" has too many digits and
    // "Kitchen12" lacks the space. "K" and "A1" are refused as a base while "Õu" is accepted, so
    // non-ASCII letters count. The relation has a direction: "Kitchen 12" does not follow
    // "Kitchen".
    const std::vector<Case> cases{
        {"Kitchen", "Kitchen", true},
        {" Kitchen ", "Kitchen  ", true},
        {"Kitchen", "Kitchen 12", true},
        {"Kitchen", "Kitchen   7", true},
        {"Kitchen", "Kitchen 1234", false},
        {"Kitchen", "Kitchen12", false},
        {"K 1", "K 1", true},
        {"K", "K 1", false},
        {"Köök", "Köök 3", true},
        {"A1", "A1 3", false},
        {"Õu", "Õu 2", true},
        {"Bedroom", "Kitchen", false},
        {"Kitchen 12", "Kitchen", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display_name_follows_item(QString::fromUtf8(c.display), QString::fromUtf8(c.item)),
                  c.follows)
            << c.display << " / " << c.item;
}

TEST(ItemMove, MetadataFromTheTarget)
{
    std::vector<Item> items{item("Room 2", "Area"), item("Window W1", "Count"), item("Marks", "Count"),
                            item("Glass", "Count"), item("Shaft", "Cutout")};
    // Item 1 sets a default width but no default height, which lets the first case show that the
    // measurement's own height survives.
    items[1].opening_default_kind = QStringLiteral("door");
    items[1].opening_default_width = 0.9;
    items[1].opening_default_evs_class = QStringLiteral("43");
    items[1].opening_default_include_sill = false;
    // Item 3 has no opening class of its own, so the class has to come from evs_class, set below.
    items[3].opening_default_mode = QStringLiteral("m2");
    items[3].opening_default_width = 2.0;
    items[3].opening_default_height = 1.5;
    items[3].evs_class = QStringLiteral("44");

    struct Case
    {
        const char* what;
        int target;
        const char* display_before;
        const char* display_after;
        // Runs before the move to give the measurement its earlier state; check runs after it.
        std::function<void(Measurement&)> prepare;
        std::function<void(const Measurement&)> check;
    };
    const std::vector<Case> cases{
        {"to an opening item: its defaults, the own height kept, one piece", 1, "Room", "",
         [](Measurement& m) {
             // The target brings no height, so this one must still be there afterwards.
             m.opening_height = 2.1;
             m.opening_link_mid = 40;
         },
         [](const Measurement& m) {
             EXPECT_EQ(m.opening_kind, QStringLiteral("door"));
             EXPECT_DOUBLE_EQ(m.opening_width, 0.9);
             EXPECT_DOUBLE_EQ(m.opening_height, 2.1);
             EXPECT_EQ(m.opening_mode, QStringLiteral("pcs"));
             EXPECT_EQ(m.opening_shape, QStringLiteral("rectangle"));
             // The opening's name is taken from the target item, while the display name "Room" is
             // emptied because it followed the old item "Room 2".
             EXPECT_EQ(m.opening_name, QStringLiteral("Window W1"));
             EXPECT_EQ(m.opening_evs_class, QStringLiteral("43"));
             EXPECT_FALSE(m.opening_include_sill);
             EXPECT_EQ(m.opening_link_mid, 40) << "the wall link stays";
             // Counting by piece replaces the former 3.0 with one piece.
             EXPECT_DOUBLE_EQ(m.value, 1.0);
         }},
        {"to an opening item by area: its area, the item's class, the fixed kind", 3, "Lobby", "Lobby",
         [](Measurement&) {},
         [](const Measurement& m) {
             // The item sets no kind, so this is the fallback for an opening item.
             EXPECT_EQ(m.opening_kind, QStringLiteral("window"));
             EXPECT_EQ(m.opening_mode, QStringLiteral("m2"));
             EXPECT_EQ(m.opening_evs_class, QStringLiteral("44"));
             // Width times height of the item's defaults: 2.0 * 1.5 = 3.0.
             EXPECT_NEAR(m.value, 3.0, 1e-9);
         }},
        {"an opening to a plain count item: no opening left, value kept", 2, "Room 2", "",
         [](Measurement& m) {
             m.opening_kind = QStringLiteral("window");
             m.opening_mode = QStringLiteral("m2");
             m.opening_width = 1.0;
             m.opening_name = QStringLiteral("W");
             m.opening_include_sill = true;
             m.opening_link_mid = 40;
         },
         [](const Measurement& m) {
             // Each opening field has to go, because a leftover kind would keep the measurement an
             // opening, and a Count item with such a measurement is itself treated as an opening
             // item.
             EXPECT_TRUE(m.opening_kind.isEmpty());
             EXPECT_TRUE(m.opening_mode.isEmpty());
             EXPECT_TRUE(m.opening_name.isEmpty());
             EXPECT_DOUBLE_EQ(m.opening_width, 0.0);
             EXPECT_FALSE(m.opening_include_sill);
             // Unlike the move to an opening item, a plain count drops the wall link.
             EXPECT_FALSE(m.opening_link_mid);
             EXPECT_DOUBLE_EQ(m.value, 3.0);
         }},
        {"a display name equal to the target's stays", 4, "Shaft", "Shaft",
         [](Measurement& m) {
             m.cutout_parent_mid = 7;
             m.cutout_hole_index = 0;
         },
         [](const Measurement& m) {
             EXPECT_EQ(m.cutout_parent_mid, 7) << "a cut-out item keeps the link";
             EXPECT_EQ(m.typ, QStringLiteral("Cutout"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts on item 0, "Room 2". That is why "Room" and "Room 2" are emptied by the move,
        // while "Lobby" and "Shaft" are names of their own and stay.
        Measurement m = make(1, 0, "Area", rect(0, 0, 9, 9));
        m.display_name = QString::fromUtf8(c.display_before);
        c.prepare(m);
        // The old item can be found only through m.item_idx as it stands before this call, so the
        // display name has to be judged before the index is overwritten.
        apply_item_metadata(m, items, c.target);
        EXPECT_EQ(m.item_idx, c.target);
        EXPECT_EQ(m.typ, items[static_cast<std::size_t>(c.target)].typ);
        EXPECT_EQ(m.display_name, QString::fromUtf8(c.display_after));
        c.check(m);
    }
    // A cut-out link is cleared by any other target.
    Measurement m = make(1, 4, "Cutout", rect(0, 0, 9, 9));
    m.cutout_parent_mid = 7;
    m.cutout_hole_index = 0;
    apply_item_metadata(m, items, 0);
    EXPECT_FALSE(m.cutout_parent_mid);
    EXPECT_FALSE(m.cutout_hole_index);
}

TEST(ItemMove, ACutoutLeavingGivesItsHoleBackAndTheOthersKeepTheirs)
{
    std::vector<Item> items{item("Floor", "Area"), item("Shaft", "Cutout"), item("Pit", "Cutout")};
    // Id 1, which the cut-outs below name as their parent.
    Measurement floor = make(1, 0, "Area", rect(0, 0, 1000, 1000));
    floor.holes =
        std::vector<PointList>{rect(100, 100, 50, 50), rect(300, 100, 50, 50), rect(500, 100, 50, 50)};
    std::vector<Measurement> list{floor};
    // Cut-outs 2, 3 and 4 get the holes 0, 1 and 2, at x = 100, 300 and 500, matching the floor's
    // list one to one.
    for (int h = 0; h < 3; ++h) {
        Measurement c = make(2 + h, 1, "Cutout", rect(100 + 200 * h, 100, 50, 50));
        c.cutout_parent_mid = 1;
        c.cutout_hole_index = h;
        // Present but empty, so that the check after the move can tell whether the field was
        // really reset.
        c.holes = std::vector<PointList>{};
        list.push_back(c);
    }
    // The middle cut-out becomes an area of the floor item.
    MoveResult moved = move_measurements_to_item(list, items, {2}, 0);
    // The argument {2} is a position; the measurement there has id 3 and owns hole 1.
    EXPECT_TRUE(moved.holes_removed);
    EXPECT_EQ(moved.moved_ids, std::vector<int>{3});
    EXPECT_TRUE(moved.unbound_cutouts.empty());
    ASSERT_TRUE(list[0].holes);
    // The hole is erased from the middle and the rest keep their order.
    EXPECT_EQ(*list[0].holes, (std::vector<PointList>{rect(100, 100, 50, 50), rect(500, 100, 50, 50)}));
    EXPECT_EQ(list[1].cutout_hole_index, 0);
    // Cut-out 4 moves from hole 2 to hole 1, because one hole before it is gone. With the old
    // index it would point past the end of a list of two. Cut-out 2 lies before the gap and keeps
    // 0.
    EXPECT_EQ(list[3].cutout_hole_index, 1);
    EXPECT_EQ(list[3].cutout_parent_mid, 1);
    EXPECT_EQ(list[2].typ, QStringLiteral("Area"));
    EXPECT_FALSE(list[2].holes);
    EXPECT_FALSE(list[2].cutout_parent_mid);

    // To the other cut-out item: the link stays, nothing to bind; the area now moving back is unbound.
    moved = move_measurements_to_item(list, items, {1, 2}, 2);
    EXPECT_FALSE(moved.holes_removed);
    EXPECT_EQ(list[1].cutout_parent_mid, 1);
    // Id 3 lost its parent when it became an area, so as a cut-out again it belongs to no hole and
    // is reported for binding. Id 2 kept its parent and is not reported.
    EXPECT_EQ(moved.unbound_cutouts, std::vector<int>{3});
    EXPECT_EQ(list[0].holes->size(), 2u);

    // An item index outside the list moves nothing.
    EXPECT_TRUE(move_measurements_to_item(list, items, {1}, 3).moved_ids.empty());
}

TEST(ItemMove, ActionTakesTheAreaTwinOfACutoutOnce)
{
    // The Area and the Cutout item share a name, and their measurements below share a rectangle,
    // which makes measurement 2 the twin of cut-out 3.
    std::vector<Item> items{item("Shaft", "Area"), item("Shaft", "Cutout"), item("Kerb", "Linear")};
    items[0].subcomponents = {Json{{"name", "Concrete"}}};
    const std::vector<Measurement> list{make(1, 2, "Linear", {{0, 0}, {9, 0}}),
                                        make(2, 0, "Area", rect(0, 0, 9, 9)),
                                        make(3, 1, "Cutout", rect(0, 0, 9, 9))};
    const auto link = [] { return QStringLiteral("link"); };
    // The third argument holds ids, but the result holds positions. Id 3 leads to its twin at
    // position 1, id 2 is that same twin, and id 1 sits at position 0. Sorting and removing the
    // duplicate gives {0, 1}.
    EXPECT_EQ(measurements_for_item_action(list, items, {3, 2, 1}, link), (std::vector<std::size_t>{0, 1}))
        << "list order: the line, then the cut-out's twin (once), the cut-out itself never";
    EXPECT_EQ(measurements_for_item_action(list, items, {3}, link), std::vector<std::size_t>{1});
    // An unknown id is skipped without an error.
    EXPECT_TRUE(measurements_for_item_action(list, items, {99}, link).empty());
}

TEST(ItemMove, NewItemFromMeasurements)
{
    ProjectState state;
    state.classification = QStringLiteral("EVS");
    state.items = {item("Floor", "Area"), item("Kerb", "Linear")};
    state.items[0].evs_class = QStringLiteral("41");
    state.items[0].evs_code = QStringLiteral("41-3");
    state.items[0].subcomponents = {Json{{"name", "Screed"}}};
    state.items[0].height = 2.5;
    // The last number given out for class 41, so the next code carries 4.
    state.evs_code_counters = Json{{"41", 3}};
    state.measurements = {make(1, 0, "Area", rect(0, 0, 9, 9)), make(2, 1, "Linear", {{0, 0}, {9, 0}}),
                          make(3, 0, "Area", rect(20, 0, 9, 9))};

    EXPECT_EQ(new_item_source(state.items, state.measurements, {0, 1}).problem,
              QStringLiteral("Select measurements with the same type."));
    // Both positions belong to item 0, which makes it the source to copy from.
    const NewItemSource source = new_item_source(state.items, state.measurements, {2, 0});
    EXPECT_TRUE(source.problem.isEmpty());
    ASSERT_EQ(source.source, 0);
    // Item 9 does not exist, so there is a measurement but no item to take as a source.
    std::vector<Measurement> stray{make(1, 9, "Area", rect(0, 0, 9, 9))};
    EXPECT_FALSE(new_item_source(state.items, stray, {0}).source);

    // Returns the index of the new item, which is appended after the two existing ones.
    const int made = make_item_from_measurements(state, {2}, 0, QStringLiteral("Floor copy"));
    ASSERT_EQ(made, 2);
    // Taken after the call, since appending may reallocate the vector and leave earlier references
    // dangling.
    const Item& copy = state.items[2];
    EXPECT_EQ(copy.name, QStringLiteral("Floor copy"));
    // The copy needs an identity of its own, or anything stored by uid would hit both items.
    EXPECT_NE(copy.uid(), state.items[0].uid());
    EXPECT_EQ(copy.subcomponents, state.items[0].subcomponents);
    EXPECT_DOUBLE_EQ(copy.height, 2.5);
    EXPECT_EQ(copy.evs_code, QStringLiteral("410000004")) << "the next code of its class";
    EXPECT_NE(copy.color, state.items[0].color) << "the next colour for its type";
    EXPECT_EQ(state.measurements[2].item_idx, 2);
    // The other measurement of the source item was not chosen and stays behind.
    EXPECT_EQ(state.measurements[0].item_idx, 0);
}

} // namespace
} // namespace kelvoran
