#include "kelvoran/walls/wall_junctions.h"

#include "kelvoran/geometry/plane_vectors.h"
#include "kelvoran/walls/footprint_shape_ops.h"
#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/room_gap_walls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <unordered_map>

namespace kelvoran::walls {

namespace {

using plane_vectors::cross;
using plane_vectors::dot;
using plane_vectors::minus;

double sin_deg(double degrees)
{
    return std::sin(degrees * std::numbers::pi / 180.0);
}

// A record's first piece read as a directed line.
struct Line
{
    Point p0;
    Point u;
    double length = 0.0;
    Point at(double t) const { return {p0.x + u.x * t, p0.y + u.y * t}; }
};

// Boxes by grid cell, so that a query meets only the boxes near it. Boxes too large for the grid,
// or with coordinates that are not finite, are met by every query.
class BoxGrid
{
public:
    BoxGrid(const std::vector<ShapeBounds>& boxes, double cell)
        : cell_(std::max(cell, 1e-6))
    {
        for (std::size_t k = 0; k < boxes.size(); ++k)
            add(k, boxes[k]);
        count_ = boxes.size();
    }
    // Lists box k under the box given (for one of the boxes built with, under a further box as
    // well: a query then meets k when it meets either).
    void add(std::size_t k, const ShapeBounds& box)
    {
        const std::optional<Range> r = range(box);
        if (!r) {
            everywhere_.push_back(k);
            return;
        }
        for (long long y = r->y0; y <= r->y1; ++y)
            for (long long x = r->x0; x <= r->x1; ++x)
                cells_[key(x, y)].push_back(k);
    }
    // Every box that may meet the query, ascending and each once.
    std::vector<std::size_t> near(const ShapeBounds& query) const
    {
        std::vector<std::size_t> found = everywhere_;
        const std::optional<Range> r = range(query);
        if (plain_neighbour_search() || !r) {
            found.resize(count_);
            for (std::size_t k = 0; k < count_; ++k)
                found[k] = k;
            return found;
        }
        for (long long y = r->y0; y <= r->y1; ++y)
            for (long long x = r->x0; x <= r->x1; ++x) {
                const auto it = cells_.find(key(x, y));
                if (it != cells_.end())
                    found.insert(found.end(), it->second.begin(), it->second.end());
            }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

private:
    struct Range
    {
        long long x0, y0, x1, y1;
    };
    std::optional<Range> range(const ShapeBounds& b) const
    {
        if (!b.is_finite())
            return std::nullopt;
        const double span = (b.max_x - b.min_x) / cell_ + 1.0;
        const double rows = (b.max_y - b.min_y) / cell_ + 1.0;
        if (!(span * rows <= 4096.0) || std::abs(b.min_x / cell_) > 1e12 ||
            std::abs(b.max_x / cell_) > 1e12 || std::abs(b.min_y / cell_) > 1e12 ||
            std::abs(b.max_y / cell_) > 1e12)
            return std::nullopt;
        auto at = [this](double v) { return static_cast<long long>(std::floor(v / cell_)); };
        return Range{at(b.min_x), at(b.min_y), at(b.max_x), at(b.max_y)};
    }
    static std::uint64_t key(long long x, long long y)
    {
        return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint64_t>(y & 0xffffffffLL);
    }
    double cell_;
    std::size_t count_ = 0;
    std::vector<std::size_t> everywhere_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
};

ShapeBounds box_around(const Point& a, const Point& b, double margin)
{
    return {std::min(a.x, b.x) - margin, std::min(a.y, b.y) - margin, std::max(a.x, b.x) + margin,
            std::max(a.y, b.y) + margin};
}

std::optional<Line> read_line(const WallSegment& record)
{
    if (record.points.size() < 2)
        return std::nullopt;
    const Point& a = record.points[0];
    const Point& b = record.points[1];
    const double length = dist(a, b);
    if (!std::isfinite(length) || !(length > 1e-6))
        return std::nullopt;
    return Line{a, {(b.x - a.x) / length, (b.y - a.y) / length}, length};
}

// Positions of the crossing of the two lines along a and along b; none when parallel.
std::optional<std::pair<double, double>> crossing(const Line& a, const Line& b)
{
    const double c = cross(a.u, b.u);
    if (std::abs(c) < 1e-12)
        return std::nullopt;
    const Point q = minus(b.p0, a.p0);
    return std::make_pair(cross(q, b.u) / c, cross(q, a.u) / c);
}

double width_of(const WallSegment& record)
{
    return std::isfinite(record.footprint_m) ? record.footprint_m : 0.0;
}

} // namespace

WallSegments trim_wall_segments_at_t_junctions(const WallSegments& segments, double scale,
                                               const JunctionReach& reach)
{
    if (segments.size() < 2 || !(scale > 0.0) || !std::isfinite(scale))
        return segments;
    const double min_prepared = std::max(0.04 * scale, 3.0);
    const double min_keep = std::max(0.05 * scale, 4.0);
    struct Prepared
    {
        std::size_t index;
        Line line;
        double width;
    };
    std::vector<Prepared> prepared;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::optional<Line> line = read_line(segments[i]);
        if (!line || !(line->length > min_prepared))
            continue;
        prepared.push_back({i, *line, std::max(width_of(segments[i]) * scale, 0.03 * scale)});
    }
    if (prepared.size() < 2)
        return segments;
    // Updated end points per record: [0] the first end, [1] the last.
    std::vector<std::array<std::optional<Point>, 2>> ends(segments.size());
    bool updated = false;
    const double limit = sin_deg(15.0);
    const double in_line = room_wall_tolerance(scale);
    std::optional<BoxGrid> end_grid;
    // Two walls meeting end to end in line are one trunk to a branch that meets them there: the
    // trunk runs on past a hit near its end when another wall carries its line on from that end.
    auto runs_on = [&](const Prepared& trunk, double trunk_pos, double margin) {
        const bool at_start = trunk_pos <= margin;
        if (at_start ? !(trunk.line.length - trunk_pos > margin) : !(trunk_pos > margin))
            return false;
        const Point end = at_start ? trunk.line.p0 : trunk.line.at(trunk.line.length);
        const Point on = at_start ? Point{-trunk.line.u.x, -trunk.line.u.y} : trunk.line.u;
        const double past = at_start ? -trunk_pos : trunk_pos - trunk.line.length;
        if (!end_grid) {
            std::vector<ShapeBounds> boxes;
            boxes.reserve(prepared.size());
            for (const Prepared& p : prepared)
                boxes.push_back(box_around(p.line.p0, p.line.at(p.line.length), 0.0));
            end_grid.emplace(boxes, std::max(2.0 * scale, 1.0));
        }
        for (const std::size_t k : end_grid->near(box_around(end, end, in_line))) {
            const Prepared& other = prepared[k];
            if (&other == &trunk || std::abs(cross(trunk.line.u, other.line.u)) >= sin_deg(5.0))
                continue;
            const Point a = minus(other.line.p0, end);
            const Point b = minus(other.line.at(other.line.length), end);
            if (std::abs(cross(on, a)) > in_line || std::abs(cross(on, b)) > in_line)
                continue;
            const double near_end = std::min(dot(on, a), dot(on, b));
            const double far_end = std::max(dot(on, a), dot(on, b));
            if (std::abs(near_end) <= in_line && far_end > past + margin)
                return true;
        }
        return false;
    };
    auto try_branch = [&](const Prepared& branch, double branch_pos, const Prepared& trunk, double trunk_pos,
                          const Point& hit) {
        const double margin = std::max(0.9 * trunk.width, 0.08 * scale);
        if (!(margin < trunk_pos && trunk_pos < trunk.line.length - margin) && !runs_on(trunk, trunk_pos, margin))
            return;
        const double end_tol = std::max({1.35 * branch.width, 0.85 * trunk.width, 0.1 * scale});
        int end = -1;
        Point away;
        if (branch_pos <= end_tol) {
            end = 0;
            away = branch.line.u;
        } else if (branch.line.length - branch_pos <= end_tol) {
            end = 1;
            away = {-branch.line.u.x, -branch.line.u.y};
        } else {
            return;
        }
        const double stop = std::max(0.5 * trunk.width, 0.015 * scale);
        const Point moved{hit.x + away.x * stop, hit.y + away.y * stop};
        const Point other = end == 0 ? branch.line.at(branch.line.length) : branch.line.p0;
        if (dist(moved, other) < min_keep)
            return;
        std::optional<Point>& held = ends[branch.index][static_cast<std::size_t>(end)];
        if (held && !(stop > dist(*held, hit)))
            return;
        // Only a branch carried out past its end asks: one stopped back inside its own line stays in
        // its own band.
        const double moved_pos = end == 0 ? branch_pos + stop : branch_pos - stop;
        const bool carried_out = end == 0 ? moved_pos < 0.0 : moved_pos > branch.line.length;
        if (carried_out && reach &&
            !reach(segments[branch.index], segments[trunk.index],
                   end == 0 ? branch.line.p0 : branch.line.at(branch.line.length), moved))
            return;
        held = moved;
        updated = true;
    };
    // A crossing counts only within each record's reach of its ends, so only records whose boxes,
    // grown by their reach, meet can cross; the pairs are still taken in list order.
    std::vector<ShapeBounds> reach_boxes;
    reach_boxes.reserve(prepared.size());
    for (const Prepared& p : prepared) {
        const Point end = p.line.at(p.line.length);
        const double slack = 1e-7 * (1.0 + std::max({std::abs(p.line.p0.x), std::abs(p.line.p0.y),
                                                     std::abs(end.x), std::abs(end.y)}));
        reach_boxes.push_back(box_around(p.line.p0, end, std::max(p.width, 0.1 * scale) + slack));
    }
    const BoxGrid reach_grid(reach_boxes, std::max(2.0 * scale, 1.0));
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        for (const std::size_t j : reach_grid.near(reach_boxes[i])) {
            if (j <= i)
                continue;
            const Prepared& a = prepared[i];
            const Prepared& b = prepared[j];
            if (std::abs(cross(a.line.u, b.line.u)) < limit)
                continue;
            const auto positions = crossing(a.line, b.line);
            if (!positions)
                continue;
            const auto [t, s] = *positions;
            const double reach_a = std::max(a.width, 0.1 * scale);
            const double reach_b = std::max(b.width, 0.1 * scale);
            if (!(t >= -reach_a && t <= a.line.length + reach_a && s >= -reach_b &&
                  s <= b.line.length + reach_b))
                continue;
            const Point hit = a.line.at(t);
            try_branch(a, t, b, s, hit);
            try_branch(b, s, a, t, hit);
        }
    }
    if (!updated)
        return segments;
    WallSegments trimmed;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const WallSegment& record = segments[i];
        if (record.points.size() < 2)
            continue;
        WallSegment copy = record;
        copy.points = {ends[i][0].value_or(record.points[0]), ends[i][1].value_or(record.points[1])};
        if (!(dist(copy.points[0], copy.points[1]) >= min_keep))
            continue;
        trimmed.push_back(std::move(copy));
    }
    return merge_room_wall_segments(trimmed, scale, std::max(0.03 * scale, 3.0));
}

WallSegments split_walls_between_room_pairs(const WallSegments& segments, double scale, const RoomAt& room_at)
{
    if (segments.size() < 2 || !(scale > 0.0) || !std::isfinite(scale) || !room_at)
        return segments;
    const double tol = room_wall_tolerance(scale);
    const double min_keep = 0.1 * scale;
    // Walls of about one width meeting at a T run on as one; only a narrower branch parts the rooms
    // along the wall it meets.
    const double wider = std::max(0.015, 2.0 / scale);
    std::vector<std::optional<Line>> lines(segments.size());
    std::vector<ShapeBounds> boxes(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].points.size() == 2)
            lines[i] = read_line(segments[i]);
        boxes[i] = lines[i] ? box_around(lines[i]->p0, lines[i]->at(lines[i]->length),
                                         width_of(segments[i]) * scale / 2.0 + tol)
                            : ShapeBounds{};
    }
    const BoxGrid grid(boxes, std::max(2.0 * scale, 1.0));
    std::vector<std::vector<double>> cuts(segments.size());
    bool any = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!lines[i])
            continue;
        const Line& wall = *lines[i];
        const double half = width_of(segments[i]) * scale / 2.0;
        const double margin = std::max(1.8 * half, 0.08 * scale);
        const Point n{-wall.u.y, wall.u.x};
        for (const std::size_t j : grid.near(boxes[i])) {
            if (j == i || !lines[j] || std::abs(cross(wall.u, lines[j]->u)) < sin_deg(15.0) ||
                !(width_of(segments[j]) + wider < width_of(segments[i])))
                continue;
            const Line& branch = *lines[j];
            const auto positions = crossing(wall, branch);
            if (!positions)
                continue;
            const auto [t, s] = *positions;
            if (!(margin < t && t < wall.length - margin))
                continue;
            // The branch ends on this wall's side and leaves it there.
            const bool from_start = std::abs(s) <= std::abs(branch.length - s);
            if (!(std::abs(from_start ? s : branch.length - s) <= half + tol))
                continue;
            const Point hit = wall.at(t);
            const double away = dot(n, minus(branch.at(from_start ? branch.length : 0.0), hit));
            if (!(std::abs(away) > half + tol))
                continue;
            const double side = away > 0.0 ? 1.0 : -1.0;
            const double reach = width_of(segments[j]) * scale / 2.0 + tol;
            // The binding is captured by copy: Clang 14, which the fuzzers build with, cannot
            // capture one by reference.
            auto beside = [&, t = t](double along, double across) {
                const Point p = wall.at(t + along);
                return room_at({p.x + n.x * across, p.y + n.y * across});
            };
            const int before = beside(-reach, side * (half + tol));
            const int after = beside(reach, side * (half + tol));
            if (before >= 0 && after >= 0 && before != after && beside(0.0, -side * (half + tol)) >= 0) {
                cuts[i].push_back(t);
                any = true;
            }
        }
    }
    if (!any)
        return segments;
    WallSegments out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (cuts[i].empty()) {
            out.push_back(segments[i]);
            continue;
        }
        const Line& wall = *lines[i];
        std::sort(cuts[i].begin(), cuts[i].end());
        double from = 0.0;
        for (const double t : cuts[i]) {
            if (t - from < min_keep || wall.length - t < min_keep)
                continue;
            WallSegment piece = segments[i];
            piece.points = {from > 0.0 ? wall.at(from) : segments[i].points[0], wall.at(t)};
            out.push_back(std::move(piece));
            from = t;
        }
        WallSegment last = segments[i];
        last.points = {from > 0.0 ? wall.at(from) : segments[i].points[0], segments[i].points[1]};
        out.push_back(std::move(last));
    }
    return out;
}

WallSegments trim_room_wall_segments_at_crossings(const WallSegments& segments, double scale, double tol)
{
    if (segments.size() < 2 || !(scale > 0.0) || !std::isfinite(scale))
        return segments;
    const double t_tol = std::isfinite(tol) ? tol : 0.0;
    const double min_length = std::max(0.08 * scale, 5.0);
    struct Prepared
    {
        std::size_t index;
        Line line;
        double half;
    };
    std::vector<Prepared> prepared;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::optional<Line> line = read_line(segments[i]);
        if (!line || !(line->length > std::max(t_tol, 1e-6)))
            continue;
        prepared.push_back({i, *line, std::max(0.0, width_of(segments[i]) * scale / 2.0)});
    }
    // A crossing counts only within a zone of the source's ends and within the other's extent
    // grown by its half width: others whose boxes, grown by the widest zone, miss both ends of the
    // source cannot trim it.
    double widest_half = 0.0;
    for (const Prepared& p : prepared)
        widest_half = std::max(widest_half, p.half);
    std::vector<ShapeBounds> boxes;
    boxes.reserve(prepared.size());
    for (const Prepared& p : prepared)
        boxes.push_back(
            box_around(p.line.p0, p.line.at(p.line.length), std::max(widest_half, t_tol) + t_tol));
    const BoxGrid grid(boxes, std::max(2.0 * scale, 1.0));
    WallSegments out;
    for (const Prepared& source : prepared) {
        double start = 0.0;
        double end = source.line.length;
        const double reach = std::max(0.6 * scale, std::max(widest_half, t_tol) + source.half + 2.0 * t_tol) +
                             1e-6 * (1.0 + source.line.length);
        std::vector<std::size_t> candidates = grid.near(box_around(source.line.p0, source.line.p0, reach));
        const std::vector<std::size_t> at_end = grid.near(
            box_around(source.line.at(source.line.length), source.line.at(source.line.length), reach));
        candidates.insert(candidates.end(), at_end.begin(), at_end.end());
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (std::size_t k : candidates) {
            const Prepared& other = prepared[k];
            if (&other == &source || std::abs(cross(source.line.u, other.line.u)) < 0.15)
                continue;
            const auto positions = crossing(source.line, other.line);
            if (!positions)
                continue;
            const auto [t, s] = *positions;
            const double h_o = std::max(other.half, t_tol);
            if (!(s >= -h_o - t_tol && s <= other.line.length + h_o + t_tol))
                continue;
            const double zone_source = std::max(0.6 * scale, h_o + source.half + 2.0 * t_tol);
            const double zone_other = std::max(0.6 * scale, h_o + 2.0 * t_tol);
            const bool near_start = std::abs(t) <= zone_source;
            const bool near_end = std::abs(t - source.line.length) <= zone_source;
            const bool other_at_end =
                std::abs(s) <= zone_other || std::abs(s - other.line.length) <= zone_other;
            if ((near_start || near_end) && other_at_end)
                continue;
            if (near_start)
                start = std::max(start, t + h_o);
            else if (near_end)
                end = std::min(end, t - h_o);
        }
        if (end - start >= min_length) {
            WallSegment copy = segments[source.index];
            copy.points = {source.line.at(start), source.line.at(end)};
            out.push_back(std::move(copy));
        }
    }
    return out;
}

WallSegments join_room_wall_corners(const WallSegments& segments, double scale, double tol,
                                    const JunctionReach& reach)
{
    if (segments.size() < 2 || !(scale > 0.0) || !std::isfinite(scale))
        return segments;
    WallSegments out = segments;
    const double end_tol = std::max(0.75 * scale, 4.0 * (std::isfinite(tol) ? tol : 0.0));
    // Over the free space's pieces, the ends that already make a corner with another wall's end,
    // and those that another piece of the same footprint's wall carries on in line (the rest of a
    // wall beside the piece a sliver widened): carried out past the face of the wall it meets, such
    // an end would run along that piece.
    std::vector<std::array<bool, 2>> cornered(out.size(), {false, false});
    std::vector<std::array<bool, 2>> carried_on(out.size(), {false, false});
    if (reach) {
        const double near = std::isfinite(tol) ? tol : 0.0;
        std::vector<ShapeBounds> boxes;
        std::vector<std::optional<Line>> lines;
        for (const WallSegment& record : out) {
            lines.push_back(read_line(record));
            boxes.push_back(lines.back() ? box_around(lines.back()->p0, lines.back()->at(lines.back()->length), near)
                                         : ShapeBounds{0.0, 0.0, -1.0, -1.0});
        }
        const BoxGrid grid(boxes, std::max(2.0 * scale, 1.0));
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (!lines[i])
                continue;
            for (const std::size_t k : grid.near(boxes[i])) {
                if (k == i || !lines[k])
                    continue;
                const bool turns = std::abs(cross(lines[i]->u, lines[k]->u)) >= 0.15;
                const bool in_line = out[i].source_id && out[i].source_id == out[k].source_id &&
                                     std::abs(cross(lines[i]->u, lines[k]->u)) < sin_deg(3.0);
                for (std::size_t e = 0; e < 2; ++e) {
                    const Point end = e == 0 ? lines[i]->p0 : lines[i]->at(lines[i]->length);
                    const Point away = e == 0 ? Point{-lines[i]->u.x, -lines[i]->u.y} : lines[i]->u;
                    for (const Point& other : {lines[k]->p0, lines[k]->at(lines[k]->length)}) {
                        if (dist(end, other) > near)
                            continue;
                        cornered[i][e] = cornered[i][e] || turns;
                        const Point beyond = dot(minus(lines[k]->p0, end), away) > near ? lines[k]->p0
                                                                                          : lines[k]->at(lines[k]->length);
                        carried_on[i][e] = carried_on[i][e] || (in_line && dot(minus(beyond, end), away) > near);
                    }
                }
            }
        }
    }
    // Two walls make a corner only where their lines cross within end_tol of both walls' ends, so
    // a wall looks only at those whose boxes, grown by that (and far more than the rounding of the
    // crossing), meet its own. A wall whose end moves is listed under its new box as well: the grid
    // may name walls that do not meet, never miss one that does.
    auto pair_box = [end_tol](const Point& a, const Point& b) {
        const double reach = std::max({std::abs(a.x), std::abs(a.y), std::abs(b.x), std::abs(b.y)});
        return box_around(a, b, end_tol + 1.0 + 1e-6 * (1.0 + reach));
    };
    std::vector<ShapeBounds> pair_boxes;
    for (const WallSegment& record : out)
        pair_boxes.push_back(record.points.size() < 2 ? ShapeBounds{0.0, 0.0, -1.0, -1.0}
                                                      : pair_box(record.points[0], record.points[1]));
    BoxGrid pairs(pair_boxes, std::max(2.0 * scale, 1.0));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::optional<Line> li = read_line(out[i]);
        if (!li)
            continue;
        for (const std::size_t j : pairs.near(pair_box(li->p0, li->at(li->length)))) {
            if (j <= i)
                continue;
            if (std::abs(width_of(out[j]) - width_of(out[i])) > 0.004)
                continue;
            const std::optional<Line> lj = read_line(out[j]);
            if (!lj || std::abs(cross(li->u, lj->u)) < 0.15)
                continue;
            const auto positions = crossing(*li, *lj);
            if (!positions)
                continue;
            const auto [t, s] = *positions;
            const bool i_start = std::abs(t) <= end_tol;
            const bool i_end = std::abs(t - li->length) <= end_tol;
            const bool j_start = std::abs(s) <= end_tol;
            const bool j_end = std::abs(s - lj->length) <= end_tol;
            if (!(i_start || i_end) || !(j_start || j_end))
                continue;
            if (!(t >= -end_tol && t <= li->length + end_tol && s >= -end_tol && s <= lj->length + end_tol))
                continue;
            // The end nearer the corner moves: a wall shorter than the end tolerance has both ends
            // near it, and moving its far end would turn it round and drop the gap it stood in.
            const bool i_first = i_start && (!i_end || std::abs(t) <= std::abs(t - li->length));
            const bool j_first = j_start && (!j_end || std::abs(s) <= std::abs(s - lj->length));
            const Point hit = li->at(t);
            // Both ends carried out past their lines may cross a room, whose face takes them back
            // later; but a wall is not cut back along its own line to meet one that `reach` does not
            // let get there (its stretch would be lost and the other laid where no wall is), nor is
            // an end that makes a corner already carried off it so.
            const bool i_out = i_first ? t < 0.0 : t > li->length;
            const bool j_out = j_first ? s < 0.0 : s > lj->length;
            const bool ask_i = i_out && (!j_out || cornered[i][i_first ? 0 : 1]);
            const bool ask_j = j_out && (!i_out || cornered[j][j_first ? 0 : 1]);
            auto along = [&](std::size_t k, bool first, const WallSegment& met) {
                return carried_on[k][first ? 0 : 1] &&
                       dist(out[k].points[first ? 0 : 1], hit) > width_of(met) * scale / 2.0 + tol;
            };
            if ((i_out && along(i, i_first, out[j])) || (j_out && along(j, j_first, out[i])))
                continue;
            // Nor, over the free space's pieces, is an end carried out along a wall of its own line
            // and of its width or wider (a corner's leftover beside the band's wall reads as a short
            // wall in line with it): the two would lie on each other. A wider wall's corner may still
            // cover a narrower one's end, and any end may still reach into the wall it meets.
            auto lies_along = [&](std::size_t k, bool first, const Line& line, const WallSegment& met) {
                const Point& from = out[k].points[first ? 0 : 1];
                const double half = width_of(out[k]) * scale / 2.0;
                for (const std::size_t m : pairs.near(box_around(from, hit, half))) {
                    const std::optional<Line> lm = m == i || m == j ? std::nullopt : read_line(out[m]);
                    if (!lm || std::abs(cross(line.u, lm->u)) >= sin_deg(4.0) ||
                        width_of(out[m]) < width_of(out[k]) - 0.004)
                        continue;
                    const Point mid{(from.x + hit.x) / 2.0, (from.y + hit.y) / 2.0};
                    if (std::abs(cross(lm->u, minus(mid, lm->p0))) >= half + width_of(out[m]) * scale / 2.0)
                        continue;
                    const double a = dot(minus(lm->p0, from), line.u);
                    const double b = dot(minus(lm->at(lm->length), from), line.u);
                    const double moved = dot(minus(hit, from), line.u);
                    const double common = std::min({std::max(a, b), std::max(moved, 0.0)}) -
                                          std::max(std::min(a, b), std::min(moved, 0.0));
                    if (common > width_of(met) * scale / 2.0 + tol)
                        return true;
                }
                return false;
            };
            if (reach && ((i_out && lies_along(i, i_first, *li, out[j])) ||
                          (j_out && lies_along(j, j_first, *lj, out[i]))))
                continue;
            if (reach && ((ask_i && !reach(out[i], out[j], out[i].points[i_first ? 0 : 1], hit)) ||
                          (ask_j && !reach(out[j], out[i], out[j].points[j_first ? 0 : 1], hit))))
                continue;
            out[i].points[i_first ? 0 : 1] = hit;
            out[j].points[j_first ? 0 : 1] = hit;
            pairs.add(j, pair_box(out[j].points[0], out[j].points[1]));
        }
    }
    return out;
}

WallSegments resolve_room_wall_footprint_conflicts(const WallSegments& segments, double scale,
                                                   const WallSegments& blockers, const OuterWall& outer)
{
    if (segments.empty() || !(scale > 0.0) || !std::isfinite(scale))
        return segments;
    const double min_length = std::max(0.06 * scale, 4.0);
    const double tolerance = std::max(0.025 * scale, 3.0);
    const double wider_margin = std::max(0.015 * scale, 2.0);
    const double min_overlap = std::max(1.0, 0.08 * tolerance * tolerance);
    const double widen = std::max(0.35 * tolerance, 0.005 * scale);
    const double corner_width_gap = std::max(0.035 * scale, 3.0);
    struct Entry
    {
        WallSegment record;
        Line line;
        double width = 0.0;
        Shape shape;
        ShapeBounds bounds;
        std::size_t order = 0;
        bool blocker = false;
        // The footprint's rectangle as corners, to tell pairs that do not overlap without GEOS.
        std::vector<Polygon> box;
    };
    auto prepare = [&](const WallSegment& record, std::size_t order, bool blocker) -> std::optional<Entry> {
        const std::optional<Line> line = read_line(record);
        if (!line || !(line->length >= min_length))
            return std::nullopt;
        const double width = std::max(width_of(record) * scale, 0.025 * scale);
        const std::optional<Shape> axis = line_shape({line->p0, line->at(line->length)});
        if (!axis)
            return std::nullopt;
        BufferOptions options;
        options.cap = BufferCap::Flat;
        options.join = BufferJoin::Mitre;
        std::optional<Shape> shape = buffer_shape(*axis, width / 2.0, options);
        if (!shape || shape->is_empty() || !(shape->area() > 0.0))
            return std::nullopt;
        const std::optional<ShapeBounds> bounds = shape_bounds(*shape);
        if (!bounds)
            return std::nullopt;
        // Records of one band are cut side by side against the footprints accepted before it.
        settle_for_shared_reading(*shape);
        Entry e{record, *line, width, std::move(*shape), *bounds, order, blocker, {}};
        e.record.points = {line->p0, line->at(line->length)};
        const Point n{-line->u.y * width / 2.0, line->u.x * width / 2.0};
        const Point& p = e.record.points[0];
        const Point& q = e.record.points[1];
        e.box.push_back(
            {{{p.x + n.x, p.y + n.y}, {q.x + n.x, q.y + n.y}, {q.x - n.x, q.y - n.y}, {p.x - n.x, p.y - n.y}},
             {}});
        return e;
    };
    std::vector<std::optional<Entry>> prepared(segments.size());
    for_each_index(segments.size(), [&](std::size_t i) { prepared[i] = prepare(segments[i], i, false); });
    std::vector<Entry> records;
    for (std::optional<Entry>& e : prepared)
        if (e)
            records.push_back(std::move(*e));
    prepared.clear();
    if (records.empty())
        return segments;
    std::vector<Entry> accepted;
    for (std::size_t i = 0; i < blockers.size(); ++i) {
        if (std::optional<Entry> e = prepare(blockers[i], i, true))
            accepted.push_back(std::move(*e));
    }
    std::stable_sort(records.begin(), records.end(), [](const Entry& a, const Entry& b) {
        if (a.width != b.width)
            return a.width > b.width;
        if (a.line.length != b.line.length)
            return a.line.length > b.line.length;
        return a.order < b.order;
    });
    WallSegments out;
    std::vector<std::size_t> output_entries;
    struct Interval
    {
        double start;
        double end;
    };
    // The accepted footprints by grid cell, so that each record meets only those near it; they are
    // still taken in acceptance order.
    const double cell = std::max(2.0 * scale, 1.0);
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells;
    auto cell_range = [cell](const ShapeBounds& b) {
        auto at = [cell](double v) {
            return static_cast<long long>(std::floor(std::clamp(v / cell, -1e12, 1e12)));
        };
        return std::array<long long, 4>{at(b.min_x), at(b.min_y), at(b.max_x), at(b.max_y)};
    };
    // In floating point: a footprint far out on the page spans more cells than a 64-bit count holds.
    auto cell_count = [](const std::array<long long, 4>& r) {
        return (static_cast<double>(r[2]) - static_cast<double>(r[0]) + 1.0) *
               (static_cast<double>(r[3]) - static_cast<double>(r[1]) + 1.0);
    };
    auto cell_key = [](long long x, long long y) {
        return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint64_t>(y & 0xffffffffLL);
    };
    auto index_entry = [&](std::size_t k) {
        const auto r = cell_range(accepted[k].bounds);
        if (cell_count(r) > 4096.0) {
            cells[cell_key(std::numeric_limits<int>::min(), 0)].push_back(k);
            return;
        }
        for (long long y = r[1]; y <= r[3]; ++y)
            for (long long x = r[0]; x <= r[2]; ++x)
                cells[cell_key(x, y)].push_back(k);
    };
    for (std::size_t k = 0; k < accepted.size(); ++k)
        index_entry(k);
    auto near_accepted = [&](const Entry& entry, std::size_t before) {
        std::vector<std::size_t> found;
        auto take = [&](std::uint64_t key) {
            auto it = cells.find(key);
            if (it == cells.end())
                return;
            for (std::size_t k : it->second)
                if (k < before)
                    found.push_back(k);
        };
        take(cell_key(std::numeric_limits<int>::min(), 0));
        const auto r = cell_range(entry.bounds);
        if (plain_neighbour_search() || cell_count(r) > 4096.0) {
            found.clear();
            for (std::size_t k = 0; k < before; ++k)
                found.push_back(k);
        } else {
            for (long long y = r[1]; y <= r[3]; ++y)
                for (long long x = r[0]; x <= r[2]; ++x)
                    take(cell_key(x, y));
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    };
    // Two walls of any widths meeting square (within 10 degrees), both ending on the crossing of
    // their centre lines, make a corner there as walls of one width do, when the narrower runs on
    // past the wider's footprint as a wall of its own and one of them stands at the outside: outer
    // walls run from the centre of one corner to the next, while between two rooms the narrower
    // wall stops at the wider one's face.
    auto square_corner = [&](const Entry& entry, const Entry& other) {
        if (!outer || other.blocker || std::abs(cross(entry.line.u, other.line.u)) < sin_deg(80.0))
            return false;
        const auto positions = crossing(entry.line, other.line);
        if (!positions)
            return false;
        const auto [t, s] = *positions;
        auto near_end = [&](double pos, double length, double within) {
            return std::abs(pos) <= within || std::abs(pos - length) <= within;
        };
        return near_end(t, entry.line.length, tolerance) &&
               near_end(s, other.line.length, std::max(tolerance, other.width / 2.0)) &&
               entry.line.length - other.width / 2.0 >= other.width &&
               (outer(entry.record) || outer(other.record));
    };
    // The pieces of a record that none of the footprints given (in acceptance order) takes away:
    // only a user's wall or a footprint wider by the margin takes from a record.
    auto pieces_among = [&](const Entry& entry, const std::vector<const Entry*>& near) {
        std::vector<Interval> remaining{{0.0, entry.line.length}};
        for (const Entry* other_at : near) {
            if (remaining.empty())
                break;
            const Entry& other = *other_at;
            if (!other.blocker && !(other.width > entry.width + wider_margin))
                continue;
            if (entry.bounds.max_x < other.bounds.min_x || other.bounds.max_x < entry.bounds.min_x ||
                entry.bounds.max_y < other.bounds.min_y || other.bounds.max_y < entry.bounds.min_y)
                continue;
            // Most footprints whose boxes meet only touch or overlap by a sliver: their common area,
            // clipped from the corners, is far under what counts, and GEOS is not asked.
            if (area_inside_convex(other.box, entry.box[0].shell) < 0.5 * min_overlap)
                continue;
            const std::optional<Shape> common = shape_intersection(entry.shape, other.shape);
            if (!common || common->is_empty() || !(common->area() > min_overlap))
                continue;
            const std::optional<Point> centre = shape_centroid(*common);
            if (centre && (std::abs(entry.width - other.width) <= corner_width_gap || square_corner(entry, other))) {
                const double reach = std::max({entry.width, other.width, 0.18 * scale});
                auto near_end = [&](const Entry& e) {
                    return dist(*centre, e.line.p0) <= reach ||
                           dist(*centre, e.line.at(e.line.length)) <= reach;
                };
                if (near_end(entry) && near_end(other))
                    continue;
            }
            double lo = entry.line.length;
            double hi = 0.0;
            bool any = false;
            auto take = [&](const Point& p) {
                const double pos =
                    std::clamp(dot(minus(p, entry.line.p0), entry.line.u), 0.0, entry.line.length);
                lo = std::min(lo, pos);
                hi = std::max(hi, pos);
                any = true;
            };
            for (const Polygon& part : common->polygons()) {
                for (const Point& p : part.shell)
                    take(p);
                for (const PointList& hole : part.holes)
                    for (const Point& p : hole)
                        take(p);
            }
            for (const PointList& line : shape_line_parts(*common))
                for (const Point& p : line)
                    take(p);
            if (!any && centre)
                take(*centre);
            if (!any && !centre)
                continue;
            lo = std::clamp(lo - widen, 0.0, entry.line.length);
            hi = std::clamp(hi + widen, 0.0, entry.line.length);
            if (!(hi > lo))
                continue;
            std::vector<Interval> next;
            for (const Interval& iv : remaining) {
                if (hi <= iv.start || lo >= iv.end) {
                    next.push_back(iv);
                    continue;
                }
                if (lo - iv.start >= min_length)
                    next.push_back({iv.start, lo});
                if (iv.end - hi >= min_length)
                    next.push_back({hi, iv.end});
            }
            remaining = std::move(next);
        }
        std::vector<Entry> kept;
        for (const Interval& iv : remaining) {
            if (iv.end - iv.start < min_length)
                continue;
            WallSegment piece = entry.record;
            piece.points = {entry.line.at(iv.start), entry.line.at(iv.end)};
            if (std::optional<Entry> again = prepare(piece, entry.order, false))
                kept.push_back(std::move(*again));
        }
        return kept;
    };
    // The same against the footprints accepted before it (among the first `before`).
    auto pieces_of = [&](const Entry& entry, std::size_t accepted_before) {
        std::vector<const Entry*> near;
        for (std::size_t k : near_accepted(entry, accepted_before))
            near.push_back(&accepted[k]);
        return pieces_among(entry, near);
    };
    auto accept = [&](std::vector<Entry>& kept) {
        for (Entry& e : kept) {
            out.push_back(e.record);
            accepted.push_back(std::move(e));
            index_entry(accepted.size() - 1);
        }
    };
    // A record is cut only by the user's walls and the footprints kept from records wider than it
    // by the margin whose boxes meet its own, and what a record keeps lies within its own box: each
    // record waits only for the wider records whose (grown) boxes meet its box, and meets their
    // pieces in acceptance order, as in the bands below. The records are taken up in order, each as
    // soon as those it waits for are done (taken up before it, they never wait for it), so that a
    // chain of narrow bands no longer runs one band after another. Should a kept piece reach
    // outside its record's grown box, or a box not be finite, the bands are cut in turn instead.
    auto cut_side_by_side = [&]() {
        const std::size_t n = records.size();
        const std::size_t users = accepted.size();
        std::vector<ShapeBounds> reach(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!records[i].bounds.is_finite())
                return false;
            reach[i] = footprint_ops::grown(records[i].bounds, tolerance);
        }
        const BoxGrid reach_grid(reach, cell);
        std::vector<std::vector<std::size_t>> waits(n);
        // Widest first: the records wider than record i by the margin are the first `wider`.
        std::size_t wider = 0;
        for (std::size_t i = 0; i < n; ++i) {
            while (wider < i && records[wider].width > records[i].width + wider_margin)
                ++wider;
            for (const std::size_t j : reach_grid.near(records[i].bounds))
                if (j < wider && footprint_ops::bounds_meet(reach[j], records[i].bounds, 0.0))
                    waits[i].push_back(j);
        }
        std::vector<std::vector<Entry>> kept(n);
        std::atomic<bool> outside{false};
        for_each_index_after(waits, [&](std::size_t i) {
            std::vector<const Entry*> near;
            for (std::size_t k : near_accepted(records[i], users))
                near.push_back(&accepted[k]);
            for (const std::size_t j : waits[i])
                for (const Entry& e : kept[j])
                    near.push_back(&e);
            kept[i] = pieces_among(records[i], near);
            for (const Entry& e : kept[i])
                if (e.bounds.min_x < reach[i].min_x || e.bounds.min_y < reach[i].min_y ||
                    e.bounds.max_x > reach[i].max_x || e.bounds.max_y > reach[i].max_y)
                    outside = true;
        });
        if (outside)
            return false;
        // Nothing is looked up among the accepted footprints any more: only their records are kept,
        // and the footprints, each a GEOS shape of its own, are dropped side by side.
        for (std::vector<Entry>& some : kept)
            for (Entry& e : some)
                out.push_back(std::move(e.record));
        for_each_index(n, [&](std::size_t i) {
            kept[i].clear();
            records[i].shape = Shape{};
        });
        return true;
    };
    if (plain_neighbour_search()) {
        for (const Entry& entry : records) {
            std::vector<Entry> kept = pieces_of(entry, accepted.size());
            accept(kept);
        }
    } else if (!cut_side_by_side()) {
        // The records come widest first, and a record is cut only by footprints wider than it by
        // the margin: the records of a band no wider than the margin never cut each other. Each
        // band is cut side by side against what the bands before it accepted, and accepted in
        // record order, as one record after another would be.
        for (std::size_t from = 0; from < records.size();) {
            std::size_t to = from + 1;
            while (to < records.size() && !(records[from].width > records[to].width + wider_margin))
                ++to;
            const std::size_t before = accepted.size();
            std::vector<std::vector<Entry>> kept(to - from);
            // A band of a few records is not worth the threads.
            if (to - from < 8) {
                for (std::size_t i = 0; i < kept.size(); ++i)
                    kept[i] = pieces_of(records[from + i], before);
            } else {
                for_each_index(to - from,
                               [&](std::size_t i) { kept[i] = pieces_of(records[from + i], before); });
            }
            for (std::vector<Entry>& some : kept)
                accept(some);
            from = to;
        }
    }
    // Sorted by position on a coarse grid, wider first; ties keep the acceptance order.
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto key = [&](const WallSegment& r) {
        return std::make_tuple(round_key(r.points[0].y / tolerance), round_key(r.points[0].x / tolerance),
                               -round_key(width_of(r) * 1000.0));
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(out[a]) < key(out[b]); });
    WallSegments sorted;
    sorted.reserve(out.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(out[i]));
    return sorted;
}

WallSegments snap_wall_segments_to_crossing_centers(const WallSegments& segments, double scale,
                                                    const JunctionReach& reach)
{
    if (segments.empty() || !(scale > 0.0) || !std::isfinite(scale))
        return segments;
    struct Prepared
    {
        std::size_t index;
        Line line;
        double tol;
        Point first;
        Point last;
        std::optional<Point> ends[2];
    };
    std::vector<Prepared> prepared;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::optional<Line> line = read_line(segments[i]);
        if (!line)
            continue;
        const double width = std::max(width_of(segments[i]) * scale, 0.05 * scale);
        prepared.push_back(
            {i, *line, std::max(1.2 * width, 0.12 * scale), line->p0, line->at(line->length), {}});
    }
    if (prepared.size() < 2)
        return segments;
    // A crossing offered to one end of `seg`, of the wall `met`.
    struct Offer
    {
        std::size_t seg;
        std::size_t met;
        Point point;
        double position;
    };
    // The end a crossing is offered to, or none; and whether that end would be carried out past
    // the line's own end.
    auto end_offered = [](const Prepared& seg, const Offer& o, bool& carried_out) -> std::optional<int> {
        const double d0 = dist(o.point, seg.first);
        const double d1 = dist(o.point, seg.last);
        const bool end0 = o.position <= seg.tol || d0 <= seg.tol;
        const bool end1 = seg.line.length - o.position <= seg.tol || d1 <= seg.tol;
        if (!end0 && !end1)
            return std::nullopt;
        const int end = end1 && (!end0 || d1 < d0) ? 1 : 0;
        carried_out = end == 0 ? o.position < 0.0 : o.position > seg.line.length;
        return end;
    };
    // Each end takes the nearest crossing offered to it.
    auto offer = [&](const Offer& o, bool reachable) {
        Prepared& seg = prepared[o.seg];
        bool carried_out = false;
        const std::optional<int> end = end_offered(seg, o, carried_out);
        if (!end)
            return false;
        std::optional<Point>& held = seg.ends[*end];
        if (held && !(std::min(dist(o.point, seg.first), dist(o.point, seg.last)) <
                      std::min(dist(*held, seg.first), dist(*held, seg.last))))
            return false;
        if (carried_out && !reachable)
            return false;
        held = o.point;
        return true;
    };
    std::vector<ShapeBounds> boxes;
    for (const Prepared& p : prepared)
        boxes.push_back(box_around(p.first, p.last, p.tol));
    const BoxGrid grid(boxes, std::max(2.0 * scale, 1.0));
    const double min_cross = std::sin(12.0 * std::numbers::pi / 180.0);
    std::vector<Offer> offers;
    for (std::size_t a = 0; a < prepared.size(); ++a) {
        for (std::size_t b : grid.near(boxes[a])) {
            if (b <= a)
                continue;
            const Prepared& pa = prepared[a];
            const Prepared& pb = prepared[b];
            if (std::abs(cross(pa.line.u, pb.line.u)) < min_cross)
                continue;
            const auto positions = crossing(pa.line, pb.line);
            if (!positions)
                continue;
            const auto [t, s] = *positions;
            if (!(t >= -pa.tol && t <= pa.line.length + pa.tol && s >= -pb.tol &&
                  s <= pb.line.length + pb.tol))
                continue;
            const Point point = pa.line.at(t);
            offers.push_back({a, b, point, t});
            offers.push_back({b, a, point, s});
        }
    }
    // Whether an end may be carried out to its crossing is asked of every such offer side by side
    // (`reach` only reads); the offers are then taken in turn, as they were met.
    std::vector<char> reachable(offers.size(), 1);
    if (reach)
        for_each_index(offers.size(), [&](std::size_t k) {
            const Offer& o = offers[k];
            const Prepared& seg = prepared[o.seg];
            bool carried_out = false;
            if (const std::optional<int> end = end_offered(seg, o, carried_out); end && carried_out)
                reachable[k] = reach(segments[seg.index], segments[prepared[o.met].index],
                                     *end == 0 ? seg.first : seg.last, o.point)
                                   ? 1
                                   : 0;
        });
    bool snapped = false;
    for (std::size_t k = 0; k < offers.size(); ++k)
        snapped = offer(offers[k], reachable[k] != 0) || snapped;
    if (!snapped)
        return segments;
    const double min_length = std::max(0.04 * scale, 3.0);
    WallSegments out;
    for (const Prepared& p : prepared) {
        WallSegment copy = segments[p.index];
        copy.points = {p.ends[0].value_or(p.first), p.ends[1].value_or(p.last)};
        if (dist(copy.points[0], copy.points[1]) < min_length)
            continue;
        out.push_back(std::move(copy));
    }
    return merge_room_wall_segments(out, scale, std::max(0.03 * scale, 3.0));
}

} // namespace kelvoran::walls
