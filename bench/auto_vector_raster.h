#pragma once
// The raster side of Auto Vector areas, each figure beside one render of the same page at the scene
// zoom (each the best of five runs: the machine is shared, and one slow run says little): the three raster routes (sampled texture, fill fall-back, hatch) from the cached page raster,
// the room outlines of 50 labels from the enclosed light regions, and on an A0 sheet the peak memory
// of each route beside the raster's own bytes. A 200-inch page is rendered at the zoom the size cap
// allows and run through the fill fall-back. The sheets are generated: a grid of rooms at 1:50 with
// black walls, half of them solid fills in two colours, a quarter cross-hatched and a quarter
// textured with dots (the 200-inch page without the dots).

#include "bench_support.h"

#include "kelvoran/auto/auto_vector.h"
#include "kelvoran/auto/image_utils.h"
#include "kelvoran/auto/raster_areas.h"
#include "kelvoran/pdf/pdf_engine.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <cmath>
#include <malloc.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace bench::raster {

using namespace kelvoran;

// 1:50: a metre is 20 mm of paper.
constexpr double kPointsPerMetre = 20.0 / 25.4 * 72.0;
constexpr double kZoom = 150.0 / 72.0;
constexpr double kWallPt = 6.0;

struct RoomSheet
{
    QByteArray pdf;
    std::vector<RoomLabel> labels;
    double pxpm = kPointsPerMetre * kZoom;
};

inline QByteArray n2(double v)
{
    return QByteArray::number(v, 'f', 2);
}

// Rooms of 5 x 4.5 m in a grid filling the sheet with a margin of 1 m.
inline RoomSheet room_sheet(double width_pt, double height_pt, bool textures = true)
{
    RoomSheet sheet;
    const double m = kPointsPerMetre;
    const double rw = 5.0 * m;
    const double rh = 4.5 * m;
    const int cols = static_cast<int>((width_pt - 2 * m) / rw);
    const int rows = static_cast<int>((height_pt - 2 * m) / rh);
    QByteArray c;
    QByteArray walls = "0 G " + n2(kWallPt) + " w\n";
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            const double x = m + i * rw;
            const double top = m + j * rh;
            const double y = height_pt - top - rh; // PDF y grows upwards
            const int kind = (i + 2 * j) % 4;
            switch (textures || kind != 3 ? kind : 0) {
            case 0:
                c += "1 0.8 0.8 rg " + n2(x) + " " + n2(y) + " " + n2(rw) + " " + n2(rh) + " re f\n";
                break;
            case 1:
                c += "0.8 0.9 0.8 rg " + n2(x) + " " + n2(y) + " " + n2(rw) + " " + n2(rh) + " re f\n";
                break;
            case 2:
                // A cross-hatch every 0.25 m.
                c += "0.5 0.6 1 RG 0.6 w\n";
                for (double t = 0.25 * m; t < rw; t += 0.25 * m)
                    c += n2(x + t) + " " + n2(y) + " m " + n2(x + t) + " " + n2(y + rh) + " l S\n";
                for (double t = 0.25 * m; t < rh; t += 0.25 * m)
                    c += n2(x) + " " + n2(y + t) + " m " + n2(x + rw) + " " + n2(y + t) + " l S\n";
                break;
            default:
                // A texture of dots 0.05 m across every 0.065 m.
                c += "0.9 0.7 0.3 rg\n";
                for (double u = 0.1 * m; u < rw - 0.1 * m; u += 0.065 * m)
                    for (double v = 0.1 * m; v < rh - 0.1 * m; v += 0.065 * m)
                        c += n2(x + u) + " " + n2(y + v) + " " + n2(0.05 * m) + " " + n2(0.05 * m) + " re f\n";
                break;
            }
            walls += n2(x) + " " + n2(y) + " " + n2(rw) + " " + n2(rh) + " re S\n";
            RoomLabel label;
            label.text = QStringLiteral("Room %1").arg(sheet.labels.size() + 1);
            label.name = label.text;
            label.scene_center = {(x + rw / 2) * kZoom, (top + rh / 2) * kZoom};
            label.printed_area_m2 = (rw - kWallPt) / m * (rh - kWallPt) / m;
            sheet.labels.push_back(label);
        }
    }
    PdfPageSpec page;
    page.media_box = PdfRect{0, 0, width_pt, height_pt};
    page.content = c + walls;
    sheet.pdf = write_simple_pdf({page});
    return sheet;
}

inline QImage rgb_render(const PdfDocument& doc, double zoom)
{
    QImage image = doc.render(0, zoom).image;
    if (image.format() != QImage::Format_RGB888)
        image = image.convertToFormat(QImage::Format_RGB888);
    return image;
}

// Resident-set high-water mark since the last reset, in bytes (Linux: /proc/self).
inline long long status_kb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string want = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0)
            return std::stoll(line.substr(want.size()));
    return -1;
}

inline bool reset_peak()
{
    // Freed heap memory goes back to the system first: left resident, a route would reuse it
    // unseen and its peak would read as nothing.
    malloc_trim(0);
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out);
}

struct Route
{
    const char* name;
    RasterAreaRoute route;
};

// The sample profile of a textured room, as the user's sample over it gives it: the colours of
// the rendered dots with their shares, blends of the dots' edges among them.
inline std::vector<std::pair<Rgb, double>> texture_profile(const QImage& raster, const RoomSheet& sheet)
{
    for (std::size_t i = 0; i < sheet.labels.size(); ++i) {
        const Point c = sheet.labels[i].scene_center;
        const QImage patch = raster.copy(static_cast<int>(c.x) - 100, static_cast<int>(c.y) - 100, 200, 200);
        const std::optional<SampleProfile> profile = sample_profile_from_pixels(patch);
        // The textured rooms are the ones whose profile leads with the dots' orange.
        if (profile && !profile->colors.empty() && profile->colors.front().first.b < 150 &&
            profile->colors.front().first.r > 180)
            return profile->colors;
    }
    return {};
}

inline RasterAreaInput route_input(const Route& r, const QImage& raster, double pxpm,
                                   const std::vector<std::pair<Rgb, double>>& profile = {})
{
    RasterAreaInput input;
    input.route = r.route;
    input.raster = &raster;
    input.pxpm = pxpm;
    input.profile_colors = profile;
    input.styles = {{{255, 204, 204}, QStringLiteral("A"), QStringLiteral("Fill")},
                    {{204, 230, 204}, QStringLiteral("B"), QStringLiteral("Fill")},
                    {{128, 153, 255}, QStringLiteral("H"), QStringLiteral("Hatch")}};
    if (r.route == RasterAreaRoute::Hatch)
        input.styles = {{{128, 153, 255}, QStringLiteral("H"), QStringLiteral("Hatch")}};
    return input;
}

inline const std::vector<Route>& routes()
{
    static const std::vector<Route> all{{"sample texture", RasterAreaRoute::SampleTexture},
                                        {"raster fill fallback", RasterAreaRoute::FillFallback},
                                        {"raster hatch", RasterAreaRoute::Hatch}};
    return all;
}

inline void measure_speed(const char* what, double width_pt, double height_pt)
{
    const RoomSheet sheet = room_sheet(width_pt, height_pt);
    const PdfDocument doc = PdfDocument::open(sheet.pdf);
    if (doc.page_count() < 1)
        return;
    const double render_ms = bench::best_ms(5, [&] { (void)PdfDocument::open(sheet.pdf).render(0, kZoom); });
    const QImage raster = rgb_render(doc, kZoom);
    std::printf("%-30s raster %d x %d (%.1f Mpx)  rooms %zu  render floor %.1f ms\n", what, raster.width(),
                raster.height(), raster.width() * double(raster.height()) / 1e6, sheet.labels.size(), render_ms);
    const double r = std::max(render_ms, 1e-3);
    const std::vector<std::pair<Rgb, double>> profile = texture_profile(raster, sheet);
    std::printf("  texture sample profile: %zu colours\n", profile.size());
    for (const Route& route : routes()) {
        RasterAreaResult result;
        const double ms =
            bench::best_ms(5, [&] { result = raster_area_candidates(route_input(route, raster, sheet.pxpm, profile)); });
        std::printf("  %-22s %8.1f ms  x render %.2f (aim 1)   outlines %zu of %d components\n", route.name, ms,
                    ms / r, result.outlines.size(), result.components);
    }
    std::vector<RoomLabel> labels(sheet.labels.begin(), sheet.labels.begin() + std::min<std::size_t>(50, sheet.labels.size()));
    std::size_t found = 0;
    const double rooms_ms = bench::best_ms(5, [&] {
        found = detect_room_polygons_by_raster_boundaries(raster, labels, sheet.pxpm).size();
    });
    std::printf("  %-22s %8.1f ms  x render %.2f (aim 0.5)   %zu of %zu labels outlined\n", "room boundaries",
                rooms_ms, rooms_ms / r, found, labels.size());
}

inline void measure_memory()
{
    // A0: 1189 x 841 mm.
    const RoomSheet sheet = room_sheet(3370.0, 2384.0);
    const PdfDocument doc = PdfDocument::open(sheet.pdf);
    if (doc.page_count() < 1)
        return;
    const QImage raster = rgb_render(doc, kZoom);
    const double raster_bytes = double(raster.sizeInBytes());
    const std::vector<std::pair<Rgb, double>> profile = texture_profile(raster, sheet);
    std::printf("A0 sheet: raster %d x %d = %.1f Mpx, %.1f MB\n", raster.width(), raster.height(),
                raster.width() * double(raster.height()) / 1e6, raster_bytes / 1048576.0);
    for (const Route& route : routes()) {
        if (!reset_peak()) {
            std::printf("  (no peak memory reading on this system)\n");
            return;
        }
        const long long before = status_kb("VmRSS");
        const auto start = bench::Clock::now();
        const RasterAreaResult result = raster_area_candidates(route_input(route, raster, sheet.pxpm, profile));
        const double ms = bench::ms_since(start);
        const long long peak = status_kb("VmHWM");
        const double extra = double(peak - before) * 1024.0;
        std::printf("  %-22s peak %.1f MB beyond the raster: x raster %.2f, with the raster %.2f (aim 4)  %.0f ms, "
                    "%zu outlines\n",
                    route.name, extra / 1048576.0, extra / raster_bytes, (extra + raster_bytes) / raster_bytes, ms,
                    result.outlines.size());
    }
    // A 200-inch square page: rendered at the zoom the cap allows, outlines back in scene units.
    const RoomSheet big = room_sheet(14400.0, 14400.0, false);
    const PdfDocument big_doc = PdfDocument::open(big.pdf);
    if (big_doc.page_count() < 1)
        return;
    const double scene = 14400.0 * kZoom;
    const double zoom = raster_area_zoom_within_cap(scene, scene);
    reset_peak();
    const long long before = status_kb("VmRSS");
    const auto start = bench::Clock::now();
    const QImage small = rgb_render(big_doc, kZoom * zoom);
    RasterAreaInput input = route_input(routes()[1], small, big.pxpm);
    input.raster_zoom = zoom;
    const RasterAreaResult result = raster_area_candidates(input);
    const double ms = bench::ms_since(start);
    const long long peak = status_kb("VmHWM");
    std::printf("200-inch page: %.0f Mpx at one pixel per unit, worked at zoom %.3f (%d x %d): render and fill "
                "fallback %.0f ms, peak %.1f MB, %zu outlines of %zu rooms\n",
                scene * scene / 1e6, zoom, small.width(), small.height(), ms, double(peak - before) / 1024.0,
                result.outlines.size(), big.labels.size());
}

// Bad input: the paper's own white taken as a fill colour gives one region over the whole page,
// cut by every line: it must end in bounded time and memory.
inline void measure_whole_page_region()
{
    const RoomSheet sheet = room_sheet(3370.0, 2384.0);
    const PdfDocument doc = PdfDocument::open(sheet.pdf);
    if (doc.page_count() < 1)
        return;
    const QImage raster = rgb_render(doc, kZoom);
    for (const Route& route : routes()) {
        RasterAreaInput input = route_input(route, raster, sheet.pxpm, {{{255, 255, 255}, 0.9}});
        input.styles = {{{255, 255, 255}, QStringLiteral("paper"), QStringLiteral("Fill")}};
        reset_peak();
        const long long before = status_kb("VmRSS");
        const auto start = bench::Clock::now();
        const RasterAreaResult result = raster_area_candidates(input);
        const double ms = bench::ms_since(start);
        std::printf("  white as the colour, %-20s %8.0f ms, peak %.1f MB beyond the raster, %zu outlines\n",
                    route.name, ms, double(status_kb("VmHWM") - before) / 1024.0, result.outlines.size());
    }
}

inline void measure_all()
{
    std::printf("\nraster areas (1:50, rooms of 5 x 4.5 m)\n");
    measure_speed("generated A1 rooms", 2384.0, 1684.0);
    measure_speed("generated A0 rooms", 3370.0, 2384.0);
    measure_memory();
    measure_whole_page_region();
}

} // namespace bench::raster
