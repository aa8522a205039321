#pragma once
// Interior walls solved from the gaps between room Areas: parallel edges of different rooms that
// face each other across a narrow gap give a centre line midway between them and the gap as the
// wall's width; the clean-up passes then merge, join, trim and thin the records, and two area tests
// keep only walls lying in the free space between the rooms. A Room Perimeter adds the strips inside
// it that no room covers. Works on plain values so that it can run off the GUI thread.

#include "kelvoran/walls/wall_segments.h"

#include <QString>

#include <atomic>
#include <utility>
#include <vector>

namespace kelvoran::walls {

// One Area as the solver reads it: its id, outline and holes in scene units.
struct RoomArea
{
    int id = 0;
    PointList points;
    std::vector<PointList> holes;
};

struct RoomGapInput
{
    // The rooms of the page (no Room Perimeter among them).
    std::vector<RoomArea> rooms;
    // Room Perimeter Areas: each adds only its residual strips.
    std::vector<RoomArea> perimeters;
    // The page's visible Areas, tested for lying inside a perimeter.
    std::vector<RoomArea> perimeter_candidates;
    // The user's walls of the page, one straight piece each.
    WallSegments blockers;
    // Scene units per metre.
    double scale = 0.0;
    // Set from another thread to stop the run early.
    const std::atomic<bool>* cancel = nullptr;
};

struct RoomGapResult
{
    WallSegments segments;
    bool cancelled = false;
    int rooms_used = 0;
    int base_count = 0;
    double room_area_m2 = 0.0;
    double wall_fp_area_m2 = 0.0;
    // Seconds per pass, in the order they ran.
    std::vector<std::pair<QString, double>> pass_seconds;
};

// Whether every coordinate is finite and within 1e9 units: other rooms are left out.
bool room_area_usable(const RoomArea& room);

// The solver.
RoomGapResult wall_segments_from_room_area_gaps(const RoomGapInput& input);

// The edge-pair search alone, cleaned and ordered (first point y, x, second point y, x).
WallSegments unique_room_wall_segments_from_areas(const std::vector<RoomArea>& rooms, double scale,
                                                  const std::atomic<bool>* cancel = nullptr);

// True when the segment runs inside one of the (shrunk) rooms for at least max(0.08 m, 6 units) and
// 12 % of its length.
bool room_wall_segment_overlaps_room_area(const Point& p1, const Point& p2,
                                          const std::vector<Shape>& shrunk_rooms, double scale);

// Records whose footprint lies outside every room (at most 0.1 % of it over the rooms, measured 5 mm
// narrower: the most a width to the whole centimetre adds); the input
// unchanged without rooms or a scale.
WallSegments filter_room_wall_segments_to_free_gap(const WallSegments& segments,
                                                   const std::vector<Shape>& room_shapes, double scale);

// The Areas of the candidates lying inside a perimeter (55 % of their area, or their centroid),
// ordered by centroid y, then x.
std::vector<RoomArea> room_wall_rooms_inside_perimeter(const RoomArea& perimeter,
                                                       const std::vector<RoomArea>& candidates);

// One straight "residual" record per strip of the perimeter that no room covers.
WallSegments wall_segments_from_perimeter_residual(const RoomArea& perimeter,
                                                   const std::vector<RoomArea>& rooms, double scale);

// The tolerance handed to the clean-up passes: max(0.04 m, 4 units).
double room_wall_tolerance(double scale);

} // namespace kelvoran::walls
