// Earthwork quantities on a site of 10,000 existing and 10,000 planned level marks over 400 x 300 m
// with 500 earthworks of every kind and depth mode (net excavations over strippings), at 100 scene
// units per metre. Each figure beside its aim:
//  - the level model of 10,000 marks beside GEOS's bare triangulation of the same points (aim: at
//    most 1.5x), and of 100,000 marks beside 10,000 (aim: at most 12x), with the triangulation's
//    own growth from 10,000 to 100,000 as its floor;
//  - one level-mode recalculation of a 180 x 180 m pit (the grid's limit, 1 m cells) beside a bare
//    prepared containment pass over the same grid (aim: under 10 ms, at most 4x);
//  - the full pass over the site (aim: under 1 s), and with the window's result cache: warm (aim:
//    under 20 ms), after one vertex moved (aim: under 30 ms) and after one mark added (only that
//    page's level-based earthworks computed again);
//  - the deduction breakdowns of every row of every earthwork (aim: under 100 ms);
//  - on a page of 2,000 earthworks in 300 definitions and 20 named groups beside 5,000 measurements
//    (bench/plan_graphics_generator.h): the tree's rows (aim: under 30 ms, each group key computed
//    once), the focus ids of one row (aim: under 5 ms), a click picked over both (aim: under 2 ms),
//    a crossing rectangle selecting 1,000 (aim: under 20 ms), copying and pasting 500 in metres
//    (aim: under 150 ms) and a move of 500 applied to their records with their recalculation (aim:
//    under 100 ms). The window's preview steps only shift the drawn graphics; bench/plan_edit
//    times them.
// Every figure is the fastest of several runs.
//
//   bench/earthworks

#include "bench_support.h"
#include "kelvoran/earthworks/earthwork_clipboard.h"
#include "kelvoran/earthworks/earthwork_list.h"
#include "kelvoran/earthworks/earthwork_pick.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/quantities/sub_component.h"
#include "plan_graphics_generator.h"

#include <cmath>
#include <cstdio>
#include <random>

using namespace kelvoran;

namespace {

// Scene units per metre: the 400 x 300 m site spans 40,000 x 30,000 units, and a 1,200 x 900
// rectangle is 12 x 9 m.
constexpr double kScale = 100.0;
const QString kPdf = QStringLiteral("site.pdf");

// The scale lookup handed to the full pass and the calculators. It ignores its argument, so the
// earthworks pasted onto other.pdf are also calculated at 100.
double scale_of(const QString&)
{
    return kScale;
}

// Corners run round the rectangle from (x, y) and the first is not repeated at the end. Index 2 is
// the corner opposite the origin, the one the vertex figure drags.
PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// Scatters count marks over the whole site on a surface that rises 1 cm per metre along x, with up
// to 0.3 m of noise. With base 100, a mark at px = 20,000 lies 200 m along and gets 102.0 plus its
// noise.
std::vector<LevelPoint> marks(std::mt19937& random, int count, double base)
{
    std::uniform_real_distribution<double> x(0.0, 400.0 * kScale);
    std::uniform_real_distribution<double> y(0.0, 300.0 * kScale);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<LevelPoint> out;
    for (int i = 0; i < count; ++i) {
        const double px = x(random);
        const double py = y(random);
        out.push_back({px, py, base + px / kScale * 0.01 + jitter(random)});
    }
    return out;
}

// Draws from the caller's generator, so the site depends on what was drawn before it. The list
// holds the 20,000 marks first, then 500 earthworks in rotating kinds with 50 extra strippings set
// in behind their pits, under ids that run on without gaps.
std::vector<EarthworkMeasurement> site(std::mt19937& random)
{
    std::vector<EarthworkMeasurement> list;
    int id = 1;
    // Both surfaces have the same slope, and the planned one lies half a metre lower on average.
    for (const auto& [kind, base] : {std::pair{"existing_level", 100.0}, std::pair{"planned_level", 99.5}}) {
        for (const LevelPoint& p : marks(random, 10000, base)) {
            EarthworkMeasurement m;
            m.id = id++;
            m.kind = QString::fromLatin1(kind);
            m.pdf_path = kPdf;
            m.points = {{p.x, p.y}};
            (m.kind == QLatin1String("existing_level") ? m.existing_level : m.planned_level) = p.level;
            list.push_back(std::move(m));
        }
    }
    std::uniform_real_distribution<double> x(0.0, 380.0 * kScale);
    std::uniform_real_distribution<double> y(0.0, 280.0 * kScale);
    const char* kinds[] = {"stripping", "excavation", "fill", "road", "pipe"};
    // i / 5 is the round of five kinds. It picks both the depth and the excavation's mode, in
    // step: round 0 has depth 0 and manual mode, round 1 depth 0.5 and a bottom level, round 2
    // depth 0.5 and below_planned, then it repeats. The zero depths matter later, where they count
    // as level-based.
    for (int i = 0; i < 500; ++i) {
        EarthworkMeasurement e;
        e.id = id++;
        e.kind = QString::fromLatin1(kinds[i % 5]);
        e.pdf_path = kPdf;
        const double ox = x(random);
        const double oy = y(random);
        e.points = e.kind == QLatin1String("pipe")
                       ? PointList{{ox, oy}, {ox + 1500, oy + 400}, {ox + 2000, oy + 1500}}
                       : rect(ox, oy, 1200, 900);
        e.depth = (i / 5) % 3 == 0 ? 0.0 : 0.5;
        if (e.kind == QLatin1String("excavation")) {
            e.net = true;
            e.slope_angle = 45.0;
            e.bottom_offset = 0.3;
            const char* modes[] = {"manual", "bottom_level", "below_planned"};
            e.depth_mode = QString::fromLatin1(modes[(i / 5) % 3]);
            e.bottom_level = 98.0;
            e.below_planned = 0.4;
        }
        e.subcomponents = default_earthwork_subcomponents(e.kind, QString(), nullptr, QStringLiteral("m³"));
        list.push_back(std::move(e));
        // Excavations are i = 1, 6, 11, ..., so i % 10 == 1 takes every second one. The copy is
        // made from list.back() because e has already been moved from. The stripping must directly
        // follow its pit in the list, as the vertex figure in main finds it by that neighbour.
        if (i % 10 == 1) {
            // A stripping under every other excavation.
            EarthworkMeasurement strip = list.back();
            strip.id = id++;
            strip.kind = QStringLiteral("stripping");
            strip.net = false;
            strip.depth = 0.3;
            strip.depth_mode = QStringLiteral("manual");
            // Reaches 3 m past the pit on every side: 1,200 + 2 x 300 = 1,800 and 900 + 2 x 300 =
            // 1,500.
            strip.points = rect(ox - 300, oy - 300, 1800, 1500);
            list.push_back(std::move(strip));
        }
    }
    return list;
}

// Prints one figure with its aim as plain text. Nothing compares the two, so a missed aim does not
// change the exit code.
void row(const char* what, double ms, const QString& aim)
{
    std::printf("%-58s %10.2f ms   %s\n", what, ms, aim.toUtf8().constData());
}

// 2,000 earthworks in a 50 x 40 grid of 4 x 4 m pits (at 100 units per metre), 300 definitions.
std::vector<EarthworkMeasurement> selection_page()
{
    std::vector<EarthworkMeasurement> list;
    for (int i = 0; i < 2000; ++i) {
        EarthworkMeasurement e;
        e.id = i + 1;
        e.kind = QString::fromLatin1(i % 3 == 0 ? "fill" : "excavation");
        // 300 is a multiple of 3, so a name always goes with the same kind: Pit 3 is a fill at i =
        // 3, 303, 603 and so on.
        e.name = QStringLiteral("Pit %1").arg(i % 300);
        e.pdf_path = kPdf;
        // Column i % 50 and row i / 50 at a pitch of 500 units, which leaves 1 m between pits. For
        // i = 57 that is column 7, row 1, with its corner at (3500, 500).
        e.points = rect((i % 50) * 500.0, (i / 50) * 500.0, 400.0, 400.0);
        e.depth = 1.0 + (i % 7) * 0.1;
        e.subcomponents = default_earthwork_subcomponents(e.kind, e.name, nullptr, QStringLiteral("m³"));
        list.push_back(std::move(e));
    }
    return list;
}

// Times the list, picking, clipboard and move figures on one shared page. The move changes that
// page in place, so it has to stay last; the figures before it read the list or work on copies.
void selection_figures()
{
    std::vector<EarthworkMeasurement> list = selection_page();
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"));
    ProjectState state;
    bench::PlanGraphicsShape shape;
    shape.measurements = 5000;
    // The measurements are spread over the same 25,000 x 20,000 units as the grid of pits, 50 x
    // 500 by 40 x 500, so that clicks can meet both.
    shape.width = 25000.0;
    shape.height = 20000.0;
    bench::fill_plan_graphics_takeoff(state, kPdf, shape);

    EarthworkListState view;
    std::set<QString> keys;
    for (const EarthworkMeasurement& e : list)
        keys.insert(earthwork_item_signature_key(e));
    int g = 0;
    // Gives the first 100 keys, in the set's sorted order, to 20 groups in turn, five to a group:
    // key number 23 goes to Group 3. Later keys stay ungrouped, so the tree has rows of both
    // sorts.
    for (const QString& key : keys) {
        if (g >= 20 * 5)
            break;
        view.groups[to_utf8(key)] = to_utf8(QStringLiteral("Group %1").arg(g++ % 20));
    }
    std::size_t rows = 0;
    const double tree = bench::best_ms(5, [&] { rows = earthwork_tree_rows(list, view).size(); });
    row("earthwork tree rows, 2,000 in 300 definitions, 20 groups", tree,
        QStringLiteral("aim < 30 ms, %1 rows, %2 definitions").arg(rows).arg(keys.size()));
    std::size_t widened = 0;
    const double focus = bench::best_ms(5, [&] { widened = widen_earthwork_focus(list, {7}).size(); });
    row("focus ids of one row", focus, QStringLiteral("aim < 5 ms, %1 ids").arg(widened));

    PickScope scope;
    scope.pdf_path = kPdf;
    // Built once ahead of the clock, so the figure for a click leaves out the cost of the index.
    const PickIndex index(state.measurements, kPdf, 0);
    EarthworkPickScope earth;
    earth.pdf_path = kPdf;
    // A generator of its own keeps the clicks the same whatever main has drawn before.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> px(0.0, 25000.0);
    std::uniform_real_distribution<double> py(0.0, 20000.0);
    std::vector<Point> clicks;
    for (int i = 0; i < 200; ++i)
        clicks.push_back({px(random), py(random)});
    int earthwork_wins = 0;
    // The best run covers all 200 clicks, and dividing by their number gives the mean for one
    // click.
    const double picks =
        bench::best_ms(3,
                       [&] {
                           // Reset in each run, so the printed count is that of one run and not
                           // the sum of three.
                           earthwork_wins = 0;
                           for (const Point& p : clicks) {
                               const std::optional<int> m =
                                   measurement_at_point(state.measurements, state.items, scope, p, index);
                               // Stays empty when no measurement lies under the click, which
                               // leaves the earthwork entry as the only candidate handed to
                               // plan_pick_source.
                               std::optional<std::pair<int, double>> rank;
                               if (m) {
                                   if (const Measurement* found = measurement_with_id(state.measurements, *m))
                                       rank = measurement_pick_rank(*found, state.items, scope, p);
                               }
                               const std::optional<EarthworkPickEntry> best =
                                   earthwork_best_entry(list, earth, p);
                               earthwork_wins +=
                                   plan_pick_source(rank, best, false) == PlanPickSource::Earthwork;
                           }
                       }) /
        static_cast<double>(clicks.size());
    row("one click picked over 5,000 measurements and 2,000 earthworks", picks,
        QStringLiteral("aim < 2 ms, %1 of %2 clicks an earthwork").arg(earthwork_wins).arg(clicks.size()));

    // The left half of the grid, crossing: 25 of 50 columns.
    const SelectRect half{-10.0, -10.0, 12300.0, 20000.0};
    // Column 24 spans x = 12,000 to 12,400 and is cut by the rectangle's right edge, while column
    // 25 starts at 12,500, outside it. The 25 columns of 40 rows make 1,000 only as long as
    // touched shapes count; enclosed ones alone would be 960.
    std::size_t taken = 0;
    const double rectangle = bench::best_ms(5, [&] {
        taken = 0;
        for (const EarthworkMeasurement& e : list)
            taken += earthwork_matches_rect(e, half, true);
    });
    row("crossing rectangle over 2,000 earthworks", rectangle,
        QStringLiteral("aim < 20 ms, %1 selected").arg(taken));

    const std::vector<EarthworkMeasurement> chosen(list.begin(), list.begin() + 500);
    std::size_t pasted = 0;
    const double clipboard = bench::best_ms(3, [&] {
        std::vector<Json> records;
        for (const EarthworkMeasurement& e : chosen) {
            if (std::optional<Json> record = earthwork_clipboard_record(e, kScale))
                records.push_back(std::move(*record));
        }
        // Each run pastes into a fresh copy, so the page does not grow from run to run. Making
        // that copy is part of the figure.
        std::vector<EarthworkMeasurement> copy = list;
        const EarthworkCalculator paste_calculator(copy, scale_of);
        // Far above the page's own ids 1 to 2,000, so a pasted earthwork cannot share an id with
        // one already there.
        int id = 100000;
        pasted = 0;
        for (const Json& record : records) {
            if (std::optional<EarthworkMeasurement> e =
                    earthwork_from_clipboard_record(record, 50.0, QStringLiteral("other.pdf"), 0, id++)) {
                copy.push_back(std::move(*e));
                ++pasted;
            }
        }
        // Made after the last paste, so that it is given the page with the pasted earthworks in
        // it. The loop then starts at list.size() and recalculates only those.
        const EarthworkCalculator after(copy, scale_of);
        for (std::size_t i = list.size(); i < copy.size(); ++i)
            after.recalculate_earthwork(copy[i]);
    });
    row("copy and paste of 500 earthworks, recalculated", clipboard,
        QStringLiteral("aim < 150 ms, %1 pasted").arg(pasted));

    std::set<int> moving;
    for (int id = 1; id <= 500; ++id)
        moving.insert(id);
    // Grows with every run, so the shifts are 10, 20 and 30 units and each run moves the
    // earthworks to places they have not been in.
    double offset = 0.0;
    const double move = bench::best_ms(3, [&] {
        offset += 10.0;
        const PointMap shift = shift_map(offset, offset);
        const EarthworkCalculator calculator(list, scale_of);
        // The calculator was made over this same list, so the loop changes elements in place and
        // must not add or remove any.
        for (EarthworkMeasurement& e : list) {
            if (moving.count(e.id) == 0)
                continue;
            transform_earthwork_points(e, shift);
            calculator.recalculate_earthwork(e);
        }
    });
    row("a move of 500 earthworks applied and recalculated", move, QStringLiteral("aim < 100 ms"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::print_header("earthworks");
    // One stream feeds the 10,000 marks, the 100,000 marks and the site, in that order. Changing
    // the size of one set changes everything drawn after it.
    std::mt19937 random(53);

    const std::vector<LevelPoint> ten = marks(random, 10000, 100.0);
    const std::vector<LevelPoint> hundred = marks(random, 100000, 100.0);
    // The same positions without their levels, so that the bare triangulation and the level model
    // work on the same points.
    PointList plain;
    for (const LevelPoint& p : ten)
        plain.push_back({p.x, p.y});
    PointList plain100;
    for (const LevelPoint& p : hundred)
        plain100.push_back({p.x, p.y});
    const double bare = bench::best_ms(3, [&] { (void)delaunay_triangles(plain); });
    const double bare100 = bench::best_ms(2, [&] { (void)delaunay_triangles(plain100); });
    // The index is also destroyed inside the lambda, so its teardown belongs to the figure.
    const double model10 = bench::best_ms(3, [&] { LevelIndex index(earthwork_build_level_model(ten)); });
    const double model100 =
        bench::best_ms(2, [&] { LevelIndex index(earthwork_build_level_model(hundred)); });
    row("GEOS triangulation, 10,000 marks", bare, QString());
    // The floor of the growth below: the triangulation's own, GEOS's insertion of the sites.
    row("GEOS triangulation, 100,000 marks", bare100,
        QStringLiteral("%1x 10,000 marks (the floor of the line below)").arg(bare100 / bare, 0, 'f', 2));
    row("level model and index, 10,000 marks", model10,
        QStringLiteral("%1x the triangulation (aim <= 1.5x)").arg(model10 / bare, 0, 'f', 2));
    row("level model and index, 100,000 marks", model100,
        QStringLiteral("%1x 10,000 marks (aim <= 12x)").arg(model100 / model10, 0, 'f', 2));

    std::vector<EarthworkMeasurement> list = site(random);
    // Kept out of the list, and lies wholly within the site: x from 10,000 to 28,000, y from 5,000
    // to 23,000. Existing levels are at least 100 - 0.3 = 99.7, so a bottom at 97.0 is below the
    // marks everywhere.
    EarthworkMeasurement pit;
    pit.id = 999999;
    pit.kind = QStringLiteral("excavation");
    pit.pdf_path = kPdf;
    pit.points = rect(10000, 5000, 18000, 18000);
    pit.depth_mode = QStringLiteral("bottom_level");
    pit.bottom_level = 97.0;
    // The two calls below drop their results. They come before the clock so that preparing the
    // level indexes stays out of the pit's figure.
    const EarthworkCalculator warm(list, scale_of);
    (void)warm.level_index(kPdf, 0, QStringLiteral("existing_level"));
    (void)warm.level_index(kPdf, 0, QStringLiteral("planned_level"));
    const double contain = bench::best_ms(5, [&] {
        const auto shape = strict_polygon_shape(pit.points);
        const PreparedShape prepared(*shape);
        int inside = 0;
        // Tests the centre of each 100-unit cell: x runs from 10,050 to 27,950 and y from 5,050 to
        // 22,950, so none falls on the pit's edge.
        for (int r = 0; r < 180; ++r)
            for (int c = 0; c < 180; ++c)
                inside += prepared.contains({10000 + 50.0 + c * 100.0, 5000 + 50.0 + r * 100.0}) ? 1 : 0;
        // Using the count keeps the optimiser from dropping the loop, and a zero would mean that
        // the comparison measured nothing.
        if (inside == 0)
            std::abort();
    });
    const double level_pit = bench::best_ms(5, [&] {
        // A fresh copy each run, so that no run starts from the results of the one before.
        EarthworkMeasurement copy = pit;
        warm.recalculate_earthwork(copy);
    });
    row("bare prepared containment, 180 x 180 cells", contain, QString());
    row("level-mode recalculation of the 180 x 180 m pit", level_pit,
        QStringLiteral("%1x containment (aim < 10 ms, <= 4x)").arg(level_pit / contain, 0, 'f', 2));

    const double cold = bench::best_ms(3, [&] {
        // Copied for the same reason, and list itself stays uncalculated until the breakdowns need
        // it. The copy of some 20,000 records is inside the clock.
        std::vector<EarthworkMeasurement> copy = list;
        earthwork_full_pass(copy, scale_of, QStringLiteral("metric"));
    });
    row("full pass, 500 earthworks over 20,000 marks", cold, QStringLiteral("aim < 1000 ms"));

    // The window's pass keeps its results: warm, after one vertex moved, after one mark added.
    {
        std::vector<EarthworkMeasurement> kept = list;
        EarthworkPassCache cache;
        // Two untimed passes fill the cache, so the warm figure below does not include a first
        // calculation.
        earthwork_full_pass(kept, scale_of, QStringLiteral("metric"), &cache);
        earthwork_full_pass(kept, scale_of, QStringLiteral("metric"), &cache);
        const double warm_pass =
            bench::best_ms(5, [&] { earthwork_full_pass(kept, scale_of, QStringLiteral("metric"), &cache); });
        row("full pass, warm (nothing changed)", warm_pass,
            QStringLiteral("aim < 20 ms, %1 computed").arg(cache.recomputed()));
        // A stripping under a net excavation: the stripping and the pits that deduct it.
        std::size_t moved = 0;
        // Only the strippings that site() sets behind a pit can match: those of the normal
        // rotation follow a pipe, or a mark in the case of the first. The search has to succeed,
        // because index 0 is a level mark with a single point and the step below moves points[2].
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept[i].kind == QLatin1String("stripping") && kept[i].depth > 0.0 && i > 0 &&
                kept[i - 1].kind == QLatin1String("excavation")) {
                moved = i;
                break;
            }
        }
        double shift = 0.0;
        std::size_t vertex_computed = 0;
        const double vertex = bench::best_ms(5, [&] {
            // The step grows and is added to the moved vertex, which ends up 10, 30, 60, 100 and
            // 150 units from its start. Every run therefore meets an outline the cache has not
            // seen.
            shift += 10.0;
            kept[moved].points[2].x += shift;
            earthwork_full_pass(kept, scale_of, QStringLiteral("metric"), &cache);
            vertex_computed = cache.recomputed();
        });
        row("full pass after one vertex moved", vertex,
            QStringLiteral("aim < 30 ms, %1 computed").arg(vertex_computed));
        // An untimed pass on the settled outline, so that the added mark is the only change the
        // next timed pass meets.
        earthwork_full_pass(kept, scale_of, QStringLiteral("metric"), &cache);
        std::size_t level_based = 0;
        for (const EarthworkMeasurement& e : kept) {
            const bool volume = e.kind == QLatin1String("stripping") ||
                                e.kind == QLatin1String("excavation") || e.kind == QLatin1String("fill");
            // Counts a stripping, excavation or fill that takes its depth from levels, is flagged
            // so, or has no positive depth. The 0.3 m strippings set under pits are not counted on
            // their depth, while a fill with depth 0 is.
            level_based +=
                volume && (earthwork_level_depth_mode(e) || e.depth_from_levels || !(e.depth > 0.0));
        }
        EarthworkMeasurement added;
        added.id = 888888;
        added.kind = QStringLiteral("existing_level");
        added.pdf_path = kPdf;
        added.points = {{20000, 15000}};
        added.existing_level = 101.0;
        kept.push_back(added);
        // One run only: after it the mark is in the cache, and a second run would time a warm pass
        // instead.
        const double one_mark =
            bench::best_ms(1, [&] { earthwork_full_pass(kept, scale_of, QStringLiteral("metric"), &cache); });
        row("full pass after one mark added", one_mark,
            QStringLiteral("%1 computed: the mark and %2 level-based earthworks (+ nets reading them)")
                .arg(cache.recomputed())
                .arg(level_based));
    }

    // The passes above worked on copies, so list gets its own here before the calculator reads it.
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"));
    const EarthworkCalculator calculator(list, scale_of);
    const double breakdowns = bench::best_ms(3, [&] {
        double total = 0.0;
        for (const EarthworkMeasurement& e : list) {
            for (const Json& stored : e.subcomponents) {
                // Within this loop row is the sub-component and hides the printing function of
                // that name.
                const SubComponent row = _dict_to_subcomponent(stored);
                for (const auto& [kind, amount] :
                     calculator.net_deduction_breakdown(e, row, row.footprint_mode))
                    total += amount;
            }
        }
        // Makes the sum count as used, so the breakdowns cannot be optimised away, and stops on a
        // NaN or an infinite amount.
        if (!std::isfinite(total))
            std::abort();
    });
    row("deduction breakdowns of every row", breakdowns, QStringLiteral("aim < 100 ms"));
    selection_figures();
    return 0;
}
