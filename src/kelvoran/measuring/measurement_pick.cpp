/*
 * Resolves a point on a page to the measurement it picks, to the graphic that stands for it, or to
 * the area behind a cut-out. pick_rank judges one measurement at a time: it filters by page,
 * hidden items, focus and the caller's predicate, then returns a tuple, and pick_among keeps the
 * smallest. PickIndex only shortens the list of positions handed to that judge, so its boxes must
 * reach at least as far as the judge does. It is built beforehand for one list and page, and
 * measurement_at_point scans the whole list when it does not fit. The cut-out lookups may also
 * write link ids into the items they are given.
 */
#include "kelvoran/measuring/measurement_pick.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

namespace kelvoran {

namespace {

// Whether the point lies within reach of the points' bounding box: a cheap test that most of a
// page's measurements fail, before any distance is taken.
bool within_reach_of_box(const PointList& points, const Point& p, double reach)
{
    // An empty list has no box, and front() below needs a first point.
    if (points.empty())
        return false;
    double x0 = points.front().x, x1 = x0, y0 = points.front().y, y1 = y0;
    for (const Point& q : points) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    // A point that is not a number fails every comparison and is passed on to the full test.
    return !(p.x < x0 - reach || p.x > x1 + reach || p.y < y0 - reach || p.y > y1 + reach);
}

// Callers pass a finite point.
bool inside_box(const PointList& points, const Point& p)
{
    // With a reach of zero the strict comparisons still keep a point that lies exactly on the
    // box's edge, which the outline test counts as inside.
    return within_reach_of_box(points, p, 0.0);
}

// The same text: the page's key is mostly the very string the measurements share.
bool same_key(const QString& a, const QString& b)
{
    // Copies of a QString share one buffer until one of them changes, so equal size and equal
    // address prove equal text. The characters are compared only when the buffers differ.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// The even-odd rule, for outlines GEOS cannot make one polygon of.
bool contains_by_crossings(const Measurement& m, const Point& p)
{
    if (m.points.size() < 3 || !point_in_polygon(p, m.points))
        return false;
    // A hole of fewer than three points encloses nothing and is passed over.
    if (m.holes) {
        for (const PointList& hole : *m.holes) {
            if (hole.size() >= 3 && point_in_polygon(p, hole))
                return false;
        }
    }
    return true;
}

// The reach in scene units around a marker: its radius plus a margin of 4, held between 8 and 48.
// A size of 10 gives 14; a size of 1 is raised to 2, gives 6 and ends at 8. The upper limit here
// must not exceed kMarkerReachBound, or the index would leave out markers that pick_rank accepts.
double marker_tolerance(const Measurement& m, const std::vector<Item>& items)
{
    double radius = 7.0;
    if (const Item* item = item_for_measurement(m, items)) {
        const double size = item->count_marker_size;
        // A zero, negative or non-finite size leaves the radius of 7 in place.
        if (std::isfinite(size) && size > 0.0)
            radius = std::clamp(size, 2.0, 40.0);
    }
    return std::clamp(radius + 4.0, 8.0, 48.0);
}

} // namespace

// Goes from cheap to exact: the bounding box, then the polygon built from the outline and holes,
// and the even-odd test only when no usable polygon comes out. With an outline from 0 to 10 and a
// hole from 4 to 6 on both axes, (5,5) is covered by both rings and is outside, while (2,2) is
// covered by the outline alone and is inside.
bool measurement_contains_point(const Measurement& measurement, const Point& point)
{
    // The box test lets a NaN through, so non-finite points have to be turned away here.
    if (measurement.points.size() < 3 || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    if (!inside_box(measurement.points, point))
        return false;
    const std::optional<Shape> shape = measurement_polygon_shape(measurement, true);
    if (shape && shape->type() == Shape::Type::Polygon) {
        const std::vector<PointList> rings = polygon_rings(*shape, true);
        // The first ring is taken as the outline and the later ones as holes. An outline that
        // cannot be made into a valid shape leaves outer empty and sends the point to the even-odd
        // test.
        std::optional<Shape> outer = rings.empty() ? std::nullopt : valid_polygon_shape(rings.front());
        if (outer && shape_covers_point(*outer, point)) {
            for (std::size_t i = 1; i < rings.size(); ++i) {
                const std::optional<Shape> hole = valid_polygon_shape(rings[i]);
                if (hole && shape_covers_point(*hole, point))
                    return false;
            }
            return true;
        }
        // A valid outline that does not cover the point settles the answer; the even-odd test must
        // not overrule it.
        if (outer)
            return false;
    }
    return contains_by_crossings(measurement, point);
}

// A review outranks isolation: while review_ids has entries, isolated_items is not consulted. The
// two sets hold different keys, measurement ids and item indices. With review ids {7} and isolated
// items {2}, measurement 7 of item 5 can be picked and measurement 8 of item 2 cannot.
bool selectable_in_focus(const Measurement& measurement, const PickScope& scope)
{
    if (!scope.review_ids.empty())
        return scope.review_ids.count(measurement.id) > 0;
    if (!scope.isolated_items.empty())
        return scope.isolated_items.count(safe_measurement_item_idx(measurement)) > 0;
    return true;
}

namespace {

// (rank, metric, position in the list): the position keeps the sort stable.
using PickRank = std::tuple<int, double, std::size_t>;

// Reaches beyond a measurement's box within which a pick can still answer it: the widest marker
// tolerance (marker_tolerance's bound), the line tolerance, none for an outline.
constexpr double kMarkerReachBound = 48.0;

// The cases must follow the branches of pick_rank, in the same order: an opening kind makes a
// marker of a line too. A type that gained a reach there but not here would be lost near the edge
// of its box. The screen reach is left out because it changes with the zoom; near() adds it for
// each query.
double index_reach(const Measurement& m)
{
    if (m.typ == QLatin1String("Count") || !m.opening_kind.isEmpty())
        return kMarkerReachBound;
    if (m.typ == QLatin1String("Linear") || m.typ == QLatin1String("Wall"))
        return kLinePickTolerance;
    return 0.0;
}

// The rank of the measurement at position i for the point, or none when it is not picked there.
std::optional<PickRank> pick_rank(const Measurement& m, std::size_t i, const std::vector<Item>& items,
                                  const PickScope& scope, const Point& point, const PickAdmit& admit)
{
    // The page number first: it sorts out most of a large take-off without comparing texts.
    if (m.page_index != scope.page_index || !same_key(m.pdf_path, scope.pdf_path))
        return std::nullopt;
    // safe_measurement_item_idx is the key for both the hidden and the isolated items, and hiding
    // wins over the focus filter.
    if (scope.hidden_items.count(safe_measurement_item_idx(m)) > 0 || !selectable_in_focus(m, scope))
        return std::nullopt;
    // The predicate runs before any geometry, so it is also asked about measurements that are
    // nowhere near the point.
    if (admit && !admit(m))
        return std::nullopt;
    // Has to come before the typed branches: a Linear or Wall with an opening kind is picked by
    // its marker, not along its line.
    if (m.typ == QLatin1String("Count") || !m.opening_kind.isEmpty()) {
        // The marker stands at the points' mean, which lies in their box.
        const double tolerance = pick_reach(marker_tolerance(m, items), scope);
        if (!within_reach_of_box(m.points, point, tolerance))
            return std::nullopt;
        if (const auto d = marker_hit_distance(m.points, point, tolerance))
            return std::make_tuple(0, *d, i);
    } else if (m.typ == QLatin1String("Cutout")) {
        // The area is the metric, so the smaller of two nested cut-outs wins: (1, 20.0, i) sorts
        // before (1, 50.0, j). A marker beats both whatever its distance, because rank 0 is
        // compared first.
        if (m.points.size() >= 3 && measurement_contains_point(m, point))
            return std::make_tuple(1, polygon_area(m.points), i);
    } else if (m.typ == QLatin1String("Linear") || m.typ == QLatin1String("Wall")) {
        // The tolerance grows with the screen reach when the view is zoomed out, and the box test
        // and the distance test must use the same value.
        const double tolerance = pick_reach(kLinePickTolerance, scope);
        if (!within_reach_of_box(m.points, point, tolerance))
            return std::nullopt;
        if (const auto d = polyline_hit_distance(m.points, point, tolerance))
            return std::make_tuple(2, *d, i);
    } else if (m.typ == QLatin1String("Area") || m.typ == QLatin1String("Roof") ||
               m.typ == QLatin1String("Volume") || m.typ == QLatin1String("Facade")) {
        if (measurement_contains_point(m, point))
            return std::make_tuple(3, m.points.size() >= 3 ? polygon_area(m.points) : 0.0, i);
    }
    // Reached when the geometry misses and for types with no branch above, which a point therefore
    // never picks.
    return std::nullopt;
}

} // namespace

// Asks the same judge as a real pick, with no extra predicate. The position is a dummy 0 and is
// dropped, so a caller comparing two measurements of equal rank and metric has to break the tie
// itself.
std::optional<std::pair<int, double>> measurement_pick_rank(const Measurement& measurement,
                                                            const std::vector<Item>& items,
                                                            const PickScope& scope, const Point& point)
{
    const std::optional<PickRank> rank = pick_rank(measurement, 0, items, scope, point, {});
    if (!rank)
        return std::nullopt;
    return std::make_pair(std::get<0>(*rank), std::get<1>(*rank));
}

namespace {

// Takes the positions as any range, so that the full scan and the index share one loop. The
// position is part of the tuple, which makes the result independent of the order of visiting: of
// two areas of 100 at positions 3 and 8, the one at 3 wins.
template <typename Positions>
std::optional<int> pick_among(const std::vector<Measurement>& measurements, const Positions& positions,
                              const std::vector<Item>& items, const PickScope& scope, const Point& point,
                              const PickAdmit& admit)
{
    std::optional<PickRank> best;
    for (const std::size_t i : positions) {
        const std::optional<PickRank> candidate = pick_rank(measurements[i], i, items, scope, point, admit);
        if (candidate && (!best || *candidate < *best))
            best = candidate;
    }
    if (!best)
        return std::nullopt;
    return measurements[std::get<2>(*best)].id;
}

// Every position of the list, without a list of them.
struct AllPositions
{
    std::size_t count = 0;
    // Holds just what a range-based for loop uses: dereference, increment and inequality.
    struct Iterator
    {
        std::size_t i;
        std::size_t operator*() const { return i; }
        Iterator& operator++()
        {
            ++i;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return i != other.i; }
    };
    Iterator begin() const { return {0}; }
    Iterator end() const { return {count}; }
};

// Corners in scene units with x0 <= x1 and y0 <= y1, already grown by the reach.
struct Box
{
    double x0, y0, x1, y1;
};

// The points must not be empty, since front() is read at once; the constructor skips such
// measurements first. One non-finite coordinate gives no box at all. Points spanning x from 10 to
// 20 with the line reach of 6 give a box from 3 to 27.
std::optional<Box> finite_box(const PointList& points, double reach)
{
    Box box{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return std::nullopt;
        box.x0 = std::min(box.x0, p.x);
        box.x1 = std::max(box.x1, p.x);
        box.y0 = std::min(box.y0, p.y);
        box.y1 = std::max(box.y1, p.y);
    }
    // A unit more than the reach: a point on the reach's edge must not fall into the next cell by
    // rounding.
    const double grow = reach + 1.0;
    return Box{box.x0 - grow, box.y0 - grow, box.x1 + grow, box.y1 + grow};
}

} // namespace

// Sorts the page's measurements into a uniform grid stored as two flat arrays, one of cell starts
// and one of entries. The list's address is kept only for built_for to compare; the index copies
// positions, not measurements.
PickIndex::PickIndex(const std::vector<Measurement>& measurements, const QString& pdf_path, int page_index)
    : storage_(measurements.data())
    , count_(measurements.size())
    , pdf_path_(pdf_path)
    , page_index_(page_index)
{
    std::vector<std::pair<std::uint32_t, Box>> placed;
    Box bounds{0.0, 0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& m = measurements[i];
        // Without a point nothing is ever picked.
        if (m.page_index != page_index || !same_key(m.pdf_path, pdf_path) || m.points.empty())
            continue;
        const std::optional<Box> box = finite_box(m.points, index_reach(m));
        // Cell entries are 32 bits wide, so a position beyond that range joins those without a
        // finite box. The unplaced list has full-width positions and is returned for every point,
        // so nothing is lost.
        if (!box || i > std::numeric_limits<std::uint32_t>::max()) {
            unplaced_.push_back(i);
            continue;
        }
        // The first box sets the bounds; merging it with the zero box would stretch the grid to
        // the origin.
        if (placed.empty()) {
            bounds = *box;
        } else {
            bounds.x0 = std::min(bounds.x0, box->x0);
            bounds.y0 = std::min(bounds.y0, box->y0);
            bounds.x1 = std::max(bounds.x1, box->x1);
            bounds.y1 = std::max(bounds.y1, box->y1);
        }
        placed.emplace_back(static_cast<std::uint32_t>(i), *box);
    }
    // The cell counts stay 0 here, which tells near() that there is no grid and only the unplaced
    // remain.
    if (placed.empty())
        return;
    // About one measurement a cell on an even spread, within a grid small enough to build at once.
    const int side = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(placed.size()))), 1, 256);
    // At very large coordinates the added unit can vanish in rounding, so the minimum of 1 keeps
    // the cell size, a divisor below, above zero.
    const double width = std::max(bounds.x1 - bounds.x0, 1.0);
    const double height = std::max(bounds.y1 - bounds.y0, 1.0);
    // Finite corners can still lie so far apart that their difference overflows to infinity. No
    // grid is laid then, and every box joins the unplaced.
    if (!std::isfinite(width) || !std::isfinite(height)) {
        for (const auto& [i, box] : placed)
            unplaced_.push_back(i);
        // The list may already hold positions from the first loop, and near() merges it on the
        // condition that it is ascending.
        std::sort(unplaced_.begin(), unplaced_.end());
        return;
    }
    cells_x_ = side;
    cells_y_ = side;
    x0_ = bounds.x0;
    y0_ = bounds.y0;
    cell_w_ = width / side;
    cell_h_ = height / side;
    // A box that ends on the far edge of the bounds would land one cell too far, hence the clamp.
    // With four cells of 25 from 0, a box from 30 to 100 gives floor(1.2) = 1 and floor(4.0) = 4,
    // held to 3.
    const auto cell_range = [this](double lo, double hi, double origin, double size, int cells) {
        const int first = std::clamp(static_cast<int>(std::floor((lo - origin) / size)), 0, cells - 1);
        const int last = std::clamp(static_cast<int>(std::floor((hi - origin) / size)), 0, cells - 1);
        return std::make_pair(first, last);
    };
    // Counted first, then filled in the list's order: every cell's positions come out ascending.
    cell_start_.assign(static_cast<std::size_t>(cells_x_) * cells_y_ + 1, 0);
    // Each count goes one slot past its cell, so that the running sum below turns the counts into
    // starting offsets.
    for (const auto& [i, box] : placed) {
        const auto [cx0, cx1] = cell_range(box.x0, box.x1, x0_, cell_w_, cells_x_);
        const auto [cy0, cy1] = cell_range(box.y0, box.y1, y0_, cell_h_, cells_y_);
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                ++cell_start_[static_cast<std::size_t>(cy) * cells_x_ + cx + 1];
    }
    // Counts of 2, 0 and 3 stand as 0, 2, 0, 3 and become 0, 2, 2, 5: the third cell owns entries
    // 2 to 4, and the last number is the total.
    for (std::size_t c = 1; c < cell_start_.size(); ++c)
        cell_start_[c] += cell_start_[c - 1];
    cell_entries_.resize(cell_start_.back());
    // The next free slot of each cell, in a copy, because cell_start_ must keep its offsets for
    // near().
    std::vector<std::uint32_t> fill(cell_start_.begin(), cell_start_.end() - 1);
    // The cell ranges must come out exactly as in the counting pass, or entries would spill into a
    // neighbouring cell.
    for (const auto& [i, box] : placed) {
        const auto [cx0, cx1] = cell_range(box.x0, box.x1, x0_, cell_w_, cells_x_);
        const auto [cy0, cy1] = cell_range(box.y0, box.y1, y0_, cell_h_, cells_y_);
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                cell_entries_[fill[static_cast<std::size_t>(cy) * cells_x_ + cx]++] = i;
    }
}

// Address and length reveal a list that was moved or resized, but not points changed in place.
// After such an edit the index has to be built anew, since this check would still pass.
bool PickIndex::built_for(const std::vector<Measurement>& measurements, const QString& pdf_path,
                          int page_index) const
{
    return measurements.data() == storage_ && measurements.size() == count_ && page_index == page_index_ &&
           same_key(pdf_path, pdf_path_);
}

// Collects a superset: everything listed in the cells that the point, widened by the extra reach,
// touches, plus the unplaced. The exact decision stays with pick_rank.
void PickIndex::near(const Point& point, std::vector<std::size_t>& out, double extra_reach) const
{
    out.clear();
    // The boxes already contain their own reach, so only an excess counts. A screen reach of 20
    // less the line tolerance of 6 arrives as 14; a screen reach of 2 arrives as -4 and becomes 0.
    const double extra = std::isfinite(extra_reach) ? std::max(extra_reach, 0.0) : 0.0;
    int cells = 0;
    if (cells_x_ > 0) {
        const double fx0 = (point.x - extra - x0_) / cell_w_;
        const double fy0 = (point.y - extra - y0_) / cell_h_;
        const double fx1 = (point.x + extra - x0_) / cell_w_;
        const double fy1 = (point.y + extra - y0_) / cell_h_;
        // Outside the grid no box reaches.
        if (fx1 >= 0.0 && fy1 >= 0.0 && fx0 <= cells_x_ && fy0 <= cells_y_) {
            // The cast cuts towards zero, which equals rounding down once negatives are raised to
            // 0. A point exactly on the far edge gives a value equal to the cell count and is held
            // to the last cell.
            const auto cell_of = [](double f, int cells) {
                return std::clamp(static_cast<int>(std::max(f, 0.0)), 0, cells - 1);
            };
            const int cx0 = cell_of(fx0, cells_x_), cx1 = cell_of(fx1, cells_x_);
            const int cy0 = cell_of(fy0, cells_y_), cy1 = cell_of(fy1, cells_y_);
            for (int cy = cy0; cy <= cy1; ++cy) {
                for (int cx = cx0; cx <= cx1; ++cx) {
                    const std::size_t cell = static_cast<std::size_t>(cy) * cells_x_ + cx;
                    ++cells;
                    out.insert(out.end(), cell_entries_.begin() + cell_start_[cell],
                               cell_entries_.begin() + cell_start_[cell + 1]);
                }
            }
        }
    }
    // Marks where the grid's entries end and the unplaced begin, for the merge below.
    const auto placed_end = static_cast<std::ptrdiff_t>(out.size());
    out.insert(out.end(), unplaced_.begin(), unplaced_.end());
    // One cell lists its positions ascending and apart from the unplaced; several cells share some.
    if (cells <= 1) {
        std::inplace_merge(out.begin(), out.begin() + placed_end, out.end());
        return;
    }
    // A box lying across two visited cells is listed in both: 1, 4 and 4, 7 become 1, 4, 7.
    // Sorting first is what lets unique find the repeats.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// The plain scan, whose answer the indexed overload has to match.
std::optional<int> measurement_at_point(const std::vector<Measurement>& measurements,
                                        const std::vector<Item>& items, const PickScope& scope,
                                        const Point& point, const PickAdmit& admit)
{
    return pick_among(measurements, AllPositions{measurements.size()}, items, scope, point, admit);
}

std::optional<int> measurement_at_point(const std::vector<Measurement>& measurements,
                                        const std::vector<Item>& items, const PickScope& scope,
                                        const Point& point, const PickIndex& index, const PickAdmit& admit)
{
    // A point that is not a number passes every box test, so the plain scan decides it.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) ||
        !index.built_for(measurements, scope.pdf_path, scope.page_index))
        return measurement_at_point(measurements, items, scope, point, admit);
    // Kept per thread so that repeated picks reuse its memory; near() clears it before filling.
    thread_local std::vector<std::size_t> near;
    // The index holds every box grown by the line reach at least (markers reach further).
    index.near(point, near, scope.screen_reach - kLinePickTolerance);
    return pick_among(measurements, near, items, scope, point, admit);
}

// The sign of the scale is dropped, so a mirrored view reaches as far as an upright one. A scale
// of 2 gives 2.5 units and a scale of 0.1 gives 50.
double screen_pick_reach(double view_scale)
{
    const double scale = std::abs(view_scale);
    if (!std::isfinite(scale) || scale <= 0.0)
        return 0.0;
    return kScreenPickPx / scale;
}

// With the line tolerance of 6, a screen reach of 2.5 leaves 6 and one of 50 gives 50.
double pick_reach(double scene_units, const PickScope& scope)
{
    const double screen = std::isfinite(scope.screen_reach) ? scope.screen_reach : 0.0;
    return std::max(scene_units, screen);
}

// Must name the same two sets as selectable_in_focus, since item_at uses it to decide on graphics
// that have no measurement to ask about.
bool focus_filter_active(const PickScope& scope)
{
    return !scope.review_ids.empty() || !scope.isolated_items.empty();
}

ItemAtChoice item_at(const std::vector<GraphicUnderPoint>& collected, std::optional<int> picked_id,
                     bool picked_has_graphic, const std::vector<Measurement>& measurements,
                     const PickScope& scope)
{
    // A pick that has neither a collected graphic nor any other falls through to the general
    // search below.
    if (picked_id) {
        for (std::size_t i = 0; i < collected.size(); ++i) {
            if (collected[i].of_picked)
                return {ItemAtChoice::Kind::Collected, i};
        }
        if (picked_has_graphic)
            return {ItemAtChoice::Kind::PickedFirstGraphic, 0};
    }
    // toInt also returns 0 for text that is no number, so the flag is needed to tell a role word
    // from the id 0.
    const auto measurement_named = [&measurements](const QString& owner) -> const Measurement* {
        bool ok = false;
        const int id = owner.toInt(&ok);
        return ok ? measurement_with_id(measurements, id) : nullptr;
    };
    const bool filtering = focus_filter_active(scope);
    for (std::size_t i = 0; i < collected.size(); ++i) {
        const GraphicUnderPoint& g = collected[i];
        // A label whose owner names no measurement is still answered, even under an active filter,
        // unlike the plain graphics further down. A label with an empty owner goes on to the
        // general rules.
        if (g.label && !g.owner.isEmpty()) {
            const Measurement* m = measurement_named(g.owner);
            if (m == nullptr || selectable_in_focus(*m, scope))
                return {ItemAtChoice::Kind::Collected, i};
            continue;
        }
        // Tested before the owner is looked up, so that these parts are passed over even when
        // their owner is a pickable measurement.
        if (g.owner == QLatin1String("selection_outline") || g.owner == QLatin1String("dimension") ||
            g.part == QLatin1String("wall_footprint") || g.part == QLatin1String("cutout_hole_outline"))
            continue;
        if (const Measurement* m = measurement_named(g.owner)) {
            if (selectable_in_focus(*m, scope))
                return {ItemAtChoice::Kind::Collected, i};
            continue;
        }
        if (!filtering)
            return {ItemAtChoice::Kind::Collected, i};
    }
    return {};
}

// The random number makes it unlikely, though not impossible, that two links made in the same
// millisecond are equal. bounded() leaves out its upper end, so the number has four digits.
QString make_cutout_area_link_id()
{
    return QStringLiteral("cutout-area-%1-%2")
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(QRandomGenerator::global()->bounded(1000, 10000));
}

// A lookup that may write: a match by name stores a fresh link in both items, so the next call
// finds the pair by link even after one is renamed.
std::optional<std::size_t> linked_area_item_for_cutout(std::vector<Item>& items, int cutout_item_index,
                                                       const std::function<QString()>& new_link)
{
    if (cutout_item_index < 0 || static_cast<std::size_t>(cutout_item_index) >= items.size())
        return std::nullopt;
    const std::size_t own = static_cast<std::size_t>(cutout_item_index);
    const QString link = items[own].cutout_area_link_id;
    // A link that no other Area item carries is not the end: the search goes on by name, and a
    // match there replaces the link.
    if (!link.isEmpty()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i != own && items[i].typ == QLatin1String("Area") && items[i].cutout_area_link_id == link)
                return i;
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != own && items[i].typ == QLatin1String("Area") && items[i].name == items[own].name &&
            !items[i].subcomponents.empty()) {
            const QString made = new_link ? new_link() : make_cutout_area_link_id();
            items[own].cutout_area_link_id = made;
            items[i].cutout_area_link_id = made;
            return i;
        }
    }
    return std::nullopt;
}

// Finds the linked item first, then the first Area measurement of that item with the same outline.
// The item link may therefore be written even when no measurement matches and the result is none.
std::optional<std::size_t> linked_area_measurement_for_cutout(const std::vector<Measurement>& measurements,
                                                              std::vector<Item>& items,
                                                              std::size_t cutout_index,
                                                              const std::function<QString()>& new_link)
{
    if (cutout_index >= measurements.size())
        return std::nullopt;
    const Measurement& cutout = measurements[cutout_index];
    const std::optional<std::size_t> area_item =
        linked_area_item_for_cutout(items, safe_measurement_item_idx(cutout), new_link);
    if (!area_item)
        return std::nullopt;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& m = measurements[i];
        if (i == cutout_index || m.typ != QLatin1String("Area") ||
            safe_measurement_item_idx(m) != static_cast<int>(*area_item) || m.pdf_path != cutout.pdf_path ||
            m.page_index != cutout.page_index)
            continue;
        if (points_match(m.points, cutout.points, 1.5))
            return i;
    }
    return std::nullopt;
}

// Only a cut-out is redirected, and it stands for itself when no area matches. Resolving one may
// store a new link in the items.
std::optional<std::size_t> primary_measurement_for_action(const std::vector<Measurement>& measurements,
                                                          std::vector<Item>& items, int id,
                                                          const std::function<QString()>& new_link)
{
    const std::optional<std::size_t> index = measurement_index_of_id(measurements, id);
    if (!index)
        return std::nullopt;
    const Measurement* found = &measurements[*index];
    if (found->typ != QLatin1String("Cutout"))
        return index;
    return linked_area_measurement_for_cutout(measurements, items, *index, new_link).value_or(*index);
}

std::optional<int> linear_measurement_near_point(const std::vector<Measurement>& measurements,
                                                 const PickScope& scope, const Point& point, double tolerance,
                                                 const PickAdmit& admit)
{
    std::optional<int> best_id;
    // Widened before the loop, so that the distance test and the starting value of best use the
    // same limit.
    tolerance = pick_reach(tolerance, scope);
    double best = tolerance;
    for (const Measurement& m : measurements) {
        if (m.pdf_path != scope.pdf_path || m.page_index != scope.page_index ||
            scope.hidden_items.count(safe_measurement_item_idx(m)) > 0)
            continue;
        // The type alone decides here: a line with an opening kind is measured along its points,
        // while pick_rank treats it as a marker.
        if (m.typ != QLatin1String("Linear") && m.typ != QLatin1String("Wall"))
            continue;
        if (admit && !admit(m))
            continue;
        const std::optional<double> d = polyline_hit_distance(m.points, point, tolerance);
        // Accepting an equal distance lets the later measurement win, the reverse of the tie rule
        // in pick_among.
        if (d && *d <= best) {
            best = *d;
            best_id = m.id;
        }
    }
    return best_id;
}

} // namespace kelvoran
