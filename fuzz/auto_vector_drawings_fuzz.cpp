// Feeds arbitrary bytes as a PDF to what Auto Vector reads of a page: the drawing record (dashes and
// layer names included), the drawings cut to a sample, the line style rows and the page's paths in
// the first style, the symbol signatures, rows (composite ones too) and matches, and the sample's colour profile of the
// page's render. None may crash or hang; rows stay within their caps and lengths, the matches
// within theirs, and every point handed back is a finite number.
//
// Input: the first byte picks a scale and the next four a sample rectangle (in hundredths of the
// page); the rest is the PDF.

#include "kelvoran/auto/auto_vector.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_geometry.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>

using namespace kelvoran;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void check_points(const PointList& points)
{
    for (const Point& p : points)
        check(std::isfinite(p.x) && std::isfinite(p.y));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    static const double scales[] = {118.1, 0.0, -5.0, 1.0, 1e9, std::nan("")};
    const double pxpm = scales[data[0] % 6];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 5), static_cast<qsizetype>(size - 5));
    try {
        const PdfDocument doc = PdfDocument::open(bytes);
        if (doc.page_count() < 1)
            return 0;
        const PdfRect page = doc.page_bounds(0);
        // The page's own reading cap keeps a page of millions of strokes bounded.
        const PageDrawings drawn = doc.drawings(0);
        const double fx0 = data[1] % 101 / 100.0, fy0 = data[2] % 101 / 100.0;
        const double fx1 = data[3] % 101 / 100.0, fy1 = data[4] % 101 / 100.0;
        const PdfRect sample{page.x0 + std::min(fx0, fx1) * page.width(), page.y0 + std::min(fy0, fy1) * page.height(),
                             page.x0 + std::max(fx0, fx1) * page.width(), page.y0 + std::max(fy0, fy1) * page.height()};
        const std::vector<PdfDrawing> cut = drawings_clipped_to_rect(drawn.drawings, sample);
        check(cut.size() <= drawn.drawings.size());
        for (const PdfDrawing& d : drawn.drawings) {
            check(d.layer.size() <= kMaxLayerLabelLength);
            // A fill stroked by its own operator is one record, and only a fill carries a second paint.
            check(!d.also_stroked || d.kind == PdfDrawing::Kind::Fill);
        }
        const PageMapping mapping{page, 150.0 / 72.0, 0};
        const std::vector<LineStyleRow> rows = line_style_rows(cut, page, mapping.zoom, pxpm);
        check(rows.size() <= kMaxLineStyleRows);
        for (const LineStyleRow& row : rows)
            check(row.length_m > kMinLineLengthM && row.draws > 0);
        if (!rows.empty()) {
            for (const PointList& path : line_paths_for_styles(drawn.drawings, {rows.front().style}, page, mapping, pxpm)) {
                check(path.size() >= 2);
                check_points(path);
            }
        }
        const std::shared_ptr<const PdfPageText> text = doc.page_text(0);
        const std::vector<PdfRect> excluded = count_excluded_rects(page, text.get());
        check(excluded.size() <= 48);
        const std::vector<SymbolRow> symbols = symbol_rows(cut, page, excluded, mapping.zoom, pxpm);
        check(symbols.size() <= kMaxSymbolRows);
        std::set<QString> chosen;
        for (const SymbolRow& s : symbols) {
            check(s.draws >= 2);
            if (s.composite)
                check(s.parts.size() <= kMaxLayoutParts && s.centers.size() == static_cast<std::size_t>(s.draws) &&
                      is_composite_signature(s.signature));
            chosen.insert(s.signature);
        }
        const SymbolMatches matches =
            symbol_matches(drawn.drawings, chosen, page, excluded, mapping, mapping.zoom, pxpm, {});
        check(matches.points.size() <= kMaxCountsPerRun && matches.left_out >= 0);
        check_points(matches.points);
        if (!sample.is_empty()) {
            const double zoom = profile_render_zoom(mapping.zoom, sample);
            const PdfRaster raster = doc.render(0, zoom, 0, sample);
            check(double(raster.image.width()) * raster.image.height() <= kProfileRenderPixelCap * 1.1 + 1000.0);
            if (const std::optional<SampleProfile> profile = sample_profile_from_pixels(raster.image))
                check(profile->colors.size() <= 20 && profile->total > 0);
        }
    } catch (const PdfError&) {
        // A PDF MuPDF refuses is refused.
    }
    return 0;
}
