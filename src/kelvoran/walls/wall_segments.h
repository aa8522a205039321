#pragma once
// The wall segment record that every automatic wall solver returns and every clean-up pass takes,
// and the passes that merge collinear pieces, drop duplicates and chain equal-width pieces into
// polylines. Every pass takes a list and returns a new one; the records given are never changed.
//
// `scale` is the page's scale in scene units per metre. A length written max(a m, b units) is the
// larger of a x scale and b scene units. Whole-number keys round halves to the even neighbour.

#include "kelvoran/geometry/geometry_utils.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran::walls {

struct WallSegment
{
    // The centre line: two points, or three and more after chaining (walking order).
    PointList points;
    // Width of the wall's footprint in metres: its thickness.
    double footprint_m = 0.0;
    // The room Areas on the two sides, ascending; empty on residual records.
    std::vector<int> room_ids;
    // "shared" (a gap between two rooms), "residual" (a strip inside a Room Perimeter) or empty.
    QString kind;
    // The measurement the record was made from (an existing Wall for a blocker).
    std::optional<int> source_id;
    // Only on the user's walls that cut automatic ones; never output.
    bool existing_wall = false;

    friend bool operator==(const WallSegment&, const WallSegment&) = default;
};
using WallSegments = std::vector<WallSegment>;

// Nearest whole number, halves to even, clamped to the range of a 64-bit key (NaN gives 0).
long long round_key(double value);
// `footprint_m` in whole centimetres (absent or negative counts as 0).
long long footprint_key(const WallSegment& segment);

// A straight piece's direction folded so that every piece of one line shares it: the unit vector
// points into the right half-plane, and a piece whose key comes out as -90 is turned to +90, so the
// two ends of the key range are one direction.
struct LineFrame
{
    double ux = 0.0;
    double uy = 0.0;
    double nx = 0.0;
    double ny = 0.0;
    int angle_key = 0;
    double offset = 0.0;
    double along(const Point& p) const { return ux * p.x + uy * p.y; }
    Point at(double position) const { return {ux * position + nx * offset, uy * position + ny * offset}; }
};
// A stretch of a line between two positions along it, start <= end.
struct LineSpan
{
    double start = 0.0;
    double end = 0.0;
};
// The spans in order of position, every two that overlap or lie within `gap` of each other joined.
std::vector<LineSpan> merge_spans(std::vector<LineSpan> spans, double gap);

// The pieces inside the shape of the segment from `from` to `to`, whose unit direction is `u`, added
// to `spans` as positions along it from `from`; nothing is added when GEOS fails.
void add_spans_inside(const Shape& shape, const Point& from, const Point& to, const Point& u,
                      std::vector<LineSpan>& spans);

// None for a piece of length 1e-6 or less, or with a coordinate that is not finite.
std::optional<LineFrame> line_frame(const Point& p0, const Point& p1);

// Whole-degree direction keys compared as directions: 90 and -90 are the same, 89 and -89 two apart.
int angle_key_distance(int a, int b);

// Merges collinear pieces of one kind, one set of rooms and one width across gaps up to
// max(1.5 x tol, 1.25 m); pieces under max(0.12 m, 6 units) that join nothing vanish.
WallSegments merge_room_wall_segments(const WallSegments& segments, double scale, double tol);

// Pieces of one width on one line merged whatever their rooms and kind.
WallSegments remove_same_footprint_wall_duplicates(const WallSegments& segments, double scale);

// End-to-end runs of one width joined into polylines, where no three walls of that width meet.
WallSegments chain_same_footprint_room_wall_segments(const WallSegments& segments, double scale);

// Records whose footprints overlap by 35 % of the smaller one: the one lying least over the rooms,
// then the wider, the longer, the earlier stays. Output in input order.
WallSegments remove_overlapping_room_wall_duplicates(const WallSegments& segments,
                                                     const std::vector<Shape>& room_shapes, double scale);

// Records keyed by the grid cells of their first two points and their width; the first one stays.
WallSegments dedupe_room_wall_segments(const WallSegments& segments, double scale);

// The centre line buffered by half the width with flat caps and mitre joins; none for a scale or
// width of 0, fewer than two points, or a failure.
std::optional<Shape> room_wall_segment_footprint_shape(const WallSegment& segment, double scale);

} // namespace kelvoran::walls
