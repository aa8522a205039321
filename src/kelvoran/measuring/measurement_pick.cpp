#include "kelvoran/measuring/measurement_pick.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_kinds.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kelvoran {

namespace {

bool inside_box(const PointList& points, const Point& p)
{
    double x0 = points.front().x, x1 = x0, y0 = points.front().y, y1 = y0;
    for (const Point& q : points) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}

// The even-odd rule, for outlines GEOS cannot make one polygon of.
bool contains_by_crossings(const Measurement& m, const Point& p)
{
    if (m.points.size() < 3 || !point_in_polygon(p, m.points))
        return false;
    if (m.holes) {
        for (const PointList& hole : *m.holes) {
            if (hole.size() >= 3 && point_in_polygon(p, hole))
                return false;
        }
    }
    return true;
}

double marker_tolerance(const Measurement& m, const std::vector<Item>& items)
{
    double radius = 7.0;
    if (const Item* item = item_for_measurement(m, items)) {
        const double size = item->count_marker_size;
        if (std::isfinite(size) && size > 0.0)
            radius = std::clamp(size, 2.0, 40.0);
    }
    return std::clamp(radius + 4.0, 8.0, 48.0);
}

} // namespace

bool measurement_contains_point(const Measurement& measurement, const Point& point)
{
    if (measurement.points.size() < 3 || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    if (!inside_box(measurement.points, point))
        return false;
    const std::optional<Shape> shape = measurement_polygon_shape(measurement, true);
    if (shape && shape->type() == Shape::Type::Polygon) {
        const std::vector<PointList> rings = polygon_rings(*shape, true);
        std::optional<Shape> outer = rings.empty() ? std::nullopt : valid_polygon_shape(rings.front());
        if (outer && shape_covers_point(*outer, point)) {
            for (std::size_t i = 1; i < rings.size(); ++i) {
                const std::optional<Shape> hole = valid_polygon_shape(rings[i]);
                if (hole && shape_covers_point(*hole, point))
                    return false;
            }
            return true;
        }
        if (outer)
            return false;
    }
    return contains_by_crossings(measurement, point);
}

bool selectable_in_focus(const Measurement& measurement, const PickScope& scope)
{
    if (!scope.review_ids.empty())
        return scope.review_ids.count(measurement.id) > 0;
    if (!scope.isolated_items.empty())
        return scope.isolated_items.count(safe_measurement_item_idx(measurement)) > 0;
    return true;
}

std::optional<int> measurement_at_point(const std::vector<Measurement>& measurements,
                                        const std::vector<Item>& items, const PickScope& scope,
                                        const Point& point)
{
    // (rank, metric, position in the list): the position keeps the sort stable.
    std::optional<std::tuple<int, double, std::size_t>> best;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& m = measurements[i];
        if (m.pdf_path != scope.pdf_path || m.page_index != scope.page_index)
            continue;
        if (scope.hidden_items.count(safe_measurement_item_idx(m)) > 0 || !selectable_in_focus(m, scope))
            continue;
        std::optional<std::tuple<int, double, std::size_t>> candidate;
        if (m.typ == QLatin1String("Count") || !m.opening_kind.isEmpty()) {
            if (const auto d = marker_hit_distance(m.points, point, marker_tolerance(m, items)))
                candidate = std::make_tuple(0, *d, i);
        } else if (m.typ == QLatin1String("Cutout")) {
            if (m.points.size() >= 3 && measurement_contains_point(m, point))
                candidate = std::make_tuple(1, polygon_area(m.points), i);
        } else if (m.typ == QLatin1String("Linear") || m.typ == QLatin1String("Wall")) {
            if (const auto d = polyline_hit_distance(m.points, point, kLinePickTolerance))
                candidate = std::make_tuple(2, *d, i);
        } else if (m.typ == QLatin1String("Area") || m.typ == QLatin1String("Roof") ||
                   m.typ == QLatin1String("Volume") || m.typ == QLatin1String("Facade")) {
            if (measurement_contains_point(m, point))
                candidate = std::make_tuple(3, m.points.size() >= 3 ? polygon_area(m.points) : 0.0, i);
        }
        if (candidate && (!best || *candidate < *best))
            best = candidate;
    }
    if (!best)
        return std::nullopt;
    return measurements[std::get<2>(*best)].id;
}

} // namespace kelvoran
