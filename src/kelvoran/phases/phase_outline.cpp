/*
 * Cuts a newly drawn outline back to what the existing phases of its page leave free, and measures
 * how much of an earthwork lies inside phases. Both tasks take a stored phase's shape from
 * _phase_shape and skip phases that have none. Geometry that fails, by a null result or an
 * exception, never reaches the caller: the outline falls back to a plain result and the shares
 * fall back to 0.
 */
#include "kelvoran/phases/phase_outline.h"

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/phase_record.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

// The smallest piece that still counts as something left of a clipped outline.
constexpr double kMinPieceArea = 1e-06;

// A quotient that is not a number becomes 0, and an overshoot from rounding, such as 1.0000000002,
// becomes 1.
double held_share(double value)
{
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

bool all_finite(const PointList& points)
{
    return std::all_of(points.begin(), points.end(),
                       [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Shape rings repeat their first point at the end, while outlines are kept open: A B C D A becomes
// A B C D. The comparison is exact because the closing point is a copy.
PointList open_ring(PointList ring)
{
    if (ring.size() >= 2 && ring.front().x == ring.back().x && ring.front().y == ring.back().y)
        ring.pop_back();
    return ring;
}

} // namespace

PhaseOutline _phase_points_without_overlap(const PointList& points, const std::vector<Phase>& phases,
                                           const QString& pdf_key, int page_index)
{
    PhaseOutline unchanged{points, false, false};
    if (points.size() < 3)
        return unchanged;
    // A NaN or infinite coordinate is reported like an outline without area, with no points to
    // store.
    if (!all_finite(points))
        return PhaseOutline{{}, false, true};
    try {
        const std::optional<Shape> drawn = valid_polygon_shape(points);
        if (!drawn || drawn->is_empty() || !(drawn->area() > 0.0))
            return PhaseOutline{{}, false, true};
        std::vector<Shape> others;
        for (const Phase& phase : phases) {
            if (phase.pdf_path != pdf_key || phase.page_index != page_index)
                continue;
            if (std::optional<Shape> shape = _phase_shape(phase))
                others.push_back(std::move(*shape));
        }
        if (others.empty())
            return unchanged;
        const std::optional<Shape> joined = unary_union(others);
        if (!joined)
            return unchanged;
        const std::optional<Shape> united = repaired_shape(*joined);
        if (!united || united->is_empty())
            return unchanged;
        const std::optional<Shape> common = shape_intersection(*drawn, *united);
        if (!common)
            return unchanged;
        // Tested before the difference is taken, so that an outline merely touching its neighbours
        // keeps the exact points drawn instead of a ring rebuilt by the overlay.
        if (common->is_empty() || !(common->area() > 0.0)) {
            // Touching along an edge or at a corner takes nothing away.
            return unchanged;
        }
        const std::optional<Shape> rest = shape_difference(*drawn, *united);
        if (!rest)
            return unchanged;
        // From here on clipped is set even when no points remain, which tells an outline wholly
        // covered by phases from one that never had an area.
        PhaseOutline clipped{{}, true, false};
        if (rest->is_empty())
            return clipped;
        const std::vector<Polygon> pieces = rest->polygons();
        const Polygon* largest = nullptr;
        double largest_area = 0.0;
        for (const Polygon& piece : pieces) {
            // Ranked by the outer ring alone, since that is what gets stored: a 10 x 10 piece with
            // an 8 x 8 hole counts 100 and beats a solid 9 x 9 piece of 81. On a tie the earlier
            // piece stays.
            const double area = polygon_area(Polygon{piece.shell, {}});
            if (largest == nullptr || area > largest_area) {
                largest = &piece;
                largest_area = area;
            }
        }
        if (largest == nullptr || !(largest_area > kMinPieceArea))
            return clipped;
        clipped.points = open_ring(largest->shell);
        if (clipped.points.size() < 3)
            clipped.points.clear();
        return clipped;
    } catch (...) {
        return unchanged;
    }
}

double _phase_ratio_for_earthwork(const EarthworkMeasurement& earthwork, const std::optional<Shape>& shape)
{
    if (!shape)
        return 0.0;
    try {
        const QString kind = earthwork.kind.toLower();
        if (kind == QLatin1String("pipe") || kind == QLatin1String("cable")) {
            if (earthwork.points.size() < 2)
                return 0.0;
            const double length = polyline_length(earthwork.points);
            if (!(length > 0.0) || !std::isfinite(length))
                return 0.0;
            // A pipe of 40 units with 10 inside gives 0.25. An inside length that cannot be
            // measured counts as 0.
            return held_share(polyline_length_inside(*shape, earthwork.points).value_or(0.0) / length);
        }
        if (earthwork.points.size() < 3)
            return 0.0;
        // The same footprint serves as the divisor and as the operand of the intersection below,
        // so the share stays a part of one whole.
        std::optional<Shape> footprint = earthwork_shape(earthwork);
        if (!footprint || footprint->is_empty())
            footprint = valid_polygon_shape(earthwork.points);
        if (!footprint || footprint->is_empty())
            return 0.0;
        const double area = footprint->area();
        if (!(area > 0.0) || !std::isfinite(area))
            return 0.0;
        const std::optional<Shape> inside = shape_intersection(*footprint, *shape);
        return inside ? held_share(inside->area() / area) : 0.0;
    } catch (...) {
        return 0.0;
    }
}

std::map<int, double> _earthwork_ratios_for_phase_ids(const std::vector<Phase>& phases,
                                                      const std::vector<EarthworkMeasurement>& earthworks,
                                                      const std::set<int>& phase_ids)
{
    std::map<int, double> shares;
    for (const Phase& phase : phases) {
        if (!phase_ids.contains(phase.id))
            continue;
        std::optional<Shape> shape;
        // A phase whose shape cannot be built is passed over, so the rest of the group still
        // counts.
        try {
            shape = _phase_shape(phase);
        } catch (...) {
            shape.reset();
        }
        if (!shape)
            continue;
        for (const EarthworkMeasurement& earthwork : earthworks) {
            if (earthwork_is_level_mark_kind(earthwork.kind.toLower()) || earthwork.id < 0 ||
                earthwork.pdf_path != phase.pdf_path || earthwork.page_index != phase.page_index)
                continue;
            const double share = _phase_ratio_for_earthwork(earthwork, shape);
            // Operator[] below starts a new id at 0, so running it only for positive shares keeps
            // earthworks outside out of the map. Shares of 0.7 and 0.6 in two phases sum to 1,
            // those of 0.3 and 0.2 to 0.5.
            if (share > 0.0) {
                double& sum = shares[earthwork.id];
                sum = std::min(1.0, sum + share);
            }
        }
    }
    return shares;
}

} // namespace kelvoran
