/*
 * Builds a page's room labels from two sources: text spans that read as room names with an area
 * nearby, and codes explained by a schedule on the same page. Words, spans and areas are first
 * turned into the upright frame, where all searching and comparing happens. Label boxes are then
 * expressed in the page's own space again, because the mapping to the scene starts from there.
 * Both groups end in one list sorted by scene position.
 */
#include "kelvoran/auto/room_labels.h"

#include "kelvoran/pdf/region_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

namespace kelvoran {

namespace {

// Rounds a coordinate to a whole unit for the duplicate check. NaN, infinite and huge values give
// none; the bound lies below 2^53, where doubles still hold whole numbers exactly and the cast
// cannot overflow.
std::optional<long long> key_of(double v)
{
    if (!std::isfinite(v) || std::fabs(v) > 9.0e15)
        return std::nullopt;
    return static_cast<long long>(std::nearbyint(v));
}

bool finite(const PdfRect& r)
{
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// Needs pdf_bbox to be set, in the page's own space and not the upright one. The centre is mapped
// from the middle of the PDF box, not taken from the scene box.
void place_on_scene(RoomLabel& label, const PageMapping& mapping)
{
    const PdfRect& b = label.pdf_bbox;
    label.scene_bbox = pdf_bbox_to_scene_bbox(b, mapping);
    label.scene_center = mapping.to_scene((b.x0 + b.x1) / 2.0, (b.y0 + b.y1) / 2.0);
}

// Between the page's space as MuPDF gives it (turned by the page's /Rotate) and the upright frame
// the drawing's text was set in.
struct UprightFrame
{
    PdfRect page;
    int rotate = 0;

    // Turns a box from one frame to the other by mapping two opposite corners. The upright frame
    // starts at 0,0, so the page origin is taken off on the way in and added on the way back.
    PdfRect map(const PdfRect& r, bool to_upright) const
    {
        // Turning the page back by 360 - rotate gives the upright frame; turning the upright page by
        // rotate gives MuPDF's space again.
        const bool quarter = rotate == 90 || rotate == 270;
        const double w = page.x1 - page.x0;
        const double h = page.y1 - page.y0;
        // The size passed on is that of the frame being left. With rotate 90 and a page 600 wide
        // and 800 high, going upright uses 600 x 800 and a turn of 270; coming back uses 800 x 600
        // and a turn of 90.
        const double from_w = to_upright ? w : (quarter ? h : w);
        const double from_h = to_upright ? h : (quarter ? w : h);
        const int turn = to_upright ? (360 - rotate) % 360 : rotate;
        const double ox = to_upright ? page.x0 : 0.0;
        const double oy = to_upright ? page.y0 : 0.0;
        const Point a = pdf_to_scene_coords(r.x0 - ox, r.y0 - oy, from_w, from_h, 1.0, turn);
        const Point b = pdf_to_scene_coords(r.x1 - ox, r.y1 - oy, from_w, from_h, 1.0, turn);
        const double back_x = to_upright ? 0.0 : page.x0;
        const double back_y = to_upright ? 0.0 : page.y0;
        // A turn can swap which corner is left or top, so the box is put in order again.
        return {std::min(a.x, b.x) + back_x, std::min(a.y, b.y) + back_y, std::max(a.x, b.x) + back_x,
                std::max(a.y, b.y) + back_y};
    }
    // Without rotation both directions return the box untouched, page origin included, so the two
    // frames coincide.
    PdfRect upright(const PdfRect& r) const { return rotate == 0 ? r : map(r, true); }
    PdfRect turned(const PdfRect& r) const { return rotate == 0 ? r : map(r, false); }
};

} // namespace

PdfRect pdf_bbox_to_scene_bbox(const PdfRect& bbox, const PageMapping& mapping)
{
    const QRectF r = mapping.pdf_rect_to_scene(bbox);
    return {r.left(), r.top(), r.right(), r.bottom()};
}

// Uses the words in the frame they come in and turns nothing back, so their boxes must already be
// in the space the mapping expects. Candidates with a box that is not finite are dropped.
std::vector<RoomLabel> room_schedule_label_samples_from_words(const std::vector<PdfWord>& words,
                                                              const PageMapping& mapping)
{
    std::vector<RoomLabel> out;
    for (RoomLabel& label : room_schedule_label_candidates_from_words(words)) {
        if (!finite(label.pdf_bbox))
            continue;
        place_on_scene(label, mapping);
        out.push_back(std::move(label));
    }
    return out;
}

PageRoomLabels room_label_samples_from_page(const PdfPageText& text, const PageMapping& mapping,
                                            int page_rotate)
{
    PageRoomLabels out;
    // The integer division cuts the angle down to a quarter turn: a normalised 135 would count as
    // 90.
    const UprightFrame frame{mapping.page, normalize_pdf_rotation(page_rotate) / 90 * 90};
    // A quarter of the largest double, so that the width and height of this rectangle stay finite.
    constexpr double kEverywhere = std::numeric_limits<double>::max() / 4.0;
    std::vector<PdfWord> words =
        rect_words(text, PdfRect{-kEverywhere, -kEverywhere, kEverywhere, kEverywhere});
    for (PdfWord& w : words) {
        const PdfRect u = frame.upright({w.x0, w.y0, w.x1, w.y1});
        w.x0 = u.x0;
        w.y0 = u.y0;
        w.x1 = u.x1;
        w.y1 = u.y1;
    }
    RoomTextSpans spans = room_text_spans_from_blocks(text);
    // The spans' own boxes, for the labels; the upright ones for reading the page.
    std::vector<PdfRect> given;
    // Runs parallel to spans.spans: given[at] is the untouched box of span at, so neither list may
    // be reordered or filtered before the loop below.
    given.reserve(spans.spans.size());
    for (RoomTextSpan& span : spans.spans) {
        given.push_back(span.bbox);
        span.bbox = frame.upright(span.bbox);
    }
    for (AreaSpan& area : spans.areas)
        area.bbox = frame.upright(area.bbox);
    // Read from the words already turned upright, so these areas share a frame with the turned
    // block areas. The index is built after both sets are joined.
    const std::vector<AreaSpan> word_areas = room_area_spans_from_words(words);
    spans.areas.insert(spans.areas.end(), word_areas.begin(), word_areas.end());
    const AreaSpanIndex areas(spans.areas);
    // Read once: its box keeps its own rows out of the plan's labels, its codes on the plan are labels.
    const RoomSchedule schedule_rows = room_schedule_entries_from_words(words);
    const std::optional<PdfRect>& schedule = schedule_rows.box;
    // The schedule's box widened by 12 units on each side, in the upright frame like the span
    // centres tested against it.
    const std::optional<PdfRect> keep_out =
        schedule ? std::optional<PdfRect>(PdfRect{schedule->x0 - 12.0, schedule->y0 - 12.0,
                                                  schedule->x1 + 12.0, schedule->y1 + 12.0})
                 : std::nullopt;

    std::set<std::tuple<QString, long long, long long>> seen;
    for (std::size_t at = 0; at < spans.spans.size(); ++at) {
        const RoomTextSpan& span = spans.spans[at];
        if (!is_probable_room_label(span.text))
            continue;
        const double cx = (span.bbox.x0 + span.bbox.x1) / 2.0;
        const double cy = (span.bbox.y0 + span.bbox.y1) / 2.0;
        if (keep_out && cx >= keep_out->x0 && cx <= keep_out->x1 && cy >= keep_out->y0 && cy <= keep_out->y1)
            continue;
        // A name with no area near it, or with an area of zero, gives no label.
        const std::optional<double> area = areas.nearest(span.bbox);
        if (!area || *area == 0.0)
            continue;
        const auto kx = key_of(cx);
        const auto ky = key_of(cy);
        // Names are compared without case and centres by whole units: "Kitchen" at 100.2, 50.4 and
        // "KITCHEN" at 99.8, 50.1 share one key, and the first is kept. As this comes after the
        // area test, a span without an area does not block a later one.
        if (!kx || !ky || !seen.emplace(span.text.toLower(), *kx, *ky).second)
            continue;
        RoomLabel label;
        label.text = span.text;
        label.name = room_area_item_name_from_label(span.text);
        label.font = span.font;
        label.size = span.size;
        label.pdf_bbox = given[at];
        label.printed_area_m2 = *area;
        place_on_scene(label, mapping);
        out.labels.push_back(std::move(label));
    }
    std::vector<RoomLabel> schedule_labels;
    for (RoomLabel& label : room_schedule_label_candidates_from_words(words, schedule_rows)) {
        // Candidates come in the upright frame of the words, so the box is turned back before it
        // is placed on the scene.
        label.pdf_bbox = frame.turned(label.pdf_bbox);
        if (!finite(label.pdf_bbox))
            continue;
        place_on_scene(label, mapping);
        schedule_labels.push_back(std::move(label));
    }
    // Counted after boxes that are not finite were dropped, so it matches what is appended.
    out.schedule_labels = static_cast<int>(schedule_labels.size());
    for (RoomLabel& label : schedule_labels)
        out.labels.push_back(std::move(label));
    // Schedule labels were appended last, so at an equal centre the stable sort leaves them behind
    // the page's own labels.
    std::stable_sort(out.labels.begin(), out.labels.end(), [](const RoomLabel& a, const RoomLabel& b) {
        if (a.scene_center.y != b.scene_center.y)
            return a.scene_center.y < b.scene_center.y;
        return a.scene_center.x < b.scene_center.x;
    });
    return out;
}

} // namespace kelvoran
