#pragma once
// What the quantity engine keeps between calls so that no step walks every measurement once per
// measurement: an index of the measurements by id, by item, by page (walls with their bounding
// boxes, openings) and by opening parent, valid for one revision of the measurement list, and the
// caches of one summary refresh pass.
//
// Whoever changes the measurements (adds, removes, moves, relinks, restores) bumps the revision;
// the window does so on every change notice of items, measurements and whole projects. As a guard
// against a forgotten bump, a list whose length differs from the indexed one is indexed again. A
// bumped revision over a list whose indexed fields are all as they were (an edit of values, names
// or modes) keeps the index: the comparison costs a fraction of the rebuild.

#include "kelvoran/project/record_values.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kelvoran {

struct IndexedWall
{
    std::size_t position = 0;
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

// What the index takes from one measurement.
struct MeasurementIndexKey
{
    int id = 0;
    int item_idx = -1;
    QString pdf_path;
    int page_index = 0;
    bool wall = false;
    // A wall with a finite point, and the box of its finite points.
    bool wall_box = false;
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
    bool opening = false;
    // An opening with a finite first point, and its grid cell.
    bool opening_cell = false;
    std::int64_t cell = 0;
    std::optional<int> parent;

    bool operator==(const MeasurementIndexKey&) const = default;
};

MeasurementIndexKey measurement_index_key(const Measurement& m);

class MeasurementIndex
{
public:
    void rebuild(const std::vector<Measurement>& measurements);
    // Whether the index was built over a list with these indexed fields.
    bool indexes(const std::vector<Measurement>& measurements) const;
    // The same for the record at one position below indexed_size().
    bool indexes_at(std::size_t position, const Measurement& measurement) const;

    // The position of the first measurement with the id, checked against the list.
    std::optional<std::size_t> position_of(const std::vector<Measurement>& measurements, int id) const;
    const std::vector<IndexedWall>& walls_on_page(const QString& page_key) const;
    // The positions in walls_on_page of the walls whose box may meet the box (a superset of those
    // that do), each once, in list order.
    void walls_near(const QString& page_key, double min_x, double min_y, double max_x, double max_y,
                    std::vector<std::size_t>& out) const;
    const std::vector<std::size_t>& openings_on_page(const QString& page_key) const;
    // The openings of the page whose first point lies in a grid cell that the box touches (a
    // superset of those inside the box), each once, in list order.
    void openings_near(const QString& page_key, double min_x, double min_y, double max_x, double max_y,
                       std::vector<std::size_t>& out) const;
    // Openings (with an opening kind) whose opening_link_mid is the id.
    const std::vector<std::size_t>& openings_of_parent(int parent_id) const;
    // How many of those have an id of their own (not the parent's), counted as the index is built:
    // a budget note states the count of every wall, and reading each opening's record for its id
    // costs a cache miss apiece on a large take-off.
    int other_openings_of_parent(int parent_id) const;
    const std::vector<std::size_t>& measurements_of_item(int item_idx) const;
    std::size_t indexed_size() const noexcept { return size_; }

private:
    std::unordered_map<int, std::size_t> by_id_;
    std::map<QString, std::vector<IndexedWall>> walls_by_page_;
    // Page key to the walls (positions in walls_by_page_) by the grid cells their boxes cover; a
    // wall covering many cells is listed apart and taken by every look-up.
    struct WallCells
    {
        std::unordered_map<std::int64_t, std::vector<std::size_t>> cells;
        std::vector<std::size_t> wide;
        // The same cells laid out as one table over the page's grid when that grid is not much
        // larger than what it holds (nx 0 when not): the cell (x0 + i, y0 + j) holds the entries
        // from start[i * ny + j] to start[i * ny + j + 1], so the cells of a column of a box are one
        // run, read without a look-up per cell in scattered nodes.
        std::int64_t x0 = 0;
        std::int64_t y0 = 0;
        std::int64_t nx = 0;
        std::int64_t ny = 0;
        std::vector<std::uint32_t> start;
        std::vector<std::size_t> entries;
    };
    std::map<QString, WallCells> wall_cells_;
    static void lay_out_table(WallCells& grid);
    // The walls of the cells the box touches, as append_cells_of_box gives them from the map.
    static bool append_walls_of_box(const WallCells& grid, double min_x, double min_y, double max_x,
                                    double max_y, double limit, std::vector<std::size_t>& out);
    std::map<QString, std::vector<std::size_t>> openings_by_page_;
    // Page key to grid cell (x, y packed) to the openings whose first point lies in it.
    std::map<QString, std::unordered_map<std::int64_t, std::vector<std::size_t>>> opening_cells_;
    std::unordered_map<int, std::vector<std::size_t>> openings_by_parent_;
    // other_openings_of_parent by parent id, from 0 to the table's size when the ids are dense
    // enough for a table, else in the map.
    std::vector<int> other_openings_by_id_;
    std::unordered_map<int, int> other_openings_by_parent_;
    std::unordered_map<int, std::vector<std::size_t>> by_item_;
    std::vector<MeasurementIndexKey> keys_;
    std::size_t size_ = 0;
};

// Exist only while one summary refresh pass runs.
// Whether ids from 0 to `highest` among `records` records are dense enough to be kept in a table by
// id rather than a map (a take-off's ids are mostly dense; a few far-off ones must not make it huge).
inline bool ids_fit_a_table(int highest, std::size_t records)
{
    return highest >= 0 && static_cast<std::size_t>(highest) < 4 * records + 1024;
}

struct QuantityPassCaches
{
    // Parent measurement id to the summed area of the openings linked to it.
    std::unordered_map<int, double> linked_opening_area;
    // Walls and facades with exclude_opening_links set.
    std::unordered_set<int> linked_opening_excluded;
    // By id from 0 to its size, the linked opening area the two above give (0 for an excluded
    // id); ids past it are asked of them. A take-off's ids are dense and its walls are asked in
    // list order, so one read of this table stands for two look-ups in scattered nodes. Empty
    // when the ids are too sparse for a table.
    std::vector<double> linked_opening_area_by_id;
    // Page key to its typical multiplier, asked once per page.
    std::map<QString, double> page_typical_factor;
    // By position in the measurement list, an area's (masonry, light) wall footprints, computed
    // once per pass (NaN where not yet): the context and the budget note of every sub-component
    // row ask for them. A table by position, not a map by record, as the areas are asked in list
    // order and a map's scattered nodes cost a cache miss each on a large take-off.
    std::vector<std::pair<double, double>> area_wall_footprint;
};

struct QuantityCache
{
    std::uint64_t measurements_revision = 0;
    void touch() noexcept { ++measurements_revision; }

    std::optional<QuantityPassCaches> pass;

    // The index for this list, rebuilt when the revision moved on and an indexed field changed, or
    // the length changed.
    const MeasurementIndex& index_for(const std::vector<Measurement>& measurements);
    // The same, handing every record to `visit` in list order on the walk that checks the index: a
    // pass that reads the whole list for caches of its own reads it once, as a large take-off does
    // not stay in the processor's caches from one walk to the next.
    // The list's type is the template's own so that the record need be complete only where this is
    // called: a compiler may check a template's other expressions where it is defined.
    template <class Visit, class List = std::vector<Measurement>>
    const MeasurementIndex& index_for(const List& measurements, Visit&& visit)
    {
        const bool check = index_revision_ != measurements_revision || index_.indexed_size() != measurements.size();
        bool same = index_.indexed_size() == measurements.size();
        for (std::size_t i = 0; i < measurements.size(); ++i) {
            visit(measurements[i]);
            if (check && same)
                same = index_.indexes_at(i, measurements[i]);
        }
        if (check)
            settle_index(measurements, same);
        return index_;
    }
    // How many times the index was built.
    std::uint64_t index_builds() const noexcept { return index_builds_; }

private:
    // After a check: rebuilds the index unless it held this list, and marks it current.
    void settle_index(const std::vector<Measurement>& measurements, bool held);

    MeasurementIndex index_;
    std::uint64_t index_revision_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t index_builds_ = 0;
};

} // namespace kelvoran
