// Reading opening schedules from PDF: a schedule written here with table pages of 60 types and drawn
// sheets of 80 elevations among 4,000 words, each page read as the import reads it (its text layer
// extracted from a document just opened, then the table reading and the positioned reading).
//
// Then outside input at its worst: a sheet of 80 elevations among 100,000 words, and a file of
// 10,000 pages of one type each, read whole.
//
// Target: under 50 ms a page on average and under 150 ms for the slowest page, text extraction
// included.
//
//   opening_schedule [runs]
//   opening_schedule --write PATH     writes the schedule PDF to PATH and stops, to import by hand

#include "kelvoran/openings/opening_schedule.h"
#include "kelvoran/openings/opening_schedule_import.h"
#include "kelvoran/openings/opening_schedule_sheets.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/project_state.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kelvoran;

namespace {

constexpr int kTablePages = 3;
constexpr int kSheetPages = 3;
constexpr double kAverageTargetMs = 50.0;
constexpr double kWorstTargetMs = 150.0;

struct PageRun
{
    double ms = 0.0;
    double text_ms = 0.0;
    double linear_ms = 0.0;
    std::size_t words = 0;
    std::size_t linear = 0;
    std::size_t positioned = 0;
};

// One page as parse_opening_spec_pdf reads it, timed from the text extraction on.
PageRun read_page(const PdfDocument& doc, int page)
{
    PageRun run;
    const auto start = bench::Clock::now();
    const PdfRect bounds = doc.page_bounds(page);
    std::shared_ptr<const PdfPageText> text = doc.page_text(page);
    run.text_ms = bench::ms_since(start);
    run.linear =
        _parse_linear_text_page(schedule_page_lines(*text), QStringLiteral("bench.pdf"), page).size();
    run.linear_ms = bench::ms_since(start) - run.text_ms;
    ScheduleWordsPage words = schedule_words_page(std::move(text), bounds);
    run.words = words.words.size();
    run.positioned = _parse_positioned_page(words, QStringLiteral("bench.pdf"), page).size();
    run.ms = bench::ms_since(start);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::print_header("opening_schedule");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::vector<PdfPageSpec> pages;
    for (int i = 0; i < kTablePages; ++i)
        pages.push_back(schedule_table_page(schedule_sample_types(60, 1 + i * 60)));
    for (int i = 0; i < kSheetPages; ++i)
        pages.push_back(schedule_sheet_page(schedule_sample_types(80, 500 + i * 80), 10, 4000 - 80 * 4));
    const QByteArray pdf = write_simple_pdf(pages);
    if (argc > 2 && QByteArray(argv[1]) == "--write") {
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size()) {
            std::fprintf(stderr, "could not write %s\n", argv[2]);
            return 1;
        }
        std::printf("schedule written to %s (%lld bytes)\n", argv[2], static_cast<long long>(pdf.size()));
        return 0;
    }
    std::printf("schedule: %d table pages of 60 types, %d drawn sheets of 80 elevations, %lld bytes\n",
                kTablePages, kSheetPages, static_cast<long long>(pdf.size()));

    const int page_count = static_cast<int>(pages.size());
    std::vector<std::vector<double>> times(static_cast<std::size_t>(page_count));
    std::vector<PageRun> last(static_cast<std::size_t>(page_count));
    for (int r = 0; r < runs; ++r) {
        // A document just opened: no page's text is kept from the run before.
        const PdfDocument doc = PdfDocument::open(pdf);
        for (int p = 0; p < page_count; ++p) {
            last[static_cast<std::size_t>(p)] = read_page(doc, p);
            times[static_cast<std::size_t>(p)].push_back(last[static_cast<std::size_t>(p)].ms);
        }
    }
    double sum = 0.0;
    double worst = 0.0;
    std::printf("%-6s %-6s %7s %7s %11s %10s %10s   (last run: text, table, positioned ms)\n", "page", "kind",
                "words", "table", "positioned", "median ms", "worst ms");
    for (int p = 0; p < page_count; ++p) {
        std::vector<double>& t = times[static_cast<std::size_t>(p)];
        std::sort(t.begin(), t.end());
        const double median = t[t.size() / 2];
        const PageRun& run = last[static_cast<std::size_t>(p)];
        sum += median;
        worst = std::max(worst, t.back());
        std::printf("%-6d %-6s %7zu %7zu %11zu %10.2f %10.2f   %.2f, %.2f, %.2f\n", p + 1,
                    p < kTablePages ? "table" : "sheet", run.words, run.linear, run.positioned, median,
                    t.back(), run.text_ms, run.linear_ms, run.ms - run.text_ms - run.linear_ms);
    }
    const double average = sum / page_count;
    std::printf("average per page: %.2f ms (target < %.0f ms) %s\n", average, kAverageTargetMs,
                average < kAverageTargetMs ? "met" : "NOT MET");
    std::printf("slowest page: %.2f ms (target < %.0f ms) %s\n", worst, kWorstTargetMs,
                worst < kWorstTargetMs ? "met" : "NOT MET");

    const double whole = bench::best_ms(
        runs, [&pdf] { (void)parse_opening_spec_pdf_bytes(pdf, QStringLiteral("bench.pdf")); });
    const std::size_t rows = parse_opening_spec_pdf_bytes(pdf, QStringLiteral("bench.pdf")).size();
    std::printf("whole file: %zu rows (expected %d), best of %d: %.2f ms\n", rows,
                kTablePages * 60 + kSheetPages * 80, runs, whole);
    // A sheet of 100,000 words: the positioned reading indexes the words, so it grows with them and
    // not with words times codes.
    {
        const QByteArray dense =
            write_simple_pdf({schedule_sheet_page(schedule_sample_types(80, 900), 10, 100000 - 80 * 4)});
        const PdfDocument doc = PdfDocument::open(dense);
        const PageRun run = read_page(doc, 0);
        std::printf("dense sheet: %zu words, %zu rows, %.2f ms (text %.2f, table %.2f, positioned %.2f)\n",
                    run.words, std::max(run.linear, run.positioned), run.ms, run.text_ms, run.linear_ms,
                    run.ms - run.text_ms - run.linear_ms);
    }
    {
        std::vector<PdfPageSpec> many;
        const std::vector<ScheduleSampleType> types = schedule_sample_types(10000, 1);
        many.reserve(types.size());
        for (const ScheduleSampleType& type : types)
            many.push_back(schedule_table_page({type}));
        const QByteArray big = write_simple_pdf(many);
        std::size_t found = 0;
        const double ms = bench::timed(
            [&] { found = parse_opening_spec_pdf_bytes(big, QStringLiteral("many.pdf")).size(); });
        std::printf("10,000 pages (%lld bytes): %zu rows in %.0f ms, %.3f ms a page\n",
                    static_cast<long long>(big.size()), found, ms, ms / 10000.0);
    }
    // The import of 10,000 types into a project of 10,000 items, half of them found by code, and
    // 100,000 openings: rows are found through keys, the openings synced in one pass.
    {
        ProjectState state;
        std::vector<OpeningSpecRow> rows;
        for (int i = 0; i < 10000; ++i) {
            rows.push_back(_make_row(QStringLiteral("many.pdf"), i, QStringLiteral("A-%1").arg(i), 1 + i % 5,
                                     600 + i % 1000, 900 + i % 1000, QString()));
            Item item;
            item.name = QStringLiteral("Window %1").arg(i);
            item.typ = QStringLiteral("Count");
            if (i % 2 == 0)
                item.opening_spec_code = QStringLiteral("A-%1").arg(i);
            state.items.push_back(item);
        }
        for (int i = 0; i < 100000; ++i) {
            Measurement m;
            m.id = i + 1;
            m.item_idx = i % 10000;
            m.typ = QStringLiteral("Count");
            m.points = {{static_cast<double>(i % 500), static_cast<double>(i / 500)}};
            m.opening_link_mid = 0;
            state.measurements.push_back(m);
        }
        ScheduleImportServices services;
        ScheduleImportCounts counts;
        const double ms = bench::timed([&] { counts = import_schedule_rows(state, rows, services); });
        std::printf("import of 10,000 types into 10,000 items and 100,000 openings: %.0f ms (created %d, "
                    "updated %d)\n",
                    ms, counts.created, counts.updated);
    }
    std::printf("load average after: %s\n", bench::load_average().toUtf8().constData());
    return 0;
}
