// The budget workbook's sheets planned on plain rows and read back from the written file: the
// budget sheet's worked-out unit prices, group and total sums, texts that look like formulas, cut
// texts, empty cells for NaN, the signature block, only the chosen sheets, and where the rows come
// from.
#include "kelvoran/exports/budget_workbook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/resource.h>

#include <csignal>

#include <limits>
#include <stdexcept>

namespace kelvoran {
namespace {

// `material` and `labor` are totals of the row, not prices per unit. The two zeros before them are
// the unit prices, which _write_budget_sheet works out by dividing by the quantity.
BudgetRow leaf(const QString& code, const QString& description, BudgetCell quantity, double material,
               double labor, double total)
{
    return BudgetRow{BudgetCell(code),     BudgetCell(description), quantity,
                     BudgetCell("m2"),     BudgetCell(0.0),         BudgetCell(0.0),
                     BudgetCell(material), BudgetCell(labor),       BudgetCell(total)};
}

// A group has empty texts for quantity, unit and unit prices. Its total goes into the material
// column too, with labour at 0.
BudgetRow group(const QString& code, const QString& description, double total)
{
    return BudgetRow{BudgetCell(code),  BudgetCell(description), BudgetCell(""),
                     BudgetCell(""),    BudgetCell(""),          BudgetCell(""),
                     BudgetCell(total), BudgetCell(0.0),         BudgetCell(total)};
}

// GoogleTest builds a new fixture for each test, so each has an empty folder of its own that is
// removed afterwards. The tests on failed writes rely on this when they count the files left in
// it.
class BudgetWorkbook : public ::testing::Test
{
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Sends one sheet through a real file, so the checks see what a reader gets and not what was
    // planned. It returns a value, which rules out ASSERT; the empty Sheet keeps front() from
    // being called on an empty list.
    Sheet written(const PlannedSheet& sheet)
    {
        const QString file = path("one.xlsx");
        write_planned_workbook(file, {sheet}, {sheet.title});
        Workbook book = read_workbook(file);
        EXPECT_EQ(book.sheets.size(), 1u);
        return book.sheets.empty() ? Sheet{} : book.sheets.front();
    }

    // Returns the raw XML of one archive entry, for settings that read_workbook is not asked about
    // here. An archive that cannot be opened or an entry that is not there gives an empty array.
    QByteArray part(const QString& file, const char* name)
    {
        int code = 0;
        zip_t* archive = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
        if (archive == nullptr)
            return {};
        zip_stat_t stat;
        QByteArray bytes;
        if (zip_stat(archive, name, 0, &stat) == 0) {
            bytes.resize(static_cast<qsizetype>(stat.size));
            zip_file_t* entry = zip_fopen(archive, name, 0);
            if (entry != nullptr) {
                zip_fread(entry, bytes.data(), stat.size);
                zip_fclose(entry);
            }
        }
        // Closes the archive without writing anything back.
        zip_discard(archive);
        return bytes;
    }

    QTemporaryDir dir;
};

TEST_F(BudgetWorkbook, LeavesGetUnitPricesFromTheUnroundedQuantityToTheCentAndGroupsSumTheirChildren)
{
    // Some totals are wrong on purpose (999 for the group, 0 and 99 for two leaves), so that a
    // sheet which copied them instead of calculating would fail.
    const std::vector<BudgetRow> rows = {
        group(QStringLiteral("1"), QStringLiteral("Walls"), 999.0),
        leaf(QStringLiteral("1.1"), QStringLiteral("Brick"), BudgetCell(4.0), 10.0, 6.0, 0.0),
        leaf(QStringLiteral("1.2"), QStringLiteral("Plaster"), BudgetCell(1.0 / 3.0), 10.004, 3.333, 99.0),
        leaf(QStringLiteral("1.3"), QStringLiteral("Comma quantity"), BudgetCell("12,5"), 7.0, 0.0, 7.0),
        BudgetRow{BudgetCell(""), BudgetCell("Project total"), BudgetCell(""), BudgetCell(""), BudgetCell(""),
                  BudgetCell(""), BudgetCell(1.0), BudgetCell(1.0), BudgetCell(12345.0)},
    };
    // Row 0 of the planned sheet is the headings, so budget row n, counted from 0, is at index n +
    // 1.
    const PlannedSheet planned = _write_budget_sheet(QStringLiteral("EVS"), rows, QStringLiteral("EUR"));
    const Sheet sheet = written(planned);

    EXPECT_EQ(sheet.value(0, 0).text, QStringLiteral("Code"));
    EXPECT_EQ(sheet.value(0, 8).text, QStringLiteral("Total (EUR)"));
    // 4, 10 and 6 give 2.5, 1.5 and 16; the row's own total is not used.
    EXPECT_DOUBLE_EQ(sheet.value(2, 4).number, 2.5);
    EXPECT_DOUBLE_EQ(sheet.value(2, 5).number, 1.5);
    EXPECT_DOUBLE_EQ(sheet.value(2, 8).number, 16.0);
    // Divided by the budget's own quantity, not one rounded to a decimal: 10.004 / (1/3) = 30.012,
    // written to the cent as a price leaves the program.
    EXPECT_DOUBLE_EQ(sheet.value(3, 4).number, 30.01);
    // 3.333 / (1/3) = 9.999, which is 10.00 to the cent.
    EXPECT_DOUBLE_EQ(sheet.value(3, 5).number, 10.0);
    EXPECT_DOUBLE_EQ(sheet.value(3, 2).number, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(sheet.value(3, 6).number, 10.0);
    // The total is rounded from the unrounded parts: 10.004 + 3.333 = 13.337 gives 13.34. Adding
    // the cells as shown, 10.00 and 3.33, would give 13.33.
    EXPECT_DOUBLE_EQ(sheet.value(3, 8).number, 13.34);
    // A quantity held as text with a decimal comma leaves the row as it came, and stays text.
    EXPECT_EQ(sheet.value(4, 2).kind, CellValue::Kind::Text);
    EXPECT_EQ(sheet.value(4, 2).text, QStringLiteral("12,5"));
    // With no numeric quantity to divide by, the unit price stays at the 0.0 it came with, though
    // the row has a material total of 7.
    EXPECT_DOUBLE_EQ(sheet.value(4, 4).number, 0.0);
    // The group: 16 + 13.34 + 7, whatever its budget row held.
    EXPECT_DOUBLE_EQ(sheet.value(1, 8).number, 36.34);
    // The project total row is written but never summed; the sheet's own total row follows it.
    EXPECT_DOUBLE_EQ(sheet.value(5, 8).number, 12345.0);
    EXPECT_EQ(sheet.value(6, 1).text, QStringLiteral("Total"));
    // 10 + 10.004 + 7 = 27.004, written as 27.00. Neither the group nor the project total row is
    // counted in.
    EXPECT_DOUBLE_EQ(sheet.value(6, 6).number, 27.0);
    EXPECT_DOUBLE_EQ(sheet.value(6, 8).number, 36.34);
    EXPECT_TRUE(planned.fit_one_page_wide);
    // row_formats runs parallel to the rows, headings included: index 1 is the group and 2 its
    // first leaf.
    EXPECT_TRUE(planned.row_formats[1].bold) << "group rows are dark";
    EXPECT_FALSE(planned.row_formats[2].bold);
}

TEST_F(BudgetWorkbook, NestedGroupsSumOnlyTheirDirectChildren)
{
    // 1.1 comes with the 30.0 its children add up to, because group 1 is summed while 1.1 still
    // holds its incoming value. 10 is no part of 1 by its dots, yet its code begins with "1" and
    // no longer group code claims it.
    const std::vector<BudgetRow> rows = {
        group(QStringLiteral("1"), QStringLiteral("All"), 0.0),
        group(QStringLiteral("1.1"), QStringLiteral("Sub"), 30.0),
        leaf(QStringLiteral("1.1.1"), QStringLiteral("A"), BudgetCell(1.0), 10.0, 0.0, 10.0),
        leaf(QStringLiteral("1.1.2"), QStringLiteral("B"), BudgetCell(2.0), 20.0, 0.0, 20.0),
        leaf(QStringLiteral("10"), QStringLiteral("Prefix only"), BudgetCell(1.0), 5.0, 0.0, 5.0),
    };
    // The fourth argument replaces the label "Total" of the last row.
    const Sheet sheet = written(
        _write_budget_sheet(QStringLiteral("EVS"), rows, QStringLiteral("EUR"), QStringLiteral("Sum")));
    EXPECT_DOUBLE_EQ(sheet.value(2, 8).number, 30.0);
    // 1 holds its child 1.1 (the value 1.1 held when 1 was summed) and 10, a direct child by prefix.
    EXPECT_DOUBLE_EQ(sheet.value(1, 8).number, 35.0);
    EXPECT_EQ(sheet.value(6, 1).text, QStringLiteral("Sum"));
    // 10 + 20 + 5 = 35. Adding the groups as well would count A and B again.
    EXPECT_DOUBLE_EQ(sheet.value(6, 8).number, 35.0) << "coded leaves only";
}

TEST_F(BudgetWorkbook, TextsStayTextsAndNaNLeavesTheCellEmpty)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<BudgetRow> rows;
    // The four characters that can start a formula in a spreadsheet program, with codes 2.1 to 2.4
    // taken from the number of rows so far.
    for (const char* text : {"=1+1", "+A1", "-2+3", "@SUM(A1)"})
        rows.push_back(leaf(QStringLiteral("2.%1").arg(rows.size() + 1), QString::fromUtf8(text),
                            BudgetCell(nan), 1.0, nan, nan));
    // Material 4.0, labour NaN and an incoming total of 0.0: the total has to be made from the
    // parts, and the NaN must not spread into it.
    rows.push_back(
        leaf(QStringLiteral("3"), QStringLiteral("Korrus 1 – põhi"), BudgetCell(2.0), 4.0, nan, 0.0));
    const Sheet sheet = written(_write_budget_sheet(QStringLiteral("EVS"), rows, QStringLiteral("EUR")));
    const QStringList expected = {QStringLiteral("=1+1"), QStringLiteral("+A1"), QStringLiteral("-2+3"),
                                  QStringLiteral("@SUM(A1)")};
    for (int r = 0; r < 4; ++r) {
        const CellValue value = sheet.value(r + 1, 1);
        EXPECT_EQ(value.kind, CellValue::Kind::Text) << r;
        EXPECT_EQ(value.text, expected[r]);
        // The kind and the formula are both checked, since a formula cell can hold a text result
        // too.
        EXPECT_TRUE(value.formula.isEmpty());
        EXPECT_TRUE(sheet.value(r + 1, 2).is_empty()) << "NaN quantity";
        EXPECT_TRUE(sheet.value(r + 1, 7).is_empty()) << "NaN labour total";
    }
    EXPECT_EQ(sheet.value(5, 1).text, QStringLiteral("Korrus 1 – põhi"));
    // A NaN total of a leaf counts as 0.
    EXPECT_DOUBLE_EQ(sheet.value(5, 8).number, 4.0);
    EXPECT_DOUBLE_EQ(sheet.value(5, 5).number, 0.0);
}

TEST_F(BudgetWorkbook, LongTextsAreCutAtTheCellLimitNeverInsideASurrogatePair)
{
    const QString plain(40000, QLatin1Char('x'));
    // The emoji takes two UTF-16 units, and here they fall on either side of the limit. A cut at
    // exactly kMaxCellTextLength would keep the first half alone, which is not valid text, so this
    // row ends one unit earlier.
    QString paired(kMaxCellTextLength - 1, QLatin1Char('y'));
    paired += QString::fromUtf8("😀") + QStringLiteral("tail");
    // The longest text that fits; it catches a limit that is off by one.
    const QString exact(kMaxCellTextLength, QLatin1Char('z'));
    const PlannedSheet sheet = plain_values_sheet(
        QStringLiteral("Long"), {QStringLiteral("Text")},
        {{PlannedCell::of_text(plain)}, {PlannedCell::of_text(paired)}, {PlannedCell::of_text(exact)}});
    const QString file = path("long.xlsx");
    // The return value is the number of texts cut: the plain and the paired one, not the exact
    // one.
    EXPECT_EQ(write_planned_workbook(file, {sheet}, {QStringLiteral("Long")}), 2);
    EXPECT_EQ(cut_texts_note(2), QStringLiteral("2 cell text(s) longer than 32,767 characters were cut."));
    // Nothing cut gives an empty note, so a caller can test for that instead of the count.
    EXPECT_TRUE(cut_texts_note(0).isEmpty());
    const Workbook book = read_workbook(file);
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].value(1, 0).text, plain.left(kMaxCellTextLength));
    EXPECT_EQ(book.sheets[0].value(2, 0).text, paired.left(kMaxCellTextLength - 1));
    EXPECT_EQ(book.sheets[0].value(3, 0).text, exact) << "32,767 characters are written whole";
}

TEST_F(BudgetWorkbook, OnlyTheChosenSheetsAreWrittenInTheirOrderAndAskForRecalculation)
{
    std::vector<PlannedSheet> sheets;
    for (const char* title : {"Project Summary", "EVS", "Details", "Phase A"})
        sheets.push_back(plain_values_sheet(QString::fromUtf8(title), {QString::fromUtf8(title)}, {}));
    sheets[1].fit_one_page_wide = true;
    const QString file = path("chosen.xlsx");
    // The titles are given in reverse and without Details. They choose which sheets are written,
    // while the order comes from `sheets`.
    write_planned_workbook(
        file, sheets, {QStringLiteral("Phase A"), QStringLiteral("EVS"), QStringLiteral("Project Summary")});
    const Workbook book = read_workbook(file);
    ASSERT_EQ(book.sheets.size(), 3u);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("Project Summary"));
    EXPECT_EQ(book.sheets[1].name, QStringLiteral("EVS"));
    EXPECT_EQ(book.sheets[2].name, QStringLiteral("Phase A"));
    // Spreadsheet programs recalculate every formula on opening, and the EVS sheet prints one page
    // wide.
    EXPECT_TRUE(part(file, "xl/workbook.xml").contains("fullCalcOnLoad=\"1\""));
    // Sheet parts are numbered as written, so sheet2.xml is EVS. A fitToHeight of 0 leaves the
    // number of pages downwards open; with 1 a long budget would be squeezed onto a single page.
    const QByteArray evs = part(file, "xl/worksheets/sheet2.xml");
    EXPECT_TRUE(evs.contains("fitToPage=\"1\"")) << evs.toStdString();
    EXPECT_TRUE(evs.contains("fitToHeight=\"0\"")) << evs.toStdString();
    // The print setting must stay with its own sheet and not spread to the others.
    EXPECT_FALSE(part(file, "xl/worksheets/sheet1.xml").contains("fitToPage"));
}

TEST_F(BudgetWorkbook, AFailedWriteKeepsTheEarlierFile)
{
    const QString file = path("kept.xlsx");
    const PlannedSheet good = plain_values_sheet(QStringLiteral("A"), {QStringLiteral("first")}, {});
    write_planned_workbook(file, {good}, {QStringLiteral("A")});
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    PlannedSheet failing = plain_values_sheet(QStringLiteral("B"), {QStringLiteral("second")}, {});
    // write_instead takes over the writing of the sheet, so the error comes while the workbook is
    // already being written, not during planning. It has to reach the caller as it was thrown.
    failing.write_instead = [](WorkbookWriter&, int) { throw std::runtime_error("disk gone"); };
    EXPECT_THROW(write_planned_workbook(file, {failing}, {QStringLiteral("B")}), std::runtime_error);
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    // Counts what is in the folder: the kept workbook and nothing beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left";
}

TEST_F(BudgetWorkbook, AWriteCutOffByTheFileSizeLimitKeepsTheEarlierFile)
{
    const QString file = path("limited.xlsx");
    write_planned_workbook(file, {plain_values_sheet(QStringLiteral("A"), {QStringLiteral("first")}, {})},
                           {QStringLiteral("A")});
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    // Many rows with differing texts, so that the compressed file still grows well past the 4096
    // bytes allowed below.
    std::vector<PlannedRow> rows;
    for (int i = 0; i < 20000; ++i)
        rows.push_back(
            {PlannedCell::of_text(QStringLiteral("Row %1 of a long budget %2").arg(i).arg(i * 7919 % 104729)),
             PlannedCell::of_number(i * 1.25)});
    const PlannedSheet big =
        plain_values_sheet(QStringLiteral("A"), {QStringLiteral("second")}, std::move(rows));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write call fails with an error instead, and that error is what the test is
    // about.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit and leaves the hard one as it was, so the process may raise it again
    // afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is noted here and checked later, once the limit is back to normal.
    bool failed = false;
    try {
        write_planned_workbook(file, {big}, {QStringLiteral("A")});
    } catch (const WorkbookError&) {
        failed = true;
    }
    // The limit holds for the whole process, so it is lifted before anything else may write a
    // file; the signal handler follows once no write can trigger it.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(failed) << QFileInfo(file).size();
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left";
}

TEST_F(BudgetWorkbook, SignatureBlockHoldsOnlyTheTextsGiven)
{
    struct Case
    {
        QStringList texts;
        std::vector<QString> column_c;
    };
    // A text made of spaces counts as not given. The texts that remain move up without gaps, so an
    // e-mail address given alone stands in the first row of the block, beside the label.
    const std::vector<Case> cases = {
        {{"", " ", "", ""}, {}},
        {{"", "", "mari@example.ee", ""}, {QStringLiteral("mari@example.ee")}},
        {{"Mari Maasikas", "Estimator", "", "+372 5555"},
         {QStringLiteral("Mari Maasikas"), QStringLiteral("Estimator"), QStringLiteral("+372 5555")}},
    };
    for (const Case& c : cases) {
        // Built again for each case, because add_signature_block appends to the sheet it is given.
        PlannedSheet sheet = _write_budget_sheet(
            QStringLiteral("EVS"), {leaf(QStringLiteral("1"), QStringLiteral("A"), BudgetCell(1.0), 1, 0, 1)},
            QStringLiteral("EUR"));
        const std::size_t total_row = sheet.rows.size() - 1;
        add_signature_block(sheet, c.texts);
        if (c.column_c.empty()) {
            // With nothing to sign, neither the blank row nor the label is added.
            EXPECT_EQ(sheet.rows.size(), total_row + 1);
            continue;
        }
        // One blank row separates the block from the total. Three texts after a total at index 2
        // take rows 4 to 6, which makes 7 rows.
        ASSERT_EQ(sheet.rows.size(), total_row + 2 + c.column_c.size());
        EXPECT_EQ(sheet.rows[total_row + 2][1].text, QStringLiteral("Pakkumise koostas:"));
        for (std::size_t i = 0; i < c.column_c.size(); ++i)
            EXPECT_EQ(sheet.rows[total_row + 2 + i][2].text, c.column_c[i]);
    }
}

TEST(BudgetExportRows, LastBudgetThenTableThenFreshRows)
{
    // A total row has no code. The calls below use it alone to stand for a budget without real
    // lines.
    const BudgetRow total{BudgetCell(""),  BudgetCell("Project total"),
                          BudgetCell(""),  BudgetCell(""),
                          BudgetCell(""),  BudgetCell(""),
                          BudgetCell(0.0), BudgetCell(0.0),
                          BudgetCell(0.0)};
    const std::vector<std::vector<int>> sources = {{3}, {}};
    const std::vector<BudgetRow> last = {
        leaf(QStringLiteral("1"), QStringLiteral("Wall"), BudgetCell(2.0), 1, 1, 2), total};
    // Counts the calls, to show that fresh rows are not worked out while an earlier source has
    // rows to give.
    int fresh_calls = 0;
    const auto fresh = [&fresh_calls] {
        ++fresh_calls;
        return ExportBudgetRows{
            {leaf(QStringLiteral("9"), QStringLiteral("Fresh"), BudgetCell(1.0), 1, 0, 1)}, {{-1}}};
    };
    // The last budget has a real line, so its rows are returned with their sources, total row
    // included.
    ExportBudgetRows got = _project_budget_rows_and_sources_for_export(last, sources, {}, fresh);
    EXPECT_EQ(got.rows.size(), 2u);
    EXPECT_EQ(got.sources, sources);
    EXPECT_TRUE(got.rows[0][2].is_number()) << "the typed rows as they are";

    const std::vector<QStringList> table = {{"", "", ""}, {"2", "Table row", "3,0"}};
    // The last budget is now a total and nothing else, so the table is next. Its short row is
    // filled up to 12 cells, which lets later code read columns by index.
    got = _project_budget_rows_and_sources_for_export({total}, sources, table, fresh);
    ASSERT_EQ(got.rows.size(), 1u) << "blank table rows dropped";
    EXPECT_EQ(got.rows[0].size(), 12u);
    EXPECT_EQ(got.rows[0][1].text(), QStringLiteral("Table row"));
    EXPECT_EQ(fresh_calls, 0);

    // A table holding just a total does not count either. The fresh rows bring their own sources,
    // which replace the ones passed in.
    got = _project_budget_rows_and_sources_for_export({total}, {}, {{"", "Project total"}}, fresh);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0][1].text(), QStringLiteral("Fresh"));
    EXPECT_EQ(got.sources, (std::vector<std::vector<int>>{{-1}}));

    // An error while working out fresh rows is swallowed and gives an empty result, so the caller
    // has to be ready for no rows.
    got = _project_budget_rows_and_sources_for_export(
        {}, {}, {}, []() -> ExportBudgetRows { throw std::runtime_error("no"); });
    EXPECT_TRUE(got.rows.empty());
}

TEST(BudgetExportRows, ProjectSummaryRoundsAndPricesTheShownQuantity)
{
    ProjectSummaryLine line;
    line.code = QStringLiteral("1.1");
    line.name = QStringLiteral("Wall");
    line.quantity = 12.3456;
    line.unit_price = 2.123456;
    line.unit = QStringLiteral("m2");
    const PlannedSheet sheet = project_summary_sheet({line}, QStringLiteral("USD"));
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.rows[0][9].text, QStringLiteral("Cost (USD)"));
    // The quantity is shown to two decimals and the unit price in the next check to four.
    EXPECT_DOUBLE_EQ(sheet.rows[1][6].number, 12.35);
    EXPECT_DOUBLE_EQ(sheet.rows[1][8].number, 2.1235);
    // The cost uses the unit price before rounding: 12.35 × 2.123456 = 26.2247, so 26.22. With the
    // shown 2.1235 it would be 26.2252 and come out as 26.23.
    EXPECT_DOUBLE_EQ(sheet.rows[1][9].number, 26.22);
}

} // namespace
} // namespace kelvoran
