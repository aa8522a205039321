// How long the plan takes to draw a dense take-off: 20,000 measurements over 200 items on four
// pages, 5,000 of them on the page shown (areas with and without holes, walls with footprints,
// lines, counts, openings, cut-outs), drawn into the real window's scene offscreen. Prints the
// best, the median and the worst of 20 runs of: the rebuild with the opacity pass in label mode "all" (a
// heavy page, so focus labels only) and in mode "tools" with all ten tools (5,000 labels, no limit); the pass
// alone, with nothing changed and after a highlight change; one single redraw; hiding one item. Beside each
// stands its yardstick.
//
//   bench/plan_graphics

#include "bench_support.h"
#include "plan_graphics_generator.h"

#include "kelvoran/measuring/measurement_labels.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/ui/measuring/measurement_controls.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

using bench::Clock;
constexpr int kRuns = 20;

struct Figures
{
    double best = 0.0;
    double median = 0.0;
    double worst = 0.0;
};

Figures time_runs(const std::function<void(int)>& prepare, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        prepare(i);
        // The event loop runs between two actions of the user: the scene polishes and indexes
        // what the last one drew.
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back()};
}

// A target of 0: the figure has none.
void report(const char* what, const Figures& f, double target_ms)
{
    if (target_ms <= 0.0) {
        std::printf("%-52s best %8.2f  median %8.2f ms  worst %8.2f ms  (no target)\n", what, f.best,
                    f.median, f.worst);
        return;
    }
    std::printf("%-52s best %8.2f  median %8.2f ms  worst %8.2f ms  (target %.0f ms: %s)\n", what, f.best,
                f.median, f.worst, target_ms, f.median <= target_ms ? "met" : "NOT met");
}

int label_count(const KelvoranQt& win)
{
    int labels = 0;
    for (const auto& [id, graphics] : win._graphics_by_mid) {
        for (const QGraphicsItem* g : graphics)
            labels += measurement_graphics::is_label_graphic(g);
    }
    return labels;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    if (qEnvironmentVariableIsSet("NOINDEX"))
        win.scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    std::vector<PdfPageSpec> pages(4, PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 600 780 l S"});
    const QString key =
        add_pdf_bytes(win._pdf_state, write_simple_pdf(pages), QStringLiteral("Dense.pdf")).key;
    win._pdf_state.set_scale(key, 50.0);
    const bench::PlanGraphicsShape shape;
    bench::fill_plan_graphics_takeoff(win, key, shape);
    pdf_view::load_pdf_page(win, key, 0);
    // The page's measurements drawn to the end, as after the window's first turns.
    measurement_graphics::finish_page_rebuild(win);
    std::printf("take-off: %d measurements, %d items, %d pages, %zu drawn on the page shown\n",
                shape.measurements, shape.items, shape.pages, win._graphics_by_mid.size());

    const auto redraw = [&win] { measurement_graphics::redraw_page_measurements(win); };
    const auto nothing = [](int) {};

    win._measurement_label_mode = QStringLiteral("all");
    win._highlight_item_indices = {3};
    report("rebuild + pass, mode all (heavy page, focus labels)", time_runs(nothing, redraw), 150.0);
    std::printf("  labels drawn: %d\n", label_count(win));
    win._highlight_item_indices.clear();

    win._measurement_label_mode = QStringLiteral("tools");
    for (const auto& entry : measurement_labels::label_tool_entries())
        win._measurement_label_tools.insert(entry.key);
    report("rebuild + pass, mode tools, all ten tools", time_runs(nothing, redraw), 300.0);
    std::printf("  labels drawn: %d\n", label_count(win));

    const auto pass = [&win] { measurement_graphics::restore_item_opacities(win); };
    report("opacity pass, nothing changed", time_runs(nothing, pass), 10.0);
    report("opacity pass after a highlight change",
           time_runs([&win, &shape](int i) { win._highlight_item_indices = {i % shape.items}; }, pass), 10.0);
    win._highlight_item_indices.clear();

    int single = 0;
    for (std::size_t i = 0; i < win.measurements.size(); ++i) {
        if (win.measurements[i].page_index == 0 && win.measurements[i].typ == QLatin1String("Area")) {
            single = static_cast<int>(i);
            break;
        }
    }
    report(
        "single redraw of one area",
        time_runs(nothing, [&win, single] { measurement_graphics::redraw_single_measurement(win, single); }),
        2.0);

    const std::uint64_t hidden = win.items[5].uid();
    const auto hide_runs = [&win, hidden] {
        return time_runs(
            [&win, hidden](int i) {
                if (i % 2 == 0)
                    win._hidden_item_ids.insert(hidden);
                else
                    win._hidden_item_ids.erase(hidden);
                sync_hidden_indices_from_ids(win);
            },
            [&win] { measurement_controls::apply_measurement_visibility_fast(win); });
    };
    // The quick redraw repaints the plan view at once: the painting of the whole page is in it.
    report("hiding one item, mode tools (5,000 labels)", hide_runs(), 0.0);
    win._measurement_label_mode = QStringLiteral("all");
    report("hiding one item, mode all (heavy page)", hide_runs(), 0.0);
    return 0;
}
