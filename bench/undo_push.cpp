// How long an undo push takes on a large take-off: a project of 50,000 measurements (12 points
// each) over 500 items, one measurement moved between pushes as a measuring tool does once per
// finished measurement, then an Undo and a Redo. The push is what a user waits for after every
// finished measurement; the history is full (50 snapshots) for most of the run. Then the same with
// the site plan of bench/earthwork_plan (4,000 earthworks), 500 of them moved between pushes as a
// move on the plan does.
//
// Run from the build folder: bench/undo_push [measurements] [pushes]
// HOME is pointed at a temporary folder, so no user file is touched.

#include "bench_support.h"
#include "earthwork_site.h"
#include "kelvoran/project/undo_history.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace kelvoran;

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;

void build_takeoff(ProjectState& state, int measurement_count, int item_count)
{
    const QString pdf = QStringLiteral("embedded://Plan.pdf#0123456789ab");
    state._pdf_state.order = {pdf};
    state._pdf_state.set_scale(pdf, 48.0);
    state.current_pdf = pdf;
    for (int i = 0; i < item_count; ++i) {
        Item item;
        item.name = QStringLiteral("Kiht %1 põrand").arg(i);
        item.typ = i % 3 == 0 ? QStringLiteral("Wall") : QStringLiteral("Area");
        item.unit = QStringLiteral("m²");
        item.evs_code = QStringLiteral("%1").arg(100 + i);
        state.items.push_back(item);
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<double> position(0.0, 5000.0);
    for (int i = 0; i < measurement_count; ++i) {
        Measurement m;
        m.id = i + 1;
        m.item_idx = i % item_count;
        m.pdf_path = pdf;
        m.typ = state.items[static_cast<std::size_t>(m.item_idx)].typ;
        for (int p = 0; p < 12; ++p)
            m.points.push_back({position(random), position(random)});
        m.value = position(random);
        state.measurements.push_back(std::move(m));
    }
    state._next_measurement_id = measurement_count + 1;
}

void build_site(ProjectState& state)
{
    const QString pdf = QStringLiteral("embedded://Site.pdf#0123456789ab");
    state._pdf_state.order = {pdf};
    state._pdf_state.set_scale(pdf, 100.0);
    state.current_pdf = pdf;
    bench::fill_earthwork_site(state, pdf, 100.0);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    bench::print_header("undo_push");
    const int measurements = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int pushes = argc > 2 ? std::atoi(argv[2]) : 60;

    ProjectState state;
    build_takeoff(state, measurements, 500);

    std::vector<double> push_ms;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> pick(0, measurements - 1);
    for (int i = 0; i < pushes; ++i) {
        const auto start = Clock::now();
        push_undo_snapshot(state, QStringLiteral("Add polygon / polyline"));
        push_ms.push_back(ms_since(start));
        // The edit the snapshot was taken for.
        state.measurements[static_cast<std::size_t>(pick(random))].points[0].x += 1.0;
    }
    const auto undo_start = Clock::now();
    const bool undone = undo(state).has_value();
    const double undo_ms = ms_since(undo_start);
    const auto redo_start = Clock::now();
    const bool redone = redo(state).has_value();
    const double redo_ms = ms_since(redo_start);

    std::printf("take-off: %d measurements of 12 points, 500 items; %d pushes (history of %zu)\n",
                measurements, pushes, kUndoHistoryLimit);
    std::printf("push:  first %.1f ms, median %.1f ms, slowest %.1f ms\n", push_ms.front(), median(push_ms),
                *std::max_element(push_ms.begin(), push_ms.end()));
    std::printf("undo:  %.1f ms, redo %.1f ms\n", undo_ms, redo_ms);

    ProjectState site;
    build_site(site);
    std::vector<double> site_push_ms;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        push_undo_snapshot(site, QStringLiteral("Move earthworks"));
        site_push_ms.push_back(ms_since(start));
        // The move the snapshot was taken for: 500 areas, a different run of them each time.
        for (int k = 0; k < 500; ++k) {
            auto& e = site.earthworks[2000 + static_cast<std::size_t>((i * 97 + k) % 2000)];
            for (Point& p : e.points)
                p.x += 25.0;
        }
    }
    const auto site_undo_start = Clock::now();
    const bool site_undone = undo(site).has_value();
    const double site_undo_ms = ms_since(site_undo_start);
    std::printf("site plan: 4,000 earthworks, 500 moved between 20 pushes\n");
    std::printf("push:  first %.1f ms, median %.1f ms, slowest %.1f ms   (aim: a small part of a 100 ms move)\n",
                site_push_ms.front(), median(site_push_ms),
                *std::max_element(site_push_ms.begin(), site_push_ms.end()));
    std::printf("undo:  %.1f ms\n", site_undo_ms);
    return undone && redone && site_undone ? 0 : 1;
}
