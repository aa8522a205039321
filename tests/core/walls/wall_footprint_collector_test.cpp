// Stored wall footprints: the Areas planned from shapes (one per distinct outline and holes), the
// page's tool-made footprints and automatic walls replaced by a new run while the user's own
// footprints stay, substitute gross outlines from the rooms, and the room-gap collector.

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/walls/wall_footprint_collector.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelvoran::walls {
namespace {

constexpr double kPx = 100.0;

Shape box(double x0, double y0, double x1, double y1)
{
    std::optional<Shape> s = valid_polygon_shape(
        PointList{{x0 * kPx, y0 * kPx}, {x1 * kPx, y0 * kPx}, {x1 * kPx, y1 * kPx}, {x0 * kPx, y1 * kPx}});
    // A helper that returns a value cannot use the fatal ASSERT macros, so a bad outline is
    // reported here and an empty Shape lets the test run on.
    EXPECT_TRUE(s.has_value());
    return s ? *s : Shape{};
}

PointList box_points(double x0, double y0, double x1, double y1)
{
    return {{x0 * kPx, y0 * kPx}, {x1 * kPx, y0 * kPx}, {x1 * kPx, y1 * kPx}, {x0 * kPx, y1 * kPx}};
}

TEST(FootprintAreaDrafts, OneAreaPerOutlineAndHolesToTwoDecimals)
{
    // Outlines are matched on coordinates rounded to two decimals of a scene unit: 0.001 rounds to
    // 0.00 and falls together with this shape, while 0.01 stays distinct and gives a second draft.
    const Shape a = box(0, 0, 4, 0.2);
    // The same outline moved by less than half a hundredth of a unit.
    const std::optional<Shape> nudged =
        valid_polygon_shape(PointList{{0.001, 0.0}, {400.0, 0.0}, {400.0, 20.0}, {0.001, 20.0}});
    // Moved by a whole hundredth: another key.
    const std::optional<Shape> moved =
        valid_polygon_shape(PointList{{0.01, 0.0}, {400.0, 0.0}, {400.0, 20.0}, {0.01, 20.0}});
    ASSERT_TRUE(nudged && moved);
    EXPECT_EQ(footprint_area_drafts_from_shapes({a, *nudged}, kPx, FootprintShapeReading::WholeShapes).size(),
              1U);
    EXPECT_EQ(footprint_area_drafts_from_shapes({a, *moved}, kPx, FootprintShapeReading::WholeShapes).size(),
              2U);

    // A hole is kept and its area left out of the value.
    const std::optional<Shape> framed =
        valid_polygon_shape(Polygon{box_points(0, 0, 2, 2), {box_points(0.2, 0.2, 1.8, 1.8)}});
    ASSERT_TRUE(framed);
    const std::vector<FootprintAreaDraft> holed =
        footprint_area_drafts_from_shapes({*framed}, kPx, FootprintShapeReading::WholeShapes);
    ASSERT_EQ(holed.size(), 1U);
    ASSERT_TRUE(holed[0].holes.has_value());
    ASSERT_EQ(holed[0].holes->size(), 1U);
    EXPECT_EQ(holed[0].holes->front().size(), 4U);
    EXPECT_EQ(holed[0].points.size(), 4U);
    // The outer square of 4 m² less the 1.6 m hole of 2.56 m² leaves 1.44 m².
    EXPECT_NEAR(holed[0].value_m2, 4.0 - 1.6 * 1.6, 1e-9);
    // An outline without holes carries no list at all, rather than an empty one.
    EXPECT_FALSE(
        footprint_area_drafts_from_shapes({a}, kPx, FootprintShapeReading::WholeShapes)[0].holes.has_value());

    // A two-part shape is skipped whole, or taken part by part.
    const std::optional<Shape> two = unary_union({box(0, 0, 4, 0.2), box(0, 1, 4, 1.2)});
    ASSERT_TRUE(two);
    EXPECT_TRUE(footprint_area_drafts_from_shapes({*two}, kPx, FootprintShapeReading::WholeShapes).empty());
    // The two strips are 0.8 m apart, so their union stays in two parts and each part becomes a
    // draft of its own.
    EXPECT_EQ(footprint_area_drafts_from_shapes({*two}, kPx, FootprintShapeReading::EveryPart).size(), 2U);
    EXPECT_TRUE(footprint_area_drafts_from_shapes({a}, 0.0, FootprintShapeReading::EveryPart).empty());
}

class StoredFootprintsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pdf = add_pdf_bytes(state._pdf_state, write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, {}}}),
                            QStringLiteral("Plan.pdf"))
                  .key;
        state._pdf_state.set_scale(pdf, kPx);
        state.current_pdf = pdf;
        state.current_page = 0;
        Item footprint;
        footprint.name = QStringLiteral("Wall width");
        footprint.typ = QStringLiteral("Area");
        footprint.area_kind = QStringLiteral("wall_footprint");
        Item wall;
        wall.name = QStringLiteral("Wall width 0.30 m");
        wall.typ = QStringLiteral("Wall");
        state.items = {footprint, wall};
        // Starts above the ids the tests assign by hand (1 to 4), so new Areas are recognisable as
        // 10 and up.
        state._next_measurement_id = 10;
    }
    // marked sets auto_wall, the flag that tells a tool-made footprint from the user's own. The
    // Area goes to item 0, the footprint item, unless the caller changes item_idx afterwards.
    Measurement area(int id, PointList points, bool marked, int page = 0)
    {
        Measurement m;
        m.id = id;
        m.item_idx = 0;
        m.typ = QStringLiteral("Area");
        m.pdf_path = pdf;
        m.page_index = page;
        m.points = std::move(points);
        m.auto_wall = marked;
        return m;
    }
    ProjectState state;
    QString pdf;
};

TEST_F(StoredFootprintsTest, ARunReplacesOnlyTheFootprintsAndWallsTheToolsMade)
{
    // The user's footprint (1), a tool-made one (2), one of another page (3), an automatic wall (4).
    state.measurements = {area(1, box_points(0, 5, 3, 5.2), false), area(2, box_points(0, 0, 3, 0.2), true),
                          area(3, box_points(0, 0, 3, 0.2), true, 1)};
    Measurement wall;
    wall.id = 4;
    wall.item_idx = 1;
    wall.typ = QStringLiteral("Wall");
    wall.pdf_path = pdf;
    wall.points = {{0, 10}, {300, 10}};
    wall.auto_wall = true;
    state.measurements.push_back(wall);

    const std::vector<FootprintAreaDraft> drafts = footprint_area_drafts_from_shapes(
        {box(0, 0, 4, 0.2), box(4, 0, 4.3, 3)}, kPx, FootprintShapeReading::WholeShapes);
    // Run for page 0: the marked footprint 2 and the automatic wall 4 go, while 1 stays for being
    // unmarked and 3 for lying on page 1. The survivors keep their order and the new Areas follow,
    // which is why index 2 below is the first draft, 4 m * 0.2 m = 0.8 m².
    const StoredFootprints first = store_wall_footprint_areas(state, drafts, 0);
    EXPECT_EQ(first.footprints_removed, 1);
    EXPECT_EQ(first.walls_removed, 1);
    EXPECT_EQ(first.created_ids, (std::vector<int>{10, 11}));
    std::vector<int> ids;
    for (const Measurement& m : state.measurements)
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 10, 11}));
    const Measurement& made = state.measurements[2];
    EXPECT_TRUE(made.auto_wall);
    EXPECT_EQ(made.item_idx, 0);
    EXPECT_EQ(made.typ, QStringLiteral("Area"));
    EXPECT_NEAR(made.value, 0.8, 1e-9);

    // The second run takes the first one's two, never the user's.
    const StoredFootprints second = store_wall_footprint_areas(state, drafts, 0);
    EXPECT_EQ(second.footprints_removed, 2);
    EXPECT_EQ(second.walls_removed, 0);
    ids.clear();
    for (const Measurement& m : state.measurements)
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 12, 13}));
}

TEST_F(StoredFootprintsTest, TheCollectorsRoomsLeaveOutFootprintsAndUnusableOutlines)
{
    Item rooms;
    rooms.name = QStringLiteral("Rooms");
    rooms.typ = QStringLiteral("Area");
    rooms.area_kind = QStringLiteral("room");
    // A copy of the room item with another name, which is enough to make its Areas external. The
    // collector keeps such rooms and flags them, whereas opposite_edge_solver_rooms leaves them
    // out.
    Item balcony = rooms;
    balcony.name = QStringLiteral("Balcony");
    state.items.push_back(rooms);
    state.items.push_back(balcony);
    Measurement room = area(1, box_points(0, 0, 4, 4), false);
    room.item_idx = 2;
    Measurement outside = area(2, box_points(4.3, 0, 8, 4), false);
    outside.item_idx = 3;
    // One coordinate that is not a number makes the whole outline unusable, so the Area is dropped
    // although its item is a room.
    Measurement broken = area(3, {{0, 0}, {std::nan(""), 10}, {10, 10}}, false);
    broken.item_idx = 2;
    // A footprint is never a room.
    state.measurements = {room, outside, broken, area(4, box_points(4, 0, 4.3, 4), true)};
    const std::vector<FootprintGapRoom> captured = capture_footprint_gap_rooms(state);
    ASSERT_EQ(captured.size(), 2U);
    EXPECT_EQ(captured[0].area.id, 1);
    EXPECT_FALSE(captured[0].external);
    EXPECT_EQ(captured[1].area.id, 2);
    EXPECT_TRUE(captured[1].external);
}

TEST(SyntheticGrossAreas, RoomsCloserThanTheClosingDistanceShareOneOutline)
{
    auto room = [](int id, double x0, double x1) {
        Measurement m;
        m.id = id;
        m.typ = QStringLiteral("Area");
        m.points = box_points(x0, 0, x1, 4);
        return m;
    };
    // Two rooms 2.0 m apart share an outline although the distance is 1.25 m, because it counts
    // from both sides: grown by 1.25 m each, rooms meet across up to 2.5 m. At 3.0 m they stay
    // apart and give two outlines.
    struct Case
    {
        double apart_m;
        std::vector<int> ids;
    };
    // At 100 units per metre 1.25 m is 125 units, more than the 48-unit floor.
    for (const Case& c : {Case{2.0, {-100000}}, Case{3.0, {-100000, -100001}}}) {
        const std::vector<Measurement> gross = synthetic_gross_areas_from_rooms(
            {room(1, 0, 4), room(2, 4 + c.apart_m, 8 + c.apart_m)}, kPx, "plan", 2);
        std::vector<int> ids;
        double total = 0.0;
        for (const Measurement& g : gross) {
            ids.push_back(g.id);
            total += g.value;
            // No stored item stands behind these outlines, and their ids count down from -100000,
            // clear of the project's positive ones.
            EXPECT_EQ(g.item_idx, -1);
            EXPECT_EQ(g.page_index, 2);
            EXPECT_EQ(g.typ, QStringLiteral("Area"));
        }
        EXPECT_EQ(ids, c.ids) << c.apart_m;
        // A joined outline includes the strip between the rooms, (8 + 2) * 4 = 40 m²; separate
        // ones hold just the rooms, 2 * 16 = 32 m².
        if (c.ids.size() == 1)
            EXPECT_NEAR(total, (8 + c.apart_m) * 4, 0.05) << c.apart_m;
        else
            EXPECT_NEAR(total, 32.0, 0.05) << c.apart_m;
    }
    EXPECT_TRUE(synthetic_gross_areas_from_rooms({}, kPx, "plan", 0).empty());
    EXPECT_TRUE(synthetic_gross_areas_from_rooms({room(1, 0, 4)}, 0.0, "plan", 0).empty());
}

TEST(RoomGapCollector, FootprintsLieBetweenTheRoomsAndTheBalanceStaysEmpty)
{
    auto room = [](int id, double x0, double y0, double x1, double y1) {
        return FootprintGapRoom{RoomArea{id, box_points(x0, y0, x1, y1), {}}, false};
    };
    // Three rooms: two walls of 0.3 and 0.2 m between them.
    const std::vector<FootprintGapRoom> rooms = {room(1, 0, 0, 4, 4), room(2, 4.3, 0, 8.3, 4),
                                                 room(3, 0, 4.2, 8.3, 7)};
    const CollectedFootprints collected = auto_wall_footprint_shapes_for_rooms(rooms, kPx);
    ASSERT_FALSE(collected.shapes.empty());
    EXPECT_FALSE(collected.balance.has_value());
    std::vector<Shape> room_shapes;
    for (const FootprintGapRoom& r : rooms)
        room_shapes.push_back(*footprint_gap_room_shape(r.area));
    // Joined into one shape so that a footprint is tested against all the rooms at once.
    const std::optional<Shape> all_rooms = unary_union(room_shapes);
    ASSERT_TRUE(all_rooms);
    double total = 0.0;
    for (const Shape& s : collected.shapes) {
        const std::optional<Shape> over = shape_intersection(s, *all_rooms);
        ASSERT_TRUE(over);
        // Up to 0.001 m² of overlap passes, which leaves room for rounding along shared edges.
        EXPECT_LT(over->area() / (kPx * kPx), 1e-3);
        total += s.area() / (kPx * kPx);
    }
    // The 0.3 m wall of 4 m and the 0.2 m wall of 8.3 m, joined at the T.
    EXPECT_NEAR(total, 0.3 * 4.0 + 0.2 * 8.3, 0.1);
    EXPECT_TRUE(auto_wall_footprint_shapes_for_rooms({}, kPx).shapes.empty());
    EXPECT_TRUE(auto_wall_footprint_shapes_for_rooms({room(1, 0, 0, 4, 4)}, kPx).shapes.empty());
}

} // namespace
} // namespace kelvoran::walls
