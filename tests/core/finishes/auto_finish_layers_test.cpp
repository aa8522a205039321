// The queue of an automatic finish-layer run at 100 scene units per metre: a 4 x 5 m room with
// 0.2 m walls around it, the repeat test against existing layers, the extension of a part along
// its segment, the room-perimeter lines and the clip back to the rooms.

#include "kelvoran/finishes/auto_finish_layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran::finishes {
namespace {

// One scene unit is one centimetre at this scale. Lengths and offsets in metres are a hundredth of
// the coordinates, so an offset of 0.1 m shows up as 10 units.
constexpr double kScale = 100.0;
const QString kPdf = QStringLiteral("plan.pdf");

// The page is not set. The perimeter test finds these rooms under page 0, so it depends on that
// default.
AutoFinishRoom room(int id, PointList points)
{
    AutoFinishRoom r;
    r.area.id = id;
    r.area.typ = QStringLiteral("Area");
    r.area.pdf_path = kPdf;
    r.area.points = std::move(points);
    return r;
}

// Lists the corners in order round the outline without repeating the first one at the end.
PointList rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Mixes two units: the points are in scene units, while the footprint and the height are in
// metres.
AutoFinishWall wall(int id, PointList points, double footprint_m, double height_m = 2.7)
{
    AutoFinishWall w;
    w.id = id;
    w.pdf = kPdf;
    w.points = std::move(points);
    w.footprint_m = footprint_m;
    w.height_m = height_m;
    return w;
}

// Four walls whose centre lines run `out` units outside the room's outline (0,0)-(400,500),
// each blocked at its ends by the other three.
std::vector<AutoFinishWall> walls_around(double out, double footprint_m)
{
    // With out = 10 and a footprint of 0.2 m, half the footprint is 10 units, so the inner faces
    // lie exactly on the room's outline. Neighbouring walls share their end points, which closes
    // the ring.
    std::vector<AutoFinishWall> walls = {
        wall(11, {{-out, -out}, {400 + out, -out}}, footprint_m),
        wall(12, {{400 + out, -out}, {400 + out, 500 + out}}, footprint_m),
        wall(13, {{400 + out, 500 + out}, {-out, 500 + out}}, footprint_m),
        wall(14, {{-out, 500 + out}, {-out, -out}}, footprint_m),
    };
    // A second pass is needed because a wall can only be given the points of the other three once
    // all four exist.
    for (AutoFinishWall& w : walls) {
        for (const AutoFinishWall& other : walls) {
            if (other.id != w.id)
                w.blocking_walls.push_back(other.points);
        }
    }
    return walls;
}

// How far a straight piece parallel to a side of the rectangle (0,0)-(400,500) lies inside it
// from the nearest parallel side; NaN for a piece that is not parallel to a side.
double line_depth(const PointList& piece)
{
    // A bent or single-point piece gives NaN too, and NaN fails the EXPECT_NEAR checks, so an
    // unexpected shape cannot pass unnoticed.
    if (piece.size() != 2)
        return std::nan("");
    const Point& a = piece.front();
    const Point& b = piece.back();
    // A piece at y = 5 and one at y = 495 both have depth 5, and a piece outside gets a negative
    // depth. Only the distance from the parallel side is measured, not where the piece lies along
    // it.
    if (std::abs(a.y - b.y) < 1e-6)
        return std::min(a.y, 500.0 - a.y);
    if (std::abs(a.x - b.x) < 1e-6)
        return std::min(a.x, 400.0 - a.x);
    return std::nan("");
}

double total_length(const std::vector<AutoFinishPayload>& payloads)
{
    double total = 0.0;
    for (const AutoFinishPayload& p : payloads)
        total += p.length_m;
    return total;
}

// Turns the result of one run into the input of the next, as if its layers had been drawn.
// Segments are always filled in; keys are optional, so that the two ways of spotting a repeat can
// be tested apart.
ExistingFinishLayers existing_of(const std::vector<AutoFinishPayload>& payloads, bool with_keys)
{
    ExistingFinishLayers out;
    for (const AutoFinishPayload& p : payloads) {
        if (with_keys)
            out.keys.insert(finish_layer_segment_key_from_points(p.points, {}));
        // Writing the bound as i + 1 keeps an empty point list from wrapping the unsigned size
        // round.
        for (std::size_t i = 0; i + 1 < p.points.size(); ++i)
            out.segments.emplace_back(p.points[i], p.points[i + 1]);
    }
    return out;
}

// Sets the scale alone; the tests change a copy for a custom offset, a custom height or the net
// basis.
AutoFinishSettings settings()
{
    AutoFinishSettings s;
    s.pxpm = kScale;
    return s;
}

TEST(FinishRepeatShare, TheCoveredShareOfAPieceAlongExistingSegments)
{
    const PointList piece{{0, 0}, {100, 0}};
    // The tolerance passed below is 3 units, so a line at y = 2 counts and one at y = 4 does not.
    // Overlaps must be merged before they are summed: 0 to 50 and 30 to 60 cover 60 of 100,
    // whereas adding them up would give 80.
    const struct
    {
        const char* what;
        std::vector<FinishSegment> existing;
        double share;
    } cases[] = {
        {"the same segment", {{{0, 0}, {100, 0}}}, 1.0},
        {"the same reversed", {{{100, 0}, {0, 0}}}, 1.0},
        {"72 of 100 within the line tolerance", {{{0, 2}, {72, 2}}}, 0.72},
        {"two overlapping pieces count once", {{{0, 0}, {50, 0}}, {{30, 0}, {60, 0}}}, 0.60},
        {"touching pieces unite", {{{0, 0}, {40, 0}}, {{40, 0}, {80, 0}}}, 0.80},
        {"past both ends clamps to the piece", {{{-50, 0}, {150, 0}}}, 1.0},
        {"beyond the line tolerance", {{{0, 4}, {100, 4}}}, 0.0},
        {"15 degrees off", {{{0, 0}, {100, 26.8}}}, 0.0},
        {"a zero-length existing segment", {{{10, 0}, {10, 0}}}, 0.0},
        {"none", {}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(share_along_existing(piece, c.existing, 3.0), c.share, 1e-9) << c.what;
    // Weighted by segment length: a 100 + 300 piece with only its long leg covered.
    const PointList bent{{0, 0}, {100, 0}, {100, 300}};
    // The covered leg is 300 of 400 units, hence 0.75; an average over the two legs would give
    // 0.5.
    EXPECT_NEAR(share_along_existing(bent, {{{100, 0}, {100, 300}}}, 3.0), 0.75, 1e-9);
    // A piece without length has nothing to divide by, and the share is defined as 0.
    EXPECT_EQ(share_along_existing({{5, 5}, {5, 5}}, {{{0, 0}, {10, 0}}}, 3.0), 0.0);
}

TEST(FinishPartExtension, APartGrowsAlongItsSegmentWithinTheSegment)
{
    const Point a{0, 0};
    const Point b{100, 0};
    // The part 20 to 60 with an offset of 10 becomes 10 to 70, while 5 to 98 stops at 0 and 100
    // instead of reaching -5 and 108. Growing also puts the part onto the segment's line, but with
    // an offset of 0 it keeps its own y of 8.
    const struct
    {
        const char* what;
        PointList part;
        double offset;
        PointList expected;
    } cases[] = {
        {"both ends", {{20, 0}, {60, 0}}, 10, {{10, 0}, {70, 0}}},
        {"its own order kept", {{60, 0}, {20, 0}}, 10, {{70, 0}, {10, 0}}},
        {"clamped at the segment ends", {{5, 0}, {98, 0}}, 10, {{0, 0}, {100, 0}}},
        {"a part off the line is projected", {{20, 8}, {60, 8}}, 10, {{10, 0}, {70, 0}}},
        {"offset 0 leaves it", {{20, 8}, {60, 8}}, 0, {{20, 8}, {60, 8}}},
        {"a zero-length part is left", {{20, 0}, {20, 0}}, 10, {{20, 0}, {20, 0}}},
    };
    for (const auto& c : cases) {
        const PointList got = extend_part_along_segment(c.part, a, b, c.offset);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.expected[i].x, 1e-9) << c.what;
            EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-9) << c.what;
        }
    }
    // A segment whose two ends coincide has no direction to grow along, so the part comes back as
    // it was.
    EXPECT_EQ(extend_part_along_segment({{1, 1}, {2, 2}}, a, a, 10), (PointList{{1, 1}, {2, 2}}));
}

TEST(FinishWallQueue, FacePartsOfTheFourWallsLieOnTheRoomOutlineAndARepeatQueuesNothing)
{
    const std::vector<AutoFinishRoom> rooms = {room(1, rect(0, 0, 400, 500))};
    const std::vector<AutoFinishWall> walls = walls_around(10, 0.2);
    const AutoFinishQueue queue = queue_auto_finish_wall_parts(rooms, walls, settings(), {}, {});
    ASSERT_FALSE(queue.payloads.empty());
    // The room's outline is 2 * (4 + 5) = 18 m. The tolerance leaves room for the clip, which lets
    // each end of four pieces reach 2.5 units past a corner, 0.2 m in all.
    EXPECT_NEAR(total_length(queue.payloads), 18.0, 0.3);
    EXPECT_DOUBLE_EQ(queue.first_wall_height_m, 2.7);
    std::set<int> sources;
    for (const AutoFinishPayload& p : queue.payloads) {
        sources.insert(p.source_wall_id);
        EXPECT_EQ(p.room_id, 1);
        EXPECT_EQ(p.target_pdf, kPdf);
        // Without a custom offset the distance from the centre line is half the wall's footprint,
        // here half of 0.2 m.
        EXPECT_DOUBLE_EQ(p.offset_m, 0.1);
        EXPECT_NEAR(p.gross_area, p.length_m * 2.7, 1e-9);
        EXPECT_EQ(p.deducted, 0.0);
        // On the walls' faces, reaching at most the finish clip (2.5 units) past the corners.
        EXPECT_NEAR(line_depth(p.points), 0.0, 1e-6);
        for (const Point& q : p.points)
            EXPECT_GE(std::min({q.x, 400.0 - q.x, q.y, 500.0 - q.y}), -2.5 - 1e-6) << q.x << "," << q.y;
    }
    EXPECT_EQ(sources, (std::set<int>{11, 12, 13, 14}));

    // Against the layers just made: by their segments alone, and by their keys alone.
    EXPECT_TRUE(
        queue_auto_finish_wall_parts(rooms, walls, settings(), existing_of(queue.payloads, false), {}).payloads.empty());
    ExistingFinishLayers keys_only = existing_of(queue.payloads, true);
    // Emptying the segments leaves the keys as the only evidence, so this run shows that a
    // matching key is enough to block a piece.
    keys_only.segments.clear();
    EXPECT_TRUE(queue_auto_finish_wall_parts(rooms, walls, settings(), keys_only, {}).payloads.empty());
}

TEST(FinishWallQueue, WithoutAFootprintOnlyACustomOffsetUsesTheWall)
{
    // The room drawn to the walls' centre lines.
    const std::vector<AutoFinishRoom> rooms = {room(1, rect(0, 0, 400, 500))};
    const std::vector<AutoFinishWall> walls = walls_around(0, 0.0);
    // With a footprint of 0 there is no face to place a layer on, so the walls are passed over
    // until an offset is given.
    EXPECT_TRUE(queue_auto_finish_wall_parts(rooms, walls, settings(), {}, {}).payloads.empty());

    AutoFinishSettings custom = settings();
    custom.custom_offset_m = 0.05;
    const AutoFinishQueue queue = queue_auto_finish_wall_parts(rooms, walls, custom, {}, {});
    ASSERT_FALSE(queue.payloads.empty());
    for (const AutoFinishPayload& p : queue.payloads) {
        EXPECT_DOUBLE_EQ(p.offset_m, 0.05);
        // The walls run along the outline itself, so 0.05 m puts the pieces 5 units inside the
        // room.
        EXPECT_NEAR(line_depth(p.points), 5.0, 1e-6);
    }
    // A custom height wins over the walls' own, and no wall height is handed back.
    custom.custom_height_m = 2.0;
    const AutoFinishQueue high = queue_auto_finish_wall_parts(rooms, walls, custom, {}, {});
    ASSERT_FALSE(high.payloads.empty());
    EXPECT_DOUBLE_EQ(high.payloads.front().height_m, 2.0);
    EXPECT_EQ(high.first_wall_height_m, 0.0);
}

TEST(FinishWallQueue, TheNetBasisDeductsTheOpeningsOfEachPieceUpToItsGrossArea)
{
    const std::vector<AutoFinishRoom> rooms = {room(1, rect(0, 0, 400, 500))};
    AutoFinishSettings net = settings();
    net.net_basis = true;
    std::vector<int> asked;
    // Stands in for the lookup of openings. Wall 11 reports 1.5 square metres and the others 1000,
    // far more than any wall here has, to force the upper limit. It also records the ids, which
    // proves that it was called.
    const PieceOpeningSummary openings = [&asked](const PointList&, int wall_id, const QString& pdf, int) {
        asked.push_back(wall_id);
        EXPECT_EQ(pdf, kPdf);
        return wall_id == 11 ? ChainOpenings{1, 1.5} : ChainOpenings{2, 1000.0};
    };
    const AutoFinishQueue queue = queue_auto_finish_wall_parts(rooms, walls_around(10, 0.2), net, {}, openings);
    ASSERT_FALSE(queue.payloads.empty());
    EXPECT_FALSE(asked.empty());
    for (const AutoFinishPayload& p : queue.payloads) {
        // For a piece of 4 m by 2.7 m the gross area is 10.8, so on wall 11 the net area is 9.3.
        // On the other walls the deduction stops at the gross area and the net area is 0 rather
        // than negative.
        const double expected = p.source_wall_id == 11 ? 1.5 : p.gross_area;
        EXPECT_NEAR(p.deducted, expected, 1e-9);
        EXPECT_NEAR(p.net_area, p.gross_area - expected, 1e-9);
        EXPECT_NEAR(p.opening_total_area, expected, 1e-9);
        // Only the area is limited; the number of openings is handed on as reported.
        EXPECT_EQ(p.opening_count, p.source_wall_id == 11 ? 1 : 2);
    }
}

TEST(FinishWallQueue, RoomsAndWallsWithoutUsableGeometryAreSkipped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<AutoFinishRoom> rooms = {
        room(1, {{0, 0}, {nan, 0}, {400, 500}, {0, 500}}),
        room(2, {{0, 0}, {400, 500}, {400, 0}, {0, 500}}),  // a bow tie
        room(3, {{0, 0}, {400, 0}, {800, 0}}),              // no area
    };
    std::vector<AutoFinishWall> walls = walls_around(10, 0.2);
    // One wall has a coordinate that is no number and the other a footprint that is none. Neither
    // may queue a piece or carry NaN into the areas of the others.
    walls.push_back(wall(20, {{nan, 0}, {100, 0}}, 0.2));
    walls.push_back(wall(21, {{0, 0}, {100, 0}}, nan));
    const AutoFinishQueue queue = queue_auto_finish_wall_parts(rooms, walls, settings(), {}, {});
    for (const AutoFinishPayload& p : queue.payloads) {
        EXPECT_EQ(p.room_id, 2) << "only the repaired bow tie has a shape";
        EXPECT_TRUE(std::isfinite(p.gross_area));
        EXPECT_TRUE(std::isfinite(p.length_m));
        EXPECT_NE(p.source_wall_id, 20);
        EXPECT_NE(p.source_wall_id, 21);
    }
    AutoFinishSettings unscaled = settings();
    unscaled.pxpm = 0.0;
    // The room is sound, so it is the scale of 0 that leaves the queue empty: lengths in metres
    // cannot be formed without one.
    EXPECT_TRUE(queue_auto_finish_wall_parts({room(4, rect(0, 0, 400, 500))}, walls, unscaled, {}, {}).payloads.empty());
}

TEST(FinishWallQueue, ACancelStopsBeforeTheNextRoom)
{
    std::atomic<bool> cancel{false};
    std::vector<std::size_t> seen;
    const std::vector<AutoFinishRoom> rooms = {room(1, rect(0, 0, 400, 500)), room(2, rect(0, 0, 400, 500))};
    // The progress callback raises the flag while room 0 is being reported. Both rooms have the
    // same outline, so room 1 would be reported as well if the flag were not looked at between
    // them.
    const AutoFinishQueue queue = queue_auto_finish_wall_parts(
        rooms, walls_around(10, 0.2), settings(), {}, {},
        [&](std::size_t k) {
            seen.push_back(k);
            cancel = true;
        },
        &cancel);
    EXPECT_TRUE(queue.cancelled);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0}));
}

TEST(FinishPerimeterQueue, EdgesOnAndInsideTheOutlineAndARepeatQueuesNothing)
{
    const std::vector<AutoFinishRoom> rooms = {room(1, rect(0, 0, 400, 500))};
    AutoFinishSettings s = settings();
    // No wall supplies a height in this method, so a custom one is required, as the last lines of
    // the test show.
    s.custom_height_m = 2.5;
    const struct
    {
        std::optional<double> offset_m;
        double depth;
        // An offset that is not set gives the same lines as an offset of 0. At 0.1 m the total is
        // still 18 m, because whole edges are moved; a true inset of 3.8 by 4.8 m would give 17.2
        // m.
        double length_m;
    } cases[] = {{std::nullopt, 0.0, 18.0}, {0.0, 0.0, 18.0}, {0.1, 10.0, 18.0}};
    for (const auto& c : cases) {
        s.custom_offset_m = c.offset_m;
        const std::vector<AutoFinishPayload> lines = queue_auto_finish_room_perimeter(rooms, s, {}, {});
        ASSERT_EQ(lines.size(), 4U) << c.depth;
        EXPECT_NEAR(total_length(lines), c.length_m, 0.05) << c.depth;
        for (const AutoFinishPayload& p : lines) {
            EXPECT_EQ(p.source_wall_id, -1);
            EXPECT_NEAR(p.gross_area, p.length_m * 2.5, 1e-9);
            // Each edge moved whole along its normal: this method joins no corners.
            EXPECT_NEAR(line_depth(p.points), c.depth, 1e-6);
        }
        std::map<std::pair<QString, int>, ExistingFinishLayers> existing;
        // Existing layers are looked up by PDF and page. No keys are passed here, so the repeat
        // has to be recognised from the segments alone.
        existing[{kPdf, 0}] = existing_of(lines, false);
        EXPECT_TRUE(queue_auto_finish_room_perimeter(rooms, s, existing, {}).empty()) << c.depth;
        // Layers of another page block nothing here.
        std::map<std::pair<QString, int>, ExistingFinishLayers> elsewhere;
        elsewhere[{kPdf, 1}] = existing_of(lines, true);
        EXPECT_EQ(queue_auto_finish_room_perimeter(rooms, s, elsewhere, {}).size(), 4U) << c.depth;
    }
    s.custom_height_m.reset();
    EXPECT_TRUE(queue_auto_finish_room_perimeter(rooms, s, {}, {}).empty());
    // A height of 0 is treated like a missing one; otherwise lines without any area would be
    // queued.
    s.custom_height_m = 0.0;
    EXPECT_TRUE(queue_auto_finish_room_perimeter(rooms, s, {}, {}).empty());
}

TEST(FinishRoomClip, PayloadsAreCutToTheirRoomWithAreasAndDeductionsRecounted)
{
    AutoFinishPayload across;
    // The line runs 100 units past the room on both sides, so only the clip can bring it down to
    // the room's width.
    across.points = {{-100, 250}, {500, 250}};
    across.room_id = 1;
    across.target_pdf = kPdf;
    across.height_m = 2.0;
    across.source_wall_id = 5;
    across.source_wall_ids = {5, 6};
    AutoFinishPayload elsewhere = across;
    // There is no room 9 in the list passed below, so this payload has nothing to be cut to.
    elsewhere.room_id = 9;
    AutoFinishPayload outside = across;
    outside.points = {{-100, -100}, {-50, -100}};
    std::set<int> asked;
    const ChainOpeningSummary openings = [&asked](const PointList&, const std::set<int>& ids, const QString&, int) {
        asked = ids;
        return ChainOpenings{1, 0.5};
    };
    const std::vector<AutoFinishPayload> clipped = clip_auto_finish_payloads_to_rooms(
        {across, elsewhere, outside}, {room(1, rect(0, 0, 400, 500))}, kScale, true, openings);
    // The line across the room and the one without a shape remain; the third lies wholly outside
    // its room and is dropped.
    ASSERT_EQ(clipped.size(), 2U);
    // The room is 400 units wide and grows by 1.5 on each side, which gives 403 units or 4.03 m,
    // and from that a gross area of about 8.06.
    EXPECT_NEAR(clipped[0].length_m, 4.03, 0.01) << "the room grown by 1.5 cm on each side";
    EXPECT_NEAR(clipped[0].gross_area, clipped[0].length_m * 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(clipped[0].deducted, 0.5);
    EXPECT_EQ(clipped[0].opening_count, 1);
    // The lookup gets all source walls of the payload, not just the single source_wall_id of 5, so
    // openings in either wall are counted.
    EXPECT_EQ(asked, (std::set<int>{5, 6}));
    EXPECT_EQ(clipped[1].points, elsewhere.points) << "a room without a shape passes unchanged";
    // A scale of 0 switches the clip off: the line comes back with its full length from -100 to
    // 500.
    EXPECT_EQ(clip_auto_finish_payloads_to_rooms({across}, {room(1, rect(0, 0, 400, 500))}, 0.0, true, openings)
                  .front()
                  .points,
              across.points);
}

} // namespace
} // namespace kelvoran::finishes
