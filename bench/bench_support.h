#pragma once
// What every benchmark needs: a clock read in milliseconds, the median of a run of figures, and for
// those that build the real window, a throwaway home so that no user file is read or written.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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
