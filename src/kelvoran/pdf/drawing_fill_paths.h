#pragma once
// A drawing's bounding rectangle and its path items flattened into closed outlines, in PDF units, as
// the filled-room detection and the vector take-offs read them. Neither changes the drawing.

#include "kelvoran/pdf/pdf_drawing.h"

#include <optional>
#include <vector>

namespace kelvoran {

// The rectangle the drawing paints; none when a corner is not a finite number.
std::optional<PdfRect> drawing_rect(const PdfDrawing& drawing);

// The drawing's sub-paths as closed point lists of at least three points, the last repeating the
// first (a sub-path that came back to its start already is not closed twice). Lines whose joints lie
// within 1.0 unit continue one sub-path; a joint further off starts a new one. Curves are flattened into 4 to
// 16 steps by their size, points closer than 0.05 units to the last one left out; a rectangle gives its own
// five-point ring. Sub-paths of fewer than three points vanish, and a point that is not finite ends the
// sub-path it would join.
std::vector<PdfPath> drawing_fill_pdf_paths(const PdfDrawing& drawing);

} // namespace kelvoran
