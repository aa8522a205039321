/*
 * Finds the point a pointer snaps to among the line segments of a PDF page. Drawings are mapped to
 * scene segments, SnapSegmentIndex sorts them into grids of growing cell size, and
 * snap_to_segments asks the index for what is near and ranks end points before crossings before
 * points along a segment. SnapSegmentCache keeps finished indexes, dropping the least recently
 * used first. Segments are stored in scene units, so an index fits one mapping only, which is why
 * zoom and rotation are part of the cache key. The cache takes no lock, and even a lookup reorders
 * it, so its callers must not overlap.
 */
#include "kelvoran/measuring/snapping.h"

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_geometry.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace kelvoran {

namespace {

// Finest grid cell in scene units. The largest tolerance (24) spans 48 units, so a query reads at
// most two cells per axis in every grid.
constexpr double kBaseCell = 64.0;
// The finest grid has at most this many cells per axis; a huge page gets coarser cells instead.
constexpr double kMaxCellsPerAxis = 512.0;
// Each coarser grid has cells this many times wider.
constexpr double kGridStep = 8.0;
// A segment goes into the finest grid in which its box covers at most this many cells.
constexpr long long kMaxCellsPerSegment = 16;

// Distances stay squared throughout the ranking, so limits compared with them must be squared too.
double squared_distance(const Point& a, const Point& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool finite_point(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Positions outside the grid land in its edge cells, so a query beyond the page still reads valid
// cells. With a cell of 64, offset 130 falls in cell 2, or in cell 1 if there are only two.
int clamped_cell(double offset, double cell, int count)
{
    const double v = std::floor(offset / cell);
    // The negated test sends NaN to cell 0 together with the negatives.
    if (!(v > 0.0))
        return 0;
    // Compared while still a double, because converting a value too large for an int is undefined.
    if (v >= static_cast<double>(count - 1))
        return count - 1;
    return static_cast<int>(v);
}

// The best candidate so far: a lower priority number wins, then a strictly smaller distance, so
// among equals the first considered stays.
struct Best
{
    // The squared tolerance; a candidate exactly on it still counts.
    double limit = 0.0;
    bool found = false;
    Point point;
    double distance_squared = 0.0;
    int priority = 0;

    void consider(const Point& candidate, double d2, int prio)
    {
        // Negated so that a NaN distance is refused as well.
        if (!(d2 <= limit))
            return;
        if (!found || prio < priority || (prio == priority && d2 < distance_squared)) {
            found = true;
            point = candidate;
            distance_squared = d2;
            priority = prio;
        }
    }
};

struct Bounds
{
    double min_x, min_y, max_x, max_y;
};

Bounds bounds_of(const SnapSegment& s)
{
    return {std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)};
}

} // namespace

// --- Rules -----------------------------------------------------------------------------------

bool vector_snap_allowed(const SnapConditions& conditions)
{
    return conditions.snap_switch_on && !conditions.shift_held && conditions.current_pdf_open &&
           conditions.mode_snaps;
}

double snap_tolerance_scene(double view_zoom)
{
    double zoom = std::fabs(view_zoom);
    // A zero, NaN or infinite zoom counts as 1, and a mirrored view is used by its magnitude.
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        zoom = 1.0;
    // The reach shrinks as the view zooms in, within limits: zoom 1 gives 10, zoom 0.25 gives 40
    // cut to 24, zoom 5 gives 2 raised to 4.
    return std::clamp(10.0 / zoom, 4.0, 24.0);
}

// --- Segment arithmetic ----------------------------------------------------------------------

SegmentProjection project_point_to_segment(const Point& p, const SnapSegment& segment)
{
    const double vx = segment.b.x - segment.a.x;
    const double vy = segment.b.y - segment.a.y;
    const double denominator = vx * vx + vy * vy;
    // A segment of almost no length has no direction to project on and would divide by nearly
    // zero; its first end stands for all of it.
    if (denominator <= 1e-9)
        return {segment.a, squared_distance(p, segment.a)};
    double t = ((p.x - segment.a.x) * vx + (p.y - segment.a.y) * vy) / denominator;
    // Clamping keeps the result on the segment. For (0, 0) to (10, 0) and the point (12, 3), t is
    // 1.2 and becomes 1, giving (10, 0) at a squared distance of 13.
    t = std::clamp(t, 0.0, 1.0);
    const Point on{segment.a.x + t * vx, segment.a.y + t * vy};
    return {on, squared_distance(p, on)};
}

std::optional<Point> segment_intersection_point(const SnapSegment& first, const SnapSegment& second)
{
    const double x1 = first.a.x, y1 = first.a.y, x2 = first.b.x, y2 = first.b.y;
    const double x3 = second.a.x, y3 = second.a.y, x4 = second.b.x, y4 = second.b.y;
    const double den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
    // Parallel segments have no single crossing, and that includes ones lying on top of each
    // other.
    if (std::fabs(den) <= 1e-9)
        return std::nullopt;
    // Here t and u are the positions of the crossing along the first and the second segment, 0 at
    // a and 1 at b. For (0, 0) to (10, 0) against (5, -5) to (5, 5), den is 100, both are 0.5 and
    // the crossing is (5, 0).
    const double t = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)) / den;
    const double u = ((x1 - x3) * (y1 - y2) - (y1 - y3) * (x1 - x2)) / den;
    // The small overrun lets segments that only just touch at an end still cross despite rounding.
    // The crossing can then lie slightly past an end, which the margin in snap_to_segments allows
    // for.
    constexpr double low = -1e-6;
    constexpr double high = 1.000001;
    if (t < low || t > high || u < low || u > high)
        return std::nullopt;
    return Point{x1 + t * (x2 - x1), y1 + t * (y2 - y1)};
}

// The order is kept but the positions close up, so numbers given out by the index refer to this
// shortened list and not to the caller's.
std::vector<SnapSegment> usable_snap_segments(const std::vector<SnapSegment>& segments)
{
    constexpr double min_squared = MIN_SNAP_SEGMENT_LENGTH * MIN_SNAP_SEGMENT_LENGTH;
    std::vector<SnapSegment> usable;
    usable.reserve(segments.size());
    for (const SnapSegment& s : segments) {
        if (finite_point(s.a) && finite_point(s.b) && squared_distance(s.a, s.b) >= min_squared)
            usable.push_back(s);
    }
    return usable;
}

std::vector<SnapSegment> snap_segments_from_drawings(const std::vector<PdfDrawing>& drawings,
                                                     const PageMapping& mapping)
{
    constexpr double min_squared = MIN_SNAP_SEGMENT_LENGTH * MIN_SNAP_SEGMENT_LENGTH;
    std::vector<SnapSegment> segments;
    for (const PdfDrawing& drawing : drawings) {
        for (const PdfPath& path : extract_snap_paths(drawing)) {
            if (path.size() < 2)
                continue;
            Point previous = mapping.to_scene(path.front());
            for (std::size_t i = 1; i < path.size(); ++i) {
                // The walk moves on from every point, whether or not its step was long enough.
                const Point point = mapping.to_scene(path[i]);
                // A point that does not map to finite coordinates costs both steps that touch it,
                // and the path resumes after it.
                if (finite_point(previous) && finite_point(point) &&
                    squared_distance(previous, point) >= min_squared)
                    segments.push_back({previous, point});
                previous = point;
            }
        }
    }
    return segments;
}

std::vector<SnapSegment> read_page_snap_segments(const PdfDocument& document, int page_index,
                                                 const PageMapping& mapping)
{
    PathExtractionOptions options;
    // The reader counts its limit in PDF points; a step is kept from two scene units on.
    if (mapping.zoom > 0.0 && std::isfinite(mapping.zoom))
        options.min_segment_length = MIN_SNAP_SEGMENT_LENGTH / mapping.zoom;
    const PageDrawings page = document.drawings(page_index, options);
    return snap_segments_from_drawings(page.drawings, mapping);
}

// --- One page's segments ---------------------------------------------------------------------

SnapSegmentIndex::SnapSegmentIndex(const std::vector<SnapSegment>& segments)
    : segments_(usable_snap_segments(segments))
{
    // Without segments no grid is built, and nearby relies on its own empty test before touching
    // any.
    if (segments_.empty())
        return;
    boxes_.reserve(segments_.size());
    // Starts inside out, so the first box sets all four sides.
    Bounds all{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
               std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (const SnapSegment& s : segments_) {
        const Bounds b = bounds_of(s);
        boxes_.push_back({b.min_x, b.min_y, b.max_x, b.max_y});
        all.min_x = std::min(all.min_x, b.min_x);
        all.min_y = std::min(all.min_y, b.min_y);
        all.max_x = std::max(all.max_x, b.max_x);
        all.max_y = std::max(all.max_y, b.max_y);
    }
    origin_x_ = all.min_x;
    origin_y_ = all.min_y;
    const double width = all.max_x - all.min_x;
    const double height = all.max_y - all.min_y;
    const double extent = std::max(width, height);
    // An extent of 1000 keeps the base cell of 64, while 64000 widens it to 125.
    double cell = std::max(kBaseCell, extent / kMaxCellsPerAxis);
    // Extreme coordinates can overflow the extent to infinity; an infinite cell would then produce
    // NaN in the cell arithmetic.
    if (!std::isfinite(cell))
        cell = std::numeric_limits<double>::max();

    // Grids from fine to coarse, the last one at most a few cells wide.
    for (;;) {
        Grid grid;
        grid.cell = cell;
        // An extent of 1000 gives 16 columns of 64, and the next grid has 2 columns of 512 and is
        // the last. Starting from at most 512 cells an axis, the division by 8 ends after a few
        // grids.
        grid.columns = static_cast<int>(std::min(std::floor(width / cell) + 1.0, kMaxCellsPerAxis));
        grid.rows = static_cast<int>(std::min(std::floor(height / cell) + 1.0, kMaxCellsPerAxis));
        grids_.push_back(std::move(grid));
        // The second condition stops before the next multiplication could overflow the cell size.
        if ((grids_.back().columns <= 8 && grids_.back().rows <= 8) ||
            cell > std::numeric_limits<double>::max() / kGridStep)
            break;
        cell *= kGridStep;
    }

    // Which grid each segment lives in, then the cells filled in segment order.
    std::vector<std::uint8_t> level(segments_.size(), 0);
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Box& b = boxes_[i];
        std::size_t g = 0;
        // The last grid takes whatever fitted nowhere finer. A 300 by 300 diagonal covers at least
        // 5 by 5 cells of 64, more than 16, so it goes to the grid with cells of 512, where it
        // covers at most 2 by 2.
        for (; g + 1 < grids_.size(); ++g) {
            const Grid& grid = grids_[g];
            const long long cols = column_of(grid, b.max_x) - column_of(grid, b.min_x) + 1;
            const long long rows = row_of(grid, b.max_y) - row_of(grid, b.min_y) + 1;
            if (cols * rows <= kMaxCellsPerSegment)
                break;
        }
        level[i] = static_cast<std::uint8_t>(g);
    }
    for (std::size_t g = 0; g < grids_.size(); ++g) {
        Grid& grid = grids_[g];
        const std::size_t cells =
            static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows);
        // Counts are stored one place ahead so that the running sum turns them into start
        // positions. Cells holding 2, 0 and 3 members give 0, 2, 0, 3 and then 0, 2, 2, 5: the
        // third cell owns places 2 to 4.
        std::vector<std::uint32_t> counts(cells + 1, 0);
        auto for_each_cell = [&](std::size_t i, auto&& action) {
            const Box& b = boxes_[i];
            const int c0 = column_of(grid, b.min_x), c1 = column_of(grid, b.max_x);
            const int r0 = row_of(grid, b.min_y), r1 = row_of(grid, b.max_y);
            for (int r = r0; r <= r1; ++r) {
                for (int c = c0; c <= c1; ++c)
                    action(static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.columns) +
                           static_cast<std::size_t>(c));
            }
        };
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            if (level[i] == g)
                for_each_cell(i, [&](std::size_t c) { ++counts[c + 1]; });
        }
        for (std::size_t c = 0; c < cells; ++c)
            counts[c + 1] += counts[c];
        // Copied before the fill, because the loop below advances counts as its write positions
        // and destroys the starts.
        grid.starts = counts;
        grid.members.resize(counts[cells]);
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            if (level[i] == g)
                for_each_cell(
                    i, [&](std::size_t c) { grid.members[counts[c]++] = static_cast<std::uint32_t>(i); });
        }
    }
}

int SnapSegmentIndex::column_of(const Grid& grid, double x) const
{
    return clamped_cell(x - origin_x_, grid.cell, grid.columns);
}

int SnapSegmentIndex::row_of(const Grid& grid, double y) const
{
    return clamped_cell(y - origin_y_, grid.cell, grid.rows);
}

// Collects the segments whose box, widened by the tolerance, contains the point. That is a coarse
// test: a diagonal may pass it and still be farther away than the tolerance, so the caller has to
// measure. The output is cleared first, holds no segment twice and is in ascending order.
void SnapSegmentIndex::nearby(const Point& p, double tolerance, std::vector<std::uint32_t>& out) const
{
    out.clear();
    // A negative, NaN or infinite tolerance and a broken point find nothing.
    if (segments_.empty() || !finite_point(p) || !(tolerance >= 0.0) || !std::isfinite(tolerance))
        return;
    // The cells are only a filter; the test below is the rule. The slack keeps rounding in the
    // cell arithmetic from hiding a segment that the rule accepts.
    const double slack = 1e-9 * (std::fabs(p.x) + std::fabs(p.y) + tolerance + 1.0);
    const double reach = tolerance + slack;
    // Each segment lives in exactly one grid, so all of them have to be read.
    for (const Grid& grid : grids_) {
        const int c0 = column_of(grid, p.x - reach), c1 = column_of(grid, p.x + reach);
        const int r0 = row_of(grid, p.y - reach), r1 = row_of(grid, p.y + reach);
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                const std::size_t cell =
                    static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.columns) +
                    static_cast<std::size_t>(c);
                for (std::uint32_t k = grid.starts[cell]; k < grid.starts[cell + 1]; ++k) {
                    const std::uint32_t i = grid.members[k];
                    const Box& b = boxes_[i];
                    // Uses the bare tolerance; the slack only widens the choice of cells and never
                    // what is accepted.
                    if (p.x < b.min_x - tolerance || p.x > b.max_x + tolerance || p.y < b.min_y - tolerance ||
                        p.y > b.max_y + tolerance)
                        continue;
                    // A segment spanning several of the cells read is taken in the first of them only.
                    if (c != std::max(c0, column_of(grid, b.min_x)) ||
                        r != std::max(r0, row_of(grid, b.min_y)))
                        continue;
                    out.push_back(i);
                }
            }
        }
    }
    // The grids deliver their finds one after another. Sorting restores segment order, which
    // decides ties in Best and which segments fall within the crossing limit.
    std::sort(out.begin(), out.end());
}

std::vector<std::uint32_t> SnapSegmentIndex::nearby(const Point& p, double tolerance) const
{
    std::vector<std::uint32_t> out;
    nearby(p, tolerance, out);
    return out;
}

SnapResult snap_to_segments(const SnapSegmentIndex& index, const Point& p, double tolerance)
{
    // One buffer per thread, reused to save an allocation per call; nearby clears it before
    // filling, so nothing carries over.
    thread_local std::vector<std::uint32_t> near;
    index.nearby(p, tolerance, near);
    if (near.empty())
        return {p, SnapResult::Target::None};
    const std::vector<SnapSegment>& segments = index.segments();
    Best best;
    best.limit = tolerance * tolerance;

    for (const std::uint32_t i : near) {
        // All end points are weighed before any crossing, so an end in reach wins even when a
        // crossing lies nearer.
        best.consider(segments[i].a, squared_distance(p, segments[i].a), 0);
        best.consider(segments[i].b, squared_distance(p, segments[i].b), 0);
    }
    // Nothing of a weaker kind can replace an end point or a crossing once one is found, so the
    // later passes run only while they still can matter.
    if (!best.found) {
        // A crossing lies on both of its segments (up to the slack of the crossing test), so a
        // segment farther from the pointer than the tolerance cannot give a crossing in reach; its
        // pairs are skipped without changing which crossing wins.
        const std::size_t m = std::min(near.size(), SNAP_CROSSING_SEGMENTS);
        std::uint32_t in_reach[SNAP_CROSSING_SEGMENTS];
        std::size_t count = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const SnapSegment& s = segments[near[i]];
            const double length = std::sqrt(squared_distance(s.a, s.b));
            // The tolerance grows by twice the overrun the crossing test allows, in proportion to
            // the length, plus a little for rounding at large coordinates.
            const double margin =
                tolerance + 2e-6 * length +
                1e-9 * (std::fabs(s.a.x) + std::fabs(s.a.y) + std::fabs(p.x) + std::fabs(p.y) + 1.0);
            if (project_point_to_segment(p, s).distance_squared <= margin * margin)
                in_reach[count++] = near[i];
        }
        for (std::size_t i = 0; i < count; ++i) {
            const SnapSegment& s = segments[in_reach[i]];
            const Bounds bi = bounds_of(s);
            // Starting after i tests each pair once.
            for (std::size_t j = i + 1; j < count; ++j) {
                const SnapSegment& t = segments[in_reach[j]];
                const Bounds bj = bounds_of(t);
                // Boxes separated by more than the tolerance are passed over, which is cheaper
                // than computing the crossing.
                if (std::max(bi.min_x, bj.min_x) - tolerance > std::min(bi.max_x, bj.max_x) ||
                    std::max(bi.min_y, bj.min_y) - tolerance > std::min(bi.max_y, bj.max_y))
                    continue;
                if (const auto crossing = segment_intersection_point(s, t))
                    best.consider(*crossing, squared_distance(p, *crossing), 1);
            }
        }
    }
    // The weakest kind: the closest spot along any near segment, used when neither an end nor a
    // crossing was in reach.
    if (!best.found) {
        for (const std::uint32_t i : near) {
            const SegmentProjection projection = project_point_to_segment(p, segments[i]);
            best.consider(projection.point, projection.distance_squared, 2);
        }
    }
    // Still possible with near segments, since those matched by box only; the pointer then stays
    // where it is.
    if (!best.found)
        return {p, SnapResult::Target::None};
    // The cast ties the priorities 0, 1 and 2 passed to consider to the numeric values of Target,
    // so the two must change together.
    return {best.point, static_cast<SnapResult::Target>(best.priority)};
}

// --- The per-page cache ----------------------------------------------------------------------

SnapCacheKey SnapCacheKey::make(const QString& pdf_key, int page_index, double render_zoom, int rotation)
{
    // The zoom is kept as whole millionths, so keys compare as integers and zooms equal up to
    // rounding noise share an entry: 1.5 becomes 1500000.
    const double micro = std::round(render_zoom * 1e6);
    // Checked before the cast, since converting NaN or a value beyond 64 bits is undefined; such
    // zooms all get 0.
    const bool representable = std::isfinite(micro) && std::fabs(micro) < 9e18;
    return {pdf_key, page_index, representable ? static_cast<std::int64_t>(micro) : 0, rotation};
}

SnapSegmentCache::SnapSegmentCache()
    : SnapSegmentCache(Limits{})
{
}

SnapSegmentCache::SnapSegmentCache(Limits limits)
    : limits_(limits)
{
}

// Returns the cached index or builds one. The result is never null: without a loader, or when it
// fails with a standard exception, the page is stored as empty and the loader is not asked again
// while the entry lasts.
std::shared_ptr<const SnapSegmentIndex> SnapSegmentCache::get(const SnapCacheKey& key, const Loader& loader)
{
    if (auto cached = find(key))
        return cached;
    std::vector<SnapSegment> segments;
    // Any other kind of exception passes through to the caller, with the cache still unchanged.
    try {
        if (loader)
            segments = loader();
    } catch (const std::exception&) {
        // An unreadable page simply offers nothing to snap to; the empty page is kept like any other.
        segments.clear();
    }
    auto index = std::make_shared<const SnapSegmentIndex>(segments);
    order_.push_front(Entry{key, index});
    // The map holds list iterators, which stay valid while other entries are added, moved or
    // removed.
    entries_[key] = order_.begin();
    segments_held_ += index->size();
    // Runs after the new entry is counted and at the front, so older pages go first. Callers still
    // holding an evicted index keep it alive through their shared pointer.
    evict();
    return index;
}

std::shared_ptr<const SnapSegmentIndex> SnapSegmentCache::find(const SnapCacheKey& key)
{
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return nullptr;
    touch(it->second);
    // touch has just moved the entry to the front, so the front is the one asked for.
    return order_.front().index;
}

bool SnapSegmentCache::contains(const SnapCacheKey& key) const
{
    // Unlike find, this does not count as a use and leaves the eviction order alone.
    return entries_.count(key) != 0;
}

void SnapSegmentCache::drop_pdf(const QString& pdf_key)
{
    for (auto it = order_.begin(); it != order_.end();) {
        // Taken before the erase, which invalidates the current iterator.
        const auto next = std::next(it);
        if (it->key.pdf_key == pdf_key)
            erase(it);
        it = next;
    }
}

void SnapSegmentCache::clear()
{
    entries_.clear();
    order_.clear();
    segments_held_ = 0;
}

void SnapSegmentCache::touch(Order::iterator it)
{
    // Splicing relinks the node without copying it, so the iterator stored in the map remains
    // correct.
    order_.splice(order_.begin(), order_, it);
}

void SnapSegmentCache::evict()
{
    // The newest page stays even when it alone exceeds the segment limit.
    while (order_.size() > 1 && (order_.size() > limits_.max_pages || segments_held_ > limits_.max_segments))
        erase(std::prev(order_.end()));
}

void SnapSegmentCache::erase(Order::iterator it)
{
    // The list node goes last, because the size and the key used before it are read from that
    // node.
    segments_held_ -= it->index->size();
    entries_.erase(it->key);
    order_.erase(it);
}

} // namespace kelvoran
