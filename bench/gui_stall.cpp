// How long the window stops answering while it autosaves a large project. The real window runs
// offscreen with the synthetic project (20,000 measurements, 500 items, 100 MB of PDFs by default)
// and autosaves ten times (the 1st and the 10th are read back); a zero-interval timer marks every
// turn of the event loop, and the longest gap between two turns is the stall a user would feel.
//
// Two runs, the same ten autosaves each:
//  - "all on the GUI thread": the guarded autosave run to the end inside the timer's callback, as
//    the window did before its writes moved to the worker (run_guarded_autosave);
//  - "write on the worker": what the window's autosave timer runs now.
// Target: the longest gap under 50 ms with the write on the worker.
//
//   bench/gui_stall [measurements] [items] [pdf megabytes]

#include "kelvoran/project/autosave.h"
#include "kelvoran/project/autosave_runner.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "synthetic_project.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

using Clock = std::chrono::steady_clock;

struct Stalls
{
    double longest_ms = 0.0;
    double total_ms = 0.0;
    int autosaves_written = 0;
};

// Runs ten autosaves, each started from the event loop by start(win), the next one once done(win)
// holds, and records the longest gap between two turns of the loop meanwhile.
Stalls ten_autosaves(QApplication& app, KelvoranQt& win, const std::function<void()>& start,
                     const std::function<bool()>& done)
{
    Stalls stalls;
    Clock::time_point last_turn = Clock::now();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        stalls.longest_ms =
            std::max(stalls.longest_ms, std::chrono::duration<double, std::milli>(now - last_turn).count());
        last_turn = now;
    });
    AutosaveEnv& env = project_controller::autosave_env(win);
    const int written_before = env._autosave_validation_counter;
    const Clock::time_point begin = Clock::now();
    ticker.start();
    for (int i = 0; i < 10; ++i) {
        // A small edit between autosaves, as the user would make.
        Measurement& m = win.measurements[static_cast<std::size_t>(i)];
        m.value += 1.0;
        bool started = false;
        QTimer::singleShot(0, &win, [&] {
            start();
            started = true;
        });
        while (!started || !done())
            app.processEvents(QEventLoop::AllEvents, 5);
        // A few quiet turns between autosaves.
        const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(20);
        while (Clock::now() < settle)
            app.processEvents(QEventLoop::AllEvents, 5);
    }
    ticker.stop();
    stalls.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    stalls.autosaves_written = env._autosave_validation_counter - written_before;
    return stalls;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int measurements = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int items = argc > 2 ? std::atoi(argv[2]) : 500;
    const std::size_t pdf_mb = argc > 3 ? static_cast<std::size_t>(std::atoll(argv[3])) : 100;

    KelvoranQt win;
    bench::build_project(win, measurements, items, pdf_mb << 20);
    win.show();
    app.processEvents();
    // The first snapshot encodes every PDF once and keeps the text; both runs start warm.
    (void)collect_project_snapshot(win);
    AutosaveEnv& env = project_controller::autosave_env(win);
    AutosaveRunner& runner = project_controller::autosave_runner(win);

    const Stalls before = ten_autosaves(
        app, win, [&] { run_guarded_autosave(win, env); }, [] { return true; });
    const Stalls after = ten_autosaves(
        app, win,
        [&] {
            win.autosave_project();
            win._autosave_timer->stop();
            QMetaObject::invokeMethod(win._autosave_timer, "timeout", Qt::DirectConnection);
        },
        [&] { return !runner.writing(); });

    std::printf("project: %d measurements, %d items, %zu PDFs, %d MB of PDF bytes\n", measurements, items,
                static_cast<std::size_t>(win._pdf_state.order.size()), static_cast<int>(pdf_mb));
    std::printf("all on the GUI thread: longest event-loop gap %.1f ms over ten autosaves (%d written, "
                "%.0f ms in all)\n",
                before.longest_ms, before.autosaves_written, before.total_ms);
    std::printf("write on the worker:   longest event-loop gap %.1f ms over ten autosaves (%d written, "
                "%.0f ms in all); target under 50 ms: %s\n",
                after.longest_ms, after.autosaves_written, after.total_ms,
                after.longest_ms < 50.0 ? "met" : "not met");
    return before.autosaves_written == 10 && after.autosaves_written == 10 ? 0 : 1;
}
