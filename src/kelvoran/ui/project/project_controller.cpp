#include "kelvoran/ui/project/project_controller.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_state.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/project/undo_history.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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
    project_controller::ProjectBoxPresenter presenter;
    AutosaveEnv autosave;
};

namespace project_controller {

namespace {

KelvoranQt::ProjectFileServices& services(KelvoranQt& win)
{
    if (!win._project_file_services) {
        auto made = std::make_shared<KelvoranQt::ProjectFileServices>(static_cast<ProjectState&>(win));
        made->presenter = message_box_presenter(&win);
        KelvoranQt* window = &win;
        // The question is looked up at each call, so a presenter set later is the one asked.
        made->autosave.confirm = [window](const QString& title, const QString& text) {
            const auto& confirm = window->_project_file_services->presenter.confirm;
            return confirm ? confirm(title, text) : false;
        };
        made->autosave.set_status = [window](const QString& text) {
            if (window->lbl_status != nullptr)
                window->lbl_status->setText(text);
        };
        made->autosave.error_log_path = win._err_log_path;
        win._project_file_services = std::move(made);
    }
    return *win._project_file_services;
}

void show_box(KelvoranQt& win, const OpenBox& box)
{
    if (box.kind == OpenBox::Kind::None)
        return;
    const auto& show = services(win).presenter.show_box;
    if (show)
        show(box.kind, box.title, box.text);
}

// Each view step is on its own: one that fails is logged and the next still runs, so the window
// never shows half of the previous project.
template <class Step> void view_step(KelvoranQt& win, const char* where, Step&& step) noexcept
{
    try {
        step();
    } catch (const std::exception& failure) {
        win._log_exception(QString::fromLatin1(where), failure);
    } catch (...) {
        win._log_exception(QString::fromLatin1(where));
    }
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

ProjectBoxPresenter message_box_presenter(QWidget* parent)
{
    QPointer<QWidget> owner(parent);
    ProjectBoxPresenter presenter;
    presenter.show_box = [owner](OpenBox::Kind kind, const QString& title, const QString& text) {
        if (kind == OpenBox::Kind::Critical)
            QMessageBox::critical(owner, title, text);
        else if (kind == OpenBox::Kind::Information)
            QMessageBox::information(owner, title, text);
        else
            QMessageBox::warning(owner, title, text);
    };
    presenter.confirm = [owner](const QString& title, const QString& text) {
        return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    presenter.ask_yes_no_cancel = [owner](const QString& title, const QString& text) {
        return QMessageBox::question(
            owner, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    };
    presenter.save_file_name = [owner](const QString& title, const QString& start, const QString& filter) {
        return QFileDialog::getSaveFileName(owner, title, start, filter);
    };
    presenter.open_file_name = [owner](const QString& title, const QString& start, const QString& filters) {
        return QFileDialog::getOpenFileName(owner, title, start, filters);
    };
    presenter.confirm_close_after_failed_save = [owner] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Save failed"),
                        QStringLiteral("Project could not be saved."), QMessageBox::NoButton, owner);
        box.setInformativeText(
            QStringLiteral("Close without saving, or stay open and fix the project before closing?"));
        QPushButton* close_button =
            box.addButton(QStringLiteral("Close without saving"), QMessageBox::DestructiveRole);
        QPushButton* stay_button = box.addButton(QStringLiteral("Stay open"), QMessageBox::RejectRole);
        box.setDefaultButton(stay_button);
        box.setEscapeButton(stay_button);
        box.exec();
        return box.clickedButton() == close_button;
    };
    return presenter;
}

void set_presenter(KelvoranQt& win, ProjectBoxPresenter presenter)
{
    ProjectBoxPresenter fallback = message_box_presenter(&win);
    if (!presenter.show_box)
        presenter.show_box = std::move(fallback.show_box);
    if (!presenter.confirm)
        presenter.confirm = std::move(fallback.confirm);
    if (!presenter.ask_yes_no_cancel)
        presenter.ask_yes_no_cancel = std::move(fallback.ask_yes_no_cancel);
    if (!presenter.save_file_name)
        presenter.save_file_name = std::move(fallback.save_file_name);
    if (!presenter.open_file_name)
        presenter.open_file_name = std::move(fallback.open_file_name);
    if (!presenter.confirm_close_after_failed_save)
        presenter.confirm_close_after_failed_save = std::move(fallback.confirm_close_after_failed_save);
    services(win).presenter = std::move(presenter);
}

const ProjectBoxPresenter& presenter(KelvoranQt& win)
{
    return services(win).presenter;
}

AutosaveEnv& autosave_env(KelvoranQt& win)
{
    return services(win).autosave;
}

void refresh_after_project_change(KelvoranQt& win)
{
    view_step(win, "open_project_code_system", [&win] { win._set_active_code_system(win.classification); });
    view_step(win, "open_project_standard_button", [&win] { win._update_standard_button(); });
    view_step(win, "open_project_info_button", [&win] { win._update_project_info_button(); });
    // An undo must never bring the previous project's take-off into this one.
    view_step(win, "open_project_history", [&win] { clear_history(win); });
    view_step(win, "open_project_tiles", [&win] {
        win._forget_all_tile_documents();
        win._reset_tiles();
        win._last_render_key.reset();
        // Keys of another project may name other drawings.
        tool_controller::clear_snap_segments(win);
    });
    view_step(win, "open_project_unit_system",
              [&win] { win._set_unit_system(win.unit_system, false, true, false); });
    view_step(win, "open_project_pdf_list", [&win] { rebuild_pdf_list(win); });
    view_step(win, "open_project_page", [&win] {
        const std::optional<QString> key = win._valid_pdf_key(win.current_pdf);
        win._load_pdf_page(key, key ? win.current_page : 0);
    });
    view_step(win, "open_project_quality", [&win] { win._sync_quality_combo(); });
    view_step(win, "open_project_summaries", [&win] { win.refresh_summaries(); });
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

    if (!result.status_text.isEmpty() && win.lbl_status != nullptr)
        win.lbl_status->setText(result.status_text);
    show_box(win, result.box);
    return result;
}

} // namespace project_controller

} // namespace kelvoran::ui
