// Auto Vector's page-side work for lines and counts: the drawing record's dashes and layers as a
// real PDF gives them, the sample's colour profile, drawings cut to a sample, line styles and the
// paths of the page in chosen styles, symbol signatures, crowded text cells and symbol matches.

#include "kelvoran/auto/auto_vector.h"

#include "kelvoran/pdf/pdf_engine.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>

namespace kelvoran {
namespace {

// A stroke of straight lines through the points, in page space.
PdfDrawing stroke(const std::vector<PdfPoint>& points, std::array<float, 3> color = {0.0f, 0.0f, 1.0f},
                  float width = 0.5f, QString dashes = {}, QString layer = {}, float alpha = 1.0f)
{
    PdfDrawing d;
    d.kind = PdfDrawing::Kind::Stroke;
    d.color = color;
    d.alpha = alpha;
    d.line_width = width;
    d.dashes = dashes;
    d.dashed = !dashes.isEmpty();
    d.layer = layer;
    PdfRect b{points[0].x, points[0].y, points[0].x, points[0].y};
    PathItem move;
    move.op = PathOp::Move;
    move.points[0] = points[0];
    d.items.push_back(move);
    for (std::size_t i = 1; i < points.size(); ++i) {
        PathItem line;
        line.op = PathOp::Line;
        line.points[0] = points[i - 1];
        line.points[1] = points[i];
        d.items.push_back(line);
        b = PdfRect{std::min(b.x0, points[i].x), std::min(b.y0, points[i].y), std::max(b.x1, points[i].x),
                    std::max(b.y1, points[i].y)};
    }
    d.bounds = b;
    return d;
}

// A filled square of side s at (x, y).
PdfDrawing filled_square(double x, double y, double s, std::array<float, 3> color = {1.0f, 0.0f, 0.0f})
{
    PdfDrawing d;
    d.kind = PdfDrawing::Kind::Fill;
    d.color = color;
    PathItem r;
    r.op = PathOp::Rect;
    r.rect = PdfRect{x, y, x + s, y + s};
    d.items.push_back(r);
    d.bounds = r.rect;
    return d;
}

const PdfRect kPage{0, 0, 1000, 1000};
// One PDF point is one scene unit and 100 scene units a metre: a point is a centimetre.
const PageMapping kMapping{kPage, 1.0, 0};
constexpr double kPxpm = 100.0;

TEST(AutoVectorRecord, DashesAndLayersFromThePdf)
{
    PdfPageSpec page;
    page.layers = {QByteArray("Walls"), QByteArray(10000, 'x')};
    page.content = "1 0 0 RG 2 w [6 3] 0 d 10 10 m 100 10 l S "
                   "/OC /OC0 BDC [] 0 d 0 0 1 RG 10 50 m 100 50 l S EMC "
                   "/OC /OC1 BDC 10 60 m 100 60 l S EMC "
                   "0 1 0 rg 10 100 50 50 re f";
    const PageDrawings drawn = PdfDocument::open(write_simple_pdf({page})).drawings(0);
    ASSERT_EQ(drawn.drawings.size(), 4u);
    EXPECT_EQ(drawn.drawings[0].dashes, QStringLiteral("[6 3] 0"));
    EXPECT_TRUE(drawn.drawings[0].dashed);
    EXPECT_EQ(drawn.drawings[0].layer, QString());
    EXPECT_EQ(drawn.drawings[1].dashes, QString());
    EXPECT_EQ(drawn.drawings[1].layer, QStringLiteral("Walls"));
    // A name of 10,000 characters is kept short.
    EXPECT_EQ(drawn.drawings[2].layer.size(), kMaxLayerLabelLength);
    EXPECT_TRUE(drawn.drawings[2].layer.endsWith(QStringLiteral("...")));
    EXPECT_EQ(drawn.drawings[3].kind, PdfDrawing::Kind::Fill);
    EXPECT_EQ(drawn.drawings[3].layer, QString());
}

// Each stroke's dash text follows its own pattern, whatever the pattern of the stroke before; strokes of
// one pattern in a row share one text.
TEST(AutoVectorRecord, DashTextsOfStrokesInARow)
{
    const std::vector<std::pair<QByteArray, QString>> strokes = {
        {"[6 3] 0 d", QStringLiteral("[6 3] 0")},     {"[6 3] 0 d", QStringLiteral("[6 3] 0")},
        {"[6 3] 2 d", QStringLiteral("[6 3] 2")},     {"[6 3 1 3] 0 d", QStringLiteral("[6 3 1 3] 0")},
        {"[6 3] 0 d", QStringLiteral("[6 3] 0")},     {"[] 0 d", QString()},
        {"[6 3] 0 d", QStringLiteral("[6 3] 0")},     {"[6.5 3] 0 d", QStringLiteral("[6.5 3] 0")},
        {"[6.5 3] 0 d", QStringLiteral("[6.5 3] 0")}, {"[6] 0 d", QStringLiteral("[6] 0")},
    };
    PdfPageSpec page;
    for (std::size_t i = 0; i < strokes.size(); ++i)
        page.content += strokes[i].first + " 10 " + QByteArray::number(10 + 10 * int(i)) + " m 100 " +
                        QByteArray::number(10 + 10 * int(i)) + " l S ";
    const PageDrawings drawn = PdfDocument::open(write_simple_pdf({page})).drawings(0);
    ASSERT_EQ(drawn.drawings.size(), strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        EXPECT_EQ(drawn.drawings[i].dashes, strokes[i].second) << i;
        EXPECT_EQ(drawn.drawings[i].dashed, !strokes[i].second.isEmpty()) << i;
        ASSERT_EQ(drawn.drawings[i].items.size(), 2u) << i;
        EXPECT_EQ(drawn.drawings[i].items[1].op, PathOp::Line) << i;
        EXPECT_DOUBLE_EQ(drawn.drawings[i].items[1].points[1].x, 100.0) << i;
    }
    EXPECT_TRUE(drawn.drawings[1].dashes.isSharedWith(drawn.drawings[0].dashes));
    EXPECT_TRUE(drawn.drawings[8].dashes.isSharedWith(drawn.drawings[7].dashes));
}

TEST(AutoVectorRecord, OneRecordForAFillAndStrokeOfOnePath)
{
    PdfPageSpec page;
    page.content = "1 0 0 rg 0 0 1 RG 2 w 10 10 50 50 re B "
                   "0 1 0 rg 100 100 m 150 100 l 150 150 l h b "
                   // A fill and a stroke of their own, of different paths: two records.
                   "0 0 0 rg 200 200 20 20 re f 300 300 m 340 300 l S";
    const PageDrawings drawn = PdfDocument::open(write_simple_pdf({page})).drawings(0);
    ASSERT_EQ(drawn.drawings.size(), 4u);
    const PdfDrawing& both = drawn.drawings[0];
    EXPECT_EQ(both.kind, PdfDrawing::Kind::Fill);
    EXPECT_TRUE(drawing_has_fill(both));
    EXPECT_TRUE(drawing_has_stroke(both));
    EXPECT_FLOAT_EQ(both.color[0], 1.0f);
    EXPECT_FLOAT_EQ(drawing_stroke_rgb(both)[2], 1.0f);
    EXPECT_FLOAT_EQ(drawing_stroke_opacity(both), 1.0f);
    EXPECT_FLOAT_EQ(both.line_width, 2.0f);
    // The bounds reach as far as the stroke does.
    EXPECT_GE(both.bounds.width(), 52.0 - 0.01);
    EXPECT_LE(both.bounds.x0, 9.0 + 0.01);
    EXPECT_TRUE(drawn.drawings[1].also_stroked);
    EXPECT_FALSE(drawing_has_stroke(drawn.drawings[2]));
    EXPECT_EQ(drawn.drawings[3].kind, PdfDrawing::Kind::Stroke);
    EXPECT_FALSE(drawing_has_fill(drawn.drawings[3]));

    // The symbol signature names both colours and the stroke's width; moves and closes are no
    // operators of it.
    constexpr double kPxpmPoints = 100.0;
    const std::optional<QString> sig = count_signature(both, 1.0, kPxpmPoints);
    ASSERT_TRUE(sig);
    // Sized by the path itself (50 points, half a metre), not by the stroke's reach past it.
    EXPECT_EQ(*sig, QStringLiteral("255,0,0|0,0,255|200|5|5|re"));
    const std::optional<QString> closed = count_signature(drawn.drawings[1], 1.0, kPxpmPoints);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->endsWith(QStringLiteral("|ll"))) << closed->toStdString();
    // The stroke of a filled record is a line style of its own.
    const std::vector<LineStyleRow> rows = line_style_rows({both}, PdfRect{0, 0, 612, 792}, 1.0, kPxpmPoints);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].style.color, (Rgb{0, 0, 255}));
    EXPECT_TRUE(drawing_matches_line_style(both, rows[0].style));
}

TEST(AutoVectorSample, QuantiseAndSkipPixels)
{
    const std::pair<int, int> channels[] = {{8, 0}, {24, 32}, {248, 255}, {255, 255},
                                            {0, 0}, {40, 32}, {56, 64}};
    for (const auto& [in, out] : channels)
        EXPECT_EQ(quantise_channel(in), out) << in;

    // Near white, near black and light grey pixels are left out; (30, 30, 30) is counted.
    const struct
    {
        QColor pixel;
        bool counted;
    } pixels[] = {
        {QColor(250, 250, 250), false}, {QColor(20, 20, 20), false}, {QColor(230, 231, 236), false},
        {QColor(30, 30, 30), true},     {QColor(8, 24, 248), true},
    };
    for (const auto& p : pixels) {
        QImage image(10, 10, QImage::Format_RGB888);
        image.fill(p.pixel);
        const std::optional<SampleProfile> profile = sample_profile_from_pixels(image);
        EXPECT_EQ(profile.has_value(), p.counted) << p.pixel.name().toStdString();
    }
    QImage blue(10, 10, QImage::Format_RGB888);
    blue.fill(QColor(8, 24, 248));
    const SampleProfile one = *sample_profile_from_pixels(blue);
    ASSERT_EQ(one.colors.size(), 1u);
    EXPECT_EQ(one.colors[0].first, (Rgb{0, 32, 255}));
    EXPECT_DOUBLE_EQ(one.colors[0].second, 1.0);
}

TEST(AutoVectorSample, ProfileOrderThinningAndZoomCap)
{
    // 100,000 pixels are counted whole, 160,000 at every second pixel.
    QImage small(400, 250, QImage::Format_RGB888);
    small.fill(QColor(200, 100, 0));
    EXPECT_EQ(sample_profile_from_pixels(small)->total, 100000);
    QImage large(400, 400, QImage::Format_RGB888);
    large.fill(QColor(200, 100, 0));
    EXPECT_EQ(sample_profile_from_pixels(large)->total, 80000);

    // Most frequent first; a colour under a quarter of a percent is dropped.
    QImage mixed(100, 100, QImage::Format_RGB888);
    mixed.fill(QColor(0, 128, 0));
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 30; ++y)
            mixed.setPixelColor(x, y, QColor(128, 0, 0));
    mixed.setPixelColor(99, 99, QColor(0, 0, 128));
    const SampleProfile p = *sample_profile_from_pixels(mixed);
    ASSERT_EQ(p.colors.size(), 2u);
    EXPECT_EQ(p.colors[0].first, (Rgb{0, 128, 0}));
    EXPECT_EQ(p.colors[1].first, (Rgb{128, 0, 0}));
    EXPECT_DOUBLE_EQ(p.colors[1].second, 0.3);

    // A small sample renders at the scene zoom within 1 to 2.5; one over a whole page is held
    // under the pixel cap.
    EXPECT_DOUBLE_EQ(profile_render_zoom(150.0 / 72.0, PdfRect{0, 0, 50, 50}), 150.0 / 72.0);
    EXPECT_DOUBLE_EQ(profile_render_zoom(4.0, PdfRect{0, 0, 50, 50}), 2.5);
    EXPECT_DOUBLE_EQ(profile_render_zoom(0.0, PdfRect{0, 0, 50, 50}), 1.0);
    const double page_zoom = profile_render_zoom(150.0 / 72.0, PdfRect{0, 0, 2384, 1684});
    EXPECT_LE(2384 * 1684 * page_zoom * page_zoom, kProfileRenderPixelCap + 1.0);
    // Every side of the render is rounded out to whole pixels, at most two more than its span: even
    // a sample two points wide and a page tall stays under the cap.
    for (const PdfRect& rect : {PdfRect{0, 0, 2384, 1684}, PdfRect{0, 0, 2, 197106}, PdfRect{0, 0, 197106, 2},
                                PdfRect{0.3, 0.7, 0.8, 1e6}, PdfRect{0, 0, 400, 400}}) {
        const double zoom = profile_render_zoom(150.0 / 72.0, rect);
        const double pixels =
            (std::ceil(rect.width() * zoom) + 1.0) * (std::ceil(rect.height() * zoom) + 1.0);
        EXPECT_GT(zoom, 0.0);
        EXPECT_LE(pixels, kProfileRenderPixelCap) << rect.width() << " x " << rect.height();
    }
}

TEST(AutoVectorSample, DrawingsClippedToTheSample)
{
    const PdfRect sample{0, 0, 100, 100};
    // Two lines, one inside the sample and one far away: only the inside one stays.
    PdfDrawing two = stroke({{10, 10}, {50, 10}});
    PathItem far_move;
    far_move.op = PathOp::Move;
    far_move.points[0] = {500, 500};
    PathItem far_line;
    far_line.op = PathOp::Line;
    far_line.points[0] = {500, 500};
    far_line.points[1] = {900, 500};
    two.items.push_back(far_move);
    two.items.push_back(far_line);
    two.bounds = PdfRect{10, 10, 900, 500};
    const std::optional<PdfDrawing> cut = drawing_clipped_to_rect(two, sample);
    ASSERT_TRUE(cut);
    const std::vector<PdfPath> paths = extract_linear_paths(*cut);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_DOUBLE_EQ(paths[0].back().x, 50.0);
    EXPECT_LT(cut->bounds.x1, 51.0);

    // Bounds over the sample but every item outside it: dropped.
    PdfDrawing around = stroke({{-50, -50}, {-10, -50}});
    around.bounds = PdfRect{-50, -50, 200, 200};
    EXPECT_FALSE(drawing_clipped_to_rect(around, sample));
    // Bounds over the sample and no path items: kept whole.
    PdfDrawing empty;
    empty.bounds = PdfRect{50, 50, 60, 60};
    EXPECT_TRUE(drawing_clipped_to_rect(empty, sample));
    // Wholly outside, or bounds that are no numbers: dropped.
    EXPECT_FALSE(drawing_clipped_to_rect(stroke({{200, 200}, {300, 200}}), sample));
    PdfDrawing broken = stroke({{10, 10}, {50, 10}});
    broken.bounds.x0 = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(drawing_clipped_to_rect(broken, sample));
    EXPECT_EQ(drawings_clipped_to_rect({two, around, empty}, sample).size(), 2u);
}

TEST(AutoVectorLines, StyleRowsKeysOpacityAndFloor)
{
    const std::array<float, 3> brown{0.6f, 0.4f, 0.2f};
    std::vector<PdfDrawing> sample = {
        // Widths 0.504 and 0.496 share the key 50; 0.494 and 0.506 are 49 and 51.
        stroke({{0, 0}, {30, 0}}, brown, 0.504f),
        stroke({{0, 10}, {30, 10}}, brown, 0.496f),
        stroke({{0, 20}, {30, 20}}, brown, 0.494f),
        stroke({{0, 30}, {30, 30}}, brown, 0.506f),
        // Opacities: 0.1 and 0 take no part, 0.15 does.
        stroke({{0, 40}, {90, 40}}, {1, 0, 0}, 1.0f, {}, {}, 0.1f),
        stroke({{0, 50}, {90, 50}}, {1, 0, 0}, 1.0f, {}, {}, 0.0f),
        stroke({{0, 60}, {40, 60}}, {0, 1, 0}, 1.0f, {}, {}, 0.15f),
        // Exactly 0.2 m (20 points) is not offered.
        stroke({{0, 70}, {20, 70}}, {0, 0, 1}, 2.0f),
        // Dashes and layers make styles of their own.
        stroke({{0, 80}, {50, 80}}, brown, 0.5f, QStringLiteral("[6 3] 0"), QStringLiteral("A-WALL")),
        filled_square(0, 90, 30),
    };
    const std::vector<LineStyleRow> rows = line_style_rows(sample, kPage, 1.0, kPxpm);
    ASSERT_EQ(rows.size(), 5u);
    // Longest first: the shared key 50 holds 0.6 m over two drawings.
    EXPECT_EQ(rows[0].style.color, (Rgb{153, 102, 51}));
    EXPECT_EQ(rows[0].draws, 2);
    EXPECT_NEAR(rows[0].length_m, 0.6, 1e-9);
    EXPECT_FLOAT_EQ(float(rows[0].style.width), 0.504f);
    EXPECT_EQ(rows[1].style.dashes, QStringLiteral("[6 3] 0"));
    EXPECT_EQ(rows[1].style.label, QStringLiteral("A-WALL"));
    EXPECT_EQ(rows[1].labels, std::set<QString>{QStringLiteral("A-WALL")});
    EXPECT_EQ(rows[2].style.color, (Rgb{0, 255, 0}));
    EXPECT_EQ(rows[3].draws, 1);
    EXPECT_EQ(rows[4].draws, 1);
    EXPECT_NE(line_width_key(rows[3].style.width), line_width_key(rows[4].style.width));
    // The width key takes halves to even.
    EXPECT_EQ(line_width_key(0.125), 12);
    EXPECT_EQ(line_width_key(0.375), 38);
}

TEST(AutoVectorLines, StyleRowsGatherAStyleThatComesBackAfterOthers)
{
    const std::array<float, 3> brown{0.6f, 0.4f, 0.2f};
    // The brown drawings make one row however the others come between them.
    const std::vector<PdfDrawing> sample = {
        stroke({{0, 0}, {30, 0}}, brown),
        stroke({{0, 10}, {40, 10}}),
        stroke({{0, 20}, {30, 20}}, brown),
        stroke({{0, 30}, {50, 30}}, brown, 0.5f, QStringLiteral("[6 3] 0")),
        stroke({{0, 40}, {60, 40}}, brown, 0.5f, {}, QStringLiteral("A-WALL")),
        stroke({{0, 50}, {30, 50}}, brown),
    };
    const std::vector<LineStyleRow> rows = line_style_rows(sample, kPage, 1.0, kPxpm);
    ASSERT_EQ(rows.size(), 4u);
    // Longest first: brown 0.9 m over three drawings, the layer's 0.6 m, the dashed 0.5 m, blue 0.4 m.
    EXPECT_EQ(rows[0].draws, 3);
    EXPECT_NEAR(rows[0].length_m, 0.9, 1e-9);
    EXPECT_TRUE(rows[0].style.dashes.isEmpty());
    EXPECT_TRUE(rows[0].style.label.isEmpty());
    EXPECT_EQ(rows[1].style.label, QStringLiteral("A-WALL"));
    EXPECT_EQ(rows[1].draws, 1);
    EXPECT_EQ(rows[2].style.dashes, QStringLiteral("[6 3] 0"));
    EXPECT_EQ(rows[2].draws, 1);
    EXPECT_EQ(rows[3].style.color, (Rgb{0, 0, 255}));
    EXPECT_EQ(rows[3].draws, 1);
}

TEST(AutoVectorLines, StyleMatching)
{
    const LineStyle style{Rgb{0, 0, 255}, 0.5, {}, {}};
    const struct
    {
        float width;
        bool match;
    } widths[] = {{0.44f, true}, {0.56f, true}, {0.43f, false}, {0.57f, false}};
    for (const auto& w : widths)
        EXPECT_EQ(drawing_matches_line_style(stroke({{0, 0}, {1, 0}}, {0, 0, 1}, w.width), style), w.match)
            << w.width;
    const LineStyle thin{Rgb{0, 0, 255}, 0.1, {}, {}};
    EXPECT_TRUE(drawing_matches_line_style(stroke({{0, 0}, {1, 0}}, {0, 0, 1}, 0.05f), thin));
    EXPECT_TRUE(drawing_matches_line_style(stroke({{0, 0}, {1, 0}}, {0, 0, 1}, 0.15f), thin));
    EXPECT_FALSE(drawing_matches_line_style(stroke({{0, 0}, {1, 0}}, {0, 0, 1}, 0.16f), thin));
    // Colour within 8 of the style.
    EXPECT_TRUE(drawing_matches_line_style(stroke({{0, 0}, {1, 0}}, {0.02f, 0.0f, 1.0f}), style));
    EXPECT_FALSE(drawing_matches_line_style(stroke({{0, 0}, {1, 0}}, {0.04f, 0.0f, 1.0f}), style));
    // An empty label matches every layer; a label only its own. Dashes must agree.
    EXPECT_TRUE(drawing_matches_line_style(stroke({{0, 0}, {1, 0}}, {0, 0, 1}, 0.5f, {}, QStringLiteral("X")),
                                           style));
    const LineStyle on_layer{Rgb{0, 0, 255}, 0.5, {}, QStringLiteral("X")};
    EXPECT_FALSE(drawing_matches_line_style(
        stroke({{0, 0}, {1, 0}}, {0, 0, 1}, 0.5f, {}, QStringLiteral("Y")), on_layer));
    EXPECT_FALSE(drawing_matches_line_style(
        stroke({{0, 0}, {1, 0}}, {0, 0, 1}, 0.5f, QStringLiteral("[2] 0")), style));
    // A fill of the same colour is no line.
    EXPECT_FALSE(drawing_matches_line_style(filled_square(0, 0, 10, {0, 0, 1}), style));
}

TEST(AutoVectorLines, PagePathsLongestFirstWithTheFloor)
{
    const LineStyle style{Rgb{0, 0, 255}, 0.5, {}, {}};
    const std::vector<PdfDrawing> page = {
        stroke({{0, 0}, {20, 0}}),               // exactly 0.2 m: made
        stroke({{0, 10}, {19, 10}}),             // shorter: dropped
        stroke({{0, 20}, {100, 20}, {100, 60}}), // 1.4 m
        stroke({{0, 30}, {50, 30}}, {1, 0, 0}),  // another colour
        stroke({{2000, 0}, {2100, 0}}),          // off the page
    };
    const std::vector<PointList> paths = line_paths_for_styles(page, {style}, kPage, kMapping, kPxpm);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_DOUBLE_EQ(polyline_length(paths[0]), 140.0);
    EXPECT_DOUBLE_EQ(polyline_length(paths[1]), 20.0);
    EXPECT_TRUE(line_paths_for_styles(page, {}, kPage, kMapping, kPxpm).empty());
}

TEST(AutoVectorLines, PointsOnTheDrawnLinesOfATurnedOffsetPage)
{
    // /Rotate 90 and a media box away from the origin: the user-space point (ux, uy) shows at
    // (uy - 200, ux - 100) points from the turned page's corner.
    PdfPageSpec spec;
    spec.media_box = PdfRect{100, 200, 712, 992};
    spec.rotate = 90;
    spec.content = "0 0 1 RG 0.5 w 150 250 m 350 250 l S";
    const PdfDocument doc = PdfDocument::open(write_simple_pdf({spec}));
    const PageDrawings drawn = doc.drawings(0);
    const double zoom = 150.0 / 72.0;
    const PageMapping mapping{doc.page_bounds(0), zoom, 0};
    const std::vector<PointList> paths = line_paths_for_styles(
        drawn.drawings, {LineStyle{Rgb{0, 0, 255}, 0.5, {}, {}}}, doc.page_bounds(0), mapping, 10.0);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths[0].size(), 2u);
    EXPECT_NEAR(paths[0][0].x, 50.0 * zoom, 1e-6);
    EXPECT_NEAR(paths[0][0].y, 50.0 * zoom, 1e-6);
    EXPECT_NEAR(paths[0][1].x, 50.0 * zoom, 1e-6);
    EXPECT_NEAR(paths[0][1].y, 250.0 * zoom, 1e-6);
}

TEST(AutoVectorLines, BatchNotes)
{
    EXPECT_EQ(linear_batch_note(1, 120, 250), QStringLiteral("Auto Vector linear (1-120)"));
    EXPECT_EQ(linear_batch_note(121, 240, 250), QStringLiteral("Auto Vector linear (121-240)"));
    EXPECT_EQ(linear_batch_note(241, 250, 250), QStringLiteral("Auto Vector linear (241-250)"));
    EXPECT_EQ(linear_batch_note(1, 120, 120), QStringLiteral("Auto Vector linear"));
}

TEST(AutoVectorCounts, Signatures)
{
    // One point is a centimetre: sides in metres are points / 100.
    const struct
    {
        const char* what;
        PdfDrawing drawing;
        bool has;
    } cases[] = {
        {"filled 0.3 m square", filled_square(0, 0, 30), true},
        {"3 cm side", filled_square(0, 0, 3), false},
        {"1.2 m side", filled_square(0, 0, 120), false},
        {"two lines, no fill", stroke({{0, 0}, {30, 0}, {30, 30}}), false},
        {"three lines", stroke({{0, 0}, {30, 0}, {30, 30}, {0, 30}}), true},
        {"0.2 by 0.05 m", stroke({{0, 0}, {20, 0}, {20, 5}, {0, 5}}), false},
        {"faint",
         [] {
             PdfDrawing d = filled_square(0, 0, 30);
             d.alpha = 0.1f;
             return d;
         }(),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(count_signature(c.drawing, 1.0, kPxpm).has_value(), c.has) << c.what;
    // Widths 0.25 and 0.35 differ; the same shape elsewhere matches.
    const PdfDrawing a = stroke({{0, 0}, {30, 0}, {30, 30}, {0, 30}}, {0, 0, 0}, 0.25f);
    const PdfDrawing b = stroke({{0, 0}, {30, 0}, {30, 30}, {0, 30}}, {0, 0, 0}, 0.35f);
    const PdfDrawing moved = stroke({{500, 500}, {530, 500}, {530, 530}, {500, 530}}, {0, 0, 0}, 0.25f);
    EXPECT_NE(*count_signature(a, 1.0, kPxpm), *count_signature(b, 1.0, kPxpm));
    EXPECT_EQ(*count_signature(a, 1.0, kPxpm), *count_signature(moved, 1.0, kPxpm));
}

PdfPageText blocks_at(double cx, double cy, int count, const char* text = "Room")
{
    PdfPageText page;
    for (int i = 0; i < count; ++i) {
        PdfTextBlock block;
        block.box = PdfRect{cx - 5, cy - 2, cx + 5, cy + 2};
        PdfTextLine line;
        for (const char* c = text; *c != 0; ++c)
            line.chars.push_back(PdfTextChar{char32_t(*c), block.box});
        block.lines.push_back(line);
        page.blocks.push_back(block);
    }
    return page;
}

TEST(AutoVectorCounts, CrowdedTextCells)
{
    // The page is 800 x 600: cells of 100 x 100. Cell (3, 2) is away from the margins.
    const PdfRect page{0, 0, 800, 600};
    EXPECT_TRUE(count_excluded_rects(page, nullptr).empty());
    const PdfPageText thirteen = blocks_at(350, 250, 13);
    EXPECT_TRUE(count_excluded_rects(page, &thirteen).empty());
    const PdfPageText fourteen = blocks_at(350, 250, 14);
    const std::vector<PdfRect> inner = count_excluded_rects(page, &fourteen);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_DOUBLE_EQ(inner[0].x0, 282.0);
    EXPECT_DOUBLE_EQ(inner[0].x1, 418.0);
    EXPECT_FALSE(count_point_allowed(inner, 290, 250));
    EXPECT_TRUE(count_point_allowed(inner, 270, 250));
    // A margin cell from 5 blocks on; short texts do not count.
    const PdfPageText margin = blocks_at(50, 550, 5);
    EXPECT_EQ(count_excluded_rects(page, &margin).size(), 1u);
    const PdfPageText short_texts = blocks_at(50, 550, 9, "ab ");
    EXPECT_TRUE(count_excluded_rects(page, &short_texts).empty());
}

TEST(AutoVectorCounts, RowsNeedTwoInTheSample)
{
    const std::vector<PdfDrawing> sample = {filled_square(0, 0, 30), filled_square(100, 0, 30),
                                            filled_square(200, 0, 40, {0, 0, 1})};
    const std::vector<SymbolRow> rows = symbol_rows(sample, kPage, {}, 1.0, kPxpm);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].draws, 2);
    EXPECT_EQ(rows[0].fill, (Rgb{255, 0, 0}));
    EXPECT_FALSE(rows[0].stroke);
    EXPECT_DOUBLE_EQ(rows[0].width_m, 0.3);
    // An excluded cell keeps the sample's symbols out too.
    EXPECT_TRUE(symbol_rows(sample, kPage, {PdfRect{0, 0, 400, 100}}, 1.0, kPxpm).empty());
}

TEST(AutoVectorCounts, MatchesDeduplicatedAndCapped)
{
    const QString signature = *count_signature(filled_square(0, 0, 30), 1.0, kPxpm);
    // d = max(8, 0.25 x 100) = 25 scene units.
    EXPECT_DOUBLE_EQ(count_dedupe_distance(kPxpm), 25.0);
    EXPECT_DOUBLE_EQ(count_dedupe_distance(0.0), 12.0);
    const std::vector<PdfDrawing> page = {filled_square(0, 0, 30), filled_square(10, 0, 30),
                                          filled_square(200, 0, 30), filled_square(400, 400, 30)};
    const SymbolMatches plain = symbol_matches(page, {signature}, kPage, {}, kMapping, 1.0, kPxpm, {});
    ASSERT_EQ(plain.points.size(), 3u);
    EXPECT_EQ(plain.points[0], (Point{15, 15}));
    // An existing Count near the third match keeps it out.
    const SymbolMatches with_existing =
        symbol_matches(page, {signature}, kPage, {}, kMapping, 1.0, kPxpm, {Point{220, 20}});
    EXPECT_EQ(with_existing.points.size(), 2u);

    // 1,200 copies: the first 1,000 in page order, 200 told as left out.
    std::vector<PdfDrawing> many;
    for (int i = 0; i < 1200; ++i)
        many.push_back(filled_square(40.0 * (i % 40), 40.0 * (i / 40) * 1.0, 30));
    const PdfRect big{0, 0, 2000, 2000};
    const PageMapping big_mapping{big, 1.0, 0};
    const SymbolMatches capped = symbol_matches(many, {signature}, big, {}, big_mapping, 1.0, kPxpm, {});
    EXPECT_EQ(capped.points.size(), kMaxCountsPerRun);
    EXPECT_EQ(capped.left_out, 200);
    EXPECT_EQ(capped.points.back(), (Point{40.0 * (999 % 40) + 15, 40.0 * (999 / 40) + 15}));
}

// A composite symbol at (x, y): a stroked square of 20 points (three lines) around a filled square
// of 6 points, or, with second, a filled square of 16 points beside a small blue one 3 points away.
std::vector<PdfDrawing> composite_a(double x, double y)
{
    return {stroke({{x, y}, {x + 20, y}, {x + 20, y + 20}, {x, y + 20}}, {0, 0, 0}, 0.5f),
            filled_square(x + 7, y + 7, 6)};
}

std::vector<PdfDrawing> composite_b(double x, double y)
{
    return {filled_square(x, y, 16), filled_square(x + 19, y + 6, 4, {0, 0, 1})};
}

template <typename... Parts> std::vector<PdfDrawing> joined(const Parts&... parts)
{
    std::vector<PdfDrawing> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

TEST(AutoVectorCounts, CompositeRowsBeforeSimpleOnes)
{
    const std::vector<PdfDrawing> page =
        joined(composite_a(100, 100), composite_a(200, 100), composite_a(300, 100), composite_b(100, 300),
               composite_b(200, 300));
    const std::vector<SymbolRow> rows = symbol_rows(page, kPage, {}, 1.0, kPxpm);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].composite);
    EXPECT_TRUE(is_composite_signature(rows[0].signature));
    EXPECT_EQ(rows[0].draws, 3);
    EXPECT_EQ(rows[0].parts.size(), 2u);
    ASSERT_EQ(rows[0].centers.size(), 3u);
    EXPECT_DOUBLE_EQ(rows[0].centers[1].x, 210.0);
    EXPECT_NEAR(rows[0].width_m, 0.2, 1e-3);
    EXPECT_TRUE(rows[1].composite);
    EXPECT_EQ(rows[1].draws, 2);
    // The stroked square alone is also a simple symbol; the inner 6 points are too small for one.
    EXPECT_FALSE(rows[2].composite);
    EXPECT_EQ(rows[2].draws, 3);
    // The layout names each part's place and size in sixths and its colours.
    EXPECT_EQ(rows[1].signature, QStringLiteral("composite|2|2|2|2,3,4,6,7:0:0,-;5,3,1,2,0:0:7,-"));
    EXPECT_EQ(color_token(Rgb{255, 64, 31}), QStringLiteral("7:2:0"));
    EXPECT_EQ(color_token(std::nullopt), QStringLiteral("-"));
    // Without a scale there are no composite symbols.
    EXPECT_TRUE(composite_symbol_rows(page, kPage, {}, 1.0, 0.0).empty());
    // A copy in a crowded text cell is not a copy.
    const std::vector<SymbolRow> fenced =
        composite_symbol_rows(page, kPage, {PdfRect{290, 90, 330, 130}}, 1.0, kPxpm);
    ASSERT_FALSE(fenced.empty());
    EXPECT_EQ(fenced[0].draws, 2);
}

TEST(AutoVectorCounts, CompositeClustering)
{
    // Two copies of a pair of 10-point squares at a gap; the join gap is max(0.1 m, 5 pt) = 10 pt.
    const struct
    {
        const char* what;
        double gap;
        double side;
        bool composite;
    } cases[] = {
        {"gap 9", 9.0, 10.0, true},
        {"gap 10", 10.0, 10.0, true},
        {"gap 11", 11.0, 10.0, false},
        // Two parts of 0.8 m would make a symbol of 1.65 m: not joined.
        {"too long together", 5.0, 80.0, false},
        // Parts of 1.5 cm take no part.
        {"parts too small", 2.0, 1.5, false},
    };
    for (const auto& c : cases) {
        std::vector<PdfDrawing> page;
        for (double y : {100.0, 400.0}) {
            page.push_back(filled_square(100, y, c.side));
            page.push_back(filled_square(100 + c.side + c.gap, y, c.side, {0, 1, 0}));
        }
        const std::vector<SymbolRow> rows = composite_symbol_rows(page, kPage, {}, 1.0, kPxpm);
        EXPECT_EQ(!rows.empty(), c.composite) << c.what;
    }
}

TEST(AutoVectorCounts, CompositeCopiesFarApartAreTheCopiesCloseTogether)
{
    // Copies spread over coordinates whose grid of cells would not fit in memory are clustered
    // through cells kept only where parts lie: the same symbols, counts and signatures.
    const std::vector<PdfDrawing> close =
        joined(composite_a(100, 100), composite_a(200, 100), composite_a(300, 100), composite_b(100, 300),
               composite_b(200, 300));
    const std::vector<PdfDrawing> apart =
        joined(composite_a(100, 100), composite_a(2.0e8, 100), composite_a(300, 1.5e8), composite_b(100, 300),
               composite_b(1.0e8, 300));
    const PdfRect huge{0, 0, 3.0e8, 3.0e8};
    const std::vector<SymbolRow> near_rows = composite_symbol_rows(close, kPage, {}, 1.0, kPxpm);
    const std::vector<SymbolRow> far_rows = composite_symbol_rows(apart, huge, {}, 1.0, kPxpm);
    ASSERT_EQ(near_rows.size(), 2u);
    ASSERT_EQ(far_rows.size(), near_rows.size());
    for (std::size_t i = 0; i < near_rows.size(); ++i) {
        EXPECT_EQ(far_rows[i].signature, near_rows[i].signature);
        EXPECT_EQ(far_rows[i].draws, near_rows[i].draws);
        EXPECT_EQ(far_rows[i].parts.size(), near_rows[i].parts.size());
    }
    EXPECT_DOUBLE_EQ(far_rows[0].centers[1].x, 2.0e8 + 10.0);
}

TEST(AutoVectorCounts, CompositeAndSimpleMatchesInOneRun)
{
    std::vector<PdfDrawing> page = joined(composite_a(100, 100), composite_a(200, 100), composite_b(100, 300),
                                          composite_b(200, 300), composite_b(300, 300));
    page.push_back(filled_square(500, 600, 30, {0, 0.5f, 0}));
    page.push_back(filled_square(600, 600, 30, {0, 0.5f, 0}));
    const std::vector<SymbolRow> rows = symbol_rows(page, kPage, {}, 1.0, kPxpm);
    QString comp_b, simple_green, simple_square, comp_a;
    for (const SymbolRow& row : rows) {
        if (row.composite && row.draws == 3)
            comp_b = row.signature;
        else if (row.composite)
            comp_a = row.signature;
        else if (row.fill == (Rgb{0, 128, 0}))
            simple_green = row.signature;
        else
            simple_square = row.signature;
    }
    ASSERT_FALSE(comp_b.isEmpty());
    ASSERT_FALSE(comp_a.isEmpty());
    ASSERT_FALSE(simple_green.isEmpty());
    ASSERT_FALSE(simple_square.isEmpty());
    // A simple symbol chosen beside a composite one is counted too.
    const SymbolMatches both =
        symbol_matches(page, {comp_b, simple_green}, kPage, {}, kMapping, 1.0, kPxpm, {});
    EXPECT_EQ(both.points.size(), 5u);
    // A composite copy and the simple drawing at its centre are one symbol.
    const SymbolMatches same =
        symbol_matches(page, {comp_a, simple_square}, kPage, {}, kMapping, 1.0, kPxpm, {});
    EXPECT_EQ(same.points.size(), 2u);
    // Copies already counted are skipped.
    const SymbolMatches again = symbol_matches(page, {comp_b}, kPage, {}, kMapping, 1.0, kPxpm,
                                               {Point{111.5, 308}, Point{211.5, 308}});
    EXPECT_EQ(again.points.size(), 1u);
}

TEST(AutoVectorCounts, PointGrid)
{
    PointGrid grid(10.0);
    grid.add(Point{5, 5});
    grid.add(Point{-95, 1000});
    EXPECT_TRUE(grid.any_within(Point{14, 5}, 10.0));
    EXPECT_FALSE(grid.any_within(Point{16, 5}, 10.0));
    // A distance over several cells still finds the point.
    EXPECT_TRUE(grid.any_within(Point{5, 40}, 35.0));
    EXPECT_TRUE(grid.any_within(Point{-95, 1000}, 0.0));
}

} // namespace
} // namespace kelvoran
