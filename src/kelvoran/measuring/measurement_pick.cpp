#include "kelvoran/measuring/measurement_pick.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_kinds.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kelvoran {

namespace {

// Whether the point lies within reach of the points' bounding box: a cheap test that most of a
// page's measurements fail, before any distance is taken.
bool within_reach_of_box(const PointList& points, const Point& p, double reach)
{
    if (points.empty())
        return false;
    double x0 = points.front().x, x1 = x0, y0 = points.front().y, y1 = y0;
    for (const Point& q : points) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    // A point that is not a number fails every comparison and is passed on to the full test.
    return !(p.x < x0 - reach || p.x > x1 + reach || p.y < y0 - reach || p.y > y1 + reach);
}

// Callers pass a finite point.
bool inside_box(const PointList& points, const Point& p)
{
    return within_reach_of_box(points, p, 0.0);
}

// The same text: the page's key is mostly the very string the measurements share.
bool same_key(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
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
                                        const Point& point, const PickAdmit& admit)
{
    // (rank, metric, position in the list): the position keeps the sort stable.
    std::optional<std::tuple<int, double, std::size_t>> best;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& m = measurements[i];
        // The page number first: it sorts out most of a large take-off without comparing texts.
        if (m.page_index != scope.page_index || !same_key(m.pdf_path, scope.pdf_path))
            continue;
        if (scope.hidden_items.count(safe_measurement_item_idx(m)) > 0 || !selectable_in_focus(m, scope))
            continue;
        if (admit && !admit(m))
            continue;
        std::optional<std::tuple<int, double, std::size_t>> candidate;
        if (m.typ == QLatin1String("Count") || !m.opening_kind.isEmpty()) {
            // The marker stands at the points' mean, which lies in their box.
            const double tolerance = marker_tolerance(m, items);
            if (!within_reach_of_box(m.points, point, tolerance))
                continue;
            if (const auto d = marker_hit_distance(m.points, point, tolerance))
                candidate = std::make_tuple(0, *d, i);
        } else if (m.typ == QLatin1String("Cutout")) {
            if (m.points.size() >= 3 && measurement_contains_point(m, point))
                candidate = std::make_tuple(1, polygon_area(m.points), i);
        } else if (m.typ == QLatin1String("Linear") || m.typ == QLatin1String("Wall")) {
            if (!within_reach_of_box(m.points, point, kLinePickTolerance))
                continue;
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

bool focus_filter_active(const PickScope& scope)
{
    return !scope.review_ids.empty() || !scope.isolated_items.empty();
}

ItemAtChoice item_at(const std::vector<GraphicUnderPoint>& collected, std::optional<int> picked_id,
                     bool picked_has_graphic, const std::vector<Measurement>& measurements,
                     const PickScope& scope)
{
    if (picked_id) {
        for (std::size_t i = 0; i < collected.size(); ++i) {
            if (collected[i].of_picked)
                return {ItemAtChoice::Kind::Collected, i};
        }
        if (picked_has_graphic)
            return {ItemAtChoice::Kind::PickedFirstGraphic, 0};
    }
    const auto measurement_named = [&measurements](const QString& owner) -> const Measurement* {
        bool ok = false;
        const int id = owner.toInt(&ok);
        return ok ? measurement_with_id(measurements, id) : nullptr;
    };
    const bool filtering = focus_filter_active(scope);
    for (std::size_t i = 0; i < collected.size(); ++i) {
        const GraphicUnderPoint& g = collected[i];
        if (g.label && !g.owner.isEmpty()) {
            const Measurement* m = measurement_named(g.owner);
            if (m == nullptr || selectable_in_focus(*m, scope))
                return {ItemAtChoice::Kind::Collected, i};
            continue;
        }
        if (g.owner == QLatin1String("selection_outline") || g.owner == QLatin1String("dimension") ||
            g.part == QLatin1String("wall_footprint") || g.part == QLatin1String("cutout_hole_outline"))
            continue;
        if (const Measurement* m = measurement_named(g.owner)) {
            if (selectable_in_focus(*m, scope))
                return {ItemAtChoice::Kind::Collected, i};
            continue;
        }
        if (!filtering)
            return {ItemAtChoice::Kind::Collected, i};
    }
    return {};
}

QString make_cutout_area_link_id()
{
    return QStringLiteral("cutout-area-%1-%2")
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(QRandomGenerator::global()->bounded(1000, 10000));
}

std::optional<std::size_t> linked_area_item_for_cutout(std::vector<Item>& items, int cutout_item_index,
                                                       const std::function<QString()>& new_link)
{
    if (cutout_item_index < 0 || static_cast<std::size_t>(cutout_item_index) >= items.size())
        return std::nullopt;
    const std::size_t own = static_cast<std::size_t>(cutout_item_index);
    const QString link = items[own].cutout_area_link_id;
    if (!link.isEmpty()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i != own && items[i].typ == QLatin1String("Area") && items[i].cutout_area_link_id == link)
                return i;
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != own && items[i].typ == QLatin1String("Area") && items[i].name == items[own].name &&
            !items[i].subcomponents.empty()) {
            const QString made = new_link ? new_link() : make_cutout_area_link_id();
            items[own].cutout_area_link_id = made;
            items[i].cutout_area_link_id = made;
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> linked_area_measurement_for_cutout(const std::vector<Measurement>& measurements,
                                                              std::vector<Item>& items,
                                                              std::size_t cutout_index,
                                                              const std::function<QString()>& new_link)
{
    if (cutout_index >= measurements.size())
        return std::nullopt;
    const Measurement& cutout = measurements[cutout_index];
    const std::optional<std::size_t> area_item =
        linked_area_item_for_cutout(items, safe_measurement_item_idx(cutout), new_link);
    if (!area_item)
        return std::nullopt;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& m = measurements[i];
        if (i == cutout_index || m.typ != QLatin1String("Area") ||
            safe_measurement_item_idx(m) != static_cast<int>(*area_item) || m.pdf_path != cutout.pdf_path ||
            m.page_index != cutout.page_index)
            continue;
        if (points_match(m.points, cutout.points, 1.5))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> primary_measurement_for_action(const std::vector<Measurement>& measurements,
                                                          std::vector<Item>& items, int id,
                                                          const std::function<QString()>& new_link)
{
    const std::optional<std::size_t> index = measurement_index_of_id(measurements, id);
    if (!index)
        return std::nullopt;
    const Measurement* found = &measurements[*index];
    if (found->typ != QLatin1String("Cutout"))
        return index;
    return linked_area_measurement_for_cutout(measurements, items, *index, new_link).value_or(*index);
}

std::optional<int> linear_measurement_near_point(const std::vector<Measurement>& measurements,
                                                 const PickScope& scope, const Point& point, double tolerance,
                                                 const PickAdmit& admit)
{
    std::optional<int> best_id;
    double best = tolerance;
    for (const Measurement& m : measurements) {
        if (m.pdf_path != scope.pdf_path || m.page_index != scope.page_index ||
            scope.hidden_items.count(safe_measurement_item_idx(m)) > 0)
            continue;
        if (m.typ != QLatin1String("Linear") && m.typ != QLatin1String("Wall"))
            continue;
        if (admit && !admit(m))
            continue;
        const std::optional<double> d = polyline_hit_distance(m.points, point, tolerance);
        if (d && *d <= best) {
            best = *d;
            best_id = m.id;
        }
    }
    return best_id;
}

} // namespace kelvoran
