#pragma once
// Generated floors of known rooms for the automatic walls, in metres at 1:100 (150 scene units
// per inch of paper), with the walls each one should give written out by hand. The core tests,
// the real-window test and the fuzz seeds all read them from here.

#include "kelvoran/geometry/geometry_utils.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace kelvoran::testing::wall_fixtures {

// Scene units per metre at 1:100.
inline constexpr double kScale = 150.0 / 0.0254 / 100.0;

inline PointList box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline PointList scaled(PointList metres, double scale = kScale)
{
    for (Point& p : metres)
        p = {p.x * scale, p.y * scale};
    return metres;
}

// One expected wall: its centre line from a to b (either way round), in metres, and its width.
struct Wall
{
    Point a;
    Point b;
    double width_m = 0.0;
    // A chained wall's corners between a and b, in walking order from a.
    PointList corners = {};
};

struct Floor
{
    const char* name;
    std::vector<PointList> rooms;
    std::vector<PointList> gross;
    std::vector<Wall> walls;
};

// Three rooms whose gaps are 0.209 m (W-B over 0.881 m), 0.21 m (W-M over 0.168 m) and 0.084 m
// (B-M over 1.175 m). W-B and W-M meet in an L at the crossing of their centre lines and, both of
// 0.21 m to the centimetre, are chained into one wall; B-M stands alone.
inline const PointList kRoomW = box(3.146, 3.314, 4.657, 4.447);
inline const PointList kRoomB = box(4.866, 3.566, 6.041, 4.573);
inline const PointList kRoomM = box(4.489, 4.657, 6.041, 5.622);

// The 8.4 degree lean of the outline's right side, as a run across per metre up.
inline double lean_8_4()
{
    return std::tan(8.4 * std::numbers::pi / 180.0);
}

} // namespace kelvoran::testing::wall_fixtures
