// parse_json reads with simdjson and falls back to nlohmann; whatever it gives must be what
// nlohmann's own reading gives: the same values of the same types in the same order, and a refusal
// where nlohmann refuses.

#include "kelvoran/base/json_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using kelvoran::Json;

namespace {

// Values and their types, keys in order; NaN equals NaN here.
::testing::AssertionResult same_values(const Json& a, const Json& b, const std::string& at = "$")
{
    if (a.type() != b.type())
        return ::testing::AssertionFailure() << at << ": type " << a.type_name() << " vs " << b.type_name();
    if (a.is_object()) {
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << at << ": " << a.size() << " vs " << b.size() << " keys";
        auto ib = b.begin();
        for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
            if (ia.key() != ib.key())
                return ::testing::AssertionFailure() << at << ": key " << ia.key() << " vs " << ib.key();
            if (auto r = same_values(ia.value(), ib.value(), at + "." + ia.key()); !r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return ::testing::AssertionFailure()
                   << at << ": " << a.size() << " vs " << b.size() << " elements";
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (auto r = same_values(a[i], b[i], at + "[" + std::to_string(i) + "]"); !r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (a.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        if ((std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << at << ": " << x << " vs " << y;
    }
    if (a != b)
        return ::testing::AssertionFailure() << at << ": " << a.dump() << " vs " << b.dump();
    return ::testing::AssertionSuccess();
}

void expect_as_nlohmann(const std::string& text)
{
    SCOPED_TRACE(text.size() > 200 ? text.substr(0, 200) + "..." : text);
    bool reference_refused = false;
    Json reference;
    try {
        reference = kelvoran::parse_json_with_nlohmann(text);
    } catch (const kelvoran::JsonError&) {
        reference_refused = true;
    }
    if (reference_refused) {
        EXPECT_THROW(kelvoran::parse_json(text), kelvoran::JsonError);
        return;
    }
    const Json value = kelvoran::parse_json(text);
    EXPECT_TRUE(same_values(value, reference));
    EXPECT_EQ(kelvoran::dump_json(value), kelvoran::dump_json(reference));
}

} // namespace

TEST(JsonParse, ReadsAndRefusesAsNlohmannDoes)
{
    const std::vector<std::string> texts{
        // Numbers: integer kinds, signs, reals at the edges, integers beyond 64 bits.
        R"([0, 1, -1, 9223372036854775807, 9223372036854775808, 18446744073709551615,
            18446744073709551616, -9223372036854775808, -9223372036854775809,
            123456789012345678901234567890, 0.1, -0.0, 2.0, 1e5, 1E-5, 4.9e-324, 1e-400,
            1.7976931348623157e308, 0.30000000000000004, 3.141592653589793238462643383279])",
        "[1e400]",
        "[-1e400]",
        "[01]",
        "[1.]",
        "[.5]",
        "[+1]",
        "[-]",
        // Strings: escapes, surrogates paired and lone, control characters, NUL.
        R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20ac\ud83d\ude00", "\u0000", "Põrand ²"])",
        R"(["\ud800"])",
        R"(["\udc00"])",
        R"(["\ud800\u0041"])",
        R"(["\x41"])",
        "[\"a\x01b\"]",
        "[\"tab\there\"]",
        "[\"\x7f\"]",
        // Structure.
        "",
        " ",
        "{}",
        "[]",
        "[1,]",
        R"({"a": 1,})",
        R"({"a" 1})",
        R"({1: 2})",
        "[1] [2]",
        "[1] x",
        " \t\r\n[ 1 ] \n",
        "nul",
        "[true, false, null]",
        "[True]",
        // Keys: order, duplicates (the first place, the last value), nested duplicates.
        R"({"z": 1, "a": 2, "m": {"y": [1], "b": 2}})",
        R"({"k": 1, "x": 2, "k": 3})",
        R"({"k": {"a": 1}, "k": [2], "o": {"d": 1, "d": {"e": 1, "e": 2}}})",
        R"({"": 1, "": 2})",
        // The tokens older files may hold, outside and inside strings.
        R"({"a": NaN, "b": [Infinity, -Infinity], "c": "NaN", "d": "\"NaN"})",
        R"({"a": NaNx})",
        R"({"a": Nope})",
        R"({"a": -NaN})",
        // A string that looks like the tokens' own markers.
        R"({"a": "\u0000kv:NaN", "b": NaN})",
        R"({"a": "\u0000kv:NaN"})",
    };
    for (const std::string& text : texts)
        expect_as_nlohmann(text);
}

TEST(JsonParse, LargeDocumentsKeepOrderDuplicatesAndDepth)
{
    // An object of many keys, some given twice, past the short linear check.
    std::string many = "{";
    for (int i = 0; i < 300; ++i)
        many += "\"k" + std::to_string(i % 200) + "\": " + std::to_string(i) + ",";
    many += "\"last\": true}";
    expect_as_nlohmann(many);
    const Json parsed = kelvoran::parse_json(many);
    ASSERT_EQ(parsed.size(), 201u);
    EXPECT_EQ(parsed.begin().key(), "k0");
    EXPECT_EQ(parsed["k0"], 200);
    EXPECT_EQ(parsed["k150"], 150);

    // A document past a megabyte with long lists of records, converted on several threads.
    std::string records = R"({"name": "big", "measurements": [)";
    for (int i = 0; i < 20000; ++i) {
        if (i > 0)
            records += ",";
        records += R"({"id": )" + std::to_string(i) + R"(, "points": [[)" + std::to_string(i * 0.25) + ", -" +
                   std::to_string(i) + R"(.5]], "id": )" + std::to_string(i + 1) +
                   (i == 777 ? R"(, "v": NaN})" : R"(, "v": 1e-3})");
    }
    records += R"(], "tail": [)";
    for (int i = 0; i < 5000; ++i)
        records += std::to_string(i) + ",";
    records += "0]}";
    ASSERT_GT(records.size(), 1u << 20);
    expect_as_nlohmann(records);
    const Json big = kelvoran::parse_json(records);
    EXPECT_EQ(big["measurements"][19999]["id"], 20000);
    EXPECT_TRUE(std::isnan(big["measurements"][777]["v"].get<double>()));

    // Deeper than simdjson goes: nlohmann reads it.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    expect_as_nlohmann(deep);
    EXPECT_THROW(kelvoran::parse_json(std::string(2000, '[') + std::string(1999, ']')), kelvoran::JsonError);
}
