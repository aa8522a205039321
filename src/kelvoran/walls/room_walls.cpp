/*
 * Turns gaps between rooms into wall records and writes such records into the project as
 * measurements. Room edges are placed in line frames, paired across a gap, checked as footprints
 * against the room polygons, then merged, bridged and joined into centre lines. The capture step
 * reads the project into plain values first, so the solver works without the project state; of the
 * functions here, add_room_walls alone changes that state. Records are in scene units and their
 * widths in metres, so the scale must be positive and finite wherever one is turned into the
 * other.
 */
#include "kelvoran/walls/room_walls.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/walls/auto_walls.h"
#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/room_index.h"
#include "kelvoran/walls/room_wall_outlines.h"
#include "kelvoran/walls/wall_junctions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

namespace kelvoran::walls {

namespace {

bool usable_scale(double scale)
{
    // NaN fails the first test and infinity the second, so callers can divide by a scale that
    // passes.
    return scale > 0.0 && std::isfinite(scale);
}

// One side of a room outline, held as a line and the interval it covers on it. start is never
// above end, whichever way round the outline ran, because the solver stores the smaller position
// first.
struct Edge
{
    LineFrame frame;
    double start = 0.0;
    double end = 0.0;
    // Index into the solver's own room list, not the room's id; two entries of that list may carry
    // the same id.
    std::size_t room = 0;
};

// The polygon comes from the room's full outline with its holes, while the edges come from the
// reduced outline. Coverage is therefore measured on the real room and pairing on the simplified
// one.
struct SolverRoom
{
    int id = 0;
    Shape polygon;
};

// f's extent and offset in e's frame (their directions are opposite when the keys lie at the two
// ends of the range).
std::tuple<double, double, double> in_frame_of(const Edge& e, const Edge& f)
{
    // A dot product of zero or more means both lines point roughly the same way, so f's numbers
    // can be used as they are.
    if (e.frame.ux * f.frame.ux + e.frame.uy * f.frame.uy >= 0.0)
        return {f.start, f.end, f.frame.offset};
    // Turning a line round negates its positions and its offset, and the ends swap so that start
    // stays the smaller. For example 2 to 5 at offset -10 becomes -5 to -2 at offset 10.
    return {-f.end, -f.start, -f.frame.offset};
}

int bucket_of(int key)
{
    // The remainder of a negative int is negative in C++, so 180 is added before the second
    // remainder: -1 gives 179 and 181 gives 1. Directions at the two ends of the range thus become
    // neighbours.
    return ((key % 180) + 180) % 180;
}

// Orders by the first point's y and x, then by the second point's. Both points are read unchecked,
// so shorter records must be removed beforehand.
void sort_by_points(WallSegments& records)
{
    std::stable_sort(records.begin(), records.end(), [](const WallSegment& a, const WallSegment& b) {
        return std::tie(a.points[0].y, a.points[0].x, a.points[1].y, a.points[1].x) <
               std::tie(b.points[0].y, b.points[0].x, b.points[1].y, b.points[1].x);
    });
}

// Flat caps end a footprint exactly at the ends of its centre line; round or square ones would
// lengthen it by half the width and push it into whatever lies beyond. Mitre joins keep the
// corners sharp.
BufferOptions flat_mitre()
{
    BufferOptions options;
    options.join = BufferJoin::Mitre;
    options.cap = BufferCap::Flat;
    return options;
}

// The footprint's outline runs along the room's outline for at least `need`.
bool runs_along(const Shape& footprint, const Shape& room, double reach, double need)
{
    // Only the first ring of the footprint is measured below, and a footprint without rings cannot
    // run along anything.
    const std::vector<PointList> footprint_rings = polygon_rings(footprint, false);
    if (footprint_rings.empty())
        return false;
    std::vector<Shape> bands;
    for (const Shape& part : shape_parts(room)) {
        for (const PointList& ring : polygon_rings(part, true)) {
            const std::optional<Shape> line = polyline_shape(ring);
            if (!line)
                continue;
            // Each room ring is widened by `reach` to both sides. The footprint's outline counts
            // as running along the room wherever it lies inside such a band, so small offsets
            // between the two do not matter.
            if (std::optional<Shape> band = buffer_shape(*line, reach, flat_mitre()))
                bands.push_back(std::move(*band));
        }
    }
    if (bands.empty())
        return false;
    // Several bands are united so that a stretch lying in two of them is measured once; a single
    // band needs no union.
    const std::optional<Shape> along =
        bands.size() == 1 ? std::optional<Shape>(bands[0]) : unary_union(bands);
    if (!along)
        return false;
    // The sum of all stretches inside the bands counts, so `need` may be reached in several
    // pieces.
    const std::optional<double> length = polyline_length_inside(*along, footprint_rings[0]);
    return length && *length >= need;
}

} // namespace

double room_wall_footprint_room_overlap_ratio(const Point& p1, const Point& p2, double width_m,
                                              const Shape* room_union, double scale)
{
    if (room_union == nullptr || room_union->is_empty())
        return 0.0;
    // The negated comparisons also catch NaN. Without a width, a length or a scale there is no
    // footprint to measure, and the answer is full overlap rather than none.
    if (!usable_scale(scale) || !(width_m > 0.0) || !(dist(p1, p2) > 1e-6))
        return 1.0;
    const std::optional<Shape> line = polyline_shape({p1, p2});
    if (!line)
        return 0.0;
    // The buffer grows to both sides of the line, hence half the width: 0.2 m at scale 100 gives
    // 10 units on each side.
    const std::optional<Shape> raw = buffer_shape(*line, width_m * scale / 2.0, flat_mitre());
    const std::optional<Shape> footprint = raw ? repaired_shape(*raw) : std::nullopt;
    if (!footprint)
        return 0.0;
    const double area = footprint->area();
    if (!(area > 1e-9))
        return 1.0;
    const std::optional<Shape> common = shape_intersection(*footprint, *room_union);
    if (!common)
        return 0.0;
    // Rounding in the intersection can put the quotient slightly outside the range, so it is
    // clamped.
    return std::clamp(common->area() / area, 0.0, 1.0);
}

WallSegments bridge_auto_wall_opening_gaps_v2(const WallSegments& records, double scale)
{
    if (records.size() < 2)
        return records;
    // A negative or non-finite scale counts as 0, which leaves the fixed minimums below: a
    // tolerance of 3 and breaks of 5 to 18 units.
    const double s = std::isfinite(scale) ? std::max(scale, 0.0) : 0.0;
    // At scale 100 the tolerance is 3.5 units and the bridged breaks run from 8 to 115 units.
    const double tol = std::max(0.035 * s, 3.0);
    const double min_span = std::max(0.08 * s, 5.0);
    const double max_span = std::max(1.15 * s, 18.0);
    struct Entry
    {
        std::size_t index;
        LineFrame frame;
        double start;
        double end;
    };
    using GroupKey = std::tuple<int, long long, std::vector<int>, long long>;
    // Records can be bridged only within one group: same direction key, same offset step, same
    // rooms and same width key. An ordered map also makes the order of the appended bridges
    // repeatable.
    std::map<GroupKey, std::vector<Entry>> groups;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const WallSegment& r = records[i];
        if (r.points.size() < 2)
            continue;
        const std::optional<LineFrame> frame = line_frame(r.points[0], r.points[1]);
        if (!frame)
            continue;
        // Positions along the line may run against the order of the points, so the smaller one
        // becomes the start.
        const double a = frame->along(r.points[0]);
        const double b = frame->along(r.points[1]);
        groups[{frame->angle_key, round_key(frame->offset / tol), r.room_ids, footprint_key(r)}].push_back(
            {i, *frame, std::min(a, b), std::max(a, b)});
    }
    // Bridges go into the copy while `records` stays as it is, so the indices stored in the
    // entries remain valid as the result grows.
    WallSegments out = records;
    for (auto& [key, entries] : groups) {
        if (entries.size() < 2)
            continue;
        // Sorted by start, each entry needs comparing only with the next one.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& x, const Entry& y) { return x.start < y.start; });
        for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
            const Entry& first = entries[k];
            const Entry& second = entries[k + 1];
            // Overlapping records give a negative gap and fail the lower limit. At scale 100,
            // records from 0 to 300 and from 390 to 700 leave a gap of 90, which is bridged from
            // 300 to 390.
            const double gap = second.start - first.end;
            if (gap < min_span || gap > max_span)
                continue;
            // Copying the first record hands its rooms, kind and width to the bridge; only the
            // points are replaced. Both new points lie on the first record's line, even if the
            // second is slightly offset within the tolerance.
            WallSegment bridge = records[first.index];
            bridge.points = {first.frame.at(first.end), first.frame.at(second.start)};
            out.push_back(std::move(bridge));
        }
    }
    return out;
}

std::vector<RoomArea> opposite_edge_solver_rooms(const ProjectState& state,
                                                 const std::vector<Measurement>& areas)
{
    std::vector<RoomArea> out;
    for (const Measurement& m : areas) {
        // The sign is tested before the cast, since a negative index would turn into a huge
        // unsigned number.
        if (m.item_idx < 0 || static_cast<std::size_t>(m.item_idx) >= state.items.size())
            continue;
        if (!is_room_area_item(state.items[static_cast<std::size_t>(m.item_idx)]) ||
            is_external_room_area_measurement(m, state.items))
            continue;
        RoomArea room;
        room.id = m.id;
        room.points = m.points;
        // Holes with fewer than three points enclose nothing and are left out. The outline is not
        // checked here; the solver tests the whole room before using it.
        if (m.holes)
            for (const PointList& hole : *m.holes)
                if (hole.size() >= 3)
                    room.holes.push_back(hole);
        out.push_back(std::move(room));
    }
    return out;
}

WallSegments auto_interior_wall_segments_v2(const std::vector<RoomArea>& rooms, double scale,
                                            const WallSegments& blockers)
{
    if (!usable_scale(scale))
        return {};
    const double s = scale;
    // The fixed minimums take over on pages with a small scale. At scale 100 the values are 8 for
    // the shortest edge, 3.5 for the line tolerance, and 3 to 65 for the gap.
    const double shortest = std::max(0.08 * s, 7.0);
    const double line_tol = std::max(0.035 * s, 3.0);
    const double narrowest = std::max(0.03 * s, 3.0);
    // Keeps the range from turning inside out: at scale 4 the metre limit is 2.6 units, below the
    // narrowest gap of 3, so both limits become 3.
    const double widest = std::max(0.65 * s, narrowest);

    std::vector<SolverRoom> solver_rooms;
    std::vector<Edge> edges;
    for (const RoomArea& room : rooms) {
        if (!room_area_usable(room))
            continue;
        const PointList outline = room_wall_ready_boundary_points(room.points, s);
        if (outline.size() < 3)
            continue;
        std::optional<Shape> polygon = valid_polygon_shape(Polygon{room.points, room.holes});
        if (!polygon || polygon->is_empty())
            continue;
        // Taken before the push, so it is the position this room is about to get. Rooms skipped
        // above use up no index.
        const std::size_t index = solver_rooms.size();
        solver_rooms.push_back({room.id, std::move(*polygon)});
        // The remainder in the second index wraps round to the first corner, which adds the
        // closing side of the outline.
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const Point& a = outline[i];
            const Point& b = outline[(i + 1) % outline.size()];
            if (!(dist(a, b) >= shortest) || !room_wall_segment_is_wall_like(b.x - a.x, b.y - a.y))
                continue;
            const std::optional<LineFrame> frame = line_frame(a, b);
            if (!frame)
                continue;
            const double pa = frame->along(a);
            const double pb = frame->along(b);
            edges.push_back({*frame, std::min(pa, pb), std::max(pa, pb), index});
        }
    }
    // A wall here always needs two rooms; with fewer usable ones there is nothing to pair.
    if (solver_rooms.size() < 2)
        return {};
    std::vector<Shape> polygons;
    for (const SolverRoom& r : solver_rooms)
        polygons.push_back(r.polygon);
    // Holds all usable rooms, not just the pair at hand, so that a footprint crossing a third room
    // is noticed too.
    const RoomIndex room_index(polygons);

    // Partners of an edge come from the buckets of nearby directions, sorted by offset; every later
    // edge with the plain search on.
    std::array<std::vector<std::size_t>, 180> buckets;
    for (std::size_t i = 0; i < edges.size(); ++i)
        buckets[static_cast<std::size_t>(bucket_of(edges[i].frame.angle_key))].push_back(i);
    // The binary search further down relies on this order by offset. The index breaks ties, which
    // makes the order definite.
    for (auto& bucket : buckets)
        std::sort(bucket.begin(), bucket.end(), [&](std::size_t a, std::size_t b) {
            return std::tie(edges[a].frame.offset, a) < std::tie(edges[b].frame.offset, b);
        });
    // Returns only indices above ei, in rising order, so each pair of edges is tried once and both
    // search modes visit pairs in the same order.
    auto later_partners = [&](std::size_t ei) {
        std::vector<std::size_t> found;
        const Edge& e = edges[ei];
        if (plain_neighbour_search()) {
            for (std::size_t j = ei + 1; j < edges.size(); ++j)
                found.push_back(j);
            return found;
        }
        // The small margin keeps rounding from losing an edge at exactly the widest gap; the exact
        // limit is applied later.
        const double window = widest + 1e-6;
        // Two buckets to either side match the direction limit of 2 that the pair loop applies,
        // and bucket_of wraps at the ends of the range.
        for (int dk = -2; dk <= 2; ++dk) {
            const auto& bucket = buckets[static_cast<std::size_t>(bucket_of(e.frame.angle_key + dk))];
            if (bucket.empty())
                continue;
            // Edges of one bucket share their folded direction up to a few degrees, so one sign
            // turns e's offset into theirs.
            for (double sign : {1.0, -1.0}) {
                // With e at offset 100 and a partner pointing the other way at -120, the search
                // round -100 finds it, and in_frame_of later turns it into 120, a gap of 20.
                const double centre = sign * e.frame.offset;
                auto lo =
                    std::lower_bound(bucket.begin(), bucket.end(), centre - window,
                                     [&](std::size_t i, double v) { return edges[i].frame.offset < v; });
                for (auto it = lo; it != bucket.end() && edges[*it].frame.offset <= centre + window; ++it) {
                    if (*it > ei)
                        found.push_back(*it);
                }
            }
        }
        // Near offset 0 the windows for both signs overlap and can yield the same edge twice.
        // Sorting also matters for the result, since of several equal records the first one found
        // is kept.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    };

    // The contact length asked of each room: 6 units at scale 100, where the second term wins, and
    // 2.45 at scale 10, where the first does.
    const double need_along = std::max(0.35 * shortest, 0.06 * s);
    std::set<std::tuple<long long, long long, long long, long long, long long>> seen;
    WallSegments records;
    for (std::size_t ei = 0; ei < edges.size(); ++ei) {
        const Edge& e = edges[ei];
        for (std::size_t fi : later_partners(ei)) {
            const Edge& f = edges[fi];
            // The index test skips edges of the same room, and the id test does so for a room that
            // was passed in twice.
            if (f.room == e.room || solver_rooms[f.room].id == solver_rooms[e.room].id)
                continue;
            if (angle_key_distance(e.frame.angle_key, f.frame.angle_key) > 2)
                continue;
            const auto [f_start, f_end, f_offset] = in_frame_of(e, f);
            // The distance between the two lines is also the wall's thickness, so the limits bound
            // both at once.
            const double gap = std::abs(f_offset - e.frame.offset);
            if (gap < narrowest || gap > widest)
                continue;
            // The wall covers only the stretch where both edges face each other: 0 to 400 against
            // 100 to 600 gives 100 to 400. Edges that do not meet give a negative length and are
            // skipped.
            const double lo = std::max(e.start, f_start);
            const double hi = std::min(e.end, f_end);
            if (hi - lo < shortest)
                continue;
            // Halfway between the edges, so that a buffer of half the gap reaches both room faces:
            // offsets 200 and 220 give a centre line at 210 with 10 units on each side.
            const double mid = (e.frame.offset + f_offset) / 2.0;
            LineFrame centre = e.frame;
            centre.offset = mid;
            const Point p0 = centre.at(lo);
            const Point p1 = centre.at(hi);
            // The clear-gap test.
            if (dist(p0, p1) < shortest)
                continue;
            const std::optional<Shape> line = polyline_shape({p0, p1});
            const std::optional<Shape> raw =
                line ? buffer_shape(*line, gap / 2.0, flat_mitre()) : std::nullopt;
            const std::optional<Shape> footprint = raw ? repaired_shape(*raw) : std::nullopt;
            if (!footprint || footprint->is_empty())
                continue;
            const double area = footprint->area();
            const std::optional<double> over = room_index.area_over(*footprint);
            // Up to 12 % of the footprint may lie over rooms, which tolerates slightly uneven
            // outlines. A footprint of 300 by 20 units may thus cover 720 of its 6000 square
            // units. A failed measurement drops the pair.
            if (!over || *over > 0.12 * area)
                continue;
            // The reach grows with the gap: at scale 100 a gap of 20 gives 4 units, while a gap of
            // 10 stays at the tolerance of 3.5.
            const double reach = std::max(line_tol, 0.2 * gap);
            if (!runs_along(*footprint, solver_rooms[e.room].polygon, reach, need_along) ||
                !runs_along(*footprint, solver_rooms[f.room].polygon, reach, need_along))
                continue;
            const double width_m = gap / s;
            // End points are counted in steps of the line tolerance, so nearly equal centre lines
            // from different edge pairs can share a key.
            std::pair<long long, long long> c0{round_key(p0.x / line_tol), round_key(p0.y / line_tol)};
            std::pair<long long, long long> c1{round_key(p1.x / line_tol), round_key(p1.y / line_tol)};
            // With the ends in a fixed order, the same line drawn backwards gives the same key.
            if (c1 < c0)
                std::swap(c0, c1);
            if (!seen.insert({c0.first, c0.second, c1.first, c1.second, round_key(width_m * 100.0)}).second)
                continue;
            WallSegment record;
            record.points = {p0, p1};
            const int a = solver_rooms[e.room].id;
            const int b = solver_rooms[f.room].id;
            // The smaller id comes first, so the bridging step groups walls of the same two rooms
            // whichever edge was found first.
            record.room_ids = {std::min(a, b), std::max(a, b)};
            record.kind = QStringLiteral("shared");
            record.footprint_m = width_m;
            records.push_back(std::move(record));
        }
    }
    if (records.empty())
        return {};
    // Each step below takes the previous one's result. Merging comes before bridging, so that the
    // breaks are measured between merged records. Corners are joined before the blockers are
    // applied and once more on what that step returns.
    const double tol = std::max(0.04 * s, 4.0);
    WallSegments out = merge_room_wall_segments(records, s, tol);
    out = bridge_auto_wall_opening_gaps_v2(out, s);
    out = join_room_wall_corners(out, s, tol);
    out = resolve_room_wall_footprint_conflicts(out, s, blockers);
    out = join_room_wall_corners(out, s, tol);
    out = dedupe_room_wall_segments(out, s);
    // Must come before the sort, which reads two points of every record.
    out.erase(
        std::remove_if(out.begin(), out.end(), [](const WallSegment& r) { return r.points.size() < 2; }),
        out.end());
    sort_by_points(out);
    return out;
}

RoomWallsCapture capture_room_walls_input(const ProjectState& state, const std::set<int>& selected_ids,
                                          double scale)
{
    RoomWallsCapture capture;
    RoomGapInput& input = capture.input;
    input.scale = scale;
    // Copies a measurement into a plain room with its id, so that the input stays independent of
    // the project. Holes of fewer than three points are dropped.
    auto area_of = [](const Measurement& m) {
        RoomArea room;
        room.id = m.id;
        room.points = m.points;
        if (m.holes) {
            for (const PointList& hole : *m.holes)
                if (hole.size() >= 3)
                    room.holes.push_back(hole);
        }
        return room;
    };
    const std::vector<std::size_t> page_rooms = visible_non_wall_footprint_areas(state);
    // All page rooms become candidates whatever is selected, because a perimeter chosen alone has
    // to find its rooms among them.
    for (std::size_t index : page_rooms)
        input.perimeter_candidates.push_back(area_of(state.measurements[index]));
    for (std::size_t index : visible_page_area_indices(state)) {
        const Measurement& m = state.measurements[index];
        if (selected_ids.count(m.id) == 0)
            continue;
        const Item* item = item_for_measurement(m, state.items);
        // Skipped before the count, so a selection of nothing but gross areas and wall footprints
        // counts as empty and leads to all rooms.
        if (is_wall_footprint_measurement(m, state.items) || (item != nullptr && is_gross_area_item(*item)))
            continue;
        ++capture.selected_area_count;
        if (is_room_perimeter_measurement(m, state.items))
            input.perimeters.push_back(area_of(m));
        else
            input.rooms.push_back(area_of(m));
    }
    if (capture.selected_area_count == 0) {
        capture.uses_all_rooms = true;
        for (std::size_t index : page_rooms)
            input.rooms.push_back(area_of(state.measurements[index]));
    } else if (input.rooms.empty()) {
        // Only perimeters selected: their own rooms are the rooms.
        std::set<int> taken;
        for (const RoomArea& perimeter : input.perimeters) {
            // Perimeters may overlap; the set of ids lets a room found in two of them enter once.
            for (RoomArea& room : room_wall_rooms_inside_perimeter(perimeter, input.perimeter_candidates)) {
                if (taken.insert(room.id).second)
                    input.rooms.push_back(std::move(room));
            }
        }
    }
    input.blockers = existing_wall_blocker_segments(state, scale);
    for (const Measurement& m : state.measurements) {
        if (!state.current_pdf || m.pdf_path != *state.current_pdf || m.page_index != state.current_page ||
            !is_marked_auto_wall_measurement(m) || m.points.size() < 2)
            continue;
        const Item* item = item_for_measurement(m, state.items);
        // Stays 0 when the measurement has no item, which the check below then replaces with the
        // fallback width. The footprint thickness goes before the plain thickness when both are
        // set.
        double width = 0.0;
        if (item != nullptr)
            width = item->footprint_thickness > 0.0 ? item->footprint_thickness : item->thickness;
        if (!std::isfinite(width) || width <= 0.0)
            width = kBlockerFloorWidthM;
        WallSegment wall;
        wall.points = m.points;
        wall.footprint_m = width;
        wall.source_id = m.id;
        wall.existing_wall = true;
        capture.existing_auto_walls.push_back(std::move(wall));
    }
    return capture;
}

WallSegments drop_records_over_existing_walls(const WallSegments& records, const WallSegments& existing,
                                              double scale)
{
    // Without existing walls or a usable scale nothing can be compared, and all records pass
    // unchanged.
    if (existing.empty() || !usable_scale(scale))
        return records;
    std::vector<Shape> shapes;
    for (const WallSegment& wall : existing) {
        if (std::optional<Shape> shape = room_wall_segment_footprint_shape(wall, scale))
            if (!shape->is_empty() && shape->area() > 1e-9)
                shapes.push_back(std::move(*shape));
    }
    const RoomIndex index(shapes);
    WallSegments out;
    for (const WallSegment& record : records) {
        const std::optional<Shape> shape = room_wall_segment_footprint_shape(record, scale);
        const std::optional<ShapeBounds> bounds = shape ? shape_bounds(*shape) : std::nullopt;
        // A record whose footprint or box cannot be built is kept, since no overlap can be shown
        // for it.
        if (!shape || !bounds) {
            out.push_back(record);
            continue;
        }
        const double area = shape->area();
        bool duplicate = false;
        // The plain search compares with every existing wall; otherwise the index supplies those
        // near the record's box.
        const std::vector<const Shape*> near =
            plain_neighbour_search() ? [&] {
                std::vector<const Shape*> all;
                for (const Shape& x : shapes)
                    all.push_back(&x);
                return all;
            }()
                                     : index.near(*bounds);
        for (const Shape* other : near) {
            const std::optional<Shape> common = shape_intersection(*shape, *other);
            if (!common || common->is_empty())
                continue;
            // Measuring against the smaller footprint catches a short wall under a long one: with
            // areas 6000 and 1000, a common area of 400 reaches the limit of 350. Existing walls
            // are judged one at a time and their overlaps are not added up.
            const double smaller = std::min(area, other->area());
            if (smaller > 1e-9 && common->area() >= 0.35 * smaller) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate)
            out.push_back(record);
    }
    return out;
}

namespace {

// The scale is divided by without a test here, so callers must have checked it. A non-finite width
// counts as 0, and one non-finite coordinate rejects the whole record.
bool record_gives_wall(const WallSegment& record, double scale)
{
    const double width = std::isfinite(record.footprint_m) ? std::max(0.0, record.footprint_m) : 0.0;
    if (!(width > 0.0) || record.points.size() < 2)
        return false;
    for (const Point& p : record.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    const double length_m = polyline_length(record.points) / scale;
    return std::isfinite(length_m) && length_m >= 0.05;
}

} // namespace

bool records_give_walls(const WallSegments& records, double scale)
{
    if (!usable_scale(scale))
        return false;
    // The width key is tested as well because add_room_walls skips records whose key is not above
    // 0; otherwise this could promise walls that are then not added.
    return std::any_of(records.begin(), records.end(), [scale](const WallSegment& r) {
        return record_gives_wall(r, scale) && wall_width_key(r.footprint_m) > 0.0;
    });
}

AddedRoomWalls add_room_walls(ProjectState& state, const WallSegments& records, double scale, double height_m)
{
    AddedRoomWalls added;
    // A height of 0 is accepted and gives walls with value 0, while a negative or NaN height adds
    // nothing.
    if (!state.current_pdf || !usable_scale(scale) || !(height_m >= 0.0))
        return added;
    std::map<long long, int> item_of_key;
    for (const WallSegment& record : records) {
        const double width = std::isfinite(record.footprint_m) ? std::max(0.0, record.footprint_m) : 0.0;
        const double key = wall_width_key(width);
        if (!(key > 0.0))
            continue;
        // Whole hundredths serve as map key, so that equal widths meet without comparing doubles:
        // 0.2 becomes 20.
        const long long cents = std::llround(key * 100.0);
        auto it = item_of_key.find(cents);
        // The item is looked up or made once per width and its index reused for later records of
        // that width.
        if (it == item_of_key.end()) {
            const int index = ensure_room_wall_item(state.items, auto_wall_item_name(key, state.unit_system),
                                                    auto_wall_color_for_width_key(key), height_m, key,
                                                    QStringLiteral("auto"), state.unit_system);
            it = item_of_key.emplace(cents, index).first;
            ++added.items_touched;
        }
        if (!record_gives_wall(record, scale))
            continue;
        Measurement m;
        m.id = state._next_measurement_id++;
        m.item_idx = it->second;
        m.pdf_path = *state.current_pdf;
        m.page_index = state.current_page;
        m.typ = QStringLiteral("Wall");
        m.points = record.points;
        m.auto_wall = true;
        // The value is the wall's face area in square metres: 300 units at scale 100 are 3 m, and
        // with a height of 2.5 m give 7.5.
        m.value = std::max(0.0, polyline_length(record.points) / scale * height_m);
        added.created_ids.push_back(m.id);
        state.measurements.push_back(std::move(m));
    }
    // Done once after all walls are in the list, and not at all if none was added.
    if (!added.created_ids.empty())
        refresh_opening_links(state);
    return added;
}

} // namespace kelvoran::walls
