// Auto Vector in the real window, offscreen, with its flags on:
//  - the longest event-loop gap while the 100,000-path sheet is read for a sample (the page's
//    drawings and text on the worker, the progress box on the GUI thread; target under 50 ms),
//    and the bytes the shared drawings cache then holds;
//  - 120 Linears, 1,000 Counts and 120 Areas committed into a project of 20,000 measurements (one
//    batch, one undo step each; targets under 100, 200 and 150 ms), the whole-page searches of
//    lines and counts included;
//  - 140 symbol icons from the 100,000-path sheet beside one render of that page at the scene
//    zoom (target under 1x).
//
//   bench/auto_vector_window [measurements]

#include "auto_vector_sheet.h"
#include "bench_support.h"
#include "synthetic_project.h"

#include "kelvoran/auto/auto_vector.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/auto_area_controller.h"
#include "kelvoran/ui/auto/auto_rooms_state.h"
#include "kelvoran/ui/auto/auto_vector_controller.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QTableWidgetItem>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace kelvoran;
using namespace kelvoran::ui;
namespace av = kelvoran::ui::auto_vector_controller;

namespace {

// Runs work from the event loop and gives its time and the longest gap between two turns of the
// loop meanwhile.
std::pair<double, double> with_gaps(QApplication& app, const std::function<void()>& work)
{
    double longest = 0.0;
    auto last_turn = bench::Clock::now();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = bench::Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last_turn).count());
        last_turn = now;
    });
    bool finished = false;
    double total = 0.0;
    ticker.start();
    QTimer::singleShot(0, &app, [&] {
        const auto begin = bench::Clock::now();
        work();
        total = bench::ms_since(begin);
        finished = true;
    });
    while (!finished)
        app.processEvents(QEventLoop::AllEvents, 5);
    ticker.stop();
    return {total, longest};
}

// The sheet of the commits: 120 brown lines and 1,000 red squares of 14 points (a quarter of a
// metre at 1:50) on an A1 page.
QByteArray commit_sheet()
{
    QByteArray c = "0.6 0.4 0.2 RG 0.7 w ";
    for (int i = 0; i < 120; ++i)
        c += "40 " + bench::num(40 + 13.0 * i) + " m 400 " + bench::num(40 + 13.0 * i) + " l S\n";
    c += "1 0 0 rg ";
    for (int i = 0; i < 1000; ++i)
        c += bench::num(500 + (i % 50) * 36.0) + " " + bench::num(40 + (i / 50) * 40.0) + " 14 14 re f\n";
    PdfPageSpec page;
    page.media_box = PdfRect{0, 0, 2384, 1684};
    page.content = c;
    return write_simple_pdf({page});
}

std::size_t held_bytes(const std::vector<PdfDrawing>& drawings)
{
    std::size_t bytes = drawings.capacity() * sizeof(PdfDrawing);
    for (const PdfDrawing& d : drawings)
        bytes += d.items.capacity() * sizeof(PathItem);
    return bytes;
}

int add_item(KelvoranQt& win, const char* name, const char* typ)
{
    Item item;
    item.name = QString::fromLatin1(name);
    item.typ = QString::fromLatin1(typ);
    item.unit = QStringLiteral("m");
    win.takeoff_section().items.push_back(item);
    const int index = static_cast<int>(win.takeoff_section().items.size()) - 1;
    tool_activation::activate_item_index(win, index);
    return index;
}

// The sample: a page rectangle given in page space (y downwards), through its scene rectangle.
void set_sample(KelvoranQt& win, const QString& key, const PdfRect& r)
{
    const QPointF a = pdf_view::pdf_to_scene_point(win, key, win.pdf_section().current_page, r.x0, r.y0);
    const QPointF b = pdf_view::pdf_to_scene_point(win, key, win.pdf_section().current_page, r.x1, r.y1);
    av::handle_auto_vector_legend_rect(win, QRectF(a, b).normalized());
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int measurements = argc > 1 ? std::max(0, std::atoi(argv[1])) : 20000;
    bench::print_header("auto_vector_window");

    FeatureFlags flags;
    flags.set(QStringLiteral("auto_vector"), true);
    flags.set(QStringLiteral("auto_vector_legend"), true);
    KelvoranQt win(flags);
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                              QMessageBox::StandardButton) { return QMessageBox::No; };
    win.prompts.information = [](QWidget*, const QString&, const QString&) {};
    bench::build_project(win, std::max(measurements, 1), 500, 2u << 20);
    // Lines and counts, as the project such a take-off lands in: the synthetic walls and areas
    // are random 12-point outlines whose quantities alone would take minutes to refresh.
    for (Item& item : win.takeoff_section().items)
        item.typ = (&item - win.takeoff_section().items.data()) % 2 == 0 ? QStringLiteral("Linear")
                                                                         : QStringLiteral("Count");
    for (Measurement& m : win.takeoff_section().measurements) {
        m.typ = win.takeoff_section().items[static_cast<std::size_t>(m.item_idx)].typ;
        m.points.resize(m.typ == QLatin1String("Linear") ? 2 : 1);
    }
    announce(win, Change::ItemsChanged | Change::MeasurementsChanged);
    win.show();
    app.processEvents();

    // ---- The 100,000-path sheet read for a sample --------------------------------------------
    const QString big = add_pdf_bytes(win.pdf_section()._pdf_state, bench::generated_sheet(100000),
                                      QStringLiteral("sheet.pdf"))
                            .key;
    pdf_view::load_pdf_page(win, big, 0);
    scale_controller::set_scale_ratio(win, 50.0);
    add_item(win, "Dashed", "Linear");
    app.processEvents();
    const PdfRect page = win.pdf_section()._pdf_state.document(big)->page_bounds(0);
    set_sample(win, big, PdfRect{page.x0, page.y0, page.x0 + page.width() / 4, page.y0 + page.height() / 4});
    std::size_t rows = 0;
    const auto [read_ms, read_gap] = with_gaps(app, [&] { rows = av::linear_style_rows(win).size(); });
    const RoomDrawingsCache::Drawings held = win._auto_rooms->drawings.find(big, 0);
    std::printf(
        "100,000-path sheet read for a sample: %.1f ms, %zu line rows, longest event-loop gap %.1f ms "
        "(aim < 50)\n",
        read_ms, rows, read_gap);
    std::printf("  drawings cache: %zu page(s), %zu path items, %.1f MB held\n",
                win._auto_rooms->drawings.page_count(), win._auto_rooms->drawings.item_count(),
                held ? held_bytes(*held) / 1048576.0 : 0.0);

    // ---- 140 symbol icons ---------------------------------------------------------------------
    if (held) {
        std::vector<PdfDrawing> symbols;
        for (const PdfDrawing& d : *held)
            if (drawing_has_fill(d) && symbols.size() < 140)
                symbols.push_back(d);
        const double render_ms = bench::best_ms(
            2, [&] { (void)win.pdf_section()._pdf_state.document(big)->render(0, win._render_zoom); });
        std::vector<av::SymbolPreview> previews;
        for (const PdfDrawing& d : symbols)
            previews.push_back(av::SymbolPreview{{d}, QStringLiteral("s")});
        // The chooser's way: all icons from one replay of the page.
        std::vector<QImage> together;
        const double icons_ms = bench::best_ms(2, [&] {
            together.clear();
            for (QTableWidgetItem* icon : av::symbol_preview_items(win, previews)) {
                together.push_back(icon->icon().pixmap(150, 78).toImage());
                delete icon;
            }
        });
        // Each icon rendered on its own, as the pixels the joint replay must give.
        std::vector<QImage> alone;
        const double alone_ms = bench::best_ms(1, [&] {
            alone.clear();
            for (const PdfDrawing& d : symbols) {
                QTableWidgetItem* icon = av::symbol_preview_item(win, {d}, QStringLiteral("s"));
                alone.push_back(icon->icon().pixmap(150, 78).toImage());
                delete icon;
            }
        });
        std::size_t differing = 0;
        for (std::size_t i = 0; i < together.size() && i < alone.size(); ++i)
            differing += together[i] == alone[i] ? 0 : 1;
        std::printf(
            "  %zu symbol icons %.1f ms, page render at the scene zoom %.1f ms: x render %.2f (aim < 1); "
            "one icon at a time %.1f ms (x render %.2f); %zu icon(s) differ from their own render\n",
            symbols.size(), icons_ms, render_ms, icons_ms / std::max(render_ms, 1e-3), alone_ms,
            alone_ms / std::max(render_ms, 1e-3), differing);
    }

    // ---- Commits into the large project --------------------------------------------------------
    const QString sheet =
        add_pdf_bytes(win.pdf_section()._pdf_state, commit_sheet(), QStringLiteral("commits.pdf")).key;
    pdf_view::load_pdf_page(win, sheet, 0);
    scale_controller::set_scale_ratio(win, 50.0);
    app.processEvents();
    // The page is read once beforehand: the figures are the searches and the commits.
    add_item(win, "Skirting", "Linear");
    (void)av::linear_style_rows(win);
    LineStyle brown{Rgb{153, 102, 51}, 0.7, QString(), QString()};
    const std::size_t before_lines = win.takeoff_section().measurements.size();
    av::CreatedLines lines;
    const auto [lines_ms, lines_gap] =
        with_gaps(app, [&] { lines = av::create_auto_linear_from_stroke_styles(win, {brown}); });
    std::printf("120 Linears into %zu measurements: %.1f ms (aim < 100), %d made, %zu stored, gap %.1f ms\n",
                before_lines, lines_ms, lines.created,
                win.takeoff_section().measurements.size() - before_lines, lines_gap);

    add_item(win, "Sockets", "Count");
    PdfDrawing square;
    square.kind = PdfDrawing::Kind::Fill;
    square.color = {1.0f, 0.0f, 0.0f};
    PathItem r;
    r.op = PathOp::Rect;
    r.rect = PdfRect{0, 0, 14, 14};
    square.items.push_back(r);
    square.bounds = r.rect;
    const QString signature =
        *count_signature(square, win._render_zoom, scale_for(win.pdf_section()._pdf_state, sheet));
    const std::size_t before_counts = win.takeoff_section().measurements.size();
    av::CreatedCounts counts;
    const auto [counts_ms, counts_gap] =
        with_gaps(app, [&] { counts = av::create_auto_counts_from_signatures(win, {signature}); });
    std::printf("1,000 Counts into %zu measurements: %.1f ms (aim < 200), %d made, gap %.1f ms\n",
                before_counts, counts_ms, counts.created, counts_gap);
    std::printf("  status: %s\n", qPrintable(win.lbl_status->text()));

    // 120 Areas, one batch: the finisher's work, the batch's drawing, one summary refresh.
    add_item(win, "Floor", "Area");
    std::vector<PointList> outlines;
    for (int i = 0; i < 120; ++i) {
        const QPointF a =
            pdf_view::pdf_to_scene_point(win, sheet, 0, 500 + (i % 12) * 60.0, 900 + (i / 12) * 60.0);
        outlines.push_back(
            {{a.x(), a.y()}, {a.x() + 100, a.y()}, {a.x() + 100, a.y() + 100}, {a.x(), a.y() + 100}});
    }
    const std::size_t before_areas = win.takeoff_section().measurements.size();
    int areas = 0;
    const auto [areas_ms, areas_gap] = with_gaps(app, [&] {
        areas = auto_area_controller::auto_area_commit_polygons(win, outlines, QStringLiteral("bench"));
    });
    std::printf("120 Areas into %zu measurements: %.1f ms (aim < 150), %d stored, gap %.1f ms\n",
                before_areas, areas_ms, areas, areas_gap);
    return 0;
}
