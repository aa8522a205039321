#pragma once
// Where automatic wall centre lines meet: branch walls stopped at the face of the wall they meet
// (T-junctions), ends trimmed where they run past a crossing wall, L corners of equal-width walls
// joined, and footprints cleared where a wider wall or one of the user's walls already stands.
// Each pass takes a list and returns a new one; the records given are never changed.

#include "kelvoran/walls/wall_segments.h"

#include <functional>

namespace kelvoran::walls {

// Whether a junction may carry the end of `moved` from `from` to `to`, where it meets `met`. Without
// one, every end goes as far as the pass reaches. A pass may ask it about several ends side by side:
// it only reads.
using JunctionReach =
    std::function<bool(const WallSegment& moved, const WallSegment& met, const Point& from, const Point& to)>;

// Ends within reach of a crossing wall's line moved onto the crossing, each end to its nearest one
// that `reach` allows, then merged; the input when nothing moved.
WallSegments snap_wall_segments_to_crossing_centers(const WallSegments& segments, double scale,
                                                    const JunctionReach& reach = {});

// Branch ends moved to the trunk's face where `reach` allows, then merged; the input when nothing
// moved.
WallSegments trim_wall_segments_at_t_junctions(const WallSegments& segments, double scale,
                                               const JunctionReach& reach = {});

// The room holding a point, as an index; -1 for none.
using RoomAt = std::function<int(const Point& point)>;

// A wall with rooms on both sides is one wall per pair of rooms it parts: it is split on the line of
// each narrower branch that meets its side between two different rooms of that side. The input when
// none does.
WallSegments split_walls_between_room_pairs(const WallSegments& segments, double scale, const RoomAt& room_at);

// Ends that run past a crossing wall cut back to its face; corners (both at an end) stay.
WallSegments trim_room_wall_segments_at_crossings(const WallSegments& segments, double scale, double tol);

// The ends of equal-width walls (within 0.004 m) that meet near a corner moved onto their crossing;
// of a wall with both ends near it, the nearer end. A corner that would cut one wall back along its
// line to meet the other's end carried out where `reach` does not let it go is left as it is.
WallSegments join_room_wall_corners(const WallSegments& segments, double scale, double tol,
                                    const JunctionReach& reach = {});

// Whether a wall stands at the outside of the rooms, no room beyond one of its faces.
using OuterWall = std::function<bool(const WallSegment& wall)>;

// Records cut where a wider record or a blocker covers them, sorted by position and width, wider
// first. Blockers cut but are never output. Given `outer`, two walls of any widths meeting square on
// the crossing of their centre lines, one of them an outer wall, make a corner there.
WallSegments resolve_room_wall_footprint_conflicts(const WallSegments& segments, double scale,
                                                   const WallSegments& blockers, const OuterWall& outer = {});

// The smallest width a blocker is given: the conflict pass's own floor.
inline constexpr double kBlockerFloorWidthM = 0.025;

} // namespace kelvoran::walls
