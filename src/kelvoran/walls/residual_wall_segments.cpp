/*
 * Turns the leftover footprint between rooms into wall records: a centre line, a width in metres
 * and the shapes the record was read from. Each polygon part is tried in order as one turned
 * rectangle, then as strips along its own slanted directions, and last as rectangles on a grid of
 * its vertex coordinates; the first way that yields a record ends the search for that part. The
 * limits, set once from the scale, pass through every step, and all lengths are in scene units
 * until a record is made. Once all parts are read, a last step works on the whole list and moves
 * the ends of perpendicular bands of like width onto each other's centre lines, so it must run
 * after the parts are done.
 */
#include "kelvoran/walls/residual_wall_segments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace kelvoran::walls {
namespace {

// Factor from radians to degrees; dividing by it goes back.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// The thresholds of one call in scene units, so that the steps below compare coordinates without
// converting. They are fixed before the first part is read and passed on as const.
struct Limits
{
    double scale = 0.0;
    double min_cell = 0.0;
    double min_width = 0.0;
    double min_length = 0.0;
    double grid_tol = 0.0;
    bool allow_wide = false;
    int source_id = 0;

    // The metre value in scene units, but never below a floor given in units, which keeps
    // tolerances usable at a small scale. At 100 units per metre 0.04 m with a floor of 3 gives 4;
    // at 50 it would be 2, so the floor of 3 holds.
    double m(double metres, double floor_units) const { return std::max(metres * scale, floor_units); }
};

// The scale has to be set before the first call of m, which reads it; set later, every limit would
// fall to its floor.
Limits limits_for(double pxpm, int source_id, bool allow_wide)
{
    Limits l;
    l.scale = pxpm;
    l.min_cell = l.m(0.006, 0.5);
    l.min_width = l.m(0.012, 0.75);
    l.min_length = l.m(0.04, 3.0);
    l.grid_tol = l.m(0.003, 0.25);
    l.allow_wide = allow_wide;
    l.source_id = source_id;
    return l;
}

double dot(const Point& a, const Point& b)
{
    return a.x * b.x + a.y * b.y;
}

// Every ring's points, each ring closed by repeating its first point.
PointList shape_vertices(const Shape& shape)
{
    // Since each ring is closed here, a triangle already counts four points. The callers' tests
    // for fewer than 4 therefore turn away what cannot enclose an area.
    PointList out;
    for (const Polygon& polygon : shape.polygons()) {
        auto add_ring = [&out](const PointList& ring) {
            if (ring.empty())
                return;
            out.insert(out.end(), ring.begin(), ring.end());
            if (!(ring.front() == ring.back()))
                out.push_back(ring.front());
        };
        add_ring(polygon.shell);
        for (const PointList& hole : polygon.holes)
            add_ring(hole);
    }
    return out;
}

// Rebuilds the shape with a buffer of zero width, which cleans its rings. A failed buffer and an
// empty result both come back as nullopt, so callers have one case to handle.
std::optional<Shape> zero_buffer(const Shape& shape)
{
    std::optional<Shape> repaired = buffer_shape(shape, 0.0);
    if (!repaired || repaired->is_empty())
        return std::nullopt;
    return repaired;
}

// The one place where scene units become metres: 10 units at scale 100 are stored as 0.1. The
// width never goes below 0.001 m, and the division relies on the entry function having refused a
// scale of 0.
ResidualWallSegment make_record(const Limits& l, const Point& a, const Point& b, double width_units,
                                const Shape& fit, const Shape& width_shape)
{
    ResidualWallSegment r;
    r.segment.points = {a, b};
    r.segment.footprint_m = std::max(0.001, width_units / l.scale);
    r.segment.source_id = l.source_id;
    r.fit_shape = fit;
    r.width_shape = width_shape;
    r.source = QStringLiteral("gross_room_residual");
    return r;
}

// Lays the centre line along the longer side and takes the shorter one as the width; a square
// counts as horizontal. The box 0..40 by 0..10 gives the line (0,5) to (40,5) with width 10. A box
// too thin or too short gives nothing.
std::optional<ResidualWallSegment> segment_from_rect(const Limits& l, double x0, double y0, double x1, double y1,
                                                     const Shape& fit, const std::optional<Shape>& width_shape)
{
    const double width = std::abs(x1 - x0);
    const double height = std::abs(y1 - y0);
    if (width < l.min_width || height < l.min_width)
        return std::nullopt;
    // Without a shape of its own for the width, the record falls back to the fit shape.
    const Shape& ws = width_shape ? *width_shape : fit;
    if (width >= height) {
        if (width < l.min_length)
            return std::nullopt;
        const double my = (y0 + y1) / 2.0;
        return make_record(l, {x0, my}, {x1, my}, height, fit, ws);
    }
    if (height < l.min_length)
        return std::nullopt;
    const double mx = (x0 + x1) / 2.0;
    return make_record(l, {mx, y0}, {mx, y1}, width, fit, ws);
}

// The extent of a point set in a turned frame: start and end along the wall, low and high across
// it.
struct Spread
{
    double start = 0.0;
    double end = 0.0;
    double low = 0.0;
    double high = 0.0;
};

// Projects each point on the two unit vectors and keeps the extremes. With no points the
// infinities stay in place, so callers check the vertex count first.
Spread spread_of(const PointList& vertices, const Point& u, const Point& n)
{
    Spread s{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const Point& v : vertices) {
        const double a = dot(v, u);
        const double b = dot(v, n);
        s.start = std::min(s.start, a);
        s.end = std::max(s.end, a);
        s.low = std::min(s.low, b);
        s.high = std::max(s.high, b);
    }
    return s;
}

// The way back from frame to scene coordinates; it inverts the two dot products only while u and n
// are perpendicular unit vectors.
Point at(const Point& u, const Point& n, double position, double offset)
{
    return {u.x * position + n.x * offset, u.y * position + n.y * offset};
}

// Indexes of two edges of a four-cornered rectangle, where edge i runs from corner i to corner i +
// 1 and edge 3 back to corner 0.
struct Edges
{
    int longest = 0;
    int shortest = 0;
    std::array<double, 4> length{};
};

Edges edges_of(const std::array<Point, 4>& c)
{
    Edges e;
    for (int i = 0; i < 4; ++i)
        e.length[static_cast<std::size_t>(i)] = dist(c[static_cast<std::size_t>(i)], c[static_cast<std::size_t>((i + 1) % 4)]);
    // The strict comparisons keep the lower index on a tie, so equal opposite sides give the same
    // choice each time.
    for (int i = 1; i < 4; ++i) {
        if (e.length[static_cast<std::size_t>(i)] > e.length[static_cast<std::size_t>(e.longest)])
            e.longest = i;
        if (e.length[static_cast<std::size_t>(i)] < e.length[static_cast<std::size_t>(e.shortest)])
            e.shortest = i;
    }
    return e;
}

Point edge_direction(const std::array<Point, 4>& c, int i)
{
    const Point& a = c[static_cast<std::size_t>(i)];
    const Point& b = c[static_cast<std::size_t>((i + 1) % 4)];
    const double len = dist(a, b);
    // An edge without length has no direction; the x axis stands in, which avoids a division by
    // zero. The negated test also catches NaN.
    if (!(len > 0.0))
        return {1.0, 0.0};
    return {(b.x - a.x) / len, (b.y - a.y) / len};
}

// Reads the whole part as a single slanted wall. It succeeds only if the part fills its smallest
// turned rectangle well, is clearly longer than wide and lies off the page axes; otherwise the
// caller goes on to the finer steps.
std::optional<ResidualWallSegment> segment_from_rotated_rect(const Limits& l, const Shape& part,
                                                             const PointList& vertices)
{
    const std::optional<std::array<Point, 4>> corners = minimum_rotated_rectangle_corners(part);
    if (!corners)
        return std::nullopt;
    const double rect_area = polygon_area(PointList(corners->begin(), corners->end()));
    const double part_area = part.area();
    // A bent part fills its rectangle poorly and must not become one wall: an L with arms 100 long
    // and 10 wide covers 1900 of 10000, or 0.19, and is refused.
    if (!(rect_area > 0.0) || !(part_area > 0.0) || part_area / rect_area < 0.72)
        return std::nullopt;
    const Edges e = edges_of(*corners);
    const double long_edge = e.length[static_cast<std::size_t>(e.longest)];
    const double short_edge = e.length[static_cast<std::size_t>(e.shortest)];
    if (long_edge < l.min_length || short_edge < l.min_width || long_edge / std::max(short_edge, 1e-06) < 1.8)
        return std::nullopt;
    const Point u = edge_direction(*corners, e.longest);
    // Folded into 0 to 90 so that both page axes can be tested at once: a direction of 178 degrees
    // gives 88, which is 2 from an axis.
    const double angle = std::fmod(std::abs(std::atan2(u.y, u.x)) * kDegrees, 90.0);
    // Walls this close to the page axes are the grid's to find.
    if (angle < 4.0 || 90.0 - angle < 4.0)
        return std::nullopt;
    if (vertices.size() < 4)
        return std::nullopt;
    const Point n{-u.y, u.x};
    // Length and width are measured from the part's own vertices along the rectangle's direction,
    // and the centre line runs midway between the outermost ones.
    const Spread s = spread_of(vertices, u, n);
    if (s.end - s.start < l.min_length)
        return std::nullopt;
    const double width = s.high - s.low;
    // Slanted parts wider than 0.65 m are refused as walls unless the caller allowed wide ones.
    if (width < l.min_width || (!l.allow_wide && width > 0.65 * l.scale))
        return std::nullopt;
    const double offset = (s.low + s.high) / 2.0;
    return make_record(l, at(u, n, s.start, offset), at(u, n, s.end, offset), width, part, part);
}

// Decides whether the slanted steps are worth trying: edge lengths of the first ring are summed
// per folded angle, and the angle with the greatest total must lie away from both page axes. Short
// edges are ignored, so small chamfers do not sway the result.
bool part_has_non_ortho_axis(const Limits& l, const Shape& part, const PointList& vertices)
{
    if (vertices.size() < 4)
        return false;
    const std::vector<PointList> rings = polygon_rings(part, false);
    if (rings.empty())
        return false;
    const PointList& ring = rings.front();
    const double min_edge = l.m(0.08, 6.0);
    std::vector<std::pair<long long, double>> totals; // in the order first reached
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const double dx = ring[i + 1].x - ring[i].x;
        const double dy = ring[i + 1].y - ring[i].y;
        const double len = std::hypot(dx, dy);
        if (!(len >= min_edge))
            continue;
        const long long key = round_key(std::fmod(std::abs(std::atan2(dy, dx)) * kDegrees, 90.0));
        auto it = std::find_if(totals.begin(), totals.end(), [key](const auto& t) { return t.first == key; });
        if (it == totals.end())
            totals.emplace_back(key, len);
        else
            it->second += len;
    }
    if (totals.empty())
        return false;
    const auto* best = &totals.front();
    for (const auto& t : totals) {
        // Strictly greater, so that on equal totals the angle reached first wins.
        if (t.second > best->second)
            best = &t;
    }
    // Keys near 0 and keys near 90 both stand for a page direction, hence the bounds on both
    // sides.
    return best->first >= 4 && best->first <= 86;
}

// Up to three slanted unit directions, the one with the most edge length first. A rectangle turned
// by 30 degrees gives both 30 and 120 if all its sides are long enough, so runs along either pair
// of sides are looked for.
std::vector<Point> dominant_axes(const Limits& l, const Shape& part)
{
    // Edges of nearly one direction. The total sums their lengths, while direction and angle are
    // those of the edge added last.
    struct Bin
    {
        long long key = 0;
        double total = 0.0;
        Point direction;
        double angle = 0.0;
    };
    std::vector<Bin> bins;
    const double min_edge = l.m(0.06, 4.0);
    for (const PointList& ring : polygon_rings(part, true)) {
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            double dx = ring[i + 1].x - ring[i].x;
            double dy = ring[i + 1].y - ring[i].y;
            const double len = std::hypot(dx, dy);
            if (!(len >= min_edge))
                continue;
            dx /= len;
            dy /= len;
            // An edge and its reverse must count as one direction, so x is made positive, or y
            // where x is nearly 0. A direction of 150 degrees is turned to -30 here and becomes
            // 150 again once 180 is added below.
            if (dx < -1e-09 || (std::abs(dx) <= 1e-09 && dy < 0.0)) {
                dx = -dx;
                dy = -dy;
            }
            double angle = std::fmod(std::atan2(dy, dx) * kDegrees, 180.0);
            if (angle < 0.0)
                angle += 180.0;
            const double folded = std::fmod(angle, 90.0);
            // Edges within 3 degrees of a page axis are left out; they would bring the page
            // directions into the slanted frames.
            if (std::min(folded, 90.0 - folded) < 3.0)
                continue;
            // Halving the angle makes each bin about two degrees wide.
            const long long key = round_key(angle / 2.0);
            auto it = std::find_if(bins.begin(), bins.end(), [key](const Bin& b) { return b.key == key; });
            if (it == bins.end()) {
                bins.push_back({key, len, {dx, dy}, angle});
            } else {
                it->total += len;
                it->direction = {dx, dy};
                it->angle = angle;
            }
        }
    }
    // A stable sort keeps bins of equal total in the order their edges were met, so the result
    // does not vary between runs.
    std::stable_sort(bins.begin(), bins.end(), [](const Bin& a, const Bin& b) { return a.total > b.total; });
    std::vector<Point> chosen;
    std::vector<double> chosen_angles;
    for (const Bin& bin : bins) {
        if (chosen.size() >= 3)
            break;
        const double rad = bin.angle / kDegrees;
        // Bins next to each other often come from one wall direction split at a bin border; a
        // direction less than 8 degrees from a chosen one is dropped in favour of the longer.
        const bool near = std::any_of(chosen_angles.begin(), chosen_angles.end(), [rad](double other) {
            return angle_diff_pi(rad, other) * kDegrees < 8.0;
        });
        if (near)
            continue;
        chosen.push_back(bin.direction);
        chosen_angles.push_back(rad);
    }
    return chosen;
}

// The first value and each value at least `spacing` above the one before it in the clustered list.
std::vector<double> spaced_values(std::vector<double> values, double tolerance, double spacing)
{
    const std::vector<double> clustered = cluster_values(std::move(values), tolerance);
    std::vector<double> out;
    for (std::size_t i = 0; i < clustered.size(); ++i) {
        // The gap is measured to the clustered neighbour, not to the last value kept: with a
        // spacing of 10 the values 0, 6, 12, 30 give 0 and 30, because 12 is only 6 above its
        // neighbour.
        if (i == 0 || clustered[i] - clustered[i - 1] >= spacing)
            out.push_back(clustered[i]);
    }
    return out;
}

// Share of the cell that the part covers. A failed intersection counts as not covered, and the
// cell area must be above 0.
double covered_fraction(const Shape& part, const Shape& cell, double cell_area)
{
    const std::optional<Shape> common = shape_intersection(part, cell);
    if (!common)
        return 0.0;
    return common->area() / cell_area;
}

// The box given by two positions along u and two offsets along n, its corners listed in order
// round the outline so that the ring does not cross itself.
std::optional<Shape> frame_box(const Point& u, const Point& n, double x0, double x1, double y0, double y1)
{
    return valid_polygon_shape(PointList{at(u, n, x0, y0), at(u, n, x1, y0), at(u, n, x1, y1), at(u, n, x0, y1)});
}

// For each slanted direction the part's vertices are projected into that frame, and their
// coordinates form a grid. Every band between neighbouring offsets is walked cell by cell, runs of
// covered cells are joined, and each run is cut out of the part and measured anew to give one
// record.
ResidualWallSegments oriented_segments_from_part(const Limits& l, const Shape& part, const PointList& vertices)
{
    ResidualWallSegments out;
    if (vertices.size() < 4)
        return out;
    const double min_band = std::max(l.m(0.02, 0.0), l.min_width);
    const double max_band = 1.2 * l.scale;
    const double min_run = std::max(l.m(0.08, 0.0), l.min_length);
    const double coord_tol = l.m(0.012, 1.0);
    const double spacing = l.m(0.01, 0.75);
    const double key_step = l.m(0.02, 2.0);
    const double width_step = l.m(0.01, 1.0);
    // Shared by all directions, so that a strip whose rounded ends, offset and width match one
    // already taken is not added twice.
    std::set<std::array<long long, 4>> seen;
    for (const Point& u : dominant_axes(l, part)) {
        const Point n{-u.y, u.x};
        std::vector<double> positions, offsets;
        for (const Point& v : vertices) {
            positions.push_back(dot(v, u));
            offsets.push_back(dot(v, n));
        }
        const std::vector<double> xs = spaced_values(std::move(positions), coord_tol, spacing);
        const std::vector<double> ys = spaced_values(std::move(offsets), coord_tol, spacing);
        // Every cell costs a polygon intersection, so a frame with more than 4500 grid crossings
        // is skipped.
        if (xs.size() < 2 || ys.size() < 2 || xs.size() * ys.size() > 4500)
            continue;
        for (std::size_t iy = 0; iy + 1 < ys.size(); ++iy) {
            const double y0 = ys[iy], y1 = ys[iy + 1];
            if (y1 - y0 < min_band || y1 - y0 > max_band)
                continue;
            std::vector<std::pair<double, double>> intervals;
            std::optional<double> run_start;
            double run_end = 0.0;
            // Ends the current run and keeps it if it is long enough. With positions 0, 50, 60,
            // 100 and the middle cell empty, at scale 100 (shortest run 8) it leaves the runs
            // 0..50 and 60..100.
            auto close_run = [&] {
                if (run_start && run_end - *run_start >= min_run)
                    intervals.emplace_back(*run_start, run_end);
                run_start.reset();
            };
            for (std::size_t ix = 0; ix + 1 < xs.size(); ++ix) {
                const double x0 = xs[ix], x1 = xs[ix + 1];
                if (x1 - x0 < spacing)
                    continue;
                bool occupied = false;
                // Half coverage is enough here, because the cell sides follow clustered
                // coordinates and need not meet the part's edges exactly.
                if (const std::optional<Shape> cell = frame_box(u, n, x0, x1, y0, y1))
                    occupied = covered_fraction(part, *cell, std::max(cell->area(), 1e-06)) >= 0.5;
                if (occupied) {
                    if (!run_start)
                        run_start = x0;
                    run_end = x1;
                } else {
                    close_run();
                }
            }
            // A run that reaches the last cell is not followed by an empty one and has to be
            // closed here, or it would be lost.
            close_run();
            for (const auto& [x0, x1] : intervals) {
                const std::optional<Shape> slab = frame_box(u, n, x0, x1, y0, y1);
                if (!slab)
                    continue;
                const std::optional<Shape> cut = shape_intersection(*slab, part);
                if (!cut || cut->is_empty())
                    continue;
                // The cut may be a sliver or have broken rings, so it is rebuilt first and then
                // dropped below 0.001 m^2, which is 10 square units at scale 100.
                const std::optional<Shape> piece = zero_buffer(*cut);
                if (!piece || piece->area() < 0.001 * l.scale * l.scale)
                    continue;
                const PointList piece_vertices = shape_vertices(*piece);
                if (piece_vertices.size() < 4)
                    continue;
                // The cells only located the run; its real ends and width come from the piece cut
                // out, and the limits are tested again on those.
                const Spread s = spread_of(piece_vertices, u, n);
                const double width = s.high - s.low;
                if (s.end - s.start < min_run || width < min_band || width > max_band)
                    continue;
                double offset = (s.low + s.high) / 2.0;
                // The centroid puts the line where most of the piece lies, so a small bump on one
                // side does not pull it over; the middle of the extent serves when there is no
                // usable centroid.
                if (const std::optional<Point> c = shape_centroid(*piece)) {
                    const double co = dot(*c, n);
                    if (co >= s.low && co <= s.high)
                        offset = co;
                }
                // Rounding to steps makes nearly equal strips share a key: at scale 100 the ends
                // and offset count in steps of 2 units, the width in steps of 1.
                const std::array<long long, 4> key{round_key(s.start / key_step), round_key(s.end / key_step),
                                                   round_key(offset / key_step), round_key(width / width_step)};
                if (!seen.insert(key).second)
                    continue;
                out.push_back(make_record(l, at(u, n, s.start, offset), at(u, n, s.end, offset), width, *piece,
                                          *piece));
            }
        }
    }
    return out;
}

// Reads a strip through its smallest turned rectangle. The width is the area divided by the long
// edge, hence a mean: 1000 square units over a length of 100 give 10, even where the strip's
// outline bulges further.
std::optional<ResidualWallSegment> segment_from_minimum_rect(const Limits& l, const Shape& piece)
{
    const std::optional<std::array<Point, 4>> corners = minimum_rotated_rectangle_corners(piece);
    if (!corners)
        return std::nullopt;
    const Edges e = edges_of(*corners);
    const double long_edge = e.length[static_cast<std::size_t>(e.longest)];
    const double area = piece.area();
    if (long_edge < l.min_length || !(area > 0.0))
        return std::nullopt;
    const double thickness = area / long_edge;
    if (thickness < std::max(l.m(0.025, 0.0), l.min_width) || thickness > 1.2 * l.scale)
        return std::nullopt;
    const PointList vertices = shape_vertices(piece);
    if (vertices.size() < 4)
        return std::nullopt;
    const Point u = edge_direction(*corners, e.longest);
    const Point n{-u.y, u.x};
    const Spread s = spread_of(vertices, u, n);
    if (s.end - s.start < l.min_length)
        return std::nullopt;
    const double offset = (s.low + s.high) / 2.0;
    return make_record(l, at(u, n, s.start, offset), at(u, n, s.end, offset), thickness, piece, piece);
}

using Cell = std::pair<int, int>; // column, row
using IndexRect = std::array<int, 4>; // first column, first row, last column, last row

// Covers the filled cells with rectangles that do not overlap, growing each as far as it goes in
// one direction and then in the other. The set is taken by value because it is used up; each round
// removes at least its first cell, so the loop ends.
std::vector<IndexRect> maximal_rectangles(std::set<Cell> cells, int columns, int rows, bool column_first)
{
    std::vector<IndexRect> out;
    auto has = [&cells](int c, int r) { return cells.count({c, r}) > 0; };
    while (!cells.empty()) {
        // The lowest row first, then the lowest column in it.
        Cell first = *cells.begin();
        // The set is ordered by column before row, so its first element need not be the lowest row
        // and all cells are looked through.
        for (const Cell& c : cells) {
            if (c.second < first.second || (c.second == first.second && c.first < first.first))
                first = c;
        }
        int c0 = first.first, r0 = first.second, c1 = c0, r1 = r0;
        auto full_row = [&](int r) {
            for (int c = c0; c <= c1; ++c) {
                if (!has(c, r))
                    return false;
            }
            return true;
        };
        auto full_column = [&](int c) {
            for (int r = r0; r <= r1; ++r) {
                if (!has(c, r))
                    return false;
            }
            return true;
        };
        if (!column_first) {
            // No check against the column count is needed, as cells past the grid are never in the
            // set.
            while (has(c1 + 1, r0))
                ++c1;
            while (r1 + 1 < rows && full_row(r1 + 1))
                ++r1;
        } else {
            while (has(c0, r1 + 1))
                ++r1;
            while (c1 + 1 < columns && full_column(c1 + 1))
                ++c1;
        }
        out.push_back({c0, r0, c1, r1});
        for (int c = c0; c <= c1; ++c) {
            for (int r = r0; r <= r1; ++r)
                cells.erase({c, r});
        }
    }
    return out;
}

// A record's centre line in its own frame: the offset is the line's distance from the origin along
// n, start and end are positions along u, and the width is back in scene units.
struct Axis
{
    Point u, n;
    double offset = 0.0;
    double start = 0.0;
    double end = 0.0;
    double width = 0.0;
};

std::optional<Axis> segment_axis(const Limits& l, const ResidualWallSegment& r)
{
    if (r.segment.points.size() < 2)
        return std::nullopt;
    const Point& p0 = r.segment.points[0];
    const Point& p1 = r.segment.points[1];
    const double len = dist(p0, p1);
    // Without a length there is no direction to divide out; such a record takes no part in
    // joining.
    if (!(len > 1e-06))
        return std::nullopt;
    Axis a;
    a.u = {(p1.x - p0.x) / len, (p1.y - p0.y) / len};
    a.n = {-a.u.y, a.u.x};
    a.offset = dot(p0, a.n);
    a.start = std::min(dot(p0, a.u), dot(p1, a.u));
    a.end = std::max(dot(p0, a.u), dot(p1, a.u));
    a.width = std::max(0.0, r.segment.footprint_m * l.scale);
    return a;
}

// Moves one end of a band onto the centre line of another when it stops at that band's side face.
// At scale 100 with both widths 10, an end 5 units off the line lies on the face and is moved by
// 5. Once on the line it fails the face test, so a later pass leaves it alone.
bool extend_endpoint_to_axis(const Limits& l, ResidualWallSegment& r, std::size_t end_index, const Axis& own,
                             const Axis& other, const Shape& combined)
{
    if (!(own.width > 0.0) || !(other.width > 0.0))
        return false;
    const Point p = r.segment.points[end_index];
    const double s = dot(p, other.u);
    const double d = dot(p, other.n) - other.offset;
    const double span_tol = std::max({0.035 * l.scale, 0.75 * other.width, 1.5});
    // The end may lie a little past the other band's ends, which lets corners join as well as T
    // junctions: with width 10 at scale 100 up to 7.5 units.
    if (s < other.start - span_tol || s > other.end + span_tol)
        return false;
    // The end must sit on the other band's side face, not anywhere near it.
    const double face_tol = std::max({0.025 * l.scale, 0.18 * std::max(own.width, other.width), 1.0});
    if (std::abs(std::abs(d) - other.width / 2.0) > face_tol || std::abs(d) > 0.75 * other.width)
        return false;
    const double move = std::abs(d);
    if (!(move > 1e-06) || move > std::max(0.75 * other.width, 0.12 * l.scale))
        return false;
    // Moves along the other band's normal only, so the position along that band stays the same.
    r.segment.points[end_index] = {p.x - other.n.x * d, p.y - other.n.y * d};
    r.fit_shape = combined;
    return true;
}

// Joins perpendicular bands of like width in up to three passes, since a moved end changes its
// axis and may bring another pair within reach. A pass that moves nothing ends the work early.
void center_connect_equal_width_junctions(const Limits& l, ResidualWallSegments& segments)
{
    if (segments.empty())
        return;
    for (int pass = 0; pass < 3; ++pass) {
        bool changed = false;
        std::vector<std::optional<Axis>> axes;
        axes.reserve(segments.size());
        for (const ResidualWallSegment& r : segments)
            axes.push_back(segment_axis(l, r));
        for (std::size_t i = 0; i < segments.size(); ++i) {
            for (std::size_t j = i + 1; j < segments.size() && axes[i]; ++j) {
                if (!axes[j])
                    continue;
                // Copies, so that all four end tests below use the axes from before this pair was
                // touched, although the points change in between.
                const Axis ai = *axes[i];
                const Axis aj = *axes[j];
                // The dot product of unit directions is the cosine of their angle; 0.18 admits
                // pairs between about 80 and 100 degrees.
                if (std::abs(dot(ai.u, aj.u)) > 0.18 || !(ai.width > 0.0) || !(aj.width > 0.0))
                    continue;
                // At scale 100 widths of 10 and 10.5 pass, as the tolerance is 0.63; widths of 10
                // and 11 do not, with 0.66 allowed.
                if (std::abs(ai.width - aj.width) > std::max(0.006 * l.scale, 0.06 * std::max(ai.width, aj.width)))
                    continue;
                // Both records of a joined pair get the union as fit shape, so each covers the
                // junction; if the union or its repair fails, the first one's shape is used. The
                // width shapes stay untouched.
                Shape combined = segments[i].fit_shape;
                if (const std::optional<Shape> joined = unary_union({segments[i].fit_shape, segments[j].fit_shape})) {
                    if (const std::optional<Shape> repaired = zero_buffer(*joined))
                        combined = *repaired;
                }
                bool moved = false;
                moved |= extend_endpoint_to_axis(l, segments[i], 0, ai, aj, combined);
                moved |= extend_endpoint_to_axis(l, segments[i], 1, ai, aj, combined);
                moved |= extend_endpoint_to_axis(l, segments[j], 0, aj, ai, combined);
                moved |= extend_endpoint_to_axis(l, segments[j], 1, aj, ai, combined);
                if (!moved)
                    continue;
                segments[i].fit_shape = combined;
                segments[j].fit_shape = combined;
                changed = true;
                // Refreshed at once, because the next partner in this pass must be tested against
                // the moved line.
                axes[i] = segment_axis(l, segments[i]);
                axes[j] = segment_axis(l, segments[j]);
                if (!axes[j])
                    axes[i].reset(); // stops this record's partners for the pass only
            }
        }
        if (!changed)
            break;
    }
}

// Lets the segment builders refuse by returning nullopt without a test at each call.
void add(ResidualWallSegments& out, std::optional<ResidualWallSegment> r)
{
    if (r)
        out.push_back(std::move(*r));
}

// Handles parts along the page axes, and slanted ones the earlier steps gave up on. The vertex
// coordinates span a grid, nearly full cells are marked and then joined into rectangles, each
// giving at most one record.
void grid_segments(const Limits& l, const Shape& part, const PointList& vertices, ResidualWallSegments& out)
{
    std::vector<double> raw_x, raw_y;
    for (const Point& v : vertices) {
        raw_x.push_back(v.x);
        raw_y.push_back(v.y);
    }
    const std::vector<double> xs = spaced_values(std::move(raw_x), l.grid_tol, l.min_cell);
    const std::vector<double> ys = spaced_values(std::move(raw_y), l.grid_tol, l.min_cell);
    // The coordinates collapsed to a single line in one direction, so there are no cells; the
    // upright box around the part's turned rectangle is read as one wall instead.
    if (xs.size() < 2 || ys.size() < 2) {
        const std::optional<std::array<Point, 4>> corners = minimum_rotated_rectangle_corners(part);
        if (!corners)
            return;
        double x0 = corners->front().x, x1 = x0, y0 = corners->front().y, y1 = y0;
        for (const Point& c : *corners) {
            x0 = std::min(x0, c.x);
            x1 = std::max(x1, c.x);
            y0 = std::min(y0, c.y);
            y1 = std::max(y1, c.y);
        }
        std::optional<Shape> width_shape;
        if (const std::optional<Shape> box = valid_polygon_shape(PointList{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}))
            width_shape = shape_intersection(*box, part);
        add(out, segment_from_rect(l, x0, y0, x1, y1, part, width_shape));
        return;
    }
    const int columns = static_cast<int>(xs.size()) - 1;
    const int rows = static_cast<int>(ys.size()) - 1;
    std::set<Cell> filled;
    for (int ix = 0; ix < columns; ++ix) {
        for (int iy = 0; iy < rows; ++iy) {
            const double x0 = xs[static_cast<std::size_t>(ix)], x1 = xs[static_cast<std::size_t>(ix) + 1];
            const double y0 = ys[static_cast<std::size_t>(iy)], y1 = ys[static_cast<std::size_t>(iy) + 1];
            const double cell_area = (x1 - x0) * (y1 - y0);
            if (x1 - x0 < l.min_cell || y1 - y0 < l.min_cell || !(cell_area > 0.0))
                continue;
            const std::optional<Shape> cell = valid_polygon_shape(PointList{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
            // Far stricter than for slanted bands: the grid lines come from the part's own
            // vertices, so a cell inside an upright part is almost wholly covered.
            if (cell && covered_fraction(part, *cell, cell_area) >= 0.98)
                filled.insert({ix, iy});
        }
    }
    if (filled.empty())
        return;
    std::vector<IndexRect> rects = maximal_rectangles(filled, columns, rows, false);
    // Both growth orders are kept, because each gives the corner to one arm only. For an L of
    // cells (0,0), (1,0), (2,0), (0,1), (0,2), rows first give the full bottom arm and a shortened
    // upright one, columns first the reverse. A rectangle found both ways is added once.
    for (const IndexRect& r : maximal_rectangles(filled, columns, rows, true)) {
        if (std::find(rects.begin(), rects.end(), r) == rects.end())
            rects.push_back(r);
    }
    for (const IndexRect& r : rects) {
        const double x0 = xs[static_cast<std::size_t>(r[0])], x1 = xs[static_cast<std::size_t>(r[2]) + 1];
        const double y0 = ys[static_cast<std::size_t>(r[1])], y1 = ys[static_cast<std::size_t>(r[3]) + 1];
        std::optional<Shape> width_shape;
        if (const std::optional<Shape> box = valid_polygon_shape(PointList{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})) {
            // The width shape is the part cut to this rectangle, while the fit shape remains the
            // whole part.
            if (const std::optional<Shape> cut = shape_intersection(*box, part))
                width_shape = zero_buffer(*cut);
        }
        add(out, segment_from_rect(l, x0, y0, x1, y1, part, width_shape));
    }
}

// Gathers strips from the slanted frames and from the footprint rectangles. False means nothing
// was added to out, and the caller then falls back to the grid.
bool skewed_segments(const Limits& l, const Shape& part, const PointList& vertices, ResidualWallSegments& out)
{
    // Kept apart from out until all steps are through, so that an exception halfway leaves no
    // partial records behind.
    ResidualWallSegments found;
    try {
        found = oriented_segments_from_part(l, part, vertices);
        for (const Shape& strip : wall_footprint_rectangles_from_shape(part, l.scale)) {
            for (const Shape& piece : shape_parts(strip)) {
                if (piece.type() == Shape::Type::Polygon && !piece.is_empty())
                    add(found, segment_from_minimum_rect(l, piece));
            }
        }
    } catch (...) {
        // A part the skewed steps cannot read is left to the grid.
        return false;
    }
    if (found.empty())
        return false;
    for (ResidualWallSegment& r : found)
        out.push_back(std::move(r));
    return true;
}

} // namespace

ResidualWallSegments wall_segments_from_residual_footprint_shape(const Shape& shape, int source_id, double pxpm,
                                                                 bool allow_wide_rotated_fallback)
{
    ResidualWallSegments out;
    // The negated comparison also refuses NaN. A scale past this point is finite and above 0,
    // which the conversions to metres depend on.
    if (!(pxpm > 0.0) || !std::isfinite(pxpm) || shape.is_empty())
        return out;
    const Limits l = limits_for(pxpm, source_id, allow_wide_rotated_fallback);
    for (const Shape& raw : shape_parts(shape)) {
        if (raw.type() != Shape::Type::Polygon || raw.is_empty() || !(raw.area() > 0.0))
            continue;
        const std::optional<Shape> part = zero_buffer(raw);
        if (!part)
            continue;
        const PointList vertices = shape_vertices(*part);
        if (vertices.size() < 4)
            continue;
        // Tried first, since a part that is one plain slanted wall needs a single record and would
        // only be split up by the later steps.
        if (std::optional<ResidualWallSegment> turned = segment_from_rotated_rect(l, *part, vertices)) {
            out.push_back(std::move(*turned));
            continue;
        }
        // The grid is skipped only if the slanted steps really gave records; a part with a slanted
        // main direction but no result still reaches it.
        if (part_has_non_ortho_axis(l, *part, vertices) && skewed_segments(l, *part, vertices, out))
            continue;
        grid_segments(l, *part, vertices, out);
    }
    // Runs over the records of all parts together, so bands from different parts can meet too.
    center_connect_equal_width_junctions(l, out);
    return out;
}

} // namespace kelvoran::walls
