// Whole-mask passes, the colour and hull tools, and room outlines found as enclosed light regions of
// a rendered page around their labels.

#include "kelvoran/auto/image_utils.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <random>
#include <string>

namespace kelvoran {
namespace {

Mask mask_of(const std::vector<std::string>& rows)
{
    Mask m(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            m.set(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#');
    return m;
}

std::vector<std::string> rows_of(const Mask& m)
{
    std::vector<std::string> rows;
    for (int y = 0; y < m.height; ++y) {
        std::string row;
        for (int x = 0; x < m.width; ++x)
            row += m.at(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// The growth as the definition says it: a pixel is set when any pixel within chessboard distance
// `times` is.
Mask naive_grow_8(const Mask& m, int times)
{
    Mask out(m.width, m.height);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            bool any = false;
            for (int dy = -times; dy <= times && !any; ++dy)
                for (int dx = -times; dx <= times && !any; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    any = nx >= 0 && ny >= 0 && nx < m.width && ny < m.height && m.at(nx, ny);
                }
            out.set(x, y, any);
        }
    return out;
}

Mask random_mask(std::mt19937& rng, int w, int h, double density)
{
    std::bernoulli_distribution on(density);
    Mask m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.set(x, y, on(rng));
    return m;
}

TEST(RasterMaskPasses, SeparableGrowthMatchesTheChessboardDefinition)
{
    std::mt19937 rng(7);
    struct Case
    {
        int w, h, times;
        double density;
    };
    const Case cases[] = {{1, 1, 1, 0.5}, {13, 7, 1, 0.05}, {9, 30, 2, 0.03}, {40, 25, 3, 0.02},
                          {5, 4, 6, 0.1}, {64, 64, 7, 0.005}, {17, 1, 2, 0.2}, {1, 17, 3, 0.2}};
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            const Mask m = random_mask(rng, c.w, c.h, c.density);
            Mask grown = m;
            grow_mask_8(grown, c.times);
            EXPECT_EQ(rows_of(grown), rows_of(naive_grow_8(m, c.times)))
                << c.w << "x" << c.h << " grown " << c.times;
        }
    }
    // Growing twice by one is growing once by two.
    const Mask m = random_mask(rng, 50, 40, 0.01);
    Mask once = m, twice = m;
    grow_mask_8(once, 2);
    grow_mask_8(twice, 1);
    grow_mask_8(twice, 1);
    EXPECT_EQ(rows_of(once), rows_of(twice));
}

// The packed masks give pixel for pixel what the byte masks give, at widths around the word size
// (the passes carry bits across words and must keep the bits past the width clear).
TEST(RasterMaskPasses, PackedMasksMatchTheByteMasks)
{
    std::mt19937 rng(23);
    struct Case
    {
        int w, h;
        double density;
    };
    const Case cases[] = {{1, 1, 0.5},   {1, 40, 0.1},  {63, 9, 0.05},  {64, 12, 0.05}, {65, 11, 0.04},
                          {127, 6, 0.3}, {130, 20, 0.02}, {200, 35, 0.01}, {64, 64, 0.6},  {3, 3, 1.0}};
    for (const Case& c : cases) {
        const Mask m = random_mask(rng, c.w, c.h, c.density);
        const Mask other = random_mask(rng, c.w, c.h, 0.5);
        const BitMask packed = pack_mask(m);
        ASSERT_EQ(unpack_mask(packed).bits, m.bits);
        EXPECT_EQ(mask_count(packed), mask_count(m));
        const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h);
        for (const int times : {1, 2, 3, 5, 7, 40, 300}) {
            BitMask grown = packed;
            grow_mask_8(grown, times);
            Mask want = m;
            grow_mask_8(want, times);
            EXPECT_EQ(rows_of(unpack_mask(grown)), rows_of(want)) << where << " grown " << times;
            EXPECT_EQ(mask_count(grown), mask_count(want)) << where << " grown " << times;
            if (times <= 7) {
                EXPECT_EQ(rows_of(unpack_mask(grown)), rows_of(naive_grow_8(m, times))) << where << " grown " << times;
            }
        }
        struct Pass
        {
            void (*bytes)(Mask&);
            void (*bits)(BitMask&);
            const char* name;
        };
        const Pass passes[] = {{grow_mask_4, grow_mask_4, "grow 4"},
                               {shrink_mask_4, shrink_mask_4, "shrink 4"},
                               {drop_isolated_pixels_4, drop_isolated_pixels_4, "isolated"}};
        for (const Pass& pass : passes) {
            BitMask b = packed;
            pass.bits(b);
            Mask want = m;
            pass.bytes(want);
            EXPECT_EQ(rows_of(unpack_mask(b)), rows_of(want)) << where << " " << pass.name;
            // A second pass starts from the first one's result, bits past the width included.
            pass.bits(b);
            pass.bytes(want);
            EXPECT_EQ(rows_of(unpack_mask(b)), rows_of(want)) << where << " " << pass.name << " twice";
        }
        BitMask both = packed, apart = packed;
        Mask want_both = m, want_apart = m;
        mask_and(both, pack_mask(other));
        mask_and(want_both, other);
        mask_and_not(apart, pack_mask(other));
        mask_and_not(want_apart, other);
        EXPECT_EQ(unpack_mask(both).bits, want_both.bits) << where;
        EXPECT_EQ(unpack_mask(apart).bits, want_apart.bits) << where;
        for (const ComponentOptions& options : {ComponentOptions{}, ComponentOptions{3, 40, 2}}) {
            const std::vector<PixelComponent> got = connected_components(packed, options);
            const std::vector<PixelComponent> want = connected_components(m, options);
            ASSERT_EQ(got.size(), want.size()) << where;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].pixels, want[i].pixels) << where;
                ASSERT_EQ(got[i].runs.size(), want[i].runs.size()) << where;
                for (std::size_t r = 0; r < got[i].runs.size(); ++r)
                    EXPECT_TRUE(got[i].runs[r].y == want[i].runs[r].y && got[i].runs[r].x0 == want[i].runs[r].x0 &&
                                got[i].runs[r].x1 == want[i].runs[r].x1)
                        << where << " component " << i << " run " << r;
            }
        }
    }
    // Masks of another size leave the packed mask as it was.
    BitMask a = pack_mask(mask_of({"##", "#."}));
    mask_and(a, BitMask(3, 2));
    EXPECT_EQ(mask_count(a), 3);
}

// Every pixel is judged as a pixel-by-pixel reading would judge it: rows of long stretches of one
// colour (taken 64 pixels at a time) broken at every place within and across words, a colour
// coming back after another, and short runs of alternating colours.
TEST(RasterMaskPasses, ClassifiedPlanesMatchAPixelByPixelReading)
{
    auto judge = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return static_cast<std::uint8_t>((r > 150 ? 1 : 0) | (g < 100 ? 2 : 0) | (r == b ? 4 : 0));
    };
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> channel(0, 255);
    std::uniform_int_distribution<int> length(1, 150);
    for (const int w : {1, 63, 64, 65, 128, 200, 333}) {
        QImage image(w, 24, QImage::Format_RGB888);
        image.fill(Qt::white);
        for (int y = 0; y < image.height(); ++y) {
            uchar* line = image.scanLine(y);
            int x = y; // a change at every column across the rows
            while (x < w) {
                const int n = y % 3 == 2 ? 1 + length(rng) % 3 : length(rng);
                const uchar c[3] = {static_cast<uchar>(channel(rng)), static_cast<uchar>(channel(rng)),
                                    static_cast<uchar>(y % 5 == 0 ? 255 : channel(rng))};
                for (int i = x; i < std::min(w, x + n); ++i)
                    std::copy(c, c + 3, line + 3 * i);
                x += n;
            }
        }
        const std::vector<BitMask> planes = classify_raster(image, 3, judge);
        ASSERT_EQ(planes.size(), 3u);
        for (int p = 0; p < 3; ++p) {
            Mask want(w, image.height());
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < w; ++x) {
                    const uchar* c = image.constScanLine(y) + 3 * x;
                    want.set(x, y, ((judge(c[0], c[1], c[2]) >> p) & 1) != 0);
                }
            EXPECT_EQ(rows_of(unpack_mask(planes[static_cast<std::size_t>(p)])), rows_of(want))
                << "width " << w << " plane " << p;
            // The bits past the width stay clear, which the passes rely on.
            EXPECT_EQ(mask_count(planes[static_cast<std::size_t>(p)]), mask_count(want));
        }
    }
    // Another format is converted; a null image gives no planes.
    QImage argb(70, 2, QImage::Format_ARGB32);
    argb.fill(QColor(200, 50, 200));
    const std::vector<BitMask> converted = classify_raster(argb, 1, judge);
    ASSERT_EQ(converted.size(), 1u);
    EXPECT_EQ(mask_count(converted.front()), 140);
    EXPECT_TRUE(classify_raster(QImage(), 1, judge).empty());
}

// A row of runs of one colour each, of every length from 1 to 9, and a run reaching the row's end;
// a pixel that differs in one channel only ends a run.
TEST(RasterMaskPasses, RunsOfOneColourEndWhereTheColourChanges)
{
    std::vector<unsigned char> row;
    std::vector<std::size_t> ends;
    unsigned char shade = 10;
    for (int length = 1; length <= 9; ++length, shade = static_cast<unsigned char>(shade + 10)) {
        for (int i = 0; i < length; ++i)
            row.insert(row.end(), {200, shade, 7});
        ends.push_back(row.size() / 3);
    }
    const std::size_t w = row.size() / 3;
    std::size_t x = 0;
    for (std::size_t end : ends) {
        EXPECT_EQ(same_colour_run_end(row.data(), x, w), end) << "run from " << x;
        // From inside a run, too.
        EXPECT_EQ(same_colour_run_end(row.data(), end - 1, w), end);
        x = end;
    }
    // The row cut short: the last run ends with the row.
    EXPECT_EQ(same_colour_run_end(row.data(), ends[7], w - 2), w - 2);
}

TEST(RasterMaskPasses, EdgeNeighbourPasses)
{
    const Mask m = mask_of({
        "......",
        ".###..",
        ".###.#",
        ".###..",
        "......",
    });
    Mask grown = m;
    grow_mask_4(grown);
    EXPECT_EQ(rows_of(grown), (std::vector<std::string>{".###..", "######", "######", "######", ".###.."}));
    Mask shrunk = m;
    shrink_mask_4(shrunk);
    EXPECT_EQ(rows_of(shrunk), (std::vector<std::string>{"......", "......", "..#...", "......", "......"}));
    Mask lone = m;
    drop_isolated_pixels_4(lone);
    EXPECT_EQ(rows_of(lone), (std::vector<std::string>{"......", ".###..", ".###..", ".###..", "......"}));
    // The border counts as unset: a full mask loses its edge when shrunk.
    Mask full = mask_of({"####", "####", "####"});
    shrink_mask_4(full);
    EXPECT_EQ(rows_of(full), (std::vector<std::string>{"....", ".##.", "...."}));
    // A closing (grow then shrink) fills a one-pixel hole and keeps the outline elsewhere; a notch
    // in the edge stays, its outer neighbour never being grown.
    Mask notch = mask_of({
        ".......",
        ".#####.",
        ".##.##.",
        ".#####.",
        ".......",
    });
    grow_mask_4(notch);
    shrink_mask_4(notch);
    EXPECT_EQ(rows_of(notch), (std::vector<std::string>{".......", ".#####.", ".#####.", ".#####.", "......."}));
    EXPECT_EQ(mask_count(notch), 15);
    Mask edge = mask_of({".......", ".##.##.", ".#####.", "......."});
    grow_mask_4(edge);
    shrink_mask_4(edge);
    EXPECT_EQ(rows_of(edge), (std::vector<std::string>{".......", ".##.##.", ".#####.", "......."}));
}

TEST(RasterColourTools, FloodFillCapAndFourNeighbours)
{
    const Mask square = mask_of({"##..", "##..", "...."});
    const Mask five = mask_of({"##..", "###.", "...."});
    struct Case
    {
        const char* what;
        const Mask* mask;
        int sx, sy;
        long long cap;
        long long pixels;
    };
    const Mask diagonal = mask_of({"#...", ".#..", "..#."});
    const Case cases[] = {
        {"exactly the cap: returned whole", &square, 0, 0, 4, 4},
        {"one over the cap: refused", &five, 1, 1, 4, 0},
        {"under the cap", &five, 2, 1, 10, 5},
        {"corners do not join", &diagonal, 1, 1, 10, 1},
        {"start not free", &square, 3, 2, 10, 0},
        {"start outside", &square, -1, 0, 10, 0},
    };
    for (const Case& c : cases) {
        const PixelComponent region = flood_fill_component(*c.mask, c.sx, c.sy, c.cap);
        EXPECT_EQ(region.pixels, c.pixels) << c.what;
        long long counted = 0;
        for (const PixelRun& r : region.runs)
            counted += r.x1 - r.x0;
        EXPECT_EQ(counted, c.pixels) << c.what;
    }
}

TEST(RasterColourTools, NearestFreePixelSearchesGrowingSquares)
{
    Mask m(21, 21);
    m.set(12, 12); // chessboard 2 from (10, 10), squared distance 8
    m.set(13, 10); // chessboard 3, squared distance 9
    m.set(7, 10);  // chessboard 3, squared distance 9
    EXPECT_EQ(nearest_free_pixel(m, 10, 10, 5), (std::pair{12, 12}));
    EXPECT_EQ(nearest_free_pixel(m, 12, 12, 5), (std::pair{12, 12}));
    EXPECT_EQ(nearest_free_pixel(m, 10, 10, 1), std::nullopt);
    // The smallest square wins over straight-line distance: (14, 10) is 4 away in the square of 4,
    // (13, 13) lies in the square of 3 at a squared distance of 18 > 16.
    Mask n(21, 21);
    n.set(14, 10);
    n.set(13, 13);
    EXPECT_EQ(nearest_free_pixel(n, 10, 10, 6), (std::pair{13, 13}));
    // Equal distances: the first in row order.
    Mask tie(21, 21);
    tie.set(12, 10);
    tie.set(10, 8);
    EXPECT_EQ(nearest_free_pixel(tie, 10, 10, 3), (std::pair{10, 8}));
    EXPECT_TRUE(component_touches_crop_border(flood_fill_component(mask_of({"##", "##"}), 0, 0, 9), 30, 30));
    const PixelComponent inner{{{5, 3, 7}}, 4};
    EXPECT_FALSE(component_touches_crop_border(inner, 10, 9));
    EXPECT_TRUE(component_touches_crop_border(inner, 9, 9));  // x 6 >= 9 - 3
    EXPECT_TRUE(component_touches_crop_border(inner, 10, 8)); // y 5 >= 8 - 3
}

TEST(RasterColourTools, ToleranceEstimate)
{
    struct Case
    {
        const char* what;
        std::vector<ColorF> pixels;
        double tolerance;
    };
    const Case cases[] = {
        {"no pixels", {}, 12.0},
        {"identical grey pixels: the lower clamp", {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}}, 8.0},
        // No deviation, but the channels differ: the spread of 100, 50 and 25 counts.
        {"identical coloured pixels", {{100, 50, 25}, {100, 50, 25}}, 0.4 * std::sqrt(8750.0 / 9.0)},
        // Medians 12, deviations 2, 0, 2 (median 2): base 12; spread sqrt(8/3).
        {"a small spread", {{10, 10, 10}, {12, 12, 12}, {14, 14, 14}}, 12.0 + 0.4 * std::sqrt(8.0 / 3.0)},
        {"far apart: the upper clamp", {{0, 0, 0}, {200, 200, 200}}, 60.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(estimate_tolerance(c.pixels), c.tolerance, 1e-9) << c.what;
}

QImage filled(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(color);
    return image;
}

TEST(RasterColourTools, ReferencePixelsAndColourMask)
{
    // White pixels go unless everything is white.
    QImage patch = filled(4, 2, Qt::white);
    EXPECT_EQ(prepare_reference_pixels(patch).size(), 8u);
    patch.setPixelColor(1, 0, QColor(200, 0, 0));
    patch.setPixelColor(2, 1, QColor(0, 0, 200));
    const std::vector<ColorF> two = prepare_reference_pixels(patch);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (ColorF{200, 0, 0}));
    // Over 20 pixels: the 40 % farthest from the median colour go.
    QImage big = filled(10, 3, QColor(120, 60, 30));
    for (int x = 0; x < 10; ++x)
        big.setPixelColor(x, 2, QColor(120 + 10 * x, 60, 30));
    const std::vector<ColorF> kept = prepare_reference_pixels(big);
    // 21 pixels sit on the median colour, so the 60th percentile of the distances is 0.
    EXPECT_EQ(kept.size(), 21u);
    EXPECT_TRUE(prepare_reference_pixels(QImage()).empty());

    QImage image = filled(3, 1, QColor(100, 100, 100));
    image.setPixelColor(1, 0, QColor(130, 140, 100)); // distance 50
    image.setPixelColor(2, 0, QColor(130, 141, 100)); // just over 50
    const Mask m = color_mask(image, {100, 100, 100}, 50.0);
    EXPECT_EQ(rows_of(m), std::vector<std::string>{"##."});
}

TEST(RasterColourTools, HullsCentroidAndMembership)
{
    struct Case
    {
        const char* what;
        PointList points;
        PointList hull;
    };
    const Case cases[] = {
        {"square and centre", {{10, 10}, {0, 0}, {5, 5}, {0, 10}, {10, 0}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"three on a line", {{2, 2}, {0, 0}, {1, 1}}, {{0, 0}, {2, 2}}},
        {"a repeated point", {{3, 4}, {3, 4}}, {{3, 4}}},
        {"nothing", {}, {}},
        {"collinear on an edge", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convex_hull(c.points), c.hull) << c.what;

    // An L of pixels: rows 0 and 1 columns 0..3, rows 2 and 3 column 0.
    const PixelComponent l{{{0, 0, 4}, {1, 0, 4}, {2, 0, 1}, {3, 0, 1}}, 10};
    EXPECT_TRUE(component_has_point(l, 3, 1));
    EXPECT_FALSE(component_has_point(l, 1, 2));
    const std::optional<Point> centre = component_centroid(l);
    ASSERT_TRUE(centre);
    EXPECT_DOUBLE_EQ(centre->x, 12.0 / 10.0);
    EXPECT_DOUBLE_EQ(centre->y, 9.0 / 10.0);
    EXPECT_EQ(component_to_polygon(l), (PointList{{0, 0}, {3, 0}, {3, 1}, {0, 3}}));
    EXPECT_EQ(component_to_polygon(PixelComponent{{{0, 0, 2}}, 2}), std::nullopt);
    EXPECT_EQ(component_to_polygon(PixelComponent{{{0, 0, 3}}, 3}), std::nullopt); // a line of pixels
    EXPECT_EQ(component_centroid(PixelComponent{}), std::nullopt);
}

// A plan at 20 px per metre: black walls 3 px thick on white.
struct Plan
{
    QImage image = filled(400, 300, Qt::white);
    void wall(int x, int y, int w, int h)
    {
        QPainter p(&image);
        p.fillRect(x, y, w, h, Qt::black);
    }
    // A closed room with its outer wall faces at (x, y) and (x + w, y + h).
    void room(int x, int y, int w, int h)
    {
        wall(x, y, w, 3);
        wall(x, y + h - 3, w, 3);
        wall(x, y, 3, h);
        wall(x + w - 3, y, 3, h);
    }
};

RoomLabel label_at(double x, double y, std::optional<double> area)
{
    RoomLabel label;
    label.text = QStringLiteral("Room");
    label.scene_center = {x, y};
    label.printed_area_m2 = area;
    return label;
}

double ring_area(const PointList& ring)
{
    double a = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point& p = ring[i];
        const Point& q = ring[(i + 1) % ring.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return std::abs(a) / 2.0;
}

TEST(RasterRoomBoundaries, EnclosedRegionsAroundLabels)
{
    constexpr double kScale = 20.0;
    Plan plan;
    plan.room(20, 20, 103, 83);    // inside 97 x 77 px: 18.7 m²
    plan.room(120, 20, 103, 83);   // its neighbour, sharing the wall at x 120..123
    plan.room(20, 150, 103, 83);   // a door 6 px wide in its top wall
    plan.wall(60, 150, 6, 3);
    {
        QPainter p(&plan.image);
        p.fillRect(60, 150, 6, 3, Qt::white);
    }
    plan.room(250, 150, 103, 83);  // a door 40 px wide: open at every growth
    {
        QPainter p(&plan.image);
        p.fillRect(280, 150, 40, 3, Qt::white);
    }
    const double printed = 97.0 * 77.0 / (kScale * kScale);
    const std::vector<RoomLabel> labels{
        label_at(70, 60, printed),       // 0: the first room
        label_at(122.4, 60, printed),    // 1: on the shared wall, nearer the second room's side
        label_at(90, 70, printed),       // 2: the first room again: its outline is taken
        label_at(70, 190, printed),      // 3: behind the narrow door
        label_at(300, 190, printed),     // 4: behind the wide door
        label_at(70, 60, 0.0),           // 5: no printed area
        label_at(500, 60, printed),      // 6: off the raster
        label_at(70, 60, std::nullopt),  // 7: no area read
    };
    const std::vector<RasterRoomOutline> found = detect_room_polygons_by_raster_boundaries(plan.image, labels, kScale);
    ASSERT_EQ(found.size(), 3u);
    // Room 1: the least grown free mask (2 px off each wall face) is nearest the printed area.
    EXPECT_EQ(found[0].label.scene_center.x, 70);
    // The row-span ring stops at the top edge of the last row: 93 x 72.
    EXPECT_NEAR(ring_area(found[0].outline), 93.0 * 72.0, 93.0);
    for (const Point& p : found[0].outline) {
        EXPECT_GE(p.x, 23);
        EXPECT_LE(p.x, 120);
    }
    // The label on the wall is seeded from its nearest free pixel, in the second room.
    EXPECT_DOUBLE_EQ(found[1].label.scene_center.x, 122.4);
    double min_x = 1e9;
    for (const Point& p : found[1].outline)
        min_x = std::min(min_x, p.x);
    EXPECT_GT(min_x, 120);
    // Behind the 6 px door: closed only once the walls grew by 4 px, so the outline is smaller.
    EXPECT_EQ(found[2].label.scene_center.y, 190);
    EXPECT_NEAR(ring_area(found[2].outline), 89.0 * 68.0, 89.0);

    // The plan drawn at twice the size, over a cap of a quarter of its pixels: worked on at half the
    // zoom (which gives back the plan as drawn above), outlines in the large plan's units.
    const QImage large = plan.image.scaled(800, 600, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    std::vector<RoomLabel> large_labels = labels;
    for (RoomLabel& label : large_labels)
        label.scene_center = {label.scene_center.x * 2, label.scene_center.y * 2};
    const std::vector<RasterRoomOutline> capped =
        detect_room_polygons_by_raster_boundaries(large, large_labels, 2 * kScale, 400 * 300);
    ASSERT_EQ(capped.size(), found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_DOUBLE_EQ(capped[i].label.scene_center.x, 2 * found[i].label.scene_center.x);
        ASSERT_EQ(capped[i].outline.size(), found[i].outline.size());
        for (std::size_t k = 0; k < found[i].outline.size(); ++k) {
            EXPECT_DOUBLE_EQ(capped[i].outline[k].x, 2 * found[i].outline[k].x);
            EXPECT_DOUBLE_EQ(capped[i].outline[k].y, 2 * found[i].outline[k].y);
        }
    }

    EXPECT_TRUE(detect_room_polygons_by_raster_boundaries(plan.image, labels, 0.0).empty());
    EXPECT_TRUE(detect_room_polygons_by_raster_boundaries(QImage(), labels, kScale).empty());
    EXPECT_TRUE(detect_room_polygons_by_raster_boundaries(plan.image, {}, kScale).empty());
    // A printed area far from the region's: rejected (below 0.35x).
    EXPECT_TRUE(detect_room_polygons_by_raster_boundaries(plan.image, {label_at(70, 60, printed * 3.0)}, kScale).empty());
}

// The outlines as the steps say them, one label at a time on cropped masks with the flood fill;
// the routine labels the page's free regions once per growth instead and must agree exactly.
std::vector<RasterRoomOutline> outlines_step_by_step(const QImage& image, const std::vector<RoomLabel>& labels,
                                                     double pxpm)
{
    const int w = image.width(), h = image.height();
    Mask dark(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor c = image.pixelColor(x, y);
            dark.set(x, y, 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue() < 145.0);
        }
    std::vector<Mask> free_masks;
    for (int stage = 0; stage < 3; ++stage) {
        dark = naive_grow_8(dark, 2);
        Mask f(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.set(x, y, !dark.at(x, y));
        free_masks.push_back(f);
    }
    std::vector<RasterRoomOutline> out;
    std::vector<std::array<long long, 4>> taken;
    for (const RoomLabel& label : labels) {
        if (!label.printed_area_m2 || *label.printed_area_m2 <= 0)
            continue;
        const double expected = *label.printed_area_m2;
        const int sx = static_cast<int>(std::nearbyint(label.scene_center.x));
        const int sy = static_cast<int>(std::nearbyint(label.scene_center.y));
        if (sx < 0 || sy < 0 || sx >= w || sy >= h)
            continue;
        const double span = std::sqrt(std::max(expected, 0.2)) * pxpm;
        const int radius = static_cast<int>(std::max(2.2 * pxpm, std::min(14.0 * pxpm, 1.9 * span)));
        const int x0 = std::max(0, sx - radius), y0 = std::max(0, sy - radius);
        const int x1 = std::min(w - 1, sx + radius), y1 = std::min(h - 1, sy + radius);
        const int cw = x1 - x0 + 1, ch = y1 - y0 + 1;
        if (cw < 20 || ch < 20)
            continue;
        std::optional<PointList> best;
        double best_score = 0;
        for (const Mask& f : free_masks) {
            Mask crop(cw, ch);
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x)
                    crop.set(x, y, f.at(x0 + x, y0 + y));
            const auto seed = nearest_free_pixel(crop, sx - x0, sy - y0, std::max(14, static_cast<int>(0.55 * pxpm)));
            if (!seed)
                continue;
            const PixelComponent region = flood_fill_component(
                crop, seed->first, seed->second, static_cast<long long>(std::max(pxpm * pxpm * expected * 4.0, 5000.0)));
            if (region.pixels < std::max<long long>(80, static_cast<long long>(0.1 * pxpm * pxpm)) ||
                component_touches_crop_border(region, cw, ch))
                continue;
            const PointList ring = component_row_span_polygon(region, x0, y0, std::max(1, static_cast<int>(0.025 * pxpm)));
            const std::optional<Shape> shape = ring.size() >= 3 ? valid_polygon_shape(ring) : std::nullopt;
            if (!shape || !shape->is_valid())
                continue;
            const double area = std::abs(shape->area()) / (pxpm * pxpm);
            if (area < 0.35 * expected || area > 1.85 * expected)
                continue;
            std::vector<Polygon> parts = shape->polygons();
            std::sort(parts.begin(), parts.end(),
                      [](const Polygon& a, const Polygon& b) { return std::abs(polygon_area(a)) > std::abs(polygon_area(b)); });
            const PointList outline = remove_collinear_polygon_points(dedupe_polygon_points(parts.front().shell));
            const double score = std::abs(area - expected) / std::max(expected, 1.0);
            if (outline.size() >= 3 && (!best || score < best_score)) {
                best = outline;
                best_score = score;
            }
        }
        if (!best)
            continue;
        std::array<long long, 4> key{LLONG_MAX, LLONG_MAX, LLONG_MIN, LLONG_MIN};
        for (const Point& p : *best)
            key = {std::min(key[0], std::llround(p.x)), std::min(key[1], std::llround(p.y)),
                   std::max(key[2], std::llround(p.x)), std::max(key[3], std::llround(p.y))};
        if (std::find(taken.begin(), taken.end(), key) != taken.end())
            continue;
        taken.push_back(key);
        out.push_back({label, *best});
    }
    return out;
}

TEST(RasterRoomBoundaries, AgreesWithTheStepByStepFloodFillOnRandomPlans)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pos(0, 260);
    std::uniform_int_distribution<int> size(30, 140);
    std::uniform_int_distribution<int> gap(0, 14);
    constexpr double kScale = 16.0;
    int outlines = 0;
    for (int round = 0; round < 12; ++round) {
        Plan plan;
        std::vector<RoomLabel> labels;
        for (int r = 0; r < 6; ++r) {
            const int x = pos(rng), y = pos(rng) % 200, rw = size(rng), rh = size(rng) % 90 + 30;
            plan.room(x, y, rw, rh);
            QPainter p(&plan.image);
            p.fillRect(x + rw / 3, y, gap(rng), 3, Qt::white); // a door, often closed by the growth
            const double area = (rw - 6) * (rh - 6) / (kScale * kScale);
            labels.push_back(label_at(x + rw / 2.0, y + rh / 2.0, area * (0.7 + 0.1 * r)));
            labels.push_back(label_at(x + 2.0, y + rh / 2.0, area)); // on or beside a wall
        }
        const std::vector<RasterRoomOutline> got = detect_room_polygons_by_raster_boundaries(plan.image, labels, kScale);
        const std::vector<RasterRoomOutline> want = outlines_step_by_step(plan.image, labels, kScale);
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label.scene_center, want[i].label.scene_center) << "round " << round;
            EXPECT_EQ(got[i].outline, want[i].outline) << "round " << round;
        }
        outlines += static_cast<int>(got.size());
    }
    EXPECT_GT(outlines, 20); // the plans are not all leaking or empty
}

} // namespace
} // namespace kelvoran
