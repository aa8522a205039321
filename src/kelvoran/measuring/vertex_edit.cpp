/*
 * Turns a press, a drag or a click into changes of a measurement's points, and carries a cut-out's
 * outline into the hole it makes in its parent. Nothing is kept between calls: the functions work
 * on their arguments alone. A cut-out and its hole are tied by two fields, the parent's id and the
 * position among the parent's holes, so binding writes both together with the hole and syncing
 * depends on them. Points that are not finite are turned away before they are stored.
 */
#include "kelvoran/measuring/vertex_edit.h"

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/measurement_delete.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <cmath>

namespace kelvoran {

namespace {

bool finite_point(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool all_finite(const PointList& points)
{
    for (const Point& p : points) {
        if (!finite_point(p))
            return false;
    }
    return true;
}

bool is_cutout(const Measurement& m)
{
    return m.typ == QLatin1String("Cutout");
}

} // namespace

bool is_open_measurement_type(const QString& typ)
{
    return typ == QLatin1String("Wall") || typ == QLatin1String("Linear") ||
           typ == QLatin1String("Dimension");
}

// A type that is not on the open list, an unknown or empty one included, counts as a polygon and
// needs 3.
int min_points_for_type(const QString& typ)
{
    return is_open_measurement_type(typ) ? 2 : 3;
}

// Dividing by the scale keeps the reach constant on screen: 3.75 scene units at scale 2, 15 at
// scale 0.5. The absolute value makes a mirrored view behave alike.
double handle_pick_tolerance(double view_scale_x)
{
    const double scale = std::abs(view_scale_x);
    // Without this a scale of zero would give an infinite reach, and no handle would be too far
    // away.
    if (!std::isfinite(scale) || scale <= 0.0001)
        return kHandlePickPx;
    return kHandlePickPx / scale;
}

bool handle_suits_mode(const QString& tag, std::optional<ToolMode> mode)
{
    if (tag == QLatin1String(kHandleTag))
        return !mode || *mode == ToolMode::Select || *mode == ToolMode::Edit;
    // An empty mode compares unequal to any value, so phase and earthwork handles stay out of
    // reach while no mode is set.
    if (tag == QLatin1String(kPhaseHandleTag))
        return mode == ToolMode::PhaseEdit;
    if (tag == QLatin1String(kEarthworkHandleTag))
        return mode == ToolMode::EarthworkEdit;
    return false;
}

std::optional<std::size_t> nearest_handle(const std::vector<HandleCandidate>& handles, const Point& point,
                                          double tolerance, std::optional<ToolMode> mode)
{
    std::optional<std::size_t> best;
    double best_distance = tolerance;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const HandleCandidate& h = handles[i];
        if (!h.visible || !handle_suits_mode(h.tag, mode))
            continue;
        // The first handle in reach is taken even at exactly the tolerance; a later one must be
        // strictly nearer. With tolerance 7.5 and distances 7.5, 3 and 3, the result is position
        // 1. Hidden handles still count in the positions.
        const double d = dist(h.at, point);
        // NaN compares false: a handle at an unreadable place is never the nearest.
        if (d <= tolerance && (!best || d < best_distance)) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

Point dragged_vertex_point(const PointList& points, std::size_t index, const Point& point,
                           OrthoSwitches switches)
{
    if (points.size() < 2 || index >= points.size())
        return point;
    const Point& previous = index == 0 ? points.back() : points[index - 1];
    return ortho_point(point, previous, switches);
}

bool move_vertex(Measurement& measurement, int index, const Point& point, OrthoSwitches switches)
{
    if (index < 0 || static_cast<std::size_t>(index) >= measurement.points.size() || !finite_point(point))
        return false;
    const auto at = static_cast<std::size_t>(index);
    const Point placed = dragged_vertex_point(measurement.points, at, point, switches);
    // The ortho rule also reads the neighbouring vertex, which has not been checked, so the result
    // is tested again before it replaces the stored point.
    if (!finite_point(placed))
        return false;
    measurement.points[at] = placed;
    // The user has shaped the wall: the next automatic run keeps it.
    measurement.auto_wall = false;
    return true;
}

PointList insert_point_at(const Measurement& measurement, const Point& point)
{
    if (!finite_point(point))
        return measurement.points;
    return insert_point_on_nearest_segment(measurement.points, point,
                                           !is_open_measurement_type(measurement.typ));
}

PointList delete_point_near(const Measurement& measurement, const Point& point)
{
    if (!finite_point(point))
        return measurement.points;
    return delete_nearest_point(measurement.points, point, min_points_for_type(measurement.typ));
}

bool point_edit_refused(const Measurement& measurement, bool delete_point)
{
    // A signed count matches the signed minimum in the comparison. With 3 points a polygon refuses
    // a delete, and with 4 it allows one; a line of 2 points refuses a delete but takes an added
    // point.
    const auto n = static_cast<long long>(measurement.points.size());
    return delete_point ? n <= min_points_for_type(measurement.typ) : n < 2;
}

const char* point_edit_refused_status(bool delete_point)
{
    return delete_point ? kDeletePointRefusedStatus : kAddPointRefusedStatus;
}

std::optional<std::size_t> sync_cutout_to_parent(std::vector<Measurement>& measurements,
                                                 std::size_t cutout_index, bool remove)
{
    if (cutout_index >= measurements.size() || !is_cutout(measurements[cutout_index]))
        return std::nullopt;
    const std::optional<std::size_t> parent_index = ensure_cutout_parent_link(measurements, cutout_index);
    if (!parent_index)
        return std::nullopt;
    Measurement& cutout = measurements[cutout_index];
    Measurement& parent = measurements[*parent_index];
    if (!parent.holes || !cutout.cutout_hole_index || *cutout.cutout_hole_index < 0 ||
        static_cast<std::size_t>(*cutout.cutout_hole_index) >= parent.holes->size())
        return std::nullopt;
    // Removal comes before the test of the points, so a cut-out with unreadable points can still
    // be taken out of its parent.
    if (remove) {
        // The same as deleting the cut-out does to its parent.
        remove_cutout_holes(measurements, {cutout.id});
        return parent_index;
    }
    // A hole of unreadable points would carry them into the parent's value and drawing.
    if (!all_finite(cutout.points))
        return std::nullopt;
    (*parent.holes)[static_cast<std::size_t>(*cutout.cutout_hole_index)] = cutout.points;
    return parent_index;
}

std::optional<std::size_t> cutout_parent_at_point(const std::vector<Measurement>& measurements,
                                                  const std::vector<Item>& items, const PickScope& scope,
                                                  std::size_t cutout_index, const Point& point,
                                                  const PickIndex* index)
{
    if (cutout_index >= measurements.size() || !finite_point(point))
        return std::nullopt;
    const Measurement& cutout = measurements[cutout_index];
    // The caller's scope is copied and its page replaced by the cut-out's own, so the page in the
    // scope passed in has no effect.
    PickScope on_page = scope;
    on_page.pdf_path = cutout.pdf_path;
    on_page.page_index = cutout.page_index;
    const Measurement* self = &cutout;
    // A wall is a line: a hole in it would report a deduction its value never takes.
    const PickAdmit admit = [self](const Measurement& m) {
        return &m != self && m.id != self->id && measurement_finish::is_cutout_base_type(m.typ);
    };
    const std::optional<int> id =
        index != nullptr ? measurement_at_point(measurements, items, on_page, point, *index, admit)
                         : measurement_at_point(measurements, items, on_page, point, admit);
    if (!id)
        return std::nullopt;
    return measurement_index_of_id(measurements, *id);
}

std::optional<std::size_t> bind_cutout_to_parent_at_current_position(std::vector<Measurement>& measurements,
                                                                     const std::vector<Item>& items,
                                                                     const PickScope& scope,
                                                                     std::size_t cutout_index,
                                                                     const PickIndex* index)
{
    if (cutout_index >= measurements.size())
        return std::nullopt;
    if (!is_cutout(measurements[cutout_index]) || measurements[cutout_index].points.size() < 3)
        return std::nullopt;
    // A link that already holds wins over the position, so a linked cut-out lying over another
    // polygon does not change its parent here.
    if (const std::optional<std::size_t> parent = ensure_cutout_parent_link(measurements, cutout_index))
        return parent;
    const PointList& points = measurements[cutout_index].points;
    if (!all_finite(points))
        return std::nullopt;
    const Point centre = polygon_centroid(points);
    const std::optional<std::size_t> parent_index =
        cutout_parent_at_point(measurements, items, scope, cutout_index, centre, index);
    if (!parent_index)
        return std::nullopt;
    // The parent cannot be the cut-out itself, as the pick passes over it, so the points read
    // below stay untouched while the parent's holes are replaced.
    Measurement& parent = measurements[*parent_index];
    std::vector<PointList> holes = parent.holes.value_or(std::vector<PointList>{});
    holes.push_back(points);
    parent.holes = std::move(holes);
    Measurement& cutout = measurements[cutout_index];
    // This completes the link: a first hole gets index 0, a third one index 2. Without both fields
    // a later sync could not tell which hole to overwrite.
    cutout.cutout_parent_mid = parent.id;
    cutout.cutout_hole_index = static_cast<int>(parent.holes->size()) - 1;
    return parent_index;
}

} // namespace kelvoran
