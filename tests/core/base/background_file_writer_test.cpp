#include "kelvoran/base/background_file_writer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <future>
#include <stdexcept>
#include <vector>

namespace kelvoran {
namespace {

// The first write holds the worker until released, so what is queued behind it is known.
TEST(BackgroundFileWriter, AWaitingWriteIsReplacedAndEveryDoneWriteIsToldInOrder)
{
    BackgroundFileWriter writer;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::vector<QString> ran; // touched by the worker only until finish()
    std::vector<QString> told;
    const auto tell = [&told](const char* what) {
        return [&told, what](const QString& failure) {
            told.push_back(QString::fromLatin1(what) + QLatin1Char(':') + failure);
        };
    };
    const QString a = QStringLiteral("a.json");
    const QString b = QStringLiteral("b.json");
    writer.submit(
        a,
        [&] {
            started.set_value();
            released.wait();
            ran.push_back(QStringLiteral("a1"));
        },
        tell("a1"));
    started.get_future().wait();
    writer.submit(
        a, [&] { ran.push_back(QStringLiteral("a2")); }, tell("a2"));
    writer.submit(
        b, [] { throw std::runtime_error("disk full"); }, tell("b1"));
    writer.submit(
        a, [&] { ran.push_back(QStringLiteral("a3")); }, tell("a3"));
    EXPECT_TRUE(writer.writing(a));
    EXPECT_TRUE(writer.writing(b));
    EXPECT_FALSE(writer.writing(QStringLiteral("c.json")));
    EXPECT_FALSE(writer.idle());

    release.set_value();
    writer.finish();
    EXPECT_TRUE(writer.idle());
    EXPECT_FALSE(writer.writing(a));
    // a2 waited behind a1 and was replaced by a3, which took its place before b1.
    EXPECT_EQ(ran, (std::vector<QString>{"a1", "a3"}));
    EXPECT_EQ(writer.written(), 2u);
    EXPECT_TRUE(told.empty()) << "told on the writer's own thread, not from the worker";

    writer.deliver();
    EXPECT_EQ(told, (std::vector<QString>{"a1:", "a3:", "b1:disk full"}));
    // The queued calls of the same writes find nothing more to tell.
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 3u);
}

TEST(BackgroundFileWriter, TheEventLoopTellsAndDestroyingTheWriterFinishesItsWrites)
{
    std::vector<QString> told;
    bool last_ran = false;
    {
        BackgroundFileWriter writer;
        writer.submit(
            QStringLiteral("a.json"), [] {}, [&told](const QString& failure) { told.push_back(failure); });
        writer.finish();
        QCoreApplication::processEvents();
        EXPECT_EQ(told, (std::vector<QString>{QString()}));

        writer.submit(QStringLiteral("a.json"), [&last_ran] { last_ran = true; });
    }
    EXPECT_TRUE(last_ran);
}

} // namespace
} // namespace kelvoran
