#pragma once
// The geometry of the Offset tool: the side of an offset, outlines grown or shrunk with mitred
// corners, and the parallel copy of a line or outline as it is stored. Plain values in and out.

#include <QString>

#include "kelvoran/geometry/point.h"
#include <optional>

namespace kelvoran::finishes {

// An offset this small (in scene units) leaves the points as they are.
inline constexpr double kOffsetZero = 1e-9;

// -1 for a side that starts with "right", "inward" or "inside" (in any case), else +1: Left and
// Outside give the positive offset, Right and Inside the negative one.
double offset_side_sign(const QString& side);

// The distance in metres at the scale (scene units per metre), signed by the side.
double signed_offset_px(double distance_m, double pxpm, const QString& side);

// The outline grown (positive) or shrunk (negative) by GEOS's buffer with mitred joins (limit 5),
// the outer ring of the largest part without its closing point; empty when it vanishes. The points
// unchanged for fewer than three or a zero offset. When GEOS fails, each vertex moves along the ray
// from the centroid through it.
PointList offset_polygon_points(const PointList& points, double signed_offset_px);

// The copy of a Linear or Wall line: the polyline offset; none when fewer than two points remain.
std::optional<PointList> offset_line_copy(const PointList& points, double signed_offset_px);

// The copy of an outline: none when fewer than three points remain; as_closed_line repeats the
// first point at the end (the outline stored as a Wall or Linear line).
std::optional<PointList> offset_outline_copy(const PointList& points, double signed_offset_px,
                                             bool as_closed_line);

} // namespace kelvoran::finishes
