#include "kelvoran/auto/room_matching.h"

#include "kelvoran/geometry/room_plausibility.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvoran {

namespace {

double printed_or_zero(const RoomLabel& label)
{
    const double a = label.printed_area_m2.value_or(0.0);
    return std::isfinite(a) ? a : 0.0;
}

bool inside(const RoomLabel& label, const PointList& polygon)
{
    if (point_in_polygon(label.scene_center, polygon))
        return true;
    const PdfRect& b = label.scene_bbox;
    const Point corners[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
    return std::any_of(std::begin(corners), std::end(corners),
                       [&polygon](const Point& p) { return point_in_polygon(p, polygon); });
}

double near_limit(const RoomLabel& label, double pxpm)
{
    const double a = printed_or_zero(label);
    return std::max({0.55 * pxpm, std::min(1.2 * pxpm, std::sqrt(std::max(a, 1.0)) * 0.22 * pxpm), 20.0});
}

// The rows an outline spans: a point below the lowest or at or above the highest crosses none of its
// edges, so the outline test cannot find it inside. Unbounded when a coordinate is not a number.
struct RowSpan
{
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();

    bool may_hold(double y) const { return !(y < low || y >= high); }
};

RowSpan row_span(const PointList& polygon)
{
    RowSpan span;
    if (polygon.empty())
        return span;
    double low = polygon.front().y, high = low;
    for (const Point& p : polygon) {
        if (std::isnan(p.y))
            return span;
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    return RowSpan{low, high};
}

LabelRelation relation_with_centroid(const RoomLabel& label, const PointList& polygon, const Point& centroid,
                                     double limit, const RowSpan& rows)
{
    const PdfRect& b = label.scene_bbox;
    const bool may_be_inside =
        rows.may_hold(label.scene_center.y) || rows.may_hold(b.y0) || rows.may_hold(b.y1);
    if (may_be_inside && inside(label, polygon))
        return LabelRelation::Inside;
    // The distance is at least either of its legs: a leg past the limit settles it without the root.
    const double dx = std::fabs(label.scene_center.x - centroid.x);
    const double dy = std::fabs(label.scene_center.y - centroid.y);
    if (dx > limit || dy > limit)
        return LabelRelation::None;
    const double d = dist(label.scene_center, centroid);
    return d <= limit ? LabelRelation::Near : LabelRelation::None;
}

RoomLabelFacts facts_of(const RoomLabel& label)
{
    return RoomLabelFacts{label.name, printed_or_zero(label), label.scene_center};
}

} // namespace

LabelRelation label_polygon_relation(const RoomLabel& label, const PointList& polygon, double pxpm)
{
    return relation_with_centroid(label, polygon, polygon_centroid(polygon), near_limit(label, pxpm),
                                  row_span(polygon));
}

bool auto_room_polygon_plausible_for(const RoomLabel& label, const PointList& polygon, double pxpm)
{
    return auto_room_polygon_plausible(facts_of(label), polygon, pxpm);
}

std::vector<RoomMatch> match_room_labels_to_polygons(const std::vector<RoomLabel>& labels,
                                                     const std::vector<PointList>& polygons, double pxpm)
{
    std::vector<RoomOutline> outlines;
    outlines.reserve(polygons.size());
    for (const PointList& polygon : polygons)
        outlines.push_back({polygon, std::nullopt});
    return match_room_labels_to_polygons(labels, std::move(outlines), pxpm);
}

std::vector<RoomMatch> match_room_labels_to_polygons(const std::vector<RoomLabel>& labels,
                                                     std::vector<RoomOutline> outlines, double pxpm)
{
    const double scale = std::isfinite(pxpm) && pxpm > 0.0 ? pxpm : 0.0;
    // Each outline's area and centroid once, whatever the number of labels.
    std::vector<double> areas(outlines.size());
    std::vector<Point> centroids(outlines.size());
    std::vector<RowSpan> rows(outlines.size());
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        const PointList& polygon = outlines[i].polygon;
        areas[i] = scale > 0.0 ? polygon_area(polygon) / (scale * scale) : 0.0;
        centroids[i] = polygon_centroid(polygon);
        rows[i] = row_span(polygon);
    }
    // Each outline's shape is built once, the first time a label's test needs it, and only when the
    // caller did not hand it in; an outline GEOS cannot build is remembered as such.
    std::vector<bool> built(outlines.size(), false);
    for (std::size_t i = 0; i < outlines.size(); ++i)
        built[i] = outlines[i].shape.has_value();
    const auto plausible = [&](const RoomLabel& label, std::size_t i) {
        if (!built[i]) {
            outlines[i].shape = valid_polygon_shape(outlines[i].polygon);
            built[i] = true;
        }
        return outlines[i].shape && auto_room_shape_plausible(facts_of(label), *outlines[i].shape, scale);
    };
    std::vector<bool> used(outlines.size(), false);
    std::vector<RoomMatch> out;
    for (const RoomLabel& label : labels) {
        if (!label.printed_area_m2 || *label.printed_area_m2 == 0.0)
            continue;
        const double expected = *label.printed_area_m2;
        const double limit = near_limit(label, scale);
        std::optional<std::size_t> best;
        double best_score = 0.0;
        for (std::size_t i = 0; i < outlines.size(); ++i) {
            if (used[i])
                continue;
            // An outline far from the printed area is passed over before its place is looked at.
            if (expected > 0.0 && (areas[i] > 1.8 * expected || areas[i] < 0.35 * expected))
                continue;
            const LabelRelation relation =
                relation_with_centroid(label, outlines[i].polygon, centroids[i], limit, rows[i]);
            if (relation == LabelRelation::None)
                continue;
            double score = areas[i];
            if (expected > 0.0) {
                score = std::fabs(areas[i] - expected) / std::max(expected, 1.0) +
                        (relation == LabelRelation::Inside ? 0.0 : 0.45);
            }
            // The cheap tests first: the outline test needs a shape, and cannot make a score that
            // loses win.
            if (best && !(score < best_score))
                continue;
            if (!plausible(label, i))
                continue;
            if (!best || score < best_score) {
                best = i;
                best_score = score;
            }
        }
        if (best) {
            used[*best] = true;
            out.push_back({label, outlines[*best].polygon});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const RoomMatch& a, const RoomMatch& b) {
        if (a.label.scene_center.y != b.label.scene_center.y)
            return a.label.scene_center.y < b.label.scene_center.y;
        return a.label.scene_center.x < b.label.scene_center.x;
    });
    return out;
}

} // namespace kelvoran
