#pragma once
// Files replaced whole: the new content goes to a temporary file of its own beside the target, is
// flushed to disk and then renamed over the target in one step, so a reader, a crash or a full disk
// leaves the old file or the new one, never a part. Each write has its own temporary name, so two
// writers of one file (the autosave worker and a manual save, or two windows) never write into each
// other's temporary: the last rename wins, whole.

#include <QFile>
#include <QString>

#include <optional>
#include <utility>

namespace kelvoran {

// Writes all of the bytes to an open file and flushes them. A failure gives the system's cause,
// also for a write that stops part way (the last bytes that fit on a full disk, or below a file
// size limit), which Qt reports without one.
std::optional<QString> write_whole(QFileDevice& file, const char* data, qint64 size);

// Size and modification time of a file to the file system's own precision; (-1, -1) for no file.
// A file replaced whole is a new file, so two stamps alike mean the same content in practice.
std::pair<qint64, qint64> file_stamp(const QString& path);

// The system's text for an error number.
QString system_error_text(int error_number);

class AtomicFileWriter
{
public:
    // Creates the temporary beside path (the folder must exist); throws FileWriteError naming the
    // temporary and the cause. Leftovers of writes to the same target that were interrupted an hour
    // or more ago are removed first.
    explicit AtomicFileWriter(const QString& path);
    // Removes the temporary unless committed.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends; throws FileWriteError with the cause. After a failure nothing more is written.
    void write(const char* data, qint64 size);
    // Flushes to disk and renames over the target; throws FileWriteError with the cause, and the
    // target is then as it was.
    void commit();

    const QString& temporary_path() const { return temporary_; }

private:
    [[noreturn]] void fail(const QString& what, const QString& cause);

    QString path_;
    QString temporary_;
    QFile file_;
    bool done_ = false;
};

} // namespace kelvoran
