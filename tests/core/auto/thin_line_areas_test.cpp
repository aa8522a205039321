// Areas from the raster of a page whose hatch is drawn in hairlines: a 0.24 pt line is half a pixel
// at 150 dpi, and beside the hatch lie black hairlines whose blends with the paper look like the
// hatch's. The page raster and the sample are drawn without anti-aliasing, so the hatch keeps its
// own colour and the routes find the hatched region and nothing of the rest.

#include "kelvoran/auto/auto_vector.h"
#include "kelvoran/auto/raster_areas.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/sharp_render.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <cmath>

namespace kelvoran {
namespace {

constexpr double kZoom = 150.0 / 72.0;
// 1 m on the sheet is 48 pt: 100 scene units.
constexpr double kPxpm = 100.0;
constexpr double kPageW = 612.0;
constexpr double kPageH = 792.0;

// A square of hairlines in both directions, 1.2 pt apart, in the colour given (PDF user space).
QByteArray hairline_grid(double x0, double y0, double size, const char* rgb)
{
    QByteArray out = QByteArray("q ") + rgb + " RG 0.24 w\n";
    for (double t = 0.0; t <= size + 1e-9; t += 1.2) {
        out += QByteArray::number(x0, 'f', 2) + ' ' + QByteArray::number(y0 + t, 'f', 2) + " m " +
               QByteArray::number(x0 + size, 'f', 2) + ' ' + QByteArray::number(y0 + t, 'f', 2) + " l\n";
        out += QByteArray::number(x0 + t, 'f', 2) + ' ' + QByteArray::number(y0, 'f', 2) + " m " +
               QByteArray::number(x0 + t, 'f', 2) + ' ' + QByteArray::number(y0 + size, 'f', 2) + " l\n";
    }
    return out + "S Q\n";
}

// Brown hatch on the left (x 72..272 pt), black hairlines of the same kind on the right
// (x 320..520 pt), both between y 400 and 600 pt; a 1 pt black outline around each.
QByteArray hatch_beside_hairlines()
{
    PdfPageSpec page;
    page.media_box = PdfRect{0.0, 0.0, kPageW, kPageH};
    page.content = hairline_grid(72.0, 400.0, 200.0, "0.3804 0.2353 0.149") + hairline_grid(320.0, 400.0, 200.0, "0 0 0") +
                   "0 0 0 RG 1 w 72 400 200 200 re S 320 400 200 200 re S\n";
    return write_simple_pdf({page});
}

// Scene rectangles (y downwards) of the two squares.
constexpr double kTop = (kPageH - 600.0) * kZoom;
constexpr double kBottom = (kPageH - 400.0) * kZoom;
constexpr double kHatchLeft = 72.0 * kZoom;
constexpr double kHatchRight = 272.0 * kZoom;
constexpr double kLinesLeft = 320.0 * kZoom;
constexpr double kLinesRight = 520.0 * kZoom;

Shape square(double x0, double y0, double x1, double y1)
{
    return *valid_polygon_shape(PointList{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

struct Found
{
    double hatch_covered = 0.0; // share of the hatched square inside the outlines
    double outside = 0.0;       // outline area beyond the hatched square, in m²
    std::size_t count = 0;
};

Found judge(const std::vector<PointList>& outlines)
{
    Found f;
    f.count = outlines.size();
    const Shape hatch = square(kHatchLeft, kTop, kHatchRight, kBottom);
    double inside = 0.0;
    double all = 0.0;
    for (const PointList& o : outlines) {
        const std::optional<Shape> s = valid_polygon_shape(o);
        if (!s)
            continue;
        all += std::abs(s->area());
        if (const std::optional<Shape> in = shape_intersection(*s, hatch))
            inside += std::abs(in->area());
    }
    f.hatch_covered = inside / std::abs(hatch.area());
    f.outside = (all - inside) / (kPxpm * kPxpm);
    return f;
}

TEST(ThinLineAreas, HatchAndTextureRoutesFindTheHairlineHatchAndNotTheBlackHairlines)
{
    const QByteArray pdf = hatch_beside_hairlines();
    const QImage page = render_without_antialiasing(pdf, 0, kZoom).image;
    ASSERT_EQ(page.width(), std::lround(kPageW * kZoom));

    // The sample: a rectangle inside the hatch (page coordinates, y downwards).
    const PdfRect sample{110.0, 230.0, 230.0, 350.0};
    const QImage sample_pixels = render_without_antialiasing(pdf, 0, profile_render_zoom(kZoom, sample), 0, sample).image;
    const std::optional<SampleProfile> profile = sample_profile_from_pixels(sample_pixels);
    ASSERT_TRUE(profile && !profile->colors.empty());
    // The hatch's own colour heads the profile, not its blend with the paper.
    EXPECT_EQ(profile->colors.front().first, (Rgb{96, 64, 32}));

    struct Case
    {
        RasterAreaRoute route;
        const char* what;
    };
    const Case cases[] = {{RasterAreaRoute::Hatch, "hatch"}, {RasterAreaRoute::SampleTexture, "texture"}};
    for (const Case& c : cases) {
        RasterAreaInput input;
        input.route = c.route;
        input.raster = &page;
        input.pxpm = kPxpm;
        input.profile_colors = profile->colors;
        input.styles = {AreaVectorStyle{Rgb{97, 60, 38}, QString(), QStringLiteral("Hatch")}};
        const Found f = judge(raster_area_candidates(input).outlines);
        EXPECT_EQ(f.count, 1u) << c.what;
        EXPECT_GT(f.hatch_covered, 0.97) << c.what;
        // The grown mask reaches a few pixels past the hatch's edge, never into the black hairlines.
        EXPECT_LT(f.outside, 0.6) << c.what;
    }
}

TEST(ThinLineAreas, AHairlineKeepsItsColourAndEveryPixelAlongIt)
{
    PdfPageSpec spec;
    spec.media_box = PdfRect{0.0, 0.0, 200.0, 100.0};
    // A horizontal and a slanted hairline in brown.
    spec.content = "0.3804 0.2353 0.149 RG 0.24 w 10 80 m 190 80 l S 10 10 m 190 60 l S\n";
    const QByteArray pdf = write_simple_pdf({spec});
    const QImage sharp = render_without_antialiasing(pdf, 0, kZoom).image;
    const QImage blended = PdfDocument::open(pdf).render(0, kZoom).image.convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(sharp.size(), blended.size());
    const auto brown = [](QRgb c) {
        const int dr = qRed(c) - 97, dg = qGreen(c) - 60, db = qBlue(c) - 38;
        return dr * dr + dg * dg + db * db <= 30 * 30;
    };
    const int row = static_cast<int>((100.0 - 80.0) * kZoom);
    int sharp_columns = 0;
    int blended_pixels = 0;
    for (int x = static_cast<int>(12 * kZoom); x < static_cast<int>(188 * kZoom); ++x) {
        bool hit = false;
        for (int y = row - 2; y <= row + 2; ++y) {
            hit = hit || brown(sharp.pixel(x, y));
            blended_pixels += brown(blended.pixel(x, y)) ? 1 : 0;
        }
        sharp_columns += hit ? 1 : 0;
    }
    EXPECT_EQ(sharp_columns, static_cast<int>(188 * kZoom) - static_cast<int>(12 * kZoom));
    // The anti-aliased render blends the half-pixel line with the paper: none of its own colour.
    EXPECT_EQ(blended_pixels, 0);
    // The slanted line is unbroken too: each column between its ends holds a brown pixel.
    int slanted_gaps = 0;
    for (int x = static_cast<int>(12 * kZoom); x < static_cast<int>(188 * kZoom); ++x) {
        bool hit = false;
        for (int y = 0; y < sharp.height(); ++y)
            hit = hit || (y > row + 3 && brown(sharp.pixel(x, y)));
        slanted_gaps += hit ? 0 : 1;
    }
    EXPECT_EQ(slanted_gaps, 0);
}

TEST(ThinLineAreas, PlacedAsTheViewRendersWithTurnAndClip)
{
    PdfPageSpec spec;
    // Fills on whole pixels (36 pt is 75 pixels), so that the two renders agree pixel for pixel.
    spec.media_box = PdfRect{0.0, 0.0, 324.0, 216.0};
    spec.content = "0 0 1 rg 36 36 72 36 re f 1 0 0 rg 180 108 36 72 re f\n";
    const QByteArray pdf = write_simple_pdf({spec});
    const PdfDocument doc = PdfDocument::open(pdf);
    struct Case
    {
        int rotation;
        std::optional<PdfRect> clip;
    };
    const Case cases[] = {{0, std::nullopt}, {90, std::nullopt}, {270, std::nullopt}, {0, PdfRect{144, 0, 252, 144}},
                          {90, PdfRect{36, 72, 144, 216}}};
    for (const Case& c : cases) {
        const PdfRaster sharp = render_without_antialiasing(pdf, 0, kZoom, c.rotation, c.clip);
        const PdfRaster view = doc.render(0, kZoom, c.rotation, c.clip);
        ASSERT_EQ(sharp.image.size(), view.image.size()) << c.rotation;
        EXPECT_EQ(sharp.x, view.x) << c.rotation;
        EXPECT_EQ(sharp.y, view.y) << c.rotation;
        // Each fill's pixels (any touched pixel) lie in the same box in both renders.
        const auto box = [](const QImage& image, bool red) {
            QRect r;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    if (p != qRgb(255, 255, 255) && (red ? qRed(p) > qBlue(p) : qBlue(p) > qRed(p)))
                        r |= QRect(x, y, 1, 1);
                }
            return r;
        };
        int fills_seen = 0;
        for (const bool red : {true, false}) {
            const QRect expected = box(view.image, red);
            fills_seen += expected.isEmpty() ? 0 : 1;
            EXPECT_EQ(box(sharp.image, red), expected) << c.rotation << (red ? " red" : " blue");
        }
        EXPECT_GE(fills_seen, 1) << c.rotation;
    }
    EXPECT_THROW(render_without_antialiasing(pdf, 3, kZoom), PdfError);
    EXPECT_THROW(render_without_antialiasing(QByteArray("not a pdf"), 0, kZoom), PdfError);
    EXPECT_THROW(render_without_antialiasing(pdf, 0, 0.0), PdfError);
}

} // namespace
} // namespace kelvoran
