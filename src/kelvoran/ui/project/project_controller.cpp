#include "kelvoran/ui/project/project_controller.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/autosave_runner.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/ui/auto/auto_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/exports/viewer_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/change_turns.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTime>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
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
        // A write under way finishes before the lock goes: its file belongs to the lock.
        autosave_runner.reset();
        try {
            release_project_lock(state, autosave.error_log_path);
        } catch (...) {
            // Nothing can be reported from here; the lock then counts as stale once we exit.
        }
    }

    ProjectState& state;
    AutosaveEnv autosave;
    std::unique_ptr<AutosaveRunner> autosave_runner;
    // Set while a project file is read on a worker: the window keeps handling events meanwhile, and
    // a second open then is refused rather than run inside the first.
    bool open_running = false;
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
        made->autosave.set_saved_status = [window](const QString& text) {
            if (window->lbl_autosave == nullptr) {
                set_status(*window, text);
                return;
            }
            // The counts are the snapshot's, not what is on screen now: the time says when.
            const QTime now = QTime::currentTime();
            window->lbl_autosave->setText(
                QStringLiteral("%1 %2").arg(now.toString(QStringLiteral("HH:mm")), text));
            window->lbl_autosave->setToolTip(
                QStringLiteral("Last autosave at %1").arg(now.toString(QStringLiteral("HH:mm:ss"))));
        };
        // The failure stays beside the status line until the next autosave is written; the time
        // of the last one written stays in the tooltip.
        made->autosave.set_failed_status = [window](const QString& text) {
            if (window->lbl_autosave != nullptr)
                window->lbl_autosave->setText(text);
        };
        made->autosave.error_log_path = win._err_log_path;
        // Text still being typed in the Budget tab's edits belongs in the autosave.
        made->autosave.flush_pending_edits = [window] {
            budget_controller::copy_budget_edits_into_state(*window);
            // So are the construction tab's sub-component edits.
            construction_controller::_flush_active_sublayer_edits(*window, false, true);
        };
        made->autosave.rewrite_template_library = [window] {
            construction_controller::write_library_after_autosave(*window);
        };
        made->autosave.finish_price_book_writes = [window] {
            pricebook_controller::finish_book_writes(*window);
        };
        made->autosave_runner = std::make_unique<AutosaveRunner>(made->state, made->autosave);
        win._project_file_services = std::move(made);
    }
    return *win._project_file_services;
}

// The encoded PDFs of the project an open replaced, freed over turns of the event loop: a large
// project's take tens of milliseconds to give back to the system, which held the take-over's turn,
// so each goes in a turn of its own, beside the views' first (and cheapest) refreshes. On the GUI
// thread all the same: given back on a thread of its own, the pages held the GUI thread's meanwhile.
void free_in_turns(KelvoranQt& win, PdfExportCache encoded)
{
    if (encoded.empty())
        return;
    auto* turn = new QTimer(&win);
    turn->setInterval(0);
    auto parked = std::make_shared<PdfExportCache>(std::move(encoded));
    QObject::connect(turn, &QTimer::timeout, turn, [turn, parked] {
        parked->erase(parked->begin());
        if (!parked->empty())
            return;
        turn->stop();
        turn->deleteLater();
    });
    turn->start();
}

} // namespace

AutosaveEnv& autosave_env(KelvoranQt& win)
{
    return services(win).autosave;
}

AutosaveRunner& autosave_runner(KelvoranQt& win)
{
    return *services(win).autosave_runner;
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

ProjectOpenResult open_project_file(KelvoranQt& win, const QString& path)
{
    // A pending write belongs to the project on screen; it must reach that project's autosave file
    // before another project takes its place.
    if (win._autosave_timer != nullptr && win._autosave_timer->isActive())
        win._flush_autosave_now();
    // The open replaces the state a write under way was taken from; it lands first.
    window_autosave::wait_for_autosave_write(win);
    // So does the last edit of the price book, which the open may write over.
    pricebook_controller::finish_book_writes(win);

    // Made before a lock can be taken, so that the window releases it when it goes.
    KelvoranQt::ProjectFileServices& file_services = services(win);
    ProjectOpenResult result;
    if (file_services.open_running) {
        result.status = OpenStatus::Refused;
        set_status(win, QStringLiteral("A project is being opened already."));
        return result;
    }
    OpenOptions options;
    options.error_log_path = win._err_log_path;
    options.convert_viewer = viewer_controller::viewer_converter();
    // The project's book goes over the active book's file on a worker: written in the take-over,
    // its file's sync held the window for 100 to 180 ms on a busy disk.
    options.write_price_book_apart = [&win](const QString& book_path, const Json& content) {
        pricebook_controller::write_opened_book(win, book_path, content);
    };
    try {
        if (path.isEmpty()) {
            result.status = OpenStatus::Refused;
            return result;
        }
        // The file is read and parsed on a worker while the window paints, behind a box with Cancel
        // once it takes a while; the lock and the restore follow here, on the GUI thread.
        file_services.open_running = true;
        const auto cancel = std::make_shared<std::atomic<bool>>(false);
        // What the restore takes from the project it replaces (the standard, the units, the price
        // lists), copied: the window may change its own meanwhile.
        const std::shared_ptr<const ProjectState> defaults = restore_defaults_of(win);
        std::optional<std::shared_ptr<PreparedOpen>> read;
        try {
            read = auto_worker::run_with_progress(
                win,
                {QStringLiteral("Open Project"),
                 QStringLiteral("Reading %1...").arg(QFileInfo(path).fileName()),
                 QStringLiteral("open_project_progress")},
                cancel, [path, options, defaults, cancel] {
                    ProjectFileRead file = read_project_file(path, options.convert_viewer, true);
                    // Cancelled during the read: the restore is not worth making.
                    if (cancel->load())
                        file.ok = false;
                    return prepare_project_open(*defaults, std::move(file), options);
                });
        } catch (...) {
            file_services.open_running = false;
            throw;
        }
        // No result: the window went away meanwhile, and with it everything this would touch.
        if (!read)
            return result;
        file_services.open_running = false;
        if (cancel->load()) {
            result.status = OpenStatus::Refused;
            set_status(win, QStringLiteral("Open cancelled."));
            return result;
        }
        // The project's encoded PDFs go to the take-over apart from the rest of it: once another
        // project is in, they are freed over the turns that follow. A project that stays keeps
        // them (each is checked against its PDF's bytes before any reuse).
        PdfExportCache& encoded = win.pdf_section()._pdf_export_cache;
        PdfExportCache replaced_encoded = std::exchange(encoded, {});
        try {
            result = kelvoran::open_project_file_prepared(win, path, std::move(*read), options);
        } catch (...) {
            if (encoded.empty())
                encoded = std::move(replaced_encoded);
            throw;
        }
        if (result.opened() || result.status == OpenStatus::Failed)
            free_in_turns(win, std::move(replaced_encoded));
        else if (encoded.empty())
            encoded = std::move(replaced_encoded);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("open_project_file"), failure);
        result.status = OpenStatus::Refused;
        result.box =
            OpenBox{OpenBox::Kind::Critical, QStringLiteral("Open error"), QString::fromUtf8(failure.what())};
    }

    if (result.status != OpenStatus::Refused && result.status != OpenStatus::LockRefused) {
        // Whatever was scheduled for the previous project is void now.
        win._cancel_pending_autosave();
        // The views are brought in step one for each turn of the event loop, so that the window
        // paints between them; a second open meanwhile is refused.
        QPointer<KelvoranQt> alive(&win);
        file_services.open_running = true;
        announce_in_turns(win, Change::ProjectReplaced);
        if (!alive)
            return result;
        file_services.open_running = false;
    }

    if (!result.status_text.isEmpty())
        set_status(win, result.status_text);
    show_box(win, result.box.kind, result.box.title, result.box.text);
    return result;
}

} // namespace project_controller

} // namespace kelvoran::ui
