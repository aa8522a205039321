// The wall footprint functions of geometry_utils: splitting a footprint into straight strips, its
// thickness and direction, and the descriptor of a strip.

#include "kelvoran/geometry/geometry_utils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

namespace kelvoran {

namespace {

// pxpm scales the thresholds and divides the widths, so zero, negative, infinite and NaN scales
// are turned away before any arithmetic.
bool usable_scale(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0;
}

bool usable_shape(const Shape& shape)
{
    return !shape.is_empty();
}

// Halves to even; nothing that is no finite number is cast.
int nearest_int(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The clamp has to come before the cast, because converting a double outside the range of int
    // is undefined. nearbyint follows the current rounding mode, halves to even by default, so 2.5
    // gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(std::clamp(value, -1e9, 1e9)));
}

// Directions pointing into the right half-plane, so that a direction and its reverse agree.
Point right_half_plane(Point u)
{
    // Within 1e-09 of vertical the sign of y decides instead of the sign of x, so rounding noise
    // in x cannot flip the result: (-1e-12, 1) stays as it is and (1e-12, -1) becomes (-1e-12, 1).
    if (u.x < -1e-09 || (std::abs(u.x) <= 1e-09 && u.y < 0.0))
        return {-u.x, -u.y};
    return u;
}

struct LongSide
{
    Point p0;
    Point p1;
    double length = 0.0;
};

// The first longest side of the minimum rotated rectangle, in ring order.
std::optional<LongSide> long_side(const Shape& shape)
{
    const std::optional<std::array<Point, 4>> corners = minimum_rotated_rectangle_corners(shape);
    if (!corners)
        return std::nullopt;
    LongSide best;
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& a = (*corners)[i];
        const Point& b = (*corners)[(i + 1) % 4];
        const double length = dist(a, b);
        // The strict comparison keeps the first side on a tie and passes over a NaN length. A
        // degenerate rectangle therefore gives a side of length 0 rather than nullopt, so a caller
        // that divides by the length must test it first.
        if (length > best.length)
            best = {a, b, length};
    }
    if (!std::isfinite(best.length))
        return std::nullopt;
    return best;
}

// A rectangle given by local corners (x0, y0) .. (x1, y1) on the axes u and n, in page coordinates.
PointList local_box(const Point& u, const Point& n, double x0, double y0, double x1, double y1)
{
    // With u and n perpendicular unit vectors this undoes the dot products that give local
    // coordinates. For u = (0, 1) and n = (-1, 0), local (5, 2) becomes page (-2, 5).
    const auto page = [&](double x, double y) { return Point{x * u.x + y * n.x, x * u.y + y * n.y}; };
    return {page(x0, y0), page(x1, y0), page(x1, y1), page(x0, y1)};
}

// The non-empty parts of a shape of at least min_area.
void add_parts(const Shape& shape, double min_area, std::vector<Shape>& out)
{
    for (Shape& part : shape_parts(shape)) {
        // An overlay can leave points or lines where shapes merely touch; the type test drops
        // them. min_area is in square page units, so callers multiply their square metres by pxpm
        // twice.
        if (part.type() == Shape::Type::Polygon && part.area() >= min_area)
            out.push_back(std::move(part));
    }
}

struct Bin
{
    double total = 0.0;
    Point direction;
};

// Dominant direction of the rings: edge directions folded so that perpendicular edges share a bin
// of one degree; the bin with the longest edges (the first made on a tie).
std::optional<Point> dominant_direction(const std::vector<PointList>& rings, double min_edge)
{
    std::vector<std::pair<int, Bin>> bins;
    for (const PointList& ring : rings) {
        for (std::size_t i = 1; i < ring.size(); ++i) {
            const double dx = ring[i].x - ring[i - 1].x;
            const double dy = ring[i].y - ring[i - 1].y;
            const double length = std::hypot(dx, dy);
            if (!std::isfinite(length) || !(length > min_edge))
                continue;
            const Point u = right_half_plane({dx / length, dy / length});
            // Adding 360 keeps the argument positive, since fmod keeps the sign of its input. An
            // edge at -30 degrees becomes 150 and then folds to 60; a vertical edge at 90 folds to
            // 0 and joins the horizontal ones.
            double degrees = std::fmod(std::atan2(u.y, u.x) * 180.0 / std::numbers::pi + 360.0, 180.0);
            if (degrees >= 90.0)
                degrees -= 90.0;
            const int key = nearest_int(degrees);
            auto it = std::find_if(bins.begin(), bins.end(), [key](const auto& b) { return b.first == key; });
            if (it == bins.end()) {
                bins.push_back({key, {length, u}});
            } else {
                it->second.total += length;
                // The direction is stored unfolded and replaced by each later edge of the bin, so
                // it may run along or across the longest edges. The grid is built on it and its
                // perpendicular, so both choices give the same two axes.
                it->second.direction = u;
            }
        }
    }
    if (bins.empty())
        return std::nullopt;
    const auto best = std::max_element(bins.begin(), bins.end(), [](const auto& a, const auto& b) {
        return a.second.total < b.second.total;
    });
    return best->second.direction;
}

// Lays a grid through the corners along the dominant direction, marks the cells the footprint
// fills, and joins neighbouring cells into runs that become strips. Take an L with legs 100 by 20
// and 20 by 100 sharing a corner, at pxpm 100 with grid lines at 0, 20 and 100 on both axes. The
// first cell has runs of 100 both ways, the tie goes to the row, and the remaining cell becomes a
// second strip of 20 by 80. Where no grid can be built, the whole shape comes back as the only
// strip.
std::vector<Shape> split_into_strips(const Shape& shape, double pxpm)
{
    const std::vector<PointList> rings = polygon_rings(shape, true);
    const std::optional<Point> found = dominant_direction(rings, std::max(0.05 * pxpm, 4.0));
    if (!found)
        return {shape};
    const Point u = *found;
    const Point n{-u.y, u.x};

    std::vector<double> local_x;
    std::vector<double> local_y;
    for (const PointList& ring : rings) {
        for (const Point& p : ring) {
            local_x.push_back(u.x * p.x + u.y * p.y);
            local_y.push_back(n.x * p.x + n.y * p.y);
        }
    }
    // At pxpm 100 the tolerance is 12, and at 50 the floor of 10 applies. A coarser grid gives
    // fewer cells but follows small steps in the outline less closely.
    const double grid_tolerance = std::max(0.12 * pxpm, 10.0);
    const std::vector<double> xs = merge_nearby_sorted_values(local_x, grid_tolerance);
    const std::vector<double> ys = merge_nearby_sorted_values(local_y, grid_tolerance);
    if (xs.size() < 2 || ys.size() < 2)
        return {shape};

    // The footprint turned into the grid's own axes once: every cell and every run is then an
    // axis-parallel box, measured by GEOS's rectangle clip instead of a general overlay, and a row's
    // cells are clipped from that row's band rather than from the whole footprint.
    const auto to_local = [&](const Point& p) { return Point{u.x * p.x + u.y * p.y, n.x * p.x + n.y * p.y}; };
    const auto to_page = [&](const Point& q) { return Point{q.x * u.x + q.y * n.x, q.x * u.y + q.y * n.y}; };
    const auto mapped = [](const Polygon& polygon, const auto& map) {
        Polygon out;
        for (const Point& p : polygon.shell)
            out.shell.push_back(map(p));
        for (const PointList& hole : polygon.holes) {
            out.holes.emplace_back();
            for (const Point& p : hole)
                out.holes.back().push_back(map(p));
        }
        return out;
    };
    const std::vector<Polygon> polygons = shape.polygons();
    // The turned copy is made from a single polygon, so a footprint in several pieces is returned
    // whole instead of losing all but its first piece.
    if (polygons.size() != 1)
        return {shape};
    // A turn keeps a valid shape valid: no second repair of a footprint with a hundred holes.
    const std::optional<Shape> local = unrepaired_polygon_shape(mapped(polygons[0], to_local));
    if (!local)
        return {shape};
    const std::size_t columns = xs.size() - 1;
    const std::size_t rows = ys.size() - 1;
    // Cells are stored row by row: column i of row j is at j * columns + i. The array used below
    // has the same layout.
    std::vector<char> covered(columns * rows, 0);
    // Row bands serve the cells and the row runs; a column run is cut from its column's band.
    std::vector<std::optional<Shape>> row_bands(rows);
    std::vector<std::optional<Shape>> column_bands(columns);
    // A column band is cut when a column run first asks for it. The vector has its full size from
    // the start, so the returned reference stays valid, and a failed clip stays empty and is tried
    // again on the next request.
    const auto column_band = [&](std::size_t i) -> const std::optional<Shape>& {
        if (!column_bands[i])
            column_bands[i] = shape_clip_to_bounds(*local, {xs[i], ys.front(), xs[i + 1], ys.back()});
        return column_bands[i];
    };
    for (std::size_t j = 0; j < rows; ++j) {
        row_bands[j] = shape_clip_to_bounds(*local, {xs.front(), ys[j], xs.back(), ys[j + 1]});
        const std::optional<Shape>& band = row_bands[j];
        if (!band || band->is_empty())
            continue;
        for (std::size_t i = 0; i < columns; ++i) {
            const std::optional<Shape> cell =
                shape_clip_to_bounds(*band, {xs[i], ys[j], xs[i + 1], ys[j + 1]});
            const double cell_area = (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
            // A cell of 50 by 20 has an area of 1000 and counts as covered from 400 upwards. The
            // lower bound on the divisor guards against cells of no area, and a cell whose clip
            // fails stays uncovered.
            if (cell && cell->area() / std::max(cell_area, 1e-06) >= 0.4)
                covered[j * columns + i] = 1;
        }
    }

    // At pxpm 100 a run must be at least 15 long and at most 120 thick, and a part needs an area
    // of at least 50.
    const double min_long = 0.15 * pxpm;
    const double max_short = 1.2 * pxpm;
    const double min_part = 0.005 * pxpm * pxpm;
    std::vector<char> used(columns * rows, 0);
    // The bounds are tested before the arrays are read, so the run loops below may ask for the
    // cell one past the last column or row and simply stop there.
    const auto free_cell = [&](std::size_t i, std::size_t j) {
        return i < columns && j < rows && covered[j * columns + i] != 0 && used[j * columns + i] == 0;
    };
    std::vector<Shape> output;
    for (std::size_t j = 0; j < rows; ++j) {
        for (std::size_t i = 0; i < columns; ++i) {
            if (!free_cell(i, j))
                continue;
            // Both runs start at the same free cell and stop at the first cell that is uncovered
            // or already taken. Cells are visited in row order, so later strips get only what
            // earlier ones left.
            std::size_t row_end = i;
            while (free_cell(row_end + 1, j))
                ++row_end;
            std::size_t column_end = j;
            while (free_cell(i, column_end + 1))
                ++column_end;
            const double row_length = xs[row_end + 1] - xs[i];
            const double column_length = ys[column_end + 1] - ys[j];
            double x1 = xs[i + 1];
            double y1 = ys[j + 1];
            const bool along_row = row_length >= column_length;
            // The cells are marked before the size test. A run that fails it is not tried again as
            // part of another run; its ground is left to the leftover pass below.
            if (along_row) {
                for (std::size_t k = i; k <= row_end; ++k)
                    used[j * columns + k] = 1;
                x1 = xs[row_end + 1];
            } else {
                for (std::size_t k = j; k <= column_end; ++k)
                    used[k * columns + i] = 1;
                y1 = ys[column_end + 1];
            }
            const double x0 = xs[i];
            const double y0 = ys[j];
            const double long_side_length = std::max(x1 - x0, y1 - y0);
            const double short_side_length = std::min(x1 - x0, y1 - y0);
            if (long_side_length < min_long || short_side_length > max_short)
                continue;
            // A row run has its band, because cells are marked covered only in rows whose clip
            // succeeded. A column band is cut separately and can fail, which leaves the piece
            // empty and leads to the plain box.
            const std::optional<Shape>& band = along_row ? row_bands[j] : column_band(i);
            const std::optional<Shape> piece =
                band ? shape_clip_to_bounds(*band, {x0, y0, x1, y1}) : std::optional<Shape>();
            if (!piece) {
                // As an overlay that fails: the box itself.
                if (const std::optional<Shape> box = valid_polygon_shape(local_box(u, n, x0, y0, x1, y1)))
                    add_parts(*box, min_part, output);
                continue;
            }
            // One run can clip into several polygons, since a cell may be filled only in part.
            // Each is turned back to the page axes and measured against the minimum area by
            // itself.
            for (const Polygon& part : piece->polygons()) {
                if (const std::optional<Shape> strip = valid_polygon_shape(mapped(part, to_page)))
                    add_parts(*strip, min_part, output);
            }
        }
    }

    // The strips have disjoint interiors, so what they leave has the footprint's area less theirs;
    // when that cannot hold a part of the minimum size, the costly difference is not needed.
    double taken_area = 0.0;
    for (const Shape& strip : output)
        taken_area += strip.area();
    // At pxpm 100 a footprint of 3000 with strips totalling 2960 leaves 40, less than the 50 a
    // part needs, so the overlay is skipped. With no strips at all the pass is skipped too, and
    // the whole shape is returned below.
    if (!output.empty() && shape.area() - taken_area >= min_part) {
        const std::optional<Shape> taken = unary_union(output);
        const std::optional<Shape> rest = taken ? shape_difference(shape, *taken) : std::nullopt;
        if (rest) {
            std::vector<Shape> leftovers;
            add_parts(*rest, min_part, leftovers);
            for (Shape& part : leftovers) {
                const std::optional<LongSide> side = long_side(part);
                if (!side || side->length < min_long)
                    continue;
                // A leftover of 60 by 5 at pxpm 100 gives 300 / 60 / 100 = 0.05 m and is kept. The
                // length test above also keeps this division away from zero.
                const double thickness = part.area() / side->length / pxpm;
                if (thickness >= 0.03 && thickness <= 1.2)
                    output.push_back(std::move(part));
            }
        }
    }
    if (output.empty())
        return {shape};
    return output;
}

} // namespace

// Simplifies first, repairs what that may have broken, then splits. The failures differ: if
// simplification fails the original shape comes back as one strip, while a failed repair or a
// result without area gives an empty list. The tolerance is 8 at pxpm 100 and does not fall below
// 6.
std::vector<Shape> wall_footprint_rectangles_from_shape(const Shape& shape, double pxpm)
{
    if (!usable_scale(pxpm) || !usable_shape(shape))
        return {};
    const std::optional<Shape> simple = simplify_preserve_topology(shape, std::max(0.08 * pxpm, 6.0));
    if (!simple)
        return {shape};
    const std::optional<Shape> repaired = repaired_shape(*simple);
    if (!repaired || !(repaired->area() > 0.0))
        return {};
    return split_into_strips(*repaired, pxpm);
}

namespace {

// The width in metres over the long side, 0 when it cannot be measured; the side is set when read.
double width_over_long_side(const Shape& shape, double pxpm, std::optional<LongSide>& side)
{
    if (!usable_scale(pxpm) || !usable_shape(shape))
        return 0.0;
    const double area = shape.area();
    if (!(area > 0.0))
        return 0.0;
    side = long_side(shape);
    if (!side || side->length <= 1e-06)
        return 0.0;
    // Area over the long side is a mean thickness, so ragged ends or notches change it only in
    // proportion to their area. A strip of 300 by 20 at pxpm 100 gives 6000 / 300 / 100 = 0.2 m.
    const double width = area / side->length / pxpm;
    return std::isfinite(width) ? width : 0.0;
}

// One key step is three degrees. The fold to 180 degrees makes both ways of walking the side
// agree: 45 and -135 degrees both become 45 and give key 15.
int angle_key_of(const LongSide& side)
{
    const double degrees = std::atan2(side.p1.y - side.p0.y, side.p1.x - side.p0.x) * 180.0 / std::numbers::pi;
    return nearest_int(std::fmod(degrees + 360.0, 180.0) / 3.0);
}

} // namespace

double wall_footprint_width_m(const Shape& shape, double pxpm)
{
    std::optional<LongSide> side;
    return width_over_long_side(shape, pxpm, side);
}

// Gives the width and the key from one computation of the rotated rectangle. The key is 0 when the
// width cannot be measured, which is also the key of a horizontal strip, so check the width before
// relying on it.
std::pair<double, int> wall_footprint_width_m_and_angle_key(const Shape& shape, double pxpm)
{
    std::optional<LongSide> side;
    const double width = width_over_long_side(shape, pxpm, side);
    return {width, width > 0.0 && side ? angle_key_of(*side) : 0};
}

bool wall_footprint_shape_plausible(const Shape& shape, double pxpm)
{
    if (!usable_scale(pxpm) || !usable_shape(shape))
        return false;
    const double area = shape.area();
    // Written as a negated comparison so that a NaN area is rejected too. At pxpm 100 the area
    // must reach 20 and the long side 5.
    if (!(area >= 0.002 * pxpm * pxpm))
        return false;
    const std::optional<LongSide> side = long_side(shape);
    if (!side || side->length < 0.05 * pxpm)
        return false;
    const double thickness = area / std::max(side->length, 1e-06) / pxpm;
    return thickness >= 0.015 && thickness <= 1.25;
}

bool auto_wall_footprint_shape_plausible(const Shape& shape, double pxpm)
{
    return wall_footprint_shape_plausible(shape, pxpm);
}

int wall_footprint_angle_key(const Shape& shape)
{
    const std::optional<LongSide> side = long_side(shape);
    if (!side)
        return 0;
    return angle_key_of(*side);
}

// Describes a strip by its direction u, its extent along u and the position of its centroid across
// u. A strip from (100, 200) to (400, 220) at pxpm 100 has width_px 20, width_m 0.2, u = (1, 0),
// start 100, end 400 and perp 210. Shapes too short, too thin or too thick give nullopt.
std::optional<WallFootprintDescriptor> wall_footprint_descriptor_from_shape(const Shape& shape, double pxpm,
                                                                            std::optional<int> measurement_id)
{
    if (!usable_scale(pxpm) || !usable_shape(shape))
        return std::nullopt;
    const double area = shape.area();
    const std::optional<LongSide> side = long_side(shape);
    if (!(area > 0.0) || !side || side->length < 0.12 * pxpm)
        return std::nullopt;
    WallFootprintDescriptor d;
    d.width_px = area / std::max(side->length, 1e-06);
    d.width_m = d.width_px / pxpm;
    if (d.width_m < 0.025 || d.width_m > 1.5)
        return std::nullopt;
    const double length = std::max(side->length, 1e-06);
    const Point u =
        right_half_plane({(side->p1.x - side->p0.x) / length, (side->p1.y - side->p0.y) / length});
    d.ux = u.x;
    d.uy = u.y;
    d.nx = -u.y;
    d.ny = u.x;
    const std::vector<PointList> rings = polygon_rings(shape, false);
    const std::optional<Point> centre = shape_centroid(shape);
    if (rings.empty() || rings[0].size() < 2 || !centre)
        return std::nullopt;
    d.start = std::numeric_limits<double>::infinity();
    d.end = -std::numeric_limits<double>::infinity();
    // The last point is left out because on a closed ring it repeats the first. The extent comes
    // from the outline itself, so it can be longer than the rectangle's side when u is not quite
    // exact.
    for (std::size_t i = 0; i + 1 < rings[0].size(); ++i) {
        const double along = u.x * rings[0][i].x + u.y * rings[0][i].y;
        d.start = std::min(d.start, along);
        d.end = std::max(d.end, along);
    }
    d.measurement_id = measurement_id;
    d.shape = shape;
    // u lies in the right half-plane, so adding pi and folding brings the angle into the range
    // from 0 up to but not including pi: -30 degrees becomes 150.
    d.angle = std::fmod(std::atan2(u.y, u.x) + std::numbers::pi, std::numbers::pi);
    d.centroid = *centre;
    d.perp = d.nx * centre->x + d.ny * centre->y;
    return d;
}

// Rebuilds a rectangle on the descriptor's axes, centred on perp; start and end are distances
// along u in page units, like those in the descriptor. With perp 210 and width 20 it spans 200 to
// 220 across u. An empty or reversed interval, or a width that is not positive, gives nullopt.
std::optional<Shape> wall_footprint_rect_from_descriptor(const WallFootprintDescriptor& descriptor,
                                                         double start, double end,
                                                         std::optional<double> width_px)
{
    const double half = width_px.value_or(descriptor.width_px) / 2.0;
    if (!(end > start) || !(half > 0.0))
        return std::nullopt;
    const Point u{descriptor.ux, descriptor.uy};
    const Point n{descriptor.nx, descriptor.ny};
    return valid_polygon_shape(local_box(u, n, start, descriptor.perp - half, end, descriptor.perp + half));
}

// Cuts each shape to the gap and, when room_union is given and not empty, takes the rooms away. A
// shape whose overlay fails is dropped and the others go on. One shape can give several parts, so
// results do not match the input by index.
std::vector<Shape> clip_wall_footprint_shapes_to_gap(const std::vector<Shape>& shapes, const Shape& gap,
                                                     const Shape* room_union, double pxpm)
{
    std::vector<Shape> out;
    if (!usable_scale(pxpm) || !usable_shape(gap))
        return out;
    const double min_area = 0.002 * pxpm * pxpm;
    for (const Shape& shape : shapes) {
        const std::optional<Shape> common = shape_intersection(shape, gap);
        std::optional<Shape> clipped = common ? repaired_shape(*common) : std::nullopt;
        if (!common)
            continue;
        if (!clipped)
            continue;
        if (room_union != nullptr && usable_shape(*room_union)) {
            clipped = shape_difference(*clipped, *room_union);
            if (!clipped)
                continue;
        }
        add_parts(*clipped, min_area, out);
    }
    return out;
}

std::vector<Shape> strict_clip_wall_footprints_outside_rooms(const std::vector<Shape>& shapes,
                                                             const std::vector<Shape>& room_shapes,
                                                             double pxpm)
{
    std::vector<Shape> rooms;
    for (const Shape& room : room_shapes) {
        if (usable_shape(room))
            rooms.push_back(room);
    }
    // With no usable scale or room, or when the union below fails, the input comes back unclipped
    // and unfiltered, so small shapes are still in it.
    if (!usable_scale(pxpm) || rooms.empty())
        return shapes;
    const std::optional<Shape> joined = unary_union(rooms);
    const std::optional<Shape> room_union = joined ? repaired_shape(*joined) : std::nullopt;
    if (!room_union)
        return shapes;
    const double min_area = 0.002 * pxpm * pxpm;
    // The floor of 1 rules at small scales: pxpm 100 would give only 0.2, while pxpm 1000 gives
    // 20.
    const double max_overlap = std::max(1.0, 2e-05 * pxpm * pxpm);
    std::vector<Shape> out;
    for (const Shape& shape : shapes) {
        const std::optional<Shape> rest = shape_difference(shape, *room_union);
        if (!rest)
            continue;
        std::vector<Shape> parts;
        add_parts(*rest, min_area, parts);
        for (Shape& part : parts) {
            // The difference should leave no overlap beyond rounding, and this measures it. A part
            // whose overlap is too large or cannot be computed is dropped rather than kept
            // unchecked.
            const std::optional<Shape> overlap = shape_intersection(part, *room_union);
            if (overlap && overlap->area() <= max_overlap)
                out.push_back(std::move(part));
        }
    }
    return out;
}

} // namespace kelvoran
