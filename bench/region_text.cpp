// Text read out of plan rectangles: on every page of the drawings given, the text of a rectangle
// (the readers of names and tables) and the text path of the build-up reader, for a small rectangle
// over the page's densest text and for the whole page, cold (a document just opened) and warm (the
// page already read); beside them one plain MuPDF structured-text pass over the page, the yardstick
// of the cold figures. Then one OCR of a 150 by 100 mm rectangle at 220 dpi by the tesseract
// program, and 10,000 pasted build-up lines parsed into rows.
//
// Targets: all readers of a page together cold within 1.3x of the one MuPDF pass; a further
// rectangle of a page already read under 2 ms; 10,000 pasted lines under 50 ms.
//
//   region_text [file.pdf ...]
//
// Without files it reads the sample drawings of MORVALEN_SAMPLES_DIR, else those beside the
// repository; a generated sheet with a build-up text is always added.

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/templates/buildup_reader.h"

#include "bench_support.h"

#include <mupdf/fitz.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kelvoran;

namespace {

constexpr int kRuns = 5;
constexpr int kPairedRuns = 15;
constexpr double kPointsPerMm = 72.0 / 25.4;

double ms_of(const std::function<void()>& work)
{
    const auto start = bench::Clock::now();
    work();
    return bench::ms_since(start);
}

// The median over a few documents each opened just before (not timed): the page is read cold.
double cold_ms(const QByteArray& bytes, const std::function<void(const PdfDocument&)>& work, int runs = kRuns)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const PdfDocument doc = PdfDocument::open(bytes);
        times.push_back(ms_of([&] { work(doc); }));
    }
    return bench::median(times);
}

// The median on a document whose page was read once before; each run asks for a rectangle a hair
// apart from the last, so that no reader answers from what it kept of the one before.
double warm_ms(const std::function<void()>& warm_up, const std::function<void(int)>& work)
{
    warm_up();
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i)
        times.push_back(ms_of([&] { work(i); }));
    return bench::median(times);
}

PdfRect nudged(const PdfRect& rect, int run)
{
    const double d = 0.001 * (run + 1);
    return PdfRect{rect.x0 - d, rect.y0 - d, rect.x1 + d, rect.y1 + d};
}

// Loading the page and one structured-text pass over it, by MuPDF alone with the flags the reader
// uses: what any text reader of the page must pay once.
double mupdf_pass_ms(const QByteArray& bytes, int page_index, int runs = kRuns)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx);
        fz_buffer* buffer =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<std::size_t>(bytes.size()));
        fz_stream* stream = fz_open_buffer(ctx, buffer);
        fz_document* doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
        const auto start = bench::Clock::now();
        fz_page* page = fz_load_page(ctx, doc, page_index);
        fz_stext_options options{};
        options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
        fz_stext_page* text = fz_new_stext_page_from_page(ctx, page, &options);
        times.push_back(bench::ms_since(start));
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
        fz_drop_context(ctx);
    }
    return bench::median(times);
}

std::size_t char_count(const PdfTextBlock& block)
{
    std::size_t n = 0;
    for (const PdfTextLine& line : block.lines)
        n += line.chars.size();
    return n;
}

// Rectangles of at most 150 by 100 points at the top left of the text blocks with the most
// characters, densest first.
std::vector<PdfRect> dense_rects(const PdfPageText& text, std::size_t count)
{
    std::vector<const PdfTextBlock*> blocks;
    for (const PdfTextBlock& block : text.blocks)
        blocks.push_back(&block);
    std::stable_sort(blocks.begin(), blocks.end(), [](const PdfTextBlock* a, const PdfTextBlock* b) {
        return char_count(*a) > char_count(*b);
    });
    std::vector<PdfRect> rects;
    for (const PdfTextBlock* block : blocks) {
        if (rects.size() == count)
            break;
        const PdfRect& box = block->box;
        rects.push_back(PdfRect{box.x0 - 2.0, box.y0 - 2.0, std::min(box.x1, box.x0 + 150.0) + 2.0,
                                std::min(box.y1, box.y0 + 100.0) + 2.0});
    }
    return rects;
}

// A reader without an OCR program, so that the figures are the text path's alone.
PdfWallLayerService text_only_reader()
{
    PdfWallLayerService reader;
    reader.ocr.search_dirs = QStringList{};
    return reader;
}

struct Figures
{
    double mupdf = 0.0;
    double rect_text_cold = 0.0;
    double layers_cold = 0.0;
    double all_cold = 0.0;
    double rect_text_warm = 0.0;
    double layers_warm = 0.0;
};

Figures measure(const QByteArray& bytes, int page_index, const PdfRect& rect, const PdfRect& further)
{
    Figures f;
    f.rect_text_cold =
        cold_ms(bytes, [&](const PdfDocument& doc) { (void)extract_text_from_rect(doc, page_index, rect); });
    f.layers_cold = cold_ms(bytes, [&](const PdfDocument& doc) {
        PdfWallLayerService reader = text_only_reader();
        (void)reader.extract_layers_from_page(doc, page_index, rect);
    });
    // The ratio's two sides taken in turns, so that a busy machine weighs on both alike.
    std::vector<double> passes;
    std::vector<double> all;
    for (int i = 0; i < kPairedRuns; ++i) {
        passes.push_back(mupdf_pass_ms(bytes, page_index, 1));
        all.push_back(cold_ms(
            bytes,
            [&](const PdfDocument& doc) {
                (void)extract_text_from_rect(doc, page_index, rect);
                PdfWallLayerService reader = text_only_reader();
                (void)reader.extract_layers_from_page(doc, page_index, rect);
            },
            1));
    }
    f.mupdf = bench::median(passes);
    f.all_cold = bench::median(all);
    const PdfDocument doc = PdfDocument::open(bytes);
    const auto read_once = [&] { (void)extract_text_from_rect(doc, page_index, rect); };
    f.rect_text_warm = warm_ms(
        read_once, [&](int run) { (void)extract_text_from_rect(doc, page_index, nudged(further, run)); });
    PdfWallLayerService reader = text_only_reader();
    f.layers_warm = warm_ms(read_once, [&](int run) {
        (void)reader.extract_layers_from_page(doc, page_index, nudged(further, run));
    });
    return f;
}

void print_figures(const char* what, const Figures& f)
{
    std::printf(
        "  %-11s mupdf pass %7.2f ms | rect text cold %7.2f warm %6.2f | layers cold %7.2f warm %6.2f | "
        "all cold %7.2f = %.2fx of the pass (target <= 1.30)\n",
        what, f.mupdf, f.rect_text_cold, f.rect_text_warm, f.layers_cold, f.layers_warm, f.all_cold,
        f.mupdf > 0.0 ? f.all_cold / f.mupdf : 0.0);
}

void bench_file(const QString& path, bool& ocr_done)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("%s: cannot be read\n", qPrintable(path));
        return;
    }
    const QByteArray bytes = file.readAll();
    const PdfDocument doc = PdfDocument::open(bytes);
    std::printf("%s: %d page(s)\n", qPrintable(QFileInfo(path).fileName()), doc.page_count());
    for (int page = 0; page < doc.page_count(); ++page) {
        const PdfRect bounds = doc.page_bounds(page);
        const std::shared_ptr<const PdfPageText> text = doc.page_text(page);
        std::size_t chars = 0;
        for (const PdfTextBlock& block : text->blocks)
            chars += char_count(block);
        std::printf(" page %d: %.0f x %.0f pt, %zu text blocks, %zu characters\n", page + 1,
                    bounds.x1 - bounds.x0, bounds.y1 - bounds.y0, text->blocks.size(), chars);
        const std::vector<PdfRect> rects = dense_rects(*text, 2);
        if (!rects.empty()) {
            const PdfRect further = rects.size() > 1 ? rects[1] : rects[0];
            print_figures("small rect", measure(bytes, page, rects[0], further));
        }
        print_figures("whole page", measure(bytes, page, bounds, bounds));

        if (!ocr_done) {
            ocr_done = true;
            const double cx =
                rects.empty() ? (bounds.x0 + bounds.x1) / 2.0 : rects[0].x0 + 75.0 * kPointsPerMm;
            const double cy =
                rects.empty() ? (bounds.y0 + bounds.y1) / 2.0 : rects[0].y0 + 50.0 * kPointsPerMm;
            const PdfRect region{cx - 75.0 * kPointsPerMm, cy - 50.0 * kPointsPerMm, cx + 75.0 * kPointsPerMm,
                                 cy + 50.0 * kPointsPerMm};
            TesseractOcr ocr;
            const QString program = ocr.find_program();
            if (program.isEmpty()) {
                std::printf("  OCR: no tesseract program found; not measured\n");
            } else {
                OcrResult result;
                const double ms = ms_of([&] { result = ocr.read_region(doc, page, region, 220.0, 0); });
                std::printf(
                    "  OCR of a 150 x 100 mm rectangle at 220 dpi (%s): %.0f ms, %lld characters%s%s\n",
                    qPrintable(program), ms, static_cast<long long>(result.text.size()),
                    result.ok() ? "" : ", ", qPrintable(result.note));
            }
        }
    }
}

// A sheet of its own with a build-up printed among other text, so that the figures exist without the
// sample drawings and the reader finds rows.
QByteArray generated_sheet()
{
    PdfPageSpec spec;
    spec.media_box = PdfRect{0.0, 0.0, 1190.0, 842.0};
    spec.helvetica = true;
    QByteArray content = "BT /F1 9 Tf ";
    double y = 800.0;
    const char* lines[] = {"VS-1 Valissein",    "1. Kipsplaat 2x12,5 mm",  "2. Mineraalvill 150 mm",
                           "3. CW150 samm 600", "4. Tuuletokkeplaat 9 mm", "5. Puitlaudis 22 mm"};
    for (const char* line : lines) {
        content += "1 0 0 1 60 " + QByteArray::number(y) + " Tm (" + QByteArray(line) + ") Tj ";
        y -= 12.0;
    }
    for (int row = 0; row < 60; ++row) {
        for (int col = 0; col < 8; ++col) {
            content += "1 0 0 1 " + QByteArray::number(300 + col * 110) + " " +
                       QByteArray::number(800 - row * 12) + " Tm (Room " + QByteArray::number(row * 8 + col) +
                       " 12.5 m2) Tj ";
        }
    }
    content += "ET";
    spec.content = content;
    return write_simple_pdf({spec});
}

void bench_pasted_lines()
{
    const char* kinds[] = {"Kipsplaat 2x12,5 mm",           "Mineraalvill 150 mm", "CW100 samm 600",
                           "Killustik fr 16/32 200 mm",     "Liiv 100-150 mm",     "Asfalt 5 cm",
                           "Puitkarkass 50x150 c/c 600 mm", "(nt 2 kihti)"};
    QString text = QStringLiteral("Valissein\n");
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("%1. %2\n").arg(i + 1).arg(QString::fromUtf8(kinds[i % 8]));
    const PdfWallLayerService reader;
    std::size_t rows = 0;
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i)
        times.push_back(ms_of([&] { rows = reader.build_from_text(text).size(); }));
    std::printf("10,000 pasted lines: %.2f ms (target < 50 ms), %zu rows\n", bench::median(times), rows);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::print_header("region_text");
    QTemporaryDir out_dir;
    const QStringList files = bench::plan_files_and_generated(
        app.arguments().mid(1), out_dir, QStringLiteral("generated-buildup.pdf"), generated_sheet());
    bool ocr_done = false;
    for (const QString& path : files)
        bench_file(path, ocr_done);
    bench_pasted_lines();
    return 0;
}
