#pragma once
// The footprint tools and Room Walls on the generated floors of bench/auto_walls: the page's
// footprints are the interior walls of the floor buffered to their widths, every third one longer
// than 2.5 m broken by a 0.9 m door gap, inside a gross outline 0.3 m around the rooms.
//   Join Footprint Gaps in mode "both" over all footprints, against F, the cascaded union of them
//   (aim: within 3 x F);
//   Extend Footprint for 100 selected footprints (aim: under 200 ms);
//   Room Walls on 500 selected rooms, and on every room, with the walls already there as
//   automatic walls (the duplicate rule then drops every record).
// Growth from 500 to 2,000 rooms: at most 5.5 x for every tool.

#include "bench_support.h"
#include "kelvoran/walls/footprint_join.h"
#include "kelvoran/walls/room_gap_walls.h"
#include "kelvoran/walls/room_walls.h"

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace footprint_tools_bench {

using namespace kelvoran;
using namespace kelvoran::walls;

struct ToolFigures
{
    std::size_t footprints = 0;
    std::size_t bridges = 0;
    std::size_t extended = 0;
    double f_union = 0.0;
    double join = 0.0;
    double extend = 0.0;
    double room_walls_500 = 0.0;
    double room_walls_all = 0.0;
    std::size_t walls_500 = 0;
    std::size_t walls_all = 0;
};

inline std::vector<Shape> floor_footprints(const WallSegments& walls, double scale)
{
    std::vector<Shape> out;
    int n = 0;
    for (const WallSegment& wall : walls) {
        for (std::size_t i = 0; i + 1 < wall.points.size(); ++i) {
            WallSegment piece = wall;
            piece.points = {wall.points[i], wall.points[i + 1]};
            const double length = dist(piece.points[0], piece.points[1]);
            if (++n % 3 == 0 && length > 2.5 * scale) {
                // A door gap of 0.9 m in the middle.
                const Point a = piece.points[0];
                const Point b = piece.points[1];
                const double t0 = 0.5 - 0.45 * scale / length;
                const double t1 = 0.5 + 0.45 * scale / length;
                WallSegment left = piece;
                WallSegment right = piece;
                left.points = {a, {a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0}};
                right.points = {{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1}, b};
                for (const WallSegment* part : {&left, &right})
                    if (std::optional<Shape> s = room_wall_segment_footprint_shape(*part, scale))
                        out.push_back(std::move(*s));
                continue;
            }
            if (std::optional<Shape> s = room_wall_segment_footprint_shape(piece, scale))
                out.push_back(std::move(*s));
        }
    }
    return out;
}

inline ToolFigures measure(const std::vector<RoomArea>& rooms, double scale, int runs)
{
    ToolFigures f;
    RoomGapInput gap_input;
    gap_input.rooms = rooms;
    gap_input.scale = scale;
    const WallSegments walls = wall_segments_from_room_area_gaps(gap_input).segments;
    const std::vector<Shape> footprints = floor_footprints(walls, scale);
    f.footprints = footprints.size();
    f.f_union = bench::best_ms(runs, [&] { (void)unary_union(footprints); });

    ShapeBounds box{1e300, 1e300, -1e300, -1e300};
    for (const RoomArea& room : rooms)
        for (const Point& p : room.points) {
            box.min_x = std::min(box.min_x, p.x);
            box.min_y = std::min(box.min_y, p.y);
            box.max_x = std::max(box.max_x, p.x);
            box.max_y = std::max(box.max_y, p.y);
        }
    const double m = 0.3 * scale;
    const std::optional<Shape> gross = valid_polygon_shape(PointList{{box.min_x - m, box.min_y - m},
                                                                     {box.max_x + m, box.min_y - m},
                                                                     {box.max_x + m, box.max_y + m},
                                                                     {box.min_x - m, box.max_y + m}});
    f.join = bench::best_ms(runs, [&] {
        // As the window reads the page: a descriptor per footprint, then the join.
        FootprintJoinInput input;
        input.pxpm = scale;
        for (std::size_t i = 0; i < footprints.size(); ++i)
            if (std::optional<WallFootprintDescriptor> d =
                    wall_footprint_descriptor_from_shape(footprints[i], scale, static_cast<int>(i) + 1))
                input.descriptors.push_back(std::move(*d));
        input.footprint_shapes = footprints;
        if (gross)
            input.gross_shells = {*gross};
        f.bridges = footprint_gap_bridges(input).size();
    });

    std::vector<FootprintShape> page;
    std::vector<WallFootprintDescriptor> selected;
    for (std::size_t i = 0; i < footprints.size(); ++i) {
        page.push_back({static_cast<int>(i) + 1, footprints[i]});
        if (selected.size() < 100 && i % 2 == 0)
            if (std::optional<WallFootprintDescriptor> d =
                    wall_footprint_descriptor_from_shape(footprints[i], scale, static_cast<int>(i) + 1))
                selected.push_back(std::move(*d));
    }
    f.extend = bench::best_ms(runs, [&] {
        std::size_t moved = 0;
        for (const std::optional<Shape>& s : extend_wall_footprints(selected, page, scale, 3.0))
            moved += s ? 1 : 0;
        f.extended = moved;
    });

    WallSegments existing = walls;
    for (WallSegment& w : existing)
        w.existing_wall = true;
    auto room_walls = [&](std::size_t count, std::size_t& made) {
        RoomGapInput input;
        input.rooms.assign(rooms.begin(), rooms.begin() + static_cast<std::ptrdiff_t>(std::min(count, rooms.size())));
        input.scale = scale;
        const WallSegments records = wall_segments_from_room_area_gaps(input).segments;
        made = drop_records_over_existing_walls(records, existing, scale).size();
    };
    f.room_walls_500 = bench::best_ms(runs, [&] { room_walls(500, f.walls_500); });
    f.room_walls_all = bench::best_ms(runs, [&] { room_walls(rooms.size(), f.walls_all); });
    return f;
}

// floor(count) gives the rooms of a generated floor.
inline void run(const std::function<std::vector<RoomArea>(int)>& floor, double scale, int runs)
{
    std::map<int, ToolFigures> all;
    for (int count : {500, 2000}) {
        const ToolFigures f = measure(floor(count), scale, runs);
        all[count] = f;
        std::printf("footprint tools rooms=%d footprints=%zu F=%.1f ms\n", count, f.footprints, f.f_union);
        std::printf("    join both: %.1f ms, %zu bridges (join/F %.2f, aim <= 3)\n", f.join, f.bridges,
                    f.join / std::max(f.f_union, 1e-9));
        std::printf("    extend 100 selected: %.1f ms, %zu moved (aim < 200 ms)\n", f.extend, f.extended);
        std::printf("    room walls 500 selected: %.1f ms, %zu new walls; all rooms: %.1f ms, %zu new walls "
                    "(the floor's walls stand already)\n",
                    f.room_walls_500, f.walls_500, f.room_walls_all, f.walls_all);
    }
    const ToolFigures& a = all[500];
    const ToolFigures& b = all[2000];
    std::printf("footprint tools growth 500 -> 2000 (aim <= 5.5x): join %.2fx, extend %.2fx, room walls 500 "
                "selected %.2fx, room walls all %.2fx\n",
                b.join / a.join, b.extend / a.extend, b.room_walls_500 / a.room_walls_500,
                b.room_walls_all / a.room_walls_all);
}

} // namespace footprint_tools_bench
