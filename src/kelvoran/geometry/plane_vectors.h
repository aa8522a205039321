#pragma once
// The few vector operations on scene points that the plane geometry of geometry_utils shares
// between its source files; not part of its interface.

#include "kelvoran/geometry/point.h"

#include <cmath>

namespace kelvoran::plane_vectors {

inline Point minus(const Point& a, const Point& b)
{
    return {a.x - b.x, a.y - b.y};
}

inline double dot(const Point& a, const Point& b)
{
    return a.x * b.x + a.y * b.y;
}

inline double cross(const Point& a, const Point& b)
{
    return a.x * b.y - a.y * b.x;
}

inline double norm(const Point& v)
{
    return std::hypot(v.x, v.y);
}

} // namespace kelvoran::plane_vectors
