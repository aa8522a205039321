#pragma once
// One way for the automatic tools to run a long step off the GUI thread: the work runs on the thread
// pool while the window keeps handling events, and after a short delay a window-modal box with
// Cancel appears; Cancel sets the flag the work checks. The result comes back on the GUI thread.

#include <QEventLoop>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kelvoran::ui::auto_worker {

struct ProgressBox
{
    QString title;
    QString text;
    QString object_name;
    int delay_ms = 300;
};

// The box of a wait: shown once the wait has lasted look.delay_ms, window-modal, with Cancel, which
// calls on_cancel; gone with this object.
class DelayedProgressBox
{
public:
    DelayedProgressBox(QWidget& win, const ProgressBox& look, std::function<void()> on_cancel)
    {
        timer_.setSingleShot(true);
        QObject::connect(
            &timer_, &QTimer::timeout, &win, [this, &win, look, on_cancel = std::move(on_cancel)] {
                if (box_)
                    return;
                box_ = std::make_unique<QProgressDialog>(look.text, QStringLiteral("Cancel"), 0, 0, &win);
                box_->setObjectName(look.object_name);
                box_->setWindowTitle(look.title);
                box_->setWindowModality(Qt::WindowModal);
                box_->setMinimumDuration(0);
                box_->setAutoClose(false);
                box_->setAutoReset(false);
                QObject::connect(box_.get(), &QProgressDialog::canceled, box_.get(), on_cancel);
                box_->show();
            });
        timer_.start(std::max(0, look.delay_ms));
    }
    ~DelayedProgressBox()
    {
        timer_.stop();
        if (box_)
            box_->hide();
    }
    DelayedProgressBox(const DelayedProgressBox&) = delete;
    DelayedProgressBox& operator=(const DelayedProgressBox&) = delete;

private:
    QTimer timer_;
    std::unique_ptr<QProgressDialog> box_;
};

// The work's result; none when the window went away meanwhile.
template <class Work>
auto run_with_progress(QWidget& win, const ProgressBox& look, std::shared_ptr<std::atomic<bool>> cancel,
                       Work work) -> std::optional<decltype(work())>
{
    using Result = decltype(work());
    QPointer<QWidget> alive(&win);
    QFuture<Result> future = QtConcurrent::run(std::move(work));
    {
        QFutureWatcher<Result> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QObject::connect(&win, &QObject::destroyed, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) {
            const DelayedProgressBox box(win, look, [cancel] { cancel->store(true); });
            loop.exec();
        }
    }
    future.waitForFinished();
    if (!alive)
        return std::nullopt;
    return future.takeResult();
}

// Waits, with the window handling events, until the step that start begins calls the function it
// is handed; after the same delay the same box with Cancel appears. True when the step ended; false
// when Cancel was pressed or the window went away (the step's call, if it comes later, then does
// nothing).
inline bool wait_with_progress(QWidget& win, const ProgressBox& look,
                               const std::function<void(std::function<void()> done)>& start)
{
    struct Wait
    {
        bool ready = false;
        QEventLoop* loop = nullptr;
    };
    auto wait = std::make_shared<Wait>();
    QPointer<QWidget> alive(&win);
    start([wait] {
        wait->ready = true;
        if (wait->loop != nullptr)
            wait->loop->quit();
    });
    if (wait->ready)
        return true;
    bool cancelled = false;
    {
        QEventLoop loop;
        wait->loop = &loop;
        QObject::connect(&win, &QObject::destroyed, &loop, &QEventLoop::quit);
        const DelayedProgressBox box(win, look, [&cancelled, &loop] {
            cancelled = true;
            loop.quit();
        });
        loop.exec();
        wait->loop = nullptr;
    }
    return alive && !cancelled && wait->ready;
}

} // namespace kelvoran::ui::auto_worker
