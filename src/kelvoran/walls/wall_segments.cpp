/*
 * Turns raw lists of straight wall pieces into cleaner ones by grouping pieces that lie on one
 * line, share ends or cover the same ground. Two of the passes work by line: line_frame gives a
 * piece its direction and offset, round_key makes whole-number group keys of them, LineGroups
 * gathers the stretches, and emit_groups joins these and writes them back as two-point records.
 * Chaining instead builds a graph of snapped end points, and the overlap pass compares footprint
 * polygons. Nothing is kept between calls, and the passes here do not call one another, so their
 * order is up to the caller.
 */
#include "kelvoran/walls/wall_segments.h"

#include "kelvoran/walls/room_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <tuple>
#include <utility>

namespace kelvoran::walls {

namespace {

// Start and end come out in order whichever way the piece was drawn. The sideways distance to the
// frame's line is dropped, so a piece slightly beside it lands on the line once emit_groups
// rebuilds its points.
LineSpan interval_on(const LineFrame& frame, const Point& p0, const Point& p1)
{
    const double a = frame.along(p0);
    const double b = frame.along(p1);
    return {std::min(a, b), std::max(a, b)};
}

double polyline_len(const PointList& points)
{
    return polyline_length(points);
}

// One line's pieces collected in first-seen order under a key.
template <class Key> struct LineGroups
{
    struct Group
    {
        LineFrame frame;
        // The first record of the group; each stretch emitted later copies its kind, rooms, width
        // and source from here.
        WallSegment templ;
        std::vector<LineSpan> intervals;
    };
    // Maps a key to a place in `groups`. Keeping the groups in a vector beside the map makes the
    // output follow the input's order instead of the order of the keys.
    std::map<Key, std::size_t> index;
    std::vector<Group> groups;

    // The frame and record are used when the key is new. For a known key `iv` must already be
    // measured in that group's frame, which is why callers look the key up first.
    void add(const Key& key, const LineFrame& frame, const WallSegment& record, const LineSpan& iv)
    {
        auto it = index.find(key);
        if (it == index.end()) {
            index.emplace(key, groups.size());
            groups.push_back({frame, record, {iv}});
        } else {
            groups[it->second].intervals.push_back(iv);
        }
    }
};

// Short stretches are dropped at two points: those of `min_skip` or less before joining, and
// joined ones below `min_length` after it. A short piece can thus survive by joining a neighbour.
void emit_groups(auto& groups, double min_skip, double gap, double min_length, WallSegments& out)
{
    for (auto& group : groups.groups) {
        std::vector<LineSpan> kept;
        for (const LineSpan& iv : group.intervals) {
            if (iv.end - iv.start > min_skip)
                kept.push_back(iv);
        }
        for (const LineSpan& iv : merge_spans(std::move(kept), gap)) {
            if (iv.end - iv.start < min_length)
                continue;
            WallSegment copy = group.templ;
            copy.points = {group.frame.at(iv.start), group.frame.at(iv.end)};
            out.push_back(std::move(copy));
        }
    }
}

bool finite_point(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

std::vector<LineSpan> merge_spans(std::vector<LineSpan> spans, double gap)
{
    // The sweep below compares a span with the last joined one alone, which is enough because the
    // starts are in ascending order.
    std::sort(spans.begin(), spans.end(), [](const LineSpan& a, const LineSpan& b) {
        return std::tie(a.start, a.end) < std::tie(b.start, b.end);
    });
    std::vector<LineSpan> merged;
    for (const LineSpan& span : spans) {
        // With a gap of 2, the spans 0-5, 6-9 and 12-14 become 0-9 and 12-14: 6 is within 5 + 2,
        // but 12 is beyond 9 + 2. The larger end is kept so that a span lying inside an earlier
        // one does not shorten it.
        if (!merged.empty() && span.start <= merged.back().end + gap)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.push_back(span);
    }
    return merged;
}

void add_spans_inside(const Shape& shape, const Point& from, const Point& to, const Point& u,
                      std::vector<LineSpan>& spans)
{
    const std::optional<std::vector<PointList>> parts = line_parts_in_shape(shape, {from, to});
    if (!parts)
        return;
    for (const PointList& part : *parts) {
        if (part.size() < 2)
            continue;
        // The dot product is a distance from `from` because `u` has length 1. GEOS may return a
        // part running either way, hence the ordering of the two ends below.
        const double a = (part.front().x - from.x) * u.x + (part.front().y - from.y) * u.y;
        const double b = (part.back().x - from.x) * u.x + (part.back().y - from.y) * u.y;
        spans.push_back({std::min(a, b), std::max(a, b)});
    }
}

long long round_key(double value)
{
    // NaN has to go first: it compares false with both limits and would reach the cast.
    if (std::isnan(value))
        return 0;
    // Just below the largest 64-bit value (about 9.22e18). Casting a double outside the range is
    // undefined, so large values and infinities are clamped before it.
    constexpr double limit = 9.0e18;
    if (value >= limit)
        return static_cast<long long>(limit);
    if (value <= -limit)
        return -static_cast<long long>(limit);
    return static_cast<long long>(std::nearbyint(value));
}

long long footprint_key(const WallSegment& segment)
{
    // A width of 0.125 m gives 12.5 and so the key 12, while 0.004 m gives 0, which the grouping
    // passes treat as no width at all.
    const double width = std::isfinite(segment.footprint_m) ? std::max(0.0, segment.footprint_m) : 0.0;
    return round_key(width * 100.0);
}

std::optional<LineFrame> line_frame(const Point& p0, const Point& p1)
{
    if (!finite_point(p0) || !finite_point(p1))
        return std::nullopt;
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    const double length = std::hypot(dx, dy);
    // Written as a negation so that a NaN length is refused too. Finite coordinates far apart can
    // still overflow to an infinite length, which the second test catches.
    if (!(length > 1e-6) || !std::isfinite(length))
        return std::nullopt;
    LineFrame f;
    f.ux = dx / length;
    f.uy = dy / length;
    // A piece from (10, 0) to (0, 0) has ux = -1 and is turned to +1, the direction of the same
    // piece drawn the other way. The 1e-9 band lets uy decide for vertical pieces, whose ux may
    // carry rounding noise.
    if (f.ux < -1e-9 || (std::abs(f.ux) <= 1e-9 && f.uy < 0.0)) {
        f.ux = -f.ux;
        f.uy = -f.uy;
    }
    f.angle_key = static_cast<int>(round_key(std::atan2(f.uy, f.ux) * 180.0 / std::numbers::pi));
    if (f.angle_key == -90) {
        // The same direction as +90: turn it so that both ends of the key range share one frame.
        f.ux = -f.ux;
        f.uy = -f.uy;
        f.angle_key = 90;
    }
    // The normal must be taken after the last turn of the direction, since turning it flips the
    // sign of the offset. For (0, 5) to (10, 5) the normal is (0, 1) and the offset 5, the signed
    // distance of the line from the origin.
    f.nx = -f.uy;
    f.ny = f.ux;
    f.offset = f.nx * p0.x + f.ny * p0.y;
    return f;
}

int angle_key_distance(int a, int b)
{
    // Directions repeat every 180 degrees, so keys 170 apart are really 10 apart, and the result
    // lies between 0 and 90.
    int d = std::abs(a - b) % 180;
    return std::min(d, 180 - d);
}

WallSegments merge_room_wall_segments(const WallSegments& segments, double scale, double tol)
{
    WallSegments out;
    if (segments.empty())
        return out;
    const double s = std::isfinite(scale) ? scale : 0.0;
    const double t = std::isfinite(tol) ? tol : 0.0;
    // At scale 100 and tol 2 the line tolerance is 4, the gap 125 and the minimum length 12. A
    // scale or tolerance that is not finite counts as 0, which leaves the fixed floors.
    const double line_tol = std::max({t, 0.04 * s, 1e-9});
    const double gap = std::max(1.5 * t, 1.25 * s);
    const double min_length = std::max(0.12 * s, 6.0);
    using Key = std::tuple<int, long long, QString, std::vector<int>, long long>;
    LineGroups<Key> groups;
    for (const WallSegment& record : segments) {
        if (record.points.size() < 2)
            continue;
        // The first two points define the piece; further points of a chained record are not read
        // here.
        const std::optional<LineFrame> frame = line_frame(record.points[0], record.points[1]);
        if (!frame)
            continue;
        // Offsets share a group by bucket: at a line tolerance of 4, offsets 7 and 9 both round to
        // 2, while 11 gives 3.
        const Key key{frame->angle_key, round_key(frame->offset / line_tol), record.kind, record.room_ids,
                      footprint_key(record)};
        auto it = groups.index.find(key);
        // Pieces of one whole-degree key can differ slightly in direction, so positions are
        // comparable only when measured in the one frame of their group.
        const LineFrame& group_frame = it == groups.index.end() ? *frame : groups.groups[it->second].frame;
        groups.add(key, *frame, record, interval_on(group_frame, record.points[0], record.points[1]));
    }
    emit_groups(groups, 1e-6, gap, min_length, out);
    return out;
}

WallSegments remove_same_footprint_wall_duplicates(const WallSegments& segments, double scale)
{
    if (segments.size() < 2 || !(scale > 0.0) || !std::isfinite(scale))
        return segments;
    const double line_tol = std::max(0.025 * scale, 2.5);
    const double min_length = std::max(0.05 * scale, 4.0);
    WallSegments out;
    using Key = std::tuple<int, long long, long long>;
    LineGroups<Key> groups;
    for (const WallSegment& record : segments) {
        if (record.points.size() < 2)
            continue;
        const long long fkey = footprint_key(record);
        // Records without a usable width pass through untouched and come ahead of all merged ones
        // in the output.
        if (fkey <= 0) {
            out.push_back(record);
            continue;
        }
        // A polyline is taken apart into its straight stretches, each grouped by itself, so what
        // comes out of the groups has two points.
        for (std::size_t i = 0; i + 1 < record.points.size(); ++i) {
            const Point& a = record.points[i];
            const Point& b = record.points[i + 1];
            if (!(dist(a, b) >= min_length))
                continue;
            const std::optional<LineFrame> frame = line_frame(a, b);
            if (!frame)
                continue;
            const Key key{frame->angle_key, round_key(frame->offset / line_tol), fkey};
            auto it = groups.index.find(key);
            const LineFrame& group_frame = it == groups.index.end() ? *frame : groups.groups[it->second].frame;
            groups.add(key, *frame, record, interval_on(group_frame, a, b));
        }
    }
    // Intervals shorter than the minimum are skipped before merging, so the skip bound is just below it.
    for (auto& group : groups.groups) {
        std::vector<LineSpan> kept;
        for (const LineSpan& iv : group.intervals) {
            // Tested again because a piece projected onto its group's direction can come out a
            // little shorter than its own length.
            if (iv.end - iv.start >= min_length)
                kept.push_back(iv);
        }
        group.intervals = std::move(kept);
    }
    // A skip bound of -1 drops nothing, as no span has a negative length.
    emit_groups(groups, -1.0, line_tol, min_length, out);
    return out;
}

WallSegments chain_same_footprint_room_wall_segments(const WallSegments& segments, double scale)
{
    if (segments.size() < 2 || !(scale > 0.0) || !std::isfinite(scale))
        return segments;
    const double node_tol = std::max(0.04 * scale, 3.0);
    WallSegments out;
    // Remembers the widths in first-seen order; walking the map itself would order the output by
    // width.
    std::vector<long long> group_keys;
    std::map<long long, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const WallSegment& record = segments[i];
        const long long fkey = footprint_key(record);
        if (record.points.size() != 2 || fkey <= 0) {
            out.push_back(record);
            continue;
        }
        auto [it, fresh] = groups.try_emplace(fkey);
        if (fresh)
            group_keys.push_back(fkey);
        it->second.push_back(i);
    }
    for (long long fkey : group_keys) {
        const std::vector<std::size_t>& members = groups[fkey];
        if (members.size() == 1) {
            out.push_back(segments[members[0]]);
            continue;
        }
        using NodeKey = std::pair<long long, long long>;
        // A cell of the snapping grid holding one or more wall ends. Sum and count give the mean
        // of those ends, which becomes the corner where two walls meet.
        struct Node
        {
            Point sum;
            int count = 0;
            std::vector<std::pair<std::size_t, std::size_t>> links; // (neighbour node, edge)
        };
        std::map<NodeKey, std::size_t> node_index;
        std::vector<Node> nodes;
        auto node_of = [&](const Point& p) {
            // With a tolerance of 4, ends at x = 99 and x = 101 both round to cell 25 and become
            // one node at 100.
            const NodeKey key{round_key(p.x / node_tol), round_key(p.y / node_tol)};
            auto [it, fresh] = node_index.try_emplace(key, nodes.size());
            if (fresh)
                nodes.push_back({});
            Node& node = nodes[it->second];
            node.sum.x += p.x;
            node.sum.y += p.y;
            ++node.count;
            return it->second;
        };
        bool unchanged = false;
        std::vector<std::pair<std::size_t, std::size_t>> edges;
        for (std::size_t e = 0; e < members.size(); ++e) {
            const WallSegment& record = segments[members[e]];
            const std::size_t a = node_of(record.points[0]);
            const std::size_t b = node_of(record.points[1]);
            edges.emplace_back(a, b);
            // Both ends in one cell make the piece a loop on its node, which cannot be walked; the
            // whole width group is then left as it came.
            if (a == b) {
                unchanged = true;
                continue;
            }
            nodes[a].links.emplace_back(b, e);
            nodes[b].links.emplace_back(a, e);
        }
        bool any_end = false;
        for (const Node& node : nodes) {
            if (node.links.size() > 2)
                unchanged = true;
            if (node.links.size() == 1)
                any_end = true;
        }
        // A branching node leaves the whole group alone, since there is no single way on. So does
        // a group made up of closed rings, which has no free end to start from.
        if (unchanged || !any_end) {
            for (std::size_t m : members)
                out.push_back(segments[m]);
            continue;
        }
        auto position = [&](std::size_t n) {
            return Point{nodes[n].sum.x / nodes[n].count, nodes[n].sum.y / nodes[n].count};
        };
        std::vector<bool> walked(members.size(), false);
        for (std::size_t start = 0; start < nodes.size(); ++start) {
            // A walk starts at a free end. The second test skips the far end of a run already
            // walked from its other side.
            if (nodes[start].links.size() != 1 || walked[nodes[start].links[0].second])
                continue;
            std::vector<std::size_t> walk_nodes{start};
            std::vector<std::size_t> walk_edges;
            std::size_t current = start;
            std::optional<std::size_t> previous;
            for (;;) {
                std::optional<std::pair<std::size_t, std::size_t>> next;
                // Nodes have at most two links here, so there is at most one way on, and marking
                // edges as walked ends the loop.
                for (const auto& link : nodes[current].links) {
                    if (walked[link.second])
                        continue;
                    if (previous && link.first == *previous && nodes[current].links.size() > 1)
                        continue;
                    next = link;
                    break;
                }
                if (!next)
                    break;
                walked[next->second] = true;
                walk_edges.push_back(next->second);
                previous = current;
                current = next->first;
                walk_nodes.push_back(current);
            }
            if (walk_edges.empty())
                continue;
            // A wall that joined nothing keeps its own record, with its width not rounded.
            if (walk_edges.size() == 1) {
                out.push_back(segments[members[walk_edges[0]]]);
                continue;
            }
            // The run takes kind, rooms and source from its first edge and its width from the key
            // in whole centimetres. Free ends keep their exact position, being the only end in
            // their node.
            WallSegment chained = segments[members[walk_edges[0]]];
            chained.points.clear();
            for (std::size_t n : walk_nodes)
                chained.points.push_back(position(n));
            chained.footprint_m = static_cast<double>(fkey) / 100.0;
            out.push_back(std::move(chained));
        }
        // Closed rings standing beside open runs are not reached by any walk and are passed on
        // piece by piece.
        for (std::size_t e = 0; e < members.size(); ++e) {
            if (!walked[e])
                out.push_back(segments[members[e]]);
        }
    }
    return out;
}

std::optional<Shape> room_wall_segment_footprint_shape(const WallSegment& segment, double scale)
{
    if (!(scale > 0.0) || !std::isfinite(scale) || segment.points.size() < 2)
        return std::nullopt;
    const double width = std::isfinite(segment.footprint_m) ? std::max(0.0, segment.footprint_m) : 0.0;
    if (!(width > 0.0))
        return std::nullopt;
    const double half = width * scale / 2.0;
    if (!std::isfinite(half))
        return std::nullopt;
    BufferOptions options;
    options.cap = BufferCap::Flat;
    options.join = BufferJoin::Mitre;
    std::vector<Shape> pieces;
    for (std::size_t i = 0; i + 1 < segment.points.size(); ++i) {
        const Point& a = segment.points[i];
        const Point& b = segment.points[i + 1];
        if (!(dist(a, b) > 1e-6))
            continue;
        // A straight piece buffered with flat caps is the rectangle along it: built directly, as
        // GEOS would give it, without a buffer and a repair per record.
        const double length = dist(a, b);
        // The normal scaled to half the width: for (0, 0) to (10, 0) and a half width of 2 it is
        // (0, 2), so the rectangle runs from y = -2 to y = 2.
        const double nx = -(b.y - a.y) / length * half;
        const double ny = (b.x - a.x) / length * half;
        std::optional<Shape> piece = unrepaired_polygon_shape(
            Polygon{{{a.x + nx, a.y + ny}, {a.x - nx, a.y - ny}, {b.x - nx, b.y - ny}, {b.x + nx, b.y + ny}}, {}});
        // When the direct rectangle fails or has no area, the stretch goes through the GEOS buffer
        // and repair instead. A failed buffer gives up the whole shape, where a stretch that makes
        // no line is just skipped.
        if (!piece || piece->is_empty() || !(piece->area() > 0.0)) {
            const std::optional<Shape> line = line_shape({a, b});
            if (!line)
                continue;
            piece = buffer_shape(*line, half, options);
            if (!piece)
                return std::nullopt;
            piece = repaired_shape(*piece);
        }
        if (piece && !piece->is_empty())
            pieces.push_back(std::move(*piece));
    }
    if (pieces.empty())
        return std::nullopt;
    if (pieces.size() == 1)
        return std::move(pieces[0]);
    std::optional<Shape> joined = unary_union(pieces);
    if (!joined || joined->is_empty())
        return std::nullopt;
    std::optional<Shape> fixed = repaired_shape(*joined);
    if (!fixed || fixed->is_empty())
        return std::nullopt;
    return fixed;
}

WallSegments remove_overlapping_room_wall_duplicates(const WallSegments& segments,
                                                     const std::vector<Shape>& room_shapes, double scale)
{
    if (segments.size() < 2 || !(scale > 0.0) || !std::isfinite(scale))
        return segments;
    const RoomIndex rooms(room_shapes);
    struct Entry
    {
        std::size_t index;
        Shape shape;
        double area;
        ShapeBounds bounds;
        // Share of the footprint's area lying over rooms; a failed measurement counts as 0.
        double overlap;
        // Rounded to whole centimetres so that tiny width differences do not decide ahead of the
        // length.
        double width;
        double length;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::optional<Shape> shape = room_wall_segment_footprint_shape(segments[i], scale);
        // A record without a footprint gets no entry. Once two entries exist, `keep` stays false
        // for it and it is left out of the result.
        if (!shape)
            continue;
        const double area = shape->area();
        if (!(area > 1e-9))
            continue;
        // Over the rooms near the footprint only: the same share as against their union.
        const double overlap = rooms.area_over(*shape).value_or(0.0) / area;
        const std::optional<ShapeBounds> bounds = shape_bounds(*shape);
        if (!bounds)
            continue;
        entries.push_back({i, std::move(*shape), area, *bounds, overlap,
                           std::nearbyint(segments[i].footprint_m * 100.0) / 100.0,
                           polyline_len(segments[i].points)});
    }
    if (entries.size() < 2)
        return segments;
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The best record comes first, because the loop below keeps a record unless one accepted
    // before it covers the same ground.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Entry& x = entries[a];
        const Entry& y = entries[b];
        if (x.overlap != y.overlap)
            return x.overlap < y.overlap;
        if (x.width != y.width)
            return x.width > y.width;
        if (x.length != y.length)
            return x.length > y.length;
        return x.index < y.index;
    });
    std::vector<std::size_t> accepted;
    std::vector<bool> keep(segments.size(), false);
    for (std::size_t k : order) {
        const Entry& e = entries[k];
        bool duplicate = false;
        for (std::size_t a : accepted) {
            const Entry& other = entries[a];
            // A cheap test of the bounding boxes that spares a GEOS intersection for walls
            // standing apart.
            if (e.bounds.max_x < other.bounds.min_x || other.bounds.max_x < e.bounds.min_x ||
                e.bounds.max_y < other.bounds.min_y || other.bounds.max_y < e.bounds.min_y)
                continue;
            const std::optional<Shape> common = shape_intersection(e.shape, other.shape);
            if (!common)
                continue;
            const double shared = common->area();
            // For areas of 1000 and 400 a shared area of 140 is enough, as the smaller one sets
            // the measure. Comparing with accepted records alone means that a dropped record
            // cannot remove another.
            if (shared > 1e-6 && shared >= 0.35 * std::max(std::min(e.area, other.area), 1e-9)) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate) {
            accepted.push_back(k);
            keep[e.index] = true;
        }
    }
    WallSegments out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (keep[i])
            out.push_back(segments[i]);
    }
    return out;
}

WallSegments dedupe_room_wall_segments(const WallSegments& segments, double scale)
{
    const double s = std::isfinite(scale) ? scale : 0.0;
    const double grid = std::max(0.025 * s, 3.0);
    using Cell = std::pair<long long, long long>;
    std::map<std::tuple<Cell, Cell, long long>, bool> seen;
    WallSegments out;
    for (const WallSegment& record : segments) {
        if (record.points.size() < 2)
            continue;
        Cell a{round_key(record.points[0].x / grid), round_key(record.points[0].y / grid)};
        Cell b{round_key(record.points[1].x / grid), round_key(record.points[1].y / grid)};
        // Ordering the two cells gives a piece and the same piece drawn backwards one key.
        if (b < a)
            std::swap(a, b);
        const double width = std::isfinite(record.footprint_m) ? record.footprint_m : 0.0;
        const auto key = std::make_tuple(a, b, round_key(width * 100.0));
        if (seen.emplace(key, true).second)
            out.push_back(record);
    }
    return out;
}

} // namespace kelvoran::walls
