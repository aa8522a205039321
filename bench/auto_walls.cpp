// How long the interior wall solver of "Auto Walls" takes on generated floors of 50, 500 and 2,000
// rooms: rectangles and L-shapes with door recesses, gaps of 0.10 to 0.30 m, a block turned 30
// degrees, rooms with holes, edges 0.3 degrees off the axes, and user walls standing in a tenth of
// the gaps. Beside the solver and each of its passes it prints, from the same run, the yardsticks:
// U, the cascaded union of the rooms; a flat-cap buffer per room edge; and one bounds-indexed
// query per room against the others (the shape of an STRtree query).
// Then, in the real window offscreen, the whole menu run on each floor (questions answered, the
// solver on its worker, the walls applied and drawn) and the longest gap between two turns of the
// event loop meanwhile, the window shown and its page with the rooms painted before the run starts.
// The aims: the solver within 2 x U at 500 and 2,000 rooms; from 500 to 2,000 rooms the solver and
// every pass growing at most 5.5 times; the longest gap under 50 ms at 500 rooms and 150 ms at 2,000.
// The exterior road on the same floors, with a gross outline around the rooms and without one: the
// footprint shapes, the whole run to centre lines, and its yardsticks U, D (the gross shell less U)
// and C (the closing of U by mitre buffers out and in); aims 5 x (U + D) and 5 x (U + C).
// Auto Wall Footprints on the same floors, with and without the gross outline: the footprint shapes
// and the Areas planned from them, against the same yardsticks (aim 5 x); and the consolidation and
// T-junction trims of all those footprints; each growing at most 5.5 times from 500 to 2,000 rooms;
// and its menu run in the window with the longest event-loop gap, as for Auto Walls.
// Beside each exterior floor it says whether the walls and footprints are those the road gave
// before it was spread over the cores (a digest of every number to 1e-9 m): a line beginning
// "DIFFERENT" and exit code 1 otherwise; and, by the rules the walls walk holds any walls to, how
// many lie on each other over 0.04 m, are narrower than 0.03 m, or reach over 0.04 m into a room.
//
//   bench/auto_walls [runs]        the best of runs (default 3) of each
//   bench/auto_walls [runs] footprint_tools   only the footprint tools and Room Walls
//   bench/auto_walls [runs] exterior          only the exterior road and Auto Wall Footprints
//   bench/auto_walls [runs] exterior N        the same on the floor of N rooms alone
//   bench/auto_walls [runs] window            only the menu runs in the window
//   bench/auto_walls [runs] check_write DIR   the exterior walls and footprints listed into DIR
//   bench/auto_walls [runs] check_read DIR    compared number by number with DIR's listings

#include "bench_support.h"
#include "footprint_tools_bench.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/auto_walls_controller.h"
#include "kelvoran/ui/auto/wall_footprints_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/walls/exterior_walls.h"
#include "kelvoran/walls/footprint_refinements.h"
#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/room_gap_walls.h"
#include "kelvoran/walls/wall_footprint_collector.h"
#include "kelvoran/walls/wall_geometry_rules.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QLabel>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::walls;

namespace {

// Scene units per metre: 1/4" = 1'-0" (1:48) at 150 units per inch.
constexpr double kScale = 150.0 / 0.0254 / 48.0;

struct Floor
{
    std::vector<RoomArea> rooms;
    WallSegments user_walls;
};

Point rotate(const Point& p, const Point& c, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    const double dx = p.x - c.x;
    const double dy = p.y - c.y;
    return {c.x + dx * std::cos(a) - dy * std::sin(a), c.y + dx * std::sin(a) + dy * std::cos(a)};
}

Floor make_floor(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.10, 0.30);
    std::uniform_real_distribution<double> size(3.0, 5.0);
    std::uniform_int_distribution<int> kind(0, 9);
    const int columns = static_cast<int>(std::ceil(std::sqrt(count)));
    Floor floor;
    double y = 0.0;
    int id = 1;
    const int turned_from = count - std::max(1, count / 10);
    const Point turn_centre{columns * 4.5 * kScale, std::ceil(double(count) / columns) * 4.5 * kScale};
    for (int row = 0; id <= count; ++row) {
        const double h = size(rng);
        double x = 0.0;
        const double row_gap = gap(rng);
        for (int col = 0; col < columns && id <= count; ++col) {
            const double w = size(rng);
            const double s = kScale;
            PointList points;
            const int k = kind(rng);
            const double x0 = x * s, y0 = y * s, x1 = (x + w) * s, y1 = (y + h) * s;
            if (k == 0) {
                // An L: the top-right corner cut away.
                points = {{x0, y0},
                          {x1, y0},
                          {x1, y0 + (y1 - y0) * 0.5},
                          {x0 + (x1 - x0) * 0.5, y0 + (y1 - y0) * 0.5},
                          {x0 + (x1 - x0) * 0.5, y1},
                          {x0, y1}};
            } else if (k == 1) {
                // A door recess 0.9 m wide and 0.12 m deep in the bottom side.
                const double m = (x0 + x1) / 2;
                points = {{x0, y0},
                          {m - 0.45 * s, y0},
                          {m - 0.45 * s, y0 + 0.12 * s},
                          {m + 0.45 * s, y0 + 0.12 * s},
                          {m + 0.45 * s, y0},
                          {x1, y0},
                          {x1, y1},
                          {x0, y1}};
            } else if (k == 2) {
                // The right side drawn 0.3 degrees off the vertical.
                const double lean = std::tan(0.3 * std::numbers::pi / 180.0) * (y1 - y0);
                points = {{x0, y0}, {x1, y0}, {x1 - lean, y1}, {x0, y1}};
            } else {
                points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            }
            RoomArea room{id, points, {}};
            if (k == 3) {
                const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
                room.holes.push_back({{cx - 0.2 * s, cy - 0.2 * s},
                                      {cx + 0.2 * s, cy - 0.2 * s},
                                      {cx + 0.2 * s, cy + 0.2 * s},
                                      {cx - 0.2 * s, cy + 0.2 * s}});
            }
            if (id >= turned_from) {
                for (Point& p : room.points)
                    p = rotate(p, turn_centre, 30.0);
                for (PointList& hole : room.holes)
                    for (Point& p : hole)
                        p = rotate(p, turn_centre, 30.0);
            }
            const double col_gap = gap(rng);
            if (id % 10 == 0 && id < turned_from) {
                WallSegment user;
                const double cx = (x + w + col_gap / 2) * s;
                user.points = {{cx, y0}, {cx, y1}};
                user.footprint_m = col_gap;
                user.existing_wall = true;
                user.source_id = 100000 + id;
                floor.user_walls.push_back(user);
            }
            floor.rooms.push_back(std::move(room));
            ++id;
            x += w + col_gap;
        }
        y += h + row_gap;
    }
    return floor;
}

struct Figures
{
    double solver = 0.0;
    double union_ms = 0.0;
    double buffers = 0.0;
    double queries = 0.0;
    std::map<QString, double> passes;
    std::size_t walls = 0;
};

Figures measure(const Floor& floor, int runs)
{
    Figures f;
    f.solver = 1e300;
    for (int r = 0; r < runs; ++r) {
        RoomGapInput input;
        input.rooms = floor.rooms;
        input.blockers = floor.user_walls;
        input.scale = kScale;
        RoomGapResult result;
        const double ms = bench::timed([&] { result = wall_segments_from_room_area_gaps(input); });
        if (ms < f.solver) {
            f.solver = ms;
            f.passes.clear();
            for (const auto& [name, seconds] : result.pass_seconds)
                f.passes[name] = seconds * 1000.0;
            f.walls = result.segments.size();
        }
    }
    std::vector<Shape> shapes;
    for (const RoomArea& room : floor.rooms)
        if (std::optional<Shape> s = valid_polygon_shape(Polygon{room.points, room.holes}))
            shapes.push_back(std::move(*s));
    f.union_ms = bench::best_ms(runs, [&] { (void)unary_union(shapes); });
    BufferOptions flat;
    flat.cap = BufferCap::Flat;
    f.buffers = bench::best_ms(runs, [&] {
        for (const RoomArea& room : floor.rooms)
            for (std::size_t i = 0; i < room.points.size(); ++i)
                if (std::optional<Shape> line =
                        line_shape({room.points[i], room.points[(i + 1) % room.points.size()]}))
                    (void)buffer_shape(*line, 0.1 * kScale, flat);
    });
    std::vector<ShapeBounds> bounds;
    for (const Shape& s : shapes)
        bounds.push_back(shape_bounds(s).value_or(ShapeBounds{}));
    f.queries = bench::best_ms(runs, [&] {
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            for (std::size_t j = 0; j < shapes.size(); ++j) {
                if (i == j || bounds[j].max_x < bounds[i].min_x || bounds[i].max_x < bounds[j].min_x ||
                    bounds[j].max_y < bounds[i].min_y || bounds[i].max_y < bounds[j].min_y)
                    continue;
                (void)shape_intersection(shapes[i], shapes[j]);
            }
        }
    });
    return f;
}

// What the exterior road gives on a floor, every number of it in order: each wall's points and
// width, then each footprint Area Auto Wall Footprints would store (outline, holes, area). A speed
// change must leave every one of them as it was.
struct Listing
{
    std::vector<std::vector<double>> walls;
    std::vector<std::vector<double>> footprints;
};

Listing listing_of(const WallSegments& walls, const std::vector<Shape>& found);

// The floor as the exterior road reads it: its rooms (also into `shapes`) and user walls, and
// with `with_gross` the gross outline 0.3 m around the rooms (made in any case into `shell`).
ExteriorWallInput exterior_input(const Floor& floor, bool with_gross, std::vector<Shape>& shapes,
                                 std::optional<Shape>& shell)
{
    ExteriorWallInput input;
    input.scale = kScale;
    for (const RoomArea& room : floor.rooms)
        if (std::optional<Shape> s = valid_polygon_shape(Polygon{room.points, room.holes})) {
            input.rooms.push_back({*s, false});
            shapes.push_back(std::move(*s));
        }
    input.blockers = floor.user_walls;
    ShapeBounds all{1e300, 1e300, -1e300, -1e300};
    for (const Shape& s : shapes)
        if (const std::optional<ShapeBounds> b = shape_bounds(s)) {
            all = {std::min(all.min_x, b->min_x), std::min(all.min_y, b->min_y),
                   std::max(all.max_x, b->max_x), std::max(all.max_y, b->max_y)};
        }
    const double m = 0.3 * kScale;
    shell = valid_polygon_shape(PointList{{all.min_x - m, all.min_y - m},
                                          {all.max_x + m, all.min_y - m},
                                          {all.max_x + m, all.max_y + m},
                                          {all.min_x - m, all.max_y + m}});
    if (with_gross && shell)
        input.gross_shells.push_back(*shell);
    return input;
}

Listing exterior_listing(const Floor& floor, bool with_gross)
{
    std::vector<Shape> shapes;
    std::optional<Shape> shell;
    const ExteriorWallInput input = exterior_input(floor, with_gross, shapes, shell);
    const WallSegments walls = solve_exterior_walls(input).segments;
    return listing_of(walls, wall_footprint_gap_shapes_from_areas(input.rooms, kScale, input.gross_shells));
}

Listing listing_of(const WallSegments& walls, const std::vector<Shape>& found)
{
    Listing out;
    for (const WallSegment& s : walls) {
        std::vector<double> row{s.footprint_m, static_cast<double>(s.source_id.value_or(0))};
        for (const Point& p : s.points) {
            row.push_back(p.x / kScale);
            row.push_back(p.y / kScale);
        }
        out.walls.push_back(std::move(row));
    }
    for (const FootprintAreaDraft& d :
         footprint_area_drafts_from_shapes(found, kScale, FootprintShapeReading::WholeShapes)) {
        std::vector<double> row{d.value_m2, static_cast<double>(d.points.size())};
        auto ring = [&row](const PointList& points) {
            for (const Point& p : points) {
                row.push_back(p.x / kScale);
                row.push_back(p.y / kScale);
            }
        };
        ring(d.points);
        for (const PointList& hole : d.holes.value_or(std::vector<PointList>{})) {
            row.push_back(static_cast<double>(hole.size()));
            ring(hole);
        }
        out.footprints.push_back(std::move(row));
    }
    return out;
}

// The first difference between two listings over 1e-9 (metres, square metres), or empty.
std::string listing_difference(const Listing& a, const Listing& b)
{
    auto rows = [](const char* what, const std::vector<std::vector<double>>& x,
                   const std::vector<std::vector<double>>& y) -> std::string {
        if (x.size() != y.size())
            return std::string(what) + " count " + std::to_string(x.size()) + " against " +
                   std::to_string(y.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i].size() != y[i].size())
                return std::string(what) + " " + std::to_string(i) + " has " + std::to_string(x[i].size()) +
                       " numbers against " + std::to_string(y[i].size());
            for (std::size_t k = 0; k < x[i].size(); ++k)
                if (!(std::abs(x[i][k] - y[i][k]) <= 1e-9))
                    return std::string(what) + " " + std::to_string(i) + " number " + std::to_string(k) +
                           ": " + std::to_string(x[i][k]) + " against " + std::to_string(y[i][k]);
        }
        return {};
    };
    std::string d = rows("wall", a.walls, b.walls);
    return d.empty() ? rows("footprint", a.footprints, b.footprints) : d;
}

// A fingerprint of a listing: FNV-1a over every number to 1e-9 and every count.
std::uint64_t listing_digest(const Listing& l)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](long long v) {
        for (int i = 0; i < 8; ++i) {
            h ^= static_cast<std::uint64_t>(v >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    for (const auto* table : {&l.walls, &l.footprints}) {
        mix(static_cast<long long>(table->size()));
        for (const std::vector<double>& row : *table) {
            mix(static_cast<long long>(row.size()));
            for (const double v : row)
                mix(std::llround(v * 1e9));
        }
    }
    return h;
}

// The exterior walls and footprints of the generated floors as they were before the road was
// spread over the cores, so that the figures below are only printed beside a loud verdict. A
// change meant to move walls renews this table from `check_write`'s listings.
struct Reference
{
    int rooms;
    bool gross;
    std::size_t walls;
    std::size_t footprints;
    std::uint64_t digest;
};
constexpr Reference kReference[] = {
    {50, true, 98, 103, 0x83a3aa92f748ef57ull},      {50, false, 89, 94, 0xcd6fbaa9049df207ull},
    {500, true, 872, 913, 0x2722bbd6cec08e9full},    {500, false, 858, 802, 0xcb92ca2a3ed30c5cull},
    {2000, true, 3854, 3743, 0x74979aa03c09cd9full}, {2000, false, 3748, 3181, 0xa1f42a6738174229ull},
};

// "same as before" or a line beginning "DIFFERENT".
std::string reference_verdict(int rooms, bool gross, const Listing& l)
{
    for (const Reference& r : kReference) {
        if (r.rooms != rooms || r.gross != gross)
            continue;
        const std::uint64_t digest = listing_digest(l);
        if (r.walls == l.walls.size() && r.footprints == l.footprints.size() && r.digest == digest)
            return "walls and footprints same as before";
        char text[200];
        std::snprintf(text, sizeof text,
                      "DIFFERENT walls or footprints: %zu walls, %zu footprints, digest %016llx "
                      "(before: %zu, %zu, %016llx)",
                      l.walls.size(), l.footprints.size(), static_cast<unsigned long long>(digest), r.walls,
                      r.footprints, static_cast<unsigned long long>(r.digest));
        return text;
    }
    return "no reference for this floor";
}

void write_listing(const Listing& l, const std::string& path)
{
    std::ofstream out(path);
    for (const auto* table : {&l.walls, &l.footprints}) {
        out << table->size() << '\n';
        for (const std::vector<double>& row : *table) {
            out << row.size();
            for (const double v : row) {
                char text[40];
                std::snprintf(text, sizeof text, " %.17g", v);
                out << text;
            }
            out << '\n';
        }
    }
}

std::optional<Listing> read_listing(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    Listing l;
    for (auto* table : {&l.walls, &l.footprints}) {
        std::size_t n = 0;
        if (!(in >> n))
            return std::nullopt;
        table->resize(n);
        for (std::vector<double>& row : *table) {
            std::size_t k = 0;
            if (!(in >> k))
                return std::nullopt;
            row.resize(k);
            for (double& v : row)
                if (!(in >> v))
                    return std::nullopt;
        }
    }
    return l;
}

// The exterior walls and footprints of the floors written into a folder, or compared with listings
// an earlier build wrote there and with the table of digests: 1 on any difference, so that a speed
// change that moves one wall fails loudly.
int check_exterior(const std::vector<int>& counts, const char* folder, bool write)
{
    int failures = 0;
    for (const int count : counts) {
        const Floor floor = make_floor(count, 4242u + static_cast<unsigned>(count));
        for (const bool with_gross : {true, false}) {
            const char* mode = with_gross ? "gross" : "closing";
            const Listing indexed = exterior_listing(floor, with_gross);
            std::string verdict;
            {
                const std::string path =
                    std::string(folder) + "/exterior_" + std::to_string(count) + "_" + mode + ".txt";
                if (write) {
                    write_listing(indexed, path);
                    verdict = "written to " + path;
                } else if (const std::optional<Listing> before = read_listing(path)) {
                    verdict = listing_difference(indexed, *before);
                    verdict = verdict.empty() ? "same as " + path : "DIFFERENT from " + path + ": " + verdict;
                } else {
                    verdict = "DIFFERENT: no listing at " + path;
                }
            }
            const std::string against = reference_verdict(count, with_gross, indexed);
            verdict += "; " + against;
            if (against.rfind("DIFFERENT", 0) == 0)
                verdict = "DIFFERENT: " + verdict;
            const bool bad = verdict.rfind("DIFFERENT", 0) == 0;
            failures += bad ? 1 : 0;
            std::printf("check exterior rooms=%d %s: %zu walls, %zu footprints, %s\n", count, mode,
                        indexed.walls.size(), indexed.footprints.size(), verdict.c_str());
        }
    }
    if (failures > 0)
        std::fprintf(stderr, "check exterior: %d floor(s) DIFFER\n", failures);
    return failures > 0 ? 1 : 0;
}

struct ExteriorFigures
{
    double shapes = 0.0;
    double run = 0.0;
    double yardstick = 0.0;
    std::size_t walls = 0;
    // Auto Wall Footprints: the shapes and the Areas planned from them.
    double footprints = 0.0;
    std::size_t footprint_areas = 0;
    double consolidation = 0.0;
    double t_trims = 0.0;
    double digest = 0.0;
    double shape_area = 0.0;
    std::string verdict;
    WallGeometryBreaks breaks;
};

ExteriorFigures measure_exterior(const Floor& floor, bool with_gross)
{
    std::vector<Shape> shapes;
    std::optional<Shape> shell;
    const ExteriorWallInput input = exterior_input(floor, with_gross, shapes, shell);
    ExteriorFigures f;
    std::optional<Shape> u;
    const double u_ms = bench::timed([&] { u = unary_union(shapes); });
    double second = 0.0;
    if (u && with_gross && shell) {
        second = bench::timed([&] { (void)shape_difference(*shell, *u); });
    } else if (u) {
        BufferOptions mitre;
        second = bench::timed([&] {
            if (const std::optional<Shape> out = buffer_shape(*u, std::max(0.7 * kScale, 10.0), mitre))
                (void)buffer_shape(*out, -std::max(0.7 * kScale, 10.0), mitre);
        });
    }
    f.yardstick = u_ms + second;
    std::vector<Shape> found;
    f.shapes = bench::timed(
        [&] { found = wall_footprint_gap_shapes_from_areas(input.rooms, kScale, input.gross_shells); });
    std::vector<FootprintAreaDraft> drafts;
    f.footprints =
        f.shapes + bench::timed([&] {
            drafts = footprint_area_drafts_from_shapes(found, kScale, FootprintShapeReading::WholeShapes);
        });
    f.footprint_areas = drafts.size();
    f.consolidation = bench::timed([&] { (void)consolidate_adjacent_wall_footprint_shapes(found, kScale); });
    f.t_trims = bench::timed([&] { (void)trim_t_junction_wall_footprints(found, kScale); });
    ExteriorWallResult result;
    f.run = bench::timed([&] { result = solve_exterior_walls(input); });
    f.walls = result.segments.size();
    // A fingerprint of the walls found, in their order, to compare runs of two builds.
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        const WallSegment& s = result.segments[i];
        f.digest += s.footprint_m * static_cast<double>(i % 11 + 1);
        for (std::size_t q = 0; q < s.points.size(); ++q)
            f.digest += (s.points[q].x * static_cast<double>(i % 7 + 1) +
                         s.points[q].y * static_cast<double>(q % 5 + 1)) /
                        kScale;
    }
    for (const Shape& shape : found)
        f.shape_area += shape.area() / (kScale * kScale);
    f.verdict = reference_verdict(static_cast<int>(floor.rooms.size()), with_gross,
                                  listing_of(result.segments, found));
    std::vector<WallPiece> pieces;
    for (const WallSegment& s : result.segments)
        for (std::size_t q = 0; q + 1 < s.points.size(); ++q)
            pieces.push_back({s.points[q], s.points[q + 1], s.footprint_m});
    f.breaks = wall_geometry_breaks(pieces, shapes, kScale);
    return f;
}

// Each time the best of two runs gives it; the walls and everything else as the first gave them.
ExteriorFigures quickest_of(ExteriorFigures a, const ExteriorFigures& b)
{
    for (const auto field : {&ExteriorFigures::shapes, &ExteriorFigures::run, &ExteriorFigures::yardstick,
                             &ExteriorFigures::footprints, &ExteriorFigures::consolidation,
                             &ExteriorFigures::t_trims})
        a.*field = std::min(a.*field, b.*field);
    return a;
}

// The menu run on the floor in a fresh window: its time and the longest event-loop gap.
std::pair<double, double>
window_run(QApplication& app, const Floor& floor,
           void (*action)(ui::KelvoranQt&) = ui::auto_walls_controller::action_auto_walls)
{
    ui::KelvoranQt win;
    win._run_guarded_autosave = [](ui::KelvoranQt&) {};
    win.prompts.number = [](QWidget*, const QString&, const QString&, double, double, double,
                            int) -> std::optional<double> { return 3.0; };
    win.prompts.choose = [](QWidget*, const ui::ChoiceBox&) { return 1; };
    win.prompts.information = [](QWidget*, const QString&, const QString&) {};
    PdfPageSpec page;
    page.media_box = {0.0, 0.0, 14400.0, 14400.0};
    page.content = "72 720 m 288 720 l S";
    const QString key =
        add_pdf_bytes(win.pdf_section()._pdf_state, write_simple_pdf({page}), QStringLiteral("plan.pdf")).key;
    ui::pdf_view::load_pdf_page(win, key, 0);
    ui::scale_controller::set_scale_ratio(win, 48.0);
    const double pxpm = scale_for(win.pdf_section()._pdf_state, key);
    Item rooms;
    rooms.name = QStringLiteral("Rooms");
    rooms.typ = QStringLiteral("Area");
    rooms.area_kind = QStringLiteral("room");
    win.takeoff_section().items.push_back(rooms);
    for (const RoomArea& room : floor.rooms) {
        Measurement m;
        m.id = win.takeoff_section()._next_measurement_id++;
        m.item_idx = 0;
        m.pdf_path = key;
        m.typ = QStringLiteral("Area");
        for (const Point& p : room.points)
            m.points.push_back({p.x / kScale * pxpm, p.y / kScale * pxpm});
        win.takeoff_section().measurements.push_back(m);
    }
    // The page shows its rooms before the run, as after the Auto Rooms that found them.
    ui::announce(win, ui::Change::ItemsChanged | ui::Change::MeasurementsChanged | ui::Change::PageShown);
    win.show();
    // The window's own first paints (its tabs, tables and the page) come before the run: the
    // gap measured is the run's, not the opening of the window.
    const auto shown = bench::Clock::now() + std::chrono::milliseconds(300);
    while (bench::Clock::now() < shown)
        app.processEvents(QEventLoop::AllEvents, 5);
    win.lbl_status->clear();
    double longest = 0.0;
    auto last_turn = bench::Clock::now();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = bench::Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last_turn).count());
        last_turn = now;
    });
    bool finished = false;
    const auto begin = bench::Clock::now();
    ticker.start();
    QTimer::singleShot(0, &app, [&] {
        action(win);
        finished = true;
    });
    while (!finished)
        app.processEvents(QEventLoop::AllEvents, 5);
    const double total = bench::ms_since(begin);
    // The gaps count until the page shows every new wall: drawn into the scene (in steps) and
    // painted from the plan view's picture.
    auto* plan = qobject_cast<ui::PdfGraphicsView*>(win.view);
    ui::CachedItemLayer* layer = plan != nullptr ? plan->cached_layer() : nullptr;
    auto settle = bench::Clock::now() + std::chrono::milliseconds(50);
    while (bench::Clock::now() < settle) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (ui::measurement_graphics::page_rebuild_pending(win) ||
            (layer != nullptr && layer->picture_pending()))
            settle = bench::Clock::now() + std::chrono::milliseconds(50);
    }
    const double all_shown = bench::ms_since(begin);
    ticker.stop();
    std::size_t selected = 0;
    for (const QGraphicsItem* graphic : win.scene->selectedItems())
        selected += ui::measurement_graphics::is_measurement_graphic(graphic) ? 1 : 0;
    std::printf("    window: %s; %zu graphics selected, all shown %.1f ms after the start\n",
                qPrintable(win.lbl_status->text()), selected, all_shown - 50.0);
    return {total, longest};
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    bench::print_header("auto_walls");
    // "footprint_tools" as the second argument runs only the footprint tools and Room Walls.
    if (argc > 2 && std::string_view(argv[2]) == "footprint_tools") {
        footprint_tools_bench::run(
            [](int count) { return make_floor(count, 4242u + static_cast<unsigned>(count)).rooms; }, kScale,
            runs);
        return 0;
    }
    // "check_write DIR" writes the exterior listings of 50, 500 and 2,000 rooms into DIR,
    // "check_read DIR" compares this build's with them (1 on any difference).
    if (argc > 3 && (std::string_view(argv[2]) == "check_write" || std::string_view(argv[2]) == "check_read"))
        return check_exterior({50, 500, 2000}, argv[3], std::string_view(argv[2]) == "check_write");
    // "exterior" runs only the exterior road and Auto Wall Footprints on the plain values.
    const bool exterior_only = argc > 2 && std::string_view(argv[2]) == "exterior";
    if (argc > 2 && std::string_view(argv[2]) == "window") {
        for (int count : {500, 2000}) {
            const Floor floor = make_floor(count, 4242u + static_cast<unsigned>(count));
            for (int r = 0; r < runs; ++r) {
                const auto [run_ms, gap_ms] = window_run(app, floor);
                std::printf("rooms=%d window run=%.1f ms longest event-loop gap=%.1f ms (aim %s)\n", count,
                            run_ms, gap_ms, count >= 2000 ? "< 150 ms" : "< 50 ms");
            }
        }
        return 0;
    }
    std::map<int, Figures> all;
    for (int count : {50, 500, 2000}) {
        if (exterior_only)
            break;
        const Floor floor = make_floor(count, 4242u + static_cast<unsigned>(count));
        const auto [run_ms, gap_ms] = window_run(app, floor);
        std::printf("rooms=%d window run=%.1f ms longest event-loop gap=%.1f ms (aim %s)\n", count, run_ms,
                    gap_ms, count >= 2000 ? "< 150 ms" : "< 50 ms at 500 rooms");
        const Figures f = measure(floor, runs);
        all[count] = f;
        std::printf("rooms=%d user_walls=%zu walls=%zu solver=%.1f ms  U=%.1f ms (solver/U %.2f)  "
                    "edge buffers=%.1f ms  room queries=%.1f ms\n",
                    count, floor.user_walls.size(), f.walls, f.solver, f.union_ms, f.solver / f.union_ms,
                    f.buffers, f.queries);
        for (const auto& [name, ms] : f.passes)
            std::printf("    pass %-16s %.1f ms\n", qPrintable(name), ms);
    }
    if (!exterior_only)
        std::printf("growth 500 -> 2000: solver %.2fx (aim <= 5.5x)\n", all[2000].solver / all[500].solver);
    for (const auto& [name, ms] : all[2000].passes) {
        const double before = all[500].passes[name];
        std::printf("    pass %-16s %.2fx\n", qPrintable(name), before > 0.05 ? ms / before : 0.0);
    }
    std::map<std::pair<int, bool>, ExteriorFigures> outside;
    int differ = 0;
    // "exterior N" runs only the floor of N rooms, runs times over, to look at one floor closely.
    const int only = exterior_only && argc > 3 ? std::atoi(argv[3]) : 0;
    for (int count : {50, 500, 2000}) {
        if (only != 0 && count != only)
            continue;
        for (const bool with_gross : {true, false}) {
            // A floor whose smaller one took minutes is not run larger.
            if (count == 2000 && outside[{500, with_gross}].run > 60000.0)
                continue;
            const Floor floor = make_floor(count, 4242u + static_cast<unsigned>(count));
            ExteriorFigures f = measure_exterior(floor, with_gross);
            for (int r = 1; r < runs && f.run < 60000.0; ++r)
                f = quickest_of(f, measure_exterior(floor, with_gross));
            outside[{count, with_gross}] = f;
            std::printf("exterior rooms=%d %s walls=%zu shapes=%.1f ms run=%.1f ms  %s=%.1f ms "
                        "(run/yardstick %.2f, aim 5)  walls digest %.12g, footprint area %.12g m2\n",
                        count, with_gross ? "gross" : "closing", f.walls, f.shapes, f.run,
                        with_gross ? "U+D" : "U+C", f.yardstick, f.run / std::max(f.yardstick, 1e-9),
                        f.digest, f.shape_area);
            std::printf("    %s\n", f.verdict.c_str());
            std::printf("    walls lying on each other over 0.04 m: %zu, narrower than 0.03 m: %zu, "
                        "reaching over 0.04 m into a room: %zu\n",
                        f.breaks.lying_on.size(), f.breaks.narrow.size(), f.breaks.entering.size());
            differ += f.verdict.rfind("DIFFERENT", 0) == 0 ? 1 : 0;
        }
    }
    for (const auto& [key, f] : outside)
        std::printf("auto wall footprints rooms=%d %s areas=%zu run=%.1f ms (run/yardstick %.2f, aim 5)  "
                    "consolidation=%.1f ms  T-trims=%.1f ms\n",
                    key.first, key.second ? "gross" : "no gross", f.footprint_areas, f.footprints,
                    f.footprints / std::max(f.yardstick, 1e-9), f.consolidation, f.t_trims);
    for (int count : {500, 2000}) {
        if (exterior_only)
            break;
        const Floor floor = make_floor(count, 4242u + static_cast<unsigned>(count));
        const auto [run_ms, gap_ms] =
            window_run(app, floor, ui::wall_footprints_controller::action_auto_wall_footprints);
        std::printf(
            "auto wall footprints rooms=%d window run=%.1f ms longest event-loop gap=%.1f ms (aim %s)\n",
            count, run_ms, gap_ms, count >= 2000 ? "< 150 ms" : "< 50 ms");
    }
    for (const bool with_gross : {true, false}) {
        const ExteriorFigures& small = outside[{500, with_gross}];
        const ExteriorFigures& large = outside[{2000, with_gross}];
        if (small.footprints > 0.0 && large.footprints > 0.0)
            std::printf(
                "auto wall footprints growth 500 -> 2000 (%s): run %.2fx, consolidation %.2fx, T-trims %.2fx "
                "(aim <= 5.5x)\n",
                with_gross ? "gross" : "no gross", large.footprints / small.footprints,
                large.consolidation / std::max(small.consolidation, 1e-9),
                large.t_trims / std::max(small.t_trims, 1e-9));
    }
    for (const bool with_gross : {true, false})
        if (outside[{500, with_gross}].run > 0.0 && outside[{2000, with_gross}].run > 0.0)
            std::printf("exterior growth 500 -> 2000 (%s): run %.2fx, shapes %.2fx (aim <= 5.5x)\n",
                        with_gross ? "gross" : "closing",
                        outside[{2000, with_gross}].run / outside[{500, with_gross}].run,
                        outside[{2000, with_gross}].shapes / outside[{500, with_gross}].shapes);
    if (differ > 0)
        std::fprintf(stderr, "exterior: the walls or footprints of %d floor(s) DIFFER from before\n", differ);
    if (exterior_only)
        return differ > 0 ? 1 : 0;
    footprint_tools_bench::run(
        [](int count) { return make_floor(count, 4242u + static_cast<unsigned>(count)).rooms; }, kScale,
        runs);
    return differ > 0 ? 1 : 0;
}
