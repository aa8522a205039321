// Item activation arming the plan tools, the drawing previews, Esc and the page change, on the real
// window under the offscreen platform.

#include "kelvoran/ui/measuring/tool_activation.h"
#include "ui/label_text.h"

#include "kelvoran/measuring/item_arming.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::kEventDeadlineMs;
using kelvoran::testing::TempHome;

using kelvoran::testing::item_of;

class ToolActivationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosaves; };
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        win->scene->setSceneRect(0, 0, 2000, 2000);
        Item opening = item_of("W1", "Count", "pcs");
        opening.opening_default_width = 0.9;
        Item finish = item_of("Plaster", "Wall");
        finish.wall_draw_mode = QStringLiteral("finish_layer");
        win->takeoff_section().items = {
            item_of("Floor", "Area"),           item_of("Main roof", "Roof"), opening,
            item_of("Sockets", "Count", "pcs"), item_of("Hole", "Cutout"),    finish,
            item_of("Brick", "Wall"),           item_of("Odd", "Mystery")};
        // Item rows as the tree draws them: kind "item", the index under UserRole.
        for (int i = 0; i < static_cast<int>(win->takeoff_section().items.size()); ++i) {
            auto* row = new QTreeWidgetItem(win->items_list,
                                            {win->takeoff_section().items[static_cast<std::size_t>(i)].name});
            row->setData(0, Qt::UserRole, i);
            row->setData(0, Qt::UserRole + 10, QStringLiteral("item"));
        }
    }

    void TearDown() override { win.reset(); }

    QString status() const { return win->lbl_status->text(); }
    QTreeWidgetItem* row(int i) const { return win->items_list->topLevelItem(i); }
    int labels_in_scene() const
    {
        int n = 0;
        for (QGraphicsItem* g : win->scene->items())
            n += g->data(0).toString() == QLatin1String(kPreviewLabelTag) ? 1 : 0;
        return n;
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    int autosaves = 0;
};

TEST_F(ToolActivationTest, EachTypeArmsItsTool)
{
    struct Case
    {
        int index;
        std::optional<ToolMode> mode;
        const char* status;
    };
    const std::vector<Case> cases = {
        {0, ToolMode::Polygon, "Active item: Floor [Area] \u2013 start drawing or press ESC to select/edit"},
        {1, ToolMode::Polygon,
         "Active item: Main roof [Roof] \u2013 start drawing or press ESC to select/edit"},
        {2, ToolMode::Opening, "Opening item: W1 - click to place."},
        {3, ToolMode::Count, "Active item: Sockets [Count] \u2013 start drawing or press ESC to select/edit"},
        {4, ToolMode::CutoutSelectBase, kCutoutStatusText},
        {6, ToolMode::Wall, "Active item: Brick [Wall] \u2013 start drawing or press ESC to select/edit"},
        {7, ToolMode::Polygon, "Active item: Odd [Mystery] \u2013 start drawing or press ESC to select/edit"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tool_activation::activate_item_index(*win, c.index)) << c.index;
        EXPECT_EQ(win->mode, c.mode) << c.index;
        EXPECT_EQ(win->active_item_index, c.index);
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        EXPECT_EQ(win->view->viewport()->cursor().shape(), Qt::CrossCursor) << c.index;
    }
    EXPECT_EQ(win->_cutout_template_idx, 4);
    EXPECT_DOUBLE_EQ(win->memory_section()._opening_defaults["width"].get<double>(), 0.9);
    EXPECT_EQ(win->memory_section()._opening_defaults["name"], "W1");
    // The active row is bold and red, the one before it plain again.
    EXPECT_TRUE(row(7)->font(0).bold());
    EXPECT_EQ(row(7)->foreground(0).color(), QColor(QStringLiteral("#ff5555")));
    EXPECT_FALSE(row(6)->font(0).bold());
    // An index outside the list changes nothing.
    EXPECT_FALSE(tool_activation::activate_item_index(*win, 8));
    EXPECT_FALSE(tool_activation::activate_item_index(*win, -1));
    EXPECT_EQ(win->active_item_index, 7);
}

// The sub-component table is asked for only when it does not show the item's rows already; an item
// without sub-components empties it.
TEST_F(ToolActivationTest, TheTableIsAskedForOnlyWhenItDoesNotShowTheItem)
{
    ASSERT_TRUE(win->page_table->isVisible());
    win->takeoff_section().items[0].subcomponents = {Json{{"name", "Screed"}}};
    win->_last_sublayers_timer->stop();
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 0));
    EXPECT_TRUE(win->_last_sublayers_timer->isActive()) << "the table is empty";

    // The table shows the item's rows: activating it again asks for nothing.
    win->_last_sublayers_timer->stop();
    win->page_table->setRowCount(1);
    win->_last_added_sublayers_meta = sublayer_table::meta_for_item(win->takeoff_section().items[0], 0);
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 0));
    EXPECT_FALSE(win->_last_sublayers_timer->isActive());
    // Rows of another item do not count.
    win->takeoff_section().items[3].subcomponents = {Json{{"name", "Other"}}};
    win->_last_added_sublayers_meta = sublayer_table::meta_for_item(win->takeoff_section().items[3], 3);
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 0));
    EXPECT_TRUE(win->_last_sublayers_timer->isActive());

    // An item without sub-components leaves an empty table.
    win->_last_sublayers_timer->stop();
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 1));
    EXPECT_FALSE(win->_last_sublayers_timer->isActive());
    EXPECT_EQ(win->page_table->rowCount(), 0);
    EXPECT_TRUE(win->_last_added_sublayers_meta.empty());
}

// A plain Count item activated while the opening tool is armed counts: its clicks must not place
// openings with the earlier item's defaults. Only the opening press re-activating keeps the tool.
TEST_F(ToolActivationTest, PlainCountAfterAnOpeningCounts)
{
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 2));
    ASSERT_EQ(win->mode, ToolMode::Opening);
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 3));
    EXPECT_EQ(win->mode, ToolMode::Count);
    win->mode = ToolMode::Opening;
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 3, false, true, true));
    EXPECT_EQ(win->mode, ToolMode::Opening);
}

TEST_F(ToolActivationTest, FinishLayerChoice)
{
    int asked_height = 0;
    int choice = -1;
    QString height_label;
    win->prompts.choose = [&](QWidget*, const ChoiceBox& box) {
        EXPECT_EQ(box.title, QStringLiteral("Finish Layer"));
        EXPECT_EQ(box.buttons.at(0).text, QStringLiteral("Click existing wall side"));
        EXPECT_EQ(box.buttons.at(1).text, QStringLiteral("Draw manually like Wall"));
        return choice;
    };
    win->prompts.text = [&](QWidget*, const QString&, const QString& label, const QString& preset) {
        ++asked_height;
        height_label = label;
        EXPECT_EQ(preset.toDouble(), 2.5);
        return std::optional<QString>(QStringLiteral("3"));
    };
    // Cancelled: the mode stays.
    win->mode = ToolMode::Count;
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 5));
    EXPECT_EQ(win->mode, ToolMode::Count);

    const std::size_t undo_before = win->history_section()._undo_stack.size();
    const bool unsaved_before = win->session_section()._has_unsaved_changes;
    (void)unsaved_before;
    choice = 1;
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 5));
    EXPECT_EQ(win->mode, ToolMode::Wall);
    EXPECT_EQ(asked_height, 1);
    EXPECT_EQ(height_label, QStringLiteral("Finish layer height (m):"));
    const Item& plaster = win->takeoff_section().items[5];
    EXPECT_EQ(plaster.finish_height_mode, QStringLiteral("custom"));
    EXPECT_DOUBLE_EQ(plaster.height, 3.0);
    EXPECT_DOUBLE_EQ(plaster.finish_custom_height, 3.0);
    // The height is kept: an undo step before it and the project marked for the autosave.
    EXPECT_EQ(win->history_section()._undo_stack.size(), undo_before + 1);
    EXPECT_TRUE(win->session_section()._has_unsaved_changes);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Finish layer item: Plaster - draw like Wall")));
    // A height already there is not asked again.
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 5));
    EXPECT_EQ(asked_height, 1);

    choice = 0;
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 5));
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_EQ(status(),
              QStringLiteral("Finish layer item: Plaster - click a wall side; right-click/Esc finishes."));
    // The tool itself starts on the next turn of the event loop; this plan has no scale, so it
    // refuses to start.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return status() == QStringLiteral("Finish layer: set the PDF scale first."); },
                        kEventDeadlineMs))
        << status().toStdString();
    EXPECT_EQ(win->mode, ToolMode::Select);
}

TEST_F(ToolActivationTest, PreviewsThenEscClearsEverything)
{
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 0));
    // Markers of an abandoned drawing go with the next activation.
    tool_controller::draw_temp_marker(*win, QPointF(5, 5));
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 0));
    EXPECT_TRUE(win->_rubber_items.isEmpty());

    win->_temp_points = {{100, 100}, {400, 100}};
    plan_previews::update_drawing_preview(*win, QPointF(400, 300));
    ASSERT_EQ(win->_rubber_items.size(), 2);
    ASSERT_NE(win->_temp_preview_poly, nullptr);
    EXPECT_EQ(win->_temp_preview_poly->polygon().size(), 3);
    EXPECT_EQ(win->_temp_preview_poly->brush().color().alpha(), 120);
    EXPECT_EQ(win->_temp_preview_poly->zValue(), 5.0);
    ASSERT_NE(win->_temp_preview_label, nullptr);
    EXPECT_EQ(win->_temp_preview_label->zValue(), 96.0);
    EXPECT_EQ(win->_temp_preview_label->pos(), QPointF(410, 282));
    // No scale on this plan: the area in scene units.
    EXPECT_EQ(testing::label_graphic_text(win->_temp_preview_label), QStringLiteral("30000.0 px^2"));
    // A second move moves the same graphics and keeps one label.
    QGraphicsPolygonItem* poly = win->_temp_preview_poly;
    plan_previews::update_drawing_preview(*win, QPointF(420, 320));
    EXPECT_EQ(win->_temp_preview_poly, poly);
    EXPECT_EQ(win->_rubber_items.size(), 2);
    EXPECT_EQ(labels_in_scene(), 1);

    win->view->setFocus();
    QTest::keyClick(win->view->viewport(), Qt::Key_Escape);
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_EQ(win->active_item_index, std::nullopt);
    EXPECT_TRUE(win->_temp_points.empty());
    EXPECT_TRUE(win->_rubber_items.isEmpty());
    EXPECT_EQ(win->_temp_preview_poly, nullptr);
    EXPECT_EQ(win->_temp_preview_label, nullptr);
    EXPECT_EQ(labels_in_scene(), 0);
    EXPECT_EQ(status(), QStringLiteral("Selection cleared."));
    // The row of the item that is no longer active is plain again.
    EXPECT_FALSE(row(0)->font(0).bold());
}

// Another page or PDF shown mid-drawing drops the points, which belong to the old page and its
// scale; the same page drawn again keeps them. The tool stays armed either way.
TEST_F(ToolActivationTest, ShowingAnotherPageDropsTheDrawing)
{
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 6));
    announce(*win, Change::PageShown);
    win->_temp_points = {{100, 100}, {400, 100}};
    plan_previews::update_drawing_preview(*win, QPointF(600, 100));
    ASSERT_NE(win->_temp_preview_line, nullptr);

    announce(*win, Change::PageShown);
    EXPECT_EQ(win->_temp_points.size(), 2u) << "the same page again";

    win->pdf_section().current_page = 1;
    announce(*win, Change::PageShown);
    EXPECT_TRUE(win->_temp_points.empty());
    EXPECT_EQ(win->_temp_preview_line, nullptr);
    EXPECT_EQ(win->mode, ToolMode::Wall);
    EXPECT_EQ(status(), QString::fromLatin1(plan_previews::kDroppedPointsStatus));

    // Turning the PDF counts as another page.
    win->_temp_points = {{100, 100}};
    win->pdf_section()._pdf_state.set_rotation(win->pdf_section().current_pdf.value_or(QString()), 90);
    announce(*win, Change::PageShown);
    EXPECT_TRUE(win->_temp_points.empty());
}

// The Ortho switch pulls the wall's rubber line onto the horizontal; off, the line follows the pointer.
TEST_F(ToolActivationTest, TheOrthoSwitchSquaresTheRubberLine)
{
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 6));
    win->_temp_points = {{100, 100}};
    win->chk_ortho->setChecked(true);
    plan_previews::update_drawing_preview(*win, QPointF(400, 110));
    ASSERT_NE(win->_temp_preview_line, nullptr);
    EXPECT_EQ(win->_temp_preview_line->line().p2(), QPointF(400, 100));
    win->chk_ortho->setChecked(false);
    plan_previews::update_drawing_preview(*win, QPointF(400, 110));
    EXPECT_EQ(win->_temp_preview_line->line().p2(), QPointF(400, 110));
}

// The real drawings as a user meets them: an Area item made with the item form on the first floor
// at 1/4" = 1'-0", then a Wall item, then a click on the Area item's row arms the polygon tool;
// three points with their previews, Esc, the row clicked again, then another drawing shown while a
// drawing is under way.
TEST_F(ToolActivationTest, DrawingOnTheSamplePlans)
{
    const QString samples = kelvoran::testing::samples_dir();
    const QString floor_plan = QDir(samples).filePath(QStringLiteral("house-first-floor.pdf"));
    const QString elevations = QDir(samples).filePath(QStringLiteral("house-elevations.pdf"));
    if (samples.isEmpty() || !QFile::exists(floor_plan) || !QFile::exists(elevations))
        GTEST_SKIP() << "The sample drawings are not beside the repository; nothing to draw on.";
    const QString floor_key = kelvoran::add_pdf(win->pdf_section()._pdf_state, floor_plan).key;
    const QString elevation_key = kelvoran::add_pdf(win->pdf_section()._pdf_state, elevations).key;
    ASSERT_FALSE(floor_key.isEmpty());
    ASSERT_FALSE(elevation_key.isEmpty());
    pdf_view::load_pdf_page(*win, floor_key, 0);
    ASSERT_EQ(win->pdf_section().current_pdf, floor_key);
    // 1/4" = 1'-0" is 1:48.
    scale_controller::set_scale_ratio(*win, 48.0);
    ASSERT_GT(win->pdf_section()._pdf_state.scales().at(floor_key), 0.0);

    // The items of this test come from the form, shown in the real tree.
    win->takeoff_section().items.clear();
    item_tree_controller::rebuild_items_list_sorted(*win);
    QString name;
    win->prompts.run_dialog = [&name](QDialog& dialog) {
        auto* form = dynamic_cast<ItemSetupDialog*>(&dialog);
        if (form == nullptr)
            return int(QDialog::Rejected);
        form->show();
        form->ed_name->setText(name);
        form->ed_name->setFocus();
        QTest::keyClick(form->ed_name, Qt::Key_Return);
        return form->result();
    };
    name = QStringLiteral("Floor");
    // The Area button's menu: "Area", "Gross Area", "Rooms".
    QAction* area = nullptr;
    for (QAction* action : win->tool_buttons.value(QStringLiteral("Area"))->menu()->actions()) {
        if (action->text() == QStringLiteral("Area"))
            area = action;
    }
    ASSERT_NE(area, nullptr);
    area->trigger();
    name = QStringLiteral("Brick");
    QTest::mouseClick(win->tool_buttons.value(QStringLiteral("Wall")), Qt::LeftButton);
    ASSERT_EQ(win->takeoff_section().items.size(), 2u);
    ASSERT_EQ(win->mode, ToolMode::Wall);

    QTreeWidgetItem* floor_row = nullptr;
    for (QTreeWidgetItem* node : item_tree_controller::iter_tree_items(win->items_list)) {
        if (node->text(0) == QStringLiteral("Floor"))
            floor_row = node;
    }
    ASSERT_NE(floor_row, nullptr);
    ASSERT_EQ(floor_row->parent()->text(0), QStringLiteral("AREA ITEMS"));
    const auto click_row = [this](QTreeWidgetItem* row) {
        const QRect rect = win->items_list->visualItemRect(row);
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(win->items_list->viewport(), Qt::LeftButton, {}, rect.center());
    };
    const auto expect_floor_armed = [&] {
        const int floor = item_tree_controller::item_index_from_list_item(*win, floor_row);
        EXPECT_EQ(win->active_item_index, floor);
        EXPECT_EQ(win->mode, ToolMode::Polygon);
        EXPECT_EQ(win->view->viewport()->cursor().shape(), Qt::CrossCursor);
        EXPECT_EQ(status(), QStringLiteral("Active item: Floor [Area] \u2013 start drawing or press ESC to "
                                           "select/edit"));
        EXPECT_TRUE(floor_row->font(0).bold());
        EXPECT_EQ(floor_row->foreground(0).color(), QColor(QStringLiteral("#ff5555")));
        EXPECT_TRUE(win->view->hasFocus());
    };
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    click_row(floor_row);
    expect_floor_armed();
    // The Wall row the activation came from is plain again.
    QTreeWidgetItem* wall_row = item_tree_controller::tree_item_for_measurement_index(
        *win, win->takeoff_section().items[0].name == QStringLiteral("Brick") ? 0 : 1);
    ASSERT_NE(wall_row, nullptr);
    EXPECT_FALSE(wall_row->font(0).bold());

    // Three clicks as the press handler takes them: the point, the segments, the label of the points.
    const QRectF page = win->scene->sceneRect();
    const QPointF a = page.center();
    const QPointF b = a + QPointF(200, 0);
    const QPointF c = a + QPointF(200, 150);
    for (const QPointF& p : {a, b, c}) {
        win->_temp_points.push_back({p.x(), p.y()});
        plan_previews::update_poly_preview_fill(*win, std::nullopt);
        plan_previews::refresh_live_preview_label_at(*win, p);
    }
    EXPECT_EQ(win->_rubber_items.size(), 2);
    ASSERT_NE(win->_temp_preview_poly, nullptr);
    EXPECT_EQ(win->_temp_preview_poly->polygon().size(), 3);
    const double pxpm = win->pdf_section()._pdf_state.scales().at(floor_key);
    const auto label_text = [this] {
        QString text;
        if (win->_temp_preview_label != nullptr)
            text = testing::label_graphic_text(win->_temp_preview_label);
        return text;
    };
    // The item's name and its area in square metres, in the unit the form gave the item.
    const auto area_text = [pxpm](double area_px) {
        return QStringLiteral("Floor - %1 ").arg(area_px / (pxpm * pxpm), 0, 'f', 2);
    };
    EXPECT_TRUE(label_text().startsWith(area_text(200.0 * 150.0 / 2.0))) << label_text().toStdString();
    // The pointer beyond the third point: four corners of a rectangle.
    plan_previews::update_drawing_preview(*win, a + QPointF(0, 150));
    EXPECT_EQ(win->_rubber_items.size(), 3);
    EXPECT_EQ(win->_temp_preview_poly->polygon().size(), 4);
    EXPECT_TRUE(label_text().startsWith(area_text(200.0 * 150.0))) << label_text().toStdString();

    win->view->setFocus();
    QTest::keyClick(win->view->viewport(), Qt::Key_Escape);
    EXPECT_TRUE(win->_temp_points.empty());
    EXPECT_TRUE(win->_rubber_items.isEmpty());
    EXPECT_EQ(win->_temp_preview_poly, nullptr);
    EXPECT_EQ(win->_temp_preview_label, nullptr);
    EXPECT_EQ(labels_in_scene(), 0);
    EXPECT_EQ(win->active_item_index, std::nullopt);
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_EQ(status(), QStringLiteral("Selection cleared."));
    EXPECT_FALSE(floor_row->font(0).bold());

    // The row is still the current one: the click itself activates, and the sub-component table
    // is asked for 120 ms later.
    ASSERT_EQ(win->items_list->currentItem(), floor_row);
    ASSERT_TRUE(win->page_table->isVisible());
    // The click on the row that was already active asked for the table too.
    win->_last_sublayers_timer->stop();
    click_row(floor_row);
    expect_floor_armed();
    EXPECT_FALSE(win->_last_sublayers_timer->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return win->_last_sublayers_timer->isActive(); }, kEventDeadlineMs));

    win->_temp_points = {{a.x(), a.y()}, {b.x(), b.y()}};
    plan_previews::update_drawing_preview(*win, c);
    ASSERT_NE(win->_temp_preview_poly, nullptr);
    pdf_view::load_pdf_page(*win, elevation_key, 0);
    EXPECT_TRUE(win->_temp_points.empty());
    EXPECT_EQ(win->_temp_preview_poly, nullptr);
    EXPECT_TRUE(win->_rubber_items.isEmpty());
    EXPECT_EQ(win->mode, ToolMode::Polygon);
}

} // namespace
} // namespace kelvoran::ui
