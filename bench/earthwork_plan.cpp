// The earthworks on the plan in the real window offscreen: 2,000 earthworks of every kind on the page
// shown (a quarter of the excavations net over strippings, slopes on every pit) among 2,000 level
// marks, at 100 scene units per metre. Each figure, the best of several runs, beside its aim:
//  - the redraw of the page's earthworks, every graphic made anew (aim: under 150 ms), and the same
//    redraw when nothing changed;
//  - the live label of a level-mode pit being drawn, one pointer move (aim: under 5 ms);
//  - the earthwork tree rebuilt (aim: under 30 ms);
//  - one step of the move and of the rotation preview with 500 earthworks selected (aim: under
//    5 ms each), and the move of those 500 applied, recalculated and drawn again (the records alone
//    are timed by bench/earthworks), with the tree's part of it. The 500 are selected on the plan
//    in Select mode and moved by the Move command, as a user moves them: the selection made since
//    the last redraw is part of what every earthwork's look depends on;
//  - copying 500 of them and pasting them on the page, with the redraw that follows.
// The move and the paste put right the rows and graphics of the earthworks they touched alone; each
// is checked against a full refill of the same list, and the benchmark fails when they differ.
// Each step in the window ends with the events it posted for the event loop (the scene polishes and
// indexes new graphics there), as it would before the user sees the result; the refreshes that
// wait on a timer (the summaries) are timed on their own. The earthworks' change notice is also
// broken down by the window parts it reaches.
//
//   bench/earthwork_plan

#include "bench_support.h"
#include "earthwork_rows.h"
#include "earthwork_site.h"

#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsScene>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

constexpr double kScale = 100.0;

QGraphicsScene* g_scene = nullptr;

// A step in the window, with the events it posted and the graphics it took off the scene, whose
// removal the window spreads over the turns of the event loop after it: all of the step's work.
std::function<void()> settled(std::function<void()> work)
{
    return [work = std::move(work)] {
        work();
        QCoreApplication::sendPostedEvents();
        earthwork_graphics::finish_retired(g_scene);
    };
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("earthwork_plan");
    KelvoranQt win;
    g_scene = win.scene;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    PdfPageSpec page;
    page.content = "0 0 m 600 780 l S";
    const QString key =
        add_pdf_bytes(win.pdf_section()._pdf_state, write_simple_pdf({page}), QStringLiteral("site.pdf")).key;
    win.pdf_section()._pdf_state.set_scale(key, kScale);
    win.pdf_section().current_pdf = key;
    win.pdf_section().current_page = 0;
    win.scene->setSceneRect(0, 0, 40000, 30000);
    bench::fill_earthwork_site(win, key, kScale);
    // Listed and drawn, as a project opened with them would be.
    announce(win, Change::EarthworksChanged);
    // What start-up left for the event loop (the first budget refresh) is not part of any figure.
    QCoreApplication::processEvents();

    const double redraw =
        bench::best_ms(5, settled([&] { earthwork_graphics::rebuild_graphics(win, true); }));
    std::size_t graphics = 0;
    for (const auto& entry : win._earthwork_graphics_by_id)
        graphics += static_cast<std::size_t>(entry.second.size());
    std::printf("%-58s %10.2f ms   aim < 150 ms (%zu graphics)\n",
                "redraw of 2,000 earthworks and 2,000 marks", redraw, graphics);
    const double same = bench::best_ms(5, settled([&] { earthwork_graphics::rebuild_graphics(win); }));
    std::printf("%-58s %10.2f ms   (every graphic kept)\n", "the same redraw, nothing changed", same);

    // A pit in bottom-level mode, three corners placed, the pointer at the fourth.
    win._earthwork_tool = QStringLiteral("excavation");
    if (win.earth_depth_mode_combo != nullptr)
        win.earth_depth_mode_combo->setCurrentIndex(
            win.earth_depth_mode_combo->findData(QStringLiteral("bottom_level")));
    if (win.earth_depth_spin != nullptr)
        win.earth_depth_spin->setValue(97.0);
    PointList points = bench::site_rect(10000, 8000, 4000, 3000);
    double shift = 0.0;
    QString text;
    const double label = bench::best_ms(20, [&] {
        shift += 1.0;
        points[2].x = 14000 + shift;
        text = earthwork_tools::preview_text(win, ToolMode::EarthworkPolygon, points, kScale);
    });
    std::printf("%-58s %10.2f ms   aim < 5 ms (\"%s\")\n", "live label of a level-mode pit, one move", label,
                text.toUtf8().constData());

    const double tree = bench::best_ms(5, settled([&] { earthwork_tree::rebuild_items_list(win); }));
    std::printf("%-58s %10.2f ms   aim < 30 ms (%d rows)\n", "earthwork tree rebuilt", tree,
                win.earth_items_list != nullptr ? win.earth_items_list->topLevelItemCount() : 0);

    std::set<int> chosen;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (!e.kind.endsWith(QLatin1String("_level")) && chosen.size() < 500)
            chosen.insert(e.id);
    }
    // As a user moves them: in Select mode, the 500 chosen on the plan (as a window rectangle
    // selects them, without a redraw), then the Move command on that choice.
    win.mode = ToolMode::Select;
    earthwork_graphics::rebuild_graphics(win);
    for (const int id : chosen)
        earthwork_selection::set_graphics_selected(win, id, true);
    clipboard_controller::start_move_selected_measurements(win);
    if (win._move_earthwork_ids != chosen) {
        std::fprintf(stderr, "FAILED: the Move command did not take the 500 selected earthworks\n");
        return 1;
    }
    double step = 0.0;
    const double move_step = bench::best_ms(20, [&] {
        step += 3.0;
        clipboard_controller::preview_move_selection(win, QPointF(step, step / 2));
    });
    std::printf("%-58s %10.2f ms   aim < 5 ms\n", "move preview step, 500 earthworks", move_step);
    const double applied =
        bench::best_ms(1, settled([&] { clipboard_controller::apply_move_selection(win, QPointF(50, 25)); }));
    std::printf("%-58s %10.2f ms   aim < 100 ms (recalculated, rows and graphics of the moved)\n",
                "move of 500 earthworks applied", applied);
    if (!bench::same_as_full_refill(win, "move"))
        return 1;
    // The tree's part of an edit's notice: the rows of the 500 moved put right, and the same with
    // every earthwork's row read again, as the tree did before it was told the ids.
    const double tree_by_ids =
        bench::best_ms(5, settled([&] { earthwork_tree::update_items_list(win, &chosen); }));
    const double tree_all = bench::best_ms(5, settled([&] { earthwork_tree::update_items_list(win); }));
    std::printf("%-58s %10.2f ms   (every row read: %.2f ms)\n", "earthwork tree put right after the move",
                tree_by_ids, tree_all);
    // What every earthwork edit's notice costs on this page (table, tree, level ranges, redraw).
    std::vector<std::pair<QString, double>> parts;
    bench::Clock::time_point part_start;
    const auto close_part = [&] {
        if (!parts.empty())
            parts.back().second += bench::ms_since(part_start);
    };
    win._change_notices.observer = [&](const QString& name, Change) {
        close_part();
        parts.emplace_back(name, 0.0);
        part_start = bench::Clock::now();
    };
    const double notice = bench::best_ms(3, settled([&] {
                                             parts.clear();
                                             announce(win, Change::EarthworksChanged);
                                             close_part();
                                         }));
    win._change_notices.observer = nullptr;
    std::printf("%-58s %10.2f ms   (every row and graphic, as after an undo)\n",
                "the earthworks' change notice alone", notice);
    for (const auto& [name, ms] : parts)
        std::printf("  %-56s %10.2f ms   (the last notice)\n", name.toUtf8().constData(), ms);
    clipboard_controller::start_live_rotate(win, {}, chosen);
    win._rotate_base = QPointF(20000, 15000);
    win._rotate_reference = QPointF(21000, 15000);
    double angle = 0.0;
    const double turn_step = bench::best_ms(20, [&] {
        angle += 0.01;
        clipboard_controller::preview_rotate_selection(win, angle);
    });
    std::printf("%-58s %10.2f ms   aim < 5 ms\n", "rotation preview step, 500 earthworks", turn_step);
    clipboard_controller::cancel_transform_tool(win);

    const double clipboard = bench::best_ms(1, settled([&] {
                                                earthwork_selection::copy_ids(win, chosen);
                                                earthwork_selection::paste(win);
                                            }));
    std::printf("%-58s %10.2f ms   aim < 150 ms (with the page recalculated and drawn)\n",
                "copy and paste of 500 earthworks in the window", clipboard);
    if (!bench::same_as_full_refill(win, "paste"))
        return 1;
    // The undo step that a move or a paste pushes before it changes anything, with 500 earthworks
    // moved since the step before.
    std::vector<double> pushes;
    for (int run = 0; run < 6; ++run) {
        for (EarthworkMeasurement& e : win.takeoff_section().earthworks) {
            if (chosen.count(e.id) != 0) {
                for (Point& p : e.points)
                    p.x += 10.0;
            }
        }
        const auto push_start = bench::Clock::now();
        state_controller::push_undo(win, QStringLiteral("Move"));
        pushes.push_back(bench::ms_since(push_start));
    }
    std::printf("%-58s %10.2f ms   (median of 6, slowest %.2f ms; %zu earthworks)\n",
                "undo step pushed, 500 earthworks moved since the last", bench::median(pushes),
                *std::max_element(pushes.begin(), pushes.end()), win.takeoff_section().earthworks.size());
    const double summaries = bench::best_ms(3, settled([&] { win._refresh_summaries_now(); }));
    std::printf("%-58s %10.2f ms   (once, %d ms after the last edit)\n", "the summaries that follow edits",
                summaries, timer_delay::SUMMARY_MS);
    return 0;
}
