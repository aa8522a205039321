// One click of the Finish Layer tool on a dense page, as the core decides it: the nearest source
// wall, the clicked room, the parts along it cut by crossing walls and footprints, and the opening
// summary of each part. The page holds 5,000 wall pieces of a 0.2 m Wall item (a grid of rooms,
// each side in five pieces), 500 rooms of 4 m by 3 m and 300 wall-footprint Areas 0.3 m wide,
// at 100 units per metre. Aim: under 30 ms a click, the median of clicks in different rooms.
// Then the wall isolation of the tool in the real window (offscreen) over a take-off of 20,000
// measurements, 5,000 of them on the page shown: its begin and its end, one graphics rebuild each.
// Last the Offset tool on the 500 rooms, 0.5 m outside as Areas: the outlines alone, then the
// whole tool in the window (copies, recompute, redraw, selection). Aim: under 200 ms.
//
//   bench/finish_layers

#include "bench_support.h"
#include "plan_graphics_window.h"

#include "kelvoran/finishes/finish_layer_click.h"
#include "kelvoran/finishes/offset_copies.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/ui/finishes/finish_layer_tool.h"
#include "kelvoran/ui/finishes/offset_tool.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kelvoran;

namespace {

constexpr double kScale = 100.0;
constexpr int kColumns = 25;
constexpr int kRows = 20;
constexpr double kRoomW = 400.0;
constexpr double kRoomH = 300.0;
const QString kPdf = QStringLiteral("embedded://plan.pdf#aaaaaaaaaaaa");

void add(ProjectState& state, int item, const char* typ, PointList points)
{
    Measurement m;
    m.id = state._next_measurement_id++;
    m.item_idx = item;
    m.pdf_path = kPdf;
    m.typ = QString::fromLatin1(typ);
    m.points = std::move(points);
    state.measurements.push_back(std::move(m));
}

// Five pieces of the line a-b.
void add_wall_pieces(ProjectState& state, const Point& a, const Point& b)
{
    for (int i = 0; i < 5; ++i) {
        const double t0 = i / 5.0;
        const double t1 = (i + 1) / 5.0;
        add(state, 0, "Wall",
            {{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0},
             {a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1}});
    }
}

void build(ProjectState& state)
{
    state._pdf_state.order.append(kPdf);
    state._pdf_state.set_display_name(kPdf, QStringLiteral("plan.pdf"));
    state._pdf_state.set_scale(kPdf, kScale);
    state.current_pdf = kPdf;
    Item wall;
    wall.name = QStringLiteral("Wall 200");
    wall.typ = QStringLiteral("Wall");
    wall.footprint_thickness = 0.2;
    wall.height = 2.7;
    Item room;
    room.name = QStringLiteral("Room");
    room.typ = QStringLiteral("Area");
    room.area_kind = QStringLiteral("room");
    Item footprint;
    footprint.name = QStringLiteral("Wall width");
    footprint.typ = QStringLiteral("Area");
    footprint.area_kind = QStringLiteral("wall_footprint");
    Item window;
    window.name = QStringLiteral("Window");
    window.typ = QStringLiteral("Count");
    state.items = {wall, room, footprint, window};
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const double x = c * kRoomW;
            const double y = r * kRoomH;
            add(state, 1, "Area", {{x, y}, {x + kRoomW, y}, {x + kRoomW, y + kRoomH}, {x, y + kRoomH}});
        }
    }
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const double x = c * kRoomW;
            const double y = r * kRoomH;
            add_wall_pieces(state, {x, y}, {x + kRoomW, y});
            add_wall_pieces(state, {x, y}, {x, y + kRoomH});
        }
    }
    // 300 footprints 0.3 m wide across walls, and a window in every fourth top wall.
    for (int i = 0; i < 300; ++i) {
        const double x = (i % kColumns) * kRoomW + 200.0;
        const double y = (i / kColumns) * kRoomH;
        add(state, 2, "Area", {{x, y - 60}, {x + 30, y - 60}, {x + 30, y + 60}, {x, y + 60}});
    }
    for (int i = 0; i < kColumns * kRows; i += 4) {
        Measurement m;
        m.id = state._next_measurement_id++;
        m.item_idx = 3;
        m.pdf_path = kPdf;
        m.typ = QStringLiteral("Count");
        m.points = {{(i % kColumns) * kRoomW + 100.0, (i / kColumns) * kRoomH}};
        m.opening_kind = QStringLiteral("window");
        m.opening_width = 1.2;
        m.opening_height = 1.5;
        state.measurements.push_back(std::move(m));
    }
}

void isolation_figures()
{
    using namespace kelvoran::ui;
    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    const bench::PlanGraphicsShape shape;
    bench::show_plan_graphics_takeoff(win, shape);
    win._finish_layer_target_item_id = win.items.front().uid();
    const double begin = bench::timed([&win] { finish_layer_tool::_begin_finish_layer_wall_isolation(win); });
    const std::size_t isolated = win._isolate_item_indices.size();
    const double end = bench::timed([&win] { finish_layer_tool::_end_finish_layer_wall_isolation(win); });
    std::printf("isolation over %d measurements (%zu items isolated): begin %8.2f ms, end %8.2f ms\n",
                shape.measurements, isolated, begin, end);
}

void offset_figures()
{
    using namespace kelvoran::ui;
    ProjectState plain;
    build(plain);
    std::vector<PointList> rooms;
    for (const Measurement& m : plain.measurements) {
        if (m.item_idx == 1)
            rooms.push_back(m.points);
    }
    std::size_t made = 0;
    const double geometry = bench::best_ms(3, [&] {
        made = 0;
        for (const PointList& room : rooms)
            made += finishes::offset_outline_copy(room, 0.5 * kScale, false) ? 1 : 0;
    });
    std::printf("%-40s %9.2f ms for %zu outlines (aim < 200 ms) %s\n", "offset outlines", geometry, made,
                geometry < 200.0 ? "ok" : "OVER");

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    build(win);
    win.current_page = 0;
    measurement_graphics::rebuild_measurement_graphics(win);
    std::vector<int> ids;
    for (const Measurement& m : win.measurements) {
        if (m.item_idx == 1)
            ids.push_back(m.id);
    }
    measurement_graphics::select_measurement_graphics(win, ids);
    win.prompts.list_entry = [](QWidget*, const QString&, const QString& label, const QStringList& entries,
                                int) -> std::optional<int> {
        if (label == QLatin1String("Create offset as:"))
            return static_cast<int>(entries.indexOf(QStringLiteral("Area")));
        if (label == QLatin1String("Side:"))
            return static_cast<int>(entries.indexOf(QStringLiteral("Outside")));
        return 0;
    };
    win.prompts.number = [](QWidget*, const QString&, const QString&, double, double, double, int) {
        return std::optional<double>(0.5);
    };
    win.prompts.text = [](QWidget*, const QString&, const QString&, const QString& preset) {
        return std::optional<QString>(preset);
    };
    const std::size_t before = win.measurements.size();
    const double tool = bench::timed([&win] { offset_tool::offset_selected_measurements(win); });
    std::printf("%-40s %9.2f ms for %zu copies (aim < 200 ms) %s\n", "offset tool in the window", tool,
                win.measurements.size() - before, tool < 200.0 ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("finish_layers");
    ProjectState state;
    build(state);
    QuantityCache cache;
    std::size_t walls = 0;
    for (const Measurement& m : state.measurements)
        walls += m.typ == QLatin1String("Wall") ? 1 : 0;
    std::printf("page: %zu walls, %d rooms, 300 footprints, %zu measurements\n", walls, kRows * kColumns,
                state.measurements.size());
    finishes::FinishToolSettings settings;
    settings.net_basis = true;
    std::vector<double> figures;
    std::size_t parts = 0;
    for (int i = 0; i < 15; ++i) {
        const int c = (i * 7) % kColumns;
        const int r = (i * 3) % kRows;
        const Point click{c * kRoomW + 120.0, r * kRoomH + 40.0};
        figures.push_back(bench::timed([&] {
            const finishes::FinishClickResult result =
                finishes::finish_layer_click(state, cache, click, settings);
            parts += result.parts.size();
        }));
    }
    std::sort(figures.begin(), figures.end());
    const double median = figures[figures.size() / 2];
    std::printf("%-40s %9.2f ms median, %9.2f ms slowest (aim < 30 ms) %s; %zu parts made\n", "one click",
                median, figures.back(), median < 30.0 ? "ok" : "OVER", parts);
    isolation_figures();
    offset_figures();
    return 0;
}
