/*
 * Tests wall pieces against one another and against the rooms, and reports offenders as indices
 * into the caller's piece list. Work is done in scene units, with scale as units per metre, and
 * results are turned into metres at the end. Pairs go through length_lying_on, while footprints
 * are intersected with shrunken rooms picked by a box index. That index is built after the rooms
 * are shrunk, because its answers are positions in the list of cores.
 */
#include "kelvoran/walls/wall_geometry_rules.h"

#include "kelvoran/geometry/plane_vectors.h"
#include "kelvoran/walls/room_index.h"
#include "kelvoran/walls/wall_segments.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace kelvoran::walls {

namespace {

constexpr double kToleranceM = 0.04;
constexpr double kNarrowestM = 0.03;

using plane_vectors::cross;

} // namespace

double length_lying_on(const WallPiece& p, const WallPiece& q, double scale)
{
    const double len = dist(p.a, p.b);
    const Point d{q.b.x - q.a.x, q.b.y - q.a.y};
    const double qlen = std::hypot(d.x, d.y);
    // Written as negated comparisons so that a NaN length is turned away too, before the divisions
    // below.
    if (!(len >= 1e-9 * scale) || !(qlen >= 1e-9 * scale))
        return 0.0;
    const double turn = std::sin(4.0 * std::numbers::pi / 180.0);
    const Point u{(p.b.x - p.a.x) / len, (p.b.y - p.a.y) / len};
    // The quotient is the sine of the angle between the pieces; its absolute value lets pieces
    // drawn in opposite directions count as parallel.
    if (std::abs(cross(u, d)) / qlen > turn)
        return 0.0;
    const Point mid{(q.a.x + q.b.x) / 2.0, (q.a.y + q.b.y) / 2.0};
    // Two walls whose footprints only touch lie side by side, not on each other; the micrometre
    // lets the rounding of their offsets decide nothing.
    if (std::abs(cross(u, {mid.x - p.a.x, mid.y - p.a.y})) >= (p.width_m + q.width_m) * scale / 2.0 - 1e-6 * scale)
        return 0.0;
    const double s0 = (q.a.x - p.a.x) * u.x + (q.a.y - p.a.y) * u.y;
    const double s1 = (q.b.x - p.a.x) * u.x + (q.b.y - p.a.y) * u.y;
    // With len 10 and q projected to 8 and 14, the overlap is 10 - 8 = 2; ranges that miss each
    // other come out negative and give 0.
    return std::max(0.0, std::min(std::max(s0, s1), len) - std::max(std::min(s0, s1), 0.0));
}

WallGeometryBreaks wall_geometry_breaks(const std::vector<WallPiece>& pieces, const std::vector<Shape>& rooms,
                                        double scale)
{
    WallGeometryBreaks out;
    if (!(scale > 0.0) || !std::isfinite(scale))
        return out;
    const double tol = kToleranceM * scale;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (std::size_t j = i + 1; j < pieces.size(); ++j)
            if (const double common = length_lying_on(pieces[i], pieces[j], scale); common > tol)
                out.lying_on.push_back({i, j, common / scale});
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].width_m < kNarrowestM - 1e-9)
            out.narrow.push_back(i);
    // The rooms less the tolerance: a footprint that meets them reaches further in.
    std::vector<Shape> cores;
    std::vector<ShapeBounds> core_boxes;
    for (const Shape& room : rooms) {
        // A room less than twice the tolerance across, 0.08 m, has no core left and is skipped.
        std::optional<Shape> core = buffer_shape(room, -tol, BufferOptions{});
        if (!core || core->is_empty())
            continue;
        if (const std::optional<ShapeBounds> b = shape_bounds(*core)) {
            // Cores and boxes must grow together, or an index hit would name the wrong room.
            cores.push_back(std::move(*core));
            core_boxes.push_back(*b);
        }
    }
    const BoxIndex core_index(core_boxes);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        WallSegment segment;
        segment.points = {pieces[i].a, pieces[i].b};
        segment.footprint_m = pieces[i].width_m;
        const std::optional<Shape> footprint = room_wall_segment_footprint_shape(segment, scale);
        if (!footprint)
            continue;
        const std::optional<ShapeBounds> reach = shape_bounds(*footprint);
        if (!reach)
            continue;
        // The loop runs on after a hit so that deepest_m2 sees the other rooms, while the flag
        // lists the piece once.
        bool enters = false;
        for (const std::size_t k : core_index.near(*reach)) {
            const std::optional<Shape> inside = shape_intersection(*footprint, cores[k]);
            if (inside && inside->area() > 1e-6 * scale * scale) {
                enters = true;
                out.deepest_m2 = std::max(out.deepest_m2, inside->area() / (scale * scale));
            }
        }
        if (enters)
            out.entering.push_back(i);
    }
    return out;
}

} // namespace kelvoran::walls
