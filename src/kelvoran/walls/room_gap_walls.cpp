/*
 * Derives straight wall segments from the strips of floor left between rooms. Edges of different
 * rooms that run nearly parallel and face each other across a gap give centre lines, which
 * PairSearch collects while dropping repeats and lines running through a room; a second source is
 * the area of a perimeter that its rooms leave uncovered. wall_segments_from_room_area_gaps runs
 * both sources and then a fixed series of clean-up passes. Their order matters, because passes
 * that move or widen walls are followed by another test against the room polygons. Lengths and
 * offsets are in scene units, while footprint_m is in metres, with the scale converting between
 * them.
 */
#include "kelvoran/walls/room_gap_walls.h"

#include "kelvoran/items/item_kinds.h"
#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/room_index.h"
#include "kelvoran/walls/room_wall_outlines.h"
#include "kelvoran/walls/wall_junctions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

namespace kelvoran::walls {

namespace {

constexpr double kCoordinateLimit = 1e9;
// The most a width to the whole centimetre adds.
constexpr double kWidthRoundingM = 0.005;

// A null flag means the run cannot be cancelled. Relaxed order is enough because the flag is read
// on its own and no other data is published through it.
bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

struct Bounds
{
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
    bool meets(const Bounds& o) const
    {
        return !(max_x < o.min_x || o.max_x < min_x || max_y < o.min_y || o.max_y < min_y);
    }
};

// Starts from points[0], so the list must not be empty.
Bounds bounds_of(const PointList& points)
{
    Bounds b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        b.min_x = std::min(b.min_x, p.x);
        b.min_y = std::min(b.min_y, p.y);
        b.max_x = std::max(b.max_x, p.x);
        b.max_y = std::max(b.max_y, p.y);
    }
    return b;
}

// Unlike the edge search, which reads the outer outline alone, this keeps the holes, so floor
// inside a hole does not count as room area. The negated comparison also turns away an area that
// is not a number.
std::optional<Shape> room_shape(const RoomArea& room)
{
    std::optional<Shape> shape = valid_polygon_shape(Polygon{room.points, room.holes});
    if (!shape || shape->is_empty() || !(shape->area() > 0.0))
        return std::nullopt;
    return shape;
}

// One straight side of a room, stored as an extent from start to end along its frame's direction
// and an offset across it. room is the index in the input list and decides whether two edges
// belong to the same room, so rooms sharing an id are still told apart; room_id is what ends up in
// the record. centroid_side is 1 when the room's centroid lies towards the frame's normal,
// otherwise -1.
struct RoomEdge
{
    LineFrame frame;
    double start = 0.0;
    double end = 0.0;
    int room_id = 0;
    std::size_t room = 0;
    int centroid_side = 1;
    int bucket = 0;
};

// The remainder of a negative number is negative in C++, hence the second step: -2 gives 178, and
// 181 gives 1. Neighbouring directions therefore stay neighbours across the end of the range.
int bucket_of(int key)
{
    return ((key % 180) + 180) % 180;
}

// An empty set means no restriction, not that every direction is refused.
bool key_allowed(int key, const std::set<int>& allowed)
{
    if (allowed.empty())
        return true;
    return std::any_of(allowed.begin(), allowed.end(),
                       [key](int k) { return angle_key_distance(key, k) <= 2; });
}

// Points of the boundary pool by grid cell.
class PointGrid
{
public:
    PointGrid(const PointList& points, double cell)
        : points_(points)
        , cell_(cell)
    {
        for (std::size_t i = 0; i < points.size(); ++i)
            cells_[key(cell_of(points[i].x), cell_of(points[i].y))].push_back(i);
    }
    // Hands over the points of every cell the box touches, or the whole pool on the fallback path,
    // so the callback has to make its own exact test. The order of the points also differs between
    // the two paths, and callers must not depend on it.
    template <class F> void visit(const Bounds& b, F&& f) const
    {
        const long long x0 = cell_of(b.min_x), x1 = cell_of(b.max_x);
        const long long y0 = cell_of(b.min_y), y1 = cell_of(b.max_y);
        const double span = (static_cast<double>(x1) - static_cast<double>(x0) + 1.0) *
                            (static_cast<double>(y1) - static_cast<double>(y0) + 1.0);
        // A long sloping edge has a box of mostly empty cells. Once the box spans more than four
        // times the occupied cells plus 16, a plain scan is used: with 100 occupied cells that is
        // above 416. The span is computed in doubles so that huge extents cannot overflow it.
        if (plain_neighbour_search() || span > static_cast<double>(cells_.size()) * 4.0 + 16.0) {
            for (const Point& p : points_)
                f(p);
            return;
        }
        for (long long x = x0; x <= x1; ++x)
            for (long long y = y0; y <= y1; ++y) {
                auto it = cells_.find(key(x, y));
                if (it == cells_.end())
                    continue;
                for (std::size_t i : it->second)
                    f(points_[i]);
            }
    }

private:
    long long cell_of(double v) const
    {
        // The clamp keeps the conversion to an integer defined for extreme coordinates.
        return static_cast<long long>(std::floor(std::clamp(v / cell_, -1e12, 1e12)));
    }
    // Packs x into the upper and y into the lower 32 bits. Keys are distinct as long as cell
    // numbers fit in 32 bits, which the coordinate limit of 1e9 and a cell of at least 1 unit
    // provide for.
    static std::uint64_t key(long long x, long long y)
    {
        return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint64_t>(y & 0xffffffffLL);
    }
    // Held by reference, with the cells storing indices into it, so the list must outlive the grid
    // and stay unchanged.
    const PointList& points_;
    double cell_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
};

using SeenKey = std::tuple<long long, long long, long long, long long>;

// Working state of one search: the limits in scene units, the rooms pulled in by shrink, and the
// records accepted so far with their rounded end points. It is filled by position, so the order of
// the fields is part of its use. shrunk_index must be set before inside_room or offer is called.
struct PairSearch
{
    double scale;
    double tol;
    double line_tol;
    double min_length;
    double max_gap;
    double shrink;
    std::vector<Shape> shrunk;
    std::optional<RoomIndex> shrunk_index;
    std::set<SeenKey> seen;
    WallSegments records;

    // Tells whether the line runs through a single shrunk room for a relevant length; lengths in
    // different rooms are not added up. With no rooms the answer is false, while a line without
    // length counts as inside, so that offer drops it.
    bool inside_room(const Point& p1, const Point& p2) const
    {
        const double length = dist(p1, p2);
        if (shrunk_index->empty())
            return false;
        if (!(length > 1e-6))
            return true;
        const ShapeBounds probe{std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::max(p1.x, p2.x),
                                std::max(p1.y, p2.y)};
        // At 100 units per metre a line of 200 units needs max(8, 6, 24) = 24 units inside one
        // room to be refused, while one of 40 units needs 8. The relative part lets a long wall
        // clip a room's corner.
        const double need = std::max({0.08 * scale, 6.0, 0.12 * length});
        for (const Shape* room : shrunk_index->near(probe)) {
            const std::optional<double> inside = polyline_length_inside(*room, {p1, p2});
            if (inside && *inside >= need)
                return true;
        }
        return false;
    }

    // Places the record midway between the two edges, in the frame of e. With offsets 0 and 12 at
    // 100 units per metre, the centre line lies at 6 and the width is 0.12 m. other_offset must
    // already be expressed in the frame of e, as in_frame returns it.
    void offer(const RoomEdge& e, const RoomEdge& other, double start, double end, double other_offset)
    {
        const double g = other_offset - e.frame.offset;
        const double c = (e.frame.offset + other_offset) / 2.0;
        const Point p1{start * e.frame.ux + c * e.frame.nx, start * e.frame.uy + c * e.frame.ny};
        const Point p2{end * e.frame.ux + c * e.frame.nx, end * e.frame.uy + c * e.frame.ny};
        const SeenKey key{round_key(p1.x / tol), round_key(p1.y / tol), round_key(p2.x / tol),
                          round_key(p2.y / tol)};
        // The same wall is also found from the other room's edge and may then run the other way,
        // so both directions are looked up.
        const SeenKey reversed{std::get<2>(key), std::get<3>(key), std::get<0>(key), std::get<1>(key)};
        if (seen.count(key) || seen.count(reversed))
            return;
        if (inside_room(p1, p2))
            return;
        // Entered after the room test, so a refused line leaves no key behind that could block a
        // neighbouring one rounding to the same ends.
        seen.insert(key);
        WallSegment record;
        record.points = {p1, p2};
        record.room_ids = {std::min(e.room_id, other.room_id), std::max(e.room_id, other.room_id)};
        record.kind = QStringLiteral("shared");
        record.footprint_m = std::abs(g) / scale;
        records.push_back(std::move(record));
    }
};

// The candidate's extent and offset in the frame of the edge (their directions may be opposite
// when the keys lie at the two ends of the range).
struct InFrame
{
    double start;
    double end;
    double offset;
};

InFrame in_frame(const RoomEdge& e, const RoomEdge& f)
{
    const bool same = e.frame.ux * f.frame.ux + e.frame.uy * f.frame.uy >= 0.0;
    if (same)
        return {f.start, f.end, f.frame.offset};
    // Reversing a direction negates positions along and across it, and also swaps which end comes
    // first: an extent of 10 to 40 at offset -7 becomes -40 to -10 at offset 7.
    return {-f.end, -f.start, -f.frame.offset};
}

// Keeps the records whose footprint lies over the rooms by at most a thousandth of its own area. A
// record whose footprint or overlap cannot be computed is dropped as well. The records that pass
// come back unchanged and in their order, since the reduced width serves the test alone.
WallSegments free_gap_filter(const WallSegments& segments, const RoomIndex& rooms, double scale)
{
    WallSegments out;
    for (const WallSegment& record : segments) {
        // A chained wall carries its width to the whole centimetre, up to 5 mm more than its gap:
        // that rounding is no reason to say it stands over the rooms.
        WallSegment probe = record;
        // A width of 0.12 m is tested as 0.115 m. For very thin walls the half takes over, so
        // 0.008 m is tested as 0.004 m and the width never reaches zero through the deduction.
        probe.footprint_m = std::max(record.footprint_m - kWidthRoundingM, 0.5 * record.footprint_m);
        const std::optional<Shape> footprint = room_wall_segment_footprint_shape(probe, scale);
        if (!footprint)
            continue;
        const double area = footprint->area();
        if (!(area > 1e-9))
            continue;
        const std::optional<double> over = rooms.area_over(*footprint);
        if (!over || *over > 0.001 * area)
            continue;
        out.push_back(record);
    }
    return out;
}

// Corner joins that stop where a room begins: two walls whose lines cross beyond a doorway never
// meet, and carrying their ends to the crossing would take them through the room there, so that the
// area tests drop them whole. Such a record keeps its own ends.
template <class EntersRoom>
WallSegments join_corners_outside_rooms(const WallSegments& segments, double scale, double tol,
                                        const EntersRoom& enters_room)
{
    WallSegments joined = join_room_wall_corners(segments, scale, tol);
    for (std::size_t i = 0; i < joined.size() && i < segments.size(); ++i) {
        // Compares by position, which relies on the corner join keeping the order of its input. A
        // record that already entered a room before the join keeps its joined ends, because going
        // back would not take it out of the room.
        if (joined[i].points != segments[i].points && enters_room(joined[i]) && !enters_room(segments[i]))
            joined[i] = segments[i];
    }
    return joined;
}

// Orders by the first point and then the second, y before x, which makes the result independent of
// the order of the search. Each record must have two points.
void sort_by_points(WallSegments& records)
{
    std::stable_sort(records.begin(), records.end(), [](const WallSegment& a, const WallSegment& b) {
        return std::tie(a.points[0].y, a.points[0].x, a.points[1].y, a.points[1].x) <
               std::tie(b.points[0].y, b.points[0].x, b.points[1].y, b.points[1].x);
    });
}

} // namespace

// The floor of 4 units governs up to 100 units per metre; at 250 the result is 10 units. A scale
// that is not finite is treated as 0 and gives 4.
double room_wall_tolerance(double scale)
{
    const double s = std::isfinite(scale) ? scale : 0.0;
    return std::max(0.04 * s, 4.0);
}

// Checked before geometry is built, so that NaN, infinite or huge coordinates do not reach the
// polygon operations. One bad hole point rejects the whole room, whereas a hole with too few
// points passes here.
bool room_area_usable(const RoomArea& room)
{
    auto ok = [](const PointList& points) {
        return std::all_of(points.begin(), points.end(), [](const Point& p) {
            return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= kCoordinateLimit &&
                   std::abs(p.y) <= kCoordinateLimit;
        });
    };
    if (room.points.size() < 3 || !ok(room.points))
        return false;
    return std::all_of(room.holes.begin(), room.holes.end(), ok);
}

bool room_wall_segment_overlaps_room_area(const Point& p1, const Point& p2,
                                          const std::vector<Shape>& shrunk_rooms, double scale)
{
    // inside_room reads the scale and the index alone, so the other limits can stay 0. The index
    // is built anew on each call, which adds up when many segments are tested one by one.
    PairSearch probe{scale, 0, 0, 0, 0, 0, {}, RoomIndex(shrunk_rooms), {}, {}};
    return probe.inside_room(p1, p2);
}

WallSegments filter_room_wall_segments_to_free_gap(const WallSegments& segments,
                                                   const std::vector<Shape>& room_shapes, double scale)
{
    if (!(scale > 0.0) || !std::isfinite(scale) || segments.empty() || room_shapes.empty())
        return segments;
    return free_gap_filter(segments, RoomIndex(room_shapes), scale);
}

// Collects edges from each usable room, matches them in two passes, then merges the records and
// tidies their corners and crossings. A cancelled run returns an empty list, the same as a run
// that found no walls, so the caller has to look at the flag itself.
WallSegments unique_room_wall_segments_from_areas(const std::vector<RoomArea>& rooms, double scale,
                                                  const std::atomic<bool>* cancel)
{
    if (!(scale > 0.0) || !std::isfinite(scale))
        return {};
    const double tol = room_wall_tolerance(scale);
    // At 100 units per metre this gives tol 4, line_tol 18, min_length 5, max_gap 120 and shrink
    // 3. At small scales the fixed minimums take over, so the limits do not fall below a few
    // units.
    PairSearch search{scale,
                      tol,
                      std::max(0.18 * scale, tol),
                      std::max(0.05 * scale, 4.0),
                      std::max(1.2 * scale, std::max(0.18 * scale, tol)),
                      std::max(0.03 * scale, 2.0),
                      {},
                      std::nullopt,
                      {},
                      {}};
    PointList pool;
    std::vector<RoomEdge> edges;
    BufferOptions round;
    round.join = BufferJoin::Round;
    round.cap = BufferCap::Round;
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        if (!room_area_usable(rooms[r]))
            continue;
        const PointList outline = room_wall_ready_boundary_points(rooms[r].points, scale);
        if (outline.size() < 3)
            continue;
        pool.insert(pool.end(), outline.begin(), outline.end());
        if (std::optional<Shape> polygon = valid_polygon_shape(outline)) {
            // Pulling the room in keeps a centre line that merely grazes its boundary from
            // counting as inside. A narrow room may vanish in this step; its edges still take part
            // in the matching.
            std::optional<Shape> shrunk = buffer_shape(*polygon, -search.shrink, round);
            if (shrunk && !shrunk->is_empty() && shrunk->area() > 0.0)
                search.shrunk.push_back(std::move(*shrunk));
        }
        // Limits the edges to the directions found for this room; key_allowed then accepts keys up
        // to 2 steps away.
        const std::set<int> allowed = room_wall_allowed_angle_keys(dedupe_polygon_points(outline), scale);
        const Point centroid = polygon_centroid_fallback(outline);
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const Point& a = outline[i];
            const Point& b = outline[(i + 1) % outline.size()];
            if (!(dist(a, b) >= search.min_length))
                continue;
            if (!room_wall_segment_is_wall_like(b.x - a.x, b.y - a.y))
                continue;
            const std::optional<LineFrame> frame = line_frame(a, b);
            if (!frame || !key_allowed(frame->angle_key, allowed))
                continue;
            RoomEdge e;
            e.frame = *frame;
            const double pa = frame->along(a);
            const double pb = frame->along(b);
            e.start = std::min(pa, pb);
            e.end = std::max(pa, pb);
            e.room_id = rooms[r].id;
            e.room = r;
            e.centroid_side = frame->nx * centroid.x + frame->ny * centroid.y - frame->offset >= 0.0 ? 1 : -1;
            e.bucket = bucket_of(frame->angle_key);
            edges.push_back(e);
        }
    }
    // Built once all rooms are in, because the matching below tests each line against every room,
    // including rooms that are not part of the pair.
    search.shrunk_index.emplace(search.shrunk);

    // Edges of each direction bucket sorted by offset, to reach the partners within the widest gap.
    std::array<std::vector<std::size_t>, 180> buckets;
    for (std::size_t i = 0; i < edges.size(); ++i)
        buckets[static_cast<std::size_t>(edges[i].bucket)].push_back(i);
    for (auto& bucket : buckets)
        std::sort(bucket.begin(), bucket.end(), [&](std::size_t a, std::size_t b) {
            return std::tie(edges[a].frame.offset, a) < std::tie(edges[b].frame.offset, b);
        });
    const double window = search.max_gap + search.tol;
    // Returns the edges of other rooms whose direction is within 2 key steps and whose offset lies
    // within the window. The plain search and the bucket search apply the same limits; the bucket
    // search avoids comparing each edge with all others.
    auto partners = [&](const RoomEdge& e) {
        std::vector<std::size_t> found;
        if (plain_neighbour_search()) {
            for (std::size_t i = 0; i < edges.size(); ++i) {
                const RoomEdge& f = edges[i];
                if (f.room == e.room || angle_key_distance(f.frame.angle_key, e.frame.angle_key) > 2)
                    continue;
                const double sign = e.frame.ux * f.frame.ux + e.frame.uy * f.frame.uy >= 0.0 ? 1.0 : -1.0;
                if (std::abs(f.frame.offset - sign * e.frame.offset) <= window)
                    found.push_back(i);
            }
            return found;
        }
        for (int dk = -2; dk <= 2; ++dk) {
            const auto& bucket = buckets[static_cast<std::size_t>(bucket_of(e.bucket + dk))];
            if (bucket.empty())
                continue;
            const RoomEdge& first = edges[bucket.front()];
            // One sign serves the whole bucket, which relies on its edges pointing roughly the
            // same way. Near the end of the key range a neighbouring bucket may point the opposite
            // way, and the offset looked for is then negated.
            const double sign = e.frame.ux * first.frame.ux + e.frame.uy * first.frame.uy >= 0.0 ? 1.0 : -1.0;
            const double centre = sign * e.frame.offset;
            auto lo = std::lower_bound(bucket.begin(), bucket.end(), centre - window,
                                       [&](std::size_t i, double v) { return edges[i].frame.offset < v; });
            for (auto it = lo; it != bucket.end() && edges[*it].frame.offset <= centre + window; ++it) {
                const RoomEdge& f = edges[*it];
                if (f.room != e.room && angle_key_distance(f.frame.angle_key, e.frame.angle_key) <= 2)
                    found.push_back(*it);
            }
        }
        // Puts the edges back into input order, as the plain search has them. Matching keeps the
        // first of equally near partners, so another order could change the result.
        std::sort(found.begin(), found.end());
        return found;
    };
    const PointGrid grid(pool, std::max(search.line_tol * 4.0, 1.0));

    // Split-and-match pass.
    for (std::size_t ei = 0; ei < edges.size(); ++ei) {
        if ((ei & 63) == 0 && cancelled(cancel))
            return {};
        const RoomEdge& e = edges[ei];
        const std::vector<std::size_t> candidates = partners(e);
        // Breaks are positions along the edge where the facing room may change: its own ends,
        // boundary points close to its line, and the ends of each candidate's overlap. Each piece
        // between two breaks is then matched separately, so one long edge can give walls to
        // several rooms.
        std::vector<double> breaks{e.start, e.end};
        const Point s0 = e.frame.at(e.start - search.tol);
        const Point s1 = e.frame.at(e.end + search.tol);
        Bounds probe = bounds_of(PointList{s0, s1});
        probe.min_x -= search.line_tol;
        probe.min_y -= search.line_tol;
        probe.max_x += search.line_tol;
        probe.max_y += search.line_tol;
        // The box of a sloping edge reaches far beyond the strip around its line, so each point is
        // tested again across and along the edge.
        grid.visit(probe, [&](const Point& p) {
            const double across = e.frame.nx * p.x + e.frame.ny * p.y - e.frame.offset;
            const double along = e.frame.along(p);
            if (std::abs(across) <= search.line_tol && along >= e.start - search.tol &&
                along <= e.end + search.tol)
                breaks.push_back(along);
        });
        std::vector<InFrame> framed;
        framed.reserve(candidates.size());
        for (std::size_t ci : candidates) {
            const InFrame f = in_frame(e, edges[ci]);
            framed.push_back(f);
            const double lo = std::max(e.start, f.start);
            const double hi = std::min(e.end, f.end);
            if (hi - lo >= search.min_length) {
                breaks.push_back(lo);
                breaks.push_back(hi);
            }
        }
        std::sort(breaks.begin(), breaks.end());
        std::vector<double> merged;
        for (double v : breaks) {
            // Breaks within tol of the running mean are drawn into it, which avoids slivers
            // between nearly equal positions. With tol 4 the values 0, 3, 5 and 100 become 3.25
            // and 100. The outer ends can shift slightly this way, which the coverage test below
            // allows for with the same tolerance.
            if (merged.empty() || v > merged.back() + search.tol)
                merged.push_back(v);
            else
                merged.back() = (merged.back() + v) / 2.0;
        }
        const double outward = -e.centroid_side;
        for (std::size_t k = 0; k + 1 < merged.size(); ++k) {
            const double start = merged[k];
            const double end = merged[k + 1];
            if (end - start < search.min_length)
                continue;
            std::optional<std::size_t> best;
            double best_gap = 0.0;
            for (std::size_t c = 0; c < candidates.size(); ++c) {
                const InFrame& f = framed[c];
                // The partner must face the whole piece, not just part of it; partial overlaps are
                // left to the direct pass.
                if (!(f.start <= start + search.tol && f.end >= end - search.tol))
                    continue;
                const double g = f.offset - e.frame.offset;
                // Refuses partners on the side where the room itself lies. With the centroid on
                // the positive side, outward is -1: a partner at -12 gives 12 and stays, while one
                // at +12 gives -12 and is dropped when tol is 4.
                if (g * outward < -search.tol || std::abs(g) > search.max_gap)
                    continue;
                if (!best || std::abs(g) < best_gap) {
                    best = c;
                    best_gap = std::abs(g);
                }
            }
            // The nearest partner decides even when it is too close to leave room for a wall. If
            // one room touches at 2 units and another lies 30 units away, this pass records
            // nothing for the piece.
            if (!best || best_gap <= search.tol)
                continue;
            search.offer(e, edges[candidates[*best]], start, end, framed[*best].offset);
        }
    }
    // Direct pair pass: every facing pair over its whole overlap.
    for (std::size_t ei = 0; ei < edges.size(); ++ei) {
        if ((ei & 63) == 0 && cancelled(cancel))
            return {};
        const RoomEdge& e = edges[ei];
        // Each pair comes up twice, once from either edge, and may repeat a wall of the first
        // pass; the keys in offer catch repeats whose ends round alike. Unlike above, a nearer
        // room does not hide a farther one here, but a centre line through a room in between is
        // refused by inside_room.
        for (std::size_t fi : partners(e)) {
            const InFrame f = in_frame(e, edges[fi]);
            const double g = f.offset - e.frame.offset;
            if (g * -e.centroid_side < -search.tol || std::abs(g) <= search.tol ||
                std::abs(g) > search.max_gap)
                continue;
            const double lo = std::max(e.start, f.start);
            const double hi = std::min(e.end, f.end);
            if (hi - lo < search.min_length)
                continue;
            search.offer(e, edges[fi], lo, hi, f.offset);
        }
    }
    // Merging comes first so that corners are joined on whole walls rather than on pieces, and
    // trimming follows because joining can carry ends past a crossing.
    WallSegments out = merge_room_wall_segments(search.records, scale, tol);
    out = join_corners_outside_rooms(out, scale, tol, [&search](const WallSegment& r) {
        return r.points.size() >= 2 && search.inside_room(r.points[0], r.points[1]);
    });
    out = trim_room_wall_segments_at_crossings(out, scale, tol);
    out = trim_wall_segments_at_t_junctions(out, scale);
    // The sort reads two points of each record, so shorter ones have to go before it.
    out.erase(
        std::remove_if(out.begin(), out.end(), [](const WallSegment& r) { return r.points.size() < 2; }),
        out.end());
    sort_by_points(out);
    return out;
}

// Picks the candidates that belong to a perimeter, ordered by centroid from small y to large y and
// then by x. The perimeter itself is recognised by its id and left out.
std::vector<RoomArea> room_wall_rooms_inside_perimeter(const RoomArea& perimeter,
                                                       const std::vector<RoomArea>& candidates)
{
    std::vector<RoomArea> inside;
    if (perimeter.points.size() < 3 || !room_area_usable(perimeter))
        return inside;
    const std::optional<Shape> outline = valid_polygon_shape(perimeter.points);
    const bool has_outline = outline && !outline->is_empty() && outline->area() > 0.0;
    std::vector<std::pair<Point, std::size_t>> found;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const RoomArea& room = candidates[i];
        if (room.id == perimeter.id || room.points.size() < 3 || !room_area_usable(room))
            continue;
        bool is_inside = false;
        if (has_outline) {
            if (const std::optional<Shape> shape = room_shape(room)) {
                // Measured against the room's own area: 6 of 10 m^2 inside gives 0.6 and is
                // enough. A room below the share, or one whose polygon cannot be built, still
                // counts when its centroid lies in the outline.
                if (const std::optional<Shape> common = shape_intersection(*outline, *shape))
                    is_inside = common->area() / std::max(shape->area(), 1e-9) >= 0.55;
            }
        }
        const Point centroid = polygon_centroid_fallback(room.points);
        if (!is_inside)
            is_inside = point_in_polygon(centroid, perimeter.points);
        if (is_inside)
            found.emplace_back(centroid, i);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.y, a.first.x) < std::tie(b.first.y, b.first.x);
    });
    for (const auto& [centroid, index] : found)
        inside.push_back(candidates[index]);
    return inside;
}

// Subtracts the rooms from the perimeter's outline and turns each remaining part into one straight
// record. The records carry no room ids, since a strip is not tied to a particular pair.
WallSegments wall_segments_from_perimeter_residual(const RoomArea& perimeter,
                                                   const std::vector<RoomArea>& rooms, double scale)
{
    WallSegments out;
    if (!(scale > 0.0) || !std::isfinite(scale) || !room_area_usable(perimeter))
        return out;
    const std::optional<Shape> outline = valid_polygon_shape(perimeter.points);
    if (!outline || outline->is_empty() || !(outline->area() > 0.0))
        return out;
    std::vector<Shape> covered;
    for (const RoomArea& room : rooms) {
        if (!room_area_usable(room))
            continue;
        const std::optional<Shape> shape = room_shape(room);
        if (!shape)
            continue;
        std::optional<Shape> common = shape_intersection(*shape, *outline);
        if (common && !common->is_empty() && common->area() > 0.0)
            covered.push_back(std::move(*common));
    }
    // With no room inside, the whole perimeter would remain and be taken for a single wall.
    if (covered.empty())
        return out;
    const std::optional<Shape> joined = unary_union(covered);
    if (!joined)
        return out;
    const std::optional<Shape> fixed = repaired_shape(*joined);
    if (!fixed)
        return out;
    const std::optional<Shape> residual = shape_difference(*outline, *fixed);
    if (!residual)
        return out;
    const double min_long = std::max(0.05 * scale, 5.0);
    // At 100 units per metre a strip needs a length of 5 units and an area of 25 square units;
    // smaller leftovers from imprecise outlines are passed over.
    const double min_area = std::max(0.0025 * scale * scale, 4.0);
    for (const Shape& strip : shape_parts(*residual)) {
        const double area = strip.area();
        if (!(area > 0.0))
            continue;
        const std::optional<std::array<Point, 4>> corners = minimum_rotated_rectangle_corners(strip);
        if (!corners)
            continue;
        std::array<std::pair<double, int>, 4> sides;
        for (int i = 0; i < 4; ++i)
            sides[static_cast<std::size_t>(i)] = {dist((*corners)[static_cast<std::size_t>(i)],
                                                       (*corners)[static_cast<std::size_t>((i + 1) % 4)]),
                                                  i};
        std::stable_sort(sides.begin(), sides.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        // The longest side of the tightest rectangle gives the direction and length of the wall.
        // The record is centred on the strip's centroid, not on the rectangle.
        const double length = sides[0].first;
        if (length < min_long || area < min_area || !(length > 0.0))
            continue;
        const Point& a = (*corners)[static_cast<std::size_t>(sides[0].second)];
        const Point& b = (*corners)[static_cast<std::size_t>((sides[0].second + 1) % 4)];
        const Point d{(b.x - a.x) / length, (b.y - a.y) / length};
        const std::optional<Point> centre = shape_centroid(strip);
        if (!centre)
            continue;
        WallSegment record;
        record.points = {{centre->x - d.x * length / 2.0, centre->y - d.y * length / 2.0},
                         {centre->x + d.x * length / 2.0, centre->y + d.y * length / 2.0}};
        record.kind = QStringLiteral("residual");
        // The width is the mean over the length: a strip of 3600 square units and 300 units length
        // is 12 units wide, or 0.12 m at 100 units per metre. A strip with branches therefore gets
        // a width that none of its arms need have.
        record.footprint_m = area / length / scale;
        out.push_back(std::move(record));
    }
    return out;
}

// Besides the segments, the result carries counts, areas and the time of each pass. An unusable
// scale or an empty room list gives an empty result that is not marked as cancelled.
RoomGapResult wall_segments_from_room_area_gaps(const RoomGapInput& input)
{
    RoomGapResult result;
    const double s = input.scale;
    if (!(s > 0.0) || !std::isfinite(s) || input.rooms.empty())
        return result;
    using Clock = std::chrono::steady_clock;
    auto mark = Clock::now();
    // Closes the pass that just ended, starts the clock for the next and reports whether to stop.
    // It must therefore be called exactly once after each pass, or times would be credited to the
    // wrong name.
    auto timed = [&](const char* name) {
        const auto now = Clock::now();
        result.pass_seconds.emplace_back(QString::fromLatin1(name),
                                         std::chrono::duration<double>(now - mark).count());
        mark = now;
        return cancelled(input.cancel);
    };
    // Drops the segments so that no half-processed walls get out, but keeps the counts and times
    // gathered so far.
    auto stop = [&] {
        result.segments.clear();
        result.cancelled = true;
        return result;
    };
    const double tol = room_wall_tolerance(s);
    std::vector<RoomArea> usable;
    for (const RoomArea& room : input.rooms) {
        if (room_area_usable(room))
            usable.push_back(room);
    }
    result.rooms_used = static_cast<int>(usable.size());
    const WallSegments base = unique_room_wall_segments_from_areas(usable, s, input.cancel);
    result.base_count = static_cast<int>(base.size());
    if (timed("edge_pairs"))
        return stop();
    std::vector<Shape> polygons;
    for (const RoomArea& room : usable) {
        if (std::optional<Shape> shape = room_shape(room))
            polygons.push_back(std::move(*shape));
    }
    // Without a polygon there is nothing to test gaps against, so the edge pairs go out as found.
    if (polygons.empty()) {
        result.segments = base;
        return result;
    }
    const RoomIndex rooms(polygons);
    double polygon_area_sum = 0.0;
    for (const Shape& p : polygons)
        polygon_area_sum += p.area();
    // Sum of the single rooms, so floor shared by overlapping rooms counts more than once. The
    // square of the scale turns square units into m^2: 120000 at 100 units per metre is 12.
    result.room_area_m2 = polygon_area_sum / (s * s);
    if (timed("room_polygons"))
        return stop();
    WallSegments out = dedupe_room_wall_segments(base, s);
    WallSegments residual;
    for (const RoomArea& perimeter : input.perimeters) {
        std::vector<RoomArea> inside =
            room_wall_rooms_inside_perimeter(perimeter, input.perimeter_candidates);
        // If no candidate falls inside the perimeter, the usable input rooms stand in for them;
        // otherwise the residual would come out empty.
        if (inside.empty())
            inside = usable;
        // A strip's straight record can run through rooms (an L- or T-shaped strip gives one record
        // along its whole extent); the free-gap filter would drop it later, but by then the conflict
        // pass would have cut every real wall it crosses. It goes here, before it cuts anything.
        WallSegments strips =
            free_gap_filter(wall_segments_from_perimeter_residual(perimeter, inside, s), rooms, s);
        residual.insert(residual.end(), strips.begin(), strips.end());
    }
    // The edge pairs were already merged, joined and trimmed by their own search. Strips add new
    // ends and crossings, so these steps are repeated over the combined list, and skipped when
    // there are no strips.
    if (!residual.empty()) {
        out = dedupe_room_wall_segments(out, s);
        out.insert(out.end(), residual.begin(), residual.end());
        out = merge_room_wall_segments(out, s, tol);
        out = join_room_wall_corners(out, s, tol);
        out = trim_room_wall_segments_at_crossings(out, s, tol);
        out = trim_wall_segments_at_t_junctions(out, s);
    }
    if (timed("residual"))
        return stop();
    out = resolve_room_wall_footprint_conflicts(out, s, input.blockers);
    if (timed("conflicts"))
        return stop();
    out = free_gap_filter(out, rooms, s);
    if (timed("free_gap"))
        return stop();
    // Here a record counts as entering a room when free_gap_filter would drop it, so the width of
    // the wall matters and not just its centre line as in the edge search.
    out = join_corners_outside_rooms(
        out, s, tol, [&rooms, s](const WallSegment& r) { return free_gap_filter({r}, rooms, s).empty(); });
    if (timed("corners"))
        return stop();
    out = dedupe_room_wall_segments(out, s);
    out = remove_same_footprint_wall_duplicates(out, s);
    if (timed("same_footprint"))
        return stop();
    out = chain_same_footprint_room_wall_segments(out, s);
    if (timed("chain"))
        return stop();
    // Chaining can lengthen walls and change their width, so the result has to pass the room test
    // once more.
    out = free_gap_filter(out, rooms, s);
    if (timed("free_gap_again"))
        return stop();
    out = remove_overlapping_room_wall_duplicates(out, polygons, s);
    if (timed("overlapping"))
        return stop();
    // Adds length times width per wall, for example 3 m by 0.12 m as 0.36 m^2. Where footprints
    // overlap, the shared area is counted for each of them.
    double fp = 0.0;
    for (const WallSegment& r : out) {
        if (r.points.size() >= 2)
            fp += dist(r.points[0], r.points[1]) / s * r.footprint_m;
    }
    result.wall_fp_area_m2 = fp;
    result.segments = std::move(out);
    return result;
}

} // namespace kelvoran::walls
