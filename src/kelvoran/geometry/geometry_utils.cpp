#include "kelvoran/geometry/geometry_utils.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/geometry/plane_vectors.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <utility>

namespace kelvoran {

namespace {

// ---------------------------------------------------------------------------------------------
// Plain vector helpers

using plane_vectors::cross;
using plane_vectors::dot;
using plane_vectors::minus;
using plane_vectors::norm;

// The side test of the offsets: > 0 for points p on the side a positive offset moves a-b towards.
double side_of(const Point& a, const Point& b, const Point& p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

struct NearestSegment
{
    int index = -1;
    double distance = std::numeric_limits<double>::infinity();
};

// Every segment in list order; only a strictly nearer segment replaces the best, so the first of
// equally near segments wins. A segment whose distance cannot be measured (NaN) never wins.
NearestSegment nearest_segment(const PointList& points, const Point& point, bool closed)
{
    NearestSegment best;
    const std::size_t n = points.size();
    if (n < 2)
        return best;
    const std::size_t segments = (closed && n >= 3) ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const double d = point_to_segment_distance(point, points[i], points[(i + 1) % n]);
        if (d < best.distance) {
            best.distance = d;
            best.index = static_cast<int>(i);
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// GEOS

// One GEOS context per thread: the reentrant API is safe as long as a context is not shared.
class GeosContext
{
public:
    GeosContext()
        : handle_(GEOS_init_r())
    {
    }
    ~GeosContext() { GEOS_finish_r(handle_); }
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;
    GEOSContextHandle_t get() const { return handle_; }

private:
    GEOSContextHandle_t handle_;
};

GEOSContextHandle_t geos()
{
    thread_local GeosContext context;
    return context.get();
}

struct GeometryDeleter
{
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(geos(), g); }
};
using GeometryPtr = std::unique_ptr<GEOSGeometry, GeometryDeleter>;

// Far beyond any page (a scene unit is 1/150 inch), yet small enough that every area and length
// GEOS computes from such coordinates stays a finite number.
constexpr double kMaxSceneCoordinate = 1e152;

bool all_finite(const PointList& points)
{
    return std::all_of(points.begin(), points.end(), [](const Point& p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= kMaxSceneCoordinate &&
               std::abs(p.y) <= kMaxSceneCoordinate;
    });
}

// A closed ring of at least three finite points; GEOS is never handed NaN or infinite coordinates,
// which its overlay and buffer code do not promise to survive.
GeometryPtr make_ring(const PointList& points)
{
    if (points.size() < 3 || !all_finite(points))
        return nullptr;
    const unsigned int n = static_cast<unsigned int>(points.size());
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos(), n + 1, 2);
    if (seq == nullptr)
        return nullptr;
    for (unsigned int i = 0; i <= n; ++i) {
        const Point& p = points[i % n];
        GEOSCoordSeq_setXY_r(geos(), seq, i, p.x, p.y);
    }
    GEOSGeometry* ring = GEOSGeom_createLinearRing_r(geos(), seq);
    if (ring == nullptr)
        GEOSCoordSeq_destroy_r(geos(), seq);
    return GeometryPtr(ring);
}

// Holes of fewer than three points are left out; a hole that cannot be built fails the polygon, as
// leaving it out would silently give a larger area.
GeometryPtr make_polygon(const Polygon& polygon)
{
    GeometryPtr shell = make_ring(polygon.shell);
    if (!shell)
        return nullptr;
    std::vector<GeometryPtr> holes;
    for (const PointList& hole : polygon.holes) {
        if (hole.size() < 3)
            continue;
        GeometryPtr ring = make_ring(hole);
        if (!ring)
            return nullptr;
        holes.push_back(std::move(ring));
    }
    std::vector<GEOSGeometry*> raw_holes;
    raw_holes.reserve(holes.size());
    for (const GeometryPtr& hole : holes)
        raw_holes.push_back(hole.get());
    GEOSGeometry* result = GEOSGeom_createPolygon_r(geos(), shell.get(), raw_holes.data(),
                                                    static_cast<unsigned int>(raw_holes.size()));
    if (result == nullptr)
        return nullptr;
    // The polygon owns its rings now.
    shell.release();
    for (GeometryPtr& hole : holes)
        hole.release();
    return GeometryPtr(result);
}

PointList read_coordinates(const GEOSGeometry* ring, bool keep_closing_point)
{
    PointList points;
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(geos(), ring);
    unsigned int size = 0;
    if (seq == nullptr || GEOSCoordSeq_getSize_r(geos(), seq, &size) == 0)
        return points;
    const unsigned int count = (keep_closing_point || size == 0) ? size : size - 1;
    points.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        double x = 0.0;
        double y = 0.0;
        GEOSCoordSeq_getXY_r(geos(), seq, i, &x, &y);
        points.push_back({x, y});
    }
    return points;
}

// GEOS closes rings explicitly; stored figures are closed implicitly.
PointList read_ring(const GEOSGeometry* ring)
{
    return read_coordinates(ring, false);
}

void collect_polygons(const GEOSGeometry* geometry, std::vector<Polygon>& out)
{
    const int type = GEOSGeomTypeId_r(geos(), geometry);
    if (type == GEOS_POLYGON) {
        if (GEOSisEmpty_r(geos(), geometry) == 1)
            return;
        Polygon polygon;
        polygon.shell = read_ring(GEOSGetExteriorRing_r(geos(), geometry));
        const int holes = GEOSGetNumInteriorRings_r(geos(), geometry);
        for (int i = 0; i < holes; ++i)
            polygon.holes.push_back(read_ring(GEOSGetInteriorRingN_r(geos(), geometry, i)));
        out.push_back(std::move(polygon));
        return;
    }
    if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
        const int parts = GEOSGetNumGeometries_r(geos(), geometry);
        for (int i = 0; i < parts; ++i)
            collect_polygons(GEOSGetGeometryN_r(geos(), geometry, i), out);
    }
}

double geometry_area(const GEOSGeometry* geometry)
{
    double area = 0.0;
    if (geometry == nullptr || GEOSArea_r(geos(), geometry, &area) == 0)
        return 0.0;
    return area;
}

struct MakeValidParamsDeleter
{
    void operator()(GEOSMakeValidParams* params) const { GEOSMakeValidParams_destroy_r(geos(), params); }
};

// GEOS's make-valid in its structure mode: each ring is made valid on its own, shells are merged and
// holes taken out of them, so every lobe of a self-crossing outline stays (a zero-width buffer keeps
// only the lobes wound like the ring and drops the others), while spikes and parts that collapse to
// lines or points go. A valid polygon comes back as it was.
GeometryPtr make_valid(const GEOSGeometry* geometry)
{
    std::unique_ptr<GEOSMakeValidParams, MakeValidParamsDeleter> params(GEOSMakeValidParams_create_r(geos()));
    if (!params || GEOSMakeValidParams_setMethod_r(geos(), params.get(), GEOS_MAKE_VALID_STRUCTURE) == 0 ||
        GEOSMakeValidParams_setKeepCollapsed_r(geos(), params.get(), 0) == 0)
        return nullptr;
    return GeometryPtr(GEOSMakeValidWithParams_r(geos(), geometry, params.get()));
}

// The repair every stored outline goes through. Empty results, and results without an area that
// is a number above 0 (coordinates near the largest double overflow it), count as no shape.
std::optional<Shape> repaired_geometry(const GEOSGeometry* input)
{
    if (input == nullptr)
        return std::nullopt;
    // Most stored outlines are valid already, and the validity test costs a fraction of a rebuild.
    GeometryPtr repaired(GEOSisValid_r(geos(), input) == 1 ? GEOSGeom_clone_r(geos(), input) : nullptr);
    if (!repaired)
        repaired = make_valid(input);
    if (!repaired || GEOSisEmpty_r(geos(), repaired.get()) != 0)
        return std::nullopt;
    const double area = geometry_area(repaired.get());
    if (!(area > 0.0) || !std::isfinite(area))
        return std::nullopt;
    return Shape(repaired.release());
}

std::optional<Shape> repaired_polygon(const Polygon& polygon)
{
    GeometryPtr input = make_polygon(polygon);
    return repaired_geometry(input.get());
}

// A result GEOS made, owned; none when GEOS failed.
std::optional<Shape> adopt(GEOSGeometry* geometry)
{
    if (geometry == nullptr)
        return std::nullopt;
    return Shape(geometry);
}

bool has_geometry(const Shape& shape)
{
    return shape.geometry() != nullptr && GEOSisEmpty_r(geos(), shape.geometry()) == 0;
}

int geos_join(BufferJoin join)
{
    switch (join) {
    case BufferJoin::Round:
        return GEOSBUF_JOIN_ROUND;
    case BufferJoin::Bevel:
        return GEOSBUF_JOIN_BEVEL;
    case BufferJoin::Mitre:
        break;
    }
    return GEOSBUF_JOIN_MITRE;
}

int geos_cap(BufferCap cap)
{
    switch (cap) {
    case BufferCap::Round:
        return GEOSBUF_CAP_ROUND;
    case BufferCap::Square:
        return GEOSBUF_CAP_SQUARE;
    case BufferCap::Flat:
        break;
    }
    return GEOSBUF_CAP_FLAT;
}

double round_to_tenth(double value)
{
    // Through printf's conversion, so that a value rounds by its exact decimal expansion
    // (0.35 is 0.34999..., so it goes to 0.3) rather than by a scaled product (3.5, so 0.4).
    return parse_number(format_fixed_std(value, 1)).value_or(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Measures

double dist(const Point& a, const Point& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

double polygon_area(const PointList& points)
{
    const std::size_t n = points.size();
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += cross(points[i], points[(i + 1) % n]);
    return std::abs(sum) / 2.0;
}

Point polygon_centroid(const PointList& points)
{
    const std::size_t n = points.size();
    if (n == 0)
        return {};
    if (n == 1)
        return points.front();
    double signed_twice_area = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = points[i];
        const Point& q = points[(i + 1) % n];
        const double c = cross(p, q);
        signed_twice_area += c;
        cx += (p.x + q.x) * c;
        cy += (p.y + q.y) * c;
    }
    const double area = signed_twice_area / 2.0;
    if (std::abs(area) < 1e-9) {
        Point mean;
        for (const Point& p : points) {
            mean.x += p.x;
            mean.y += p.y;
        }
        return {mean.x / static_cast<double>(n), mean.y / static_cast<double>(n)};
    }
    return {cx / (6.0 * area), cy / (6.0 * area)};
}

double polyline_length(const PointList& points)
{
    double length = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i)
        length += dist(points[i - 1], points[i]);
    return length;
}

bool point_in_polygon(const Point& point, const PointList& polygon)
{
    const std::size_t n = polygon.size();
    if (n < 3)
        return false;
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % n];
        if ((a.y > point.y) != (b.y > point.y)) {
            const double crossing_x = a.x + (b.x - a.x) * (point.y - a.y) / (b.y - a.y + 1e-12);
            if (point.x < crossing_x)
                inside = !inside;
        }
    }
    return inside;
}

double point_to_segment_distance(const Point& p, const Point& a, const Point& b)
{
    const Point d = minus(b, a);
    const double length_squared = dot(d, d);
    if (length_squared == 0.0)
        return dist(p, a);
    const double t = std::clamp(dot(minus(p, a), d) / length_squared, 0.0, 1.0);
    return dist(p, {a.x + t * d.x, a.y + t * d.y});
}

double angle_diff_pi(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), std::numbers::pi);
    return std::min(d, std::numbers::pi - d);
}

SegmentDistance point_segment_distance_with_angle(const Point& point, const Point& p0, const Point& p1)
{
    const Point d = minus(p1, p0);
    if (!(dot(d, d) > 1e-9))
        return {dist(point, p0), 0.0};
    double angle = std::fmod(std::atan2(d.y, d.x), std::numbers::pi);
    if (angle < 0.0)
        angle += std::numbers::pi;
    if (angle >= std::numbers::pi)
        angle = 0.0;
    return {point_to_segment_distance(point, p0, p1), angle};
}

// ---------------------------------------------------------------------------------------------
// Projection and the nearest segment

std::optional<PolylinePosition> project_point_onto_polyline_pos(const Point& point, const PointList& points)
{
    if (points.size() < 2)
        return std::nullopt;
    std::optional<PolylinePosition> best;
    double along_before = 0.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point& a = points[i];
        const Point d = minus(points[i + 1], a);
        const double length_squared = dot(d, d);
        const double t =
            length_squared == 0.0 ? 0.0 : std::clamp(dot(minus(point, a), d) / length_squared, 0.0, 1.0);
        const Point nearest{a.x + t * d.x, a.y + t * d.y};
        const double distance = dist(point, nearest);
        const double length = std::sqrt(length_squared);
        if (!best ? !std::isnan(distance) : distance < best->distance)
            best = PolylinePosition{nearest, static_cast<int>(i), t, along_before + t * length, distance};
        along_before += length;
    }
    return best;
}

std::optional<Point> project_point_onto_polyline(const Point& point, const PointList& points)
{
    const std::optional<PolylinePosition> position = project_point_onto_polyline_pos(point, points);
    if (!position)
        return std::nullopt;
    return position->point;
}

int nearest_segment_index(const PointList& points, const Point& point)
{
    return nearest_segment(points, point, false).index;
}

std::optional<double> polyline_hit_distance(const PointList& points, const Point& point, double tolerance)
{
    const NearestSegment nearest = nearest_segment(points, point, false);
    if (nearest.index < 0 || !(nearest.distance <= tolerance))
        return std::nullopt;
    return nearest.distance;
}

std::optional<double> marker_hit_distance(const PointList& points, const Point& point, double tolerance)
{
    if (points.empty())
        return std::nullopt;
    Point marker;
    for (const Point& p : points) {
        marker.x += p.x;
        marker.y += p.y;
    }
    marker.x /= static_cast<double>(points.size());
    marker.y /= static_cast<double>(points.size());
    const double distance = dist(marker, point);
    if (!(distance <= tolerance))
        return std::nullopt;
    return distance;
}

// ---------------------------------------------------------------------------------------------
// Cutting and editing polylines

std::optional<PolylineCut> extract_polyline_between_points(const PointList& points, const Point& start_point,
                                                           const Point& end_point)
{
    constexpr double eps = 1e-6;
    if (points.size() < 2)
        return std::nullopt;
    std::optional<PolylinePosition> start = project_point_onto_polyline_pos(start_point, points);
    std::optional<PolylinePosition> end = project_point_onto_polyline_pos(end_point, points);
    if (!start || !end)
        return std::nullopt;
    if (end->along < start->along)
        std::swap(start, end);
    if (!(end->along - start->along >= eps))
        return std::nullopt;

    const auto seg_start = static_cast<std::size_t>(start->seg);
    const auto seg_end = static_cast<std::size_t>(end->seg);

    PointList piece{start->point};
    for (std::size_t i = seg_start + 1; i <= seg_end && i < points.size(); ++i)
        piece.push_back(points[i]);
    piece.push_back(end->point);
    piece = dedupe_polyline_points(piece, eps);
    if (!(polyline_length(piece) > eps))
        return std::nullopt;

    PolylineCut cut;
    cut.piece = std::move(piece);

    PointList before(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(seg_start + 1));
    before.push_back(start->point);
    before = dedupe_polyline_points(before, eps);
    if (polyline_length(before) > eps)
        cut.remainders.push_back(std::move(before));

    PointList after{end->point};
    after.insert(after.end(), points.begin() + static_cast<std::ptrdiff_t>(seg_end + 1), points.end());
    after = dedupe_polyline_points(after, eps);
    if (polyline_length(after) > eps)
        cut.remainders.push_back(std::move(after));
    return cut;
}

PointList insert_point_on_nearest_segment(const PointList& points, const Point& point, bool closed)
{
    const NearestSegment nearest = nearest_segment(points, point, closed);
    if (nearest.index < 0)
        return points;
    PointList result = points;
    result.insert(result.begin() + nearest.index + 1, point);
    return result;
}

PointList delete_nearest_point(const PointList& points, const Point& point, int min_points)
{
    if (points.empty() || static_cast<long long>(points.size()) <= static_cast<long long>(min_points))
        return points;
    std::size_t best = points.size();
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double d = dist(points[i], point);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    if (best == points.size())
        return points;
    PointList result = points;
    result.erase(result.begin() + static_cast<std::ptrdiff_t>(best));
    return result;
}

std::optional<std::pair<PointList, PointList>> split_polyline_at_nearest_segment(const PointList& points,
                                                                                 const Point& split_point)
{
    const NearestSegment nearest = nearest_segment(points, split_point, false);
    if (nearest.index < 0)
        return std::nullopt;
    const auto cut = points.begin() + nearest.index + 1;
    PointList first(points.begin(), cut);
    first.push_back(split_point);
    PointList second{split_point};
    second.insert(second.end(), cut, points.end());
    return std::make_pair(std::move(first), std::move(second));
}

// ---------------------------------------------------------------------------------------------
// Clean-up

PointList dedupe_polyline_points(const PointList& points, double tolerance)
{
    const double tol = std::max(tolerance, 0.0);
    PointList result;
    result.reserve(points.size());
    for (const Point& p : points) {
        if (!result.empty() && dist(p, result.back()) <= tol)
            continue;
        result.push_back(p);
    }
    return result;
}

PointList dedupe_polygon_points(const PointList& points, double tolerance)
{
    PointList result = dedupe_polyline_points(points, tolerance);
    if (result.size() > 1 && dist(result.back(), result.front()) <= std::max(tolerance, 0.0))
        result.pop_back();
    return result;
}

PointList remove_collinear_polygon_points(const PointList& points, double tolerance_factor)
{
    const PointList deduped = dedupe_polygon_points(points);
    const std::size_t n = deduped.size();
    if (n < 4)
        return deduped;
    PointList kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point& previous = deduped[(i + n - 1) % n];
        const Point& vertex = deduped[i];
        const Point& next = deduped[(i + 1) % n];
        const Point a = minus(vertex, previous);
        const Point b = minus(next, vertex);
        const double limit = std::max({norm(a), norm(b), 1.0}) * tolerance_factor;
        const bool straight_on = std::abs(cross(a, b)) <= limit && dot(a, b) >= 0.0;
        if (!straight_on)
            kept.push_back(vertex);
    }
    if (kept.size() < 3)
        return deduped;
    return kept;
}

bool polygon_notch_can_be_straightened(const Point& a, const Point& b, const Point& c, const Point& d,
                                       double min_depth, double max_depth, double max_span)
{
    const Point span_vector = minus(d, a);
    const double span = norm(span_vector);
    if (!(span > 1e-6 && span <= max_span))
        return false;
    const double depth_b = point_to_segment_distance(b, a, d);
    const double depth_c = point_to_segment_distance(c, a, d);
    const double mean_depth = (depth_b + depth_c) / 2.0;
    if (!(mean_depth >= min_depth && mean_depth <= max_depth))
        return false;
    if (!(std::abs(depth_b - depth_c) <= std::max(0.35 * max_depth, 4.0)))
        return false;
    const Point u{span_vector.x / span, span_vector.y / span};
    for (const Point& p : {b, c}) {
        const double along = dot(minus(p, a), u);
        if (!(along >= -max_depth && along <= span + max_depth))
            return false;
    }
    const Point bc = minus(c, b);
    const double bc_length = norm(bc);
    if (!(bc_length > 1e-6))
        return false;
    return std::abs(dot(bc, u)) / bc_length >= 0.78;
}

std::vector<double> merge_nearby_sorted_values(std::vector<double> values, double tolerance)
{
    std::erase_if(values, [](double v) { return std::isnan(v); });
    std::sort(values.begin(), values.end());
    std::vector<double> merged;
    for (double value : values) {
        if (merged.empty() || std::abs(value - merged.back()) > tolerance)
            merged.push_back(value);
        else
            merged.back() = (merged.back() + value) / 2.0;
    }
    return merged;
}

std::vector<double> cluster_values(std::vector<double> values, double tolerance)
{
    std::erase_if(values, [](double v) { return std::isnan(v); });
    std::sort(values.begin(), values.end());
    std::vector<double> means;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (count > 0 && !(values[i] - values[i - 1] <= tolerance)) {
            means.push_back(sum / static_cast<double>(count));
            sum = 0.0;
            count = 0;
        }
        sum += values[i];
        ++count;
    }
    if (count > 0)
        means.push_back(sum / static_cast<double>(count));
    return means;
}

// ---------------------------------------------------------------------------------------------
// Rotation and the ortho rule

Point rotate_point_around_base(const Point& point, const Point& base, double angle_rad)
{
    const double dx = point.x - base.x;
    const double dy = point.y - base.y;
    const double c = std::cos(angle_rad);
    const double s = std::sin(angle_rad);
    return {base.x + dx * c - dy * s, base.y + dx * s + dy * c};
}

std::optional<double> rotation_delta_angle(const Point& base, const Point& reference, const Point& current)
{
    const Point from = minus(reference, base);
    const Point to = minus(current, base);
    if (!(norm(from) > 1e-9) || !(norm(to) > 1e-9))
        return std::nullopt;
    return std::atan2(to.y, to.x) - std::atan2(from.y, from.x);
}

Point ortho_constrained_point(const Point& point, const Point& reference, double tolerance_deg)
{
    const double dx = std::abs(point.x - reference.x);
    const double dy = std::abs(point.y - reference.y);
    const double larger = std::max(dx, dy);
    const double smaller = std::min(dx, dy);
    if (!(larger > 1e-9))
        return point;
    const double angle_deg = std::atan2(smaller, larger) * 180.0 / std::numbers::pi;
    if (!(angle_deg <= std::max(0.1, tolerance_deg)))
        return point;
    if (dx > dy)
        return {point.x, reference.y};
    return {reference.x, point.y};
}

Point ortho_start_line_intersection_point(const Point& point, const Point& start, const Point& reference,
                                          double tolerance)
{
    const bool mainly_horizontal = std::abs(point.x - reference.x) > std::abs(point.y - reference.y);
    const Point corner = mainly_horizontal ? Point{start.x, reference.y} : Point{reference.x, start.y};
    if (dist(corner, point) <= std::max(4.0, tolerance))
        return corner;
    return point;
}

std::optional<Point> line_intersection(const Point& a1, const Point& a2, const Point& b1, const Point& b2)
{
    const double den = (a1.x - a2.x) * (b1.y - b2.y) - (a1.y - a2.y) * (b1.x - b2.x);
    if (!(std::abs(den) > 1e-9))
        return std::nullopt;
    const double det_a = a1.x * a2.y - a1.y * a2.x;
    const double det_b = b1.x * b2.y - b1.y * b2.x;
    return Point{(det_a * (b1.x - b2.x) - (a1.x - a2.x) * det_b) / den,
                 (det_a * (b1.y - b2.y) - (a1.y - a2.y) * det_b) / den};
}

// ---------------------------------------------------------------------------------------------
// Offsets

PointList offset_segment_points(const Point& p0, const Point& p1, double offset_px)
{
    const Point d = minus(p1, p0);
    const double length = norm(d);
    if (!(length > 1e-9))
        return {};
    const Point shift{-d.y / length * offset_px, d.x / length * offset_px};
    return {{p0.x + shift.x, p0.y + shift.y}, {p1.x + shift.x, p1.y + shift.y}};
}

PointList offset_polyline_points_fallback(const PointList& points, double offset_px)
{
    std::vector<PointList> moved;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        PointList segment = offset_segment_points(points[i], points[i + 1], offset_px);
        if (!segment.empty())
            moved.push_back(std::move(segment));
    }
    if (moved.empty())
        return {};
    PointList result{moved.front()[0]};
    for (std::size_t i = 0; i + 1 < moved.size(); ++i) {
        const std::optional<Point> corner =
            line_intersection(moved[i][0], moved[i][1], moved[i + 1][0], moved[i + 1][1]);
        result.push_back(corner ? *corner : moved[i][1]);
    }
    result.push_back(moved.back()[1]);
    return result;
}

double signed_offset_for_side_point(const PointList& points, const Point& side_point, double offset_px)
{
    if (points.size() < 2 || !(offset_px > 0.0))
        return 0.0;
    const NearestSegment nearest = nearest_segment(points, side_point, false);
    if (nearest.index < 0)
        return 0.0;
    const auto i = static_cast<std::size_t>(nearest.index);
    return side_of(points[i], points[i + 1], side_point) >= 0.0 ? offset_px : -offset_px;
}

// ---------------------------------------------------------------------------------------------
// Polygon shapes

Shape::Shape(GEOSGeom_t* adopted) noexcept
    : geometry_(adopted)
{
}

Shape::Shape(const Shape& other)
    : geometry_(other.geometry_ ? GEOSGeom_clone_r(geos(), other.geometry_.get()) : nullptr)
{
}

Shape& Shape::operator=(const Shape& other)
{
    if (this != &other)
        geometry_.reset(other.geometry_ ? GEOSGeom_clone_r(geos(), other.geometry_.get()) : nullptr);
    return *this;
}

void Shape::Deleter::operator()(GEOSGeom_t* geometry) const noexcept
{
    GEOSGeom_destroy_r(geos(), geometry);
}

Shape::Type Shape::type() const
{
    if (!geometry_ || GEOSisEmpty_r(geos(), geometry_.get()) != 0)
        return Type::Empty;
    switch (GEOSGeomTypeId_r(geos(), geometry_.get())) {
    case GEOS_POLYGON:
        return Type::Polygon;
    case GEOS_MULTIPOLYGON:
        return Type::MultiPolygon;
    default:
        return Type::Other;
    }
}

bool Shape::is_empty() const
{
    return type() == Type::Empty;
}

bool Shape::is_valid() const
{
    return geometry_ && GEOSisValid_r(geos(), geometry_.get()) == 1;
}

double Shape::area() const
{
    return geometry_area(geometry_.get());
}

std::vector<Polygon> Shape::polygons() const
{
    std::vector<Polygon> result;
    if (geometry_)
        collect_polygons(geometry_.get(), result);
    return result;
}

std::vector<Polygon> buffer_polygon(const Polygon& polygon, double distance, const BufferOptions& options)
{
    std::vector<Polygon> result;
    if (!std::isfinite(distance))
        return result;
    GeometryPtr input = make_polygon(polygon);
    if (!input)
        return result;
    GeometryPtr grown(GEOSBufferWithStyle_r(geos(), input.get(), distance, options.quadrant_segments,
                                            geos_cap(options.cap), geos_join(options.join),
                                            options.mitre_limit));
    if (grown)
        collect_polygons(grown.get(), result);
    return result;
}

double polygon_area(const Polygon& polygon)
{
    GeometryPtr geometry = make_polygon(polygon);
    return geometry_area(geometry.get());
}

std::optional<Shape> valid_polygon_shape(const PointList& points)
{
    return repaired_polygon(Polygon{points, {}});
}

std::optional<Shape> valid_polygon_shape(const Polygon& polygon)
{
    return repaired_polygon(polygon);
}

std::optional<Shape> unrepaired_polygon_shape(const Polygon& polygon)
{
    GeometryPtr built = make_polygon(polygon);
    if (!built)
        return std::nullopt;
    return Shape(built.release());
}

std::optional<Shape> strict_polygon_shape(const PointList& points)
{
    GeometryPtr built = make_polygon(Polygon{points, {}});
    if (!built || GEOSisValid_r(geos(), built.get()) != 1 || GEOSisEmpty_r(geos(), built.get()) != 0)
        return std::nullopt;
    const double area = geometry_area(built.get());
    if (!(area > 0.0) || !std::isfinite(area))
        return std::nullopt;
    return Shape(built.release());
}

std::optional<Shape> polyline_shape(const PointList& points)
{
    if (points.size() < 2 || !all_finite(points))
        return std::nullopt;
    const unsigned int n = static_cast<unsigned int>(points.size());
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos(), n, 2);
    if (seq == nullptr)
        return std::nullopt;
    for (unsigned int i = 0; i < n; ++i)
        GEOSCoordSeq_setXY_r(geos(), seq, i, points[i].x, points[i].y);
    GEOSGeometry* line = GEOSGeom_createLineString_r(geos(), seq);
    if (line == nullptr) {
        GEOSCoordSeq_destroy_r(geos(), seq);
        return std::nullopt;
    }
    return Shape(line);
}

std::vector<std::array<int, 3>> delaunay_triangles(const PointList& points)
{
    std::vector<std::array<int, 3>> triangles;
    // Each position answers to the first point standing there.
    std::map<std::pair<double, double>, int> first_at;
    PointList distinct;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > kMaxSceneCoordinate ||
            std::abs(p.y) > kMaxSceneCoordinate)
            continue;
        if (first_at.emplace(std::pair{p.x, p.y}, static_cast<int>(i)).second)
            distinct.push_back(p);
    }
    if (distinct.size() < 3)
        return triangles;
    const unsigned int n = static_cast<unsigned int>(distinct.size());
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos(), n, 2);
    if (seq == nullptr)
        return triangles;
    for (unsigned int i = 0; i < n; ++i)
        GEOSCoordSeq_setXY_r(geos(), seq, i, distinct[i].x, distinct[i].y);
    GeometryPtr cloud(GEOSGeom_createLineString_r(geos(), seq));
    if (!cloud) {
        GEOSCoordSeq_destroy_r(geos(), seq);
        return triangles;
    }
    GeometryPtr result(GEOSDelaunayTriangulation_r(geos(), cloud.get(), 0.0, 0));
    if (!result)
        return triangles;
    const int parts = GEOSGetNumGeometries_r(geos(), result.get());
    triangles.reserve(static_cast<std::size_t>(std::max(0, parts)));
    for (int t = 0; t < parts; ++t) {
        const GEOSGeometry* polygon = GEOSGetGeometryN_r(geos(), result.get(), t);
        if (polygon == nullptr || GEOSGeomTypeId_r(geos(), polygon) != GEOS_POLYGON)
            continue;
        const PointList corners = read_ring(GEOSGetExteriorRing_r(geos(), polygon));
        if (corners.size() != 3)
            continue;
        std::array<int, 3> triangle{};
        bool known = true;
        for (int c = 0; c < 3; ++c) {
            const auto it = first_at.find({corners[static_cast<std::size_t>(c)].x,
                                           corners[static_cast<std::size_t>(c)].y});
            if (it == first_at.end()) {
                known = false;
                break;
            }
            triangle[static_cast<std::size_t>(c)] = it->second;
        }
        if (known)
            triangles.push_back(triangle);
    }
    return triangles;
}

std::optional<Shape> measurement_polygon_shape(const Measurement& measurement, bool include_holes)
{
    Polygon polygon{measurement.points, {}};
    if (include_holes && measurement.holes)
        polygon.holes = *measurement.holes;
    return repaired_polygon(polygon);
}

std::optional<double> polyline_length_inside(const Shape& shape, const PointList& polyline)
{
    if (!shape.geometry() || polyline.size() < 2 || !all_finite(polyline))
        return std::nullopt;
    const unsigned int n = static_cast<unsigned int>(polyline.size());
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos(), n, 2);
    if (seq == nullptr)
        return std::nullopt;
    for (unsigned int i = 0; i < n; ++i)
        GEOSCoordSeq_setXY_r(geos(), seq, i, polyline[i].x, polyline[i].y);
    GeometryPtr line(GEOSGeom_createLineString_r(geos(), seq));
    if (!line) {
        GEOSCoordSeq_destroy_r(geos(), seq);
        return std::nullopt;
    }
    GeometryPtr inside(GEOSIntersection_r(geos(), line.get(), shape.geometry()));
    if (!inside)
        return std::nullopt;
    double length = 0.0;
    if (GEOSLength_r(geos(), inside.get(), &length) == 0 || !std::isfinite(length))
        return std::nullopt;
    return length;
}

std::vector<PointList> polygon_rings(const Shape& shape, bool include_interiors)
{
    std::vector<PointList> rings;
    if (shape.type() != Shape::Type::Polygon)
        return rings;
    const GEOSGeometry* polygon = shape.geometry();
    if (const GEOSGeometry* exterior = GEOSGetExteriorRing_r(geos(), polygon))
        rings.push_back(read_coordinates(exterior, true));
    if (include_interiors) {
        const int holes = GEOSGetNumInteriorRings_r(geos(), polygon);
        for (int i = 0; i < holes; ++i)
            rings.push_back(read_coordinates(GEOSGetInteriorRingN_r(geos(), polygon, i), true));
    }
    return rings;
}

std::optional<Shape> shape_intersection(const Shape& a, const Shape& b)
{
    if (a.geometry() == nullptr || b.geometry() == nullptr)
        return Shape();
    GEOSGeometry* common = GEOSIntersection_r(geos(), a.geometry(), b.geometry());
    if (common == nullptr)
        return std::nullopt;
    return Shape(common);
}

bool shape_covers_point(const Shape& shape, const Point& point)
{
    if (shape.geometry() == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    GeometryPtr probe(GEOSGeom_createPointFromXY_r(geos(), point.x, point.y));
    if (!probe)
        return false;
    return GEOSCovers_r(geos(), shape.geometry(), probe.get()) == 1;
}

std::optional<Shape> grow_shape(const Shape& shape, double distance)
{
    if (shape.geometry() == nullptr || !std::isfinite(distance))
        return std::nullopt;
    GeometryPtr grown(GEOSBufferWithStyle_r(geos(), shape.geometry(), distance, 8, GEOSBUF_CAP_ROUND,
                                            GEOSBUF_JOIN_ROUND, 5.0));
    if (!grown || GEOSisEmpty_r(geos(), grown.get()) != 0)
        return std::nullopt;
    return Shape(grown.release());
}

std::optional<Shape> unary_union(const std::vector<Shape>& shapes)
{
    std::vector<GEOSGeometry*> parts;
    parts.reserve(shapes.size());
    for (const Shape& shape : shapes) {
        if (shape.geometry() != nullptr && GEOSisEmpty_r(geos(), shape.geometry()) == 0)
            parts.push_back(GEOSGeom_clone_r(geos(), shape.geometry()));
    }
    if (std::find(parts.begin(), parts.end(), nullptr) != parts.end()) {
        for (GEOSGeometry* part : parts)
            GEOSGeom_destroy_r(geos(), part);
        return std::nullopt;
    }
    if (parts.empty())
        return Shape();
    // The collection takes ownership of the parts, also when the union below fails.
    GeometryPtr collection(GEOSGeom_createCollection_r(geos(), GEOS_GEOMETRYCOLLECTION, parts.data(),
                                                       static_cast<unsigned int>(parts.size())));
    if (!collection) {
        for (GEOSGeometry* part : parts)
            GEOSGeom_destroy_r(geos(), part);
        return std::nullopt;
    }
    GEOSGeometry* joined = GEOSUnaryUnion_r(geos(), collection.get());
    if (joined == nullptr)
        return std::nullopt;
    return Shape(joined);
}

PreparedShape::PreparedShape(Shape shape)
    : shape_(std::move(shape))
{
    if (shape_.geometry() != nullptr && GEOSisEmpty_r(geos(), shape_.geometry()) == 0)
        prepared_ = GEOSPrepare_r(geos(), shape_.geometry());
}

PreparedShape::PreparedShape(PreparedShape&& other) noexcept
    : shape_(std::move(other.shape_))
    , prepared_(std::exchange(other.prepared_, nullptr))
{
}

PreparedShape& PreparedShape::operator=(PreparedShape&& other) noexcept
{
    if (this != &other) {
        release();
        shape_ = std::move(other.shape_);
        prepared_ = std::exchange(other.prepared_, nullptr);
    }
    return *this;
}

PreparedShape::~PreparedShape()
{
    release();
}

void PreparedShape::release() noexcept
{
    if (prepared_ != nullptr)
        GEOSPreparedGeom_destroy_r(geos(), prepared_);
    prepared_ = nullptr;
}

bool PreparedShape::covers(const Point& point) const
{
    if (prepared_ == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    GeometryPtr probe(GEOSGeom_createPointFromXY_r(geos(), point.x, point.y));
    return probe && GEOSPreparedCovers_r(geos(), prepared_, probe.get()) == 1;
}

bool PreparedShape::contains(const Point& point) const
{
    if (prepared_ == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    GeometryPtr probe(GEOSGeom_createPointFromXY_r(geos(), point.x, point.y));
    return probe && GEOSPreparedContains_r(geos(), prepared_, probe.get()) == 1;
}

bool PreparedShape::covers(const Shape& other) const
{
    if (prepared_ == nullptr || other.geometry() == nullptr)
        return false;
    return GEOSPreparedCovers_r(geos(), prepared_, other.geometry()) == 1;
}

bool PreparedShape::intersects(const Shape& other) const
{
    if (prepared_ == nullptr || other.geometry() == nullptr)
        return false;
    return GEOSPreparedIntersects_r(geos(), prepared_, other.geometry()) == 1;
}

std::optional<Shape> repaired_shape(const Shape& shape)
{
    return repaired_geometry(shape.geometry());
}

std::optional<Shape> shape_difference(const Shape& a, const Shape& b)
{
    if (!has_geometry(a))
        return Shape();
    if (!has_geometry(b))
        return a;
    const std::optional<Shape> rest = adopt(GEOSDifference_r(geos(), a.geometry(), b.geometry()));
    if (!rest)
        return std::nullopt;
    if (rest->is_empty())
        return Shape();
    // A difference that leaves only slivers collapsing to lines repairs to nothing: an empty shape.
    return repaired_shape(*rest).value_or(Shape());
}

std::optional<Shape> simplify_preserve_topology(const Shape& shape, double tolerance)
{
    if (!has_geometry(shape) || !std::isfinite(tolerance) || tolerance < 0.0)
        return std::nullopt;
    // The simplifier's segment index (a quadtree) nests one level per halving from the shape's
    // reach down to its shortest segment, and places each segment by dividing its coordinates: it
    // never settles on shapes that reach absurdly far (seen with coordinates near 1e112), overflows
    // the stack on segments of denormal size and loops on denormal coordinates. None of these is a
    // drawing; each counts as a failure.
    const std::optional<ShapeBounds> bounds = shape_bounds(shape);
    constexpr double kMaxSimplifiedReach = 1e12;
    constexpr double kMinSimplifiedStep = 1e-100;
    if (!bounds || !(std::abs(bounds->min_x) <= kMaxSimplifiedReach) ||
        !(std::abs(bounds->max_x) <= kMaxSimplifiedReach) ||
        !(std::abs(bounds->min_y) <= kMaxSimplifiedReach) ||
        !(std::abs(bounds->max_y) <= kMaxSimplifiedReach))
        return std::nullopt;
    const auto tiny = [](double v) { return v != 0.0 && std::abs(v) < kMinSimplifiedStep; };
    const auto has_tiny_step = [&tiny](const PointList& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point& a = ring[i];
            const Point& b = ring[(i + 1) % ring.size()];
            if (tiny(a.x) || tiny(a.y) || tiny(std::max(std::abs(a.x - b.x), std::abs(a.y - b.y))))
                return true;
        }
        return false;
    };
    for (const Polygon& polygon : shape.polygons()) {
        if (has_tiny_step(polygon.shell) ||
            std::any_of(polygon.holes.begin(), polygon.holes.end(), has_tiny_step))
            return std::nullopt;
    }
    return adopt(GEOSTopologyPreserveSimplify_r(geos(), shape.geometry(), tolerance));
}

std::optional<Shape> minimum_rotated_rectangle(const Shape& shape)
{
    if (!has_geometry(shape))
        return std::nullopt;
    return adopt(GEOSMinimumRotatedRectangle_r(geos(), shape.geometry()));
}

std::optional<std::array<Point, 4>> minimum_rotated_rectangle_corners(const Shape& shape)
{
    const std::optional<Shape> rectangle = minimum_rotated_rectangle(shape);
    if (!rectangle || rectangle->type() != Shape::Type::Polygon)
        return std::nullopt;
    const GEOSGeometry* exterior = GEOSGetExteriorRing_r(geos(), rectangle->geometry());
    if (exterior == nullptr)
        return std::nullopt;
    const PointList ring = read_ring(exterior);
    if (ring.size() != 4)
        return std::nullopt;
    return std::array<Point, 4>{ring[0], ring[1], ring[2], ring[3]};
}

std::optional<Point> shape_centroid(const Shape& shape)
{
    if (!has_geometry(shape))
        return std::nullopt;
    GeometryPtr centre(GEOSGetCentroid_r(geos(), shape.geometry()));
    double x = 0.0;
    double y = 0.0;
    if (!centre || GEOSisEmpty_r(geos(), centre.get()) != 0 ||
        GEOSGeomGetX_r(geos(), centre.get(), &x) == 0 || GEOSGeomGetY_r(geos(), centre.get(), &y) == 0)
        return std::nullopt;
    return Point{x, y};
}

std::optional<ShapeBounds> shape_bounds(const Shape& shape)
{
    if (!has_geometry(shape))
        return std::nullopt;
    ShapeBounds b;
    if (GEOSGeom_getXMin_r(geos(), shape.geometry(), &b.min_x) == 0 ||
        GEOSGeom_getYMin_r(geos(), shape.geometry(), &b.min_y) == 0 ||
        GEOSGeom_getXMax_r(geos(), shape.geometry(), &b.max_x) == 0 ||
        GEOSGeom_getYMax_r(geos(), shape.geometry(), &b.max_y) == 0)
        return std::nullopt;
    return b;
}

double shape_boundary_length(const Shape& shape)
{
    double length = 0.0;
    if (!has_geometry(shape) || GEOSLength_r(geos(), shape.geometry(), &length) == 0 ||
        !std::isfinite(length))
        return 0.0;
    return length;
}

std::optional<double> shape_distance_to_point(const Shape& shape, const Point& point)
{
    if (!has_geometry(shape) || !all_finite({point}))
        return std::nullopt;
    GeometryPtr probe(GEOSGeom_createPointFromXY_r(geos(), point.x, point.y));
    double distance = 0.0;
    if (!probe || GEOSDistance_r(geos(), shape.geometry(), probe.get(), &distance) == 0 ||
        !std::isfinite(distance))
        return std::nullopt;
    return distance;
}

std::optional<Shape> buffer_shape(const Shape& shape, double distance, const BufferOptions& options)
{
    if (!has_geometry(shape) || !std::isfinite(distance))
        return std::nullopt;
    return adopt(GEOSBufferWithStyle_r(geos(), shape.geometry(), distance, options.quadrant_segments,
                                       geos_cap(options.cap), geos_join(options.join), options.mitre_limit));
}

std::optional<Shape> shape_clip_to_bounds(const Shape& shape, const ShapeBounds& bounds)
{
    if (!has_geometry(shape))
        return Shape();
    if (!std::isfinite(bounds.min_x) || !std::isfinite(bounds.min_y) || !std::isfinite(bounds.max_x) ||
        !std::isfinite(bounds.max_y))
        return std::nullopt;
    return adopt(
        GEOSClipByRect_r(geos(), shape.geometry(), bounds.min_x, bounds.min_y, bounds.max_x, bounds.max_y));
}

std::vector<Shape> shape_parts(const Shape& shape)
{
    std::vector<Shape> parts;
    if (!has_geometry(shape))
        return parts;
    const int type = GEOSGeomTypeId_r(geos(), shape.geometry());
    if (type != GEOS_MULTIPOLYGON && type != GEOS_GEOMETRYCOLLECTION && type != GEOS_MULTILINESTRING &&
        type != GEOS_MULTIPOINT) {
        parts.push_back(shape);
        return parts;
    }
    const int count = GEOSGetNumGeometries_r(geos(), shape.geometry());
    for (int i = 0; i < count; ++i) {
        const GEOSGeometry* part = GEOSGetGeometryN_r(geos(), shape.geometry(), i);
        if (part != nullptr && GEOSisEmpty_r(geos(), part) == 0)
            if (GEOSGeometry* copy = GEOSGeom_clone_r(geos(), part))
                parts.emplace_back(copy);
    }
    return parts;
}

// ---------------------------------------------------------------------------------------------
// Lines against shapes

namespace {

GeometryPtr make_line(const PointList& points)
{
    if (points.size() < 2 || !all_finite(points))
        return nullptr;
    const unsigned int n = static_cast<unsigned int>(points.size());
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos(), n, 2);
    if (seq == nullptr)
        return nullptr;
    for (unsigned int i = 0; i < n; ++i)
        GEOSCoordSeq_setXY_r(geos(), seq, i, points[i].x, points[i].y);
    GEOSGeometry* line = GEOSGeom_createLineString_r(geos(), seq);
    if (line == nullptr)
        GEOSCoordSeq_destroy_r(geos(), seq);
    return GeometryPtr(line);
}

void collect_lines(const GEOSGeometry* geometry, std::vector<PointList>& out)
{
    if (geometry == nullptr || GEOSisEmpty_r(geos(), geometry) != 0)
        return;
    const int type = GEOSGeomTypeId_r(geos(), geometry);
    if (type == GEOS_LINESTRING || type == GEOS_LINEARRING) {
        PointList points = read_coordinates(geometry, true);
        if (points.size() >= 2)
            out.push_back(std::move(points));
        return;
    }
    if (type == GEOS_MULTILINESTRING || type == GEOS_GEOMETRYCOLLECTION) {
        const int parts = GEOSGetNumGeometries_r(geos(), geometry);
        for (int i = 0; i < parts; ++i)
            collect_lines(GEOSGetGeometryN_r(geos(), geometry, i), out);
    }
}

} // namespace

std::optional<Shape> line_shape(const PointList& points)
{
    GeometryPtr line = make_line(points);
    if (!line)
        return std::nullopt;
    return Shape(line.release());
}

std::vector<PointList> shape_line_parts(const Shape& shape)
{
    std::vector<PointList> out;
    collect_lines(shape.geometry(), out);
    return out;
}

std::optional<Shape> shape_boundary(const Shape& shape)
{
    if (!has_geometry(shape))
        return std::nullopt;
    return adopt(GEOSBoundary_r(geos(), shape.geometry()));
}

std::optional<std::vector<PointList>> line_parts_in_shape(const Shape& shape, const PointList& line)
{
    GeometryPtr geometry = make_line(line);
    if (!geometry)
        return std::nullopt;
    if (!has_geometry(shape))
        return std::vector<PointList>{};
    GeometryPtr inside(GEOSIntersection_r(geos(), geometry.get(), shape.geometry()));
    if (!inside)
        return std::nullopt;
    std::vector<PointList> out;
    collect_lines(inside.get(), out);
    return out;
}

std::optional<std::vector<PointList>> offset_curve_lines(const PointList& points, double distance,
                                                         double mitre_limit)
{
    GeometryPtr line = make_line(points);
    if (!line || !std::isfinite(distance) || !std::isfinite(mitre_limit))
        return std::nullopt;
    GeometryPtr curve(GEOSOffsetCurve_r(geos(), line.get(), distance, 8, GEOSBUF_JOIN_MITRE, mitre_limit));
    if (!curve)
        return std::nullopt;
    std::vector<PointList> lines;
    collect_lines(curve.get(), lines);
    // GEOS releases before 3.11 ran a right-side curve backwards; every caller wants the input's way.
    const Point along{points.back().x - points.front().x, points.back().y - points.front().y};
    for (PointList& piece : lines) {
        const Point own{piece.back().x - piece.front().x, piece.back().y - piece.front().y};
        if (dot(own, along) < 0.0)
            std::reverse(piece.begin(), piece.end());
    }
    return lines;
}

std::optional<Point> shape_representative_point(const Shape& shape)
{
    if (!has_geometry(shape))
        return std::nullopt;
    GeometryPtr point(GEOSPointOnSurface_r(geos(), shape.geometry()));
    double x = 0.0;
    double y = 0.0;
    if (!point || GEOSisEmpty_r(geos(), point.get()) != 0 || GEOSGeomGetX_r(geos(), point.get(), &x) == 0 ||
        GEOSGeomGetY_r(geos(), point.get(), &y) == 0 || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return Point{x, y};
}

std::optional<double> shape_boundary_distance(const Shape& shape, const Point& point)
{
    const std::optional<Shape> boundary = shape_boundary(shape);
    if (!boundary)
        return std::nullopt;
    return shape_distance_to_point(*boundary, point);
}

// ---------------------------------------------------------------------------------------------
// Comparison keys

bool points_match(const PointList& a, const PointList& b, double tolerance)
{
    if (a.empty() || b.empty() || a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(dist(a[i], b[i]) <= tolerance))
            return false;
    }
    return true;
}

std::vector<std::pair<double, double>> endpoint_segment_ends(const PointList& points)
{
    if (points.size() < 2)
        return {};
    std::pair<double, double> first{round_to_tenth(points.front().x), round_to_tenth(points.front().y)};
    std::pair<double, double> last{round_to_tenth(points.back().x), round_to_tenth(points.back().y)};
    if (last < first)
        std::swap(first, last);
    return {first, last};
}

} // namespace kelvoran
