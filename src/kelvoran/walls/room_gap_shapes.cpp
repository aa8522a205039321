/*
 * Turns the empty space between room outlines into wall band polygons, then filters, measures and
 * completes such bands. Coordinates are drawing units and the scale `s` is units per metre, so
 * lengths are compared through `s` and areas through `s * s`. Candidates come either from solved
 * centre lines or from pairs of neighbouring rooms; the other public functions take polygon lists
 * and return a filtered, extended or measured result, so a caller can chain them. Geometry helpers
 * report failure by an empty optional, which skips the piece, hands back the input or gives no
 * result. No state is kept between calls.
 */
#include "kelvoran/walls/room_gap_shapes.h"

#include "kelvoran/walls/footprint_refinements.h"
#include "kelvoran/walls/footprint_shape_ops.h"
#include "kelvoran/walls/room_index.h"
#include "kelvoran/walls/footprint_strips.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace kelvoran::walls {

using footprint_ops::contact_length;
using footprint_ops::grown;
using footprint_ops::mitre_buffer;
using footprint_ops::repaired;
using footprint_ops::shape_distance;
using footprint_ops::united;

namespace {

// NaN fails the first comparison and infinity the second. With an unusable scale the functions
// that create shapes return nothing, while those that filter or extend a list return it unchanged.
bool usable(double s)
{
    return s > 0.0 && std::isfinite(s);
}

std::vector<ShapeBounds> boxes_of(const std::vector<Shape>& shapes)
{
    std::vector<ShapeBounds> out;
    out.reserve(shapes.size());
    // A shape without bounds gets an inverted box, minimum above maximum, instead of being
    // skipped. Box i must stay the box of shape i, because the indices that BoxIndex yields are
    // used directly on the shape list.
    for (const Shape& shape : shapes)
        out.push_back(shape_bounds(shape).value_or(ShapeBounds{1e300, 1e300, -1e300, -1e300}));
    return out;
}

// a less the part of `all` near it: the same shape as a less all, without overlaying the whole page.
std::optional<Shape> minus_near(const Shape& a, const Shape& all)
{
    if (all.is_empty())
        return repaired(a);
    const std::optional<ShapeBounds> box = shape_bounds(a);
    if (!box)
        return std::nullopt;
    // The clip box is one unit larger than the bounds of `a`, so the edges made by clipping lie
    // off the outline of `a` and leave no mark in the difference.
    const std::optional<Shape> near = shape_clip_to_bounds(all, grown(*box, 1.0));
    if (!near)
        return std::nullopt;
    if (near->is_empty())
        return repaired(a);
    const std::optional<Shape> rest = shape_difference(a, *near);
    if (!rest)
        return std::nullopt;
    return repaired(*rest);
}

// External and unusable rooms are dropped here, so positions in the result do not match positions
// in `rooms`.
std::vector<Shape> non_external_room_shapes(const std::vector<FootprintGapRoom>& rooms)
{
    std::vector<Shape> out;
    for (const FootprintGapRoom& room : rooms) {
        if (room.external)
            continue;
        std::optional<Shape> shape = footprint_gap_room_shape(room.area);
        if (shape && !shape->is_empty() && shape->area() > 0.0)
            out.push_back(std::move(*shape));
    }
    return out;
}

// True for a single polygon only: points, lines and collections left over from a difference or
// intersection are turned away.
bool has_outer_ring(const Shape& shape)
{
    return shape.type() == Shape::Type::Polygon;
}

// Parts of the union of `collected`, or the collected parts themselves when the union fails.
std::vector<Shape> reunited_parts(const std::vector<Shape>& collected)
{
    const std::optional<Shape> all = united(collected);
    if (!all || all->is_empty())
        return collected;
    return shape_parts(*all);
}

// The convex hull of the outer rings of two rooms (monotone chain); none when it is degenerate.
std::optional<Shape> pair_hull(const Shape& a, const Shape& b)
{
    PointList points;
    for (const Shape* shape : {&a, &b})
        for (const Polygon& polygon : shape->polygons())
            points.insert(points.end(), polygon.shell.begin(), polygon.shell.end());
    // The chain needs its points ordered by x and then y; both passes below rely on it.
    std::sort(points.begin(), points.end(), [](const Point& p, const Point& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
    if (points.size() < 3)
        return std::nullopt;
    auto turn = [](const Point& o, const Point& p, const Point& q) {
        // Positive for a left turn: (0,0), (1,0), (1,1) gives 1 * 1 - 0 * 1 = 1. Zero means the
        // three points are in line or two coincide.
        return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
    };
    // Each of the two passes adds at most one entry per point, so twice the point count is enough
    // room.
    PointList hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Popping on zero as well as on right turns removes collinear and repeated points, so
        // closed rings that repeat their first point do no harm.
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    // The way back starts at the last but one point, since the last already ends the lower chain.
    // The bound `t` keeps this pass from popping anything of that finished chain.
    for (std::size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && turn(hull[k - 2], hull[k - 1], points[i - 1]) <= 0)
            --k;
        hull[k++] = points[i - 1];
    }
    // The second pass ends on the starting point again, so the last entry is dropped. The unit
    // square leaves k at 5 and a hull of 4 points.
    hull.resize(k > 0 ? k - 1 : 0);
    return valid_polygon_shape(hull);
}

// The descriptor holds positions along its direction and one sideways offset. With direction
// (1,0), normal (0,1), start 10, end 50 and perp 7 the ends are (10,7) and (50,7).
Point centre_point(const WallFootprintDescriptor& d, bool at_end)
{
    const double t = at_end ? d.end : d.start;
    return {d.ux * t + d.nx * d.perp, d.uy * t + d.ny * d.perp};
}

} // namespace

std::optional<Shape> footprint_gap_room_shape(const RoomArea& room)
{
    if (!room_area_usable(room))
        return std::nullopt;
    Polygon polygon{room.points, {}};
    // A hole of fewer than three points encloses nothing and is left out, without giving up the
    // room.
    for (const PointList& hole : room.holes) {
        if (hole.size() >= 3)
            polygon.holes.push_back(hole);
    }
    std::optional<Shape> shape = valid_polygon_shape(polygon);
    if (!shape || shape->is_empty())
        return std::nullopt;
    return shape;
}

// Solves centre lines for the gaps between rooms and widens each into a band. External rooms take
// part here too, as only their area is passed on, and the bands are not merged or deduplicated, so
// they may overlap.
std::vector<Shape> wall_footprint_shapes_from_room_gap_segments(const std::vector<FootprintGapRoom>& rooms, double s)
{
    if (!usable(s) || rooms.empty())
        return {};
    RoomGapInput input;
    input.scale = s;
    for (const FootprintGapRoom& room : rooms)
        input.rooms.push_back(room.area);
    const RoomGapResult solved = wall_segments_from_room_area_gaps(input);
    // At a scale of 100 this is 8 units; below 75 the fixed 6 takes over, so coarse drawings do
    // not yield tiny stubs.
    const double shortest = std::max(0.08 * s, 6.0);
    std::vector<Shape> out;
    for (const WallSegment& record : solved.segments) {
        if (record.points.size() < 2 || record.footprint_m < 0.025 || record.footprint_m > 1.2)
            continue;
        const Point& a = record.points[0];
        const Point& b = record.points[1];
        // Written as a negated comparison so that a NaN length is rejected too.
        if (!(std::hypot(b.x - a.x, b.y - a.y) >= shortest))
            continue;
        const std::optional<Shape> line = polyline_shape(PointList{a, b});
        if (!line)
            continue;
        // The buffer reaches out to both sides, hence the half: a 0.2 m wall at scale 100 is grown
        // by 10 units and becomes 20 wide.
        const std::optional<Shape> band = mitre_buffer(*line, record.footprint_m * s / 2.0);
        if (!band)
            continue;
        for (Shape& part : shape_parts(*band)) {
            if (part.area() >= 0.002 * s * s && wall_footprint_shape_plausible(part, s))
                out.push_back(std::move(part));
        }
    }
    return out;
}

// Finds walls as the space two neighbouring rooms share. At scale 100, take rooms spanning x 0 to
// 400 and 420 to 800, both y 0 to 300. Grown by 75 they overlap over x 345 to 475 and y -75 to
// 375; the hull cuts that to y 0 to 300, and removing the rooms leaves x 400 to 420, a band 0.2 m
// wide that touches both.
std::vector<Shape> wall_footprint_shapes_from_room_pair_gaps(const std::vector<FootprintGapRoom>& rooms, double s)
{
    if (!usable(s) || rooms.size() < 2)
        return {};
    std::vector<Shape> polygons = non_external_room_shapes(rooms);
    if (polygons.size() < 2)
        return {};
    const std::optional<Shape> room_union = united(polygons);
    if (!room_union || room_union->is_empty())
        return {};
    // The fixed second values keep the limits workable at small scales. At scale 100 the four
    // limits are 75, 1.8, 8 and 10; at scale 20 they are 18, 1.5, 5 and 3.
    const double search = std::max(0.75 * s, 18.0);
    const double near_tol = std::max(0.018 * s, 1.5);
    const double shortest = std::max(0.08 * s, 5.0);
    const double smallest = std::max(0.001 * s * s, 3.0);

    // A failed distance counts as no contact, so the part is then dropped by the length test.
    auto contact = [&](const Shape& part, const Shape& room) {
        const std::optional<double> apart = shape_distance(part, room);
        if (!apart || *apart > near_tol)
            return 0.0;
        return contact_length(part, room, near_tol);
    };
    const std::vector<ShapeBounds> boxes = boxes_of(polygons);
    const BoxIndex grid(boxes);
    // Filled on first use, since a room may have several neighbours. The vector has its full size
    // from the start and must not be resized: the loop holds a reference to one entry while the
    // other is being filled. A failed buffer is stored as an empty shape, so it is not tried again
    // and the emptiness check skips the pair.
    std::vector<std::optional<Shape>> grown_rooms(polygons.size());
    auto grown_room = [&](std::size_t i) -> const std::optional<Shape>& {
        if (!grown_rooms[i])
            grown_rooms[i] = mitre_buffer(polygons[i], search).value_or(Shape{});
        return grown_rooms[i];
    };
    std::vector<Shape> collected;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        // The grid only compares boxes, so the true distance is still tested. Taking only j above
        // i handles each pair once and never a room with itself.
        for (std::size_t j : grid.near(grown(boxes[i], search))) {
            if (j <= i)
                continue;
            const std::optional<double> apart = shape_distance(polygons[i], polygons[j]);
            if (!apart || *apart > search)
                continue;
            const std::optional<Shape>& gi = grown_room(i);
            const std::optional<Shape>& gj = grown_room(j);
            if (!gi || !gj || gi->is_empty() || gj->is_empty())
                continue;
            std::optional<Shape> common = shape_intersection(*gi, *gj);
            if (!common || common->is_empty())
                continue;
            // The space both grown rooms reach also wraps round the ends of the gap; the wall lies
            // only between the two rooms, inside their common hull.
            const std::optional<Shape> hull = pair_hull(polygons[i], polygons[j]);
            if (!hull)
                continue;
            common = shape_intersection(*common, *hull);
            if (!common || common->is_empty())
                continue;
            // All rooms are removed, not just these two, so a third room lying in between cuts the
            // gap into parts that must each pass the contact test on their own.
            const std::optional<Shape> gap = minus_near(*common, *room_union);
            if (!gap)
                continue;
            for (Shape& part : shape_parts(*gap)) {
                if (part.area() < smallest || !has_outer_ring(part))
                    continue;
                const double w = wall_footprint_width_m(part, s);
                if (w < 0.025 || w > 0.65)
                    continue;
                // Contact with both rooms is required; a sliver lying along one of them only is no
                // wall between them.
                if (contact(part, polygons[i]) >= shortest && contact(part, polygons[j]) >= shortest)
                    collected.push_back(std::move(part));
            }
        }
    }
    if (collected.empty())
        return {};
    std::vector<Shape> parts;
    // Joining parts from different pairs can make a shape wider or differently formed than its
    // pieces, so area, ring and width are tested again on the joined result.
    for (Shape& part : reunited_parts(collected)) {
        if (part.area() < smallest || !has_outer_ring(part))
            continue;
        const double w = wall_footprint_width_m(part, s);
        if (w >= 0.025 && w <= 0.65)
            parts.push_back(std::move(part));
    }
    return dedupe_wall_footprint_overlaps(parts, s);
}

// Keeps the pieces of `polygons` lying outside the rooms that touch at least two rooms or, with
// `include_exterior`, one room and the gross area. Without rooms or a usable scale there is
// nothing to judge by and the input comes back as it was; when the test does run and no piece
// passes, the result is empty.
std::vector<Shape> room_gap_wall_footprints_only(const std::vector<Shape>& polygons,
                                                 const std::vector<Shape>& room_polygons, double s,
                                                 const std::vector<Shape>& gross_polygons, bool include_exterior)
{
    if (polygons.empty() || room_polygons.empty() || !usable(s))
        return polygons;
    std::vector<Shape> rooms;
    for (const Shape& room : room_polygons) {
        std::optional<Shape> r = repaired(room);
        if (r && !r->is_empty())
            rooms.push_back(std::move(*r));
    }
    if (rooms.empty())
        return polygons;
    const std::optional<Shape> room_union = united(rooms);
    if (!room_union || room_union->is_empty())
        return polygons;
    // Stays unset when exterior walls are not wanted, or when the gross shapes are absent, empty
    // or cannot be united. The exterior test then fails and only the two-room rule applies.
    std::optional<Shape> gross_union;
    if (include_exterior && !gross_polygons.empty()) {
        std::vector<Shape> gross;
        for (const Shape& g : gross_polygons) {
            std::optional<Shape> r = repaired(g);
            if (r && !r->is_empty())
                gross.push_back(std::move(*r));
        }
        gross_union = united(gross);
        if (gross_union && gross_union->is_empty())
            gross_union.reset();
    }
    // At scale 100 the limits are 1.8, 5 and 5: shorter contacts and smaller pieces are accepted
    // here than when gaps are first built from room pairs.
    const double near_tol = std::max(0.018 * s, 1.5);
    const double shortest = std::max(0.05 * s, 4.0);
    const double smallest = std::max(0.0005 * s * s, 2.0);
    const std::vector<ShapeBounds> boxes = boxes_of(rooms);
    const BoxIndex grid(boxes);

    std::vector<Shape> kept;
    for (const Shape& polygon : polygons) {
        const std::optional<Shape> outside = minus_near(polygon, *room_union);
        if (!outside)
            continue;
        for (Shape& part : shape_parts(*outside)) {
            if (part.area() < smallest || !has_outer_ring(part))
                continue;
            const std::optional<ShapeBounds> box = shape_bounds(part);
            if (!box)
                continue;
            int contacts = 0;
            // The box is grown by the same tolerance as the distance test, so a room near enough
            // to count is not missed by the grid.
            for (std::size_t r : grid.near(grown(*box, near_tol))) {
                const std::optional<double> apart = shape_distance(part, rooms[r]);
                if (!apart || *apart > near_tol)
                    continue;
                if (contact_length(part, rooms[r], near_tol) >= shortest)
                    ++contacts;
                // Two contacts already settle the decision below, so further rooms need not be
                // measured.
                if (contacts >= 2)
                    break;
            }
            const bool exterior = include_exterior && gross_union &&
                                  contact_length(part, *gross_union, near_tol) >= shortest;
            if (contacts >= 2 || (include_exterior && contacts == 1 && exterior))
                kept.push_back(std::move(part));
        }
    }
    if (kept.empty())
        return {};
    // Pieces are joined so that a wall supplied in overlapping polygons comes out once. Contacts
    // are not counted again, since each piece has already passed.
    std::vector<Shape> parts;
    for (Shape& part : reunited_parts(kept)) {
        if (part.area() >= smallest && has_outer_ring(part))
            parts.push_back(std::move(part));
    }
    return dedupe_wall_footprint_overlaps(parts, s);
}

// Compares gross area less rooms with the footprints. At scale 100, a gross area of 100 m2 with 90
// m2 of rooms inside leaves 10 m2 expected; footprints covering 8 m2 of that give 2 m2 missing and
// no overlap. A failed union or difference yields no balance instead of a partly filled one.
std::optional<FootprintBalance> wall_footprint_balance_from_shapes(const std::vector<FootprintGapRoom>& rooms,
                                                                   const std::vector<Shape>& gross_shells,
                                                                   const std::vector<Shape>& footprints, double s)
{
    if (gross_shells.empty() || !usable(s))
        return std::nullopt;
    std::vector<Shape> footprint_list;
    for (const Shape& f : footprints) {
        if (!f.is_empty())
            footprint_list.push_back(f);
    }
    const std::optional<Shape> gross = united(gross_shells);
    const std::optional<Shape> room_union = united(non_external_room_shapes(rooms));
    const std::optional<Shape> footprint_union = united(footprint_list);
    if (!gross || !room_union || !footprint_union)
        return std::nullopt;
    FootprintBalance out;
    // Areas are in square units, so they are divided by the scale squared: 10000 square units at
    // scale 100 are 1 m2.
    const double s2 = s * s;
    out.gross_m2 = gross->area() / s2;
    out.rooms_m2 = room_union->area() / s2;
    out.footprints_m2 = footprint_union->area() / s2;
    if (!gross->is_empty()) {
        std::optional<Shape> expected = *gross;
        if (!room_union->is_empty()) {
            expected = shape_difference(*gross, *room_union);
            if (!expected)
                return std::nullopt;
            expected = repaired(*expected);
            if (!expected)
                return std::nullopt;
        }
        if (!footprint_union->is_empty()) {
            const std::optional<Shape> missing = shape_difference(*expected, *footprint_union);
            if (!missing)
                return std::nullopt;
            out.missing_m2 = repaired(*missing).value_or(Shape{}).area() / s2;
            if (!room_union->is_empty()) {
                const std::optional<Shape> over = shape_intersection(*footprint_union, *room_union);
                if (!over)
                    return std::nullopt;
                out.room_overlap_m2 = over->area() / s2;
            }
        } else {
            // With no footprints the whole expected wall area is missing, and the overlap keeps
            // its initial value.
            out.missing_m2 = expected->area() / s2;
        }
    }
    return out;
}

// Adds small connector shapes where the centre-line ends of two bands of similar width nearly meet
// at a right angle. The given polygons are returned untouched and first, with the connectors after
// them. Polygons that yield no descriptor are not bridged but stay in the result.
std::vector<Shape> bridge_wall_footprint_corners(const std::vector<Shape>& polygons, double s)
{
    if (polygons.size() < 2 || !usable(s))
        return polygons;
    std::vector<WallFootprintDescriptor> descriptors;
    for (const Shape& polygon : polygons) {
        if (std::optional<WallFootprintDescriptor> d = wall_footprint_descriptor_from_shape(polygon, s))
            descriptors.push_back(std::move(*d));
    }
    if (descriptors.size() < 2)
        return polygons;
    // Only pairs whose centre-line ends lie within the largest end gap can meet: the ends go in a grid.
    std::vector<ShapeBounds> end_boxes;
    // Each descriptor adds exactly two point-sized boxes, start and then end. The lookup below
    // depends on this: box e belongs to descriptor e / 2, so boxes 6 and 7 are both descriptor 3.
    for (const WallFootprintDescriptor& d : descriptors) {
        for (bool at_end : {false, true}) {
            const Point p = centre_point(d, at_end);
            end_boxes.push_back({p.x, p.y, p.x, p.y});
        }
    }
    const BoxIndex ends(end_boxes);
    std::set<std::pair<std::size_t, std::size_t>> candidates;
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        // The later gap limit uses the narrower width of the pair, so a reach from either band's
        // own width covers it. For widths of 20 and 24 at scale 100 the limit is 27 and the
        // reaches are 27 and 32.4. The tiny surplus absorbs rounding.
        const double reach = std::max(1.35 * descriptors[i].width_px, 0.1 * s) * (1.0 + 1e-9) + 1e-9;
        for (bool at_end : {false, true}) {
            const Point p = centre_point(descriptors[i], at_end);
            for (std::size_t e : ends.near({p.x - reach, p.y - reach, p.x + reach, p.y + reach})) {
                const std::size_t j = e / 2;
                // Storing the smaller index first makes a pair found from both sides one entry.
                // The sorted set also fixes the order of work, which matters because later
                // connectors are trimmed by earlier ones.
                if (j != i)
                    candidates.insert({std::min(i, j), std::max(i, j)});
            }
        }
    }
    std::vector<Shape> connectors;
    std::vector<ShapeBounds> connector_boxes;
    for (const auto& [i, j] : candidates) {
        // The cap is checked between pairs, and one pair may add several parts, so the final count
        // can go slightly past it.
        if (connectors.size() >= 240)
            break;
        const WallFootprintDescriptor& a = descriptors[i];
        const WallFootprintDescriptor& b = descriptors[j];
        // Directions must be within 9 degrees of a right angle; bands that run on in line are not
        // joined here.
        if (std::abs(angle_diff_pi(a.angle, b.angle) - std::numbers::pi / 2.0) > 9.0 * std::numbers::pi / 180.0)
            continue;
        // The narrower band must have at least three quarters of the wider one's width: 0.16 m
        // against 0.2 m passes, 0.14 m does not. The small constant guards against division by
        // zero.
        if (std::min(a.width_m, b.width_m) / std::max(std::max(a.width_m, b.width_m), 1e-12) < 0.75)
            continue;
        const double w = std::min(a.width_px, b.width_px);
        const double largest_gap = std::max(1.35 * w, 0.1 * s);
        std::optional<std::pair<Point, Point>> best;
        double best_d = 0.0;
        // Tries all four pairings of ends and keeps the closest one within the limit, so a pair of
        // bands is bridged at one corner at most.
        for (auto [ea, eb] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
            const Point pa = centre_point(a, ea);
            const Point pb = centre_point(b, eb);
            const double d = std::hypot(pa.x - pb.x, pa.y - pb.y);
            if (d > largest_gap)
                continue;
            if (!best || d < best_d) {
                best = std::pair{pa, pb};
                best_d = d;
            }
        }
        if (!best)
            continue;
        std::optional<Shape> connector;
        // Slightly more than half the width, so the connector overlaps the band edges instead of
        // just meeting them: a width of 20 gives 23.2.
        const double half = 0.58 * w;
        // Ends that practically coincide give no line worth buffering, so a square along the x and
        // y axes is set on the first end instead.
        if (best_d <= 0.01 * s) {
            const Point c = best->first;
            connector = valid_polygon_shape(
                PointList{{c.x - half, c.y - half}, {c.x + half, c.y - half}, {c.x + half, c.y + half}, {c.x - half, c.y + half}});
        } else if (const std::optional<Shape> line = polyline_shape(PointList{best->first, best->second})) {
            connector = mitre_buffer(*line, half);
        }
        if (!connector || connector->is_empty() || connector->area() < 0.001 * s * s)
            continue;
        // Only the connectors whose boxes meet this one can take anything from it.
        const std::optional<ShapeBounds> box = shape_bounds(*connector);
        std::vector<Shape> near_connectors;
        for (std::size_t k = 0; k < connectors.size(); ++k) {
            if (box && footprint_ops::bounds_meet(connector_boxes[k], *box, 0.0))
                near_connectors.push_back(connectors[k]);
        }
        // Whatever earlier connectors cover is taken away, so connectors do not overlap one
        // another. If that cover cannot be built, this connector is dropped.
        std::optional<Shape> rest = connector;
        if (!near_connectors.empty()) {
            const std::optional<Shape> cover = united(near_connectors);
            if (!cover)
                continue;
            rest = shape_difference(*connector, *cover);
        }
        if (!rest)
            continue;
        rest = repaired(*rest);
        if (!rest)
            continue;
        // Leaves room for the extra width given above: two 0.2 m bands allow 0.26 m, and their
        // connector measures 0.232 m.
        const double widest = std::max(a.width_m, b.width_m) + 0.06;
        for (Shape& part : shape_parts(*rest)) {
            if (part.area() >= 0.001 * s * s && wall_footprint_width_m(part, s) <= widest) {
                // The box has to be taken before the part is moved from. Both vectors grow
                // together, because the trimming step looks up boxes and connectors by the same
                // index.
                connector_boxes.push_back(shape_bounds(part).value_or(ShapeBounds{}));
                connectors.push_back(std::move(part));
            }
        }
    }
    if (connectors.empty())
        return polygons;
    std::vector<Shape> out = polygons;
    out.insert(out.end(), connectors.begin(), connectors.end());
    return out;
}

// Appends wall pieces for the parts of `residual` that `polygons` do not cover. The given polygons
// are kept in front, unchanged, and any failed step returns just them.
std::vector<Shape> add_missing_wall_footprint_residual_parts(const Shape& residual, const std::vector<Shape>& polygons,
                                                             double s)
{
    if (residual.is_empty() || !usable(s))
        return polygons;
    std::optional<Shape> covered;
    if (!polygons.empty())
        covered = united(polygons);
    std::optional<Shape> missing;
    // If the union of the polygons fails or is empty, the whole residual is treated as uncovered.
    if (covered && !covered->is_empty())
        missing = shape_difference(residual, *covered);
    else
        missing = residual;
    if (!missing)
        return polygons;
    missing = repaired(*missing);
    if (!missing)
        return polygons;
    std::vector<Shape> out = polygons;
    for (const Shape& member : shape_parts(*missing)) {
        if (member.area() < 0.002 * s * s)
            continue;
        // The methods are tried in a fixed order, and a later one runs only if those before it
        // returned nothing. The choice is made before the size filter below, so candidates
        // rejected there do not bring in the next method. The part itself is the last resort, and
        // only if it passes as a wall shape.
        std::vector<Shape> candidates = wall_footprint_width_bucket_shapes(member, s);
        if (candidates.empty())
            candidates = wall_footprint_strips_from_shape(member, s);
        if (candidates.empty())
            candidates = wall_footprint_rectangles_from_shape(member, s);
        if (candidates.empty() && is_auto_wall_footprint_shape(member, s))
            candidates.push_back(member);
        for (const Shape& candidate : candidates) {
            for (Shape& part : shape_parts(candidate)) {
                const double w = wall_footprint_width_m(part, s);
                if (part.area() >= 0.002 * s * s && w >= 0.015 && w <= 1.25)
                    out.push_back(std::move(part));
            }
        }
    }
    return out;
}

// Keeps the members that touch at least two rooms. Members are neither cut against the rooms nor
// merged, so those kept come out whole; without rooms or a usable scale the input is returned as
// given.
std::vector<Shape> interior_wall_gap_shapes_only(const std::vector<Shape>& polygons,
                                                 const std::vector<Shape>& room_polygons, double s)
{
    if (room_polygons.empty() || !usable(s))
        return polygons;
    const double near_tol = std::max(0.025 * s, 2.0);
    const double shortest = std::max(0.05 * s, 4.0);
    std::vector<Shape> out;
    for (const Shape& polygon : polygons) {
        for (Shape& member : shape_parts(polygon)) {
            if (member.is_empty())
                continue;
            const std::optional<Shape> edge = shape_boundary(member);
            int contacts = 0;
            for (const Shape& room : room_polygons) {
                const std::optional<double> apart = shape_distance(member, room);
                if (!apart || *apart > near_tol)
                    continue;
                // Contact is either a long enough stretch of shared outline or an outline within
                // the tolerance of the room. The second covers edges that run side by side without
                // coinciding, such as 2 units apart at scale 100, where the tolerance is 2.5.
                // Without a boundary the member gets no contacts.
                bool touches = false;
                if (edge) {
                    if (const std::optional<Shape> room_edge = shape_boundary(room)) {
                        if (const std::optional<Shape> shared = shape_intersection(*edge, *room_edge))
                            touches = shape_boundary_length(*shared) >= shortest;
                    }
                    if (!touches) {
                        const std::optional<double> edge_apart = shape_distance(*edge, room);
                        touches = edge_apart && *edge_apart <= near_tol;
                    }
                }
                // The loop must stop here: the member has been moved away, and a further room
                // would read it again or add it twice.
                if (touches && ++contacts >= 2) {
                    out.push_back(std::move(member));
                    break;
                }
            }
        }
    }
    return out;
}

} // namespace kelvoran::walls
