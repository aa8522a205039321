// A budget workbook read as manual rows: the figures derived from the columns a file has, the
// numbers that do not read counted, the sheet chosen, and replacing or appending beside the rows
// that quantity sets, reference objects and procurement wrote.

#include "kelvoran/budget/budget_import.h"

#include "core/budget/sheet_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvoran {
namespace {

// Builds small workbooks in memory, reads them through the manual budget import and checks the
// Json rows that come out. Short helpers make the cells and place them on a sheet, and another
// reads a one-sheet workbook and hands back its result, so most tests state just cells and
// expected figures. The last test works on a budget section instead and merges new rows into the
// ones it already holds. The expected figures depend on which columns a header names and which
// cells are blank.
CellValue text(const QString& t)
{
    return kelvoran::testing::text_cell(t);
}

CellValue number(double n)
{
    return kelvoran::testing::number_cell(n);
}

// Rows of cells from column 0 on; an empty text leaves its cell out.
Sheet sheet_of(const std::vector<std::pair<int, std::vector<CellValue>>>& rows)
{
    // Each cell is stored with its column number, so leaving one out does not shift the cells to
    // its right.
    std::vector<std::pair<int, std::vector<std::pair<int, CellValue>>>> placed;
    for (const auto& [r, cells] : rows) {
        std::vector<std::pair<int, CellValue>> row;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (!cells[c].is_empty() && !(cells[c].kind == CellValue::Kind::Text && cells[c].text.isEmpty()))
                row.emplace_back(static_cast<int>(c), cells[c]);
        }
        // A row whose cells were all left out is still placed, with an empty cell list.
        placed.emplace_back(r, std::move(row));
    }
    return kelvoran::testing::sheet_of(placed);
}

double n(const Json& row, const char* key)
{
    // at() throws on a missing key, so a figure the import did not write fails the test instead of
    // reading as 0.
    return row.at(key).get<double>();
}

ManualBudgetImport read_one(const Sheet& sheet)
{
    Workbook book;
    book.sheets.push_back(sheet);
    const std::optional<ManualBudgetImport> read = read_manual_budget_import(book, "budget.xlsx");
    // ASSERT cannot be used in a function that returns a value. If nothing was read, the empty
    // import returned below makes the caller's check of the row count fail.
    EXPECT_TRUE(read.has_value());
    return read.value_or(ManualBudgetImport{});
}

TEST(ManualBudgetImport, EstonianUnitPriceColumnsGiveMaterialPricesAndTotals)
{
    // The header is not on the first row, and its names are matched whatever their case. The row
    // with code 1 has no figures and becomes a group, while the last row has just a quantity and
    // is dropped.
    const Sheet sheet = sheet_of({
        {0, {text("Eelarve")}},
        {2, {text("Kood"), text("NIMETUS"), text("Kogus"), text("Ühik"), text("ÜHIKHIND")}},
        {3, {text("1"), text("Ehitus"), text(""), text("")}},
        {4, {text("1170000001"), text("Krohv"), text("12,5"), text("m2"), text("4")}},
        {5, {text(""), text(""), number(3.0)}},
    });
    const ManualBudgetImport read = read_one(sheet);
    ASSERT_EQ(read.rows.size(), 2u) << "a row without code and description is skipped";
    const Json& group = read.rows[0];
    EXPECT_TRUE(group["external_budget_group"].get<bool>());
    // The index counts the rows kept, not the rows of the sheet: the group on sheet row 3 gets 0
    // and the item on sheet row 4 gets 1.
    EXPECT_EQ(group["external_budget_sort_index"], 0);

    const Json& plaster = read.rows[1];
    std::vector<std::string> keys;
    for (auto it = plaster.begin(); it != plaster.end(); ++it)
        keys.push_back(it.key());
    // Compares the keys in the order the row stores them, so adding or moving a key in the import
    // fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "name", "quantity", "unit", "material_unit", "labor_unit",
                                              "material", "labor", "total", "comment", "price_origin",
                                              "external_budget_import", "external_budget_source",
                                              "external_budget_group", "external_budget_sort_index"}));
    EXPECT_EQ(json_string(plaster, "name"), "Krohv");
    EXPECT_DOUBLE_EQ(n(plaster, "quantity"), 12.5);
    // A unit price column that names no kind counts as material, so 12.5 x 4 = 50 is both the
    // material and the total, and labor stays 0.
    EXPECT_DOUBLE_EQ(n(plaster, "material_unit"), 4.0);
    EXPECT_DOUBLE_EQ(n(plaster, "labor_unit"), 0.0);
    EXPECT_DOUBLE_EQ(n(plaster, "material"), 50.0);
    EXPECT_DOUBLE_EQ(n(plaster, "labor"), 0.0);
    EXPECT_DOUBLE_EQ(n(plaster, "total"), 50.0);
    EXPECT_EQ(json_string(plaster, "price_origin"), "Imported from budget.xlsx");
    EXPECT_EQ(json_string(plaster, "external_budget_source"), "budget.xlsx");
    EXPECT_FALSE(plaster["external_budget_group"].get<bool>());
    EXPECT_EQ(plaster["external_budget_sort_index"], 1);
    // Blank quantities, as in the group row, are not counted as unreadable.
    EXPECT_EQ(read.unreadable_numbers, 0);
}

TEST(ManualBudgetImport, FiguresFollowTheColumnsTheFileHas)
{
    // Columns: Description, Quantity, Unit, Material unit, Labor unit, Material total, Labor total,
    // Total, Comment, Price origin.
    const std::vector<CellValue> header = {text("Description"), text("Quantity"),      text("Unit"),
                                           text("Material unit"), text("Labor unit"),  text("Material total"),
                                           text("Labor total"),   text("Total"),       text("Comment"),
                                           text("Price origin")};
    struct Case
    {
        const char* what;
        std::vector<CellValue> cells;
        double material_unit, labor_unit, material, labor, total;
    };
    // Holds the place of a column without a figure, so that the cells after it stay under their
    // own headings.
    const CellValue blank;
    // Fence: 250 / 10 = 25 becomes the material unit price. Roof: the file's 7 stands although 2 x
    // 3 is 6, and the total is 7 + 1 = 8. Wall: totals by kind do not lead back to unit prices,
    // which stay 0. Lump: without a quantity there is nothing to divide by, so the unit price
    // stays 0 and the 99 goes to material.
    const std::vector<Case> cases = {
        {"only a total: material unit = total / quantity",
         {text("Fence"), number(10), text("m"), blank, blank, blank, blank, number(250)}, 25, 0, 250, 0, 250},
        {"unit prices only: totals from the quantity",
         {text("Tiles"), number(2), text("m2"), number(3), number(1.5)}, 3, 1.5, 6, 3, 9},
        {"the file's own totals stand",
         {text("Roof"), number(2), text("m2"), number(3), number(1), number(7), number(1)}, 3, 1, 7, 1, 8},
        {"only totals by kind: the total is their sum",
         {text("Wall"), number(4), text("m2"), blank, blank, number(40), number(20)}, 0, 0, 40, 20, 60},
        {"a total but no quantity: material takes the total",
         {text("Lump"), blank, text("tk"), blank, blank, blank, blank, number(99)}, 0, 0, 99, 0, 99},
        {"thousands with a comma and a decimal point read as one number",
         {text("Big"), number(1), text("tk"), text("1,234.50")}, 1234.5, 0, 1234.5, 0, 1234.5},
    };
    for (const Case& c : cases) {
        const ManualBudgetImport read = read_one(sheet_of({{0, header}, {1, c.cells}}));
        ASSERT_EQ(read.rows.size(), 1u) << c.what;
        const Json& row = read.rows[0];
        // Compared with a tolerance, since unit prices can come from a division.
        EXPECT_NEAR(n(row, "material_unit"), c.material_unit, 1e-9) << c.what;
        EXPECT_NEAR(n(row, "labor_unit"), c.labor_unit, 1e-9) << c.what;
        EXPECT_NEAR(n(row, "material"), c.material, 1e-9) << c.what;
        EXPECT_NEAR(n(row, "labor"), c.labor, 1e-9) << c.what;
        EXPECT_NEAR(n(row, "total"), c.total, 1e-9) << c.what;
        EXPECT_EQ(read.unreadable_numbers, 0) << c.what;
    }

    // Texts that are no numbers count as 0 and are counted; comments stay plain texts.
    const ManualBudgetImport odd = read_one(sheet_of(
        {{0, header},
         {1, {text("Odd"), text("about 3"), text("m"), text("=A1*2"), blank, blank, blank, text("n/a"),
              text("=SUM(A1:A9)"), text("Offer 7")}}}));
    ASSERT_EQ(odd.rows.size(), 1u);
    // The three are "about 3", "=A1*2" and "n/a". The blanks are not counted, and neither is the
    // formula text in the comment column, which holds no numbers.
    EXPECT_EQ(odd.unreadable_numbers, 3);
    EXPECT_DOUBLE_EQ(n(odd.rows[0], "quantity"), 0.0);
    EXPECT_DOUBLE_EQ(n(odd.rows[0], "total"), 0.0);
    EXPECT_EQ(json_string(odd.rows[0], "comment"), "=SUM(A1:A9)");
    // A price origin given in the file is kept in place of the "Imported from" text.
    EXPECT_EQ(json_string(odd.rows[0], "price_origin"), "Offer 7");
}

TEST(ManualBudgetImport, TheFirstSheetWithAHeaderIsRead)
{
    Workbook book;
    book.sheets.push_back(sheet_of({{0, {text("Notes only")}}}));
    // The header stands on row 3 of the second sheet, so both the sheet and the row have to be
    // searched for.
    book.sheets.push_back(sheet_of({{3, {text("Description"), text("Total")}}, {4, {text("Item"), number(5)}}}));
    const std::optional<ManualBudgetImport> read = read_manual_budget_import(book, "x.xlsx");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->rows.size(), 1u);
    EXPECT_EQ(json_string(read->rows[0], "name"), "Item");

    Workbook none;
    // Description and code without a column of figures do not make a header, so the workbook gives
    // no result at all.
    none.sheets.push_back(sheet_of({{0, {text("Description"), text("Code")}}}));
    EXPECT_FALSE(read_manual_budget_import(none, "x.xlsx"));
    // A header alone gives no rows.
    Workbook header_only;
    header_only.sheets.push_back(sheet_of({{0, {text("Description"), text("Quantity")}}}));
    // Here a result exists and its rows are empty, so a caller can tell an empty budget from a
    // workbook without a header.
    ASSERT_TRUE(read_manual_budget_import(header_only, "x.xlsx"));
    EXPECT_TRUE(read_manual_budget_import(header_only, "x.xlsx")->rows.empty());
}

TEST(ManualBudgetImport, ReplacingKeepsGeneratedRowsAndAppendingKeepsEverything)
{
    BudgetSection budget;
    // Three rows carry an id of what wrote them: a set, a reference object or a procurement
    // package. An empty id counts as none, and an earlier import counts as the user's own row,
    // which gives 3 own and 3 generated.
    budget._manual_budget_rows = JsonList{
        Json{{"name", "Typed"}},
        Json{{"name", "From set"}, {"recurring_set_id", "s1"}},
        Json{{"name", "Imported before"}, {"external_budget_import", true}},
        Json{{"name", "From reference"}, {"reference_object_id", "r1"}},
        Json{{"name", "From offer"}, {"procurement_package_id", 7}},
        Json{{"name", "Blank set id"}, {"recurring_set_id", ""}},
    };
    const ManualRowCounts counts = count_manual_budget_rows(budget._manual_budget_rows);
    EXPECT_EQ(counts.own, 3);
    EXPECT_EQ(counts.generated, 3);

    // Captures the budget by reference, so a call after the replacement sees the new rows.
    auto names = [&budget] {
        QStringList out;
        for (const Json& row : budget._manual_budget_rows)
            out << json_string(row, "name");
        return out;
    };
    // Appending works on a copy, so the replacement below still starts from the six rows above.
    BudgetSection appended = budget;
    put_imported_manual_rows(appended, {Json{{"name", "New"}}}, false);
    EXPECT_EQ(appended._manual_budget_rows.size(), 7u);
    EXPECT_EQ(json_string(appended._manual_budget_rows.back(), "name"), "New");

    put_imported_manual_rows(budget, {Json{{"name", "New 1"}}, Json{{"name", "New 2"}}}, true);
    // The generated rows keep their order and the imported ones follow. The typed row, the earlier
    // import and the row with the blank set id are gone.
    EXPECT_EQ(names(), (QStringList{"From set", "From reference", "From offer", "New 1", "New 2"}));
}

} // namespace
} // namespace kelvoran
