/*
 * Checks what share of a measurement lies inside a phase, first for single pairs of measurement
 * and phase, then for whole pages through compute_phase_ratios. The single-pair tests fix the
 * rules by type: length for lines and walls, points for counts, net area for areas. The last test
 * then takes the single-pair function as its reference and expects the page-wide result to match
 * it, entry by entry and in the same order.
 */
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/measurement_record.h"

#include "core/phases/phase_fixtures.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

using phase_fixtures::phase;
using phase_fixtures::rect;

// The page is not set here; a test that needs another page changes page_index afterwards. item_idx
// is the position in the item list that compute_phase_ratios receives, so it has to match the
// order in which a test builds that list.
Measurement measurement(int id, const QString& typ, PointList points, int item_idx = 0)
{
    Measurement m;
    m.id = id;
    m.item_idx = item_idx;
    m.pdf_path = "a.pdf";
    m.typ = typ;
    m.points = std::move(points);
    return m;
}

TEST(PhaseShares, SharesByMeasurementType)
{
    const std::optional<Shape> shape = _phase_shape(phase(1, rect(0, 0, 10, 10)));
    ASSERT_TRUE(shape);
    // The hole is 2.5 x 8 = 20, so the net area is 80. The left part covers 40, of which 20 is
    // hole, and the share is 20/80 = 0.25. Ignoring the hole would give 0.4.
    Measurement area = measurement(1, "Area", rect(0, 0, 10, 10));
    area.holes = std::vector<PointList>{rect(0.5, 1, 3, 9)};
    const std::optional<Shape> left_part = _phase_shape(phase(2, rect(0, 0, 4, 10)));
    struct Case
    {
        // The shape is held by pointer, so both shapes must be declared before the table and
        // outlive it.
        const char* what;
        Measurement m;
        const std::optional<Shape>* shape;
        double expected;
    };
    const std::vector<Case> cases = {
        {"linear half inside", measurement(1, "Linear", {{5, 5}, {15, 5}}), &shape, 0.5},
        {"count: one on the outline, one inside, one out",
         measurement(1, "Count", {{10, 5}, {5, 5}, {20, 20}}), &shape, 2.0 / 3.0},
        {"count without points", measurement(1, "Count", {}), &shape, 0.0},
        {"area with a hole the phase covers", area, &left_part, 0.25},
        {"area wholly outside", measurement(1, "Area", rect(20, 20, 30, 30)), &shape, 0.0},
        {"area of two points is measured as a line", measurement(1, "Roof", {{5, 5}, {15, 5}}), &shape, 0.5},
        {"linear of one point", measurement(1, "Linear", {{5, 5}}), &shape, 0.0},
        {"other type", measurement(1, "Dimension", {{5, 5}, {6, 6}}), &shape, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(_phase_ratio_for_measurement(c.m, *c.shape), c.expected, 1e-9) << c.what;
    // Half of this line lay inside the shape above; with no shape at all the share is 0.
    EXPECT_EQ(_phase_ratio_for_measurement(measurement(1, "Linear", {{5, 5}, {15, 5}}), std::nullopt), 0.0);
}

TEST(PhaseShares, WallBesideTheOutlineIsFoundByTheGrownPhase)
{
    // 100 scene units per metre; the phase's lower edge runs along y = 0 from x = 0 to x = 200.
    const std::optional<Shape> shape = _phase_shape(phase(1, rect(0, 0, 200, 200)));
    ASSERT_TRUE(shape);
    // Thickness in metres, then scene units per metre. The phase grows by half the thickness: 0.3
    // x 100 / 2 = 15 units. A wall of no thickness still gets a growth of 3 units at this scale.
    const WallShareContext thick{0.3, 100.0};
    const WallShareContext thin{0.0, 100.0};
    struct Case
    {
        const char* what;
        double offset;
        WallShareContext wall;
        double expected;
    };
    const std::vector<Case> cases = {
        {"10 units outside a 0.3 m wall (grown by 15)", -10, thick, 1.0},
        {"20 units outside a 0.3 m wall", -20, thick, 0.0},
        {"2 units outside a wall of no thickness (grown by 3)", -2, thin, 1.0},
        {"on the edge itself", 0, thin, 1.0},
    };
    for (const Case& c : cases) {
        // The wall runs from x = 20 to 180, well within the phase's 0..200, so its distance from
        // the lower edge alone decides the share.
        const Measurement wall = measurement(1, "Wall", {{20, c.offset}, {180, c.offset}});
        EXPECT_NEAR(_phase_ratio_for_measurement(wall, shape, c.wall), c.expected, 1e-9) << c.what;
    }
    // Both ends coincide, so the length is 0; the share must be 0 and not the result of a division
    // by zero.
    EXPECT_EQ(_phase_ratio_for_measurement(measurement(1, "Wall", {{5, 5}, {5, 5}}), shape, thin), 0.0);
}

TEST(PhaseShares, ComputesEveryMeasurementOfEachPhasesPage)
{
    // This is item 0, the default index of measurement(), so wall 7 takes its thickness from here.
    Item wall_item;
    wall_item.typ = "Wall";
    wall_item.thickness = 0.3;
    const std::vector<Item> items = {wall_item};
    // Two adjacent phases: a wall on their common edge counts in full in both.
    std::vector<Phase> phases = {phase(1, rect(0, 0, 100, 100)), phase(2, rect(100, 0, 200, 100)),
                                 phase(3, {{0, 0}, {1, 1}}), phase(4, rect(0, 0, 10, 10), "b.pdf")};
    std::vector<Measurement> measurements = {measurement(7, "Wall", {{100, 10}, {100, 90}}),
                                             measurement(8, "Linear", {{300, 10}, {400, 10}}),
                                             measurement(9, "Linear", {{0, 10}, {50, 10}})};
    measurements[2].page_index = 1;
    const PhaseRatios ratios =
        compute_phase_ratios(phases, measurements, items, [](const QString&) { return 100.0; });
    // Phase 3 has two points and so no shape; phase 4 has a shape, but no measurement lies on
    // "b.pdf".
    ASSERT_EQ(ratios.size(), 2u) << "no shape, or no measurement on the page, gives no entry";
    // Shares are worked out per phase and not split between neighbours: wall 7 counts 1.0 in phase
    // 1 and again in phase 2. Unlike the earthwork shares, a share of 0 keeps its entry.
    for (int id : {1, 2}) {
        const PhaseShares* entry = phase_shares(ratios, id);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->shares.size(), 2u);
        EXPECT_EQ(entry->shares[0].measurement_id, 7);
        EXPECT_NEAR(entry->shares[0].share, 1.0, 1e-9);
        EXPECT_EQ(entry->shares[1].measurement_id, 8);
        EXPECT_EQ(entry->shares[1].share, 0.0) << "outside, but listed";
    }
    EXPECT_EQ(phase_shares(ratios, 3), nullptr);
}

} // namespace
} // namespace kelvoran

namespace kelvoran {
namespace {

// The page-at-once shares (prepared outlines, boxes, geometry built once) against the share of
// every (phase, measurement) pair one by one, on a mixed page: walls beside and across outlines,
// rooms with holes inside, across and outside, lines, counts, overlapping and self-crossing
// phases, a phase of no area.
TEST(PhaseShares, PageAtOnceEqualsThePairByPairShares)
{
    // The order matters: the measurements below refer to these items as 0 for walls, 1 for areas
    // and counts, and 2 for lines.
    std::vector<Item> items(3);
    items[0].typ = "Wall";
    items[0].thickness = 0.25;
    items[1].typ = "Area";
    items[2].typ = "Linear";
    // Phases 1 and 2 overlap between x = 400 and 500, phase 3 crosses itself, phase 4 lies on one
    // line and has no shape, and phase 5 sits alone on page 1.
    std::vector<Phase> phases = {phase(1, rect(0, 0, 500, 500)), phase(2, rect(400, 0, 1000, 600)),
                                 phase(3, {{0, 600}, {600, 1000}, {600, 600}, {0, 1000}}),
                                 phase(4, {{0, 0}, {10, 10}, {20, 20}}),
                                 phase(5, rect(100, 100, 200, 200), "a.pdf", 1)};
    std::vector<Measurement> measurements;
    int id = 1;
    for (int i = 0; i < 12; ++i) {
        const double x = 37.0 + 83.0 * i;
        const double y = 29.0 + 71.0 * (i % 9);
        Measurement wall = measurement(id++, "Wall", {{x, y}, {x + 120, y}, {x + 120, y + 90}}, 0);
        // Walls just above phase 1, at y = 502 to 513. Half the thickness is 12.5 units, so the
        // grown phase reaches y = 512.5: the first eleven fall inside it and the last one outside.
        Measurement beside = measurement(id++, "Wall", {{20, 502.0 + i}, {480, 502.0 + i}}, 0);
        Measurement room = measurement(id++, "Area", rect(x, y, x + 150, y + 130), 1);
        if (i % 3 == 0)
            room.holes = std::vector<PointList>{rect(x + 10, y + 10, x + 40, y + 40)};
        Measurement line = measurement(id++, "Linear", {{x, y}, {x + 300, y + 210}, {x + 310, y + 400}}, 2);
        // The point (500, 300) lies on the right edge of phase 1 and inside phase 2, so the rule
        // for points on an outline is compared too.
        Measurement count = measurement(id++, "Count", {{x, y}, {500, 300}, {x + 5, 590}}, 1);
        Measurement roof = measurement(id++, "Roof", {{x, y}, {x + 50, y + 50}}, 1);
        measurements.insert(measurements.end(), {wall, beside, room, line, count, roof});
    }
    // A line of no length, and below it an area larger than phase 1 that reaches into all three
    // phases with a shape on this page.
    measurements.push_back(measurement(id++, "Linear", {{5, 5}, {5, 5}}, 2));
    measurements.push_back(measurement(id++, "Facade", rect(10, 10, 900, 900), 1));
    const ScaleLookup scale = [](const QString&) { return 100.0; };

    const PhaseRatios fast = compute_phase_ratios(phases, measurements, items, scale);
    std::size_t compared = 0;
    for (const Phase& p : phases) {
        const std::optional<Shape> shape = _phase_shape(p);
        const PhaseShares* entry = phase_shares(fast, p.id);
        if (!shape) {
            EXPECT_EQ(entry, nullptr) << p.id;
            continue;
        }
        // The reference list, built in measurement order; the comparison below goes by index, so
        // the page-wide result has to keep that order.
        std::vector<MeasurementShare> walked;
        for (const Measurement& m : measurements) {
            if (m.pdf_path != p.pdf_path || m.page_index != p.page_index)
                continue;
            // Measurements other than walls keep the default context. Each wall here refers to
            // item 0, so its thickness can be read directly.
            WallShareContext wall;
            if (m.typ == "Wall")
                wall = {items[0].thickness, 100.0};
            walked.push_back({m.id, _phase_ratio_for_measurement(m, shape, wall)});
        }
        // This is the case of phase 5: it has a shape, but its page holds no measurement, so no
        // entry is expected.
        if (walked.empty()) {
            EXPECT_EQ(entry, nullptr) << p.id;
            continue;
        }
        ASSERT_NE(entry, nullptr) << p.id;
        // Must stop the test on a mismatch, because the loop below indexes both lists up to the
        // size of walked.
        ASSERT_EQ(entry->shares.size(), walked.size()) << p.id;
        for (std::size_t i = 0; i < walked.size(); ++i) {
            EXPECT_EQ(entry->shares[i].measurement_id, walked[i].measurement_id);
            EXPECT_NEAR(entry->shares[i].share, walked[i].share, 1e-9)
                << "phase " << p.id << ", measurement " << walked[i].measurement_id;
            ++compared;
        }
    }
    // Guards against a run that passes because its loops were skipped. There are 12 x 6 + 2 = 74
    // measurements and three phases with a shape on their page, which gives 222 comparisons.
    EXPECT_GT(compared, 150u);
}

} // namespace
} // namespace kelvoran
