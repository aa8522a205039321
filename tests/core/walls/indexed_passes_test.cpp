/*
 * Checks that the wall passes give the same records whether neighbours are found through the index
 * or by comparing pairs one by one, and that the helpers which share work among threads run it
 * fully. Seeded random floors go through a table of passes, each run once as it is and once while
 * a PlainNeighbourSearch object is alive, and the two results are compared with ==. That object
 * switches the search for as long as it lives, and plain_neighbour_search() reads the switch. The
 * two threading tests run under both settings and check that work handed to other threads sees the
 * caller's setting, and that exceptions come back to the caller.
 */
#include "kelvoran/walls/footprint_centre_lines.h"
#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/room_gap_walls.h"
#include "kelvoran/walls/wall_junctions.h"
#include "kelvoran/walls/wall_segments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace kelvoran::walls {
namespace {

constexpr double kScale = 48.0; // scene units per metre, about a 1/4" plan

// Moves c to the origin, turns by rad and moves back, so c itself stays put. About the origin, a
// quarter turn takes (1, 0) to (0, 1).
Point turned(const Point& p, const Point& c, double rad)
{
    const double cs = std::cos(rad), sn = std::sin(rad);
    return {c.x + (p.x - c.x) * cs - (p.y - c.y) * sn, c.y + (p.x - c.x) * sn + (p.y - c.y) * cs};
}

// A random floor: rows of rectangles and L-shapes with gaps of 0.10 to 0.30 m, some with a door
// recess, some leaning 0.3 degrees either way, a block turned 30 degrees, one room overlapping its
// neighbour, and user walls in some of the gaps.
struct Floor
{
    std::vector<RoomArea> rooms;
    // User walls, handed to the conflict passes and the whole solver. The list may be empty, as a
    // floor gets one only where kind 5 falls on a room with a right neighbour.
    WallSegments blockers;
};

// Builds the rows upwards in y and the rooms of a row from left to right in x. The number of draws
// from rng depends on columns and rows alone, so one more draw anywhere would change the rest of
// the floor for a given seed.
Floor random_floor(unsigned seed, int columns, int rows)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> size(2.5, 5.0);
    std::uniform_real_distribution<double> gap(0.10, 0.30);
    // Both ends are included: kinds 0 to 5 have a branch below, and 6 to 9 give plain rectangles.
    std::uniform_int_distribution<int> pick(0, 9);
    Floor floor;
    int id = 1;
    double y = 0.0;
    for (int r = 0; r < rows; ++r) {
        // One height for the whole row, so its rooms share their bottom and top lines until a lean
        // turns one of them.
        const double h = size(rng) * kScale;
        double x = 0.0;
        for (int c = 0; c < columns; ++c) {
            const double w = size(rng) * kScale;
            PointList pts;
            const int kind = pick(rng);
            if (kind == 0) {
                // An L: the top right corner cut away.
                pts = {{x, y},    {x + w, y}, {x + w, y + h / 2}, {x + w / 2, y + h / 2}, {x + w / 2, y + h},
                       {x, y + h}};
            } else if (kind == 1) {
                // A door recess 0.9 m wide and 0.1 m deep in the bottom edge.
                const double d = 0.1 * kScale, m = x + w / 2;
                // The recess takes 21.6 units on either side of m. The narrowest room, 2.5 m or
                // 120 units, still keeps 38.4 units of wall at each end.
                pts = {{x, y},
                       {m - 0.45 * kScale, y},
                       {m - 0.45 * kScale, y + d},
                       {m + 0.45 * kScale, y + d},
                       {m + 0.45 * kScale, y},
                       {x + w, y},
                       {x + w, y + h},
                       {x, y + h}};
            } else {
                pts = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            }
            // At 0.3 degrees the side of a 5 m high room shifts by about 13 mm at its ends, so
            // even two neighbours leaning towards each other leave a 0.10 m gap open.
            if (kind == 2 || kind == 3) {
                const Point centre{x + w / 2, y + h / 2};
                const double lean = (kind == 2 ? 0.3 : -0.3) * std::numbers::pi / 180.0;
                for (Point& p : pts)
                    p = turned(p, centre, lean);
            }
            // The further 0.3 m covers the widest gap, so the overlap is at least 0.4 m, and 0.6 m
            // where the gap was 0.10 m. The first room of a row has no left neighbour and stays as
            // it is.
            if (kind == 4 && c > 0) {
                // Reaches 0.4 m into its left neighbour.
                pts[0].x -= 0.4 * kScale + 0.3 * kScale;
                // In the rectangle's point order the first and last points are the two left
                // corners, so the right side keeps its place.
                pts.back().x -= 0.4 * kScale + 0.3 * kScale;
            }
            floor.rooms.push_back({id++, pts, {}});
            const double g = gap(rng) * kScale;
            // The user wall stands on the middle line of the gap to the right, over the middle 60
            // % of the row's height. The last column has no such gap.
            if (kind == 5 && c + 1 < columns) {
                WallSegment user;
                user.points = {{x + w + g / 2, y + 0.2 * h}, {x + w + g / 2, y + 0.8 * h}};
                // Points are in scene units but footprint_m is in metres, so the scaling put into
                // g is taken out again.
                user.footprint_m = g / kScale;
                // id was already raised when the room was added, so the wall beside room 1 gets
                // 10002. The offset keeps these ids clear of the room ids.
                user.source_id = 10000 + id;
                user.existing_wall = true;
                floor.blockers.push_back(user);
            }
            // Steps by the drawn width, not by the changed outline, so a lean or an overlap
            // doesn't push the later rooms along.
            x += w + g;
        }
        y += h + gap(rng) * kScale;
    }
    // A block of four rooms turned 30 degrees, beside the floor.
    const double bx = -30.0 * kScale;
    // The block starts 30 m left of the floor and its far corner, once turned, is still more than
    // 20 m away, so its rooms don't pair with the floor's.
    std::vector<RoomArea> block;
    for (int i = 0; i < 4; ++i) {
        // i % 2 is the column and i / 2, in whole numbers, the row: room 3 starts 4.2 m along and
        // 3.2 m up. Rooms of 4 by 3 m on these steps leave gaps of 0.2 m both ways.
        const double x0 = bx + (i % 2) * (4.2 * kScale), y0 = (i / 2) * (3.2 * kScale);
        block.push_back(
            {id++,
             {{x0, y0}, {x0 + 4 * kScale, y0}, {x0 + 4 * kScale, y0 + 3 * kScale}, {x0, y0 + 3 * kScale}},
             {}});
    }
    for (RoomArea& room : block) {
        // The four rooms turn about one shared point. Turned about their own centres, they would
        // no longer face each other across even gaps.
        for (Point& p : room.points)
            p = turned(p, {bx, 0.0}, std::numbers::pi / 6.0);
        floor.rooms.push_back(room);
    }
    return floor;
}

// Rooms that give no valid polygon are left out, so the result can be shorter than rooms and its
// positions need not match.
std::vector<Shape> shapes_of(const std::vector<RoomArea>& rooms)
{
    std::vector<Shape> out;
    for (const RoomArea& room : rooms)
        if (std::optional<Shape> s = valid_polygon_shape(room.points))
            out.push_back(std::move(*s));
    return out;
}

// Each indexed pass gives, on random floors, exactly what its every-pair search gives.
TEST(IndexedWallPasses, MatchTheirEveryPairSearchOnRandomFloors)
{
    using Pass = std::function<WallSegments(const Floor&)>;
    struct Case
    {
        const char* name;
        // Called twice for a floor, so it builds its records afresh from the floor and keeps
        // nothing between calls.
        Pass pass;
    };
    // The passes before the whole solver take their records from
    // unique_room_wall_segments_from_areas, run under the same setting. A mismatch in the first
    // case can therefore show in the later ones too.
    const std::vector<Case> cases = {
        {"edge pairs, split pool and room test",
         [](const Floor& f) { return unique_room_wall_segments_from_areas(f.rooms, kScale); }},
        {"free-gap filter",
         [](const Floor& f) {
             // Records across the rooms as well as in the gaps.
             WallSegments records = unique_room_wall_segments_from_areas(f.rooms, kScale);
             // Runs from the first corner of one room to the third of the next, which crosses room
             // area that the filter has to deal with.
             for (std::size_t i = 0; i + 1 < f.rooms.size(); i += 3)
                 records.push_back(
                     {{f.rooms[i].points[0], f.rooms[i + 1].points[2]}, 0.2, {}, {}, {}, false});
             return filter_room_wall_segments_to_free_gap(records, shapes_of(f.rooms), kScale);
         }},
        {"overlapping duplicates",
         [](const Floor& f) {
             WallSegments records = unique_room_wall_segments_from_areas(f.rooms, kScale);
             // The size is taken before the loop, since the loop appends: going by records.size()
             // would make copies of the copies.
             const std::size_t n = records.size();
             for (std::size_t i = 0; i < n; i += 2) {
                 WallSegment copy = records[i];
                 for (Point& p : copy.points)
                     p.x += 0.05 * kScale;
                 // Moved 0.05 m along x and made 0.06 m wider, the copy differs from its original
                 // yet still covers most of it.
                 copy.footprint_m += 0.06;
                 records.push_back(copy);
             }
             return remove_overlapping_room_wall_duplicates(records, shapes_of(f.rooms), kScale);
         }},
        {"footprint conflicts with user walls",
         [](const Floor& f) {
             WallSegments records = unique_room_wall_segments_from_areas(f.rooms, kScale);
             const std::size_t n = records.size();
             for (std::size_t i = 0; i < n; i += 3) {
                 WallSegment wider = records[i];
                 wider.footprint_m += 0.1;
                 for (Point& p : wider.points)
                     p.y += 0.03 * kScale;
                 records.push_back(wider);
             }
             return resolve_room_wall_footprint_conflicts(records, kScale, f.blockers);
         }},
        {"footprint conflicts in bands of one width",
         [](const Floor& f) {
             // Forty copies of the floor side by side, every wall 0.2 m and every third one also
             // 0.3 m wide a little aside: bands of hundreds of records of one width.
             const WallSegments base = unique_room_wall_segments_from_areas(f.rooms, kScale);
             // With five columns the floor and its turned block span at most about 59.3 m, so
             // copies set 60 m apart don't touch.
             WallSegments records;
             for (int copy = 0; copy < 40; ++copy) {
                 for (std::size_t i = 0; i < base.size(); ++i) {
                     WallSegment r = base[i];
                     for (Point& p : r.points)
                         p.x += copy * 60.0 * kScale;
                     r.footprint_m = 0.2;
                     // Stores the 0.2 m record by value, so r can be moved and widened below for
                     // the second one.
                     records.push_back(r);
                     if (i % 3 == 0) {
                         for (Point& p : r.points)
                             p.y += 0.04 * kScale;
                         r.footprint_m = 0.3;
                         records.push_back(r);
                     }
                 }
             }
             // The user walls are not shifted with the copies, so they lie among the walls of the
             // first copy.
             return resolve_room_wall_footprint_conflicts(records, kScale, f.blockers);
         }},
        {"snap to crossing centres",
         [](const Floor& f) {
             WallSegments records = unique_room_wall_segments_from_areas(f.rooms, kScale);
             // Shortened, so that ends lie short of the walls they meet.
             for (WallSegment& r : records) {
                 // Both ends are copied because the assignment below replaces the points they come
                 // from. A 4 m wall loses 0.12 m at each end.
                 const Point a = r.points.front(), b = r.points.back();
                 r.points = {{a.x + (b.x - a.x) * 0.03, a.y + (b.y - a.y) * 0.03},
                             {b.x - (b.x - a.x) * 0.03, b.y - (b.y - a.y) * 0.03}};
             }
             return snap_wall_segments_to_crossing_centers(records, kScale);
         }},
        {"T-junction trims",
         [](const Floor& f) {
             WallSegments records = unique_room_wall_segments_from_areas(f.rooms, kScale);
             // Lengthened, so that ends run past the walls they meet.
             for (WallSegment& r : records) {
                 // Here a 4 m wall gains 0.16 m at each end and becomes 4.32 m long.
                 const Point a = r.points.front(), b = r.points.back();
                 r.points = {{a.x - (b.x - a.x) * 0.04, a.y - (b.y - a.y) * 0.04},
                             {b.x + (b.x - a.x) * 0.04, b.y + (b.y - a.y) * 0.04}};
             }
             return trim_wall_segments_at_t_junctions(records, kScale);
         }},
        {"side slivers beside walls and beside the walls their joins leave",
         [](const Floor& f) {
             // Two slivers along each wall's side, one over each half: the second lies beside the
             // rest of the wall that the first one's join leaves.
             WallSegments records = unique_room_wall_segments_from_areas(f.rooms, kScale);
             const std::size_t n = records.size();
             for (std::size_t i = 0; i < n; ++i) {
                 // Copies, not references: the push_back below may move the records to new
                 // storage.
                 const Point a = records[i].points.front(), b = records[i].points.back();
                 const double length = std::hypot(b.x - a.x, b.y - a.y);
                 // Put as a negated comparison so that a NaN length is skipped as well. It also
                 // keeps a zero length from reaching the division below.
                 if (!(length > 0.6 * kScale))
                     continue;
                 const Point u{(b.x - a.x) / length, (b.y - a.y) / length};
                 // Half the wall's width plus half the sliver's, which lays their sides edge to
                 // edge: for a 0.20 m wall, 0.125 m or 6 units.
                 const double off = (records[i].footprint_m + 0.05) / 2.0 * kScale;
                 auto at = [&](double share) {
                     return Point{a.x + u.x * share * length - u.y * off, a.y + u.y * share * length + u.x * off};
                 };
                 // On a 4 m wall the slivers run from 0.2 to 1.8 m and from 2.2 to 3.8 m, so a
                 // piece in the middle stays free between them.
                 for (const auto& [from, to] : {std::pair{0.05, 0.45}, std::pair{0.55, 0.95}}) {
                     WallSegment sliver = records[i];
                     sliver.points = {at(from), at(to)};
                     sliver.footprint_m = 0.05;
                     records.push_back(sliver);
                 }
             }
             return absorb_side_slivers(records, kScale);
         }},
        {"whole solver",
         [](const Floor& f) {
             RoomGapInput in;
             in.rooms = f.rooms;
             in.blockers = f.blockers;
             in.scale = kScale;
             return wall_segments_from_room_area_gaps(in).segments;
         }},
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // Seed 1 gives 4 columns by 4 rows, seed 2 gives 5 by 3 and seed 6 gives 3 by 3.
        const Floor floor =
            random_floor(seed, 3 + static_cast<int>(seed % 3), 3 + static_cast<int>(seed % 2));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
            const WallSegments indexed = c.pass(floor);
            WallSegments plain;
            {
                // Needs its name and its own block: a nameless temporary would end at once, and
                // without the block the setting would reach into the next case's indexed run.
                const PlainNeighbourSearch every_pair;
                // Shows that the switch took effect. Otherwise the indexed search would be
                // compared with itself and pass.
                ASSERT_TRUE(plain_neighbour_search());
                plain = c.pass(floor);
            }
            ASSERT_FALSE(plain_neighbour_search());
            // The floors are made to give walls: an empty pair of results would prove nothing.
            EXPECT_FALSE(indexed.empty());
            EXPECT_EQ(indexed, plain);
        }
    }
}

// Two steps run at once both run, the one beside searching as plainly as the caller; a failure in
// either reaches the caller once both are done.
TEST(IndexedWallPasses, TwoStepsAtOnceRunBothAndCarryThePlainSearch)
{
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain search" : "indexed search");
        // The optional holds the switch for the rest of this round, or leaves it alone, and its
        // end resets the setting before the next round.
        std::optional<PlainNeighbourSearch> every_pair;
        if (plain)
            every_pair.emplace();
        // Both start at the opposite of what is expected, so a step that did not run can't pass by
        // chance.
        bool here_plain = !plain, beside_plain = !plain;
        std::atomic<int> ran{0};
        at_once(
            [&] {
                here_plain = plain_neighbour_search();
                ++ran;
            },
            [&] {
                beside_plain = plain_neighbour_search();
                ++ran;
            });
        EXPECT_EQ(ran.load(), 2);
        EXPECT_EQ(here_plain, plain);
        EXPECT_EQ(beside_plain, plain);
        // Set by the step that does not throw, and read after the exception is caught: it shows
        // that at_once waited for that step before passing the failure on.
        bool here_done = false;
        EXPECT_THROW(at_once([&] { here_done = true; }, [] { throw std::runtime_error("beside failed"); }),
                     std::runtime_error);
        EXPECT_TRUE(here_done);
        bool beside_done = false;
        EXPECT_THROW(at_once([] { throw std::runtime_error("here failed"); }, [&] { beside_done = true; }),
                     std::runtime_error);
        EXPECT_TRUE(beside_done);
        // The setting must also come through the two failures unchanged.
        EXPECT_EQ(plain_neighbour_search(), plain);
    }
}

// Loops inside loops, and loops begun on two threads at once, run every index exactly once on the
// kept threads, each body searching as plainly as its caller; a failure deep inside reaches the
// outer caller, and the threads still serve the loops after it.
TEST(IndexedWallPasses, LoopsInsideLoopsRunEveryIndexOnceAndPassFailuresOut)
{
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain search" : "indexed search");
        std::optional<PlainNeighbourSearch> every_pair;
        if (plain)
            every_pair.emplace();
        constexpr std::size_t kOuter = 6, kInner = 40, kInnermost = 5;
        auto nest = [&](std::vector<std::atomic<int>>& runs, std::atomic<int>& wrong_search) {
            for_each_index(kOuter, [&](std::size_t a) {
                for_each_index(kInner, [&](std::size_t b) {
                    for_each_index(kInnermost, [&](std::size_t c) {
                        // Gives each triple its own slot among the 1200: a = 2, b = 7, c = 3 lands
                        // on (2 * 40 + 7) * 5 + 3 = 438, and the last triple on 1199.
                        ++runs[(a * kInner + b) * kInnermost + c];
                        if (plain_neighbour_search() != plain)
                            ++wrong_search;
                    });
                });
            });
        };
        // The counters start at zero and the vectors get their full size here, since atomics can't
        // be copied or moved by a later resize.
        std::vector<std::atomic<int>> first(kOuter * kInner * kInnermost), second(first.size());
        std::atomic<int> wrong_search{0};
        // The two nests count into vectors of their own but share wrong_search.
        at_once([&] { nest(first, wrong_search); }, [&] { nest(second, wrong_search); });
        for (std::size_t i = 0; i < first.size(); ++i) {
            // Exactly 1 catches an index that was left out as well as one that ran twice.
            EXPECT_EQ(first[i].load(), 1) << i;
            EXPECT_EQ(second[i].load(), 1) << i;
        }
        EXPECT_EQ(wrong_search.load(), 0);

        std::atomic<int> started{0};
        EXPECT_THROW(for_each_index(kOuter,
                                    [&](std::size_t a) {
                                        for_each_index(kInner, [&](std::size_t b) {
                                            ++started;
                                            // One inner body out of 240 throws, and the exception
                                            // has to pass through both loops.
                                            if (a == 2 && b == 7)
                                                throw std::runtime_error("inner body failed");
                                        });
                                    }),
                     std::runtime_error);
        // The exact number is left open, as it depends on how far the other threads got. The
        // throwing body counts itself first.
        EXPECT_GT(started.load(), 0);
        // Fresh counters for a full nest after the failure, which would show threads lost or left
        // busy by the exception.
        std::vector<std::atomic<int>> after(kOuter * kInner * kInnermost);
        nest(after, wrong_search);
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].load(), 1) << i;
        EXPECT_EQ(plain_neighbour_search(), plain);
    }
}

} // namespace
} // namespace kelvoran::walls
