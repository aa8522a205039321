/*
 * Checks how a drawn measurement is finished: which press adds a point, which outlines are
 * refused, what id and values result, and how a hole is cut from its base. Small helpers build
 * items, rectangles and measurements in scene units, and each test hands them straight to the
 * functions, with no state shared between tests. The metric figures rest on 100 scene units per
 * metre, so the 1000 by 500 rectangle is a plan of 50 m2. NaN, infinity and negative numbers are
 * fed in beside ordinary ones, and the results expected for them are finite.
 */
#include "kelvoran/measuring/measurement_finish.h"

#include "kelvoran/geometry/geometry_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvoran;
using namespace kelvoran::measurement_finish;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Item item_of(const char* name, const char* typ, const char* unit = "m2")
{
    Item item;
    item.name = QString::fromUtf8(name);
    item.typ = QString::fromLatin1(typ);
    item.unit = QString::fromUtf8(unit);
    return item;
}

// 10 m x 5 m at 100 scene units per metre.
PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

Measurement measurement_of(const char* typ, PointList points, double value = 0.0)
{
    Measurement m;
    m.typ = QString::fromLatin1(typ);
    m.points = std::move(points);
    m.value = value;
    return m;
}

TEST(MeasurementFinish, APressOnTheLastPointAddsNothing)
{
    const PointList points{{0, 0}, {100, 0}};
    EXPECT_TRUE(repeats_last_point(points, {100, 0}));
    // 0.3 off on both axes is about 0.42 away and still the same point, while 0.6 along one axis
    // is a new one, so the tolerance lies between the two.
    EXPECT_TRUE(repeats_last_point(points, {100.3, 0.3}));
    EXPECT_FALSE(repeats_last_point(points, {100.6, 0}));
    // Only the last point counts: returning to the first closes nothing here.
    EXPECT_FALSE(repeats_last_point(points, {0, 0}));
    EXPECT_FALSE(repeats_last_point({}, {0, 0}));
}

TEST(MeasurementFinish, AreaOutlinesAreCheckedBeforeTheyAreStored)
{
    struct Case
    {
        const char* what;
        PointList points;
        OutlineRefusal refusal;
        std::size_t stored_points;
    };
    // The closing point at (0.2, 0.1) is about 0.22 from the first and is dropped, leaving 4; the
    // same step leaves 2 points, too few, of a line that returns to its start. The sliver measures
    // 100 x 0.005 / 2 = 0.25 square units. Running back along an edge or touching one with a
    // vertex counts as self-crossing too. NaN is reported as too few points although 3 stay
    // stored.
    const std::vector<Case> cases = {
        {"square", rect(0, 0, 100, 100), OutlineRefusal::None, 4},
        {"last on first", {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0.2, 0.1}}, OutlineRefusal::None, 4},
        {"figure eight", {{0, 0}, {100, 100}, {100, 0}, {0, 100}}, OutlineRefusal::SelfCrossing, 4},
        {"bow tie with a crossing edge",
         {{0, 0}, {200, 0}, {200, 100}, {100, -50}, {0, 100}},
         OutlineRefusal::SelfCrossing,
         5},
        {"spike back along an edge", {{0, 0}, {100, 0}, {50, 0}, {50, 50}}, OutlineRefusal::SelfCrossing, 4},
        {"vertex touching an edge",
         {{0, 0}, {100, 0}, {100, 100}, {50, 0}, {0, 100}},
         OutlineRefusal::SelfCrossing,
         5},
        {"sliver under one square unit", {{0, 0}, {100, 0}, {100, 0.005}}, OutlineRefusal::TooSmall, 3},
        {"two points and the first again", {{0, 0}, {100, 0}, {0, 0}}, OutlineRefusal::TooFewPoints, 2},
        {"not a number", {{0, 0}, {kNaN, 0}, {100, 100}}, OutlineRefusal::TooFewPoints, 3},
        {"concave L", {{0, 0}, {200, 0}, {200, 50}, {50, 50}, {50, 200}, {0, 200}}, OutlineRefusal::None, 6},
    };
    for (const Case& c : cases) {
        const OutlineCheck check = check_area_outline(c.points);
        EXPECT_EQ(check.refusal, c.refusal) << c.what;
        EXPECT_EQ(check.points.size(), c.stored_points) << c.what;
        // The status text has to be empty exactly when nothing is refused, so a refusal without a
        // message fails here.
        EXPECT_EQ(outline_refusal_status(check.refusal).isEmpty(), c.refusal == OutlineRefusal::None)
            << c.what;
    }
}

TEST(MeasurementFinish, ANewIdIsOneNoMeasurementHolds)
{
    std::vector<Measurement> ms(3);
    ms[0].id = 4;
    ms[1].id = 9;
    ms[2].id = 2;
    // The highest id held is 9, so a counter of 1 gives 10 and does not fill the gap at 1 or 3. A
    // counter already beyond them is used as it is.
    EXPECT_EQ(free_measurement_id(ms, 1), 10) << "the file left the counter behind";
    EXPECT_EQ(free_measurement_id(ms, 25), 25);
    EXPECT_EQ(free_measurement_id({}, 0), 1);
    EXPECT_EQ(free_measurement_id({}, -7), 1);
}

TEST(MeasurementFinish, ValuesByType)
{
    const double pxpm = 100.0;
    Item roof = item_of("Roof", "Roof");
    // cos 60 is 0.5, so this pitch doubles the 50 m2 of plan to 100.
    roof.pitch_deg = 60.0;
    Item flat = item_of("Floor", "Area");
    Item volume = item_of("Slab", "Volume", "m3");
    // A negative depth gives a volume of 0, not a negative one; the 0.2 m below gives 50 x 0.2 =
    // 10 m3.
    volume.depth = -0.3;
    Item deep = item_of("Slab", "Volume", "m3");
    deep.depth = 0.2;
    Item facade = item_of("Front", "Facade");
    struct Case
    {
        const Item* item;
        double value;
    };
    // 10 m x 5 m: 50 m2 of plan.
    const PointList outline = rect(0, 0, 1000, 500);
    for (const Case& c :
         std::vector<Case>{{&roof, 100.0}, {&flat, 50.0}, {&volume, 0.0}, {&deep, 10.0}, {&facade, 50.0}}) {
        const AreaValues v = area_values(outline, std::nullopt, *c.item, pxpm);
        EXPECT_NEAR(v.value, c.value, 1e-9) << c.item->typ.toStdString();
        EXPECT_NEAR(v.plan_area_m2, 50.0, 1e-9);
        EXPECT_NEAR(v.perimeter_m, 30.0, 1e-9);
    }
    // A hole of 2 x 1 m comes off; one of two points does not.
    const std::vector<PointList> holes{rect(100, 100, 200, 100), {{0, 0}, {10, 10}}};
    // The 200 x 100 unit hole is 2 m2, so the value drops to 48 while the gross area keeps its 50.
    EXPECT_NEAR(area_values(outline, holes, flat, pxpm).value, 48.0, 1e-9);
    EXPECT_NEAR(area_values(outline, holes, flat, pxpm).gross_area_m2, 50.0, 1e-9);
    // Without a scale everything measures 0.
    EXPECT_EQ(area_values(outline, std::nullopt, flat, 0.0).value, 0.0);
    EXPECT_EQ(area_values(outline, std::nullopt, flat, kNaN).value, 0.0);

    // 600 + 400 units make 10 m, times 2.5 m of height 25 m2. A negative height leaves no area and
    // a huge one is held at kMaxWallHeightM, but an infinite one gives 0 instead of that maximum.
    const WallValues wall = wall_values({{0, 0}, {600, 0}, {600, 400}}, pxpm, 2.5);
    EXPECT_NEAR(wall.length_m, 10.0, 1e-9);
    EXPECT_NEAR(wall.area_m2, 25.0, 1e-9);
    EXPECT_EQ(wall_values({{0, 0}, {100, 0}}, pxpm, -3.0).area_m2, 0.0);
    EXPECT_EQ(wall_values({{0, 0}, {100, 0}}, pxpm, 1e7).height_m, kMaxWallHeightM);
    EXPECT_EQ(wall_values({{0, 0}, {100, 0}}, pxpm, kInf).height_m, 0.0);

    Item line = item_of("Kerb", "Linear", "m");
    const LineValues three = line_values({{0, 0}, {300, 0}, {300, 400}}, line, pxpm);
    EXPECT_NEAR(three.value, 7.0, 1e-9) << "both segments";
    line.pitch_deg = 60.0;
    EXPECT_NEAR(line_values({{0, 0}, {300, 0}}, line, pxpm).value, 6.0, 1e-9);
}

TEST(MeasurementFinish, NumbersFromAFileNeverGiveNaNOrInfinity)
{
    Item item = item_of("Odd", "Roof");
    item.pitch_deg = kNaN;
    item.opacity = -40;
    item.line_width = kInf;
    item.count_marker_size = kNaN;
    Item volume = item_of("Odd", "Volume", "m3");
    volume.depth = kInf;
    const PointList outline = rect(0, 0, 100, 100);
    EXPECT_TRUE(std::isfinite(area_values(outline, std::nullopt, item, 100.0).value));
    EXPECT_EQ(area_values(outline, std::nullopt, volume, 100.0).value, 0.0);
    // The results fit a percentage held to 0 to 100 and scaled to 254: 50 gives 127, and 1000
    // gives no more than 100 does.
    EXPECT_EQ(fill_alpha_for_opacity(-40), 0);
    EXPECT_EQ(fill_alpha_for_opacity(1000), 254) << "as at 100 %";
    EXPECT_EQ(fill_alpha_for_opacity(kNaN), 0);
    EXPECT_EQ(fill_alpha_for_opacity(50), 127);
    Item line = item_of("Kerb", "Linear", "m");
    line.pitch_deg = kInf;
    EXPECT_TRUE(std::isfinite(line_values({{0, 0}, {100, 0}}, line, 100.0).value));
    EXPECT_EQ(line_values({{0, 0}, {kInf, 0}}, line, 100.0).value, 0.0);
    EXPECT_EQ(sane_height_m(kNaN), 0.0);
}

TEST(MeasurementFinish, TheCutoutStatus)
{
    Item hole = item_of("Stair hole", "Cutout");
    EXPECT_EQ(
        cutout_applied_status(hole, 2.0, QStringLiteral("Floor"), QStringLiteral("metric")),
        QStringLiteral(
            "Cut-out 'Stair hole' (2.00 m2) applied to Floor. Draw next cut-out or press Esc to stop."));
    // Shown in square feet, with the item's own unit text.
    hole.unit = QStringLiteral("sq ft");
    // The value is passed in square metres and converted for the text, 1 m2 being about 10.76
    // square feet. The unit text comes from the item, so it has to suit the chosen system.
    EXPECT_EQ(
        cutout_applied_status(hole, 1.0, QStringLiteral("Floor"), QStringLiteral("imperial")),
        QStringLiteral(
            "Cut-out 'Stair hole' (10.76 sq ft) applied to Floor. Draw next cut-out or press Esc to stop."));
}

// A base whose outline crosses itself after a vertex drag still has both lobes to cut holes from.
TEST(MeasurementFinish, BothLobesOfACrossedBaseTakeAHole)
{
    // The edges cross at (500, 500), leaving a left and a right triangle with opposite windings
    // whose signed areas cancel to 0. A clip that relied on one winding would lose a lobe. Each
    // hole lies wholly inside one triangle and must come back point for point.
    const Measurement base = measurement_of("Area", {{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}});
    for (const PointList& hole : {rect(100, 400, 100, 200), rect(800, 400, 100, 200)}) {
        const HoleClip clip = clip_hole_to_base(base, hole);
        EXPECT_EQ(clip.refusal, HoleRefusal::None) << hole.front().x;
        EXPECT_EQ(clip.outline, hole) << hole.front().x;
    }
}

TEST(MeasurementFinish, AHoleIsClippedToItsBaseAndNeverOverlapsAnother)
{
    Measurement base = measurement_of("Area", rect(0, 0, 1000, 500));
    const PointList inside = rect(100, 100, 200, 100);
    HoleClip clip = clip_hole_to_base(base, inside);
    EXPECT_EQ(clip.refusal, HoleRefusal::None);
    EXPECT_EQ(clip.outline, inside) << "drawn inside: the points as drawn";

    // Drawn past the right edge: only the part inside the base is the hole.
    clip = clip_hole_to_base(base, rect(900, 100, 300, 100));
    EXPECT_EQ(clip.refusal, HoleRefusal::None);
    // The rectangle runs from x = 900 to 1200 and the base ends at 1000, so 100 x 100 units
    // remain. Comparing the area holds whatever corner the clipped outline starts from.
    EXPECT_NEAR(polygon_area(clip.outline), 100.0 * 100.0, 1e-6);

    EXPECT_EQ(clip_hole_to_base(base, rect(2000, 0, 100, 100)).refusal, HoleRefusal::OutsideBase);
    base.holes = std::vector<PointList>{inside, {{0, 0}, {1, 1}}};
    // This one covers x 250 to 450 and y 150 to 250, so it shares a 50 x 50 corner with the
    // earlier hole; it is refused, not trimmed to the free part.
    EXPECT_EQ(clip_hole_to_base(base, rect(250, 150, 200, 100)).refusal, HoleRefusal::OverEarlierHole);
    EXPECT_EQ(clip_hole_to_base(base, rect(400, 100, 200, 100)).refusal, HoleRefusal::None) << "beside it";
    EXPECT_EQ(clip_hole_to_base(base, rect(300, 100, 200, 100)).refusal, HoleRefusal::None)
        << "sharing an edge is no overlap";
    EXPECT_FALSE(hole_refusal_status(HoleRefusal::OutsideBase).isEmpty());
    EXPECT_TRUE(is_cutout_base_type(QStringLiteral("Facade")));
    EXPECT_FALSE(is_cutout_base_type(QStringLiteral("Wall")));
}

TEST(MeasurementFinish, ABaseValueIsNetOfItsHoles)
{
    Item floor = item_of("Floor", "Area");
    // The stored 50 has to match the outline, because with a scale of 0 it is what the scale is
    // derived from: sqrt(500000 / 50) = 100 units per metre, which makes the hole 2 m2 again.
    Measurement base = measurement_of("Area", rect(0, 0, 1000, 500), 50.0);
    base.holes = std::vector<PointList>{rect(100, 100, 200, 100)};
    EXPECT_NEAR(area_value_with_holes(base, floor, 100.0), 48.0, 1e-9);
    // A base whose PDF lost its scale keeps the one its stored value implies.
    EXPECT_NEAR(area_value_with_holes(base, floor, 0.0), 48.0, 1e-9);
    Item roof = item_of("Roof", "Roof");
    roof.pitch_deg = 60.0;
    base.value = 100.0;
    // The hole comes off before the pitch is applied: (50 - 2) / cos 60 = 96, where taking 2 from
    // the stored 100 would give 98.
    EXPECT_NEAR(area_value_with_holes(base, roof, 100.0), 96.0, 1e-9);
}

} // namespace
