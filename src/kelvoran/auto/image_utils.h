#pragma once
// The raster side of the vector take-offs: a rendered page as RGB888 pixels, masks of a byte per
// pixel, the 8-connected components of a mask kept as runs per row (a large fill never becomes a
// list of millions of points), and two outlines of a component: the row-span ring and the union of
// rectangles grown from its runs.

#include "kelvoran/geometry/geometry_utils.h"

#include "kelvoran/auto/room_text.h"

#include <QImage>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

// The image as height x width x 3 bytes (red, green, blue; an alpha channel dropped); none for a
// null image or one that cannot be converted.
std::optional<QImage> pixmap_to_array(const QImage& image);

// Where the run of pixels of the colour at x ends on an RGB888 row of w pixels: the first pixel
// after x of another colour, or w. Four pixels are compared at a time while the run goes on.
std::size_t same_colour_run_end(const unsigned char* line, std::size_t x, std::size_t w);

struct Mask
{
    int width = 0;
    int height = 0;
    // Row after row, 1 meaning set and 0 clear (the passes below rely on those two values).
    std::vector<std::uint8_t> bits;

    Mask() = default;
    Mask(int w, int h);
    bool at(int x, int y) const
    {
        return bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)] != 0;
    }
    void set(int x, int y, bool on = true)
    {
        bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
            on ? 1 : 0;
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
PointList component_row_span_polygon(const PixelComponent& component, double ox, double oy,
                                     int simplify_step = 1);

// Rectangles grown down the rows from the runs, a run continuing the rectangle above it when their
// ends differ by at most 2 x merge_tolerance in all, united into one repaired shape; none for an
// empty component or a failure.
std::optional<Shape> component_run_rect_shape(const PixelComponent& component, int merge_tolerance = 1);

// The same region traced straight from those rectangles' cells into one polygon with holes, valid
// by construction; rings may touch at corners that cells share alone. None where the region falls
// apart, or where rings touching at corners close a loop and so cut its inside in two (the union
// above handles those).
std::optional<Shape> component_traced_rect_shape(const PixelComponent& component, int merge_tolerance = 1);

// ---- Whole-mask neighbourhood passes ------------------------------------------------------------
// Each works on the whole byte mask in place, outside the mask counting as unset; the 8-neighbour
// growth is two separable passes (a row pass, then a column pass) with a running count, so growing
// n times costs the same as growing once.

// Grown `times` times into all 8 neighbours (a chessboard distance of `times`).
void grow_mask_8(Mask& mask, int times);
// Grown once into the 4 edge neighbours.
void grow_mask_4(Mask& mask);
// Kept only where the pixel and its 4 edge neighbours are all set.
void shrink_mask_4(Mask& mask);
// Set pixels without any of their 4 edge neighbours set are dropped.
void drop_isolated_pixels_4(Mask& mask);
// a &= b and a &= !b, pixel by pixel; masks of different sizes leave a unchanged.
void mask_and(Mask& a, const Mask& b);
void mask_and_not(Mask& a, const Mask& b);
long long mask_count(const Mask& mask);

// ---- Bit-packed masks ------------------------------------------------------------------------------
// The same masks at a bit per pixel, 64 pixels a word, each row starting a new word: an A0 sheet's
// mask is 4.4 MB instead of 35 MB, and the neighbourhood passes work on 64 pixels at a time. The
// bits past the width in a row's last word are always clear.

struct BitMask
{
    int width = 0;
    int height = 0;
    std::size_t stride = 0; // words per row
    std::vector<std::uint64_t> words;

    BitMask() = default;
    BitMask(int w, int h);
    bool at(int x, int y) const
    {
        return ((words[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x >> 6)] >> (x & 63)) &
                1U) != 0;
    }
    void set(int x, int y, bool on = true)
    {
        std::uint64_t& word = words[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x >> 6)];
        const std::uint64_t bit = std::uint64_t{1} << (x & 63);
        word = on ? (word | bit) : (word & ~bit);
    }
    std::uint64_t* row(int y) { return words.data() + static_cast<std::size_t>(y) * stride; }
    const std::uint64_t* row(int y) const { return words.data() + static_cast<std::size_t>(y) * stride; }
};

BitMask pack_mask(const Mask& mask);
Mask unpack_mask(const BitMask& mask);

// The passes above, pixel for pixel the same, on packed masks.
void grow_mask_8(BitMask& mask, int times);
void grow_mask_4(BitMask& mask);
void shrink_mask_4(BitMask& mask);
void drop_isolated_pixels_4(BitMask& mask);
void mask_and(BitMask& a, const BitMask& b);
void mask_and_not(BitMask& a, const BitMask& b);
long long mask_count(const BitMask& mask);
std::vector<PixelComponent> connected_components(const BitMask& mask, const ComponentOptions& options = {});

// Every pixel of the raster (RGB888, converted when it is not) judged by its colour: the judge
// gives up to 8 answer bits and bit k of the answer sets the pixel in plane k. Each distinct colour
// is judged once (the answers are kept by colour), and stretches of one colour are written 64
// pixels at a time. No planes for a null raster.
std::vector<BitMask>
classify_raster(const QImage& raster, int planes,
                const std::function<std::uint8_t(std::uint8_t, std::uint8_t, std::uint8_t)>& judge);

// ---- Colour tools ---------------------------------------------------------------------------------

using ColorF = std::array<double, 3>;

// The pixels of a sample patch (RGB888) that stand for its colour: near-white pixels (within 5.0 of
// white) dropped unless all are, and with more than 20 left only those within the 60th percentile
// of the distance to the per-channel median colour.
std::vector<ColorF> prepare_reference_pixels(const QImage& patch);
// 6 x the mean median absolute deviation of the channels plus 0.4 x the spread of all values,
// clamped to 8..60; 12 without pixels.
double estimate_tolerance(const std::vector<ColorF>& pixels);
// Set where the pixel's RGB distance to the colour is at most the tolerance. The image is read as
// RGB888 (converted when it is not).
Mask color_mask(const QImage& image, const ColorF& color, double tolerance);
bool component_has_point(const PixelComponent& component, int x, int y);
// Mean column and row of the pixels; none for an empty component.
std::optional<Point> component_centroid(const PixelComponent& component);
// Andrew's monotone chain over the distinct points, collinear points left out; counter-clockwise in
// a y-up frame from the smallest point. Zero or one distinct point come back as they are.
PointList convex_hull(const PointList& points);
// The convex hull of the pixel positions; none for fewer than 3 pixels or a hull under 3 points.
std::optional<PointList> component_to_polygon(const PixelComponent& component);

// ---- Raster room boundaries -----------------------------------------------------------------------
// Around each label with a printed area, the enclosed light region of the page raster holding the
// label, accepted when its area is near the printed one.

// The free pixel nearest to (sx, sy) within the smallest square around it (up to max_radius) that
// holds one; the point itself when it is free. Free means set in the mask.
std::optional<std::pair<int, int>> nearest_free_pixel(const Mask& mask, int sx, int sy, int max_radius);
// The 4-connected free region of (sx, sy); empty when the start is not free or when the region holds
// more than max_pixels pixels.
PixelComponent flood_fill_component(const Mask& mask, int sx, int sy, long long max_pixels);
// Whether any pixel lies within 2 pixels of the edge of a width x height window.
bool component_touches_crop_border(const PixelComponent& component, int width, int height);

struct RasterRoomOutline
{
    RoomLabel label;
    PointList outline;
};
// The largest raster the raster tools work on, in pixels: above an A0 sheet at one pixel per scene
// unit (about 35 Mpx), far below a 200-inch page (about 900 Mpx).
inline constexpr long long kRasterPixelCap = 48'000'000;

// The raster sampled down by nearest pixel to the given size (RGB888); a null image on failure.
QImage sample_raster_down(const QImage& raster, int width, int height);

// The page raster is one pixel per scene unit (RGB888); pxpm is the scale in scene units per metre.
// The dark lines (grey under 145) are grown once per call, by 2, 4 and 6 pixels; each label tries the
// three free masks in that order within a window of about twice its room's size, and keeps the
// outline whose area is nearest its printed one (0.35x to 1.85x). A label whose outline an earlier
// label took gets none. Labels in their order; nothing for a missing raster or scale.
// A raster over the pixel cap is worked on sampled down to the largest zoom within it, its scale
// and the label centres taken at that zoom and the outlines mapped back to scene units.
std::vector<RasterRoomOutline>
detect_room_polygons_by_raster_boundaries(const QImage& raster, const std::vector<RoomLabel>& labels,
                                          double pxpm, long long pixel_cap = kRasterPixelCap);

} // namespace kelvoran
