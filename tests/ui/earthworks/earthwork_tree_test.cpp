// The Earthworks panel's list in the real window offscreen: one row per definition with its eye,
// groups, highlight and isolate from the View menu, hide and show all, height marks, a row choice
// loading the side form (only an earthwork of the page shown goes into vertex edit) and the form
// written back, and the side form's lengths across a unit switch.

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "test_support.h"
#include "ui/earthworks/earthwork_window.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

namespace kelvoran {
namespace {

using ui::KelvoranQt;
namespace tree_ops = ui::earthwork_tree;

// Drives a whole window through the tree's eyes, the menu entries, the plan and the side form,
// then reads back the takeoff section, the status text and the graphics kept per earthwork id.
// Each test gets its own window and scaled page before its body runs. Earthworks go in through one
// helper that replaces the list, moves the id counter past it and announces the change. State
// written straight into the section sends no notice, so a test writes it before filling, announces
// it, or follows it with an action.
class EarthworkTree : public ::testing::Test
{
protected:
    // The page has to exist before a test builds an earthwork, since pit() takes its key and
    // scale. A failed assertion here keeps the test body from running, so the bodies use the
    // window and the list unchecked.
    void SetUp() override
    {
        win = testing::quiet_window(boxes);
        win->resize(1500, 1000);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        page = testing::add_scaled_page(*win);
        ASSERT_GT(page.px_per_m, 0.0);
        ASSERT_NE(win->earth_items_list, nullptr);
    }

    // Pits made with the same name differ in id and x alone, which is what lets them share a row.
    // Each is 4 m wide, so x values 10 m apart leave 6 m between neighbours.
    EarthworkMeasurement pit(int id, double x_m, const char* name = "Pit") const
    {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("excavation");
        e.name = QString::fromLatin1(name);
        e.pdf_path = page.key;
        e.points = testing::pit_points(x_m, page.px_per_m);
        e.depth = 2.0;
        e.existing_level = 100.0;
        e.planned_level = 98.5;
        e.bottom_offset = 0.5;
        return e;
    }

    void fill(std::vector<EarthworkMeasurement> list) { testing::put_earthworks(*win, std::move(list)); }

    QTreeWidgetItem* top(int i) const { return win->earth_items_list->topLevelItem(i); }

    QString status() const { return win->lbl_status != nullptr ? win->lbl_status->text() : QString(); }

    // A press and release on the row's eye, as the user gives it.
    void click_eye(QTreeWidgetItem* node)
    {
        QTreeWidget* tree = win->earth_items_list;
        // Scrolling comes first, because visualItemRect gives viewport coordinates and a row out
        // of sight would put the click outside the viewport.
        tree->scrollToItem(node);
        const QRect rect = tree->visualItemRect(node);
        // A row with children has its eye beyond the branch mark.
        const int x = rect.left() + (node->childCount() > 0 ? 22 : 6);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, rect.center().y()));
    }

    // Searches all actions below the window for an exact text and skips disabled ones, so a null
    // result means that no entry with this text can be used now.
    QAction* entry(const char* operation_text) const
    {
        for (QAction* action : win->findChildren<QAction*>()) {
            if (action->text() == QLatin1String(operation_text) && action->isEnabled())
                return action;
        }
        return nullptr;
    }

    bool drawn(int id) const
    {
        // Uses find, because operator[] would add an empty entry for an id that was never drawn.
        // An entry whose list is empty counts as not drawn.
        const auto found = win->_earthwork_graphics_by_id.find(id);
        return found != win->_earthwork_graphics_by_id.end() && !found->second.isEmpty();
    }

    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    testing::ScaledPage page;
};

TEST_F(EarthworkTree, EqualEarthworksShareOneRowWhoseEyeHidesAndShowsThemAll)
{
    EarthworkMeasurement mark;
    mark.id = 9;
    mark.kind = QStringLiteral("existing_level");
    mark.pdf_path = page.key;
    mark.points = {{5, 5}};
    std::vector<EarthworkMeasurement> list = {pit(1, 0), pit(2, 10), mark, pit(3, 20), pit(4, 30, "Other")};
    fill(list);
    // Five earthworks give two rows: three equal pits in one, "Other" in the second, and none for
    // the level mark.
    ASSERT_EQ(win->earth_items_list->topLevelItemCount(), 2);
    const QString text = top(0)->text(0);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Pit (3)"))) << text.toStdString();
    EXPECT_EQ(top(1)->text(0).left(5), QStringLiteral("Other"));
    // These are positions in the section's list, not ids. The mark sits at position 2, so the
    // third pit is at 3.
    EXPECT_EQ(tree_ops::indices_from_list_item(*win, top(0)), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(top(0)->toolTip(0), QStringLiteral("Volume - click eye to hide/show"));

    // One member hidden already: the eye hides the other two as well.
    win->takeoff_section()._hidden_earthwork_ids = {2};
    click_eye(top(0));
    EXPECT_EQ(win->takeoff_section()._hidden_earthwork_ids, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(status(), QStringLiteral("Pit: hidden."));
    EXPECT_FALSE(drawn(1));
    EXPECT_FALSE(drawn(3));
    EXPECT_TRUE(drawn(4));
    EXPECT_EQ(top(0)->background(0).color(), QColor(QStringLiteral("#3a1e1e")));
    // With all three members hidden the same click shows them again. The row is looked up afresh,
    // so the test doesn't depend on items surviving a rebuild of the tree.
    click_eye(top(0));
    EXPECT_TRUE(win->takeoff_section()._hidden_earthwork_ids.empty());
    EXPECT_EQ(status(), QStringLiteral("Pit: visible."));
    EXPECT_TRUE(drawn(1) && drawn(2) && drawn(3));
}

TEST_F(EarthworkTree, GroupRowsHoldTheirRowsAndTheirEyeActsOnAll)
{
    // Three names give three signatures. Putting the first and third into "Site" leaves "Other"
    // alone at the top level, hence two top rows.
    std::vector<EarthworkMeasurement> list = {pit(1, 0), pit(2, 10, "Other"), pit(3, 20, "Third")};
    win->takeoff_section()._earthwork_item_groups = Json::object();
    // Groups are stored by signature key rather than by id, so every earthwork with an equal
    // signature follows the entry.
    win->takeoff_section()._earthwork_item_groups[earthwork_item_signature_key(list[0]).toStdString()] =
        "Site";
    win->takeoff_section()._earthwork_item_groups[earthwork_item_signature_key(list[2]).toStdString()] =
        "Site";
    // A name no key maps to and a blank one are cleaned away.
    win->takeoff_section()._earthwork_item_groups["no such key"] = "Ghost";
    win->takeoff_section()._earthwork_item_group_order = {QStringLiteral("Site"), QString()};
    fill(list);
    ASSERT_EQ(win->earth_items_list->topLevelItemCount(), 2);
    QTreeWidgetItem* group = top(0);
    EXPECT_EQ(group->text(0), QStringLiteral("Site"));
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(tree_ops::indices_from_list_item(*win, group), (std::vector<int>{0, 2}));
    // A group stands for several earthworks, so asking it for a single index gives -1, while the
    // plural lookup collects those of its children.
    EXPECT_EQ(tree_ops::index_from_list_item(*win, group), -1);
    EXPECT_EQ(win->takeoff_section()._earthwork_item_group_order, QStringList{QStringLiteral("Site")});
    click_eye(group);
    // Ids again, where the lookup above gave positions: 0 and 2 in the list are earthworks 1 and
    // 3.
    EXPECT_EQ(win->takeoff_section()._hidden_earthwork_ids, (std::set<int>{1, 3}));
    EXPECT_EQ(status(), QStringLiteral("Site: hidden."));
    // Unreadable row data counts as absent.
    QTreeWidgetItem odd(QStringList{QStringLiteral("odd")});
    // The item belongs to no tree. Its id is text that is no number and its index is negative, so
    // neither value can lead to an earthwork.
    odd.setData(0, tree_ops::KIND_ROLE, QStringLiteral("item"));
    odd.setData(0, tree_ops::ID_ROLE, QStringLiteral("x"));
    odd.setData(0, tree_ops::INDEX_ROLE, -1);
    EXPECT_EQ(tree_ops::index_from_list_item(*win, &odd), -1);
    EXPECT_TRUE(tree_ops::indices_from_list_item(*win, &odd).empty());
}

TEST_F(EarthworkTree, HighlightIsolateAndShowAllFromTheMenus)
{
    fill({pit(1, 0), pit(2, 10), pit(3, 20, "Other")});
    // Highlight and isolate work on the current row, so it is set before either is triggered. This
    // row stands for earthworks 1 and 2.
    win->earth_items_list->setCurrentItem(top(0));
    QAction* highlight = entry("Highlight selected item");
    QAction* isolate = entry("Isolate selected item");
    QAction* show_all = entry("Show all earthworks");
    QAction* hide_all = entry("Hide all earthworks");
    ASSERT_TRUE(highlight && isolate && show_all && hide_all);
    highlight->trigger();
    EXPECT_EQ(win->_highlight_earthwork_ids, (std::set<int>{1, 2}));
    EXPECT_EQ(status(), QStringLiteral("Earthwork highlight 2 earthwork items."));
    EXPECT_EQ(top(0)->background(0).color(), QColor(QStringLiteral("#183a25")));
    // Triggering again with the same row current switches the highlight off rather than setting it
    // anew.
    highlight->trigger();
    EXPECT_EQ(status(), QStringLiteral("Earthwork highlight off."));
    EXPECT_TRUE(win->_highlight_earthwork_ids.empty());

    isolate->trigger();
    EXPECT_EQ(win->_isolate_earthwork_ids, (std::set<int>{1, 2}));
    // Isolation keeps the third pit off the plan through a set of its own; hide all, further down,
    // has to empty that set as well as fill the hidden one.
    EXPECT_FALSE(drawn(3));
    EXPECT_TRUE(drawn(1));

    hide_all->trigger();
    EXPECT_EQ(win->takeoff_section()._hidden_earthwork_ids, (std::set<int>{1, 2, 3}));
    EXPECT_TRUE(win->_isolate_earthwork_ids.empty());
    EXPECT_EQ(status(), QStringLiteral("Hidden all earthwork items."));
    // Switched off by hand so that show all has something to restore: it must bring back the
    // height marks along with the hidden earthworks.
    win->_earthwork_level_marks_visible = false;
    show_all->trigger();
    EXPECT_TRUE(win->takeoff_section()._hidden_earthwork_ids.empty());
    EXPECT_TRUE(win->_earthwork_level_marks_visible);
    EXPECT_EQ(status(), QStringLiteral("Shown all earthwork items. Current page has 3 earthwork object(s)."));
    EXPECT_TRUE(drawn(1) && drawn(2) && drawn(3));
}

TEST_F(EarthworkTree, HeightMarksToggleNamesItsNextStep)
{
    EarthworkMeasurement mark;
    mark.id = 1;
    mark.kind = QStringLiteral("planned_level");
    mark.pdf_path = page.key;
    mark.points = {{50, 50}};
    fill({mark});
    // Level marks get no row in the list, so a page with nothing but a mark shows an empty tree
    // while the mark itself is drawn.
    EXPECT_EQ(win->earth_items_list->topLevelItemCount(), 0);
    ASSERT_NE(win->action_earthwork_level_marks, nullptr);
    EXPECT_EQ(win->action_earthwork_level_marks->text(), QStringLiteral("Hide height marks"));
    EXPECT_TRUE(drawn(1));
    win->action_earthwork_level_marks->trigger();
    EXPECT_EQ(win->action_earthwork_level_marks->text(), QStringLiteral("Show height marks"));
    EXPECT_EQ(status(), QStringLiteral("Earthwork height marks hidden."));
    EXPECT_FALSE(drawn(1));
    win->action_earthwork_level_marks->trigger();
    EXPECT_EQ(status(), QStringLiteral("Earthwork height marks shown."));
    EXPECT_TRUE(drawn(1));
}

TEST_F(EarthworkTree, ChoosingARowLoadsTheFormInFeetAndApplyKeepsTheMetres)
{
    ui::tool_controller::set_unit_system(*win, QStringLiteral("imperial"), false, true, false);
    EarthworkMeasurement far = pit(2, 0, "Far");
    // Same document but its second page, so this one is listed without lying on the page shown.
    far.page_index = 1;
    fill({pit(1, 0), far});
    ASSERT_EQ(win->earth_items_list->topLevelItemCount(), 2);
    win->earth_items_list->setCurrentItem(top(0));
    EXPECT_EQ(win->earth_name_edit->text(), QStringLiteral("Pit"));
    // The earthwork holds metres and the field shows feet: 100 m appears as 328.084.
    EXPECT_NEAR(win->earth_existing_spin->value(), 100.0 / 0.3048, 1e-3);
    EXPECT_NEAR(win->earth_bottom_offset_spin->value(), 0.5 / 0.3048, 1e-3);
    EXPECT_EQ(win->earth_existing_spin->suffix(), QStringLiteral(" ft"));
    EXPECT_EQ(tree_ops::selected_row_from_table(*win), 0);
    ASSERT_TRUE(win->_earthwork_edit_id.has_value());
    EXPECT_EQ(*win->_earthwork_edit_id, 1);
    EXPECT_EQ(status(), QString::fromLatin1(tree_ops::kEditStatus));

    tree_ops::update_selected_from_form(*win);
    // The tree comes back with the written earthwork's row current and bold.
    EXPECT_TRUE(top(0)->font(0).bold());
    EXPECT_EQ(win->earth_items_list->currentItem(), top(0));
    // The tolerance is tighter than the field's rounding. A depth of 2 m shows as 6.562 ft, which
    // converts back to about 2.0001 m, so untouched fields must keep their metres instead of being
    // converted from the number shown.
    EXPECT_NEAR(win->takeoff_section().earthworks[0].existing_level, 100.0, 1e-6);
    EXPECT_NEAR(win->takeoff_section().earthworks[0].planned_level, 98.5, 1e-6);
    EXPECT_NEAR(win->takeoff_section().earthworks[0].bottom_offset, 0.5, 1e-6);
    EXPECT_NEAR(win->takeoff_section().earthworks[0].depth, 2.0, 1e-6);

    // A changed name and depth go to the earthwork and its row.
    win->earth_name_edit->setText(QStringLiteral("  "));
    // 3 m is 9.84252 ft and is held as 9.843, which comes back as about 3.00015 m, inside the
    // tolerance used below.
    win->earth_depth_spin->setValue(3.0 / 0.3048);
    tree_ops::update_selected_from_form(*win);
    // A name of blanks is replaced by the label of the earthwork's kind.
    EXPECT_EQ(win->takeoff_section().earthworks[0].name, QStringLiteral("Excavation"));
    // The field holds feet to 3 decimals.
    EXPECT_NEAR(win->takeoff_section().earthworks[0].depth, 3.0, 0.0005);
    EXPECT_GT(win->takeoff_section().earthworks[0].value, 0.0);

    // An earthwork of another page is loaded and selected, but gets no vertex edit over this one.
    QTreeWidgetItem* far_row = nullptr;
    // The rename changed the first row's text, so the other row is found by its name instead of by
    // a fixed position.
    for (int i = 0; i < win->earth_items_list->topLevelItemCount(); ++i) {
        if (top(i)->text(0).startsWith(QStringLiteral("Far")))
            far_row = top(i);
    }
    ASSERT_NE(far_row, nullptr);
    win->earth_items_list->setCurrentItem(far_row);
    EXPECT_EQ(win->earth_name_edit->text(), QStringLiteral("Far"));
    EXPECT_EQ(tree_ops::selected_row_from_table(*win), 1);
    // Choosing this row also ends the edit that the first row had started.
    EXPECT_FALSE(win->_earthwork_edit_id.has_value());
}

TEST_F(EarthworkTree, UnitSwitchKeepsTheFormsMetresForTheNextEarthwork)
{
    // Nothing is listed here: the numbers live in the form alone, entered as metres before the
    // switch.
    win->earth_depth_spin->setValue(2.0);
    win->earth_existing_spin->setValue(97.0);
    win->earth_bottom_offset_spin->setValue(0.25);
    ui::tool_controller::set_unit_system(*win, QStringLiteral("imperial"), false, true, false);
    EXPECT_NEAR(win->earth_depth_spin->value(), 2.0 / 0.3048, 1e-3);
    EXPECT_NEAR(win->earth_existing_spin->value(), 97.0 / 0.3048, 1e-3);
    const double s = page.px_per_m;
    // The form now shows feet, yet the new earthwork must hold metres. The three points, 1 m apart
    // along the axes, just give it a valid outline.
    const EarthworkMeasurement next = ui::earthwork_tools::earthwork_from_form(
        *win, QStringLiteral("excavation"), {{0, 0}, {s, 0}, {s, s}});
    EXPECT_NEAR(next.depth, 2.0, 1e-3);
    EXPECT_NEAR(next.existing_level, 97.0, 1e-3);
    EXPECT_NEAR(next.bottom_offset, 0.25, 1e-3);
    // Switching back has to return the first numbers, so a round trip through feet may lose no
    // more than a millimetre.
    ui::tool_controller::set_unit_system(*win, QStringLiteral("metric"), false, true, false);
    EXPECT_NEAR(win->earth_depth_spin->value(), 2.0, 1e-3);
    EXPECT_NEAR(win->earth_existing_spin->value(), 97.0, 1e-3);
}

TEST_F(EarthworkTree, PlanClicksPickEarthworksAndCtrlTogglesTheirSelection)
{
    EarthworkMeasurement mark;
    mark.id = 3;
    mark.kind = QStringLiteral("existing_level");
    mark.pdf_path = page.key;
    const double s = page.px_per_m;
    mark.points = {{2 * s, 2 * s}};
    mark.existing_level = 101.0;
    fill({pit(1, 0), pit(2, 10, "Other"), mark});
    ASSERT_NE(win->view, nullptr);
    // Shows x from -1 m to 15 m and y from -1 m to 5 m, which takes in both pits. A point outside
    // the view would map to a pixel the viewport never receives.
    win->view->fitInView(QRectF(-s, -s, 16 * s, 6 * s), Qt::KeepAspectRatio);
    win->mode = ToolMode::Select;
    const auto click = [this](QPointF scene, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, modifiers, win->view->mapFromScene(scene));
    };
    // Inside the second pit, away from everything else: a plain click loads it and starts its edit.
    click(QPointF(12 * s, 3 * s));
    ASSERT_TRUE(win->_earthwork_edit_id.has_value());
    EXPECT_EQ(*win->_earthwork_edit_id, 2);
    EXPECT_EQ(tree_ops::selected_row_from_table(*win), 1);
    EXPECT_EQ(win->earth_name_edit->text(), QStringLiteral("Other"));
    EXPECT_EQ(status(), QString::fromLatin1(tree_ops::kEditStatus));

    // The mark inside the first pit beats the pit around it.
    click(QPointF(2 * s + 2, 2 * s));
    ASSERT_TRUE(win->_earthwork_edit_id.has_value());
    EXPECT_EQ(*win->_earthwork_edit_id, 3);

    // Ctrl toggles: the edit ends and the count follows the graphics' selection.
    click(QPointF(3.5 * s, 0.5 * s), Qt::ControlModifier);
    EXPECT_FALSE(win->_earthwork_edit_id.has_value());
    EXPECT_EQ(status(), QStringLiteral("1 earthwork object(s) selected."));
    click(QPointF(12 * s, 3 * s), Qt::ControlModifier);
    EXPECT_EQ(status(), QStringLiteral("2 earthwork object(s) selected."));
    click(QPointF(3.5 * s, 0.5 * s), Qt::ControlModifier);
    EXPECT_EQ(status(), QStringLiteral("1 earthwork object(s) selected."));

    // A hidden earthwork is not picked.
    win->takeoff_section()._hidden_earthwork_ids = {2};
    // The hidden set was written directly, so the notice is needed before the plan is asked again.
    ui::announce(*win, ui::Change::EarthworksChanged);
    EXPECT_FALSE(tree_ops::plan_pick_earthwork(*win, Point{12 * s, 3 * s}, std::nullopt).has_value());
    // The first pit is still found, which shows that the empty answer above comes from hiding and
    // not from picking as such.
    EXPECT_EQ(tree_ops::plan_pick_earthwork(*win, Point{1 * s, 3 * s}, std::nullopt), std::optional<int>(1));
}

} // namespace
} // namespace kelvoran
