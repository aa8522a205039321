/*
 * Runs a selection of measurements through one point map and then repairs the records that depend
 * on where those points lie. The caller makes a map (shift, turn or mirror), and
 * transform_measurements widens the ids by linked cut-outs, notes what can only be learned before
 * the move, maps the points, and then follows up cut-outs, rooms and openings in that order. The
 * work happens in place on the project state's measurements, and the passes hand each other
 * positions in that vector, so its order and size must hold throughout. A TransformOutcome gathers
 * the ids that were touched.
 */
#include "kelvoran/measuring/measurement_transform.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/measuring/measurement_delete.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/measuring/vertex_edit.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/project_state.h"

#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>

namespace kelvoran {

namespace {

bool is_cutout(const Measurement& m)
{
    return m.typ == QLatin1String("Cutout");
}

bool finite(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

void map_points(PointList& points, const PointMap& map)
{
    for (Point& p : points)
        p = map(p);
}

// Decides whether a cut-out still belongs to its parent. Only the centroid counts, so a cut-out
// may overhang the parent's edge and stay linked. Fewer than three points on either side, or a
// centroid that is not finite, counts as outside, which makes follow_cutout_geometry take the hole
// out.
bool centre_inside_outline(const Measurement& cutout, const Measurement& parent)
{
    if (cutout.points.size() < 3 || parent.points.size() < 3)
        return false;
    const Point centre = polygon_centroid(cutout.points);
    return finite(centre) && point_in_polygon(centre, parent.points);
}

// Index by id of the measurements, built once per transform instead of a search per cut-out.
std::unordered_map<int, std::size_t> index_by_id(const std::vector<Measurement>& measurements)
{
    std::unordered_map<int, std::size_t> out;
    out.reserve(measurements.size());
    // emplace does not overwrite, so with a duplicate id the earliest measurement is the one
    // found.
    for (std::size_t i = 0; i < measurements.size(); ++i)
        out.emplace(measurements[i].id, i);
    return out;
}

} // namespace

PointMap shift_map(double dx, double dy)
{
    return [dx, dy](const Point& p) { return Point{p.x + dx, p.y + dy}; };
}

PointMap turn_map(const Point& base, double angle_rad)
{
    // Sine and cosine are worked out once and captured by value with the base, so the map can
    // outlive this call. With base (10, 10) and 90 degrees, the point (15, 10) has dx = 5 and dy =
    // 0 and lands on (10, 15), up to rounding.
    const double c = std::cos(angle_rad);
    const double s = std::sin(angle_rad);
    return [base, c, s](const Point& p) {
        const double dx = p.x - base.x;
        const double dy = p.y - base.y;
        return Point{base.x + dx * c - dy * s, base.y + dx * s + dy * c};
    };
}

MirrorAxis mirror_axis_from_text(const QString& text)
{
    const QString axis = text.trimmed().toLower();
    if (axis == QLatin1String("vertical") || axis == QLatin1String("v") || axis == QLatin1String("y"))
        return MirrorAxis::Vertical;
    return MirrorAxis::Horizontal;
}

// The text reads back through mirror_axis_from_text as the same axis.
QString mirror_axis_text(MirrorAxis axis)
{
    return axis == MirrorAxis::Vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
}

PointMap mirror_map(const Point& centre, MirrorAxis axis)
{
    // With cy = 100 a point at y = 130 goes to 100 + (100 - 130) = 70. Taking the difference first
    // avoids doubling the centre, which could overflow for a huge coordinate even where the result
    // fits.
    if (axis == MirrorAxis::Vertical)
        return [cy = centre.y](const Point& p) { return Point{p.x, cy + (cy - p.y)}; };
    return [cx = centre.x](const Point& p) { return Point{cx + (cx - p.x), p.y}; };
}

std::optional<Point> selection_centre(const std::vector<Measurement>& measurements, const std::set<int>& ids)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The box starts inside out, so the first finite point sets all four edges.
    double x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
    bool any = false;
    const auto take = [&](const PointList& points) {
        for (const Point& p : points) {
            if (!finite(p))
                continue;
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
            any = true;
        }
    };
    for (const Measurement& m : measurements) {
        if (ids.count(m.id) == 0)
            continue;
        take(m.points);
        if (m.holes) {
            for (const PointList& hole : *m.holes)
                take(hole);
        }
    }
    // Without a point the edges are still infinite, and adding their halves would give NaN.
    if (!any)
        return std::nullopt;
    // Halves first: the sum of two huge coordinates would overflow.
    return Point{x0 / 2.0 + x1 / 2.0, y0 / 2.0 + y1 / 2.0};
}

// Parents are looked up in ids and not in the growing result, so the widening goes one step and
// does not depend on the order of the records. Ids that match no measurement stay in the result.
std::set<int> with_linked_cutouts(const std::vector<Measurement>& measurements, const std::set<int>& ids)
{
    std::set<int> out = ids;
    if (ids.empty())
        return out;
    const std::unordered_map<int, std::size_t> by_id = index_by_id(measurements);
    for (const Measurement& c : measurements) {
        if (!is_cutout(c) || !c.cutout_parent_mid || !c.cutout_hole_index ||
            ids.count(*c.cutout_parent_mid) == 0 || *c.cutout_parent_mid == c.id)
            continue;
        const auto parent = by_id.find(*c.cutout_parent_mid);
        if (parent == by_id.end())
            continue;
        const Measurement& p = measurements[parent->second];
        // A link counts only while its hole index fits the parent: with two holes 0 and 1 pass,
        // while 2 is stale and the cut-out stays behind.
        if (p.holes && *c.cutout_hole_index >= 0 &&
            static_cast<std::size_t>(*c.cutout_hole_index) < p.holes->size())
            out.insert(c.id);
    }
    return out;
}

namespace {

// Shared by both overloads below, which differ only in the lookup they pass. The point check must
// come first because front() needs a non-empty list. A lookup that succeeds overwrites the earlier
// link.
template <typename Lookup> void link_opening_by(Measurement& m, const Lookup& parent_of)
{
    if (m.opening_kind.isEmpty() || m.points.empty())
        return;
    try {
        m.opening_link_mid = parent_of(m.pdf_path, m.page_index, m.points.front());
    } catch (...) {
        // A lookup that fails leaves the opening unlinked; the command goes on.
        m.opening_link_mid.reset();
    }
}

} // namespace

void link_opening_to_nearest_wall(OpeningParentSearch& parents, Measurement& m)
{
    link_opening_by(m, [&parents](const QString& pdf, int page, const Point& pt) {
        return parents.parent_of(pdf, page, pt);
    });
}

void link_opening_to_nearest_wall(const ProjectState& state, Measurement& m)
{
    link_opening_by(m, [&state](const QString& pdf, int page, const Point& pt) {
        return nearest_wall_for_opening(state, pdf, page, pt);
    });
}

bool follow_cutout_geometry(ProjectState& state, std::size_t cutout_index, UnlinkedCutouts unlinked,
                            TransformOutcome& outcome, const PickIndex* index)
{
    std::vector<Measurement>& measurements = state.measurements;
    // The true returned further down means only that the index named a cut-out, not that a hole or
    // link changed.
    if (cutout_index >= measurements.size() || !is_cutout(measurements[cutout_index]))
        return false;
    const std::optional<std::size_t> parent = ensure_cutout_parent_link(measurements, cutout_index);
    bool bind = unlinked == UnlinkedCutouts::Bind;
    if (parent) {
        const int parent_id = measurements[*parent].id;
        if (centre_inside_outline(measurements[cutout_index], measurements[*parent])) {
            sync_cutout_to_parent(measurements, cutout_index);
            outcome.parents_changed.insert(parent_id);
            return true;
        }
        // Outside its parent the hole would be subtracted from an area it no longer lies in.
        sync_cutout_to_parent(measurements, cutout_index, true);
        // The link is cleared only after the hole is taken out, while the record still names its
        // parent and hole.
        measurements[cutout_index].cutout_parent_mid.reset();
        measurements[cutout_index].cutout_hole_index.reset();
        outcome.parents_changed.insert(parent_id);
        outcome.cutouts_unlinked.insert(measurements[cutout_index].id);
        // A cut-out that has just left its parent looks for a new one even under Leave, which
        // holds back only those that had no parent to begin with.
        bind = true;
    }
    if (bind) {
        // The polygon under it wherever it lies, whatever the focus shows.
        PickScope scope;
        scope.hidden_items = state._hidden_items;
        // If no polygon is found, the cut-out stays without a parent. One that changes parents
        // ends up in both cutouts_unlinked and cutouts_bound, and both parents in parents_changed.
        if (const std::optional<std::size_t> bound = bind_cutout_to_parent_at_current_position(
                measurements, state.items, scope, cutout_index, index)) {
            outcome.parents_changed.insert(measurements[*bound].id);
            outcome.cutouts_bound.insert(measurements[cutout_index].id);
        }
    }
    return true;
}

TransformOutcome transform_measurements(ProjectState& state, const std::set<int>& ids, const PointMap& map,
                                        UnlinkedCutouts unlinked)
{
    TransformOutcome outcome;
    std::vector<Measurement>& measurements = state.measurements;
    const std::set<int> moving = with_linked_cutouts(measurements, ids);
    // Calling an empty std::function would throw at the first point, so a missing map ends here
    // with nothing changed.
    if (moving.empty() || !map)
        return outcome;
    // A cut-out's parent is found by its hole's points, so the links are made sure before any point
    // moves.
    std::vector<std::size_t> cutouts;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (moving.count(measurements[i].id) == 0)
            continue;
        if (is_cutout(measurements[i])) {
            ensure_cutout_parent_link(measurements, i);
            cutouts.push_back(i);
        }
    }
    // Rooms that hold a hole of a gross area take it along; the hole is found by the outline before.
    std::vector<std::pair<std::size_t, PointList>> rooms;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Item* item = item_for_measurement(measurements[i], state.items);
        // The outline is copied because the next loop overwrites the points in place, and
        // follow_room_outline needs the old one later.
        if (moving.count(measurements[i].id) > 0 && measurements[i].typ == QLatin1String("Area") &&
            item != nullptr && is_room_area_item(*item))
            rooms.emplace_back(i, measurements[i].points);
    }
    for (Measurement& m : measurements) {
        if (moving.count(m.id) == 0)
            continue;
        // Outer points and holes go through the same map, so each hole keeps its place within its
        // outline.
        map_points(m.points, map);
        // Moved by the user: an automatic wall becomes the user's and survives the next run.
        m.auto_wall = false;
        if (m.holes) {
            for (PointList& hole : *m.holes)
                map_points(hole, map);
        }
        // Cut-outs taken along with their parent are listed too, so this set can be larger than
        // the ids passed in.
        outcome.transformed_ids.insert(m.id);
    }
    // The follow-ups write holes and links only, so one index of a page's outlines, taken after the
    // points moved, serves every cut-out on it.
    std::optional<PickIndex> index;
    for (const std::size_t i : cutouts) {
        const Measurement& c = measurements[i];
        // With its parent the hole moved the same way already.
        if (c.cutout_parent_mid && moving.count(*c.cutout_parent_mid) > 0)
            continue;
        // One index is held at a time and replaced when it does not fit the cut-out's page:
        // cut-outs on pages 1, 1, 2 need two builds, on pages 1, 2, 1 three.
        if (!index || !index->built_for(measurements, c.pdf_path, c.page_index))
            index.emplace(measurements, c.pdf_path, c.page_index);
        follow_cutout_geometry(state, i, unlinked, outcome, &*index);
    }
    for (const auto& [i, old_outline] : rooms) {
        const GrossCutoutScope scope =
            gross_cutout_scope(state, measurements[i].pdf_path, measurements[i].page_index);
        const std::set<int> parents = follow_room_outline(measurements, state.items, i, old_outline, scope);
        outcome.parents_changed.insert(parents.begin(), parents.end());
    }
    // Created after the points have moved, so that openings are matched against the walls' new
    // positions.
    OpeningParentSearch parents(state);
    // Only openings that moved themselves are looked up again; one that stayed in place keeps its
    // link.
    for (Measurement& m : measurements) {
        if (moving.count(m.id) > 0)
            link_opening_to_nearest_wall(parents, m);
    }
    return outcome;
}

} // namespace kelvoran
