#pragma once
// The page drawn without anti-aliasing, for the automatic tools that read colours off the raster.
//
// The view's renders blend a thin line with the paper: a 0.24 pt hatch line at 150 dpi is half a
// pixel wide and comes out as a light grey-brown that no longer holds its own colour and that the
// blends of every other thin line resemble. Drawn without anti-aliasing, every stroke is at least
// one and a half pixels wide (unbroken at any slant) and every pixel holds the colour of what was painted there last: the pixels "of a
// colour" are the pixels that colour was painted on.
//
// Each call opens the document afresh in a MuPDF context of its own, so it may run on any thread;
// it keeps nothing between calls.

#include "kelvoran/pdf/pdf_engine.h"

#include <QByteArray>

#include <optional>

namespace kelvoran {

// Renders the page (or only the clip, in page coordinates) of the PDF held in `bytes` at `zoom`
// pixels per point, turned clockwise by `rotation`, as PdfDocument::render places it, but without
// anti-aliasing and with no stroke thinner than 1.5 pixels. RGB888 on white. PdfError when the PDF
// or the page cannot be read, the zoom is not positive or the area is empty.
PdfRaster render_without_antialiasing(const QByteArray& bytes, int page_index, double zoom, int rotation = 0,
                                      const std::optional<PdfRect>& clip = std::nullopt);

} // namespace kelvoran
