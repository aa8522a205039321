/*
 * Applies shifts, turns and mirrors to measurements and checks that the links between records
 * still hold afterwards. Most tests fill a ProjectState, pass a set of ids and a point map to
 * transform_measurements, which changes the state in place, and then look the records up again by
 * id. A cut-out's link is stored on both sides: the cut-out names its parent and a hole index, and
 * the parent keeps the same polygon in its holes, so the tests compare the two. The maps, the axis
 * texts and the selection centre are also tested alone.
 */
#include "kelvoran/measuring/measurement_transform.h"

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/measurement_delete.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace kelvoran;

namespace {

constexpr double kTol = 1e-9;
constexpr double kPi = std::numbers::pi;

PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

Measurement make(int id, int item, const char* typ, PointList points)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.pdf_path = QStringLiteral("pdf");
    m.typ = QString::fromLatin1(typ);
    m.points = std::move(points);
    return m;
}

// Fills in only the cut-out's side of the link. The caller must also put the same polygon at that
// index of the parent's holes, or the pair starts out inconsistent.
Measurement linked_cutout(int id, int parent, int hole, PointList points)
{
    Measurement c = make(id, 1, "Cutout", std::move(points));
    c.cutout_parent_mid = parent;
    c.cutout_hole_index = hole;
    return c;
}

// Throws on a missing id, so the test fails with a message instead of dereferencing null.
const Measurement& by_id(const ProjectState& state, int id)
{
    const Measurement* m = measurement_with_id(state.measurements, id);
    if (m == nullptr)
        throw std::runtime_error("no measurement with that id");
    return *m;
}

const Measurement& before_by_id(const std::vector<Measurement>& list, int id)
{
    return *measurement_with_id(list, id);
}

void expect_near(const Point& got, const Point& want)
{
    // The tolerance absorbs the rounding of sines and cosines, which adds up over repeated turns.
    EXPECT_NEAR(got.x, want.x, 1e-7);
    EXPECT_NEAR(got.y, want.y, 1e-7);
}

void expect_points_near(const PointList& got, const PointList& want)
{
    // A size mismatch ends this helper before the loop can index past the shorter list, but the
    // calling test carries on. Points are compared by index, so a changed starting corner or
    // direction fails too.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        expect_near(got[i], want[i]);
}

// Items: 0 Area, 1 Cutout, 2 Wall, 3 Count (openings). Two areas side by side; area 1 has two holes,
// each held by its cut-out.
void fill_two_areas_with_cutouts(ProjectState& state)
{
    for (const char* typ : {"Area", "Cutout", "Wall", "Count"}) {
        Item item;
        item.name = QString::fromLatin1(typ);
        item.typ = QString::fromLatin1(typ);
        state.items.push_back(item);
    }
    Measurement left = make(1, 0, "Area", rect(0, 0, 400, 400));
    left.holes = std::vector<PointList>{rect(50, 50, 40, 40), rect(200, 200, 40, 40)};
    // Ids 1 to 4 sit at positions 0 to 3. Later tests rely on this when they write to
    // measurements[0], or to measurements[4] for the first record they add.
    state.measurements = {left, linked_cutout(2, 1, 0, rect(50, 50, 40, 40)),
                          linked_cutout(3, 1, 1, rect(200, 200, 40, 40)),
                          make(4, 0, "Area", rect(1000, 0, 400, 400))};
}

TEST(MeasurementTransform, PointMapsFollowTheirFormulas)
{
    struct Case
    {
        const char* what;
        PointMap map;
        Point in;
        Point out;
    };
    // Worked from this base, (130, 70) is offset by (30, 20); a half turn negates that to (-30,
    // -20), giving (70, 30). A mirror reflects one coordinate about its base: 2 * 10 - 4 = 16 for
    // x, 2 * 20 - 3 = 37 for y.
    const Point base{100, 50};
    const std::vector<Case> cases = {
        {"shift", shift_map(5, -7), {1, 2}, {6, -5}},
        // Scene y grows downward: +90 degrees turns a point to the right of the base to below it.
        {"quarter turn clockwise", turn_map(base, kPi / 2), {110, 50}, {100, 60}},
        {"quarter turn back", turn_map(base, -kPi / 2), {110, 50}, {100, 40}},
        {"half turn", turn_map(base, kPi), {130, 70}, {70, 30}},
        {"turn keeps the base", turn_map(base, 1.234), base, base},
        {"horizontal mirror swaps left and right",
         mirror_map({10, 20}, MirrorAxis::Horizontal),
         {4, 3},
         {16, 3}},
        {"vertical mirror swaps top and bottom", mirror_map({10, 20}, MirrorAxis::Vertical), {4, 3}, {4, 37}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_near(c.map(c.in), c.out);
    }
}

TEST(MeasurementTransform, MirrorAxisTexts)
{
    struct Case
    {
        const char* text;
        MirrorAxis axis;
    };
    // Case and surrounding spaces are ignored, but the whole word must match: "verticalish" is not
    // vertical. Empty and unknown texts fall back to horizontal.
    for (const Case& c : {Case{"vertical", MirrorAxis::Vertical}, Case{" V ", MirrorAxis::Vertical},
                          Case{"y", MirrorAxis::Vertical}, Case{"Y", MirrorAxis::Vertical},
                          Case{"horizontal", MirrorAxis::Horizontal}, Case{"x", MirrorAxis::Horizontal},
                          Case{"", MirrorAxis::Horizontal}, Case{"verticalish", MirrorAxis::Horizontal}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mirror_axis_from_text(QString::fromLatin1(c.text)), c.axis);
    }
    EXPECT_EQ(mirror_axis_text(MirrorAxis::Vertical), QStringLiteral("vertical"));
    EXPECT_EQ(mirror_axis_text(MirrorAxis::Horizontal), QStringLiteral("horizontal"));
}

TEST(MeasurementTransform, CentreIsTheMiddleOfEveryFinitePoint)
{
    std::vector<Measurement> list = {make(1, 0, "Linear", {{0, 0}, {10, 0}}),
                                     make(2, 0, "Area", rect(20, 5, 10, 10)),
                                     make(3, 0, "Linear", {{-500, -500}, {900, 900}})};
    // The second hole lies outside its own area and reaches (41, 41), so it sets the far corner.
    // The bounds of records 1 and 2 run from 0 to 41 both ways, and their middle is 20.5; an
    // average of the points would differ. Record 3 is not selected and must not count.
    list[1].holes = std::vector<PointList>{rect(22, 7, 2, 2), rect(40, 40, 1, 1)};
    expect_near(*selection_centre(list, {1, 2}), {20.5, 20.5});
    // A broken point does not drag the centre off; a record with none gives none.
    list.push_back(make(4, 0, "Linear", {{std::nan(""), 3}, {std::numeric_limits<double>::infinity(), 0}}));
    // The point with a NaN x is dropped whole: its y of 3 would otherwise shift the centre to 1.5.
    expect_near(*selection_centre(list, {1, 4}), {5, 0});
    EXPECT_FALSE(selection_centre(list, {4}));
    EXPECT_FALSE(selection_centre(list, {99}));
    // Huge coordinates stay finite.
    list.push_back(make(5, 0, "Linear", {{-1e308, 0}, {1e308, 0}}));
    // The width here is 2e308, beyond the range of a double, so a middle computed from max - min
    // would be infinite.
    const std::optional<Point> huge = selection_centre(list, {5});
    ASSERT_TRUE(huge);
    EXPECT_TRUE(std::isfinite(huge->x));
}

TEST(MeasurementTransform, TurningAndMirroringRoundTrip)
{
    ProjectState state;
    fill_two_areas_with_cutouts(state);
    const std::vector<Measurement> before = state.measurements;
    // Taken once, so all four quarter turns share one centre and add up to a full turn.
    const Point centre = *selection_centre(state.measurements, {4});
    for (int i = 0; i < 4; ++i)
        transform_measurements(state, {4}, turn_map(centre, kPi / 2), UnlinkedCutouts::Leave);
    expect_points_near(by_id(state, 4).points, before_by_id(before, 4).points);
    for (int i = 0; i < 2; ++i)
        transform_measurements(state, {1},
                               mirror_map(*selection_centre(state.measurements, {1}), MirrorAxis::Horizontal),
                               UnlinkedCutouts::Leave);
    // Only id 1 was passed in, so cut-outs 2 and 3 return to their places only if they were
    // mirrored along with it both times.
    for (const int id : {1, 2, 3})
        expect_points_near(by_id(state, id).points, before_by_id(before, id).points);
    EXPECT_EQ(by_id(state, 2).cutout_hole_index, 0);
}

TEST(MeasurementTransform, AParentTakesItsCutoutsAlong)
{
    ProjectState state;
    fill_two_areas_with_cutouts(state);
    EXPECT_EQ(with_linked_cutouts(state.measurements, {1}), (std::set<int>{1, 2, 3}));
    const TransformOutcome done =
        transform_measurements(state, {1}, shift_map(30, 10), UnlinkedCutouts::Bind);
    // The outcome reports the cut-outs that were taken along, not just the id that was asked for.
    EXPECT_EQ(done.transformed_ids, (std::set<int>{1, 2, 3}));
    const Measurement& parent = by_id(state, 1);
    ASSERT_TRUE(parent.holes);
    // Each hole still is its cut-out's polygon, and each link still names it.
    for (const int id : {2, 3}) {
        const Measurement& c = by_id(state, id);
        EXPECT_EQ(c.cutout_parent_mid, 1);
        expect_points_near((*parent.holes)[static_cast<std::size_t>(*c.cutout_hole_index)], c.points);
    }
    expect_points_near(by_id(state, 2).points, rect(80, 60, 40, 40));
}

TEST(MeasurementTransform, ACutoutMovedInsideItsParentRewritesTheHole)
{
    ProjectState state;
    fill_two_areas_with_cutouts(state);
    // The cut-out goes from x 50 to x 150, still within the parent's 0 to 400, so hole 0 is
    // rewritten in place and hole 1 keeps its polygon and index.
    transform_measurements(state, {2}, shift_map(100, 0), UnlinkedCutouts::Bind);
    const Measurement& parent = by_id(state, 1);
    expect_points_near((*parent.holes)[0], rect(150, 50, 40, 40));
    expect_points_near((*parent.holes)[1], rect(200, 200, 40, 40));
    EXPECT_EQ(by_id(state, 2).cutout_parent_mid, 1);
}

TEST(MeasurementTransform, ACutoutMovedOffItsParentLeavesItForThePolygonUnderIt)
{
    ProjectState state;
    fill_two_areas_with_cutouts(state);
    // Cut-out 2 (hole 0) onto the right area: the left one loses hole 0 and 3 moves down to it.
    const TransformOutcome done =
        transform_measurements(state, {2}, shift_map(1100, 0), UnlinkedCutouts::Bind);
    // The same cut-out is in both sets, because it lost one parent and gained another in a single
    // call.
    EXPECT_EQ(done.cutouts_unlinked, (std::set<int>{2}));
    EXPECT_EQ(done.cutouts_bound, (std::set<int>{2}));
    EXPECT_EQ(done.parents_changed, (std::set<int>{1, 4}));
    const Measurement& left = by_id(state, 1);
    ASSERT_TRUE(left.holes);
    ASSERT_EQ(left.holes->size(), 1u);
    expect_points_near(left.holes->front(), rect(200, 200, 40, 40));
    // Removing hole 0 shifts the list, so the index of every later cut-out must drop by one, here
    // from 1 to 0, or it would point past the end.
    EXPECT_EQ(by_id(state, 3).cutout_hole_index, 0);
    const Measurement& right = by_id(state, 4);
    ASSERT_TRUE(right.holes);
    ASSERT_EQ(right.holes->size(), 1u);
    expect_points_near(right.holes->front(), rect(1150, 50, 40, 40));
    EXPECT_EQ(by_id(state, 2).cutout_parent_mid, 4);
    EXPECT_EQ(by_id(state, 2).cutout_hole_index, 0);

    // Off every polygon it is bound to nothing, and the right area loses the hole again.
    transform_measurements(state, {2}, shift_map(0, 5000), UnlinkedCutouts::Bind);
    EXPECT_FALSE(by_id(state, 2).cutout_parent_mid);
    // The holes must be reset to no value when the last one goes; an empty list left in the
    // optional would still test as true.
    EXPECT_FALSE(by_id(state, 4).holes);
}

TEST(MeasurementTransform, AnUnlinkedCutoutIsBoundOnlyWhenAsked)
{
    struct Case
    {
        const char* what;
        UnlinkedCutouts unlinked;
        std::optional<int> parent;
    };
    for (const Case& c : {Case{"move and rotation by clicks bind", UnlinkedCutouts::Bind, 4},
                          Case{"typed rotation and mirror leave", UnlinkedCutouts::Leave, std::nullopt}}) {
        SCOPED_TRACE(c.what);
        ProjectState state;
        fill_two_areas_with_cutouts(state);
        state.measurements.push_back(make(5, 1, "Cutout", rect(2000, 0, 30, 30)));
        // The cut-out starts outside both areas and lands at (1100, 100), inside area 4. Only Bind
        // turns that into a parent link and a hole.
        transform_measurements(state, {5}, shift_map(-900, 100), c.unlinked);
        EXPECT_EQ(by_id(state, 5).cutout_parent_mid, c.parent);
        EXPECT_EQ(by_id(state, 4).holes.has_value(), c.parent.has_value());
    }
}

TEST(MeasurementTransform, AMovedCutoutBindsToTheSmallestVisiblePolygonUnderIt)
{
    struct Case
    {
        const char* what;
        std::set<int> hidden;
        std::optional<int> parent;
    };
    // The cut-out lands on x 1140 to 1180 and y 140 to 180, inside both area 4 (400 by 400) and
    // area 6 (100 by 100), so the smaller one must win. Hiding item 0 rules out both, since they
    // share that item.
    for (const Case& c : {Case{"the small area inside the large one", {}, 6},
                          Case{"over a hidden item's areas, nothing", {0}, std::nullopt}}) {
        SCOPED_TRACE(c.what);
        ProjectState state;
        fill_two_areas_with_cutouts(state);
        state.measurements.push_back(make(6, 0, "Area", rect(1100, 100, 100, 100)));
        // Moved off its parent onto the small area, over another cut-out's place there.
        state.measurements.push_back(linked_cutout(7, 6, 0, rect(1120, 120, 20, 20)));
        // Position 4 is area 6, the first record added. Its hole has to match cut-out 7, which
        // names index 0.
        state.measurements[4].holes = std::vector<PointList>{rect(1120, 120, 20, 20)};
        state._hidden_items = c.hidden;
        transform_measurements(state, {3}, shift_map(940, -60), UnlinkedCutouts::Bind);
        EXPECT_EQ(by_id(state, 3).cutout_parent_mid, c.parent);
        // The old parent gives up the hole in both cases, even when no new parent is found.
        EXPECT_FALSE(by_id(state, 1).holes && by_id(state, 1).holes->size() > 1) << "the left area lost it";
    }
}

TEST(MeasurementTransform, ALinkedPairMovedTogetherStaysAPair)
{
    ProjectState state;
    fill_two_areas_with_cutouts(state);
    // Cut-out 2 is both selected and linked to a selected parent, and must still be turned just
    // once; a second turn would part it from its hole. Cut-out 3 is not selected and comes along
    // through its link.
    transform_measurements(state, {1, 2}, turn_map({200, 200}, kPi / 3), UnlinkedCutouts::Bind);
    const Measurement& parent = by_id(state, 1);
    for (const int id : {2, 3}) {
        const Measurement& c = by_id(state, id);
        EXPECT_EQ(c.cutout_parent_mid, 1);
        expect_points_near((*parent.holes)[static_cast<std::size_t>(*c.cutout_hole_index)], c.points);
    }
}

TEST(MeasurementTransform, OpeningsAreLinkedAgainToTheNearestWall)
{
    ProjectState state;
    fill_two_areas_with_cutouts(state);
    state.measurements.push_back(make(10, 2, "Wall", {{0, 1000}, {400, 1000}}));
    state.measurements.push_back(make(11, 2, "Wall", {{0, 2000}, {400, 2000}}));
    Measurement door = make(12, 3, "Count", {{100, 1001}});
    door.opening_kind = QStringLiteral("door");
    door.opening_link_mid = 10;
    state.measurements.push_back(door);
    // The door ends at y 1996, 4 from wall 11 and 996 from wall 10, so the link must change
    // although neither wall was moved.
    transform_measurements(state, {12}, shift_map(0, 995), UnlinkedCutouts::Bind);
    EXPECT_EQ(by_id(state, 12).opening_link_mid, 11);
}

TEST(MeasurementTransform, BadRecordsNeitherCrashNorSpread)
{
    ProjectState state;
    fill_two_areas_with_cutouts(state);
    // A cut-out linked to itself, one past the holes, one to nothing, and a hole of two points.
    state.measurements.push_back(linked_cutout(20, 20, 0, rect(60, 300, 20, 20)));
    state.measurements.push_back(linked_cutout(21, 1, 7, rect(300, 60, 20, 20)));
    state.measurements.push_back(linked_cutout(22, 999, 0, rect(300, 300, 20, 20)));
    // Goes in as hole 2 of area 1, which no cut-out names.
    state.measurements[0].holes->push_back({{1, 1}, {2, 2}});
    state.measurements.push_back(make(23, 0, "Area", {{std::nan(""), 0}, {10, 0}, {10, 10}}));
    const std::set<int> all = {1, 2, 3, 4, 20, 21, 22, 23};
    transform_measurements(state, all, shift_map(1, 1), UnlinkedCutouts::Bind);
    transform_measurements(state, all, turn_map(*selection_centre(state.measurements, all), 0.5),
                           UnlinkedCutouts::Bind);
    for (const Measurement& m : state.measurements) {
        // This record was given a NaN coordinate, which stays NaN under the maps; the check is
        // that it does not spread to the others.
        if (m.id == 23)
            continue;
        for (const Point& p : m.points)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "measurement " << m.id;
    }
    // None of them claims a hole it does not match, and the good pairs kept theirs.
    EXPECT_EQ(by_id(state, 2).cutout_parent_mid, 1);
    EXPECT_EQ(by_id(state, 3).cutout_parent_mid, 1);
    // Accepts no parent or a different one; only the link to itself is ruled out.
    EXPECT_NE(by_id(state, 20).cutout_parent_mid, std::optional<int>(20));
    // A cut-out moved alone off a parent with a hole of two points still leaves cleanly.
    transform_measurements(state, {3}, shift_map(5000, 0), UnlinkedCutouts::Leave);
    EXPECT_FALSE(by_id(state, 3).cutout_parent_mid);
}

} // namespace
