#pragma once
// Refinements of wall footprint shapes: strips grown inward from each edge of a gross outline as
// deep as the nearest room, the trim of a thinner wall where it butts into the side of a thicker
// one, the consolidation of adjacent pieces of one wall, and the plausibility filters. On plain
// values; `pxpm` is the scale in scene units per metre, and with a scale of 0 or below each gives
// its empty result or its input.

#include "kelvoran/geometry/geometry_utils.h"

#include <vector>

namespace kelvoran::walls {

// Exterior wall strips: for every edge of a gross outline's outer ring of max(0.35 m, 24 units)
// or more, a strip as wide as the 30 % sample of the inward probe distances to the room union
// (0.045 to 0.75 m). Without a room union nothing is hit, so nothing is made.
std::vector<Shape> exterior_wall_footprint_shapes_from_gross(const std::vector<Shape>& gross_shapes,
                                                             const Shape* room_union, double pxpm);

// Each thinner wall whose end stops against the side of a thicker perpendicular one (a T) cut back
// to just short of that face; corners and walls of nearly one width are left alone.
std::vector<Shape> trim_t_junction_wall_footprints(const std::vector<Shape>& shapes, double pxpm);

// Adjacent collinear pieces of one wall width joined (at most 8 passes), then overlaps of nearly
// parallel neighbours cut out as spans of their own (at most 120); only plausible parts come back.
std::vector<Shape> consolidate_adjacent_wall_footprint_shapes(const std::vector<Shape>& shapes, double pxpm);

// Every part of every shape that is a plausible wall footprint, in order.
std::vector<Shape> filter_plausible_wall_footprint_shapes(const std::vector<Shape>& shapes, double pxpm);

// Whether the shape passes the footprint tools' plausibility test.
bool is_auto_wall_footprint_shape(const Shape& shape, double pxpm);

} // namespace kelvoran::walls
