#pragma once
// The room label of a rectangle the user dragged around one room name and the area printed under
// it: from the page's text spans inside the rectangle (the largest font wins), or else from the
// rectangle's extracted text; the printed area from the rectangle's own text or, failing that, from
// the page text around the name.

#include "kelvoran/auto/room_text.h"
#include "kelvoran/pdf/pdf_text.h"
#include "kelvoran/project/pdf_geometry.h"

#include <QString>

#include <optional>

namespace kelvoran {

// The printed area in the page text around a name's box: from 2.5 box widths left and right, 3
// heights above and 7 below, cut to the page; none when no area is printed there.
std::optional<double> printed_room_area_near_pdf_bbox(const PdfPageText& text, const PdfRect& bbox,
                                                      const PdfRect& page_rect);

struct RectLabelSample
{
    std::optional<RoomLabel> label;
    // Spans of the rectangle that read as room names.
    int candidates = 0;
};

// The label from the spans whose boxes lie in the rectangle (PDF units): the probable room name in
// the largest font (equal sizes: the text that sorts first), with its scene box and centre through
// the mapping, and the printed area of the rectangle's clipped text or of the text around it.
RectLabelSample room_label_sample_from_text(const PdfPageText& text, const PdfRect& rect, const PageMapping& mapping);

// The reduced label from a rectangle's extracted text: its best room-name line, the rectangle's
// centre and box (scene units), the printed area of the whole text; none without a name line.
std::optional<RoomLabel> room_label_from_rect_text(const QString& text, const PdfRect& scene_rect);

// A printed area that can stand for a room: a finite number above 0.
bool usable_printed_area(const std::optional<double>& area);

} // namespace kelvoran
