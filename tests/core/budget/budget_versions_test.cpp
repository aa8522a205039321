// Budget versions: keys and labels, the workbook header search and number reading, pairing and
// order of two versions, group and project totals, the change filters, and the comparison
// workbook's formulas read back from a written file.

#include "core/budget/sheet_fixtures.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_versions.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace kelvoran;

namespace {

// Fills a row by column name. Quantity, prices and total are passed as Json so that a test can
// give either a number or an empty text, and the row then holds exactly that type.
Json vrow(const QString& code, const QString& description, Json qty, const QString& unit, Json material,
          Json labor, Json total)
{
    Json row = Json::object();
    row["Code"] = to_utf8(code);
    row["Description"] = to_utf8(description);
    row["Quantity"] = std::move(qty);
    row["Unit"] = to_utf8(unit);
    row["Material unit"] = std::move(material);
    row["Labor unit"] = std::move(labor);
    row["Total"] = std::move(total);
    // The key is computed last because it is built from the code, description and unit set above:
    // code "2101", description "Paint" and unit "m2" give "2101||paint||m2".
    row["key"] = to_utf8(budget_version_primary_key(row));
    return row;
}

// A priced row in m2 with all its money in the material price: labour is 0, and the total is the
// plain product, so quantity 10 at price 8 stores a total of 80.
Json leaf(const QString& code, const QString& description, double qty, double price)
{
    return vrow(code, description, qty, QStringLiteral("m2"), price, 0.0, qty * price);
}

// Quantity, prices and total are empty texts, not zeros. ParentAndProjectTotals expects such a row
// to come out as a parent line whose total is worked out from the rows below it.
Json group(const QString& code, const QString& description)
{
    return vrow(code, description, "", "", "", "", "");
}

// Wraps rows as a stored version. Only "external" and "current" write a type; the default "saved",
// like any other text, leaves the field out, so saved versions are compared here without a type.
Json version(JsonList rows, const QString& type = QStringLiteral("saved"))
{
    Json v = Json::object();
    v["id"] = "x";
    v["name"] = "v";
    if (type == QLatin1String("external"))
        v["type"] = "external";
    if (type == QLatin1String("current"))
        v["type"] = "current";
    v["rows"] = Json(std::move(rows));
    return v;
}

using kelvoran::testing::sheet_of;

CellValue text(const QString& t)
{
    return kelvoran::testing::text_cell(t);
}

CellValue number(double n)
{
    return kelvoran::testing::number_cell(n);
}

// Finds the first line with this code, or nullptr when the comparison has none. The pointer leads
// into the comparison's own lines, so the comparison must be kept in a variable for as long as the
// result is used. Code-less lines all share the code "", so only the first of them can be reached
// this way.
const VersionCompareLine* line_of(const VersionComparison& c, const QString& code)
{
    for (const auto& line : c.lines)
        if (line.code == code)
            return &line;
    return nullptr;
}

} // namespace

TEST(BudgetVersions, KeysLabelsAndSavedRows)
{
    // The blanks around the texts and the capital M are deliberate: the keys expected below are
    // trimmed and in lower case.
    const Json row = vrow(QStringLiteral(" 2101 "), QStringLiteral(" Wall Paint "), 3.0, QStringLiteral("M2"), 1.0,
                          0.0, 3.0);
    EXPECT_EQ(budget_version_primary_key(row), QStringLiteral("2101||wall paint||m2"));
    EXPECT_EQ(budget_version_du_key(row), QStringLiteral("du||wall paint||m2"));
    // A blank description gives no description-and-unit key at all; otherwise rows without a
    // description could pair with each other merely for sharing a unit.
    EXPECT_EQ(budget_version_du_key(vrow("1", " ", 0.0, "", 0.0, 0.0, 0.0)), QString());
    // A key stored in the row wins over the computed one, unless it is blank, in which case the
    // key is computed from the columns again.
    Json keyed = row;
    keyed["key"] = "custom||row7";
    EXPECT_EQ(budget_version_row_key(keyed), QStringLiteral("custom||row7"));
    keyed["key"] = "  ";
    EXPECT_EQ(budget_version_row_key(keyed), QStringLiteral("2101||wall paint||m2"));

    // The seconds matter here: the default name stops at the minute, 09:07, so it does not contain
    // the full creation time and the label adds 09:07:30 in brackets.
    const QDateTime now(QDate(2026, 3, 4), QTime(9, 7, 30));
    const Json saved = make_saved_budget_version(QStringLiteral("   "), {}, now);
    EXPECT_EQ(json_string(saved, "name"), QStringLiteral("Budget 2026-03-04 09:07"));
    EXPECT_EQ(budget_version_label(saved), QStringLiteral("Budget 2026-03-04 09:07 (2026-03-04 09:07:30)"));
    // 36 characters is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(json_string(saved, "id").size(), 36);
    EXPECT_NE(json_string(saved, "id"), current_budget_version_id());

    // Name and creation time are Json because a stored version can hold other types than text,
    // such as the number 42 or a null date below.
    struct Case
    {
        Json name;
        Json created;
        QString label;
    };
    // The creation time is added in brackets unless it is missing or already part of the name, as
    // in "Offer 2026-01-01". A blank name falls back to "Budget version".
    for (const Case& c : {Case{"", "", "Budget version"}, Case{"Offer 2026-01-01", "2026-01-01", "Offer 2026-01-01"},
                          Case{" Tender ", "2026-02-02 10:00:00", "Tender (2026-02-02 10:00:00)"},
                          Case{42, Json(), "42"}}) {
        Json v = Json::object();
        v["name"] = c.name;
        v["created_at"] = c.created;
        EXPECT_EQ(budget_version_label(v), c.label) << c.name.dump();
    }

    // Snapshot rows: numbers stay numbers, short rows padded, blank rows left out.
    const std::vector<BudgetRow> rows = {
        {BudgetCell("21"), BudgetCell("Walls")},
        {BudgetCell(""), BudgetCell("  ")},
        {BudgetCell("2101"), BudgetCell("Paint"), BudgetCell(2.5), BudgetCell("m2"), BudgetCell(4.0), BudgetCell(""),
         BudgetCell(10.0), BudgetCell(0.0), BudgetCell(10.0), BudgetCell("g"), BudgetCell("c"), BudgetCell("o"),
         BudgetCell("extra")},
    };
    const JsonList snapshot = budget_snapshot_rows(rows);
    ASSERT_EQ(snapshot.size(), 2u);
    // The group row was given only two cells, so its quantity comes from the padding and is an
    // empty text, not 0.
    EXPECT_EQ(snapshot[0]["Quantity"], "");
    EXPECT_TRUE(snapshot[1]["Quantity"].is_number());
    EXPECT_DOUBLE_EQ(snapshot[1]["Quantity"].get<double>(), 2.5);
    EXPECT_EQ(snapshot[1]["Price origin"], "o");
    // Twelve columns plus the key make 13. The thirteenth cell, "extra", has no column and is
    // dropped, which is why "Price origin" still reads "o".
    EXPECT_EQ(snapshot[1].size(), 13u);
    EXPECT_EQ(snapshot[1]["key"], "2101||paint||m2");
}

// Covers two readers that differ on unreadable input. The comparison's reader returns a double and
// gives 0 for it; the import's reader returns Json and keeps the text, so that the user's content
// is not turned into a zero.
TEST(BudgetVersions, NumbersReadAsTypedCellsDo)
{
    struct Case
    {
        Json cell;
        double value;
    };
    // The separator nearest the end is the decimal one, so "1,234.50" and "1 234,50" both read as
    // 1234.5, and a lone comma as in "3,5" is a decimal comma. Null and an array read as 0 instead
    // of throwing.
    for (const Case& c : {Case{12.5, 12.5}, Case{"1,234.50", 1234.5}, Case{"1 234,50", 1234.5},
                          Case{"1\u00a0234,5", 1234.5}, Case{"n/a", 0.0}, Case{"", 0.0}, Case{Json(), 0.0},
                          Case{Json::array(), 0.0}, Case{"3,5", 3.5}}) {
        EXPECT_DOUBLE_EQ(_budget_version_num(c.cell), c.value) << c.cell.dump();
    }
    EXPECT_EQ(_import_budget_version_num(text(QStringLiteral("1,234.50"))), Json(1234.5));
    EXPECT_EQ(_import_budget_version_num(text(QString::fromUtf8("1\u00a0234,50"))), Json(1234.5));
    EXPECT_EQ(_import_budget_version_num(text(QStringLiteral("n/a"))), Json("n/a"));
    // A text that looks like a formula stays that text; it is neither calculated nor read as a
    // number.
    EXPECT_EQ(_import_budget_version_num(text(QStringLiteral("=1+1"))), Json("=1+1"));
    // An empty cell becomes an empty text, which keeps "nothing entered" apart from a real 0.
    EXPECT_EQ(_import_budget_version_num(CellValue{}), Json(""));
    EXPECT_EQ(_import_budget_version_num(number(7)), Json(7.0));
}

TEST(BudgetVersions, HeaderSearchStopsAfterRowForty)
{
    // These are zero-based sheet rows: 39 is sheet row 40, the last one searched, and 40 is the
    // first one beyond the limit.
    for (const int header_row : {0, 39, 40}) {
        Sheet sheet = sheet_of({{header_row, {{1, text("Description")}, {2, text("Total")}}},
                                {header_row + 1, {{1, text("Walls")}, {2, number(5)}}}});
        const BudgetImportHeader header = _find_budget_import_header_row(sheet);
        if (header_row < 40) {
            // The found row is counted from 1, which leaves 0 free to mean that no header was
            // found, while the column numbers count from 0. Code that uses both must not mix the
            // two.
            EXPECT_EQ(header.row, header_row + 1);
            EXPECT_EQ(header.columns.at(QStringLiteral("Total")), 2);
        } else {
            EXPECT_EQ(header.row, 0) << "a header on row 41 is not searched";
        }
    }
    // The leftmost column wins, underscores and blanks fold, and a row with only some names is not
    // the header.
    const Sheet sheet = sheet_of({
        {0, {{0, text("Description")}, {1, text("Comment")}}},
        {2, {{0, text("EVS_Code")}, {1, text("  NAME ")}, {2, text("name")}, {3, text("Qty")}}},
    });
    const BudgetImportHeader header = _find_budget_import_header_row(sheet);
    // The header stands at zero-based row 2, so the result is 3. Row 0 is passed over although it
    // has a "Description" column.
    EXPECT_EQ(header.row, 3);
    EXPECT_EQ(header.columns.at(QStringLiteral("Code")), 0);
    // Both "  NAME " in column 1 and "name" in column 2 stand for the description, and the search
    // keeps column 1.
    EXPECT_EQ(header.columns.at(QStringLiteral("Description")), 1);
    EXPECT_EQ(header.columns.at(QStringLiteral("Quantity")), 3);
}

TEST(BudgetVersions, EstonianImportDerivesPricesAndKeepsUnreadableTexts)
{
    // The headers are the Estonian names for description, quantity, unit, unit price and total,
    // and there is no code column, so the keys below start with "||". The last sheet row holds
    // only a quantity.
    const Sheet sheet = sheet_of({
        {0, {{0, text("Nimetus")}, {1, text("Kogus")}, {2, text(QString::fromUtf8("Ühik"))},
             {3, text(QString::fromUtf8("Ühikhind"))}, {4, text("Kokku")}}},
        {1, {{0, text("Krohv")}, {1, number(4)}, {2, text("m2")}, {3, number(10)}}},
        {2, {{0, text("Lump")}, {1, number(4)}, {2, text("tk")}, {4, number(500)}}},
        {3, {{0, text("Odd")}, {1, text("n/a")}, {2, text("tk")}, {3, number(3)}}},
        {4, {{0, text("Krohv")}, {1, text(QString::fromUtf8("1\u00a0234,50"))}, {2, text("m2")}, {3, number(2)}}},
        {5, {{1, number(9)}}},
    });
    const auto header = _find_budget_import_header_row(sheet);
    ASSERT_EQ(header.row, 1);
    const JsonList rows = read_budget_import_rows(sheet, header);
    // Four of the five data rows are kept: the one with a quantity but no description is left out.
    ASSERT_EQ(rows.size(), 4u);
    // Unit price becomes the material price, labour 0, total from them.
    EXPECT_EQ(rows[0]["Material unit"], Json(10.0));
    // Labour is a number 0 here, not an empty text, so the total can be computed as 4 × (10 + 0) =
    // 40.
    EXPECT_EQ(rows[0]["Labor unit"], Json(0.0));
    EXPECT_EQ(rows[0]["Total"], Json(40.0));
    // A total without prices gives the material price total / quantity.
    EXPECT_EQ(rows[1]["Material unit"], Json(125.0));
    // The material price of 125 is the total 500 divided by the quantity 4.
    EXPECT_EQ(rows[1]["Labor unit"], Json(0.0));
    // An unreadable quantity stays a text and leaves the derived totals empty.
    EXPECT_EQ(rows[2]["Quantity"], Json("n/a"));
    EXPECT_EQ(rows[2]["Total"], Json(""));
    EXPECT_EQ(rows[2]["Material total"], Json(""));
    // 1 234,50 with a no-break space reads; the same key again gets the sheet row.
    EXPECT_EQ(rows[3]["Quantity"], Json(1234.5));
    EXPECT_EQ(rows[0]["key"], "||krohv||m2");
    // Sheet row 5 is zero-based row 4, the second "Krohv" in m2. The suffix keeps the two keys
    // different; without it the rows could not be told apart when versions are paired by key.
    EXPECT_EQ(rows[3]["key"], "||krohv||m2||row5");

    Workbook book;
    book.sheets.push_back(sheet_of({{0, {{0, text("nothing here")}}}}));
    // A workbook in which no sheet has a header gives no result at all, which callers can tell
    // from an empty list of rows. Once a second sheet with a header is added, the search goes past
    // the first one and finds it.
    EXPECT_FALSE(read_budget_version_workbook(book));
    book.sheets.push_back(sheet);
    ASSERT_TRUE(read_budget_version_workbook(book));
    EXPECT_EQ(read_budget_version_workbook(book)->size(), 4u);
}

TEST(BudgetVersions, PairingAndOrder)
{
    // A row whose code changed pairs through its unique description and unit; two rows sharing
    // description and unit pair only by key; a B-only row stands before the matched pair that
    // followed it in B; codes sort as text, "UN" codes and code-less rows last.
    const Json a = version({leaf("2201", "Door", 2, 100), leaf("10", "Ten", 1, 1), leaf("", "Loose A", 1, 5),
                            leaf("UN1", "Unclassified", 1, 1), leaf("3101", "Tile", 1, 10), leaf("3102", "Tile", 1, 20),
                            leaf("", "Shared", 1, 2), leaf("2", "Two", 1, 1)});
    // Door has another code here than in A but is the only Door in m2 on each side, so it pairs.
    // Tile in m2 occurs twice on each side, so none of the four Tile rows may pair by description.
    const Json b = version({leaf("2101", "Door", 2, 90), leaf("3201", "Tile", 1, 10), leaf("3202", "Tile", 1, 20),
                            leaf("", "Only B", 1, 3), leaf("", "Shared", 1, 2)});
    const VersionComparison c = compare_budget_versions(a, b, QStringLiteral("all"));
    QStringList order;
    for (const auto& line : c.lines)
        order << line.code + QLatin1Char(':') + line.description;
    // Codes compare as texts, so "10" stands before "2". The paired Door appears under A's code,
    // 2201, not under B's 2101.
    EXPECT_EQ(order, (QStringList{"10:Ten", "2:Two", "2201:Door", "3101:Tile", "3102:Tile", "3201:Tile", "3202:Tile",
                                  "UN1:Unclassified", ":Loose A", ":Only B", ":Shared"}));
    const auto* door = line_of(c, "2201");
    ASSERT_TRUE(door);
    EXPECT_EQ(door->kind, VersionPairKind::both);
    // The difference is A minus B: 2 × 100 less 2 × 90 is 20.
    EXPECT_DOUBLE_EQ(*door->total_diff, 20.0);
    EXPECT_EQ(line_of(c, "3101")->kind, VersionPairKind::a_only);
    EXPECT_EQ(line_of(c, "3201")->kind, VersionPairKind::b_only);
    // A has 8 rows and B has 5; Door and Shared are the two pairs, so 8 + 5 - 2 = 11 lines.
    EXPECT_EQ(c.pair_count, 11);

    // Compared with itself nothing differs and "Changed rows" shows nothing.
    const VersionComparison same = compare_budget_versions(a, a, QStringLiteral("changed"));
    EXPECT_TRUE(same.lines.empty());
    EXPECT_DOUBLE_EQ(same.total_a, same.total_b);
}

TEST(BudgetVersions, ParentAndProjectTotals)
{
    // The stored total of 999999 here and of 1 in B are wrong on purpose: if either were read or
    // summed, the expected 150 and 130 could not come out.
    const Json a = version({group("21", "Walls"), leaf("2101", "Paint", 10, 10), leaf("2102", "Plaster", 5, 10),
                            vrow("", "Project total", "", "", "", "", 999999.0)});
    const Json b = version({group("21", "Walls"), leaf("2101", "Paint", 10, 8), leaf("2102", "Plaster", 5, 10),
                            vrow("", "Project total", "", "", "", "", 1.0)});
    const VersionComparison c = compare_budget_versions(a, b, QStringLiteral("all"));
    const auto* g = line_of(c, "21");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, VersionPairKind::parent);
    // A's group is 10 × 10 + 5 × 10 = 150. B has Paint at 8, so its group is 80 + 50 = 130.
    EXPECT_DOUBLE_EQ(*g->total_a, 150.0);
    EXPECT_DOUBLE_EQ(*g->total_b, 130.0);
    EXPECT_DOUBLE_EQ(*g->total_diff, 20.0);
    // The stored total rows are never summed; the total pair comes first with the recomputed sums.
    ASSERT_EQ(c.lines.front().kind, VersionPairKind::total);
    EXPECT_DOUBLE_EQ(*c.lines.front().total_a, 150.0);
    EXPECT_DOUBLE_EQ(c.total_b, 130.0);
    // The four rows are the total pair, the group and its two leaves. This text uses a decimal
    // point, unlike the comma of the number texts tested in NumberTexts.
    EXPECT_EQ(budget_version_summary_text(static_cast<int>(c.lines.size()), c.pair_count, c.total_a, c.total_b),
              QStringLiteral("4/4 rows - A 150.00 - B 130.00 - diff +20.00"));
    EXPECT_EQ(budget_version_summary_text(1, 2, 1.0, 3.5), QStringLiteral("1/2 rows - A 1.00 - B 3.50 - diff -2.50"));

    // A nested group sums every non-group row below it, at any depth, once.
    const Json nested = version({group("2", "All"), group("21", "Walls"), leaf("2101", "Paint", 1, 7),
                                 leaf("22", "Roof", 1, 3)});
    const VersionComparison n = compare_budget_versions(nested, nested, QStringLiteral("all"));
    // Group 2 sums the leaves 7 and 3. Adding the subtotal of the inner group 21 as well would
    // count the 7 twice and give 17.
    EXPECT_DOUBLE_EQ(*line_of(n, "2")->total_a, 10.0);
    EXPECT_DOUBLE_EQ(n.total_a, 10.0);
}

TEST(BudgetVersions, CodeLessRowsCountExceptInOutsideWorkbooks)
{
    // A manual row without a code counts in the Budget tab's total, so it counts in the live budget
    // and in saved versions; an imported workbook's code-less rows may be its own subtotals.
    const JsonList rows = {leaf("2101", "Paint", 10, 10), leaf("", "Manual extra", 1, 1000)};
    struct Case
    {
        QString type;
        double total;
    };
    // The same rows are compared with themselves under each type, so only the type can change the
    // total: 100 + 1000 for the program's own versions, 100 for an outside workbook.
    for (const Case& c : {Case{"current", 1100.0}, Case{"saved", 1100.0}, Case{"external", 100.0}}) {
        const VersionComparison cmp = compare_budget_versions(version(rows, c.type), version(rows, c.type), "all");
        EXPECT_DOUBLE_EQ(cmp.total_a, c.total) << c.type.toStdString();
        // Being left out of the total does not hide the row: it is still listed, and it stands
        // last because it has no code.
        EXPECT_EQ(cmp.lines.back().description, QStringLiteral("Manual extra"));
    }
    // Without any code every row counts.
    const JsonList loose = {leaf("", "A", 1, 5), leaf("", "B", 1, 6)};
    // The code-less rows of an outside workbook are left out only where other rows have codes.
    // Here none has one, so 5 + 6 = 11 is counted even for "external".
    EXPECT_DOUBLE_EQ(compare_budget_versions(version(loose, "external"), version(loose), "all").total_a, 11.0);
}

TEST(BudgetVersions, FiltersShowAncestors)
{
    // A plays the newer version: rows found only in A count as added and rows found only in B as
    // removed. Plaster is the same on both sides, and the total row exists only in A.
    const Json a = version({group("21", "Walls"), leaf("2101", "Paint", 10, 10), leaf("2101000001", "New", 1, 5),
                            leaf("2102", "Plaster", 5, 10), leaf("2201", "Gone later", 1, 1),
                            vrow("", "Total", "", "", "", "", "")});
    const Json b = version({group("21", "Walls"), leaf("2101", "Paint", 10, 9), leaf("2102", "Plaster", 5, 10),
                            leaf("2301", "Removed", 1, 1)});
    struct Case
    {
        QString filter;
        QStringList codes;
    };
    // Ancestors come along with a match: "added" shows 21 and 2101 because 2101000001 is new below
    // them, though neither was added itself. The code "" is the total row. 2301 stands alone
    // because no row is its parent, and an unknown filter shows everything, as "all" does.
    for (const Case& c : {
             Case{"added", {"", "21", "2101", "2101000001", "2201"}},
             Case{"removed", {"2301"}},
             Case{"unit_price", {"21", "2101"}},
             Case{"changed", {"", "21", "2101", "2101000001", "2201", "2301"}},
             Case{"bogus", {"", "21", "2101", "2101000001", "2102", "2201", "2301"}},
         }) {
        const VersionComparison cmp = compare_budget_versions(a, b, c.filter);
        QStringList codes;
        for (const auto& line : cmp.lines)
            codes << line.code;
        EXPECT_EQ(codes, c.codes) << c.filter.toStdString();
    }
    // The total pair is shown by "Added rows" only when A has a total row and B has none.
    const VersionComparison both_totals = compare_budget_versions(a, a, "added");
    EXPECT_TRUE(both_totals.lines.empty());
}

// These texts use a decimal comma and no thousands separator. The sign of a difference follows the
// rounded figure, so 0.00001 at two decimals is "0,00" and not "+0,00".
TEST(BudgetVersions, NumberTexts)
{
    EXPECT_EQ(_budget_version_fmt(1234.5, 1), QStringLiteral("1234,5"));
    EXPECT_EQ(_budget_version_diff_fmt(20.0, 2), QStringLiteral("+20,00"));
    EXPECT_EQ(_budget_version_diff_fmt(-3.456, 2), QStringLiteral("-3,46"));
    EXPECT_EQ(_budget_version_diff_fmt(0.00001, 2), QStringLiteral("0,00"));
}

namespace {

// Maps each logical column to its place in the sheet, here one to one. A test that hides a column
// sets its entry to -1 and moves the later ones left.
std::array<int, vc_count> all_columns()
{
    std::array<int, vc_count> cols{};
    for (int c = 0; c < vc_count; ++c)
        cols[static_cast<std::size_t>(c)] = c;
    return cols;
}

// Leaving out the three B values makes an A-only row. A missing value is not a zero: it becomes an
// empty cell, which the formulas treat differently. The difference columns are left unset here,
// since the sheet plan works them out.
VersionSheetRow sheet_leaf(const QString& code, std::optional<double> qa, std::optional<double> ua,
                           std::optional<double> ta, std::optional<double> qb = std::nullopt,
                           std::optional<double> ub = std::nullopt, std::optional<double> tb = std::nullopt)
{
    VersionSheetRow row;
    row.code = code;
    row.description = QStringLiteral("Row ") + code;
    row.values[vc_qty_a] = qa;
    row.values[vc_unit_a] = ua;
    row.values[vc_total_a] = ta;
    row.values[vc_qty_b] = qb;
    row.values[vc_unit_b] = ub;
    row.values[vc_total_b] = tb;
    return row;
}

// Row and column count from 0, while the formulas count rows from 1, so row 4 here is the sheet's
// row 5. The result points into the given vector and is nullptr when the plan has no such cell.
const VersionSheetCell* cell_at(const std::vector<VersionSheetCell>& cells, int row, int col)
{
    for (const auto& cell : cells)
        if (cell.row == row && cell.col == col)
            return &cell;
    return nullptr;
}

} // namespace

TEST(BudgetVersionSheet, FormulaTextsOfRowFiveAndGroups)
{
    // Sheet rows: 2 group 21, 3 group 2101, 4 leaf 210101, 5 leaf 2102, 6 total.
    std::vector<VersionSheetRow> rows = {
        sheet_leaf("21", std::nullopt, std::nullopt, 0.0, std::nullopt, std::nullopt, 0.0),
        sheet_leaf("2101", std::nullopt, std::nullopt, 0.0, std::nullopt, std::nullopt, 0.0),
        sheet_leaf("210101", 2.0, 3.0, 6.0, 2.0, 2.0, 4.0),
        sheet_leaf("2102", 4.0, 2.5, 10.0),
        sheet_leaf("", std::nullopt, std::nullopt, 16.0, std::nullopt, std::nullopt, 4.0),
    };
    // Replaces the "Row " text that the helper wrote, so that the row with no code reads as the
    // project total.
    rows[4].description = QStringLiteral("Project total");
    // The header takes the first sheet row, so rows[i] lands on zero-based row i + 1: rows[3],
    // code 2102, is row 4 here and row 5 in the formulas.
    const auto cells = plan_budget_version_sheet(rows, all_columns());

    const auto* j5 = cell_at(cells, 4, vc_total_a);
    ASSERT_TRUE(j5);
    EXPECT_EQ(j5->formula, QStringLiteral("=IF(OR(D5=\"\",G5=\"\"),\"\",N(D5)*N(G5))"));
    EXPECT_DOUBLE_EQ(*j5->result, 10.0);
    const auto* k5 = cell_at(cells, 4, vc_total_b);
    EXPECT_EQ(k5->formula, QStringLiteral("=IF(OR(E5=\"\",H5=\"\"),\"\",N(E5)*N(H5))"));
    // The cell is still a formula, but with no B quantity or price it gives the empty text, so
    // there is no number to store as its result.
    EXPECT_FALSE(k5->result) << "an A-only row's Total B is the empty text";
    EXPECT_EQ(cell_at(cells, 4, vc_qty_diff)->formula, QStringLiteral("=IF(AND(D5=\"\",E5=\"\"),\"\",N(D5)-N(E5))"));
    EXPECT_EQ(cell_at(cells, 4, vc_unit_diff)->formula, QStringLiteral("=IF(AND(G5=\"\",H5=\"\"),\"\",N(G5)-N(H5))"));
    const auto* l5 = cell_at(cells, 4, vc_total_diff);
    // N() turns the empty text in K5 into 0, so the difference is 10 - 0. Subtracting the empty
    // text directly would give an error in the spreadsheet.
    EXPECT_EQ(l5->formula, QStringLiteral("=IF(AND(J5=\"\",K5=\"\"),\"\",N(J5)-N(K5))"));
    EXPECT_DOUBLE_EQ(*l5->result, 10.0) << "Total diff equals Total A";
    EXPECT_EQ(l5->number_format, QStringLiteral("+0.00;-0.00;0.00"));

    // 21 sums its direct children 2101 and 2102; 2101 sums 210101; the total sums the root 21.
    EXPECT_EQ(cell_at(cells, 1, vc_total_a)->formula, QStringLiteral("=SUM(J3,J5)"));
    // J3 holds 6 and J5 holds 10. Row 4 must stay out of this sum because J3 already contains it;
    // with J4 added the group would show 22.
    EXPECT_DOUBLE_EQ(*cell_at(cells, 1, vc_total_a)->result, 16.0);
    EXPECT_EQ(cell_at(cells, 2, vc_total_b)->formula, QStringLiteral("=SUM(K4)"));
    EXPECT_DOUBLE_EQ(*cell_at(cells, 2, vc_total_b)->result, 4.0);
    EXPECT_EQ(cell_at(cells, 5, vc_total_a)->formula, QStringLiteral("=SUM(J2)"));
    // The project total adds only the top-level rows, for the same reason: group 21 already holds
    // everything below it.
    EXPECT_DOUBLE_EQ(*cell_at(cells, 5, vc_total_a)->result, 16.0);
    EXPECT_EQ(cell_at(cells, 2, vc_qty_a)->kind, VersionSheetCell::Kind::empty);
}

TEST(BudgetVersionSheet, SumsSplitIntoRunsOfTwoHundred)
{
    std::vector<VersionSheetRow> rows;
    // All codes have four digits, so none is the beginning of another and every row is a top-level
    // row that the total must name one by one.
    for (int i = 0; i < 450; ++i)
        rows.push_back(sheet_leaf(QString::number(1000 + i), 1.0, 1.0, 1.0));
    rows.push_back(sheet_leaf("", std::nullopt, std::nullopt, 0.0));
    rows.back().description = QStringLiteral("Total");
    const auto cells = plan_budget_version_sheet(rows, all_columns());
    // The 450 leaves fill sheet rows 2 to 451, so the total is on row 452, which is 451 counted
    // from 0.
    const auto* total = cell_at(cells, 451, vc_total_a);
    ASSERT_TRUE(total);
    // Drops the leading "=" and splits at the plus signs between the SUM calls. A call with n
    // arguments has n - 1 commas, hence the + 1 below. Spreadsheet functions take at most 255
    // arguments, so one SUM of 450 cells would not be valid.
    const QStringList sums = total->formula.mid(1).split(QLatin1Char('+'));
    ASSERT_EQ(sums.size(), 3);
    EXPECT_EQ(sums[0].count(QLatin1Char(',')) + 1, 200);
    EXPECT_EQ(sums[1].count(QLatin1Char(',')) + 1, 200);
    EXPECT_EQ(sums[2].count(QLatin1Char(',')) + 1, 50);
    EXPECT_TRUE(sums[0].startsWith(QStringLiteral("SUM(J2,J3,")));
    EXPECT_TRUE(sums[2].endsWith(QStringLiteral("J451)")));
    EXPECT_DOUBLE_EQ(*total->result, 450.0);
}

TEST(BudgetVersionSheet, LumpSumsStayNumbersAndHiddenColumnsGetNoFormula)
{
    // A leaf whose stored total the product does not give keeps that total as a number, so the
    // sheet's totals are the table's.
    std::vector<VersionSheetRow> rows = {sheet_leaf("2101", 0.0, 0.0, 1000.0), sheet_leaf("2102", 3.0, 1.0 / 3.0, 1.0)};
    auto cells = plan_budget_version_sheet(rows, all_columns());
    const auto* lump = cell_at(cells, 1, vc_total_a);
    // For 2101 the product 0 × 0 is not the stored 1000, so a formula would lose the lump sum. For
    // 2102 the product 3 × 1/3 gives the stored 1, so that cell can be a formula.
    EXPECT_EQ(lump->kind, VersionSheetCell::Kind::number);
    EXPECT_DOUBLE_EQ(lump->number, 1000.0);
    EXPECT_EQ(cell_at(cells, 2, vc_total_a)->kind, VersionSheetCell::Kind::formula);

    // With Unit A hidden, Total A keeps its number and the columns after it move left.
    auto cols = all_columns();
    // -1 marks the column as not in the sheet. A product formula for Total A would then have no
    // price cell to point to.
    cols[vc_unit_a] = -1;
    for (int c = vc_unit_b; c < vc_count; ++c)
        cols[static_cast<std::size_t>(c)] = c - 1;
    // Assigning a new plan invalidates the pointer in lump, so it must not be read from here on.
    cells = plan_budget_version_sheet(rows, cols);
    EXPECT_EQ(cell_at(cells, 2, vc_total_a - 1)->kind, VersionSheetCell::Kind::number);
    EXPECT_EQ(cell_at(cells, 2, vc_total_diff - 1)->formula,
              QStringLiteral("=IF(AND(I3=\"\",J3=\"\"),\"\",N(I3)-N(J3))"));
}

TEST(BudgetVersionSheet, WrittenFileReadsBackWithResultsAndImportsAsVersion)
{
    // Every formula carries its result, so this program's own reader (which does not calculate) sees
    // the figures; the file then imports as a comparison version with non-zero totals.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cmp.xlsx"));
    std::vector<VersionSheetRow> rows = {
        sheet_leaf("21", std::nullopt, std::nullopt, 0.0),
        sheet_leaf("2101", 2.0, 3.0, 6.0, 2.0, 2.0, 4.0),
        sheet_leaf("2102", 0.0, 0.0, 1000.0),
    };
    {
        // The block ends the writer's life before the file is read back, so the reader sees a
        // complete file.
        WorkbookWriter writer(path);
        const int sheet = writer.add_sheet(QStringLiteral("Budget comparison"));
        // The headers must follow the order of the logical columns, since the cells below are
        // placed by that order.
        const QStringList headers = {"Code", "Description", "Unit", "Qty A", "Qty B", "Qty diff",
                                     "Unit A", "Unit B", "Unit diff", "Total A", "Total B", "Total diff"};
        for (int c = 0; c < headers.size(); ++c)
            writer.write_string(sheet, 0, c, headers[c]);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            writer.write_string(sheet, static_cast<int>(i) + 1, 0, rows[i].code);
            writer.write_string(sheet, static_cast<int>(i) + 1, 1, rows[i].description);
            // A text that looks like a formula is written as the unit, to check further down that
            // it comes back as plain text.
            writer.write_string(sheet, static_cast<int>(i) + 1, 2, QStringLiteral("=1+1"));
        }
        for (const auto& cell : plan_budget_version_sheet(rows, all_columns())) {
            // A formula whose result is the empty text goes through its own call, because it has
            // no number to pass along. Cells of the empty kind match no branch and are not
            // written.
            if (cell.kind == VersionSheetCell::Kind::number)
                writer.write_number(sheet, cell.row, cell.col, cell.number);
            else if (cell.kind == VersionSheetCell::Kind::formula && cell.result)
                writer.write_formula(sheet, cell.row, cell.col, cell.formula, {}, *cell.result);
            else if (cell.kind == VersionSheetCell::Kind::formula)
                writer.write_formula_text(sheet, cell.row, cell.col, cell.formula, QString());
        }
        writer.close();
    }
    const Workbook book = read_workbook(path);
    const Sheet& sheet = book.sheets.at(0);
    // The group's stored result is 6 + 1000 = 1006, so it includes the lump sum of 2102. The
    // formula read back has no leading "=".
    EXPECT_DOUBLE_EQ(sheet.value(1, vc_total_a).number, 1006.0);
    EXPECT_EQ(sheet.value(1, vc_total_a).formula, QStringLiteral("SUM(J3,J4)"));
    // Row 2101 has 6 in A and 4 in B. The row after it has no B values, so its Total B reads as an
    // empty text.
    EXPECT_DOUBLE_EQ(sheet.value(2, vc_total_diff).number, 2.0);
    EXPECT_TRUE(sheet.value(3, vc_total_b).to_text().isEmpty());
    EXPECT_EQ(sheet.value(1, vc_unit).text, QStringLiteral("=1+1"));
    EXPECT_TRUE(sheet.value(1, vc_unit).formula.isEmpty()) << "an imported text is never a formula";

    const auto imported = read_budget_version_workbook(book);
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->size(), 3u);
    // The import takes the A side of the comparison: the total comes from "Total A", and the
    // material price 3 from "Unit A", not the 2 of "Unit B".
    EXPECT_EQ((*imported)[0]["Total"], Json(1006.0));
    EXPECT_EQ((*imported)[1]["Material unit"], Json(3.0));
    EXPECT_EQ((*imported)[2]["Total"], Json(1000.0));
}

TEST(BudgetVersionSheet, RefusedWritesAreToldApart)
{
    struct Case
    {
        int error;
        WorkbookError::Kind kind;
    };
    // Missing permission, a busy file and a read-only file system count as refused. A missing path
    // and a full disk are failures of another kind.
    for (const Case& c : {Case{EACCES, WorkbookError::Kind::WriteRefused}, Case{EPERM, WorkbookError::Kind::WriteRefused},
                          Case{EBUSY, WorkbookError::Kind::WriteRefused}, Case{EROFS, WorkbookError::Kind::WriteRefused},
                          Case{ENOENT, WorkbookError::Kind::WriteFailed}, Case{ENOSPC, WorkbookError::Kind::WriteFailed}}) {
        EXPECT_EQ(workbook_write_error_kind(c.error), c.kind) << c.error;
    }
}

TEST(BudgetVersions, VersionsOfTheWrongShapeCompareWithoutCrashing)
{
    Json odd_rows = Json::object();
    odd_rows["rows"] = "not a list";
    Json mixed = Json::object();
    // Of these four entries only the third is an object, and even its code is a number and its
    // description an array.
    mixed["rows"] = Json::array({1, "x", Json::object({{"Code", 5}, {"Description", Json::array()}}), nullptr});
    for (const Json& v : {Json(), Json(3), odd_rows, mixed}) {
        const VersionComparison c = compare_budget_versions(v, mixed, "all");
        // The entries that are not objects yield no line, so at most the one object row can
        // appear. The label must have some text even for null or a plain number.
        EXPECT_LE(c.lines.size(), 1u);
        EXPECT_FALSE(budget_version_label(v).isEmpty());
    }
    // Only the object passes, although it is empty; the number and the text are dropped.
    EXPECT_EQ(valid_budget_versions({Json(1), Json::object(), Json("x")}).size(), 1u);
}
