#pragma once
// Areas found on the rendered page instead of in its vector drawings: the sampled texture, the
// raster fall-back of the vector fill route and the hatch match. One routine serves all three; a
// route is a set of parameters (colours and tolerances, mask passes, component limits, outline and
// coverage tests). It runs on a worker thread: it reads only its inputs, keeps nothing and touches
// no window state, and it returns candidate outlines that the caller commits.
//
// Entry point:
//
//   RasterAreaResult raster_area_candidates(const RasterAreaInput& input);
//
// Inputs (RasterAreaInput):
//   route           which of the three parameter sets;
//   raster          the page raster, RGB888 (the cached page colour array); it is not changed;
//   raster_zoom     raster pixels per scene unit: 1.0 for the page colour array (one pixel per scene
//                   unit), less when the caller rendered the page smaller (raster_area_zoom_within_cap);
//   pxpm            the PDF's scale in scene units per metre (0 or less: no candidates);
//   profile_colors  the sample texture route: the sample profile's colours with their coverage;
//   styles          the fill and hatch routes: the chosen area vector styles (normalised);
//   exclusion       the existing Area, Roof, Facade and Volume outlines of the page, grown
//                   (auto_area_existing_exclusion_shape), in scene units; may be null;
//   pixel_cap       the largest raster the route works on: a larger one is sampled down to the largest
//                   zoom within the cap, thresholds and pixel counts taken at that zoom's scale;
//   cancelled       polled between steps and components; true stops the route with no candidates.
// Result (RasterAreaResult):
//   outlines        candidate outlines in scene units, each 3 or more points, not closed, largest
//                   area first (only outer rings; holes are covered);
//   undo_label      the route's undo label for the commit;
//   components      components examined; zoom the zoom the route worked at (raster pixels per scene
//                   unit); cancelled when the route was stopped.

#include "kelvoran/auto/image_utils.h"
#include "kelvoran/auto/vector_utils.h"
#include "kelvoran/geometry/geometry_utils.h"

#include <QImage>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace kelvoran {

enum class RasterAreaRoute { SampleTexture, FillFallback, Hatch };

// The largest raster a route works on, in pixels: above an A0 sheet at one pixel per scene unit
// (about 35 Mpx), far below a 200-inch page (about 900 Mpx).
inline constexpr long long kRasterAreaPixelCap = kRasterPixelCap;

// Components of more runs than this are outlined by their row spans, not by a union of their run
// rectangles, which would take minutes for a region like the whole sheet of paper.
inline constexpr std::size_t kRasterAreaMaxRectRuns = 20'000;

// The zoom (raster pixels per scene unit, at most 1) at which a page of that size in scene units
// stays within the cap: 1.0 when it already does.
double raster_area_zoom_within_cap(double width_units, double height_units, long long pixel_cap = kRasterAreaPixelCap);

// One route's parameters at a scale s (raster pixels per metre).
struct RasterAreaParams
{
    // Sample texture: dark pixels (R, G and B under 55) leave the mask, the region they may grow
    // back into is the mask before that grown allowed_growth times, and the mask grows
    // mask_growth times inside it, isolated pixels dropped last.
    bool remove_dark = false;
    int allowed_growth = 0;
    int mask_growth = 0;
    // Fill fall-back: one growth over the 4 edge neighbours, then one shrink (a closing).
    bool closing_4 = false;
    // Hatch: growth over the 8 neighbours.
    int grow_8 = 0;
    long long min_pixels = 1;
    int component_limit = 0;
    int row_span_step = 1;
    // The hatch route outlines every component by its row spans; the others by their run rectangles.
    bool row_spans_only = false;
    double simplify_tolerance = 1.0;
    double min_area_m2 = 0.0;
    double max_area_m2 = 20000.0;
    double min_coverage = 0.0;
    // Skipped below min_bbox_coverage; below large_bbox_coverage when the area exceeds large_area_m2.
    double min_bbox_coverage = 0.0;
    double large_bbox_coverage = 0.0;
    double large_area_m2 = 0.0;
    // Each polygon part clipped on its own (texture, fill) or the shape as a whole (hatch).
    bool clip_parts = true;
    double piece_min_m2 = 0.0;
    bool piece_plausible = false;
    QString undo_label;
};

RasterAreaParams raster_area_params(RasterAreaRoute route, double s);

struct ReferenceColor
{
    ColorF color;
    double tolerance = 0.0;
};

// The route's reference colours with their tolerances: for the texture the first 12 profile
// colours not darker than 45 at their brightest and covering at least 0.25 % of the sample; for the
// fill fall-back the colours of the styles not of kind "hatch"; for the hatch route every style's.
std::vector<ReferenceColor> raster_area_reference_colors(RasterAreaRoute route,
                                                         const std::vector<std::pair<Rgb, double>>& profile_colors,
                                                         const std::vector<AreaVectorStyle>& styles);

// Set where the pixel lies within the tolerance of any of the colours.
Mask color_mask_any(const QImage& raster, const std::vector<ReferenceColor>& colors);

// The route's mask passes on a colour mask. The texture route needs the raster's dark pixels:
// given, or found in the raster.
void shape_raster_area_mask(Mask& mask, const QImage& raster, const RasterAreaParams& params,
                            const Mask* dark_pixels = nullptr);

struct RasterAreaInput
{
    RasterAreaRoute route = RasterAreaRoute::FillFallback;
    const QImage* raster = nullptr;
    double raster_zoom = 1.0;
    double pxpm = 0.0;
    std::vector<std::pair<Rgb, double>> profile_colors;
    std::vector<AreaVectorStyle> styles;
    const Shape* exclusion = nullptr;
    long long pixel_cap = kRasterAreaPixelCap;
    std::function<bool()> cancelled;
};

struct RasterAreaResult
{
    std::vector<PointList> outlines;
    QString undo_label;
    int components = 0;
    double zoom = 1.0;
    bool cancelled = false;
};

RasterAreaResult raster_area_candidates(const RasterAreaInput& input);

} // namespace kelvoran
