#pragma once
// Wall centre lines from wall footprint Areas: a footprint that is nearly a rectangle gives one line
// along its long side, a rougher one a line fitted along it, and an L, T or comb shape one line per
// straight strip of a grid laid along its main direction. Each line's width is what the footprint
// holds: narrowed until no more than a fifth of the wall would stick out of it. On plain values.

#include "kelvoran/walls/wall_junctions.h"
#include "kelvoran/walls/wall_segments.h"

#include <atomic>

namespace kelvoran::walls {

// The records of one footprint (points, `footprint_m`, `source_id` the footprint's id); empty when
// nothing of 0.03 to 1.2 m width and 0.1 m length fits, for a scale of 0 or below, or on a failure.
WallSegments wall_segments_from_footprint_area(const Measurement& footprint, double scale);

// The records of every footprint, in footprint order, cleaned together: ends snapped to crossings,
// branches stopped at the trunk's face, cut where the user's walls (`blockers`) stand, corners
// joined, a sliver lying along a wall taken into it, and grid duplicates dropped.
// With `tiled` the footprints are the pieces of one free space (the exterior road's): there a gap
// between them is a room or the outside, and an end is carried to a crossing only through its own
// band, the band of the wall it meets and the pieces between that make no wall.
// Given `outer`, the square corners of an outer wall and a wall of another width are joined on the
// crossing of their centre lines. A set `cancel` stops it early with nothing.
WallSegments wall_segments_from_footprints(const std::vector<Measurement>& footprints, double scale,
                                           const WallSegments& blockers,
                                           const std::atomic<bool>* cancel = nullptr, bool tiled = false,
                                           const OuterWall& outer = {});

// The widest width up to `width_m` at which the line, buffered to that width, lies no more than 20 %
// outside the footprint; never below 0.03 m. Widths of 0.03 m or less stay as they are.
// Two walls lying side by side, footprint against footprint, made one wall of both widths over their
// common stretch (as long as that is a wall's width); the narrower one's rest stays when it is a
// wall's length. The input when nothing is joined. Given `in_free_space`, two walls are joined
// only where it lets both lines run over the common stretch (within the free space).
WallSegments absorb_side_slivers(const WallSegments& records, double scale,
                                 const JunctionReach& in_free_space = {});

double fitted_footprint_wall_width(const PointList& line, double width_m, const Shape& footprint,
                                   double scale);

} // namespace kelvoran::walls
