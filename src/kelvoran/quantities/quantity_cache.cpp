#include "kelvoran/quantities/quantity_cache.h"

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

} // namespace

void MeasurementIndex::rebuild(const std::vector<Measurement>& measurements)
{
    by_id_.clear();
    walls_by_page_.clear();
    openings_by_page_.clear();
    opening_cells_.clear();
    openings_by_parent_.clear();
    by_item_.clear();
    by_id_.reserve(measurements.size());
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& m = measurements[i];
        by_id_.emplace(m.id, i);
        by_item_[m.item_idx].push_back(i);
        if (m.typ == QLatin1String("Wall")) {
            IndexedWall wall{i, 0.0, 0.0, 0.0, 0.0};
            bool first = true;
            for (const Point& p : m.points) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y))
                    continue;
                if (first) {
                    wall.min_x = wall.max_x = p.x;
                    wall.min_y = wall.max_y = p.y;
                    first = false;
                } else {
                    wall.min_x = std::min(wall.min_x, p.x);
                    wall.max_x = std::max(wall.max_x, p.x);
                    wall.min_y = std::min(wall.min_y, p.y);
                    wall.max_y = std::max(wall.max_y, p.y);
                }
            }
            if (!first)
                walls_by_page_[page_factor_key(m.pdf_path, m.page_index)].push_back(wall);
        }
        if (!m.opening_kind.isEmpty()) {
            const QString page = page_factor_key(m.pdf_path, m.page_index);
            openings_by_page_[page].push_back(i);
            if (!m.points.empty() && std::isfinite(m.points.front().x) && std::isfinite(m.points.front().y)) {
                const Point& p = m.points.front();
                opening_cells_[page][cell_key(cell_coordinate(p.x), cell_coordinate(p.y))].push_back(i);
            }
            if (m.opening_link_mid && *m.opening_link_mid >= 0)
                openings_by_parent_[*m.opening_link_mid].push_back(i);
        }
    }
    size_ = measurements.size();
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
    const std::int64_t x0 = cell_coordinate(min_x), x1 = cell_coordinate(max_x);
    const std::int64_t y0 = cell_coordinate(min_y), y1 = cell_coordinate(max_y);
    // A huge box would visit more cells than the page has openings: take the page's list instead.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > static_cast<std::int64_t>(page->second.size())) {
        out = openings_on_page(page_key);
        return;
    }
    for (std::int64_t x = x0; x <= x1; ++x) {
        for (std::int64_t y = y0; y <= y1; ++y) {
            const auto cell = page->second.find(cell_key(x, y));
            if (cell != page->second.end())
                out.insert(out.end(), cell->second.begin(), cell->second.end());
        }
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
        index_.rebuild(measurements);
        index_revision_ = measurements_revision;
    }
    return index_;
}

} // namespace kelvoran
