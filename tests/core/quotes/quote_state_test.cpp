/*
 * Checks the rules that quote data follows before it is shown: reading numbers, units and colours,
 * repairing a stored state, and working out row, heading and VAT amounts. Raw Json may hold texts,
 * nulls or wrong types, so the readers are given damaged input along with good input and must fall
 * back to a known value. _state repairs the map in place, and setting() supplies defaults for what
 * is still absent. The amounts build on each other: _quote_unit gives the price with markup,
 * _row_total the rounded row, and _heading_total and _quote_total add up rows.
 */
#include "kelvoran/quotes/quote_state.h"

#include <QDate>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran::testing {
namespace {

using namespace kelvoran::quotes;

constexpr double kTol = 1e-9;

Json json(const char* text)
{
    return Json::parse(text);
}

TEST(QuoteValues, NumbersAsTypedAndStored)
{
    // When both separators occur, the last one is the decimal sign; a lone comma is decimal too.
    // Wrong types, empty text and values beyond the range of a double give the fallback. It is -1
    // here because no readable case yields that, so a fallback can't pass for a parsed number.
    const struct
    {
        Json value;
        double expected;
    } cases[] = {
        {"1 234,5", 1234.5},
        {"1,234.5", 1234.5},
        {"1.234,5", 1234.5},
        {"12,5", 12.5},
        {" 7 ", 7.0},
        {"abc", -1.0},
        {"1e309", -1.0},
        {"", -1.0},
        {nullptr, -1.0},
        {true, -1.0},
        {Json::array(), -1.0},
        {3.25, 3.25},
        {std::numeric_limits<double>::infinity(), -1.0},
        {std::numeric_limits<double>::quiet_NaN(), -1.0},
        {std::string(100000, '9'), -1.0},
    };
    // The message is cut to 40 characters because one case is a text of 100000 digits.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(_as_float(c.value, -1.0), c.expected) << c.value.dump().substr(0, 40);
}

TEST(QuoteValues, MoneyAndQuantityTexts)
{
    EXPECT_EQ(_money(12.5), "12.50");
    EXPECT_EQ(_money(Json(1234567.891)), "1234567.89");
    // An unreadable amount prints as empty text, so it can't be mistaken for a real 0.00.
    EXPECT_EQ(_money(Json("abc")), "");
    EXPECT_EQ(_money(Json("12,5")), "12.50");
    EXPECT_EQ(_money(std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ(_qty(12.5), "12.5");
    EXPECT_EQ(_qty(3.0), "3");
    EXPECT_EQ(_qty(0.25), "0.25");
    EXPECT_EQ(_qty(0.0), "0");
    // Rounded to two decimals the value is -0.00; trimming the zeros leaves the sign in place.
    EXPECT_EQ(_qty(-0.001), "-0") << "a minus sign and 0";
    EXPECT_EQ(_qty(Json(nullptr)), "");
}

TEST(QuoteValues, UnitsAndColours)
{
    // Besides other ways of typing it, the list holds the superscript damaged by a wrong decoding:
    // its two UTF-8 bytes read as two characters, and the same mistake made twice over.
    for (const char* unit : {"M2", "m 2", "m^2", "m\u00c2\u00b2", "m\u00c3\u201a\u00c2\u00b2", " m\u00b2 "})
        EXPECT_EQ(_pretty_unit(QString::fromUtf8(unit)), QString::fromUtf8("m²")) << unit;
    EXPECT_EQ(_pretty_unit(QStringLiteral("m3")), QString::fromUtf8("m³"));
    EXPECT_EQ(_pretty_unit(QString::fromUtf8("m\u00c2\u00b3")), QString::fromUtf8("m³"));
    EXPECT_EQ(_pretty_unit(QStringLiteral(" kg ")), QStringLiteral("kg"));

    // Accepted colours come out as lower-case six-digit hex, with names and the three-digit form
    // expanded; anything else returns the second argument.
    EXPECT_EQ(_normalize_color(Json("#ABCDEF"), "#000000"), "#abcdef");
    EXPECT_EQ(_normalize_color(Json("red"), "#000000"), "#ff0000");
    EXPECT_EQ(_normalize_color(Json("#abc"), "#000000"), "#aabbcc");
    EXPECT_EQ(_normalize_color(Json("not a colour"), "#123456"), "#123456");
    EXPECT_EQ(_normalize_color(Json(12), "#123456"), "#123456");
    EXPECT_EQ(_normalize_color(Json(""), "#123456"), "#123456");
}

TEST(QuoteState, DamagedMapsBecomeUsable)
{
    // A state that is no map at all is replaced by one with the default settings filled in, unlike
    // the damaged settings further down.
    Json not_a_map = Json::array();
    _state(not_a_map);
    EXPECT_EQ(json_string(not_a_map["settings"], "title"), "Price offer");
    EXPECT_EQ(json_string(not_a_map["settings"], "date"), QDate::currentDate().toString(Qt::ISODate));
    EXPECT_DOUBLE_EQ(_as_float(not_a_map["settings"]["vat_percent"]), 24.0);

    // Each entry has the wrong shape on its own, so each is repaired on its own: a settings list
    // turns into an empty map, rows and saved quotes into arrays, and the logo into null.
    Json damaged =
        json(R"({"settings": [1], "rows": {"a": 1}, "saved_quotes": 5, "logo": {"name": "x.png"}})");
    _state(damaged);
    EXPECT_TRUE(damaged["settings"].is_object());
    EXPECT_TRUE(damaged["settings"].empty()) << "an empty settings map is not filled";
    EXPECT_TRUE(damaged["rows"].is_array());
    EXPECT_TRUE(damaged["saved_quotes"].is_array());
    EXPECT_TRUE(damaged["logo"].is_null()) << "a logo without data is none";
    EXPECT_EQ(setting(damaged["settings"], "title"), "Price offer") << "readers apply the default";

    Json empty = Json::object();
    _state(empty);
    // The four entries are settings, rows, saved_quotes and logo.
    EXPECT_EQ(empty.size(), 4u);

    EXPECT_EQ(QUOTE_COLUMNS.size(), 12);
    // The counts differ by three, as many as the keys tested below, which belong to a single offer
    // and must not enter a template. A new setting changes these numbers.
    EXPECT_EQ(QUOTE_TEMPLATE_SETTING_KEYS.size(), 27u);
    EXPECT_EQ(_default_settings().size(), 30u);
    for (const char* key : {"client", "offer_no", "date"})
        EXPECT_EQ(QUOTE_TEMPLATE_SETTING_KEYS.count(key), 0u) << key;
}

TEST(QuoteRowRules, QuoteUnitAndTotals)
{
    // Each part takes its own markup: 10 x 1.10 + 5 x 1.20 = 17, and three pieces make 51.
    const Json both = json(R"({"row_type": "item", "qty": 3, "material_unit": 10, "labor_unit": 5,
                               "material_markup_pct": 10, "labor_markup_pct": 20})");
    EXPECT_NEAR(_quote_unit(both), 17.0, kTol);
    EXPECT_NEAR(_row_total(both), 51.0, kTol);
    // Without markups of their own, both parts take the common one: 15 x 1.10 = 16.5.
    const Json common = json(R"({"row_type": "item", "qty": 1, "material_unit": 10, "labor_unit": 5,
                                 "markup_pct": 10})");
    EXPECT_NEAR(_quote_unit(common), 16.5, kTol);
    const Json no_material = json(R"({"row_type": "item", "qty": 2, "material_unit": "", "base_unit": 7})");
    EXPECT_NEAR(_row_total(no_material), 14.0, kTol) << "material at the base unit";
    // A heading has no total of its own, even when it carries a quantity and a price.
    const Json heading = json(R"({"row_type": "heading", "qty": 3, "material_unit": 10})");
    EXPECT_EQ(_row_total(heading), 0.0);
    // Texts that would read as not-a-number or infinity count as 0 and so can't spread into the
    // sums.
    const Json nan_text = json(R"({"row_type": "item", "qty": "NaN", "material_unit": "1e309"})");
    EXPECT_EQ(_row_total(nan_text), 0.0);
    // Material and labour are each rounded to the cent, as the budget rounds its row: 1.005 and
    // 2.005 give 1.01 + 2.01 = 3.02 where their unrounded sum 3.01 would be a cent off the budget.
    const Json halves =
        json(R"({"row_type": "item", "qty": 1, "material_unit": 1.005, "labor_unit": 2.005})");
    EXPECT_DOUBLE_EQ(_row_total(halves), 3.02);
    // The quote adds rows that are already rounded, 3.02 + 3.02, and does not round one raw sum at
    // the end.
    EXPECT_DOUBLE_EQ(_quote_total(Json::array({halves, halves})), 6.04);
}

// A client multiplies the quantity by the unit price the quote shows: the quantity carries the
// decimals that give the row's total, two where two do.
TEST(QuoteRowRules, TheShownQuantityTimesTheShownPriceIsTheRowsTotal)
{
    struct Case
    {
        const char* row;
        const char* shown;
    };
    const Case cases[] = {
        // 83.16 x 52.50 = 4365.90, 83.162 x 52.50 = 4366.01, the row 4365.98.
        {R"({"row_type": "item", "qty": 83.1623, "material_unit": 38.5, "labor_unit": 14})", "83.1623"},
        {R"({"row_type": "item", "qty": 12, "material_unit": 5})", "12"},
        // 7.49 x 7 would be 52.43, the row 52.42.
        {R"({"row_type": "item", "qty": 7.489, "material_unit": 7})", "7.489"},
        // Material and labour rounded each: 3090.10 + 1123.67 = 4213.77, which no shown quantity
        // of 80.2624 times 52.50 gives; 80.262 comes within a cent, 80.26 would be 12 cents off.
        {R"({"row_type": "item", "qty": 80.2624, "material_unit": 38.5, "labor_unit": 14})", "80.262"},
        // Unpriced: nothing to agree with.
        {R"({"row_type": "item", "qty": 3.14159})", "3.14"},
    };
    for (const Case& c : cases) {
        const Json row = json(c.row);
        EXPECT_EQ(_row_qty(row), QString::fromLatin1(c.shown)) << c.row;
        // With a unit price of 0 every quantity gives the total 0, so there is nothing to compare.
        if (_quote_unit(row) != 0.0) {
            // Compares in whole cents, with the unit price rounded as a client sees it: 7.489 x
            // 700 gives 5242, the same as the row's 52.42. One cent of difference is allowed
            // because material and labour are rounded separately, and their sum can be out of
            // reach for the shown price.
            EXPECT_LE(
                std::llabs(std::llround(_as_float(_row_qty(row)) * std::round(_quote_unit(row) * 100.0)) -
                           std::llround(_row_total(row) * 100.0)),
                1)
                << c.row;
        }
    }
}

TEST(QuoteRowRules, HeadingLevelsColoursAndTotals)
{
    const struct
    {
        const char* code;
        int level;
    } levels[] = {{"3.2.1", 3}, {"10.1.2.3", 4}, {"ABC", 1}, {"", 1}, {"21", 2}};
    // A dotted code has one level per part, however long the parts are. Without dots the digits
    // count, so 21 is level 2; letters or no code give level 1.
    for (const auto& c : levels) {
        Json row = Json::object();
        row["code"] = c.code;
        EXPECT_EQ(_heading_level(row), c.level) << c.code;
    }
    // A colour set for the heading's level comes first. If it is unreadable, the built-in colour
    // of that level is used and not heading_bg, which serves only levels that have no entry.
    const Json settings =
        json(R"({"heading_bg_levels": {"1": "#112233", "2": "bogus"}, "heading_bg": "#445566"})");
    EXPECT_EQ(_heading_bg(settings, json(R"({"code": "1"})")), "#112233");
    EXPECT_EQ(_heading_bg(settings, json(R"({"code": "12"})")), "#e5e7eb")
        << "not a colour: the level's default";
    EXPECT_EQ(_heading_bg(settings, json(R"({"code": "123"})")), "#445566") << "the common heading colour";
    // A list in place of the level map is ignored, and with no common colour set the built-in one
    // for level 3 remains.
    EXPECT_EQ(_heading_bg(json(R"({"heading_bg_levels": ["x"]})"), json(R"({"code": "123"})")), "#f3f4f6");

    const Json rows = json(R"([
        {"row_type": "heading", "code": "1"},
        {"row_type": "item", "code": "10.1", "qty": 1, "material_unit": 100},
        {"row_type": "item", "code": "12", "qty": 2, "material_unit": 10},
        {"row_type": "item", "code": "1", "qty": 1, "material_unit": 1000},
        {"row_type": "item", "code": "11", "qty": 1, "material_unit": 7, "include": false},
        {"row_type": "heading", "code": ""},
        {"row_type": "heading", "code": "10"},
        {"row_type": "item", "code": "2", "qty": 1, "material_unit": 5}
    ])");
    // Codes are compared as text, so 1 also begins 10.1 and 12: 100 + 2 x 10 = 120.
    EXPECT_NEAR(_heading_total(rows, 0), 120.0, kTol)
        << "a text prefix, the same code and unticked rows left out";
    // Every text begins with the empty one, yet a heading without a code must not collect the
    // whole quote.
    EXPECT_NEAR(_heading_total(rows, 5), 0.0, kTol);
    EXPECT_NEAR(_heading_total(rows, 6), 100.0, kTol);
    // An index past the end gives 0 and reads no row.
    EXPECT_NEAR(_heading_total(rows, 99), 0.0, kTol);
    EXPECT_NEAR(_display_total(rows, 4), 7.0, kTol) << "an unticked item shows its own total";
    // Ticked items only, whether or not a heading covers them: 100 + 20 + 1000 + 5.
    EXPECT_NEAR(_quote_total(rows), 1125.0, kTol);
}

TEST(QuoteRowRules, VatAndGroups)
{
    // A negative rate counts as 0, in the label as well as in the amount.
    const VatSummary negative = _vat_summary(json(R"({"vat_percent": -5})"), 100.0);
    EXPECT_EQ(negative.vat, 0.0);
    EXPECT_EQ(negative.vat_label, "VAT 0%");
    const VatSummary decimal = _vat_summary(json(R"({"vat_percent": 20.5, "vat_label": ""})"), 100.0);
    EXPECT_NEAR(decimal.vat, 20.5, kTol);
    EXPECT_NEAR(decimal.total_with_vat, 120.5, kTol);
    EXPECT_EQ(decimal.vat_label, "VAT 20.5%");
    EXPECT_EQ(decimal.subtotal_label, "Total excl. VAT");
    EXPECT_EQ(decimal.total_label, "Total incl. VAT");
    // An unreadable rate falls back to 24, so 10 gives 2.40, and {percent} in the label shows the
    // rate actually used.
    const VatSummary fallback =
        _vat_summary(json(R"({"vat_percent": "abc", "vat_label": "KM {percent} %"})"), 10.0);
    EXPECT_NEAR(fallback.vat, 2.4, kTol);
    EXPECT_EQ(fallback.vat_label, "KM 24 %");

    // The code is cut at its first dot; a hyphen or space cuts only where there is no dot, so
    // 1-2.3 keeps 1-2. A leading dot leaves nothing in front, so the code stays whole, and an
    // empty code goes to General.
    const struct
    {
        const char* code;
        const char* group;
    } groups[] = {{"1-2.3", "1-2"}, {"B 12", "B"},    {".5", ".5"},
                  {"", "General"},  {"2101", "2101"}, {"21-3", "21"}};
    for (const auto& c : groups)
        EXPECT_EQ(_group_from_code(QString::fromUtf8(c.code)), QString::fromUtf8(c.group)) << c.code;
}

} // namespace
} // namespace kelvoran::testing
