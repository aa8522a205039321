// The construction table reader of "Import auto from PDF" on regions of real sheets: the words of
// the rectangle and the templates read from them, for the title block region (the densest text of
// the sheet's right edge) and for the whole page, cold (a document just opened, the page's text
// read first) and warm (the page's text already read); and a generated sheet holding a table of
// twelve construction types of thirty layers each.
//
// Target: each region read under 50 ms, cold.
//
//   table_reader [samples folder]
//
// Without an argument it reads the sample drawings of MORVALEN_SAMPLES_DIR, else those of
// ../shared/samples/plans.

#include "kelvoran/auto/construction_import.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/templates/buildup_reader.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <functional>
#include <vector>

using namespace kelvoran;

namespace {

constexpr int kRuns = 7;
constexpr double kTargetMs = 50.0;

// The reader as the window runs it after the drag. Returns the number of templates.
std::size_t read_construction_tables(const PdfDocument& doc, int page_index, const PdfRect& rect)
{
    AutoTemplateServices services;
    services.default_unit_for_type = [](const QString& type) {
        return default_unit_label_for_system(QStringLiteral("metric"), type);
    };
    services.classification = QStringLiteral("EVS");
    const std::vector<PdfWord> words = rect_words(*doc.page_text(page_index), rect);
    return auto_construction_templates_from_words(words, rect.x0, rect.x1,
                                                  [&services](const QString& code, const QStringList& lines) {
                                                      return auto_construction_template_from_lines(
                                                          code, lines, services);
                                                  })
        .size();
}

// A sheet of 17 by 11 inches with a table of twelve wall types, thirty numbered layers each.
QByteArray construction_table_sheet()
{
    QString content;
    for (int column = 0; column < 12; ++column) {
        const double x = 40.0 + 95.0 * column;
        double y = 760.0;
        const auto line = [&](const QString& text) {
            content += QStringLiteral("BT /F1 6 Tf 1 0 0 1 %1 %2 Tm (%3) Tj ET ").arg(x).arg(y).arg(text);
            y -= 9.0;
        };
        line(QStringLiteral("Wall type %1").arg(column + 1));
        line(QStringLiteral("VS-%1").arg(column + 1));
        for (int layer = 1; layer <= 30; ++layer)
            line(QStringLiteral("%1. Layer %2 %3 mm c/c 600").arg(layer).arg(layer * 7).arg(10 + layer));
    }
    PdfPageSpec page;
    page.media_box = PdfRect{0.0, 0.0, 1224.0, 792.0};
    page.content = content.toLatin1();
    page.helvetica = true;
    return write_simple_pdf({page});
}

struct Region
{
    const char* name;
    PdfRect rect;
};

bool report(const QString& sheet, const QByteArray& bytes)
{
    const PdfDocument probe = PdfDocument::open(bytes);
    const PdfRect page = probe.page_bounds(0);
    const std::vector<Region> regions = {
        {"title block", PdfRect{page.x0 + page.width() * 0.75, page.y0, page.x1, page.y1}},
        {"whole page", page},
    };
    bool ok = true;
    for (const Region& region : regions) {
        std::vector<double> cold;
        std::size_t templates = 0;
        for (int i = 0; i < kRuns; ++i) {
            const PdfDocument doc = PdfDocument::open(bytes);
            cold.push_back(bench::timed([&] { templates = read_construction_tables(doc, 0, region.rect); }));
        }
        const PdfDocument doc = PdfDocument::open(bytes);
        (void)read_construction_tables(doc, 0, region.rect);
        std::vector<double> warm;
        for (int i = 0; i < kRuns; ++i)
            warm.push_back(bench::timed([&] { (void)read_construction_tables(doc, 0, region.rect); }));
        const std::size_t words = rect_words(*doc.page_text(0), region.rect).size();
        const double cold_ms = bench::median(cold);
        const bool met = cold_ms < kTargetMs;
        ok = ok && met;
        std::printf(
            "%-24s %-12s words %5zu  cold %7.2f ms  warm %7.2f ms  templates %3zu  (target < %.0f ms: %s)\n",
            qPrintable(sheet), region.name, words, cold_ms, bench::median(warm), templates, kTargetMs,
            met ? "met" : "MISSED");
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::print_header("table_reader");
    const QString samples = argc > 1 ? QString::fromLocal8Bit(argv[1]) : bench::sample_plans_dir();
    bool ok = true;
    const QStringList sheets = QDir(samples).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    if (sheets.isEmpty())
        std::printf("no sample drawings at %s; the generated sheet only\n", qPrintable(samples));
    for (const QString& name : sheets) {
        QFile file(QDir(samples).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ok = report(name, file.readAll()) && ok;
    }
    ok = report(QStringLiteral("generated table sheet"), construction_table_sheet()) && ok;
    return ok ? 0 : 1;
}
