#include "kelvoran/phases/phase_ratios.h"

#include "kelvoran/items/item_kinds.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

constexpr double kInsideEpsilon = 1e-09;
// A wall drawn along a phase edge is found by growing the phase at least this far.
constexpr double kMinWallGrow = 3.0;

double clamp_share(double value)
{
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

double length_share(const PointList& points, const Shape& shape)
{
    const double length = polyline_length(points);
    if (!(length > 0.0))
        return 0.0;
    return polyline_length_inside(shape, points).value_or(0.0) / length;
}

double wall_share(const Measurement& m, const Shape& shape, const WallShareContext& wall)
{
    if (m.points.size() < 2)
        return 0.0;
    const double length = polyline_length(m.points);
    if (!(length > 0.0))
        return 0.0;
    const double inside = polyline_length_inside(shape, m.points).value_or(0.0);
    if (inside > kInsideEpsilon)
        return clamp_share(inside / length);

    double grow = kMinWallGrow;
    if (wall.scale > 0.0 && wall.thickness_m > 0.0)
        grow = std::max(grow, wall.thickness_m * wall.scale * 0.5);
    if (const std::optional<Shape> grown = grow_shape(shape, grow)) {
        const double near = polyline_length_inside(*grown, m.points).value_or(0.0);
        if (near > kInsideEpsilon)
            return clamp_share(near / length);
    }
    return clamp_share(inside / length);
}

double area_share(const Measurement& m, const Shape& shape)
{
    if (const std::optional<Shape> polygon = measurement_polygon_shape(m)) {
        const double area = polygon->area();
        if (!(area > 0.0))
            return 0.0;
        const std::optional<Shape> inside = shape_intersection(*polygon, shape);
        return inside ? clamp_share(inside->area() / area) : 0.0;
    }
    if (m.points.size() >= 2)
        return clamp_share(length_share(m.points, shape));
    return 0.0;
}

double count_share(const Measurement& m, const Shape& shape)
{
    if (m.points.empty())
        return 0.0;
    const auto inside = std::count_if(m.points.begin(), m.points.end(),
                                      [&](const Point& p) { return shape_covers_point(shape, p); });
    return static_cast<double>(inside) / static_cast<double>(m.points.size());
}

bool is_area_type(const QString& typ)
{
    static const QSet<QString> types{QStringLiteral("Area"), QStringLiteral("Facade"), QStringLiteral("Roof"),
                                     QStringLiteral("Volume"), QStringLiteral("Cutout")};
    return types.contains(typ);
}

WallShareContext wall_context(const Measurement& m, const std::vector<Item>& items,
                              const ScaleLookup& scale_for_key)
{
    WallShareContext wall;
    if (const Item* item = item_for_measurement(m, items)) {
        wall.thickness_m = item->footprint_thickness != 0.0 ? item->footprint_thickness : item->thickness;
        if (!std::isfinite(wall.thickness_m))
            wall.thickness_m = 0.0;
    }
    if (scale_for_key) {
        const double scale = scale_for_key(m.pdf_path);
        wall.scale = std::isfinite(scale) ? scale : 0.0;
    }
    return wall;
}

} // namespace

const PhaseShares* phase_shares(const PhaseRatios& ratios, int phase_id)
{
    const auto it = std::find_if(ratios.begin(), ratios.end(),
                                 [&](const PhaseShares& entry) { return entry.phase_id == phase_id; });
    return it == ratios.end() ? nullptr : &*it;
}

std::optional<Shape> _phase_shape(const Phase& phase)
{
    if (phase.points.size() < 3)
        return std::nullopt;
    std::optional<Shape> shape = valid_polygon_shape(phase.points);
    if (!shape || shape->is_empty() || !shape->is_valid())
        return std::nullopt;
    return shape;
}

double _phase_ratio_for_measurement(const Measurement& measurement, const std::optional<Shape>& shape,
                                    const WallShareContext& wall)
{
    if (!shape)
        return 0.0;
    const QString& typ = measurement.typ;
    if (typ == QLatin1String("Wall"))
        return wall_share(measurement, *shape, wall);
    if (is_area_type(typ))
        return area_share(measurement, *shape);
    if (typ == QLatin1String("Linear"))
        return measurement.points.size() < 2 ? 0.0 : clamp_share(length_share(measurement.points, *shape));
    if (typ == QLatin1String("Count"))
        return count_share(measurement, *shape);
    return 0.0;
}

PhaseRatios compute_phase_ratios(const std::vector<Phase>& phases,
                                 const std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                 const ScaleLookup& scale_for_key)
{
    PhaseRatios ratios;
    for (const Phase& phase : phases) {
        const std::optional<Shape> shape = _phase_shape(phase);
        if (!shape)
            continue;
        PhaseShares entry{phase.id, {}};
        for (const Measurement& m : measurements) {
            if (m.pdf_path != phase.pdf_path || m.page_index != phase.page_index)
                continue;
            const WallShareContext wall =
                m.typ == QLatin1String("Wall") ? wall_context(m, items, scale_for_key) : WallShareContext{};
            entry.shares.push_back({m.id, _phase_ratio_for_measurement(m, shape, wall)});
        }
        if (!entry.shares.empty())
            ratios.push_back(std::move(entry));
    }
    return ratios;
}

} // namespace kelvoran
