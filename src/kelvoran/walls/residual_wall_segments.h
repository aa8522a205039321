#pragma once
// Wall centre lines read straight off a residual footprint shape: what is left of a gross area once
// its rooms are cut out, or any wall-footprint polygon. Every wall band found in the shape gives one
// record whose line runs along the band's middle and whose width is the band's, so the wall never
// leaves its footprint. Square-cornered parts are covered by the largest rectangles of a grid through
// their own corners; a turned part is one turned rectangle when it is one, else cut into bands along
// its own main directions. Near-perpendicular records of one width are then joined centre line to
// centre line. On plain values; nothing is stored.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/walls/wall_segments.h"

#include <QString>

#include <vector>

namespace kelvoran::walls {

struct ResidualWallSegment
{
    // Two points, `footprint_m` (never below 0.001) and `source_id`.
    WallSegment segment;
    // The polygon the line was fitted in: the whole part for grid and turned-rectangle records, the
    // band piece for bands and strips; after a corner join the union of both joined records'.
    Shape fit_shape;
    // The polygon that gave the width: the rectangle's piece of the part for grid records, else
    // the fit shape as it was when the record was made.
    Shape width_shape;
    // Always "gross_room_residual".
    QString source;
};
using ResidualWallSegments = std::vector<ResidualWallSegment>;

// The records of the shape's wall bands, each carrying `source_id`; empty for an empty shape or a
// scale of 0 or below. A turned strip wider than 0.65 m is taken as one turned rectangle only with
// `allow_wide_rotated_fallback`. Unusable parts are skipped; nothing throws.
ResidualWallSegments wall_segments_from_residual_footprint_shape(const Shape& shape, int source_id, double pxpm,
                                                                 bool allow_wide_rotated_fallback = false);

} // namespace kelvoran::walls
