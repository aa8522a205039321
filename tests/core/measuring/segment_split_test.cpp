/*
 * Checks cutting measured lines in two ways. split_measurement cuts one at a point and takes a
 * record id, while stretch_between finds the piece between two clicks and
 * replace_measurement_with_segment then moves that piece to another item, taking a list index.
 * Both change the list in place and draw new ids from the caller's next_id, so the tests follow
 * ids, order and counter together. Openings are linked to walls by id and have to end up on the
 * part they sit on. The remaining tests cover the choice of line under a click and the items a
 * piece can move to.
 */
#include "kelvoran/measuring/segment_split.h"
#include "kelvoran/project/measurement_record.h"

#include <gtest/gtest.h>

using namespace kelvoran;
using namespace kelvoran::segment_split;

namespace {

// The value of 3.5 is deliberately not zero, so that a test can see whether a cut has reset it.
// File and page are fixed; a test that needs another page sets it afterwards.
Measurement make(int id, int item, const char* typ, PointList points)
{
    Measurement m{id, item, QStringLiteral("plan.pdf"), 0, QString::fromLatin1(typ), std::move(points), 3.5};
    return m;
}

// An opening is a one-point count record that names its wall by measurement id, not by list
// position. That is why cuts which hand out new ids must also rewrite this link.
Measurement opening_at(int id, int wall, Point at)
{
    Measurement o = make(id, 9, "Count", {at});
    o.opening_kind = QStringLiteral("door");
    o.opening_link_mid = wall;
    return o;
}

// The size is asserted first so that the loop cannot read past the shorter list. In a helper the
// assertion leaves just the helper; the calling test goes on.
void expect_points(const PointList& actual, const PointList& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << "point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << "point " << i;
    }
}

} // namespace

TEST(SegmentSplit, OnlyLinesWithTwoPointsAreCut)
{
    struct Case
    {
        const char* typ;
        PointList points;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"Wall", {{0, 0}, {10, 0}}, true},
        {"Linear", {{0, 0}, {10, 0}, {10, 10}}, true},
        {"Linear", {{0, 0}}, false},
        {"Area", {{0, 0}, {10, 0}, {10, 10}}, false},
        {"Facade", {{0, 0}, {10, 0}, {10, 10}}, false},
        {"Count", {{0, 0}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(can_cut(make(1, 0, c.typ, c.points)), c.cut) << c.typ << " " << c.points.size();
}

TEST(SegmentSplit, SplitAppendsBothPartsAndKeepsTheFirstId)
{
    std::vector<Measurement> list = {make(1, 0, "Linear", {{0, 0}, {10, 0}, {10, 10}}),
                                     make(2, 1, "Wall", {{0, 0}, {0, 20}})};
    list[1].exclude_opening_links = true;
    // An empty list of holes is not the same as no holes: the optional has a value here. The parts
    // must come out without one, which a check for an empty list would miss.
    list[1].holes = std::vector<PointList>{};
    list[1].opening_kind = QStringLiteral("window");
    int next_id = 7;
    // The second argument is the record's id, which sits at index 1. The cut at (0, 5) leaves
    // lengths of 5 and 15; the first part keeps id 2, the second takes 7 and the counter moves to
    // 8.
    const auto ids = split_measurement(list, 2, Point{0, 5}, next_id);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->first_id, 2);
    EXPECT_EQ(ids->second_id, 7);
    EXPECT_EQ(next_id, 8);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[1].id, 2);
    EXPECT_EQ(list[2].id, 7);
    expect_points(list[1].points, {{0, 0}, {0, 5}});
    expect_points(list[2].points, {{0, 5}, {0, 20}});
    for (const Measurement* part : {&list[1], &list[2]}) {
        EXPECT_EQ(part->item_idx, 1);
        EXPECT_EQ(part->typ, QStringLiteral("Wall"));
        // The 3.5 belonged to the whole line and would be wrong for either part, so both start
        // from 0.
        EXPECT_EQ(part->value, 0.0);
        EXPECT_FALSE(part->holes.has_value());
        EXPECT_TRUE(part->exclude_opening_links);
        EXPECT_EQ(part->opening_kind, QStringLiteral("window"));
    }
}

TEST(SegmentSplit, SplitRefusesWhatIsNoLine)
{
    const PointList square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (const char* typ : {"Area", "Roof", "Cutout", "Count"}) {
        std::vector<Measurement> list = {make(4, 0, typ, square)};
        list[0].holes = std::vector<PointList>{{{2, 2}, {4, 2}, {4, 4}}};
        // The copy is compared as a whole after the call. A refused split must leave holes, points
        // and value as they were, and must not use up an id.
        const std::vector<Measurement> before = list;
        int next_id = 5;
        EXPECT_FALSE(split_measurement(list, 4, Point{5, 0}, next_id)) << typ;
        EXPECT_EQ(list, before) << typ;
        EXPECT_EQ(next_id, 5);
    }
    std::vector<Measurement> list = {make(4, 0, "Wall", {{0, 0}, {10, 0}})};
    int next_id = 5;
    EXPECT_FALSE(split_measurement(list, 99, Point{5, 0}, next_id));
    // The record exists and is a line, but the NaN coordinate is no place to cut at. It has to be
    // refused before any part is built, or NaN would end up in the points.
    EXPECT_FALSE(split_measurement(list, 4, Point{std::nan(""), 0}, next_id));
    EXPECT_EQ(list.size(), 1u);
}

TEST(SegmentSplit, SplitToolPicksTheNearestLineOfThePage)
{
    std::vector<Measurement> list = {
        make(1, 0, "Area", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}),
        make(2, 0, "Linear", {{0, 50}, {100, 50}}),
        make(3, 0, "Wall", {{0, 60}, {100, 60}}),
        make(4, 0, "Count", {{50, 56}}),
        make(5, 0, "Wall", {{0, 56}, {100, 56}}),
    };
    // This wall now lies on another page, exactly under the second click. The count record at (50,
    // 56) lies there too, so that click tests both exclusions.
    list[4].page_index = 1;
    struct Case
    {
        Point click;
        std::set<int> selected;
        SplitPick::Outcome outcome;
        int id;
        Point at;
    };
    const std::vector<Case> cases = {
        // The area's edge is nearer, but an outline is never split.
        {{50, 2}, {}, SplitPick::Outcome::Found, 2, {50, 50}},
        {{50, 56}, {}, SplitPick::Outcome::Found, 3, {50, 60}},
        {{50, 54}, {}, SplitPick::Outcome::Found, 2, {50, 50}},
        // Equal distances: the first in the list.
        {{50, 55}, {}, SplitPick::Outcome::Found, 2, {50, 50}},
        {{50, 51}, {3}, SplitPick::Outcome::Found, 3, {50, 60}},
        {{50, 51}, {1, 4}, SplitPick::Outcome::NoCandidate, 0, {}},
    };
    for (const Case& c : cases) {
        const SplitPick pick = split_target_at(list, QStringLiteral("plan.pdf"), 0, c.selected, c.click);
        ASSERT_EQ(pick.outcome, c.outcome) << c.click.x << "," << c.click.y;
        // The index and the point mean something for a found line alone, so they are not read for
        // the other outcome.
        if (c.outcome != SplitPick::Outcome::Found)
            continue;
        EXPECT_EQ(list[pick.index].id, c.id);
        EXPECT_NEAR(pick.at.x, c.at.x, 1e-9);
        EXPECT_NEAR(pick.at.y, c.at.y, 1e-9);
    }
    EXPECT_EQ(split_target_at(list, QStringLiteral("other.pdf"), 0, {}, {50, 50}).outcome,
              SplitPick::Outcome::NoCandidate);
}

TEST(SegmentSplit, StretchInsideTheFirstSegmentLeavesThreeRecordsInPlace)
{
    std::vector<Measurement> list = {make(1, 0, "Wall", {{0, 0}, {100, 0}}),
                                     make(2, 0, "Wall", {{0, 0}, {100, 0}, {100, 100}}),
                                     make(3, 0, "Linear", {{0, 0}, {1, 1}})};
    list[1].exclude_opening_links = true;
    // The clicks come in reverse order and beside the wall. They project to (60, 0) and (20, 0)
    // and are put in the order of the line, so the piece runs from 20 to 60.
    const auto cut = stretch_between(list[1], Point{60, 3}, Point{20, -3});
    ASSERT_TRUE(cut);
    int next_id = 10;
    // Here the 1 is a list index, unlike the id that split_measurement takes. Ids go out in the
    // order of the records: the part before keeps 2, the part after gets 10, the stretch gets 11.
    // The three take the place of the old record, so the neighbours stay first and last.
    const int stretch_id =
        replace_measurement_with_segment(list, 1, *cut, 5, QStringLiteral("Wall"), next_id);
    EXPECT_EQ(stretch_id, 11);
    EXPECT_EQ(next_id, 12);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[4].id, 3);
    EXPECT_EQ(list[1].id, 2);
    expect_points(list[1].points, {{0, 0}, {20, 0}});
    EXPECT_EQ(list[1].item_idx, 0);
    EXPECT_EQ(list[2].id, 10);
    expect_points(list[2].points, {{60, 0}, {100, 0}, {100, 100}});
    EXPECT_EQ(list[2].item_idx, 0);
    EXPECT_EQ(list[3].id, 11);
    expect_points(list[3].points, {{20, 0}, {60, 0}});
    EXPECT_EQ(list[3].item_idx, 5);
    // Every part of a wall kept out of the opening links stays out.
    for (std::size_t i = 1; i <= 3; ++i)
        EXPECT_TRUE(list[i].exclude_opening_links) << i;
}

TEST(SegmentSplit, StretchCases)
{
    const Measurement line = make(1, 0, "Linear", {{0, 0}, {100, 0}, {100, 100}});
    struct Case
    {
        Point first;
        Point second;
        bool stretch;
        PointList piece;
        std::size_t remainders;
    };
    // Clicks past the ends are held to them: (-5, 2) becomes (0, 0) and (105, 120) becomes (100,
    // 100). The clicks 5 above and 5 below (50, 0) both land on that point, leaving a piece
    // without length, which is reported as no stretch.
    const std::vector<Case> cases = {
        // Both ends: the whole line, no remainder.
        {{0, 0}, {100, 100}, true, {{0, 0}, {100, 0}, {100, 100}}, 0},
        {{-5, 2}, {105, 120}, true, {{0, 0}, {100, 0}, {100, 100}}, 0},
        // Over the corner, the vertex between is kept.
        {{50, 0}, {100, 50}, true, {{50, 0}, {100, 0}, {100, 50}}, 2},
        // From the start: only the part after remains.
        {{0, 0}, {50, 0}, true, {{0, 0}, {50, 0}}, 1},
        // Both clicks project onto one place.
        {{50, 5}, {50, -5}, false, {}, 0},
    };
    for (const Case& c : cases) {
        const auto cut = stretch_between(line, c.first, c.second);
        ASSERT_EQ(cut.has_value(), c.stretch) << c.first.x << "," << c.first.y;
        // The assertion above has already matched this against the row, so skipping here cannot
        // hide a missing stretch.
        if (!cut)
            continue;
        expect_points(cut->piece, c.piece);
        EXPECT_EQ(cut->remainders.size(), c.remainders);
    }
    EXPECT_FALSE(stretch_between(make(2, 0, "Area", {{0, 0}, {10, 0}, {10, 10}}), {0, 0}, {10, 0}));
}

TEST(SegmentSplit, WholeLineMovesWithItsIdAndOpenings)
{
    std::vector<Measurement> list = {make(1, 0, "Wall", {{0, 0}, {100, 0}}), opening_at(2, 1, {50, 0})};
    list[0].holes = std::vector<PointList>{};
    const auto cut = stretch_between(list[0], {0, 0}, {100, 0});
    ASSERT_TRUE(cut);
    int next_id = 3;
    // With no remainder the record itself changes item. It keeps id 1, no id is drawn and next_id
    // stays 3, which is why the opening's link needs no change. The empty type text means that the
    // old type is kept.
    EXPECT_EQ(replace_measurement_with_segment(list, 0, *cut, 4, QString(), next_id), 1);
    EXPECT_EQ(next_id, 3);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].item_idx, 4);
    EXPECT_EQ(list[0].typ, QStringLiteral("Wall"));
    EXPECT_FALSE(list[0].holes.has_value());
    EXPECT_EQ(list[1].opening_link_mid, 1);
}

TEST(SegmentSplit, OpeningsFollowThePartTheySitOn)
{
    std::vector<Measurement> list = {make(1, 0, "Wall", {{0, 0}, {100, 0}}),
                                     opening_at(2, 1, {10, 1}),  // before the stretch
                                     opening_at(3, 1, {50, -1}), // on the stretch
                                     opening_at(4, 1, {90, 0}),  // after it
                                     opening_at(5, 7, {50, 0})}; // another wall's
    const auto cut = stretch_between(list[0], {30, 0}, {70, 0});
    ASSERT_TRUE(cut);
    int next_id = 20;
    // The stretch from 30 to 70 gets id 21, the wall up to 30 keeps 1 and the wall from 70 gets
    // 20. The openings at 10, 50 and 90 follow these in turn.
    const int stretch = replace_measurement_with_segment(list, 0, *cut, 3, QStringLiteral("Wall"), next_id);
    ASSERT_EQ(stretch, 21);
    // Looks the opening up by id because the cut has inserted records and shifted the positions.
    // The result is dereferenced unchecked, so it may be called just for ids that are in the list.
    const auto link_of = [&list](int id) { return measurement_with_id(list, id)->opening_link_mid; };
    EXPECT_EQ(link_of(2), 1);
    EXPECT_EQ(link_of(3), 21);
    EXPECT_EQ(link_of(4), 20);
    // This opening lies on the stretch by its position, but its link names wall 7. Links are moved
    // by the wall they name first, and by place after that.
    EXPECT_EQ(link_of(5), 7);
}

TEST(SegmentSplit, MoveTargetsAndNewItem)
{
    std::vector<Item> items(4);
    items[0].name = QStringLiteral("Brick");
    items[0].typ = QStringLiteral("Wall");
    items[1].name = QStringLiteral("Kerb");
    items[1].typ = QStringLiteral("Linear");
    items[2].name = QStringLiteral("Block");
    items[2].typ = QStringLiteral("Wall");
    items[3].name = QStringLiteral("Stone");
    items[3].typ = QStringLiteral("Wall");
    // Targets have the same type as the source, and the source itself is left out. Item 0 gets 2
    // and 3; the sole linear item gets nothing.
    EXPECT_EQ(move_targets(items, 0, QStringLiteral("Wall")), (std::vector<int>{2, 3}));
    EXPECT_TRUE(move_targets(items, 1, QStringLiteral("Linear")).empty());
    EXPECT_EQ(target_label(items[2]), QStringLiteral("Block [Wall]"));

    items[0].evs_code = QStringLiteral("21.1");
    items[0].evs_class = QStringLiteral("21");
    items[0].subcomponents = {Json::object({{"name", "Mortar"}})};
    EXPECT_EQ(new_item_name(items[0]), QStringLiteral("Brick copy"));
    const Item made = new_item_from(items[0], QStringLiteral("Brick copy"));
    EXPECT_EQ(made.name, QStringLiteral("Brick copy"));
    // The code is dropped while class and subcomponents are carried over. The uid must be new as
    // well, or the two items could not be told apart.
    EXPECT_TRUE(made.evs_code.isEmpty());
    EXPECT_EQ(made.evs_class, QStringLiteral("21"));
    EXPECT_EQ(made.subcomponents, items[0].subcomponents);
    EXPECT_NE(made.uid(), items[0].uid());
}
