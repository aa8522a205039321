#pragma once
#include "kelvoran/geometry/point.h"
// Room outlines reduced to few straight edges before their edges are paired into walls: repeated
// points, shallow door recesses, two-corner notches, collinear and too-close corners removed.

namespace kelvoran::walls {

// The prepared outline; the outline after recess and notch removal when the last clean-up would
// leave fewer than three points.
PointList room_wall_ready_boundary_points(const PointList& points, double scale);

// Recesses of two to four corners, 0.025 to 0.45 m deep under a chord of at most 3 m, cut off along
// their chord, as long as the outline stays a valid polygon of three points or more.
PointList flatten_room_wall_opening_notches(const PointList& points, double scale);

// The area centroid, else the mean of the corners; (0, 0) for no points.
Point polygon_centroid_fallback(const PointList& points);

} // namespace kelvoran::walls
