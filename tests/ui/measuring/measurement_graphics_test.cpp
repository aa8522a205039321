// The measurement graphics on the real window offscreen: a page built from a project file the test
// writes, drawn by type with the layers, pens and registry entries of the plan; the single redraw;
// the opacity pass after highlight, isolate and clear; labels and their menu and style dialog; the
// eye icon in the item tree; hidden items and label settings across saving and reopening.

#include "kelvoran/base/json_io.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/label_style_dialog.h"
#include "kelvoran/ui/measuring/measurement_controls.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "ui/label_text.h"

#include "test_support.h"
#include "ui/measuring/takeoff_page.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QGraphicsItemGroup>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QMenu>
#include <QPen>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
namespace mg = measurement_graphics;
namespace mc = measurement_controls;
namespace itc = item_tree_controller;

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
        key = add_pdf_bytes(win->pdf_section()._pdf_state, one_page_pdf(), QStringLiteral("Plan.pdf")).key;
        win->pdf_section()._pdf_state.set_scale(key, 100.0);
        win->takeoff_section().items = {
            item("Hall", "Area", {200, 40, 40}),       item("Outer wall", "Wall", {30, 30, 200}),
            item("Kerb", "Linear", {0, 150, 0}),       item("Plug", "Count", {250, 150, 0}),
            item("Window W1", "Count", {0, 150, 220}), item("Shaft", "Cutout", {90, 90, 90})};
        win->takeoff_section().items[kWall].height = 2.5;
        win->takeoff_section().items[kWall].footprint_thickness = 0.2;
        Measurement area = measurement(kArea, QStringLiteral("Area"), square(0, 0, 1000));
        area.holes = std::vector<PointList>{square(100, 100, 100), square(400, 400, 100)};
        win->takeoff_section().measurements = {
            area,
            measurement(kWall, QStringLiteral("Wall"), {{0, 1200}, {1000, 1200}}),
            measurement(kLine, QStringLiteral("Linear"), {{0, 1400}, {300, 1800}}),
            measurement(kCount, QStringLiteral("Count"), {{50, 50}}),
            measurement(kCount, QStringLiteral("Count"), {{80, 50}}),
            measurement(kWindow, QStringLiteral("Count"), {{500, 1200}}),
            measurement(kCutout, QStringLiteral("Cutout"), square(600, 600, 100))};
        win->takeoff_section().measurements[5].opening_kind = QStringLiteral("window");
        win->takeoff_section()._next_measurement_id = next_id;
        win->pdf_section().current_pdf = key;
        win->pdf_section().current_page = 0;
        const QString path = home.home_file(QStringLiteral("Page.morv"));
        save_project_file(path, collect_project_snapshot(*win));
        opened = make_window();
        project_controller::open_project_file(*opened, path);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
        return *opened;
    }

    // The page built and opened afresh, for the next case of a table.
    KelvoranQt& reopen_built_page()
    {
        for (KelvoranQt* w : {win.get(), opened.get()}) {
            if (w != nullptr)
                release_project_lock(*w);
        }
        opened.reset();
        win = make_window();
        next_id = 1;
        return open_built_page();
    }

    // The same, its values reckoned and every label drawn.
    KelvoranQt& reopen_drawn_with_every_label()
    {
        KelvoranQt& w = reopen_built_page();
        w.display_section()._measurement_label_mode = QStringLiteral("all");
        item_flow_seams(w)._recompute_measurements_values(w);
        mg::redraw_page_measurements(w);
        return w;
    }

    static QList<QGraphicsItem*> entry(KelvoranQt& w, int id)
    {
        const auto it = w._graphics_by_mid.find(id);
        return it == w._graphics_by_mid.end() ? QList<QGraphicsItem*>{} : it->second;
    }

    static int id_of(KelvoranQt& w, int index)
    {
        return w.takeoff_section().measurements[static_cast<std::size_t>(index)].id;
    }

    // The text of a measurement's label; empty when it has none.
    static QString label_text(KelvoranQt& w, int id)
    {
        for (QGraphicsItem* g : entry(w, id)) {
            if (!mg::is_label_graphic(g))
                continue;
            return testing::label_graphic_text(g);
        }
        return QString();
    }

    static int index_named(const KelvoranQt& w, const QString& name)
    {
        for (std::size_t i = 0; i < w.takeoff_section().items.size(); ++i) {
            if (w.takeoff_section().items[i].name == name)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Registry entries that hold a label.
    static int labelled(const KelvoranQt& w)
    {
        int count = 0;
        for (const auto& [id, graphics] : w._graphics_by_mid)
            count += std::any_of(graphics.begin(), graphics.end(),
                                 [](QGraphicsItem* g) { return mg::is_label_graphic(g); });
        return count;
    }

    static QAction* label_entry(KelvoranQt& w, const QString& text)
    {
        for (QAction* action : w.btn_label_mode->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    static QTreeWidgetItem* row_of(KelvoranQt& w, const QString& name)
    {
        return itc::tree_item_for_measurement_index(w, index_named(w, name));
    }

    static void select_row(KelvoranQt& w, const QString& name)
    {
        w.items_list->clearSelection();
        QTreeWidgetItem* row = row_of(w, name);
        ASSERT_NE(row, nullptr) << name.toStdString();
        row->setSelected(true);
    }

    // The shapes (not labels) of the measurements of an item.
    static QList<QGraphicsItem*> shapes_of(KelvoranQt& w, const QString& name)
    {
        QList<QGraphicsItem*> out;
        const int index = index_named(w, name);
        for (const Measurement& m : w.takeoff_section().measurements) {
            if (m.item_idx != index)
                continue;
            for (QGraphicsItem* g : entry(w, m.id)) {
                if (!mg::is_label_graphic(g))
                    out << g;
            }
        }
        return out;
    }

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
    ASSERT_EQ(w.takeoff_section().measurements.size(), 7u);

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
    EXPECT_NEAR(w.takeoff_section().measurements[0].value, 98.0, 1e-9);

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
    EXPECT_NEAR(w.takeoff_section().measurements[1].value, 25.0, 1e-9);

    // The line at 44; the counts and the opening as markers at 70; the cut-out nearly empty.
    EXPECT_DOUBLE_EQ(entry(w, id_of(w, 2))[0]->zValue(), 44.0);
    EXPECT_NEAR(w.takeoff_section().measurements[2].value, 5.0, 1e-9);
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
    w.takeoff_section().items.push_back(item("A1 apartment", "Area", {10, 10, 10}));
    Measurement m;
    m.id = w.takeoff_section()._next_measurement_id++;
    m.item_idx = static_cast<int>(w.takeoff_section().items.size()) - 1;
    m.pdf_path = w.pdf_section().current_pdf.value();
    m.typ = QStringLiteral("Area");
    m.points = square(2000, 2000, 200);
    w.takeoff_section().measurements.push_back(m);
    w._summary_timer->stop();
    ASSERT_TRUE(item_flow_seams(w)._redraw_single_measurement);
    item_flow_seams(w)._redraw_single_measurement(
        w, static_cast<int>(w.takeoff_section().measurements.size()) - 1);

    const QList<QGraphicsItem*> drawn = entry(w, m.id);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NE(qgraphicsitem_cast<QGraphicsPolygonItem*>(drawn[0]), nullptr);
    EXPECT_NEAR(w.takeoff_section().measurements.back().value, 4.0, 1e-9);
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
    item_flow_seams(w)._rebuild_measurement_graphics(w);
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

TEST_F(MeasurementGraphicsTest, LabelsShowTheEnginesValueWhereItDiffersFromTheDrawnOne)
{
    KelvoranQt& w = open_built_page();
    // The window sits in the wall, 1.2 m by 1.5 m, and the wall counts its net area.
    Measurement& window = w.takeoff_section().measurements[5];
    window.opening_link_mid = id_of(w, 1);
    window.opening_width = 1.2;
    window.opening_height = 1.5;
    w.takeoff_section()
        .items[static_cast<std::size_t>(index_named(w, QStringLiteral("Outer wall")))]
        .wall_use_net = true;
    // A facade of 10 m by 10 m with a 2 m by 2 m hole, counted gross.
    w.takeoff_section().items.push_back(item("Front", "Facade", {120, 60, 0}));
    w.takeoff_section().items.back().facade_area_mode = QStringLiteral("gross");
    Measurement facade;
    facade.id = w.takeoff_section()._next_measurement_id++;
    facade.item_idx = static_cast<int>(w.takeoff_section().items.size()) - 1;
    facade.pdf_path = key;
    facade.typ = QStringLiteral("Facade");
    facade.points = square(2000, 0, 1000);
    facade.holes = std::vector<PointList>{square(2100, 100, 200)};
    w.takeoff_section().measurements.push_back(facade);
    quantity_controller::quantity_cache(w).touch();
    mg::redraw_page_measurements(w);

    // Drawing stores the plan quantities; the labels say what the take-off counts.
    EXPECT_NEAR(w.takeoff_section().measurements[1].value, 25.0, 1e-9);
    EXPECT_TRUE(label_text(w, id_of(w, 1)).startsWith(QStringLiteral("Outer wall - 23.20 m - ")))
        << label_text(w, id_of(w, 1)).toStdString();
    EXPECT_NEAR(w.takeoff_section().measurements.back().value, 96.0, 1e-9);
    EXPECT_TRUE(
        label_text(w, facade.id).startsWith(QStringLiteral("Front - 100.00 m² (NET) - gross: 100.00 m²")))
        << label_text(w, facade.id).toStdString();
    // A line shows the value just drawn.
    EXPECT_TRUE(label_text(w, id_of(w, 2)).startsWith(QStringLiteral("Kerb - 5.00 m")))
        << label_text(w, id_of(w, 2)).toStdString();

    // The single redraw labels the same way.
    item_flow_seams(w)._redraw_single_measurement(w, 1);
    EXPECT_TRUE(label_text(w, id_of(w, 1)).startsWith(QStringLiteral("Outer wall - 23.20 m - ")))
        << label_text(w, id_of(w, 1)).toStdString();
}

TEST_F(MeasurementGraphicsTest, AWallLabelDeductsTheOpeningAreaTheQuantitiesKeep)
{
    KelvoranQt& w = open_built_page();
    const int wall = id_of(w, 1);
    struct Case
    {
        const char* what;
        const char* mode;
        double width;
        double height;
        double value;
        int link;
        bool wall_excludes;
        double deducted;
    };
    // The wall is 10 m by 2.5 m: gross 25 m².
    const Case cases[] = {
        {"by piece, sized", "count", 1.2, 1.5, 1.0, wall, false, 1.8},
        {"by area, sized", "m2", 1.2, 1.5, 0.0, wall, false, 1.8},
        // A count just made a window by area keeps the 1 it counted until the refresh drops it.
        {"by area, no size, the 1 of a count", "m2", 0.0, 0.0, 1.0, wall, false, 0.0},
        {"by piece, no size", "count", 0.0, 0.0, 1.0, wall, false, 0.0},
        {"linked nowhere", "count", 1.2, 1.5, 1.0, -1, false, 0.0},
        {"the wall takes no openings", "count", 1.2, 1.5, 1.0, wall, true, 0.0},
    };
    const auto expect_label = [&w, wall](const Case& c, const char* when) {
        const QString text = label_text(w, wall);
        EXPECT_TRUE(
            text.contains(QStringLiteral("Gross 25.00 m² / Net %1 m²").arg(25.0 - c.deducted, 0, 'f', 2)))
            << c.what << ", " << when << ": " << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("Openings -%1 m²").arg(c.deducted, 0, 'f', 2)),
                  c.deducted > 0.0)
            << c.what << ", " << when << ": " << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("Openings")), c.deducted > 0.0) << c.what << ", " << when;
    };
    for (const Case& c : cases) {
        Measurement& window = w.takeoff_section().measurements[5];
        window.opening_mode = QString::fromLatin1(c.mode);
        window.opening_width = c.width;
        window.opening_height = c.height;
        window.value = c.value;
        window.opening_link_mid = c.link;
        w.takeoff_section().measurements[1].exclude_opening_links = c.wall_excludes;
        quantity_controller::quantity_cache(w).touch();
        mg::redraw_page_measurements(w);
        // The refresh redraws no label: the label drawn before it already shows what it leaves.
        expect_label(c, "before the refresh");
        w._refresh_summaries_now();
        EXPECT_NEAR(quantity_controller::engine(w)._linked_opening_area(wall), c.deducted, 1e-9) << c.what;
        expect_label(c, "after the refresh");
        mg::redraw_page_measurements(w);
        expect_label(c, "drawn again");
    }
}

TEST_F(MeasurementGraphicsTest, LabelsFollowEveryEntryOfTheLabelMenuAndTheStyleDialog)
{
    KelvoranQt& w = open_built_page();
    EXPECT_EQ(labelled(w), 7);
    EXPECT_EQ(w.btn_label_mode->text(), QStringLiteral("Labels: All"));

    label_entry(w, QStringLiteral("Hide labels"))->trigger();
    EXPECT_EQ(labelled(w), 0);
    EXPECT_EQ(w.btn_label_mode->text(), QStringLiteral("Labels: Off"));
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Measurement labels hidden."));

    // Focus labels with nothing in focus, then with the area highlighted.
    label_entry(w, QStringLiteral("Focus labels"))->trigger();
    EXPECT_EQ(labelled(w), 0);
    select_row(w, QStringLiteral("Hall"));
    mc::toggle_selected_item_highlight(w);
    label_entry(w, QStringLiteral("Focus labels"))->trigger();
    EXPECT_EQ(labelled(w), 1);
    mc::clear_item_focus_modes(w);

    // Tool labels: the window only, then the area too; the entries carry the check marks.
    ASSERT_TRUE(w._label_tool_actions.contains(QStringLiteral("Window")));
    QAction* window_entry = w._label_tool_actions[QStringLiteral("Window")].front();
    ASSERT_TRUE(window_entry->isEnabled());
    window_entry->setChecked(true);
    EXPECT_EQ(labelled(w), 1);
    EXPECT_EQ(w.btn_label_mode->text(), QStringLiteral("Labels: Tools (1)"));
    w._label_tool_actions[QStringLiteral("Area")].front()->setChecked(true);
    EXPECT_EQ(labelled(w), 2);
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Measurement labels: tools (Area, Window)."));
    for (QAction* twin : w._label_tool_actions[QStringLiteral("Area")])
        EXPECT_TRUE(twin->isChecked());
    QAction* clear_tools = nullptr;
    for (QAction* action : w.findChildren<QAction*>()) {
        if (action->text() == QLatin1String("Clear tool labels"))
            clear_tools = action;
    }
    ASSERT_NE(clear_tools, nullptr);
    clear_tools->trigger();
    EXPECT_EQ(labelled(w), 0);
    EXPECT_EQ(w.btn_label_mode->text(), QStringLiteral("Labels: Tools (0)"));
    EXPECT_FALSE(window_entry->isChecked());
    label_entry(w, QStringLiteral("All labels"))->trigger();
    EXPECT_EQ(labelled(w), 7);

    // The style dialog: Restore Defaults puts the defaults back, OK stores what it shows. Its colour
    // buttons ask through the window's seam: a pick titled after the button replaces the colour, a
    // cancelled one leaves it.
    QStringList picker_titles;
    w.prompts.run_dialog = [&picker_titles](QDialog& dialog) {
        if (auto* picker = dynamic_cast<QColorDialog*>(&dialog)) {
            picker_titles << picker->windowTitle();
            if (picker->windowTitle() == QLatin1String("Border color"))
                return int(QDialog::Rejected);
            EXPECT_EQ(picker->currentColor(), QColor(QStringLiteral("#000000")));
            picker->setCurrentColor(QColor(255, 0, 0));
            return int(QDialog::Accepted);
        }
        auto* style = dynamic_cast<LabelStyleDialog*>(&dialog);
        if (style == nullptr)
            return int(QDialog::Rejected);
        style->spin_padding->setValue(9);
        style->btn_restore_defaults->click();
        EXPECT_EQ(style->spin_padding->value(), 2);
        style->spin_padding->setValue(6);
        style->chk_border->setChecked(false);
        style->btn_text_color->click();
        style->btn_border_color->click();
        EXPECT_EQ(LabelStyleDialog::button_colour(style->btn_text_color), QColor(255, 0, 0));
        EXPECT_EQ(LabelStyleDialog::button_colour(style->btn_border_color),
                  QColor(QStringLiteral("#1e1e1e")));
        return int(QDialog::Accepted);
    };
    label_entry(w, QStringLiteral("Label style..."))->trigger();
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Measurement label style updated."));
    EXPECT_EQ(w.display_section()._measurement_label_style["padding"], 6);
    EXPECT_EQ(w.display_section()._measurement_label_style["text_color"], "#ff0000");
    EXPECT_EQ(w.display_section()._measurement_label_style["border_color"], "#1e1e1e");
    EXPECT_EQ(picker_titles, QStringList({QStringLiteral("Text color"), QStringLiteral("Border color")}));
    QGraphicsItem* label = entry(w, id_of(w, 0))[1];
    ASSERT_TRUE(mg::is_label_graphic(label));
    const auto* box = dynamic_cast<const BoxedTextItem*>(label);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->box_pen().style(), Qt::NoPen);
    EXPECT_NEAR(box->box_rect().left(), box->text_rect().left() - 6.0, 1e-9);
    EXPECT_NEAR(box->box_rect().bottom(), box->text_rect().bottom() + 6.0, 1e-9);
    EXPECT_EQ(box->text_brush().color(), QColor(QStringLiteral("#ff0000")));
    EXPECT_TRUE(label->flags().testFlag(QGraphicsItem::ItemIgnoresTransformations));
}

TEST_F(MeasurementGraphicsTest, ClickingAnEyeIconHidesTheItemAndSelectsNothing)
{
    KelvoranQt& w = open_built_page();
    w.show();
    QTreeWidgetItem* row = row_of(w, QStringLiteral("Kerb"));
    ASSERT_NE(row, nullptr);
    w.items_list->scrollToItem(row);
    QCoreApplication::processEvents();
    const QRect rect = w.items_list->visualItemRect(row);
    ASSERT_EQ(w.items_list->itemAt(QPoint(rect.left() + 8, rect.center().y())), row)
        << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
    const std::optional<int> active = w.active_item_index;
    QTest::mouseClick(w.items_list->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() + 8, rect.center().y()));

    // The click re-sorts the items (their values were drawn meanwhile): the item is found by name.
    EXPECT_EQ(w.takeoff_section()._hidden_items.count(index_named(w, QStringLiteral("Kerb"))), 1u);
    EXPECT_TRUE(shapes_of(w, QStringLiteral("Kerb")).isEmpty());
    EXPECT_TRUE(w.items_list->selectedItems().isEmpty());
    EXPECT_EQ(w.active_item_index, active);
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Kerb: hidden."));
    EXPECT_FALSE(w._graphics_ui->_suppress_next_item_click);

    // A click past the eye selects the row and hides nothing; the eye again shows the item.
    row = row_of(w, QStringLiteral("Kerb"));
    ASSERT_NE(row, nullptr);
    const QRect again = w.items_list->visualItemRect(row);
    QTest::mouseClick(w.items_list->viewport(), Qt::LeftButton, {},
                      QPoint(again.left() + 60, again.center().y()));
    EXPECT_EQ(w.takeoff_section()._hidden_items.count(index_named(w, QStringLiteral("Kerb"))), 1u);
    row = row_of(w, QStringLiteral("Kerb"));
    const QRect third = w.items_list->visualItemRect(row);
    QTest::mouseClick(w.items_list->viewport(), Qt::LeftButton, {},
                      QPoint(third.left() + 8, third.center().y()));
    EXPECT_EQ(w.takeoff_section()._hidden_items.count(index_named(w, QStringLiteral("Kerb"))), 0u);
    EXPECT_FALSE(shapes_of(w, QStringLiteral("Kerb")).isEmpty());
}

// Hiding an item and showing it again draws only that item's measurements: every other graphic stays
// the same object, and the page looks as the rebuild of the whole page would draw it, the selection
// it ends included.
TEST_F(MeasurementGraphicsTest, HidingAnItemRedrawsItsMeasurementsAlone)
{
    KelvoranQt& w = open_built_page();
    item_flow_seams(w)._recompute_measurements_values(w);
    item_flow_seams(w)._rebuild_measurement_graphics(w);
    const int kerb = index_named(w, QStringLiteral("Kerb"));
    // The selected area is drawn again too: its label and look followed the selection it loses.
    const int selected = id_of(w, 0);
    const auto others = [&w, kerb, selected] {
        std::map<int, QList<QGraphicsItem*>> out;
        for (const Measurement& m : w.takeoff_section().measurements) {
            if (m.item_idx != kerb && m.id != selected && w._graphics_by_mid.count(m.id) > 0)
                out[m.id] = w._graphics_by_mid.at(m.id);
        }
        return out;
    };
    std::map<int, QList<QGraphicsItem*>> kept = others();
    ASSERT_GE(kept.size(), 5u);
    entry(w, selected).front()->setSelected(true);
    mg::refresh_selected_measurement_overlays(w);
    ASSERT_FALSE(w._selection_outline_items.isEmpty());

    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hidden" : "shown again");
        const std::uint64_t uid = w.takeoff_section().items[static_cast<std::size_t>(kerb)].uid();
        if (hide) {
            w.takeoff_section()._hidden_item_ids.insert(uid);
        } else {
            w.takeoff_section()._hidden_item_ids.erase(uid);
            w.takeoff_section()._hidden_items.erase(kerb);
        }
        sync_hidden_indices_from_ids(w);
        mc::apply_measurement_visibility_fast(w);
        EXPECT_EQ(shapes_of(w, QStringLiteral("Kerb")).isEmpty(), hide);
        EXPECT_EQ(others(), kept);
        EXPECT_TRUE(w._selection_outline_items.isEmpty()) << "as after a rebuild";
        const QStringList look = takeoff_page::page_look(w);
        item_flow_seams(w)._rebuild_measurement_graphics(w);
        mg::restore_item_opacities(w);
        EXPECT_EQ(look, takeoff_page::page_look(w));
        // The rebuild drew everything again: the ones to keep from here on.
        kept = others();
    }
}

// Making another item active changes the focus alone: the measurements of the items that came into
// it or left it are drawn again, every other graphic stays the same object, and the page looks as
// the rebuild of the whole page and the pass would draw it, in each label mode and on a page with
// more measurements than the label limit.
TEST_F(MeasurementGraphicsTest, ActivatingAnItemRedrawsWhatTheFocusChangeTouches)
{
    struct Case
    {
        const char* what;
        const char* mode;
        // The label limit of heavy pages; 0 leaves the default.
        int limit;
    };
    const std::vector<Case> cases = {
        {"mode all, a light page", "all", 0},
        {"mode all, a heavy page", "all", 2},
        {"mode focus", "focus", 0},
        {"mode off", "off", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KelvoranQt& w = reopen_built_page();
        w.display_section()._measurement_label_mode = QString::fromLatin1(c.mode);
        w._graphics_ui->_measurement_label_build_limit = c.limit;
        item_flow_seams(w)._recompute_measurements_values(w);
        mg::redraw_page_measurements(w);
        const int kerb = index_named(w, QStringLiteral("Kerb"));
        const int hall = index_named(w, QStringLiteral("Hall"));
        // From nothing active to the kerb, then to the hall: the kerb leaves the focus.
        std::set<int> before_focus;
        for (const int now : {kerb, hall}) {
            SCOPED_TRACE(now == kerb ? "the kerb made active" : "the hall made active");
            const std::set<int> touched_items =
                before_focus.empty() ? std::set<int>{now} : std::set<int>{*before_focus.begin(), now};
            std::map<int, QList<QGraphicsItem*>> kept;
            for (const Measurement& m : w.takeoff_section().measurements) {
                const bool touched = touched_items.count(m.item_idx) > 0;
                if (!touched && w._graphics_by_mid.count(m.id) > 0)
                    kept[m.id] = w._graphics_by_mid.at(m.id);
            }
            ASSERT_GE(kept.size(), 4u);
            const QStringList before = takeoff_page::page_look(w);
            ASSERT_TRUE(tool_controller::_activate_item_index(w, now, true, true));
            for (const auto& [id, graphics] : kept)
                EXPECT_EQ(entry(w, id), graphics) << "measurement " << id << " was drawn again";
            const QStringList after = takeoff_page::page_look(w);
            // The active item's drawing focus raises its measurements over the others.
            EXPECT_NE(after, before);
            mg::redraw_page_measurements(w);
            EXPECT_EQ(after, takeoff_page::page_look(w));
            before_focus = {now};
        }
    }
}

// A change of the label mode or tools draws again only the measurements whose label comes or goes:
// every other graphic stays the same object, and the page looks as the rebuild of the whole page
// and the pass would draw it, on a light page and on one with more measurements than the limit.
TEST_F(MeasurementGraphicsTest, ChangingTheLabelModeRedrawsOnlyWhatGainsOrLosesALabel)
{
    const auto has_label = [](const QList<QGraphicsItem*>& graphics) {
        return std::any_of(graphics.begin(), graphics.end(),
                           [](const QGraphicsItem* g) { return mg::is_label_graphic(g); });
    };
    struct Step
    {
        const char* what;
        std::function<void(KelvoranQt&)> change;
    };
    const std::vector<Step> steps = {
        {"labels off", [](KelvoranQt& w) { mc::set_measurement_label_mode(w, QStringLiteral("off")); }},
        {"the window's tool",
         [](KelvoranQt& w) { mc::set_measurement_label_tool(w, QStringLiteral("Window"), true); }},
        {"the area's tool too",
         [](KelvoranQt& w) { mc::set_measurement_label_tool(w, QStringLiteral("Area"), true); }},
        {"the window's tool off",
         [](KelvoranQt& w) { mc::set_measurement_label_tool(w, QStringLiteral("Window"), false); }},
        {"focus labels", [](KelvoranQt& w) { mc::set_measurement_label_mode(w, QStringLiteral("focus")); }},
        {"all labels", [](KelvoranQt& w) { mc::set_measurement_label_mode(w, QStringLiteral("all")); }},
        {"the same mode again",
         [](KelvoranQt& w) { mc::set_measurement_label_mode(w, QStringLiteral("all")); }},
    };
    for (const int limit : {0, 2}) {
        SCOPED_TRACE(limit == 0 ? "a light page" : "a heavy page");
        KelvoranQt& w = reopen_built_page();
        w._graphics_ui->_measurement_label_build_limit = limit;
        item_flow_seams(w)._recompute_measurements_values(w);
        mg::redraw_page_measurements(w);
        mg::restore_item_opacities(w);
        // The hall highlighted: the focus labels of the heavy page and of mode focus.
        w._highlight_item_indices = {index_named(w, QStringLiteral("Hall"))};
        mg::redraw_after_focus_change(w);
        int redrawn = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            const std::map<int, QList<QGraphicsItem*>> before = w._graphics_by_mid;
            // Read before the change, which deletes the graphics it replaces.
            std::map<int, bool> labelled_before;
            for (const auto& [id, graphics] : before)
                labelled_before[id] = has_label(graphics);
            step.change(w);
            for (const auto& [id, graphics] : before) {
                const auto now = w._graphics_by_mid.find(id);
                ASSERT_NE(now, w._graphics_by_mid.end()) << "measurement " << id << " lost its graphics";
                if (has_label(now->second) == labelled_before.at(id))
                    EXPECT_EQ(now->second, graphics) << "measurement " << id << " was drawn again";
                else
                    ++redrawn;
            }
            const QStringList after = takeoff_page::page_look(w);
            const int labels = labelled(w);
            mg::redraw_page_measurements(w);
            EXPECT_EQ(after, takeoff_page::page_look(w));
            EXPECT_EQ(labels, labelled(w));
        }
        EXPECT_GT(redrawn, 0) << "some step changed a label";
    }
}

TEST_F(MeasurementGraphicsTest, ASingleRedrawKeepsItsGraphicsInPlaceAndDrawsAsTheRebuild)
{
    struct Case
    {
        const char* what;
        int index;
        std::function<void(Measurement&)> change;
        // Whether the measurement draws the same kinds of graphics after the change, so that its
        // graphics take the new drawing where they stand.
        bool same_kinds;
        // Whether its label reads another value.
        bool new_value;
    };
    const std::vector<Case> cases = {
        {"the hall made larger", 0, [](Measurement& m) { m.points = square(0, 0, 1200); }, true, true},
        {"a plug moved", 3,
         [](Measurement& m) {
             m.points = {{300, 700}};
         },
         true, false},
        {"the kerb made longer", 2,
         [](Measurement& m) {
             m.points[1] = {600, 1900};
         },
         true, true},
        {"the hall without its holes", 0, [](Measurement& m) { m.holes.reset(); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KelvoranQt& w = reopen_drawn_with_every_label();
        const int id = id_of(w, c.index);
        const QList<QGraphicsItem*> before = entry(w, id);
        const QString text_before = label_text(w, id);
        ASSERT_FALSE(text_before.isEmpty());
        const qsizetype scene_items = w.scene->items().size();

        c.change(w.takeoff_section().measurements[static_cast<std::size_t>(c.index)]);
        ASSERT_TRUE(mg::redraw_single_measurement(w, c.index));
        const QList<QGraphicsItem*> after = entry(w, id);
        const QStringList look = takeoff_page::page_look(w);
        const QString text = label_text(w, id);
        if (c.same_kinds) {
            EXPECT_EQ(after, before) << "the graphics were made anew";
            EXPECT_EQ(w.scene->items().size(), scene_items);
        }
        if (c.new_value)
            EXPECT_NE(text, text_before);
        else
            EXPECT_EQ(text, text_before);

        // The whole page drawn again reads the same, in the same stacking order.
        mg::redraw_page_measurements(w);
        EXPECT_EQ(look, takeoff_page::page_look(w));
        EXPECT_EQ(text, label_text(w, id));
        EXPECT_EQ(after.size(), entry(w, id).size());
    }
}

// The page drawn again with its settings unchanged draws over the graphics it has: those of a kind
// the new drawing still has are kept, and the page reads as one drawn from nothing, in the same
// stacking order, whatever changed in between.
TEST_F(MeasurementGraphicsTest, ARebuildOverTheSameDrawingKeepsItsGraphicsAndDrawsAsFromNothing)
{
    struct Case
    {
        const char* what;
        std::function<void(KelvoranQt&)> change;
        // Whether every graphic of the page keeps its object.
        bool all_kept;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](KelvoranQt&) {}, true},
        {"the hall made larger",
         [](KelvoranQt& w) { w.takeoff_section().measurements[0].points = square(0, 0, 1200); }, true},
        {"the kerb made longer",
         [](KelvoranQt& w) {
             w.takeoff_section().measurements[2].points[1] = {600, 1900};
         },
         true},
        {"the hall given a third hole",
         [](KelvoranQt& w) { w.takeoff_section().measurements[0].holes->push_back(square(700, 100, 100)); },
         false},
        {"the hall without its holes",
         [](KelvoranQt& w) { w.takeoff_section().measurements[0].holes.reset(); }, false},
        {"the plugs drawn as crosses",
         [](KelvoranQt& w) { w.takeoff_section().items[kCount].count_marker_icon = QStringLiteral("cross"); },
         false},
        {"the kerb selected", [](KelvoranQt& w) { mg::select_measurement_graphics(w, {id_of(w, 2)}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KelvoranQt& w = reopen_drawn_with_every_label();
        const std::map<int, QList<QGraphicsItem*>> before = w._graphics_by_mid;
        c.change(w);
        mg::redraw_page_measurements(w);
        const QStringList look = takeoff_page::page_look(w);
        std::map<int, QString> texts;
        for (const auto& [id, graphics] : w._graphics_by_mid)
            texts[id] = label_text(w, id);
        if (c.all_kept) {
            EXPECT_EQ(w._graphics_by_mid, before) << "graphics were made anew";
        } else {
            // The area's own shape, the first graphic of the page, stays where it can.
            int kept = 0;
            for (const auto& [id, graphics] : w._graphics_by_mid) {
                for (const QGraphicsItem* g : graphics)
                    kept += before.count(id) > 0 && before.at(id).contains(g);
            }
            EXPECT_GT(kept, 0);
        }
        EXPECT_TRUE(w.scene->selectedItems().isEmpty());

        // Drawn from nothing: the registry forgotten, every graphic of the page made anew (which a
        // mark on each old one shows).
        constexpr int kOldMark = 77;
        for (const auto& [id, graphics] : w._graphics_by_mid) {
            for (QGraphicsItem* g : graphics)
                g->setData(kOldMark, true);
        }
        w._graphics_by_mid.clear();
        mg::redraw_page_measurements(w);
        for (const QGraphicsItem* g : w.scene->items())
            EXPECT_FALSE(g->data(kOldMark).isValid());
        EXPECT_EQ(look, takeoff_page::page_look(w));
        for (const auto& [id, text] : texts)
            EXPECT_EQ(text, label_text(w, id)) << id;
    }
}

TEST_F(MeasurementGraphicsTest, ALabelThatComesWithTheFocusLeavesTheShapesInPlace)
{
    KelvoranQt& w = open_built_page();
    // A heavy page: labels for the items in focus alone.
    w.display_section()._measurement_label_mode = QStringLiteral("all");
    w._graphics_ui->_measurement_label_build_limit = 2;
    item_flow_seams(w)._recompute_measurements_values(w);
    mg::redraw_page_measurements(w);
    const int hall = index_named(w, QStringLiteral("Hall"));
    const int id = id_of(w, 0);
    ASSERT_TRUE(label_text(w, id).isEmpty());
    const QList<QGraphicsItem*> shapes = shapes_of(w, QStringLiteral("Hall"));
    ASSERT_FALSE(shapes.isEmpty());

    ASSERT_TRUE(tool_controller::_activate_item_index(w, hall, true, true));
    EXPECT_FALSE(label_text(w, id).isEmpty());
    EXPECT_EQ(shapes_of(w, QStringLiteral("Hall")), shapes) << "the shapes were made anew";
    const QStringList look = takeoff_page::page_look(w);
    mg::redraw_page_measurements(w);
    EXPECT_EQ(look, takeoff_page::page_look(w));

    // And goes with it.
    const QList<QGraphicsItem*> again = shapes_of(w, QStringLiteral("Hall"));
    ASSERT_TRUE(tool_controller::_activate_item_index(w, index_named(w, QStringLiteral("Kerb")), true, true));
    EXPECT_TRUE(label_text(w, id).isEmpty());
    EXPECT_EQ(shapes_of(w, QStringLiteral("Hall")), again);
    const QStringList without = takeoff_page::page_look(w);
    mg::redraw_page_measurements(w);
    EXPECT_EQ(without, takeoff_page::page_look(w));
}

TEST_F(MeasurementGraphicsTest, AHeldPassRunsOnceAsTheLastHoldEnds)
{
    KelvoranQt& w = open_built_page();
    mg::redraw_page_measurements(w);
    const QStringList plain = takeoff_page::page_look(w);
    // The hall highlighted: the pass dims the others and raises it.
    w._highlight_item_indices = {index_named(w, QStringLiteral("Hall"))};
    {
        const mg::HeldOpacityPass outer(w);
        {
            const mg::HeldOpacityPass inner(w);
            mg::restore_item_opacities(w);
            EXPECT_EQ(takeoff_page::page_look(w), plain) << "the pass ran inside the hold";
        }
        EXPECT_EQ(takeoff_page::page_look(w), plain) << "the pass ran as an inner hold ended";
        // The pass owed covers one entry's pass.
        mg::restore_item_opacities_of(w, id_of(w, 1));
        EXPECT_EQ(takeoff_page::page_look(w), plain) << "an entry's pass ran while the whole page's was owed";
    }
    const QStringList lit = takeoff_page::page_look(w);
    EXPECT_NE(lit, plain);
    mg::restore_item_opacities(w);
    EXPECT_EQ(takeoff_page::page_look(w), lit) << "the held pass differs from one run at once";

    // A hold that is asked for no pass runs none; one entry's pass with none owed runs at once.
    w._highlight_item_indices.clear();
    {
        const mg::HeldOpacityPass hold(w);
    }
    EXPECT_EQ(takeoff_page::page_look(w), lit);
    // The hall's shapes lose the full opacity of the highlight.
    std::set<int> hall;
    for (const Measurement& m : w.takeoff_section().measurements) {
        if (m.item_idx == index_named(w, QStringLiteral("Hall")))
            hall.insert(m.id);
    }
    {
        const mg::HeldOpacityPass hold(w);
        mg::restore_item_opacities_of(w, hall);
        EXPECT_NE(takeoff_page::page_look(w), lit) << "the hall's pass waited";
    }
}

TEST_F(MeasurementGraphicsTest, HighlightIsolateClearAndEscapeChangeWhatIsDrawnAndDimmed)
{
    KelvoranQt& w = open_built_page();
    select_row(w, QStringLiteral("Hall"));
    ASSERT_TRUE(w.btn_item_highlight->isEnabled());
    w.btn_item_highlight->click();
    EXPECT_TRUE(w.btn_item_highlight->isChecked());
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Highlight 1 item(s)."));
    EXPECT_TRUE(row_of(w, QStringLiteral("Hall"))->text(0).endsWith(QLatin1String("  [H]")));
    for (QGraphicsItem* g : shapes_of(w, QStringLiteral("Hall"))) {
        EXPECT_GE(g->opacity(), 0.92);
        EXPECT_GE(g->zValue(), 60.0);
    }
    for (QGraphicsItem* g : shapes_of(w, QStringLiteral("Kerb")))
        EXPECT_DOUBLE_EQ(g->opacity(), 1.0);

    // Isolating the line: only its measurement is drawn.
    select_row(w, QStringLiteral("Kerb"));
    w.btn_item_isolate->click();
    EXPECT_EQ(w._graphics_by_mid.size(), 1u);
    EXPECT_FALSE(shapes_of(w, QStringLiteral("Kerb")).isEmpty());
    EXPECT_TRUE(row_of(w, QStringLiteral("Kerb"))->text(0).endsWith(QLatin1String("  [I]")));

    // Escape ends the isolate and the highlight: everything again, nothing dimmed.
    tool_activation::cancel_active_measurement_tool(w);
    EXPECT_EQ(w._graphics_by_mid.size(), 7u);
    for (QGraphicsItem* g : shapes_of(w, QStringLiteral("Hall")))
        EXPECT_DOUBLE_EQ(g->opacity(), 1.0);

    // Clear after an isolate of two items and a highlight.
    w.items_list->clearSelection();
    row_of(w, QStringLiteral("Hall"))->setSelected(true);
    row_of(w, QStringLiteral("Plug"))->setSelected(true);
    mc::toggle_selected_item_isolate(w);
    EXPECT_EQ(w._graphics_by_mid.size(), 3u);
    EXPECT_FALSE(w._isolate_item_index.has_value());
    mc::clear_item_focus_modes(w);
    EXPECT_EQ(w._graphics_by_mid.size(), 7u);
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Item highlight/isolate cleared."));
    EXPECT_FALSE(w.btn_item_isolate->isChecked());
}

// A finish-overlap review (the reviewed walls and those with a problem, drawn as markers at z 117)
// ends with every way of ending the item focus: nothing stays under review or marked as a problem,
// no marker stays drawn, and the focus filter lets every measurement be picked again.
TEST_F(MeasurementGraphicsTest, EveryEndOfTheItemFocusEndsAFinishOverlapReview)
{
    const auto markers = [](KelvoranQt& w) {
        int count = 0;
        for (const QGraphicsItem* g : w.scene->items())
            count += g->zValue() == 117.0;
        return count;
    };
    struct Case
    {
        const char* what;
        std::function<void(KelvoranQt&)> end;
    };
    const std::vector<Case> cases = {
        {"Clear", [](KelvoranQt& w) { mc::clear_item_focus_modes(w); }},
        {"Show all items", [](KelvoranQt& w) { mc::unhide_all_items(w); }},
        {"Esc", [](KelvoranQt& w) { tool_activation::cancel_active_measurement_tool(w); }},
        {"another item made active",
         [](KelvoranQt& w) {
             tool_controller::_activate_item_index(w, index_named(w, QStringLiteral("Kerb")), true, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KelvoranQt& w = reopen_built_page();
        const int wall = id_of(w, 1);
        const int line = id_of(w, 2);
        w._graphics_ui->_finish_overlap_focus_ids = {wall, line};
        w._graphics_ui->_finish_overlap_problem_ids = {wall};
        mg::refresh_finish_overlap_review_markers(w);
        ASSERT_EQ(markers(w), 2);
        ASSERT_FALSE(
            selectable_in_focus(w.takeoff_section().measurements[0], selection_controller::pick_scope(w)));

        c.end(w);
        EXPECT_TRUE(w._graphics_ui->_finish_overlap_focus_ids.empty());
        EXPECT_TRUE(w._graphics_ui->_finish_overlap_problem_ids.empty());
        EXPECT_EQ(markers(w), 0);
        EXPECT_TRUE(
            selectable_in_focus(w.takeoff_section().measurements[0], selection_controller::pick_scope(w)));
    }
}

TEST_F(MeasurementGraphicsTest, EveryRedrawThatIsShownKeepsTheHighlightRaised)
{
    KelvoranQt& w = open_built_page();
    select_row(w, QStringLiteral("Hall"));
    mc::toggle_selected_item_highlight(w);
    const auto raised = [&w] {
        const QList<QGraphicsItem*> shapes = shapes_of(w, QStringLiteral("Hall"));
        return !shapes.isEmpty() && std::all_of(shapes.begin(), shapes.end(), [](QGraphicsItem* g) {
            return g->opacity() >= 0.92 && g->zValue() >= 60.0;
        });
    };
    ASSERT_TRUE(raised());
    // A label style change, the item flows' rebuild and an undo each draw the page again.
    mc::set_measurement_label_style(w, Json::object({{"padding", 3}}));
    EXPECT_TRUE(raised()) << "label style";
    item_flow_seams(w)._rebuild_measurement_graphics(w);
    EXPECT_TRUE(raised()) << "rebuild";
    state_controller::push_undo(w, QStringLiteral("Test step"));
    w.takeoff_section().measurements[2].points[1].x += 10.0;
    state_controller::action_undo(w);
    EXPECT_TRUE(raised()) << "undo";
}

TEST_F(MeasurementGraphicsTest, ASelectedMeasurementShowsItsRedOutline)
{
    KelvoranQt& w = open_built_page();
    const QList<QGraphicsItem*> area = entry(w, id_of(w, 0));
    area[0]->setSelected(true);
    mg::refresh_selected_measurement_overlays(w);
    bool red = false;
    for (QGraphicsItem* g : w._selection_outline_items) {
        EXPECT_EQ(g->data(mg::SLOT_OWNER).toString(), QStringLiteral("selection_outline"));
        if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(g)) {
            if (path->pen().color() == QColor(QStringLiteral("#ff2b2b"))) {
                red = true;
                EXPECT_TRUE(path->pen().isCosmetic());
                EXPECT_EQ(path->brush().style(), Qt::NoBrush);
            }
        }
    }
    EXPECT_TRUE(red);
    EXPECT_GE(area[0]->zValue(), 94.0);
    EXPECT_GE(area[1]->zValue(), 96.0);
    // The pass keeps the selected measurement on top.
    mg::restore_item_opacities(w);
    EXPECT_GE(area[0]->zValue(), 94.0);
    // The next rebuild takes the outline away.
    mg::redraw_page_measurements(w);
    EXPECT_TRUE(w._selection_outline_items.isEmpty());
}

TEST_F(MeasurementGraphicsTest, HiddenItemsAndLabelSettingsSurviveSavingAndReopening)
{
    KelvoranQt& w = open_built_page();
    // Two items alike in name, type, class and code, both hidden.
    w.takeoff_section().items.push_back(item("Twin", "Linear", {1, 2, 3}));
    w.takeoff_section().items.push_back(item("Twin", "Linear", {1, 2, 3}));
    w.takeoff_section().measurements.push_back(
        measurement(static_cast<int>(w.takeoff_section().items.size()) - 1, QStringLiteral("Linear"),
                    {{0, 2000}, {100, 2000}}));
    w.takeoff_section().measurements.back().pdf_path = *w.pdf_section().current_pdf;
    w.takeoff_section().measurements.back().id = w.takeoff_section()._next_measurement_id++;
    itc::rebuild_items_list_sorted(w);
    w.items_list->clearSelection();
    for (std::size_t i = 0; i < w.takeoff_section().items.size(); ++i) {
        if (w.takeoff_section().items[i].name == QLatin1String("Twin") ||
            w.takeoff_section().items[i].name == QLatin1String("Plug"))
            itc::tree_item_for_measurement_index(w, static_cast<int>(i))->setSelected(true);
    }
    mc::hide_selected_items(w);
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Hidden 3 item(s)."));
    mc::set_measurement_label_tool(w, QStringLiteral("Area"), true);
    mc::set_measurement_label_tool(w, QStringLiteral("Window"), true);
    Json style = w.display_section()._measurement_label_style;
    style["padding"] = 7;
    style["shadow"] = "soft";
    mc::set_measurement_label_style(w, style);

    const QString path = home.home_file(QStringLiteral("Reopened.morv"));
    save_project_file(path, collect_project_snapshot(w));
    std::unique_ptr<KelvoranQt> again = make_window();
    project_controller::open_project_file(*again, path);
    std::set<QString> hidden_names;
    int twins_hidden = 0;
    for (int i : again->takeoff_section()._hidden_items) {
        hidden_names.insert(again->takeoff_section().items[static_cast<std::size_t>(i)].name);
        twins_hidden +=
            again->takeoff_section().items[static_cast<std::size_t>(i)].name == QLatin1String("Twin");
    }
    EXPECT_EQ(hidden_names, (std::set<QString>{QStringLiteral("Twin"), QStringLiteral("Plug")}));
    EXPECT_EQ(twins_hidden, 2);
    EXPECT_EQ(again->display_section()._measurement_label_mode, QStringLiteral("tools"));
    EXPECT_EQ(again->display_section()._measurement_label_tools,
              (std::set<QString>{QStringLiteral("Area"), QStringLiteral("Window")}));
    EXPECT_EQ(again->display_section()._measurement_label_style["padding"], 7);
    EXPECT_EQ(again->display_section()._measurement_label_style["shadow"], "soft");
    EXPECT_EQ(again->btn_label_mode->text(), QStringLiteral("Labels: Tools (2)"));
    // Hidden items draw nothing on the reopened page; the shown ones carry only their tools' labels.
    EXPECT_EQ(again->_graphics_by_mid.size(), 5u);
    EXPECT_EQ(labelled(*again), 2);
    release_project_lock(*again);
}

TEST_F(MeasurementGraphicsTest, BadValuesInTheProjectFileDrawNothingWrongAndCrashNothing)
{
    release_project_lock(open_built_page());
    const QString path = home.home_file(QStringLiteral("Page.morv"));
    Json file = read_json_file(path);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    file["measurement_label_settings"] =
        Json::object({{"mode", "sideways"},
                      {"tools", "Area"},
                      {"style", Json::object({{"padding", "wide"},
                                              {"text_color", "no colour"},
                                              {"default_size", nan},
                                              {"border_width", std::numeric_limits<double>::infinity()}})}});
    file["hidden_item_keys"] = Json::array({1, "Hall", Json::array()});
    Json& ms = file["measurements"];
    ASSERT_TRUE(ms.is_array());
    ms[0]["holes"] = Json::array({Json::array({Json::array({1, 1}), Json::array({2, 2})})});
    ms[1]["points"][0] = Json::array({nan, 0.0});
    ms[2]["item_idx"] = 99;
    ms[3]["value"] = nan;
    write_file_atomically(path, QByteArray::fromStdString(dump_json(file)));

    std::unique_ptr<KelvoranQt> bad = make_window();
    project_controller::open_project_file(*bad, path);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(bad->display_section()._measurement_label_mode, QStringLiteral("all"));
    EXPECT_TRUE(bad->display_section()._measurement_label_tools.empty());
    EXPECT_EQ(bad->display_section()._measurement_label_style["padding"], 2);
    EXPECT_EQ(bad->display_section()._measurement_label_style["text_color"], "#000000");
    EXPECT_EQ(bad->display_section()._measurement_label_style["default_size"], 9);
    EXPECT_EQ(bad->display_section()._measurement_label_style["border_width"], 0.6);
    EXPECT_TRUE(bad->takeoff_section()._hidden_items.empty());
    // The wall with a point that is not finite keeps its record and draws nothing.
    ASSERT_GE(bad->takeoff_section().measurements.size(), 6u);
    EXPECT_EQ(bad->_graphics_by_mid.count(bad->takeoff_section().measurements[1].id), 0u);
    for (const auto& [id, graphics] : bad->_graphics_by_mid) {
        for (QGraphicsItem* g : graphics) {
            if (!mg::is_label_graphic(g))
                continue;
            const QString text = testing::label_graphic_text(g);
            EXPECT_FALSE(text.isEmpty()) << "a label graphic shows a text";
            EXPECT_FALSE(text.contains(QLatin1String("nan"), Qt::CaseInsensitive));
            EXPECT_FALSE(text.contains(QLatin1String("inf"), Qt::CaseInsensitive));
        }
    }
    release_project_lock(*bad);
}

} // namespace
} // namespace kelvoran::ui
