// Interior doors found where walls run over rooms: the sampling of one segment, the merging of
// spans, the wall thickness read from an item, and whole pages of rooms and walls with the doors
// and names they give.

#include "kelvoran/auto/auto_openings.h"
#include "kelvoran/project/measurement_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace kelvoran {
namespace {

// 100 scene units per metre: a sampling step of 4 units (4 cm), margins of 2.5, a merge gap of 8
// and a duplicate distance of 18.
constexpr double kScale = 100.0;
const QString kPdf = QStringLiteral("embedded://plan.pdf#0123456789ab");

// --- One segment ------------------------------------------------------------------------------

TEST(DoorSpans, SamplesOfOneSegmentGiveTheCoveredStretches)
{
    // A 5 m segment at this scale is 125 steps of exactly 4 units: samples at 0, 4, 8, ...
    const DoorSearchLimits limits = door_search_limits(kScale);
    struct Case
    {
        const char* name;
        std::function<bool(double)> covered;
        std::vector<DoorSpan> expected;
    };
    // A span reaches half a step, 2 units, beyond its first and last covered sample. Samples 200
    // to 240 thus give 198 to 242. With everything covered, the samples at 0 and 500 fall in the
    // 2.5-unit margins, so 4 and 496 are the outermost and give 2 to 498.
    const std::vector<Case> cases = {
        {"nothing covered", [](double) { return false; }, {}},
        // The first and last samples lie in the end margins: the span stops half a step short.
        {"all covered", [](double) { return true; }, {{2.0, 498.0}}},
        {"one stretch, ends inclusive", [](double t) { return t >= 200.0 && t <= 240.0; }, {{198.0, 242.0}}},
        {"two stretches",
         [](double t) { return (t >= 100.0 && t <= 140.0) || (t >= 300.0 && t <= 320.0); },
         {{98.0, 142.0}, {298.0, 322.0}}},
        {"a failing test counts as outside",
         [](double t) -> bool {
             // The exception must not leave covered_spans. The last sample before it is 248, so
             // the span ends at 250.
             if (t > 250.0)
                 throw std::runtime_error("no answer");
             return t >= 200.0;
         },
         {{198.0, 250.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DoorSpan> spans = covered_spans(500.0, limits, c.covered);
        // The counts must agree first, as the loop indexes both lists by the same i.
        ASSERT_EQ(spans.size(), c.expected.size());
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_NEAR(spans[i].start, c.expected[i].start, 1e-9);
            EXPECT_NEAR(spans[i].end, c.expected[i].end, 1e-9);
        }
    }
}

TEST(DoorSpans, ShortSegmentsStillHaveTwoIntervalsAndNoInsideEnd)
{
    // A 5 unit segment with a 4 unit step: samples at 0, 2.5 and 5 only; the middle one lies
    // beyond the 2-unit margins and is the span's only inside sample.
    const DoorSearchLimits limits = door_search_limits(10.0);
    // At 10 units per metre the step is still 4 units, the same as at 100, so it does not shrink
    // in proportion to the scale.
    ASSERT_DOUBLE_EQ(limits.step, 4.0);
    ASSERT_DOUBLE_EQ(limits.end_margin, 2.0);
    std::vector<double> asked;
    const std::vector<DoorSpan> spans = covered_spans(5.0, limits, [&asked](double t) {
        asked.push_back(t);
        return true;
    });
    // The two end samples are not even asked for, because they lie inside the margins.
    EXPECT_EQ(asked, (std::vector<double>{2.5}));
    ASSERT_EQ(spans.size(), 1u);
    // The half step added on both sides is half of limits.step, 2 units, and not half of the real
    // spacing of 2.5: 2.5 - 2 = 0.5 and 2.5 + 2 = 4.5.
    EXPECT_DOUBLE_EQ(spans[0].start, 0.5);
    EXPECT_DOUBLE_EQ(spans[0].end, 4.5);
    // A length of zero or one that is no number gives no spans, even though the test would accept
    // any sample.
    EXPECT_TRUE(covered_spans(0.0, limits, [](double) { return true; }).empty());
    EXPECT_TRUE(covered_spans(std::nan(""), limits, [](double) { return true; }).empty());
}

TEST(DoorSpans, MergeJoinsCloseSpansAndClampsToTheSegment)
{
    struct Case
    {
        const char* name;
        std::vector<DoorSpan> spans;
        std::vector<DoorSpan> expected;
    };
    // The limit is inclusive: from 50 to 58 is a gap of 8 and merges, 8.5 does not. A merged span
    // takes the larger end, so {20, 30} cannot shorten {10, 90}. Clamping turns {110, 130} into an
    // empty span at 100, which is dropped like {40, 40}.
    const std::vector<Case> cases = {
        {"gap below the merge gap", {{10, 50}, {55, 90}}, {{10, 90}}},
        {"gap exactly the merge gap", {{10, 50}, {58, 90}}, {{10, 90}}},
        {"gap above the merge gap", {{10, 50}, {58.5, 90}}, {{10, 50}, {58.5, 90}}},
        {"a span inside the one before keeps its end", {{10, 90}, {20, 30}}, {{10, 90}}},
        {"three in a row", {{10, 20}, {25, 30}, {35, 40}}, {{10, 40}}},
        {"clamped to the segment", {{-5, 20}, {95, 130}}, {{0, 20}, {95, 100}}},
        {"empty after clamping", {{110, 130}, {40, 40}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments after the spans are the segment length, 100, and the merge gap, 8.
        EXPECT_EQ(merge_door_spans(c.spans, 100.0, 8.0), c.expected);
    }
}

TEST(DoorSearchWallThickness, FromTheItemThenItsNameWithinLimits)
{
    struct Case
    {
        const char* name;
        double footprint;
        double thickness;
        const char* item_name;
        double expected;
    };
    // The order is footprint_thickness, thickness, a size in the name, then 0.12. Zero and
    // not-a-number pass on to the next source. A size outside 0.03 to 1.2 gives the default and
    // not the nearest limit, so "Wall 2 m" yields 0.12. In "Type 2 0.18 m 3 m" the 2 has no m
    // behind it and is skipped.
    const std::vector<Case> cases = {
        {"footprint first", 0.2, 0.3, "Wall 0.5 m", 0.2},
        {"thickness next", 0.0, 0.25, "Wall 0.5 m", 0.25},
        {"name with a decimal comma", 0.0, 0.0, "Wall 0,25 m", 0.25},
        {"name without a blank", 0.0, 0.0, "Brick 0.3m", 0.3},
        {"first number before m", 0.0, 0.0, "Type 2 0.18 m 3 m", 0.18},
        {"name without a size", 0.0, 0.0, "Brick", 0.12},
        {"too thick", 0.0, 0.0, "Wall 2 m", 0.12},
        {"too thin", 0.02, 0.0, "Wall", 0.12},
        {"not a number", std::nan(""), 0.0, "Wall 0.2 m", 0.2},
        {"the lower limit", 0.03, 0.0, "", 0.03},
        {"the upper limit", 1.2, 0.0, "", 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item item;
        item.typ = QStringLiteral("Wall");
        item.footprint_thickness = c.footprint;
        item.thickness = c.thickness;
        item.name = QString::fromLatin1(c.item_name);
        EXPECT_DOUBLE_EQ(door_search_wall_thickness(&item), c.expected);
    }
    // A wall without an item gets the same default as one whose item names no size.
    EXPECT_DOUBLE_EQ(door_search_wall_thickness(nullptr), 0.12);
}

// --- Whole pages ------------------------------------------------------------------------------

enum ItemIndex { kWallItem, kKitchen, kHall, kBalcony, kGross, kWindow, kFootprint };

// A rectangle given in metres.
PointList rect_m(double x0, double y0, double x1, double y1)
{
    return {{x0 * kScale, y0 * kScale},
            {x1 * kScale, y0 * kScale},
            {x1 * kScale, y1 * kScale},
            {x0 * kScale, y1 * kScale}};
}

// Names are read as UTF-8 because some of them hold letters such as õ.
Item item(const char* name, const char* typ)
{
    Item made;
    made.name = QString::fromUtf8(name);
    made.typ = QString::fromLatin1(typ);
    return made;
}

// A small page that the cases can alter freely. The search is run anew by doors() and by names(),
// so changes made after building the page take effect.
struct Page
{
    std::vector<Item> items;
    std::vector<Measurement> measurements;
    std::set<int> hidden;

    // Ids count up from 1, so the measurement at position i has id i + 1. The returned reference
    // points into the vector and may dangle after the next add(), so use it at once.
    Measurement& add(int item_index, const char* typ, PointList points)
    {
        Measurement m;
        m.id = static_cast<int>(measurements.size()) + 1;
        m.item_idx = item_index;
        m.pdf_path = kPdf;
        m.typ = QString::fromLatin1(typ);
        m.points = std::move(points);
        measurements.push_back(std::move(m));
        return measurements.back();
    }

    // The scope asks for page 0 of kPdf. add() leaves page_index at its default, so a case moves a
    // measurement off the page by setting it to 1.
    DoorPageScope scope() const { return {measurements, items, hidden, kPdf, 0}; }
    std::vector<DoorCandidate> doors() const { return door_candidates_on_page(scope(), kScale, 2.1); }
    // The names come in the order of doors(), one for each door, so both lists can be compared
    // position by position.
    std::vector<QString> names() const
    {
        const std::vector<const Measurement*> rooms = visible_room_areas_of_page(scope());
        std::vector<QString> out;
        for (const DoorCandidate& door : doors())
            out.push_back(door_name_from_rooms(door, kScale, rooms, items));
        return out;
    }
};

// A Hall above (y 0 .. 3 m) and a Kitchen below (y 3.12 .. 6 m) a 0.12 m wall whose centre line
// runs at y = 3.06 m from x = 0 to 5 m; a 0.9 m strip of the Kitchen crosses the wall at x 2 .. 2.9.
// The wall runs along +x, so its normal (0, 1) points into the Kitchen.
Page two_rooms()
{
    Page page;
    // The order must match ItemIndex, since the enum values are used as positions in this list.
    page.items = {item("Wall", "Wall"),          item("Kitchen", "Area"),    item("Hall", "Area"),
                  item("Balcony", "Area"),       item("Gross area", "Area"), item("Window", "Count"),
                  item("Wall footprint", "Area")};
    page.items[kWallItem].thickness = 0.12;
    // Cases address these four by position: 0 is the Hall, 1 the Kitchen, 2 the strip and 3 the
    // wall.
    page.add(kHall, "Area", rect_m(0, 0, 5, 3));
    page.add(kKitchen, "Area", rect_m(0, 3.12, 5, 6));
    page.add(kKitchen, "Area", rect_m(2, 2.9, 2.9, 3.2));
    // The line lies in the gap between the rooms, y 3 to 3.12 m, so the strip is the only room
    // area it crosses. Without the strip there is no door.
    page.add(kWallItem, "Wall", {{0, 3.06 * kScale}, {5 * kScale, 3.06 * kScale}});
    return page;
}

TEST(AutoDoors, OneDoorWhereTheWallCrossesAStripOfRoom)
{
    const Page page = two_rooms();
    const std::vector<DoorCandidate> doors = page.doors();
    ASSERT_EQ(doors.size(), 1u);
    const DoorCandidate& door = doors[0];
    EXPECT_EQ(door.measurement_id, 4);
    // The strip covers 200 to 290 along the wall and samples fall on multiples of 4. The last one
    // inside is 288, which puts the end at 290. The start is 198 or 202, depending on whether the
    // edge at 200 counts, so the width is 0.92 or 0.88 m.
    EXPECT_NEAR(door.opening_width_m, 0.9, 0.04); // within one sampling step
    EXPECT_DOUBLE_EQ(door.opening_height_m, 2.1);
    EXPECT_NEAR(door.centroid.x, 2.45 * kScale, 4.0);
    EXPECT_NEAR(door.centroid.y, 3.06 * kScale, 1e-9);
    EXPECT_DOUBLE_EQ(door.width_m, 0.12);
    // The wall thickness in scene units: 0.12 m times 100.
    EXPECT_DOUBLE_EQ(door.width_px, 12.0);
    EXPECT_DOUBLE_EQ(door.n.x, 0.0);
    EXPECT_DOUBLE_EQ(door.n.y, 1.0);
    EXPECT_LT(door.start, door.end);
    EXPECT_EQ(door.source, QStringLiteral("wall_room_overlap"));
    // The room on the side the normal points to is named first, here the Kitchen.
    EXPECT_EQ(page.names(), (std::vector<QString>{QStringLiteral("Door - Kitchen / Hall")}));
}

TEST(AutoDoors, PagesOfRoomsAndWalls)
{
    // names and widths_m run in parallel, one entry for each expected door; both are empty where
    // no door is expected.
    struct Case
    {
        const char* name;
        std::function<void(Page&)> change;
        std::vector<QString> names;
        std::vector<double> widths_m;
    };
    const auto wall_at = [](Page& p, PointList points) { p.add(kWallItem, "Wall", std::move(points)); };
    // One point makes no segment, so the wall yields nothing, while it keeps its place and the
    // positions of the others stay valid.
    const auto drop_wall = [](Page& p) { p.measurements[3].points = {{0, 0}}; };
    // Doors from 0.3 to 3.5 m wide are kept, which is why the 0.25 m strip and the 5 m run give
    // none. Turning the wall round turns its normal too, and with it the order of the two names. A
    // balcony is left out when looking for crossings but can still name a side.
    const std::vector<Case> cases = {
        {"a wall run the other way names the rooms the other way",
         [](Page& p) { std::swap(p.measurements[3].points[0], p.measurements[3].points[1]); },
         {"Door - Hall / Kitchen"},
         {0.9}},
        {"a 5 m run inside one room is too wide for a door",
         [&](Page& p) {
             // The old wall is emptied so that its crossing of the strip does not add a door. The
             // Kitchen is then widened to 6 m so that it covers the whole new run from 0.2 to 5.2
             // m.
             drop_wall(p);
             wall_at(p, {{0.2 * kScale, 4.5 * kScale}, {5.2 * kScale, 4.5 * kScale}});
             p.measurements[1].points = rect_m(0, 3.12, 6, 6);
         },
         {},
         {}},
        {"a crossing of 0.25 m is too narrow",
         [](Page& p) { p.measurements[2].points = rect_m(2, 2.9, 2.25, 3.2); },
         {},
         {}},
        {"two strips 3 cm apart make one door measured over both and the gap",
         [](Page& p) {
             // The strips cover 200 to 240 and 243 to 283. The gap of 3 units is below the merge
             // gap of 8, so one door of 0.83 m results, and the gap is part of its width.
             p.measurements[2].points = rect_m(2, 2.9, 2.4, 3.2);
             p.add(kKitchen, "Area", rect_m(2.43, 2.9, 2.83, 3.2));
         },
         {"Door - Kitchen / Hall"},
         {0.83}},
        {"two strips a metre apart make two doors",
         [](Page& p) { p.add(kKitchen, "Area", rect_m(3.9, 2.9, 4.8, 3.2)); },
         {"Door - Kitchen / Hall", "Door - Kitchen / Hall"},
         {0.9, 0.9}},
        {"a window 15 cm from the door point keeps it away",
         [](Page& p) {
             // The window is 15 units from the door point at y = 306, less than the duplicate
             // distance of 18.
             p.add(kWindow, "Count", {{2.45 * kScale, 3.21 * kScale}}).opening_kind =
                 QStringLiteral("window");
         },
         {},
         {}},
        {"a wall drawn twice gives one door: the second is too near the first",
         [&](Page& p) {
             // The second line runs 1 unit below the first, so its door point is far within 18
             // units of a door found in this same run.
             wall_at(p, {{0, 3.07 * kScale}, {5 * kScale, 3.07 * kScale}});
         },
         {"Door - Kitchen / Hall"},
         {0.9}},
        {"a window 30 cm away does not",
         [](Page& p) {
             // Here the distance is 30 units, beyond the 18, and the door stays.
             p.add(kWindow, "Count", {{2.45 * kScale, 3.36 * kScale}}).opening_kind =
                 QStringLiteral("window");
         },
         {"Door - Kitchen / Hall"},
         {0.9}},
        {"an opening on another page does not count",
         [](Page& p) {
             // This window sits right on the door point, so nothing but its page keeps it from
             // blocking the door.
             Measurement& other = p.add(kWindow, "Count", {{2.45 * kScale, 3.06 * kScale}});
             other.opening_kind = QStringLiteral("window");
             other.page_index = 1;
         },
         {"Door - Kitchen / Hall"},
         {0.9}},
        {"a strip of balcony gives no door of its own",
         [](Page& p) { p.measurements[2].item_idx = kBalcony; },
         {},
         {}},
        {"a balcony beside a room lends its name",
         [](Page& p) { p.measurements[0].item_idx = kBalcony; },
         {"Door - Kitchen / Balcony"},
         {0.9}},
        {"both sides in one room",
         [](Page& p) { p.measurements[0].item_idx = kKitchen; },
         {"Door - Kitchen"},
         {0.9}},
        {"a room's own name comes first",
         [](Page& p) { p.measurements[1].display_name = QStringLiteral("  Kitchen 1.04 "); },
         {"Door - Kitchen 1.04 / Hall"},
         {0.9}},
        {"no room found on either side",
         [](Page& p) {
             // The strip still gives the door, but it reaches no more than 0.16 m to either side
             // of the wall line. The points looked up for the names lie outside it, and with both
             // rooms moved away the name stays bare.
             p.measurements[0].points = rect_m(0, 0, 1, 1);
             p.measurements[1].points = rect_m(0, 5, 1, 6);
         },
         {"Door"},
         {0.9}},
        {"an area without an item counts as a room",
         [](Page& p) { p.measurements[0].item_idx = 99; },
         {"Door - Kitchen / Room"},
         {0.9}},
        {"a hidden room is not a room",
         [](Page& p) {
             // The strip has to go to the Hall first; as part of the Kitchen it would stay visible
             // and still give a door.
             p.measurements[2].item_idx = kHall;
             p.hidden = {kHall};
         },
         {},
         {}},
        {"a hidden wall is searched all the same",
         [](Page& p) { p.hidden = {kWallItem}; },
         {"Door - Kitchen / Hall"},
         {0.9}},
        {"gross areas and wall footprints are not rooms",
         [](Page& p) {
             // Two strips cross the wall here, one of each kind, and neither may count as a room.
             p.measurements[2].item_idx = kGross;
             p.add(kFootprint, "Area", rect_m(3.5, 2.9, 4.4, 3.2));
         },
         {},
         {}},
        {"a room of two points is no room", [](Page& p) { p.measurements[2].points.resize(2); }, {}, {}},
        {"rooms on another page are not searched", [](Page& p) { p.measurements[2].page_index = 1; }, {}, {}},
        {"no wall, no door", drop_wall, {}, {}},
        {"a wall shorter than a door is skipped",
         [](Page& p) {
             // The wall lies wholly inside the strip but is 0.25 m long, less than the narrowest
             // door of 0.3 m.
             p.measurements[3].points = {{2.3 * kScale, 3.06 * kScale}, {2.55 * kScale, 3.06 * kScale}};
         },
         {},
         {}},
        {"a vertex inside the strip splits it: each segment has its own spans",
         [](Page& p) {
             // The vertex at 2.2 m leaves 0.2 m of the strip on the first segment, too narrow for
             // a door, and 0.7 m on the second. Spans are not joined across a vertex; otherwise
             // the width would be 0.9.
             p.measurements[3].points = {
                 {0, 3.06 * kScale}, {2.2 * kScale, 3.06 * kScale}, {5 * kScale, 3.06 * kScale}};
         },
         {"Door - Kitchen / Hall"},
         {0.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page for each case, as the changes are made in place.
        Page page = two_rooms();
        c.change(page);
        const std::vector<DoorCandidate> doors = page.doors();
        ASSERT_EQ(doors.size(), c.widths_m.size());
        for (std::size_t i = 0; i < doors.size(); ++i)
            EXPECT_NEAR(doors[i].opening_width_m, c.widths_m[i], 0.04);
        EXPECT_EQ(page.names(), c.names);
    }
}

// Running the search again must not double the doors. Those made by the first run are openings at
// the very points where the second would put its own, so the duplicate distance rules them out.
TEST(AutoDoors, ASecondRunFindsTheDoorsOfTheFirst)
{
    Page page = two_rooms();
    page.add(kKitchen, "Area", rect_m(3.9, 2.9, 4.8, 3.2));
    const std::vector<DoorCandidate> first = page.doors();
    ASSERT_EQ(first.size(), 2u);
    for (const DoorCandidate& door : first) {
        // The last argument, 4, is the id of the wall in two_rooms(), to which the new door is
        // linked.
        Measurement made = auto_door_measurement(door, QStringLiteral("Door - Kitchen / Hall"), kWindow, kPdf,
                                                 0, QStringLiteral("52"), 4);
        // The id is set here by the same rule as in Page::add(); with five measurements on the
        // page the doors become 6 and 7.
        made.id = static_cast<int>(page.measurements.size()) + 1;
        page.measurements.push_back(made);
    }
    EXPECT_TRUE(page.doors().empty());
}

TEST(AutoDoors, TheDoorMeasurementIsOneInteriorDoorAtTheAnchor)
{
    // The centre and the opening sizes are enough for the measurement; the remaining fields keep
    // their defaults.
    DoorCandidate door;
    door.centroid = {245.0, 306.0};
    door.opening_width_m = 0.9;
    door.opening_height_m = 2.1;
    const Measurement m = auto_door_measurement(door, QStringLiteral("Door - Kitchen / Hall"), 3, kPdf, 2,
                                                QStringLiteral("52"), 7);
    EXPECT_EQ(m.typ, QStringLiteral("Count"));
    EXPECT_EQ(m.points, (PointList{{245.0, 306.0}}));
    EXPECT_EQ(m.item_idx, 3);
    EXPECT_EQ(m.page_index, 2);
    // A door counts as one piece, whatever its width and height.
    EXPECT_DOUBLE_EQ(m.value, 1.0);
    EXPECT_FALSE(m.holes.has_value());
    EXPECT_EQ(m.opening_kind, QStringLiteral("door"));
    EXPECT_DOUBLE_EQ(m.opening_width, 0.9);
    EXPECT_DOUBLE_EQ(m.opening_height, 2.1);
    EXPECT_EQ(m.opening_mode, QStringLiteral("pcs"));
    EXPECT_FALSE(m.opening_include_sill);
    EXPECT_EQ(m.opening_name, QStringLiteral("Door - Kitchen / Hall"));
    EXPECT_EQ(m.opening_evs_class, QStringLiteral("52"));
    EXPECT_EQ(m.opening_link_mid, std::optional<int>(7));
}

TEST(AutoDoors, TheDefaultsOfADoorOverlayTheRememberedOnes)
{
    // The remembered values differ from the door's in kind, width, mode, sill and group, so each
    // overlay shows. The height is absent and has to be added, and the name and label size are not
    // the door's to change.
    const Json remembered = Json::object({{"name", "W1"},
                                          {"kind", "window"},
                                          {"width", 1.2},
                                          {"main_mode", "m2"},
                                          {"include_sill", true},
                                          {"door_group", "exterior"},
                                          {"label_size", 12}});
    const Json door = auto_door_opening_defaults(remembered, 0.9, 2.1);
    EXPECT_EQ(door.value("kind", ""), "door");
    EXPECT_DOUBLE_EQ(door.value("width", 0.0), 0.9);
    EXPECT_DOUBLE_EQ(door.value("height", 0.0), 2.1);
    EXPECT_EQ(door.value("main_mode", ""), "pcs");
    EXPECT_FALSE(door.value("include_sill", true));
    EXPECT_EQ(door.value("door_group", ""), "interior");
    // What the door does not set stays as remembered.
    EXPECT_EQ(door.value("name", ""), "W1");
    EXPECT_EQ(door.value("label_size", 0), 12);
    // Remembered defaults that are no JSON object, here an array, do not stop the door's own
    // values from being set.
    EXPECT_EQ(auto_door_opening_defaults(Json::array(), 1.0, 2.0).value("kind", ""), "door");
}

TEST(AutoDoors, TheRememberedDefaultsComeBackAfterTheDoorItemIsSettled)
{
    const Json remembered = Json::object({{"name", "W1"}, {"kind", "window"}, {"width", 1.2}});
    Json defaults = remembered;
    // The door's values are in place while the callback runs, which it sees through its reference
    // to defaults. Its return value is passed on as the result.
    const int index = with_door_opening_defaults(defaults, 0.9, 2.1, [&defaults] {
        EXPECT_EQ(defaults.value("kind", ""), "door");
        EXPECT_DOUBLE_EQ(defaults.value("width", 0.0), 0.9);
        return 4;
    });
    EXPECT_EQ(index, 4);
    EXPECT_EQ(defaults, remembered);
    // The old defaults must come back when the callback throws as well, and the exception still
    // has to reach the caller.
    EXPECT_THROW(
        with_door_opening_defaults(defaults, 0.9, 2.1, []() -> int { throw std::runtime_error("failed"); }),
        std::runtime_error);
    EXPECT_EQ(defaults, remembered);
}

TEST(AutoDoors, RoomsOfThePageAndTheirNames)
{
    Page page = two_rooms();
    page.items.push_back(item("Room Perimeter", "Area"));
    // The item was just added at the end, so its index is the size less one.
    page.add(static_cast<int>(page.items.size()) - 1, "Area", rect_m(0, 0, 5, 6));
    page.items.push_back(item("Rõdu 2", "Area"));
    page.add(static_cast<int>(page.items.size()) - 1, "Area", rect_m(6, 0, 8, 2));
    page.add(kHall, "Linear", rect_m(0, 0, 1, 1));
    // The list holds pointers to measurements, so nothing may be added to the page while it is in
    // use.
    const std::vector<const Measurement*> rooms = visible_room_areas_of_page(page.scope());
    std::vector<int> ids;
    for (const Measurement* room : rooms)
        ids.push_back(room->id);
    // The perimeter (5) and the line (7) are no rooms; the balcony (6) is one.
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 6}));
    // Position 5 holds id 6, the balcony: it counts as a room in the list above and as outdoors
    // here.
    EXPECT_TRUE(is_balcony_or_terrace(page.measurements[5], page.items));

    struct Case
    {
        Point at;
        const char* expected;
    };
    // The point at y 3.1 m lies between the Hall, which ends at 3, and the main Kitchen outline,
    // which begins at 3.12, so the strip has to supply the name. The last point is in no room and
    // gives an empty name.
    const std::vector<Case> cases = {
        {{1 * kScale, 1 * kScale}, "Hall"},
        // The strip comes after the Hall in the list but the Hall does not hold this point.
        {{2.5 * kScale, 3.1 * kScale}, "Kitchen"},
        {{7 * kScale, 1 * kScale}, "Rõdu 2"},
        {{9 * kScale, 1 * kScale}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(room_name_for_opening_side(c.at, rooms, page.items), QString::fromUtf8(c.expected));
}

TEST(AutoDoors, BalconyAndTerraceNames)
{
    struct Case
    {
        const char* name;
        bool outdoors;
    };
    // Case, blanks around the name, a missing õ and text after the word make no difference. The
    // match goes by particular spellings: "Terasse" is accepted, "Terrace" is not.
    const std::vector<Case> cases = {
        {"Rõdu 2", true},  {"rodu", true},     {"Terrass 12 m²", true}, {"  balcony ", true},
        {"Terasse", true}, {"Terrace", false}, {"Kitchen", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> items{item(c.name, "Area")};
        Measurement m;
        m.item_idx = 0;
        EXPECT_EQ(is_balcony_or_terrace(m, items), c.outdoors);
        // The list has one item, so index 1 names none, and an area without an item is not
        // outdoors.
        m.item_idx = 1;
        EXPECT_FALSE(is_balcony_or_terrace(m, items));
    }
}

// Faulty coordinates must cost no more than the outline they belong to: no crash, no exception and
// no door with a centre that is not finite.
TEST(AutoDoors, BrokenGeometryIsPassedOver)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        std::function<void(Page&)> change;
        std::size_t doors;
    };
    // The bow-tie meets the wall line at y = 306 from 200 to 242 in its left lobe and from 248 to
    // 290 in its right one. The 6 units between them are below the merge gap of 8, so one door
    // results. When the strip is unusable, neither room covers the wall line and no door is left.
    const std::vector<Case> cases = {
        {"a wall point that is no number", [&](Page& p) { p.measurements[3].points[0].x = nan; }, 0},
        {"a wall point at infinity", [&](Page& p) { p.measurements[3].points[1].x = inf; }, 0},
        {"a wall of one repeated point",
         [](Page& p) {
             // Two equal points make a segment of length zero, which has no direction and nothing
             // to sample.
             p.measurements[3].points = {{10, 10}, {10, 10}};
         },
         0},
        {"a kilometre-long wall through the strip",
         [](Page& p) {
             // The line runs 1000 m to either side, 200 000 units in all. The case asks for one
             // door within the width limits, not for a width of exactly 0.9 m.
             p.measurements[3].points = {{-1e5, 3.06 * kScale}, {1e5, 3.06 * kScale}};
         },
         1},
        {"a strip that is no number", [&](Page& p) { p.measurements[2].points[1].y = nan; }, 0},
        {"a strip with no area",
         [](Page& p) {
             // Three points on the line y = 290 enclose nothing.
             p.measurements[2].points = {{200, 290}, {290, 290}, {245, 290}};
         },
         0},
        {"a bow-tie strip keeps its lobes",
         [](Page& p) {
             // The two lobes of a crossed outline each cross the wall: one doorway over both.
             p.measurements[2].points = {{2 * kScale, 2.9 * kScale},
                                         {2.9 * kScale, 3.2 * kScale},
                                         {2.9 * kScale, 2.9 * kScale},
                                         {2 * kScale, 3.2 * kScale}};
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = two_rooms();
        c.change(page);
        EXPECT_EQ(page.doors().size(), c.doors);
        for (const DoorCandidate& door : page.doors()) {
            EXPECT_TRUE(std::isfinite(door.centroid.x) && std::isfinite(door.centroid.y));
            // The width limits, 0.3 and 3.5 m, are inclusive.
            EXPECT_GE(door.opening_width_m, 0.3);
            EXPECT_LE(door.opening_width_m, 3.5);
        }
    }
}

TEST(AutoDoors, NoScaleOrNoRoomsGiveNothing)
{
    Page page = two_rooms();
    // The scale is checked before any search, as zero or not-a-number cannot turn units into
    // metres.
    EXPECT_TRUE(door_candidates_on_page(page.scope(), 0.0, 2.1).empty());
    EXPECT_TRUE(door_candidates_on_page(page.scope(), std::nan(""), 2.1).empty());
    page.hidden = {kHall, kKitchen};
    // The strip belongs to the Kitchen, so hiding the two items removes all three outlines. The
    // union then has no value, which differs from an empty shape, and the page search has to cope
    // with that.
    EXPECT_FALSE(door_room_union(visible_room_areas_of_page(page.scope()), page.items).has_value());
    EXPECT_TRUE(page.doors().empty());
}

} // namespace
} // namespace kelvoran
