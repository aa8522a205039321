/*
 * Runs the number formatting and parsing helpers and the JSON reader and writer against fixed
 * expected results. The number tests walk tables of cases, and one of them switches the process to
 * decimal-comma locales first and puts them back before it ends. The JSON tests start with text in
 * memory: key order, reals that stay reals, and the NaN and Infinity tokens in both directions.
 * The last two go through files in a temporary home and cover replacing a file, a byte order mark,
 * and failures that are thrown or returned quietly.
 */
#include "kelvoran/base/json_io.h"
#include "kelvoran/base/text_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

#include <clocale>
#include <cmath>

using kelvoran::Json;

TEST(NumberText, FixedFollowsPrintfIncludingTies)
{
    struct Case
    {
        double value;
        int precision;
        const char* expected;
    };
    // 0.375 is exact too, so its tie goes up to the even 8, just as 2.5 goes down to 2 and 3.5 up
    // to 4. A negative value keeps its sign even when all its digits round to zero.
    const Case cases[] = {
        {0.125, 2, "0.12"}, // the double is exactly 0.125: ties go to even
        {0.375, 2, "0.38"},      {2.5, 0, "2"},
        {3.5, 0, "4"},           {-0.001, 2, "-0.00"},
        {1.005, 2, "1.00"}, // 1.005 is stored just below the tie
        {134.5496, 2, "134.55"}, {1e21, 1, "1000000000000000000000.0"},
        {0.0, 3, "0.000"},       {-2.0, 1, "-2.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kelvoran::format_fixed_std(c.value, c.precision), c.expected) << c.value;
}

TEST(NumberText, GeneralFollowsPrintf)
{
    struct Case
    {
        double value;
        const char* expected;
    };
    // Six significant digits, as with %g: 1234567 needs seven and turns to an exponent, while
    // 100000 still fits. On the small side 0.0001 is the last power of ten written plainly.
    const Case cases[] = {{1234567.0, "1.23457e+06"}, {2.5, "2.5"},         {3.0, "3"},    {0.0001, "0.0001"},
                          {0.00001, "1e-05"},         {100000.0, "100000"}, {-0.5, "-0.5"}};
    for (const Case& c : cases)
        EXPECT_EQ(kelvoran::format_general_std(c.value), c.expected) << c.value;
}

TEST(NumberText, FixedTrimmedDropsOnlyTheFractionsZeros)
{
    struct Case { double value; int precision; const char* expected; };
    // The zeros of 10 and 100 belong to the integer part and must stay, also at precision 0 where
    // there is no point to stop at. -0.001 first becomes -0.00 and is then cut to -0, so the sign
    // survives.
    const Case cases[] = {
        {2.5, 2, "2.5"}, {3.0, 3, "3"}, {10.0, 0, "10"}, {100.0, 2, "100"},
        {-0.001, 2, "-0"}, {1.23456, 4, "1.2346"}, {0.0, 4, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kelvoran::format_fixed_trimmed(c.value, c.precision), QString::fromLatin1(c.expected))
            << c.value << " at " << c.precision;
}

TEST(NumberText, DoesNotFollowTheUserLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                          std::setlocale(LC_NUMERIC, "et_EE.UTF-8") != nullptr;
    // Qt keeps its default locale apart from the C library's, so both are set to a decimal comma.
    // The checks up to the restore do not end the test when they fail, and value_or avoids a throw
    // on an empty result.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(kelvoran::format_fixed(1.5, 2), QStringLiteral("1.50"));
    EXPECT_EQ(kelvoran::parse_number(QStringLiteral("1.5")).value_or(0), 1.5);
    EXPECT_EQ(kelvoran::dump_json(Json(1.5)), "1.5");
    // Both settings hold for the whole process and would leak into later tests.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched)
        GTEST_LOG_(INFO) << "no decimal-comma C locale installed; checked under Qt's locale only";
}

TEST(NumberText, ParsesDecimalPointNotationOnly)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };
    // Space around a number is dropped, but space inside it refuses the text. A number too large
    // for a double is infinity, not a failure.
    const Case cases[] = {
        {"12.5", 12.5},        {"  -3 ", -3.0},        {"+4e2", 400.0},       {".5", 0.5},
        {"7.", 7.0},           {"12,5", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
        {"1 2", std::nullopt}, {"0x10", std::nullopt}, {"--1", std::nullopt}, {"1e999", HUGE_VAL},
    };
    for (const Case& c : cases) {
        const auto parsed = kelvoran::parse_number(QString::fromUtf8(c.text));
        // Ends the test on a mismatch, so that below a parsed value also means an expected one to
        // dereference.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(*parsed, *c.expected) << c.text;
        }
    }
    EXPECT_TRUE(std::isnan(kelvoran::parse_number(QStringLiteral("NaN")).value()));
    EXPECT_EQ(kelvoran::parse_number(QStringLiteral("-Infinity")).value(), -HUGE_VAL);
    EXPECT_EQ(kelvoran::parse_integer(QStringLiteral(" 42 ")).value(), 42);
    EXPECT_FALSE(kelvoran::parse_integer(QStringLiteral("4.2")).has_value());
    // Twenty nines do not fit in 64 bits; the text is refused, not clamped or wrapped.
    EXPECT_FALSE(kelvoran::parse_integer(QStringLiteral("99999999999999999999")).has_value());
}

TEST(JsonFiles, WritesOrderedUtf8WithTwoSpaceIndentAndRealsKept)
{
    // The keys are added out of alphabetical order, so a writer that sorted them would fail. 2.0
    // and 2 must also stay distinct in the text.
    Json value = Json::object();
    value["zeta"] = "Põrand ²";
    value["alpha"] = 2.0;
    value["count"] = 2;
    value["ratio"] = 0.1;
    value["list"] = Json::array({1, 2.5});
    EXPECT_EQ(kelvoran::dump_json(value),
              "{\n  \"zeta\": \"Põrand ²\",\n  \"alpha\": 2.0,\n  \"count\": 2,\n  \"ratio\": 0.1,\n"
              "  \"list\": [\n    1,\n    2.5\n  ]\n}");
}

TEST(JsonFiles, ReaderAcceptsNanAndInfinityTokensOutsideStrings)
{
    // In "d" an escaped quote stands right before NaN: a reader that took it for the end of the
    // string would replace text with a number.
    const Json value = kelvoran::parse_json(
        R"({"a": NaN, "b": [Infinity, -Infinity], "c": "NaN and Infinity stay text", "d": "\"NaN"})");
    EXPECT_TRUE(std::isnan(value["a"].get<double>()));
    EXPECT_EQ(value["b"][0].get<double>(), HUGE_VAL);
    EXPECT_EQ(value["b"][1].get<double>(), -HUGE_VAL);
    EXPECT_EQ(value["c"], "NaN and Infinity stay text");
    EXPECT_EQ(value["d"], "\"NaN");
    EXPECT_THROW(kelvoran::parse_json("{\"a\": Nope}"), kelvoran::JsonError);
}

TEST(JsonFiles, NonFiniteRealsAreWrittenAsTokensAndRoundTrip)
{
    Json value = Json::object();
    value["a"] = std::nan("");
    value["b"] = Json::array({HUGE_VAL, -HUGE_VAL, 1.5});
    value["c"] = "NaN";
    const std::string text = kelvoran::dump_json(value, -1);
    EXPECT_EQ(text, R"({"a":NaN,"b":[Infinity,-Infinity,1.5],"c":"NaN"})");
    const Json back = kelvoran::parse_json(text);
    EXPECT_TRUE(std::isnan(back["a"].get<double>()));
    EXPECT_EQ(back["b"][1].get<double>(), -HUGE_VAL);
    EXPECT_EQ(back["c"], "NaN");
    // Compared as text because NaN is unequal to itself, which would spoil a comparison of the two
    // values.
    EXPECT_EQ(kelvoran::dump_json(back, -1), text);
}

TEST(JsonFiles, AtomicWriteReplacesTargetAndLeavesNoTemporary)
{
    kelvoran::testing::TempHome home;
    const QString path = home.home_file(QStringLiteral("deep/folder/file.json"));
    kelvoran::write_json_file(path, Json{{"v", 1}});
    kelvoran::write_json_file(path, Json{{"v", 2}});
    EXPECT_EQ(kelvoran::read_json_file(path)["v"], 2);
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    // A BOM written by another program does not hide the content.
    kelvoran::testing::TempHome::write_text(path, "\xEF\xBB\xBF{\"v\": 3}");
    EXPECT_EQ(kelvoran::read_json_file(path)["v"], 3);
}

TEST(JsonFiles, FailuresAreReportedOrQuietAsAsked)
{
    kelvoran::testing::TempHome home;
    const QString missing = home.home_file(QStringLiteral("missing.json"));
    EXPECT_THROW(kelvoran::read_json_file(missing), kelvoran::JsonError);
    EXPECT_FALSE(kelvoran::try_read_json_file(missing).has_value());
    const QString broken = kelvoran::testing::TempHome::write_text(home.home_file("broken.json"), "{\"a\":");
    EXPECT_FALSE(kelvoran::try_read_json_file(broken).has_value());
    // A regular file where a folder should be: the write fails, loudly or quietly.
    kelvoran::testing::TempHome::write_text(home.home_file("blocker"), "x");
    const QString blocked = home.home_file(QStringLiteral("blocker/inside.json"));
    EXPECT_THROW(kelvoran::write_json_file(blocked, Json::array()), kelvoran::FileWriteError);
    EXPECT_FALSE(kelvoran::write_json_file_quietly(blocked, Json::array()));
}
