// The item flows on the real window, offscreen: a Wall item made through the form from the tool
// button, shown in the tree and active, edited, undone and redone, grouped, saved and reopened; and
// a cancelled form that leaves the lighting of the tool buttons as it was.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/items/item_controller.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/layout/layout_top_bar.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::kEventDeadlineMs;
using kelvoran::testing::TempHome;

// Decodes the literal as UTF-8, so texts such as "m²" or the dash in the status line compare equal
// to what the widgets show.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// One row of a custom standard. An empty parent marks a top-level row, and a child names its
// parent by code: "11" under "1" is what the form later lists as "11 - Walls".
Json row(const char* code, const char* parent, const char* name)
{
    return Json{{"code", code}, {"name", name}, {"parent", parent}, {"order", ""}};
}

// Matches the whole text against the direct entries of the organize menu. Returns nullptr when no
// entry has it, so callers assert on the result before they trigger it.
QAction* organize_action(KelvoranQt& win, const char* text)
{
    for (QAction* action : win.btn_item_organize_menu->menu()->actions()) {
        if (action->text() == u(text))
            return action;
    }
    return nullptr;
}

// Gives each test its own home folder and a window whose prompts are answered by callbacks, so no
// modal dialog can block the run. A test steers these callbacks through the members fill,
// group_answer and save_answer, which must be set before the click or trigger that leads to the
// prompt.
class ItemFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        win = make_window();
    }
    void TearDown() override
    {
        // Either pointer may be null: reopened is filled by one test only. That test has already
        // released the lock of win, so for that window this is a second call.
        for (auto* w : {win.get(), reopened.get()}) {
            if (w != nullptr)
                release_project_lock(*w);
        }
        // The windows go here and not with the fixture's members, because their callbacks capture
        // this and write to counters and lists declared after the windows, which would otherwise
        // be destroyed first.
        reopened.reset();
        win.reset();
        reset_loggers_for_tests();
    }

    std::unique_ptr<KelvoranQt> make_window()
    {
        auto w = std::make_unique<KelvoranQt>();
        // Replaces the real autosave by a counter, so the tests can see when one is due. Both
        // windows add to the same count.
        w->_run_guarded_autosave = [this](KelvoranQt&) { ++autosaves; };
        // Keeps only the titles of message boxes; the save step prints them when no project path
        // was set, to show what the window complained about.
        kelvoran::testing::record_boxes(
            w->prompts, [this](QMessageBox::Icon, const QString& title, const QString&) { boxes << title; });
        // The answer is read when the prompt comes up, so a test may set it long after the window
        // was made. The result always holds a string, so a text prompt is never cancelled here.
        w->prompts.text = [this](QWidget*, const QString& title, const QString&, const QString& preset) {
            texts << title;
            if (title == u("New group"))
                return std::optional<QString>(group_answer);
            // Any other text prompt is accepted with the value it proposes.
            return std::optional<QString>(preset);
        };
        w->prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) { return QMessageBox::Yes; };
        w->prompts.save_file_name = [this](QWidget*, const QString&, const QString&, const QString&) {
            return save_answer;
        };
        // Stands in for the modal run of a dialog. Only the item form is driven, and only while
        // fill is set; every other dialog counts as cancelled.
        w->prompts.run_dialog = [this](QDialog& dialog) {
            auto* form = dynamic_cast<ItemSetupDialog*>(&dialog);
            if (form == nullptr || !fill)
                return int(QDialog::Rejected);
            // Counted before fill decides, so a form that is then cancelled is counted too.
            ++forms;
            // show() returns at once, unlike exec(), so fill can work on the open form.
            form->show();
            if (!fill(*form))
                return int(QDialog::Rejected);
            // Return in the name field saves the form.
            form->ed_name->setFocus();
            // keyClick delivers the key before it returns, so the result read next already
            // reflects what Return did to the form.
            QTest::keyClick(form->ed_name, Qt::Key_Return);
            return form->result();
        };
        return w;
    }

    // A four-level standard of the project, a one-page plan added through the window and its scale.
    void prepare_plan()
    {
        // The parents form the chain 111, 11, 1, with 112 as a sibling of 111, so the class list
        // has more than one entry to choose from. An item put under 111 gets the code 111-1.
        const JsonList rows = {row("1", "", "Structure"), row("11", "1", "Walls"), row("111", "11", "Outer"),
                               row("112", "11", "Inner")};
        // The key "Four" is the name by which the standard is made current below, so the two must
        // stay the same.
        win->standard_section().custom_standards = Json{{"Four", Json{{"name", "Four"},
                                                                      {"unit_system", "metric"},
                                                                      {"currency", "EUR"},
                                                                      {"use_codes", false},
                                                                      {"rows", Json(rows)}}}};
        set_current_custom_standard(*win, *win, u("Four"));
        standard_controller::set_active_code_system(*win, u("CUSTOM"));

        const QString path = QDir(home.home()).filePath(u("Plan.pdf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 100 100 l S"}}));
        // Closing flushes the buffered bytes to disk before the window reads the file.
        file.close();
        // path is copied into the callback, which stays in the window's prompts after this method
        // has returned.
        win->prompts.open_file_names = [path](QWidget*, const QString&, const QString&, const QString&) {
            return QStringList{path};
        };
        QTest::mouseClick(win->btn_add_pdf, Qt::LeftButton);
        ASSERT_TRUE(win->pdf_section().current_pdf.has_value());
        // This step lies below those of the items in the undo history, so taking back an item
        // leaves the scale in place.
        scale_controller::set_scale_ratio(*win, 100.0);
        ASSERT_GT(scale_controller::current_scale(*win), 0.0);
    }

    // Looks at top-level nodes only, by the exact text of the first column, and returns nullptr if
    // none matches. The tests also use that to show that a heading is gone.
    QTreeWidgetItem* top_node(KelvoranQt& w, const QString& text)
    {
        for (int i = 0; i < w.items_list->topLevelItemCount(); ++i) {
            if (w.items_list->topLevelItem(i)->text(0) == text)
                return w.items_list->topLevelItem(i);
        }
        return nullptr;
    }

    // Declared first, so the folder exists before any window and outlives them all.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    std::unique_ptr<KelvoranQt> reopened;
    // Counts requests from both windows, so tests compare it with a value taken earlier.
    int autosaves = 0;
    int forms = 0;
    QStringList boxes;
    QStringList texts;
    QString group_answer;
    QString save_answer;
    // Fills in the open form; true saves it with Return, false cancels it. While it is empty,
    // every form is cancelled.
    std::function<bool(ItemSetupDialog&)> fill;
};

// One sequence on one window, where each stage starts from what the last one left, so stages
// cannot be reordered freely. The height shows it: 2.5 when made, 3.1 after the edit, 2.5 after
// one undo, no item after two, then 3.1 after two redos, which is the value the reopened project
// must hold.
TEST_F(ItemFlowTest, WallFromTheButtonEditedUndoneGroupedSavedAndReopened)
{
    prepare_plan();
    // Preparing the plan may already have counted autosaves, so only the difference from here on
    // is checked.
    const int autosaves_before = autosaves;

    fill = [](ItemSetupDialog& form) {
        form.ed_name->setText(u("Brick wall"));
        EXPECT_EQ(form.cb_type->currentText(), u("Wall"));
        form.spin_height->setValue(2.5);
        form.spin_fp_thickness->setValue(0.25);
        // The codes are picked from the top level down. findText gives -1 for a missing entry,
        // which would clear the box and show up in the checks of the class and code below.
        form.cbo_evs_primary->setCurrentIndex(form.cbo_evs_primary->findText(u("1 - Structure")));
        form.cbo_evs_secondary->setCurrentIndex(form.cbo_evs_secondary->findText(u("11 - Walls")));
        form.cbo_evs_class->setCurrentIndex(form.cbo_evs_class->findText(u("111 - Outer")));
        return true;
    };
    QPushButton* wall_button = win->tool_buttons.value(u("Wall"));
    ASSERT_NE(wall_button, nullptr);
    ASSERT_TRUE(wall_button->isEnabled());
    QTest::mouseClick(wall_button, Qt::LeftButton);
    // The form runs inside the click through run_dialog, so its count and the new item can be
    // checked at once, without waiting.
    ASSERT_EQ(forms, 1);
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    // A reference into the item list, good only until the list changes; after the edit the item is
    // read from the list again.
    const Item& made = win->takeoff_section().items[0];
    EXPECT_EQ(made.name, u("Brick wall"));
    EXPECT_DOUBLE_EQ(made.height, 2.5);
    EXPECT_DOUBLE_EQ(made.footprint_thickness, 0.25);
    EXPECT_EQ(made.evs_class, u("111"));
    EXPECT_EQ(made.evs_code, u("111-1"));
    ASSERT_EQ(win->active_item_index, 0);

    // This heading is there only while an ungrouped Wall item exists; it vanishes with the undo
    // and with the grouping further down.
    QTreeWidgetItem* category = top_node(*win, u("WALL ITEMS"));
    ASSERT_NE(category, nullptr);
    ASSERT_EQ(category->childCount(), 1);
    QTreeWidgetItem* row_node = category->child(0);
    EXPECT_EQ(row_node->text(0), u("Brick wall"));
    EXPECT_TRUE(row_node->font(0).bold());
    EXPECT_EQ(row_node->foreground(0).color(), QColor(u("#ff5555")));
    EXPECT_EQ(win->items_list->currentItem(), row_node);
    EXPECT_EQ(win->lbl_status->text(),
              u("Active item: Brick wall [Wall] \u2013 start drawing or press ESC to select/edit"));
    EXPECT_EQ(wall_button->styleSheet(), top_bar::tool_active_style());

    // The autosave runs 1.8 s after the new item, and the next request waits the full 15 s again.
    ASSERT_TRUE(win->_autosave_timer->isActive());
    EXPECT_EQ(win->_autosave_timer->interval(), timer_delay::AUTOSAVE_AFTER_NEW_ITEM_MS);
    // Qt's coarse timers may add up to 5 %.
    EXPECT_LE(win->_autosave_timer->remainingTime(), 1900);
    EXPECT_EQ(autosaves, autosaves_before) << "not before its timer";
    EXPECT_TRUE(QTest::qWaitFor([&] { return autosaves > autosaves_before; }, kEventDeadlineMs));
    // The wait ends as soon as the count rises, so this checks that one request was served, not
    // two.
    EXPECT_EQ(autosaves, autosaves_before + 1);
    win->autosave_project();
    ASSERT_TRUE(win->_autosave_timer->isActive());
    EXPECT_EQ(win->_autosave_timer->interval(), timer_delay::AUTOSAVE_MS);
    // More time left than the short delay shows that the shorter interval was not kept for
    // ordinary requests.
    EXPECT_GT(win->_autosave_timer->remainingTime(), timer_delay::AUTOSAVE_AFTER_NEW_ITEM_MS);

    // "Edit Selected" with the height changed in metres.
    fill = [](ItemSetupDialog& form) {
        EXPECT_EQ(form.ed_name->text(), u("Brick wall"));
        EXPECT_DOUBLE_EQ(form.spin_height->value(), 2.5);
        form.spin_height->setValue(3.1);
        return true;
    };
    QTest::mouseClick(win->btn_edit, Qt::LeftButton);
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_DOUBLE_EQ(win->takeoff_section().items[0].height, 3.1);
    EXPECT_DOUBLE_EQ(win->takeoff_section().items[0].footprint_thickness, 0.25);
    // Editing keeps the code the item got when it was made; it does not draw a new number.
    EXPECT_EQ(win->takeoff_section().items[0].evs_code, u("111-1"));

    // Undo takes back the edit, then the item, which is then no longer active; Redo brings it back.
    QTest::mouseClick(win->btn_undo, Qt::LeftButton);
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_DOUBLE_EQ(win->takeoff_section().items[0].height, 2.5);
    EXPECT_EQ(win->active_item_index, 0) << "the same item stays active";
    QTest::mouseClick(win->btn_undo, Qt::LeftButton);
    EXPECT_TRUE(win->takeoff_section().items.empty());
    EXPECT_FALSE(win->active_item_index.has_value());
    EXPECT_EQ(top_node(*win, u("WALL ITEMS")), nullptr);
    EXPECT_GT(scale_controller::current_scale(*win), 0.0) << "the scale is a step of its own";
    QTest::mouseClick(win->btn_redo, Qt::LeftButton);
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->takeoff_section().items[0].name, u("Brick wall"));
    QTest::mouseClick(win->btn_redo, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(win->takeoff_section().items[0].height, 3.1);

    // "New group" with the row selected.
    QTreeWidgetItem* again = item_tree_controller::tree_item_for_measurement_index(*win, 0);
    ASSERT_NE(again, nullptr);
    win->items_list->clearSelection();
    again->setSelected(true);
    // The blanks at both ends check that the name is trimmed: the tree must show "Outer walls".
    group_answer = u("  Outer walls ");
    QAction* new_group = organize_action(*win, "New group");
    ASSERT_NE(new_group, nullptr);
    ASSERT_TRUE(new_group->isEnabled());
    new_group->trigger();
    ASSERT_GE(win->items_list->topLevelItemCount(), 1);
    // Index 0 also checks that the new group stands first in the tree.
    QTreeWidgetItem* group = win->items_list->topLevelItem(0);
    EXPECT_EQ(group->text(0), u("Outer walls"));
    ASSERT_EQ(group->childCount(), 1);
    EXPECT_EQ(group->child(0)->text(0), u("Brick wall"));
    EXPECT_EQ(top_node(*win, u("WALL ITEMS")), nullptr);

    // The panel's buttons do what the menu entries do: "Ungroup" with the group node selected
    // dissolves it, "New group" with the row selected groups it again.
    win->items_list->clearSelection();
    group->setSelected(true);
    ASSERT_TRUE(win->btn_item_ungroup->isEnabled());
    QTest::mouseClick(win->btn_item_ungroup, Qt::LeftButton);
    EXPECT_EQ(top_node(*win, u("Outer walls")), nullptr);
    QTreeWidgetItem* ungrouped = top_node(*win, u("WALL ITEMS"));
    ASSERT_NE(ungrouped, nullptr);
    ASSERT_EQ(ungrouped->childCount(), 1);
    win->items_list->clearSelection();
    ungrouped->child(0)->setSelected(true);
    ASSERT_TRUE(win->btn_item_new_group->isEnabled());
    QTest::mouseClick(win->btn_item_new_group, Qt::LeftButton);
    // group is assigned anew because its former node was dissolved. The name is the same, since
    // group_answer still holds it.
    group = top_node(*win, u("Outer walls"));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount(), 1);
    EXPECT_EQ(top_node(*win, u("WALL ITEMS")), nullptr);

    // Saved and reopened in a new window.
    save_answer = QDir(home.home()).filePath(u("Items"));
    win->act_save_project_as->trigger();
    ASSERT_TRUE(win->session_section().project_save_path.has_value()) << boxes.join(u'\n').toStdString();
    // The path is taken from the session, not from save_answer, which names the file without an
    // extension.
    const QString saved = *win->session_section().project_save_path;
    // The first window stays alive, so its lock is given up by hand before the second window opens
    // the same project.
    release_project_lock(*win);
    reopened = make_window();
    ASSERT_TRUE(project_controller::open_project_file(*reopened, saved).opened());
    ASSERT_EQ(reopened->takeoff_section().items.size(), 1u);
    const Item& back = reopened->takeoff_section().items[0];
    EXPECT_EQ(back.name, u("Brick wall"));
    EXPECT_DOUBLE_EQ(back.height, 3.1);
    EXPECT_DOUBLE_EQ(back.footprint_thickness, 0.25);
    EXPECT_EQ(back.evs_class, u("111"));
    EXPECT_EQ(back.evs_code, u("111-1"));
    // The group is checked twice: in the stored data by the item's key, and below in the tree
    // built from it.
    EXPECT_EQ(group_name_for_key(reopened->takeoff_section()._measurement_item_groups, item_group_key(back)),
              u("Outer walls"));
    QTreeWidgetItem* reopened_group = top_node(*reopened, u("Outer walls"));
    ASSERT_NE(reopened_group, nullptr);
    ASSERT_EQ(reopened_group->childCount(), 1);
    EXPECT_EQ(reopened_group->child(0)->text(0), u("Brick wall"));
}

TEST_F(ItemFlowTest, ACancelledFormLeavesTheLightingOfBeforeAndChangesNothing)
{
    prepare_plan();
    fill = [](ItemSetupDialog& form) {
        form.ed_name->setText(u("Block wall"));
        return true;
    };
    QTest::mouseClick(win->tool_buttons.value(u("Wall")), Qt::LeftButton);
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    // Taken after the Wall was made, so any growth from here on could come only from the cancelled
    // form.
    const std::size_t undo_depth = win->history_section()._undo_stack.size();

    fill = [](ItemSetupDialog&) { return false; };
    QTest::mouseClick(win->tool_buttons.value(u("Count")), Qt::LeftButton);
    EXPECT_EQ(forms, 2);
    EXPECT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->history_section()._undo_stack.size(), undo_depth)
        << "a cancelled form pushes no undo step";
    // The Wall item is still the active one, so its button must be lit again and the Count button
    // idle.
    EXPECT_EQ(win->tool_buttons.value(u("Wall"))->styleSheet(), top_bar::tool_active_style());
    EXPECT_EQ(win->tool_buttons.value(u("Count"))->styleSheet(), top_bar::tool_idle_style());
    EXPECT_EQ(win->active_item_index, 0);

    // "Rooms" from the Area menu opens the form with its prefill and makes a room item.
    fill = [](ItemSetupDialog& form) {
        EXPECT_EQ(form.ed_name->text(), u("Rooms"));
        EXPECT_EQ(form.slider_opacity->value(), 35);
        return true;
    };
    QAction* rooms = nullptr;
    for (QAction* action : win->tool_buttons.value(u("Area"))->menu()->actions()) {
        if (action->text() == u("Rooms"))
            rooms = action;
    }
    ASSERT_NE(rooms, nullptr);
    rooms->trigger();
    ASSERT_EQ(win->takeoff_section().items.size(), 2u);
    ASSERT_NE(top_node(*win, u("ROOM ITEMS")), nullptr);
    // A room item lights the Area button, from whose menu it was started.
    EXPECT_EQ(win->tool_buttons.value(u("Area"))->styleSheet(), top_bar::tool_active_style());
}

// New items one after another from the tool buttons, as a user takes off a plan: each form opens
// with the unit the item will have in its Unit field, the second Wall in a row and the Area after
// them too, in a metric and in an imperial project; the item made carries that unit.
TEST_F(ItemFlowTest, TheUnitFieldShowsTheUnitOfEveryNewItem)
{
    prepare_plan();
    struct Step
    {
        const char* tool;
        const char* metric;
        const char* imperial;
    };
    // Wall comes twice in a row and once more after other tools, so a unit left over from the
    // previous item would be noticed. Count has the same unit in both systems.
    const Step steps[] = {{"Wall", "m²", "ft²"}, {"Wall", "m²", "ft²"},   {"Area", "m²", "ft²"},
                          {"Linear", "m", "ft"}, {"Count", "pcs", "pcs"}, {"Volume", "m³", "ft³"},
                          {"Wall", "m²", "ft²"}};
    for (const char* system : {"metric", "imperial"}) {
        SCOPED_TRACE(system);
        tool_controller::set_unit_system(*win, u(system), false);
        const bool imperial = u(system) == u("imperial");
        // Restarts for each system, while the items of the metric round stay in the project; the
        // names differ all the same, as in "metric Wall 1" and "imperial Wall 1".
        int made = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.tool);
            QString shown;
            fill = [&](ItemSetupDialog& form) {
                // Read before anything is entered, so it is the unit the form opened with.
                shown = form.ed_unit->text();
                form.ed_name->setText(u("%1 %2 %3").arg(u(system), u(step.tool)).arg(++made));
                return true;
            };
            // The list grows over both rounds, from 0 to 14 items, so each step compares with the
            // size just before it.
            const std::size_t before = win->takeoff_section().items.size();
            // A tool button with a menu (Area) starts its tool from the menu's entry of that name.
            QPushButton* button = win->tool_buttons.value(u(step.tool));
            ASSERT_NE(button, nullptr);
            if (QMenu* menu = button->menu()) {
                QAction* entry = nullptr;
                for (QAction* action : menu->actions()) {
                    if (action->text() == u(step.tool))
                        entry = action;
                }
                ASSERT_NE(entry, nullptr);
                entry->trigger();
            } else {
                QTest::mouseClick(button, Qt::LeftButton);
            }
            ASSERT_EQ(win->takeoff_section().items.size(), before + 1);
            const QString expected = u(imperial ? step.imperial : step.metric);
            // The form and the stored item are checked separately: the field could show the right
            // unit while the item carries another. The item just made is found through the active
            // index.
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(win->takeoff_section().items[static_cast<std::size_t>(*win->active_item_index)].unit,
                      expected);
        }
    }
}

} // namespace
} // namespace kelvoran::ui
