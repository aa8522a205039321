#pragma once
// Writes of files off the thread that edits them: an edit hands its write over and goes on, and one
// worker runs the writes in the order given. A write given while another one of the same file still
// waits replaces the waiting one (the file only ever needs the newest), so a burst of edits makes
// one or two writes, not one each.
//
// Whatever else touches such a file (reading it back, a write of its own, closing) calls finish()
// first, so that no two writes of one file overlap and the last edit is on disk before anything reads
// or replaces it. Destroying the writer finishes too.
//
// What became of each write is told on the writer's own thread (the one that made it), through the
// event loop or at once by deliver(): the owner updates its record of the file there and reports a
// failure to the user.

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvoran {

class BackgroundFileWriter : public QObject
{
public:
    // Runs on the worker; throws on failure (the write itself must leave no half-written file:
    // write_file_atomically and write_json_file do not).
    using Write = std::function<void()>;
    // Runs on the writer's own thread once the write is done: the reason it failed, or empty when
    // the file was written. A write replaced before it ran is never done and never told.
    using Done = std::function<void(const QString& failure)>;

    explicit BackgroundFileWriter(QObject* parent = nullptr);
    ~BackgroundFileWriter() override;
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    void submit(const QString& path, Write write, Done done = {});
    // Blocks until every write given so far is done (written or failed).
    void finish();
    // Tells the writes done so far that have not been told yet. Call on the writer's own thread.
    void deliver();
    // Nothing queued and nothing under way.
    bool idle() const;
    // A write of path waits or is under way.
    bool writing(const QString& path) const;
    // Writes done without failure since the writer was made.
    std::uint64_t written() const;

private:
    struct Job
    {
        QString path;
        Write write;
        Done done;
    };
    struct Outcome
    {
        Done done;
        QString failure;
    };
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> queue_;
    QString busy_path_;
    bool busy_ = false;
    bool stopping_ = false;
    std::uint64_t written_ = 0;
    std::vector<Outcome> outcomes_;
    std::thread worker_;
};

} // namespace kelvoran
