// The generated floors of wall_fixtures.h through both roads of Auto Walls, each compared with the
// walls written out by hand for it: interior walls from the gaps between rooms, whatever other gaps
// the same rooms have; exterior walls from a Gross Area's band, also along a side that leans; and
// floors that give no wall at all.

#include "kelvoran/project/measurement_record.h"
#include "kelvoran/walls/auto_walls.h"
#include "kelvoran/walls/exterior_walls.h"
#include "kelvoran/walls/footprint_centre_lines.h"
#include "kelvoran/walls/room_gap_walls.h"
#include "kelvoran/walls/wall_geometry_rules.h"
#include "kelvoran/walls/wall_junctions.h"

#include "core/walls/wall_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace kelvoran::walls {
namespace {

namespace fx = kelvoran::testing::wall_fixtures;
using fx::box;
using fx::kScale;

// How far a found point may lie from the hand-written one, and a width from its width.
constexpr double kPointTolM = 0.005;
constexpr double kWidthTolM = 0.0015;
// Scene units per metre at 1/4" = 1'-0", where walls of a few centimetres are drawn as such.
constexpr double kQuarterInch = 150.0 / 0.0254 / 48.0;

std::string describe(const WallSegments& walls, double scale = kScale)
{
    std::ostringstream out;
    for (const WallSegment& w : walls) {
        out << "  w=" << w.footprint_m << " len=" << polyline_length(w.points) / scale << ":";
        for (const Point& p : w.points)
            out << " (" << p.x / scale << ", " << p.y / scale << ")";
        out << "\n";
    }
    return out.str();
}

bool near_m(const Point& scene, const Point& metres, double scale)
{
    return dist({scene.x / scale, scene.y / scale}, metres) <= kPointTolM;
}

// The found wall's points are the expected ones in order, one way round or the other.
bool same_wall(const WallSegment& found, const fx::Wall& expected, double scale)
{
    if (std::abs(found.footprint_m - expected.width_m) > kWidthTolM)
        return false;
    PointList want{expected.a};
    want.insert(want.end(), expected.corners.begin(), expected.corners.end());
    want.push_back(expected.b);
    if (found.points.size() != want.size())
        return false;
    bool forward = true, backward = true;
    for (std::size_t i = 0; i < want.size(); ++i) {
        forward = forward && near_m(found.points[i], want[i], scale);
        backward = backward && near_m(found.points[want.size() - 1 - i], want[i], scale);
    }
    return forward || backward;
}

double length_m(const fx::Wall& w)
{
    PointList points{w.a};
    points.insert(points.end(), w.corners.begin(), w.corners.end());
    points.push_back(w.b);
    return polyline_length(points);
}

// Every expected wall found once, and nothing else.
void expect_walls(const WallSegments& found, const std::vector<fx::Wall>& expected, double scale = kScale)
{
    SCOPED_TRACE("found:\n" + describe(found, scale));
    ASSERT_EQ(found.size(), expected.size());
    std::vector<bool> used(found.size(), false);
    for (const fx::Wall& w : expected) {
        SCOPED_TRACE(::testing::Message()
                     << "expected w=" << w.width_m << " len=" << length_m(w) << " from (" << w.a.x << ", "
                     << w.a.y << ") to (" << w.b.x << ", " << w.b.y << ")");
        bool matched = false;
        for (std::size_t i = 0; i < found.size() && !matched; ++i) {
            if (!used[i] && same_wall(found[i], w, scale)) {
                used[i] = true;
                matched = true;
                EXPECT_NEAR(polyline_length(found[i].points) / scale, length_m(w), 2 * kPointTolM);
            }
        }
        EXPECT_TRUE(matched);
    }
}

RoomGapInput interior_input(const std::vector<PointList>& rooms)
{
    RoomGapInput in;
    in.scale = kScale;
    int id = 1;
    for (const PointList& r : rooms)
        in.rooms.push_back({id++, fx::scaled(r), {}});
    return in;
}

// The interior road as Auto Walls takes it: the solver, then the widths that become walls.
WallSegments interior_walls(const std::vector<PointList>& rooms)
{
    WallSegments kept;
    for (const WallSegment& s : wall_segments_from_room_area_gaps(interior_input(rooms)).segments)
        if (s.footprint_m > 0.0 && s.footprint_m <= kMaxInteriorWallWidthM)
            kept.push_back(s);
    return kept;
}

WallSegments exterior_walls(const std::vector<PointList>& rooms, const std::vector<PointList>& gross,
                            double scale = kScale)
{
    ExteriorWallInput in;
    in.scale = scale;
    for (const PointList& r : rooms)
        in.rooms.push_back({*valid_polygon_shape(fx::scaled(r, scale)), false});
    for (const PointList& g : gross)
        in.gross_shells.push_back(*valid_polygon_shape(fx::scaled(g, scale)));
    return solve_exterior_walls(in).segments;
}

TEST(AutoWallFixtures, InteriorWallsComeFromEachPairsOwnGap)
{
    // W-B faces across 0.209 m over y 3.566..4.447, on the centre line x = 4.7615; W-M across
    // 0.21 m over x 4.489..4.657, on y = 4.552. Their lines cross at (4.7615, 4.552), where the
    // corner join ends both: W-B 0.881 + 0.105 = 0.986 m, W-M 0.168 + 0.1045 = 0.2725 m, chained
    // into one wall of 0.21 m (the centimetre both share). B-M faces across 0.084 m over
    // x 4.866..6.041, on y = 4.615.
    const fx::Wall wbm{{4.7615, 3.566}, {4.489, 4.552}, 0.21, {{4.7615, 4.552}}};
    const fx::Wall bm{{4.866, 4.615}, {6.041, 4.615}, 0.084};
    // M moved down to 0.042 m above B (below the 0.068 m tolerance at this scale): no B-M wall,
    // and W-M is 0.168 m wide on y = 4.531, too unlike W-B's width to be joined with it.
    const PointList m_low = box(4.489, 4.615, 6.041, 5.58);
    struct Case
    {
        const char* name;
        std::vector<PointList> rooms;
        std::vector<fx::Wall> walls;
    };
    const std::vector<Case> cases = {
        {"W, B and M", {fx::kRoomW, fx::kRoomB, fx::kRoomM}, {wbm, bm}},
        {"M, W and B, another order", {fx::kRoomM, fx::kRoomW, fx::kRoomB}, {wbm, bm}},
        {"W and B alone", {fx::kRoomW, fx::kRoomB}, {{{4.7615, 3.566}, {4.7615, 4.447}, 0.209}}},
        {"B-M below the tolerance",
         {fx::kRoomW, fx::kRoomB, m_low},
         {{{4.7615, 3.566}, {4.7615, 4.447}, 0.209}, {{4.489, 4.531}, {4.657, 4.531}, 0.168}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_walls(interior_walls(c.rooms), c.walls);
    }
}

TEST(AutoWallFixtures, StepsCutCornersAndDoorwaysKeepTheWallsBesideThem)
{
    // Rooms as they are drawn over real plans: an L-shaped room whose step is 0.5 m across, a room
    // with a cut corner, one whose corner steps back to a fireplace, and a pantry whose two walls
    // would meet beyond its door. The preparation of the outlines must leave their corners where
    // they are (only a dent in a side that runs on across it is straightened), and a corner join
    // must not carry the pantry's walls across the doorway into the kitchen.
    struct Case
    {
        const char* name;
        std::vector<PointList> rooms;
        std::vector<fx::Wall> walls;
    };
    const std::vector<Case> cases = {
        // West of the L's lower leg, 0.2 m away over its 1.2 m.
        {"step of an L-shaped room",
         {{{0, 0}, {2.5, 0}, {2.5, 2.5}, {0.5, 2.5}, {0.5, 1.2}, {0, 1.2}}, box(-1.5, 0, -0.2, 1.2)},
         {{{-0.1, 0}, {-0.1, 1.2}, 0.2}}},
        // East of the 0.5 m that is left of the side before the cut.
        {"cut corner",
         {{{0, 0}, {1, 0}, {1, 0.5}, {0.7, 0.8}, {0, 0.8}}, box(1.2, 0, 2.5, 0.8)},
         {{{1.1, 0}, {1.1, 0.5}, 0.2}}},
        // North of the 0.7 m between the step down and the 45 degree side, 0.25 m away, over the
        // 0.45 m of the room beyond.
        {"corner stepping back to a fireplace",
         {{{0, 0.7}, {0, 1.85}, {1.75, 1.85}, {1.75, 0}, {1.25, 0}, {1.25, 0.15}, {0.55, 0.15}},
          box(0.7, -1.0, 1.15, -0.1)},
         {{{0.7, 0.025}, {1.15, 0.025}, 0.25}}},
        // The pantry's east and south walls, 0.1 m each, end at the door on the line x + y = 1.3 that
        // both rooms share; their lines would cross 0.55 m beyond, inside the kitchen.
        {"pantry walls either side of its door",
         {{{0, 0}, {1, 0}, {1, 0.3}, {0.6, 0.7}, {0, 0.7}},
          {{1.1, 0}, {3, 0}, {3, 2}, {0, 2}, {0, 0.8}, {0.5, 0.8}, {1.1, 0.2}}},
         {{{1.05, 0}, {1.05, 0.2}, 0.1}, {{0, 0.75}, {0.5, 0.75}, 0.1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_walls(interior_walls(c.rooms), c.walls);
    }
}

TEST(AutoWallFixtures, RoomsTouchingOrFarApartGiveNoInteriorWall)
{
    struct Case
    {
        const char* name;
        std::vector<PointList> rooms;
    };
    const std::vector<Case> cases = {
        {"edge to edge", {box(0, 0, 4, 3), box(4, 0, 8, 3), box(0, 3, 8, 6)}},
        {"far apart", {box(0, 0, 4, 3), box(6, 0, 10, 3), box(0, 5, 4, 8)}},
        {"wider than a wall", {box(0, 0, 4, 3), box(4.6, 0, 8, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WallSegments walls = interior_walls(c.rooms);
        EXPECT_TRUE(walls.empty()) << describe(walls);
        EXPECT_TRUE(plan_interior_walls(walls, kScale).empty());
    }
}

// Every wall's footprint within the outlines (grown by the junction tolerance).
void expect_inside(const WallSegments& walls, const std::vector<PointList>& outlines)
{
    std::vector<Shape> shells;
    for (const PointList& o : outlines)
        shells.push_back(*valid_polygon_shape(fx::scaled(o)));
    const std::optional<Shape> all = unary_union(shells);
    ASSERT_TRUE(all.has_value());
    const std::optional<Shape> grown = buffer_shape(*all, room_wall_tolerance(kScale), BufferOptions{});
    ASSERT_TRUE(grown.has_value());
    for (const WallSegment& w : walls) {
        const std::optional<Shape> footprint = room_wall_segment_footprint_shape(w, kScale);
        ASSERT_TRUE(footprint.has_value());
        const std::optional<Shape> outside = shape_difference(*footprint, *grown);
        ASSERT_TRUE(outside.has_value());
        EXPECT_LT(outside->area(), 1e-6 * footprint->area()) << describe({w});
    }
}

TEST(AutoWallFixtures, BadRoomsGiveTheSameWallsOrNoneOutsideTheBand)
{
    const PointList gross = box(-0.25, -0.25, 8.25, 3.25);
    // Room A with a collinear corner, a repeated one and one a tenth of a micrometre off its neighbour,
    // beside a room of no area: the frame's walls, unchanged.
    const std::vector<PointList> untidy = {{{0, 0}, {2, 0}, {4, 0}, {4, 0}, {4, 3}, {4, 3.0000001}, {0, 3}},
                                           box(4.2, 0, 8, 3),
                                           {{1, 1}, {2, 2}, {3, 3}}};
    const WallSegments tidy = exterior_walls({box(0, 0, 4, 3), box(4.2, 0, 8, 3)}, {gross});
    ASSERT_EQ(tidy.size(), 5u);
    const WallSegments untidy_walls = exterior_walls(untidy, {gross});
    ASSERT_EQ(untidy_walls.size(), tidy.size()) << describe(untidy_walls);
    EXPECT_EQ(interior_walls(untidy).size(), 1u) << describe(interior_walls(untidy));

    // Rooms overlapping by 1 m: no wall between them, none outside the outline.
    const std::vector<PointList> overlapping = {box(0, 0, 4, 3), box(3, 0, 8, 3)};
    EXPECT_TRUE(interior_walls(overlapping).empty());
    expect_inside(exterior_walls(overlapping, {gross}), {gross});

    // A Gross Area smaller than the room it lies in leaves no free space.
    EXPECT_TRUE(exterior_walls({box(0, 0, 4, 3)}, {box(0.5, 0.5, 1, 1)}).empty());

    // Far out near 1e9 scene units: whatever comes out is finite and within the band.
    const double far = 1e9 / kScale - 10.0;
    auto shifted = [far](PointList p) {
        for (Point& q : p)
            q = {q.x + far, q.y + far};
        return p;
    };
    const std::vector<PointList> far_rooms = {shifted(box(0, 0, 4, 3)), shifted(box(4.2, 0, 8, 3))};
    const PointList far_gross = shifted(gross);
    const WallSegments far_walls = exterior_walls(far_rooms, {far_gross});
    EXPECT_EQ(far_walls.size(), tidy.size()) << describe(far_walls);
    for (const WallSegment& w : far_walls)
        for (const Point& p : w.points)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    expect_inside(far_walls, {far_gross});
    expect_inside(interior_walls(far_rooms), {far_gross});
}

TEST(AutoWallFixtures, ExteriorWallsFollowTheGrossBandAtAnyAngle)
{
    // Two rooms 0.2 m apart inside an outline 0.25 m outside them: the outer walls' centre lines
    // run 0.125 m out and meet at the corners; the wall between the rooms stops at the outer
    // walls' faces (y 0 and 3).
    const std::vector<PointList> rooms = {box(0, 0, 4, 3), box(4.2, 0, 8, 3)};
    const fx::Wall between{{4.1, 0.0}, {4.1, 3.0}, 0.2};
    const std::vector<fx::Wall> frame = {{{-0.125, -0.125}, {8.125, -0.125}, 0.25},
                                         {{-0.125, 3.125}, {8.125, 3.125}, 0.25},
                                         {{-0.125, -0.125}, {-0.125, 3.125}, 0.25},
                                         {{8.125, -0.125}, {8.125, 3.125}, 0.25},
                                         between};
    // The right side leans 8.4 degrees off vertical (x = 8 + y tan 8.4 for the room, 8.25 + y tan
    // 8.4 for the outline): its band is 0.25 cos 8.4 = 0.2473 m across, its centre line
    // x = 8.125 + y tan 8.4 from y = -0.125 to 3.125, 3.25 / cos 8.4 = 3.2853 m long; the top and
    // bottom walls end on it.
    const double t = fx::lean_8_4();
    const std::vector<PointList> lean_rooms = {box(0, 0, 4, 3), {{4.2, 0}, {8, 0}, {8 + 3 * t, 3}, {4.2, 3}}};
    const PointList lean_gross = {
        {-0.25, -0.25}, {8.25 - 0.25 * t, -0.25}, {8.25 + 3.25 * t, 3.25}, {-0.25, 3.25}};
    const std::vector<fx::Wall> lean = {{{-0.125, -0.125}, {8.125 - 0.125 * t, -0.125}, 0.25},
                                        {{-0.125, 3.125}, {8.125 + 3.125 * t, 3.125}, 0.25},
                                        {{-0.125, -0.125}, {-0.125, 3.125}, 0.25},
                                        {{8.125 - 0.125 * t, -0.125}, {8.125 + 3.125 * t, 3.125}, 0.2473},
                                        between};
    struct Case
    {
        const char* name;
        std::vector<PointList> rooms;
        std::vector<PointList> gross;
        std::vector<fx::Wall> walls;
    };
    const std::vector<Case> cases = {
        {"frame", rooms, {box(-0.25, -0.25, 8.25, 3.25)}, frame},
        {"side 8.4 degrees off vertical", lean_rooms, {lean_gross}, lean},
        // Rooms 0.02 m apart: below the narrowest wall, so only the outer walls.
        {"gap under the minimum width",
         {box(0, 0, 4, 3), box(4.02, 0, 8, 3)},
         {box(-0.25, -0.25, 8.25, 3.25)},
         {frame[0], frame[1], frame[2], frame[3]}},
        // Two rows of rooms in an L-shaped outline whose step stands 0.05 m further out than the
        // 0.2 m gap between the rows' top rooms: the band above the lower-left rooms is one 0.25 m
        // wall, not a 0.2 m wall with a 0.05 m one lying along it. The gap's 0.2 m wall begins on
        // the step's centre line, where the 0.25 m wall on its left ends.
        {"outer band deeper than the gap beside it",
         {box(0, 0, 4, 3), box(4.2, 0, 8, 3), box(0, 3.2, 3, 6), box(3.2, 3.2, 8, 6), box(5, 6.2, 8, 8)},
         {{{-0.25, -0.25}, {8.25, -0.25}, {8.25, 8.25}, {4.75, 8.25}, {4.75, 6.25}, {-0.25, 6.25}}},
         {{{-0.125, -0.125}, {8.125, -0.125}, 0.25},
          {{-0.125, -0.125}, {-0.125, 6.125}, 0.25},
          {{8.125, -0.125}, {8.125, 8.125}, 0.25},
          {{4.1, 0}, {4.1, 3}, 0.2},
          {{0, 3.1}, {8, 3.1}, 0.2},
          {{3.1, 3.2}, {3.1, 6}, 0.2},
          {{-0.125, 6.125}, {4.875, 6.125}, 0.25},
          {{4.875, 6.1}, {8, 6.1}, 0.2},
          {{4.875, 6.125}, {4.875, 8.125}, 0.25},
          {{4.875, 8.125}, {8.125, 8.125}, 0.25}}},
        // Without the outline only the gap between the rooms is closed.
        {"no gross area", rooms, {}, {{{4.1, 3.0}, {4.1, 0.0}, 0.2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_walls(exterior_walls(c.rooms, c.gross), c.walls);
    }
}

// Floors inside one Gross Area each, with the walls worked out by hand for them.
struct ExteriorCase
{
    const char* name;
    std::vector<PointList> rooms;
    PointList gross;
    std::vector<fx::Wall> walls;
};

void expect_exterior_cases(const std::vector<ExteriorCase>& cases, double scale = kScale)
{
    for (const ExteriorCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_walls(exterior_walls(c.rooms, {c.gross}, scale), c.walls, scale);
    }
}

TEST(AutoWallFixtures, ExteriorWallsStayInTheBandOutOfRoomsAndOnePerBand)
{
    const PointList gross = box(-0.25, -0.25, 8.25, 3.25);
    const std::vector<fx::Wall> sides = {{{-0.125, -0.125}, {8.125, -0.125}, 0.25},
                                         {{-0.125, -0.125}, {-0.125, 3.125}, 0.25},
                                         {{8.125, -0.125}, {8.125, 3.125}, 0.25},
                                         {{4.1, 0.0}, {4.1, 3.0}, 0.2}};
    const std::vector<ExteriorCase> cases = {
        // A porch 1 m wide reaches the outline and cuts the upper band in two. The two pieces, of one
        // width on one line and 1 m apart, look like a wall with a doorway to the merge, but the wall
        // closing it would run through the porch: each stops at the porch's face.
        {"room reaching the outline across the band",
         {box(0, 0, 4, 3), box(4.2, 0, 8, 3), box(1.5, 3, 2.5, 3.25)},
         gross,
         {sides[0], sides[1], sides[2], sides[3],
          {{-0.125, 3.125}, {1.5, 3.125}, 0.25},
          {{2.5, 3.125}, {8.125, 3.125}, 0.25}}},
        // The outline steps 0.3 m down at x 4.1, between two rooms 0.3 m apart: the band between
        // them is cut at the step into strips of 0.1 m and 0.2 m lying side by side. They are one
        // wall of 0.3 m, from the right room's upper wall to the lower wall's face.
        {"outline step in line with the gap between two rooms",
         {box(0, 0, 4, 3), box(4.3, 0.3, 8, 3)},
         {{-0.1, -0.1}, {4.1, -0.1}, {4.1, 0.2}, {8.1, 0.2}, {8.1, 3.1}, {-0.1, 3.1}},
         {{{-0.05, -0.05}, {4.05, -0.05}, 0.1},
          {{-0.05, -0.05}, {-0.05, 3.05}, 0.1},
          {{4.05, 0.25}, {8.05, 0.25}, 0.1},
          {{8.05, 0.25}, {8.05, 3.05}, 0.1},
          {{-0.05, 3.05}, {8.05, 3.05}, 0.1},
          {{4.15, 0.25}, {4.15, 3.0}, 0.3}}},
    };
    expect_exterior_cases(cases);

    // A notch 0.5 m wide in the outline's upper side, the room going round it: the upper band's two
    // pieces are again 0.5 m apart on one line, and the wall bridging them would run over the notch,
    // outside the outline. Both stop at the notch's sides, and no footprint reaches over it.
    const std::vector<PointList> notched_room = {
        {{0, 0}, {8, 0}, {8, 3}, {4.5, 3}, {4.5, 2.5}, {3.5, 2.5}, {3.5, 3}, {0, 3}}};
    const PointList notched = {{-0.25, -0.25}, {8.25, -0.25}, {8.25, 3.25}, {4.25, 3.25},
                               {4.25, 2.75},   {3.75, 2.75},   {3.75, 3.25}, {-0.25, 3.25}};
    const WallSegments walls = exterior_walls(notched_room, {notched});
    expect_inside(walls, {notched});
    int upper = 0;
    for (const WallSegment& w : walls) {
        const Point a{w.points.front().x / kScale, w.points.front().y / kScale};
        const Point b{w.points.back().x / kScale, w.points.back().y / kScale};
        if (std::abs(a.y - 3.125) > kPointTolM || std::abs(b.y - 3.125) > kPointTolM)
            continue;
        ++upper;
        const double inner = std::min(a.x, b.x) < 4.0 ? std::max(a.x, b.x) : std::min(a.x, b.x);
        EXPECT_NEAR(std::abs(inner - 4.0), 0.25, kPointTolM) << describe({w});
    }
    EXPECT_EQ(upper, 2) << describe(walls);
}

TEST(AutoWallFixtures, ExteriorBandAlongASlantedSideIsOneWallOfItsWidth)
{
    // A corner cut by a side leaning 45 or 30 degrees, as a fireplace cuts one, in an outline
    // 0.25 m outside the upright sides and 0.35 m outside the slanted one (wall_fixtures.h works
    // out the crossings): the slanted band is one wall of 0.35 m between the crossings of its centre
    // line with the upright walls'. Those, narrower, run from the room's corners (b, 0) and (0, a),
    // where the slanted wall's face begins, round the room.
    struct Case
    {
        const char* name;
        double degrees;
        double b;
    };
    const std::vector<Case> cases = {{"45 degrees", 45.0, 1.0}, {"30 degrees", 30.0, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fx::SlantedCorner corner = fx::slanted_corner(c.degrees, c.b, 0.25);
        const double a = corner.a, b = corner.b, h = corner.h, e = 4.0 + h / 2.0;
        const WallSegments walls = exterior_walls({corner.room}, {corner.gross});
        SCOPED_TRACE("found:\n" + describe(walls));
        ASSERT_EQ(walls.size(), 5u);
        const std::vector<fx::Wall> exact = {{corner.left, corner.top, 0.35},
                                             {{e, -h / 2}, {e, 3 + h / 2}, h},
                                             {{-h / 2, 3 + h / 2}, {e, 3 + h / 2}, h}};
        for (const fx::Wall& w : exact)
            EXPECT_EQ(std::count_if(walls.begin(), walls.end(),
                                    [&w](const WallSegment& found) { return same_wall(found, w, kScale); }),
                      1)
                << "w=" << w.width_m << " from (" << w.a.x << ", " << w.a.y << ") to (" << w.b.x << ", "
                << w.b.y << ")";
        // The upper wall from (b, 0)'s line and the left one from (0, a)'s, as far as the junction
        // passes may move an end where walls of two widths meet.
        const double junction = room_wall_tolerance(kScale) / kScale;
        int upright = 0;
        for (const WallSegment& w : walls) {
            if (w.points.size() != 2 || std::abs(w.footprint_m - h) > kWidthTolM)
                continue;
            const Point p{w.points[0].x / kScale, w.points[0].y / kScale};
            const Point q{w.points[1].x / kScale, w.points[1].y / kScale};
            if (std::abs(p.y + h / 2) <= kPointTolM && std::abs(q.y + h / 2) <= kPointTolM) {
                ++upright;
                EXPECT_NEAR(std::max(p.x, q.x), e, kPointTolM);
                EXPECT_NEAR(std::min(p.x, q.x), b, junction);
            } else if (std::abs(p.x + h / 2) <= kPointTolM && std::abs(q.x + h / 2) <= kPointTolM) {
                ++upright;
                EXPECT_NEAR(std::max(p.y, q.y), 3 + h / 2, kPointTolM);
                EXPECT_NEAR(std::min(p.y, q.y), a, junction);
            }
        }
        EXPECT_EQ(upright, 2);
    }
}

TEST(AutoWallFixtures, ExteriorWallEndsStayInTheBandsTheyMeet)
{
    // Pieces of one free space, as the exterior road cuts them: a 0.35 m band A ending against a
    // short 0.1 m band C, and beyond C, past a 0.05 m room, a long 0.15 m band B that A's centre line
    // crosses within the reach of A's end. A ends on the line of C, the wall its band meets; it is
    // not carried over C and the room to B's face, which would make it 0.1 m longer than its band
    // and lay it over C. B runs on whole; C is what A's footprint leaves of it, from A's face
    // (y 2.15) less the cut's margin, the lesser width's tolerance (3 units), up to its end at y 2.3.
    // Whole or turned 45 degrees, as a fireplace's slanted wall meets the walls beside it.
    const double margin = 0.35 * 3.0 / kScale;
    const std::vector<fx::Wall> upright = {{{-2.0, 1.975}, {0.45, 1.975}, 0.35},
                                           {{0.625, 0.0}, {0.625, 4.0}, 0.15},
                                           {{0.45, 2.15 + margin}, {0.45, 2.3}, 0.1}};
    for (const double degrees : {0.0, 45.0}) {
        SCOPED_TRACE(degrees);
        const double a = degrees * std::numbers::pi / 180.0;
        auto turned = [a](Point p) {
            return Point{p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)};
        };
        std::vector<Measurement> footprints;
        for (const PointList& band :
             {box(-2.0, 1.8, 0.4, 2.15), box(0.4, 1.95, 0.5, 2.3), box(0.55, 0.0, 0.7, 4.0)}) {
            Measurement m;
            m.id = -1 - static_cast<int>(footprints.size());
            m.typ = QStringLiteral("Area");
            for (const Point& p : band)
                m.points.push_back(turned(p));
            m.points = fx::scaled(m.points);
            footprints.push_back(std::move(m));
        }
        std::vector<fx::Wall> walls = upright;
        for (fx::Wall& w : walls) {
            w.a = turned(w.a);
            w.b = turned(w.b);
        }
        expect_walls(wall_segments_from_footprints(footprints, kScale, {}, nullptr, true), walls);
    }
}

TEST(AutoWallFixtures, CornerJoinsStayInTheBandsTheyMeet)
{
    // Two pieces of free space of one width, 0.113 m, that do not meet: a band S along a room's
    // lower side and, below it past another room, a band W running down from 0.387 m lower, whose
    // centre line crosses S's 0.3 m before S's end. Joining them at that crossing would cut S back
    // off 0.3 m of its own band and carry W up 0.444 m over the room between: each stays whole, as
    // its band has it.
    std::vector<Measurement> footprints;
    for (const PointList& band : {box(0.0, 2.0, 1.0, 2.113), box(0.6435, 2.5, 0.7565, 4.0)}) {
        Measurement m;
        m.id = -1 - static_cast<int>(footprints.size());
        m.typ = QStringLiteral("Area");
        m.points = fx::scaled(band);
        footprints.push_back(std::move(m));
    }
    expect_walls(wall_segments_from_footprints(footprints, kScale, {}, nullptr, true),
                 {{{0.0, 2.0565}, {1.0, 2.0565}, 0.113}, {{0.7, 2.5}, {0.7, 4.0}, 0.113}});
}

TEST(AutoWallFixtures, OuterWallsOfTwoWidthsMeetOnTheirCentreLines)
{
    // At 1/4" = 1'-0", a room whose outline lies 0.133 m outside it on the left and upper sides and
    // 0.075 m on the others, as a house's side walls stand thicker than its gable walls: each
    // corner of the band, the two square corners of a 0.133 m and a 0.075 m wall among them, joins
    // the walls on the crossing of their centre lines. The narrower is not cut back to the wider's
    // face.
    const std::vector<ExteriorCase> cases = {
        {"walls of 0.133 m and 0.075 m round a room",
         {box(0, 0, 3, 2)},
         box(-0.133, -0.075, 3.075, 2.133),
         {{{-0.0665, -0.0375}, {-0.0665, 2.0665}, 0.133},
          {{-0.0665, 2.0665}, {3.0375, 2.0665}, 0.133},
          {{3.0375, -0.0375}, {3.0375, 2.0665}, 0.075},
          {{-0.0665, -0.0375}, {3.0375, -0.0375}, 0.075}}},
        // A room whose right side leans 7.1 degrees, from (3, 0) to (3.25, 2), the outline 0.113 m
        // outside it but 0.075 m beside that side: the leaning wall meets the upper and lower walls
        // at 83 degrees, still a corner of the outline, and runs to their centre lines as they run
        // to its own.
        {"a leaning 0.075 m wall between walls of 0.113 m",
         {{{0, 0}, {3, 0}, {3.25, 2}, {0, 2}}},
         {{-0.113, -0.113}, {3.06146, -0.113}, {3.33971, 2.113}, {-0.113, 2.113}},
         {{{-0.0565, -0.0565}, {3.03073, -0.0565}, 0.113},
          {{-0.0565, 2.0565}, {3.29485, 2.0565}, 0.113},
          {{-0.0565, -0.0565}, {-0.0565, 2.0565}, 0.113},
          {{3.03073, -0.0565}, {3.29485, 2.0565}, 0.075}}},
    };
    expect_exterior_cases(cases, kQuarterInch);
}

TEST(AutoWallFixtures, CornerJoinsKeepTheCornersAndWallPiecesThereAre)
{
    // Walls as the exterior road has them before its last corner joins, and a 0.128 m wall B
    // rising from y 0.07 whose line the others' meet 0.65 m and 0.74 m on: close enough for a
    // join, were the ends free.
    auto wall = [](Point a, Point b, double width, int source) {
        WallSegment w;
        w.points = fx::scaled({a, b});
        w.footprint_m = width;
        w.source_id = source;
        return w;
    };
    const WallSegment b = wall({3.9, 0.07}, {3.9, 4.0}, 0.128, 2);
    const fx::Wall b_wall{{3.9, 0.07}, {3.9, 4.0}, 0.128};
    struct Case
    {
        const char* name;
        WallSegments walls;
        bool in_free_space;
        std::vector<fx::Wall> expected;
    };
    const std::vector<Case> cases = {
        // The rest of a wall A beside the piece of it a sliver widened to 0.158 m: carried on to
        // B's line it would lie along that piece for 0.65 m.
        {"rest of a wall beside its widened piece",
         {wall({0, 0}, {3.25, 0}, 0.128, 1), wall({3.25, 0.015}, {3.9, 0.015}, 0.158, 1), b},
         true,
         {{{0, 0}, {3.25, 0}, 0.128}, {{3.25, 0.015}, {3.9, 0.015}, 0.158}, b_wall}},
        // A wall A ending on the corner it makes with a 0.175 m wall C: carried on to B's line over
        // ground that is not free space, it would leave that corner.
        {"end on a corner already",
         {wall({0, 0}, {3.16, 0}, 0.128, 1), wall({3.16, -4.0}, {3.16, 0}, 0.175, 3), b},
         false,
         {{{0, 0}, {3.16, 0}, 0.128}, {{3.16, -4.0}, {3.16, 0}, 0.175}, b_wall}},
        // A corner's leftover read as a 0.125 m piece S of its own (x 2.382..2.517) in line with
        // the band's 0.156 m wall A, which ends where S starts, and a 0.124 m wall C stopped at A's
        // face 0.453 m before S's start: joining S and C would carry S back 0.453 m along A, the
        // two lying on each other. S keeps its end and C stays at A's face.
        {"leftover piece in line with another wall",
         {wall({0, 0}, {2.382, 0}, 0.156, 1), wall({2.382, 0}, {2.517, 0}, 0.125, 4),
          wall({1.929, 0.078}, {1.929, 3.6}, 0.124, 5)},
         true,
         {{{0, 0}, {2.382, 0}, 0.156}, {{2.382, 0}, {2.517, 0}, 0.125}, {{1.929, 0.078}, {1.929, 3.6}, 0.124}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool free = c.in_free_space;
        const JunctionReach reach = [free](const WallSegment&, const WallSegment&, const Point&, const Point&) {
            return free;
        };
        expect_walls(join_room_wall_corners(c.walls, kScale, room_wall_tolerance(kScale), reach), c.expected);
    }
}

TEST(AutoWallFixtures, ExteriorCornerJoinsStayInTheBandsTheyMeet)
{
    // At 1/4" = 1'-0", the pieces the exterior road cuts where a fireplace's 45 degree wall stands
    // between two outer walls of 0.113 m: the band A under a room (y -0.113..0, up to x 0.36, where
    // the outline turns 45 degrees), the slanted band F of 0.348 m between x + y = 0.36 and
    // x + y = 0.852, cut off at x - y = -0.36 and 0.5, and the upright band W (x 0..0.113) from F's
    // cut down to y 2. W's and A's centre lines cross at (0.0565, -0.0565), within a corner join's
    // reach of both ends, but W would reach it out over the earth beyond the outline's 45 degree
    // side and back in across F's band: they are no corner. A keeps its band;
    // W's end meets F's centre line (x + y = 0.606) at y 0.5495, and W stops where F's footprint
    // leaves its band, 0.0565 further on, plus the conflict's margin (0.00875 m).
    const double margin = 0.35 * 0.025;
    const std::vector<fx::Wall> walls = {{{-1.5, -0.0565}, {0.36, -0.0565}, 0.113},
                                         {{0.0565, 0.5495}, {0.553, 0.053}, 0.348},
                                         {{0.0565, 0.5495 + 0.0565 + margin}, {0.0565, 2.0}, 0.113}};
    std::vector<Measurement> footprints;
    for (const PointList& band :
         {box(-1.5, -0.113, 0.36, 0.0), PointList{{0.0, 0.36}, {0.43, -0.07}, {0.676, 0.176}, {0.246, 0.606}},
          PointList{{0.0, 0.36}, {0.113, 0.473}, {0.113, 2.0}, {0.0, 2.0}}}) {
        Measurement m;
        m.id = -1 - static_cast<int>(footprints.size());
        m.typ = QStringLiteral("Area");
        m.points = fx::scaled(band, kQuarterInch);
        footprints.push_back(std::move(m));
    }
    // The outline turns 45 degrees at (0.36, 0) and (0, 0.36): beyond it lies the earth, which no
    // piece covers.
    expect_walls(wall_segments_from_footprints(footprints, kQuarterInch, {}, nullptr, true), walls, kQuarterInch);
}

TEST(AutoWallFixtures, ExteriorBandAlongALeaningSideKeepsItsDepth)
{
    // At 1/4" = 1'-0", the piece of an outer band 0.075 m deep along a room's side leaning 7.3
    // degrees (from the room's corner (0, 0) to (0.23571, -1.84506), broken at (0.11786, -0.92253)),
    // the outline's side from (0.06231, 0.11379) to (0.31157, -1.84506), as the exterior road cuts it:
    // at its foot it takes in the corner's share down to the outline's lower side (y 0.11379), the
    // room's side carried on to y 0.07518 and then x = 0; at its head a sliver of the band it meets.
    // Simplified, its inner side runs from the head's tip to (0, 0.11379), 0.4 degrees off the
    // room's side. Still one wall along the outline's side, as deep as the band is from it to the
    // room's side's furthest corner (0.07575 m at (-0.00914, 0.07518)), on the line midway between,
    // from the outline's lower side to the head's edge from (0.31157, -1.84506) to the tip.
    const fx::Wall wall{{0.02413, 0.11379}, {0.27400, -1.84984}, 0.07575};
    Measurement m;
    m.id = -1;
    m.typ = QStringLiteral("Area");
    m.points = fx::scaled({{0.31157, -1.84506},
                           {0.23707, -1.85454},
                           {0.23571, -1.84506},
                           {0.11786, -0.92253},
                           {0.0, 0.00373},
                           {-0.00914, 0.07518},
                           {0.0, 0.07637},
                           {0.0, 0.11379},
                           {0.06231, 0.11379}},
                          kQuarterInch);
    expect_walls(wall_segments_from_footprint_area(m, kQuarterInch), {wall}, kQuarterInch);
}

TEST(AutoWallFixtures, ThinWallsOfTheBandAreWallsOfTheirOwn)
{
    // At 1/4" = 1'-0", where walls of a few centimetres are drawn as such: a partition, trims. Each
    // band gets one wall of its own width however thin, down to the narrowest wall (0.03 m).
    const std::vector<ExteriorCase> cases = {
        // A pantry and the kitchen going round it, meeting on the line of the pantry's door
        // (x + y = 1.25): a 0.04 m partition between them east of the pantry, from the upper wall's
        // face to the door, and a 0.04 m wall south of it, from the left wall's face to the door.
        // The outline lies 0.13 m outside the rooms; the outer walls meet at the corners of their
        // centre lines.
        {"partition and wall of 0.04 m either side of a door",
         {{{0, 0}, {1, 0}, {1, 0.25}, {0.6, 0.65}, {0, 0.65}},
          {{1.04, 0}, {3, 0}, {3, 1.5}, {0, 1.5}, {0, 0.69}, {0.56, 0.69}, {1.04, 0.21}}},
         box(-0.13, -0.13, 3.13, 1.63),
         {{{-0.065, -0.065}, {3.065, -0.065}, 0.13},
          {{-0.065, 1.565}, {3.065, 1.565}, 0.13},
          {{-0.065, -0.065}, {-0.065, 1.565}, 0.13},
          {{3.065, -0.065}, {3.065, 1.565}, 0.13},
          {{1.02, 0}, {1.02, 0.23}, 0.04},
          {{0, 0.67}, {0.58, 0.67}, 0.04}}},
        // Two doors drawn on an elevation, the outline over their trims and standing on their sill:
        // trims of 0.052 m on the left, 0.054 m over the doors and 0.0315 m on the right, and a
        // 0.37 m pier between the doors, which stops at the upper trim's face.
        {"trims around two doors",
         {box(0, 0, 1, 0.8), box(1.37, 0, 2.4, 0.8)},
         box(-0.052, -0.054, 2.4315, 0.8),
         {{{-0.026, -0.027}, {2.41575, -0.027}, 0.054},
          {{-0.026, -0.027}, {-0.026, 0.8}, 0.052},
          {{2.41575, -0.027}, {2.41575, 0.8}, 0.0315},
          {{1.185, 0}, {1.185, 0.8}, 0.37}}},
    };
    expect_exterior_cases(cases, kQuarterInch);

    // A thin band beside more free space is no wall of its own: the outline steps 0.05 m into the
    // 0.3 m gap between two rooms, and the strips of 0.05 m and 0.25 m either side of the step
    // are still one 0.3 m wall, with no 0.05 m wall lying along it.
    const WallSegments stepped =
        exterior_walls({box(0, 0, 4, 3), box(4.3, 0.3, 8, 3)},
                       {{{-0.1, -0.1}, {4.05, -0.1}, {4.05, 0.2}, {8.1, 0.2}, {8.1, 3.1}, {-0.1, 3.1}}},
                       kQuarterInch);
    std::vector<double> widths;
    for (const WallSegment& w : stepped)
        widths.push_back(std::round(w.footprint_m * 1000.0) / 1000.0);
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<double>{0.1, 0.1, 0.1, 0.1, 0.1, 0.3})) << describe(stepped, kQuarterInch);
}

TEST(AutoWallFixtures, WallPastSeveralDoorRecessesIsOneWallPerStretch)
{
    // Two rooms 0.1 m apart in an outline 0.1 m outside them, the upper one with three door recesses
    // 0.9 m wide and 0.12 m deep in its lower side: over each recess the band between the rooms is
    // 0.22 m deep, one wall of that width, and the 0.1 m wall runs on between and beside them. No
    // 0.12 m wall lies along a recess beside the 0.1 m one, at the first recess or at a later one.
    PointList upper = {{0, 3.1}};
    for (const double x : {1.0, 3.5, 6.0})
        upper.insert(upper.end(), {{x, 3.1}, {x, 3.22}, {x + 0.9, 3.22}, {x + 0.9, 3.1}});
    upper.insert(upper.end(), {{8, 3.1}, {8, 6}, {0, 6}});
    const std::vector<ExteriorCase> cases = {
        {"three door recesses over the band between two rooms",
         {box(0, 0, 8, 3), upper},
         box(-0.1, -0.1, 8.1, 6.1),
         {{{-0.05, -0.05}, {-0.05, 6.05}, 0.1},
          {{8.05, -0.05}, {8.05, 6.05}, 0.1},
          {{-0.05, -0.05}, {8.05, -0.05}, 0.1},
          {{-0.05, 6.05}, {8.05, 6.05}, 0.1},
          {{0, 3.05}, {1, 3.05}, 0.1},
          {{1, 3.11}, {1.9, 3.11}, 0.22},
          {{1.9, 3.05}, {3.5, 3.05}, 0.1},
          {{3.5, 3.11}, {4.4, 3.11}, 0.22},
          {{4.4, 3.05}, {6, 3.05}, 0.1},
          {{6, 3.11}, {6.9, 3.11}, 0.22},
          {{6.9, 3.05}, {8, 3.05}, 0.1}}},
    };
    expect_exterior_cases(cases, kQuarterInch);
}

TEST(AutoWallFixtures, DoorRecessesAsDeepAsTheOuterBandAreWallsOfTheirOwnStretch)
{
    // A room of 4 m by 3 m in an outline d outside it all round, with two door recesses 0.9 m wide
    // and d deep in its lower side (x 0.8..1.7 and 2.3..3.2), 0.6 m apart: the lower band is d deep
    // but 2 d over each recess. One wall per stretch of it: d wide from the corner's centre to the
    // first recess, between the recesses and from the second to the other corner, and 2 d wide over
    // each recess on the band's middle (y 0), from side to side of the recess. Strips of one width
    // lying side by side are not one wall of another width, and the wall between the recesses is
    // not lost to the room that parts them. The side walls and the upper wall meet on the corners'
    // centres.
    auto floor = [](const char* name, double d) {
        const double c = d / 2.0;
        return ExteriorCase{name,
                            {{{0, 0}, {0.8, 0}, {0.8, d}, {1.7, d}, {1.7, 0}, {2.3, 0}, {2.3, d}, {3.2, d},
                              {3.2, 0}, {4, 0}, {4, 3}, {0, 3}}},
                            box(-d, -d, 4 + d, 3 + d),
                            {{{-c, -c}, {0.8, -c}, d},
                             {{0.8, 0}, {1.7, 0}, 2 * d},
                             {{1.7, -c}, {2.3, -c}, d},
                             {{2.3, 0}, {3.2, 0}, 2 * d},
                             {{3.2, -c}, {4 + c, -c}, d},
                             {{-c, -c}, {-c, 3 + c}, d},
                             {{4 + c, -c}, {4 + c, 3 + c}, d},
                             {{-c, 3 + c}, {4 + c, 3 + c}, d}}};
    };
    const std::vector<ExteriorCase> cases = {floor("band of 0.10 m", 0.10), floor("band of 0.12 m", 0.12),
                                             floor("band of 0.15 m", 0.15), floor("band of 0.20 m", 0.20)};
    expect_exterior_cases(cases);
    expect_exterior_cases(cases, kQuarterInch);
}

// Walls as the exterior road leaves them before one of its last passes, and those that pass keeps.
struct WallPassCase
{
    const char* name;
    std::vector<fx::Wall> given;
    std::vector<fx::Wall> kept;
};

WallSegments scene_walls(const std::vector<fx::Wall>& walls)
{
    WallSegments out;
    for (const fx::Wall& w : walls) {
        WallSegment s;
        s.points = {{w.a.x * kScale, w.a.y * kScale}, {w.b.x * kScale, w.b.y * kScale}};
        s.footprint_m = w.width_m;
        out.push_back(std::move(s));
    }
    return out;
}

TEST(AutoWallFixtures, WallLyingWithinAnotherIsDropped)
{
    // Walls as the exterior road leaves them before its last pass, and those that stay: a wall whose
    // footprint lies within another's (grown by the junction tolerance), its centre line in that
    // footprint, is the same wall twice; walls beside each other or meeting end to end are not.
    const fx::Wall long_wall{{0, 0}, {4, 0}, 0.2};
    const std::vector<WallPassCase> cases = {
        {"a short piece left at a junction inside the wall's band",
         {long_wall, {{1, 0.03}, {1.3, 0.03}, 0.12}},
         {long_wall}},
        {"a wider piece on the line of a longer wall, within its footprint and the tolerance",
         {{{0, 0}, {0.37, 0}, 0.15}, {{0.02, 0}, {0.3, 0}, 0.19}},
         {{{0, 0}, {0.37, 0}, 0.15}}},
        {"the same wall twice, once a little narrower: the narrower goes",
         {{{0, 0.01}, {2, 0.01}, 0.19}, {{0, 0}, {2, 0}, 0.2}},
         {{{0, 0}, {2, 0}, 0.2}}},
        {"side by side, footprint against footprint",
         {long_wall, {{0, 0.16}, {4, 0.16}, 0.12}},
         {long_wall, {{0, 0.16}, {4, 0.16}, 0.12}}},
        {"a thin wall along the face of a wider one",
         {long_wall, {{1, 0.12}, {2, 0.12}, 0.04}},
         {long_wall, {{1, 0.12}, {2, 0.12}, 0.04}}},
        {"a wall running on past the other's end into the junction",
         {{{0, 0}, {4, 0}, 0.25}, {{3.875, 0.025}, {7, 0.025}, 0.2}},
         {{{0, 0}, {4, 0}, 0.25}, {{3.875, 0.025}, {7, 0.025}, 0.2}}},
        {"a piece crossing the wall",
         {long_wall, {{2, -0.05}, {2, 0.05}, 0.1}},
         {long_wall, {{2, -0.05}, {2, 0.05}, 0.1}}},
    };
    for (const WallPassCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_walls(without_walls_lying_within_others(scene_walls(c.given), kScale), c.kept);
    }
}

TEST(AutoWallFixtures, WallLyingOnAnotherKeepsOnlyWhatRunsOnPastIt)
{
    // Walls left lying on each other over more than the tolerance: the narrower (then the shorter,
    // then the later) keeps only the stretches past the other's ends that are as long as a wall.
    // Whatever is given, no two walls lie on each other afterwards by the rules the walls walk
    // counts by.
    const fx::Wall long_wall{{0, 0}, {4, 0}, 0.2};
    const std::vector<WallPassCase> cases = {
        {"two pieces of one band staggered across it: the later keeps its end past the other",
         {{{0, 0}, {0.32, 0}, 0.128}, {{0.11, 0.079}, {0.43, 0.079}, 0.128}},
         {{{0, 0}, {0.32, 0}, 0.128}, {{0.32, 0.079}, {0.43, 0.079}, 0.128}}},
        {"a narrower wall running on into the end of a wider one starts at that end",
         {{{0, 0}, {0.9, 0}, 0.312}, {{0.825, -0.06}, {9.75, -0.06}, 0.192}},
         {{{0, 0}, {0.9, 0}, 0.312}, {{0.9, -0.06}, {9.75, -0.06}, 0.192}}},
        {"a wider piece over the middle of a long narrow wall splits it",
         {{{0, 0}, {4, 0}, 0.1}, {{1.5, 0.02}, {2, 0.02}, 0.2}},
         {{{0, 0}, {1.5, 0}, 0.1}, {{2, 0}, {4, 0}, 0.1}, {{1.5, 0.02}, {2, 0.02}, 0.2}}},
        {"two wider pieces over a long narrow wall, the further one first: three stretches stay",
         {{{0, 0}, {4, 0}, 0.1}, {{3, 0.02}, {3.5, 0.02}, 0.2}, {{1, 0.02}, {1.5, 0.02}, 0.2}},
         {{{0, 0}, {1, 0}, 0.1},
          {{1.5, 0}, {3, 0}, 0.1},
          {{3.5, 0}, {4, 0}, 0.1},
          {{3, 0.02}, {3.5, 0.02}, 0.2},
          {{1, 0.02}, {1.5, 0.02}, 0.2}}},
        {"a piece whose stretch past the other's end is shorter than a wall goes",
         {long_wall, {{3.93, 0.03}, {4.05, 0.03}, 0.1}},
         {long_wall}},
        {"side by side, footprint against footprint",
         {long_wall, {{0, 0.16}, {4, 0.16}, 0.12}},
         {long_wall, {{0, 0.16}, {4, 0.16}, 0.12}}},
        {"end to end, over each other by less than the tolerance",
         {{{0, 0}, {2, 0}, 0.2}, {{1.97, 0}, {4, 0}, 0.2}},
         {{{0, 0}, {2, 0}, 0.2}, {{1.97, 0}, {4, 0}, 0.2}}},
        {"a piece crossing the wall",
         {long_wall, {{2, -0.05}, {2, 0.05}, 0.1}},
         {long_wall, {{2, -0.05}, {2, 0.05}, 0.1}}},
        {"a row of staggered pieces, each on the next: the middle one, cut short, then gives way to the last",
         {{{0, 0}, {0.4, 0}, 0.12}, {{0.3, 0.05}, {0.7, 0.05}, 0.12}, {{0.6, 0.1}, {1.0, 0.1}, 0.12}},
         {{{0, 0}, {0.4, 0}, 0.12}, {{0.4, 0.05}, {0.6, 0.05}, 0.12}, {{0.6, 0.1}, {1.0, 0.1}, 0.12}}},
    };
    for (const WallPassCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WallSegments kept = without_walls_lying_on_others(scene_walls(c.given), kScale);
        expect_walls(kept, c.kept);
        std::vector<WallPiece> pieces;
        for (const WallSegment& s : kept)
            pieces.push_back({s.points.front(), s.points.back(), s.footprint_m});
        EXPECT_TRUE(wall_geometry_breaks(pieces, {}, kScale).lying_on.empty());
    }
}

TEST(AutoWallFixtures, ExteriorBandsKeepTheirOwnWidthBesideSidesNearThem)
{
    // At 1/4" = 1'-0", rooms in a row meeting edge to edge, their upper sides and the outline's
    // a few centimetres apart: each piece of the upper band is one wall of its own depth, from the
    // outline's corner or step to the next, however close the sides of the pieces beside it lie.
    // The outline lies 0.13 m outside the rooms elsewhere.
    const fx::Wall lower{{-0.065, -0.065}, {6.065, -0.065}, 0.13};
    const std::vector<ExteriorCase> cases = {
        // The rooms' upper sides 0.02 m apart under a straight outline: a 0.133 m wall over the
        // left room and a 0.113 m one over the right, meeting over the rooms' common side.
        {"rooms' sides 0.02 m apart",
         {box(0, 0, 3, 3), box(3, 0, 6, 3.02)},
         box(-0.13, -0.13, 6.13, 3.133),
         {lower,
          {{-0.065, -0.065}, {-0.065, 3.0665}, 0.13},
          {{6.065, -0.065}, {6.065, 3.0765}, 0.13},
          {{-0.065, 3.0665}, {3, 3.0665}, 0.133},
          {{3, 3.0765}, {6.065, 3.0765}, 0.113}}},
        // Three pieces of 0.113 m, 0.134 m and 0.097 m, each stepping up or down from the one
        // before by a few centimetres: 0.035 m, 0.056 m, 0.113 m, 0.132 m and 0.19 m over the left
        // room's side are all sides of one piece or another.
        {"pieces whose sides lie near each other's",
         {box(0, 0, 2, 3), box(2, 0, 4, 3.056), box(4, 0, 6, 3.035)},
         {{-0.13, -0.13}, {6.13, -0.13}, {6.13, 3.132}, {4, 3.132}, {4, 3.19}, {2, 3.19}, {2, 3.113},
          {-0.13, 3.113}},
         {lower,
          {{-0.065, -0.065}, {-0.065, 3.0565}, 0.13},
          {{6.065, -0.065}, {6.065, 3.0835}, 0.13},
          {{-0.065, 3.0565}, {2, 3.0565}, 0.113},
          {{2, 3.123}, {4, 3.123}, 0.134},
          {{4, 3.0835}, {6.065, 3.0835}, 0.097}}},
    };
    expect_exterior_cases(cases, kQuarterInch);
}

TEST(AutoWallFixtures, WallsBetweenRoomsAreOnePerPairOfRooms)
{
    // At 1/4" = 1'-0": a room on the left, and on the right a small room over a large one, 0.1 m
    // apart; 0.15 m of band between the left room and the two, and an outline 0.12 m outside the
    // rooms, 0.14 m over the small one, whose upper side lies 0.02 m lower. The band between the
    // rooms is two walls, one for each pair of rooms, meeting on the centre line of the 0.1 m wall
    // that parts the two on the right. The upper band is two walls in line, 0.12 m over the left
    // room and 0.14 m over the right, meeting on the centre line of the band between the rooms,
    // which starts at the face of the wider of them, as it would at one wall running on.
    const std::vector<ExteriorCase> cases = {
        {"band beside two rooms parted by a wall",
         {box(0, 0, 2, 3), box(2.15, 0.02, 4, 1.2), box(2.15, 1.3, 4, 3)},
         box(-0.12, -0.12, 4.12, 3.12),
         {{{-0.06, -0.06}, {2.075, -0.06}, 0.12},
          {{2.075, -0.05}, {4.06, -0.05}, 0.14},
          {{-0.06, -0.06}, {-0.06, 3.06}, 0.12},
          {{4.06, -0.05}, {4.06, 3.06}, 0.12},
          {{-0.06, 3.06}, {4.06, 3.06}, 0.12},
          {{2.075, 0.02}, {2.075, 1.25}, 0.15},
          {{2.075, 1.25}, {2.075, 3.0}, 0.15},
          {{2.15, 1.25}, {4.0, 1.25}, 0.1}}},
    };
    expect_exterior_cases(cases, kQuarterInch);
}

TEST(AutoWallFixtures, WallBetweenRoomsEndsInItsBandWhereTheWallItMetYieldsToIt)
{
    // At 1/4" = 1'-0": a 0.15 m band between a room on the left and one on the right runs down to
    // a room below them both, which the left room touches; between the right room and the one
    // below lies a 0.25 m band. The two bands' centre lines cross over the narrower band, whose
    // wall yields to the wider one and stops at its face, less the cut's margin. The wider wall
    // meets nothing there: it is the wall between the right room and the one below, over the
    // stretch where they face each other, not carried on over the other band to its centre line.
    const double margin = 0.35 * 3.0 / kQuarterInch;
    const std::vector<ExteriorCase> cases = {
        {"wider band's wall meeting a narrower band that runs on to the room below",
         {box(0, 0, 2, 4.25), box(2.15, 0, 4, 4), box(0, 4.25, 4, 5.5)},
         box(-0.12, -0.12, 4.12, 5.62),
         {{{-0.06, -0.06}, {4.06, -0.06}, 0.12},
          {{-0.06, -0.06}, {-0.06, 5.56}, 0.12},
          {{4.06, -0.06}, {4.06, 5.56}, 0.12},
          {{-0.06, 5.56}, {4.06, 5.56}, 0.12},
          {{2.075, 0.0}, {2.075, 4.0 - margin}, 0.15},
          {{2.15, 4.125}, {4.0, 4.125}, 0.25}}},
    };
    expect_exterior_cases(cases, kQuarterInch);
}

TEST(AutoWallFixtures, OuterWallsOfUnequalWidthsMeetOnTheCornersCentres)
{
    // At 1/4" = 1'-0": the outline lies 0.2 m above the room and 0.1 m beside and below it. Every
    // outer wall runs from the centre of one corner to the next: the 0.1 m side walls are not cut
    // back to the face of the 0.2 m upper wall but run on to its centre line, as the upper wall runs
    // to theirs.
    const std::vector<ExteriorCase> cases = {
        {"upper band twice as deep as the others",
         {box(0, 0, 4, 3)},
         box(-0.1, -0.2, 4.1, 3.1),
         {{{-0.05, -0.1}, {4.05, -0.1}, 0.2},
          {{-0.05, -0.1}, {-0.05, 3.05}, 0.1},
          {{4.05, -0.1}, {4.05, 3.05}, 0.1},
          {{-0.05, 3.05}, {4.05, 3.05}, 0.1}}},
    };
    expect_exterior_cases(cases, kQuarterInch);
}

TEST(AutoWallFixtures, LargeFloorsKeepEveryBandsWidth)
{
    // At 1/4" = 1'-0", floors whose free space is a little over 80 m^2, more than one grid of the
    // band is worked out over: every band is still one wall of its own depth, from face to face or
    // to the crossing of the outer walls' centre lines, as on a smaller floor.
    const std::vector<ExteriorCase> cases = {
        // Two halls of 25 m by 15 m inside walls 0.6 m thick, a 0.05 m partition between them.
        {"two halls, 80.2 m^2 of free space",
         {box(0, 0, 25, 15), box(25.05, 0, 50, 15)},
         box(-0.6, -0.6, 50.6, 15.6),
         {{{-0.3, -0.3}, {50.3, -0.3}, 0.6},
          {{-0.3, 15.3}, {50.3, 15.3}, 0.6},
          {{-0.3, -0.3}, {-0.3, 15.3}, 0.6},
          {{50.3, -0.3}, {50.3, 15.3}, 0.6},
          {{25.025, 0}, {25.025, 15}, 0.05}}},
        // Ten rooms of 8 m by 6 m in a row inside walls 0.4 m thick, 0.2 m partitions between them
        // but for one of 0.05 m between the fifth and the sixth.
        {"a row of ten rooms, 80.7 m^2 of free space",
         {box(0, 0, 8, 6), box(8.2, 0, 16.2, 6), box(16.4, 0, 24.4, 6), box(24.6, 0, 32.6, 6),
          box(32.8, 0, 40.8, 6), box(40.85, 0, 48.85, 6), box(49.05, 0, 57.05, 6), box(57.25, 0, 65.25, 6),
          box(65.45, 0, 73.45, 6), box(73.65, 0, 81.65, 6)},
         box(-0.4, -0.4, 82.05, 6.4),
         {{{-0.2, -0.2}, {81.85, -0.2}, 0.4},
          {{-0.2, 6.2}, {81.85, 6.2}, 0.4},
          {{-0.2, -0.2}, {-0.2, 6.2}, 0.4},
          {{81.85, -0.2}, {81.85, 6.2}, 0.4},
          {{8.1, 0}, {8.1, 6}, 0.2},
          {{16.3, 0}, {16.3, 6}, 0.2},
          {{24.5, 0}, {24.5, 6}, 0.2},
          {{32.7, 0}, {32.7, 6}, 0.2},
          {{40.825, 0}, {40.825, 6}, 0.05},
          {{48.95, 0}, {48.95, 6}, 0.2},
          {{57.15, 0}, {57.15, 6}, 0.2},
          {{65.35, 0}, {65.35, 6}, 0.2},
          {{73.55, 0}, {73.55, 6}, 0.2}}},
    };
    expect_exterior_cases(cases, kQuarterInch);
}

} // namespace
} // namespace kelvoran::walls
