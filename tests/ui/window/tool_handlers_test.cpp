// The plan view's handler table by tool mode and mouse step, and the window's readers of the tool
// mode table (the cursor), on the real window under the offscreen platform.

#include "kelvoran/ui/window/tool_handlers.h"

#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

constexpr MouseStep kSteps[] = {MouseStep::Press, MouseStep::Move, MouseStep::Release,
                                MouseStep::DoubleClick};

bool taken_a(KelvoranQt&, QMouseEvent*, const QPointF&)
{
    return true;
}

bool taken_b(KelvoranQt&, QMouseEvent*, const QPointF&)
{
    return false;
}

std::vector<std::optional<ToolMode>> every_mode_and_none()
{
    std::vector<std::optional<ToolMode>> modes{std::nullopt};
    for (const ToolModeTraits& row : tool_mode_table())
        modes.push_back(row.mode);
    return modes;
}

TEST(ToolHandlers, OneHandlerPerModeAndStep)
{
    ToolHandlers table;
    table.add(ToolMode::Polygon, MouseStep::Press, taken_a);
    table.add(ToolMode::Polygon, MouseStep::DoubleClick, taken_b);
    table.add(std::nullopt, MouseStep::Move, taken_b);
    for (const auto& mode : every_mode_and_none()) {
        for (const MouseStep step : kSteps) {
            ToolHandler expected = nullptr;
            if (mode == ToolMode::Polygon && step == MouseStep::Press)
                expected = taken_a;
            else if (mode == ToolMode::Polygon && step == MouseStep::DoubleClick)
                expected = taken_b;
            else if (!mode && step == MouseStep::Move)
                expected = taken_b;
            EXPECT_EQ(table.find(mode, step), expected)
                << to_text(mode).toStdString() << " step " << static_cast<int>(step);
        }
    }
    // A second subsystem claiming the same event is refused, and the first keeps it.
    EXPECT_THROW(table.add(ToolMode::Polygon, MouseStep::Press, taken_b), std::logic_error);
    EXPECT_THROW(table.add(std::nullopt, MouseStep::Move, taken_a), std::logic_error);
    EXPECT_EQ(table.find(ToolMode::Polygon, MouseStep::Press), taken_a);
    // No mode and Select behave alike but are registered apart.
    EXPECT_EQ(table.find(ToolMode::Select, MouseStep::Move), nullptr);
}

TEST(ToolHandlers, ThePlanTableHoldsTheTwoPointScalePress)
{
    const ToolHandlers& table = tool_handlers::plan_tool_handlers();
    EXPECT_NE(table.find(ToolMode::Scale, MouseStep::Press), nullptr);
    EXPECT_EQ(table.find(ToolMode::Scale, MouseStep::Release), nullptr);
    EXPECT_EQ(table.find(ToolMode::Grab, MouseStep::Press), nullptr) << "the view pans by itself";
    EXPECT_EQ(&table, &tool_handlers::plan_tool_handlers());
}

class PlanInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        win->scene->setSceneRect(0, 0, 1000, 1000);
    }

    void TearDown() override { win.reset(); }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(PlanInputTest, TheCursorFollowsTheModesRow)
{
    for (const auto& mode : every_mode_and_none()) {
        win->mode = mode;
        tool_controller::update_cursor(*win);
        const Qt::CursorShape wanted = traits_of(mode).cross_cursor ? Qt::CrossCursor : Qt::ArrowCursor;
        EXPECT_EQ(win->view->viewport()->cursor().shape(), wanted) << to_text(mode).toStdString();
        EXPECT_EQ(win->view->cursor().shape(), wanted) << to_text(mode).toStdString();
    }
}

TEST_F(PlanInputTest, EventsReachOnlyTheHandlerOfTheirModeAndButton)
{
    QWidget* viewport = win->view->viewport();
    const QPoint at = win->view->mapFromScene(QPointF(100, 100));

    // In the scale tool only the left press is taken; the right press and the middle one are not.
    win->mode = ToolMode::Scale;
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    EXPECT_TRUE(win->_temp_points.empty());
    EXPECT_FALSE(win->_suppress_next_view_mouse_release);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    ASSERT_EQ(win->_temp_points.size(), 1u);
    EXPECT_TRUE(win->_suppress_next_view_mouse_release);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    EXPECT_FALSE(win->_suppress_next_view_mouse_release);
    // The widget double-click event alone: the scale tool has no double-click.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    EXPECT_EQ(win->_temp_points.size(), 1u);

    // Modes without handlers leave every event to the view.
    win->_temp_points.clear();
    tool_controller::clear_temp_graphics(*win);
    for (const ToolMode mode : {ToolMode::Split, ToolMode::Select, ToolMode::RectSelect}) {
        win->mode = mode;
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        EXPECT_TRUE(win->_temp_points.empty()) << to_text(mode).toStdString();
        EXPECT_FALSE(win->_suppress_next_view_mouse_release) << to_text(mode).toStdString();
    }
}

} // namespace
} // namespace kelvoran::ui
