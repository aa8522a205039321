#pragma once
// Where a finish layer can go along one segment of a source wall and one room: the stretches where
// the room adjoins the wall (along its centre line, along its room-side face, across a free end),
// the side facing the room, the clip of a part to a room, the key that names a finish segment in
// either direction, and which Area measurements can receive finish layers.
//
// Everything works on plain points and repaired room shapes and changes nothing. Lengths written
// max(a m, b px) are the larger of a times the scale (scene units per metre) and b scene units.
// Degenerate input (too few points, zero lengths, no scale, coordinates that are not finite) or a
// failing GEOS operation gives the empty result.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/record_values.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {
struct ProjectState;
}

namespace kelvoran::finishes {

// A span [start, end] along a segment, in scene units from its start.
using Span = std::pair<double, double>;

// Samples a segment of the given length every `step` (at least two steps) and returns the runs of
// active samples, each widened by half a step on both sides within [0, length].
std::vector<Span> sample_spans(double length, double step, const std::function<bool(double)>& active);

// The shape grown by the distance with flat caps and mitred joins, repaired; none on failure.
std::optional<Shape> grow_flat_mitre_repaired(const Shape& shape, double distance);

// The room boundary grown by the tolerance with flat caps and mitred joins, repaired.
std::optional<Shape> room_boundary_mask(const Shape& room, double boundary_tol_px);

// True when the point lies within the tolerance of the room's boundary and a short probe along one
// of the two normals of (ux, uy) lands inside the room.
bool wall_point_has_room_side(const Point& point, double ux, double uy, const Shape& room,
                              double boundary_tol_px, double pxpm);

// The spans of each part's chord that pass the room-side test, as two-point parts.
std::vector<PointList> filter_wall_parts_to_room_side(const std::vector<PointList>& parts, const Shape& room,
                                                      double boundary_tol_px, double pxpm);

// Parts of the segment of the first two wall points that run along the room boundary (on the
// centre line): the mask's overlap filtered to the room side, else unfiltered, else sampled.
std::vector<PointList> wall_boundary_parts(const PointList& wall_points, const Shape& room,
                                           const Shape& boundary_mask, double boundary_tol_px, double pxpm);

// Parts of the segment lying under nearly parallel room boundary pieces close to it.
std::vector<PointList> wall_projected_room_boundary_parts(const PointList& wall_points, const Shape& room,
                                                          double boundary_tol_px, double pxpm);

// Parts of the segment that pass through the room's interior away from its boundary.
std::vector<PointList> wall_interior_side_parts(const PointList& wall_points, const Shape& room,
                                                const Shape& boundary_mask, double boundary_tol_px,
                                                double pxpm);

// Parts of the wall's face line on the room's side, at half the footprint from the centre line;
// stretches separated by a gap up to max(4 W, 1.2 m, 40 px) (a doorway) come back as one.
std::vector<PointList> wall_footprint_room_side_parts(const PointList& wall_points, const Shape& room,
                                                      double boundary_tol_px, double pxpm,
                                                      double footprint_width_m);

// Lines across the free ends of the wall segment seg_idx that stand inside the room. An end gets no
// cap when one of the blocking walls (other normal walls of the page) has a vertex near it.
std::vector<PointList> wall_end_cap_parts(const PointList& wall_points, int seg_idx, const Shape& room,
                                          double pxpm, double footprint_width_m,
                                          const std::vector<PointList>& blocking_walls);

// The other Wall measurements of the source's PDF key and page that block its end caps: at least two
// points, not the source itself, and of no finish-layer item (a wall without an item counts).
std::vector<PointList> end_cap_blocking_walls(const ProjectState& state, std::size_t source_index);

// The unit normal of p0-p1 pointing into the room; none for a zero-length segment or a failure.
std::optional<Direction> room_side_normal(const Point& p0, const Point& p1, const Shape& room,
                                          double offset_px, double pxpm);

// The pieces of the polyline inside the clip shape (by default the room grown by max(0.015 m, 2 px),
// 2 px without a scale) of at least max(0.03 m, 3 px).
std::vector<PointList> clip_finish_layer_parts_to_room(const PointList& points, const Shape& room,
                                                       double pxpm, const Shape* clip_shape = nullptr);

// The owner of a finish segment key: the item's identity, or the item index when there is no item.
struct SegmentKeyOwner
{
    bool is_identity = false;
    std::uint64_t value = 0;
    friend bool operator==(const SegmentKeyOwner&, const SegmentKeyOwner&) = default;
    friend auto operator<=>(const SegmentKeyOwner&, const SegmentKeyOwner&) = default;
};
using FinishSegmentKey = EndpointSegmentKey<SegmentKeyOwner>;

FinishSegmentKey finish_layer_segment_key_from_points(const PointList& points, SegmentKeyOwner owner);
FinishSegmentKey finish_layer_segment_key(const Measurement& measurement, const std::vector<Item>& items);

// An Area measurement of at least three points whose item is a room Area item.
bool is_room_candidate(const Measurement& measurement, const std::vector<Item>& items);
// The room candidates of the page shown (same-name PDF match, hidden items included), without room
// perimeters, wall footprints and gross areas, as indices in list order.
std::vector<std::size_t> room_candidates(const ProjectState& state);

} // namespace kelvoran::finishes
