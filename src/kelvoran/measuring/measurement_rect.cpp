/*
 * Decides which measurements a selection rectangle takes. measurement_matches_rect either demands
 * that all points lie inside or, when crossing, accepts any contact, which it finds through
 * polyline_intersects_rect and segments_intersect. measurements_with_point_in_rect is a separate
 * and simpler query that looks only at points. All of them expect a rectangle with ordered sides,
 * as SelectRect::spanning makes it.
 */
#include "kelvoran/measuring/measurement_rect.h"

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/measurement_record.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvoran {

namespace {

// Slack for rounding, used both on cross products and on coordinates.
constexpr double kEps = 1e-9;

// The cross product: its sign tells on which side of the line p-q the point r lies, and zero means
// on it. For (0,0), (4,0) and (2,3) it is 12.
double orient(const Point& p, const Point& q, const Point& r)
{
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
}

// Says that p is on the segment only once p is known to be on its line.
bool within_box(const Point& a, const Point& b, const Point& p)
{
    return p.x >= std::min(a.x, b.x) - kEps && p.x <= std::max(a.x, b.x) + kEps &&
           p.y >= std::min(a.y, b.y) - kEps && p.y <= std::max(a.y, b.y) + kEps;
}

// Zero is opposite to nothing, which leaves touching ends to the tests with kEps.
bool opposite(double u, double v)
{
    return (u > 0.0 && v < 0.0) || (u < 0.0 && v > 0.0);
}

} // namespace

// Accepts a drag in any direction: (10,2) and (4,8) give left 4, top 2, right 10, bottom 8.
SelectRect SelectRect::spanning(const Point& a, const Point& b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool rect_contains_point(const SelectRect& rect, const Point& p)
{
    return rect.left <= p.x && p.x <= rect.right && rect.top <= p.y && p.y <= rect.bottom;
}

bool segments_intersect(const Point& a, const Point& b, const Point& c, const Point& d)
{
    const double o1 = orient(a, b, c);
    const double o2 = orient(a, b, d);
    const double o3 = orient(c, d, a);
    const double o4 = orient(c, d, b);
    if (opposite(o1, o2) && opposite(o3, o4))
        return true;
    // Catches shared ends, T-junctions and overlap on one line. For (0,0)-(4,0) and (2,0)-(2,3),
    // o1 is 0 and (2,0) lies in the box, so they meet.
    return (std::abs(o1) <= kEps && within_box(a, b, c)) || (std::abs(o2) <= kEps && within_box(a, b, d)) ||
           (std::abs(o3) <= kEps && within_box(c, d, a)) || (std::abs(o4) <= kEps && within_box(c, d, b));
}

bool polyline_intersects_rect(const PointList& points, const SelectRect& rect, bool closed)
{
    // Also needed for a line wholly inside the rectangle, which meets none of its edges.
    if (std::any_of(points.begin(), points.end(),
                    [&rect](const Point& p) { return rect_contains_point(rect, p); }))
        return true;
    const Point tl{rect.left, rect.top}, tr{rect.right, rect.top}, br{rect.right, rect.bottom},
        bl{rect.left, rect.bottom};
    const std::array<std::array<Point, 2>, 4> edges{{{tl, tr}, {tr, br}, {br, bl}, {bl, tl}}};
    const auto meets = [&edges](const Point& a, const Point& b) {
        return std::any_of(edges.begin(), edges.end(), [&a, &b](const std::array<Point, 2>& e) {
            return segments_intersect(a, b, e[0], e[1]);
        });
    };
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (meets(points[i], points[i + 1]))
            return true;
    }
    // With two points the closing edge would only retrace the first.
    return closed && points.size() >= 3 && meets(points.back(), points.front());
}

bool measurement_matches_rect(const Measurement& m, const SelectRect& rect, bool crossing)
{
    // all_of is true for an empty list, so without this a measurement with no points would count
    // as inside.
    if (m.points.empty() && (!m.holes || m.holes->empty()))
        return false;
    if (!crossing) {
        const auto inside = [&rect](const PointList& ring) {
            return std::all_of(ring.begin(), ring.end(),
                               [&rect](const Point& p) { return rect_contains_point(rect, p); });
        };
        if (!inside(m.points))
            return false;
        if (m.holes) {
            for (const PointList& hole : *m.holes) {
                if (!inside(hole))
                    return false;
            }
        }
        return true;
    }
    // These are open lines, or have too few points to enclose anything, so there is no closing
    // edge or interior to test.
    if (m.typ == QLatin1String("Linear") || m.typ == QLatin1String("Wall") ||
        m.typ == QLatin1String("Dimension") || m.points.size() < 3)
        return polyline_intersects_rect(m.points, rect, false);
    if (polyline_intersects_rect(m.points, rect, true))
        return true;
    if (m.holes) {
        for (const PointList& hole : *m.holes) {
            if (polyline_intersects_rect(hole, rect, true))
                return true;
        }
    }
    // No edge meets the rectangle by now, but it may lie wholly within the outline, as one from 2
    // to 4 does in a square from 0 to 10.
    for (const Point& corner : {Point{rect.left, rect.top}, Point{rect.right, rect.top},
                                Point{rect.right, rect.bottom}, Point{rect.left, rect.bottom}}) {
        if (point_in_polygon(corner, m.points))
            return true;
    }
    return false;
}

// A line that passes through the rectangle without a point inside is not returned.
std::set<int> measurements_with_point_in_rect(const std::vector<Measurement>& measurements,
                                              const QString& pdf_path, int page_index,
                                              const std::set<int>& hidden_items, const SelectRect& rect)
{
    std::set<int> out;
    const auto any_inside = [&rect](const PointList& points) {
        return std::any_of(points.begin(), points.end(),
                           [&rect](const Point& p) { return rect_contains_point(rect, p); });
    };
    for (const Measurement& m : measurements) {
        if (m.page_index != page_index || m.pdf_path != pdf_path || hidden_items.count(m.item_idx) > 0)
            continue;
        bool hit = any_inside(m.points);
        if (!hit && m.holes)
            hit = std::any_of(m.holes->begin(), m.holes->end(), any_inside);
        if (hit)
            out.insert(m.id);
    }
    return out;
}

} // namespace kelvoran
