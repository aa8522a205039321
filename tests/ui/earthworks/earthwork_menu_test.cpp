// The earthwork context menu in the real window offscreen: its entries in order with their enabling,
// the right pick and the right press in vertex edit, and the actions it runs at the press point
// (points added with the slope sides following, pipes split, moved to another item, stretches cut
// point to point, the one earthwork deleted).

#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_menu.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "ui/earthworks/earthwork_window.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

namespace kelvoran {
namespace {

using ui::KelvoranQt;
namespace menu = ui::earthwork_menu;

// Drives the real window through mouse presses and answers its prompts from fields instead of
// dialogs. A test loads earthworks, sets choice and possibly list_pick, then presses at a point
// given in metres; the run_menu hook records the entries and hands back the chosen action, and the
// test reads the result from the takeoff section, the undo stack and the status label. Choice and
// list_pick must be set before the press, since the menu opens and is answered within it. Mode and
// edited id carry over from one press to the next within a test.
class EarthworkMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = testing::earthworks_window(boxes, page);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use win
        // without checking it.
        ASSERT_NE(win, nullptr);
        const double s = page.px_per_m;
        // Fits x from -2 to 32 m and y from -2 to 14 m into the view, so the points the tests
        // press map into the viewport.
        win->view->fitInView(QRectF(-2 * s, -2 * s, 34 * s, 16 * s), Qt::KeepAspectRatio);
        // Entries are matched by their plain text; the "(off)" and "(ticked)" marks go into shown
        // only. When nothing matches choice, null is returned, as if the menu had been closed
        // without a pick.
        win->prompts.run_menu = [this](QMenu& m, const QPoint&) -> QAction* {
            ++menus;
            shown.clear();
            QAction* pick = nullptr;
            for (QAction* a : m.actions()) {
                if (a->isSeparator()) {
                    shown << QStringLiteral("-");
                    continue;
                }
                shown << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)")) +
                             (a->isChecked() ? QStringLiteral(" (ticked)") : QString());
                if (a->text() == choice)
                    pick = a;
            }
            return pick;
        };
        // Keeps the offered entries for the test and answers with list_pick, an index into that
        // same list.
        win->prompts.list_entry = [this](QWidget*, const QString&, const QString&, const QStringList& entries,
                                         int) -> std::optional<int> {
            listed = entries;
            return list_pick;
        };
        // Accepts the suggested text unchanged, so a new item's name in these tests is the one the
        // window proposed.
        win->prompts.text = [](QWidget*, const QString&, const QString&, const QString& preset) {
            return std::optional<QString>(preset);
        };
    }

    // Takes the points in metres, by value, and scales that copy to page pixels. The value is left
    // unset here; the tests read it only after put_earthworks.
    EarthworkMeasurement made(int id, const char* kind, PointList metres) const
    {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QString::fromLatin1(kind);
        e.name = QString::fromLatin1(kind) + QString::number(id);
        e.pdf_path = page.key;
        for (Point& p : metres)
            p = Point{p.x * page.px_per_m, p.y * page.px_per_m};
        e.points = std::move(metres);
        e.unit = QStringLiteral("m");
        return e;
    }

    // The result is rounded to whole viewport pixels, so a press can land slightly off the metres
    // asked for. Lengths cut by a press are therefore compared within 0.05.
    QPoint at_m(double x, double y) const
    {
        return win->view->mapFromScene(QPointF(x * page.px_per_m, y * page.px_per_m));
    }
    void right_m(double x, double y)
    {
        QTest::mouseClick(win->view->viewport(), Qt::RightButton, {}, at_m(x, y));
    }
    void left_m(double x, double y)
    {
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, at_m(x, y));
    }

    // The pointer refers into the window's own list and may dangle once that list changes, so look
    // it up again after each action. Null means the id is gone.
    const EarthworkMeasurement* by_id(int id) const
    {
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks) {
            if (e.id == id)
                return &e;
        }
        return nullptr;
    }
    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks)
            out.push_back(e.id);
        return out;
    }
    // Needs at least one undo step, as back() on an empty stack is undefined.
    QString last_note() const
    {
        return QString::fromStdString(
            win->history_section()._undo_stack.back().fields.value("note", std::string()));
    }

    // These fields are declared before win and so outlive it, which matters because the prompt
    // hooks write to them through this.
    QStringList boxes;
    QStringList shown;
    QStringList listed;
    QString choice;
    int menus = 0;
    int list_pick = 0;
    std::unique_ptr<KelvoranQt> win;
    testing::ScaledPage page;
};

TEST_F(EarthworkMenu, EntriesInOrderWithTheirEnabling)
{
    EarthworkMeasurement pit = made(1, "excavation", {{0, 0}, {6, 0}, {6, 6}, {0, 6}});
    testing::put_earthworks(
        *win, {pit, made(2, "road", {{10, 0}, {16, 0}, {16, 6}}), made(3, "pipe", {{20, 3}, {30, 3}})});
    // Switches the slope sides on for the pit, which is what ticks its "Show slope sides" entry
    // below.
    win->_show_earthwork_slope_side_ids = {1};

    // The middle of the 6 by 6 m pit, 3 m from each side: a press inside the area is enough to
    // pick it.
    right_m(3, 3);
    EXPECT_EQ(win->_earthwork_edit_id, std::optional<int>(1));
    EXPECT_EQ(shown,
              (QStringList{"Add point", "Delete point", "Split here (off)", "Kerbs / Edges... (off)",
                           "Slope sides...", "Show slope sides (ticked)", "-", "Move to item... (off)",
                           "Create new item from selection... (off)", "Move point-to-point to item... (off)",
                           "Create new item point-to-point... (off)", "-", "Delete earthwork"}));
    // In vertex edit a right press anywhere opens the edited earthwork's menu.
    right_m(25, 12);
    // Entry 4 without "(off)" tells that the pit's menu came up, because the road and the pipe
    // have that entry disabled.
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(shown.value(4), QStringLiteral("Slope sides..."));

    // A road of three points: kerbs on, no split, no point to delete.
    win->mode = ToolMode::Select;
    // Without leaving vertex edit, the next press would open the pit's menu again instead of
    // picking the road.
    win->_earthwork_edit_id.reset();
    // Inside the road's triangle: at x = 15 it spans y from 0 to 5.
    right_m(15, 1);
    EXPECT_EQ(win->_earthwork_edit_id, std::optional<int>(2));
    EXPECT_EQ(shown.mid(0, 6),
              (QStringList{"Add point", "Delete point (off)", "Split here (off)", "Kerbs / Edges...",
                           "Slope sides... (off)", "Show slope sides (off)"}));
    // A pipe of two points: no point to delete; the line entries on.
    win->mode = ToolMode::Select;
    win->_earthwork_edit_id.reset();
    right_m(25, 3);
    EXPECT_EQ(shown, (QStringList{"Add point", "Delete point (off)", "Split here", "Kerbs / Edges... (off)",
                                  "Slope sides... (off)", "Show slope sides (off)", "-", "Move to item...",
                                  "Create new item from selection...", "Move point-to-point to item...",
                                  "Create new item point-to-point...", "-", "Delete earthwork"}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkMenu, AddPointKeepsTheSlopeSidesOnTheirEdges)
{
    EarthworkMeasurement pit = made(1, "excavation", {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    pit.depth = 2.0;
    pit.slope_angle = 45.0;
    // Side n runs from point n to the next one, so side 3 is the closing side from (0, 10) back to
    // (0, 0).
    pit.slope_segments = {3};
    testing::put_earthworks(*win, {pit});
    const double volume = by_id(1)->value;
    // With upright sides the pit holds 10 * 10 * 2 = 200, so anything above that comes from the
    // sloped side.
    ASSERT_GT(volume, 200.0);
    choice = QString::fromLatin1(menu::kAddPoint);
    const std::size_t steps = win->history_section()._undo_stack.size();
    right_m(10, 4); // on edge 1, the right side
    ASSERT_EQ(by_id(1)->points.size(), 5u);
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_note(), QString::fromLatin1(menu::kGeometryUndo));
    // The left side was side 3 and is side 4 now: the volume stays what it was.
    EXPECT_EQ(by_id(1)->slope_segments, (std::vector<int>{4}));
    // The new point has to sit on the old edge line: a shift of d metres would change the area by
    // 5d and the volume by 10d, far beyond this tolerance for even a millimetre.
    EXPECT_NEAR(by_id(1)->value, volume, 1e-6);
    EXPECT_EQ(win->_edit_handles.size(), 5);

    choice = QString::fromLatin1(menu::kDeletePoint);
    // The same spot now holds the added point, so that one is deleted and the sloped side goes
    // back from 4 to 3.
    right_m(10, 4);
    EXPECT_EQ(by_id(1)->points.size(), 4u);
    EXPECT_EQ(by_id(1)->slope_segments, (std::vector<int>{3}));
    EXPECT_NEAR(by_id(1)->value, volume, 1e-6);
    // Takes back the deletion alone; the added point, a step of its own, stays.
    ui::state_controller::action_undo(*win);
    EXPECT_EQ(by_id(1)->points.size(), 5u);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkMenu, SplitHereMoveToItemAndDelete)
{
    testing::put_earthworks(*win,
                            {made(1, "pipe", {{0, 3}, {20, 3}}), made(2, "road", {{0, 8}, {6, 8}, {6, 12}})});
    choice = QString::fromLatin1(menu::kMoveToItem);
    right_m(15, 3);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Move to item: No compatible earthwork items available.")});
    boxes.clear();

    choice = QString::fromLatin1(menu::kSplitHere);
    win->mode = ToolMode::Select;
    right_m(8, 3);
    // The first part keeps id 1, the second takes the next unused id, 3, and stands right behind
    // it, ahead of the road. Cutting 20 m at x = 8 gives 8 and 12.
    EXPECT_EQ(ids(), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(last_note(), QString::fromLatin1(menu::kSplitUndo));
    EXPECT_NEAR(by_id(1)->value, 8.0, 0.05);
    EXPECT_NEAR(by_id(3)->value, 12.0, 0.05);
    EXPECT_EQ(win->_earthwork_edit_id, std::optional<int>(1));

    // A cable to move the second part to.
    EarthworkMeasurement cable = made(4, "cable", {{0, 14}, {4, 14}});
    cable.name = QStringLiteral("Power");
    cable.color = Rgb{1, 2, 3};
    cable.evs_class = QStringLiteral("C-1");
    // Starts from the window's current list so that part 3, made by the split, is kept when
    // put_earthworks loads the list again.
    std::vector<EarthworkMeasurement> list = win->takeoff_section().earthworks;
    list.push_back(cable);
    testing::put_earthworks(*win, list);
    win->mode = ToolMode::Select;
    win->_earthwork_edit_id.reset();
    choice = QString::fromLatin1(menu::kMoveToItem);
    list_pick = 1;
    // x = 15 lies on the second part, which runs from 8 to 20.
    right_m(15, 3);
    // Neither the pressed part nor the road is offered, so index 1 is the cable.
    EXPECT_EQ(listed, (QStringList{"pipe1 [Pipe/Cable]", "Power [Cable]"}));
    EXPECT_EQ(last_note(), QString::fromLatin1(menu::kMoveUndo));
    // The second part takes the cable's identity and keeps its own points.
    EXPECT_EQ(by_id(3)->name, QStringLiteral("Power"));
    EXPECT_EQ(by_id(3)->kind, QStringLiteral("cable"));
    EXPECT_EQ(by_id(3)->evs_class, QStringLiteral("C-1"));
    EXPECT_EQ(by_id(3)->color, (Rgb{1, 2, 3}));
    EXPECT_NEAR(by_id(3)->value, 12.0, 0.05);

    // The menu's Delete removes its own earthwork only.
    win->mode = ToolMode::Select;
    win->_earthwork_edit_id.reset();
    choice = QString::fromLatin1(menu::kDeleteEarthwork);
    right_m(2, 14);
    // Part 3 now shares the cable's name and kind yet stays, so the deletion must go by the
    // pressed earthwork and not by its identity fields.
    EXPECT_EQ(ids(), (std::vector<int>{1, 3, 2}));

    // Undo of the delete: the cable is back.
    ui::state_controller::action_undo(*win);
    EXPECT_EQ(ids(), (std::vector<int>{1, 3, 2, 4}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkMenu, AnEarthworkThatUndoRemovedOpensNoMenu)
{
    testing::put_earthworks(*win, {made(1, "pipe", {{0, 3}, {20, 3}})});
    choice = QString::fromLatin1(menu::kSplitHere);
    right_m(8, 3);
    ASSERT_EQ(ids(), (std::vector<int>{1, 2}));
    ui::earthwork_selection::enter_edit_mode(*win, 2);
    ASSERT_EQ(win->mode, ToolMode::EarthworkEdit);
    ui::state_controller::action_undo(*win);
    ASSERT_EQ(ids(), (std::vector<int>{1}));
    // Whatever Undo left of the edit, the press opens nothing for the pipe that is gone.
    win->mode = ToolMode::EarthworkEdit;
    // Forces the stale state: vertex edit on an id that is no longer in the list.
    win->_earthwork_edit_id = 2;
    const int before = menus;
    // Pipe 1 is whole again and lies under this press, yet it must not be picked in place of the
    // missing one. Choice still asks for a split, so a menu opened by mistake would also show up
    // in the ids.
    right_m(15, 3);
    EXPECT_EQ(menus, before);
    EXPECT_EQ(ids(), (std::vector<int>{1}));
}

TEST_F(EarthworkMenu, PointToPointCutsAStretchIntoANewItem)
{
    testing::put_earthworks(*win, {made(1, "pipe", {{0, 3}, {20, 3}})});
    choice = QString::fromLatin1(menu::kNewPointToPoint);
    // This press only names the pipe to cut; the two left clicks that follow set the ends of the
    // stretch.
    right_m(2, 3);
    ASSERT_EQ(win->mode, ToolMode::SegmentSelect);
    // Both clicks miss the line by 0.2 m and still count as points on it. Ends at 5 and 9 on a 20
    // m pipe leave 5 before, 11 after and 4 in the stretch.
    left_m(5, 3.2);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Point-to-point: click end point."));
    left_m(9, 2.8);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Pipe/cable segment created as new item."));
    // Before (own id), after (next id), the stretch (the one after), in list order.
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(by_id(3)->name, QStringLiteral("pipe1 copy"));
    EXPECT_NEAR(by_id(1)->value, 5.0, 0.05);
    EXPECT_NEAR(by_id(2)->value, 11.0, 0.05);
    EXPECT_NEAR(by_id(3)->value, 4.0, 0.05);
    EXPECT_EQ(last_note(), QStringLiteral("Create pipe/cable item point-to-point"));
    EXPECT_EQ(win->_earthwork_edit_id, std::optional<int>(3));
    EXPECT_EQ(win->mode, ToolMode::EarthworkEdit);

    // Moving a stretch with no other line to take: the box, nothing changed.
    testing::put_earthworks(*win, {made(1, "pipe", {{0, 3}, {20, 3}})});
    win->mode = ToolMode::Select;
    // The edited id is still 3 from the stretch above, which the reloaded list does not contain;
    // left set in vertex edit, it would keep the menu from opening.
    win->_earthwork_edit_id.reset();
    choice = QString::fromLatin1(menu::kMovePointToPoint);
    right_m(2, 3);
    left_m(5, 3);
    left_m(9, 3);
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("Move point-to-point: No compatible pipe/cable item exists.")});
    EXPECT_EQ(ids(), (std::vector<int>{1}));
    EXPECT_EQ(win->mode, ToolMode::Select);
}

} // namespace
} // namespace kelvoran
