// Changing earthworks in the real window offscreen: a corner of a pit dragged by its handle (one
// undo step, the volume following every move, the row chosen again on the release) and the routes
// that delete earthworks, each taking what its own place has selected; an excavation of thousands
// of vertices with handles only where the view shows it.

#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_editing.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/earthworks/earthwork_window.h"
#include "ui/image_difference.h"
#include "ui/page_render_wait.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QGraphicsEllipseItem>
#include <QGraphicsItem>
#include <QGraphicsPathItem>
#include <QGraphicsView>
#include <QLabel>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QPen>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace kelvoran {
namespace {

using ui::KelvoranQt;
namespace editing = ui::earthwork_editing;

class EarthworkEditing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = testing::quiet_window(boxes);
        win->resize(1500, 1000);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        page = testing::add_scaled_page(*win);
        ASSERT_GT(page.px_per_m, 0.0);
        win->tabs->setCurrentWidget(win->tab_measure);
        win->measure_workspace_tabs->setCurrentWidget(win->tab_earthworks);
        ASSERT_TRUE(ui::earthwork_selection::workspace_active(*win));
    }

    // A square pit of the side in metres, from x_m metres along the top of the page, 2 m deep.
    EarthworkMeasurement pit(int id, double x_m, double side_m) const
    {
        const double s = page.px_per_m;
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("excavation");
        e.name = QStringLiteral("Excavation");
        e.pdf_path = page.key;
        e.points = {
            {x_m * s, 0}, {(x_m + side_m) * s, 0}, {(x_m + side_m) * s, side_m * s}, {x_m * s, side_m * s}};
        e.depth = 2.0;
        e.subcomponents = {Json{{"name", "Excavation"}, {"unit", "m3"}}};
        return e;
    }

    // A round pit (id 1) of that many vertices, 10 m across, its centre 6 m in and down.
    EarthworkMeasurement round_pit(int vertices) const
    {
        const double s = page.px_per_m;
        EarthworkMeasurement big = pit(1, 0, 10);
        big.points.clear();
        for (int i = 0; i < vertices; ++i) {
            const double a = 2.0 * 3.141592653589793 * i / vertices;
            big.points.push_back({(6 + 5 * std::cos(a)) * s, (6 + 5 * std::sin(a)) * s});
        }
        return big;
    }

    void fill(std::vector<EarthworkMeasurement> list) { testing::put_earthworks(*win, std::move(list)); }

    void fit(double width_m)
    {
        const double s = page.px_per_m;
        win->view->fitInView(QRectF(-s, -s, (width_m + 2) * s, 14 * s), Qt::KeepAspectRatio);
    }

    // One 10 m pit, put into vertex edit by a click inside it.
    void edit_ten_metre_pit()
    {
        fill({pit(1, 0, 10)});
        fit(14);
        win->mode = ToolMode::Select;
        click(QPointF(5 * page.px_per_m, 5 * page.px_per_m));
        ASSERT_EQ(win->_earthwork_edit_id, std::optional<int>(1));
    }

    // A stripping (1) under a net pit (2), a pit far away (3); the stripping in vertex edit.
    void edit_stripping_under_net_pit()
    {
        EarthworkMeasurement strip = pit(1, 0, 6);
        strip.kind = QStringLiteral("stripping");
        strip.depth = 0.3;
        EarthworkMeasurement net = pit(2, 2, 6);
        net.net = true;
        fill({strip, net, pit(3, 60, 4)});
        fit(70);
        ui::earthwork_selection::enter_edit_mode(*win, 1);
        ASSERT_FALSE(win->_earthwork_graphics_by_id[3].isEmpty());
    }

    QPoint at(QPointF scene) const { return win->view->mapFromScene(scene); }

    void click(QPointF scene, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, modifiers, at(scene));
    }

    void press_delete()
    {
        win->activateWindow();
        win->view->setFocus();
        QTest::keyClick(win->view->viewport(), Qt::Key_Delete);
    }

    const EarthworkMeasurement* by_id(int id) const
    {
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks) {
            if (e.id == id)
                return &e;
        }
        return nullptr;
    }

    std::set<int> ids() const
    {
        std::set<int> out;
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks)
            out.insert(e.id);
        return out;
    }

    // The undo step that the last change pushed.
    QString last_note() const
    {
        return QString::fromStdString(
            win->history_section()._undo_stack.back().fields.value("note", std::string()));
    }

    QPushButton* delete_button() const
    {
        for (QPushButton* button : win->tab_earthworks->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Delete selected"))
                return button;
        }
        return nullptr;
    }

    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    testing::ScaledPage page;
};

TEST_F(EarthworkEditing, DraggingACornerChangesTheVolumeAndOneUndoBringsItBack)
{
    ASSERT_NO_FATAL_FAILURE(edit_ten_metre_pit());
    const double s = page.px_per_m;
    const double before = by_id(1)->value;
    ASSERT_GT(before, 0.0);
    const PointList start = by_id(1)->points;
    const std::size_t steps = win->history_section()._undo_stack.size();

    // The corner at (10 m, 10 m) pulled 2 m to the right, in two moves.
    QTest::mousePress(win->view->viewport(), Qt::LeftButton, {}, at(QPointF(10 * s, 10 * s)));
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_note(), QString::fromLatin1(editing::kEditGeometryUndo));
    QTest::mouseMove(win->view->viewport(), at(QPointF(11 * s, 10 * s)));
    const double halfway = by_id(1)->value;
    EXPECT_GT(halfway, before);
    QTest::mouseMove(win->view->viewport(), at(QPointF(12 * s, 10 * s)));
    QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, at(QPointF(12 * s, 10 * s)));

    const EarthworkMeasurement* e = by_id(1);
    ASSERT_NE(e, nullptr);
    // The point lands where the pointer let go, within a screen pixel.
    const double pixel = 1.0 / win->view->transform().m11();
    EXPECT_NEAR(e->points[2].x, 12 * s, 1.5 * pixel);
    EXPECT_NEAR(e->points[2].y, 10 * s, 1.5 * pixel);
    EXPECT_EQ(e->points[0], start[0]);
    // The plan area grows from 100 to 110 square metres with the depth kept.
    EXPECT_NEAR(e->value / before, 1.1, 0.01);
    EXPECT_GT(e->value, halfway);
    // One step for the whole drag; the earthwork stays in edit with its row chosen.
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(win->_earthwork_edit_id, std::optional<int>(1));
    EXPECT_EQ(ui::earthwork_tree::selected_row_from_table(*win), 0);
    EXPECT_EQ(win->_drag_handle, nullptr);
    // The table shows the new volume.
    ASSERT_GE(win->earth_table->rowCount(), 1);

    ui::state_controller::action_undo(*win);
    ASSERT_NE(by_id(1), nullptr);
    EXPECT_EQ(by_id(1)->points, start);
    EXPECT_NEAR(by_id(1)->value, before, 1e-9);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkEditing, APressBesideTheHandlesMovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(edit_ten_metre_pit());
    const double s = page.px_per_m;
    const PointList start = by_id(1)->points;
    const std::size_t steps = win->history_section()._undo_stack.size();
    QTest::mousePress(win->view->viewport(), Qt::LeftButton, {}, at(QPointF(5 * s, 5 * s)));
    QTest::mouseMove(win->view->viewport(), at(QPointF(7 * s, 7 * s)));
    QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, at(QPointF(7 * s, 7 * s)));
    EXPECT_EQ(by_id(1)->points, start);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);

    // An index past the points changes nothing.
    editing::apply_handle_move(*win, 4, QPointF(0, 0));
    editing::apply_handle_move(*win, -1, QPointF(0, 0));
    EXPECT_EQ(by_id(1)->points, start);
}

TEST_F(EarthworkEditing, DeleteOnThePlanTakesOnlyThePlansSelection)
{
    fill({pit(1, 0, 4), pit(2, 6, 4), pit(3, 12, 4)});
    fit(18);
    const double s = page.px_per_m;
    win->_highlight_earthwork_ids = {3};
    win->takeoff_section()._hidden_earthwork_ids = {};
    win->mode = ToolMode::Select;
    // A plain click on the first pit, then a Ctrl-click on the third: the hidden table still holds
    // the first pit's row, yet the plan's selection is the third pit alone.
    click(QPointF(2 * s, 2 * s));
    ASSERT_EQ(win->_earthwork_edit_id, std::optional<int>(1));
    click(QPointF(14 * s, 2 * s), Qt::ControlModifier);
    ASSERT_EQ(ui::earthwork_selection::selected_ids(*win), (std::set<int>{3}));
    const std::size_t steps = win->history_section()._undo_stack.size();

    press_delete();
    EXPECT_EQ(ids(), (std::set<int>{1, 2}));
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_note(), QString::fromLatin1(editing::kDeleteUndo));
    EXPECT_TRUE(win->_highlight_earthwork_ids.empty());
    EXPECT_EQ(win->earth_table->rowCount(), 2);

    ui::state_controller::action_undo(*win);
    EXPECT_EQ(ids(), (std::set<int>{1, 2, 3}));
    EXPECT_EQ(win->_highlight_earthwork_ids, (std::set<int>{3}));
    EXPECT_EQ(win->earth_table->rowCount(), 3);

    // The earthwork in vertex edit with no row chosen goes through its edit id.
    click(QPointF(8 * s, 2 * s));
    ASSERT_EQ(win->_earthwork_edit_id, std::optional<int>(2));
    {
        // The table loses its row without loading another earthwork.
        const QSignalBlocker blocker(win->earth_table);
        win->earth_table->clearSelection();
    }
    press_delete();
    EXPECT_EQ(ids(), (std::set<int>{1, 3}));
    EXPECT_FALSE(win->_earthwork_edit_id.has_value());
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkEditing, DeleteSelectedTakesTheTableRowsAndTheMenuItsEarthwork)
{
    fill({pit(1, 0, 4), pit(2, 6, 4), pit(3, 12, 4)});
    fit(18);
    win->takeoff_section()._hidden_earthwork_ids = {2};
    win->_isolate_earthwork_ids = {2, 3};
    win->_show_earthwork_slope_side_ids = {2};
    QPushButton* button = delete_button();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());

    win->earth_table->clearSelection();
    win->earth_table->selectRow(1);
    button->click();
    EXPECT_EQ(ids(), (std::set<int>{1, 3}));
    EXPECT_TRUE(win->takeoff_section()._hidden_earthwork_ids.empty());
    EXPECT_EQ(win->_isolate_earthwork_ids, (std::set<int>{3}));
    EXPECT_TRUE(win->_show_earthwork_slope_side_ids.empty());

    // The menu's entry deletes its own earthwork, whatever the table holds.
    win->earth_table->clearSelection();
    win->earth_table->selectRow(0);
    editing::delete_selected_earthworks(*win, editing::DeleteSource::Menu, 3);
    EXPECT_EQ(ids(), (std::set<int>{1}));
    // An id that is gone deletes nothing and takes no step.
    const std::size_t steps = win->history_section()._undo_stack.size();
    editing::delete_selected_earthworks(*win, editing::DeleteSource::Menu, 3);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);

    ui::state_controller::action_undo(*win);
    EXPECT_EQ(ids(), (std::set<int>{1, 3}));
    ui::state_controller::action_undo(*win);
    EXPECT_EQ(ids(), (std::set<int>{1, 2, 3}));
    EXPECT_EQ(win->takeoff_section()._hidden_earthwork_ids, (std::set<int>{2}));
    EXPECT_EQ(win->_show_earthwork_slope_side_ids, (std::set<int>{2}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkEditing, DeleteInTheElevationRangesTakesTheKindsOfTheChosenCells)
{
    auto mark = [this](int id, const char* kind, double level) {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QString::fromLatin1(kind);
        e.name = QStringLiteral("Mark");
        e.pdf_path = page.key;
        e.points = {{10.0 * id, 10.0}};
        (e.kind == QLatin1String("existing_level") ? e.existing_level : e.planned_level) = level;
        e.value = level;
        return e;
    };
    fill({mark(1, "existing_level", 10.0), mark(2, "planned_level", 10.05), mark(3, "existing_level", 10.3),
          mark(4, "planned_level", 10.35),
          mark(5, "existing_level", std::numeric_limits<double>::quiet_NaN()), pit(6, 0, 4)});
    QTableWidget* table = win->earth_level_table;
    ASSERT_NE(table, nullptr);
    // 10 m and 10.3 m (and 10.35 m) on the 0.1 m grid: two rows, the mark with no level left out.
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("10.00 - 10.10"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("10.30 - 10.40"));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("1"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("1"));

    // Only "Planned" of the first row chosen: the existing mark stays.
    table->setFocus();
    table->setCurrentCell(0, 2);
    table->clearSelection();
    table->item(0, 2)->setSelected(true);
    const std::size_t steps = win->history_section()._undo_stack.size();
    win->activateWindow();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(ids(), (std::set<int>{1, 3, 4, 5, 6}));
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_note(), QString::fromLatin1(editing::kDeleteMarksUndo));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Deleted 1 height mark(s)."));
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("0"));

    // The same cell again: nothing planned is left there.
    table->setCurrentCell(0, 2);
    table->clearSelection();
    table->item(0, 2)->setSelected(true);
    editing::delete_selected_level_ranges(*win);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("No height marks in selected elevation range."));
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);

    // The "Range" cell of the second row takes both kinds there.
    table->setCurrentCell(1, 0);
    table->clearSelection();
    table->item(1, 0)->setSelected(true);
    editing::delete_selected_level_ranges(*win);
    EXPECT_EQ(ids(), (std::set<int>{1, 5, 6}));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Deleted 2 height mark(s)."));

    ui::state_controller::action_undo(*win);
    EXPECT_EQ(ids(), (std::set<int>{1, 3, 4, 5, 6}));
    ui::state_controller::action_undo(*win);
    EXPECT_EQ(ids(), (std::set<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// The scene's graphics that belong to an earthwork, and those shown.
std::pair<std::size_t, std::size_t> tagged_and_shown(const KelvoranQt& win)
{
    std::size_t tagged = 0;
    std::size_t shown = 0;
    for (const QGraphicsItem* item : win.scene->items()) {
        tagged += ui::earthwork_graphics::owner_of(item).has_value();
        shown += item->isVisible();
    }
    return {tagged, shown};
}

TEST_F(EarthworkEditing, ThousandsOfMarksDeletedLeaveThePlanAtOnceAndTheSceneOverTheNextTurns)
{
    // 1,500 existing marks at 10 m and a pit: a range deleted takes their 3,000 graphics.
    std::vector<EarthworkMeasurement> list;
    for (int i = 0; i < 1500; ++i) {
        EarthworkMeasurement e;
        e.id = 10 + i;
        e.kind = QStringLiteral("existing_level");
        e.name = QStringLiteral("Mark");
        e.pdf_path = page.key;
        e.points = {{20.0 + (i % 50) * 12.0, 20.0 + (i / 50) * 12.0}};
        e.existing_level = 10.0;
        e.value = 10.0;
        list.push_back(e);
    }
    list.push_back(pit(2, 0, 4));
    fill(list);
    const qsizetype all_before = win->scene->items().size();
    const auto [tagged_before, shown_before] = tagged_and_shown(*win);
    std::size_t mark_graphics = 0;
    for (const auto& [id, graphics] : win->_earthwork_graphics_by_id)
        mark_graphics += id >= 10 ? static_cast<std::size_t>(graphics.size()) : 0;
    ASSERT_GE(mark_graphics, static_cast<std::size_t>(ui::earthwork_graphics::kRetireFrom));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTableWidget* table = win->earth_level_table;
        ASSERT_EQ(table->rowCount(), 1);
        table->setCurrentCell(0, 1);
        table->clearSelection();
        table->item(0, 1)->setSelected(true);
        editing::delete_selected_level_ranges(*win);
        ASSERT_EQ(ids(), (std::set<int>{2}));
        // At once: no graphic of a mark is drawn, registered or tagged; the pit's are.
        EXPECT_EQ(win->_earthwork_graphics_by_id.count(10), 0u);
        EXPECT_FALSE(win->_earthwork_graphics_by_id.at(2).isEmpty());
        const auto [tagged, shown] = tagged_and_shown(*win);
        EXPECT_EQ(tagged, tagged_before - mark_graphics);
        EXPECT_EQ(shown, shown_before - mark_graphics);
        EXPECT_EQ(ui::earthwork_graphics::retired_pending(win->scene), mark_graphics);
        EXPECT_EQ(ui::earthwork_graphics::live_ids(*win).count(10), 0u);
        if (round == 0) {
            // Over the next turns of the event loop they leave the scene.
            for (int turn = 0; turn < 10000 && ui::earthwork_graphics::retired_pending(win->scene) > 0;
                 ++turn)
                QCoreApplication::processEvents();
            EXPECT_EQ(ui::earthwork_graphics::retired_pending(win->scene), 0u);
            EXPECT_EQ(win->scene->items().size(), all_before - static_cast<qsizetype>(mark_graphics));
            // The undo brings them back, drawn anew, while nothing of the old is left.
            ui::state_controller::action_undo(*win);
            ASSERT_EQ(ids().size(), 1501u);
            EXPECT_EQ(tagged_and_shown(*win), std::make_pair(tagged_before, shown_before));
            EXPECT_EQ(win->scene->items().size(), all_before);
        }
    }
    // The page drawn again while they are still to go: the scene's clearing takes them.
    ASSERT_GT(ui::earthwork_graphics::retired_pending(win->scene), 0u);
    ui::pdf_view::render_current_page(*win);
    EXPECT_EQ(ui::earthwork_graphics::retired_pending(win->scene), 0u);
    QCoreApplication::processEvents();
    EXPECT_FALSE(win->_earthwork_graphics_by_id[2].isEmpty());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();

    // The window closed while they are still to go.
    ui::state_controller::action_undo(*win);
    ASSERT_EQ(ids().size(), 1501u);
    win->earth_level_table->setCurrentCell(0, 1);
    win->earth_level_table->clearSelection();
    win->earth_level_table->item(0, 1)->setSelected(true);
    editing::delete_selected_level_ranges(*win);
    ASSERT_GT(ui::earthwork_graphics::retired_pending(win->scene), 0u);
    win.reset();
    QCoreApplication::processEvents();
}

// What a graphic shows, for comparing one redraw with another.
QString look_of(const QGraphicsItem* g)
{
    const QRectF r = g->sceneBoundingRect();
    QString text = QStringLiteral("%1 %2,%3 %4x%5 z%6 o%7")
                       .arg(g->type())
                       .arg(r.x(), 0, 'f', 2)
                       .arg(r.y(), 0, 'f', 2)
                       .arg(r.width(), 0, 'f', 2)
                       .arg(r.height(), 0, 'f', 2)
                       .arg(g->zValue())
                       .arg(g->opacity());
    if (const auto* path = dynamic_cast<const QGraphicsPathItem*>(g))
        text += QStringLiteral(" %1 %2").arg(path->path().elementCount()).arg(path->pen().color().name());
    return text;
}

std::map<int, QStringList> scene_looks(const KelvoranQt& win)
{
    std::map<int, QStringList> out;
    for (const auto& [id, graphics] : win._earthwork_graphics_by_id) {
        for (const QGraphicsItem* g : graphics)
            out[id] << look_of(g);
        out[id].sort();
    }
    return out;
}

// The scene shows what a full redraw, every graphic made anew, shows.
void expect_as_full_redraw(KelvoranQt& win)
{
    const std::map<int, QStringList> shown = scene_looks(win);
    ui::earthwork_graphics::rebuild_graphics(win, true);
    EXPECT_EQ(scene_looks(win), shown);
}

TEST_F(EarthworkEditing, ADragStepRedrawsTheDraggedEarthworkAndItsOverlapsAsAFullRedrawWould)
{
    ASSERT_NO_FATAL_FAILURE(edit_stripping_under_net_pit());
    const double s = page.px_per_m;
    const QList<QGraphicsItem*> far_before = win->_earthwork_graphics_by_id[3];
    const std::set<int> dependents = editing::drag_dependents(*win, *by_id(1));
    EXPECT_EQ(dependents, (std::set<int>{1, 2}));

    QGraphicsItem* handle = win->_edit_handles.value(2);
    ASSERT_NE(handle, nullptr);
    win->_drag_handle = handle;
    win->_drag_start_points = by_id(1)->points;
    editing::drag_move(*win, nullptr, QPointF(7 * s, 7 * s));
    // The far pit keeps its very graphics; the scene shows what a full redraw shows.
    EXPECT_EQ(win->_earthwork_graphics_by_id[3], far_before);
    expect_as_full_redraw(*win);
    win->_drag_handle = nullptr;
    win->_drag_start_points.clear();
}

// The release computes the dragged earthwork and those it overlaps or deducts again and draws only
// them anew: the far pit keeps its graphics, and the scene shows what a full redraw shows.
TEST_F(EarthworkEditing, TheReleaseRedrawsWhatTheDragTouchedAsAFullRedrawWould)
{
    ASSERT_NO_FATAL_FAILURE(edit_stripping_under_net_pit());
    const double s = page.px_per_m;
    const QList<QGraphicsItem*> far_before = win->_earthwork_graphics_by_id[3];
    const double deducted_before = by_id(2)->deducted;

    QGraphicsItem* handle = win->_edit_handles.value(2);
    ASSERT_NE(handle, nullptr);
    win->_drag_handle = handle;
    win->_drag_start_points = by_id(1)->points;
    editing::drag_move(*win, nullptr, QPointF(7 * s, 7 * s));
    ASSERT_TRUE(editing::drag_release(*win, nullptr, QPointF(7 * s, 7 * s)));
    EXPECT_EQ(win->_earthwork_graphics_by_id[3], far_before);
    // The stripping grew under the net pit, which deducts more of it now.
    EXPECT_GT(by_id(2)->deducted, deducted_before);
    expect_as_full_redraw(*win);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// A drag step of a net pit dug to below the planned levels, over a stripping, among marks of both
// kinds (one of them written in capitals): the pit's quantities are those a full pass over the
// list gives, and the scene, its level label included, what a full redraw shows.
TEST_F(EarthworkEditing, ADragStepOfALevelPitComputesAndDrawsWhatAFullPassDoes)
{
    const double s = page.px_per_m;
    EarthworkMeasurement strip = pit(1, 0, 6);
    strip.kind = QStringLiteral("stripping");
    strip.depth = 0.3;
    EarthworkMeasurement net = pit(2, 2, 6);
    net.net = true;
    net.depth_mode = QStringLiteral("below_planned");
    net.below_planned = 0.5;
    std::vector<EarthworkMeasurement> list{strip, net, pit(3, 60, 4)};
    int id = 10;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            EarthworkMeasurement mark;
            mark.id = id++;
            mark.pdf_path = page.key;
            mark.points = {{(i * 3.0 - 1.0) * s, (j * 3.0 - 1.0) * s}};
            const bool existing = (i + j) % 2 == 0;
            mark.kind = existing ? QStringLiteral("existing_level") : QStringLiteral("planned_level");
            if (i == 4 && j == 4)
                mark.kind = QStringLiteral("EXISTING_LEVEL");
            (existing ? mark.existing_level : mark.planned_level) = 100.0 + 0.1 * i - 0.05 * j;
            list.push_back(mark);
        }
    }
    fill(list);
    fit(70);
    ui::earthwork_selection::enter_edit_mode(*win, 2);
    QGraphicsItem* handle = win->_edit_handles.value(2);
    ASSERT_NE(handle, nullptr);
    win->_drag_handle = handle;
    win->_drag_start_points = by_id(2)->points;
    editing::drag_move(*win, nullptr, QPointF(9.5 * s, 8.5 * s));
    ASSERT_EQ(by_id(2)->points[2], (Point{9.5 * s, 8.5 * s}));

    std::vector<EarthworkMeasurement> again = win->takeoff_section().earthworks;
    earthwork_full_pass(
        again, [&](const QString& path) { return path == page.key ? s : 0.0; },
        win->standard_section().unit_system);
    const auto same = [&](const EarthworkMeasurement& a) {
        for (const EarthworkMeasurement& b : again) {
            if (b.id == a.id) {
                SCOPED_TRACE(a.id);
                EXPECT_EQ(a.value, b.value);
                EXPECT_EQ(a.deducted, b.deducted);
                EXPECT_EQ(a.depth, b.depth);
                return;
            }
        }
        ADD_FAILURE() << "earthwork " << a.id << " not in the full pass";
    };
    same(*by_id(2));
    EXPECT_GT(by_id(2)->value, 0.0);
    EXPECT_GT(by_id(2)->deducted, 0.0);
    expect_as_full_redraw(*win);
    win->_drag_handle = nullptr;
    win->_drag_start_points.clear();
}

// A redraw of a few earthworks after one was swapped for another in the list without a notice
// finds the list changed: the old one's graphics leave the scene and the new one is drawn, as a
// full redraw would do.
TEST_F(EarthworkEditing, ARedrawOfAFewFindsAnEarthworkSwappedUnannounced)
{
    fill({pit(1, 0, 4), pit(2, 10, 4), pit(3, 20, 4)});
    fit(30);
    ui::earthwork_graphics::rebuild_graphics(*win);
    const QList<QGraphicsItem*> gone = win->_earthwork_graphics_by_id[3];
    ASSERT_FALSE(gone.isEmpty());
    const QList<QGraphicsItem*> kept = win->_earthwork_graphics_by_id[2];
    win->takeoff_section().earthworks[2] = pit(4, 20, 4);
    const std::set<int> only{1};
    ui::earthwork_graphics::rebuild_graphics(*win, false, &only);
    ui::earthwork_graphics::finish_retired(win->scene);
    EXPECT_EQ(win->_earthwork_graphics_by_id.count(3), 0u);
    EXPECT_EQ(win->scene->items().count(gone.front()), 0);
    EXPECT_FALSE(win->_earthwork_graphics_by_id[4].isEmpty());
    EXPECT_EQ(win->_earthwork_graphics_by_id[2], kept);
    // And after the page's graphics were let go, a redraw of one draws them all again.
    win->_earthwork_graphics_by_id.clear();
    ui::earthwork_graphics::rebuild_graphics(*win, false, &only);
    EXPECT_FALSE(win->_earthwork_graphics_by_id[2].isEmpty());
}

// An excavation of thousands of vertices gets handles only where the view shows it, one per
// handle-sized patch of the screen; a press takes the vertex of the handle under it, the drag moves
// that vertex alone, and the handles follow a pan.
TEST_F(EarthworkEditing, AHugeEarthworkHasHandlesInViewThatDragTheirOwnVertex)
{
    const double s = page.px_per_m;
    EarthworkMeasurement big = pit(1, 0, 10);
    // The top edge from 0 to 40 m in 4,000 steps of 1 cm, then the two lower corners.
    big.points.clear();
    for (int i = 0; i <= 4000; ++i)
        big.points.push_back({i * 0.01 * s, 0.0});
    big.points.push_back({40 * s, 10 * s});
    big.points.push_back({0.0, 10 * s});
    fill({big});
    fit(10);
    QCoreApplication::processEvents();
    ui::earthwork_selection::enter_edit_mode(*win, 1);
    ASSERT_EQ(win->_earthwork_edit_id, std::optional<int>(1));

    const auto visible = [&] { return win->view->mapToScene(win->view->viewport()->rect()).boundingRect(); };
    // Each handle sits on its own vertex and in the view; every vertex in view has a handle
    // within the size of one on screen.
    const auto check_handles = [&](const char* where) {
        const PointList& points = by_id(1)->points;
        const QRectF view = visible();
        std::vector<QPointF> shown;
        for (const QGraphicsItem* handle : std::as_const(win->_edit_handles)) {
            const int index = handle->data(ui::measurement_graphics::SLOT_ROLE).toInt();
            ASSERT_GE(index, 0) << where;
            ASSERT_LT(static_cast<std::size_t>(index), points.size()) << where;
            EXPECT_EQ(handle->pos(), QPointF(points[static_cast<std::size_t>(index)].x,
                                             points[static_cast<std::size_t>(index)].y))
                << where;
            EXPECT_TRUE(view.adjusted(-s, -s, s, s).contains(handle->pos())) << where;
            shown.push_back(win->view->mapFromScene(handle->pos()));
        }
        EXPECT_LT(shown.size(), points.size() / 2) << where;
        for (const Point& p : points) {
            if (!view.contains(QPointF(p.x, p.y)))
                continue;
            const QPointF on_screen = win->view->mapFromScene(QPointF(p.x, p.y));
            double nearest = std::numeric_limits<double>::infinity();
            for (const QPointF& h : shown)
                nearest = std::min(nearest, std::hypot(h.x() - on_screen.x(), h.y() - on_screen.y()));
            ASSERT_LT(nearest, 11.0) << where << ": a vertex in view without a handle near it";
        }
    };
    ASSERT_NO_FATAL_FAILURE(check_handles("first view"));
    ASSERT_FALSE(win->_edit_handles.isEmpty());

    // The handle nearest 5 m along the top, pressed and pulled 2 m down.
    QGraphicsItem* grabbed = nullptr;
    for (QGraphicsItem* handle : std::as_const(win->_edit_handles)) {
        if (grabbed == nullptr || std::abs(handle->pos().x() - 5 * s) + std::abs(handle->pos().y()) <
                                      std::abs(grabbed->pos().x() - 5 * s) + std::abs(grabbed->pos().y()))
            grabbed = handle;
    }
    ASSERT_NE(grabbed, nullptr);
    const int vertex = grabbed->data(ui::measurement_graphics::SLOT_ROLE).toInt();
    const QPointF from = grabbed->pos();
    const PointList start = by_id(1)->points;
    const double before = by_id(1)->value;
    QTest::mousePress(win->view->viewport(), Qt::LeftButton, {}, at(from));
    QTest::mouseMove(win->view->viewport(), at(from + QPointF(0, 2 * s)));
    QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, at(from + QPointF(0, 2 * s)));
    const PointList& after = by_id(1)->points;
    ASSERT_EQ(after.size(), start.size());
    const double pixel = 1.0 / win->view->transform().m11();
    EXPECT_NEAR(after[static_cast<std::size_t>(vertex)].y, 2 * s, 1.5 * pixel);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (static_cast<int>(i) != vertex) {
            EXPECT_EQ(after[i], start[i]) << "vertex " << i << " moved with " << vertex;
        }
    }
    EXPECT_NE(by_id(1)->value, before);
    ASSERT_NO_FATAL_FAILURE(check_handles("after the drag"));

    // A zoom onto 6 to 8 m along the top: the handles come with the view, closer together.
    const std::size_t zoomed_out = static_cast<std::size_t>(win->_edit_handles.size());
    win->view->fitInView(QRectF(6 * s, -0.5 * s, 2 * s, 1.5 * s), Qt::KeepAspectRatio);
    QCoreApplication::processEvents();
    ASSERT_GT(visible().left(), 4 * s);
    ASSERT_LT(visible().right(), 10 * s);
    ASSERT_NO_FATAL_FAILURE(check_handles("after a zoom"));
    ASSERT_FALSE(win->_edit_handles.isEmpty());
    EXPECT_NE(static_cast<std::size_t>(win->_edit_handles.size()), zoomed_out);

    ui::state_controller::action_undo(*win);
    ASSERT_NE(by_id(1), nullptr);
    EXPECT_EQ(by_id(1)->points, start);
    EXPECT_NEAR(by_id(1)->value, before, 1e-9);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// During a drag of thousands of vertices only the outline follows; it stays the earthwork's every
// vertex (the moved one included), so bounds and picking are as the full redraw on release gives.
TEST_F(EarthworkEditing, AHugeOutlineFollowsTheDragWithEveryVertex)
{
    const double s = page.px_per_m;
    fill({round_pit(5000)});
    fit(12);
    QCoreApplication::processEvents();
    ui::earthwork_selection::enter_edit_mode(*win, 1);
    ASSERT_FALSE(win->_earthwork_graphics_by_id[1].isEmpty());
    auto* outline = dynamic_cast<QGraphicsPathItem*>(win->_earthwork_graphics_by_id[1].front());
    ASSERT_NE(outline, nullptr);
    EXPECT_NE(dynamic_cast<ui::earthwork_graphics::DetailedPathItem*>(outline), nullptr);
    ASSERT_FALSE(win->_edit_handles.isEmpty());
    QGraphicsItem* handle = win->_edit_handles.front();
    const int vertex = handle->data(ui::measurement_graphics::SLOT_ROLE).toInt();
    const QPointF to = handle->pos() + QPointF(2 * s, 1 * s);
    win->_drag_handle = handle;
    win->_drag_start_points = by_id(1)->points;
    ASSERT_TRUE(editing::drag_move(*win, nullptr, to));
    const QPainterPath path = outline->path();
    ASSERT_EQ(path.elementCount(), 5001);
    EXPECT_EQ(QPointF(path.elementAt(vertex)), to);
    EXPECT_TRUE(outline->contains(to));
    ASSERT_TRUE(editing::drag_release(*win, nullptr, to));
    const std::map<int, QStringList> released = scene_looks(*win);
    ui::earthwork_graphics::rebuild_graphics(*win, true);
    EXPECT_EQ(scene_looks(*win), released);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// A drag step of a huge outline repaints the part of the view its moved segments cover, not the
// whole outline's bounds (here half the view), and the view then shows what a full repaint of
// the same state shows, pixel for pixel: for a step within the outline, one that carries it past
// its bounds, one at its first vertex (whose closing segment changes too) and one back.
TEST_F(EarthworkEditing, ADragStepOfAHugeOutlineRepaintsWhatItChangedAsAFullRepaintWould)
{
    const double s = page.px_per_m;
    fill({round_pit(5000)});
    fit(12);
    ui::earthwork_selection::enter_edit_mode(*win, 1);
    QWidget* viewport = win->view->viewport();
    const auto settle = [&] {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(testing::wait_for_page_render(*win));
            QCoreApplication::processEvents();
        }
    };
    ASSERT_NO_FATAL_FAILURE(settle());
    // What the window shows of the view: its backing store, not a fresh paint of it.
    const auto shown = [&] {
        const QPoint at = viewport->mapTo(win.get(), QPoint(0, 0));
        return win->screen()
            ->grabWindow(win->winId(), at.x(), at.y(), viewport->width(), viewport->height())
            .toImage();
    };
    // The share of the view the paints since the last look covered.
    struct Painted : QObject
    {
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } painted;
    viewport->installEventFilter(&painted);
    const auto share = [&] {
        double area = 0.0;
        for (const QRect& r : painted.region)
            area += static_cast<double>(r.width()) * r.height();
        return area / (static_cast<double>(viewport->width()) * viewport->height());
    };
    ASSERT_FALSE(win->_edit_handles.isEmpty());
    QGraphicsItem* first = nullptr;
    QGraphicsItem* inner = nullptr;
    for (QGraphicsItem* handle : std::as_const(win->_edit_handles)) {
        const int vertex = handle->data(ui::measurement_graphics::SLOT_ROLE).toInt();
        if (vertex == 0)
            first = handle;
        else if (vertex > 1000 && inner == nullptr)
            inner = handle;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(inner, nullptr);
    const QPointF first_at = first->pos();
    const QPointF inner_at = inner->pos();
    const std::vector<std::pair<QGraphicsItem*, QPointF>> steps = {
        {inner, inner_at + QPointF(-0.7 * s, 0.4 * s)},
        {first, first_at + QPointF(0.6 * s, 0.1 * s)},
        {first, first_at + QPointF(-0.3 * s, -0.5 * s)},
        {inner, inner_at},
    };
    win->_drag_start_points = by_id(1)->points;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        painted.region = QRegion();
        win->_drag_handle = steps[i].first;
        ASSERT_TRUE(editing::drag_move(*win, nullptr, steps[i].second));
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_GT(share(), 0.0) << "step " << i;
        EXPECT_LT(share(), 0.1) << "step " << i;
        const QImage after_step = shown();
        viewport->update();
        ASSERT_NO_FATAL_FAILURE(settle());
        const QImage repainted = shown();
        ASSERT_FALSE(after_step.isNull());
        EXPECT_EQ(testing::largest_difference(after_step, repainted), 0) << "step " << i;
    }
    viewport->removeEventFilter(&painted);
    win->_drag_handle = nullptr;
}

// The selected earthworks are those whose own registered graphic the scene has selected: a height
// mark's selected dot counts (and Delete takes it), a stray selected item carrying an earthwork's
// tag does not.
TEST_F(EarthworkEditing, TheSelectedEarthworksAreThoseOfTheirOwnSelectedGraphics)
{
    const double s = page.px_per_m;
    EarthworkMeasurement mark;
    mark.id = 5;
    mark.kind = QStringLiteral("existing_level");
    mark.pdf_path = page.key;
    mark.points = {{20 * s, 5 * s}};
    mark.existing_level = 101.5;
    fill({pit(1, 0, 10), mark});
    fit(24);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui::earthwork_graphics::live_ids(*win).empty());
    auto* stray = new QGraphicsEllipseItem(0, 0, 10, 10);
    stray->setFlag(QGraphicsItem::ItemIsSelectable, true);
    stray->setData(ui::measurement_graphics::SLOT_OWNER, QStringLiteral("earthwork:1"));
    win->scene->addItem(stray);
    stray->setSelected(true);
    EXPECT_TRUE(ui::earthwork_graphics::live_ids(*win).empty());
    // The mark's own graphic, selected as a rectangle over the plan selects it.
    ASSERT_FALSE(win->_earthwork_graphics_by_id[5].isEmpty());
    QGraphicsItem* dot = win->_earthwork_graphics_by_id[5].front();
    ASSERT_TRUE(dot->flags() & QGraphicsItem::ItemIsSelectable);
    dot->setSelected(true);
    EXPECT_EQ(ui::earthwork_graphics::live_ids(*win), (std::set<int>{5}));
    dot->setSelected(false);
    EXPECT_TRUE(ui::earthwork_graphics::live_ids(*win).empty());
    win->scene->removeItem(stray);
    delete stray;
    dot->setSelected(true);
    win->mode = ToolMode::Select;
    press_delete();
    EXPECT_EQ(ids(), (std::set<int>{1}));
}

} // namespace
} // namespace kelvoran
