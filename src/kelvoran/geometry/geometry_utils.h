#pragma once
// Plane geometry on scene points, shared by every drawing tool, measurement and automatic tool.
// All functions are free functions without state: they never change the lists they are given and
// return new ones, and degenerate input (too few points, zero-length segments, parallel lines,
// non-finite coordinates, GEOS failures) gives a neutral result rather than an exception.
// Polygon operations go through GEOS (its reentrant C API), which only this module's
// implementation talks to.

#include "kelvoran/geometry/point.h"

#include <QString>

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// GEOS's own geometry type, kept opaque so that no caller needs the GEOS header.
struct GEOSGeom_t;
struct GEOSPrepGeom_t;

namespace kelvoran {

struct Measurement;

// ---------------------------------------------------------------------------------------------
// Reading point-like values

namespace point_like {

// clang-format off
template <class T>
concept XYValues = requires(const T& p) {
    { p.x } -> std::convertible_to<double>;
    { p.y } -> std::convertible_to<double>;
};

template <class T>
concept XYMethods = requires(const T& p) {
    { p.x() } -> std::convertible_to<double>;
    { p.y() } -> std::convertible_to<double>;
};

template <class T>
concept PairLike = requires(const T& p) {
    typename std::tuple_size<T>::type;
    { std::get<0>(p) } -> std::convertible_to<double>;
    { std::get<1>(p) } -> std::convertible_to<double>;
} && (std::tuple_size<T>::value >= 2);

template <class T>
concept ListLike = !PairLike<T> && requires(const T& p, std::size_t i) {
    { p.size() } -> std::convertible_to<std::size_t>;
    { p[i] } -> std::convertible_to<double>;
};

// A rectangle read through its top-left corner (MuPDF's x0, y0).
template <class T>
concept CornerValues = requires(const T& p) {
    { p.x0 } -> std::convertible_to<double>;
    { p.y0 } -> std::convertible_to<double>;
};
// clang-format on

template <class T> Point read(const T& p, bool accept_corner)
{
    if constexpr (XYValues<T>) {
        return {static_cast<double>(p.x), static_cast<double>(p.y)};
    } else if constexpr (XYMethods<T>) {
        return {static_cast<double>(p.x()), static_cast<double>(p.y())};
    } else if constexpr (PairLike<T>) {
        return {static_cast<double>(std::get<0>(p)), static_cast<double>(std::get<1>(p))};
    } else if constexpr (ListLike<T>) {
        if (p.size() < 2)
            return {};
        return {static_cast<double>(p[0]), static_cast<double>(p[1])};
    } else if constexpr (CornerValues<T>) {
        if (accept_corner)
            return {static_cast<double>(p.x0), static_cast<double>(p.y0)};
        return {};
    } else {
        return {};
    }
}

} // namespace point_like

// (x, y) of a point-like value: x and y members, x() and y() methods (Qt points), a pair or a list
// of at least two numbers, or a rectangle's top-left corner (x0, y0); anything else is (0, 0).
template <class T> Point point_to_tuple(const T& value)
{
    return point_like::read(value, true);
}

// ---------------------------------------------------------------------------------------------
// Measures

double dist(const Point& a, const Point& b);

// Distance between two point-like values of the forms point_to_tuple reads (rectangles count as
// (0, 0) here).
template <class A, class B> double dist(const A& a, const B& b)
{
    return dist(point_like::read(a, false), point_like::read(b, false));
}

// Shoelace area of the points taken as a closed ring, always >= 0.
double polygon_area(const PointList& points);

// Area centroid; the mean of the vertices when the area vanishes; (0, 0) for no points.
Point polygon_centroid(const PointList& points);

// Sum of the segment lengths; 0 for fewer than two points.
double polyline_length(const PointList& points);

// Even-odd ray test; false for fewer than three points.
bool point_in_polygon(const Point& point, const PointList& polygon);

// Distance from p to the segment a-b (to a when the segment has no length).
double point_to_segment_distance(const Point& p, const Point& a, const Point& b);

// The difference of two undirected directions in radians, from 0 to pi/2.
double angle_diff_pi(double a, double b);

struct SegmentDistance
{
    double distance = 0.0;
    // Direction of p1 - p0 in [0, pi).
    double angle = 0.0;
};
// Distance from the point to the segment p0-p1 and the segment's direction; for a segment whose
// squared length is at most 1e-9, the distance to p0 and angle 0.
SegmentDistance point_segment_distance_with_angle(const Point& point, const Point& p0, const Point& p1);

// ---------------------------------------------------------------------------------------------
// Projection and the nearest segment. Where two segments are equally near, the earlier one wins.

struct PolylinePosition
{
    Point point;           // nearest point on the polyline
    int seg = 0;           // segment it lies on, from 0
    double t = 0.0;        // place on that segment, 0 at its start to 1 at its end
    double along = 0.0;    // distance from the first point to `point`, along the polyline
    double distance = 0.0; // distance from the given point to `point`
};

std::optional<PolylinePosition> project_point_onto_polyline_pos(const Point& point, const PointList& points);
std::optional<Point> project_point_onto_polyline(const Point& point, const PointList& points);

// Index of the nearest segment of the open polyline; -1 when there is none.
int nearest_segment_index(const PointList& points, const Point& point);

// Distance to the open polyline when it is within the tolerance.
std::optional<double> polyline_hit_distance(const PointList& points, const Point& point,
                                            double tolerance = 6.0);

// Distance to the marker (the single point, or the mean of all points) when within the tolerance.
std::optional<double> marker_hit_distance(const PointList& points, const Point& point, double tolerance);

// ---------------------------------------------------------------------------------------------
// Cutting and editing polylines

struct PolylineCut
{
    PointList piece;
    // The parts before and after the piece that have any length, the part before first.
    std::vector<PointList> remainders;
};

// The piece of a polyline between the projections of two clicked points (in either order).
std::optional<PolylineCut> extract_polyline_between_points(const PointList& points, const Point& start_point,
                                                           const Point& end_point);

// The point inserted, unchanged, after the start of its nearest segment; with `closed` and at least
// three points the closing segment counts too (then it goes after the last point).
PointList insert_point_on_nearest_segment(const PointList& points, const Point& point, bool closed = false);

// Removes the vertex nearest to the point, unless the list holds no more than min_points points.
PointList delete_nearest_point(const PointList& points, const Point& point, int min_points);

// Splits at the nearest segment; the split point ends the first part and starts the second, as given.
std::optional<std::pair<PointList, PointList>> split_polyline_at_nearest_segment(const PointList& points,
                                                                                 const Point& split_point);

// ---------------------------------------------------------------------------------------------
// Clean-up

// Drops each point within the tolerance of the last point kept.
PointList dedupe_polyline_points(const PointList& points, double tolerance = 1e-06);

// The same, and the last point goes when it repeats the first.
PointList dedupe_polygon_points(const PointList& points, double tolerance = 1e-06);

// Drops vertices that continue their neighbours' line straight on (sharp reversals stay).
PointList remove_collinear_polygon_points(const PointList& points, double tolerance_factor = 0.15);

// Whether the notch a-b-c-d of an outline may be replaced by the straight edge a-d.
bool polygon_notch_can_be_straightened(const Point& a, const Point& b, const Point& c, const Point& d,
                                       double min_depth, double max_depth, double max_span);

// Sorted values with each run of values closer than the tolerance merged into one. NaN values
// cannot be placed and are left out.
std::vector<double> merge_nearby_sorted_values(std::vector<double> values, double tolerance);

// The values sorted and split into groups, each value joining the group whose last value lies within
// the tolerance; the group means in ascending order. NaN values are left out.
std::vector<double> cluster_values(std::vector<double> values, double tolerance);

// ---------------------------------------------------------------------------------------------
// Rotation and the ortho rule

Point rotate_point_around_base(const Point& point, const Point& base, double angle_rad);

// Angle from base->reference to base->current in radians, not folded into any range.
std::optional<double> rotation_delta_angle(const Point& base, const Point& reference, const Point& current);

// Lines the point up horizontally or vertically with the reference when the move lies within
// tolerance_deg (at least 0.1 degrees) of that axis.
Point ortho_constrained_point(const Point& point, const Point& reference, double tolerance_deg = 5.0);

// The corner that lines the point up with the start of a figure and with the reference point, when
// it lies within max(4, tolerance) of the point; otherwise the point itself.
Point ortho_start_line_intersection_point(const Point& point, const Point& start, const Point& reference,
                                          double tolerance);

// Crossing of the infinite lines through a1-a2 and b1-b2; none when parallel or degenerate.
std::optional<Point> line_intersection(const Point& a1, const Point& a2, const Point& b1, const Point& b2);

// ---------------------------------------------------------------------------------------------
// Offsets. A segment a-b moves along its normal (-dy, dx) / length: a positive offset moves it
// towards the points p with (bx - ax)(py - ay) - (by - ay)(px - ax) > 0.

// The two end points moved; empty for a segment without length.
PointList offset_segment_points(const Point& p0, const Point& p1, double offset_px);

// Each usable segment moved and joined to the next at the crossing of their lines.
PointList offset_polyline_points_fallback(const PointList& points, double offset_px);

// +offset_px or -offset_px, whichever moves the line towards the side point; 0 when undecided.
double signed_offset_for_side_point(const PointList& points, const Point& side_point, double offset_px);

// ---------------------------------------------------------------------------------------------
// Polygon shapes (GEOS)

enum class BufferJoin { Round, Mitre, Bevel };
enum class BufferCap { Round, Flat, Square };

struct BufferOptions
{
    BufferJoin join = BufferJoin::Mitre;
    BufferCap cap = BufferCap::Flat;
    double mitre_limit = 5.0;
    int quadrant_segments = 8;
};

// A polygon given by its outer ring (closed implicitly) and its holes.
struct Polygon
{
    PointList shell;
    std::vector<PointList> holes;
};

struct ShapeValidity;

// A GEOS geometry owned by value: copies are deep. A default shape is empty.
class Shape
{
public:
    enum class Type { Empty, Polygon, MultiPolygon, Other };

    Shape() = default;
    // Takes ownership of a geometry made by this module.
    explicit Shape(GEOSGeom_t* adopted) noexcept;
    Shape(const Shape& other);
    Shape& operator=(const Shape& other);
    Shape(Shape&&) noexcept = default;
    Shape& operator=(Shape&&) noexcept = default;
    ~Shape() = default;

    Type type() const;
    bool is_empty() const;
    // Valid in GEOS's sense: rings closed, simple and properly nested.
    bool is_valid() const;
    double area() const;
    // Every polygon part, rings closed implicitly.
    std::vector<Polygon> polygons() const;

    const GEOSGeom_t* geometry() const noexcept { return geometry_.get(); }

    // True once GEOS has found this very geometry (or the one it was copied or taken apart from)
    // valid: repairing it again then only copies it instead of testing it anew.
    bool known_valid() const noexcept { return known_valid_; }

private:
    friend struct ShapeValidity;
    struct Deleter
    {
        void operator()(GEOSGeom_t* geometry) const noexcept;
    };
    std::unique_ptr<GEOSGeom_t, Deleter> geometry_;
    bool known_valid_ = false;
};

// Grows (distance > 0) or shrinks (distance < 0) a polygon; the result may fall apart into several
// polygons or vanish. Rings with fewer than three points give no polygons.
std::vector<Polygon> buffer_polygon(const Polygon& polygon, double distance,
                                    const BufferOptions& options = {});

// The area enclosed by a polygon less its holes, through GEOS (0 for degenerate input).
double polygon_area(const Polygon& polygon);

// The area of the polygons' part inside a convex ring (either way round): each ring is cut to the
// convex one and its shoelace sum taken, the holes' taken off, so that, but for rounding, it is the
// area of their intersection without an overlay. For polygons whose rings do not cross; a ring
// collapsed to a line counts its area, none.
double area_inside_convex(const std::vector<Polygon>& polygons, const PointList& convex);

// The polygon of the points made valid by GEOS with their structure kept: every lobe of a
// self-crossing outline stays (a bow-tie comes back as a multipolygon of both triangles), spikes
// and collapsed parts go. None for fewer than three points, a coordinate that is not finite, an
// empty result, an area that is not a finite number above 0, or a failure.
std::optional<Shape> valid_polygon_shape(const PointList& points);

// The same for an outline with holes; holes of fewer than three points are left out.
std::optional<Shape> valid_polygon_shape(const Polygon& polygon);

// The polygon as given, not repaired: only for rings known to be valid already, such as a turned
// copy of a repaired shape. None for unreadable rings.
std::optional<Shape> unrepaired_polygon_shape(const Polygon& polygon);

// The polygon of the points exactly as drawn: none when the outline crosses itself or is otherwise
// invalid, for fewer than three points, a coordinate that is not finite, or an area that is not a
// number above 0. For quantities that must not count a repaired outline's lobes.
std::optional<Shape> strict_polygon_shape(const PointList& points);

// An open polyline as a shape (for buffers and overlays); none for fewer than two finite points.
std::optional<Shape> polyline_shape(const PointList& points);

// The measurement's outline with its holes (none when include_holes is false), repaired.
std::optional<Shape> measurement_polygon_shape(const Measurement& measurement, bool include_holes = true);

// The length of the part of an open polyline that lies inside the shape (its boundary included);
// none when the polyline has fewer than two finite points or the overlay fails.
std::optional<double> polyline_length_inside(const Shape& shape, const PointList& polyline);

// The exterior ring and, with include_interiors, each hole of a polygon shape, each ring closed by
// repeating its first point. Other shapes, multipolygons among them, have no rings of their own
// and give an empty list.
std::vector<PointList> polygon_rings(const Shape& shape, bool include_interiors = true);

// The part two shapes share; none when GEOS fails. An empty result is an empty shape.
std::optional<Shape> shape_intersection(const Shape& a, const Shape& b);

// Whether the point lies inside the shape or on its boundary; false when GEOS fails.
bool shape_covers_point(const Shape& shape, const Point& point);

// The shape grown outward by distance (round joins); none for an empty shape, a distance that is
// not finite or a failure.
std::optional<Shape> grow_shape(const Shape& shape, double distance);

// The union of all the shapes in one cascaded pass, far cheaper than joining them one by one; an
// empty list (or only empty shapes) gives an empty shape, a GEOS failure none.
std::optional<Shape> unary_union(const std::vector<Shape>& shapes);
// The same for shapes held elsewhere, read where they stand.
std::optional<Shape> unary_union_by_address(const std::vector<const Shape*>& shapes);
// Runs its two tasks, perhaps at once, and returns when both are done.
using TwoAtOnce = std::function<void(const std::function<void()>&, const std::function<void()>&)>;
// unary_union_by_address as GEOS makes it, its cascade of pairwise unions the same, the two halves
// of each of its top `depth` levels handed to `both`.
std::optional<Shape> unary_union_side_by_side(const std::vector<const Shape*>& shapes, int depth,
                                              const TwoAtOnce& both);

// A shape indexed once for many tests against it (GEOS's prepared geometry): each test is then a
// walk of the index, not of every edge. Move-only; a default or empty one covers and meets nothing.
class PreparedShape
{
public:
    PreparedShape() = default;
    explicit PreparedShape(Shape shape);
    PreparedShape(PreparedShape&& other) noexcept;
    PreparedShape& operator=(PreparedShape&& other) noexcept;
    PreparedShape(const PreparedShape&) = delete;
    PreparedShape& operator=(const PreparedShape&) = delete;
    ~PreparedShape();

    const Shape& shape() const noexcept { return shape_; }
    bool is_empty() const { return prepared_ == nullptr; }
    // Inside or on the boundary; false for a point that is not finite or a failure.
    bool covers(const Point& point) const;
    // Strictly inside: a point on the boundary is not contained.
    bool contains(const Point& point) const;
    bool covers(const Shape& other) const;
    bool intersects(const Shape& other) const;

private:
    void release() noexcept;
    Shape shape_;
    const GEOSPrepGeom_t* prepared_ = nullptr;
};

// Axis-parallel bounds of a shape.
struct ShapeBounds
{
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
    double width() const { return max_x - min_x; }
    double height() const { return max_y - min_y; }
    bool is_finite() const
    {
        return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
    }
};

// The shape made valid as every stored outline is (the same repair as valid_polygon_shape); none
// for an empty result or a failure.
std::optional<Shape> repaired_shape(const Shape& shape);

// a less b, repaired; none when GEOS fails (a topology error among them). An empty result is an
// empty shape.
std::optional<Shape> shape_difference(const Shape& a, const Shape& b);

// Douglas-Peucker simplification that keeps rings from crossing or vanishing; none on failure, for
// a tolerance that is not a finite number of at least 0, for a shape reaching past 1e12 units, and
// for one with a coordinate or a step of nonzero size below 1e-100 (GEOS's index fails on them).
std::optional<Shape> simplify_preserve_topology(const Shape& shape, double tolerance);

// The same shape in GEOS's normal form: each ring turned one fixed way round and started at its
// least vertex, the parts and holes in a fixed order; none for an empty shape or on a failure.
std::optional<Shape> normalized_shape(const Shape& shape);

// The smallest-area enclosing rectangle, as GEOS gives it (a line or point for degenerate shapes).
std::optional<Shape> minimum_rotated_rectangle(const Shape& shape);

// The four corners of a shape's minimum rotated rectangle in ring order; none when the rectangle
// is missing, empty or not four-cornered.
std::optional<std::array<Point, 4>> minimum_rotated_rectangle_corners(const Shape& shape);

// Area centroid; none for an empty shape or a failure.
std::optional<Point> shape_centroid(const Shape& shape);

// None for an empty shape or a failure.
std::optional<ShapeBounds> shape_bounds(const Shape& shape);
// Works out now, on the calling thread, what GEOS would otherwise work out and keep the first time
// it reads the shape (the bounds of the shape and of each of its polygons and rings), so that
// several threads may then read the shape at once.
void settle_for_shared_reading(const Shape& shape);

// The length of every ring, holes included; 0 for an empty shape or a failure.
double shape_boundary_length(const Shape& shape);

// Distance from the shape to the point (0 inside it); none for an empty shape, a point that is not
// finite, or a failure.
std::optional<double> shape_distance_to_point(const Shape& shape, const Point& point);

// The shape grown (or shrunk) with the given joins and caps; none for an empty shape, a distance
// that is not finite or a failure.
std::optional<Shape> buffer_shape(const Shape& shape, double distance, const BufferOptions& options = {});

// The part of the shape inside the bounds, by GEOS's rectangle clip: far cheaper than a general
// intersection when the shape is large and the bounds small. None on failure.
std::optional<Shape> shape_clip_to_bounds(const Shape& shape, const ShapeBounds& bounds);

// The members of a multi-part shape, or the shape itself; nothing for an empty one.
std::vector<Shape> shape_parts(const Shape& shape);

// The Delaunay triangulation of the points (GEOS's), each triangle as three indexes into the list.
// Points at one position count once, as the first of them in the list. Empty for fewer than three
// distinct finite points, for points all on one line, or when GEOS fails.
std::vector<std::array<int, 3>> delaunay_triangles(const PointList& points);

// ---------------------------------------------------------------------------------------------
// Lines against shapes (GEOS)

// An open line through the points; none for fewer than two points or a coordinate that is not
// finite.
std::optional<Shape> line_shape(const PointList& points);

// The coordinates of every line string inside the shape, members of multi-lines and collections in
// turn; points and polygons give nothing. A shape's boundary gives one line per ring: the outer ring
// first, then its holes, then the rings of further polygons.
std::vector<PointList> shape_line_parts(const Shape& shape);

// The rings of a shape as lines; none for an empty shape or a failure.
std::optional<Shape> shape_boundary(const Shape& shape);

// The pieces of the open line that lie inside the shape or on its boundary, as line parts; none when
// the line has fewer than two finite points or the overlay fails.
std::optional<std::vector<PointList>> line_parts_in_shape(const Shape& shape, const PointList& line);

// GEOS's offset curve of the open line: left (towards (-dy, dx)) for a distance of 0 or more, right
// for a negative one, mitred joins, each line running the input's way. The result may have more or
// fewer points than the input, or several lines. None for unreadable input or a failure.
std::optional<std::vector<PointList>> offset_curve_lines(const PointList& points, double distance,
                                                         double mitre_limit = 5.0);

// A point guaranteed inside the shape (GEOS's point on surface); none for an empty shape or a
// failure.
std::optional<Point> shape_representative_point(const Shape& shape);

// Distance from the point to the shape's boundary (its rings, holes included), also from inside;
// none for an empty shape, a point that is not finite, or a failure.
std::optional<double> shape_boundary_distance(const Shape& shape, const Point& point);

// ---------------------------------------------------------------------------------------------
// Finish-layer geometry. pxpm is the scale in scene units per metre.

struct Direction
{
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Direction&, const Direction&) = default;
};

// The unit normal of p0-p1 towards the room: the left normal (-uy, ux) when a probe from the middle
// at max(offset + 0.025 m, 0.04 m, 4 px) along it lies in the room, else the right one when its
// probe does, else the one facing the room's representative point more (left on a tie). None for a
// segment of length 1e-9 or less, or on a failure.
std::optional<Direction> finish_layer_room_side_normal(const Point& p0, const Point& p1, const Shape& room,
                                                       std::optional<double> offset_px, double pxpm);

// The stretches of the segment of the first two wall points lying under boundary pieces that run
// within 16 degrees of it and near it, merged across small gaps, as two-point segments in order.
std::vector<PointList>
finish_layer_projected_room_boundary_parts(const PointList& wall_points,
                                           const std::vector<PointList>& boundary_parts,
                                           double boundary_tol_px, double pxpm);

// A segment of a measurement already accepted by the overlap check.
struct AcceptedSegment
{
    Point start;
    Point end;
    int id = 0;
};

struct OverlapRatio
{
    double ratio = 0.0;
    std::vector<int> hits;
};

// How much of the polyline lies on accepted segments running within 5 degrees of it and within
// max(3 px, min(0.06 m, 6 px)) of its line (0 to 1), and which ids gave it, ascending.
OverlapRatio polyline_overlap_ratio_with_hits(const PointList& points,
                                              const std::vector<AcceptedSegment>& accepted, double pxpm);

// The ids of accepted segments the polyline crosses (both in their middle 0.04 to 0.96) or touches
// in a T, at angles of 8 degrees or more, ascending. Segments whose end points meet within
// max(0.08 m, 8 px) (a corner join or a chain of layers) are no crossing.
std::vector<int> polyline_conflict_hit_ids(const PointList& points,
                                           const std::vector<AcceptedSegment>& accepted, double pxpm);

// ---------------------------------------------------------------------------------------------
// Room outlines. pxpm is the scale in scene units per metre; a scale of 0 or below switches every
// simplification off.

// What the plausibility test reads of a printed room label.
struct RoomLabelFacts
{
    QString name;
    // The area printed beside the name in m^2; 0 when none.
    double printed_area_m2 = 0.0;
    Point scene_center;
};

// Whether a filled outline can be the room the label names: its area agrees with the printed area,
// it is not too long or too sparse for it, and the label lies inside it or close by.
bool auto_room_polygon_plausible(const RoomLabelFacts& label, const PointList& points, double pxpm);

// Whether the corners between positions a and d of an outline (indices wrap around) are a recess or
// bump in one side: the side that ends at a, or the one that starts at d, runs along the chord a-d
// (within 3 degrees). A chord that meets neither cuts off a step or a corner of the room.
bool recess_lies_on_a_side(const PointList& outline, std::size_t a, std::size_t d);

// Replaces shallow two-corner recesses and bumps (door niches) in a side by their chord, then drops
// collinear corners.
PointList straighten_polygon_notches(const PointList& points, double pxpm, int max_iterations = 8);

// Cuts small bays of two to seven corners off an outline; never lets its area grow, nor exceed
// 1.01 x area_limit (so an area limit of 0 cuts nothing).
PointList straighten_room_cutout_protrusions(const PointList& points, double pxpm, double area_limit);

// The simplified outline by which an existing gross-area hole is recognised as a room's: notches
// straightened without growing the area by more than 2 %, then bays cut, then collinear corners gone.
PointList room_points_for_gross_cutout(const PointList& points, double pxpm);

// ---------------------------------------------------------------------------------------------
// Wall footprints: the plan shape of a wall, between rooms or between rooms and a gross outline.
// With a scale of 0 or below every function gives its empty result.

// One straight footprint strip described by its axis (the long side of its minimum rotated
// rectangle, pointing into the right half-plane), offset and extent.
struct WallFootprintDescriptor
{
    // The footprint measurement it came from, when any.
    std::optional<int> measurement_id;
    Shape shape;
    // Axis direction in [0, pi), its unit vector and the unit normal (-uy, ux).
    double angle = 0.0;
    double ux = 0.0;
    double uy = 0.0;
    double nx = 0.0;
    double ny = 0.0;
    // The centroid's offset along the normal, and the exterior ring's extent along the axis.
    double perp = 0.0;
    double start = 0.0;
    double end = 0.0;
    double width_px = 0.0;
    double width_m = 0.0;
    Point centroid;
};

// Splits an L-, T- or comb-shaped footprint into straight strips along its dominant direction (a grid
// through its own corners, covered cells joined into the longest runs, leftovers kept when they are
// wall-like). Falls back to the (simplified) shape alone; empty only for an empty or zero-area shape.
std::vector<Shape> wall_footprint_rectangles_from_shape(const Shape& shape, double pxpm);

// Area over the long side of the minimum rotated rectangle, in metres; 0 when it cannot be measured.
double wall_footprint_width_m(const Shape& shape, double pxpm);

// At least 0.002 m², a long side of 0.05 m or more and a thickness from 0.015 to 1.25 m.
bool wall_footprint_shape_plausible(const Shape& shape, double pxpm);
// The same test, for the footprint tool sets.
bool auto_wall_footprint_shape_plausible(const Shape& shape, double pxpm);

// The long side's direction in steps of 3 degrees, 0 to 60 (both horizontal); 0 when unknown.
int wall_footprint_angle_key(const Shape& shape);

// wall_footprint_width_m and, where that width is above 0, wall_footprint_angle_key (else 0), from
// one minimum rotated rectangle: the rectangle is the dear part of either, and the width buckets
// ask for both of every piece.
std::pair<double, int> wall_footprint_width_m_and_angle_key(const Shape& shape, double pxpm);

// None for a multi-polygon, a long side under 0.12 m or a thickness outside 0.025 to 1.5 m.
std::optional<WallFootprintDescriptor>
wall_footprint_descriptor_from_shape(const Shape& shape, double pxpm, std::optional<int> measurement_id = {});

// The rectangle along the descriptor's axis from start to end, centred on its offset, width_px wide
// (the descriptor's own width when none is given).
std::optional<Shape> wall_footprint_rect_from_descriptor(const WallFootprintDescriptor& descriptor,
                                                         double start, double end,
                                                         std::optional<double> width_px = {});

// Each shape cut to the gap and, with a room union, cleared of the rooms; parts of 0.002 m² or more.
std::vector<Shape> clip_wall_footprint_shapes_to_gap(const std::vector<Shape>& shapes, const Shape& gap,
                                                     const Shape* room_union, double pxpm);

// Each shape cleared of the union of the rooms, keeping parts of 0.002 m² or more that overlap the
// rooms by no more than max(1 unit², 2e-05 m²); the input unchanged without rooms or a scale.
std::vector<Shape> strict_clip_wall_footprints_outside_rooms(const std::vector<Shape>& shapes,
                                                             const std::vector<Shape>& room_shapes,
                                                             double pxpm);

// ---------------------------------------------------------------------------------------------
// Comparison keys

// True when both lists are non-empty, equally long and agree point by point within the tolerance.
bool points_match(const PointList& a, const PointList& b, double tolerance = 1.5);

// The first and last point rounded to one decimal, as (x, y) pairs sorted ascending; empty for
// fewer than two points. A segment gives the same ends in either direction.
std::vector<std::pair<double, double>> endpoint_segment_ends(const PointList& points);

template <class Owner> struct EndpointSegmentKey
{
    Owner owner;
    std::vector<std::pair<double, double>> ends;

    friend bool operator==(const EndpointSegmentKey&, const EndpointSegmentKey&) = default;
    // Spelled with < alone so that owners without a three-way comparison (QString) can key a map.
    friend bool operator<(const EndpointSegmentKey& a, const EndpointSegmentKey& b)
    {
        if (a.owner < b.owner)
            return true;
        if (b.owner < a.owner)
            return false;
        return a.ends < b.ends;
    }
};

template <class Owner> EndpointSegmentKey<Owner> endpoint_segment_key(const PointList& points, Owner owner)
{
    return {std::move(owner), endpoint_segment_ends(points)};
}

} // namespace kelvoran
