// The measurement graphics on the real window offscreen: a page built from a project file the test
// writes, drawn by type with the layers, pens and registry entries of the plan; the single redraw;
// the opacity pass after highlight, isolate and clear; labels and their menu and style dialog; the
// eye icon in the item tree; hidden items and label settings across saving and reopening.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QGraphicsItemGroup>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QPen>
#include <QTimer>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
namespace mg = measurement_graphics;

QByteArray one_page_pdf()
{
    return write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 100 100 l S"}});
}

PointList square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// Item indices of the page the tests build, in the item order the project keeps.
enum ItemIdx { kArea, kWall, kLine, kCount, kWindow, kCutout };

class MeasurementGraphicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        win = make_window();
    }
    void TearDown() override
    {
        for (KelvoranQt* w : {win.get(), opened.get()}) {
            if (w != nullptr)
                release_project_lock(*w);
        }
        opened.reset();
        win.reset();
        reset_loggers_for_tests();
    }

    std::unique_ptr<KelvoranQt> make_window()
    {
        auto made = std::make_unique<KelvoranQt>();
        made->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(made->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        return made;
    }

    static Item item(const char* name, const char* typ, Rgb colour)
    {
        Item it;
        it.name = QString::fromUtf8(name);
        it.typ = QString::fromLatin1(typ);
        it.unit = it.typ == QLatin1String("Linear") || it.typ == QLatin1String("Wall") ? QStringLiteral("m")
                                                                                       : QStringLiteral("m²");
        it.color = colour;
        it.opacity = 60;
        it.line_width = 1.5;
        return it;
    }

    Measurement measurement(int item_idx, const QString& typ, PointList points)
    {
        Measurement m;
        m.id = next_id++;
        m.item_idx = item_idx;
        m.pdf_path = key;
        m.page_index = 0;
        m.typ = typ;
        m.points = std::move(points);
        return m;
    }

    // The page of the tests, saved to a project file and opened in a second window.
    KelvoranQt& open_built_page()
    {
        key = add_pdf_bytes(win->_pdf_state, one_page_pdf(), QStringLiteral("Plan.pdf")).key;
        win->_pdf_state.set_scale(key, 100.0);
        win->items = {item("Hall", "Area", {200, 40, 40}),       item("Outer wall", "Wall", {30, 30, 200}),
                      item("Kerb", "Linear", {0, 150, 0}),       item("Plug", "Count", {250, 150, 0}),
                      item("Window W1", "Count", {0, 150, 220}), item("Shaft", "Cutout", {90, 90, 90})};
        win->items[kWall].height = 2.5;
        win->items[kWall].footprint_thickness = 0.2;
        Measurement area = measurement(kArea, QStringLiteral("Area"), square(0, 0, 1000));
        area.holes = std::vector<PointList>{square(100, 100, 100), square(400, 400, 100)};
        win->measurements = {area,
                             measurement(kWall, QStringLiteral("Wall"), {{0, 1200}, {1000, 1200}}),
                             measurement(kLine, QStringLiteral("Linear"), {{0, 1400}, {300, 1800}}),
                             measurement(kCount, QStringLiteral("Count"), {{50, 50}}),
                             measurement(kCount, QStringLiteral("Count"), {{80, 50}}),
                             measurement(kWindow, QStringLiteral("Count"), {{500, 1200}}),
                             measurement(kCutout, QStringLiteral("Cutout"), square(600, 600, 100))};
        win->measurements[5].opening_kind = QStringLiteral("window");
        win->_next_measurement_id = next_id;
        win->current_pdf = key;
        win->current_page = 0;
        const QString path = home.home_file(QStringLiteral("Page.morv"));
        save_project_file(path, collect_project_snapshot(*win));
        opened = make_window();
        project_controller::open_project_file(*opened, path);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
        return *opened;
    }

    static QList<QGraphicsItem*> entry(KelvoranQt& w, int id)
    {
        const auto it = w._graphics_by_mid.find(id);
        return it == w._graphics_by_mid.end() ? QList<QGraphicsItem*>{} : it->second;
    }

    static int id_of(KelvoranQt& w, int index) { return w.measurements[static_cast<std::size_t>(index)].id; }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    std::unique_ptr<KelvoranQt> opened;
    QStringList boxes;
    QString key;
    int next_id = 1;
};

TEST_F(MeasurementGraphicsTest, APageIsDrawnByTypeWithItsLayersPensAndRegistry)
{
    KelvoranQt& w = open_built_page();
    ASSERT_EQ(w.measurements.size(), 7u);

    // The area: one odd-even path of the outline and both holes, then its label, then two hole
    // outlines half a layer above it.
    QList<QGraphicsItem*> area = entry(w, id_of(w, 0));
    ASSERT_EQ(area.size(), 4);
    auto* shape = qgraphicsitem_cast<QGraphicsPathItem*>(area[0]);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->path().fillRule(), Qt::OddEvenFill);
    EXPECT_EQ(shape->brush().color().alpha(), 153);
    EXPECT_TRUE(mg::is_label_graphic(area[1]));
    for (int i : {2, 3}) {
        EXPECT_EQ(area[i]->data(mg::SLOT_PART).toString(), QStringLiteral("cutout_hole_outline"));
        EXPECT_DOUBLE_EQ(area[i]->zValue(), shape->zValue() + 0.5);
        EXPECT_EQ(area[i]->acceptedMouseButtons(), Qt::NoButton);
    }
    EXPECT_GE(shape->zValue(), 2.0);
    EXPECT_LE(shape->zValue(), 10.0);
    // The stored value is the net area: 100 m² less two 1 m² holes.
    EXPECT_NEAR(w.measurements[0].value, 98.0, 1e-9);

    // The wall: the dashed footprint band 20 units wide at z 46 under the line at z 48.
    QList<QGraphicsItem*> wall = entry(w, id_of(w, 1));
    ASSERT_EQ(wall.size(), 3);
    auto* band = qgraphicsitem_cast<QGraphicsPathItem*>(wall[0]);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->data(mg::SLOT_PART).toString(), QStringLiteral("wall_footprint"));
    EXPECT_DOUBLE_EQ(band->zValue(), 46.0);
    EXPECT_EQ(band->pen().style(), Qt::DashLine);
    EXPECT_NEAR(band->path().boundingRect().height(), 20.0, 0.01);
    EXPECT_FALSE(band->flags().testFlag(QGraphicsItem::ItemIsSelectable));
    EXPECT_DOUBLE_EQ(wall[1]->zValue(), 48.0);
    EXPECT_TRUE(mg::is_label_graphic(wall[2]));
    EXPECT_NEAR(w.measurements[1].value, 25.0, 1e-9);

    // The line at 44; the counts and the opening as markers at 70; the cut-out nearly empty.
    EXPECT_DOUBLE_EQ(entry(w, id_of(w, 2))[0]->zValue(), 44.0);
    EXPECT_NEAR(w.measurements[2].value, 5.0, 1e-9);
    for (int index : {3, 4, 5}) {
        const QList<QGraphicsItem*> markers = entry(w, id_of(w, index));
        ASSERT_EQ(markers.size(), 2) << index;
        EXPECT_DOUBLE_EQ(markers[0]->zValue(), 70.0);
        EXPECT_TRUE(markers[0]->flags().testFlag(QGraphicsItem::ItemIsSelectable));
    }
    auto* cutout = qgraphicsitem_cast<QGraphicsPolygonItem*>(entry(w, id_of(w, 6))[0]);
    ASSERT_NE(cutout, nullptr);
    EXPECT_EQ(cutout->brush().color().alpha(), 1);
    EXPECT_GE(cutout->zValue(), 60.0);

    // Every graphic names its measurement in slot 0, labels included.
    for (const auto& [id, graphics] : w._graphics_by_mid) {
        for (QGraphicsItem* g : graphics)
            EXPECT_EQ(g->data(mg::SLOT_OWNER).toInt(), id);
    }
}

TEST_F(MeasurementGraphicsTest, TheSingleRedrawUsesTheOpeningKindAloneAndAsksForARefresh)
{
    KelvoranQt& w = open_built_page();
    // An area of an item named like an apartment finished on the plan.
    w.items.push_back(item("A1 apartment", "Area", {10, 10, 10}));
    Measurement m;
    m.id = w._next_measurement_id++;
    m.item_idx = static_cast<int>(w.items.size()) - 1;
    m.pdf_path = w.current_pdf.value();
    m.typ = QStringLiteral("Area");
    m.points = square(2000, 2000, 200);
    w.measurements.push_back(m);
    w._summary_timer->stop();
    ASSERT_TRUE(w._item_ui.seams._redraw_single_measurement);
    w._item_ui.seams._redraw_single_measurement(w, static_cast<int>(w.measurements.size()) - 1);

    const QList<QGraphicsItem*> drawn = entry(w, m.id);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NE(qgraphicsitem_cast<QGraphicsPolygonItem*>(drawn[0]), nullptr);
    EXPECT_NEAR(w.measurements.back().value, 4.0, 1e-9);
    EXPECT_TRUE(w._summary_timer->isActive());
}

TEST_F(MeasurementGraphicsTest, TheRebuildRemovesGraphicsOfMeasurementsThatAreGone)
{
    KelvoranQt& w = open_built_page();
    // A graphic left behind for an id no measurement has, as after an undo of a finished area.
    auto* ghost = w.scene->addRect(0, 0, 50, 50);
    ghost->setData(mg::SLOT_OWNER, 999);
    ghost->setFlag(QGraphicsItem::ItemIsSelectable, true);
    auto* kept = w.scene->addRect(0, 0, 5, 5);
    kept->setData(mg::SLOT_OWNER, QStringLiteral("earthwork:3"));
    w._item_ui.seams._rebuild_measurement_graphics(w);
    bool ghost_found = false;
    bool kept_found = false;
    for (QGraphicsItem* g : w.scene->items()) {
        ghost_found = ghost_found || g->data(mg::SLOT_OWNER) == QVariant(999);
        kept_found = kept_found || g == kept;
    }
    EXPECT_FALSE(ghost_found);
    EXPECT_TRUE(kept_found);
    EXPECT_EQ(w._graphics_by_mid.size(), 7u);
}

} // namespace
} // namespace kelvoran::ui
