#include "kelvoran/earthworks/level_model.h"

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/earthwork_record.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <span>

namespace kelvoran {

namespace {

// Beyond this no page reaches, and the shape library takes no coordinate past it.
constexpr double kMaxCoordinate = 1e152;
// The nearest marks that stand in for the triangles when the triangulation failed.
constexpr std::size_t kNearestForTriples = 8;
// More marks than this on one hull edge are answered from those nearest to the point only.
constexpr std::size_t kMaxEdgeCandidates = 256;

bool usable(const LevelPoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.level) &&
           std::abs(p.x) <= kMaxCoordinate && std::abs(p.y) <= kMaxCoordinate;
}

double d2(double x, double y, const LevelPoint& p)
{
    const double dx = x - p.x;
    const double dy = y - p.y;
    return dx * dx + dy * dy;
}

struct PairHit
{
    double distance2 = 0.0;
    double level = 0.0;
};

// The point's projection onto the segment a-b with its parameter held to 0..1.
std::optional<PairHit> pair_hit(double x, double y, const LevelPoint& a, const LevelPoint& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    if (!(len2 > 1e-9) || !std::isfinite(len2))
        return std::nullopt;
    const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0);
    const double px = a.x + t * dx;
    const double py = a.y + t * dy;
    const double dist2 = (x - px) * (x - px) + (y - py) * (y - py);
    const double level = a.level + t * (b.level - a.level);
    if (!std::isfinite(dist2) || !std::isfinite(level))
        return std::nullopt;
    return PairHit{dist2, level};
}

// The nearest segment among the pairs of the listed marks (ascending indexes), the first pair
// winning a tie; the nearest listed mark when no pair has a length.
std::optional<double> pairs_level(double x, double y, const std::vector<LevelPoint>& points,
                                  const std::vector<int>& marks)
{
    if (marks.empty())
        return std::nullopt;
    if (marks.size() == 1)
        return points[static_cast<std::size_t>(marks.front())].level;
    std::optional<PairHit> best;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const LevelPoint& a = points[static_cast<std::size_t>(marks[i])];
        for (std::size_t j = i + 1; j < marks.size(); ++j) {
            const auto hit = pair_hit(x, y, a, points[static_cast<std::size_t>(marks[j])]);
            if (hit && (!best || hit->distance2 < best->distance2))
                best = hit;
        }
    }
    if (best)
        return best->level;
    std::optional<std::pair<double, double>> nearest;
    for (const int m : marks) {
        const double dist2 = d2(x, y, points[static_cast<std::size_t>(m)]);
        if (!nearest || dist2 < nearest->first)
            nearest = std::pair{dist2, points[static_cast<std::size_t>(m)].level};
    }
    return nearest ? std::optional<double>(nearest->second) : std::nullopt;
}

struct Candidate
{
    std::array<int, 3> corners;
};

// Step 5 of the interpolation: of the triangles holding the point, in the order given, the level
// of the one whose farthest corner is nearest; the first wins a tie. triangle(i) gives the i-th of
// count triangles.
template <class TriangleAt>
std::optional<double> smallest_span_level_of(double x, double y, const std::vector<LevelPoint>& points,
                                             std::size_t count, TriangleAt&& triangle)
{
    std::optional<std::pair<double, double>> best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::array<int, 3>& t = triangle(i);
        const LevelPoint& a = points[static_cast<std::size_t>(t[0])];
        const LevelPoint& b = points[static_cast<std::size_t>(t[1])];
        const LevelPoint& c = points[static_cast<std::size_t>(t[2])];
        const std::optional<double> level = earthwork_barycentric_level(x, y, a, b, c);
        if (!level)
            continue;
        const double span = std::sqrt(std::max({d2(x, y, a), d2(x, y, b), d2(x, y, c)}));
        if (!best || span < best->first)
            best = std::pair{span, *level};
    }
    return best ? std::optional<double>(best->second) : std::nullopt;
}

template <class Triangles>
std::optional<double> smallest_span_level(double x, double y, const std::vector<LevelPoint>& points,
                                          const Triangles& triangles)
{
    return smallest_span_level_of(
        x, y, points, triangles.size(),
        [&triangles](std::size_t i) -> const std::array<int, 3>& { return triangles[i]; });
}

// The marks nearest to the point, equal distances in list order.
std::vector<int> nearest_marks(double x, double y, const std::vector<LevelPoint>& points, std::size_t count)
{
    std::vector<int> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    const auto closer = [&](int a, int b) {
        const double da = d2(x, y, points[static_cast<std::size_t>(a)]);
        const double db = d2(x, y, points[static_cast<std::size_t>(b)]);
        return da < db || (da == db && a < b);
    };
    if (order.size() > count) {
        std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                         closer);
        order.resize(count);
    }
    std::sort(order.begin(), order.end(), closer);
    return order;
}

std::vector<std::array<int, 3>> nearest_triples(double x, double y, const std::vector<LevelPoint>& points)
{
    const std::vector<int> near = nearest_marks(x, y, points, kNearestForTriples);
    std::vector<std::array<int, 3>> triples;
    for (std::size_t i = 0; i < near.size(); ++i)
        for (std::size_t j = i + 1; j < near.size(); ++j)
            for (std::size_t k = j + 1; k < near.size(); ++k)
                triples.push_back({near[i], near[j], near[k]});
    return triples;
}

std::optional<int> first_mark_within(double x, double y, const std::vector<LevelPoint>& points,
                                     double tolerance)
{
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (std::sqrt(d2(x, y, points[i])) <= tolerance)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

double cross(const LevelPoint& o, const LevelPoint& a, const LevelPoint& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

} // namespace

std::optional<std::pair<double, bool>> earthwork_mark_level(const EarthworkMeasurement& e)
{
    if (e.points.size() != 1)
        return std::nullopt;
    const bool existing = e.kind == QLatin1String("existing_level");
    if (!existing && e.kind != QLatin1String("planned_level"))
        return std::nullopt;
    const double level = existing ? e.existing_level : e.planned_level;
    if (!std::isfinite(level))
        return std::nullopt;
    return std::make_pair(level, existing);
}

std::vector<LevelRange> earthwork_level_ranges(const std::vector<EarthworkMeasurement>& earthworks)
{
    std::vector<std::pair<double, bool>> marks;
    for (const EarthworkMeasurement& e : earthworks) {
        if (const auto mark = earthwork_mark_level(e))
            marks.push_back(*mark);
    }
    std::vector<LevelRange> ranges;
    if (marks.empty())
        return ranges;
    double smallest = marks.front().first;
    double largest = smallest;
    for (const auto& [level, existing] : marks) {
        smallest = std::min(smallest, level);
        largest = std::max(largest, level);
    }
    const double lo = std::floor(2.0 * smallest) / 2.0;
    const double hi = std::ceil(2.0 * largest) / 2.0;
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return ranges;
    const double span = hi - lo;
    const double step = span <= 1.0 ? 0.1 : span > 5.0 ? 1.0 : 0.5;
    std::map<double, LevelRange> bins;
    for (const auto& [level, existing] : marks) {
        // The small allowance keeps a level on a range's start in that range, as stepping does.
        const double index = std::max(0.0, std::floor((level - lo) / step + 1e-9));
        auto it = bins.find(index);
        if (it == bins.end()) {
            const double start = lo + index * step;
            it = bins.emplace(index, LevelRange{start, start + step, 0, 0}).first;
        }
        ++(existing ? it->second.existing : it->second.planned);
    }
    ranges.reserve(bins.size());
    for (const auto& [index, range] : bins)
        ranges.push_back(range);
    return ranges;
}

LevelModel earthwork_build_level_model(const std::vector<LevelPoint>& points)
{
    LevelModel model;
    model.points.reserve(points.size());
    for (const LevelPoint& p : points) {
        if (usable(p))
            model.points.push_back(p);
    }
    if (model.points.size() < 3)
        return model;
    PointList plain;
    plain.reserve(model.points.size());
    for (const LevelPoint& p : model.points)
        plain.push_back({p.x, p.y});
    model.triangles = delaunay_triangles(plain);
    return model;
}

std::optional<double> earthwork_barycentric_level(double x, double y, const LevelPoint& a,
                                                  const LevelPoint& b, const LevelPoint& c)
{
    const double d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    if (!std::isfinite(d) || std::abs(d) < 1e-9)
        return std::nullopt;
    const double w1 = ((b.y - c.y) * (x - c.x) + (c.x - b.x) * (y - c.y)) / d;
    const double w2 = ((c.y - a.y) * (x - c.x) + (a.x - c.x) * (y - c.y)) / d;
    const double w3 = 1.0 - w1 - w2;
    if (!std::isfinite(w1) || !std::isfinite(w2) || !std::isfinite(w3))
        return std::nullopt;
    if (w1 < -1e-7 || w2 < -1e-7 || w3 < -1e-7)
        return std::nullopt;
    const double level = w1 * a.level + w2 * b.level + w3 * c.level;
    return std::isfinite(level) ? std::optional<double>(level) : std::nullopt;
}

std::optional<double> earthwork_segment_level(double x, double y, const std::vector<LevelPoint>& points)
{
    std::vector<int> all(points.size());
    std::iota(all.begin(), all.end(), 0);
    return pairs_level(x, y, points, all);
}

std::optional<double> earthwork_interpolate_level(double x, double y, const LevelModel& model)
{
    const std::vector<LevelPoint>& points = model.points;
    if (points.empty())
        return std::nullopt;
    if (points.size() <= 2)
        return earthwork_segment_level(x, y, points);
    if (const auto mark = first_mark_within(x, y, points, 1e-6))
        return points[static_cast<std::size_t>(*mark)].level;
    std::optional<double> level;
    if (!model.triangles.empty())
        level = smallest_span_level(x, y, points, model.triangles);
    else
        level = smallest_span_level(x, y, points, nearest_triples(x, y, points));
    if (level)
        return level;
    return earthwork_segment_level(x, y, points);
}

// ---------------------------------------------------------------------------------------------

int LevelIndex::Grid::col_of(double x) const
{
    const double c = std::floor((x - min_x) / cell);
    if (!(c >= 0.0))
        return 0;
    return c >= cols ? cols - 1 : static_cast<int>(c);
}

int LevelIndex::Grid::row_of(double y) const
{
    const double r = std::floor((y - min_y) / cell);
    if (!(r >= 0.0))
        return 0;
    return r >= rows ? rows - 1 : static_cast<int>(r);
}

LevelIndex::LevelIndex(LevelModel model)
    : model_(std::move(model))
{
    build_grids();
    build_hull();
}

namespace {

// A square grid over the marks' box with about `per_cell` entries to a cell.
template <class Grid> void size_grid(Grid& grid, const std::vector<LevelPoint>& points, std::size_t entries)
{
    double min_x = points.front().x;
    double max_x = min_x;
    double min_y = points.front().y;
    double max_y = min_y;
    for (const LevelPoint& p : points) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const int side =
        std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(entries) / 2.0))), 1, 1024);
    const double extent = std::max(max_x - min_x, max_y - min_y);
    grid.min_x = min_x;
    grid.min_y = min_y;
    grid.cell = std::isfinite(extent) && extent > 0.0 ? extent / side : 1.0;
    if (!(grid.cell > 0.0) || !std::isfinite(grid.cell))
        grid.cell = 1.0;
    grid.cols = std::clamp(static_cast<int>(std::ceil((max_x - min_x) / grid.cell)) + 1, 1, side + 1);
    grid.rows = std::clamp(static_cast<int>(std::ceil((max_y - min_y) / grid.cell)) + 1, 1, side + 1);
    grid.starts.assign(static_cast<std::size_t>(grid.cols) * static_cast<std::size_t>(grid.rows) + 1, 0);
    grid.entries.clear();
}

// Fills the grid's cells in two walks over the same entries: `visit(put)` calls put(cell, entry)
// for every entry of every cell, in the order the cells are to list them.
template <class Grid, class Visit> void fill_grid(Grid& grid, Visit&& visit)
{
    std::vector<std::size_t>& starts = grid.starts;
    visit([&starts](std::size_t cell, int) { ++starts[cell + 1]; });
    for (std::size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    grid.entries.assign(starts.back(), 0);
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    visit([&grid, &next](std::size_t cell, int entry) { grid.entries[next[cell]++] = entry; });
}

} // namespace

void LevelIndex::build_grids()
{
    const std::vector<LevelPoint>& points = model_.points;
    if (points.empty())
        return;
    size_grid(mark_grid_, points, points.size());
    std::vector<std::size_t> mark_cells(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        mark_cells[i] = mark_grid_.cell_of(mark_grid_.row_of(points[i].y), mark_grid_.col_of(points[i].x));
    fill_grid(mark_grid_, [&mark_cells](auto&& put) {
        for (std::size_t i = 0; i < mark_cells.size(); ++i)
            put(mark_cells[i], static_cast<int>(i));
    });
    if (model_.triangles.empty())
        return;
    // Finer than the marks' grid, about half a triangle to a cell: every sample of a volume scans
    // its cell's boxes, and fewer boxes there are most of a level-mode pit's time. What a sample
    // finds does not depend on it, each triangle being listed in every cell its box meets.
    size_grid(triangle_grid_, points, 4 * model_.triangles.size());
    triangle_boxes_.reserve(model_.triangles.size());
    // Each triangle's range of cells, found once for both walks of the fill.
    std::vector<std::array<int, 4>> spans;
    spans.reserve(model_.triangles.size());
    for (std::size_t t = 0; t < model_.triangles.size(); ++t) {
        const auto& tri = model_.triangles[t];
        const LevelPoint& a = points[static_cast<std::size_t>(tri[0])];
        const LevelPoint& b = points[static_cast<std::size_t>(tri[1])];
        const LevelPoint& c = points[static_cast<std::size_t>(tri[2])];
        double x0 = std::min({a.x, b.x, c.x});
        double x1 = std::max({a.x, b.x, c.x});
        double y0 = std::min({a.y, b.y, c.y});
        double y1 = std::max({a.y, b.y, c.y});
        // The containment test forgives a point just outside an edge; so must the box.
        const double slack = 1e-6 * std::max(x1 - x0, y1 - y0) + 1e-9;
        x0 -= slack;
        x1 += slack;
        y0 -= slack;
        y1 += slack;
        triangle_boxes_.push_back({x0, y0, x1, y1});
        spans.push_back({triangle_grid_.row_of(y0), triangle_grid_.row_of(y1), triangle_grid_.col_of(x0),
                         triangle_grid_.col_of(x1)});
    }
    fill_grid(triangle_grid_, [this, &spans](auto&& put) {
        for (std::size_t t = 0; t < spans.size(); ++t) {
            const auto& [r0, r1, c0, c1] = spans[t];
            for (int r = r0; r <= r1; ++r)
                for (int col = c0; col <= c1; ++col)
                    put(triangle_grid_.cell_of(r, col), static_cast<int>(t));
        }
    });
}

void LevelIndex::build_hull()
{
    const std::vector<LevelPoint>& points = model_.points;
    if (points.size() < 2)
        return;
    // By x, then y, then list order: one order, whatever the sort. The keys are sorted beside their
    // marks' indexes rather than looked up through them, which at 100,000 marks misses the cache.
    struct Key
    {
        double x;
        double y;
        int index;
    };
    std::vector<Key> keys(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        keys[i] = {points[i].x, points[i].y, static_cast<int>(i)};
    std::sort(keys.begin(), keys.end(), [](const Key& p, const Key& q) {
        return p.x < q.x || (p.x == q.x && (p.y < q.y || (p.y == q.y && p.index < q.index)));
    });
    std::vector<int> order(points.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].index;
    // Monotone chain over the corners, collinear marks dropped from the corner list.
    std::vector<int> hull(2 * order.size());
    std::size_t k = 0;
    for (const int i : order) {
        while (k >= 2 && cross(points[static_cast<std::size_t>(hull[k - 2])],
                               points[static_cast<std::size_t>(hull[k - 1])],
                               points[static_cast<std::size_t>(i)]) <= 0.0)
            --k;
        hull[k++] = i;
    }
    for (std::size_t n = order.size() - 1, lower = k + 1; n-- > 0;) {
        const int i = order[n];
        while (k >= lower && cross(points[static_cast<std::size_t>(hull[k - 2])],
                                   points[static_cast<std::size_t>(hull[k - 1])],
                                   points[static_cast<std::size_t>(i)]) <= 0.0)
            --k;
        hull[k++] = i;
    }
    hull.resize(k > 0 ? k - 1 : 0);
    std::vector<LevelPoint> corners;
    for (const int i : hull)
        corners.push_back(points[static_cast<std::size_t>(i)]);
    const LevelPoint& first = points[static_cast<std::size_t>(order.front())];
    const LevelPoint& last = points[static_cast<std::size_t>(order.back())];
    if (corners.size() < 3) {
        // All marks on one line (or at one place): the line between its ends is the whole hull.
        collinear_ = true;
        if (d2(first.x, first.y, last) > 0.0) {
            HullEdge edge{first, last, {}};
            edge.marks.resize(points.size());
            std::iota(edge.marks.begin(), edge.marks.end(), 0);
            hull_.push_back(std::move(edge));
        }
        return;
    }
    for (std::size_t e = 0; e < corners.size(); ++e) {
        HullEdge edge{corners[e], corners[(e + 1) % corners.size()], {}};
        const double len = std::sqrt(d2(edge.a.x, edge.a.y, edge.b));
        const double tolerance = 1e-9 * std::max(1.0, len);
        const int c0 = mark_grid_.col_of(std::min(edge.a.x, edge.b.x) - tolerance);
        const int c1 = mark_grid_.col_of(std::max(edge.a.x, edge.b.x) + tolerance);
        const int r0 = mark_grid_.row_of(std::min(edge.a.y, edge.b.y) - tolerance);
        const int r1 = mark_grid_.row_of(std::max(edge.a.y, edge.b.y) + tolerance);
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                const std::size_t cell = mark_grid_.cell_of(r, c);
                for (const int* m = mark_grid_.begin(cell); m != mark_grid_.end(cell); ++m) {
                    const LevelPoint& p = points[static_cast<std::size_t>(*m)];
                    if (point_to_segment_distance({p.x, p.y}, {edge.a.x, edge.a.y}, {edge.b.x, edge.b.y}) <=
                        tolerance)
                        edge.marks.push_back(*m);
                }
            }
        }
        std::sort(edge.marks.begin(), edge.marks.end());
        hull_.push_back(std::move(edge));
    }
}

std::optional<int> LevelIndex::mark_at(double x, double y) const
{
    if (mark_grid_.empty())
        return std::nullopt;
    std::optional<int> found;
    for (int r = mark_grid_.row_of(y - 1e-6); r <= mark_grid_.row_of(y + 1e-6); ++r)
        for (int c = mark_grid_.col_of(x - 1e-6); c <= mark_grid_.col_of(x + 1e-6); ++c) {
            const std::size_t cell = mark_grid_.cell_of(r, c);
            for (const int* m = mark_grid_.begin(cell); m != mark_grid_.end(cell); ++m) {
                const double dist2 = d2(x, y, model_.points[static_cast<std::size_t>(*m)]);
                // Far beyond the tolerance no root is needed to tell; near it the root decides.
                if (!(dist2 <= 4e-12))
                    continue;
                if (std::sqrt(dist2) <= 1e-6 && (!found || *m < *found))
                    found = *m;
            }
        }
    return found;
}

std::optional<double> LevelIndex::triangle_level(double x, double y) const
{
    if (triangle_grid_.empty())
        return std::nullopt;
    const std::size_t cell = triangle_grid_.cell_of(triangle_grid_.row_of(y), triangle_grid_.col_of(x));
    const auto bucket = std::span<const int>(triangle_grid_.begin(cell), triangle_grid_.end(cell));
    // Every sample of a volume asks here: the few boxes that hold the point are kept on the stack.
    constexpr std::size_t kInline = 32;
    std::array<int, kInline> inline_hits{};
    std::vector<int> more_hits;
    std::size_t count = 0;
    for (const int t : bucket) {
        const auto& box = triangle_boxes_[static_cast<std::size_t>(t)];
        if (!(x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3]))
            continue;
        if (count < kInline) {
            inline_hits[count] = t;
        } else {
            if (more_hits.empty())
                more_hits.assign(inline_hits.begin(), inline_hits.end());
            more_hits.push_back(t);
        }
        ++count;
    }
    int* hits = more_hits.empty() ? inline_hits.data() : more_hits.data();
    // The walk visits the triangles in their order, and the first wins a tie.
    std::sort(hits, hits + count);
    return smallest_span_level_of(x, y, model_.points, count,
                                  [this, hits](std::size_t i) -> const std::array<int, 3>& {
                                      return model_.triangles[static_cast<std::size_t>(hits[i])];
                                  });
}

std::optional<double> LevelIndex::pair_level(double x, double y, const std::vector<int>& marks) const
{
    return pairs_level(x, y, model_.points, marks);
}

std::optional<double> LevelIndex::nearest_marks_level(double x, double y, std::size_t count) const
{
    std::vector<int> near = nearest_marks(x, y, model_.points, count);
    std::sort(near.begin(), near.end());
    return pair_level(x, y, near);
}

// Beyond the hull the nearest of all segments passes through the hull's point nearest to the
// point; the segments that do lie along the hull edges through it, or end in a mark standing there
// (every such one ties, and the walk then takes the first pair, which starts at mark 0 when it can).
std::optional<double> LevelIndex::beyond_hull_level(double x, double y) const
{
    if (hull_.empty())
        return std::nullopt;
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> distance(hull_.size());
    for (std::size_t e = 0; e < hull_.size(); ++e) {
        distance[e] =
            point_to_segment_distance({x, y}, {hull_[e].a.x, hull_[e].a.y}, {hull_[e].b.x, hull_[e].b.y});
        best = std::min(best, distance[e]);
    }
    if (!std::isfinite(best))
        return std::nullopt;
    const double near_enough = best + 1e-9 * std::max(1.0, best);
    std::vector<int> candidates{0};
    for (std::size_t e = 0; e < hull_.size(); ++e) {
        if (distance[e] <= near_enough)
            candidates.insert(candidates.end(), hull_[e].marks.begin(), hull_[e].marks.end());
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.size() > kMaxEdgeCandidates) {
        // A long run of marks on one line: those nearest the point carry the nearest segments.
        const auto closer = [&](int a, int b) {
            return d2(x, y, model_.points[static_cast<std::size_t>(a)]) <
                   d2(x, y, model_.points[static_cast<std::size_t>(b)]);
        };
        std::nth_element(candidates.begin() + 1,
                         candidates.begin() + static_cast<std::ptrdiff_t>(kMaxEdgeCandidates),
                         candidates.end(), closer);
        candidates.resize(kMaxEdgeCandidates);
        std::sort(candidates.begin(), candidates.end());
    }
    return pair_level(x, y, candidates);
}

std::optional<double> LevelIndex::level_at(double x, double y) const
{
    const std::vector<LevelPoint>& points = model_.points;
    if (points.empty() || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    if (points.size() <= 2)
        return earthwork_segment_level(x, y, points);
    if (const auto mark = mark_at(x, y))
        return points[static_cast<std::size_t>(*mark)].level;
    std::optional<double> level;
    if (!model_.triangles.empty())
        level = triangle_level(x, y);
    else if (!collinear_)
        level = smallest_span_level(x, y, points, nearest_triples(x, y, points));
    if (level)
        return level;
    if (hull_.empty())
        return nearest_marks_level(x, y, 1);
    if (!collinear_) {
        bool outside = false;
        for (const HullEdge& edge : hull_) {
            if (cross(edge.a, edge.b, LevelPoint{x, y, 0.0}) < 0.0) {
                outside = true;
                break;
            }
        }
        // Inside the hull yet in no triangle: only rounding leaves such gaps; the nearest marks
        // answer there.
        if (!outside)
            return nearest_marks_level(x, y, 32);
    }
    return beyond_hull_level(x, y);
}

} // namespace kelvoran
