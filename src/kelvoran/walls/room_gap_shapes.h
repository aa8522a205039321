#pragma once
// Interior walls described as footprint polygons (the strip of floor a wall occupies) in place of
// centre lines: polygons from the room-gap solver's records, polygons of the free space between
// pairs of rooms, a filter keeping only parts that lie between rooms, corner connectors between
// perpendicular footprints, strips completing a residual shape, and an area balance of gross area,
// rooms and footprints. On plain values; `s` is the scale in scene units per metre. With a scale of
// 0 or below the builders, the gap clip and the balance give nothing, the others their input.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/walls/room_gap_walls.h"

#include <optional>
#include <vector>

namespace kelvoran::walls {

// A room Area as the footprint tools read it: external rooms (balconies, terraces) are used by the
// room-gap solver but never as one side of a wall footprint.
struct FootprintGapRoom
{
    RoomArea area;
    bool external = false;
};

// The polygon of a room's outline and holes, repaired; none for an unusable outline.
std::optional<Shape> footprint_gap_room_shape(const RoomArea& room);

// Each solver record of 0.025 to 1.2 m width and max(0.08 m, 6 units) length or more buffered to
// its width; plausible members of 0.002 m^2 or more.
std::vector<Shape> wall_footprint_shapes_from_room_gap_segments(const std::vector<FootprintGapRoom>& rooms, double s);

// The free space between each pair of rooms no farther apart than max(0.75 m, 18 units): parts of
// 0.025 to 0.65 m width touching both rooms along max(0.08 m, 5 units) or more, united and
// de-duplicated.
std::vector<Shape> wall_footprint_shapes_from_room_pair_gaps(const std::vector<FootprintGapRoom>& rooms, double s);

// The parts of the polygons outside the rooms that touch two rooms (or, with `include_exterior`
// and gross polygons, one room and the gross outline), united and de-duplicated.
std::vector<Shape> room_gap_wall_footprints_only(const std::vector<Shape>& polygons,
                                                 const std::vector<Shape>& room_polygons, double s,
                                                 const std::vector<Shape>& gross_polygons = {},
                                                 bool include_exterior = false);

// Areas in m^2: the gross outlines, the rooms, the footprints, the part of the gross area outside
// the rooms that no footprint covers, and the footprints lying over rooms.
struct FootprintBalance
{
    double gross_m2 = 0.0;
    double rooms_m2 = 0.0;
    double footprints_m2 = 0.0;
    double missing_m2 = 0.0;
    double room_overlap_m2 = 0.0;
};
// None without gross outlines (the outer rings of the gross Areas), a scale or on a failure.
std::optional<FootprintBalance> wall_footprint_balance_from_shapes(const std::vector<FootprintGapRoom>& rooms,
                                                                   const std::vector<Shape>& gross_shells,
                                                                   const std::vector<Shape>& footprints, double s);

// The polygons followed by a connector for each near-perpendicular pair of similar width whose
// centre-line ends meet (at most 240 connectors).
std::vector<Shape> bridge_wall_footprint_corners(const std::vector<Shape>& polygons, double s);

// The polygons followed by wall strips for each part of the residual they leave uncovered.
std::vector<Shape> add_missing_wall_footprint_residual_parts(const Shape& residual, const std::vector<Shape>& polygons,
                                                             double s);

// The polygon members touching at least two rooms.
std::vector<Shape> interior_wall_gap_shapes_only(const std::vector<Shape>& polygons,
                                                 const std::vector<Shape>& room_polygons, double s);

} // namespace kelvoran::walls
