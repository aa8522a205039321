// Files replaced whole through a temporary of their own: two writers of one file at once, a write
// that stops part way, and a name so long that a temporary beside it needs a shorter one.

#include "kelvoran/base/atomic_file.h"

#include "core/file_size_limit.h"
#include "kelvoran/base/json_io.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvoran {
namespace {

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two writers (the autosave worker and a manual save, or two windows) replace one file over and over
// at the same time: every write succeeds, and the file is always one writer's content, whole.
TEST(AtomicFile, TwoWritersOfOneFileLeaveOneWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Site.morv"));
    // Sizes that take several writes of the system each, so that two writes overlap.
    const QByteArray first = QByteArray(3 << 20, 'a') + "first";
    const QByteArray second = QByteArray(2 << 20, 'b') + "second";
    write_file_atomically(path, first);

    std::atomic<int> failures{0};
    std::atomic<bool> torn{false};
    std::atomic<bool> stop{false};
    const auto writer = [&](const QByteArray& bytes) {
        for (int i = 0; i < 40; ++i) {
            try {
                write_file_atomically(path, bytes);
            } catch (...) {
                ++failures;
            }
        }
    };
    // A reader meanwhile only ever sees one of the two.
    std::thread reader([&] {
        while (!stop) {
            const QByteArray seen = read_all(path);
            if (seen != first && seen != second)
                torn = true;
        }
    });
    std::thread a(writer, first);
    std::thread b(writer, second);
    a.join();
    b.join();
    stop = true;
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(torn);
    const QByteArray left = read_all(path);
    EXPECT_TRUE(left == first || left == second) << left.size();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Site.morv")});
}

#ifndef _WIN32

// A write that stops part way (a full disk, a file size limit) names the system's cause, keeps the
// old file and leaves no temporary.
TEST(AtomicFile, AWriteThatStopsPartWayGivesTheSystemsCause)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prices.json"));
    write_file_atomically(path, "old");
    const std::string cause = std::generic_category().message(EFBIG);
    for (const qint64 size : {qint64(100), qint64(1) << 20}) {
        SCOPED_TRACE(size);
        std::string message;
        {
            kelvoran::testing::FileSizeLimit full(40);
            try {
                write_file_atomically(path, QByteArray(size, 'x'));
            } catch (const FileWriteError& failure) {
                message = failure.what();
            }
        }
        EXPECT_TRUE(message.ends_with(": " + cause)) << message;
        EXPECT_EQ(message.find("Unknown error"), std::string::npos) << message;
        EXPECT_EQ(read_all(path), QByteArray("old"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("prices.json")});
    }

    // A small buffered file whose flush stops part way says the same.
    QFile lock(dir.filePath(QStringLiteral("House.morv.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    std::optional<QString> error;
    {
        kelvoran::testing::FileSizeLimit full(10);
        const QByteArray text(60, 'l');
        error = write_whole(lock, text.constData(), text.size());
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->toStdString(), cause);
}

#endif

// A target whose name fills the file system's limit still gets a temporary beside it.
TEST(AtomicFile, ALongNameGetsAShorterTemporary)
{
    QTemporaryDir dir;
    for (const QString& name :
         {QString(255, QLatin1Char('n')), QString(127, QChar(0x00e9)) + QLatin1Char('x')}) {
        SCOPED_TRACE(name.size());
        const QString path = dir.filePath(name);
        {
            AtomicFileWriter writer(path);
            EXPECT_EQ(QFileInfo(writer.temporary_path()).absolutePath(), QFileInfo(path).absolutePath());
            EXPECT_LE(QFileInfo(writer.temporary_path()).fileName().toUtf8().size(), 255);
            writer.write("whole", 5);
            writer.commit();
        }
        EXPECT_EQ(read_all(path), QByteArray("whole"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

} // namespace
} // namespace kelvoran
