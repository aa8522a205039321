// The Finish Layer tool in the real window on a project it opens from a file it wrote: 100 units
// per metre, a 0.2 m by 2.7 m Wall item around two rooms and a window linked in the top wall. The
// clicks reach the side picker's nested loop from a script run by a timer.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/finishes/finish_layer_tool.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/prompt_answers.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_index;
using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;

// Drives the finish layer button of a live window with synthetic mouse presses and checks what is
// left behind: measurements, items, focus, undo stack, status text and mode. The fixture writes
// two projects with throwaway windows, opens one in the window under test and answers its prompts
// with canned replies. The button click returns only once the side picker's nested loop has ended,
// so a test hands its actions to run_tool_with, whose timer performs them from inside that loop.
// What must be seen while the tool runs is copied into locals by those steps; the rest is checked
// afterwards.
constexpr double kScale = 100.0;
// Position of the top wall among the measurements: two rooms and the left wall are added before
// it. Ids start one higher than positions here, so its id is 4. Adding a measurement ahead of it
// in write_project shifts both.
constexpr int kTopWall = 3;

class FinishLayerToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = write_project(QStringLiteral("Rooms.morv"), true);
        other_path = write_project(QStringLiteral("Other.morv"), false);
        win = kelvoran::testing::quiet_window(boxes);
        win->resize(1400, 900);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        // The prompt's texts are kept so that a test can compare what was asked and in which
        // order; the answer becomes the new item's name.
        win->prompts.text = [this](QWidget*, const QString& title, const QString& label,
                                   const QString& preset) {
            asked << title + QStringLiteral("|") + label + QStringLiteral("|") + preset;
            return std::optional<QString>(QStringLiteral("Plaster"));
        };
        // Answers by label: 1 takes the second entry of the quantities list, 0 the first of any
        // other. In the item chooser, 0 would be the entry that creates a new item.
        win->prompts.list_entry = [this](QWidget*, const QString& title, const QString& label,
                                         const QStringList& entries, int current) -> std::optional<int> {
            asked << title + QStringLiteral("|") + label + QStringLiteral("|") + entries.join(u';') +
                         QStringLiteral("|%1").arg(current);
            // Net basis, half the footprint, the source wall's height.
            return label == QLatin1String("Quantities:") ? 1 : 0;
        };
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, so the window may not exist.
        if (win)
            release_project_lock(*win);
        // Members die in reverse order of declaration, so boxes, asked and script would go before
        // win. Destroying the window here keeps them alive for the prompt lambdas that reach them
        // through this.
        win.reset();
    }

    // Two 4 m by 3 m rooms side by side, their walls on the rooms' outlines; with_window adds a
    // 1.2 m by 1.5 m window linked in the top wall of room 1.
    QString write_project(const QString& name, bool with_window)
    {
        // Declared before the writer so that it outlives it; nothing reads what the writer's
        // message boxes said.
        QStringList ignored;
        auto writer = kelvoran::testing::quiet_window(ignored);
        const QString key = kelvoran::testing::add_scaled_page(*writer).key;
        writer->pdf_section()._pdf_state.set_scale(key, kScale);
        Item wall = item_of("Wall 200", "Wall", "m2");
        wall.footprint_thickness = 0.2;
        wall.thickness = 0.2;
        wall.height = 2.7;
        Item room = item_of("Room", "Area");
        room.area_kind = QStringLiteral("room");
        Item window = item_of("Window", "Count", "pcs");
        // The order fixes the item indexes that add takes below: 0 wall, 1 room, 2 window.
        writer->takeoff_section().items = {wall, room, window};
        // The returned reference points into the measurements vector, so the next add may
        // invalidate it. Only the window uses it, and that is the last one added.
        const auto add = [&writer, &key](int item, const char* typ, PointList points) -> Measurement& {
            Measurement m;
            // The counter moves on with each measurement, so it is saved already past the ids in
            // use and a layer drawn later gets a fresh one.
            m.id = writer->takeoff_section()._next_measurement_id++;
            m.item_idx = item;
            m.pdf_path = key;
            m.typ = QString::fromLatin1(typ);
            m.points = std::move(points);
            writer->takeoff_section().measurements.push_back(m);
            return writer->takeoff_section().measurements.back();
        };
        add(1, "Area", {{100, 100}, {500, 100}, {500, 400}, {100, 400}});
        add(1, "Area", {{500, 100}, {900, 100}, {900, 400}, {500, 400}});
        add(0, "Wall", {{100, 400}, {100, 100}});
        add(0, "Wall", {{100, 100}, {900, 100}}); // id kTopWall + 1, position kTopWall
        add(0, "Wall", {{900, 100}, {900, 400}, {100, 400}});
        // The partition divides the rooms at x = 500, while the top wall is one segment from 100
        // to 900. A layer that ends at 500 therefore shows that the tool kept to the clicked room
        // instead of copying the whole wall.
        add(0, "Wall", {{500, 100}, {500, 400}});
        if (with_window) {
            Measurement& opening = add(2, "Count", {{300, 100}});
            opening.opening_kind = QStringLiteral("window");
            opening.opening_width = 1.2;
            opening.opening_height = 1.5;
            // The link holds the wall's id, not its position. The 1.2 m by 1.5 m opening is what
            // later appears as a deduction of 1.8 m2.
            opening.opening_link_mid = kTopWall + 1;
            opening.value = 1.0;
        }
        const QString file = home.home_file(name);
        save_project_file(file, collect_project_snapshot(*writer));
        // Released before the writer goes away, so that the window under test can open the same
        // file.
        release_project_lock(*writer);
        return file;
    }

    // Turns page units into the whole viewport pixels that a mouse event needs, using the view's
    // current zoom and scroll.
    QPoint viewport_point(const QPointF& scene) const { return win->view->mapFromScene(scene); }

    // Sends the press alone, without a release.
    void press(const QPointF& scene, Qt::MouseButton button)
    {
        QTest::mousePress(win->view->viewport(), button, Qt::NoModifier, viewport_point(scene));
    }

    // Runs the steps one by one, each once the side picker waits, while the tool's own loop runs.
    void run_tool_with(std::deque<std::function<void()>> steps)
    {
        script = std::move(steps);
        QTimer timer;
        timer.setInterval(20);
        // Counts only ticks on which the script is used up and the picker still waits. More than
        // 250 of them at 20 ms, about five seconds, counts as stuck.
        int idle_ticks = 0;
        stuck = false;
        QObject::connect(&timer, &QTimer::timeout, [this, &timer, &idle_ticks] {
            if (script.empty()) {
                // A pick still waiting long after the last step never ended: the test says so
                // rather than waiting for ever.
                if (finish_layer_tool::side_pick_waiting(*win) && ++idle_ticks > 250) {
                    stuck = true;
                    // Ending the pick lets the nested loop return, and with it the mouse click
                    // below, so the test can go on to report stuck.
                    finish_layer_tool::end_side_pick(*win);
                }
                // Asked again because the pick may just have been ended above.
                if (!finish_layer_tool::side_pick_waiting(*win))
                    timer.stop();
                return;
            }
            // The picker is not up yet, for instance while the tool is still asking its prompts;
            // the step stays in the script for a later tick.
            if (!finish_layer_tool::side_pick_waiting(*win))
                return;
            // The step is moved out and taken off before it runs, so an empty script means that
            // the last step has at least begun.
            std::function<void()> step = std::move(script.front());
            script.pop_front();
            step();
        });
        // Has to start before the click: the click blocks in the tool's loop, and from then on
        // only the timer can act.
        timer.start();
        QTest::mouseClick(win->btn_finish_layer, Qt::LeftButton);
        // Covers a tool that returned with steps left over. The timer would not have stopped
        // itself then, and the script stays non-empty for the test to notice.
        timer.stop();
    }

    // The pointers lead into the window's measurements and hold only until that vector changes.
    // Steps call this too, while the picker is running.
    std::vector<const Measurement*> finish_layers() const
    {
        std::vector<const Measurement*> out;
        for (const Measurement& m : win->takeoff_section().measurements) {
            // The index is checked at both ends before use, as a measurement's item_idx need not
            // name an existing item.
            if (m.item_idx >= 0 &&
                static_cast<std::size_t>(m.item_idx) < win->takeoff_section().items.size() &&
                win->takeoff_section().items[static_cast<std::size_t>(m.item_idx)].wall_draw_mode ==
                    QLatin1String("finish_layer"))
                out.push_back(&m);
        }
        return out;
    }

    QString status() const { return win->lbl_status->text(); }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QString path;
    QString other_path;
    QStringList boxes;
    QStringList asked;
    std::deque<std::function<void()>> script;
    // Set only when the timer had to end the pick itself; cleared at the start of each run.
    bool stuck = false;
};

TEST_F(FinishLayerToolTest, OneClickInRoomOneGivesOneNetLayerAndOneUndoTakesItBack)
{
    ASSERT_TRUE(win->btn_finish_layer->isEnabled());
    // A focus unlike the one the tool sets, so that the check at the end can tell a restored focus
    // from an untouched or emptied one.
    win->_isolate_item_indices = std::set<int>{item_index(win->takeoff_section().items, "Room")};
    const std::set<int> hidden_before = win->takeoff_section()._hidden_items;
    const std::size_t measurements_before = win->takeoff_section().measurements.size();
    QString after_click;
    QString after_far_click;
    std::size_t layers_after_click = 0;
    std::set<int> isolated_while_running;
    // Each step reads the outcome of the click before it. By then the picker waits again, so the
    // tool has finished handling that click.
    run_tool_with({
        [&] {
            isolated_while_running = win->_isolate_item_indices;
            press({300, 150}, Qt::LeftButton);
        },
        [&] {
            after_click = status();
            layers_after_click = finish_layers().size();
            // The nearest wall is the bottom one at y = 400, 300 units or 3 m away, too far to
            // count as a source.
            press({300, 700}, Qt::LeftButton);
        },
        [&] {
            after_far_click = status();
            press({300, 700}, Qt::RightButton);
        },
    });
    ASSERT_FALSE(stuck);
    ASSERT_TRUE(script.empty());
    const QStringList expected_prompts{
        QStringLiteral("Finish Layer|Finish layer item name:|Finish layer"),
        QStringLiteral(
            "Finish Layer|Quantities:|Gross quantities;Net quantities (auto-refresh opening snapshot)|0"),
        QStringLiteral("Finish Layer|Offset from clicked wall centerline:|1/2 clicked wall footprint "
                       "thickness;Custom offset "
                       "distance|0"),
        QStringLiteral("Finish Layer|Height:|Same as clicked source wall;Custom height|0"),
    };
    // No item chooser is among them: the project has no finish layer item yet, so the tool goes
    // straight to the name.
    EXPECT_EQ(asked, expected_prompts);
    // While it ran only the walls' item and the target were in focus.
    const int target = item_index(win->takeoff_section().items, "Plaster");
    const int wall = item_index(win->takeoff_section().items, "Wall 200");
    EXPECT_EQ(isolated_while_running, (std::set<int>{wall, target}));

    EXPECT_TRUE(after_click.startsWith(QStringLiteral("Finish layer: created segment from Wall 200, ")))
        << after_click.toStdString();
    // Counted while the tool was still running: the layer is made by the click, not when the tool
    // finishes.
    EXPECT_EQ(layers_after_click, 1u);
    EXPECT_EQ(after_far_click,
              QStringLiteral("Finish layer: no source Wall segment found near the clicked point. "
                             "Click close to a visible Wall."));
    EXPECT_EQ(status(), QStringLiteral("Finish layer finished: created 1 segment(s)."));
    EXPECT_EQ(win->mode, ToolMode::Select);

    const auto layers = finish_layers();
    ASSERT_EQ(layers.size(), 1u);
    const Measurement& layer = *layers[0];
    // 0.1 m off the top wall's centre line, into room 1, along room 1 only.
    ASSERT_EQ(layer.points.size(), 2u);
    // Half of the 0.2 m footprint is 0.1 m, or 10 units. The click at y = 150 lies below the wall
    // at y = 100, so the layer is at 110; the other side would give 90.
    EXPECT_NEAR(layer.points[0].y, 110.0, 1e-6);
    EXPECT_NEAR(layer.points[1].y, 110.0, 1e-6);
    // Minimum and maximum, because the direction in which the layer is drawn is left open; its
    // ends may be up to 4 units, 4 cm, off the room's corners.
    EXPECT_NEAR(std::min(layer.points[0].x, layer.points[1].x), 100.0, 4.0);
    EXPECT_NEAR(std::max(layer.points[0].x, layer.points[1].x), 500.0, 4.0);
    EXPECT_EQ(layer.offset_source_mid, std::optional<int>(kTopWall + 1));
    EXPECT_TRUE(layer.exclude_opening_links);
    EXPECT_TRUE(layer.manual_wall_net_note.startsWith(QStringLiteral("Deducted openings: 1 pcs,")))
        << layer.manual_wall_net_note.toStdString();
    EXPECT_NEAR(layer.manual_wall_opening_deduction, 1.8, 1e-9);
    // Measured from the layer itself, so the slack at its ends does not reach the areas. At
    // exactly 4 m the gross area is 10.8 m2 and the net area 9.0 m2.
    const double length_m = std::abs(layer.points[1].x - layer.points[0].x) / kScale;
    EXPECT_NEAR(layer.manual_wall_gross_area, length_m * 2.7, 1e-9);
    EXPECT_NEAR(layer.manual_wall_net_area, length_m * 2.7 - 1.8, 1e-9);
    const Item& plaster = win->takeoff_section().items[static_cast<std::size_t>(target)];
    EXPECT_EQ(plaster.finish_area_basis, QStringLiteral("net_snapshot"));
    EXPECT_TRUE(plaster.wall_use_net);
    EXPECT_DOUBLE_EQ(plaster.height, 2.7);

    // The focus the tool found is back.
    EXPECT_FALSE(win->_finish_layer_isolation_state.has_value());
    EXPECT_EQ(win->_isolate_item_indices, (std::set<int>{item_index(win->takeoff_section().items, "Room")}));
    EXPECT_EQ(win->takeoff_section()._hidden_items, hidden_before);

    // One undo takes the layer away; the item made before it stays.
    state_controller::action_undo(*win);
    EXPECT_TRUE(finish_layers().empty());
    EXPECT_EQ(win->takeoff_section().measurements.size(), measurements_before);
    // Making the item is an undo entry of its own, so it takes a second undo to remove it.
    EXPECT_GE(item_index(win->takeoff_section().items, "Plaster"), 0);
}

TEST_F(FinishLayerToolTest, RightClickFirstCreatesNothing)
{
    // The same spot where a left click makes a layer, so only the button accounts for the
    // different result.
    run_tool_with({[&] { press({300, 150}, Qt::RightButton); }});
    EXPECT_EQ(status(), QStringLiteral("Finish layer finished: no segments created."));
    EXPECT_TRUE(finish_layers().empty());
    EXPECT_EQ(win->mode, ToolMode::Select);
}

// Fault: the picker kept waiting over another project, and its next click made layers there for a
// target it could not find, and the old project's focus came back into the new one.
TEST_F(FinishLayerToolTest, AnotherProjectEndsTheToolCleanly)
{
    run_tool_with({[&] {
        // The other project has only items 0 to 2, so a focus carried over would be plainly wrong
        // there, with 3 naming no item.
        win->_isolate_item_indices = {0, 3};
        // A failed ASSERT inside a step leaves only that lambda; the checks after the run still
        // take place.
        ASSERT_EQ(project_controller::open_project_file(*win, other_path).status, OpenStatus::Opened);
    }});
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_FALSE(finish_layer_tool::side_pick_waiting(*win));
    EXPECT_FALSE(win->_finish_layer_isolation_state.has_value());
    EXPECT_TRUE(win->_isolate_item_indices.empty());
    EXPECT_TRUE(win->takeoff_section()._hidden_items.empty());
    EXPECT_TRUE(finish_layers().empty());
    EXPECT_EQ(status(), QStringLiteral("Finish layer finished: no segments created."));
}

// Fault: another tool, a deleted target or Esc ended nothing while the picker waited.
TEST_F(FinishLayerToolTest, AnotherToolOrTheTargetGoneEndsThePick)
{
    struct Ending
    {
        const char* what;
        std::function<void()> step;
        ToolMode mode_after;
    };
    const std::vector<Ending> endings{
        {"another tool",
         [&] {
             QPushButton* wall_tool = win->tool_buttons.value(QStringLiteral("Wall"));
             ASSERT_NE(wall_tool, nullptr);
             // The Wall tool asks for a new item first; the form is closed unanswered.
             win->prompts.run_dialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
             // Clicked from inside the picker's loop. With the form rejected no Wall tool takes
             // over, which is why Select is expected afterwards.
             QTest::mouseClick(wall_tool, Qt::LeftButton);
         },
         ToolMode::Select},
        {"target deleted",
         [&] {
             ASSERT_TRUE(win->_finish_layer_target_item_idx.has_value());
             const int target = *win->_finish_layer_target_item_idx;
             ASSERT_GE(target, 0);
             win->takeoff_section().items.erase(win->takeoff_section().items.begin() + target);
             // Erasing from the vector signals nothing by itself, so the change is announced by
             // hand.
             announce(*win, Change::ItemsChanged);
         },
         ToolMode::Select},
    };
    // The endings share one window: items made and prompt answers replaced in one run are still
    // there in the next.
    for (const Ending& ending : endings) {
        const char* what = ending.what;
        run_tool_with({ending.step});
        EXPECT_FALSE(stuck) << what;
        EXPECT_EQ(win->mode, ending.mode_after) << what;
        EXPECT_FALSE(finish_layer_tool::side_pick_waiting(*win)) << what;
        EXPECT_FALSE(win->_finish_layer_isolation_state.has_value()) << what;
    }
    // Cancelling the active tool (Esc outside the plan) ends it as cancelled.
    run_tool_with({[&] { tool_activation::cancel_active_measurement_tool(*win); }});
    EXPECT_FALSE(stuck);
    // Cancelling has a status text of its own, unlike a right click without layers, which reports
    // a finished tool.
    EXPECT_EQ(status(), QStringLiteral("Finish layer cancelled.")) << status().toStdString();
    EXPECT_EQ(win->mode, ToolMode::Select);
}

TEST_F(FinishLayerToolTest, TheTargetItemIsChosenOrMadeNew)
{
    // A name that is empty after trimming makes nothing.
    win->prompts.text = [](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("   "));
    };
    const std::size_t items_before = win->takeoff_section().items.size();
    // Called directly, without the picker. A refused name gives -1 and leaves the items as they
    // were.
    EXPECT_EQ(finish_layer_tool::_create_finish_layer_target_item(*win), -1);
    EXPECT_EQ(status(), QStringLiteral("Finish layer: name is required."));
    EXPECT_EQ(win->takeoff_section().items.size(), items_before);

    win->prompts.text = [](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("Tiles"));
    };
    const int tiles = finish_layer_tool::_create_finish_layer_target_item(*win);
    ASSERT_GE(tiles, 0);
    const Item& made = win->takeoff_section().items[static_cast<std::size_t>(tiles)];
    EXPECT_EQ(made.name, QStringLiteral("Tiles"));
    EXPECT_EQ(made.wall_draw_mode, QStringLiteral("finish_layer"));
    EXPECT_EQ(made.wall_kind, QStringLiteral("light"));
    EXPECT_EQ(made.opacity, 80);
    // Checked first, since back() on an empty stack is undefined.
    ASSERT_FALSE(win->history_section()._undo_stack.empty());
    EXPECT_EQ(
        QString::fromStdString(win->history_section()._undo_stack.back().fields.value("note", std::string())),
        QStringLiteral("New item"));

    QStringList offered;
    int preselected = -1;
    // Entry 0 creates a new item, so 1 is the first existing finish layer item, here "Tiles". The
    // wall, room and window items are not offered.
    int answer = 1;
    win->prompts.list_entry = [&](QWidget*, const QString&, const QString& label, const QStringList& entries,
                                  int current) -> std::optional<int> {
        EXPECT_EQ(label, QStringLiteral("Finish layer item:"));
        offered = entries;
        preselected = current;
        return answer;
    };
    win->active_item_index = item_index(win->takeoff_section().items, "Tiles");
    EXPECT_EQ(finish_layer_tool::_choose_finish_layer_target_item(*win),
              item_index(win->takeoff_section().items, "Tiles"));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Create new finish layer item..."),
                                    QStringLiteral("Tiles [finish]")}));
    EXPECT_EQ(preselected, 1);
    // Preferring a new item preselects the first entry.
    finish_layer_tool::_choose_finish_layer_target_item(*win, true);
    // The answer is still 1, so this call picks "Tiles" again and only the preselection differs.
    EXPECT_EQ(preselected, 0);
}

// Fault: closing the window left the picker's loop running over it.
TEST_F(FinishLayerToolTest, ClosingTheWindowEndsThePick)
{
    // Starts false, so a step that never ran fails the test as well as a refused close.
    bool closed = false;
    run_tool_with({[&] { closed = win->close(); }});
    EXPECT_TRUE(closed);
    EXPECT_FALSE(stuck);
    EXPECT_FALSE(finish_layer_tool::side_pick_waiting(*win));
    EXPECT_FALSE(win->_finish_layer_isolation_state.has_value());
    EXPECT_EQ(win->mode, ToolMode::Select);
}

} // namespace
} // namespace kelvoran::ui
