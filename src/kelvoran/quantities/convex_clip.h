#pragma once
// The length of a wall's polyline inside a convex room outline, by clipping each segment against
// the outline's sides. The area footprints ask it for every wall that reaches a room; the general
// intersection of the geometry engine costs far more and is kept for what clipping cannot decide:
// outlines that are not strictly convex, a segment lying along a side, and polylines that run back
// over themselves (the engine counts such a stretch once).

#include "kelvoran/geometry/point.h"
#include <optional>
#include <vector>

namespace kelvoran {

struct ConvexOutline
{
    // Counter-clockwise, without a closing repeat.
    PointList corners;
    // Distances below this count as on a side.
    double margin = 0.0;
};

// The outline when its points (a closing repeat allowed) make a strictly convex polygon of at most
// 32 corners with finite coordinates below 1e12; none otherwise.
std::optional<ConvexOutline> convex_outline(const PointList& points);

// The length in scene units of the polyline inside the outline, its sides included; none when the
// polyline has a segment along a side, runs back over itself, has more than 32 points or a point
// that is not finite.
std::optional<double> clipped_length_inside(const ConvexOutline& outline, const PointList& polyline);

} // namespace kelvoran
