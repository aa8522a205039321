// The geometry of rooms as gross-area holes and of wall footprints, each figure beside a floor
// measured in the same run on the same shapes:
//  - the rebuild of the holes of 4 gross areas from 2,000 rooms in a project of 50,000
//    measurements (first and unchanged), beside the bare GEOS overlap area of each room with each
//    gross outline whose bounds meet it (aim: at most 2x);
//  - one room linked on a page of 5,000 measurements whose gross area holds 1,000 holes (aim: under
//    2 ms a room, at most 2x its time with 100 holes);
//  - the strips of a gross area less 25 and less 100 rooms, beside the GEOS difference that made
//    the footprint (aim: at most 3x, and at most 5x slower from 25 to 100 rooms);
//  - the exclusion shape of 5,000 Areas beside the bare cascaded union of the same grown outlines
//    (aim: at most 1.3x);
//  - the simplified outline of a 400-point traced room with 30 notches (aim: under 50 ms).
// Every figure is the fastest of several runs.
//
//   bench/room_geometry

#include "bench_support.h"
#include "kelvoran/auto/vector_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/gross_cutouts.h"

#include <cmath>
#include <cstdio>
#include <random>

using namespace kelvoran;

namespace {

constexpr double kScale = 100.0;
const QString kPdf = QStringLiteral("plan.pdf");

PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

Measurement area(int id, int item, PointList points, int page = 0)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.pdf_path = kPdf;
    m.page_index = page;
    m.typ = QStringLiteral("Area");
    m.points = std::move(points);
    return m;
}

std::vector<Item> items()
{
    Item gross;
    gross.name = QStringLiteral("Gross area");
    gross.typ = QStringLiteral("Area");
    Item room;
    room.name = QStringLiteral("Room");
    room.typ = QStringLiteral("Area");
    Item line;
    line.name = QStringLiteral("Kerb");
    line.typ = QStringLiteral("Linear");
    return {gross, room, line};
}

void verdict(const char* what, double value, double floor, double limit)
{
    const double ratio = value / std::max(floor, 1e-9);
    std::printf("%-58s %9.2f ms   floor %9.2f ms   %5.2fx (aim <= %.1fx) %s\n", what, value, floor, ratio,
                limit, ratio <= limit ? "ok" : "OVER");
}

void rebuild_figures()
{
    const std::vector<Item> its = items();
    std::vector<Measurement> ms;
    int id = 1;
    std::vector<std::size_t> gross_indices;
    std::vector<std::size_t> room_indices;
    for (int g = 0; g < 4; ++g) {
        const double x0 = g * 12000.0;
        gross_indices.push_back(ms.size());
        ms.push_back(area(id++, 0, rect(x0, 0, 10000, 8000)));
        for (int row = 0; row < 20; ++row) {
            for (int col = 0; col < 25; ++col) {
                room_indices.push_back(ms.size());
                ms.push_back(area(id++, 1, rect(x0 + col * 400 + 10, row * 400 + 10, 380, 380)));
            }
        }
    }
    while (ms.size() < 50000) {
        Measurement line = area(id++, 2, {{0, 0}, {100, 0}}, 1 + static_cast<int>(ms.size() % 30));
        line.typ = QStringLiteral("Linear");
        ms.push_back(line);
    }
    const ScaleOf scale = [](const QString&) { return kScale; };

    // The floor: shapes built beforehand, one overlap area per room and gross outline whose bounds
    // meet.
    std::vector<Shape> gross_shapes;
    for (std::size_t g : gross_indices)
        gross_shapes.push_back(*measurement_polygon_shape(ms[g], false));
    std::vector<Shape> room_shapes;
    for (std::size_t r : room_indices)
        room_shapes.push_back(*measurement_polygon_shape(ms[r], true));
    const double floor = bench::best_ms(3, [&] {
        double total = 0.0;
        for (const Shape& gross : gross_shapes) {
            const ShapeBounds gb = *shape_bounds(gross);
            for (const Shape& room : room_shapes) {
                const ShapeBounds rb = *shape_bounds(room);
                if (rb.min_x > gb.max_x || rb.max_x < gb.min_x || rb.min_y > gb.max_y || rb.max_y < gb.min_y)
                    continue;
                total += shape_intersection(gross, room)->area();
            }
        }
        if (!(total > 0.0))
            std::printf("floor found no overlap\n");
    });
    const double first = bench::best_ms(3, [&] {
        std::vector<Measurement> copy = ms;
        const std::set<int> changed =
            rebuild_gross_room_cutouts(copy, its, room_indices, gross_indices, scale);
        if (changed.size() != 4)
            std::printf("first rebuild changed %zu gross areas\n", changed.size());
    });
    // The copy of 50,000 records is not the rebuild's: measured alone and taken off.
    const double copying = bench::best_ms(3, [&] {
        std::vector<Measurement> copy = ms;
        (void)copy;
    });
    rebuild_gross_room_cutouts(ms, its, room_indices, gross_indices, scale);
    const double unchanged = bench::best_ms(3, [&] {
        if (!rebuild_gross_room_cutouts(ms, its, room_indices, gross_indices, scale).empty())
            std::printf("unchanged rebuild changed something\n");
    });
    verdict("rebuild, 2,000 rooms in 4 gross areas, first", first - copying, floor, 2.0);
    verdict("rebuild, the same rooms again", unchanged, floor, 2.0);
}

double apply_ms(int holes)
{
    const std::vector<Item> its = items();
    std::vector<Measurement> ms;
    int id = 1;
    ms.push_back(area(id++, 0, rect(0, 0, 40000, 40000)));
    for (int i = 0; i < holes; ++i) {
        ms.push_back(area(id++, 1, rect((i % 40) * 1000 + 10, (i / 40) * 1000 + 10, 380, 380)));
        apply_room_as_gross_cutout(ms, its, ms.size() - 1,
                                   {kPdf, 0, {}, [](const QString&) { return kScale; }});
    }
    while (ms.size() < 5000) {
        Measurement line = area(id++, 2, {{0, 0}, {100, 0}});
        line.typ = QStringLiteral("Linear");
        ms.push_back(line);
    }
    const GrossCutoutScope scope{kPdf, 0, {}, [](const QString&) { return kScale; }};
    constexpr int kRooms = 40;
    for (int i = 0; i < kRooms; ++i)
        ms.push_back(area(id++, 1, rect((i % 40) * 1000 + 500, 39500, 300, 300)));
    const std::size_t first = ms.size() - kRooms;
    // The copy each run starts from is no part of the link: measured alone and taken off.
    const double copying = bench::best_ms(3, [&] {
        std::vector<Measurement> copy = ms;
        (void)copy;
    });
    const double total = bench::best_ms(3, [&] {
        std::vector<Measurement> copy = ms;
        for (int i = 0; i < kRooms; ++i)
            apply_room_as_gross_cutout(copy, its, first + static_cast<std::size_t>(i), scope);
    });
    return (total - copying) / kRooms;
}

void apply_figures()
{
    const double with_100 = apply_ms(100);
    const double with_1000 = apply_ms(1000);
    std::printf("%-58s %9.3f ms a room (aim < 2 ms) %s\n", "link one room, gross area with 1,000 holes",
                with_1000, with_1000 < 2.0 ? "ok" : "OVER");
    verdict("link one room, 1,000 holes against 100 holes", with_1000, with_100, 2.0);
}

// A gross area less a grid of rooms with walls 0.2 m thick between them.
void footprint_figures()
{
    double at_25 = 0.0;
    for (int side : {5, 10}) {
        const double span = side * 400.0 + 20.0;
        const Shape gross = *valid_polygon_shape(rect(0, 0, span, span));
        std::vector<Shape> rooms;
        for (int row = 0; row < side; ++row)
            for (int col = 0; col < side; ++col)
                rooms.push_back(*valid_polygon_shape(rect(col * 400.0 + 20, row * 400.0 + 20, 380, 380)));
        const Shape room_union = *unary_union(rooms);
        Shape footprint;
        const double difference =
            bench::best_ms(5, [&] { footprint = *shape_difference(gross, room_union); });
        std::size_t strips = 0;
        const double split = bench::best_ms(
            5, [&] { strips = wall_footprint_rectangles_from_shape(footprint, kScale).size(); });
        char what[96];
        std::snprintf(what, sizeof what, "footprint strips, gross area less %d rooms (%zu strips)",
                      side * side, strips);
        verdict(what, split, difference, 3.0);
        if (side == 5)
            at_25 = split;
        else
            verdict("footprint strips, 100 rooms against 25 rooms", split, at_25, 5.0);
    }
}

void exclusion_figures()
{
    std::vector<Measurement> ms;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> place(0.0, 20000.0);
    for (int i = 0; i < 5000; ++i)
        ms.push_back(area(i + 1, 0, rect(place(random), place(random), 150, 120)));
    const double margin = std::max(2.0, 0.015 * kScale);
    std::vector<Shape> grown;
    for (const Measurement& m : ms)
        grown.push_back(*buffer_shape(*measurement_polygon_shape(m, false), margin));
    const double floor = bench::best_ms(3, [&] { (void)unary_union(grown); });
    const double ours =
        bench::best_ms(3, [&] { (void)auto_area_existing_exclusion_shape(ms, kPdf, 0, kScale); });
    verdict("exclusion shape of 5,000 Areas", ours, floor, 1.3);
}

void outline_figures()
{
    // A 10 x 8 m room traced with 400 points: 30 shallow door niches along its sides, the straight
    // runs between them sampled densely with a little noise, as a raster trace gives them.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.3);
    PointList outline;
    const auto side = [&](Point a, Point b, int niches, int samples) {
        const Point d{b.x - a.x, b.y - a.y};
        const double length = std::hypot(d.x, d.y);
        const Point u{d.x / length, d.y / length};
        const Point n{-u.y, u.x};
        const int pieces = niches * 2 + 1;
        for (int p = 0; p < pieces; ++p) {
            const double t0 = static_cast<double>(p) / pieces;
            const double t1 = static_cast<double>(p + 1) / pieces;
            const double depth = p % 2 == 1 ? 15.0 : 0.0;
            for (int s = 0; s < samples; ++s) {
                const double t = t0 + (t1 - t0) * s / samples;
                outline.push_back({a.x + d.x * t + n.x * (depth + noise(random)),
                                   a.y + d.y * t + n.y * (depth + noise(random))});
            }
        }
    };
    side({0, 0}, {1000, 0}, 8, 6);
    side({1000, 0}, {1000, 800}, 7, 6);
    side({1000, 800}, {0, 800}, 8, 6);
    side({0, 800}, {0, 0}, 7, 6);
    std::size_t simplified = 0;
    const double ms =
        bench::best_ms(3, [&] { simplified = room_points_for_gross_cutout(outline, kScale).size(); });
    std::printf("%-58s %9.2f ms (aim < 50 ms) %s   %zu points to %zu\n",
                "simplified outline, traced room with 30 notches", ms, ms < 50.0 ? "ok" : "OVER",
                outline.size(), simplified);
}

} // namespace

int main()
{
    bench::print_header("room_geometry");
    rebuild_figures();
    apply_figures();
    footprint_figures();
    exclusion_figures();
    outline_figures();
    return 0;
}
