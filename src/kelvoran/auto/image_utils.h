#pragma once
// The raster side of the vector take-offs: a rendered page as RGB888 pixels, masks of a byte per
// pixel, the 8-connected components of a mask kept as runs per row (a large fill never becomes a
// list of millions of points), and two outlines of a component: the row-span ring and the union of
// rectangles grown from its runs.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/models.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvoran {

// The image as height x width x 3 bytes (red, green, blue; an alpha channel dropped); none for a
// null image or one that cannot be converted.
std::optional<QImage> pixmap_to_array(const QImage& image);

struct Mask
{
    int width = 0;
    int height = 0;
    // Row after row, non-zero meaning set.
    std::vector<std::uint8_t> bits;

    Mask() = default;
    Mask(int w, int h);
    bool at(int x, int y) const { return bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] != 0; }
    void set(int x, int y, bool on = true)
    {
        bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = on ? 1 : 0;
    }
};

// One maximal run of set pixels of a row: columns x0 up to x1, x1 excluded.
struct PixelRun
{
    int y = 0;
    int x0 = 0;
    int x1 = 0;
};

struct PixelComponent
{
    // By row from the top, left to right within a row; no pixel twice.
    std::vector<PixelRun> runs;
    long long pixels = 0;
};

struct ComponentOptions
{
    long long min_pixels = 1;
    std::optional<long long> max_pixels;
    // 0 or none: no limit; else the first that many accepted components.
    std::optional<int> limit;
};

// The 8-connected components of the mask's set pixels, ordered by their first pixel in row order.
// Components under min_pixels or over max_pixels are left out; the limit counts accepted ones.
std::vector<PixelComponent> connected_components(const Mask& mask, const ComponentOptions& options = {});

// The ring down the left edges of every step-th row (and the last) and back up the right edges,
// offset by (ox, oy), not closed; empty for an empty component or one of a single row.
PointList component_row_span_polygon(const PixelComponent& component, double ox, double oy, int simplify_step = 1);

// Rectangles grown down the rows from the runs, a run continuing the rectangle above it when their
// ends differ by at most 2 x merge_tolerance in all, united into one repaired shape; none for an
// empty component or a failure.
std::optional<Shape> component_run_rect_shape(const PixelComponent& component, int merge_tolerance = 1);

} // namespace kelvoran
