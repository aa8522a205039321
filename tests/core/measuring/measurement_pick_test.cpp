#include "kelvoran/measuring/measurement_pick.h"

#include <gtest/gtest.h>

using namespace kelvoran;

namespace {

PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

Measurement on_page(int id, int item, const char* typ, PointList points)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.pdf_path = QStringLiteral("pdf");
    m.typ = QString::fromLatin1(typ);
    m.points = std::move(points);
    return m;
}

Item item_of(const char* typ)
{
    Item item;
    item.typ = QString::fromLatin1(typ);
    return item;
}

class PickTest : public ::testing::Test
{
protected:
    std::optional<int> pick(double x, double y) const
    {
        return measurement_at_point(measurements, items, scope, Point{x, y});
    }

    std::vector<Item> items{item_of("Area"), item_of("Wall"), item_of("Count"), item_of("Cutout"),
                            item_of("Area")};
    std::vector<Measurement> measurements;
    PickScope scope{QStringLiteral("pdf"), 0, {}, {}, {}};
};

TEST_F(PickTest, MarkersBeforeCutoutsBeforeLinesBeforeAreas)
{
    measurements = {on_page(1, 0, "Area", rect(0, 0, 1000, 1000)),
                    on_page(2, 3, "Cutout", rect(100, 100, 200, 200)),
                    on_page(3, 1, "Wall", {{0, 500}, {1000, 500}}), on_page(4, 2, "Count", {{500, 503}})};
    EXPECT_EQ(pick(500, 500), 4) << "the marker on the wall line";
    EXPECT_EQ(pick(700, 504), 3) << "the wall within 6 units";
    EXPECT_EQ(pick(700, 507), 1) << "the area around the wall";
    EXPECT_EQ(pick(150, 150), 2) << "the cut-out inside the area";
    EXPECT_EQ(pick(2000, 2000), std::nullopt);
    // Hidden items are never picked; another page neither.
    scope.hidden_items = {2};
    EXPECT_EQ(pick(500, 500), 3);
    scope.page_index = 1;
    EXPECT_EQ(pick(500, 500), std::nullopt);
}

TEST_F(PickTest, TheSmallerOfNestedAreasAndTheFirstOfEqualOnes)
{
    measurements = {on_page(1, 0, "Area", rect(0, 0, 1000, 1000)),
                    on_page(2, 4, "Roof", rect(100, 100, 300, 300)),
                    on_page(3, 0, "Area", rect(100, 100, 300, 300))};
    EXPECT_EQ(pick(200, 200), 2);
    EXPECT_EQ(pick(800, 800), 1);
}

TEST_F(PickTest, EdgesAndHoles)
{
    Measurement area = on_page(1, 0, "Area", rect(0, 0, 1000, 1000));
    area.holes = std::vector<PointList>{rect(400, 400, 200, 200), {{1, 1}, {2, 2}}};
    measurements = {area};
    EXPECT_EQ(pick(0, 500), 1) << "on the outer edge is inside";
    EXPECT_EQ(pick(500, 500), std::nullopt) << "in the hole";
    EXPECT_EQ(pick(400, 500), std::nullopt) << "on the hole's edge is outside";
    EXPECT_TRUE(measurement_contains_point(area, {300, 300}));
}

TEST_F(PickTest, MarkerReachFollowsTheMarkerSize)
{
    struct Case
    {
        double size;
        double reach;
    };
    for (const Case c : {Case{30, 34}, Case{60, 44}, Case{1, 8}, Case{0, 11}}) {
        items[2].count_marker_size = c.size;
        measurements = {on_page(7, 2, "Count", {{0, 0}})};
        EXPECT_EQ(pick(c.reach - 0.1, 0), 7) << c.size;
        EXPECT_EQ(pick(c.reach + 0.1, 0), std::nullopt) << c.size;
    }
}

TEST_F(PickTest, TheFocusFilter)
{
    measurements = {on_page(1, 0, "Area", rect(0, 0, 1000, 1000)),
                    on_page(2, 4, "Area", rect(100, 100, 100, 100))};
    scope.isolated_items = {0};
    EXPECT_EQ(pick(150, 150), 1) << "only the isolated item";
    // A review picks only what it reviews, whatever is isolated.
    scope.review_ids = {2};
    EXPECT_EQ(pick(150, 150), 2);
    EXPECT_EQ(pick(800, 800), std::nullopt);
}

} // namespace
