// guide_screenshots: takes the pictures of docs/guide.md from the real main window. It starts the
// window at 1600 x 1000 (or the --size given) on Qt's offscreen platform with a home folder of its
// own, walks from a fresh start through a priced take-off, its budget workbook, a quote saved as
// PDF and a bid request sent to a mail server of its own, through the buttons, menus, dialogs and
// plan clicks a user would use, checks after each step that the window did what the guide says, and
// writes a PNG of the window (with the dialog of the step laid over it) after each one.
//
//   guide_screenshots --out DIR [--pdf PLAN.pdf] [--ratio 50] [--size 1600x1000] [--timeout SECONDS]
//                     [--units metric|imperial] [--full] [--walls --samples DIR]
//
// Without --pdf it draws its own plan (sample_plan.h). Widgets are found by their object names or
// texts, never by pixel positions, so small changes to the window's layout do not break the walk;
// a step that cannot be done stops the run with a message naming the step.

#include "../offscreen_screen.h"
#include "guide_walk.h"
#include "wall_drawings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage()
{
    std::fprintf(
        stderr,
        "usage: guide_screenshots --out DIR [--pdf PLAN.pdf] [--ratio N] [--size WxH] [--timeout SECONDS]\n"
        "                         [--units metric|imperial] [--full] [--walls --samples DIR]\n"
        "  --out DIR      folder the PNG files are written to (made when missing)\n"
        "  --pdf PATH     take the pictures on this drawing instead of the generated plan\n"
        "  --ratio N      the drawing ratio 1:N set on a --pdf drawing (default 50)\n"
        "  --size WxH     the screen and the window, in pixels (default 1600x1000)\n"
        "  --timeout S    give up when the walk has not ended after S seconds (default 300)\n"
        "  --units U      metric (default) or imperial: the walk switches the project to feet before "
        "pricing\n"
        "  --full         go on past the guide: reopen, bid request with the viewer ZIP, a supplier's\n"
        "                 offer imported and used in the budget, the quote and the workbook again\n"
        "  --walls        in place of the guide: rooms and a Gross Area drawn over the sample sheets of\n"
        "                 --samples DIR, Auto Walls in both modes, every wall against the hand figures\n"
        "                 (skipped, with a message, when the sheets are not there)\n");
}

// The offscreen platform with one screen of the window's size, unless the caller chose another platform
// (a virtual display, for instance) or gave the offscreen one options of its own.
void choose_platform(const QString& folder, int width, int height)
{
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (!chosen.isEmpty() && chosen != "offscreen")
        return;
    if (!kelvoran::tools::use_offscreen_screen(folder, width, height))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char** argv)
{
    kelvoran::guide::WalkOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--out" && has_value) {
            options.out_dir = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--pdf" && has_value) {
            options.pdf_path = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--ratio" && has_value) {
            options.ratio = std::atof(argv[++i]);
        } else if (arg == "--size" && has_value) {
            const QStringList parts = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char('x'));
            options.width = parts.size() == 2 ? parts[0].toInt() : 0;
            options.height = parts.size() == 2 ? parts[1].toInt() : 0;
        } else if (arg == "--timeout" && has_value) {
            options.timeout_s = std::atoi(argv[++i]);
        } else if (arg == "--units" && has_value) {
            const std::string units = argv[++i];
            if (units != "metric" && units != "imperial") {
                std::fprintf(stderr, "guide_screenshots: --units is metric or imperial, not \"%s\"\n",
                             units.c_str());
                return 2;
            }
            options.imperial = units == "imperial";
        } else if (arg == "--full") {
            options.full = true;
        } else if (arg == "--walls") {
            options.walls = true;
        } else if (arg == "--samples" && has_value) {
            options.samples_dir = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "guide_screenshots: unknown or incomplete argument \"%s\"\n", argv[i]);
            usage();
            return 2;
        }
    }
    if (options.out_dir.isEmpty()) {
        std::fprintf(stderr, "guide_screenshots: --out DIR is required\n");
        usage();
        return 2;
    }
    if (!(options.ratio > 0.0) || options.timeout_s <= 0) {
        std::fprintf(stderr, "guide_screenshots: --ratio and --timeout must be above 0\n");
        return 2;
    }
    if (options.width < 640 || options.height < 480 || options.width > 8000 || options.height > 8000) {
        std::fprintf(stderr, "guide_screenshots: --size must be WIDTHxHEIGHT, from 640x480 to 8000x8000\n");
        return 2;
    }
    if (options.walls) {
        // The sample sheets are not part of the project: without them there is nothing to walk on.
        const QDir samples(options.samples_dir);
        for (const kelvoran::guide::WallSheet& sheet : kelvoran::guide::wall_sheets()) {
            const QString path = samples.filePath(QString::fromLatin1(sheet.file));
            if (options.samples_dir.isEmpty() || !QFile::exists(path)) {
                std::printf(
                    "guide_screenshots: the walls walk is skipped: the sample sheet %s is not there "
                    "(give the folder of the sample plans with --samples)\n",
                    qPrintable(options.samples_dir.isEmpty() ? QString::fromLatin1(sheet.file) : path));
                return 0;
            }
        }
    }
    if (!options.pdf_path.isEmpty() && !QFile::exists(options.pdf_path)) {
        std::fprintf(stderr, "guide_screenshots: the drawing %s does not exist\n",
                     qPrintable(options.pdf_path));
        return 2;
    }

    // A fresh start: a home folder and an application folder nobody has used, so no settings, price
    // book or autosave of the user's shows up in the pictures, and none of theirs is touched.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "guide_screenshots: cannot make a temporary folder\n");
        return 1;
    }
    const QString home = QDir(scratch.path()).filePath(QStringLiteral("home"));
    const QString app = QDir(scratch.path()).filePath(QStringLiteral("app"));
    QDir().mkpath(home);
    QDir().mkpath(app);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("MORVALEN_APP_DIR", QFile::encodeName(app));
    qunsetenv("MORVALEN_FEATURES");
    choose_platform(scratch.path(), options.width, options.height);
    options.scratch_dir = scratch.path();

    return kelvoran::guide::run_walk(argc, argv, options);
}
