#pragma once
// How the program records what went wrong and how long things took, without the recording itself
// ever breaking the interface:
//  - the loggers `kelvoran` and `kelvoran.perf`, writing to the rotating Morvalen_crashlog.txt in
//    the home folder (the error output when that file cannot be opened);
//  - the error log entries that the window appends to Morvalen_errorlog.txt (log_exception);
//  - the native crash dump into Morvalen_fatal_crash.txt;
//  - the switches MORVALEN_DEBUG and MORVALEN_PERF, the timing blocks and the guarded callbacks.

#include <QAnyStringView>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace kelvoran {

namespace detail {
class LogSink;
} // namespace detail

// ---- Loggers ------------------------------------------------------------------------------------

// The level numbers and names of the log files' records.
enum class LogLevel : int {
    Debug = 10,
    Info = 20,
    Warning = 30,
    Error = 40,
    Critical = 50,
};

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"; any other number gives "Level <n>".
QString level_name(LogLevel level);

// A named logger. Records below its level are dropped; the others are formatted as
// "YYYY-MM-DD HH:MM:SS,mmm [LEVEL] name: message" in local time, followed by the traceback text on
// the next lines when there is one, and written whole, whichever thread writes them.
// Get one through get_logger; logging never throws.
class Logger
{
public:
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    QString name() const { return name_; }
    LogLevel level() const;
    void set_level(LogLevel level);
    bool is_enabled_for(LogLevel level) const;

    void log(LogLevel level, const QString& message, const QString& traceback = QString()) noexcept;
    void debug(const QString& message) noexcept { log(LogLevel::Debug, message); }
    void info(const QString& message) noexcept { log(LogLevel::Info, message); }
    void warning(const QString& message) noexcept { log(LogLevel::Warning, message); }
    void error(const QString& message, const QString& traceback = QString()) noexcept
    {
        log(LogLevel::Error, message, traceback);
    }
    void critical(const QString& message, const QString& traceback = QString()) noexcept
    {
        log(LogLevel::Critical, message, traceback);
    }
    // ERROR with the failure being handled as the traceback: call it from a catch block.
    void exception(const QString& message) noexcept;

private:
    friend struct LoggerAccess;
    explicit Logger(QString name);

    QString name_;
    std::atomic<int> level_;
    // Both guarded by the logger registry's lock; a logger is configured on first use.
    std::shared_ptr<detail::LogSink> sink_;
    bool configured_ = false;
};

// The logger of that name, configured on its first call: level INFO, the shared rotating handler on
// Morvalen_crashlog.txt (524288 bytes, 3 backups ".1" to ".3", ".1" the newest, UTF-8), or the
// error output when the file cannot be opened. Later calls return it unchanged, with no second
// handler. The reference stays valid for the process's life.
Logger& get_logger(const QString& name = QStringLiteral("kelvoran"));

// Path of Morvalen_crashlog.txt in the current home folder.
QString get_log_path();

// Test-only: detaches every logger from its handler and closes the log file, so that the next
// record (or get_logger call) configures the logger again under the then current HOME, and
// restores level INFO. The program itself never calls it.
void reset_loggers_for_tests();

// ---- Switches and debug lines -------------------------------------------------------------------

// MORVALEN_DEBUG / MORVALEN_PERF are read on every call, so they can change while the program runs;
// only the exact value "1" switches them on.
bool debug_enabled();
bool perf_enabled();

// When debugging is on: the message and a line end on standard output, flushed at once.
void debug_print(const QString& message);

// ---- Failure descriptions and the error log -----------------------------------------------------

// "TypeName: message" (the demangled dynamic type), or just the type name when the message is empty.
QString describe_exception(const std::exception& failure);
// The same for the failure being handled (call it from a catch block); non-standard exceptions give
// their type name, and thrown texts (const char*, std::string, QString) also their text.
// Nothing being handled gives "no failure".
QString describe_current_exception();
QString describe_exception(const std::exception_ptr& failure);

// Appends an error log entry to path: a line break, "[YYYY-MM-DD HH:MM:SS] " (local time), the tag
// where, ": ", the failure's message and a line break, then the failure's description as its
// traceback. Any failure of its own (unwritable path, full disk) is ignored.
void log_exception(const QString& path, const QString& where, const std::exception& failure) noexcept;
void log_exception(const QString& path, const QString& where, const std::exception_ptr& failure) noexcept;
// The failure being handled (call it from a catch block).
void log_exception(const QString& path, const QString& where) noexcept;
// A tagged entry that is not an exception (for example a stale lock that was removed): the entry
// line with the text as its message and no traceback.
void log_exception(const QString& path, const QString& where, const QString& message) noexcept;

// Appends text as it is (UTF-8) to the file at path; any failure of its own is ignored.
void append_log_text(const QString& path, const QString& text) noexcept;

// ---- Native crash dump --------------------------------------------------------------------------

// Opens Morvalen_fatal_crash.txt in the home folder for appending, keeps it open for the process's
// life and installs handlers for SIGSEGV, SIGILL, SIGFPE, SIGABRT and SIGBUS that write a header
// and the call chains of all threads into it, then let the process die by the same signal. Returns
// the file's descriptor, or no value when the file or the handlers could not be set up; never
// throws. A second call returns the same descriptor.
std::optional<int> enable_fatal_crash_dump() noexcept;

// ---- Timing blocks ------------------------------------------------------------------------------

// Field values in their plain text form: texts as they are, whole numbers in decimal, reals in
// their shortest round-trip form (".0" on whole values), flags as "True" / "False".
template <class T> QString perf_field_text(const T& value);

struct PerfField
{
    template <class T>
    PerfField(QString field_key, const T& field_value)
        : key(std::move(field_key))
        , value(perf_field_text(field_value))
    {
    }

    QString key;
    QString value;
};
using PerfFields = std::vector<PerfField>;

// " k=v k2=v2" in the order given, or nothing when there are no fields.
QString perf_fields_suffix(const PerfFields& fields);

template <class F>
concept PerfFieldMaker = std::is_invocable_r_v<PerfFields, F&>;

// A scoped timing block. When MORVALEN_PERF is off, construction only tests the switch: no clock is
// read and no text is built. That is why fields are given as a callable returning them, called once
// at the start of the block only when timing is on:
//
//     PerfTimer timer("load_pdf_page", [&] { return PerfFields{{"key", key}, {"page", page}}; });
//
// When timing is on, the end of the block (normal or by an exception, which passes on unchanged)
// logs at INFO on `kelvoran.perf`: name, " elapsed_ms=", the milliseconds with one decimal, and the
// fields suffix.
class PerfTimer
{
public:
    explicit PerfTimer(QAnyStringView name) noexcept
    {
        if (perf_enabled())
            start(name, nullptr);
    }

    template <PerfFieldMaker MakeFields> PerfTimer(QAnyStringView name, MakeFields&& make_fields) noexcept
    {
        if (!perf_enabled())
            return;
        PerfFields fields;
        try {
            fields = std::invoke(make_fields);
        } catch (...) {
            // A field that cannot be built must not break the work being timed.
        }
        start(name, &fields);
    }

    ~PerfTimer();
    PerfTimer(const PerfTimer&) = delete;
    PerfTimer& operator=(const PerfTimer&) = delete;

private:
    void start(QAnyStringView name, PerfFields* fields) noexcept;

    bool active_ = false;
    QString name_;
    PerfFields fields_;
    std::chrono::steady_clock::time_point start_{};
};

[[nodiscard]] inline PerfTimer perf_timer(QAnyStringView name)
{
    return PerfTimer(name);
}

template <PerfFieldMaker MakeFields>
[[nodiscard]] PerfTimer perf_timer(QAnyStringView name, MakeFields&& make_fields)
{
    return PerfTimer(name, std::forward<MakeFields>(make_fields));
}

// Runs block inside a timing block and returns its result.
template <class Block>
requires std::invocable<Block&&>
decltype(auto) perf_timed(QAnyStringView name, Block&& block)
{
    PerfTimer timer(name);
    return std::invoke(std::forward<Block>(block));
}

template <PerfFieldMaker MakeFields, class Block>
requires std::invocable<Block&&>
decltype(auto) perf_timed(QAnyStringView name, MakeFields&& make_fields, Block&& block)
{
    PerfTimer timer(name, std::forward<MakeFields>(make_fields));
    return std::invoke(std::forward<Block>(block));
}

// When timing is on, one line on `kelvoran.perf` at INFO: the name and the fields suffix.
void perf_log(QAnyStringView name) noexcept;

template <PerfFieldMaker MakeFields> void perf_log(QAnyStringView name, MakeFields&& make_fields) noexcept
{
    if (!perf_enabled())
        return;
    try {
        PerfFields fields = std::invoke(make_fields);
        get_logger(QStringLiteral("kelvoran.perf")).info(name.toString() + perf_fields_suffix(fields));
    } catch (...) {
    }
}

// ---- Guarded callbacks --------------------------------------------------------------------------

namespace detail {

// Logs the failure being handled as "Callback failed: <where>" and, when status is on, shows
// "Action failed: <where>. See log." on the target's lbl_status. Call it from a catch block.
void report_slot_failure(const QString& where, QObject* target, bool status) noexcept;

QString real_field_text(double value);

template <class T> QObject* status_target_of(T&& argument) noexcept
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_pointer_v<U>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (std::is_class_v<Pointee> && std::is_base_of_v<QObject, Pointee>)
            return const_cast<QObject*>(static_cast<const QObject*>(argument));
        else
            return nullptr;
    } else if constexpr (std::is_class_v<U> && std::is_base_of_v<QObject, U>) {
        return const_cast<QObject*>(static_cast<const QObject*>(&argument));
    } else {
        return nullptr;
    }
}

template <class R>
using slot_result_t = std::conditional_t<std::is_void_v<R>, void, std::optional<std::remove_cvref_t<R>>>;

} // namespace detail

// The callable that safe_slot returns. Calling it calls the callback with the same arguments; a
// result R comes back as std::optional<R>, no value when the callback failed. No exception escapes
// it except the unwinding that cancels a thread, which must not be stopped.
template <class F> class SafeSlot
{
public:
    SafeSlot(QString where, F callback, QObject* owner, bool status)
        : where_(std::move(where))
        , callback_(std::move(callback))
        , owner_(owner)
        , has_owner_(owner != nullptr)
        , status_(status)
    {
    }

    template <class... Args>
    requires std::invocable<F&, Args...> detail::slot_result_t<std::invoke_result_t<F&, Args...>>
    operator()(Args&&... args) { return call(callback_, std::forward<Args>(args)...); }

    template <class... Args>
    requires std::invocable<const F&, Args...> detail::slot_result_t<std::invoke_result_t<const F&, Args...>>
    operator()(Args&&... args) const { return call(callback_, std::forward<Args>(args)...); }

private:
    template <class Callback, class... Args>
    auto call(Callback& callback, Args&&... args) const
        -> detail::slot_result_t<std::invoke_result_t<Callback&, Args...>>
    {
        using R = std::invoke_result_t<Callback&, Args...>;
        try {
            if constexpr (std::is_void_v<R>) {
                std::invoke(callback, std::forward<Args>(args)...);
                return;
            } else {
                return std::optional<std::remove_cvref_t<R>>(
                    std::invoke(callback, std::forward<Args>(args)...));
            }
#if defined(__GLIBCXX__)
        } catch (abi::__forced_unwind&) {
            throw;
#endif
        } catch (...) {
            detail::report_slot_failure(where_, status_target(args...), status_);
        }
        if constexpr (!std::is_void_v<R>)
            return std::nullopt;
    }

    // The owner when one was given (none once it is gone); otherwise the first argument when it is
    // a QObject.
    template <class... Args> QObject* status_target(const Args&... args) const noexcept
    {
        if (has_owner_)
            return owner_.data();
        if constexpr (sizeof...(Args) > 0)
            return first_target(args...);
        else
            return nullptr;
    }

    template <class First, class... Rest>
    static QObject* first_target(const First& first, const Rest&...) noexcept
    {
        return detail::status_target_of(first);
    }

    QString where_;
    F callback_;
    QPointer<QObject> owner_;
    bool has_owner_;
    bool status_;
};

// Wraps callback so that a failure inside it is logged on `kelvoran` as "Callback failed: <where>"
// with the failure's description as traceback and, when status is on, shown as
// "Action failed: <where>. See log." on the lbl_status child (or "lbl_status" property) of the
// owner, or of the first argument when no owner is given. The label's "text" property is set, so
// any object with such a property will do.
template <class F>
[[nodiscard]] SafeSlot<std::decay_t<F>> safe_slot(QString where, F&& callback, QObject* owner = nullptr,
                                                  bool status = true)
{
    return SafeSlot<std::decay_t<F>>(std::move(where), std::forward<F>(callback), owner, status);
}

// ---- Template definitions -----------------------------------------------------------------------

template <class T> QString perf_field_text(const T& value)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return value ? QStringLiteral("True") : QStringLiteral("False");
    } else if constexpr (std::is_same_v<U, QString>) {
        return value;
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
        return QString::fromUtf8(value.data(), qsizetype(value.size()));
    } else if constexpr (std::is_integral_v<U>) {
        return QString::number(value);
    } else if constexpr (std::is_floating_point_v<U>) {
        return detail::real_field_text(double(value));
    } else if constexpr (std::is_enum_v<U>) {
        return QString::number(std::underlying_type_t<U>(value));
    } else if constexpr (std::is_convertible_v<const T&, QAnyStringView>) {
        return QAnyStringView(value).toString();
    } else {
        static_assert(std::is_convertible_v<const T&, QAnyStringView>,
                      "timing field values are texts, numbers or flags");
        return {};
    }
}

} // namespace kelvoran
