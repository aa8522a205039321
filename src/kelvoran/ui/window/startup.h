#pragma once
// Start-up of the program and its last-resort error handling:
//  - the Qt environment defaults and the project file named on the command line;
//  - the application icon lookup;
//  - the process-wide exception hook with its one "Morvalen Error" box, reached from an event
//    handler (SafeApplication::notify), from another thread and from std::terminate;
//  - run_kelvoran, the whole start-up sequence that main() calls.
//
// The hook keeps the only process-wide state of the program: the main window (whose autosave it
// flushes) and whether the error box is open. It is read and written on the GUI thread only.

#include <QApplication>
#include <QString>
#include <QStringList>

#include <array>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace kelvoran::ui {

class KelvoranQt;

// ---- Qt environment and command line --------------------------------------------------------

struct QtEnvironmentDefault
{
    const char* name;
    const char* value;
};

inline constexpr std::array<QtEnvironmentDefault, 2> DEFAULT_QT_ENV = {{
    {"QT_OPENGL", "desktop"},
    {"QT3D_RENDERER", "opengl"},
}};

inline constexpr std::array<const char*, 4> STARTUP_PROJECT_EXTENSIONS = {".klv", ".json", ".morv",
                                                                          ".morvview"};

using EnvironmentMap = std::map<QString, QString>;

// Sets each variable of DEFAULT_QT_ENV that is not set yet; a variable that is set, even to an
// empty text, keeps its value. Must run before the application object exists, because Qt reads
// these when it sets up its graphics.
void configure_qt_environment();
void configure_qt_environment(EnvironmentMap& environment);

// The absolute path of the first argument after the program name that, without the double quotes
// around it, names an existing regular file with one of STARTUP_PROJECT_EXTENSIONS (compared in
// lower case). Relative paths are taken from the current folder.
std::optional<QString> startup_project_path(const QStringList& arguments);

// ---- Application icon -----------------------------------------------------------------------

// The four places of the icon under the application folder, in the order they are tried.
QStringList morvalen_icon_candidates(const QString& app_folder);
std::optional<QString> first_existing_path(const QStringList& paths);
// Sets the application's window icon from the first existing candidate and returns its path; no
// value when there is none or anything fails. Never throws.
std::optional<QString> set_morvalen_window_icon(QApplication& application,
                                                const QString& app_folder) noexcept;

// ---- Process-wide exception hook ------------------------------------------------------------

// Shows the error box. The default is a modal critical message box without parent; tests put
// their own in so that nothing blocks.
using ErrorBoxPresenter = std::function<void(const QString& title, const QString& text)>;

// Replaces the presenter and returns the previous one; an empty presenter restores the default.
ErrorBoxPresenter set_error_box_presenter(ErrorBoxPresenter presenter);

// The window the hook flushes before it reports. flush_autosave writes the pending autosave at
// once; it is only called while the window is alive. Passing nullptr forgets the window.
void set_main_window(QWidget* window, std::function<void()> flush_autosave);

// True from the moment an error box is due until it has been closed.
bool error_box_open();

// "Unexpected error:", the failure's type and message, and the log path, as the box shows them.
QString error_box_text(const QString& failure_description, const QString& log_path);

enum class ErrorBoxTiming {
    // Show the box before returning (it runs its own event loop).
    Now,
    // Show it from a queued call once control is back in the event loop: used where a nested event
    // loop is not safe, such as inside event delivery, possibly in the middle of a paint.
    Queued,
};

// Reports a failure nobody handled: logs "Unhandled exception" on `kelvoran`, flushes the main
// window's autosave, shows the one error box (or, while a box is open or there is no application,
// prints where the log is) and prints the failure to the error output. Never throws and never ends
// the program. Call it on the GUI thread.
void kelvoran_exception_hook(const std::exception_ptr& failure,
                             ErrorBoxTiming timing = ErrorBoxTiming::Now) noexcept;

// The same for a failure on another thread: logs it on the calling thread and hands the flush and
// the box to the GUI thread through a queued call. On the GUI thread it is the hook itself.
void threading_exception_hook(const std::exception_ptr& failure) noexcept;

// Runs a thread's body so that a failure escaping it reaches threading_exception_hook instead of
// ending the process. Only the unwinding that cancels a thread passes through.
void run_thread_guarded(const std::function<void()>& body);

// Makes std::terminate report through the hook before the process ends the way it would have.
// Later calls do nothing.
void install_exception_hooks();

// The application object: event delivery that fails is reported through the hook (the box
// queued) and counts as handled, so the event loop carries on.
class SafeApplication : public QApplication
{
    Q_OBJECT
public:
    SafeApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Delivers an event through QApplication's own delivery with the guard of notify.
    static bool deliver_guarded(QApplication& application, QObject* receiver, QEvent* event);
};

// ---- Start-up sequence ----------------------------------------------------------------------

// Opens the project file named on the command line in the window; start-up calls it from a
// zero-delay timer once the window is on screen.
void open_startup_project(KelvoranQt& window, const QString& path);

// The whole start-up: environment defaults, logger and crash dump, exception hooks, application,
// wheel guard, icon, carry-over of earlier file names, the feature flags (load_feature_flags), the
// main window built with them and shown maximised, the command-line project, the event loop. Returns the
// event loop's result, or 1 when start-up fails.
int run_kelvoran(int argc, char** argv);

} // namespace kelvoran::ui
