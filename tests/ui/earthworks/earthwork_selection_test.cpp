// Earthworks under the plan's selection commands in the real window offscreen, on two drawings of
// different scales: handles from a click, the crossing rectangle of the Earthworks workspace, copy
// and paste in metres with undo, a move of a measurement and an earthwork together, the right pick,
// arming from a row, from a template and from "Use for measuring", and "Show all items".

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/construction/construction_templates.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/earthworks/earthwork_window.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

namespace kelvoran {
namespace {

using ui::KelvoranQt;

// Fixture with two scaled drawings in a shown window. Tests place pits given in metres on the
// first drawing, fit the view to them and send real mouse and key events to the viewport, then
// read back the records, the selection, the handles and the status line. Clicks go through the
// view's current transform, so fit() has to come before the first click.
class EarthworkSelection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = testing::quiet_window(boxes);
        win->resize(1500, 1000);
        win->show();
        // The events are aimed at viewport pixels, so the window must be on screen and laid out
        // before a position is mapped.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        // The second drawing at 1:100 holds half as many scene units per metre as the first.
        PdfPageSpec spec;
        // A page content that strokes one line from (72, 720) to (288, 720).
        spec.content = "72 720 m 288 720 l S";
        other_key = add_pdf_bytes(win->pdf_section()._pdf_state, write_simple_pdf({spec}),
                                  QStringLiteral("other.pdf"))
                        .key;
        // The ratio is set without naming a drawing, so the second drawing has to be loaded first.
        // Its scale is then read back by its key.
        ui::pdf_view::load_pdf_page(*win, other_key, 0);
        ui::scale_controller::set_scale_ratio(*win, 100.0);
        other_scale = scale_for(win->pdf_section()._pdf_state, other_key);
        // Added last, so the tests begin on this drawing and reach the other one by loading it.
        page = testing::add_scaled_page(*win);
        ASSERT_GT(other_scale, 0.0);
        // The paste test relies on this ratio: a pit copied without converting its scale would
        // come out twice as wide in metres on the other drawing.
        ASSERT_NEAR(page.px_per_m, 2.0 * other_scale, 1e-9);
    }

    // Opens the measuring tab and then the Earthworks tab inside it. A failed assertion leaves
    // this helper alone; the calling test goes on.
    void show_earthworks_workspace()
    {
        win->tabs->setCurrentWidget(win->tab_measure);
        win->measure_workspace_tabs->setCurrentWidget(win->tab_earthworks);
        ASSERT_TRUE(ui::earthwork_selection::workspace_active(*win));
    }

    // Builds an excavation 4 m by 4 m and 2 m deep whose left edge is at x_m. Pits made at 0, 6
    // and 12 therefore cover 0 to 4, 6 to 10 and 12 to 16 m, with 2 m gaps between them.
    EarthworkMeasurement pit(int id, double x_m) const
    {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("excavation");
        e.name = QStringLiteral("Excavation");
        e.pdf_path = page.key;
        e.points = testing::pit_points(x_m, page.px_per_m);
        e.depth = 2.0;
        // This row is what the tree label counts as "(1 sub)".
        e.subcomponents = {Json{{"name", "Excavation"}, {"unit", "m3"}}};
        return e;
    }

    void fill(std::vector<EarthworkMeasurement> list) { testing::put_earthworks(*win, std::move(list)); }

    // Brings -1 m to 19 m across and -1 m to 7 m down into view, which holds three pits placed at
    // 0, 6 and 12 m with a margin round them.
    void fit()
    {
        const double s = page.px_per_m;
        win->view->fitInView(QRectF(-s, -s, 20 * s, 8 * s), Qt::KeepAspectRatio);
    }

    // The result is in whole pixels, so a click can miss its scene point by part of a pixel.
    // Positions that come from clicks are compared with a tolerance.
    QPoint at(QPointF scene) const { return win->view->mapFromScene(scene); }

    void click(QPointF scene, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(win->view->viewport(), button, modifiers, at(scene));
    }

    // Qt picks the receiver of a shortcut by the active window and the focus, so both are set
    // before the key is sent. Otherwise a table or tree that still has the focus could take Ctrl+C
    // or M.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {})
    {
        win->activateWindow();
        win->view->setFocus();
        QTest::keyClick(win->view->viewport(), k, modifiers);
    }

    QString status() const { return win->lbl_status != nullptr ? win->lbl_status->text() : QString(); }

    // Returns a pointer into the record vector, or null for an unknown id. A paste, an undo or a
    // refill may move the records, so the pointer is fetched anew after such a step.
    const EarthworkMeasurement* by_id(int id) const
    {
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks) {
            if (e.id == id)
                return &e;
        }
        return nullptr;
    }

    // Counts the edit handles tagged as belonging to an earthwork. Other handles in the same list
    // don't count, so 0 does not mean that the list is empty.
    int handles() const
    {
        int count = 0;
        for (const QGraphicsItem* h : win->_edit_handles)
            count +=
                h->data(ui::measurement_graphics::SLOT_OWNER).toString() == QLatin1String("earthwork_handle");
        return count;
    }

    // Texts of the message boxes that the window raised. Declared before the window, so it is
    // still there while the window is destroyed.
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    testing::ScaledPage page;
    QString other_key;
    double other_scale = 0.0;
};

TEST_F(EarthworkSelection, ClickRectangleCopyAndPasteInMetresOnTheOtherDrawing)
{
    // The three pits agree in name and sub-row, so the tree joins them into one entry that counts
    // them, "(3)".
    fill({pit(1, 0), pit(2, 6), pit(3, 12)});
    show_earthworks_workspace();
    ASSERT_EQ(win->earth_items_list->topLevelItemCount(), 1);
    EXPECT_EQ(win->earth_items_list->topLevelItem(0)->text(0), QStringLiteral("Excavation (3) (1 sub)"));
    fit();
    const double s = page.px_per_m;

    // A plain click inside the middle pit: its handles, its row.
    win->mode = ToolMode::Select;
    // 8 m lies inside the second pit, which covers 6 m to 10 m, and 14 m below lies inside the
    // third. One handle per corner makes 4.
    click(QPointF(8 * s, 2 * s));
    ASSERT_EQ(win->_earthwork_edit_id, std::optional<int>(2));
    EXPECT_EQ(win->mode, ToolMode::EarthworkEdit);
    EXPECT_EQ(handles(), 4);
    // Rows count from 0, so row 1 is the second record, the one with id 2.
    EXPECT_EQ(ui::earthwork_tree::selected_row_from_table(*win), 1);
    // A click elsewhere in edit picks again: the handles follow the pit clicked.
    click(QPointF(14 * s, 2 * s));
    EXPECT_EQ(win->_earthwork_edit_id, std::optional<int>(3));
    EXPECT_EQ(handles(), 4);

    // A crossing rectangle (drawn right to left) over the first two pits' near edges.
    ui::selection_controller::start_rect_select(*win);
    // The drag runs from 7 m back to 3 m. It crosses the left edge of pit 2 at 6 m and the right
    // edge of pit 1 at 4 m but contains neither pit, so a rectangle that takes enclosed objects
    // would select nothing.
    QTest::mousePress(win->view->viewport(), Qt::LeftButton, {}, at(QPointF(7 * s, 1 * s)));
    QTest::mouseMove(win->view->viewport(), at(QPointF(3 * s, 3 * s)));
    QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, at(QPointF(3 * s, 3 * s)));
    EXPECT_EQ(ui::earthwork_selection::selected_ids(*win), (std::set<int>{1, 2}));
    EXPECT_EQ(status(), QStringLiteral("Select: 2 earthwork object(s) selected (crossing)."));
    // The handles of pit 3 from the click before must be gone once a group is selected.
    EXPECT_EQ(handles(), 0);

    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(status(), QStringLiteral("Copied 2 earthwork item(s)."));
    // Earthworks have a clipboard of their own; the copy must not put anything on the one for
    // measurements.
    EXPECT_EQ(win->_earthwork_clipboard.size(), 2u);
    EXPECT_TRUE(win->_measurement_clipboard.empty());

    ui::pdf_view::load_pdf_page(*win, other_key, 0);
    // The paste goes to the drawing on show, and the workspace is opened again after the page
    // change so that Ctrl+V is taken for earthworks.
    show_earthworks_workspace();
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(status(), QStringLiteral("Pasted 2 earthwork item(s)."));
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 5u);
    // The copies get the next free ids, 4 and 5, in the order of their sources. That is why id - 3
    // below finds the source of a copy: 4 from 1 and 5 from 2.
    for (int id : {4, 5}) {
        const EarthworkMeasurement* e = by_id(id);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(e->pdf_path, other_key);
        // 4 m wide on either drawing, in half the scene units here.
        EXPECT_NEAR(e->points[1].x - e->points[0].x, 4 * other_scale, 1e-6);
        // Equal sizes in metres give equal volumes, 4 x 4 x 2 = 32 m³ on both drawings. The next
        // line rules out that two values of 0 pass as equal.
        EXPECT_NEAR(e->value, by_id(id - 3)->value, 1e-6);
        EXPECT_GT(e->value, 0.0);
    }
    EXPECT_EQ(ui::earthwork_selection::selected_ids(*win), (std::set<int>{4, 5}));
    EXPECT_EQ(win->earth_items_list->topLevelItemCount(), 1);
    EXPECT_EQ(win->earth_items_list->topLevelItem(0)->text(0), QStringLiteral("Excavation (5) (1 sub)"));

    // One undo takes back both copies, and the count in the tree label falls with them from 5 to
    // 3.
    ui::state_controller::action_undo(*win);
    EXPECT_EQ(win->takeoff_section().earthworks.size(), 3u);
    EXPECT_EQ(win->earth_items_list->topLevelItem(0)->text(0), QStringLiteral("Excavation (3) (1 sub)"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkSelection, PasteNeedsAScaleAndCopySkipsUnscaledDrawings)
{
    EarthworkMeasurement stray = pit(9, 0);
    // No drawing is loaded under this key, so it has no scale and the size of the pit in metres
    // can't be known.
    stray.pdf_path = QStringLiteral("unscaled.pdf");
    fill({pit(1, 0), stray});
    show_earthworks_workspace();
    ui::earthwork_selection::copy_ids(*win, {});
    EXPECT_EQ(status(), QStringLiteral("Copy: nothing selected."));
    // Both ids exist, yet the status counts 1: the pit without a scale is left out and the other
    // one is still copied.
    ui::earthwork_selection::copy_ids(*win, {1, 9});
    EXPECT_EQ(status(), QStringLiteral("Copied 1 earthwork item(s)."));
    PdfPageSpec spec;
    spec.content = "72 720 m 288 720 l S";
    const QString bare =
        add_pdf_bytes(win->pdf_section()._pdf_state, write_simple_pdf({spec}), QStringLiteral("bare.pdf"))
            .key;
    ui::pdf_view::load_pdf_page(*win, bare, 0);
    // A scale of 0 stands for "not set". The clipboard is filled at this point, so the refusal
    // below comes from the page and not from an empty clipboard.
    ASSERT_EQ(scale_for(win->pdf_section()._pdf_state, bare), 0.0);
    ui::earthwork_selection::paste(*win);
    EXPECT_EQ(status(), QStringLiteral("Set scale on this page before pasting."));
    // The refused paste leaves the two records as they were.
    EXPECT_EQ(win->takeoff_section().earthworks.size(), 2u);
}

TEST_F(EarthworkSelection, MMovesAMeasurementAndAnEarthworkTogether)
{
    fill({pit(1, 0)});
    fit();
    const double s = page.px_per_m;
    Measurement line;
    line.id = 50;
    line.typ = QStringLiteral("Linear");
    line.pdf_path = page.key;
    line.points = {{10 * s, 1 * s}, {14 * s, 1 * s}};
    win->takeoff_section().items.push_back(Item{});
    win->takeoff_section().items.back().name = QStringLiteral("Line item");
    win->takeoff_section().items.back().typ = QStringLiteral("Linear");
    // The item has been pushed before, and the measurement points to it by its place in the list,
    // not by an id.
    line.item_idx = 0;
    win->takeoff_section().measurements.push_back(line);
    ui::announce(*win, ui::Change::ItemsChanged | ui::Change::MeasurementsChanged);
    // The click below picks a drawn line, so the measurement needs its graphics first; the
    // assertion on id 50 checks that they exist.
    ui::measurement_graphics::redraw_page_measurements(*win);
    win->mode = ToolMode::Select;
    ASSERT_TRUE(win->_graphics_by_mid.count(50) > 0);
    // 12 m is the middle of the line and lies clear of the pit, which ends at 4 m. The second Ctrl
    // click must add the pit and leave the line selected.
    click(QPointF(12 * s, 1 * s), Qt::ControlModifier);
    EXPECT_EQ(status(), QStringLiteral("1 measurement(s) selected."));
    click(QPointF(2 * s, 2 * s), Qt::ControlModifier);
    ASSERT_EQ(ui::selection_controller::current_selected_measurement_ids(*win), (std::set<int>{50}));
    ASSERT_EQ(ui::earthwork_selection::selected_ids(*win), (std::set<int>{1}));
    // A copy and not a reference, since the move changes the points in place and the undo is
    // checked against the old ones.
    const PointList before = win->takeoff_section().earthworks.front().points;
    key(Qt::Key_M);
    ASSERT_EQ(win->mode, ToolMode::MoveSelectionPending);
    // The first click sets the base point at (2, 2), and the click at (3, 3) places the selection,
    // which asks for an offset of 1 m both ways.
    click(QPointF(2 * s, 2 * s));
    QTest::mouseMove(win->view->viewport(), at(QPointF(3 * s, 3 * s)));
    // The preview shifts the drawn earthwork; the record waits for the placing click.
    EXPECT_FALSE(win->_earthwork_graphics_by_id.at(1).front()->pos().isNull());
    EXPECT_EQ(win->takeoff_section().earthworks.front().points, before);
    click(QPointF(3 * s, 3 * s));
    EXPECT_EQ(win->mode, ToolMode::Select);
    // Both by the same offset, about a metre each way (the clicks land on whole screen pixels).
    const double dx = win->takeoff_section().earthworks.front().points[0].x - before[0].x;
    const double dy = win->takeoff_section().earthworks.front().points[0].y - before[0].y;
    EXPECT_NEAR(dx, s, 5.0);
    EXPECT_NEAR(dy, s, 5.0);
    // Compared with the offset the earthwork really got and not with one metre, so the rounding of
    // the clicks drops out and the tolerance can be tight.
    EXPECT_NEAR(win->takeoff_section().measurements.front().points[0].x, 10 * s + dx, 1e-6);
    EXPECT_NEAR(win->takeoff_section().measurements.front().points[0].y, 1 * s + dy, 1e-6);
    ui::state_controller::action_undo(*win);
    EXPECT_EQ(win->takeoff_section().earthworks.front().points, before);

    // Earthworks alone rotate and mirror by the commands too.
    ui::earthwork_selection::set_graphics_selected(*win, 1, true);
    // Nothing of the earlier selection in the scene may join in: the status has to speak of 1
    // object. The pit is then picked again as by a click on the plan.
    win->scene->clearSelection();
    ui::earthwork_tree::click_on_plan(*win, 1);
    ui::clipboard_controller::rotate_selected_measurements(*win, 90.0);
    EXPECT_EQ(status(), QStringLiteral("Rotate: rotated 1 object(s) by 90 deg."));
    // Turning keeps the area at 4 x 4 = 16 m². The points are compared in order, so even a square
    // turned by 90 degrees about its own centre counts as changed, because its corners have
    // changed places.
    EXPECT_NEAR(earthwork_area_m2(win->takeoff_section().earthworks.front(), s), 16.0, 1e-6);
    EXPECT_NE(win->takeoff_section().earthworks.front().points, before);
}

TEST_F(EarthworkSelection, RightPickEntersEditOverAMeasurement)
{
    fill({pit(1, 0)});
    fit();
    const double s = page.px_per_m;
    win->mode = ToolMode::Select;
    // The pick opens the earthwork's menu, closed here without a choice.
    QStringList first_entries;
    // Stands in for showing the menu, which would wait for a user. It notes the first entry and
    // returns null, which means that nothing was chosen.
    win->prompts.run_menu = [&first_entries](QMenu& menu, const QPoint&) -> QAction* {
        if (!menu.actions().isEmpty())
            first_entries << menu.actions().front()->text();
        return nullptr;
    };
    click(QPointF(2 * s, 2 * s), {}, Qt::RightButton);
    EXPECT_EQ(win->_earthwork_edit_id, std::optional<int>(1));
    EXPECT_EQ(handles(), 4);
    EXPECT_EQ(ui::earthwork_tree::selected_row_from_table(*win), 0);
    // Comparing the whole list also shows that the menu came up once; a second one would have
    // added another entry.
    EXPECT_EQ(first_entries, QStringList{QStringLiteral("Add point")});
}

TEST_F(EarthworkSelection, ARowClickATemplateAndUseForMeasuringArmTheTool)
{
    EarthworkMeasurement road = pit(1, 0);
    road.kind = QStringLiteral("road");
    road.name = QStringLiteral("Yard");
    // The chosen edges stand in three places of the row: at its top level, under "params" and
    // under "parameters". A reset that missed one of them could bring the old edges back in the
    // next road.
    road.subcomponents = {Json{{"name", "Kerbstone"},
                               {"unit", "m"},
                               {"basis", "earthwork_edge"},
                               {"edge_feature", true},
                               {"segments", {0, 1}},
                               {"params", Json{{"segments", {0, 1}}}},
                               {"parameters", Json{{"segments", {0, 1}}}}}};
    fill({road});
    show_earthworks_workspace();
    QTreeWidget* tree = win->earth_items_list;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    const QRect rect = tree->visualItemRect(tree->topLevelItem(0));
    // The click lands 60 pixels in from the left of the row and at half its height, as a user
    // would hit the text.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 60, rect.center().y()));
    EXPECT_EQ(status(), QStringLiteral("Earthworks: Yard active for measuring."));
    EXPECT_EQ(win->mode, ToolMode::EarthworkPolygon);
    EXPECT_EQ(win->_earthwork_tool, QStringLiteral("road"));
    // The active template is the record itself: its id 1 kept as text.
    EXPECT_EQ(win->_active_earthwork_template_id, std::optional<QString>(QStringLiteral("1")));
    // A click on a row arms the drawing tool and does not open the road for editing, so no handles
    // appear.
    EXPECT_EQ(handles(), 0);

    // The next road keeps the kerb row with no edges chosen: 0 m until the user chooses them.
    const double s = page.px_per_m;
    // Builds the record as finishing the polygon would, from the form and the template armed by
    // the row click. It is returned and not added to the project.
    const EarthworkMeasurement next = ui::earthwork_tools::earthwork_from_form(
        *win, QStringLiteral("road"), {{0, 0}, {10 * s, 0}, {10 * s, 10 * s}, {0, 10 * s}});
    ASSERT_EQ(next.subcomponents.size(), 1u);
    EXPECT_EQ(next.subcomponents.front()["name"], "Kerbstone");
    // The 4 is the number of edges of the new polygon, and an empty result means that no edge is
    // chosen.
    EXPECT_TRUE(earthwork_edge_segments_from_payload(next.subcomponents.front(), 4).empty());
    // The source road keeps its own edges.
    EXPECT_EQ(win->takeoff_section().earthworks.front().subcomponents.front()["segments"],
              Json::array({0, 1}));

    // A template of the library: a cable by its name, with its levels in the form.
    ui::earthwork_tools::start_from_template(
        *win, Json{{"type", "Linear"}, {"name", "Power kaabel"}, {"depth", "0.8"}, {"color", "red"}});
    // The type "Linear" alone doesn't make a cable; the status shows that this template was taken
    // as one. Its depth is given as the text "0.8" and must arrive in the form as a number.
    EXPECT_EQ(status(), QStringLiteral("Earthwork template active: Power kaabel. Draw the new Cable."));
    EXPECT_EQ(win->mode, ToolMode::EarthworkLinear);
    EXPECT_EQ(win->earth_name_edit->text(), QStringLiteral("Power kaabel"));
    EXPECT_NEAR(win->earth_depth_spin->value(), 0.8, 1e-9);

    // "Use for measuring" in the Takeoff Types tab on the earthwork.
    win->_construction->_construction_edit_mode = QStringLiteral("earthwork");
    // The place in the record list, not the id: 0 is the road with id 1.
    win->_construction->_construction_active_earthwork_index = 0;
    win->mode = ToolMode::Select;
    ui::construction_controller::construction_use_for_measuring(*win);
    EXPECT_EQ(status(), QStringLiteral("Earthwork template active: Yard. Draw the new Road/Area."));
    EXPECT_EQ(win->mode, ToolMode::EarthworkPolygon);
    EXPECT_TRUE(ui::earthwork_selection::workspace_active(*win));
    // Arming the tool three times has not added a record; that waits for a drawn polygon or line.
    EXPECT_EQ(win->takeoff_section().earthworks.size(), 1u);
}

TEST_F(EarthworkSelection, ShowAllItemsShowsTheEarthworksInTheirTreeAgain)
{
    fill({pit(1, 0)});
    ui::earthwork_tree::hide_all_items(*win);
    // Holds both when the id has no entry in the map and when its list of graphics is empty. The
    // count check keeps at() from throwing in the first case.
    EXPECT_FALSE(win->_earthwork_graphics_by_id.count(1) && !win->_earthwork_graphics_by_id.at(1).isEmpty());
    // The brush of the hidden row is kept so that the test can ask for a change without naming a
    // colour.
    const QBrush hidden = win->earth_items_list->topLevelItem(0)->foreground(0);
    QAction* show_all = nullptr;
    // Several actions may bear this text, so disabled ones are passed over and the last enabled
    // one is taken.
    for (QAction* action : win->findChildren<QAction*>()) {
        if (action->text() == QLatin1String("Show all items") && action->isEnabled())
            show_all = action;
    }
    ASSERT_NE(show_all, nullptr);
    show_all->trigger();
    EXPECT_TRUE(win->takeoff_section()._hidden_earthwork_ids.empty());
    EXPECT_FALSE(win->_earthwork_graphics_by_id.at(1).isEmpty());
    EXPECT_NE(win->earth_items_list->topLevelItem(0)->foreground(0), hidden);
}

TEST_F(EarthworkSelection, OrganizeGroupsAndUngroupsTheChosenRows)
{
    EarthworkMeasurement other = pit(2, 6);
    other.name = QStringLiteral("Other");
    fill({pit(1, 0), other});
    // Answers the question for the group's name with "Site", whatever title or preset it is given.
    win->prompts.text = [](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("Site"));
    };
    QTreeWidget* tree = win->earth_items_list;
    // The names differ, so the two pits have a row each. Just the first is selected, and it alone
    // goes into the group.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    tree->topLevelItem(0)->setSelected(true);
    // The entries of the Organize menu on the Earthworks panel.
    const auto entry = [this](const char* text) -> QAction* {
        // The search stays inside the Earthworks tab, because other panels may have entries with
        // the same text.
        for (QAction* action : win->tab_earthworks->findChildren<QAction*>()) {
            if (action->text() == QLatin1String(text) && action->isEnabled())
                return action;
        }
        return nullptr;
    };
    QAction* new_group = entry("New group");
    QAction* ungroup = entry("Ungroup");
    ASSERT_NE(new_group, nullptr);
    ASSERT_NE(ungroup, nullptr);
    new_group->trigger();
    // Still two rows at the top: the group, with the first pit now inside it, and the other pit.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* group = tree->topLevelItem(0);
    EXPECT_EQ(group->text(0), QStringLiteral("Site"));
    ASSERT_EQ(group->childCount(), 1);
    group->setSelected(true);
    ungroup->trigger();
    // Read from the tree again and not through the group pointer, whose item may have been deleted
    // when the tree was refilled.
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);
    EXPECT_NE(tree->topLevelItem(0)->text(0), QStringLiteral("Site"));
}

} // namespace
} // namespace kelvoran
