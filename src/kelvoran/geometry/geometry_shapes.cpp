// Polygon shapes and lines against them: everything here goes through GEOS, one context per
// thread. The plain point-list geometry is in geometry_utils.cpp.
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/geometry/shape_collections.h"

#include "kelvoran/geometry/plane_vectors.h"
#include "kelvoran/project/measurement_record.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

namespace kelvoran {

namespace {

using plane_vectors::dot;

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
    // Copying is barred because two owners would finish the same handle twice.
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;
    GEOSContextHandle_t get() const { return handle_; }

private:
    GEOSContextHandle_t handle_;
};

// The context is made at a thread's first GEOS call and finished when that thread ends. Since it
// is looked up again for every call, a geometry built on one thread can be freed on another
// through the second thread's own context.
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

// Besides NaN and infinity this refuses values beyond the limit: 1e152 squared is 1e304, still
// below the largest double of about 1.8e308. An empty list passes, so callers test the point count
// themselves.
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
    // GEOS wants the first point repeated at the end, and the modulo supplies it: four corners
    // give five coordinates, the last from points[0].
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
    // The C function takes an array of plain pointers; the smart pointers keep the rings until the
    // polygon has them.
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

// Copies the coordinates of a ring or line, with or without the last one. An unreadable sequence
// gives an empty list.
PointList read_coordinates(const GEOSGeometry* ring, bool keep_closing_point)
{
    PointList points;
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(geos(), ring);
    unsigned int size = 0;
    if (seq == nullptr || GEOSCoordSeq_getSize_r(geos(), seq, &size) == 0)
        return points;
    // Without the test for 0, size - 1 would wrap around to a huge unsigned count. A closed square
    // stores five coordinates and gives four points.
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

// Walks down through multipolygons and collections and appends every non-empty polygon it meets.
// Lines and points are passed over, so a mixed overlay result keeps just its areas.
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

// A null geometry and a GEOS failure both give 0, which the repair code then treats as no shape.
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
    // The setters return 0 on failure, and then no repair is attempted, since one with default
    // settings could treat lobes and collapsed parts differently.
    std::unique_ptr<GEOSMakeValidParams, MakeValidParamsDeleter> params(GEOSMakeValidParams_create_r(geos()));
    if (!params || GEOSMakeValidParams_setMethod_r(geos(), params.get(), GEOS_MAKE_VALID_STRUCTURE) == 0 ||
        GEOSMakeValidParams_setKeepCollapsed_r(geos(), params.get(), 0) == 0)
        return nullptr;
    return GeometryPtr(GEOSMakeValidWithParams_r(geos(), geometry, params.get()));
}

} // namespace

// Marks shapes whose geometry GEOS has found valid; only this file can tell.
struct ShapeValidity
{
    // Takes ownership and tests nothing: the caller must already know that the geometry is valid,
    // because a later repair will trust the flag and skip its own test.
    static Shape checked(GEOSGeometry* adopted)
    {
        Shape shape(adopted);
        shape.known_valid_ = adopted != nullptr;
        return shape;
    }
};

namespace {

// The repair every stored outline goes through. Empty results, and results without an area that
// is a number above 0 (coordinates near the largest double overflow it), count as no shape. A
// geometry known to be valid is copied without testing it again: the test would pass as before.
// An input of the caller's own is taken over when it is valid instead of copied.
std::optional<Shape> repaired_geometry(const GEOSGeometry* input, bool known_valid = false,
                                       GeometryPtr owned = nullptr)
{
    if (input == nullptr)
        return std::nullopt;
    // Most stored outlines are valid already, and the validity test costs a fraction of a rebuild.
    const bool valid = known_valid || GEOSisValid_r(geos(), input) == 1;
    GeometryPtr repaired;
    // When owned is given it must hold the very geometry input points to. Moving it changes the
    // owner and not the address; an invalid one stays in owned until the function returns, so
    // make_valid can still read it.
    if (valid)
        repaired = owned ? std::move(owned) : GeometryPtr(GEOSGeom_clone_r(geos(), input));
    else
        repaired = make_valid(input);
    // What make-valid gives is tested again when it is repaired next.
    if (!repaired || GEOSisEmpty_r(geos(), repaired.get()) != 0)
        return std::nullopt;
    const double area = geometry_area(repaired.get());
    if (!(area > 0.0) || !std::isfinite(area))
        return std::nullopt;
    return valid ? ShapeValidity::checked(repaired.release()) : Shape(repaired.release());
}

std::optional<Shape> repaired_polygon(const Polygon& polygon)
{
    GeometryPtr input = make_polygon(polygon);
    // Read before the call because the order in which arguments are evaluated is not fixed: after
    // the move, input.get() would be null. If the polygon could not be built this is null and the
    // repair gives none.
    const GEOSGeometry* built = input.get();
    return repaired_geometry(built, false, std::move(input));
}

// A result GEOS made, owned; none when GEOS failed.
std::optional<Shape> adopt(GEOSGeometry* geometry)
{
    if (geometry == nullptr)
        return std::nullopt;
    return Shape(geometry);
}

// GEOS answers 0 for not empty, 1 for empty and 2 for a failure, so comparing with 0 treats a
// failed test as no geometry.
bool has_geometry(const Shape& shape)
{
    return shape.geometry() != nullptr && GEOSisEmpty_r(geos(), shape.geometry()) == 0;
}

// Mitre leaves the switch and uses the final return, so a value outside the listed ones also gets
// a mitred join. geos_cap does the same with the flat cap.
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

} // namespace

// ---------------------------------------------------------------------------------------------
// Polygon shapes

Shape::Shape(GEOSGeom_t* adopted) noexcept
    : geometry_(adopted)
{
}

// A deep copy: both shapes then own a geometry of their own. The valid mark is carried over only
// when the clone succeeded.
Shape::Shape(const Shape& other)
    : geometry_(other.geometry_ ? GEOSGeom_clone_r(geos(), other.geometry_.get()) : nullptr)
    , known_valid_(other.known_valid_ && geometry_)
{
}

Shape& Shape::operator=(const Shape& other)
{
    if (this != &other) {
        geometry_.reset(other.geometry_ ? GEOSGeom_clone_r(geos(), other.geometry_.get()) : nullptr);
        // Set after the reset, so a failed clone leaves a null geometry that is not marked valid.
        known_valid_ = other.known_valid_ && geometry_;
    }
    return *this;
}

// Frees through the context of the thread that drops the shape, which need not be the one that
// made it.
void Shape::Deleter::operator()(GEOSGeom_t* geometry) const noexcept
{
    GEOSGeom_destroy_r(geos(), geometry);
}

// Emptiness is asked first because an empty polygon still has the polygon type in GEOS. Lines,
// points and collections come out as Other.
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

// Asks GEOS anew and does not read the stored mark, which may be false for a valid shape. A failed
// test (2) counts as not valid.
bool Shape::is_valid() const
{
    return geometry_ && GEOSisValid_r(geos(), geometry_.get()) == 1;
}

double Shape::area() const
{
    return geometry_area(geometry_.get());
}

// Gives copies whose rings lack the closing point. A shape made of lines or points gives an empty
// list.
std::vector<Polygon> Shape::polygons() const
{
    std::vector<Polygon> result;
    if (geometry_)
        collect_polygons(geometry_.get(), result);
    return result;
}

// A negative distance shrinks. An empty list can mean bad input or a GEOS failure as well as an
// outline that shrank away; buffer_shape keeps these apart.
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

// Measured through GEOS, so holes are subtracted and the direction of the rings does not matter: a
// 10 by 10 square with a 2 by 2 hole gives 96. A polygon that cannot be built gives 0.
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

// The shape is not marked valid, so a later repaired_shape will test it and, if needed, rebuild
// it.
std::optional<Shape> unrepaired_polygon_shape(const Polygon& polygon)
{
    GeometryPtr built = make_polygon(polygon);
    if (!built)
        return std::nullopt;
    return Shape(built.release());
}

// Refuses where valid_polygon_shape repairs: a bow-tie outline gives none here, but its two lobes
// there.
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

// The points are taken as an open line, exactly as many as given. A caller who wants it closed
// repeats the first point.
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

// Triangulates the distinct usable points and gives triangles as indices into the caller's list.
// GEOS returns bare coordinates, so each corner is traced back through a map from position to
// index.
std::vector<std::array<int, 3>> delaunay_triangles(const PointList& points)
{
    std::vector<std::array<int, 3>> triangles;
    // Each position answers to the first point standing there. Hashed: three lookups per triangle
    // in an ordered tree of 100,000 marks cost more than GEOS's triangulation. Positions compare
    // as doubles do, the two zeros one position, and the hash of either zero is the same.
    struct PositionHash
    {
        std::size_t operator()(const std::pair<double, double>& p) const
        {
            const std::size_t hx = std::hash<double>{}(p.first);
            // The first hash is mixed in with shifts so that swapping x and y, as with (1, 2) and
            // (2, 1), does not simply give the same value.
            return hx ^ (std::hash<double>{}(p.second) + 0x9e3779b97f4a7c15ULL + (hx << 6) + (hx >> 2));
        }
    };
    std::unordered_map<std::pair<double, double>, int, PositionHash> first_at;
    first_at.reserve(points.size());
    PointList distinct;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > kMaxSceneCoordinate ||
            std::abs(p.y) > kMaxSceneCoordinate)
            continue;
        // emplace keeps the first entry, so for points A, B, A, C the triangles use 0, 1 and 3,
        // and index 2 does not occur.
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
    // The line is just a carrier for the coordinates: the triangulation takes its vertices and
    // ignores how they are joined.
    GeometryPtr cloud(GEOSGeom_createLineString_r(geos(), seq));
    if (!cloud) {
        GEOSCoordSeq_destroy_r(geos(), seq);
        return triangles;
    }
    // A tolerance of 0 means no snapping, so corners come back with the same doubles and can be
    // found in the map. The last 0 asks for triangles and not for edges.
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
            const auto it = first_at.find(
                {corners[static_cast<std::size_t>(c)].x, corners[static_cast<std::size_t>(c)].y});
            // A corner at an unknown position has no index to report, so the whole triangle is
            // left out.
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

// The holes are optional in the record and count only when the caller asks for them. The result is
// repaired, so an outline without an area gives none.
std::optional<Shape> measurement_polygon_shape(const Measurement& measurement, bool include_holes)
{
    Polygon polygon{measurement.points, {}};
    if (include_holes && measurement.holes)
        polygon.holes = *measurement.holes;
    return repaired_polygon(polygon);
}

// None means bad input or a GEOS failure, while 0 means the line really lies outside. Stretches
// along the shape's edge count as inside: a line from (-5, 5) to (5, 5) against a square from (0,
// 0) to (10, 10) gives 5.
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

// Unlike Shape::polygons, the rings keep their closing point, so they can be used as lines
// directly. The outer ring comes first, and any shape that is not a single polygon gives an empty
// list.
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

// A shape without geometry gives an empty result, and none is kept for a GEOS failure, so callers
// can tell the two apart.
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
    // Covers counts points on the edge as well as inside. A failure returns 2 and therefore reads
    // as not covered.
    return GEOSCovers_r(geos(), shape.geometry(), probe.get()) == 1;
}

// Rounds corners with 8 segments per quarter circle. Here an empty result is none: shrinking a 10
// by 10 square by 6 gives none, where buffer_shape gives an empty shape.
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

namespace {

// Copies of the shapes that are not empty in one collection of the given type; an empty list gives
// an empty shape, a GEOS failure none.
std::optional<Shape> collected_copies(const std::vector<const Shape*>& shapes, int type)
{
    std::vector<GEOSGeometry*> parts;
    parts.reserve(shapes.size());
    for (const Shape* shape : shapes) {
        if (shape->geometry() != nullptr && GEOSisEmpty_r(geos(), shape->geometry()) == 0)
            parts.push_back(GEOSGeom_clone_r(geos(), shape->geometry()));
    }
    // One failed clone gives up the whole collection, because going on without that part would
    // silently cover less.
    if (std::find(parts.begin(), parts.end(), nullptr) != parts.end()) {
        for (GEOSGeometry* part : parts)
            GEOSGeom_destroy_r(geos(), part);
        return std::nullopt;
    }
    if (parts.empty())
        return Shape();
    // The collection takes ownership of the parts.
    GEOSGeometry* collection =
        GEOSGeom_createCollection_r(geos(), type, parts.data(), static_cast<unsigned int>(parts.size()));
    if (collection == nullptr) {
        for (GEOSGeometry* part : parts)
            GEOSGeom_destroy_r(geos(), part);
        return std::nullopt;
    }
    return Shape(collection);
}

// The pointers refer to the elements of the given vector and hold only while it lives and is not
// resized.
std::vector<const Shape*> addresses(const std::vector<Shape>& shapes)
{
    std::vector<const Shape*> out;
    out.reserve(shapes.size());
    for (const Shape& shape : shapes)
        out.push_back(&shape);
    return out;
}

} // namespace

std::optional<Shape> disjoint_polygons_shape(const std::vector<Shape>& polygons)
{
    return disjoint_polygons_shape_by_address(addresses(polygons));
}

// Tests the types but not the disjointness, which the caller must ensure: overlapping polygons
// would make an invalid multipolygon. Empty shapes pass and are left out.
std::optional<Shape> disjoint_polygons_shape_by_address(const std::vector<const Shape*>& polygons)
{
    for (const Shape* polygon : polygons)
        if (polygon->type() != Shape::Type::Polygon && !polygon->is_empty())
            return std::nullopt;
    return collected_copies(polygons, GEOS_MULTIPOLYGON);
}

std::optional<Shape> unary_union(const std::vector<Shape>& shapes)
{
    return unary_union_by_address(addresses(shapes));
}

// Joins copies, so the inputs stay as they are. Nothing to join gives an empty shape without a
// union being run.
std::optional<Shape> unary_union_by_address(const std::vector<const Shape*>& shapes)
{
    const std::optional<Shape> collection = collected_copies(shapes, GEOS_GEOMETRYCOLLECTION);
    if (!collection || collection->is_empty())
        return collection;
    GEOSGeometry* joined = GEOSUnaryUnion_r(geos(), collection->geometry());
    if (joined == nullptr)
        return std::nullopt;
    return Shape(joined);
}

namespace {

// One step of GEOS's cascade: the polygonal union of two, as the unary union makes it.
GeometryPtr cascade_step(const GEOSGeometry* a, const GEOSGeometry* b)
{
    // A grid size of 0 asks for full double precision, without rounding to a grid.
    GeometryPtr joined(GEOSUnionPrec_r(geos(), a, b, 0.0));
    if (!joined)
        return nullptr;
    // Anything but polygons, such as a mixed collection, ends the cascade, and the caller then
    // falls back to GEOS's own union.
    const int type = GEOSGeomTypeId_r(geos(), joined.get());
    if (type != GEOS_POLYGON && type != GEOS_MULTIPOLYGON)
        return nullptr;
    return joined;
}

// Joins parts[start, end), which must not be empty, by halving. Five parts split at 2 into [0, 2)
// and [2, 5), and the second splits again at 3. Each level of depth hands its two halves to both,
// so a depth of 2 can have four halves in work at once.
GeometryPtr cascade(const std::vector<const GEOSGeometry*>& parts, std::size_t start, std::size_t end, int depth,
                    const TwoAtOnce& both)
{
    if (end - start <= 1)
        return GeometryPtr(GEOSGeom_clone_r(geos(), parts[start]));
    if (end - start == 2)
        return cascade_step(parts[start], parts[start + 1]);
    const std::size_t mid = (start + end) / 2;
    GeometryPtr low, high;
    // The halves write to separate variables that are captured by reference, so both must not
    // return before the two calls have finished.
    if (depth > 0)
        both([&] { low = cascade(parts, start, mid, depth - 1, both); },
             [&] { high = cascade(parts, mid, end, depth - 1, both); });
    else {
        low = cascade(parts, start, mid, 0, both);
        high = cascade(parts, mid, end, 0, both);
    }
    // A failure in either half travels up as null, so a union that lacks some of the parts never
    // comes out.
    if (!low || !high)
        return nullptr;
    return cascade_step(low.get(), high.get());
}

} // namespace

// Flattens the shapes into single polygons, puts them in tree order and joins them by the cascade.
// Any input or failure it cannot deal with goes to unary_union_by_address. The polygons are read
// in place and not copied, so the shapes must stay unchanged until it returns.
std::optional<Shape> unary_union_side_by_side(const std::vector<const Shape*>& shapes, int depth,
                                              const TwoAtOnce& both)
{
    std::vector<const GEOSGeometry*> parts;
    for (const Shape* shape : shapes) {
        const GEOSGeometry* g = shape->geometry();
        if (g == nullptr || GEOSisEmpty_r(geos(), g) != 0)
            continue;
        const int type = GEOSGeomTypeId_r(geos(), g);
        if (type == GEOS_POLYGON) {
            parts.push_back(g);
        } else if (type == GEOS_MULTIPOLYGON) {
            for (int i = 0; i < GEOSGetNumGeometries_r(geos(), g); ++i) {
                const GEOSGeometry* part = GEOSGetGeometryN_r(geos(), g, i);
                // One empty part hands the whole job to the plain union, which takes such input as
                // it is.
                if (GEOSisEmpty_r(geos(), part) != 0)
                    return unary_union_by_address(shapes);
                parts.push_back(part);
            }
        } else {
            return unary_union_by_address(shapes);
        }
    }
    // Three parts make one pair and one final step, which leaves no two unions to run beside each
    // other; four make two pairs.
    if (parts.size() < 4)
        return unary_union_by_address(shapes);
    // The order GEOS's cascade takes the polygons in: that of the leaves of its bounds tree, ten
    // entries a node. Another order would give the same point set with its rings in another order
    // or begun elsewhere, which the wall passes downstream would read differently.
    GEOSSTRtree* tree = GEOSSTRtree_create_r(geos(), 10);
    if (tree == nullptr)
        return unary_union_by_address(shapes);
    // The tree keeps pointers to these slots, so the vector gets its full size first and must not
    // grow while the tree exists.
    std::vector<std::size_t> slots(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        slots[i] = i;
        GEOSSTRtree_insert_r(geos(), tree, parts[i], &slots[i]);
    }
    // A query builds the tree: the walk below then reads its leaves, not the order of insertion.
    GEOSSTRtree_query_r(geos(), tree, parts[0], [](void*, void*) {}, nullptr);
    std::vector<const GEOSGeometry*> ordered;
    // The C callback cannot capture and receives a single data pointer, so the output list and the
    // parts travel together in this pair.
    std::pair<std::vector<const GEOSGeometry*>*, const std::vector<const GEOSGeometry*>*> out{&ordered, &parts};
    GEOSSTRtree_iterate_r(geos(), tree,
                          [](void* item, void* data) {
                              auto* o = static_cast<decltype(out)*>(data);
                              o->first->push_back((*o->second)[*static_cast<std::size_t*>(item)]);
                          },
                          &out);
    // The tree can go now, as ordered points to the polygons of the shapes and not to anything the
    // tree owns.
    GEOSSTRtree_destroy_r(geos(), tree);
    // A polygon missed by the walk would be missing from the union, so any difference in count
    // falls back.
    if (ordered.size() != parts.size())
        return unary_union_by_address(shapes);
    GeometryPtr joined = cascade(ordered, 0, ordered.size(), depth, both);
    if (!joined)
        return unary_union_by_address(shapes);
    return Shape(joined.release());
}

// The prepared form refers to the geometry held in shape_, so the two must stay together. For a
// null or empty shape, or when preparing fails, prepared_ is null and every query answers false.
PreparedShape::PreparedShape(Shape shape)
    : shape_(std::move(shape))
{
    if (shape_.geometry() != nullptr && GEOSisEmpty_r(geos(), shape_.geometry()) == 0)
        prepared_ = GEOSPrepare_r(geos(), shape_.geometry());
}

// The shape and its prepared form move together, and the exchange leaves the source with null so
// that just one object destroys it.
PreparedShape::PreparedShape(PreparedShape&& other) noexcept
    : shape_(std::move(other.shape_))
    , prepared_(std::exchange(other.prepared_, nullptr))
{
}

PreparedShape& PreparedShape::operator=(PreparedShape&& other) noexcept
{
    if (this != &other) {
        // The old prepared form goes first, because it refers to the old geometry, which the next
        // assignment gives up.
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

// Leaves null behind, so a second call does nothing.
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

// Differs from covers at the edge: a point on the outline is covered but not contained.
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
    // GEOS returns 2 on failure, so comparing with 1 turns that into false.
    return GEOSPreparedCovers_r(geos(), prepared_, other.geometry()) == 1;
}

bool PreparedShape::intersects(const Shape& other) const
{
    if (prepared_ == nullptr || other.geometry() == nullptr)
        return false;
    return GEOSPreparedIntersects_r(geos(), prepared_, other.geometry()) == 1;
}

// A shape marked valid is copied without a new test, so repairing the same shape again is cheap.
std::optional<Shape> repaired_shape(const Shape& shape)
{
    return repaired_geometry(shape.geometry(), shape.known_valid());
}

// Taking from nothing gives an empty shape, and taking nothing away gives a as it is, without
// repair. Any other result is repaired, and none is left for a failure of GEOS's difference
// itself.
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
    // The comparisons are negated so that a NaN bound is refused too.
    if (!bounds || !(std::abs(bounds->min_x) <= kMaxSimplifiedReach) ||
        !(std::abs(bounds->max_x) <= kMaxSimplifiedReach) ||
        !(std::abs(bounds->min_y) <= kMaxSimplifiedReach) ||
        !(std::abs(bounds->max_y) <= kMaxSimplifiedReach))
        return std::nullopt;
    // Exactly 0 is allowed: a coordinate on an axis or a repeated point is ordinary, while 1e-120
    // is refused.
    const auto tiny = [](double v) { return v != 0.0 && std::abs(v) < kMinSimplifiedStep; };
    const auto has_tiny_step = [&tiny](const PointList& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point& a = ring[i];
            // The modulo brings in the step from the last point back to the first, which the rings
            // from polygons leave out.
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

// Puts rings and their starting points in GEOS's standard order, so two shapes with the same
// vertices drawn from different corners can be compared. It works on a copy because GEOS
// normalizes in place.
std::optional<Shape> normalized_shape(const Shape& shape)
{
    if (!has_geometry(shape))
        return std::nullopt;
    GEOSGeometry* copy = GEOSGeom_clone_r(geos(), shape.geometry());
    if (copy == nullptr)
        return std::nullopt;
    // This call returns 0 for success, unlike the measuring calls here, where 0 means failure.
    if (GEOSNormalize_r(geos(), copy) != 0) {
        GEOSGeom_destroy_r(geos(), copy);
        return std::nullopt;
    }
    // Turning and restarting rings leaves a valid shape valid.
    return shape.known_valid() ? ShapeValidity::checked(copy) : Shape(copy);
}

std::optional<Shape> minimum_rotated_rectangle(const Shape& shape)
{
    if (!has_geometry(shape))
        return std::nullopt;
    return adopt(GEOSMinimumRotatedRectangle_r(geos(), shape.geometry()));
}

// Gives the corners in ring order. A shape without width can yield a line or point as its
// rectangle, and that gives none.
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

// The balance point of the area, which can lie outside a concave shape such as a thin L. Use
// shape_representative_point where the point must lie in the shape.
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

// All four sides must be readable, so a caller never gets bounds that are partly filled in.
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

namespace {

// Asks every nested part for its bounds and every line for its dimension. GEOS works out such
// values on first request and keeps them, so asking here means that later readers find them ready.
void settle_geometry(const GEOSGeometry* g)
{
    double x = 0.0;
    // The call is made for its effect on g as well as for its answer: x itself is not used.
    if (g == nullptr || GEOSisEmpty_r(geos(), g) != 0 || GEOSGeom_getXMin_r(geos(), g, &x) == 0)
        return;
    const int type = GEOSGeomTypeId_r(geos(), g);
    if (type == GEOS_LINESTRING || type == GEOS_LINEARRING) {
        // The sequence keeps its dimension once asked.
        unsigned int dimensions = 0;
        if (const GEOSCoordSequence* points = GEOSGeom_getCoordSeq_r(geos(), g))
            GEOSCoordSeq_getDimensions_r(geos(), points, &dimensions);
    } else if (type == GEOS_POLYGON) {
        // The rings are geometries of their own with their own stored values, so asking the
        // polygon alone would not reach them.
        settle_geometry(GEOSGetExteriorRing_r(geos(), g));
        const int holes = GEOSGetNumInteriorRings_r(geos(), g);
        for (int i = 0; i < holes; ++i)
            settle_geometry(GEOSGetInteriorRingN_r(geos(), g, i));
    } else if (type == GEOS_MULTIPOLYGON || type == GEOS_MULTILINESTRING || type == GEOS_MULTIPOINT ||
               type == GEOS_GEOMETRYCOLLECTION) {
        const int parts = GEOSGetNumGeometries_r(geos(), g);
        for (int i = 0; i < parts; ++i)
            settle_geometry(GEOSGetGeometryN_r(geos(), g, i));
    }
}

} // namespace

// To be called on one thread before several threads read the shape: the first request for a kept
// value is a write, even though the shape is const.
void settle_for_shared_reading(const Shape& shape)
{
    if (has_geometry(shape))
        settle_geometry(shape.geometry());
}

// For a polygon the rings of the holes count too: a 10 by 10 square with a 2 by 2 hole gives 48.
// An empty shape and a failure both give 0.
double shape_boundary_length(const Shape& shape)
{
    double length = 0.0;
    if (!has_geometry(shape) || GEOSLength_r(geos(), shape.geometry(), &length) == 0 ||
        !std::isfinite(length))
        return 0.0;
    return length;
}

// The distance is 0 for any point inside a polygon. shape_boundary_distance measures to the
// outline instead.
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

// A shape that shrinks away comes back as an empty shape, and none means bad input or a GEOS
// failure. The outline offset relies on this to choose between an empty copy and its fallback.
std::optional<Shape> buffer_shape(const Shape& shape, double distance, const BufferOptions& options)
{
    if (!has_geometry(shape) || !std::isfinite(distance))
        return std::nullopt;
    return adopt(GEOSBufferWithStyle_r(geos(), shape.geometry(), distance, options.quadrant_segments,
                                       geos_cap(options.cap), geos_join(options.join), options.mitre_limit));
}

// An empty shape clips to an empty shape before the bounds are looked at; otherwise bounds that
// are not finite give none. The result is not marked valid, so a later repair tests it.
std::optional<Shape> shape_clip_to_bounds(const Shape& shape, const ShapeBounds& bounds)
{
    if (!has_geometry(shape))
        return Shape();
    if (!bounds.is_finite())
        return std::nullopt;
    return adopt(
        GEOSClipByRect_r(geos(), shape.geometry(), bounds.min_x, bounds.min_y, bounds.max_x, bounds.max_y));
}

// Opens one level: a collection inside a collection comes back as a single part. A simple shape
// gives a copy of itself, and empty parts are left out.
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
                // GEOS finds a collection valid only when each of its parts is.
                parts.push_back(shape.known_valid() ? ShapeValidity::checked(copy) : Shape(copy));
    }
    return parts;
}

// ---------------------------------------------------------------------------------------------
// Lines against shapes

namespace {

// Builds an open line for the functions below and gives null for fewer than two points or for
// coordinates beyond the limit.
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

// Gathers the lines at any depth and passes over points and polygons. A line that merely touches a
// corner of a shape meets it in a point, so it leaves no part here.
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

// Finds lines and not outlines: a polygon gives an empty list, and its rings have to be taken
// through shape_boundary or polygon_rings.
std::vector<PointList> shape_line_parts(const Shape& shape)
{
    std::vector<PointList> out;
    collect_lines(shape.geometry(), out);
    return out;
}

// For a polygon this is its rings as lines, those of the holes included.
std::optional<Shape> shape_boundary(const Shape& shape)
{
    if (!has_geometry(shape))
        return std::nullopt;
    return adopt(GEOSBoundary_r(geos(), shape.geometry()));
}

// None means an unusable line or a GEOS failure; an empty list means the line has no stretch in
// the shape. A line crossing a concave shape can give several parts.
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

// Offsets the whole line in one GEOS call and returns its pieces, of which there may be several or
// none. The sign of the distance chooses the side, and the mitre limit caps how far a sharp corner
// may reach out.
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
        // Compares start-to-end directions. For an input from (0, 0) to (10, 0), a piece from (10,
        // -2) to (0, -2) gives -100 and is turned round. A closed input has no such direction, so
        // its product is 0 and the pieces stay as they are.
        if (dot(own, along) < 0.0)
            std::reverse(piece.begin(), piece.end());
    }
    return lines;
}

// Gives a point that lies in the shape even when the shape is concave or has a hole in the middle,
// where the centroid may not. The room-side test uses it to decide between the two sides of a
// wall.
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

// Measures to the outline from either side: the middle of a 10 by 10 square gives 5, where
// shape_distance_to_point gives 0.
std::optional<double> shape_boundary_distance(const Shape& shape, const Point& point)
{
    const std::optional<Shape> boundary = shape_boundary(shape);
    if (!boundary)
        return std::nullopt;
    return shape_distance_to_point(*boundary, point);
}

// ---------------------------------------------------------------------------------------------
} // namespace kelvoran
