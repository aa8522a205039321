/*
 * Maps points between PDF page coordinates and the turned, zoomed plan scene, and moves stored
 * geometry when zoom or rotation changes. The forward and inverse point formulas are the base: the
 * page mappings apply them to points and rectangles, and the remapping goes back to PDF
 * coordinates with the old settings and forward again with the new ones. Page rectangles come from
 * a lookup, by default the open documents in the PDF state. A remap compares a copy of the old
 * rotations with those now in the project state, so that copy must be taken before a rotation is
 * changed and the remap run after the new one is stored.
 */
#include "kelvoran/project/pdf_geometry.h"

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

int normalize_pdf_rotation(double rotation)
{
    if (!std::isfinite(rotation))
        return 0;
    // The remainder is taken while the value is still a double, so the cast to int cannot overflow
    // however large the input is. fmod keeps the sign: -90.7 becomes -90 here and 270 after the
    // correction below.
    const double whole = std::fmod(std::trunc(rotation), 360.0);
    int r = static_cast<int>(whole);
    if (r < 0)
        r += 360;
    return r;
}

// The angle is normalised on reading, so an entry of -90 comes out as 270. It is not snapped to a
// quarter turn.
int pdf_rotation_for_path(const std::map<QString, int>& rotations, const std::optional<QString>& pdf_path)
{
    const auto it = rotations.find(pdf_path.value_or(QString()));
    return it == rotations.end() ? 0 : normalize_pdf_rotation(it->second);
}

int pdf_rotation_for_path(const PdfState& registry, const std::optional<QString>& pdf_path)
{
    return normalize_pdf_rotation(registry.rotation_of(pdf_path.value_or(QString())));
}

int snap_rotation(int degrees)
{
    const double quarters = degrees / 90.0;
    // floor rather than truncation keeps the remainder between 0 and 1 for negative angles too, so
    // the tie test works on both sides of zero. 45 gives 0.5 above the even 0 and stays at 0; 135
    // gives 0.5 above the odd 1 and goes up to 180; -45 lies halfway above the odd -1 and goes up
    // to 0.
    const double lower = std::floor(quarters);
    const double rest = quarters - lower;
    double turns = lower;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(lower, 2.0) != 0.0))
        turns = lower + 1.0;
    // A full turn folds back to zero: 315 rounds up to four quarters, 360, and leaves here as 0.
    int r = static_cast<int>(std::fmod(turns * 90.0, 360.0));
    if (r < 0)
        r += 360;
    return r;
}

// Subtracting from the far edge of the page keeps the turned page's top-left corner at scene (0,
// 0). For a page of 600 by 800 from (0, 0) at scale 1 and 90 degrees, the PDF corner (0, 0) lands
// at (800, 0), the top right.
Point pdf_to_scene(const PdfPoint& p, const PdfRect& page, double s, int rotation)
{
    switch (normalize_pdf_rotation(rotation)) {
    case 90:
        return {(page.y1 - p.y) * s, (p.x - page.x0) * s};
    case 180:
        return {(page.x1 - p.x) * s, (page.y1 - p.y) * s};
    case 270:
        return {(p.y - page.y0) * s, (page.x1 - p.x) * s};
    default:
        return {(p.x - page.x0) * s, (p.y - page.y0) * s};
    }
}

// Each case undoes the same case of pdf_to_scene, so the two switches must be changed together. In
// the 90 degree example there, scene (800, 0) gives x = 0 + 0 and y = 800 - 800, the corner (0, 0)
// again.
PdfPoint scene_to_pdf(const Point& p, const PdfRect& page, double s, int rotation)
{
    const double e = (s == 0.0) ? 1.0 : s;
    switch (normalize_pdf_rotation(rotation)) {
    case 90:
        return {p.y / e + page.x0, page.y1 - p.x / e};
    case 180:
        return {page.x1 - p.x / e, page.y1 - p.y / e};
    case 270:
        return {page.x1 - p.y / e, p.x / e + page.y0};
    default:
        return {p.x / e + page.x0, p.y / e + page.y0};
    }
}

Point pdf_to_scene_coords(double x, double y, double page_width, double page_height, double scale,
                          int rotation)
{
    return pdf_to_scene(PdfPoint{x, y}, PdfRect{0.0, 0.0, page_width, page_height}, scale, rotation);
}

PdfPoint scene_to_pdf_coords(double sx, double sy, double page_width, double page_height, double scale,
                             int rotation)
{
    return scene_to_pdf(Point{sx, sy}, PdfRect{0.0, 0.0, page_width, page_height}, scale, rotation);
}

PdfRect PageMapping::scene_rect_to_pdf(const QRectF& rect) const
{
    // All four corners are mapped because a turn changes which of them holds the smallest x and y;
    // at 180 degrees the scene's top-left corner is the PDF's far corner.
    const PdfPoint corners[4] = {to_pdf({rect.left(), rect.top()}), to_pdf({rect.right(), rect.top()}),
                                 to_pdf({rect.right(), rect.bottom()}), to_pdf({rect.left(), rect.bottom()})};
    PdfRect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const PdfPoint& c : corners) {
        out.x0 = std::min(out.x0, c.x);
        out.y0 = std::min(out.y0, c.y);
        out.x1 = std::max(out.x1, c.x);
        out.y1 = std::max(out.y1, c.y);
    }
    return out;
}

QRectF PageMapping::pdf_rect_to_scene(const PdfRect& rect) const
{
    const Point corners[4] = {to_scene(rect.x0, rect.y0), to_scene(rect.x1, rect.y0),
                              to_scene(rect.x1, rect.y1), to_scene(rect.x0, rect.y1)};
    double x0 = corners[0].x, y0 = corners[0].y, x1 = corners[0].x, y1 = corners[0].y;
    for (const Point& c : corners) {
        x0 = std::min(x0, c.x);
        y0 = std::min(y0, c.y);
        x1 = std::max(x1, c.x);
        y1 = std::max(y1, c.y);
    }
    // The smallest and largest values are passed in that order, so the width and height are never
    // negative.
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

double PageMapping::scene_width() const
{
    const int r = normalize_pdf_rotation(rotation);
    // A quarter or three-quarter turn lays the page on its side. A page of 600 by 800 at zoom 2
    // and 90 degrees is 1600 wide and 1200 high in the scene.
    return ((r == 90 || r == 270) ? page.height() : page.width()) * zoom;
}

double PageMapping::scene_height() const
{
    const int r = normalize_pdf_rotation(rotation);
    return ((r == 90 || r == 270) ? page.width() : page.height()) * zoom;
}

std::optional<PdfRect> page_box_for(const PdfState& state, const QString& pdf_key, int page_index)
{
    const PdfDocument* doc = state.document(pdf_key);
    if (doc == nullptr || page_index < 0)
        return std::nullopt;
    // A page the engine cannot give bounds for is reported through PdfError and treated like a
    // missing document; other exceptions pass through.
    try {
        return doc->page_bounds(page_index);
    } catch (const PdfError&) {
        return std::nullopt;
    }
}

std::pair<double, double> page_size_for(const PdfState& state, const QString& pdf_key, int page_index)
{
    const auto box = page_box_for(state, pdf_key, page_index);
    if (!box)
        return {0.0, 0.0};
    return {box->width(), box->height()};
}

std::optional<PageMapping> page_mapping_for(const PdfState& state, const QString& pdf_key, int page_index,
                                            double zoom, int rotation)
{
    const auto box = page_box_for(state, pdf_key, page_index);
    if (!box)
        return std::nullopt;
    return PageMapping{*box, zoom, normalize_pdf_rotation(rotation)};
}

std::optional<PageMapping> page_mapping_for(const PdfState& state, const QString& pdf_key, int page_index,
                                            double zoom)
{
    return page_mapping_for(state, pdf_key, page_index, zoom, pdf_rotation_for_path(state, pdf_key));
}

PageBoxLookup page_boxes_of(const PdfState& state)
{
    // The lookup holds a reference to the state, so it must not outlive it. Documents are looked
    // up at each call, not when the lookup is made.
    return
        [&state](const QString& pdf_key, int page_index) { return page_box_for(state, pdf_key, page_index); };
}

namespace {

// Maps the points of one record; false when its page rectangle cannot be read.
class Remapper
{
public:
    Remapper(ProjectState& state, double old_zoom, double new_zoom,
             const std::map<QString, int>& old_rotations, const PageBoxLookup& boxes)
        : state_(state)
        , old_zoom_(old_zoom)
        , new_zoom_(new_zoom)
        , old_rotations_(old_rotations)
        , boxes_(boxes)
    {
    }

    enum class Outcome { Unchanged, Moved, Skipped };

    template <class Apply> Outcome remap(const QString& key, int page_index, Apply&& apply)
    {
        const int old_rotation = pdf_rotation_for_path(old_rotations_, key);
        const int new_rotation = normalize_pdf_rotation(state_._pdf_state.rotation_of(key));
        // This test comes before the page lookup, so a record that needs no move is not counted as
        // skipped when its document is closed.
        if (std::abs(old_zoom_ - new_zoom_) < 1e-9 && old_rotation == new_rotation)
            return Outcome::Unchanged;
        // An empty lookup function counts as having no page rectangle.
        const std::optional<PdfRect> page = boxes_ ? boxes_(key, page_index) : std::nullopt;
        if (!page)
            return Outcome::Skipped;
        // With a page of 600 by 800, zoom 2 and a turn from 0 to 90, scene (200, 100) goes to PDF
        // (100, 50) and then to ((800 - 50) * 2, 100 * 2) = (1500, 200).
        auto move = [&](Point& p) {
            const PdfPoint pdf = scene_to_pdf(p, *page, old_zoom_, old_rotation);
            p = pdf_to_scene(pdf, *page, new_zoom_, new_rotation);
        };
        apply(move);
        return Outcome::Moved;
    }

private:
    ProjectState& state_;
    double old_zoom_;
    double new_zoom_;
    const std::map<QString, int>& old_rotations_;
    const PageBoxLookup& boxes_;
};

} // namespace

RemapReport remap_all_geometry(ProjectState& state, double old_zoom, double new_zoom,
                               const std::map<QString, int>& old_rotations, const PageBoxLookup& boxes)
{
    double zoom = new_zoom > 0.0 ? new_zoom : old_zoom;
    // Written as a negation so that a NaN zoom also ends up as 1.
    if (!(zoom > 0.0))
        zoom = 1.0;
    Remapper remapper(state, old_zoom, zoom, old_rotations, boxes);
    RemapReport report;
    auto count = [&report](Remapper::Outcome outcome) {
        if (outcome == Remapper::Outcome::Moved)
            ++report.moved;
        else if (outcome == Remapper::Outcome::Skipped)
            ++report.skipped;
    };
    auto each = [](PointList& points, auto& move) {
        for (Point& p : points)
            move(p);
    };
    for (Measurement& m : state.measurements) {
        count(remapper.remap(m.pdf_path, m.page_index, [&](auto& move) {
            each(m.points, move);
            // Holes move in the same call as the outline, so both use one mapping and the
            // measurement counts once.
            if (m.holes) {
                for (PointList& hole : *m.holes)
                    each(hole, move);
            }
        }));
    }
    for (EarthworkMeasurement& e : state.earthworks)
        count(remapper.remap(e.pdf_path, e.page_index, [&](auto& move) { each(e.points, move); }));
    for (Phase& p : state.phases)
        count(remapper.remap(p.pdf_path, p.page_index, [&](auto& move) { each(p.points, move); }));
    // Dimensions are kept as JSON, so their fields are read leniently: a missing or unreadable
    // path becomes the empty key and a page index the first page. Entries that are no object or
    // have no readable points stay untouched and appear in neither count.
    for (Json& dimension : state.dimensions) {
        if (!dimension.is_object())
            continue;
        const QString key =
            dimension.contains("pdf_path") ? read_text(dimension["pdf_path"]).value_or(QString()) : QString();
        const int page = dimension.contains("page_index") ? read_int(dimension["page_index"]).value_or(0) : 0;
        std::optional<PointList> points =
            dimension.contains("points") ? read_points(dimension["points"]) : std::optional<PointList>{};
        if (!points)
            continue;
        count(remapper.remap(key, page, [&](auto& move) {
            each(*points, move);
            // The points are moved in a parsed copy and written back here, inside the callback, so
            // an unchanged or skipped dimension keeps its stored JSON exactly as it was.
            dimension["points"] = points_to_json(*points);
        }));
    }
    return report;
}

RemapReport remap_all_geometry(ProjectState& state, double old_zoom, double new_zoom,
                               const std::map<QString, int>& old_rotations)
{
    return remap_all_geometry(state, old_zoom, new_zoom, old_rotations, page_boxes_of(state._pdf_state));
}

int rotate_pdf_with_geometry(ProjectState& state, const QString& pdf_key, int delta_deg, double scene_zoom,
                             const PageBoxLookup& boxes)
{
    if (pdf_key.isEmpty())
        return pdf_rotation_for_path(state._pdf_state, pdf_key);
    // This has to be a copy taken before the turn. Read afterwards, old and new rotation would be
    // equal and every record would count as unchanged, leaving the geometry behind the turned
    // page.
    const std::map<QString, int> old_rotations = state._pdf_state.rotations();
    const int turned = snap_rotation(rotate(state._pdf_state, pdf_key, delta_deg));
    state._pdf_state.set_rotation(pdf_key, turned);
    // The same zoom is passed twice, so rotation alone decides what moves: records whose PDF kept
    // its rotation are left alone.
    remap_all_geometry(state, scene_zoom, scene_zoom, old_rotations, boxes);
    return turned;
}

int rotate_pdf_with_geometry(ProjectState& state, const QString& pdf_key, int delta_deg, double scene_zoom)
{
    return rotate_pdf_with_geometry(state, pdf_key, delta_deg, scene_zoom, page_boxes_of(state._pdf_state));
}

} // namespace kelvoran
