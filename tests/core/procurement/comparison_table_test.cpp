/*
 * Exercises the offer comparison grid and the step that copies an offer's prices into the budget,
 * using small packages built as JSON. Grid tests pass a package to build_comparison and read the
 * model by position: cell rows 0 and 1 hold the section header and TOTAL, package rows start at 2,
 * and offer columns start at 4. Budget tests run sync_package_offer_to_budget on a fresh
 * BudgetSection and inspect its price entries and manual rows. The last tests compare the faster
 * text, key and map helpers with plainer routes, partly on random data from fixed seeds.
 * build_comparison writes group rows into the package it receives, so row positions taken before
 * and after a build differ.
 */
#include "kelvoran/base/rounding.h"
#include "kelvoran/procurement/comparison_table.h"

#include "core/procurement/offer_fixtures.h"
#include "kelvoran/procurement/comparison_settings.h"
#include "kelvoran/procurement/offer_budget.h"
#include "kelvoran/procurement/offer_lines.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>

namespace kelvoran::procurement {
namespace {

// The returned row carries a "key" member, which package_with uses to file each offer line. A row
// without it would need its key made first.
Json leaf(const char* code, const char* description = "Row", double qty = 1.0, const char* unit = "m2")
{
    return kelvoran::testing::bid_leaf(code, description, qty, unit);
}

// A package as an import would leave it: rows, and offers whose lines carry totals only.
Json package_with(const std::vector<Json>& rows,
                  const std::vector<std::pair<const char*, std::vector<std::optional<double>>>>& offers)
{
    // Offer totals are matched to rows by position. A nullopt, or a list shorter than the rows,
    // leaves that row with no line at all, which differs from a line whose total is 0.0.
    Json package = Json::object();
    package["id"] = "pkg";
    package["name"] = "Walls";
    package["rows"] = Json::array();
    for (const Json& row : rows)
        package["rows"].push_back(row);
    package["offers"] = Json::array();
    for (const auto& [supplier, totals] : offers) {
        Json offer = Json::object();
        // Tests select offers by this derived id, so supplier "A" becomes "id-A" in
        // comparison_offer_ids and budget_offer_id.
        offer["id"] = std::string("id-") + supplier;
        offer["supplier"] = supplier;
        offer["lines"] = Json::object();
        for (std::size_t i = 0; i < totals.size() && i < rows.size(); ++i) {
            if (!totals[i])
                continue;
            Json line = Json::object();
            line["code"] = rows[i]["code"];
            line["qty"] = rows[i]["qty"];
            // Null unit prices force the code under test to work from the total, as in 100.0 for
            // 10 m2 giving a unit price of 10.0.
            line["material_unit"] = nullptr;
            line["labor_unit"] = nullptr;
            line["total"] = *totals[i];
            // Lines are filed under the row's key, not its code; the same key is what the lookup
            // uses later.
            offer["lines"][rows[i]["key"].get<std::string>()] = line;
        }
        package["offers"].push_back(offer);
    }
    return package;
}

// Finds a leaf or a group by its code in column 0. Callers index with the result straight away, so
// the code has to be one the model contains; -1 means it was not found.
int row_of(const ComparisonModel& model, const QString& code)
{
    // Starts past the section header and the TOTAL row, which stand for no package row.
    for (std::size_t r = 2; r < model.cells.size(); ++r)
        if (model.cells[r][0].text == code)
            return static_cast<int>(r);
    return -1;
}

// Fixes the column layout: four fixed columns, the compared offers, three statistics columns, then
// the budget percentage and budget offer columns. With two compared offers that gives 4 + 2 + 3 +
// 2 = 11 headers.
TEST(ComparisonTable, ColumnsFollowComparedOffersStatsAndBudgetOffer)
{
    Json package =
        package_with({leaf("1120000001", "Walls", 10.0)}, {{"A", {100.0}}, {"B", {150.0}}, {"C", {140.0}}});
    package["comparison_offer_ids"] = Json::array({"id-C", "id-A"});
    ComparisonModel model = build_comparison(package, nullptr);
    // Asserted rather than expected, since the lines below index into the headers and would run
    // past the end of a shorter list.
    ASSERT_EQ(model.headers.size(), 11u);
    // The ids were given as C, A, yet the columns follow the package's own offer order.
    EXPECT_EQ(model.headers[4].text, "A");
    EXPECT_EQ(model.headers[5].text, "C");
    // A colour belongs to the offer's place in the package, not to its column. C is the third
    // offer and keeps palette entry 2 although it stands in the second compared column.
    EXPECT_EQ(model.headers[5].background, OFFER_COLUMN_PALETTE[2].header);
    EXPECT_EQ(model.stats_column, 6);
    EXPECT_EQ(model.budget_percent_column, 9);
    EXPECT_EQ(model.budget_offer_column, 10);
    EXPECT_TRUE(model.headers[4].bold) << "the budget offer A is compared";
    EXPECT_EQ(model.widths, (std::vector<int>{70, 360, 70, 58, 92, 92, 82, 82, 92, 82, 100}));
    EXPECT_EQ(model.comparison_summary, "4 rows - 2/3 offers selected - stats shown - budget offer: A");
    EXPECT_EQ(model.summary, "4 rows - 3 offer(s)") << "group rows 1, 11 and 112 count";

    package["show_comparison_stats"] = false;
    package["budget_offer_id"] = "id-B";
    model = build_comparison(package, nullptr);
    // -1 means the column is absent. Without the three statistics columns the percentage column
    // moves from 9 to 6, directly after the two compared offers.
    EXPECT_EQ(model.stats_column, -1);
    EXPECT_EQ(model.budget_percent_column, 6);
    EXPECT_FALSE(model.headers[4].bold);
    EXPECT_EQ(model.headers[6].background, OFFER_COLUMN_PALETTE[0].header) << "first compared offer's colour";
    const int walls = row_of(model, "1120000001");
    EXPECT_EQ(model.cells[static_cast<std::size_t>(walls)][7].text, "150,00")
        << "B's value though B is hidden";

    Json empty = package_with({leaf("1", "Row", 1.0)}, {});
    model = build_comparison(empty, nullptr);
    // With no offers the four fixed and three statistics columns remain, and both the offer
    // columns and the budget pair are gone.
    EXPECT_EQ(model.headers.size(), 7u);
    EXPECT_EQ(model.budget_percent_column, -1);
    QStringList total_texts;
    for (const auto& cell : model.cells[1])
        if (!cell.text.isEmpty())
            total_texts << cell.text;
    // Joining the filled cells shows that no sum appears as "0,00" when there was nothing to add
    // up.
    EXPECT_EQ(total_texts.join(','), "TOTAL");
}

// Checks the default outlier threshold from both sides, with B 50% and then 40% above A. The
// second row is priced 0.0 by both offers, to separate being shown from being compared.
TEST(ComparisonTable, OutliersLowestAndGroupSums)
{
    struct Case
    {
        const char* name;
        double a;
        double b;
        const char* leaf_a;
        const char* leaf_b;
        // The expected group background for A, whose sum is the lower one. A's leaf keeps its
        // ordinary column colour in both cases, so the lowest-price colour is expected on the
        // group and not on the leaf.
        const char* group_a;
    };
    const std::vector<Case> cases = {
        {"150 is 50% above", 100.0, 150.0, OFFER_COLUMN_PALETTE[0].body, "#6b2c2c", "#1f5d3a"},
        {"140 is below the threshold", 100.0, 140.0, OFFER_COLUMN_PALETTE[0].body,
         OFFER_COLUMN_PALETTE[1].body, "#1f5d3a"},
    };
    for (const Case& c : cases) {
        Json package = package_with({leaf("1120000001", "Walls", 10.0), leaf("1120000002", "Zero", 1.0)},
                                    {{"A", {c.a, 0.0}}, {"B", {c.b, 0.0}}});
        const ComparisonModel model = build_comparison(package, nullptr);
        const auto& walls = model.cells[static_cast<std::size_t>(row_of(model, "1120000001"))];
        EXPECT_EQ(walls[4].background, c.leaf_a) << c.name;
        EXPECT_EQ(walls[5].background, c.leaf_b) << c.name;
        const auto& group = model.cells[static_cast<std::size_t>(row_of(model, "112"))];
        EXPECT_EQ(group[4].text, shown_decimal_mark(QString::number(c.a, 'f', 2))) << c.name;
        EXPECT_EQ(group[4].background, c.group_a) << c.name;
        EXPECT_EQ(group[0].background, "#2b313a");
        const auto& zero = model.cells[static_cast<std::size_t>(row_of(model, "1120000002"))];
        EXPECT_EQ(zero[4].text, "0,00") << "a zero is shown";
        // Column 6 is the lowest price. The two zeros leave it empty, so a row priced at nothing
        // cannot become the lowest offer.
        EXPECT_EQ(zero[6].text, "") << "but not compared";
        EXPECT_EQ(model.cells[1][4].text, shown_decimal_mark(QString::number(c.a, 'f', 2)))
            << "zero counted in the column total";
        // With two offers the statistics stand in columns 6 to 8: the lowest total first and the
        // spread last. For 100 and 150 they read 100,00 and 50,00.
        EXPECT_EQ(model.cells[1][6].text, shown_decimal_mark(QString::number(c.a, 'f', 2)));
        EXPECT_EQ(model.cells[1][8].text, shown_decimal_mark(QString::number(c.b - c.a, 'f', 2)));
    }
}

TEST(ComparisonTable, TotalsAreTheSumsOfTheRowsAsShown)
{
    // Each row rounds down to 10,00; unrounded, the three would add up to 30,01.
    Json package = package_with(
        {leaf("1120000001", "Walls", 1.0), leaf("1120000002", "Roof", 1.0), leaf("1120000003", "Doors", 1.0)},
        {{"A", {10.004, 10.004, 10.004}}});
    const ComparisonModel model = build_comparison(package, nullptr);
    EXPECT_EQ(model.cells[static_cast<std::size_t>(row_of(model, "1120000001"))][4].text, "10,00");
    // Rounding comes before adding: 10.004 becomes 10.00 three times, giving 30.00, where adding
    // first gives 30.012. The group and TOTAL must both follow this, or the printed column would
    // not add up.
    EXPECT_EQ(model.cells[static_cast<std::size_t>(row_of(model, "112"))][4].text, "30,00");
    EXPECT_EQ(model.cells[1][4].text, "30,00");
}

// The first half checks the change text alone; the second checks how a change, notes and a
// percentage set on a group reach the cells.
TEST(ComparisonTable, QuantityChangesNotesAndBudgetPercentages)
{
    // A difference of 0.02 on 200 is tolerated and one of 0.03 is reported, so these two calls pin
    // the tolerance closely.
    EXPECT_FALSE(quantity_change_text(200.0, Json::object({{"qty", 200.02}})));
    EXPECT_EQ(quantity_change_text(200.0, Json::object({{"qty", 200.03}})).value_or(""),
              "Qty changed: budget 200,00, returned 200,03 (+0,03).");
    // A quantity stored as text is read as a number, so "8" against 10 gives a change of -2,00.
    EXPECT_EQ(quantity_change_text(10.0, Json::object({{"qty", "8"}})).value_or(""),
              "Qty changed: budget 10,00, returned 8,00 (-2,00).");
    // A line without a quantity counts as unchanged, not as a return of 0.
    EXPECT_FALSE(quantity_change_text(10.0, Json::object()));

    Json package = package_with({leaf("1120000001", "Walls", 10.0), leaf("1170000001", "Roof", 5.0)},
                                {{"A", {100.0, 50.0}}});
    package["offers"][0]["lines"][package["rows"][0]["key"].get<std::string>()]["qty"] = 12.0;
    _set_procurement_row_comment(package, package["rows"][1], "check");
    // The group does not exist in the package yet, so a stand-alone object with its code and row
    // type is used to store the percentage and the note. The build must still connect them with
    // group 11.
    Json group = Json::object({{"code", "11"}, {"row_type", "group"}});
    _set_budget_percent(package, group, 90.0);
    _set_procurement_row_comment(package, group, "group note");
    ComparisonModel model = build_comparison(package, nullptr);
    // The second build starts from a package that already has its group rows, and must neither
    // repeat them nor lose the note.
    model = build_comparison(package, nullptr);
    const auto& walls = model.cells[static_cast<std::size_t>(row_of(model, "1120000001"))];
    EXPECT_EQ(walls[1].text, "Walls  [qty changed]");
    EXPECT_EQ(walls[2].background, "#6b5a26");
    EXPECT_EQ(walls[4].background, "#6b5a26");
    EXPECT_EQ(walls[1].tool_tip, "A: Qty changed: budget 10,00, returned 12,00 (+2,00).");
    // One compared offer puts the statistics in 5 to 7, so the percentage is column 8 and the
    // budget offer column 9.
    EXPECT_EQ(model.budget_percent_column, 8);
    // The walls have no percentage of their own and take 90 from group 11: 100.00 x 90% = 90,00.
    EXPECT_EQ(walls[8].text, "90,00");
    EXPECT_EQ(walls[9].text, "90,00");
    const auto& roof = model.cells[static_cast<std::size_t>(row_of(model, "1170000001"))];
    EXPECT_EQ(roof[1].text, "Roof  [note]");
    EXPECT_EQ(roof[0].tool_tip, "check");
    const auto& g = model.cells[static_cast<std::size_t>(row_of(model, "11"))];
    EXPECT_TRUE(g[1].text.endsWith("  [note]")) << "a group's comment survives rebuilds";
    EXPECT_EQ(g[8].text, "90,00");
    // The walls give 90.00 and the roof 50.00 x 90% = 45.00, together 135,00. TOTAL shows the same
    // sum and again 90,00 percent, since 135 is 90% of the offered 150.
    EXPECT_EQ(g[9].text, "135,00");
    EXPECT_EQ(model.cells[1][8].text, "90,00");
    EXPECT_EQ(model.cells[1][9].text, "135,00");
    ASSERT_EQ(model.meta.size(), model.cells.size());
    EXPECT_EQ(model.meta[0].type, ComparisonRowMeta::Type::section_header);
    EXPECT_EQ(model.meta[1].type, ComparisonRowMeta::Type::total);
    EXPECT_EQ(model.cells[0][0].text, "Bid rows");
    EXPECT_FALSE(model.cells[0][3].editable);
}

// A prices the walls and doors, B the walls and roof, so switching the budget offer shows what is
// replaced and what is dropped. The roof has quantity 0, which leaves B's total of 30 without a
// unit price.
Json priced_package()
{
    Json rows = Json::array();
    Json package = package_with({leaf("1120000001", "Walls", 10.0), leaf("1170000001", "Roof", 0.0),
                                 leaf("1180000001", "Doors", 4.0, "tk")},
                                {{"A", {100.0, std::nullopt, 40.0}}, {"B", {200.0, 30.0, std::nullopt}}});
    return package;
}

// A first apply of A is followed by one of B on the same budget, so the second starts with entries
// the package wrote earlier.
TEST(OfferBudget, ApplyWritesBothKeysReplacesEarlierEntriesAndScales)
{
    BudgetSection budget;
    Json package = priced_package();
    // A percentage of 0 is a deliberate price of nothing. The doors still count as applied and get
    // an entry with material_unit 0.0.
    _set_budget_percent(package, package["rows"][2], 0.0);
    BudgetApplyResult result = sync_package_offer_to_budget(budget, package, {});
    EXPECT_EQ(result.applied, 2) << "the roof has no quantity to price a total by";
    EXPECT_EQ(result.supplier, "A");
    // Each priced row is stored under two keys, one of code, lower-cased name and unit, and one of
    // name and unit alone. The value is a unit price: 100.0 / 10 = 10.0.
    const Json& walls = budget._budget_manual_values.at(QStringList{"1120000001", "walls", "m2"});
    EXPECT_DOUBLE_EQ(walls["material_unit"].get<double>(), 10.0);
    EXPECT_EQ(walls["price_origin"], "Procurement: A x 100.00%");
    EXPECT_EQ(walls["procurement_package_id"], "pkg");
    EXPECT_TRUE(budget._budget_manual_values.count(QStringList{"walls", "m2"}));
    const Json& doors = budget._budget_manual_values.at(QStringList{"1180000001", "doors", "tk"});
    EXPECT_EQ(doors["price_origin"], "Procurement: A x 0.00%");
    EXPECT_DOUBLE_EQ(doors["material_unit"].get<double>(), 0.0);

    package["budget_offer_id"] = "id-B";
    result = sync_package_offer_to_budget(budget, package, {});
    EXPECT_EQ(result.applied, 1);
    EXPECT_EQ(budget._budget_manual_values.count(QStringList{"1180000001", "doors", "tk"}), 0u)
        << "a row the second offer does not price loses the first offer's price";
    // B's 200.0 over 10 gives 20.0 under the shorter key too, so both entries of the walls were
    // replaced.
    EXPECT_DOUBLE_EQ(
        budget._budget_manual_values.at(QStringList{"walls", "m2"})["material_unit"].get<double>(), 20.0);
    // Counts entries, not rows: the walls alone are left, under their two keys.
    EXPECT_EQ(budget_entries_of_package(budget, "pkg"), 2);
}

// Earlier entries may be dropped only once the new offer is known to price something. Clearing
// them first would wipe A's prices here and put nothing in their place.
TEST(OfferBudget, AnApplyThatPricesNothingLeavesTheBudgetAlone)
{
    BudgetSection budget;
    Json package = priced_package();
    ASSERT_EQ(sync_package_offer_to_budget(budget, package, {}).applied, 2);
    // A copy of the whole map, so the comparison below catches altered fields as well as missing
    // or extra keys.
    const auto before = budget._budget_manual_values;
    // An offer that prices no row of the package.
    Json empty = Json::object({{"id", "id-E"}, {"supplier", "E"}, {"lines", Json::object()}});
    package["offers"].push_back(empty);
    package["budget_offer_id"] = "id-E";
    const BudgetApplyResult result = sync_package_offer_to_budget(budget, package, {});
    EXPECT_EQ(result.applied, 0);
    // The supplier is reported even when nothing was applied, so a caller can still name the offer
    // concerned.
    EXPECT_EQ(result.supplier, "E");
    EXPECT_EQ(budget._budget_manual_values, before);
}

// A total of 0 without unit prices means no answer from the supplier. It differs from a priced row
// at 0 percent, which does write an entry of 0.0.
TEST(OfferBudget, ARowTheSupplierLeftBlankIsNotPricedAtNothing)
{
    // The returned workbook's total formula reads 0 on a row without unit prices.
    BudgetSection budget;
    Json package = package_with({leaf("1120000001", "Walls", 10.0), leaf("1180000001", "Doors", 4.0, "tk")},
                                {{"A", {100.0, 0.0}}});
    const BudgetApplyResult result = sync_package_offer_to_budget(budget, package, {});
    EXPECT_EQ(result.applied, 1);
    EXPECT_DOUBLE_EQ(
        budget._budget_manual_values.at(QStringList{"1120000001", "walls", "m2"})["material_unit"]
            .get<double>(),
        10.0);
    EXPECT_EQ(budget._budget_manual_values.count(QStringList{"1180000001", "doors", "tk"}), 0u)
        << "the doors keep the budget's own price";
}

// Four supplier-added rows meet four situations: a code held by a manual row without a package,
// one held by another package's row, one the predicate reports as computed, and a free one. Only
// the free code, 1190000004, may become a new manual row.
TEST(OfferBudget, SupplierRowsNeverTakeOverOtherRows)
{
    BudgetSection budget;
    budget._manual_budget_rows.edit().push_back(
        Json::object({{"code", "1190000001"}, {"name", "Mine"}, {"quantity", 3.0}}));
    Json other =
        Json::object({{"code", "1190000002"}, {"name", "Other's"}, {"procurement_package_id", "other"}});
    budget._manual_budget_rows.edit().push_back(other);
    Json package = priced_package();
    for (const char* code : {"1190000001", "1190000002", "1190000003", "1190000004"}) {
        Json row = leaf(code, "Extra", 2.0);
        row["source"] = "supplier_added";
        package["rows"].push_back(row);
        // Unit prices are given here without a total. With quantity 2.0 the added row should hold
        // 5.0 x 2 = 10.0 material and 1.0 x 2 = 2.0 labor.
        Json line = Json::object({{"material_unit", 5.0}, {"labor_unit", 1.0}});
        package["offers"][0]["lines"][row["key"].get<std::string>()] = line;
    }
    // Tells the apply which codes the budget already works out elsewhere; a row with such a code
    // is kept as existing, not added.
    const auto computed = [](const QString& code) { return code == "1190000003"; };
    // The second round must end like the first: the package's own added row is counted as added
    // again, but the list stays at three rows instead of growing.
    for (int round = 0; round < 2; ++round) {
        const BudgetApplyResult result = sync_package_offer_to_budget(budget, package, computed);
        // The walls and the doors plus the four extra rows. Whether a row is added or kept does
        // not affect whether it is priced.
        EXPECT_EQ(result.applied, 6);
        EXPECT_EQ(result.added, 1) << round;
        EXPECT_EQ(result.kept_existing, 3) << round;
        ASSERT_EQ(budget._manual_budget_rows.size(), 3u) << round;
        EXPECT_EQ(budget._manual_budget_rows[0]["name"], "Mine");
        EXPECT_FALSE(budget._manual_budget_rows[0].contains("procurement_package_id"));
        EXPECT_EQ(budget._manual_budget_rows[1], other);
        const Json& added = budget._manual_budget_rows[2];
        EXPECT_EQ(added["code"], "1190000004");
        EXPECT_DOUBLE_EQ(added["material"].get<double>(), 10.0);
        EXPECT_DOUBLE_EQ(added["labor"].get<double>(), 2.0);
        EXPECT_EQ(added["procurement_package_id"], "pkg");
    }
    EXPECT_TRUE(budget._budget_manual_values.count(QStringList{"1190000001", "extra", "m2"}))
        << "a kept row still gets its price entries";
}

} // namespace
} // namespace kelvoran::procurement

namespace kelvoran::procurement {
namespace {

TEST(ComparisonTable, PackagesOfAnyShapeReadAsDefaults)
{
    // The first package has the wrong type for its lists, the second for nearly every member, and
    // the third has values that overflow: 1e308 x 1e308 is infinite as a double, and the text
    // "1e999" lies beyond its range.
    const std::vector<Json> packages = {
        Json::object({{"rows", "x"}, {"offers", 5}}),
        Json::object({{"rows", Json::array({1, "a", nullptr, Json::object({{"code", 7}, {"qty", "abc"}})})},
                      {"offers",
                       Json::array({"o", Json::object({{"id", 3}, {"lines", "no"}}),
                                    Json::object({{"supplier", "S"}, {"lines", Json::object({{"k", 1}})}})})},
                      {"budget_row_percents", Json::array({1})},
                      {"budget_default_percent", "abc"},
                      {"row_comments", 4},
                      {"recipient_statuses", Json::array()},
                      {"comparison_offer_ids", 12},
                      {"comparison_outlier_percent", "high"},
                      {"show_comparison_stats", "yes"},
                      {"budget_offer_id", Json::object()}}),
        Json::object(
            {{"rows", Json::array({Json::object({{"code", "11"},
                                                 {"description", "Walls"},
                                                 {"qty", 1e308},
                                                 {"unit", "m2"},
                                                 {"row_type", "leaf"}})})},
             {"offers",
              Json::array({Json::object(
                  {{"id", "a"},
                   {"lines", Json::object({{"11||walls||m2", Json::object({{"material_unit", 1e308},
                                                                           {"total", "1e999"}})}})}})})}}),
    };
    for (Json package : packages) {
        // The calls below alter their package, so they work on a copy and the failure message
        // prints the input as it was.
        Json copy = package;
        // The block is a single macro argument. A comma outside parentheses would split it, so
        // declarations inside need care; the commas in the structured binding are covered by those
        // of the for statement.
        EXPECT_NO_THROW({
            const ComparisonModel model = build_comparison(copy, nullptr);
            EXPECT_EQ(model.cells.size(), model.meta.size());
            for (const auto& row : model.cells)
                for (const auto& cell : row)
                    EXPECT_FALSE(cell.text.contains("nan") || cell.text.contains("inf"))
                        << cell.text.toStdString();
            const QString signature = _procurement_budget_signature(&copy);
            EXPECT_FALSE(signature.contains("nan") || signature.contains("inf"));
            apply_button_look(&copy);
            BudgetSection budget;
            sync_package_offer_to_budget(budget, copy, {});
            for (const auto& [key, entry] : budget._budget_manual_values)
                EXPECT_TRUE(std::isfinite(entry["material_unit"].get<double>()));
        }) << package.dump();
    }
}

// The grid's numbers are the general conversion's two decimals, for every kind of value: halves
// exactly between two cents, values a hair from them, large, tiny and negative ones.
TEST(ComparisonTable, NumbersShowAsTheGeneralConversionWritesThem)
{
    const auto expected = [](double value) {
        // Fixed notation writes out every whole digit: the largest double needs 309, plus a sign,
        // the point and two decimals, so 400 characters are enough.
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
        QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
        text.replace(QLatin1Char('.'), kShownDecimalMark);
        return text;
    };
    // Includes both zeros and small negatives, whose sign the expected text keeps, as in "-0,00".
    // From 2^52 upward a double has no fractional part, so the last literal is stored as a whole
    // number.
    std::vector<double> values = {0.0,           -0.0,    0.005,         0.015,  0.125,
                                  -0.125,        1.005,   2.675,         -0.001, -0.004999,
                                  0.0049999999,  12.345,  99.995,        100.0,  1234567.89,
                                  1e-300,        -1e-300, 999999999.995, 1e9,    1e9 - 1,
                                  123456789.125, 1e15,    -1e15,         1e300,  1.0 / 3,
                                  2.0 / 3,       5e-324,  0.5,           -0.5,   4503599627370496.5};
    std::mt19937_64 random(82);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        // The exponent runs evenly from -3 to 9, so small and large amounts are drawn equally
        // often; a plain range up to 1e9 would yield hardly any values near a cent.
        const double magnitude = std::pow(10.0, unit(random) * 12.0 - 3.0);
        double value = magnitude * (unit(random) < 0.5 ? -1.0 : 1.0);
        // Every third a value of whole cents and its halves, as typed prices are.
        if (i % 3 == 0)
            value = std::round(value * 200.0) / 200.0;
        values.push_back(value);
        // The next double towards zero, which can fall on the other side of a rounding boundary
        // from the value itself.
        values.push_back(std::nextafter(value, 0.0));
    }
    // Asserting stops at the first mismatch instead of reporting up to hundreds of thousands; 17
    // digits identify the double exactly.
    for (double value : values)
        ASSERT_EQ(comparison_number_text(value), expected(value)) << std::setprecision(17) << value;
    // A missing, infinite or not-a-number value gives empty text, which keeps "nan" and "inf" out
    // of the grid.
    EXPECT_EQ(comparison_number_text(std::nullopt), QString());
    EXPECT_EQ(comparison_number_text(std::numeric_limits<double>::infinity()), QString());
    EXPECT_EQ(comparison_number_text(std::nan("")), QString());
}

// A row's line key as bytes is its key as text, whether the stored key is taken as it stands or
// has to be cleaned or made.
TEST(ComparisonTable, LineKeysAsBytesAreTheKeysAsText)
{
    std::vector<Json> rows;
    // Covers keys already in form, keys with stray blanks or a tab, non-ASCII text, an empty one,
    // and values that are not text. A hex escape takes in every hex digit after it, so the letter
    // following \xa4 must not be one of a to f.
    for (const Json& key :
         {Json("11||walls||m2"), Json(" 11||walls  a||m2 "), Json("11||w\xc3\xa4nde||m\xc2\xb2"),
          Json("a\tb"), Json(""), Json(nullptr), Json(117), Json(true)}) {
        Json row = leaf("11", "Walls  A", 2.0, "M2");
        row["key"] = key;
        rows.push_back(row);
    }
    Json unkeyed = leaf("12", " Doors ", 1.0, "pcs");
    unkeyed.erase("key");
    rows.push_back(unkeyed);
    for (const Json& row : rows)
        EXPECT_EQ(line_key_bytes(row), to_utf8(_line_key_for_row(row))) << row.dump();
    // Also pins the form itself, since the comparison above would pass if both functions changed
    // together: code, trimmed lower-case description and unit, joined by "||".
    EXPECT_EQ(line_key_bytes(unkeyed), "12||doors||pcs");
}

// A package given a new key keeps its members in order and in place: the rows and offers are moved
// to the larger map, never copied.
TEST(ComparisonTable, APackageGainsAKeyWithoutItsRowsBeingCopied)
{
    Json package = package_with({leaf("11"), leaf("12")}, {{"A", {1.0, 2.0}}});
    const Json before = package;
    // Addresses of elements inside the arrays, not of the arrays: the array values may move as the
    // map grows, but their elements stay put unless they are copied.
    const Json* first_row = &package["rows"][0];
    const Json* first_offer = &package["offers"][0];
    // Twenty new keys make the map grow well past its starting size, so the pointers are tested
    // across more than one insertion.
    for (int i = 0; i < 20; ++i)
        package_member(package, "key" + std::to_string(i)) = i;
    EXPECT_EQ(&package["rows"][0], first_row);
    EXPECT_EQ(&package["offers"][0], first_offer);
    EXPECT_EQ(&package_member(package, "rows"), &package["rows"]);
    std::vector<std::string> keys;
    for (auto it = package.begin(); it != package.end(); ++it)
        keys.push_back(it.key());
    ASSERT_EQ(keys.size(), before.size() + 20);
    std::size_t at = 0;
    for (auto it = before.begin(); it != before.end(); ++it, ++at) {
        EXPECT_EQ(keys[at], it.key());
        EXPECT_EQ(package[it.key()], it.value());
    }
    // The new keys stand in the order they were added. Sorting would put "key10" before "key2" and
    // fail here.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(keys[before.size() + static_cast<std::size_t>(i)], "key" + std::to_string(i));
    EXPECT_EQ(package["key7"], 7);

    // A null value turns into an object on first use, so callers need not create it beforehand.
    Json empty;
    package_member(empty, "rows") = Json::array();
    EXPECT_EQ(empty, Json::object({{"rows", Json::array()}}));

    // The apply's signature lands in the package the same way, and is the signature it stands for.
    mark_budget_applied(package);
    EXPECT_EQ(&package["rows"][0], first_row);
    // The signature is worked out again with the stored one already in the package and still
    // matches, so it must not depend on that member; otherwise an applied package would look
    // changed at once.
    EXPECT_EQ(package["budget_applied_signature"], procurement_budget_signature_bytes(&package));
}

// The grid against the plain way of working it out, on many packages drawn at random: each offer
// cell is its line's total as _line_total gives it (the line found by its key), marked where the
// quantity changed or the price is an estimate; a group and the TOTAL row add their rows to the
// cent in row order; the budget offer's cell is its line's total at the row's percentage. Lines
// come in any order, some missing, as numbers, whole numbers, texts or nothing.
TEST(ComparisonTable, EveryCellIsWhatThePlainWayGives)
{
    // The fixed seed repeats the same packages on each run, so a failing trial number can be
    // followed up.
    std::mt19937 random(20261230);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Half the draws are numbers from -5.0 to 94.999 with three decimals, which makes rounding to
    // cents matter. The rest are null, whole numbers, or texts with a decimal comma such as
    // "12,25".
    const auto number = [&]() -> Json {
        switch (pick(6)) {
        case 0:
            return nullptr;
        case 1:
            return pick(50);
        case 2:
            return std::to_string(pick(900)) + ",25";
        default:
            return pick(100000) / 1000.0 - 5.0;
        }
    };
    for (int trial = 0; trial < 60; ++trial) {
        Json package = Json::object();
        package["id"] = "p";
        package["rows"] = Json::array();
        const int leaves = 1 + pick(40);
        for (int i = 0; i < leaves; ++i) {
            // The prefix 110 to 113 puts rows into a few shared groups, and the running number
            // keeps each code, and with it each key, distinct although all descriptions are "Row".
            const std::string code = std::to_string(110 + pick(4)) + std::to_string(1000 + i);
            package["rows"].push_back(leaf(code.c_str(), "Row", pick(3) == 0 ? 0.0 : 0.5 + pick(80)));
        }
        const int offers = 1 + pick(5);
        package["offers"] = Json::array();
        for (int k = 0; k < offers; ++k) {
            Json offer = Json::object();
            offer["id"] = "o" + std::to_string(k);
            offer["supplier"] = "S" + std::to_string(k);
            std::vector<std::pair<std::string, Json>> lines;
            for (const Json& row : package["rows"]) {
                if (pick(5) == 0)
                    continue;
                Json line = Json::object();
                // A quarter of the lines return 1.5 more than the row asks for, well beyond the
                // tolerated difference.
                line["qty"] = pick(4) == 0 ? Json(row["qty"].get<double>() + 1.5) : row["qty"];
                line["material_unit"] = number();
                line["labor_unit"] = number();
                line["total"] = number();
                if (pick(6) == 0)
                    line["estimated"] = "average_unit_price";
                lines.emplace_back(row["key"].get<std::string>(), line);
            }
            // Half the offers keep their lines in row order and half do not, so a lookup that
            // relies on matching order is tested both with and without it.
            if (pick(2) == 0)
                std::shuffle(lines.begin(), lines.end(), random);
            offer["lines"] = Json::object();
            for (auto& [key, line] : lines)
                offer["lines"][key] = std::move(line);
            package["offers"].push_back(offer);
        }
        // The budget offer is drawn separately, so it is sometimes one that the grid does not
        // show.
        if (pick(2) == 0)
            package["comparison_offer_ids"] = Json::array({"o0"});
        package["budget_offer_id"] = "o" + std::to_string(pick(offers));
        if (pick(2) == 0)
            package["budget_default_percent"] = 80.0 + pick(40);

        const ComparisonModel model = build_comparison(package, nullptr);
        // Taken after the build, because row_index refers to the list with its group rows in
        // place.
        const Json& rows = package["rows"];
        std::vector<const Json*> compared;
        // Follows the model's id order so that compared[k] is the offer shown in column 4 + k.
        for (const QString& id : model.offer_ids)
            for (const Json& offer : package["offers"])
                if (_offer_id(offer) == id)
                    compared.push_back(&offer);
        const Json* budget = _selected_budget_offer(package);
        ASSERT_NE(budget, nullptr);
        const double percent = package_budget_default_percent(package);
        const auto cents = [](double v) { return std::round(v * 100.0) / 100.0; };
        std::vector<double> totals(compared.size(), 0.0);
        // Tells an offer that prices nothing, shown as empty, from one whose prices add up to 0,
        // shown as "0,00".
        std::vector<bool> has_total(compared.size(), false);
        for (std::size_t r = 2; r < model.cells.size(); ++r) {
            const Json& row = rows[model.meta[r].row_index];
            const auto& cells = model.cells[r];
            const QString code = _clean_text(row["code"]);
            ASSERT_EQ(cells[0].text, code);
            for (std::size_t k = 0; k < compared.size(); ++k) {
                const ComparisonCell& cell = cells[4 + k];
                if (_is_group_row(row)) {
                    // Its leaves: the rows after it whose codes it begins.
                    double sum = 0.0;
                    bool has = false;
                    for (std::size_t below = r + 1; below < model.cells.size(); ++below) {
                        const Json& other = rows[model.meta[below].row_index];
                        // Stopping at the first foreign code relies on the grid keeping a group's
                        // rows together directly below it. Group 11 takes in codes starting with
                        // 110 to 113, while group 110 ends at the first 111.
                        if (!_clean_text(other["code"]).startsWith(code))
                            break;
                        // Subgroups are passed over, since their leaves are visited as well and
                        // would count twice.
                        if (_is_group_row(other))
                            continue;
                        const Json* line = offer_line_for_row(*compared[k], other);
                        if (const auto v =
                                line ? _line_total(*line, other["qty"].get<double>()) : std::nullopt) {
                            sum += cents(*v);
                            has = true;
                        }
                    }
                    EXPECT_EQ(cell.text, has ? comparison_number_text(std::optional<double>(sum)) : QString())
                        << trial << " " << r;
                    continue;
                }
                const double qty = row["qty"].get<double>();
                const Json* line = offer_line_for_row(*compared[k], row);
                const auto value = line ? _line_total(*line, qty) : std::nullopt;
                EXPECT_EQ(cell.text, comparison_number_text(value)) << trial << " " << r << " " << k;
                if (value) {
                    totals[k] += cents(*value);
                    has_total[k] = true;
                }
                const auto change = line ? quantity_change_text(qty, *line) : std::nullopt;
                const bool estimated = line && line->contains("estimated");
                // Demands the change text when there is a change and passes without one. The
                // estimate check below works both ways.
                EXPECT_EQ(change.has_value() && cell.tool_tip.contains(*change), change.has_value())
                    << trial << " " << r;
                EXPECT_EQ(estimated, cell.tool_tip.contains("Manual estimate")) << trial << " " << r;
                // Marked as changed, unless the outlier's colour lies over it.
                if (change || estimated) {
                    EXPECT_TRUE(cell.background == "#6b5a26" || cell.background == "#6b2c2c")
                        << trial << " " << r;
                }
            }
            if (!_is_group_row(row)) {
                const Json* line = offer_line_for_row(*budget, row);
                const auto value = line ? _line_total(*line, row["qty"].get<double>()) : std::nullopt;
                // Leaves take the default percentage, as no row has its own: 50.00 at 80 gives
                // 40,00. The full value is scaled before rounding, so rounding to cents first
                // could differ by a cent.
                EXPECT_EQ(cells[static_cast<std::size_t>(model.budget_offer_column)].text,
                          value ? comparison_number_text(std::optional<double>(*value * (percent / 100.0)))
                                : QString())
                    << trial << " " << r;
            }
        }
        for (std::size_t k = 0; k < compared.size(); ++k)
            EXPECT_EQ(model.cells[1][4 + k].text,
                      has_total[k] ? comparison_number_text(std::optional<double>(totals[k])) : QString())
                << trial;
    }
}

} // namespace
} // namespace kelvoran::procurement
