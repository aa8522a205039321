#include "kelvoran/base/background_file_writer.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <utility>

namespace kelvoran {

BackgroundFileWriter::BackgroundFileWriter(QObject* parent)
    : QObject(parent)
    , worker_([this] { run(); })
{
}

BackgroundFileWriter::~BackgroundFileWriter()
{
    finish();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void BackgroundFileWriter::submit(const QString& path, Write write, Done done)
{
    Job replaced;
    {
        const std::lock_guard lock(mutex_);
        const auto waiting =
            std::find_if(queue_.begin(), queue_.end(), [&path](const Job& job) { return job.path == path; });
        if (waiting != queue_.end()) {
            replaced = std::exchange(*waiting, Job{path, std::move(write), std::move(done)});
        } else {
            queue_.push_back(Job{path, std::move(write), std::move(done)});
        }
    }
    wake_.notify_one();
    // The replaced write's content is freed here, outside the lock: a large one takes a while.
}

void BackgroundFileWriter::finish()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void BackgroundFileWriter::deliver()
{
    std::vector<Outcome> told;
    {
        const std::lock_guard lock(mutex_);
        told.swap(outcomes_);
    }
    for (Outcome& outcome : told) {
        if (outcome.done)
            outcome.done(outcome.failure);
    }
}

bool BackgroundFileWriter::idle() const
{
    const std::lock_guard lock(mutex_);
    return queue_.empty() && !busy_;
}

bool BackgroundFileWriter::writing(const QString& path) const
{
    const std::lock_guard lock(mutex_);
    return (busy_ && busy_path_ == path) ||
           std::any_of(queue_.begin(), queue_.end(), [&path](const Job& job) { return job.path == path; });
}

std::uint64_t BackgroundFileWriter::written() const
{
    const std::lock_guard lock(mutex_);
    return written_;
}

void BackgroundFileWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        busy_path_ = job.path;
        lock.unlock();
        QString failure;
        try {
            job.write();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
            if (failure.isEmpty())
                failure = QStringLiteral("unknown error");
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        // The content goes before the lock is taken again: freeing a large file's worth takes a while.
        job.write = nullptr;
        lock.lock();
        busy_ = false;
        busy_path_.clear();
        if (failure.isEmpty())
            ++written_;
        outcomes_.push_back(Outcome{std::move(job.done), failure});
        // Told on the writer's own thread (a writer gone by then tells nothing), posted before a
        // finish() returns, so the event loop after it tells.
        QMetaObject::invokeMethod(
            this, [this] { deliver(); }, Qt::QueuedConnection);
        done_.notify_all();
    }
}

} // namespace kelvoran
