#pragma once
// Small shape steps the footprint tool sets share: repaired unions and buffers with mitre joins,
// distances between shapes and contact lengths along a boundary.

#include "kelvoran/geometry/geometry_utils.h"

#include <optional>
#include <vector>

namespace kelvoran::walls::footprint_ops {

// A shape made valid; none for a failure. An empty result is an empty shape.
std::optional<Shape> repaired(const Shape& shape);
// The repaired union; an empty list gives an empty shape, a failure none.
std::optional<Shape> united(const std::vector<Shape>& shapes);
// Grown or shrunk with mitre joins and flat caps, repaired; none for a failure or an empty shape.
std::optional<Shape> mitre_buffer(const Shape& shape, double distance);
// The least distance between two shapes; none for an empty one or a failure.
std::optional<double> shape_distance(const Shape& a, const Shape& b);
// The length of a's boundary that lies inside b's boundary grown by `tolerance` (flat caps, mitre
// joins); 0 on a failure.
double contact_length(const Shape& a, const Shape& b, double tolerance);
// Whether the bounds of the two shapes, one of them grown by `margin`, meet.
bool bounds_meet(const ShapeBounds& a, const ShapeBounds& b, double margin);
ShapeBounds grown(const ShapeBounds& b, double margin);

} // namespace kelvoran::walls::footprint_ops
