#pragma once
// Full-page rasters arrive from the page render thread. A test that looks at the raster of the
// page shown (its pixels, its size, whether tiles are wanted) waits for it here first; a test of
// what happens while a render runs holds it at a gate.

#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"

#include "kelvoran/pdf/pdf_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvoran::testing {

// Delivers events until the current page's raster has arrived, or no render is in flight; false
// when it has not arrived within the timeout.
inline bool wait_for_page_render(ui::KelvoranQt& win, int timeout_ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (ui::pdf_view::page_render_pending(win)) {
        if (timer.elapsed() > timeout_ms)
            return false;
        if (win._page_render_pool != nullptr)
            win._page_render_pool->waitForDone(10);
        QCoreApplication::processEvents();
    }
    return true;
}

// Holds full-page renders on their render thread until the test lets them go, or until they are
// cancelled; records how each one ended.
class RenderGate
{
public:
    std::function<void(const RenderCancel&)> hook()
    {
        return [this](const RenderCancel& cancel) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++entered_;
            // A cancel is a flag, not a notification: it is looked at every few milliseconds.
            while (released_ <= let_go_ && !cancel.cancelled())
                changed_.wait_for(lock, std::chrono::milliseconds(2));
            if (cancel.cancelled())
                ++cancelled_;
            else
                ++let_go_;
            ++left_;
        };
    }

    // Lets the next held render that is not cancelled go on.
    void release_one()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++released_;
        changed_.notify_all();
    }

    // Waits, delivering events, until n renders have entered (or left) the hook.
    bool wait_entered(int n)
    {
        return wait([&] { return entered_ >= n; });
    }
    bool wait_left(int n)
    {
        return wait([&] { return left_ >= n; });
    }

    int cancelled() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return cancelled_;
    }

private:
    template <typename Done> bool wait(Done done)
    {
        for (int i = 0; i < 6000; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (done())
                    return true;
            }
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    int left_ = 0;
    int released_ = 0;
    int let_go_ = 0;
    int cancelled_ = 0;
};

} // namespace kelvoran::testing
