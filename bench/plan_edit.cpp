// How fast the plan answers the editing commands on a dense take-off: 20,000 measurements over 200
// items on four pages, 5,000 of them on the page shown (the take-off of bench/plan_graphics), in the
// real window offscreen. Prints, beside each yardstick: a pick (the measurement at a point, and the
// graphic under it) at 10,000 random points, median and 99th percentile; a window and a crossing
// rectangle over the whole page, the matching alone and the selection finished with its outlines;
// the live rotation of 500 measurements per mouse move and its placing click; the live move of 500
// per mouse move and its placing click; copying and pasting 500; deleting 1,000 selected, the
// autosave aside.
//
//   bench/plan_edit

#include "bench_support.h"
#include "plan_graphics_window.h"

#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/measuring/measurement_rect.h"
#include "kelvoran/measuring/measurement_transform.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

using bench::Clock;
namespace cc = clipboard_controller;
namespace sc = selection_controller;

// With 20 runs the 99th percentile falls on the slowest run, so in those rows p99 and worst are
// the same figure; only the rows with thousands of runs tell the two apart.
constexpr int kRuns = 20;

// Milliseconds over one series of runs. The zeros are what an empty series reports.
struct Figures
{
    double median = 0.0;
    double p99 = 0.0;
    double worst = 0.0;
};

// Takes the times by value, since it sorts them: the percentiles are then plain positions in the
// sorted copy, and the caller's order is left alone.
Figures figures_of(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    // Must come before the lines below: with no times, size() - 1 would wrap round to a huge index
    // and back() would have nothing to read.
    if (times.empty())
        return {};
    // Nearest rank, less one for the zero-based index: 10,000 times give ceil(9900) - 1 = 9899,
    // leaving 100 slower ones above it; 20 give ceil(19.8) - 1 = 19, the last. The min keeps the
    // index inside the vector.
    const std::size_t p99 =
        std::min(times.size() - 1, static_cast<std::size_t>(std::ceil(times.size() * 0.99)) - 1);
    // For an even count this is the upper of the two middle times, not their mean: index 10, the
    // eleventh, of 20.
    return {times[times.size() / 2], times[p99], times.back()};
}

// Runs prepare (untimed, with the event loop let run as between two actions of the user), then step.
Figures time_runs(int runs, const std::function<void(int)>& prepare, const std::function<void(int)>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare(i);
        // Events posted by prepare, or by the step before it, are handled here, before the clock
        // starts. What a step merely posts for later is therefore not in its own time.
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        step(i);
        times.push_back(bench::ms_since(start));
    }
    return figures_of(std::move(times));
}

// Prints all three figures but judges only one against the target: p99 when p99_target is set,
// else the median. A target of zero or less prints the row without a verdict.
void report(const char* what, const Figures& f, double target_ms, bool p99_target = false)
{
    const double measured = p99_target ? f.p99 : f.median;
    if (target_ms <= 0.0) {
        std::printf("%-56s median %8.3f ms  p99 %8.3f ms  worst %8.3f ms  (no target)\n", what, f.median,
                    f.p99, f.worst);
        return;
    }
    std::printf("%-56s median %8.3f ms  p99 %8.3f ms  worst %8.3f ms  (target %s %.1f ms: %s)\n", what,
                f.median, f.p99, f.worst, p99_target ? "p99" : "median", target_ms,
                measured <= target_ms ? "met" : "NOT met");
}

// The first count ids of the page shown.
std::set<int> page_ids(const KelvoranQt& win, std::size_t count)
{
    std::set<int> ids;
    // Goes by record order, so the same records give the same ids on every call. A page with fewer
    // than count measurements gives all it has.
    for (const Measurement& m : win.takeoff_section().measurements) {
        // Tested before the insert, so the set never exceeds count and a count of 0 gives an empty
        // set.
        if (ids.size() >= count)
            break;
        if (m.page_index == win.pdf_section().current_page &&
            m.pdf_path == win.pdf_section().current_pdf.value_or(QString()))
            ids.insert(m.id);
    }
    return ids;
}

// Marks the given ids and clears nothing first; a caller wanting exactly these must start from an
// empty selection.
void select(KelvoranQt& win, const std::set<int>& ids)
{
    for (const int id : ids)
        sc::set_measurement_graphics_selected(win, id, true);
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first so that it is in place when QApplication starts and, locals being destroyed
    // in reverse order, outlives both the application and the window.
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("plan_edit");

    KelvoranQt win;
    // An empty autosave keeps saving out of every timed step.
    win._run_guarded_autosave = [](KelvoranQt&) {};
    // Answers in place of a message box, which would wait for a user who isn't there. The deletion
    // at the end swaps in a Yes.
    win.prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                              QMessageBox::StandardButton) { return QMessageBox::No; };
    win.show();
    const bench::PlanGraphicsShape shape;
    const QString key = bench::show_plan_graphics_takeoff(win, shape);
    std::printf("take-off: %d measurements, %d items, %d pages, %zu drawn on the page shown\n",
                shape.measurements, shape.items, shape.pages, win._graphics_by_mid.size());

    // ---- Picks at random points of the page.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> px(0.0, shape.width);
    std::uniform_real_distribution<double> py(0.0, shape.height);
    std::vector<Point> points(10000);
    // The seed is fixed, so repeated runs with the same standard library pick at the same points.
    // The braces also fix the order of the draws: x first, then y.
    for (Point& p : points)
        p = {px(random), py(random)};
    const PickScope scope = sc::pick_scope(win);
    const auto nothing = [](int) {};
    // As a click picks: through the window's index of the page, built by the first pick.
    const Figures picks = time_runs(static_cast<int>(points.size()), nothing,
                                    [&](int i) { (void)sc::pick_at(win, points[i]); });
    report("pick: measurement at a point (10,000 points)", picks, 0.2);
    report("pick: the same, its 99th percentile", picks, 2.0, true);
    // The comparison for the index: the first 2,000 of the same points, each answered by a pass
    // over the whole take-off.
    report("pick: the same by a look at every measurement",
           time_runs(2000, nothing,
                     [&](int i) {
                         (void)measurement_at_point(win.takeoff_section().measurements,
                                                    win.takeoff_section().items, scope, points[i]);
                     }),
           0.0);
    // The index is a temporary, so each time covers building it and destroying it again.
    report("pick: the page's index built anew",
           time_runs(kRuns, nothing,
                     [&](int) {
                         (void)PickIndex(win.takeoff_section().measurements, scope.pdf_path,
                                         scope.page_index);
                     }),
           0.0);
    report(
        "pick: graphic under the point (item_at, 2,000 points)",
        time_runs(2000, nothing, [&](int i) { (void)sc::item_at(win, QPointF(points[i].x, points[i].y)); }),
        0.2);

    // ---- Rectangles over the whole page.
    const SelectRect page{-10.0, -10.0, shape.width + 10.0, shape.height + 10.0};
    // Window first, crossing second, so the count printed after the loop belongs to the crossing
    // rectangle.
    for (const bool crossing : {false, true}) {
        report(crossing ? "rectangle: crossing over the page, matching"
                        : "rectangle: window over the page, matching",
               time_runs(kRuns, nothing,
                         [&](int) {
                             int matched = 0;
                             for (const Measurement& m : win.takeoff_section().measurements) {
                                 // The page is checked first, so the geometry test runs only for
                                 // measurements of the page shown.
                                 if (m.pdf_path == key && m.page_index == 0 &&
                                     measurement_matches_rect(m, page, crossing))
                                     ++matched;
                             }
                             (void)matched;
                         }),
               5.0);
        // Clearing is in the untimed part, so each run selects from nothing. The last run's
        // selection stays, to be counted below.
        report(crossing ? "rectangle: crossing, finished with its outlines"
                        : "rectangle: window, finished with its outlines",
               time_runs(
                   kRuns, [&](int) { win.scene->clearSelection(); },
                   [&](int) { sc::finish_rect_select(win, page, crossing); }),
               250.0);
    }
    std::printf("  selected by the last rectangle: %zu\n", sc::current_selected_measurement_ids(win).size());
    win.scene->clearSelection();
    measurement_graphics::redraw_page_measurements(win);

    // ---- Rotation by three clicks of 500 measurements.
    const std::set<int> five_hundred = page_ids(win, 500);
    // Base, reference and mode are set by hand, leaving only the angle to be given. The unused int
    // lets it serve as a prepare step.
    const auto start_rotation = [&](int) {
        cc::start_live_rotate(win, five_hundred);
        win._rotate_base = QPointF(600, 800);
        win._rotate_reference = QPointF(900, 800);
        win.mode = ToolMode::RotateSelectionTarget;
    };
    // One live rotation serves all 50 previews, whose angles grow from 0.01 to 0.50 so that no two
    // moves ask for the same picture.
    start_rotation(0);
    report("rotation preview of 500 per mouse move",
           time_runs(50, nothing, [&](int i) { cc::preview_rotate_selection(win, 0.01 * (i + 1)); }), 5.0);
    // Each placing gets a freshly started rotation, but nothing turns the measurements back
    // between runs.
    report("rotation: the placing click (undo step, records, redraw)",
           time_runs(kRuns, start_rotation, [&](int) { cc::apply_rotate_selection(win, 0.3); }), 200.0);

    // What the placing click spends its time on.
    {
        std::vector<double> undo, records, bare_copy, values, redraw, page_redraw, notices;
        // Each round does the parts one after another on the live take-off, restarting t before
        // each, and the turns of 0.1 add up over the five rounds.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            auto t = Clock::now();
            state_controller::push_undo(win, QStringLiteral("Rotate measurements"));
            undo.push_back(bench::ms_since(t));
            t = Clock::now();
            transform_measurements(win, five_hundred, turn_map({600, 800}, 0.1), UnlinkedCutouts::Bind);
            records.push_back(bench::ms_since(t));
            // The same 500 records copied and turned, and nothing more: the floor of the step.
            t = Clock::now();
            {
                // The inner block ends before the clock is read, so freeing the copies counts too,
                // as does looking up every measurement's id in the set.
                std::vector<Measurement> copies;
                copies.reserve(five_hundred.size());
                for (const Measurement& m : win.takeoff_section().measurements) {
                    if (five_hundred.count(m.id) > 0)
                        copies.push_back(m);
                }
                const PointMap turn = turn_map({600, 800}, 0.1);
                for (Measurement& m : copies) {
                    for (Point& p : m.points)
                        p = turn(p);
                }
                if (copies.size() != five_hundred.size())
                    std::printf("  (the copy missed records)\n");
            }
            bare_copy.push_back(bench::ms_since(t));
            t = Clock::now();
            item_flow_seams(win)._recompute_measurements_values(win);
            values.push_back(bench::ms_since(t));
            t = Clock::now();
            measurement_graphics::redraw_measurements(win, five_hundred);
            redraw.push_back(bench::ms_since(t));
            t = Clock::now();
            // Not part of the click: the whole page's redraw is timed only to compare with
            // redrawing the 500.
            item_flow_seams(win)._rebuild_measurement_graphics(win);
            page_redraw.push_back(bench::ms_since(t));
            t = Clock::now();
            announce(win, Change::MeasurementsChanged);
            notices.push_back(bench::ms_since(t));
        }
        // The arguments follow the sentence, not the order of measuring: the notices come before
        // the page's redraw. All are doubles, so the compiler wouldn't notice a swap.
        std::printf(
            "  of which: undo step %.1f ms, records %.1f ms (a bare copy of the same 500 records, turned: "
            "%.2f ms), values %.1f ms, redraw of the 500 %.1f ms, change notices %.1f ms (medians; the "
            "whole page's redraw would take %.1f ms)\n",
            bench::median(undo), bench::median(records), bench::median(bare_copy), bench::median(values),
            bench::median(redraw), bench::median(notices), bench::median(page_redraw));
    }

    // ---- Move by two clicks of 500.
    const auto start_move = [&](int) {
        cc::start_live_move(win, five_hundred);
        win._move_start = QPointF(600, 800);
        win.mode = ToolMode::MoveSelectionTarget;
    };
    start_move(0);
    report("move preview of 500 per mouse move",
           time_runs(50, nothing, [&](int i) { cc::preview_move_selection(win, QPointF(i, i * 0.5)); }), 0.0);
    // x alternates between -3 and 3, starting at -3, while y stays 2.
    report("move: the placing click (undo step, records, redraw)",
           time_runs(kRuns, start_move,
                     [&](int i) { cc::apply_move_selection(win, QPointF(i % 2 ? 3 : -3, 2)); }),
           0.0);

    // ---- Copy and paste of 500 (the question answered No).
    report("copy 500 to the clipboard",
           time_runs(kRuns, nothing, [&](int) { cc::copy_ids_to_clipboard(win, five_hundred); }), 0.0);
    // Marks where pasted records begin. The pastes below use what the copy runs above left on the
    // clipboard.
    const std::size_t before_paste = win.takeoff_section().measurements.size();
    report("paste 500 (undo step, records, redraw)",
           time_runs(
               5,
               [&](int) {
                   // Cuts off the previous paste, which relies on pasted records being appended at
                   // the end; before the first run it removes nothing. The redraw then brings the
                   // graphics back in line with the records.
                   win.takeoff_section().measurements.resize(before_paste);
                   measurement_graphics::redraw_page_measurements(win);
               },
               [&](int) { cc::paste_measurements(win); }),
           0.0);
    // Prepare runs only before a step, so the fifth paste is still there and must be removed
    // before the deletion takes its copy of the records.
    win.takeoff_section().measurements.resize(before_paste);
    measurement_graphics::redraw_page_measurements(win);

    // ---- Deleting 1,000 selected.
    const std::vector<Measurement> kept = win.takeoff_section().measurements;
    report("delete 1,000 selected (autosave aside)",
           time_runs(
               5,
               [&](int) {
                   // Puts back what the last run deleted, so every run deletes the same 1,000. The
                   // order matters: records, then their graphics, then the selection, which is
                   // made on those graphics.
                   win.takeoff_section().measurements = kept;
                   measurement_graphics::redraw_page_measurements(win);
                   select(win, page_ids(win, 1000));
                   win.prompts.question = [](QWidget*, const QString&, const QString&,
                                             QMessageBox::StandardButtons,
                                             QMessageBox::StandardButton) { return QMessageBox::Yes; };
               },
               [&](int) { sc::delete_selected_measurements(win); }),
           300.0);
    return 0;
}
