// Pixel components of masks, kept as runs, and their two outlines: the row-span ring and the union
// of rectangles grown from the runs; and rendered pages as RGB888 arrays.

#include "kelvoran/auto/image_utils.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <string>

namespace kelvoran {
namespace {

// A mask from rows of text: '#' set, anything else clear.
Mask mask_of(const std::vector<std::string>& rows)
{
    Mask m(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            m.set(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#');
    return m;
}

PixelComponent component_of(const std::vector<PixelRun>& runs)
{
    PixelComponent c;
    c.runs = runs;
    for (const PixelRun& r : runs)
        c.pixels += r.x1 - r.x0;
    return c;
}

TEST(ImageUtils, ComponentsJoinCornersAndKeepRowOrder)
{
    const Mask m = mask_of({
        "#....##",
        ".#...##",
        "..#....",
        ".......",
        "#..####",
        "#......",
    });
    const std::vector<PixelComponent> all = connected_components(m);
    ASSERT_EQ(all.size(), 4u);
    // The diagonal is one component (corners touch), first by its first pixel at (0, 0).
    EXPECT_EQ(all[0].pixels, 3);
    EXPECT_EQ(all[0].runs.front().y, 0);
    EXPECT_EQ(all[0].runs.front().x0, 0);
    EXPECT_EQ(all[1].pixels, 4);
    EXPECT_EQ(all[2].pixels, 2);  // the column at the left of rows 4 and 5
    EXPECT_EQ(all[3].pixels, 4);
    long long total = 0;
    for (const PixelComponent& c : all)
        total += c.pixels;
    EXPECT_EQ(total, 13);
}

TEST(ImageUtils, ComponentFiltersAndLimit)
{
    const Mask m = mask_of({
        "#.##.###",
        "........",
        "####....",
    });
    struct Case
    {
        ComponentOptions options;
        std::vector<long long> sizes;
    };
    const Case cases[] = {
        {{}, {1, 2, 3, 4}},
        {{2, std::nullopt, std::nullopt}, {2, 3, 4}},
        {{1, 3, std::nullopt}, {1, 2, 3}},
        {{1, std::nullopt, 0}, {1, 2, 3, 4}},
        {{1, std::nullopt, 1}, {1}},
        // The limit counts accepted components only.
        {{3, std::nullopt, 1}, {3}},
    };
    for (const Case& c : cases) {
        std::vector<long long> sizes;
        for (const PixelComponent& comp : connected_components(m, c.options))
            sizes.push_back(comp.pixels);
        EXPECT_EQ(sizes, c.sizes);
    }
    EXPECT_TRUE(connected_components(Mask{}).empty());
}

TEST(ImageUtils, LargeFillIsOneComponentOfRuns)
{
    // A filled 2000 x 1500 block holds three million pixels but only 1500 runs.
    Mask m(2000, 1500);
    std::fill(m.bits.begin(), m.bits.end(), 1);
    const std::vector<PixelComponent> all = connected_components(m);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].pixels, 3000000);
    EXPECT_EQ(all[0].runs.size(), 1500u);
}

TEST(ImageUtils, RowSpanOutline)
{
    const PixelComponent square = component_of({{0, 0, 3}, {1, 0, 3}, {2, 0, 3}});
    const PointList ring = component_row_span_polygon(square, 10, 20, 1);
    const PointList expected{{10, 20}, {10, 21}, {10, 22}, {13, 22}, {13, 21}, {13, 20}};
    EXPECT_EQ(ring, expected);
    EXPECT_TRUE(component_row_span_polygon(component_of({{4, 0, 9}}), 0, 0).empty());
    EXPECT_TRUE(component_row_span_polygon(PixelComponent{}, 0, 0).empty());

    // Sampled rows with a step of 2: the last row joins when the step misses it.
    const auto rows_of = [](int count) {
        std::vector<PixelRun> runs;
        for (int y = 0; y < count; ++y)
            runs.push_back({y, 0, 1});
        return component_of(runs);
    };
    const auto left_rows = [](const PointList& ring) {
        std::vector<double> ys;
        for (std::size_t i = 0; i < ring.size() / 2; ++i)
            ys.push_back(ring[i].y);
        return ys;
    };
    EXPECT_EQ(left_rows(component_row_span_polygon(rows_of(5), 0, 0, 2)), (std::vector<double>{0, 2, 4}));
    EXPECT_EQ(left_rows(component_row_span_polygon(rows_of(6), 0, 0, 2)), (std::vector<double>{0, 2, 4, 5}));
    // Two runs in a row: the outline spans from the leftmost to the rightmost pixel.
    const PointList split = component_row_span_polygon(component_of({{0, 0, 2}, {0, 5, 7}, {1, 1, 6}}), 0, 0);
    EXPECT_EQ(split, (PointList{{0, 0}, {1, 1}, {6, 1}, {7, 0}}));
}

TEST(ImageUtils, RunRectangles)
{
    // An L: runs [0, 10) in rows 0..4 and [0, 3) in rows 5..9 differ by 7, so two rectangles.
    std::vector<PixelRun> l_runs;
    for (int y = 0; y < 5; ++y)
        l_runs.push_back({y, 0, 10});
    for (int y = 5; y < 10; ++y)
        l_runs.push_back({y, 0, 3});
    const std::optional<Shape> l = component_run_rect_shape(component_of(l_runs));
    ASSERT_TRUE(l);
    EXPECT_DOUBLE_EQ(l->area(), 50.0 + 15.0);
    EXPECT_EQ(l->polygons().size(), 1u);

    // [0, 10) then [1, 10): a score of 1 continues the rectangle, widened to [0, 10).
    const std::optional<Shape> merged = component_run_rect_shape(component_of({{0, 0, 10}, {1, 1, 10}}));
    ASSERT_TRUE(merged);
    EXPECT_DOUBLE_EQ(merged->area(), 20.0);
    // With a tolerance of 0 they stay apart.
    const std::optional<Shape> apart = component_run_rect_shape(component_of({{0, 0, 10}, {1, 1, 10}}), 0);
    ASSERT_TRUE(apart);
    EXPECT_DOUBLE_EQ(apart->area(), 19.0);

    // Two runs under one: with a tolerance of 2 the first continues the rectangle at its full width
    // (covering the second, which opens its own); with 1 neither continues it.
    const PixelComponent fork = component_of({{0, 0, 4}, {1, 0, 1}, {1, 3, 4}});
    const std::optional<Shape> wide = component_run_rect_shape(fork, 2);
    ASSERT_TRUE(wide);
    EXPECT_DOUBLE_EQ(wide->area(), 8.0);
    const std::optional<Shape> narrow = component_run_rect_shape(fork, 1);
    ASSERT_TRUE(narrow);
    EXPECT_DOUBLE_EQ(narrow->area(), 6.0);

    EXPECT_FALSE(component_run_rect_shape(PixelComponent{}));
}

TEST(ImageUtils, PixmapToArray)
{
    QImage rgba(4, 3, QImage::Format_RGBA8888);
    rgba.fill(QColor(10, 20, 30, 128));
    const std::optional<QImage> array = pixmap_to_array(rgba);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->format(), QImage::Format_RGB888);
    EXPECT_EQ(array->width(), 4);
    EXPECT_EQ(array->height(), 3);
    EXPECT_FALSE(pixmap_to_array(QImage()));
}

} // namespace
} // namespace kelvoran
