// The measurement menu, the split, the point-to-point actions, the check dimensions and the pitch
// measurement on the real window offscreen, on a page built from a project file the test writes.
// Menus, lists and names are answered through the window's prompt seam.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/check_dimension_controller.h"
#include "kelvoran/ui/measuring/measurement_menu.h"
#include "kelvoran/ui/measuring/pitch_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "test_support.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// Plain copies of what one menu action showed, so a test can examine them after the menu call has
// returned without holding on to a QAction. A separator is stored as a null text with enabled set
// to true, so a loop that demands enabled entries passes over it.
struct ShownEntry
{
    QString text;
    bool enabled;
    QString pending;
};

// Each test starts with open_page() or with write_page() and open(), then presses on scene
// coordinates. The window calls back into the lambdas set in open(), which read choice and fill
// shown and boxes; the test compares those members with the window's own state.
class MeasurementMenuTest : public ::testing::Test
{
protected:
    void SetUp() override { reset_loggers_for_tests(); }
    void TearDown() override
    {
        // The lock is released while the window still exists, because the call takes the window by
        // reference. A test that failed before opening anything leaves the pointer null.
        if (opened)
            release_project_lock(*opened);
        opened.reset();
        reset_loggers_for_tests();
    }

    static Item item(const char* name, const char* typ)
    {
        Item it;
        it.name = QString::fromUtf8(name);
        it.typ = QString::fromLatin1(typ);
        it.unit = QStringLiteral("m");
        it.color = {40, 40, 200};
        return it;
    }

    // Stamps the measurement with the member key, so it may be called only after write_page() has
    // stored the PDF's key. item_idx is a position in the items list, while id is what the links
    // and lookups use.
    Measurement measurement(int id, int item_idx, const char* typ, PointList points)
    {
        Measurement m;
        m.id = id;
        m.item_idx = item_idx;
        m.pdf_path = key;
        m.typ = QString::fromLatin1(typ);
        m.points = std::move(points);
        return m;
    }

    // Two wall items, a kerb line, a floor and a door on the brick wall, written and opened again.
    void write_page(const QString& path)
    {
        // This window is never shown. It only holds the state that the snapshot is collected from,
        // and it goes out of scope at the end of the function.
        KelvoranQt writer;
        writer._run_guarded_autosave = [](KelvoranQt&) {};
        // The key returned here is kept in the member, since the measurements below, the scale
        // changes and the page loads in the tests all refer to the PDF by it. The second page
        // exists for the dimension test, which turns to it.
        key = add_pdf_bytes(writer.pdf_section()._pdf_state,
                            write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 9 9 l S"},
                                              PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 5 5 l S"}}),
                            QStringLiteral("Plan.pdf"))
                  .key;
        // At this scale 100 scene units count as one metre: the dimension test draws 150 units and
        // expects 1.50 m.
        writer.pdf_section()._pdf_state.set_scale(key, 100.0);
        // The order matters, as the measurements below refer to these entries by position: 0
        // Brick, 1 Block, 2 Kerb, 3 Floor, 4 Door. After opening, the tests resolve an item_idx
        // through the item's name instead of relying on these numbers.
        writer.takeoff_section().items = {item("Brick", "Wall"), item("Block", "Wall"),
                                          item("Kerb", "Linear"), item("Floor", "Area"),
                                          item("Door", "Count")};
        // The door sits at x 700 on the brick wall's line at y 300, which runs from 100 to 900.
        // Its link holds the wall's measurement id, 1, and not the wall's position in a list.
        Measurement door = measurement(5, 4, "Count", {{700, 300}});
        door.opening_kind = QStringLiteral("door");
        door.opening_link_mid = 1;
        writer.takeoff_section().measurements = {
            measurement(1, 0, "Wall", {{100, 300}, {900, 300}}),
            measurement(2, 1, "Wall", {{100, 500}, {900, 500}}),
            measurement(3, 2, "Linear", {{100, 700}, {900, 700}}),
            measurement(4, 3, "Area", {{100, 900}, {900, 900}, {900, 1300}, {100, 1300}}), door};
        // One above the highest id in use. The split tests count on it: the first new part gets 6
        // and the next one 7.
        writer.takeoff_section()._next_measurement_id = 6;
        writer.pdf_section().current_pdf = key;
        writer.pdf_section().current_page = 0;
        save_project_file(path, collect_project_snapshot(writer));
        // Without this the writer would still hold the project's lock when open() opens the same
        // path.
        release_project_lock(writer);
    }

    // Can be called more than once in a test. The reference it returns is valid only until the
    // next call, which replaces the window.
    KelvoranQt& open(const QString& path)
    {
        if (opened)
            release_project_lock(*opened);
        // The new window is built before the assignment destroys the old one, so for a moment both
        // exist. That is why the old one's lock is released beforehand.
        opened = std::make_unique<KelvoranQt>();
        opened->_run_guarded_autosave = [](KelvoranQt&) {};
        // Message boxes are written to a list instead of being shown, so a test can demand at its
        // end that none came up.
        kelvoran::testing::record_boxes(opened->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        // The menu is answered by its entry's text; the entries shown are kept.
        opened->prompts.run_menu = [this](QMenu& menu, const QPoint&) -> QAction* {
            // Emptied only when a menu opens. A press that opens none leaves the previous entries
            // standing, so a test that expects no menu has to start from an empty list.
            shown.clear();
            QAction* pick = nullptr;
            for (QAction* action : menu.actions()) {
                // Separators are recorded but never compared with the choice, so they cannot be
                // picked.
                if (action->isSeparator()) {
                    shown.push_back({QString(), true, QString()});
                    continue;
                }
                shown.push_back(
                    {action->text(), action->isEnabled(), action->property("pending_operation").toString()});
                // The match does not look at whether the entry is enabled, so a disabled entry can
                // be chosen too; the split test uses this. When no text matches, the null returned
                // is what a menu closed without a choice gives.
                if (action->text() == choice)
                    pick = action;
            }
            return pick;
        };
        project_controller::open_project_file(*opened, path);
        opened->show();
        // An EXPECT and not an ASSERT, because the fatal kind returns without a value and cannot
        // be used in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(opened.get()));
        // Snapping could pull a click away from the position that the test computes its result
        // from.
        opened->chk_snap->setChecked(false);
        // One scene unit per pixel, so that a click lands where the test means it.
        opened->view->setTransform(QTransform());
        // Comes after the transform is reset, since the scroll position that centres a point
        // depends on the scale.
        opened->view->centerOn(500, 700);
        return *opened;
    }

    KelvoranQt& open_page()
    {
        const QString path = home.home_file(QStringLiteral("Page.morv"));
        write_page(path);
        return open(path);
    }

    // The scene position is rounded to a whole pixel on the way to the viewport, so a coordinate
    // taken from a click can be off by a fraction. The tests allow 1.0 for such values and compare
    // exactly only where the value comes from the line itself.
    void press(KelvoranQt& w, const QPointF& scene, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(w.view->viewport(), button, {}, w.view->mapFromScene(scene));
    }

    // A right press at the point with the entry to choose from the menu it opens.
    void menu_at(KelvoranQt& w, const QPointF& scene, const char* entry)
    {
        // Set before the press, because the menu is answered while the press is still being
        // handled. The value stays until the next call.
        choice = QString::fromLatin1(entry);
        press(w, scene, Qt::RightButton);
    }

    static QString status(const KelvoranQt& w) { return w.lbl_status->text(); }
    // The note of the newest undo step. It is empty both when the stack is empty and when the step
    // carries no note.
    static QString last_undo(const KelvoranQt& w)
    {
        return w.history_section()._undo_stack.empty()
                   ? QString()
                   : QString::fromStdString(
                         w.history_section()._undo_stack.back().fields.value("note", std::string()));
    }
    // Separators appear as empty strings, so comparing this list checks the grouping of the menu
    // as well as its order.
    QStringList shown_texts() const
    {
        QStringList texts;
        for (const ShownEntry& e : shown)
            texts << e.text;
        return texts;
    }
    // Null means the entry is absent, which the tests tell apart from present but disabled. The
    // pointer goes into shown and is valid only until the next menu refills it.
    const ShownEntry* shown_entry(const char* text) const
    {
        for (const ShownEntry& e : shown) {
            if (e.text == QLatin1String(text))
                return &e;
        }
        return nullptr;
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> opened;
    QStringList boxes;
    QString key;
    QString choice;
    std::vector<ShownEntry> shown;
};

// Goes through a wall, an area and an opening in turn, then moves the wall to another item and
// ends on empty ground. Every stage but the first starts by leaving vertex edit.
TEST_F(MeasurementMenuTest, RightPressOnAWallOpensItsMenuInOrder)
{
    KelvoranQt& w = open_page();
    // One unit beside the wall's line at y 300, so the hit needs some tolerance, and 200 units
    // away from the door on the same wall.
    menu_at(w, {500, 301}, "");
    EXPECT_EQ(w.mode, ToolMode::Edit);
    EXPECT_EQ(w._edit_mid, 1) << "the wall is put into vertex edit";
    EXPECT_EQ(shown_texts(),
              (QStringList{"Add point", "Delete point", "Split here", "", "Move to item...",
                           "Create new item from selection...", "Move point-to-point to item...",
                           "Create new item point-to-point..."}));
    EXPECT_TRUE(shown_entry("Split here")->enabled);
    EXPECT_TRUE(shown_entry("Move point-to-point to item...")->enabled);
    for (const ShownEntry& e : shown)
        EXPECT_TRUE(e.enabled) << e.text.toStdString();

    // In vertex edit a right press anywhere opens the edited measurement's menu, acting there.
    const std::size_t steps = w.history_section()._undo_stack.size();
    // 20 units off the wall.
    menu_at(w, {500, 320}, "Add point");
    // Seven entries and one separator, the same menu as before.
    EXPECT_EQ(shown.size(), 8u);
    EXPECT_EQ(w._edit_mid, 1);
    EXPECT_EQ(last_undo(w), QStringLiteral("Edit geometry"));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    // The wall's two ends and the added point. The assertion on the handles below expects them to
    // be rebuilt to match.
    ASSERT_EQ(measurement_with_id(w.takeoff_section().measurements, 1)->points.size(), 3u);
    EXPECT_EQ(w._edit_handles.size(), 3) << "fresh handles, one per vertex";

    // An area offers no cuts; an opening ends with the relink.
    w.mode = ToolMode::Select;
    // Needed before each press on another measurement. While one is in vertex edit, a right press
    // brings up that one's menu wherever it lands.
    w._edit_mid.reset();
    // The middle of the floor, 200 units from its nearest edge, so the area has to be found by its
    // inside and not by its outline.
    menu_at(w, {500, 1100}, "");
    EXPECT_EQ(w._edit_mid, 4);
    EXPECT_FALSE(shown_entry("Split here")->enabled);
    EXPECT_FALSE(shown_entry("Create new item point-to-point...")->enabled);
    EXPECT_EQ(shown_entry("Relink opening to wall..."), nullptr) << "absent, not disabled";
    w.mode = ToolMode::Select;
    w._edit_mid.reset();
    // Both the door and the brick wall lie under this point; the door is expected to win.
    menu_at(w, {700, 300}, "");
    EXPECT_EQ(w._edit_mid, 5);
    // Skips the eight entries every measurement has, which leaves the separator and the opening's
    // own entry.
    EXPECT_EQ(shown_texts().mid(8), (QStringList{"", "Relink opening to wall..."}));

    // "Move to item..." moves this one measurement to the item chosen.
    w.mode = ToolMode::Select;
    w._edit_mid.reset();
    // Answers with the entry's position in the list offered, looked up by its text, so the test
    // does not depend on the order of the list.
    w.prompts.list_entry = [](QWidget*, const QString&, const QString&, const QStringList& entries,
                              int) -> std::optional<int> {
        return static_cast<int>(entries.indexOf(QStringLiteral("Block [Wall]")));
    };
    menu_at(w, {500, 301}, "Move to item...");
    const Measurement* moved = measurement_with_id(w.takeoff_section().measurements, 1);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(moved->item_idx)].name,
              QStringLiteral("Block"));
    // The other measurements are checked through the names of their items, so indices that shifted
    // during the move would show up here.
    EXPECT_EQ(w.takeoff_section()
                  .items[static_cast<std::size_t>(
                      measurement_with_id(w.takeoff_section().measurements, 2)->item_idx)]
                  .name,
              QStringLiteral("Block"));
    EXPECT_EQ(w.takeoff_section()
                  .items[static_cast<std::size_t>(
                      measurement_with_id(w.takeoff_section().measurements, 3)->item_idx)]
                  .name,
              QStringLiteral("Kerb"));

    // Nothing under the pointer: no menu, not handled.
    w.mode = ToolMode::Select;
    w._edit_mid.reset();
    shown.clear();
    // To the right of all geometry, which ends at x 900, and below it, as the floor ends at y
    // 1300.
    menu_at(w, {1100, 1500}, "");
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// Cuts the kerb through the menu, checks that the floor refuses the same entry, and takes the one
// cut back with a single undo.
TEST_F(MeasurementMenuTest, SplitHereCutsALineAndUndoPutsItBack)
{
    KelvoranQt& w = open_page();
    const std::size_t steps = w.history_section()._undo_stack.size();
    menu_at(w, {300, 704}, "Split here");
    EXPECT_EQ(last_undo(w), QStringLiteral("Split measurement"));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    ASSERT_EQ(w.takeoff_section().measurements.size(), 6u);
    // The kerb stood at position 2. It is taken out and its two parts are appended, so they follow
    // the four untouched measurements at positions 4 and 5.
    const Measurement& first = w.takeoff_section().measurements[4];
    const Measurement& second = w.takeoff_section().measurements[5];
    // The first part keeps the old id, so whatever refers to 3 still finds a measurement; the
    // second part takes the next free id.
    EXPECT_EQ(first.id, 3);
    EXPECT_EQ(second.id, 6);
    ASSERT_EQ(first.points.size(), 2u);
    EXPECT_NEAR(first.points[1].x, 300.0, 1.0);
    EXPECT_DOUBLE_EQ(first.points[1].y, 700.0) << "the click projected onto the line";
    // Both parts hold the same cut point exactly, so no gap opens between them.
    EXPECT_EQ(second.points[0], first.points[1]);
    EXPECT_EQ(first.item_idx, second.item_idx);
    EXPECT_EQ(w._edit_mid, 3) << "vertex edit on the first part";
    EXPECT_EQ(w._graphics_by_mid.count(6), 1u);

    // The area's menu offers no split; chosen anyway, nothing happens.
    w.mode = ToolMode::Select;
    w._edit_mid.reset();
    // The menu stub hands back the disabled entry, so this checks that the action itself does
    // nothing for an area and not merely that the entry is greyed out.
    menu_at(w, {500, 1100}, "Split here");
    EXPECT_EQ(w.takeoff_section().measurements.size(), 6u);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);

    state_controller::action_undo(w);
    ASSERT_EQ(w.takeoff_section().measurements.size(), 5u);
    // The undo restores the list order too: the kerb is back at position 2 and not at the end.
    EXPECT_EQ(w.takeoff_section().measurements[2].id, 3);
    EXPECT_EQ(w.takeoff_section().measurements[2].points.size(), 2u);
    EXPECT_DOUBLE_EQ(w.takeoff_section().measurements[2].points[1].x, 900.0);
}

// The tool has no measurement chosen beforehand, so it has to find one from the click alone.
TEST_F(MeasurementMenuTest, SplitToolTakesOnlyLines)
{
    KelvoranQt& w = open_page();
    tool_controller::on_tool_clicked(w, QStringLiteral("Split"));
    EXPECT_EQ(w.mode, ToolMode::Split);
    EXPECT_EQ(status(w), QStringLiteral("Split: select a line/wall measurement and click the split point."));
    // Inside the floor, nearer its edge than any line: the nearest line is split, never the area.
    press(w, {500, 880});
    // The click at y 880 is 180 units from the kerb, 380 from the block wall and 580 from the
    // brick wall, but only 20 from the floor's edge. The cut must still go to the kerb, so lines
    // are found from well beyond the tolerance of an ordinary press.
    EXPECT_EQ(status(w), QStringLiteral("Split: measurement split."));
    // The tool ends after one cut, unlike the dimension tool, which stays armed.
    EXPECT_EQ(w.mode, ToolMode::Select);
    ASSERT_EQ(w.takeoff_section().measurements.size(), 6u);
    EXPECT_EQ(w.takeoff_section().measurements[4].id, 3)
        << "the kerb at 700 is nearer than the area's own points matter";
    const Measurement* floor = measurement_with_id(w.takeoff_section().measurements, 4);
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->points.size(), 4u);
}

// Covers the whole chain: the menu entry arms the mode, two clicks mark the stretch, the list asks
// for the target, and one undo step takes back the parts, the item and the door's link together.
TEST_F(MeasurementMenuTest, PointToPointMovesAStretchToAnotherItemAndBack)
{
    KelvoranQt& w = open_page();
    QStringList offered;
    // The stub checks what the user would be asked, keeps the entries for the test, and picks the
    // first one.
    w.prompts.list_entry = [&offered](QWidget*, const QString& title, const QString& label,
                                      const QStringList& entries, int current) -> std::optional<int> {
        EXPECT_EQ(title, QStringLiteral("Move point-to-point"));
        EXPECT_EQ(label, QStringLiteral("Target item:"));
        EXPECT_EQ(current, 0);
        offered = entries;
        return 0;
    };
    menu_at(w, {500, 301}, "Move point-to-point to item...");
    EXPECT_EQ(w.mode, ToolMode::SegmentSelect);
    EXPECT_EQ(status(w),
              QStringLiteral("Move to item: click start point and end point on the selected line."));
    const std::size_t steps = w.history_section()._undo_stack.size();
    // The two clicks fall on opposite sides of the wall, 5 and 4 units off. Both are projected
    // onto it, which is why y is exactly 300 further down.
    press(w, {400, 305});
    EXPECT_EQ(status(w), QStringLiteral("Point-to-point: click end point."));
    press(w, {800, 296});
    // Of the five items only one remains: the wall's own item is left out, and so are those of
    // another type.
    EXPECT_EQ(offered, (QStringList{"Block [Wall]"}));
    EXPECT_EQ(last_undo(w), QStringLiteral("Move point-to-point"));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(status(w), QStringLiteral("Point-to-point segment moved to item."));
    // Cuts at 400 and 800 turn the wall from 100 to 900 into three. The part up to 400 keeps id 1,
    // the rest from 800 gets id 6 and the moved stretch gets id 7, so five measurements become
    // seven.
    ASSERT_EQ(w.takeoff_section().measurements.size(), 7u);

    int block = -1;
    // The index is looked up by name, since nothing here promises that the items keep the order
    // they were written in.
    for (std::size_t i = 0; i < w.takeoff_section().items.size(); ++i) {
        if (w.takeoff_section().items[i].name == QStringLiteral("Block"))
            block = static_cast<int>(i);
    }
    const Measurement* stretch = measurement_with_id(w.takeoff_section().measurements, 7);
    ASSERT_NE(stretch, nullptr);
    EXPECT_EQ(stretch->item_idx, block);
    ASSERT_EQ(stretch->points.size(), 2u);
    EXPECT_NEAR(stretch->points[0].x, 400.0, 1.0);
    EXPECT_NEAR(stretch->points[1].x, 800.0, 1.0);
    EXPECT_DOUBLE_EQ(stretch->points[0].y, 300.0);
    EXPECT_EQ(w._edit_mid, 7);
    EXPECT_EQ(w.mode, ToolMode::Edit);
    // The door stands on the moved stretch and is deducted from it now.
    EXPECT_EQ(measurement_with_id(w.takeoff_section().measurements, 5)->opening_link_mid, 7);
    EXPECT_NE(measurement_with_id(w.takeoff_section().measurements, 1)->item_idx, block);
    EXPECT_NE(measurement_with_id(w.takeoff_section().measurements, 6), nullptr)
        << "the part after the stretch";

    state_controller::action_undo(w);
    ASSERT_EQ(w.takeoff_section().measurements.size(), 5u);
    EXPECT_EQ(measurement_with_id(w.takeoff_section().measurements, 1)->points.size(), 2u);
    EXPECT_DOUBLE_EQ(measurement_with_id(w.takeoff_section().measurements, 1)->points[1].x, 900.0);
    // The door's link went from 1 to 7 because x 700 lies between 400 and 800. It has to go back
    // as well, or the door would point at a measurement that no longer exists.
    EXPECT_EQ(measurement_with_id(w.takeoff_section().measurements, 5)->opening_link_mid, 1);
}

// Three ways to end without a result come first, and only then the successful run, so state left
// behind by a cancelled attempt would spoil the later ones.
TEST_F(MeasurementMenuTest, PointToPointNewItemAndCancels)
{
    KelvoranQt& w = open_page();
    // Esc cancels the action; so does a right press.
    menu_at(w, {500, 701}, "Create new item point-to-point...");
    EXPECT_EQ(w.mode, ToolMode::SegmentSelect);
    // Qt matches window shortcuts only in the active window, so the window is activated and the
    // view focused before the key is sent.
    w.activateWindow();
    w.view->setFocus();
    QTest::keyClick(w.view->viewport(), Qt::Key_Escape);
    EXPECT_EQ(status(w), QStringLiteral("Point-to-point action cancelled."));
    EXPECT_EQ(w.mode, ToolMode::Select);
    // The pending action must be dropped along with the mode, or later clicks could still be taken
    // for its points.
    EXPECT_FALSE(w._segment_item_action);

    menu_at(w, {500, 701}, "Create new item point-to-point...");
    press(w, {200, 700});
    // A right press during the action cancels it instead of opening a menu, and the first point
    // already placed is thrown away.
    press(w, {600, 600}, Qt::RightButton);
    EXPECT_EQ(status(w), QStringLiteral("Point-to-point action cancelled."));
    EXPECT_TRUE(w._temp_points.empty());

    // Two clicks on one spot: too short, nothing changes.
    const std::size_t steps = w.history_section()._undo_stack.size();
    menu_at(w, {500, 701}, "Create new item point-to-point...");
    // The clicks are 20 units apart on the screen, but both project to (300, 700) on the kerb, so
    // the length measured along the line is zero.
    press(w, {300, 690});
    press(w, {300, 710});
    EXPECT_EQ(status(w), QStringLiteral("Point-to-point: selected segment is too short."));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);
    EXPECT_EQ(w.mode, ToolMode::Select);

    QString proposed;
    w.prompts.text = [&proposed](QWidget*, const QString& title, const QString& label,
                                 const QString& preset) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Create item point-to-point"));
        EXPECT_EQ(label, QStringLiteral("Item name:"));
        proposed = preset;
        // The spaces around the name are deliberate: the item is expected to be called "Granite
        // kerb" without them.
        return QStringLiteral("  Granite kerb ");
    };
    // The refused action left the kerb in vertex edit, so selected: a right press on it in mode
    // select would open the selection's menu.
    w._edit_mid.reset();
    menu_at(w, {500, 701}, "Create new item point-to-point...");
    // The two ends of the kerb, so the stretch is the whole line. It is not cut at all:
    // measurement 3 keeps its id and only changes its item.
    press(w, {100, 700});
    press(w, {900, 700});
    EXPECT_EQ(proposed, QStringLiteral("Kerb copy"));
    EXPECT_EQ(last_undo(w), QStringLiteral("Create item point-to-point"));
    EXPECT_EQ(status(w), QStringLiteral("Point-to-point segment created as new item."));
    ASSERT_EQ(w.takeoff_section().items.size(), 6u);
    ASSERT_EQ(w.takeoff_section().measurements.size(), 5u) << "the whole line moved: no remainder";
    const Measurement* kerb = measurement_with_id(w.takeoff_section().measurements, 3);
    ASSERT_NE(kerb, nullptr);
    const Item& made = w.takeoff_section().items[static_cast<std::size_t>(kerb->item_idx)];
    EXPECT_EQ(made.name, QStringLiteral("Granite kerb"));
    EXPECT_EQ(made.typ, QStringLiteral("Linear"));

    // One step covers both the new item and the move, so the item goes away again with it.
    state_controller::action_undo(w);
    EXPECT_EQ(w.takeoff_section().items.size(), 5u);
}

TEST_F(MeasurementMenuTest, RelinkOpeningToTheClickedWall)
{
    KelvoranQt& w = open_page();
    menu_at(w, {700, 300}, "Relink opening to wall...");
    EXPECT_EQ(w.mode, ToolMode::OpeningRelinkSelectWall);
    // A line is no wall: the tool waits on.
    press(w, {500, 702});
    // A wrong click repeats the hint and leaves the mode armed, so the user can try again without
    // reopening the menu.
    EXPECT_EQ(status(w),
              QStringLiteral("Relink opening: click a Wall measurement, or right-click to cancel."));
    EXPECT_EQ(w.mode, ToolMode::OpeningRelinkSelectWall);
    // The block wall runs at y 500 while the door stands at y 300. The link follows the wall that
    // was clicked and does not require the opening to lie on it.
    press(w, {500, 502});
    EXPECT_EQ(status(w), QStringLiteral("Opening linked to wall: Block."));
    EXPECT_EQ(last_undo(w), QStringLiteral("Relink opening"));
    EXPECT_EQ(measurement_with_id(w.takeoff_section().measurements, 5)->opening_link_mid, 2);
    EXPECT_EQ(w.mode, ToolMode::Select);
}

// The path is kept in a local because the project is saved to it and opened from it a second time.
// The test follows one dimension from drawing through reload and removal to undo.
TEST_F(MeasurementMenuTest, DimensionDrawnSavedReopenedAndCleared)
{
    const QString path = home.home_file(QStringLiteral("Page.morv"));
    write_page(path);
    KelvoranQt& w = open(path);
    QAction* add = nullptr;
    QAction* clear = nullptr;
    for (QAction* action : w.btn_dimension->menu()->actions()) {
        if (action->text() == QStringLiteral("Add dimension"))
            add = action;
        if (action->text() == QStringLiteral("Clear dimensions"))
            clear = action;
    }
    ASSERT_NE(add, nullptr);
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(add->isEnabled());
    // The entry is enabled even with nothing to clear; triggering it then only reports that in the
    // status.
    ASSERT_TRUE(clear->isEnabled());

    clear->trigger();
    EXPECT_EQ(status(w), QStringLiteral("No dimensions to remove."));
    const std::size_t steps = w.history_section()._undo_stack.size();
    add->trigger();
    EXPECT_EQ(w.mode, ToolMode::Dimension);
    EXPECT_EQ(status(w), QStringLiteral("Dimension: click two points."));
    // Arming the tool changes no data, so it adds no undo step. The step comes with the second
    // point.
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);
    press(w, {400, 800});
    press(w, {550, 800});
    EXPECT_EQ(last_undo(w), QStringLiteral("Add dimension"));
    ASSERT_EQ(w.takeoff_section().dimensions.size(), 1u);
    // 150 units at 100 units to the metre give 1.5 m. The tight tolerance holds because any pixel
    // rounding shifts both clicks alike and leaves their distance at 150.
    EXPECT_NEAR(w.takeoff_section().dimensions[0]["value_m"].get<double>(), 1.5, 1e-9);
    EXPECT_EQ(w.takeoff_section().dimensions[0]["label"], "1.50 m");
    EXPECT_EQ(w.mode, ToolMode::Dimension) << "armed for the next one";
    // One dimension is drawn as four graphics items. Fatal on a wrong count, because the first of
    // them is accessed by index below.
    ASSERT_EQ(w._dimension_graphics.size(), 4);
    for (QGraphicsItem* graphic : std::as_const(w._dimension_graphics)) {
        EXPECT_EQ(graphic->data(0).toString(), QStringLiteral("dimension"));
        // Qt does not deliver mouse presses to an item that accepts no buttons, so a dimension
        // cannot catch a click meant for what lies under it.
        EXPECT_EQ(graphic->acceptedMouseButtons(), Qt::NoButton);
    }
    EXPECT_EQ(w._dimension_graphics[0]->zValue(), 88.0);

    // The scale changes afterwards: the stored length and label stay.
    w.pdf_section()._pdf_state.set_scale(key, 50.0);
    EXPECT_EQ(w.takeoff_section().dimensions[0]["label"], "1.50 m");

    ASSERT_TRUE(project_actions::save_project_to_path(w, path, path));
    w.mode = ToolMode::Select;
    // This destroys the first window, so w must not be used from here on.
    KelvoranQt& again = open(path);
    ASSERT_EQ(again.takeoff_section().dimensions.size(), 1u);
    EXPECT_EQ(again.takeoff_section().dimensions[0]["label"], "1.50 m");
    EXPECT_EQ(again._dimension_graphics.size(), 4) << "drawn when the page shows";

    // A dimension never picks: a right press on it finds the wall below or nothing.
    again.mode = ToolMode::Select;
    // The middle of the dimension, 100 units away from both the kerb and the floor. No menu has
    // been opened earlier in this test, so shown is still empty without clearing it.
    menu_at(again, {475, 800}, "");
    EXPECT_TRUE(shown.empty());

    // Another page shows none of them; clearing there removes every dimension of the project.
    pdf_view::load_pdf_page(again, key, 1);
    EXPECT_TRUE(again._dimension_graphics.isEmpty());
    // Looked up again because the action found earlier belonged to the window that is gone.
    QAction* clear_again = nullptr;
    for (QAction* action : again.btn_dimension->menu()->actions()) {
        if (action->text() == QStringLiteral("Clear dimensions"))
            clear_again = action;
    }
    ASSERT_NE(clear_again, nullptr);
    clear_again->trigger();
    EXPECT_EQ(status(again), QStringLiteral("Dimensions removed."));
    EXPECT_EQ(last_undo(again), QStringLiteral("Clear dimensions"));
    // The dimension belongs to the first page and the second is showing, so this checks the
    // project's list and not only what is drawn.
    EXPECT_TRUE(again.takeoff_section().dimensions.empty());
    state_controller::action_undo(again);
    ASSERT_EQ(again.takeoff_section().dimensions.size(), 1u);
    // The undo was made on the other page, so the graphics are checked only after the dimension's
    // own page is loaded again.
    pdf_view::load_pdf_page(again, key, 0);
    EXPECT_EQ(again._dimension_graphics.size(), 4);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// The form is run twice. The first run presses the measure button and closes, the clicks on the
// page follow while the tool call is still waiting, and the second run receives the angle and
// accepts.
TEST_F(MeasurementMenuTest, MeasureInTheItemFormReturnsTheAngle)
{
    KelvoranQt& w = open_page();
    int runs = 0;
    double shown_pitch = -1.0;
    QString status_after_clicks;
    w.prompts.run_dialog = [&](QDialog& dialog) {
        auto* form = dynamic_cast<ItemSetupDialog*>(&dialog);
        // The enum is cast to int so that all branches return the same type as form->result();
        // otherwise the lambda's return type could not be deduced.
        if (form == nullptr)
            return int(QDialog::Rejected);
        ++runs;
        if (runs == 1) {
            // Queued before the button is clicked, because control then goes back to the code that
            // waits for the measurement and only its event loop can run the presses. By that time
            // this dialog call has returned, so the queued lambda must not touch form or dialog.
            QTimer::singleShot(0, &w, [&] {
                EXPECT_EQ(w.mode, ToolMode::Pitch);
                press(w, {100, 100});
                // Twice the same spot measures nothing: the first point waits for a second.
                press(w, {100, 100});
                EXPECT_TRUE(pitch_controller::pitch_pending(w));
                EXPECT_EQ(w._temp_points.size(), 1u);
                // 200 units across and 200 down from the first point: a slope of 1, which is 45
                // degrees or 100 percent.
                press(w, {300, 300});
                // Kept at this moment, so that a status set later while the item is made cannot
                // hide it.
                status_after_clicks = status(w);
            });
            form->btn_measure_pitch->click();
            return form->result();
        }
        shown_pitch = form->spin_pitch_deg->value();
        form->ed_name->setText(QStringLiteral("Roof A"));
        return int(QDialog::Accepted);
    };
    // A test that fails must not wait for ever.
    QTimer::singleShot(10000, &w, [&w] { item_tree_controller::end_pitch_wait(w); });
    // Returns only after the second form has been answered, so all checks on the result can follow
    // directly. The timer above is tied to the window and is dropped if the window is destroyed
    // first.
    tool_controller::on_tool_clicked(w, QStringLiteral("Roof"));
    EXPECT_EQ(runs, 2) << "the form comes back with the angle";
    EXPECT_NEAR(shown_pitch, 45.0, 1e-6);
    EXPECT_EQ(status_after_clicks, QString::fromUtf8("Slope/pitch measured: 45.00° (100.0%)"));
    EXPECT_FALSE(pitch_controller::pitch_pending(w));
    bool made = false;
    for (const Item& it : w.takeoff_section().items) {
        if (it.name == QStringLiteral("Roof A")) {
            made = true;
            // The angle must reach the stored item too, and not only the form's field.
            EXPECT_NEAR(it.pitch_deg, 45.0, 1e-6);
        }
    }
    EXPECT_TRUE(made);
}

// Two ways to leave a running measurement: Esc brings the form back with its old values, while
// activating another item gives the form up for good.
TEST_F(MeasurementMenuTest, PitchEndsWithEscOrAnItemMadeActive)
{
    KelvoranQt& w = open_page();
    int runs = 0;
    double shown_pitch = -1.0;
    QString status_when_back;
    std::optional<ToolMode> mode_when_back;
    w.prompts.run_dialog = [&](QDialog& dialog) {
        auto* form = dynamic_cast<ItemSetupDialog*>(&dialog);
        if (form == nullptr)
            return int(QDialog::Rejected);
        ++runs;
        if (runs == 1) {
            // A value of its own, so the second run can show that the form's earlier pitch
            // survived and was not replaced by zero or a partial measurement.
            form->spin_pitch_deg->setValue(12.0);
            QTimer::singleShot(0, &w, [&] {
                press(w, {100, 100});
                w.activateWindow();
                w.view->setFocus();
                QTest::keyClick(w.view->viewport(), Qt::Key_Escape);
            });
            form->btn_measure_pitch->click();
            return form->result();
        }
        // Read inside the second run, since this is the moment the form comes back. Rejecting it
        // then ends the call without making an item.
        shown_pitch = form->spin_pitch_deg->value();
        status_when_back = status(w);
        mode_when_back = w.mode;
        return int(QDialog::Rejected);
    };
    // Also covers the second wait further down, as long as the time has not run out.
    QTimer::singleShot(10000, &w, [&w] { item_tree_controller::end_pitch_wait(w); });
    tool_controller::on_tool_clicked(w, QStringLiteral("Roof"));
    EXPECT_EQ(runs, 2);
    EXPECT_NEAR(shown_pitch, 12.0, 1e-9) << "the old pitch";
    EXPECT_EQ(status_when_back, QStringLiteral("Pitch measurement cancelled."));
    // The optional is empty until the form returns, so a second run that never came would fail
    // here as well.
    EXPECT_EQ(mode_when_back, ToolMode::Select);
    EXPECT_FALSE(pitch_controller::pitch_pending(w));
    EXPECT_TRUE(w._temp_points.empty());

    // An item made active meanwhile gives the form up and ends the measurement with it.
    runs = 0;
    // Replaces the first stub; runs was set back to zero so that a form coming back would be
    // counted as 2.
    w.prompts.run_dialog = [&](QDialog& dialog) {
        auto* form = dynamic_cast<ItemSetupDialog*>(&dialog);
        if (form == nullptr)
            return int(QDialog::Rejected);
        ++runs;
        // Stands in for a user clicking an item in the list while the form waits for the angle.
        QTimer::singleShot(0, &w, [&] { tool_controller::_activate_item_index(w, 0); });
        form->btn_measure_pitch->click();
        return form->result();
    };
    const std::size_t items = w.takeoff_section().items.size();
    tool_controller::on_tool_clicked(w, QStringLiteral("Roof"));
    // Only the first run took place: the form does not return, and no item is made from it.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(w.takeoff_section().items.size(), items);
    EXPECT_FALSE(pitch_controller::pitch_pending(w));
    // Any mode but pitch will do here, because the mode that follows depends on the item that was
    // activated.
    EXPECT_NE(w.mode, ToolMode::Pitch);
    // A press now is the armed wall tool's, not a pitch point.
    press(w, {100, 100});
    EXPECT_FALSE(pitch_controller::pitch_pending(w));
}

} // namespace
} // namespace kelvoran::ui
