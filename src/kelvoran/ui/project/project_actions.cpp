#include "kelvoran/ui/project/project_actions.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/manual_save.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/project_info_dialog.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace kelvoran::ui::project_actions {

namespace {

constexpr const char* kLastSessionTitle = "Open last session";

void show(KelvoranQt& win, OpenBox::Kind kind, const QString& title, const QString& text)
{
    project_controller::show_box(win, kind, title, text);
}

// The save steps that run before the project on screen goes away: the pending autosave is
// written, a changed project with a path is saved, one without a path is offered a save. The
// result: whether to go on, and for a save that was tried, whether it failed.
enum class SaveBeforeLeaving { GoOn, Cancelled, SaveFailed };

SaveBeforeLeaving save_before_leaving(KelvoranQt& win, const QString& question)
{
    // An autosave write under way lands before anything here reads or replaces the project.
    window_autosave::wait_for_autosave_write(win);
    // A pending summary refresh is what marks an undone step as a change; it runs now, or the
    // step would be dropped without a question.
    if (win._summary_timer != nullptr && win._summary_timer->isActive()) {
        win._summary_timer->stop();
        win._refresh_summaries_now();
    }
    const bool content = has_project_content(win);
    if (content)
        win._flush_autosave_now();
    if (win.session_section().project_save_path && !win.session_section().project_save_path->isEmpty() &&
        win.session_section()._has_unsaved_changes)
        return action_save_project(win) ? SaveBeforeLeaving::GoOn : SaveBeforeLeaving::SaveFailed;
    if ((!win.session_section().project_save_path || win.session_section().project_save_path->isEmpty()) &&
        content) {
        const QMessageBox::StandardButton answer =
            win.prompts.question(&win, QString::fromLatin1(UNSAVED_QUESTION_TITLE), question,
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel)
            return SaveBeforeLeaving::Cancelled;
        if (answer == QMessageBox::Yes)
            return action_save_project(win) ? SaveBeforeLeaving::GoOn : SaveBeforeLeaving::SaveFailed;
    }
    return SaveBeforeLeaving::GoOn;
}

} // namespace

void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_open_project, "action_open_project", [&win] { action_open_project(win); });
    bind(win, win.act_open_last_session, "action_open_last_session",
         [&win] { action_open_last_session(win); });
    bind(win, win.act_save_project, "action_save_project", [&win] { action_save_project(win); });
    bind(win, win.act_save_project_as, "action_save_project_as", [&win] { action_save_project_as(win); });
    bind(win, win.btn_undo, "action_undo", [&win] { state_controller::action_undo(win); });
    bind(win, win.btn_redo, "action_redo", [&win] { state_controller::action_redo(win); });
    bind(win, win.btn_autosave_toggle, "set_autosave_enabled",
         [&win](bool checked) { win.set_autosave_enabled(checked); });
}

bool has_project_content(const KelvoranQt& win)
{
    return win.pdf_section()._pdf_state.has_documents() || !win.takeoff_section().items.empty() ||
           !win.takeoff_section().measurements.empty() || !win.takeoff_section().earthworks.empty() ||
           !win.phase_section().phases.empty() || !win.lists_section().project_email_log.empty() ||
           !win.lists_section().procurement_packages.empty();
}

ManualSaveResult save_project_without_failure_box(KelvoranQt& win, const QString& path,
                                                  const QString& confirmed_path)
{
    // The save records its own counts and may move the autosave file with the lock: an autosave
    // write under way lands first, never after.
    window_autosave::wait_for_autosave_write(win);
    ManualSaveHooks hooks;
    hooks.confirm = [&win](const QString& title, const QString& text) {
        return confirm(win.prompts, &win, title, text);
    };
    hooks.show_lock_refusal = [&win](const LockAttempt& refusal) {
        show(win,
             refusal.refusal == LockRefusal::HeldElsewhere ? OpenBox::Kind::Warning : OpenBox::Kind::Critical,
             refusal.title, refusal.text);
    };
    // The autosave timer is not restarted: the save writes what it would have written.
    // Text still being typed in the Budget tab's edits is saved with the rest.
    hooks.before_payload = [&win] {
        win._cancel_pending_autosave();
        budget_controller::copy_budget_edits_into_state(win);
        guarded_step(win, "flush_active_sublayer_edits",
                     [&win] { construction_controller::_flush_active_sublayer_edits(win, false, true); });
    };
    hooks.error_log_path = win._err_log_path;

    const ManualSaveResult result = kelvoran::save_project_to_path(
        win, path, hooks, confirmed_path.isEmpty() ? std::nullopt : std::optional<QString>(confirmed_path));
    if (!result.status_text.isEmpty())
        set_status(win, result.status_text);
    if (result.saved)
        project_info_flow::update_project_info_button(win);
    return result;
}

bool save_project_to_path(KelvoranQt& win, const QString& path, const QString& confirmed_path)
{
    const ManualSaveResult result = save_project_without_failure_box(win, path, confirmed_path);
    if (!result.saved && !result.failure_text.isEmpty())
        show(win, OpenBox::Kind::Critical, QString::fromLatin1(SAVE_FAILED_TITLE),
             QStringLiteral("Project was NOT saved correctly:\n") + result.failure_text);
    return result.saved;
}

bool action_save_project(KelvoranQt& win)
{
    if (!win.session_section().project_save_path || win.session_section().project_save_path->isEmpty()) {
        const QString chosen = win.prompts.save_file_name(&win, QStringLiteral("Save Project"), QString(),
                                                          QString::fromLatin1(PROJECT_SAVE_FILTER));
        if (chosen.isEmpty())
            return false;
        return save_project_to_path(win, chosen, chosen);
    }
    return save_project_to_path(win, save_project_target(*win.session_section().project_save_path));
}

bool action_save_project_as(KelvoranQt& win)
{
    const QString chosen = win.prompts.save_file_name(
        &win, QStringLiteral("Save Project As"), save_as_start_path(win.session_section().project_save_path),
        QString::fromLatin1(PROJECT_SAVE_FILTER));
    if (chosen.isEmpty())
        return false;
    return save_project_to_path(win, chosen, chosen);
}

bool prepare_to_replace_project(KelvoranQt& win)
{
    return save_before_leaving(
               win, QStringLiteral("Do you want to save this project before opening another one?")) ==
           SaveBeforeLeaving::GoOn;
}

void action_open_project(KelvoranQt& win)
{
    // What is on screen may exist nowhere else yet; it is kept before the dialog.
    if (!prepare_to_replace_project(win))
        return;
    const QString chosen = win.prompts.open_file_name(&win, QStringLiteral("Open Project"), QString(),
                                                      QString::fromLatin1(PROJECT_OPEN_FILTERS));
    if (chosen.isEmpty())
        return;
    project_controller::open_project_file(win, chosen);
}

void action_open_last_session(KelvoranQt& win)
{
    if (!prepare_to_replace_project(win))
        return;
    const QString path = autosave_project_path();
    const QString title = QString::fromLatin1(kLastSessionTitle);
    if (!QFileInfo::exists(path)) {
        show(win, OpenBox::Kind::Information, title, QStringLiteral("Last session file is missing."));
        return;
    }
    Json payload;
    try {
        payload = read_json_file(path);
    } catch (const std::exception& failure) {
        show(win, OpenBox::Kind::Critical, title,
             QStringLiteral("Failed to read autosave:\n") + QString::fromUtf8(failure.what()));
        return;
    }

    win.session_section()._loading_project = true;
    try {
        OpenOptions options;
        options.error_log_path = win._err_log_path;
        // The restore fills a fresh state and takes its place only when it succeeded, so a failure
        // leaves the previous project whole, with its path and lock.
        restore_project_payload(win, payload, options);
        release_project_lock(win, win._err_log_path);
        win.session_section().project_save_path.reset();
        win.session_section()._autosave_project_path = path;
        win.session_section()._has_unsaved_changes = false;
        win._cancel_pending_autosave();
        announce(win, Change::ProjectReplaced);
        set_status(win, QStringLiteral("Opened last autosave session."));
    } catch (const std::exception& failure) {
        append_log_text(win._err_log_path.isEmpty() ? QStringLiteral("project_open_error.log")
                                                    : win._err_log_path,
                        QStringLiteral("\n[action_open_last_session] load failed:\n") +
                            QString::fromUtf8(failure.what()) + QLatin1Char('\n'));
        win._log_exception(QStringLiteral("action_open_last_session"), failure);
        show(win, OpenBox::Kind::Critical, title,
             QStringLiteral("Failed to open session:\n") + QString::fromUtf8(failure.what()));
    }
    win.session_section()._loading_project = false;
}

bool confirm_close_after_failed_save(KelvoranQt& win)
{
    ChoiceBox box;
    box.icon = QMessageBox::Warning;
    box.title = QStringLiteral("Save failed");
    box.text = QStringLiteral("Project could not be saved.");
    box.informative_text =
        QStringLiteral("Close without saving, or stay open and fix the project before closing?");
    box.buttons = {{QStringLiteral("Close without saving"), QMessageBox::DestructiveRole},
                   {QStringLiteral("Stay open"), QMessageBox::RejectRole}};
    box.default_button = 1;
    box.escape_button = 1;
    return win.prompts.choose(&win, box) == 0;
}

void close_event(KelvoranQt& win, QCloseEvent* event)
{
    const SaveBeforeLeaving outcome =
        save_before_leaving(win, QStringLiteral("Do you want to save this project before closing?"));
    if (outcome == SaveBeforeLeaving::Cancelled) {
        event->ignore();
        return;
    }
    if (outcome == SaveBeforeLeaving::SaveFailed && !confirm_close_after_failed_save(win)) {
        event->ignore();
        return;
    }
    // Nothing may be written for this project once its lock is given up; a write under way (one
    // started from a box of the steps above) lands first.
    window_autosave::wait_for_autosave_write(win);
    win._cancel_pending_autosave();
    try {
        release_project_lock(win, win._err_log_path);
    } catch (...) {
        // A lock left behind names this process and counts as stale once it has ended.
    }
    clear_history(win);
    event->accept();
}

} // namespace kelvoran::ui::project_actions
