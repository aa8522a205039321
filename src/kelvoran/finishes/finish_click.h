#pragma once
// The geometry of one click of the Finish Layer tool: the clicked source wall segment, its finish
// line at an offset on the clicked side with corners joined to the neighbouring segments of the
// same item, the cut where crossing walls and wider footprints hide it, and the parts along the
// room that was clicked. Reads the take-off state, changes nothing.

#include "kelvoran/finishes/finish_parts.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace kelvoran {
struct ProjectState;
}

namespace kelvoran::finishes {

struct WallSegmentHit
{
    std::size_t measurement = 0;
    int segment = 0;
    double distance = 0.0;
};

// The nearest segment of a Wall of the page shown with at least two points, of an item that is
// neither hidden nor a finish layer, within 2 m (80 px without a scale); ties go to the first.
std::optional<WallSegmentHit> nearest_wall_segment_for_finish_layer(const ProjectState& state,
                                                                    const Point& point, double pxpm);

// The polyline offset: GEOS's offset curve (mitre 5) on the left for a positive offset, running the
// input's way, its longest line; the fallback offset when GEOS fails; the points unchanged for fewer
// than two points or a zero offset.
PointList offset_polyline_points(const PointList& points, double signed_offset_px);

// The two offset points of one segment of a polyline, from the whole line's offset when its point
// count matches, else the fallback's, else the segment moved alone; none for an invalid index.
std::optional<PointList> offset_wall_segment_points(const PointList& points, int seg_idx,
                                                    double signed_offset_px);

// The offset segment with its ends moved to where the offset lines of the neighbouring segments meet
// it: the wall's own previous and next segments, else a touching wall of the same item. An end
// that would move more than five times the offset from its plain place (nearly reversing segments)
// stays where it was.
std::optional<PointList> offset_wall_segment_points_for_finish_layer(const ProjectState& state,
                                                                     std::size_t source_index, int seg_idx,
                                                                     double signed_offset_px);

// The visible pieces of the line A-B beside the source wall, cut where other walls with a footprint
// cross it and where wall-footprint Areas wider than the source's own footprint cover it.
std::vector<PointList> split_finish_layer_segment_by_crossing_walls(const ProjectState& state,
                                                                    std::size_t source_index,
                                                                    const PointList& line, double pxpm,
                                                                    double source_footprint_m,
                                                                    bool preserve_full_length = false);

struct ClickedRoom
{
    std::size_t measurement = 0;
    Shape shape;
};

// The room the click lies in or beside: containing rooms first, then the nearer boundary, then the
// smaller area; hidden rooms count.
std::optional<ClickedRoom> finish_layer_room_for_click(const ProjectState& state, const Point& point,
                                                       double pxpm);

// The parts of the clicked segment along the clicked room, moved by the offset into the room and
// split by crossing walls; none when the click is in no room.
std::vector<PointList> finish_layer_room_limited_parts_for_click(const ProjectState& state,
                                                                 std::size_t source_index, int seg_idx,
                                                                 const Point& side_point, double offset_px,
                                                                 double pxpm, double source_footprint_m);

} // namespace kelvoran::finishes
