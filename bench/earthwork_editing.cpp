// Editing earthworks in the real window offscreen: the shared site of 2,000 earthworks and 2,000
// level marks (bench/earthwork_site.h) with 18,000 more marks, 20,000 in all, at 100 scene units per
// metre. Each figure, the best of several runs where the step can be repeated, beside its aim:
//  - one handle drag step of an excavation (aim: under 10 ms) and the release that puts right the
//    rows and graphics of what the drag touched (aim: under 50 ms);
//  - one slope-side toggle and one kerb-edge toggle with their previews (aim: under 5 ms each);
//  - the level-range table refreshed (aim: under 10 ms);
//  - deleting 10,000 marks by level range, and 500 chosen earthworks (aim: under 200 ms each, the
//    undo step included);
//  - an excavation of 100,000 vertices, the whole of it in a view of 1,200 by 800 pixels: entering
//    vertex edit (aim: under 1 s) and one drag step (aim: under 50 ms), and the longest turn of the
//    event loop in the 50 ms after a step, before the next mouse move (aim: under 50 ms).
// Each step ends with the events it posted for the event loop, as it would before the user sees it.
// After the release and the delete, the table and the tree are checked against a full refill of the
// same list; the benchmark fails when they differ.
//
//   bench/earthwork_editing

#include "bench_support.h"
#include "screen_shots.h"
#include "earthwork_rows.h"
#include "earthwork_site.h"

#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_editing.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_sides.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <set>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

constexpr double kScale = 100.0;

std::function<void()> settled(std::function<void()> work)
{
    return [work = std::move(work)] {
        work();
        QCoreApplication::sendPostedEvents();
    };
}

void row(const char* what, double ms, const char* aim)
{
    std::printf("%-58s %10.2f ms   %s\n", what, ms, aim);
}

// What a step left for the event loop: the graphics it took off the scene, removed a slice a turn.
// The longest turn is what the window is held for after the step; the sum is the removal's whole.
void drain_retired(const KelvoranQt& win, const char* what)
{
    int turns = 0;
    double longest = 0.0;
    double all = 0.0;
    const std::size_t graphics = earthwork_graphics::retired_pending(win.scene);
    while (earthwork_graphics::retired_pending(win.scene) > 0 && turns < 1000000) {
        const auto start = bench::Clock::now();
        QCoreApplication::processEvents();
        const double ms = bench::ms_since(start);
        longest = std::max(longest, ms);
        all += ms;
        ++turns;
    }
    std::printf("  %-56s %10.2f ms   aim < 50 ms a turn (%zu graphics, %d turns, %.2f ms in all)\n", what,
                longest, graphics, turns, all);
}

// The scene's earthwork graphics are those of the registry, of earthworks still listed, and no
// other graphic is left in it beside them once the removal is done.
bool graphics_as_registered(const KelvoranQt& win, std::optional<std::size_t> others, const char* step)
{
    std::set<const QGraphicsItem*> registered;
    std::set<int> listed;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
        listed.insert(e.id);
    for (const auto& [id, graphics] : win._earthwork_graphics_by_id) {
        if (listed.count(id) == 0 && !graphics.isEmpty()) {
            std::printf("FAILED: after the %s the graphics of earthwork %d, no longer listed, are drawn\n",
                        step, id);
            return false;
        }
        for (const QGraphicsItem* g : graphics)
            registered.insert(g);
    }
    std::size_t tagged = 0;
    const QList<QGraphicsItem*> items = win.scene->items();
    for (const QGraphicsItem* item : items) {
        if (earthwork_graphics::owner_of(item)) {
            ++tagged;
            if (registered.count(item) == 0) {
                std::printf("FAILED: after the %s an earthwork graphic outside the registry is left\n", step);
                return false;
            }
        }
    }
    if (tagged != registered.size() ||
        (others && static_cast<std::size_t>(items.size()) != registered.size() + *others)) {
        std::printf("FAILED: after the %s the scene holds %lld graphics, %zu tagged, the registry %zu\n",
                    step, static_cast<long long>(items.size()), tagged, registered.size());
        return false;
    }
    return true;
}

// The graphics in the scene that are no earthwork's.
std::size_t untagged_graphics(const KelvoranQt& win)
{
    std::size_t count = 0;
    for (const QGraphicsItem* item : win.scene->items())
        count += !earthwork_graphics::owner_of(item);
    return count;
}

int first_of_kind(const KelvoranQt& win, const char* kind)
{
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (e.kind == QLatin1String(kind))
            return e.id;
    }
    return -1;
}

QGraphicsItem* first_handle(KelvoranQt& win)
{
    return win._edit_handles.isEmpty() ? nullptr : win._edit_handles.front();
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    bench::ScreenShots::choose_platform();
    QApplication app(argc, argv);
    bench::print_header("earthwork_editing");
    KelvoranQt win;
    const bench::ScreenShots shots(win);
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.prompts.text = [](QWidget*, const QString&, const QString&, const QString& preset) {
        return std::optional<QString>(preset);
    };
    win.prompts.list_entry = [](QWidget*, const QString&, const QString&, const QStringList&, int) {
        return std::optional<int>(0);
    };
    PdfPageSpec page;
    page.content = "0 0 m 600 780 l S";
    const QString key =
        add_pdf_bytes(win.pdf_section()._pdf_state, write_simple_pdf({page}), QStringLiteral("site.pdf")).key;
    win.pdf_section()._pdf_state.set_scale(key, kScale);
    win.pdf_section().current_pdf = key;
    win.pdf_section().current_page = 0;
    win.scene->setSceneRect(0, 0, 40000, 30000);
    bench::fill_earthwork_site(win, key, kScale);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(0.0, 38000.0);
    std::uniform_real_distribution<double> y(0.0, 28000.0);
    std::uniform_real_distribution<double> level(99.0, 101.0);
    for (int i = 0; i < 18000; ++i) {
        EarthworkMeasurement m;
        m.id = win.takeoff_section()._next_earthwork_id++;
        m.kind = i % 2 == 0 ? QStringLiteral("existing_level") : QStringLiteral("planned_level");
        m.pdf_path = key;
        m.points = {{x(random), y(random)}};
        (i % 2 == 0 ? m.existing_level : m.planned_level) = level(random);
        win.takeoff_section().earthworks.push_back(std::move(m));
    }
    announce(win, Change::EarthworksChanged);
    QCoreApplication::processEvents();

    // A drag of one corner of the first excavation.
    const int pit = first_of_kind(win, "excavation");
    earthwork_selection::enter_edit_mode(win, pit);
    double shift = 0.0;
    QPointF corner = first_handle(win)->pos();
    const double step =
        bench::best_ms(20, settled([&] {
                           shift += 5.0;
                           win._drag_handle = first_handle(win);
                           earthwork_editing::drag_move(win, nullptr, corner + QPointF(shift, shift));
                       }));
    row("one handle drag step", step, "aim < 10 ms");
    const double release = bench::best_ms(3, settled([&] {
                                              win._drag_handle = first_handle(win);
                                              earthwork_editing::drag_release(win, nullptr, corner);
                                          }));
    row("the drag's release (the rows of what it touched)", release, "aim < 50 ms");
    if (!bench::same_as_full_refill(win, "drag's release"))
        return 1;

    // Slope sides of the pit and kerbs of the first road, one toggle each with its preview.
    earthwork_selection::enter_edit_mode(win, pit);
    earthwork_sides::start_slope_side_selection(win);
    const double slope =
        bench::best_ms(20, settled([&] { earthwork_sides::toggle_slope_side_at(win, corner); }));
    row("one slope-side toggle with its preview", slope, "aim < 5 ms");
    earthwork_sides::finish_slope_side_selection(win, false);
    earthwork_sides::start_edge_selection(win, first_of_kind(win, "road"));
    const double edge =
        bench::best_ms(20, settled([&] { earthwork_sides::toggle_edge_at(win, QPointF(0, 0)); }));
    std::printf("%-58s %10.2f ms   aim < 5 ms (%s)\n", "one kerb-edge toggle with its preview", edge,
                win._earthwork_edge_select_id ? "road in edge choice" : "no road chosen");
    earthwork_sides::finish_edge_selection(win, false);

    const double ranges = bench::best_ms(10, [&] { earthwork_controller::refresh_level_ranges(win); });
    std::printf("%-58s %10.2f ms   aim < 10 ms (%d rows)\n", "level-range table refreshed, 20,000 marks",
                ranges, win.earth_level_table->rowCount());

    // Every range of the existing marks: 10,000 of them.
    QTableWidget* table = win.earth_level_table;
    table->clearSelection();
    for (int r = 0; r < table->rowCount(); ++r) {
        if (QTableWidgetItem* cell = table->item(r, 1))
            cell->setSelected(true);
    }
    const std::size_t before = win.takeoff_section().earthworks.size();
    const std::size_t others = untagged_graphics(win);
    const double marks =
        bench::best_ms(1, settled([&] { earthwork_editing::delete_selected_level_ranges(win); }));
    std::printf("%-58s %10.2f ms   aim < 200 ms (%zu deleted)\n", "10,000 existing marks deleted by range",
                marks, before - win.takeoff_section().earthworks.size());
    drain_retired(win, "their graphics taken off, longest turn after");
    if (!graphics_as_registered(win, others, "marks' delete"))
        return 1;

    // 500 earthworks chosen in the table.
    win.earth_table->clearSelection();
    const int last = std::min(500, win.earth_table->rowCount()) - 1;
    win.earth_table->setRangeSelected(
        QTableWidgetSelectionRange(0, 0, last, win.earth_table->columnCount() - 1), true);
    const std::size_t listed = win.takeoff_section().earthworks.size();
    const double deleted = bench::best_ms(1, settled([&] {
                                              earthwork_editing::delete_selected_earthworks(
                                                  win, earthwork_editing::DeleteSource::List);
                                          }));
    std::printf("%-58s %10.2f ms   aim < 200 ms (%zu deleted)\n", "500 chosen earthworks deleted", deleted,
                listed - win.takeoff_section().earthworks.size());
    drain_retired(win, "their graphics taken off, longest turn after");
    if (!bench::same_as_full_refill(win, "delete") || !graphics_as_registered(win, std::nullopt, "delete"))
        return 1;

    // A round excavation of 100,000 vertices, 200 m across.
    EarthworkMeasurement big;
    big.id = win.takeoff_section()._next_earthwork_id++;
    big.kind = QStringLiteral("excavation");
    big.name = QStringLiteral("Big pit");
    big.pdf_path = key;
    big.depth = 2.0;
    big.slope_angle = 45.0;
    for (int i = 0; i < 100000; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 100000.0;
        big.points.push_back({20000 + 10000 * std::cos(a), 15000 + 10000 * std::sin(a)});
    }
    win.takeoff_section().earthworks.push_back(big);
    announce(win, Change::EarthworksChanged);
    QCoreApplication::processEvents();
    // The whole pit in a view of 1,200 by 800 pixels, as the user would see it to drag a vertex.
    win.show();
    win.view->setFixedSize(1200, 800);
    QCoreApplication::processEvents();
    win.view->fitInView(QRectF(9000, 4000, 22000, 22000), Qt::KeepAspectRatio);
    QCoreApplication::processEvents();
    const double enter =
        bench::best_ms(2, settled([&] { earthwork_selection::enter_edit_mode(win, big.id); }));
    std::printf("%-58s %10.2f ms   aim < 1000 ms (%lld handles)\n",
                "vertex edit entered, 100,000-vertex excavation", enter,
                static_cast<long long>(win._edit_handles.size()));
    corner = first_handle(win)->pos();
    shift = 0.0;
    // The best of three: each step moves the drawn outline of 100,000 vertices and repaints it.
    const double big_step =
        bench::best_ms(3, settled([&] {
                           shift += 5.0;
                           win._drag_handle = first_handle(win);
                           earthwork_editing::drag_move(win, nullptr, corner + QPointF(shift, 0));
                       }));
    row("one drag step, 100,000-vertex excavation", big_step, "aim < 50 ms");
    // What the window does between two steps of a drag: the next mouse move comes within a frame
    // or two, so the event loop runs for 50 ms after each step; the longest of its turns then
    // holds that move back (the best of three steps).
    double between = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        shift += 5.0;
        win._drag_handle = first_handle(win);
        earthwork_editing::drag_move(win, nullptr, corner + QPointF(shift, 0));
        QCoreApplication::sendPostedEvents();
        double longest = 0.0;
        const auto window = bench::Clock::now();
        while (bench::ms_since(window) < 50.0) {
            const auto start = bench::Clock::now();
            QCoreApplication::processEvents();
            longest = std::max(longest, bench::ms_since(start));
        }
        between = std::min(between, longest);
    }
    row("  the event loop's longest turn in the 50 ms after a step", between, "aim < 50 ms");
    // The same step before the view repaints the outline it moved: what the step itself costs.
    const double unpainted = bench::best_ms(3, [&] {
        shift += 5.0;
        win._drag_handle = first_handle(win);
        earthwork_editing::drag_move(win, nullptr, corner + QPointF(shift, 0));
    });
    row("  the same step without the view's repaint", unpainted, "");
    QCoreApplication::sendPostedEvents();
    win._drag_handle = nullptr;
    return 0;
}
