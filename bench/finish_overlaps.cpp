// The search for duplicate finish layers over a floor of rooms whose four inner faces are layers of
// one finish item on one page, with copies and crossing layers mixed in (5 % of all layers), at
// 500 and 5,000 layers: the grid of accepted segments the window uses, and the walk over all of
// them that it must agree with.

#include "bench_support.h"

#include "kelvoran/finishes/finish_overlaps.h"

#include <cstdio>
#include <random>

using namespace kelvoran;

namespace {

constexpr double kScale = 100.0;

// Returns exactly `count` layers: four faces per room for about 95 % of them, then extras until
// the number is reached. The fixed seed keeps the picks the same from run to run.
std::vector<Measurement> floor_of_layers(int count)
{
    std::vector<Measurement> layers;
    std::mt19937 random(12);
    // The + 3 rounds up to whole rooms. For 500 layers, 475 + 3 = 478 gives 119 rooms and 476
    // faces, leaving 24 extras; for 5,000 it gives 1,188 rooms and 248 extras.
    const int rooms = (count * 95 / 100 + 3) / 4;
    const int columns = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(rooms))));
    const double w = 4.0 * kScale;
    const double h = 5.0 * kScale;
    const double inset = 0.1 * kScale;
    int id = 1;
    const auto add = [&](PointList points) {
        Measurement m;
        m.id = id++;
        m.item_idx = 0;
        m.typ = QStringLiteral("Wall");
        m.pdf_path = QStringLiteral("floor.pdf");
        m.points = std::move(points);
        layers.push_back(std::move(m));
    };
    for (int r = 0; r < rooms; ++r) {
        const double x0 = (r % columns) * w + inset;
        const double y0 = (r / columns) * h + inset;
        const double x1 = x0 + w - 2 * inset;
        const double y1 = y0 + h - 2 * inset;
        add({{x0, y0}, {x1, y0}});
        add({{x1, y0}, {x1, y1}});
        add({{x1, y1}, {x0, y1}});
        add({{x0, y1}, {x0, y0}});
    }
    // The range is fixed before any extra is added, so copies and crossings are made from room
    // faces only, never from other extras.
    std::uniform_int_distribution<std::size_t> pick(0, layers.size() - 1);
    while (static_cast<int>(layers.size()) < count) {
        // This refers into the vector that add appends to, and growth may move its elements. The
        // points are therefore read before the append, and `base` is not used after it.
        const Measurement& base = layers[pick(random)];
        // The size grows by one each time, so the two kinds alternate. The copy lies 1 unit, or 1
        // cm, away in x and in y.
        if (layers.size() % 2 == 0) {
            add({{base.points[0].x + 1.0, base.points[0].y + 1.0}, {base.points[1].x + 1.0, base.points[1].y + 1.0}});
        } else {
            // Across the middle of the layer, at a right angle.
            const Point a = base.points[0];
            const Point b = base.points[1];
            const Point mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
            // A mainly horizontal face gets a vertical crossing, and the other way round. The face
            // (10, 10) to (390, 10) is crossed from (200, -40) to (200, 60).
            const bool across_x = std::abs(b.x - a.x) > std::abs(b.y - a.y);
            add(across_x ? PointList{{mid.x, mid.y - 50.0}, {mid.x, mid.y + 50.0}}
                         : PointList{{mid.x - 50.0, mid.y}, {mid.x + 50.0, mid.y}});
        }
    }
    return layers;
}

} // namespace

int main()
{
    bench::print_header("finish_overlaps");
    Item plaster;
    plaster.name = QStringLiteral("Plaster");
    plaster.typ = QStringLiteral("Wall");
    plaster.wall_draw_mode = QStringLiteral("finish_layer");
    const std::vector<Item> items{plaster};
    const auto scale = [](const QString&) { return kScale; };
    double small = 0.0;
    // The small size has to come first, since its time is the base of the growth figure.
    for (int count : {500, 5000}) {
        const std::vector<Measurement> layers = floor_of_layers(count);
        std::vector<finishes::FinishOverlapIssue> grid;
        const double grid_ms = bench::best_ms(9, [&] {
            grid = finishes::find_finish_layer_overlap_issues(items, layers, scale);
        });
        std::vector<finishes::FinishOverlapIssue> walk;
        const double walk_ms = bench::best_ms(1, [&] {
            walk = finishes::find_finish_layer_overlap_issues(items, layers, scale, finishes::kFinishOverlapThreshold,
                                                              {}, finishes::OverlapLookup::Walk);
        });
        // The vectors are compared whole, so "same" needs equal issues in the same order.
        std::printf("%5d layers: grid %8.2f ms, walk %9.2f ms; %zu issues, the walk's %s\n", count, grid_ms, walk_ms,
                    grid.size(), grid == walk ? "same" : "DIFFERENT");
        if (count == 500) {
            small = grid_ms;
        } else {
            // The lower bound keeps a time of zero from being a divisor. Ten times the layers may
            // take up to twelve times as long.
            const double growth = grid_ms / std::max(small, 1e-6);
            std::printf("%-40s %9.2f ms (aim < 50 ms) %s\n", "5,000 layers", grid_ms, grid_ms < 50.0 ? "ok" : "OVER");
            std::printf("%-40s %9.2f x (aim <= 12) %s\n", "growth from 500", growth, growth <= 12.0 ? "ok" : "OVER");
        }
    }
    return 0;
}
