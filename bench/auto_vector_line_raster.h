#pragma once
// The page raster of the hatch and texture routes, drawn without anti-aliasing, beside the view's
// render of the same page: its own render time, and the two routes from it (the texture route
// with the profile of a sample drawn the same way). On the generated room sheets and, when they
// are beside the repository, on the house plans at 1/4" = 1'-0" with the paver hatch (brown
// hairlines of 0.24 pt) as the hatch and the sample.

#include "auto_vector_raster.h"

#include "kelvoran/pdf/sharp_render.h"

#include <QFileInfo>

#include <optional>
#include <tuple>

namespace bench::line_raster {

using namespace kelvoran;
using bench::raster::kZoom;

// The texture route's profile: of the sample rectangle drawn without anti-aliasing, or (for a
// generated room sheet) of a textured room's patch of the raster.
inline void measure_page(const char* what, const QByteArray& pdf, double pxpm, const Rgb& hatch,
                         const std::optional<PdfRect>& sample, const bench::raster::RoomSheet* sheet = nullptr)
{
    const PdfDocument doc = PdfDocument::open(pdf);
    if (doc.page_count() < 1)
        return;
    const double render_ms = bench::best_ms(3, [&] { (void)PdfDocument::open(pdf).render(0, kZoom); });
    QImage sharp;
    const double sharp_ms = bench::best_ms(3, [&] { sharp = render_without_antialiasing(pdf, 0, kZoom).image; });
    const double r = std::max(render_ms, 1e-3);
    std::printf("%-30s raster %d x %d  render floor %.1f ms  drawn without anti-aliasing %.1f ms (x render %.2f)\n",
                what, sharp.width(), sharp.height(), render_ms, sharp_ms, sharp_ms / r);
    std::vector<std::pair<Rgb, double>> profile;
    if (sheet != nullptr)
        profile = bench::raster::texture_profile(sharp, *sheet);
    if (sample) {
        const QImage pixels = render_without_antialiasing(pdf, 0, profile_render_zoom(kZoom, *sample), 0, *sample).image;
        if (const std::optional<SampleProfile> p = sample_profile_from_pixels(pixels))
            profile = p->colors;
    }
    struct Route
    {
        const char* name;
        RasterAreaRoute route;
    };
    for (const Route& route : {Route{"sample texture", RasterAreaRoute::SampleTexture}, Route{"raster hatch", RasterAreaRoute::Hatch}}) {
        if (route.route == RasterAreaRoute::SampleTexture && profile.empty())
            continue;
        RasterAreaInput input;
        input.route = route.route;
        input.raster = &sharp;
        input.pxpm = pxpm;
        input.profile_colors = profile;
        input.styles = {{hatch, QString(), QStringLiteral("Hatch")}};
        RasterAreaResult result;
        const double ms = bench::best_ms(3, [&] { result = raster_area_candidates(input); });
        std::printf("  %-22s %8.1f ms  x render %.2f (aim 1)   outlines %zu of %d components\n", route.name, ms,
                    ms / r, result.outlines.size(), result.components);
    }
}

inline void measure_all()
{
    std::printf("\nhatch and texture routes on the page drawn without anti-aliasing\n");
    for (const auto& [name, w, h] : {std::tuple{"generated A1 rooms", 2384.0, 1684.0}, std::tuple{"generated A0 rooms", 3370.0, 2384.0}}) {
        const bench::raster::RoomSheet sheet = bench::raster::room_sheet(w, h);
        measure_page(name, sheet.pdf, sheet.pxpm, Rgb{128, 153, 255}, std::nullopt, &sheet);
    }
    // 150 scene units per inch of paper at 48 inches to the inch.
    const double quarter_inch = 150.0 / (48 * 0.0254);
    for (const QString& file : bench::sample_plan_files()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // A rectangle inside the pavers (page coordinates) of both house sheets' hatch.
        const QByteArray name = QFileInfo(file).fileName().toUtf8();
        const std::optional<PdfRect> sample =
            name.contains("first-floor") ? std::optional<PdfRect>(PdfRect{250, 300, 300, 340}) : std::nullopt;
        measure_page(name.constData(), f.readAll(), quarter_inch, Rgb{97, 60, 38}, sample);
    }
}

} // namespace bench::line_raster
