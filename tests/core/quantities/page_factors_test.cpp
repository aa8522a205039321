// Page factors, display-group keys, hidden items and per-item totals.
#include "kelvoran/base/json_io.h"
#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/items/visibility_utils.h"
#include "kelvoran/project/models.h"
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/quantities/summary_utils.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

// plan_a and plan_b share a file name and differ after the last #, so they stand for two copies of
// one drawing. floor_1 and floor_2 are the reverse: equal endings but different names, each with a
// # inside. Cutting a key at its first # would reduce both to "Floor " and wrongly join them.
const QString plan_a = QStringLiteral("embedded://Plan.pdf#aaaaaaaaaaaa");
const QString plan_b = QStringLiteral("embedded://Plan.pdf#bbbbbbbbbbbb");
const QString floor_1 = QStringLiteral("embedded://Floor #1.pdf#0123456789ab");
const QString floor_2 = QStringLiteral("embedded://Floor #2.pdf#0123456789ab");
const QString other = QStringLiteral("embedded://Other.pdf#cccccccccccc");

// --- Page keys and name variants -----------------------------------------------------------------

TEST(PageFactors, PageKeys)
{
    EXPECT_EQ(page_factor_key(plan_a, 3), "embedded://Plan.pdf#aaaaaaaaaaaa||3");
    // A null path still yields a well-formed key: empty text, the separator, then the page, so
    // "||0".
    EXPECT_EQ(page_factor_key(QString(), 0), "||0");
}

TEST(PageFactors, NameVariantsOfAKey)
{
    // Display names are looked up by the full key. The value has outer blanks and mixed case on
    // purpose, because it must come out as "ground floor" to be comparable with the other
    // variants.
    const PdfDisplayNames names = {
        {QStringLiteral("embedded://Plan A.pdf#0123456789ab"), QStringLiteral(" Ground FLOOR ")}};
    // Four lower-case variants are expected: the whole key, the bare file name, the file name with
    // its ending, and the display name. Two keys can then meet on whichever form they share.
    EXPECT_EQ(pdf_key_names_for_typical(QStringLiteral("embedded://Plan A.pdf#0123456789ab"), &names),
              (std::set<QString>{"embedded://plan a.pdf#0123456789ab", "plan a.pdf",
                                 "plan a.pdf#0123456789ab", "ground floor"}));
    // Without a name map, a plain path gives just itself and its last component. The backslash has
    // to count as a separator on whatever platform the test runs.
    EXPECT_EQ(pdf_key_names_for_typical(QStringLiteral("C:\\plans\\Level 2.PDF")),
              (std::set<QString>{"c:\\plans\\level 2.pdf", "level 2.pdf"}));
    // An absent key has no variants, so the match of two absent keys in the table further down
    // cannot come from a shared name; it needs the keys themselves to be equal.
    EXPECT_TRUE(pdf_key_names_for_typical(QString()).empty());
}

struct MatchCase
{
    const char* what;
    QString left;
    QString right;
    bool expected;
};

TEST(PageFactors, KeysMatchAcrossCopiesOfOneDrawing)
{
    // A copy renamed to the other's file name, and a copy whose display name is that file name.
    const PdfDisplayNames names = {
        {QStringLiteral("embedded://Copy.pdf#dddddddddddd"), QStringLiteral("PLAN.pdf")},
        {floor_2, QStringLiteral("Floor #2.pdf")}};
    // The two floors carry the same ending, 0123456789ab, and must still stay apart, so an equal
    // ending alone is no match. In the other direction, plan_a and plan_b match on the name
    // although their endings differ, and an ending extended by "-2" does not break the match
    // either.
    const std::vector<MatchCase> cases = {
        {"equal keys", plan_a, plan_a, true},
        {"same file, other bytes", plan_a, plan_b, true},
        {"other file", plan_a, other, false},
        {"display name equals the file name", QStringLiteral("embedded://Copy.pdf#dddddddddddd"), plan_b,
         true},
        {"names holding # stay apart", floor_1, floor_2, false},
        {"name holding # matches its own copy", floor_1,
         QStringLiteral("embedded://Floor #1.pdf#ffffffffffff"), true},
        {"renamed copy keeps its key", floor_1, QStringLiteral("embedded://Floor #1.pdf#0123456789ab-2"),
         true},
        {"two absent keys", QString(), QString(), true},
        {"absent key", QString(), plan_a, false},
        {"case and blanks do not matter", plan_a, QStringLiteral("embedded:// plan.PDF #eeeeeeeeeeee"), true},
        {"file path and its embedded copy", QStringLiteral("D:/drawings/Plan.pdf"), plan_a, true},
    };
    for (const auto& c : cases) {
        // Each pair is checked in both orders, since a caller may pass either key first and the
        // display name may belong to either side.
        EXPECT_EQ(pdf_keys_match_for_typical(c.left, c.right, &names), c.expected) << c.what;
        EXPECT_EQ(pdf_keys_match_for_typical(c.right, c.left, &names), c.expected) << c.what << " (reversed)";
    }
}

// --- Typical multipliers -------------------------------------------------------------------------

struct FactorCase
{
    const char* what;
    QString pdf_key;
    int page;
    double expected;
};

TEST(PageFactors, TypicalMultiplierFromTheWindowMap)
{
    // The last two keys have no page part or one that is no number. Their value 9 appears in no
    // expected result, so reading either of them as an entry would show at once. The 0, the
    // negative and the NaN sit on separate pages so that each is tested alone.
    const std::map<QString, double> factors = {
        {page_factor_key(plan_a, 2), 3.0},
        {page_factor_key(other, 0), 0.0},
        {page_factor_key(other, 1), -2.0},
        {page_factor_key(other, 4), std::numeric_limits<double>::quiet_NaN()},
        {page_factor_key(floor_1, 0), 4.0},
        {QStringLiteral("embedded://Other.pdf#cccccccccccc"), 9.0},
        {QStringLiteral("embedded://Other.pdf#cccccccccccc||x"), 9.0},
    };
    // plan_b has no entry of its own here, so its 3 is found through plan_a's key. The page must
    // still agree: on page 1 the same copy falls back to 1. Zero, negative and NaN multipliers are
    // also read as 1, so a bad entry neither removes nor inverts a quantity.
    const std::vector<FactorCase> cases = {
        {"own entry", plan_a, 2, 3.0},
        {"copy of the drawing", plan_b, 2, 3.0},
        {"another page of the copy", plan_b, 1, 1.0},
        {"no entry", other, 7, 1.0},
        {"stored 0", other, 0, 1.0},
        {"stored negative", other, 1, 1.0},
        {"stored NaN", other, 4, 1.0},
        {"floor #1 itself", floor_1, 0, 4.0},
        {"floor #2 is another drawing", floor_2, 0, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(page_typical_factor(factors, c.pdf_key, c.page), c.expected) << c.what;

    // Now both copies have an entry for page 2. plan_a's key sorts first in the map, so a search
    // that took the first match would give 3 for plan_b; the expected 2 shows that the exact key
    // is tried before the copies.
    std::map<QString, double> with_own = factors;
    with_own[page_factor_key(plan_b, 2)] = 2.0;
    EXPECT_DOUBLE_EQ(page_typical_factor(with_own, plan_b, 2), 2.0);
    EXPECT_DOUBLE_EQ(page_typical_factor(with_own, plan_a, 2), 3.0);
}

TEST(PageFactors, TypicalMultiplierFromStoredEntriesInTheirOrder)
{
    // As the project file holds them: the first matching entry in stored order wins, values may be
    // text, and unreadable entries are passed over.
    const Json factors = Json::parse(R"({
        "embedded://Plan.pdf#bbbbbbbbbbbb||2": "abc",
        "embedded://Plan.pdf#cccccccccccc||2": "2.5",
        "embedded://Plan.pdf#aaaaaaaaaaaa||2": 3,
        "embedded://Plan.pdf#aaaaaaaaaaaa||5": "",
        "embedded://Plan.pdf#dddddddddddd||5": 6,
        "no page part": 8,
        "embedded://Plan.pdf#eeeeeeeeeeee||1.5": 8
    })");
    // plan_a's own entry is the last of the three for page 2, yet its 3 is returned and not the
    // copy's earlier "2.5". Stored order decides between copies, after the exact key.
    EXPECT_DOUBLE_EQ(page_typical_factor(factors, plan_a, 2), 3.0);
    // plan_b's own entry is "abc", which gives no number, so the search goes on to the copies. The
    // first readable one in stored order is the text "2.5", ahead of plan_a's 3.
    EXPECT_DOUBLE_EQ(page_typical_factor(factors, plan_b, 2), 2.5);
    // An empty own entry counts as 1 and lets the search find the copy's 6.
    // An empty entry counts as 1 and ends the search before the later copy's 6.
    EXPECT_DOUBLE_EQ(page_typical_factor(factors, plan_b, 5), 1.0);
    // Here the exact key exists with 6, so the empty entry stored before it under another copy has
    // no say.
    EXPECT_DOUBLE_EQ(page_typical_factor(factors, QStringLiteral("embedded://Plan.pdf#dddddddddddd"), 5),
                     6.0);
    // The name matches the entry whose page part is "1.5". Cutting that to page 1 would return 8;
    // a page part that is not a whole number has to disqualify the entry.
    EXPECT_DOUBLE_EQ(page_typical_factor(factors, QStringLiteral("embedded://Plan.pdf#ffffffffffff"), 1),
                     1.0);
    // A null document holds no entries and behaves like an empty one.
    EXPECT_DOUBLE_EQ(page_typical_factor(Json(), plan_a, 2), 1.0);

    // The key list is wider than the lookup: it keeps stored order without moving the own key to
    // the front, and it includes the key whose value "abc" cannot be read. A caller that replaces
    // entries needs those keys too.
    EXPECT_EQ(matching_page_factor_keys(factors, plan_a, 2),
              (QStringList{"embedded://Plan.pdf#bbbbbbbbbbbb||2", "embedded://Plan.pdf#cccccccccccc||2",
                           "embedded://Plan.pdf#aaaaaaaaaaaa||2"}));
    EXPECT_EQ(matching_page_factor_keys(factors, other, 2), QStringList{});
}

TEST(PageFactors, SettingAMultiplierReplacesEveryMatchingKey)
{
    // Two copies of one drawing start with different multipliers for page 2. The entries for page
    // 3 and for the floor must come through both calls untouched.
    std::map<QString, double> factors = {{page_factor_key(plan_a, 2), 3.0},
                                         {page_factor_key(plan_b, 2), 2.0},
                                         {page_factor_key(plan_b, 3), 5.0},
                                         {page_factor_key(floor_1, 2), 7.0}};
    // Writing for plan_b also removes plan_a's 3. If it stayed, plan_a would go on using its own
    // entry and the copies would disagree.
    set_page_typical_factor(factors, plan_b, 2, 4.0);
    EXPECT_EQ(factors, (std::map<QString, double>{{page_factor_key(plan_b, 2), 4.0},
                                                  {page_factor_key(plan_b, 3), 5.0},
                                                  {page_factor_key(floor_1, 2), 7.0}}));
    // A multiplier of 1 is what a missing entry means, so nothing is stored for it. The call names
    // plan_a but has to remove the entry held under plan_b's key, or the 4 would still be found
    // through the name.
    set_page_typical_factor(factors, plan_a, 2, 1.0);
    EXPECT_EQ(factors, (std::map<QString, double>{{page_factor_key(plan_b, 3), 5.0},
                                                  {page_factor_key(floor_1, 2), 7.0}}));

    // The JSON form follows the same rule: the entry under the other copy's key goes, the new one
    // is stored under the key passed in, and the unrelated "x||1" stays.
    Json stored = Json::parse(R"({"embedded://Plan.pdf#aaaaaaaaaaaa||2": 3, "x||1": 2})");
    set_page_typical_factor(stored, plan_b, 2, 1.5);
    EXPECT_EQ(stored, Json::parse(R"({"x||1": 2, "embedded://Plan.pdf#bbbbbbbbbbbb||2": 1.5})"));
}

// --- Group keys ----------------------------------------------------------------------------------

TEST(GroupingKeys, ItemKey)
{
    Item item;
    item.name = QStringLiteral("Outer wall");
    item.typ = QStringLiteral("Wall");
    item.evs_class = QStringLiteral("32");
    item.evs_code = QStringLiteral("32-1");
    EXPECT_EQ(item_group_key(item), "Outer wall||Wall||32||32-1");
    // The item key takes the name as written: a leading blank and a lower-case letter give a
    // different group. The earthwork key tested below trims and folds case instead, so the two
    // must not be swapped.
    item.name = QStringLiteral(" outer wall");
    EXPECT_EQ(item_group_key(item), " outer wall||Wall||32||32-1");
}

TEST(GroupingKeys, GroupCode)
{
    // The codes nest on purpose: 5, 53 and 531 are all prefixes of 5310001, and the longest has to
    // win. The empty code is a prefix of everything and must not be taken as a match.
    const GroupCodeLookup lookup(QStringList{"5", "53", "531", "", "Ss_20"});
    const GroupCodeLookup empty;
    struct Case
    {
        // A pointer lets each row choose between the filled and the empty lookup; both are locals
        // that outlive the table.
        const GroupCodeLookup* lookup;
        std::vector<QString> codes;
        QString expected;
    };
    const std::vector<Case> cases = {
        {&lookup, {"5310001"}, "531"},
        {&lookup, {"531"}, "531"},
        {&lookup, {"SS_20_05"}, "ss_20"},
        {&lookup, {"ss_20"}, "ss_20"},
        {&lookup, {"99-1"}, "99-1"},
        {&empty, {"32-1"}, "32-1"},
        {&empty, {"3310005"}, "331"},
        {&empty, {"", "5310001"}, "531"},
        {&empty, {" ", "5310001"}, "531"},
        {&empty, {"AB", "5310001"}, "ab"},
        {&empty, {"A-1.2.3.4"}, "123"},
        {&empty, {"", ""}, ""},
        {&empty, {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_group_code(*c.lookup, c.codes), c.expected) << c.codes.size();
}

TEST(GroupingKeys, SubComponentWithoutVolatileFields)
{
    // "segments" occurs twice, at the top and inside "parameters", and both must go together with
    // the code, while "depth" and "qty" stay because they tell rows apart.
    const Json row = Json::parse(
        R"({"name": "Sand", "evs_code": "231-1", "segments": [1], "parameters": {"segments": [2], "depth": 0.3}, "qty": 2})");
    EXPECT_EQ(normalize_group_subcomponent(row),
              Json::parse(R"({"name": "Sand", "parameters": {"depth": 0.3}, "qty": 2})"));
    // A row that is no object comes back unchanged; there are no fields to strip.
    EXPECT_EQ(normalize_group_subcomponent(Json("text")), Json("text"));
    // "parameters" may hold something other than an object. Removing a key from an array would
    // fail, so it has to be left alone.
    const Json plain_parameters = Json::parse(R"({"parameters": [1, 2]})");
    EXPECT_EQ(normalize_group_subcomponent(plain_parameters), plain_parameters);
}

TEST(GroupingKeys, FixedFormJsonText)
{
    // This text becomes part of group keys, so equal values must always give equal characters.
    // Keys are sorted, non-ASCII is escaped, and reals keep a ".0" to differ from integers. Plain
    // notation covers 0.0001 and 9999999999999998.0, while 1e-05 and 1e+16 use an exponent.
    // 18446744073709551615 is the largest unsigned 64-bit integer and would lose digits if it
    // passed through a double.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::parse(R"({"b": 1, "a": [1.0, 2.5, -0.0, 1e-05, 0.0001, 1e16, 9999999999999998.0, 1.5e300,
                         123456789012.5]})"),
         R"({"a": [1.0, 2.5, -0.0, 1e-05, 0.0001, 1e+16, 9999999999999998.0, 1.5e+300, 123456789012.5], "b": 1})"},
        {Json::array({"\xc3\xa4\"\\\n\r\t\b\f\x7f\x01", "\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac"}),
         R"(["\u00e4\"\\\n\r\t\b\f\u007f\u0001", "\ud83d\ude00", "\u00e9\u20ac"])"},
        // Code point order, not UTF-16 order: U+FFEE before U+1F600.
        {Json::parse("{\"\xc3\xa9\": 1, \"z\": 2, \"Z\": 3, \"\xf0\x9f\x98\x80\": 4, \"\xef\xbf\xae\": 5}"),
         R"({"Z": 3, "z": 2, "\u00e9": 1, "\uffee": 5, "\ud83d\ude00": 4})"},
        {Json::parse(
             R"([true, false, null, 18446744073709551615, -5, 5e-324, 1.7976931348623157e308, {}, []])"),
         R"([true, false, null, 18446744073709551615, -5, 5e-324, 1.7976931348623157e+308, {}, []])"},
        {Json::array({0.1 + 0.2, std::nan(""), INFINITY, -INFINITY, 100.0, 1e15, 0.00012}),
         R"([0.30000000000000004, NaN, Infinity, -Infinity, 100.0, 1000000000000000.0, 0.00012])"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(sorted_json_text(value), expected);
}

EarthworkMeasurement sample_earthwork()
{
    EarthworkMeasurement earthwork;
    earthwork.id = 4;
    earthwork.kind = QStringLiteral("excavation");
    earthwork.name = QStringLiteral("  Kaeve Ää ");
    earthwork.unit = QStringLiteral("m3");
    earthwork.evs_code = QStringLiteral("2310004");
    // The first row mixes what a key could stumble over: characters outside ASCII, a real that is
    // a whole number (2.0), very small and very large reals, unsorted parameter names and a null.
    // The second is bare text, not an object.
    earthwork.subcomponents = {
        Json::parse("{\"name\": \"Liiv \xe2\x80\x93 \xf0\x9f\x8f\x97\", \"qty\": 2, \"ratio\": 2.0, "
                    "\"small\": 1e-07, "
                    "\"big\": 1e20, \"evs_code\": \"231-1\", \"segments\": [0, 1], "
                    "\"parameters\": {\"z\": 0.1, \"a\": [1, 1.5], \"segments\": [3]}, \"flag\": true, "
                    "\"note\": null}"),
        Json("loose text"),
    };
    return earthwork;
}

TEST(GroupingKeys, EarthworkKeyIgnoresCaseAndVolatileFields)
{
    const EarthworkMeasurement base = sample_earthwork();
    const GroupCodeLookup lookup(QStringList{"231"});
    const QString key = earthwork_item_signature_key(base, &lookup);
    // The head of the key shows the folding: outer blanks trimmed, capitals lowered including Ä,
    // and 2310004 reduced to the known code 231. The rows follow as JSON text.
    EXPECT_TRUE(key.startsWith(QStringLiteral("kaeve ää||excavation||m3||231||[{"))) << key.toStdString();

    EarthworkMeasurement renamed = base;
    // Lowering only ASCII letters would leave "ÄÄ" as it is and split the group. The id, the row's
    // code and both segment lists change as well, and none may reach the key.
    renamed.name = QStringLiteral("KAEVE ÄÄ");
    renamed.id = 9;
    renamed.subcomponents[0]["evs_code"] = "231-7";
    renamed.subcomponents[0]["segments"] = Json::array({5});
    renamed.subcomponents[0]["parameters"]["segments"] = Json::array();
    EXPECT_EQ(earthwork_item_signature_key(renamed, &lookup), key);

    // A row that is no map does not survive a reload, so it takes no part in the key either.
    EarthworkMeasurement without_loose_row = base;
    without_loose_row.subcomponents.pop_back();
    EXPECT_EQ(earthwork_item_signature_key(without_loose_row, &lookup), key);

    // The counterpart: a parameter that does describe the row, z going from 0.1 to 0.2, must give
    // another key.
    EarthworkMeasurement changed = base;
    changed.subcomponents[0]["parameters"]["z"] = 0.2;
    EXPECT_NE(earthwork_item_signature_key(changed, &lookup), key);
    EarthworkMeasurement integer_not_real = base;
    // 2 and 2.0 compare equal as numbers but are written "2" and "2.0", so the keys differ. Saving
    // must therefore keep a real a real.
    integer_not_real.subcomponents[0]["ratio"] = 2;
    EXPECT_NE(earthwork_item_signature_key(integer_not_real, &lookup), key);
}

TEST(GroupingKeys, EarthworkKeySurvivesSaveAndReload)
{
    const EarthworkMeasurement original = sample_earthwork();
    const GroupCodeLookup lookup(QStringList{"231", "2"});
    // The full path through text is used, because writing 2.0 as 2 or rounding 0.1 on the way
    // would change the key. The loose text row may be lost on reload without harm, as it never
    // counted.
    const std::string saved = dump_json(Json::array({to_json(original)}));
    const Json reloaded = parse_json(saved);
    // Stops the test here if the text did not parse to an array, before at(0) is used on it.
    ASSERT_TRUE(reloaded.is_array());
    const EarthworkMeasurement back = earthwork_from_json(reloaded.at(0));
    EXPECT_EQ(earthwork_item_signature_key(back, &lookup), earthwork_item_signature_key(original, &lookup));
    // Saved a second time, it still gives the same key.
    const EarthworkMeasurement again = earthwork_from_json(parse_json(dump_json(to_json(back))));
    EXPECT_EQ(earthwork_item_signature_key(again, &lookup), earthwork_item_signature_key(original, &lookup));
}

// --- Hidden items --------------------------------------------------------------------------------

TEST(HiddenItems, HidingFollowsItemsThroughAReSort)
{
    std::vector<Item> items(3);
    items[0].name = QStringLiteral("C");
    items[1].name = QStringLiteral("A");
    items[2].name = QStringLiteral("B");

    // Position 1 is the item "A". 7 and -1 lie outside the three items and are dropped without an
    // error.
    const ItemIdSet ids = hidden_ids_from_indices(items, {}, {1, 7, -1});
    EXPECT_EQ(ids, ItemIdSet{items[1].uid()});
    // Stored identities take precedence over positions.
    EXPECT_EQ(hidden_ids_from_indices(items, {items[2].uid()}, {0}), ItemIdSet{items[2].uid()});

    // The order C, A, B becomes A, B, C, so the hidden item moves from position 1 to 0. Its
    // identity has to travel with it while the sort moves the elements.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.name < b.name; });
    const HiddenItems hidden = hidden_indices_from_ids(items, ids);
    EXPECT_EQ(hidden.ids, ids);
    EXPECT_EQ(hidden.positions, std::set<int>{0});
    EXPECT_EQ(items[0].name, "A");

    // An item that is gone drops out of both; a copy with its own identity is not hidden.
    items.push_back(items[0].with_new_identity());
    // The list is now B, C and the copy of A. The copy has the same name as the hidden item, so
    // matching by name instead of identity would hide it.
    items.erase(items.begin());
    const HiddenItems after_delete = hidden_indices_from_ids(items, ids);
    EXPECT_TRUE(after_delete.ids.empty());
    EXPECT_TRUE(after_delete.positions.empty());
}

// --- Per-item totals -----------------------------------------------------------------------------

class ItemTotalsTest : public ::testing::Test
{
protected:
    ItemTotalsTest()
    {
        items.resize(4);
        items[0].use_fixed_quantity = true; // fixed at 5 with measurements
        items[0].fixed_quantity = 5.0;
        items[1].use_fixed_quantity = true; // flag set, quantity 0: counts its measurements
        items[1].fixed_quantity = 0.0;
        items[2].use_fixed_quantity = false; // quantity without the flag is ignored
        items[2].fixed_quantity = 50.0;
        items[3].use_fixed_quantity = true; // fixed without measurements
        items[3].fixed_quantity = 2.5;
        // Measurements are appended in call order with ids counting from 1. That order matters:
        // item 2 comes first, so order of occurrence differs from order of index.
        auto add = [this](int item_idx, int page, double value) {
            Measurement m;
            m.id = static_cast<int>(measurements.size()) + 1;
            m.item_idx = item_idx;
            m.pdf_path = plan_a;
            m.page_index = page;
            m.value = value;
            measurements.push_back(m);
        };
        add(2, 0, 1.0);
        add(0, 0, 10.0);
        add(0, 1, 20.0);
        add(0, 0, 30.0);
        add(1, 0, 2.0);
        add(1, 1, 3.0);   // page multiplier 3
        add(2, 2, 4.0);   // multiplier 0 counts once
        add(2, 3, 8.0);   // multiplier "none" counts once
        add(1, 4, 100.0); // value callback throws: skipped
        add(9, 0, 7.0);   // an index outside the item list still totals
        add(2, 5, 6.0);   // multiplier callback throws: skipped
        add(1, 6, 1.0);   // NaN value: skipped
    }

    ItemTotals run() const
    {
        // Both callbacks choose their answer by page alone, so the page number given to add()
        // selects the situation to test. An exception or NaN from a callback costs that one
        // measurement and not the whole run.
        return aggregate_totals_by_item(
            items, measurements,
            [](const Measurement& m) -> std::optional<double> {
                if (m.page_index == 4)
                    throw std::runtime_error("no geometry");
                if (m.page_index == 6)
                    return std::numeric_limits<double>::quiet_NaN();
                return m.value;
            },
            [](const Measurement& m) -> std::optional<double> {
                // An empty result means no multiplier is known and counts once, as 0 does. A throw
                // differs: the measurement is left out altogether.
                switch (m.page_index) {
                case 1:
                    return 3.0;
                case 2:
                    return 0.0;
                case 3:
                    return std::nullopt;
                case 5:
                    throw std::runtime_error("bad page");
                default:
                    return 1.0;
                }
            });
    }

    std::vector<Item> items;
    std::vector<Measurement> measurements;
};

TEST_F(ItemTotalsTest, FixedQuantitiesAndMultipliers)
{
    const ItemTotals totals = run();
    // Were the measurements summed, item 0 would reach 10 + 20 * 3 + 30 = 100; the fixed 5
    // replaces them all.
    EXPECT_NEAR(totals.total(0), 5.0, 1e-9);
    EXPECT_NEAR(totals.total(1), 2.0 + 3.0 * 3.0, 1e-9);
    // The 6 on page 5 is missing because its multiplier failed, and the item's quantity of 50 is
    // missing because its flag is off, which leaves 13.
    EXPECT_NEAR(totals.total(2), 1.0 + 4.0 + 8.0, 1e-9);
    EXPECT_NEAR(totals.total(3), 2.5, 1e-9);
    EXPECT_NEAR(totals.total(9), 7.0, 1e-9);
    // An index without any contribution gets no entry, and asking for its total gives 0 without
    // creating one.
    EXPECT_FALSE(totals.contains(5));
    EXPECT_DOUBLE_EQ(totals.total(5), 0.0);
    // Items in the order they first occur among the measurements, then fixed items without any.
    std::vector<int> order;
    for (const auto& [idx, total] : totals.entries())
        order.push_back(idx);
    // Item 0 keeps its place among the measured items although its quantity is fixed; just item 3,
    // which has no measurement, is appended at the end.
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1, 9, 3}));
}

TEST_F(ItemTotalsTest, FixedItemKeepsItsQuantityWhenEveryMeasurementFails)
{
    // Page 4 makes the value callback throw, so item 0 is left without a usable measurement. The
    // fixture is built anew for each test, so the edit does not leak into others.
    for (Measurement& m : measurements) {
        if (m.item_idx == 0)
            m.page_index = 4;
    }
    EXPECT_NEAR(run().total(0), 5.0, 1e-9);
    // Empty callbacks are acceptable here because there is nothing to measure. Two entries remain,
    // items 0 and 3: item 1 has the flag but quantity 0, and item 2 has a quantity but no flag.
    const ItemTotals none = aggregate_totals_by_item(items, {}, nullptr, nullptr);
    EXPECT_EQ(none.size(), 2u);
    EXPECT_NEAR(none.total(0), 5.0, 1e-9);
    EXPECT_NEAR(none.total(3), 2.5, 1e-9);
}

} // namespace
} // namespace kelvoran
