// One click of the Finish Layer tool on a dense page, as the core decides it: the nearest source
// wall, the clicked room, the parts along it cut by crossing walls and footprints, and the opening
// summary of each part. The page holds 5,000 wall pieces of a 0.2 m Wall item (a grid of rooms,
// each side in five pieces), 500 rooms of 4 m by 3 m and 300 wall-footprint Areas 0.3 m wide,
// at 100 units per metre. Aim: under 30 ms a click, the median of clicks in different rooms.
// Then the wall isolation of the tool in the real window (offscreen) over a take-off of 20,000
// measurements, 5,000 of them on the page shown: its begin and its end, one graphics rebuild each.
// Last the Offset tool on the 500 rooms, 0.5 m outside as Areas: the outlines alone, then the
// whole tool in the window (copies, recompute, redraw, selection). Aim: under 200 ms.
// Then Auto Finish Layers on a floor of 200 rooms of 4 m by 5 m in a 20 x 10 grid, with 430 walls
// of 0.2 m and 100 doors, the net basis, all rooms and walls chosen: the geometry (queue, corner
// join, merge, clip; aim under 1.5 s, growing at most about 4.5 times from 50 rooms), and the whole
// run in the window offscreen, creation included (aim for creation alone: under 300 ms).
//
//   bench/finish_layers

#include "bench_support.h"
#include "plan_graphics_window.h"

#include "kelvoran/finishes/auto_finish_layers.h"
#include "kelvoran/finishes/finish_layer_click.h"
#include "kelvoran/finishes/offset_copies.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/finishes/auto_finish_controller.h"
#include "kelvoran/ui/finishes/finish_layer_tool.h"
#include "kelvoran/ui/finishes/offset_tool.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/walls/neighbour_search.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace kelvoran;

namespace {

constexpr double kScale = 100.0;
// The grid is sized in page units: column 3 starts at x = 3 * 400 = 1200, which is 12 m at kScale.
// Fields such as footprint_thickness, height and opening_width hold metres instead, so a length
// taken from them needs kScale before it can be added to a point.
constexpr int kColumns = 25;
constexpr int kRows = 20;
constexpr double kRoomW = 400.0;
constexpr double kRoomH = 300.0;
const QString kPdf = QStringLiteral("embedded://plan.pdf#aaaaaaaaaaaa");

// `item` is a position in state.items, not an id, and it is stored without a check. The order in
// which a builder fills the item list therefore decides what each measurement belongs to.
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
        // The divisor must be a double, since i / 5 in whole numbers would be 0 for every piece.
        // The end of one piece and the start of the next come from the same expression, so they
        // meet exactly: from x = 0 to 400, piece 1 runs from 80 to 160 and piece 2 starts at 160.
        const double t0 = i / 5.0;
        const double t1 = (i + 1) / 5.0;
        add(state, 0, "Wall",
            {{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0},
             {a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1}});
    }
}

// The plan at its scale, and the items of a 0.2 m wall and a room as the first two.
void plan_with_wall_and_room(ProjectState& state)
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
    // This assignment replaces the whole item list, so callers run this function first and append
    // their own items afterwards. Index 0 stays the wall and index 1 the room, which the later
    // filters on item_idx rely on.
    state.items = {wall, room};
}

// Fills an empty state with 500 rooms, 5,000 wall pieces, 300 footprints and 125 windows, 5,925
// measurements in all. The appended items take index 2 (footprint) and 3 (window), the numbers
// used in the loops below.
void build(ProjectState& state)
{
    plan_with_wall_and_room(state);
    Item footprint;
    footprint.name = QStringLiteral("Wall width");
    footprint.typ = QStringLiteral("Area");
    footprint.area_kind = QStringLiteral("wall_footprint");
    Item window;
    window.name = QStringLiteral("Window");
    window.typ = QStringLiteral("Count");
    state.items.push_back(footprint);
    state.items.push_back(window);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const double x = c * kRoomW;
            const double y = r * kRoomH;
            add(state, 1, "Area", {{x, y}, {x + kRoomW, y}, {x + kRoomW, y + kRoomH}, {x, y + kRoomH}});
        }
    }
    // Each room adds only its top and left side, so a side shared by two rooms is not laid twice:
    // 500 rooms * 2 sides * 5 pieces = 5,000. The right edge of the last column and the bottom
    // edge of the last row stay without a wall.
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
        // The footprint starts in the middle of a top wall and reaches 60 units to either side of
        // it. For i = 30 the column is 5 and the row 1, so it covers x 2200 to 2230 and y 240 to
        // 360, across the wall at y = 300.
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
        // The window sits on the wall line itself, 100 units from the room's left corner and so
        // within the second wall piece (80 to 160). For i = 28 that is column 3, row 1, the point
        // (1300, 300).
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
    // The autosave hook is replaced by an empty function before anything is timed, so that a save
    // through it cannot add to the figures. The other windows in this bench do the same.
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    const bench::PlanGraphicsShape shape;
    bench::show_plan_graphics_takeoff(win, shape);
    win._finish_layer_target_item_id = win.takeoff_section().items.front().uid();
    const double begin = bench::timed([&win] { finish_layer_tool::_begin_finish_layer_wall_isolation(win); });
    // The count is read between the two timed calls, while the isolation is on. After the end call
    // it would no longer describe what the begin call isolated.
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
        // The count starts again in each repetition, otherwise the printed number would add up the
        // outlines of several runs instead of giving those of one.
        made = 0;
        for (const PointList& room : rooms)
            made += finishes::offset_outline_copy(room, 0.5 * kScale, false) ? 1 : 0;
    });
    std::printf("%-40s %9.2f ms for %zu outlines (aim < 200 ms) %s\n", "offset outlines", geometry, made,
                geometry < 200.0 ? "ok" : "OVER");

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    // The window is filled through the same builder as the plain state, so both figures rest on
    // the same 500 rooms. The builder writes data only, hence the explicit graphics rebuild
    // afterwards, and the selection comes last because it works on those graphics.
    build(win);
    win.pdf_section().current_page = 0;
    measurement_graphics::rebuild_measurement_graphics(win);
    std::vector<int> ids;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (m.item_idx == 1)
            ids.push_back(m.id);
    }
    measurement_graphics::select_measurement_graphics(win, ids);
    // These answers replace the tool's dialogs and are matched by the exact label. An unknown
    // label gets the first entry, and an entry text that is not in the list gives -1, which is
    // passed on as an answer and not as a cancel. Keep the strings in step with the tool's
    // prompts, or another choice is measured.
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
    // A text prompt is accepted with the preset it offers, as if the user had pressed OK at once.
    win.prompts.text = [](QWidget*, const QString&, const QString&, const QString& preset) {
        return std::optional<QString>(preset);
    };
    // The number of copies is the growth of the measurement list, so it has to be taken before the
    // tool runs.
    const std::size_t before = win.takeoff_section().measurements.size();
    const double tool = bench::timed([&win] { offset_tool::offset_selected_measurements(win); });
    std::printf("%-40s %9.2f ms for %zu copies (aim < 200 ms) %s\n", "offset tool in the window", tool,
                win.takeoff_section().measurements.size() - before, tool < 200.0 ? "ok" : "OVER");
}

// A floor of columns x rows rooms of 4 m by 5 m between 0.2 m walls (one wall per room side on
// the grid lines), a door in every second room's top wall, and an empty finish layer item.
void build_floor(ProjectState& state, int columns, int rows)
{
    plan_with_wall_and_room(state);
    Item door;
    door.name = QStringLiteral("Door");
    door.typ = QStringLiteral("Count");
    Item finish;
    finish.name = QStringLiteral("Plaster");
    finish.typ = QStringLiteral("Wall");
    finish.wall_draw_mode = QStringLiteral("finish_layer");
    // On this floor index 2 is the door and index 3 the finish layer item, unlike the dense page,
    // where they are the footprint and the window. The owner setting of the geometry run reads
    // items[3].
    state.items.push_back(door);
    state.items.push_back(finish);
    const double w = 400.0;
    const double h = 500.0;
    // Horizontal walls number (rows + 1) * columns and vertical ones (columns + 1) * rows: 220 +
    // 210 = 430 for 20 x 10, and 60 + 55 = 115 for 10 x 5. They go in before all else, which the
    // door links below depend on.
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c < columns; ++c)
            add(state, 0, "Wall", {{c * w, r * h}, {(c + 1) * w, r * h}});
    }
    for (int c = 0; c <= columns; ++c) {
        for (int r = 0; r < rows; ++r)
            add(state, 0, "Wall", {{c * w, r * h}, {c * w, (r + 1) * h}});
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // The outline is drawn in by 10 units, half the wall thickness, so it follows the
            // inner wall faces. That leaves 380 by 480 units, the 3.8 * 4.8 = 18.24 square metres
            // stored as the value.
            add(state, 1, "Area",
                {{c * w + 10, r * h + 10},
                 {(c + 1) * w - 10, r * h + 10},
                 {(c + 1) * w - 10, (r + 1) * h - 10},
                 {c * w + 10, (r + 1) * h - 10}});
            state.measurements.back().value = 3.8 * 4.8;
            // Both floors measured have an even number of columns, so the doors fall in the same
            // columns in every row: 0, 2, 4 and so on.
            if ((r * columns + c) % 2 == 0) {
                add(state, 2, "Count", {{c * w + 200, r * h}});
                Measurement& d = state.measurements.back();
                d.opening_kind = QStringLiteral("door");
                d.opening_width = 0.9;
                d.opening_height = 2.1;
                // Links the door to its room's top wall by id. The horizontal walls were added
                // first, row by row, so with ids counted from 1 the wall above room (r, c) has
                // this number: row 1, column 2 of 20 columns gives 23. A measurement added before
                // that loop would shift every link.
                d.opening_link_mid = r * columns + c + 1;
            }
        }
    }
}

// Times the geometry on a state of its own, without a window, and returns the figure for the four
// stages together. `lines` receives the number of layers left after the clip and is written in
// every run, so it must not be null.
double floor_geometry_ms(int columns, int rows, std::size_t* lines)
{
    ProjectState state;
    build_floor(state, columns, rows);
    QuantityCache cache;
    const QuantityEngine engine(state, cache);
    std::vector<finishes::AutoFinishRoom> rooms;
    std::vector<finishes::AutoFinishWall> walls;
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        const Measurement& m = state.measurements[i];
        if (m.item_idx == 1)
            rooms.push_back({m});
        if (m.item_idx == 0) {
            finishes::AutoFinishWall wall;
            wall.id = m.id;
            wall.pdf = m.pdf_path;
            wall.points = m.points;
            wall.footprint_m = 0.2;
            wall.height_m = 2.7;
            // The blocking walls are looked up by position in state.measurements, not by id, which
            // is why this loop counts with an index. The lookup happens before the timing and is
            // not part of the queue figure.
            wall.blocking_walls = finishes::end_cap_blocking_walls(state, i);
            walls.push_back(std::move(wall));
        }
    }
    finishes::AutoFinishSettings settings;
    settings.pxpm = kScale;
    settings.net_basis = true;
    settings.owner = {true, state.items[3].uid()};
    const auto chain_openings = [&engine](const PointList& points, const std::set<int>& ids,
                                          const QString& pdf, int page) {
        const OpeningSummary s =
            engine._linked_opening_summary_for_finish_layer_part(ids, points, kScale, pdf, page);
        return finishes::ChainOpenings{s.count, s.area};
    };
    // Adapts the summary above to a single wall: its id becomes a set of one, and a negative
    // number means no wall and gives an empty set.
    const auto piece_openings = [&chain_openings](const PointList& piece, int wall, const QString& pdf,
                                                  int page) {
        return chain_openings(piece, wall >= 0 ? std::set<int>{wall} : std::set<int>{}, pdf, page);
    };
    double queue_ms = 0.0;
    double join_ms = 0.0;
    double merge_ms = 0.0;
    double clip_ms = 0.0;
    // Each stage takes the result of the one before, so their order is fixed. The stage times are
    // overwritten in each run while the total comes from best_ms, so the four printed parts need
    // not add up to the returned figure.
    const double total = bench::best_ms(2, [&] {
        finishes::AutoFinishQueue queue;
        queue_ms = bench::timed([&] {
            queue = finishes::queue_auto_finish_wall_parts(rooms, walls, settings, {}, piece_openings);
        });
        std::vector<finishes::AutoFinishPayload> joined;
        join_ms =
            bench::timed([&] { joined = finishes::join_auto_finish_layer_corners(queue.payloads, kScale); });
        std::vector<finishes::AutoFinishPayload> merged;
        merge_ms = bench::timed([&] {
            merged = finishes::merge_auto_finish_layer_polylines(joined, kScale, true, chain_openings);
        });
        clip_ms = bench::timed([&] {
            *lines = finishes::clip_auto_finish_payloads_to_rooms(merged, rooms, kScale, true, chain_openings)
                         .size();
        });
    });
    std::printf("  %zu rooms: queue %.1f ms, join %.1f ms, merge %.1f ms, clip %.1f ms (last run)\n",
                rooms.size(), queue_ms, join_ms, merge_ms, clip_ms);
    // The same parts as the plain per-sample cut of each room gives, point for point.
    const std::vector<finishes::AutoFinishPayload> fast =
        finishes::queue_auto_finish_wall_parts(rooms, walls, settings, {}, piece_openings).payloads;
    std::vector<finishes::AutoFinishPayload> plain;
    {
        // Both calls are written alike, and the only difference is that this object is alive
        // during the second. It must stay a named local in its own block, so that the plain search
        // ends with the block.
        const walls::PlainNeighbourSearch reference;
        plain = finishes::queue_auto_finish_wall_parts(rooms, walls, settings, {}, piece_openings).payloads;
    }
    // 1e300 marks a difference in structure, here in the number of parts. The loop only ever
    // raises the value, so a mismatch cannot be hidden by points that agree.
    double worst = fast.size() == plain.size() ? 0.0 : 1e300;
    for (std::size_t i = 0; i < fast.size() && i < plain.size(); ++i) {
        // Parts of unequal length are not compared point by point, since the index would run past
        // the shorter one.
        if (fast[i].points.size() != plain[i].points.size()) {
            worst = 1e300;
            continue;
        }
        for (std::size_t q = 0; q < fast[i].points.size(); ++q)
            worst = std::max({worst, std::abs(fast[i].points[q].x - plain[i].points[q].x),
                              std::abs(fast[i].points[q].y - plain[i].points[q].y)});
    }
    std::printf(
        "  %zu rooms: %zu queued parts, plain cut %zu, largest point difference %.3g (aim <= 1e-9) %s\n",
        rooms.size(), fast.size(), plain.size(), worst, worst <= 1e-9 ? "ok" : "DIFFERENT");
    return total;
}

void auto_finish_figures()
{
    using namespace kelvoran::ui;
    std::size_t small_lines = 0;
    std::size_t lines = 0;
    const double small = floor_geometry_ms(10, 5, &small_lines);
    // Four times the rooms of the small floor, so strictly linear work would give a growth of 4.
    // The limit of 4.5 leaves an eighth on top: 100 ms for the small floor allows 450 ms here.
    const double large = floor_geometry_ms(20, 10, &lines);
    std::printf("%-40s %9.2f ms for %zu layers at 50 rooms\n", "auto finish geometry", small, small_lines);
    std::printf("%-40s %9.2f ms for %zu layers at 200 rooms (aim < 1500 ms) %s; growth %.2fx (aim 4.5x) %s\n",
                "auto finish geometry", large, lines, large < 1500.0 ? "ok" : "OVER", large / small,
                large / small <= 4.5 ? "ok" : "OVER");

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    build_floor(win, 20, 10);
    win.pdf_section().current_page = 0;
    measurement_graphics::rebuild_measurement_graphics(win);
    win.prompts.list_entry = [](QWidget*, const QString&, const QString& label, const QStringList& entries,
                                int) -> std::optional<int> {
        if (label == QLatin1String("Finish layer item:"))
            return static_cast<int>(entries.indexOf(QStringLiteral("Plaster [finish]")));
        // This entry is chosen by position, not by text, so reordering the prompt's list would
        // change the basis that is measured.
        if (label == QLatin1String("Quantities:"))
            return 1;
        return 0;
    };
    // The dialog is never shown: every button labelled "Select all" is clicked, however many lists
    // the dialog holds, and the dialog then counts as accepted.
    win.prompts.run_dialog = [](QDialog& dialog) {
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Select all"))
                b->click();
        }
        return int(QDialog::Accepted);
    };
    const std::size_t before = win.takeoff_section().measurements.size();
    const double run = bench::timed([&win] { auto_finish_controller::action_auto_finish_layers(win); });
    // Creation is not timed by itself. It is the whole run less the geometry figure from the
    // separate state, so redraw and other window work count towards it: a run of 900 ms with 700
    // ms of geometry gives 200 ms.
    std::printf("%-40s %9.2f ms for %zu layers (geometry %.2f ms of it; creation aim < 300 ms) %s\n",
                "auto finish run in the window", run, win.takeoff_section().measurements.size() - before,
                large, run - large < 300.0 ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the QApplication, which settles its platform when it is constructed, and as an
    // earlier local it also outlives it.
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
        // The steps 7 and 3 share no factor with 25 and 20, so the 15 clicks fall in 15 different
        // columns and rows. For i = 4 the room is column 3, row 12 and the click (1320, 3640), 40
        // units below the top wall and 120 from the left one, so the top wall is nearest.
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
    // The sorted list of 15 is read at index 7, its middle, so one slow click shows as the slowest
    // but does not decide the aim.
    const double median = figures[figures.size() / 2];
    std::printf("%-40s %9.2f ms median, %9.2f ms slowest (aim < 30 ms) %s; %zu parts made\n", "one click",
                median, figures.back(), median < 30.0 ? "ok" : "OVER", parts);
    isolation_figures();
    offset_figures();
    auto_finish_figures();
    return 0;
}
