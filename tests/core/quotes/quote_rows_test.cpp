/*
 * Runs budget rows through the conversion to quote rows and checks what a later budget may change
 * in an existing quote. Text cells pass through budget_rows_from_texts, then _make_quote_row or
 * make_quote_rows, and the Json that comes out is read by key or summed with _row_total,
 * _heading_total and _quote_total. Merging works one step earlier, on lists of BudgetRow, so its
 * result goes through make_quote_rows like a single budget. _preserve_row_settings and
 * refresh_prices_from_rows instead change an already made Json list in place.
 */
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/quotes/quote_rows.h"
#include "kelvoran/quotes/quote_state.h"

#include <gtest/gtest.h>

namespace kelvoran::testing {
namespace {

using namespace kelvoran::quotes;

constexpr double kTol = 1e-9;

BudgetRow texts(const QStringList& cells)
{
    // Wraps one row in a list and takes it out again; front() relies on the conversion returning a
    // row for it.
    return budget_rows_from_texts({cells}).front();
}

TEST(QuoteRows, BudgetRowToQuoteRow)
{
    // The unit price cells are empty, so the units come from the totals divided by the quantity:
    // 100 / 10 = 10 for material, 50 / 10 = 5 for labour and 150 / 10 = 15 for the base unit. The
    // group is the part of the code before the dot.
    const std::optional<Json> row =
        _make_quote_row(texts({"1.2", " Plaster ", "10", "m2", "", "", "100", "50", "150", "Gross 12"}));
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["row_type"], "item");
    EXPECT_EQ((*row)["group"], "1");
    EXPECT_EQ((*row)["description"], "Plaster");
    EXPECT_NEAR((*row)["base_unit"].get<double>(), 15.0, kTol);
    EXPECT_NEAR((*row)["material_unit"].get<double>(), 10.0, kTol);
    EXPECT_NEAR((*row)["labor_unit"].get<double>(), 5.0, kTol);
    EXPECT_EQ((*row)["comment"], "Gross 12");
    EXPECT_EQ((*row)["include"], true);
    EXPECT_NEAR(_row_total(*row), 150.0, kTol);

    // Numbers as the budget builds them, and a short row.
    const BudgetRow built{BudgetCell("21"), BudgetCell("Walls"), BudgetCell(4.0), BudgetCell("m2"),
                          BudgetCell(2.5), BudgetCell(0.5)};
    // The row ends after the labour price, so 2.5 + 0.5 gives the unit and the absent total leaves
    // the base unit at 0.
    const std::optional<Json> numbers = _make_quote_row(built);
    ASSERT_TRUE(numbers);
    EXPECT_NEAR(_quote_unit(*numbers), 3.0, kTol);
    EXPECT_NEAR((*numbers)["base_unit"].get<double>(), 0.0, kTol) << "no total given";

    // Priced only by its total: material at the base unit.
    const std::optional<Json> by_total = _make_quote_row(texts({"3", "Roof", "2", "m2", "", "", "", "", "80"}));
    ASSERT_TRUE(by_total);
    // 80 / 2 = 40, all of it put on material because neither a unit price nor a split of the total
    // is given.
    EXPECT_NEAR((*by_total)["material_unit"].get<double>(), 40.0, kTol);
}

TEST(QuoteRows, SkippedRowsAndHeadings)
{
    // The first row has money but neither code nor description. The others are total rows, told by
    // their description in any letter case; a code does not turn one into an item, as the row with
    // code 9 shows.
    for (const QStringList& cells : std::vector<QStringList>{
             {"", "", "1", "m2", "", "", "", "", "10"},
             {"", "TOTAL", "", "", "", "", "", "", "900"},
             {"9", "Kogu kokku", "", "", "", "", "", "", "900"},
             {"", "Project total", "", "", "", "", "", "", "900"},
             {"", "kogu projekt", "", "", "", "", "", "", "900"},
             {"", "Kokku", "", "", "", "", "", "", "900"},
         })
        EXPECT_FALSE(_make_quote_row(texts(cells))) << cells.join('|').toStdString();

    // With a code and a description but no amounts the row is kept, as a heading.
    const std::optional<Json> empty_group = _make_quote_row(texts({"2", "Walls", "", "", "", "", "", "", ""}));
    ASSERT_TRUE(empty_group);
    EXPECT_EQ((*empty_group)["row_type"], "heading");
}

// Money the budget holds reaches the quote: a group row carrying its children's sum is a heading, a
// lump sum without quantity is one piece at its total, and the total row never enters.
TEST(QuoteRows, GroupSumsAndLumpSumsKeepTheBudgetsMoney)
{
    // Row 21 repeats the 300 of its child 2101. Counted as an item as well it would raise the
    // quote from 1100 to 1400.
    const std::vector<BudgetRow> budget = budget_rows_from_texts({
        {"21", "Walls", "", "", "", "", "300", "0", "300"},
        {"2101", "Brick wall", "10", "m2", "30", "", "300", "", "300"},
        {"9", "Site costs", "", "", "", "", "", "", "500"},
        {"7", "Design", "", "pcs", "", "", "200", "100", "300"},
        {"", "Total", "", "", "", "", "", "", "1100"},
    });
    const Json rows = make_quote_rows(budget);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["row_type"], "heading") << "a priced group row with a direct child";
    EXPECT_EQ(rows[1]["row_type"], "item");
    EXPECT_EQ(rows[2]["row_type"], "item");
    // No quantity is given, so it becomes 1 and the unit price equals the total of 500.
    EXPECT_NEAR(rows[2]["qty"].get<double>(), 1.0, kTol);
    EXPECT_NEAR(_row_total(rows[2]), 500.0, kTol) << "the lump sum counts";
    // A unit without a quantity is also one piece: 200 / 1 for material and 100 / 1 for labour.
    EXPECT_NEAR(rows[3]["material_unit"].get<double>(), 200.0, kTol) << "split as its totals are";
    EXPECT_NEAR(rows[3]["labor_unit"].get<double>(), 100.0, kTol);
    // 300 for the wall, 500 for the site costs and 300 for the design; the heading adds nothing of
    // its own.
    EXPECT_NEAR(_quote_total(rows), 1100.0, kTol) << "the quote holds what the budget holds";
    // The heading's figure is summed from the items whose code begins with 21, here 10 x 30.
    EXPECT_NEAR(_heading_total(rows, 0), 300.0, kTol);
}

TEST(QuoteRows, MergeOfPhaseBudgets)
{
    const std::vector<BudgetRow> first = budget_rows_from_texts({
        {"21", "Walls", "", "", "", "", "", "", "150"},
        {"2101", "Brick", "10", "m2", "", "", "100", "50", "150", "Net 10"},
        {"", "Total", "", "", "", "", "", "", "150"},
    });
    // Row 2101 appears twice in this budget, once with description and unit in another letter
    // case, and both must join the row of the first budget.
    const std::vector<BudgetRow> second = budget_rows_from_texts({
        {"45", "Paint", "3", "m2", "", "", "6", "", "6"},
        {"21", "WALLS", "", "", "", "", "", "", "75"},
        {"2101", "brick", "5", "M2", "", "", "50", "25", "75", "Net 5"},
        {"2101", "Brick", "5", "m2", "", "", "50", "25", "75", "Net 10"},
    });
    const std::vector<BudgetRow> merged = _aggregate_budget_rows({first, second});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0][0].text(), "21");
    EXPECT_EQ(merged[1][0].text(), "2101");
    EXPECT_EQ(merged[2][0].text(), "45") << "a row first met in the second budget comes after the first's";
    // 10 + 5 + 5 = 20.
    EXPECT_NEAR(merged[1][BUDGET_QUANTITY_COL].number(), 20.0, kTol) << "keys case-folded";
    const Json rows = make_quote_rows(merged);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["row_type"], "heading") << "the same heading test as the budget's";
    // Totals are added before the division: (100 + 50 + 50) / 20 = 10, and (50 + 25 + 25) / 20 = 5
    // for labour.
    EXPECT_NEAR(rows[1]["material_unit"].get<double>(), 10.0, kTol);
    EXPECT_NEAR(rows[1]["labor_unit"].get<double>(), 5.0, kTol);
    // Each different comment is kept once, in the order it was met; the second "Net 10" adds
    // nothing.
    EXPECT_EQ(rows[1]["comment"], "Net 10; Net 5");

    // Unequal unit prices, 10 and 5, show that the merged price is weighted by quantity: 125 / 15
    // is about 8.33, where a plain average would be 7.5.
    const std::vector<BudgetRow> two = _aggregate_budget_rows(
        {budget_rows_from_texts({{"1", "A", "10", "m", "", "", "100", "", "100"}}),
         budget_rows_from_texts({{"1", "A", "5", "m", "", "", "25", "", "25"}})});
    ASSERT_EQ(two.size(), 1u);
    const Json merged_row = make_quote_rows(two)[0];
    EXPECT_NEAR(merged_row["qty"].get<double>(), 15.0, kTol);
    EXPECT_NEAR(merged_row["material_unit"].get<double>(), 125.0 / 15.0, kTol);
}

TEST(QuoteRows, KeptMarkupsAndTicks)
{
    Json old_rows = make_quote_rows(budget_rows_from_texts({
        {"1", "Group", "", "", "", "", "", "", ""},
        {"1.1", "Plaster", "10", "m2", "5", "", "50", "", "50"},
        {"1.2", "Paint", "10", "m2", "2", "", "20", "", "20"},
        {"1.3", "Tiles", "1", "m2", "2", "", "2", "", "2"},
    }));
    old_rows[0]["include"] = false;
    old_rows[1]["material_markup_pct"] = 15.0;
    old_rows[2]["markup_pct"] = 10.0;
    old_rows[3]["include"] = false;
    Json new_rows = make_quote_rows(budget_rows_from_texts({
        {"1", "Group", "", "", "", "", "", "", ""},
        {"1.1", "Plaster", "12", "m2", "5", "", "60", "", "60"},
        {"1.2", "Paint, two coats", "10", "m2", "2", "", "20", "", "20"},
        {"1.3", "Tiles", "1", "m2", "2", "", "2", "", "2"},
        {"1.4", "New", "1", "m2", "2", "", "2", "", "2"},
    }));
    // Matches a new row to an old one by its full key first and by its code alone after that. Only
    // the user's settings move over; texts and quantities stay those of the new rows.
    _preserve_row_settings(old_rows, new_rows);
    EXPECT_EQ(new_rows[0]["include"], true) << "headings come back ticked";
    EXPECT_NEAR(new_rows[1]["material_markup_pct"].get<double>(), 15.0, kTol) << "by key";
    EXPECT_NEAR(new_rows[1]["qty"].get<double>(), 12.0, kTol) << "quantities from the budget";
    EXPECT_NEAR(new_rows[2]["markup_pct"].get<double>(), 10.0, kTol) << "by code when the text changed";
    EXPECT_NEAR(new_rows[2]["labor_markup_pct"].get<double>(), 0.0, kTol) << "its own markup, set to 0";
    EXPECT_EQ(new_rows[2]["description"], "Paint, two coats");
    EXPECT_EQ(new_rows[3]["include"], false);
    // Code 1.4 has no old row, so it keeps the values it was made with: ticked and without markup.
    EXPECT_EQ(new_rows[4]["include"], true);
    EXPECT_NEAR(new_rows[4]["markup_pct"].get<double>(), 0.0, kTol);
}

TEST(QuoteRows, RefreshPricesMatchesExactly)
{
    Json rows = make_quote_rows(budget_rows_from_texts({
        {"1", "Plaster", "5", "m2", "5", "", "25", "", "25"},
        {"2", "Paint", "5", "m²", "2", "", "10", "", "10"},
        {"3", "Edited", "5", "m2", "2", "", "10", "", "10"},
    }));
    rows[0]["markup_pct"] = 10.0;
    const Json made = make_quote_rows(budget_rows_from_texts({
        {"1", "Plaster", "12", "m2", "6", "", "72", "", "72"},
        {"2", "Paint", "12", "m2", "3", "", "36", "", "36"},
        {"3", "Original", "12", "m2", "3", "", "36", "", "36"},
        {"4", "Extra", "1", "m2", "1", "", "1", "", "1"},
    }));
    // Returns the number of rows updated. Only Plaster agrees in code, description and unit; the
    // second row differs in unit and the third in description, and an equal code alone is not
    // enough here, unlike in _preserve_row_settings.
    EXPECT_EQ(refresh_prices_from_rows(rows, made), 1);
    ASSERT_EQ(rows.size(), 3u) << "budget rows without a quote row are not added";
    EXPECT_NEAR(rows[0]["qty"].get<double>(), 12.0, kTol);
    EXPECT_NEAR(rows[0]["material_unit"].get<double>(), 6.0, kTol);
    // Quantity and price are replaced while the markup set in the quote stays.
    EXPECT_NEAR(rows[0]["markup_pct"].get<double>(), 10.0, kTol);
    EXPECT_NEAR(rows[1]["qty"].get<double>(), 5.0, kTol) << "m² against m2 is another row";
    EXPECT_NEAR(rows[2]["qty"].get<double>(), 5.0, kTol);
}

} // namespace
} // namespace kelvoran::testing
