// Feeds room sets decoded from arbitrary bytes through the interior wall solver of Auto Walls and
// the planning of its walls: rooms that overlap, nest, touch, repeat, cross themselves or carry
// NaN, infinite or huge coordinates, at scales of 0.001 to 1e6 units per metre. None may crash or
// hang; every wall has finite points within the rooms' reach, a width above 0 and no wider than the
// widest gap, and a planned wall is at least 0.05 m long.
//
// Input: the first byte picks a scale; then records of a kind byte and either two 16-bit grid
// coordinates (kind bit 0x40 clear) or two doubles read raw (bit set). A kind with its top bit set
// starts a new room; bit 0x20 makes the record a user wall's end instead of a room corner.

#include "kelvoran/walls/auto_walls.h"
#include "kelvoran/walls/room_gap_walls.h"
#include "kelvoran/walls/wall_junctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kelvoran;
using namespace kelvoran::walls;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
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
