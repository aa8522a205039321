/*
 * Checks which measurement a press on the plan picks, and that a prebuilt index gives the same
 * answer as a scan of the list. The fixture holds items, measurements and a scope of PDF, page,
 * hidden, isolated and reviewed entries; a test fills the list, adjusts the scope and asks by
 * point. Further tests choose among the graphics found under a point, pair a cut-out with its
 * area, and find the nearest line. The last part generates a large mixed list, probes it at many
 * points and compares both ways of picking after each edit. An index describes the list as it was
 * when built, so it has to be built anew after a change.
 */
#include "kelvoran/measuring/measurement_pick.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace kelvoran;

namespace {

PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// The page index keeps its default, which the scope's page 0 matches; a test that needs another
// page sets it afterwards.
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

    // Measurements refer to these by position, so their order matters: 0 and 4 are areas, 1 the
    // wall, 2 the marker item and 3 the cut-out. The hidden and isolated sets hold the same
    // positions.
    std::vector<Item> items{item_of("Area"), item_of("Wall"), item_of("Count"), item_of("Cutout"),
                            item_of("Area")};
    std::vector<Measurement> measurements;
    PickScope scope{QStringLiteral("pdf"), 0, {}, {}, {}};
};

TEST_F(PickTest, MarkersBeforeCutoutsBeforeLinesBeforeAreas)
{
    // The marker is 3 units from (500, 500) while the wall runs right through it, so kind goes
    // before distance. At y = 504 the wall is 4 units away and reached, at 507 it is 7 away and
    // the area answers.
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
    // Measurements 2 and 3 both cover 90000 square units against 1000000 for the first. Between
    // equal ones the earlier in the list wins.
    measurements = {on_page(1, 0, "Area", rect(0, 0, 1000, 1000)),
                    on_page(2, 4, "Roof", rect(100, 100, 300, 300)),
                    on_page(3, 0, "Area", rect(100, 100, 300, 300))};
    EXPECT_EQ(pick(200, 200), 2);
    EXPECT_EQ(pick(800, 800), 1);
}

TEST_F(PickTest, EdgesAndHoles)
{
    Measurement area = on_page(1, 0, "Area", rect(0, 0, 1000, 1000));
    // The first hole spans 400 to 600 both ways; the second has two points, encloses nothing and
    // must not disturb the test.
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
    // Size 30 reaches 34, but the reach is bounded both ways: 60 gets no more than 44 and 1 still
    // gets 8. Size 0 reaches 11, further than size 1, so it is not treated as a very small marker.
    // Probing 0.1 to either side fixes the border.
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
    // Each begins with the measurement's id as text, then says whether it is a label, then gives
    // its role. The page image has an empty id.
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
    // The expected number is a position in the collected list, not an id. A picked measurement
    // wins even from below another's label, and if its graphics lie elsewhere its first one is
    // chosen. Otherwise the list is walked from the front, past the selection outline, wall
    // footprint and hole outline. Label 2 leads to item 4 and fails an isolation of item 0, while
    // the unknown id 77 has no item to test and is accepted.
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
    // A twin must have the same outline. With one corner 2 units off there is no match, and the
    // cut-out stays its own primary.
    moved[2].x += 2.0;
    struct Case
    {
        const char* name;
        std::vector<Measurement> list;
        int id;
        std::optional<std::size_t> expected;
    };
    // Results are positions in the list: for id 6, position 2 holds measurement 7 on item 1.
    // Measurement 5 has the same outline and comes earlier but belongs to item 2, so it is passed
    // over.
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
    // Position 5 is past the end of the three items and must give nothing.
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
    // No measurement here belongs to item 4, so applying the isolation would rule out each line.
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

// Zoomed out, the scene-unit reaches shrink under a pixel: 5 screen pixels at the view's scale
// take over for lines, markers and the nearest line; zoomed in, the scene units stay.
TEST_F(PickTest, ReachIsNeverUnderFiveScreenPixels)
{
    // The reach is 5 pixels divided by the scale: 5 / 0.1 = 50 units, and a scale of -2 counts by
    // its magnitude. Zero, NaN and infinity give 0, which leaves the scene-unit reaches in force.
    EXPECT_DOUBLE_EQ(screen_pick_reach(0.1), 50.0);
    EXPECT_DOUBLE_EQ(screen_pick_reach(-2.0), 2.5);
    for (const double broken :
         {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(screen_pick_reach(broken), 0.0) << broken;

    measurements = {on_page(1, 1, "Wall", {{0, 0}, {1000, 0}}), on_page(2, 2, "Count", {{3000, 0}}),
                    on_page(3, 0, "Area", rect(0, 100, 1000, 1000))};
    struct Case
    {
        const char* name;
        double view_scale;
        Point at;
        std::optional<int> expected;
        std::optional<int> nearest_line;
    };
    // At 0.13 the reach is about 38.5 units: 3 pixels are 23.1 units and hit, 6 pixels are 46.2
    // and miss. At scale 4 it would be 1.25, so the larger scene-unit values, 6 for a line and 11
    // for this marker, apply. The area starts at y = 100, clear of the points that must miss; the
    // last probe lies 30.8 units inside it and far from the wall.
    const std::vector<Case> cases = {
        {"no view: the line's 6 units", 0.0, {500, 20}, std::nullopt, std::nullopt},
        {"fit zoom of a big sheet: 3 px beside the wall", 0.13, {500, 3.0 / 0.13}, 1, 1},
        {"fit zoom: 6 px beside is beyond reach", 0.13, {500, 6.0 / 0.13}, std::nullopt, std::nullopt},
        {"zoomed in: 6 units still reach", 4.0, {500, 5.9}, 1, 1},
        {"zoomed in: beyond 6 units nothing", 4.0, {500, -6.5}, std::nullopt, std::nullopt},
        {"fit zoom: 4 px beside a marker", 0.13, {3000, 4.0 / 0.13}, 2, std::nullopt},
        {"zoomed in: the marker's own reach", 4.0, {3000, 10.5}, 2, std::nullopt},
        {"an area is picked inside it alone", 0.13, {500, 100 + 4.0 / 0.13}, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        scope.screen_reach = screen_pick_reach(c.view_scale);
        EXPECT_EQ(pick(c.at.x, c.at.y), c.expected) << c.name;
        const PickIndex index(measurements, scope.pdf_path, scope.page_index);
        EXPECT_EQ(measurement_at_point(measurements, items, scope, c.at, index), c.expected) << c.name;
        EXPECT_EQ(linear_measurement_near_point(measurements, scope, c.at), c.nearest_line) << c.name;
    }
}

} // namespace

namespace {

// A take-off of every kind the pick ranks (outlines with holes, lines, markers, openings, cut-outs,
// a type it never picks), on two pages and another PDF, with broken and huge coordinates among it.
std::vector<Measurement> mixed_takeoff(unsigned seed)
{
    // A fixed seed repeats the numbers with one standard library, but the standard leaves the
    // distributions' algorithm open, so another library may give other shapes. Assertions must not
    // lean on exact positions.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> at(-50.0, 1050.0);
    std::uniform_real_distribution<double> size(0.5, 120.0);
    const char* kinds[] = {"Area", "Roof", "Wall", "Linear", "Count", "Cutout", "Facade", "Dimension"};
    std::vector<Measurement> out;
    for (int n = 0; n < 600; ++n) {
        const double x = at(random), y = at(random), s = size(random);
        const char* typ = kinds[n % 8];
        PointList points;
        if (QLatin1String(typ) == QLatin1String("Count"))
            points = {{x, y}};
        else if (QLatin1String(typ) == QLatin1String("Wall") || QLatin1String(typ) == QLatin1String("Linear"))
            points = {{x, y}, {x + s, y + s / 3}, {x + s, y - s}};
        else
            points = rect(x, y, s, s * 0.7);
        Measurement m = on_page(n + 1, n % 5, typ, std::move(points));
        m.page_index = n % 11 == 0 ? 1 : 0;
        if (n % 13 == 0)
            m.pdf_path = QStringLiteral("other");
        if (n % 17 == 0)
            m.opening_kind = QStringLiteral("window");
        // This holds for each 24th entry, which is an Area. The hole ends at 7/12 of the width and
        // at half the height, so it stays inside an outline 0.7 s high.
        if (n % 8 == 0 && n % 3 == 0)
            m.holes = std::vector<PointList>{rect(x + s / 4, y + s / 4, s / 3, s / 4)};
        out.push_back(std::move(m));
    }
    // None of the positions 40 to 43 divides by 11 or 13, so these four stay on page 0 of the main
    // PDF, where the scan and the index both meet them.
    out[40].points[0].x = std::numeric_limits<double>::quiet_NaN();
    out[41].points[1].y = std::numeric_limits<double>::infinity();
    out[42].points = {{1e300, 1e300}, {1e300 + 1e290, 1e300}, {1e300, 2e300}};
    out[43].points.clear();
    return out;
}

// The points a test picks at: spread over the page and beyond it, on the measurements' own
// corners and edges, and not numbers at all.
std::vector<Point> probe_points(const std::vector<Measurement>& measurements, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> at(-120.0, 1200.0);
    std::vector<Point> out;
    for (int i = 0; i < 1500; ++i)
        out.push_back({at(random), at(random)});
    for (std::size_t i = 0; i < measurements.size(); i += 3) {
        for (const Point& p : measurements[i].points) {
            out.push_back(p);
            // Points at the border of a reach, where a coarse preselection would first part from
            // exact distances: one line tolerance to the right and, next, 11 units up, the reach
            // of a marker of size 0.
            out.push_back({p.x + kLinePickTolerance, p.y});
            out.push_back({p.x, p.y - 11.0});
        }
    }
    out.push_back({std::numeric_limits<double>::quiet_NaN(), 10.0});
    out.push_back({1e300, 1e300});
    return out;
}

class PickIndexTest : public PickTest
{
protected:
    // Every probe answered through a fresh index of the scope's page as by the plain scan.
    void expect_index_answers_as_scan(const char* when, const PickAdmit& admit = {})
    {
        const PickIndex index(measurements, scope.pdf_path, scope.page_index);
        // An index that does not fit is passed over, so without this check the scan could end up
        // compared with itself. A failing ASSERT leaves this helper, but the calling test goes on.
        ASSERT_TRUE(index.built_for(measurements, scope.pdf_path, scope.page_index));
        int found = 0;
        for (const Point& p : probe_points(measurements, 5)) {
            const std::optional<int> plain = measurement_at_point(measurements, items, scope, p, admit);
            ASSERT_EQ(measurement_at_point(measurements, items, scope, p, index, admit), plain)
                << when << " at " << p.x << ", " << p.y;
            found += plain ? 1 : 0;
        }
        // Two empty answers agree as well, so a minimum of hits keeps the comparison from passing
        // on misses alone.
        EXPECT_GT(found, 200) << when << ": the probes must hit something";
    }
};

TEST_F(PickIndexTest, AnswersAsTheScanOnEveryKindPageFocusAndAfterEdits)
{
    items[2].count_marker_size = 60.0; // the widest marker reach
    measurements = mixed_takeoff(3);
    expect_index_answers_as_scan("as made");

    scope.hidden_items = {1};
    scope.isolated_items = {0, 2, 3};
    expect_index_answers_as_scan("hidden and isolated items");
    expect_index_answers_as_scan("an admit", [](const Measurement& m) { return m.id % 2 == 0; });
    // A whole new scope also drops the hidden and isolated items set above.
    scope = PickScope{QStringLiteral("pdf"), 1, {}, {}, {}};
    expect_index_answers_as_scan("the other page");
    scope = PickScope{QStringLiteral("pdf"), 0, {}, {}, {}};
    // Zoomed far out the reach spans many of the index's cells.
    scope.screen_reach = screen_pick_reach(0.08);
    expect_index_answers_as_scan("a reach of 5 pixels at a far zoom");
    // The reach of 5 / 0.08 = 62.5 units would otherwise stay in force for the edits below.
    scope.screen_reach = 0.0;

    // Edits as the plan makes them, each followed by a fresh index.
    for (Measurement& m : measurements) {
        for (Point& p : m.points)
            p = {p.x * 0.9 + 40.0, p.y + 25.0};
    }
    expect_index_answers_as_scan("all moved");
    measurements.erase(measurements.begin() + 100, measurements.begin() + 180);
    measurements.push_back(on_page(9001, 0, "Area", rect(0, 0, 1000, 1000)));
    measurements.push_back(on_page(9002, 2, "Count", {{500, 500}}));
    expect_index_answers_as_scan("some removed, some added");
    // These change fields in place while the list's length and coordinates stay as they are. The
    // Cutout at position 5 becomes a Count that still has four points.
    measurements[5].typ = QStringLiteral("Count");
    measurements[6].page_index = 1;
    measurements[7].pdf_path = QStringLiteral("other");
    expect_index_answers_as_scan("a type, a page and a PDF changed");
}

TEST_F(PickIndexTest, AnIndexOfOtherMeasurementsOrAnotherPageIsPassedOver)
{
    measurements = {on_page(1, 0, "Area", rect(0, 0, 100, 100))};
    const PickIndex index(measurements, scope.pdf_path, scope.page_index);
    const PickIndex other_page(measurements, scope.pdf_path, 1);
    EXPECT_FALSE(other_page.built_for(measurements, scope.pdf_path, 0));
    EXPECT_EQ(measurement_at_point(measurements, items, scope, {50, 50}, other_page), 1);

    // The list grew after the index was built: the index no longer speaks for it.
    measurements.reserve(64);
    measurements.push_back(on_page(2, 2, "Count", {{500, 500}}));
    EXPECT_FALSE(index.built_for(measurements, scope.pdf_path, scope.page_index));
    EXPECT_EQ(measurement_at_point(measurements, items, scope, {500, 500}, index), 2);

    // A page without measurements, and a list without any, give nothing near any point.
    const std::vector<Measurement> none;
    const PickIndex empty(none, scope.pdf_path, 0);
    // The one stale entry shows that near replaces the vector's contents and does not append to
    // them.
    std::vector<std::size_t> near{7};
    empty.near({1, 1}, near);
    EXPECT_TRUE(near.empty());
    EXPECT_EQ(measurement_at_point(none, items, scope, {1, 1}, empty), std::nullopt);
}

} // namespace
