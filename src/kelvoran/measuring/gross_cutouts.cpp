/*
 * Cuts rooms out of gross areas by editing one shared vector of measurements in place, where a
 * room's link is its parent's id plus a position in that parent's hole list. Linking and
 * rebuilding decide by area cover, while releasing and following first locate the room's present
 * hole through find_room_hole. Because links are positions, a step that removes holes goes through
 * drop_parent_holes or renumbers the links itself. The value of a gross area is computed from its
 * current holes, so set_gross_value runs after the holes are written. The vector itself is never
 * resized here, which keeps indices and references into it valid across these steps.
 */
#include "kelvoran/measuring/gross_cutouts.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace kelvoran {

namespace {

// Axis-parallel bounds of a point list, for rejecting far-off holes before any overlap is computed.
struct Box
{
    // Starting inverted lets the first point set all four bounds. It also makes a box of no points
    // fail the test against any finite box, since infinity minus a margin is still above the
    // other's maximum.
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double max_y = -std::numeric_limits<double>::infinity();

    // The margin is the gap still allowed on each axis, and touching counts as meeting. With a
    // margin of 2, a box ending at x = 10 meets one starting at x = 12, because 12 - 2 <= 10.
    bool meets(const Box& other, double margin) const
    {
        return min_x - margin <= other.max_x && other.min_x - margin <= max_x &&
               min_y - margin <= other.max_y && other.min_y - margin <= max_y;
    }
};

// A box that meets nothing when a coordinate is no number.
Box box_of(const PointList& points)
{
    Box box;
    for (const Point& p : points) {
        box.min_x = std::min(box.min_x, p.x);
        box.min_y = std::min(box.min_y, p.y);
        box.max_x = std::max(box.max_x, p.x);
        box.max_y = std::max(box.max_y, p.y);
    }
    return box;
}

double overlap_area(const Shape& a, const Shape& b)
{
    // No result from the intersection counts as zero overlap, so the threshold tests of the
    // callers read it as no match.
    const std::optional<Shape> common = shape_intersection(a, b);
    return common ? common->area() : 0.0;
}

bool is_room(const Measurement& m, const std::vector<Item>& items)
{
    // The item lookup may find nothing, so the pointer is tested before the item's kind is asked.
    // Fewer than three points enclose no area.
    const Item* item = item_for_measurement(m, items);
    return m.typ == QLatin1String("Area") && m.points.size() >= 3 && item != nullptr &&
           is_room_area_item(*item);
}

bool is_gross(const Measurement& m, const std::vector<Item>& items)
{
    const Item* item = item_for_measurement(m, items);
    return m.typ == QLatin1String("Area") && m.points.size() >= 3 && item != nullptr &&
           is_gross_area_item(*item);
}

bool on_page(const Measurement& m, const QString& pdf_path, int page_index)
{
    return m.pdf_path == pdf_path && m.page_index == page_index;
}

bool valid_hole_index(const Measurement& parent, int index)
{
    // The list's presence and the sign are tested before the cast, so the comparison with the size
    // only sees a non-negative index of an existing list.
    return parent.holes && index >= 0 && static_cast<std::size_t>(index) < parent.holes->size();
}

// Holes of the gross area that cut-outs refer to.
std::set<int> cutout_hole_indices(const std::vector<Measurement>& measurements, const Measurement& gross)
{
    std::set<int> taken;
    for (const Measurement& m : measurements) {
        // An unset parent equals no id, so unlinked cut-outs drop out here. Indices outside the
        // hole list are left out too, which lets callers index gross.holes with the result
        // directly, as long as the holes have not changed since.
        if (m.typ == QLatin1String("Cutout") && m.cutout_parent_mid == gross.id && m.cutout_hole_index &&
            valid_hole_index(gross, *m.cutout_hole_index))
            taken.insert(*m.cutout_hole_index);
    }
    return taken;
}

double scale_in(const ScaleOf& scale_of, const QString& pdf_path)
{
    // An empty function would throw when called, so a missing lookup gives 0, the same as a PDF
    // without a usable scale.
    return scale_of ? measurement_finish::usable_scale(scale_of(pdf_path)) : 0.0;
}

// The value the recompute writes: the net area with the pitch factor; without a scale, 0.
void set_gross_value(Measurement& gross, const std::vector<Item>& items, double pxpm)
{
    // The current holes are read here, so call this after changing them. A missing item takes the
    // same fallback as a missing scale.
    const Item* item = item_for_measurement(gross, items);
    gross.value = item && pxpm > 0.0 ? measurement_finish::area_value_with_holes(gross, *item, pxpm)
                                     : measurement_area_m2(gross, pxpm);
}

// The room's outline as the hole match reads it: its points, and the stored and simplified outlines
// as shapes.
struct RoomOutline
{
    PointList points;
    Box box;
    std::vector<Shape> shapes;

    // Built once per room and then tested against many holes, so the polygons are not rebuilt for
    // each one. The list holds zero to two shapes; with none, only the point comparison in matches
    // can succeed.
    RoomOutline(const PointList& outline, double pxpm)
        : points(outline)
        , box(box_of(outline))
    {
        if (std::optional<Shape> stored = valid_polygon_shape(outline))
            shapes.push_back(std::move(*stored));
        // A hole may fit the simplified outline better than the stored one, so either shape
        // reaching the overlap is enough.
        if (std::optional<Shape> simple = valid_polygon_shape(room_points_for_gross_cutout_at(outline, pxpm)))
            shapes.push_back(std::move(*simple));
    }

    // The tests run from cheap to costly: points in order, then bounds, then polygon overlap. The
    // overlap also recognises a hole whose points start elsewhere or differ in number.
    bool matches(const PointList& hole) const
    {
        if (points_match(hole, points, kRoomHoleMatchTolerance))
            return true;
        // The bounds get the same margin as the point comparison. Without a valid shape of the
        // room there is nothing to overlap, so the hole's polygon is not built either.
        if (hole.size() < 3 || shapes.empty() || !box_of(hole).meets(box, kRoomHoleMatchTolerance))
            return false;
        const std::optional<Shape> hole_shape = valid_polygon_shape(hole);
        if (!hole_shape)
            return false;
        const double hole_area = hole_shape->area();
        for (const Shape& shape : shapes) {
            const double shape_area = shape.area();
            // Written as negated comparisons so that an area that is not a number is skipped along
            // with zero.
            if (!(hole_area > 0.0) || !(shape_area > 0.0))
                continue;
            // Dividing by the smaller area lets a hole and an outline of different size still
            // match. A hole of 50 and an outline of 100 sharing 45 give 45 / 50 = 0.9, above 0.82,
            // whereas dividing by the larger would give 0.45.
            const double smaller = std::min(hole_area, shape_area);
            if (overlap_area(*hole_shape, shape) / std::max(smaller, 1e-06) >= kRoomHoleOverlap)
                return true;
        }
        return false;
    }
};

// The share of the room's area (net of its own holes) inside the gross outline.
double room_cover(const Shape& gross_outline, const Shape& room)
{
    // The room's area is the base, not the gross area's. A room of 20 with 17 inside gives 0.85
    // and passes the limit of 0.8, however large the gross area is. The floor of 1e-06 keeps the
    // division defined for tiny rooms.
    const double room_area = room.area();
    return overlap_area(gross_outline, room) / std::max(room_area, 1e-06);
}

// Both halves go together, because a position without its parent, or a parent without a position,
// names no hole.
void unlink(Measurement& m)
{
    m.cutout_parent_mid.reset();
    m.cutout_hole_index.reset();
}

} // namespace

GrossCutoutScope gross_cutout_scope(const ProjectState& state, const QString& pdf_path, int page_index)
{
    const PdfState& pdfs = state._pdf_state;
    // The hidden items are copied into the scope, but the scale lookup refers to the PDF state
    // inside the project state. The scope must therefore not outlive that state.
    return {pdf_path, page_index, state._hidden_items,
            [&pdfs](const QString& key) { return scale_for(pdfs, std::optional<QString>(key)); }};
}

PointList room_points_for_gross_cutout_at(const PointList& points, double pxpm)
{
    return room_points_for_gross_cutout(points, pxpm);
}

// Works in two passes: the first only reads and picks the gross area, the second changes it and
// links the room. Leaving early with no result therefore means nothing was modified.
std::optional<std::size_t> apply_room_as_gross_cutout(std::vector<Measurement>& measurements,
                                                      const std::vector<Item>& items, std::size_t room_index,
                                                      const GrossCutoutScope& scope)
{
    if (room_index >= measurements.size() || !is_room(measurements[room_index], items))
        return std::nullopt;
    const Measurement& room = measurements[room_index];
    const std::optional<Shape> room_shape = measurement_polygon_shape(room, true);
    if (!room_shape || !(room_shape->area() > 0.0))
        return std::nullopt;
    const Box room_box = box_of(room.points);

    std::optional<std::size_t> winner;
    double best_cover = -1.0;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& gross = measurements[i];
        // The bounds before the item: telling a gross area's item reads its name, and every other
        // room of the page is an area too.
        if (i == room_index || gross.id == room.id || !on_page(gross, scope.pdf_path, scope.page_index) ||
            scope.hidden_items.count(gross.item_idx) > 0 || !box_of(gross.points).meets(room_box, 0.0) ||
            !is_gross(gross, items))
            continue;
        // Taken without its holes, so ground already cut out for this or another room still counts
        // as inside.
        const std::optional<Shape> outline = measurement_polygon_shape(gross, false);
        if (!outline)
            continue;
        const double cover = room_cover(*outline, *room_shape);
        // The strict comparison keeps the earlier gross area when two cover the room equally. With
        // covers of 0.85, 1.0 and 1.0 the second one wins.
        if (cover >= kRoomInGrossCover && cover > best_cover) {
            best_cover = cover;
            winner = i;
        }
    }
    if (!winner)
        return std::nullopt;

    Measurement& gross = measurements[*winner];
    const double pxpm = scale_in(scope.scale_of, gross.pdf_path);
    // Must come before the holes are moved out on the next line, since it checks the cut-outs'
    // indices against the stored hole list.
    const std::set<int> cutout_holes = cutout_hole_indices(measurements, gross);
    std::vector<PointList> holes = gross.holes ? std::move(*gross.holes) : std::vector<PointList>{};
    const RoomOutline outline(room.points, pxpm);
    std::optional<std::size_t> match;
    // The first matching hole is taken for the room's own. Holes held by cut-outs are passed over,
    // so linking a room cannot overwrite one.
    for (std::size_t k = 0; k < holes.size() && !match; ++k) {
        if (holes[k].size() >= 3 && cutout_holes.count(static_cast<int>(k)) == 0 && outline.matches(holes[k]))
            match = k;
    }
    std::size_t index = 0;
    // Replacing in place or appending at the end leaves the positions of the other holes alone, so
    // no other link needs renumbering here.
    if (match) {
        index = *match;
        holes[index] = room.points;
    } else {
        holes.push_back(room.points);
        index = holes.size() - 1;
    }
    gross.holes = std::move(holes);
    set_gross_value(gross, items, pxpm);
    Measurement& linked_room = measurements[room_index];
    linked_room.cutout_parent_mid = gross.id;
    linked_room.cutout_hole_index = static_cast<int>(index);
    return winner;
}

// Each gross area is handled in turn: find the rooms inside, lay out cut-out holes first and room
// holes after them, write them if they differ, then refresh the links. The caller chooses what
// counts as a room or a gross area; of the item kinds, only external rooms are filtered here.
std::set<int> rebuild_gross_room_cutouts(std::vector<Measurement>& measurements,
                                         const std::vector<Item>& items,
                                         const std::vector<std::size_t>& rooms,
                                         const std::vector<std::size_t>& gross_areas, const ScaleOf& scale_of)
{
    std::set<int> changed;
    // The rooms' shapes and bounds, built once for every gross area.
    std::map<std::size_t, std::optional<Shape>> room_shapes;
    for (std::size_t r : rooms) {
        if (r < measurements.size() && measurements[r].points.size() >= 3 &&
            !is_external_room_area_measurement(measurements[r], items))
            room_shapes.emplace(r, measurement_polygon_shape(measurements[r], true));
    }
    for (std::size_t g : gross_areas) {
        if (g >= measurements.size() || measurements[g].points.size() < 3)
            continue;
        const std::optional<Shape> outline = measurement_polygon_shape(measurements[g], false);
        if (!outline || outline->is_empty())
            continue;
        const Box gross_box = box_of(measurements[g].points);
        const PreparedShape prepared(*outline);
        std::vector<std::size_t> linked;
        for (std::size_t r : rooms) {
            const auto found = room_shapes.find(r);
            // Indices out of range or filtered out above have no entry in the map, so this first
            // test must precede any access to measurements[r].
            if (found == room_shapes.end() || !found->second || measurements[r].id == measurements[g].id ||
                !(found->second->area() > 0.0) || !box_of(measurements[r].points).meets(gross_box, 0.0))
                continue;
            // A room wholly inside needs no overlay.
            const double cover = prepared.covers(*found->second) ? 1.0 : room_cover(*outline, *found->second);
            if (cover >= kRoomInGrossCover)
                linked.push_back(r);
        }

        Measurement& gross = measurements[g];
        const std::set<int> cutout_holes = cutout_hole_indices(measurements, gross);
        std::vector<PointList> holes;
        std::map<int, int> cutout_position;
        // The set runs in ascending order, so cut-out holes keep their relative order while
        // closing up. If cut-outs hold holes 1 and 3 of five, these become 0 and 1, first_room is
        // 2, and the rooms take 2, 3 and so on.
        for (int h : cutout_holes) {
            cutout_position[h] = static_cast<int>(holes.size());
            holes.push_back((*gross.holes)[static_cast<std::size_t>(h)]);
        }
        const std::size_t first_room = holes.size();
        for (std::size_t r : linked)
            holes.push_back(measurements[r].points);

        const std::vector<PointList> present = gross.holes.value_or(std::vector<PointList>{});
        // Holes that agree in number, order and points within the tolerance are left as stored.
        // The value is then not recomputed and the id is not reported as changed.
        bool same = present.size() == holes.size();
        for (std::size_t k = 0; same && k < holes.size(); ++k)
            same = points_match(present[k], holes[k], kRoomHoleMatchTolerance);
        if (!same) {
            // No holes is stored as an unset list rather than an empty one, as drop_parent_holes
            // does too.
            if (holes.empty())
                gross.holes.reset();
            else
                gross.holes = holes;
            set_gross_value(gross, items, scale_in(scale_of, gross.pdf_path));
            changed.insert(gross.id);
            for (Measurement& m : measurements) {
                if (m.typ != QLatin1String("Cutout") || m.cutout_parent_mid != gross.id ||
                    !m.cutout_hole_index)
                    continue;
                // The map goes from old to new positions. A cut-out whose index was not a valid
                // hole has no entry and loses its link, so it cannot come to name a room's hole in
                // the new list.
                const auto moved = cutout_position.find(*m.cutout_hole_index);
                if (moved == cutout_position.end())
                    unlink(m);
                else
                    m.cutout_hole_index = moved->second;
            }
        }
        const int gross_id = gross.id;
        std::set<std::size_t> linked_set(linked.begin(), linked.end());
        // Links are written even when the holes stayed the same, which repairs a room whose link
        // was absent or named another position. The k-th linked room owns hole first_room + k,
        // matching the order in which the holes were appended.
        for (std::size_t k = 0; k < linked.size(); ++k) {
            measurements[linked[k]].cutout_parent_mid = gross_id;
            measurements[linked[k]].cutout_hole_index = static_cast<int>(first_room + k);
        }
        // A room that no longer lies in this area must not keep naming one of its holes: a later
        // delete would take another room's hole.
        for (std::size_t i = 0; i < measurements.size(); ++i) {
            Measurement& m = measurements[i];
            if (m.typ != QLatin1String("Cutout") && m.cutout_parent_mid == gross_id &&
                linked_set.count(i) == 0)
                unlink(m);
        }
    }
    return changed;
}

// The outline is passed in separately because the hole may still have a shape the room no longer
// has; follow_room_outline searches with the old one. Hidden items are not consulted, so a hole in
// a hidden gross area is found as well.
std::optional<RoomHole> find_room_hole(const std::vector<Measurement>& measurements,
                                       const std::vector<Item>& items, std::size_t room_index,
                                       const PointList& outline, const GrossCutoutScope& scope)
{
    if (room_index >= measurements.size())
        return std::nullopt;
    const Measurement& room = measurements[room_index];
    const RoomOutline shape(outline, scale_in(scope.scale_of, room.pdf_path));
    // One test serves both the stored link and the search, so a stored link earns no trust beyond
    // being tried first. The index check stands before the access to the hole list, and the
    // polygon match comes last as the costliest part.
    const auto hole_of = [&](std::size_t g, std::size_t k, const std::set<int>& cutout_holes) {
        const Measurement& gross = measurements[g];
        return g != room_index && gross.id != room.id && is_gross(gross, items) &&
               on_page(gross, scope.pdf_path, scope.page_index) &&
               valid_hole_index(gross, static_cast<int>(k)) && cutout_holes.count(static_cast<int>(k)) == 0 &&
               shape.matches((*gross.holes)[k]);
    };
    if (room.cutout_parent_mid && room.cutout_hole_index && *room.cutout_hole_index >= 0) {
        for (std::size_t g = 0; g < measurements.size(); ++g) {
            if (measurements[g].id != *room.cutout_parent_mid)
                continue;
            const auto k = static_cast<std::size_t>(*room.cutout_hole_index);
            if (hole_of(g, k, cutout_hole_indices(measurements, measurements[g])))
                return RoomHole{g, k};
            // Only the first measurement with the parent's id is tried. When its hole fails the
            // test, the search below takes over.
            break;
        }
    }
    for (std::size_t g = 0; g < measurements.size(); ++g) {
        const Measurement& gross = measurements[g];
        if (!gross.holes || !on_page(gross, scope.pdf_path, scope.page_index) || !is_gross(gross, items))
            continue;
        const std::set<int> cutout_holes = cutout_hole_indices(measurements, gross);
        for (std::size_t k = 0; k < gross.holes->size(); ++k) {
            if (hole_of(g, k, cutout_holes))
                return RoomHole{g, k};
        }
    }
    return std::nullopt;
}

// The parent's value is not recomputed here, so callers follow up with set_gross_value.
void drop_parent_holes(std::vector<Measurement>& measurements, std::size_t parent_index,
                       const std::set<int>& hole_indices)
{
    if (parent_index >= measurements.size())
        return;
    Measurement& parent = measurements[parent_index];
    std::set<int> removed;
    // Runs from the highest index down, so an erase does not shift the holes still to be removed.
    // Invalid indices never enter the removed set and so do not count when links are moved.
    for (auto it = hole_indices.rbegin(); it != hole_indices.rend(); ++it) {
        if (valid_hole_index(parent, *it)) {
            parent.holes->erase(parent.holes->begin() + *it);
            removed.insert(*it);
        }
    }
    if (parent.holes && parent.holes->empty())
        parent.holes.reset();
    if (removed.empty())
        return;
    const int parent_id = parent.id;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        Measurement& other = measurements[i];
        if (i == parent_index || other.cutout_parent_mid != parent_id || !other.cutout_hole_index)
            continue;
        const int hole = *other.cutout_hole_index;
        if (removed.count(hole) > 0) {
            unlink(other);
            continue;
        }
        // A link moves down by the number of removed holes below it. With holes 1 and 3 removed, a
        // link to 4 becomes 2, a link to 2 becomes 1, and a link to 0 stays.
        const auto below = std::count_if(removed.begin(), removed.end(), [hole](int h) { return h < hole; });
        *other.cutout_hole_index = hole - static_cast<int>(below);
    }
}

std::set<int> release_room_holes(std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                 const std::set<int>& room_ids, const ScaleOf& scale_of,
                                 const std::set<int>& hidden_items)
{
    // Every hole is found before any is dropped, so that the indices searched stay as stored.
    std::map<std::size_t, std::set<int>> dropped;
    std::vector<std::size_t> released;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& room = measurements[i];
        if (room_ids.count(room.id) == 0 || !is_room(room, items))
            continue;
        // Each room is searched on its own page, so the ids may belong to rooms of several pages
        // or PDFs.
        const GrossCutoutScope scope{room.pdf_path, room.page_index, hidden_items, scale_of};
        if (const std::optional<RoomHole> hole = find_room_hole(measurements, items, i, room.points, scope)) {
            // Grouping by gross area lets its holes go in one call, with indices that all refer to
            // the same stored list. Two rooms that find the same hole drop it only once.
            dropped[hole->gross_index].insert(static_cast<int>(hole->hole_index));
            released.push_back(i);
        }
    }
    std::set<int> changed;
    for (const auto& [gross_index, holes] : dropped) {
        drop_parent_holes(measurements, gross_index, holes);
        Measurement& gross = measurements[gross_index];
        set_gross_value(gross, items, scale_in(scale_of, gross.pdf_path));
        changed.insert(gross.id);
    }
    // Dropping a hole clears only links that name it. A room whose hole was recognised by its
    // outline may carry a different link, so the released rooms are cleared explicitly.
    for (std::size_t i : released)
        unlink(measurements[i]);
    return changed;
}

std::set<int> follow_room_outline(std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                  std::size_t room_index, const PointList& old_outline,
                                  const GrossCutoutScope& scope)
{
    std::set<int> changed;
    if (room_index >= measurements.size() || !is_room(measurements[room_index], items))
        return changed;
    // By now the measurement already has its new points while the hole still has the old ones, so
    // the search needs the old outline.
    if (const std::optional<RoomHole> old =
            find_room_hole(measurements, items, room_index, old_outline, scope)) {
        Measurement& gross = measurements[old->gross_index];
        const double pxpm = scale_in(scope.scale_of, gross.pdf_path);
        const std::optional<Shape> outline = measurement_polygon_shape(gross, false);
        const std::optional<Shape> room_shape = measurement_polygon_shape(measurements[room_index], true);
        // Either branch below alters this gross area, so its id is recorded up front.
        changed.insert(gross.id);
        // The new outline is judged by the same cover limit as a first link. Writing it into the
        // same position spares the other links any renumbering, and storing the link again also
        // covers a hole that was found by its shape alone.
        if (outline && room_shape && room_shape->area() > 0.0 &&
            room_cover(*outline, *room_shape) >= kRoomInGrossCover) {
            (*gross.holes)[old->hole_index] = measurements[room_index].points;
            set_gross_value(gross, items, pxpm);
            measurements[room_index].cutout_parent_mid = gross.id;
            measurements[room_index].cutout_hole_index = static_cast<int>(old->hole_index);
            return changed;
        }
        // The old hole has to go before the room is linked anew, or its ground would stay
        // subtracted after the room has left.
        drop_parent_holes(measurements, old->gross_index, {static_cast<int>(old->hole_index)});
        set_gross_value(measurements[old->gross_index], items, pxpm);
        unlink(measurements[room_index]);
    }
    // Also reached when no old hole was found, so a room moved into a gross area for the first
    // time gets its hole here. Since the ids form a set, a gross area changed twice is reported
    // once.
    if (const std::optional<std::size_t> gross =
            apply_room_as_gross_cutout(measurements, items, room_index, scope))
        changed.insert(measurements[*gross].id);
    return changed;
}

} // namespace kelvoran
