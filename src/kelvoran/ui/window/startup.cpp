/*
 * Takes the program from its environment defaults to the running event loop, and reports failures
 * that nothing else handled. run_kelvoran sets the order: environment and hooks come before the
 * application object, and the window is registered with the hook once built and forgotten before
 * it is destroyed. Failures in event delivery or on other threads are turned into text, logged,
 * and passed to report_on_gui_thread, which flushes the autosave and shows the box. The terminate
 * handler takes the same path on the GUI thread, then ends the process. These steps share one
 * HookState, whose showing_error flag keeps a second box from opening over the first.
 */
#include "kelvoran/ui/window/startup.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace kelvoran::ui {

// ---- Qt environment and command line --------------------------------------------------------

void configure_qt_environment()
{
    for (const QtEnvironmentDefault& entry : DEFAULT_QT_ENV) {
        if (!qEnvironmentVariableIsSet(entry.name))
            qputenv(entry.name, QByteArray(entry.value));
    }
}

// Applies the same rule to a map: try_emplace leaves an existing key alone, even one with an empty
// value.
void configure_qt_environment(EnvironmentMap& environment)
{
    for (const QtEnvironmentDefault& entry : DEFAULT_QT_ENV)
        environment.try_emplace(QString::fromLatin1(entry.name), QString::fromLatin1(entry.value));
}

std::optional<QString> startup_project_path(const QStringList& arguments)
{
    // Entry 0 is the program name. An argument that does not qualify is skipped, so options may
    // stand before the project file.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString candidate = arguments[i];
        qsizetype start = 0;
        qsizetype end = candidate.size();
        // Strips any run of quotes at both ends. For "a.klv" in quotes, 7 characters, start
        // becomes 1 and end 6, so mid(1, 5) gives a.klv. A text of quotes alone ends with start
        // equal to end and comes out empty.
        while (start < end && candidate[start] == QLatin1Char('"'))
            ++start;
        while (end > start && candidate[end - 1] == QLatin1Char('"'))
            --end;
        candidate = candidate.mid(start, end - start);
        if (candidate.isEmpty())
            continue;
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(candidate));
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        // Lower case serves the comparison only; the returned path keeps the spelling it was
        // given.
        const QString name = info.fileName().toLower();
        for (const char* extension : STARTUP_PROJECT_EXTENSIONS) {
            const QString suffix = QString::fromLatin1(extension);
            // A bare ".morv" is a name without an extension.
            if (name.endsWith(suffix) && name.size() > suffix.size())
                return path;
        }
    }
    return std::nullopt;
}

// ---- Application icon -----------------------------------------------------------------------

QStringList morvalen_icon_candidates(const QString& app_folder)
{
    const QDir root(app_folder);
    return {
        root.filePath(QStringLiteral("icons/morvalen.ico")),
        root.filePath(QStringLiteral("icons/icons/morvalen.ico")),
        root.filePath(QStringLiteral("icons/morvalen.png")),
        root.filePath(QStringLiteral("icons/icons/morvalen.png")),
    };
}

std::optional<QString> first_existing_path(const QStringList& paths)
{
    // The order of the list decides: when both an .ico and a .png candidate exist, the .ico wins
    // because it is listed earlier.
    for (const QString& path : paths) {
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> set_morvalen_window_icon(QApplication& application, const QString& app_folder) noexcept
{
    // The icon is decoration, so a failure here must not stop start-up.
    try {
        std::optional<QString> path = first_existing_path(morvalen_icon_candidates(app_folder));
        if (path)
            application.setWindowIcon(QIcon(*path));
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

// ---- Process-wide exception hook ------------------------------------------------------------

namespace {

struct HookState
{
    // QPointer turns null by itself when the widget is destroyed. The flush callback may hold a
    // plain pointer to the same window, so this is what tells whether it may still be called.
    QPointer<QWidget> main_window;
    std::function<void()> flush_autosave;
    ErrorBoxPresenter presenter;
    bool showing_error = false;
};

HookState& hook_state()
{
    // Built on the first call, so it does not depend on the order in which other static objects
    // are set up.
    static HookState state;
    return state;
}

void show_message_box(const QString& title, const QString& text)
{
    // Blocks in an event loop of its own until the box is closed. Timers and events still run
    // meanwhile, so another failure can arrive while this box is open.
    QMessageBox::critical(nullptr, title, text);
}

void print_text(std::FILE* stream, const QString& text) noexcept
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // The process may be about to abort, which need not write out buffered text.
    std::fflush(stream);
}

bool on_gui_thread() noexcept
{
    const QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is no GUI thread, so the answer is false on every
    // thread.
    return application != nullptr && QThread::currentThread() == application->thread();
}

void log_unhandled(const QString& description) noexcept
{
    get_logger().error(QStringLiteral("Unhandled exception"), description);
}

void flush_main_window_autosave() noexcept
{
    HookState& state = hook_state();
    if (state.main_window.isNull() || !state.flush_autosave)
        return;
    // A flush that fails is logged and dropped here, so the failure being reported still gets its
    // box.
    try {
        state.flush_autosave();
    } catch (...) {
        get_logger().error(QStringLiteral("Autosave during exception handling failed"),
                           describe_current_exception());
    }
}

void present_error_box(const QString& text) noexcept
{
    HookState& state = hook_state();
    try {
        // Works on a copy: the presenter may run an event loop, and replacing the stored one
        // during that time must not destroy the function being executed.
        const ErrorBoxPresenter presenter =
            state.presenter ? state.presenter : ErrorBoxPresenter(show_message_box);
        presenter(QStringLiteral("Morvalen Error"), text);
    } catch (...) {
        // A box that cannot be shown must not keep later failures from getting theirs.
    }
    // Reached whether the presenter returned or threw, so the next failure can open a box again.
    state.showing_error = false;
}

// Everything of the hook after logging; GUI thread only.
void report_on_gui_thread(const QString& description, ErrorBoxTiming timing) noexcept
{
    try {
        // The flush comes before the box, because the box may wait for the user for any length of
        // time.
        flush_main_window_autosave();
        const QString log_path = get_log_path();
        HookState& state = hook_state();
        if (QApplication::instance() != nullptr && !state.showing_error) {
            state.showing_error = true;
            const QString text = error_box_text(description, log_path);
            if (timing == ErrorBoxTiming::Now) {
                present_error_box(text);
            } else {
                // Marked open already, so a failure before the box appears gets no second one.
                const bool queued = QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [text] { present_error_box(text); }, Qt::QueuedConnection);
                if (!queued)
                    state.showing_error = false;
            }
        } else {
            print_text(stdout, QStringLiteral("\nLog saved to: ") + log_path + QLatin1Char('\n'));
        }
    } catch (...) {
    }
    // What an uncaught failure would have printed anyway, whatever happened above.
    print_text(stderr, QStringLiteral("Unhandled exception: ") + description + QLatin1Char('\n'));
}

QString describe_safely(const std::exception_ptr& failure) noexcept
{
    try {
        return describe_exception(failure);
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

std::terminate_handler g_previous_terminate = nullptr;
std::once_flag g_hooks_installed;

[[noreturn]] void terminate_handler() noexcept
{
    // Only the first entry reports. If reporting itself ends in std::terminate, the second entry
    // skips this block and goes straight to ending the process.
    static std::atomic_flag entered = ATOMIC_FLAG_INIT;
    if (!entered.test_and_set()) {
        // Null when std::terminate was called with no exception in flight, for example by
        // destroying a thread that is still joinable.
        const std::exception_ptr failure = std::current_exception();
        if (failure) {
            const QString description = describe_safely(failure);
            log_unhandled(description);
            // The process ends right after this: a box can only be shown by the thread that owns
            // the interface, and a worker thread cannot wait for it to be closed.
            if (on_gui_thread())
                report_on_gui_thread(description, ErrorBoxTiming::Now);
            else
                print_text(stdout, QStringLiteral("\nLog saved to: ") + get_log_path() + QLatin1Char('\n'));
        } else {
            get_logger().critical(QStringLiteral("Terminated without a failure being handled"));
        }
    }
    // A terminate handler is not meant to return; abort covers the case where there is no previous
    // one or it does return.
    if (g_previous_terminate != nullptr)
        g_previous_terminate();
    std::abort();
}

} // namespace

ErrorBoxPresenter set_error_box_presenter(ErrorBoxPresenter presenter)
{
    return std::exchange(hook_state().presenter, std::move(presenter));
}

void set_main_window(QWidget* window, std::function<void()> flush_autosave)
{
    HookState& state = hook_state();
    state.main_window = window;
    // Without a window the callback is dropped too, along with whatever it captured.
    state.flush_autosave = window != nullptr ? std::move(flush_autosave) : std::function<void()>();
}

bool error_box_open()
{
    return hook_state().showing_error;
}

QString error_box_text(const QString& failure_description, const QString& log_path)
{
    return QStringLiteral("Unexpected error:\n") + failure_description +
           QStringLiteral("\n\nLog saved to:\n") + log_path;
}

void kelvoran_exception_hook(const std::exception_ptr& failure, ErrorBoxTiming timing) noexcept
{
    // This hook and threading_exception_hook hand over to each other on opposite answers of
    // on_gui_thread, so a failure cannot bounce between them. With no application yet, the failure
    // stays here and is printed instead of shown in a box.
    if (QCoreApplication::instance() != nullptr && !on_gui_thread()) {
        // The box and the flush touch widgets: they belong to the GUI thread.
        threading_exception_hook(failure);
        return;
    }
    const QString description = describe_safely(failure);
    log_unhandled(description);
    report_on_gui_thread(description, timing);
}

void threading_exception_hook(const std::exception_ptr& failure) noexcept
{
    if (on_gui_thread()) {
        kelvoran_exception_hook(failure);
        return;
    }
    // The text is made and logged on the failing thread, so the log entry exists even if the event
    // loop never gets to the queued call. The lambda carries a copy of the text, not the
    // exception.
    const QString description = describe_safely(failure);
    log_unhandled(description);
    try {
        QCoreApplication* application = QCoreApplication::instance();
        const bool queued =
            application != nullptr &&
            QMetaObject::invokeMethod(
                application, [description] { report_on_gui_thread(description, ErrorBoxTiming::Now); },
                Qt::QueuedConnection);
        if (!queued) {
            print_text(stdout, QStringLiteral("\nLog saved to: ") + get_log_path() + QLatin1Char('\n'));
            print_text(stderr, QStringLiteral("Unhandled exception: ") + description + QLatin1Char('\n'));
        }
    } catch (...) {
    }
}

void run_thread_guarded(const std::function<void()>& body)
{
    try {
        body();
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        // Thread cancellation unwinds the stack with this; stopping it would abort the process.
        throw;
#endif
    } catch (...) {
        threading_exception_hook(std::current_exception());
    }
}

void install_exception_hooks()
{
    // Once only: a second set_terminate would return terminate_handler itself, and storing that as
    // the previous handler would make it call itself without end.
    std::call_once(g_hooks_installed, [] { g_previous_terminate = std::set_terminate(terminate_handler); });
}

SafeApplication::SafeApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool SafeApplication::notify(QObject* receiver, QEvent* event)
{
    return deliver_guarded(*this, receiver, event);
}

bool SafeApplication::deliver_guarded(QApplication& application, QObject* receiver, QEvent* event)
{
    try {
        // The qualified name bypasses virtual dispatch. A plain notify call on a SafeApplication
        // would come back to this function endlessly.
        return application.QApplication::notify(receiver, event);
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (...) {
        kelvoran_exception_hook(std::current_exception(), ErrorBoxTiming::Queued);
        return true;
    }
}

// ---- Start-up sequence ----------------------------------------------------------------------

void open_startup_project(KelvoranQt& window, const QString& path)
{
    project_controller::open_project_file(window, path);
}

int run_kelvoran(int argc, char** argv)
{
    configure_qt_environment();
    get_logger();
    // The crash dump keeps its file open for the process's life; without it the program still runs.
    (void)enable_fatal_crash_dump();
    install_exception_hooks();

    // Declared before the window, so it is destroyed after it: widgets must be gone before the
    // application object goes.
    SafeApplication application(argc, argv);
    // Kept outside the try block so that the window is still alive in the catch block, where the
    // hook can flush its autosave. If building the window fails, none is registered and the flush
    // is skipped.
    std::unique_ptr<KelvoranQt> window;
    try {
        install_combo_box_wheel_guard(&application);
        set_morvalen_window_icon(application, app_dir());
        carry_over_legacy_files();

        // Settled once: the window keeps them for its life, and nothing else reads them.
        window = std::make_unique<KelvoranQt>(load_feature_flags());
        KelvoranQt* main_window = window.get();
        set_main_window(main_window, [main_window] { main_window->_flush_autosave_now(); });
        main_window->showMaximized();

        // Opened once the event loop runs, with the window already on screen.
        if (const std::optional<QString> path = startup_project_path(QCoreApplication::arguments())) {
            // The window is the timer's context object, so the call is dropped if the window is
            // destroyed first. The path is copied into the lambda because the optional is gone by
            // then.
            QTimer::singleShot(0, main_window, [main_window, project = *path] {
                open_startup_project(*main_window, project);
            });
        }
        const int status = QApplication::exec();
        // Forgotten while it still exists; the window is destroyed only when this function
        // returns.
        set_main_window(nullptr, {});
        return status;
    } catch (...) {
        kelvoran_exception_hook(std::current_exception());
        set_main_window(nullptr, {});
        return 1;
    }
}

} // namespace kelvoran::ui
