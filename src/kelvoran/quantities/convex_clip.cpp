/*
 * Measures how much of a polyline lies inside a convex polygon by cutting each segment's parameter
 * range at the polygon's sides. convex_outline must come first: it checks the shape, turns it
 * counter-clockwise and sets the margin that clipped_length_inside relies on. An empty result
 * means that clipping cannot decide the case, whereas 0 is a real answer for a line that stays
 * outside.
 */
#include "kelvoran/quantities/convex_clip.h"
#include "kelvoran/geometry/point.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

// Limits outlines and polylines alike, since both are checked with nested loops over their points.
constexpr std::size_t kMostPoints = 32;

// Positive when b lies to the left of the direction from o to a, negative to the right, 0 when the
// three are in line.
double cross(const Point& o, const Point& a, const Point& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The signed distance of p from the line through a and b, positive on the left.
double side_distance(const Point& a, const Point& b, double length, const Point& p)
{
    return cross(a, b, p) / length;
}

// Whether segment j lies on the line of segment i (within the margin) and shares a stretch of it.
bool overlaps_along(const Point& a, const Point& b, const Point& c, const Point& d, double margin)
{
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // A segment too short to give a direction counts as overlapping, which makes the caller give
    // up instead of dividing by a length near 0.
    if (!(length > margin))
        return true;
    if (std::abs(side_distance(a, b, length, c)) > margin ||
        std::abs(side_distance(a, b, length, d)) > margin)
        return false;
    const double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
    const double s0 = (c.x - a.x) * ux + (c.y - a.y) * uy;
    const double s1 = (d.x - a.x) * ux + (d.y - a.y) * uy;
    // Positions along the first segment run from 0 to its length. Going (0,0), (10,0), (4,0) gives
    // 10 and 4, an overlap; going on to (15,0) gives 10 and 15, which only touch at the shared
    // end.
    return std::max(s0, s1) > margin && std::min(s0, s1) < length - margin;
}

} // namespace

std::optional<ConvexOutline> convex_outline(const PointList& points)
{
    PointList corners = points;
    if (corners.size() >= 2 && corners.front() == corners.back())
        corners.pop_back();
    const std::size_t n = corners.size();
    if (n < 3 || n > kMostPoints)
        return std::nullopt;
    double extent = 0.0;
    for (const Point& p : corners) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) >= 1e12 || std::abs(p.y) >= 1e12)
            return std::nullopt;
        extent = std::max({extent, std::abs(p.x), std::abs(p.y)});
    }
    // Every other corner strictly on one and the same side of every side: convex and simple (a
    // star whose turns all go one way fails here).
    int sign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = corners[i];
        const Point& b = corners[(i + 1) % n];
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i || j == (i + 1) % n)
                continue;
            const double c = cross(a, b, corners[j]);
            // A zero here means a corner in line with a side or a repeated corner, so the polygon
            // is not strictly convex.
            if (c == 0.0 || !std::isfinite(c))
                return std::nullopt;
            const int s = c > 0.0 ? 1 : -1;
            if (sign == 0)
                sign = s;
            else if (s != sign)
                return std::nullopt;
        }
    }
    // All signs negative means clockwise; reversing puts the inside on the left, where
    // side_distance is positive.
    if (sign < 0)
        std::reverse(corners.begin(), corners.end());
    // The margin grows with the coordinates, as rounding errors do: an extent of 999 gives 1e-6.
    return ConvexOutline{std::move(corners), 1e-9 * (1.0 + extent)};
}

std::optional<double> clipped_length_inside(const ConvexOutline& outline, const PointList& polyline)
{
    if (polyline.size() < 2 || polyline.size() > kMostPoints)
        return std::nullopt;
    for (const Point& p : polyline) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) >= 1e12 || std::abs(p.y) >= 1e12)
            return std::nullopt;
    }
    const double margin = outline.margin;
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
        for (std::size_t j = i + 1; j + 1 < polyline.size(); ++j) {
            if (overlaps_along(polyline[i], polyline[i + 1], polyline[j], polyline[j + 1], margin))
                return std::nullopt;
        }
    }
    const PointList& corners = outline.corners;
    const std::size_t n = corners.size();
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
        const Point& a = polyline[i];
        const Point& b = polyline[i + 1];
        // The part of the segment still inside, as fractions of its length; each side can only
        // narrow it.
        double t0 = 0.0, t1 = 1.0;
        bool outside = false;
        for (std::size_t k = 0; k < n && !outside; ++k) {
            const Point& e0 = corners[k];
            const Point& e1 = corners[(k + 1) % n];
            const double side = std::hypot(e1.x - e0.x, e1.y - e0.y);
            const double da = side_distance(e0, e1, side, a);
            const double db = side_distance(e0, e1, side, b);
            if (std::abs(da) <= margin && std::abs(db) <= margin)
                return std::nullopt;
            if (da < 0.0 && db < 0.0) {
                outside = true;
            } else if (da < 0.0 || db < 0.0) {
                // The signs differ here, so the divisor is not 0. For a square from (0,0) to
                // (10,10) and a segment from (-5,5) to (5,5), the left side gives -5 and 5, so t
                // is 0.5, the segment enters there and 0.5 * 10 = 5 is counted.
                const double t = da / (da - db);
                if (da < 0.0)
                    t0 = std::max(t0, t);
                else
                    t1 = std::min(t1, t);
                outside = t0 >= t1;
            }
        }
        if (!outside)
            total += (t1 - t0) * std::hypot(b.x - a.x, b.y - a.y);
    }
    return total;
}

} // namespace kelvoran
