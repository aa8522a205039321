/*
 * Checks the logging helpers from the outside: a test logs, times a block, wraps a callback or
 * crashes a process, then reads back what reached the files under a temporary home folder or the
 * standard streams. The fixtures share process-wide state, namely the environment switches and the
 * configured loggers, so these are reset before and after a test. SafeSlotTest builds on
 * LoggingTest and adds an object tree with a status label. The crash tests fork, so the child can
 * die of a real signal while the parent waits for it and reads the dump it left.
 */
#include "kelvoran/base/logging_utils.h"

#include "kelvoran/base/app_paths.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvoran_test {

// Stands in a named namespace because the error log prints the type with its full name, and a test
// below expects exactly kelvoran_test::PageError. Inside the unnamed namespace the printed name
// would be a different one.
class PageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace kelvoran_test

namespace kelvoran {
namespace {

using testing::TempHome;

// A pattern fragment without capture groups, so a test that appends its own groups can count them
// from 1.
const QString kRecordTime = QStringLiteral(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3})");

QString read_text(const QString& path)
{
    return QString::fromUtf8(TempHome::read_all(path));
}

// Splits at newlines and drops the one empty piece that a final newline leaves: "a\nb\n" counts as
// 2 lines and an empty file as 0. A second blank line at the end would still be counted, so the
// size checks below notice stray blank lines.
QStringList read_lines(const QString& path)
{
    QStringList lines = read_text(path).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The pattern has to cover the whole text, not just a part of it, so extra words before or after a
// record fail the match. Literal dots and brackets in the pattern need escaping.
bool matches(const QString& pattern, const QString& text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// Every test gets a fresh home folder and loggers configured afresh under it, with both switches
// off unless the test turns them on.
class LoggingTest : public ::testing::Test
{
protected:
    // The home member is already constructed when this runs, so the reset loggers start with the
    // temporary folder in place.
    void SetUp() override
    {
        qunsetenv("MORVALEN_PERF");
        qunsetenv("MORVALEN_DEBUG");
        reset_loggers_for_tests();
    }

    // Runs before the home member is destroyed, so the loggers are reset while the folder still
    // exists. The switches live in the process environment and would otherwise leak into the next
    // test.
    void TearDown() override
    {
        qunsetenv("MORVALEN_PERF");
        qunsetenv("MORVALEN_DEBUG");
        reset_loggers_for_tests();
    }

    // Spelled out here rather than taken from get_log_path(), so that the first test can hold the
    // two against each other.
    QString log_path() const { return home.home_file(QStringLiteral("Morvalen_crashlog.txt")); }

    TempHome home;
};

// Four records give six lines: the debug record is dropped at level Info, and the error record
// adds its two traceback lines. The newline that ends the traceback text must not produce a blank
// line.
TEST_F(LoggingTest, RecordsFollowTheLogFormatWithTracebackLines)
{
    EXPECT_EQ(get_log_path(), log_path());
    Logger& log = get_logger();
    EXPECT_EQ(log.name(), QStringLiteral("kelvoran"));
    EXPECT_EQ(log.level(), LogLevel::Info);
    log.debug(QStringLiteral("not written at level INFO"));
    log.info(QStringLiteral("Project opened: Ünïcode.morv"));
    log.error(QStringLiteral("Callback failed: autosave_project"),
              QStringLiteral("std::runtime_error: disk\nsecond line\n"));
    // A logger with a dotted name writes to the same file but under its own name.
    get_logger(QStringLiteral("kelvoran.perf")).warning(QStringLiteral("slow"));
    get_logger().critical(QStringLiteral("gone"));

    const QStringList lines = read_lines(log_path());
    ASSERT_EQ(lines.size(), 6) << read_text(log_path()).toStdString();
    EXPECT_TRUE(matches(kRecordTime + QStringLiteral(R"( \[INFO\] kelvoran: Project opened: Ünïcode\.morv)"),
                        lines[0]))
        << lines[0].toStdString();
    EXPECT_TRUE(matches(
        kRecordTime + QStringLiteral(R"( \[ERROR\] kelvoran: Callback failed: autosave_project)"), lines[1]));
    EXPECT_EQ(lines[2], QStringLiteral("std::runtime_error: disk"));
    EXPECT_EQ(lines[3], QStringLiteral("second line"));
    EXPECT_TRUE(matches(kRecordTime + QStringLiteral(R"( \[WARNING\] kelvoran\.perf: slow)"), lines[4]));
    EXPECT_TRUE(matches(kRecordTime + QStringLiteral(R"( \[CRITICAL\] kelvoran: gone)"), lines[5]));
}

// A handler added again on a later call would write the same record twice, which is why the
// occurrences are counted instead of just looked for.
TEST_F(LoggingTest, SecondGetLoggerCallAddsNoSecondHandler)
{
    get_logger();
    get_logger(QStringLiteral("kelvoran.perf"));
    Logger& again = get_logger();
    // Compares addresses: the default name and the spelled-out one must give the very same logger
    // object.
    EXPECT_EQ(&again, &get_logger(QStringLiteral("kelvoran")));
    again.info(QStringLiteral("once"));
    get_logger(QStringLiteral("kelvoran.perf")).info(QStringLiteral("perf once"));

    const QString text = read_text(log_path());
    EXPECT_EQ(text.count(QStringLiteral("kelvoran: once")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("kelvoran.perf: perf once")), 1);
    EXPECT_EQ(read_lines(log_path()).size(), 2);
}

// A record takes about 1054 bytes: 41 for time, level and logger name, 12 for "record 2599 ", 1000
// of padding and the newline. At 524288 bytes a file that is about 497 records, so 2600 of them
// fill five files and start a sixth. The log and three backups remain, and the two oldest files
// are gone.
TEST_F(LoggingTest, RotatesAtTheLimitKeepingThreeBackupsNewestFirst)
{
    const QString padding(1000, QLatin1Char('x'));
    constexpr int kRecords = 2600; // about five files' worth, so the oldest backups are dropped
    for (int index = 0; index < kRecords; ++index)
        get_logger().info(QStringLiteral("record %1 ").arg(index) + padding);

    // Ordered from newest to oldest, and ranges is filled in the same order: ranges[0] belongs to
    // the live log and ranges[3] to the oldest backup.
    const QStringList names = {log_path(), log_path() + QStringLiteral(".1"),
                               log_path() + QStringLiteral(".2"), log_path() + QStringLiteral(".3")};
    EXPECT_FALSE(QFile::exists(log_path() + QStringLiteral(".4")));
    const QRegularExpression number(QStringLiteral(R"(kelvoran: record (\d+) x)"));
    std::vector<std::pair<int, int>> ranges; // first and last record number in each file
    for (const QString& name : names) {
        ASSERT_TRUE(QFile::exists(name)) << name.toStdString();
        EXPECT_LT(QFile(name).size(), 524288) << name.toStdString();
        const QStringList lines = read_lines(name);
        ASSERT_FALSE(lines.isEmpty());
        const auto first = number.match(lines.first());
        const auto last = number.match(lines.last());
        ASSERT_TRUE(first.hasMatch() && last.hasMatch());
        // Holds only if no number is missing within the file: one that runs from record 100 to
        // record 596 must have 497 lines.
        EXPECT_EQ(last.captured(1).toInt() - first.captured(1).toInt() + 1, lines.size()) << "records lost";
        ranges.emplace_back(first.captured(1).toInt(), last.captured(1).toInt());
    }
    EXPECT_EQ(ranges[0].second, kRecords - 1);
    // Each backup ends right before the next newer file starts.
    for (size_t i = 1; i < ranges.size(); ++i)
        EXPECT_EQ(ranges[i].second + 1, ranges[i - 1].first) << "file " << i;
    EXPECT_GT(ranges[3].first, 0) << "the oldest records should have been dropped";
}

// A record and its two traceback lines must reach the file as one piece. The check walks the file
// in steps of three, so a line from another thread in between would put a traceback line where a
// head line is expected.
TEST_F(LoggingTest, RecordsFromSeveralThreadsAreWrittenWhole)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each arg() call replaces every occurrence of the lowest placeholder left, so both
            // traceback lines receive the same thread and record number. The thread number is
            // captured by value because the outer loop goes on while this thread runs.
            for (int i = 0; i < kPerThread; ++i)
                get_logger().error(
                    QStringLiteral("thread %1 record %2").arg(t).arg(i),
                    QStringLiteral("Trace %1 %2 line one\nTrace %1 %2 line two").arg(t).arg(i));
        });
    // Joining comes before reading, so all 4 x 200 x 3 = 2400 lines are written. Destroying a
    // std::thread that is still joinable would also end the process.
    for (std::thread& thread : threads)
        thread.join();

    const QStringList lines = read_lines(log_path());
    ASSERT_EQ(lines.size(), kThreads * kPerThread * 3);
    const QRegularExpression head(QRegularExpression::anchoredPattern(
        kRecordTime + QStringLiteral(R"( \[ERROR\] kelvoran: thread (\d) record (\d+))")));
    for (qsizetype i = 0; i < lines.size(); i += 3) {
        const auto match = head.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        // Rebuilds the identity from the head line, so the traceback lines are tied to their own
        // record and not merely to some record.
        const QString id = match.captured(1) + QLatin1Char(' ') + match.captured(2);
        EXPECT_EQ(lines[i + 1], QStringLiteral("Trace ") + id + QStringLiteral(" line one"));
        EXPECT_EQ(lines[i + 2], QStringLiteral("Trace ") + id + QStringLiteral(" line two"));
    }
}

TEST_F(LoggingTest, UnwritableHomeFallsBackToTheErrorOutput)
{
    // A home folder below a regular file cannot hold a log file, not even for root.
    const QString blocker = TempHome::write_text(home.home_file(QStringLiteral("blocker")), "file");
    // HOME has to change before the reset, since the loggers are then configured afresh against
    // the folder that cannot exist.
    qputenv("HOME", (blocker + QStringLiteral("/home")).toLocal8Bit());
    reset_loggers_for_tests();

    ::testing::internal::CaptureStderr();
    get_logger().error(QStringLiteral("Project save failed"), QStringLiteral("std::runtime_error: no space"));
    get_logger(QStringLiteral("kelvoran.perf")).info(QStringLiteral("still running"));
    const std::string captured = ::testing::internal::GetCapturedStderr();

    // Searched for as one string, so the fallback must keep the traceback directly below its
    // record, as the file does.
    EXPECT_NE(captured.find("[ERROR] kelvoran: Project save failed\nstd::runtime_error: no space\n"),
              std::string::npos)
        << captured;
    EXPECT_NE(captured.find("[INFO] kelvoran.perf: still running\n"), std::string::npos) << captured;
    EXPECT_FALSE(QFile::exists(get_log_path()));
}

TEST_F(LoggingTest, SwitchesAreOnOnlyForExactlyOne)
{
    struct Case
    {
        const char* value; // nullptr: the variable is not set
        bool on;
    };
    // The padded values show that nothing is trimmed, and "01" that the text is compared and not
    // read as a number.
    const std::vector<Case> cases = {{"1", true},   {"true", false}, {"yes", false},
                                     {"0", false},  {"", false},     {" 1", false},
                                     {"1 ", false}, {"01", false},   {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        for (const char* name : {"MORVALEN_DEBUG", "MORVALEN_PERF"}) {
            if (c.value == nullptr)
                qunsetenv(name);
            else
                qputenv(name, QByteArray(c.value));
        }
        EXPECT_EQ(debug_enabled(), c.on);
        EXPECT_EQ(perf_enabled(), c.on);

        ::testing::internal::CaptureStdout();
        // The printed line gains a newline; with the switch off not even that newline may appear.
        debug_print(QStringLiteral("[auto_rooms] 12:00:01 step 3"));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.on ? "[auto_rooms] 12:00:01 step 3\n" : "");
    }
    // The switches are read on every call, not remembered.
    qputenv("MORVALEN_PERF", "1");
    EXPECT_TRUE(perf_enabled());
    qputenv("MORVALEN_PERF", "yes");
    EXPECT_FALSE(perf_enabled());
}

TEST_F(LoggingTest, TimingLinesCarryNameElapsedTimeAndFields)
{
    qputenv("MORVALEN_PERF", "1");
    const QString key = QStringLiteral("embedded://plan.pdf#0123456789ab");
    {
        // The surrounding braces end the timer's life, which is when its line is written, so it
        // comes before the lines of the calls below. The field function refers to key, which
        // outlives the timer.
        PerfTimer timer("load_pdf_page", [&] { return PerfFields{{"key", key}, {"page", 3}}; });
    }
    {
        // Without a field function the line ends right after elapsed_ms.
        auto timer = perf_timer("summary_controller.refresh_summaries");
    }
    // A plain perf_log line carries no elapsed time. The values cover the field types: booleans
    // come out as True and False, and the real number 3.0 keeps its decimal instead of shrinking
    // to 3.
    perf_log("rebuild_measurement_graphics.result", [] {
        return PerfFields{{"page_measurements", 12},
                          {"label_mode", std::string("auto")},
                          {"force", true},
                          {"manual", false},
                          {"ratio", 2.5},
                          {"whole", 3.0}};
    });
    perf_log("plain_marker");
    // The work's own result must come back unchanged. The field function is passed before the
    // work, and its fields are printed after the elapsed time.
    EXPECT_EQ(perf_timed(
                  "recompute_measurements_values",
                  [] {
                      return PerfFields{{"measurements", 0}};
                  },
                  [] { return 42; }),
              42);

    const QStringList lines = read_lines(log_path());
    ASSERT_EQ(lines.size(), 5) << read_text(log_path()).toStdString();
    const QString prefix = kRecordTime + QStringLiteral(R"( \[INFO\] kelvoran\.perf: )");
    EXPECT_TRUE(matches(
        prefix + QStringLiteral(
                     R"(load_pdf_page elapsed_ms=\d+\.\d key=embedded://plan\.pdf#0123456789ab page=3)"),
        lines[0]))
        << lines[0].toStdString();
    EXPECT_TRUE(matches(
        prefix + QStringLiteral(R"(summary_controller\.refresh_summaries elapsed_ms=\d+\.\d)"), lines[1]))
        << lines[1].toStdString();
    EXPECT_TRUE(
        matches(prefix + QStringLiteral("rebuild_measurement_graphics\\.result page_measurements=12 "
                                        "label_mode=auto force=True manual=False ratio=2\\.5 whole=3\\.0"),
                lines[2]))
        << lines[2].toStdString();
    EXPECT_TRUE(matches(prefix + QStringLiteral("plain_marker"), lines[3])) << lines[3].toStdString();
    EXPECT_TRUE(
        matches(prefix + QStringLiteral(R"(recompute_measurements_values elapsed_ms=\d+\.\d measurements=0)"),
                lines[4]));
}

TEST_F(LoggingTest, TimingOffBuildsNoFieldsAndWritesNothing)
{
    int fields_built = 0;
    // Counts its calls, so the test can tell that fields are not even built while the switch is
    // off, as SetUp leaves it. The work given to perf_timed must still run and return 7.
    auto make_fields = [&] {
        ++fields_built;
        return PerfFields{{"key", "k"}};
    };
    {
        PerfTimer timer("load_pdf_page", make_fields);
    }
    perf_log("rebuild_measurement_graphics.result", make_fields);
    EXPECT_EQ(perf_timed("refresh_tiles", make_fields, [] { return 7; }), 7);
    EXPECT_EQ(fields_built, 0);
    EXPECT_FALSE(read_text(log_path()).contains(QStringLiteral("kelvoran.perf")));
}

TEST_F(LoggingTest, FailingTimedBlockStillLogsAndPassesTheFailureOn)
{
    qputenv("MORVALEN_PERF", "1");
    try {
        perf_timed(
            "autosave_project.save_project_file",
            [] {
                return PerfFields{{"path", "Plan.morv"}};
            },
            [] { throw kelvoran_test::PageError("disk full"); });
        // Reached only if perf_timed swallows the failure. Catching PageError by its own type
        // shows that the exception was not replaced by a more general one.
        ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const kelvoran_test::PageError& error) {
        EXPECT_STREQ(error.what(), "disk full");
    }
    // The line must be there although the work threw, with its elapsed time and fields like that
    // of a block that succeeds.
    const QStringList lines = read_lines(log_path());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(matches(kRecordTime +
                            QStringLiteral(R"( \[INFO\] kelvoran\.perf: autosave_project\.save_project_file )"
                                           R"(elapsed_ms=\d+\.\d path=Plan\.morv)"),
                        lines[0]))
        << lines[0].toStdString();
}

// A window stand-in: an owner with a status label child, which only needs a "text" property.
class SafeSlotTest : public LoggingTest
{
protected:
    // The label is found by its object name, lbl_status, among the owner's children. The owner
    // deletes it as its parent, so the pointer kept here must not be deleted.
    SafeSlotTest()
    {
        label = new QObject(&owner);
        label->setObjectName(QStringLiteral("lbl_status"));
        label->setProperty("text", QStringLiteral("Ready"));
    }

    QString label_text() const { return label->property("text").toString(); }

    QObject owner;
    QObject* label = nullptr;
};

TEST_F(SafeSlotTest, FailureIsLoggedAndShownOnlyWhenStatusIsOn)
{
    auto failing = [] { throw std::runtime_error("tile cache broken"); };

    // The last argument turns the status message off: the failure is logged, but the label keeps
    // "Ready". The call below leaves the argument out, which shows that the message is on by
    // default.
    auto quiet = safe_slot(QStringLiteral("refresh_tiles"), failing, &owner, false);
    EXPECT_NO_THROW(quiet());
    EXPECT_EQ(label_text(), QStringLiteral("Ready"));
    const QStringList lines = read_lines(log_path());
    ASSERT_EQ(lines.size(), 2) << read_text(log_path()).toStdString();
    EXPECT_TRUE(matches(
        kRecordTime + QStringLiteral(R"( \[ERROR\] kelvoran: Callback failed: refresh_tiles)"), lines[0]));
    EXPECT_EQ(lines[1], QStringLiteral("std::runtime_error: tile cache broken"));

    auto shown = safe_slot(QStringLiteral("refresh_tiles"), failing, &owner);
    shown();
    EXPECT_EQ(label_text(), QStringLiteral("Action failed: refresh_tiles. See log."));
}

TEST_F(SafeSlotTest, StatusTargetFallsBackToTheFirstArgument)
{
    // A QObject subclass as first argument, with its own status label.
    QTimer window;
    QObject* window_label = new QObject(&window);
    window_label->setObjectName(QStringLiteral("lbl_status"));
    // An int is no std::exception and has no message, so the log shows just the type name "int"
    // below the record.
    auto on_window = safe_slot(QStringLiteral("apply_scale"), [](QTimer*, int) { throw 42; });
    EXPECT_NO_THROW(on_window(&window, 1));
    EXPECT_EQ(window_label->property("text").toString(),
              QStringLiteral("Action failed: apply_scale. See log."));
    EXPECT_TRUE(
        read_text(log_path()).contains(QStringLiteral("kelvoran: Callback failed: apply_scale\nint\n")));

    // A first argument without a status label: nothing is shown and nothing fails.
    QObject plain;
    // Neither the plain object nor the fixture's own label may be touched: the first gets no text
    // property, the second still reads "Ready".
    auto on_plain = safe_slot(QStringLiteral("refresh_tiles"), [](QObject*) { throw std::logic_error("x"); });
    EXPECT_NO_THROW(on_plain(&plain));
    EXPECT_FALSE(plain.property("text").isValid());
    EXPECT_EQ(label_text(), QStringLiteral("Ready"));

    // A given owner wins over the first argument.
    auto owned = safe_slot(
        QStringLiteral("pick"), [](QTimer*) { throw "text failure"; }, &owner);
    // The window's label still holds the message from apply_scale, which shows that the message
    // went to the owner alone.
    owned(&window);
    EXPECT_EQ(label_text(), QStringLiteral("Action failed: pick. See log."));
    EXPECT_EQ(window_label->property("text").toString(),
              QStringLiteral("Action failed: apply_scale. See log."));
}

TEST_F(SafeSlotTest, ResultsPassThroughAndFailuresGiveNoValue)
{
    auto divide = safe_slot(QStringLiteral("divide"), [](int a, int b) {
        if (b == 0)
            throw std::domain_error("division by zero");
        return a / b;
    });
    // The wrapper turns a result of type int into an optional, since a failed call has no value to
    // return. 7 / 2 gives 3 by integer division, and the throw for 7 / 0 becomes nullopt.
    static_assert(std::is_same_v<decltype(divide(1, 1)), std::optional<int>>);
    EXPECT_EQ(divide(7, 2), std::optional<int>(3));
    EXPECT_EQ(divide(7, 0), std::nullopt);
    EXPECT_EQ(label_text(), QStringLiteral("Ready"));

    // Connected to a signal, the wrapper takes as many of the signal's arguments as the callback does.
    QString seen;
    int calls = 0;
    QObject::connect(&owner, &QObject::objectNameChanged,
                     safe_slot(QStringLiteral("rename"), [&](const QString& name) { seen = name; }));
    // Qt does not support exceptions that leave a slot, so the wrapper has to stop this one inside
    // the signal's emission. The counter rises before the throw, so it proves that the callback
    // really ran.
    QObject::connect(&owner, &QObject::objectNameChanged, safe_slot(QStringLiteral("count"), [&] {
        ++calls;
        throw std::runtime_error("counted");
    }));
    EXPECT_NO_THROW(owner.setObjectName(QStringLiteral("main_window")));
    EXPECT_EQ(seen, QStringLiteral("main_window"));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(read_text(log_path())
                    .contains(QStringLiteral("Callback failed: count\nstd::runtime_error: counted")));
}

// Covers three ways to make an entry: from an exception object, from the exception being handled,
// and from plain text. The second receives no exception, so it has to be called inside a catch
// block. The plain text entry has no line with a type name.
TEST_F(LoggingTest, ErrorLogEntriesFollowTheEntryFormat)
{
    const QString path = home.home_file(QStringLiteral("Morvalen_errorlog.txt"));
    log_exception(path, QStringLiteral("load_pdf_page"), kelvoran_test::PageError("page 4 is damaged"));
    try {
        throw std::out_of_range("index 9");
    } catch (...) {
        log_exception(path, QStringLiteral("open_project_count_mismatch"));
    }
    log_exception(path, QStringLiteral("project_lock_stale_removed"), QStringLiteral("/tmp/Plan.morv.lock"));

    const QString stamp = QStringLiteral(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");
    // A blank line stands before every entry, the first included, and none follows the last. So
    // "\n\n" between entries is the end of one line plus the start of the next entry. The stamp is
    // in brackets and has no milliseconds, unlike kRecordTime.
    const QString expected = QStringLiteral("\n") + stamp +
                             QStringLiteral("load_pdf_page: page 4 is damaged\n"
                                            "kelvoran_test::PageError: page 4 is damaged\n\n") +
                             stamp +
                             QStringLiteral("open_project_count_mismatch: index 9\n"
                                            "std::out_of_range: index 9\n\n") +
                             stamp + QStringLiteral("project_lock_stale_removed: /tmp/Plan\\.morv\\.lock\n");
    const QString text = read_text(path);
    EXPECT_TRUE(matches(expected, text)) << text.toStdString();

    EXPECT_EQ(describe_exception(std::make_exception_ptr(std::string("plain text"))),
              QStringLiteral("std::string: plain text"));
    // An empty exception_ptr must not be rethrown, so it gets a text of its own.
    EXPECT_EQ(describe_exception(std::exception_ptr()), QStringLiteral("no failure"));

    // An unwritable path drops the entry without failing.
    const QString blocker = TempHome::write_text(home.home_file(QStringLiteral("blocker")), "file");
    log_exception(blocker + QStringLiteral("/Morvalen_errorlog.txt"), QStringLiteral("x"),
                  std::runtime_error("y"));
    EXPECT_EQ(TempHome::read_all(blocker), QByteArray("file"));
}

// ---- Native crash dump, in a child process that dies -----------------------------------------------

int g_recursion_limit = 1 << 30; // not a constant, so the recursion below is not infinite to the compiler

// Uses up the stack for real: at 1 KiB or more a level, a stack of 8 MiB is gone before level
// 8192, far below the limit of 1 << 30. The volatile array and the addition after the inner call
// keep the frame in use, so the recursion cannot be turned into a loop.
[[gnu::noinline]] int overflow_stack(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth < g_recursion_limit)
        return overflow_stack(depth + 1) + frame[0];
    return frame[0];
}

struct CrashCase
{
    const char* name;
    int signal_number;
    // Looked for as a part of the dump, so a header may stop before text that differs from run to
    // run, such as an address.
    const char* header;
    bool with_worker_thread;
    // A plain function pointer, so the lambdas given for it cannot capture anything.
    void (*trigger)();
};

class FatalCrashDumpTest : public ::testing::TestWithParam<CrashCase>
{
};

// The child must never return into the test framework, or the remaining tests would run twice. It
// therefore dies by the signal or leaves through _exit, which runs no destructors or exit
// handlers. Codes 90 (dump not enabled) and 91 (trigger came back) show up in the parent's failure
// message.
TEST_P(FatalCrashDumpTest, ChildWritesHeaderAndCallChainsThenDiesBySignal)
{
    const CrashCase& c = GetParam();
    TempHome home;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Keeps the intended crash from leaving a core file behind.
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (!enable_fatal_crash_dump())
            _exit(90);
        if (c.with_worker_thread) {
            // Static because the detached thread has no end and uses the flag without capturing
            // it.
            static std::atomic<bool> started{false};
            std::thread([] {
                started = true;
                for (;;)
                    pause();
            }).detach();
            // Waits until the second thread is really running; otherwise the crash could come
            // first and the dump would hold one call chain.
            while (!started)
                std::this_thread::yield();
        }
        c.trigger();
        _exit(91);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Writing the dump must not swallow the signal: the child still has to die of it, not exit
    // normally.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.signal_number);

    const QString text = read_text(home.home_file(QStringLiteral("Morvalen_fatal_crash.txt")));
    EXPECT_TRUE(text.contains(QString::fromLatin1(c.header))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nCurrent thread ")));
    // A frame line may hold any text as long as it ends in a hexadecimal address in brackets.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(\n[^\n]*\[0x[0-9a-f]+\]\n)")).match(text).hasMatch())
        << "no frame line";
    if (c.with_worker_thread) {
        // One such heading per thread, so at least the crashing thread and the worker must appear.
        EXPECT_GE(text.count(QStringLiteral("(most recent call first):")), 2) << text.toStdString();
    }
}

// Runs in the test process itself, without a fork. An empty optional is the expected answer when
// the dump file cannot be created.
TEST(FatalCrashDump, UnwritableHomeGivesNoFileAndNoFailure)
{
    TempHome home;
    const QString blocker = TempHome::write_text(home.home_file(QStringLiteral("blocker")), "file");
    qputenv("HOME", (blocker + QStringLiteral("/home")).toLocal8Bit());
    EXPECT_EQ(enable_fatal_crash_dump(), std::nullopt);
}

// An exhausted stack has no room left to run a handler on, so the stack_overflow case passes only
// if the dump is written from a separate stack. The closing lambda uses the case name as the end
// of the test's name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Signals, FatalCrashDumpTest,
    ::testing::Values(
        CrashCase{"segv_with_thread", SIGSEGV, "Fatal error: Segmentation fault (signal 11)", true,
                  [] { std::raise(SIGSEGV); }},
        CrashCase{"abort", SIGABRT, "Fatal error: Aborted (signal 6)", false, [] { std::abort(); }},
        CrashCase{"stack_overflow", SIGSEGV, "Fatal error: Segmentation fault (signal 11) at address", false,
                  [] { overflow_stack(0); }}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvoran
