// Which Wall or Facade an opening belongs to, and the re-link of every opening after the geometry
// changed.

#include "kelvoran/openings/opening_link_tools.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_engine.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvoran {
namespace {

const QString kPdf = QStringLiteral("embedded://plan.pdf#0123456789ab");
const QString kOtherPdf = QStringLiteral("embedded://other.pdf#ba9876543210");

Measurement shape(int id, const QString& typ, PointList points, const QString& pdf = kPdf, int page = 0)
{
    Measurement m;
    m.id = id;
    m.typ = typ;
    m.pdf_path = pdf;
    m.page_index = page;
    m.points = std::move(points);
    return m;
}

Measurement wall(int id, PointList points, int page = 0)
{
    return shape(id, QStringLiteral("Wall"), std::move(points), kPdf, page);
}

PointList square(double x0, double y0, double size)
{
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

Measurement facade(int id, PointList outline, double value = 0.0)
{
    Measurement m = shape(id, QStringLiteral("Facade"), std::move(outline));
    m.value = value;
    return m;
}

Measurement with_hole(Measurement m, PointList hole)
{
    m.holes = std::vector<PointList>{std::move(hole)};
    return m;
}

Measurement excluded(Measurement m)
{
    m.exclude_opening_links = true;
    return m;
}

Measurement opening(int id, Point at, std::optional<int> link, int page = 0)
{
    Measurement m = shape(id, QStringLiteral("Count"), {at}, kPdf, page);
    m.opening_kind = QStringLiteral("window");
    m.opening_link_mid = link;
    m.value = 1.0;
    return m;
}

TEST(NearestWallForOpening, ParentRule)
{
    const Measurement far_wall = wall(20, {{300.0, 0.0}, {300.0, 100.0}});
    struct Case
    {
        const char* name;
        std::vector<Measurement> measurements;
        Point point;
        std::optional<int> expected;
        // Scene units per metre of the PDF; 0 for none.
        double scale = 100.0;
        // The footprint width of the walls' item (m); 0 for a wall of no width, whose band is 0.15 m.
        double wall_width = 0.0;
    };
    const std::vector<Case> cases{
        {"nested facades: the smaller",
         {facade(1, square(0, 0, 1000)), facade(2, square(100, 100, 200))},
         {150, 150},
         2},
        {"equal areas: the lower id",
         {facade(9, square(0, 0, 100)), facade(4, square(0, 0, 100))},
         {50, 50},
         4},
        {"1.5 units outside the outline", {facade(1, square(0, 0, 100)), far_wall}, {101.5, 50}, 1},
        {"near the closing edge", {facade(1, square(0, 0, 100)), far_wall}, {-1.5, 50}, 1},
        {"2.5 units outside the outline",
         {facade(1, square(0, 0, 100)), far_wall},
         {102.5, 50},
         20,
         100.0,
         3.0},
        {"inside a hole",
         {with_hole(facade(1, square(0, 0, 100)), square(40, 40, 20)), far_wall},
         {50, 50},
         20,
         100.0,
         3.0},
        {"a two-point hole is no hole",
         {with_hole(facade(1, square(0, 0, 100)), {{0, 0}, {90, 90}}), far_wall},
         {50, 50},
         1},
        {"a facade wins over a wall through the point",
         {wall(2, {{0, 50}, {100, 50}}), facade(1, square(0, 0, 100))},
         {50, 50},
         1},
        {"a wall 50 m away is no parent", {wall(3, {{5000, 0}, {5000, 100}})}, {0, 0}, std::nullopt},
        {"within 0.15 m of a wall of no width", {wall(3, {{0, 0}, {100, 0}})}, {50, 14.9}, 3},
        {"past 0.15 m of a wall of no width", {wall(3, {{0, 0}, {100, 0}})}, {50, 15.1}, std::nullopt},
        {"within a 0.3 m wall's width", {wall(3, {{0, 0}, {100, 0}})}, {50, 29.9}, 3, 100.0, 0.3},
        {"past a 0.3 m wall's width", {wall(3, {{0, 0}, {100, 0}})}, {50, 30.1}, std::nullopt, 100.0, 0.3},
        {"at least 2 units", {wall(3, {{0, 0}, {100, 0}})}, {50, 1.9}, 3, 10.0},
        {"8 units without a scale", {wall(3, {{0, 0}, {100, 0}})}, {50, 7.9}, 3, 0.0},
        {"past 8 units without a scale", {wall(3, {{0, 0}, {100, 0}})}, {50, 8.1}, std::nullopt, 0.0},
        {"the nearest segment of any wall",
         {wall(5, {{0, 40}, {0, 400}, {400, 400}}), wall(6, {{0, 0}, {-30, 0}})},
         {50, 390},
         5},
        {"no closing segment on a wall",
         {wall(5, {{0, 0}, {100, 0}, {100, 100}}), wall(6, {{60, 60}, {60, 200}})},
         {10, 70},
         6,
         100.0,
         1.0},
        {"a finish layer is never the parent",
         {excluded(wall(7, {{0, 1}, {100, 1}})), wall(8, {{0, 90}, {100, 90}})},
         {50, 0},
         8,
         100.0,
         1.0},
        {"nor an excluded facade",
         {excluded(facade(1, square(0, 0, 100))), far_wall},
         {50, 50},
         20,
         100.0,
         3.0},
        {"equal distances: the earlier wall",
         {wall(12, {{0, 10}, {100, 10}}), wall(11, {{0, -10}, {100, -10}})},
         {50, 0},
         12},
        {"only other pages and PDFs",
         {wall(13, {{0, 0}, {100, 0}}, 1), shape(14, "Wall", {{0, 0}, {9, 0}}, kOtherPdf)},
         {50, 0},
         std::nullopt},
        {"a one-point wall", {wall(15, {{0, 0}})}, {0, 0}, std::nullopt},
        {"no candidates", {}, {0, 0}, std::nullopt},
        // Without a scale the stored areas decide; with one the outlines do.
        {"stored areas without a scale",
         {facade(1, square(0, 0, 1000), 5.0), facade(2, square(100, 100, 200), 50.0)},
         {150, 150},
         1,
         0.0},
        {"a facade without an area sorts last",
         {facade(1, square(0, 0, 1000), 5.0), facade(2, square(100, 100, 200))},
         {150, 150},
         1,
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectState state;
        state._pdf_state.set_scale(kPdf, c.scale);
        Item walls;
        walls.typ = QStringLiteral("Wall");
        walls.footprint_thickness = c.wall_width;
        state.items = {walls};
        state.measurements = c.measurements;
        EXPECT_EQ(nearest_wall_for_opening(state, kPdf, 0, c.point), c.expected);
    }
}

class OpeningRelinkTest : public ::testing::Test
{
protected:
    OpeningRelinkTest()
    {
        state._pdf_state.set_scale(kPdf, 50.0);
        // Walls 1.5 m wide: 75 units either side of their lines.
        Item walls;
        walls.typ = QStringLiteral("Wall");
        walls.footprint_thickness = 1.5;
        state.items = {walls};
        Measurement marker = shape(30, QStringLiteral("Count"), {{100, 20}});
        marker.opening_link_mid = 1;
        Measurement pointless = opening(14, {0, 0}, 77);
        pointless.points.clear();
        state.measurements = {wall(1, {{0, 0}, {1000, 0}}),
                              wall(2, {{0, 500}, {1000, 500}}),
                              excluded(wall(3, {{0, 15}, {1000, 15}})),
                              opening(10, {100, 20}, std::nullopt),
                              opening(11, {100, 450}, 1),
                              opening(12, {100, 20}, 1, 3),
                              marker,
                              pointless};
        state._opening_links_dirty = true;
    }

    std::optional<int> link_of(int id) const
    {
        for (const Measurement& m : state.measurements) {
            if (m.id == id)
                return m.opening_link_mid;
        }
        ADD_FAILURE() << "no measurement " << id;
        return std::nullopt;
    }

    Measurement& measurement(int id)
    {
        for (Measurement& m : state.measurements) {
            if (m.id == id)
                return m;
        }
        throw std::out_of_range("no such measurement");
    }

    ProjectState state;
};

TEST_F(OpeningRelinkTest, EveryOpeningGetsItsParentAgain)
{
    const OpeningRelinkResult result = refresh_opening_links(state);
    EXPECT_TRUE(result.relinked);
    EXPECT_FALSE(state._opening_links_dirty);
    // The finish layer at 5 units is nearer to opening 10 than wall 1, but never a parent.
    EXPECT_EQ(link_of(10), 1);
    EXPECT_EQ(link_of(11), 2);
    // A page without walls has no parent, whatever was stored.
    EXPECT_EQ(link_of(12), std::nullopt);
    // Neither a measurement that is no opening nor an opening without a point is touched.
    EXPECT_EQ(link_of(30), 1);
    EXPECT_EQ(link_of(14), 77);
    EXPECT_EQ(result.changed, 3);
    EXPECT_EQ(result.parent_ids, (std::set<int>{1, 2}));

    // The walls move: opening 10 now sits in wall 2, and opening 11 in no wall at all.
    measurement(2).points = {{0, 30}, {1000, 30}};
    measurement(1).points = {{0, -400}, {1000, -400}};
    const OpeningRelinkResult moved = refresh_opening_links(state);
    EXPECT_EQ(link_of(10), 2);
    EXPECT_EQ(link_of(11), std::nullopt);
    EXPECT_EQ(moved.changed, 2);
    EXPECT_EQ(moved.parent_ids, (std::set<int>{1, 2}));
}

TEST_F(OpeningRelinkTest, NoWallsAnywhereKeepsTheStoredLinks)
{
    // Walls of one point cannot be parents: the stored links and the dirty flag stay.
    measurement(1).points = {{0, 0}};
    measurement(2).points.clear();
    measurement(3).points.resize(1);
    const OpeningRelinkResult result = refresh_opening_links(state);
    EXPECT_FALSE(result.relinked);
    EXPECT_TRUE(state._opening_links_dirty);
    EXPECT_EQ(link_of(11), 1);
    EXPECT_EQ(link_of(12), 1);

    // A finish layer alone still counts as geometry: the openings are relinked, to no parent.
    measurement(3).points = {{0, 15}, {1000, 15}};
    EXPECT_TRUE(refresh_opening_links(state).relinked);
    EXPECT_EQ(link_of(10), std::nullopt);
    EXPECT_EQ(link_of(11), std::nullopt);
    EXPECT_FALSE(state._opening_links_dirty);
}

// A plan with one wall drawn, the exterior one (20 m, 0.3 m thick, 3 m high, counted net), two doors
// in it and three doors 2.5 to 3.4 m inside the building: only the two in the wall are linked to it
// and deducted from it; the other three stay unlinked and the relink reports them so.
TEST(OpeningWallBand, OnlyTheDoorsInTheWallAreDeductedFromIt)
{
    constexpr double px = 50.0;
    ProjectState state;
    state._pdf_state.set_scale(kPdf, px);
    Item exterior;
    exterior.name = QStringLiteral("Exterior wall");
    exterior.typ = QStringLiteral("Wall");
    exterior.height = 3.0;
    exterior.footprint_thickness = 0.3;
    exterior.wall_use_net = true;
    Item doors;
    doors.name = QStringLiteral("Door");
    doors.typ = QStringLiteral("Count");
    state.items = {exterior, doors};
    Measurement outer = wall(1, {{0, 0}, {20 * px, 0}});
    state.measurements = {outer};
    const auto door = [&state](int id, double x_m, double y_m) {
        Measurement m = opening(id, {x_m * px, y_m * px}, 1);
        m.item_idx = 1;
        m.opening_kind = QStringLiteral("door");
        m.opening_width = 0.9;
        m.opening_height = 2.1;
        state.measurements.push_back(m);
    };
    door(10, 2.0, 0.1);
    door(11, 10.0, -0.28);
    door(12, 6.0, 2.5);
    door(13, 12.0, 3.0);
    door(14, 16.0, 3.4);

    const RelinkAllOutcome outcome = relink_all_openings(state);
    EXPECT_EQ(outcome.checked, 5);
    EXPECT_EQ(outcome.unlinked, 3);
    std::vector<std::optional<int>> links;
    for (const Measurement& m : state.measurements) {
        if (!m.opening_kind.isEmpty())
            links.push_back(m.opening_link_mid);
    }
    EXPECT_EQ(links, (std::vector<std::optional<int>>{1, 1, std::nullopt, std::nullopt, std::nullopt}));

    QuantityCache cache;
    const QuantityEngine engine(state, cache);
    const WallFace face = engine.wall_face(state.measurements.front(), state.items.front());
    EXPECT_NEAR(face.gross, 60.0, 1e-9);
    EXPECT_NEAR(face.net, 60.0 - 2 * 0.9 * 2.1, 1e-9);

    // The full re-link of a project opened, an undo or an import keeps to the same rule.
    for (Measurement& m : state.measurements)
        m.opening_link_mid = 1;
    refresh_opening_links(state);
    EXPECT_EQ(state.measurements[3].opening_link_mid, std::nullopt);
    EXPECT_EQ(state.measurements[1].opening_link_mid, 1);
}

} // namespace
} // namespace kelvoran
