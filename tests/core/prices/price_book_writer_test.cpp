#include "kelvoran/prices/price_book_writer.h"

#include "kelvoran/prices/price_book.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <vector>

namespace kelvoran {
namespace {

using testing::TempHome;

Json book_with_price(double price)
{
    return price_book_file(PriceRules{Json{{"match", "Board"}, {"price", price}}}, PriceRules{});
}

double price_on_disk(const QString& path)
{
    return load_price_book(path).materials.at(0)["price"].get<double>();
}

TEST(PriceBookWriter, WritesEveryFileItsNewestBookAndFinishesBeforeItGoes)
{
    TempHome home;
    const QString a = home.home_file(QStringLiteral("Documents/Morvalen/a.json"));
    const QString b = home.home_file(QStringLiteral("Documents/Morvalen/b.json"));
    {
        PriceBookWriter writer;
        // Many books for two files, one after another as edits give them.
        for (int i = 1; i <= 200; ++i) {
            writer.submit(a, book_with_price(i));
            if (i % 50 == 0)
                writer.submit(b, book_with_price(1000 + i));
        }
        writer.finish();
        EXPECT_TRUE(writer.idle());
        EXPECT_DOUBLE_EQ(price_on_disk(a), 200.0);
        EXPECT_DOUBLE_EQ(price_on_disk(b), 1200.0);
        // A waiting book replaced by a newer one for the same file is not written at all, so at
        // most as many writes as books happened, and at least one per file.
        EXPECT_GE(writer.written(), 2u);
        EXPECT_LE(writer.written(), 204u);
        EXPECT_FALSE(QFileInfo::exists(a + QStringLiteral(".tmp")));

        // Given and gone at once: the destructor finishes the write.
        writer.submit(a, book_with_price(7.5));
    }
    EXPECT_DOUBLE_EQ(price_on_disk(a), 7.5);
}

TEST(PriceBookWriter, AFailedWriteIsReportedOnItsOwnThreadAndTheNextBooksAreStillWritten)
{
    TempHome home;
    const QString blocked = home.home_file(QStringLiteral("blocked"));
    TempHome::write_text(blocked, "a file where a folder should be");
    const QString good = home.home_file(QStringLiteral("good.json"));
    PriceBookWriter writer;
    std::vector<QString> failures;
    writer.failed = [&failures](const QString& path, const QString& reason) {
        EXPECT_FALSE(reason.isEmpty());
        failures.push_back(path);
    };
    writer.submit(blocked + QStringLiteral("/book.json"), book_with_price(1.0));
    writer.submit(good, book_with_price(2.0));
    writer.finish();
    EXPECT_TRUE(failures.empty()) << "reported through the event loop, not from the worker";
    QCoreApplication::processEvents();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], blocked + QStringLiteral("/book.json"));
    EXPECT_DOUBLE_EQ(price_on_disk(good), 2.0);
    EXPECT_EQ(writer.written(), 1u);
}

} // namespace
} // namespace kelvoran
