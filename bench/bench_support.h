#pragma once
// What every benchmark needs: the header that says where its figures were taken, a clock read in
// milliseconds, the median of a run of figures, and for those that build the real window, a
// throwaway home so that no user file is read or written.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time one run of work takes.
inline double timed(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return ms_since(start);
}

// The fastest of a number of runs of work.
inline double best_ms(int runs, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, timed(work));
    return best;
}

// The fastest runs of two pieces of work, each run in turn with the other, at least `runs` times
// and again while they have taken less than `budget_ms` together (at most 200 times each): a step
// of a fraction of a millisecond, taken the best of two, reads a page fault or a thread's wake-up
// as its own time, and a step beside its yardstick should meet the machine as the yardstick does.
inline std::pair<double, double> best_ms_in_turn(int runs, double budget_ms, const std::function<void()>& a,
                                                 const std::function<void()>& b)
{
    double best_a = 1e300, best_b = 1e300, spent = 0.0;
    for (int i = 0; i < 200 && (i < runs || spent < budget_ms); ++i) {
        const double ms_a = timed(a), ms_b = timed(b);
        best_a = std::min(best_a, ms_a);
        best_b = std::min(best_b, ms_b);
        spent += ms_a + ms_b;
    }
    return {best_a, best_b};
}

// The build as the compiler saw it: the build system names the type and its flags, the compiler
// itself says whether it optimised and which sanitizers it built in.
inline const char* build_type()
{
#ifdef MORVALEN_BENCH_BUILD_TYPE
    return MORVALEN_BENCH_BUILD_TYPE;
#else
    return "unknown";
#endif
}

inline const char* build_flags()
{
#ifdef MORVALEN_BENCH_CXX_FLAGS
    return MORVALEN_BENCH_CXX_FLAGS;
#else
    return "unknown";
#endif
}

// The sanitizers the build system asked for, and AddressSanitizer as the compiler reports it (a
// flag given from outside the build's own options shows there).
inline QString sanitizers_built_in()
{
    QString names = QStringLiteral("none");
#ifdef MORVALEN_BENCH_SANITIZERS
    names = QStringLiteral(MORVALEN_BENCH_SANITIZERS);
#endif
    bool address = false;
#if defined(__SANITIZE_ADDRESS__)
    address = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    address = true;
#endif
#endif
    if (address && !names.contains(QStringLiteral("address")))
        names =
            names == QStringLiteral("none") ? QStringLiteral("address") : names + QStringLiteral(",address");
    return names;
}

inline QString load_average()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> fields = load.readLine(128).trimmed().split(' ');
    return fields.size() >= 3 ? QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2])
                              : QStringLiteral("unknown");
}

// A fixed piece of single-thread work: a chain of multiplies and shifts that neither vectorises nor
// touches memory, so that its time follows the core's speed and the share of it this run gets.
inline double calibration_loop_ms()
{
    const auto start = Clock::now();
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 20'000'000; ++i) {
        x += 0x9E3779B97F4A7C15ULL;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
        x ^= x >> 31;
    }
    volatile std::uint64_t sink = x;
    (void)sink;
    return ms_since(start);
}

// The header every benchmark prints before its figures, so that figures taken on two machines can
// be compared: the build, the machine and its load, Qt's platform and font (once the application
// object exists), and the calibration loop (best of three). Output is line-buffered from here on,
// so that a long run shows its progress through a pipe too.
inline void print_header(const char* name)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::cout << std::unitbuf;
    QString platform = QStringLiteral("none (no Qt application)");
    QString font = QStringLiteral("none (no GUI)");
    if (const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        platform = QGuiApplication::platformName();
        const QFontInfo info(QGuiApplication::font());
        font = QStringLiteral("%1 %2 pt").arg(info.family()).arg(info.pointSizeF());
        (void)gui;
    } else if (QCoreApplication::instance()) {
        platform = QStringLiteral("none (QCoreApplication)");
    }
    std::vector<double> loops;
    for (int i = 0; i < 3; ++i)
        loops.push_back(calibration_loop_ms());
    std::printf("== %s\n", name);
    std::printf("build: %s, flags \"%s\", %s, asserts %s, sanitizers %s; compiler %s\n", build_type(),
                build_flags(),
#if defined(__OPTIMIZE__)
                "optimised",
#else
                "NOT optimised",
#endif
#if defined(NDEBUG)
                "off",
#else
                "on",
#endif
                qPrintable(sanitizers_built_in()), __VERSION__);
    std::printf("machine: %d cores, load average %s (1, 5, 15 min); Qt %s, platform %s, font %s\n",
                QThread::idealThreadCount(), qPrintable(load_average()), qVersion(), qPrintable(platform),
                qPrintable(font));
    std::printf("calibration: fixed single-thread loop %.1f ms (best of 3; %.1f ms the slowest)\n",
                *std::min_element(loops.begin(), loops.end()), *std::max_element(loops.begin(), loops.end()));
}

// The sample drawings: MORVALEN_SAMPLES_DIR, else the folder beside the repository. The build
// names that folder: a compiler cache may rewrite the source paths that __FILE__ would give.
inline QString sample_plans_dir()
{
    const QString from_env = qEnvironmentVariable("MORVALEN_SAMPLES_DIR");
    if (!from_env.isEmpty())
        return from_env;
#ifdef MORVALEN_DEFAULT_SAMPLES_DIR
    return QDir::cleanPath(QStringLiteral(MORVALEN_DEFAULT_SAMPLES_DIR));
#else
    return QStringLiteral("../shared/samples/plans");
#endif
}

// The PDFs of the sample drawings, by name; none when the folder is absent.
inline QStringList sample_plan_files()
{
    const QDir samples(sample_plans_dir());
    QStringList files;
    for (const QString& name : samples.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        files << samples.filePath(name);
    return files;
}

// The files named on the command line, else the sample drawings; then a generated sheet, written
// under folder as name, so that a run measures at least that one.
inline QStringList plan_files_and_generated(const QStringList& arguments, const QTemporaryDir& folder,
                                            const QString& name, const QByteArray& generated_pdf)
{
    QStringList files = arguments;
    if (files.isEmpty()) {
        files = sample_plan_files();
        if (files.isEmpty())
            std::printf("no sample drawings beside the repository; only the generated sheet is measured\n");
    }
    const QString generated = QDir(folder.path()).filePath(name);
    QFile file(generated);
    if (file.open(QIODevice::WriteOnly))
        file.write(generated_pdf);
    files << generated;
    return files;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Construct before the QApplication: the offscreen platform, and home and application folders in a
// temporary folder that is removed with this object.
struct OffscreenHome
{
    QTemporaryDir dir;

    OffscreenHome()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("HOME", dir.path().toLocal8Bit());
        qputenv("MORVALEN_APP_DIR", dir.path().toLocal8Bit());
    }
};

} // namespace bench
