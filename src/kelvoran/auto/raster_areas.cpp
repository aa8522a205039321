/*
 * Finds area outlines in a page raster by colour. The route and the scale choose the thresholds
 * and reference colours; a single pass marks matching pixels, the mask is cleaned or thickened,
 * and its connected components are traced to shapes. Each shape is simplified and tested in raster
 * pixels, then scaled back to scene units, clipped to the free space and tested again. The result
 * lists the surviving outlines, largest first. Nothing is kept between calls, and a cancelled run
 * returns no outlines.
 */
#include "kelvoran/auto/raster_areas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kelvoran {

namespace {

// The clamp must come before the cast, since converting a double outside the range of int is
// undefined. Fractions are cut off, so 4.4 pixels count as 4.
int int_part(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(v, -2e9, 2e9));
}

// The bound of 9e18 stays below the largest 64-bit value, about 9.22e18, for the same reason as in
// int_part.
long long long_part(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<long long>(std::clamp(v, -9e18, 9e18));
}

// The largest channel decides, so a pure red of 255 counts as bright as white.
int brightest(const Rgb& c)
{
    return std::max({c.r, c.g, c.b});
}

bool cancelled(const RasterAreaInput& input)
{
    return input.cancelled && input.cancelled();
}

// The polygons of a shape with every coordinate scaled, each repaired on its own.
std::vector<Shape> scaled_parts(const Shape& shape, double fx, double fy)
{
    std::vector<Shape> out;
    if (fx == 1.0 && fy == 1.0)
        return shape_parts(shape);
    // Each polygon is taken by value because its rings are scaled in place. The repair may split
    // one polygon, so more parts can come out than went in.
    for (Polygon polygon : shape.polygons()) {
        auto scale = [fx, fy](PointList& ring) {
            for (Point& p : ring) {
                p.x *= fx;
                p.y *= fy;
            }
        };
        scale(polygon.shell);
        for (PointList& hole : polygon.holes)
            scale(hole);
        if (std::optional<Shape> s = valid_polygon_shape(polygon))
            for (Shape& part : shape_parts(*s))
                out.push_back(std::move(part));
    }
    return out;
}

} // namespace

double raster_area_zoom_within_cap(double width_units, double height_units, long long pixel_cap)
{
    // Written as negated comparisons so that a NaN size also ends here and leaves the zoom at 1.
    if (!(width_units > 0.0) || !(height_units > 0.0) || pixel_cap <= 0)
        return 1.0;
    const double pixels = width_units * height_units;
    if (!std::isfinite(pixels) || pixels <= static_cast<double>(pixel_cap))
        return std::isfinite(pixels) ? 1.0 : 0.0;
    // The root is taken because zoom acts on both sides. A page of 4000 x 1000 units with a cap of
    // 1000000 pixels gets 0.5, which makes 2000 x 500. A pixel product that overflows gives 0
    // above.
    return std::sqrt(static_cast<double>(pixel_cap) / pixels);
}

// Here s is pixels per metre, so lengths grow with s and pixel counts with s², which is one square
// metre. The fixed bounds keep the values usable on very small or large scales, and a bad s of 0
// yields the lower ones.
RasterAreaParams raster_area_params(RasterAreaRoute route, double s)
{
    if (!std::isfinite(s) || s < 0.0)
        s = 0.0;
    RasterAreaParams p;
    switch (route) {
    case RasterAreaRoute::SampleTexture:
        p.remove_dark = true;
        p.allowed_growth = std::max(2, std::min(5, int_part(s * 0.022)));
        p.mask_growth = std::max(1, std::min(3, int_part(s * 0.014)));
        p.min_pixels = std::max<long long>(140, long_part(s * s * 0.1));
        p.component_limit = 700;
        p.row_span_step = std::max(1, int_part(s * 0.018));
        p.simplify_tolerance = std::max(s * 0.02, 1.0);
        p.min_area_m2 = 0.25;
        p.min_coverage = 0.18;
        p.min_bbox_coverage = 0.1;
        p.large_bbox_coverage = 0.14;
        p.large_area_m2 = 120.0;
        p.piece_min_m2 = 0.25;
        p.piece_plausible = true;
        p.undo_label = QStringLiteral("Auto Area sample texture");
        break;
    case RasterAreaRoute::FillFallback:
        p.closing_4 = true;
        p.min_pixels = std::max<long long>(120, long_part(s * s * 0.2));
        p.component_limit = 500;
        p.row_span_step = std::max(1, int_part(s * 0.02));
        p.simplify_tolerance = std::max(s * 0.018, 1.0);
        p.min_area_m2 = 0.35;
        p.min_coverage = 0.48;
        p.large_bbox_coverage = 0.18;
        p.large_area_m2 = 8.0;
        p.piece_min_m2 = 0.35;
        p.undo_label = QStringLiteral("Auto Area raster fill fallback");
        break;
    case RasterAreaRoute::Hatch:
        // Growing joins the separate strokes of a hatch into one component: at s = 100 each side
        // grows by 4 pixels, closing gaps of up to 8. The mask is not shrunk afterwards.
        p.grow_8 = std::max(2, std::min(7, int_part(s * 0.045)));
        p.min_pixels = std::max<long long>(160, long_part(s * s * 0.12));
        p.component_limit = 400;
        p.row_span_step = std::max(1, int_part(s * 0.03));
        p.row_spans_only = true;
        p.simplify_tolerance = std::max(s * 0.025, 1.2);
        p.min_area_m2 = 0.35;
        p.min_coverage = 0.06;
        p.piece_min_m2 = 0.35;
        p.piece_plausible = true;
        p.undo_label = QStringLiteral("Auto Area hatch pattern");
        break;
    }
    return p;
}

std::vector<ReferenceColor> raster_area_reference_colors(RasterAreaRoute route,
                                                         const std::vector<std::pair<Rgb, double>>& profile_colors,
                                                         const std::vector<AreaVectorStyle>& styles)
{
    std::vector<ReferenceColor> out;
    auto as_float = [](const Rgb& c) { return ColorF{double(c.r), double(c.g), double(c.b)}; };
    switch (route) {
    case RasterAreaRoute::SampleTexture: {
        // The limit applies to the list as given, so a colour skipped below still uses up one of
        // the twelve places.
        const std::size_t n = std::min<std::size_t>(12, profile_colors.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto& [color, coverage] = profile_colors[i];
            // Dark colours are left out because this route removes dark pixels from the mask. The
            // negated comparison also drops a coverage that is NaN.
            if (brightest(color) < 45 || !(coverage >= 0.0025))
                continue;
            double tolerance = coverage >= 0.02 ? 32.0 : 24.0;
            // Bright colours get a tighter match whatever their coverage: with a brightest channel
            // of 230 and a coverage of 0.05 the tolerance falls from 32 to 22.
            if (brightest(color) >= 225)
                tolerance = std::min(tolerance, 22.0);
            out.push_back({as_float(color), tolerance});
        }
        break;
    }
    case RasterAreaRoute::FillFallback:
        for (const AreaVectorStyle& style : styles) {
            if (style.kind.compare(QStringLiteral("hatch"), Qt::CaseInsensitive) == 0)
                continue;
            out.push_back({as_float(style.color), brightest(style.color) >= 220 ? 28.0 : 34.0});
        }
        break;
    case RasterAreaRoute::Hatch:
        for (const AreaVectorStyle& style : styles)
            out.push_back({as_float(style.color), 30.0});
        break;
    }
    return out;
}

namespace {

// The count is taken before the mask is shaped. It stays 0 when no planes could be made, so the
// caller's test for 0 covers that case too.
struct ColorPass
{
    BitMask mask;
    long long count = 0;
    // Pixels with R, G and B all below 55, when asked for.
    BitMask dark;
};

// Compares squared distances, which needs no root, and a distance equal to the tolerance still
// matches. Grey 200 against grey 210 gives 300, within 22² = 484. An empty list matches nothing.
bool matches_any(std::uint8_t r, std::uint8_t g, std::uint8_t b, const std::vector<ReferenceColor>& colors)
{
    for (const ReferenceColor& c : colors) {
        const double dr = r - c.color[0];
        const double dg = g - c.color[1];
        const double db = b - c.color[2];
        if (dr * dr + dg * dg + db * db <= c.tolerance * c.tolerance)
            return true;
    }
    return false;
}

// The colour mask, its count and (for the texture route) the dark pixels in one pass over the
// raster, each distinct colour compared once.
ColorPass color_pass(const QImage& raster, const std::vector<ReferenceColor>& colors, bool want_dark)
{
    ColorPass pass;
    // Bit 1 marks a colour match and bit 2 a dark pixel, read back as planes 0 and 1. The answer
    // may depend on the colour alone, because it is reused for all pixels of that colour.
    std::vector<BitMask> planes =
        classify_raster(raster, want_dark ? 2 : 1, [&colors](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
            const bool dark = r < 55 && g < 55 && b < 55;
            return static_cast<std::uint8_t>((matches_any(r, g, b, colors) ? 1 : 0) | (dark ? 2 : 0));
        });
    if (planes.empty())
        return pass;
    pass.mask = std::move(planes[0]);
    if (want_dark)
        pass.dark = std::move(planes[1]);
    pass.count = mask_count(pass.mask);
    return pass;
}

void shape_mask(BitMask& mask, const RasterAreaParams& params, const BitMask* dark_pixels)
{
    if (params.remove_dark && dark_pixels != nullptr) {
        // Planes of different sizes cannot be combined, so the mask is left as it is, without the
        // later steps either.
        if (dark_pixels->width != mask.width || dark_pixels->height != mask.height)
            return;
        const BitMask& dark = *dark_pixels;
        // Copied before the dark pixels are taken out, so the limit is measured from the full
        // colour match.
        BitMask allowed = mask;
        grow_mask_8(allowed, params.allowed_growth);
        mask_and_not(mask, dark);
        // Grows one pixel at a time and removes the dark pixels after each step, so the mask stops
        // at a straight dark line. Growing by several pixels at once would jump across a thin one.
        for (int i = 0; i < params.mask_growth; ++i) {
            grow_mask_8(mask, 1);
            mask_and(mask, allowed);
            mask_and_not(mask, dark);
        }
        drop_isolated_pixels_4(mask);
    }
    // Growing first and shrinking second closes one-pixel gaps. The reverse order would erase
    // strips one or two pixels wide.
    if (params.closing_4) {
        grow_mask_4(mask);
        shrink_mask_4(mask);
    }
    if (params.grow_8 > 0)
        grow_mask_8(mask, params.grow_8);
}

} // namespace

Mask color_mask_any(const QImage& raster, const std::vector<ReferenceColor>& colors)
{
    return unpack_mask(color_pass(raster, colors, false).mask);
}

// The raster is read only when dark pixels are needed and none are passed in; the empty colour
// list then leaves just the dark plane of use. A passed mask must have the size of the mask being
// shaped.
void shape_raster_area_mask(Mask& mask, const QImage& raster, const RasterAreaParams& params, const Mask* dark_pixels)
{
    BitMask packed = pack_mask(mask);
    BitMask dark;
    if (params.remove_dark) {
        if (dark_pixels != nullptr)
            dark = pack_mask(*dark_pixels);
        else
            dark = std::move(color_pass(raster, {}, true).dark);
    }
    shape_mask(packed, params, params.remove_dark ? &dark : nullptr);
    mask = unpack_mask(packed);
}

RasterAreaResult raster_area_candidates(const RasterAreaInput& input)
{
    RasterAreaResult result;
    // The label does not depend on the scale, so it can be set before the checks and is present on
    // early returns too.
    result.undo_label = raster_area_params(input.route, 0.0).undo_label;
    if (input.raster == nullptr || input.raster->isNull() || !(input.pxpm > 0.0) || !std::isfinite(input.pxpm) ||
        !(input.raster_zoom > 0.0) || !std::isfinite(input.raster_zoom))
        return result;
    const std::vector<ReferenceColor> colors =
        raster_area_reference_colors(input.route, input.profile_colors, input.styles);
    if (colors.empty())
        return result;
    try {
        // Beyond the cap the route works on the raster sampled down to the largest zoom within it.
        QImage work;
        const QImage* image = input.raster;
        const long long pixels = static_cast<long long>(image->width()) * image->height();
        double zoom_x = input.raster_zoom;
        double zoom_y = input.raster_zoom;
        if (input.pixel_cap > 0 && pixels > input.pixel_cap) {
            // A raster of 4000 x 3000 with a cap of 3000000 pixels gives f = 0.5 and 2000 x 1500.
            // Rounding down keeps the product within the cap.
            const double f = std::sqrt(static_cast<double>(input.pixel_cap) / static_cast<double>(pixels));
            const int w = std::max(1, static_cast<int>(std::floor(image->width() * f)));
            const int h = std::max(1, static_cast<int>(std::floor(image->height() * f)));
            work = sample_raster_down(*image, w, h);
            if (work.isNull())
                return result;
            // Rounding to whole pixels can make the two axes differ slightly, so each zoom is
            // worked out from the real size. Using the original zoom later would put the outlines
            // in the wrong place.
            zoom_x *= double(w) / image->width();
            zoom_y *= double(h) / image->height();
            image = &work;
        }
        result.zoom = zoom_x;
        // Thresholds in raster pixels: the scale at the zoom the route works at.
        const double s = input.pxpm * zoom_x;
        const RasterAreaParams params = raster_area_params(input.route, s);
        result.undo_label = params.undo_label;
        if (cancelled(input)) {
            result.cancelled = true;
            return result;
        }
        ColorPass pass = color_pass(*image, colors, params.remove_dark);
        if (pass.count == 0)
            return result;
        BitMask mask = std::move(pass.mask);
        shape_mask(mask, params, params.remove_dark ? &pass.dark : nullptr);
        pass.dark = BitMask();
        if (cancelled(input)) {
            result.cancelled = true;
            return result;
        }
        ComponentOptions options;
        options.min_pixels = params.min_pixels;
        options.limit = params.component_limit;
        const std::vector<PixelComponent> components = connected_components(mask, options);
        mask = BitMask();
        // Frees the sampled raster before the tracing. When one was made, image points to this now
        // empty object and must not be read from here on.
        work = QImage();
        struct Candidate
        {
            PointList outline;
            double area;
        };
        std::vector<Candidate> found;
        for (const PixelComponent& component : components) {
            if (cancelled(input)) {
                result.cancelled = true;
                result.outlines.clear();
                return result;
            }
            ++result.components;
            // The shape is built in up to three ways: traced rectangles, then their union, then
            // the coarser row-span outline. Only the traced one skips the validity test below.
            std::optional<Shape> shape;
            // Traced, the rectangles' region is valid by construction; only where cells meet at a
            // corner alone does it take GEOS's union (and its validity test).
            bool valid = false;
            // A component of very many runs (the paper's white cut by every line, when white is
            // the colour) would make a union of as many rectangles; its row spans bound the work.
            if (!params.row_spans_only && component.runs.size() <= kRasterAreaMaxRectRuns) {
                shape = component_traced_rect_shape(component, 1);
                valid = shape.has_value();
                if (!shape)
                    shape = component_run_rect_shape(component, 1);
            }
            if (!shape || shape->is_empty()) {
                valid = false;
                const PointList ring = component_row_span_polygon(component, 0.0, 0.0, params.row_span_step);
                if (ring.size() < 3)
                    continue;
                shape = valid_polygon_shape(ring);
            }
            if (!shape || shape->is_empty() || (!valid && !shape->is_valid()))
                continue;
            std::optional<Shape> simple = simplify_preserve_topology(*shape, params.simplify_tolerance);
            if (!simple)
                continue;
            // The simplified shape is repaired before its area is used, since the tests that
            // follow and the clipping work on it.
            simple = repaired_shape(*simple);
            if (!simple || simple->is_empty())
                continue;
            const double area_px = std::abs(simple->area());
            // Areas are still in raster pixels here, so they are divided by s²: at s = 100 a shape
            // of 5000 pixels is 0.5 m².
            const double area_m2 = area_px / (s * s);
            if (!(area_m2 >= params.min_area_m2) || !(area_m2 <= params.max_area_m2))
                continue;
            const double count = static_cast<double>(component.pixels);
            // Compares marked pixels with the outline's area to reject shapes that are mostly
            // empty. On the fill route 4000 pixels in an outline of 10000 give 0.4, below the 0.48
            // needed. The floor of 1 avoids a division by 0.
            if (count / std::max(area_px, 1.0) < params.min_coverage)
                continue;
            const std::optional<ShapeBounds> bounds = shape_bounds(*simple);
            if (!bounds)
                continue;
            const double bbox_coverage = count / std::max(bounds->width() * bounds->height(), 1.0);
            if (bbox_coverage < params.min_bbox_coverage)
                continue;
            // Large shapes must fill more of their bounding box: on the texture route 0.12 is
            // enough for 100 m² but not for 130 m², where 0.14 is required.
            if (params.large_area_m2 > 0.0 && area_m2 > params.large_area_m2 && bbox_coverage < params.large_bbox_coverage)
                continue;
            if (!auto_area_shape_plausible(&*simple, area_m2, s))
                continue;
            // Back to scene units, where the free space and the commit live.
            for (const Shape& part : scaled_parts(*simple, 1.0 / zoom_x, 1.0 / zoom_y)) {
                // From here on the scale is pxpm and no longer s. Clipping can leave small or thin
                // remains of a shape that passed, hence the second round of tests on each piece.
                for (const Shape& piece :
                     auto_area_clip_to_free_geoms(&part, input.exclusion, params.min_area_m2, input.pxpm)) {
                    const double piece_m2 = std::abs(piece.area()) / (input.pxpm * input.pxpm);
                    if (piece_m2 < params.piece_min_m2)
                        continue;
                    if (params.piece_plausible && !auto_area_shape_plausible(&piece, piece_m2, input.pxpm))
                        continue;
                    const std::vector<Polygon> polygons = piece.polygons();
                    if (polygons.empty())
                        continue;
                    // Only the outer ring is handed on; holes are dropped, and the area used for
                    // sorting ignores them too.
                    PointList outline = dedupe_polygon_points(polygons.front().shell);
                    if (outline.size() < 3)
                        continue;
                    found.push_back({std::move(outline), std::abs(polygon_area(Polygon{polygons.front().shell, {}}))});
                }
            }
        }
        // The stable sort keeps candidates of equal area in the order of their components, so the
        // same input gives the same list.
        std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.area > b.area; });
        for (Candidate& c : found)
            result.outlines.push_back(std::move(c.outline));
    } catch (const std::bad_alloc&) {
        // A raster the masks cannot be made for: no candidates rather than a crash.
        result.outlines.clear();
    }
    // After a failed allocation the zoom, the label and the number of components reached so far
    // are still returned.
    return result;
}

} // namespace kelvoran
