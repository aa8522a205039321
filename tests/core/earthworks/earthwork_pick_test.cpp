// Which earthwork a click picks: marks before lines before areas, the nearest line and the smallest
// area first, and what the scope leaves out.

#include "kelvoran/earthworks/earthwork_pick.h"

#include "core/earthworks/earthwork_fixtures.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

// Short names for the shared fixture functions, so the lists below read as tables of id, kind and
// points. A test lays out a list with them, asks earthwork_at_point for one click and compares the
// id it gets back, or nullopt when nothing is picked.
constexpr auto* made = &testing::earthwork_of;
constexpr auto* square = &testing::square_of;

// A fresh scope that sets the drawing's path and leaves the other fields at their defaults. A test
// that needs more changes fields on its own copy, so no setting leaks into another test.
EarthworkPickScope page_a()
{
    EarthworkPickScope scope;
    scope.pdf_path = QStringLiteral("a.pdf");
    return scope;
}

TEST(EarthworkPick, RanksAndReaches)
{
    // A large pit holding a smaller one, a level mark at (100, 100) and a bent pipe.
    const std::vector<EarthworkMeasurement> list = {
        made(1, "excavation", square(0, 0, 400)),
        made(2, "excavation", square(50, 50, 100)),
        made(3, "existing_level", {{100, 100}}),
        made(4, "pipe", {{500, 0}, {700, 0}, {700, 200}}),
        made(5, "cable", {{500, 5}, {700, 5}}),
    };
    // Points sit on both sides of each limit. The mark at (100, 100) is picked 10 px away but not
    // 12 px away. The pipe's side at x = 700 is picked from 706 but not from 707. At (600, 2) the
    // pipe is 2 px off and the cable 3; at (600, 4) it is 4 against 1. The point (600, 100) lies
    // on the line that would close the pipe into a triangle, yet 100 px from both of its real
    // segments.
    struct Case
    {
        Point at;
        std::optional<int> id;
        const char* why;
    } cases[] = {
        {{110, 100}, 3, "a mark 10 px away beats the pits"},
        {{112, 100}, 2, "12 px from the mark: the smaller pit"},
        {{300, 300}, 1, "only the large pit holds it"},
        {{50, 120}, 2, "on the inner outline counts as inside"},
        {{600, 100}, std::nullopt, "inside the pipe's bend is not on the pipe"},
        {{600, 2}, 4, "the nearer of two lines"},
        {{600, 4}, 5, "the cable is nearer here"},
        {{706, 100}, 4, "6 px from the pipe's side"},
        {{707, 100}, std::nullopt, "7 px is beyond a line's reach"},
        {{-1, -1}, std::nullopt, "outside everything"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(earthwork_at_point(list, page_a(), c.at), c.id) << c.why;
}

TEST(EarthworkPick, ScopeLeavesOutOtherPagesHiddenIsolatedAndHiddenMarks)
{
    // All three lie under the click at (50, 52): the mark is 2 px away and both squares hold the
    // point. Whatever is picked therefore depends on the scope alone.
    std::vector<EarthworkMeasurement> list = {made(1, "excavation", square(0, 0, 100)),
                                              made(2, "planned_level", {{50, 50}}),
                                              made(3, "fill", square(0, 0, 100))};
    // The fill has the pit's outline, so only the page keeps the two apart.
    list[2].page_index = 1;
    EarthworkPickScope scope = page_a();
    EXPECT_EQ(earthwork_at_point(list, scope, {50, 52}), 2);
    scope.level_marks_visible = false;
    EXPECT_EQ(earthwork_at_point(list, scope, {50, 52}), 1);
    // The level marks are still switched off here, so hiding the pit by its id leaves nothing to
    // pick.
    scope.hidden = {1};
    EXPECT_EQ(earthwork_at_point(list, scope, {50, 52}), std::nullopt);
    // Both earlier settings go back first. The mark would win again now, which shows that it is
    // the isolation that leaves it out.
    scope.hidden.clear();
    scope.level_marks_visible = true;
    scope.isolate = {1};
    EXPECT_EQ(earthwork_at_point(list, scope, {50, 52}), 1);
    // The isolation must go before the page changes, as the fill's id is not in it.
    scope.isolate.clear();
    scope.page_index = 1;
    EXPECT_EQ(earthwork_at_point(list, scope, {50, 52}), 3);
}

TEST(EarthworkPick, ScreenReachWidensShortReachesAndTiesKeepListOrder)
{
    // The road and the stripping share one outline, so neither distance nor area can decide
    // between them.
    const std::vector<EarthworkMeasurement> list = {made(1, "pipe", {{0, 0}, {100, 0}}),
                                                    made(2, "road", square(200, 0, 50)),
                                                    made(3, "stripping", square(200, 0, 50))};
    EarthworkPickScope scope = page_a();
    // The click is 9 px from the pipe: too far for a line's own reach, but within the screen reach
    // of 10 set next.
    EXPECT_EQ(earthwork_at_point(list, scope, {50, 9}), std::nullopt);
    scope.screen_reach = 10.0;
    EXPECT_EQ(earthwork_at_point(list, scope, {50, 9}), 1);
    // Two equal polygons: the earlier one.
    EXPECT_EQ(earthwork_at_point(list, scope, {220, 20}), 2);
}

TEST(EarthworkPick, SelfCrossingOutlineFallsBackToEvenOdd)
{
    // A bow tie: the two triangles are inside, the points above and below the crossing are not.
    const std::vector<EarthworkMeasurement> list = {made(1, "fill", {{0, 0}, {100, 100}, {100, 0}, {0, 100}})};
    // A line to the right from (50, 10) crosses the outline twice, at x = 90 and x = 100, so the
    // point is outside. From (10, 50) it crosses an odd number of times.
    EXPECT_EQ(earthwork_at_point(list, page_a(), {10, 50}), 1);
    EXPECT_EQ(earthwork_at_point(list, page_a(), {50, 10}), std::nullopt);
    // Two points enclose no area, so even a point right between them is not contained.
    EXPECT_FALSE(earthwork_contains_point(made(2, "fill", {{0, 0}, {1, 1}}), {0.5, 0.5}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A click whose x is not a number picks nothing, although its y is a valid one.
    EXPECT_EQ(earthwork_at_point(list, page_a(), {nan, 10}), std::nullopt);
}

} // namespace
} // namespace kelvoran

namespace kelvoran {
namespace {

TEST(EarthworkPick, PlanPickMergesWithTheMeasurementPick)
{
    using P = std::pair<int, double>;
    // The first number is the rank and the lower one wins; the second is compared only when the
    // ranks are equal.
    const EarthworkPickEntry mark{0, 4.0, 7};
    const EarthworkPickEntry pit{3, 500.0, 8};
    // The cut-out {1, 9000} wins over the pit {3, 500} because rank 1 comes before rank 3,
    // whatever the second numbers are. With both at rank 3, 400 beats 500 and 600 loses to it.
    struct Case
    {
        std::optional<P> measurement;
        std::optional<EarthworkPickEntry> earthwork;
        bool filter;
        PlanPickSource source;
        const char* why;
    } cases[] = {
        {std::nullopt, std::nullopt, false, PlanPickSource::None, "nothing"},
        {std::nullopt, pit, false, PlanPickSource::Earthwork, "only the earthwork"},
        {std::nullopt, pit, true, PlanPickSource::None, "a measurement focus filter keeps earthworks out"},
        {P{3, 900.0}, mark, false, PlanPickSource::Earthwork, "a mark beats an area"},
        {P{2, 1.0}, pit, false, PlanPickSource::Measurement, "a line beats an area"},
        {P{3, 400.0}, pit, false, PlanPickSource::Measurement, "the smaller area"},
        {P{3, 600.0}, pit, false, PlanPickSource::Earthwork, "the smaller area is the pit"},
        {P{3, 500.0}, pit, false, PlanPickSource::Measurement, "a full tie goes to the measurement"},
        {P{1, 9000.0}, pit, false, PlanPickSource::Measurement, "a cut-out beats an area"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan_pick_source(c.measurement, c.earthwork, c.filter), c.source) << c.why;
}

} // namespace
} // namespace kelvoran
