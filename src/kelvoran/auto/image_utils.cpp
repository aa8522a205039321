/*
 * Turns raster images and masks into pixel runs, connected components and polygon outlines. A mask
 * is cut into horizontal runs, a union-find joins runs of neighbouring rows, and a component is
 * the list of its runs in row order, which the polygon builders rely on. Shapes come from row
 * spans, from a union of rectangles or from tracing the rectangles' boundary. The room search
 * thickens dark pixels in three steps, labels the free regions once per step and keeps, per room
 * label, the accepted outline whose area is closest to the printed one. Run and rectangle ends are
 * exclusive.
 */
#include "kelvoran/auto/image_utils.h"
#include "kelvoran/auto/mask_words.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace kelvoran {

using namespace mask_words;

// Yields an RGB888 image, so callers can address a pixel as three bytes. An image already in that
// format is passed on without conversion. Null or empty input, a failed conversion and any
// exception all end as nullopt, so callers have one failure to test.
std::optional<QImage> pixmap_to_array(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    try {
        QImage rgb =
            image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
        if (rgb.isNull())
            return std::nullopt;
        return rgb;
    } catch (...) {
        return std::nullopt;
    }
}

// Returns the exclusive end of the run of pixels equal to the one at x, which must be below w
// because that pixel is read first. Four copies of the colour are compared twelve bytes at a time,
// then single pixels finish the run. With w = 6, x = 0 and equal pixels, end goes 1, 5, 6.
std::size_t same_colour_run_end(const unsigned char* line, std::size_t x, std::size_t w)
{
    const unsigned char* first = line + 3 * x;
    unsigned char four[12];
    for (int i = 0; i < 4; ++i)
        std::memcpy(four + 3 * i, first, 3);
    std::size_t end = x + 1;
    // The bound keeps the twelve-byte comparison inside the row; fewer than four remaining pixels
    // are left to the next loop.
    while (end + 4 <= w && std::memcmp(line + 3 * end, four, 12) == 0)
        end += 4;
    while (end < w && std::memcmp(line + 3 * end, first, 3) == 0)
        ++end;
    return end;
}

// Negative sizes become 0, giving an empty mask. The buffer is sized from the clamped members, so
// they must be declared before it. The product is formed in size_t because two large int sizes
// could overflow.
Mask::Mask(int w, int h)
    : width(std::max(0, w))
    , height(std::max(0, h))
    , bits(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0)
{
}

namespace {

// Walks to the entry that is its own parent and, on the way, points each visited entry at its
// grandparent, which keeps later walks short. With parents 0, 0, 1, 2, a search from 3 sets
// parent[3] to 1, moves to 1 and ends at 0.
int find_root(std::vector<int>& parent, int i)
{
    while (parent[static_cast<std::size_t>(i)] != i) {
        int& up = parent[static_cast<std::size_t>(i)];
        up = parent[static_cast<std::size_t>(up)];
        i = up;
    }
    return i;
}

void unite(std::vector<int>& parent, int a, int b)
{
    // Only roots may be linked; setting the parent of an inner entry would cut it off from the
    // rest of its component.
    a = find_root(parent, a);
    b = find_root(parent, b);
    if (a == b)
        return;
    // The earlier run stays the root, so a component's root is its first run in row order.
    if (a < b)
        parent[static_cast<std::size_t>(b)] = a;
    else
        parent[static_cast<std::size_t>(a)] = b;
}

// The maximal runs of a row's set pixels (or, with `set` false, of its unset ones), appended in
// order. Whole words of eight pixels are skipped at once, which is most of a page.
void row_runs(const std::uint8_t* row, int w, bool set, int y, std::vector<PixelRun>& out)
{
    int x = 0;
    while (x < w) {
        // Skip pixels outside a run.
        if (set) {
            // The word step needs eight whole bytes left in the row; the byte loop after it finds
            // the exact column and handles the tail. Any non-zero byte counts as set.
            while (x + 8 <= w && load_word(row + x) == 0)
                x += 8;
            while (x < w && row[x] == 0)
                ++x;
        } else {
            while (x + 8 <= w && !has_zero_byte(load_word(row + x)))
                x += 8;
            while (x < w && row[x] != 0)
                ++x;
        }
        // The row ended in pixels that belong to no run, so nothing is appended for them.
        if (x >= w)
            break;
        const int start = x;
        if (set) {
            // Inside a run the two word tests swap roles: a word without a zero byte is all set
            // and an all-zero word is all unset, so either can be stepped over whole.
            while (x + 8 <= w && !has_zero_byte(load_word(row + x)))
                x += 8;
            while (x < w && row[x] != 0)
                ++x;
        } else {
            while (x + 8 <= w && load_word(row + x) == 0)
                x += 8;
            while (x < w && row[x] == 0)
                ++x;
        }
        // x is the first column after the run. The row 0 1 1 0 with set true gives start 1 and end
        // 3.
        out.push_back(PixelRun{y, start, x});
    }
}

// The runs of every row of the mask and, per run, the first run of its component (runs joined
// across neighbouring rows; with `corners` also where they touch only diagonally).
struct RunLabels
{
    // Ordered by row, and by column within a row. The joining sweep, the seed lookup and the
    // polygon builders depend on this.
    std::vector<PixelRun> runs;
    // Has height + 1 entries: row y owns the runs from row_start[y] up to, not including,
    // row_start[y + 1]. An empty row has two equal entries.
    std::vector<std::size_t> row_start;
    // Holds indices into runs. Two runs belong to one component exactly when their entries are
    // equal.
    std::vector<int> root;
};

// The rows' runs come from row_runs_of(y, out); the rows are joined as above.
template <class RowRuns> RunLabels label_runs_by_rows(int height, bool corners, RowRuns row_runs_of)
{
    RunLabels l;
    l.row_start.assign(static_cast<std::size_t>(height) + 1, 0);
    for (int y = 0; y < height; ++y) {
        l.row_start[static_cast<std::size_t>(y)] = l.runs.size();
        row_runs_of(y, l.runs);
    }
    l.row_start[static_cast<std::size_t>(height)] = l.runs.size();
    // The union-find works directly in the root list, with each run starting as a component of its
    // own.
    std::vector<int>& parent = l.root;
    parent.resize(l.runs.size());
    std::iota(parent.begin(), parent.end(), 0);
    // With x1 exclusive, runs [2,5) above and [5,7) below touch at a corner: 5 + 0 <= 5 holds, so
    // reach 0 joins them, while 5 + 1 <= 5 fails and reach 1 keeps them apart.
    const int reach = corners ? 0 : 1;
    for (int y = 1; y < height; ++y) {
        std::size_t a = l.row_start[static_cast<std::size_t>(y) - 1];
        const std::size_t a_end = l.row_start[static_cast<std::size_t>(y)];
        std::size_t b = a_end;
        const std::size_t b_end = l.row_start[static_cast<std::size_t>(y) + 1];
        // Walks two neighbouring rows together like a merge of sorted lists, so the cost grows
        // with the number of runs and not with the number of pairs.
        while (a < a_end && b < b_end) {
            const PixelRun& up = l.runs[a];
            const PixelRun& down = l.runs[b];
            // 8 neighbours: runs touch when they overlap after growing one by a pixel each side;
            // 4 neighbours: when they share a column.
            if (up.x0 + reach <= down.x1 && down.x0 + reach <= up.x1)
                unite(parent, static_cast<int>(a), static_cast<int>(b));
            // The run that ends first cannot touch anything further right in the other row,
            // because runs of one row have at least one pixel between them. On equal ends the
            // lower run is dropped, and the upper one is dropped in turn when the next lower run
            // ends beyond it.
            if (up.x1 < down.x1)
                ++a;
            else
                ++b;
        }
    }
    // Flattens the trees so that users can compare root entries directly instead of searching for
    // the root again.
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = find_root(parent, static_cast<int>(i));
    return l;
}

// Reads whole rows without a size check, so the mask's buffer must hold at least width times
// height bytes.
RunLabels label_runs(const Mask& mask, bool set, bool corners)
{
    return label_runs_by_rows(mask.height, corners, [&](int y, std::vector<PixelRun>& out) {
        row_runs(mask.bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width),
                 mask.width, set, y, out);
    });
}

// The first column from x on whose bit is `value`, or w.
inline int next_bit(const std::uint64_t* row, int w, int x, bool value)
{
    // Looks at one 64-pixel word at a time, the lowest bit being the leftmost pixel. When an unset
    // pixel is wanted the word is inverted, so the same search for a one bit serves both cases.
    while (x < w) {
        const std::size_t i = static_cast<std::size_t>(x >> 6);
        std::uint64_t word = value ? row[i] : ~row[i];
        // Drops the columns before x. For x = 70 the word is number 1 and the shift is 6, which
        // clears the bits of columns 64 to 69.
        word &= ~std::uint64_t{0} << (x & 63);
        // Counting trailing zeros is undefined for 0, hence the test. The minimum matters in the
        // last word, where inverted padding bits past the row's end could otherwise give a column
        // beyond w.
        if (word != 0)
            return std::min(w, static_cast<int>(i * 64) + __builtin_ctzll(word));
        // Continues at a word boundary, so the mask above clears nothing in the following words.
        x = static_cast<int>(i * 64 + 64);
    }
    return w;
}

// The runs of set (or unset) pixels of a packed row, whole words of one value skipped at once.
void bit_row_runs(const std::uint64_t* row, int w, bool set, int y, std::vector<PixelRun>& out)
{
    int x = 0;
    while (x < w) {
        const int start = next_bit(row, w, x, set);
        if (start >= w)
            break;
        // The end of this run is where the next search starts. A run that reaches the row's end
        // gets w, which also ends the loop.
        x = next_bit(row, w, start, !set);
        out.push_back(PixelRun{y, start, x});
    }
}

// Gives the same labels for a packed mask as the byte version does; just the source of the row
// runs differs.
RunLabels label_runs(const BitMask& mask, bool set, bool corners)
{
    return label_runs_by_rows(mask.height, corners, [&](int y, std::vector<PixelRun>& out) {
        bit_row_runs(mask.row(y), mask.width, set, y, out);
    });
}

} // namespace

namespace {

// Builds the accepted components in the order of their first runs. It needs flattened roots, since
// it uses each run's root entry directly as an index.
std::vector<PixelComponent> components_of(const RunLabels& labels, const ComponentOptions& options)
{
    std::vector<PixelComponent> out;
    const std::vector<PixelRun>& runs = labels.runs;
    // Sizes first, so that only accepted components are gathered: a noisy mask's many small ones
    // never become lists of their own. A root is its component's first run, in row order.
    std::vector<long long> size(runs.size(), 0);
    // Pixel counts are summed at the index of each component's root; entries of other runs stay 0
    // and are skipped below.
    for (std::size_t i = 0; i < runs.size(); ++i)
        size[static_cast<std::size_t>(labels.root[i])] += runs[i].x1 - runs[i].x0;
    // An absent, zero or negative limit means no limit.
    const int limit = options.limit.value_or(0);
    // Maps a root run to its component's place in the output; -1 marks components that were
    // refused or lie past the limit.
    std::vector<int> slot(runs.size(), -1);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (labels.root[i] != static_cast<int>(i))
            continue;
        // Both size bounds are inclusive: a component of exactly min_pixels or max_pixels is kept.
        if (size[i] < options.min_pixels || (options.max_pixels && size[i] > *options.max_pixels))
            continue;
        slot[i] = static_cast<int>(out.size());
        out.emplace_back();
        out.back().pixels = size[i];
        // The limit keeps the first components in row order, not the largest ones, and refused
        // components do not count towards it.
        if (limit > 0 && static_cast<int>(out.size()) >= limit)
            break;
    }
    // A second pass over the runs in their original order leaves each component's runs sorted by
    // row and column without a sort.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int s = slot[static_cast<std::size_t>(labels.root[i])];
        if (s >= 0)
            out[static_cast<std::size_t>(s)].runs.push_back(runs[i]);
    }
    return out;
}

} // namespace

std::vector<PixelComponent> connected_components(const Mask& mask, const ComponentOptions& options)
{
    // The row readers do not check bounds, so a buffer shorter than the stated size is refused
    // here with an empty result.
    if (mask.width <= 0 || mask.height <= 0 ||
        mask.bits.size() < static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height))
        return {};
    // Runs of every row, then runs of neighbouring rows joined where they touch, corners included.
    return components_of(label_runs(mask, true, true), options);
}

std::vector<PixelComponent> connected_components(const BitMask& mask, const ComponentOptions& options)
{
    // A packed row takes stride words, so the needed length is counted in words and not in pixels.
    if (mask.width <= 0 || mask.height <= 0 ||
        mask.words.size() < mask.stride * static_cast<std::size_t>(mask.height))
        return {};
    return components_of(label_runs(mask, true, true), options);
}

// Builds a ring down the left ends of the rows and back up their right ends. Gaps between runs of
// one row are filled. Columns 2 to 5 on rows 4 to 6, with step 1 and no offset, give (2,4), (2,5),
// (2,6), (6,6), (6,5), (6,4). Fewer than two usable rows give an empty list.
PointList component_row_span_polygon(const PixelComponent& component, double ox, double oy, int simplify_step)
{
    // Leftmost and rightmost column of each row, rows ascending (runs come in row order).
    struct Span
    {
        int y;
        int left;
        // Inclusive, unlike a run's x1; the offset of 1 is added back when the ring is built.
        int right;
    };
    std::vector<Span> rows;
    for (const PixelRun& run : component.runs) {
        if (run.x1 <= run.x0)
            continue;
        // Comparing with the last entry alone is enough while runs of one row are neighbours in
        // the list. Unsorted runs would produce several entries for a row.
        if (!rows.empty() && rows.back().y == run.y) {
            rows.back().left = std::min(rows.back().left, run.x0);
            rows.back().right = std::max(rows.back().right, run.x1 - 1);
        } else {
            rows.push_back(Span{run.y, run.x0, run.x1 - 1});
        }
    }
    if (rows.size() < 2)
        return {};
    // A step of zero or less is treated as 1, because the sampling loop below would not advance
    // with 0.
    const std::size_t step = static_cast<std::size_t>(std::max(1, simplify_step));
    std::vector<const Span*> sampled;
    for (std::size_t i = 0; i < rows.size(); i += step)
        sampled.push_back(&rows[i]);
    // The last row is added when the step misses it, so the ring keeps its full extent. Eight rows
    // with step 3 give rows 0, 3, 6 and then 7.
    if (sampled.back() != &rows.back())
        sampled.push_back(&rows.back());
    PointList ring;
    ring.reserve(sampled.size() * 2);
    for (const Span* s : sampled)
        ring.push_back(Point{ox + s->left, oy + s->y});
    // Going back from the bottom closes the ring without crossing it. The 1 moves from the last
    // covered column to that pixel's right edge.
    for (auto it = sampled.rbegin(); it != sampled.rend(); ++it)
        ring.push_back(Point{ox + (*it)->right + 1, oy + (*it)->y});
    return ring;
}

namespace {

// A rectangle of grid cells covering columns x0 to x1 and rows y0 to y1, both ends excluded.
struct RunRect
{
    int x0, x1, y0, y1;
    bool continued = false;
};

// The rectangles grown down the rows from the component's runs (see component_run_rect_shape).
std::vector<RunRect> component_run_rects(const PixelComponent& component, int merge_tolerance)
{
    using Rect = RunRect;
    // Active rectangles were extended or started on the last processed row and may still grow;
    // closed ones are final.
    std::vector<Rect> active;
    std::vector<Rect> closed;
    // The score below adds the shifts of both sides, so the tolerance counts twice. With tolerance
    // 1, a rectangle [10,20) and a run [11,21) score 2 and are joined.
    const int limit = 2 * merge_tolerance;
    std::size_t i = 0;
    const std::vector<PixelRun>& runs = component.runs;
    while (i < runs.size()) {
        const int y = runs[i].y;
        std::vector<std::pair<int, int>> row;
        // Advances i past all runs of this row, empty ones included, so the outer loop moves on
        // even if the row yields nothing.
        for (; i < runs.size() && runs[i].y == y; ++i)
            if (runs[i].x1 > runs[i].x0)
                row.emplace_back(runs[i].x0, runs[i].x1);
        // Runs of the component may touch one another only across rows, but join any that meet.
        std::sort(row.begin(), row.end());
        std::vector<std::pair<int, int>> merged;
        for (const auto& r : row) {
            if (!merged.empty() && r.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        }
        for (Rect& r : active)
            r.continued = false;
        std::vector<Rect> next;
        // Lets each rectangle take one run per row. When a region forks, the second branch has to
        // match another rectangle or start its own.
        std::vector<bool> used(active.size(), false);
        for (const auto& [start, end] : merged) {
            int best = -1;
            int best_score = 0;
            for (std::size_t k = 0; k < active.size(); ++k) {
                // A rectangle whose last row is not directly above is not extended across the gap;
                // it stays unused and is closed below.
                if (used[k] || active[k].y1 != y)
                    continue;
                const int score = std::abs(active[k].x0 - start) + std::abs(active[k].x1 - end);
                if (score > limit)
                    continue;
                // The closest rectangle wins, and on equal scores the earlier one.
                if (best < 0 || score < best_score) {
                    best = static_cast<int>(k);
                    best_score = score;
                }
            }
            if (best < 0) {
                next.push_back(Rect{start, end, y, y + 1});
            } else {
                Rect r = active[static_cast<std::size_t>(best)];
                used[static_cast<std::size_t>(best)] = true;
                // The rectangle widens to hold both extents, for its earlier rows too, so it can
                // cover pixels that are not in the component. Later rows are compared with the
                // widened sides: [10,20) joined with [11,21) becomes [10,21).
                r.x0 = std::min(r.x0, start);
                r.x1 = std::max(r.x1, end);
                r.y1 = y + 1;
                next.push_back(r);
            }
        }
        // Rectangles that found no run on this row stop here and can no longer grow.
        for (std::size_t k = 0; k < active.size(); ++k)
            if (!used[k])
                closed.push_back(active[k]);
        active = std::move(next);
    }
    // Those still growing at the last row have not been closed by the loop.
    closed.insert(closed.end(), active.begin(), active.end());
    return closed;
}

} // namespace

// Builds the component's shape as the union of its run rectangles, then repairs it. A larger
// merge_tolerance gives fewer rectangles and a coarser edge. No runs, no valid rectangle or a
// failed or empty union give nullopt.
std::optional<Shape> component_run_rect_shape(const PixelComponent& component, int merge_tolerance)
{
    if (component.runs.empty())
        return std::nullopt;
    std::vector<Shape> shapes;
    for (const RunRect& r : component_run_rects(component, merge_tolerance)) {
        if (r.x1 <= r.x0 || r.y1 <= r.y0)
            continue;
        std::optional<Shape> s = valid_polygon_shape(
            PointList{Point{double(r.x0), double(r.y0)}, Point{double(r.x1), double(r.y0)},
                      Point{double(r.x1), double(r.y1)}, Point{double(r.x0), double(r.y1)}});
        if (s)
            shapes.push_back(std::move(*s));
    }
    if (shapes.empty())
        return std::nullopt;
    // A single rectangle needs no union.
    if (shapes.size() == 1)
        return repaired_shape(shapes.front());
    std::optional<Shape> joined = unary_union(shapes);
    if (!joined || joined->is_empty())
        return std::nullopt;
    return repaired_shape(*joined);
}

// Takes the same rectangles as component_run_rect_shape but walks the boundary of the cells they
// cover instead of uniting polygons. It succeeds when the region is one outer ring with optional
// holes, and returns nullopt when the rings do not form such a polygon.
std::optional<Shape> component_traced_rect_shape(const PixelComponent& component, int merge_tolerance)
{
    if (component.runs.empty())
        return std::nullopt;
    const std::vector<RunRect> rects = component_run_rects(component, merge_tolerance);
    int top = INT_MAX;
    int bottom = INT_MIN;
    for (const RunRect& r : rects) {
        if (r.x1 <= r.x0 || r.y1 <= r.y0)
            continue;
        top = std::min(top, r.y0);
        bottom = std::max(bottom, r.y1);
    }
    // Without a usable rectangle top stays at INT_MAX and bottom at INT_MIN, so this also covers
    // the empty case before the height is computed.
    if (top >= bottom)
        return std::nullopt;
    // The covered cells of every row as sorted, disjoint intervals [x0, x1).
    using Interval = std::pair<int, int>;
    std::vector<std::vector<Interval>> rows(static_cast<std::size_t>(bottom - top));
    for (const RunRect& r : rects) {
        if (r.x1 <= r.x0 || r.y1 <= r.y0)
            continue;
        // Each rectangle is entered on every row it covers. Rectangles may overlap, so the rows
        // are sorted and merged next.
        for (int y = r.y0; y < r.y1; ++y)
            rows[static_cast<std::size_t>(y - top)].emplace_back(r.x0, r.x1);
    }
    for (std::vector<Interval>& row : rows) {
        std::sort(row.begin(), row.end());
        std::vector<Interval> merged;
        for (const Interval& v : row) {
            // Touching cells of one row are one stretch of the region.
            if (!merged.empty() && v.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, v.second);
            else
                merged.push_back(v);
        }
        row = std::move(merged);
    }
    // Boundary edges between grid corners, the region always on their right (rows counted down).
    // A corner starts one edge, or two where cells meet only at that corner.
    struct Edge
    {
        // Directed from (x0, y0) to (x1, y1); the direction tells on which side the region lies.
        int x0, y0, x1, y1;
    };
    std::vector<Edge> edges;
    struct Starts
    {
        // Indices into edges of those that start at this corner; just the first count entries are
        // meaningful.
        std::size_t edge[2] = {0, 0};
        int count = 0;
    };
    std::unordered_map<std::uint64_t, Starts> starts;
    // Packs a corner into one number. Going through uint32_t stops a negative y from spreading its
    // sign bits over the half that holds x.
    const auto key = [](int x, int y) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
               static_cast<std::uint32_t>(y);
    };
    bool broken = false;
    const auto add = [&](int x0, int y0, int x1, int y1) {
        Starts& at = starts[key(x0, y0)];
        // A grid corner can start at most two boundary edges, so a third means the rows were not
        // disjoint intervals and the trace is given up below.
        if (at.count == 2)
            broken = true;
        else
            at.edge[at.count++] = edges.size();
        edges.push_back(Edge{x0, y0, x1, y1});
    };
    // Parts of `a` not covered by `b`, both sorted and disjoint.
    const auto uncovered = [](const std::vector<Interval>& a, const std::vector<Interval>* b) {
        std::vector<Interval> out;
        std::size_t j = 0;
        for (const Interval& v : a) {
            int from = v.first;
            if (b != nullptr) {
                // Intervals of b that end before this one starts cannot matter to later ones
                // either, so j does not go back. The inner loop uses its own index because an
                // interval of b may reach into the next one of a.
                while (j < b->size() && (*b)[j].second <= from)
                    ++j;
                for (std::size_t k = j; k < b->size() && (*b)[k].first < v.second; ++k) {
                    // The part before the covering interval is free. For a = [0,10) and b = [3,5)
                    // this emits [0,3), and the rest [5,10) is added after the loop.
                    if ((*b)[k].first > from)
                        out.emplace_back(from, (*b)[k].first);
                    from = std::max(from, (*b)[k].second);
                }
            }
            if (from < v.second)
                out.emplace_back(from, v.second);
        }
        return out;
    };
    const int height = bottom - top;
    // Runs over grid lines, which are one more than the rows: line i has row i - 1 above it and
    // row i below. The first and last line have a row on one side only.
    for (int i = 0; i <= height; ++i) {
        const int y = top + i;
        const std::vector<Interval>* above = i > 0 ? &rows[static_cast<std::size_t>(i - 1)] : nullptr;
        const std::vector<Interval>* below = i < height ? &rows[static_cast<std::size_t>(i)] : nullptr;
        // The upper sides of cells with nothing above run rightwards, the lower sides leftwards.
        if (below != nullptr)
            for (const Interval& v : uncovered(*below, above))
                add(v.first, y, v.second, y);
        if (above != nullptr)
            for (const Interval& v : uncovered(*above, below))
                add(v.second, y, v.first, y);
        // Right sides run down, left sides up.
        if (below != nullptr)
            for (const Interval& v : *below) {
                // Vertical sides are added one row at a time, so straight walls consist of many
                // edges; the walk later keeps just the points where the direction changes.
                add(v.second, y, v.second, y + 1);
                add(v.first, y + 1, v.first, y);
            }
    }
    if (broken)
        return std::nullopt;
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    // At a corner two cells share alone, a ring turns right (round its own cell) unless that makes
    // it meet itself there; then it turns left, which splits it in two. GEOS's rings are simple
    // the same way, so both give the same rings.
    std::unordered_set<std::uint64_t> left_turns;
    std::vector<PointList> rings;
    // The shared corners each ring passes.
    std::vector<std::vector<std::uint64_t>> ring_corners;
    // Each pass traces all rings afresh, because a corner newly marked for a left turn changes
    // which edges belong to which ring.
    for (std::size_t pass = 0;; ++pass) {
        rings.clear();
        ring_corners.clear();
        bool again = false;
        std::vector<bool> used(edges.size(), false);
        for (std::size_t first = 0; first < edges.size(); ++first) {
            if (used[first])
                continue;
            PointList ring;
            std::vector<std::uint64_t> shared;
            std::size_t e = first;
            // Follows edges until it meets one already taken; for a properly closed ring that is
            // the edge it began with.
            while (!used[e]) {
                used[e] = true;
                const Edge& a = edges[e];
                const std::uint64_t at_key = key(a.x1, a.y1);
                const auto at = starts.find(at_key);
                // An edge that ends where none starts cannot be part of a closed ring.
                if (at == starts.end())
                    return std::nullopt;
                std::size_t next = at->second.edge[0];
                // With one outgoing edge there is no choice. With two, the direction of arrival
                // decides between them.
                if (at->second.count == 2) {
                    const int dx = sign(a.x1 - a.x0);
                    const int dy = sign(a.y1 - a.y0);
                    const bool left = left_turns.count(at_key) != 0;
                    // Right of (dx, dy) with rows counted down is (-dy, dx).
                    const int want_x = left ? dy : -dy;
                    const int want_y = left ? -dx : dx;
                    const Edge& b0 = edges[at->second.edge[0]];
                    next = (sign(b0.x1 - b0.x0) == want_x && sign(b0.y1 - b0.y0) == want_y)
                               ? at->second.edge[0]
                               : at->second.edge[1];
                    // Meeting a shared corner twice means the ring touches itself there. The
                    // corner is marked to turn left and the trace is repeated once this pass is
                    // done.
                    if (std::find(shared.begin(), shared.end(), at_key) != shared.end()) {
                        left_turns.insert(at_key);
                        again = true;
                    }
                    shared.push_back(at_key);
                }
                const Edge& b = edges[next];
                // Only the corners where the boundary turns.
                if ((a.x0 == a.x1) != (b.x0 == b.x1))
                    ring.push_back(Point{double(a.x1), double(a.y1)});
                e = next;
            }
            // Ending on another edge than the first means the walk ran into a ring traced earlier.
            // A closed ring of horizontal and vertical sides has at least four turns.
            if (e != first || ring.size() < 4)
                return std::nullopt;
            rings.push_back(std::move(ring));
            ring_corners.push_back(std::move(shared));
        }
        if (!again)
            break;
        // A corner that is already marked can request another pass again, so the number of passes
        // is capped to make sure the loop ends.
        if (pass > starts.size())
            return std::nullopt;
    }
    // Rings touching at shared corners in a loop cut the inside apart: the union sorts that out.
    std::vector<std::size_t> parent(rings.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const auto root = [&parent](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    // Remembers the first ring seen at each shared corner, so that a second ring there can be
    // linked to it.
    std::unordered_map<std::uint64_t, std::size_t> first_ring;
    for (std::size_t i = 0; i < rings.size(); ++i)
        for (const std::uint64_t corner : ring_corners[i]) {
            const auto [it, added] = first_ring.emplace(corner, i);
            if (added)
                continue;
            const std::size_t a = root(it->second);
            const std::size_t b = root(i);
            // No ring passes a corner twice once the passes are over, so equal roots mean two
            // rings that were already linked touch again, which closes a loop.
            if (a == b)
                return std::nullopt;
            parent[a] = b;
        }
    std::optional<PointList> shell;
    std::vector<PointList> holes;
    for (PointList& ring : rings) {
        // The sign tells outer rings from holes. The region lies on the right of its edges, so the
        // cell (0,0), (1,0), (1,1), (0,1) sums to +2, while a ring around a hole runs the other
        // way and comes out negative.
        double twice_area = 0.0;
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const Point& p = ring[k];
            const Point& q = ring[(k + 1) % ring.size()];
            twice_area += p.x * q.y - q.x * p.y;
        }
        if (twice_area > 0.0) {
            // A second outer ring: the region falls apart, which the union sorts out.
            if (shell)
                return std::nullopt;
            shell = std::move(ring);
        } else {
            holes.push_back(std::move(ring));
        }
    }
    if (!shell)
        return std::nullopt;
    // Skips the repair step that component_run_rect_shape applies.
    return unrepaired_polygon_shape(Polygon{std::move(*shell), std::move(holes)});
}

// ---- Raster room boundaries -----------------------------------------------------------------------

namespace {

// A part of the image with exclusive right and lower ends. It must lie inside the mask, because
// pixels are read after a test against the window alone.
struct Window
{
    int x0 = 0;
    int y0 = 0;
    int x1 = 0; // excluded
    int y1 = 0; // excluded
    bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Free pixels are the set ones, or with free_is_set false the unset ones.
template <class AnyMask>
std::optional<std::pair<int, int>> nearest_free_in(const AnyMask& mask, const Window& win, int sx, int sy,
                                                   int max_radius, bool free_is_set = true)
{
    // A free start pixel is its own answer, even when max_radius is 0.
    if (win.holds(sx, sy) && mask.at(sx, sy) == free_is_set)
        return std::pair{sx, sy};
    // Searches square rings of growing radius and returns the closest pixel of the first ring that
    // has a free one. The order is by ring first: a pixel at offset (5,5), squared distance 50, is
    // returned before one at (6,0), squared distance 36.
    for (int r = 1; r <= max_radius; ++r) {
        // Only the square's ring can hold a free pixel: the smaller squares had none.
        const int top = std::max(win.y0, sy - r);
        const int bottom = std::min(win.y1 - 1, sy + r);
        const int left = std::max(win.x0, sx - r);
        const int right = std::min(win.x1 - 1, sx + r);
        // The ring misses the window. The start may lie outside it, so a larger ring can still
        // reach in and the search goes on.
        if (top > bottom || left > right)
            continue;
        std::optional<std::pair<int, int>> best;
        long long best_d = 0;
        auto consider = [&](int x, int y) {
            if (mask.at(x, y) != free_is_set)
                return;
            const long long d = (long long)(x - sx) * (x - sx) + (long long)(y - sy) * (y - sy);
            // The strict comparison keeps the first pixel found on a tie, which is the upper one,
            // then the left one.
            if (!best || d < best_d) {
                best = std::pair{x, y};
                best_d = d;
            }
        };
        for (int y = top; y <= bottom; ++y) {
            // The ring's top and bottom rows are scanned in full, while the rows between
            // contribute just their two end columns.
            if (y == sy - r || y == sy + r) {
                for (int x = left; x <= right; ++x)
                    consider(x, y);
            } else {
                if (sx - r >= win.x0)
                    consider(sx - r, y);
                if (sx + r < win.x1)
                    consider(sx + r, y);
            }
        }
        if (best)
            return best;
    }
    return std::nullopt;
}

// Marks of the pixels a fill has reached, the size of the whole mask and shared by the fills of one
// call; each fill clears what it marked, so a fill costs what it covers, not the mask's size.
struct FillScratch
{
    // One byte per mask pixel, in row order. Between fills it is all zero.
    std::vector<std::uint8_t> seen;
    // The runs marked by the current fill, kept so that exactly those can be cleared.
    std::vector<PixelRun> marked;
};

// Collects the free pixels connected to (sx, sy) through shared sides and inside the window. A
// start outside the window or on an unset pixel, or a region larger than max_pixels, gives an
// empty component.
PixelComponent flood_fill_in(const Mask& mask, const Window& win, int sx, int sy, long long max_pixels,
                             FillScratch& scratch)
{
    PixelComponent out;
    if (!mask_usable(mask) || !win.holds(sx, sy) || !mask.at(sx, sy))
        return out;
    const std::size_t w = static_cast<std::size_t>(mask.width);
    if (scratch.seen.size() != mask.bits.size())
        scratch.seen.assign(mask.bits.size(), 0);
    auto seen = [&](int x, int y) -> std::uint8_t& {
        return scratch.seen[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
    };
    // The window is tested first, so neighbours outside it are refused before the mask or the
    // marks are read.
    auto free_at = [&](int x, int y) { return win.holds(x, y) && mask.at(x, y) && seen(x, y) == 0; };
    // Scanline walk: each seed grows into its whole run of the row, and the rows above and below are
    // seeded once per stretch of free pixels along the run; the region is the same as a pixel walk's.
    std::vector<std::pair<int, int>> seeds{{sx, sy}};
    long long count = 0;
    bool over = false;
    while (!seeds.empty() && !over) {
        const auto [x, y] = seeds.back();
        seeds.pop_back();
        // A pixel can be seeded from several runs, and an earlier seed may have filled its run by
        // now.
        if (!free_at(x, y))
            continue;
        int a = x;
        while (free_at(a - 1, y))
            --a;
        int b = x + 1;
        while (free_at(b, y))
            ++b;
        for (int i = a; i < b; ++i)
            seen(i, y) = 1;
        scratch.marked.push_back(PixelRun{y, a, b});
        out.runs.push_back(PixelRun{y, a, b});
        count += b - a;
        // Stops as soon as the limit is passed, so a leaking region does not cost a walk of the
        // whole page. The marks still have to be cleared below.
        if (count > max_pixels) {
            over = true;
            break;
        }
        for (const int ny : {y - 1, y + 1}) {
            bool in_stretch = false;
            for (int i = a; i < b; ++i) {
                const bool f = free_at(i, ny);
                // Seeds the first pixel of each stretch; filling it reaches the rest of the
                // stretch. A neighbour row 1 1 0 1 under the run gets two seeds.
                if (f && !in_stretch)
                    seeds.emplace_back(i, ny);
                in_stretch = f;
            }
        }
    }
    // Runs for refused regions too; marks left behind would block the next fill that uses this
    // scratch.
    for (const PixelRun& r : scratch.marked)
        std::fill(scratch.seen.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r.y) * w +
                                                                     static_cast<std::size_t>(r.x0)),
                  scratch.seen.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r.y) * w +
                                                                     static_cast<std::size_t>(r.x1)),
                  0);
    scratch.marked.clear();
    if (over)
        return {};
    // Runs were found in stack order, while component_row_span_polygon needs rows ascending.
    std::sort(out.runs.begin(), out.runs.end(),
              [](const PixelRun& p, const PixelRun& q) { return p.y < q.y || (p.y == q.y && p.x0 < q.x0); });
    out.pixels = count;
    return out;
}

Window whole(const Mask& mask)
{
    return Window{0, 0, mask.width, mask.height};
}

} // namespace

std::optional<std::pair<int, int>> nearest_free_pixel(const Mask& mask, int sx, int sy, int max_radius)
{
    if (!mask_usable(mask))
        return std::nullopt;
    return nearest_free_in(mask, whole(mask), sx, sy, max_radius);
}

// Brings its own scratch, so each call on a usable start allocates marks for the whole mask.
PixelComponent flood_fill_component(const Mask& mask, int sx, int sy, long long max_pixels)
{
    FillScratch scratch;
    return flood_fill_in(mask, whole(mask), sx, sy, max_pixels, scratch);
}

// Tells whether a component comes within the outer three pixels of a crop. For width 100 these are
// columns 0 to 2 and 97 to 99. Empty runs are ignored.
bool component_touches_crop_border(const PixelComponent& component, int width, int height)
{
    for (const PixelRun& r : component.runs) {
        if (r.x1 <= r.x0)
            continue;
        if (r.x0 <= 2 || r.y <= 2 || r.x1 - 1 >= width - 3 || r.y >= height - 3)
            return true;
    }
    return false;
}

namespace {

// The outlines by label index, in label order.
std::vector<std::pair<std::size_t, PointList>>
room_outlines_at_pixel_scale(const QImage& raster, const std::vector<RoomLabel>& labels, double pxpm)
{
    std::vector<std::pair<std::size_t, PointList>> result;
    // Written as a negated comparison so that NaN is refused as well as zero and negative scales.
    if (labels.empty() || !(pxpm > 0.0) || !std::isfinite(pxpm))
        return result;
    try {
        const std::optional<QImage> rgb = pixmap_to_array(raster);
        if (!rgb)
            return result;
        const int w = rgb->width();
        const int h = rgb->height();
        // Dark lines grown once for every label: by 2, 4 and 6 pixels, the free pixels being the
        // unset ones. Grey below 145 in integers: 299 r + 587 g + 114 b below 145000.
        std::vector<BitMask> planes =
            classify_raster(*rgb, 1, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
                // The weights add up to 1000, so the largest sum is 255000 and fits an int.
                return static_cast<std::uint8_t>(299 * r + 587 * g + 114 * b < 145000 ? 1 : 0);
            });
        if (planes.empty())
            return result;
        BitMask dark = std::move(planes.front());
        struct Job
        {
            // Stays false for labels whose area, position or window rules out a search; they keep
            // their place so that jobs and labels share an index.
            bool usable = false;
            Window win;
            int sx = 0, sy = 0;
            double expected = 0.0;
            int seed_radius = 0;
            long long max_pixels = 0;
            long long min_pixels = 0;
            // Every how many rows the outline takes a point.
            int step = 1;
            // The accepted outline with the smallest score over the three growth stages.
            std::optional<PointList> best;
            double best_score = 0.0;
        };
        std::vector<Job> jobs(labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const RoomLabel& label = labels[i];
            Job& job = jobs[i];
            if (!label.printed_area_m2 || !std::isfinite(*label.printed_area_m2))
                continue;
            job.expected = *label.printed_area_m2;
            if (!(job.expected > 0.0) || !std::isfinite(label.scene_center.x) ||
                !std::isfinite(label.scene_center.y))
                continue;
            const double cx = std::nearbyint(label.scene_center.x);
            const double cy = std::nearbyint(label.scene_center.y);
            // The range is tested as double, before the cast to int, where an out-of-range value
            // would be undefined.
            if (cx < 0 || cy < 0 || cx >= w || cy >= h)
                continue;
            job.sx = static_cast<int>(cx);
            job.sy = static_cast<int>(cy);
            // The side in pixels of a square with the printed area. The floor of 0.2 keeps tiny
            // areas from giving a useless window.
            const double span = std::sqrt(std::max(job.expected, 0.2)) * pxpm;
            // Reach is 1.9 sides, held between 2.2 and 14 metres. At 50 pixels per metre and 16
            // square metres the side is 200, so the reach is 380, between 110 and 700.
            const double reach = std::max(2.2 * pxpm, std::min(14.0 * pxpm, 1.9 * span));
            // Keeps the cast to int and the additions to sx and sy below from overflowing.
            if (!(reach < 1e9))
                continue;
            const int radius = static_cast<int>(reach);
            job.win = Window{std::max(0, job.sx - radius), std::max(0, job.sy - radius),
                             std::min(w, job.sx + radius + 1), std::min(h, job.sy + radius + 1)};
            if (job.win.x1 - job.win.x0 < 20 || job.win.y1 - job.win.y0 < 20)
                continue;
            job.seed_radius = std::max(14, static_cast<int>(0.55 * pxpm));
            // Four times the printed area in pixels, and at least 5000.
            const double cap = std::max(pxpm * pxpm * job.expected * 4.0, 5000.0);
            job.max_pixels = cap < 9e18 ? static_cast<long long>(cap) : static_cast<long long>(9e18);
            // One tenth of a square metre, but at least 80 pixels; at 50 pixels per metre this is
            // 250.
            job.min_pixels = std::max<long long>(80, static_cast<long long>(0.1 * pxpm * pxpm));
            // Larger scales sample fewer rows: 100 pixels per metre gives 2.5, cut to a step of 2.
            job.step = std::max(1, static_cast<int>(0.025 * pxpm));
            job.usable = true;
        }
        for (int stage = 0; stage < 3; ++stage) {
            // Grows the mask left by the previous stage, so the stages must run in this order.
            // Thicker lines close wider gaps in a room's boundary but also shrink the free region.
            grow_mask_8(dark, 2);
            // The 4-connected free regions of the whole page, once per growth. A fill from a seed
            // inside its window that stays 3 pixels clear of the window's edge is exactly the
            // region of the seed here; one that reaches the edge, or leaves the window, is refused
            // either way. So a region is tested by its size and bounds alone.
            const RunLabels free_runs = label_runs(dark, false, false);
            const std::size_t n = free_runs.runs.size();
            std::vector<long long> size(n, 0);
            // Left, top, right and bottom, all inclusive. The start values make the first run set
            // every side.
            std::vector<std::array<int, 4>> box(n, {INT_MAX, INT_MAX, INT_MIN, INT_MIN});
            for (std::size_t i = 0; i < n; ++i) {
                const PixelRun& r = free_runs.runs[i];
                const std::size_t root = static_cast<std::size_t>(free_runs.root[i]);
                size[root] += r.x1 - r.x0;
                std::array<int, 4>& b = box[root];
                b = {std::min(b[0], r.x0), std::min(b[1], r.y), std::max(b[2], r.x1 - 1),
                     std::max(b[3], r.y)};
            }
            for (Job& job : jobs) {
                if (!job.usable)
                    continue;
                // The start is searched anew at each stage, because the growth may have covered
                // the pixel used before.
                const std::optional<std::pair<int, int>> seed =
                    nearest_free_in(dark, job.win, job.sx, job.sy, job.seed_radius, false);
                if (!seed)
                    continue;
                const auto [x, y] = *seed;
                const auto first =
                    free_runs.runs.begin() +
                    static_cast<std::ptrdiff_t>(free_runs.row_start[static_cast<std::size_t>(y)]);
                const auto last =
                    free_runs.runs.begin() +
                    static_cast<std::ptrdiff_t>(free_runs.row_start[static_cast<std::size_t>(y) + 1]);
                // Finds the first run of the row that starts right of x; the run before it holds
                // the seed, which is a free pixel. With runs [2,5) and [8,12) and x = 9, the
                // search ends past both and the second is taken.
                const auto run =
                    std::upper_bound(first, last, x, [](int v, const PixelRun& r) { return v < r.x0; });
                if (run == first)
                    continue;
                const std::size_t root = static_cast<std::size_t>(
                    free_runs.root[static_cast<std::size_t>(run - 1 - free_runs.runs.begin())]);
                const long long pixels = size[root];
                const std::array<int, 4>& b = box[root];
                if (pixels > job.max_pixels || pixels < job.min_pixels)
                    continue;
                // The same three-pixel margin as in component_touches_crop_border, measured from
                // the window. A region that fails it is taken to reach beyond the room.
                if (b[0] <= job.win.x0 + 2 || b[1] <= job.win.y0 + 2 || b[2] >= job.win.x1 - 3 ||
                    b[3] >= job.win.y1 - 3)
                    continue;
                PixelComponent region;
                region.pixels = pixels;
                // The region's rows are known from its box, so just the runs of those rows are
                // searched.
                for (std::size_t r = free_runs.row_start[static_cast<std::size_t>(b[1])];
                     r < free_runs.row_start[static_cast<std::size_t>(b[3]) + 1]; ++r)
                    if (static_cast<std::size_t>(free_runs.root[r]) == root)
                        region.runs.push_back(free_runs.runs[r]);
                const PointList ring = component_row_span_polygon(region, 0.0, 0.0, job.step);
                if (ring.size() < 3)
                    continue;
                const std::optional<Shape> shape = valid_polygon_shape(ring);
                if (!shape || shape->is_empty() || !shape->is_valid())
                    continue;
                // Converts the outline's area from pixels to square metres. It is the area inside
                // the ring, so it includes gaps within rows that the region's pixel count leaves
                // out.
                const double area = std::abs(shape->area()) / (pxpm * pxpm);
                // Accepts 35 to 185 percent of the printed area; for 10 square metres that is 3.5
                // to 18.5.
                if (area < 0.35 * job.expected || area > 1.85 * job.expected)
                    continue;
                std::vector<Polygon> parts = shape->polygons();
                if (parts.empty())
                    continue;
                // The largest part (a region's ring is nearly always one).
                const Polygon* largest = &parts.front();
                if (parts.size() > 1)
                    for (const Polygon& part : parts)
                        if (std::abs(polygon_area(part)) > std::abs(polygon_area(*largest)))
                            largest = &part;
                PointList outline = remove_collinear_polygon_points(dedupe_polygon_points(largest->shell));
                if (outline.size() < 3)
                    continue;
                // The relative error of the area. Below one square metre the divisor stays 1, so
                // small rooms are not judged by inflated ratios.
                const double score = std::abs(area - job.expected) / std::max(job.expected, 1.0);
                // On equal scores the outline of the earlier, thinner growth stays.
                if (!job.best || score < job.best_score) {
                    job.best = std::move(outline);
                    job.best_score = score;
                }
            }
        }
        // Releases the packed mask, which is no longer needed for the results.
        dark = BitMask();
        std::vector<std::array<long long, 4>> taken;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            std::optional<PointList>& best = jobs[i].best;
            if (!best)
                continue;
            double min_x = best->front().x, min_y = best->front().y, max_x = min_x, max_y = min_y;
            for (const Point& p : *best) {
                min_x = std::min(min_x, p.x);
                min_y = std::min(min_y, p.y);
                max_x = std::max(max_x, p.x);
                max_y = std::max(max_y, p.y);
            }
            // Two labels inside one room end up with the same region. Outlines are compared by
            // their rounded bounding box, and the first label in order keeps it.
            const std::array<long long, 4> key{
                static_cast<long long>(std::nearbyint(min_x)), static_cast<long long>(std::nearbyint(min_y)),
                static_cast<long long>(std::nearbyint(max_x)), static_cast<long long>(std::nearbyint(max_y))};
            if (std::find(taken.begin(), taken.end(), key) != taken.end())
                continue;
            taken.push_back(key);
            result.emplace_back(i, std::move(*best));
        }
    } catch (const std::bad_alloc&) {
        // A raster too large for the masks: no outlines rather than a crash.
        result.clear();
    }
    return result;
}

} // namespace

// Shrinks by picking, for each target pixel, the source pixel under its centre, without blending
// colours. A bad size, an unusable raster or a failed allocation gives a null image.
QImage sample_raster_down(const QImage& raster, int width, int height)
{
    const std::optional<QImage> rgb = pixmap_to_array(raster);
    if (!rgb || width <= 0 || height <= 0)
        return {};
    QImage out(width, height, QImage::Format_RGB888);
    if (out.isNull())
        return {};
    const double fx = double(rgb->width()) / width;
    const double fy = double(rgb->height()) / height;
    std::vector<int> columns(static_cast<std::size_t>(width));
    // Source columns are worked out once for all rows. From width 10 to 4 the factor is 2.5, and x
    // = 1 gives 1.5 * 2.5 = 3.75, so column 3. The minimum guards against rounding past the last
    // column.
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] = std::min(rgb->width() - 1, static_cast<int>((x + 0.5) * fx));
    for (int y = 0; y < height; ++y) {
        const uchar* src = rgb->constScanLine(std::min(rgb->height() - 1, static_cast<int>((y + 0.5) * fy)));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int sx = columns[static_cast<std::size_t>(x)];
            dst[3 * x] = src[3 * sx];
            dst[3 * x + 1] = src[3 * sx + 1];
            dst[3 * x + 2] = src[3 * sx + 2];
        }
    }
    return out;
}

// Searches at full size while the raster stays within pixel_cap; a cap of zero or less turns the
// limit off. A larger raster is searched in a reduced copy, and the outlines are scaled back to
// the given coordinates.
std::vector<RasterRoomOutline> detect_room_polygons_by_raster_boundaries(const QImage& raster,
                                                                         const std::vector<RoomLabel>& labels,
                                                                         double pxpm, long long pixel_cap)
{
    std::vector<RasterRoomOutline> result;
    // Multiplied as long long, since the pixel count of a large raster can exceed an int.
    const long long pixels = static_cast<long long>(raster.width()) * raster.height();
    if (pixel_cap <= 0 || pixels <= pixel_cap || labels.empty() || !(pxpm > 0.0) || !std::isfinite(pxpm)) {
        for (auto& [i, outline] : room_outlines_at_pixel_scale(raster, labels, pxpm))
            result.push_back(RasterRoomOutline{labels[i], std::move(outline)});
        return result;
    }
    try {
        // The square root spreads the reduction over both sides. A 4000 by 1000 raster with a cap
        // of 1000000 gives 0.5, hence 2000 by 500.
        const double f = std::sqrt(static_cast<double>(pixel_cap) / static_cast<double>(pixels));
        const int w = std::max(1, static_cast<int>(std::floor(raster.width() * f)));
        const int h = std::max(1, static_cast<int>(std::floor(raster.height() * f)));
        const QImage small = sample_raster_down(raster, w, h);
        if (small.isNull())
            return result;
        // Taken from the rounded sizes and not from f, so that labels map onto the reduced copy
        // and outlines map back by the exact ratio of each axis.
        const double zx = double(w) / raster.width();
        const double zy = double(h) / raster.height();
        // A copy is scaled, so the caller's labels stay untouched and can be returned as given.
        std::vector<RoomLabel> scaled = labels;
        for (RoomLabel& label : scaled)
            label.scene_center = {label.scene_center.x * zx, label.scene_center.y * zy};
        // Back to scene units, each outline with its label as it was given.
        for (auto& [i, outline] : room_outlines_at_pixel_scale(small, scaled, pxpm * zx)) {
            for (Point& p : outline)
                p = {p.x / zx, p.y / zy};
            result.push_back(RasterRoomOutline{labels[i], std::move(outline)});
        }
    } catch (const std::bad_alloc&) {
        // Drops outlines gathered before the memory ran out, so a partial result is not returned.
        result.clear();
    }
    return result;
}

} // namespace kelvoran
