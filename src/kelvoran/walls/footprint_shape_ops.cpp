/*
 * Thin steps over the shared geometry module that turn a failed geometry call into an empty
 * optional, an empty shape or 0. The union and the mitre buffer both end in the same repair step,
 * so what they hand on has been through it. Distance alone calls GEOS directly, through a context
 * held per thread. The two bounds helpers are plain arithmetic on boxes.
 */
#include "kelvoran/walls/footprint_shape_ops.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>

namespace kelvoran::walls::footprint_ops {

namespace {

// The distance test needs one call the shared geometry module does not offer; it keeps its own
// context per thread, as the reentrant API asks.
class DistanceContext
{
public:
    DistanceContext()
        : handle_(GEOS_init_r())
    {
    }
    ~DistanceContext() { GEOS_finish_r(handle_); }
    // The handle has one owner: a copy would finish it a second time.
    DistanceContext(const DistanceContext&) = delete;
    DistanceContext& operator=(const DistanceContext&) = delete;
    GEOSContextHandle_t get() const { return handle_; }

private:
    GEOSContextHandle_t handle_;
};

GEOSContextHandle_t distance_context()
{
    // Built on a thread's first distance call and finished when that thread ends, so no two
    // threads use one handle.
    thread_local DistanceContext context;
    return context.get();
}

} // namespace

std::optional<Shape> repaired(const Shape& shape)
{
    if (shape.is_empty())
        return Shape{};
    std::optional<Shape> out = repaired_shape(shape);
    if (!out)
        return Shape{};
    return out;
}

std::optional<Shape> united(const std::vector<Shape>& shapes)
{
    if (shapes.empty())
        return Shape{};
    std::optional<Shape> all = unary_union(shapes);
    if (!all)
        return std::nullopt;
    return repaired(*all);
}

// Mitre joins keep corners square: a 4 by 2 rectangle grown by 1 becomes 6 by 4.
std::optional<Shape> mitre_buffer(const Shape& shape, double distance)
{
    if (shape.is_empty())
        return std::nullopt;
    BufferOptions options;
    options.join = BufferJoin::Mitre;
    options.cap = BufferCap::Flat;
    std::optional<Shape> out = buffer_shape(shape, distance, options);
    if (!out)
        return std::nullopt;
    return repaired(*out);
}

std::optional<double> shape_distance(const Shape& a, const Shape& b)
{
    if (a.is_empty() || b.is_empty() || a.geometry() == nullptr || b.geometry() == nullptr)
        return std::nullopt;
    double d = 0.0;
    // GEOS returns 0 when the call itself fails; the distance comes back through `d`.
    if (GEOSDistance_r(distance_context(), a.geometry(), b.geometry(), &d) == 0 || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// The band reaches `tolerance` to both sides of b's boundary, so short ends of a's adjoining sides
// count too: unit squares sharing a side, at tolerance 0.1, give about 1.2.
double contact_length(const Shape& a, const Shape& b, double tolerance)
{
    const std::optional<Shape> edge = shape_boundary(a);
    const std::optional<Shape> other = shape_boundary(b);
    if (!edge || !other)
        return 0.0;
    const std::optional<Shape> band = buffer_shape(*other, tolerance, BufferOptions{});
    if (!band)
        return 0.0;
    const std::optional<Shape> inside = shape_intersection(*edge, *band);
    if (!inside)
        return 0.0;
    return shape_boundary_length(*inside);
}

ShapeBounds grown(const ShapeBounds& b, double margin)
{
    return {b.min_x - margin, b.min_y - margin, b.max_x + margin, b.max_y + margin};
}

// Only `a` is widened, and touching counts: with a gap of 2, a margin of 2 meets and 1.9 does not.
bool bounds_meet(const ShapeBounds& a, const ShapeBounds& b, double margin)
{
    return a.min_x - margin <= b.max_x && b.min_x <= a.max_x + margin && a.min_y - margin <= b.max_y &&
           b.min_y <= a.max_y + margin;
}

} // namespace kelvoran::walls::footprint_ops
