// Phase shares on the synthetic take-off of the quantity benchmarks (bench/quantity_project.h):
// 2,000 and 20,000 measurements on 10 pages, 50 phases tiling them five to a page, some of them
// overlapping their neighbours and some with outlines of 200 vertices. Prints the time of one
// compute_phase_ratios call beside its floor, measured in the same run: GEOS's bare intersection of
// every (phase, measurement) pair of a page whose boxes overlap, on geometries built beforehand.
// Also the earthwork shares of 2,000 earthworks for one phase.
//
// Yardsticks: compute_phase_ratios at 20,000 under 150 ms, growing at most about 11 times from
// 2,000; at most half the floor; earthwork shares under 30 ms.

#include "bench_support.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/phases/phase_outline.h"
#include "kelvoran/phases/phase_ratios.h"
#include "quantity_project.h"

#include <cmath>
#include <cstdio>

using namespace kelvoran;

namespace {

constexpr int kPhasePages = 10;
constexpr int kPhasesPerPage = 5;

PointList strip_outline(double x0, double x1, bool dense)
{
    const double top = 0.0;
    const double bottom = bench::kPageSize;
    if (!dense)
        return {{x0, top}, {x1, top}, {x1, bottom}, {x0, bottom}};
    // A wavy right edge of 200 vertices.
    PointList points{{x0, top}};
    for (int i = 0; i < 198; ++i) {
        const double y = top + (bottom - top) * i / 197.0;
        points.push_back({x1 + 40.0 * std::sin(i * 0.3), y});
    }
    points.push_back({x0, bottom});
    return points;
}

// Every measurement on pages 0..9 (both PDFs' first five pages), five strips per page.
void add_phases(ProjectState& state)
{
    state.phases.clear();
    int id = 1;
    const double width = bench::kPageSize / kPhasesPerPage;
    for (int page = 0; page < kPhasePages; ++page) {
        for (int strip = 0; strip < kPhasesPerPage; ++strip) {
            Phase phase;
            phase.id = id++;
            phase.name = QStringLiteral("Phase %1").arg(phase.id);
            phase.pdf_path = state._pdf_state.order[page % 2];
            phase.page_index = page / 2;
            // Every third strip reaches 300 units into its neighbour.
            const double overlap = strip % 3 == 1 ? 300.0 : 0.0;
            phase.points = strip_outline(strip * width - overlap, (strip + 1) * width, strip == 2);
            state.phases.push_back(phase);
        }
    }
}

double floor_ms(const ProjectState& state)
{
    std::vector<Shape> phase_shapes;
    std::vector<ShapeBounds> phase_boxes;
    for (const Phase& phase : state.phases) {
        phase_shapes.push_back(*_phase_shape(phase));
        phase_boxes.push_back(*shape_bounds(phase_shapes.back()));
    }
    std::vector<std::optional<Shape>> shapes;
    std::vector<std::optional<ShapeBounds>> boxes;
    for (const Measurement& m : state.measurements) {
        std::optional<Shape> shape = m.points.size() >= 3
                                         ? measurement_polygon_shape(m)
                                         : (m.points.size() >= 2 ? polyline_shape(m.points) : std::nullopt);
        boxes.push_back(shape ? shape_bounds(*shape) : std::nullopt);
        shapes.push_back(std::move(shape));
    }
    double sink = 0.0;
    const double ms = bench::best_ms(3, [&] {
        for (std::size_t p = 0; p < state.phases.size(); ++p) {
            const Phase& phase = state.phases[p];
            for (std::size_t i = 0; i < state.measurements.size(); ++i) {
                const Measurement& m = state.measurements[i];
                if (!shapes[i] || m.pdf_path != phase.pdf_path || m.page_index != phase.page_index)
                    continue;
                const ShapeBounds& a = *boxes[i];
                const ShapeBounds& b = phase_boxes[p];
                if (a.max_x < b.min_x || b.max_x < a.min_x || a.max_y < b.min_y || b.max_y < a.min_y)
                    continue;
                if (const std::optional<Shape> cut = shape_intersection(*shapes[i], phase_shapes[p]))
                    sink += cut->area();
            }
        }
    });
    if (sink < 0.0)
        std::printf("(negative)\n");
    return ms;
}

} // namespace

int main()
{
    bench::print_header("phases");
    std::printf("phases: 50 phases on 10 pages (some overlapping, one in five of 200 vertices)\n");
    std::printf("%12s %14s %12s %10s\n", "measurements", "ratios ms", "floor ms", "entries");
    double small_ms = 0.0;
    double large_ms = 0.0;
    double large_floor = 0.0;
    for (const int count : {2000, 20000}) {
        ProjectState state;
        bench::build(state, count);
        add_phases(state);
        const ScaleLookup scale = [](const QString&) { return bench::kScale; };
        std::size_t entries = 0;
        const double ms = bench::best_ms(3, [&] {
            const PhaseRatios ratios =
                compute_phase_ratios(state.phases, state.measurements, state.items, scale);
            entries = 0;
            for (const PhaseShares& entry : ratios)
                entries += entry.shares.size();
        });
        const double floor = floor_ms(state);
        std::printf("%12d %14.1f %12.1f %10zu\n", count, ms, floor, entries);
        (count == 2000 ? small_ms : large_ms) = ms;
        if (count == 20000)
            large_floor = floor;
    }

    ProjectState earth;
    bench::build(earth, 0);
    add_phases(earth);
    for (int i = 0; i < 2000; ++i) {
        EarthworkMeasurement e;
        e.id = i + 1;
        e.kind = i % 4 == 0 ? QStringLiteral("pipe") : QStringLiteral("excavation");
        e.pdf_path = earth._pdf_state.order[0];
        e.page_index = 0;
        const double x = 100.0 + (i % 40) * 480.0;
        const double y = 100.0 + (i / 40) * 380.0;
        e.points = i % 4 == 0 ? PointList{{x, y}, {x + 900, y + 50}}
                              : PointList{{x, y}, {x + 300, y}, {x + 300, y + 200}, {x, y + 200}};
        earth.earthworks.push_back(e);
    }
    std::size_t shared = 0;
    const double earth_ms = bench::best_ms(
        3, [&] { shared = _earthwork_ratios_for_phase_ids(earth.phases, earth.earthworks, {2}).size(); });
    std::printf("earthwork shares, 2,000 earthworks, one phase: %.1f ms (%zu with a share)\n", earth_ms,
                shared);
    std::printf("targets: ratios at 20,000 %.1f ms (under 150), 20,000 / 2,000 = %.2f (at most about 11), "
                "ratios / floor = %.2f (at most 0.5), earthwork shares %.1f ms (under 30)\n",
                large_ms, large_ms / small_ms, large_ms / large_floor, earth_ms);
    return 0;
}
