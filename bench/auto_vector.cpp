// Auto Vector's page-side work for lines and counts, each figure beside a floor taken on the same
// page in the same run: the first run (the page's drawings read, the sample cut and its line rows)
// beside one plain MuPDF walk of the page's paths (a device that only counts them, cold); the cached rows for
// a sample of 1/16 of the page and for one over the whole page; the whole-page searches for the chosen style
// and symbol; the sample's colour profile beside one render of the page at the scene zoom. Pages: the sample
// drawings and generated A1 sheets of 10,000, 30,000 and 100,000 paths (dashed lines on layers, hatches,
// 3,000 symbols, text) and of room fills (split pieces, cross-hatches). The drawings cache's bytes are the
// page's records as held. Areas: the chooser's rows for a sample of 1/16 and for the whole page, and
// the vector fill route on 1,000, 5,000 and 10,000 pieces beside GEOS's bare union of its raw shapes.

#include "auto_vector_line_raster.h"
#include "auto_vector_raster.h"
#include "auto_vector_sheet.h"
#include "bench_support.h"

#include "kelvoran/auto/area_fills.h"
#include "kelvoran/auto/auto_vector.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/measurement_record.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <cstdio>

using namespace kelvoran;

namespace {

// The floor of any reading of a page's drawings: MuPDF interprets the page cold (opened from the
// bytes each time, as a PDF, the way the reading opens it) into a device that walks every filled
// and stroked path and only counts its steps. -1 when MuPDF refuses the page.
struct CountingDevice
{
    fz_device super;
    long long paths;
    long long steps;
};

void count_step(fz_context*, void* arg, float, float)
{
    ++static_cast<CountingDevice*>(arg)->steps;
}
void count_curve(fz_context*, void* arg, float, float, float, float, float, float)
{
    ++static_cast<CountingDevice*>(arg)->steps;
}
void count_close(fz_context*, void* arg)
{
    ++static_cast<CountingDevice*>(arg)->steps;
}
void count_rect(fz_context*, void* arg, float, float, float, float)
{
    ++static_cast<CountingDevice*>(arg)->steps;
}
const fz_path_walker kCounter = {count_step, count_step, count_curve, count_close,
                                 nullptr,    nullptr,    nullptr,     count_rect};

void counted_fill(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix, fz_colorspace*,
                  const float*, float, fz_color_params)
{
    auto* d = reinterpret_cast<CountingDevice*>(dev);
    ++d->paths;
    fz_walk_path(ctx, path, &kCounter, d);
}
void counted_stroke(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix,
                    fz_colorspace*, const float*, float, fz_color_params)
{
    auto* d = reinterpret_cast<CountingDevice*>(dev);
    ++d->paths;
    fz_walk_path(ctx, path, &kCounter, d);
}

// Timed as the reading is: from the bytes to the count in hand and MuPDF's objects dropped, the
// context made and dropped with them.
double counting_walk_ms(const QByteArray& bytes, long long* paths)
{
    const auto start = bench::Clock::now();
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (ctx == nullptr)
        return -1;
    bool ok = true;
    fz_stream* stream = nullptr;
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_device* dev = nullptr;
    fz_var(ok);
    fz_var(stream);
    fz_var(doc);
    fz_var(page);
    fz_var(dev);
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                static_cast<std::size_t>(bytes.size()));
        doc = &pdf_open_document_with_stream(ctx, stream)->super;
        page = fz_load_page(ctx, doc, 0);
        dev = fz_new_device_of_size(ctx, sizeof(CountingDevice));
        dev->fill_path = counted_fill;
        dev->stroke_path = counted_stroke;
        reinterpret_cast<CountingDevice*>(dev)->paths = 0;
        reinterpret_cast<CountingDevice*>(dev)->steps = 0;
        fz_run_page(ctx, page, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
        *paths = reinterpret_cast<CountingDevice*>(dev)->paths;
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        ok = false;
    }
    fz_drop_context(ctx);
    return ok ? bench::ms_since(start) : -1;
}

// A digest of what a run found, so that a faster run is seen to find the same: FNV-1a over the bytes
// of the values fed to it, in order.
struct Digest
{
    unsigned long long h = 1469598103934665603ULL;
    void bytes(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ULL;
    }
    void number(double v) { bytes(&v, sizeof v); }
    void text(const QString& t) { bytes(t.constData(), static_cast<std::size_t>(t.size()) * sizeof(QChar)); }
};

unsigned long long drawings_digest(const std::vector<PdfDrawing>& drawings)
{
    Digest d;
    for (const PdfDrawing& drawing : drawings) {
        d.number(int(drawing.kind));
        d.number(drawing.even_odd);
        for (float c : drawing.color)
            d.number(c);
        d.number(drawing.alpha);
        d.number(drawing.also_stroked);
        for (float c : drawing.stroke_color)
            d.number(c);
        d.number(drawing.stroke_alpha);
        d.number(drawing.line_width);
        d.number(drawing.dashed);
        d.text(drawing.dashes);
        d.text(drawing.layer);
        for (double v : {drawing.bounds.x0, drawing.bounds.y0, drawing.bounds.x1, drawing.bounds.y1})
            d.number(v);
        for (const PathItem& item : drawing.items) {
            d.number(int(item.op));
            for (const PdfPoint& p : item.points) {
                d.number(p.x);
                d.number(p.y);
            }
            for (double v : {item.rect.x0, item.rect.y0, item.rect.x1, item.rect.y1})
                d.number(v);
        }
    }
    return d.h;
}

unsigned long long symbols_digest(const std::vector<SymbolRow>& rows, const SymbolMatches& matches)
{
    Digest d;
    for (const SymbolRow& row : rows) {
        d.text(row.signature);
        d.number(row.draws);
        d.number(row.width_m);
        d.number(row.height_m);
        for (const QString& label : row.labels)
            d.text(label);
        d.number(double(row.parts.size()));
        for (const PdfPoint& c : row.centers) {
            d.number(c.x);
            d.number(c.y);
        }
    }
    for (const Point& p : matches.points) {
        d.number(p.x);
        d.number(p.y);
    }
    d.number(matches.left_out);
    return d.h;
}

std::size_t drawing_bytes(const std::vector<PdfDrawing>& drawings)
{
    std::size_t bytes = drawings.capacity() * sizeof(PdfDrawing);
    for (const PdfDrawing& d : drawings)
        bytes += d.items.capacity() * sizeof(PathItem);
    return bytes;
}

void measure(const QString& what, const QByteArray& bytes)
{
    const PdfDocument doc = PdfDocument::open(bytes);
    if (doc.page_count() < 1)
        return;
    const PdfRect page = doc.page_bounds(0);
    const double zoom = 150.0 / 72.0;
    const PageMapping mapping{page, zoom, 0};
    // 1:50 on the paper.
    const double pxpm = 1000.0 / 50.0 / 25.4 * 72.0 * zoom;
    const PdfRect sixteenth{page.x0, page.y0, page.x0 + page.width() / 4, page.y0 + page.height() / 4};

    // The walk, the reading and the first run take turns, each the best of its rounds, so that a
    // swing of the machine's load reaches all three alike. Each opens the page cold from the bytes.
    // The records of a reading are held until the same reading comes round again and let go outside
    // its timing, as the cache holds them: the reading and the first run each find the other's
    // records held and their own last ones let go.
    long long counted_paths = 0;
    double walk_floor = -1;
    double read_ms = -1;
    double first_ms = -1;
    const auto keep_best = [](double& best, double ms) {
        if (ms >= 0 && (best < 0 || ms < best))
            best = ms;
    };
    PageDrawings read;
    std::vector<PdfDrawing> drawings;
    std::vector<LineStyleRow> rows;
    for (int round = 0; round < 5; ++round) {
        keep_best(walk_floor, counting_walk_ms(bytes, &counted_paths));
        std::vector<PdfDrawing>().swap(read.drawings);
        const auto read_start = bench::Clock::now();
        read = PdfDocument::open(bytes).drawings(0, unlimited_extraction());
        keep_best(read_ms, bench::ms_since(read_start));
        std::vector<PdfDrawing>().swap(drawings);
        const auto first_start = bench::Clock::now();
        drawings = PdfDocument::open(bytes).drawings(0, unlimited_extraction()).drawings;
        rows = line_style_rows(drawings_clipped_to_rect(drawings, sixteenth), page, zoom, pxpm);
        keep_best(first_ms, bench::ms_since(first_start));
    }
    read = PageDrawings();
    const double render_floor = bench::best_ms(2, [&] { (void)PdfDocument::open(bytes).render(0, zoom); });
    const double rows_ms = bench::best_ms(
        3, [&] { rows = line_style_rows(drawings_clipped_to_rect(drawings, sixteenth), page, zoom, pxpm); });
    const double rows_page_ms = bench::best_ms(
        3, [&] { (void)line_style_rows(drawings_clipped_to_rect(drawings, page), page, zoom, pxpm); });
    std::vector<SymbolRow> symbols;
    const double symbols_ms = bench::best_ms(3, [&] {
        symbols = symbol_rows(drawings_clipped_to_rect(drawings, sixteenth), page, {}, zoom, pxpm);
    });
    std::size_t paths = 0;
    const double search_ms = bench::best_ms(3, [&] {
        paths = rows.empty()
                    ? 0
                    : line_paths_for_styles(drawings, {rows.front().style}, page, mapping, pxpm).size();
    });
    SymbolMatches matches;
    const double match_ms = bench::best_ms(3, [&] {
        std::set<QString> chosen;
        if (!symbols.empty())
            chosen.insert(symbols.front().signature);
        matches = symbol_matches(drawings, chosen, page, {}, mapping, zoom, pxpm, {});
    });
    const double profile_ms = bench::best_ms(3, [&] {
        const PdfRaster r = doc.render(0, profile_render_zoom(zoom, sixteenth), 0, sixteenth);
        (void)sample_profile_from_pixels(r.image);
    });
    const double profile_page_ms = bench::best_ms(2, [&] {
        const PdfRaster r = doc.render(0, profile_render_zoom(zoom, page), 0, page);
        (void)sample_profile_from_pixels(r.image);
    });
    const double w = std::max(walk_floor, 1e-3);
    std::printf("%-30s drawings %7zu rows %3zu symbols %3zu paths %6zu matches %5zu (+%d)  cache %.1f MB\n",
                qPrintable(what), drawings.size(), rows.size(), symbols.size(), paths, matches.points.size(),
                matches.left_out, drawing_bytes(drawings) / 1048576.0);
    std::printf("  path walk floor %8.1f ms (%lld paths counted)   render floor %8.1f ms\n", walk_floor,
                counted_paths, render_floor);
    // The whole page's composite symbols too, as the search reads them.
    const std::vector<SymbolRow> page_composites = composite_symbol_rows(drawings, page, {}, zoom, pxpm);
    std::printf("  digests: drawings %016llx, symbols and matches %016llx, page composites %zu %016llx\n",
                drawings_digest(drawings), symbols_digest(symbols, matches), page_composites.size(),
                symbols_digest(page_composites, SymbolMatches{}));
    std::printf("  drawings read   %8.1f ms   x walk %.2f\n", read_ms, read_ms / w);
    std::printf("  first run       %8.1f ms   x walk %.2f (aim 1.3)\n", first_ms, first_ms / w);
    std::printf("  rows 1/16       %8.1f ms   x walk %.3f (aim 0.2)\n", rows_ms, rows_ms / w);
    std::printf("  rows page       %8.1f ms   x walk %.3f (aim 1)\n", rows_page_ms, rows_page_ms / w);
    std::printf("  symbol rows     %8.1f ms   x walk %.3f (aim 0.2)\n", symbols_ms, symbols_ms / w);
    std::printf("  line search     %8.1f ms   x walk %.3f (aim 1)\n", search_ms, search_ms / w);
    std::printf("  symbol search   %8.1f ms   x walk %.3f (aim 1)\n", match_ms, match_ms / w);
    std::printf("  profile 1/16    %8.1f ms   x render %.3f (aim 0.25); whole page %.1f ms\n", profile_ms,
                profile_ms / std::max(render_floor, 1e-3), profile_page_ms);
    std::size_t area_rows = 0;
    const double area_rows_ms = bench::best_ms(3, [&] {
        area_rows =
            area_fill_style_rows(drawings_clipped_to_rect(drawings, sixteenth), page, zoom, pxpm, nullptr)
                .size();
    });
    const double area_rows_page_ms = bench::best_ms(3, [&] {
        (void)area_fill_style_rows(drawings_clipped_to_rect(drawings, page), page, zoom, pxpm, nullptr);
    });
    std::printf("  area rows 1/16  %8.1f ms   x walk %.3f (aim 0.2), %zu rows\n", area_rows_ms,
                area_rows_ms / w, area_rows);
    std::printf("  area rows page  %8.1f ms   x walk %.3f (aim 1)\n", area_rows_page_ms,
                area_rows_page_ms / w);
}

// n filled pieces in page space: rooms of 8 x 4 m at 1:50 drawn as two squares of 4 m (227 points)
// that touch, on a grid; a measured Area over part of every twentieth room.
struct FillPieces
{
    std::vector<PdfDrawing> drawings;
    std::vector<Measurement> measured;
};

FillPieces fill_pieces(int n, const PageMapping& mapping)
{
    FillPieces out;
    const int per_row = 100;
    const double side = 4.0 * 1000.0 / 50.0 / 25.4 * 72.0;
    for (int i = 0; i < n; ++i) {
        const int room = i / 2;
        const double x = 10 + (room % per_row) * (2 * side + 20) + (i % 2) * side;
        const double y = 10 + (room / per_row) * (side + 20);
        PdfDrawing d;
        d.kind = PdfDrawing::Kind::Fill;
        d.color = {1.0f, 0.9f, 0.75f};
        PathItem r;
        r.op = PathOp::Rect;
        r.rect = PdfRect{x, y, x + side, y + side};
        d.items.push_back(r);
        d.bounds = r.rect;
        out.drawings.push_back(d);
        if (i % 40 == 0) {
            Measurement m;
            m.pdf_path = QStringLiteral("p");
            m.typ = QStringLiteral("Area");
            const Point a = mapping.to_scene(x - 5, y - 5);
            const Point b = mapping.to_scene(x + side / 2, y + side + 5);
            m.points = {a, {b.x, a.y}, b, {a.x, b.y}};
            out.measured.push_back(m);
        }
    }
    return out;
}

// The fill route over n pieces beside GEOS's bare union of the same raw shapes.
void measure_fill_route()
{
    const double zoom = 150.0 / 72.0;
    const double pxpm = 1000.0 / 50.0 / 25.4 * 72.0 * zoom;
    const PdfRect page{0, 0, 60000, 60000};
    const PageMapping mapping{page, zoom, 0};
    double route_1k = 0.0;
    for (const int n : {1000, 5000, 10000}) {
        const FillPieces pieces = fill_pieces(n, mapping);
        const std::optional<Shape> exclusion =
            auto_area_existing_exclusion_shape(pieces.measured, QStringLiteral("p"), 0, pxpm);
        FillRouteInput input;
        input.drawings = &pieces.drawings;
        input.styles = {AreaVectorStyle{Rgb{255, 230, 191}, QString(), QStringLiteral("Fill")}};
        input.mapping = mapping;
        input.pxpm = pxpm;
        input.exclusion = exclusion ? &*exclusion : nullptr;
        const std::vector<Shape> raw = fill_route_raw_shapes(input);
        const double union_ms = bench::best_ms(3, [&] { (void)unary_union(raw); });
        AreaRouteResult result;
        const double route_ms = bench::best_ms(3, [&] { result = area_route_outlines(input, {}); });
        if (n == 1000)
            route_1k = route_ms;
        std::printf("fill route, %5d pieces: %8.1f ms, bare union %7.1f ms: x union %.2f (aim 2 at 5,000); "
                    "%zu raw, %zu outlines",
                    n, route_ms, union_ms, route_ms / std::max(union_ms, 1e-3), raw.size(),
                    result.outlines.size());
        if (n > 1000)
            std::printf("; x 1,000 pieces %.1f (aim 12 at 10,000)", route_ms / std::max(route_1k, 1e-3));
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::print_header("auto_vector");
    // "raster" measures the raster area section alone.
    if (argc > 1 && QByteArray(argv[1]) == "raster") {
        bench::raster::measure_all();
        return 0;
    }
    // "line" measures the hatch and texture routes on the page drawn without anti-aliasing alone.
    if (argc > 1 && QByteArray(argv[1]) == "line") {
        bench::line_raster::measure_all();
        return 0;
    }
    // "fill" measures the vector fill route alone.
    if (argc > 1 && QByteArray(argv[1]) == "fill") {
        measure_fill_route();
        return 0;
    }
    // "sheets" measures the generated sheets alone.
    const bool sheets_only = argc > 1 && QByteArray(argv[1]) == "sheets";
    if (sheets_only) {
        for (int paths : {10000, 30000, 100000})
            measure(QStringLiteral("generated A1, %1 paths").arg(paths), bench::generated_sheet(paths));
        for (int paths : {10000, 100000})
            measure(QStringLiteral("room fills A1, %1 paths").arg(paths), bench::generated_area_sheet(paths));
        return 0;
    }
    for (const QString& file : bench::sample_plan_files()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            measure(QFileInfo(file).fileName(), f.readAll());
    }
    for (int paths : {10000, 30000, 100000})
        measure(QStringLiteral("generated A1, %1 paths").arg(paths), bench::generated_sheet(paths));
    for (int paths : {10000, 100000})
        measure(QStringLiteral("room fills A1, %1 paths").arg(paths), bench::generated_area_sheet(paths));
    measure_fill_route();
    bench::raster::measure_all();
    bench::line_raster::measure_all();
    return 0;
}
