/*
 * Carries data between the take-off state and the solver of automatic walls.
 * capture_room_gap_input copies the current page's rooms and user walls out of the state,
 * plan_interior_walls turns wall records into planned walls of rounded width, and
 * apply_interior_walls puts those in place of the page's earlier automatic walls. Points are in
 * page units and scale is page units per metre, while widths and heights are in metres throughout.
 * The rounded width ties the steps together: it names the item, picks its default colour and
 * groups the walls that share it.
 */
#include "kelvoran/walls/auto_walls.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/walls/wall_junctions.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace kelvoran::walls {

namespace {

bool on_current_page(const ProjectState& state, const Measurement& m)
{
    // With no PDF open the first test fails, so no measurement counts as being on the page.
    return state.current_pdf && m.pdf_path == *state.current_pdf && m.page_index == state.current_page;
}

RoomArea room_area_of(const Measurement& m)
{
    RoomArea room;
    room.id = m.id;
    room.points = m.points;
    if (m.holes) {
        // A ring of fewer than three points encloses nothing and is left out; the outer ring is
        // copied as it is.
        for (const PointList& hole : *m.holes) {
            if (hole.size() >= 3)
                room.holes.push_back(hole);
        }
    }
    return room;
}

} // namespace

double wall_width_key(double width_m)
{
    if (!std::isfinite(width_m) || width_m < 0.0)
        return 0.0;
    // In the default rounding mode 0.125 m becomes 12.5, then 12, and gives 0.12, while 0.375 m
    // gives 0.38.
    return std::nearbyint(width_m * 100.0) / 100.0;
}

QString auto_wall_item_name(double width_key_m, const QString& unit_system)
{
    return QStringLiteral("Wall width ") + format_length(width_key_m, unit_system, 2);
}

Rgb auto_wall_color_for_width_key(double width_key_m)
{
    return auto_wall_color_for_width(width_key_m);
}

int ensure_room_wall_item(std::vector<Item>& items, const QString& name, Rgb color, double height_m,
                          double width_m, const QString& wall_kind, const QString& unit_system)
{
    // The match is on the exact name, so an item the user has renamed is no longer found and a new
    // one is appended.
    auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) {
        return item.name == name && item.typ == QLatin1String("Wall");
    });
    if (found == items.end()) {
        // Price and opacity are set only here, so an existing item keeps its own values through
        // later runs.
        Item item;
        item.name = name;
        item.typ = QStringLiteral("Wall");
        item.unit = default_unit_label_for_system(unit_system, QStringLiteral("Wall"));
        item.unit_price = 0.0;
        item.opacity = 55;
        items.push_back(std::move(item));
        // push_back may move the storage, which makes the earlier iterator invalid, so it is taken
        // afresh.
        found = items.end() - 1;
    }
    // From here on an existing item is overwritten too: a height or colour changed by hand lasts
    // until the next run that uses this width.
    Item& item = *found;
    item.color = color;
    item.height = height_m;
    item.thickness = width_m;
    item.footprint_thickness = width_m;
    item.wall_kind = wall_kind;
    item.wall_draw_mode = QStringLiteral("normal");
    item.wall_use_net = true;
    item.wall_include_paled = false;
    return static_cast<int>(found - items.begin());
}

WallSegments existing_wall_blocker_segments(const ProjectState& state, double scale)
{
    WallSegments out;
    // The negated comparison also turns away a NaN scale.
    if (!(scale > 0.0) || !std::isfinite(scale))
        return out;
    // At 100 units per metre the limit is 5 units (0.05 m); at 50 it would be 2.5, so the floor of
    // 4 units applies (0.08 m).
    const double min_piece = std::max(0.05 * scale, 4.0);
    for (const Measurement& m : state.measurements) {
        if (m.typ != QLatin1String("Wall") || !on_current_page(state, m))
            continue;
        // Automatic walls are replaced by the next run, so they must not block the walls that take
        // their place.
        if (is_marked_auto_wall_measurement(m))
            continue;
        const Item* item = item_for_measurement(m, state.items);
        if (item == nullptr || is_finish_layer_item(*item))
            continue;
        double width = item->footprint_thickness > 0.0 ? item->footprint_thickness : item->thickness;
        if (!std::isfinite(width) || width < 0.0)
            width = 0.0;
        // A wall whose item has no thickness yet still stands there: it blocks at the floor width.
        width = std::max(width, kBlockerFloorWidthM);
        for (std::size_t i = 0; i + 1 < m.points.size(); ++i) {
            const Point& a = m.points[i];
            const Point& b = m.points[i + 1];
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
                continue;
            if (!(dist(a, b) >= min_piece))
                continue;
            WallSegment blocker;
            blocker.points = {a, b};
            blocker.footprint_m = width;
            blocker.existing_wall = true;
            blocker.source_id = m.id;
            out.push_back(std::move(blocker));
        }
    }
    return out;
}

RoomGapInput capture_room_gap_input(const ProjectState& state, double scale)
{
    RoomGapInput input;
    input.scale = scale;
    for (std::size_t index : visible_non_wall_footprint_areas(state))
        input.rooms.push_back(room_area_of(state.measurements[index]));
    input.blockers = existing_wall_blocker_segments(state, scale);
    return input;
}

std::vector<PlannedWall> plan_interior_walls(const WallSegments& records, double scale, double max_width_m)
{
    std::vector<PlannedWall> plan;
    if (!(scale > 0.0) || !std::isfinite(scale))
        return plan;
    for (const WallSegment& record : records) {
        const double width = std::isfinite(record.footprint_m) ? std::max(0.0, record.footprint_m) : 0.0;
        // The limit is tested on the unrounded width: with a maximum of 0.55, a gap of 0.552 m is
        // dropped although its key would be 0.55.
        if (!(width > 0.0) || width > max_width_m)
            continue;
        if (record.points.size() < 2)
            continue;
        bool finite = true;
        for (const Point& p : record.points)
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
        const double length_m = polyline_length(record.points) / scale;
        if (!finite || !std::isfinite(length_m) || length_m < 0.05)
            continue;
        const double key = wall_width_key(width);
        // A width such as 0.004 m passes the test above but rounds to 0, which would give an item
        // without thickness.
        if (!(key > 0.0))
            continue;
        plan.push_back({record.points, key});
    }
    return plan;
}

AppliedWalls apply_interior_walls(ProjectState& state, const std::vector<PlannedWall>& plan, double scale,
                                  double height_m, std::optional<Rgb> color)
{
    AppliedWalls applied;
    // Every refusal comes before the first change to the state. A height of 0 is accepted and
    // gives walls of value 0; a NaN height is not.
    if (plan.empty() || !state.current_pdf || !(scale > 0.0) || !(height_m >= 0.0))
        return applied;
    const QString pdf = *state.current_pdf;
    const int page = state.current_page;
    // The walls being replaced, kept to carry finish layers over to their successors.
    std::map<int, PointList> removed;
    std::vector<Measurement> kept;
    kept.reserve(state.measurements.size());
    for (Measurement& m : state.measurements) {
        // Tested before the move below, which may leave m without its path. Walls on other pages
        // and the user's own walls are kept in their order.
        if (m.pdf_path == pdf && m.page_index == page && is_marked_auto_wall_measurement(m)) {
            removed.emplace(m.id, m.points);
            continue;
        }
        kept.push_back(std::move(m));
    }
    state.measurements = std::move(kept);
    applied.removed = static_cast<int>(removed.size());

    std::map<long long, int> item_of_key;
    for (const PlannedWall& wall : plan) {
        // Whole hundredths make an exact map key: 0.25 m is 25. The item is looked up or made once
        // per width, then reused.
        const long long key = std::llround(wall.width_key_m * 100.0);
        auto it = item_of_key.find(key);
        if (it == item_of_key.end()) {
            // New items go to the end of the list, so the indexes already held in item_of_key stay
            // right.
            const int index =
                ensure_room_wall_item(state.items, auto_wall_item_name(wall.width_key_m, state.unit_system),
                                      color.value_or(auto_wall_color_for_width_key(wall.width_key_m)),
                                      height_m, wall.width_key_m, QStringLiteral("auto"), state.unit_system);
            it = item_of_key.emplace(key, index).first;
        }
        Measurement m;
        m.id = state._next_measurement_id++;
        m.item_idx = it->second;
        m.pdf_path = pdf;
        m.page_index = page;
        m.typ = QStringLiteral("Wall");
        m.points = wall.points;
        m.auto_wall = true;
        // The value is the wall's face area: 500 units at 100 units per metre and a height of 3 m
        // give 5 * 3 = 15 square metres.
        m.value = std::max(0.0, polyline_length(wall.points) / scale * height_m);
        applied.created_ids.push_back(m.id);
        state.measurements.push_back(std::move(m));
    }

    if (!removed.empty()) {
        // A finish layer follows the new wall that runs along its old source's centre line.
        const double reach = std::max(0.1 * scale, 6.0);
        for (Measurement& m : state.measurements) {
            // Layers on a source that was not removed keep their link untouched.
            if (!m.offset_source_mid || removed.count(*m.offset_source_mid) == 0)
                continue;
            const PointList& old = removed[*m.offset_source_mid];
            std::optional<int> successor;
            if (old.size() >= 2) {
                const Point mid{(old.front().x + old.back().x) / 2.0, (old.front().y + old.back().y) / 2.0};
                // The search radius starts at reach, 10 units at 100 units per metre and 6 at 50,
                // and shrinks to the nearest wall found so far.
                double best = reach;
                for (int id : applied.created_ids) {
                    const Measurement* wall = measurement_with_id(state.measurements, id);
                    if (wall == nullptr)
                        continue;
                    const std::optional<PolylinePosition> pos =
                        project_point_onto_polyline_pos(mid, wall->points);
                    // Equality counts, so a wall exactly at reach qualifies, and of two equally
                    // near walls the one created later wins.
                    if (pos && pos->distance <= best) {
                        best = pos->distance;
                        successor = id;
                    }
                }
            }
            // Without a successor the link still names the removed wall here and is left for the
            // clearing below.
            if (successor)
                m.offset_source_mid = successor;
        }
        std::set<int> gone;
        for (const auto& [id, points] : removed)
            gone.insert(id);
        // This must follow the loop above: layers already moved to a new wall no longer name a
        // removed id, whereas clearing first would lose the old source needed to find a successor.
        clear_links_to_measurements(state.measurements, gone);
    }
    // Doors and windows find their walls again by the link rule, as after an undo.
    refresh_opening_links(state);
    return applied;
}

} // namespace kelvoran::walls
