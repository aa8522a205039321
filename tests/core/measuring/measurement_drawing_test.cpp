/*
 * Checks how a measurement and its item become a drawing plan: what kind of shape to draw, its
 * value, its stacking height and its label. plan_measurement does the work from the geometry, the
 * item's settings and the DrawInputs, which hold the scale, wall height and opening area. The
 * label can be built in the same call or left out and added afterwards by plan_label with a value
 * worked out elsewhere. Geometry or settings that make no sense must lead to an empty plan, a
 * left-out hole or a limited number.
 */
#include "kelvoran/measuring/measurement_drawing.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kelvoran {
namespace {

namespace md = measurement_drawing;

// Linear items get metres and the others square metres, so a test for counted pieces has to set
// its own unit.
Item make_item(const QString& typ, const QString& name = QStringLiteral("Item"))
{
    Item item;
    item.name = name;
    item.typ = typ;
    item.unit = typ == QLatin1String("Linear") ? QStringLiteral("m") : QStringLiteral("m²");
    return item;
}

Measurement make_measurement(const QString& typ, PointList points)
{
    Measurement m;
    m.id = 7;
    m.typ = typ;
    m.points = std::move(points);
    return m;
}

PointList square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// The one number set is the scale in drawing units per metre; zero or a number that isn't finite
// stands for having no scale.
md::DrawInputs scaled(double pxpm)
{
    md::DrawInputs in;
    in.pxpm = pxpm;
    return in;
}

TEST(MeasurementDrawing, AreaValuesFollowHolesPitchDepthAndScale)
{
    // A 10 m x 10 m outline at 100 units per metre with a 2 x 2 m hole and a two-point hole that
    // does not count.
    Measurement area = make_measurement(QStringLiteral("Area"), square(0, 0, 1000));
    // The outline is 100 m² and the valid hole 4 m², which gives the 96 used below. The second
    // hole has too few points to enclose anything and must change neither the value nor the
    // drawing.
    area.holes = std::vector<PointList>{square(100, 100, 200), PointList{{1, 1}, {2, 2}}};
    struct Case
    {
        const char* typ;
        double pitch;
        double depth;
        double pxpm;
        double value;
    };
    // A sloped surface is larger than its projection: 96 / cos 30° is about 110.85.
    const double sloped = 96.0 / std::cos(30.0 * std::numbers::pi / 180.0);
    const std::vector<Case> cases = {
        {"Area", 0.0, 0.0, 100.0, 96.0},    {"Area", 30.0, 0.0, 100.0, sloped},
        {"Roof", 30.0, 0.0, 100.0, sloped}, {"Facade", 30.0, 0.0, 100.0, 96.0},
        {"Volume", 0.0, 0.5, 100.0, 48.0},  {"Volume", 0.0, -2.0, 100.0, 0.0},
        {"Area", 0.0, 0.0, 0.0, 0.0},
    };
    // Pitch enlarges Area and Roof but not Facade. Volume multiplies by depth, 96 x 0.5 = 48, and
    // a negative depth gives 0, not a negative volume. Without a scale the area still has a value,
    // 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typ) + " pitch " + std::to_string(c.pitch) + " depth " +
                     std::to_string(c.depth));
        // The measurement's own type stays Area throughout, so the differing results show that the
        // item's type picks the formula.
        Item item = make_item(QString::fromLatin1(c.typ));
        item.pitch_deg = c.pitch;
        item.depth = c.depth;
        const md::DrawPlan plan = md::plan_measurement(area, item, scaled(c.pxpm));
        ASSERT_EQ(plan.kind, md::DrawKind::AreaLike);
        // Has to be an ASSERT, since the value is dereferenced right after it.
        ASSERT_TRUE(plan.value.has_value());
        EXPECT_NEAR(*plan.value, c.value, 1e-9);
        // Only the valid hole is drawn.
        EXPECT_EQ(plan.holes.size(), 1u);
    }
}

TEST(MeasurementDrawing, WallsLinesAndTheirBands)
{
    const Measurement wall = make_measurement(QStringLiteral("Wall"), {{0, 0}, {1000, 0}});
    Item item = make_item(QStringLiteral("Wall"));
    item.footprint_thickness = 0.2;
    md::DrawInputs in = scaled(100.0);
    in.wall_height_m = 2.5;
    md::DrawPlan plan = md::plan_measurement(wall, item, in);
    ASSERT_EQ(plan.kind, md::DrawKind::Line);
    // 1000 units are 10 m, times the wall height of 2.5 m.
    EXPECT_NEAR(*plan.value, 25.0, 1e-9);
    // The footprint is set in metres but planned in drawing units: 0.2 x 100 = 20.
    EXPECT_NEAR(plan.footprint_width, 20.0, 1e-9);
    EXPECT_DOUBLE_EQ(plan.z, 48.0);

    // A manual gross area wins; a note with no area keeps the computed one.
    Measurement manual = wall;
    manual.manual_wall_gross_area = 31.5;
    EXPECT_NEAR(*md::plan_measurement(manual, item, in).value, 31.5, 1e-9);
    // Zero counts as no manual area, even with a note beside it; otherwise the wall would drop to
    // 0 m².
    manual.manual_wall_gross_area = 0.0;
    manual.manual_wall_net_note = QStringLiteral("snapshot");
    EXPECT_NEAR(*md::plan_measurement(manual, item, in).value, 25.0, 1e-9);

    // Without a scale the wall keeps its stored value and draws no band.
    md::DrawInputs unscaled = in;
    unscaled.pxpm = 0.0;
    plan = md::plan_measurement(wall, item, unscaled);
    // Unlike an area without a scale, which reports 0, the wall reports no value at all, so there
    // is nothing to overwrite the stored one with.
    EXPECT_FALSE(plan.value.has_value());
    EXPECT_EQ(plan.footprint_width, 0.0);

    // A pitched line: length x 1/cos.
    Item line = make_item(QStringLiteral("Linear"));
    line.pitch_deg = 60.0;
    plan = md::plan_measurement(make_measurement(QStringLiteral("Linear"), {{0, 0}, {300, 400}}), line,
                                scaled(100.0));
    // From (0, 0) to (300, 400) is 500 units or 5 m, and 1 / cos 60° doubles it.
    EXPECT_NEAR(*plan.value, 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(plan.z, 44.0);
}

TEST(MeasurementDrawing, CasesByOpeningKindAndPointCount)
{
    struct Case
    {
        const char* item_type;
        const char* item_name;
        const char* opening_kind;
        // The count decides whether there is enough to draw: two points make no area, one makes no
        // line, and an opening needs at least one. A plain count is drawn with one point and not
        // with two.
        std::size_t points;
        md::DrawKind kind;
    };
    // An area of an item named like an opening draws as an area: the opening kind alone decides.
    const std::vector<Case> cases = {
        {"Area", "A1 apartment", "", 4, md::DrawKind::AreaLike},
        {"Area", "Opening 3", "", 4, md::DrawKind::AreaLike},
        {"Count", "Window", "window", 3, md::DrawKind::Opening},
        {"Count", "Door", "door", 0, md::DrawKind::Nothing},
        {"Count", "Plug", "", 1, md::DrawKind::Count},
        {"Count", "Plug", "", 2, md::DrawKind::Nothing},
        {"Area", "Hall", "", 2, md::DrawKind::Nothing},
        {"Linear", "Kerb", "", 1, md::DrawKind::Nothing},
        {"Cutout", "Shaft", "", 3, md::DrawKind::Cutout},
        {"BudgetQuantity", "Site", "", 4, md::DrawKind::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item_name);
        Item item = make_item(QString::fromLatin1(c.item_type), QString::fromUtf8(c.item_name));
        PointList pts;
        // The y values alternate between 0 and 5, so three or more points don't fall on one line.
        for (std::size_t i = 0; i < c.points; ++i)
            pts.push_back({10.0 * i, 5.0 * (i % 2)});
        Measurement m = make_measurement(item.typ, pts);
        m.opening_kind = QString::fromLatin1(c.opening_kind);
        EXPECT_EQ(md::plan_measurement(m, item, scaled(100.0)).kind, c.kind);
    }

    // An opening of three points sits at their mean.
    Measurement opening = make_measurement(QStringLiteral("Count"), {{0, 0}, {30, 0}, {0, 30}});
    opening.opening_kind = QStringLiteral("window");
    const md::DrawPlan plan =
        md::plan_measurement(opening, make_item(QStringLiteral("Count")), scaled(100.0));
    // (0 + 30 + 0) / 3 = 10 on both axes.
    EXPECT_DOUBLE_EQ(plan.marker.x, 10.0);
    EXPECT_DOUBLE_EQ(plan.marker.y, 10.0);
    EXPECT_DOUBLE_EQ(plan.z, 70.0);
}

TEST(MeasurementDrawing, BadGeometryDrawsNothingAndLabelsStayNumeric)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Item item = make_item(QStringLiteral("Area"));
    // A point that is not finite: nothing, and no value to store.
    const md::DrawPlan none = md::plan_measurement(
        make_measurement(QStringLiteral("Area"), {{0, 0}, {nan, 0}, {0, 10}}), item, scaled(100.0));
    // One bad point rejects the whole outline. The plan then carries no value either, so a stored
    // value isn't replaced by a meaningless one.
    EXPECT_EQ(none.kind, md::DrawKind::Nothing);
    EXPECT_FALSE(none.value.has_value());

    // A hole with a point that is not finite is left out; an infinite stored value shows as 0.
    Measurement area = make_measurement(QStringLiteral("Area"), square(0, 0, 100));
    area.holes = std::vector<PointList>{PointList{{1, 1}, {inf, 2}, {3, 1}}};
    area.value = inf;
    // A scale of nan rules out computing from the outline, so the infinite stored value is what
    // the plan has to deal with.
    const md::DrawPlan plan = md::plan_measurement(area, item, scaled(nan));
    EXPECT_TRUE(plan.holes.empty());
    EXPECT_EQ(*plan.value, 0.0);
    EXPECT_FALSE(plan.label_text.contains(QLatin1String("nan"), Qt::CaseInsensitive));
    EXPECT_FALSE(plan.label_text.contains(QLatin1String("inf"), Qt::CaseInsensitive));

    Item count = make_item(QStringLiteral("Cutout"));
    Measurement cut = make_measurement(QStringLiteral("Cutout"), square(0, 0, 10));
    cut.value = nan;
    // A cut-out shows its stored value, not one taken from its outline: this square would measure
    // 0.01 m², but the nan stored for it is printed as 0.00.
    EXPECT_EQ(md::plan_measurement(cut, count, scaled(100.0)).label_text, QStringLiteral("Item - 0.00 m²"));

    // Item sizes out of range are clamped; an opacity out of range gives a valid alpha.
    item.line_width = 1e9;
    item.opacity = 4000;
    item.label_size = -50;
    // The area still has its infinite value and broken hole here; the item's extreme settings have
    // to be limited all the same.
    const md::DrawPlan clamped = md::plan_measurement(area, item, scaled(100.0));
    EXPECT_LE(clamped.line_width, 20.0);
    // The alpha ends at the top of its range, 255, and doesn't wrap round to some smaller number.
    EXPECT_EQ(clamped.fill_alpha, 255);
    EXPECT_GE(clamped.label_size, 5);
}

TEST(MeasurementDrawing, LabelTextsAndAnchors)
{
    // The wall of 10 m by 2.5 m with a 2 m² opening and a 0.2 m footprint.
    Item wall_item = make_item(QStringLiteral("Wall"), QStringLiteral("Outer wall"));
    wall_item.footprint_thickness = 0.2;
    md::DrawInputs in = scaled(100.0);
    in.wall_height_m = 2.5;
    in.linked_opening_m2 = 2.0;
    const Measurement wall = make_measurement(QStringLiteral("Wall"), {{0, 0}, {1000, 0}});
    md::DrawPlan plan = md::plan_measurement(wall, wall_item, in);
    // Gross is 10 x 2.5 = 25 m², and net takes off the 2 m² opening. Multiplied by the 0.2 m
    // footprint, these give the volumes of 5.00 and 4.60 m³.
    EXPECT_EQ(plan.label_text,
              QStringLiteral("Outer wall - 25.00 m² - Wall width 0.20 m - Gross 25.00 m² / Net 23.00 m² / "
                             "Openings -2.00 m² / Gross 5.00 m³ / Net 4.60 m³"));
    ASSERT_TRUE(plan.label_anchor);
    // Halfway along the wall from 0 to 1000.
    EXPECT_DOUBLE_EQ(plan.label_anchor->x, 500.0);

    // A zero-length line labels at its first point.
    Item line = make_item(QStringLiteral("Linear"), QStringLiteral("Kerb"));
    plan = md::plan_measurement(make_measurement(QStringLiteral("Linear"), {{5, 6}, {5, 6}}), line,
                                scaled(100.0));
    EXPECT_EQ(plan.label_text, QStringLiteral("Kerb - 0.00 m"));
    // A line without length has no direction to place a label along, so the anchor must still come
    // out as a finite point.
    EXPECT_DOUBLE_EQ(plan.label_anchor->x, 5.0);
    EXPECT_DOUBLE_EQ(plan.label_anchor->y, 6.0);

    // An area keeps its room name without the number and says NET, centred on the outline.
    Item room = make_item(QStringLiteral("Area"), QStringLiteral("Kitchen 12"));
    room.pitch_deg = 30.0;
    plan = md::plan_measurement(make_measurement(QStringLiteral("Area"), square(0, 0, 200)), room,
                                scaled(100.0));
    // The projected 2 m x 2 m is 4.00 m², and 4 / cos 30° rounds to 4.62. Both are shown because
    // the pitch makes them differ.
    EXPECT_EQ(plan.label_text, QStringLiteral("Kitchen - 4.62 m² (proj 4.00 m²) (NET)"));
    EXPECT_DOUBLE_EQ(plan.label_anchor->x, 100.0);

    // A count labels beside its point; no label when the policy says none.
    Item plug = make_item(QStringLiteral("Count"), QStringLiteral("Plug"));
    plug.unit = QStringLiteral("pcs");
    Measurement count = make_measurement(QStringLiteral("Count"), {{50, 50}});
    // A count shows this stored number, without decimals, whereas the areas and lengths above are
    // computed from their points.
    count.value = 3.0;
    plan = md::plan_measurement(count, plug, scaled(100.0));
    EXPECT_EQ(plan.label_text, QStringLiteral("Plug - 3 pcs"));
    // The label is moved 8 units right and 8 towards smaller y, so that it doesn't cover the
    // marker at (50, 50).
    EXPECT_DOUBLE_EQ(plan.label_anchor->x, 58.0);
    EXPECT_DOUBLE_EQ(plan.label_anchor->y, 42.0);
    md::DrawInputs quiet = scaled(100.0);
    quiet.build_label = false;
    EXPECT_TRUE(md::plan_measurement(count, plug, quiet).label_text.isEmpty());
}

TEST(MeasurementDrawing, TheLabelShowsTheEffectiveValueOfSurfacesAndWallsOnly)
{
    // Each drawn at 100 units per metre; the engine's value given is 7 where the drawing stores
    // another one.
    struct Case
    {
        const char* typ;
        PointList points;
        double stored;
        // Compared as a prefix, since a wall's label goes on with further figures.
        const char* starts_with;
    };
    const std::vector<Case> cases = {
        {"Area", square(0, 0, 200), 0.0, "Item - 7.00 m² (NET)"},
        {"Facade", square(0, 0, 200), 0.0, "Item - 7.00 m² (NET) - gross: 4.00 m²"},
        {"Volume", square(0, 0, 200), 0.0, "Item - 7.00 m² (NET) - area: 4.00 m²"},
        {"Wall", {{0, 0}, {300, 0}}, 0.0, "Item - 7.00 m² - Gross 6.00 m²"},
        {"Linear", {{0, 0}, {300, 0}}, 0.0, "Item - 3.00 m"},
        {"Cutout", square(0, 0, 200), 1.5, "Item - 1.50 m²"},
    };
    // The 7 replaces the main figure for Area, Facade, Volume and Wall, while the extra figures
    // still come from the drawing: 2 x 2 = 4 m², and 3 x 2 = 6 m² for the wall. Linear keeps its 3
    // m and Cutout its stored 1.5.
    for (const Case& c : cases) {
        const Item item = make_item(QString::fromLatin1(c.typ));
        Measurement m = make_measurement(QString::fromLatin1(c.typ), c.points);
        m.value = c.stored;
        md::DrawInputs in = scaled(100.0);
        in.wall_height_m = 2.0;
        // Leaves the text empty in the first step, so whatever is checked after plan_label was
        // written by that call.
        in.build_label = false;
        md::DrawPlan plan = md::plan_measurement(m, item, in);
        EXPECT_TRUE(plan.label_text.isEmpty()) << c.typ;
        // The same inputs are passed again with build_label still false: the flag holds back the
        // label in plan_measurement, but not here.
        md::plan_label(plan, m, item, in, 7.0);
        EXPECT_TRUE(plan.label_text.startsWith(QString::fromUtf8(c.starts_with)))
            << c.typ << ": " << plan.label_text.toStdString();
        EXPECT_TRUE(plan.label_anchor) << c.typ;
    }
}

} // namespace
} // namespace kelvoran
