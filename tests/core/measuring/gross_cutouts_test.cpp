#include "kelvoran/measuring/gross_cutouts.h"

#include <gtest/gtest.h>

using namespace kelvoran;

namespace {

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

class GrossCutoutTest : public ::testing::Test
{
protected:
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
        ms = {area(1, 0, rect(0, 0, 1000, 1000)), area(2, 1, rect(1000 - inside, 0, 100, 100))};
        EXPECT_EQ(link(1).has_value(), linked) << inside;
        EXPECT_EQ(ms[0].holes.has_value(), linked) << inside;
        EXPECT_EQ(ms[1].cutout_parent_mid.has_value(), linked) << inside;
    }
    ASSERT_EQ(ms[1].cutout_parent_mid, 1);
    EXPECT_EQ(ms[1].cutout_hole_index, 0);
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
    ms[0].points = rect(0, 0, 1000, 190);
    ms[0].holes.reset();
    ms[2].cutout_parent_mid.reset();
    EXPECT_EQ(link(2), 1u) << "90 % against 100 %";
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

} // namespace
