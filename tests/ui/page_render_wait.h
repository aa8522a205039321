#pragma once
// Full-page rasters arrive from the page render thread. A test that looks at the raster of the
// page shown (its pixels, its size, whether tiles are wanted) waits for it here first.

#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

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

} // namespace kelvoran::testing
