#include "kelvoran/walls/footprint_centre_lines.h"

#include "kelvoran/project/measurement_record.h"
#include "kelvoran/walls/footprint_shape_ops.h"
#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/room_gap_walls.h"
#include "kelvoran/walls/room_index.h"
#include "kelvoran/walls/wall_junctions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace kelvoran::walls {

namespace {

constexpr double kMinWidthM = 0.03;
constexpr double kMaxWidthM = 1.2;
constexpr double kMinLineM = 0.1;
constexpr double kMaxJointWidthM = 0.55;

bool usable_width(double w, double lo = kMinWidthM)
{
    return w >= lo && w <= kMaxWidthM;
}

struct Axis
{
    Point u;
    Point n;
    double along(const Point& p) const { return u.x * p.x + u.y * p.y; }
    double across(const Point& p) const { return n.x * p.x + n.y * p.y; }
    Point at(double s, double t) const { return {s * u.x + t * n.x, s * u.y + t * n.y}; }
};

Axis axis_of(Point u)
{
    return {u, {-u.y, u.x}};
}

struct Line
{
    PointList points;
    double width_m = 0.0;
};

PointList outer_ring(const Shape& shape)
{
    const std::vector<Polygon> polygons = shape.polygons();
    return polygons.empty() ? PointList{} : polygons[0].shell;
}

std::vector<PointList> all_rings(const Shape& shape)
{
    std::vector<PointList> rings;
    for (const Polygon& polygon : shape.polygons()) {
        rings.push_back(polygon.shell);
        rings.insert(rings.end(), polygon.holes.begin(), polygon.holes.end());
    }
    return rings;
}

// The longest straight piece of the line inside the shape, as its first and last points.
std::optional<PointList> clip_line(const PointList& line, const Shape& shape, double scale)
{
    const std::optional<std::vector<PointList>> parts = line_parts_in_shape(shape, line);
    if (!parts || parts->empty())
        return std::nullopt;
    const PointList* best = nullptr;
    double best_length = -1.0;
    for (const PointList& part : *parts) {
        const double length = polyline_length(part);
        if (part.size() >= 2 && length > best_length) {
            best = &part;
            best_length = length;
        }
    }
    if (!best || best_length < kMinLineM * scale)
        return std::nullopt;
    return PointList{best->front(), best->back()};
}

// The line through the middle of the shape's extent across the axis, over its whole extent along it.
std::optional<Line> axis_fit(const Shape& raw, const Axis& axis, double scale)
{
    double s0 = 0, s1 = 0, t0 = 0, t1 = 0;
    std::size_t count = 0;
    for (const PointList& ring : all_rings(raw))
        for (const Point& p : ring) {
            const double s = axis.along(p), t = axis.across(p);
            if (count++ == 0) {
                s0 = s1 = s;
                t0 = t1 = t;
            } else {
                s0 = std::min(s0, s);
                s1 = std::max(s1, s);
                t0 = std::min(t0, t);
                t1 = std::max(t1, t);
            }
        }
    if (count < 2)
        return std::nullopt;
    const double width = (t1 - t0) / scale;
    const double min_extent = std::max(0.08 * scale, 6.0);
    if (s1 - s0 < min_extent || !usable_width(width, 0.025))
        return std::nullopt;
    const double mid = (t0 + t1) / 2.0;
    const std::optional<PointList> clipped = clip_line({axis.at(s0, mid), axis.at(s1, mid)}, raw, scale);
    if (!clipped || dist(clipped->front(), clipped->back()) < min_extent)
        return std::nullopt;
    return Line{*clipped, width};
}

// The axis fit along the axis, or along the shape's longest edge where that leans off the axis by
// 0.2 to 3 degrees and measures the shape at least 0.005 m narrower: the simplified shape a
// rectangle is laid round takes a corner piece's point for the end of a side, and a long band
// measured across that lean of a fraction of a degree reads wider than the room and the outline
// leave it.
std::optional<Line> band_fit(const Shape& raw, const Axis& axis, double scale)
{
    std::optional<Line> fit = axis_fit(raw, axis, scale);
    Point side;
    double longest = 0.0;
    for (const PointList& ring : all_rings(raw))
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point& a = ring[i];
            const Point& b = ring[(i + 1) % ring.size()];
            if (const double length = dist(a, b); length > longest) {
                longest = length;
                side = {(b.x - a.x) / length, (b.y - a.y) / length};
            }
        }
    const double lean = std::abs(side.x * axis.u.y - side.y * axis.u.x);
    const double length = fit ? dist(fit->points.front(), fit->points.back()) : 0.0;
    // A piece hardly longer than wide is no band whose sides tell its direction.
    if (!fit || !(lean > std::sin(0.2 * 3.14159265358979323846 / 180.0)) ||
        lean > std::sin(3.0 * 3.14159265358979323846 / 180.0) || longest < 0.8 * length ||
        length < 2.0 * fit->width_m * scale)
        return fit;
    if (side.x * axis.u.x + side.y * axis.u.y < 0.0)
        side = {-side.x, -side.y};
    std::optional<Line> along = axis_fit(raw, axis_of(side), scale);
    if (along && along->width_m < fit->width_m - 0.005)
        return along;
    return fit;
}

// The line along the axis through `centre`, over the extent of the outer ring's vertices.
PointList provisional_line(const Shape& shape, const Axis& axis, const Point& centre)
{
    const PointList ring = outer_ring(shape);
    if (ring.empty())
        return {};
    double s0 = axis.along(ring[0]), s1 = s0;
    for (const Point& p : ring) {
        s0 = std::min(s0, axis.along(p));
        s1 = std::max(s1, axis.along(p));
    }
    const double t = axis.across(centre);
    return {axis.at(s0, t), axis.at(s1, t)};
}

struct Rectangle
{
    Axis axis;
    double long_side = 0.0;
    double area = 0.0;
    std::array<Point, 4> corners;
};

std::optional<Rectangle> rectangle_of(const Shape& shape)
{
    const std::optional<std::array<Point, 4>> corners = minimum_rotated_rectangle_corners(shape);
    if (!corners)
        return std::nullopt;
    const auto& c = *corners;
    std::size_t best = 0;
    double best_length = -1.0;
    for (std::size_t i = 0; i < 4; ++i) {
        const double length = dist(c[i], c[(i + 1) % 4]);
        if (length > best_length) {
            best = i;
            best_length = length;
        }
    }
    if (!(best_length > 1e-9))
        return std::nullopt;
    const Point a = c[best], b = c[(best + 1) % 4];
    Rectangle r;
    r.axis = axis_of({(b.x - a.x) / best_length, (b.y - a.y) / best_length});
    r.long_side = best_length;
    r.area = best_length * dist(b, c[(best + 2) % 4]);
    r.corners = c;
    return r;
}

WallSegment record_of(const PointList& points, double width_m, const Measurement& footprint)
{
    WallSegment record;
    record.points = {points.front(), points.back()};
    record.footprint_m = width_m;
    record.source_id = footprint.id;
    return record;
}

// One line per straight strip of a grid along the main direction; none when no grid can be laid.
std::optional<WallSegments> grid_strips(const Shape& work, const Shape& raw, const Measurement& footprint,
                                        double scale)
{
    // Edge directions in whole degrees, folded into 0 to 90.
    struct Key
    {
        double total = 0.0;
        Point u;
        std::size_t order = 0;
    };
    std::map<long long, Key> keys;
    std::size_t next = 0;
    const std::vector<PointList> rings = all_rings(work);
    const double min_edge = std::max(0.02 * scale, 2.0);
    for (const PointList& ring : rings) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point a = ring[i], b = ring[(i + 1) % ring.size()];
            const double length = dist(a, b);
            if (!(length > min_edge))
                continue;
            Point u{(b.x - a.x) / length, (b.y - a.y) / length};
            if (u.x < 0.0 || (u.x == 0.0 && u.y < 0.0))
                u = {-u.x, -u.y};
            double degrees = std::atan2(u.y, u.x) * 180.0 / 3.14159265358979323846;
            degrees -= 180.0 * std::floor(degrees / 180.0);
            if (degrees >= 90.0)
                degrees -= 90.0;
            Key& key = keys[round_key(degrees)];
            if (key.total == 0.0)
                key.order = next++;
            key.total += length;
            key.u = u;
        }
    }
    if (keys.empty())
        return std::nullopt;
    const Key* best = nullptr;
    for (const auto& [k, key] : keys)
        if (!best || key.total > best->total || (key.total == best->total && key.order < best->order))
            best = &key;
    const Axis axis = axis_of(best->u);
    std::vector<double> xs_raw, ys_raw;
    for (const PointList& ring : rings)
        for (const Point& p : ring) {
            xs_raw.push_back(axis.along(p));
            ys_raw.push_back(axis.across(p));
        }
    if (xs_raw.size() < 3)
        return std::nullopt;
    const double merge_tol = std::max(0.025 * scale, 2.0);
    const std::vector<double> xs = merge_nearby_sorted_values(xs_raw, merge_tol);
    const std::vector<double> ys = merge_nearby_sorted_values(ys_raw, merge_tol);
    if (xs.size() < 2 || ys.size() < 2)
        return std::nullopt;
    const std::size_t columns = xs.size() - 1, rows = ys.size() - 1;
    if (static_cast<double>(columns) * static_cast<double>(rows) > 250000.0)
        return std::nullopt;
    const double narrow = std::max(0.03 * scale, 3.0);
    std::vector<char> wall(columns * rows, 0);
    // A cell is a convex rectangle: the shape's area within it is clipped out directly rather than
    // by a GEOS intersection for each cell.
    const std::vector<Polygon> parts = work.polygons();
    for (std::size_t j = 0; j < rows; ++j) {
        if (ys[j + 1] - ys[j] < narrow)
            continue;
        for (std::size_t i = 0; i < columns; ++i) {
            if (xs[i + 1] - xs[i] < narrow)
                continue;
            const PointList cell{axis.at(xs[i], ys[j]), axis.at(xs[i + 1], ys[j]),
                                 axis.at(xs[i + 1], ys[j + 1]), axis.at(xs[i], ys[j + 1])};
            const double cell_area = polygon_area(cell);
            if (!(cell_area > 0.0) || !std::isfinite(cell_area))
                continue;
            if (area_inside_convex(parts, cell) >= 0.48 * cell_area)
                wall[j * columns + i] = 1;
        }
    }
    std::vector<char> used(columns * rows, 0);
    auto free_cell = [&](std::size_t i, std::size_t j) {
        return i < columns && j < rows && wall[j * columns + i] && !used[j * columns + i];
    };
    WallSegments records;
    const double min_clip = std::max(0.08 * scale, 6.0);
    for (std::size_t j = 0; j < rows; ++j) {
        for (std::size_t i = 0; i < columns; ++i) {
            if (!free_cell(i, j))
                continue;
            std::size_t right = i, up = j;
            while (free_cell(right + 1, j))
                ++right;
            while (free_cell(i, up + 1))
                ++up;
            PointList line;
            double width_px = 0.0;
            if (xs[right + 1] - xs[i] >= ys[up + 1] - ys[j]) {
                for (std::size_t k = i; k <= right; ++k)
                    used[j * columns + k] = 1;
                const double mid = (ys[j] + ys[j + 1]) / 2.0;
                line = {axis.at(xs[i], mid), axis.at(xs[right + 1], mid)};
                width_px = ys[j + 1] - ys[j];
            } else {
                for (std::size_t k = j; k <= up; ++k)
                    used[k * columns + i] = 1;
                const double mid = (xs[i] + xs[i + 1]) / 2.0;
                line = {axis.at(mid, ys[j]), axis.at(mid, ys[up + 1])};
                width_px = xs[i + 1] - xs[i];
            }
            const double width = width_px / scale;
            const std::optional<PointList> clipped = clip_line(line, raw, scale);
            if (!clipped || !usable_width(width, 0.025) || dist(clipped->front(), clipped->back()) < min_clip)
                continue;
            records.push_back(
                record_of(*clipped, fitted_footprint_wall_width(*clipped, width, raw, scale), footprint));
        }
    }
    if (records.empty())
        return std::nullopt;
    WallSegments merged = merge_room_wall_segments(records, scale, std::max(0.1 * scale, 8.0));
    for (WallSegment& record : merged)
        if (record.points.size() >= 2)
            record.footprint_m = fitted_footprint_wall_width({record.points[0], record.points[1]},
                                                             record.footprint_m, raw, scale);
    return merged;
}

} // namespace

// A band of free space deeper than the wall beside it (an outer wall running on past a room that
// stops short of it, or an outline's corner standing in line with a room's side) is cut into two
// strips whose lines lie side by side, footprint against footprint. Over their common stretch the
// two are one wall of both widths, as long as that is a wall's width; the narrower one's own rest,
// when it is a wall's length, stays.
WallSegments absorb_side_slivers(const WallSegments& records, double scale,
                                 const JunctionReach& in_free_space)
{
    // A sliver (under max(0.075 m, 5 units)) joins a wall of any width; two strips of their own
    // join only into a width a wall has, not a wall and a bridge over an opening beside it.
    const double thin = std::max(0.075 * scale, 5.0) / scale;
    const double tol = room_wall_tolerance(scale);
    const double min_piece = std::max(0.1 * scale, 8.0);
    const double min_rest = std::max(0.5 * scale, 8.0);
    struct Frame
    {
        Point p0;
        Point u;
        Point n;
        double length = 0.0;
    };
    auto frame_of = [](const WallSegment& r) -> std::optional<Frame> {
        if (r.points.size() != 2)
            return std::nullopt;
        const double length = dist(r.points[0], r.points[1]);
        if (!std::isfinite(length) || !(length > 1e-6))
            return std::nullopt;
        const Point u{(r.points[1].x - r.points[0].x) / length, (r.points[1].y - r.points[0].y) / length};
        return Frame{r.points[0], u, {-u.y, u.x}, length};
    };
    WallSegments work = records;
    std::vector<bool> gone(work.size(), false);
    // A joint wall is made once and joins nothing more.
    std::vector<bool> joint_wall(work.size(), false);
    // A wall a strip lies beside comes within the widest joint wall's half width and the tolerance
    // of some point of the strip, which strays from its middle's offset by at most half its length
    // times the sine of 3 degrees: only the walls whose boxes the strip's box so grown meets are
    // looked at, in list order.
    std::vector<std::size_t> listed;
    std::vector<ShapeBounds> boxes;
    for (std::size_t j = 0; j < work.size(); ++j)
        if (frame_of(work[j])) {
            const Point& p = work[j].points[0];
            const Point& q = work[j].points[1];
            listed.push_back(j);
            boxes.push_back({std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)});
        }
    const BoxIndex beside(boxes);
    const std::size_t listed_count = work.size();
    auto around_of = [&](std::size_t i, const Frame& ft) {
        const Point& p = work[i].points[0];
        const Point& q = work[i].points[1];
        const double stray = ft.length / 2.0 * std::sin(3.0 * 3.14159265358979 / 180.0);
        const double reach =
            1.01 * (kMaxWidthM * scale / 2.0 + tol + stray) +
            1e-6 * (1.0 + std::max({std::abs(p.x), std::abs(p.y), std::abs(q.x), std::abs(q.y)}));
        return ShapeBounds{std::min(p.x, q.x) - reach, std::min(p.y, q.y) - reach, std::max(p.x, q.x) + reach,
                           std::max(p.y, q.y) + reach};
    };
    // The walls listed at the start that lie near strip i, in list order.
    auto near_listed = [&](const ShapeBounds& around) {
        std::vector<std::size_t> candidates;
        for (const std::size_t k : beside.near(around))
            candidates.push_back(listed[k]);
        return candidates;
    };
    // How strip i lies beside wall j when it lies as a join wants it, the free space not yet asked:
    // j's frame, i's offset across it, i's stretch along it and the stretch they share.
    struct Beside
    {
        Frame fw;
        double d, t0, t1, a, b;
    };
    auto lies_beside = [&](std::size_t i, std::size_t j, const Frame& ft) -> std::optional<Beside> {
        const double joint = work[i].footprint_m + work[j].footprint_m;
        if (j == i || !(work[j].footprint_m >= work[i].footprint_m) || joint > kMaxWidthM ||
            (work[i].footprint_m >= thin && joint > kMaxJointWidthM))
            return std::nullopt;
        const std::optional<Frame> fw = frame_of(work[j]);
        if (!fw || std::abs(ft.u.x * fw->u.y - ft.u.y * fw->u.x) > std::sin(3.0 * 3.14159265358979 / 180.0))
            return std::nullopt;
        auto across = [&](const Point& p) { return (p.x - fw->p0.x) * fw->n.x + (p.y - fw->p0.y) * fw->n.y; };
        auto along = [&](const Point& p) { return (p.x - fw->p0.x) * fw->u.x + (p.y - fw->p0.y) * fw->u.y; };
        const double d = (across(work[i].points[0]) + across(work[i].points[1])) / 2.0;
        const double touching = (work[i].footprint_m + work[j].footprint_m) * scale / 2.0;
        if (std::abs(std::abs(d) - touching) > tol)
            return std::nullopt;
        const double t0 = std::min(along(work[i].points[0]), along(work[i].points[1]));
        const double t1 = std::max(along(work[i].points[0]), along(work[i].points[1]));
        const double a = std::max(t0, 0.0), b = std::min(t1, fw->length);
        if (b - a < min_piece)
            return std::nullopt;
        return Beside{*fw, d, t0, t1, a, b};
    };
    auto at_of = [](const Frame& fw) {
        return [fw](double t, double c) {
            return Point{fw.p0.x + fw.u.x * t + fw.n.x * c, fw.p0.y + fw.u.y * t + fw.n.y * c};
        };
    };
    // A wall merged across a room's stretch (door recesses side by side, the wall between them on
    // the band beside) lies beside the other only where both run in the free space: joined over the
    // room as well, the other's stretch there would go with the room.
    auto both_in_free_space = [&](std::size_t i, std::size_t j, const Beside& s) {
        const auto at = at_of(s.fw);
        return !in_free_space || (in_free_space(work[j], work[i], at(s.a, 0.0), at(s.b, 0.0)) &&
                                  in_free_space(work[i], work[j], at(s.a, s.d), at(s.b, s.d)));
    };
    // The listed walls a listed strip lies so beside, and whether the free space holds the pair, read
    // only the two walls: they are found side by side before the joins, which then take them in
    // turn.
    struct Asked
    {
        std::size_t j;
        Beside s;
        bool clear;
    };
    std::vector<std::vector<Asked>> asked(listed_count);
    for_each_index(listed_count, [&](std::size_t i) {
        const std::optional<Frame> ft = frame_of(work[i]);
        if (!ft || !(work[i].footprint_m > 0.0))
            return;
        for (const std::size_t j : near_listed(around_of(i, *ft)))
            if (const std::optional<Beside> s = lies_beside(i, j, *ft))
                asked[i].push_back({j, *s, both_in_free_space(i, j, *s)});
    });
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (gone[i] || joint_wall[i] || !(work[i].footprint_m > 0.0))
            continue;
        const std::optional<Frame> ft = frame_of(work[i]);
        if (!ft)
            continue;
        // The first wall free to join that lies beside the strip, the free space holding both: of
        // the walls listed at the start that lie near (for a listed strip those found beside it
        // already), then of those the joins so far have made that lie near, all in list order.
        std::optional<std::pair<std::size_t, Beside>> met;
        const std::vector<Asked>* found = i < listed_count ? &asked[i] : nullptr;
        if (found)
            for (const Asked& k : *found)
                if (!gone[k.j] && !joint_wall[k.j] && k.clear) {
                    met.emplace(k.j, k.s);
                    break;
                }
        const ShapeBounds around = around_of(i, *ft);
        std::vector<std::size_t> candidates;
        if (!found)
            candidates = near_listed(around);
        for (std::size_t j = listed_count; !met && j < work.size(); ++j) {
            const Point& p = work[j].points[0];
            const Point& q = work[j].points[1];
            if (plain_neighbour_search() ||
                (std::max(p.x, q.x) >= around.min_x && std::min(p.x, q.x) <= around.max_x &&
                 std::max(p.y, q.y) >= around.min_y && std::min(p.y, q.y) <= around.max_y))
                candidates.push_back(j);
        }
        for (std::size_t c = 0; !met && c < candidates.size(); ++c) {
            const std::size_t j = candidates[c];
            if (gone[j] || joint_wall[j])
                continue;
            if (const std::optional<Beside> s = lies_beside(i, j, *ft); s && both_in_free_space(i, j, *s))
                met.emplace(j, *s);
        }
        if (met) {
            const std::size_t j = met->first;
            const Beside* s = &met->second;
            const Frame& fw = s->fw;
            const double d = s->d, t0 = s->t0, t1 = s->t1, a = s->a, b = s->b;
            const double wide_px = work[j].footprint_m * scale;
            const double thin_px = work[i].footprint_m * scale;
            const double side = d >= 0.0 ? 1.0 : -1.0;
            const auto at = at_of(fw);
            auto piece = [&](const WallSegment& from, Point p, Point q, double width_m) {
                WallSegment r = from;
                r.points = {p, q};
                r.footprint_m = width_m;
                return r;
            };
            // The joint wall's centre lies half the sliver's width over toward it.
            const double centre = side * thin_px / 2.0;
            WallSegments made{
                piece(work[j], at(a, centre), at(b, centre), work[j].footprint_m + work[i].footprint_m)};
            // The rests are looked at again: a long outer wall may run past several deeper
            // stretches of its band (door recesses one after the other), each of them its own strip.
            if (a >= min_piece)
                made.push_back(piece(work[j], at(0.0, 0.0), at(a, 0.0), work[j].footprint_m));
            if (fw.length - b >= min_piece)
                made.push_back(piece(work[j], at(b, 0.0), at(fw.length, 0.0), work[j].footprint_m));
            const double sliver = side * (wide_px + thin_px) / 2.0;
            if (a - t0 >= min_rest)
                made.push_back(piece(work[i], at(t0, sliver), at(a, sliver), work[i].footprint_m));
            if (t1 - b >= min_rest)
                made.push_back(piece(work[i], at(b, sliver), at(t1, sliver), work[i].footprint_m));
            gone[i] = gone[j] = true;
            work.insert(work.end(), made.begin(), made.end());
            gone.resize(work.size(), false);
            joint_wall.resize(work.size(), false);
            joint_wall[work.size() - made.size()] = true;
        }
    }
    if (work.size() == records.size())
        return records;
    WallSegments out;
    for (std::size_t i = 0; i < work.size(); ++i)
        if (!gone[i])
            out.push_back(work[i]);
    return out;
}

double fitted_footprint_wall_width(const PointList& line, double width_m, const Shape& footprint,
                                   double scale)
{
    if (!(width_m > kMinWidthM) || line.size() < 2 || !(dist(line[0], line[1]) > 1e-6) || !(scale > 0.0))
        return width_m;
    // The share of the line's rectangle of width w lying outside the footprint. The rectangle is
    // convex, so the footprint's area within it is clipped out directly: a GEOS buffer and
    // difference for each of the dozen widths tried cost most of a footprint's centre line.
    const Point& p0 = line[0];
    const Point& p1 = line[1];
    const double length = dist(p0, p1);
    const Point n{-(p1.y - p0.y) / length, (p1.x - p0.x) / length};
    const std::vector<Polygon> parts = footprint.polygons();
    auto outside = [&](double w) -> std::optional<double> {
        const double h = w * scale / 2.0;
        const PointList rect{{p0.x + n.x * h, p0.y + n.y * h},
                             {p1.x + n.x * h, p1.y + n.y * h},
                             {p1.x - n.x * h, p1.y - n.y * h},
                             {p0.x - n.x * h, p0.y - n.y * h}};
        const double rect_area = polygon_area(rect);
        if (!(rect_area > 0.0) || !std::isfinite(rect_area))
            return 1.0;
        const double rest = std::max(0.0, rect_area - area_inside_convex(parts, rect));
        return rest / std::max(rect_area, 1e-6);
    };
    const std::optional<double> given = outside(width_m);
    if (!given)
        return width_m;
    if (*given <= 0.2)
        return width_m;
    double lo = kMinWidthM, hi = width_m, best = kMinWidthM;
    for (int step = 0; step < 12; ++step) {
        const double mid = (lo + hi) / 2.0;
        const std::optional<double> ratio = outside(mid);
        if (!ratio)
            return width_m;
        if (*ratio <= 0.2) {
            lo = mid;
            best = mid;
        } else {
            hi = mid;
        }
    }
    return best;
}

WallSegments wall_segments_from_footprint_area(const Measurement& footprint, double scale)
{
    if (!(scale > 0.0) || !std::isfinite(scale))
        return {};
    const std::optional<Shape> whole = measurement_polygon_shape(footprint, true);
    if (!whole || whole->is_empty())
        return {};
    Shape raw;
    double raw_area = 0.0;
    for (Shape& part : shape_parts(*whole)) {
        const double a = part.area();
        if (a > raw_area) {
            raw_area = a;
            raw = std::move(part);
        }
    }
    if (!(raw_area > 0.0))
        return {};
    // The simplifier keeps a ring's first vertex and breaks its ties in ring order, as do the longest
    // side and the grid's direction below: in one normal form the same footprint gives the same walls
    // whichever vertex it was drawn from and whichever way round.
    if (std::optional<Shape> normal = normalized_shape(raw))
        raw = std::move(*normal);
    const double tolerance =
        std::min(std::max(0.015 * scale, 1.5), std::max(0.06 * std::sqrt(raw_area), 0.02 * scale));
    Shape work = raw;
    if (const std::optional<Shape> simple = simplify_preserve_topology(raw, tolerance)) {
        const std::optional<Shape> fixed = simple->is_empty() ? std::nullopt : repaired_shape(*simple);
        if (fixed && !fixed->is_empty())
            work = *fixed;
    }
    const double work_area = work.area();
    if (!(work_area > 0.0))
        return {};

    if (const std::optional<Rectangle> rect = rectangle_of(work)) {
        const double area_width = work_area / rect->long_side / scale;
        const double length = rect->long_side / scale;
        const double rectangularity = work_area / std::max(rect->area, 1e-6);
        const Axis& axis = rect->axis;
        if (usable_width(area_width) && length >= kMinLineM && rectangularity >= 0.9) {
            double s0 = axis.along(rect->corners[0]), s1 = s0, t0 = axis.across(rect->corners[0]), t1 = t0;
            for (const Point& c : rect->corners) {
                s0 = std::min(s0, axis.along(c));
                s1 = std::max(s1, axis.along(c));
                t0 = std::min(t0, axis.across(c));
                t1 = std::max(t1, axis.across(c));
            }
            const double mid = (t0 + t1) / 2.0;
            Line line{{axis.at(s0, mid), axis.at(s1, mid)},
                      usable_width((t1 - t0) / scale) ? (t1 - t0) / scale : area_width};
            if (const std::optional<Line> fit = band_fit(raw, axis, scale); fit && usable_width(fit->width_m))
                line = *fit;
            if (dist(line.points.front(), line.points.back()) >= kMinLineM * scale)
                return {record_of(line.points,
                                  fitted_footprint_wall_width(line.points, line.width_m, raw, scale),
                                  footprint)};
        }
        if (usable_width(area_width) && length >= kMinLineM && rectangularity >= 0.58) {
            const std::optional<Point> centre = shape_centroid(work);
            const PointList provisional = centre ? provisional_line(work, axis, *centre) : PointList{};
            if (provisional.size() == 2 && dist(provisional[0], provisional[1]) >= kMinLineM * scale) {
                std::optional<Line> line;
                if (const std::optional<Line> fit = band_fit(raw, axis, scale))
                    line = Line{fit->points, usable_width(fit->width_m) ? fit->width_m : area_width};
                else if (const std::optional<PointList> clipped = clip_line(provisional, raw, scale))
                    line = Line{*clipped, area_width};
                if (line)
                    return {record_of(line->points,
                                      fitted_footprint_wall_width(line->points, line->width_m, raw, scale),
                                      footprint)};
            }
        }
    }

    if (std::optional<WallSegments> strips = grid_strips(work, raw, footprint, scale))
        return *strips;

    // Fallback: one line along the raw shape's rectangle.
    const std::optional<Rectangle> rect = rectangle_of(raw);
    if (!rect)
        return {};
    const double area_width = raw_area / rect->long_side / scale;
    if (!usable_width(area_width) || rect->long_side / scale < kMinLineM)
        return {};
    const std::optional<Point> centre = shape_centroid(raw);
    if (!centre)
        return {};
    const PointList provisional = provisional_line(raw, rect->axis, *centre);
    if (provisional.size() != 2 || dist(provisional[0], provisional[1]) < kMinLineM * scale)
        return {};
    std::optional<Line> line = axis_fit(raw, rect->axis, scale);
    if (!line) {
        if (const std::optional<PointList> clipped = clip_line(provisional, raw, scale))
            line = Line{*clipped, area_width};
    }
    if (!line)
        return {};
    return {record_of(line->points, fitted_footprint_wall_width(line->points, line->width_m, raw, scale),
                      footprint)};
}

namespace {

// Over footprints that tile one free space a junction carries an end only as far as the band it lies
// in reaches: into the band of the wall it meets, and over the pieces between that make no wall of
// their own, but not over a room or beyond the outline, nor across a third wall's band to a wall
// further on, which would make the wall longer than the drawing's.
class TiledBands
{
public:
    TiledBands(const std::vector<Measurement>& footprints, const WallSegments& records, double scale)
        : slack_(room_wall_tolerance(scale))
    {
        std::set<int> walled;
        for (const WallSegment& record : records)
            if (record.source_id)
                walled.insert(*record.source_id);
        // The footprints are built side by side and listed in order.
        std::vector<std::optional<Band>> built(footprints.size());
        for_each_index(footprints.size(), [&](std::size_t i) {
            std::optional<Shape> shape = measurement_polygon_shape(footprints[i], true);
            if (!shape)
                return;
            const std::optional<ShapeBounds> bounds = shape_bounds(*shape);
            if (!bounds)
                return;
            // Junctions ask about their ends side by side.
            settle_for_shared_reading(*shape);
            built[i] = Band{std::move(*shape), *bounds};
        });
        for (std::size_t i = 0; i < footprints.size(); ++i) {
            if (!built[i])
                continue;
            index_.emplace(footprints[i].id, bands_.size());
            if (walled.count(footprints[i].id) == 0)
                loose_.push_back(bands_.size());
            bands_.push_back(std::move(*built[i]));
        }
        // A box that is not finite would leave an index empty: then every band is read.
        std::vector<ShapeBounds> boxes, loose_boxes;
        for (const Band& band : bands_)
            boxes.push_back(band.bounds);
        for (const std::size_t k : loose_)
            loose_boxes.push_back(bands_[k].bounds);
        if (std::all_of(boxes.begin(), boxes.end(), [](const ShapeBounds& b) { return b.is_finite(); })) {
            boxes_.emplace(std::move(boxes));
            loose_boxes_.emplace(std::move(loose_boxes));
        }
    }

    bool operator()(const WallSegment& moved, const WallSegment& met, const Point& from,
                    const Point& to) const
    {
        const double length = dist(from, to);
        if (!(length > slack_))
            return true;
        const Point u{(to.x - from.x) / length, (to.y - from.y) / length};
        std::vector<LineSpan> spans;
        for (const WallSegment* record : {&moved, &met}) {
            const auto found = record->source_id ? index_.find(*record->source_id) : index_.end();
            if (found == index_.end())
                return true;
            add_spans_inside(bands_[found->second].shape, from, to, u, spans);
        }
        // More spans only cover more: when the two bands cover the stretch the loose ones are not read.
        if (covers(spans, length, slack_))
            return true;
        const ShapeBounds stretch{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
                                  std::max(from.y, to.y)};
        auto add = [&](std::size_t k) {
            if (footprint_ops::bounds_meet(bands_[k].bounds, stretch, 0.0))
                add_spans_inside(bands_[k].shape, from, to, u, spans);
        };
        if (!loose_boxes_ || !stretch.is_finite()) {
            for (const std::size_t k : loose_)
                add(k);
        } else {
            for (const std::size_t i : loose_boxes_->near(stretch))
                add(loose_[i]);
        }
        return covers(std::move(spans), length, slack_);
    }

    // Whether the stretch stays within the free space the footprints tile, over any of them, but
    // for `slack` of it (the tolerance when none is given). The bands of the walls `first` are read
    // first: a stretch along a wall mostly lies in its own band, and when they cover it the others
    // need not be read, as more spans only cover more.
    bool within(const Point& from, const Point& to, std::optional<double> slack = {},
                std::initializer_list<const WallSegment*> first = {}) const
    {
        const double length = dist(from, to);
        if (!(length > slack.value_or(slack_)))
            return true;
        const Point u{(to.x - from.x) / length, (to.y - from.y) / length};
        const ShapeBounds stretch{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
                                  std::max(from.y, to.y)};
        std::vector<LineSpan> spans;
        for (const WallSegment* record : first) {
            const auto found = record->source_id ? index_.find(*record->source_id) : index_.end();
            if (found != index_.end() &&
                footprint_ops::bounds_meet(bands_[found->second].bounds, stretch, 0.0))
                add_spans_inside(bands_[found->second].shape, from, to, u, spans);
        }
        if (!spans.empty() && covers(spans, length, slack.value_or(slack_)))
            return true;
        // The bands near the stretch by their boxes (every band when a box is not finite); the
        // spans are merged in order of position, so the order they are found in does not count.
        auto add = [&](const Band& band) {
            if (footprint_ops::bounds_meet(band.bounds, stretch, 0.0))
                add_spans_inside(band.shape, from, to, u, spans);
        };
        if (!boxes_ || !stretch.is_finite()) {
            for (const Band& band : bands_)
                add(band);
        } else {
            for (const std::size_t k : boxes_->near(stretch))
                add(bands_[k]);
        }
        return covers(std::move(spans), length, slack.value_or(slack_));
    }

private:
    struct Band
    {
        Shape shape;
        ShapeBounds bounds;
    };
    static bool covers(std::vector<LineSpan> spans, double length, double slack)
    {
        double covered = 0.0;
        for (const LineSpan& span : merge_spans(std::move(spans), 0.0))
            covered += std::max(0.0, std::min(span.end, length) - std::max(span.start, 0.0));
        return covered >= length - slack;
    }
    double slack_;
    std::vector<Band> bands_;
    std::optional<BoxIndex> boxes_;
    // The boxes of the loose footprints, in the order of `loose_`.
    std::optional<BoxIndex> loose_boxes_;
    std::map<int, std::size_t> index_;
    // The footprints that gave no wall.
    std::vector<std::size_t> loose_;
};

} // namespace

WallSegments wall_segments_from_footprints(const std::vector<Measurement>& footprints, double scale,
                                           const WallSegments& blockers, const std::atomic<bool>* cancel,
                                           bool tiled, const OuterWall& outer)
{
    if (!(scale > 0.0) || !std::isfinite(scale))
        return {};
    // Each footprint is solved on its own, so they are solved side by side and gathered in order.
    std::vector<WallSegments> found(footprints.size());
    for_each_index(footprints.size(), [&](std::size_t i) {
        if (cancel == nullptr || !cancel->load())
            found[i] = wall_segments_from_footprint_area(footprints[i], scale);
    });
    if (cancel != nullptr && cancel->load())
        return {};
    WallSegments records = gathered(found);
    if (records.empty())
        return records;
    std::optional<TiledBands> bands;
    if (tiled)
        bands.emplace(footprints, records, scale);
    const JunctionReach reach = bands ? JunctionReach(std::cref(*bands)) : JunctionReach{};
    // A corner's end may cross the other pieces of the free space, not a room or the earth beyond.
    const JunctionReach in_free_space =
        bands ? JunctionReach([&bands](const WallSegment& moved, const WallSegment& met, const Point& from,
                                       const Point& to) {
            return bands->within(from, to, {}, {&moved, &met});
        })
              : JunctionReach{};
    records = snap_wall_segments_to_crossing_centers(records, scale, reach);
    records = trim_wall_segments_at_t_junctions(records, scale, reach);
    records = resolve_room_wall_footprint_conflicts(records, scale, blockers, outer);
    records = join_room_wall_corners(records, scale, room_wall_tolerance(scale), in_free_space);
    // Two walls side by side are joined unless one of them crosses a room or the earth over the
    // length of a wall's shortest piece: a corner's leftover the footprints leave out is no room.
    const JunctionReach beside_free_space =
        bands ? JunctionReach([&bands, scale](const WallSegment& moved, const WallSegment& met,
                                              const Point& from, const Point& to) {
            return bands->within(from, to, std::max(0.1 * scale, 8.0), {&moved, &met});
        })
              : JunctionReach{};
    const WallSegments absorbed = absorb_side_slivers(records, scale, beside_free_space);
    if (absorbed != records)
        records = join_room_wall_corners(absorbed, scale, room_wall_tolerance(scale), in_free_space);
    return dedupe_room_wall_segments(records, scale);
}

} // namespace kelvoran::walls
