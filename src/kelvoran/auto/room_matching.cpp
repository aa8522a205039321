#include "kelvoran/auto/room_matching.h"

#include <algorithm>
#include <cmath>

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

LabelRelation relation_with_centroid(const RoomLabel& label, const PointList& polygon, const Point& centroid,
                                     double pxpm)
{
    if (inside(label, polygon))
        return LabelRelation::Inside;
    const double d = dist(label.scene_center, centroid);
    return d <= near_limit(label, pxpm) ? LabelRelation::Near : LabelRelation::None;
}

} // namespace

LabelRelation label_polygon_relation(const RoomLabel& label, const PointList& polygon, double pxpm)
{
    return relation_with_centroid(label, polygon, polygon_centroid(polygon), pxpm);
}

bool auto_room_polygon_plausible_for(const RoomLabel& label, const PointList& polygon, double pxpm)
{
    return auto_room_polygon_plausible(RoomLabelFacts{label.name, printed_or_zero(label), label.scene_center},
                                       polygon, pxpm);
}

std::vector<RoomMatch> match_room_labels_to_polygons(const std::vector<RoomLabel>& labels,
                                                     const std::vector<PointList>& polygons, double pxpm)
{
    const double scale = std::isfinite(pxpm) && pxpm > 0.0 ? pxpm : 0.0;
    // Each outline's area and centroid once, whatever the number of labels.
    std::vector<double> areas(polygons.size());
    std::vector<Point> centroids(polygons.size());
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        areas[i] = scale > 0.0 ? polygon_area(polygons[i]) / (scale * scale) : 0.0;
        centroids[i] = polygon_centroid(polygons[i]);
    }
    std::vector<bool> used(polygons.size(), false);
    std::vector<RoomMatch> out;
    for (const RoomLabel& label : labels) {
        if (!label.printed_area_m2 || *label.printed_area_m2 == 0.0)
            continue;
        const double expected = *label.printed_area_m2;
        std::optional<std::size_t> best;
        double best_score = 0.0;
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            if (used[i])
                continue;
            const LabelRelation relation = relation_with_centroid(label, polygons[i], centroids[i], scale);
            if (relation == LabelRelation::None)
                continue;
            double score = areas[i];
            if (expected > 0.0) {
                if (areas[i] > 1.8 * expected || areas[i] < 0.35 * expected)
                    continue;
                score = std::fabs(areas[i] - expected) / std::max(expected, 1.0) +
                        (relation == LabelRelation::Inside ? 0.0 : 0.45);
            }
            // The cheap tests first: the outline test repairs a shape, and cannot make a score that
            // loses win.
            if (best && !(score < best_score))
                continue;
            if (!auto_room_polygon_plausible_for(label, polygons[i], scale))
                continue;
            if (!best || score < best_score) {
                best = i;
                best_score = score;
            }
        }
        if (best) {
            used[*best] = true;
            out.push_back({label, polygons[*best]});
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
