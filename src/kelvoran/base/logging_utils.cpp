/*
 * Writes timestamped log records to a size-limited file, appends failure reports to files, reports
 * timings, and on Linux dumps the call chains of a crashing process. Loggers live in one registry
 * under one lock; the first use of a logger gives it a sink, which loggers under the same path
 * share. A record is formatted first, then the sink is fetched under the registry's lock, and the
 * write takes the sink's own lock. The crash part shares none of this: its handlers work from
 * plain globals and atomics that enable_fatal_crash_dump sets up beforehand. Failures while
 * logging are swallowed, so callers go on as if nothing happened.
 */
#include "kelvoran/base/logging_utils.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/base/text_format.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QVariant>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <typeinfo>

#if defined(__linux__)
#include <cerrno>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace kelvoran {

namespace {

// A record that would bring the file to this size or past it starts a new file. With 524200 bytes
// present, a record of 87 is still appended (524287), while one of 88 rotates first.
constexpr qint64 kMaxLogBytes = 524288;
// Counts the numbered files beside the live one, so up to four files of about this size limit
// exist at once.
constexpr int kLogBackups = 3;

const QString& main_logger_name()
{
    static const QString name = QStringLiteral("kelvoran");
    return name;
}

const QString& perf_logger_name()
{
    // The registry looks loggers up by their whole name, so the dot makes no parent: this logger
    // has its own level and inherits nothing from the main one.
    static const QString name = QStringLiteral("kelvoran.perf");
    return name;
}

// Local time as "YYYY-MM-DD HH:MM:SS", with ",mmm" when asked; digits only, so no locale applies.
QString local_time_text(bool with_milliseconds)
{
    // Date and time come from one reading of the clock; two readings around midnight could pair
    // the old date with the new time.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    QString text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(),
                                     time.hour(), time.minute(), time.second());
    if (with_milliseconds)
        text += QString::asprintf(",%03d", time.msec());
    return text;
}

void write_to_stderr(const QByteArray& bytes) noexcept
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

namespace detail {

// Where the records of a logger go. Each write takes the sink's lock around the whole record, the
// size test and the rotation, so records from different threads never mix.
class LogSink
{
public:
    explicit LogSink(QString path)
        : path_(std::move(path))
    {
    }
    virtual ~LogSink() = default;
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    // The log path this sink was made for (also for the error-output stand-in).
    const QString& path() const { return path_; }
    // Implementations must keep their failures to themselves, since an exception leaving a
    // noexcept function ends the program.
    virtual void write(const QByteArray& record) noexcept = 0;

private:
    QString path_;
};

} // namespace detail

namespace {

class StderrSink final : public detail::LogSink
{
public:
    using LogSink::LogSink;

    void write(const QByteArray& record) noexcept override
    {
        std::lock_guard lock(mutex_);
        write_to_stderr(record);
    }

private:
    std::mutex mutex_;
};

// Appends to the log file; before a record that would take the file to the size limit, the file
// moves to ".1" (".1" to ".2", ".2" to ".3", the old ".3" is dropped) and a new one is started.
class RotatingFileSink final : public detail::LogSink
{
public:
    explicit RotatingFileSink(const QString& path)
        : LogSink(path)
        , file_(path)
    {
    }

    // Append mode keeps the records of earlier runs, and their bytes count towards the size limit.
    bool open() { return file_.open(QIODevice::WriteOnly | QIODevice::Append); }

    void write(const QByteArray& record) noexcept override
    {
        std::lock_guard lock(mutex_);
        try {
            // A failed reopening is tried again with the next record, so logging returns to the
            // file once it can be opened.
            if (!file_.isOpen() && !open()) {
                // The file went away under us (for example a failed rotation): keep the record.
                write_to_stderr(record);
                return;
            }
            const qint64 size = file_.size();
            // An empty file is never rotated, so one record larger than the limit cannot push all
            // backups out with empty files.
            if (size > 0 && size + record.size() >= kMaxLogBytes)
                rotate();
            // A short write or failed flush sends the whole record to the error output, so part of
            // it may appear in both places.
            if (!file_.isOpen() || file_.write(record) != record.size() || !file_.flush())
                write_to_stderr(record);
        } catch (...) {
        }
    }

private:
    // Called with mutex_ held. The file is closed before it is moved and reopened under the base
    // name, so later records go to the new file and not to the backup.
    void rotate()
    {
        file_.close();
        const QString base = path();
        auto backup = [&base](int index) { return base + QLatin1Char('.') + QString::number(index); };
        // Goes from the highest number down, so each file moves into a place already vacated: 2 to
        // 3, then 1 to 2. Upwards, the first move would overwrite a backup not yet moved on.
        for (int index = kLogBackups - 1; index >= 1; --index) {
            const QString source = backup(index);
            const QString target = backup(index + 1);
            if (QFile::exists(source)) {
                // QFile::rename refuses an existing target, so the target has to go first.
                QFile::remove(target);
                QFile::rename(source, target);
            }
        }
        // Normally gone already through the loop; this clears a ".1" whose own move failed, which
        // would otherwise block the move of the live file.
        QFile::remove(backup(1));
        QFile::rename(base, backup(1));
        // A file that could not be moved is appended to further rather than lost.
        open();
    }

    std::mutex mutex_;
    QFile file_;
};

// The mutex covers the map, the shared sink, and the sink and configured flag of each logger.
// Levels are read and set without it.
struct LoggerRegistry
{
    std::mutex mutex;
    // Logger objects are created once and kept, also across a reset, so references handed out by
    // get_logger stay valid.
    std::map<QString, Logger*> loggers;
    // The handler that every logger configured under the same log path shares, so that the size
    // limit applies to the file as a whole.
    std::shared_ptr<detail::LogSink> shared_sink;
};

// Never destroyed: records may still be written from other threads or static destructors at exit.
LoggerRegistry& registry()
{
    static LoggerRegistry* instance = new LoggerRegistry;
    return *instance;
}

// Needs the registry's lock. A different path replaces the shared sink, while loggers configured
// earlier keep the old one alive through their own pointer. When the file cannot be opened, the
// error-output sink is remembered under that path, so the file is not tried again for later
// loggers until a reset.
std::shared_ptr<detail::LogSink> sink_for(LoggerRegistry& reg, const QString& path)
{
    if (reg.shared_sink && reg.shared_sink->path() == path)
        return reg.shared_sink;
    auto file_sink = std::make_shared<RotatingFileSink>(path);
    if (file_sink->open())
        reg.shared_sink = file_sink;
    else
        reg.shared_sink = std::make_shared<StderrSink>(path);
    return reg.shared_sink;
}

struct FailureText
{
    QString type;
    QString message;
};

QString demangled_name(const char* mangled)
{
    if (mangled == nullptr)
        return QStringLiteral("unknown exception");
#if defined(__GLIBCXX__)
    int status = 0;
    // The returned text is allocated with malloc, so it must be released with std::free, on the
    // failure path too, where freeing null does nothing.
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && readable != nullptr) {
        const QString name = QString::fromUtf8(readable);
        std::free(readable);
        return name;
    }
    std::free(readable);
#endif
    return QString::fromUtf8(mangled);
}

FailureText failure_text(const std::exception& failure)
{
    // typeid on a reference to a polymorphic class gives the type of the object thrown, so a
    // std::runtime_error is named as such and not as std::exception.
    return {demangled_name(typeid(failure).name()), QString::fromUtf8(failure.what())};
}

FailureText failure_text(const std::exception_ptr& failure)
{
    if (!failure)
        return {QStringLiteral("no failure"), QString()};
    // An exception_ptr gives no access to its object; throwing it again and catching it by type is
    // how the type and text are obtained.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return failure_text(error);
    } catch (const char* text) {
        return {QStringLiteral("const char*"), QString::fromUtf8(text)};
    } catch (const std::string& text) {
        return {QStringLiteral("std::string"), QString::fromStdString(text)};
    } catch (const QString& text) {
        return {QStringLiteral("QString"), text};
    } catch (...) {
#if defined(__GLIBCXX__)
        // Inside this handler the runtime still knows the type of an otherwise unmatched
        // exception: a thrown 42 is reported as "int", with an empty message.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {demangled_name(type != nullptr ? type->name() : nullptr), QString()};
#else
        return {QStringLiteral("unknown exception"), QString()};
#endif
    }
}

// Gives "type: message", or the type alone when there is no message, so no colon is left dangling.
QString describe(const FailureText& text)
{
    return text.message.isEmpty() ? text.type : text.type + QStringLiteral(": ") + text.message;
}

void append_error_entry(const QString& path, const QString& where, const QString& message,
                        const QString& traceback) noexcept
{
    try {
        // The leading line break sets entries apart by a blank line when the file ends in a
        // newline.
        QString entry = QStringLiteral("\n[") + local_time_text(false) + QStringLiteral("] ") + where +
                        QStringLiteral(": ") + message + QLatin1Char('\n');
        if (!traceback.isEmpty()) {
            entry += traceback;
            // Ends the entry in a newline either way, without doubling one the traceback already
            // has.
            if (!traceback.endsWith(QLatin1Char('\n')))
                entry += QLatin1Char('\n');
        }
        append_log_text(path, entry);
    } catch (...) {
    }
}

} // namespace

// Opens and closes the file for each call and takes no part in the loggers' locking or rotation. A
// file that cannot be opened drops the text silently.
void append_log_text(const QString& path, const QString& text) noexcept
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write(text.toUtf8());
        file.close();
    } catch (...) {
    }
}

// The registry's access to the private constructor.
struct LoggerAccess
{
    // The constructor is reachable just from here, which keeps the creation of loggers in the
    // registry's hands.
    static Logger* make(const QString& name) { return new Logger(name); }

    // Called with the registry's lock held.
    static void configure(LoggerRegistry& reg, Logger& logger)
    {
        // Configuring sets the level back to Info, so a level set between a reset and the next use
        // of the logger does not last.
        logger.level_.store(int(LogLevel::Info));
        logger.sink_ = sink_for(reg, get_log_path());
        logger.configured_ = true;
    }

    static void configure_once(LoggerRegistry& reg, Logger& logger)
    {
        if (!logger.configured_)
            configure(reg, logger);
    }

    // Returns a copy of the shared pointer: the sink stays alive while a record is written, even
    // if a reset drops it meanwhile, and the slow file write happens outside the registry's lock.
    static std::shared_ptr<detail::LogSink> sink(Logger& logger)
    {
        LoggerRegistry& reg = registry();
        std::lock_guard lock(reg.mutex);
        configure_once(reg, logger);
        return logger.sink_;
    }

    // Needs the registry's lock. The logger configures itself again at its next use, which then
    // picks up the log path valid at that time.
    static void reset(Logger& logger)
    {
        logger.sink_.reset();
        logger.configured_ = false;
        logger.level_.store(int(LogLevel::Info));
    }
};

// ---- Loggers ------------------------------------------------------------------------------------

QString level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    case LogLevel::Critical:
        return QStringLiteral("CRITICAL");
    }
    // Reached when a LogLevel holds a number without an enumerator; the record then shows that
    // number instead of failing.
    return QStringLiteral("Level ") + QString::number(int(level));
}

Logger::Logger(QString name)
    : name_(std::move(name))
    , level_(int(LogLevel::Info))
{
}

LogLevel Logger::level() const
{
    return LogLevel(level_.load());
}

void Logger::set_level(LogLevel level)
{
    level_.store(int(level));
}

bool Logger::is_enabled_for(LogLevel level) const
{
    // Compares the numeric values of the enumerators, so a level equal to the threshold passes.
    return int(level) >= level_.load();
}

void Logger::log(LogLevel level, const QString& message, const QString& traceback) noexcept
{
    // Tested before any text is built or lock taken, which keeps suppressed records cheap.
    if (!is_enabled_for(level))
        return;
    try {
        QString text = local_time_text(true) + QStringLiteral(" [") + level_name(level) +
                       QStringLiteral("] ") + name_ + QStringLiteral(": ") + message;
        // Trailing newlines are cut so that the record ends in just one: a traceback "a\nb\n\n" is
        // written as two lines after the message. One made of newlines alone adds nothing.
        QString tail = traceback;
        while (tail.endsWith(QLatin1Char('\n')))
            tail.chop(1);
        if (!tail.isEmpty())
            text += QLatin1Char('\n') + tail;
        text += QLatin1Char('\n');
        const QByteArray record = text.toUtf8();
        if (const auto sink = LoggerAccess::sink(*this))
            sink->write(record);
    } catch (...) {
        // Logging never stops the program.
    }
}

// Meant to be called inside a catch handler. Elsewhere there is no current exception and the
// record carries "no failure".
void Logger::exception(const QString& message) noexcept
{
    try {
        error(message, describe_current_exception());
    } catch (...) {
    }
}

Logger& get_logger(const QString& name)
{
    LoggerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Indexing inserts a null pointer for a new name, and the reference lets the next step fill
    // that same entry without a second lookup.
    Logger*& logger = reg.loggers[name];
    if (logger == nullptr)
        logger = LoggerAccess::make(name);
    LoggerAccess::configure_once(reg, *logger);
    return *logger;
}

QString get_log_path()
{
    return home_path(QStringLiteral("Morvalen_crashlog.txt"));
}

void reset_loggers_for_tests()
{
    LoggerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (auto& entry : reg.loggers)
        LoggerAccess::reset(*entry.second);
    reg.shared_sink.reset();
}

// ---- Switches and debug lines -------------------------------------------------------------------

bool debug_enabled()
{
    // Just the exact text "1" switches this on; "true" or an unset variable counts as off. The
    // environment is read at each call, so a change made while running takes effect.
    return qgetenv("MORVALEN_DEBUG") == "1";
}

bool perf_enabled()
{
    return qgetenv("MORVALEN_PERF") == "1";
}

void debug_print(const QString& message)
{
    if (!debug_enabled())
        return;
    // Goes to standard output, past the loggers and their file, and is flushed at once so that the
    // line survives a crash soon after.
    const QByteArray line = message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// ---- Failure descriptions and the error log -----------------------------------------------------

QString describe_exception(const std::exception& failure)
{
    return describe(failure_text(failure));
}

QString describe_exception(const std::exception_ptr& failure)
{
    return describe(failure_text(failure));
}

QString describe_current_exception()
{
    return describe_exception(std::current_exception());
}

void log_exception(const QString& path, const QString& where, const std::exception& failure) noexcept
{
    try {
        const FailureText text = failure_text(failure);
        // The entry's first line has the message, and the line below it repeats the message with
        // the exception's type in front.
        append_error_entry(path, where, text.message, describe(text));
    } catch (...) {
    }
}

void log_exception(const QString& path, const QString& where, const std::exception_ptr& failure) noexcept
{
    try {
        const FailureText text = failure_text(failure);
        append_error_entry(path, where, text.message, describe(text));
    } catch (...) {
    }
}

void log_exception(const QString& path, const QString& where) noexcept
{
    // Takes the exception being handled, so it belongs inside a catch handler; outside one the
    // message is empty and the traceback reads "no failure".
    log_exception(path, where, std::current_exception());
}

void log_exception(const QString& path, const QString& where, const QString& message) noexcept
{
    append_error_entry(path, where, message, QString());
}

// ---- Timing blocks ------------------------------------------------------------------------------

QString perf_fields_suffix(const PerfFields& fields)
{
    // Each field brings its own leading space, so a=1 and b=2 give " a=1 b=2" and an empty list
    // adds nothing to the line.
    QString suffix;
    for (const PerfField& field : fields)
        suffix += QLatin1Char(' ') + field.key + QLatin1Char('=') + field.value;
    return suffix;
}

// Takes the fields over by moving, which leaves the caller's container without dependable
// contents; null means no fields.
void PerfTimer::start(QAnyStringView name, PerfFields* fields) noexcept
{
    try {
        name_ = name.toString();
        if (fields != nullptr)
            fields_ = std::move(*fields);
        active_ = true;
        // Read last, so that converting the name and moving the fields is not counted in the
        // measured time.
        start_ = std::chrono::steady_clock::now();
    } catch (...) {
        // A timer that could not be set up stays inactive, and its destructor then writes nothing.
        active_ = false;
    }
}

PerfTimer::~PerfTimer()
{
    if (!active_)
        return;
    try {
        // The clock is read before the logger is fetched and the line built, so the cost of
        // logging stays out of the figure.
        const double elapsed_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
        get_logger(perf_logger_name())
            .info(name_ + QStringLiteral(" elapsed_ms=") + format_fixed(elapsed_ms, 1) +
                  perf_fields_suffix(fields_));
    } catch (...) {
    }
}

void perf_log(QAnyStringView name) noexcept
{
    if (!perf_enabled())
        return;
    try {
        get_logger(perf_logger_name()).info(name.toString());
    } catch (...) {
    }
}

namespace detail {

// std::to_chars without a precision gives the shortest text that reads back to the same value, at
// most a few dozen characters.
QString real_field_text(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Text of digits and a sign alone would look like an integer, so 3.0, written "3", becomes
    // "3.0". A point, an exponent or the letters of nan and inf leave the text as it is.
    if (text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

// ---- Guarded callbacks --------------------------------------------------------------------------

void report_slot_failure(const QString& where, QObject* target, bool status) noexcept
{
    // Runs inside the catch handler of the failed callback, since the description comes from the
    // current exception. The log is written first and on its own, so trouble with the label cannot
    // lose the record.
    try {
        get_logger(main_logger_name())
            .error(QStringLiteral("Callback failed: ") + where, describe_current_exception());
    } catch (...) {
    }
    if (!status || target == nullptr)
        return;
    try {
        QObject* label = target->findChild<QObject*>(QStringLiteral("lbl_status"));
        if (label == nullptr) {
            // Without a child of that object name, a property of the target may still hold the
            // label as a QObject pointer.
            const QVariant property = target->property("lbl_status");
            if (property.canConvert<QObject*>())
                label = property.value<QObject*>();
        }
        if (label == nullptr)
            return;
        const QString text = QStringLiteral("Action failed: ") + where + QStringLiteral(". See log.");
        // The queued call uses the label as its context object, so Qt drops it if the label is
        // destroyed before the call is delivered.
        if (label->thread() == QThread::currentThread())
            label->setProperty("text", text);
        else
            // A label belongs to its own thread; a failure in a worker shows it there.
            QMetaObject::invokeMethod(
                label, [label, text] { label->setProperty("text", text); }, Qt::QueuedConnection);
    } catch (...) {
    }
}

} // namespace detail

// ---- Native crash dump --------------------------------------------------------------------------

#if defined(__linux__)

namespace {
namespace crash {

// Everything below the install function runs inside signal handlers: only write(2), open(2),
// raw system calls, clock_gettime, nanosleep, backtrace (preloaded at install) and lock-free
// atomics, no allocation and no locks.

constexpr int kFatalSignals[] = {SIGSEGV, SIGILL, SIGFPE, SIGABRT, SIGBUS};
constexpr int kMaxFrames = 128;
// How long the faulting thread waits for each other thread's chain, and for all of them.
constexpr long kPerThreadWaitMs = 100;
// Thirty threads that never answer use up this time at 100 ms each; the threads after them are not
// asked.
constexpr long kTotalWaitMs = 3000;
constexpr size_t kAltStackBytes = 256 * 1024;

// Set before a handler is installed, because the handlers write to it without checking it.
int g_fd = -1;
// A value of -1 means no signal for other threads is available, and the dump then covers the
// crashing thread alone.
int g_dump_signal = -1;
bool g_installed = false;
// Zero while no dump runs. The first crashing thread puts its id here and it is not cleared again,
// as the process is about to end.
std::atomic<long> g_crashing_tid{0};
std::atomic<int> g_thread_dumped{0};
static_assert(std::atomic<long>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// write(2) may take part of the data or be interrupted by a signal, so it goes on from where it
// stopped. Any other error gives up on the rest.
void write_bytes(const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(g_fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= size_t(written);
    }
}

void write_text(const char* text)
{
    size_t size = 0;
    while (text[size] != '\0')
        ++size;
    write_bytes(text, size);
}

// Digits come out lowest first and are turned round at the end. min_digits pads with zeros: 7 with
// a minimum of 2 produces '7', then '0', and is written "07". The do loop makes a plain 0 come out
// as "0".
void write_number(unsigned long long value, int min_digits = 1)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while ((value != 0 || count < min_digits) && count < int(sizeof digits));
    char text[24];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    write_bytes(text, size_t(count));
}

void write_hex(uintptr_t value)
{
    char text[2 + 2 * sizeof(uintptr_t)];
    text[0] = '0';
    text[1] = 'x';
    int count = 0;
    char digits[2 * sizeof(uintptr_t)];
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = 0; i < count; ++i)
        text[2 + i] = digits[count - 1 - i];
    write_bytes(text, size_t(2 + count));
}

// UTC, since turning the clock into local time is not safe here.
void write_utc_time()
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return;
    long long days = now.tv_sec / 86400;
    long long seconds = now.tv_sec % 86400;
    // Division truncates towards zero, so a time before 1970 leaves a negative rest. For -1 second
    // this gives day -1 and second 86399, which is 23:59:59 of the day before.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    days += 719468;
    // Counts from 1 March of year 0 in eras of 400 years, or 146097 days; years that begin in
    // March have the leap day at their end. For 1970-01-01, days is 719468, so era is 4,
    // day_of_era 135080 and year_of_era 369.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long day_of_era = days - era * 146097;
    const long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long month_index = (5 * day_of_year + 2) / 153;
    const long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
    // Month index 0 is March, so 10 and 11 are January and February of the following calendar
    // year. Day 306 of the year in the example gives index 10, hence January 1 and the year 369 +
    // 1600 + 1 = 1970.
    const long long month = month_index < 10 ? month_index + 3 : month_index - 9;
    const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    write_number((unsigned long long)(year), 4);
    write_text("-");
    write_number((unsigned long long)(month), 2);
    write_text("-");
    write_number((unsigned long long)(day), 2);
    write_text(" ");
    write_number((unsigned long long)(seconds / 3600), 2);
    write_text(":");
    write_number((unsigned long long)(seconds / 60 % 60), 2);
    write_text(":");
    write_number((unsigned long long)(seconds % 60), 2);
    write_text(" UTC");
}

const char* signal_title(int signal_number)
{
    switch (signal_number) {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGILL:
        return "Illegal instruction";
    case SIGFPE:
        return "Floating-point exception";
    case SIGABRT:
        return "Aborted";
    case SIGBUS:
        return "Bus error";
    default:
        return "Fatal signal";
    }
}

long current_tid()
{
    return syscall(SYS_gettid);
}

void sleep_one_ms()
{
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
}

void write_thread_header(long tid, bool current)
{
    write_text(current ? "\nCurrent thread " : "\nThread ");
    write_number((unsigned long long)(tid));
    write_text(" (most recent call first):\n");
}

void write_call_chain()
{
    void* frames[kMaxFrames];
    // The frames sit in a fixed array on the stack, and backtrace_symbols_fd writes straight to
    // the file, whereas backtrace_symbols would allocate.
    const int count = backtrace(frames, kMaxFrames);
    if (count > 0)
        backtrace_symbols_fd(frames, count, g_fd);
    else
        write_text("  (no call chain)\n");
}

// Runs in every other thread while the dump is written.
void thread_dump_handler(int)
{
    // The interrupted code may be about to read errno after a failed call, so the handler has to
    // leave it unchanged.
    const int saved_errno = errno;
    // Does nothing when the signal arrives for another reason than a running dump.
    if (g_crashing_tid.load() != 0) {
        write_thread_header(current_tid(), false);
        write_call_chain();
        // Set last, because the waiting thread goes on to the next one as soon as it sees this.
        g_thread_dumped.store(1);
    }
    errno = saved_errno;
}

// Gives -1 for anything but plain digits, which filters out the "." and ".." entries of the
// directory.
long parse_tid(const char* name)
{
    long value = 0;
    if (*name == '\0')
        return -1;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9')
            return -1;
        value = value * 10 + (*name - '0');
    }
    return value;
}

// Asks every other thread of the process, one at a time, to write its own chain, waiting a bounded
// time for each so that their lines do not mix and a stuck thread cannot hold up the process's end.
void dump_other_threads(long self_tid)
{
    if (g_dump_signal <= 0)
        return;
    // This directory has one entry per thread, named by its id. It is read by raw system call
    // because opendir allocates memory.
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    const long pid = long(getpid());
    alignas(8) char buffer[4096];
    long waited_ms = 0;
    for (;;) {
        const long filled = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (filled <= 0)
            break;
        // struct linux_dirent64: d_ino (8 bytes), d_off (8), d_reclen (2), d_type (1), d_name.
        for (long offset = 0; offset + 19 < filled;) {
            unsigned short record_length = 0;
            // The record length is at byte 16 (8 + 8) and the name at byte 19 (8 + 8 + 2 + 1).
            std::memcpy(&record_length, buffer + offset + 16, sizeof record_length);
            const long tid = parse_tid(buffer + offset + 19);
            if (record_length == 0)
                break;
            // Advanced before the tests below, so their continue statements move on to the next
            // entry.
            offset += record_length;
            if (tid <= 0 || tid == self_tid || waited_ms >= kTotalWaitMs)
                continue;
            // Cleared before the signal is sent; clearing it afterwards could wipe out a quick
            // answer.
            g_thread_dumped.store(0);
            // Fails for a thread that ended after the directory was read; it is passed over
            // without waiting.
            if (syscall(SYS_tgkill, pid, tid, g_dump_signal) != 0)
                continue;
            for (long ms = 0; ms < kPerThreadWaitMs && g_thread_dumped.load() == 0; ++ms, ++waited_ms)
                sleep_one_ms();
            if (g_thread_dumped.load() == 0) {
                write_text("\nThread ");
                write_number((unsigned long long)(tid));
                write_text(" gave no call chain in time\n");
            }
        }
    }
    ::close(dir);
}

// The first crashing thread writes the dump, another one that crashes meanwhile waits, and a
// second fault in the dumping thread skips straight to the end. All three finish by restoring the
// default action and raising the signal again.
void fatal_handler(int signal_number, siginfo_t* info, void*)
{
    const int saved_errno = errno;
    const long tid = current_tid();
    long expected = 0;
    // On failure the exchange puts the owner's id into expected, which the branch below compares
    // with tid to tell another thread's dump from a fault within this one.
    if (g_crashing_tid.compare_exchange_strong(expected, tid)) {
        write_text("\nFatal error: ");
        write_text(signal_title(signal_number));
        write_text(" (signal ");
        write_number((unsigned long long)(signal_number));
        write_text(")");
        if ((signal_number == SIGSEGV || signal_number == SIGBUS) && info != nullptr) {
            write_text(" at address ");
            write_hex(uintptr_t(info->si_addr));
        }
        write_text(", process ");
        write_number((unsigned long long)(getpid()));
        write_text(", ");
        write_utc_time();
        write_text("\n");
        write_thread_header(tid, true);
        write_call_chain();
        dump_other_threads(tid);
    } else if (expected != tid) {
        // Another thread is writing the dump and ends the process when done; wait for it, bounded.
        for (long ms = 0; ms < kTotalWaitMs + 2000; ++ms)
            sleep_one_ms();
    }
    // Otherwise the dump itself faulted: die at once.
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    // With the default action back in place, the process ends by the original signal, so its
    // parent sees the true cause.
    raise(signal_number);
    errno = saved_errno;
}

} // namespace crash
} // namespace

// Returns the descriptor of the dump file, or no value on failure. Later calls return the same
// descriptor, and a failed attempt can be repeated because g_installed is set at the very end.
std::optional<int> enable_fatal_crash_dump() noexcept
{
    static std::mutex install_mutex;
    try {
        std::lock_guard lock(install_mutex);
        if (crash::g_installed)
            return crash::g_fd;

        const QByteArray path = QFile::encodeName(home_path(QStringLiteral("Morvalen_fatal_crash.txt")));
        // Appending keeps earlier dumps, and the file is opened now so that the handler has a
        // descriptor ready.
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return std::nullopt;

        // The first backtrace loads the unwinder library; doing it here keeps the handler free of
        // dynamic loading.
        void* probe[4];
        backtrace(probe, 4);

        // The handler needs its own stack to report a stack overflow (this thread's; others keep
        // their own stacks).
        stack_t current{};
        // A stack already set up for this thread by someone else is left in place.
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
            if (void* memory = std::malloc(crash::kAltStackBytes)) {
                stack_t alternate{};
                alternate.ss_sp = memory;
                alternate.ss_size = crash::kAltStackBytes;
                if (sigaltstack(&alternate, nullptr) != 0)
                    std::free(memory);
                // Otherwise kept for the process's life, like the file.
            }
        }

        crash::g_fd = fd;

        int dump_signal = SIGRTMIN + 6;
        if (dump_signal <= SIGRTMAX) {
            struct sigaction thread_action
            {
            };
            thread_action.sa_handler = crash::thread_dump_handler;
            thread_action.sa_flags = SA_RESTART | SA_ONSTACK;
            sigemptyset(&thread_action.sa_mask);
            // A failure here is tolerated: the fatal handlers are still installed and the dump
            // merely lacks the other threads.
            crash::g_dump_signal = sigaction(dump_signal, &thread_action, nullptr) == 0 ? dump_signal : -1;
        }

        struct sigaction previous[std::size(crash::kFatalSignals)];
        struct sigaction fatal_action
        {
        };
        fatal_action.sa_sigaction = crash::fatal_handler;
        // SA_NODEFER lets a fault inside the handler enter it again, where the repeated thread id
        // is recognised; SA_SIGINFO supplies the fault address.
        fatal_action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&fatal_action.sa_mask);
        for (size_t i = 0; i < std::size(crash::kFatalSignals); ++i) {
            if (sigaction(crash::kFatalSignals[i], &fatal_action, &previous[i]) != 0) {
                // Puts back just the handlers replaced so far: if the third call fails, those at
                // index 0 and 1 are restored. After that no fatal handler uses the descriptor and
                // it can be closed.
                for (size_t undo = 0; undo < i; ++undo)
                    sigaction(crash::kFatalSignals[undo], &previous[undo], nullptr);
                crash::g_fd = -1;
                ::close(fd);
                return std::nullopt;
            }
        }
        crash::g_installed = true;
        return fd;
    } catch (...) {
        return std::nullopt;
    }
}

#else

std::optional<int> enable_fatal_crash_dump() noexcept
{
    // Other platforms get no dump, reported in the same way as a failed installation.
    return std::nullopt;
}

#endif

} // namespace kelvoran
