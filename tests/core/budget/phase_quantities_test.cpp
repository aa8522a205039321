/*
 * Checks how much of a wall, finish layer or area a construction phase is charged when its outline
 * covers part or all of the drawing. WallProject supplies one wall of known size; a test adds
 * openings, further items and phase outlines, then reads p.shares(), which maps measurement ids to
 * the part lying in the phase. Those shares go into the phase functions of a BudgetView built on
 * the same state, which return net quantities, opening counts and areas, or a yes or no on where
 * an opening stands. Later tests check that results kept inside a view do not leak between phases
 * and that malformed openings still give finite numbers and readable notes.
 */
#include "budget_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace kelvoran::testing {
namespace {

// Absolute tolerance, which suits the quantities compared here: they run from 0 to 25.
constexpr double kTol = 1e-6;

// A 10 m wall along y = 0 (scale 100), 2.5 m high, counted net of its openings.
struct WallProject : BudgetProject
{
    int wall_item = -1;
    int wall_id = 0;

    explicit WallProject(double thickness = 0.2, bool use_net = true)
    {
        wall_item = item(QStringLiteral("Wall"), QStringLiteral("Outer wall"));
        Item& it = item_at(wall_item);
        it.height = 2.5;
        it.thickness = thickness;
        it.wall_use_net = use_net;
        // 1000 drawing units at scale 100 are 10 m, so the gross area is 10 x 2.5 = 25 m², the
        // figure the expected values below start from.
        wall_id = add(wall_item, QStringLiteral("Wall"), {{0, 0}, {1000, 0}}).id;
    }
};

// The gross area is split by the wall's share, but an opening is taken off whole in the phase
// where it stands. Splitting the 2.5 m² of openings by share as well would give 11.25 in both
// phases instead of 11.5 and 11.0.
TEST(PhaseQuantities, WallAcrossTwoPhasesDeductsOnlyTheOpeningsOnItsOwnPart)
{
    WallProject p;
    p.opening({200, 0}, 1.0, 1.0, p.wall_id);
    p.opening({800, 0}, 1.5, 1.0, p.wall_id);
    // The outlines meet at x = 500, the middle of the wall, so each phase holds 5 m of it.
    const int west = p.phase(rect(-50, -100, 550, 200));
    const int east = p.phase(rect(500, -100, 550, 200));

    struct Case
    {
        int phase;
        double value;
        double count;
        double area;
    };
    const Case cases[] = {{west, 12.5 - 1.0, 1, 1.0}, {east, 12.5 - 1.5, 1, 1.5}};
    double sum = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        const MeasurementRatios shares = p.shares(c.phase);
        // The expected values assume exactly half the wall, 12.5 m² gross, so a different share
        // ends the test here instead of failing later in a less obvious way.
        ASSERT_NEAR(shares.at(p.wall_id), 0.5, kTol);
        BudgetView view(p.state);
        const Measurement& wall = p.by_id(p.wall_id);
        const double value =
            view.phases._phase_effective_measurement_value(wall, shares.at(p.wall_id), shares);
        EXPECT_NEAR(value, c.value, kTol);
        const OpeningSummary stats = view.phases._phase_linked_opening_stats_for_wall(p.wall_id, shares);
        EXPECT_NEAR(stats.count, c.count, kTol);
        EXPECT_NEAR(stats.area, c.area, kTol);
        sum += value;
    }
    // Both halves together are the whole wall net of both openings, each deducted once.
    EXPECT_NEAR(sum, 25.0 - 2.5, kTol);
}

// With wall_use_net off, the linked 1 m² opening leaves the wall at its full 25 m².
TEST(PhaseQuantities, GrossWallKeepsItsOpeningsAndNonWallsTakeTheirShare)
{
    WallProject p(0.2, false);
    p.opening({200, 0}, 1.0, 1.0, p.wall_id);
    const int area_item = p.item(QStringLiteral("Area"), QStringLiteral("Floor"));
    const int area_id = p.add(area_item, QStringLiteral("Area"), rect(0, 0, 200, 100)).id;
    const int whole = p.phase(rect(-50, -100, 1100, 300));
    const MeasurementRatios shares = p.shares(whole);
    BudgetView view(p.state);
    EXPECT_NEAR(view.phases._phase_effective_measurement_value(p.by_id(p.wall_id), 1.0, shares), 25.0, kTol);
    // The area is 2 m x 1 m = 2 m². The ratio 0.5 is passed by hand, although the phase covers the
    // whole area, so the result shows plain scaling: 2 x 0.5 = 1.
    EXPECT_NEAR(view.phases._phase_effective_measurement_value(p.by_id(area_id), 0.5, shares), 1.0, kTol);
}

// A door can be drawn on the wall's face instead of its centre line, so its distance from the line
// must not cancel a deduction that the link asks for.
TEST(PhaseQuantities, DoorOnTheFaceOfAThickWallIsDeductedWhereTheLinkSaysSo)
{
    // 0.4 m thick: a door drawn on its face sits 0.2 m from the centre line, beyond 0.15 m.
    WallProject p(0.4);
    const Measurement& door = p.opening({300, 20}, 0.9, 2.1, p.wall_id);
    const int door_id = door.id;
    const int whole = p.phase(rect(-100, -100, 1200, 200));
    const MeasurementRatios shares = p.shares(whole);
    // The door lies fully in the phase, so the checks below depend on its link and its distance
    // from the wall, not on a partial share.
    ASSERT_NEAR(shares.at(door_id), 1.0, kTol);
    BudgetView view(p.state);
    EXPECT_TRUE(view.phases._opening_on_phase_wall_segment(p.by_id(p.wall_id), p.by_id(door_id), shares));
    // The door takes off 0.9 x 2.1 = 1.89 m², which leaves 23.11.
    EXPECT_NEAR(view.phases._phase_effective_measurement_value(p.by_id(p.wall_id), 1.0, shares),
                25.0 - 0.9 * 2.1, kTol);
}

TEST(PhaseQuantities, OpeningOutsideThePhasePartOfItsWallIsNotOnIt)
{
    // The wall runs through two phases; the opening lies in the east one only.
    WallProject p;
    const int opening = p.opening({800, 0}, 1.0, 1.0, p.wall_id).id;
    const int west = p.phase(rect(-50, -100, 550, 200));
    p.phase(rect(500, -100, 550, 200));
    const MeasurementRatios shares = p.shares(west);
    BudgetView view(p.state);
    // The link to the wall alone is not enough: the opening stands at x = 800, while the west part
    // of the wall ends at x = 500.
    EXPECT_FALSE(view.phases._opening_on_phase_wall_segment(p.by_id(p.wall_id), p.by_id(opening), shares));
    EXPECT_NEAR(view.phases._phase_linked_opening_area_for_wall(p.wall_id, shares), 0.0, kTol);
}

// The layer's stored net area covers its full length, so its share alone cannot tell which phase
// holds the opening. The source wall, found through offset_source_mid, settles that.
TEST(PhaseQuantities, FinishLayerCountsTheOpeningsOfItsSourceWallInsideThePhase)
{
    WallProject p;
    p.opening({200, 0}, 1.0, 1.0, p.wall_id);
    const int layer_item = p.item(QStringLiteral("Wall"), QStringLiteral("Plaster"));
    p.item_at(layer_item).wall_draw_mode = QStringLiteral("finish_layer");
    p.item_at(layer_item).wall_use_net = true;
    Measurement& layer = p.add(layer_item, QStringLiteral("Wall"), {{0, 10}, {1000, 10}});
    layer.manual_wall_gross_area = 25.0;
    layer.manual_wall_net_area = 24.0;
    layer.manual_wall_net_note = QStringLiteral("Deducted openings: 1 pcs, 1.00 m²");
    layer.offset_source_mid = p.wall_id;
    // The layer has no opening links of its own to count; the 1 m² deducted in the west phase
    // comes from the source wall's opening.
    layer.exclude_opening_links = true;
    const int layer_id = layer.id;
    const int west = p.phase(rect(-50, -100, 550, 200));
    const int east = p.phase(rect(500, -100, 550, 200));

    struct Case
    {
        int phase;
        double value;
    };
    // West holds the source wall's opening: 12.5 less 1 m². East holds none: the stored net share.
    for (const Case& c : {Case{west, 11.5}, Case{east, 12.0}}) {
        const MeasurementRatios shares = p.shares(c.phase);
        BudgetView view(p.state);
        EXPECT_NEAR(
            view.phases._phase_effective_measurement_value(p.by_id(layer_id), shares.at(layer_id), shares),
            c.value, kTol)
            << "phase " << c.phase;
    }
}

// In m3 the wall's area is multiplied by its thickness: 25 x 0.2 = 5. A thickness of 0 gives 0 and
// does not fall back to the 25 m² area.
TEST(PhaseQuantities, VolumeUnitWallsTakeTheThickness)
{
    struct Case
    {
        double thickness;
        double expected;
    };
    for (const Case& c : {Case{0.0, 0.0}, Case{0.2, 5.0}}) {
        WallProject p(c.thickness, false);
        p.item_at(p.wall_item).unit = QStringLiteral("m3");
        const int whole = p.phase(rect(-50, -100, 1100, 200));
        const MeasurementRatios shares = p.shares(whole);
        BudgetView view(p.state);
        EXPECT_NEAR(view.phases._phase_effective_measurement_value(p.by_id(p.wall_id), 1.0, shares),
                    c.expected, kTol)
            << "thickness " << c.thickness;
    }
}

TEST(PhaseQuantities, OneViewAnswersEveryPhaseAsAFreshOneDoes)
{
    // One view serves every phase of a build: where an opening stands on its wall is kept between
    // the questions, whether it counts in a phase is not.
    WallProject p;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        Point at;
        bool west;
        bool east;
    };
    // The outlines share the edge x = 500, so an opening exactly there belongs to both phases. The
    // one at {700, 40} is 0.4 m off the line and is judged by its projection at x = 700.
    const Case cases[] = {
        {"on the west part", {200, 0}, true, false},
        {"on the east part", {800, 0}, false, true},
        {"off the line, projected onto the east part", {700, 40}, false, true},
        {"on the border of the two", {500, 0}, true, true},
        // No reference point: the test cannot be made, so it says yes in every phase.
        {"without a point", {nan, 0}, true, true},
    };
    std::vector<int> openings;
    for (const Case& c : cases)
        openings.push_back(p.opening(c.at, 1.0, 1.0, p.wall_id).id);
    const int west = p.phase(rect(-50, -100, 550, 200));
    const int east = p.phase(rect(500, -100, 550, 200));
    const MeasurementRatios west_shares = p.shares(west);
    const MeasurementRatios east_shares = p.shares(east);
    BudgetView shared(p.state);
    // West, east and west again, so that each pair is asked once more after the other phase.
    for (const bool in_west : {true, false, true}) {
        const MeasurementRatios& shares = in_west ? west_shares : east_shares;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(std::string(cases[i].what) + (in_west ? " (west)" : " (east)"));
            const bool expected = in_west ? cases[i].west : cases[i].east;
            const Measurement& wall = p.by_id(p.wall_id);
            const Measurement& opening = p.by_id(openings[i]);
            EXPECT_EQ(shared.phases._opening_on_phase_wall_segment(wall, opening, shares), expected);
            // A view made for this one question holds nothing from earlier ones, so it gives the
            // answer the shared view has to match.
            BudgetView fresh(p.state);
            EXPECT_EQ(fresh.phases._opening_on_phase_wall_segment(wall, opening, shares), expected);
        }
        // The wall's statistics in the phase agree with the answers above (each opening 1 m2).
        double count = 0.0;
        // The opening without a point passes the segment test but is left out of the statistics.
        // That leaves 2 for west (x = 200 and 500) and 3 for east (x = 800, 700 and 500).
        for (const Case& c : cases)
            count += (in_west ? c.west : c.east) && std::isfinite(c.at.x) ? 1.0 : 0.0;
        const OpeningSummary stats = shared.phases._phase_linked_opening_stats_for_wall(p.wall_id, shares);
        EXPECT_NEAR(stats.count, count, kTol);
        EXPECT_NEAR(stats.area, count, kTol);
    }
}

TEST(PhaseQuantities, PhaseOutlinesAreMadeValidOncePerPass)
{
    WallProject p;
    // The openings stand at x = 50, 150 and so on to 950, five on either side of the border at x =
    // 500.
    for (int i = 0; i < 10; ++i)
        p.opening({50.0 + 100.0 * i, 0}, 1.0, 1.0, p.wall_id);
    const int west = p.phase(rect(-50, -100, 550, 200));
    p.phase(rect(500, -100, 550, 200));
    const MeasurementRatios shares = p.shares(west);
    BudgetView view(p.state);
    const OpeningSummary stats = view.phases._phase_linked_opening_stats_for_wall(p.wall_id, shares);
    EXPECT_NEAR(stats.count, 5.0, kTol);
    // The result is not needed; the repeated question is there to show that it builds no further
    // outlines.
    view.phases._phase_linked_opening_stats_for_wall(p.wall_id, shares);
    // One outline for each of the two phases, despite ten openings and two calls.
    EXPECT_EQ(view.phases.outlines_built(), 2);
}

TEST(PhaseQuantities, BadOpeningsGiveFiniteQuantitiesAndNotes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        double width;
        double height;
        Point at;
        int link; // 0: the wall, -1: the opening itself, else that id
    };
    // 1e308 is finite by itself, but width times height overflows to infinity, so checking the two
    // sides separately would not catch it.
    const Case cases[] = {
        {"not a number", nan, 1.0, {200, 0}, 0},      {"huge", 1e308, 1e308, {200, 0}, 0},
        {"infinite", inf, 2.0, {200, 0}, 0},          {"point not a number", 1.0, 1.0, {nan, 0}, 0},
        {"link to nothing", 1.0, 1.0, {200, 0}, 999}, {"link to itself", 1.0, 1.0, {200, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WallProject p;
        Measurement& opening = p.opening(c.at, c.width, c.height, std::nullopt);
        // The link is set after the opening is added because the self-link case needs the
        // opening's own id, which does not exist before.
        opening.opening_link_mid = c.link == 0 ? p.wall_id : (c.link < 0 ? opening.id : c.link);
        const int opening_id = opening.id;
        const int whole = p.phase(rect(-50, -100, 1100, 200));
        const MeasurementRatios shares = p.shares(whole);
        BudgetView view(p.state);
        // The opening is also asked about as if it were a wall, which is what brings the link to
        // itself into play.
        for (const int id : {p.wall_id, opening_id}) {
            const Measurement& m = p.by_id(id);
            EXPECT_TRUE(std::isfinite(view.phases._phase_effective_measurement_value(m, 1.0, shares)));
            const OpeningSummary stats = view.phases._phase_linked_opening_stats_for_wall(id, shares);
            EXPECT_TRUE(std::isfinite(stats.area));
            const OpeningSummary whole_stats = view.phases._linked_opening_stats(id);
            EXPECT_TRUE(std::isfinite(whole_stats.area));
            const Item& it = p.state.items[static_cast<std::size_t>(m.item_idx)];
            // Notes are built both without phase shares (null) and with them. The cast gives both
            // list entries the same pointer type, which the braced list needs.
            for (const MeasurementRatios* ratios :
                 {static_cast<const MeasurementRatios*>(nullptr), &shares}) {
                const QString note = view.notes._measurement_deduction_comment(it, m, QStringLiteral("m2"),
                                                                               nullptr, true, 1.0, ratios);
                // A quantity can be finite while the note prints a raw width or height, so the
                // text is searched too.
                EXPECT_FALSE(note.contains(QStringLiteral("nan"), Qt::CaseInsensitive)) << note.toStdString();
                EXPECT_FALSE(note.contains(QStringLiteral("inf"), Qt::CaseInsensitive)) << note.toStdString();
            }
        }
    }
}

} // namespace
} // namespace kelvoran::testing
