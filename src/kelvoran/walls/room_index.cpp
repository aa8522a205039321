/*
 * Finds which boxes meet a query box through a uniform grid, and measures how much of a footprint
 * lies over a list of shapes. The grid is filled once in the constructor and only read afterwards;
 * near visits the cells under the query and then tests the boxes listed there. RoomIndex keeps its
 * shape pointers in step with the grid's boxes, so a position found in the grid is also a position
 * in shapes_. area_over narrows the work in that order: grid, box overlap, then the exact
 * intersection.
 */
#include "kelvoran/walls/room_index.h"

#include "kelvoran/walls/neighbour_search.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::walls {

namespace {

// Boxes that only share an edge or a corner count as meeting.
bool meets(const ShapeBounds& a, const ShapeBounds& b)
{
    return !(a.max_x < b.min_x || b.max_x < a.min_x || a.max_y < b.min_y || b.max_y < a.min_y);
}

} // namespace

BoxIndex::BoxIndex(std::vector<ShapeBounds> boxes)
    : boxes_(std::move(boxes))
{
    // cells_ stays empty here, as it does after a box that is not finite, and near then finds
    // nothing for every query.
    if (boxes_.empty())
        return;
    ShapeBounds all = boxes_[0];
    double extent = 0.0;
    for (const ShapeBounds& b : boxes_) {
        if (!b.is_finite())
            return;
        all.min_x = std::min(all.min_x, b.min_x);
        all.min_y = std::min(all.min_y, b.min_y);
        all.max_x = std::max(all.max_x, b.max_x);
        all.max_y = std::max(all.max_y, b.max_y);
        extent += std::max(b.width(), b.height());
    }
    // The mean of the boxes' longer sides; the floor keeps the divisions below defined when every
    // box is a single point.
    cell_ = std::max(extent / static_cast<double>(boxes_.size()), 1e-6);
    // Never more cells than a few per box, whatever the spread of the page.
    const double cap = 4.0 * static_cast<double>(boxes_.size()) + 16.0;
    // Two 1 x 1 boxes spanning 101 x 1 start with cell 1 and about 204 cells against a cap of 24;
    // doubling stops at cell 8, which gives 13 columns and 1 row.
    while ((all.width() / cell_ + 1.0) * (all.height() / cell_ + 1.0) > cap)
        cell_ *= 2.0;
    origin_x_ = all.min_x;
    origin_y_ = all.min_y;
    // The extra column and row take the far edge, so a box ending at all.max_x still falls in the
    // last column and the fill below needs no clamping.
    columns_ = static_cast<long long>(all.width() / cell_) + 1;
    rows_ = static_cast<long long>(all.height() / cell_) + 1;
    cells_.assign(static_cast<std::size_t>(columns_ * rows_), {});
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const ShapeBounds& b = boxes_[i];
        const long long x0 = static_cast<long long>((b.min_x - origin_x_) / cell_);
        const long long x1 = static_cast<long long>((b.max_x - origin_x_) / cell_);
        const long long y0 = static_cast<long long>((b.min_y - origin_y_) / cell_);
        const long long y1 = static_cast<long long>((b.max_y - origin_y_) / cell_);
        for (long long y = y0; y <= y1; ++y)
            for (long long x = x0; x <= x1; ++x)
                cells_[static_cast<std::size_t>(y * columns_ + x)].push_back(i);
    }
}

std::vector<std::size_t> BoxIndex::near(const ShapeBounds& bounds) const
{
    std::vector<std::size_t> found;
    if (cells_.empty() || !bounds.is_finite())
        return found;
    // This path skips the meets test, so a caller that needs a real overlap has to check for it,
    // as area_over does.
    if (plain_neighbour_search()) {
        found.resize(boxes_.size());
        for (std::size_t i = 0; i < boxes_.size(); ++i)
            found[i] = i;
        return found;
    }
    // A query may reach past the grid: its cells are clamped to the border and meets drops the
    // boxes it misses. The negated test also sends NaN to cell 0, and the 9e15 limit keeps the
    // cast within long long.
    auto clamp_cell = [](double v, long long count) {
        if (!(v > 0.0))
            return 0LL;
        return std::min(count - 1, static_cast<long long>(std::min(v, 9e15)));
    };
    const long long x0 = clamp_cell((bounds.min_x - origin_x_) / cell_, columns_);
    const long long x1 = clamp_cell((bounds.max_x - origin_x_) / cell_, columns_);
    const long long y0 = clamp_cell((bounds.min_y - origin_y_) / cell_, rows_);
    const long long y1 = clamp_cell((bounds.max_y - origin_y_) / cell_, rows_);
    for (long long y = y0; y <= y1; ++y)
        for (long long x = x0; x <= x1; ++x)
            for (std::size_t i : cells_[static_cast<std::size_t>(y * columns_ + x)])
                if (meets(boxes_[i], bounds))
                    found.push_back(i);
    // In list order, each box once.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<ShapeBounds> RoomIndex::bounds_of(const std::vector<Shape>& shapes, std::vector<const Shape*>& kept)
{
    std::vector<ShapeBounds> out;
    for (const Shape& shape : shapes) {
        const std::optional<ShapeBounds> b = shape_bounds(shape);
        if (!b)
            continue;
        // Both lists grow together, so a shape without bounds is left out of each and the
        // positions still match.
        kept.push_back(&shape);
        out.push_back(*b);
    }
    return out;
}

// bounds_of fills shapes_ while grid_ is being built, so shapes_ must stay declared before grid_
// in the class.
RoomIndex::RoomIndex(const std::vector<Shape>& shapes)
    : grid_(bounds_of(shapes, shapes_))
{
}

std::vector<const Shape*> RoomIndex::near(const ShapeBounds& bounds) const
{
    std::vector<const Shape*> out;
    for (std::size_t i : grid_.near(bounds))
        out.push_back(shapes_[i]);
    return out;
}

std::optional<double> RoomIndex::area_over(const Shape& shape) const
{
    const std::optional<ShapeBounds> b = shape_bounds(shape);
    if (!b)
        return std::nullopt;
    std::vector<Shape> pieces;
    double sum = 0.0;
    // A room whose box meets the shape's box in no more than a sliver holds no more than that sliver
    // of it: the rooms on either side of a wall touch its footprint along an edge, and skipping
    // their overlays saves most of the work.
    const double negligible = 1e-9 * std::max(shape.area(), 0.0);
    for (const Shape* room : near(*b)) {
        const std::optional<ShapeBounds> rb = shape_bounds(*room);
        if (rb) {
            const double w = std::min(rb->max_x, b->max_x) - std::max(rb->min_x, b->min_x);
            const double h = std::min(rb->max_y, b->max_y) - std::max(rb->min_y, b->min_y);
            if (w <= 0.0 || h <= 0.0 || w * h <= negligible)
                continue;
        }
        std::optional<Shape> common = shape_intersection(shape, *room);
        if (!common)
            return std::nullopt;
        const double a = common->area();
        if (a > 0.0) {
            sum += a;
            pieces.push_back(std::move(*common));
        }
    }
    // With one piece the sum is exact. Two pieces of 6 that share 2 sum to 12, and only their
    // union gives the 10 really covered.
    if (pieces.size() <= 1)
        return sum;
    const std::optional<Shape> joined = unary_union(pieces);
    if (!joined)
        return std::nullopt;
    return joined->area();
}

} // namespace kelvoran::walls
