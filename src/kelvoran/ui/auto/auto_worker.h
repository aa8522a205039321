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

// The work's result; none when the window went away meanwhile.
template <class Work>
auto run_with_progress(QWidget& win, const ProgressBox& look, std::shared_ptr<std::atomic<bool>> cancel, Work work)
    -> std::optional<decltype(work())>
{
    using Result = decltype(work());
    QPointer<QWidget> alive(&win);
    QFuture<Result> future = QtConcurrent::run(std::move(work));
    {
        QFutureWatcher<Result> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QObject::connect(&win, &QObject::destroyed, &loop, &QEventLoop::quit);
        std::unique_ptr<QProgressDialog> box;
        QTimer show_box;
        show_box.setSingleShot(true);
        QObject::connect(&show_box, &QTimer::timeout, &win, [&] {
            if (box)
                return;
            box = std::make_unique<QProgressDialog>(look.text, QStringLiteral("Cancel"), 0, 0, &win);
            box->setObjectName(look.object_name);
            box->setWindowTitle(look.title);
            box->setWindowModality(Qt::WindowModal);
            box->setMinimumDuration(0);
            box->setAutoClose(false);
            box->setAutoReset(false);
            QObject::connect(box.get(), &QProgressDialog::canceled, &loop, [&cancel] { cancel->store(true); });
            box->show();
        });
        watcher.setFuture(future);
        if (!future.isFinished()) {
            show_box.start(std::max(0, look.delay_ms));
            loop.exec();
        }
        show_box.stop();
        if (box) {
            box->hide();
            box.reset();
        }
    }
    future.waitForFinished();
    if (!alive)
        return std::nullopt;
    return future.takeResult();
}

} // namespace kelvoran::ui::auto_worker
