// A component's rectangles traced straight into a polygon with holes must give GEOS's union of the
// same rectangles: the same region, as many rings, and after simplification the same parts and
// holes. The simplifier keeps each ring's first point, and GEOS starts its rings elsewhere, so the
// simplified areas agree within what the tolerance allows along the boundary.

#include "kelvoran/auto/image_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace kelvoran {
namespace {

// Counts and area of a shape after simplification. The zeros stay in place for a missing, empty or
// invalid shape, so a failure on one side of a comparison shows up as a different part count.
struct Outlines
{
    std::size_t polygons = 0;
    std::size_t holes = 0;
    double area = 0.0;
};

// Runs the shape through the simplifier and the repair, then counts what is left. A tolerance of
// 0.0 takes the same path, so the unsimplified and simplified comparisons differ only in that
// number.
Outlines outlines_of(const std::optional<Shape>& shape, double tolerance)
{
    Outlines out;
    if (!shape || shape->is_empty() || !shape->is_valid())
        return out;
    std::optional<Shape> simple = simplify_preserve_topology(*shape, tolerance);
    // The counts are taken from the repaired shape, and the repair can itself yield nothing, hence
    // the second check below.
    if (simple)
        simple = repaired_shape(*simple);
    if (!simple)
        return out;
    for (const Polygon& p : simple->polygons()) {
        ++out.polygons;
        out.holes += p.holes.size();
    }
    out.area = std::abs(simple->area());
    return out;
}

// Sums the lengths of all shells and holes. The test scales its area allowance with this, because
// moving a ring's start point shifts the simplified outline only along the boundary.
double boundary_length(const Shape& shape)
{
    double length = 0.0;
    const auto ring_length = [&length](const PointList& ring) {
        // The modulo joins the last point to the first. A ring that already repeats its first
        // point gains only a segment of length 0.
        for (std::size_t k = 0; k < ring.size(); ++k)
            length += std::hypot(ring[(k + 1) % ring.size()].x - ring[k].x, ring[(k + 1) % ring.size()].y - ring[k].y);
    };
    for (const Polygon& p : shape.polygons()) {
        ring_length(p.shell);
        for (const PointList& hole : p.holes)
            ring_length(hole);
    }
    return length;
}

struct MaskCase
{
    const char* name;
    int width;
    int height;
    // Set when (x, y, a random draw) says so.
    bool (*set)(int x, int y, std::mt19937& random);
    // Every component of the case traces without the union.
    bool all_traced;
};

// Upright bars two pixels wide in every seven columns and a full row every five, all joined into
// one component with regular holes. It never draws from the generator, so all four seeds give the
// same mask.
bool hairline_grid(int x, int y, std::mt19937&) { return x % 7 < 2 || y % 5 == 0; }
// The draw comes after the && and so happens only for pixels on a bar, where about one in nine is
// dropped. Swapping the operands would change the mask that each seed produces.
bool broken_grid(int x, int y, std::mt19937& r) { return (x % 6 < 2 || y % 6 < 2) && r() % 9 != 0; }
bool sparse_holes(int, int, std::mt19937& r) { return r() % 11 != 0; }
bool noise(int, int, std::mt19937& r) { return r() % 3 != 0; }
// Cells that meet only at their corners, except along every ninth column, which is solid. Rings
// touching at a point are the hard case here.
bool checkerboard(int x, int y, std::mt19937&) { return (x + y) % 2 == 0 || (x % 9 == 0); }
// Blocks of 3 x 3 pixels linked at their corners, with about one pixel in 13 knocked out.
bool diagonal_links(int x, int y, std::mt19937& r) { return (x / 3 + y / 3) % 2 == 0 && r() % 13 != 0; }

TEST(TracedOutlines, GiveTheUnionOfTheRunRectanglesAndTheSameSimplifiedOutlines)
{
    const MaskCase cases[] = {
        {"hairline grid", 120, 90, hairline_grid, true},
        {"broken grid", 150, 100, broken_grid, false},
        {"sparse holes", 80, 80, sparse_holes, false},
        {"noise", 60, 50, noise, false},
        {"checkerboard", 40, 40, checkerboard, false},
        {"diagonal links", 90, 60, diagonal_links, false},
    };
    for (const MaskCase& c : cases) {
        std::size_t traced_in_case = 0;
        for (unsigned seed = 1; seed <= 4; ++seed) {
            std::mt19937 random(seed);
            Mask mask(c.width, c.height);
            // The order of the two loops is part of the case: draws are consumed row by row, so a
            // seed reproduces its mask only in this order.
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    mask.set(x, y, c.set(x, y, random));
            const std::vector<PixelComponent> components = connected_components(mask);
            ASSERT_FALSE(components.empty()) << c.name;
            std::size_t traced_count = 0;
            for (std::size_t i = 0; i < components.size(); ++i) {
                const std::string where = std::string(c.name) + " seed " + std::to_string(seed) + " component " +
                                          std::to_string(i);
                for (int merge : {0, 1, 2}) {
                    const std::optional<Shape> joined = component_run_rect_shape(components[i], merge);
                    const std::optional<Shape> traced = component_traced_rect_shape(components[i], merge);
                    ASSERT_TRUE(joined) << where;
                    if (!traced)
                        continue;
                    ++traced_count;
                    EXPECT_TRUE(traced->is_valid()) << where;
                    // The same region: nothing of either outside the other.
                    const std::optional<Shape> extra = shape_difference(*traced, *joined);
                    // Each difference shows an excess on one side only, so both must be empty
                    // before the regions count as equal.
                    const std::optional<Shape> missing = shape_difference(*joined, *traced);
                    ASSERT_TRUE(extra && missing) << where;
                    EXPECT_TRUE(extra->is_empty()) << where;
                    EXPECT_TRUE(missing->is_empty()) << where;
                    EXPECT_NEAR(std::abs(traced->area()), std::abs(joined->area()), 1e-9) << where;
                    const Outlines as_traced = outlines_of(traced, 0.0);
                    const Outlines as_joined = outlines_of(joined, 0.0);
                    EXPECT_EQ(as_traced.polygons, as_joined.polygons) << where;
                    EXPECT_EQ(as_traced.holes, as_joined.holes) << where;
                    const double length = boundary_length(*joined);
                    for (double tolerance : {1.0, 2.5}) {
                        const Outlines old_way = outlines_of(joined, tolerance);
                        const Outlines new_way = outlines_of(traced, tolerance);
                        EXPECT_EQ(new_way.polygons, old_way.polygons) << where << " tolerance " << tolerance;
                        EXPECT_EQ(new_way.holes, old_way.holes) << where << " tolerance " << tolerance;
                        // The allowance is an area: for a 10 x 10 square the boundary is 40, so
                        // tolerance 1.0 allows 80 and tolerance 2.5 allows 200.
                        EXPECT_NEAR(new_way.area, old_way.area, 2.0 * tolerance * length)
                            << where << " merge " << merge << " tolerance " << tolerance;
                    }
                }
            }
            // Each component is tried with three merge values, so a case that traces throughout
            // counts three per component. In the other cases the tracer may decline, and the
            // checks above are skipped for that pair.
            if (c.all_traced) {
                EXPECT_EQ(traced_count, components.size() * 3) << c.name;
            }
            traced_in_case += traced_count;
        }
        // Each case takes the traced way for some of its components.
        EXPECT_GT(traced_in_case, 0u) << c.name;
    }
}

TEST(TracedOutlines, NoneForAnEmptyComponent)
{
    EXPECT_FALSE(component_traced_rect_shape(PixelComponent{}));
    PixelComponent empty_runs;
    // The last two numbers of each run are equal, so the list has entries but they cover no pixel.
    empty_runs.runs = {{0, 3, 3}, {1, 5, 5}};
    EXPECT_FALSE(component_traced_rect_shape(empty_runs));
}

} // namespace
} // namespace kelvoran
