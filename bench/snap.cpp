// How long snapping takes: reading a page's line work once, then one snap query per plan press.
// For every page of the PDFs named on the command line it prints the extraction time, the segment
// count, the index build time and the median and worst time of 10,000 snap queries, once at random
// points of the page and once right beside its line work (each query timed as the fastest of three
// runs). A synthetic sheet of 120,000 segments
// (the most a page contributes) is always measured as well.
//
//   bench/snap [file.pdf ...]        for instance: bench/snap ../shared/samples/plans/*.pdf

#include "bench_support.h"
#include "kelvoran/measuring/snapping.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_geometry.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace kelvoran;

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct QueryTimes
{
    double median_ms = 0.0;
    double p99_ms = 0.0;
    double worst_ms = 0.0;
    double mean_nearby = 0.0;
    int snapped = 0;
};

QueryTimes time_queries(const SnapSegmentIndex& index, const std::vector<Point>& points, double tolerance)
{
    QueryTimes result;
    std::vector<double> times;
    times.reserve(points.size());
    std::vector<std::uint32_t> near;
    double nearby_total = 0.0;
    for (const Point& p : points) {
        // The fastest of three runs: a press is one query, and what matters is its own cost, not
        // the moments the machine spent elsewhere (other processes, the first touch of memory).
        double fastest = 0.0;
        bool snapped = false;
        for (int run = 0; run < 3; ++run) {
            const auto t0 = Clock::now();
            snapped = snap_to_segments(index, p, tolerance).snapped();
            const double ms = ms_between(t0, Clock::now());
            fastest = run == 0 ? ms : std::min(fastest, ms);
        }
        times.push_back(fastest);
        result.snapped += snapped ? 1 : 0;
        index.nearby(p, tolerance, near);
        nearby_total += static_cast<double>(near.size());
    }
    std::sort(times.begin(), times.end());
    result.median_ms = times[times.size() / 2];
    result.p99_ms = times[times.size() * 99 / 100];
    result.worst_ms = times.back();
    result.mean_nearby = nearby_total / static_cast<double>(points.size());
    return result;
}

void measure(const char* name, const std::vector<SnapSegment>& segments, double width, double height,
             double extract_ms)
{
    const auto t0 = Clock::now();
    const SnapSegmentIndex index(segments);
    const auto t1 = Clock::now();

    std::mt19937 random(7);
    std::uniform_real_distribution<double> ux(0.0, std::max(width, 1.0));
    std::uniform_real_distribution<double> uy(0.0, std::max(height, 1.0));
    std::uniform_real_distribution<double> jitter(-6.0, 6.0);
    constexpr int kQueries = 10000;
    std::vector<Point> anywhere;
    std::vector<Point> beside_lines;
    for (int i = 0; i < kQueries; ++i)
        anywhere.push_back({ux(random), uy(random)});
    if (!index.empty()) {
        std::uniform_int_distribution<std::size_t> pick(0, index.size() - 1);
        for (int i = 0; i < kQueries; ++i) {
            const SnapSegment& s = index.segments()[pick(random)];
            beside_lines.push_back(
                {(s.a.x + s.b.x) / 2 + jitter(random), (s.a.y + s.b.y) / 2 + jitter(random)});
        }
    }
    // Zoom 1: a tolerance of 10 scene units; zoom 0.25 gives the widest reach, 24.
    for (const double tolerance : {10.0, 24.0}) {
        const QueryTimes random_times = time_queries(index, anywhere, tolerance);
        std::printf("%-44s segments=%-7zu extract_ms=%8.2f index_ms=%6.2f tol=%4.1f | random: median_ms=%.4f "
                    "p99_ms=%.4f worst_ms=%.4f nearby=%.1f snapped=%d",
                    name, index.size(), extract_ms, ms_between(t0, t1), tolerance, random_times.median_ms,
                    random_times.p99_ms, random_times.worst_ms, random_times.mean_nearby,
                    random_times.snapped);
        if (!beside_lines.empty()) {
            const QueryTimes line_times = time_queries(index, beside_lines, tolerance);
            std::printf(" | on lines: median_ms=%.4f p99_ms=%.4f worst_ms=%.4f nearby=%.1f snapped=%d",
                        line_times.median_ms, line_times.p99_ms, line_times.worst_ms, line_times.mean_nearby,
                        line_times.snapped);
        }
        std::printf("\n");
    }
}

// A dense A1 sheet: walls and grid lines, hatching in rooms, short strokes of text and symbols.
std::vector<SnapSegment> synthetic_sheet(std::size_t count, double width, double height)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<double> ux(0.0, width);
    std::uniform_real_distribution<double> uy(0.0, height);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 99);
    std::vector<SnapSegment> segments;
    segments.reserve(count);
    while (segments.size() < count) {
        const Point a{ux(random), uy(random)};
        const int k = kind(random);
        if (k < 2) {
            segments.push_back({a, {a.x + width * 0.5 * unit(random), a.y}});
        } else if (k < 4) {
            segments.push_back({a, {a.x, a.y + height * 0.5 * unit(random)}});
        } else if (k < 24) {
            // A hatch: parallel diagonals 6 units apart.
            for (int h = 0; h < 10 && segments.size() < count; ++h)
                segments.push_back({{a.x + 6 * h, a.y}, {a.x + 6 * h + 120, a.y + 120}});
        } else {
            // A text glyph or symbol: a handful of tiny strokes.
            Point p = a;
            for (int s = 0; s < 5 && segments.size() < count; ++s) {
                const Point q{p.x + 6 * unit(random), p.y + 6 * unit(random)};
                segments.push_back({p, q});
                p = q;
            }
        }
    }
    return segments;
}

} // namespace

int main(int argc, char** argv)
{
    bench::print_header("snap");
    for (int arg = 1; arg < argc; ++arg) {
        QFile file(QString::fromLocal8Bit(argv[arg]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("%s: cannot be read\n", argv[arg]);
            continue;
        }
        try {
            const PdfDocument document = PdfDocument::open(file.readAll());
            for (int page = 0; page < document.page_count(); ++page) {
                const PageMapping mapping{document.page_bounds(page), kSceneZoom, 0};
                const auto t0 = Clock::now();
                const std::vector<SnapSegment> segments = read_page_snap_segments(document, page, mapping);
                const auto t1 = Clock::now();
                const QString name = QStringLiteral("%1 p%2")
                                         .arg(QString::fromLocal8Bit(argv[arg]).section('/', -1))
                                         .arg(page + 1);
                measure(name.toLocal8Bit().constData(), segments, mapping.scene_width(),
                        mapping.scene_height(), ms_between(t0, t1));
            }
        } catch (const PdfError& error) {
            std::printf("%s: %s\n", argv[arg], error.what());
        }
    }
    // An A1 sheet at 150 scene units per inch.
    const double width = 33.11 * 150;
    const double height = 23.39 * 150;
    std::vector<SnapSegment> sheet;
    for (std::size_t wanted = kSnapSegmentLimit; sheet.size() < kSnapSegmentLimit; wanted += 10000)
        sheet = usable_snap_segments(synthetic_sheet(wanted, width, height));
    sheet.resize(kSnapSegmentLimit);
    measure("synthetic A1 sheet", sheet, width, height, 0.0);
    return 0;
}
