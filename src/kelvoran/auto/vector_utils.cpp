/*
 * Makes the small decisions the vector take-offs need about a page's drawings and the shapes built
 * from them. Style tests compare colours, segment directions and path items with fixed limits.
 * Shape tests first reduce a shape to a ShapeMetrics value and then judge those numbers, so the
 * same limits serve callers that already hold the metrics. The exclusion builder grows and joins
 * the measured outlines of one page, and the clipping function can take that union to keep only
 * the free parts of a candidate. No state is kept between calls; lengths are in scene units, and
 * limits in metres need a positive scale.
 */
#include "kelvoran/auto/vector_utils.h"
#include "kelvoran/project/measurement_record.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvoran {

namespace {

bool positive_scale(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0;
}

double non_negative(double value)
{
    // NaN compares false and so becomes 0 too, which the callers' size checks then refuse like an
    // empty box.
    return value > 0.0 ? value : 0.0;
}

// Halves to even, and only finite values in an int's reach are cast.
int nearest_int(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The clamp comes before the cast because casting a double outside int's range is undefined
    // behaviour.
    return static_cast<int>(std::nearbyint(std::clamp(value, -1e9, 1e9)));
}

double color_distance(const Rgb& a, const Rgb& b)
{
    // Straight-line distance in RGB space: colours that differ by 10, 20 and 20 are 30 apart.
    return std::hypot(std::hypot(a.r - b.r, a.g - b.g), a.b - b.b);
}

// Gathers the numbers both shape tests judge. A null or empty shape, or one without bounds, gives
// none, which the callers turn into false.
std::optional<ShapeMetrics> metrics_of(const Shape* shape, double area_m2, double pxpm)
{
    if (shape == nullptr || shape->is_empty())
        return std::nullopt;
    const std::optional<ShapeBounds> bounds = shape_bounds(*shape);
    if (!bounds)
        return std::nullopt;
    return ShapeMetrics{bounds->width(),
                        bounds->height(),
                        std::abs(shape->area()),
                        shape_boundary_length(*shape),
                        area_m2,
                        pxpm};
}

} // namespace

QString vector_draw_label(const DrawingLabels& labels)
{
    for (const QString* text : {&labels.layer, &labels.name, &labels.oc, &labels.ocg}) {
        const QString trimmed = text->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

std::vector<std::pair<QString, int>> auto_vector_legend_keys(const QString& pdf_key, std::optional<int> page)
{
    std::vector<std::pair<QString, int>> keys;
    if (pdf_key.isEmpty())
        return keys;
    const int page_index = page.value_or(0);
    // Both separators count, whatever the platform. With neither present the position is -1, so
    // the last component below starts at 0 and is the whole key.
    const qsizetype cut =
        std::max(pdf_key.lastIndexOf(QLatin1Char('/')), pdf_key.lastIndexOf(QLatin1Char('\\')));
    // A relative key is resolved against the process's current directory, so the second candidate
    // depends on it.
    const QString candidates[] = {pdf_key, QDir::cleanPath(QFileInfo(pdf_key).absoluteFilePath()),
                                  pdf_key.mid(cut + 1)};
    for (const QString& candidate : candidates) {
        std::pair<QString, int> key{candidate, page_index};
        // A bare file name is its own last component, and a key ending in a separator has an empty
        // one; neither may add an entry.
        if (!candidate.isEmpty() && std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(std::move(key));
    }
    return keys;
}

bool auto_vector_color_matches_sample(const Rgb& color, const SampleProfile* profile, bool allow_dark_lines)
{
    if (profile == nullptr || profile->colors.empty())
        return true;
    for (const auto& [sample, coverage] : profile->colors) {
        const double d = color_distance(color, sample);
        if (d <= 38.0)
            return true;
        // The wider limit needs a colour with a real share of the sample: at distance 50, a
        // coverage of 0.03 matches and 0.01 does not.
        if (allow_dark_lines && coverage >= 0.025 && d <= 58.0)
            return true;
    }
    return false;
}

QString sample_texture_label()
{
    // The control characters at both ends set the marker apart from ordinary label text.
    return QStringLiteral("\x01sample texture\x01");
}

std::optional<AreaStyleCandidate> auto_area_sample_texture_row_from_profile(const SampleProfile* profile)
{
    if (profile == nullptr || profile->colors.empty())
        return std::nullopt;
    AreaStyleCandidate candidate;
    // The first listed colour stands for the whole sample. Width stays 0 and the angles stay
    // unset, so the hatch test refuses this candidate whatever its draw count.
    candidate.color = profile->colors.front().first;
    candidate.draws = profile->total;
    candidate.labels = {QStringLiteral("Sample")};
    candidate.label = sample_texture_label();
    candidate.type = QStringLiteral("Sample texture");
    candidate.profile = *profile;
    return candidate;
}

std::vector<AreaVectorStyle> normalize_area_vector_styles(const std::vector<Json>& entries)
{
    std::vector<AreaVectorStyle> styles;
    for (const Json& entry : entries) {
        if (!entry.is_array() || entry.empty())
            continue;
        const Json& color = entry[0];
        if (!color.is_array() || color.size() < 3)
            continue;
        int channels[3] = {0, 0, 0};
        bool readable = true;
        for (std::size_t i = 0; i < 3; ++i) {
            const double v = color[i].is_number() ? color[i].get<double>() : std::nan("");
            // Cut toward zero as an integer conversion does; nothing out of an int's reach is cast.
            if (!std::isfinite(v) || std::abs(v) > 1e9) {
                readable = false;
                break;
            }
            // Components are cut but not limited to 0..255: 127.9 gives 127, and 300 stays 300.
            channels[i] = static_cast<int>(std::trunc(v));
        }
        if (!readable)
            continue;
        AreaVectorStyle style{{channels[0], channels[1], channels[2]}, {}, QStringLiteral("Fill")};
        if (entry.size() > 1)
            style.label = json_to_qstring(entry[1]);
        if (entry.size() > 2) {
            const QString kind = json_to_qstring(entry[2]);
            if (!kind.isEmpty())
                style.kind = kind;
        }
        styles.push_back(std::move(style));
    }
    return styles;
}

bool auto_area_hatch_bucket_plausible(const AreaStyleCandidate& candidate)
{
    if (candidate.draws < 12)
        return false;
    const Rgb& c = candidate.color;
    const double luminance = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    // Written as a negation so that a width of 0 or NaN counts as thin.
    const bool thin = !(candidate.width > 0.2);
    if (thin && luminance < 70.0)
        return false;
    // Pure red already fails the luminance limit at about 54; this catches lighter reds such as
    // (255, 70, 70), whose luminance is about 109.
    if (thin && c.r > 210 && c.g < 80 && c.b < 80)
        return false;
    if (!candidate.angles)
        return false;
    long long total = 0;
    int largest = 0;
    for (const auto& [bin, count] : *candidate.angles) {
        total += count;
        largest = std::max(largest, count);
    }
    if (total < 12)
        return false;
    const double denominator = static_cast<double>(std::max<long long>(total, 1));
    int strong = 0;
    for (const auto& [bin, count] : *candidate.angles) {
        if (count / denominator >= 0.12)
            ++strong;
    }
    // Counts of 10 and 2 pass, with shares of 0.83 and 0.17. Counts of 21 and 3 also give two
    // strong bins, but the larger share of 0.875 is over the limit.
    return strong >= 2 && largest / denominator <= 0.86;
}

bool auto_vector_draw_is_solid_fill_candidate(const PdfDrawing& drawing,
                                              std::optional<std::pair<double, double>> rect_size)
{
    if (drawing.items.empty())
        return false;
    if (rect_size) {
        const double w = non_negative(rect_size->first);
        const double h = non_negative(rect_size->second);
        const double shorter = std::min(w, h);
        const double longer = std::max(w, h);
        if (shorter <= 0.35 && longer >= 2.0)
            return false;
        // Catches long strips too thick for the limit above: 1 by 61 is refused, 1 by 60 is kept.
        if (shorter > 0.0 && longer / std::max(shorter, 0.01) > 60.0)
            return false;
    }
    int lines = 0;
    for (const PathItem& item : drawing.items) {
        // One curve or rectangle settles it; straight lines need three, the fewest that can
        // enclose an area.
        if (item.op == PathOp::Curve || item.op == PathOp::Rect)
            return true;
        if (item.op == PathOp::Line)
            ++lines;
    }
    return lines >= 3;
}

bool auto_area_shape_plausible_metrics(const ShapeMetrics& m)
{
    const double w = non_negative(m.width_px);
    const double h = non_negative(m.height_px);
    if (!(w > 0.0) || !(h > 0.0))
        return false;
    const double area = std::abs(m.shape_area_px);
    const double fill = area / std::max(w * h, 1.0);
    // Without a scale the shorter side stays in scene units, and the 0.18 limit below applies to
    // those instead of metres.
    const double shortest = positive_scale(m.pxpm) ? std::min(w, h) / m.pxpm : std::min(w, h);
    const double slender = std::max(w, h) / std::max(std::min(w, h), 1.0);
    if (shortest < 0.18 && m.area_m2 < 5.0)
        return false;
    // The negated comparison also refuses a NaN fill, which a plain "less than" would let through.
    if (!(fill >= 0.015))
        return false;
    if ((slender > 35.0 && fill < 0.12) || slender > 80.0)
        return false;
    if (m.area_m2 < 12.0 && m.perimeter_px > 0.0 && positive_scale(m.pxpm)) {
        // This ratio is 1 for a circle and about 0.79 for a square, whatever the scale. It falls
        // as the boundary grows against the area, as with frayed outlines or many holes.
        const double compactness =
            4.0 * std::numbers::pi * area / std::max(m.perimeter_px * m.perimeter_px, 1.0);
        if (compactness < 0.004)
            return false;
    }
    return true;
}

bool auto_vector_fill_piece_plausible_metrics(const ShapeMetrics& m)
{
    // Unlike the area test, this one has no fallback in scene units: its side limits are in
    // metres, so no scale means no piece.
    if (!positive_scale(m.pxpm))
        return false;
    const double w = non_negative(m.width_px);
    const double h = non_negative(m.height_px);
    if (!(w > 0.0) || !(h > 0.0))
        return false;
    const double shorter = std::min(w, h) / m.pxpm;
    const double longer = std::max(w, h) / m.pxpm;
    const double area = std::abs(m.shape_area_px);
    const double fill = area / std::max(w * h, 1.0);
    const double slender = longer / std::max(shorter, 1e-06);
    const double compactness =
        m.perimeter_px > 0.0 ? 4.0 * std::numbers::pi * area / std::max(m.perimeter_px * m.perimeter_px, 1.0)
                             : 1.0;
    if (shorter < 0.12 && slender > 5.0)
        return false;
    if (slender > 18.0 && fill < 0.35)
        return false;
    // A full strip of 0.5 by 75 m has a compactness of about 0.021 and is refused at 37.5 m²; one
    // of 1 by 150 m has the same ratio but passes on its area.
    if (compactness < 0.025 && m.area_m2 < 80.0)
        return false;
    return !(m.area_m2 < 0.35);
}

bool auto_area_shape_plausible(const Shape* shape, double area_m2, double pxpm)
{
    const std::optional<ShapeMetrics> metrics = metrics_of(shape, area_m2, pxpm);
    return metrics && auto_area_shape_plausible_metrics(*metrics);
}

bool auto_vector_fill_piece_plausible(const Shape* shape, double area_m2, double pxpm)
{
    // Checked before the shape is measured, so an unscaled page does not pay for bounds and
    // boundary length.
    if (!positive_scale(pxpm))
        return false;
    const std::optional<ShapeMetrics> metrics = metrics_of(shape, area_m2, pxpm);
    return metrics && auto_vector_fill_piece_plausible_metrics(*metrics);
}

std::vector<Shape> auto_area_clip_to_free_geoms(const Shape* shape, const Shape* exclusion,
                                                double min_area_m2, double pxpm)
{
    std::vector<Shape> kept;
    if (shape == nullptr || shape->is_empty())
        return kept;
    Shape free = *shape;
    if (exclusion != nullptr && !exclusion->is_empty()) {
        // A prepared test first: most candidates meet no measured area at all.
        const PreparedShape prepared(*exclusion);
        if (prepared.intersects(*shape)) {
            const std::optional<Shape> rest = shape_difference(*shape, *exclusion);
            // A failed difference yields no parts rather than the uncut shape, which would count
            // measured area again.
            if (!rest)
                return kept;
            free = *rest;
        }
    }
    // Areas scale with the square of the length: at 50 units per metre, 5000 square units are 2
    // m². Without a scale the minimum is compared with square units.
    const double divisor = positive_scale(pxpm) ? pxpm * pxpm : 1.0;
    for (Shape& part : shape_parts(free)) {
        // A difference can leave stray lines or points where outlines touch; only polygons carry
        // area.
        if (part.type() != Shape::Type::Polygon)
            continue;
        if (std::abs(part.area()) / divisor >= min_area_m2)
            kept.push_back(std::move(part));
    }
    return kept;
}

std::optional<Shape> auto_area_existing_exclusion_shape(const std::vector<Measurement>& measurements,
                                                        const QString& pdf_key, int page_index, double pxpm)
{
    if (pdf_key.isEmpty())
        return std::nullopt;
    // The scaled margin takes over above about 133 units per metre: at 200 it is 3 units, at 100
    // the floor of 2 holds.
    const double margin = positive_scale(pxpm) ? std::max(2.0, 0.015 * pxpm) : 2.0;
    // Mitred joins keep the corners of a grown outline sharp instead of rounding them.
    const BufferOptions mitre{BufferJoin::Mitre, BufferCap::Flat, 5.0, 8};
    std::vector<Shape> grown;
    for (const Measurement& m : measurements) {
        // The key must match exactly; the alternative keys of auto_vector_legend_keys are not
        // tried here.
        if (m.pdf_path != pdf_key || m.page_index != page_index || m.points.size() < 3)
            continue;
        if (m.typ != QLatin1String("Area") && m.typ != QLatin1String("Roof") &&
            m.typ != QLatin1String("Facade") && m.typ != QLatin1String("Volume"))
            continue;
        // The outline comes repaired, and GEOS's buffer and union give valid shapes of valid ones:
        // repairing them again would cost more than the union itself.
        const std::optional<Shape> outline = measurement_polygon_shape(m, false);
        if (!outline)
            continue;
        std::optional<Shape> wide = buffer_shape(*outline, margin, mitre);
        if (wide && !wide->is_empty())
            grown.push_back(std::move(*wide));
    }
    if (grown.empty())
        return std::nullopt;
    std::optional<Shape> joined = unary_union(grown);
    if (!joined || joined->is_empty())
        return std::nullopt;
    return joined;
}

DirectionHistogram auto_area_path_angles(const std::vector<PointList>& paths)
{
    DirectionHistogram bins;
    for (const PointList& path : paths) {
        for (std::size_t i = 1; i < path.size(); ++i) {
            const double dx = path[i].x - path[i - 1].x;
            const double dy = path[i].y - path[i - 1].y;
            const double length = std::hypot(dx, dy);
            if (!std::isfinite(length) || length < 0.5)
                continue;
            // Adding 180 before the remainder makes a segment and its reverse equal: -90 and 90
            // degrees both give 90.
            const double angle = std::fmod(std::atan2(dy, dx) * 180.0 / std::numbers::pi + 180.0, 180.0);
            // The last remainder folds the top bin back to 0: 175 degrees rounds to 180 and is
            // counted as horizontal, while 170 goes to 165.
            const int bin = (nearest_int(angle / 15.0) * 15) % 180;
            ++bins[bin];
        }
    }
    return bins;
}

namespace {

std::optional<Rgb> rgb_from_components(const double (&components)[3])
{
    int channels[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        const double v = components[i];
        // NaN has to be caught before the clamp, which would pass it on; infinities are simply
        // clamped to 0 or 1.
        if (std::isnan(v))
            return std::nullopt;
        channels[i] = nearest_int(std::clamp(v, 0.0, 1.0) * 255.0);
    }
    return Rgb{channels[0], channels[1], channels[2]};
}

} // namespace

std::optional<Rgb> rgb_from_pdf_color(const std::optional<std::vector<double>>& components)
{
    if (!components)
        return std::nullopt;
    double values[3] = {0.0, 0.0, 0.0};
    // Components after the third are ignored, and an empty list gives black, unlike an absent one.
    for (std::size_t i = 0; i < 3 && i < components->size(); ++i)
        values[i] = (*components)[i];
    return rgb_from_components(values);
}

// Read every time a page's drawings are sorted by paint, so without building a list of components.
std::optional<Rgb> rgb_from_pdf_color(const std::array<float, 3>& rgb)
{
    const double values[3] = {rgb[0], rgb[1], rgb[2]};
    return rgb_from_components(values);
}

} // namespace kelvoran
