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

TEST_F(PickTest, ItemAtPrefersThePickedMeasurementThenTheFocusRules)
{
    measurements = {on_page(1, 0, "Area", rect(0, 0, 100, 100)), on_page(2, 4, "Area", rect(0, 0, 50, 50))};
    using K = ItemAtChoice::Kind;
    const GraphicUnderPoint outline{QStringLiteral("selection_outline"), false, {}, false};
    const GraphicUnderPoint footprint{QStringLiteral("1"), false, QStringLiteral("wall_footprint"), false};
    const GraphicUnderPoint hole{QStringLiteral("1"), false, QStringLiteral("cutout_hole_outline"), false};
    const GraphicUnderPoint label2{QStringLiteral("2"), true, {}, false};
    const GraphicUnderPoint label_gone{QStringLiteral("77"), true, {}, false};
    const GraphicUnderPoint shape1{QStringLiteral("1"), false, {}, false};
    const GraphicUnderPoint page_image{};
    struct Case
    {
        const char* name;
        std::vector<GraphicUnderPoint> collected;
        std::optional<int> picked;
        bool picked_has_graphic;
        std::set<int> isolated;
        ItemAtChoice expected;
    };
    GraphicUnderPoint picked_shape = shape1;
    picked_shape.of_picked = true;
    const std::vector<Case> cases = {
        {"the picked one's graphic under the point, below others",
         {outline, label2, picked_shape},
         1,
         true,
         {},
         {K::Collected, 2}},
        {"the picked one's graphic elsewhere", {label2, shape1}, 1, true, {}, {K::PickedFirstGraphic, 0}},
        {"picked without graphics falls to the rules",
         {outline, footprint, hole, shape1},
         1,
         false,
         {},
         {K::Collected, 3}},
        {"a label of a pickable measurement",
         {outline, label2, shape1},
         std::nullopt,
         false,
         {},
         {K::Collected, 1}},
        {"a label of an unknown measurement", {label_gone}, std::nullopt, false, {0}, {K::Collected, 0}},
        {"a label outside the isolation is passed over",
         {label2, shape1},
         std::nullopt,
         false,
         {0},
         {K::Collected, 1}},
        {"the page image without a filter",
         {outline, page_image},
         std::nullopt,
         false,
         {},
         {K::Collected, 1}},
        {"no page image under a filter", {outline, page_image}, std::nullopt, false, {0}, {}},
        {"nothing", {}, std::nullopt, false, {}, {}},
    };
    for (const Case& c : cases) {
        scope.isolated_items = c.isolated;
        EXPECT_EQ(item_at(c.collected, c.picked, c.picked_has_graphic, measurements, scope), c.expected)
            << c.name;
    }
}

TEST_F(PickTest, PrimaryOfACutoutIsItsAreaTwin)
{
    // 0: the cut-out item, 1: its Area item of the same name with a sub-component, 2: another Area.
    items = {item_of("Cutout"), item_of("Area"), item_of("Area")};
    items[0].name = items[1].name = items[2].name = QStringLiteral("Shaft");
    items[1].subcomponents.push_back(Json::object());
    const std::function<QString()> link = [] { return QStringLiteral("cutout-area-1-1234"); };
    const PointList hole = rect(10, 10, 20, 20);
    PointList moved = hole;
    moved[2].x += 2.0;
    struct Case
    {
        const char* name;
        std::vector<Measurement> list;
        int id;
        std::optional<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"the twin",
         {on_page(5, 2, "Area", hole), on_page(6, 0, "Cutout", hole), on_page(7, 1, "Area", hole)},
         6,
         2},
        {"a twin with a point moved by 2 is not one",
         {on_page(6, 0, "Cutout", hole), on_page(7, 1, "Area", moved)},
         6,
         0},
        {"an area is its own primary", {on_page(6, 0, "Cutout", hole), on_page(7, 1, "Area", hole)}, 7, 1},
        {"no measurement has the id", {on_page(6, 0, "Cutout", hole)}, 9, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(primary_measurement_for_action(c.list, items, c.id, link), c.expected) << c.name;
    }
    // The name rule linked both items; the link then finds the Area item even after a rename.
    EXPECT_EQ(items[0].cutout_area_link_id, QStringLiteral("cutout-area-1-1234"));
    EXPECT_EQ(items[1].cutout_area_link_id, items[0].cutout_area_link_id);
    EXPECT_TRUE(items[2].cutout_area_link_id.isEmpty());
    items[1].name = QStringLiteral("Renamed");
    EXPECT_EQ(linked_area_item_for_cutout(items, 0, link), 1u);
    EXPECT_EQ(linked_area_item_for_cutout(items, 5, link), std::nullopt);
    EXPECT_TRUE(make_cutout_area_link_id().startsWith(QStringLiteral("cutout-area-")));
}

TEST_F(PickTest, NearestLineIgnoresIsolationButNotHiding)
{
    measurements = {on_page(1, 1, "Wall", {{0, 0}, {100, 0}}), on_page(2, 0, "Linear", {{0, 4}, {100, 4}}),
                    on_page(3, 0, "Linear", {{0, -4}, {100, -4}}),
                    on_page(4, 0, "Area", rect(0, 0, 100, 100))};
    struct Case
    {
        const char* name;
        Point at;
        std::set<int> hidden;
        std::optional<int> expected;
    };
    scope.isolated_items = {4};
    const std::vector<Case> cases = {
        {"the nearest", {50, 1}, {}, 1},
        {"equal distances: the later", {50, 0}, {1}, 3},
        {"just within 6", {50, 9.9}, {}, 2},
        {"beyond 6", {50, 10.1}, {}, std::nullopt},
        {"an area is no line", {50, 50}, {}, std::nullopt},
        {"hidden", {50, 1}, {0, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        scope.hidden_items = c.hidden;
        EXPECT_EQ(linear_measurement_near_point(measurements, scope, c.at), c.expected) << c.name;
    }
}

} // namespace
