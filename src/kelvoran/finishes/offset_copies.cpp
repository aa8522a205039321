/*
 * Turns a line or outline into the points of its parallel copy, working on plain point lists in
 * scene units. A distance in metres, the scale and a side text first become one signed offset, and
 * the copy functions take that number. Outlines go through a mitred GEOS buffer, with a shift away
 * from the centroid when the buffer cannot be made; open lines go to the shared polyline offset.
 * Both copy functions give none when too few points are left. Nothing is kept between calls.
 */
#include "kelvoran/finishes/offset_copies.h"

#include "kelvoran/finishes/finish_click.h"
#include "kelvoran/geometry/geometry_utils.h"

#include <cmath>

namespace kelvoran::finishes {

namespace {

bool finite_points(const PointList& points)
{
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    }
    return true;
}

// Each vertex along the ray from the centroid through it; a vertex on the centroid stays.
PointList moved_from_centroid(const PointList& points, double offset)
{
    const Point centre = polygon_centroid(points);
    PointList out;
    out.reserve(points.size());
    for (const Point& p : points) {
        const double dx = p.x - centre.x;
        const double dy = p.y - centre.y;
        const double length = std::hypot(dx, dy);
        // Written as a negated comparison so that a NaN length also takes this way out and the
        // division below never meets zero.
        if (!(length > 0.0)) {
            out.push_back(p);
            continue;
        }
        out.push_back({p.x + dx / length * offset, p.y + dy / length * offset});
    }
    return out;
}

// The outer ring of the largest part of the buffer; none when GEOS could not make it.
std::optional<PointList> buffered_ring(const PointList& points, double offset)
{
    const std::optional<Shape> input = unrepaired_polygon_shape(Polygon{points, {}});
    if (!input)
        return std::nullopt;
    BufferOptions options;
    options.join = BufferJoin::Mitre;
    options.mitre_limit = 5.0;
    const std::optional<Shape> grown = buffer_shape(*input, offset, options);
    if (!grown)
        return std::nullopt;
    const Polygon* largest = nullptr;
    double best = -1.0;
    // Kept in a variable because largest points into this list until the shell is copied.
    const std::vector<Polygon> parts = grown->polygons();
    for (const Polygon& part : parts) {
        const double area = polygon_area(part);
        if (area > best) {
            best = area;
            largest = &part;
        }
    }
    // An empty list, not none: the buffer worked and nothing was left, as when a 10 by 10 square
    // shrinks by 6. None would send the caller to the centroid shift.
    if (largest == nullptr)
        return PointList{};
    PointList ring = largest->shell;
    if (ring.size() > 1 && ring.front().x == ring.back().x && ring.front().y == ring.back().y)
        ring.pop_back();
    if (ring.size() < 3)
        return PointList{};
    return ring;
}

} // namespace

double offset_side_sign(const QString& side)
{
    const QString lowered = side.trimmed().toLower();
    for (const char* inward : {"right", "inward", "inside"}) {
        if (lowered.startsWith(QLatin1String(inward)))
            return -1.0;
    }
    return 1.0;
}

double signed_offset_px(double distance_m, double pxpm, const QString& side)
{
    // At 100 units per metre, 0.2 m gives 20 for "Left" and -20 for "Right".
    return distance_m * pxpm * offset_side_sign(side);
}

PointList offset_polygon_points(const PointList& points, double signed_offset_px)
{
    // A NaN offset fails this comparison and is caught by the finite test below.
    if (points.size() < 3 || std::abs(signed_offset_px) <= kOffsetZero)
        return points;
    if (!std::isfinite(signed_offset_px) || !finite_points(points))
        return {};
    std::optional<PointList> ring;
    try {
        ring = buffered_ring(points, signed_offset_px);
    } catch (...) {
        ring.reset();
    }
    // An empty ring is returned as well, since it is an answer and not a failure.
    if (ring)
        return *ring;
    return moved_from_centroid(points, signed_offset_px);
}

std::optional<PointList> offset_line_copy(const PointList& points, double signed_offset_px)
{
    if (points.size() < 2)
        return std::nullopt;
    PointList line = offset_polyline_points(points, signed_offset_px);
    if (line.size() < 2)
        return std::nullopt;
    return line;
}

std::optional<PointList> offset_outline_copy(const PointList& points, double signed_offset_px,
                                             bool as_closed_line)
{
    if (points.size() < 3)
        return std::nullopt;
    PointList outline = offset_polygon_points(points, signed_offset_px);
    if (outline.size() < 3)
        return std::nullopt;
    if (as_closed_line)
        outline.push_back(outline.front());
    return outline;
}

} // namespace kelvoran::finishes
