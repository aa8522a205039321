#pragma once
// The small decisions the vector take-offs make about a page's drawings and the shapes built from
// them: a drawing's layer label, the keys a page's sample is kept under, colours against the sample,
// hatch and solid-fill tests, area and fill-piece plausibility, cutting a shape free of measured
// areas, segment direction bins and PDF colours as RGB. All pure; failures give false, nothing or
// an empty list, never an exception.
//
// Shapes and *_px arguments are in scene units; pxpm is the scale in scene units per metre (0 or
// less when not set).

#include "kelvoran/base/json_io.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/pdf/pdf_drawing.h"
#include "kelvoran/project/record_values.h"

#include <QString>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kelvoran {

// The label texts a drawing may carry, as the page's optional-content groups name them.
struct DrawingLabels
{
    QString layer;
    QString name;
    QString oc;
    QString ocg;
};
// The first of layer, name, oc, ocg that is not blank, trimmed; empty when none is.
QString vector_draw_label(const DrawingLabels& labels);

// The (key, page) pairs a page's sample is kept under: the PDF key, its absolute cleaned path and its
// last path component, without repeats; none for an empty key. No page counts as page 0.
std::vector<std::pair<QString, int>> auto_vector_legend_keys(const QString& pdf_key, std::optional<int> page);

struct SampleProfile
{
    // Colours of the sample and the share of it each covers.
    std::vector<std::pair<Rgb, double>> colors;
    int total = 0;
};

// Within 38 of a sample colour (in RGB), or with allow_dark_lines within 58 of one covering at least
// 2.5 % of the sample. Everything matches without a profile or with an empty one.
bool auto_vector_color_matches_sample(const Rgb& color, const SampleProfile* profile,
                                      bool allow_dark_lines = false);

// Segment counts by direction bin (multiples of 15 from 0 to 165).
using DirectionHistogram = std::map<int, int>;

struct AreaStyleCandidate
{
    int draws = 0;
    Rgb color;
    double width = 0.0;
    std::optional<DirectionHistogram> angles;
    double approx_m2 = 0.0;
    std::set<QString> labels;
    QString label;
    QString type;
    std::optional<SampleProfile> profile;
};

// The marker label of the sample's own texture candidate; no drawing carries it.
QString sample_texture_label();
// The candidate that stands for the sample's texture itself (type "Sample texture"); none without a
// profile or with no colours.
std::optional<AreaStyleCandidate> auto_area_sample_texture_row_from_profile(const SampleProfile* profile);

struct AreaVectorStyle
{
    Rgb color;
    QString label;
    QString kind;
};
// Entries [colour, label, kind] as styles: colour components cut to integers, a missing label empty,
// a missing or empty kind "Fill"; an entry that cannot be read is dropped.
std::vector<AreaVectorStyle> normalize_area_vector_styles(const std::vector<Json>& entries);

// At least 12 draws and 12 segments in two or more strong directions, none holding over 86 %, and
// not thin dark or thin red linework.
bool auto_area_hatch_bucket_plausible(const AreaStyleCandidate& candidate);

// A drawing that can be a solid fill: curves or rectangles, or three lines or more, and not a sliver.
bool auto_vector_draw_is_solid_fill_candidate(
    const PdfDrawing& drawing, std::optional<std::pair<double, double>> rect_size = std::nullopt);

struct ShapeMetrics
{
    double width_px = 0.0;
    double height_px = 0.0;
    double shape_area_px = 0.0;
    double perimeter_px = 0.0;
    double area_m2 = 0.0;
    double pxpm = 0.0;
};
bool auto_area_shape_plausible_metrics(const ShapeMetrics& metrics);
bool auto_vector_fill_piece_plausible_metrics(const ShapeMetrics& metrics);
// The metric tests on a shape's bounds, area and boundary length (holes included).
bool auto_area_shape_plausible(const Shape* shape, double area_m2, double pxpm);
bool auto_vector_fill_piece_plausible(const Shape* shape, double area_m2, double pxpm);

// The shape less the exclusion (when they meet), as its polygon parts of at least min_area_m2.
std::vector<Shape> auto_area_clip_to_free_geoms(const Shape* shape, const Shape* exclusion,
                                                double min_area_m2, double pxpm);

// The outlines of the page's Area, Roof, Facade and Volume measurements (holes left out), each grown
// by max(2, 0.015 m) units, joined in one cascaded union; none without a PDF key or outlines.
std::optional<Shape> auto_area_existing_exclusion_shape(const std::vector<Measurement>& measurements,
                                                        const QString& pdf_key, int page_index, double pxpm);

// Segments of at least 0.5 units counted by direction in bins of 15 degrees (halves to even).
DirectionHistogram auto_area_path_angles(const std::vector<PointList>& paths);

// Components 0..1 (missing ones 0, clamped) to 0..255, halves to even; none without a colour or
// with a component that is no number.
std::optional<Rgb> rgb_from_pdf_color(const std::optional<std::vector<double>>& components);
// The same for a drawing's RGB paint, as a page's drawings hold it.
std::optional<Rgb> rgb_from_pdf_color(const std::array<float, 3>& rgb);

} // namespace kelvoran
