// Auto Vector's page-side work for lines and counts, each figure beside a floor taken on the same
// page in the same run: the first run (the page's drawings read, the sample cut and its line rows)
// beside one plain walk of the page's paths; the cached rows for a sample of 1/16 of the page and
// for one over the whole page; the whole-page searches for the chosen style and symbol; the sample's
// colour profile beside one render of the page at the scene zoom. Pages: the sample drawings and
// generated A1 sheets of 10,000, 30,000 and 100,000 paths (dashed lines on layers, hatches, 3,000
// symbols, text). The drawings cache's bytes are the page's records as held.

#include "bench_support.h"

#include "kelvoran/auto/auto_vector.h"
#include "kelvoran/pdf/pdf_engine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

using namespace kelvoran;

namespace {

QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 2);
}

// An A1 sheet (2384 x 1684 pt): dashed brown lines on two layers, grey hatches, 3,000 small
// filled symbols, some text, and plain black strokes for the rest of the paths.
QByteArray generated_sheet(int paths)
{
    QByteArray c;
    int made = 0;
    for (int i = 0; i < 3000 && made < paths; ++i, ++made) {
        // 14 points at 1:50 is a quarter of a metre: a symbol by size.
        const double x = 30 + (i % 75) * 31.0;
        const double y = 30 + (i / 75) * 40.0;
        c += "1 0 0 rg " + num(x) + " " + num(y) + " 14 14 re f\n";
    }
    for (int i = 0; i < 40; ++i)
        c += "0 g BT /F1 8 Tf " + num(60 + 55 * i) + " 1650 Td (Room " + QByteArray::number(i) + ") Tj ET\n";
    for (int k = 0; made < paths; ++k, ++made) {
        const double x = 20 + std::fmod(k * 37.0, 2300.0);
        const double y = 20 + std::fmod(k * 53.0, 1600.0);
        switch (k % 3) {
        case 0:
            c += "/OC /OC" + QByteArray::number(k % 2) + " BDC 0.6 0.4 0.2 RG 0.7 w [6 3] 0 d " + num(x) + " " + num(y) +
                 " m " + num(x + 60) + " " + num(y) + " l S [] 0 d EMC\n";
            break;
        case 1:
            c += "0.5 G 0.2 w " + num(x) + " " + num(y) + " m " + num(x + 10) + " " + num(y + 10) + " l S\n";
            break;
        default:
            c += "0 G 0.5 w " + num(x) + " " + num(y) + " m " + num(x + 30) + " " + num(y + 2) + " l S\n";
            break;
        }
    }
    PdfPageSpec page;
    page.media_box = PdfRect{0, 0, 2384, 1684};
    page.helvetica = true;
    page.layers = {QByteArray("A-WALL"), QByteArray("A-DOOR")};
    page.content = c;
    return write_simple_pdf({page});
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

    const double walk_floor = bench::best_ms(2, [&] { (void)PdfDocument::open(bytes).drawings(0, unlimited_extraction()); });
    const double render_floor = bench::best_ms(2, [&] { (void)PdfDocument::open(bytes).render(0, zoom); });

    std::vector<PdfDrawing> drawings;
    std::vector<LineStyleRow> rows;
    const double first_ms = bench::best_ms(2, [&] {
        drawings = PdfDocument::open(bytes).drawings(0, unlimited_extraction()).drawings;
        rows = line_style_rows(drawings_clipped_to_rect(drawings, sixteenth), page, zoom, pxpm);
    });
    const double rows_ms = bench::best_ms(3, [&] { rows = line_style_rows(drawings_clipped_to_rect(drawings, sixteenth), page, zoom, pxpm); });
    const double rows_page_ms = bench::best_ms(3, [&] { (void)line_style_rows(drawings_clipped_to_rect(drawings, page), page, zoom, pxpm); });
    std::vector<SymbolRow> symbols;
    const double symbols_ms = bench::best_ms(3, [&] { symbols = symbol_rows(drawings_clipped_to_rect(drawings, sixteenth), page, {}, zoom, pxpm); });
    std::size_t paths = 0;
    const double search_ms = bench::best_ms(3, [&] {
        paths = rows.empty() ? 0 : line_paths_for_styles(drawings, {rows.front().style}, page, mapping, pxpm).size();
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
    std::printf("  path walk floor %8.1f ms   render floor %8.1f ms\n", walk_floor, render_floor);
    std::printf("  first run       %8.1f ms   x walk %.2f (aim 1.3)\n", first_ms, first_ms / w);
    std::printf("  rows 1/16       %8.1f ms   x walk %.3f (aim 0.2)\n", rows_ms, rows_ms / w);
    std::printf("  rows page       %8.1f ms   x walk %.3f (aim 1)\n", rows_page_ms, rows_page_ms / w);
    std::printf("  symbol rows     %8.1f ms   x walk %.3f (aim 0.2)\n", symbols_ms, symbols_ms / w);
    std::printf("  line search     %8.1f ms   x walk %.3f (aim 1)\n", search_ms, search_ms / w);
    std::printf("  symbol search   %8.1f ms   x walk %.3f (aim 1)\n", match_ms, match_ms / w);
    std::printf("  profile 1/16    %8.1f ms   x render %.3f (aim 0.25); whole page %.1f ms\n", profile_ms,
                profile_ms / std::max(render_floor, 1e-3), profile_page_ms);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::print_header("auto_vector");
    for (const QString& file : bench::sample_plan_files()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            measure(QFileInfo(file).fileName(), f.readAll());
    }
    for (int paths : {10000, 30000, 100000})
        measure(QStringLiteral("generated A1, %1 paths").arg(paths), generated_sheet(paths));
    return 0;
}
