// What a user sees and reaches on the plan at the zoom that shows a whole large sheet, in the real
// window offscreen: a wall of the default line width shows in its colour, a click a few pixels
// beside it selects it, and the labels of the page stand beside their markers, apart from each
// other and inside the view, whatever their texts.

#include "ui/event_wait.h"
#include "ui/measuring/takeoff_page.h"
#include "ui/page_render_wait.h"

#include "kelvoran/measuring/check_dimensions.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/check_dimension_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_label_layout.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "ui/label_text.h"

#include <QGraphicsItemGroup>
#include <QGraphicsSimpleTextItem>
#include <QImage>

#include <cmath>
#include <optional>

namespace kelvoran::ui {
namespace {

namespace mg = measurement_graphics;
namespace layout = measurement_label_layout;

// An A0 sheet (2384 x 3370 points) with a wall of the default line width across it, away from the
// page's own measurements, and three counts side by side.
class PlanReadabilityTest : public takeoff_page::TakeoffPageTest
{
protected:
    static constexpr double kWallY = 4000.0;
    static constexpr int kWallId = 10;
    static constexpr int kRowId = 50;
    static constexpr int kAboveWallId = 53;

    PlanReadabilityTest() { page_box = {0.0, 0.0, 2384.0, 3370.0}; }

    void add_to_takeoff(KelvoranQt& w) override
    {
        Item wall = item("Wall", "Wall", "m2");
        wall.color = {200, 40, 40};
        EXPECT_DOUBLE_EQ(wall.line_width, 0.5) << "the default width";
        w.takeoff_section().items.push_back(wall);
        w.takeoff_section().measurements.push_back(
            measurement(kWallId, 3, "Wall", {{1000, kWallY}, {4000, kWallY}}));
        Item count = item("Socket", "Count", "pcs");
        count.color = {20, 90, 200};
        w.takeoff_section().items.push_back(count);
        for (int i = 0; i < 3; ++i)
            w.takeoff_section().measurements.push_back(
                measurement(20 + i, 4, "Count", {{2500.0 + 30.0 * i, 5500.0}}));
        // A row of counts a metre apart.
        for (int i = 0; i < 3; ++i)
            w.takeoff_section().measurements.push_back(
                measurement(kRowId + i, 4, "Count", {{3000.0 + 100.0 * i, 2500.0}}));
        // A count just above the middle of the wall, where the wall's label turns first.
        w.takeoff_section().measurements.push_back(
            measurement(kAboveWallId, 4, "Count", {{2600.0, kWallY - 200.0}}));
        for (const auto& [id, name] : names)
            w.takeoff_section().measurements.push_back(
                measurement(id, 5 + (id - 40), "Count", {{1500.0 + 40.0 * (id - 40), 6300.0}}));
        for (const auto& [id, name] : names) {
            Item named = item("", "Count", "pcs");
            named.name = name;
            w.takeoff_section().items.push_back(named);
        }
        w.takeoff_section()._next_measurement_id = 60;
    }

    static double scale(const KelvoranQt& w) { return w.view->view_scale(); }
    // The view centred on the point, after the window's pending layout (a resize of the view
    // centres it anew).
    static void look_at(KelvoranQt& w, const QPointF& at)
    {
        QCoreApplication::sendPostedEvents();
        w.view->centerOn(at);
        QCoreApplication::sendPostedEvents();
        w.view->centerOn(at);
    }

    // The zoom that shows the whole sheet in the view, once the page's raster is in (its arrival
    // puts the view back where it was asked for before).
    static void fit(KelvoranQt& w)
    {
        EXPECT_TRUE(kelvoran::testing::wait_for_page_render(w));
        QCoreApplication::sendPostedEvents();
        w.view->resetTransform();
        w.view->fitInView(w.scene->sceneRect(), Qt::KeepAspectRatio);
    }

    // Every label of the page, with its box on the view's screen where the layout shows it.
    struct ShownLabel
    {
        int owner;
        QRectF box;
    };
    static std::vector<ShownLabel> shown_labels(const KelvoranQt& w)
    {
        std::vector<ShownLabel> out;
        for (const auto& [id, graphics] : w._graphics_by_mid) {
            for (const QGraphicsItem* g : graphics) {
                if (!mg::is_label_graphic(g) || !layout::label_shown(g))
                    continue;
                const QPointF at = w.view->viewportTransform().map(g->pos());
                out.push_back({id, g->boundingRect().translated(at)});
            }
        }
        return out;
    }

    // Names of the counts 40, 41 and 42: a thousand characters, control characters, right to left.
    std::vector<std::pair<int, QString>> names = {
        {40, QString(1000, QLatin1Char('W'))},
        {41, QStringLiteral("Bell\a\x01\tpush\rbutton")},
        {42, QString::fromUtf8("\xd7\xa9\xd7\xa7\xd7\xa2 \xd7\x97\xd7\xa9\xd7\x9e\xd7\x9c\xd7\x99")},
    };
};

TEST_F(PlanReadabilityTest, AWallOfTheDefaultWidthShowsInItsColourAtFitZoom)
{
    KelvoranQt& w = open_page();
    fit(w);
    ASSERT_LT(scale(w), 0.3) << "the fit zoom of an A0 sheet";
    ASSERT_GT(scale(w), 0.0);
    // A column through the wall's first third, away from its label at the middle.
    const QPoint on = w.view->mapFromScene(QPointF(1800, kWallY));
    QImage shot;
    const auto paper_shown = [&] {
        shot = w.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return shot.rect().contains(on) && shot.pixelColor(on.x(), on.y() - 20).green() > 240;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return paper_shown(); }, kelvoran::testing::kEventDeadlineMs));
    const QColor paper = shot.pixelColor(on.x(), on.y() - 20);
    double covered = 0.0;
    QColor darkest = paper;
    for (int y = on.y() - 6; y <= on.y() + 6; ++y) {
        const QColor c = shot.pixelColor(on.x(), y);
        covered += std::clamp((paper.green() - c.green()) / double(paper.green() - 40), 0.0, 1.0);
        if (c.green() < darkest.green())
            darkest = c;
    }
    EXPECT_GE(covered, 1.45) << "pixels' worth of the wall's colour across it";
    EXPECT_LE(covered, 4.0) << "no more than a thin line";
    EXPECT_GT(darkest.red() - darkest.green(), 100) << "the wall's red: " << darkest.name().toStdString();
}

TEST_F(PlanReadabilityTest, AClickAFewPixelsBesideAWallPicksItAtEveryZoom)
{
    KelvoranQt& w = open_page();
    fit(w);
    const double whole = scale(w);
    ASSERT_LT(whole * kLinePickTolerance, 1.0) << "the fixed reach is under a pixel here";
    struct Case
    {
        const char* name;
        double zoom;
        double pixels_beside;
        bool picks;
    };
    const std::vector<Case> cases = {
        {"fit zoom, 3 px below", 1.0, 3.0, true},
        {"fit zoom, 3 px above", 1.0, -3.0, true},
        {"fit zoom, 9 px away", 1.0, 9.0, false},
        {"zoomed in, 3 px beside", 40.0, 3.0, true},
        {"zoomed in, 30 px (beyond 6 units) away", 40.0, 30.0, false},
    };
    for (const Case& c : cases) {
        w.view->resetTransform();
        w.view->scale(whole * c.zoom, whole * c.zoom);
        look_at(w, {1800, kWallY});
        vertex_controller::_clear_edit_handles(w);
        selection_controller::clear_all_measurement_selection_state(w);
        w.mode = ToolMode::Select;
        const QPoint on = w.view->mapFromScene(QPointF(1800, kWallY));
        // The wall's pixel row is where its y maps; the click lands whole pixels off it.
        QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {},
                          on + QPoint(0, static_cast<int>(std::lround(c.pixels_beside))));
        const bool picked = w._edit_mid && *w._edit_mid == kWallId;
        EXPECT_EQ(picked, c.picks) << c.name;
        if (c.picks) {
            EXPECT_EQ(selection_controller::current_selected_measurement_ids(w), (std::set<int>{kWallId}))
                << c.name;
        }
    }
}

TEST_F(PlanReadabilityTest, LabelsStandBesideTheirMarkersApartAndInsideTheView)
{
    KelvoranQt& w = open_page();
    fit(w);
    const QRectF screen(QPointF(0, 0), QSizeF(w.view->viewport()->size()));
    const auto marker_box = [&w](int id) {
        const auto& graphics = w._graphics_by_mid.at(id);
        QRectF box;
        for (const QGraphicsItem* g : graphics) {
            if (!mg::is_label_graphic(g))
                box |= w.view->viewportTransform().mapRect(g->sceneBoundingRect());
        }
        return box;
    };
    const auto check = [&](const char* when) -> std::vector<ShownLabel> {
        const std::vector<ShownLabel> labels = shown_labels(w);
        EXPECT_FALSE(labels.empty()) << when;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(screen.contains(labels[i].box))
                << when << ": label of " << labels[i].owner << " inside the view";
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(labels[i].box.intersects(labels[j].box))
                    << when << ": labels of " << labels[i].owner << " and " << labels[j].owner;
            if (labels[i].owner >= 20) {
                const QRectF marker = marker_box(labels[i].owner);
                // Antialiased edges aside, the marker stays clear of its label.
                EXPECT_FALSE(labels[i].box.intersects(marker.adjusted(1, 1, -1, -1)))
                    << when << ": label over the marker of " << labels[i].owner;
            }
        }
        return labels;
    };

    // Zoomed so that the three counts' markers are apart but their labels cannot all stand in a row.
    w.view->resetTransform();
    w.view->scale(1.0, 1.0);
    look_at(w, {2530, 5500});
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels_laid_out(w); }, kelvoran::testing::kEventDeadlineMs));
    std::vector<ShownLabel> labels = check("three counts side by side");
    int counts = 0;
    for (const ShownLabel& l : labels)
        counts += l.owner >= 20 && l.owner < 23;
    EXPECT_GE(counts, 2) << "moved apart rather than all dropped";

    // A count near the view's right edge: its label turns to stay inside.
    const double vw = screen.width();
    look_at(w, {2560 - (vw / 2 - 12), 5500});
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels_laid_out(w); }, kelvoran::testing::kEventDeadlineMs));
    labels = check("a count at the right edge");
    const auto edge =
        std::find_if(labels.begin(), labels.end(), [](const ShownLabel& l) { return l.owner == 22; });
    ASSERT_NE(edge, labels.end()) << "the count at the edge keeps its label";

    // Long, control and right-to-left names.
    look_at(w, {1540, 6300});
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels_laid_out(w); }, kelvoran::testing::kEventDeadlineMs));
    labels = check("odd names");
    for (const int id : {41, 42}) {
        EXPECT_TRUE(
            std::any_of(labels.begin(), labels.end(), [id](const ShownLabel& l) { return l.owner == id; }))
            << "label of " << id;
    }
    const auto& long_label = w._graphics_by_mid.at(40);
    for (const QGraphicsItem* g : long_label) {
        if (!mg::is_label_graphic(g))
            continue;
        const QRectF box = g->boundingRect();
        EXPECT_LT(box.width(), 1000.0) << "a thousand characters cut to a readable box";
        EXPECT_EQ(g->toolTip(), names[0].second) << "the whole name as the tooltip";
        EXPECT_TRUE(testing::label_graphic_text(g).endsWith(QChar(0x2026)))
            << "an ellipsis where the name is cut";
    }

    // Back at the fit zoom the page's labels crowd: the layout still ends with none overlapping.
    fit(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels_laid_out(w); }, kelvoran::testing::kEventDeadlineMs));
    check("fit zoom");
}

// At the zoom that shows the whole sheet, where a metre is some 20 pixels: the labels of a row of
// counts a metre apart keep off every marker of the row, not only off each other, and the label of a
// wall keeps off the text of a check dimension measuring the wall, which starts where it does.
TEST_F(PlanReadabilityTest, LabelsKeepOffTheMarkersAndTheDimensionTextsOfThePage)
{
    KelvoranQt& w = open_page();
    w.takeoff_section().dimensions.push_back(check_dimensions::make_dimension(
        key, 0, Point{1000, kWallY}, Point{4000, kWallY}, 100.0, w.standard_section().unit_system));
    check_dimension_controller::_rebuild_dimension_graphics(w);
    fit(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels_laid_out(w); }, kelvoran::testing::kEventDeadlineMs));
    const QTransform to_view = w.view->viewportTransform();
    const std::vector<ShownLabel> labels = shown_labels(w);

    std::vector<QRectF> markers;
    for (int id = kRowId; id < kRowId + 3; ++id) {
        for (const QGraphicsItem* g : w._graphics_by_mid.at(id)) {
            const auto* label = dynamic_cast<const BoxedTextItem*>(g);
            if (label != nullptr && label->marker())
                markers.push_back(to_view.mapRect(*label->marker()));
        }
    }
    ASSERT_EQ(markers.size(), 3u);
    // Labels wider than the row give way to the neighbours' markers rather than all being dropped.
    EXPECT_GE(std::count_if(labels.begin(), labels.end(),
                            [](const ShownLabel& l) { return l.owner >= kRowId && l.owner < kRowId + 3; }),
              2);
    ASSERT_GT(markers[1].left() - markers[0].right(), 2.0) << "the markers stand apart on screen";
    for (const ShownLabel& label : labels) {
        for (std::size_t k = 0; k < markers.size(); ++k)
            EXPECT_FALSE(label.box.intersects(markers[k]))
                << "the label of " << label.owner << " over the marker of " << kRowId + k;
    }

    std::optional<QRectF> dimension_text;
    for (const QGraphicsItem* g : std::as_const(w._dimension_graphics)) {
        if (mg::is_label_graphic(g) && g->isVisible())
            dimension_text = g->boundingRect().translated(to_view.map(g->pos()));
    }
    ASSERT_TRUE(dimension_text) << "the check dimension shows its length";
    const auto wall =
        std::find_if(labels.begin(), labels.end(), [](const ShownLabel& l) { return l.owner == kWallId; });
    ASSERT_NE(wall, labels.end()) << "the wall keeps its label";
    EXPECT_FALSE(wall->box.intersects(*dimension_text)) << "the wall's label over the dimension's length";

    // The walls' labels alone: the count above the wall has no label, and its marker still stands
    // in the way of the wall's label.
    w.display_section()._measurement_label_mode = QStringLiteral("tools");
    w.display_section()._measurement_label_tools = {QStringLiteral("Wall")};
    mg::redraw_page_measurements(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels_laid_out(w); }, kelvoran::testing::kEventDeadlineMs));
    const std::vector<ShownLabel> walls = shown_labels(w);
    ASSERT_EQ(walls.size(), 1u) << "the wall's label alone";
    ASSERT_EQ(walls[0].owner, kWallId);
    const QList<QGraphicsItem*>& above = w._graphics_by_mid.at(kAboveWallId);
    ASSERT_FALSE(above.isEmpty());
    const QRectF marker = to_view.mapRect(above.front()->sceneBoundingRect());
    EXPECT_FALSE(walls[0].box.intersects(marker)) << "the wall's label over a count with no label";
    EXPECT_FALSE(walls[0].box.intersects(*dimension_text)) << "the wall's label over the dimension's length";
}

} // namespace
} // namespace kelvoran::ui
