#include "kelvoran/auto/image_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>

namespace kelvoran {

std::optional<QImage> pixmap_to_array(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    try {
        QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
        if (rgb.isNull())
            return std::nullopt;
        return rgb;
    } catch (...) {
        return std::nullopt;
    }
}

Mask::Mask(int w, int h)
    : width(std::max(0, w))
    , height(std::max(0, h))
    , bits(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0)
{
}

namespace {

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

} // namespace

std::vector<PixelComponent> connected_components(const Mask& mask, const ComponentOptions& options)
{
    std::vector<PixelComponent> out;
    if (mask.width <= 0 || mask.height <= 0 ||
        mask.bits.size() < static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height))
        return out;
    // Runs of every row, then runs of neighbouring rows joined where they touch, corners included.
    std::vector<PixelRun> runs;
    std::vector<std::size_t> row_start(static_cast<std::size_t>(mask.height) + 1, 0);
    for (int y = 0; y < mask.height; ++y) {
        row_start[static_cast<std::size_t>(y)] = runs.size();
        int x = 0;
        while (x < mask.width) {
            if (!mask.at(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < mask.width && mask.at(x, y))
                ++x;
            runs.push_back(PixelRun{y, start, x});
        }
    }
    row_start[static_cast<std::size_t>(mask.height)] = runs.size();
    std::vector<int> parent(runs.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (int y = 1; y < mask.height; ++y) {
        std::size_t a = row_start[static_cast<std::size_t>(y) - 1];
        const std::size_t a_end = row_start[static_cast<std::size_t>(y)];
        std::size_t b = a_end;
        const std::size_t b_end = row_start[static_cast<std::size_t>(y) + 1];
        while (a < a_end && b < b_end) {
            const PixelRun& up = runs[a];
            const PixelRun& down = runs[b];
            // 8 neighbours: runs touch when they overlap after growing one by a pixel each side.
            if (up.x0 <= down.x1 && down.x0 <= up.x1)
                unite(parent, static_cast<int>(a), static_cast<int>(b));
            if (up.x1 < down.x1)
                ++a;
            else
                ++b;
        }
    }
    std::vector<int> slot(runs.size(), -1);
    std::vector<PixelComponent> all;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int root = find_root(parent, static_cast<int>(i));
        int& s = slot[static_cast<std::size_t>(root)];
        if (s < 0) {
            s = static_cast<int>(all.size());
            all.emplace_back();
        }
        PixelComponent& c = all[static_cast<std::size_t>(s)];
        c.runs.push_back(runs[i]);
        c.pixels += runs[i].x1 - runs[i].x0;
    }
    const int limit = options.limit.value_or(0);
    for (PixelComponent& c : all) {
        if (c.pixels < options.min_pixels)
            continue;
        if (options.max_pixels && c.pixels > *options.max_pixels)
            continue;
        out.push_back(std::move(c));
        if (limit > 0 && static_cast<int>(out.size()) >= limit)
            break;
    }
    return out;
}

PointList component_row_span_polygon(const PixelComponent& component, double ox, double oy, int simplify_step)
{
    // Leftmost and rightmost column of each row, rows ascending (runs come in row order).
    struct Span
    {
        int y;
        int left;
        int right;
    };
    std::vector<Span> rows;
    for (const PixelRun& run : component.runs) {
        if (run.x1 <= run.x0)
            continue;
        if (!rows.empty() && rows.back().y == run.y) {
            rows.back().left = std::min(rows.back().left, run.x0);
            rows.back().right = std::max(rows.back().right, run.x1 - 1);
        } else {
            rows.push_back(Span{run.y, run.x0, run.x1 - 1});
        }
    }
    if (rows.size() < 2)
        return {};
    const std::size_t step = static_cast<std::size_t>(std::max(1, simplify_step));
    std::vector<const Span*> sampled;
    for (std::size_t i = 0; i < rows.size(); i += step)
        sampled.push_back(&rows[i]);
    if (sampled.back() != &rows.back())
        sampled.push_back(&rows.back());
    PointList ring;
    ring.reserve(sampled.size() * 2);
    for (const Span* s : sampled)
        ring.push_back(Point{ox + s->left, oy + s->y});
    for (auto it = sampled.rbegin(); it != sampled.rend(); ++it)
        ring.push_back(Point{ox + (*it)->right + 1, oy + (*it)->y});
    return ring;
}

std::optional<Shape> component_run_rect_shape(const PixelComponent& component, int merge_tolerance)
{
    if (component.runs.empty())
        return std::nullopt;
    struct Rect
    {
        int x0, x1, y0, y1;
        bool continued = false;
    };
    std::vector<Rect> active;
    std::vector<Rect> closed;
    const int limit = 2 * merge_tolerance;
    std::size_t i = 0;
    const std::vector<PixelRun>& runs = component.runs;
    while (i < runs.size()) {
        const int y = runs[i].y;
        std::vector<std::pair<int, int>> row;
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
        std::vector<bool> used(active.size(), false);
        for (const auto& [start, end] : merged) {
            int best = -1;
            int best_score = 0;
            for (std::size_t k = 0; k < active.size(); ++k) {
                if (used[k] || active[k].y1 != y)
                    continue;
                const int score = std::abs(active[k].x0 - start) + std::abs(active[k].x1 - end);
                if (score > limit)
                    continue;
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
                r.x0 = std::min(r.x0, start);
                r.x1 = std::max(r.x1, end);
                r.y1 = y + 1;
                next.push_back(r);
            }
        }
        for (std::size_t k = 0; k < active.size(); ++k)
            if (!used[k])
                closed.push_back(active[k]);
        active = std::move(next);
    }
    closed.insert(closed.end(), active.begin(), active.end());
    std::vector<Shape> shapes;
    for (const Rect& r : closed) {
        if (r.x1 <= r.x0 || r.y1 <= r.y0)
            continue;
        std::optional<Shape> s = valid_polygon_shape(PointList{
            Point{double(r.x0), double(r.y0)}, Point{double(r.x1), double(r.y0)}, Point{double(r.x1), double(r.y1)},
            Point{double(r.x0), double(r.y1)}});
        if (s)
            shapes.push_back(std::move(*s));
    }
    if (shapes.empty())
        return std::nullopt;
    if (shapes.size() == 1)
        return repaired_shape(shapes.front());
    std::optional<Shape> joined = unary_union(shapes);
    if (!joined || joined->is_empty())
        return std::nullopt;
    return repaired_shape(*joined);
}

// ---- Whole-mask neighbourhood passes ------------------------------------------------------------

namespace {

bool mask_usable(const Mask& mask)
{
    return mask.width > 0 && mask.height > 0 &&
           mask.bits.size() >= static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height);
}

std::uint8_t* row_of(Mask& mask, int y)
{
    return mask.bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width);
}

// Rewrites every pixel from its 4-neighbourhood in the mask as it was before the pass; the rows
// above and below are kept as they were in two row buffers, so the pass needs no copy of the mask.
template <class Rule>
void cross_pass(Mask& mask, Rule rule)
{
    if (!mask_usable(mask))
        return;
    const std::size_t w = static_cast<std::size_t>(mask.width);
    std::vector<std::uint8_t> above(w + 2, 0);
    std::vector<std::uint8_t> here(w + 2, 0);
    std::vector<std::uint8_t> below(w + 2, 0);
    std::copy(row_of(mask, 0), row_of(mask, 0) + w, here.begin() + 1);
    for (int y = 0; y < mask.height; ++y) {
        if (y + 1 < mask.height)
            std::copy(row_of(mask, y + 1), row_of(mask, y + 1) + w, below.begin() + 1);
        else
            std::fill(below.begin(), below.end(), 0);
        std::uint8_t* out = row_of(mask, y);
        for (std::size_t x = 0; x < w; ++x)
            out[x] = rule(here[x + 1] != 0, here[x] != 0, here[x + 2] != 0, above[x + 1] != 0, below[x + 1] != 0) ? 1 : 0;
        std::swap(above, here);
        std::swap(here, below);
    }
}

} // namespace

void grow_mask_8(Mask& mask, int times)
{
    if (times <= 0 || !mask_usable(mask))
        return;
    const int w = mask.width;
    const int h = mask.height;
    const int t = times;
    // Rows: a pixel is set when any pixel within t columns is; a running count slides along.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::uint8_t* src = row_of(mask, y);
        int count = 0;
        for (int x = 0; x <= std::min(t, w - 1); ++x)
            count += src[x] != 0;
        for (int x = 0; x < w; ++x) {
            row[static_cast<std::size_t>(x)] = count > 0 ? 1 : 0;
            if (x + t + 1 < w)
                count += src[x + t + 1] != 0;
            if (x - t >= 0)
                count -= src[x - t] != 0;
        }
        std::copy(row.begin(), row.end(), src);
    }
    // Columns: a count per column over the rows y - t .. y + t; the rows already rewritten are kept
    // as they were in a ring of t + 1 rows.
    std::vector<int> count(static_cast<std::size_t>(w), 0);
    for (int y = 0; y <= std::min(t, h - 1); ++y) {
        const std::uint8_t* src = row_of(mask, y);
        for (int x = 0; x < w; ++x)
            count[static_cast<std::size_t>(x)] += src[x] != 0;
    }
    const std::size_t slots = static_cast<std::size_t>(std::min(t, h - 1) + 1);
    std::vector<std::uint8_t> ring(slots * static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::uint8_t* src = row_of(mask, y);
        std::uint8_t* kept = ring.data() + (static_cast<std::size_t>(y) % slots) * static_cast<std::size_t>(w);
        std::copy(src, src + w, kept);
        for (int x = 0; x < w; ++x)
            src[x] = count[static_cast<std::size_t>(x)] > 0 ? 1 : 0;
        if (y + t + 1 < h) {
            const std::uint8_t* next = row_of(mask, y + t + 1);
            for (int x = 0; x < w; ++x)
                count[static_cast<std::size_t>(x)] += next[x] != 0;
        }
        if (y - t >= 0) {
            const std::uint8_t* old =
                ring.data() + (static_cast<std::size_t>(y - t) % slots) * static_cast<std::size_t>(w);
            for (int x = 0; x < w; ++x)
                count[static_cast<std::size_t>(x)] -= old[x] != 0;
        }
    }
}

void grow_mask_4(Mask& mask)
{
    cross_pass(mask, [](bool c, bool l, bool r, bool u, bool d) { return c || l || r || u || d; });
}

void shrink_mask_4(Mask& mask)
{
    cross_pass(mask, [](bool c, bool l, bool r, bool u, bool d) { return c && l && r && u && d; });
}

void drop_isolated_pixels_4(Mask& mask)
{
    cross_pass(mask, [](bool c, bool l, bool r, bool u, bool d) { return c && (l || r || u || d); });
}

void mask_and(Mask& a, const Mask& b)
{
    if (a.width != b.width || a.height != b.height || a.bits.size() != b.bits.size())
        return;
    for (std::size_t i = 0; i < a.bits.size(); ++i)
        a.bits[i] = (a.bits[i] != 0 && b.bits[i] != 0) ? 1 : 0;
}

void mask_and_not(Mask& a, const Mask& b)
{
    if (a.width != b.width || a.height != b.height || a.bits.size() != b.bits.size())
        return;
    for (std::size_t i = 0; i < a.bits.size(); ++i)
        a.bits[i] = (a.bits[i] != 0 && b.bits[i] == 0) ? 1 : 0;
}

long long mask_count(const Mask& mask)
{
    long long n = 0;
    for (const std::uint8_t b : mask.bits)
        n += b != 0;
    return n;
}

// ---- Colour tools ---------------------------------------------------------------------------------

namespace {

double median_of(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2.0;
}

double color_distance(const ColorF& a, const ColorF& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

std::vector<ColorF> prepare_reference_pixels(const QImage& patch)
{
    std::vector<ColorF> pixels;
    const std::optional<QImage> rgb = pixmap_to_array(patch);
    if (!rgb)
        return pixels;
    pixels.reserve(static_cast<std::size_t>(rgb->width()) * static_cast<std::size_t>(rgb->height()));
    for (int y = 0; y < rgb->height(); ++y) {
        const uchar* line = rgb->constScanLine(y);
        for (int x = 0; x < rgb->width(); ++x)
            pixels.push_back({double(line[3 * x]), double(line[3 * x + 1]), double(line[3 * x + 2])});
    }
    const ColorF white{255.0, 255.0, 255.0};
    std::vector<ColorF> coloured;
    std::copy_if(pixels.begin(), pixels.end(), std::back_inserter(coloured),
                 [&white](const ColorF& p) { return color_distance(p, white) > 5.0; });
    if (!coloured.empty())
        pixels = std::move(coloured);
    ColorF median{};
    for (std::size_t c = 0; c < 3; ++c) {
        std::vector<double> channel;
        channel.reserve(pixels.size());
        for (const ColorF& p : pixels)
            channel.push_back(p[c]);
        median[c] = median_of(std::move(channel));
    }
    if (pixels.size() <= 20)
        return pixels;
    std::vector<double> distances;
    distances.reserve(pixels.size());
    for (const ColorF& p : pixels)
        distances.push_back(color_distance(p, median));
    std::vector<double> sorted = distances;
    std::sort(sorted.begin(), sorted.end());
    // The 60th percentile, interpolated between the neighbouring ranks.
    const double rank = 0.6 * static_cast<double>(sorted.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(std::floor(rank));
    const std::size_t hi = std::min(sorted.size() - 1, lo + 1);
    const double limit = sorted[lo] + (sorted[hi] - sorted[lo]) * (rank - static_cast<double>(lo));
    std::vector<ColorF> kept;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (distances[i] <= limit)
            kept.push_back(pixels[i]);
    return kept;
}

double estimate_tolerance(const std::vector<ColorF>& pixels)
{
    if (pixels.empty())
        return 12.0;
    double deviation_sum = 0.0;
    double sum = 0.0;
    for (std::size_t c = 0; c < 3; ++c) {
        std::vector<double> channel;
        channel.reserve(pixels.size());
        for (const ColorF& p : pixels) {
            channel.push_back(p[c]);
            sum += p[c];
        }
        const double median = median_of(channel);
        for (double& v : channel)
            v = std::abs(v - median);
        deviation_sum += median_of(std::move(channel));
    }
    const double n = 3.0 * static_cast<double>(pixels.size());
    const double mean = sum / n;
    double squares = 0.0;
    for (const ColorF& p : pixels)
        for (const double v : p)
            squares += (v - mean) * (v - mean);
    const double spread = std::sqrt(squares / n);
    const double base = 6.0 * deviation_sum / 3.0;
    const double tolerance = base + 0.4 * spread;
    if (!std::isfinite(tolerance))
        return 60.0;
    return std::clamp(tolerance, 8.0, 60.0);
}

Mask color_mask(const QImage& image, const ColorF& color, double tolerance)
{
    const std::optional<QImage> rgb = pixmap_to_array(image);
    if (!rgb)
        return {};
    Mask mask(rgb->width(), rgb->height());
    if (!(tolerance >= 0.0))
        return mask;
    const double limit = tolerance * tolerance;
    for (int y = 0; y < rgb->height(); ++y) {
        const uchar* line = rgb->constScanLine(y);
        std::uint8_t* out = row_of(mask, y);
        for (int x = 0; x < rgb->width(); ++x) {
            const double dr = line[3 * x] - color[0];
            const double dg = line[3 * x + 1] - color[1];
            const double db = line[3 * x + 2] - color[2];
            out[x] = dr * dr + dg * dg + db * db <= limit ? 1 : 0;
        }
    }
    return mask;
}

bool component_has_point(const PixelComponent& component, int x, int y)
{
    return std::any_of(component.runs.begin(), component.runs.end(),
                       [x, y](const PixelRun& r) { return r.y == y && x >= r.x0 && x < r.x1; });
}

std::optional<Point> component_centroid(const PixelComponent& component)
{
    double sx = 0.0;
    double sy = 0.0;
    double n = 0.0;
    for (const PixelRun& r : component.runs) {
        if (r.x1 <= r.x0)
            continue;
        const double count = r.x1 - r.x0;
        sx += (static_cast<double>(r.x0) + static_cast<double>(r.x1 - 1)) * count / 2.0;
        sy += static_cast<double>(r.y) * count;
        n += count;
    }
    if (n <= 0.0)
        return std::nullopt;
    return Point{sx / n, sy / n};
}

PointList convex_hull(const PointList& points)
{
    PointList pts;
    pts.reserve(points.size());
    for (const Point& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y))
            pts.push_back(p);
    std::sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(std::unique(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    if (pts.size() <= 1)
        return pts;
    auto turn = [](const Point& o, const Point& a, const Point& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    PointList lower;
    for (const Point& p : pts) {
        while (lower.size() >= 2 && turn(lower[lower.size() - 2], lower.back(), p) <= 0.0)
            lower.pop_back();
        lower.push_back(p);
    }
    PointList upper;
    for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
        while (upper.size() >= 2 && turn(upper[upper.size() - 2], upper.back(), *it) <= 0.0)
            upper.pop_back();
        upper.push_back(*it);
    }
    lower.pop_back();
    upper.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

std::optional<PointList> component_to_polygon(const PixelComponent& component)
{
    long long pixels = 0;
    PointList ends;
    for (const PixelRun& r : component.runs) {
        if (r.x1 <= r.x0)
            continue;
        pixels += r.x1 - r.x0;
        // The hull of a run's pixels is that of its two end pixels.
        ends.push_back(Point{double(r.x0), double(r.y)});
        ends.push_back(Point{double(r.x1 - 1), double(r.y)});
    }
    if (pixels < 3)
        return std::nullopt;
    PointList hull = convex_hull(ends);
    if (hull.size() < 3)
        return std::nullopt;
    return hull;
}

// ---- Raster room boundaries -----------------------------------------------------------------------

namespace {

struct Window
{
    int x0 = 0;
    int y0 = 0;
    int x1 = 0; // excluded
    int y1 = 0; // excluded
    bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

std::optional<std::pair<int, int>> nearest_free_in(const Mask& mask, const Window& win, int sx, int sy, int max_radius)
{
    if (win.holds(sx, sy) && mask.at(sx, sy))
        return std::pair{sx, sy};
    for (int r = 1; r <= max_radius; ++r) {
        // Only the square's ring can hold a free pixel: the smaller squares had none.
        const int top = std::max(win.y0, sy - r);
        const int bottom = std::min(win.y1 - 1, sy + r);
        const int left = std::max(win.x0, sx - r);
        const int right = std::min(win.x1 - 1, sx + r);
        if (top > bottom || left > right)
            continue;
        std::optional<std::pair<int, int>> best;
        long long best_d = 0;
        auto consider = [&](int x, int y) {
            if (!mask.at(x, y))
                return;
            const long long d = (long long)(x - sx) * (x - sx) + (long long)(y - sy) * (y - sy);
            if (!best || d < best_d) {
                best = std::pair{x, y};
                best_d = d;
            }
        };
        for (int y = top; y <= bottom; ++y) {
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
    std::vector<std::uint8_t> seen;
    std::vector<PixelRun> marked;
};

PixelComponent flood_fill_in(const Mask& mask, const Window& win, int sx, int sy, long long max_pixels,
                             FillScratch& scratch)
{
    PixelComponent out;
    if (!mask_usable(mask) || !win.holds(sx, sy) || !mask.at(sx, sy))
        return out;
    const std::size_t w = static_cast<std::size_t>(mask.width);
    if (scratch.seen.size() != mask.bits.size())
        scratch.seen.assign(mask.bits.size(), 0);
    auto seen = [&](int x, int y) -> std::uint8_t& { return scratch.seen[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)]; };
    auto free_at = [&](int x, int y) { return win.holds(x, y) && mask.at(x, y) && seen(x, y) == 0; };
    // Scanline walk: each seed grows into its whole run of the row, and the rows above and below are
    // seeded once per stretch of free pixels along the run; the region is the same as a pixel walk's.
    std::vector<std::pair<int, int>> seeds{{sx, sy}};
    long long count = 0;
    bool over = false;
    while (!seeds.empty() && !over) {
        const auto [x, y] = seeds.back();
        seeds.pop_back();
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
        if (count > max_pixels) {
            over = true;
            break;
        }
        for (const int ny : {y - 1, y + 1}) {
            bool in_stretch = false;
            for (int i = a; i < b; ++i) {
                const bool f = free_at(i, ny);
                if (f && !in_stretch)
                    seeds.emplace_back(i, ny);
                in_stretch = f;
            }
        }
    }
    for (const PixelRun& r : scratch.marked)
        std::fill(scratch.seen.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r.y) * w + static_cast<std::size_t>(r.x0)),
                  scratch.seen.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r.y) * w + static_cast<std::size_t>(r.x1)), 0);
    scratch.marked.clear();
    if (over)
        return {};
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

PixelComponent flood_fill_component(const Mask& mask, int sx, int sy, long long max_pixels)
{
    FillScratch scratch;
    return flood_fill_in(mask, whole(mask), sx, sy, max_pixels, scratch);
}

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

std::vector<RasterRoomOutline> detect_room_polygons_by_raster_boundaries(const QImage& raster,
                                                                         const std::vector<RoomLabel>& labels,
                                                                         double pxpm)
{
    std::vector<RasterRoomOutline> result;
    if (labels.empty() || !(pxpm > 0.0) || !std::isfinite(pxpm))
        return result;
    try {
        const std::optional<QImage> rgb = pixmap_to_array(raster);
        if (!rgb)
            return result;
        const int w = rgb->width();
        const int h = rgb->height();
        // Dark lines grown once for every label: by 2, 4 and 6 pixels, the free masks their complements.
        Mask dark(w, h);
        for (int y = 0; y < h; ++y) {
            const uchar* line = rgb->constScanLine(y);
            std::uint8_t* out = row_of(dark, y);
            for (int x = 0; x < w; ++x)
                out[x] = 0.299 * line[3 * x] + 0.587 * line[3 * x + 1] + 0.114 * line[3 * x + 2] < 145.0 ? 1 : 0;
        }
        std::vector<Mask> free_masks;
        for (int stage = 0; stage < 3; ++stage) {
            grow_mask_8(dark, 2);
            Mask free_mask(w, h);
            for (std::size_t i = 0; i < dark.bits.size(); ++i)
                free_mask.bits[i] = dark.bits[i] == 0 ? 1 : 0;
            free_masks.push_back(std::move(free_mask));
        }
        dark = Mask();
        FillScratch scratch;
        std::vector<std::array<long long, 4>> taken;
        for (const RoomLabel& label : labels) {
            if (!label.printed_area_m2 || !std::isfinite(*label.printed_area_m2))
                continue;
            const double expected = *label.printed_area_m2;
            if (!(expected > 0.0) || !std::isfinite(label.scene_center.x) || !std::isfinite(label.scene_center.y))
                continue;
            const double cx = std::nearbyint(label.scene_center.x);
            const double cy = std::nearbyint(label.scene_center.y);
            if (cx < 0 || cy < 0 || cx >= w || cy >= h)
                continue;
            const int sx = static_cast<int>(cx);
            const int sy = static_cast<int>(cy);
            const double span = std::sqrt(std::max(expected, 0.2)) * pxpm;
            const double reach = std::max(2.2 * pxpm, std::min(14.0 * pxpm, 1.9 * span));
            if (!(reach < 1e9))
                continue;
            const int radius = static_cast<int>(reach);
            const Window win{std::max(0, sx - radius), std::max(0, sy - radius), std::min(w, sx + radius + 1),
                             std::min(h, sy + radius + 1)};
            const int crop_w = win.x1 - win.x0;
            const int crop_h = win.y1 - win.y0;
            if (crop_w < 20 || crop_h < 20)
                continue;
            const int seed_radius = std::max(14, static_cast<int>(0.55 * pxpm));
            const double cap = std::max(pxpm * pxpm * expected * 4.0, 5000.0);
            const long long max_pixels = cap < 9e18 ? static_cast<long long>(cap) : static_cast<long long>(9e18);
            const long long min_pixels = std::max<long long>(80, static_cast<long long>(0.1 * pxpm * pxpm));
            const int step = std::max(1, static_cast<int>(0.025 * pxpm));
            std::optional<PointList> best;
            double best_score = 0.0;
            for (const Mask& free_mask : free_masks) {
                const std::optional<std::pair<int, int>> seed = nearest_free_in(free_mask, win, sx, sy, seed_radius);
                if (!seed)
                    continue;
                PixelComponent region = flood_fill_in(free_mask, win, seed->first, seed->second, max_pixels, scratch);
                if (region.pixels < min_pixels)
                    continue;
                PixelComponent local = region;
                for (PixelRun& r : local.runs) {
                    r.y -= win.y0;
                    r.x0 -= win.x0;
                    r.x1 -= win.x0;
                }
                if (component_touches_crop_border(local, crop_w, crop_h))
                    continue;
                const PointList ring = component_row_span_polygon(region, 0.0, 0.0, step);
                if (ring.size() < 3)
                    continue;
                const std::optional<Shape> shape = valid_polygon_shape(ring);
                if (!shape || shape->is_empty() || !shape->is_valid())
                    continue;
                const double area = std::abs(shape->area()) / (pxpm * pxpm);
                if (area < 0.35 * expected || area > 1.85 * expected)
                    continue;
                std::vector<Polygon> parts = shape->polygons();
                if (parts.empty())
                    continue;
                const Polygon* largest = &parts.front();
                for (const Polygon& part : parts)
                    if (std::abs(polygon_area(part)) > std::abs(polygon_area(*largest)))
                        largest = &part;
                PointList outline = remove_collinear_polygon_points(dedupe_polygon_points(largest->shell));
                if (outline.size() < 3)
                    continue;
                const double score = std::abs(area - expected) / std::max(expected, 1.0);
                if (!best || score < best_score) {
                    best = std::move(outline);
                    best_score = score;
                }
            }
            if (!best)
                continue;
            double min_x = best->front().x, min_y = best->front().y, max_x = min_x, max_y = min_y;
            for (const Point& p : *best) {
                min_x = std::min(min_x, p.x);
                min_y = std::min(min_y, p.y);
                max_x = std::max(max_x, p.x);
                max_y = std::max(max_y, p.y);
            }
            const std::array<long long, 4> key{static_cast<long long>(std::nearbyint(min_x)),
                                               static_cast<long long>(std::nearbyint(min_y)),
                                               static_cast<long long>(std::nearbyint(max_x)),
                                               static_cast<long long>(std::nearbyint(max_y))};
            if (std::find(taken.begin(), taken.end(), key) != taken.end())
                continue;
            taken.push_back(key);
            result.push_back(RasterRoomOutline{label, std::move(*best)});
        }
    } catch (const std::bad_alloc&) {
        // A raster too large for the masks: no outlines rather than a crash.
        result.clear();
    }
    return result;
}

} // namespace kelvoran
