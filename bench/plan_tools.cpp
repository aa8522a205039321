// How long one preview update per pointer move takes on a busy plan: the rubber segments, the
// rubber line, the preview polygon and the live label, for a wall, a roof, areas of 4 and 200
// points and a finish-layer wall, over a drawing with 5,000 measurement graphics; then moves routed
// through the plan view's filter, each finisher on 5,000 stored measurements, and the undo snapshot
// a finisher takes, on its own, at 5,000 and 20,000 measurements. Offscreen, on
// the real window, on the first floor sample plan when it is beside the repository (a plain scene
// of the same size otherwise). Prints the median and the worst of 2,000 moves beside the 2 ms
// yardstick for the median; the worst is the desktop scheduler's as much as ours.
//
//   bench/plan_tools [samples folder]

#include "bench_support.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/finish_controller.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

using bench::Clock;

Item item_of(const char* name, const char* typ, const char* unit)
{
    Item item;
    item.name = QString::fromLatin1(name);
    item.typ = QString::fromLatin1(typ);
    item.unit = QString::fromLatin1(unit);
    item.height = 2.5;
    item.footprint_thickness = 0.2;
    item.pitch_deg = 30.0;
    return item;
}

PointList ring(const QPointF& centre, double radius, int n)
{
    PointList points;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        points.push_back({centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a)});
    }
    return points;
}

struct Figures
{
    double median = 0.0;
    double worst = 0.0;
};

Figures figures_of(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// The milliseconds of each of n runs of step, with prepare run untimed before each.
Figures time_runs(int n, const std::function<void(int)>& prepare, const std::function<void()>& step)
{
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        prepare(i);
        const auto start = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return figures_of(std::move(times));
}

PointList square_at(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

Measurement stored(int id, int item, const QString& key, PointList points)
{
    return Measurement{id, item, key, 0, QStringLiteral("Area"), std::move(points), 1.0};
}

// n measurements spread over the page, as a project of that size holds them.
void fill_measurements(KelvoranQt& win, const QString& key, const QRectF& page, int item, int n)
{
    win.takeoff_section().measurements.clear();
    for (int i = 0; i < n; ++i) {
        const double x = page.left() + std::fmod(i * 37.0, page.width() - 20.0);
        const double y = page.top() + std::fmod(i * 53.0, page.height() - 20.0);
        win.takeoff_section().measurements.push_back(stored(i + 1, item, key, square_at(x, y, 12.0)));
    }
    win.takeoff_section()._next_measurement_id = n + 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("plan_tools");

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    const QString samples = argc > 1 ? QString::fromLocal8Bit(argv[1]) : bench::sample_plans_dir();
    const QString plan = QDir(samples).filePath(QStringLiteral("house-first-floor.pdf"));
    if (QFile::exists(plan)) {
        const QString key = add_pdf(win.pdf_section()._pdf_state, plan).key;
        pdf_view::load_pdf_page(win, key, 0);
        scale_controller::set_scale_ratio(win, 48.0);
        std::printf("drawing: %s\n", qPrintable(plan));
    } else {
        win.scene->setSceneRect(0, 0, 2448, 1584);
        std::printf("drawing: synthetic (no samples at %s)\n", qPrintable(samples));
    }
    const QRectF page = win.scene->sceneRect();
    // 5,000 drawn measurements: small outlines spread over the page.
    for (int i = 0; i < 5000; ++i) {
        const QPointF at(page.left() + std::fmod(i * 37.0, page.width()),
                         page.top() + std::fmod(i * 53.0, page.height()));
        QPolygonF outline;
        for (const Point& p : ring(at, 6.0, 8))
            outline << QPointF(p.x, p.y);
        win.scene->addPolygon(outline)->setZValue(10);
    }
    Item finish = item_of("Plaster", "Wall", "m2");
    finish.wall_draw_mode = QStringLiteral("finish_layer");
    win.takeoff_section().items = {item_of("Brick", "Wall", "m2"), item_of("Roof", "Roof", "m2"),
                                   item_of("Floor", "Area", "m2"), finish};
    win.prompts.choose = [](QWidget*, const ChoiceBox&) { return 1; };

    struct Case
    {
        const char* what;
        int item;
        int points;
    };
    const Case cases[] = {{"wall (3 points)", 0, 3},
                          {"roof (5 points)", 1, 5},
                          {"area of 4 points", 2, 4},
                          {"area of 200 points", 2, 200},
                          {"finish-layer wall (3 points)", 3, 3}};
    std::printf("one preview update per move, 2,000 moves (yardstick: median under 2 ms)\n");
    for (const Case& c : cases) {
        tool_activation::activate_item_index(win, c.item);
        win._temp_points = ring(page.center(), 300.0, c.points);
        plan_previews::update_poly_preview_fill(win, std::nullopt);
        std::vector<double> times;
        times.reserve(2000);
        for (int i = 0; i < 2000; ++i) {
            const QPointF pointer = page.center() + QPointF(350.0 + (i % 50), 20.0 + (i % 37));
            const auto start = Clock::now();
            plan_previews::update_drawing_preview(win, pointer);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        std::printf("  %-30s median %.3f ms, worst %.3f ms\n", c.what, times[times.size() / 2], times.back());
    }

    // Moves routed as the plan view gets them (the coordinates label, the preview, the live
    // label), while drawing an area over a page of 5,000 measurements.
    const QString key = win.pdf_section().current_pdf.value_or(QStringLiteral("bench"));
    if (!win.pdf_section().current_pdf)
        win.pdf_section().current_pdf = key;
    Item kerb = item_of("Kerb", "Linear", "m");
    Item count = item_of("Sockets", "Count", "pcs");
    Item hole = item_of("Hole", "Cutout", "m2");
    Item gross = item_of("Gross area", "Area", "m2");
    Item room = item_of("Room", "Area", "m2");
    win.takeoff_section().items = {
        item_of("Brick", "Wall", "m2"), item_of("Floor", "Area", "m2"), kerb, count, hole, gross, room};
    const int kFloor = 1;
    // A stored measurement re-sorts the items: they are found again by name.
    const auto index_of = [&win](const char* name) {
        for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
            if (win.takeoff_section().items[i].name == QLatin1String(name))
                return static_cast<int>(i);
        }
        return -1;
    };
    fill_measurements(win, key, page, kFloor, 5000);
    tool_activation::activate_item_index(win, kFloor);
    win._temp_points = ring(page.center(), 300.0, 6);
    plan_previews::update_poly_preview_fill(win, std::nullopt);
    QWidget* viewport = win.view->viewport();
    const Figures moves = time_runs(
        2000, [](int) {},
        [&, i = 0]() mutable {
            const QPoint at = viewport->rect().center() + QPoint(i % 50, (i * 7) % 37);
            ++i;
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        });
    std::printf("moves routed, 2,000 (yardstick: median under 2 ms): median %.3f ms, worst %.3f ms\n",
                moves.median, moves.worst);

    // The finishers on 5,000 measurements. Each figure includes the finisher's undo snapshot,
    // which is timed on its own below; the summary refresh is deferred and not in them.
    std::printf("finishers on 5,000 measurements, 40 runs each (yardstick: under 10 ms without the undo "
                "snapshot)\n");
    const auto finisher = [&](const char* what, const char* item, const std::function<void(int)>& points,
                              const std::function<void()>& finish) {
        fill_measurements(win, key, page, index_of("Floor"), 5000);
        win.history_section()._undo_stack.clear();
        tool_activation::activate_item_index(win, index_of(item));
        const std::size_t before = win.takeoff_section().measurements.size();
        const Figures f = time_runs(40, points, finish);
        std::printf("  %-34s median %.3f ms, worst %.3f ms (%zu stored)\n", what, f.median, f.worst,
                    win.takeoff_section().measurements.size() - before);
    };
    const QPointF c = page.center();
    finisher(
        "wall (3 points)", "Brick", [&](int i) { win._temp_points = ring(c + QPointF(i, 0), 200.0, 3); },
        [&] { finish_controller::_finish_wall(win); });
    finisher(
        "area of 4 points", "Floor", [&](int i) { win._temp_points = ring(c + QPointF(i, 0), 200.0, 4); },
        [&] { finish_controller::_finish_polygon(win); });
    finisher(
        "area of 200 points", "Floor", [&](int i) { win._temp_points = ring(c + QPointF(i, 0), 200.0, 200); },
        [&] { finish_controller::_finish_polygon(win); });
    finisher(
        "line (3 points)", "Kerb", [&](int i) { win._temp_points = ring(c + QPointF(i, 0), 200.0, 3); },
        [&] { finish_controller::_finish_polygon(win); });
    finisher(
        "count", "Sockets", [](int) {}, [&] { finish_controller::_add_count(win, c); });
    // A hole in a base that holds 50 already, each run beside the last.
    finisher(
        "hole in a base with 50 holes", "Hole",
        [&](int i) {
            if (i == 0) {
                Measurement base =
                    stored(900000, index_of("Floor"), key, square_at(c.x() - 600, c.y() - 600, 1200));
                std::vector<PointList> holes;
                for (int h = 0; h < 50; ++h)
                    holes.push_back(square_at(c.x() - 580 + (h % 10) * 40, c.y() - 580 + (h / 10) * 40, 20));
                base.holes = holes;
                win.takeoff_section().measurements.push_back(base);
                win._cutout_base_mid = 900000;
            }
            win.mode = ToolMode::CutoutDraw;
            win._temp_points = square_at(c.x() - 580 + (i % 10) * 40, c.y() + 100 + (i / 10) * 40, 20);
        },
        [&] { finish_controller::_finish_cutout(win); });
    // A room in a gross area, each run in a place of its own.
    finisher(
        "room in a gross area", "Room",
        [&](int i) {
            if (i == 0)
                win.takeoff_section().measurements.push_back(
                    stored(900001, index_of("Gross area"), key, square_at(c.x() - 600, c.y() - 600, 1200)));
            win._temp_points = square_at(c.x() - 580 + (i % 10) * 40, c.y() - 580 + (i / 10) * 40, 30);
        },
        [&] { finish_controller::_finish_polygon(win); });

    std::printf("the undo snapshot alone, 40 runs (yardstick: under 20 ms at 20,000 measurements)\n");
    for (const int n : {5000, 20000}) {
        fill_measurements(win, key, page, index_of("Floor"), n);
        win.history_section()._undo_stack.clear();
        const Figures f = time_runs(
            40, [&](int) { win.takeoff_section().measurements.back().value += 1.0; },
            [&] { state_controller::push_undo(win, QStringLiteral("Add polygon / polyline")); });
        std::printf("  %6d measurements: median %.3f ms, worst %.3f ms\n", n, f.median, f.worst);
    }

    // An opening placed by a press in the opening tool on a Window item that has openings already,
    // over a page of 5,000 measurements: the press (the placement, its link, marker and label, and
    // the re-activation at once) and the two re-activations the event loop runs after 0 and 120 ms,
    // each the same activation.
    std::printf("opening placement on 5,000 measurements, 40 runs (yardstick: press and both "
                "re-activations under 20 ms)\n");
    {
        Item brick = item_of("Brick", "Wall", "m2");
        Item opening = item_of("Window", "Count", "pcs");
        opening.opening_default_kind = QStringLiteral("window");
        opening.opening_default_width = 1.2;
        opening.opening_default_height = 1.5;
        win.takeoff_section().items = {brick, item_of("Floor", "Area", "m2"), opening};
        fill_measurements(win, key, page, 1, 5000);
        Measurement wall = stored(900100, 0, key, {{c.x() - 400, c.y()}, {c.x() + 400, c.y()}});
        wall.typ = QStringLiteral("Wall");
        win.takeoff_section().measurements.push_back(wall);
        win.history_section()._undo_stack.clear();
        item_flow_seams(win)._redraw_single_measurement(
            win, static_cast<int>(win.takeoff_section().measurements.size()) - 1);
        const int window_item = index_of("Window");
        tool_activation::activate_item_index(win, window_item);
        // The first opening makes the item a measured one; the runs place on it from then on.
        win.memory_section()._opening_defaults =
            Json{{"name", "Window"}, {"kind", "window"}, {"main_mode", "m2"}};
        win.mode = ToolMode::Opening;
        const auto press = [&](const QPointF& scene) {
            const QPoint at = win.view->mapFromScene(scene);
            QMouseEvent down(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &down);
            QMouseEvent up(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                           Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &up);
        };
        press(c + QPointF(-300, 8));
        QApplication::processEvents();
        const std::size_t before = win.takeoff_section().measurements.size();
        std::vector<double> presses;
        std::vector<double> reactivations;
        std::vector<double> totals;
        for (int i = 0; i < 40; ++i) {
            auto start = Clock::now();
            press(c + QPointF(-300 + 15 * i, 8));
            const double pressed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const int now_at = index_of("Window");
            double later = 0.0;
            for (int step = 0; step < 2; ++step) {
                start = Clock::now();
                win.active_item_index = now_at;
                win.mode = ToolMode::Opening;
                tool_controller::_activate_item_index(win, now_at, true, false);
                tool_controller::update_cursor(win);
                later += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
            presses.push_back(pressed);
            reactivations.push_back(later / 2.0);
            totals.push_back(pressed + later);
            // The deferred steps the press scheduled run here, untimed (they are the ones timed above).
            QApplication::processEvents();
        }
        const Figures p = figures_of(presses);
        const Figures r = figures_of(reactivations);
        const Figures t = figures_of(totals);
        std::printf("  press                           median %.3f ms, worst %.3f ms (%zu placed)\n",
                    p.median, p.worst, win.takeoff_section().measurements.size() - before);
        std::printf("  one re-activation               median %.3f ms, worst %.3f ms\n", r.median, r.worst);
        std::printf("  press and both re-activations   median %.3f ms, worst %.3f ms\n", t.median, t.worst);
    }
    return 0;
}
