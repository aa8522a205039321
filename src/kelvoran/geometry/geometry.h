#pragma once
// The handful of plane measures most callers need, under the short module name. They are the
// functions of geometry_utils itself, not copies, so the two can never disagree.

#include "kelvoran/geometry/geometry_utils.h"

namespace kelvoran::geometry {

using kelvoran::dist;
using kelvoran::point_to_segment_distance;
using kelvoran::polygon_area;
using kelvoran::polygon_centroid;
using kelvoran::polyline_length;

} // namespace kelvoran::geometry
