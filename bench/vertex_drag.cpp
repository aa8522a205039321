// How long one mouse move of a vertex drag takes on a dense take-off: the project of
// bench/plan_graphics (20,000 measurements over 200 items, 5,000 of them on the page shown) in the
// real window offscreen, one measurement in vertex edit and its handle moved 200 times, through the
// window's press, move and release handlers. Prints the median and the 99th percentile of the moves
// of an area, a wall and a cut-out whose parent's hole follows, the press (its undo step) and the
// release, beside the yardstick of a move.
//
//   bench/vertex_drag

#include "bench_support.h"
#include "plan_graphics_generator.h"

#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_handlers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

constexpr int kMoves = 200;
constexpr double kMoveTargetMs = 8.0;

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

void send(KelvoranQt& win, QEvent::Type type, const QPointF& scene)
{
    const QPointF local = win.view->mapFromScene(scene);
    const QPointF global = win.view->viewport()->mapToGlobal(local);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, global, button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(win.view->viewport(), &event);
}

int first_of(const KelvoranQt& win, const char* typ, bool with_holes)
{
    for (std::size_t i = 0; i < win.takeoff_section().measurements.size(); ++i) {
        const Measurement& m = win.takeoff_section().measurements[i];
        if (m.page_index == 0 && m.typ == QLatin1String(typ) && m.holes.has_value() == with_holes)
            return static_cast<int>(i);
    }
    return -1;
}

void drag_report(KelvoranQt& win, const char* what, int index)
{
    if (index < 0) {
        std::printf("%-44s (none on the page)\n", what);
        return;
    }
    const int id = win.takeoff_section().measurements[static_cast<std::size_t>(index)].id;
    vertex_controller::_enter_edit_mode(win, id);
    const Point start = win.takeoff_section().measurements[static_cast<std::size_t>(index)].points.front();
    QCoreApplication::processEvents();

    auto begin = bench::Clock::now();
    send(win, QEvent::MouseButtonPress, QPointF(start.x, start.y));
    const double press = bench::ms_since(begin);
    if (win._drag_handle == nullptr) {
        std::printf("%-44s the press grabbed no handle\n", what);
        return;
    }
    std::vector<double> moves;
    moves.reserve(kMoves);
    for (int i = 0; i < kMoves; ++i) {
        const QPointF to(start.x + (i % 20) * 0.7, start.y - (i % 13) * 0.9);
        begin = bench::Clock::now();
        send(win, QEvent::MouseMove, to);
        moves.push_back(bench::ms_since(begin));
    }
    begin = bench::Clock::now();
    send(win, QEvent::MouseButtonRelease, QPointF(start.x, start.y));
    const double release = bench::ms_since(begin);
    const double median = percentile(moves, 0.5);
    std::printf("%-44s move median %6.2f ms  p99 %6.2f ms  (target %.0f ms: %s)\n", what, median,
                percentile(moves, 0.99), kMoveTargetMs, median <= kMoveTargetMs ? "met" : "NOT met");
    std::printf("%-44s press (undo step) %7.2f ms  release %7.2f ms  (no target)\n", "", press, release);
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("vertex_drag");

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    std::vector<PdfPageSpec> pages(4, PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 600 780 l S"});
    const QString key =
        add_pdf_bytes(win.pdf_section()._pdf_state, write_simple_pdf(pages), QStringLiteral("Dense.pdf")).key;
    win.pdf_section()._pdf_state.set_scale(key, 50.0);
    const bench::PlanGraphicsShape shape;
    bench::fill_plan_graphics_takeoff(win, key, shape);

    // One cut-out of the page made the hole 0 of an area with holes, as a finished cut-out is.
    const int parent = first_of(win, "Area", true);
    const int cutout = first_of(win, "Cutout", false);
    if (parent >= 0 && cutout >= 0) {
        Measurement& p = win.takeoff_section().measurements[static_cast<std::size_t>(parent)];
        Measurement& c = win.takeoff_section().measurements[static_cast<std::size_t>(cutout)];
        c.points = p.holes->front();
        c.cutout_parent_mid = p.id;
        c.cutout_hole_index = 0;
    }
    pdf_view::load_pdf_page(win, key, 0);
    // The page's measurements drawn to the end, as after the window's first turns.
    measurement_graphics::finish_page_rebuild(win);
    win.chk_snap->setChecked(false);
    std::printf("take-off: %d measurements, %d items, %d pages, %zu drawn on the page shown\n",
                shape.measurements, shape.items, shape.pages, win._graphics_by_mid.size());

    drag_report(win, "drag an area's vertex", first_of(win, "Area", false));
    drag_report(win, "drag a wall's vertex", first_of(win, "Wall", false));
    drag_report(win, "drag a cut-out's vertex (parent hole follows)", cutout);
    return 0;
}
