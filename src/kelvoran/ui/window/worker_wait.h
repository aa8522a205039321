#pragma once
// Work that reads files for a window action runs on a worker while the window keeps handling
// events; the action's entry stays disabled meanwhile, so no second run starts. Nothing comes back
// when the window went away during the wait, nor when another project was opened meanwhile: the
// result was meant for the project the user started in (the status line then says so).

#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <utility>

namespace kelvoran::ui {

template <class Work>
auto wait_for_worker(KelvoranQt& win, QAction* action, const QString& reading, const QString& replaced,
                     Work&& work) -> std::optional<decltype(work())>
{
    using Result = decltype(work());
    const std::uint64_t generation = win._change_notices.project_generation;
    QPointer<KelvoranQt> alive(&win);
    QPointer<QAction> entry(action);
    if (entry)
        entry->setEnabled(false);
    set_status(win, reading);
    QFuture<Result> future = QtConcurrent::run(std::forward<Work>(work));
    {
        QFutureWatcher<Result> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QObject::connect(&win, &QObject::destroyed, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    future.waitForFinished();
    if (entry)
        entry->setEnabled(true);
    if (!alive)
        return std::nullopt;
    if (win._change_notices.project_generation != generation) {
        set_status(win, replaced);
        return std::nullopt;
    }
    return future.takeResult();
}

} // namespace kelvoran::ui
