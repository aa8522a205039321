// The quantity calculator: methods, footprint deductions, fallbacks of absent values and custom
// formulas over a context.
#include "kelvoran/quantities/wall_layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kelvoran {
namespace {

// Builds the row under test. Left to its defaults it has no parameters, an empty formula and the
// footprint mode "all", which deducts the footprints set in an Area context. Tests that must not
// depend on deductions pass "none".
SubComponent sub(const char* method, SubComponentParameters parameters = {}, const char* footprint = "all",
                 const char* formula = "")
{
    SubComponent s;
    s.name = QStringLiteral("Layer");
    s.unit = QStringLiteral("m2");
    s.calculation_method = QString::fromUtf8(method);
    s.parameters = std::move(parameters);
    s.footprint_mode = QString::fromUtf8(footprint);
    s.custom_formula = QString::fromUtf8(formula);
    return s;
}

// Sets only the type, area and length. The other quantities stay as the struct has them, so a test
// can tell an absent value from a zero by assigning it afterwards.
MeasurementContext context(const char* type, double area, double length)
{
    MeasurementContext c;
    c.item_type = QString::fromUtf8(type);
    c.wall_area = area;
    c.wall_length = length;
    return c;
}

TEST(QuantityCalculator, MethodTable)
{
    const QuantityCalculator calc;
    MeasurementContext wall = context("Wall", 7.5, 3.0);
    wall.volume = 1.5;
    wall.count = 4.0;
    MeasurementContext linear = context("Linear", 0.0, 12.0);
    // An area of 0 makes the wall's height 0, and the next context has no length to divide by.
    // Both reach the edge cases of the step method.
    const MeasurementContext flat = context("Wall", 0.0, 3.0);
    const MeasurementContext no_length = context("Wall", 7.5, 0.0);
    struct Case
    {
        SubComponent row;
        const MeasurementContext* ctx;
        double expected;
    };
    // The opening methods work from these two: the lintel is the width plus an extra of 0.3 if
    // none is given (1.2 + 0.3 = 1.5), the reveal is the width plus two heights (0.9 + 4.2 = 5.1),
    // and the pane is the full perimeter, 2 x (1 + 2) = 6. A length stored outright wins, also
    // when it is 0.
    const QString w = QStringLiteral("width");
    const QString h = QStringLiteral("height");
    // The 21 for "length / step" fits 3 / 0.6 + 1 = 6 studs of 7.5 / 3 = 2.5 m, plus two rails of
    // 3 m. A missing or negative step counts as 0.6. Missing layers count as 1, but a stored 0
    // stays 0. Unknown methods give the length for a linear item and the area otherwise.
    const std::vector<Case> cases = {
        {sub("Area * Layers"), &wall, 7.5},
        {sub("area*layers", {{QStringLiteral("layers"), 0.0}}), &wall, 0.0},
        {sub("area * layers", {{QStringLiteral("layers"), 2.0}}), &wall, 15.0},
        {sub("length / step"), &wall, 21.0},
        {sub("length / step"), &flat, 6.0},
        {sub("length / step"), &no_length, 0.0},
        {sub("length / step", {{QStringLiteral("step"), -1.0}}), &wall, 21.0},
        {sub("length*2"), &wall, 6.0},
        {sub("volume"), &wall, 1.5},
        {sub("count"), &wall, 4.0},
        {sub("door leaf"), &wall, 4.0},
        {sub("opening lintel", {{w, 1.2}}), &wall, 1.5},
        {sub("opening lintel", {{w, 1.2}, {QStringLiteral("extra"), 0.5}}), &wall, 1.7},
        {sub("opening lintel", {{QStringLiteral("lintel_length"), 2.0}}), &wall, 2.0},
        {sub("opening reveal", {{w, 0.9}, {h, 2.1}}), &wall, 5.1},
        {sub("opening reveal", {{w, 0.9}, {QStringLiteral("pale_length"), 4.0}}), &wall, 4.0},
        {sub("opening sill", {{QStringLiteral("sill_length"), 0.0}, {w, 1.2}}), &wall, 0.0},
        {sub("opening sill", {{w, 1.2}}), &wall, 1.2},
        {sub("opening pane", {{w, 1.0}, {h, 2.0}}), &wall, 6.0},
        {sub("opening perimeter", {{QStringLiteral("perimeter"), 5.5}}), &wall, 5.5},
        {sub("opening area", {{w, 1.2}, {h, 1.5}}), &wall, 1.8},
        {sub("sublayer percent"), &wall, 0.0},
        {sub("formation excavation (road)"), &wall, 0.0},
        {sub("area*thickness", {{QStringLiteral("thickness"), 0.2}}), &wall, 1.5},
        {sub("length * width", {{w, 0.5}}), &wall, 1.5},
        {sub("length*width*height", {{w, 0.5}, {h, 2.0}}), &wall, 3.0},
        {sub("perimeter"), &wall, 3.0},
        {sub("area"), &wall, 7.5},
        {sub(""), &linear, 12.0},
        {sub(""), &wall, 7.5},
        {sub("something new"), &wall, 7.5},
        {sub("something new"), &linear, 12.0},
        {sub("custom", {{QStringLiteral("thickness"), 0.05}}, "all", "area * thickness * 2"), &wall, 0.75},
        {sub("custom", {}, "all", "2,5"), &wall, 0.0},
        {sub("custom", {}, "all", "wall_area / 0"), &wall, 0.0},
        {sub("custom", {}, "all", "Area"), &wall, 0.0},
        {sub("custom", {}, "all", ""), &wall, 0.0},
        {sub("custom", {}, "all", "10**10**10"), &wall, 0.0},
    };
    // compute has no way to report an error, so a broken formula gives 0: a decimal comma, a
    // division by zero, an empty text, an overflow or a name in the wrong letter case such as
    // "Area".
    for (const Case& c : cases)
        EXPECT_NEAR(calc.compute(c.row, *c.ctx), c.expected, 1e-9)
            << c.row.calculation_method.toStdString() << " " << c.row.custom_formula.toStdString();
}

TEST(QuantityCalculator, FootprintModes)
{
    const QuantityCalculator calc;
    MeasurementContext area = context("Area", 20.0, 18.0);
    area.masonry_fp = 1.5;
    area.lightwall_fp = 0.5;
    struct Case
    {
        const char* mode;
        double expected;
    };
    // "all" takes off both footprints, 20 - 1.5 - 0.5 = 18, and an empty mode does the same.
    // "Masonry" takes off only its own 1.5, in any letter case. The last two modes leave the area
    // whole.
    for (const Case& c : std::vector<Case>{
             {"all", 18.0}, {"", 18.0}, {"Masonry", 18.5}, {"none", 20.0}, {"deduct fill", 20.0}}) {
        EXPECT_DOUBLE_EQ(calc.compute(sub("area", {}, c.mode), area), c.expected) << c.mode;
    }
    // A footprint larger than the area stops at 0, so 1 - 3 does not give a negative quantity.
    MeasurementContext small = context("Area", 1.0, 4.0);
    small.masonry_fp = 3.0;
    EXPECT_DOUBLE_EQ(calc.compute(sub("area"), small), 0.0);
}

TEST(QuantityCalculator, AbsentIsNotZero)
{
    const QuantityCalculator calc;
    MeasurementContext area = context("Area", 24.0, 20.0);
    area.plan_area = 20.0;
    EXPECT_DOUBLE_EQ(calc.compute(sub("item projection"), area), 20.0);
    // An explicit 0 is an answer and wins over the plan area of 20. Only an absent projection
    // falls back.
    area.projection_qty = 0.0;
    EXPECT_DOUBLE_EQ(calc.compute(sub("item projection"), area), 0.0);

    MeasurementContext linear = context("Linear", 0.0, 10.0);
    EXPECT_DOUBLE_EQ(calc.compute(sub("item projection"), linear), 10.0);
    linear.plan_length = 8.0;
    EXPECT_DOUBLE_EQ(calc.compute(sub("item projection"), linear), 8.0);

    MeasurementContext count = context("Count", 3.0, 0.0);
    EXPECT_DOUBLE_EQ(calc.compute(sub("item quantity"), count), 3.0);
    count.item_qty = 5.0;
    EXPECT_DOUBLE_EQ(calc.compute(sub("item quantity"), count), 5.0);
    // The parent's quantity comes before the item's own, and that before the measured 3. Being set
    // to 0, it still wins over 5.
    count.parent_qty = 0.0;
    EXPECT_DOUBLE_EQ(calc.compute(sub("item quantity"), count), 0.0);

    // The source type stands in for a missing item type.
    MeasurementContext adjusted;
    adjusted.source_type = QStringLiteral("Linear");
    adjusted.wall_length = 4.0;
    adjusted.wall_area = 9.0;
    EXPECT_DOUBLE_EQ(calc.compute(sub("area"), adjusted), 4.0);

    // Formula names fall back as the table says.
    MeasurementContext wall = context("Wall", 10.0, 4.0);
    EXPECT_DOUBLE_EQ(calc.compute(sub("custom", {}, "none", "net_area + gross_area + plan_length"), wall),
                     24.0);
    // Before this, net and gross both fell back to the wall area and the plan length to the wall
    // length: 10 + 10 + 4 = 24. Now the sum is 8 + 0 + 4 = 12, as the gross area of 0 counts as
    // given.
    wall.wall_area_net = 8.0;
    wall.wall_area_gross = 0.0;
    EXPECT_DOUBLE_EQ(calc.compute(sub("custom", {}, "none", "net_area + gross_area + plan_length"), wall),
                     12.0);
    EXPECT_DOUBLE_EQ(calc.compute(sub("custom", {}, "none", "layers * 3"), wall), 3.0);
    // A missing sill_length is taken from the width. With no opening sizes at all, opening_area in
    // the next check falls back to the wall area.
    EXPECT_DOUBLE_EQ(
        calc.compute(sub("custom", {{QStringLiteral("width"), 0.9}}, "none", "sill_length"), wall), 0.9);
    EXPECT_DOUBLE_EQ(calc.compute(sub("custom", {}, "none", "opening_area"), wall), 10.0);
}

// The plain method takes the length for a linear type in any letter case, the area otherwise;
// texts that only look alike stay area items.
TEST(QuantityCalculator, LinearTypeInAnyLetterCase)
{
    const QuantityCalculator calc;
    struct Case
    {
        const char* type;
        bool from_source;
        double expected;
    };
    const Case cases[] = {
        {"Linear", false, 4.0},  {"LINEAR", false, 4.0},      {"linear", true, 4.0},
        {"LiNeAr", true, 4.0},   {"Linear ", false, 9.0},     {"Line", false, 9.0},
        {"Linears", false, 9.0}, {"L\u0130near", false, 9.0}, {"\u0141inear", false, 9.0},
        {"", false, 9.0},        {"Wall", false, 9.0},
    };
    for (const Case& c : cases) {
        MeasurementContext ctx;
        // Only one of the two type fields is filled, so each case shows that the letter-case rule
        // holds for that field on its own.
        if (c.from_source)
            ctx.source_type = QString::fromUtf8(c.type);
        else
            ctx.item_type = QString::fromUtf8(c.type);
        ctx.wall_length = 4.0;
        ctx.wall_area = 9.0;
        EXPECT_DOUBLE_EQ(calc.compute(sub("area", {}, "none"), ctx), c.expected) << c.type;
    }
}

TEST(QuantityCalculator, BrokenNumbersGiveNoBrokenQuantity)
{
    const QuantityCalculator calc;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    MeasurementContext broken = context("Wall", nan, inf);
    broken.volume = nan;
    broken.masonry_fp = nan;
    for (const char* method : {"area", "length", "volume", "length / step", "area*layers"}) {
        const double value = calc.compute(sub(method), broken);
        EXPECT_TRUE(std::isfinite(value)) << method;
    }
    // In a formula the NaN area counts as 0, so the rest still works out: 0 + 1 = 1.
    EXPECT_DOUBLE_EQ(calc.compute(sub("custom", {}, "none", "area + 1"), broken), 1.0);
    MeasurementContext big = context("Wall", 1e308, 1.0);
    // 1e308 x 10 is beyond the range of a double. The infinite product becomes 0 and does not
    // reach any totals.
    EXPECT_DOUBLE_EQ(calc.compute(sub("area*layers", {{QStringLiteral("layers"), 10.0}}), big), 0.0);
}

TEST(QuantityCalculator, FormulaErrorsAreKeptForTheEditor)
{
    const QuantityCalculator calc;
    const MeasurementContext wall = context("Wall", 10.0, 4.0);
    const SubComponent comma = sub("Custom", {}, "none", "area * 2,5");
    // Unlike compute, this returns the error itself in place of a number. Positions in the text
    // count from 1: in "area * 2,5" the comma is the ninth character.
    const FormulaResult checked = calc.compute_checked(comma, wall);
    ASSERT_TRUE(std::holds_alternative<FormulaError>(checked));
    EXPECT_EQ(std::get<FormulaError>(checked).text, "Decimal comma at 9: write 2.5");
    EXPECT_EQ(calc.formula_parse_error(comma.custom_formula)->kind, FormulaError::Kind::DecimalComma);
    EXPECT_FALSE(calc.formula_parse_error(QStringLiteral("area * 2.5")));
    // One parse serves every evaluation of the same text.
    for (int i = 0; i < 5; ++i)
        calc.compute(sub("custom", {}, "none", "area * 2.5"), wall);
    // The two texts are the one with the comma and the one with the point, so a text that fails to
    // parse is remembered too. The cache goes by the formula's text, not by the row.
    EXPECT_EQ(calc.parsed_formula_count(), 2);
    EXPECT_DOUBLE_EQ(std::get<double>(calc.compute_checked(sub("custom", {}, "none", "area * 2.5"), wall)),
                     25.0);
}

} // namespace
} // namespace kelvoran
