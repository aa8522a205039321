// The value recompute and the finish-layer area snapshots.
#include "kelvoran/project/models.h"
#include "kelvoran/project/wall_snapshot.h"
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/value_recompute.h"
#include "quantity_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran {
namespace {

using testing::kOther;
using testing::kPlan;
using testing::QuantityProject;
using testing::rect;

// Finds a measurement by its id rather than its position and throws when it is absent, so a wrong
// id fails the test with a message. The reference points into the project's own list and shows
// what a later recompute writes there.
const Measurement& by_id(const QuantityProject& p, int id)
{
    for (const Measurement& m : p.state.measurements) {
        if (m.id == id)
            return m;
    }
    throw std::runtime_error("no such measurement");
}

// One project holds a measurement of each type, and a single recompute fills them all. The
// expected values follow from 100 drawing units per metre.
TEST(RecomputeValues, EveryTypeFromItsGeometry)
{
    QuantityProject p;
    const int area = p.item(QStringLiteral("Area"));
    // A pitch of 60 degrees doubles the plan area, since 1 / cos 60° = 2. The 2 m x 3 m rectangle
    // less its 1 m² hole is 5 m², so the result is 10.
    p.item_at(area).pitch_deg = 60.0;
    const int roof = p.item(QStringLiteral("Roof"));
    const int volume = p.item(QStringLiteral("Volume"));
    p.item_at(volume).depth = 0.5;
    const int wall = p.item(QStringLiteral("Wall"));
    // With the floor as height source, the page's floor height and the offset decide: 2.8 - 0.2 =
    // 2.6 m. The item's own 2.5 is not used, so the 5 m wall gives 13 m².
    p.item_at(wall).height_source = QStringLiteral("floor");
    p.item_at(wall).height = 2.5;
    p.item_at(wall).floor_height_offset = -0.2;
    const int linear = p.item(QStringLiteral("Linear"));
    const int cutout = p.item(QStringLiteral("Cutout"));
    const int facade = p.item(QStringLiteral("Facade"));
    const int count = p.item(QStringLiteral("Count"));

    const int a = p.add(area, QStringLiteral("Area"), rect(0, 0, 200, 300), 1.0).id;
    // Changes through back() reach the measurement added last, so each one has to follow its own
    // add before the next.
    p.state.measurements.back().holes = std::vector<PointList>{rect(0, 0, 100, 100)};
    const int r = p.add(roof, QStringLiteral("Roof"), rect(0, 0, 100, 100)).id;
    const int v = p.add(volume, QStringLiteral("Volume"), rect(0, 0, 200, 200)).id;
    const int w = p.add(wall, QStringLiteral("Wall"), {{0, 0}, {500, 0}}, 1.0).id;
    const int w_snap = p.add(wall, QStringLiteral("Wall"), {{0, 0}, {500, 0}}, 1.0).id;
    // A stored gross area takes precedence over length times height: the same line that gives 13
    // m² above gives 7 here.
    p.state.measurements.back().manual_wall_gross_area = 7.0;
    const int l = p.add(linear, QStringLiteral("Linear"), {{0, 0}, {300, 400}}).id;
    const int c = p.add(cutout, QStringLiteral("Cutout"), rect(0, 0, 100, 50), 9.0).id;
    // This page has no scale, so the area can't be worked out and the stored 9 stays. The same
    // cutout on the scaled page is replaced by 1 m x 0.5 m = 0.5.
    const int c_unscaled =
        p.add(cutout, QStringLiteral("Cutout"), rect(0, 0, 100, 50), 9.0, QStringLiteral("x")).id;
    // Facade and Count values are not derived from the points; the stored 33 and 4 come through
    // unchanged.
    const int f = p.add(facade, QStringLiteral("Facade"), rect(0, 0, 100, 100), 33.0).id;
    const int n = p.add(count, QStringLiteral("Count"), {{1, 1}}, 4.0).id;
    const int o_piece = p.opening({1, 1}, 1.2, 1.5, std::nullopt).id;
    p.state.measurements.back().value = 7.0;
    const int o_area = p.opening({1, 1}, 1.2, 1.5, std::nullopt).id;
    // In this mode the opening counts its area, 1.2 x 1.5 = 1.8 m². The opening before it, left in
    // its default mode, counts as one piece and loses its stored 7.
    p.state.measurements.back().opening_mode = QStringLiteral("m2");
    // No item has the id 77, and the stored value is NaN. The recompute turns it into 0, so the
    // NaN can't spread into sums.
    const int orphan = p.add(77, QStringLiteral("Area"), rect(0, 0, 100, 100), std::nan("")).id;
    p.state.page_floor_heights[page_factor_key(kPlan, 0)] = 2.8;

    QuantityCache cache;
    recompute_measurements_values(p.state, cache);
    EXPECT_NEAR(by_id(p, a).value, 5.0 * 2.0, 1e-9);
    EXPECT_NEAR(by_id(p, r).value, 1.0, 1e-9);
    EXPECT_NEAR(by_id(p, v).value, 2.0, 1e-9);
    EXPECT_NEAR(by_id(p, w).value, 5.0 * 2.6, 1e-9);
    EXPECT_NEAR(by_id(p, w_snap).value, 7.0, 1e-9);
    EXPECT_NEAR(by_id(p, l).value, 5.0, 1e-9);
    EXPECT_NEAR(by_id(p, c).value, 0.5, 1e-9);
    EXPECT_NEAR(by_id(p, c_unscaled).value, 9.0, 1e-9);
    EXPECT_NEAR(by_id(p, f).value, 33.0, 1e-9);
    EXPECT_NEAR(by_id(p, n).value, 4.0, 1e-9);
    EXPECT_NEAR(by_id(p, o_piece).value, 1.0, 1e-9);
    EXPECT_NEAR(by_id(p, o_area).value, 1.8, 1e-9);
    EXPECT_EQ(by_id(p, orphan).value, 0.0);
}

TEST(RecomputeValues, WhatWasDrawnBeforeAScaleGetsItsValues)
{
    QuantityProject p(0.0);
    const int linear = p.item(QStringLiteral("Linear"));
    const int l = p.add(linear, QStringLiteral("Linear"), {{0, 0}, {300, 400}}).id;
    QuantityCache cache;
    recompute_measurements_values(p.state, cache);
    EXPECT_DOUBLE_EQ(by_id(p, l).value, 0.0);
    p.state._pdf_state.set_scale(kPlan, 50.0);
    // The same cache serves both calls, so the recompute has to pick up the new scale and not a
    // remembered one: 500 units at 50 per metre are 10 m.
    recompute_measurements_values(p.state, cache);
    EXPECT_DOUBLE_EQ(by_id(p, l).value, 10.0);
}

// A source wall 1 m long and 3 m high with a finish layer drawn 10 units beside it. The layer
// takes its height from the source wall, to which offset_source_mid ties it, and its snapshot
// fields stay unset until refresh is called.
struct FinishLayerProject : QuantityProject
{
    int source_item = 0;
    int finish_item = 0;
    int source = 0;
    int layer = 0;

    // The scale is used as the length of both lines too, so they are 1 m long at any scale and the
    // gross area stays 3 m². Only the distances in drawing units change their meaning in metres.
    explicit FinishLayerProject(double scale, const char* basis)
        : QuantityProject(scale)
    {
        source_item = item(QStringLiteral("Wall"), QStringLiteral("Brick"));
        item_at(source_item).height = 3.0;
        item_at(source_item).thickness = 0.2;
        finish_item = item(QStringLiteral("Wall"), QStringLiteral("Plaster"));
        item_at(finish_item).wall_draw_mode = QStringLiteral("finish_layer");
        item_at(finish_item).finish_area_basis = QString::fromLatin1(basis);
        // The item's net switch follows the basis, so the two settings agree in each project built
        // here.
        item_at(finish_item).wall_use_net = QString::fromLatin1(basis) == QLatin1String("net_snapshot");
        source = add(source_item, QStringLiteral("Wall"), {{0, 0}, {scale, 0}}).id;
        // A 1 m part: 3 m² at the source's height.
        layer = add(finish_item, QStringLiteral("Wall"), {{0, 10}, {scale, 10}}).id;
        state.measurements.back().offset_source_mid = source;
        state.measurements.back().exclude_opening_links = true;
    }

    // The snapshot function takes an index, so the layer is looked up by id; openings added after
    // the layer don't matter. The cache is new on each call, and both flags are on, so openings
    // are detected afresh.
    void refresh()
    {
        QuantityCache cache;
        for (std::size_t i = 0; i < state.measurements.size(); ++i) {
            if (state.measurements[i].id == layer)
                refresh_finish_layer_snapshot_area(state, cache, i, true, true);
        }
    }
    const Measurement& part() const { return by_id(*this, layer); }
};

TEST(FinishLayerSnapshot, GrossAndNetBasis)
{
    FinishLayerProject gross(100.0, "gross");
    // The opening is linked to the source wall, yet a gross basis deducts nothing for it and
    // writes no note.
    gross.opening({50, 10}, 2.0, 1.5, gross.source);
    gross.refresh();
    EXPECT_DOUBLE_EQ(gross.part().manual_wall_gross_area, 3.0);
    EXPECT_DOUBLE_EQ(gross.part().manual_wall_opening_deduction, 0.0);
    EXPECT_DOUBLE_EQ(gross.part().manual_wall_net_area, 3.0);
    EXPECT_DOUBLE_EQ(gross.part().value, 3.0);
    EXPECT_TRUE(gross.part().manual_wall_net_note.isEmpty());

    FinishLayerProject net(100.0, "net_snapshot");
    net.opening({30, 10}, 2.0, 1.5, net.source);
    // This opening has no link and is found by its position, 2 units from the layer. Together the
    // two have 3 + 2 = 5 m², but the deduction stops at the gross area of 3, so the net is 0 and
    // not negative. The note gives the capped area with the full count of 2.
    net.opening({70, 12}, 1.0, 2.0, std::nullopt);
    net.refresh();
    EXPECT_DOUBLE_EQ(net.part().manual_wall_opening_deduction, 3.0);
    EXPECT_DOUBLE_EQ(net.part().manual_wall_net_area, 0.0);
    EXPECT_EQ(net.part().manual_wall_net_note, "Deducted openings: 2 pcs, 3.00 m². Height: 3.00 m.");

    FinishLayerProject bare(100.0, "net_snapshot");
    bare.refresh();
    EXPECT_EQ(bare.part().manual_wall_net_note, "Height: 3.00 m.");
    EXPECT_DOUBLE_EQ(bare.part().manual_wall_net_area, 3.0);
    // The engine takes the snapshot's net for a net item.
    QuantityCache cache;
    const QuantityEngine engine(bare.state, cache);
    EXPECT_DOUBLE_EQ(engine._effective_measurement_value(bare.part()), 3.0);
}

// A 1 m x 3 m part of a net layer whose wall has a 2 m x 2.1 m opening there: the opening covers the
// whole face, so the part's net is 0, for the engine, its value and its context, also after the
// project file's round trip; a snapshot without a net of its own still counts its gross.
TEST(FinishLayerSnapshot, AFaceItsOpeningsCoverCountsNothing)
{
    FinishLayerProject covered(100.0, "net_snapshot");
    // The opening's 2 x 2.1 = 4.2 m² are capped to the 3 m² face. That leaves a net of exactly 0,
    // which must not be mistaken for a missing net.
    covered.opening({50, 10}, 2.0, 2.1, covered.source);
    covered.refresh();
    ASSERT_DOUBLE_EQ(covered.part().manual_wall_gross_area, 3.0);
    ASSERT_DOUBLE_EQ(covered.part().manual_wall_opening_deduction, 3.0);
    // A copy, because the loop below overwrites the layer in the project while still reading from
    // this one.
    const Measurement stored = covered.part();
    const Measurement read_back = measurement_from_json(to_json(stored));
    EXPECT_EQ(to_json(stored)["manual_wall_net_area"], Json(0.0));
    // The first round uses the measurement as it was in memory, the second as it was read back
    // from JSON. Each swaps it into the project before the engine is built.
    for (const Measurement* part : {&stored, &read_back}) {
        for (Measurement& m : covered.state.measurements) {
            if (m.id == covered.layer)
                m = *part;
        }
        QuantityCache cache;
        const QuantityEngine engine(covered.state, cache);
        const Measurement& layer = covered.part();
        const Item& item = covered.item_at(covered.finish_item);
        EXPECT_DOUBLE_EQ(engine.wall_face(layer, item).gross, 3.0);
        EXPECT_DOUBLE_EQ(engine.wall_face(layer, item).net, 0.0);
        EXPECT_DOUBLE_EQ(engine._effective_measurement_value(layer), 0.0);
        EXPECT_DOUBLE_EQ(engine._measurement_context_single(layer).wall_area, 0.0);
    }

    // Files hold 0 where a snapshot has no net: with nothing deducted that 0 is no net of its own.
    Measurement no_net = stored;
    no_net.manual_wall_opening_deduction = 0.0;
    EXPECT_FALSE(has_snapshot_net(measurement_from_json(to_json(no_net))));
    // With no net of its own, the snapshot falls back to the gross area passed in.
    EXPECT_DOUBLE_EQ(snapshot_net_area(no_net, 3.0), 3.0);
    // Here the net is also 0, but the stored deduction of 3 shows that it was worked out. The
    // deduction is what tells the two cases apart.
    EXPECT_TRUE(has_snapshot_net(read_back));
}

TEST(FinishLayerSnapshot, OpeningTolerances)
{
    // At 200 units per metre: ends 8, sides 90 and near 24 units.
    struct Case
    {
        Point at;
        bool linked_elsewhere;
        bool counted;
    };
    // The cases come in pairs, one just inside and one just outside a limit: 6 and 10 units past
    // the end of the line, 80 and 100 to its side, and 20 and 30 for an opening linked to another
    // wall. The last limit is tighter, since such an opening has to lie almost on the layer.
    const std::vector<Case> cases = {
        {{200 + 6, 10}, false, true},    {{200 + 10, 10}, false, false}, {{100, 10 + 80}, false, true},
        {{100, 10 + 100}, false, false}, {{100, 10 + 20}, true, true},   {{100, 10 + 30}, true, false},
    };
    for (const Case& c : cases) {
        FinishLayerProject p(200.0, "net_snapshot");
        const int other_item = p.item(QStringLiteral("Wall"));
        // A wall far from the layer, there only to be the other link target. Its own distance
        // plays no part in the result.
        const int other = p.add(other_item, QStringLiteral("Wall"), {{0, 500}, {200, 500}}).id;
        p.opening(c.at, 1.0, 1.0, c.linked_elsewhere ? std::optional<int>(other) : std::nullopt);
        p.refresh();
        EXPECT_EQ(p.part().manual_wall_opening_deduction > 0.0, c.counted) << c.at.x << "," << c.at.y;
    }
}

TEST(FinishLayerSnapshot, OpeningTolerancesAtACoarseScale)
{
    // At 50 units per metre the unit floors govern the end and near tolerances (4 and 8 units,
    // 0.08 and 0.16 m) while the side tolerance stays 0.45 m (22.5 units).
    struct Case
    {
        Point at;
        bool linked_elsewhere;
        bool counted;
    };
    // The end tolerance of 0.04 m would be only 2 units here and the near one of 0.12 m only 6, so
    // the floors of 4 and 8 decide: 3.5 counts and 4.5 does not, 7.5 counts and 8.5 does not. The
    // side limit lies between 22 and 23.5.
    const std::vector<Case> cases = {
        {{50 + 3.5, 10}, false, true},   {{50 + 4.5, 10}, false, false}, {{25, 10 + 22}, false, true},
        {{25, 10 + 23.5}, false, false}, {{25, 10 + 7.5}, true, true},   {{25, 10 + 8.5}, true, false},
    };
    for (const Case& c : cases) {
        FinishLayerProject p(50.0, "net_snapshot");
        const int other_item = p.item(QStringLiteral("Wall"));
        const int other = p.add(other_item, QStringLiteral("Wall"), {{0, 500}, {50, 500}}).id;
        p.opening(c.at, 1.0, 1.0, c.linked_elsewhere ? std::optional<int>(other) : std::nullopt);
        p.refresh();
        EXPECT_EQ(p.part().manual_wall_opening_deduction > 0.0, c.counted) << c.at.x << "," << c.at.y;
    }
}

TEST(FinishLayerSnapshot, ARefreshWithoutDetectionKeepsTheCountItsNoteNamed)
{
    FinishLayerProject p(100.0, "net_snapshot");
    p.opening({30, 10}, 0.5, 1.0, p.source);
    p.opening({70, 10}, 0.5, 1.0, p.source);
    p.refresh();
    ASSERT_EQ(p.part().manual_wall_net_note, "Deducted openings: 2 pcs, 1.00 m². Height: 3.00 m.");
    // A vertex drag: the layer grows, the openings are not looked for again.
    QuantityCache cache;
    for (std::size_t i = 0; i < p.state.measurements.size(); ++i) {
        if (p.state.measurements[i].id == p.layer) {
            p.state.measurements[i].points.back().x = 200.0;
            // With both flags off the stored deduction stays, and the count is read out of the old
            // note, so the note has to remain parseable. Only the geometry is new: 2 m x 3 m gives
            // a gross area of 6.
            refresh_finish_layer_snapshot_area(p.state, cache, i, false, false);
        }
    }
    EXPECT_DOUBLE_EQ(p.part().manual_wall_gross_area, 6.0);
    EXPECT_EQ(p.part().manual_wall_net_note, "Deducted openings: 2 pcs, 1.00 m². Height: 3.00 m.");

    struct NoteCase
    {
        const char* note;
        std::optional<double> count;
    };
    // The parser ignores letter case, needs no spaces around the number and takes a decimal comma,
    // so "2,5 pcs" is 2.5. A note without a number after the label gives no count, which differs
    // from a count of 0.
    const std::vector<NoteCase> notes = {
        {"Deducted openings: 3 pcs, 1.00 m². Height: 2.70 m.", 3.0},
        {"deducted OPENINGS:4pcs", 4.0},
        {"Deducted openings: 2,5 pcs", 2.5},
        {"Height: 2.70 m.", std::nullopt},
        {"", std::nullopt},
        {"Deducted openings: pcs", std::nullopt},
    };
    for (const NoteCase& c : notes)
        EXPECT_EQ(finish_note_opening_count(QString::fromUtf8(c.note)), c.count) << c.note;
}

TEST(FinishLayerSnapshot, BulkRefreshKeepsToItsPdfAndPage)
{
    FinishLayerProject p(100.0, "gross");
    // Same item and same points as the layer, but on another PDF; the next one is on another page.
    // Neither has a source wall, and both are still refreshed once the filters let them through.
    const int elsewhere = p.add(p.finish_item, QStringLiteral("Wall"), {{0, 10}, {100, 10}}, 0.0, kOther).id;
    const int next_page =
        p.add(p.finish_item, QStringLiteral("Wall"), {{0, 10}, {100, 10}}, 0.0, kPlan, 1).id;
    QuantityCache cache;
    std::vector<std::size_t> refreshed;
    // The return value counts the refreshed layers, and the last argument receives their indexes
    // in the measurement list, not their ids.
    EXPECT_EQ(refresh_finish_layer_snapshots(p.state, cache, std::nullopt, kPlan, 0, &refreshed), 1);
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(p.state.measurements[refreshed[0]].id, p.layer);
    EXPECT_DOUBLE_EQ(by_id(p, elsewhere).manual_wall_gross_area, 0.0);
    EXPECT_DOUBLE_EQ(by_id(p, next_page).manual_wall_gross_area, 0.0);
    // Without a page, both pages of the PDF take part; without a PDF, as in the next call, all
    // three layers do.
    EXPECT_EQ(refresh_finish_layer_snapshots(p.state, cache, std::nullopt, kPlan, std::nullopt), 2);
    EXPECT_EQ(refresh_finish_layer_snapshots(p.state, cache), 3);
}

TEST(FinishLayerSnapshot, BulkRefreshAndTheRecompute)
{
    FinishLayerProject p(100.0, "net_snapshot");
    p.opening({50, 10}, 1.0, 1.0, std::nullopt);
    // A second layer on another source, and a layer with no snapshot at all.
    const int other_source = p.add(p.source_item, QStringLiteral("Wall"), {{0, 300}, {100, 300}}).id;
    const int second = p.add(p.finish_item, QStringLiteral("Wall"), {{0, 310}, {100, 310}}).id;
    p.state.measurements.back().offset_source_mid = other_source;
    QuantityCache cache;
    // The set holds source wall ids, not layer ids. Only the layer drawn from this source is
    // refreshed, and the second one keeps its gross area of 0.
    EXPECT_EQ(refresh_finish_layer_snapshots(p.state, cache, std::set<int>{p.source}), 1);
    EXPECT_DOUBLE_EQ(p.part().manual_wall_opening_deduction, 1.0);
    EXPECT_DOUBLE_EQ(by_id(p, second).manual_wall_gross_area, 0.0);
    // An empty set means no restriction, so both layers are refreshed. A caller with nothing to
    // refresh must not pass one.
    EXPECT_EQ(refresh_finish_layer_snapshots(p.state, cache, std::set<int>{}), 2);
    EXPECT_DOUBLE_EQ(by_id(p, second).manual_wall_gross_area, 3.0);

    // The recompute refreshes layers with a snapshot and keeps the stored gross as the value.
    p.item_at(p.source_item).height = 2.0;
    // Both source walls share one item, so its new height of 2 m reaches both layers: 1 m x 2 m =
    // 2 m². The value is this gross area even though the first layer has 1 m² deducted.
    recompute_measurements_values(p.state, cache);
    EXPECT_DOUBLE_EQ(p.part().manual_wall_gross_area, 2.0);
    EXPECT_DOUBLE_EQ(p.part().value, 2.0);
    EXPECT_DOUBLE_EQ(by_id(p, second).value, 2.0);
}

TEST(QuantityPassCaches, ExistOnlyDuringThePass)
{
    QuantityProject p;
    const int wall = p.item(QStringLiteral("Wall"));
    const int w = p.add(wall, QStringLiteral("Wall"), {{0, 0}, {100, 0}}).id;
    p.opening({1, 1}, 1.0, 2.0, w);
    QuantityCache cache;
    try {
        // The pass fills cache.pass for as long as this object lives and sums the linked openings
        // by wall id, here 1 x 2 = 2 m². Its end clears the cache, also when an exception leaves
        // the scope, so later calls can't read stale sums.
        const QuantityPass pass(p.state, cache);
        ASSERT_TRUE(cache.pass);
        EXPECT_DOUBLE_EQ(cache.pass->linked_opening_area.at(w), 2.0);
        throw std::runtime_error("failure inside the pass");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(cache.pass);
}

} // namespace
} // namespace kelvoran

namespace kelvoran {
namespace {

// A layer merged along two 0.3 m walls, 0.15 m inside their centre lines, with a window linked to
// the second wall on its centre line: 0.15 m from the layer, past the 0.12 m that an opening of
// another wall may lie from it.
struct MergedLayerProject : testing::QuantityProject
{
    int first = 0;
    int second = 0;
    int layer = 0;

    // The walls form a corner at (400, 0), and the layer follows both in one line, 15 units inside
    // them. Only the first wall is recorded as its source, which leaves it to the tests to add the
    // second.
    MergedLayerProject()
        : QuantityProject(100.0)
    {
        const int brick = item(QStringLiteral("Wall"), QStringLiteral("Brick"));
        item_at(brick).height = 2.5;
        item_at(brick).thickness = 0.3;
        const int plaster = item(QStringLiteral("Wall"), QStringLiteral("Plaster"));
        item_at(plaster).wall_draw_mode = QStringLiteral("finish_layer");
        item_at(plaster).finish_area_basis = QStringLiteral("net_snapshot");
        item_at(plaster).wall_use_net = true;
        first = add(brick, QStringLiteral("Wall"), {{0, 0}, {400, 0}}).id;
        second = add(brick, QStringLiteral("Wall"), {{400, 0}, {400, 500}}).id;
        opening({400, 250}, 1.0, 1.2, second);
        layer = add(plaster, QStringLiteral("Wall"), {{0, 15}, {385, 15}, {385, 500}}).id;
        state.measurements.back().offset_source_mid = first;
        state.measurements.back().exclude_opening_links = true;
    }

    const Measurement& part() const { return by_id(*this, layer); }
    Measurement& part_mut()
    {
        for (Measurement& m : state.measurements) {
            if (m.id == layer)
                return m;
        }
        throw std::runtime_error("no layer");
    }
};

TEST(FinishLayerSnapshot, AMergedLayerCountsTheOpeningsOfAllItsSourceWalls)
{
    QuantityCache cache;
    MergedLayerProject only_first;
    refresh_finish_layer_snapshots(only_first.state, cache);
    EXPECT_DOUBLE_EQ(only_first.part().manual_wall_opening_deduction, 0.0)
        << "the window of the second wall is out of reach of the first alone";

    MergedLayerProject both;
    // offset_source_mids holds all the source walls, the first one included, beside the single
    // offset_source_mid. Now the window belongs to a source wall, so the wider side tolerance of
    // 0.45 m applies and its 0.15 m is within reach.
    both.part_mut().offset_source_mids = {both.first, both.second};
    EXPECT_EQ(finish_layer_source_ids(both.part()), (std::set<int>{both.first, both.second}));
    refresh_finish_layer_snapshots(both.state, cache);
    EXPECT_NEAR(both.part().manual_wall_opening_deduction, 1.2, 1e-9);
    // The first 23 characters end after "pc", so the check holds for the count of 1 whatever
    // follows.
    EXPECT_EQ(both.part().manual_wall_net_note.left(23), QStringLiteral("Deducted openings: 1 pc"));

    // A refresh for the second wall's openings alone reaches the layer too.
    both.part_mut().manual_wall_opening_deduction = 0.0;
    EXPECT_EQ(refresh_finish_layer_snapshots(both.state, cache, std::set<int>{both.second}), 1);
    EXPECT_NEAR(both.part().manual_wall_opening_deduction, 1.2, 1e-9);
    // This layer names only the first wall as its source, so a refresh limited to the second finds
    // nothing to do.
    EXPECT_EQ(refresh_finish_layer_snapshots(only_first.state, cache, std::set<int>{only_first.second}), 0);
}

TEST(FinishLayerSources, DeletedWallsArePrunedAndAListOfOneIsEmptied)
{
    Measurement m;
    m.offset_source_mid = 3;
    m.offset_source_mids = {3, 4, 5};
    prune_offset_source_mids(m, {5});
    EXPECT_EQ(m.offset_source_mids, (std::vector<int>{3, 4}));
    // Taking out 4 would leave a list with only 3 in it, so the list is emptied. The single
    // offset_source_mid still names that wall, and finish_layer_source_ids falls back to it.
    prune_offset_source_mids(m, {4});
    EXPECT_TRUE(m.offset_source_mids.empty());
    EXPECT_EQ(finish_layer_source_ids(m), (std::set<int>{3}));

    std::vector<Measurement> list(1, m);
    list[0].offset_source_mids = {3, 4, 5};
    // Deleting wall 3 clears the single link and also takes it out of the list. The two walls left
    // in the list are then the only sources, so readers can't rely on offset_source_mid being set.
    clear_links_to_measurements(list, {3});
    EXPECT_FALSE(list[0].offset_source_mid.has_value());
    EXPECT_EQ(list[0].offset_source_mids, (std::vector<int>{4, 5}));
    EXPECT_EQ(finish_layer_source_ids(list[0]), (std::set<int>{4, 5}));
}

TEST(FinishLayerSources, StoredOnlyForMoreThanOneWallAndReadBackCarefully)
{
    Measurement m;
    m.typ = QStringLiteral("Wall");
    m.offset_source_mid = 3;
    EXPECT_FALSE(to_json(m).contains("offset_source_mids"));
    m.offset_source_mids = {3, 8};
    const Json stored = to_json(m);
    EXPECT_EQ(stored["offset_source_mids"], Json::array({3, 8}));
    EXPECT_EQ(measurement_from_json(stored).offset_source_mids, (std::vector<int>{3, 8}));

    // Entries that are negative, fractional, text or null are skipped one by one, so [1, -2, 2.5,
    // "3", null, 4] leaves 1 and 4. A number too large for an int is skipped as well. If fewer
    // than two ids remain, the result is empty, as in memory.
    const struct
    {
        const char* json;
        std::vector<int> ids;
    } cases[] = {
        {R"({"offset_source_mids": [1, 2, 3]})", {1, 2, 3}},
        {R"({"offset_source_mids": [1, -2, 2.5, "3", null, 4]})", {1, 4}},
        {R"({"offset_source_mids": [7]})", {}},
        {R"({"offset_source_mids": "1,2"})", {}},
        {R"({"offset_source_mids": [1, 99999999999]})", {}},
        {R"({})", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored_offset_source_mids(Json::parse(c.json)), c.ids) << c.json;
}

} // namespace
} // namespace kelvoran
