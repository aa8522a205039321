// The budget's cell reading rule, the three row widths, the row kinds told apart by their cells, and
// the budget leaf's absent unit prices.

#include "kelvoran/project/budget_number.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/prices/price_list_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

// The cell is held as Json so that one list can cover texts, numbers, flags, null and containers.
struct NumCase
{
    const char* name;
    Json cell;
    double expected;
};

// Comma and point both serve as the decimal mark, and anything that is not one finite number reads
// as 0. A grouped "1.234,50" therefore gives 0 and not 1234.5, and a true flag gives 0 and not 1.
TEST(BudgetNumber, EveryCellReadsByOneRule)
{
    // These reach the rule as real numbers, apart from the texts "nan" and "inf". A single NaN let
    // through would turn every sum it enters into NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<NumCase> cases = {
        {"decimal comma", Json("12,5"), 12.5},
        {"decimal point", Json("12.5"), 12.5},
        {"blanks around", Json("  7,25 "), 7.25},
        {"negative", Json("-3,5"), -3.5},
        {"empty text", Json(""), 0.0},
        {"blank text", Json("   "), 0.0},
        {"a word", Json("abc"), 0.0},
        {"thousands point and decimal comma", Json("1.234,50"), 0.0},
        {"two commas", Json("1,2,3"), 0.0},
        {"infinity text", Json("inf"), 0.0},
        {"nan text", Json("nan"), 0.0},
        {"overflowing digits", Json("1e999"), 0.0},
        {"null", Json(nullptr), 0.0},
        {"integer", Json(42), 42.0},
        {"real", Json(2.75), 2.75},
        {"NaN number", Json(nan), 0.0},
        {"infinite number", Json(inf), 0.0},
        {"flag", Json(true), 0.0},
        {"list", Json::array({1}), 0.0},
        {"map", Json::object({{"a", 1}}), 0.0},
    };
    for (const NumCase& c : cases) {
        EXPECT_DOUBLE_EQ(_num(c.cell), c.expected) << c.name;
        // The same value is read again through a budget cell, so the conversion must not change
        // the outcome, not even for lists and maps.
        EXPECT_DOUBLE_EQ(_num(BudgetCell::from_json(c.cell)), c.expected) << c.name;
    }
    // Plain text and plain numbers have overloads of their own, which must follow the same rule.
    EXPECT_DOUBLE_EQ(_num(QStringLiteral("12,5")), 12.5);
    EXPECT_DOUBLE_EQ(_num(nan), 0.0);
}

// Typed cells and imported numbers: grouped numbers read as a price list reads them, while the
// stored cells keep the rule above.
TEST(BudgetNumber, TypedNumbersWithBothMarksReadTheLastAsDecimal)
{
    // With both marks present the last one is the decimal mark and the other only groups digits:
    // "1.234.567,5" loses its points and gives 1234567.5. Ordinary, no-break and narrow no-break
    // spaces group digits too. "1,2,3" repeats one mark with no other to settle its meaning, so it
    // gives 0.
    const std::vector<std::pair<QString, double>> cases = {
        {QStringLiteral("1,234.50"), 1234.5},
        {QStringLiteral("1 234,50"), 1234.5},
        {QString::fromUtf8("1\u00a0234,50"), 1234.5},
        {QString::fromUtf8("1\u202f234.5"), 1234.5},
        {QStringLiteral("1.234.567,5"), 1234567.5},
        {QStringLiteral("12,5"), 12.5},
        {QStringLiteral(" 12.5 "), 12.5},
        {QStringLiteral("-3,25"), -3.25},
        {QStringLiteral("1e3"), 1000.0},
        {QStringLiteral(""), 0.0},
        {QStringLiteral("abc"), 0.0},
        {QStringLiteral("1,2,3"), 0.0},
        {QStringLiteral("1e400"), 0.0},
        {QStringLiteral("nan"), 0.0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_DOUBLE_EQ(_typed_budget_number(text), expected) << text.toStdString();
        // The price list reader returns an optional, and value_or turns a refused text into the 0
        // that the budget function gives, so that both can share one expected value.
        EXPECT_DOUBLE_EQ(read_price_list_number(text).value_or(0.0), expected) << text.toStdString();
    }
    // The stored-cell rule is unchanged.
    EXPECT_DOUBLE_EQ(_num(QStringLiteral("1 234,50")), 0.0);
    // Both of these texts read as 1234.5 in the list above, which is why typed text has to go
    // through _typed_budget_number and not _num.
    EXPECT_DOUBLE_EQ(_num(QStringLiteral("1,234.50")), 0.0);
}

// Each cell's text names its own position, so a cell that was moved can be recognised in the
// result.
BudgetRow row_of(int cells)
{
    BudgetRow row;
    for (int i = 0; i < cells; ++i)
        row.emplace_back(QStringLiteral("c%1").arg(i));
    return row;
}

// Rows are filled up with empty cells to 12, and longer rows keep their extra cells. Width 11 is
// the one case where a cell moves: "c10" goes to cell 11 and cell 10 becomes empty, whereas at
// width 12 "c10" stays where it is.
TEST(BudgetRow, WideningKeepsTheInputAndPlacesThePriceOrigin)
{
    struct Case
    {
        int width;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases = {
        {10, {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "", ""}},
        // The earlier layout held the price origin in cell 10.
        {11, {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "", "c10"}},
        {3, {"c0", "c1", "c2", "", "", "", "", "", "", "", "", ""}},
        {0, {"", "", "", "", "", "", "", "", "", "", "", ""}},
        {12, {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11"}},
        {13, {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11", "c12"}},
    };
    for (const Case& c : cases) {
        const BudgetRow input = row_of(c.width);
        const BudgetRow widened = _normalize_budget_display_row(input);
        // The input is compared with a newly built row to show that widening returns a new row and
        // leaves its argument alone.
        EXPECT_EQ(input, row_of(c.width)) << c.width;
        // The sizes must agree before the loop, which uses one index for both lists; hence ASSERT,
        // which ends the test here.
        ASSERT_EQ(widened.size(), c.expected.size()) << c.width;
        for (std::size_t i = 0; i < widened.size(); ++i)
            EXPECT_EQ(widened[i].text(), c.expected[i]) << c.width << " cell " << i;
    }
    // Typed cells stay typed.
    BudgetRow typed = {BudgetCell("21"), BudgetCell("Wall"), BudgetCell(12.5)};
    // The quantity must remain a number through widening and not become text.
    const BudgetRow widened = _normalize_budget_display_row(typed);
    EXPECT_TRUE(widened[BUDGET_QUANTITY_COL].is_number());
    EXPECT_DOUBLE_EQ(_row_qty_value(widened), 12.5);
    // A row too short to have a quantity cell reads as 0 instead of being indexed past its end.
    // The line below reads a row of table texts, with a decimal comma.
    EXPECT_DOUBLE_EQ(_row_qty_value(BudgetRow{BudgetCell("1"), BudgetCell("x")}), 0.0);
    EXPECT_DOUBLE_EQ(_row_qty_value(QStringList{"1", "x", "3,5"}), 3.5);
}

// Both checks compare the whole description, trimmed and without regard to case, so "Totals" is no
// match. A total row also needs a blank code, while the project total is told by its description
// alone: with code "1", "Project total" is a project total row but not a total row.
TEST(BudgetRow, TotalRowsAndProjectTotalRows)
{
    struct Case
    {
        QString code;
        QString description;
        bool total;
        bool project_total;
    };
    const std::vector<Case> cases = {
        {"", "  Kokku  ", true, false},      {"", "TOTAL", true, false},
        {" ", "kogu projekt", true, true},   {"", "Project total", true, true},
        {"1", "Project total", false, true}, {"1", "Kokku", false, false},
        {"", "Totals", false, false},        {"", "", false, false},
    };
    for (const Case& c : cases) {
        const QStringList texts{c.code, c.description};
        const BudgetRow cells{BudgetCell(c.code), BudgetCell(c.description)};
        // Each check has one overload for table texts and one for typed cells, and both must give
        // the same answer.
        EXPECT_EQ(_is_total_budget_row(texts), c.total) << c.description.toStdString();
        EXPECT_EQ(_is_total_budget_row(cells), c.total) << c.description.toStdString();
        EXPECT_EQ(_is_project_total_row(texts), c.project_total) << c.description.toStdString();
        EXPECT_EQ(_is_project_total_row(cells), c.project_total) << c.description.toStdString();
    }
}

// A row is priced when its quantity or its unit price is a number other than 0. Cost totals do not
// count: the group with 100,00 in cell 6 is still unpriced.
TEST(BudgetRow, PricedRowsAndImportedRecords)
{
    // The quantity is 0 here, so the unit price 0,5 in cell 4 decides alone. The next row ends
    // after its quantity, and the missing price cells do no harm.
    EXPECT_TRUE(is_priced_budget_row(QStringList{"21", "Wall", "0", "m2", "0,5"}));
    EXPECT_TRUE(is_priced_budget_row(QStringList{"21", "Wall", "2,0"}));
    EXPECT_FALSE(is_priced_budget_row(QStringList{"21", "Group", "", "", "", "", "100,00"}));
    // 0.0000000000001 is so close to 0 that it is taken as 0.
    EXPECT_FALSE(is_priced_budget_row(QStringList{"21", "Tiny", "0.0000000000001"}));
    EXPECT_FALSE(is_priced_budget_row(QStringList{"21"}));

    // A blank unit alone does not make a heading, because the record must be an import first. An
    // imported record is a heading when it is marked as a group, here with the number 1, or when
    // it has no unit.
    const Json plain = Json{{"unit", ""}};
    const Json imported = Json{{"external_budget_import", true}, {"unit", "m2"}, {"source_path", " a.xlsx "}};
    const Json heading = Json{{"external_budget_import", true}, {"unit", "m2"}, {"external_budget_group", 1}};
    const Json no_unit = Json{{"external_budget_import", true}, {"external_budget_source", "b.xlsx"}};
    EXPECT_FALSE(is_external_budget_record(plain));
    EXPECT_FALSE(is_external_group_record(plain));
    EXPECT_TRUE(is_external_budget_record(imported));
    EXPECT_FALSE(is_external_group_record(imported));
    EXPECT_TRUE(is_external_group_record(heading));
    EXPECT_TRUE(is_external_group_record(no_unit));
    EXPECT_FALSE(is_external_budget_record(Json("not a map")));
    // The source name is trimmed and may come from either key. When it is blank, the fixed name
    // "external" takes its place, so a source name is never empty here.
    EXPECT_EQ(external_budget_source(imported), QStringLiteral("a.xlsx"));
    EXPECT_EQ(external_budget_source(no_unit), QStringLiteral("b.xlsx"));
    EXPECT_EQ(external_budget_source(Json{{"external_budget_source", "  "}}), QStringLiteral("external"));
}

// material_unit is left unset on purpose while labor_unit is set to 0, so the written form has to
// keep the two apart: null for the first, 0.0 for the second.
TEST(BudgetLeaf, AnAbsentUnitPriceStaysAbsent)
{
    BudgetLeaf leaf;
    leaf.evs_code = QStringLiteral("2101000001");
    leaf.class_code = QStringLiteral("21");
    leaf.name = QStringLiteral("Wall");
    leaf.unit = QStringLiteral("m²");
    leaf.display_value = 12.5;
    leaf.material_cost = 250.0;
    leaf.labor_cost = 0.0;
    leaf.labor_unit = 0.0;
    leaf.comment = QStringLiteral("Gross 12.50 m²");
    leaf.source_idx = 3;

    const Json written = budget_leaf_to_json(leaf);
    EXPECT_TRUE(written["material_unit"].is_null());
    // A price of 0 is a price, not an absent one.
    EXPECT_EQ(written["labor_unit"], 0.0);
    // Reading back what was written must give an equal leaf, with the absent price still absent
    // and not turned into 0.
    EXPECT_EQ(budget_leaf_from_json(written), leaf);

    // The same round trip with the source index and the labour price absent as well.
    BudgetLeaf earthwork = leaf;
    earthwork.source_idx.reset();
    earthwork.labor_unit.reset();
    EXPECT_EQ(budget_leaf_from_json(budget_leaf_to_json(earthwork)), earthwork);

    // Fields of the wrong type read as empty or absent, never as NaN.
    const BudgetLeaf odd = budget_leaf_from_json(Json{
        {"material_unit", "12"}, {"display_value", "3,5"}, {"source_idx", -2}, {"material_cost", nullptr}});
    // The optional price accepts no text, so "12" reads as absent, whereas display_value takes
    // "3,5" as 3.5. A negative source index also reads as absent, and a null cost becomes 0.
    EXPECT_FALSE(odd.material_unit.has_value());
    EXPECT_DOUBLE_EQ(odd.display_value, 3.5);
    EXPECT_FALSE(odd.source_idx.has_value());
    EXPECT_DOUBLE_EQ(odd.material_cost, 0.0);
}

} // namespace
} // namespace kelvoran
