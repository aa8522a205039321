#include "kelvoran/walls/footprint_strips.h"

#include "kelvoran/base/parallel_for.h"
#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/wall_segments.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace kelvoran::walls {

namespace {

bool usable_scale(double pxpm)
{
    return pxpm > 0.0 && std::isfinite(pxpm);
}

// The indexes of the sizes, largest first (ties in index order): work handed out side by side in
// this order ends with short pieces rather than with one long piece begun last.
std::vector<std::size_t> indexes_largest_first(const std::vector<double>& sizes)
{
    std::vector<std::size_t> order(sizes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&sizes](std::size_t x, std::size_t y) { return sizes[x] > sizes[y]; });
    return order;
}

std::optional<Shape> quad(const Point& a, const Point& b, const Point& c, const Point& d)
{
    return valid_polygon_shape(PointList{a, b, c, d});
}

// The corners of the rectangle from s0 to s1 along u and from t0 to t1 along n = (-uy, ux).
PointList local_corners(double ux, double uy, double s0, double s1, double t0, double t1)
{
    const double nx = -uy, ny = ux;
    auto at = [&](double s, double t) { return Point{s * ux + t * nx, s * uy + t * ny}; };
    return {at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1)};
}

// Whether that rectangle's sides are far longer than the rounding of its corners: it is then valid
// as built, and GEOS's validity test, dear beside a rectangle's other uses, is not spent on it (a
// grid asks for thousands of cells).
bool valid_as_built(double ux, double uy, double s0, double s1, double t0, double t1)
{
    const double reach = 1.0 + std::max({std::abs(s0), std::abs(s1), std::abs(t0), std::abs(t1)});
    return s1 - s0 > 1e-9 * reach && t1 - t0 > 1e-9 * reach && std::abs(ux * ux + uy * uy - 1.0) < 1e-6 &&
           std::isfinite(reach);
}

// The rectangle itself.
std::optional<Shape> local_rect(double ux, double uy, double s0, double s1, double t0, double t1)
{
    const PointList corners = local_corners(ux, uy, s0, s1, t0, t1);
    if (valid_as_built(ux, uy, s0, s1, t0, t1))
        if (std::optional<Shape> rect = unrepaired_polygon_shape(Polygon{corners, {}})) {
            const double area = rect->area();
            if (area > 0.0 && std::isfinite(area))
                return rect;
        }
    return valid_polygon_shape(corners);
}

// The box grown to hold the points.
void grow_to(ShapeBounds& box, const PointList& points)
{
    for (const Point& p : points) {
        box.min_x = std::min(box.min_x, p.x);
        box.min_y = std::min(box.min_y, p.y);
        box.max_x = std::max(box.max_x, p.x);
        box.max_y = std::max(box.max_y, p.y);
    }
}

bool meets(const ShapeBounds& a, const ShapeBounds& b)
{
    return !(a.max_x < b.min_x || b.max_x < a.min_x || a.max_y < b.min_y || b.max_y < a.min_y);
}

// Whether the boxes share some area, not only a side or a corner.
bool share_area(const ShapeBounds& a, const ShapeBounds& b)
{
    return std::min(a.max_x, b.max_x) > std::max(a.min_x, b.min_x) &&
           std::min(a.max_y, b.max_y) > std::max(a.min_y, b.min_y);
}

// The part of `near`, the residual cut to the shape's box, inside the shape.
std::optional<Shape> intersection_within(const Shape& shape, const Shape& near)
{
    if (near.is_empty())
        return Shape{};
    std::optional<Shape> common = shape_intersection(shape, near);
    if (!common)
        return std::nullopt;
    return repaired_or_empty(std::move(*common));
}

// Whether the point lies in the shape, read from its rings: GEOS's covers works out the whole
// relation of the two, far dearer on a free space of many corners.
bool holds(const Shape& shape, const Point& point)
{
    for (const Polygon& polygon : shape.polygons())
        if (point_in_polygon(point, polygon.shell) &&
            std::none_of(polygon.holes.begin(), polygon.holes.end(),
                         [&point](const PointList& hole) { return point_in_polygon(point, hole); }))
            return true;
    return false;
}

// The residual cut to the box by GEOS's clip, when that is what lies inside it. On a box through a
// corner of the rings, or along a side, the clip can hand back the rest of the box instead, or
// nothing at all: a piece whose inner point the residual does not hold, or nothing where it holds
// the box's middle, is that; then none.
std::optional<Shape> residual_in_box(const Shape& residual, const ShapeBounds& box)
{
    std::optional<Shape> near = shape_clip_to_bounds(residual, box);
    if (!near)
        return std::nullopt;
    const Point middle{(box.min_x + box.max_x) / 2.0, (box.min_y + box.max_y) / 2.0};
    const std::optional<Point> inside = near->is_empty() ? middle : shape_representative_point(*near);
    if (!inside || holds(residual, *inside) == near->is_empty())
        return std::nullopt;
    return near;
}

// The part of the residual inside the shape, the residual first cut to the shape's box: a strip
// is small beside the free space it is cut from. Where the cut is not to be had, from the whole.
std::optional<Shape> clipped_intersection(const Shape& shape, const Shape& residual)
{
    if (plain_neighbour_search()) {
        std::optional<Shape> common = shape_intersection(shape, residual);
        if (!common)
            return std::nullopt;
        return repaired_or_empty(std::move(*common));
    }
    const std::optional<ShapeBounds> box = shape_bounds(shape);
    if (!box)
        return std::nullopt;
    const std::optional<Shape> near = residual_in_box(residual, *box);
    if (!near)
        return intersection_within(shape, residual);
    return intersection_within(shape, *near);
}

// How much of the cell the residual fills, as clipped_intersection finds it; none where that
// fails. The part inside the cell of what its box holds of the residual is no larger than that,
// and no smaller than that less the box's area outside the cell (on the grid's own axes the cell
// is its box), so where the box holds clearly under or over `least` of the cell its share is
// given instead, without the intersection: on the same side of `least`, never `least` itself.
std::optional<double> filled_share(const Shape& cell, const Shape& residual, double least)
{
    const double cell_area = std::max(cell.area(), 1e-6);
    std::optional<Shape> common;
    if (plain_neighbour_search()) {
        common = clipped_intersection(cell, residual);
    } else if (const std::optional<ShapeBounds> box = shape_bounds(cell)) {
        if (const std::optional<Shape> near = residual_in_box(residual, *box)) {
            // Only of a valid shape is the part the overlay gives within it, and its area below it.
            const double held = near->area();
            if (!near->is_empty() && near->is_valid()) {
                if (held < 0.9 * least * cell_area)
                    return held / cell_area;
                // Well over the rounding of the two areas.
                const double box_area = box->width() * box->height();
                const double beyond = std::max(0.0, box_area - cell_area) + 1e-9 * box_area;
                if (held - beyond >= least * cell_area)
                    return held / cell_area;
            }
            common = intersection_within(cell, *near);
        } else {
            common = intersection_within(cell, residual);
        }
    }
    if (!common)
        return std::nullopt;
    return common->area() / cell_area;
}

// The residual cut into square tiles, each grown by its own size: a small strip is clipped from
// the tile that holds it instead of from a free space of thousands of edges. A strip that no grown
// tile holds is clipped from the whole residual.
class ResidualTiles
{
public:
    ResidualTiles(const Shape& residual, double tile)
        : residual_(residual)
        , tile_(tile)
    {
        const std::optional<ShapeBounds> b = shape_bounds(residual);
        if (b) {
            origin_x_ = b->min_x;
            origin_y_ = b->min_y;
        }
        settle_for_shared_reading(residual_);
    }
    // Cuts the tiles these strips will be clipped from, side by side, so that the strips can then
    // be clipped side by side.
    void prepare(const std::vector<std::optional<Shape>>& strips)
    {
        std::vector<Key> wanted;
        for (const std::optional<Shape>& strip : strips)
            if (strip)
                if (const std::optional<Key> key = key_of(*strip);
                    key && tiles_.count(*key) == 0 &&
                    std::find(wanted.begin(), wanted.end(), *key) == wanted.end())
                    wanted.push_back(*key);
        std::vector<std::optional<Shape>> cut(wanted.size());
        for_each_index(wanted.size(), [&](std::size_t i) { cut[i] = tile(wanted[i]); });
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (cut[i])
                settle_for_shared_reading(*cut[i]);
            tiles_.emplace(wanted[i], std::move(cut[i]));
        }
    }

    // The part of the residual inside the strip, from the strip's tile when it has one.
    std::optional<Shape> intersection(const Shape& strip) const
    {
        const std::optional<Key> key = key_of(strip);
        if (!key)
            return clipped_intersection(strip, residual_);
        const auto it = tiles_.find(*key);
        if (it == tiles_.end())
            return from_tile(strip, tile(*key));
        return from_tile(strip, it->second);
    }

private:
    using Key = std::pair<long long, long long>;

    // The tile of a strip; none for a strip clipped from the whole residual.
    std::optional<Key> key_of(const Shape& strip) const
    {
        const std::optional<ShapeBounds> box = shape_bounds(strip);
        if (plain_neighbour_search() || !box || !(tile_ > 0.0) || box->width() > tile_ ||
            box->height() > tile_)
            return std::nullopt;
        const double cx = std::floor((box->min_x - origin_x_) / tile_);
        const double cy = std::floor((box->min_y - origin_y_) / tile_);
        if (!(std::abs(cx) < 1e9 && std::abs(cy) < 1e9))
            return std::nullopt;
        return Key{static_cast<long long>(cx), static_cast<long long>(cy)};
    }

    std::optional<Shape> tile(const Key& key) const
    {
        const double x0 = origin_x_ + static_cast<double>(key.first) * tile_;
        const double y0 = origin_y_ + static_cast<double>(key.second) * tile_;
        return shape_clip_to_bounds(residual_, {x0 - tile_, y0 - tile_, x0 + 2.0 * tile_, y0 + 2.0 * tile_});
    }

    std::optional<Shape> from_tile(const Shape& strip, const std::optional<Shape>& piece) const
    {
        if (!piece)
            return clipped_intersection(strip, residual_);
        if (piece->is_empty())
            return Shape{};
        return clipped_intersection(strip, *piece);
    }

    const Shape& residual_;
    double tile_;
    double origin_x_ = 0.0;
    double origin_y_ = 0.0;
    std::map<Key, std::optional<Shape>> tiles_;
};

// The boxes of the pieces kept so far, in square cells, so that a new piece looks only at the kept
// pieces around it; a query lists the boxes that meet its own in the order they were added, as the
// walk over every kept piece does. A box over very many cells is listed apart and always looked at.
class KeptBoxes
{
public:
    explicit KeptBoxes(double cell)
        : cell_(cell)
    {
    }

    void add(const ShapeBounds& box)
    {
        const std::size_t index = boxes_.size();
        boxes_.push_back(box);
        const std::optional<std::array<long long, 4>> span = cells_of(box);
        if (!span) {
            apart_.push_back(index);
            return;
        }
        for (long long y = (*span)[1]; y <= (*span)[3]; ++y)
            for (long long x = (*span)[0]; x <= (*span)[2]; ++x)
                cells_[{x, y}].push_back(index);
    }

    std::vector<std::size_t> meeting(const ShapeBounds& box) const
    {
        std::vector<std::size_t> found;
        const std::optional<std::array<long long, 4>> span = cells_of(box);
        if (plain_neighbour_search() || !span) {
            for (std::size_t i = 0; i < boxes_.size(); ++i)
                if (plain_neighbour_search() || meets(boxes_[i], box))
                    found.push_back(i);
            return found;
        }
        found = apart_;
        for (long long y = (*span)[1]; y <= (*span)[3]; ++y)
            for (long long x = (*span)[0]; x <= (*span)[2]; ++x)
                if (const auto it = cells_.find({x, y}); it != cells_.end())
                    found.insert(found.end(), it->second.begin(), it->second.end());
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        std::erase_if(found, [&](std::size_t i) { return !meets(boxes_[i], box); });
        return found;
    }

private:
    // The cells the box covers (first column, first row, last column, last row); none for a box
    // that is not finite or covers too many cells to list.
    std::optional<std::array<long long, 4>> cells_of(const ShapeBounds& b) const
    {
        if (!(cell_ > 0.0) || !b.is_finite())
            return std::nullopt;
        const double x0 = std::floor(b.min_x / cell_), y0 = std::floor(b.min_y / cell_);
        const double x1 = std::floor(b.max_x / cell_), y1 = std::floor(b.max_y / cell_);
        if (!(std::abs(x0) < 1e12 && std::abs(y0) < 1e12 && std::abs(x1) < 1e12 && std::abs(y1) < 1e12) ||
            (x1 - x0 + 1.0) * (y1 - y0 + 1.0) > 256.0)
            return std::nullopt;
        return std::array<long long, 4>{static_cast<long long>(x0), static_cast<long long>(y0),
                                        static_cast<long long>(x1), static_cast<long long>(y1)};
    }

    double cell_;
    std::vector<ShapeBounds> boxes_;
    std::vector<std::size_t> apart_;
    std::map<std::pair<long long, long long>, std::vector<std::size_t>> cells_;
};

std::optional<Shape> union_of(const std::vector<const Shape*>& shapes)
{
    const std::optional<Shape> joined = unary_union_by_address(shapes);
    if (!joined)
        return std::nullopt;
    return repaired_or_empty(*joined);
}

std::optional<Shape> union_of(const std::vector<Shape>& shapes)
{
    std::vector<const Shape*> at;
    at.reserve(shapes.size());
    for (const Shape& shape : shapes)
        at.push_back(&shape);
    return union_of(at);
}

bool width_within(const Shape& shape, double pxpm, double lo, double hi)
{
    const double w = wall_footprint_width_m(shape, pxpm);
    return w >= lo && w <= hi;
}

} // namespace

Shape repaired_or_empty(const Shape& shape)
{
    if (shape.is_empty())
        return {};
    std::optional<Shape> fixed = repaired_shape(shape);
    if (!fixed)
        return {};
    return std::move(*fixed);
}

Shape repaired_or_empty(Shape&& shape)
{
    // As the repair would keep it: valid, not empty, with an area that is a number above 0.
    if (shape.known_valid() && !shape.is_empty()) {
        const double area = shape.area();
        if (area > 0.0 && std::isfinite(area))
            return std::move(shape);
    }
    return repaired_or_empty(std::as_const(shape));
}

namespace {

bool nearly_rectangle(const Shape& shape)
{
    const std::optional<std::array<Point, 4>> c = minimum_rotated_rectangle_corners(shape);
    return c && shape.area() >= 0.9 * dist((*c)[0], (*c)[1]) * dist((*c)[1], (*c)[2]);
}

// Whether strips of one width key united are still one strip: of that width, or a rectangle (the
// strips of one band cut lengthwise).
bool one_strip(const Shape& joined, long long width_key, double pxpm)
{
    return round_key(wall_footprint_width_m(joined, pxpm) / 0.02) == width_key || nearly_rectangle(joined);
}

// The parts of a bucket's union, each one a strip. Rectangular strips of one width lying side by side
// over part of their length only (an outer band and the door recesses in the room beside it, as
// deep as the band) unite into a comb, wider than any of them and no wall: such a part is given as
// its strips again, each united only with those it runs on from. A part holding a piece that is no
// rectangle (a corner's leftover) stays whole.
std::vector<Shape> strips_run_on(std::vector<Shape> parts, const std::vector<const Shape*>& bucket,
                                 long long width_key, double pxpm)
{
    std::vector<Shape> out;
    for (Shape& part : parts) {
        if (one_strip(part, width_key, pxpm)) {
            out.push_back(std::move(part));
            continue;
        }
        std::vector<const Shape*> members;
        for (const Shape* shape : bucket)
            if (const std::optional<Point> inside = shape_representative_point(*shape);
                inside && shape_covers_point(part, *inside))
                members.push_back(shape);
        if (!std::all_of(members.begin(), members.end(),
                         [](const Shape* m) { return nearly_rectangle(*m); })) {
            out.push_back(std::move(part));
            continue;
        }
        std::vector<Shape> strips;
        for (const Shape* shape : members) {
            bool taken = false;
            for (Shape& strip : strips) {
                const std::optional<Shape> joined = union_of(std::vector<const Shape*>{&strip, shape});
                if (joined && shape_parts(*joined).size() == 1 && one_strip(*joined, width_key, pxpm)) {
                    strip = *joined;
                    taken = true;
                    break;
                }
            }
            if (!taken)
                strips.push_back(repaired_or_empty(*shape));
        }
        if (strips.empty())
            out.push_back(std::move(part));
        for (Shape& strip : strips)
            if (!strip.is_empty())
                out.push_back(std::move(strip));
    }
    return out;
}

// As merge_wall_footprint_shapes_by_width; with `fold`, the direction keys of a half turn apart
// (a long side read one way round or the other) are one.
std::vector<Shape> merge_by_width(const std::vector<Shape>& shapes, double pxpm, bool fold)
{
    if (!usable_scale(pxpm))
        return shapes;
    std::vector<std::pair<long long, int>> keys;
    std::vector<std::vector<const Shape*>> buckets;
    std::vector<Shape> pass_through;
    // The width and direction of every shape first, side by side.
    std::vector<std::pair<double, int>> measured(shapes.size(), {0.0, 0});
    for_each_index(shapes.size(), [&](std::size_t i) {
        if (shapes[i].is_empty())
            return;
        const auto [width, key] = wall_footprint_width_m_and_angle_key(shapes[i], pxpm);
        measured[i].first = width;
        if (measured[i].first > 0.0) {
            // Keys run from 0 to 60 (3 degree steps of a half turn), 60 being 0 again.
            measured[i].second = fold && key == 60 ? 0 : key;
        }
    });
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& shape = shapes[i];
        if (shape.is_empty())
            continue;
        const double width = measured[i].first;
        if (!(width > 0.0)) {
            pass_through.push_back(shape);
            continue;
        }
        const std::pair<long long, int> key{round_key(width / 0.02), measured[i].second};
        const auto it = std::find(keys.begin(), keys.end(), key);
        if (it == keys.end()) {
            keys.push_back(key);
            buckets.push_back({&shape});
        } else {
            buckets[static_cast<std::size_t>(it - keys.begin())].push_back(&shape);
        }
    }
    // Each bucket is united on its own, side by side, the largest begun first; the parts are
    // gathered bucket after bucket.
    std::vector<double> sizes(buckets.size());
    for (std::size_t i = 0; i < buckets.size(); ++i)
        sizes[i] = static_cast<double>(buckets[i].size());
    const std::vector<std::size_t> largest_first = indexes_largest_first(sizes);
    std::vector<std::vector<Shape>> united(buckets.size());
    for_each_index(buckets.size(), [&](std::size_t k) {
        const std::size_t i = largest_first[k];
        const std::vector<const Shape*>& bucket = buckets[i];
        const std::optional<Shape> joined =
            bucket.size() == 1 ? std::optional<Shape>(repaired_or_empty(*bucket[0])) : union_of(bucket);
        if (joined) {
            united[i] = shape_parts(*joined);
            if (bucket.size() > 1)
                united[i] = strips_run_on(std::move(united[i]), bucket, keys[i].first, pxpm);
            return;
        }
        for (const Shape* shape : bucket)
            united[i].push_back(*shape);
    });
    std::vector<Shape> out = gathered(united);
    out.insert(out.end(), pass_through.begin(), pass_through.end());
    return out;
}

} // namespace

std::vector<Shape> merge_wall_footprint_shapes_by_width(const std::vector<Shape>& shapes, double pxpm)
{
    return merge_by_width(shapes, pxpm, false);
}

namespace {

struct DedupeEntry
{
    const Shape* shape;
    double area;
};

ShapeBounds grown_box(const ShapeBounds& b);

// Whether a corner of the polygon's rings lies on one of its other sides within `reach`: two
// stretches of wall held together by a neck of no width, such as a taken piece whose side ends a
// rounding away from the piece's own side leaves along it.
bool has_neck(const Polygon& polygon, double reach)
{
    std::vector<PointList> rings{dedupe_polygon_points(polygon.shell, reach)};
    for (const PointList& hole : polygon.holes)
        rings.push_back(dedupe_polygon_points(hole, reach));
    for (std::size_t a = 0; a < rings.size(); ++a)
        for (std::size_t i = 0; i < rings[a].size(); ++i)
            for (std::size_t b = 0; b < rings.size(); ++b) {
                const PointList& ring = rings[b];
                const std::size_t n = ring.size();
                for (std::size_t j = 0; j < n; ++j) {
                    const std::size_t k = (j + 1) % n;
                    if (a == b && (i == j || i == k))
                        continue;
                    if (point_to_segment_distance(rings[a][i], ring[j], ring[k]) <= reach)
                        return true;
                }
            }
    return false;
}

// The part split at its necks of no width: each stretch on either side is a wall of its own.
std::vector<Shape> split_at_necks(Shape part, double reach)
{
    const std::vector<Polygon> polygons = part.polygons();
    if (std::none_of(polygons.begin(), polygons.end(), [reach](const Polygon& p) { return has_neck(p, reach); }))
        return {std::move(part)};
    BufferOptions mitre;
    mitre.join = BufferJoin::Mitre;
    const std::optional<Shape> thinned = buffer_shape(part, -reach, mitre);
    const std::optional<Shape> opened = thinned ? buffer_shape(*thinned, reach, mitre) : std::nullopt;
    if (!opened || opened->is_empty())
        return {std::move(part)};
    return shape_parts(repaired_or_empty(*opened));
}

// What is left of a piece once the kept pieces near it (in the order they were kept) are taken
// away: its parts of a wall's width with their boxes; none when GEOS fails.
void keep_rest(Shape piece, const std::vector<const Shape*>& near, double pxpm, std::vector<Shape>& parts,
               std::vector<ShapeBounds>& boxes)
{
    const double min_area = 0.002 * pxpm * pxpm;
    // A kept piece whose box shares no area with the piece's lies in a closed half-plane the
    // piece's interior never enters, as do any number of them together: it takes nothing.
    std::vector<const Shape*> taking;
    if (const std::optional<ShapeBounds> box = near.empty() ? std::nullopt : shape_bounds(piece))
        for (const Shape* other : near) {
            const std::optional<ShapeBounds> b = shape_bounds(*other);
            if (!b || share_area(*box, *b))
                taking.push_back(other);
        }
    if (!taking.empty()) {
        std::optional<Shape> covered;
        if (taking.size() > 1) {
            covered = union_of(taking);
            if (!covered)
                return;
        }
        std::optional<Shape> rest = shape_difference(piece, covered ? *covered : *taking[0]);
        if (!rest)
            return;
        piece = repaired_or_empty(std::move(*rest));
    }
    std::vector<Shape> split;
    if (!near.empty()) {
        const std::optional<ShapeBounds> b = shape_bounds(piece);
        const double reach = b ? grown_box(*b).max_x - b->max_x : 0.0;
        for (Shape& part : shape_parts(piece))
            for (Shape& stretch : split_at_necks(std::move(part), reach))
                split.push_back(std::move(stretch));
    } else {
        split = shape_parts(piece);
    }
    for (Shape& part : split) {
        if (part.is_empty() || part.area() < min_area || !width_within(part, pxpm, 0.015, 1.25))
            continue;
        const std::optional<ShapeBounds> part_box = shape_bounds(part);
        if (!part_box)
            continue;
        // Later pieces, worked on side by side, read it.
        settle_for_shared_reading(part);
        boxes.push_back(*part_box);
        parts.push_back(std::move(part));
    }
}

// The pieces one after another, each less what the ones before it kept.
std::vector<Shape> dedupe_in_turn(const std::vector<DedupeEntry>& order, double pxpm)
{
    std::vector<Shape> out;
    KeptBoxes out_bounds(pxpm);
    for (const DedupeEntry& entry : order) {
        Shape piece = repaired_or_empty(*entry.shape);
        if (piece.is_empty())
            continue;
        const std::optional<ShapeBounds> box = shape_bounds(piece);
        if (!box)
            continue;
        // What the kept pieces cover here: only those whose boxes meet this one can take from it.
        std::vector<const Shape*> near;
        for (const std::size_t k : out_bounds.meeting(*box))
            near.push_back(&out[k]);
        std::vector<Shape> parts;
        std::vector<ShapeBounds> boxes;
        keep_rest(std::move(piece), near, pxpm, parts, boxes);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            out_bounds.add(boxes[i]);
            out.push_back(std::move(parts[i]));
        }
    }
    return out;
}

// The box grown by far more than GEOS's rounding of the points it computes inside it.
ShapeBounds grown_box(const ShapeBounds& b)
{
    const double m =
        1e-7 * (1.0 + std::max({std::abs(b.min_x), std::abs(b.min_y), std::abs(b.max_x), std::abs(b.max_y)}));
    return {b.min_x - m, b.min_y - m, b.max_x + m, b.max_y + m};
}

bool within(const ShapeBounds& inner, const ShapeBounds& outer)
{
    return inner.min_x >= outer.min_x && inner.min_y >= outer.min_y && inner.max_x <= outer.max_x &&
           inner.max_y <= outer.max_y;
}

// As dedupe_in_turn, with the pieces that cannot touch each other's outcome worked on side by
// side: a piece waits only for the earlier pieces whose (grown) boxes meet its own, since what
// they keep lies inside those boxes. Each piece then meets exactly the kept pieces, in the same
// order, that the walk in turn would give it. Should a kept piece ever reach outside its grown box,
// the walk in turn is made instead. The pieces are taken up in order, each as soon as those it
// waits for are done (taken up before it, they never wait for it), rather than in rounds that
// wait for the slowest piece of each.
std::vector<Shape> dedupe_side_by_side(const std::vector<DedupeEntry>& order, double pxpm)
{
    const std::size_t n = order.size();
    std::vector<Shape> pieces(n);
    std::vector<std::optional<ShapeBounds>> boxes(n);
    for_each_index(n, [&](std::size_t i) {
        pieces[i] = repaired_or_empty(*order[i].shape);
        if (!pieces[i].is_empty())
            boxes[i] = shape_bounds(pieces[i]);
    });
    std::vector<std::vector<std::size_t>> waits(n);
    KeptBoxes reach(pxpm);
    std::vector<std::size_t> entry_of;
    for (std::size_t i = 0; i < n; ++i) {
        if (!boxes[i])
            continue;
        for (const std::size_t k : reach.meeting(*boxes[i]))
            waits[i].push_back(entry_of[k]);
        reach.add(grown_box(*boxes[i]));
        entry_of.push_back(i);
    }
    std::vector<std::vector<Shape>> kept(n);
    std::vector<std::vector<ShapeBounds>> kept_boxes(n);
    std::atomic<bool> outside{false};
    for_each_index_after(waits, [&](std::size_t i) {
        // A piece without a box is left out, and none waits on it.
        if (!boxes[i])
            return;
        std::vector<const Shape*> near;
        for (const std::size_t j : waits[i])
            for (std::size_t k = 0; k < kept[j].size(); ++k)
                if (meets(kept_boxes[j][k], *boxes[i]))
                    near.push_back(&kept[j][k]);
        keep_rest(std::move(pieces[i]), near, pxpm, kept[i], kept_boxes[i]);
        const ShapeBounds reach_box = grown_box(*boxes[i]);
        for (const ShapeBounds& b : kept_boxes[i])
            if (!within(b, reach_box))
                outside = true;
    });
    if (outside)
        return dedupe_in_turn(order, pxpm);
    std::vector<Shape> out = gathered(kept);
    return out;
}

} // namespace

std::vector<Shape> dedupe_wall_footprint_overlaps(const std::vector<Shape>& shapes, double pxpm)
{
    if (!usable_scale(pxpm))
        return shapes;
    std::vector<DedupeEntry> order;
    for (const Shape& shape : shapes)
        if (!shape.is_empty())
            order.push_back({&shape, shape.area()});
    std::stable_sort(order.begin(), order.end(),
                     [](const DedupeEntry& a, const DedupeEntry& b) { return a.area > b.area; });
    // A few pieces are not worth the threads.
    if (plain_neighbour_search() || order.size() < 32)
        return dedupe_in_turn(order, pxpm);
    return dedupe_side_by_side(order, pxpm);
}

namespace {

// How the edge strips are grown: from edges of at least min_edge, probed in from the middle first
// by probe for the side the free space is on, then from min_depth in steps up to max_depth.
struct EdgeStripSizes
{
    explicit EdgeStripSizes(double pxpm)
        : min_edge(std::max(0.22 * pxpm, 18.0)), min_depth(std::max(0.055 * pxpm, 5.0)), max_depth(0.65 * pxpm),
          probe(std::max(0.012 * pxpm, 1.5)), step(std::max(0.015 * pxpm, 2.0)), min_area(0.006 * pxpm * pxpm)
    {
    }
    // The depth of a strip whose last probe inside the free space was at `reached`.
    double strip_depth(double reached) const { return std::min(reached + 0.5 * step, max_depth); }
    // The depth of a strip where the free space goes on past every probe.
    double open_depth() const
    {
        double reached = min_depth;
        for (double d = min_depth; d <= max_depth; d += step)
            reached = d;
        return strip_depth(reached);
    }
    double min_edge, min_depth, max_depth, probe, step, min_area;
};

// The normal of the edge from p0 to p1 towards the free space beside its middle; none where
// neither side holds it.
std::optional<Point> inward_normal(const PreparedShape& space, const Point& p0, const Point& p1, double probe)
{
    const double length = dist(p0, p1);
    const double ux = (p1.x - p0.x) / std::max(length, 1e-6);
    const double uy = (p1.y - p0.y) / std::max(length, 1e-6);
    const Point mid{(p0.x + p1.x) / 2.0, (p0.y + p1.y) / 2.0};
    for (const Point n : {Point{-uy, ux}, Point{uy, -ux}})
        if (space.covers(Point{mid.x + n.x * probe, mid.y + n.y * probe}))
            return n;
    return std::nullopt;
}

// The edge strips of a residual already made valid.
std::vector<Shape> strips_of_valid(const Shape& residual, double pxpm, const std::atomic<bool>* cancel)
{
    const EdgeStripSizes sizes(pxpm);
    const double min_edge = sizes.min_edge, min_depth = sizes.min_depth, max_depth = sizes.max_depth;
    const double probe = sizes.probe, step = sizes.step, min_area = sizes.min_area;
    const double g = std::max(0.04 * pxpm, 4.0);
    const double h = std::max(0.05 * pxpm, 5.0);
    ResidualTiles tiles(residual, 5.0 * pxpm);

    // The rectangle grown from each long edge, in ring order; then each rectangle clipped from the
    // free space, side by side; then the pieces taken in edge order, a piece like one taken before
    // left out.
    struct Grown
    {
        std::optional<Shape> rect;
        Point mid;
        double length = 0.0;
    };
    std::vector<std::pair<Point, Point>> long_edges;
    std::size_t edge = 0;
    for (const Shape& part : shape_parts(residual)) {
        for (const PointList& ring : polygon_rings(part)) {
            if (ring.size() < 2)
                continue;
            for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
                if ((edge++ & 1023) == 0 && cancel != nullptr && cancel->load())
                    return {};
                if (dist(ring[i], ring[i + 1]) >= min_edge)
                    long_edges.emplace_back(ring[i], ring[i + 1]);
            }
        }
    }
    // How deep the free space reaches in from the edge's middle, probed in steps.
    auto grow = [&](const PreparedShape& space, const Point& p0, const Point& p1) -> std::optional<Grown> {
        const double length = dist(p0, p1);
        const Point mid{(p0.x + p1.x) / 2.0, (p0.y + p1.y) / 2.0};
        const std::optional<Point> normal = inward_normal(space, p0, p1, probe);
        if (!normal)
            return std::nullopt;
        double w = -1.0;
        for (double d = min_depth; d <= max_depth; d += step) {
            if (!space.covers(Point{mid.x + normal->x * d, mid.y + normal->y * d}))
                break;
            w = d;
        }
        if (w < min_depth)
            return std::nullopt;
        w = sizes.strip_depth(w);
        const Point off{normal->x * w, normal->y * w};
        std::optional<Shape> rect = quad(p0, p1, {p1.x + off.x, p1.y + off.y}, {p0.x + off.x, p0.y + off.y});
        if (!rect)
            return std::nullopt;
        return Grown{std::move(rect), mid, length};
    };
    // The edges are probed in runs side by side, each run against a prepared copy of its own: GEOS
    // builds a prepared shape's indexes on first use, which two threads must not do at once.
    const std::size_t runs = std::clamp<std::size_t>(long_edges.size() / 256, 1, parallel_threads());
    std::vector<std::optional<Grown>> probed(long_edges.size());
    for_each_index(runs, [&](std::size_t r) {
        const PreparedShape space(residual);
        const std::size_t from = long_edges.size() * r / runs, to = long_edges.size() * (r + 1) / runs;
        for (std::size_t i = from; i < to; ++i) {
            if ((i & 63) == 0 && cancel != nullptr && cancel->load())
                return;
            probed[i] = grow(space, long_edges[i].first, long_edges[i].second);
        }
    });
    if (cancel != nullptr && cancel->load())
        return {};
    std::vector<Grown> grown;
    for (std::optional<Grown>& g : probed)
        if (g)
            grown.push_back(std::move(*g));
    std::vector<std::optional<Shape>> rects(grown.size());
    for (std::size_t i = 0; i < grown.size(); ++i)
        rects[i] = std::move(grown[i].rect);
    tiles.prepare(rects);
    using StripKey = std::tuple<long long, long long, long long, int, long long>;
    std::vector<std::vector<std::pair<Shape, StripKey>>> clipped(grown.size());
    for_each_index(grown.size(), [&](std::size_t i) {
        if (cancel != nullptr && cancel->load())
            return;
        const std::optional<Shape> strip = tiles.intersection(*rects[i]);
        if (!strip)
            return;
        for (Shape& piece : shape_parts(*strip)) {
            if (piece.is_empty() || piece.area() < min_area)
                continue;
            const auto [width, angle] = wall_footprint_width_m_and_angle_key(piece, pxpm);
            if (!(width >= 0.055 && width <= 1.2))
                continue;
            const StripKey key{round_key(grown[i].mid.x / g), round_key(grown[i].mid.y / g),
                               round_key(width / 0.02), angle, round_key(grown[i].length / h)};
            clipped[i].emplace_back(std::move(piece), key);
        }
    });
    if (cancel != nullptr && cancel->load())
        return {};
    std::vector<Shape> candidates;
    std::set<StripKey> seen;
    for (std::vector<std::pair<Shape, StripKey>>& pieces : clipped)
        for (auto& [piece, key] : pieces)
            if (seen.insert(key).second)
                candidates.push_back(std::move(piece));
    if (candidates.empty())
        return {};
    candidates = dedupe_wall_footprint_overlaps(candidates, pxpm);
    std::vector<Shape> merged = merge_wall_footprint_shapes_by_width(candidates, pxpm);
    const std::optional<Shape> covered = union_of(merged);
    if (!covered)
        return candidates;
    std::optional<Shape> leftover = shape_difference(residual, *covered);
    if (!leftover)
        return candidates;
    // The leftover parts are cut into rectangles side by side and gathered in part order.
    const std::vector<Shape> rest = shape_parts(repaired_or_empty(std::move(*leftover)));
    std::vector<std::vector<Shape>> cut(rest.size());
    for_each_index(rest.size(), [&](std::size_t i) {
        if (rest[i].is_empty() || rest[i].area() < min_area)
            return;
        for (Shape& rect : wall_footprint_rectangles_from_shape(rest[i], pxpm))
            if (width_within(rect, pxpm, 0.055, 1.2))
                cut[i].push_back(std::move(rect));
    });
    gather_into(cut, merged);
    return dedupe_wall_footprint_overlaps(merge_wall_footprint_shapes_by_width(merged, pxpm), pxpm);
}

// A band of free space running along neither direction of the grid, with its direction and the
// offsets of its two sides along the normal (-uy, ux).
struct SlantedBand
{
    Shape shape;
    Point u;
    double c0 = 0.0;
    double c1 = 0.0;
};

// The bands of the residual that run along neither grid direction: each pair of long edges of one
// slant facing each other across a wall's width with free space between them, as one strip along
// their own direction over both edges' reach (the common stretch grown by the band's width at most)
// clipped to the residual. The grid would cut such a band across its slant into narrow pieces.
std::vector<SlantedBand> slanted_band_pieces(const Shape& residual, const std::vector<PointList>& rings,
                                             const std::vector<Point>& grid_axes, double pxpm)
{
    const double min_edge = std::max(0.1 * pxpm, 8.0);
    const double band_lo = std::max(0.03 * pxpm, 3.0);
    const double band_hi = 0.65 * pxpm;
    const double coord_tol = std::max(0.025 * pxpm, 2.0);
    const double min_area = 0.002 * pxpm * pxpm;
    const double off_grid = std::sin(3.0 * std::numbers::pi / 180.0);
    const double parallel = std::sin(1.5 * std::numbers::pi / 180.0);
    auto cross = [](const Point& a, const Point& b) { return a.x * b.y - a.y * b.x; };

    struct Edge
    {
        Point a;
        Point b;
        Point u;
    };
    std::vector<Edge> edges;
    for (const PointList& ring : rings)
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const double length = dist(ring[i], ring[i + 1]);
            if (!(length >= min_edge) || !std::isfinite(length))
                continue;
            Point u{(ring[i + 1].x - ring[i].x) / length, (ring[i + 1].y - ring[i].y) / length};
            if (u.x < 0.0 || (std::abs(u.x) <= 1e-9 && u.y < 0.0))
                u = {-u.x, -u.y};
            if (std::all_of(grid_axes.begin(), grid_axes.end(),
                            [&](const Point& g) { return std::abs(cross(u, g)) > off_grid; }))
                edges.push_back({ring[i], ring[i + 1], u});
        }
    if (edges.size() < 2)
        return {};

    struct Band
    {
        Point u;
        double c0;
        double c1;
        double s0;
        double s1;
    };
    // The pairs are listed in turn, whether free space runs between each pair's edges is read side by
    // side, and the bands are kept in pair order.
    settle_for_shared_reading(residual);
    std::vector<std::pair<Band, Shape>> pairs;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Point u = edges[i].u;
        const Point n{-u.y, u.x};
        auto along = [&u](const Point& p) { return u.x * p.x + u.y * p.y; };
        auto across = [&n](const Point& p) { return n.x * p.x + n.y * p.y; };
        const double ci = (across(edges[i].a) + across(edges[i].b)) / 2.0;
        const double ai = std::min(along(edges[i].a), along(edges[i].b));
        const double bi = std::max(along(edges[i].a), along(edges[i].b));
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            if (std::abs(cross(u, edges[j].u)) > parallel)
                continue;
            const double cj = (across(edges[j].a) + across(edges[j].b)) / 2.0;
            const double depth = std::abs(cj - ci);
            if (depth < band_lo || depth > band_hi)
                continue;
            const double aj = std::min(along(edges[j].a), along(edges[j].b));
            const double bj = std::max(along(edges[j].a), along(edges[j].b));
            const double lo = std::max(ai, aj), hi = std::min(bi, bj);
            if (hi - lo < min_edge)
                continue;
            const double c0 = std::min(ci, cj), c1 = std::max(ci, cj);
            // Free space from one edge to the other, not a room standing between them.
            std::optional<Shape> between = local_rect(u.x, u.y, lo, hi, c0, c1);
            if (!between)
                continue;
            pairs.push_back(
                {{u, c0, c1, std::max(std::min(ai, aj), lo - depth), std::min(std::max(bi, bj), hi + depth)},
                 std::move(*between)});
        }
    }
    std::vector<char> free_between(pairs.size(), 0);
    for_each_index(pairs.size(), [&](std::size_t k) {
        const Shape& between = pairs[k].second;
        const std::optional<Shape> free = clipped_intersection(between, residual);
        free_between[k] = free && !(free->area() < 0.9 * between.area()) ? 1 : 0;
    });
    std::vector<Band> bands;
    for (std::size_t k = 0; k < pairs.size(); ++k)
        if (free_between[k] != 0)
            bands.push_back(pairs[k].first);
    // The pieces of one side of a band (a room's side broken at a corner that does not turn) give
    // one band.
    std::vector<Band> joined;
    for (const Band& band : bands) {
        // The band's corners read in the frame of one joined before it.
        const Point n{-band.u.y, band.u.x};
        const std::array<Point, 4> corners{
            Point{band.u.x * band.s0 + n.x * band.c0, band.u.y * band.s0 + n.y * band.c0},
            Point{band.u.x * band.s1 + n.x * band.c0, band.u.y * band.s1 + n.y * band.c0},
            Point{band.u.x * band.s0 + n.x * band.c1, band.u.y * band.s0 + n.y * band.c1},
            Point{band.u.x * band.s1 + n.x * band.c1, band.u.y * band.s1 + n.y * band.c1}};
        auto extent = [&corners](const Point& axis) {
            double lo = axis.x * corners[0].x + axis.y * corners[0].y, hi = lo;
            for (const Point& c : corners) {
                lo = std::min(lo, axis.x * c.x + axis.y * c.y);
                hi = std::max(hi, axis.x * c.x + axis.y * c.y);
            }
            return std::pair<double, double>{lo, hi};
        };
        bool merged = false;
        for (Band& other : joined) {
            if (std::abs(cross(band.u, other.u)) > parallel)
                continue;
            const auto [c0, c1] = extent({-other.u.y, other.u.x});
            const auto [s0, s1] = extent(other.u);
            if (std::abs(c0 - other.c0) > coord_tol || std::abs(c1 - other.c1) > coord_tol ||
                s0 > other.s1 + coord_tol || s1 < other.s0 - coord_tol)
                continue;
            other.s0 = std::min(other.s0, s0);
            other.s1 = std::max(other.s1, s1);
            merged = true;
            break;
        }
        if (!merged)
            joined.push_back(band);
    }
    // Each band is cut side by side, and the pieces gathered in band order.
    std::vector<std::vector<SlantedBand>> cut(joined.size());
    for_each_index(joined.size(), [&](std::size_t k) {
        const Band& band = joined[k];
        const std::optional<Shape> rect = local_rect(band.u.x, band.u.y, band.s0, band.s1, band.c0, band.c1);
        if (!rect)
            return;
        const std::optional<Shape> strip = clipped_intersection(*rect, residual);
        if (!strip)
            return;
        for (Shape& piece : shape_parts(*strip))
            if (!piece.is_empty() && piece.area() >= min_area && wall_footprint_shape_plausible(piece, pxpm))
                cut[k].push_back({std::move(piece), band.u, band.c0, band.c1});
    });
    return gathered(cut);
}

// The grid of a residual already made valid: its rings and its two main directions (3 degree
// keys of the most summed edge length), each with the lines through every corner across it (xs)
// and along it (ys).
struct GridAxis
{
    double ux;
    double uy;
    std::vector<double> xs;
    std::vector<double> ys;
};

struct GridFrame
{
    std::vector<PointList> rings;
    std::vector<GridAxis> axes;
    // No direction's grid holds more cells than a grid is worked out over.
    bool fits = true;
};

constexpr double kMaxCells = 4000.0;

GridFrame grid_frame(const Shape& residual, double pxpm)
{
    const double min_axis_edge = std::max(0.08 * pxpm, 6.0);
    // Lines closer than this are one: the corners of one side drawn a hair apart (or a side a
    // fraction of a degree off the axis), never the sides of two bands (a band's side may lie
    // 0.02 m from another's). Values a little further apart one after another would pull a line
    // along off the side it stands for.
    const double line_tol = std::max(0.01 * pxpm, 2.0);
    GridFrame frame;
    std::vector<PointList>& rings = frame.rings;
    for (const Shape& part : shape_parts(residual))
        for (PointList& ring : polygon_rings(part))
            rings.push_back(std::move(ring));
    // Direction keys of 3 degrees with their summed edge length, in the order first met.
    struct Axis
    {
        int key;
        double total;
        double ux;
        double uy;
    };
    std::vector<Axis> axes;
    for (const PointList& ring : rings) {
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const double dx = ring[i + 1].x - ring[i].x, dy = ring[i + 1].y - ring[i].y;
            const double length = std::hypot(dx, dy);
            if (!(length >= min_axis_edge))
                continue;
            double ux = dx / std::max(length, 1e-6), uy = dy / std::max(length, 1e-6);
            if (ux < 0.0 || (std::abs(ux) <= 1e-9 && uy < 0.0)) {
                ux = -ux;
                uy = -uy;
            }
            double degrees = std::atan2(uy, ux) * 180.0 / std::numbers::pi;
            degrees -= 180.0 * std::floor(degrees / 180.0);
            const int key = static_cast<int>(round_key(degrees / 3.0));
            auto it = std::find_if(axes.begin(), axes.end(), [key](const Axis& a) { return a.key == key; });
            if (it == axes.end()) {
                axes.push_back({key, length, ux, uy});
            } else {
                it->total += length;
                it->ux = ux;
                it->uy = uy;
            }
        }
    }
    std::stable_sort(axes.begin(), axes.end(),
                     [](const Axis& a, const Axis& b) { return a.total > b.total; });
    if (axes.size() > 2)
        axes.resize(2);

    for (const Axis& axis : axes) {
        GridAxis& lines = frame.axes.emplace_back(GridAxis{axis.ux, axis.uy, {}, {}});
        const double nx = -axis.uy, ny = axis.ux;
        std::vector<double> ss, ts;
        for (const PointList& ring : rings)
            for (const Point& p : ring) {
                ss.push_back(axis.ux * p.x + axis.uy * p.y);
                ts.push_back(nx * p.x + ny * p.y);
            }
        if (ss.size() < 4)
            continue;
        lines.xs = merge_nearby_sorted_values(std::move(ss), line_tol);
        lines.ys = merge_nearby_sorted_values(std::move(ts), line_tol);
        frame.fits =
            frame.fits &&
            !(static_cast<double>(lines.xs.size()) * static_cast<double>(lines.ys.size()) > kMaxCells);
    }
    return frame;
}

// The width buckets of a residual already made valid, of at most 80 m^2, on its grid.
std::vector<Shape> buckets_of_valid(const Shape& residual, const GridFrame& frame, double pxpm)
{
    const double min_run = std::max(0.1 * pxpm, 8.0);
    // Bands down to the narrowest wall the centre lines are made for (a trim or a partition of a
    // few centimetres is a wall of its own); those under the width of a sliver are held to more.
    const double band_lo = std::max(0.03 * pxpm, 2.0);
    const double sliver = std::max(0.075 * pxpm, 5.0);
    const double band_hi = 0.65 * pxpm;
    const double min_area = 0.002 * pxpm * pxpm;
    constexpr double kOccupancy = 0.58;
    const std::vector<PointList>& rings = frame.rings;
    if (frame.axes.empty())
        return {};

    std::vector<Point> grid_axes;
    for (const GridAxis& axis : frame.axes)
        grid_axes.push_back({axis.ux, axis.uy});
    std::vector<SlantedBand> slanted = slanted_band_pieces(residual, rings, grid_axes, pxpm);
    std::vector<Shape> bands;
    for (const SlantedBand& band : slanted)
        bands.push_back(band.shape);
    // The grid cuts what the slanted bands leave.
    Shape rest_of_bands;
    if (!bands.empty())
        if (const std::optional<Shape> all_bands = union_of(bands))
            if (std::optional<Shape> rest = shape_difference(residual, *all_bands))
                rest_of_bands = repaired_or_empty(std::move(*rest));
    // Its lines stay those of the residual's own corners: the bands' cut ends would split the bands
    // beside them.
    const Shape& gridded = rest_of_bands.is_empty() ? residual : rest_of_bands;
    // Each direction's grid is read on its own, side by side, and its pieces gathered in turn.
    settle_for_shared_reading(residual);
    settle_for_shared_reading(gridded);
    std::vector<std::vector<Shape>> found_along(frame.axes.size());
    for_each_index(frame.axes.size(), [&](std::size_t along) {
        const GridAxis& axis = frame.axes[along];
        std::vector<Shape>& candidates = found_along[along];
        const double ux = axis.ux, uy = axis.uy;
        const std::vector<double>& xs = axis.xs;
        const std::vector<double>& ys = axis.ys;
        if (xs.size() < 2 || ys.size() < 2 ||
            static_cast<double>(xs.size()) * static_cast<double>(ys.size()) > kMaxCells)
            return;
        // A band under the width of a sliver is a wall only where the free space fills it across
        // and stops on both sides of it: a slanted band crossing it, or a wider wall that a grid
        // line splits, goes on beside it, and where it crosses another wall that wall holds the
        // crossing.
        auto clear_beside = [&](double s0, double s1, double y0, double y1) {
            const double depth = y1 - y0;
            for (const auto& [t0, t1] : {std::pair{y0 - depth, y0}, std::pair{y1, y1 + depth}}) {
                const std::optional<Shape> flank = local_rect(ux, uy, s0, s1, t0, t1);
                if (!flank)
                    return false;
                const std::optional<double> common = filled_share(*flank, residual, 0.1);
                if (!common || *common > 0.1)
                    return false;
            }
            return true;
        };
        const std::size_t rows = ys.size() - 1, cols = xs.size() - 1;
        // How much of each cell the free space fills, worked out when first asked.
        std::vector<double> shares(rows * cols, -1.0);
        // Each row cut from the free space once, when first asked, and each run of a few cells of
        // it from the row, so that a cell is clipped from its run rather than from the whole; a
        // piece that does not come out valid leaves its cells to the piece it was cut from.
        constexpr std::size_t kRun = 8;
        const std::size_t runs_per_row = (cols + kRun - 1) / kRun;
        std::vector<std::optional<Shape>> row_pieces(rows), run_pieces(rows * runs_per_row);
        std::vector<char> row_cut(rows, 0), run_cut(rows * runs_per_row, 0);
        auto cut = [&](const Shape& from, std::size_t c0, std::size_t c1,
                       std::size_t b) -> std::optional<Shape> {
            if (const std::optional<Shape> band = local_rect(ux, uy, xs[c0], xs[c1], ys[b], ys[b + 1]))
                if (const std::optional<ShapeBounds> box = shape_bounds(*band))
                    if (std::optional<Shape> piece = shape_clip_to_bounds(from, grown_box(*box));
                        piece && (piece->is_empty() || piece->is_valid()))
                        return piece;
            return std::nullopt;
        };
        auto row_of = [&](std::size_t b) -> const Shape& {
            if (row_cut[b] == 0) {
                row_cut[b] = 1;
                row_pieces[b] = cut(gridded, 0, cols, b);
            }
            return row_pieces[b] ? *row_pieces[b] : gridded;
        };
        auto run_of = [&](std::size_t b, std::size_t c) -> const Shape& {
            if (plain_neighbour_search())
                return gridded;
            const std::size_t k = b * runs_per_row + c / kRun;
            if (run_cut[k] == 0) {
                run_cut[k] = 1;
                const std::size_t c0 = c / kRun * kRun;
                run_pieces[k] = cut(row_of(b), c0, std::min(cols, c0 + kRun), b);
            }
            return run_pieces[k] ? *run_pieces[k] : row_of(b);
        };
        // A cell's share is the area inside it of its run's rings, read once a run, with no clip or
        // overlay of its own. GEOS's clip to a box is not used for it: on a box through a corner of
        // the rings, or along a ring collapsed to a line, it can hand back the rest of the box instead
        // of the part inside it.
        std::vector<std::optional<std::vector<Polygon>>> run_rings(rows * runs_per_row);
        auto rings_of_run = [&](std::size_t b, std::size_t c) -> const std::vector<Polygon>* {
            if (plain_neighbour_search())
                return nullptr;
            run_of(b, c);
            const std::size_t k = b * runs_per_row + c / kRun;
            if (!run_pieces[k])
                return nullptr;
            if (!run_rings[k])
                run_rings[k] = run_pieces[k]->polygons();
            return &*run_rings[k];
        };
        // The polygons of each row's piece, each with its box, read once a row.
        struct RowPart
        {
            std::vector<Polygon> polygon;
            ShapeBounds box;
        };
        std::vector<std::optional<std::vector<RowPart>>> row_parts(rows);
        auto parts_of_row = [&](std::size_t b) -> const std::vector<RowPart>* {
            if (plain_neighbour_search())
                return nullptr;
            row_of(b);
            if (!row_pieces[b])
                return nullptr;
            if (!row_parts[b]) {
                std::vector<RowPart>& parts = row_parts[b].emplace();
                for (Polygon& polygon : row_pieces[b]->polygons()) {
                    if (polygon.shell.empty())
                        continue;
                    ShapeBounds box{polygon.shell[0].x, polygon.shell[0].y, polygon.shell[0].x, polygon.shell[0].y};
                    grow_to(box, polygon.shell);
                    parts.push_back({{std::move(polygon)}, box});
                }
            }
            return &*row_parts[b];
        };
        auto filled = [&](std::size_t b, std::size_t c) {
            double& share = shares[b * cols + c];
            if (share < 0.0) {
                share = 0.0;
                const double s0 = xs[c], s1 = xs[c + 1], t0 = ys[b], t1 = ys[b + 1];
                // Most cells are read from the rings of their row beside them, with no polygon of
                // their own and no clip of their run: well away from the mark, the rounding of
                // this reading and of the run's cannot fall on two sides of it.
                if (valid_as_built(ux, uy, s0, s1, t0, t1))
                    if (const std::vector<RowPart>* parts = parts_of_row(b)) {
                        const PointList corners = local_corners(ux, uy, s0, s1, t0, t1);
                        ShapeBounds box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
                        grow_to(box, corners);
                        double inside = 0.0;
                        for (const RowPart& part : *parts)
                            if (meets(part.box, box))
                                inside += area_inside_convex(part.polygon, corners);
                        const double held = inside / std::max(polygon_area(corners), 1e-6);
                        if (std::isfinite(held) && std::abs(held - kOccupancy) > 1e-6) {
                            share = held;
                            return share >= kOccupancy;
                        }
                    }
                if (const std::optional<Shape> cell = local_rect(ux, uy, s0, s1, t0, t1)) {
                    std::optional<double> direct;
                    const std::vector<PointList> corners = polygon_rings(*cell, false);
                    if (const std::vector<Polygon>* parts = rings_of_run(b, c); parts && !corners.empty()) {
                        const double cell_area = std::max(cell->area(), 1e-6);
                        const double held = area_inside_convex(*parts, corners.front()) / cell_area;
                        // Where rounding could put it on the other side of the mark, the overlay decides.
                        if (std::abs(held - kOccupancy) > 1e-9)
                            direct = held;
                    }
                    share = direct ? *direct : filled_share(*cell, run_of(b, c), kOccupancy).value_or(0.0);
                }
            }
            return share >= kOccupancy;
        };
        // Every cell of a wall's depth in a column the bands are read in is asked for below: their
        // shares are worked out first, row by row side by side (a row's cuts are its own).
        for_each_index(rows, [&](std::size_t b) {
            if (ys[b + 1] - ys[b] <= band_hi)
                for (std::size_t c = 0; c < cols; ++c)
                    if (!(xs[c + 1] - xs[c] < 0.25 * min_run))
                        filled(b, c);
        });
        // The bands of each column, as spans of rows. A row thinner than any wall is no band of
        // its own but the edge of one, cut off it by the side of another room a little further
        // on: the rows the free space fills one after another, a thin one among them, are one
        // band of their width together. Other rows are bands on their own. Where the free space
        // goes on past the widest band, the column crosses a wall running the other way: its rows
        // are crossings there, which carry a band on but never make one.
        using RowSpan = std::pair<std::size_t, std::size_t>;
        // A crossing with the free space going on on both sides of the band is open space, unless
        // it is no wider than a wall.
        enum Held : char { kFree = 0, kCrossing, kOpen, kOwn };
        std::map<RowSpan, std::vector<Held>> columns_of;
        // The rows each column's crossings fill.
        std::vector<std::vector<RowSpan>> crossings(cols);
        struct Mark
        {
            std::size_t c, first, last;
            Held held;
        };
        auto thin_band = [&](const Mark& m) { return ys[m.last + 1] - ys[m.first] < sliver; };
        auto clear_around = [&](const Mark& m) {
            return clear_beside(xs[m.c], xs[m.c + 1], ys[m.first], ys[m.last + 1]);
        };
        auto set_mark = [&](std::size_t c, std::size_t first, std::size_t last, Held held) {
            if (held == kCrossing && first > 0 && last + 1 < rows && filled(first - 1, c) &&
                filled(last + 1, c))
                held = kOpen;
            std::vector<Held>& at = columns_of[{first, last}];
            at.resize(cols, kFree);
            at[c] = held;
        };
        auto mark = [&](std::size_t c, std::size_t first, std::size_t last, Held held) {
            if (const Mark m{c, first, last, held}; !thin_band(m) || clear_around(m))
                set_mark(c, first, last, held);
        };
        // The columns' bands are listed first; whether each thin one stops on both sides is then
        // read side by side, and the bands marked in turn.
        std::vector<Mark> marks;
        for (std::size_t c = 0; c < cols; ++c) {
            if (xs[c + 1] - xs[c] < 0.25 * min_run)
                continue;
            for (std::size_t b = 0; b < rows;) {
                if (ys[b + 1] - ys[b] > band_hi || !filled(b, c)) {
                    ++b;
                    continue;
                }
                std::size_t last = b;
                while (last + 1 < rows && ys[last + 2] - ys[last + 1] <= band_hi && filled(last + 1, c))
                    ++last;
                const double depth = ys[last + 1] - ys[b];
                bool thin = false;
                for (std::size_t r = b; r <= last; ++r)
                    thin = thin || ys[r + 1] - ys[r] < band_lo;
                const bool wider = depth > band_hi || (b > 0 && filled(b - 1, c)) ||
                                   (last + 1 < rows && filled(last + 1, c));
                if (thin && !wider) {
                    if (depth >= band_lo)
                        marks.push_back({c, b, last, kOwn});
                } else {
                    for (std::size_t r = b; r <= last; ++r)
                        if (ys[r + 1] - ys[r] >= band_lo)
                            marks.push_back({c, r, r, wider ? kCrossing : kOwn});
                    if (wider)
                        crossings[c].push_back({b, last});
                }
                b = last + 1;
            }
        }
        std::vector<std::size_t> thin_marks;
        for (std::size_t k = 0; k < marks.size(); ++k)
            if (thin_band(marks[k]))
                thin_marks.push_back(k);
        std::vector<char> clear(marks.size(), 1);
        for_each_index(thin_marks.size(),
                       [&](std::size_t i) { clear[thin_marks[i]] = clear_around(marks[thin_marks[i]]) ? 1 : 0; });
        for (std::size_t k = 0; k < marks.size(); ++k)
            if (clear[k] != 0)
                set_mark(marks[k].c, marks[k].first, marks[k].last, marks[k].held);
        // A band of several rows runs on through a crossing that fills them all, as a band of one
        // row does through the crossing's row.
        for (auto& [span, at] : columns_of)
            for (std::size_t c = 0; c < cols; ++c)
                if (at[c] == kFree)
                    for (const RowSpan& filled_rows : crossings[c])
                        if (span.first != span.second && filled_rows.first <= span.first &&
                            span.second <= filled_rows.second)
                            mark(c, span.first, span.second, kCrossing);
        // The strips of the runs, in order: they are cut from the free space side by side after.
        struct Strip
        {
            double s0, s1, y0, y1;
        };
        std::vector<Strip> strips;
        for (const auto& [span, at] : columns_of) {
            const double y0 = ys[span.first], y1 = ys[span.second + 1];
            // A run of crossings alone is the cross-section of a wall running the other way.
            std::vector<std::pair<double, double>> runs;
            std::optional<std::pair<double, double>> open;
            bool own = false;
            auto close = [&] {
                if (open && own && open->second - open->first >= min_run)
                    runs.push_back(*open);
                open.reset();
                own = false;
            };
            // Open crossings one after another wider than the widest band are no wall crossing this
            // one but free space all round it: the band stops where that space begins, however the
            // space is cut into cells.
            std::optional<std::pair<double, double>> crossed;
            auto end_crossed = [&] {
                if (crossed && crossed->second - crossed->first <= band_hi) {
                    if (!open)
                        open = *crossed;
                    open->second = crossed->second;
                } else if (crossed) {
                    close();
                }
                crossed.reset();
            };
            for (std::size_t c = 0; c < cols; ++c) {
                if (xs[c + 1] - xs[c] < 0.25 * min_run)
                    continue;
                if (at[c] == kOpen) {
                    if (!crossed)
                        crossed = std::make_pair(xs[c], xs[c + 1]);
                    crossed->second = xs[c + 1];
                } else if (at[c] != kFree) {
                    end_crossed();
                    if (!open)
                        open = std::make_pair(xs[c], xs[c + 1]);
                    open->second = xs[c + 1];
                    own = own || at[c] == kOwn;
                } else {
                    end_crossed();
                    close();
                }
            }
            end_crossed();
            close();
            for (const auto& [s0, s1] : runs)
                strips.push_back({s0, s1, y0, y1});
        }
        std::vector<std::vector<Shape>> cut_strips(strips.size());
        for_each_index(strips.size(), [&](std::size_t k) {
            const auto& [s0, s1, y0, y1] = strips[k];
            const std::optional<Shape> rect = local_rect(ux, uy, s0, s1, y0, y1);
            if (!rect)
                return;
            const std::optional<Shape> strip = clipped_intersection(*rect, gridded);
            if (!strip || strip->is_empty() || strip->area() < min_area)
                return;
            for (Shape& piece : shape_parts(*strip))
                if (!piece.is_empty() && piece.area() >= min_area &&
                    wall_footprint_shape_plausible(piece, pxpm) &&
                    (y1 - y0 >= sliver || wall_footprint_width_m(piece, pxpm) * pxpm >= 0.9 * (y1 - y0)))
                    cut_strips[k].push_back(std::move(piece));
        });
        gather_into(cut_strips, candidates);
    });
    std::vector<Shape> candidates = gathered(found_along);
    if (candidates.empty() && bands.empty())
        return {};

    std::vector<Shape> merged = merge_wall_footprint_shapes_by_width(candidates, pxpm);
    if (!merged.empty() || !bands.empty()) {
        std::vector<Shape> all = merged;
        all.insert(all.end(), bands.begin(), bands.end());
        const std::optional<Shape> covered = union_of(all);
        candidates.insert(candidates.end(), bands.begin(), bands.end());
        if (!covered)
            return candidates;
        if (!covered->is_empty()) {
            std::optional<Shape> leftover = shape_difference(residual, *covered);
            if (!leftover)
                return candidates;
            // The corner a slanted band leaves at its end, between it and the band it meets, is
            // the slanted wall's own: the walls meet on the crossing of their centre lines.
            const double touch = std::max(0.005 * pxpm, 0.5);
            const std::vector<Shape> rest = shape_parts(repaired_or_empty(std::move(*leftover)));
            // The parts no slanted band takes, in order: each is cut on its own after.
            std::vector<const Shape*> own;
            for (const Shape& part : rest) {
                if (part.area() < min_area)
                    continue;
                bool absorbed = false;
                for (std::size_t b = 0; b < bands.size(); ++b) {
                    Shape& band = bands[b];
                    const SlantedBand& frame = slanted[b];
                    const double depth = frame.c1 - frame.c0;
                    if (part.area() > 0.5 * depth * depth)
                        continue;
                    // Between the band's two sides, as the band runs on.
                    bool between = true;
                    for (const PointList& ring : polygon_rings(part))
                        for (const Point& p : ring) {
                            const double c = -frame.u.y * p.x + frame.u.x * p.y;
                            between = between && c >= frame.c0 - touch && c <= frame.c1 + touch;
                        }
                    if (!between)
                        continue;
                    const std::optional<Shape> near = buffer_shape(part, touch, BufferOptions{});
                    const std::optional<Shape> met = near ? shape_intersection(*near, band) : std::nullopt;
                    if (!met || !(met->area() > 0.0))
                        continue;
                    if (const std::optional<Shape> grown = union_of(std::vector<Shape>{band, part})) {
                        band = *grown;
                        absorbed = true;
                        break;
                    }
                }
                if (!absorbed)
                    own.push_back(&part);
            }
            // A strip of what the grid left with the free space going on along both its long
            // sides, further than the widest band, is a slice of open space, cut as the
            // leftover's corners happen to fall, not a wall: a wall has a room or the outline
            // beside it (a sliver of a wall split by a grid line has the wall's other rows).
            auto open_both_sides = [&](const Shape& piece) {
                const std::optional<WallFootprintDescriptor> d =
                    wall_footprint_descriptor_from_shape(piece, pxpm);
                if (!d)
                    return false;
                const double half = d->width_px / 2.0, depth = band_hi;
                for (const auto& [t0, t1] : {std::pair{d->perp - half - depth, d->perp - half},
                                             std::pair{d->perp + half, d->perp + half + depth}}) {
                    const std::optional<Shape> flank = local_rect(d->ux, d->uy, d->start, d->end, t0, t1);
                    const std::optional<double> common =
                        flank ? filled_share(*flank, residual, 0.5) : std::nullopt;
                    if (!common || !(*common > 0.5))
                        return false;
                }
                return true;
            };
            auto take = [&](std::vector<Shape> pieces, std::vector<Shape>& kept) {
                for (Shape& piece : pieces)
                    if (width_within(piece, pxpm, 0.035, 0.35) &&
                        wall_footprint_shape_plausible(piece, pxpm) && !open_both_sides(piece))
                        kept.push_back(std::move(piece));
            };
            // The parts are cut side by side, their strips and their rectangles each into a slot of
            // its own, and gathered in order. The largest parts, whose strips cost the most, are
            // begun first, so that the small ones fill in beside them rather than after them.
            std::vector<std::size_t> by_size(own.size());
            std::vector<double> areas(own.size());
            for (std::size_t k = 0; k < own.size(); ++k) {
                by_size[k] = k;
                areas[k] = own[k]->area();
                // Its strips and its rectangles read it side by side.
                settle_for_shared_reading(*own[k]);
            }
            std::stable_sort(by_size.begin(), by_size.end(),
                             [&areas](std::size_t a, std::size_t b) { return areas[a] > areas[b]; });
            std::vector<std::vector<Shape>> taken(2 * own.size());
            for_each_index(taken.size(), [&](std::size_t i) {
                const std::size_t k = by_size[i / 2];
                if (i % 2 == 0)
                    take(wall_footprint_strips_from_shape(*own[k], pxpm), taken[2 * k]);
                else
                    take(wall_footprint_rectangles_from_shape(*own[k], pxpm), taken[2 * k + 1]);
            });
            gather_into(taken, merged);
        }
    }
    merged.insert(merged.end(), bands.begin(), bands.end());
    return dedupe_wall_footprint_overlaps(merge_wall_footprint_shapes_by_width(merged, pxpm), pxpm);
}

// The shape made valid; none without a usable scale or shape.
std::optional<Shape> valid_residual(const Shape& shape, double pxpm)
{
    if (!usable_scale(pxpm) || shape.is_empty())
        return std::nullopt;
    Shape residual = repaired_or_empty(shape);
    if (residual.is_empty())
        return std::nullopt;
    return residual;
}

bool bucket_sized(const Shape& residual, double pxpm)
{
    return !(residual.area() > 80.0 * pxpm * pxpm);
}

// The outline's band beside open free space (free space going on past the widest band, with no
// room in it), as deep as the edge strips make it: the grid reads that band as open crossings and
// gives it no wall, while a tile holding the open space alone gives its edge strips, so the wall
// there would come and go with where the tiles are cut. An edge is the outline's where the far
// side of it is outside every shell of the whole free space (a room's side or a tile's cut has
// that shell beyond it). These are the band's strips cut from the free space, in edge order; what
// the grid found is taken from them after.
std::vector<Shape> open_outline_bands(const Shape& residual, const std::vector<PointList>& shells, double pxpm)
{
    const EdgeStripSizes sizes(pxpm);
    const double min_edge = sizes.min_edge, max_depth = sizes.max_depth;
    const double probe = sizes.probe;
    const double spacing = std::max(0.05 * pxpm, 4.0);
    // The depth the edge strips give where the free space reaches past the widest band.
    const double depth = sizes.open_depth();
    // Open along the edge as well: the mouth of a band between two rooms is that band's.
    const double min_open = std::max(min_edge, 2.0 * max_depth);
    auto in_shell = [&shells](const Point& p) {
        return std::any_of(shells.begin(), shells.end(),
                           [&p](const PointList& shell) { return point_in_polygon(p, shell); });
    };
    // The stretches of an edge from a to b with the free space open across the band and past it on
    // the side of n.
    struct Stretch
    {
        Point a, b, n;
    };
    auto open_stretches = [&](const PreparedShape& space, const Point& p0, const Point& p1,
                              std::vector<Stretch>& stretches) {
        const double length = dist(p0, p1);
        const Point u{(p1.x - p0.x) / length, (p1.y - p0.y) / length};
        const Point mid{(p0.x + p1.x) / 2.0, (p0.y + p1.y) / 2.0};
        const std::optional<Point> normal = inward_normal(space, p0, p1, probe);
        if (!normal || in_shell(Point{mid.x - normal->x * probe, mid.y - normal->y * probe}))
            return;
        const Point n = *normal;
        auto open_at = [&](double s) {
            for (const double d : {probe, depth / 2.0, depth, depth + max_depth / 2.0, depth + max_depth})
                if (!space.covers(Point{p0.x + u.x * s + n.x * d, p0.y + u.y * s + n.y * d}))
                    return false;
            return true;
        };
        const std::size_t samples = static_cast<std::size_t>(std::ceil(length / spacing));
        std::optional<double> from;
        double to = 0.0;
        auto close = [&] {
            if (from && to - *from >= min_open)
                stretches.push_back({Point{p0.x + u.x * *from, p0.y + u.y * *from},
                                     Point{p0.x + u.x * to, p0.y + u.y * to}, n});
            from.reset();
        };
        for (std::size_t k = 0; k <= samples; ++k) {
            const double s = length * static_cast<double>(k) / static_cast<double>(std::max<std::size_t>(samples, 1));
            if (open_at(std::clamp(s, probe, length - probe))) {
                if (!from)
                    from = s;
                to = s;
            } else {
                close();
            }
        }
        close();
    };
    // The edges in ring order, probed against one prepared copy: beside the grid's work this is
    // not on the way.
    const PreparedShape space(residual);
    std::vector<Stretch> stretches;
    for (const Shape& part : shape_parts(residual))
        for (const PointList& ring : polygon_rings(part, false))
            for (std::size_t i = 0; i + 1 < ring.size(); ++i)
                if (!(dist(ring[i], ring[i + 1]) < min_edge))
                    open_stretches(space, ring[i], ring[i + 1], stretches);
    // Each stretch's strip is cut side by side, and the strips gathered in stretch order.
    std::vector<std::optional<Shape>> cut(stretches.size());
    for_each_index(stretches.size(), [&](std::size_t k) {
        const auto& [a, b, n] = stretches[k];
        const Point off{n.x * depth, n.y * depth};
        if (const std::optional<Shape> rect = quad(a, b, {b.x + off.x, b.y + off.y}, {a.x + off.x, a.y + off.y}))
            cut[k] = clipped_intersection(*rect, residual);
    });
    std::vector<Shape> bands;
    for (std::optional<Shape>& strip : cut)
        if (strip)
            bands.push_back(std::move(*strip));
    return bands;
}

// Those bands where the grid found nothing: what it found stays as it is. Without its union no
// strip can be told apart from it. Most tiles have no band.
std::vector<Shape> open_outline_strips(const std::vector<Shape>& bands, const std::vector<Shape>& found, double pxpm)
{
    if (bands.empty())
        return {};
    const EdgeStripSizes sizes(pxpm);
    const double min_area = sizes.min_area, depth = sizes.open_depth();
    const std::optional<Shape> taken = union_of(found);
    if (!taken)
        return {};
    settle_for_shared_reading(*taken);
    // Side by side, gathered in band order.
    std::vector<std::vector<Shape>> cut(bands.size());
    for_each_index(bands.size(), [&](std::size_t k) {
        if (std::optional<Shape> rest = shape_difference(bands[k], *taken))
            for (Shape& piece : shape_parts(repaired_or_empty(std::move(*rest))))
                if (!piece.is_empty() && piece.area() >= min_area &&
                    wall_footprint_width_m(piece, pxpm) * pxpm >= 0.9 * depth &&
                    width_within(piece, pxpm, 0.055, 1.2))
                    cut[k].push_back(std::move(piece));
    });
    return gathered(cut);
}

// The width buckets of the residual, else its edge strips.
std::vector<Shape> buckets_else_strips_of_valid(const Shape& residual, const GridFrame& frame, double pxpm,
                                                const std::atomic<bool>* cancel,
                                                const std::vector<PointList>& shells)
{
    // The outline's open bands need only the free space: they are cut beside the grid's work.
    settle_for_shared_reading(residual);
    std::vector<Shape> pieces, bands;
    for_each_index(2, [&](std::size_t k) {
        if (k == 0)
            pieces = buckets_of_valid(residual, frame, pxpm);
        else
            bands = open_outline_bands(residual, shells, pxpm);
    });
    if (pieces.empty())
        return strips_of_valid(residual, pxpm, cancel);
    std::vector<Shape> strips = open_outline_strips(bands, pieces, pxpm);
    if (strips.empty())
        return pieces;
    pieces.insert(pieces.end(), std::make_move_iterator(strips.begin()), std::make_move_iterator(strips.end()));
    return dedupe_wall_footprint_overlaps(merge_wall_footprint_shapes_by_width(pieces, pxpm), pxpm);
}

// The shells of the free space: what is outside all of them is outside the outline.
std::vector<PointList> shells_of(const Shape& residual)
{
    std::vector<PointList> shells;
    for (const Polygon& polygon : residual.polygons())
        shells.push_back(polygon.shell);
    return shells;
}

// The same for a residual too large for one grid: it is cut into tiles halved until each one's
// free space, taken with a margin round it, fits a grid of its own. Each tile is cut as it stands
// with its margin, which holds what is beside a band near the tile's edge, and keeps the pieces
// whose boxes are centred on it; a band crossing from tile to tile is cut whole in the margins
// on both sides and united again by width. Only a tile too small to halve further falls back to
// the edge strips.
std::vector<Shape> tiled_buckets_else_strips(const Shape& residual, double pxpm,
                                             const std::atomic<bool>* cancel)
{
    const std::optional<ShapeBounds> whole = shape_bounds(residual);
    if (!whole || !whole->is_finite())
        return strips_of_valid(residual, pxpm, cancel);
    const double margin = 2.0 * pxpm;
    const double smallest = 1.0 * pxpm;
    auto grown = [margin](const ShapeBounds& b) {
        return ShapeBounds{b.min_x - margin, b.min_y - margin, b.max_x + margin, b.max_y + margin};
    };
    struct Tile
    {
        ShapeBounds core;
        Shape piece;
        GridFrame frame;
        bool fits = false;
    };
    std::vector<Tile> leaves;
    // Each tile is clipped from its parent's piece, which holds all of it with its margin.
    std::vector<Tile> open;
    open.push_back(
        {{whole->min_x - 1.0, whole->min_y - 1.0, whole->max_x + 1.0, whole->max_y + 1.0}, residual, {}});
    // A free space strewn over a page far larger than any floor (coordinates of 1e9) would take
    // more tiles than the edge strips of the whole take time.
    constexpr std::size_t kMaxTiles = 16384;
    while (!open.empty()) {
        if (cancel != nullptr && cancel->load())
            return {};
        if (leaves.size() + 2 * open.size() > kMaxTiles)
            return strips_of_valid(residual, pxpm, cancel);
        // The halves of every tile, clipped side by side and taken in tile order.
        std::vector<ShapeBounds> cores(2 * open.size());
        for (std::size_t k = 0; k < open.size(); ++k) {
            const Tile& tile = open[k];
            const double w = tile.core.width(), h = tile.core.height();
            ShapeBounds low = tile.core, high = tile.core;
            if (w >= h)
                low.max_x = high.min_x = (tile.core.min_x + tile.core.max_x) / 2.0;
            else
                low.max_y = high.min_y = (tile.core.min_y + tile.core.max_y) / 2.0;
            cores[2 * k] = low;
            cores[2 * k + 1] = high;
        }
        // Both halves of a tile read its piece at once.
        for (const Tile& tile : open)
            settle_for_shared_reading(tile.piece);
        std::vector<std::optional<Shape>> halves(cores.size());
        for_each_index(cores.size(), [&](std::size_t k) {
            if (std::optional<Shape> clip = shape_clip_to_bounds(open[k / 2].piece, grown(cores[k])))
                halves[k] = repaired_or_empty(std::move(*clip));
        });
        std::vector<Tile> next;
        for (std::size_t k = 0; k < cores.size(); ++k) {
            if (!halves[k])
                return strips_of_valid(residual, pxpm, cancel);
            if (halves[k]->is_empty())
                continue;
            next.push_back({cores[k], std::move(*halves[k]), {}});
        }
        open.clear();
        for_each_index(next.size(), [&](std::size_t i) {
            Tile& tile = next[i];
            if (bucket_sized(tile.piece, pxpm)) {
                tile.frame = grid_frame(tile.piece, pxpm);
                tile.fits = tile.frame.fits;
            }
        });
        for (Tile& tile : next)
            (tile.fits || std::max(tile.core.width(), tile.core.height()) < 2.0 * smallest ? leaves : open)
                .push_back(std::move(tile));
    }
    // The tiles of most cells are begun first, so that the last ones begun are short; each keeps
    // its own slot, gathered in tile order.
    std::vector<double> cells(leaves.size(), 0.0);
    for (std::size_t i = 0; i < leaves.size(); ++i)
        for (const GridAxis& axis : leaves[i].frame.axes)
            cells[i] += static_cast<double>(axis.xs.size()) * static_cast<double>(axis.ys.size());
    const std::vector<std::size_t> largest_first = indexes_largest_first(cells);
    std::vector<std::vector<Shape>> kept(leaves.size());
    const std::vector<PointList> shells = shells_of(residual);
    for_each_index(leaves.size(), [&](std::size_t k) {
        if (cancel != nullptr && cancel->load())
            return;
        const std::size_t i = largest_first[k];
        const Tile& tile = leaves[i];
        const std::vector<Shape> pieces =
            tile.fits ? buckets_else_strips_of_valid(tile.piece, tile.frame, pxpm, cancel, shells)
                      : strips_of_valid(tile.piece, pxpm, cancel);
        for (const Shape& piece : pieces) {
            const std::optional<ShapeBounds> b = shape_bounds(piece);
            if (!b)
                continue;
            const double cx = (b->min_x + b->max_x) / 2.0, cy = (b->min_y + b->max_y) / 2.0;
            if (cx >= tile.core.min_x && cx < tile.core.max_x && cy >= tile.core.min_y &&
                cy < tile.core.max_y)
                kept[i].push_back(piece);
        }
    });
    if (cancel != nullptr && cancel->load())
        return {};
    std::vector<Shape> all = gathered(kept);
    // The pieces of one band from tiles side by side, cut apart at different points, may read their
    // long sides either way round.
    return dedupe_wall_footprint_overlaps(merge_by_width(all, pxpm, true), pxpm);
}

} // namespace

std::vector<Shape> wall_footprint_strips_from_shape(const Shape& shape, double pxpm,
                                                    const std::atomic<bool>* cancel)
{
    const std::optional<Shape> residual = valid_residual(shape, pxpm);
    return residual ? strips_of_valid(*residual, pxpm, cancel) : std::vector<Shape>{};
}

std::vector<Shape> wall_footprint_width_bucket_shapes(const Shape& shape, double pxpm)
{
    const std::optional<Shape> residual = valid_residual(shape, pxpm);
    return residual && bucket_sized(*residual, pxpm)
               ? buckets_of_valid(*residual, grid_frame(*residual, pxpm), pxpm)
               : std::vector<Shape>{};
}

std::vector<Shape> wall_footprint_buckets_else_strips(const Shape& shape, double pxpm,
                                                      const std::atomic<bool>* cancel)
{
    const std::optional<Shape> residual = valid_residual(shape, pxpm);
    if (!residual)
        return {};
    if (bucket_sized(*residual, pxpm))
        if (const GridFrame frame = grid_frame(*residual, pxpm); frame.fits)
            return buckets_else_strips_of_valid(*residual, frame, pxpm, cancel, shells_of(*residual));
    return tiled_buckets_else_strips(*residual, pxpm, cancel);
}

} // namespace kelvoran::walls
