// Chosen pages between projects, step by step: a 100-page PDF of line drawings carrying 20,000
// measurements over 300 items, 200 earthworks and 20 phases; 50 of its pages exported (new PDF,
// record filter, file write) and that file imported into a project of 20,000 measurements (read,
// PDFs opened, filter, merge). The floor beside the export is MuPDF grafting the same 50 pages into
// a new document and writing it to memory, bare.
//
// Run from the build folder: bench/page_exchange. HOME is pointed at a temporary folder.

#include "kelvoran/exports/page_exchange.h"
#include "bench_support.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace kelvoran;

namespace {

// The counts fix how records spread over pages. Measurement i lies on page i % 100, so each page
// holds 200 of the 20,000, and an export of 50 pages carries 10,000. Both projects are filled from
// these numbers.
constexpr int kPages = 100;
constexpr int kMeasurements = 20000;
constexpr int kItems = 300;
constexpr int kEarthworks = 200;
constexpr int kPhases = 20;

// Each page gets 400 stroked lines with end points in hundredths of a point, from 0 to 600. The
// generator comes in by reference and moves on, so a second call draws a different document.
QByteArray line_drawings(std::mt19937& random)
{
    std::uniform_int_distribution<int> coordinate(0, 60000);
    std::vector<PdfPageSpec> pages(kPages);
    for (auto& page : pages) {
        for (int i = 0; i < 400; ++i) {
            page.content += QByteArray::number(coordinate(random) / 100.0) + ' ' +
                            QByteArray::number(coordinate(random) / 100.0) + " m " +
                            QByteArray::number(coordinate(random) / 100.0) + ' ' +
                            QByteArray::number(coordinate(random) / 100.0) + " l S\n";
        }
    }
    return write_simple_pdf(pages);
}

// Builds a project around one PDF in memory. The key returned for the added bytes ties every
// record to its document, so the PDF has to be added first.
void fill(ProjectState& state, const QByteArray& pdf, const QString& name, std::mt19937& random)
{
    const QString key = add_pdf_bytes(state._pdf_state, pdf, name).key;
    state._pdf_state.order = {key};
    state._pdf_state.set_scale(key, 50.0);
    state.current_pdf = key;
    for (int i = 0; i < kItems; ++i) {
        Item item;
        item.name = QStringLiteral("Item %1").arg(i);
        // Items take the three types in turn, and each measurement later copies the type of its
        // item.
        item.typ = i % 3 == 0 ? QStringLiteral("Area")
                              : (i % 3 == 1 ? QStringLiteral("Linear") : QStringLiteral("Count"));
        item.unit = QStringLiteral("m2");
        item.subcomponents = {Json::object({{"name", "Layer"}, {"thickness", 0.01 * i}})};
        state.items.push_back(item);
    }
    std::uniform_real_distribution<double> at(0.0, 600.0);
    for (int i = 0; i < kMeasurements; ++i) {
        Measurement m;
        m.id = i + 1;
        m.item_idx = i % kItems;
        m.pdf_path = key;
        m.page_index = i % kPages;
        m.typ = state.items[static_cast<std::size_t>(m.item_idx)].typ;
        const double x = at(random);
        const double y = at(random);
        m.points = {{x, y}, {x + 20, y}, {x + 20, y + 20}, {x, y + 20}};
        // Ids start at 1, so i is the id of the measurement made just before this one: for i = 5
        // the cutout has id 6 and its parent id 5.
        if (i % 10 == 5)
            m.cutout_parent_mid = i;
        state.measurements.push_back(std::move(m));
    }
    // The ids above were given by hand, so the counter is moved past the last one; otherwise the
    // next record created would repeat an id in use. Earthworks and phases below need the same.
    state._next_measurement_id = kMeasurements + 1;
    for (int i = 0; i < kEarthworks; ++i) {
        EarthworkMeasurement e;
        e.id = i + 1;
        e.kind = QStringLiteral("excavation");
        e.pdf_path = key;
        e.page_index = i % kPages;
        e.points = {{0, 0}, {30, 0}, {30, 30}};
        state.earthworks.push_back(e);
    }
    state._next_earthwork_id = kEarthworks + 1;
    for (int i = 0; i < kPhases; ++i) {
        Phase p;
        p.id = i + 1;
        p.name = QStringLiteral("Phase %1").arg(i);
        p.pdf_path = key;
        // Phases land on every fifth page, 0, 5 and so on to 95, so no page has two and ten of
        // them are on even pages.
        p.page_index = (i * 5) % kPages;
        p.points = {{0, 0}, {300, 0}, {300, 300}};
        state.phases.push_back(p);
    }
    state._next_phase_id = kPhases + 1;
    // The factors are keyed by document key, two bars and page index. They sit on every fourth
    // page, 25 in all, each of them among the even pages chosen for the export.
    for (int page = 0; page < kPages; page += 4)
        state.page_typical_factors[to_utf8(key + "||" + QString::number(page))] = 2;
}

// MuPDF alone: the pages grafted into a new document through one map, written to memory.
double bare_graft_ms(const QByteArray& pdf, const std::vector<int>& pages)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    // Declared outside the try block because a return from inside fz_try would leave MuPDF's
    // exception stack unbalanced; the value is returned after the block.
    double ms = 0.0;
    fz_try(ctx)
    {
        fz_buffer* source_buffer = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), static_cast<size_t>(pdf.size()));
        fz_stream* stream = fz_open_buffer(ctx, source_buffer);
        pdf_document* source = pdf_open_document_with_stream(ctx, stream);
        // The clock starts once the source is open, so parsing it is not part of the floor.
        const auto start = bench::Clock::now();
        pdf_document* doc = pdf_create_document(ctx);
        pdf_graft_map* map = pdf_new_graft_map(ctx, doc);
        // The shared map remembers objects already copied, so a resource used by several pages is
        // grafted once. Page number -1 appends, which keeps the order of the list.
        for (int page : pages)
            pdf_graft_mapped_page(ctx, map, -1, source, page);
        fz_buffer* out_buffer = fz_new_buffer(ctx, 8192);
        fz_output* out = fz_new_output_with_buffer(ctx, out_buffer);
        pdf_write_options options = pdf_default_write_options;
        pdf_write_document(ctx, doc, out, &options);
        // Closing flushes the output and belongs to the write, so the time is taken after it and
        // before the drops.
        fz_close_output(ctx, out);
        ms = bench::ms_since(start);
        fz_drop_output(ctx, out);
        fz_drop_buffer(ctx, out_buffer);
        pdf_drop_graft_map(ctx, map);
        pdf_drop_document(ctx, doc);
        pdf_drop_document(ctx, source);
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, source_buffer);
    }
    fz_catch(ctx)
    {
        // A failure ends the process, so the drops skipped by the jump out of the block do not
        // matter and ms is never returned half set.
        std::fprintf(stderr, "MuPDF failed: %s\n", fz_caught_message(ctx));
        std::abort();
    }
    fz_drop_context(ctx);
    return ms;
}

} // namespace

// Runs the export first and the import second, since the import reads the file the export wrote.
// The aims are only printed: the exit code is 0 whatever the figures, and a failed read aborts.
int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before the application object and any project code exist, so whatever looks up HOME
    // finds the temporary folder.
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    bench::print_header("page_exchange");

    // A fixed seed repeats the same drawings and positions on each run of the same build, which
    // keeps figures comparable.
    std::mt19937 random(61);
    const QByteArray pdf = line_drawings(random);
    ProjectState source;
    fill(source, pdf, QStringLiteral("Plan.pdf"), random);
    const QString key = source._pdf_state.order.front();
    const Json data = collect_project_data(source);
    const DocumentsByKey docs{{key, source._pdf_state.document(key)}};
    const std::map<QString, QString> names{{key, QStringLiteral("Plan.pdf")}};

    // The chooser answered: every second page.
    std::vector<int> chosen;
    for (int page = 0; page < kPages; page += 2)
        chosen.push_back(page);
    const PageSelection selection{{key, chosen}};
    std::printf(
        "source: %d pages (%.1f MB), %d measurements, %d items, %d earthworks, %d phases; %zu pages chosen\n",
        kPages, pdf.size() / 1048576.0, kMeasurements, kItems, kEarthworks, kPhases, chosen.size());

    constexpr int runs = 5;
    double floor_best = 1e300;
    for (int i = 0; i < runs; ++i)
        floor_best = std::min(floor_best, bare_graft_ms(pdf, chosen));
    const double graft_ms =
        bench::best_ms(runs, [&] { source._pdf_state.document(key)->write_pages(chosen); });
    const double pdf_ms = bench::best_ms(runs, [&] { _make_pages_pdfs(docs, names, selection); });
    // What copying the exported measurements alone costs: every filter makes one copy of each.
    const double copy_ms = bench::best_ms(runs, [&] {
        Json copies = Json::array();
        // A step of two picks the measurements on even pages, because i and i % 100 are both even
        // or both odd. These are the 10,000 the selection exports.
        for (std::size_t i = 0; i < data["measurements"].size(); i += 2)
            copies.push_back(_json_clone(data["measurements"][i]));
    });
    ProjectPayload payload;
    const double copying_total_ms = bench::best_ms(
        runs, [&] { payload = _filter_project_to_pages(data, docs, names, selection, "pages"); });
    // The export hands the cut the payload it collected for it, whose records it takes.
    double filter_total_ms = 1e300;
    for (int i = 0; i < runs; ++i) {
        // The cut consumes its input, so each run needs a fresh copy. Copying it and releasing the
        // previous payload both happen before the clock starts.
        Json collected = data;
        payload = ProjectPayload();
        const auto start = bench::Clock::now();
        payload = _filter_project_to_pages(std::move(collected), docs, names, selection, "pages");
        filter_total_ms = std::min(filter_total_ms, bench::ms_since(start));
    }
    const QString path = home.filePath(QStringLiteral("pages.morv"));
    const double write_ms = bench::best_ms(runs, [&] { save_project_file(path, payload); });
    std::printf("export: rebuild PDF %.1f ms (floor, MuPDF grafting alone: %.1f ms, ratio %.2f; aim <= 1.2); "
                "with its key (SHA-1) and Base64 %.1f ms\n",
                graft_ms, floor_best, graft_ms / floor_best, pdf_ms);
    std::printf("export: filter records %.1f ms (filter with PDF %.1f ms less the PDF; aim < 50 ms); "
                "copying the exported measurements alone %.1f ms; a cut that copies every record %.1f ms\n",
                filter_total_ms - pdf_ms, filter_total_ms, copy_ms, copying_total_ms - pdf_ms);
    std::printf("export: write file %.1f ms; %zu measurements, %zu items exported\n", write_ms,
                payload["measurements"].size(), payload["items"].size());

    // The import into a project of its own of 20,000 measurements.
    ProjectState target;
    // The generator has moved on, so this PDF differs from the source's. Ids again count from 1
    // and item names repeat, so the two projects overlap in both.
    fill(target, line_drawings(random), QStringLiteral("Own.pdf"), random);
    ProjectFileRead read;
    const double read_ms = bench::best_ms(runs, [&] { read = read_project_file(path); });
    if (!read.ok)
        std::abort();
    EmbeddedDocs embedded;
    const double open_ms =
        bench::best_ms(runs, [&] { embedded = _embedded_docs_from_project_data(read.payload); });
    // The file holds only the exported pages, so the import selects all of them, numbered from 0
    // in the new PDF.
    PageSelection every;
    for (const auto& [k, doc] : embedded.docs) {
        std::vector<int> pages;
        for (int i = 0; i < doc.page_count(); ++i)
            pages.push_back(i);
        every.emplace_back(k, pages);
    }
    ProjectPayload pages;
    const double import_filter_ms = bench::best_ms(runs, [&] {
        pages =
            _filter_project_to_pages(read.payload, embedded.documents(), embedded.names, every, "Imported");
    });
    const QByteArray new_pdf = embedded.bytes.begin()->second;
    // Opening the PDF is timed alone so that it can be subtracted from the merge figure below.
    const double reopen_ms = bench::best_ms(runs, [&] { PdfDocument::open(new_pdf); });
    PagesMergeResult result;
    const double prepare_ms = bench::best_ms(runs, [&] { prepare_pages_merge(target, pages); });
    // Timed once, unlike the other steps: the append changes target, and a second run would start
    // from a larger project.
    const double commit_ms = bench::timed([&] { result = _append_project_payload(target, pages); });
    std::printf("import: read file %.1f ms, open embedded PDFs %.1f ms, filter to pages %.1f ms\n", read_ms,
                open_ms, import_filter_ms);
    std::printf("import: merge %.1f ms (without opening the PDF, %.1f ms: %.1f ms; aim < 300 ms); "
                "merge and commit once %.1f ms\n",
                prepare_ms, reopen_ms, prepare_ms - reopen_ms, commit_ms);
    std::printf(
        "import: %d pages, %d measurements, %d earthworks, %d items added; project now %zu measurements\n",
        result.pages, result.measurements, result.earthworks, result.items_added, target.measurements.size());
    return 0;
}
