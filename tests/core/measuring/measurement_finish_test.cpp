#include "kelvoran/measuring/measurement_finish.h"

#include "kelvoran/codes/units.h"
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
    EXPECT_EQ(free_measurement_id(ms, 1), 10) << "the file left the counter behind";
    EXPECT_EQ(free_measurement_id(ms, 25), 25);
    EXPECT_EQ(free_measurement_id({}, 0), 1);
    EXPECT_EQ(free_measurement_id({}, -7), 1);
}

TEST(MeasurementFinish, ValuesByType)
{
    const double pxpm = 100.0;
    Item roof = item_of("Roof", "Roof");
    roof.pitch_deg = 60.0;
    Item flat = item_of("Floor", "Area");
    Item volume = item_of("Slab", "Volume", "m3");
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
    EXPECT_NEAR(area_values(outline, holes, flat, pxpm).value, 48.0, 1e-9);
    EXPECT_NEAR(area_values(outline, holes, flat, pxpm).gross_area_m2, 50.0, 1e-9);
    // Without a scale everything measures 0.
    EXPECT_EQ(area_values(outline, std::nullopt, flat, 0.0).value, 0.0);
    EXPECT_EQ(area_values(outline, std::nullopt, flat, kNaN).value, 0.0);

    const WallValues wall = wall_values({{0, 0}, {600, 0}, {600, 400}}, pxpm, 2.5);
    EXPECT_NEAR(wall.length_m, 10.0, 1e-9);
    EXPECT_NEAR(wall.area_m2, 25.0, 1e-9);
    EXPECT_NEAR(wall.label_pos.x, 500.0, 1e-9) << "half way along the polyline";
    EXPECT_NEAR(wall.label_pos.y, 0.0, 1e-9);
    EXPECT_EQ(wall_values({{0, 0}, {100, 0}}, pxpm, -3.0).area_m2, 0.0);
    EXPECT_EQ(wall_values({{0, 0}, {100, 0}}, pxpm, 1e7).height_m, kMaxWallHeightM);
    EXPECT_EQ(wall_values({{0, 0}, {100, 0}}, pxpm, kInf).height_m, 0.0);

    Item line = item_of("Kerb", "Linear", "m");
    const LineValues three = line_values({{0, 0}, {300, 0}, {300, 400}}, line, pxpm);
    EXPECT_NEAR(three.value, 7.0, 1e-9) << "both segments";
    EXPECT_EQ(three.label_pos, (Point{300, 0})) << "the middle vertex";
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
    EXPECT_EQ(fill_alpha_for_opacity(-40), 0);
    EXPECT_EQ(fill_alpha_for_opacity(1000), 254) << "as at 100 %";
    EXPECT_EQ(fill_alpha_for_opacity(kNaN), 0);
    EXPECT_EQ(fill_alpha_for_opacity(50), 127);
    const CountMarker marker = count_marker(kNaN, 10, item);
    EXPECT_DOUBLE_EQ(marker.pen_width, 6.0);
    ASSERT_EQ(marker.shapes.size(), 1u);
    EXPECT_EQ(marker.shapes[0].points[0], (Point{-7, 3})) << "the default size at x 0";
    Item thick = item_of("Brick", "Wall");
    thick.footprint_thickness = kInf;
    EXPECT_FALSE(wall_footprint({{0, 0}, {100, 0}}, thick, 100.0));
    EXPECT_EQ(sane_height_m(kNaN), 0.0);
}

TEST(MeasurementFinish, LabelTexts)
{
    const QString metric = QStringLiteral("metric");
    Item facade = item_of("Front", "Facade");
    Measurement m = measurement_of("Facade", rect(0, 0, 1000, 500));
    AreaValues v = area_values(m.points, std::nullopt, facade, 100.0);
    EXPECT_EQ(area_label_text(facade, m, v, metric),
              QStringLiteral("Front - gross 50.00 m2 - Perim: 30.00 m"));

    Item roof = item_of("Roof", "Roof");
    roof.pitch_deg = 60.0;
    m.typ = QStringLiteral("Roof");
    v = area_values(m.points, std::nullopt, roof, 100.0);
    EXPECT_EQ(area_label_text(roof, m, v, metric),
              QStringLiteral("Roof - 100.00 m2 (proj 50.00 m2) - Perim: 30.00 m"));

    Item slab = item_of("Slab", "Volume", "m3");
    slab.depth = 0.2;
    v = area_values(m.points, std::nullopt, slab, 100.0);
    EXPECT_EQ(area_label_text(slab, m, v, metric), QStringLiteral("Slab - 10.00 m3 - area: ") +
                                                       format_area(50.0, metric) +
                                                       QStringLiteral(" - Perim: 30.00 m"));

    // A room name's number goes, the display name wins.
    Item room = item_of("Kitchen 12", "Area");
    m.typ = QStringLiteral("Area");
    v = area_values(m.points, std::nullopt, room, 100.0);
    EXPECT_TRUE(area_label_text(room, m, v, metric).startsWith(QStringLiteral("Kitchen - 50.00 m2")));
    m.display_name = QStringLiteral("Hall");
    EXPECT_TRUE(area_label_text(room, m, v, metric).startsWith(QStringLiteral("Hall - 50.00 m2")));

    Item kerb = item_of("Kerb", "Linear", "m");
    const LineValues line = line_values({{0, 0}, {300, 0}, {300, 400}}, kerb, 100.0);
    EXPECT_EQ(line_label_text(kerb, m, line, metric), QStringLiteral("Kerb - 7.00 m"));

    Item brick = item_of("Brick", "Wall");
    brick.footprint_thickness = 0.2;
    Measurement wall = measurement_of("Wall", {{0, 0}, {1000, 0}});
    const QString text = wall_label_text(brick, wall, 25.0, 25.0, 0.0, metric);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Brick - 25.00 m2 - Wall width 0.20 m - Gross ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" / Net "))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Gross ")), 2) << "area and volume";
    Item finish = item_of("Plaster", "Wall");
    finish.wall_draw_mode = QStringLiteral("finish_layer");
    EXPECT_TRUE(wall_label_text(finish, wall, 25.0, 25.0, 0.0, metric)
                    .endsWith(QStringLiteral(" - FINISH SNAPSHOT")));

    Item hole = item_of("Stair hole", "Cutout");
    EXPECT_EQ(cutout_label_text(hole, 2.0, metric), QStringLiteral("Stair hole - 2.00 m2"));
    EXPECT_EQ(
        cutout_applied_status(hole, 2.0, QStringLiteral("Floor"), metric),
        QStringLiteral(
            "Cut-out 'Stair hole' (2.00 m2) applied to Floor. Draw next cut-out or press Esc to stop."));
}

TEST(MeasurementFinish, MarkerShapesByIcon)
{
    struct Case
    {
        const char* icon;
        std::vector<MarkerShapeKind> kinds;
        bool filled;
    };
    const std::vector<Case> cases = {
        {"square", {MarkerShapeKind::Rect}, true},
        {"SQUARE", {MarkerShapeKind::Rect}, true},
        {"Diamond", {MarkerShapeKind::Polygon}, true},
        {"triangle", {MarkerShapeKind::Polygon}, true},
        {"cross", {MarkerShapeKind::Line, MarkerShapeKind::Line}, false},
        {"circle", {MarkerShapeKind::Ellipse}, true},
        {"star", {MarkerShapeKind::Ellipse}, true},
        {"", {MarkerShapeKind::Ellipse}, true},
    };
    Item item = item_of("Sockets", "Count", "pcs");
    item.count_marker_size = 5.0;
    for (const Case& c : cases) {
        item.count_marker_icon = QString::fromLatin1(c.icon);
        const CountMarker marker = count_marker(100, 50, item);
        std::vector<MarkerShapeKind> kinds;
        for (const MarkerShape& s : marker.shapes)
            kinds.push_back(s.kind);
        EXPECT_EQ(kinds, c.kinds) << c.icon;
        EXPECT_EQ(marker.filled, c.filled) << c.icon;
    }
    item.count_marker_icon = QStringLiteral("diamond");
    EXPECT_EQ(count_marker(100, 50, item).shapes[0].points,
              (PointList{{100, 45}, {105, 50}, {100, 55}, {95, 50}}));
    item.count_marker_icon = QStringLiteral("triangle");
    EXPECT_EQ(count_marker(100, 50, item).shapes[0].points, (PointList{{100, 45}, {105, 55}, {95, 55}}));
    item.count_marker_size = 100.0;
    item.count_marker_icon = QStringLiteral("square");
    EXPECT_EQ(count_marker(0, 0, item).shapes[0].points, (PointList{{-40, -40}, {40, 40}}))
        << "size within 2 .. 40";
}

TEST(MeasurementFinish, TheFootprintBandIsTheWallThicknessWide)
{
    Item brick = item_of("Brick", "Wall");
    brick.footprint_thickness = 0.2;
    brick.opacity = 100;
    const auto band = wall_footprint({{0, 0}, {1000, 0}}, brick, 100.0);
    ASSERT_TRUE(band);
    EXPECT_NEAR(band->outline.boundingRect().height(), 20.0, 1e-6);
    EXPECT_NEAR(band->outline.boundingRect().width(), 1000.0, 1e-6) << "flat caps";
    EXPECT_EQ(band->fill_alpha, 55);
    brick.opacity = 10;
    EXPECT_EQ(wall_footprint({{0, 0}, {1000, 0}}, brick, 100.0)->fill_alpha, 18);
    brick.opacity = 500;
    EXPECT_EQ(wall_footprint({{0, 0}, {1000, 0}}, brick, 100.0)->fill_alpha, 70);
    EXPECT_FALSE(wall_footprint({{0, 0}, {1000, 0}}, brick, 0.0)) << "no scale";
    brick.footprint_thickness = 0.0;
    brick.thickness = 0.1;
    EXPECT_NEAR(wall_footprint({{0, 0}, {1000, 0}}, brick, 100.0)->outline.boundingRect().height(), 10.0,
                1e-6)
        << "the thickness when no footprint thickness is set";
    brick.thickness = 0.0;
    EXPECT_FALSE(wall_footprint({{0, 0}, {1000, 0}}, brick, 100.0));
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
    EXPECT_NEAR(polygon_area(clip.outline), 100.0 * 100.0, 1e-6);

    EXPECT_EQ(clip_hole_to_base(base, rect(2000, 0, 100, 100)).refusal, HoleRefusal::OutsideBase);
    base.holes = std::vector<PointList>{inside, {{0, 0}, {1, 1}}};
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
    Measurement base = measurement_of("Area", rect(0, 0, 1000, 500), 50.0);
    base.holes = std::vector<PointList>{rect(100, 100, 200, 100)};
    EXPECT_NEAR(area_value_with_holes(base, floor, 100.0), 48.0, 1e-9);
    // A base whose PDF lost its scale keeps the one its stored value implies.
    EXPECT_NEAR(area_value_with_holes(base, floor, 0.0), 48.0, 1e-9);
    Item roof = item_of("Roof", "Roof");
    roof.pitch_deg = 60.0;
    base.value = 100.0;
    EXPECT_NEAR(area_value_with_holes(base, roof, 100.0), 96.0, 1e-9);
}

} // namespace
