// The clean-up of queued automatic finish lines at 100 scene units per metre: the corner join
// (rooms, angles, the corner and overrun rules, the nearest proposal, the deduction scaled with
// the length) and the merge into chains (closing, heights, spurs, repeats, the two bases).

#include "kelvoran/finishes/auto_finish_merge.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvoran::finishes {
namespace {

constexpr double kScale = 100.0;
const QString kPdf = QStringLiteral("plan.pdf");

AutoFinishPayload line(PointList points, int room = 1, int wall = -1, double height = 2.5)
{
    AutoFinishPayload p;
    p.points = std::move(points);
    p.room_id = room;
    p.target_pdf = kPdf;
    p.height_m = height;
    p.offset_m = 0.1;
    double length = 0.0;
    for (std::size_t i = 1; i < p.points.size(); ++i)
        length += std::hypot(p.points[i].x - p.points[i - 1].x, p.points[i].y - p.points[i - 1].y);
    p.length_m = length / kScale;
    p.gross_area = p.length_m * height;
    p.net_area = p.gross_area;
    p.source_wall_id = wall;
    return p;
}

void expect_point(const Point& p, double x, double y, const char* what)
{
    EXPECT_NEAR(p.x, x, 1e-6) << what;
    EXPECT_NEAR(p.y, y, 1e-6) << what;
}

// Two perpendicular lines that each stop 0.2 m short of the corner (500, 500).
std::vector<AutoFinishPayload> short_pair(int room_a, int room_b)
{
    return {line({{100, 500}, {480, 500}}, room_a), line({{500, 520}, {500, 900}}, room_b)};
}

TEST(FinishCornerJoin, APerpendicularPairShortOfItsCornerMeetsThereWithinOneRoom)
{
    const struct
    {
        int room_a, room_b;
        bool joins;
    } cases[] = {{1, 1, true}, {-1, 2, true}, {3, -1, true}, {1, 2, false}};
    for (const auto& c : cases) {
        const std::vector<AutoFinishPayload> joined =
            join_auto_finish_layer_corners(short_pair(c.room_a, c.room_b), kScale);
        ASSERT_EQ(joined.size(), 2U);
        if (c.joins) {
            expect_point(joined[0].points.back(), 500, 500, "first line's end");
            expect_point(joined[1].points.front(), 500, 500, "second line's start");
            EXPECT_NEAR(joined[0].length_m, 4.0, 1e-9);
            EXPECT_NEAR(joined[1].length_m, 4.0, 1e-9);
            EXPECT_NEAR(joined[0].gross_area, 10.0, 1e-9);
        } else {
            expect_point(joined[0].points.back(), 480, 500, "two rooms never join");
            expect_point(joined[1].points.front(), 500, 520, "two rooms never join");
        }
    }
}

TEST(FinishCornerJoin, LinesUnderEighteenDegreesApartStayAsTheyAre)
{
    // The second line turns 15 degrees from the first, from just past its end.
    const double turn = 15.0 * 3.14159265358979 / 180.0;
    const Point start{490, 500};
    const Point far{start.x + 400 * std::cos(turn), start.y + 400 * std::sin(turn)};
    const std::vector<AutoFinishPayload> in{line({{100, 500}, {480, 500}}), line({start, far})};
    const std::vector<AutoFinishPayload> joined = join_auto_finish_layer_corners(in, kScale);
    ASSERT_EQ(joined.size(), 2U);
    EXPECT_EQ(joined[0].points, in[0].points);
    EXPECT_EQ(joined[1].points, in[1].points);

    // At 20 degrees the same ends meet.
    const double wider = 20.0 * 3.14159265358979 / 180.0;
    const std::vector<AutoFinishPayload> in20{
        line({{100, 500}, {480, 500}}),
        line({start, {start.x + 400 * std::cos(wider), start.y + 400 * std::sin(wider)}})};
    const std::vector<AutoFinishPayload> joined20 = join_auto_finish_layer_corners(in20, kScale);
    ASSERT_EQ(joined20.size(), 2U);
    EXPECT_NE(joined20[0].points.back().x, 480.0);
}

TEST(FinishCornerJoin, AnOverrunIsCutBackToTheCrossingOnlyWithinItsTolerance)
{
    // A runs past the vertical B by 30 units (0.34 m allows 34), then by 40.
    const struct
    {
        double end_x;
        double expected_end_x;
    } cases[] = {{530.0, 500.0}, {540.0, 540.0}};
    for (const auto& c : cases) {
        const std::vector<AutoFinishPayload> in{line({{100, 500}, {c.end_x, 500}}),
                                                line({{500, 300}, {500, 900}})};
        const std::vector<AutoFinishPayload> joined = join_auto_finish_layer_corners(in, kScale);
        ASSERT_EQ(joined.size(), 2U);
        EXPECT_NEAR(joined[0].points.back().x, c.expected_end_x, 1e-6) << c.end_x;
        // The crossed line keeps its ends: a T, not a corner.
        EXPECT_EQ(joined[1].points, in[1].points) << c.end_x;
    }
    // A line too short to keep its far end 0.18 m from the crossing is not cut.
    const std::vector<AutoFinishPayload> stub{line({{485, 500}, {515, 500}}), line({{500, 300}, {500, 900}})};
    const std::vector<AutoFinishPayload> kept = join_auto_finish_layer_corners(stub, kScale);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_NEAR(kept[0].points.back().x, 515.0, 1e-6);
}

TEST(FinishCornerJoin, AnEndWithSeveralProposalsTakesTheNearest)
{
    // A stops 10 short of B (x 490) and 25 short of C (x 505); C is paired first.
    const std::vector<AutoFinishPayload> in{line({{100, 500}, {480, 500}}), line({{505, 100}, {505, 900}}),
                                            line({{490, 100}, {490, 900}})};
    const std::vector<AutoFinishPayload> joined = join_auto_finish_layer_corners(in, kScale);
    ASSERT_EQ(joined.size(), 3U);
    expect_point(joined[0].points.back(), 490, 500, "the nearer crossing");
    EXPECT_EQ(joined[1].points, in[1].points);
    EXPECT_EQ(joined[2].points, in[2].points);
}

TEST(FinishCornerJoin, AJoinScalesTheDeductionAndDropsInnerPoints)
{
    std::vector<AutoFinishPayload> in = short_pair(1, 1);
    in[0].deducted = 1.9;
    in[0].opening_count = 2;
    in[0].opening_total_area = 1.9;
    in[0].net_area = in[0].gross_area - 1.9;
    // Inner points of any line go once an end moves, whether or not that line moved.
    AutoFinishPayload far = line({{2000, 100}, {2100, 150}, {2200, 100}}, 5);
    in.push_back(far);
    const std::vector<AutoFinishPayload> joined = join_auto_finish_layer_corners(in, kScale);
    ASSERT_EQ(joined.size(), 3U);
    EXPECT_NEAR(joined[0].deducted, 1.9 * 4.0 / 3.8, 1e-9);
    EXPECT_NEAR(joined[0].opening_total_area, joined[0].deducted, 1e-12);
    EXPECT_EQ(joined[0].opening_count, 2);
    EXPECT_NEAR(joined[0].net_area, 10.0 - 1.9 * 4.0 / 3.8, 1e-9);
    EXPECT_EQ(joined[1].deducted, 0.0);
    ASSERT_EQ(joined[2].points.size(), 2U);
    expect_point(joined[2].points.back(), 2200, 100, "the chord's end");
    EXPECT_NEAR(joined[2].length_m, 2.0, 1e-9);

    // Nothing proposed: the copies come back unchanged, inner points and all.
    const std::vector<AutoFinishPayload> apart{far, line({{0, 0}, {100, 0}}, 6)};
    EXPECT_EQ(join_auto_finish_layer_corners(apart, kScale)[0].points.size(), 3U);
    // One payload or no scale: the input as it is.
    EXPECT_EQ(join_auto_finish_layer_corners(short_pair(1, 1), 0.0)[0].points.back().x, 480.0);
}

// The four sides of a 4 m by 3 m room, the last one stopping 5 units short of where it began.
std::vector<AutoFinishPayload> room_sides()
{
    return {line({{0, 0}, {400, 0}}, 1, 10), line({{400, 0}, {400, 300}}, 1, 11),
            line({{400, 300}, {0, 300}}, 1, 12), line({{0, 300}, {0, 5}}, 1, 13)};
}

TEST(FinishChainMerge, TheSidesOfARoomCloseIntoOneRingAtTheMidpointOfItsEnds)
{
    const std::vector<AutoFinishPayload> merged = merge_auto_finish_layer_polylines(room_sides(), kScale, false);
    ASSERT_EQ(merged.size(), 1U);
    const AutoFinishPayload& ring = merged.front();
    ASSERT_EQ(ring.points.size(), 5U);
    expect_point(ring.points.front(), 0, 2.5, "start");
    expect_point(ring.points.back(), 0, 2.5, "end");
    expect_point(ring.points[2], 400, 300, "a corner");
    EXPECT_EQ(ring.parts_count, 4);
    EXPECT_EQ(ring.source_wall_ids, (std::set<int>{10, 11, 12, 13}));
    const double length = (std::hypot(400.0, 2.5) + 300.0 + 400.0 + 297.5) / kScale;
    EXPECT_NEAR(ring.length_m, length, 1e-9);
    EXPECT_NEAR(ring.gross_area, length * 2.5, 1e-9);
}

TEST(FinishChainMerge, OtherRoomsHeightsOrOffsetsMakeChainsOfTheirOwn)
{
    const std::vector<AutoFinishPayload> base{line({{0, 0}, {400, 0}}, 1), line({{400, 0}, {400, 300}}, 1)};
    EXPECT_EQ(merge_auto_finish_layer_polylines(base, kScale, false).size(), 1U);
    std::vector<AutoFinishPayload> rooms = base;
    rooms[1].room_id = 2;
    std::vector<AutoFinishPayload> heights = base;
    heights[1].height_m = 2.6;
    std::vector<AutoFinishPayload> offsets = base;
    offsets[1].offset_m = 0.15;
    std::vector<AutoFinishPayload> pages = base;
    pages[1].target_page = 1;
    for (const auto* apart : {&rooms, &heights, &offsets, &pages})
        EXPECT_EQ(merge_auto_finish_layer_polylines(*apart, kScale, false).size(), 2U);
    // A difference past the fourth decimal is the same height.
    std::vector<AutoFinishPayload> close = base;
    close[1].height_m = 2.50001;
    EXPECT_EQ(merge_auto_finish_layer_polylines(close, kScale, false).size(), 1U);
}

TEST(FinishChainMerge, AChainRepeatingFiftyFivePercentStaysAndMoreIsDropped)
{
    // The first chain runs along y 0; the second runs 550 units along it, 1 unit off, then turns away.
    const struct
    {
        double away;
        std::size_t kept;
    } cases[] = {{450.0, 2U}, {449.0, 1U}, {800.0, 2U}};
    for (const auto& c : cases) {
        const std::vector<AutoFinishPayload> in{line({{0, 0}, {1000, 0}}), line({{200, 1}, {750, 1}}),
                                                line({{750, 1}, {750, 1 + c.away}})};
        const std::vector<AutoFinishPayload> merged = merge_auto_finish_layer_polylines(in, kScale, false);
        EXPECT_EQ(merged.size(), c.kept) << c.away;
    }
    EXPECT_DOUBLE_EQ(duplicate_share({{200, 1}, {750, 1}, {750, 451}}, {{{0, 0}, {1000, 0}}}, kScale), 0.55);
    // Far off the line, or across it: no repeat.
    EXPECT_EQ(duplicate_share({{200, 5}, {750, 5}}, {{{0, 0}, {1000, 0}}}, kScale), 0.0);
    EXPECT_EQ(duplicate_share({{500, -100}, {500, 100}}, {{{0, 0}, {1000, 0}}}, kScale), 0.0);
}

TEST(FinishChainMerge, SpursThatFoldBackAreTrimmed)
{
    const PointList trimmed = trim_finish_chain_spurs({{0, 0}, {400, 0}, {392, 0}, {392, 300}}, kScale);
    EXPECT_EQ(trimmed, (PointList{{0, 0}, {392, 0}, {392, 300}}));
    // A small detour off a straight run goes; a real corner stays.
    const PointList detour = trim_finish_chain_spurs({{0, 0}, {200, 0}, {205, 9}, {210, 0}, {400, 0}}, kScale);
    EXPECT_EQ(detour.size(), 4U);
    const PointList corner{{0, 0}, {400, 0}, {400, 300}};
    EXPECT_EQ(trim_finish_chain_spurs(corner, kScale), corner);
}

TEST(FinishChainMerge, TheGrossBasisZeroesDeductionsAndTheNetBasisCountsAllSourceWalls)
{
    std::vector<AutoFinishPayload> in = room_sides();
    for (AutoFinishPayload& p : in) {
        p.deducted = 0.5;
        p.opening_count = 1;
        p.opening_total_area = 0.5;
        p.net_area = p.gross_area - 0.5;
    }
    const std::vector<AutoFinishPayload> gross = merge_auto_finish_layer_polylines(in, kScale, false);
    ASSERT_EQ(gross.size(), 1U);
    EXPECT_EQ(gross[0].deducted, 0.0);
    EXPECT_EQ(gross[0].opening_count, 0);
    EXPECT_EQ(gross[0].opening_total_area, 0.0);
    EXPECT_EQ(gross[0].net_area, gross[0].gross_area);

    std::set<int> asked_ids;
    QString asked_pdf;
    const ChainOpeningSummary openings = [&](const PointList& chain, const std::set<int>& ids, const QString& pdf,
                                             int) {
        asked_ids = ids;
        asked_pdf = pdf;
        EXPECT_EQ(chain.size(), 5U);
        return ChainOpenings{3, 4.2};
    };
    const std::vector<AutoFinishPayload> net = merge_auto_finish_layer_polylines(in, kScale, true, openings);
    ASSERT_EQ(net.size(), 1U);
    // Every wall of the chain counts, not only the first.
    EXPECT_EQ(asked_ids, (std::set<int>{10, 11, 12, 13}));
    EXPECT_EQ(asked_pdf, kPdf);
    EXPECT_EQ(net[0].opening_count, 3);
    EXPECT_NEAR(net[0].deducted, 4.2, 1e-12);
    EXPECT_NEAR(net[0].net_area, net[0].gross_area - 4.2, 1e-9);

    // More opening than wall: the deduction stops at the gross area.
    const ChainOpeningSummary huge = [](const PointList&, const std::set<int>&, const QString&, int) {
        return ChainOpenings{1, 1000.0};
    };
    const std::vector<AutoFinishPayload> capped = merge_auto_finish_layer_polylines(in, kScale, true, huge);
    ASSERT_EQ(capped.size(), 1U);
    EXPECT_NEAR(capped[0].deducted, capped[0].gross_area, 1e-9);
    EXPECT_NEAR(capped[0].net_area, 0.0, 1e-9);
}

} // namespace
} // namespace kelvoran::finishes
