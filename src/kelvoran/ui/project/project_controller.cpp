#include "kelvoran/ui/project/project_controller.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_state.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/pdf/tile_renderer.h"
#include "kelvoran/ui/project/project_info_dialog.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>

#include <memory>
#include <utility>

namespace kelvoran::ui {

// What the project file flows keep in the window for its whole life.
struct KelvoranQt::ProjectFileServices
{
    explicit ProjectFileServices(ProjectState& project_state)
        : state(project_state)
    {
    }
    ProjectFileServices(const ProjectFileServices&) = delete;
    ProjectFileServices& operator=(const ProjectFileServices&) = delete;

    // A window that goes away holds its project no longer: left behind, the lock would name a
    // running process and refuse the project to every other window of this process. The window's
    // members go before its bases, so the project state is still there; releasing twice is harmless.
    ~ProjectFileServices()
    {
        try {
            release_project_lock(state, autosave.error_log_path);
        } catch (...) {
            // Nothing can be reported from here; the lock then counts as stale once we exit.
        }
    }

    ProjectState& state;
    AutosaveEnv autosave;
};

namespace project_controller {

namespace {

KelvoranQt::ProjectFileServices& services(KelvoranQt& win)
{
    if (!win._project_file_services) {
        auto made = std::make_shared<KelvoranQt::ProjectFileServices>(static_cast<ProjectState&>(win));
        KelvoranQt* window = &win;
        // The question is looked up at each call, so prompts set later are the ones asked.
        made->autosave.confirm = [window](const QString& title, const QString& text) {
            return confirm(window->prompts, window, title, text);
        };
        made->autosave.set_status = [window](const QString& text) { set_status(*window, text); };
        made->autosave.error_log_path = win._err_log_path;
        // Text still being typed in the Budget tab's edits belongs in the autosave.
        made->autosave.flush_pending_edits = [window] {
            budget_controller::copy_budget_edits_into_state(*window);
        };
        win._project_file_services = std::move(made);
    }
    return *win._project_file_services;
}

void rebuild_pdf_list(KelvoranQt& win)
{
    if (win.cb_pdf == nullptr)
        return;
    const QSignalBlocker blocker(win.cb_pdf);
    win.cb_pdf->clear();
    for (const QString& key : win.pdf_order)
        win.cb_pdf->addItem(display_for(win._pdf_state, key), key);
}

} // namespace

AutosaveEnv& autosave_env(KelvoranQt& win)
{
    return services(win).autosave;
}

void show_box(KelvoranQt& win, OpenBox::Kind kind, const QString& title, const QString& text)
{
    switch (kind) {
    case OpenBox::Kind::None:
        return;
    case OpenBox::Kind::Information:
        win.prompts.information(&win, title, text);
        return;
    case OpenBox::Kind::Warning:
        win.prompts.warning(&win, title, text);
        return;
    case OpenBox::Kind::Critical:
        win.prompts.critical(&win, title, text);
        return;
    }
}

void refresh_after_project_change(KelvoranQt& win)
{
    guarded_step(win, "open_project_code_system",
                 [&win] { standard_controller::set_active_code_system(win, win.classification); });
    guarded_step(win, "open_project_standard_button",
                 [&win] { standard_controller::update_standard_button(win); });
    guarded_step(win, "open_project_info_button",
                 [&win] { project_info_flow::update_project_info_button(win); });
    // An undo must never bring the previous project's take-off into this one.
    guarded_step(win, "open_project_history", [&win] { clear_history(win); });
    guarded_step(win, "open_project_tiles", [&win] {
        tile_renderer::forget_all(win);
        tile_renderer::reset_tiles(win);
        win._last_render_key.reset();
        // Keys of another project may name other drawings.
        tool_controller::clear_snap_segments(win);
    });
    guarded_step(win, "open_project_unit_system",
                 [&win] { tool_controller::set_unit_system(win, win.unit_system, false, true, false); });
    // The button shows the project's stored switch: a project saved with autosave off must not
    // claim to autosave.
    guarded_step(win, "open_project_autosave_switch",
                 [&win] { win.set_autosave_enabled(win._autosave_enabled); });
    // The edits of the previous project would otherwise be written into this one at the next edit.
    guarded_step(win, "open_project_budget_texts",
                 [&win] { budget_controller::show_budget_default_texts(win); });
    guarded_step(win, "open_project_code_format",
                 [&win] { code_controller::show_sublayer_code_format(win); });
    guarded_step(win, "open_project_planyard", [&win] { budget_controller::show_planyard_settings(win); });
    guarded_step(win, "open_project_pdf_list", [&win] { rebuild_pdf_list(win); });
    guarded_step(win, "open_project_page", [&win] {
        const std::optional<QString> key = pdf_controller::valid_pdf_key(win, win.current_pdf);
        pdf_view::load_pdf_page(win, key, key ? win.current_page : 0);
    });
    guarded_step(win, "open_project_scale_button", [&win] {
        // A plan without scale measures nothing: the user is shown where to set it. A button left
        // by the previous project over a plan that has a scale would only mislead.
        if (pdf_controller::valid_pdf_key(win, win.current_pdf) &&
            scale_controller::current_scale(win) <= 0.0)
            scale_controller::show_set_scale_button(win);
        else
            scale_controller::hide_set_scale_button(win);
    });
    guarded_step(win, "open_project_quality", [&win] { pdf_view::sync_quality_combo(win); });
    guarded_step(win, "open_project_summaries", [&win] { win.refresh_summaries(); });
}

ProjectOpenResult open_project_file(KelvoranQt& win, const QString& path)
{
    // A pending write belongs to the project on screen; it must reach that project's autosave file
    // before another project takes its place.
    if (win._autosave_timer != nullptr && win._autosave_timer->isActive())
        win._flush_autosave_now();

    // Made before a lock can be taken, so that the window releases it when it goes.
    services(win);
    OpenOptions options;
    options.error_log_path = win._err_log_path;
    ProjectOpenResult result;
    try {
        result = kelvoran::open_project_file(win, path, options);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("open_project_file"), failure);
        result.status = OpenStatus::Refused;
        result.box =
            OpenBox{OpenBox::Kind::Critical, QStringLiteral("Open error"), QString::fromUtf8(failure.what())};
    }

    if (result.status != OpenStatus::Refused && result.status != OpenStatus::LockRefused) {
        // Whatever was scheduled for the previous project is void now.
        win._cancel_pending_autosave();
        refresh_after_project_change(win);
    }

    if (!result.status_text.isEmpty())
        set_status(win, result.status_text);
    show_box(win, result.box.kind, result.box.title, result.box.text);
    return result;
}

} // namespace project_controller

} // namespace kelvoran::ui
