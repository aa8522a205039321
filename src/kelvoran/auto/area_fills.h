#pragma once
// The page-side work of Auto Vector for Area and Volume items, free of the window: the fill and hatch
// styles found in a sample rectangle (the chooser's rows), which route the chosen styles take, and
// the vector fill route itself: the page's filled shapes in the chosen colours, merged across
// hairline gaps in one union, simplified and cut free of the areas already measured, with the checks
// that hand the work to the raster routes when the vector shapes look unreliable.
//
// The raster routes themselves are reached through RasterAreaFallback: a function that, given the
// page raster and what to look for, returns the candidate outlines it found (scene units, largest
// first). The route asks it at most once per run.

#include "kelvoran/auto/auto_vector.h"
#include "kelvoran/auto/vector_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/pdf/pdf_drawing.h"
#include "kelvoran/project/pdf_geometry.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

// ---- Chooser rows ---------------------------------------------------------------------------------

// One row of the area chooser: the candidate with the first drawing of its bucket (cut to the
// sample) and, for hatch rows, the dash text ("filled-line" for hatches made of fills).
struct AreaStyleRow
{
    AreaStyleCandidate candidate;
    std::optional<PdfDrawing> sample;
    QString dashes;
};

inline constexpr std::size_t kMaxAreaStyleRows = 80;
// Fills this light (r + g + b at least this) are paper, not room fills.
inline constexpr int kNearWhiteSum = 735;

// The fill and hatch buckets of the sample's drawings: solid fills by (colour, label), hatches made
// of fills by (colour, 0, "filled-line", label), stroke hatches by (colour, width key, dashes,
// label); plausible hatches only; largest approximate area first, then most drawings. The sample
// texture row (when the profile has colours) heads the list; at most 80 rows. zoom is scene units
// per PDF point; areas are m² through pxpm (square scene units without a scale).
std::vector<AreaStyleRow> area_fill_style_rows(const std::vector<PdfDrawing>& sample, const PdfRect& page_rect,
                                               double zoom, double pxpm, const SampleProfile* profile);

// ---- Routes ---------------------------------------------------------------------------------------

enum class AreaRoute { Nothing, SampleTexture, RasterHatch, VectorFills };

// A sample texture style wins; hatches alone go to the raster hatch match; anything else makes Areas
// from the chosen fills (the hatches among them left out).
AreaRoute choose_area_route(const std::vector<AreaVectorStyle>& styles);

bool style_is_hatch(const AreaVectorStyle& style);
bool style_is_sample_texture(const AreaVectorStyle& style);

enum class RasterAreaKind { SampleTexture, FillFallback, Hatch };

// What a raster route is asked to find.
struct RasterAreaRequest
{
    RasterAreaKind kind = RasterAreaKind::FillFallback;
    // All the chosen styles (the fill fallback uses those that are not hatches, the hatch route all).
    std::vector<AreaVectorStyle> styles;
    // The sample's colours, for the texture route.
    std::optional<SampleProfile> profile;
    // The page at one pixel per scene unit (or smaller, for a page past the raster cap); may be null.
    const QImage* raster = nullptr;
    double raster_zoom = 1.0;
    double pxpm = 0.0;
    // The page's measured areas, to cut the found regions free of; may be null.
    const Shape* exclusion = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

// The candidate outlines a raster route found (scene units, open rings of 3 or more points, largest
// first); empty when it found nothing or cannot run.
using RasterAreaFallback = std::function<std::vector<PointList>(const RasterAreaRequest&)>;

QString raster_area_undo_label(RasterAreaKind kind);
inline constexpr const char* kVectorFillsUndoLabel = "Auto Area vector fills";

// Why the vector fill route took the outlines it returns.
enum class FillRouteDecision {
    Vector,
    NoRawShapes,
    CrossCheck,
    ManySmallPieces,
    HatchLikePieces,
    NoCandidates,
    ManyOutlines,
};

struct AreaRouteResult
{
    std::vector<PointList> outlines;
    QString undo_label;
    AreaRoute route = AreaRoute::Nothing;
    FillRouteDecision decision = FillRouteDecision::Vector;
    // Raw shapes of the fill route (after duplicates and plausibility), for the checks and the log.
    int raw_shapes = 0;
    bool cancelled = false;
};

struct FillRouteInput
{
    const std::vector<PdfDrawing>* drawings = nullptr;
    std::vector<AreaVectorStyle> styles;
    std::optional<SampleProfile> profile;
    PageMapping mapping;
    double pxpm = 0.0;
    const Shape* exclusion = nullptr;
    const QImage* raster = nullptr;
    // Raster pixels per scene unit: below 1 for a page rendered smaller to stay within the cap.
    double raster_zoom = 1.0;
    const std::atomic<bool>* cancel = nullptr;
};

// Colour distance within which a drawing's fill matches a chosen colour.
inline constexpr double kFillColorTolerance = 8.0;
inline constexpr double kMinAreaM2 = 0.35;
inline constexpr double kMaxAreaM2 = 20000.0;
// A raster pixel within this of a chosen colour is a visible fill pixel for the cross-check.
inline constexpr double kVisibleColorTolerance = 38.0;
inline constexpr std::size_t kOutlinesBeforeRasterFirst = 60;

// The page's filled shapes in the chosen fill colours (labels matching), each once, valid, within
// 0.35 to 20000 m² and plausible as a fill piece and as an area: the raw shapes of the fill route.
std::vector<Shape> fill_route_raw_shapes(const FillRouteInput& input);

// The fill route's checks over the raw shapes.
bool many_small_pieces(const std::vector<Shape>& raw, double pxpm);
bool hatch_like_pieces(const std::vector<Shape>& raw);
// Pixels of the raster within 38 of a chosen non-hatch colour, counted at one pixel per scene unit
// (a smaller raster's count scaled up by the page's scene size); none without a raster.
std::optional<double> visible_fill_pixels(const QImage& raster, const std::vector<AreaVectorStyle>& styles,
                                          double scene_width, double scene_height);

// The raw shapes grown by 1 cm, united in one cascaded union and shrunk back: pieces closer than
// 2 cm become one. Unmerged copies of the raw shapes when it fails.
std::vector<Shape> merge_fill_pieces(const std::vector<Shape>& raw, double pxpm);

// The measured areas indexed once: a shape is cut against them only when its bounds meet theirs
// and the prepared test says they meet.
class FreeSpaceClip
{
public:
    explicit FreeSpaceClip(const Shape* exclusion);
    // The shape's polygon parts outside the measured areas of at least min_area_m2.
    std::vector<Shape> clip(const Shape& shape, double min_area_m2, double pxpm) const;

private:
    std::optional<PreparedShape> prepared_;
    std::optional<ShapeBounds> bounds_;
    // The exclusion's parts with their boxes: a shape is cut by the parts its box meets only, so a
    // cut costs what those parts cost, not what the whole page's measured areas cost.
    std::vector<std::pair<Shape, ShapeBounds>> parts_;
};

// The merged shapes simplified (1.5 cm), tested and cut to free space: the candidate outlines,
// largest first.
std::vector<PointList> fill_route_outlines(const std::vector<Shape>& merged, double pxpm, const Shape* exclusion);

// The whole choice for the chosen styles: the route, and the outlines to commit with their undo
// label. The raster routes are asked through the fallback (at most once); without one they find
// nothing.
AreaRouteResult area_route_outlines(const FillRouteInput& input, const RasterAreaFallback& fallback);

// The closed outlines a drawing fills: its fill sub-paths, or its filled polygons when it has none.
std::vector<PdfPath> drawing_area_polygons(const PdfDrawing& drawing);

// The outline (open ring) of a polygon part.
PointList outline_of(const Shape& polygon);

} // namespace kelvoran
