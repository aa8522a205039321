/*
 * Holds the caller in a nested event loop until the worker's future finishes or the window is
 * destroyed, then moves the result out. Cancel is only a request: the loop runs on until the
 * worker returns, so a cancelled run still yields whatever it gave back.
 */
#pragma once
// Waiting for an automatic tool's worker while the window keeps handling events: after a delay a
// window-modal box with Cancel shows, and Cancel sets the flag the worker reads. Nothing comes back
// when the window went away meanwhile.

#include "kelvoran/ui/window/main_window.h"

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace kelvoran::ui {

struct ProgressBoxSpec
{
    QString object_name;
    QString title;
    QString text;
    int delay_ms = 300;
};

// Other events run during the wait, so state the caller read beforehand may have changed on
// return.
template <class Result>
std::optional<Result> wait_with_progress_box(KelvoranQt& win, QFuture<Result> future,
                                             const std::shared_ptr<std::atomic<bool>>& cancel,
                                             const ProgressBoxSpec& spec)
{
    QPointer<KelvoranQt> alive(&win);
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
            // The range 0 to 0 makes the bar a busy indicator, as no progress is reported.
            box = std::make_unique<QProgressDialog>(spec.text, QStringLiteral("Cancel"), 0, 0, &win);
            box->setObjectName(spec.object_name);
            box->setWindowTitle(spec.title);
            box->setWindowModality(Qt::WindowModal);
            box->setMinimumDuration(0);
            box->setAutoClose(false);
            box->setAutoReset(false);
            QObject::connect(box.get(), &QProgressDialog::canceled, &loop, [&cancel] { cancel->store(true); });
            box->show();
        });
        // Set after the connections, so the finished signal cannot come before the loop listens.
        watcher.setFuture(future);
        if (!future.isFinished()) {
            // A negative delay counts as 0: -5 shows the box on the loop's next turn.
            show_box.start(std::max(0, spec.delay_ms));
            loop.exec();
        }
        show_box.stop();
        if (box) {
            box->hide();
            box.reset();
        }
    }
    // A destroyed window ends the loop early; this still blocks until the worker is done.
    future.waitForFinished();
    if (!alive)
        return std::nullopt;
    return future.takeResult();
}

} // namespace kelvoran::ui
