#include "kelvoran/quantities/quantity_cache.h"

#include "kelvoran/quantities/page_factors.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

const std::vector<std::size_t> kNoPositions;
const std::vector<IndexedWall> kNoWalls;

} // namespace

void MeasurementIndex::rebuild(const std::vector<Measurement>& measurements)
{
    by_id_.clear();
    walls_by_page_.clear();
    openings_by_page_.clear();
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
            openings_by_page_[page_factor_key(m.pdf_path, m.page_index)].push_back(i);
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
