#pragma once
// A part of the free space between rooms is one connected polygon holding several walls that meet
// at corners and junctions. These cut such a residual shape into straight strips of one width each
// and clean lists of strips: width buckets on a grid of the shape's two main directions, strips
// grown inward from its long edges, the union of touching strips of one width and direction, and
// the removal of overlaps. `pxpm` is the scale in scene units per metre; with a scale of 0 or below
// the cutters give nothing and the cleaners their input.

#include "kelvoran/geometry/geometry_utils.h"

#include <atomic>
#include <vector>

namespace kelvoran::walls {

// Strips from a grid of the shape's two longest edge directions, the leftovers cut by the edge
// strips; empty for a shape above 80 m^2 or one without wall-like runs.
std::vector<Shape> wall_footprint_width_bucket_shapes(const Shape& residual, double pxpm);

// Strips grown inward from each long edge as deep as the shape reaches, leftovers cut into
// rectangles. A set `cancel` stops it early with nothing.
std::vector<Shape> wall_footprint_strips_from_shape(const Shape& residual, double pxpm,
                                                    const std::atomic<bool>* cancel = nullptr);

// The width buckets of the shape, else its edge strips, as the two above give them; the shape is
// made valid once for both. A shape too large for one grid is cut tile by tile, each tile's own
// buckets else strips.
std::vector<Shape> wall_footprint_buckets_else_strips(const Shape& residual, double pxpm,
                                                      const std::atomic<bool>* cancel = nullptr);

// Shapes of one width (in 0.02 m steps) and one direction key united; shapes without a width last.
std::vector<Shape> merge_wall_footprint_shapes_by_width(const std::vector<Shape>& shapes, double pxpm);

// Largest first, each shape less what the ones before it kept; thin remainders dropped.
std::vector<Shape> dedupe_wall_footprint_overlaps(const std::vector<Shape>& shapes, double pxpm);

// The shape made valid; an empty shape for an empty result or a failure.
Shape repaired_or_empty(const Shape& shape);
// The same, taking the shape over as it is when it is known to be valid already.
Shape repaired_or_empty(Shape&& shape);

} // namespace kelvoran::walls
