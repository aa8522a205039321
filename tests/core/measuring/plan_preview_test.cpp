/*
 * Checks what the user sees while drawing: where ortho and the squaring corner move a point, and
 * what label follows the pointer. The ortho tests start with the single rule, add the polygon
 * corner on top of it, and end with the choice of rule by tool mode for clicks and for the moving
 * pointer. The label tests build a PreviewTextInput with input_for and compare the whole text, so
 * rounding, units and separators are part of what is fixed. The last test feeds broken numbers and
 * asks for a readable label all the same.
 */
#include "kelvoran/measuring/plan_preview.h"
#include "kelvoran/project/measurement_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kelvoran;

namespace {

// The first value turns ortho on, the second is the Shift key, which suspends it. kOrthoShift
// therefore has both set and still has to leave points where they are.
constexpr OrthoSwitches kOrtho{true, false};
constexpr OrthoSwitches kOrthoShift{true, true};
constexpr OrthoSwitches kOrthoOff{false, false};

// Angles are counted from the positive x axis. With the default length, 4.9 degrees gives about
// (99.63, 8.54).
Point at_angle(double degrees, double length = 100.0)
{
    const double r = degrees * std::numbers::pi / 180.0;
    return {length * std::cos(r), length * std::sin(r)};
}

Item item_of(const char* name, const char* typ, const char* unit)
{
    Item item;
    item.name = QString::fromUtf8(name);
    item.typ = QString::fromLatin1(typ);
    item.unit = QString::fromUtf8(unit);
    return item;
}

// Ten metres per side at 100 scene units per metre.
PointList square_10m()
{
    return {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
}

// At the default scale 1000 scene units are 10 metres; a pxpm of 0 stands for a plan without a
// scale. The item is passed by address and must outlive the input. The index goes with it: 0 when
// there is an item, -1 when there is none.
PreviewTextInput input_for(ToolMode mode, PointList points, const Item* item, double pxpm = 100.0)
{
    PreviewTextInput input;
    input.mode = mode;
    input.points = std::move(points);
    input.pxpm = pxpm;
    input.unit_system = QStringLiteral("metric");
    input.active_item = item;
    input.active_item_index = item ? 0 : -1;
    return input;
}

} // namespace

TEST(PlanOrtho, PullsOntoAnAxisWithinFiveDegrees)
{
    const Point ref{0, 0};
    struct Case
    {
        Point point;
        OrthoSwitches switches;
        Point expected;
        const char* what;
    };
    // The four points lie on both sides of the five degree limit. The pull drops the point onto
    // the axis and does not turn it: (99.63, 8.54) becomes (99.63, 0), so its length shrinks a
    // little from 100.
    const Point near_horizontal = at_angle(4.9);
    const Point near_vertical = at_angle(85.2);
    const Point off_axis = at_angle(5.3);
    const Point diagonal = at_angle(45.0);
    const std::vector<Case> cases = {
        {near_horizontal, kOrtho, {near_horizontal.x, 0}, "4.9 degrees lands on the horizontal"},
        {near_vertical, kOrtho, {0, near_vertical.y}, "4.8 degrees off the vertical lands on it"},
        {off_axis, kOrtho, off_axis, "5.3 degrees is left alone"},
        {diagonal, kOrtho, diagonal, "45 degrees is left alone"},
        {ref, kOrtho, ref, "on the reference"},
        {near_horizontal, kOrthoShift, near_horizontal, "Shift draws freely"},
        {near_horizontal, kOrthoOff, near_horizontal, "switch off"},
    };
    for (const Case& c : cases) {
        const Point got = ortho_point(c.point, ref, c.switches);
        EXPECT_NEAR(got.x, c.expected.x, 1e-9) << c.what;
        EXPECT_NEAR(got.y, c.expected.y, 1e-9) << c.what;
    }
}

TEST(PlanOrtho, PolygonPointLandsOnTheSquaringCorner)
{
    const PointList three = {{0, 0}, {100, 0}, {100, 100}};
    // Squared to the last point gives (3, 100); the corner under the first point is 3 away.
    const Point corner = poly_ortho_point({3, 97}, three, kOrtho, 10.0);
    EXPECT_DOUBLE_EQ(corner.x, 0.0);
    EXPECT_DOUBLE_EQ(corner.y, 100.0);
    // Beyond the reach the squared point stays.
    const Point far = poly_ortho_point({30, 97}, three, kOrtho, 10.0);
    // The click still squares, being about 2.5 degrees off the horizontal through (100, 100), but
    // the corner (0, 100) is 30 away and the reach is 10. Ortho and the corner rule are separate
    // steps, and the second can fail alone.
    EXPECT_DOUBLE_EQ(far.x, 30.0);
    EXPECT_DOUBLE_EQ(far.y, 100.0);
    // The reach is never below 4 scene units.
    const Point small_tolerance = poly_ortho_point({3.5, 97}, three, kOrtho, 1.0);
    // The tolerance passed is 1, yet the corner 3.5 away is taken, because the reach is raised to
    // 4.
    EXPECT_DOUBLE_EQ(small_tolerance.x, 0.0);
    // When ortho does not act (off axis), the corner rule does not either.
    const Point free = poly_ortho_point({3, 60}, three, kOrtho, 10.0);
    // Seen from (100, 100) the click lies 97 left and 40 up or down the sheet, about 22 degrees
    // off the axis. Nothing is squared, so x stays 3 although the first point's x is just 3 away.
    EXPECT_DOUBLE_EQ(free.x, 3.0);
    EXPECT_DOUBLE_EQ(free.y, 60.0);
    // Shift suspends both rules.
    const Point shifted = poly_ortho_point({3, 97}, three, kOrthoShift, 10.0);
    EXPECT_DOUBLE_EQ(shifted.x, 3.0);
    EXPECT_DOUBLE_EQ(shifted.y, 97.0);
    // With one point only ortho can act; there is no start line yet.
    const Point one = poly_ortho_point({100, 3}, {{0, 0}}, kOrtho, 10.0);
    EXPECT_DOUBLE_EQ(one.y, 0.0);
    // The corner function is called directly with a point that is already squared. A single point
    // gives it no line to meet, so x keeps its 3.
    EXPECT_DOUBLE_EQ(ortho_start_line_corner({3, 100}, {{0, 0}}, kOrtho, 10.0).x, 3.0);
    // Two points are enough for the corner.
    const Point two = ortho_start_line_corner({3, 100}, {{0, 0}, {100, 100}}, kOrtho, 10.0);
    EXPECT_DOUBLE_EQ(two.x, 0.0);
}

TEST(PlanOrtho, ModesApplyTheirOwnRuleAndNeverToTheFirstPoint)
{
    const PointList one = {{0, 0}};
    const PointList two = {{0, 0}, {100, 0}};
    const Point tilted{203, 5};
    // The first click of any tool stays as clicked.
    for (ToolMode mode : {ToolMode::Wall, ToolMode::Polygon, ToolMode::Dimension})
        EXPECT_DOUBLE_EQ(constrained_click_point(mode, {5, 100}, {}, kOrtho, 10).x, 5.0);
    // Dimension squares to the first point, the polygon tools to the last.
    EXPECT_DOUBLE_EQ(constrained_click_point(ToolMode::Dimension, tilted, two, kOrtho, 10).y, 0.0);
    // This point tells the two references apart. From the last point (100, 0) it is 5 across and
    // 80 along, about 3.6 degrees off the vertical, so the polygon pulls x to 100. From the first
    // point (0, 0) it is about 37 degrees off, so the dimension below leaves x at 105.
    EXPECT_DOUBLE_EQ(constrained_click_point(ToolMode::Polygon, {105, 80}, two, kOrtho, 10).x, 100.0);
    EXPECT_DOUBLE_EQ(constrained_click_point(ToolMode::Dimension, {105, 80}, two, kOrtho, 10).x, 105.0);
    // Scale stores its clicks as they are but previews under ortho; pitch does neither.
    EXPECT_DOUBLE_EQ(constrained_click_point(ToolMode::Scale, tilted, one, kOrtho, 10).y, 5.0);
    // The same pointer gives y = 0 here and y = 5 as a click above. Whoever changes one of the two
    // functions must keep this difference for the scale tool.
    EXPECT_DOUBLE_EQ(constrained_pointer_point(ToolMode::Scale, tilted, one, kOrtho, 10).y, 0.0);
    EXPECT_DOUBLE_EQ(constrained_pointer_point(ToolMode::Pitch, tilted, one, kOrtho, 10).y, 5.0);
    EXPECT_DOUBLE_EQ(constrained_pointer_point(ToolMode::Wall, tilted, one, kOrtho, 10).y, 0.0);
    // Count is left alone even with an earlier point in the list and the pointer about 1.4 degrees
    // off the horizontal.
    EXPECT_DOUBLE_EQ(constrained_click_point(ToolMode::Count, tilted, one, kOrtho, 10).y, 5.0);
}

TEST(PlanPreviewText, ItemLabelsOfEachType)
{
    Item wall = item_of("Wall A", "Wall", "m2");
    wall.footprint_thickness = 0.1;
    Item pipe = item_of("Pipe", "Linear", "m");
    pipe.pitch_deg = 30.0;
    Item flat_pipe = item_of("Pipe", "Linear", "m");
    Item slab = item_of("Slab", "Volume", "m3");
    slab.depth = 0.5;
    Item floor = item_of("Floor", "Area", "m2");
    Item hole = item_of("Hole", "Cutout", "m2");
    Item unnamed = item_of("  ", "Area", "m2");

    // The window's effective values: a wall 2.5 m high, a slab as deep as its item.
    PreviewServices services;
    // The value handed in is the plain plan quantity: 10 m for the wall gives 25.00 m2, 100 m2 for
    // the slab gives 50.00 m3. For the other types the empty optional makes the label fall back to
    // its own figures.
    services.effective_value = [](const Measurement& m) -> std::optional<double> {
        if (m.typ == QLatin1String("Wall"))
            return m.value * 2.5;
        if (m.typ == QLatin1String("Volume"))
            return m.value * 0.5;
        return std::nullopt;
    };
    struct Case
    {
        ToolMode mode;
        PointList points;
        const Item* item;
        QString expected;
    };
    // The wall's volume is the 25 m2 times the 0.1 thickness, 2.50. The pitched pipe shows 10 /
    // cos 30 = 11.55 and adds the plan length, which the flat pipe leaves out because both would
    // be equal. The cutout is 200 by 200 units, 2 m by 2 m. A name of blanks counts as none, so
    // the separator goes too.
    const std::vector<Case> cases = {
        {ToolMode::Wall,
         {{0, 0}, {1000, 0}},
         &wall,
         QStringLiteral("Wall A - 25.00 m2 / length 10.00 m / 2.50 m\u00b3")},
        {ToolMode::Polygon,
         {{0, 0}, {500, 0}, {1000, 0}},
         &pipe,
         QStringLiteral("Pipe - 11.55 m / plan 10.00 m")},
        {ToolMode::Polygon, {{0, 0}, {500, 0}, {1000, 0}}, &flat_pipe, QStringLiteral("Pipe - 10.00 m")},
        {ToolMode::Polygon, square_10m(), &slab, QStringLiteral("Slab - 50.00 m3 / area 100.00 m\u00b2")},
        {ToolMode::Polygon, square_10m(), &floor, QStringLiteral("Floor - 100.00 m2")},
        {ToolMode::CutoutDraw,
         {{0, 0}, {200, 0}, {200, 200}, {0, 200}},
         &hole,
         QStringLiteral("Hole - 4.00 m2")},
        {ToolMode::Polygon, square_10m(), &unnamed, QStringLiteral("100.00 m2")},
    };
    for (const Case& c : cases) {
        PreviewTextInput input = input_for(c.mode, c.points, c.item);
        input.services = services;
        EXPECT_EQ(preview_measure_text(input), c.expected) << c.item->name.toStdString();
    }
}

TEST(PlanPreviewText, GenericTextsWithAndWithoutScale)
{
    struct Case
    {
        ToolMode mode;
        PointList points;
        double pxpm;
        QString expected;
    };
    // Without a scale the texts stay in scene units: the three-point wall is 50 + 40 = 90 px, the
    // triangle 10 * 5 / 2 = 25 px^2. With 100 units per metre the 300 by 400 dimension is 500
    // units, 5.00 m. An empty expected string means no label at all.
    const std::vector<Case> cases = {
        {ToolMode::Scale, {{0, 0}, {30, 40}}, 0.0, QStringLiteral("50.0 px")},
        {ToolMode::Dimension, {{0, 0}, {300, 400}}, 100.0, QStringLiteral("5.00 m")},
        {ToolMode::Wall, {{0, 0}, {30, 40}, {30, 0}}, 0.0, QStringLiteral("90.0 px")},
        {ToolMode::Wall, {{0, 0}, {1000, 0}}, 100.0, QStringLiteral("10.00 m")},
        {ToolMode::Polygon, {{0, 0}, {10, 0}, {10, 5}}, 0.0, QStringLiteral("25.0 px^2")},
        {ToolMode::Phase, square_10m(), 100.0, QStringLiteral("100.00 m\u00b2 / perim 40.00 m")},
        // Too few points or a mode without a label.
        {ToolMode::Polygon, {{0, 0}, {10, 0}}, 100.0, QString()},
        {ToolMode::Wall, {{0, 0}}, 100.0, QString()},
        {ToolMode::Count, {{0, 0}, {10, 0}}, 100.0, QString()},
        {ToolMode::Scale, {}, 100.0, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preview_measure_text(input_for(c.mode, c.points, nullptr, c.pxpm)), c.expected)
            << to_text(c.mode).toStdString() << " " << c.expected.toStdString();

    // An item without a scale falls back to scene units too.
    Item floor = item_of("Floor", "Area", "m2");
    EXPECT_EQ(preview_measure_text(input_for(ToolMode::Polygon, {{0, 0}, {10, 0}, {10, 5}}, &floor, 0.0)),
              QStringLiteral("25.0 px^2"));
    // A wall item whose text fails shows length and wall area from its height.
    PreviewTextInput wall_input = input_for(ToolMode::Wall, {{0, 0}, {1000, 0}}, nullptr);
    EXPECT_EQ(preview_measure_text(wall_input), QStringLiteral("10.00 m"));
}

TEST(PlanPreviewText, BrokenNumbersNeverShow)
{
    Item slab = item_of("Slab", "Volume", "m3");
    slab.depth = std::nan("");
    Item roof = item_of("Roof", "Roof", "m2");
    roof.pitch_deg = std::numeric_limits<double>::infinity();
    Item wall = item_of("Wall", "Wall", "m2");
    wall.footprint_thickness = std::nan("");
    wall.height = std::nan("");
    PreviewServices broken;
    // An optional that holds NaN is harder than an empty one: a has_value check passes, so the
    // number itself must be tested before it reaches the text.
    broken.effective_value = [](const Measurement&) -> std::optional<double> { return std::nan(""); };
    for (const Item* item : {&slab, &roof, &wall}) {
        const ToolMode mode = item == &wall ? ToolMode::Wall : ToolMode::Polygon;
        // The three items meet a good scale, none, NaN and a negative one, twelve combinations in
        // all. The text must not be empty in any of them, so hiding the label is no way out.
        for (double pxpm : {100.0, 0.0, std::nan(""), -3.0}) {
            PreviewTextInput input = input_for(mode, square_10m(), item, pxpm);
            input.services = broken;
            const QString text = preview_measure_text(input);
            EXPECT_FALSE(text.isEmpty()) << item->name.toStdString();
            // The search covers the whole label, the item name included. An item added to this
            // test must not have "nan" or "inf" in its name.
            EXPECT_FALSE(text.contains(QLatin1String("nan"), Qt::CaseInsensitive)) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1String("inf"), Qt::CaseInsensitive)) << text.toStdString();
        }
    }
}
