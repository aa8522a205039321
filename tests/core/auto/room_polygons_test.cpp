// Filled room outlines from a page's drawings: which fills take part (opacity, size, shape, place
// around the labels), the scan's limits under a clock the test drives, Cancel, the statistics and
// the end to end run on a real PDF at every rotation; and the cache of a page's drawings.

#include "kelvoran/auto/room_drawings_cache.h"
#include "kelvoran/auto/room_labels.h"
#include "kelvoran/auto/room_polygons.h"
#include "kelvoran/pdf/pdf_engine.h"

#include "room_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran {
namespace {

using room_fixture::kPt;
using room_fixture::kPxpm;

const PageMapping kMapping{PdfRect{0, 0, 612, 792}, kSceneZoom, 0};

// A filled outline given in metres of the page (y downwards as MuPDF gives it).
PdfDrawing fill_m(const std::vector<PdfPoint>& metres, float alpha = 1.0f,
                  PdfDrawing::Kind kind = PdfDrawing::Kind::Fill)
{
    PdfDrawing d;
    d.kind = kind;
    d.alpha = alpha;
    bool first = true;
    PdfPoint last{};
    for (const PdfPoint& m : metres) {
        const PdfPoint p{m.x * kPt, m.y * kPt};
        PathItem item;
        if (first) {
            item.op = PathOp::Move;
            item.points[0] = p;
            d.bounds = {p.x, p.y, p.x, p.y};
        } else {
            item.op = PathOp::Line;
            item.points[0] = last;
            item.points[1] = p;
        }
        d.bounds = {std::min(d.bounds.x0, p.x), std::min(d.bounds.y0, p.y), std::max(d.bounds.x1, p.x),
                    std::max(d.bounds.y1, p.y)};
        d.items.push_back(item);
        last = p;
        first = false;
    }
    PathItem close;
    close.op = PathOp::Close;
    close.points[0] = PdfPoint{metres.front().x * kPt, metres.front().y * kPt};
    d.items.push_back(close);
    return d;
}

PdfDrawing square_m(double x, double y, double w, double h, float alpha = 1.0f)
{
    return fill_m({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, alpha);
}

RoomLabel label_m(double x, double y, double area)
{
    RoomLabel l;
    l.name = l.text = QStringLiteral("Tuba");
    l.scene_center = {x * kPxpm, y * kPxpm};
    l.scene_bbox = {l.scene_center.x - 20, l.scene_center.y - 5, l.scene_center.x + 20, l.scene_center.y + 5};
    l.printed_area_m2 = area;
    return l;
}

RoomScanResult scan(const std::vector<PdfDrawing>& drawings, const std::vector<RoomLabel>& labels,
                    std::function<double()> clock = {}, const std::atomic<bool>* cancel = nullptr)
{
    RoomScanInput input;
    input.drawings = &drawings;
    input.labels = labels;
    input.mapping = kMapping;
    input.pxpm = kPxpm;
    input.clock = std::move(clock);
    input.cancel = cancel;
    return detect_filled_room_polygons(input);
}

TEST(RoomPolygons, WhichFillsBecomeCandidates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PdfDrawing stroke = square_m(2, 2, 4, 4);
    stroke.kind = PdfDrawing::Kind::Stroke;
    PdfDrawing holed = square_m(2, 2, 4, 4);
    {
        // A hole drawn as a second sub-path: the outer ring is what counts.
        const PdfDrawing inner = square_m(3, 3, 0.6, 0.6);
        holed.items.insert(holed.items.end(), inner.items.begin(), inner.items.end());
        holed.even_odd = true;
    }
    PdfDrawing not_finite = square_m(2, 2, 4, 4);
    not_finite.items[2].points[1] = PdfPoint{nan, 100};
    struct Case
    {
        const char* what;
        PdfDrawing drawing;
        int candidates;
        int fill_seen;
    };
    const std::vector<Case> cases = {
        {"an opaque fill", square_m(2, 2, 4, 4), 1, 1},
        {"opacity 0.15", square_m(2, 2, 4, 4, 0.15f), 1, 1},
        {"opacity not given", square_m(2, 2, 4, 4, std::numeric_limits<float>::quiet_NaN()), 1, 1},
        {"opacity 0.1", square_m(2, 2, 4, 4, 0.1f), 0, 1},
        {"opacity 0", square_m(2, 2, 4, 4, 0.0f), 0, 1},
        {"a stroke", stroke, 0, 0},
        {"0.4 m²", square_m(3.8, 3.8, 0.8, 0.5), 0, 1},
        {"just over 0.5 m²", square_m(3.5, 3.5, 1.0, 0.51), 1, 1},
        {"just under 650 m²", square_m(-9, -9, 26, 24.99), 1, 1},
        {"700 m²", square_m(-9, -9, 28, 25), 0, 1},
        {"a bow-tie repairs into two polygons", fill_m({{2, 2}, {6, 6}, {6, 2}, {2, 6}}), 0, 1},
        {"a one-point path", fill_m({{4, 4}}), 0, 1},
        {"a zero-area path", fill_m({{2, 2}, {6, 2}, {4, 2}}), 0, 1},
        {"a point out of the numbers", not_finite, 0, 1},
        {"a ring with a hole", holed, 1, 1},
    };
    for (const Case& c : cases) {
        const RoomScanResult r = scan({c.drawing}, {label_m(4, 4, 16.0)});
        ASSERT_TRUE(r.stats) << c.what;
        EXPECT_EQ(r.stats->candidates, c.candidates) << c.what;
        EXPECT_EQ(r.stats->fill_seen, c.fill_seen) << c.what;
        EXPECT_EQ(r.stats->draw_seen, 1) << c.what;
    }
    // The holed ring comes back as its four outer corners.
    const RoomScanResult r = scan({holed}, {label_m(4, 4, 12.0)});
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches[0].polygon.size(), 4u);
    EXPECT_NEAR(polygon_area(r.matches[0].polygon) / (kPxpm * kPxpm), 16.0, 1e-6);
}

// The labels' test weighs an outline's ring, whether the fill was valid as drawn or repaired: the area
// against the printed one within 0.45 to 1.65 times it. A 4 x 4 m room drawn as a keyhole (its ring
// runs in to a 1 x 2 m island and back) repairs into the square with the island as a hole, 14 m² of
// fill, and it is still the ring's 16 m² that the test weighs. 16 / 1.65 = 9.697 and 16 / 0.45 =
// 35.56; the fill's own 14 m² would let 9.69 in and keep 35.5 out.
TEST(RoomPolygons, TheLabelsTestWeighsTheOutlinesRing)
{
    const PdfDrawing keyhole = fill_m(
        {{2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 4}, {3, 4}, {3, 5}, {4, 5}, {4, 3}, {3, 3}, {3, 4}, {2, 4}});
    struct Case
    {
        const char* what;
        PdfDrawing drawing;
        double printed_m2;
        bool matched;
    };
    const std::vector<Case> cases = {
        {"valid as drawn, 16 over 9.69", square_m(2, 2, 4, 4), 9.69, false},
        {"valid as drawn, 16 over 9.70", square_m(2, 2, 4, 4), 9.70, true},
        {"valid as drawn, 16 over 35.5", square_m(2, 2, 4, 4), 35.5, true},
        {"valid as drawn, 16 over 35.6", square_m(2, 2, 4, 4), 35.6, false},
        {"keyhole, 16 over 9.69", keyhole, 9.69, false},
        {"keyhole, 16 over 9.70", keyhole, 9.70, true},
        {"keyhole, 16 over 35.5", keyhole, 35.5, true},
        {"keyhole, 16 over 35.6", keyhole, 35.6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RoomScanResult r = scan({c.drawing}, {label_m(5, 5, c.printed_m2)});
        ASSERT_TRUE(r.stats);
        EXPECT_EQ(r.stats->candidates, 1);
        EXPECT_EQ(r.matches.size(), c.matched ? 1u : 0u);
        if (c.matched && r.matches.size() == 1) {
            EXPECT_NEAR(polygon_area(r.matches[0].polygon) / (kPxpm * kPxpm), 16.0, 1e-6);
        }
    }
}

TEST(RoomPolygons, PlaceAroundTheLabels)
{
    // One label at (4, 4): a fill far from it, though inside the search square, is never a
    // candidate; with two labels the whole page is scanned, and only fills around a label are hits.
    const std::vector<PdfDrawing> drawings = {square_m(2, 2, 4, 4), square_m(10, 2, 4, 4),
                                              square_m(40, 40, 4, 4)};
    const RoomScanResult one = scan(drawings, {label_m(4, 4, 16.0)});
    ASSERT_TRUE(one.stats);
    EXPECT_EQ(one.stats->candidates, 1);
    EXPECT_EQ(one.stats->rect_hit, 1);
    EXPECT_EQ(one.stats->matches, 1);
    const RoomScanResult two = scan(drawings, {label_m(4, 4, 16.0), label_m(4, 30, 16.0)});
    ASSERT_TRUE(two.stats);
    EXPECT_EQ(two.stats->candidates, 3);
    EXPECT_EQ(two.stats->rect_hit, 1);
    EXPECT_EQ(two.stats->matches, 1);
    EXPECT_TRUE(two.log.contains(QStringLiteral("raster_boundary_fallback_disabled unmatched=1")));
    EXPECT_EQ(two.log.front(), QStringLiteral("fill_scan_candidates=3 draw_seen=3 fill_seen=3 rect_hit=1"));

    const RoomScanResult none = scan({square_m(40, 40, 4, 4)}, {label_m(4, 4, 16.0)});
    ASSERT_TRUE(none.stats);
    EXPECT_EQ(none.log,
              QStringList{QStringLiteral("fill_scan_no_candidates draw_seen=1 fill_seen=1 rect_hit=0")});
    EXPECT_TRUE(none.matches.empty());
    EXPECT_FALSE(scan(drawings, {}).stats);
}

TEST(RoomPolygons, LimitsAndSearchRadius)
{
    for (const auto& [labels, cap, seconds] : std::vector<std::tuple<std::size_t, int, double>>{
             {1, 40, 2.0}, {5, 160, 5.0}, {50, 600, 5.0}, {200, 1200, 5.0}}) {
        const RoomScanLimits l = room_scan_limits(labels);
        EXPECT_EQ(l.max_candidates, cap) << labels;
        EXPECT_EQ(l.seconds, seconds) << labels;
        EXPECT_EQ(l.full_page, labels > 1) << labels;
    }
    for (const auto& [area, metres] :
         std::vector<std::pair<double, double>>{{25, 12}, {1, 3}, {400, 18}, {0, 9.6}}) {
        RoomLabel l = label_m(0, 0, area);
        if (area == 0)
            l.printed_area_m2.reset();
        EXPECT_NEAR(single_label_search_radius(l, kPxpm), metres * kPxpm, 1e-9) << area;
    }
    EXPECT_EQ(single_label_search_radius(label_m(0, 0, 25), 0.0), 900.0);
}

TEST(RoomPolygons, BudgetsCapsAndCancel)
{
    // Nested rooms all around the label.
    std::vector<PdfDrawing> nested;
    for (int i = 0; i < 45; ++i)
        nested.push_back(square_m(2 - 0.01 * i, 2 - 0.01 * i, 4, 4));
    const RoomScanResult capped = scan(nested, {label_m(4, 4, 16.0)});
    ASSERT_TRUE(capped.stats);
    EXPECT_EQ(capped.stats->candidates, 40);
    EXPECT_EQ(capped.stats->draw_seen, 41);
    EXPECT_EQ(capped.stopped, RoomScanResult::Stop::Candidates);
    EXPECT_EQ(scan_stop_note(capped),
              QStringLiteral("The scan stopped at its candidate limit after 41 of 45 drawings; "
                             "rooms beyond it were not looked for."));

    // A clock one second further at every reading: the third drawing is past the 2 s budget.
    const RoomScanResult timed =
        scan(nested, {label_m(4, 4, 16.0)}, [t = 0.0]() mutable { return t += 1.0; });
    ASSERT_TRUE(timed.stats);
    EXPECT_EQ(timed.stats->draw_seen, 3);
    EXPECT_EQ(timed.stats->candidates, 2);
    EXPECT_EQ(timed.stopped, RoomScanResult::Stop::Time);
    EXPECT_TRUE(
        scan_stop_note(timed).startsWith(QStringLiteral("The scan stopped at its time limit after 3 of 45")));

    // Drawings that build no shape (strokes and fills too small for a room) read the clock less
    // often, but the budget still ends their scan, and a room after them is not reached.
    std::vector<PdfDrawing> small_then_room;
    for (int i = 0; i < 3000; ++i) {
        small_then_room.push_back(square_m(3.9, 3.9, 0.2, 0.2));
        PdfDrawing line = square_m(1, 1, 6, 0.01);
        line.kind = PdfDrawing::Kind::Stroke;
        small_then_room.push_back(line);
    }
    small_then_room.push_back(square_m(2, 2, 4, 4));
    const RoomScanResult passed =
        scan(small_then_room, {label_m(4, 4, 16.0)}, [t = 0.0]() mutable { return t += 1.0; });
    ASSERT_TRUE(passed.stats);
    EXPECT_EQ(passed.stopped, RoomScanResult::Stop::Time);
    EXPECT_GT(passed.stats->draw_seen, 2);
    EXPECT_LT(passed.stats->draw_seen, 3000);
    EXPECT_EQ(passed.stats->candidates, 0);
    // With time enough the same drawings end in the room.
    const RoomScanResult room_reached = scan(small_then_room, {label_m(4, 4, 16.0)});
    ASSERT_TRUE(room_reached.stats);
    EXPECT_EQ(room_reached.stopped, RoomScanResult::Stop::None);
    EXPECT_EQ(room_reached.stats->draw_seen, 6001);
    EXPECT_EQ(room_reached.stats->candidates, 1);

    const RoomScanResult whole = scan({square_m(2, 2, 4, 4)}, {label_m(4, 4, 16.0)});
    EXPECT_EQ(whole.stopped, RoomScanResult::Stop::None);
    EXPECT_TRUE(scan_stop_note(whole).isEmpty());

    std::atomic<bool> cancel{true};
    const RoomScanResult cancelled = scan(nested, {label_m(4, 4, 16.0)}, {}, &cancel);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.matches.empty());
}

TEST(RoomPolygons, RoomsLandOnTheirFillsAtEveryRotation)
{
    for (const auto& [page_rotate, user_rotation] :
         std::vector<std::pair<int, int>>{{0, 0}, {90, 0}, {180, 0}, {270, 0}, {90, 90}, {180, 270}}) {
        const QByteArray turned = room_fixture::page_pdf(room_fixture::three_rooms(), page_rotate);
        const PdfDocument doc = PdfDocument::open(turned);
        const PageMapping mapping{doc.page_bounds(0), kSceneZoom, user_rotation};
        const PageRoomLabels labels =
            room_label_samples_from_page(*doc.page_text(0), mapping, doc.page_rotation(0));
        const PageDrawings drawings = doc.drawings(0, unlimited_extraction());
        RoomScanInput input;
        input.drawings = &drawings.drawings;
        input.labels = labels.labels;
        input.mapping = mapping;
        input.pxpm = kPxpm;
        const RoomScanResult r = detect_filled_room_polygons(input);
        ASSERT_TRUE(r.stats);
        ASSERT_EQ(r.matches.size(), 3u)
            << page_rotate << "/" << user_rotation << " candidates " << r.stats->candidates << " hits "
            << r.stats->rect_hit << " " << r.log.join(QLatin1Char('|')).toStdString();
        for (const RoomMatch& m : r.matches) {
            EXPECT_TRUE(point_in_polygon(m.label.scene_center, m.polygon)) << m.label.name.toStdString();
            EXPECT_NEAR(polygon_area(m.polygon) / (kPxpm * kPxpm), *m.label.printed_area_m2, 0.01)
                << m.label.name.toStdString();
        }
    }
}

TEST(RoomDrawingsCache, BoundedAndDropped)
{
    auto page = [](std::size_t drawings) {
        return std::make_shared<const std::vector<PdfDrawing>>(drawings, square_m(0, 0, 1, 1));
    };
    RoomDrawingsCache cache(RoomDrawingsCache::Limits{3, 100});
    cache.store(QStringLiteral("a"), 0, page(2));
    cache.store(QStringLiteral("a"), 1, page(2));
    cache.store(QStringLiteral("b"), 0, page(2));
    EXPECT_EQ(cache.page_count(), 3u);
    // A use keeps a page; the least recently used goes when a fourth arrives.
    EXPECT_TRUE(cache.find(QStringLiteral("a"), 0));
    cache.store(QStringLiteral("b"), 1, page(2));
    EXPECT_EQ(cache.page_count(), 3u);
    EXPECT_TRUE(cache.find(QStringLiteral("a"), 0));
    EXPECT_FALSE(cache.find(QStringLiteral("a"), 1));
    // A page larger than the item bound alone stays, as the one just stored.
    cache.store(QStringLiteral("c"), 0, page(30));
    EXPECT_EQ(cache.page_count(), 1u);
    EXPECT_TRUE(cache.find(QStringLiteral("c"), 0));
    cache.store(QStringLiteral("d"), 0, page(1));
    cache.drop_pdf(QStringLiteral("c"));
    EXPECT_FALSE(cache.find(QStringLiteral("c"), 0));
    EXPECT_TRUE(cache.find(QStringLiteral("d"), 0));
    cache.clear();
    EXPECT_EQ(cache.page_count(), 0u);
    EXPECT_EQ(cache.item_count(), 0u);
}

TEST(RoomDrawingsCache, TextGoesWithThePagesDrawings)
{
    auto page = [](std::size_t drawings) {
        return std::make_shared<const std::vector<PdfDrawing>>(drawings, square_m(0, 0, 1, 1));
    };
    auto text = [](std::size_t chars) {
        auto t = std::make_shared<PdfPageText>();
        t->blocks.resize(1);
        t->blocks[0].lines.resize(1);
        t->blocks[0].lines[0].chars.resize(chars);
        return RoomDrawingsCache::Text(std::move(t));
    };
    const QString a = QStringLiteral("a");
    RoomDrawingsCache cache(RoomDrawingsCache::Limits{3, 100});
    // No text is kept for a page whose drawings are not held.
    cache.store_text(a, 0, text(5));
    EXPECT_FALSE(cache.find_text(a, 0));
    EXPECT_EQ(cache.item_count(), 0u);

    cache.store(a, 0, page(2));
    EXPECT_FALSE(cache.find_text(a, 0));
    const std::size_t per_drawing = cache.item_count() / 2;
    const RoomDrawingsCache::Text held = text(5);
    cache.store_text(a, 0, held);
    EXPECT_EQ(cache.find_text(a, 0), held);
    EXPECT_FALSE(cache.find_text(a, 1));
    // Two drawings and a line of five characters.
    EXPECT_EQ(cache.item_count(), 2 * per_drawing + 6u);
    // The page's drawings read again keep its text; a second text replaces the first.
    cache.store(a, 0, page(3));
    EXPECT_EQ(cache.find_text(a, 0), held);
    EXPECT_EQ(cache.item_count(), 3 * per_drawing + 6u);
    cache.store_text(a, 0, text(9));
    EXPECT_EQ(cache.item_count(), 3 * per_drawing + 10u);
    // The text counts against the bound: a page whose text overflows it pushes the others out.
    cache.store(a, 1, page(2));
    cache.store_text(a, 1, text(90));
    EXPECT_EQ(cache.page_count(), 1u);
    EXPECT_FALSE(cache.find_text(a, 0));
    EXPECT_TRUE(cache.find_text(a, 1));
    // It goes with the PDF and with everything.
    cache.drop_pdf(a);
    EXPECT_FALSE(cache.find_text(a, 1));
    EXPECT_EQ(cache.item_count(), 0u);
    cache.store(a, 2, page(1));
    cache.store_text(a, 2, text(1));
    cache.clear();
    cache.store(a, 2, page(1));
    EXPECT_FALSE(cache.find_text(a, 2));
}

} // namespace
} // namespace kelvoran
