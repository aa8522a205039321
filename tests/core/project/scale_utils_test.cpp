// Drawing scales: the typed metric and imperial forms, applying a ratio, the two-point scale and the
// scale texts.
#include "kelvoran/project/scale_utils.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace kelvoran {
namespace {

// In the tables below NaN marks a refused ratio or a reader that is not tried on that text. It is
// unequal even to itself, so it has to be recognised with std::isnan and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const QString kMetricFormat = QStringLiteral("Scale must be in the format 1:500 or 500.");
const QString kPositive = QStringLiteral("Scale numbers must be positive.");
const QString kOutOfRange = QStringLiteral("Scale is out of range.");
const QString kImperialRatioForm = QStringLiteral("Scale must be like 1\"=40', 1/8\"=1'-0\", or 1:480.");
const QString kImperialFeetForm = QStringLiteral("Scale must be like 1\"=40', 1/8\"=1'-0\", or 40.");

struct RatioCase
{
    const char* text;
    double ratio; // NaN: refused
    // Compared only when the ratio is NaN; rows that expect a ratio leave it out.
    const char* error = "";
};

// Checks one parse result against its row. A refused text must carry exactly the row's error, and
// an accepted one must carry no error at all, so a result can't be both.
void expect_ratio(const ScaleRatioResult& result, const RatioCase& c)
{
    if (std::isnan(c.ratio)) {
        EXPECT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error, QString::fromUtf8(c.error)) << c.text;
    } else {
        // Guards the dereference below. In this helper ASSERT returns from the helper alone, so
        // the caller's loop goes on with its next row.
        ASSERT_TRUE(result.ok()) << c.text << ": " << result.error.toStdString();
        // The tolerance is relative, so it means the same for a ratio of 4 as for one of 1000.
        EXPECT_NEAR(*result.ratio, c.ratio, 1e-9 * c.ratio) << c.text;
        EXPECT_TRUE(result.error.isEmpty()) << c.text;
    }
}

// The ratio is the right number divided by the left one, and a lone number counts as the right
// one: "2:100" and "0.5:25" both give 50. Blanks are removed before reading, so "1 00" is 100.
TEST(ScaleUtils, MetricRatioForms)
{
    // The refusals come in stages. A text that is not a finite number, including 1e400, which does
    // not fit a double, gets the format message. Each number must then be positive by itself, so
    // "-1:-50" is refused although its quotient is 50. Last comes the quotient: 1e-300 and 1e300
    // are both readable, but their ratio of 1e600 overflows and is out of range.
    const std::vector<RatioCase> cases{
        {"1:100", 100},
        {"100", 100},
        {" 1 : 100 ", 100},
        {"2:100", 50},
        {"1:500", 500},
        {"1 00", 100},
        {"0.5:25", 50},
        {"1:1e3", 1000},
        {"", kNaN, "Scale must be in the format 1:500 or 500."},
        {"abc", kNaN, "Scale must be in the format 1:500 or 500."},
        {"1:", kNaN, "Scale must be in the format 1:500 or 500."},
        {":100", kNaN, "Scale must be in the format 1:500 or 500."},
        {"1:100:2", kNaN, "Scale must be in the format 1:500 or 500."},
        {"1,5:100", kNaN, "Scale must be in the format 1:500 or 500."},
        {"0:100", kNaN, "Scale numbers must be positive."},
        {"1:0", kNaN, "Scale numbers must be positive."},
        {"1:-50", kNaN, "Scale numbers must be positive."},
        {"-1:-50", kNaN, "Scale numbers must be positive."},
        // Infinity and NaN read as numbers would store a scale of 0 or NaN with a success message.
        {"1:inf", kNaN, "Scale must be in the format 1:500 or 500."},
        {"infinity", kNaN, "Scale must be in the format 1:500 or 500."},
        {"nan", kNaN, "Scale must be in the format 1:500 or 500."},
        {"1:1e400", kNaN, "Scale must be in the format 1:500 or 500."},
        {"1e-300:1e300", kNaN, "Scale is out of range."},
    };
    for (const RatioCase& c : cases)
        expect_ratio(parse_metric_scale_ratio(QString::fromUtf8(c.text)), c);
}

// The ratio is real inches divided by paper inches: 1/8" = 1'-0" gives 12 / 0.125 = 96. A lone
// number means feet per paper inch, so "8" is 8 * 12 = 96 and "40" is 480, while "1:96" is taken
// as the ratio itself. An empty left side counts as one inch, which makes "=40'" 480.
TEST(ScaleUtils, ImperialScaleForms)
{
    // Curly quotes and prime marks read like the straight ones. The message for an unreadable text
    // depends on its form: with a colon the hint ends in 1:480, for a lone text in 40, and with an
    // equals sign it quotes the part that failed. In "1\"=1e308" the right side has no unit and
    // counts as feet; times 12 it overflows, so the scale is out of range rather than unreadable.
    const std::vector<RatioCase> cases{
        {"1/8\"=1'-0\"", 96},
        {"1/8 inch = 1 foot", 96},
        {"1:96", 96},
        {"8", 96},
        {"1\"=40'", 480},
        {"40", 480},
        {"=40'", 480},
        {"1-1/2\"=1'-0\"", 8},
        {"3/4\"=1'", 16},
        {"1\"=1'-6\"", 18},
        {"1/4 in = 1 ft", 48},
        {"1 inch = 20 feet", 240},
        {"1 INCH = 40 FT", 480},
        {"3\" = 1 foot", 4},
        {"1/2 inches = 1 feet", 24},
        {"1/8\u201D=1\u2019-0\u201D", 96},
        {"1/8\u2033=1\u2032-0\u2033", 96},
        {"1\u201C=10\u2019", 120},
        // Blanks vanish before anything is read, so a mixed number needs its hyphen: "1 1/2" is 11/2.
        {"1 1/2\"=1'-0\"", 12.0 / 5.5},
        {"", kNaN, "Scale is required."},
        {"   ", kNaN, "Scale is required."},
        {"abc", kNaN, "Scale must be like 1\"=40', 1/8\"=1'-0\", or 40."},
        {"1:x", kNaN, "Scale must be like 1\"=40', 1/8\"=1'-0\", or 1:480."},
        {"1:0", kNaN, "Scale numbers must be positive."},
        {"0", kNaN, "Scale numbers must be positive."},
        {"-40", kNaN, "Scale numbers must be positive."},
        {"1\"=0'", kNaN, "Scale numbers must be positive."},
        {"0\"=40'", kNaN, "Scale numbers must be positive."},
        {"1/0\"=1'", kNaN, "Cannot read \"1/0\": the denominator is zero."},
        {"1\"=x", kNaN, "Cannot read \"x\" as a number."},
        {"1\"=1/0'", kNaN, "Cannot read \"1/0\": the denominator is zero."},
        {"nan", kNaN, "Scale must be like 1\"=40', 1/8\"=1'-0\", or 40."},
        {"1:nan", kNaN, "Scale must be like 1\"=40', 1/8\"=1'-0\", or 1:480."},
        {"1e400", kNaN, "Scale must be like 1\"=40', 1/8\"=1'-0\", or 40."},
        {"1\"=1e308", kNaN, "Scale is out of range."},
    };
    for (const RatioCase& c : cases)
        expect_ratio(parse_imperial_scale_ratio(QString::fromUtf8(c.text)), c);
}

// Three readers give different meanings to the same text. "2" is the plain number 2, 2 inches on
// paper, but 24 inches in reality, because a real length without a unit mark is in feet. An empty
// text is 0, 1 and 0: a missing paper side stands for one inch, a missing real length for nothing.
TEST(ScaleUtils, ImperialNumberReaders)
{
    struct Case
    {
        const char* text;
        // NaN skips the reader for this text.
        double number, paper_inches, real_inches;
    };
    const std::vector<Case> cases{
        {"", 0, 1, 0},
        {"2", 2, 2, 24},
        {" 1.5 ", 1.5, 1.5, 18},
        {"3/4", 0.75, 0.75, 9},
        {"3/8\"", kNaN, 0.375, 0.375},
        {"1-1/2\"", kNaN, 1.5, 0.5},
        {"1'-6\"", kNaN, kNaN, 18},
        {"40'", kNaN, kNaN, 480},
        {"6\"", kNaN, 6, 6},
        {"\"", kNaN, 1, kNaN},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        if (!std::isnan(c.number)) {
            EXPECT_DOUBLE_EQ(parse_imperial_number(text), c.number) << c.text;
        }
        if (!std::isnan(c.paper_inches)) {
            EXPECT_DOUBLE_EQ(parse_imperial_inches_text(text), c.paper_inches) << c.text;
        }
        if (!std::isnan(c.real_inches)) {
            EXPECT_DOUBLE_EQ(parse_imperial_real_inches_text(text), c.real_inches) << c.text;
        }
    }
    // The readers report a bad text by throwing ScaleTextError, whereas parse_imperial_scale_ratio
    // hands the message back in its result, as the "1/0" rows of the table above show. A fraction
    // takes one slash with a number on both sides.
    for (const char* bad : {"1/0", "a", "1/", "/2", "nan", "inf", "1/2/3", "1e999"})
        EXPECT_THROW(parse_imperial_number(QString::fromUtf8(bad)), ScaleTextError) << bad;
    // A part that can't be read makes the whole text fail, even if the part before the hyphen is a
    // good number.
    EXPECT_THROW(parse_imperial_inches_text(QStringLiteral("1-x\"")), ScaleTextError);
    EXPECT_THROW(parse_imperial_real_inches_text(QStringLiteral("1.2.3'")), ScaleTextError);
}

// The stored scale is in pixels per metre in both unit systems: 5905.51 / ratio. Only the message
// converts it, so 1:96 stores 61.516 and reports 61.516 * 0.3048 = 18.750 px/ft. An empty system
// name reads as metric.
TEST(ScaleUtils, ApplyingARatio)
{
    using Status = ScaleApplyResult::Status;
    struct Case
    {
        double ratio;
        const char* system;
        Status status;
        double scale;
        const char* message;
    };
    // The sign is judged before the range, so minus infinity is "not positive" while plus
    // infinity, which would give a scale of 0, is out of range. NaN has a status of its own,
    // Ignored, with an empty message. The ratio in the message has six significant digits, hence
    // 1.23457e+06.
    const std::vector<Case> cases{
        {100, "metric", Status::Applied, 59.0551181102, "Scale set by ratio 1:100 -> 59.055 px/m"},
        {96, "imperial", Status::Applied, 61.5157480315, "Scale set by ratio 1:96 -> 18.750 px/ft"},
        {480, "imperial", Status::Applied, 12.3031496063, "Scale set by ratio 1:480 -> 3.750 px/ft"},
        {12, "imperial", Status::Applied, 492.125984252, "Scale set by ratio 1:12 -> 150.000 px/ft"},
        {2.5, "", Status::Applied, 2362.20472441, "Scale set by ratio 1:2.5 -> 2362.205 px/m"},
        {1234567, "metric", Status::Applied, 0.0047834680589,
         "Scale set by ratio 1:1.23457e+06 -> 0.005 px/m"},
        {0, "metric", Status::Refused, 0, "Scale ratio must be positive."},
        {-50, "imperial", Status::Refused, 0, "Scale ratio must be positive."},
        {-kInf, "metric", Status::Refused, 0, "Scale ratio must be positive."},
        {kInf, "metric", Status::Refused, 0, "Scale is out of range."},
        // So small that the scale overflows to infinity.
        {1e-320, "metric", Status::Refused, 0, "Scale is out of range."},
        {kNaN, "metric", Status::Ignored, 0, ""},
    };
    for (const Case& c : cases) {
        const ScaleApplyResult result = apply_scale_ratio(c.ratio, QString::fromUtf8(c.system));
        EXPECT_EQ(result.status, c.status) << c.ratio;
        EXPECT_EQ(result.message, QString::fromUtf8(c.message)) << c.ratio;
        // The scale of a refused or ignored result is not compared, so the 0 in those rows is a
        // filler.
        if (c.status == Status::Applied) {
            EXPECT_NEAR(result.scale, c.scale, 1e-6 * c.scale) << c.ratio;
        }
    }
}

TEST(ScaleUtils, TypedScalesEndToEnd)
{
    // The same drawing scale typed four ways stores one scale and one label.
    for (const char* text : {"1/8\"=1'-0\"", "1/8 inch = 1 foot", "1:96", "8"}) {
        // Follows a typed text through the whole chain: the parser yields a ratio,
        // apply_scale_ratio turns it into pixels per metre, and the label converts that back to
        // feet.
        const ScaleRatioResult parsed = parse_imperial_scale_ratio(QString::fromUtf8(text));
        ASSERT_TRUE(parsed.ok()) << text;
        const ScaleApplyResult applied = apply_scale_ratio(*parsed.ratio, QStringLiteral("imperial"));
        ASSERT_EQ(applied.status, ScaleApplyResult::Status::Applied) << text;
        EXPECT_NEAR(applied.scale, 61.5157, 1e-4) << text;
        EXPECT_EQ(scale_label_text(applied.scale, QStringLiteral("imperial")), "18.750 px/ft") << text;
    }
    for (const char* text : {"1:100", "100", " 1 : 100 "}) {
        const ScaleRatioResult parsed = parse_metric_scale_ratio(QString::fromUtf8(text));
        ASSERT_TRUE(parsed.ok()) << text;
        // 150 / 0.0254 / 100 = 59.0551; the metric texts go straight to scale_from_ratio, without
        // the message step.
        EXPECT_NEAR(scale_from_ratio(*parsed.ratio), 59.0551, 1e-4) << text;
    }
}

TEST(ScaleUtils, ScaleLabel)
{
    // The argument is in pixels per metre whichever system is named; for imperial it is multiplied
    // by 0.3048, so 100 reads 30.480.
    EXPECT_EQ(scale_label_text(100.0, QStringLiteral("metric")), "100.000 px/m");
    EXPECT_EQ(scale_label_text(100.0, QStringLiteral("imperial")), "30.480 px/ft");
    EXPECT_EQ(scale_label_text(59.0551181102, QStringLiteral("metric")), "59.055 px/m");
    EXPECT_EQ(scale_label_text(0.0, QStringLiteral("metric")), "Not set");
    EXPECT_EQ(scale_label_text(-3.0, QStringLiteral("imperial")), "Not set");
    EXPECT_EQ(scale_label_text(kNaN, QStringLiteral("metric")), "Not set");
}

TEST(ScaleUtils, PresetMenus)
{
    const std::vector<ScaleMenuEntry> metric = scale_preset_entries(QStringLiteral("metric"));
    const std::vector<double> ratios{20, 25, 50, 75, 100, 150, 200, 250, 500, 1000};
    // The loop below indexes the menu by the length of the expected list, so the sizes must match
    // first.
    ASSERT_EQ(metric.size(), ratios.size());
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        EXPECT_FALSE(metric[i].separator);
        EXPECT_EQ(metric[i].ratio, ratios[i]);
        EXPECT_EQ(metric[i].label, QStringLiteral("1:%1").arg(ratios[i]));
        // Each label typed into the ratio dialog gives its own ratio.
        const ScaleRatioResult typed = parse_metric_scale_ratio(metric[i].label);
        ASSERT_TRUE(typed.ok());
        EXPECT_DOUBLE_EQ(*typed.ratio, ratios[i]);
    }
    // Compares the number of entries alone, not the entries themselves.
    EXPECT_EQ(scale_preset_entries(QStringLiteral("unknown")).size(), metric.size());

    const std::vector<ScaleMenuEntry> imperial = scale_preset_entries(QStringLiteral("imperial"));
    // 11 scales in fractions of an inch per foot, one separator at index 11, then 5 scales in feet
    // per inch.
    ASSERT_EQ(imperial.size(), 17u);
    EXPECT_TRUE(imperial[11].separator);
    // 12 divided by the paper inches in the label: 1/16" gives 192, 1 1/2" gives 8 and 3" gives 4.
    const std::vector<double> imperial_ratios{192, 128, 96, 64, 48, 32, 24, 16, 12, 8, 4};
    for (std::size_t i = 0; i < imperial_ratios.size(); ++i)
        EXPECT_EQ(imperial[i].ratio, imperial_ratios[i]) << i;
    EXPECT_EQ(imperial[0].label, "1/16\" = 1'-0\"");
    EXPECT_EQ(imperial[9].label, "1 1/2\" = 1'-0\"");
    EXPECT_EQ(imperial[10].label, "3\" = 1'-0\"");
    // Here the ratio is the feet multiplied by 12, so 1" = 10' is 120.
    const std::vector<std::pair<double, const char*>> engineering{{120, "1\" = 10'-0\""},
                                                                  {240, "1\" = 20'-0\""},
                                                                  {480, "1\" = 40'-0\""},
                                                                  {600, "1\" = 50'-0\""},
                                                                  {1200, "1\" = 100'-0\""}};
    for (std::size_t i = 0; i < engineering.size(); ++i) {
        // Skips the 11 entries and the separator before this group.
        EXPECT_EQ(imperial[12 + i].ratio, engineering[i].first);
        EXPECT_EQ(imperial[12 + i].label, QString::fromUtf8(engineering[i].second));
    }
    // The labels read back to their ratios, except the mixed number written with a blank.
    for (const ScaleMenuEntry& entry : imperial) {
        // A separator has no scale to read. The entry with ratio 8 is "1 1/2\" = 1'-0\""; without
        // its blank the mixed number becomes 11/2, which would give 12 / 5.5 instead of 8.
        if (entry.separator || entry.ratio == 8)
            continue;
        const ScaleRatioResult typed = parse_imperial_scale_ratio(entry.label);
        ASSERT_TRUE(typed.ok()) << entry.label.toStdString();
        EXPECT_DOUBLE_EQ(*typed.ratio, entry.ratio) << entry.label.toStdString();
    }
    // 30 / 12 = 2.5, so a ratio that is not a whole number of feet keeps its decimals.
    EXPECT_EQ(imperial_engineering_scale_label(30), "1\" = 2.5'-0\"");
}

// The scale is the pixel distance between the points divided by the metres. {10, 10} to {40, 50}
// is 50 px, and over 0.5 m that is 100 px/m. The metres stay metres in the imperial rows; only the
// message shows feet, 3.048 m as 10.00 ft.
TEST(ScaleUtils, TwoPointScale)
{
    struct Case
    {
        Point first, second;
        std::optional<double> metres;
        const char* system;
        std::optional<double> scale;
        const char* message;
    };
    const char* too_close = "The two scale points are too close together. Click two points farther apart.";
    const char* not_positive = "Scale must be a positive number.";
    // The closest accepted distance in the table is exactly 1 px; {0.6, 0.6} is about 0.85 px away
    // and is refused. A NaN coordinate must be refused too, which a plain "distance < 1" would
    // miss because it is false for NaN. A length of 1e-320 m is positive, but dividing by it
    // overflows, so the result is checked as well as the inputs.
    const std::vector<Case> cases{
        {{0, 0}, {120, 0}, 2.0, "metric", 60.0, "Scale set: 120.0px = 2.00 m -> 60.000 px/m"},
        {{10, 10}, {40, 50}, 0.5, "metric", 100.0, "Scale set: 50.0px = 0.50 m -> 100.000 px/m"},
        {{0, 0}, {300, 0}, 3.048, "imperial", 300 / 3.048, "Scale set: 300.0px = 10.00 ft -> 30.000 px/ft"},
        {{0, 0}, {1, 0}, 1.0, "metric", 1.0, "Scale set: 1.0px = 1.00 m -> 1.000 px/m"},
        // Two presses on one point used to store a scale of 0, which means "not set".
        {{50, 50}, {50, 50}, 1.0, "metric", std::nullopt, too_close},
        {{0, 0}, {0.6, 0.6}, 1.0, "metric", std::nullopt, too_close},
        {{0, 0}, {kNaN, 0}, 1.0, "metric", std::nullopt, too_close},
        {{0, 0}, {100, 0}, std::nullopt, "metric", std::nullopt, not_positive},
        {{0, 0}, {100, 0}, 0.0, "metric", std::nullopt, not_positive},
        {{0, 0}, {100, 0}, -2.0, "metric", std::nullopt, not_positive},
        {{0, 0}, {100, 0}, kNaN, "metric", std::nullopt, not_positive},
        {{0, 0}, {100, 0}, kInf, "metric", std::nullopt, not_positive},
        {{0, 0}, {100, 0}, 1e-320, "metric", std::nullopt, "Scale is out of range."},
    };
    for (const Case& c : cases) {
        const TwoPointScaleResult result =
            two_point_scale(c.first, c.second, c.metres, QString::fromUtf8(c.system));
        EXPECT_EQ(result.ok(), c.scale.has_value()) << c.message;
        // The check above does not stop the test, so both optionals are looked at again before
        // they are dereferenced.
        if (c.scale && result.scale) {
            EXPECT_NEAR(*result.scale, *c.scale, 1e-9 * *c.scale) << c.message;
        }
        EXPECT_EQ(result.message, QString::fromUtf8(c.message));
    }
    // A value here means a refusal: 3 by 4 is 5 px apart and passes, 0.5 px does not.
    EXPECT_FALSE(check_scale_points({0, 0}, {3, 4}).has_value());
    EXPECT_TRUE(check_scale_points({0, 0}, {0.5, 0}).has_value());
}

TEST(ScaleUtils, ImperialDistanceDialogMath)
{
    const auto& choices = imperial_fraction_choices();
    // Stops before the fixed indices below, which go up to 15.
    ASSERT_EQ(choices.size(), 16u);
    EXPECT_EQ(choices[0].first, "0");
    EXPECT_EQ(choices[1].first, "1/16");
    EXPECT_EQ(choices[2].first, "1/8");
    EXPECT_EQ(choices[8].first, "1/2");
    EXPECT_EQ(choices[12].first, "3/4");
    EXPECT_EQ(choices[15].first, "15/16");
    // Choice i stands for i sixteenths of an inch. The labels are reduced, so index 8 is "1/2" and
    // index 12 is "3/4", while the values keep the even step.
    for (std::size_t i = 0; i < choices.size(); ++i)
        EXPECT_DOUBLE_EQ(choices[i].second, 0.0625 * static_cast<double>(i));

    struct Case
    {
        double feet, inches, fraction;
        std::optional<double> metres;
    };
    // Metres are (feet + (inches + fraction) / 12) * 0.3048: 0 ft 6 1/2 in is 6.5 / 12 * 0.3048 =
    // 0.1651. A total of zero yields no value instead of 0, since two_point_scale refuses a length
    // of zero.
    const std::vector<Case> cases{
        {1, 0, 0, 0.3048},
        {0, 6, 0.5, 6.5 / 12 * 0.3048},
        {10, 11, 0.9375, (10 + 11.9375 / 12) * 0.3048},
        {0, 0, 0.0625, 0.0625 / 12 * 0.3048},
        {0, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto metres = imperial_distance_metres(c.feet, c.inches, c.fraction);
        ASSERT_EQ(metres.has_value(), c.metres.has_value()) << c.feet << " " << c.inches;
        if (metres) {
            EXPECT_NEAR(*metres, *c.metres, 1e-12);
        }
    }
}

} // namespace
} // namespace kelvoran
