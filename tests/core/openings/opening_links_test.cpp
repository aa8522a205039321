// Which Wall or Facade an opening belongs to, and the re-link of every opening after the geometry
// changed.

#include "kelvoran/openings/opening_links.h"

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
        {"2.5 units outside the outline", {facade(1, square(0, 0, 100)), far_wall}, {102.5, 50}, 20},
        {"inside a hole",
         {with_hole(facade(1, square(0, 0, 100)), square(40, 40, 20)), far_wall},
         {50, 50},
         20},
        {"a two-point hole is no hole",
         {with_hole(facade(1, square(0, 0, 100)), {{0, 0}, {90, 90}}), far_wall},
         {50, 50},
         1},
        {"a facade wins over a wall through the point",
         {wall(2, {{0, 50}, {100, 50}}), facade(1, square(0, 0, 100))},
         {50, 50},
         1},
        {"a wall 50 m away", {wall(3, {{5000, 0}, {5000, 100}})}, {0, 0}, 3},
        {"the nearest segment of any wall",
         {wall(5, {{0, 40}, {0, 400}, {400, 400}}), wall(6, {{0, 0}, {-30, 0}})},
         {50, 390},
         5},
        {"no closing segment on a wall",
         {wall(5, {{0, 0}, {100, 0}, {100, 100}}), wall(6, {{60, 60}, {60, 200}})},
         {10, 70},
         6},
        {"a finish layer is never the parent",
         {excluded(wall(7, {{0, 1}, {100, 1}})), wall(8, {{0, 90}, {100, 90}})},
         {50, 0},
         8},
        {"nor an excluded facade", {excluded(facade(1, square(0, 0, 100))), far_wall}, {50, 50}, 20},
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

    // The walls move: opening 10 now sits in front of wall 2.
    measurement(2).points = {{0, 30}, {1000, 30}};
    measurement(1).points = {{0, -400}, {1000, -400}};
    const OpeningRelinkResult moved = refresh_opening_links(state);
    EXPECT_EQ(link_of(10), 2);
    EXPECT_EQ(link_of(11), 2);
    EXPECT_EQ(moved.changed, 1);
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

} // namespace
} // namespace kelvoran
