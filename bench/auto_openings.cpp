// How long the door search of "Auto Openings" takes on a dense page: 80 rooms in a grid of 10 x 8,
// each room 4 m x 3.5 m, 0.12 m walls between them with a 0.9 m strip of room through each wall
// where a door goes, and 300 wall segments along the gaps. It prints the time of the whole search
// (room list, union, sampling, spans, doors) and, timed in the same run on the same sample points,
// the bare work under it: the union of the room shapes, prepared once, and one covers test per
// sample. The aims: under 300 ms, and at most twice the bare work.
//
//   bench/auto_openings [runs]        the median of runs (default 15) of each

#include "kelvoran/auto/auto_openings.h"
#include "bench_support.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/measurement_record.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

using namespace kelvoran;

namespace {

// Scene units per metre: a 1:50 plan rendered at 150 dpi.
constexpr double kScale = 118.1;
constexpr int kColumns = 10;
constexpr int kRows = 8;
constexpr double kRoomW = 4.0;
constexpr double kRoomH = 3.5;
constexpr double kWall = 0.12;
constexpr int kSegments = 300;

const QString kPdf = QStringLiteral("embedded://bench.pdf#000000000000");

PointList rect_m(double x0, double y0, double x1, double y1)
{
    return {{x0 * kScale, y0 * kScale},
            {x1 * kScale, y0 * kScale},
            {x1 * kScale, y1 * kScale},
            {x0 * kScale, y1 * kScale}};
}

struct Page
{
    std::vector<Item> items;
    std::vector<Measurement> measurements;
    std::set<int> hidden;

    void add(int item, const char* typ, PointList points)
    {
        Measurement m;
        m.id = static_cast<int>(measurements.size()) + 1;
        m.item_idx = item;
        m.pdf_path = kPdf;
        m.typ = QString::fromLatin1(typ);
        m.points = std::move(points);
        measurements.push_back(std::move(m));
    }
    DoorPageScope scope() const { return {measurements, items, hidden, kPdf, 0}; }
};

Page dense_page()
{
    Page page;
    Item wall;
    wall.name = QStringLiteral("Wall");
    wall.typ = QStringLiteral("Wall");
    wall.thickness = kWall;
    page.items.push_back(wall);
    const double pitch_x = kRoomW + kWall;
    const double pitch_y = kRoomH + kWall;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            Item room;
            room.name = QStringLiteral("Room %1").arg(r * kColumns + c + 1);
            room.typ = QStringLiteral("Area");
            page.items.push_back(room);
            const int item = static_cast<int>(page.items.size()) - 1;
            const double x0 = c * pitch_x;
            const double y0 = r * pitch_y;
            page.add(item, "Area", rect_m(x0, y0, x0 + kRoomW, y0 + kRoomH));
            // Doorways through the wall on the right and the one below.
            if (c + 1 < kColumns)
                page.add(item, "Area", rect_m(x0 + kRoomW - 0.1, y0 + 1.0, x0 + pitch_x + 0.1, y0 + 1.9));
            if (r + 1 < kRows)
                page.add(item, "Area", rect_m(x0 + 1.5, y0 + kRoomH - 0.1, x0 + 2.4, y0 + pitch_y + 0.1));
        }
    }
    // The walls along the gaps: vertical ones room by room, then horizontal ones, each drawn as a
    // polyline of two segments (the bend clear of the doorway), until there are 300 segments.
    int segments = 0;
    const auto wall_line = [&](double x0, double y0, double x1, double y1) {
        if (segments + 2 > kSegments)
            return;
        page.add(0, "Wall",
                 {{x0 * kScale, y0 * kScale},
                  {(x0 + 0.2 * (x1 - x0)) * kScale, (y0 + 0.2 * (y1 - y0)) * kScale},
                  {x1 * kScale, y1 * kScale}});
        segments += 2;
    };
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c + 1 < kColumns; ++c) {
            const double x = c * pitch_x + kRoomW + kWall / 2;
            wall_line(x, r * pitch_y, x, r * pitch_y + kRoomH);
        }
    for (int r = 0; r + 1 < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const double y = r * pitch_y + kRoomH + kWall / 2;
            wall_line(c * pitch_x, y, c * pitch_x + kRoomW, y);
        }
    // Outer walls along the grid's edges make up the rest: they run beside the rooms, not over them.
    const double width = kColumns * pitch_x - kWall;
    for (int i = 0; segments + 2 <= kSegments; ++i) {
        const double along = (i % 10) * (width / 10);
        wall_line(along, -kWall / 2 - 0.01 * (i / 10), along + width / 10, -kWall / 2 - 0.01 * (i / 10));
    }
    return page;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The points the search tests, in its order: every sample inside the end margins of every segment.
std::vector<Point> sample_points(const Page& page)
{
    std::vector<Point> points;
    const DoorSearchLimits limits = door_search_limits(kScale);
    for (const Measurement& wall : page.measurements) {
        if (wall.typ != QLatin1String("Wall"))
            continue;
        for (std::size_t i = 0; i + 1 < wall.points.size(); ++i) {
            const Point a = wall.points[i];
            const Point b = wall.points[i + 1];
            const double length = dist(a, b);
            if (length < limits.min_width)
                continue;
            covered_spans(length, limits, [&](double t) {
                points.push_back({a.x + (b.x - a.x) * t / length, a.y + (b.y - a.y) * t / length});
                return false;
            });
        }
    }
    return points;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    bench::print_header("auto_openings");
    const Page page = dense_page();
    const std::vector<Point> samples = sample_points(page);
    int rooms = 0;
    int segments = 0;
    for (const Measurement& m : page.measurements) {
        rooms += m.typ == QLatin1String("Area") ? 1 : 0;
        segments += m.typ == QLatin1String("Wall") ? static_cast<int>(m.points.size()) - 1 : 0;
    }
    std::printf("page: %d room areas (%d rooms with their doorway strips), %d wall segments, %zu samples "
                "(scale %.1f units/m)\n",
                rooms, kColumns * kRows, segments, samples.size(), kScale);

    std::vector<double> search_ms;
    std::vector<double> named_ms;
    std::vector<double> bare_ms;
    std::size_t doors = 0;
    int covered = 0;
    for (int run = 0; run < runs; ++run) {
        // The bare work: the room shapes, their union prepared once, one covers test per sample.
        bare_ms.push_back(bench::timed([&] {
            std::vector<Shape> shapes;
            for (const Measurement& m : page.measurements)
                if (m.typ == QLatin1String("Area"))
                    if (std::optional<Shape> shape = valid_polygon_shape(m.points))
                        shapes.push_back(std::move(*shape));
            const std::optional<Shape> joined = unary_union(shapes);
            const PreparedShape prepared(joined ? *joined : Shape());
            covered = 0;
            for (const Point& p : samples)
                covered += prepared.covers(p) ? 1 : 0;
        }));
        std::vector<DoorCandidate> found;
        search_ms.push_back(
            bench::timed([&] { found = door_candidates_on_page(page.scope(), kScale, 2.1); }));
        doors = found.size();
        named_ms.push_back(bench::timed([&] {
            const std::vector<DoorCandidate> again = door_candidates_on_page(page.scope(), kScale, 2.1);
            const std::vector<const Measurement*> listed = visible_room_areas_of_page(page.scope());
            for (const DoorCandidate& door : again)
                (void)door_name_from_rooms(door, kScale, listed, page.items);
        }));
    }
    const double search = median(search_ms);
    const double bare = median(bare_ms);
    std::printf("doors found: %zu; samples covered by the rooms: %d\n", doors, covered);
    std::printf("door search: median %.2f ms, worst %.2f ms (aim: under 300 ms)\n", search,
                *std::max_element(search_ms.begin(), search_ms.end()));
    std::printf("door search and names: median %.2f ms\n", median(named_ms));
    std::printf("bare union and covers tests of the same samples: median %.2f ms\n", bare);
    std::printf("search / bare: %.2f (aim: at most 2.00)\n", bare > 0.0 ? search / bare : 0.0);
    std::printf("load average after: %s\n", qPrintable(bench::load_average()));
    const bool met = search < 300.0 && search <= 2.0 * bare;
    std::printf("%s\n", met ? "aims met" : "AIMS NOT MET");
    return 0;
}
