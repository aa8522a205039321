#pragma once
// The page-side work of Auto Vector for lines and counts, free of the window: the colour profile of
// a sample's pixels, drawings cut to a sample rectangle, line styles found in a sample and the paths
// of the whole page drawn in chosen styles, symbol signatures, the text-dense cells of a page where
// no symbol is counted, and the symbol matches of the whole page.
//
// Rectangles and drawings are in page space (PDF points, as the page's drawings are read); points
// handed back are scene points through the page's mapping; pxpm is scene units per metre.

#include "kelvoran/auto/room_polygons.h"
#include "kelvoran/auto/vector_utils.h"
#include "kelvoran/pdf/pdf_drawing.h"
#include "kelvoran/pdf/pdf_text.h"
#include "kelvoran/project/pdf_geometry.h"

#include <QImage>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// ---- Paint ----------------------------------------------------------------------------------------

// What a drawing paints: its fill, its stroke, or both (a fill its own operator also strokes).
inline bool drawing_has_fill(const PdfDrawing& d)
{
    return d.kind == PdfDrawing::Kind::Fill;
}
inline bool drawing_has_stroke(const PdfDrawing& d)
{
    return d.kind == PdfDrawing::Kind::Stroke || d.also_stroked;
}
// The stroke's paint; meaningful only when drawing_has_stroke.
inline const std::array<float, 3>& drawing_stroke_rgb(const PdfDrawing& d)
{
    return d.kind == PdfDrawing::Kind::Stroke ? d.color : d.stroke_color;
}
inline float drawing_stroke_opacity(const PdfDrawing& d)
{
    return d.kind == PdfDrawing::Kind::Stroke ? d.alpha : d.stroke_alpha;
}

// ---- Sample ---------------------------------------------------------------------------------------

// Pixels counted for a profile: more are thinned to every k-th, so fewer than twice this remain.
inline constexpr int kProfilePixelTarget = 80000;
// A sample's profile render never holds more pixels than this; the zoom is lowered to fit.
inline constexpr double kProfileRenderPixelCap = 160000.0;

// The 20 most frequent colours of the pixels (quantised to multiples of 16, near white, near black
// and light grey left out) with their shares; none when no pixel counts.
std::optional<SampleProfile> sample_profile_from_pixels(const QImage& rgb);

// A channel taken to the grid of 16 (halves to even), 256 kept at 255.
int quantise_channel(int value);

// The zoom of a sample's profile render: the scene zoom within 1 to 2.5, lowered so that the
// render of a rectangle this large stays under the pixel cap.
double profile_render_zoom(double scene_zoom, const PdfRect& rect);

// The bounds of one path item; none for a move or close alone or a degenerate result.
std::optional<PdfRect> path_item_rect(const PathItem& item);

bool rects_overlap(const PdfRect& a, const PdfRect& b);

// The drawing reduced to the items that reach the rectangle (their union its new bounds); none when
// its bounds miss the rectangle or no item reaches it; unchanged when it has no items.
std::optional<PdfDrawing> drawing_clipped_to_rect(const PdfDrawing& drawing, const PdfRect& rect);
std::vector<PdfDrawing> drawings_clipped_to_rect(const std::vector<PdfDrawing>& drawings,
                                                 const PdfRect& rect);

// ---- Lines ----------------------------------------------------------------------------------------

struct LineStyle
{
    Rgb color;
    double width = 0.0;
    QString dashes;
    QString label;
};

struct LineStyleRow
{
    LineStyle style;
    int draws = 0;
    double length_m = 0.0;
    std::set<QString> labels;
};

// Rows shorter than this in the sample are not offered; paths shorter than it are not made.
inline constexpr double kMinLineLengthM = 0.2;
inline constexpr std::size_t kMaxLineStyleRows = 100;

// The width as its grouping key: hundredths, halves to even.
int line_width_key(double width);

// The stroke styles of the sample's drawings (colour, width key, dashes, layer) with their counts
// and lengths, longest first, those of more than 0.2 m only, at most 100. zoom is scene units per
// PDF point.
std::vector<LineStyleRow> line_style_rows(const std::vector<PdfDrawing>& sample, const PdfRect& page_rect,
                                          double zoom, double pxpm);

bool drawing_matches_line_style(const PdfDrawing& drawing, const LineStyle& style);

// Every path of the page drawn in one of the styles, in scene points, at least 0.2 m long, longest
// first (equal lengths in page order).
std::vector<PointList> line_paths_for_styles(const std::vector<PdfDrawing>& page,
                                             const std::vector<LineStyle>& styles, const PdfRect& page_rect,
                                             const PageMapping& mapping, double pxpm);

// Lines are made in batches of this many, one undo step each.
inline constexpr int kLineBatchSize = 120;
// "Auto Vector linear", or with the 1-based range when the run needs more than one batch.
QString linear_batch_note(int first, int last, int all);

// ---- Counts ---------------------------------------------------------------------------------------

// The signature of one drawing as a symbol (fill, stroke, width key, sides in decimetres, first 12
// operators) as a comparable text; none when the drawing cannot be a symbol. Sides are metres
// through zoom and pxpm.
std::optional<QString> count_signature(const PdfDrawing& drawing, double zoom, double pxpm);

// Rectangles of the page where no symbol centre counts: cells of an 8 x 6 grid crowded with text
// blocks of 4 characters or more (5 in a margin cell, 14 elsewhere), grown by 18 % of a cell.
std::vector<PdfRect> count_excluded_rects(const PdfRect& page_rect, const PdfPageText* text);
bool count_point_allowed(const std::vector<PdfRect>& excluded, double x, double y);

struct SymbolRow
{
    QString signature;
    int draws = 0;
    std::set<QString> labels;
    // The first drawing of the symbol in the sample.
    PdfDrawing sample;
    double width_m = 0.0;
    double height_m = 0.0;
    std::optional<Rgb> fill;
    std::optional<Rgb> stroke;
    // A symbol assembled from several small drawings: the drawings of one copy's largest parts
    // (at most 16; the copy with the most parts) and the centre of every copy, in page space.
    bool composite = false;
    std::vector<PdfDrawing> parts;
    std::vector<PdfPoint> centers;
};

inline constexpr std::size_t kMaxSymbolRows = 140;
inline constexpr std::size_t kMaxCompositeRows = 80;
// Clustering looks at the largest parts only past this many, and at so many clusters per part.
inline constexpr std::size_t kMaxCompositeParts = 18000;
inline constexpr std::size_t kMaxClusterCandidates = 600;
inline constexpr std::size_t kMaxLayoutParts = 16;

// The symbols that occur at least twice in the sample, composite ones first, each kind most
// frequent first, at most 140.
std::vector<SymbolRow> symbol_rows(const std::vector<PdfDrawing>& sample, const PdfRect& page_rect,
                                   const std::vector<PdfRect>& excluded, double zoom, double pxpm);

// Symbols built of several small drawings lying close together, found among the drawings given
// (a sample's, or a whole page's): clusters of parts with equal size and layout that occur at
// least twice, most frequent first, at most 80. None without a scale.
std::vector<SymbolRow> composite_symbol_rows(const std::vector<PdfDrawing>& drawings,
                                             const PdfRect& page_rect, const std::vector<PdfRect>& excluded,
                                             double zoom, double pxpm);
bool is_composite_signature(const QString& signature);
// The layout token's colour part: each channel divided by 32, joined by ":", "-" without a colour.
QString color_token(const std::optional<Rgb>& color);

// At most this many Counts per run.
inline constexpr std::size_t kMaxCountsPerRun = 1000;

struct SymbolMatches
{
    // Scene points, in page order, at most kMaxCountsPerRun.
    PointList points;
    // Matches past the cap, counted after the same de-duplication.
    int left_out = 0;
};

// The distance within which two matches, or a match and an existing Count, are one symbol.
double count_dedupe_distance(double pxpm);

// The centres of the page's drawings whose signature is chosen, and of the page's copies of the
// chosen composite symbols, outside the excluded cells, each farther than the de-duplication
// distance from the existing points and from every match kept (composite copies first).
SymbolMatches symbol_matches(const std::vector<PdfDrawing>& page, const std::set<QString>& signatures,
                             const PdfRect& page_rect, const std::vector<PdfRect>& excluded,
                             const PageMapping& mapping, double zoom, double pxpm, const PointList& existing);

// Points by grid cell, so that "is any within d" looks at nine cells only.
class PointGrid
{
public:
    explicit PointGrid(double cell);
    void add(const Point& p);
    bool any_within(const Point& p, double d) const;

private:
    double cell_;
    std::map<std::pair<long long, long long>, std::vector<Point>> cells_;
};

} // namespace kelvoran
