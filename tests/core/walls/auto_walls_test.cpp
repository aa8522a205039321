// The project side of Auto Walls on a take-off state: the width items, the user's walls that block,
// and a run put in place of the page's earlier automatic walls with the links other measurements
// hold to them.

#include "kelvoran/project/project_state.h"
#include "kelvoran/walls/auto_walls.h"

#include <gtest/gtest.h>

namespace kelvoran::walls {
namespace {

// Checks item naming and reuse, blocker collection, and the replacement of a page's automatic
// walls against small hand-built project states. The two helpers below fill in items and
// measurements, and a measurement points to its item by position in the item list, so the order of
// both lists matters in each test. Coordinates are scene units at 100 to the metre: a line of 300
// units is a 3 m wall.
const QString kPdf = QStringLiteral("embedded://plan.pdf#0123456789ab");
constexpr double kScale = 100.0;

Item item(const QString& name, const QString& typ, double thickness = 0.0)
{
    Item i;
    i.name = name;
    i.typ = typ;
    i.thickness = thickness;
    return i;
}

// The default page 0 matches the page that on_page makes current; passing 1 puts a measurement on
// another page of the same document.
Measurement measurement(int id, int item_idx, const QString& typ, PointList points, int page = 0)
{
    Measurement m;
    m.id = id;
    m.item_idx = item_idx;
    m.typ = typ;
    m.pdf_path = kPdf;
    m.page_index = page;
    m.points = std::move(points);
    return m;
}

void on_page(ProjectState& state)
{
    state.current_pdf = kPdf;
    state.current_page = 0;
    // Starting at 100 keeps new ids clear of the hand-numbered fixtures, 1 to 6, so a created wall
    // cannot be mistaken for an old one.
    state._next_measurement_id = 100;
}

TEST(AutoWallItems, NamesColoursAndTakeOver)
{
    struct Case
    {
        double width;
        const char* system;
        const char* name;
    };
    // Widths show two decimals. 0.125 is exact in binary and so a true tie; it is expected to go
    // to the even digit, 0.12, where rounding half up would give 0.13. In imperial, 0.25 / 0.3048
    // gives 0.82 ft.
    const std::vector<Case> cases = {
        {0.25, "metric", "Wall width 0.25 m"},    {0.244, "metric", "Wall width 0.24 m"},
        {0.246, "metric", "Wall width 0.25 m"},   {0.125, "metric", "Wall width 0.12 m"},
        {0.25, "imperial", "Wall width 0.82 ft"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(auto_wall_item_name(wall_width_key(c.width), QString::fromLatin1(c.system)),
                  QString::fromUtf8(c.name));
    }

    // Both items share a name, but only the second is of type Wall, so a lookup by name alone
    // would wrongly return index 0.
    std::vector<Item> items = {item("Wall width 0.30 m", "Area"), item("Wall width 0.30 m", "Wall")};
    items[1].opacity = 80;
    items[1].unit_price = 12.5;
    const int first =
        ensure_room_wall_item(items, "Wall width 0.30 m", {1, 2, 3}, 3.0, 0.30, "auto", "metric");
    // The second call must find the same item: colour and height follow the latest call, while
    // opacity and price set beforehand survive.
    const int again =
        ensure_room_wall_item(items, "Wall width 0.30 m", {4, 5, 6}, 2.5, 0.30, "auto", "metric");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(again, 1);
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].color, (Rgb{4, 5, 6}));
    EXPECT_DOUBLE_EQ(items[1].height, 2.5);
    EXPECT_DOUBLE_EQ(items[1].footprint_thickness, 0.30);
    EXPECT_EQ(items[1].opacity, 80);
    EXPECT_DOUBLE_EQ(items[1].unit_price, 12.5);
    EXPECT_TRUE(items[1].wall_use_net);

    // No item has this name, so one is appended at index 2 with the defaults for a new item.
    const int fresh =
        ensure_room_wall_item(items, "Wall width 0.82 ft", {1, 1, 1}, 3.0, 0.25, "auto", "imperial");
    EXPECT_EQ(fresh, 2);
    EXPECT_EQ(items[2].unit, QStringLiteral("ft²"));
    EXPECT_EQ(items[2].opacity, 55);
}

TEST(AutoWallBlockers, UserWallsBlockAtTheFloorWidthFinishLayersNever)
{
    ProjectState state;
    on_page(state);
    Item finish = item("Finish layer", "Wall", 0.02);
    finish.wall_draw_mode = QStringLiteral("finish_layer");
    state.items = {item("Partition", "Wall"), item("Wall width 0.25 m", "Wall", 0.25), finish,
                   item("Block", "Wall", 0.3)};
    state.items[3].footprint_thickness = 0.2;
    // Measurement 3 drops out as a finish layer and 5 because it lies on page 1. Measurement 4
    // ends in a leg of 2 units, 0.02 m, and still yields just one blocker.
    state.measurements = {
        measurement(1, 0, "Wall", {{0, 0}, {300, 0}}),
        measurement(2, 1, "Wall", {{0, 100}, {300, 100}}),
        measurement(3, 2, "Wall", {{0, 200}, {300, 200}}),
        measurement(4, 3, "Wall", {{0, 300}, {300, 300}, {300, 302}}),
        measurement(5, 0, "Wall", {{0, 0}, {300, 0}}, 1),
        measurement(6, 1, "Wall", {{0, 400}, {300, 400}}),
    };
    // A run's own wall does not block; the user's wall in the same automatic item does.
    state.measurements[1].auto_wall = true;
    const WallSegments blockers = existing_wall_blocker_segments(state, kScale);
    ASSERT_EQ(blockers.size(), 3u);
    EXPECT_EQ(blockers[0].source_id, 1);
    // Partition has no thickness, so its blocker gets the 0.025 m floor instead of zero width.
    EXPECT_DOUBLE_EQ(blockers[0].footprint_m, 0.025);
    EXPECT_EQ(blockers[1].source_id, 4);
    // The footprint thickness of 0.2 wins over the item's thickness of 0.3.
    EXPECT_DOUBLE_EQ(blockers[1].footprint_m, 0.2);
    EXPECT_TRUE(blockers[1].existing_wall);
    EXPECT_EQ(blockers[2].source_id, 6);
    EXPECT_DOUBLE_EQ(blockers[2].footprint_m, 0.25);
}

TEST(AutoWallApply, EmptyPlanChangesNothingAndARunReplacesTheLastOne)
{
    ProjectState state;
    on_page(state);
    state.items = {item("Wall width 0.20 m", "Wall", 0.2), item("Door", "Count"), item("Finish", "Wall")};
    state.items[2].wall_draw_mode = QStringLiteral("finish_layer");
    Measurement old = measurement(1, 0, "Wall", {{400, 0}, {400, 300}});
    Measurement door = measurement(2, 1, "Count", {{401, 150}});
    door.opening_kind = QStringLiteral("door");
    door.opening_link_mid = 1;
    Measurement layer = measurement(3, 2, "Wall", {{395, 0}, {395, 300}});
    layer.offset_source_mid = 1;
    Measurement far_layer = measurement(4, 2, "Wall", {{905, 0}, {905, 300}});
    far_layer.offset_source_mid = 6;
    Measurement elsewhere = measurement(5, 0, "Wall", {{400, 0}, {400, 300}}, 1);
    Measurement far_old = measurement(6, 0, "Wall", {{900, 0}, {900, 300}});
    // Only walls carrying this flag are replaced, and wall 5 carries it too, so its survival later
    // rests on its page alone.
    old.auto_wall = elsewhere.auto_wall = far_old.auto_wall = true;
    state.measurements = {old, door, layer, far_layer, elsewhere, far_old};

    // An empty plan must leave walls 1 and 6 in place, although both are automatic and on the
    // current page.
    const AppliedWalls none = apply_interior_walls(state, {}, kScale, 3.0);
    EXPECT_EQ(none.removed, 0);
    EXPECT_EQ(state.measurements.size(), 6u);

    // Only the first segment survives planning: the second is 4 units long, 0.04 m, and the third
    // is 0.6 m wide. The survivor stands 1 unit, 0.01 m, from old wall 1 but 499 units from old
    // wall 6, which decides the links checked at the end.
    const std::vector<PlannedWall> plan =
        plan_interior_walls({WallSegment{{{401, 0}, {401, 300}}, 0.21, {1, 2}, "shared", {}, false},
                             WallSegment{{{0, 0}, {4, 0}}, 0.2, {1, 2}, "shared", {}, false},
                             WallSegment{{{0, 0}, {300, 0}}, 0.6, {1, 2}, "shared", {}, false}},
                            kScale);
    ASSERT_EQ(plan.size(), 1u);
    const AppliedWalls applied = apply_interior_walls(state, plan, kScale, 3.0);
    // Walls 1 and 6 go; the door and finish layers stay.
    EXPECT_EQ(applied.removed, 2);
    ASSERT_EQ(applied.created_ids.size(), 1u);
    const int created = applied.created_ids[0];
    EXPECT_EQ(measurement_with_id(state.measurements, 1), nullptr);
    EXPECT_NE(measurement_with_id(state.measurements, 5), nullptr);
    const Measurement* wall = measurement_with_id(state.measurements, created);
    ASSERT_NE(wall, nullptr);
    EXPECT_TRUE(wall->auto_wall);
    EXPECT_EQ(state.items[static_cast<std::size_t>(wall->item_idx)].name,
              QStringLiteral("Wall width 0.21 m"));
    // 300 units are 3 m, times the height of 3.0 m gives 9.0 m².
    EXPECT_NEAR(wall->value, 9.0, 1e-9);
    // The door names the new wall, the finish layer follows it, the one whose wall has no successor
    // loses its link.
    EXPECT_EQ(measurement_with_id(state.measurements, 2)->opening_link_mid, created);
    EXPECT_EQ(measurement_with_id(state.measurements, 3)->offset_source_mid, created);
    EXPECT_EQ(measurement_with_id(state.measurements, 4)->offset_source_mid, std::nullopt);
}

} // namespace
} // namespace kelvoran::walls
