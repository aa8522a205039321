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

// The (x, y) a key was made of: x from its high half, y's low 32 bits from its low half. Only a
// key whose cell_key is itself again stands for these coordinates.
std::pair<std::int64_t, std::int64_t> cell_of_key(std::int64_t key)
{
    return {key >> 32, static_cast<std::int32_t>(key & 0xffffffffLL)};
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

// A page's grid is laid out as a table when it has at most this many cells per entry (and a few
// thousand cells are always allowed): a plan's walls spread over the sheet, so the table stays
// near the size of the map it stands for.
constexpr double kTableCellsPerEntry = 64.0;
constexpr double kTableCellsAlways = 4096.0;

} // namespace

namespace {

// The wall fields of a key: whether the points hold a finite one, and the box of the finite ones.
void set_wall_box(const PointList& points, MeasurementIndexKey& key)
{
    for (const Point& p : points) {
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

// The opening fields of a key: the cell of a finite first point and the linked parent.
void set_opening_place(const Measurement& m, MeasurementIndexKey& key)
{
    if (!m.points.empty() && std::isfinite(m.points.front().x) && std::isfinite(m.points.front().y)) {
        key.opening_cell = true;
        key.cell = cell_key(cell_coordinate(m.points.front().x), cell_coordinate(m.points.front().y));
    }
    if (m.opening_link_mid && *m.opening_link_mid >= 0)
        key.parent = m.opening_link_mid;
}

// Whether the measurement gives this key, read in place: the check before a pass reads the whole
// list, so it copies no text and stops at the first field that differs.
bool gives_key(const Measurement& m, const MeasurementIndexKey& key)
{
    if (m.id != key.id || m.item_idx != key.item_idx || m.page_index != key.page_index)
        return false;
    const bool wall = m.typ == QLatin1String("Wall");
    const bool opening = !m.opening_kind.isEmpty();
    if (wall != key.wall || opening != key.opening)
        return false;
    // A key that is no wall's (or no opening's) holds those fields as they start.
    if (wall) {
        MeasurementIndexKey box;
        set_wall_box(m.points, box);
        if (box.wall_box != key.wall_box || box.min_x != key.min_x || box.max_x != key.max_x ||
            box.min_y != key.min_y || box.max_y != key.max_y)
            return false;
    }
    if (opening) {
        MeasurementIndexKey place;
        set_opening_place(m, place);
        if (place.opening_cell != key.opening_cell || place.cell != key.cell || place.parent != key.parent)
            return false;
    }
    return m.pdf_path == key.pdf_path;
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
    if (key.wall)
        set_wall_box(m.points, key);
    key.opening = !m.opening_kind.isEmpty();
    if (key.opening)
        set_opening_place(m, key);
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
    other_openings_by_id_.clear();
    other_openings_by_parent_.clear();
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
    for (auto& [page, grid] : wall_cells_)
        lay_out_table(grid);
    int highest = -1;
    for (const auto& [parent, openings] : openings_by_parent_)
        highest = std::max(highest, parent);
    const bool table = ids_fit_a_table(highest, measurements.size());
    if (table)
        other_openings_by_id_.assign(static_cast<std::size_t>(highest) + 1, 0);
    for (const auto& [parent, openings] : openings_by_parent_) {
        int others = 0;
        for (const std::size_t at : openings)
            others += keys_[at].id != parent ? 1 : 0;
        if (table && parent >= 0)
            other_openings_by_id_[static_cast<std::size_t>(parent)] = others;
        else
            other_openings_by_parent_[parent] = others;
    }
    size_ = measurements.size();
}

void MeasurementIndex::lay_out_table(WallCells& grid)
{
    grid.nx = grid.ny = 0;
    grid.start.clear();
    grid.entries.clear();
    if (grid.cells.empty())
        return;
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::size_t total = 0;
    bool first = true;
    for (const auto& [key, list] : grid.cells) {
        const auto [x, y] = cell_of_key(key);
        if (first) {
            x0 = x1 = x;
            y0 = y1 = y;
            first = false;
        } else {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        total += list.size();
    }
    const double cells = cells_between(x0, y0, x1, y1);
    if (cells > std::max(kTableCellsAlways, kTableCellsPerEntry * static_cast<double>(total)) ||
        total >= std::numeric_limits<std::uint32_t>::max())
        return;
    // Every cell key must come back from its coordinates, or the table would not be the map.
    for (const auto& [key, list] : grid.cells) {
        const auto [x, y] = cell_of_key(key);
        if (cell_key(x, y) != key)
            return;
    }
    grid.x0 = x0;
    grid.y0 = y0;
    grid.nx = x1 - x0 + 1;
    grid.ny = y1 - y0 + 1;
    const std::size_t count = static_cast<std::size_t>(grid.nx * grid.ny);
    std::vector<std::uint32_t> sizes(count, 0);
    for (const auto& [key, list] : grid.cells) {
        const auto [x, y] = cell_of_key(key);
        sizes[static_cast<std::size_t>((x - x0) * grid.ny + (y - y0))] =
            static_cast<std::uint32_t>(list.size());
    }
    grid.start.assign(count + 1, 0);
    for (std::size_t c = 0; c < count; ++c)
        grid.start[c + 1] = grid.start[c] + sizes[c];
    grid.entries.resize(total);
    for (const auto& [key, list] : grid.cells) {
        const auto [x, y] = cell_of_key(key);
        const std::size_t c = static_cast<std::size_t>((x - x0) * grid.ny + (y - y0));
        std::copy(list.begin(), list.end(), grid.entries.begin() + grid.start[c]);
    }
}

bool MeasurementIndex::append_walls_of_box(const WallCells& grid, double min_x, double min_y, double max_x,
                                           double max_y, double limit, std::vector<std::size_t>& out)
{
    if (grid.nx == 0)
        return append_cells_of_box(grid.cells, min_x, min_y, max_x, max_y, limit, out);
    const std::int64_t x0 = cell_coordinate(min_x), x1 = cell_coordinate(max_x);
    const std::int64_t y0 = cell_coordinate(min_y), y1 = cell_coordinate(max_y);
    if (cells_between(x0, y0, x1, y1) > limit)
        return false;
    // The box's cells within the table, in the order the map's walk takes them.
    const std::int64_t from_x = std::max(x0, grid.x0), to_x = std::min(x1, grid.x0 + grid.nx - 1);
    const std::int64_t from_y = std::max(y0, grid.y0), to_y = std::min(y1, grid.y0 + grid.ny - 1);
    if (from_x > to_x || from_y > to_y)
        return true;
    for (std::int64_t x = from_x; x <= to_x; ++x) {
        const std::size_t row = static_cast<std::size_t>((x - grid.x0) * grid.ny);
        const std::uint32_t begin = grid.start[row + static_cast<std::size_t>(from_y - grid.y0)];
        const std::uint32_t end = grid.start[row + static_cast<std::size_t>(to_y - grid.y0) + 1];
        out.insert(out.end(), grid.entries.begin() + begin, grid.entries.begin() + end);
    }
    return true;
}

bool MeasurementIndex::indexes_at(std::size_t position, const Measurement& measurement) const
{
    return position < keys_.size() && gives_key(measurement, keys_[position]);
}

bool MeasurementIndex::indexes(const std::vector<Measurement>& measurements) const
{
    if (measurements.size() != keys_.size())
        return false;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (!gives_key(measurements[i], keys_[i]))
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
    out.assign(page->second.wide.begin(), page->second.wide.end());
    // A box over more cells than the page has walls is quicker served by all of them.
    if (!append_walls_of_box(page->second, min_x, min_y, max_x, max_y, static_cast<double>(count), out)) {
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

int MeasurementIndex::other_openings_of_parent(int parent_id) const
{
    if (parent_id >= 0 && static_cast<std::size_t>(parent_id) < other_openings_by_id_.size())
        return other_openings_by_id_[static_cast<std::size_t>(parent_id)];
    const auto it = other_openings_by_parent_.find(parent_id);
    return it == other_openings_by_parent_.end() ? 0 : it->second;
}

const std::vector<std::size_t>& MeasurementIndex::measurements_of_item(int item_idx) const
{
    const auto it = by_item_.find(item_idx);
    return it == by_item_.end() ? kNoPositions : it->second;
}

const MeasurementIndex& QuantityCache::index_for(const std::vector<Measurement>& measurements)
{
    if (index_revision_ != measurements_revision || index_.indexed_size() != measurements.size())
        settle_index(measurements, index_.indexes(measurements));
    return index_;
}

void QuantityCache::settle_index(const std::vector<Measurement>& measurements, bool held)
{
    if (!held) {
        index_.rebuild(measurements);
        ++index_builds_;
    }
    index_revision_ = measurements_revision;
}

} // namespace kelvoran
