// Returned supplier workbooks read into offer lines: workbooks written by the project's writer (and
// hand-made archives for what other programs write) read back by the real reader.

#include "kelvoran/procurement/offer_reading.h"

#include "kelvoran/exports/bid_attachments.h"
#include "kelvoran/procurement/bid_rows.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <cmath>
#include <limits>
#include <variant>

namespace kelvoran::procurement {
namespace {

using Cell = std::variant<std::monostate, const char*, double>;
using Rows = std::vector<std::vector<Cell>>;

// One sheet for write(). Rows are written from column 0, so a cell's place in its inner list is
// its column; a monostate leaves that cell unwritten, and an empty inner list leaves a blank row.
struct SheetSpec
{
    const char* name;
    Rows rows;
    int first_row = 0; // sheet row of rows[0]
};

// The workbooks a test makes go into a temporary directory that is removed with the fixture. gtest
// builds a new fixture for each TEST_F, so file names need to differ within one test alone.
class OfferReading : public ::testing::Test
{
protected:
    // Writes the sheets in the given order and returns the path of the closed file. `active` is a
    // zero-based position in `sheets`; a negative value makes no selection and leaves the writer's
    // default.
    QString write(const QString& name, const std::vector<SheetSpec>& sheets, int active = -1)
    {
        const QString file = dir.filePath(name);
        WorkbookWriter writer(file);
        for (const SheetSpec& spec : sheets) {
            const int sheet = writer.add_sheet(QString::fromUtf8(spec.name));
            for (std::size_t r = 0; r < spec.rows.size(); ++r)
                for (std::size_t c = 0; c < spec.rows[r].size(); ++c) {
                    const int row = spec.first_row + static_cast<int>(r);
                    const Cell& cell = spec.rows[r][c];
                    // get_if gives null for the alternative the cell does not hold, so a monostate
                    // fails both branches and writes nothing. That keeps a missing cell distinct
                    // from an empty text or a 0.
                    if (const auto* text = std::get_if<const char*>(&cell))
                        writer.write_string(sheet, row, static_cast<int>(c), QString::fromUtf8(*text));
                    else if (const auto* number = std::get_if<double>(&cell))
                        writer.write_number(sheet, row, static_cast<int>(c), *number);
                }
        }
        if (active >= 0)
            writer.activate(active);
        // Closed before the path is returned, because callers hand the path straight to the
        // reader.
        writer.close();
        return file;
    }

    // Puts raw bytes on disk under a workbook's name. `out` is closed by its destructor on return,
    // so the bytes are flushed before a caller reads the file.
    QString write_bytes(const QString& name, const QByteArray& bytes)
    {
        const QString file = dir.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }

    // Turns the outcome of a read into a text that can be compared. Only OfferReadError is caught:
    // another exception type escapes and fails the test. The "(no error)" text keeps a successful
    // read apart from an error with an empty message.
    static QString error_of(const QString& file, const QString& supplier = {})
    {
        try {
            _read_offer_lines(file, supplier);
        } catch (const OfferReadError& error) {
            return error.message();
        }
        return QStringLiteral("(no error)");
    }

    QTemporaryDir dir;
};

// Finds a line by building its key with _row_key, so tests can give the description and unit in
// their own spelling. The contains check comes first because a const Json must not be indexed with
// a key it lacks; a missing line comes back as null.
Json line_of(const Json& lines, const char* code, const char* description, const char* unit)
{
    const std::string key = _row_key(QString::fromUtf8(code), QString::fromUtf8(description), QString::fromUtf8(unit))
                                .toStdString();
    return lines.contains(key) ? lines[key] : Json();
}

TEST_F(OfferReading, ARequestWorkbookWithPricesFilledIn)
{
    // The layout the program sends, with a title above it and the supplier's prices typed in; the
    // totals as a spreadsheet program stores them.
    const QString file = write(QStringLiteral("returned.xlsx"),
                               {{"Codes",
                                 {{"Bid request"},
                                  {},
                                  {"Code", "Description", "Qty", "Unit", "Material unit", "Labor unit", "Material (EUR)",
                                   "Labor (EUR)", "Total (EUR)", "Comment"},
                                  {"1", "  Ehitus  "},
                                  {"1170000001", "Walls   plastered", 10.0, "m2", 12.5, 3.0, 125.0, 30.0, 155.0},
                                  {"1170000002", "Doors", 3.0, "pcs", 100.0, std::monostate{}, 300.0, std::monostate{},
                                   300.0, "no labour"},
                                  {"1170000003", "Roof", 1.0, "m2"},
                                  {std::monostate{}, "Total", std::monostate{}, std::monostate{}, std::monostate{},
                                   std::monostate{}, 425.0, 30.0, 455.0}}}});
    const Json lines = _read_offer_lines(file);
    // Eight sheet rows, three lines: the title, the blank row and the header give none, nor do the
    // group row "1" without quantity and unit and the total row without a code.
    ASSERT_EQ(lines.size(), 3u);
    // The key is code, description and unit joined by "||", in lower case and with runs of blanks
    // collapsed. The stored description below has its blanks collapsed too but keeps its capitals.
    EXPECT_EQ(lines.begin().key(), "1170000001||walls plastered||m2");
    const Json walls = line_of(lines, "1170000001", "Walls plastered", "m2");
    // The whole object is compared, so an extra field would fail as well: the material and labor
    // totals, 125 and 30, are not kept in the line. The total is 10 * 12.5 + 10 * 3 = 155.
    EXPECT_EQ(walls, Json::parse(R"({"code": "1170000001", "description": "Walls plastered", "qty": 10.0,
        "unit": "m2", "material_unit": 12.5, "labor_unit": 3.0, "total": 155.0})"));
    const Json doors = line_of(lines, "1170000002", "Doors", "pcs");
    EXPECT_EQ(doors["material_unit"], 100.0);
    // The labor column exists but the cell is empty, so the price is null and not 0. A missing
    // price and a price of 0 are different answers.
    EXPECT_TRUE(doors["labor_unit"].is_null());
    EXPECT_EQ(doors["total"], 300.0);
    // A row with quantity and unit is a line even when the supplier priced nothing.
    const Json roof = line_of(lines, "1170000003", "Roof", "m2");
    EXPECT_TRUE(roof["material_unit"].is_null());
    EXPECT_TRUE(roof["total"].is_null());
}

TEST_F(OfferReading, AReturnedWorkbookSavedByLibreOffice)
{
    // The request layout with prices typed in, a heading row, a supplier's own description and the
    // total row, saved by LibreOffice Calc (its shared strings, styles and number cells).
    const QString file = QStringLiteral(MORVALEN_TEST_DATA_DIR "/procurement/returned_offer_saved_by_libreoffice.xlsx");
    // Fatal, so a missing data file is reported as such and not as a read error further down.
    ASSERT_TRUE(QFile::exists(file));
    const Json lines = _read_offer_lines(file, QStringLiteral("Acme"));
    QStringList keys;
    for (const auto& [key, value] : lines.items())
        keys << QString::fromStdString(key);
    // Comparing the list checks the order of the lines as well as their number. The second key
    // holds the supplier's own wording, since keys are made from what the returned sheet says.
    EXPECT_EQ(keys, (QStringList{"1170000001||walls||m2", "1170000002||doors steel||pcs"}));
    EXPECT_EQ(line_of(lines, "1170000001", "Walls", "m2"), Json::parse(R"({"code": "1170000001",
        "description": "Walls", "qty": 10.0, "unit": "m2", "material_unit": 12.5, "labor_unit": 3.0, "total": 155.0})"));
    const Json doors = line_of(lines, "1170000002", "Doors steel", "pcs");
    EXPECT_EQ(doors["qty"], 3.0);
    EXPECT_EQ(doors["total"], 360.0);
}

TEST_F(OfferReading, TheProgramsOwnRequestWorkbookReadsBackLineByLine)
{
    // The writer takes entries with "name" and "quantity", while the lines read back have
    // "description" and "qty"; the round trip goes through the sheet's headings.
    const std::vector<Json> entries = Json::parse(R"([
        {"code": "1170000001", "name": "Walls", "quantity": 10, "unit": "m2"},
        {"code": "1170000002", "name": "Doors", "quantity": 3, "unit": "pcs"}
    ])").get<std::vector<Json>>();
    const QString file = dir.filePath(QStringLiteral("request.xlsx"));
    write_supplier_budget_workbook(file, entries, {{QStringLiteral("117"), QStringLiteral("Walls and doors")}},
                                   QStringLiteral("EUR"));
    const Json lines = _read_offer_lines(file, QStringLiteral("Acme"));
    // The group name handed to the writer for 117 must not come back as a line of its own.
    ASSERT_EQ(lines.size(), 2u);
    const Json walls = line_of(lines, "1170000001", "Walls", "m2");
    EXPECT_EQ(walls["qty"], 10.0);
    // Unpriced: no unit prices; the total formula's stored result is the 0 the writer cached.
    EXPECT_TRUE(walls["material_unit"].is_null());
    EXPECT_EQ(walls["total"], 0.0);
}

TEST_F(OfferReading, EstonianHeadingsUnitPriceAloneAndTheTotalRule)
{
    const QString file = write(
        QStringLiteral("eesti.xlsx"),
        {{"Pakkumine",
          {{"Code", "Name", "Quantity", "Unit", "Materjali ühikhind (€)", "Töö ühikhind (€)", "Materjal kokku", "Kokku"},
           {"A1", "Plaat", 2.0, "m2", 4.0, 1.5, 8.0, 11.0},
           {"A2", "Liim", 1.0, "kg", std::monostate{}, std::monostate{}, std::monostate{}, "12,5"}}}});
    const Json first = _read_offer_lines(file);
    // "Materjal kokku" and "Kokku" both contain the word for a total, and the line takes the
    // second: 2 * 4 + 2 * 1.5 = 11, not the material's 8.
    EXPECT_EQ(line_of(first, "A1", "Plaat", "m2"), Json::parse(R"({"code": "A1", "description": "Plaat",
        "qty": 2.0, "unit": "m2", "material_unit": 4.0, "labor_unit": 1.5, "total": 11.0})"));
    // The total is a text cell with a decimal comma and is still read as a number. Empty unit
    // prices do not keep the row's total from being read.
    EXPECT_EQ(line_of(first, "A2", "Liim", "kg")["total"], 12.5);

    // Only the tab selected when saved is read: the second one here. A single price goes to
    // material with no labour; without a total column the two totals add up when both are there.
    const QString second = write(QStringLiteral("eesti2.xlsx"),
                                 {{"Cover", {{"Dear customer"}}},
                                  {"Teine",
                                   {{"Code", "Hind km-ta", "Description", "Qty", "Unit", "Material total", "Labour total"},
                                    {"B1", 7.0, "Värv", 3.0, "l", 20.0, 1.0},
                                    {"B2", std::monostate{}, "Pintsel", 1.0, "tk", 5.0, std::monostate{}}}}},
                                 1);
    const Json lines = _read_offer_lines(second);
    ASSERT_EQ(lines.size(), 2u);
    const Json paint = line_of(lines, "B1", "Värv", "l");
    EXPECT_EQ(paint["material_unit"], 7.0);
    EXPECT_EQ(paint["labor_unit"], 0.0);
    // There is no overall total column, so the total is 20 + 1 = 21.
    EXPECT_EQ(paint["total"], 21.0);
    // The material total of 5 is there but the labour total is not. A sum of one part would pass
    // for the full price, so the total stays null.
    EXPECT_TRUE(line_of(lines, "B2", "Pintsel", "tk")["total"].is_null());
    // With the cover sheet selected there is no header to find.
    const QString cover = write(QStringLiteral("cover.xlsm"),
                                {{"Cover", {{"Dear customer"}}}, {"Teine", {{"Code", "Description"}, {"B1", "x", 1.0}}}}, 0);
    // The second sheet has a usable header, yet the read fails: the reader does not go on to
    // another tab when the selected one has none.
    EXPECT_EQ(error_of(cover), "Could not find a header row with Code and Description columns.");
}

TEST_F(OfferReading, HeaderRowSearchAndColumnLookups)
{
    // Row 12 is the last one searched.
    Rows rows = {{"Code", "Description", "Qty", "Unit", "Total"}, {"1", "Leaf", 2.0, "m", 9.0}};
    // first_row is zero-based, so 11 puts the header on row 12 and the leaf on row 13. The limit
    // bounds the search for the header and not the rows read after it.
    EXPECT_EQ(_read_offer_lines(write(QStringLiteral("r12.xlsx"), {{"S", rows, 11}})).size(), 1u);
    // The same rows one lower: the header is now on row 13 and is not found.
    EXPECT_EQ(error_of(write(QStringLiteral("r13.xlsx"), {{"S", rows, 12}})),
              "Could not find a header row with Code and Description columns.");
    // "Code" alone, or a code heading that is not exactly "code", is no header.
    EXPECT_EQ(error_of(write(QStringLiteral("nodesc.xlsx"), {{"S", {{"Code", "Text"}, {"1", "x", 1.0, "m"}}}})),
              "Could not find a header row with Code and Description columns.");
    EXPECT_EQ(error_of(write(QStringLiteral("codes.xlsx"), {{"S", {{"Codes", "Name"}, {"1", "x", 1.0, "m"}}}})),
              "Could not find a header row with Code and Description columns.");

    // Equal headings: the rightmost column is read.
    const Json twice = _read_offer_lines(write(
        QStringLiteral("twice.xlsx"), {{"S", {{"Code", "Name", "Qty", "Unit", "Qty"}, {"1", "Leaf", 2.0, "m", 5.0}}}}));
    // Both columns are headed "Qty" and hold 2 and 5. A later column replaces an earlier one of
    // the same heading, so 5 is read.
    EXPECT_EQ(line_of(twice, "1", "Leaf", "m")["qty"], 5.0);

    // Without a heading that is exactly "unit" the first one containing it serves: here the
    // material unit price, so the line's unit is that price and its key another.
    const Json no_unit = _read_offer_lines(write(QStringLiteral("nounit.xlsx"),
                                                 {{"S", {{"Code", "Description", "Qty", "Material unit price", "Measure"},
                                                         {"1", "Leaf", 2.0, 4.5, "m"}}}}));
    ASSERT_EQ(no_unit.size(), 1u);
    // The number 4.5 is turned into text to serve as the unit. "Measure" is not recognised as a
    // unit heading, so its "m" appears nowhere in the key.
    EXPECT_EQ(no_unit.begin().key(), "1||leaf||4.5");
    // Serving as the unit does not use the column up: it still gives the material price.
    EXPECT_EQ(no_unit.begin().value()["material_unit"], 4.5);
}

TEST_F(OfferReading, RowRulesCodesAsNumbersAndRepeatedRows)
{
    const Json lines = _read_offer_lines(
        write(QStringLiteral("rows.xlsx"),
              {{"S",
                {{"Code", "Description", "Qty", "Unit", "Total"},
                 {1.1, "Stored as a number", 1.0, "m", 1.0},
                 {1170000001.0, "Long number code", 1.0, "m", 2.0},
                 {0.0, "Zero code", 1.0, "m", 3.0},
                 {"5", std::monostate{}, 1.0, "m", 4.0},
                 {"6", "Heading without quantity or unit"},
                 {"7", "Unit without quantity", std::monostate{}, "m", 5.0},
                 {"8", "Twice", 1.0, "m", 6.0},
                 {"9", "Between", 1.0, "m", 7.0},
                 {"8", "  TWICE ", 2.0, "M", 8.0}}}}));
    QStringList keys;
    for (const auto& [key, value] : lines.items())
        keys << QString::fromStdString(key);
    // Three rows give no line: the one with code 0, the one without a description and the one with
    // neither quantity nor unit. Codes stored as numbers become plain text, 1.1 as "1.1" and
    // 1170000001.0 without a decimal part or an exponent.
    EXPECT_EQ(keys, (QStringList{"1.1||stored as a number||m", "1170000001||long number code||m",
                                 "7||unit without quantity||m", "8||twice||m", "9||between||m"}));
    // A unit alone is enough to make the row a line; the missing quantity is null rather than 0.
    EXPECT_TRUE(line_of(lines, "7", "Unit without quantity", "m")["qty"].is_null());
    // The lower of two equal keys wins, in the place of the first, with its own letters.
    const Json twice = line_of(lines, "8", "twice", "m");
    // The units "m" and "M" and the two spellings of the description fold into one key. Outer
    // blanks are removed from the stored description while its capitals stay.
    EXPECT_EQ(twice["description"], "TWICE");
    EXPECT_EQ(twice["total"], 8.0);
}

TEST_F(OfferReading, TypedNumbersAreFiniteOrNone)
{
    // A text typed into a number cell and what the reader must make of it; an empty value means
    // the field is null.
    struct Case
    {
        const char* text;
        std::optional<double> value;
    };
    // In "1,234.50" the comma separates thousands because a point follows, while in "1 234,50" and
    // "12,5" it is the decimal mark. 1e309 is written correctly but lies above the largest double,
    // about 1.8e308, so it counts as no number. The last text fails because of the currency sign
    // after the number.
    const Case cases[] = {
        {"12,5", 12.5},  {"2 500", 2500.0}, {"1,234.50", 1234.5}, {"1 234,50", 1234.5}, {" -3 ", -3.0},
        {"nan", {}},     {"inf", {}},       {"-Infinity", {}},    {"1e999", {}},       {"1e309", {}},
        {"abc", {}},     {"", {}},          {"12,5 €", {}},
    };
    // One row per case, its code the case's number (kept alive for the writer).
    std::vector<std::string> codes;
    // The list must be complete before its c_str() pointers go into `rows`: a later push_back
    // could move the strings and leave those pointers dangling.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        codes.push_back(std::to_string(i + 1));
    Rows rows = {{"Code", "Description", "Qty", "Unit", "Material unit", "Labor unit", "Total"}};
    // The same text goes into the four number columns, so one row checks that they follow the same
    // parsing rule. The unit "m" keeps the row a line when the quantity is unreadable.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rows.push_back({codes[i].c_str(), "Row", cases[i].text, "m", cases[i].text, cases[i].text, cases[i].text});
    const Json lines = _read_offer_lines(write(QStringLiteral("typed.xlsx"), {{"S", rows}}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Json line = line_of(lines, codes[i].c_str(), "Row", "m");
        // Fatal, because the checks below index the line, which they cannot do on the null that
        // line_of gives for a missing key.
        ASSERT_TRUE(line.is_object()) << cases[i].text;
        for (const char* key : {"qty", "material_unit", "labor_unit", "total"}) {
            if (cases[i].value)
                EXPECT_EQ(line[key], *cases[i].value) << cases[i].text << " " << key;
            else
                EXPECT_TRUE(line[key].is_null()) << cases[i].text << " " << key;
        }
    }

    // Number cells that are not finite, and a formula whose result the file does not hold, are no
    // value either (the writer refuses the former, so the sheet is made as the reader would).
    Sheet sheet;
    auto text = [](const char* t) {
        CellValue v;
        v.kind = CellValue::Kind::Text;
        v.text = QString::fromUtf8(t);
        return v;
    };
    auto number = [](double d) {
        CellValue v;
        v.kind = CellValue::Kind::Number;
        v.number = d;
        return v;
    };
    // The formula text is set and nothing else, which stands for a cell without a stored result.
    // C2*E2 is quantity times material price in this layout; the reader does not calculate it.
    CellValue formula;
    formula.formula = QStringLiteral("C2*E2");
    sheet.rows.push_back({0, {{0, text("Code")}, {1, text("Description")}, {2, text("Qty")}, {3, text("Unit")},
                              {4, text("Material unit")}, {5, text("Total")}}});
    sheet.rows.push_back({1, {{0, text("1")}, {1, text("Row")}, {2, number(std::numeric_limits<double>::infinity())},
                              {3, text("m")}, {4, number(std::nan(""))}, {5, formula}}});
    // Goes in behind the file reading, with the same rules for header and rows. The sheet has no
    // labor column, and labor_unit must be null here as well.
    const Json line = line_of(read_offer_lines_from_sheet(sheet), "1", "Row", "m");
    for (const char* key : {"qty", "material_unit", "labor_unit", "total"})
        EXPECT_TRUE(line[key].is_null()) << key;
}

// In this layout the supplier columns stand between "Budget" and "Lowest", and the supplier's name
// picks the one that gives the total.
TEST_F(OfferReading, AReturnedComparisonWorkbookTakesTheSuppliersColumn)
{
    const std::vector<SheetSpec> sheets = {
        {"Comparison",
         {{"Code", "Description", "Qty", "Unit", "Budget", "Acme Ehitus", "Beta OÜ", "Lowest", "Highest", "Difference"},
          {std::monostate{}, "Bid package: Walls"},
          {"1", "Ehitus"},
          {"1170000001", "Walls", 10.0, "m2", 90.0, 100.0, 120.0, 100.0, 120.0, 20.0},
          {"1170000002", "Doors", 3.0, "pcs", 40.0, std::monostate{}, 50.0, 50.0, 50.0, 0.0},
          {"TOTAL", std::monostate{}, std::monostate{}, std::monostate{}, 130.0, 100.0, 170.0}}}};
    const QString file = write(QStringLiteral("comparison.xlsx"), sheets);
    // The name is matched without regard to case, including the letter Ü outside ASCII.
    const Json beta = _read_offer_lines(file, QStringLiteral("beta oü"));
    // The package title, the group row "1" and the TOTAL row, which has no description, quantity
    // or unit, give no lines.
    ASSERT_EQ(beta.size(), 2u);
    EXPECT_EQ(line_of(beta, "1170000001", "Walls", "m2")["total"], 120.0);
    // Part of the heading is enough: "Acme" finds "Acme Ehitus".
    const Json acme = _read_offer_lines(file, QStringLiteral("Acme"));
    EXPECT_EQ(line_of(acme, "1170000001", "Walls", "m2")["total"], 100.0);
    // Acme has no price for the doors: the first offer column holding a number answers.
    EXPECT_EQ(line_of(acme, "1170000002", "Doors", "pcs")["total"], 50.0);
    // Without a supplier name the first offer column answers, giving 100. The budget of 90 to its
    // left is not taken for an offer.
    const Json nobody = _read_offer_lines(file);
    EXPECT_EQ(line_of(nobody, "1170000001", "Walls", "m2")["total"], 100.0);
}

TEST_F(OfferReading, FilesThatAreNoWorkbookGiveTheReadersError)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // The names all end in .xlsx, so it is the content that has to be refused. The locked file is
    // 8 signature bytes and 504 zeros, 512 bytes in all, the size of a compound file's header.
    const std::vector<Case> cases = {
        {"prices.xlsx", "Code;Description;Qty\n1;Walls;10\n"},
        {"drawing.xlsx", "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n"},
        // An encrypted workbook is an OLE compound file, not a zip archive.
        {"locked.xlsx", QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0')},
        {"empty.xlsx", QByteArray()},
    };
    for (const Case& c : cases) {
        // The wording is left open here; a refusal must have some text, since an empty message
        // would tell the user nothing.
        const QString message = error_of(write_bytes(QString::fromLatin1(c.name), c.bytes));
        EXPECT_FALSE(message.isEmpty()) << c.name;
        EXPECT_NE(message, "(no error)") << c.name;
    }
    EXPECT_NE(error_of(dir.filePath(QStringLiteral("missing.xlsx"))), "(no error)");

    // A zip bomb: the sheet part inflates past what an offer may hold, and reading stops there.
    const QString bomb = dir.filePath(QStringLiteral("bomb.xlsx"));
    {
        int code = 0;
        zip_t* archive = zip_open(QFile::encodeName(bomb).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_NE(archive, nullptr);
        // These three parts are the chain a reader follows to the sheet: the package relationships
        // name the workbook, and the workbook's own relationships turn rId1 into
        // worksheets/sheet1.xml. With one missing, the read would fail before it reached the large
        // part.
        const QByteArray rels =
            R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
        const QByteArray workbook =
            R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
            R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
        const QByteArray workbook_rels =
            R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
        // The filler is blanks, which are legal between XML elements, so the part is well formed
        // and differs from an empty sheet only in its size. It is at least 1024 bytes over the
        // limit for one part.
        const QByteArray sheet = QByteArray("<worksheet><sheetData>") +
                                 QByteArray(offer_workbook_limits().max_part_bytes + 1024, ' ') +
                                 QByteArray("</sheetData></worksheet>");
        // Pointers to the byte arrays, not copies. With a last argument of 0 zip_source_buffer
        // does not take over or copy the data, and libzip reads it in zip_close, so the arrays
        // must live until then.
        for (const auto& [part, bytes] : std::vector<std::pair<const char*, const QByteArray*>>{
                 {"_rels/.rels", &rels},
                 {"xl/workbook.xml", &workbook},
                 {"xl/_rels/workbook.xml.rels", &workbook_rels},
                 {"xl/worksheets/sheet1.xml", &sheet}}) {
            zip_source_t* source = zip_source_buffer(archive, bytes->constData(), bytes->size(), 0);
            const zip_int64_t index = zip_file_add(archive, part, source, ZIP_FL_ENC_UTF_8);
            ASSERT_GE(index, 0);
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
        }
        // The compressing and writing happen here; before this call there is no finished archive
        // to read.
        ASSERT_EQ(zip_close(archive), 0);
    }
    // Repeated blanks deflate to almost nothing, so the file on disk is under 1 MiB. Its size
    // gives no hint of what it inflates to.
    EXPECT_LT(QFileInfo(bomb).size(), 1024 * 1024);
    const QString message = error_of(bomb);
    EXPECT_NE(message, "(no error)");
    // A sheet read to its end would have no header and give this message. Another message shows
    // that the read was stopped by something else.
    EXPECT_NE(message, "Could not find a header row with Code and Description columns.");
}

TEST(OfferRows, RowsTheSupplierAddedJoinThePackageUnderTheirGroups)
{
    // The second leaf has neither "key" nor "row_type", so it has to be matched through its code,
    // description and unit. The last two entries, a total row and a text, are not leaves.
    Json package = Json::parse(R"({
        "rows": [
            {"key": "1||ehitus||", "code": "1", "description": "Ehitus", "qty": 0.0, "unit": "", "row_type": "group"},
            {"key": "1170000001||walls||m2", "code": "1170000001", "description": "Walls", "qty": 10, "unit": "m2",
             "row_type": "leaf"},
            {"code": "1170000002", "description": "Doors", "qty": 3, "unit": "pcs"},
            {"code": "", "row_type": "total"},
            "not a row"
        ]
    })");
    const Json lines = Json::parse(R"({
        "1170000001||walls||m2": {"code": "1170000001", "description": "Walls", "qty": 12, "unit": "m2"},
        "1170000002||doors||pcs": {"code": "1170000002", "description": "Doors", "qty": 3, "unit": "pcs"},
        "1170000001||walls, changed||m2": {"code": "1170000001", "description": "Walls, changed", "qty": 11,
                                           "unit": "m2"},
        "2210000001||fence||m": {"code": "2210000001", "description": "Fence", "qty": null, "unit": "m"}
    })");
    // Two of the four lines are new. Walls matches although the quantity is 12 against 10, because
    // the quantity is not part of the key; "Walls, changed" has the same code but another key and
    // so counts as new.
    EXPECT_EQ(_add_unmatched_offer_rows_to_package(package, lines, QStringLiteral(" Acme "), nullptr), 2);
    const Json& rows = package["rows"];
    QStringList codes;
    for (const Json& row : rows)
        codes << _clean_text(row["code"]);
    // Group rows anew for every leaf (the old one went with the total row); then the leaves.
    EXPECT_EQ(codes, (QStringList{"1", "11", "117", "2", "22", "221", "1170000001", "1170000002", "1170000001",
                                  "2210000001"}));
    // Index 8 is the first added row, after six group rows and two old leaves. The supplier's name
    // is stored without its outer blanks, and "source" marks the row as not part of the original
    // request.
    EXPECT_EQ(rows[8], Json::parse(R"({"key": "1170000001||walls, changed||m2", "code": "1170000001",
        "description": "Walls, changed", "qty": 11.0, "unit": "m2", "row_type": "leaf", "source": "supplier_added",
        "source_supplier": "Acme"})"));
    // The supplier gave no quantity. A package row stores 0 for that, where the offer line has
    // null.
    EXPECT_EQ(rows[9]["qty"], 0.0);

    // A second import of the same lines adds nothing and leaves the rows as they are.
    const Json before = package;
    // The rows added for Acme now match by key, so Beta's identical lines are not new and the
    // recorded source_supplier stays Acme.
    EXPECT_EQ(_add_unmatched_offer_rows_to_package(package, lines, QStringLiteral("Beta"), nullptr), 0);
    EXPECT_EQ(package, before);
    // Rows that are not a list are left as they are, with 0 reported, rather than replaced by an
    // empty list.
    Json odd = Json::parse(R"({"rows": 7})");
    EXPECT_EQ(_add_unmatched_offer_rows_to_package(odd, Json::object(), QStringLiteral("x"), nullptr), 0);
    EXPECT_EQ(odd, Json::parse(R"({"rows": 7})"));

    // The import time is passed in, which lets the stored text be compared exactly.
    const Json offer = make_imported_offer(QStringLiteral("Acme"), QStringLiteral("/tmp/a.xlsx"), lines,
                                           QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    QStringList keys;
    for (const auto& [key, value] : offer.items())
        keys << QString::fromStdString(key);
    EXPECT_EQ(keys, (QStringList{"id", "supplier", "file", "imported_at", "lines"}));
    EXPECT_EQ(offer["imported_at"], "2030-01-02 03:04:05");
    EXPECT_EQ(_clean_text(offer["id"]).size(), 32);
}

} // namespace
} // namespace kelvoran::procurement
