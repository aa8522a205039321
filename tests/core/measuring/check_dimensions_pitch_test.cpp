/*
 * Covers two measuring aids that work from a pair of points on a page. A check dimension is stored
 * as a JSON record, with length and label fixed when it is made, and later read back as a shape
 * for one PDF and page. A pitch is the angle of the line through two clicks, shown as degrees and
 * percent. Records or clicks that cannot be used must give no value rather than a wrong drawing or
 * angle.
 */
#include "kelvoran/measuring/check_dimensions.h"
#include "kelvoran/measuring/pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvoran;

TEST(CheckDimensions, RecordFixesLengthAndLabelWhenDrawn)
{
    struct Case
    {
        Point b;
        double scale;
        const char* system;
        double metres;
        const char* label;
    };
    // The scale is page units per metre. The points (0, 0) and (90, 120) are 150 units apart, and
    // 150 / 60 gives 2.5 m. A scale of 0 gives 0 m instead of a division by zero. In the imperial
    // case 304.8 / 100 is 3.048 m; only the label turns to feet, value_m stays in metres.
    const std::vector<Case> cases = {
        {{150, 0}, 150.0, "metric", 1.0, "1.00 m"},
        {{90, 120}, 60.0, "metric", 2.5, "2.50 m"},
        {{150, 0}, 0.0, "metric", 0.0, "0.00 m"},
        {{0, 304.8}, 100.0, "imperial", 3.048, "10.00 ft"},
    };
    for (const Case& c : cases) {
        const Json record = check_dimensions::make_dimension(QStringLiteral("a.pdf"), 2, Point{0, 0}, c.b,
                                                             c.scale, QString::fromLatin1(c.system));
        EXPECT_EQ(record["pdf_path"], "a.pdf");
        EXPECT_EQ(record["page_index"], 2);
        EXPECT_NEAR(record["value_m"].get<double>(), c.metres, 1e-9);
        EXPECT_EQ(record["label"], c.label);
        const auto shape = check_dimensions::dimension_shape(record, QStringLiteral("a.pdf"), 2);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->label, QString::fromLatin1(c.label));
    }
}

TEST(CheckDimensions, ShapeHasTicksAcrossBothEnds)
{
    const Json record = check_dimensions::make_dimension(QStringLiteral("a.pdf"), 0, Point{10, 20},
                                                         Point{110, 20}, 50.0, QStringLiteral("metric"));
    const auto shape = check_dimensions::dimension_shape(record, QStringLiteral("a.pdf"), 0);
    ASSERT_TRUE(shape);
    // The label sits at the middle of the line: (10 + 110) / 2 = 60.
    EXPECT_NEAR(shape->label_at.x, 60.0, 1e-9);
    EXPECT_NEAR(shape->label_at.y, 20.0, 1e-9);
    const Point ends[2] = {{10, 20}, {110, 20}};
    for (int i = 0; i < 2; ++i) {
        const auto& [p, q] = shape->ticks[static_cast<std::size_t>(i)];
        // The line is horizontal, so its ticks are vertical: x stays at the end point, and y runs
        // from 14 to 26, which is 12 long and centred on 20. Which end of a tick comes first is
        // left open, hence the absolute difference.
        EXPECT_NEAR(p.x, ends[i].x, 1e-9);
        EXPECT_NEAR(q.x, ends[i].x, 1e-9);
        EXPECT_NEAR(std::abs(p.y - q.y), 12.0, 1e-9);
        EXPECT_NEAR((p.y + q.y) / 2.0, 20.0, 1e-9);
    }
}

TEST(CheckDimensions, RecordsOfOtherPagesOrUnreadableOnesDrawNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The baseline for page 1 of "a.pdf"; the cases below depart from it in one respect each, so a
    // refusal has a single cause.
    const Json good = Json::object({{"pdf_path", "a.pdf"}, {"page_index", 1}, {"points", {{0, 0}, {5, 5}}}});
    struct Case
    {
        Json record;
        bool drawn;
    };
    Json no_page = good;
    no_page.erase("page_index");
    Json text_page = good;
    text_page["page_index"] = "1";
    // A page number stored as text is still accepted, a missing one is not. Points are refused
    // when there are fewer than two, when a coordinate is text or NaN, and also for 1e300, which
    // is finite but far too large for a page.
    const std::vector<Case> cases = {
        {good, true},
        {text_page, true},
        {no_page, false},
        {Json::object({{"pdf_path", "b.pdf"}, {"page_index", 1}, {"points", {{0, 0}, {5, 5}}}}), false},
        {Json::object({{"pdf_path", "a.pdf"}, {"page_index", 0}, {"points", {{0, 0}, {5, 5}}}}), false},
        {Json::object({{"pdf_path", "a.pdf"}, {"page_index", 1}, {"points", {{0, 0}}}}), false},
        {Json::object({{"pdf_path", "a.pdf"}, {"page_index", 1}, {"points", {{0, 0}, {"x", 5}}}}), false},
        {Json::object({{"pdf_path", "a.pdf"}, {"page_index", 1}, {"points", {{0, 0}, {nan, 5}}}}), false},
        {Json::object({{"pdf_path", "a.pdf"}, {"page_index", 1}, {"points", {{0, 0}, {1e300, 5}}}}), false},
        {Json::object({{"pdf_path", "a.pdf"}, {"page_index", 1}, {"points", "none"}}), false},
        {Json::array({1, 2}), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(check_dimensions::dimension_shape(cases[i].record, QStringLiteral("a.pdf"), 1).has_value(),
                  cases[i].drawn)
            << i << ": " << cases[i].record.dump();
    }
}

TEST(Pitch, AngleOfTwoClicks)
{
    struct Case
    {
        Point a;
        Point b;
        std::optional<double> degrees;
    };
    // The direction of the line does not matter: the three 45 degree cases differ in click order
    // and slant, so results stay between 0 and 90. A rise of 57.735 over 100 is the tangent of 30
    // degrees. The points half a unit apart on both axes are about 0.71 apart, which is still too
    // close for an angle.
    const std::vector<Case> cases = {
        {{0, 0}, {100, 0}, 0.0},
        {{0, 0}, {0, 50}, 90.0},
        {{0, 0}, {100, 100}, 45.0},
        {{100, 100}, {0, 0}, 45.0},
        {{100, 0}, {0, 100}, 45.0},
        {{0, 0}, {100, 57.735026919}, 30.0},
        // Twice (nearly) the same point gives no angle instead of 90 degrees.
        {{10, 10}, {10, 10}, std::nullopt},
        {{10, 10}, {10.5, 10.5}, std::nullopt},
        {{0, 0}, {std::nan(""), 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto degrees = pitch::pitch_angle_degrees(c.a, c.b);
        // Stops at a mismatch, so below both optionals are known to hold a value when one does.
        ASSERT_EQ(degrees.has_value(), c.degrees.has_value()) << c.b.x << "," << c.b.y;
        if (degrees) {
            EXPECT_NEAR(*degrees, *c.degrees, 1e-7);
        }
    }
}

TEST(Pitch, StatusShowsDegreesAndPercent)
{
    // The percentage is the tangent times 100, so 45 degrees reads as 100 %, not 50 %.
    EXPECT_EQ(pitch::measured_status(45.0), QString::fromUtf8("Slope/pitch measured: 45.00° (100.0%)"));
    EXPECT_EQ(pitch::measured_status(0.0), QString::fromUtf8("Slope/pitch measured: 0.00° (0.0%)"));
}
