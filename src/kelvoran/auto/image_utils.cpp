#include "kelvoran/auto/image_utils.h"

#include <algorithm>
#include <cstdlib>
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

} // namespace kelvoran
