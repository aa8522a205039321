/*
 * Turns outlines of wall footprints into centre lines and compares their length, width and
 * position with known values. Helpers build outlines in metres; footprint_of converts them to
 * scene units and moves them off the origin, so expected positions apply the same scale and
 * offset, while lengths return to metres through length_m. Single outlines go through
 * wall_segments_from_footprint_area, the width fit is called directly on scene-unit shapes, and
 * the last test passes footprints and user walls together. The tests share no changing state.
 */
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/walls/footprint_centre_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace kelvoran::walls {
namespace {

constexpr double kPx = 100.0; // scene units per metre

// The outline is taken by value, so it can be converted in place and then moved into the
// measurement. The offset is in scene units and is added after scaling: (4, 0.2) m becomes (1400,
// 520).
Measurement footprint_of(PointList metres, int id = -1)
{
    Measurement m;
    m.id = id;
    m.typ = QStringLiteral("Area");
    for (Point& p : metres)
        p = {p.x * kPx + 1000.0, p.y * kPx + 500.0};
    m.points = std::move(metres);
    return m;
}

PointList turned_box(double length, double width, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    const Point u{std::cos(a), std::sin(a)}, n{-std::sin(a), std::cos(a)};
    auto at = [&](double s, double t) { return Point{s * u.x + t * n.x, s * u.y + t * n.y}; };
    return {at(0, 0), at(length, 0), at(length, width), at(0, width)};
}

double length_m(const WallSegment& s)
{
    return polyline_length(s.points) / kPx;
}

TEST(FootprintCentreLines, RectanglesGiveOneLineAlongTheirLongSideAtAnyAngle)
{
    for (const double degrees : {0.0, 17.0, 30.0, 90.0, 137.0, 180.0}) {
        SCOPED_TRACE(degrees);
        const WallSegments r =
            wall_segments_from_footprint_area(footprint_of(turned_box(4.0, 0.2, degrees), -3), kPx);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(length_m(r[0]), 4.0, 1e-6);
        EXPECT_NEAR(r[0].footprint_m, 0.2, 1e-6);
        EXPECT_EQ(r[0].source_id, std::optional<int>(-3));
        EXPECT_TRUE(r[0].room_ids.empty());
        EXPECT_TRUE(r[0].kind.isEmpty());
        // The line runs along the middle of the strip.
        const double a = degrees * std::numbers::pi / 180.0;
        // Averaging the two ends makes the check independent of which end comes first. The
        // expected point lies 2 m along the box and 0.1 m across it: at 90 degrees that is (-0.1,
        // 2.0) m, or (-10, 200) units once the offset is taken off.
        const Point mid{(r[0].points[0].x + r[0].points[1].x) / 2.0 - 1000.0,
                        (r[0].points[0].y + r[0].points[1].y) / 2.0 - 500.0};
        EXPECT_NEAR(mid.x, (2.0 * std::cos(a) - 0.1 * std::sin(a)) * kPx, 1e-6);
        EXPECT_NEAR(mid.y, (2.0 * std::sin(a) + 0.1 * std::cos(a)) * kPx, 1e-6);
    }
}

TEST(FootprintCentreLines, ShapesOutsideTheWallLimitsGiveNone)
{
    struct Case
    {
        const char* name;
        PointList outline;
        std::size_t records;
    };
    // The 1.1 m case is the counterpart of the 1.5 m one: together they hold the upper width limit
    // between those values, and show that the zeros do not come from rejecting every box.
    const std::vector<Case> cases = {
        {"4 m x 1.5 m", turned_box(4.0, 1.5, 0.0), 0},
        {"4 m x 0.02 m", turned_box(4.0, 0.02, 0.0), 0},
        {"0.08 m long", turned_box(0.08, 0.05, 0.0), 0},
        {"4 m x 1.1 m", turned_box(4.0, 1.1, 0.0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wall_segments_from_footprint_area(footprint_of(c.outline), kPx).size(), c.records);
    }
    // A scale of zero cannot turn units into metres, so even a good outline must give an empty
    // result, as must a default measurement.
    EXPECT_TRUE(wall_segments_from_footprint_area(footprint_of(turned_box(4.0, 0.2, 0.0)), 0.0).empty());
    EXPECT_TRUE(wall_segments_from_footprint_area(Measurement{}, kPx).empty());
}

TEST(FootprintCentreLines, AnLIsSolvedByGridStripsOneLinePerArm)
{
    const WallSegments r = wall_segments_from_footprint_area(
        footprint_of({{0, 0}, {4, 0}, {4, 0.2}, {0.2, 0.2}, {0.2, 4}, {0, 4}}), kPx);
    ASSERT_EQ(r.size(), 2u);
    int horizontal = 0, vertical = 0;
    for (const WallSegment& s : r) {
        EXPECT_NEAR(s.footprint_m, 0.2, 1e-6);
        const double dx = std::abs(s.points[1].x - s.points[0].x),
                     dy = std::abs(s.points[1].y - s.points[0].y);
        (dx > dy ? horizontal : vertical)++;
        // The 0.2 m corner square belongs to both arms, so a line may cover the full 4 m or stop
        // at the other arm's face at 3.8 m. The bounds accept either.
        EXPECT_GE(length_m(s), 3.7);
        EXPECT_LE(length_m(s), 4.0 + 1e-6);
    }
    EXPECT_EQ(horizontal, 1);
    EXPECT_EQ(vertical, 1);
}

TEST(FootprintCentreLines, WidthIsNarrowedUntilTheWallFitsButNeverBelowThreeCentimetres)
{
    const Shape strip = *valid_polygon_shape(PointList{{0, 0}, {400, 0}, {400, 20}, {0, 20}});
    const PointList centre{{0, 10}, {400, 10}};
    struct Case
    {
        const char* name;
        PointList line;
        double given_m;
        double low_m;
        double high_m;
    };
    // The strip is 0.2 m wide, so a wall of 0.25 m on its centre line still has 0.2 / 0.25 = 80 %
    // of its width inside. That is why 0.24 comes back unchanged while 0.5 shrinks to just under
    // 0.25; the range from 0.245 leaves room for where the bisection stops.
    const std::vector<Case> cases = {
        {"fits", centre, 0.2, 0.2, 0.2},
        {"a quarter over stays", centre, 0.24, 0.24, 0.24},
        {"too wide: bisected to 0.25 m", centre, 0.5, 0.245, 0.25},
        {"3 cm or less stays", centre, 0.03, 0.03, 0.03},
        {"wholly outside: 3 cm", {{0, 300}, {400, 300}}, 0.2, 0.03, 0.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double w = fitted_footprint_wall_width(c.line, c.given_m, strip, kPx);
        EXPECT_GE(w, c.low_m - 1e-9);
        EXPECT_LE(w, c.high_m + 1e-9);
    }
}

// A generated floor's corridor: a band 0.158875 m deep and 42.476258 m long, its west end cut off
// at a slant, its long sides broken by the corners of the rooms along them.
PointList corridor()
{
    const double top = 0.158875;
    // The slant is small: from this point the ring rises about 15 mm over the next 26 mm to the
    // upper side. The first loop then runs east along the top and the second back west along y =
    // 0, so the order of the x values is the order of the ring.
    PointList ring{{0.667513, 0.144116}};
    for (const double x : {0.693075, 1.094465, 1.909500, 2.201233, 4.660450, 6.704347, 6.831635, 10.961779,
                           11.087601, 15.730143, 15.996754, 17.452119, 18.352119, 19.807484, 20.002334,
                           21.938190, 22.838190, 24.774046, 25.029211, 26.120113, 28.884938, 29.139719,
                           30.120113, 33.593144, 33.794611, 35.434604, 36.334604, 37.974596, 38.175416,
                           42.646809, 42.935393, 43.143771})
        ring.push_back({x, top});
    for (const double x : {43.143771, 41.147962, 41.045077, 37.716455, 37.509447, 32.696341, 32.429831,
                           30.120113, 28.457528, 28.236419, 26.120113, 23.797290, 23.618586, 20.144809,
                           20.022102, 16.643197, 16.508961, 12.313424, 12.155848, 8.625011, 8.317807,
                           4.808610, 4.667934, 4.660450, 1.094465, 0.667513})
        ring.push_back({x, 0.0});
    return ring;
}

TEST(FootprintCentreLines, TheWallsDoNotHangOnTheVertexTheOutlineStartsAt)
{
    struct Case
    {
        const char* name;
        PointList outline;
        double length_m;
        double width_m;
    };
    const std::vector<Case> cases = {
        // Once read as a slanted wall 0.1736 m wide.
        {"corridor", corridor(), 42.476258, 0.158875},
        // A strip with a vertex on each end a few millimetres in from its corners: started there, the
        // simplified ring lost a corner and the wall read 0.0752 m.
        {"strip with end vertices",
         {{0.069162, 0}, {0.063128, 0}, {0, 0}, {0, 3.874573}, {0.063128, 3.874573}, {0.069162, 3.874573}},
         3.874573,
         0.069162},
    };
    for (const Case& c : cases) {
        for (const bool reversed : {false, true}) {
            for (std::size_t start = 0; start < c.outline.size(); ++start) {
                SCOPED_TRACE(std::string(c.name) + (reversed ? " reversed" : "") + ", start " +
                             std::to_string(start));
                PointList ring = c.outline;
                if (reversed)
                    std::reverse(ring.begin(), ring.end());
                // Reversing comes first, so start counts along the reversed ring. Every vertex
                // leads once in each direction, and the outline itself never changes; length and
                // width must therefore be the same in every run.
                std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(start), ring.end());
                const WallSegments r = wall_segments_from_footprint_area(footprint_of(ring), kPx);
                ASSERT_EQ(r.size(), 1u);
                EXPECT_NEAR(length_m(r[0]), c.length_m, 1e-6);
                EXPECT_NEAR(r[0].footprint_m, c.width_m, 1e-6);
            }
        }
    }
}

} // namespace
} // namespace kelvoran::walls

namespace kelvoran::walls {
namespace {

TEST(FootprintWalls, FootprintsAreCleanedTogetherAndUserWallsCut)
{
    // Two footprints meeting in an L whose lines stop short of each other's: snapped to one corner.
    const Measurement along = footprint_of({{0.2, 0}, {4, 0}, {4, 0.2}, {0.2, 0.2}}, -1);
    // The centre lines are y = 0.1 from x = 0.2 and x = 0.1 from y = 0.35, so they end 0.1 m and
    // 0.25 m short of the point (0.1, 0.1) where they would cross. Each wall must bring one end
    // there, within 1 unit or 1 cm.
    const Measurement up = footprint_of({{0, 0.35}, {0.2, 0.35}, {0.2, 4}, {0, 4}}, -2);
    const WallSegments walls = wall_segments_from_footprints({along, up}, kPx, {});
    ASSERT_EQ(walls.size(), 2u);
    const Point corner{0.1 * kPx + 1000.0, 0.1 * kPx + 500.0};
    int at_corner = 0;
    for (const WallSegment& w : walls)
        for (const Point& p : w.points)
            at_corner += dist(p, corner) < 1.0 ? 1 : 0;
    EXPECT_EQ(at_corner, 2);

    // A user wall over the middle of a footprint cuts the automatic wall there.
    WallSegment user;
    user.points = {{1.5 * kPx + 1000.0, 0.1 * kPx + 500.0}, {2.5 * kPx + 1000.0, 0.1 * kPx + 500.0}};
    user.footprint_m = 0.2;
    user.existing_wall = true;
    const WallSegments cut = wall_segments_from_footprints({along}, kPx, {user});
    double covered = 0.0;
    // The footprint is 3.8 m long and the user wall covers 1 m of it, which leaves 2.8 m. Both
    // checks are needed: an uncut wall has no end point in the middle and would pass the point
    // check, but its total would be 3.8 m.
    for (const WallSegment& w : cut) {
        covered += length_m(w);
        for (const Point& p : w.points)
            EXPECT_FALSE(p.x > 1.55 * kPx + 1000.0 && p.x < 2.45 * kPx + 1000.0);
    }
    EXPECT_NEAR(covered, 2.8, 0.05);
    EXPECT_TRUE(wall_segments_from_footprints({}, kPx, {}).empty());
}

} // namespace
} // namespace kelvoran::walls
