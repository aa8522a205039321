// Bridges between collinear wall footprints and footprints lengthened to the next one, on plain
// shapes at 100 scene units per metre.

#include "kelvoran/walls/footprint_join.h"
#include "kelvoran/walls/neighbour_search.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvoran::walls {
namespace {

constexpr double kScale = 100.0;

// A box in metres.
Shape box(double x0, double y0, double x1, double y1)
{
    // A failed shape is reported with EXPECT because ASSERT can only be used in functions
    // returning void. The empty fallback shape lets the caller go on without reading an empty
    // optional.
    const double s = kScale;
    std::optional<Shape> shape = valid_polygon_shape(PointList{{x0 * s, y0 * s}, {x1 * s, y0 * s}, {x1 * s, y1 * s}, {x0 * s, y1 * s}});
    EXPECT_TRUE(shape.has_value());
    return shape ? *shape : Shape();
}

WallFootprintDescriptor descriptor(const Shape& shape, int id)
{
    std::optional<WallFootprintDescriptor> d = wall_footprint_descriptor_from_shape(shape, kScale, id);
    EXPECT_TRUE(d.has_value());
    return d ? *d : WallFootprintDescriptor{};
}

// Ids are the list position plus one, so the selections in the tests count footprints from 1.
// Descriptors and footprint shapes are filled in the same order, and the parameters keep their
// defaults until a test changes them.
FootprintJoinInput join_input(const std::vector<Shape>& footprints, std::vector<Shape> gross = {})
{
    FootprintJoinInput input;
    input.pxpm = kScale;
    for (std::size_t i = 0; i < footprints.size(); ++i) {
        input.descriptors.push_back(descriptor(footprints[i], static_cast<int>(i) + 1));
        input.footprint_shapes.push_back(footprints[i]);
    }
    input.gross_shells = std::move(gross);
    return input;
}

double total_area_m2(const std::vector<Shape>& shapes)
{
    double sum = 0.0;
    for (const Shape& s : shapes)
        sum += s.area();
    // Areas come in square scene units, so the scale is divided out twice: 1800 units make 0.18
    // square metres.
    return sum / (kScale * kScale);
}

TEST(FootprintJoin, GapsAreFilledByModeAndPerimeter)
{
    // Two 0.2 m footprints on one line; the gross outline runs 0.4 m below them (near) or 2 m (far).
    const Shape near_gross = box(-0.5, -0.3, 12.0, 8.0);
    const Shape far_gross = box(-0.5, -1.9, 12.0, 8.0);
    // A null gross pointer stands for a floor without a gross outline and becomes an empty list of
    // shells below.
    struct Case
    {
        const char* name;
        double gap_m;
        const char* mode;
        bool manual;
        const Shape* gross;
        int bridges;
    };
    // The cases vary the gap, the mode and the outline separately. Without an outline 0.9 m is
    // bridged and 1.5 m is not; near the perimeter, or in manual mode, 1.5 m is bridged too, but
    // 3.2 m never is. Interior mode refuses a pair on the perimeter and exterior mode requires
    // one, which is why exterior without any outline gives nothing.
    const std::vector<Case> cases = {
        {"0.9 m, both, no gross", 0.9, "both", false, nullptr, 1},
        {"0.9 m, interior, no gross", 0.9, "interior", false, nullptr, 1},
        {"0.9 m, interior, both on the perimeter", 0.9, "interior", false, &near_gross, 0},
        {"0.9 m, exterior, no gross", 0.9, "exterior", false, nullptr, 0},
        {"0.9 m, exterior, on the perimeter", 0.9, "exterior", false, &near_gross, 1},
        {"0.9 m, both, on the perimeter", 0.9, "both", false, &near_gross, 1},
        {"1.5 m, both, no gross", 1.5, "both", false, nullptr, 0},
        {"1.5 m, both, on the perimeter", 1.5, "both", false, &near_gross, 1},
        {"1.5 m, both, perimeter 2 m away", 1.5, "both", false, &far_gross, 0},
        {"1.5 m, exterior, on the perimeter", 1.5, "exterior", false, &near_gross, 1},
        {"1.5 m, interior, on the perimeter", 1.5, "interior", false, &near_gross, 0},
        {"1.5 m, manual", 1.5, "both", true, nullptr, 1},
        {"3.2 m, manual", 3.2, "both", true, nullptr, 0},
        {"3.2 m, on the perimeter", 3.2, "both", false, &near_gross, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootprintJoinInput input = join_input({box(0, 0, 3, 0.2), box(3 + c.gap_m, 0, 7, 0.2)},
                                              c.gross ? std::vector<Shape>{*c.gross} : std::vector<Shape>{});
        input.params.mode = QString::fromLatin1(c.mode);
        input.params.manual_only = c.manual;
        const std::vector<Shape> bridges = footprint_gap_bridges(input);
        ASSERT_EQ(static_cast<int>(bridges.size()), c.bridges);
        if (c.bridges == 1) {
            // The bridge must fill the gap exactly, from the end of the first footprint at 300
            // units to the start of the second, over the full 20 units of width. Area alone would
            // not show a bridge in the wrong place.
            EXPECT_NEAR(total_area_m2(bridges), c.gap_m * 0.2, 1e-6);
            const std::optional<ShapeBounds> b = shape_bounds(bridges[0]);
            ASSERT_TRUE(b.has_value());
            EXPECT_NEAR(b->min_x, 300.0, 1e-6);
            EXPECT_NEAR(b->max_x, 300.0 + c.gap_m * kScale, 1e-6);
            EXPECT_NEAR(b->min_y, 0.0, 1e-6);
            EXPECT_NEAR(b->max_y, 20.0, 1e-6);
        }
    }
}

TEST(FootprintJoin, TheBridgeTestsAngleWidthOffsetAndGap)
{
    struct Case
    {
        const char* name;
        Shape a;
        Shape b;
        double width_tolerance_m;
        bool bridged;
    };
    // Each group changes one property of an otherwise good pair. A width difference of 0.07 m
    // passes even at a tolerance of 0.005 m, whereas 0.09 m fails at 0.04 and passes at 0.1, in
    // line with a tolerance that never acts below 0.08 m. The smallest bridged gap lies above 0.01
    // m and at most at 0.02 m, and swapping the two footprints must not change the answer.
    const std::vector<Case> cases = {
        {"0.10 against 0.17 at 0.005 m (acts as 0.08)", box(0, 0, 3, 0.10), box(4, 0, 7, 0.17), 0.005, true},
        {"0.10 against 0.17 at 0.04 m", box(0, 0, 3, 0.10), box(4, 0, 7, 0.17), 0.04, true},
        {"0.10 against 0.17 at 0.08 m", box(0, 0, 3, 0.10), box(4, 0, 7, 0.17), 0.08, true},
        {"0.10 against 0.19 at 0.04 m", box(0, 0, 3, 0.10), box(4, 0, 7, 0.19), 0.04, false},
        {"0.10 against 0.19 at 0.1 m", box(0, 0, 3, 0.10), box(4, 0, 7, 0.19), 0.1, true},
        {"overlapping extents", box(0, 0, 3, 0.2), box(2.5, 0, 7, 0.2), 0.04, false},
        {"0.01 m gap", box(0, 0, 3, 0.2), box(3.01, 0, 7, 0.2), 0.04, false},
        {"0.02 m gap", box(0, 0, 3, 0.2), box(3.02, 0, 7, 0.2), 0.04, true},
        {"b before a", box(4, 0, 7, 0.2), box(0, 0, 3, 0.2), 0.04, true},
        {"offset by 0.1 m", box(0, 0, 3, 0.2), box(4, 0.1, 7, 0.3), 0.04, true},
        {"offset by 0.2 m", box(0, 0, 3, 0.2), box(4, 0.2, 7, 0.4), 0.04, false},
        {"crossing direction", box(0, 0, 3, 0.2), box(4, -1, 4.2, 2), 0.04, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scale and the two fixed limits are the same for every case; only the shapes and the
        // width tolerance vary.
        const std::optional<Shape> bridge = bridge_shape_between_footprint_descriptors(
            descriptor(c.a, 1), descriptor(c.b, 2), kScale, 1.2, c.width_tolerance_m, 5.0);
        EXPECT_EQ(bridge.has_value(), c.bridged);
    }
    // The bridge takes the wider width and lies between the two offsets.
    const std::optional<Shape> wide = bridge_shape_between_footprint_descriptors(
        descriptor(box(0, 0, 3, 0.10), 1), descriptor(box(4, 0, 7, 0.17), 2), kScale, 1.2, 0.04, 5.0);
    ASSERT_TRUE(wide.has_value());
    EXPECT_NEAR(wide->area() / (kScale * kScale), 1.0 * 0.17, 1e-6);
    const std::optional<ShapeBounds> b = shape_bounds(*wide);
    ASSERT_TRUE(b.has_value());
    // The centre lines lie at 5 and 8.5 units, half of the widths 10 and 17, so the middle of the
    // bridge must be at 6.75.
    EXPECT_NEAR((b->min_y + b->max_y) / 2.0, (5.0 + 8.5) / 2.0, 1e-6);
}

TEST(FootprintJoin, BridgesAreClippedAndNeverCoverFootprintsOrEachOther)
{
    // Cut to a gross outline that stops halfway across the gap.
    {
        // The gap runs from 3 to 3.9 m and the outline ends at 3.45 m, so 0.45 m of the bridge is
        // left.
        FootprintJoinInput input = join_input({box(0, 0, 3, 0.2), box(3.9, 0, 7, 0.2)}, {box(-0.5, -0.5, 3.45, 8)});
        const std::vector<Shape> bridges = footprint_gap_bridges(input);
        ASSERT_EQ(bridges.size(), 1u);
        EXPECT_NEAR(total_area_m2(bridges), 0.45 * 0.2, 1e-6);
    }
    // A crossing footprint in the gap: the bridge keeps the two parts beside it.
    {
        // The crossing footprint covers 3.3 to 3.5 m, which leaves 0.3 m on one side and 0.4 m on
        // the other. The two parts come back as separate shapes, so one pair of footprints can
        // give more than one bridge.
        FootprintJoinInput input =
            join_input({box(0, 0, 3, 0.2), box(3.9, 0, 7, 0.2), box(3.3, -1, 3.5, 1)});
        const std::vector<Shape> bridges = footprint_gap_bridges(input);
        ASSERT_EQ(bridges.size(), 2u);
        EXPECT_NEAR(total_area_m2(bridges), (0.3 + 0.4) * 0.2, 1e-6);
    }
    // The same footprint twice gives two pairs over one gap, and one bridge.
    {
        // Footprints 1 and 2 are equal, so each forms a pair with footprint 3. Were both bridges
        // kept, the count would be 2 and the summed area 0.36 instead of 0.18 square metres.
        FootprintJoinInput input = join_input({box(0, 0, 3, 0.2), box(0, 0, 3, 0.2), box(3.9, 0, 7, 0.2)});
        const std::vector<Shape> bridges = footprint_gap_bridges(input);
        ASSERT_EQ(bridges.size(), 1u);
        EXPECT_NEAR(total_area_m2(bridges), 0.9 * 0.2, 1e-6);
    }
    // Without a scale nothing is joined.
    FootprintJoinInput unscaled = join_input({box(0, 0, 3, 0.2), box(3.9, 0, 7, 0.2)});
    unscaled.pxpm = 0.0;
    EXPECT_TRUE(footprint_gap_bridges(unscaled).empty());
}

TEST(FootprintJoin, ManualModeAndTheSelection)
{
    // Three footprints on one line, 0.9 and 1.0 m apart.
    const std::vector<Shape> three = {box(0, 0, 3, 0.2), box(3.9, 0, 6, 0.2), box(7, 0, 9, 0.2)};
    struct Case
    {
        const char* name;
        std::set<int> selected;
        bool mask_over_first_two;
        bool selection_only;
        bool manual;
        int bridges;
    };
    // Manual mode joins only when exactly two footprints are left to work on: three give nothing,
    // whether they are selected or merely all in the search. Automatic mode joins both gaps, and a
    // selection of two narrows it to the gap between them.
    const std::vector<Case> cases = {
        {"manual, three selected", {1, 2, 3}, false, false, true, 0},
        {"manual, two selected", {1, 2}, false, false, true, 1},
        {"manual, none selected, three in the search", {}, false, false, true, 0},
        {"manual, a mask holding two", {}, true, true, true, 1},
        {"auto, everything", {}, false, false, false, 2},
        {"auto, selection only with two selected", {2, 3}, false, true, false, 1},
        {"auto, selection only with a mask", {}, true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootprintJoinInput input = join_input(three);
        input.selection.footprint_ids = c.selected;
        // The mask ends at 5 m: it holds the first footprint whole and the second, from 3.9 to 6
        // m, up to just past its centroid at 4.95 m. The third starts at 7 m and stays out.
        if (c.mask_over_first_two)
            input.selection.masks.push_back(box(-1, -1, 5, 1));
        input.params.selection_only = c.selection_only;
        input.params.manual_only = c.manual;
        EXPECT_EQ(static_cast<int>(footprint_gap_bridges(input).size()), c.bridges);
    }

    const WallFootprintDescriptor d = descriptor(box(0, 0, 3, 0.2), 7);
    struct Match
    {
        const char* name;
        std::set<int> ids;
        std::vector<Shape> masks;
        bool matches;
    };
    // With neither ids nor masks there is no restriction, so the descriptor matches. Once either
    // is given, it must be named by id or met by a mask. The mask over one end overlaps just a 0.1
    // m square at the corner, far from the centroid at (1.5, 0.1), so an overlap is enough.
    const std::vector<Match> matches = {
        {"nothing selected", {}, {}, true},
        {"itself selected", {7}, {}, true},
        {"another selected", {8}, {}, false},
        {"mask over the centroid", {}, {box(1, -1, 2, 1)}, true},
        {"mask crossing one end", {}, {box(2.9, 0.1, 4, 1)}, true},
        {"mask elsewhere", {}, {box(5, 5, 6, 6)}, false},
        {"another selected, mask elsewhere", {8}, {box(5, 5, 6, 6)}, false},
    };
    for (const Match& m : matches) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(descriptor_matches_selection(d, {m.ids, m.masks}), m.matches);
    }
}

TEST(FootprintJoin, NearThePerimeterNeedsDistanceAndDirection)
{
    // The centre is at (2.5, 0.1) m, which puts the shell edge at y = -0.3 at a distance of 0.4 m.
    const WallFootprintDescriptor d = descriptor(box(1, 0, 4, 0.2), 1);
    struct Case
    {
        const char* name;
        std::vector<Shape> shells;
        double distance_m;
        bool near;
    };
    // In the case with the crossing edge, the shell's side at x = 2 is well within 1 m but at
    // right angles to the footprint, while its parallel sides are almost 8 m away. Closeness
    // without a matching direction must not count. The last case puts the far shell first, so
    // stopping at the first one would fail.
    const std::vector<Case> cases = {
        {"0.4 m from a parallel edge", {box(-2, -0.3, 8, 8)}, 1.0, true},
        {"0.4 m with a 0.3 m distance", {box(-2, -0.3, 8, 8)}, 0.3, false},
        {"nearest edge runs across", {box(-2, -8, 2.0, 8)}, 1.0, false},
        {"no shells", {}, 1.0, false},
        {"the second shell is nearer", {box(-9, -9, -5, -5), box(-2, -0.3, 8, 8)}, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(descriptor_near_gross_perimeter(d, c.shells, kScale, c.distance_m, 5.0), c.near);
    }
}

TEST(FootprintExtend, ReachesTheNearFaceOfTheNextFootprint)
{
    const Shape own = box(0, 0, 3, 0.2);
    struct Case
    {
        const char* name;
        std::vector<Shape> others;
        double max_m;
        bool moved;
        double start_m;
        double end_m;
    };
    // An end moves to the face it meets first: 5.0 for a footprint from 5 to 5.2 m ahead, -2.0 for
    // one from -2.2 to -2 m behind. Only shapes within the footprint's own band of 0 to 0.2 m in y
    // count. An end that already touches or overlaps another footprint stays put, even if a
    // further one lies beyond it, while the other end can still move.
    const std::vector<Case> cases = {
        {"2 m ahead, 3 m allowed", {box(5, -0.5, 5.2, 1)}, 3.0, true, 0.0, 5.0},
        {"2 m ahead, 1.5 m allowed", {box(5, -0.5, 5.2, 1)}, 1.5, false, 0, 0},
        {"behind the start", {box(-2.2, -0.5, -2, 1)}, 3.0, true, -2.0, 3.0},
        {"both ends, the nearer hit on each", {box(-2.2, -0.5, -2, 1), box(-1.2, -0.5, -1, 1), box(4, -0.5, 4.2, 1), box(5, -0.5, 5.2, 1)},
         3.0, true, -1.0, 4.0},
        {"beside the corridor", {box(5, 0.5, 5.2, 1)}, 3.0, false, 0, 0},
        // A footprint that meets the end already is not crossed to its far face.
        {"touching already", {box(3, -0.5, 3.2, 1)}, 3.0, false, 0, 0},
        {"overlapping the end", {box(2.9, -0.5, 3.1, 1)}, 3.0, false, 0, 0},
        {"touching at the end with another beyond it", {box(3, -0.5, 3.2, 1), box(4, -0.5, 4.2, 1)}, 3.0, false, 0, 0},
        {"touching at the end, another ahead at the start", {box(3, -0.5, 3.2, 1), box(-1.2, -0.5, -1, 1)}, 3.0, true,
         -1.0, 3.0},
        {"nothing else", {}, 3.0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Shape> extended =
            extended_wall_footprint_shape_to_next_fp(descriptor(own, 1), c.others, kScale, c.max_m);
        // This has to stop the test on a mismatch, because the shape is read below. Cases that
        // must not move have no shape to measure.
        ASSERT_EQ(extended.has_value(), c.moved);
        if (!c.moved)
            continue;
        const std::optional<ShapeBounds> b = shape_bounds(*extended);
        ASSERT_TRUE(b.has_value());
        EXPECT_NEAR(b->min_x, c.start_m * kScale, 1e-6);
        EXPECT_NEAR(b->max_x, c.end_m * kScale, 1e-6);
        EXPECT_NEAR(b->height(), 20.0, 1e-6);
        // A plain rectangle: four corners, no holes.
        ASSERT_EQ(extended->polygons().size(), 1u);
        EXPECT_TRUE(extended->polygons()[0].holes.empty());
    }

    // The batch leaves each footprint's own shape out and keeps the order of the candidates.
    const std::vector<FootprintShape> page = {{1, own}, {2, box(5, -0.5, 5.2, 1)}, {3, box(8, 0, 9, 0.2)}};
    // Candidate 1 grows 2 m to the near face of footprint 2 at 5.0 m. Candidate 3 grows the other
    // way, 2.8 m back to the face at 5.2 m, so both stay within the 3.0 m allowed. Ids in the
    // descriptors must match those on the page for the own shape to be left out.
    const std::vector<std::optional<Shape>> batch = extend_wall_footprints(
        {descriptor(own, 1), descriptor(box(8, 0, 9, 0.2), 3)}, page, kScale, 3.0);
    ASSERT_EQ(batch.size(), 2u);
    ASSERT_TRUE(batch[0].has_value());
    EXPECT_NEAR(shape_bounds(*batch[0])->max_x, 500.0, 1e-6);
    ASSERT_TRUE(batch[1].has_value());
    EXPECT_NEAR(shape_bounds(*batch[1])->min_x, 520.0, 1e-6);
}

TEST(FootprintAreasPlan, SkipsKnownOutlinesSmallAndImplausiblePartsAndKeepsHoles)
{
    std::set<std::string> keys;
    const Shape strip = box(0, 0, 3, 0.2);
    const std::vector<PointList> rings = polygon_rings(strip, false);
    // The ring returned by polygon_rings repeats its first point at the end; that point is dropped
    // because the key is compared with one made from an open outline.
    keys.insert(footprint_outline_key(PointList(rings[0].begin(), rings[0].end() - 1)));
    std::optional<Shape> framed = valid_polygon_shape(Polygon{
        {{0, 1000}, {300, 1000}, {300, 1040}, {0, 1040}}, {{{100, 1010}, {110, 1010}, {110, 1020}, {100, 1020}}}});
    ASSERT_TRUE(framed.has_value());
    // Of the six shapes two remain. The strip is already in keys, the second 5 to 8 m box repeats
    // the first, the 1 cm square is too small, and 3 m by 2 m is no plausible wall. The framed
    // shape, given directly in scene units, is 3 m by 0.4 m and keeps its hole.
    const std::vector<PlannedFootprint> plan =
        plan_footprint_areas({strip, box(5, 0, 8, 0.2), box(5, 0, 8, 0.2), box(0, 5, 0.01, 5.01), box(0, 20, 3, 22),
                              *framed},
                             keys, kScale);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_NEAR(plan[0].area_m2, 0.6, 1e-9);
    EXPECT_EQ(plan[0].points.size(), 4u);
    EXPECT_TRUE(plan[0].holes.empty());
    ASSERT_EQ(plan[1].holes.size(), 1u);
    EXPECT_EQ(plan[1].holes[0].size(), 4u);
    // One key was there before and each of the two planned shapes adds its own, so the set is also
    // an output. The rejected shapes leave no key behind.
    EXPECT_EQ(keys.size(), 3u);
    // Coordinates are rounded to two decimals, and a tiny negative value must not turn into
    // "-0.00", or equal outlines would get different keys.
    EXPECT_EQ(footprint_outline_key({{1.004, -0.001}}), "1.00,0.00;");
}

// Random floors of footprints on a few lines, crossing walls among them.
std::vector<Shape> random_footprints(std::mt19937& rng, int count)
{
    std::uniform_int_distribution<int> line(0, 7);
    std::uniform_real_distribution<double> pos(0.0, 30.0);
    std::uniform_real_distribution<double> len(0.5, 3.0);
    std::uniform_real_distribution<double> width(0.1, 0.3);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    std::bernoulli_distribution vertical(0.3);
    std::vector<Shape> out;
    for (int i = 0; i < count; ++i) {
        const double at = line(rng) * 4.0 + jitter(rng);
        const double from = pos(rng);
        const double w = width(rng);
        const double l = len(rng);
        out.push_back(vertical(rng) ? box(at, from, at + w, from + l) : box(from, at, from + l, at + w));
    }
    return out;
}

// Both differences are needed, since a shape lying inside the other leaves nothing in one
// direction. A failed operation counts as 1e9, which is far over the limit, so it fails the
// comparison instead of passing as equal.
double difference_area(const Shape& a, const Shape& b)
{
    const std::optional<Shape> ab = shape_difference(a, b);
    const std::optional<Shape> ba = shape_difference(b, a);
    return (ab ? ab->area() : 1e9) + (ba ? ba->area() : 1e9);
}

TEST(FootprintJoin, IndexedPassesMatchTheirEveryPairSearchOnRandomSets)
{
    // One generator with a fixed seed serves all rounds, so each round gets a new set but a
    // repeated run gets the same ones. Even rounds have a gross outline and odd rounds have none,
    // which covers both paths.
    std::mt19937 rng(50);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::vector<Shape> footprints = random_footprints(rng, 60);
        FootprintJoinInput input = join_input(footprints, round % 2 == 0 ? std::vector<Shape>{box(-0.3, -0.3, 32, 32)}
                                                                         : std::vector<Shape>{});
        std::vector<WallFootprintDescriptor> kept;
        for (const WallFootprintDescriptor& d : input.descriptors)
            if (d.width_m > 0.0)
                kept.push_back(d);
        // Only the descriptors are thinned out; footprint_shapes still holds all 60, so bridges
        // are cut against every footprint.
        input.descriptors = kept;
        input.params.max_gap_m = 2.0;
        const std::vector<Shape> indexed = footprint_gap_bridges(input);
        std::vector<Shape> plain;
        {
            // The object works through its lifetime: the call in this block runs while it exists,
            // and leaving the block returns to the indexed search. The results are therefore
            // declared outside.
            PlainNeighbourSearch every_pair;
            plain = footprint_gap_bridges(input);
        }
        // Without this check two empty lists would count as a match. Bridges are then compared by
        // position, so both searches must also give the same order.
        EXPECT_FALSE(indexed.empty());
        ASSERT_EQ(indexed.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i)
            EXPECT_LT(difference_area(indexed[i], plain[i]), 1e-6) << i;

        std::vector<FootprintShape> page;
        // The ids repeat the numbering of join_input, so each kept descriptor still finds its own
        // shape on the page.
        for (std::size_t i = 0; i < footprints.size(); ++i)
            page.push_back({static_cast<int>(i) + 1, footprints[i]});
        const std::vector<std::optional<Shape>> fast = extend_wall_footprints(kept, page, kScale, 3.0);
        std::vector<std::optional<Shape>> slow;
        {
            PlainNeighbourSearch every_pair;
            slow = extend_wall_footprints(kept, page, kScale, 3.0);
        }
        ASSERT_EQ(fast.size(), slow.size());
        int moved = 0;
        for (std::size_t i = 0; i < fast.size(); ++i) {
            // Both searches must agree on whether a footprint moves before the two shapes can be
            // read and compared. The count of moved ones guards against a round in which nothing
            // was extended.
            ASSERT_EQ(fast[i].has_value(), slow[i].has_value()) << i;
            if (fast[i]) {
                ++moved;
                EXPECT_LT(difference_area(*fast[i], *slow[i]), 1e-6) << i;
            }
        }
        EXPECT_GT(moved, 0);
    }
}

} // namespace
} // namespace kelvoran::walls
