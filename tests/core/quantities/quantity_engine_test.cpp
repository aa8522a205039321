// The measured quantities of a project: wall faces and effective values, openings, footprints,
// contexts per type, totals with multipliers, and broken stored numbers.
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/value_recompute.h"
#include "quantity_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kelvoran {
namespace {

using testing::kOther;
using testing::kPlan;
using testing::QuantityProject;
using testing::rect;

// NaN compares false with every number, so a plain "not above zero" test lets it through, and
// infinity passes any "above zero" test. Both are needed to show that the code under test checks
// for finite input.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Looks the measurement up by id and values it through a new engine with an empty cache. Nothing
// kept from an earlier call can leak in, so a test may edit items between two calls. An unknown id
// marks the test as failed but does not stop it; the 0.0 only gives the caller something to go on
// with.
double effective(QuantityProject& p, int mid)
{
    QuantityCache cache;
    const QuantityEngine engine(p.state, cache);
    for (const Measurement& m : p.state.measurements) {
        if (m.id == mid)
            return engine._effective_measurement_value(m);
    }
    ADD_FAILURE() << "no measurement " << mid;
    return 0.0;
}

// The wall is 5 m long and 2.5 m high, so gross is 12.5 m2. The linked opening takes 1.2 * 2.1 =
// 2.52, which leaves 9.98 net. With unit m3 the face is multiplied by the footprint thickness:
// 12.5 * 0.2 = 2.5, and a thickness of 0 gives 0 rather than the area.
TEST(EffectiveValue, WallWithALinkedOpening)
{
    struct Case
    {
        bool use_net;
        bool exclude;
        const char* unit;
        // Thickness in metres. It matters only for the m3 rows; the m2 rows leave it at 0 and
        // still expect the full area.
        double footprint;
        double expected;
    };
    const std::vector<Case> cases = {
        {false, false, "m2", 0.0, 12.5}, {true, false, "m2", 0.0, 9.98},       {true, true, "m2", 0.0, 12.5},
        {false, false, "m3", 0.2, 2.5},  {true, false, "m3", 0.2, 9.98 * 0.2}, {false, false, "m3", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        QuantityProject p;
        const int wall = p.item(QStringLiteral("Wall"), QStringLiteral("Wall"));
        p.item_at(wall).height = 2.5;
        p.item_at(wall).wall_use_net = c.use_net;
        p.item_at(wall).unit = QString::fromLatin1(c.unit);
        p.item_at(wall).footprint_thickness = c.footprint;
        // Only the id is kept. add() returns a reference into a vector, and the next add() or
        // opening() may move its elements.
        const int wid = p.add(wall, QStringLiteral("Wall"), {{0, 0}, {500, 0}}).id;
        // Has to come before the opening is added: after that, back() is the opening and no longer
        // the wall.
        p.state.measurements.back().exclude_opening_links = c.exclude;
        p.opening({250, 0}, 1.2, 2.1, wid);
        EXPECT_NEAR(effective(p, wid), c.expected, 1e-9) << c.use_net << c.exclude << c.unit;
    }
}

// The facade is 10 m by 10 m, 100 m2 gross. Its hole takes 5 * 2 = 10 and the two linked openings
// take 2 * 3 = 6, so the modes give 100, 90, 94 and 84. The opening without a parent lies inside
// the outline too, yet must not be deducted, because the link decides and not the position.
TEST(EffectiveValue, FacadeModesAndOpenings)
{
    struct Case
    {
        const char* mode;
        double expected;
    };
    for (const Case& c :
         std::vector<Case>{{"gross", 100}, {"net_cutouts", 90}, {"net_openings", 94}, {"net_both", 84}}) {
        QuantityProject p;
        const int facade = p.item(QStringLiteral("Facade"));
        p.item_at(facade).facade_area_mode = QString::fromLatin1(c.mode);
        const int fid = p.add(facade, QStringLiteral("Facade"), rect(0, 0, 1000, 1000)).id;
        p.state.measurements.back().holes = std::vector<PointList>{rect(100, 100, 500, 200)};
        p.opening({800, 800}, 2.0, 1.5, fid);
        p.opening({700, 800}, 2.0, 1.5, fid);
        p.opening({700, 700}, 2.0, 1.5, std::nullopt);
        EXPECT_NEAR(effective(p, fid), c.expected, 1e-9) << c.mode;
    }

    // An opening measured for itself counts as one piece unless its own mode asks for area: 1.2 *
    // 1.5 = 1.8. Both items carry the fixture's unit m2, so the item's unit alone does not turn a
    // piece into an area. The mode is given in upper case and must still be recognised.
    QuantityProject p;
    const int piece = p.opening({0, 0}, 1.2, 1.5, std::nullopt).id;
    const int by_area = p.opening({0, 0}, 1.2, 1.5, std::nullopt).id;
    p.state.measurements.back().opening_mode = QStringLiteral("M2");
    EXPECT_DOUBLE_EQ(effective(p, piece), 1.0);
    EXPECT_NEAR(effective(p, by_area), 1.8, 1e-12);
}

// The first half fixes the value per type, the second feeds in damaged numbers. There only
// finiteness is checked, not a particular result, so the fallback values may change without
// breaking it.
TEST(EffectiveValue, TypesAndBrokenNumbers)
{
    QuantityProject p;
    const int area = p.item(QStringLiteral("Area"));
    // A pitch of 60 degrees doubles the plan area, since 1 / cos 60 = 2: the 2 m by 3 m outline
    // gives 6 * 2 = 12.
    p.item_at(area).pitch_deg = 60.0;
    const int volume = p.item(QStringLiteral("Volume"));
    // A negative depth must give a volume of 0, not a negative one.
    p.item_at(volume).depth = -1.0;
    const int linear = p.item(QStringLiteral("Linear"));
    const int cutout = p.item(QStringLiteral("Cutout"));
    const int a = p.add(area, QStringLiteral("Area"), rect(0, 0, 200, 300)).id;
    const int v = p.add(volume, QStringLiteral("Volume"), rect(0, 0, 200, 300)).id;
    const int l = p.add(linear, QStringLiteral("Linear"), {{0, 0}, {300, 400}}).id;
    // The outline measures only 0.01 m2 at this scale, so the expected 7.0 can come only from the
    // stored value.
    const int c = p.add(cutout, QStringLiteral("Cutout"), rect(0, 0, 10, 10), 7.0).id;
    // Item 99 does not exist. The value then falls back to the stored 4.0, and the index must not
    // be used to reach into the item list.
    const int orphan = p.add(99, QStringLiteral("Area"), rect(0, 0, 10, 10), 4.0).id;
    EXPECT_NEAR(effective(p, a), 12.0, 1e-9);
    EXPECT_DOUBLE_EQ(effective(p, v), 0.0);
    EXPECT_DOUBLE_EQ(effective(p, l), 5.0);
    EXPECT_DOUBLE_EQ(effective(p, c), 7.0);
    EXPECT_DOUBLE_EQ(effective(p, orphan), 4.0);

    // Broken numbers from a file count as absent.
    QuantityProject broken;
    const int w = broken.item(QStringLiteral("Wall"));
    broken.item_at(w).height = kNaN;
    broken.item_at(w).footprint_thickness = kInf;
    // The NaN sits in the middle point, so both segments of the line are affected, and the stored
    // value is infinite as well. Neither the geometry nor the stored number offers a clean way
    // out.
    const int wid = broken.add(w, QStringLiteral("Wall"), {{0, 0}, {kNaN, 0}, {100, 0}}, kInf).id;
    const int ar = broken.item(QStringLiteral("Area"));
    // Past 90 degrees the cosine turns negative, so dividing by it would give a negative area
    // instead of a steep one.
    broken.item_at(ar).pitch_deg = 95.0;
    const int aid = broken.add(ar, QStringLiteral("Area"), rect(0, 0, 100, 100), kNaN).id;
    const int cnt = broken.item(QStringLiteral("Count"));
    broken.item_at(cnt).use_fixed_quantity = true;
    broken.item_at(cnt).fixed_quantity = kNaN;
    const int cid = broken.add(cnt, QStringLiteral("Count"), {{1, 1}}, kNaN).id;
    for (const int id : {wid, aid, cid})
        EXPECT_TRUE(std::isfinite(effective(broken, id))) << id;
    QuantityCache cache;
    const QuantityEngine engine(broken.state, cache);
    // The same broken project goes through single contexts, item contexts and totals in turn,
    // because a bad number stopped on one path could still get through on another.
    for (const Measurement& m : broken.state.measurements)
        EXPECT_TRUE(testing::all_finite(engine._measurement_context_single(m))) << m.id;
    for (int i = 0; i < static_cast<int>(broken.state.items.size()); ++i) {
        // An item may have no context at all, which is acceptable here; only a context that is
        // returned has to be finite.
        if (const auto context = engine._item_measurement_context(i)) {
            EXPECT_TRUE(testing::all_finite(*context)) << i;
        }
    }
    const ItemTotals totals = engine._aggregate_totals_by_item();
    for (const auto& [idx, total] : totals.entries())
        EXPECT_TRUE(std::isfinite(total)) << idx;
}

// A manual gross area beats the stored value, 12 over 9, and with no openings and no manual net
// the net equals it. A height in the note does not cause a recalculation: 4 m * 2.50 would be 10,
// but the stored 9.0 stands. With neither, the stored 6.5 is used.
TEST(WallFace, SnapshotsAndHeights)
{
    QuantityProject p;
    const int wall = p.item(QStringLiteral("Wall"));
    const int snap = p.add(wall, QStringLiteral("Wall"), {{0, 0}, {400, 0}}, 9.0).id;
    p.state.measurements.back().manual_wall_gross_area = 12.0;
    const int note = p.add(wall, QStringLiteral("Wall"), {{0, 0}, {400, 0}}, 9.0).id;
    p.state.measurements.back().manual_wall_net_note = QStringLiteral("Height: 2.50 m.");
    const int plain = p.add(wall, QStringLiteral("Wall"), {{0, 0}, {400, 0}}, 6.5).id;
    QuantityCache cache;
    const QuantityEngine engine(p.state, cache);
    // Ids are handed out in order as measurements are added and nothing is removed, so id - 1 is
    // the position in the list. Adding anything with an id of its own would break this lookup.
    const auto face = [&](int id) {
        return engine.wall_face(p.state.measurements[static_cast<std::size_t>(id - 1)], p.item_at(wall));
    };
    EXPECT_DOUBLE_EQ(face(snap).gross, 12.0);
    EXPECT_DOUBLE_EQ(face(snap).net, 12.0);
    EXPECT_DOUBLE_EQ(face(note).gross, 9.0);
    EXPECT_DOUBLE_EQ(face(plain).gross, 6.5);
}

// The table covers items that take their height from themselves or from the page; the second part
// covers finish layers, which take theirs from the wall they were offset from.
TEST(WallHeight, ItemPageAndFinishLayers)
{
    struct Case
    {
        const char* source;
        double height;
        double floor;
        double offset;
        double expected;
    };
    // A fixed source ignores the page's 2.8. A floor source adds the offset to the page height,
    // 2.8 - 0.2 = 2.6, but without a page height it uses the item's 2.5 with no offset applied.
    // Results below zero, such as 2.8 - 3.0 or a height of -1, become 0.
    const std::vector<Case> cases = {
        {"fixed", 2.5, 2.8, -0.2, 2.5}, {"floor", 2.5, 0.0, -0.2, 2.5}, {"floor", 2.5, 2.8, -0.2, 2.6},
        {"floor", 2.5, 2.8, -3.0, 0.0}, {"floor", -1.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        QuantityProject p;
        const int wall = p.item(QStringLiteral("Wall"));
        p.item_at(wall).height_source = QString::fromLatin1(c.source);
        p.item_at(wall).height = c.height;
        p.item_at(wall).floor_height_offset = c.offset;
        // A floor of 0 in the table means that the page has no entry at all, not an entry holding
        // zero.
        if (c.floor > 0.0)
            p.state.page_floor_heights[page_factor_key(kPlan, 0)] = c.floor;
        // A floor height of another page or of another copy of the drawing does not count.
        p.state.page_floor_heights[page_factor_key(kPlan, 1)] = 9.0;
        p.state.page_floor_heights[page_factor_key(QStringLiteral("embedded://Plan.pdf#cccccccccccc"), 0)] =
            9.0;
        p.add(wall, QStringLiteral("Wall"), {{0, 0}, {100, 0}});
        QuantityCache cache;
        const QuantityEngine engine(p.state, cache);
        EXPECT_NEAR(engine._effective_wall_measurement_height_m(p.state.measurements[0], p.item_at(wall)),
                    c.expected, 1e-12)
            << c.source << " " << c.floor << " " << c.offset;
    }

    QuantityProject p;
    const int source_item = p.item(QStringLiteral("Wall"), QStringLiteral("Brick"));
    const int finish = p.item(QStringLiteral("Wall"), QStringLiteral("Plaster"));
    p.item_at(finish).wall_draw_mode = QStringLiteral("finish_layer");
    p.item_at(finish).height = 2.2;
    // The source item has no height: its stored gross area over its length gives it.
    const int source = p.add(source_item, QStringLiteral("Wall"), {{0, 0}, {400, 0}}, 0.0).id;
    // 10 m2 over 4 m gives 2.5 m. That differs from the finish item's 2.2, so the checks below can
    // tell which of the two heights was used.
    p.state.measurements.back().manual_wall_gross_area = 10.0;
    const int layer = p.add(finish, QStringLiteral("Wall"), {{0, 10}, {400, 10}}).id;
    p.state.measurements.back().offset_source_mid = source;
    // A layer whose source points at itself or at nothing takes the item's height.
    const int self = p.add(finish, QStringLiteral("Wall"), {{0, 10}, {400, 10}}).id;
    // The id is known only after the measurement has been added, so the link to itself is set
    // afterwards. Following such a link without a check could go round forever.
    p.state.measurements.back().offset_source_mid = self;
    const int lost = p.add(finish, QStringLiteral("Wall"), {{0, 10}, {400, 10}}).id;
    p.state.measurements.back().offset_source_mid = 777;
    QuantityCache cache;
    const QuantityEngine engine(p.state, cache);
    const auto height = [&](int id) {
        return engine._effective_wall_measurement_height_m(
            p.state.measurements[static_cast<std::size_t>(id - 1)], p.item_at(finish));
    };
    EXPECT_DOUBLE_EQ(height(layer), 2.5);
    EXPECT_DOUBLE_EQ(height(self), 2.2);
    EXPECT_DOUBLE_EQ(height(lost), 2.2);
    // The item is changed after the engine was built, and the engine must see it: it reads the
    // project's state at the time of the call. Custom mode without a custom height falls back to
    // the item's 2.2 and no longer follows the source wall.
    p.item_at(finish).finish_height_mode = QStringLiteral("custom");
    EXPECT_DOUBLE_EQ(height(layer), 2.2);
    p.item_at(finish).finish_custom_height = 3.1;
    EXPECT_DOUBLE_EQ(height(layer), 3.1);
}

// The room is 10 m by 6 m. Each wall is there for one rule: default and explicit widths, a part
// outside, a wall of neither kind, recognition by name, another page, and no contact with the
// room.
TEST(Footprints, InsideAreasByBothPaths)
{
    QuantityProject p;
    const int room_item = p.item(QStringLiteral("Area"), QStringLiteral("Room"));
    const int brick = p.item(QStringLiteral("Wall"), QStringLiteral("Brick wall"));
    p.item_at(brick).wall_kind = QStringLiteral("concrete");
    const int board = p.item(QStringLiteral("Wall"), QStringLiteral("Partition"));
    p.item_at(board).evs_class = QStringLiteral("516");
    p.item_at(board).footprint_thickness = 0.15;
    const int plain = p.item(QStringLiteral("Wall"), QStringLiteral("Something"));
    const int gypsum = p.item(QStringLiteral("Wall"), QStringLiteral("Kipsplaat"));
    const int room = p.add(room_item, QStringLiteral("Area"), rect(0, 0, 1000, 600)).id;
    p.add(brick, QStringLiteral("Wall"), {{100, 100}, {500, 100}});                // 4 m inside
    p.add(board, QStringLiteral("Wall"), {{800, 300}, {1300, 300}});               // 2 m inside, 3 m outside
    p.add(plain, QStringLiteral("Wall"), {{100, 200}, {500, 200}});                // neither kind
    p.add(gypsum, QStringLiteral("Wall"), {{100, 400}, {200, 400}});               // 1 m, light by name
    p.add(brick, QStringLiteral("Wall"), {{100, 100}, {500, 100}}, 0.0, kPlan, 1); // another page
    p.add(brick, QStringLiteral("Wall"), {{2000, 2000}, {2500, 2000}});            // outside entirely
    const int small_room = p.add(room_item, QStringLiteral("Area"), rect(0, 0, 300, 600)).id;
    QuantityCache cache;
    const QuantityEngine engine(p.state, cache);
    const Measurement& area = p.state.measurements[static_cast<std::size_t>(room - 1)];
    // With true, walls are cut at the outline: the partition counts 2 m of its 5 m. Where an item
    // has no thickness, a default width is used, 0.25 for the concrete wall and 0.1 for the gypsum
    // one.
    const FootprintDetails geos = engine._area_wall_footprint_details(area, true);
    EXPECT_NEAR(geos.masonry, 4.0 * 0.25, 1e-9);
    EXPECT_NEAR(geos.light, 2.0 * 0.15 + 1.0 * 0.1, 1e-9);
    // One row per counted wall, in the order of the measurements. The wall of neither kind, the
    // one on the other page and the one outside leave no row, so the partition is second.
    ASSERT_EQ(geos.rows.size(), 3u);
    EXPECT_EQ(geos.rows[1].item_name, "Partition");
    EXPECT_NEAR(geos.rows[1].length_m, 2.0, 1e-9);
    // With false, a wall that touches the area counts at its full length, so the partition gives 5
    // * 0.15 = 0.75. The wall wholly outside still does not count, otherwise masonry would be
    // 2.25.
    const FootprintDetails crossing = engine._area_wall_footprint_details(area, false);
    EXPECT_NEAR(crossing.masonry, 1.0, 1e-9);
    EXPECT_NEAR(crossing.light, 5.0 * 0.15 + 0.1, 1e-9);

    // Within a pass each area's footprints are kept by its place in the list, the same when asked
    // again; a copy of an area is no record of the list and is worked out on its own.
    {
        // The pass fills the shared cache and lasts to the end of this block. The engine in the
        // block must be used while it is alive.
        const QuantityPass pass(p.state, cache);
        const QuantityEngine in_pass(p.state, cache);
        const Measurement& small = p.state.measurements[static_cast<std::size_t>(small_room - 1)];
        const Measurement copy = area;
        // The first round may work the footprints out and the second may read them back, and both
        // must agree. The small room ends at x = 300, so 2 m of brick and 1 m of gypsum lie in it;
        // mixing up the two areas' entries would show at once.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(in_pass._area_wall_footprint(area), std::make_pair(geos.masonry, geos.light)) << round;
            const auto [small_masonry, small_light] = in_pass._area_wall_footprint(small);
            EXPECT_NEAR(small_masonry, 2.0 * 0.25, 1e-9) << round;
            EXPECT_NEAR(small_light, 1.0 * 0.1, 1e-9) << round;
            EXPECT_EQ(in_pass._area_wall_footprint(copy), std::make_pair(geos.masonry, geos.light)) << round;
        }
    }

    // Project-wide footprints use no default widths.
    const auto [masonry, light] = engine._global_wall_footprints();
    EXPECT_DOUBLE_EQ(masonry, 0.0);
    EXPECT_NEAR(light, 5.0 * 0.15, 1e-9);

    // The area context deducts them per footprint mode, times the pitch factor.
    p.item_at(room_item).pitch_deg = 60.0;
    const QuantityEngine sloped(p.state, cache);
    const MeasurementContext context = sloped._measurement_context_single(area);
    // The pitch factor is 2. The brick wall's 1.0 m2 becomes 2.0, and the same figure holds in
    // either footprint mode because that wall lies fully inside. The area goes from 60 to 120,
    // while the projection stays at the plan's 60.
    EXPECT_NEAR(*context.masonry_fp, 2.0, 1e-9);
    EXPECT_NEAR(context.wall_area, 120.0, 1e-9);
    EXPECT_NEAR(*context.projection_qty, 60.0, 1e-9);
}

// Walls whose box meets the area's box but that may pass outside it: only what runs inside the
// area or along its edge counts, however near the wall comes.
TEST(Footprints, WallsNearTheAreaCountOnlyTheirPartInside)
{
    struct Case
    {
        const char* what;
        PointList wall;
        double inside_m;
    };
    // The room spans x 0 to 1000 and y 0 to 600. In "across the corner" the line x + y = 1500
    // enters at (900, 600) and leaves at (1000, 500), a run of 1 m by 1 m and so the root of 2.
    // Running along an edge counts in full, while touching a corner point has no length and counts
    // as nothing.
    const Case cases[] = {
        {"around the corner, outside", {{900, -100}, {1100, -100}, {1100, 100}}, 0.0},
        {"around the corner, then in", {{900, -100}, {1100, -100}, {1100, 100}, {900, 100}}, 1.0},
        {"along the top edge", {{200, 0}, {400, 0}}, 2.0},
        {"through the corner point only", {{900, 700}, {1100, 500}}, 0.0},
        {"across the corner", {{800, 700}, {1100, 400}}, std::sqrt(2.0)},
        {"a hair outside the right edge", {{1000.001, 100}, {1000.001, 500}}, 0.0},
        {"vertical inside", {{500, -50}, {500, 650}}, 6.0},
    };
    for (const Case& c : cases) {
        QuantityProject p;
        const int room_item = p.item(QStringLiteral("Area"), QStringLiteral("Room"));
        const int brick = p.item(QStringLiteral("Wall"), QStringLiteral("Brick wall"));
        p.item_at(brick).wall_kind = QStringLiteral("concrete");
        const int room = p.add(room_item, QStringLiteral("Area"), rect(0, 0, 1000, 600)).id;
        p.add(brick, QStringLiteral("Wall"), c.wall);
        QuantityCache cache;
        const QuantityEngine engine(p.state, cache);
        const Measurement& area = p.state.measurements[static_cast<std::size_t>(room - 1)];
        const FootprintDetails details = engine._area_wall_footprint_details(area, true);
        EXPECT_NEAR(details.masonry, c.inside_m * 0.25, 1e-9) << c.what;
        // A wall with no length inside must leave no row at all, not a row of zero length.
        EXPECT_EQ(details.rows.size(), c.inside_m > 0.0 ? 1u : 0u) << c.what;
    }
}

TEST(VolumeUnits, ReadOncePerItemAsTheLabelSays)
{
    QuantityProject p;
    const struct
    {
        const char* unit;
        bool volume;
    } cases[] = {{"m3", true}, {"m³", true}, {"m2", false}, {"tk", false}, {"", false}};
    // One item is added per case, so an item's index equals its case's index, which the loop below
    // relies on. The units go through fromUtf8 because the superscript three is not ASCII.
    for (const auto& c : cases)
        p.item_at(p.item(QStringLiteral("Wall"), QString::fromUtf8(c.unit))).unit = QString::fromUtf8(c.unit);
    QuantityCache cache;
    const QuantityEngine engine(p.state, cache);
    // The second round asks for the same items again, so an answer kept from the first must still
    // belong to the right item.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(engine.item_in_volume_unit(p.state.items[i]), cases[i].volume) << cases[i].unit;
    }
    // An item that is not the project's is read as it is.
    Item outside = p.state.items[2];
    outside.unit = QStringLiteral("m3");
    EXPECT_TRUE(engine.item_in_volume_unit(outside));
}

// The measurements are later picked by position: 0 to 2 are counts, 3 the volume, 4 the roof, 5
// the unscaled area and 6 the line. Anything added in between shifts those indices.
TEST(Contexts, PerType)
{
    QuantityProject p;
    const int count = p.item(QStringLiteral("Count"));
    for (int i = 0; i < 3; ++i)
        p.add(count, QStringLiteral("Count"), {{1, 1}}, 0.0);
    const int volume = p.item(QStringLiteral("Volume"));
    p.add(volume, QStringLiteral("Volume"), rect(0, 0, 100, 100), 4.0);
    const int roof = p.item(QStringLiteral("Roof"));
    p.item_at(roof).pitch_deg = 60.0;
    p.add(roof, QStringLiteral("Roof"), rect(0, 0, 200, 100));
    const int unscaled = p.item(QStringLiteral("Area"));
    // This PDF was never added to the project and has no scale, so lengths in metres cannot be
    // derived from its points.
    p.add(unscaled, QStringLiteral("Area"), rect(0, 0, 100, 100), 0.0,
          QStringLiteral("embedded://None.pdf#x"));
    const int linear = p.item(QStringLiteral("Linear"));
    p.add(linear, QStringLiteral("Linear"), {{0, 0}, {300, 0}});
    const int facade = p.item(QStringLiteral("Facade"));
    p.item_at(facade).facade_area_mode = QStringLiteral("net_cutouts");
    p.add(facade, QStringLiteral("Facade"), rect(0, 0, 200, 100));
    p.state.measurements.back().holes = std::vector<PointList>{rect(10, 10, 50, 20)};
    p.add(facade, QStringLiteral("Facade"), rect(0, 0, 100, 100));
    QuantityCache cache;
    const QuantityEngine engine(p.state, cache);

    const auto item_ctx = engine._item_measurement_context(count);
    ASSERT_TRUE(item_ctx);
    EXPECT_DOUBLE_EQ(item_ctx->count, 3.0);
    p.item_at(count).use_fixed_quantity = true;
    p.item_at(count).fixed_quantity = 10.0;
    // A fixed quantity replaces the count of 3 in the item's context, and it appears whole in the
    // context of a single measurement too; it is not split over the three.
    EXPECT_DOUBLE_EQ(engine._item_measurement_context(count)->count, 10.0);
    EXPECT_DOUBLE_EQ(engine._measurement_context_single(p.state.measurements[0]).count, 10.0);

    const Measurement& vol = p.state.measurements[3];
    // The two contexts differ for this volume: the item's carries the stored 4.0, while the single
    // measurement's gives 0.
    EXPECT_DOUBLE_EQ(engine._item_measurement_context(volume)->volume, 4.0);
    EXPECT_DOUBLE_EQ(engine._measurement_context_single(vol).volume, 0.0);

    const auto roof_ctx = engine._item_measurement_context(roof);
    ASSERT_TRUE(roof_ctx);
    EXPECT_NEAR(roof_ctx->wall_area, 4.0, 1e-9);
    EXPECT_NEAR(*roof_ctx->projection_qty, 2.0, 1e-9);

    // No context, rather than one full of zeros, is the answer both for an item whose only
    // measurement has no scale and for an index past the end of the list.
    EXPECT_FALSE(engine._item_measurement_context(unscaled));
    EXPECT_FALSE(engine._item_measurement_context(42));

    const auto facade_ctx = engine._item_measurement_context(facade);
    ASSERT_TRUE(facade_ctx);
    // The hole of 0.5 m by 0.2 m takes 0.1 off the first facade only, so net is 2.9 and gross 3.0.
    // Length is the sum of the outlines' perimeters, 6 m and 4 m, and the parent quantity follows
    // the net area.
    EXPECT_NEAR(facade_ctx->wall_area, 2.0 - 0.1 + 1.0, 1e-9);
    EXPECT_NEAR(*facade_ctx->wall_area_gross, 3.0, 1e-9);
    EXPECT_NEAR(facade_ctx->wall_length, 6.0 + 4.0, 1e-9);
    EXPECT_NEAR(*facade_ctx->parent_qty, facade_ctx->wall_area, 1e-12);

    const MeasurementContext line = engine._measurement_context_single(p.state.measurements[6]);
    EXPECT_EQ(line.item_type, QStringLiteral("Linear"));
    EXPECT_DOUBLE_EQ(line.wall_length, 3.0);
    const MeasurementContext half = _scale_context(line, 0.5);
    EXPECT_DOUBLE_EQ(*half.plan_length, 1.5);
    EXPECT_DOUBLE_EQ(*half.parent_qty, 1.5);
    MeasurementContext no_plan = line;
    no_plan.plan_length.reset();
    // A context without a plan length still comes out of the scaling with one: 1.5, half of the 3
    // m line.
    EXPECT_DOUBLE_EQ(*_scale_context(no_plan, 0.5).plan_length, 1.5);

    const MeasurementContext orphan = [&] {
        Measurement m;
        m.item_idx = -3;
        return engine._measurement_context_single(m);
    }();
    EXPECT_FALSE(orphan.item_type);
    EXPECT_DOUBLE_EQ(orphan.wall_area, 0.0);
}

// The plain rule the pass cache and the parent index must agree with: a walk over every
// measurement for the one wall.
double walking_linked_opening_area(const ProjectState& state, int id)
{
    const Measurement* parent = nullptr;
    for (const Measurement& m : state.measurements) {
        if (m.id == id) {
            parent = &m;
            break;
        }
    }
    if (!parent || (parent->typ != QLatin1String("Wall") && parent->typ != QLatin1String("Facade")) ||
        parent->exclude_opening_links)
        return 0.0;
    double area = 0.0;
    for (const Measurement& m : state.measurements) {
        if (!m.opening_kind.isEmpty() && m.opening_link_mid == id)
            area += std::max(0.0, opening_area_val(m));
    }
    return area;
}

TEST(LinkedOpeningArea, IndexAndPassCacheAgreeWithTheWalk)
{
    QuantityProject p;
    // The fixed seed repeats the same project on each run. The expected areas are walked from the
    // resulting state, so no check depends on which numbers were drawn.
    std::mt19937 random(7);
    const int wall = p.item(QStringLiteral("Wall"));
    std::vector<int> parents;
    for (int i = 0; i < 40; ++i) {
        parents.push_back(p.add(wall, i % 5 == 0 ? QStringLiteral("Facade") : QStringLiteral("Wall"),
                                {{0, 0}, {100.0 * i, 0}})
                              .id);
        p.state.measurements.back().exclude_opening_links = i % 7 == 0;
    }
    for (int i = 0; i < 200; ++i) {
        std::optional<int> link = parents[random() % parents.size()];
        // Ids in this project stay far below 5000, so such a link finds no parent. Where i is
        // divisible by both 9 and 11, the later reset wins and the opening has no link.
        if (i % 9 == 0)
            link = 5000 + i; // to nothing
        if (i % 11 == 0)
            link.reset();
        p.opening({1, 1}, 0.5 + (random() % 10) / 10.0, 1.0 + (random() % 10) / 10.0, link);
    }
    QuantityCache cache;
    // Asks each parent by three routes: without a pass, with a pass put together by hand, and with
    // a real pass. The cache is shared by all calls of the lambda, so an index built under "first"
    // may still be there for the later checks.
    const auto check = [&](const char* when) {
        for (const int id : parents) {
            const double walked = walking_linked_opening_area(p.state, id);
            const QuantityEngine engine(p.state, cache);
            EXPECT_NEAR(engine._linked_opening_area(id), walked, 1e-9) << when << " " << id;
            {
                // The pass is cleared first so that the table is built from the state and not read
                // from an older pass.
                cache.pass.reset();
                QuantityPassCaches pass;
                pass.linked_opening_area = engine._build_linked_opening_area_cache();
                for (const Measurement& m : p.state.measurements) {
                    // The area table does not stand in for the exclusions; the pass holds them in
                    // a set of their own, which has to be filled here for excluded parents to give
                    // 0.
                    if ((m.typ == QLatin1String("Wall") || m.typ == QLatin1String("Facade")) &&
                        m.exclude_opening_links)
                        pass.linked_opening_excluded.insert(m.id);
                }
                cache.pass = std::move(pass);
                EXPECT_NEAR(engine._linked_opening_area(id), walked, 1e-9) << when << " pass " << id;
                cache.pass.reset();
            }
            {
                // A pass of its own reads the areas from its table by id.
                const QuantityPass pass(p.state, cache);
                // Makes sure that the table by id is really in use; if it were empty, the next
                // check could succeed by another route and prove nothing.
                ASSERT_FALSE(cache.pass->linked_opening_area_by_id.empty());
                EXPECT_NEAR(engine._linked_opening_area(id), walked, 1e-9) << when << " table " << id;
            }
        }
    };
    check("first");
    // Relinked in place: a bumped revision gives a fresh index.
    for (Measurement& m : p.state.measurements) {
        if (!m.opening_kind.isEmpty() && m.id % 3 == 0)
            m.opening_link_mid = parents[static_cast<std::size_t>(m.id) % parents.size()];
    }
    // Relinking leaves the number of measurements unchanged, so a kept index cannot notice it by
    // size. Without this call the old links could still be counted.
    cache.touch();
    check("relinked");
    // An opening added without a bump still counts: the list grew.
    p.opening({1, 1}, 2.0, 2.0, parents[1]);
    check("appended");
}

// A fixed quantity is the item's whole total: three measurements on a page with factor 4 still
// give 12, and an item with no measurements still gives its 10.
TEST(Totals, FixedQuantitiesAndMultipliers)
{
    QuantityProject p;
    const int fixed = p.item(QStringLiteral("Area"));
    p.item_at(fixed).use_fixed_quantity = true;
    p.item_at(fixed).fixed_quantity = 12.0;
    const int area = p.item(QStringLiteral("Area"));
    const int lonely = p.item(QStringLiteral("Count"));
    p.item_at(lonely).use_fixed_quantity = true;
    p.item_at(lonely).fixed_quantity = 10.0;
    // An item with neither measurements nor a fixed quantity gets no entry, which is why the size
    // below is 3 for four items.
    p.item(QStringLiteral("Linear"));
    for (int i = 0; i < 3; ++i)
        p.add(fixed, QStringLiteral("Area"), rect(0, 0, 100, 100), 0.0, kPlan, 3);
    p.add(area, QStringLiteral("Area"), rect(0, 0, 100, 200), 0.0, kPlan, 3);
    p.add(area, QStringLiteral("Area"), rect(0, 0, 100, 100), 0.0, kPlan, 4);
    p.add(area, QStringLiteral("Area"), rect(0, 0, 100, 100), 0.0, kOther, 3);
    p.state.page_typical_factors[to_utf8(page_factor_key(kPlan, 3))] = 4.0;
    // A stored factor of 0 counts as 1 and does not wipe out the page. The area total is therefore
    // 2 * 4 + 1 + 1 = 10, the last 1 coming from the other PDF, whose page 3 has no factor of its
    // own.
    p.state.page_typical_factors[to_utf8(page_factor_key(kPlan, 4))] = 0.0;
    QuantityCache cache;
    const QuantityEngine engine(p.state, cache);
    const ItemTotals totals = engine._aggregate_totals_by_item();
    EXPECT_DOUBLE_EQ(totals.total(fixed), 12.0);
    EXPECT_DOUBLE_EQ(totals.total(area), 2.0 * 4.0 + 1.0 + 1.0);
    EXPECT_DOUBLE_EQ(totals.total(lonely), 10.0);
    EXPECT_EQ(totals.size(), 3u);
}

// Two different drawings that share a file name each keep their own multiplier, while a key left
// by an earlier copy of a drawing (its PDF no longer in the project) still reaches the copy loaded
// now.
TEST(TypicalFactors, DrawingsSharingAFileNameDoNotShareMultipliers)
{
    const QString first = QStringLiteral("embedded://A-101.pdf#111111111111");
    const QString second = QStringLiteral("embedded://A-101.pdf#222222222222");
    // Differs from the loaded drawings in letter case and in the part after the #, and is not in
    // the loaded set. Its key can therefore be reached only by a file name match that ignores
    // case.
    const QString earlier = QStringLiteral("embedded://a-101.pdf#999999999999");
    const PdfDisplayNames names = {{first, QStringLiteral("A-101.pdf")},
                                   {second, QStringLiteral("A-101.pdf")}};
    const std::set<QString> loaded = {first, second};
    Json factors = Json::object();
    set_page_typical_factor_in_project(factors, first, 0, 4.0, names, loaded);
    EXPECT_DOUBLE_EQ(page_typical_factor_in_project(factors, first, 0, names, loaded), 4.0);
    // 1.0 is the answer for a page without a multiplier. The first drawing's key has a matching
    // file name, but its PDF is loaded, so the key belongs to that drawing alone.
    EXPECT_DOUBLE_EQ(page_typical_factor_in_project(factors, second, 0, names, loaded), 1.0);
    // The alias rule alone would have counted the second drawing four times.
    EXPECT_DOUBLE_EQ(page_typical_factor(factors, second, 0, &names), 4.0);

    set_page_typical_factor_in_project(factors, second, 0, 2.0, names, loaded);
    EXPECT_DOUBLE_EQ(page_typical_factor_in_project(factors, first, 0, names, loaded), 4.0);
    EXPECT_DOUBLE_EQ(page_typical_factor_in_project(factors, second, 0, names, loaded), 2.0);
    EXPECT_EQ(factors.size(), 2u);

    // An orphan key of an earlier copy applies, and setting the page's own value replaces it.
    Json left_over = Json::object({{to_utf8(page_factor_key(earlier, 3)), 3.0}});
    EXPECT_DOUBLE_EQ(page_typical_factor_in_project(left_over, first, 3, names, loaded), 3.0);
    set_page_typical_factor_in_project(left_over, first, 3, 5.0, names, loaded);
    // Still one entry: the old copy's key was removed when the page's own was written. If both
    // stayed, two keys would compete for the same page.
    EXPECT_EQ(left_over.size(), 1u);
    EXPECT_DOUBLE_EQ(page_typical_factor_in_project(left_over, first, 3, names, loaded), 5.0);
    // Setting 1.0 removes the key instead of storing it, since a page without an entry already
    // counts once.
    set_page_typical_factor_in_project(left_over, first, 3, 1.0, names, loaded);
    EXPECT_TRUE(left_over.empty());
}

} // namespace
} // namespace kelvoran
