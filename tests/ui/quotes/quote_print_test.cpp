// Writing a quote PDF: a failed or stopped write leaves the earlier file as it was; progress counts
// the pages.

#include "kelvoran/ui/quotes/quote_print.h"

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/region_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kelvoran::ui {
namespace {

// So many priced rows, enough to fill more than one page.
Json work_rows(int count)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(Json{{"row_type", "item"},
                            {"include", true},
                            {"code", "1." + std::to_string(i)},
                            {"description", "Work"},
                            {"qty", 2},
                            {"base_unit", 5}});
    return rows;
}

TEST(QuotePdf, AFailedWriteKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Pakkumine Õismäe.pdf"));
    const Json settings = Json::parse(R"({"client": "Acme"})");
    const Json rows = Json::parse(
        R"([{"row_type": "item", "code": "1", "description": "Work", "qty": 2, "base_unit": 5}])");

    ASSERT_EQ(write_quote_pdf(path, settings, rows, nullptr), QString());
    QFile first(path);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray earlier = first.readAll();
    first.close();
    EXPECT_TRUE(earlier.startsWith("%PDF"));

    // The temporary file cannot be made: the write fails and the earlier file stays whole.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".tmp")));
    EXPECT_NE(write_quote_pdf(path, settings, rows, nullptr), QString());
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), earlier);

    // A folder in the file's place is refused and stays a folder.
    const QString folder = dir.filePath(QStringLiteral("folder.pdf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_NE(write_quote_pdf(folder, settings, rows, nullptr), QString());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The quote keeps to the margins printers leave, 15 mm on each side: no text in the strips along
// the sheet's edges, on the first page and on a following one.
TEST(QuotePdf, TheTextKeepsThePrintersMargins)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Json rows = work_rows(80);
    const Json settings = Json::parse(R"({"title": "Quote", "client": "Acme", "show_page_numbers": true})");
    const QString path = dir.filePath(QStringLiteral("quote.pdf"));
    ASSERT_EQ(write_quote_pdf(path, settings, rows, nullptr), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const PdfDocument document = PdfDocument::open(file.readAll());
    ASSERT_GE(document.page_count(), 2);
    const double strip = 14.0 / 25.4 * 72.0; // just inside 15 mm, in points
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        const PdfRect sheet = document.page_bounds(page);
        ASSERT_FALSE(extract_text_from_rect(document, page, sheet).trimmed().isEmpty());
        const PdfRect edges[] = {
            {sheet.x0, sheet.y0, sheet.x0 + strip, sheet.y1},
            {sheet.x1 - strip, sheet.y0, sheet.x1, sheet.y1},
            {sheet.x0, sheet.y0, sheet.x1, sheet.y0 + strip},
            {sheet.x0, sheet.y1 - strip, sheet.x1, sheet.y1},
        };
        for (const PdfRect& edge : edges)
            EXPECT_EQ(extract_text_from_rect(document, page, edge).trimmed(), QString())
                << edge.x0 << " " << edge.y0 << " " << edge.x1 << " " << edge.y1;
    }
}

TEST(QuotePdf, ProgressCountsEveryPageAndCanStopTheSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Json rows = work_rows(120);
    const Json flow = Json::object();
    const Json canvas = Json::parse(R"({"quote_blocks": [{"type": "title", "x": 48, "y": 40},
                                                          {"type": "table", "x": 48, "y": 600}]})");
    for (const Json& settings : {flow, canvas}) {
        SCOPED_TRACE(settings.dump());
        const QString path = dir.filePath(QStringLiteral("quote.pdf"));
        std::vector<std::pair<int, int>> calls;
        ASSERT_EQ(write_quote_pdf(path, settings, rows, nullptr,
                                  [&calls](int done, int total) {
                                      calls.emplace_back(done, total);
                                      return true;
                                  }),
                  QString());
        ASSERT_GE(calls.size(), 3u) << "the layout and at least two pages";
        EXPECT_EQ(calls.front(), std::make_pair(0, 0));
        const int pages = calls.back().second;
        EXPECT_GE(pages, 2);
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(pages) + 1);
        for (int page = 1; page <= pages; ++page)
            EXPECT_EQ(calls[static_cast<std::size_t>(page)], std::make_pair(page, pages));
        const QByteArray earlier = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        ASSERT_TRUE(earlier.startsWith("%PDF"));

        // Stopped after the first page: nothing is written, the earlier file stays.
        int asked = 0;
        EXPECT_EQ(write_quote_pdf(path, settings, rows, nullptr,
                                  [&asked](int done, int) {
                                      ++asked;
                                      return done < 1;
                                  }),
                  QStringLiteral("Saving was cancelled."));
        EXPECT_EQ(asked, 2);
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), earlier);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    }
}

} // namespace
} // namespace kelvoran::ui
