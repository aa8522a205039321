#pragma once
// A point in scene units of a page, and a run of them: the one point type of the plane geometry and
// of the take-off records.

#include <vector>

namespace kelvoran {

struct Point
{
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Point&, const Point&) = default;
};

using PointList = std::vector<Point>;

} // namespace kelvoran
