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

// A room whose corner is cut by a side leaning `degrees` off the horizontal, from (0, a) to (b, 0)
// with a = b tan(degrees), inside an outline h outside its upright sides and 0.35 m outside the
// slanted one. The cut is L = hypot(a, b) long and its outward normal is (-a, -b) / L, so the
// outline's slanted side lies on -(a x + b y) / L = -a b / L + 0.35 and the slanted wall's centre
// line on -(a x + b y) / L = -a b / L + 0.175. The upper wall's centre line y = -h/2 crosses it at
// x = b - 0.175 L / a + (h/2) b / a, the left wall's x = -h/2 at y = a - 0.175 L / b + (h/2) a / b.
struct SlantedCorner
{
    double a = 0.0;
    double b = 0.0;
    double h = 0.0;
    PointList room;
    PointList gross;
    // Where the slanted wall's centre line crosses the upper and the left wall's.
    Point top;
    Point left;
};

inline SlantedCorner slanted_corner(double degrees, double b, double h)
{
    SlantedCorner c;
    c.b = b;
    c.h = h;
    c.a = b * std::tan(degrees * std::numbers::pi / 180.0);
    const double a = c.a, l = std::hypot(a, b);
    c.room = {{b, 0}, {4, 0}, {4, 3}, {0, 3}, {0, a}};
    c.gross = {{b - 0.35 * l / a + h * b / a, -h},
               {4 + h, -h},
               {4 + h, 3 + h},
               {-h, 3 + h},
               {-h, a - 0.35 * l / b + h * a / b}};
    c.top = {b - 0.175 * l / a + 0.5 * h * b / a, -h / 2};
    c.left = {-h / 2, a - 0.175 * l / b + 0.5 * h * a / b};
    return c;
}

} // namespace kelvoran::testing::wall_fixtures
