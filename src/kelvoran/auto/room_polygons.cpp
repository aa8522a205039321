#include "kelvoran/auto/room_polygons.h"

#include "kelvoran/auto/vector_utils.h"
#include "kelvoran/pdf/drawing_fill_paths.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <tuple>

namespace kelvoran {

namespace {

bool usable(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0;
}

double steady_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool overlaps(const PdfRect& a, const PdfRect& b)
{
    return a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0;
}

bool finite_point(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool same_point(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y;
}

// The candidate outline of one closed sub-path in scene units, or none. shaped says whether the path
// came as far as a shape being built (the part of the work that takes time). The outline carries the
// shape it was read from when that is the very shape its ring builds (no holes, the ring as GEOS
// holds it), so that the labels' tests build none again.
std::optional<RoomOutline> candidate_of(const PdfPath& path, const PageMapping& mapping, double pxpm,
                                        bool& shaped)
{
    if (path.size() < 3)
        return std::nullopt;
    PointList points;
    points.reserve(path.size());
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    for (const PdfPoint& p : path) {
        const Point s = mapping.to_scene(p);
        // A transform that sends a point out of the numbers reaches neither GEOS nor any key.
        if (!finite_point(s))
            return std::nullopt;
        if (points.empty()) {
            x0 = x1 = s.x;
            y0 = y1 = s.y;
        } else {
            x0 = std::min(x0, s.x);
            x1 = std::max(x1, s.x);
            y0 = std::min(y0, s.y);
            y1 = std::max(y1, s.y);
        }
        points.push_back(s);
    }
    const double m2 = pxpm * pxpm;
    // No repair makes an outline larger than its bounding box: small fills (hatches, symbols, text
    // backgrounds) end here before any shape is built.
    if ((x1 - x0) * (y1 - y0) / m2 < 0.5)
        return std::nullopt;
    shaped = true;
    // A fill path ends on its first point, and the outline is its ring without that repeat. The shape
    // valid as drawn is built without it too (a repeated point changes neither validity, area nor
    // length), so that its ring reads back as the outline itself.
    bool repeat_dropped = false;
    if (points.size() > 3 && same_point(points.front(), points.back())) {
        points.pop_back();
        repeat_dropped = true;
    }
    // Most outlines are valid as drawn, and then the one validity test is the one made here; the
    // rest are repaired from the path as it came, and the repair tested.
    std::optional<Shape> shape = strict_polygon_shape(points);
    const bool valid_as_drawn = shape.has_value();
    if (!valid_as_drawn) {
        if (repeat_dropped)
            points.push_back(points.front());
        repeat_dropped = false;
        shape = valid_polygon_shape(points);
    }
    if (!shape || shape->is_empty() || (!valid_as_drawn && !shape->is_valid()) ||
        shape->type() != Shape::Type::Polygon)
        return std::nullopt;
    const double area_m2 = std::fabs(shape->area()) / m2;
    if (area_m2 < 0.5 || area_m2 > 650.0)
        return std::nullopt;
    if (!auto_area_shape_plausible(&*shape, area_m2, pxpm))
        return std::nullopt;
    std::vector<Polygon> parts = shape->polygons();
    if (parts.size() != 1)
        return std::nullopt;
    PointList ring = std::move(parts.front().shell);
    bool same_ring = parts.front().holes.empty();
    if (!repeat_dropped && ring.size() > 1 && same_point(ring.front(), ring.back())) {
        ring.pop_back();
        same_ring = false;
    }
    if (ring.size() < 3)
        return std::nullopt;
    RoomOutline outline{std::move(ring), std::nullopt};
    if (same_ring)
        outline.shape = std::move(shape);
    return outline;
}

QString count_line(const QString& head, const VectorScanStats& s)
{
    return QStringLiteral("%1 draw_seen=%2 fill_seen=%3 rect_hit=%4")
        .arg(head)
        .arg(s.draw_seen)
        .arg(s.fill_seen)
        .arg(s.rect_hit);
}

} // namespace

RoomScanLimits room_scan_limits(std::size_t label_count)
{
    if (label_count <= 1)
        return {40, 2.0, false};
    const double n = static_cast<double>(label_count);
    return {static_cast<int>(std::max(160.0, std::min(1200.0, 12.0 * n))), 5.0, true};
}

double single_label_search_radius(const RoomLabel& label, double pxpm)
{
    if (!usable(pxpm))
        return 900.0;
    const double a = label.printed_area_m2.value_or(0.0);
    const double span = std::isfinite(a) && a > 0.0 ? std::sqrt(a) : 4.0;
    return std::max(3.0, std::min(18.0, 2.4 * span)) * pxpm;
}

RoomScanResult detect_filled_room_polygons(const RoomScanInput& input)
{
    RoomScanResult result;
    if (input.labels.empty() || input.drawings == nullptr)
        return result;
    const std::vector<PdfDrawing>& drawings = *input.drawings;
    result.drawings_total = static_cast<int>(drawings.size());
    const double pxpm = usable(input.pxpm) ? input.pxpm : 0.0;

    // By x, so that the labels a fill's box reaches are found without a look at every label.
    std::vector<PdfPoint> label_points;
    label_points.reserve(input.labels.size());
    for (const RoomLabel& label : input.labels) {
        if (!finite_point(label.scene_center))
            continue;
        const PdfPoint p = input.mapping.to_pdf(label.scene_center);
        if (std::isfinite(p.x) && std::isfinite(p.y))
            label_points.push_back(p);
    }
    std::sort(label_points.begin(), label_points.end(),
              [](const PdfPoint& a, const PdfPoint& b) { return a.x < b.x; });
    const auto label_within = [&label_points](const PdfRect& box) {
        auto it = std::lower_bound(label_points.begin(), label_points.end(), box.x0,
                                   [](const PdfPoint& p, double x) { return p.x < x; });
        for (; it != label_points.end() && it->x <= box.x1; ++it)
            if (it->y >= box.y0 && it->y <= box.y1)
                return true;
        return false;
    };

    std::optional<PdfRect> search;
    if (input.labels.size() == 1) {
        const RoomLabel& label = input.labels.front();
        const double r = single_label_search_radius(label, pxpm);
        const Point c = label.scene_center;
        if (finite_point(c) && std::isfinite(r)) {
            const PdfRect s = input.mapping.scene_rect_to_pdf(QRectF(c.x - r, c.y - r, 2.0 * r, 2.0 * r));
            if (std::isfinite(s.x0) && std::isfinite(s.y0) && std::isfinite(s.x1) && std::isfinite(s.y1))
                search = s;
        }
    }

    const RoomScanLimits limits = room_scan_limits(input.labels.size());
    const std::function<double()> clock = input.clock ? input.clock : std::function<double()>(steady_seconds);
    const double started = clock();
    VectorScanStats stats;
    std::vector<RoomOutline> candidates;
    // A reading of the clock costs more than passing over a drawing that builds no shape: it is read
    // before the first drawing, after each drawing that built one, and every so many drawings between.
    constexpr int kDrawingsPerClockReading = 256;
    int unread = kDrawingsPerClockReading;
    for (const PdfDrawing& drawing : drawings) {
        ++stats.draw_seen;
        if (input.cancel != nullptr && input.cancel->load(std::memory_order_relaxed)) {
            result.cancelled = true;
            return result;
        }
        if (unread >= kDrawingsPerClockReading) {
            unread = 0;
            if (clock() - started > limits.seconds) {
                result.stopped = RoomScanResult::Stop::Time;
                break;
            }
        }
        ++unread;
        if (static_cast<int>(candidates.size()) >= limits.max_candidates) {
            result.stopped = RoomScanResult::Stop::Candidates;
            break;
        }
        if (drawing.kind != PdfDrawing::Kind::Fill)
            continue;
        ++stats.fill_seen;
        const double opacity = std::isfinite(drawing.alpha) ? drawing.alpha : 1.0;
        if (opacity < kMinDetectionOpacity)
            continue;
        const std::optional<PdfRect> rect = drawing_rect(drawing);
        if (search && rect && !overlaps(*rect, *search))
            continue;
        if (!label_points.empty() && rect) {
            const double pad =
                std::max(2.0, 0.08 * std::max({rect->x1 - rect->x0, rect->y1 - rect->y0, 1.0}));
            const PdfRect grown{rect->x0 - pad, rect->y0 - pad, rect->x1 + pad, rect->y1 + pad};
            if (label_within(grown))
                ++stats.rect_hit;
            else if (!limits.full_page)
                continue;
        }
        if (pxpm <= 0.0)
            continue;
        bool shaped = false;
        for (const PdfPath& path : drawing_fill_pdf_paths(drawing)) {
            if (static_cast<int>(candidates.size()) >= limits.max_candidates)
                break;
            try {
                if (std::optional<RoomOutline> outline = candidate_of(path, input.mapping, pxpm, shaped))
                    candidates.push_back(std::move(*outline));
            } catch (const std::exception&) {
                // One path that cannot be read costs that path only.
            }
        }
        if (shaped)
            unread = kDrawingsPerClockReading;
    }

    stats.candidates = static_cast<int>(candidates.size());
    if (candidates.empty()) {
        result.stats = stats;
        result.log << count_line(QStringLiteral("fill_scan_no_candidates"), stats);
        return result;
    }
    result.log << count_line(QStringLiteral("fill_scan_candidates=%1").arg(stats.candidates), stats);
    result.matches = match_room_labels_to_polygons(input.labels, std::move(candidates), pxpm);

    std::set<std::tuple<long long, long long, QString>> matched;
    auto key = [](const RoomLabel& l) {
        const Point c = l.scene_center;
        if (!finite_point(c) || std::fabs(c.x) > 9e15 || std::fabs(c.y) > 9e15)
            return std::tuple<long long, long long, QString>(0, 0, l.name);
        return std::tuple<long long, long long, QString>(static_cast<long long>(std::nearbyint(c.x)),
                                                         static_cast<long long>(std::nearbyint(c.y)), l.name);
    };
    for (const RoomMatch& m : result.matches)
        matched.insert(key(m.label));
    int unmatched = 0;
    for (const RoomLabel& label : input.labels)
        unmatched += matched.count(key(label)) == 0 ? 1 : 0;
    if (unmatched > 0)
        result.log << QStringLiteral("raster_boundary_fallback_disabled unmatched=%1").arg(unmatched);
    stats.matches = static_cast<int>(result.matches.size());
    result.stats = stats;
    return result;
}

QString scan_stop_note(const RoomScanResult& result)
{
    if (result.stopped == RoomScanResult::Stop::None || !result.stats)
        return {};
    return QStringLiteral(
               "The scan stopped at its %1 limit after %2 of %3 drawings; rooms beyond it were not "
               "looked for.")
        .arg(result.stopped == RoomScanResult::Stop::Time ? QStringLiteral("time")
                                                          : QStringLiteral("candidate"))
        .arg(result.stats->draw_seen)
        .arg(result.drawings_total);
}

} // namespace kelvoran
