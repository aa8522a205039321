// Room Walls on plain values: the opposite-edge solver and its opening bridges, the overlap share,
// which Areas count as rooms, and walls that must not be laid twice.

#include "kelvoran/walls/room_walls.h"

#include "kelvoran/project/project_state.h"
#include "kelvoran/walls/auto_walls.h"
#include "kelvoran/walls/neighbour_search.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvoran::walls {
namespace {

// Drives the wall functions from rooms and wall records built in code: first the solver, the
// bridging and the overlap share on bare values, then capturing and adding on a small in-memory
// project. For the second kind, Page holds stored Areas that pass through capture_room_walls_input
// into wall_segments_from_room_area_gaps, and the resulting records go on to add_room_walls or the
// duplicate filter. Room corners are written in metres and multiplied by kScale, while wall
// records are written in scene units with only their width in metres.
constexpr double kScale = 100.0;
const QString kPdf = QStringLiteral("embedded://plan.pdf#roomwalls");

RoomArea rect(int id, double x0, double y0, double x1, double y1)
{
    const double s = kScale;
    return {id, {{x0 * s, y0 * s}, {x1 * s, y0 * s}, {x1 * s, y1 * s}, {x0 * s, y1 * s}}, {}};
}

// Units are mixed: the end points are taken as scene units, the width as metres. seg({0, 0}, {400,
// 0}, 0.2) is a wall 4 m long and 20 units thick. The default rooms let two calls agree, so a case
// that needs a mismatch passes its own list.
WallSegment seg(Point a, Point b, double width, std::vector<int> rooms = {1, 2})
{
    WallSegment s;
    s.points = {a, b};
    s.footprint_m = width;
    s.room_ids = std::move(rooms);
    s.kind = QStringLiteral("shared");
    return s;
}

TEST(OppositeEdgeSolver, PairsFacingEdgesWithinTheGapLimits)
{
    struct Case
    {
        const char* name;
        double gap_m;
        int walls;
    };
    // Room 1 ends at x = 4 m and room 2 starts one gap further on. The rows bracket the limits
    // without fixing them exactly: the narrowest accepted gap lies above 0.02 m and no higher than
    // 0.05 m, the widest from 0.60 m to below 0.70 m.
    const std::vector<Case> cases = {
        {"0.02 m, under the narrowest gap", 0.02, 0},
        {"0.05 m", 0.05, 1},
        {"0.20 m", 0.20, 1},
        {"0.60 m, above the interior limit", 0.60, 1},
        {"0.70 m, over the widest gap", 0.70, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WallSegments walls =
            auto_interior_wall_segments_v2({rect(1, 0, 0, 4, 4), rect(2, 4 + c.gap_m, 0, 8, 4)}, kScale);
        ASSERT_EQ(static_cast<int>(walls.size()), c.walls);
        if (c.walls == 0)
            continue;
        const WallSegment& w = walls[0];
        EXPECT_NEAR(w.footprint_m, c.gap_m, 1e-9);
        EXPECT_EQ(w.room_ids, (std::vector<int>{1, 2}));
        EXPECT_EQ(w.kind, QStringLiteral("shared"));
        EXPECT_NEAR(polyline_length(w.points), 400.0, 1.0);
        // The wall runs down the middle of the gap: for 0.20 m, x is (4 + 0.1) * 100 = 410.
        for (const Point& p : w.points)
            EXPECT_NEAR(p.x, (4.0 + c.gap_m / 2.0) * kScale, 1e-6);
    }

    // Fewer than two rooms, or no scale: nothing.
    EXPECT_TRUE(auto_interior_wall_segments_v2({rect(1, 0, 0, 4, 4)}, kScale).empty());
    EXPECT_TRUE(auto_interior_wall_segments_v2({rect(1, 0, 0, 4, 4), rect(2, 4.2, 0, 8, 4)}, 0.0).empty());
    // A room standing in the gap covers the footprint: no wall across it.
    const WallSegments blocked = auto_interior_wall_segments_v2(
        {rect(1, 0, 0, 4, 4), rect(2, 4.5, 0, 8, 4), rect(3, 4.05, 0, 4.45, 4)}, kScale);
    // Room 3 leaves 0.05 m free on either side of itself, and those two gaps may give walls of
    // their own. Only a width near 0.5 m would mean that rooms 1 and 2 were paired through room 3.
    for (const WallSegment& w : blocked)
        EXPECT_LT(w.footprint_m, 0.4) << "the 0.5 m gap is taken by room 3";
    EXPECT_FALSE(blocked.empty());
    // A user's wall standing on the gap cuts the record.
    WallSegment user = seg({420, -50}, {420, 450}, 0.3, {});
    // At 0.3 m wide about x = 420 this wall covers 405 to 435, which takes in the record's centre
    // line at 410. It also runs 50 units past both ends of the room edges, so no end piece of the
    // record is left over.
    user.existing_wall = true;
    EXPECT_TRUE(
        auto_interior_wall_segments_v2({rect(1, 0, 0, 4, 4), rect(2, 4.2, 0, 8, 4)}, kScale, {user}).empty());
}

TEST(OppositeEdgeSolver, MatchesItsEveryPairSearch)
{
    std::vector<RoomArea> rooms;
    int id = 1;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col) {
            // Gaps of 0.10, 0.15, 0.20 and 0.25 m alternate over the grid. Each is taken off the
            // room's own far sides, so the first room ends at x = 3.9 and its neighbour starts at
            // 4.0.
            const double gap = 0.1 + 0.05 * ((row + col) % 4);
            rooms.push_back(rect(id++, col * 4.0, row * 3.0, col * 4.0 + 4.0 - gap, row * 3.0 + 3.0 - gap));
        }
    const WallSegments indexed = auto_interior_wall_segments_v2(rooms, kScale);
    WallSegments plain;
    {
        // The object is handed to nobody, so it can only act by being alive during the call. The
        // braces end its life before the comparison.
        PlainNeighbourSearch every_pair;
        plain = auto_interior_wall_segments_v2(rooms, kScale);
    }
    // The 4 by 5 grid has 16 side-by-side pairs and 15 pairs across the rows, so more than 20
    // records are due. This floor also keeps two empty lists from passing as equal.
    EXPECT_GT(indexed.size(), 20u);
    EXPECT_EQ(indexed, plain);
}

TEST(OppositeEdgeBridges, CloseDoorSizedBreaksOfOneLine)
{
    struct Case
    {
        const char* name;
        WallSegment second;
        bool bridged;
    };
    // The first wall ends at x = 300, so a second one starting at 390 leaves a break of 90 units,
    // or 0.9 m. The next two rows show that a break can be too long (1.3 m) or too short (0.05 m).
    // The last three keep the 0.9 m break and change one property each, since rooms, width and
    // line must all agree.
    const std::vector<Case> cases = {
        {"0.9 m apart", seg({390, 0}, {600, 0}, 0.2), true},
        {"1.3 m apart", seg({430, 0}, {600, 0}, 0.2), false},
        {"0.05 m apart", seg({305, 0}, {600, 0}, 0.2), false},
        {"other rooms", seg({390, 0}, {600, 0}, 0.2, {1, 3}), false},
        {"other width", seg({390, 0}, {600, 0}, 0.25), false},
        {"another line", seg({390, 30}, {600, 30}, 0.2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WallSegments in = {seg({0, 0}, {300, 0}, 0.2), c.second};
        const WallSegments out = bridge_auto_wall_opening_gaps_v2(in, kScale);
        // Bridges are appended after the untouched input, so the first two records keep their
        // places whether or not a third follows.
        ASSERT_EQ(out.size(), c.bridged ? 3u : 2u);
        EXPECT_EQ(out[0], in[0]);
        EXPECT_EQ(out[1], in[1]);
        if (c.bridged) {
            EXPECT_EQ(out[2].points, (PointList{{300, 0}, {390, 0}}));
            EXPECT_EQ(out[2].room_ids, in[0].room_ids);
            EXPECT_DOUBLE_EQ(out[2].footprint_m, 0.2);
        }
    }
    const WallSegments one = {seg({0, 0}, {300, 0}, 0.2)};
    EXPECT_EQ(bridge_auto_wall_opening_gaps_v2(one, kScale), one);
}

TEST(RoomOverlapShare, ShareOfTheFootprintOverTheRooms)
{
    const std::optional<Shape> rooms =
        valid_polygon_shape(PointList{{0, -100}, {200, -100}, {200, 0}, {0, 0}});
    ASSERT_TRUE(rooms.has_value());
    const Shape empty;
    struct Case
    {
        const char* name;
        Point p1;
        Point p2;
        double width_m;
        const Shape* rooms;
        double scale;
        double share;
    };
    // The rooms fill y from -100 to 0. A 0.2 m wall along y = 0 covers -10 to 10, so half of it
    // lies over them; started at x = 100 it also has half its length past their end at 200, giving
    // 0.5 * 0.5 = 0.25. A missing or empty union gives 0. A footprint with no scale, width or
    // length gives 1, and those rows stand clear of the rooms, where a real footprint would give
    // 0, so the two answers cannot be confused.
    const std::vector<Case> cases = {
        {"half over the rooms", {0, 0}, {200, 0}, 0.2, &*rooms, kScale, 0.5},
        {"a quarter over them", {100, 0}, {300, 0}, 0.2, &*rooms, kScale, 0.25},
        {"clear of them", {0, 50}, {200, 50}, 0.2, &*rooms, kScale, 0.0},
        {"no union", {0, 0}, {200, 0}, 0.2, nullptr, kScale, 0.0},
        {"empty union", {0, 0}, {200, 0}, 0.2, &empty, kScale, 0.0},
        {"no scale", {0, 50}, {200, 50}, 0.2, &*rooms, 0.0, 1.0},
        {"no width", {0, 50}, {200, 50}, 0.0, &*rooms, kScale, 1.0},
        {"no length", {0, 50}, {0, 50}, 0.2, &*rooms, kScale, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(room_wall_footprint_room_overlap_ratio(c.p1, c.p2, c.width_m, c.rooms, c.scale), c.share,
                    1e-9);
    }
}

// A page with rooms, a gross area, a footprint, a Room Perimeter and an earlier automatic wall.
struct Page
{
    ProjectState state;
    // These four are positions in state.items, as Measurement::item_idx expects, not measurement
    // ids. Tests may append items but must not reorder them.
    int room_item = 0;
    int gross_item = 0;
    int footprint_item = 0;
    int perimeter_item = 0;

    Page()
    {
        state.current_pdf = kPdf;
        state.current_page = 0;
        state._next_measurement_id = 1;
        auto item = [this](const char* name, const char* kind) {
            Item i;
            i.name = QString::fromLatin1(name);
            i.typ = QStringLiteral("Area");
            i.area_kind = QString::fromLatin1(kind);
            state.items.push_back(i);
            return static_cast<int>(state.items.size()) - 1;
        };
        room_item = item("Rooms", "room");
        gross_item = item("Gross Area", "gross");
        footprint_item = item("Wall width", "wall_footprint");
        perimeter_item = item("Room Perimeter", "normal");
    }
    // Stores only the outline: the id inside shape is ignored, which is why callers pass 0, and
    // the returned id is the next one of the project's counter. Ids therefore rise in the order of
    // the calls.
    int area(int item, const RoomArea& shape)
    {
        Measurement m;
        m.id = state._next_measurement_id++;
        m.item_idx = item;
        m.pdf_path = kPdf;
        m.typ = QStringLiteral("Area");
        m.points = shape.points;
        state.measurements.push_back(m);
        return m.id;
    }
};

TEST(RoomWallsCapture, GrossAreasAndFootprintsAreNeverRooms)
{
    Page page;
    const int a = page.area(page.room_item, rect(0, 0, 0, 4, 4));
    const int b = page.area(page.room_item, rect(0, 4.2, 0, 8, 4));
    const int c = page.area(page.room_item, rect(0, 0, 4.2, 4, 8));
    const int gross = page.area(page.gross_item, rect(0, -0.3, -0.3, 8.3, 8.3));
    const int footprint = page.area(page.footprint_item, rect(0, 4, 0, 4.2, 4));
    // Reaches y = 4.1 m, so it encloses a and b but not c, which starts at 4.2 m.
    const int perimeter = page.area(page.perimeter_item, rect(0, -0.1, -0.1, 8.1, 4.1));
    auto ids = [](const std::vector<RoomArea>& rooms) {
        std::vector<int> out;
        for (const RoomArea& r : rooms)
            out.push_back(r.id);
        return out;
    };
    struct Case
    {
        const char* name;
        std::set<int> selected;
        std::vector<int> rooms;
        std::vector<int> perimeters;
        bool all_rooms;
        int selected_areas;
    };
    // An empty selection, or one without a room or perimeter, falls back to all rooms with a count
    // of 0; the id 999 belongs to nothing on the page. The gross area is dropped from the count,
    // so three selected ids give 2, while a perimeter does count, giving 3. A perimeter on its own
    // brings in the rooms it encloses, here a and b, and is not used at all unless it is selected.
    const std::vector<Case> cases = {
        {"nothing selected", {}, {a, b, c}, {}, true, 0},
        {"two rooms and the gross area", {a, b, gross}, {a, b}, {}, false, 2},
        {"a footprint alone", {footprint}, {a, b, c}, {}, true, 0},
        {"rooms with their perimeter", {a, b, perimeter}, {a, b}, {perimeter}, false, 3},
        {"the perimeter alone", {perimeter}, {a, b}, {perimeter}, false, 1},
        {"a wall id", {999}, {a, b, c}, {}, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const RoomWallsCapture capture = capture_room_walls_input(page.state, k.selected, kScale);
        EXPECT_EQ(ids(capture.input.rooms), k.rooms);
        EXPECT_EQ(ids(capture.input.perimeters), k.perimeters);
        EXPECT_EQ(capture.uses_all_rooms, k.all_rooms);
        EXPECT_EQ(capture.selected_area_count, k.selected_areas);
        // Perimeter candidates never hold gross areas, footprints or perimeters.
        EXPECT_EQ(ids(capture.input.perimeter_candidates), (std::vector<int>{a, b, c}));
    }

    // With the gross area on the page and nothing selected, the solver still finds the walls.
    const RoomWallsCapture all = capture_room_walls_input(page.state, {}, kScale);
    const RoomGapResult solved = wall_segments_from_room_area_gaps(all.input);
    // Both walls are about 4 m long, 8 m together, and b and c only meet corner to corner. The 7.5
    // m floor leaves room for trimmed ends.
    double length = 0.0;
    for (const WallSegment& w : solved.segments)
        length += polyline_length(w.points);
    EXPECT_GT(length, 7.5 * kScale) << "the walls between a and b and between a and c";
    // Taken as a room, the gross area would swallow every one of them.
    RoomGapInput with_gross = all.input;
    with_gross.rooms.push_back(rect(gross, -0.3, -0.3, 8.3, 8.3));
    EXPECT_TRUE(wall_segments_from_room_area_gaps(with_gross).segments.empty());
}

TEST(RoomWallsCapture, APerimeterSelectedWithItsRoomsAddsItsResidualWalls)
{
    Page page;
    const int a = page.area(page.room_item, rect(0, 0, 0, 4, 4));
    const int b = page.area(page.room_item, rect(0, 4.2, 0, 8, 4));
    // The perimeter reaches 0.25 m beyond the rooms on the left: a residual strip there.
    const int perimeter = page.area(page.perimeter_item, rect(0, -0.25, 0, 8, 4));
    const RoomGapResult with = wall_segments_from_room_area_gaps(
        capture_room_walls_input(page.state, {a, b, perimeter}, kScale).input);
    const RoomGapResult without =
        wall_segments_from_room_area_gaps(capture_room_walls_input(page.state, {a, b}, kScale).input);
    // The strip spans x from -25 to 0, so its centre line is at -12.5. Both ends must lie within 2
    // units of it, which rules out a wall that merely starts there.
    auto residual_near_left = [](const WallSegments& walls) {
        return std::count_if(walls.begin(), walls.end(), [](const WallSegment& w) {
            return w.points.size() >= 2 && std::abs(w.points[0].x + 12.5) < 2.0 &&
                   std::abs(w.points.back().x + 12.5) < 2.0;
        });
    };
    EXPECT_EQ(residual_near_left(without.segments), 0);
    EXPECT_EQ(residual_near_left(with.segments), 1);
    EXPECT_GT(with.segments.size(), without.segments.size());
}

TEST(RoomWallsCapture, AStripRunningThroughTheRoomsCutsNoWall)
{
    // The perimeter's empty strips form one piece: the band on the left joins the gaps between a, b
    // and c. Its one straight record runs through the rooms; the wall between a and b stays whole.
    Page page;
    const int a = page.area(page.room_item, rect(0, 0, 0, 4, 3.5));
    const int b = page.area(page.room_item, rect(0, 4.24, 0, 8, 3.5));
    // This room is left out of the selection below, yet it bounds the gap under a and b.
    page.area(page.room_item, rect(0, 0, 3.74, 8, 6));
    const int perimeter = page.area(page.perimeter_item, rect(0, -0.3, 0, 8, 6));
    const WallSegments walls = wall_segments_from_room_area_gaps(
                                   capture_room_walls_input(page.state, {a, b, perimeter}, kScale).input)
                                   .segments;
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_NEAR(walls[0].footprint_m, 0.24, 1e-6);
    // A cut where the strip's record crosses would leave the wall short of its 350 units.
    EXPECT_NEAR(polyline_length(walls[0].points), 3.5 * kScale, 1.0);
}

TEST(OppositeEdgeSolver, TakesOnlyRoomItemsThatAreNotExternal)
{
    Page page;
    Item balcony;
    // Kind and type match those of the Rooms item, so the name alone makes this one external.
    balcony.name = QStringLiteral("Balcony");
    balcony.typ = QStringLiteral("Area");
    balcony.area_kind = QStringLiteral("room");
    page.state.items.push_back(balcony);
    const int balcony_item = static_cast<int>(page.state.items.size()) - 1;
    const int a = page.area(page.room_item, rect(0, 0, 0, 4, 4));
    page.area(page.gross_item, rect(0, -1, -1, 9, 9));
    page.area(balcony_item, rect(0, 4.2, 0, 8, 4));
    const int b = page.area(page.room_item, rect(0, 0, 4.2, 4, 8));
    std::vector<Measurement> areas = page.state.measurements;
    Measurement orphan = areas[0];
    orphan.id = 77;
    // The page has five items, so this index points past the list. Such an Area has to be skipped
    // before its item is looked up.
    orphan.item_idx = 42;
    areas.push_back(orphan);
    const std::vector<RoomArea> rooms = opposite_edge_solver_rooms(page.state, areas);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0].id, a);
    EXPECT_EQ(rooms[1].id, b);
    const WallSegments walls = auto_interior_wall_segments_v2(rooms, kScale);
    // Only the 0.2 m gap between a and b remains. Had the balcony been taken, its 0.2 m gap beside
    // a would have given a second wall.
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0].room_ids, (std::vector<int>{a, b}));
}

TEST(RoomWallsDuplicates, RecordsOverAnExistingAutomaticWallAreLeftOut)
{
    const WallSegments existing = {seg({0, 0}, {400, 0}, 0.2, {})};
    struct Case
    {
        const char* name;
        WallSegment record;
        bool kept;
    };
    // The share is measured against the record: the piece from 100 to 200 covers only a quarter of
    // the existing wall but lies wholly inside it, and is dropped. Of the shifted walls, 240 to
    // 640 shares 160 of 400 units (0.4) and goes, while 280 to 680 shares 120 (0.3) and stays. The
    // crossing wall shares a 20 by 20 square, 0.05 of its footprint. The existing wall lists no
    // rooms, so rooms play no part in the match.
    const std::vector<Case> cases = {
        {"the same wall", seg({0, 0}, {400, 0}, 0.2), false},
        {"a piece inside it", seg({100, 0}, {200, 0}, 0.2), false},
        {"overlapping 0.4 of it", seg({240, 0}, {640, 0}, 0.2), false},
        {"overlapping 0.3 of it", seg({280, 0}, {680, 0}, 0.2), true},
        {"beside it", seg({0, 30}, {400, 30}, 0.2), true},
        {"crossing it", seg({200, -200}, {200, 200}, 0.2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drop_records_over_existing_walls({c.record}, existing, kScale).size(), c.kept ? 1u : 0u);
    }
    // A second run on a page with automatic walls lays none of them again.
    Page page;
    page.area(page.room_item, rect(0, 0, 0, 4, 4));
    page.area(page.room_item, rect(0, 4.2, 0, 8, 4));
    const RoomWallsCapture first = capture_room_walls_input(page.state, {}, kScale);
    const WallSegments records = wall_segments_from_room_area_gaps(first.input).segments;
    ASSERT_FALSE(records.empty());
    const AddedRoomWalls added = add_room_walls(page.state, records, kScale, 3.0);
    ASSERT_FALSE(added.created_ids.empty());
    // Captured again after the walls were stored, because the filter below compares against what
    // this capture reads back from the page.
    const RoomWallsCapture second = capture_room_walls_input(page.state, {}, kScale);
    EXPECT_EQ(second.existing_auto_walls.size(), added.created_ids.size());
    const WallSegments again = wall_segments_from_room_area_gaps(second.input).segments;
    EXPECT_TRUE(drop_records_over_existing_walls(again, second.existing_auto_walls, kScale).empty());
}

TEST(RoomWallsAdd, AddsMarkedWallsBesideTheOthersAndMakesEveryWidthsItem)
{
    Page page;
    Item user_wall;
    user_wall.name = QStringLiteral("Masonry");
    user_wall.typ = QStringLiteral("Wall");
    page.state.items.push_back(user_wall);
    Measurement earlier;
    earlier.id = page.state._next_measurement_id++;
    earlier.item_idx = static_cast<int>(page.state.items.size()) - 1;
    earlier.pdf_path = kPdf;
    earlier.typ = QStringLiteral("Wall");
    earlier.points = {{0, 900}, {400, 900}};
    earlier.auto_wall = true;
    page.state.measurements.push_back(earlier);

    // The records are, in order, a 4 m wall, one only 0.04 m long, one without width, and a 2 m
    // wall. Only the first and last can become walls.
    const WallSegments records = {seg({0, 0}, {400, 0}, 0.2), seg({0, 100}, {4, 100}, 0.6),
                                  seg({0, 200}, {0, 300}, 0.0), seg({0, 300}, {200, 300}, 0.2)};
    EXPECT_TRUE(records_give_walls(records, kScale));
    EXPECT_FALSE(records_give_walls({records[1], records[2]}, kScale));
    const AddedRoomWalls added = add_room_walls(page.state, records, kScale, 2.5);
    ASSERT_EQ(added.created_ids.size(), 2u);
    // The two 0.2 m records share one item and the 0.6 m record makes the other; the record
    // without width makes none.
    EXPECT_EQ(added.items_touched, 2);
    const auto item_named = [&](const char* name) {
        return std::find_if(page.state.items.begin(), page.state.items.end(),
                            [name](const Item& i) { return i.name == QLatin1String(name); });
    };
    // The 0.6 m record is 0.04 m long: no wall, but its item stands.
    EXPECT_NE(item_named("Wall width 0.60 m"), page.state.items.end());
    ASSERT_NE(item_named("Wall width 0.20 m"), page.state.items.end());
    EXPECT_DOUBLE_EQ(item_named("Wall width 0.20 m")->height, 2.5);
    int walls = 0;
    for (const Measurement& m : page.state.measurements) {
        if (m.typ != QLatin1String("Wall"))
            continue;
        ++walls;
        EXPECT_TRUE(m.auto_wall);
    }
    EXPECT_EQ(walls, 3) << "the earlier automatic wall stays";
    const Measurement& first =
        *std::find_if(page.state.measurements.begin(), page.state.measurements.end(),
                      [&](const Measurement& m) { return m.id == added.created_ids[0]; });
    // A wall's value is its face area, length times height: 4 m * 2.5 m = 10.
    EXPECT_NEAR(first.value, 4.0 * 2.5, 1e-9);
}

} // namespace
} // namespace kelvoran::walls
