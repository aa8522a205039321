#pragma once
// The vector drawings of a page as PdfDocument::drawings reads them, and the walks over their paths
// that line work, snapping and filled areas use.

#include "kelvoran/pdf/pdf_types.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

namespace kelvoran {

enum class PathOp : unsigned char { Move, Line, Curve, Rect, Close };

struct PathItem
{
    PathOp op = PathOp::Move;
    // Move: the point. Line: start and end. Curve: start, two control points, end. Close: the end
    // of the closing line (the subpath's start). Rect: unused.
    std::array<PdfPoint, 4> points{};
    // Rect only: the rectangle, x0 <= x1 and y0 <= y1.
    PdfRect rect;

    int point_count() const;
};

// One fill or stroke of a path on the page, or both when one painting operator fills and strokes
// the same path (then kind is Fill, color and alpha are the fill's, and the stroke has its own).
struct PdfDrawing
{
    enum class Kind : unsigned char { Fill, Stroke };
    // The flags come first, together, so that a page's many records hold no gaps between members.
    Kind kind = Kind::Fill;
    bool even_odd = false;
    // A fill also stroked by its operator (stroke_color and stroke_alpha are the stroke's).
    bool also_stroked = false;
    // Whether the stroke is dashed (dashes gives the pattern).
    bool dashed = false;
    // The paint colour as RGB 0..1 and its opacity.
    std::array<float, 3> color{0.0f, 0.0f, 0.0f};
    float alpha = 1.0f;
    // A fill also stroked: the stroke's colour and opacity.
    std::array<float, 3> stroke_color{0.0f, 0.0f, 0.0f};
    float stroke_alpha = 1.0f;
    // Stroke width in page points (the stroke state's width under the transform).
    float line_width = 0.0f;
    // The dash pattern as "[6 3] 0" (lengths and phase in the stroke's own units); empty when solid.
    QString dashes;
    // The optional-content layer the drawing is painted in (the innermost one), elided past
    // kMaxLayerLabelLength characters; empty outside any layer. Drawings of one layer share the text.
    QString layer;
    // Bounds of what the call paints (strokes include their width).
    PdfRect bounds;
    std::vector<PathItem> items;
};

inline constexpr int kMaxLayerLabelLength = 200;

// Segments shorter than 2 scene units (150 units per inch) are never snap targets; in points:
inline constexpr double kMinSnapSegmentPoints = 2.0 * 72.0 / 150.0;
inline constexpr std::size_t kSnapSegmentLimit = 120000;

struct PathExtractionOptions
{
    // Reading stops after the first drawing that brings the count of snap segments (those of
    // extract_snap_paths at least min_segment_length long) to the limit or past it.
    std::size_t segment_limit = kSnapSegmentLimit;
    double min_segment_length = kMinSnapSegmentPoints;
    // When set and true, reading stops after the drawing under way (a worker's Cancel): the result
    // then says cancelled and holds what was read so far.
    const std::atomic<bool>* cancel = nullptr;
};

// Options that read every drawing of a page, however many snap segments it holds.
inline PathExtractionOptions unlimited_extraction(const std::atomic<bool>* cancel = nullptr)
{
    PathExtractionOptions options;
    options.segment_limit = static_cast<std::size_t>(-1);
    options.cancel = cancel;
    return options;
}

struct PageDrawings
{
    std::vector<PdfDrawing> drawings;
    // Snap segments counted against the limit, and whether the limit stopped the reading.
    std::size_t segment_count = 0;
    bool stopped_at_limit = false;
    bool cancelled = false;
};

// The drawing's paths for line work: "m" commits the current path and starts one at its point,
// "l" appends its points (start and end), a rectangle commits the current path and then its own
// closed five-point outline, a close commits the current path without adding a closing point,
// curves add nothing. Paths of fewer than two points are dropped.
std::vector<PdfPath> extract_linear_paths(const PdfDrawing& drawing);

// The length of the paths extract_linear_paths gives, without building them: each path's steps
// summed in order (a step whose length is not finite left out), then the paths in order.
double linear_paths_length(const PdfDrawing& drawing);

// The same walk for snapping, with two differences: a close adds the closing line back to the
// subpath's start (when it differs from the last point), and a curve ends the current path (the
// line work resumes at the curve's end), so no chord is invented across a curve.
std::vector<PdfPath> extract_snap_paths(const PdfDrawing& drawing);

// Closed outlines of three points or more, not closed by repeating the first point: curves are
// flattened at t = 1/12 ... 12/12, rectangles give their four corners.
std::vector<PdfPath> extract_filled_polygons(const PdfDrawing& drawing);

// Number of steps between consecutive points of the paths that are at least min_length long.
std::size_t count_path_segments(const std::vector<PdfPath>& paths, double min_length);

// count_path_segments over extract_snap_paths(drawing), without building the paths: what the
// reading of a page's drawings counts against its segment limit.
std::size_t count_snap_segments(const PdfDrawing& drawing, double min_length);

} // namespace kelvoran
