/*
 * Writes quotes to xlsx files in a temporary home and checks the cells, formulas, layout and logo
 * that end up in them. Most tests go through write_and_read, which writes the workbook, reads it
 * back and leaves its path in the fixture, so that what the reader does not return can be looked
 * up in the raw XML with zip_part. Expected cell addresses follow from the row order of
 * sample_rows and from the header row, which a header note moves down. The last test has
 * LibreOffice recalculate the formulas and compares the results with the same amounts.
 */
#include "kelvoran/quotes/quote_workbook.h"

#include "kelvoran/base/workbook.h"
#include "kelvoran/quotes/quote_state.h"
#include "core/libreoffice_recalc.h"
#include "core/workbook_parts.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <zip.h>

#include <iostream>
#include <unistd.h>

namespace kelvoran::testing {
namespace {

using namespace kelvoran::quotes;

// Labour is 0 and no markup is set, so the unit price in the sheet equals the given unit and the
// row total is qty x unit.
Json item(const char* code, double qty, double unit, bool include = true)
{
    return Json{{"row_type", "item"}, {"include", include},   {"code", code},
                {"description", std::string("Work ") + code}, {"qty", qty},
                {"unit", "m2"},       {"material_unit", unit}, {"labor_unit", 0.0}};
}

Json heading(const char* code)
{
    return Json{{"row_type", "heading"}, {"include", true}, {"code", code},
                {"description", std::string("Group ") + code}};
}

// Heading 1 with two items, then its sub-heading 1.3 with one included and one left-out item, a
// heading without items and an item under no heading. Totals: 20, 15, 7, (100 left out), 10.
Json sample_rows()
{
    // Below the header in row 7 these fill rows 8 to 14, the left-out item taking none. The
    // formulas and cell addresses expected in the tests depend on this order, so a row added here
    // shifts them.
    return Json::array({heading("1"), item("1.1", 2, 10), item("1.2", 3, 5), heading("1.3"), item("1.3.1", 1, 7),
                        item("1.3.2", 1, 100, false), heading("2"), item("3.1", 4, 2.5)});
}

Json base_settings()
{
    // The tags in the title and the = before the client must arrive in the cells as ordinary
    // characters.
    return Json{{"title", "Offer <b>X</b>"}, {"client", "=Acme"}, {"offer_no", "Q-7"}, {"date", "2026-12-28"},
                {"vat_percent", 24}};
}

QString png_base64(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Declared before the buffer that writes into it, so it is still there when the buffer is
    // destroyed.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Each test gets its own TempHome, so files written by one test are not seen by another.
class QuoteWorkbookTest : public ::testing::Test
{
protected:
    TempHome home;

    // Returns a copy of the sheet and sets file for later zip_part calls. The checks are EXPECT
    // because ASSERT can't be used in a function that returns a value; a missing sheet gives an
    // empty one, so the caller's own checks fail without a null pointer being read.
    Sheet write_and_read(const Json& settings, const Json& rows, const Json& logo = nullptr,
                         const QString& name = QStringLiteral("quote.xlsx"))
    {
        file = home.home_file(name);
        write_quote_workbook(file, settings, rows, logo);
        Workbook book = read_workbook(file);
        EXPECT_EQ(book.sheets.size(), 1u);
        const Sheet* sheet = book.sheet(QStringLiteral("Quote"));
        EXPECT_NE(sheet, nullptr);
        return sheet ? *sheet : Sheet{};
    }

    // Path of the latest workbook. A second write_and_read with the default name overwrites the
    // file, so its parts must be read before that.
    QString file;
};

// Sheet cells by their A1 reference.
CellValue at(const Sheet& sheet, const char* reference)
{
    // Row and column are counted from 0 here, so A1 is (0, 0). A reference that can't be parsed
    // gives an empty cell, as an unused one does.
    const auto cell = parse_cell_reference(QString::fromLatin1(reference));
    return cell ? sheet.value(cell->first, cell->second) : CellValue{};
}

// One past the last column used from the table's header row (7) down.
int table_columns(const Sheet& sheet)
{
    int count = 0;
    for (const SheetRow& row : sheet.rows) {
        // The rows above the table are passed over because the client and offer lines fill A and B
        // even when the table has a single column. Taking the last cell as the widest relies on
        // cells being ordered by column.
        if (row.row >= 6 && !row.cells.empty())
            count = std::max(count, row.cells.back().col + 1);
    }
    return count;
}

TEST_F(QuoteWorkbookTest, HeaderTableHeadingsAndSummary)
{
    Json settings = base_settings();
    settings["notes"] = "  Valid 30 days  ";
    settings["footer_note"] = "Thank you";
    const Sheet sheet = write_and_read(settings, sample_rows());

    EXPECT_EQ(at(sheet, "A1").text, "Offer <b>X</b>");
    EXPECT_EQ(at(sheet, "A3").text, "Client");
    EXPECT_EQ(at(sheet, "B3").kind, CellValue::Kind::Text) << "a leading = stays text";
    EXPECT_EQ(at(sheet, "B3").text, "=Acme");
    EXPECT_EQ(at(sheet, "A4").text, "Offer no");
    EXPECT_EQ(at(sheet, "B4").text, "Q-7");
    EXPECT_EQ(at(sheet, "B5").text, "2026-12-28");
    const QStringList labels = {"Code", "Description", "Qty", "Unit", "Unit price", "Total"};
    for (int c = 0; c < labels.size(); ++c)
        EXPECT_EQ(sheet.value(6, c).text, labels[c]);

    // Rows 8..14: the left-out item is not there.
    EXPECT_EQ(at(sheet, "A8").text, "1");
    EXPECT_EQ(at(sheet, "A9").text, "1.1");
    EXPECT_EQ(at(sheet, "D9").text, "m²");
    EXPECT_DOUBLE_EQ(at(sheet, "C9").number, 2.0);
    EXPECT_DOUBLE_EQ(at(sheet, "E9").number, 10.0);
    // The cell holds both the formula and its calculated value, so a reader that does not
    // calculate still gets the 20.
    EXPECT_EQ(at(sheet, "F9").formula, "C9*E9");
    EXPECT_DOUBLE_EQ(at(sheet, "F9").number, 20.0);
    EXPECT_EQ(at(sheet, "A12").text, "1.3.1");
    EXPECT_EQ(at(sheet, "A13").text, "2");
    EXPECT_EQ(at(sheet, "A14").text, "3.1");

    // A heading sums every included item its code begins, sub-headings' items too.
    struct HeadingCase
    {
        const char* cell;
        const char* formula;
        double value;
    };
    // Heading 1 takes items 9, 10 and 12: 20 + 15 + 7 = 42. It passes over sub-heading 11, whose 7
    // is already in through item 12. Heading 2 has no items and gets a plain 0, not an empty SUM.
    for (const HeadingCase& c : {HeadingCase{"F8", "SUM(F9,F10,F12)", 42.0}, HeadingCase{"F11", "SUM(F12)", 7.0},
                                 HeadingCase{"F13", "", 0.0}}) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(at(sheet, c.cell).formula, c.formula);
        EXPECT_EQ(at(sheet, c.cell).kind, CellValue::Kind::Number);
        EXPECT_DOUBLE_EQ(at(sheet, c.cell).number, c.value);
    }
    EXPECT_TRUE(at(sheet, "C8").is_empty());
    EXPECT_TRUE(at(sheet, "E8").is_empty());

    // T = 7 + 7 + 1.
    EXPECT_EQ(at(sheet, "E15").text, "Total excl. VAT");
    // The subtotal refers to the items alone, 20 + 15 + 7 + 10 = 52; including heading rows 8, 11
    // and 13 would count items more than once.
    EXPECT_EQ(at(sheet, "F15").formula, "SUM(F9,F10,F12,F14)");
    EXPECT_DOUBLE_EQ(at(sheet, "F15").number, 52.0);
    EXPECT_EQ(at(sheet, "E16").text, "VAT 24%");
    EXPECT_EQ(at(sheet, "F16").formula, "F15*0.24");
    EXPECT_NEAR(at(sheet, "F16").number, 12.48, 1e-9);
    EXPECT_EQ(at(sheet, "E17").text, "Total incl. VAT");
    EXPECT_EQ(at(sheet, "F17").formula, "F15+F16");
    EXPECT_NEAR(at(sheet, "F17").number, 64.48, 1e-9);
    // Notes and footer are trimmed, and an empty row stands before each of them.
    EXPECT_EQ(at(sheet, "A19").text, "Valid 30 days");
    EXPECT_EQ(at(sheet, "A21").text, "Thank you");
    EXPECT_EQ(sheet.row_count(), 21);

    const QByteArray xml = zip_part(file, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(xml.contains("showGridLines=\"0\"")) << xml.toStdString();
    // The filter ends with the last item, so the summary in rows 15 to 17 is not filtered or
    // sorted with the table.
    EXPECT_TRUE(xml.contains("<autoFilter ref=\"A7:F14\"/>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("ySplit=\"7\"")) << "frozen under the header";
    EXPECT_TRUE(xml.contains("<row r=\"7\"") && xml.contains("ht=\"22\""));
    // Makes the spreadsheet program recalculate on opening and not rely on the stored values.
    EXPECT_TRUE(zip_part(file, "xl/workbook.xml").contains("fullCalcOnLoad=\"1\""));
    const QByteArray styles = zip_part(file, "xl/styles.xml");
    EXPECT_TRUE(styles.contains("<name val=\"Arial\"/>")) << styles.toStdString();
    EXPECT_TRUE(styles.contains("<sz val=\"13\"/>"));
    EXPECT_TRUE(styles.contains("<sz val=\"24\"/>"));
    EXPECT_TRUE(styles.contains("vertical=\"top\""));
    EXPECT_TRUE(styles.contains("FFB7BEC8") && styles.contains("FFD4DAE2") && styles.contains("FF2B2F38"));
}

TEST_F(QuoteWorkbookTest, HeaderNoteMovesTheTableDown)
{
    Json settings = base_settings();
    settings["header_note"] = "  Prices valid in December  ";
    // The note takes row 7 and an empty row follows, so the header moves from 7 to 9.
    EXPECT_EQ(_quote_sheet_header_row(settings), 9);
    EXPECT_EQ(_quote_sheet_header_row(base_settings()), 7);
    const Sheet sheet = write_and_read(settings, sample_rows());
    EXPECT_EQ(at(sheet, "A7").text, "Prices valid in December");
    EXPECT_EQ(at(sheet, "A9").text, "Code");
    EXPECT_EQ(at(sheet, "A10").text, "1");
    // Every reference moves by the same two rows: 9, 10 and 12 become 11, 12 and 14.
    EXPECT_EQ(at(sheet, "F10").formula, "SUM(F11,F12,F14)");
    EXPECT_EQ(at(sheet, "F17").formula, "SUM(F11,F12,F14,F16)");
    EXPECT_TRUE(zip_part(file, "xl/worksheets/sheet1.xml").contains("<autoFilter ref=\"A9:F16\"/>"));
}

TEST_F(QuoteWorkbookTest, HiddenColumnsMoveTotalsAndSummary)
{
    struct Case
    {
        const char* name;
        Json columns;
        const char* label_cell;   // "" when the amount stands alone
        const char* amount_cell;  // subtotal
        const char* item_total;   // the Total cell of item 1.1, "" when there is none
        // False in all four cases: each one hides Qty, Unit price or Total, and an item total is
        // written as a formula only when the two cells it multiplies are in the sheet.
        bool item_total_formula;
        const char* heading_total; // heading 1
    };
    // The amount goes in the last visible column and its label in the column before it. With Total
    // as the only column there is no room for a label, so the amount stands alone.
    const Case cases[] = {
        {"total hidden", Json::array({"code", "description", "qty", "unit", "unit_price"}), "D15", "E15", "", false,
         ""},
        {"total alone", Json::array({"total"}), "", "A15", "A9", false, "A8"},
        {"qty hidden", Json::array({"code", "description", "unit", "unit_price", "total"}), "D15", "E15", "E9",
         false, "E8"},
        {"unit price hidden", Json::array({"code", "description", "qty", "total"}), "C15", "D15", "D9", false, "D8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json settings = base_settings();
        settings["offer_columns"] = c.columns;
        const Sheet sheet = write_and_read(settings, sample_rows());
        if (*c.label_cell) {
            EXPECT_EQ(at(sheet, c.label_cell).text, "Total excl. VAT");
        }
        const CellValue subtotal = at(sheet, c.amount_cell);
        EXPECT_EQ(subtotal.kind, CellValue::Kind::Number);
        EXPECT_DOUBLE_EQ(subtotal.number, 52.0) << "the printed subtotal";
        // One letter is enough for the column, as the table has at most six columns. VAT and the
        // final total stand below the subtotal in rows 16 and 17.
        const QString amount_col = QString::fromLatin1(c.amount_cell).left(1);
        EXPECT_EQ(at(sheet, (amount_col + "16").toLatin1().constData()).formula, amount_col + "15*0.24");
        EXPECT_EQ(at(sheet, (amount_col + "17").toLatin1().constData()).formula, amount_col + "15+" + amount_col + "16");
        if (*c.item_total) {
            const CellValue total = at(sheet, c.item_total);
            EXPECT_EQ(total.formula.isEmpty(), !c.item_total_formula);
            EXPECT_DOUBLE_EQ(total.number, 20.0);
            auto sum_of = [&amount_col](std::initializer_list<int> rows) {
                QStringList refs;
                for (const int row : rows)
                    refs.append(amount_col + QString::number(row));
                return QStringLiteral("SUM(") + refs.join(u',') + u')';
            };
            // Headings still add up cells even where the item totals are plain numbers, so an
            // amount changed by hand in the sheet carries through.
            EXPECT_EQ(at(sheet, c.heading_total).formula, sum_of({9, 10, 12}));
            EXPECT_DOUBLE_EQ(at(sheet, c.heading_total).number, 42.0);
            EXPECT_EQ(subtotal.formula, sum_of({9, 10, 12, 14}));
            EXPECT_EQ(table_columns(sheet), static_cast<int>(c.columns.size()));
        } else {
            EXPECT_TRUE(subtotal.formula.isEmpty()) << "without a Total column the subtotal is a number";
            // No row has a cell past the last visible column.
            EXPECT_EQ(table_columns(sheet), static_cast<int>(c.columns.size()));
        }
    }
}

TEST_F(QuoteWorkbookTest, VatFactorsAndManyReferences)
{
    struct Case
    {
        Json percent;
        const char* formula;
        double vat;
    };
    // The rate is written into the formula as a factor that has at least one decimal, so 0 becomes
    // 0.0. A negative rate counts as 0 and an unreadable one as 24; 52 x 0.205 = 10.66.
    for (const Case& c : {Case{0, "F15*0.0", 0.0}, Case{24, "F15*0.24", 12.48}, Case{20.5, "F15*0.205", 10.66},
                          Case{-5, "F15*0.0", 0.0}, Case{"abc", "F15*0.24", 12.48}}) {
        SCOPED_TRACE(c.formula);
        Json settings = base_settings();
        settings["vat_percent"] = c.percent;
        const Sheet sheet = write_and_read(settings, sample_rows());
        EXPECT_EQ(at(sheet, "F16").formula, c.formula);
        EXPECT_NEAR(at(sheet, "F16").number, c.vat, 1e-9);
        EXPECT_NEAR(at(sheet, "F17").number, 52.0 + c.vat, 1e-9);
    }

    // 450 items under one heading: three SUM terms of 200, 200 and 50 in the heading and the subtotal.
    Json rows = Json::array({heading("9")});
    for (int i = 0; i < 450; ++i)
        rows.push_back(item(("9." + std::to_string(i + 1)).c_str(), 1, 2));
    const Sheet sheet = write_and_read(base_settings(), rows);
    // The heading is in row 8, the items in rows 9 to 458 and the subtotal in row 459.
    for (const char* cell : {"F8", "F459"}) {
        SCOPED_TRACE(cell);
        const QString formula = at(sheet, cell).formula;
        // Excel allows at most 255 arguments in one function, so a single SUM over 450 cells would
        // not be accepted. The parts end at rows 208, 408 and 458 and are joined with plus signs.
        EXPECT_EQ(formula.count(QStringLiteral("SUM(")), 3);
        EXPECT_TRUE(formula.startsWith("SUM(F9,F10,")) << formula.left(40).toStdString();
        EXPECT_TRUE(formula.contains("F208)+SUM(F209,"));
        EXPECT_TRUE(formula.contains("F408)+SUM(F409,"));
        EXPECT_TRUE(formula.endsWith("F458)"));
        // 450 items at 2 each; a reference lost or repeated where two parts meet would change this
        // once recalculated.
        EXPECT_DOUBLE_EQ(at(sheet, cell).number, 900.0);
    }
}

TEST_F(QuoteWorkbookTest, LogoPlacedAtMost180Wide)
{
    struct Case
    {
        const char* name;
        QString data;
        int width; // 0: no image
        int height;
    };
    // A wide picture shrinks in proportion, 300 x 180 / 600 = 90, and one narrower than 180 is not
    // enlarged. Data that can't be read as a picture gives the size 0 x 0.
    const Case cases[] = {
        {"600 x 300", png_base64(600, 300), 180, 90},
        {"120 wide keeps its size", png_base64(120, 60), 120, 60},
        {"not an image", QString::fromLatin1(QByteArray("plain words").toBase64()), 0, 0},
        {"truncated Base64", png_base64(600, 300).left(101), 0, 0},
        {"no data", QString(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json logo{{"name", "logo.png"}, {"data", c.data.toStdString()}};
        const WorkbookLogo placed = _workbook_logo(logo);
        EXPECT_EQ(placed.width, c.width);
        EXPECT_EQ(placed.height, c.height);
        const Sheet sheet = write_and_read(base_settings(), sample_rows(), logo);
        EXPECT_EQ(at(sheet, "A9").text, "1.1") << "the quote is written with or without its logo";
        const QByteArray drawing = zip_part(file, "xl/drawings/drawing1.xml");
        // Without a usable picture the workbook has no drawing part at all, and the size checks
        // below don't apply.
        if (c.width == 0) {
            EXPECT_TRUE(drawing.isEmpty());
            continue;
        }
        // At F1, in EMU (9525 a pixel).
        EXPECT_TRUE(drawing.contains("<xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row>"))
            << drawing.toStdString();
        // For the first case this is 180 x 9525 = 1714500 by 90 x 9525 = 857250.
        const QString ext =
            QStringLiteral("<a:ext cx=\"%1\" cy=\"%2\"/>").arg(c.width * 9525).arg(c.height * 9525);
        EXPECT_TRUE(drawing.contains(ext.toLatin1())) << drawing.toStdString();
    }
}

TEST_F(QuoteWorkbookTest, ColumnWidthsFollowTheDesignedTable)
{
    Json settings = base_settings();
    settings["quote_blocks"] = Json::array({Json{{"type", "table"}, {"x", 48}, {"y", 300}, {"width", 620}}});
    write_and_read(settings, sample_rows());
    const QString xml = QString::fromUtf8(zip_part(file, "xl/worksheets/sheet1.xml"));
    // Excel stores a width in characters plus its cell padding, under a pixel more.
    std::map<int, double> widths;
    // The back reference accepts only entries that cover one column. Neighbours stored as one
    // range would not match, and the count of six below would fail.
    const QRegularExpression col(QStringLiteral("<col min=\"(\\d+)\" max=\"\\1\" width=\"([0-9.]+)\""));
    for (auto match = col.globalMatch(xml); match.hasNext();) {
        const auto m = match.next();
        widths[m.captured(1).toInt()] = m.captured(2).toDouble();
    }
    ASSERT_EQ(widths.size(), 6u) << xml.toStdString();
    // Pixel widths divided by 7 give characters: 298 / 7 is about 42.6 for the description. Qty
    // and Unit would come out narrower than 8 and are raised to that minimum.
    const double expected[] = {72 / 7.0, 298 / 7.0, 8, 8, 75 / 7.0, 75 / 7.0};
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        // The lower bound leaves room for rounding in the stored text, the upper one for the
        // padding Excel adds.
        EXPECT_GE(widths[c + 1], expected[c] - 0.01);
        EXPECT_LT(widths[c + 1], expected[c] + 1.0);
    }
    EXPECT_NEAR(widths[3], widths[4], 1e-9) << "Qty and Unit both at the minimum";
}

TEST_F(QuoteWorkbookTest, LongAndFormulaLikeTextsStayText)
{
    Json rows = sample_rows();
    // Excel holds at most 32767 characters in a cell, so the longer text is cut to that and the
    // write still succeeds.
    rows[1]["description"] = std::string(40000, 'x');
    rows[2]["description"] = "+cmd|' /C calc'!A0";
    // Changing the code takes the item out of heading 1 as well, because headings find their items
    // by the beginning of the code.
    rows[4]["code"] = "@1.3.1";
    const Sheet sheet = write_and_read(base_settings(), rows);
    EXPECT_EQ(at(sheet, "B9").text.size(), 32767);
    EXPECT_EQ(at(sheet, "B10").kind, CellValue::Kind::Text);
    EXPECT_EQ(at(sheet, "B10").text, "+cmd|' /C calc'!A0");
    EXPECT_EQ(at(sheet, "A12").text, "@1.3.1");
    EXPECT_EQ(at(sheet, "F8").formula, "SUM(F9,F10)") << "@1.3.1 no longer begins with 1";
}

TEST_F(QuoteWorkbookTest, AFailedWriteKeepsTheEarlierFile)
{
    const QString path = home.home_file(QStringLiteral("Pakkumine Õismäe.xlsx"));
    write_quote_workbook(path, base_settings(), sample_rows(), nullptr);
    const QByteArray before = TempHome::read_all(path);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(QDir().mkpath(home.home_file(QStringLiteral("locked"))));
    // The folder can be entered and listed, but no new file can be created in it.
    QFile::setPermissions(home.home_file(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    try {
        write_quote_workbook(home.home_file(QStringLiteral("locked/quote.xlsx")), base_settings(), sample_rows(),
                             nullptr);
        // Root is not bound by folder permissions, so for that user a successful write is
        // accepted.
        if (::geteuid() != 0)
            ADD_FAILURE() << "a folder without write permission took the workbook";
    } catch (const WorkbookError& error) {
        // The kind tells a refused write from other workbook errors, so it is checked and not just
        // the exception type.
        EXPECT_EQ(error.kind(), WorkbookError::Kind::WriteRefused) << error.what();
    }
    // A folder in the file's place: the write fails and the folder stays.
    const QString folder = home.home_file(QStringLiteral("taken.xlsx"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_THROW(write_quote_workbook(folder, base_settings(), sample_rows(), nullptr), WorkbookError);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Compared byte for byte after both failed writes.
    EXPECT_EQ(TempHome::read_all(path), before);
    // Gives the folder its write permission back, so that entries can be created and removed in it
    // again.
    QFile::setPermissions(home.home_file(QStringLiteral("locked")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(QuoteWorkbookTest, LibreOfficeRecalculatingGetsTheSameAmounts)
{
    const QString soffice = find_soffice();
    // The check needs an installed program, so its absence skips the test and does not fail it.
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: the recalculation check is skipped";
    Json settings = base_settings();
    settings["vat_percent"] = 20.5;
    write_and_read(settings, sample_rows());

    QString error;
    // The filter options set the separator to character 59, a semicolon, and the text quote to 34,
    // a double quote; the cell lambda below splits and strips by the same two characters, so they
    // must change together.
    const QString converted = convert_recalculated(soffice, home.home_file(QStringLiteral("lo_profile")), file,
                                                   QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1"),
                                                   home.home_file(QStringLiteral("converted")), &error);
    ASSERT_FALSE(converted.isEmpty()) << error.toStdString();
    const QByteArray csv = TempHome::read_all(converted);
    ASSERT_FALSE(csv.isEmpty());
    const QStringList lines = QString::fromUtf8(csv).split(u'\n');
    ASSERT_GE(lines.size(), 17) << csv.toStdString();
    // Takes the row from 1, as in the sheet, but the column from 0, so (8, 5) is F8. Splitting at
    // each semicolon is enough because none of the sample texts contains one; a column that is not
    // there gives empty text.
    auto cell = [&lines](int row, int col) { return lines[row - 1].split(u';').value(col).remove(u'"'); };
    // These are the sums of the first test, now calculated by LibreOffice from the formulas and
    // shown with two decimals.
    EXPECT_EQ(cell(8, 5), "42.00") << csv.toStdString();
    EXPECT_EQ(cell(9, 5), "20.00");
    EXPECT_EQ(cell(11, 5), "7.00");
    EXPECT_EQ(cell(13, 5), "0.00");
    EXPECT_EQ(cell(15, 5), "52.00");
    EXPECT_EQ(cell(16, 4), "VAT 20.5%");
    // 52 x 0.205 = 10.66, and with the subtotal 62.66 in the row below.
    EXPECT_EQ(cell(16, 5), "10.66");
    EXPECT_EQ(cell(17, 5), "62.66");
}

} // namespace
} // namespace kelvoran::testing
