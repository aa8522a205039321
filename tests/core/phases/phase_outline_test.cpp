/*
 * Checks three things about phases: how an outline becomes a shape, how a newly drawn outline is
 * cut back by the phases already on its page, and what share of an earthwork lies in a chosen set
 * of phases. The inputs are small rectangles, lines and crossing outlines, so the expected areas
 * and shares can be worked out by hand. The tests share no state; each builds its own phases and
 * passes them straight to the functions under test.
 */
#include "kelvoran/phases/phase_outline.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/measurement_record.h"

#include "core/phases/phase_fixtures.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

using phase_fixtures::phase;
using phase_fixtures::rect;

// The PDF is fixed to "a.pdf", the same default that phase() uses, so an earthwork and a default
// phase differ at most in page and coordinates.
EarthworkMeasurement earthwork(int id, const QString& kind, PointList points, int page = 0)
{
    EarthworkMeasurement e;
    e.id = id;
    e.kind = kind;
    e.pdf_path = "a.pdf";
    e.page_index = page;
    e.points = std::move(points);
    return e;
}

TEST(PhaseOutline, SelfCrossingOutlineKeepsBothLobes)
{
    // A bow-tie of two 25-unit triangles: both lobes are part of the phase.
    const Phase bow = phase(1, {{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    // The two lobes are wound in opposite directions, so the plain signed area of these four
    // points would be 25 - 25 = 0. An area of 50 shows that both were kept as positive area.
    const std::optional<Shape> shape = _phase_shape(bow);
    ASSERT_TRUE(shape);
    EXPECT_NEAR(shape->area(), 50.0, 1e-9);
    Measurement right_lobe;
    right_lobe.typ = "Count";
    right_lobe.points = {{9, 5}};
    Measurement left_lobe = right_lobe;
    left_lobe.points = {{1, 5}};
    // One mark per lobe, because a shape that had lost a lobe would still give 1.0 for the other
    // mark.
    EXPECT_EQ(_phase_ratio_for_measurement(right_lobe, shape), 1.0);
    EXPECT_EQ(_phase_ratio_for_measurement(left_lobe, shape), 1.0);
}

TEST(PhaseOutline, NewOutlineIsClippedAgainstThePhasesOfItsPage)
{
    // Phases 2 and 3 cover exactly the rectangle drawn in the "sharing an edge" case, so that case
    // fails if the page or the PDF is ignored.
    const std::vector<Phase> existing = {phase(1, rect(0, 0, 100, 100)),
                                         // On another page and another PDF: never clip.
                                         phase(2, rect(100, 0, 200, 100), "a.pdf", 1),
                                         phase(3, rect(100, 0, 200, 100), "b.pdf"),
                                         // A bar that splits a new outline into a big and a small piece.
                                         phase(4, rect(300, -50, 310, 150))};
    struct Case
    {
        // An area of 0 also stands for "no usable outline left": the loop then expects fewer than
        // three points instead of measuring.
        const char* what;
        PointList drawn;
        bool clipped;
        bool no_area;
        double area;
    };
    // Half over: x 50..100 is taken away, which leaves 50 x 100 = 5000. Split: the bar at x
    // 300..310 leaves 50 x 100 = 5000 on the left and 10 x 100 = 1000 on the right, and the larger
    // piece is kept. An outline swallowed whole counts as clipped, while one that never had an
    // area reports no_area instead.
    const std::vector<Case> cases = {
        {"half over the existing phase", rect(50, 0, 150, 100), true, false, 5000.0},
        {"wholly inside the existing phase", rect(10, 10, 90, 90), true, false, 0.0},
        {"split in two: the larger piece stays", rect(250, 0, 320, 100), true, false, 5000.0},
        {"beside it, sharing an edge", rect(100, 0, 200, 100), false, false, 10000.0},
        {"far away", rect(500, 500, 600, 600), false, false, 10000.0},
        {"three points on one line", {{0, 200}, {50, 200}, {100, 200}}, false, true, 0.0},
        {"a point that is not a number", {{0, 0}, {std::nan(""), 5}, {5, 5}}, false, true, 0.0},
    };
    for (const Case& c : cases) {
        const PhaseOutline out = _phase_points_without_overlap(c.drawn, existing, "a.pdf", 0);
        EXPECT_EQ(out.clipped, c.clipped) << c.what;
        EXPECT_EQ(out.no_area, c.no_area) << c.what;
        if (c.area == 0.0) {
            EXPECT_LT(out.points.size(), 3u) << c.what;
        } else {
            // Has to stop the test on failure, since front() and back() below need a non-empty
            // list. The area is taken as absolute because the winding of the result is left open.
            ASSERT_GE(out.points.size(), 3u) << c.what;
            EXPECT_NEAR(std::abs(polygon_area(out.points)), c.area, 1e-6) << c.what;
            EXPECT_FALSE(out.points.front() == out.points.back()) << c.what << ": no closing point";
        }
    }
    // Hidden phases count too: hiding is a display matter, the clip passes no hidden set at all.
    const PhaseOutline two_points = _phase_points_without_overlap({{0, 0}, {5, 5}}, existing, "a.pdf", 0);
    // Both points lie in phase 1, yet they come back uncut: with fewer than three points there is
    // no outline to clip.
    EXPECT_EQ(two_points.points.size(), 2u);
    EXPECT_FALSE(two_points.clipped);
}

TEST(PhaseOutline, EarthworkSharesOfOnePhaseAndOfAGroup)
{
    // Two overlapping phases of one group; the pipe runs 0..100 along y = 50.
    const std::vector<Phase> phases = {phase(1, rect(0, 0, 60, 100)), phase(2, rect(50, 0, 100, 100)),
                                       phase(3, rect(0, 0, 100, 100), "a.pdf", 1)};
    // Ids 6 and -1 lie inside phase 1 by their coordinates, so page and id alone keep them out of
    // the result.
    const std::vector<EarthworkMeasurement> earthworks = {
        earthwork(1, "pipe", {{0, 50}, {100, 50}}),
        earthwork(2, "Excavation", rect(40, 10, 80, 20)),
        earthwork(3, "planned_level", {{10, 10}}),
        earthwork(4, "existing_level", rect(10, 10, 20, 20)),
        earthwork(5, "fill", rect(200, 200, 210, 210)),
        earthwork(6, "stripping", rect(10, 10, 20, 20), 1),
        earthwork(-1, "fill", rect(10, 10, 20, 20)),
        // A self-crossing footprint falls back on the outline made valid.
        earthwork(7, "fill", {{0, 0}, {20, 20}, {20, 0}, {0, 20}}),
    };
    // Phase 1 ends at x = 60: it holds 60 of the pipe's 100 units, and x 40..60 of an excavation
    // that spans 40..80, so half of it.
    const std::map<int, double> first = _earthwork_ratios_for_phase_ids(phases, earthworks, {1});
    EXPECT_NEAR(first.at(1), 0.6, 1e-9);
    EXPECT_NEAR(first.at(2), 0.5, 1e-9);
    EXPECT_NEAR(first.at(7), 1.0, 1e-9);
    EXPECT_FALSE(first.contains(3)) << "level marks get no shares";
    EXPECT_FALSE(first.contains(4)) << "level marks get no shares";
    EXPECT_FALSE(first.contains(5)) << "only shares above 0";
    EXPECT_FALSE(first.contains(6)) << "another page";
    EXPECT_FALSE(first.contains(-1));

    // The excavation gets 0.5 from phase 1 and 30/40 = 0.75 from phase 2. The strip x 50..60
    // belongs to both phases, so plain sums would pass 1.
    const std::map<int, double> group = _earthwork_ratios_for_phase_ids(phases, earthworks, {1, 2});
    EXPECT_DOUBLE_EQ(group.at(1), 1.0) << "0.6 + 0.5 held to 1";
    EXPECT_NEAR(group.at(2), 1.0, 1e-9);
    for (const auto& [id, share] : group) {
        EXPECT_GE(share, 0.0) << id;
        EXPECT_LE(share, 1.0) << id;
    }
    // Without a phase shape, or with a single point that has no length to divide by, the share is
    // 0 and not an error.
    EXPECT_EQ(_phase_ratio_for_earthwork(earthworks[0], std::nullopt), 0.0);
    EXPECT_EQ(_phase_ratio_for_earthwork(earthwork(9, "cable", {{5, 5}}), _phase_shape(phases[0])), 0.0);
}

} // namespace
} // namespace kelvoran
