// Writing a quote PDF: a failed write leaves the earlier file as it was.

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

} // namespace
} // namespace kelvoran::ui
