#pragma once
// Room shapes with their bounds, so that a footprint is tested only against the rooms near it and
// never against the union of every room on the page.

#include "kelvoran/geometry/geometry_utils.h"

#include <optional>
#include <vector>

namespace kelvoran::walls {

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
    std::vector<const Shape*> shapes_;
    std::vector<ShapeBounds> bounds_;
    // A uniform grid of cells about one room across, each listing the rooms whose bounds reach it.
    double cell_ = 1.0;
    double origin_x_ = 0.0;
    double origin_y_ = 0.0;
    long long columns_ = 0;
    long long rows_ = 0;
    std::vector<std::vector<std::size_t>> cells_;
};

} // namespace kelvoran::walls
