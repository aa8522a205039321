/*
 * Exercises the price lookup from name to price: names are folded to a comparison key, the first
 * rule with that key and a readable price is taken, and a subcomponent's labour price is found by
 * its name, by the material rule's labor_match or by a labour rule's link to the material. Results
 * point back into the rule lists that the lookup was built over, so the tests compare addresses,
 * and those lists have to outlive the lookup and its results.
 */
#include "kelvoran/prices/price_lookup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvoran {
namespace {

// The price is taken as Json, not as a number, so that a case can also store text or null where a
// price belongs.
Json rule(const char* match, Json price)
{
    return Json{{"match", match}, {"price", std::move(price)}};
}

TEST(PriceMatchKey, NormalisesInEightSteps)
{
    struct Case
    {
        QString a, b;
        bool same;
    };
    // The table only says whether two texts share a key; the checks after the loop pin the exact
    // form of the key, which equality alone leaves open.
    const std::vector<Case> cases = {
        {"Gypsum board  13 mm ;GKB", "gypsum board 13 mm; gkb", true},
        {"Mineral wool 100 mm", "mineral  wool 100 mm", true},
        {"Mineral wool 100 mm", "Mineral wool 100mm", false},
        {QString::fromUtf8("Stra\u00dfe"), "STRASSE", true},
        {QString::fromUtf8("Dämmung"), QString::fromUtf8("DÄMMUNG"), true},
        // NFKC: the ligature and the full-width letters are their plain forms.
        {QString::fromUtf8("\uFB01nish"), "finish", true},
        {QString::fromUtf8("\uFF27\uFF2B\uFF22"), "gkb", true},
        {QString::fromUtf8("Plaster \u2013 lime"), "plaster - lime", true},
        {QString::fromUtf8("a\u2212b\u2010c\u2015d"), "a-b-c-d", true},
        {QString::fromUtf8("a\u00a0b\u202fc"), "a b c", true},
        {QString::fromUtf8("a\uFF1Bb\uFF1Ac"), "a; b: c", true},
        {"a , b / c:d", "a, b/ c: d", true},
        {"  tile  ", "tile", true},
        {"tile", "tiles", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(price_match_key(c.a) == price_match_key(c.b), c.same)
            << c.a.toStdString() << " | " << c.b.toStdString() << " -> " << price_match_key(c.a).toStdString()
            << " | " << price_match_key(c.b).toStdString();
    EXPECT_EQ(price_match_key("Gypsum board  13 mm ;GKB"), "gypsum board 13 mm; gkb");
    // Each comma loses the space before it and gains one after it, so two in a row end up as ", ,"
    // and a closing semicolon gets no trailing space.
    EXPECT_EQ(price_match_key("a ,, b;"), "a, , b;");
    EXPECT_EQ(price_match_key(QString::fromUtf8("Stra\u00dfe")), "strasse");
    EXPECT_EQ(price_match_key(""), "");
}

TEST(PriceLookup, FirstMatchingRuleWithAReadablePriceWins)
{
    // Indexes 0 and 1 have the right key but hold text and null, so the search goes on to index 2.
    // Index 3 would match as well and comes too late.
    const PriceRules rules = {rule("Brick", "abc"), rule("brick", Json()), rule("BRICK", 7.5),
                              rule("brick", 9.0), rule("", 3.0)};
    const PriceRuleIndex index(rules);
    // Both ways of searching, the plain walk (null) and the index, have to give the same answers.
    // The cast gives the braced list a single element type, which a bare nullptr beside &index
    // would not.
    for (const PriceRuleIndex* used : {static_cast<const PriceRuleIndex*>(nullptr), &index}) {
        const PriceMatch found = _lookup_price(rules, "  brick ", {}, used);
        EXPECT_DOUBLE_EQ(found.price, 7.5);
        EXPECT_EQ(found.rule, &rules[2]);
        // An empty match text never matches, not even an empty name.
        EXPECT_EQ(_lookup_price(rules, "", {}, used).rule, nullptr);
        EXPECT_EQ(_lookup_price(rules, "tile", {}, used).price, 0.0);
        // A forced key matches only that key, whatever the name.
        EXPECT_EQ(_lookup_price(rules, "tile", "BRICK", used).rule, &rules[2]);
    }
    // An index built over another list is not used.
    const PriceRules other = {rule("brick", 1.0)};
    // Had the index been used here, the result would have pointed at rules[2] with 7.5.
    EXPECT_EQ(_lookup_price(other, "brick", {}, &index).rule, &other[0]);
}

TEST(PriceLookup, NaNAndInfinityAreNoPrices)
{
    // The first three have the right key but no finite number, whether stored as a number or as
    // text; the text "4" does read as a price.
    const PriceRules rules = {rule("a", std::nan("")), rule("a", "inf"), rule("a", "nan"), rule("a", "4")};
    const PriceRules none;
    const PriceLookup lookup(rules, none);
    EXPECT_DOUBLE_EQ(lookup.material("A").price, 4.0);
}

TEST(PriceLookup, LabourOrderOfASubcomponent)
{
    struct Case
    {
        const char* what;
        PriceRules materials;
        PriceRules labor;
        double material, labor_price;
        int labor_rule; // index into labor, -1 for none
        bool link_rule_set;
    };
    Json with_labor_match = rule("Plaster", 10.0);
    // Padding and capitals show that labor_match goes through the same key as names do: it has to
    // find the rule "plastering".
    with_labor_match["labor_match"] = " PLASTERING ";
    Json missing_labor_match = rule("Plaster", 10.0);
    missing_labor_match["labor_match"] = "nothing";
    // This rule's own name never equals "plaster", so it can only be reached through its link,
    // where plaster is the second of two names split at the semicolon.
    Json linked = rule("Plastering work", 6.0);
    linked["material_match"] = "tile; plaster";
    Json linked_zero = rule("Free work", 0.0);
    linked_zero["material_match"] = "plaster";
    // Labour found by link leaves labor_rule null and sets labor_link_rule instead. In the last
    // case both are set: the rule "plaster" priced 0 is still reported as index 0, while the 6.0
    // comes from the link.
    const std::vector<Case> cases = {
        {"labour by name wins over any link",
         {with_labor_match},
         {linked, rule("plaster", 4.0)},
         10.0,
         4.0,
         1,
         false},
        {"a link follows the matched material", {rule("Plaster", 10.0)}, {linked}, 10.0, 6.0, -1, true},
        {"a link priced 0 is passed over",
         {rule("Plaster", 10.0)},
         {linked_zero, linked},
         10.0,
         6.0,
         -1,
         true},
        {"labor_match picks by match text",
         {with_labor_match},
         {rule("plastering", 5.0)},
         10.0,
         5.0,
         0,
         false},
        {"labor_match naming nothing",
         {missing_labor_match},
         {rule("plastering", 5.0)},
         10.0,
         0.0,
         -1,
         false},
        {"no material match: no fallback",
         {with_labor_match},
         {linked, rule("plastering", 5.0)},
         0.0,
         0.0,
         -1,
         false},
        {"labour by name priced 0 falls back to the link",
         {rule("Plaster", 10.0)},
         {rule("plaster", 0.0), linked},
         10.0,
         6.0,
         0,
         true},
    };
    for (const Case& c : cases) {
        const PriceLookup lookup(c.materials, c.labor);
        // The looked-up name hangs on the wording of the label: only a label starting with "no
        // material" asks for "Render", which no rule has. Rewording that label changes the case.
        const QString name = QString::fromLatin1(c.what).startsWith("no material") ? "Render" : "plaster";
        const SubcomponentPrices prices = lookup.price_for(name);
        EXPECT_DOUBLE_EQ(prices.material, c.material) << c.what;
        EXPECT_DOUBLE_EQ(prices.labor, c.labor_price) << c.what;
        EXPECT_EQ(prices.labor_rule,
                  c.labor_rule < 0 ? nullptr : &c.labor[static_cast<std::size_t>(c.labor_rule)])
            << c.what;
        EXPECT_EQ(prices.labor_link_rule != nullptr, c.link_rule_set) << c.what;
        // The indexed link agrees with the list walk of the book module.
        if (prices.material_rule != nullptr) {
            EXPECT_DOUBLE_EQ(lookup.labor_price_from_material_link(name, *prices.material_rule),
                             labor_price_from_material_link(c.labor, name, *prices.material_rule))
                << c.what;
        }
    }
}

TEST(PriceLookup, TwoRulesOfOneNameTheFirstWins)
{
    // Both names fold to one key, so 8.0 can't be reached by name. "100mm" without the space has
    // another key and gives 0.0.
    const PriceRules materials = {rule("Mineral wool 100 mm", 3.0), rule("mineral wool 100 mm", 8.0)};
    const PriceRules none;
    const PriceLookup lookup(materials, none);
    EXPECT_DOUBLE_EQ(lookup.price_for("mineral  wool 100 mm").material, 3.0);
    EXPECT_DOUBLE_EQ(lookup.price_for("Mineral wool 100mm").material, 0.0);
    EXPECT_TRUE(lookup.fits(materials, none));
    const PriceRules copy = materials;
    EXPECT_FALSE(lookup.fits(copy, none)) << "another list needs its own index";
}

} // namespace
} // namespace kelvoran
