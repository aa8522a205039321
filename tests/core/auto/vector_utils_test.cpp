// The vector take-offs' small decisions on the worked examples: labels, sample keys, colours
// against a sample, hatches, solid fills, shape plausibility, the free part of a shape, direction
// bins and PDF colours.

#include "kelvoran/auto/vector_utils.h"
#include "kelvoran/project/measurement_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace kelvoran {
namespace {

// Serves as the broken coordinate or colour component in the tests below.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Corners in order around the rectangle, with the first point not repeated at the end.
PointList rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(VectorUtils, DrawLabelAndLegendKeys)
{
    // The first candidate with text left after trimming wins: the blank one is passed over, the
    // second is trimmed to its word, and the third is never reached.
    EXPECT_EQ(
        vector_draw_label({QStringLiteral("  "), QStringLiteral("  walls \t"), QStringLiteral("x"), {}}),
        QStringLiteral("walls"));
    EXPECT_EQ(vector_draw_label({}), QString());
    EXPECT_EQ(vector_draw_label({{}, {}, {}, QStringLiteral("ocg 7")}), QStringLiteral("ocg 7"));

    // An empty path gives no keys, even when a page is supplied.
    EXPECT_TRUE(auto_vector_legend_keys({}, 3).empty());
    // A missing page counts as page 0. The key as given is already the bare file name, so only its
    // absolute form is added.
    const auto bare = auto_vector_legend_keys(QStringLiteral("plan.pdf"), std::nullopt);
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0], std::make_pair(QStringLiteral("plan.pdf"), 0));
    EXPECT_TRUE(bare[1].first.endsWith(QStringLiteral("/plan.pdf")));
    // Three different spellings of one file: the path as given, its cleaned absolute form, and the
    // file name alone. All carry the page.
    const auto full = auto_vector_legend_keys(QStringLiteral("/tmp/a/../plans/first.pdf"), 2);
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[1].first, QStringLiteral("/tmp/plans/first.pdf"));
    EXPECT_EQ(full[2], std::make_pair(QStringLiteral("first.pdf"), 2));
    // An absolute clean key is its own absolute form: no pair twice.
    EXPECT_EQ(auto_vector_legend_keys(QStringLiteral("/p/x.pdf"), 1).size(), 2u);
}

TEST(VectorUtils, ColourAgainstTheSample)
{
    // The shares decide the dark-line rule: the first colour covers 3 % of the sample and the
    // second 1 %. The trailing 40 comes back below as the row's draws.
    const SampleProfile profile{{{{100, 100, 100}, 0.03}, {{200, 0, 0}, 0.01}}, 40};
    struct Case
    {
        Rgb color;
        bool dark_lines;
        bool matches;
    };
    // The limit of 38 is inclusive. The wider reach for dark lines needs both the flag and a
    // colour with enough cover, so each of the two is also tried without the other.
    const std::vector<Case> cases{
        {{138, 100, 100}, false, true}, // exactly 38 away
        {{139, 100, 100}, false, false},
        {{150, 100, 100}, false, false}, // 50 away: only as a dark line of a colour covering 3 %
        {{150, 100, 100}, true, true},
        {{200, 50, 0}, true, false}, // 50 away from a colour covering 1 %
        {{200, 30, 0}, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auto_vector_color_matches_sample(c.color, &profile, c.dark_lines), c.matches)
            << c.color.r << "," << c.color.g;
    // Without a profile, or with one that holds no colours, there is nothing to compare with and
    // every colour passes.
    EXPECT_TRUE(auto_vector_color_matches_sample({1, 2, 3}, nullptr));
    const SampleProfile empty;
    EXPECT_TRUE(auto_vector_color_matches_sample({1, 2, 3}, &empty));

    // The row takes its colour from the first entry of the profile, so the order of the colours
    // matters. A profile without colours gives no row.
    const auto row = auto_area_sample_texture_row_from_profile(&profile);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->type, QStringLiteral("Sample texture"));
    EXPECT_EQ(row->draws, 40);
    EXPECT_EQ(row->color, (Rgb{100, 100, 100}));
    EXPECT_NE(row->label, QStringLiteral("Sample"));
    EXPECT_FALSE(auto_area_sample_texture_row_from_profile(&empty));
}

TEST(VectorUtils, StyleEntriesNormalised)
{
    // An entry is a list of colour, label and kind, of which only the colour is required. The
    // short colour, the text component, the entry that is no list and the component far out of
    // range are dropped, leaving three of seven.
    const std::vector<Json> entries{
        Json::parse(R"([[10.9, 20.2, 30.99, 0.5], "Tiles", "Hatch"])"),
        Json::parse(R"([[1, 2, 3]])"),
        Json::parse(R"([[1, 2, 3], "Parquet", ""])"),
        Json::parse(R"([[1, 2], "short colour"])"),
        Json::parse(R"([["a", 2, 3], "text colour"])"),
        Json::parse(R"("not a list")"),
        Json::parse(R"([[1e300, 2, 3]])"),
    };
    const std::vector<AreaVectorStyle> styles = normalize_area_vector_styles(entries);
    ASSERT_EQ(styles.size(), 3u);
    // Fractions are cut off, not rounded: 10.9 becomes 10 and 30.99 becomes 30. The fourth number
    // of the colour is ignored.
    EXPECT_EQ(styles[0].color, (Rgb{10, 20, 30}));
    EXPECT_EQ(styles[0].kind, QStringLiteral("Hatch"));
    EXPECT_EQ(styles[1].label, QString());
    // A kind that is absent and a kind that is an empty string both become Fill.
    EXPECT_EQ(styles[1].kind, QStringLiteral("Fill"));
    EXPECT_EQ(styles[2].kind, QStringLiteral("Fill"));
}

TEST(VectorUtils, HatchBuckets)
{
    struct Case
    {
        const char* what;
        int draws;
        Rgb color;
        double width;
        std::optional<DirectionHistogram> angles;
        bool plausible;
    };
    // Direction in degrees against the number of segments. The 6 + 6 here make 12, which just
    // suffices, while 6 + 5 in a later row is refused.
    const DirectionHistogram split{{0, 6}, {90, 6}};
    // The refused rows each miss one requirement: enough draws, enough segments, a second
    // direction, no dominant one, or a line that is not thin in a dark or red colour. For dark
    // lines the width limit lies above 0.2 and no higher than 0.25.
    const std::vector<Case> cases{
        {"6/6 in two directions", 12, {120, 120, 120}, 0.5, split, true},
        {"one direction only", 12, {120, 120, 120}, 0.5, DirectionHistogram{{0, 12}}, false},
        {"11 draws", 11, {120, 120, 120}, 0.5, split, false},
        {"thin dark lines", 20, {10, 10, 10}, 0.2, split, false},
        {"dark but wide", 20, {10, 10, 10}, 0.25, split, true},
        {"thin red lines", 20, {230, 40, 40}, 0.1, split, false},
        {"no histogram", 20, {120, 120, 120}, 0.5, std::nullopt, false},
        {"11 segments", 20, {120, 120, 120}, 0.5, DirectionHistogram{{0, 6}, {90, 5}}, false},
        // 87 % in one bin.
        {"dominant bin", 20, {120, 120, 120}, 0.5, DirectionHistogram{{0, 87}, {90, 13}}, false},
    };
    for (const Case& c : cases) {
        AreaStyleCandidate candidate;
        candidate.draws = c.draws;
        candidate.color = c.color;
        candidate.width = c.width;
        candidate.angles = c.angles;
        EXPECT_EQ(auto_area_hatch_bucket_plausible(candidate), c.plausible) << c.what;
    }
}

// Sets only the operation and leaves the coordinates at their defaults. The sizes are passed
// separately in the test below.
PathItem item_of(PathOp op)
{
    PathItem item;
    item.op = op;
    return item;
}

TEST(VectorUtils, SolidFillCandidates)
{
    PdfDrawing two_lines;
    two_lines.items = {item_of(PathOp::Line), item_of(PathOp::Line)};
    PdfDrawing three_lines = two_lines;
    three_lines.items.push_back(item_of(PathOp::Line));
    PdfDrawing rectangle;
    rectangle.items = {item_of(PathOp::Rect)};
    PdfDrawing curve;
    curve.items = {item_of(PathOp::Move), item_of(PathOp::Curve)};
    const PdfDrawing nothing;
    struct Case
    {
        const char* what;
        // A reference, so the drawings must be named objects that outlive the table. A temporary
        // written into a row would be gone before the loop reads it.
        const PdfDrawing& drawing;
        std::optional<std::pair<double, double>> size;
        bool candidate;
    };
    // Two lines enclose nothing, while three can close a triangle. A single rectangle is enough by
    // itself, unless its size shows it to be too thin or too long for its width.
    const std::vector<Case> cases{
        {"two lines", two_lines, std::nullopt, false},
        {"three lines", three_lines, std::nullopt, true},
        {"one rectangle", rectangle, std::pair{10.0, 10.0}, true},
        {"a rectangle sliver", rectangle, std::pair{0.3, 5.0}, false},
        {"a long thin rectangle", rectangle, std::pair{1.0, 61.0}, false},
        {"negative size reads as 0", rectangle, std::pair{-1.0, 1.0}, true},
        {"a curve", curve, std::nullopt, true},
        {"nothing", nothing, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auto_vector_draw_is_solid_fill_candidate(c.drawing, c.size), c.candidate) << c.what;
}

TEST(VectorUtils, ShapeMetrics)
{
    struct Case
    {
        const char* what;
        ShapeMetrics metrics;
        bool area;
        bool fill_piece;
    };
    // The numbers are width, height, area, perimeter, area in m² and units per metre. For the
    // room, 300 x 400 gives 120000 and a perimeter of 1400, and 120000 / 100² is 12 m². A last
    // value of 0 means no scale.
    const std::vector<Case> cases{
        {"a 3 x 4 m room", {300, 400, 120000, 1400, 12.0, 100}, true, true},
        {"zero width", {0, 400, 0, 800, 0.0, 100}, false, false},
        {"narrow and small", {15, 300, 4500, 630, 0.45, 100}, false, true},
        {"narrower still", {11, 300, 3300, 622, 0.33, 100}, false, false},
        // Slenderness divides by at least 1: 0.5 x 30 units is 30, not 60.
        {"0.5 x 30 units without a scale", {0.5, 30, 15, 61, 15.0, 0}, true, false},
        {"sparse outline", {1000, 1000, 10000, 4000, 1.0, 100}, false, false},
        {"no scale compares units", {0.17, 100, 17, 200, 1.0, 0}, false, false},
        {"a 0.5 x 0.5 m piece", {50, 50, 2500, 200, 0.25, 100}, true, false},
        {"a 1 x 1 m piece", {100, 100, 10000, 400, 1.0, 100}, true, true},
    };
    // Both checks run on every row because neither implies the other: the 0.15 x 3 m strip passes
    // only as a fill piece, the 0.5 x 0.5 m square only as an area.
    for (const Case& c : cases) {
        EXPECT_EQ(auto_area_shape_plausible_metrics(c.metrics), c.area) << c.what;
        EXPECT_EQ(auto_vector_fill_piece_plausible_metrics(c.metrics), c.fill_piece) << c.what;
    }
    // The same room as in the first row, now measured from a real shape.
    const Shape room = *valid_polygon_shape(rect(0, 0, 300, 400));
    EXPECT_TRUE(auto_area_shape_plausible(&room, 12.0, 100));
    EXPECT_TRUE(auto_vector_fill_piece_plausible(&room, 12.0, 100));
    // A fill piece needs a scale: the shape that passed at 100 units per metre is refused at 0.
    EXPECT_FALSE(auto_vector_fill_piece_plausible(&room, 12.0, 0));
    EXPECT_FALSE(auto_area_shape_plausible(nullptr, 12.0, 100));
    const Shape empty;
    EXPECT_FALSE(auto_area_shape_plausible(&empty, 12.0, 100));
}

TEST(VectorUtils, ShapeCutFreeOfMeasuredAreas)
{
    // At 100 units per metre this square is exactly 1 m², which makes the limits below easy to
    // read.
    const Shape square = *valid_polygon_shape(rect(0, 0, 100, 100));
    const Shape cover = *valid_polygon_shape(rect(-1, -1, 101, 101));
    const Shape apart = *valid_polygon_shape(rect(500, 500, 600, 600));
    // Runs past the square above and below, so the cut leaves two separate pieces of 40 x 100 =
    // 4000 units, or 0.4 m² each.
    const Shape band = *valid_polygon_shape(rect(40, -10, 60, 110));
    // Even a minimum of 0 returns no empty shape when the square is covered completely.
    EXPECT_TRUE(auto_area_clip_to_free_geoms(&square, &cover, 0.0, 100).empty());
    const std::vector<Shape> whole = auto_area_clip_to_free_geoms(&square, &apart, 1.0, 100);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_NEAR(whole[0].area(), 10000, 1e-9);
    // The minimum is inclusive: 1.0 keeps the 1 m² square above, and 1.01 drops it.
    EXPECT_TRUE(auto_area_clip_to_free_geoms(&square, &apart, 1.01, 100).empty());
    EXPECT_EQ(auto_area_clip_to_free_geoms(&square, &band, 0.1, 100).size(), 2u);
    // Without a scale the minimum compares unconverted areas.
    EXPECT_EQ(auto_area_clip_to_free_geoms(&square, &band, 4000, 0).size(), 2u);
    // Each piece is judged by itself. Together the two have 8000 units, yet 4001 removes both.
    EXPECT_TRUE(auto_area_clip_to_free_geoms(&square, &band, 4001, 0).empty());
    // Nothing to cut away returns the shape whole, while a missing shape gives an empty list.
    EXPECT_EQ(auto_area_clip_to_free_geoms(&square, nullptr, 0.0, 100).size(), 1u);
    EXPECT_TRUE(auto_area_clip_to_free_geoms(nullptr, &band, 0.0, 100).empty());
}

// Fills in only what decides whether a measurement counts, namely type, file, page and points.
// Holes are added by the test itself.
Measurement area_on(const char* typ, const QString& pdf, int page, PointList points)
{
    Measurement m;
    m.typ = QString::fromLatin1(typ);
    m.pdf_path = pdf;
    m.page_index = page;
    m.points = std::move(points);
    return m;
}

TEST(VectorUtils, ExclusionShapeOfThePage)
{
    const QString pdf = QStringLiteral("a.pdf");
    // Only the first two should count. The others fail one by one on type, page, file, a
    // coordinate that is no number, and too few points for a ring.
    std::vector<Measurement> ms{
        area_on("Area", pdf, 0, rect(0, 0, 100, 100)),
        area_on("Roof", pdf, 0, rect(200, 0, 300, 100)),
        area_on("Linear", pdf, 0, rect(400, 0, 500, 100)),
        area_on("Area", pdf, 1, rect(600, 0, 700, 100)),
        area_on("Area", QStringLiteral("b.pdf"), 0, rect(800, 0, 900, 100)),
        area_on("Facade", pdf, 0, {{0, 0}, {nan, 0}, {10, 10}}),
        area_on("Volume", pdf, 0, {{0, 0}, {10, 0}}),
    };
    // The 80 x 80 hole must not open up free space: the expected area below counts this square in
    // full.
    ms[0].holes = std::vector<PointList>{rect(10, 10, 90, 90)};
    // At 100 units per metre, 0.015 m is 1.5 units, so the floor of 2 applies and each side grows
    // from 100 to 104. The squares lie 100 units apart, so the grown shapes do not overlap and
    // their areas simply add up.
    const std::optional<Shape> shape = auto_area_existing_exclusion_shape(ms, pdf, 0, 100.0);
    ASSERT_TRUE(shape);
    // Two squares grown by max(2, 1.5) units with mitre corners, the hole left out.
    EXPECT_NEAR(shape->area(), 2 * 104.0 * 104.0, 1e-6);
    // Small scale: the margin's floor of 2 units holds; large scale: 0.015 m.
    EXPECT_NEAR(auto_area_existing_exclusion_shape(ms, pdf, 0, 400.0)->area(), 2 * 112.0 * 112.0, 1e-6);
    // With no file name, or on a page without measurements, the result is absent and not an empty
    // shape.
    EXPECT_FALSE(auto_area_existing_exclusion_shape(ms, {}, 0, 100.0));
    EXPECT_FALSE(auto_area_existing_exclusion_shape(ms, pdf, 5, 100.0));
}

TEST(VectorUtils, DirectionBinsAndPdfColours)
{
    const double r = 100.0;
    // A segment 100 units long from the origin at the given angle, long enough for its direction
    // to count.
    auto at = [r](double degrees) {
        const double a = degrees * std::numbers::pi / 180.0;
        return PointList{{0, 0}, {r * std::cos(a), r * std::sin(a)}};
    };
    // Bins are 15 degrees wide: 172.5 / 15 is 11.5, which rounds to 12 and so to 180, the same
    // direction as 0. 37.4 / 15 is about 2.49 and joins bin 30. The 0.4 unit segment and the one
    // with a broken coordinate are left out, so five of seven paths are counted.
    const DirectionHistogram bins = auto_area_path_angles(
        {at(7.5), at(22.5), at(172.5), at(-90), {{0, 0}, {0.4, 0}}, {{0, 0}, {nan, 1}}, at(37.4)});
    // 7.5 rounds to bin 0 and 22.5 to bin 30 (halves to even); 172.5 wraps to 0; -90 is 90.
    EXPECT_EQ(bins, (DirectionHistogram{{0, 2}, {30, 2}, {90, 1}}));

    struct Case
    {
        std::optional<std::vector<double>> value;
        std::optional<Rgb> rgb;
    };
    // Components are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.75
    // gives 191.25 and so 191. Components not listed read as 0, which makes an empty list black,
    // whereas a missing value or a broken component gives no colour.
    const std::vector<Case> cases{
        {std::vector<double>{1.2, -0.1, 0.5}, Rgb{255, 0, 128}},
        {std::vector<double>{0.5}, Rgb{128, 0, 0}},
        {std::nullopt, std::nullopt},
        {std::vector<double>{0.5, nan, 0}, std::nullopt},
        {std::vector<double>{}, Rgb{0, 0, 0}},
        {std::vector<double>{0.25, 0.75, 1.0}, Rgb{64, 191, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rgb_from_pdf_color(c.value), c.rgb);
        // A drawing's own paint gives the same colour as its components listed.
        if (c.value && c.value->size() == 3) {
            // The array form always has three components, so only rows of that length can be
            // compared. Narrowing to float leaves the results alone: 0.25, 0.5, 0.75 and 1.0 are
            // exact, 1.2 and -0.1 are clamped anyway, and the broken component stays broken.
            const std::array<float, 3> paint{float((*c.value)[0]), float((*c.value)[1]), float((*c.value)[2])};
            EXPECT_EQ(rgb_from_pdf_color(paint), c.rgb);
        }
    }
}

} // namespace
} // namespace kelvoran
