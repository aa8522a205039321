// Page coordinates and rotation: the mapping both ways, rectangles, and turning a PDF together with
// every record drawn on it.

#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_geometry.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvoran;

namespace {

// Both pages measure 612 by 792, since 648.5 - 36.5 = 612 and 773.75 + 18.25 = 792. They differ
// only in origin, so a test can share one expected width and height between them and still catch a
// mapping that forgets to subtract the page's corner.
const PdfRect kLetter{0, 0, 612, 792};
const PdfRect kOffset{36.5, -18.25, 648.5, 773.75};

} // namespace

TEST(PdfGeometry, RoundTripsForEveryRotationAndOrigin)
{
    // The last point lies outside the page (x below 0, y above 792), so the mapping must not clamp
    // to the page edges.
    const PdfPoint points[] = {{0, 0}, {612, 792}, {12.125, 700.5}, {301.7, 3.3}, {-5, 800}};
    for (const PdfRect& page : {kLetter, kOffset}) {
        // -90 and 450 are unnormalized forms of 270 and 90, and 45 is not a quarter turn. Whatever
        // the mapping does with such an angle, both directions must do the same, or the point does
        // not come back.
        for (int rotation : {0, 90, 180, 270, -90, 450, 45}) {
            for (double scale : {kSceneZoom, 1.0, 13.75}) {
                for (const PdfPoint& p : points) {
                    const Point scene = pdf_to_scene(p, page, scale, rotation);
                    const PdfPoint back = scene_to_pdf(scene, page, scale, rotation);
                    EXPECT_NEAR(back.x, p.x, 1e-9) << rotation << " " << scale;
                    EXPECT_NEAR(back.y, p.y, 1e-9) << rotation << " " << scale;
                }
            }
        }
    }
}

// The turned page's top-left corner is the scene origin, and its size follows the turn.
TEST(PdfGeometry, CornersOfTheTurnedPage)
{
    // One rotation with the PDF point that must land on scene (0, 0) and a second corner with its
    // expected scene position. PDF points are relative to the page corner here; the loop adds x0
    // and y0.
    struct Case
    {
        int rotation;
        PdfPoint top_left_of_turned_page;
        PdfPoint far_corner;
        Point far_corner_scene;
    };
    const double w = 612, h = 792, s = kSceneZoom;
    // The rows pin down each formula, with y growing downwards on both sides at rotation 0. At 90,
    // scene x is (h - y) * s and scene y is x * s, so (0, h) gives (0, 0) and (w, h) gives (0, w *
    // s). At 270, scene x is y * s and scene y is (w - x) * s, so (w, 0) gives (0, 0).
    const Case cases[] = {
        {0, {0, 0}, {w, h}, {w * s, h * s}},
        {90, {0, h}, {w, h}, {0, w * s}},
        {180, {w, h}, {0, 0}, {w * s, h * s}},
        {270, {w, 0}, {0, 0}, {0, w * s}},
    };
    for (const PdfRect& page : {kLetter, kOffset}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation << " origin " << page.x0);
            const PdfPoint origin{c.top_left_of_turned_page.x + page.x0,
                                  c.top_left_of_turned_page.y + page.y0};
            const Point zero = pdf_to_scene(origin, page, s, c.rotation);
            EXPECT_NEAR(zero.x, 0, 1e-9);
            EXPECT_NEAR(zero.y, 0, 1e-9);
            const PdfPoint far{c.far_corner.x + page.x0, c.far_corner.y + page.y0};
            const Point mapped = pdf_to_scene(far, page, s, c.rotation);
            EXPECT_NEAR(mapped.x, c.far_corner_scene.x, 1e-9);
            EXPECT_NEAR(mapped.y, c.far_corner_scene.y, 1e-9);
        }
    }
    // At 90 the PDF origin lands at the top-right corner of the turned page.
    const Point p = pdf_to_scene_coords(0, 0, w, h, s, 90);
    EXPECT_NEAR(p.x, h * s, 1e-9);
    EXPECT_NEAR(p.y, 0, 1e-9);
    // A scale of 0 maps to the origin; the inverse then divides by 1.
    const Point zero = pdf_to_scene_coords(100, 50, w, h, 0.0, 180);
    EXPECT_EQ(zero.x, 0.0);
    EXPECT_EQ(zero.y, 0.0);
    // With the divisor 1 and the turn of 90 undone, x is the scene y, 20, and y is h - 10 = 782.
    // The rotation still applies even though the scale is degenerate.
    const PdfPoint inverse = scene_to_pdf_coords(10, 20, w, h, 0.0, 90);
    EXPECT_NEAR(inverse.x, 20, 1e-12);
    EXPECT_NEAR(inverse.y, h - 10, 1e-12);
}

// At 90 and 270 one axis runs backwards, so the mapped corners arrive in swapped order. The
// mapping has to sort them again, or x0 would exceed x1 or y0 exceed y1.
TEST(PdfGeometry, RectanglesStayProperUnderATurn)
{
    for (int rotation : {90, 270}) {
        const PageMapping mapping{kOffset, kSceneZoom, rotation};
        const QRectF scene(100, 250, 300, 80);
        const PdfRect pdf = mapping.scene_rect_to_pdf(scene);
        EXPECT_LT(pdf.x0, pdf.x1);
        EXPECT_LT(pdf.y0, pdf.y1);
        // A quarter turn swaps the sides: the scene height of 80 becomes the PDF width and the
        // scene width of 300 becomes the PDF height, both divided by the zoom.
        EXPECT_NEAR(pdf.width(), scene.height() / kSceneZoom, 1e-9);
        EXPECT_NEAR(pdf.height(), scene.width() / kSceneZoom, 1e-9);
        const QRectF back = mapping.pdf_rect_to_scene(pdf);
        EXPECT_NEAR(back.left(), scene.left(), 1e-9);
        EXPECT_NEAR(back.top(), scene.top(), 1e-9);
        EXPECT_NEAR(back.width(), scene.width(), 1e-9);
        EXPECT_NEAR(back.height(), scene.height(), 1e-9);
        EXPECT_NEAR(mapping.scene_width(), kOffset.height() * kSceneZoom, 1e-9);
    }
}

TEST(PdfGeometry, RotationNumbers)
{
    // An angle as a double and the whole degree in 0 to 359 expected from it.
    struct Case
    {
        double in;
        int normalized;
    };
    // The fraction is cut towards zero before wrapping: -90.7 becomes -90 and then 270, where
    // rounding down would give 269. Likewise 359.99 stays 359 rather than rounding up to 360 and
    // wrapping to 0. NaN has no integer value, so it must be caught and give 0.
    for (const Case& c : {Case{0, 0}, Case{90.9, 90}, Case{-90, 270}, Case{-90.7, 270}, Case{450, 90},
                          Case{720, 0}, Case{359.99, 359}, Case{std::nan(""), 0}})
        EXPECT_EQ(normalize_pdf_rotation(c.in), c.normalized) << c.in;
    // An angle and the quarter turn expected from it, wrapped so that 360 comes out as 0.
    struct Snap
    {
        int in;
        int snapped;
    };
    // Halfway goes to the even multiple of 90.
    for (const Snap& c : {Snap{135, 180}, Snap{225, 180}, Snap{315, 0}, Snap{45, 0}, Snap{44, 0},
                          Snap{46, 90}, Snap{270, 270}, Snap{-90, 270}, Snap{400, 0}, Snap{420, 90}})
        EXPECT_EQ(snap_rotation(c.in), c.snapped) << c.in;
    // Stored angles are normalized on lookup, so 450 reads as 90. A missing path (nullopt) uses
    // the entry under the default QString, and an unknown path counts as unrotated.
    const std::map<QString, int> rotations{{QStringLiteral("a"), 450}, {QString(), 180}};
    EXPECT_EQ(pdf_rotation_for_path(rotations, QStringLiteral("a")), 90);
    EXPECT_EQ(pdf_rotation_for_path(rotations, std::nullopt), 180);
    EXPECT_EQ(pdf_rotation_for_path(rotations, QStringLiteral("b")), 0);
}

namespace {

// A project with two PDFs, one whose media box starts away from the origin, and one of every kind
// of record on the first, placed on known PDF points.
class TurnFixture : public ::testing::Test
{
protected:
    // The PDFs must be added before any record is built, because scene() looks up the page mapping
    // in the state. All points are placed at the initial rotation.
    void SetUp() override
    {
        key_a = add_pdf_bytes(state._pdf_state,
                              write_simple_pdf({PdfPageSpec{{40, 60, 652, 852}, 0, "0 0 m 10 10 l S"},
                                                PdfPageSpec{{0, 0, 300, 200}, 0, ""}}),
                              QStringLiteral("a.pdf"))
                    .key;
        key_b = add_pdf_bytes(state._pdf_state, write_simple_pdf({PdfPageSpec{{0, 0, 400, 300}, 0, ""}}),
                              QStringLiteral("b.pdf"))
                    .key;
        Measurement m;
        m.id = 1;
        m.pdf_path = key_a;
        m.typ = QStringLiteral("Area");
        m.points = scene(key_a, 0, {{10, 20}, {400, 20}, {400, 500}});
        m.holes = std::vector<PointList>{scene(key_a, 0, {{50, 50}, {60, 50}, {60, 70}})};
        state.measurements.push_back(m);
        // The copy drops the holes because they were placed with the mapping of page 0. This page
        // is 300 by 200, so a mapping that used the first page's size would show up.
        Measurement on_second_page = m;
        on_second_page.id = 2;
        on_second_page.page_index = 1;
        on_second_page.holes.reset();
        on_second_page.points = scene(key_a, 1, {{1, 2}, {299, 199}});
        state.measurements.push_back(on_second_page);
        // This record belongs to the other PDF and serves as the control that must not move when
        // key_a is turned. It keeps the holes copied from m, which must stay put as well.
        Measurement other = m;
        other.id = 3;
        other.pdf_path = key_b;
        other.points = scene(key_b, 0, {{5, 5}, {100, 5}});
        state.measurements.push_back(other);
        EarthworkMeasurement e;
        e.pdf_path = key_a;
        e.points = scene(key_a, 0, {{100, 100}, {200, 150}});
        state.earthworks.push_back(e);
        Phase p;
        p.pdf_path = key_a;
        p.points = scene(key_a, 0, {{0, 0}, {612, 0}, {612, 792}});
        state.phases.push_back(p);
        state.dimensions.push_back(Json{{"pdf_path", to_utf8(key_a)},
                                        {"page_index", 0},
                                        {"points", points_to_json(scene(key_a, 0, {{300, 300}, {310, 390}}))},
                                        {"value_m", 1.5}});
    }

    // Maps PDF points with the rotation the state holds at the time of the call. Called after a
    // turn, it therefore gives the positions the records should have moved to. The page must
    // exist, since the mapping is dereferenced unchecked.
    PointList scene(const QString& key, int page, const std::vector<PdfPoint>& points) const
    {
        const auto mapping = page_mapping_for(state._pdf_state, key, page);
        PointList out;
        for (const PdfPoint& p : points)
            out.push_back(mapping->to_scene(p));
        return out;
    }

    // Flattens the state in a fixed order: each measurement's outline followed by its holes, then
    // earthworks, phases and dimensions. Tests index into the result, so with this setup entry 3
    // is the outline on key_b; adding records or holes earlier shifts it.
    std::vector<PointList> all_points() const
    {
        std::vector<PointList> out;
        for (const Measurement& m : state.measurements) {
            out.push_back(m.points);
            if (m.holes)
                out.insert(out.end(), m.holes->begin(), m.holes->end());
        }
        for (const auto& e : state.earthworks)
            out.push_back(e.points);
        for (const auto& p : state.phases)
            out.push_back(p.points);
        for (const Json& d : state.dimensions)
            out.push_back(*read_points(d["points"]));
        return out;
    }

    // A failed ASSERT leaves only this helper, not the calling test. The size checks come first so
    // that the indexing below cannot run past the end of b.
    static void expect_same(const std::vector<PointList>& a, const std::vector<PointList>& b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].size(), b[i].size());
            for (std::size_t k = 0; k < a[i].size(); ++k) {
                EXPECT_NEAR(a[i][k].x, b[i][k].x, 1e-9) << i << "/" << k;
                EXPECT_NEAR(a[i][k].y, b[i][k].y, 1e-9) << i << "/" << k;
            }
        }
    }

    ProjectState state;
    QString key_a;
    QString key_b;
};

} // namespace

// Every record stays on the same drawing feature after a turn, other PDFs stay where they were, and
// four turns (or a turn and its reverse) bring everything back.
TEST_F(TurnFixture, TurningKeepsRecordsOnTheDrawing)
{
    const std::vector<PointList> before = all_points();
    EXPECT_EQ(rotate_pdf_with_geometry(state, key_a, 90), 90);
    EXPECT_EQ(state._pdf_state.rotations().at(key_a), 90);
    // The expected lists are rebuilt from the original PDF points under the new rotation, so the
    // check does not depend on the turning code's own arithmetic. Only before[3], the outline on
    // key_b, is compared with its old position.
    expect_same(
        {state.measurements[0].points, (*state.measurements[0].holes)[0], state.measurements[1].points,
         state.measurements[2].points, state.earthworks[0].points, state.phases[0].points},
        {scene(key_a, 0, {{10, 20}, {400, 20}, {400, 500}}), scene(key_a, 0, {{50, 50}, {60, 50}, {60, 70}}),
         scene(key_a, 1, {{1, 2}, {299, 199}}), before[3], scene(key_a, 0, {{100, 100}, {200, 150}}),
         scene(key_a, 0, {{0, 0}, {612, 0}, {612, 792}})});
    expect_same({*read_points(state.dimensions[0]["points"])}, {scene(key_a, 0, {{300, 300}, {310, 390}})});
    // The stored length is a real measure, so a turn must leave it alone while the points beside
    // it move.
    EXPECT_DOUBLE_EQ(state.dimensions[0]["value_m"].get<double>(), 1.5);
    // At 90 the PDF's top-left corner is the turned page's top-right corner.
    const auto& phase = state.phases[0].points;
    // The phase starts at PDF point (0, 0), which at 90 maps to x = 792 * zoom and y = 0. This
    // holds only when the mapping's page box starts at 0, 0, although the media box was written
    // with its corner at 40, 60; a leftover offset would shift both numbers.
    EXPECT_NEAR(phase[0].x, 792 * kSceneZoom, 1e-9);
    EXPECT_NEAR(phase[0].y, 0, 1e-9);
    // Lengths do not change.
    const auto& m = state.measurements[0].points;
    // The first edge runs from x = 10 to x = 400 at the same y, hence 390.
    EXPECT_NEAR(std::hypot(m[1].x - m[0].x, m[1].y - m[0].y), 390 * kSceneZoom, 1e-9);

    // The return value is the new absolute rotation, not the step, so turning back from 90 gives
    // 0.
    EXPECT_EQ(rotate_pdf_with_geometry(state, key_a, -90), 0);
    expect_same(all_points(), before);
    for (int i = 0; i < 4; ++i)
        rotate_pdf_with_geometry(state, key_a, 90);
    EXPECT_EQ(state._pdf_state.rotations().at(key_a), 0);
    expect_same(all_points(), before);
}

TEST_F(TurnFixture, ATurnSnapsToAQuarterAndSkipsRecordsWithoutAPage)
{
    // This changes only the stored angle and moves no record.
    state._pdf_state.set_rotation(key_a, 45);
    Measurement lost;
    lost.pdf_path = key_a;
    // The PDF has two pages, so index 7 has no page box to map with.
    lost.page_index = 7;
    lost.points = {{1, 2}, {3, 4}};
    state.measurements.push_back(lost);
    // 45 + 90 = 135 snaps to 180.
    EXPECT_EQ(rotate_pdf_with_geometry(state, key_a, 90), 180);
    EXPECT_EQ(state._pdf_state.rotations().at(key_a), 180);
    // A record whose page cannot be read keeps its points rather than a guessed position.
    EXPECT_EQ(state.measurements.back().points, (PointList{{1, 2}, {3, 4}}));
    // Nothing happens without a PDF.
    EXPECT_EQ(rotate_pdf_with_geometry(state, QString(), 90), 0);

    std::map<QString, int> old = state._pdf_state.rotations();
    // With equal zooms and equal rotations nothing needs remapping, so even the record on the
    // missing page is not counted as skipped.
    const RemapReport unchanged = remap_all_geometry(state, kSceneZoom, kSceneZoom, old);
    EXPECT_EQ(unchanged.moved, 0);
    EXPECT_EQ(unchanged.skipped, 0);
    // Claims that the points were placed at 90 while the state now says 180, which forces a remap
    // for key_a alone.
    old[key_a] = 90;
    const RemapReport turned = remap_all_geometry(state, kSceneZoom, kSceneZoom, old);
    // The five are two measurements, the earthwork, the phase and the dimension. Holes move with
    // their measurement and are not counted separately, and the record on key_b has no change of
    // rotation. The one skipped is the record on page 7.
    EXPECT_EQ(turned.moved, 5);
    EXPECT_EQ(turned.skipped, 1);
}

TEST_F(TurnFixture, PageBoxesComeFromTheOpenDocuments)
{
    const auto box = page_box_for(state._pdf_state, key_a, 1);
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(box->width(), 300);
    // A page past the end gives a size of 0 by 0 here, while page_box_for returns an empty result
    // for a key that is not open.
    EXPECT_EQ(page_size_for(state._pdf_state, key_a, 5), (std::pair<double, double>{0.0, 0.0}));
    EXPECT_FALSE(page_box_for(state._pdf_state, QStringLiteral("embedded://missing#000000000000"), 0));
    state._pdf_state.set_rotation(key_b, 270);
    // The mapping takes its rotation from the state on lookup, so a new angle applies without
    // reopening the PDF.
    EXPECT_EQ(page_mapping_for(state._pdf_state, key_b, 0)->rotation, 270);
}
