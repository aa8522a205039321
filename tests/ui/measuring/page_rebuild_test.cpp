// A page switched to with many measurements gets its graphics in steps over turns of the event
// loop: once they are done the page is what a rebuild in one go draws, a switch made before they
// end leaves nothing of the page left behind, and input that comes before they end acts on the
// whole page.

#include "ui/event_wait.h"
#include "ui/measuring/takeoff_page.h"

#include "kelvoran/project/display_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/pdf_view.h"

#include <QAbstractGraphicsShapeItem>
#include <QCoreApplication>
#include <QGraphicsItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QPen>

#include <functional>
#include <map>
#include <set>

namespace kelvoran::ui {
namespace {

namespace mg = measurement_graphics;

constexpr int kFirstPageExtra = 60;
constexpr int kSecondPage = 24;
// The last measurement of the list, a line on the first page below every area.
constexpr int kLastId = 500;

class PageRebuild : public takeoff_page::TakeoffPageTest
{
protected:
    void SetUp() override
    {
        TakeoffPageTest::SetUp();
        page_count = 2;
    }

    void add_to_takeoff(KelvoranQt& w) override
    {
        w.takeoff_section().items.push_back(item("Tiles", "Area"));
        const int tiles = static_cast<int>(w.takeoff_section().items.size()) - 1;
        Item wall = item("Brick", "Wall", "m");
        wall.thickness = 0.3;
        w.takeoff_section().items.push_back(wall);
        const int walls = tiles + 1;
        w.takeoff_section().items.push_back(item("Skirting", "Linear", "m"));
        const int skirting = tiles + 2;
        for (int i = 0; i < kFirstPageExtra; ++i) {
            const bool is_wall = i % 4 == 3;
            PointList points = is_wall ? PointList{{80.0 + i * 15, 100}, {80.0 + i * 15, 1000}}
                                       : takeoff_page::square(60 + (i % 10) * 60, 80 + (i / 10) * 90, 300);
            w.takeoff_section().measurements.push_back(
                measurement(10 + i, is_wall ? walls : tiles, is_wall ? "Wall" : "Area", std::move(points)));
        }
        for (int i = 0; i < kSecondPage; ++i) {
            Measurement m = measurement(200 + i, tiles, "Area", takeoff_page::square(100 + i * 30, 150, 500));
            m.page_index = 1;
            w.takeoff_section().measurements.push_back(m);
        }
        w.takeoff_section().measurements.push_back(
            measurement(kLastId, skirting, "Linear", {{100, 1400}, {900, 1400}}));
        w.takeoff_section()._next_measurement_id = kLastId + 1;
    }

    KelvoranQt& open_stepped()
    {
        KelvoranQt& w = open_page();
        // Every switch here goes in steps, a few measurements a step.
        w._graphics_ui->page_rebuild_min_measurements = 10;
        w._graphics_ui->page_rebuild_step_ms = 0;
        return w;
    }

    static void settle(KelvoranQt& w)
    {
        for (int turns = 0; mg::page_rebuild_pending(w) && turns < 10000; ++turns)
            QCoreApplication::processEvents();
        ASSERT_FALSE(mg::page_rebuild_pending(w));
    }

    static QString colour(const QColor& c) { return c.name(QColor::HexArgb); }

    // Everything a graphic shows and how it answers the mouse.
    static QString look_of(const QGraphicsItem* g)
    {
        const QRectF box = g->sceneBoundingRect();
        QString look = QStringLiteral("t%1 z%2 o%3 v%4 s%5 m%6 [%7 %8 %9 %10]")
                           .arg(g->type())
                           .arg(g->zValue())
                           .arg(g->opacity())
                           .arg(g->isVisible())
                           .arg(g->flags().testFlag(QGraphicsItem::ItemIsSelectable))
                           .arg(static_cast<int>(g->acceptedMouseButtons()))
                           .arg(box.x(), 0, 'f', 2)
                           .arg(box.y(), 0, 'f', 2)
                           .arg(box.width(), 0, 'f', 2)
                           .arg(box.height(), 0, 'f', 2);
        if (const auto* shape = dynamic_cast<const QAbstractGraphicsShapeItem*>(g)) {
            look += QStringLiteral(" pen %1/%2 brush %3")
                        .arg(colour(shape->pen().color()))
                        .arg(shape->pen().widthF())
                        .arg(colour(shape->brush().color()));
        } else if (const auto* line = dynamic_cast<const QGraphicsLineItem*>(g)) {
            look += QStringLiteral(" pen %1/%2").arg(colour(line->pen().color())).arg(line->pen().widthF());
        } else if (const auto* label = dynamic_cast<const BoxedTextItem*>(g)) {
            look += QStringLiteral(" text \"%1\" %2 at %3,%4 pen %5/%6 brush %7 ink %8")
                        .arg(label->text(), label->font().toString())
                        .arg(label->offset().x())
                        .arg(label->offset().y())
                        .arg(colour(label->box_pen().color()))
                        .arg(label->box_pen().widthF())
                        .arg(colour(label->box_brush().color()))
                        .arg(colour(label->text_brush().color()));
        }
        for (const QGraphicsItem* child : g->childItems())
            look += QStringLiteral(" {") + look_of(child) + QLatin1Char('}');
        return look;
    }

    // The registry, entry by entry, and every measurement graphic in the scene.
    static std::map<int, QStringList> registry(const KelvoranQt& w)
    {
        std::map<int, QStringList> entries;
        for (const auto& [id, graphics] : w._graphics_by_mid) {
            for (const QGraphicsItem* g : graphics)
                entries[id] << look_of(g);
        }
        return entries;
    }
    static std::map<int, QStringList> in_scene(const KelvoranQt& w)
    {
        std::map<int, QStringList> found;
        for (const QGraphicsItem* g : w.scene->items()) {
            if (g->parentItem() == nullptr && mg::is_measurement_graphic(g))
                found[g->data(mg::SLOT_OWNER).toInt()] << look_of(g);
        }
        for (auto& [id, looks] : found)
            looks.sort();
        return found;
    }
    static std::map<int, QStringList> sorted(std::map<int, QStringList> entries)
    {
        for (auto& [id, looks] : entries)
            looks.sort();
        return entries;
    }

    // The page as the steps left it, then as a rebuild in one go draws it: the same.
    static void expect_as_one_go(KelvoranQt& w, const char* what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(QTest::qWaitFor([&] { return labels_laid_out(w); }, kelvoran::testing::kEventDeadlineMs));
        const std::map<int, QStringList> stepped = registry(w);
        const std::map<int, QStringList> scene_stepped = in_scene(w);
        EXPECT_EQ(sorted(stepped), scene_stepped) << "the scene holds what the registry holds";
        mg::redraw_page_measurements(w);
        ASSERT_TRUE(QTest::qWaitFor([&] { return labels_laid_out(w); }, kelvoran::testing::kEventDeadlineMs));
        EXPECT_EQ(stepped, registry(w));
        EXPECT_EQ(scene_stepped, in_scene(w));
    }

    void switch_to(KelvoranQt& w, int page) { pdf_view::load_pdf_page(w, key, page); }
};

TEST_F(PageRebuild, AfterASwitchAndTheLoopSettlingThePageIsWhatARebuildInOneGoDraws)
{
    KelvoranQt& w = open_stepped();
    const int first_page = 3 + kFirstPageExtra + 1;
    const struct
    {
        const char* what;
        std::function<void()> setting;
    } cases[] = {
        {"as opened", [] {}},
        {"every label", [&] { w.display_section()._measurement_label_mode = QStringLiteral("all"); }},
        {"an item highlighted", [&] { w._highlight_item_indices = {3}; }},
        {"an item isolated",
         [&] {
             w._highlight_item_indices.clear();
             w._isolate_item_indices = {4};
         }},
        {"an item hidden",
         [&] {
             w._isolate_item_indices.clear();
             w.takeoff_section()._hidden_items = {3};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setting();
        switch_to(w, 1);
        settle(w);
        expect_as_one_go(w, "second page");
        switch_to(w, 0);
        ASSERT_TRUE(mg::page_rebuild_pending(w)) << "a switch draws in steps";
        EXPECT_LT(static_cast<int>(w._graphics_by_mid.size()), first_page);
        settle(w);
        expect_as_one_go(w, "first page");
    }
    // Hidden: the tiles.
    EXPECT_EQ(static_cast<int>(w._graphics_by_mid.size()), 3 + kFirstPageExtra / 4 + 1);
}

TEST_F(PageRebuild, ASwitchBeforeTheStepsEndLeavesNothingOfThePageBehind)
{
    KelvoranQt& w = open_stepped();
    w.display_section()._measurement_label_mode = QStringLiteral("all");
    switch_to(w, 1);
    settle(w);
    const std::map<int, QStringList> second = in_scene(w);
    ASSERT_EQ(static_cast<int>(second.size()), kSecondPage);

    // Away before the first page is drawn: the second page alone, as drawn before.
    switch_to(w, 0);
    ASSERT_TRUE(mg::page_rebuild_pending(w));
    switch_to(w, 1);
    settle(w);
    EXPECT_EQ(in_scene(w), second);
    EXPECT_EQ(sorted(registry(w)), second);

    // There and back twice within the steps: the first page once, as drawn in one go.
    switch_to(w, 0);
    QCoreApplication::processEvents();
    switch_to(w, 1);
    switch_to(w, 0);
    QCoreApplication::processEvents();
    settle(w);
    for (const auto& [id, looks] : in_scene(w))
        EXPECT_TRUE(id < 200 || id >= 300) << "a graphic of the second page: " << id;
    expect_as_one_go(w, "back on the first page");
}

TEST_F(PageRebuild, InputBeforeTheStepsEndActsOnTheWholePage)
{
    KelvoranQt& w = open_stepped();
    switch_to(w, 1);
    settle(w);
    switch_to(w, 0);
    ASSERT_TRUE(mg::page_rebuild_pending(w));
    ASSERT_EQ(w._graphics_by_mid.count(kLastId), 0u) << "the last measurement is drawn last";
    // A click on the last measurement of the list picks it: the page is drawn in full first.
    click(w, {500, 1400}, Qt::ControlModifier);
    EXPECT_FALSE(mg::page_rebuild_pending(w));
    EXPECT_EQ(mg::selected_measurement_ids(w), std::set<int>{kLastId});
    EXPECT_EQ(w._graphics_by_mid.count(kLastId), 1u);

    // So does an operation on the registry that comes from elsewhere.
    switch_to(w, 1);
    settle(w);
    switch_to(w, 0);
    ASSERT_TRUE(mg::page_rebuild_pending(w));
    mg::restore_item_opacities(w);
    EXPECT_FALSE(mg::page_rebuild_pending(w));
    expect_as_one_go(w, "completed by the opacity pass");
}

TEST_F(PageRebuild, AClickOnAPageSwitchedToAndPaintedPicksTheMeasurementUnderIt)
{
    KelvoranQt& w = open_stepped();
    // Points that one measurement alone covers, on either page, visited in turn so that every click
    // comes after a switch: the scene's index then holds the new page's graphics, added in steps.
    const struct
    {
        int page;
        QPointF at;
        int id;
    } cases[] = {
        {1, {110, 400}, 200}, {0, {500, 1400}, kLastId}, {1, {1270, 400}, 200 + kSecondPage - 1},
        {0, {500, 1200}, 2},  {1, {110, 400}, 200},      {0, {500, 1400}, kLastId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("page %1 at %2, %3").arg(c.page).arg(c.at.x()).arg(c.at.y()).toStdString());
        switch_to(w, c.page);
        w.view->viewport()->repaint();
        settle(w);
        w.view->viewport()->repaint();
        ASSERT_TRUE(w.view->viewport()->rect().contains(pixel(w, c.at)));
        ASSERT_TRUE(mg::selected_measurement_ids(w).empty());
        click(w, c.at, Qt::ControlModifier);
        EXPECT_EQ(mg::selected_measurement_ids(w), std::set<int>{c.id});
    }
}

} // namespace
} // namespace kelvoran::ui
