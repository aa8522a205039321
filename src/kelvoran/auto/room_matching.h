#pragma once
// Gives each room label at most one of the filled outlines found around the labels, so that every
// room made carries the name printed in it and about the area printed under that name: a greedy
// assignment in label order, with an area check against the printed area and a preference for
// outlines that hold the label. Scene units throughout; pxpm is the scale in scene units per metre.

#include "kelvoran/auto/room_text.h"
#include "kelvoran/geometry/geometry_utils.h"

#include <optional>
#include <vector>

namespace kelvoran {

enum class LabelRelation { None, Inside, Near };

// Inside when the label's centre, or else one of its box corners, lies in the outline; near when the
// outline's centroid lies within 0.22 x sqrt(printed area) m of the centre, clamped to 0.55 .. 1.2 m
// and never below 20 scene units.
LabelRelation label_polygon_relation(const RoomLabel& label, const PointList& polygon, double pxpm);

// The room outline plausibility test with the label's name, printed area and centre.
bool auto_room_polygon_plausible_for(const RoomLabel& label, const PointList& polygon, double pxpm);

struct RoomMatch
{
    RoomLabel label;
    PointList polygon;
};

// An outline to match, with the shape valid_polygon_shape gives it when the caller has that at hand
// (none: the matching builds it the first time a label needs it).
struct RoomOutline
{
    PointList polygon;
    std::optional<Shape> shape;
};

// Each label in the given order takes the unused outline with the lowest score (the area's relative
// difference from the printed one, plus 0.45 when the label is only near it); outlines outside
// 0.35 .. 1.8 times the printed area never fit. Labels without a printed area match nothing. The
// pairs come back ordered by the label's scene centre y, then x.
std::vector<RoomMatch> match_room_labels_to_polygons(const std::vector<RoomLabel>& labels,
                                                     const std::vector<PointList>& polygons, double pxpm);
std::vector<RoomMatch> match_room_labels_to_polygons(const std::vector<RoomLabel>& labels,
                                                     std::vector<RoomOutline> outlines, double pxpm);

} // namespace kelvoran
