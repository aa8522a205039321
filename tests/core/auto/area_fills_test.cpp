// Auto Vector's page-side work for areas: the chooser's fill and hatch buckets, the route the chosen
// styles take, and the vector fill route with its hand-overs to the raster routes, its merge across
// hairline gaps and its cut against measured areas.

#include "kelvoran/auto/area_fills.h"
#include "kelvoran/project/measurement_record.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cmath>

namespace kelvoran {
namespace {

// One rectangle item, with the bounds set to the same rectangle as the page-side code would find
// them. Tests match a style's label against the `layer` given here.
PdfDrawing filled_rect(double x, double y, double w, double h,
                       std::array<float, 3> color = {1.0f, 0.0f, 0.0f}, QString layer = {},
                       float alpha = 1.0f)
{
    PdfDrawing d;
    d.kind = PdfDrawing::Kind::Fill;
    d.color = color;
    d.alpha = alpha;
    d.layer = layer;
    PathItem r;
    r.op = PathOp::Rect;
    r.rect = PdfRect{x, y, x + w, y + h};
    d.items.push_back(r);
    d.bounds = r.rect;
    return d;
}

// A stroked cross (one horizontal and one vertical segment) at (x, y): a hatch's two directions.
PdfDrawing cross(double x, double y, float width, std::array<float, 3> color = {0.0f, 0.8f, 0.0f})
{
    PdfDrawing d;
    d.kind = PdfDrawing::Kind::Stroke;
    d.color = color;
    d.line_width = width;
    // Each segment starts with its own move, so the two strokes of the cross are not joined into
    // one path.
    const auto line = [&](PdfPoint a, PdfPoint b) {
        PathItem m;
        m.op = PathOp::Move;
        m.points[0] = a;
        d.items.push_back(m);
        PathItem l;
        l.op = PathOp::Line;
        l.points[0] = a;
        l.points[1] = b;
        d.items.push_back(l);
    };
    line({x, y + 5}, {x + 10, y + 5});
    line({x + 5, y}, {x + 5, y + 10});
    d.bounds = PdfRect{x, y, x + 10, y + 10};
    return d;
}

// Takes channels from 0 to 255, so that a test can name a limit such as 244 against 245 exactly.
std::array<float, 3> rgbf(int r, int g, int b)
{
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f};
}

// A point is a centimetre: one scene unit per point, 100 units a metre.
const PdfRect kPage{0, 0, 10000, 10000};
const PageMapping kMapping{kPage, 1.0, 0};
// Scene units per metre: a rectangle of 400 x 300 points is 4 x 3 m, or 12 square metres.
constexpr double kPxpm = 100.0;

AreaVectorStyle fill_style(Rgb c, QString label = {})
{
    return AreaVectorStyle{c, label, QStringLiteral("Fill")};
}

// ---- Chooser rows ---------------------------------------------------------------------------------

TEST(AreaFillRows, BucketKeys)
{
    struct Case
    {
        const char* what;
        std::vector<PdfDrawing> drawings;
        // (type, draws) of every row, in order.
        std::vector<std::pair<QString, int>> rows;
    };
    // A row of `n` crosses 20 points apart and 10 wide, so neighbours do not touch. Rows at y = 0
    // and y = 40 stay apart as well.
    const auto crosses = [](float width, int n, double y) {
        std::vector<PdfDrawing> out;
        for (int i = 0; i < n; ++i)
            out.push_back(cross(20.0 * i, y, width));
        return out;
    };
    const auto join = [](std::vector<PdfDrawing> a, const std::vector<PdfDrawing>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const QString fill = QStringLiteral("Fill");
    const QString hatch = QStringLiteral("Hatch");
    std::vector<Case> cases;
    // 0.125 and 0.12 both give the width key 12 (12.5 goes to the even 12); 0.375 and 0.38 give 38.
    cases.push_back({"width key 12", join(crosses(0.125f, 6, 0), crosses(0.12f, 6, 40)), {{hatch, 12}}});
    // Each row holds 6 crosses, half of what a hatch needs. A row of 12 draws therefore appears
    // only if both widths fall into one bucket.
    cases.push_back({"width key 38", join(crosses(0.375f, 6, 0), crosses(0.38f, 6, 40)), {{hatch, 12}}});
    // 0.125 and 0.13 differ (12 and 13): neither bucket reaches 12 drawings alone.
    cases.push_back({"width keys 12 and 13", join(crosses(0.125f, 6, 0), crosses(0.13f, 6, 40)), {}});
    // A fill with all three channels at 245 gives no row. The next case lowers one channel to 244,
    // which is enough to bring the row back.
    cases.push_back({"near white fill", {filled_rect(0, 0, 100, 100, rgbf(245, 245, 245))}, {}});
    cases.push_back({"just under white", {filled_rect(0, 0, 100, 100, rgbf(244, 245, 245))}, {{fill, 1}}});
    // Opacity is tried on both sides of its floor: 0.14 gives no row, 0.15 does.
    cases.push_back({"faint fill", {filled_rect(0, 0, 100, 100, rgbf(200, 0, 0), {}, 0.14f)}, {}});
    cases.push_back(
        {"fill at the floor", {filled_rect(0, 0, 100, 100, rgbf(200, 0, 0), {}, 0.15f)}, {{fill, 1}}});
    // The two fills labelled A add up to 10000 + 3600 square points against 2500 for B, so the
    // bucket with two draws is listed first.
    cases.push_back({"two labels",
                     {filled_rect(0, 0, 100, 100, rgbf(200, 0, 0), QStringLiteral("A")),
                      filled_rect(0, 200, 50, 50, rgbf(200, 0, 0), QStringLiteral("B")),
                      filled_rect(0, 400, 60, 60, rgbf(200, 0, 0), QStringLiteral("A"))},
                     {{fill, 2}, {fill, 1}}});
    {
        // A near-white fill still strokes a hatch.
        std::vector<PdfDrawing> white_stroked = crosses(0.5f, 12, 0);
        // The drawing is a fill in near white, which makes no fill row of its own. Its green
        // stroke still has to be counted, and twelve of them reach the hatch minimum.
        for (PdfDrawing& d : white_stroked) {
            d.kind = PdfDrawing::Kind::Fill;
            d.also_stroked = true;
            d.stroke_color = rgbf(0, 200, 0);
            d.color = rgbf(250, 250, 250);
        }
        cases.push_back({"white fill, stroked", white_stroked, {{hatch, 12}}});
    }
    for (const Case& c : cases) {
        // With no sample profile there is no texture row and no filter by colour, so the rows come
        // from the buckets alone.
        const std::vector<AreaStyleRow> rows = area_fill_style_rows(c.drawings, kPage, 1.0, kPxpm, nullptr);
        std::vector<std::pair<QString, int>> got;
        for (const AreaStyleRow& r : rows)
            got.emplace_back(r.candidate.type, r.candidate.draws);
        EXPECT_EQ(got, c.rows) << c.what;
    }
}

// With a sample profile the list opens with a texture row and keeps colours found in the sample.
// The buckets follow by area, largest first, and the list stops at 80 rows.
TEST(AreaFillRows, SampleColoursOrderAndCap)
{
    SampleProfile profile;
    profile.colors = {{Rgb{200, 0, 0}, 0.6}, {Rgb{0, 200, 0}, 0.3}};
    // Comes back as the draw count of the texture row, which stands for no drawing of its own.
    profile.total = 900;
    // A blue fill is not in the sample: it is dropped with its stroke.
    PdfDrawing blue = filled_rect(0, 0, 500, 500, rgbf(0, 0, 200));
    // The stroke's green is a sample colour, so a row for it would show that the stroke was judged
    // apart from its dropped fill.
    blue.also_stroked = true;
    blue.stroke_color = rgbf(0, 200, 0);
    std::vector<PdfDrawing> drawings{blue, filled_rect(0, 0, 100, 100, rgbf(200, 0, 0)),
                                     filled_rect(0, 0, 300, 300, rgbf(0, 200, 0))};
    std::vector<AreaStyleRow> rows = area_fill_style_rows(drawings, kPage, 1.0, kPxpm, &profile);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].candidate.type, QStringLiteral("Sample texture"));
    EXPECT_EQ(rows[0].candidate.draws, 900);
    EXPECT_EQ(rows[1].candidate.color, (Rgb{0, 200, 0}));
    // The green square is 300 x 300 = 90000 square units, divided by 100 x 100 units a square
    // metre. At 9 square metres it stands ahead of the red one with 1.
    EXPECT_NEAR(rows[1].candidate.approx_m2, 9.0, 1e-9);
    EXPECT_EQ(rows[2].candidate.color, (Rgb{200, 0, 0}));
    ASSERT_TRUE(rows[2].sample.has_value());

    // 100 buckets of near-sample reds: the texture row and the 79 largest.
    std::vector<PdfDrawing> many;
    // Side lengths run from 10 to 109, so L99 is the largest. After the texture row there is room
    // for 79 buckets, L99 down to L21.
    for (int i = 0; i < 100; ++i)
        many.push_back(filled_rect(0, 0, 10 + i, 10 + i, rgbf(200, 0, 0), QStringLiteral("L%1").arg(i)));
    rows = area_fill_style_rows(many, kPage, 1.0, kPxpm, &profile);
    ASSERT_EQ(rows.size(), 80u);
    EXPECT_EQ(rows[0].candidate.type, QStringLiteral("Sample texture"));
    EXPECT_EQ(rows[1].candidate.label, QStringLiteral("L99"));
    EXPECT_EQ(rows[79].candidate.label, QStringLiteral("L21"));

    // Without a scale the approximate area stays in square scene units.
    rows = area_fill_style_rows({filled_rect(0, 0, 30, 20, rgbf(200, 0, 0))}, kPage, 2.0, 0.0, nullptr);
    ASSERT_EQ(rows.size(), 1u);
    // At 2 scene units a point the rectangle measures 60 x 40 = 2400 square units, and a scale of
    // 0 leaves that number undivided.
    EXPECT_DOUBLE_EQ(rows[0].candidate.approx_m2, 30.0 * 20.0 * 4.0);
}

// ---- Route choice ---------------------------------------------------------------------------------

TEST(AreaRoutes, ChoiceByKinds)
{
    const auto style = [](const char* kind) {
        return AreaVectorStyle{Rgb{1, 2, 3}, {}, QString::fromLatin1(kind)};
    };
    // Type names match whatever their case. A fill beside a hatch takes the vector route, a sample
    // texture wins over a hatch, and an unknown type is handled like a fill.
    const std::vector<std::pair<std::vector<AreaVectorStyle>, AreaRoute>> cases{
        {{}, AreaRoute::Nothing},
        {{style("Fill")}, AreaRoute::VectorFills},
        {{style("Hatch"), style("HATCH")}, AreaRoute::RasterHatch},
        {{style("Fill"), style("Hatch")}, AreaRoute::VectorFills},
        {{style("Hatch"), style("sample TEXTURE")}, AreaRoute::SampleTexture},
        {{style("Other")}, AreaRoute::VectorFills},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(choose_area_route(cases[i].first), cases[i].second) << i;
}

// ---- The fill route -------------------------------------------------------------------------------

struct FallbackProbe
{
    // Keeps each request in order, so a test can check both how often the raster was asked and
    // what for.
    std::vector<RasterAreaRequest> asked;
    std::vector<PointList> answer;
    RasterAreaFallback hook()
    {
        // The hook holds a pointer to the probe, which has to outlive it and stay in place. The
        // answer is read at the time of each call, so a test can change it between two runs.
        return [this](const RasterAreaRequest& r) {
            asked.push_back(r);
            return answer;
        };
    }
};

// Four corners with the first not repeated at the end, the open form the route's own outlines
// have.
PointList square_outline(double x, double y, double s)
{
    return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
}

// The input keeps a pointer to the drawings, so the vector passed in must outlive it. No raster
// and no exclusion are set; tests that need them add them.
FillRouteInput red_input(const std::vector<PdfDrawing>& drawings, double pxpm = kPxpm)
{
    FillRouteInput in;
    in.drawings = &drawings;
    in.styles = {fill_style(Rgb{255, 0, 0})};
    in.mapping = kMapping;
    in.pxpm = pxpm;
    return in;
}

// n rectangles in a grid of 500-point cells (far apart), the first `small` of them 2 x 2 m, the
// rest 4 x 4 m, and the first `slender` of them 0.5 x 5 m.
std::vector<PdfDrawing> pieces(int n, int small, int slender = 0)
{
    std::vector<PdfDrawing> out;
    for (int i = 0; i < n; ++i) {
        // Cells are 600 points apart and no piece is wider than 400 or higher than 500. At least
        // 100 points stay free between neighbours, so none of them merge and each piece gives one
        // outline.
        const double x = 600.0 * (i % 15);
        const double y = 600.0 * (i / 15);
        // Slender is tested before small, so where the two counts overlap a piece comes out
        // slender.
        if (i < slender)
            out.push_back(filled_rect(x, y, 50, 500));
        else if (i < small)
            out.push_back(filled_rect(x, y, 200, 200));
        else
            out.push_back(filled_rect(x, y, 400, 400));
    }
    return out;
}

// Tries each check that can hand the vector fills over to the raster just inside and just outside
// its limits. The rows marked as not judged have too few shapes for the check to apply.
TEST(AreaFillRoute, ChecksHandOverToTheRaster)
{
    struct Case
    {
        const char* what;
        int n;
        int small;
        int slender;
        bool raster_finds;
        FillRouteDecision decision;
        std::size_t outlines;
        std::size_t asked;
    };
    // 53 small pieces of 81 are 65.4 %, 52 are 64.2 %, and the limit lies between; for slender
    // pieces it lies between 11 and 12 of 25. The cases of 80 and 81 that end as vector still ask
    // once, as they have more than 60 outlines. That question leaves the vector shapes standing
    // when the raster finds nothing, while small or slender pieces are given up even then.
    const std::vector<Case> cases{
        {"81 shapes, 53 small", 81, 53, 0, false, FillRouteDecision::ManySmallPieces, 0, 1},
        {"80 shapes, 53 small: not judged", 80, 53, 0, false, FillRouteDecision::Vector, 80, 1},
        {"81 shapes, 52 small", 81, 52, 0, false, FillRouteDecision::Vector, 81, 1},
        {"25 shapes, 12 slender", 25, 0, 12, false, FillRouteDecision::HatchLikePieces, 0, 1},
        {"24 shapes, 12 slender: not judged", 24, 0, 12, false, FillRouteDecision::Vector, 24, 0},
        {"25 shapes, 11 slender", 25, 0, 11, false, FillRouteDecision::Vector, 25, 0},
        {"61 outlines, raster finds", 61, 0, 0, true, FillRouteDecision::ManyOutlines, 1, 1},
        {"61 outlines, raster finds nothing", 61, 0, 0, false, FillRouteDecision::Vector, 61, 1},
        {"60 outlines", 60, 0, 0, true, FillRouteDecision::Vector, 60, 0},
    };
    for (const Case& c : cases) {
        const std::vector<PdfDrawing> drawings = pieces(c.n, c.small, c.slender);
        FallbackProbe probe;
        // A single square, so one outline in the result can come only from the raster and not from
        // the 61 pieces.
        if (c.raster_finds)
            probe.answer = {square_outline(0, 0, 300)};
        const AreaRouteResult r = area_route_outlines(red_input(drawings), probe.hook());
        // The raw shapes are counted before any check, so a hand-over leaves this number
        // unchanged.
        EXPECT_EQ(r.raw_shapes, c.n) << c.what;
        EXPECT_EQ(r.decision, c.decision) << c.what;
        EXPECT_EQ(r.outlines.size(), c.outlines) << c.what;
        EXPECT_EQ(probe.asked.size(), c.asked) << c.what;
        const bool vector = c.decision == FillRouteDecision::Vector;
        // The label follows the decision and not the outcome: a hand-over that found no outline
        // still carries the raster's label.
        EXPECT_EQ(r.undo_label, vector ? QStringLiteral("Auto Area vector fills")
                                       : QStringLiteral("Auto Area raster fill fallback"))
            << c.what;
        for (const RasterAreaRequest& q : probe.asked)
            EXPECT_EQ(q.kind, RasterAreaKind::FillFallback) << c.what;
    }
}

TEST(AreaFillRoute, OutlinesLargestFirstAndOpen)
{
    // The smaller piece is drawn first, so the order of the result cannot be that of the drawings.
    const std::vector<PdfDrawing> drawings{filled_rect(0, 0, 200, 200), filled_rect(1000, 0, 400, 300)};
    // An empty fallback is allowed: the vector route has to manage without one.
    const AreaRouteResult r = area_route_outlines(red_input(drawings), {});
    ASSERT_EQ(r.outlines.size(), 2u);
    // The sign of polygon_area depends on the direction of the outline, which this test leaves
    // open.
    EXPECT_NEAR(std::abs(polygon_area(r.outlines[0])), 120000.0, 1.0);
    EXPECT_NEAR(std::abs(polygon_area(r.outlines[1])), 40000.0, 1.0);
    for (const PointList& o : r.outlines) {
        ASSERT_GE(o.size(), 3u);
        EXPECT_FALSE(o.front().x == o.back().x && o.front().y == o.back().y);
    }
}

TEST(AreaFillRoute, MergeAcrossHairlineGaps)
{
    // The gaps lie on both sides of the 2-point limit: 1.9 still joins and 2.5 does not. A gap of
    // 0 covers pieces that share an edge.
    struct Case
    {
        double gap;
        std::size_t outlines;
    };
    // j is 1 cm (one point here): pieces closer than 2 cm join.
    for (const Case& c : {Case{0.0, 1}, Case{1.5, 1}, Case{1.9, 1}, Case{2.5, 2}, Case{10.0, 2}}) {
        const std::vector<PdfDrawing> drawings{filled_rect(0, 0, 200, 200),
                                               filled_rect(200 + c.gap, 0, 200, 200)};
        const AreaRouteResult r = area_route_outlines(red_input(drawings), {});
        ASSERT_EQ(r.outlines.size(), c.outlines) << c.gap;
        if (c.outlines == 1) {
            // Shrunk back: the merged outline spans the two pieces and the gap, no more.
            double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
            for (const Point& p : r.outlines[0]) {
                min_x = std::min(min_x, p.x);
                max_x = std::max(max_x, p.x);
                min_y = std::min(min_y, p.y);
                max_y = std::max(max_y, p.y);
            }
            // An outline still grown by 1 point would start at -1, well outside the tolerance of
            // 0.05. The far side must include the gap: with a gap of 1.5 it lies at 401.5.
            EXPECT_NEAR(min_x, 0.0, 0.05) << c.gap;
            EXPECT_NEAR(max_x, 400.0 + c.gap, 0.05) << c.gap;
            EXPECT_NEAR(max_y - min_y, 200.0, 0.05) << c.gap;
        }
    }
}

// Pieces join through a chain of neighbours wherever they stand in the drawing's order, and pieces
// apart stay apart.
TEST(AreaFillRoute, MergeFollowsChainsOfTouchingPieces)
{
    // Gives the smallest x and y, then the largest x and y, in that order; the checks below pick
    // them by index.
    const auto box = [](const PointList& outline) {
        double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
        for (const Point& p : outline) {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y);
        }
        return std::array<double, 4>{min_x, min_y, max_x, max_y};
    };
    // A row of four touching pieces given as first, last, far, third, second, and a far piece.
    const std::vector<PdfDrawing> drawings{filled_rect(0, 0, 200, 200), filled_rect(600, 0, 200, 200),
                                           filled_rect(2000, 2000, 200, 200), filled_rect(400, 0, 200, 200),
                                           filled_rect(200, 0, 200, 200)};
    const AreaRouteResult r = area_route_outlines(red_input(drawings), {});
    // The joined row covers 800 x 200 = 160000 square points and the far piece 40000. As the
    // largest comes first, index 0 is the row.
    ASSERT_EQ(r.outlines.size(), 2u);
    const std::array<double, 4> row = box(r.outlines[0]);
    const std::array<double, 4> far = box(r.outlines[1]);
    // The pieces at x = 0 and x = 600 touch nothing given before them. They become one row through
    // the pieces at 400 and 200, which come last, so groups already begun must be able to join.
    EXPECT_NEAR(row[0], 0.0, 0.05);
    EXPECT_NEAR(row[2], 800.0, 0.05);
    EXPECT_NEAR(row[3] - row[1], 200.0, 0.05);
    EXPECT_NEAR(far[2] - far[0], 200.0, 0.05);
    EXPECT_GT(far[0], row[2] + 100.0);
}

// Looks at the raw shapes before any merging or checking: which fills a style selects by colour
// and label, that a repeated polygon counts once, and what a missing scale does.
TEST(AreaFillRoute, ColourLabelsDuplicatesAndScale)
{
    // Black makes the colour distance easy to read: a style of (8, 0, 0) is exactly 8 away.
    const std::vector<PdfDrawing> black{filled_rect(0, 0, 200, 200, {0.0f, 0.0f, 0.0f})};
    struct Case
    {
        const char* what;
        std::vector<AreaVectorStyle> styles;
        int raw;
    };
    const std::vector<Case> cases{
        {"distance 8 matches", {fill_style(Rgb{8, 0, 0})}, 1},
        {"distance 9 does not", {fill_style(Rgb{9, 0, 0})}, 0},
        {"a hatch style plays no part",
         {AreaVectorStyle{Rgb{0, 0, 0}, {}, QStringLiteral("Hatch")}, fill_style(Rgb{100, 100, 100})},
         0},
    };
    // The hatch style in the last case is black like the fill, yet nothing is found. A Fill style
    // has to match, and the grey one is too far off.
    for (const Case& c : cases) {
        FillRouteInput in = red_input(black);
        in.styles = c.styles;
        EXPECT_EQ(static_cast<int>(fill_route_raw_shapes(in).size()), c.raw) << c.what;
    }

    // Two layers share one colour. With the label Rooms one polygon is left of the three drawings;
    // without a label both layers count and the repeated polygon still adds nothing, which gives
    // 2.
    const std::vector<PdfDrawing> layered{filled_rect(0, 0, 200, 200, {1, 0, 0}, QStringLiteral("Rooms")),
                                          filled_rect(1000, 0, 200, 200, {1, 0, 0}, QStringLiteral("Other")),
                                          // The same polygon again: counted once.
                                          filled_rect(0, 0, 200, 200, {1, 0, 0}, QStringLiteral("Rooms"))};
    FillRouteInput in = red_input(layered);
    in.styles = {fill_style(Rgb{255, 0, 0}, QStringLiteral("Rooms"))};
    EXPECT_EQ(fill_route_raw_shapes(in).size(), 1u);
    in.styles = {fill_style(Rgb{255, 0, 0})};
    EXPECT_EQ(fill_route_raw_shapes(in).size(), 2u);

    // Without a scale no piece is plausible: the raster is asked, and finds nothing either.
    FallbackProbe probe;
    // A scale of 0 leaves no piece to keep, even though the colour matches. The probe has no
    // answer set, so the one request comes back empty and so does the result.
    const AreaRouteResult r = area_route_outlines(red_input(layered, 0.0), probe.hook());
    EXPECT_EQ(r.raw_shapes, 0);
    EXPECT_EQ(r.decision, FillRouteDecision::NoRawShapes);
    EXPECT_TRUE(r.outlines.empty());
    EXPECT_EQ(probe.asked.size(), 1u);
}

// Measured areas are cut out of the fills before outlines are made. Covered are a piece cut in
// part, a piece covered whole, and a strip cut from both ends.
TEST(AreaFillRoute, ClipAgainstAnExistingArea)
{
    const std::vector<PdfDrawing> drawings{filled_rect(0, 0, 400, 400), filled_rect(1000, 0, 300, 300)};
    // Path, page and type have to match the call below for a measurement to be gathered into the
    // exclusion.
    Measurement existing;
    existing.pdf_path = QStringLiteral("a.pdf");
    existing.page_index = 0;
    existing.typ = QStringLiteral("Area");
    // Covers the left half of the first piece and all of the second.
    existing.points = {{-50, -50}, {200, -50}, {200, 450}, {-50, 450}};
    Measurement second = existing;
    second.points = {{990, -10}, {1310, -10}, {1310, 310}, {990, 310}};
    const std::optional<Shape> exclusion =
        auto_area_existing_exclusion_shape({existing, second}, QStringLiteral("a.pdf"), 0, kPxpm);
    ASSERT_TRUE(exclusion.has_value());
    FillRouteInput in = red_input(drawings);
    // The input points at the shape held by the optional, which must therefore live until the
    // route has run.
    in.exclusion = &*exclusion;
    const AreaRouteResult r = area_route_outlines(in, {});
    ASSERT_EQ(r.outlines.size(), 1u);
    // The margin of 2 units around the measured area is left out too.
    EXPECT_NEAR(std::abs(polygon_area(r.outlines[0])), (400.0 - 202.0) * 400.0, 5.0);
    // The cut lies at 200 + 2 = 202; the bound of 201.9 leaves a tenth of a point for rounding.
    for (const Point& p : r.outlines[0])
        EXPECT_GE(p.x, 201.9);

    // Everything covered: nothing left, and the raster is asked.
    FallbackProbe probe;
    const std::vector<PdfDrawing> only_second{filled_rect(1000, 0, 300, 300)};
    FillRouteInput covered = red_input(only_second);
    covered.exclusion = &*exclusion;
    const AreaRouteResult none = area_route_outlines(covered, probe.hook());
    // The decision differs from having no raw shapes: here the fill was found, and nothing of it
    // remained after the cut.
    EXPECT_EQ(none.decision, FillRouteDecision::NoCandidates);
    EXPECT_EQ(probe.asked.size(), 1u);

    // One piece cut by two measured areas at once, beside one far away: the middle stays.
    Measurement left = existing;
    left.points = {{-50, -50}, {100, -50}, {100, 250}, {-50, 250}};
    Measurement right = existing;
    right.points = {{500, -50}, {650, -50}, {650, 250}, {500, 250}};
    // Stands between the other two in the list but far from the strip. It must not change the cut,
    // nor keep the area after it from being applied.
    Measurement far = existing;
    far.points = {{3000, 3000}, {3100, 3000}, {3100, 3100}, {3000, 3100}};
    const std::optional<Shape> both =
        auto_area_existing_exclusion_shape({left, far, right}, QStringLiteral("a.pdf"), 0, kPxpm);
    ASSERT_TRUE(both.has_value());
    const std::vector<PdfDrawing> strip{filled_rect(0, 0, 600, 200)};
    FillRouteInput cut = red_input(strip);
    cut.exclusion = &*both;
    const AreaRouteResult middle = area_route_outlines(cut, {});
    ASSERT_EQ(middle.outlines.size(), 1u);
    // The strip runs from 0 to 600. The areas end at 100 and begin at 500, and with 2 units of
    // margin the part from 102 to 498 remains, 396 x 200 square units.
    EXPECT_NEAR(std::abs(polygon_area(middle.outlines[0])), (498.0 - 102.0) * 200.0, 5.0);
    for (const Point& p : middle.outlines[0]) {
        EXPECT_GE(p.x, 101.9);
        EXPECT_LE(p.x, 498.1);
    }
}

// Compares the area claimed by the vector shapes with the pixels of that colour on the page
// raster. Claiming far more than is visible brings in the raster, whose answer counts only if it
// finds something.
TEST(AreaFillRoute, RasterCrossCheck)
{
    // The page raster shows a 100 x 100 patch of the red; the vector shapes claim 300 x 300.
    QImage raster(1000, 1000, QImage::Format_RGB888);
    raster.fill(Qt::white);
    // The patch is 5, 10 and 10 off the style's red per channel, so the count has to accept near
    // colours and not just the exact one.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            raster.setPixelColor(x, y, QColor(250, 10, 10));
    // The page is as large as the raster, so one pixel stands for one square scene unit and the
    // two areas compare directly.
    const PageMapping small_page{PdfRect{0, 0, 1000, 1000}, 1.0, 0};
    EXPECT_NEAR(*visible_fill_pixels(raster, {fill_style(Rgb{255, 0, 0})}, 1000, 1000), 10000.0, 0.5);
    // A raster at half the page's size stands for four scene units a pixel.
    EXPECT_NEAR(*visible_fill_pixels(raster, {fill_style(Rgb{255, 0, 0})}, 2000, 2000), 40000.0, 0.5);

    // 300 x 300 = 90000 square units against 10000 visible pixels is nine times as much, far
    // beyond the limit of 1.75.
    const std::vector<PdfDrawing> drawings{filled_rect(0, 0, 300, 300)};
    FillRouteInput in = red_input(drawings);
    in.mapping = small_page;
    in.raster = &raster;
    FallbackProbe probe;
    probe.answer = {square_outline(0, 0, 100)};
    AreaRouteResult r = area_route_outlines(in, probe.hook());
    EXPECT_EQ(r.decision, FillRouteDecision::CrossCheck);
    ASSERT_EQ(r.outlines.size(), 1u);
    // The raster finding nothing: the vector shapes stand.
    probe.answer.clear();
    // The same input as before, but the hook now returns the cleared answer, so the decision goes
    // back to the vector shapes.
    r = area_route_outlines(in, probe.hook());
    EXPECT_EQ(r.decision, FillRouteDecision::Vector);
    EXPECT_EQ(r.outlines.size(), 1u);
    // 1.75 times the visible pixels or less passes the check without asking.
    const std::vector<PdfDrawing> fitting{filled_rect(0, 0, 130, 130)};
    // 130 x 130 = 16900 square units is 1.69 times the visible 10000, just under the limit.
    FillRouteInput fit = red_input(fitting);
    fit.mapping = small_page;
    fit.raster = &raster;
    FallbackProbe quiet;
    EXPECT_EQ(area_route_outlines(fit, quiet.hook()).decision, FillRouteDecision::Vector);
    EXPECT_TRUE(quiet.asked.empty());
}

// Sample texture and hatch styles go straight to the raster, each with its own request kind and
// undo label.
TEST(AreaFillRoute, RasterRoutesAskedWithTheirKind)
{
    const std::vector<PdfDrawing> drawings{filled_rect(0, 0, 300, 300)};
    struct Case
    {
        std::vector<AreaVectorStyle> styles;
        RasterAreaKind kind;
        const char* label;
    };
    // The first case also has a fill style matching the red rectangle, so the vector route would
    // have found something. The texture has to win all the same.
    const std::vector<Case> cases{
        {{AreaVectorStyle{Rgb{1, 1, 1}, {}, QStringLiteral("Sample texture")}, fill_style(Rgb{255, 0, 0})},
         RasterAreaKind::SampleTexture,
         "Auto Area sample texture"},
        {{AreaVectorStyle{Rgb{1, 1, 1}, {}, QStringLiteral("Hatch")}},
         RasterAreaKind::Hatch,
         "Auto Area hatch pattern"},
    };
    for (const Case& c : cases) {
        FillRouteInput in = red_input(drawings);
        in.styles = c.styles;
        FallbackProbe probe;
        probe.answer = {square_outline(0, 0, 100), square_outline(500, 0, 100)};
        const AreaRouteResult r = area_route_outlines(in, probe.hook());
        ASSERT_EQ(probe.asked.size(), 1u) << c.label;
        EXPECT_EQ(probe.asked[0].kind, c.kind) << c.label;
        // Every chosen style goes along with the request, the fill beside the texture included.
        EXPECT_EQ(probe.asked[0].styles.size(), c.styles.size()) << c.label;
        EXPECT_EQ(r.outlines.size(), 2u) << c.label;
        EXPECT_EQ(r.undo_label, QString::fromLatin1(c.label));
        // Zero raw shapes shows that the vector fills were not gathered at all on these routes.
        EXPECT_EQ(r.raw_shapes, 0) << c.label;
    }
}

// Broken fills must not spoil the result for a sound one on the same page. How many outlines the
// broken ones leave is not fixed, so the count has just a lower bound.
TEST(AreaFillRoute, UnreadableAndCrossingFills)
{
    // A fill with a point that is no number, a bow-tie, and a sound room.
    PdfDrawing nan_fill;
    nan_fill.kind = PdfDrawing::Kind::Fill;
    nan_fill.color = {1.0f, 0.0f, 0.0f};
    const auto line = [](PdfDrawing& d, PdfPoint a, PdfPoint b) {
        PathItem l;
        l.op = PathOp::Line;
        l.points[0] = a;
        l.points[1] = b;
        d.items.push_back(l);
    };
    const double nan = std::nan("");
    line(nan_fill, {0, 0}, {300, 0});
    // The bad value is the x of one corner, shared by this line and the next. The bounds set below
    // stay finite, so they give no hint of it.
    line(nan_fill, {300, 0}, {nan, 300});
    line(nan_fill, {nan, 300}, {0, 300});
    line(nan_fill, {0, 300}, {0, 0});
    nan_fill.bounds = PdfRect{0, 0, 300, 300};
    // Copies kind and colour from the fill above, so the items have to be cleared and the bounds
    // set anew.
    PdfDrawing bow = nan_fill;
    bow.items.clear();
    // The two diagonals cross at (1200, 200), which makes two triangles of 40000 square points
    // each. Both are smaller than the sound room.
    line(bow, {1000, 0}, {1400, 400});
    line(bow, {1400, 400}, {1400, 0});
    line(bow, {1400, 0}, {1000, 400});
    line(bow, {1000, 400}, {1000, 0});
    bow.bounds = PdfRect{1000, 0, 1400, 400};
    const std::vector<PdfDrawing> drawings{nan_fill, bow, filled_rect(2000, 0, 300, 300)};
    const AreaRouteResult r = area_route_outlines(red_input(drawings), {});
    // The sound room is always there; nothing that is not a number reaches an outline.
    ASSERT_GE(r.outlines.size(), 1u);
    for (const PointList& o : r.outlines)
        for (const Point& p : o) {
            EXPECT_TRUE(std::isfinite(p.x));
            EXPECT_TRUE(std::isfinite(p.y));
        }
    // The room is 300 x 300 = 90000 square points, more than the whole bow-tie, and so is expected
    // at the front of the list.
    EXPECT_NEAR(std::abs(polygon_area(r.outlines.front())), 90000.0, 1.0);
}
} // namespace
} // namespace kelvoran
