// Workbooks written with the writer are read back by the reader; hand-made archives cover what
// other programs write (inline strings, rich text, cells without references, booleans) and the
// ways a file can be broken or hostile.

#include "kelvoran/base/workbook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <map>

using kelvoran::CellValue;
using kelvoran::WorkbookError;
using kelvoran::WorkbookWriter;

namespace {

// gtest builds a new fixture object for each test, so each one starts with an empty folder of its
// own and can compare files() with an exact list.
class WorkbookTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Hidden files are listed too, so that a leftover temporary with a leading dot would also be
    // noticed.
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

    // Writes a zip archive holding the given parts, stored as they are.
    QString write_zip(const QString& name, const std::map<std::string, QByteArray>& parts) const
    {
        const QString file = path(name);
        int code = 0;
        // Truncating lets a test write the same name again: the loop over damaged sheets reuses
        // bad.xlsx and must not find parts of the round before.
        zip_t* archive = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        EXPECT_NE(archive, nullptr) << code;
        // The ASSERT macros need a function returning void, so the failure is recorded above and
        // the function leaves by hand before libzip gets a null archive.
        if (!archive)
            return file;
        for (const auto& [part, bytes] : parts) {
            // The last argument 0 leaves the bytes with the caller. libzip reads them only in
            // zip_close, so the map must outlive that call; it does, since parts refers to the
            // caller's map for the whole function.
            zip_source_t* source = zip_source_buffer(archive, bytes.constData(), bytes.size(), 0);
            EXPECT_GE(zip_file_add(archive, part.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
        }
        // The archive is written to disk here, so a failure to write shows up at this call and not
        // when the parts are added.
        EXPECT_EQ(zip_close(archive), 0);
        return file;
    }

    // The three parts every workbook needs, around the given sheet XML and shared strings.
    static std::map<std::string, QByteArray> minimal_parts(const QByteArray& sheet_data,
                                                           const QByteArray& shared_strings = {})
    {
        // A reader gets to the cells by following links: _rels/.rels names the workbook, the
        // workbook names its sheet by relationship id, and the workbook's own relationships turn
        // that id into a part name.
        std::map<std::string, QByteArray> parts;
        parts["_rels/.rels"] =
            R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
            R"(</Relationships>)";
        // The id rId7 matches neither the sheet's position nor its sheetId, so the sheet is found
        // only by looking the id up.
        parts["xl/workbook.xml"] =
            R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
            R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<sheets><sheet name="Hand" sheetId="1" r:id="rId7"/></sheets></workbook>)";
        // The two targets are written in different ways on purpose. The sheet's is relative to xl/
        // and holds a "..", which comes down to xl/worksheets/s.xml; the strings' starts with a
        // slash and counts from the root of the archive.
        parts["xl/_rels/workbook.xml.rels"] =
            R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/../worksheets/s.xml"/>)"
            R"(<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/strings.xml"/>)"
            R"(</Relationships>)";
        // The sheet data goes in unchecked, which lets callers pass broken XML or impossible
        // references.
        parts["xl/worksheets/s.xml"] =
            R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
            R"(<sheetData>)" +
            sheet_data + R"(</sheetData></worksheet>)";
        // Without strings the part is left out although the relationship to it stays. A workbook
        // whose cells need no shared strings must still read in that state, as the one with twenty
        // number cells does.
        if (!shared_strings.isEmpty())
            parts["xl/strings.xml"] =
                R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                shared_strings + R"(</sst>)";
        return parts;
    }

    // Gives the kind of error a read ends with, so that a test can compare it in one line. Only
    // WorkbookError is caught; an exception of another type goes on to gtest and fails the test.
    static WorkbookError::Kind read_error_kind(const QString& file,
                                               const kelvoran::WorkbookReadLimits& limits = {})
    {
        try {
            kelvoran::read_workbook(file, limits);
        } catch (const WorkbookError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "reading " << file.toStdString() << " did not fail";
        // Reached only after the failure is recorded. The callers in these tests expect other
        // kinds, so this value cannot pass for the right answer.
        return WorkbookError::Kind::InvalidUse;
    }

    // Removes the folder and what is in it when the fixture is destroyed.
    QTemporaryDir dir_;
};

TEST_F(WorkbookTest, OneCellRoundTrip)
{
    const QString file = path(QStringLiteral("one.xlsx"));
    {
        // The inner block ends the writer's life before the file is read, so the reader sees what
        // is on disk after both close() and the destructor.
        WorkbookWriter writer(file);
        const int sheet = writer.add_sheet(QStringLiteral("Data"));
        writer.write_string(sheet, 0, 0, QStringLiteral("hello"));
        writer.close();
        EXPECT_FALSE(writer.is_open());
    }
    const kelvoran::Workbook book = kelvoran::read_workbook(file);
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("Data"));
    EXPECT_EQ(book.sheets[0].value(0, 0).kind, CellValue::Kind::Text);
    EXPECT_EQ(book.sheets[0].value(0, 0).text, QStringLiteral("hello"));
    EXPECT_EQ(book.sheets[0].row_count(), 1);
    EXPECT_EQ(book.sheets[0].column_count(), 1);
    // Only the finished workbook is left in the folder.
    EXPECT_EQ(files(), QStringList{QStringLiteral("one.xlsx")});
}

TEST_F(WorkbookTest, SeveralSheetsWithTextNumbersBooleansAndFormulas)
{
    const QString file = path(QStringLiteral("multi.xlsx"));
    const QString estonian = QStringLiteral("Põrand õäöü ÕÄÖÜ 12 €");
    kelvoran::CellFormat money;
    // The quotes around the euro sign are part of the number format and have to survive being
    // written into an XML attribute.
    money.number_format = QStringLiteral("#,##0.00 \"€\"");
    money.border = kelvoran::CellBorder::Thin;
    kelvoran::CellFormat header;
    header.bold = true;
    header.fill = qRgb(0xDD, 0xEE, 0xFF);
    {
        WorkbookWriter writer(file);
        const int budget = writer.add_sheet(QStringLiteral("Eelarve"));
        const int notes = writer.add_sheet(QStringLiteral("Märkused"));
        EXPECT_EQ(budget, 0);
        EXPECT_EQ(notes, 1);
        writer.write_string(budget, 0, 0, estonian, header);
        writer.write_string(budget, 0, 1, QStringLiteral("Summa"), header);
        writer.write_number(budget, 1, 1, 1234.5, money);
        writer.write_number(budget, 2, 1, -0.125, money);
        // The given result is stored beside the formula: B2 and B3 are the two numbers above, and
        // 1234.5 - 0.125 = 1234.375. The leading "=" is optional, as the next formula shows, and
        // is not part of what is read back.
        writer.write_formula(budget, 3, 1, QStringLiteral("=SUM(B2:B3)"), money, 1234.375);
        writer.write_formula(budget, 4, 1, QStringLiteral("B4*2"));
        writer.write_boolean(budget, 5, 0, true);
        // The arguments are first row, first column, last row, last column. The text is read back
        // from the first cell, (7, 0).
        writer.merge_range(budget, 7, 0, 7, 3, QStringLiteral("Kokku"), header);
        writer.set_column_width(budget, 0, 0, 40);
        writer.freeze_panes(budget, 1, 0);
        writer.write_string(notes, 2, 27, estonian); // AB3
        writer.close();
    }
    const kelvoran::Workbook book = kelvoran::read_workbook(file);
    ASSERT_EQ(book.sheets.size(), 2u);
    const kelvoran::Sheet* budget = book.sheet(QStringLiteral("Eelarve"));
    const kelvoran::Sheet* notes = book.sheet(QStringLiteral("Märkused"));
    // The pointers are used without further checks below, so a sheet that is not found by name has
    // to end the test here.
    ASSERT_NE(budget, nullptr);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(book.sheets[1].name, QStringLiteral("Märkused"));

    EXPECT_EQ(budget->value(0, 0).text, estonian);
    EXPECT_EQ(budget->value(1, 1).kind, CellValue::Kind::Number);
    EXPECT_DOUBLE_EQ(budget->value(1, 1).number, 1234.5);
    // The cell's format shows two decimals, but the stored number keeps all three.
    EXPECT_DOUBLE_EQ(budget->value(2, 1).number, -0.125);
    const CellValue sum = budget->value(3, 1);
    EXPECT_EQ(sum.formula, QStringLiteral("SUM(B2:B3)"));
    EXPECT_EQ(sum.kind, CellValue::Kind::Number);
    EXPECT_DOUBLE_EQ(sum.number, 1234.375);
    EXPECT_EQ(budget->value(4, 1).formula, QStringLiteral("B4*2"));
    EXPECT_EQ(budget->value(5, 0).kind, CellValue::Kind::Bool);
    EXPECT_TRUE(budget->value(5, 0).boolean);
    EXPECT_EQ(budget->value(7, 0).text, QStringLiteral("Kokku"));
    // Two kinds of nothing: row 6 has no cells at all, while row 1 exists and only lacks this
    // column. Both give a null pointer and not an empty cell.
    EXPECT_EQ(budget->find(6, 0), nullptr);
    EXPECT_EQ(budget->find(1, 0), nullptr);

    EXPECT_EQ(notes->value(2, 27).text, estonian);
    // The counts reach to the last used position and do not tell how many cells are filled: the
    // single cell at (2, 27) makes 3 rows and 28 columns.
    EXPECT_EQ(notes->row_count(), 3);
    EXPECT_EQ(notes->column_count(), 28);
}

TEST_F(WorkbookTest, CellFormatsReachTheStyles)
{
    const QString file = path(QStringLiteral("formats.xlsx"));
    {
        WorkbookWriter writer(file);
        const int sheet = writer.add_sheet(QStringLiteral("S"));
        for (int row = 0; row < 50; ++row) {
            // The format is built anew for each row, so equal formats have to be recognised by
            // their contents and not by being the same object.
            kelvoran::CellFormat format;
            format.bold = true;
            format.number_format = QStringLiteral("0.000");
            format.fill = qRgb(0xDD, 0xEE, 0xFF);
            writer.write_number(sheet, row, 0, row, format);
        }
        kelvoran::CellFormat other;
        other.italic = true;
        other.border = kelvoran::CellBorder::Medium;
        other.align = kelvoran::CellAlign::Right;
        writer.write_number(sheet, 0, 1, 1, other);
        writer.close();
    }
    int code = 0;
    // The styles are checked in the XML itself, so the archive is opened directly with libzip and
    // not through read_workbook.
    zip_t* archive = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
    ASSERT_NE(archive, nullptr);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, "xl/styles.xml", 0, &stat), 0);
    // zip_stat gives the unpacked size, so this buffer takes the whole part in one read.
    QByteArray styles(static_cast<qsizetype>(stat.size), '\0');
    zip_file_t* part = zip_fopen(archive, "xl/styles.xml", 0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(zip_fread(part, styles.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(part);
    // Closes the archive without writing anything back, which is enough after reading.
    zip_discard(archive);
    const std::string text = styles.toStdString();
    // The default format plus the two used, however many cells share them.
    EXPECT_TRUE(styles.contains("<cellXfs count=\"3\">")) << text;
    EXPECT_TRUE(styles.contains("formatCode=\"0.000\"")) << text;
    EXPECT_TRUE(styles.contains("<b/>")) << text;
    EXPECT_TRUE(styles.contains("<i/>")) << text;
    // The fill is DD EE FF; the FF in front is the alpha byte, which qRgb sets to opaque.
    EXPECT_TRUE(styles.contains("rgb=\"FFDDEEFF\"")) << text;
    EXPECT_TRUE(styles.contains("<left style=\"medium\">")) << text;
    EXPECT_TRUE(styles.contains("horizontal=\"right\"")) << text;
}

TEST_F(WorkbookTest, HandMadeArchiveWithInlineRichAndReferencelessCells)
{
    // Rows and columns count from one here and from zero in the checks below, so F2 is read at (1,
    // 5). F2 states its place after a run of cells without one, which leaves E2 empty. The
    // lower-case c5 names the same place as C5.
    const QByteArray sheet =
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t>inline õ</t></is></c>)"
        R"(<c t="s"><v>0</v></c>)"                      // B2: no reference, next column
        R"(<c t="b"><v>1</v></c><c t="b"><v>0</v></c>)" // C2, D2
        R"(<c r="F2" t="e"><f>1/0</f><v>#DIV/0!</v></c>)"
        R"(<c r="G2" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)"
        R"(<c r="H2" s="3"/></row>)"                             // styled but empty: no cell
        R"(<row><c><v>2.5E3</v></c><c t="s"><v>1</v></c></row>)" // row 3 by position
        R"(<row r="5"><c r="c5"><v>-7</v></c><c r="B5"><v>1</v></c><c r="C5"><v>9</v></c></row>)";
    // The runs of the first string are joined, and its phonetic hint must not end up in the text.
    // In the second, _x0009_ is an escaped tab and _x005F_ an escaped underscore. Decoding must go
    // through the text once: the underscore it yields followed by x0041_ stays as it is and does
    // not become an "A".
    const QByteArray strings =
        R"(<si><r><rPr><b/></rPr><t>Rich </t></r><r><t xml:space="preserve">text €</t></r>)"
        R"(<rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si>)"
        R"(<si><t>tab_x0009_here _x005F_x0041_</t></si>)";
    const QString file = write_zip(QStringLiteral("hand.xlsx"), minimal_parts(sheet, strings));

    const kelvoran::Workbook book = kelvoran::read_workbook(file);
    ASSERT_EQ(book.sheets.size(), 1u);
    const kelvoran::Sheet& s = book.sheets[0];
    EXPECT_EQ(s.name, QStringLiteral("Hand"));
    EXPECT_EQ(s.value(1, 0).text, QStringLiteral("inline õ"));
    EXPECT_EQ(s.value(1, 1).text, QStringLiteral("Rich text €"));
    EXPECT_EQ(s.value(1, 2).kind, CellValue::Kind::Bool);
    EXPECT_TRUE(s.value(1, 2).boolean);
    EXPECT_EQ(s.value(1, 3).kind, CellValue::Kind::Bool);
    EXPECT_FALSE(s.value(1, 3).boolean);
    EXPECT_EQ(s.value(1, 5).kind, CellValue::Kind::Error);
    EXPECT_EQ(s.value(1, 5).text, QStringLiteral("#DIV/0!"));
    EXPECT_EQ(s.value(1, 5).formula, QStringLiteral("1/0"));
    EXPECT_EQ(s.value(1, 6).text, QStringLiteral("ab"));
    EXPECT_EQ(s.value(1, 6).formula, QStringLiteral("\"a\"&\"b\""));
    EXPECT_EQ(s.find(1, 7), nullptr);
    EXPECT_EQ(s.value(2, 0).kind, CellValue::Kind::Number);
    // Numbers may be stored with an exponent: 2.5E3 is 2500.
    EXPECT_DOUBLE_EQ(s.value(2, 0).number, 2500.0);
    EXPECT_EQ(s.value(2, 1).text, QStringLiteral("tab\there _x0041_"));
    // Cells out of order in the file come back in column order, one per position.
    ASSERT_EQ(s.rows.size(), 3u);
    // rows lists only the rows present, here 2, 3 and 5, so rows[2] is row 5 of the file and not
    // row 3. Its three cell elements give two cells because c5 and C5 fall together.
    ASSERT_EQ(s.rows[2].cells.size(), 2u);
    EXPECT_EQ(s.rows[2].cells[0].col, 1);
    EXPECT_EQ(s.rows[2].cells[1].col, 2);
    EXPECT_DOUBLE_EQ(s.value(4, 2).number, 9.0); // the later C5 wins
    EXPECT_EQ(s.value(4, 1).to_text(), QStringLiteral("1"));
}

TEST(WorkbookCellReference, ParsesAndRejects)
{
    struct Case
    {
        const char* text;
        std::optional<std::pair<int, int>> expected;
    };
    // The expected pair is row, then column, both from zero. Letters count in base 26 with A as 1:
    // AB is 1 * 26 + 2 = 28, so index 27, and XFD is 24 * 676 + 6 * 26 + 4 = 16384, so index
    // 16383, the last column. XFE and row 1048577 are one step too far. The very long references
    // would overflow an int if they were added up without a limit on the way.
    const std::vector<Case> cases = {
        {"A1", std::pair{0, 0}},
        {"B12", std::pair{11, 1}},
        {"ab3", std::pair{2, 27}},
        {"XFD1048576", std::pair{1048575, 16383}},
        {"XFE1", std::nullopt},
        {"A1048577", std::nullopt},
        {"A0", std::nullopt},
        {"A", std::nullopt},
        {"12", std::nullopt},
        {"A1B", std::nullopt},
        {"ZZZZZZZZZZZZ1", std::nullopt},
        {"A99999999999999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kelvoran::parse_cell_reference(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(WorkbookCellValue, TextAsShownInGeneralFormat)
{
    CellValue number;
    number.kind = CellValue::Kind::Number;
    // Seven digits must come out in full; six significant digits would turn them into an exponent.
    number.number = 5310001;
    EXPECT_EQ(number.to_text(), QStringLiteral("5310001"));
    // The sum is slightly more than 0.3 as a double, and that noise must not be shown.
    number.number = 0.1 + 0.2;
    EXPECT_EQ(number.to_text(), QStringLiteral("0.3"));
    CellValue flag;
    flag.kind = CellValue::Kind::Bool;
    EXPECT_EQ(flag.to_text(), QStringLiteral("FALSE"));
    // A cell without a value gives empty text; Qt counts a null and an empty QString as equal, so
    // either passes.
    EXPECT_EQ(CellValue{}.to_text(), QString());
}

TEST_F(WorkbookTest, UnreadableFilesRaiseTypedErrors)
{
    using K = WorkbookError::Kind;
    // Nothing was ever written under this name, which has to be told apart from a file that is
    // there but unreadable.
    EXPECT_EQ(read_error_kind(path(QStringLiteral("absent.xlsx"))), K::MissingFile);

    QFile text(path(QStringLiteral("notes.xlsx")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is a plain text file, renamed\n");
    // Closing flushes Qt's buffer, so the reader finds the text on disk and not an empty file.
    text.close();
    EXPECT_EQ(read_error_kind(text.fileName()), K::NotZip);

    QFile empty(path(QStringLiteral("empty.xlsx")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(read_error_kind(empty.fileName()), K::NotZip);

    // This archive is sound but holds no workbook, so the error must differ from the one for files
    // that are no zip at all.
    EXPECT_EQ(read_error_kind(write_zip(QStringLiteral("other.zip"), {{"readme.txt", "hello"}})),
              K::NoWorkbook);
}

TEST_F(WorkbookTest, DamagedAndHostileSheetsAreRefused)
{
    using K = WorkbookError::Kind;
    struct Case
    {
        const char* label;
        QByteArray sheet_data;
        K expected;
    };
    // Row 1048577 is one past the last. The cell after XFD1 has no reference, so its column comes
    // from counting on, and that path needs the limit as well. String 5 is asked for although the
    // archive has no strings part. A decimal comma makes 12,5 no number, and the last case closes
    // the row while its cell is still open.
    const std::vector<Case> cases = {
        {"row beyond Excel", R"(<row r="1048577"><c><v>1</v></c></row>)", K::Malformed},
        {"absurd reference", R"(<row r="1"><c r="QQQQ4000000000"><v>1</v></c></row>)", K::Malformed},
        {"columns past XFD", "<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>", K::Malformed},
        {"missing shared string", R"(<row r="1"><c r="A1" t="s"><v>5</v></c></row>)", K::Malformed},
        {"number that is not", R"(<row r="1"><c r="A1"><v>12,5</v></c></row>)", K::Malformed},
        {"broken XML", R"(<row r="1"><c r="A1"><v>1</v></row>)", K::Malformed},
    };
    for (const Case& c : cases) {
        // The XML around the sheet data is the same as in files that read well, so only the data
        // of the case can cause the error.
        const QString file = write_zip(QStringLiteral("bad.xlsx"), minimal_parts(c.sheet_data));
        EXPECT_EQ(read_error_kind(file), c.expected) << c.label;
    }
}

TEST_F(WorkbookTest, ReadLimitsStopOversizedParts)
{
    // Half a megabyte of zeros compresses to almost nothing: a small zip bomb.
    QByteArray big_row = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + QByteArray(512 * 1024, '0') +
                         "</t></is></c></row>";
    QByteArray many_cells;
    for (int row = 1; row <= 20; ++row)
        many_cells += "<row r=\"" + QByteArray::number(row) + "\"><c><v>1</v></c></row>";

    // Each file breaks one limit only. The big row has 512 KiB of text against 256 KiB but a
    // single cell; the crowded sheet has 20 cells against 10 but is far below the size limit.
    kelvoran::WorkbookReadLimits small;
    small.max_part_bytes = 256 * 1024;
    small.max_cells = 10;
    const QString bomb = write_zip(QStringLiteral("bomb.xlsx"), minimal_parts(big_row));
    // Shows that the archive really is packed small. Its size on disk lies far below the limit of
    // 256 KiB, so the limit has to be applied to the unpacked bytes.
    EXPECT_LT(QFileInfo(bomb).size(), 16 * 1024);
    EXPECT_EQ(read_error_kind(bomb, small), WorkbookError::Kind::TooLarge);
    const QString crowded = write_zip(QStringLiteral("crowded.xlsx"), minimal_parts(many_cells));
    EXPECT_EQ(read_error_kind(crowded, small), WorkbookError::Kind::TooLarge);
    // Under the default limits both read.
    EXPECT_EQ(kelvoran::read_workbook(bomb).sheets[0].value(0, 0).text.size(), 512 * 1024);
    EXPECT_EQ(kelvoran::read_workbook(crowded).sheets[0].row_count(), 20);
}

TEST_F(WorkbookTest, CloseIntoMissingFolderFailsAndLeavesNothing)
{
    const QString folder = path(QStringLiteral("no-such-folder"));
    const QString file = folder + QStringLiteral("/out.xlsx");
    // Creating the writer and filling it must work although the folder is missing; the problem is
    // reported only by close().
    WorkbookWriter writer(file);
    writer.write_string(writer.add_sheet(QStringLiteral("S")), 0, 0, QStringLiteral("x"));
    try {
        writer.close();
        // FAIL records the failure and returns from the test, so it does not end up in the catch
        // below.
        FAIL() << "close into a missing folder succeeded";
    } catch (const WorkbookError& error) {
        EXPECT_EQ(error.kind(), WorkbookError::Kind::WriteFailed);
        // The message names the file, so that a user can tell which export failed.
        EXPECT_TRUE(error.message().contains(QStringLiteral("out.xlsx"))) << error.what();
    }
    EXPECT_FALSE(writer.is_open());
    // A failed close still ends the writer. A second call throws again and does not pass quietly
    // as if the file had been written.
    EXPECT_THROW(writer.close(), WorkbookError);
    // The missing folder must not be created on the way, nor a temporary left in the folder above
    // it.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(WorkbookTest, FailedOrAbandonedExportKeepsThePreviousFile)
{
    const QString file = path(QStringLiteral("budget.xlsx"));
    {
        // Puts a finished workbook in place, the one the next two attempts must leave alone.
        WorkbookWriter writer(file);
        writer.write_string(writer.add_sheet(QStringLiteral("S")), 0, 0, QStringLiteral("old"));
        writer.close();
    }
    // An export that throws midway must not replace the file on its way out.
    try {
        WorkbookWriter writer(file);
        const int sheet = writer.add_sheet(QStringLiteral("S"));
        writer.write_string(sheet, 0, 0, QStringLiteral("new"));
        // The throw destroys the writer during stack unwinding. Its destructor has to tell this
        // from leaving the block normally, as in the last block of this test, where the workbook
        // is finished.
        writer.write_number(sheet, 1, 0, std::nan(""));
        FAIL() << "a NaN cell was accepted";
    } catch (const WorkbookError& error) {
        EXPECT_EQ(error.kind(), WorkbookError::Kind::InvalidUse);
    }
    {
        WorkbookWriter writer(file);
        writer.write_string(writer.add_sheet(QStringLiteral("S")), 0, 0, QStringLiteral("dropped"));
        // Gives up the workbook by request, with no exception involved, so the destructor must not
        // finish it afterwards.
        writer.discard();
    }
    // One read covers both attempts: "new" or "dropped" here would show which of them replaced the
    // file.
    EXPECT_EQ(kelvoran::read_workbook(file).sheets[0].value(0, 0).text, QStringLiteral("old"));
    // A writer left without close() finishes its workbook when it goes out of scope normally.
    {
        WorkbookWriter writer(file);
        writer.write_string(writer.add_sheet(QStringLiteral("S")), 0, 0, QStringLiteral("kept"));
    }
    EXPECT_EQ(kelvoran::read_workbook(file).sheets[0].value(0, 0).text, QStringLiteral("kept"));
    // The unfinished attempts must leave no partial files beside the workbook either.
    EXPECT_EQ(files(), QStringList{QStringLiteral("budget.xlsx")});
}

TEST_F(WorkbookTest, InvalidWritesAreRefused)
{
    WorkbookWriter writer(path(QStringLiteral("x.xlsx")));
    const int sheet = writer.add_sheet(QStringLiteral("Main"));
    // Sheet names that differ only in case count as the same name.
    EXPECT_THROW(writer.add_sheet(QStringLiteral("MAIN")), WorkbookError);
    EXPECT_THROW(writer.add_sheet(QStringLiteral("a/b")), WorkbookError);
    // 32 characters are one more than Excel allows for a sheet name.
    EXPECT_THROW(writer.add_sheet(QString(32, QLatin1Char('x'))), WorkbookError);
    // Only sheet 0 exists, since the refused names above added none.
    EXPECT_THROW(writer.write_string(3, 0, 0, QStringLiteral("no such sheet")), WorkbookError);
    EXPECT_THROW(writer.write_string(sheet, -1, 0, QStringLiteral("negative")), WorkbookError);
    // Columns count from zero, so the maximum itself is the first index outside the sheet.
    EXPECT_THROW(writer.write_number(sheet, 0, kelvoran::kMaxWorkbookColumns, 1), WorkbookError);
    // Nothing is left once the leading "=" is taken off.
    EXPECT_THROW(writer.write_formula(sheet, 0, 0, QStringLiteral("=")), WorkbookError);
    EXPECT_THROW(writer.merge_range(sheet, 0, 0, 0, 0, QStringLiteral("one cell")), WorkbookError);
    // The first column, 3, lies after the last, 1; the range is refused and not swapped.
    EXPECT_THROW(writer.set_column_width(sheet, 3, 1, 10), WorkbookError);
    // The refusals leave the writer usable.
    writer.write_string(sheet, 0, 0, QStringLiteral("fine"));
    writer.close();
    EXPECT_EQ(kelvoran::read_workbook(writer.path()).sheets[0].value(0, 0).text, QStringLiteral("fine"));
}

} // namespace

namespace {

// The tab selected when the file was saved, and reading that tab alone.
TEST_F(WorkbookTest, TheSelectedTabIsKnownAndCanBeReadAlone)
{
    struct Case
    {
        int activated; // -1: none
        int expected;
    };
    // With no tab activated the first one is selected. Tab 2 is the last of the three and tab 1
    // lies between two others, so mixing up the ends would show.
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{2, 2}, Case{1, 1}}) {
        // Adding one turns -1 into 0 and gives each case a file name of its own.
        const QString file = path(QStringLiteral("tabs%1.xlsx").arg(c.activated + 1));
        {
            WorkbookWriter writer(file);
            for (const char* name : {"Cover", "Notes", "Codes"}) {
                const int sheet = writer.add_sheet(QString::fromLatin1(name));
                // Each sheet holds its own name as text, so the checks can tell that the contents
                // belong to the tab and not only that the name is right.
                writer.write_string(sheet, 0, 0, QString::fromLatin1(name));
            }
            if (c.activated >= 0)
                writer.activate(c.activated);
            writer.close();
        }
        const kelvoran::Workbook all = kelvoran::read_workbook(file);
        ASSERT_EQ(all.sheets.size(), 3u);
        EXPECT_EQ(all.active_sheet, c.expected);
        ASSERT_NE(all.active(), nullptr);
        const QString active_name = all.active()->name;
        // The empty braces keep the default limits.
        const kelvoran::Workbook one = kelvoran::read_workbook(file, {}, kelvoran::WorkbookSheets::ActiveOnly);
        ASSERT_EQ(one.sheets.size(), 1u);
        // The index counts within the sheets that were read, so it is 0 even when the third tab
        // was selected in the file.
        EXPECT_EQ(one.active_sheet, 0);
        EXPECT_EQ(one.active()->name, active_name);
        EXPECT_EQ(one.active()->value(0, 0).text, active_name);
    }

    // A stored tab number past the sheets, or none at all, is the first sheet.
    auto parts = minimal_parts(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                               R"(<sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData></worksheet>)");
    // The workbook has one sheet, so tab 5 does not exist. The views go before the sheets, the
    // order the format asks for.
    parts["xl/workbook.xml"].replace("<sheets>", R"(<bookViews><workbookView activeTab="5"/></bookViews><sheets>)");
    const kelvoran::Workbook past = kelvoran::read_workbook(write_zip(QStringLiteral("past.xlsx"), parts));
    EXPECT_EQ(past.active_sheet, 0);
    EXPECT_EQ(past.active()->value(0, 0).number, 7.0);
    // With no sheets there is no first one to fall back on, so callers get a null pointer and must
    // check for it.
    EXPECT_EQ(kelvoran::Workbook{}.active(), nullptr);
}

} // namespace
