// Writing a quote PDF: a failed or stopped write leaves the earlier file as it was; progress counts
// the pages.

#include "kelvoran/ui/quotes/quote_print.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kelvoran::ui {
namespace {

TEST(QuotePdf, AFailedWriteKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Pakkumine Õismäe.pdf"));
    const Json settings = Json::parse(R"({"client": "Acme"})");
    const Json rows = Json::parse(R"([{"row_type": "item", "code": "1", "description": "Work", "qty": 2, "base_unit": 5}])");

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

TEST(QuotePdf, ProgressCountsEveryPageAndCanStopTheSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Json rows = Json::array();
    for (int i = 0; i < 120; ++i)
        rows.push_back(Json{{"row_type", "item"}, {"include", true}, {"code", "1." + std::to_string(i)},
                            {"description", "Work"}, {"qty", 2}, {"base_unit", 5}});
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
