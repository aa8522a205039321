/*
 * Finds the earthwork under a plan point by turning each candidate into a (rank, value) entry and
 * taking the smallest. earthwork_pick_entries filters by scope, then tries the marker, line and
 * area tests in that order, so an earthwork yields one entry at most. earthwork_best_entry reduces
 * the entries to one and earthwork_at_point keeps just its id. plan_pick_source then weighs that
 * entry against a measurement's pick, which works only while both use the same ranks and units.
 * The hit tests reject by point count and bounding box before they measure segments.
 */
#include "kelvoran/earthworks/earthwork_pick.h"

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/project/earthwork_record.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvoran {

namespace {

bool finite(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The box of the points grown by the reach holds the point: most earthworks are rejected here.
bool near_box(const PointList& points, const Point& point, double reach)
{
    // The box starts inverted, from +infinity to -infinity. If no point is finite it stays so, and
    // the final comparison is false for a finite reach. Points (0,0) and (10,0) with reach 6
    // accept x from -6 to 16 and y from -6 to 6.
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = x0;
    double x1 = -x0;
    double y1 = -x0;
    for (const Point& p : points) {
        if (!finite(p))
            continue;
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return point.x >= x0 - reach && point.x <= x1 + reach && point.y >= y0 - reach && point.y <= y1 + reach;
}

double min_segment_distance(const PointList& points, const Point& point, bool closed)
{
    double best = std::numeric_limits<double>::infinity();
    const std::size_t n = points.size();
    // An open path of n points has n - 1 segments; a closed one has n, the last running back to
    // point 0 through the modulo. The list must not be empty, as n - 1 is unsigned and would wrap;
    // callers check the size first.
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % n];
        // A segment with a non-finite end is skipped, so one bad point drops the segments on both
        // sides of it. If none remain the result is infinity, which exceeds a finite tolerance.
        if (!finite(a) || !finite(b))
            continue;
        best = std::min(best, point_to_segment_distance(point, a, b));
    }
    return best;
}

bool is_line(const EarthworkMeasurement& e)
{
    return earthwork_is_line_kind(earthwork_key(e.kind));
}

} // namespace

std::optional<double> earthwork_marker_hit_distance(const EarthworkMeasurement& e, const Point& point,
                                                    double reach)
{
    // The number of points decides here, not the kind: an earthwork of another kind with a single
    // point is hit as a marker too.
    if (e.points.size() != 1 || !finite(e.points.front()) || !finite(point))
        return std::nullopt;
    const double d = std::hypot(point.x - e.points.front().x, point.y - e.points.front().y);
    return d <= reach ? std::optional<double>(d) : std::nullopt;
}

std::optional<double> earthwork_line_hit_distance(const EarthworkMeasurement& e, const Point& point,
                                                  double tolerance)
{
    if (e.points.size() < 2 || !finite(point) || !near_box(e.points, point, tolerance))
        return std::nullopt;
    const double d = min_segment_distance(e.points, point, false);
    return d <= tolerance ? std::optional<double>(d) : std::nullopt;
}

bool earthwork_contains_point(const EarthworkMeasurement& e, const Point& point)
{
    // The box gets the same 1e-9 slack as the outline test below. Without it, a point that
    // rounding puts just outside the box would be rejected before that test could accept it.
    if (e.points.size() < 3 || !finite(point) || !near_box(e.points, point, 1e-9))
        return false;
    // On the outline counts as inside, as the filled shape covers its own edge.
    if (min_segment_distance(e.points, point, true) <= 1e-9)
        return true;
    return point_in_polygon(point, e.points);
}

bool earthwork_pickable(const EarthworkMeasurement& e, const EarthworkPickScope& scope)
{
    if (e.pdf_path != scope.pdf_path || e.page_index != scope.page_index)
        return false;
    // Hidden is tested independently of isolate, so an id in both sets cannot be picked.
    if (scope.hidden.count(e.id) > 0)
        return false;
    if (!scope.isolate.empty() && scope.isolate.count(e.id) == 0)
        return false;
    if (!scope.level_marks_visible && earthwork_is_level_mark_kind(earthwork_key(e.kind)))
        return false;
    return true;
}

std::vector<EarthworkPickEntry> earthwork_pick_entries(const std::vector<EarthworkMeasurement>& earthworks,
                                                       const EarthworkPickScope& scope, const Point& point)
{
    std::vector<EarthworkPickEntry> entries;
    if (!finite(point))
        return entries;
    // The constants are lower bounds in scene units. A screen_reach of 9 leaves markers at 11 and
    // widens lines from 6 to 9; at 20 both become 20.
    const double marker_reach = std::max(kEarthworkMarkerReach, scope.screen_reach);
    const double line_reach = std::max(kEarthworkLineReach, scope.screen_reach);
    for (const EarthworkMeasurement& e : earthworks) {
        if (!earthwork_pickable(e, scope))
            continue;
        if (const std::optional<double> d = earthwork_marker_hit_distance(e, point, marker_reach)) {
            entries.push_back({0, *d, e.id});
            continue;
        }
        if (is_line(e)) {
            if (const std::optional<double> d = earthwork_line_hit_distance(e, point, line_reach))
                entries.push_back({2, *d, e.id});
            // A line kind stops here even on a miss, so a pipe whose points enclose the click is
            // not picked as an area.
            continue;
        }
        // The value is the plan area, so of two nested outlines the smaller one wins and stays
        // reachable inside the larger.
        if (earthwork_contains_point(e, point))
            entries.push_back({3, polygon_area(e.points), e.id});
    }
    return entries;
}

std::optional<EarthworkPickEntry> earthwork_best_entry(const std::vector<EarthworkMeasurement>& earthworks,
                                                       const EarthworkPickScope& scope, const Point& point)
{
    const std::vector<EarthworkPickEntry> entries = earthwork_pick_entries(earthworks, scope, point);
    // Values are compared only within one rank, since distances and areas do not share a unit.
    // Entries (3, 50), (2, 4) and (2, 1.5) give (2, 1.5). min_element returns the first of equal
    // entries, and end() for an empty list.
    const auto best = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.value < b.value;
    });
    if (best == entries.end())
        return std::nullopt;
    return *best;
}

std::optional<int> earthwork_at_point(const std::vector<EarthworkMeasurement>& earthworks,
                                      const EarthworkPickScope& scope, const Point& point)
{
    const std::optional<EarthworkPickEntry> best = earthwork_best_entry(earthworks, scope, point);
    return best ? std::optional<int>(best->id) : std::nullopt;
}

PlanPickSource plan_pick_source(const std::optional<std::pair<int, double>>& measurement,
                                const std::optional<EarthworkPickEntry>& earthwork,
                                bool measurement_focus_filter)
{
    const bool with_earthwork = earthwork.has_value() && !measurement_focus_filter;
    if (!measurement)
        return with_earthwork ? PlanPickSource::Earthwork : PlanPickSource::None;
    if (!with_earthwork)
        return PlanPickSource::Measurement;
    // Pairs compare by rank first, then value: an earthwork at (2, 1.5) beats a measurement at (2,
    // 3), but one at (3, 40) loses to (2, 5). The strict < leaves a tie with the measurement.
    const std::pair<int, double> other{earthwork->rank, earthwork->value};
    return other < *measurement ? PlanPickSource::Earthwork : PlanPickSource::Measurement;
}

} // namespace kelvoran
