/*
 * Turns the filled and hatched parts of a PDF page into area outlines, and lists the fill and
 * hatch styles found in a sample of its drawings. The chosen styles decide the route: sample
 * textures and pure hatches go to a caller-supplied raster fallback, while a choice with a plain
 * fill is worked out from the vector drawings. That vector route collects raw shapes, merges
 * touching pieces, simplifies them, cuts away the excluded space and returns rings, largest first.
 * Between these steps it checks whether the raw shapes look unreliable and, if so, hands over to
 * the raster fallback. Shapes are in scene units, and pxpm squared converts their areas to square
 * metres.
 */
#include "kelvoran/auto/area_fills.h"

#include "kelvoran/auto/room_polygons.h"
#include "kelvoran/pdf/drawing_fill_paths.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <array>
#include <set>
#include <tuple>

namespace kelvoran {

namespace {

bool finite(double v)
{
    return std::isfinite(v);
}

bool positive_scale(double pxpm)
{
    return finite(pxpm) && pxpm > 0.0;
}

// Without a usable scale the divisor is 1, so the "m2" values in this code are then plain square
// scene units and the division stays defined.
double area_divisor(double pxpm)
{
    return positive_scale(pxpm) ? pxpm * pxpm : 1.0;
}

long long round_even(double v)
{
    if (!finite(v))
        return 0;
    return static_cast<long long>(std::nearbyint(std::clamp(v, -4.0e18, 4.0e18)));
}

// Builds the label from the layer alone. The chooser rows and the fill route both go through here,
// so a label taken from a row can be compared with == against a drawing later.
QString label_of(const PdfDrawing& d)
{
    DrawingLabels labels;
    labels.layer = d.layer;
    return vector_draw_label(labels);
}

// Direction bins of a bucket as counts, turned into the histogram once the rows are known.
using BinCounts = std::array<int, 12>;

// Adds the directions of the paths to the 15 degree bins of one bucket: a bin key of 45 lands in
// slot 3. Keys outside the twelve slots are dropped. The buffer holds one path at a time and keeps
// its capacity between calls on a thread, which saves an allocation per path.
void add_angles(BinCounts& bins, const std::vector<PdfPath>& paths)
{
    // One conversion buffer for the whole sample: the histogram's own rules decide the bins.
    thread_local std::vector<PointList> points(1);
    for (const PdfPath& path : paths) {
        PointList& line = points.front();
        line.clear();
        for (const PdfPoint& p : path)
            line.push_back(Point{p.x, p.y});
        for (const auto& [bin, count] : auto_area_path_angles(points)) {
            const int index = bin / 15;
            if (index >= 0 && index < 12)
                bins[static_cast<std::size_t>(index)] += count;
        }
    }
}

double distance(double r, double g, double b, const Rgb& c)
{
    return std::sqrt((r - c.r) * (r - c.r) + (g - c.g) * (g - c.g) + (b - c.b) * (b - c.b));
}

std::optional<ShapeBounds> bounds_of(const Shape& shape)
{
    return shape_bounds(shape);
}

// Boxes that share just an edge or a corner count as meeting, so pieces lying exactly side by side
// are still joined by the merge.
bool bounds_meet(const ShapeBounds& a, const ShapeBounds& b)
{
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

double area_m2(const Shape& shape, double pxpm)
{
    return std::abs(shape.area()) / area_divisor(pxpm);
}

// Both limits are inclusive, and a NaN area fails the comparison and is therefore out of range.
bool in_area_range(double m2)
{
    return m2 >= kMinAreaM2 && m2 <= kMaxAreaM2;
}

} // namespace

// ---- Chooser rows ---------------------------------------------------------------------------------

std::vector<AreaStyleRow> area_fill_style_rows(const std::vector<PdfDrawing>& sample, const PdfRect& page_rect,
                                               double zoom, double pxpm, const SampleProfile* profile)
{
    const double z = (finite(zoom) && zoom > 0.0) ? zoom : 1.0;
    const double divisor = area_divisor(pxpm);
    using SolidKey = std::tuple<int, int, int, QString>;
    using HatchKey = std::tuple<int, int, int, int, QString, QString>;
    // The maps hold positions in the row vectors, not pointers, because the vectors move their
    // rows as they grow. The label is part of both keys, so the same colour on two layers gives
    // two rows.
    std::map<SolidKey, std::size_t> solid_index;
    std::map<HatchKey, std::size_t> hatch_index;
    std::vector<AreaStyleRow> solid;
    std::vector<AreaStyleRow> hatch;
    std::vector<BinCounts> hatch_bins;

    // Finds or creates the row of a key and books one more drawing on it. A new row keeps its
    // first drawing as the sample. The returned reference holds until the next join on the same
    // vector, which may move the rows.
    const auto join = [](std::vector<AreaStyleRow>& rows, auto& index, const auto& key, const PdfDrawing& d,
                         const Rgb& color, const QString& label, const char* type, double approx) -> AreaStyleRow& {
        auto [it, fresh] = index.emplace(key, rows.size());
        if (fresh) {
            AreaStyleRow row;
            row.candidate.color = color;
            row.candidate.label = label;
            row.candidate.type = QString::fromLatin1(type);
            row.sample = d;
            rows.push_back(std::move(row));
        }
        AreaStyleRow& row = rows[it->second];
        ++row.candidate.draws;
        // One drawing with a box that is not finite still counts as a draw but adds no area, since
        // a NaN in the sum would spoil the sort below.
        if (finite(approx))
            row.candidate.approx_m2 += approx;
        if (!label.isEmpty())
            row.candidate.labels.insert(label);
        return row;
    };

    for (const PdfDrawing& d : sample) {
        const std::optional<PdfRect> rect = drawing_rect(d);
        if (!rect || !rects_overlap(*rect, page_rect))
            continue;
        // Estimates the area from the box, not from the outline. A box of 100 by 50 page units at
        // zoom 2 covers 100 * 50 * 4 = 20000 square scene units, which at pxpm 20 is 20000 / 400 =
        // 50 m2. An inverted box counts as 0.
        const double approx = std::max(0.0, rect->width()) * std::max(0.0, rect->height()) * z * z / divisor;
        const QString label = label_of(d);
        const std::pair<double, double> size{rect->width(), rect->height()};
        // Fill and stroke are looked at separately, so one drawing with both can add to two rows.
        if (drawing_has_fill(d) && d.alpha >= kMinDetectionOpacity) {
            const std::optional<Rgb> color = rgb_from_pdf_color(d.color);
            if (color && color->r + color->g + color->b < kNearWhiteSum) {
                // A fill unlike the sample is another part of the drawing: its outline too.
                if (!auto_vector_color_matches_sample(*color, profile, false))
                    continue;
                if (auto_vector_draw_is_solid_fill_candidate(d, size)) {
                    join(solid, solid_index, SolidKey{color->r, color->g, color->b, label}, d, *color, label, "Fill",
                         approx);
                } else {
                    // A fill that is no solid candidate is treated as part of a pattern. The fixed
                    // width key 0 and the "filled-line" text in the place of the dashes keep such
                    // rows apart from stroked hatches of the same colour.
                    AreaStyleRow& row = join(hatch, hatch_index,
                                             HatchKey{color->r, color->g, color->b, 0, QStringLiteral("filled-line"), label},
                                             d, *color, label, "Hatch", approx);
                    // A draw count of 1 means join has just created the row, so width and dashes
                    // are set once and come from the first drawing.
                    if (row.candidate.draws == 1) {
                        row.candidate.width = 0.0;
                        row.dashes = QStringLiteral("filled-line");
                    }
                    // hatch_bins runs parallel to hatch. The resize appends zeroed counts when
                    // join has added a row and changes nothing otherwise; the row's offset in
                    // hatch then picks its bins.
                    hatch_bins.resize(hatch.size());
                    add_angles(hatch_bins[static_cast<std::size_t>(&row - hatch.data())], extract_linear_paths(d));
                }
            }
        }
        if (drawing_has_stroke(d) && drawing_stroke_opacity(d) >= kMinDetectionOpacity) {
            const std::optional<Rgb> color = rgb_from_pdf_color(drawing_stroke_rgb(d));
            if (!color || !auto_vector_color_matches_sample(*color, profile, true))
                continue;
            // A stroke without straight pieces gives no direction to count, so it is left out
            // before join can create a row for it.
            const std::vector<PdfPath> polylines = extract_linear_paths(d);
            if (polylines.empty())
                continue;
            const double width = finite(d.line_width) ? double(d.line_width) : 0.0;
            AreaStyleRow& row = join(hatch, hatch_index,
                                     HatchKey{color->r, color->g, color->b, line_width_key(width), d.dashes, label}, d,
                                     *color, label, "Hatch", approx);
            if (row.candidate.draws == 1) {
                row.candidate.width = width;
                row.dashes = d.dashes;
            }
            hatch_bins.resize(hatch.size());
            add_angles(hatch_bins[static_cast<std::size_t>(&row - hatch.data())], polylines);
        }
    }

    std::vector<AreaStyleRow> rows = std::move(solid);
    // Hatch rows are judged after the whole sample has been read, because the plausibility check
    // looks at the candidate with its complete direction histogram. Empty bins are not entered in
    // it.
    hatch_bins.resize(hatch.size());
    for (std::size_t i = 0; i < hatch.size(); ++i) {
        AreaStyleRow& row = hatch[i];
        DirectionHistogram angles;
        for (std::size_t b = 0; b < 12; ++b)
            if (hatch_bins[i][b] > 0)
                angles[static_cast<int>(b) * 15] = hatch_bins[i][b];
        row.candidate.angles = std::move(angles);
        if (auto_area_hatch_bucket_plausible(row.candidate))
            rows.push_back(std::move(row));
    }
    // Largest estimated area first, then most draws. The sort is stable, so full ties keep their
    // order, with solid fills ahead of hatches.
    std::stable_sort(rows.begin(), rows.end(), [](const AreaStyleRow& a, const AreaStyleRow& b) {
        if (a.candidate.approx_m2 != b.candidate.approx_m2)
            return a.candidate.approx_m2 > b.candidate.approx_m2;
        return a.candidate.draws > b.candidate.draws;
    });
    // The texture row is put in front after the sort and before the cut to the row limit, so the
    // cut takes the rows with the smallest areas and not this one.
    if (std::optional<AreaStyleCandidate> texture = auto_area_sample_texture_row_from_profile(profile)) {
        AreaStyleRow row;
        row.candidate = std::move(*texture);
        rows.insert(rows.begin(), std::move(row));
    }
    if (rows.size() > kMaxAreaStyleRows)
        rows.resize(kMaxAreaStyleRows);
    return rows;
}

// ---- Routes ---------------------------------------------------------------------------------------

bool style_is_hatch(const AreaVectorStyle& style)
{
    return style.kind.compare(QLatin1String("hatch"), Qt::CaseInsensitive) == 0;
}

bool style_is_sample_texture(const AreaVectorStyle& style)
{
    return style.kind.compare(QLatin1String("sample texture"), Qt::CaseInsensitive) == 0;
}

// The order of the checks matters: all_of is true for an empty list, so without the first check no
// styles at all would ask for a raster hatch. One sample texture outweighs all other styles, and a
// mix of hatches and fills takes the vector route, where the hatches are ignored.
AreaRoute choose_area_route(const std::vector<AreaVectorStyle>& styles)
{
    if (styles.empty())
        return AreaRoute::Nothing;
    if (std::any_of(styles.begin(), styles.end(), style_is_sample_texture))
        return AreaRoute::SampleTexture;
    if (std::all_of(styles.begin(), styles.end(), style_is_hatch))
        return AreaRoute::RasterHatch;
    return AreaRoute::VectorFills;
}

QString raster_area_undo_label(RasterAreaKind kind)
{
    switch (kind) {
    case RasterAreaKind::SampleTexture:
        return QStringLiteral("Auto Area sample texture");
    case RasterAreaKind::Hatch:
        return QStringLiteral("Auto Area hatch pattern");
    case RasterAreaKind::FillFallback:
        break;
    }
    return QStringLiteral("Auto Area raster fill fallback");
}

// Collects the plausible scene shapes of all fills that match a chosen fill style. A cancel ends
// the loop early and returns what was found so far, so the caller has to look at the flag again
// before it judges the result.
std::vector<Shape> fill_route_raw_shapes(const FillRouteInput& input)
{
    std::vector<Shape> raw;
    if (input.drawings == nullptr)
        return raw;
    struct Target
    {
        Rgb color;
        QString label;
    };
    std::vector<Target> targets;
    for (const AreaVectorStyle& s : input.styles)
        if (!style_is_hatch(s) && !style_is_sample_texture(s))
            targets.push_back(Target{s.color, s.label});
    if (targets.empty())
        return raw;
    const double pxpm = input.pxpm;
    const double divisor = area_divisor(pxpm);
    using DuplicateKey = std::array<long long, 7>;
    std::set<DuplicateKey> seen;
    for (const PdfDrawing& d : *input.drawings) {
        if (input.cancel != nullptr && input.cancel->load())
            break;
        // Written as a negated comparison so that a NaN opacity is skipped as well.
        if (!drawing_has_fill(d) || !(d.alpha >= kMinDetectionOpacity))
            continue;
        // The colour is scaled to 0..255 but not rounded, so the tolerance is measured on the
        // exact value: a component of 0.5 is compared as 127.5.
        const double r = double(d.color[0]) * 255.0;
        const double g = double(d.color[1]) * 255.0;
        const double b = double(d.color[2]) * 255.0;
        const QString label = label_of(d);
        // A target without a label accepts the colour on every layer; one with a label also needs
        // the same label.
        const bool wanted = std::any_of(targets.begin(), targets.end(), [&](const Target& t) {
            return distance(r, g, b, t.color) <= kFillColorTolerance && (t.label.isEmpty() || t.label == label);
        });
        if (!wanted)
            continue;
        const std::optional<PdfRect> rect = drawing_rect(d);
        if (!rect || !rects_overlap(*rect, input.mapping.page))
            continue;
        if (!auto_vector_draw_is_solid_fill_candidate(d, std::pair<double, double>{rect->width(), rect->height()}))
            continue;
        for (const PdfPath& poly : drawing_area_polygons(d)) {
            if (poly.size() < 3)
                continue;
            double x0 = poly.front().x, y0 = poly.front().y, x1 = x0, y1 = y0;
            for (const PdfPoint& p : poly) {
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
            // The same fill drawn twice would count its area twice in the later checks. Pieces
            // count as the same when their rounded colour and their box, to a tenth of a page
            // unit, agree: a left side at 12.34 gives 123.
            const DuplicateKey key{round_even(r), round_even(g), round_even(b), round_even(x0 * 10.0),
                                   round_even(y0 * 10.0), round_even(x1 * 10.0), round_even(y1 * 10.0)};
            if (!seen.insert(key).second)
                continue;
            PointList points;
            points.reserve(poly.size());
            for (const PdfPoint& p : poly)
                points.push_back(input.mapping.to_scene(p));
            std::optional<Shape> shape = valid_polygon_shape(points);
            if (!shape || shape->is_empty() || !shape->is_valid())
                continue;
            const double m2 = std::abs(shape->area()) / divisor;
            // The limits apply to each single piece here, before merging, so a piece below the
            // minimum area is gone even if it touches a larger one.
            if (!in_area_range(m2) || !auto_vector_fill_piece_plausible(&*shape, m2, pxpm) ||
                !auto_area_shape_plausible(&*shape, m2, pxpm))
                continue;
            raw.push_back(std::move(*shape));
        }
    }
    return raw;
}

// Tells whether a fill is broken up into many bits. It takes at least 81 pieces with more than 65
// % of them under 12 m2: of 100 pieces, 66 small ones are enough and 65 are not.
bool many_small_pieces(const std::vector<Shape>& raw, double pxpm)
{
    if (raw.size() <= 80)
        return false;
    std::size_t small = 0;
    for (const Shape& s : raw)
        if (area_m2(s, pxpm) < 12.0)
            ++small;
    return double(small) / double(raw.size()) > 0.65;
}

// Tells whether the pieces look like the separate lines of a hatch. At least 25 pieces are needed,
// and the first 250 are measured to bound the work. With 25 pieces, 12 slender ones give 0.48 and
// pass the limit, 11 give 0.44 and do not.
bool hatch_like_pieces(const std::vector<Shape>& raw)
{
    if (raw.size() < 25)
        return false;
    const std::size_t taken = std::min<std::size_t>(raw.size(), 250);
    std::size_t slender = 0;
    for (std::size_t i = 0; i < taken; ++i) {
        const std::optional<ShapeBounds> b = bounds_of(raw[i]);
        if (!b)
            continue;
        // Sides are raised to 1 scene unit, which avoids a division by zero and keeps tiny specks
        // from counting as slender: 6 by 0.5 gives a ratio of 6, while 90 by 10 gives 9 and
        // counts.
        const double w = std::max(1.0, b->width());
        const double h = std::max(1.0, b->height());
        if (std::max(w, h) / std::min(w, h) > 8.0)
            ++slender;
    }
    return double(slender) / double(taken) > 0.45;
}

// Counts the raster pixels close to a chosen fill colour, expressed in scene units so that the
// count compares with shape areas. No usable raster gives no value, which means "cannot tell"; no
// fill colours gives a plain 0.
std::optional<double> visible_fill_pixels(const QImage& raster, const std::vector<AreaVectorStyle>& styles,
                                          double scene_width, double scene_height)
{
    if (raster.isNull() || raster.width() <= 0 || raster.height() <= 0)
        return std::nullopt;
    std::vector<Rgb> colors;
    for (const AreaVectorStyle& s : styles)
        if (!style_is_hatch(s))
            colors.push_back(s.color);
    if (colors.empty())
        return 0.0;
    const QImage rgb = raster.format() == QImage::Format_RGB888 ? raster : raster.convertToFormat(QImage::Format_RGB888);
    // Squared distances are compared with the squared tolerance, which saves a square root per
    // pixel and colour.
    const double limit = kVisibleColorTolerance * kVisibleColorTolerance;
    long long count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = line[3 * x];
            const int g = line[3 * x + 1];
            const int b = line[3 * x + 2];
            // The break counts a pixel once even when it is close to several chosen colours.
            for (const Rgb& c : colors) {
                const int dr = r - c.r, dg = g - c.g, db = b - c.b;
                if (double(dr * dr + dg * dg + db * db) <= limit) {
                    ++count;
                    break;
                }
            }
        }
    }
    double pixels = double(count);
    const double raster_area = double(rgb.width()) * double(rgb.height());
    // A raster of 1000 by 1000 for a scene of 2000 by 2000 multiplies the count by 4. The 1 %
    // margin leaves the count alone when the sizes differ by rounding only.
    const double scene_area = scene_width * scene_height;
    // A raster under the cap is smaller than the page: its pixels stand for more scene units.
    if (finite(scene_area) && scene_area > raster_area * 1.01)
        pixels *= scene_area / raster_area;
    return pixels;
}

namespace {

// The pieces in groups whose boxes meet, each group in the order of its first piece and its pieces
// in their own order: pieces of different groups cannot touch, so uniting each group alone gives
// the parts one union of all of them gives, without the cost of one overlay over the whole page.
// A piece without a box stands alone.
std::vector<std::vector<std::size_t>> pieces_whose_boxes_meet(const std::vector<Shape>& pieces)
{
    std::vector<std::size_t> parent(pieces.size());
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    // Follows the parents up to the group's root and shortens the chain on the way, so repeated
    // lookups stay cheap.
    const auto root = [&parent](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<std::pair<ShapeBounds, std::size_t>> boxes;
    boxes.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (const std::optional<ShapeBounds> b = shape_bounds(pieces[i]))
            boxes.emplace_back(*b, i);
    }
    std::sort(boxes.begin(), boxes.end(),
              [](const auto& a, const auto& b) { return a.first.min_x < b.first.min_x; });
    // A sweep from left to right: a box is held against the boxes still open at its left side.
    std::vector<std::size_t> open;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const ShapeBounds& box = boxes[k].first;
        // Boxes come sorted by their left side, so one that ends before this box begins cannot
        // meet any later box either. The strict comparison keeps a box that ends exactly where
        // this one starts, in line with bounds_meet.
        std::erase_if(open, [&](std::size_t o) { return boxes[o].first.max_x < box.min_x; });
        for (std::size_t o : open) {
            if (bounds_meet(boxes[o].first, box)) {
                const std::size_t a = root(boxes[o].second);
                const std::size_t b = root(boxes[k].second);
                // The higher root is hung under the lower one, so parents point to smaller indexes
                // and no cycle can form.
                if (a != b)
                    parent[std::max(a, b)] = std::min(a, b);
            }
        }
        open.push_back(k);
    }
    std::vector<std::vector<std::size_t>> groups;
    // The value pieces.size() marks a root that has no group yet. Walking the pieces by index
    // gives the group order promised above.
    std::vector<std::size_t> group_of(pieces.size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t r = root(i);
        if (group_of[r] == pieces.size()) {
            group_of[r] = groups.size();
            groups.emplace_back();
        }
        groups[group_of[r]].push_back(i);
    }
    return groups;
}

} // namespace

std::vector<Shape> merge_fill_pieces(const std::vector<Shape>& raw, double pxpm)
{
    const double j = positive_scale(pxpm) ? pxpm * 0.01 : 0.0;
    // Mitred joins keep corners sharp while growing and shrinking, where round joins would add
    // curve points to every outline.
    const BufferOptions mitre{BufferJoin::Mitre, BufferCap::Flat, 5.0, 8};
    try {
        std::vector<Shape> grown;
        if (j > 0.0) {
            grown.reserve(raw.size());
            for (const Shape& s : raw) {
                std::optional<Shape> g = buffer_shape(s, j, mitre);
                if (!g)
                    throw std::runtime_error("grow");
                if (!g->is_empty())
                    grown.push_back(std::move(*g));
            }
        }
        // One cascaded union of each group of pieces that can touch: joining them pair by pair
        // grows with the square, and one union of the whole page with the size of the page.
        const std::vector<Shape>& pieces = j > 0.0 ? grown : raw;
        std::vector<Shape> parts;
        for (const std::vector<std::size_t>& group : pieces_whose_boxes_meet(pieces)) {
            std::vector<Shape> members;
            members.reserve(group.size());
            for (std::size_t i : group)
                members.push_back(pieces[i]);
            std::optional<Shape> joined = unary_union(members);
            if (!joined)
                throw std::runtime_error("union");
            for (Shape& part : shape_parts(*joined))
                parts.push_back(std::move(part));
        }
        std::vector<Shape> merged;
        for (Shape& part : parts) {
            if (part.is_empty())
                continue;
            if (j <= 0.0) {
                merged.push_back(std::move(part));
                continue;
            }
            // The union's parts are apart, so each shrinks alone: one buffer of the whole
            // multipolygon would union the parts again.
            std::optional<Shape> shrunk = buffer_shape(part, -j, mitre);
            if (!shrunk)
                throw std::runtime_error("shrink");
            for (Shape& piece : shape_parts(*shrunk))
                if (!piece.is_empty())
                    merged.push_back(std::move(piece));
        }
        return merged;
    } catch (...) {
        return raw;
    }
}

// Without an exclusion, or with an empty one, prepared_ stays unset and clip cuts nothing. An
// empty parts_ beside a set prepared_ tells clip to subtract the exclusion as a whole.
FreeSpaceClip::FreeSpaceClip(const Shape* exclusion)
{
    if (exclusion == nullptr || exclusion->is_empty())
        return;
    bounds_ = shape_bounds(*exclusion);
    if (!bounds_)
        return;
    prepared_.emplace(*exclusion);
    for (Shape& part : shape_parts(*exclusion)) {
        const std::optional<ShapeBounds> b = shape_bounds(part);
        if (!b) {
            // A part without a box: the whole exclusion cuts every shape it meets.
            parts_.clear();
            return;
        }
        parts_.emplace_back(std::move(part), *b);
    }
}

// Returns the polygons of the shape left outside the exclusion that have at least the given area.
// The cheap box test comes before the prepared intersection test, and the costly difference runs
// only after both.
std::vector<Shape> FreeSpaceClip::clip(const Shape& shape, double min_area_m2, double pxpm) const
{
    std::vector<Shape> kept;
    if (shape.is_empty())
        return kept;
    std::optional<Shape> free;
    const std::optional<ShapeBounds> b = shape_bounds(shape);
    if (prepared_ && bounds_ && b && bounds_meet(*b, *bounds_) && prepared_->intersects(shape)) {
        if (parts_.empty()) {
            free = shape_difference(shape, prepared_->shape());
        } else {
            // The parts are cut away one by one; those whose boxes miss the shape cannot cut it.
            free = shape;
            for (const auto& [part, part_bounds] : parts_) {
                if (!bounds_meet(*b, part_bounds))
                    continue;
                // A failed difference leaves free unset and ends the loop, and the shape is then
                // dropped altogether: returning it uncut would cover excluded space.
                free = shape_difference(*free, part);
                if (!free)
                    break;
            }
        }
        if (!free)
            return kept;
    }
    // When nothing was cut, free is unset and the shape itself is split, without a copy.
    const Shape& rest = free ? *free : shape;
    for (Shape& part : shape_parts(rest)) {
        if (part.type() != Shape::Type::Polygon)
            continue;
        if (area_m2(part, pxpm) >= min_area_m2)
            kept.push_back(std::move(part));
    }
    return kept;
}

// The second reader is asked only when the first finds no polygon, so the two results do not mix.
std::vector<PdfPath> drawing_area_polygons(const PdfDrawing& drawing)
{
    std::vector<PdfPath> polygons = drawing_fill_pdf_paths(drawing);
    if (polygons.empty())
        polygons = extract_filled_polygons(drawing);
    return polygons;
}

// Returns the first ring without its closing point, so a square stored with five points gives
// four. The exact comparison is enough because a closed ring repeats its first point. A polygon
// without rings gives an empty list.
PointList outline_of(const Shape& polygon)
{
    std::vector<PointList> rings = polygon_rings(polygon, false);
    if (rings.empty())
        return {};
    PointList ring = std::move(rings.front());
    if (ring.size() >= 2 && ring.front().x == ring.back().x && ring.front().y == ring.back().y)
        ring.pop_back();
    return ring;
}

std::vector<PointList> fill_route_outlines(const std::vector<Shape>& merged, double pxpm, const Shape* exclusion)
{
    // Points may move by about 1.5 cm when simplifying, which at pxpm 100 is 1.5 scene units;
    // without a scale the tolerance is half a unit.
    const double t = positive_scale(pxpm) ? pxpm * 0.015 : 0.5;
    const FreeSpaceClip clipper(exclusion);
    std::vector<std::pair<double, PointList>> found;
    for (const Shape& shape : merged) {
        std::optional<Shape> simple = simplify_preserve_topology(shape, t);
        if (!simple)
            continue;
        if (!simple->is_valid()) {
            simple = repaired_shape(*simple);
            if (!simple)
                continue;
        }
        for (const Shape& part : shape_parts(*simple)) {
            if (part.type() != Shape::Type::Polygon || part.is_empty())
                continue;
            // Area and plausibility are tested again although the raw pieces passed, since merging
            // and simplifying have changed the shapes.
            const double m2 = area_m2(part, pxpm);
            if (!in_area_range(m2) || !auto_area_shape_plausible(&part, m2, pxpm) ||
                !auto_vector_fill_piece_plausible(&part, m2, pxpm))
                continue;
            const std::optional<ShapeBounds> b = shape_bounds(part);
            if (!b)
                continue;
            // Drops thin shapes that fill little of their box, such as a narrow diagonal strip: 6
            // m2 in a box of 20 m by 10 m is 0.03 and goes, 8 m2 is 0.04 and stays.
            const double box_m2 = b->width() * b->height() / area_divisor(pxpm);
            if (box_m2 > 0.0 && m2 / box_m2 < 0.035)
                continue;
            // The cut can leave slivers of a plausible part, so each remaining piece is tested
            // once more.
            for (const Shape& piece : clipper.clip(part, kMinAreaM2, pxpm)) {
                if (!auto_area_shape_plausible(&piece, area_m2(piece, pxpm), pxpm))
                    continue;
                PointList ring = outline_of(piece);
                if (ring.size() >= 3)
                    found.emplace_back(std::abs(piece.area()), std::move(ring));
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PointList> out;
    out.reserve(found.size());
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

AreaRouteResult area_route_outlines(const FillRouteInput& input, const RasterAreaFallback& fallback)
{
    AreaRouteResult result;
    result.route = choose_area_route(input.styles);
    // Packs the input into a request for the raster fallback. A missing fallback and one that
    // throws both give an empty list, so raster trouble reads as "nothing found" and does not
    // reach the caller as an exception.
    const auto ask = [&](RasterAreaKind kind) {
        RasterAreaRequest request;
        request.kind = kind;
        request.styles = input.styles;
        request.profile = input.profile;
        request.raster = input.raster;
        request.raster_zoom = input.raster_zoom;
        request.pxpm = input.pxpm;
        request.exclusion = input.exclusion;
        request.cancel = input.cancel;
        std::vector<PointList> outlines;
        if (fallback) {
            try {
                outlines = fallback(request);
            } catch (...) {
                outlines.clear();
            }
        }
        return outlines;
    };
    switch (result.route) {
    case AreaRoute::Nothing:
        return result;
    case AreaRoute::SampleTexture:
        result.outlines = ask(RasterAreaKind::SampleTexture);
        result.undo_label = raster_area_undo_label(RasterAreaKind::SampleTexture);
        return result;
    case AreaRoute::RasterHatch:
        result.outlines = ask(RasterAreaKind::Hatch);
        result.undo_label = raster_area_undo_label(RasterAreaKind::Hatch);
        return result;
    case AreaRoute::VectorFills:
        break;
    }

    // The raster fill fallback is asked once; the checks below may need its answer more than once.
    std::optional<std::vector<PointList>> raster;
    // The optional tells "not asked yet" from "asked and found nothing", so an empty answer does
    // not start the raster work a second time.
    const auto raster_outlines = [&]() -> const std::vector<PointList>& {
        if (!raster)
            raster = ask(RasterAreaKind::FillFallback);
        return *raster;
    };
    const auto use_raster = [&](FillRouteDecision why) {
        result.outlines = raster_outlines();
        result.undo_label = raster_area_undo_label(RasterAreaKind::FillFallback);
        result.decision = why;
        return result;
    };
    const auto stopped = [&] { return input.cancel != nullptr && input.cancel->load(); };

    const std::vector<Shape> raw = fill_route_raw_shapes(input);
    result.raw_shapes = static_cast<int>(raw.size());
    // After a cancel the raw shapes may be incomplete, so this test must come before the checks on
    // them; otherwise a stopped run could be taken for a page without fills and start the raster
    // fallback.
    if (stopped()) {
        result.cancelled = true;
        return result;
    }
    if (raw.empty())
        return use_raster(FillRouteDecision::NoRawShapes);

    if (input.raster != nullptr) {
        const std::optional<double> visible = visible_fill_pixels(*input.raster, input.styles,
                                                                  input.mapping.scene_width(), input.mapping.scene_height());
        // Overlapping shapes are added up in full, so stacked fills push this sum above what is
        // visible. With 100000 visible pixels, a vector sum of 180000 exceeds 175000 and the
        // raster is asked; if it finds nothing, the vector route goes on.
        double vector_pixels = 0.0;
        for (const Shape& s : raw)
            vector_pixels += std::abs(s.area());
        // Far more fill in the vector shapes than on the rendered page: the shapes are covered or
        // stacked; the raster knows better, when it finds anything.
        if (visible && *visible > 0.0 && vector_pixels > 1.75 * *visible && !raster_outlines().empty())
            return use_raster(FillRouteDecision::CrossCheck);
    }
    // These two checks read the raw pieces, because merging would join the very pieces they count.
    // They switch to the raster whether or not it finds anything.
    if (many_small_pieces(raw, input.pxpm))
        return use_raster(FillRouteDecision::ManySmallPieces);
    if (hatch_like_pieces(raw))
        return use_raster(FillRouteDecision::HatchLikePieces);
    if (stopped()) {
        result.cancelled = true;
        return result;
    }

    const std::vector<Shape> merged = merge_fill_pieces(raw, input.pxpm);
    std::vector<PointList> outlines = fill_route_outlines(merged, input.pxpm, input.exclusion);
    if (outlines.empty())
        return use_raster(FillRouteDecision::NoCandidates);
    // The limit is tested first, so the raster is not asked for an ordinary number of outlines.
    // Above it the raster wins if it has any outline; otherwise the vector outlines are kept.
    if (outlines.size() > kOutlinesBeforeRasterFirst && !raster_outlines().empty())
        return use_raster(FillRouteDecision::ManyOutlines);
    result.outlines = std::move(outlines);
    result.undo_label = QString::fromLatin1(kVectorFillsUndoLabel);
    result.decision = FillRouteDecision::Vector;
    return result;
}

} // namespace kelvoran
