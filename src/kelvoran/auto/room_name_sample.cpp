/*
 * Makes a single room label from a rectangle the caller gives, either from the page's text spans
 * or from plain text already read out of it. With spans, the largest probable name whose centre
 * lies in the rectangle wins. Its area is looked for inside the rectangle first and then in a
 * wider window around the name. An area that is missing, not finite or not positive leaves the
 * label without one.
 */
#include "kelvoran/auto/room_name_sample.h"

#include "kelvoran/auto/room_labels.h"
#include "kelvoran/pdf/region_text.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

bool finite_box(const PdfRect& r)
{
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// Tests the centre of the box, edges included, so a name that sticks out of the rectangle still
// counts while its middle is within.
bool inside(const PdfRect& box, const PdfRect& rect)
{
    const double cx = (box.x0 + box.x1) / 2.0;
    const double cy = (box.y0 + box.y1) / 2.0;
    return cx >= rect.x0 && cx <= rect.x1 && cy >= rect.y0 && cy <= rect.y1;
}

} // namespace

bool usable_printed_area(const std::optional<double>& area)
{
    return area && std::isfinite(*area) && *area > 0.0;
}

std::optional<double> printed_room_area_near_pdf_bbox(const PdfPageText& text, const PdfRect& bbox,
                                                      const PdfRect& page_rect)
{
    if (!finite_box(bbox))
        return std::nullopt;
    // At least one unit each way, so a flat box still opens a search window.
    const double w = std::max(1.0, bbox.x1 - bbox.x0);
    const double h = std::max(1.0, bbox.y1 - bbox.y0);
    // The window reaches further down than up. A box from 100, 200 to 140, 210 has w 40 and h 10
    // and searches x 0 to 240 and y 170 to 280, cut to the page.
    const PdfRect search{std::max(page_rect.x0, bbox.x0 - 2.5 * w), std::max(page_rect.y0, bbox.y0 - 3.0 * h),
                         std::min(page_rect.x1, bbox.x1 + 2.5 * w), std::min(page_rect.y1, bbox.y1 + 7.0 * h)};
    // Happens, for example, when the box lies wholly off the page.
    if (search.is_empty())
        return std::nullopt;
    try {
        return printed_area_from_text(rect_clipped_text(text, search));
    } catch (...) {
        return std::nullopt;
    }
}

RectLabelSample room_label_sample_from_text(const PdfPageText& text, const PdfRect& rect, const PageMapping& mapping)
{
    RectLabelSample out;
    if (!finite_box(rect) || rect.is_empty())
        return out;
    const RoomTextSpans spans = room_text_spans_from_blocks(text);
    const RoomTextSpan* best = nullptr;
    for (const RoomTextSpan& span : spans.spans) {
        if (!finite_box(span.bbox) || !inside(span.bbox, rect))
            continue;
        const QString cleaned = clean_room_label(span.text);
        if (!is_probable_room_label(cleaned))
            continue;
        ++out.candidates;
        // At equal size the cleaned text that sorts first wins, so the chosen name does not depend
        // on the order of the spans.
        if (best == nullptr || span.size > best->size ||
            (span.size == best->size && clean_room_label(span.text) < clean_room_label(best->text)))
            best = &span;
    }
    if (best == nullptr)
        return out;
    RoomLabel label;
    label.text = clean_room_label(best->text);
    label.name = room_area_item_name_from_label(label.text);
    label.font = best->font;
    label.size = best->size;
    label.pdf_bbox = best->bbox;
    label.scene_bbox = pdf_bbox_to_scene_bbox(best->bbox, mapping);
    label.scene_center = Point{(label.scene_bbox.x0 + label.scene_bbox.x1) / 2.0,
                               (label.scene_bbox.y0 + label.scene_bbox.y1) / 2.0};
    std::optional<double> area;
    // A failure while reading the area counts as no area; the label itself is kept.
    try {
        area = printed_area_from_text(rect_clipped_text(text, rect));
    } catch (...) {
        area.reset();
    }
    if (!usable_printed_area(area))
        area = printed_room_area_near_pdf_bbox(text, best->bbox, mapping.page);
    // Checked again because the search around the name can also return zero or a negative value.
    label.printed_area_m2 = usable_printed_area(area) ? area : std::nullopt;
    out.label = std::move(label);
    return out;
}

// Has no PDF position to work from: the given rectangle itself becomes the label's scene box, and
// pdf_bbox, font and size keep their defaults. Blank text, or text without a usable name line,
// gives no label.
std::optional<RoomLabel> room_label_from_rect_text(const QString& text, const PdfRect& scene_rect)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QString line = best_room_label_from_text(text);
    if (line.isEmpty())
        return std::nullopt;
    RoomLabel label;
    label.text = line;
    label.name = room_area_item_name_from_label(line);
    label.scene_bbox = scene_rect;
    label.scene_center = Point{(scene_rect.x0 + scene_rect.x1) / 2.0, (scene_rect.y0 + scene_rect.y1) / 2.0};
    const std::optional<double> area = printed_area_from_text(text);
    label.printed_area_m2 = usable_printed_area(area) ? area : std::nullopt;
    return label;
}

} // namespace kelvoran
