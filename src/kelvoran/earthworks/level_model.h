#pragma once
// The level surface of one kind of level mark on one page: the marks, their Delaunay triangles,
// and the level at any point of the page (inside a triangle by its plane, beyond the marks along
// the nearest segment joining two of them).
//
// The plain functions answer by walking every triangle and every pair of marks; LevelIndex gives
// the same answers from an index (triangle boxes in a grid, the hull's edges for points beyond the
// marks), for the grids of thousands of cells a volume samples.

#include "kelvoran/project/earthwork_record.h"
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

struct LevelPoint
{
    double x = 0.0;
    double y = 0.0;
    double level = 0.0;
};

struct LevelModel
{
    std::vector<LevelPoint> points;
    std::vector<std::array<int, 3>> triangles;
};

// Marks with a coordinate or level that is not finite are left out.
LevelModel earthwork_build_level_model(const std::vector<LevelPoint>& points);

std::optional<double> earthwork_barycentric_level(double x, double y, const LevelPoint& a,
                                                  const LevelPoint& b, const LevelPoint& c);
std::optional<double> earthwork_segment_level(double x, double y, const std::vector<LevelPoint>& points);
std::optional<double> earthwork_interpolate_level(double x, double y, const LevelModel& model);

// One row of the level-range table: marks whose level lies in [start, end), in metres.
struct LevelRange
{
    double start = 0.0;
    double end = 0.0;
    int existing = 0;
    int planned = 0;
};

// The level of a height mark (one point, kind `existing_level` or `planned_level`) and whether it is
// an existing one; none for anything else and for a level that is no finite number.
std::optional<std::pair<double, bool>> earthwork_mark_level(const EarthworkMeasurement& earthwork);

// The level marks (one point, kind `existing_level` or `planned_level`) counted in ranges on a
// half-metre grid from the lowest to the highest level: 0.5 m ranges, 0.1 m when the levels span at
// most 1 m, 1 m above 5 m; ranges without a mark are left out. Marks whose level is no finite
// number are not counted. Each mark is put in its range directly, so far-apart levels cost no more
// than near ones.
std::vector<LevelRange> earthwork_level_ranges(const std::vector<EarthworkMeasurement>& earthworks);

class LevelIndex
{
public:
    explicit LevelIndex(LevelModel model);

    const LevelModel& model() const { return model_; }
    std::optional<double> level_at(double x, double y) const;

private:
    struct Grid
    {
        double min_x = 0.0;
        double min_y = 0.0;
        double cell = 1.0;
        int cols = 1;
        int rows = 1;
        // The entries of cell i are entries[starts[i]] up to entries[starts[i + 1]], in the order
        // they were put in: one array for all cells, not one per cell.
        std::vector<std::size_t> starts;
        std::vector<int> entries;
        bool empty() const { return starts.empty(); }
        std::size_t cell_of(int row, int col) const
        {
            return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                   static_cast<std::size_t>(col);
        }
        const int* begin(std::size_t cell) const { return entries.data() + starts[cell]; }
        const int* end(std::size_t cell) const { return entries.data() + starts[cell + 1]; }
        int col_of(double x) const;
        int row_of(double y) const;
    };
    struct HullEdge
    {
        LevelPoint a;
        LevelPoint b;
        // Marks lying on the edge, in list order.
        std::vector<int> marks;
    };

    void build_grids();
    void build_hull();
    std::optional<int> mark_at(double x, double y) const;
    std::optional<double> triangle_level(double x, double y) const;
    std::optional<double> beyond_hull_level(double x, double y) const;
    std::optional<double> nearest_marks_level(double x, double y, std::size_t count) const;
    std::optional<double> pair_level(double x, double y, const std::vector<int>& marks) const;

    LevelModel model_;
    Grid triangle_grid_;
    Grid mark_grid_;
    std::vector<std::array<double, 4>> triangle_boxes_;
    std::vector<HullEdge> hull_;
    bool collinear_ = false;
};

} // namespace kelvoran
