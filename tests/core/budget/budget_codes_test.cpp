// Code operations on budget rows: numbers of child codes, the standard code a row hangs under, the
// other spellings of one code, the order of parents and children, and the match keys of names and
// units with the price-book lookup built on them.

#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_price_match.h"

#include "kelvoran/codes/evs.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>

using namespace kelvoran;

namespace {

// Feeds literal codes, names and units to the functions behind budget rows and compares exact
// results. The tests that need a standard tree share the small one built here, which lists 2, 21,
// 211, A and A.1, so an expected parent or label depends on which codes this text holds. The price
// tests build their rules with one helper and hand them to the lookup through a struct of
// pointers, so the rule lists and the overlay have to outlive that struct. No state passes from
// one test to the next.
CodeMap evs_lookup()
{
    return build_evs_tree_from_text(
               QStringLiteral("2 Building\n21 Frame\n211 Columns\nA Letters\nA.1 Dotted"))
        .lookup;
}

TEST(BudgetRowCodes, ChildSequences)
{
    // An empty number means that the child does not belong to the parent as a numbered child,
    // which is a different answer from the number 0.
    struct Case
    {
        const char* parent;
        const char* child;
        std::optional<std::int64_t> number;
    };
    // The number is what follows the parent, after a separator or as plain digits: 1170000003
    // leaves 0000003, so 3, and 117-001 gives 1. In the last case the nines left after the parent
    // do not fit into 64 bits, and the result is no number instead of a wrapped one.
    const std::vector<Case> cases{{"117", "117-3", 3},
                                  {"117", "117.3", 3},
                                  {"117", "117/3", 3},
                                  {"117", "1170000003", 3},
                                  {"117", "117-001", 1},
                                  {" 117 ", " 117-12 ", 12},
                                  {"117", "117", std::nullopt},
                                  {"", "117-1", std::nullopt},
                                  {"117", "", std::nullopt},
                                  // A separator decides at once: no second reading of the rest.
                                  {"117", "117-3a", std::nullopt},
                                  {"117", "117-", std::nullopt},
                                  {"117", "117a", std::nullopt},
                                  {"117", "118-1", std::nullopt},
                                  {"117", "117--1", std::nullopt},
                                  {"1", "199999999999999999999999", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(_child_sequence_for_parent_code(c.parent, c.child), c.number)
            << c.parent << " / " << c.child;
}

TEST(BudgetRowCodes, ParentsOfManualRowCodes)
{
    const CodeMap lookup = evs_lookup();
    // The longest listed prefix wins: 2110000003 hangs under 211 although 21 is listed too, while
    // 2190000003 falls back to 21 because 219 is not listed. A separator is enough by itself, so
    // 117-3 gives 117 without 117 being in the tree. XYZ comes back as its own parent, so a caller
    // cannot assume that parent and code differ.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"", ""},
        {"211", "211"},
        {"117-3", "117"},
        {"A.1.2", "A.1"},
        {"2110000003", "211"},
        {"2190000003", "21"},
        // Ten digits with no listed prefix and no separator: no parent.
        {"9990000003", ""},
        {"XYZ", "XYZ"},
        {"ABCDEFGHIJK", ""},
        {" 211-7 ", "211"}};
    for (const auto& [code, parent] : cases)
        EXPECT_EQ(_budget_parent_code_for_manual_row(lookup, code), QString::fromLatin1(parent)) << code;
    // A code of 300 characters ends without a parent and without a crash.
    EXPECT_EQ(_budget_parent_code_for_manual_row(lookup, QString(300, QLatin1Char('7'))), QString());
}

TEST(BudgetRowCodes, AliasesSpellOneCodeInEveryFormat)
{
    const CodeMap lookup = evs_lookup();
    // All five name child 1 of 211; the digit forms differ in padding, seven digits without a
    // separator and three after the hyphen.
    const QStringList spellings{"211-1", "2110000001", "211.1", "211/1", "211-001"};
    for (const QString& spelling : spellings) {
        const QStringList aliases = _budget_code_aliases(lookup, spelling);
        // Stops the test here on an empty list, because first() below needs an element.
        ASSERT_FALSE(aliases.isEmpty());
        EXPECT_EQ(aliases.first(), spelling);
        // The spelling asked for must come first; the others are compared as sets, so their order
        // is left open.
        EXPECT_EQ(QSet<QString>(aliases.begin(), aliases.end()),
                  QSet<QString>(spellings.begin(), spellings.end()))
            << spelling.toStdString();
    }
    // A code without a child number has itself as its one alias, and a blank text has none at all,
    // not a list with an empty text.
    EXPECT_EQ(_budget_code_aliases(lookup, "211"), QStringList({"211"}));
    EXPECT_EQ(_budget_code_aliases(lookup, "  "), QStringList());
    EXPECT_EQ(_budget_code_aliases(lookup, "a||b"), QStringList({"a||b"}));
}

TEST(BudgetRowCodes, OrderKeyPutsParentsFirstAndChildrenByNumber)
{
    const CodeMap lookup = evs_lookup();
    // Text order would put 211-10 before 211-9. The key compares child numbers and reads
    // 2110000002 as child 2 of 211, so that spelling lands between 211-1 and 211-9.
    QStringList codes{"211-10", "3", "211-9", "211", "2110000002", "211-1"};
    std::stable_sort(codes.begin(), codes.end(), [&](const QString& a, const QString& b) {
        return _budget_code_order_key(lookup, a) < _budget_code_order_key(lookup, b);
    });
    EXPECT_EQ(codes, QStringList({"211", "211-1", "2110000002", "211-9", "211-10", "3"}));
}

TEST(BudgetRowCodes, LabelsComeFromTheLookup)
{
    const CodeMap lookup = evs_lookup();
    // Spaces around the code are ignored, but an unlisted code such as 216 gets an empty label and
    // not the one of its parent 21.
    EXPECT_EQ(_classification_label(lookup, " 21 "), QStringLiteral("Frame"));
    EXPECT_EQ(_classification_label(lookup, "216"), QString());
}

TEST(BudgetMatchKeys, NamesAndUnits)
{
    // The key has no space before a semicolon or comma and one after it, so the first two
    // spellings meet in one key. This also splits 12,5mm into "12, 5mm", which makes the key fit
    // for matching but not for reading numbers. The en dash and the minus sign both become a
    // hyphen.
    const std::vector<std::pair<QString, QString>> names{
        {QString::fromUtf8("Kipsplaat  ;  12,5mm"), QStringLiteral("kipsplaat; 12, 5mm")},
        {QStringLiteral("kipsplaat;12, 5mm"), QStringLiteral("kipsplaat; 12, 5mm")},
        {QString::fromUtf8("Beton C30/37"), QStringLiteral("beton c30/ 37")},
        {QString::fromUtf8("Stra\u00dfe \u2013 A\u2212B"), QStringLiteral("strasse - a-b")},
        {QStringLiteral("   "), QString()}};
    for (const auto& [name, key] : names)
        EXPECT_EQ(_norm_budget_name(name), key) << name.toStdString();

    // Two of the texts are wrongly decoded: the UTF-8 bytes of a superscript read as single-byte
    // characters once (m2) and twice (m3). Units without a listed synonym, such as Tk, are just
    // lower-cased.
    const std::vector<std::pair<QString, QString>> units{{QString::fromUtf8("M²"), "m2"},
                                                         {"m 2", "m2"},
                                                         {"sq m", "m2"},
                                                         {"Square Meters", "m2"},
                                                         {QString::fromUtf8("mÂ²"), "m2"},
                                                         {QString::fromUtf8("mÃ‚Â³"), "m3"},
                                                         {"SQ.FT", "ft2"},
                                                         {"m^3", "m3"},
                                                         {"cu ft", "ft3"},
                                                         {"Tk", "tk"},
                                                         {"pcs", "pcs"},
                                                         {QString::fromUtf8("mm²"), "mm2"},
                                                         {"cu m", "cu m"},
                                                         {"  ", ""}};
    for (const auto& [unit, key] : units)
        EXPECT_EQ(_norm_budget_unit(unit), key) << unit.toStdString();
}

// The price is taken as Json so that a test can give a number or a text such as "-2".
PriceRule rule(const char* match, Json price)
{
    return PriceRule{{"match", match}, {"price", std::move(price)}};
}

TEST(BudgetBookPrices, FirstRulePricedAboveZeroWins)
{
    // The lookup passes over the price 0, the negative price and the entry that is no rule, and
    // stops at 7.5 before it reaches 9.0. Case does not matter for the match.
    const PriceRules materials{rule("Kipsplaat", 0.0), rule("kipsplaat", "-2"), "not a rule",
                               rule("KIPSPLAAT", 7.5), rule("kipsplaat", 9.0)};
    const PriceRules labor{rule("Other", 3.0)};
    const PriceRuleIndex material_index(materials);
    // Runs the same question without and with a prebuilt index, since both ways must give the same
    // answer. The cast gives both list elements one type, without which the loop would not
    // compile.
    for (const PriceRuleIndex* index : {static_cast<const PriceRuleIndex*>(nullptr), &material_index}) {
        // A book name of blanks counts as no name, hence the origin "Pricebook: Default" below.
        BudgetPriceBooks books{nullptr, &materials, &labor, index, nullptr, QStringLiteral("  ")};
        const BudgetBookPrices prices =
            _pricebook_units_for_budget_name(books, QStringLiteral(" kipsplaat "));
        EXPECT_EQ(prices.material, 7.5);
        // No labor rule matches, and that is reported as no price, not as 0.
        EXPECT_EQ(prices.labor, std::nullopt);
        EXPECT_EQ(prices.origin, QStringLiteral("Pricebook: Default"));
    }
    BudgetPriceBooks books{nullptr, &materials, &labor, &material_index, nullptr, QStringLiteral("Spring")};
    // A labor price alone is enough to set the origin.
    EXPECT_EQ(_pricebook_units_for_budget_name(books, "Other").origin, QStringLiteral("Pricebook: Spring"));
    const BudgetBookPrices none = _pricebook_units_for_budget_name(books, "   ");
    EXPECT_FALSE(none.material || none.labor);
    EXPECT_EQ(none.origin, QString());
}

TEST(BudgetBookPrices, OverlayAnswersAloneWhenItPricesTheName)
{
    const PriceRules materials{rule("Kipsplaat", 4.0)};
    const PriceRules labor{rule("Kipsplaat", 2.0)};
    // The overlay is keyed by the normalized name. Its price may be a text with a decimal comma,
    // and the origin is trimmed before use.
    const Json overlay =
        Json::parse(R"({"materials": {"kipsplaat": {"price": "5,5", "origin": " Pricebook: B "},
                                                       "paint": {"price": 0, "origin": "Pricebook: C"}},
                                         "labor": {"tiles": {"price": 3, "origin": ""}}})");
    BudgetPriceBooks books{&overlay, &materials, &labor, nullptr, nullptr, QStringLiteral("A")};
    const BudgetBookPrices overlaid = _pricebook_units_for_budget_name(books, "Kipsplaat");
    EXPECT_EQ(overlaid.material, 5.5);
    // The active labor book has 2.0 for this name, but the overlay gave a material price, so the
    // labor side stays empty and the two sources are not mixed under one origin.
    EXPECT_EQ(overlaid.labor, std::nullopt);
    EXPECT_EQ(overlaid.origin, QStringLiteral("Pricebook: B"));
    // An overlay entry with an empty origin is reported as "Pricebook: all".
    EXPECT_EQ(_pricebook_units_for_budget_name(books, "Tiles").origin, QStringLiteral("Pricebook: all"));
    // A name the overlay does not price falls back to the active book.
    const PriceRules paint{rule("Paint", 6.0)};
    // Both index pointers are null here, so changing the list leaves no index over the former one
    // behind.
    books.materials = &paint;
    // The overlay does list paint, but with price 0, which counts as not priced.
    const BudgetBookPrices fallback = _pricebook_units_for_budget_name(books, "Paint");
    EXPECT_EQ(fallback.material, 6.0);
    EXPECT_EQ(fallback.origin, QStringLiteral("Pricebook: A"));
}

} // namespace
