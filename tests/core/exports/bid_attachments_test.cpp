/*
 * Checks what goes out with a bid request: attachment names, the supplier's price workbook, the
 * question asked about large attachments, and the zip around the viewer file. The name and row
 * tests call the helpers on plain values. The workbook tests write an .xlsx into a TempHome of
 * their own and read it back with read_workbook or through LibreOffice. For LibreOffice the order
 * counts: the workbook is written first, type_price then edits its sheet XML, and the conversion
 * to CSV comes last. Indexes given to Sheet::value start at 0, while cell names such as G5 and the
 * CSV rows start at 1, so index 4 is sheet row 5.
 */
#include "kelvoran/exports/bid_attachments.h"

#include "kelvoran/base/workbook.h"
#include "kelvoran/base/zip_file.h"
#include "core/libreoffice_recalc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace kelvoran {
namespace {

using kelvoran::testing::TempHome;

TEST(BidAttachments, FileNamesFromProjectSubjectAndFields)
{
    // The empty first argument shows up as "project" before the subject. The base still has its
    // spaces here; they become underscores when a full file name is made from it.
    const QString base = generated_attachment_base_name("", "Project - Bid request");
    EXPECT_EQ(base, "project_Project - Bid request");
    EXPECT_EQ(generated_budget_attachment_name("", base), "project_Project_-_Bid_request_budget.xlsx");
    const QString viewer = generated_viewer_attachment_name("", base);
    EXPECT_EQ(viewer, "project_Project_-_Bid_request_viewer.morvview");
    // The zip name replaces the .morvview ending instead of adding .zip after it.
    EXPECT_EQ(generated_viewer_zip_attachment_name(viewer), "project_Project_-_Bid_request_viewer.zip");
    // A typed .xlsx is not taken as the ending: its dot becomes an underscore and _budget.xlsx
    // still follows. What the function does recognise is a typed _budget, in whatever case, as the
    // next check shows.
    EXPECT_EQ(generated_budget_attachment_name("offer.xlsx", base), "offer_xlsx_budget.xlsx");
    // A typed ending is not doubled; the empty field's placeholder always shows it.
    EXPECT_EQ(generated_budget_attachment_name("Walls_BUDGET", base), "Walls_BUDGET.xlsx");
    EXPECT_EQ(budget_name_placeholder("Walls_budget"), "Walls_budget_budget.xlsx");
    EXPECT_EQ(viewer_name_placeholder(base), "project_Project_-_Bid_request_viewer.morvview");

    struct PartCase
    {
        const char* value;
        const char* expected;
    };
    // Characters that file names may not hold, and line breaks and tabs, become spaces; runs of
    // spaces shrink to one; dots, underscores and spaces go from both ends. So "..__ x __.."
    // leaves "x", while "..." leaves nothing and the fallback is returned. Letters such as Õ and Ä
    // stay.
    const std::vector<PartCase> parts = {
        {"  Õismäe tee 5/Ärihoone  ", "Õismäe tee 5 Ärihoone"},
        {"a<>:\"b|?*c", "a b c"},
        {"..__ x __..", "x"},
        {"...", "fallback"},
        {"line\r\nbreak\ttab", "line break tab"},
    };
    for (const auto& c : parts)
        EXPECT_EQ(_safe_attachment_name_part(QString::fromUtf8(c.value), "fallback"), QString::fromUtf8(c.expected))
            << c.value;
    // Without a third argument the part is cut to 80 characters.
    EXPECT_EQ(_safe_attachment_name_part(QString(500, QLatin1Char('x')), "f").size(), 80);
    // The ends have to be trimmed after the cut as well: four characters of the input are "abc.",
    // and the dot now at the end must go too.
    EXPECT_EQ(_safe_attachment_name_part("abc.  def", "f", 4), "abc");

    // The ASCII form drops the marks of letters (Õ becomes O) and joins words with underscores.
    // The ending may be given with or without its dot.
    EXPECT_EQ(_safe_ascii_filename(QString::fromUtf8("Õismäe tee 5/Ärihoone"), "f", "zip"), "Oismae_tee_5_Arihoone.zip");
    // Cyrillic letters leave nothing behind here, so the whole name falls back; the result must
    // not be a bare ".zip".
    EXPECT_EQ(_safe_ascii_filename(QString::fromUtf8("ЖЖЖ"), "viewer_project_viewer", ".zip"), "viewer_project_viewer.zip");
    // An ending already present is matched without regard to case and written as the caller
    // spelled it, so .XLSX does not become .XLSX.xlsx.
    EXPECT_EQ(_safe_ascii_filename("report.XLSX", "f", ".xlsx"), "report.xlsx");
    // Dashes, dots and underscores are trimmed from the ends but kept between letters. With no
    // ending given, none is added.
    EXPECT_EQ(_safe_ascii_filename("-_.x_-_y._-", "f"), "x_-_y");
    // Nothing of the name can climb out of the folder it is written to.
    const QString hostile = generated_budget_attachment_name("../../etc/passwd", base);
    EXPECT_FALSE(hostile.contains('/'));
    EXPECT_FALSE(hostile.startsWith('.'));
    // Four dots clean down to nothing, and the field then falls back to "budget" rather than to
    // the base name; the suffix is added to that, hence the doubled word.
    EXPECT_EQ(generated_budget_attachment_name("....", base), "budget_budget.xlsx");
}

TEST(BidAttachments, DescriptionsLoseTheirOwnQuantitySuffix)
{
    struct Case
    {
        const char* name;
        Json quantity;
        const char* unit;
        const char* expected;
    };
    // The suffix goes when the entry has a quantity and a unit, and the unit in the text matches
    // that unit once case and m²/m2 are evened out. The number itself is not compared: "-3.25 m²"
    // is removed though the quantity is 3. A null quantity, an empty unit or another unit (pcs
    // against m2) leaves the text whole. Hyphen, en dash and em dash all work as the separator.
    const std::vector<Case> cases = {
        {"Walls - 12,5 m2", Json(12.5), "m2", "Walls"},
        {"Walls – 12 M2", Json(12), "m2", "Walls"},
        {"Walls — -3.25 m²", Json(3), "m2", "Walls"},
        {"Walls - 3 m2", Json(3), "m²", "Walls"},
        {"Walls - 3 m2", Json(nullptr), "m²", "Walls - 3 m2"},
        {"Walls - 3 pcs", Json(3), "m2", "Walls - 3 pcs"},
        {"Walls", Json(3), "m2", "Walls"},
        {"Walls - 3 m2", Json(3), "", "Walls - 3 m2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_clean_budget_excel_description(QString::fromUtf8(c.name), c.quantity, QString::fromUtf8(c.unit)),
                  QString::fromUtf8(c.expected))
            << c.name;
}

TEST(BidAttachments, SheetRowsOnePerLineUnderHeadings)
{
    QHash<QString, QString> names{{"1", "Outside works"}, {"117", "Fences"}};
    // The two Fence lines become one of 24 + 6 = 30, because "Fence - 24 m" loses its suffix
    // before names are compared; Gate has the same code but another name and stays apart. A label
    // gives its code as its first word (11.2), and "Paint coat", which has none, is dropped. The
    // name "118 - Heading line" loses its leading code, and the quantity "abc" counts as 0.
    const std::vector<Json> entries = {
        Json{{"code", "1170000001"}, {"name", "Fence - 24 m"}, {"quantity", 24.0}, {"unit", "m"}},
        Json{{"code", "1170000001"}, {"name", "Gate"}, {"quantity", 2}, {"unit", "pcs"}},
        Json{{"code", "1170000001"}, {"name", "Fence"}, {"quantity", 6}, {"unit", "m"}},
        Json{{"label", "11.2 Plaster - 5 m2"}, {"quantity", 5}, {"unit", "m2"}},
        Json{{"code", "118"}, {"name", "118 - Heading line"}, {"quantity", 9}, {"unit", "m"}},
        Json{{"label", "Paint coat"}, {"quantity", 4}},
        Json{{"code", "1170000002"}, {"name", ""}, {"quantity", "abc"}, {"unit", "m"}},
    };
    // Headings come from the first one, two and three characters of the codes: 1, 11 and 117 for
    // 1170000001, and "11." for 11.2. 118 has an entry of its own, so it is written as a line and
    // not as a group.
    const std::vector<SupplierSheetRow> rows = supplier_sheet_rows(entries, names);
    QStringList shown;
    // A missing quantity prints as nothing and a zero as "0", so the expected list tells the two
    // apart; a trailing |G marks a group.
    for (const auto& row : rows)
        shown << QStringLiteral("%1|%2|%3|%4%5")
                     .arg(row.code, row.name, row.quantity ? QString::number(*row.quantity) : QString(), row.unit,
                          row.group ? QStringLiteral("|G") : QString());
    // Both lines of 1170000001 are written (the supplier prices each); codes of three characters
    // or fewer carry no quantity; the three-character dotted heading stays unnamed.
    // Children by length, then text: the dotted heading "11." comes before 117.
    EXPECT_EQ(shown, (QStringList{"1|Outside works|||G", "11||||G", "11.||||G", "11.2|Plaster|5|m2", "117|Fences|||G",
                                  "1170000001|Fence|30|m", "1170000001|Gate|2|pcs", "1170000002||0|m",
                                  "118|Heading line||m"}));
    // Without a code there are no rows, not even headings. The same entry makes the workbook
    // writer throw in SupplierWorkbookFormulasAndSums.
    EXPECT_TRUE(supplier_sheet_rows({Json{{"label", "Paint"}}}, {}).empty());
}

// The supplier reads the quantity as the budget shows it: two areas of 50 m² are 100, not the sum's
// 99.99999999999997.
TEST(BidAttachments, SupplierWorkbookQuantitiesCarryNoFloatNoise)
{
    TempHome home;
    const QString path = home.home_file("noise.xlsx");
    write_supplier_budget_workbook(
        path,
        {Json{{"code", "1170000001"},
              {"name", "Floor"},
              {"quantity", 49.99999999999997 + 50.0},
              {"unit", "m2"}},
         Json{{"code", "1170000002"}, {"name", "Trim"}, {"quantity", 12.3456}, {"unit", "m"}}},
        {{"117", "Fences"}}, "EUR");
    const Workbook book = read_workbook(path);
    ASSERT_EQ(book.sheets.size(), 1u);
    const Sheet& sheet = book.sheets[0];
    // Counts the rows that were found, so that a missing or renamed row fails the test instead of
    // passing unchecked.
    int checked = 0;
    for (int r = 1; r < sheet.row_count(); ++r) {
        if (sheet.value(r, 1).text == "Floor") {
            // Compared exactly on purpose: 99.99999999999997 is about two steps of a double below
            // 100, and EXPECT_DOUBLE_EQ, which allows four, would accept the noise.
            EXPECT_EQ(sheet.value(r, 2).number, 100.0);
            ++checked;
        } else if (sheet.value(r, 1).text == "Trim") {
            // Quantities are written to three decimals: 12.3456 becomes 12.346.
            EXPECT_EQ(sheet.value(r, 2).number, 12.346);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2);
}

TEST(BidAttachments, SupplierWorkbookFormulasAndSums)
{
    TempHome home;
    const QString path = home.home_file("bid_budget.xlsx");
    std::vector<Json> entries;
    // Seven padded digits after 117 give 1170000001 to 1170000250, so text order and number order
    // agree and line i lands in sheet row i + 4.
    for (int i = 1; i <= 250; ++i)
        entries.push_back(Json{{"code", QString("117%1").arg(i, 7, 10, QLatin1Char('0')).toStdString()},
                               {"name", QString("Line %1").arg(i).toStdString()},
                               {"quantity", i},
                               {"unit", "m"}});
    // Code, name and unit each begin with a character that can start a formula in a spreadsheet
    // program. They have to be stored as strings, or the supplier's program would calculate them.
    entries.push_back(Json{{"code", "=1+1"}, {"name", "+A1"}, {"quantity", 1}, {"unit", "@x"}});
    // The currency is passed in lower case; the headings show it in capitals.
    write_supplier_budget_workbook(path, entries, {{"117", "Fences"}}, "eur");
    const Workbook book = read_workbook(path);
    ASSERT_EQ(book.sheets.size(), 1u);
    const Sheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, "Codes");
    EXPECT_EQ(sheet.value(0, 6).text, "Material (EUR)");
    EXPECT_EQ(sheet.value(0, 9).text, "Comment");
    // 1, 11, 117 as groups, then the 250 lines; the text that looks like a formula stays text.
    EXPECT_EQ(sheet.value(1, 0).text, "1");
    // Index 2 is sheet row 3, code 11. It adds up its one direct child, 117 in row 4, and not the
    // lines below that, which would otherwise be counted again further up.
    EXPECT_EQ(sheet.value(2, 6).formula, "SUM(G4)");
    EXPECT_EQ(sheet.value(3, 1).text, "Fences");
    EXPECT_TRUE(sheet.value(3, 2).is_empty());
    EXPECT_EQ(sheet.value(4, 0).text, "1170000001");
    EXPECT_DOUBLE_EQ(sheet.value(4, 2).number, 1.0);
    EXPECT_EQ(sheet.value(4, 6).formula, "C5*E5");
    EXPECT_EQ(sheet.value(4, 7).formula, "C5*F5");
    EXPECT_EQ(sheet.value(4, 8).formula, "G5+H5");
    const QString group_sum = sheet.value(3, 6).formula;
    EXPECT_TRUE(group_sum.startsWith("SUM(G5,G6,")) << group_sum.toStdString();
    EXPECT_EQ(group_sum.count("SUM("), 2) << "250 references are split into terms of 200";
    // Found by its text, since its place depends on how "=" sorts against the digits.
    int formula_like = -1;
    for (int r = 0; r < sheet.row_count(); ++r)
        if (sheet.value(r, 0).text == "=1+1")
            formula_like = r;
    ASSERT_GE(formula_like, 0);
    EXPECT_TRUE(sheet.value(formula_like, 0).formula.isEmpty());
    EXPECT_EQ(sheet.value(formula_like, 1).text, "+A1");
    const int total_row = sheet.row_count() - 1;
    EXPECT_EQ(sheet.value(total_row, 1).text, "Total");
    const QString total = sheet.value(total_row, 8).formula;
    EXPECT_EQ(total.count("SUM("), 2) << "251 leaves";
    // 251 references in two sums, 200 and 51, need 199 + 50 = 249 commas. One group row slipping
    // into the total would change this count.
    EXPECT_EQ(total.count(','), 249);

    try {
        write_supplier_budget_workbook(home.home_file("none.xlsx"), {Json{{"label", "Paint"}}}, {}, "");
        FAIL() << "nothing to write must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No budget rows found for the current selection.");
    }
    // The failed call must not leave an empty workbook at the target path.
    EXPECT_FALSE(QFileInfo::exists(home.home_file("none.xlsx")));
}

// What a supplier does with the workbook: types unit prices into its empty cells (one cell per
// row, E or F). The sheet's XML is edited inside the archive, as a spreadsheet program saves it.
void type_price(const QString& path, const QString& cell, double price)
{
    // The ASSERT macros return from the function they stand in, so this helper has to be void, and
    // a failure here ends the helper while the calling test goes on.
    int error = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), 0, &error);
    ASSERT_NE(archive, nullptr);
    const char* entry = "xl/worksheets/sheet1.xml";
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, entry, 0, &stat), 0);
    QByteArray xml(static_cast<qsizetype>(stat.size), '\0');
    zip_file_t* file = zip_fopen(archive, entry, 0);
    ASSERT_NE(file, nullptr);
    // stat.size is the unpacked size, so a shorter read means that the sheet's text is incomplete.
    ASSERT_EQ(zip_fread(file, xml.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    // The writer leaves the price cells out; they go before the row's material total in G.
    QString text = QString::fromUtf8(xml);
    // Takes the column to be a single letter: "E234" gives row 234.
    const QString row = cell.mid(1);
    // The closing quote is part of the search, so that row 5 does not match G50. Inserting right
    // before G keeps the row's cells in column order, as the sheet format expects.
    const qsizetype at = text.indexOf(QStringLiteral("<c r=\"G%1\"").arg(row));
    ASSERT_GE(at, 0) << "no material total in row " << row.toStdString();
    ASSERT_FALSE(text.contains(QStringLiteral("<c r=\"%1\"").arg(cell))) << "the price cell is not empty";
    text.insert(at, QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(cell).arg(price));
    // Read by libzip when the archive is closed below.
    const QByteArray edited = text.toUtf8();
    // The final 0 leaves the buffer with `edited`, which therefore has to live until zip_close.
    zip_source_t* source = zip_source_buffer(archive, edited.constData(), static_cast<zip_uint64_t>(edited.size()), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, entry, source, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

TEST(BidAttachments, LibreOfficeRecalculatesTheSuppliersPrices)
{
    if (kelvoran::testing::find_soffice().isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: the recalculation check is skipped";
    TempHome home;
    const QString path = home.home_file(QStringLiteral("offer.xlsx"));
    // 230 lines under 117, so that the group's and the total's sums are split into terms of 200.
    std::vector<Json> entries;
    for (int i = 1; i <= 230; ++i)
        entries.push_back(Json{{"code", QString("117%1").arg(i, 7, 10, QLatin1Char('0')).toStdString()},
                               {"name", QString("Line %1").arg(i).toStdString()},
                               {"quantity", i},
                               {"unit", "m"}});
    entries.push_back(Json{{"code", "2210000001"}, {"name", "Wall"}, {"quantity", 4.5}, {"unit", "m2"}});
    write_supplier_budget_workbook(path, entries, {{"117", "Fences"}}, "EUR");
    // Rows: header, 1, 11, 117, lines 1..230 (rows 5..234), then 2, 22, 221, the wall (row 238).
    type_price(path, QStringLiteral("E5"), 2.5);    // 1 m at 2.5 material
    type_price(path, QStringLiteral("F7"), 4);      // 3 m at 4 labour
    type_price(path, QStringLiteral("E234"), 0.5);  // 230 m at 0.5, a reference past the first 200
    type_price(path, QStringLiteral("F238"), 10);   // 4.5 m2 at 10 labour

    QString error;
    const QByteArray csv = kelvoran::testing::libreoffice_recalculated_csv(home, path, &error);
    ASSERT_FALSE(csv.isEmpty()) << error.toStdString();
    const QStringList lines = QString::fromUtf8(csv).split(u'\n');
    // One header, three groups, 230 lines, three more groups, the wall and the total make 239
    // lines.
    ASSERT_GE(lines.size(), 239) << csv.toStdString();
    // The row is counted as in the sheet, from 1, and the column from 0, so 6, 7 and 8 are G, H
    // and I. A missing or non-numeric field reads as 0.
    auto number = [&lines](int row, int col) {
        return lines[row - 1].split(u';').value(col).remove(u'"').toDouble();
    };
    EXPECT_FALSE(csv.contains("Err:") || csv.contains("#NAME") || csv.contains("#REF") || csv.contains("#VALUE"))
        << csv.toStdString();
    // Line totals: material, labour, their sum.
    EXPECT_DOUBLE_EQ(number(5, 6), 2.5);
    EXPECT_DOUBLE_EQ(number(7, 7), 12.0);
    EXPECT_DOUBLE_EQ(number(7, 8), 12.0);
    EXPECT_DOUBLE_EQ(number(234, 6), 115.0);
    EXPECT_DOUBLE_EQ(number(238, 8), 45.0);
    // The group of 117 and its parents sum their 230 lines across the split.
    for (int row : {2, 3, 4}) {
        EXPECT_DOUBLE_EQ(number(row, 6), 117.5) << "row " << row;
        EXPECT_DOUBLE_EQ(number(row, 7), 12.0) << "row " << row;
        EXPECT_DOUBLE_EQ(number(row, 8), 129.5) << "row " << row;
    }
    // The total counts every line once, groups not again.
    const int total = static_cast<int>(lines.size()) - (lines.last().trimmed().isEmpty() ? 1 : 0);
    EXPECT_EQ(lines[total - 1].split(u';').value(1).remove(u'"'), "Total");
    // The wall adds labour and no material: 12 + 4.5 × 10 = 57, and 117.5 + 57 = 174.5.
    EXPECT_DOUBLE_EQ(number(total, 6), 117.5);
    EXPECT_DOUBLE_EQ(number(total, 7), 57.0);
    EXPECT_DOUBLE_EQ(number(total, 8), 174.5);
}

TEST(BidAttachments, SizeQuestionAndTheViewerZip)
{
    // The unit is chosen from the byte count before rounding. One byte under 1024 × 1024 is still
    // KB and rounds up to 1024.0.
    EXPECT_EQ(_attachment_size_text(1048576), "1.0 MB");
    EXPECT_EQ(_attachment_size_text(1048575), "1024.0 KB");
    EXPECT_EQ(_attachment_size_text(1536), "1.5 KB");

    TempHome home;
    const QString exact = home.home_file("exact.bin");
    QFile file(exact);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sets the length without writing 20 MB of data.
    ASSERT_TRUE(file.resize(kLargeAttachmentBytes));
    file.close();
    // A total equal to the limit asks nothing, and a file that does not exist adds nothing to it.
    EXPECT_FALSE(large_attachment_question({exact, home.home_file("gone.bin")}).has_value());
    const QString one = home.home_file("one.bin");
    QFile small(one);
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write("x");
    small.close();
    // One byte over the limit is enough to ask. The total still rounds to 20.0 MB, and the single
    // byte is listed as 0.0 KB because there is no smaller unit.
    const auto question = large_attachment_question({exact, one});
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(*question, "Attachments are 20.0 MB total.\n\nLarge emails may fail or be blocked by the recipient "
                         "mailbox.\n\n- exact.bin: 20.0 MB\n- one.bin: 0.0 KB\n\nSend anyway?");

    // One deflated entry that reads back byte for byte.
    const QString viewer = home.home_file("bid_viewer.morvview");
    QFile source(viewer);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    // Repeated text packs very well, so the size check below shows that the entry really was
    // compressed and not just marked as such.
    const QByteArray content = QByteArray("{\"file_type\": \"morvalen_viewer_project\"}").repeated(1000);
    source.write(content);
    source.close();
    const QString zip_path = home.home_file("bid_viewer.zip");
    write_single_file_zip(viewer, zip_path, "bid_viewer.morvview");
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, 0, 0, &stat), 0);
    // The entry has the bare file name, without the folder it was packed from. stat.name belongs
    // to the archive and has to be read before zip_close.
    EXPECT_STREQ(stat.name, "bid_viewer.morvview");
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    EXPECT_LT(stat.comp_size, stat.size / 10);
    zip_file_t* entry = zip_fopen_index(archive, 0, 0);
    QByteArray back(static_cast<qsizetype>(stat.size), '\0');
    EXPECT_EQ(zip_fread(entry, back.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(entry);
    zip_close(archive);
    EXPECT_EQ(back, content);
    EXPECT_THROW(write_single_file_zip(home.home_file("missing.morvview"), zip_path, "x"), ZipWriteError);
    EXPECT_TRUE(QFileInfo::exists(zip_path)) << "a failed packing leaves the earlier archive";
}

} // namespace
} // namespace kelvoran
