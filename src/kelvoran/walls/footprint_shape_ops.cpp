#include "kelvoran/walls/footprint_shape_ops.h"

#include "kelvoran/walls/neighbour_search.h"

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
    DistanceContext(const DistanceContext&) = delete;
    DistanceContext& operator=(const DistanceContext&) = delete;
    GEOSContextHandle_t get() const { return handle_; }

private:
    GEOSContextHandle_t handle_;
};

GEOSContextHandle_t distance_context()
{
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
    if (GEOSDistance_r(distance_context(), a.geometry(), b.geometry(), &d) == 0 || !std::isfinite(d))
        return std::nullopt;
    return d;
}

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

bool bounds_meet(const ShapeBounds& a, const ShapeBounds& b, double margin)
{
    return a.min_x - margin <= b.max_x && b.min_x <= a.max_x + margin && a.min_y - margin <= b.max_y &&
           b.min_y <= a.max_y + margin;
}

BoxGrid::BoxGrid(const std::vector<ShapeBounds>& boxes)
    : boxes_(boxes)
{
    if (boxes_.empty())
        return;
    ShapeBounds all = boxes_.front();
    double size = 0.0;
    for (const ShapeBounds& b : boxes_) {
        all.min_x = std::min(all.min_x, b.min_x);
        all.min_y = std::min(all.min_y, b.min_y);
        all.max_x = std::max(all.max_x, b.max_x);
        all.max_y = std::max(all.max_y, b.max_y);
        size += std::max(b.width(), b.height());
    }
    if (!std::isfinite(all.min_x) || !std::isfinite(all.max_x) || !std::isfinite(all.min_y) ||
        !std::isfinite(all.max_y)) {
        columns_ = 0;
        return;
    }
    cell_ = std::max(size / static_cast<double>(boxes_.size()), 1.0);
    // A page of a few thousand boxes stays within a few hundred thousand cells.
    const double span = std::max(all.width(), all.height());
    cell_ = std::max(cell_, span / 600.0);
    origin_x_ = all.min_x;
    origin_y_ = all.min_y;
    columns_ = static_cast<long long>(std::floor(all.width() / cell_)) + 1;
    rows_ = static_cast<long long>(std::floor(all.height() / cell_)) + 1;
    cells_.assign(static_cast<std::size_t>(columns_ * rows_), {});
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const ShapeBounds& b = boxes_[i];
        const long long c0 = std::clamp(static_cast<long long>(std::floor((b.min_x - origin_x_) / cell_)), 0LL, columns_ - 1);
        const long long c1 = std::clamp(static_cast<long long>(std::floor((b.max_x - origin_x_) / cell_)), 0LL, columns_ - 1);
        const long long r0 = std::clamp(static_cast<long long>(std::floor((b.min_y - origin_y_) / cell_)), 0LL, rows_ - 1);
        const long long r1 = std::clamp(static_cast<long long>(std::floor((b.max_y - origin_y_) / cell_)), 0LL, rows_ - 1);
        for (long long r = r0; r <= r1; ++r)
            for (long long c = c0; c <= c1; ++c)
                cells_[static_cast<std::size_t>(r * columns_ + c)].push_back(i);
    }
}

std::vector<std::size_t> BoxGrid::near(const ShapeBounds& box) const
{
    std::vector<std::size_t> out;
    if (plain_neighbour_search() || columns_ == 0) {
        out.resize(boxes_.size());
        for (std::size_t i = 0; i < boxes_.size(); ++i)
            out[i] = i;
        return out;
    }
    if (!(box.max_x >= origin_x_) || !(box.max_y >= origin_y_))
        return out;
    const long long c0 = std::clamp(static_cast<long long>(std::floor((box.min_x - origin_x_) / cell_)), 0LL, columns_ - 1);
    const long long c1 = std::clamp(static_cast<long long>(std::floor((box.max_x - origin_x_) / cell_)), 0LL, columns_ - 1);
    const long long r0 = std::clamp(static_cast<long long>(std::floor((box.min_y - origin_y_) / cell_)), 0LL, rows_ - 1);
    const long long r1 = std::clamp(static_cast<long long>(std::floor((box.max_y - origin_y_) / cell_)), 0LL, rows_ - 1);
    for (long long r = r0; r <= r1; ++r)
        for (long long c = c0; c <= c1; ++c)
            for (std::size_t i : cells_[static_cast<std::size_t>(r * columns_ + c)])
                if (bounds_meet(boxes_[i], box, 0.0))
                    out.push_back(i);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace kelvoran::walls::footprint_ops
