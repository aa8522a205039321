// The reference viewer's measurement: distance from the PDF's scale, angle and slope with their
// texts (never a signed zero), and the scale, page and copy texts.

#include "kelvoran/project/reference_measure.h"
#include "kelvoran/project/scale_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace kelvoran;

namespace {

// Scene units per metre of a 1:100 drawing on the 150 units per inch scene.
const double kScale100 = scale_from_ratio(100.0);

} // namespace

// Screen y grows downward, so the angle is taken from the negated y difference: a second point
// higher on the screen gives a positive angle. The slope divides the rise by the absolute run, so
// moving left does not flip its sign. From {0, 0} to {-2, 1} the rise is -1 and the run 2, hence
// -50%, while the angle keeps the direction and reads -153.43.
TEST(ReferenceMeasure, DistanceAngleAndSlopeOfAPairOfPoints)
{
    struct Case
    {
        const char* what;
        Point first;
        Point second;
        double scale;
        // Empty when the scale is zero, negative, infinite or NaN; the text then says that the
        // scale is not set.
        std::optional<double> distance_m;
        double angle_deg;
        // Empty when the run is within 1e-9, and then result_text leaves out the slope part
        // instead of showing a huge number.
        std::optional<double> slope_percent;
        const char* result;
    };
    // 150 units per inch / 0.0254 m / 100 gives about 59.055 scene units, the length of one metre
    // at 1:100.
    const double metre = kScale100;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"one metre to the right",
         {10, 20},
         {10 + metre, 20},
         metre,
         1.0,
         0.0,
         0.0,
         "Distance: 1.000 m | Angle: 0.00 deg | Slope: 0.00%"},
        {"one metre to the left reads 180, not -180",
         {10 + metre, 20},
         {10, 20},
         metre,
         1.0,
         180.0,
         0.0,
         "Distance: 1.000 m | Angle: 180.00 deg | Slope: 0.00%"},
        {"up and right at 45 degrees on screen",
         {0, 0},
         {3 * metre, -3 * metre},
         metre,
         3.0 * std::sqrt(2.0),
         45.0,
         100.0,
         "Distance: 4.243 m | Angle: 45.00 deg | Slope: 100.00%"},
        {"down and left",
         {0, 0},
         {-2, 1},
         1.0,
         std::sqrt(5.0),
         -153.43494882,
         -50.0,
         "Distance: 2.236 m | Angle: -153.43 deg | Slope: -50.00%"},
        {"straight down has no slope",
         {5, 5},
         {5, 5 + 2 * metre},
         metre,
         2.0,
         -90.0,
         std::nullopt,
         "Distance: 2.000 m | Angle: -90.00 deg"},
        {"straight up", {5, 5}, {5, 1}, 4.0, 1.0, 90.0, std::nullopt, "Distance: 1.000 m | Angle: 90.00 deg"},
        {"a run within 1e-9 counts as vertical",
         {0, 0},
         {1e-10, -1},
         1.0,
         1.0,
         90.0,
         std::nullopt,
         "Distance: 1.000 m | Angle: 90.00 deg"},
        {"the same point twice",
         {7, 7},
         {7, 7},
         metre,
         0.0,
         0.0,
         std::nullopt,
         "Distance: 0.000 m | Angle: 0.00 deg"},
        {"a hair below horizontal rounds to an unsigned zero",
         {0, 0},
         {1000, 1e-6},
         1.0,
         1000.0,
         -5.7e-8,
         -1e-7,
         "Distance: 1000.000 m | Angle: 0.00 deg | Slope: 0.00%"},
        {"scale not set: angle and slope still shown",
         {0, 0},
         {30, -10},
         0.0,
         std::nullopt,
         18.43494882,
         100.0 / 3.0,
         "Distance: scale not set | Angle: 18.43 deg | Slope: 33.33%"},
        {"a negative scale is not set",
         {0, 0},
         {1, 0},
         -59.0,
         std::nullopt,
         0.0,
         0.0,
         "Distance: scale not set | Angle: 0.00 deg | Slope: 0.00%"},
        {"an infinite scale is not set",
         {0, 0},
         {1, 0},
         inf,
         std::nullopt,
         0.0,
         0.0,
         "Distance: scale not set | Angle: 0.00 deg | Slope: 0.00%"},
        {"a NaN scale is not set",
         {0, 0},
         {1, 0},
         nan,
         std::nullopt,
         0.0,
         0.0,
         "Distance: scale not set | Angle: 0.00 deg | Slope: 0.00%"},
    };
    for (const Case& c : cases) {
        const ReferenceMeasurement m = measure_reference(c.first, c.second, c.scale);
        // Both sides must agree on having a value before either optional is dereferenced. ASSERT
        // leaves the test at the first mismatch, so the later rows are then not run.
        ASSERT_EQ(m.distance_m.has_value(), c.distance_m.has_value()) << c.what;
        if (c.distance_m) {
            EXPECT_NEAR(*m.distance_m, *c.distance_m, 1e-9) << c.what;
        }
        // The tolerance is wider than the -5.7e-8 of the row just below horizontal. For that row
        // the sign is therefore checked by the text comparison below, not by this number.
        EXPECT_NEAR(m.angle_deg, c.angle_deg, 1e-6) << c.what;
        ASSERT_EQ(m.slope_percent.has_value(), c.slope_percent.has_value()) << c.what;
        if (c.slope_percent) {
            EXPECT_NEAR(*m.slope_percent, *c.slope_percent, 1e-6) << c.what;
        }
        EXPECT_EQ(m.result_text(), QString::fromUtf8(c.result)) << c.what;
        // The label puts the distance on one line and the angle, with the slope if there is one,
        // on the next; result_text joins the same parts on a single line.
        EXPECT_EQ(m.label_text(), m.distance_text + QLatin1Char('\n') + m.angle_text) << c.what;
    }
}

// A horizontal pair: y2 - y1 is +0.0, its negation -0.0; neither the angle nor the slope keeps
// that sign, so the copied angle is "0.0000" and no text reads "-0.00".
TEST(ReferenceMeasure, AHorizontalPairHasNoNegativeZero)
{
    const ReferenceMeasurement m = measure_reference({100, 50}, {160, 50}, kScale100);
    // -0.0 == 0.0 is true, so an equality check would let a negative zero pass; signbit tells them
    // apart.
    EXPECT_FALSE(std::signbit(m.angle_deg));
    ASSERT_TRUE(m.slope_percent);
    EXPECT_FALSE(std::signbit(*m.slope_percent));
    EXPECT_EQ(m.angle_text, QStringLiteral("Angle: 0.00 deg | Slope: 0.00%"));
    // The copied text is a bare number with four decimals, without the label or unit of the
    // display text.
    EXPECT_EQ(reference_copy_angle_text(m.angle_deg), QStringLiteral("0.0000"));
}

TEST(ReferenceMeasure, FixedTextsNeverShowASignedZero)
{
    struct Case
    {
        double value;
        int precision;
        const char* text;
    };
    const std::vector<Case> cases = {
        {-0.0, 2, "0.00"},      {-0.004, 2, "0.00"},    {-0.005, 2, "-0.01"}, {-0.00004, 4, "0.0000"},
        {-30.0, 4, "-30.0000"}, {1.23456, 4, "1.2346"}, {-0.0, 0, "0"},       {-10.0, 0, "-10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unsigned_zero_fixed(c.value, c.precision), QString::fromUtf8(c.text)) << c.value;
}

TEST(ReferenceMeasure, ScalePageAndCopyTexts)
{
    EXPECT_EQ(reference_scale_label(kScale100, QStringLiteral("metric")),
              QStringLiteral("Scale: 59.06 px/m"));
    // Imperial shows the scale per foot; the distance itself stays in metres.
    EXPECT_EQ(reference_scale_label(kScale100, QStringLiteral("imperial")),
              QStringLiteral("Scale: 18.00 px/ft"));
    // NaN fails every ordered comparison, so a test for scale <= 0 alone would let it through to
    // the number format.
    for (double unset : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(reference_scale_label(unset, QStringLiteral("metric")), QStringLiteral("Scale: Not set"));

    // The page index counts from 0 and the text from 1: index 2 of 3 pages reads 3/3. With no
    // pages the first number stays 0 as well, so an empty document does not read 1/0.
    EXPECT_EQ(reference_page_label(0, 3), QStringLiteral("Page: 1/3"));
    EXPECT_EQ(reference_page_label(2, 3), QStringLiteral("Page: 3/3"));
    EXPECT_EQ(reference_page_label(0, 0), QStringLiteral("Page: 0/0"));

    EXPECT_EQ(reference_copy_distance_text(5.0), QStringLiteral("5.0000"));
    EXPECT_EQ(reference_copy_distance_text(1.23456), QStringLiteral("1.2346"));
    EXPECT_EQ(reference_copy_angle_text(-30.0), QStringLiteral("-30.0000"));
}

// The distance reads in the project's unit system, as the scale label beside it does; the distance
// kept for copying stays in metres.
TEST(ReferenceMeasure, TheDistanceReadsInTheProjectsUnits)
{
    struct Case
    {
        const char* system;
        double metres;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"metric", 1.0, "Distance: 1.000 m"},       {"metric", 5.0, "Distance: 5.000 m"},
        {"imperial", 1.0, "Distance: 3.281 ft"},    {"imperial", 5.0, "Distance: 16.404 ft"},
        {"imperial", 0.3048, "Distance: 1.000 ft"},
    };
    for (const Case& c : cases) {
        // Multiplying by the scale gives the scene length that measures back to c.metres: 0.3048 m
        // becomes 18 units, which reads as 1.000 ft.
        const double run = c.metres * kScale100;
        const ReferenceMeasurement m =
            measure_reference({10, 10}, {10 + run, 10}, kScale100, QString::fromLatin1(c.system));
        ASSERT_TRUE(m.distance_m) << c.system;
        EXPECT_NEAR(*m.distance_m, c.metres, 1e-9) << c.system;
        EXPECT_EQ(m.distance_text, QString::fromUtf8(c.text)) << c.system;
        // The copy text comes from distance_m, so the imperial row that displays 16.404 ft still
        // copies 5.0000.
        EXPECT_EQ(reference_copy_distance_text(*m.distance_m), QString::number(c.metres, 'f', 4));
    }
    // Without a scale there is nothing to convert, and the text is the same as in the metric
    // system.
    EXPECT_EQ(measure_reference({0, 0}, {1, 0}, 0.0, QStringLiteral("imperial")).distance_text,
              QStringLiteral("Distance: scale not set"));
}
