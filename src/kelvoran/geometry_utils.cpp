/*
 * Buffers and measures polygons by turning them into GEOS geometries, running one GEOS operation
 * and reading the result back into plain point lists. Both public functions build their input
 * through make_polygon, which closes the rings that the point lists leave open, and the buffer's
 * result is taken apart by collect_polygons, which opens them again. GEOS calls use the handle of
 * the calling thread's own context. Failures are not reported separately: they come back as an
 * empty list or an area of 0.
 */
#include "kelvoran/geometry_utils.h"

#include <geos_c.h>

#include <memory>

namespace kelvoran {

namespace {

// One GEOS context per thread: the reentrant API is safe as long as a context is not shared.
class GeosContext
{
public:
    GeosContext()
        : handle_(GEOS_init_r())
    {
    }
    ~GeosContext() { GEOS_finish_r(handle_); }
    // The destructor releases the handle, so a copy would release the same context twice.
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;
    GEOSContextHandle_t get() const { return handle_; }

private:
    GEOSContextHandle_t handle_;
};

// The context is created on a thread's first call and lives until that thread ends, so callers
// must not keep the handle or pass it to another thread.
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

// Writes n + 1 coordinates, with the index wrapping at n so that the first point is repeated at
// the end, as GEOS demands of a ring: three points give four coordinates. The caller owns the
// returned ring.
GEOSGeometry* make_ring(const PointList& points)
{
    if (points.size() < 3)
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
    return ring;
}

GeometryPtr make_polygon(const Polygon& polygon)
{
    GEOSGeometry* shell = make_ring(polygon.shell);
    if (shell == nullptr)
        return nullptr;
    std::vector<GEOSGeometry*> holes;
    // A hole with fewer than three points is left out and the polygon is built without it, whereas
    // a shell that cannot be built gives no polygon. Once the polygon exists it owns its rings.
    for (const PointList& hole : polygon.holes) {
        if (GEOSGeometry* ring = make_ring(hole))
            holes.push_back(ring);
    }
    GEOSGeometry* result =
        GEOSGeom_createPolygon_r(geos(), shell, holes.data(), static_cast<unsigned int>(holes.size()));
    if (result == nullptr) {
        GEOSGeom_destroy_r(geos(), shell);
        for (GEOSGeometry* ring : holes)
            GEOSGeom_destroy_r(geos(), ring);
    }
    return GeometryPtr(result);
}

PointList read_ring(const GEOSGeometry* ring)
{
    PointList points;
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(geos(), ring);
    unsigned int size = 0;
    if (seq == nullptr || GEOSCoordSeq_getSize_r(geos(), seq, &size) == 0)
        return points;
    // GEOS closes rings explicitly; stored figures are closed implicitly.
    for (unsigned int i = 0; i + 1 < size; ++i) {
        double x = 0.0;
        double y = 0.0;
        GEOSCoordSeq_getXY_r(geos(), seq, i, &x, &y);
        points.push_back({x, y});
    }
    return points;
}

// Walks nested collections recursively and keeps only polygons that are not empty; points and
// lines are passed over. The parts remain owned by the parent geometry, so they are read here and
// not destroyed.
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
    // Mitre leaves the switch instead of returning inside it, so a value outside the enumeration
    // also gets a defined result.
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

// An empty result can mean a bad shell, a GEOS failure or a polygon that shrank away, as a square
// of side 10 does at distance -6; the caller cannot tell these apart.
std::vector<Polygon> buffer_polygon(const Polygon& polygon, double distance, const BufferOptions& options)
{
    std::vector<Polygon> result;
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
    double area = 0.0;
    if (!geometry || GEOSArea_r(geos(), geometry.get(), &area) == 0)
        return 0.0;
    return area;
}

} // namespace kelvoran
