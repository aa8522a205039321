/*
 * Checks the choices stored in a bid package: which offers are compared, which one feeds the
 * budget, at what percentages, and with what row comments. Several of the functions tested repair
 * or write the package as they read it, so many cases look at the stored Json as well as at the
 * result. The choices that affect the budget, together with rows and offer lines, flow into one
 * signature text, and the apply button compares that text with the one stored at the last apply.
 * The last test covers the line totals and average prices of the offers themselves.
 */
#include "kelvoran/procurement/comparison_settings.h"

#include "core/procurement/offer_fixtures.h"
#include "kelvoran/procurement/offer_lines.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran::procurement {
namespace {

Json leaf(const char* code, const char* description = "Row", double qty = 1.0, const char* unit = "m2")
{
    return kelvoran::testing::bid_leaf(code, description, qty, unit);
}

// A bare group has no key, quantity or unit. Settings for it are stored under its code, as in
// "group:11".
Json group(const char* code)
{
    Json row = Json::object();
    row["code"] = code;
    row["description"] = "";
    row["row_type"] = "group";
    return row;
}

Json offer(const char* id, const char* supplier)
{
    Json out = Json::object();
    out["id"] = id;
    out["supplier"] = supplier;
    out["lines"] = Json::object();
    return out;
}

// A value not given is written as null instead of being left out, because the code under test
// tells null from 0.0: one means no price, the other a price of nothing. The quantity is the last
// argument, although it is the first field stored.
Json line(std::optional<double> material, std::optional<double> labor, std::optional<double> total,
          std::optional<double> qty = std::nullopt)
{
    Json out = Json::object();
    out["qty"] = qty ? Json(*qty) : Json(nullptr);
    out["material_unit"] = material ? Json(*material) : Json(nullptr);
    out["labor_unit"] = labor ? Json(*labor) : Json(nullptr);
    out["total"] = total ? Json(*total) : Json(nullptr);
    return out;
}

// The tests reach rows by position: 0 is group 11, 1 is Walls and 2 is Roof. Adding a row in front
// would shift them all.
Json package_of_three()
{
    Json package = Json::object();
    package["id"] = "p1";
    package["rows"] = Json::array({group("11"), leaf("1120000001", "Walls"), leaf("1170000001", "Roof")});
    package["offers"] = Json::array({offer("a", "A"), offer("b", "B"), offer("c", "C")});
    return package;
}

TEST(ComparisonSettings, ComparedOffersFollowOfferOrderAndRepairTheStoredList)
{
    struct Case
    {
        const char* name;
        Json stored;
        const char* expected;
        const char* rewritten; // "missing" when nothing is stored
    };
    // The last column is the stored list after the call. Ids are cleaned and the list is written
    // back, so " a " becomes "a", and when none of the ids exists any more all offers are put in.
    // A stored value that is not a list is left as it is, and nothing is written where nothing was
    // stored.
    const std::vector<Case> cases = {
        {"missing", Json(nullptr), "a,b,c", "missing"},
        {"not a list", Json(5), "a,b,c", "5"},
        {"only c", Json::array({"c"}), "c", "[\"c\"]"},
        {"chosen out of order", Json::array({"c", " a "}), "c,a", "[\"c\",\"a\"]"},
        {"gone offers", Json::array({"x", "y"}), "a,b,c", "[\"a\",\"b\",\"c\"]"},
    };
    for (const Case& c : cases) {
        Json package = package_of_three();
        if (!c.stored.is_null())
            package["comparison_offer_ids"] = c.stored;
        EXPECT_EQ(_comparison_offer_ids(package).join(','), c.expected) << c.name;
        const std::string rewritten =
            package.contains("comparison_offer_ids") ? package["comparison_offer_ids"].dump() : "missing";
        EXPECT_EQ(rewritten, c.rewritten) << c.name;
    }
    Json package = package_of_three();
    package["comparison_offer_ids"] = Json::array({"c", "a"});
    QStringList shown;
    // The offers themselves come in package order: the stored list says c, a and the result is a,
    // c. _comparison_offer_ids above keeps the stored order instead.
    for (Json* o : _comparison_offers(package))
        shown << _offer_id(*o);
    EXPECT_EQ(shown.join(','), "a,c");
    package["comparison_offer_ids"] = Json::array({"c"});
    EXPECT_EQ(comparison_offer_positions(package), std::vector<int>{2});
    EXPECT_STREQ(_offer_column_colors(2).header, OFFER_COLUMN_PALETTE[2].header);
    // Column 10 takes the colours of column 2, because the palette starts again when it runs out.
    EXPECT_STREQ(_offer_column_colors(10).body, OFFER_COLUMN_PALETTE[2].body);
}

TEST(ComparisonSettings, StatsAndBudgetOfferDefaults)
{
    // No package and no stored setting both mean visible, so a stored false is needed to hide the
    // statistics.
    EXPECT_TRUE(_comparison_stats_visible(nullptr));
    Json package = package_of_three();
    EXPECT_TRUE(_comparison_stats_visible(&package));
    package["show_comparison_stats"] = false;
    EXPECT_FALSE(_comparison_stats_visible(&package));

    // Checked with ASSERT because the next line dereferences the result. The call also stores the
    // first offer's id in the package when none is chosen.
    ASSERT_NE(_selected_budget_offer(package), nullptr);
    EXPECT_EQ(_offer_id(*_selected_budget_offer(package)), "a");
    EXPECT_EQ(package["budget_offer_id"], "a");
    package["budget_offer_id"] = " b ";
    EXPECT_EQ(_offer_id(*_selected_budget_offer(package)), "b");
    package["budget_offer_id"] = "gone";
    // An id whose offer is gone falls back to the first offer, and the stored id is corrected
    // along with it.
    EXPECT_EQ(_offer_id(*_selected_budget_offer(package)), "a");
    EXPECT_EQ(package["budget_offer_id"], "a");
    Json empty = Json::object();
    EXPECT_EQ(_selected_budget_offer(empty), nullptr);
}

TEST(ComparisonSettings, BudgetPercentagesOfGroupsAndLeaves)
{
    Json package = package_of_three();
    // These are copies, not references, so they stay as they were while the package changes below.
    const Json walls = package["rows"][1];
    const Json roof = package["rows"][2];
    package["budget_row_percents"] = Json::object({{"group:117", 70.0}});
    // Setting a group writes the value to each leaf under it and removes the settings of groups
    // further down. If group:117 stayed at 70, it would be a longer match for Roof than group:11.
    _set_budget_percent(package, group("11"), 90.0);
    const Json& stored = package["budget_row_percents"];
    EXPECT_FALSE(stored.contains("group:117"));
    EXPECT_EQ(stored["group:11"], 90.0);
    EXPECT_EQ(stored[to_utf8(_row_percent_key(walls))], 90.0);
    EXPECT_EQ(stored[to_utf8(_row_percent_key(roof))], 90.0);
    // Setting a leaf touches just that leaf: Roof goes to 80 while Walls keeps the 90 it got from
    // the group.
    _set_budget_percent(package, roof, 80.0);
    EXPECT_DOUBLE_EQ(_effective_budget_percent(package, walls), 90.0);
    EXPECT_DOUBLE_EQ(_effective_budget_percent(package, roof), 80.0);

    struct Case
    {
        const char* name;
        Json percents;
        Json default_percent;
        double expected;
    };
    // Roof is 1170000001, which begins with both 11 and 117, so the longer group gives 80. Text
    // where a number belongs reads as 0 and not as the default, which makes it differ from having
    // no entry. A default of zero counts as not set and gives 100.
    const std::vector<Case> cases = {
        {"longest group wins", Json::object({{"group:11", 95.0}, {"group:117", 80.0}}), Json(nullptr), 80.0},
        {"neither", Json::object(), Json(nullptr), 100.0},
        {"text value reads 0", Json::object({{"group:117", "abc"}}), Json(nullptr), 0.0},
        {"default", Json::object(), Json(120.0), 120.0},
        {"zero default", Json::object(), Json(0.0), 100.0},
        {"percents not a map", Json("x"), Json("x"), 100.0},
    };
    for (const Case& c : cases) {
        Json p = package_of_three();
        p["budget_row_percents"] = c.percents;
        if (!c.default_percent.is_null())
            p["budget_default_percent"] = c.default_percent;
        EXPECT_DOUBLE_EQ(_effective_budget_percent(p, roof), c.expected) << c.name;
    }
}

TEST(ComparisonSettings, CommentsAreOneLineAndClearedEverywhere)
{
    Json package = package_of_three();
    // Must be a reference into the package: the comment is also written to the row passed in, and
    // with a copy the row in the package would not show it.
    Json& row = package["rows"][1];
    _set_procurement_row_comment(package, row, "first line\nsecond line");
    EXPECT_EQ(package["row_comments"][to_utf8(_row_percent_key(package["rows"][1]))],
              "first line second line");
    EXPECT_EQ(package["rows"][1]["comment"], "first line second line");
    EXPECT_EQ(_procurement_row_comment(package, package["rows"][1]), "first line second line");
    // A blank comment removes both places, the entry in the map and the field on the row, instead
    // of storing an empty text.
    _set_procurement_row_comment(package, package["rows"][1], "  ");
    EXPECT_TRUE(package["row_comments"].empty());
    EXPECT_FALSE(package["rows"][1].contains("comment"));

    Json g = group("11");
    // For a group the comment goes to the map alone, and the row passed in stays without a comment
    // field.
    _set_procurement_row_comment(package, g, "group note");
    EXPECT_EQ(package["row_comments"]["group:11"], "group note");
    EXPECT_FALSE(g.contains("comment"));
    // With no usable map and no comment on the row, the text falls back to the row's notes, with
    // outer blanks removed.
    Json noted = leaf("1");
    noted["notes"] = " from the request ";
    package["row_comments"] = "not a map";
    EXPECT_EQ(_procurement_row_comment(package, noted), "from the request");
}

TEST(ComparisonSettings, UnitPricesOfALine)
{
    struct Case
    {
        const char* name;
        Json line;
        double qty;
        std::optional<std::pair<double, double>> expected;
    };
    // Unit prices win over the total, so 999 is ignored beside a material price of 10. When the
    // prices sum to zero the total is divided by the row's quantity, 500 / 50 = 10, and by the
    // supplier's own quantity just when the row has none. A total of 0 with blank prices is an
    // unanswered line, while prices entered as 0.0 are an answer.
    const std::vector<Case> cases = {
        {"material only", line(10.0, std::nullopt, 999.0), 5.0, std::pair{10.0, 0.0}},
        {"both", line(10.0, 2.5, std::nullopt), 5.0, std::pair{10.0, 2.5}},
        {"total over row qty", line(std::nullopt, std::nullopt, 500.0, 20.0), 50.0, std::pair{10.0, 0.0}},
        {"total over supplier qty", line(std::nullopt, std::nullopt, 500.0, 50.0), 0.0, std::pair{10.0, 0.0}},
        {"no qty at all", line(std::nullopt, std::nullopt, 500.0), 0.0, std::nullopt},
        {"prices cancel", line(5.0, -5.0, 100.0), 10.0, std::pair{10.0, 0.0}},
        {"nothing", line(std::nullopt, std::nullopt, std::nullopt), 10.0, std::nullopt},
        {"left blank, its formula's total 0", line(std::nullopt, std::nullopt, 0.0, 20.0), 20.0,
         std::nullopt},
        {"priced at nothing outright", line(0.0, 0.0, 0.0, 20.0), 20.0, std::pair{0.0, 0.0}},
        {"text price", Json::object({{"material_unit", "12,5"}}), 1.0, std::pair{12.5, 0.0}},
        {"not a map", Json("x"), 1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto prices = _line_unit_prices(c.line, c.qty);
        // Has to stop the test when the two disagree, because the lines below read both optionals.
        ASSERT_EQ(prices.has_value(), c.expected.has_value()) << c.name;
        if (prices) {
            EXPECT_DOUBLE_EQ(prices->material, c.expected->first) << c.name;
            EXPECT_DOUBLE_EQ(prices->labor, c.expected->second) << c.name;
        }
    }
}

TEST(ComparisonSettings, SignatureOfAFixedPackage)
{
    // Whole numbers keep a ".0" so that they read as floats. Very small and very large values
    // switch to an exponent: 0.0001 and 1e15 are still written out, 1e-05 and 1e16 are not. Stored
    // signatures are compared as text, so a change in this format would make them all look out of
    // date.
    EXPECT_EQ(signature_float_text(100.0), "100.0");
    EXPECT_EQ(signature_float_text(1e-05), "1e-05");
    EXPECT_EQ(signature_float_text(0.0001), "0.0001");
    EXPECT_EQ(signature_float_text(0.1), "0.1");
    EXPECT_EQ(signature_float_text(-2.5), "-2.5");
    EXPECT_EQ(signature_float_text(1e16), "1e+16");
    EXPECT_EQ(signature_float_text(1e15), "1000000000000000.0");
    EXPECT_EQ(signature_float_text(123456.789), "123456.789");

    Json package = Json::object();
    package["id"] = "p";
    package["budget_offer_id"] = "o1";
    package["budget_row_percents"] = Json::object({{"k", 90}, {"group:1", "x"}});
    package["rows"] = Json::array({group("1"), leaf("11", "Walls", 2.0, "m2")});
    Json o = offer("o1", "Ehitus \u00d6\u00dc");
    o["lines"]["11||walls||m2"] = line(10.0, std::nullopt, std::nullopt);
    o["lines"]["11||walls||m2"]["estimated"] = "average_unit_price";
    // A line that is not an object must leave no trace in the signature.
    o["lines"]["junk"] = 5;
    package["offers"] = Json::array({o});
    package["row_comments"] = Json::object({{"k", "ignored"}});
    // Keys come in sorted order and missing numbers are filled in, so equal content gives equal
    // text: the default is 100.0, a null labour price is 0.0 and the percentage "x" is 0.0. Any
    // estimate mark becomes true, and letters outside ASCII are escaped. The group row, the
    // package id, the line's quantity and the row comments do not appear.
    EXPECT_EQ(
        _procurement_budget_signature(&package),
        "{\"budget_default_percent\":100.0,\"budget_offer_id\":\"o1\","
        "\"budget_row_percents\":{\"group:1\":0.0,\"k\":90.0},"
        "\"offers\":[{\"id\":\"o1\",\"lines\":{\"11||walls||m2\":{\"estimated\":true,\"labor_unit\":0.0,"
        "\"material_unit\":10.0,\"total\":0.0}},\"supplier\":\"Ehitus \\u00d6\\u00dc\"}],"
        "\"rows\":[{\"code\":\"11\",\"description\":\"Walls\",\"key\":\"11||walls||m2\",\"qty\":2.0,"
        "\"source\":\"\",\"unit\":\"m2\"}]}");
    EXPECT_EQ(_procurement_budget_signature(nullptr), "");
}

TEST(ComparisonSettings, ApplyButtonTurnsRedOnEveryChangeThatMattersOnly)
{
    // No package and a package without offers look alike: there is nothing to apply, so the button
    // is disabled and the tip says what to do first.
    EXPECT_EQ(apply_button_look(nullptr).state, "disabled");
    Json none = Json::object();
    const ApplyButtonLook disabled = apply_button_look(&none);
    EXPECT_FALSE(disabled.enabled);
    EXPECT_EQ(disabled.tool_tip, "Import and select an offer before applying prices to Budget.");

    Json package = package_of_three();
    package["offers"][0]["lines"][to_utf8(_line_key_for_row(package["rows"][1]))] =
        line(10.0, 0.0, std::nullopt);
    // Offers are there but nothing has been applied yet, and a missing signature counts as out of
    // date.
    EXPECT_EQ(apply_button_look(&package).state, "stale");
    EXPECT_TRUE(apply_button_look(&package).style_sheet.contains("#8b1f1f"));

    struct Change
    {
        const char* name;
        void (*apply)(Json&);
        bool stale;
    };
    // The offer line is added to offer c, which is not the one chosen for the budget, and still
    // counts, because the signature covers all offers. Comments, the compared offers and the
    // display settings are not part of it, so changing them leaves the button as it was.
    const std::vector<Change> changes = {
        {"budget offer", [](Json& p) { p["budget_offer_id"] = "b"; }, true},
        {"percentage", [](Json& p) { _set_budget_percent(p, p["rows"][1], 80.0); }, true},
        {"row quantity", [](Json& p) { p["rows"][1]["qty"] = 3.0; }, true},
        {"offer line", [](Json& p) { p["offers"][2]["lines"]["x"] = line(1.0, 0.0, std::nullopt); }, true},
        {"comment", [](Json& p) { _set_procurement_row_comment(p, p["rows"][1], "note"); }, false},
        {"compared offers", [](Json& p) { p["comparison_offer_ids"] = Json::array({"b"}); }, false},
        {"stats and outliers",
         [](Json& p) {
             p["show_comparison_stats"] = false;
             p["comparison_outlier_percent"] = 10;
         },
         false},
    };
    for (const Change& change : changes) {
        Json p = package;
        // Puts the default offer's id into the package before signing, since budget_offer_id is
        // part of the signed text.
        _selected_budget_offer(p);
        // The signature is stored in the package it describes. That works because it does not
        // include itself: the button reads "current" straight afterwards.
        p["budget_applied_signature"] = to_utf8(_procurement_budget_signature(&p));
        const ApplyButtonLook current = apply_button_look(&p);
        EXPECT_EQ(current.state, "current") << change.name;
        EXPECT_TRUE(current.style_sheet.contains("#1f6f43")) << change.name;
        EXPECT_EQ(current.tool_tip, "Budget already uses the current selected offer and percentages.");
        change.apply(p);
        EXPECT_EQ(apply_button_look(&p).state, change.stale ? "stale" : "current") << change.name;
    }
}

// Holding the package against a stored signature stops at the first difference; it must tell the
// same as writing the whole signature and comparing, wherever the two part: at the start, inside
// any chunk, at the very end, a text cut short or running on.
TEST(ComparisonSettings, ASignatureHeldAgainstAStoredOneTellsWhatTheWholeTextTells)
{
    Json package = Json::object();
    package["id"] = "big";
    package["rows"] = Json::array();
    package["offers"] = Json::array({offer("a", "A"), offer("b", "B \u00d6")});
    // The codes run from 111000 to 111399, and each row gets a line in both offers, which makes
    // the text long enough for the cuts and changes below.
    for (int i = 0; i < 400; ++i) {
        const std::string code = "11" + std::to_string(1000 + i);
        Json row = leaf(code.c_str(), "Row", 1.0 + i);
        package["rows"].push_back(row);
        for (Json& o : package["offers"])
            o["lines"][to_utf8(_line_key_for_row(row))] = line(2.5 + i, 0.25, std::nullopt);
    }
    _selected_budget_offer(package);
    const std::string whole = procurement_budget_signature_bytes(&package);
    // Stops here if the text is too short, since the changes at fixed places further down index
    // into it directly.
    ASSERT_GT(whole.size(), std::size_t(40000)) << "the text must span several compared chunks";

    std::vector<std::string> texts = {whole,
                                      "",
                                      whole.substr(0, whole.size() - 1),
                                      whole + "}",
                                      whole.substr(0, 16384),
                                      whole.substr(0, 16385),
                                      "{"};
    // 997 is prime, so the changed places do not fall at the same offset in each chunk but move
    // through it.
    for (std::size_t at = 0; at < whole.size(); at += 997) {
        std::string flipped = whole;
        // An x has to become something else, or the text would stay equal to the original and the
        // case would test nothing.
        flipped[at] = flipped[at] == 'x' ? 'y' : 'x';
        texts.push_back(std::move(flipped));
    }
    // Places a stride may miss: the bytes on either side of the 16384 mark and the very last one.
    for (std::size_t at : {std::size_t(16383), std::size_t(16384), whole.size() - 1}) {
        std::string flipped = whole;
        flipped[at] = flipped[at] == 'x' ? 'y' : 'x';
        texts.push_back(std::move(flipped));
    }
    for (const std::string& text : texts)
        EXPECT_EQ(budget_signature_is(&package, text), whole == text) << text.size();
    // No package has an empty signature, so it matches an empty stored text and nothing else.
    EXPECT_TRUE(budget_signature_is(nullptr, ""));
    EXPECT_FALSE(budget_signature_is(nullptr, "{}"));

    // The button's look is the same whether the signature as it stands is handed over or not.
    for (const std::string& text : {whole, texts[2], std::string()}) {
        // The three texts are the full signature, the same cut by one byte, and none at all. An
        // empty stored signature gives "stale" and not "disabled", because there are offers to
        // apply.
        Json p = package;
        p["budget_applied_signature"] = text;
        const ApplyButtonLook worked_out = apply_button_look(&p);
        // The signature taken from the package also fits this copy, because the field added to the
        // copy is not part of the signed text.
        const ApplyButtonLook handed = apply_button_look(&p, &whole);
        EXPECT_EQ(worked_out.state, handed.state);
        EXPECT_EQ(worked_out.style_sheet, handed.style_sheet);
        EXPECT_EQ(worked_out.tool_tip, handed.tool_tip);
        EXPECT_EQ(worked_out.state, text == whole ? "current" : "stale");
    }
}

TEST(OfferLines, LineTotalsTypedTotalsAndAverages)
{
    // Unit prices times the row's quantity, (10 + 2) * 5 = 60, win over the typed total of 999 and
    // over the supplier's quantity of 7. Without prices, or with both at zero, the typed total
    // stands as it is. Totals that are not finite count as not given.
    EXPECT_EQ(_line_total(line(10.0, 2.0, 999.0, 7.0), 5.0), 60.0);
    EXPECT_EQ(_line_total(line(std::nullopt, std::nullopt, 500.0, 70.0), 50.0), 500.0);
    EXPECT_EQ(_line_total(line(0.0, 0.0, 42.0), 5.0), 42.0);
    EXPECT_FALSE(_line_total(line(std::nullopt, std::nullopt, std::nullopt), 5.0));
    EXPECT_FALSE(_line_total(Json::object({{"total", "1e999"}}), 5.0));
    EXPECT_FALSE(_line_total(Json::object({{"total", "nan"}}), 5.0));

    Json row = leaf("11", "Walls", 4.0);
    Json o = offer("a", "A");
    o["lines"][to_utf8(_line_key_for_row(row))] = line(1.0, 1.0, 8.0, 9.0);
    o["lines"][to_utf8(_line_key_for_row(row))]["estimated"] = "average_unit_price";
    // The total is turned into a material price, 100 / 4 = 25, with labour at 0. The row's
    // quantity replaces the supplier's 9, and the estimate mark goes, because a typed total is no
    // longer an estimate.
    _set_offer_line_total(o, row, 100.0);
    const Json& stored = o["lines"][to_utf8(_line_key_for_row(row))];
    EXPECT_EQ(stored["material_unit"], 25.0);
    EXPECT_EQ(stored["labor_unit"], 0.0);
    EXPECT_EQ(stored["qty"], 4.0);
    EXPECT_FALSE(stored.contains("estimated"));
    EXPECT_EQ(_line_total(stored, 4.0), 100.0);

    Json zero = leaf("12", "Zero", 0.0);
    Json bare = Json::object();
    // With a quantity of zero there is nothing to divide by, so the unit price stays null and the
    // total alone carries the 70. The offer had no lines yet, so they are created, and the last
    // argument sets the estimate mark.
    _set_offer_line_total(bare, zero, 70.0, true);
    const Json& z = bare["lines"][to_utf8(_line_key_for_row(zero))];
    EXPECT_TRUE(z["material_unit"].is_null());
    EXPECT_EQ(z["estimated"], "average_unit_price");
    EXPECT_EQ(_line_total(z, 0.0), 70.0);

    Json package = Json::object();
    Json a = offer("a", "A"), b = offer("b", "B"), c = offer("c", "C"), d = offer("d", "D");
    const std::string key = to_utf8(_line_key_for_row(row));
    b["lines"][key] = line(std::nullopt, std::nullopt, 40.0); // 10 per unit
    c["lines"][key] = line(30.0, std::nullopt, std::nullopt); // 30 per unit
    d["lines"][key] = line(std::nullopt, std::nullopt, 0.0);  // left out
    package["offers"] = Json::array({a, b, c, d});
    package["comparison_offer_ids"] = Json::array({"a"});
    // The offer asking is left out of its own average: a gets (10 + 30) / 2 = 20 and b gets just
    // c's 30. Offer d has a total of 0 without prices, which is no answer and would otherwise pull
    // the average down. Offers b and c count although just a is being compared.
    EXPECT_EQ(_average_unit_price_from_other_offers(package, row, a), 20.0);
    EXPECT_EQ(_average_unit_price_from_other_offers(package, row, b), 30.0);
    // No offer has a line for this row, and the result is then empty instead of zero.
    EXPECT_FALSE(_average_unit_price_from_other_offers(package, zero, a));
    // The result tells whether a line was there, so removing it a second time gives false.
    EXPECT_TRUE(remove_offer_line(package["offers"][1], row));
    EXPECT_FALSE(remove_offer_line(package["offers"][1], row));
}

} // namespace
} // namespace kelvoran::procurement
