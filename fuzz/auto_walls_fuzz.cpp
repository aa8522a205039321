// Feeds room sets decoded from arbitrary bytes through the interior wall solver of Auto Walls and
// the planning of its walls: rooms that overlap, nest, touch, repeat, cross themselves or carry
// NaN, infinite or huge coordinates, at scales of 0.001 to 1e6 units per metre. None may crash or
// hang; every wall has finite points within the rooms' reach, a width above 0 and no wider than the
// widest gap, and a planned wall is at least 0.05 m long.
//
// Input: the first byte picks a scale; then records of a kind byte and either two 16-bit grid
// coordinates (kind bit 0x40 clear) or two doubles read raw (bit set). A kind with its top bit set
// starts a new room; bit 0x20 makes the record a user wall's end instead of a room corner.
//
// With bit 0x08 of the first byte the same rooms (at most 60) also go the exterior road: footprint
// shapes in the free space of the gross outlines (rooms whose first record has bit 0x10) or of the
// closed room union, their temporary footprints and the walls from them. The temporary ids run -1,
// -2, ... without gaps, and every wall is finite with a width above 0 and at most 1.25 m. The shapes
// also go through the footprint refinements (T trims, consolidation, corner connectors) and the
// planning of stored footprint Areas: every consolidated piece is a plausible footprint, a trim
// never adds a shape, and every planned Area has 3 finite corners or more and an area above 0.
//
// With bit 0x20 of the first byte the same outlines (at most 60) also count as wall footprints:
// they go through the gap join (its mode from bits 0x40 and 0x80, rooms with bit 0x10 as gross
// outlines, every other footprint selected), the extension and the opposite-edge solver. Every
// bridge is finite and of 0.002 m^2 or more, every planned footprint Area has 3 points or more, and
// every wall of the second solver is finite with a width from 0.03 m to 0.65 m.

#include "kelvoran/project/measurement_record.h"
#include "kelvoran/walls/auto_walls.h"
#include "kelvoran/walls/exterior_footprints.h"
#include "kelvoran/walls/footprint_centre_lines.h"
#include "kelvoran/walls/footprint_join.h"
#include "kelvoran/walls/footprint_refinements.h"
#include "kelvoran/walls/room_gap_shapes.h"
#include "kelvoran/walls/room_gap_walls.h"
#include "kelvoran/walls/room_walls.h"
#include "kelvoran/walls/wall_footprint_collector.h"
#include "kelvoran/walls/wall_junctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

using namespace kelvoran;
using namespace kelvoran::walls;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool finite_shape(const Shape& shape)
{
    for (const Polygon& part : shape.polygons())
        for (const Point& p : part.shell)
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return false;
    return true;
}

void run_footprint_tools(const RoomGapInput& input, const std::vector<bool>& gross_room, std::uint8_t flags)
{
    const double scale = input.scale;
    static const char* modes[] = {"both", "interior", "exterior", "both"};
    FootprintJoinInput join;
    join.pxpm = scale;
    join.params.mode = QString::fromLatin1(modes[(flags >> 6) & 3]);
    join.params.manual_only = ((flags >> 6) & 3) == 3;
    join.params.selection_only = (flags & 0x01) != 0;
    std::vector<FootprintShape> page;
    std::vector<WallFootprintDescriptor> candidates;
    for (std::size_t i = 0; i < input.rooms.size(); ++i) {
        if (!room_area_usable(input.rooms[i]))
            continue;
        std::optional<Shape> shape = valid_polygon_shape(input.rooms[i].points);
        if (!shape)
            continue;
        if (gross_room[i]) {
            join.gross_shells.push_back(std::move(*shape));
            continue;
        }
        const int id = input.rooms[i].id;
        if (std::optional<WallFootprintDescriptor> d =
                wall_footprint_descriptor_from_shape(*shape, scale, id)) {
            if (id % 2 == 0)
                join.selection.footprint_ids.insert(id);
            join.descriptors.push_back(*d);
            candidates.push_back(std::move(*d));
        }
        join.footprint_shapes.push_back(*shape);
        page.push_back({id, std::move(*shape)});
    }
    const std::vector<Shape> bridges = footprint_gap_bridges(join);
    for (const Shape& b : bridges)
        check(finite_shape(b) && b.area() >= 0.002 * scale * scale * (1.0 - 1e-9));
    std::set<std::string> keys;
    for (const PlannedFootprint& f : plan_footprint_areas(bridges, keys, scale)) {
        check(f.points.size() >= 3 && std::isfinite(f.area_m2) && f.area_m2 > 0.0);
        for (const PointList& hole : f.holes)
            check(hole.size() >= 3);
    }
    const std::vector<std::optional<Shape>> extended = extend_wall_footprints(candidates, page, scale, 3.0);
    check(extended.size() == candidates.size());
    for (const std::optional<Shape>& e : extended)
        check(!e || (finite_shape(*e) && wall_footprint_shape_plausible(*e, scale)));
    const double narrowest = std::max(0.03, 3.0 / scale);
    const double widest = std::max(0.65, narrowest);
    for (const WallSegment& w : auto_interior_wall_segments_v2(input.rooms, scale, input.blockers)) {
        check(w.points.size() >= 2);
        check(std::isfinite(w.footprint_m) && w.footprint_m >= narrowest - 1e-9 &&
              w.footprint_m <= widest + 0.005);
        for (const Point& q : w.points)
            check(std::isfinite(q.x) && std::isfinite(q.y));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const double scales[] = {100.0, 0.001, 1.0, 56.7, 1e6, 123.031, 0.0, -3.0};
    const double scale = scales[data[0] % 8];
    RoomGapInput input;
    input.scale = scale;
    input.rooms.emplace_back();
    PointList wall_ends;
    std::vector<bool> gross_room{false};
    std::size_t at = 1;
    int id = 1;
    input.rooms.back().id = id;
    while (at < size && input.rooms.size() < 400) {
        const std::uint8_t kind = data[at++];
        Point p;
        if ((kind & 0x40) != 0) {
            if (at + 16 > size)
                break;
            std::memcpy(&p.x, data + at, 8);
            std::memcpy(&p.y, data + at + 8, 8);
            at += 16;
        } else {
            if (at + 4 > size)
                break;
            std::int16_t x = 0;
            std::int16_t y = 0;
            std::memcpy(&x, data + at, 2);
            std::memcpy(&y, data + at + 2, 2);
            at += 4;
            p = {static_cast<double>(x), static_cast<double>(y)};
        }
        if ((kind & 0x20) != 0) {
            wall_ends.push_back(p);
            continue;
        }
        if ((kind & 0x80) != 0 && !input.rooms.back().points.empty()) {
            input.rooms.emplace_back();
            input.rooms.back().id = ++id;
            gross_room.push_back((kind & 0x10) != 0);
        }
        input.rooms.back().points.push_back(p);
    }
    for (std::size_t i = 0; i + 1 < wall_ends.size(); i += 2) {
        WallSegment user;
        user.points = {wall_ends[i], wall_ends[i + 1]};
        user.footprint_m = kBlockerFloorWidthM;
        user.existing_wall = true;
        input.blockers.push_back(user);
    }
    if ((data[0] & 0x08) != 0 && input.rooms.size() <= 60) {
        std::vector<FootprintRoom> rooms;
        std::vector<Shape> gross;
        for (std::size_t i = 0; i < input.rooms.size(); ++i) {
            if (!room_area_usable(input.rooms[i]))
                continue;
            std::optional<Shape> shape = valid_polygon_shape(input.rooms[i].points);
            if (!shape)
                continue;
            if (gross_room[i])
                gross.push_back(std::move(*shape));
            else
                rooms.push_back({std::move(*shape), false});
        }
        const std::vector<Shape> shapes = wall_footprint_gap_shapes_from_areas(rooms, scale, gross);
        const std::vector<Measurement> footprints =
            temporary_wall_footprint_measurements_from_shapes(shapes, scale, QStringLiteral("f.pdf"), 0);
        for (std::size_t i = 0; i < footprints.size(); ++i)
            check(footprints[i].id == -1 - static_cast<int>(i) && footprints[i].item_idx == -1);
        check(trim_t_junction_wall_footprints(shapes, scale).size() <= shapes.size());
        for (const Shape& piece : consolidate_adjacent_wall_footprint_shapes(shapes, scale))
            check(!(scale > 0.0) || wall_footprint_shape_plausible(piece, scale));
        check(bridge_wall_footprint_corners(shapes, scale).size() >= shapes.size());
        for (const FootprintAreaDraft& draft :
             footprint_area_drafts_from_shapes(shapes, scale, FootprintShapeReading::EveryPart)) {
            check(draft.points.size() >= 3 && draft.value_m2 > 0.0 && std::isfinite(draft.value_m2));
            for (const Point& q : draft.points)
                check(std::isfinite(q.x) && std::isfinite(q.y));
        }
        for (const WallSegment& s : wall_segments_from_footprints(footprints, scale, input.blockers)) {
            check(s.points.size() >= 2);
            check(std::isfinite(s.footprint_m) && s.footprint_m > 0.0 && s.footprint_m <= 1.25 + 1e-9);
            for (const Point& q : s.points)
                check(std::isfinite(q.x) && std::isfinite(q.y));
        }
    }
    if ((data[0] & 0x20) != 0 && input.rooms.size() <= 60 && scale > 0.0)
        run_footprint_tools(input, gross_room, data[0]);
    const RoomGapResult result = wall_segments_from_room_area_gaps(input);
    if (!(scale > 0.0)) {
        check(result.segments.empty());
        return 0;
    }
    // The widest gap the solver pairs across, max(1.2 m, 0.18 m, 4 units), in metres, and the
    // half centimetre that chaining may round a width up by.
    const double max_gap_m = std::max({1.2, 0.18, 4.0 / scale}) + 0.005 + 1e-9;
    for (const WallSegment& s : result.segments) {
        check(s.points.size() >= 2);
        check(std::isfinite(s.footprint_m) && s.footprint_m > 0.0);
        check(s.footprint_m <= max_gap_m);
        for (const Point& q : s.points)
            check(std::isfinite(q.x) && std::isfinite(q.y) && std::abs(q.x) <= 2e9 && std::abs(q.y) <= 2e9);
    }
    for (const PlannedWall& w : plan_interior_walls(result.segments, scale)) {
        check(w.width_key_m > 0.0 && w.width_key_m <= kMaxInteriorWallWidthM + 0.005);
        check(polyline_length(w.points) / scale >= 0.05);
    }
    return 0;
}
