#include "kelvoran/prices/price_book_writer.h"

#include "kelvoran/prices/price_book.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>

namespace kelvoran {

PriceBookWriter::PriceBookWriter(QObject* parent)
    : QObject(parent)
    , worker_([this] { run(); })
{
}

PriceBookWriter::~PriceBookWriter()
{
    finish();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void PriceBookWriter::submit(const QString& path, Json data)
{
    submit(path, std::make_shared<const Json>(std::move(data)));
}

void PriceBookWriter::submit(const QString& path, std::shared_ptr<const Json> data)
{
    {
        const std::lock_guard lock(mutex_);
        const auto waiting =
            std::find_if(queue_.begin(), queue_.end(), [&path](const Job& job) { return job.path == path; });
        if (waiting != queue_.end())
            waiting->data = std::move(data);
        else
            queue_.push_back(Job{path, std::move(data)});
    }
    wake_.notify_one();
}

void PriceBookWriter::finish()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

bool PriceBookWriter::idle() const
{
    const std::lock_guard lock(mutex_);
    return queue_.empty() && !busy_;
}

std::uint64_t PriceBookWriter::written() const
{
    const std::lock_guard lock(mutex_);
    return written_;
}

void PriceBookWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        QString reason;
        bool ok = true;
        try {
            write_price_book(job.path, *job.data);
        } catch (const std::exception& error) {
            ok = false;
            reason = QString::fromUtf8(error.what());
        } catch (...) {
            ok = false;
            reason = QStringLiteral("unknown error");
        }
        // The content goes before the lock is taken again: freeing a large book takes a while.
        job.data.reset();
        if (!ok) {
            // Reported on the writer's own thread; a writer gone by then hears nothing.
            QMetaObject::invokeMethod(
                this,
                [this, path = job.path, reason] {
                    if (failed)
                        failed(path, reason);
                },
                Qt::QueuedConnection);
        }
        lock.lock();
        busy_ = false;
        if (ok)
            ++written_;
        done_.notify_all();
    }
}

} // namespace kelvoran
