// The opening link tools in the real window, offscreen: "Relink openings", "Refresh finish
// snapshots" and "Linked openings" with "Show on plan", reached from the item panel's menus.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/opening_relink.h"
#include "kelvoran/ui/openings/opening_link_tools.h"

#include "ui/openings/opening_flow_page.h"

#include <QGraphicsItem>
#include <QTreeWidget>

namespace kelvoran::ui {
namespace {

using namespace testing_openings;

// Drives the opening link tools through their menu entries and checks what they leave behind: link
// ids, undo steps, status text, message boxes and selected graphics. A test first places windows
// with the real tool, then edits the stored measurements directly to create the state it needs,
// and only then triggers the entry. The placement must come before a test installs its own dialog
// handler, because the base fixture's handler answers the opening form. The list of boxes grows
// across steps, so a test clears it before it checks the next message.
class OpeningLinkToolsTest : public OpeningFlowPage
{
protected:
    // The entry of a menu (or of its submenu "Linked").
    QAction* entry(QPushButton* button, const char* text)
    {
        // A missing button or menu gives null here, so the assertion in trigger reports the
        // entry's name instead of the test crashing.
        if (button == nullptr || button->menu() == nullptr)
            return nullptr;
        // The entries of "Linked" are appended to this copy while the loop below walks a separate
        // list, so growing it does not disturb the iteration.
        QList<QAction*> actions = button->menu()->actions();
        for (QAction* action : button->menu()->actions()) {
            if (action->menu() != nullptr && action->text() == QLatin1String("Linked"))
                actions += action->menu()->actions();
        }
        // The first match wins, so a top-level entry is preferred to one of the same text under
        // "Linked". Titles that open a submenu are skipped, since triggering one would run no
        // tool.
        for (QAction* action : actions) {
            if (action->text() == QLatin1String(text) && action->menu() == nullptr)
                return action;
        }
        return nullptr;
    }

    void trigger(QPushButton* button, const char* text)
    {
        // A failed assertion here leaves only this helper; the calling test runs on and its own
        // checks then fail as well.
        QAction* action = entry(button, text);
        ASSERT_NE(action, nullptr) << text;
        ASSERT_TRUE(action->isEnabled()) << text;
        action->trigger();
    }

    // Two windows in wall A and one in wall B, placed with the tool.
    void place_three()
    {
        // The clicks fall 1 m and 3 m along wall A and 2 m along wall B, each 5 scene units off
        // the line. Wall B's click comes last on purpose: the tests take the last measurement to
        // be the window in wall B. The tool stays active after a placement, hence the return to
        // Select at the end.
        choose_tool("Window");
        click({a0.x() + pxpm, a0.y() + 5});
        click({a0.x() + 3 * pxpm, a0.y() - 5});
        click({b0.x() + 2 * pxpm, b0.y() + 5});
        ASSERT_EQ(openings(), 3);
        win->mode = ToolMode::Select;
    }

    // The pointer leads into the project's own list, so writing through it edits the project
    // without an undo step. Look the id up again after anything that can change the list, such as
    // an undo. An unknown id gives null, which the callers do not check.
    Measurement* measurement(int id)
    {
        for (Measurement& m : win->takeoff_section().measurements)
            if (m.id == id)
                return &m;
        return nullptr;
    }
};

TEST_F(OpeningLinkToolsTest, RelinkOpeningsPutsAHandMadeLinkBackAndReportsTheCounts)
{
    place_three();
    const int moved = win->takeoff_section().measurements.back().id;
    ASSERT_EQ(measurement(moved)->opening_link_mid, std::optional<int>(kWallB));
    // Linked by hand to the wall 400 units away.
    measurement(moved)->opening_link_mid = kWallA;
    // Taken after the placements and the direct edit, so the difference further down counts the
    // relink alone.
    const std::size_t steps = win->history_section()._undo_stack.size();

    trigger(win->btn_linked_items, "Relink openings");
    // Must stop the test on failure, because the first box is read next.
    ASSERT_EQ(boxes.size(), 1);
    // The three windows and Zeta's opening, which is in no wall's band and stays unlinked; only the
    // hand-made link changed.
    EXPECT_EQ(boxes[0],
              QStringLiteral("Relink openings: Checked 4 opening(s).\nChanged links: 1\nUnlinked: 1"));
    EXPECT_EQ(measurement(kZeta)->opening_link_mid, std::nullopt);
    EXPECT_EQ(measurement(moved)->opening_link_mid, std::optional<int>(kWallB));
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(win->history_section()._undo_stack.back().fields["note"], opening_link_tools::kRelinkUndoNote);
    win->_refresh_summaries_now();
    // Two walls of 4 m x 2.5 m give 20 m²; three windows of 1 m² each leave 17 m².
    EXPECT_NEAR(brick_total(), 2 * 4 * 2.5 - 3.0, 1e-6);

    // From View > Linked the same, now with nothing to change.
    boxes.clear();
    trigger(win->btn_item_view_menu, "Relink openings");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("Changed links: 0"))) << boxes[0].toStdString();

    // Each relink is one step; an undo relinks by the rule as well, so no hand-made link returns.
    state_controller::action_undo(*win);
    // The second relink changed no link but pushed a step too, so the stack stood at steps + 2 and
    // takes two undos to return to steps.
    state_controller::action_undo(*win);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    EXPECT_EQ(measurement(moved)->opening_link_mid, std::optional<int>(kWallB));
}

TEST_F(OpeningLinkToolsTest, RefreshFinishSnapshotsNeedsFinishLayersAndCountsThem)
{
    ASSERT_NE(win->btn_refresh_finish_snapshots, nullptr);
    EXPECT_EQ(win->btn_refresh_finish_snapshots->size(), QSize(28, 28));
    EXPECT_EQ(win->btn_refresh_finish_snapshots->toolTip(),
              QStringLiteral("Refresh finish layer opening snapshots"));
    ASSERT_TRUE(win->btn_refresh_finish_snapshots->isEnabled());
    // With no wall drawn as a finish layer yet, the click must give a message and leave this count
    // unchanged.
    const std::size_t steps = win->history_section()._undo_stack.size();
    win->btn_refresh_finish_snapshots->click();
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("Refresh finish snapshots: No finish layer measurements found.")});
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);

    // The walls' item drawn as a finish layer: the entry relinks and refreshes, in one step.
    boxes.clear();
    place_three();
    const int moved = win->takeoff_section().measurements.back().id;
    // The link is removed so that the refresh has something to repair: finding wall B again below
    // proves that it relinks as well.
    measurement(moved)->opening_link_mid = std::nullopt;
    win->takeoff_section()
        .items[static_cast<std::size_t>(testing::item_index(win->takeoff_section().items, "Brick"))]
        .wall_draw_mode = QStringLiteral("finish_layer");
    // Counted after the placements, which push steps of their own; relinking and refreshing
    // together may add just one.
    const std::size_t before = win->history_section()._undo_stack.size();
    trigger(win->btn_linked_items, "Refresh finish snapshots");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    // Both Brick walls are finish layers now.
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Finish layer snapshots refreshed: 2."));
    EXPECT_EQ(measurement(moved)->opening_link_mid, std::optional<int>(kWallB));
    ASSERT_EQ(win->history_section()._undo_stack.size(), before + 1);
    EXPECT_EQ(win->history_section()._undo_stack.back().fields["note"],
              opening_link_tools::kRefreshSnapshotsUndoNote);
}

TEST_F(OpeningLinkToolsTest, LinkedOpeningsOfTheWallItemAndShowOnPlan)
{
    place_three();
    // Placing leaves the Window item active, so both the tree selection and the active index are
    // emptied to reach the "no item" message.
    win->items_list->clearSelection();
    win->active_item_index.reset();
    trigger(win->btn_linked_items, "Linked openings");
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Linked openings: Select at least one item first.")});

    // The Brick item lists the openings in its walls; Zeta's, far from every wall, is not among them.
    boxes.clear();
    item_tree_controller::set_current_measurement_item_index(
        *win, testing::item_index(win->takeoff_section().items, "Brick"));
    QStringList rows;
    QStringList statuses;
    std::set<int> selected_all;
    // Filled from row 0 on both runs of the dialog. After the Brick run it holds the three
    // windows; it stands for Zeta only after the second run.
    std::set<int> selected_zeta;
    QSize size;
    // A measurement can have several graphics; one selected graphic is enough to count its id, and
    // the set keeps the id once.
    const auto selected = [this] {
        std::set<int> ids;
        for (const auto& [mid, graphics] : win->_graphics_by_mid) {
            for (const QGraphicsItem* graphic : graphics)
                if (graphic->isSelected())
                    ids.insert(mid);
        }
        return ids;
    };
    // Replaces the fixture's handler for both uses of the dialog below. It writes to the locals by
    // reference, so rows and statuses have to be cleared in between, or the second run would
    // append to the first.
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto* list = dynamic_cast<LinkedOpeningsDialog*>(&dialog);
        if (list == nullptr)
            return int(QDialog::Rejected);
        size = list->size();
        for (int r = 0; r < list->table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < list->table->columnCount(); ++c)
                cells << list->table->item(r, c)->text();
            rows << cells.join(u'|');
        }
        // No row chosen: all of them.
        list->btn_show_on_plan->click();
        statuses << win->lbl_status->text();
        selected_all = selected();
        // The three windows share one row, so choosing row 0 marks the same three openings as
        // choosing none, and both status texts agree.
        list->table->selectRow(0);
        list->btn_show_on_plan->click();
        statuses << win->lbl_status->text();
        selected_zeta = selected();
        list->btn_close->click();
        return dialog.result();
    };
    trigger(win->btn_linked_items, "Linked openings");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(size, QSize(opening_link_tools::kLinkedDialogWidth, opening_link_tools::kLinkedDialogHeight));
    ASSERT_EQ(rows.size(), 1) << rows.join(u'\n').toStdString();
    SCOPED_TRACE(rows.join(u'\n').toStdString());
    // Same name, size and item make one group: three openings of 1 pcs each give count 3 and
    // quantity 3.000.
    EXPECT_EQ(rows[0], QStringLiteral("Window|Window|1000x1000mm|3|3.000|pcs|Brick|plan.pdf / 1"));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("3 linked opening(s) selected on current plan page."),
                                     QStringLiteral("3 linked opening(s) selected on current plan page.")}));
    EXPECT_EQ(selected_all.size(), 3u);
    EXPECT_FALSE(selected_all.contains(kZeta));

    // The Zeta item lists its opening as linked to nothing.
    rows.clear();
    statuses.clear();
    item_tree_controller::set_current_measurement_item_index(
        *win, testing::item_index(win->takeoff_section().items, "Zeta"));
    trigger(win->btn_linked_items, "Linked openings");
    ASSERT_EQ(rows.size(), 1) << rows.join(u'\n').toStdString();
    // Zeta's opening has no size and no wall, so both of those cells show a dash.
    EXPECT_EQ(rows[0], QStringLiteral("Zeta|Window|-|1|1.000|pcs|-|plan.pdf / 1"));
    EXPECT_EQ(selected_zeta, std::set<int>{kZeta});
    EXPECT_EQ(win->history_section()._undo_stack.back().fields["note"],
              opening_controller::kAddOpeningUndoNote)
        << "the list pushes no undo step";
}

TEST_F(OpeningLinkToolsTest, ShowOnPlanMarksOnlyTheChosenRowsOpeningsOfThisPage)
{
    place_three();
    // The window of wall B becomes one of another size: a group of its own.
    Measurement& last = win->takeoff_section().measurements.back();
    // A width of 2.0 m turns the size text into 2000x1000mm, while the two windows in wall A stay
    // at 1000x1000mm. That makes the two rows expected below.
    last.opening_width = 2.0;
    const int wide = last.id;
    const int window = window_item();
    item_tree_controller::set_current_measurement_item_index(*win, window);
    std::set<int> marked;
    QStringList statuses;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto* list = dynamic_cast<LinkedOpeningsDialog*>(&dialog);
        if (list == nullptr)
            return int(QDialog::Rejected);
        // A fatal assertion cannot be used in a handler that returns a value, so this check only
        // records the failure and goes on.
        EXPECT_EQ(list->table->rowCount(), 2);
        for (int r = 0; r < list->table->rowCount(); ++r) {
            // The row is found by its size cell, so the test does not depend on how the groups are
            // sorted.
            if (list->table->item(r, 2)->text() == QLatin1String("2000x1000mm"))
                list->table->selectRow(r);
        }
        list->btn_show_on_plan->click();
        statuses << win->lbl_status->text();
        for (const auto& [mid, graphics] : win->_graphics_by_mid) {
            for (const QGraphicsItem* graphic : graphics)
                if (graphic->isSelected())
                    marked.insert(mid);
        }
        // Moved to another page, the chosen opening is not on this one any more.
        for (Measurement& m : win->takeoff_section().measurements)
            if (m.id == wide)
                m.page_index = 4;
        // The row is still chosen from before, so only the page change can account for the
        // different message. The marked ids were collected before this second press.
        list->btn_show_on_plan->click();
        statuses << win->lbl_status->text();
        return int(QDialog::Accepted);
    };
    trigger(win->btn_linked_items, "Linked openings");
    EXPECT_EQ(marked, std::set<int>{wide});
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("1 linked opening(s) selected on current plan page."),
                                     QStringLiteral("No linked openings found on the current plan page.")}));
}

TEST_F(OpeningLinkToolsTest, OneOpeningRelinkedByClickingAWall)
{
    choose_tool("Window");
    click({a0.x() + pxpm, a0.y() + 5});
    ASSERT_EQ(openings(), 1);
    const int id = win->takeoff_section().measurements.back().id;
    win->mode = ToolMode::Select;
    // A right press that cancels opens no menu.
    int menus = 0;
    // Counts the menus instead of showing them; the total must still be zero after all the right
    // presses.
    win->prompts.run_menu = [&menus](QMenu&, const QPoint&) -> QAction* {
        ++menus;
        return nullptr;
    };
    const QString keep =
        QStringLiteral("Relink opening: click a Wall measurement, or right-click to cancel.");
    struct Case
    {
        const char* what;
        QPointF at;
        // The opening moved to another page first.
        bool other_page;
        // Null means that the click is ignored: the prompt text stays and the mode goes on waiting
        // for a wall.
        const char* status;
        std::optional<int> link;
    };
    const QPointF on_b(b0.x() + 2 * pxpm, b0.y());
    // The case that links must stay last. The earlier ones expect the link to wall A to be intact,
    // and the loop takes a link other than wall A as the sign of success.
    const Case cases[] = {
        {"a facade", {f0.x() + pxpm, f0.y() + pxpm}, false, nullptr, kWallA},
        // Past the wall's own graphics and past the 10 units of reach.
        {"40 units off wall B", on_b + QPointF(0, 40), false, nullptr, kWallA},
        {"wall B of the page the opening is not on", on_b, true,
         "Relink opening: selected wall must be on the same PDF page.", kWallA},
        {"8 units off wall B", on_b + QPointF(0, 8), false, "Opening linked to wall: Brick.", kWallB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set on each round, so the page change made for one case does not leak into the next.
        measurement(id)->page_index = c.other_page ? 1 : 0;
        // Started afresh for each case, because the right press at the end of an unsuccessful
        // round leaves the mode.
        opening_relink::_start_opening_relink(*win, id);
        ASSERT_EQ(win->mode, ToolMode::OpeningRelinkSelectWall);
        const std::size_t steps = win->history_section()._undo_stack.size();
        click(c.at);
        const QString status = c.status != nullptr ? QString::fromLatin1(c.status) : keep;
        EXPECT_EQ(win->lbl_status->text(), status);
        EXPECT_EQ(measurement(id)->opening_link_mid, c.link);
        const bool linked = c.link != std::optional<int>(kWallA);
        EXPECT_EQ(win->mode, linked ? ToolMode::Select : ToolMode::OpeningRelinkSelectWall);
        EXPECT_EQ(win->history_section()._undo_stack.size(), steps + (linked ? 1 : 0));
        if (!linked) {
            QTest::mouseClick(win->view->viewport(), Qt::RightButton, {}, pixel(c.at));
            EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Relink opening cancelled."));
            EXPECT_EQ(win->mode, ToolMode::Select);
        }
    }
    EXPECT_EQ(menus, 0) << "the right press that cancels opens no menu";
    // The hand-made link holds until the links are recomputed.
    win->_refresh_summaries_now();
    // Both walls belong to Brick, so the total is 20 - 1 = 19 m² whichever wall holds the window.
    // The link therefore needs its own check.
    EXPECT_NEAR(brick_total(), 2 * 4 * 2.5 - 1.0, 1e-6);
    EXPECT_EQ(measurement(id)->opening_link_mid, std::optional<int>(kWallB));

    // The opening gone meanwhile: the mode ends.
    opening_relink::_start_opening_relink(*win, id);
    // The opening is the last measurement, so this removes exactly the one being relinked. The
    // click then lands on wall B, a valid target, so the cancellation comes from the missing
    // opening.
    win->takeoff_section().measurements.pop_back();
    click(on_b);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Relink opening cancelled: opening was not found."));
    EXPECT_EQ(win->mode, ToolMode::Select);
}

} // namespace
} // namespace kelvoran::ui
