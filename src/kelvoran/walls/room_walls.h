#pragma once
// Room Walls on plain values: walls between chosen room Areas that are added to the page beside the
// walls already there, and a second interior solver that pairs opposite edges of two rooms directly,
// with the bridges it lays across door-sized breaks of one wall line.
//
// `scale` is the page's scale in scene units per metre; max(a m, b units) is the larger of a x scale
// and b scene units.

#include "kelvoran/walls/room_gap_walls.h"

#include <optional>
#include <set>
#include <vector>

namespace kelvoran {
struct ProjectState;
} // namespace kelvoran

namespace kelvoran::walls {

// The opposite-edge solver: every pair of parallel edges of two different rooms from 0.03 to 0.65 m
// apart gives a centre line over their overlap, kept when its footprint is clear of the rooms and
// runs along both rooms' outlines; then merged, bridged over openings, joined at corners, cut by
// the user's walls (the blockers) and ordered by position.
WallSegments auto_interior_wall_segments_v2(const std::vector<RoomArea>& rooms, double scale,
                                            const WallSegments& blockers = {});

// The Areas the opposite-edge solver takes of the given measurements: those of a room item (by
// index) that are not external rooms.
std::vector<RoomArea> opposite_edge_solver_rooms(const ProjectState& state,
                                                 const std::vector<Measurement>& areas);

// Copies of the records followed by one bridge for each break of 0.08 to 1.15 m between two
// collinear records of the same rooms and width.
WallSegments bridge_auto_wall_opening_gaps_v2(const WallSegments& records, double scale);

// The share of the footprint of p1-p2 at the given width that lies over the room union, 0 to 1; 1
// when it has no footprint, 0 without a union or on a failure.
double room_wall_footprint_room_overlap_ratio(const Point& p1, const Point& p2, double width_m,
                                              const Shape* room_union, double scale);

// What Room Walls solves from: the rooms chosen (selected ones, else all rooms of the page), the
// Room Perimeters selected with them, the user's walls and the page's automatic walls.
struct RoomWallsCapture
{
    RoomGapInput input;
    // Selected Areas of the page that take part (rooms and perimeters).
    int selected_area_count = 0;
    // Nothing usable was selected, so every room of the page is used (after asking).
    bool uses_all_rooms = false;
    // The page's automatic walls, which new walls must not lay again.
    WallSegments existing_auto_walls;
};

// Gross areas and wall footprints are never rooms, selected or not: a gross area holds every room
// and would swallow every wall between them.
RoomWallsCapture capture_room_walls_input(const ProjectState& state, const std::set<int>& selected_ids,
                                          double scale);

// The records whose footprint shares less than 35 % of the smaller footprint with every existing
// wall; only walls whose boxes meet are compared.
WallSegments drop_records_over_existing_walls(const WallSegments& records, const WallSegments& existing,
                                              double scale);

struct AddedRoomWalls
{
    std::vector<int> created_ids;
    int items_touched = 0;
};

// Whether any record gives a wall: width above 0, two points or more, 0.05 m long or more.
bool records_give_walls(const WallSegments& records, double scale);

// Adds one marked automatic Wall per record that gives one, in the automatic wall item of its width
// (found or made at the first record of that width, before its length is tested), with the height;
// nothing on the page is removed.
AddedRoomWalls add_room_walls(ProjectState& state, const WallSegments& records, double scale,
                              double height_m);

} // namespace kelvoran::walls
