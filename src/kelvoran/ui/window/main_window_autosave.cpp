// Autosave requests: almost every change of the project ends in autosave_project(), which marks the
// project changed and restarts one single-shot timer, so a burst of changes gives one write 15 s
// after the last of them, and steady work one at the latest 60 s after its first change
// (timer_delay::AUTOSAVE_LATEST_MS). A flush writes at once (before closing, after deletions, in the
// error handler); the user's switch turns automatic writing off.

#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "kelvoran/project/autosave.h"
#include "kelvoran/project/autosave_runner.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/session_section.h"

#include <QPushButton>
#include <QTimer>

namespace kelvoran::ui {

namespace window_autosave {

void autosave_project(KelvoranQt& win)
{
    // The guards, the question, the backups and the status line are the core's; a failure is
    // logged there and the next request tries again.
    project_controller::autosave_runner(win).request();
}

void wait_for_autosave_write(KelvoranQt& win)
{
    AutosaveRunner& runner = project_controller::autosave_runner(win);
    runner.wait_for_write();
    // The kept request is not lost: the timer writes it unless the caller cancels it.
    if (runner.take_pending() && win.performance_section()._autosave_enabled &&
        win._autosave_timer != nullptr)
        win._autosave_timer->start(timer_delay::AUTOSAVE_MS);
}

void drain_autosaves(KelvoranQt& win)
{
    project_controller::autosave_runner(win).drain();
}

} // namespace window_autosave

void KelvoranQt::request_autosave(int delay_ms)
{
    session_section()._has_unsaved_changes = true;
    // Almost every change ends here: the budget rows read by exports are out of date from now on.
    budget_controller::note_budget_inputs_changed(*this);
    if (!performance_section()._autosave_enabled)
        return;
    if (_autosave_timer == nullptr) {
        _run_guarded_autosave(*this);
        return;
    }
    // start() with the delay, not the timer's interval: the one shorter start after a new item
    // leaves its delay as the interval until the next start.
    AutosaveEnv& env = project_controller::autosave_env(*this);
    _autosave_timer->start(env._autosave_schedule.delay_for_change(autosave_clock_ms(env), delay_ms,
                                                                   timer_delay::AUTOSAVE_LATEST_MS));
}

void KelvoranQt::autosave_project()
{
    request_autosave(timer_delay::AUTOSAVE_MS);
}

void KelvoranQt::_start_autosave_after_new_item()
{
    request_autosave(timer_delay::AUTOSAVE_AFTER_NEW_ITEM_MS);
}

void KelvoranQt::_cancel_pending_autosave()
{
    if (_autosave_timer != nullptr) {
        _autosave_timer->stop();
        _autosave_timer->setInterval(timer_delay::AUTOSAVE_MS);
    }
    // A request kept behind a write under way is as pending as the timer (the write itself runs on).
    // Written now or dropped, the waiting changes no longer count towards the longest wait.
    if (_project_file_services) {
        project_controller::autosave_runner(*this).take_pending();
        project_controller::autosave_env(*this)._autosave_schedule.clear();
    }
}

void KelvoranQt::run_autosave_timeout()
{
    // The timer is idle now, so this only restores the standard delay for the next start.
    _autosave_timer->setInterval(timer_delay::AUTOSAVE_MS);
    // The snapshot taken now holds every change so far; the next one starts a new longest wait.
    project_controller::autosave_env(*this)._autosave_schedule.clear();
    _run_guarded_autosave(*this);
}

void KelvoranQt::_flush_autosave_now()
{
    if (!performance_section()._autosave_enabled)
        return;
    try {
        _cancel_pending_autosave();
        _run_guarded_autosave(*this);
        // Closing and the error handler need the file on disk before they go on.
        window_autosave::drain_autosaves(*this);
    } catch (...) {
        // Closing and the error handler go on whatever the flush did.
        _log_exception(QStringLiteral("flush_autosave_now"));
    }
}

void KelvoranQt::_persist_delete_now()
{
    if (!performance_section()._autosave_enabled)
        return;
    try {
        _cancel_pending_autosave();
        // At once, but the write runs on the worker: a deletion does not wait for the disk.
        _run_guarded_autosave(*this);
    } catch (...) {
        _log_exception(QStringLiteral("flush_autosave_now"));
    }
}

void KelvoranQt::set_autosave_enabled(bool enabled)
{
    performance_section()._autosave_enabled = enabled;
    // The pending change is not written; the next request after switching on is.
    if (!enabled)
        _cancel_pending_autosave();
    budget_controller::update_performance_toggle_buttons(*this);
}

} // namespace kelvoran::ui
