#include "kelvoran/measuring/vertex_edit.h"

#include "core/measuring/cutout_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvoran;
using namespace kelvoran::cutout_fixtures;

namespace {

Item item_of(const char* typ)
{
    Item item;
    item.typ = QString::fromLatin1(typ);
    return item;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(VertexEdit, HandleReachIsSevenAndAHalfScreenPixels)
{
    struct Case
    {
        double scale;
        double reach;
    };
    for (const Case& c : std::vector<Case>{
             {1.0, 7.5}, {2.0, 3.75}, {-2.0, 3.75}, {0.5, 15.0}, {0.00005, 7.5}, {0.0, 7.5}, {kNaN, 7.5}}) {
        EXPECT_DOUBLE_EQ(handle_pick_tolerance(c.scale), c.reach) << c.scale;
    }

    // At a view scale of 2 a press 3.7 units away grabs, 3.8 does not; the nearer wins, the
    // earlier on a tie; hidden handles and handles of another tool never.
    const double reach = handle_pick_tolerance(2.0);
    std::vector<HandleCandidate> handles{{{0, 0}, true, QString::fromLatin1(kHandleTag)},
                                         {{10, 0}, true, QString::fromLatin1(kHandleTag)}};
    EXPECT_EQ(nearest_handle(handles, {3.7, 0}, reach, ToolMode::Edit), 0u);
    EXPECT_EQ(nearest_handle(handles, {3.8, 0}, reach, ToolMode::Edit), std::nullopt);
    EXPECT_EQ(nearest_handle(handles, {7.0, 0}, reach, ToolMode::Edit), 1u);
    handles[1].at = {0, 0};
    EXPECT_EQ(nearest_handle(handles, {1, 0}, reach, ToolMode::Edit), 0u) << "the earlier on a tie";
    handles[0].visible = false;
    EXPECT_EQ(nearest_handle(handles, {1, 0}, reach, ToolMode::Edit), 1u);
    EXPECT_EQ(nearest_handle(handles, {1, 0}, reach, std::nullopt), 1u) << "idle grabs vertex handles";
    EXPECT_EQ(nearest_handle(handles, {1, 0}, reach, ToolMode::PhaseEdit), std::nullopt);
    handles[1].tag = QString::fromLatin1(kPhaseHandleTag);
    EXPECT_EQ(nearest_handle(handles, {1, 0}, reach, ToolMode::PhaseEdit), 1u);
    EXPECT_EQ(nearest_handle(handles, {1, 0}, reach, ToolMode::Edit), std::nullopt);
    handles[1].at = {kNaN, 0};
    EXPECT_EQ(nearest_handle(handles, {1, 0}, reach, ToolMode::PhaseEdit), std::nullopt);
}

TEST(VertexEdit, DraggedVertexFollowsOrthoAgainstThePreviousInRingOrder)
{
    Measurement line = make(1, 0, "Linear", {{0, 0}, {100, 0}, {100, 100}});
    const OrthoSwitches on{true, false};
    // The first vertex of an open line is squared against its last one.
    ASSERT_TRUE(move_vertex(line, 0, {3, 97}, on));
    EXPECT_EQ(line.points[0], (Point{3, 100}));
    // Vertex 2 against vertex 1: within 5 degrees of the vertical it is pulled onto it.
    ASSERT_TRUE(move_vertex(line, 2, {104, 150}, on));
    EXPECT_EQ(line.points[2], (Point{100, 150}));
    // Shift suspends the rule; off, the point is taken as it is.
    ASSERT_TRUE(move_vertex(line, 2, {104, 150}, OrthoSwitches{true, true}));
    EXPECT_EQ(line.points[2], (Point{104, 150}));
    ASSERT_TRUE(move_vertex(line, 1, {97, 3}, OrthoSwitches{}));
    EXPECT_EQ(line.points[1], (Point{97, 3}));

    // Out of range, unreadable points and a single point: nothing moves, or no rule applies.
    const PointList before = line.points;
    EXPECT_FALSE(move_vertex(line, 3, {1, 1}, on));
    EXPECT_FALSE(move_vertex(line, -1, {1, 1}, on));
    EXPECT_FALSE(move_vertex(line, 1, {kNaN, 1}, on));
    EXPECT_FALSE(move_vertex(line, 1, {std::numeric_limits<double>::infinity(), 1}, on));
    EXPECT_EQ(line.points, before);
    Measurement count = make(2, 0, "Count", {{5, 5}});
    ASSERT_TRUE(move_vertex(count, 0, {8, 9}, on));
    EXPECT_EQ(count.points[0], (Point{8, 9}));
}

TEST(VertexEdit, AddAndDeleteKeepTheTypesMinimum)
{
    struct Case
    {
        const char* typ;
        PointList points;
        bool delete_point;
        Point at;
        bool refused;
        PointList expected;
    };
    const PointList tri{{0, 0}, {100, 0}, {0, 100}};
    const std::vector<Case> cases{
        // A triangle area and a two-point line are at their minimum.
        {"Area", tri, true, {0, 0}, true, tri},
        {"Linear", {{0, 0}, {10, 0}}, true, {0, 0}, true, {{0, 0}, {10, 0}}},
        {"Wall", {{0, 0}, {10, 0}}, true, {0, 0}, true, {{0, 0}, {10, 0}}},
        // A count marker has no segment to add to.
        {"Count", {{5, 5}}, false, {50, 50}, true, {{5, 5}}},
        {"Area", rect(0, 0, 100, 100), true, {98, 97}, false, {{0, 0}, {100, 0}, {0, 100}}},
        {"Linear", {{0, 0}, {10, 0}, {20, 0}}, true, {11, 1}, false, {{0, 0}, {20, 0}}},
        // Far from the shape the nearest segment still takes it; for an area that is the closing one.
        {"Area", tri, false, {-50, 50}, false, {{0, 0}, {100, 0}, {0, 100}, {-50, 50}}},
        // A line has no closing segment: the point goes on its nearest real one.
        {"Linear",
         {{0, 0}, {100, 0}, {100, 100}},
         false,
         {10, 60},
         false,
         {{0, 0}, {10, 60}, {100, 0}, {100, 100}}},
        {"Dimension", {{0, 0}, {100, 0}}, false, {50, 3}, false, {{0, 0}, {50, 3}, {100, 0}}},
        // An unreadable click adds nothing and deletes nothing.
        {"Area", rect(0, 0, 100, 100), false, {kNaN, 5}, false, rect(0, 0, 100, 100)},
        {"Area", rect(0, 0, 100, 100), true, {kNaN, 5}, false, rect(0, 0, 100, 100)},
    };
    for (const Case& c : cases) {
        const Measurement m = make(1, 0, c.typ, c.points);
        EXPECT_EQ(point_edit_refused(m, c.delete_point), c.refused) << c.typ;
        const PointList edited = c.delete_point ? delete_point_near(m, c.at) : insert_point_at(m, c.at);
        EXPECT_EQ(edited, c.expected) << c.typ << (c.delete_point ? " delete" : " add");
    }
    EXPECT_STREQ(point_edit_refused_status(true),
                 "Delete point: measurement geometry cannot be changed here.");
    EXPECT_STREQ(point_edit_refused_status(false), "Add point: measurement geometry cannot be changed here.");
}

// A floor with two holes, each held by its cut-out.
std::vector<Measurement> floor_with_two_cutouts()
{
    Measurement floor = make(1, 0, "Area", rect(0, 0, 1000, 1000));
    floor.holes = std::vector<PointList>{rect(100, 100, 50, 50), rect(300, 100, 50, 50)};
    return {floor, linked_cutout(2, 1, 0, rect(100, 100, 50, 50)),
            linked_cutout(3, 1, 1, rect(300, 100, 50, 50))};
}

TEST(VertexEdit, SyncWritesTheHoleAndRemoveRenumbersTheOthers)
{
    std::vector<Measurement> list = floor_with_two_cutouts();
    list[2].points[0] = {290, 90};
    EXPECT_EQ(sync_cutout_to_parent(list, 2), 0u);
    EXPECT_EQ((*list[0].holes)[1], list[2].points);
    EXPECT_EQ((*list[0].holes)[0], rect(100, 100, 50, 50)) << "the other hole stays";

    // Points that are not finite never reach the parent.
    const std::vector<PointList> holes = *list[0].holes;
    list[2].points[1] = {kNaN, 90};
    EXPECT_EQ(sync_cutout_to_parent(list, 2), std::nullopt);
    EXPECT_EQ(*list[0].holes, holes);

    // Removing hole 0 moves the cut-out of hole 1 down; the last one gone leaves no hole list.
    EXPECT_EQ(sync_cutout_to_parent(list, 1, true), 0u);
    EXPECT_EQ(list[1].cutout_parent_mid, std::nullopt);
    EXPECT_EQ(list[1].cutout_hole_index, std::nullopt);
    EXPECT_EQ(list[2].cutout_hole_index, 0);
    ASSERT_EQ(list[0].holes->size(), 1u);
    EXPECT_EQ(sync_cutout_to_parent(list, 2, true), 0u);
    EXPECT_FALSE(list[0].holes);
    EXPECT_EQ(sync_cutout_to_parent(list, 2), std::nullopt) << "unlinked and nothing matches";
    EXPECT_EQ(sync_cutout_to_parent(list, 0), std::nullopt) << "not a cut-out";
    EXPECT_EQ(sync_cutout_to_parent(list, 9), std::nullopt);
}

TEST(VertexEdit, AStaleLinkIsFoundAgainByItsPoints)
{
    struct Case
    {
        const char* what;
        std::optional<int> parent;
        std::optional<int> hole;
    };
    for (const Case& c : std::vector<Case>{{"index out of range", 1, 7},
                                           {"negative index", 1, -1},
                                           {"names itself", 3, 0},
                                           {"names nothing", 99, 0},
                                           {"names a line", 4, 0},
                                           {"no link", std::nullopt, std::nullopt}}) {
        std::vector<Measurement> list = floor_with_two_cutouts();
        Measurement line = make(4, 0, "Linear", {{0, 0}, {5, 5}});
        line.holes = std::vector<PointList>{rect(300, 100, 50, 50)};
        list.push_back(line);
        list[2].cutout_parent_mid = c.parent;
        list[2].cutout_hole_index = c.hole;
        list[2].points[2] = {351, 151};
        EXPECT_EQ(sync_cutout_to_parent(list, 2), 0u) << c.what;
        EXPECT_EQ(list[2].cutout_parent_mid, 1) << c.what;
        EXPECT_EQ(list[2].cutout_hole_index, 1) << c.what;
        EXPECT_EQ((*list[0].holes)[1], list[2].points) << c.what;
        EXPECT_EQ((*list[3].holes)[0], rect(300, 100, 50, 50)) << c.what << ": a line's holes stay";
    }
}

TEST(VertexEdit, BindPassesOverCutoutsToThePolygonUnderTheCentroid)
{
    std::vector<Item> items{item_of("Area"), item_of("Cutout"), item_of("Count"), item_of("Wall")};
    Measurement big = make(1, 0, "Area", rect(0, 0, 1000, 1000));
    Measurement small = make(2, 0, "Area", rect(400, 400, 300, 300));
    Measurement other_cutout = make(3, 1, "Cutout", rect(450, 450, 200, 200));
    Measurement marker = make(4, 2, "Count", {{550, 550}});
    Measurement wall = make(5, 3, "Wall", {{0, 550}, {1000, 550}});
    Measurement fresh = make(6, 1, "Cutout", rect(500, 500, 100, 100));
    std::vector<Measurement> list{big, small, other_cutout, marker, wall, fresh};
    PickScope scope{QStringLiteral("another page"), 3, {}, {}, {}};

    // The smaller area under the centroid, though a cut-out, a count and a wall lie there first.
    EXPECT_EQ(bind_cutout_to_parent_at_current_position(list, items, scope, 5), 1u);
    ASSERT_TRUE(list[1].holes);
    EXPECT_EQ(list[1].holes->back(), fresh.points);
    EXPECT_EQ(list[5].cutout_parent_mid, 2);
    EXPECT_EQ(list[5].cutout_hole_index, 0);
    // Bound once, it keeps its parent.
    EXPECT_EQ(bind_cutout_to_parent_at_current_position(list, items, scope, 5), 1u);
    EXPECT_EQ(list[1].holes->size(), 1u);

    // A second cut-out appended after an existing hole takes the next index; hidden items and
    // items outside the focus are passed over.
    list.push_back(make(7, 1, "Cutout", rect(420, 420, 20, 20)));
    scope.hidden_items = {0};
    EXPECT_EQ(bind_cutout_to_parent_at_current_position(list, items, scope, 6), std::nullopt);
    scope.hidden_items.clear();
    scope.isolated_items = {1};
    EXPECT_EQ(bind_cutout_to_parent_at_current_position(list, items, scope, 6), std::nullopt);
    scope.isolated_items.clear();
    EXPECT_EQ(bind_cutout_to_parent_at_current_position(list, items, scope, 6), 1u);
    EXPECT_EQ(list[6].cutout_hole_index, 1);

    // Nothing under it, too few points, not a cut-out, unreadable points: none, nothing written.
    list.push_back(make(8, 1, "Cutout", rect(5000, 5000, 10, 10)));
    list.push_back(make(9, 1, "Cutout", {{500, 500}, {510, 510}}));
    list.push_back(
        make(10, 1, "Cutout", {{std::numeric_limits<double>::infinity(), 500}, {600, 500}, {600, 600}}));
    const std::vector<Measurement> before = list;
    EXPECT_EQ(bind_cutout_to_parent_at_current_position(list, items, scope, 7), std::nullopt);
    EXPECT_EQ(bind_cutout_to_parent_at_current_position(list, items, scope, 8), std::nullopt);
    EXPECT_EQ(bind_cutout_to_parent_at_current_position(list, items, scope, 9), std::nullopt);
    EXPECT_EQ(bind_cutout_to_parent_at_current_position(list, items, scope, 0), std::nullopt);
    EXPECT_EQ(list, before);
}

TEST(VertexEdit, ACopiedPairStaysAPair)
{
    // The same polygon twice: a pasted area with its pasted cut-out beside the originals. Each
    // cut-out finds the hole no other cut-out holds, so a sync never rewrites the other's hole.
    std::vector<Measurement> list = floor_with_two_cutouts();
    Measurement pasted = make(5, 1, "Cutout", rect(100, 100, 50, 50));
    list.push_back(pasted);
    Measurement twin = list[0];
    twin.id = 4;
    twin.holes = std::vector<PointList>{rect(100, 100, 50, 50)};
    list.insert(list.begin() + 3, twin);
    EXPECT_EQ(sync_cutout_to_parent(list, 4), 3u) << "the original's hole is held by its own cut-out";
    EXPECT_EQ(list[4].cutout_parent_mid, 4);
    list[4].points[0] = {95, 95};
    EXPECT_EQ(sync_cutout_to_parent(list, 4), 3u);
    EXPECT_EQ((*list[0].holes)[0], rect(100, 100, 50, 50)) << "the original's hole is untouched";
    EXPECT_EQ((*list[3].holes)[0], list[4].points);
}

} // namespace
