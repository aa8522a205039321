/*
 * Checks that rooms drawn inside a gross area become holes in it, and that holes, links and area
 * values still agree after drawing, rebuilding, moving and deleting. A link is a pair stored on
 * the room or cut-out: the id of the parent measurement and the index of the hole in that parent's
 * list. Removing a hole shifts the later ones, so the links of the others have to shift with it,
 * and most tests check that after each step. The tests work on a plain vector of measurements,
 * except the last, which goes through ProjectState. Calls mix ids and vector indices, so mind
 * which one an argument takes.
 */
#include "kelvoran/items/item_delete.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/measuring/measurement_delete.h"
#include "kelvoran/measuring/measurement_transform.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvoran;

namespace {

// The corners start at (x, y) and go round in a fixed order. Holes are compared with == on the
// point lists, so an expected outline must have the same start and order, not just the same shape.
PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

Item area_item(const char* name, const char* kind)
{
    Item item;
    item.name = QString::fromLatin1(name);
    item.typ = QStringLiteral("Area");
    item.area_kind = QString::fromLatin1(kind);
    return item;
}

Measurement area(int id, int item, PointList points)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.pdf_path = QStringLiteral("pdf");
    m.typ = QStringLiteral("Area");
    m.points = std::move(points);
    return m;
}

// Items 0, 1 and 2 are the gross area, the room and a normal area, and the tests refer to them by
// these indices. The scale is 100 units per metre, so a rect of 100 x 100 is 1 square metre.
class GrossCutoutTest : public ::testing::Test
{
protected:
    // Takes the room's index in ms and returns the index, not the id, of the gross measurement
    // that took it, or nullopt if none did.
    std::optional<std::size_t> link(std::size_t room)
    {
        return apply_room_as_gross_cutout(ms, items, room, scope);
    }

    std::vector<Item> items{area_item("Gross area", "gross"), area_item("Room", "room"),
                            area_item("Floor", "normal")};
    std::vector<Measurement> ms;
    GrossCutoutScope scope{QStringLiteral("pdf"), 0, {}, [](const QString&) { return 100.0; }};
};

TEST_F(GrossCutoutTest, ARoomBecomesAHoleFromEightyPercentInside)
{
    // A room of 100 x 100 with 79 or 80 columns of it inside the gross area.
    for (const auto& [inside, linked] : {std::pair{79.0, false}, std::pair{80.0, true}}) {
        // The room starts at x = 1000 - inside and is 100 wide, so inside is also its percentage:
        // at 80 it spans 920 to 1020 and 20 columns stick out. The limit itself counts as inside.
        ms = {area(1, 0, rect(0, 0, 1000, 1000)), area(2, 1, rect(1000 - inside, 0, 100, 100))};
        EXPECT_EQ(link(1).has_value(), linked) << inside;
        EXPECT_EQ(ms[0].holes.has_value(), linked) << inside;
        EXPECT_EQ(ms[1].cutout_parent_mid.has_value(), linked) << inside;
    }
    ASSERT_EQ(ms[1].cutout_parent_mid, 1);
    EXPECT_EQ(ms[1].cutout_hole_index, 0);
    // The value is 100 - 1 = 99, not 99.2: the part of the room outside the gross area is taken
    // off as well.
    EXPECT_NEAR(ms[0].value, (1000.0 * 1000.0 - 100.0 * 100.0) / 10000.0, 1e-9)
        << "the room's own outline comes off";
}

TEST_F(GrossCutoutTest, TheBestCoverWinsAndOnlyRoomsOfGrossAreasLink)
{
    ms = {area(1, 0, rect(0, 0, 1000, 1000)), area(2, 0, rect(0, 0, 1000, 1000)),
          area(3, 1, rect(100, 100, 100, 100)), area(4, 2, rect(300, 300, 100, 100))};
    EXPECT_EQ(link(2), 0u) << "equal cover: the first";
    EXPECT_EQ(link(3), std::nullopt) << "no room";
    ms[1].points = rect(0, 0, 1000, 1000);
    // The gross area now ends at y = 190 while the room spans 100 to 200, so it covers 90 of 100
    // rows. The hole and the link from the first call are cleared so that this one starts afresh.
    ms[0].points = rect(0, 0, 1000, 190);
    ms[0].holes.reset();
    ms[2].cutout_parent_mid.reset();
    EXPECT_EQ(link(2), 1u) << "90 % against 100 %";
    // Hidden items are given by item index, so 0 takes both gross measurements out of the choice
    // at once.
    scope.hidden_items = {0};
    EXPECT_EQ(link(2), std::nullopt) << "hidden gross areas do not take rooms";
}

TEST_F(GrossCutoutTest, HolesKeepTheirPlacesAndCutoutsKeepTheirs)
{
    Measurement gross = area(1, 0, rect(0, 0, 1000, 1000));
    // A short hole first, then a cut-out's hole exactly where the room will be drawn.
    gross.holes = std::vector<PointList>{{{5, 5}, {6, 6}}, rect(100, 100, 200, 200)};
    Measurement cutout = area(5, 2, rect(100, 100, 200, 200));
    cutout.typ = QStringLiteral("Cutout");
    cutout.cutout_parent_mid = 1;
    cutout.cutout_hole_index = 1;
    ms = {gross, cutout, area(2, 1, rect(500, 500, 100, 100)), area(3, 1, rect(100, 100, 200, 200))};
    ASSERT_EQ(link(2), 0u);
    EXPECT_EQ(ms[2].cutout_hole_index, 2) << "after the short hole, which stays";
    ASSERT_EQ(ms[0].holes->size(), 3u);
    EXPECT_EQ((*ms[0].holes)[0].size(), 2u);
    ASSERT_EQ(link(3), 0u);
    EXPECT_EQ(ms[3].cutout_hole_index, 3) << "the cut-out's hole is not the room's";
    EXPECT_EQ((*ms[0].holes)[1], rect(100, 100, 200, 200));

    // Drawn again within 2 units, the room replaces its own hole.
    ms.push_back(area(6, 1, {{501, 501}, {601, 500}, {600, 601}, {500, 600}}));
    ASSERT_EQ(link(4), 0u);
    EXPECT_EQ(ms[4].cutout_hole_index, 2);
    EXPECT_EQ(ms[0].holes->size(), 4u);
    // A hole with the same corners from another start matches by overlap.
    ms.push_back(area(7, 1, {{600, 500}, {600, 600}, {500, 600}, {500, 500}}));
    ASSERT_EQ(link(5), 0u);
    EXPECT_EQ(ms[5].cutout_hole_index, 2);
    EXPECT_EQ(ms[0].holes->size(), 4u);
}

// Sets only the cut-out's side of the link. The caller has to put the outline at that index in the
// parent's holes.
Measurement cutout_of(int id, int parent, int hole, PointList points)
{
    Measurement c = area(id, 2, std::move(points));
    c.typ = QStringLiteral("Cutout");
    c.cutout_parent_mid = parent;
    c.cutout_hole_index = hole;
    return c;
}

constexpr double kGrossM2 = 100.0; // 1000 x 1000 units at 100 units per metre

TEST_F(GrossCutoutTest, RebuildWritesTheRoomsAfterTheCutoutHoles)
{
    // Its kind is "room" like that of item 1, so only the name sets a balcony apart.
    items.push_back(area_item("Balcony", "room")); // 3
    Measurement gross = area(1, 0, rect(0, 0, 1000, 1000));
    // Only the middle hole is claimed by a cut-out. The first one and the two-point one have no
    // cut-out behind them and go in the rebuild, so the cut-out's hole moves from index 1 to 0.
    gross.holes = std::vector<PointList>{rect(700, 700, 50, 50), rect(100, 100, 100, 100), {{1, 1}, {2, 2}}};
    ms = {gross,
          cutout_of(9, 1, 1, rect(100, 100, 100, 100)),
          area(2, 1, rect(500, 500, 100, 100)),
          area(3, 1, rect(300, 300, 100, 200)),
          area(4, 3, rect(800, 100, 100, 100)),
          area(5, 1, rect(2000, 0, 100, 100))};
    // Room 5 lies outside yet names the old first hole, as a room left behind by an edit would.
    ms[5].cutout_parent_mid = 1;
    ms[5].cutout_hole_index = 0;
    const std::vector<std::size_t> rooms{2, 3, 4, 5};
    const ScaleOf scale = [](const QString&) { return 100.0; };
    // Rooms and gross areas are passed as indices into ms, but the result holds the ids of the
    // gross measurements whose holes changed.
    EXPECT_EQ(rebuild_gross_room_cutouts(ms, items, rooms, {0}, scale), std::set<int>{1});
    ASSERT_TRUE(ms[0].holes);
    ASSERT_EQ(ms[0].holes->size(), 3u);
    EXPECT_EQ((*ms[0].holes)[0], rect(100, 100, 100, 100)) << "the cut-out's hole first";
    EXPECT_EQ(ms[1].cutout_hole_index, 0);
    EXPECT_EQ(ms[2].cutout_hole_index, 1);
    EXPECT_EQ(ms[3].cutout_hole_index, 2);
    EXPECT_FALSE(ms[4].cutout_parent_mid) << "balconies are not rebuilt as holes";
    EXPECT_FALSE(ms[5].cutout_parent_mid) << "a room no longer inside loses its stale link";
    // 100 less the cut-out, the first room and the 100 x 200 room: 100 - 1 - 1 - 2 = 96.
    EXPECT_NEAR(ms[0].value, kGrossM2 - 1.0 - 1.0 - 2.0, 1e-9);

    // The same rooms again: nothing changes, the links are written all the same.
    ms[2].cutout_hole_index = 7;
    // An empty result says that no holes changed, not that nothing was written: the wrong index 7
    // is put right to 1.
    EXPECT_TRUE(rebuild_gross_room_cutouts(ms, items, rooms, {0}, scale).empty());
    EXPECT_EQ(ms[2].cutout_hole_index, 1);

    // Without rooms only the cut-out's hole stays; without that, no holes at all.
    EXPECT_EQ(rebuild_gross_room_cutouts(ms, items, {}, {0}, scale), std::set<int>{1});
    EXPECT_EQ(ms[0].holes->size(), 1u);
    // The room was not in the list passed, yet its link is cleared, since the hole it named is
    // gone.
    EXPECT_FALSE(ms[2].cutout_parent_mid);
    ms.erase(ms.begin() + 1);
    EXPECT_EQ(rebuild_gross_room_cutouts(ms, items, {}, {0}, scale), std::set<int>{1});
    // The holes become an empty optional, not an empty list, so code that tests for holes sees
    // none.
    EXPECT_FALSE(ms[0].holes);
    EXPECT_NEAR(ms[0].value, kGrossM2, 1e-9);
}

TEST_F(GrossCutoutTest, RebuildOfOverlappingGrossAreasAndBadOutlines)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ms = {area(1, 0, rect(0, 0, 1000, 1000)),
          area(2, 0, rect(0, 0, 1000, 1000)),
          area(3, 1, rect(100, 100, 100, 100)),
          area(4, 1, {{0, 0}, {nan, 0}, {50, 50}}),
          area(5, 1, {{0, 0}, {1e300, 0}, {1e300, 1e300}}),
          area(6, 0, {{0, 0}, {10, 10}})};
    const ScaleOf scale = [](const QString&) { return 100.0; };
    // The room lies in both gross areas and cuts a hole in each, but it has one link only, which
    // the last one written keeps. The two-point gross area at index 5 is passed over.
    EXPECT_EQ(rebuild_gross_room_cutouts(ms, items, {2, 3, 4}, {0, 1, 5}, scale), (std::set<int>{1, 2}));
    EXPECT_EQ(ms[2].cutout_parent_mid, 2) << "the later gross area's link";
    EXPECT_FALSE(ms[3].cutout_parent_mid);
    EXPECT_FALSE(ms[4].cutout_parent_mid);
    EXPECT_EQ(ms[0].holes->size(), 1u);
    EXPECT_FALSE(ms[5].holes);
}

TEST_F(GrossCutoutTest, DeletingARoomGivesItsHoleBack)
{
    Measurement gross = area(1, 0, rect(0, 0, 1000, 1000));
    ms = {gross, area(2, 1, rect(100, 100, 100, 100)), area(4, 1, rect(500, 500, 100, 100)),
          area(5, 1, rect(700, 100, 100, 100))};
    ASSERT_EQ(link(1), 0u);
    ms.push_back(cutout_of(9, 1, 1, rect(300, 300, 50, 50)));
    // The hole is added by hand to match the cut-out's index 1. The value is not updated here; the
    // links that follow recompute it.
    ms[0].holes->push_back(rect(300, 300, 50, 50));
    ASSERT_EQ(link(2), 0u);
    ASSERT_EQ(link(3), 0u);
    // Holes: room 2, cut-out 9, room 4, room 5.
    ASSERT_EQ(ms[2].cutout_hole_index, 2);
    const double before = ms[0].value;

    // Release must come before the delete, because it finds the hole from the room's link and
    // outline, which are gone once the room is erased. Both calls take measurement ids.
    const std::set<int> changed = release_room_holes(ms, items, {2}, scope.scale_of);
    delete_measurements(ms, items.size(), {2}, {});
    EXPECT_EQ(changed, std::set<int>{1});
    ASSERT_EQ(ms[0].holes->size(), 3u);
    EXPECT_NEAR(ms[0].value, before + 1.0, 1e-9);
    // Erasing room 2 moved the measurements down by one, so ms[1] and ms[2] are now rooms 4 and 5
    // and ms[3] is the cut-out.
    EXPECT_EQ(ms[3].cutout_hole_index, 0) << "the cut-out moved down with it";
    EXPECT_EQ(ms[1].cutout_hole_index, 1) << "and so did the later room";
    EXPECT_EQ(ms[2].cutout_hole_index, 2);

    // Deleting the cut-out moves the rooms' links down too.
    delete_measurements(ms, items.size(), {9}, {});
    ASSERT_EQ(ms[0].holes->size(), 2u);
    EXPECT_EQ(ms[1].cutout_hole_index, 0);
    EXPECT_EQ(ms[2].cutout_hole_index, 1);
    EXPECT_EQ((*ms[0].holes)[ms[2].cutout_hole_index.value()], ms[2].points);
}

TEST_F(GrossCutoutTest, DeletingFindsTheHoleByLinkElseByMatch)
{
    Measurement other_page = area(7, 0, rect(0, 0, 1000, 1000));
    other_page.page_index = 1;
    other_page.holes = std::vector<PointList>{rect(100, 100, 100, 100)};
    struct Case
    {
        const char* what;
        std::optional<int> parent;
        std::optional<int> hole;
        bool released;
    };
    const std::vector<Case> cases{
        {"a true link", 1, 1, true},
        {"no link: found by its outline", std::nullopt, std::nullopt, true},
        {"a link to nothing", 99, 0, true},
        {"a link to itself", 2, 0, true},
        {"a negative index", 1, -1, true},
        {"an index past the holes", 1, 9, true},
        {"a link to another page", 7, 0, true},
        {"a link to another room's hole", 1, 0, true},
    };
    for (const Case& c : cases) {
        Measurement gross = area(1, 0, rect(0, 0, 1000, 1000));
        // Hole 0 is the neighbour's and hole 1 the room's. A link is believed only if its hole
        // fits the room's outline; otherwise the holes on the same page are searched for that
        // outline. For a link of (1, 0) the neighbour's hole does not fit, so hole 1 goes.
        gross.holes = std::vector<PointList>{rect(500, 500, 100, 100), rect(100, 100, 100, 100)};
        Measurement room = area(2, 1, rect(100, 100, 100, 100));
        room.cutout_parent_mid = c.parent;
        room.cutout_hole_index = c.hole;
        Measurement neighbour = area(3, 1, rect(500, 500, 100, 100));
        neighbour.cutout_parent_mid = 1;
        neighbour.cutout_hole_index = 0;
        ms = {gross, room, neighbour, other_page};
        EXPECT_EQ(release_room_holes(ms, items, {2}, scope.scale_of).size(), c.released ? 1u : 0u) << c.what;
        ASSERT_TRUE(ms[0].holes) << c.what;
        ASSERT_EQ(ms[0].holes->size(), 1u) << c.what;
        EXPECT_EQ((*ms[0].holes)[0], rect(500, 500, 100, 100)) << c.what << ": the neighbour's hole stays";
        EXPECT_EQ(ms[2].cutout_hole_index, 0) << c.what;
        EXPECT_EQ(ms[3].holes->size(), 1u) << c.what << ": another page is never touched";
    }
    // A room that claims a hole that is not its own takes nothing: the claimant whose outline it is
    // gives it back.
    Measurement gross = area(1, 0, rect(0, 0, 1000, 1000));
    gross.holes = std::vector<PointList>{rect(500, 500, 100, 100)};
    Measurement stray = area(2, 1, rect(100, 100, 100, 100));
    stray.cutout_parent_mid = 1;
    stray.cutout_hole_index = 0;
    ms = {gross, stray};
    EXPECT_TRUE(release_room_holes(ms, items, {2}, scope.scale_of).empty());
    EXPECT_EQ(ms[0].holes->size(), 1u);
}

TEST_F(GrossCutoutTest, EditedRoomsTakeTheirHoleAlong)
{
    ms = {area(1, 0, rect(0, 0, 1000, 1000)), area(2, 0, rect(2000, 0, 1000, 1000)),
          area(3, 1, rect(100, 100, 100, 100)), area(4, 1, rect(500, 500, 100, 100))};
    ASSERT_EQ(link(2), 0u);
    ASSERT_EQ(link(3), 0u);
    struct Case
    {
        const char* what;
        PointList moved;
        std::set<int> changed;
        std::optional<int> parent;
        std::size_t holes_left;
        double gross_m2;
    };
    // The cases build on each other: each starts from the place and links the one before left, so
    // their order matters. The pulled corner gives sides of 100 and 150 over a width of 100, hence
    // 1.25 square metres and 2.25 with the other room.
    const std::vector<Case> cases{
        {"moved within", rect(150, 150, 100, 100), {1}, 1, 2, kGrossM2 - 2.0},
        {"a corner pulled out", {{150, 150}, {250, 150}, {250, 250}, {150, 300}}, {1}, 1, 2, kGrossM2 - 2.25},
        {"moved into the other gross area", rect(2100, 100, 100, 100), {1, 2}, 2, 1, kGrossM2 - 1.0},
        {"moved out of both", rect(5000, 100, 100, 100), {2}, std::nullopt, 1, kGrossM2 - 1.0},
    };
    for (const Case& c : cases) {
        // A copy, since the next line overwrites the points. The old outline is what identifies
        // the hole to be moved or given back.
        const PointList old = ms[2].points;
        ms[2].points = c.moved;
        EXPECT_EQ(follow_room_outline(ms, items, 2, old, scope), c.changed) << c.what;
        EXPECT_EQ(ms[2].cutout_parent_mid, c.parent) << c.what;
        EXPECT_EQ(ms[0].holes->size(), c.holes_left) << c.what;
        EXPECT_NEAR(ms[0].value, c.gross_m2, 1e-9) << c.what;
        // The other room's link names its own hole whatever moved.
        EXPECT_EQ((*ms[0].holes)[ms[3].cutout_hole_index.value()], ms[3].points) << c.what;
        if (c.parent) {
            // Works because the two gross areas have ids 1 and 2 at indices 0 and 1.
            const Measurement& parent = ms[static_cast<std::size_t>(*c.parent - 1)];
            EXPECT_EQ((*parent.holes)[ms[2].cutout_hole_index.value()], c.moved) << c.what;
        }
    }
    EXPECT_FALSE(ms[1].holes) << "the other gross area gave the hole back when the room left";
}

} // namespace

namespace {

TEST_F(GrossCutoutTest, MovingAndDeletingThroughTheStateKeepTheHoleTrue)
{
    ProjectState state;
    state.items = items;
    state.measurements = {area(1, 0, rect(0, 0, 1000, 1000)), area(2, 1, rect(100, 100, 100, 100)),
                          area(3, 1, rect(500, 500, 100, 100))};
    const GrossCutoutScope page = gross_cutout_scope(state, QStringLiteral("pdf"), 0);
    // The returned optional is tested, not the index in it, so a result of index 0 passes as well.
    ASSERT_TRUE(apply_room_as_gross_cutout(state.measurements, state.items, 1, page));
    ASSERT_TRUE(apply_room_as_gross_cutout(state.measurements, state.items, 2, page));

    const TransformOutcome moved =
        transform_measurements(state, {2}, shift_map(5000, 0), UnlinkedCutouts::Leave);
    EXPECT_EQ(moved.parents_changed.count(1), 1u);
    ASSERT_EQ(state.measurements[0].holes->size(), 1u) << "the room moved out took its hole along";
    // Removing hole 0 moved the other room's hole from 1 to 0.
    EXPECT_EQ(state.measurements[2].cutout_hole_index, 0);
    EXPECT_FALSE(state.measurements[1].cutout_parent_mid);

    transform_measurements(state, {3}, shift_map(10, 10), UnlinkedCutouts::Leave);
    EXPECT_EQ((*state.measurements[0].holes)[0], rect(510, 510, 100, 100)) << "the hole follows within";

    ItemFocusIndices focus;
    // Takes an item index, so both rooms go. No separate release is called here: deleting through
    // the state has to do that itself.
    delete_item(state, focus, 1);
    EXPECT_FALSE(state.measurements[0].holes) << "deleting the room item gives every hole back";
}

} // namespace
