/*
 * Checks how classification codes are built, parsed, counted and renumbered, using in-memory
 * values alone. Table-driven tests cover the functions that map text to text or to a number. The
 * other tests pass a Json counters object, a format string or a vector of Item by reference, so
 * the result of one call is the input of the next and the order of calls inside a test matters.
 * Assigning goes from counter to code, while rebuilding goes the other way, from stored codes back
 * to counters.
 */
#include "kelvoran/codes/code_format.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/item_record.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran {
namespace {

// Leaves evs_primary and evs_secondary at the defaults of Item, so a test that depends on them
// with an empty class has to set them itself.
Item item_with(const QString& cls, const QString& code, std::vector<Json> subs = {})
{
    Item item;
    item.name = QStringLiteral("Item");
    item.evs_class = cls;
    item.evs_code = code;
    item.subcomponents = std::move(subs);
    return item;
}

struct ChildCodeCase
{
    QString parent;
    std::int64_t sequence;
    QString format;
    QString expected;
};

TEST(CodeFormat, ChildCodesInEveryFormat)
{
    // Padding is a minimum width, not a limit: zeros7 turns 12345678 into eight digits and hyphen3
    // keeps 1234 whole. A sequence below 1 is raised to 1, so -4 with dot gives 117.1. An empty
    // parent drops the separator but keeps the padding, so 0 with hyphen3 gives 001. Format names
    // are case-sensitive, and "Dot" or an empty name falls back to zeros7.
    const std::vector<ChildCodeCase> cases = {
        {"117", 1, "zeros7", "1170000001"},
        {"117", 1, "append", "1171"},
        {"117", 1, "hyphen", "117-1"},
        {"117", 1, "dot", "117.1"},
        {"117", 1, "slash", "117/1"},
        {"117", 1, "hyphen3", "117-001"},
        {" 117 ", 12, "hyphen3", "117-012"},
        {"117", 1234, "hyphen3", "117-1234"},
        {"117", 12345678, "zeros7", "11712345678"},
        {"", 0, "hyphen3", "001"},
        {"", 5, "zeros7", "0000005"},
        {"", 5, "hyphen", "5"},
        {"", 5, "dot", "5"},
        {"", 5, "slash", "5"},
        {"", 5, "append", "5"},
        {"117", -4, "dot", "117.1"},
        {"117", 3, "Dot", "1170000003"},
        {"117", 3, "", "1170000003"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_child_code(c.parent, c.sequence, c.format), c.expected)
            << c.parent.toStdString() << " " << c.sequence << " " << c.format.toStdString();
    }
    // Without the last two arguments the sequence is 1 and the format is zeros7.
    EXPECT_EQ(format_child_code(QStringLiteral("117")), QStringLiteral("1170000001"));
}

TEST(CodeFormat, NormalizedFormatName)
{
    // The name is trimmed but not lower-cased, which is why " dot " is accepted and "Dot" becomes
    // zeros7.
    const std::vector<std::pair<QString, QString>> cases = {{" dot ", "dot"},     {"Dot", "zeros7"},
                                                            {"", "zeros7"},       {"hyphen3", "hyphen3"},
                                                            {"slash\n", "slash"}, {"zeros8", "zeros7"}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(normalized_code_format(value), expected) << value.toStdString();
}

TEST(CodeFormat, SuffixNumberOfStoredCodes)
{
    // The class is cut off the front, then a run of spaces and the separators - . / is skipped,
    // and what is left must be digits to the end. So "117-./7" gives 7 and "1170000001" leaves
    // 0000001, which is 1. An empty class, a code without a remainder and a number too large for
    // 64 bits give no value instead of zero.
    const std::vector<std::tuple<QString, QString, std::optional<std::int64_t>>> cases = {
        {"1170000001", "117", 1},
        {"117-001", "117", 1},
        {"117.1", "117", 1},
        {"117/1", "117", 1},
        {" 117 - 42 ", "117", 42},
        {"117-./7", "117", 7},
        {"Ss_20-3", "Ss_20", 3},
        {"117abc", "117", std::nullopt},
        {"1171a", "117", std::nullopt},
        {"118-1", "117", std::nullopt},
        {"117", "117", std::nullopt},
        {"117-", "117", std::nullopt},
        {"", "117", std::nullopt},
        {"117-1", "", std::nullopt},
        {"117-99999999999999999999999", "117", std::nullopt},
    };
    for (const auto& [code, cls, expected] : cases)
        EXPECT_EQ(code_suffix_number(code, cls), expected)
            << code.toStdString() << " / " << cls.toStdString();
}

TEST(CodeFormat, ItemCodesPerStandard)
{
    // A counter holds the last number handed out, not the next free one: two codes leave 2. The
    // standard is matched without regard to case, so "evs" and "EVS" share the zeros7 form and the
    // same counter. A blank class returns an empty code and adds no key.
    Json counters = Json::object();
    EXPECT_EQ(assign_evs_code(counters, QStringLiteral("117"), QStringLiteral("evs")), "1170000001");
    EXPECT_EQ(assign_evs_code(counters, QStringLiteral("117"), QStringLiteral("EVS")), "1170000002");
    EXPECT_EQ(assign_evs_code(counters, QStringLiteral("  "), QStringLiteral("EVS")), "");
    EXPECT_EQ(counters, Json::parse(R"({"117": 2})"));

    // Outside EVS the item code is class, hyphen and unpadded number, while the counter works the
    // same way.
    Json uniclass = Json::object();
    EXPECT_EQ(assign_evs_code(uniclass, QStringLiteral("Ss_20"), QStringLiteral("Uniclass")), "Ss_20-1");
    EXPECT_EQ(assign_evs_code(uniclass, QStringLiteral("Ss_20"), QStringLiteral("Uniclass")), "Ss_20-2");
    EXPECT_EQ(assign_evs_code(uniclass, QString(), QStringLiteral("Uniclass")), "");
    EXPECT_EQ(uniclass, Json::parse(R"({"Ss_20": 2})"));

    // Counters as older files or hand edits hold them.
    Json stored = Json::parse(R"({"117": "5", "118": 3.0, "119": "x", "120": null})");
    // Numeric text and floating-point values are still usable counts, so "5" leads to 6 and 3.0 to
    // 4. The text "x" and null count as zero and start again at 1.
    EXPECT_EQ(assign_evs_code(stored, QStringLiteral("117")), "1170000006");
    EXPECT_EQ(assign_evs_code(stored, QStringLiteral("118")), "1180000004");
    EXPECT_EQ(assign_evs_code(stored, QStringLiteral("119")), "1190000001");
    EXPECT_EQ(assign_evs_code(stored, QStringLiteral("120")), "1200000001");
}

TEST(CodeFormat, FirstSubComponentCodeOfEveryFormatIsItsExample)
{
    for (const auto& option : CODE_FORMAT_OPTIONS) {
        Json counters = Json::object();
        EXPECT_EQ(assign_sub_evs_code(counters, QStringLiteral("117"), QStringLiteral("EVS"),
                                      QString::fromLatin1(option.name)),
                  QString::fromLatin1(option.example))
            << option.name;
        // Other standards ignore the format.
        Json other = Json::object();
        EXPECT_EQ(assign_sub_evs_code(other, QStringLiteral("117"), QStringLiteral("UniFormat II"),
                                      QString::fromLatin1(option.name)),
                  "117-1");
    }
    // The first call is made just to advance the counter, so the second shows that the dot format
    // counts on to 117.2. The call with an empty class must not add a second key.
    Json counters = Json::object();
    assign_sub_evs_code(counters, QStringLiteral("117"), QStringLiteral("EVS"), QStringLiteral("dot"));
    EXPECT_EQ(
        assign_sub_evs_code(counters, QStringLiteral("117"), QStringLiteral("EVS"), QStringLiteral("dot")),
        "117.2");
    EXPECT_EQ(assign_sub_evs_code(counters, QString(), QStringLiteral("EVS"), QStringLiteral("dot")), "");
    EXPECT_EQ(counters.size(), 1u);
}

TEST(CodeFormat, CountersRebuiltFromStoredCodes)
{
    // The highest suffix per class wins, whatever the order or format: 1170000004 and 117-002 give
    // 4. A suffix of 0 still creates an entry, under the trimmed key "120". An unparsable code
    // such as 118abc, or an empty class, creates none.
    const std::vector<Item> items = {
        item_with("117", "1170000004",
                  {Json::parse(R"({"name": "a", "evs_class": "523", "evs_code": "523-3"})"),
                   Json::parse(R"({"name": "b", "evs_class": "523", "evs_code": "523.11"})"),
                   Json("not a row"),
                   Json::parse(R"({"name": "c", "evs_class": 524, "evs_code": 5240000002})"),
                   Json::parse(R"({"name": "d", "evs_class": "525", "evs_code": "525x"})")}),
        item_with("117", "117-002"),
        item_with("118", "118abc"),
        item_with("", "1190000009"),
        item_with(" 120 ", "120/0"),
    };
    EXPECT_EQ(rebuild_evs_counters(items), Json::parse(R"({"117": 4, "120": 0})"));
    // Sub-component rows may hold numbers instead of text: class 524 with code 5240000002 counts
    // as 2. The row that is a plain string is skipped without stopping the rebuild.
    EXPECT_EQ(rebuild_sub_evs_counters(items), Json::parse(R"({"523": 11, "524": 2})"));
    EXPECT_EQ(rebuild_evs_counters(std::vector<Item>{}), Json::object());
}

TEST(CodeFormat, DenseRenumberingUnderOtherStandards)
{
    std::vector<Item> items = {
        item_with("X", "X-7",
                  {Json::parse(R"({"name": "s1", "evs_class": "", "evs_code": "523"})"),
                   Json::parse(R"({"name": "s2", "evs_class": "523", "evs_code": "523-9"})"),
                   Json::parse(R"({"name": "s3"})"), Json(42)}),
        item_with("X", "X-3"),
        item_with("", "kept"),
    };
    // With the class and evs_primary both empty there is nothing to number this item under, so its
    // code has to survive as it is.
    items[2].evs_primary = QString();
    Item secondary = item_with("", "old");
    // Both fallbacks are filled to show their order: the secondary value is taken before the
    // primary one and is trimmed, which gives Y-1 and not Z-1.
    secondary.evs_secondary = QStringLiteral(" Y ");
    secondary.evs_primary = QStringLiteral("Z");
    items.push_back(secondary);

    const std::vector<Item> before = items;
    // Under EVS the call leaves the items alone and returns empty counters. Those mean that
    // nothing was worked out, not that the counts are zero.
    const NonEvsRenumbering evs = normalize_non_evs_codes(items, QStringLiteral("Evs"));
    EXPECT_FALSE(evs.changed);
    EXPECT_TRUE(evs.item_counters.empty());
    EXPECT_TRUE(evs.sub_counters.empty());
    EXPECT_EQ(items, before);

    const NonEvsRenumbering first = normalize_non_evs_codes(items, QStringLiteral("Uniclass"));
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(items[0].evs_code, "X-1");
    EXPECT_EQ(items[1].evs_code, "X-2");
    EXPECT_EQ(items[2].evs_code, "kept");
    EXPECT_EQ(items[3].evs_code, "Y-1");
    // A row without a class takes it from its code, so "523" becomes the class and the row gets
    // 523-1. The row without either stays without a code.
    EXPECT_EQ(items[0].subcomponents[0]["evs_class"], "523");
    EXPECT_EQ(items[0].subcomponents[0]["evs_code"], "523-1");
    EXPECT_EQ(items[0].subcomponents[1]["evs_code"], "523-2");
    EXPECT_FALSE(items[0].subcomponents[2].contains("evs_code"));
    EXPECT_EQ(items[0].subcomponents[3], Json(42));
    EXPECT_EQ(first.item_counters, Json::parse(R"({"X": 2, "Y": 1})"));
    EXPECT_EQ(first.sub_counters, Json::parse(R"({"523": 2})"));

    const std::vector<Item> renumbered = items;
    // A second run must report no change, so changed reflects real differences and not merely that
    // numbering ran.
    const NonEvsRenumbering second = normalize_non_evs_codes(items, QStringLiteral("Uniclass"));
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(items, renumbered);
    EXPECT_EQ(second.item_counters, first.item_counters);

    // Removing the first item renumbers the later one at the next run.
    items.erase(items.begin());
    // Numbers follow the position in the vector and are not tied to an item: the former X-2 is now
    // first and becomes X-1.
    EXPECT_TRUE(normalize_non_evs_codes(items, QStringLiteral("Uniclass")).changed);
    EXPECT_EQ(items[0].evs_code, "X-1");
}

TEST(CodeFormat, WindowRebuildReplacesCountersOnlyOutsideEvs)
{
    std::vector<Item> items = {item_with("117", "1170000004"), item_with("117", "1170000002")};
    Json evs_counters = Json::parse(R"({"117": 40})");
    Json sub_counters = Json::parse(R"({"523": 7})");
    // Under EVS the item counter is rebuilt too, and may fall: 40 becomes 4, the highest stored
    // suffix. The sub-component counters stay as they were, even though no item here has any rows.
    rebuild_evs_counters(items, QStringLiteral("EVS"), evs_counters, sub_counters);
    EXPECT_EQ(evs_counters, Json::parse(R"({"117": 4})"));
    EXPECT_EQ(sub_counters, Json::parse(R"({"523": 7})"));
    EXPECT_EQ(items[0].evs_code, "1170000004");

    // Here the items themselves are rewritten by position, so 1170000004 becomes 117-1, and both
    // counter objects are replaced. This has to run after the EVS step, which needs the old codes.
    rebuild_evs_counters(items, QStringLiteral("UniFormat II"), evs_counters, sub_counters);
    EXPECT_EQ(evs_counters, Json::parse(R"({"117": 2})"));
    EXPECT_EQ(sub_counters, Json::object());
    EXPECT_EQ(items[0].evs_code, "117-1");
    EXPECT_EQ(items[1].evs_code, "117-2");

    EXPECT_FALSE(normalize_codes_non_evs(items, QStringLiteral("EVS"), evs_counters, sub_counters));
    EXPECT_EQ(evs_counters, Json::parse(R"({"117": 2})"));
}

TEST(CodeFormat, ChangingTheSubComponentFormat)
{
    // The new name is normalized before it is compared. "unknown" therefore equals the current
    // zeros7 and changes nothing, while "Hyphen" moves dot to zeros7 and reports a change.
    QString format = QStringLiteral("zeros7");
    EXPECT_FALSE(set_sublayer_code_format(format, QStringLiteral("zeros7")));
    EXPECT_FALSE(set_sublayer_code_format(format, QStringLiteral("unknown")));
    EXPECT_TRUE(set_sublayer_code_format(format, QStringLiteral(" dot ")));
    EXPECT_EQ(format, "dot");
    EXPECT_FALSE(set_sublayer_code_format(format, QStringLiteral("dot")));
    EXPECT_TRUE(set_sublayer_code_format(format, QStringLiteral("Hyphen")));
    EXPECT_EQ(format, "zeros7");
}

TEST(CodeFormat, EvsClassFromSubComponentName)
{
    // The order of the keyword table decides, not the length of the match, so reordering its
    // entries can change the class of existing names. No match gives an empty string.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Kipsplaat 12,5 mm", "565"}, // the earlier "plaat" wins over "kipsplaat"
        {"Õõnespaneel 220", "335"},   // lower-cased with the diacritics
        {"PE-kile 0,2", "567"},
        {"Mineraalvill 150", "337"},
        {"Betoonkivi sillutis", "332"}, // "betoonkivi" comes before "betoonkivisillutis"
        {"Tagasitööde pinnas", "231"},
        {"Kuttetoru DN20", "721"},
        {"Uks", ""},
        {"", ""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(evs_keyword_class(name), expected) << name.toStdString();
    // The name is lower-cased before the search, so a keyword with a capital letter could never
    // match.
    for (const auto& entry : EVS_KEYWORD_CLASS_MAP) {
        const QString keyword = QString::fromUtf8(entry.keyword);
        EXPECT_EQ(keyword, keyword.toLower()) << entry.keyword;
        EXPECT_EQ(QString::fromLatin1(entry.evs_class).size(), 3) << entry.keyword;
    }
}

} // namespace
} // namespace kelvoran
