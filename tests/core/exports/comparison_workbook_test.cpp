// The bid comparison's live sheet: the formulas of three offers over groups and the TOTAL row, with
// statistics on and off and a budget offer compared or not, SUM lists cut at 200, the file-name
// stem, and a sheet recalculated by LibreOffice and read back.

#include "kelvoran/exports/comparison_workbook.h"

#include "core/libreoffice_recalc.h"
#include "core/workbook_parts.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/procurement/bid_rows.h"
#include "kelvoran/procurement/comparison_table.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvoran::testing {
namespace {

using procurement::ComparisonModel;
using Kind = ComparisonSheetRow::Kind;

// The key comes from the code, the description and the same "m2" stored as the row's unit.
// three_offer_package reads it back to file each offer's price, so changing the unit here means
// changing it in both places.
Json leaf(const char* code, const char* description, double qty)
{
    Json row = Json::object();
    row["key"] = to_utf8(procurement::_row_key(code, description, "m2"));
    row["code"] = code;
    row["description"] = description;
    row["qty"] = qty;
    row["unit"] = "m2";
    row["row_type"] = "leaf";
    return row;
}

// Walls and Scaffold under 112, Roof under 117 (groups 1, 11, 112, 117 are made by the table).
// Alpha prices Walls at 0, Beta at 120 and Gamma not at all.
Json three_offer_package()
{
    const std::vector<Json> rows{leaf("1120000001", "Walls", 10.0), leaf("1120000002", "Scaffold", 2.0),
                                 leaf("1170000001", "Roof", 5.0)};
    // Totals are listed in the order of rows: Alpha's 50 belongs to Scaffold because both stand at
    // index 1. A 0.0 is a price of zero and nullopt is no price; the tests rely on that
    // difference.
    const std::vector<std::pair<const char*, std::vector<std::optional<double>>>> offers{
        {"Alpha", {0.0, 50.0, 200.0}},
        {"Beta", {120.0, 60.0, std::nullopt}},
        {"Gamma", {std::nullopt, 70.0, 300.0}}};
    Json package = Json::object();
    package["id"] = "pkg";
    package["name"] = "Walls / Phase 2: north";
    package["rows"] = Json::array();
    for (const Json& row : rows)
        package["rows"].push_back(row);
    package["offers"] = Json::array();
    // The comparison settings are left unset here. The tests add show_comparison_stats,
    // budget_offer_id or comparison_offer_ids to their own package when they need them.
    for (const auto& [supplier, totals] : offers) {
        Json offer = Json::object(
            {{"id", std::string("id-") + supplier}, {"supplier", supplier}, {"lines", Json::object()}});
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // An unpriced row gets no line at all in the offer, rather than a line with a zero or
            // null total.
            if (!totals[i])
                continue;
            // Lines are keyed by the row's key, so a price finds its row whatever the order. Both
            // unit prices are null, which leaves the total as the only price given.
            offer["lines"][rows[i]["key"].get<std::string>()] = Json::object({{"code", rows[i]["code"]},
                                                                              {"qty", rows[i]["qty"]},
                                                                              {"material_unit", nullptr},
                                                                              {"labor_unit", nullptr},
                                                                              {"total", *totals[i]}});
        }
        package["offers"].push_back(offer);
    }
    return package;
}

// Holds the written table and the sheet plan made from one package, so that a test can set them
// against each other. Index r of rows and texts is sheet row r + 2, because neither holds the
// header row: Walls at index 5 is row 7.
struct Built
{
    ComparisonModel model;
    ComparisonSheetLayout layout;
    std::vector<ComparisonSheetRow> rows;
    std::vector<QStringList> texts;
    std::map<QString, ComparisonSheetCell> cells; // by "E7"
};

// The table model has to come first, as its meta is what the sheet rows are made from and its cell
// texts are what the plan reads numbers from.
Built build(Json& package)
{
    Built built;
    built.model = procurement::build_comparison(package, nullptr);
    built.layout = comparison_sheet_layout(package);
    built.rows = comparison_sheet_rows(package, built.model.meta);
    for (const auto& row : built.model.cells) {
        QStringList texts;
        for (const auto& cell : row)
            texts.append(cell.text);
        built.texts.push_back(texts);
    }
    // Only planned cells enter the map, so a reference that is not in it means the table's text
    // stays as it was written.
    for (const ComparisonSheetCell& cell : plan_comparison_cells(built.layout, built.rows, built.texts))
        built.cells[_excel_cell_ref(cell.table_row, cell.column)] = cell;
    return built;
}

QString formula_at(const Built& built, const char* ref)
{
    const auto found = built.cells.find(QString::fromLatin1(ref));
    return found == built.cells.end() ? QStringLiteral("<none>") : found->second.formula;
}

// Sheet rows: 1 headers, 2 sections, 3 TOTAL, 4 group 1, 5 group 11, 6 group 112, 7 Walls,
// 8 Scaffold, 9 group 117, 10 Roof.
TEST(ComparisonWorkbook, ThreeOffersGetSumsStatisticsAndBudgetFormulas)
{
    Json package = three_offer_package();
    const Built built = build(package);
    // One section row, TOTAL, four groups and three leaves make nine. The assertion stops the test
    // here, before the indexing below could run past a shorter list.
    ASSERT_EQ(built.rows.size(), 9u);
    EXPECT_EQ(built.rows[4].kind, Kind::group);
    EXPECT_EQ(built.rows[4].code, "112");
    EXPECT_EQ(built.rows[5].kind, Kind::leaf);
    // The sheet's columns are the table's.
    EXPECT_EQ(built.layout.stats_column(), built.model.stats_column);
    EXPECT_EQ(built.layout.budget_percent_column(), built.model.budget_percent_column);
    EXPECT_EQ(built.layout.budget_value_column(), built.model.budget_offer_column);
    // Columns count from 0, so 4 is E, the first offer column. The package names no budget offer,
    // and the first offer takes that part.
    EXPECT_EQ(built.layout.selected_offer_column(), 4) << "Alpha is the budget offer and compared";

    const std::vector<std::pair<const char*, const char*>> expected{
        {"H7", "=IF(COUNT(E7,F7,G7)=0,\"\",MIN(E7,F7,G7))"},
        {"I7", "=IF(COUNT(E7,F7,G7)=0,\"\",MAX(E7,F7,G7))"},
        {"J7", "=IF(OR(H7=\"\",I7=\"\"),\"\",I7-H7)"},
        {"L7", "=IF(E7=\"\",\"\",E7*K7/100)"},
        {"E6", "=SUM(E7,E8)"},
        {"G9", "=SUM(G10)"},
        {"E4", "=SUM(E7,E8,E10)"},
        {"L6", "=SUM(L7,L8)"},
        {"K6", "=IFERROR(L6/E6*100,\"\")"},
        {"H6", "=IF(COUNT(E6,F6,G6)=0,\"\",MIN(E6,F6,G6))"},
        {"E3", "=SUM(E7,E8,E10)"},
        {"L3", "=SUM(L7,L8,L10)"},
        {"K3", "=IFERROR(L3/E3*100,\"\")"},
        {"H3", "=SUM(H7,H8,H10)"},
        {"J3", "=SUM(J7,J8,J10)"},
        // A leaf's percentage and quantity stay numbers for the formulas to use.
        {"K7", ""},
        {"C7", ""},
    };
    for (const auto& [ref, formula] : expected)
        EXPECT_EQ(formula_at(built, ref), QString::fromLatin1(formula)) << ref;
    // With no percentage given the budget stands at 100 % of the offer. K7 is the input that L7
    // multiplies by, so it must be a number and not the table's text.
    EXPECT_EQ(built.cells.at("K7").value, 100.0);
    EXPECT_EQ(built.cells.at("C7").value, 10.0);
    // at() would throw for a cell that was not planned, so its absence is checked with count().
    EXPECT_EQ(built.cells.count("E2"), 0u) << "the section row is left as written";

    // Results as the table's figures give them, for readers that do not calculate. The sheet's
    // lowest counts Alpha's 0 on Walls, which the table leaves out.
    EXPECT_EQ(built.cells.at("H7").value, 0.0);
    // Gamma has no price for Walls, so the highest is taken over 0 and 120, and the difference is
    // 120 - 0.
    EXPECT_EQ(built.cells.at("I7").value, 120.0);
    EXPECT_EQ(built.cells.at("J7").value, 120.0);
    // Four leading columns and three offers put the lowest at index 7, column H, and index 5 is
    // the Walls row.
    EXPECT_EQ(built.texts[5][4 + 3], "120,00") << "the table's own lowest leaves 0 out";
    // Alpha's leaves under group 1 give 0 + 50 + 200 = 250. Beta's total below is 120 + 60 = 180,
    // as it leaves Roof unpriced.
    EXPECT_EQ(built.cells.at("E4").value, 250.0);
    EXPECT_EQ(built.cells.at("F3").value, 180.0);
    EXPECT_FALSE(built.cells.at("L7").formula.isEmpty());
    // Roof's budget value is Alpha's 200 * 100 / 100. For TOTAL the percentage goes the other way,
    // from the sums: 250 / 250 * 100 = 100.
    EXPECT_EQ(built.cells.at("L10").value, 200.0);
    EXPECT_EQ(built.cells.at("K3").value, 100.0);
}

TEST(ComparisonWorkbook, StatisticsHiddenBudgetOfferNotComparedAndNoOffers)
{
    {
        Json package = three_offer_package();
        package["show_comparison_stats"] = false;
        const Built built = build(package);
        // A column that is not shown is reported as -1, which must not be used as an index.
        EXPECT_EQ(built.layout.stats_column(), -1);
        EXPECT_EQ(built.layout.budget_percent_column(), 7) << "Budget % follows the offers directly";
        EXPECT_EQ(built.model.budget_percent_column, 7);
        EXPECT_EQ(formula_at(built, "I7"), "=IF(E7=\"\",\"\",E7*H7/100)");
        EXPECT_EQ(formula_at(built, "H6"), "=IFERROR(I6/E6*100,\"\")");
        // Looks through every planned cell and not only the old statistics columns, because other
        // figures now stand in those.
        for (const auto& [ref, cell] : built.cells)
            EXPECT_FALSE(cell.formula.contains("MIN(") || cell.formula.contains("MAX(")) << ref.toStdString();
    }
    {
        // Gamma is the budget offer, but only Alpha and Beta are compared.
        Json package = three_offer_package();
        package["budget_offer_id"] = "id-Gamma";
        package["comparison_offer_ids"] = Json::array({"id-Alpha", "id-Beta"});
        const Built built = build(package);
        // The references below hold for exactly two offer columns, so the test stops if the
        // selection was not applied.
        ASSERT_EQ(built.layout.offer_count, 2);
        EXPECT_EQ(built.layout.selected_offer_column(), -1);
        // Columns: E Alpha, F Beta, G-I statistics, J Budget %, K Budget offer.
        EXPECT_EQ(formula_at(built, "K10"), "") << "a leaf keeps the table's budget value";
        // This is Gamma's own total for Roof. With no Gamma column in the sheet there is nothing
        // for a formula to refer to, so it is planned as a plain number.
        EXPECT_EQ(built.cells.at("K10").value, 300.0);
        EXPECT_EQ(formula_at(built, "J10"), "");
        // Group and TOTAL budget values still add up the leaves' fixed numbers, so they follow a
        // change made to one of those. SUM passes over empty cells, so K7 can stay in the list
        // though Gamma does not price Walls.
        EXPECT_EQ(formula_at(built, "K9"), "=SUM(K10)");
        EXPECT_EQ(formula_at(built, "K3"), "=SUM(K7,K8,K10)");
        EXPECT_EQ(formula_at(built, "J9"), "") << "no Budget % formula without the budget offer's column";
        EXPECT_EQ(formula_at(built, "J3"), "");
        // The compared offers alone feed the lowest: Gamma's prices are left out of it although
        // Gamma is the budget offer.
        EXPECT_EQ(formula_at(built, "G7"), "=IF(COUNT(E7,F7)=0,\"\",MIN(E7,F7))");
    }
    {
        Json package = three_offer_package();
        package["offers"] = Json::array();
        const Built built = build(package);
        EXPECT_TRUE(built.cells.empty()) << "no compared offer: the sheet is the table as written";
    }
    {
        // A table out of step with its package (statistics shown since the last rebuild) gets no
        // formulas in the wrong columns.
        Json package = three_offer_package();
        package["show_comparison_stats"] = false;
        Built built = build(package);
        // Shows that these rows and texts do give cells under their own layout, so the empty plan
        // below can only come from the changed one.
        ASSERT_FALSE(built.cells.empty());
        package["show_comparison_stats"] = true;
        // The new layout counts three statistics columns and expects Budget % at index 10, while
        // the texts were made with it at 7. The plan is then empty as a whole, not merely short of
        // some formulas.
        EXPECT_TRUE(plan_comparison_cells(comparison_sheet_layout(package), built.rows, built.texts).empty());
    }
}

TEST(ComparisonWorkbook, NumberPassEmptiesTextsAndSumsSplitAt200)
{
    // A typed text that is no number (a formula-like text too) leaves its cell empty.
    Json package = three_offer_package();
    Built built = build(package);
    // Indexes 4 and 5 of the Walls row are E7 and F7, the prices of Alpha and Beta.
    built.texts[5][4] = QStringLiteral("=HYPERLINK(\"x\")");
    built.texts[5][5] = QStringLiteral("12,5");
    // The map is emptied first; otherwise a cell missing from the second plan would still show its
    // result from the first.
    built.cells.clear();
    for (const ComparisonSheetCell& cell : plan_comparison_cells(built.layout, built.rows, built.texts))
        built.cells[_excel_cell_ref(cell.table_row, cell.column)] = cell;
    // E7 is still planned, with neither formula nor value. That is what blanks the typed text when
    // the cells are written over the table.
    EXPECT_EQ(built.cells.at("E7").formula, "");
    EXPECT_FALSE(built.cells.at("E7").value.has_value());
    // The comma is read as the decimal sign, as the table writes its figures.
    EXPECT_EQ(built.cells.at("F7").value, 12.5);
    EXPECT_EQ(built.cells.at("H7").value, 12.5) << "the emptied cell no longer counts";
    EXPECT_FALSE(built.cells.at("L7").value.has_value()) << "no budget value without the budget offer's";

    // One group over 450 leaves: three SUM terms of 200, 200 and 50 references.
    ComparisonSheetLayout layout;
    // One offer and no statistics leave E as the only price column, index 4.
    layout.offer_count = 1;
    layout.stats_shown = false;
    std::vector<ComparisonSheetRow> rows{{Kind::section, {}}, {Kind::total, {}}, {Kind::group, "9"}};
    // The first three rows, section, TOTAL and group, have five empty texts each. Their sums must
    // therefore come from the leaves.
    std::vector<QStringList> texts(3, QStringList(5, QString()));
    for (int i = 0; i < 450; ++i) {
        // Codes run from 90000 to 90449. All begin with the group's code 9, which places them in
        // that group.
        rows.push_back({Kind::leaf, QStringLiteral("9%1").arg(i, 4, 10, QLatin1Char('0'))});
        texts.push_back({QString(), QString(), QStringLiteral("1"), QString(), QStringLiteral("2")});
    }
    for (const ComparisonSheetCell& cell : plan_comparison_cells(layout, rows, texts)) {
        // Keeps the offer column of TOTAL and the group, table rows 1 and 2. Both cover the same
        // 450 leaves and so must have the same formula.
        if (cell.column != 4 || cell.table_row > 2)
            continue;
        EXPECT_EQ(cell.formula.count(QStringLiteral("SUM(")), 3) << cell.table_row;
        EXPECT_TRUE(cell.formula.startsWith(QStringLiteral("=SUM(E5,E6,"))) << cell.table_row;
        // Leaves start at sheet row 5, so the first 200 references end at E204, the next 200 run
        // from E205 to E404, and the last 50 end at E454. Excel takes at most 255 arguments in one
        // function, which a single SUM over this group would exceed.
        EXPECT_TRUE(cell.formula.contains(QStringLiteral(",E204)+SUM(E205,"))) << cell.table_row;
        EXPECT_TRUE(cell.formula.endsWith(QStringLiteral(",E454)"))) << cell.table_row;
        // 450 leaves at 2 each: the split must not drop or repeat a leaf at the seams.
        EXPECT_EQ(cell.value, 900.0);
    }
}

TEST(ComparisonWorkbook, FileNameStems)
{
    // A run of characters not allowed in file names becomes one underscore, a run of white space
    // one space, and dots and spaces at either end go. Inner dots stay, as in "_.._etc_passwd".
    // The stem is cut to 120 characters and trimmed again: 119 x and " .yz" are cut just after the
    // space, which then goes too. A stem with nothing left falls back to "bid_comparison".
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("Walls / Phase 2: north"), QStringLiteral("Walls _ Phase 2_ north")},
        {QString(), QStringLiteral("bid_comparison")},
        {QStringLiteral("   "), QStringLiteral("bid_comparison")},
        {QStringLiteral("..."), QStringLiteral("bid_comparison")},
        {QStringLiteral("  ..Roof <A>|\"B\"?*.. "), QStringLiteral("Roof _A_B_")},
        {QStringLiteral("a\\/\\b"), QStringLiteral("a_b")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("_.._etc_passwd")},
        {QStringLiteral("tabs\tand\nlines   here"), QStringLiteral("tabs and lines here")},
        {QStringLiteral("keep_under_score"), QStringLiteral("keep_under_score")},
        {QString(130, u'x'), QString(120, u'x')},
        {QString(119, u'x') + QStringLiteral(" .yz"), QString(119, u'x')},
    };
    for (const auto& [value, stem] : cases)
        EXPECT_EQ(_safe_export_filename(value), stem) << value.toStdString();
}

// Writes a real workbook and reads it back, which shows what the plan alone cannot: how formulas,
// cached results and blanks are stored. GoogleTest makes a new fixture object for each test, so
// the tests share no state through it.
class ComparisonWorkbookFile : public ::testing::Test
{
protected:
    TempHome home;

    // The table's texts as the table writer leaves them, then the comparison's cells over them.
    QString write(const Built& built, const std::vector<ComparisonSheetCell>& cells)
    {
        const QString path = home.home_file(QStringLiteral("comparison.xlsx"));
        WorkbookWriter writer(path);
        const int sheet = writer.add_sheet(QStringLiteral("Bid comparison"));
        for (std::size_t c = 0; c < built.model.headers.size(); ++c)
            writer.write_string(sheet, 0, static_cast<int>(c), built.model.headers[c].text);
        // Row 0 holds the headers, so table row r goes to r + 1. That is the same shift the
        // planned references use, with Walls at index 5 ending up in sheet row 7.
        for (std::size_t r = 0; r < built.texts.size(); ++r)
            for (int c = 0; c < built.texts[r].size(); ++c)
                writer.write_string(sheet, static_cast<int>(r) + 1, c, built.texts[r][c]);
        // Has to come after the strings, since a planned cell replaces the text below it, and one
        // without formula or value leaves the cell empty.
        write_comparison_cells(writer, sheet, cells, {});
        // The workbook must be closed before the path is handed back, because the callers open the
        // file at once.
        writer.close();
        return path;
    }
};

TEST_F(ComparisonWorkbookFile, FormulasAndTheirResultsReadBack)
{
    // The name starts like a formula and lands in a header, F1. It must come back as text with no
    // formula, so that a spreadsheet program shows it and does not evaluate it.
    Json package = three_offer_package();
    package["offers"][1]["supplier"] = "=cmd|' /C calc'!A0";
    const Built built = build(package);
    const QString path = write(built, plan_comparison_cells(built.layout, built.rows, built.texts));
    const Workbook book = read_workbook(path);
    const Sheet* sheet = book.sheet(QStringLiteral("Bid comparison"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->value(0, 5).kind, CellValue::Kind::Text);
    EXPECT_EQ(sheet->value(0, 5).text, "=cmd|' /C calc'!A0");
    EXPECT_TRUE(sheet->value(0, 5).formula.isEmpty());
    // Row and column count from 0 here, so (6, 7) is H7 and (2, 4) is E3.
    const CellValue low = sheet->value(6, 7);
    // The stored formula has no leading equals sign, unlike the planned one.
    EXPECT_EQ(low.formula, "IF(COUNT(E7,F7,G7)=0,\"\",MIN(E7,F7,G7))");
    EXPECT_EQ(low.kind, CellValue::Kind::Number);
    // Nothing has calculated the file yet: the 0 is the result that was stored next to the
    // formula.
    EXPECT_EQ(low.number, 0.0);
    EXPECT_EQ(sheet->value(2, 4).formula, "SUM(E7,E8,E10)");
    EXPECT_EQ(sheet->value(2, 4).number, 250.0);
    // Gamma does not price Walls: the number pass leaves its cell empty.
    EXPECT_TRUE(sheet->value(6, 6).is_empty());
    EXPECT_EQ(sheet->value(6, 2).kind, CellValue::Kind::Number);
    // Spreadsheet programs recalculate it on opening, and its figures show two decimals.
    EXPECT_TRUE(zip_part(path, "xl/workbook.xml").contains("fullCalcOnLoad=\"1\""));
    EXPECT_TRUE(zip_part(path, "xl/styles.xml").contains("formatCode=\"0.00\""));
}

TEST_F(ComparisonWorkbookFile, LibreOfficeRecalculatesLowestHighestAndAnEditedPercent)
{
    const QString soffice = find_soffice();
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: the recalculation check is skipped";
    Json package = three_offer_package();
    const Built built = build(package);
    std::vector<ComparisonSheetCell> cells = plan_comparison_cells(built.layout, built.rows, built.texts);
    // The user changes Scaffold's Budget % (K8) to 50 in the sheet; the cached results still say 100.
    bool edited = false;
    // Only the input cell changes. The cells that depend on it keep results worked out at 100 %,
    // so the figures checked below can appear only if LibreOffice really recalculates.
    for (ComparisonSheetCell& cell : cells)
        if (_excel_cell_ref(cell.table_row, cell.column) == "K8") {
            cell.value = 50.0;
            edited = true;
        }
    // Without this a plan lacking K8 would go on unedited and fail later with misleading figures.
    ASSERT_TRUE(edited);
    const QString file = write(built, cells);

    QString error;
    // LibreOffice gets a profile folder inside the test's home and does not use the user's own. An
    // empty path means the conversion failed, with the reason in error.
    const QString converted =
        convert_recalculated(soffice, home.home_file(QStringLiteral("lo_profile")), file,
                             QStringLiteral("xlsx"), home.home_file(QStringLiteral("converted")), &error);
    ASSERT_FALSE(converted.isEmpty()) << error.toStdString();
    const Workbook book = read_workbook(converted);
    ASSERT_FALSE(book.sheets.empty());
    const Sheet& sheet = book.sheets.front();
    // Reads by reference such as "H7". The kind is checked as well, so a cell holding an error or
    // text is reported with its content and not just as a wrong number. The parsed reference is
    // used unchecked, so pass only valid ones.
    auto number = [&sheet](const char* ref) {
        const auto at = parse_cell_reference(QString::fromLatin1(ref));
        const CellValue value = sheet.value(at->first, at->second);
        EXPECT_EQ(value.kind, CellValue::Kind::Number) << ref << " " << value.to_text().toStdString();
        return value.number;
    };
    // Walls: Alpha 0, Beta 120; the table showed 120 as both.
    EXPECT_DOUBLE_EQ(number("H7"), 0.0);
    EXPECT_DOUBLE_EQ(number("I7"), 120.0);
    EXPECT_DOUBLE_EQ(number("J7"), 120.0);
    // Scaffold at 50 % of Alpha's 50, and what it flows into.
    EXPECT_DOUBLE_EQ(number("L8"), 25.0);
    // Group 112 adds Walls at 0 and Scaffold at 25. Its percentage is then 25 / 50 * 100 = 50, as
    // Alpha's sum there is 0 + 50.
    EXPECT_DOUBLE_EQ(number("L6"), 25.0);
    EXPECT_DOUBLE_EQ(number("K6"), 50.0);
    // Roof keeps 100 %, so 0 + 25 + 200 = 225 for group 1 and for TOTAL, and 225 / 250 * 100 = 90.
    EXPECT_DOUBLE_EQ(number("L4"), 225.0);
    EXPECT_DOUBLE_EQ(number("L3"), 225.0);
    EXPECT_DOUBLE_EQ(number("K3"), 90.0);
    EXPECT_DOUBLE_EQ(number("E3"), 250.0);
    // TOTAL adds the best and worst price of each leaf, whoever offered it. The highest mixes
    // Beta's 120 with Gamma's 70 and 300, so it matches no single offer's total.
    EXPECT_DOUBLE_EQ(number("H3"), 0.0 + 50.0 + 200.0);
    EXPECT_DOUBLE_EQ(number("I3"), 120.0 + 70.0 + 300.0);
}

} // namespace
} // namespace kelvoran::testing
