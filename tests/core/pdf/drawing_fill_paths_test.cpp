// A drawing's path items flattened into closed outlines: joints within 1 unit continue a sub-path,
// curves get 4 to 16 steps by their size, rectangles give their own ring, short pieces vanish.

#include "kelvoran/pdf/drawing_fill_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran {
namespace {

PathItem line(PdfPoint a, PdfPoint b)
{
    PathItem item;
    item.op = PathOp::Line;
    item.points = {a, b, {}, {}};
    return item;
}

PathItem curve(PdfPoint a, PdfPoint b, PdfPoint c, PdfPoint d)
{
    PathItem item;
    item.op = PathOp::Curve;
    item.points = {a, b, c, d};
    return item;
}

PathItem rect_item(PdfRect r)
{
    PathItem item;
    item.op = PathOp::Rect;
    item.rect = r;
    return item;
}

PathItem op(PathOp kind, PdfPoint p = {})
{
    PathItem item;
    item.op = kind;
    item.points[0] = p;
    return item;
}

PdfDrawing drawing_of(std::vector<PathItem> items)
{
    PdfDrawing d;
    d.items = std::move(items);
    return d;
}

TEST(DrawingFillPaths, SubPathsAndTheirSizes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<PathItem> items;
        std::vector<std::size_t> sizes;
    };
    const std::vector<Case> cases{
        {"a rectangle", {rect_item({0, 0, 10, 5})}, {5}},
        // Joint gaps of 0.5: one sub-path; the starts are not appended, the end closes on the start.
        {"triangle with small gaps",
         {line({0, 0}, {10, 0}), line({10.5, 0}, {5, 8}), line({5, 8.5}, {0, 0.3})},
         {5}},
        // A gap of 1.5 starts a new sub-path; the two-point piece before it vanishes.
        {"gap too wide", {line({0, 0}, {10, 0}), line({11.5, 0}, {5, 8}), line({5, 8}, {11.5, 0.2})}, {4}},
        {"move, lines, close",
         {op(PathOp::Move, {0, 0}), line({0, 0}, {10, 0}), line({10, 0}, {10, 10}), op(PathOp::Close)},
         {4}},
        {"two lines only", {line({0, 0}, {10, 0}), line({10, 0}, {10, 10})}, {4}},
        {"one line", {line({0, 0}, {10, 0})}, {}},
        {"closed already", {line({0, 0}, {10, 0}), line({10, 0}, {10, 10}), line({10, 10}, {0, 0})}, {4}},
        {"rectangle between lines",
         {line({0, 0}, {10, 0}), line({10, 0}, {10, 10}), rect_item({20, 20, 30, 30}),
          line({10, 10}, {0, 10})},
         {4, 5}},
        {"a point not a number ends the sub-path",
         {line({0, 0}, {10, 0}), line({10, 0}, {10, 10}), line({10, 10}, {nan, 10}), line({0, 0}, {5, 5})},
         {4}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<PdfPath> paths = drawing_fill_pdf_paths(drawing_of(c.items));
        ASSERT_EQ(paths.size(), c.sizes.size()) << c.what;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(paths[i].size(), c.sizes[i]) << c.what << " path " << i;
            EXPECT_EQ(paths[i].front(), paths[i].back()) << c.what << " path " << i;
        }
    }
}

TEST(DrawingFillPaths, CurveStepsFollowTheCurveSize)
{
    struct Case
    {
        const char* what;
        PathItem item;
        std::size_t steps;
    };
    // A closing line back to the start adds one point; the ring repeats its first point.
    const std::vector<Case> cases{
        {"chord 100, arms 20", curve({0, 0}, {20, 0}, {80, 0}, {100, 0}), 7},
        {"very short", curve({0, 0}, {1, 1}, {2, 1}, {3, 0}), 4},
        {"very long", curve({0, 0}, {500, 400}, {1500, 400}, {2000, 0}), 16},
    };
    for (const Case& c : cases) {
        const std::vector<PdfPath> paths =
            drawing_fill_pdf_paths(drawing_of({c.item, line(c.item.points[3], {50, 300})}));
        ASSERT_EQ(paths.size(), 1u) << c.what;
        // start, the curve's steps, the line's end, the repeated start.
        EXPECT_EQ(paths[0].size(), c.steps + 3) << c.what;
    }
    // Curve points closer than 0.05 to the last one are left out: a curve that does not move adds
    // nothing.
    const std::vector<PdfPath> still = drawing_fill_pdf_paths(drawing_of(
        {line({0, 0}, {10, 0}), curve({10, 0}, {10, 0}, {10, 0}, {10, 0}), line({10, 0}, {10, 10})}));
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].size(), 4u);
}

TEST(DrawingFillPaths, DrawingRectangle)
{
    PdfDrawing d;
    d.bounds = {1, 2, 30, 40};
    const std::optional<PdfRect> r = drawing_rect(d);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->width(), 29);
    d.bounds.x1 = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(drawing_rect(d));
}

} // namespace
} // namespace kelvoran
