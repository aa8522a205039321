// Earthwork shapes, the level model, volumes, recalculation and deductions, in metres at 100
// scene units per metre.

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/earthworks/level_model.h"
#include "kelvoran/geometry/geometry_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>

namespace kelvoran {
namespace {

// At 100 units per metre a 10 m side is 1000 units long, and an area in square units is divided by
// kScale * kScale = 10,000 to give m².
constexpr double kScale = 100.0;
const QString kPlan = QStringLiteral("/plans/site.pdf");

// The corner (x, y) is in scene units but the side is in metres, so square(500, 0, 10) spans x
// from 500 to 1500. The corner order matters to the slope tests: edge 0 runs along y from the
// first corner, and edge 1 follows it at x + s.
PointList square(double x, double y, double side_m)
{
    const double s = side_m * kScale;
    return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
}

// Everything lands on the same plan and on the default page, so shapes built here can overlap one
// another until a test changes page_index. Fields not set here keep their defaults.
EarthworkMeasurement earthwork(int id, const char* kind, PointList points, double depth = 0.0)
{
    EarthworkMeasurement e;
    e.id = id;
    e.kind = QString::fromLatin1(kind);
    e.pdf_path = kPlan;
    e.points = std::move(points);
    e.depth = depth;
    return e;
}

// The level goes into one of two fields by an exact match on the kind. Anything other than
// "existing_level" is stored as a planned level, so a misspelt kind would silently fill the wrong
// field.
EarthworkMeasurement mark(int id, const char* kind, double x, double y, double level)
{
    EarthworkMeasurement e = earthwork(id, kind, {{x, y}});
    if (e.kind == QLatin1String("existing_level"))
        e.existing_level = level;
    else
        e.planned_level = level;
    return e;
}

// The path is ignored, so every plan gets the same scale. The parameter stays because the
// calculator looks scales up by path.
double scale_of(const QString&)
{
    return kScale;
}

// Recalculates a single entry in place, with the whole list at hand for the calculator to look
// things up in. The other entries keep the values they had, unlike after earthwork_full_pass.
void recalc(std::vector<EarthworkMeasurement>& list, std::size_t index)
{
    const EarthworkCalculator calculator(list, scale_of);
    calculator.recalculate_earthwork(list[index]);
}

TEST(EarthworkGeometry, CalculationShapesAndRuns)
{
    EarthworkMeasurement pit = earthwork(1, "excavation", square(0, 0, 10), 2.0);
    pit.slope_angle = 45.0;
    // The run is the depth over the tangent of the angle from the horizontal: 2 / tan 45° = 2 m,
    // and 2 / tan 60° = 2 / 1.7321 = 1.1547 m.
    EXPECT_NEAR(earthwork_slope_run_m(2.0, 45.0), 2.0, 1e-9);
    EXPECT_NEAR(earthwork_slope_run_m(2.0, 60.0), 1.1547, 1e-4);
    // Angles that give no usable slope must yield exactly zero, hence the exact comparison. Zero
    // would divide by tan 0, and 89.999 would otherwise leave a tiny run of about 0.00003 m that
    // counts as a slope.
    for (const double flat : {0.0, 89.999, 90.0, -5.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(earthwork_slope_run_m(2.0, flat), 0.0) << flat;

    const auto rounded = earthwork_calculation_shape(pit, kScale);
    ASSERT_TRUE(rounded);
    // With no sides chosen the whole outline grows by 2 m with round corners: 100 + 4 * 10 * 2 + π
    // * 2² = 192.57 m². The wide tolerance leaves room for arcs made of straight pieces.
    EXPECT_NEAR(rounded->area() / (kScale * kScale), 192.5, 0.3);
    // Naming all four sides is not the same as naming none: the corners come out square, so the
    // shape is 14 x 14 m = 196 m².
    pit.slope_segments = {0, 1, 2, 3};
    EXPECT_NEAR(earthwork_calculation_shape(pit, kScale)->area() / (kScale * kScale), 196.0, 1e-6);
    pit.slope_segments = {0};
    // A band 2 m wide on both sides of edge 0 joins the footprint: 10 x 2 outside it.
    EXPECT_NEAR(earthwork_calculation_shape(pit, kScale)->area() / (kScale * kScale), 120.0, 1e-6);

    // The first and third edges cross, so no polygon can be made from these points. The area still
    // comes from the shoelace sum over them: |-1,000,000 + 400,000| / 2 = 300,000 square units,
    // which is 30 m².
    EarthworkMeasurement bow = earthwork(2, "excavation", {{0, 0}, {1000, 1000}, {1000, 0}, {0, 400}}, 1.0);
    EXPECT_FALSE(earthwork_shape(bow));
    EXPECT_FALSE(earthwork_calculation_shape(bow, kScale));
    EXPECT_NEAR(earthwork_area_m2(bow, kScale), 30.0, 1e-9);
    // Without a valid shape on one side the overlap is zero and not an error.
    EXPECT_EQ(earthwork_overlap_area_m2(bow, pit, kScale), 0.0);

    // The geometry is identical and the page alone differs, so a zero overlap here shows that
    // pages are compared before shapes.
    EarthworkMeasurement elsewhere = pit;
    elsewhere.page_index = 1;
    EXPECT_EQ(earthwork_overlap_area_m2(pit, elsewhere, kScale), 0.0);
    EXPECT_GT(earthwork_overlap_area_m2(pit, pit, kScale), 0.0);
    // Shrunk to nothing: the plain plan area stands in.
    EXPECT_NEAR(earthwork_area_with_offset_m2(pit, kScale, -6.0), 100.0, 1e-9);
}

TEST(EarthworkGeometry, SampleCells)
{
    // The four cases pin down the cell's limits. A 1 m cell is the norm (50 m), but it shrinks to
    // keep 12 cells along a short box (5 m), grows to keep no more than 180 along a long one (400
    // m), and does not go below 4 units (0.2 m, where 20 / 12 would be 1.67).
    struct Case
    {
        double length_m;
        double cell_px;
    };
    for (const Case& c :
         {Case{5.0, 500.0 / 12.0}, Case{400.0, 40000.0 / 180.0}, Case{0.2, 4.0}, Case{50.0, 100.0}}) {
        const ShapeBounds box{0.0, 0.0, c.length_m * kScale, 10.0};
        EXPECT_NEAR(earthwork_volume_sample_cell_px(box, kScale), c.cell_px, 1e-6) << c.length_m;
    }
    // A scale of zero gives a cell of zero, which callers can test for, instead of a division by
    // zero.
    EXPECT_EQ(earthwork_volume_sample_cell_px({0, 0, 100, 100}, 0.0), 0.0);

    // A centre on the outline does not count: the long side of this triangle runs through twelve
    // of the 1 m cells' centres, and 66 lie strictly inside.
    const auto shape = strict_polygon_shape({{0, 0}, {1200, 0}, {0, 1200}});
    ASSERT_TRUE(shape);
    const SampleGrid grid = earthwork_sample_grid(*shape, kScale);
    // The centres stand at (i + 0.5, j + 0.5) m and are inside while i + j + 1 < 12. That leaves
    // 11 + 10 + ... + 1 = 66, and the twelve with i + j = 11 fall on the long side.
    EXPECT_EQ(grid.centres.size(), 66u);
    EXPECT_NEAR(grid.cell_area_m2, 1.0, 1e-12);
}

// The grid's centres are those GEOS finds strictly inside, one point at a time, whatever the
// footprint: holes, parts apart, outlines through rows and centres, far from the origin, and
// outlines of many vertices.
TEST(EarthworkGeometry, SampleCentresAreThoseStrictlyInside)
{
    // Builds a regular polygon of n corners on a circle of radius r, with turn in radians;
    // acos(-1) supplies π. A turn that is no simple fraction of the circle keeps the edges off the
    // grid's directions.
    const auto ring = [](double cx, double cy, double r, int n, double turn) {
        PointList points;
        for (int i = 0; i < n; ++i) {
            const double a = turn + 2.0 * std::acos(-1.0) * i / n;
            points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        return points;
    };
    // The optional is dereferenced unchecked, so the outlines passed here must be valid and must
    // not cross themselves.
    const auto polygon = [](const PointList& points) { return *strict_polygon_shape(points); };
    struct Case
    {
        const char* name;
        Shape footprint;
        // Scene units per metre for this case. At 3.0 the last footprint, nearly 1600 units wide,
        // is over 500 m across, so its cell comes from the limit of 180 along the side and not
        // from the 1 m norm.
        double pxpm;
    };
    const Shape outer = polygon(square(0, 0, 30.0));
    const Shape inner = polygon(square(1000, 1000, 10.0));
    // The footprints are chosen for where rounding could flip a centre. In the case with a vertex
    // a hair off a row, cells are 100 units and row 20 has its centres at y = 2050, so the two
    // side vertices lie 1e-7 above and below that row.
    std::vector<Case> cases = {
        {"square on the grid's lines", polygon(square(0, 0, 12.0)), kScale},
        {"turned heptagon", polygon(ring(2000, 1500, 1700, 7, 0.3)), kScale},
        {"concave L", polygon({{0, 0}, {3000, 0}, {3000, 1000}, {1000, 1000}, {1000, 3000}, {0, 3000}}),
         kScale},
        {"square with a hole", *shape_difference(outer, inner), kScale},
        {"two squares apart", *unary_union({polygon(square(0, 0, 5.0)), polygon(square(900, 300, 6.0))}),
         kScale},
        {"a vertex a hair off a row of centres",
         polygon({{0, 0}, {4000, 0}, {4000, 2050.0000001}, {2000, 3000}, {0, 2049.9999999}}), kScale},
        {"an edge through centres", polygon({{0, 0}, {1200, 0}, {0, 1200}}), kScale},
        {"an edge through centres, off the integers", polygon({{0.1, 0.1}, {1200.1, 0.1}, {0.1, 1200.1}}),
         kScale},
        {"an edge through centres, far out",
         polygon({{1e5 + 0.3, 0.7}, {1e5 + 1200.3, 0.7}, {1e5 + 0.3, 1200.7}}), kScale},
        {"far from the origin", polygon(ring(3.0e6 + 0.37, -2.0e6, 4000, 11, 0.1)), kScale},
        {"many vertices", polygon(ring(5000, 5000, 4500, 400, 0.0)), kScale},
        {"coarse cells", polygon(ring(0, 0, 800, 9, 0.7)), 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleGrid grid = earthwork_sample_grid(c.footprint, c.pxpm);
        const std::optional<ShapeBounds> box = shape_bounds(c.footprint);
        ASSERT_TRUE(box);
        const double cell = earthwork_volume_sample_cell_px(*box, c.pxpm);
        ASSERT_GT(cell, 0.0);
        // The reference answer asks about one centre at a time, so it shares no row-by-row
        // reasoning with the grid under test.
        const PreparedShape prepared(c.footprint);
        std::vector<Point> expected;
        // Counts the centres that fit between two bounds, the first lying half a cell in. For 0 to
        // 1200 with a cell of 100: floor(1150 / 100) + 1 = 12. An extent under half a cell gives
        // floor of a negative fraction, -1, plus 1, so no centres.
        const auto steps = [cell](double lo, double hi) {
            return static_cast<long>(std::floor((hi - lo - cell / 2.0) / cell)) + 1L;
        };
        for (long r = 0; r < steps(box->min_y, box->max_y); ++r) {
            // Each coordinate is computed from its index and not by adding the cell again and
            // again, so no rounding error builds up far from the origin.
            const double y = box->min_y + cell / 2.0 + static_cast<double>(r) * cell;
            // Rows are the outer loop and columns the inner one because the results are compared
            // index by index, so the grid has to list its centres in this same order.
            for (long col = 0; col < steps(box->min_x, box->max_x); ++col) {
                const Point centre{box->min_x + cell / 2.0 + static_cast<double>(col) * cell, y};
                if (prepared.contains(centre))
                    expected.push_back(centre);
            }
        }
        // An empty reference would match an empty grid and prove nothing, so each footprint has to
        // hold at least one centre.
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(grid.centres.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_DOUBLE_EQ(grid.centres[i].x, expected[i].x) << i;
            EXPECT_DOUBLE_EQ(grid.centres[i].y, expected[i].y) << i;
        }
    }
}

TEST(EarthworkGeometry, LevelsOnMarksBeyondTheHullAndOnALine)
{
    const std::vector<LevelPoint> three{{0, 0, 10.0}, {1000, 0, 20.0}, {0, 1000, 30.0}};
    // Three marks make one triangle whose surface is 10 + 10 * x / 1000 + 20 * y / 1000, so (250,
    // 250) reads 10 + 2.5 + 5 = 17.5.
    const LevelModel model = earthwork_build_level_model(three);
    ASSERT_EQ(model.triangles.size(), 1u);
    struct Case
    {
        double x;
        double y;
        double level;
    };
    // Beyond the hull the probe is moved to the closest point on an edge: (500, -400) goes to
    // (500, 0), halfway from 10 to 20, and (-300, 500) goes to (0, 500), halfway from 10 to 30.
    // (2000, -50) ends at the corner (1000, 0).
    for (const Case& c : {Case{0, 0, 10.0}, Case{1000, 0, 20.0}, Case{250, 250, 17.5},
                          // Beyond the hull: the nearest point of the nearest segment.
                          Case{500, -400, 15.0}, Case{-300, 500, 20.0}, Case{2000, -50, 20.0}}) {
        EXPECT_NEAR(*earthwork_interpolate_level(c.x, c.y, model), c.level, 1e-9) << c.x << "," << c.y;
        // The index must give what the plain walk gives, inside and outside the hull.
        EXPECT_NEAR(*LevelIndex(model).level_at(c.x, c.y), c.level, 1e-9) << c.x << "," << c.y;
    }
    // Marks on one line span no triangle, so levels come from the segments between neighbours. At
    // x = 150 the nearest point lies midway between 2 and 3, and its distance of 80 from the line
    // has no effect.
    const LevelModel line =
        earthwork_build_level_model({{0, 0, 1.0}, {100, 0, 2.0}, {200, 0, 3.0}, {300, 0, 4.0}});
    EXPECT_TRUE(line.triangles.empty());
    EXPECT_NEAR(*earthwork_interpolate_level(150, 80, line), 2.5, 1e-9);
    EXPECT_NEAR(*LevelIndex(line).level_at(150, 80), 2.5, 1e-9);
    // Past the end of the line the level holds at the end mark and is not extrapolated.
    EXPECT_NEAR(*LevelIndex(line).level_at(-500, 80), 1.0, 1e-9);
    // One mark levels the page; two vary only along their line.
    EXPECT_NEAR(*earthwork_interpolate_level(9e5, -3e5, earthwork_build_level_model({{5, 5, 7.0}})), 7.0,
                1e-12);
    // Between two marks the probe is projected onto the segment: (50, 999) lands midway at 5, and
    // (500, 0) is clamped to the end at 10.
    const LevelModel two = earthwork_build_level_model({{0, 0, 0.0}, {100, 0, 10.0}});
    EXPECT_NEAR(*earthwork_interpolate_level(50, 999, two), 5.0, 1e-9);
    EXPECT_NEAR(*earthwork_interpolate_level(500, 0, two), 10.0, 1e-9);
    // Without marks there is no level at all, which callers must tell apart from a level of zero.
    EXPECT_FALSE(earthwork_interpolate_level(0, 0, earthwork_build_level_model({})));
    // Marks that are no numbers stay out.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One mark has a NaN coordinate and the next a NaN level. Either is enough to drop a mark, so
    // just the one at (3, 3) remains.
    const LevelModel cleaned = earthwork_build_level_model({{nan, 0, 1.0}, {0, 0, nan}, {3, 3, 4.0}});
    ASSERT_EQ(cleaned.points.size(), 1u);
}

TEST(EarthworkGeometry, LevelRanges)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, double>> marks;
        // Each range is written as its start, its end, the count of existing marks and the count
        // of planned marks.
        std::vector<LevelRange> ranges;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The spread of the levels picks the step: 10.9 - 10.25 = 0.65 gives 0.1 m, and 99.9 - 97.0 =
    // 2.9 gives 0.5 m. A level on a boundary belongs to the range it starts, as 10.3 does. Ranges
    // without marks are left out, which is why a level of 1e300 adds one entry and not a huge run
    // of empty ones.
    const std::vector<Case> cases{
        {"none", {}, {}},
        {"within a metre: 0.1 m",
         {{"existing_level", 10.25}, {"planned_level", 10.3}, {"existing_level", 10.9}},
         {{10.2, 10.3, 1, 0}, {10.3, 10.4, 0, 1}, {10.9, 11.0, 1, 0}}},
        {"within 5 m: 0.5 m",
         {{"existing_level", 97.0}, {"planned_level", 99.9}, {"planned_level", 97.4}},
         {{97.0, 97.5, 1, 1}, {99.5, 100.0, 0, 1}}},
        {"far apart: 1 m, and a level of 1e300 costs nothing",
         {{"existing_level", 0.2}, {"planned_level", 1e300}, {"existing_level", nan}},
         {{0.0, 1.0, 1, 0}, {1e300, 1e300 + 1.0, 0, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<EarthworkMeasurement> list;
        int id = 1;
        for (const auto& [kind, level] : c.marks)
            list.push_back(mark(id++, kind, 0, 0, level));
        // An excavation joins each list to show that other kinds are not counted, even in the case
        // with no marks.
        list.push_back(earthwork(99, "excavation", square(0, 0, 10), 2.0));
        const std::vector<LevelRange> got = earthwork_level_ranges(list);
        ASSERT_EQ(got.size(), c.ranges.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The tolerance grows with the level because neighbouring doubles near 1e300 are far
            // more than 1e-9 apart.
            EXPECT_NEAR(got[i].start, c.ranges[i].start, 1e-9 * std::max(1.0, std::abs(c.ranges[i].start)))
                << c.name;
            EXPECT_EQ(got[i].existing, c.ranges[i].existing) << c.name << " #" << i;
            EXPECT_EQ(got[i].planned, c.ranges[i].planned) << c.name << " #" << i;
        }
    }
}

TEST(EarthworkGeometry, IndexAnswersAsTheWalk)
{
    // The fixed seed repeats the same clouds and probes on each run with the same standard
    // library, so a failure can be reproduced.
    std::mt19937 random(53);
    std::uniform_real_distribution<double> coordinate(0.0, 2000.0);
    std::uniform_real_distribution<double> level(90.0, 110.0);
    std::vector<std::vector<LevelPoint>> clouds;
    std::vector<LevelPoint> scattered;
    for (int i = 0; i < 300; ++i)
        scattered.push_back({coordinate(random), coordinate(random), level(random)});
    clouds.push_back(scattered);
    // Coincident marks: the first at a place answers there.
    std::vector<LevelPoint> doubled = scattered;
    // The copies carry level 0 while the originals lie between 90 and 110, so answering from a
    // copy would be off by at least 90 and could not pass as rounding.
    for (int i = 0; i < 30; ++i)
        doubled.push_back(
            {scattered[static_cast<std::size_t>(i)].x, scattered[static_cast<std::size_t>(i)].y, 0.0});
    clouds.push_back(doubled);
    // A grid of marks: ties between triangles and between segments everywhere.
    std::vector<LevelPoint> lattice;
    // The four corners of each lattice square lie on one circle, so either diagonal is a valid
    // triangulation and probes on shared edges have several equally near candidates.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            lattice.push_back({i * 200.0, j * 200.0, level(random)});
    clouds.push_back(lattice);
    std::vector<LevelPoint> collinear;
    // The points (50i, 25i) are exact in binary, so they are truly on one line and leave the index
    // with segments alone.
    for (int i = 0; i < 40; ++i)
        collinear.push_back({i * 50.0, i * 25.0, level(random)});
    clouds.push_back(collinear);

    // The marks lie between 0 and 2000, so this wider span sends probes both into the hull and
    // well past it.
    std::uniform_real_distribution<double> probe(-800.0, 2800.0);
    for (std::size_t c = 0; c < clouds.size(); ++c) {
        // The walk and the index read the same model, so a difference between them cannot come
        // from the triangulation.
        const LevelModel model = earthwork_build_level_model(clouds[c]);
        const LevelIndex index(model);
        int checked = 0;
        for (int i = 0; i < 1200; ++i) {
            // Every third probe on a lattice line or a mark, where ties fall.
            double x = probe(random);
            double y = probe(random);
            if (i % 3 == 0) {
                x = std::round(x / 100.0) * 100.0;
                y = std::round(y / 100.0) * 100.0;
            }
            const auto walked = earthwork_interpolate_level(x, y, model);
            const auto indexed = index.level_at(x, y);
            ASSERT_EQ(walked.has_value(), indexed.has_value());
            if (walked) {
                ASSERT_NEAR(*walked, *indexed, 1e-7) << "cloud " << c << " at " << x << "," << y;
                ++checked;
            }
        }
        // The comparison above also passes when both sides give no level. Counting the answers
        // makes sure that every probe got one.
        EXPECT_EQ(checked, 1200);
    }
}

// The triangles name each place by the first mark standing there, the two zeros being one place, and
// coincident marks change no triangle.
TEST(EarthworkGeometry, TrianglesNameTheFirstMarkAtEachPlace)
{
    // The shifts of 7 and 5 units skew each cell into a parallelogram that is not a rectangle. Its
    // corners then share no circle, the diagonal is settled, and two runs can be expected to give
    // the same triangles.
    PointList lattice;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            lattice.push_back({i * 100.0 + (j % 2) * 7.0, j * 100.0 + (i % 3) * 5.0});
    PointList doubled = lattice;
    // Again at the first place, written with negative zeros, and again further on.
    doubled.push_back({-0.0, -0.0});
    // This copy is placed at index 3, ahead of its original, which moves from 7 to 8. The
    // triangles must now use index 3 there, so the first mark in the list has to win and not the
    // original one.
    doubled.insert(doubled.begin() + 3, lattice[7]);
    doubled.push_back(lattice[12]);
    const auto plain = delaunay_triangles(lattice);
    const auto named = delaunay_triangles(doubled);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(named.size(), plain.size());
    // Turns a triangle into its corner coordinates, since the two lists number the same places
    // differently. Adding 0.0 turns -0.0 into 0.0, and sorting removes the order in which the
    // corners were listed.
    const auto corners = [](const PointList& points, const std::array<int, 3>& t) {
        std::array<std::pair<double, double>, 3> out;
        for (std::size_t c = 0; c < 3; ++c)
            out[c] = {points[static_cast<std::size_t>(t[c])].x + 0.0,
                      points[static_cast<std::size_t>(t[c])].y + 0.0};
        std::sort(out.begin(), out.end());
        return out;
    };
    std::set<std::array<std::pair<double, double>, 3>> expected;
    for (const auto& t : plain)
        expected.insert(corners(lattice, t));
    // With the counts already equal, each triangle must match one from the plain list by place,
    // and each of its corners must be the lowest index at that place.
    for (const auto& t : named) {
        EXPECT_EQ(expected.count(corners(doubled, t)), 1U);
        for (const int corner : t) {
            const Point& p = doubled[static_cast<std::size_t>(corner)];
            for (int earlier = 0; earlier < corner; ++earlier)
                EXPECT_FALSE(doubled[static_cast<std::size_t>(earlier)].x == p.x &&
                             doubled[static_cast<std::size_t>(earlier)].y == p.y)
                    << "mark " << corner << " answers where mark " << earlier << " stands first";
        }
    }
}

// An empty list of sides means that all sides slope. The offset widens the bottom outwards in
// metres, and gross is the expected volume in m³ before deductions.
struct VolumeCase
{
    const char* name;
    double slope_angle;
    std::vector<int> sides;
    double bottom_offset;
    double gross;
};

TEST(EarthworkVolumes, ExcavationGrossVolumes)
{
    // The volumes add up from parts. The pit alone is 100 * 2 = 200 m³, each 45° side adds a wedge
    // of 10 * 2 * 2 / 2 = 20, and each corner between two sloping sides adds 2 * 2 * 2 / 3 =
    // 2.6667. All sides give 200 + 80 + 10.6667 = 290.6667. The 0.5 m offset alone gives (100 + 20
    // + π * 0.25) * 2 = 241.57.
    const std::vector<VolumeCase> cases{
        {"all sides", 45.0, {}, 0.0, 290.6667},
        {"side 0", 45.0, {0}, 0.0, 220.0},
        {"sides 0 and 1", 45.0, {0, 1}, 0.0, 242.6667},
        {"60 degrees", 60.0, {}, 0.0, 200.0 + 46.188 + 3.556},
        {"bottom offset", 0.0, {}, 0.5, 241.57},
        {"bottom offset and slopes", 45.0, {}, 0.5, 332.24},
        {"vertical", 90.0, {}, 0.0, 200.0},
        {"nearly vertical", 89.999, {}, 0.0, 200.0},
    };
    for (const VolumeCase& c : cases) {
        std::vector<EarthworkMeasurement> list{earthwork(1, "excavation", square(0, 0, 10), 2.0)};
        list[0].slope_angle = c.slope_angle;
        list[0].slope_segments = c.sides;
        list[0].bottom_offset = c.bottom_offset;
        recalc(list, 0);
        EXPECT_NEAR(list[0].value, c.gross, 0.05) << c.name;
        EXPECT_EQ(list[0].deducted, 0.0) << c.name;
    }
    std::vector<EarthworkMeasurement> list{earthwork(1, "excavation", square(0, 0, 10), 2.0)};
    list[0].slope_angle = 45.0;
    // The backfill is the volume of the slopes alone, wedges and corners without the pit: 80 +
    // 10.6667 = 90.6667 m³.
    list[0].slope_backfill = true;
    recalc(list, 0);
    EXPECT_NEAR(list[0].slope_backfill_value, 90.6667, 1e-3);
    // A reflex corner between two slope sides adds no corner.
    EarthworkMeasurement ell =
        earthwork(2, "excavation", {{0, 0}, {1000, 0}, {1000, 500}, {500, 500}, {500, 1000}, {0, 1000}});
    // One corner holds run² * depth / 3, so multiplying by 3 / (4 * 2) turns the volume into a
    // count of corners. The L has six corners, of which the one at (500, 500) is reflex, leaving
    // five.
    EXPECT_NEAR(earthwork_selected_slope_corner_volume_m3(ell, 2.0, 2.0) * 3.0 / (4.0 * 2.0), 5.0, 1e-9);
}

TEST(EarthworkVolumes, RecalculationPerKindAndMode)
{
    std::vector<EarthworkMeasurement> list{
        earthwork(1, "stripping", square(0, 0, 10), 0.3),
        earthwork(2, "road", square(0, 0, 10), 5.0),
        earthwork(3, "pipe", {{0, 0}, {2000, 0}}),
        mark(4, "existing_level", 50, 50, 12.5),
        earthwork(5, "excavation", square(5000, 5000, 10)),
        earthwork(6, "excavation", square(5000, 5000, 10)),
    };
    list[4].depth_mode = QStringLiteral("bottom_level");
    list[4].bottom_level = 95.0;
    list[4].existing_level = 97.0;
    // Moving both pits to page 1 keeps them away from the mark on page 0, so their depths come
    // from the levels set on the entries themselves: 97 - 95 = 2 m here.
    list[4].page_index = 1;
    list[5].depth_mode = QStringLiteral("below_planned");
    list[5].below_planned = 0.5;
    list[5].existing_level = 90.0;
    list[5].planned_level = 100.0;
    list[5].page_index = 1;
    // The unit system changes the unit's name and not the number: the road still measures 100 and
    // the pipe 20, while their units read ft² and ft.
    const EarthworkCalculator calculator(list, scale_of, QStringLiteral("imperial"));
    for (EarthworkMeasurement& e : list)
        calculator.recalculate_earthwork(e);
    EXPECT_NEAR(list[0].value, 30.0, 1e-9);
    EXPECT_NEAR(list[1].value, 100.0, 1e-9);
    // A road is measured by area, so the depth of 5 passed in is cleared and not left to suggest a
    // volume.
    EXPECT_EQ(list[1].depth, 0.0);
    EXPECT_EQ(list[1].unit, QStringLiteral("ft²"));
    EXPECT_NEAR(list[2].value, 20.0, 1e-9);
    EXPECT_EQ(list[2].unit, QStringLiteral("ft"));
    EXPECT_EQ(list[3].value, 0.0);
    // A mark measures nothing, and recalculating it must leave its level alone because the level
    // models are built from it.
    EXPECT_EQ(list[3].existing_level, 12.5);
    // Every sampled cell 2 m deep: the sampled area, not quite the drawn one.
    EXPECT_NEAR(list[4].depth, 2.0, 1e-9);
    EXPECT_GT(list[4].value, 150.0);
    EXPECT_LE(list[4].value, 200.0);
    const auto summary = calculator.excavation_level_summary(list[4]);
    ASSERT_TRUE(summary);
    EXPECT_NEAR(summary->depth, 2.0, 1e-9);
    EXPECT_NEAR(summary->existing, 97.0, 1e-9);
    EXPECT_GT(summary->samples, 0);
    // The planned surface lies above the ground: nothing to dig, every cell sampled.
    EXPECT_EQ(list[5].value, 0.0);
    EXPECT_EQ(list[5].depth, 0.0);
    // Cells where nothing is dug still count towards the sampled area, so a zero volume can be
    // told from a pit that could not be sampled. Here the bottom would be at 100 - 0.5 = 99.5 m,
    // above ground at 90 m.
    EXPECT_GT(calculator.excavation_depth_volume(list[5]).sampled_area, 90.0);
}

// The ground's four marks lie on one plane, so either diagonal between them gives the same
// surface. The three planned marks cover half of that square, and beyond their triangle the
// nearest edge still reads 100 m.
std::vector<EarthworkMeasurement> sloping_site()
{
    // Existing ground falls 1 m per 10 m eastwards from 101 m; the planned surface is flat at 100 m.
    return {
        mark(10, "existing_level", -1000, -1000, 101.0), mark(11, "existing_level", -1000, 3000, 101.0),
        mark(12, "existing_level", 3000, -1000, 97.0),   mark(13, "existing_level", 3000, 3000, 97.0),
        mark(14, "planned_level", -1000, -1000, 100.0),  mark(15, "planned_level", 3000, 3000, 100.0),
        mark(16, "planned_level", -1000, 3000, 100.0),
    };
}

TEST(EarthworkVolumes, DepthsFromLevelsFollowTheMarks)
{
    std::vector<EarthworkMeasurement> list = sloping_site();
    // West of x = 0 the ground lies above the planned level: a stripping cuts there, a fill east.
    list.push_back(earthwork(1, "stripping", {{-1000, 0}, {0, 0}, {0, 1000}, {-1000, 1000}}));
    list.push_back(earthwork(2, "fill", {{1000, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}}));
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"));
    const EarthworkMeasurement& strip = list[list.size() - 2];
    const EarthworkMeasurement& fill = list.back();
    // From 1 m down to 0 m above over 10 x 10 m: 50 m³.
    EXPECT_NEAR(strip.value, 50.0, 1e-6);
    // The depth written back is the mean over the footprint: 50 m³ over 100 m² is 0.5 m.
    EXPECT_NEAR(strip.depth, strip.value / 100.0, 1e-9);
    // Under the fill the ground drops from 99 m to 98 m, so 1 to 2 m are missing up to 100 m: 1.5
    // m on average over 100 m².
    EXPECT_NEAR(fill.value, 150.0, 1e-6);
    // The flag tells a derived depth from a typed one. It is what allows the next pass to replace
    // the depth when the marks move.
    EXPECT_TRUE(fill.depth_from_levels);

    // The marks change: the derived depths follow.
    for (EarthworkMeasurement& e : list) {
        if (e.kind == QLatin1String("planned_level"))
            e.planned_level = 99.0;
    }
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"));
    // With the planned surface at 99 m the stripping cuts 2 m down to 1 m, or 150 m³, and the fill
    // needs 0 to 1 m, or 50 m³.
    EXPECT_NEAR(list[list.size() - 2].value, 150.0, 1e-6);
    EXPECT_NEAR(list.back().value, 50.0, 1e-6);

    // A typed depth stays what it is.
    list.back().depth = 0.4;
    // Once the flag is cleared the pass keeps the 0.4 m despite the marks: 100 m² * 0.4 = 40 m³.
    list.back().depth_from_levels = false;
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"));
    EXPECT_NEAR(list.back().value, 40.0, 1e-9);
    // Without marks of both kinds a stripping at depth 0 measures nothing.
    std::vector<EarthworkMeasurement> bare{earthwork(1, "stripping", square(0, 0, 10))};
    recalc(bare, 0);
    EXPECT_EQ(bare[0].value, 0.0);
}

// A net excavation listed before the stripping it deducts takes that stripping's depth of the same
// pass: one pass after the marks change gives what a second would, with and without the cache.
TEST(EarthworkVolumes, ANetPitListedFirstDeductsTheDepthOfThisPass)
{
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "with the cache" : "without the cache");
        std::vector<EarthworkMeasurement> list;
        EarthworkMeasurement pit =
            earthwork(1, "excavation", {{-1000, 0}, {0, 0}, {0, 1000}, {-1000, 1000}}, 2.0);
        pit.net = true;
        list.push_back(pit);
        for (const EarthworkMeasurement& m : sloping_site())
            list.push_back(m);
        // Under the pit the ground falls from 101 m to 100 m over the planned 100 m: 50 m³, 0.5 m.
        list.push_back(earthwork(2, "stripping", {{-1000, 0}, {0, 0}, {0, 1000}, {-1000, 1000}}));
        // One cache serves all three passes of a round, so anything it still held from the old
        // marks would show up in the second pass.
        EarthworkPassCache cache;
        const auto pass = [&] {
            earthwork_full_pass(list, scale_of, QStringLiteral("metric"), cached ? &cache : nullptr);
        };
        pass();
        EXPECT_NEAR(list.back().depth, 0.5, 1e-9);
        // 10 x 10 m at 2 m less the stripping's 100 m² at 0.5 m.
        EXPECT_NEAR(list.front().deducted, 50.0, 1e-6);
        EXPECT_NEAR(list.front().value, 150.0, 1e-6);

        // The planned surface drops a metre: the stripping cuts 150 m³, 1.5 m deep.
        for (EarthworkMeasurement& e : list) {
            if (e.kind == QLatin1String("planned_level"))
                e.planned_level = 99.0;
        }
        pass();
        EXPECT_NEAR(list.back().depth, 1.5, 1e-9);
        EXPECT_NEAR(list.front().deducted, 150.0, 1e-6);
        EXPECT_NEAR(list.front().value, 50.0, 1e-6);
        // Nothing changes before the third pass, so the value must stay the same; a drift would
        // mean that a pass feeds on its own earlier result.
        const double value = list.front().value;
        pass();
        EXPECT_DOUBLE_EQ(list.front().value, value);
    }
}

TEST(EarthworkVolumes, NetExcavationsDeductOnce)
{
    struct Case
    {
        const char* name;
        std::vector<EarthworkMeasurement> list;
        // Expected values and deductions follow the order of the list, one per entry, because the
        // loop below reads them by index.
        std::vector<double> values;
        std::vector<double> deducted;
    };
    // The 20 m square reaches from -500 to 1500 and so covers the whole pit. Its own volume is 400
    // * 0.3 = 120 m³, and the pit gives up 100 * 0.3 = 30 of its 200.
    EarthworkMeasurement strip = earthwork(1, "stripping", square(-500, -500, 20), 0.3);
    EarthworkMeasurement net_pit = earthwork(2, "excavation", square(0, 0, 10), 2.0);
    net_pit.net = true;
    EarthworkMeasurement plain_pit = net_pit;
    plain_pit.net = false;
    // At 0.1 m this pit holds 10 m³, less than the 30 m³ of overlap. The deduction stops at the
    // pit's own volume, so the value ends at zero and does not turn negative.
    EarthworkMeasurement shallow = net_pit;
    shallow.depth = 0.1;
    EarthworkMeasurement left = earthwork(3, "excavation", square(0, 0, 10), 1.0);
    left.net = true;
    // Starting 500 units along, this pit shares 5 x 10 m with the left one, which at 1 m deep is
    // 50 m³.
    EarthworkMeasurement right = earthwork(4, "excavation", square(500, 0, 10), 1.0);
    right.net = true;
    // The copy has the same outline and depth under a new id, so the full 100 m³ must be given up
    // by one of the two and not by both.
    EarthworkMeasurement pasted = left;
    pasted.id = 5;
    const std::vector<Case> cases{
        {"covered by a stripping", {strip, net_pit}, {120.0, 170.0}, {0.0, 30.0}},
        {"not net", {strip, plain_pit}, {120.0, 200.0}, {0.0, 0.0}},
        {"smaller than the overlap", {strip, shallow}, {120.0, 0.0}, {0.0, 10.0}},
        // Half of each lies under the other: the later one alone gives up that half.
        {"two net excavations", {left, right}, {100.0, 50.0}, {0.0, 50.0}},
        {"pasted onto itself", {left, pasted}, {100.0, 0.0}, {0.0, 100.0}},
    };
    for (const Case& c : cases) {
        std::vector<EarthworkMeasurement> list = c.list;
        earthwork_full_pass(list, scale_of, QStringLiteral("metric"));
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_NEAR(list[i].value, c.values[i], 1e-6) << c.name << " #" << i;
            EXPECT_NEAR(list[i].deducted, c.deducted[i], 1e-6) << c.name << " #" << i;
        }
        // A second pass reads the first one's depths and lands on the same.
        std::vector<EarthworkMeasurement> again = list;
        earthwork_full_pass(again, scale_of, QStringLiteral("metric"));
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_NEAR(again[i].value, list[i].value, 1e-9) << c.name;
    }
}

TEST(EarthworkVolumes, BadInputStaysFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<EarthworkMeasurement> list = sloping_site();
    list.push_back(mark(30, "existing_level", 500, 500, 1e300));
    list.push_back(mark(31, "planned_level", 600, 600, nan));
    list.push_back(earthwork(40, "excavation", {{0, 0}, {nan, 0}, {1000, 1000}}, 2.0));
    // This entry stands at index 10, after the seven marks of the site, two bad marks and the pit
    // with a NaN corner. The check at the end relies on that position.
    list.push_back(earthwork(41, "mystery", square(0, 0, 10), 2.0));
    // The tiny angle is there for overflow: tan(1e-12°) is about 1.7e-14, and a depth of 1e300
    // divided by it would exceed the largest double, near 1.8e308.
    for (const double angle : {0.0, 90.0, -5.0, 1e9, nan, 1e-12}) {
        // Each angle adds another pit 50 and fill 51, so ids repeat and net pits with the same
        // outline lie on top of one another.
        EarthworkMeasurement pit = earthwork(50, "excavation", square(0, 0, 10), 1e300);
        pit.slope_angle = angle;
        pit.bottom_offset = inf;
        pit.net = true;
        pit.depth_mode = QStringLiteral("below_planned");
        pit.below_planned = -1e300;
        list.push_back(pit);
        EarthworkMeasurement fill = earthwork(51, "fill", square(0, 0, 10), nan);
        fill.slope_angle = angle;
        list.push_back(fill);
    }
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"));
    for (const EarthworkMeasurement& e : list) {
        // The depth is checked as well as the results, so the NaN depth given to the fills must be
        // replaced in the entry itself.
        for (const double v : {e.value, e.deducted, e.depth, e.slope_backfill_value})
            EXPECT_TRUE(std::isfinite(v)) << e.id << " " << e.kind.toStdString();
        EXPECT_GE(e.value, 0.0);
    }
    // The unknown kind measures as a volume.
    EXPECT_NEAR(list[static_cast<std::size_t>(10)].value, 200.0, 1e-9);
}

// A kind counts as a mark's however it is written, trimmed and in any case, and only then.
TEST(EarthworkGeometry, LevelMarkKindsInAnySpelling)
{
    // The refusals mark the limits of the match: "existing_levels" shows that a matching beginning
    // is not enough, and "planned level" that an inner space does not stand for the underscore.
    const std::pair<const char*, bool> cases[] = {
        {"existing_level", true},   {"planned_level", true},
        {" Existing_Level ", true}, {"PLANNED_LEVEL", true},
        {"existing_levels", false}, {"planned level", false},
        {"excavation", false},      {"", false},
    };
    // Inside this loop the name mark is the expected answer and hides the helper function of the
    // same name.
    for (const auto& [kind, mark] : cases)
        EXPECT_EQ(earthwork_is_level_mark_kind(QString::fromLatin1(kind)), mark) << kind;
}

// The page's two surfaces, taken in one walk of a list whose marks of both kinds, of two pages,
// with a level that is no number, stand among other earthworks: each one is the model of its own
// marks alone, whichever is asked first.
TEST(EarthworkGeometry, BothSurfacesOfAPageAreModelledFromTheirOwnMarks)
{
    std::vector<EarthworkMeasurement> list;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> place(0.0, 2000.0);
    std::uniform_real_distribution<double> level(98.0, 102.0);
    int id = 1;
    for (int i = 0; i < 60; ++i) {
        // Every third mark is planned, giving 20 planned and 40 existing ones. The compiler may
        // draw the random arguments in any order, which does no harm because both sides of the
        // later comparison read this same list.
        list.push_back(mark(id++, i % 3 == 0 ? "planned_level" : "existing_level", place(random),
                            place(random), level(random)));
        if (i % 7 == 0)
            list.push_back(earthwork(id++, "excavation", square(place(random), place(random), 3), 1.0));
        if (i % 11 == 0) {
            // Six of these are added, at i = 0, 11, 22, 33, 44 and 55. All are at 150 m, far from
            // the 98 to 102 m of page 0, so a mark leaking across pages would shift the levels
            // visibly.
            EarthworkMeasurement other = mark(id++, "existing_level", place(random), place(random), 150.0);
            other.page_index = 1;
            list.push_back(other);
        }
    }
    list.push_back(mark(id++, "planned_level", 10.0, 10.0, std::numeric_limits<double>::quiet_NaN()));
    // Gives the reference surface: a calculator without a shared store picks out the marks of one
    // kind. The model is a temporary that ends with the return, so the index has to keep its own
    // data.
    const auto model_of = [&list](const char* kind) {
        const EarthworkCalculator alone(list, scale_of);
        return LevelIndex(
            earthwork_build_level_model(alone.level_points(kPlan, 0, QString::fromLatin1(kind))));
    };
    const LevelIndex existing = model_of("existing_level");
    const LevelIndex planned = model_of("planned_level");
    for (const bool existing_first : {true, false}) {
        SCOPED_TRACE(existing_first);
        // A fresh store for each order keeps the first round's models from answering in the
        // second. It is declared before the calculator, which is handed a pointer to it, and so
        // outlives it.
        EarthworkLevelModelStore store;
        EarthworkCalculator calculator(list, scale_of);
        calculator.share_level_models(&store);
        const QString first =
            existing_first ? QStringLiteral("existing_level") : QStringLiteral("planned_level");
        ASSERT_NE(calculator.level_index(kPlan, 0, first), nullptr);
        // The pointer stays in use after further requests for other surfaces, so adding a model to
        // the store must not move or free those already handed out.
        const LevelIndex* e = calculator.level_index(kPlan, 0, QStringLiteral("existing_level"));
        const LevelIndex* p = calculator.level_index(kPlan, 0, QStringLiteral("planned_level"));
        ASSERT_NE(e, nullptr);
        ASSERT_NE(p, nullptr);
        for (double x = 0.0; x <= 2000.0; x += 125.0) {
            for (double y = 0.0; y <= 2000.0; y += 125.0) {
                // The comparison is exact, with no tolerance, so the shared walk must yield the
                // same numbers as a model built on its own.
                EXPECT_EQ(e->level_at(x, y), existing.level_at(x, y)) << x << "," << y;
                EXPECT_EQ(p->level_at(x, y), planned.level_at(x, y)) << x << "," << y;
            }
        }
        // The page's one mark of the other page models that page alone.
        const LevelIndex* other = calculator.level_index(kPlan, 1, QStringLiteral("existing_level"));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->level_at(500.0, 500.0), std::optional<double>(150.0));
        // A page with no marks of a kind answers with a null pointer and not with an empty index,
        // so callers have to check it.
        EXPECT_EQ(calculator.level_index(kPlan, 1, QStringLiteral("planned_level")), nullptr);
        // Two pages times two kinds make four entries. The null answer for page 1 is stored too,
        // which spares a second search for marks that do not exist.
        EXPECT_EQ(store.models.size(), 4u);
    }
}

} // namespace
} // namespace kelvoran
