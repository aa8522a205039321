// Reading window and door schedules: the number readers, codes, kinds and names, the table reading
// line by line, the drawn-sheet reading by word positions, and whole PDFs written for the test.

#include "kelvoran/openings/opening_schedule.h"
#include "kelvoran/openings/opening_schedule_sheets.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace kelvoran {
namespace {

using IntPairs = std::vector<std::pair<int, int>>;

TEST(OpeningScheduleNumbers, ReadersTakeSizesInMillimetres)
{
    struct Case
    {
        const char* text;
        std::vector<int> numbers;
        std::optional<int> single;
        IntPairs pairs;
    };
    // _numbers_mm collects runs of three or four digits whatever their size, so 230 and 5200 are
    // listed, while _parse_mm_number refuses both and accepts 250 and 5000. A single size must
    // fill the whole text apart from blanks and a leading ~, so 900mm and +900 are none. A blank,
    // a no-break one too, may follow the thousands: 1 200 is 1200. A pair with one size out of
    // range, 5200 x 900, is no pair. Of the forty digits the last four are left, 7890.
    const std::vector<Case> cases = {
        {"1200", {1200}, 1200, {}},
        {"1 200", {1200}, 1200, {}},
        {"~ 900", {900}, 900, {}},
        {"5200", {5200}, std::nullopt, {}},
        {"230", {230}, std::nullopt, {}},
        {"250", {250}, 250, {}},
        {"5000", {5000}, 5000, {}},
        {"900mm", {900}, std::nullopt, {}},
        {"+900", {900}, std::nullopt, {}},
        {"12", {}, std::nullopt, {}},
        {"1,2", {}, std::nullopt, {}},
        {"900 x 2100", {900, 2100}, std::nullopt, {{900, 2100}}},
        {"1200\u00d71500", {1200, 1500}, std::nullopt, {{1200, 1500}}},
        {"900X2100; 1000 x 2000", {900, 2100, 1000, 2000}, std::nullopt, {{900, 2100}, {1000, 2000}}},
        {"5200 x 900", {5200, 900}, std::nullopt, {}},
        {"1\u00a0200 x 2\u00a0100", {1200, 2100}, std::nullopt, {{1200, 2100}}},
        {"1234567890123456789012345678901234567890", {7890}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(_numbers_mm(text), c.numbers) << c.text;
        EXPECT_EQ(_parse_mm_number(text), c.single) << c.text;
        EXPECT_EQ(_dimension_pairs(text), c.pairs) << c.text;
    }
}

TEST(OpeningScheduleNumbers, WidthAndHeightFromARunOfNumbers)
{
    struct Case
    {
        std::vector<int> numbers;
        std::optional<std::pair<int, int>> dims;
    };
    // How a run is read depends on its length. Five numbers give the second and the fifth, 1200
    // and 1500; four give the second and the fourth, 900 and 2100; two or three give the first
    // two. 5200 and 230 do not count as sizes, so a run of just these gives nothing, as does a
    // single number.
    const std::vector<Case> cases = {
        {{1180, 1200, 1190, 1480, 1500}, std::pair{1200, 1500}},
        {{880, 900, 2080, 2100}, std::pair{900, 2100}},
        {{1200, 1500}, std::pair{1200, 1500}},
        {{1200, 1500, 900}, std::pair{1200, 1500}},
        {{5200, 1200, 230, 1500}, std::pair{1200, 1500}},
        {{1200}, std::nullopt},
        {{5200, 230}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_dims_from_linear_numbers(c.numbers), c.dims) << ::testing::PrintToString(c.numbers);
}

TEST(OpeningScheduleCodes, CodesKindsAndNames)
{
    struct Case
    {
        const char* code;
        bool is_code;
        const char* description;
        const char* kind;
        const char* name;
    };
    // The kind comes from the code or from a word in the description: U12 has no hyphen and is a
    // window until Välisuks makes it a door. Luuk in the name follows the code PL-1, while A-7
    // with luuk in its description is a door named Uks. Codes that is_opening_code refuses still
    // give a row, because _make_row does not check them; a caller has to do that first.
    const std::vector<Case> cases = {
        {"A-1", true, "", "window", "A-1 - Aken 1200x1500"},
        {"a-1", true, "", "window", "a-1 - Aken 1200x1500"},
        {"AK_4b", true, "", "window", "AK_4b - Aken 1200x1500"},
        {"U-3", true, "", "door", "U-3 - Uks 1200x1500"},
        {"VU-3/2", true, "", "door", "VU-3/2 - Uks 1200x1500"},
        {"U12", true, "", "window", "U12 - Aken 1200x1500"},
        {"U12", true, "Välisuks", "door", "U12 - Uks 1200x1500"},
        {"A-7", true, "Roof hatch (luuk)", "door", "A-7 - Uks 1200x1500"},
        {"PL-1", true, "", "door", "PL-1 - Luuk 1200x1500"},
        {"RU-2.1", true, "Exterior door", "door", "RU-2.1 - Uks 1200x1500"},
        {"B-1", false, "", "window", "B-1 - Aken 1200x1500"},
        {"A-", false, "", "window", "A- - Aken 1200x1500"},
        {"A 1", false, "", "window", "A 1 - Aken 1200x1500"},
        {"UX-1", false, "", "window", "UX-1 - Aken 1200x1500"},
        {"A-1ab", false, "", "window", "A-1ab - Aken 1200x1500"},
    };
    for (const Case& c : cases) {
        const QString code = QString::fromUtf8(c.code);
        EXPECT_EQ(is_opening_code(code), c.is_code) << c.code;
        // Page index 2 becomes p.3 in the source: pages are counted from 0 in code and from 1 in
        // text.
        const OpeningSpecRow row = _make_row(QStringLiteral("/plans/schedule.pdf"), 2, code, 2, 1200, 1500,
                                             QString::fromUtf8(c.description));
        EXPECT_EQ(row.kind, QLatin1String(c.kind)) << c.code;
        EXPECT_EQ(row.name, QString::fromUtf8(c.name)) << c.code;
        EXPECT_EQ(row.source, QStringLiteral("schedule.pdf p.3"));
        EXPECT_DOUBLE_EQ(row.width_m, 1.2);
        EXPECT_DOUBLE_EQ(row.height_m, 1.5);
    }
    EXPECT_EQ(_clean_text(QString::fromUtf8("  Alu\u00a0 window \t frame ")),
              QStringLiteral("Alu window frame"));
}

struct LinearCase
{
    const char* name;
    std::vector<const char*> lines;
    // code, kind, qty, width mm, height mm, description
    struct Row
    {
        const char* code;
        const char* kind;
        int qty;
        int width;
        int height;
        const char* description;
    };
    std::vector<Row> rows;
};

class OpeningScheduleLinear : public ::testing::TestWithParam<LinearCase>
{
};

// A type is read as code, quantity, sizes and description, and the next code closes the one
// before. The quantity has to follow the code directly: in no_quantity_line A-1 goes straight to
// 1200 x 1500 and is dropped, and U-1 is read all the same. A quantity of 0 or of forty digits, or
// a single size, also gives no row.
TEST_P(OpeningScheduleLinear, ReadsTypesLineByLine)
{
    const LinearCase& c = GetParam();
    QStringList lines;
    for (const char* line : c.lines)
        lines.push_back(QString::fromUtf8(line));
    const std::vector<OpeningSpecRow> rows = _parse_linear_text_page(lines, QStringLiteral("doors.pdf"), 0);
    // The loop indexes c.rows by the number of rows read, so a wrong count has to end the test
    // here.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LinearCase::Row& want = c.rows[i];
        EXPECT_EQ(rows[i].code, QString::fromUtf8(want.code)) << i;
        EXPECT_EQ(rows[i].kind, QLatin1String(want.kind)) << i;
        EXPECT_EQ(rows[i].qty, want.qty) << i;
        EXPECT_NEAR(rows[i].width_m, want.width / 1000.0, 1e-9) << i;
        EXPECT_NEAR(rows[i].height_m, want.height / 1000.0, 1e-9) << i;
        EXPECT_EQ(rows[i].description, QString::fromUtf8(want.description)) << i;
        EXPECT_EQ(rows[i].source, QStringLiteral("doors.pdf p.1"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, OpeningScheduleLinear,
    ::testing::Values(
        LinearCase{"window",
                   {"A-1", "2 tk", "1200", "1500", "Aluminium window"},
                   {{"A-1", "window", 2, 1200, 1500, "Aluminium window"}}},
        LinearCase{"door_pair", {"U-3", "1", "900 x 2100", "Door"}, {{"U-3", "door", 1, 900, 2100, "Door"}}},
        LinearCase{"five_numbers",
                   {"A-2", "3pcs", "1180", "1200", "1190", "1480", "1500", "Fixed"},
                   {{"A-2", "window", 3, 1200, 1500, "Fixed"}}},
        LinearCase{
            "four_numbers", {"U-1", "4 qty", "880 900", "2080 2100"}, {{"U-1", "door", 4, 900, 2100, ""}}},
        LinearCase{
            "blank_in_number", {"A-4", "1", "1 200", "~1 500"}, {{"A-4", "window", 1, 1200, 1500, ""}}},
        LinearCase{"out_of_range_sizes",
                   {"A-5", "1", "5200", "230", "1200", "1400"},
                   {{"A-5", "window", 1, 1200, 1400, ""}}},
        LinearCase{"description_before_sizes",
                   {"A-6", "2", "Triple glazing", "1000", "1300", "white frame"},
                   {{"A-6", "window", 2, 1000, 1300, "Triple glazing white frame"}}},
        LinearCase{"notes_end_the_last_type",
                   {"A-1", "2 tk", "1200 x 1500", "PVC", "Märkused:", "All sizes are of the opening"},
                   {{"A-1", "window", 2, 1200, 1500, "PVC"}}},
        LinearCase{"area_line_ends_description",
                   {"A-1", "1", "1200 x 1500", "PVC", "1,80", "Loose text", "U-2", "2", "900 x 2100"},
                   {{"A-1", "window", 1, 1200, 1500, "PVC"}, {"U-2", "door", 2, 900, 2100, ""}}},
        LinearCase{
            "two_types_in_a_row",
            {"Tähised:", "A-1", "2 tk", "1200 x 1500", "PVC", "U-2", "1 tk", "900", "2100", "Oak door"},
            {{"A-1", "window", 2, 1200, 1500, "PVC"}, {"U-2", "door", 1, 900, 2100, "Oak door"}}},
        LinearCase{"zero_quantity", {"A-1", "0 tk", "1200 x 1500"}, {}},
        LinearCase{
            "forty_digit_quantity", {"A-1", "1234567890123456789012345678901234567890", "1200 x 1500"}, {}},
        LinearCase{"no_quantity_line",
                   {"A-1", "1200 x 1500", "U-1", "1", "900 x 2100"},
                   {{"U-1", "door", 1, 900, 2100, ""}}},
        LinearCase{"code_at_the_end", {"Window list", "A-1"}, {}},
        LinearCase{"only_one_size", {"A-1", "1", "1200", "PVC"}, {}}),
    [](const ::testing::TestParamInfo<LinearCase>& info) { return std::string(info.param.name); });

// ---- Drawn sheets ---------------------------------------------------------------------------------

PdfWord word(double x0, double y0, double x1, double y1, const char* text, int block = 0, int line = 0,
             int n = 0)
{
    return {x0, y0, x1, y1, QString::fromUtf8(text), block, line, n};
}

ScheduleWordsPage sheet(std::vector<PdfWord> words)
{
    ScheduleWordsPage page;
    page.bounds = {0.0, 0.0, 1200.0, 900.0};
    page.words = std::move(words);
    return page;
}

// Distance alone does not settle which size belongs to a code. A pair below is taken before one
// above even at 90 units against 12, and a pair on the code's own line before one below. A pair
// also goes before single sizes, so 800x1200 wins over 3000 and 2500.
struct SheetCase
{
    const char* name;
    // The shape of a box tells the direction of its text: 900 is 18 wide and 8 high, so it runs
    // along the sheet and is the width, while 2100 is 8 wide and 24 high, stands upright and is
    // the height. When both run along the sheet the larger becomes the width, so 900 and 2100 give
    // 2100 x 900.
    std::vector<PdfWord> words;
    // code, qty, width mm, height mm
    std::vector<std::tuple<const char*, int, int, int>> rows;
};

class OpeningSchedulePositioned : public ::testing::TestWithParam<SheetCase>
{
};

// A code has a region of the sheet that ends at the next code in its column. With A-1 at y 100 and
// A-2 at 400 in one column, the pair at 430 goes to A-2 and A-1 gives no row; with A-2 at x 300
// nothing bounds A-1, and both take the same pair. The region also ends sideways: sizes at x 700
// are too far from a code at x 100.
TEST_P(OpeningSchedulePositioned, ReadsElevationsByPosition)
{
    const SheetCase& c = GetParam();
    const std::vector<OpeningSpecRow> rows =
        _parse_positioned_page(sheet(c.words), QStringLiteral("s.pdf"), 1);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [code, qty, width, height] = c.rows[i];
        EXPECT_EQ(rows[i].code, QLatin1String(code)) << i;
        // A number with a unit, 3tk, goes before a bare one. A bare number counts to the right of
        // the code but not to its left, where the 7 is passed over, and with no number found the
        // quantity is 1.
        EXPECT_EQ(rows[i].qty, qty) << i;
        EXPECT_NEAR(rows[i].width_m, width / 1000.0, 1e-9) << i;
        EXPECT_NEAR(rows[i].height_m, height / 1000.0, 1e-9) << i;
        EXPECT_EQ(rows[i].source, QStringLiteral("s.pdf p.2"));
    }
}

// A code word at (100, 300); sizes written below it unless a case says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Sheets, OpeningSchedulePositioned,
    ::testing::Values(
        SheetCase{"width_along_height_upright",
                  {word(100, 300, 120, 310, "A-1"), word(100, 330, 118, 338, "900", 1),
                   word(160, 320, 168, 344, "2100", 2)},
                  {{"A-1", 1, 900, 2100}}},
        SheetCase{"both_along_the_sheet_larger_is_width",
                  {word(100, 300, 120, 310, "A-1"), word(100, 330, 118, 338, "900", 1),
                   word(130, 330, 154, 338, "2100", 2)},
                  {{"A-1", 1, 2100, 900}}},
        SheetCase{"pair_in_words_of_one_line",
                  {word(100, 300, 120, 310, "U-1"), word(100, 330, 118, 338, "900", 1, 0, 0),
                   word(120, 330, 125, 338, "x", 1, 0, 1), word(127, 330, 151, 338, "2100", 1, 0, 2)},
                  {{"U-1", 1, 900, 2100}}},
        SheetCase{"pair_below_wins_over_a_nearer_one_above",
                  {word(100, 300, 120, 310, "A-1"), word(100, 280, 150, 288, "1000x2000", 1),
                   word(100, 400, 150, 408, "900x1400", 2)},
                  {{"A-1", 1, 900, 1400}}},
        SheetCase{"pair_wins_over_single_sizes",
                  {word(100, 300, 120, 310, "A-1"), word(100, 330, 118, 338, "3000", 1),
                   word(160, 320, 168, 344, "2500", 2), word(100, 350, 150, 358, "800x1200", 3)},
                  {{"A-1", 1, 800, 1200}}},
        SheetCase{"quantity_with_unit_wins_over_a_bare_number",
                  {word(100, 300, 120, 310, "A-1"), word(200, 300, 215, 310, "3tk", 1),
                   word(105, 320, 110, 330, "5", 2), word(100, 350, 150, 358, "800x1200", 3)},
                  {{"A-1", 3, 800, 1200}}},
        SheetCase{"bare_number_left_of_code_is_no_quantity",
                  {word(100, 300, 120, 310, "A-1"), word(60, 300, 70, 310, "7", 1),
                   word(100, 350, 150, 358, "800x1200", 3)},
                  {{"A-1", 1, 800, 1200}}},
        SheetCase{"bare_number_to_the_right",
                  {word(100, 300, 120, 310, "A-1"), word(300, 302, 310, 312, "4", 1),
                   word(100, 350, 150, 358, "800x1200", 3)},
                  {{"A-1", 4, 800, 1200}}},
        SheetCase{"next_code_in_the_column_bounds_the_region",
                  {word(100, 100, 120, 110, "A-1"), word(100, 400, 120, 410, "A-2"),
                   word(100, 430, 150, 438, "800x1200", 3)},
                  {{"A-2", 1, 800, 1200}}},
        SheetCase{"code_in_another_column_does_not_bound_it",
                  {word(100, 100, 120, 110, "A-1"), word(300, 400, 320, 410, "A-2"),
                   word(300, 430, 350, 438, "800x1200", 3)},
                  {{"A-1", 1, 800, 1200}, {"A-2", 1, 800, 1200}}},
        SheetCase{"pair_on_the_code_line_wins",
                  {word(100, 300, 120, 310, "A-1", 1, 0, 0), word(125, 300, 175, 310, "1000x1300", 1, 0, 1),
                   word(100, 312, 150, 320, "900x1400", 2)},
                  {{"A-1", 1, 1000, 1300}}},
        SheetCase{
            "no_sizes_no_row", {word(100, 300, 120, 310, "A-1"), word(100, 330, 118, 338, "Window", 1)}, {}},
        SheetCase{"far_sizes_outside_the_region",
                  {word(100, 300, 120, 310, "A-1"), word(700, 330, 750, 338, "800x1200", 1)},
                  {}}),
    [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

TEST(OpeningSchedulePositionedText, DescriptionKeepsTheTextLinesOfTheRegion)
{
    ScheduleWordsPage page =
        sheet({word(100, 300, 120, 310, "A-1"), word(100, 330, 150, 338, "900x2100", 1)});
    // The lines for the code, the quantity and the sizes, 1500 alone included, drop out, and
    // blanks in the others are collapsed, which leaves Oak door Fire rated. The code A-1 alone
    // would give a window; the word door in this text makes the row a door.
    page.text_in_rect = [](const PdfRect&) {
        return QStringLiteral("A-1\n2 tk\nOak\u00a0 door\n900x2100\nFire  rated\n1500\n\n");
    };
    const std::vector<OpeningSpecRow> rows = _parse_positioned_page(page, QStringLiteral("s.pdf"), 0);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].description, QStringLiteral("Oak door Fire rated"));
    EXPECT_EQ(rows[0].kind, QStringLiteral("door"));

    // A failing text read costs just the description. The sizes come from the word positions, so
    // the row is kept.
    page.text_in_rect = [](const PdfRect&) -> QString { throw PdfError("broken font"); };
    const std::vector<OpeningSpecRow> failed = _parse_positioned_page(page, QStringLiteral("s.pdf"), 0);
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_TRUE(failed[0].description.isEmpty());
}

// ---- Whole PDFs -------------------------------------------------------------------------------------

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// An ASSERT leaves just this function, and the calling test goes on. A caller that then touches a
// row has to check for itself that there is one.
void expect_types(const std::vector<OpeningSpecRow>& rows, const std::vector<ScheduleSampleType>& types)
{
    ASSERT_EQ(rows.size(), types.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].code, types[i].code) << i;
        EXPECT_EQ(rows[i].qty, types[i].qty) << i;
        EXPECT_NEAR(rows[i].width_m, types[i].width_mm / 1000.0, 1e-9) << types[i].code.toStdString();
        EXPECT_NEAR(rows[i].height_m, types[i].height_mm / 1000.0, 1e-9) << types[i].code.toStdString();
    }
}

TEST(OpeningSchedulePdf, TablePagesAndDrawnSheetsGiveEveryType)
{
    // The two lists start at 1 and 40 and must not share a code. A code seen again is kept once,
    // and the 12 + 9 = 21 expected types would then fall short.
    const std::vector<ScheduleSampleType> table = schedule_sample_types(12, 1);
    const std::vector<ScheduleSampleType> drawn = schedule_sample_types(9, 40);
    const QByteArray pdf = write_simple_pdf({schedule_table_page(table), schedule_sheet_page(drawn, 3, 300)});
    const std::vector<OpeningSpecRow> rows = parse_opening_spec_pdf_bytes(pdf, QStringLiteral("/x/spec.pdf"));
    std::vector<ScheduleSampleType> all = table;
    all.insert(all.end(), drawn.begin(), drawn.end());
    expect_types(rows, all);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().description, QStringLiteral("PVC window, triple glazing"));
    EXPECT_EQ(rows.front().source, QStringLiteral("spec.pdf p.1"));
    EXPECT_EQ(rows.back().source, QStringLiteral("spec.pdf p.2"));
}

TEST(OpeningSchedulePdf, SameCodeIsKeptOnceFromTheFirstPageAndFile)
{
    QTemporaryDir dir;
    std::vector<ScheduleSampleType> first = schedule_sample_types(2, 1);
    // Same codes, with another width and quantity for the first type. If a later page or file
    // replaced the first reading, 700 mm or the quantity 9 would show in expect_types.
    std::vector<ScheduleSampleType> changed = first;
    changed[0].width_mm = 700;
    changed[0].qty = 9;
    const QString a =
        write_file(dir, QStringLiteral("a.pdf"),
                   write_simple_pdf({schedule_table_page(first), schedule_table_page(changed)}));
    const QString b =
        write_file(dir, QStringLiteral("b.pdf"), write_simple_pdf({schedule_table_page(changed)}));
    const QString missing = dir.filePath(QStringLiteral("missing.pdf"));
    const QString broken =
        write_file(dir, QStringLiteral("broken.pdf"), QByteArray("%PDF-1.7\nnot a pdf at all"));
    // A valid page with a drawn line and no text gives no rows and is no failure, so two of the
    // five files are listed as failed below.
    const QString blank =
        write_file(dir, QStringLiteral("blank.pdf"),
                   write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 300 300 l S"}}));

    // The files that fail stand between the others, so reading has to go on after each. Failures
    // keep the order of the paths, and the rows come from a.pdf since it is first.
    const OpeningSpecParse parse = _parse_opening_spec_pdfs({a, missing, b, broken, blank});
    expect_types(parse.rows, first);
    ASSERT_EQ(parse.failures.size(), 2U);
    EXPECT_EQ(parse.failures[0].first, missing);
    EXPECT_EQ(parse.failures[1].first, broken);
    EXPECT_FALSE(parse.failures[0].second.isEmpty());
    EXPECT_FALSE(parse.failures[1].second.isEmpty());
}

TEST(OpeningSchedulePdf, BadFilesAreReportedAndTheOthersGoOn)
{
    QTemporaryDir dir;
    const std::vector<ScheduleSampleType> types = schedule_sample_types(2, 1);
    const QString good =
        write_file(dir, QStringLiteral("good.pdf"), write_simple_pdf({schedule_table_page(types)}));
    // Text in a font the page does not have: MuPDF draws nothing of it, and there is nothing to read.
    const QString no_font = write_file(
        dir, QStringLiteral("nofont.pdf"),
        write_simple_pdf(
            {PdfPageSpec{{0, 0, 612, 792}, 0, "BT /F9 10 Tf 72 700 Td (A-9) Tj 0 -12 Td (1) Tj ET"}}));
    // A file of zero bytes cannot be opened as a PDF and is a failure, unlike no_font, which opens
    // and simply gives no rows.
    const QString empty = write_file(dir, QStringLiteral("empty.pdf"), QByteArray());
    const OpeningSpecParse parse = _parse_opening_spec_pdfs({empty, no_font, good});
    expect_types(parse.rows, types);
    ASSERT_EQ(parse.failures.size(), 1U);
    EXPECT_EQ(parse.failures[0].first, empty);
}

TEST(OpeningSchedulePdf, APageThatCannotBeReadFailsItsFileNamingThePage)
{
    const QByteArray pdf = write_simple_pdf(
        {schedule_table_page(schedule_sample_types(2, 1)), schedule_table_page(schedule_sample_types(2, 5))});
    const PdfDocument doc = PdfDocument::open(pdf);
    // doc is declared before pages and so outlives the functions that hold it by reference.
    SchedulePdfPages pages;
    // One page more than the document has, to see whether reading goes on after the broken page.
    // Bounds are clamped to index 1, so asking for those of the extra page does not fail by
    // itself.
    pages.count = 3;
    pages.bounds = [&doc](int page) { return doc.page_bounds(std::min(page, 1)); };
    int read = 0;
    pages.text = [&](int page) {
        ++read;
        if (page == 1)
            throw PdfError("cannot load font");
        return doc.page_text(page);
    };
    try {
        (void)parse_opening_spec_pages(pages, QStringLiteral("x.pdf"));
        ADD_FAILURE() << "no error";
    } catch (const PdfError& failure) {
        // The reader puts the page in front of the message, counted from 1, so index 1 is Page 2.
        // The rows of the good first page are lost too, since the exception ends the call.
        EXPECT_STREQ(failure.what(), "Page 2: cannot load font");
    }
    // Index 0 is read and index 1 throws, which makes two calls; the text of index 2 must not be
    // asked for.
    EXPECT_EQ(read, 2);
    // Without the broken page both pages are read.
    pages.count = 2;
    pages.text = [&doc](int page) { return doc.page_text(page); };
    // Two types on each of two pages, with no code repeated, give 4.
    EXPECT_EQ(parse_opening_spec_pages(pages, QStringLiteral("x.pdf")).size(), 4U);
}

} // namespace
} // namespace kelvoran
