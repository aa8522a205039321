#include "kelvoran/quantities/quantity_cache.h"

#include "kelvoran/project/measurement_record.h"
#include "kelvoran/quantities/page_factors.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

const std::vector<std::size_t> kNoPositions;
const std::vector<IndexedWall> kNoWalls;

// Openings are bucketed in cells of this many scene units (a few metres at common scales).
constexpr double kOpeningCell = 256.0;

std::int64_t cell_coordinate(double v)
{
    // Coordinates far outside any drawing all fall into the outermost cells.
    const double c = std::floor(std::clamp(v, -1e12, 1e12) / kOpeningCell);
    return static_cast<std::int64_t>(c);
}

std::int64_t cell_key(std::int64_t x, std::int64_t y)
{
    return (x << 32) ^ (y & 0xffffffffLL);
}

// A wall whose box covers more cells than this is listed apart from the grid.
constexpr double kWideWallCells = 16.0;

// The cells from (x0, y0) to (x1, y1), in a double: far-flung coordinates would overflow the product.
double cells_between(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1)
{
    return static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1);
}

using Cells = std::unordered_map<std::int64_t, std::vector<std::size_t>>;

// Appends the entries of every cell the box touches. A box over more cells than the limit appends
// nothing and gives false: the caller's whole list is then the quicker answer.
bool append_cells_of_box(const Cells& cells, double min_x, double min_y, double max_x, double max_y,
                         double limit, std::vector<std::size_t>& out)
{
    const std::int64_t x0 = cell_coordinate(min_x), x1 = cell_coordinate(max_x);
    const std::int64_t y0 = cell_coordinate(min_y), y1 = cell_coordinate(max_y);
    if (cells_between(x0, y0, x1, y1) > limit)
        return false;
    for (std::int64_t x = x0; x <= x1; ++x) {
        for (std::int64_t y = y0; y <= y1; ++y) {
            const auto cell = cells.find(cell_key(x, y));
            if (cell != cells.end())
                out.insert(out.end(), cell->second.begin(), cell->second.end());
        }
    }
    return true;
}

} // namespace

MeasurementIndexKey measurement_index_key(const Measurement& m)
{
    MeasurementIndexKey key;
    key.id = m.id;
    key.item_idx = m.item_idx;
    key.pdf_path = m.pdf_path;
    key.page_index = m.page_index;
    key.wall = m.typ == QLatin1String("Wall");
    if (key.wall) {
        for (const Point& p : m.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            if (!key.wall_box) {
                key.min_x = key.max_x = p.x;
                key.min_y = key.max_y = p.y;
                key.wall_box = true;
            } else {
                key.min_x = std::min(key.min_x, p.x);
                key.max_x = std::max(key.max_x, p.x);
                key.min_y = std::min(key.min_y, p.y);
                key.max_y = std::max(key.max_y, p.y);
            }
        }
    }
    key.opening = !m.opening_kind.isEmpty();
    if (key.opening) {
        if (!m.points.empty() && std::isfinite(m.points.front().x) && std::isfinite(m.points.front().y)) {
            key.opening_cell = true;
            key.cell = cell_key(cell_coordinate(m.points.front().x), cell_coordinate(m.points.front().y));
        }
        if (m.opening_link_mid && *m.opening_link_mid >= 0)
            key.parent = m.opening_link_mid;
    }
    return key;
}

void MeasurementIndex::rebuild(const std::vector<Measurement>& measurements)
{
    by_id_.clear();
    walls_by_page_.clear();
    wall_cells_.clear();
    openings_by_page_.clear();
    opening_cells_.clear();
    openings_by_parent_.clear();
    by_item_.clear();
    keys_.clear();
    by_id_.reserve(measurements.size());
    keys_.reserve(measurements.size());
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        keys_.push_back(measurement_index_key(measurements[i]));
        const MeasurementIndexKey& key = keys_.back();
        by_id_.emplace(key.id, i);
        by_item_[key.item_idx].push_back(i);
        if (key.wall_box) {
            const QString page = page_factor_key(key.pdf_path, key.page_index);
            std::vector<IndexedWall>& walls = walls_by_page_[page];
            const std::size_t at = walls.size();
            walls.push_back(IndexedWall{i, key.min_x, key.min_y, key.max_x, key.max_y});
            WallCells& grid = wall_cells_[page];
            const std::int64_t x0 = cell_coordinate(key.min_x), x1 = cell_coordinate(key.max_x);
            const std::int64_t y0 = cell_coordinate(key.min_y), y1 = cell_coordinate(key.max_y);
            if (cells_between(x0, y0, x1, y1) > kWideWallCells) {
                grid.wide.push_back(at);
            } else {
                for (std::int64_t x = x0; x <= x1; ++x) {
                    for (std::int64_t y = y0; y <= y1; ++y)
                        grid.cells[cell_key(x, y)].push_back(at);
                }
            }
        }
        if (key.opening) {
            const QString page = page_factor_key(key.pdf_path, key.page_index);
            openings_by_page_[page].push_back(i);
            if (key.opening_cell)
                opening_cells_[page][key.cell].push_back(i);
            if (key.parent)
                openings_by_parent_[*key.parent].push_back(i);
        }
    }
    size_ = measurements.size();
}

bool MeasurementIndex::indexes(const std::vector<Measurement>& measurements) const
{
    if (measurements.size() != keys_.size())
        return false;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (!(measurement_index_key(measurements[i]) == keys_[i]))
            return false;
    }
    return true;
}

std::optional<std::size_t> MeasurementIndex::position_of(const std::vector<Measurement>& measurements,
                                                         int id) const
{
    const auto it = by_id_.find(id);
    if (it == by_id_.end() || it->second >= measurements.size() || measurements[it->second].id != id)
        return std::nullopt;
    return it->second;
}

const std::vector<IndexedWall>& MeasurementIndex::walls_on_page(const QString& page_key) const
{
    const auto it = walls_by_page_.find(page_key);
    return it == walls_by_page_.end() ? kNoWalls : it->second;
}

void MeasurementIndex::walls_near(const QString& page_key, double min_x, double min_y, double max_x,
                                  double max_y, std::vector<std::size_t>& out) const
{
    out.clear();
    const auto page = wall_cells_.find(page_key);
    if (page == wall_cells_.end())
        return;
    const std::size_t count = walls_on_page(page_key).size();
    out = page->second.wide;
    // A box over more cells than the page has walls is quicker served by all of them.
    if (!append_cells_of_box(page->second.cells, min_x, min_y, max_x, max_y, static_cast<double>(count),
                             out)) {
        out.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = i;
        return;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

const std::vector<std::size_t>& MeasurementIndex::openings_on_page(const QString& page_key) const
{
    const auto it = openings_by_page_.find(page_key);
    return it == openings_by_page_.end() ? kNoPositions : it->second;
}

void MeasurementIndex::openings_near(const QString& page_key, double min_x, double min_y, double max_x,
                                     double max_y, std::vector<std::size_t>& out) const
{
    out.clear();
    const auto page = opening_cells_.find(page_key);
    if (page == opening_cells_.end())
        return;
    // A huge box would visit more cells than the page has openings: take the page's list instead.
    if (!append_cells_of_box(page->second, min_x, min_y, max_x, max_y,
                             static_cast<double>(page->second.size()), out)) {
        out = openings_on_page(page_key);
        return;
    }
    std::sort(out.begin(), out.end());
}

const std::vector<std::size_t>& MeasurementIndex::openings_of_parent(int parent_id) const
{
    const auto it = openings_by_parent_.find(parent_id);
    return it == openings_by_parent_.end() ? kNoPositions : it->second;
}

const std::vector<std::size_t>& MeasurementIndex::measurements_of_item(int item_idx) const
{
    const auto it = by_item_.find(item_idx);
    return it == by_item_.end() ? kNoPositions : it->second;
}

const MeasurementIndex& QuantityCache::index_for(const std::vector<Measurement>& measurements)
{
    if (index_revision_ != measurements_revision || index_.indexed_size() != measurements.size()) {
        if (index_.indexed_size() != measurements.size() || !index_.indexes(measurements)) {
            index_.rebuild(measurements);
            ++index_builds_;
        }
        index_revision_ = measurements_revision;
    }
    return index_;
}

} // namespace kelvoran
