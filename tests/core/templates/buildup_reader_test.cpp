/*
 * Checks how wall build-ups are read from a rectangle on a PDF page: first from the text layer,
 * then by OCR when that gives no rows. Small PDFs written by the test supply the pages, and
 * last_text_attempts shows which readings were tried and how the OCR ended. Shell scripts take the
 * place of tesseract to test failure, hanging and cancelling, and hand-built page texts test the
 * line tolerances. Tests that must not meet the machine's own tesseract clear KV_TESSERACT_CMD and
 * narrow the search folders as well.
 */
#include "kelvoran/templates/buildup_reader.h"

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/pdf_writer.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

// Latin-1 content (the font is WinAnsi-encoded): a build-up at the top left, prose at the right.
QByteArray buildup_content()
{
    // Td moves relative to the start of the previous line, so each -14 is one line down. toLatin1
    // makes the ä a single byte, as the font's encoding expects.
    return QString::fromUtf8("BT /F1 10 Tf 72 700 Td (Välissein) Tj 0 -14 Td (1. Kipsplaat 2x12,5 mm) Tj "
                             "0 -14 Td (2. Mineraalvill 150 mm) Tj 0 -14 Td (3. CW150 samm 600) Tj ET "
                             "BT /F1 10 Tf 350 300 Td (Lorem ipsum dolor sit amet) Tj ET")
        .toLatin1();
}

PdfPageSpec text_page()
{
    PdfPageSpec page;
    page.content = buildup_content();
    page.helvetica = true;
    return page;
}

// Page space is y downwards: the build-up's baselines are at 92, 106, 120 and 134, the prose's at 492.
constexpr PdfRect kBuildupRect{60, 70, 300, 145};
// Takes in the prose baseline at 492 and starts left of its x of 350, while the build-up rectangle
// ends at 300. The two texts cannot mix.
constexpr PdfRect kProseRect{340, 470, 600, 500};
constexpr PdfRect kBlankRect{60, 600, 300, 700};

// The same page as a picture only: no text layer for the readers, something for OCR to read.
QByteArray picture_pdf()
{
    // PDF units are 1/72 inch, so a zoom of 300/72 renders at 300 dpi.
    const PdfDocument text = PdfDocument::open(write_simple_pdf({text_page()}));
    PdfPageSpec page;
    page.images.push_back(text.render(0, 300.0 / 72.0).image);
    // Stretches the picture over the full 612 by 792 page, which leaves the words where the text
    // page has them; kBuildupRect fits both.
    page.content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
    return write_simple_pdf({page});
}

// A service that finds no OCR program, whatever the machine has.
PdfWallLayerService without_ocr(const QTemporaryDir& empty)
{
    // Covers the folder search only. A caller also needs EnvUnset, because KV_TESSERACT_CMD can
    // name a program directly.
    PdfWallLayerService service;
    service.ocr.search_dirs = QStringList{empty.path()};
    return service;
}

// Clears a variable for the length of a scope. The name is kept as a pointer, so it must outlive
// the object, as a literal does.
class EnvUnset
{
public:
    explicit EnvUnset(const char* name)
        : name_(name)
        , old_(qgetenv(name))
        , had_(qEnvironmentVariableIsSet(name))
    {
        qunsetenv(name);
    }
    ~EnvUnset()
    {
        if (had_)
            qputenv(name_, old_);
    }

private:
    const char* name_;
    QByteArray old_;
    // Kept apart from old_ because an unset and an empty variable both read as empty.
    bool had_;
};

TEST(BuildupReader, RegionOfTheTextLayerGivesTheBuildUp)
{
    const PdfDocument doc = PdfDocument::open(write_simple_pdf({text_page()}));
    PdfWallLayerService service;
    const std::vector<SubComponent> rows = service.extract_layers_from_page(doc, 0, kBuildupRect);
    // The heading gives no row at the front: rows 0 to 2 are the three numbered lines, and of the
    // fourth only its presence is checked.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, QStringLiteral("Kipsplaat 2x12,5 mm"));
    EXPECT_EQ(rows[0].calculation_method, QStringLiteral("area * layers"));
    EXPECT_DOUBLE_EQ(rows[0].parameter_or(QStringLiteral("layers")), 2.0);
    EXPECT_EQ(rows[1].name, QStringLiteral("Mineraalvill 150 mm"));
    EXPECT_EQ(rows[2].calculation_method, QStringLiteral("length / step"));
    // "samm 600" is in millimetres and the step in metres: 600 / 1000 = 0.6.
    EXPECT_DOUBLE_EQ(rows[2].parameter_or(QStringLiteral("step")), 0.6);
    // The first reader's text gave rows: it is the only attempt, heading and all, and nothing of
    // the prose beside it.
    ASSERT_EQ(service.last_text_attempts.size(), 1);
    EXPECT_TRUE(service.last_text_attempts[0].startsWith(QString::fromUtf8("Välissein\n1. Kipsplaat")));
    EXPECT_FALSE(service.last_text_attempts[0].contains(QStringLiteral("Lorem")));
}

TEST(BuildupReader, ProseAndBlankRegionsGiveNoRowsAndSayWhatWasTried)
{
    const EnvUnset no_env("KV_TESSERACT_CMD");
    const QTemporaryDir empty;
    const PdfDocument doc = PdfDocument::open(write_simple_pdf({text_page()}));
    PdfWallLayerService service = without_ocr(empty);

    EXPECT_TRUE(service.extract_layers_from_page(doc, 0, kProseRect).empty());
    // The three readers agree on the prose: one attempt, then the OCR's note.
    EXPECT_EQ(service.last_text_attempts,
              QStringList({QStringLiteral("Lorem ipsum dolor sit amet"),
                           QStringLiteral("OCR unavailable: tesseract.exe not found")}));

    // The same service again: the list holds this call's attempts alone, and readings that found
    // no text are not in it.
    EXPECT_TRUE(service.extract_layers_from_page(doc, 0, kBlankRect).empty());
    EXPECT_EQ(service.last_text_attempts,
              QStringList({QStringLiteral("OCR unavailable: tesseract.exe not found")}));

    // A program named by KV_TESSERACT_CMD that fails ends in a note too, never in rows or a throw.
    QTemporaryDir bin;
    const QString fake = bin.filePath(QStringLiteral("tesseract"));
    QFile file(fake);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho 'cannot read image' >&2\nexit 3\n");
    file.close();
    // Without the execute permission the script could not be started, and the note would be a
    // different one.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The service still searches just the empty folder, so the program can be found through the
    // variable alone.
    qputenv("KV_TESSERACT_CMD", fake.toUtf8());
    EXPECT_TRUE(service.extract_layers_from_page(doc, 0, kBlankRect).empty());
    ASSERT_EQ(service.last_text_attempts.size(), 1);
    EXPECT_EQ(service.last_text_attempts[0],
              QStringLiteral("OCR unavailable: tesseract failed (exit code 3): cannot read image"));
    // EnvUnset puts back an earlier value but does not clear one set in the meantime, so the test
    // removes its own.
    qunsetenv("KV_TESSERACT_CMD");
}

TEST(BuildupReader, OcrProgramThatHangsOrIsCancelledIsStopped)
{
    QTemporaryDir bin;
    const QString fake = bin.filePath(QStringLiteral("tesseract"));
    QFile file(fake);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // exec makes sleep take over the shell's process, so stopping the program leaves no child
    // running for 30 seconds.
    file.write("#!/bin/sh\nexec sleep 30\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const EnvUnset no_env("KV_TESSERACT_CMD");
    const PdfDocument doc = PdfDocument::open(write_simple_pdf({text_page()}));

    TesseractOcr ocr;
    // No folder to search is nowhere, not the PATH.
    ocr.search_dirs = QStringList{};
    EXPECT_TRUE(ocr.find_program().isEmpty());
    ocr.search_dirs = QStringList{bin.path()};
    EXPECT_EQ(ocr.find_program(), fake);
    ocr.time_limit_ms = 300;
    EXPECT_EQ(ocr.read_region(doc, 0, kBlankRect, 72.0, 0).note,
              QStringLiteral("OCR unavailable: tesseract timed out"));
    int polls = 0;
    // Long enough that the refusal to wait on, not the time limit, ends the run.
    ocr.time_limit_ms = 20000;
    // Answers yes twice and no the third time; the count of 3 below shows that nothing asks again
    // after the no.
    ocr.keep_waiting = [&polls] { return ++polls < 3; };
    EXPECT_EQ(ocr.read_region(doc, 0, kBlankRect, 72.0, 0).note,
              QStringLiteral("OCR unavailable: cancelled"));
    EXPECT_EQ(polls, 3);
}

TEST(BuildupReader, OcrImageStaysUnderItsPixelCap)
{
    // A whole A0 sheet at 220 dpi would be some 78 megapixels.
    const PdfRect a0{0, 0, 2384, 3370};
    // The sheet has 2384 * 3370 = 8,034,080 square points, so 40 million pixels allow a zoom of
    // about 2.23, below the 3.06 that 220 dpi would need.
    const double zoom = TesseractOcr::zoom_for(a0, 220.0, 40.0e6);
    EXPECT_LT(zoom, 220.0 / 72.0);
    EXPECT_NEAR(a0.width() * a0.height() * zoom * zoom, 40.0e6, 1.0);
    const PdfRect small{0, 0, 425, 283};
    EXPECT_DOUBLE_EQ(TesseractOcr::zoom_for(small, 220.0, 40.0e6), 220.0 / 72.0);
    // A resolution of 0 counts as not given and falls back to 220 dpi.
    EXPECT_DOUBLE_EQ(TesseractOcr::zoom_for(small, 0.0, 40.0e6), 220.0 / 72.0);
}

TEST(BuildupReader, PictureOnlyRegionIsReadByTesseract)
{
    const EnvUnset no_env("KV_TESSERACT_CMD");
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "tesseract is not installed";
    const PdfDocument doc = PdfDocument::open(picture_pdf());
    PdfWallLayerService service;
    const std::vector<SubComponent> rows = service.extract_layers_from_page(doc, 0, kBuildupRect, 220.0, 0);
    ASSERT_FALSE(service.last_text_attempts.isEmpty());
    EXPECT_TRUE(service.last_text_attempts.back().startsWith(QStringLiteral("OCR: ")));
    // Looser than the text layer test, since OCR may misread a character or a line; the checks
    // below keep to what a fair reading gives.
    ASSERT_GE(rows.size(), 3u) << service.last_text_attempts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(rows[0].calculation_method, QStringLiteral("area * layers"));
    EXPECT_DOUBLE_EQ(rows[0].parameter_or(QStringLiteral("layers")), 2.0);
    EXPECT_TRUE(rows[1].name.contains(QStringLiteral("150 mm")));
}

// Builds a line as the PDF engine would hand it over, each character 5 points wide and one span
// over the whole text. "Wall 100" at x 100 thus has "Wall" from 100 to 120 and "100" from 125 to
// 140.
PdfTextLine line_of(const QString& text, double x, double top, double height)
{
    PdfTextLine line;
    double left = x;
    for (const QChar c : text) {
        line.chars.push_back({c.unicode(), {left, top, left + 5, top + height}});
        left += 5;
    }
    line.box = {x, top, left, top + height};
    line.spans.push_back({0, static_cast<int>(text.size()), line.box});
    return line;
}

PdfPageText page_of(std::vector<PdfTextLine> lines)
{
    PdfPageText page;
    for (PdfTextLine& line : lines) {
        PdfTextBlock block;
        // Copied before the line is moved into the block.
        block.box = line.box;
        block.lines.push_back(std::move(line));
        page.blocks.push_back(std::move(block));
    }
    return page;
}

// A stands at x 200 and B at x 100, both equally high, so the offset is the distance between their
// tops and also between their centres. At 2.4 both readers see one line, but words go by left edge
// ("B A") and spans by top first ("A B"). At 2.9 the spans are already two lines while the words
// are still one.
TEST(BuildupReader, LinesOfWordsAndSpansByTheirTolerances)
{
    const PdfRect all{0, 0, 1000, 1000};
    struct Case
    {
        double offset;
        const char* words;
        const char* spans;
    };
    // Words: centres within 3 points share a line; spans: tops within 2.5 points.
    for (const Case& c : std::vector<Case>{
             {2.4, "B A", "A B"}, {2.9, "B A", "A\nB"}, {3.1, "A\nB", "A\nB"}, {-2.9, "B A", "B\nA"}}) {
        SCOPED_TRACE(c.offset);
        const PdfPageText page = page_of({line_of(QStringLiteral("A"), 200, 100, 10),
                                          line_of(QStringLiteral("B"), 100, 100 + c.offset, 10)});
        EXPECT_EQ(rect_word_text(page, all), QString::fromLatin1(c.words));
        EXPECT_EQ(rect_span_text(page, all), QString::fromLatin1(c.spans));
    }
    // Spans of one top are ordered by their left edges.
    for (const Case& c : std::vector<Case>{{0.0, "", "B A"}, {2.6, "", "A\nB"}}) {
        SCOPED_TRACE(c.offset);
        const PdfPageText page = page_of({line_of(QStringLiteral("A"), 200, 100, 10),
                                          line_of(QStringLiteral("B"), 100, 100 + c.offset, 10)});
        // The words column is empty in these rows and is not compared.
        EXPECT_EQ(rect_span_text(page, all), QString::fromLatin1(c.spans));
    }
    // Only what lies inside counts for words; spans that merely meet the rectangle count whole.
    const PdfPageText page = page_of({line_of(QStringLiteral("Wall 100"), 100, 100, 10)});
    // The right edge at 122 lies after "Wall" and before "100", cutting through the space between
    // them.
    const PdfRect half{100, 90, 122, 120};
    EXPECT_EQ(rect_word_text(page, half), QStringLiteral("Wall"));
    EXPECT_EQ(rect_clipped_text(page, half), QStringLiteral("Wall"));
    EXPECT_EQ(rect_span_text(page, half), QStringLiteral("Wall 100"));
}

TEST(BuildupReader, TextOfAPlanRectangleIsTheLongestReading)
{
    const PdfDocument doc = PdfDocument::open(write_simple_pdf({text_page()}));
    EXPECT_EQ(
        extract_text_from_rect(doc, 0, kBuildupRect),
        QString::fromUtf8("Välissein\n1. Kipsplaat 2x12,5 mm\n2. Mineraalvill 150 mm\n3. CW150 samm 600"));
    EXPECT_EQ(extract_text_from_rect(doc, 0, kBlankRect), QString());
    // A page number beyond the one page gives an empty text, not an error.
    EXPECT_EQ(extract_text_from_rect(doc, 5, kBuildupRect), QString());
    // No-break spaces and tabs count as blanks, each run becomes one space, and empty lines
    // disappear.
    EXPECT_EQ(normalize_attempt_text(QString::fromUtf8(" a\u00a0\u202f b\t\tc\r\n\r\n\r\nd ")),
              QStringLiteral("a b c\nd"));
}

TEST(BuildupReader, SamplePlansReadWithoutFailing)
{
    const QString dir = testing::samples_dir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no sample plans beside the repository";
    const QTemporaryDir empty;
    const EnvUnset no_env("KV_TESSERACT_CMD");
    int pages = 0;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
        QFile file(QDir(dir).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const PdfDocument doc = PdfDocument::open(file.readAll());
        for (int page = 0; page < doc.page_count(); ++page) {
            SCOPED_TRACE(name.toStdString() + " page " + std::to_string(page));
            const PdfRect bounds = doc.page_bounds(page);
            const auto text = doc.page_text(page);
            // The whole page's words hold every printed character of its text layer.
            qsizetype printed = 0;
            for (const PdfTextBlock& block : text->blocks)
                for (const PdfTextLine& line : block.lines)
                    for (const PdfTextChar& ch : line.chars)
                        printed += QChar::isSpace(ch.code) ? 0 : 1;
            // Wider than the page by 1000 points each way, so characters placed outside its bounds
            // are counted too.
            const PdfRect around{bounds.x0 - 1000, bounds.y0 - 1000, bounds.x1 + 1000, bounds.y1 + 1000};
            const QString words = rect_word_text(*text, around);
            qsizetype kept = 0;
            // A character beyond the 16-bit range takes two QChars; leaving out the low half
            // counts it once, as the text layer does.
            for (const QChar c : words)
                kept += c.isSpace() || c.isLowSurrogate() ? 0 : 1;
            EXPECT_EQ(kept, printed);
            PdfWallLayerService service = without_ocr(empty);
            const PdfRect corner{bounds.x0, bounds.y0, bounds.x0 + bounds.width() / 4,
                                 bounds.y0 + bounds.height() / 4};
            // The rows do not matter here. The call must not throw, and it must leave either a
            // text or the OCR's note.
            service.extract_layers_from_page(doc, page, corner);
            EXPECT_FALSE(service.last_text_attempts.isEmpty());
            ++pages;
        }
    }
    // A folder without a single page would otherwise pass with nothing tested.
    EXPECT_GT(pages, 0);
}

} // namespace
} // namespace kelvoran
