// Rendering figures for the PDF workspace: opening a document, the first full-page raster at the
// common qualities (and the capped level on large sheets) on one thread and as the window renders
// it (in bands over a pool sized to the cores), a 1024-pixel tile at 400 dpi on a worker context, a
// raster-cache hit, and path extraction beside MuPDF's own display-list pass of the page (target:
// at most 1.5 times that pass); beside each raster, the same render by a single
// `mutool draw` process when it is installed (a yardstick only; without it the comparison is left
// out). The target: the window's first render at most 0.5x of mutool's on four cores or more.
//
// Both sides render page 1 from a cold start of that page: mutool's own timing of it (`-s t`) runs
// from loading the page to the written raster and leaves out the process start and the opening
// of the document; the window's runs from the page request on a worker copy of the PDF that is
// open already (as the page render thread keeps it) but has not drawn that page: loading the page,
// its display lists (one for each band's strip of it), the raster memory, the bands, the 32-bit
// pixels the plan takes, in memory fresh from the system ("window") and in the memory of a raster
// the window let go before ("reused", as when the page before left the raster cache). Each figure
// is the median of a few such cold starts; the machine's load is printed beside them, since other
// work on it slows the threads of the bands first. "floor" is the page read into one display list
// from a cold start by MuPDF alone over mutool's render: the part of any first render that bands
// cannot share, so the window's figure cannot come below it.
//
//   render [file.pdf ...]
//
// Without files it reads the sample drawings beside the repository; a generated A0 sheet with tens
// of thousands of paths is always added.

#include "bench_support.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_renderer.h"

#include <mupdf/fitz.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace kelvoran;

namespace {

double ms_of(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// The median of a few runs, after one run that warms caches.
double median_ms(int runs, const std::function<void()>& work)
{
    work();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(ms_of(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A0 (2384 x 3370 pt) with walls, hatch lines, curves and small filled symbols.
QByteArray generated_a0_sheet(int paths)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(20, 2360), y(20, 3350), step(-40, 40);
    QByteArray content;
    content.reserve(paths * 48);
    content += "0.6 w ";
    for (int i = 0; i < paths; ++i) {
        const double x0 = x(random), y0 = y(random);
        switch (i % 4) {
        case 0:
            content += QByteArray::number(x0, 'f', 2) + ' ' + QByteArray::number(y0, 'f', 2) + " m " +
                       QByteArray::number(x0 + step(random), 'f', 2) + ' ' +
                       QByteArray::number(y0 + step(random), 'f', 2) + " l S\n";
            break;
        case 1:
            content += QByteArray::number(x0, 'f', 2) + ' ' + QByteArray::number(y0, 'f', 2) + " 12 7 re S\n";
            break;
        case 2:
            content += QByteArray::number(x0, 'f', 2) + ' ' + QByteArray::number(y0, 'f', 2) + " m " +
                       QByteArray::number(x0 + 10, 'f', 2) + ' ' + QByteArray::number(y0 + 20, 'f', 2) + ' ' +
                       QByteArray::number(x0 + 30, 'f', 2) + ' ' + QByteArray::number(y0 - 10, 'f', 2) + ' ' +
                       QByteArray::number(x0 + 40, 'f', 2) + ' ' + QByteArray::number(y0, 'f', 2) + " c S\n";
            break;
        default:
            content += "0.4 g " + QByteArray::number(x0, 'f', 2) + ' ' + QByteArray::number(y0, 'f', 2) +
                       " m " + QByteArray::number(x0 + 6, 'f', 2) + ' ' + QByteArray::number(y0, 'f', 2) +
                       " l " + QByteArray::number(x0 + 6, 'f', 2) + ' ' + QByteArray::number(y0 + 6, 'f', 2) +
                       " l h f 0 g\n";
            break;
        }
    }
    return write_simple_pdf({PdfPageSpec{{0, 0, 2384, 3370}, 0, content}});
}

double median_of(std::vector<double> times)
{
    if (times.empty())
        return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// mutool's own timing of one page at a resolution ("page file 1 123ms"), or -1 without mutool. The
// raster is written to the null device, so that no disk is timed on its side either.
double mutool_ms(const QString& mutool, const QString& path, int dpi)
{
    if (mutool.isEmpty())
        return -1;
    QProcess process;
    process.start(mutool,
                  {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("t"),
                   QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-F"), QStringLiteral("pnm"),
                   QStringLiteral("-o"), QProcess::nullDevice(), path, QStringLiteral("1")});
    if (!process.waitForFinished(600000))
        return -1;
    const QString output =
        QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    const auto match = QRegularExpression(QStringLiteral("page .* 1 (\\d+)ms")).match(output);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// Loading the page and interpreting it into a display list, by MuPDF alone on a document that is
// open already (after one pass that warms its resources, as the path extraction's is): the floor
// of any reading of the page's drawings. `cold`: the document is opened anew before each run, so
// that its fonts and resources are read with the page, as in a first render. The median of a few
// runs; -1 when MuPDF refuses the page.
double display_list_pass_ms(const QByteArray& bytes, int page_index, int runs, bool cold = false)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (ctx == nullptr)
        return -1;
    std::vector<double> times;
    fz_buffer* buffer = nullptr;
    fz_stream* stream = nullptr;
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_var(buffer);
    fz_var(stream);
    fz_var(doc);
    fz_var(page);
    fz_var(list);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<std::size_t>(bytes.size()));
        stream = fz_open_buffer(ctx, buffer);
        doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
        for (int run = 0; run <= runs; ++run) {
            if (cold) {
                fz_drop_document(ctx, doc);
                doc = nullptr;
                fz_drop_stream(ctx, stream);
                stream = nullptr;
                stream = fz_open_buffer(ctx, buffer);
                doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
            }
            const auto start = bench::Clock::now();
            page = fz_load_page(ctx, doc, page_index);
            list = fz_new_display_list_from_page(ctx, page);
            const double ms = bench::ms_since(start);
            fz_drop_display_list(ctx, list);
            list = nullptr;
            fz_drop_page(ctx, page);
            page = nullptr;
            if (run > 0)
                times.push_back(ms);
        }
    }
    fz_always(ctx)
    {
        fz_drop_display_list(ctx, list);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx)
    {
        times.clear();
    }
    fz_drop_context(ctx);
    return times.empty() ? -1 : bench::median(times);
}

QString ratio_text(double ours, double theirs)
{
    if (theirs <= 0)
        return QStringLiteral("-");
    return QString::number(ours / theirs, 'f', 2) + QLatin1Char('x');
}

void bench_file(const QString& path, const QString& mutool, QThreadPool* bands)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("%s: cannot read\n", qPrintable(path));
        return;
    }
    const QByteArray bytes = file.readAll();
    std::printf("\n== %s (%lld bytes)\n", qPrintable(QFileInfo(path).fileName()),
                static_cast<long long>(bytes.size()));
    const double open_ms = median_ms(5, [&] { (void)PdfDocument::open(bytes).page_count(); });
    const PdfDocument probe = PdfDocument::open(bytes);
    const PdfRect page = probe.page_bounds(0);
    std::printf("page %.0f x %.0f pt, open %.2f ms\n", page.width(), page.height(), open_ms);
    // What no banding shares out: the page read into a display list from a cold start, as both
    // sides of the comparison read it. "floor" is that over mutool's whole render.
    const double cold_list = display_list_pass_ms(bytes, 0, 5, true);
    std::printf("the page read into a display list from a cold start (the first render's floor): %.1f ms\n",
                cold_list);

    std::vector<int> dpis = {150, 220, 300};
    const int capped = effective_render_dpi(page.width(), page.height(), 1000);
    if (capped < 1000 && std::find(dpis.begin(), dpis.end(), capped) == dpis.end())
        dpis.push_back(capped);
    std::printf("%-22s %10s %10s %10s %10s %10s %8s %8s %8s %8s\n", "full page", "first ms", "again ms",
                "window ms", "reused ms", "mutool ms", "1 thread", "window", "reused", "floor");
    for (int dpi : dpis) {
        constexpr int kColdRuns = 5;
        // "First" is a fresh document: fonts and resources are read anew, as when a page is shown.
        QSize size;
        std::vector<double> firsts, windows, theirs_runs;
        for (int run = 0; run < kColdRuns; ++run) {
            firsts.push_back(ms_of([&] {
                const PdfDocument doc = PdfDocument::open(bytes);
                size = doc.render(0, dpi / 72.0).image.size();
            }));
        }
        const double first = median_of(firsts);
        const double again = median_ms(3, [&] { (void)probe.render(0, dpi / 72.0); });
        // The window's first render of the page: a worker copy of the PDF opened beforehand (a
        // service of its own each time, so that nothing of the page is kept), drawn in bands.
        const PageRasterKey key{QStringLiteral("embedded://bench#0"), 0, 0, dpi};
        for (int run = 0; run < kColdRuns; ++run) {
            TileRenderService service;
            service.open_document(key.pdf_key, bytes);
            windows.push_back(ms_of([&] { (void)service.render_page(key, bytes, nullptr, bands); }));
            const double theirs_once = mutool_ms(mutool, path, dpi);
            if (theirs_once > 0)
                theirs_runs.push_back(theirs_once);
        }
        const double window = median_of(windows);
        const double theirs = median_of(theirs_runs);
        // The same when the memory of a raster the window let go (a page that left its raster
        // cache) is there for the page: one service, its copy of the PDF opened anew each time.
        std::vector<double> reused_runs;
        {
            TileRenderService service;
            for (int run = 0; run <= kColdRuns; ++run) {
                service.forget_all();
                service.open_document(key.pdf_key, bytes);
                const double ms = ms_of([&] { (void)service.render_page(key, bytes, nullptr, bands); });
                if (run > 0)
                    reused_runs.push_back(ms);
            }
        }
        const double reused = median_of(reused_runs);
        const QString label = QStringLiteral("%1 dpi %2x%3%4")
                                  .arg(dpi)
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(dpi == capped && capped < 1000 ? QStringLiteral(" cap") : QString());
        std::printf("%-22s %10.1f %10.1f %10.1f %10.1f %10.1f %8s %8s %8s %8s\n", qPrintable(label), first,
                    again, window, reused, theirs, qPrintable(ratio_text(first, theirs)),
                    qPrintable(ratio_text(window, theirs)), qPrintable(ratio_text(reused, theirs)),
                    qPrintable(ratio_text(cold_list, theirs)));
    }

    PageRasterCache cache;
    const QString key = QStringLiteral("embedded://bench#0");
    (void)render_page_for_scene(probe, key, 0, 0, 220, 150.0 / 72.0, &cache);
    const double hit =
        median_ms(5, [&] { (void)render_page_for_scene(probe, key, 0, 0, 220, 150.0 / 72.0, &cache); });
    std::printf("cached page at 220 dpi: %.3f ms\n", hit);

    // A tile near the middle of the page, on a worker context, from the bytes.
    TileRenderService service;
    const double side = 1024 * 72.0 / 400;
    const PdfRect clip{page.x0 + page.width() / 2, page.y0 + page.height() / 2,
                       std::min(page.x1, page.x0 + page.width() / 2 + side),
                       std::min(page.y1, page.y0 + page.height() / 2 + side)};
    const TileKey tile{key, 0, 0, 0, 400, 0};
    const double tile_first = ms_of([&] { (void)service.render(tile, clip, bytes); });
    const double tile_warm = median_ms(5, [&] { (void)service.render(tile, clip, bytes); });
    const double tile_png = median_ms(3, [&] { (void)service.render_png(tile, clip, bytes); });
    std::printf(
        "tile 1024 px at 400 dpi: first %.1f ms (opens its own copy), warm %.1f ms, with PNG %.1f ms\n",
        tile_first, tile_warm, tile_png);

    PageDrawings drawings;
    const double extract = median_ms(3, [&] { drawings = probe.drawings(0); });
    const double display_list = display_list_pass_ms(bytes, 0, 3);
    std::printf("path extraction: %.1f ms, %zu drawings, %zu snap segments%s; MuPDF's display-list pass "
                "of the page %.1f ms: %s of it (target at most 1.5x)\n",
                extract, drawings.drawings.size(), drawings.segment_count,
                drawings.stopped_at_limit ? " (stopped at the limit)" : "", display_list,
                qPrintable(ratio_text(extract, display_list)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::print_header("render");
    QTemporaryDir out_dir;
    const QStringList files = bench::plan_files_and_generated(
        app.arguments().mid(1), out_dir, QStringLiteral("generated-a0.pdf"), generated_a0_sheet(40000));
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    std::printf("MuPDF %s; mutool: %s\n", qPrintable(mupdf_version()),
                mutool.isEmpty() ? "not installed (no comparison)" : qPrintable(mutool));
    // The window's band pool: the cores but the rendering thread's own.
    QThreadPool bands;
    bands.setMaxThreadCount(band_pool_thread_count(QThread::idealThreadCount()));
    std::printf("full-page renders of the window: %d threads on %d cores\n", page_render_threads(&bands),
                QThread::idealThreadCount());
    for (const QString& path : files)
        bench_file(path, mutool, &bands);
    return 0;
}
