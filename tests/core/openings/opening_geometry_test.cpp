/*
 * Compares the computed sizes, areas and lengths of openings with figures worked out beforehand.
 * Most checks go through opening_metrics_from_values, with one helper comparing all fields of a
 * result; the arch part, circular_segment, is also tested on its own. Shape texts are checked for
 * the canonical name they map to. The last tests cover the formula parameters, where the same
 * metrics are laid over a base map under their own names and under aliases, read either from a
 * JSON map or from a measurement.
 */
#include "kelvoran/openings/opening_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

// An absolute tolerance, tight enough that expected values must be written with all the digits of
// a double or computed from pi.
constexpr double tol = 1e-12;

// The cases fill this by position, and all fields after the shape are doubles. Reordering them
// would silently shift the numbers in the tables below.
struct Expected
{
    const char* shape;
    double width, height, straight_height, arch_height, diameter;
    double area, reveal_length, perimeter, arc_length, lintel_length, sill_length;
};

// Uses EXPECT throughout, so one wrong case reports all the fields that differ instead of stopping
// at the first.
void expect_metrics(const OpeningMetrics& m, const Expected& e)
{
    EXPECT_EQ(m.shape, QString::fromLatin1(e.shape));
    EXPECT_NEAR(m.width, e.width, tol);
    EXPECT_NEAR(m.height, e.height, tol);
    EXPECT_NEAR(m.straight_height, e.straight_height, tol);
    EXPECT_NEAR(m.arch_height, e.arch_height, tol);
    EXPECT_NEAR(m.diameter, e.diameter, tol);
    EXPECT_NEAR(m.area, e.area, tol);
    EXPECT_NEAR(m.reveal_length, e.reveal_length, tol);
    EXPECT_NEAR(m.perimeter, e.perimeter, tol);
    EXPECT_NEAR(m.arc_length, e.arc_length, tol);
    EXPECT_NEAR(m.lintel_length, e.lintel_length, tol);
    EXPECT_NEAR(m.sill_length, e.sill_length, tol);
}

TEST(OpeningGeometry, MetricsByShape)
{
    constexpr double pi = std::numbers::pi;
    // Arch top 1.2 without a rise: a half circle of radius 0.6 over the straight part 1.5.
    const double half_circle_arc = pi * 0.6;
    struct Case
    {
        const char* what;
        // Filled by field name, so a case states only the sizes it is about and the others count
        // as not given.
        OpeningValues in;
        Expected out;
    };
    // Arch top 1.2 / 2.1 / 0.3 traced: the straight part is 2.1 - 0.3 = 1.8, the area 1.2 * 1.8 =
    // 2.16 plus the segment 0.2516. The reveal is two sides and the arc, 3.6 + 1.3909 = 4.9909,
    // and the perimeter adds the sill 1.2. A rectangle's reveal is two sides plus one width, 3.0 +
    // 1.2 = 4.2. With one side missing, a rectangle's perimeter is 0 but its reveal keeps what is
    // left. A round opening has no lintel or sill length.
    const std::vector<Case> cases = {
        {"rectangle 1.2 x 1.5",
         {.shape = "rectangle", .width = 1.2, .height = 1.5},
         {"rectangle", 1.2, 1.5, 1.5, 0, 0, 1.8, 4.2, 5.4, 0, 1.2, 1.2}},
        {"rectangle without height keeps its sill in the reveal",
         {.width = 1.0},
         {"rectangle", 1.0, 0, 0, 0, 0, 0, 1.0, 0, 0, 1.0, 1.0}},
        {"rectangle without width",
         {.width = 0.0, .height = 2.0},
         {"rectangle", 0, 2.0, 2.0, 0, 0, 0, 4.0, 0, 0, 0, 0}},
        {"negative and unreadable sizes count as 0",
         {.shape = "square", .width = -1.0, .height = std::nan("")},
         {"rectangle", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"round from its width",
         {.shape = "round", .width = 1.0},
         {"round", 1, 1, 0, 0, 1, 0.7853981633974483, pi, pi, pi, 0, 0}},
        {"round: the diameter wins over the width",
         {.shape = "circle", .width = 3.0, .height = 4.0, .diameter = 2.0},
         {"round", 2, 2, 0, 0, 2, pi, 2 * pi, 2 * pi, 2 * pi, 0, 0}},
        {"round from its height alone",
         {.shape = "round", .height = 0.5},
         {"round", 0.5, 0.5, 0, 0, 0.5, pi * 0.0625, pi * 0.5, pi * 0.5, pi * 0.5, 0, 0}},
        {"round without any size", {.shape = "round"}, {"round", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"half arch 1.0 x 2.0",
         {.shape = "half_arch_top", .width = 1.0, .height = 2.0},
         {"half_arch_top", 1.0, 2.0, 1.5, 0.5, 1.0, 1.8926990816987241, 4.570796326794897, 5.570796326794897,
          1.5707963267948966, 1.5707963267948966, 1.0}},
        {"half arch ignores a given rise",
         {.shape = "half_arch_top", .width = 1.0, .height = 2.0, .arch_height = 0.8},
         {"half_arch_top", 1.0, 2.0, 1.5, 0.5, 1.0, 1.8926990816987241, 4.570796326794897, 5.570796326794897,
          1.5707963267948966, 1.5707963267948966, 1.0}},
        {"half arch with a given straight part",
         {.shape = "half_arch_top", .width = 1.0, .height = 9.0, .straight_height = 1.0},
         {"half_arch_top", 1.0, 1.5, 1.0, 0.5, 1.0, 1.0 + pi / 8, 2 + pi / 2, 3 + pi / 2, pi / 2, pi / 2,
          1.0}},
        {"half arch lower than its arch",
         {.shape = "half_arch_top", .width = 2.0, .height = 0.5},
         {"half_arch_top", 2.0, 1.0, 0, 1.0, 2.0, pi / 2, pi, 2 + pi, pi, pi, 2.0}},
        {"arch top 1.2 / 2.1 / 0.3",
         {.shape = "arch_top", .width = 1.2, .height = 2.1, .arch_height = 0.3},
         {"arch_top", 1.2, 2.1, 1.8, 0.3, 0, 2.411603560125907, 4.990942827002418, 6.190942827002418,
          1.390942827002418, 1.390942827002418, 1.2}},
        {"arch top without a rise is a half circle",
         {.shape = "arch_top", .width = 1.2, .height = 2.1},
         {"arch_top", 1.2, 2.1, 1.5, 0.6, 0, 1.2 * 1.5 + pi * 0.36 / 2, 3.0 + half_circle_arc,
          3.0 + 1.2 + half_circle_arc, half_circle_arc, half_circle_arc, 1.2}},
        {"arch top without width",
         {.shape = "arch_top", .height = 2.0},
         {"arch_top", 0, 2.0, 2.0, 0, 0, 0, 4.0, 4.0, 0, 0, 0}},
        {"arch rising past half its width takes the larger segment",
         {.shape = "arch_top", .width = 1.0, .height = 2.0, .arch_height = 0.8},
         {"arch_top", 1.0, 2.0, 1.2, 0.8, 0, 1.2 + 0.7482509787270327, 2.4 + 2.2521383504792185,
          3.4 + 2.2521383504792185, 2.2521383504792185, 2.2521383504792185, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_metrics(opening_metrics_from_values(c.in), c.out);
    }
}

TEST(OpeningGeometry, CircularSegment)
{
    // The radius follows from half the width and the rise: (0.6² + 0.3²) / (2 * 0.3) = 0.45 / 0.6
    // = 0.75.
    const CircularSegment flat = circular_segment(1.2, 0.3);
    EXPECT_NEAR(flat.radius, 0.75, tol);
    EXPECT_NEAR(flat.area, 0.2516035601259068, tol);
    EXPECT_NEAR(flat.arc_length, 1.390942827002418, tol);

    // Here the rise 0.8 exceeds the radius (0.25 + 0.64) / 1.6 = 0.55625, so the segment is larger
    // than a half circle. Taking the smaller angle for this chord would give a result that is too
    // small.
    const CircularSegment tall = circular_segment(1.0, 0.8);
    EXPECT_NEAR(tall.radius, 0.55625, tol);
    EXPECT_NEAR(tall.area, 0.7482509787270327, 1e-12);
    EXPECT_NEAR(tall.arc_length, 2.2521383504792185, 1e-12);

    // A rise of exactly half the width is the half circle of radius 0.5, where the smaller and the
    // larger segment meet.
    const CircularSegment half = circular_segment(1.0, 0.5);
    EXPECT_NEAR(half.area, std::numbers::pi / 8, tol);
    EXPECT_NEAR(half.arc_length, std::numbers::pi / 2, tol);

    // A width or rise of zero or less gives exact zeros, so the comparison needs no tolerance. The
    // rise is a divisor in the radius, so a rise of 0 cannot go through the formula.
    for (const auto& [w, r] : std::vector<std::pair<double, double>>{{0, 1}, {1, 0}, {-1, 1}, {1, -1}}) {
        const CircularSegment none = circular_segment(w, r);
        EXPECT_EQ(none.area, 0.0);
        EXPECT_EQ(none.arc_length, 0.0);
        EXPECT_EQ(none.radius, 0.0);
    }
}

TEST(OpeningGeometry, SegmentGrowsSteadilyThroughTheHalfCircle)
{
    // Both sides of a rise of half the width meet the half circle, and the area keeps growing.
    const CircularSegment below = circular_segment(1.0, 0.5 - 1e-9);
    // Moving the rise by 1e-9 changes the area by about 1e-9 and the arc by about 2e-9. That is
    // why the checks below allow 1e-8 and not the usual tolerance.
    const CircularSegment above = circular_segment(1.0, 0.5 + 1e-9);
    EXPECT_NEAR(below.area, std::numbers::pi / 8, 1e-8);
    EXPECT_NEAR(above.area, std::numbers::pi / 8, 1e-8);
    EXPECT_NEAR(below.arc_length, above.arc_length, 1e-8);
    double previous = 0.0;
    // The steps run from a flat arch across the half circle at 0.5 and far beyond. Choosing the
    // wrong segment on either side would show as an area that drops. Since the first comparison is
    // with 0, the flattest arch must have an area as well.
    for (double rise = 0.05; rise < 3.0; rise += 0.05) {
        const double area = circular_segment(1.0, rise).area;
        EXPECT_GT(area, previous) << "rise " << rise;
        previous = area;
    }
    // A very tall arch approaches the full circle of its radius.
    const CircularSegment tallest = circular_segment(1.0, 1000.0);
    EXPECT_NEAR(tallest.area / (std::numbers::pi * tallest.radius * tallest.radius), 1.0, 1e-6);
}

TEST(OpeningGeometry, ShapeTexts)
{
    // Case, surrounding blanks and hyphens make no difference, but the text must match as a whole:
    // "arch top extra" is not an arch. Unknown and empty texts fall back to the rectangle.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Half Arch", "half_arch_top"},
        {"ARCHED-TOP", "arch_top"},
        {"Circle", "round"},
        {"oval", "rectangle"},
        {"", "rectangle"},
        {"  semicircle top ", "half_arch_top"},
        {"half-round-top", "half_arch_top"},
        {"Arch", "arch_top"},
        {"circular", "round"},
        {"RECT", "rectangle"},
        {"arch top extra", "rectangle"},
    };
    for (const auto& [text, shape] : cases)
        EXPECT_EQ(normalize_opening_shape(QString::fromUtf8(text)), QString::fromLatin1(shape)) << text;
    // A JSON value that is no text also gives the rectangle, while a JSON text goes by the same
    // rules as above.
    EXPECT_EQ(normalize_opening_shape(Json(nullptr)), RECTANGLE);
    EXPECT_EQ(normalize_opening_shape(Json(3)), RECTANGLE);
    EXPECT_EQ(normalize_opening_shape(Json("Arched Top")), ARCH_TOP);
}

TEST(OpeningGeometry, MetricsMapKeepsTheKeyOrder)
{
    const Json map = opening_metrics_from_values({.width = 1.0, .height = 2.0}).to_json();
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items())
        keys.push_back(key);
    // Comparing vectors checks the sequence too, not just which keys are present.
    EXPECT_EQ(keys, (std::vector<std::string>{"shape", "width", "height", "straight_height", "arch_height",
                                              "diameter", "area", "reveal_length", "perimeter", "arc_length",
                                              "lintel_length", "sill_length"}));
    // The area is 1.0 * 2.0, a whole number, and must still be stored as a floating-point value.
    EXPECT_TRUE(map.at("area").is_number_float());
}

TEST(OpeningGeometry, FormulaParametersFromAMap)
{
    // The base brings a key to keep and an outdated area to overwrite. In the source the empty
    // shape must give way to opening_shape, and the width 0.9 serves as the diameter of the round
    // opening.
    const Json base{{"extra", 5}, {"area", "stale"}};
    const Json source{{"shape", ""}, {"opening_shape", "round"}, {"width", 0.9}};
    const Json p = opening_formula_parameters(source, base);
    EXPECT_EQ(p.at("extra"), 5);
    EXPECT_EQ(p.at("shape"), "round");
    EXPECT_EQ(p.at("opening_shape"), "round");
    EXPECT_NEAR(p.at("diameter").get<double>(), 0.9, tol);
    // The text "stale" has been replaced by pi * 0.9² / 4, about 0.636; opening_area carries the
    // same value.
    EXPECT_NEAR(p.at("area").get<double>(), std::numbers::pi * 0.81 / 4, tol);
    EXPECT_NEAR(p.at("opening_area").get<double>(), std::numbers::pi * 0.81 / 4, tol);
    // For a round opening the perimeter, the reveal and the arc are all the full circumference, so
    // these three aliases agree.
    EXPECT_NEAR(p.at("opening_perimeter").get<double>(), std::numbers::pi * 0.9, tol);
    EXPECT_NEAR(p.at("pale_length").get<double>(), std::numbers::pi * 0.9, tol);
    EXPECT_NEAR(p.at("arch_length").get<double>(), std::numbers::pi * 0.9, tol);
    // Keys already present keep their place (base first, then the source's); new keys follow.
    std::vector<std::string> keys;
    for (const auto& [key, value] : p.items())
        keys.push_back(key);
    const std::vector<std::string> leading = {"extra", "area", "shape", "opening_shape", "width"};
    // Stops the test if the map is too short for five leading and four trailing keys; the iterator
    // ranges below would otherwise overlap or leave the vector.
    ASSERT_GE(keys.size(), leading.size() + 4);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5), leading);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              (std::vector<std::string>{"opening_area", "opening_perimeter", "pale_length", "arch_length"}));
}

TEST(OpeningGeometry, FormulaParametersReadTextAndFallbackKeys)
{
    // Sizes may be texts with blanks around them. The empty arch_height falls back to
    // opening_arch_height, 0.3. A straight height of 0 and the unreadable "x" both count as not
    // given, so it is derived as 2.1 - 0.3 = 1.8. The negative diameter has to come out as 0.
    const Json source = Json::parse(R"({"shape": "arch_top", "width": "1.2", "height": " 2.1 ",
        "arch_height": "", "opening_arch_height": "0.3", "straight_height": 0, "opening_straight_height": "x",
        "diameter": -4})");
    const Json p = opening_formula_parameters(source);
    EXPECT_NEAR(p.at("arch_height").get<double>(), 0.3, tol);
    EXPECT_NEAR(p.at("straight_height").get<double>(), 1.8, tol);
    EXPECT_NEAR(p.at("area").get<double>(), 2.411603560125907, tol);
    EXPECT_EQ(p.at("diameter").get<double>(), 0.0);

    // Non-map source and base give a rectangle of nothing, not an error.
    const Json empty = opening_formula_parameters(Json("junk"), Json(3));
    EXPECT_EQ(empty.at("shape"), "rectangle");
    EXPECT_EQ(empty.at("area").get<double>(), 0.0);
}

TEST(OpeningGeometry, FormulaParametersFromAMeasurementIgnoreTheBaseSizes)
{
    Measurement m{1, 0, "k", 0, "Count", {{0, 0}}, 1.0};
    m.opening_shape = "Half Arch";
    m.opening_width = 1.0;
    m.opening_height = 2.0;
    // The base contradicts the measurement on purpose: if its shape or width were used, the result
    // would be round or 7 wide. Only the unrelated key may pass through.
    const Json base{{"width", 7.0}, {"shape", "round"}, {"extra", "kept"}};
    const Json p = opening_formula_parameters(m, base);
    EXPECT_EQ(p.at("extra"), "kept");
    EXPECT_EQ(p.at("shape"), "half_arch_top");
    EXPECT_NEAR(p.at("width").get<double>(), 1.0, tol);
    EXPECT_NEAR(p.at("opening_area").get<double>(), 1.8926990816987241, tol);
    // pale_length carries the reveal: two straight sides of 1.5 plus the arc pi / 2.
    EXPECT_NEAR(p.at("pale_length").get<double>(), 4.570796326794897, tol);
    EXPECT_NEAR(p.at("sill_length").get<double>(), 1.0, tol);

    // The direct route from a measurement must give the same figures as the half arch of 1.0 x 2.0
    // in the table of shapes.
    expect_metrics(opening_metrics_from_measurement(m),
                   {"half_arch_top", 1.0, 2.0, 1.5, 0.5, 1.0, 1.8926990816987241, 4.570796326794897,
                    5.570796326794897, 1.5707963267948966, 1.5707963267948966, 1.0});
}

} // namespace
} // namespace kelvoran
