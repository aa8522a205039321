// Areas found on the rendered page: the three routes' parameters, their colours, their mask passes,
// and whole runs on small generated rasters, also beyond the raster size cap.

#include "kelvoran/auto/raster_areas.h"

#include <gtest/gtest.h>

#include <random>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace kelvoran {
namespace {

// The struct's columns follow the order of the checks below. The rows at 20 hit the lower limits,
// while the larger scales show the growth: texture minimum pixels go from 1000 at 100 to 9000 at
// 300, so with the square of the scale, but its tolerance goes from 2.0 to 6.0, in step with it.
TEST(RasterAreas, ParametersFollowTheScale)
{
    struct Case
    {
        RasterAreaRoute route;
        double s;
        // The first two growths are zero outside the texture route and grow8 is zero outside the
        // hatch route, so a wrong route shows up here even where the scale is right.
        int allowed, growth, grow8;
        long long min_pixels;
        int limit, step;
        double tolerance;
    };
    const Case cases[] = {
        {RasterAreaRoute::SampleTexture, 100.0, 2, 1, 0, 1000, 700, 1, 2.0},
        {RasterAreaRoute::SampleTexture, 300.0, 5, 3, 0, 9000, 700, 5, 6.0},
        {RasterAreaRoute::SampleTexture, 20.0, 2, 1, 0, 140, 700, 1, 1.0},
        {RasterAreaRoute::FillFallback, 100.0, 0, 0, 0, 2000, 500, 2, 1.8},
        {RasterAreaRoute::FillFallback, 20.0, 0, 0, 0, 120, 500, 1, 1.0},
        {RasterAreaRoute::Hatch, 100.0, 0, 0, 4, 1200, 400, 3, 2.5},
        {RasterAreaRoute::Hatch, 200.0, 0, 0, 7, 4800, 400, 6, 5.0},
        {RasterAreaRoute::Hatch, 20.0, 0, 0, 2, 160, 400, 1, 1.2},
    };
    for (const Case& c : cases) {
        const RasterAreaParams p = raster_area_params(c.route, c.s);
        // The label names the route in a failure message, since several rows share the same scale.
        const std::string what = p.undo_label.toStdString() + " at " + std::to_string(c.s);
        EXPECT_EQ(p.allowed_growth, c.allowed) << what;
        EXPECT_EQ(p.mask_growth, c.growth) << what;
        EXPECT_EQ(p.grow_8, c.grow8) << what;
        EXPECT_EQ(p.min_pixels, c.min_pixels) << what;
        EXPECT_EQ(p.component_limit, c.limit) << what;
        EXPECT_EQ(p.row_span_step, c.step) << what;
        EXPECT_DOUBLE_EQ(p.simplify_tolerance, c.tolerance) << what;
    }
    EXPECT_EQ(raster_area_params(RasterAreaRoute::SampleTexture, 50).undo_label, "Auto Area sample texture");
    EXPECT_EQ(raster_area_params(RasterAreaRoute::FillFallback, 50).undo_label, "Auto Area raster fill fallback");
    EXPECT_EQ(raster_area_params(RasterAreaRoute::Hatch, 50).undo_label, "Auto Area hatch pattern");
    // Nonsense scales give the floors rather than overflowing.
    EXPECT_EQ(raster_area_params(RasterAreaRoute::Hatch, std::nan("")).min_pixels, 160);
    // The huge scale runs into the upper limit of the growth, the same 7 as at scale 200, where
    // int(200 x 0.045) = 9 is cut down.
    EXPECT_EQ(raster_area_params(RasterAreaRoute::Hatch, 1e300).grow_8, 7);
}

TEST(RasterAreas, ReferenceColoursAndTolerances)
{
    std::vector<std::pair<Rgb, double>> profile{
        {{40, 44, 30}, 0.5},     // too dark at its brightest
        {{200, 100, 50}, 0.02},  // 32
        {{200, 100, 50}, 0.019}, // 24
        {{230, 100, 50}, 0.5},   // light: 22
        {{120, 120, 120}, 0.002}, // too little of the sample
    };
    for (int i = 0; i < 10; ++i)
        profile.push_back({{100, 100, 100 + i}, 0.1});
    // The styles are left empty, so these colours can come from the profile alone.
    const std::vector<ReferenceColor> texture =
        raster_area_reference_colors(RasterAreaRoute::SampleTexture, profile, {});
    // Only the first 12 profile colours are looked at: 3 of the first 5 and 7 of the others.
    ASSERT_EQ(texture.size(), 10u);
    EXPECT_EQ(texture[0].tolerance, 32.0);
    EXPECT_EQ(texture[1].tolerance, 24.0);
    EXPECT_EQ(texture[2].tolerance, 22.0);
    // Index 9 is the three accepted colours plus i = 6, hence blue 106. This also pins that the
    // profile's order is kept.
    EXPECT_EQ(texture[9].color, (ColorF{100, 100, 106}));

    const std::vector<AreaVectorStyle> styles{{{200, 50, 50}, "A", "Fill"},
                                              {{230, 230, 200}, "B", "fill"},
                                              {{10, 10, 10}, "C", "HATCH"}};
    const std::vector<ReferenceColor> fill = raster_area_reference_colors(RasterAreaRoute::FillFallback, {}, styles);
    // "Fill" and "fill" both count, so the kind is compared without regard to case. The "HATCH"
    // style stays out.
    ASSERT_EQ(fill.size(), 2u);
    EXPECT_EQ(fill[0].tolerance, 34.0);
    EXPECT_EQ(fill[1].tolerance, 28.0);
    const std::vector<ReferenceColor> hatch = raster_area_reference_colors(RasterAreaRoute::Hatch, {}, styles);
    // The hatch route takes the two fill styles as well. It also keeps the near-black (10, 10,
    // 10), which would be too dark for the texture route.
    ASSERT_EQ(hatch.size(), 3u);
    EXPECT_EQ(hatch[2].tolerance, 30.0);
    // Large shares do not rescue dark colours: the brightest channels here are 40 and 44.
    EXPECT_TRUE(raster_area_reference_colors(RasterAreaRoute::SampleTexture,
                                             {{{40, 40, 40}, 0.5}, {{20, 44, 0}, 0.9}}, {})
                    .empty());
}

QImage page(int w, int h)
{
    // A new QImage has undefined pixels until it is filled. The format holds three bytes per
    // pixel, which the mask test below relies on when it steps through a scan line by 3 * x.
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(Qt::white);
    return image;
}

void fill(QImage& image, int x, int y, int w, int h, QColor color)
{
    // The painter ends with this function, so the next call can open its own on the same image; an
    // image takes one active painter at a time.
    QPainter p(&image);
    p.fillRect(x, y, w, h, color);
}

// Shoelace sum over an open ring, for either direction of travel. For (0,0), (3,0), (3,2), (0,2)
// the terms are 0, 6, 6 and 0, so the area is 6. An empty ring gives 0.
double ring_area(const PointList& ring)
{
    double a = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point& p = ring[i];
        // The modulo joins the last point to the first, which the ring does not repeat.
        const Point& q = ring[(i + 1) % ring.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return std::abs(a) / 2.0;
}

constexpr double kScale = 50.0; // scene units per metre

RasterAreaInput fill_input(const QImage& raster, Rgb color)
{
    RasterAreaInput input;
    input.route = RasterAreaRoute::FillFallback;
    // The input keeps the address of the raster, so the caller's image must outlive it; a
    // temporary passed here would be gone before the run.
    input.raster = &raster;
    input.pxpm = kScale;
    input.styles = {{color, "Rooms", "Fill"}};
    return input;
}

TEST(RasterAreas, FillFallbackFindsFillsLargestFirstAndCutsExistingAreas)
{
    QImage raster = page(700, 500);
    fill(raster, 20, 20, 300, 200, QColor(200, 100, 100));  // 6 x 4 m
    // The colour is sqrt(25 + 16 + 16), about 7.5, away from the style colour, against a tolerance
    // of 34.
    fill(raster, 400, 20, 150, 100, QColor(205, 96, 104));  // 3 x 2 m, within the tolerance
    fill(raster, 20, 300, 20, 10, QColor(200, 100, 100));   // 0.08 m²: under the minimum pixels
    // About 141 away from the style colour, far outside the tolerance.
    fill(raster, 400, 300, 200, 150, QColor(100, 200, 100)); // another colour
    // A ring: 4 x 3 m with a 2 x 1 m hole; the outline covers the hole.
    fill(raster, 100, 280, 200, 150, QColor(200, 100, 100));
    fill(raster, 150, 330, 100, 50, Qt::white);

    const RasterAreaResult plain = raster_area_candidates(fill_input(raster, {200, 100, 100}));
    EXPECT_EQ(plain.undo_label, "Auto Area raster fill fallback");
    ASSERT_EQ(plain.outlines.size(), 3u);
    EXPECT_NEAR(ring_area(plain.outlines[0]), 300.0 * 200.0, 300.0 * 200.0 * 0.01);
    // The full 200 x 150 = 30000 is expected. With the 100 x 50 hole taken out it would be 25000,
    // well beyond the 300 allowed.
    EXPECT_NEAR(ring_area(plain.outlines[1]), 200.0 * 150.0, 200.0 * 150.0 * 0.01);
    EXPECT_NEAR(ring_area(plain.outlines[2]), 150.0 * 100.0, 150.0 * 100.0 * 0.01);
    for (const PointList& outline : plain.outlines) {
        EXPECT_GE(outline.size(), 3u);
        EXPECT_FALSE(outline.front() == outline.back()) << "outlines are not closed";
    }

    // An existing Area over the left part of the big fill, and one covering the small fill whole.
    const Shape existing = *unary_union({*valid_polygon_shape(PointList{{0, 0}, {200, 0}, {200, 240}, {0, 240}}),
                                         *valid_polygon_shape(PointList{{390, 10}, {560, 10}, {560, 130}, {390, 130}})});
    RasterAreaInput cut = fill_input(raster, {200, 100, 100});
    // As with the raster, a pointer is stored, so the shape has to live until the run is over.
    cut.exclusion = &existing;
    const RasterAreaResult clipped = raster_area_candidates(cut);
    ASSERT_EQ(clipped.outlines.size(), 2u);
    EXPECT_NEAR(ring_area(clipped.outlines[0]), 200.0 * 150.0, 300.0); // the ring, untouched
    // The big fill spans x 20 to 320, and the cut at 200 leaves 120 x 200 = 24000. It now comes
    // after the ring's 30000, so the order follows the sizes after cutting.
    EXPECT_NEAR(ring_area(clipped.outlines[1]), 120.0 * 200.0, 300.0); // the big fill right of x 200
    for (const Point& p : clipped.outlines[1])
        EXPECT_GE(p.x, 200.0 - 1e-6);

    // No scale, no raster, no usable colour: nothing.
    RasterAreaInput none = fill_input(raster, {200, 100, 100});
    // The input is built afresh for each case, so that one missing thing at a time explains the
    // empty result.
    none.pxpm = 0.0;
    EXPECT_TRUE(raster_area_candidates(none).outlines.empty());
    none = fill_input(raster, {200, 100, 100});
    none.raster = nullptr;
    EXPECT_TRUE(raster_area_candidates(none).outlines.empty());
    none = fill_input(raster, {200, 100, 100});
    // The colour matches the fills exactly; the style's kind alone keeps it out of this route.
    none.styles = {{{200, 100, 100}, "hatch only", "Hatch"}};
    EXPECT_TRUE(raster_area_candidates(none).outlines.empty());
    // A cancelled run stops with nothing.
    RasterAreaInput stop = fill_input(raster, {200, 100, 100});
    stop.cancelled = [] { return true; };
    const RasterAreaResult stopped = raster_area_candidates(stop);
    // The flag tells a stopped run from a page on which nothing was found.
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.outlines.empty());
}

TEST(RasterAreas, LightStyleColoursMatchNarrower)
{
    // Pixels 30 from the style colour: inside 34, outside the 28 of a light colour.
    struct Case
    {
        Rgb style;
        QColor pixel;
        bool found;
    };
    const Case cases[] = {
        {{200, 100, 100}, QColor(200, 130, 100), true},
        {{220, 200, 200}, QColor(220, 170, 200), false},
        {{220, 200, 200}, QColor(220, 175, 200), true},
    };
    for (const Case& c : cases) {
        QImage raster = page(300, 200);
        // With 200 x 150 pixels the region is far from the size limit, so the colour distance
        // decides the result.
        fill(raster, 20, 20, 200, 150, c.pixel);
        EXPECT_EQ(!raster_area_candidates(fill_input(raster, c.style)).outlines.empty(), c.found)
            << c.style.r << "," << c.style.g << "," << c.style.b;
    }
}

TEST(RasterAreas, HatchLinesGrowIntoOneRegion)
{
    QImage raster = page(400, 300);
    {
        QPainter p(&raster);
        // Without antialiasing the lines carry the pure style colour, with no blended pixels
        // beside them.
        p.setPen(QPen(QColor(0, 0, 255), 1));
        // A cross-hatch over 5 x 4 m at 50 px/m: lines every 6 px both ways.
        for (int x = 40; x <= 290; x += 6)
            p.drawLine(x, 40, x, 240);
        // The last horizontal line falls at y 238 and the last vertical one at x 286, while the
        // lines crossing them run on to 240 and 290. The far edges are therefore ragged, which the
        // 4 % margin below has to absorb.
        for (int y = 40; y <= 240; y += 6)
            p.drawLine(40, y, 290, y);
    }
    RasterAreaInput input;
    input.route = RasterAreaRoute::Hatch;
    input.raster = &raster;
    input.pxpm = kScale;
    input.styles = {{{0, 0, 255}, "hatch", "Hatch"}};
    const RasterAreaResult found = raster_area_candidates(input);
    EXPECT_EQ(found.undo_label, "Auto Area hatch pattern");
    ASSERT_EQ(found.outlines.size(), 1u);
    // Grown by max(2, min(7, int(50 x 0.045))) = 2 px each way.
    EXPECT_NEAR(ring_area(found.outlines[0]), 254.0 * 204.0, 254.0 * 204.0 * 0.04);
}

TEST(RasterAreas, SampleTextureKeepsDarkLinesOut)
{
    QImage raster = page(400, 300);
    fill(raster, 40, 40, 250, 200, QColor(180, 160, 60));
    // A black wall line across the middle splits the texture into two regions.
    fill(raster, 40, 138, 250, 4, Qt::black);
    RasterAreaInput input;
    input.route = RasterAreaRoute::SampleTexture;
    input.raster = &raster;
    input.pxpm = kScale;
    // Black is part of the sample, yet too dark to become a reference colour; otherwise the wall
    // would join the two halves.
    input.profile_colors = {{{180, 160, 60}, 0.8}, {{0, 0, 0}, 0.2}};
    const RasterAreaResult found = raster_area_candidates(input);
    EXPECT_EQ(found.undo_label, "Auto Area sample texture");
    ASSERT_EQ(found.outlines.size(), 2u);
    // The margin is 735. One pixel of growth on the three white sides would give 252 x 99 = 24948,
    // which still fits.
    EXPECT_NEAR(ring_area(found.outlines[0]), 250.0 * 98.0, 250.0 * 98.0 * 0.03);
    // The raster is unchanged, but the brightest channel is 44, so no reference colour is left to
    // search for.
    input.profile_colors = {{{40, 30, 44}, 0.8}};
    EXPECT_TRUE(raster_area_candidates(input).outlines.empty());
}

// The colour mask and each route's mask passes, worked on packed masks, against the same steps
// on byte masks, pixel by pixel: a page of fills with blended edges, a dotted texture, thin lines and
// black walls, at scales that give every route different growths.
TEST(RasterAreas, MaskPassesAgreeWithTheByteMaskSteps)
{
    // The seed is fixed, but the distributions and the order in which the arguments below are
    // evaluated may differ between toolchains. The page may differ too, so the checks compare two
    // results from the same raster instead of stored values.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pos(0, 300);
    std::uniform_int_distribution<int> size(4, 120);
    std::uniform_int_distribution<int> shade(0, 255);
    QImage raster = page(333, 260);
    {
        QPainter p(&raster);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 40; ++i) {
            const QColor c = i % 3 == 0 ? QColor(180, 160, 60) : QColor(shade(rng), shade(rng), shade(rng));
            p.setBrush(c);
            p.setPen(i % 4 == 0 ? QPen(Qt::black, 1.5) : QPen(Qt::NoPen));
            p.drawEllipse(QRectF(pos(rng) + 0.3, pos(rng) % 230 + 0.6, size(rng), size(rng) / 2.0 + 2));
        }
        // Dots 4.5 px wide every 7 px leave gaps of 2.5 px, narrow enough for the closing and the
        // growths to change how they join.
        for (int x = 10; x < 320; x += 7)
            for (int y = 150; y < 250; y += 7)
                p.fillRect(QRectF(x + 0.5, y, 4.5, 4), QColor(180, 160, 60));
        p.setPen(QPen(Qt::black, 3));
        p.drawLine(0, 120, 333, 130);
    }
    const std::vector<ReferenceColor> colors{{{180, 160, 60}, 32.0}, {{90, 200, 140}, 60.0}};
    Mask want(raster.width(), raster.height());
    Mask dark(raster.width(), raster.height());
    for (int y = 0; y < raster.height(); ++y)
        for (int x = 0; x < raster.width(); ++x) {
            const uchar* c = raster.constScanLine(y) + 3 * x;
            for (const ReferenceColor& r : colors) {
                // Straight-line distance in RGB, with the tolerance itself still counting as a
                // match.
                const double d = std::hypot(c[0] - r.color[0], c[1] - r.color[1], c[2] - r.color[2]);
                if (d <= r.tolerance)
                    want.set(x, y);
            }
            // Dark means that the three channels are all below 55: (54, 54, 54) is dark, (55, 0,
            // 0) is not.
            dark.set(x, y, c[0] < 55 && c[1] < 55 && c[2] < 55);
        }
    const Mask mask = color_mask_any(raster, colors);
    // Stops the test here on a mismatch, since the passes below start from this mask.
    ASSERT_EQ(mask.bits, want.bits);
    // Guards against a page with hardly any matching or dark pixels, on which the passes would
    // agree without doing much.
    ASSERT_GT(mask_count(mask), 1000);
    ASSERT_GT(mask_count(dark), 500);
    for (const RasterAreaRoute route : {RasterAreaRoute::SampleTexture, RasterAreaRoute::FillFallback, RasterAreaRoute::Hatch}) {
        for (const double s : {40.0, 120.0, 250.0}) {
            const RasterAreaParams params = raster_area_params(route, s);
            Mask steps = mask;
            if (params.remove_dark) {
                // The limit is taken once from the starting mask and stays fixed, so repeated
                // growth cannot creep outwards beyond it.
                Mask allowed = steps;
                grow_mask_8(allowed, params.allowed_growth);
                mask_and_not(steps, dark);
                // Growing one pixel at a time and clearing the dark ones after each step stops the
                // mask at walls. A single growth by 3 would jump a straight wall 2 px thick and
                // land on its far side.
                for (int i = 0; i < params.mask_growth; ++i) {
                    grow_mask_8(steps, 1);
                    mask_and(steps, allowed);
                    mask_and_not(steps, dark);
                }
                drop_isolated_pixels_4(steps);
            }
            if (params.closing_4) {
                // Growing comes first so that small gaps are filled. The other way round, thin
                // lines would be wiped out before they could grow.
                grow_mask_4(steps);
                shrink_mask_4(steps);
            }
            grow_mask_8(steps, params.grow_8);
            Mask shaped = mask;
            shape_raster_area_mask(shaped, raster, params);
            EXPECT_EQ(shaped.bits, steps.bits) << "route " << int(route) << " at " << s;
            Mask given = mask;
            // A dark mask handed in by the caller must give the same bits as the call above, which
            // has only the raster to find them from.
            shape_raster_area_mask(given, raster, params, &dark);
            EXPECT_EQ(given.bits, steps.bits) << "route " << int(route) << " at " << s << ", dark pixels given";
        }
    }
}

TEST(RasterAreas, BeyondTheCapTheRouteWorksSmallerAndMapsBack)
{
    QImage raster = page(800, 600);
    fill(raster, 40, 40, 400, 300, QColor(200, 100, 100));
    // This fill has 80000 pixels against 120000 for the other, so the order by size is clear and
    // index i means the same fill in both runs.
    fill(raster, 500, 100, 200, 400, QColor(200, 100, 100));
    RasterAreaInput input = fill_input(raster, {200, 100, 100});
    const RasterAreaResult full = raster_area_candidates(input);
    // The cap limits the pixel count, so the zoom is the square root of the ratio: 120000 / 480000
    // = 0.25 gives 0.5.
    input.pixel_cap = 800 * 600 / 4; // half the zoom
    const RasterAreaResult capped = raster_area_candidates(input);
    EXPECT_DOUBLE_EQ(full.zoom, 1.0);
    EXPECT_NEAR(capped.zoom, 0.5, 1e-9);
    ASSERT_EQ(full.outlines.size(), 2u);
    ASSERT_EQ(capped.outlines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(ring_area(capped.outlines[i]), ring_area(full.outlines[i]), ring_area(full.outlines[i]) * 0.02);
    // In scene units, not in the smaller raster's pixels.
    double max_x = 0.0;
    for (const Point& p : capped.outlines[0])
        max_x = std::max(max_x, p.x);
    // The larger fill ends at 40 + 400 = 440; left in the smaller raster's pixels it would end
    // near 220.
    EXPECT_NEAR(max_x, 440.0, 3.0);

    // A raster the caller rendered at half the zoom: the same outlines, in scene units.
    const QImage half = raster.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    RasterAreaInput smaller = fill_input(half, {200, 100, 100});
    // The scale stays at 50 because it counts scene units per metre; the zoom alone says that the
    // raster has half as many pixels each way.
    smaller.raster_zoom = 0.5;
    const RasterAreaResult given = raster_area_candidates(smaller);
    ASSERT_EQ(given.outlines.size(), 2u);
    EXPECT_NEAR(given.zoom, 0.5, 1e-12);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(ring_area(given.outlines[i]), ring_area(full.outlines[i]), ring_area(full.outlines[i]) * 0.02);

    struct Case
    {
        double w, h;
        long long cap;
        double zoom;
    };
    // A page under its cap is not enlarged. 2000 x 2000 is four times its cap, hence 0.5, and a
    // page without width gets 1 instead of a division by zero.
    const Case zooms[] = {{1000, 1000, 2'000'000, 1.0}, {2000, 2000, 1'000'000, 0.5}, {0, 100, 10, 1.0}};
    for (const Case& c : zooms)
        EXPECT_NEAR(raster_area_zoom_within_cap(c.w, c.h, c.cap), c.zoom, 1e-12);
    // A 200-inch page at 150 units per inch stays within the default cap.
    const double z = raster_area_zoom_within_cap(30000, 30000);
    // The small factor leaves room for rounding in the square root and the products.
    EXPECT_LE(30000 * z * 30000 * z, double(kRasterAreaPixelCap) * 1.0000001);
}

} // namespace
} // namespace kelvoran
