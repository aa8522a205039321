#pragma once
// Room shapes with their bounds, so that a footprint is tested only against the rooms near it and
// never against the union of every room on the page.

#include "kelvoran/geometry/geometry_utils.h"

#include <optional>
#include <vector>

namespace kelvoran::walls {

// A uniform grid of cells about one box across (never more than a few cells per box), each
// listing the boxes that reach it; a query lists the boxes meeting its box, in list order. With the
// plain neighbour search on, a query lists every box.
class BoxIndex
{
public:
    explicit BoxIndex(std::vector<ShapeBounds> boxes);

    bool empty() const { return boxes_.empty(); }
    const ShapeBounds& box(std::size_t i) const { return boxes_[i]; }
    // None for a box with a coordinate that is not finite.
    std::vector<std::size_t> near(const ShapeBounds& bounds) const;

private:
    std::vector<ShapeBounds> boxes_;
    double cell_ = 1.0;
    double origin_x_ = 0.0;
    double origin_y_ = 0.0;
    long long columns_ = 0;
    long long rows_ = 0;
    std::vector<std::vector<std::size_t>> cells_;
};

class RoomIndex
{
public:
    // Keeps pointers to the shapes: the list must outlive the index.
    explicit RoomIndex(const std::vector<Shape>& shapes);

    bool empty() const { return shapes_.empty(); }
    // The shapes whose bounds meet the given ones, in list order.
    std::vector<const Shape*> near(const ShapeBounds& bounds) const;
    // The area of the shape lying over the rooms (rooms that overlap each other counted once); none
    // when GEOS fails.
    std::optional<double> area_over(const Shape& shape) const;

private:
    static std::vector<ShapeBounds> bounds_of(const std::vector<Shape>& shapes, std::vector<const Shape*>& kept);
    std::vector<const Shape*> shapes_;
    BoxIndex grid_;
};

} // namespace kelvoran::walls
