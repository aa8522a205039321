// Take-off templates from the item side in the real window, offscreen: the picker's tool selector,
// search and counter, a template applied to the selected item (settings, codes, rows reviewed and
// stored, one undo step), a template loaded into the item setup dialog, a new item made from a
// template through the buttons and armed for measuring, and "Item tool".

#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/items/window_item_host.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/buildup_review_dialog.h"
#include "kelvoran/ui/subcomponents/buildup_templates.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

// Builds one saved template as JSON. The keys in extra are written after name and type, so an
// entry of the same key would replace either of them.
Json tpl(const char* name, const char* type, Json extra = Json::object())
{
    Json t{{"name", name}, {"type", type}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        t[it.key()] = it.value();
    return t;
}

// Gives every test a fresh shown window holding two items and four templates. A test stores its
// picker answer in pick, triggers an action, and reads the outcome from the window, boxes and
// reviews. The dialogs are answered inside the triggering call, so the results can be checked on
// the next line.
class BuildupTemplatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        // An empty callback stands in for the guarded autosave, so the edits made by the tests do
        // not run it.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            // Title and text are joined as "Templates: ..."
                                            // because the tests compare the whole string, which
                                            // also shows which feature spoke.
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        // Decides by the dialog's dynamic type. Anything other than the picker and the layer
        // review counts as cancelled, so an action that opens some further dialog does not block
        // the run. The hook reads pick when the dialog opens, which lets a test swap the answer
        // between two actions.
        win->prompts.run_dialog = [this](QDialog& dialog) {
            if (auto* picker = dynamic_cast<TemplatePickerDialog*>(&dialog))
                return pick ? pick(*picker) : int(QDialog::Rejected);
            if (dynamic_cast<ExtractedLayersDialog*>(&dialog) != nullptr) {
                // The review is accepted with its rows as offered. The count lets a test tell
                // "reviewed once" from "no review needed".
                ++reviews;
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        };
        win->show();
        // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs against a half-prepared window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        Item floor;
        floor.name = QStringLiteral("Floor");
        floor.typ = QStringLiteral("Area");
        floor.unit = QStringLiteral("m2");
        // Price and colour differ from what a template here supplies, so the apply test can show
        // that both survive.
        floor.unit_price = 12.5;
        floor.color = {1, 2, 3};
        Item wall;
        wall.name = QStringLiteral("Wall A");
        wall.typ = QStringLiteral("Wall");
        // One existing row, to prove that a template without rows does not clear an item's own.
        wall.subcomponents = {Json{{"name", "Old board"}}};
        win->takeoff_section().items = {floor, wall};
        // The stored order is Room, Wall, Area, Linear, which differs from the order the picker
        // shows, so the sorting check means something. Tests also address entries by position:
        // index 1 is "Plain wall" and index 2 is "Screed floor". Keep the order when adding
        // templates.
        win->price_section().construction_types = {
            tpl("Bedroom", "Room",
                {{"standard_code", "311"},
                 {"height", 2.7},
                 {"subcomponents",
                  Json::array({Json{{"name", "Screed"}, {"unit", "m2"}, {"calculation_method", "area"}},
                               Json{{"name", "Main item"}}})}}),
            tpl("Plain wall", "Wall"), tpl("Screed floor", "Area"), tpl("Skirting", "Linear")};
    }
    void TearDown() override
    {
        // The lock release takes the window, so it has to come before the reset that destroys it.
        release_project_lock(*win);
        win.reset();
    }
    // A negative result means that no item has the name; the undo checks rely on this. Assert that
    // it is not negative before casting it to an index.
    int index_of(const char* name) const { return testing::item_index(win->takeoff_section().items, name); }

    // A picker answer taking the row whose label holds text.
    static std::function<int(TemplatePickerDialog&)> choose_row(const char* text)
    {
        // The lambda keeps only the pointer, so the text must outlive it, as a string literal
        // does. If several labels match, the last one wins; if none does, the picker's own current
        // row is accepted.
        return [text](TemplatePickerDialog& picker) {
            for (int i = 0; i < picker.list_templates->count(); ++i) {
                if (picker.list_templates->item(i)->text().contains(QLatin1String(text)))
                    picker.list_templates->setCurrentRow(i);
            }
            return int(QDialog::Accepted);
        };
    }

    // Compares the full entry text and gives nullptr when nothing matches, so callers assert the
    // result before using it.
    QAction* add_menu_entry(const char* text) const
    {
        for (QAction* action : win->btn_item_add_menu->menu()->actions()) {
            if (action->text() == QLatin1String(text))
                return action;
        }
        return nullptr;
    }

    std::unique_ptr<KelvoranQt> win;
    // Messages in the order they appeared; back() is the latest and needs at least one recorded
    // box.
    QStringList boxes;
    int reviews = 0;
    // Called for each picker that opens. While it is unset, the picker is cancelled.
    std::function<int(TemplatePickerDialog&)> pick;
};

TEST_F(BuildupTemplatesTest, PickerListsByToolFiltersSearchesAndFallsBack)
{
    // A tool filter keeps its templates and selects their entry.
    pick = [](TemplatePickerDialog& picker) {
        // The total is 1 and not 4 because the tool filter has already removed the other templates
        // before the selector counts them.
        EXPECT_EQ(picker.cb_tool->itemText(0), QStringLiteral("All tool types (1)"));
        EXPECT_EQ(picker.cb_tool->currentText(), QStringLiteral("Area (1)"));
        EXPECT_EQ(picker.lbl_counter->text(), QStringLiteral("1/1"));
        return int(QDialog::Rejected);
    };
    // The padded upper-case text shows that the filter ignores case and surrounding blanks. The
    // rejected picker yields no payload.
    EXPECT_FALSE(buildup_templates::_select_takeoff_template_payload(*win, false, QStringLiteral(" AREA ")));

    // Unfiltered: every template in tool order, the tool selector and the search narrowing the list.
    QStringList seen;
    // Both lists are filled inside the picker and compared after it closes, because the dialog is
    // not available to the test afterwards.
    QStringList counters;
    pick = [&](TemplatePickerDialog& picker) {
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("Templates"));
        EXPECT_EQ(picker.cb_tool->currentText(), QStringLiteral("All tool types (4)"));
        for (int i = 0; i < picker.list_templates->count(); ++i)
            seen << picker.list_templates->item(i)->text();
        counters << picker.lbl_counter->text();
        // The entry is found by its data key, since its visible text also carries a count that
        // changes with the library.
        picker.cb_tool->setCurrentIndex(picker.cb_tool->findData(QStringLiteral("linear")));
        counters << picker.lbl_counter->text();
        // Back to all tools before searching. With Linear still selected, the next search could
        // not reach the Room template.
        picker.cb_tool->setCurrentIndex(0);
        // Matches the "(2 sub)" ending of the Bedroom label, so the search covers the row count as
        // well as the name, and ignores case.
        picker.edit_search->setText(QStringLiteral("2 SUB"));
        counters << picker.lbl_counter->text();
        // Only "Skirting" remains. No row is set by hand before accepting, so the payload check
        // below also proves that narrowing the list leaves a usable current row.
        picker.edit_search->setText(QStringLiteral("skirt"));
        counters << picker.lbl_counter->text();
        return int(QDialog::Accepted);
    };
    const auto chosen = buildup_templates::_select_takeoff_template_payload(*win);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ((*chosen)["name"], "Skirting");
    // Linear, Area, Room, Wall: the reverse of nothing stored, but a fixed tool order. The code
    // comes before the name, and the row count appears only on the template that has rows.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Skirting [Linear]"), QStringLiteral("Screed floor [Area]"),
                                 QStringLiteral("311 - Bedroom [Room] (2 sub)"),
                                 QStringLiteral("Plain wall [Wall]")}));
    // The first number is the rows shown and the second the templates on offer, so it stays 4
    // while the selector and the search narrow the list.
    EXPECT_EQ(counters, (QStringList{QStringLiteral("4/4"), QStringLiteral("1/4"), QStringLiteral("1/4"),
                                     QStringLiteral("1/4")}));

    // A filter no template carries shows them all; a double-click takes the row.
    pick = [](TemplatePickerDialog& picker) {
        EXPECT_EQ(picker.cb_tool->currentIndex(), 0);
        EXPECT_EQ(picker.lbl_counter->text(), QStringLiteral("4/4"));
        // Row 3 is "Plain wall" in the displayed order, although it is stored at index 1.
        QListWidgetItem* wall = picker.list_templates->item(3);
        picker.list_templates->setCurrentItem(wall);
        // Emitting the signal runs the dialog's own handler without needing mouse coordinates.
        // Returning result() then reports what the handler decided, so a payload proves that the
        // double-click accepted the dialog.
        Q_EMIT picker.list_templates->itemDoubleClicked(wall);
        return picker.result();
    };
    auto fallback = buildup_templates::_select_takeoff_template_payload(*win, false, QStringLiteral("Roof"));
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ((*fallback)["name"], "Plain wall");

    // The chosen template is a copy: the library stays as it was.
    (*fallback)["name"] = "changed";
    EXPECT_EQ(win->price_section().construction_types[1]["name"], "Plain wall");

    // With true as the second argument a library holding just a Wall template offers nothing. The
    // message differs from the one for an empty library, checked next.
    win->price_section().construction_types = {tpl("Plain wall", "Wall")};
    EXPECT_FALSE(buildup_templates::_select_takeoff_template_payload(*win, true).has_value());
    EXPECT_EQ(boxes.back(), QStringLiteral("Templates: No suitable saved templates found."));
    win->price_section().construction_types.clear();
    EXPECT_FALSE(buildup_templates::_select_takeoff_template_payload(*win).has_value());
    EXPECT_EQ(boxes.back(), QStringLiteral("Templates: No saved templates found in Takeoff Types."));
}

TEST_F(BuildupTemplatesTest, TemplateAppliedToTheSelectedItemInOneUndoStep)
{
    // No Area template: the Area item's filter falls back to all, and the Room template is taken.
    win->price_section().construction_types.erase(win->price_section().construction_types.begin() + 2);
    ASSERT_TRUE(tool_activation::activate_item_index(*win, index_of("Floor")));
    pick = [](TemplatePickerDialog& picker) {
        // The title names the target item, which confirms that the action resolved the active item
        // before opening the picker.
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("Apply template to Floor"));
        for (int i = 0; i < picker.list_templates->count(); ++i) {
            if (picker.list_templates->item(i)->text().contains(QStringLiteral("Bedroom")))
                picker.list_templates->setCurrentRow(i);
        }
        return int(QDialog::Accepted);
    };
    QAction* entry = nullptr;
    for (QAction* action : win->btn_item_add_menu->menu()->actions()) {
        if (action->text() == QStringLiteral("Apply template to selected item"))
            entry = action;
    }
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    // Runs the whole path through the menu: picker, layer review, then storing. Both dialogs are
    // answered by the hook before trigger() returns.
    entry->trigger();

    const int floor = index_of("Floor");
    ASSERT_GE(floor, 0);
    const Item& item = win->takeoff_section().items[static_cast<std::size_t>(floor)];
    // The type stays Area; the Room template shows up in the area and tool kinds instead.
    EXPECT_EQ(item.typ, QStringLiteral("Area"));
    EXPECT_EQ(item.area_kind, QStringLiteral("room"));
    EXPECT_EQ(item.tool_kind, QStringLiteral("room"));
    EXPECT_DOUBLE_EQ(item.height, 2.7);
    EXPECT_EQ(item.evs_class, QStringLiteral("311"));
    // The template carries neither price nor colour, so the item's own values must remain.
    EXPECT_DOUBLE_EQ(item.unit_price, 12.5);
    EXPECT_EQ(item.color, (Rgb{1, 2, 3}));
    EXPECT_EQ(reviews, 1);
    ASSERT_EQ(item.subcomponents.size(), 2u);
    EXPECT_EQ(item.subcomponents[0]["name"], "Screed");
    // The template's "Main item" row takes the name of the item it lands on and is calculated from
    // that item's quantity.
    EXPECT_EQ(item.subcomponents[1]["name"], "Floor");
    EXPECT_EQ(item.subcomponents[1]["calculation_method"], "item quantity");
    EXPECT_EQ(win->active_item_index, floor);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Applied template to selected item: Floor"));

    state_controller::action_undo(*win);
    // Looked up again rather than reusing the earlier reference, which may not survive the undo's
    // changes to the item list.
    const Item& back = win->takeoff_section().items[static_cast<std::size_t>(index_of("Floor"))];
    // A single undo has to bring back rows, kind, height and code together. If any of them were
    // stored in a separate step, one of these checks would fail.
    EXPECT_TRUE(back.subcomponents.empty());
    EXPECT_EQ(back.area_kind, QStringLiteral("normal"));
    EXPECT_DOUBLE_EQ(back.height, 0.0);
    EXPECT_TRUE(back.evs_class.isEmpty());

    // A template without code or rows leaves the item's codes and rows.
    win->takeoff_section().items[static_cast<std::size_t>(index_of("Wall A"))].evs_class =
        QStringLiteral("231");
    ASSERT_TRUE(tool_activation::activate_item_index(*win, index_of("Wall A"), true));
    pick = [](TemplatePickerDialog& picker) {
        // A Wall template exists, so the filter applies without falling back and its row is
        // already current.
        EXPECT_EQ(picker.list_templates->currentItem()->text(), QStringLiteral("Plain wall [Wall]"));
        return int(QDialog::Accepted);
    };
    buildup_templates::action_apply_template_to_selected_item(*win);
    const Item& wall = win->takeoff_section().items[static_cast<std::size_t>(index_of("Wall A"))];
    EXPECT_EQ(wall.evs_class, QStringLiteral("231"));
    ASSERT_EQ(wall.subcomponents.size(), 1u);
    EXPECT_EQ(wall.subcomponents[0]["name"], "Old board");
    // Still 1 from the first half of the test: with no rows to offer, the review dialog is not
    // opened.
    EXPECT_EQ(reviews, 1);
    // Just the start of the message is compared; the full text is printed if the check fails.
    EXPECT_TRUE(
        boxes.back().startsWith(QStringLiteral("Subcomponents: No recognizable layers from template.")))
        << boxes.back().toStdString();

    // Without any item: the box, and nothing else.
    win->takeoff_section().items.clear();
    // Clears the active index, which would otherwise point into the list just emptied.
    tool_activation::activate_item_index(*win, -1);
    buildup_templates::action_apply_template_to_selected_item(*win);
    EXPECT_EQ(boxes.back(), QStringLiteral("Templates: Select a used item first."));
}

TEST_F(BuildupTemplatesTest, PickTemplateLoadsIntoTheItemSetupDialog)
{
    // The dialog is created directly with a name already filled in, to show that loading a
    // template keeps what the user typed.
    ItemSetupDialog dialog(win.get(), &window_item_host(*win), QStringLiteral("Wall"),
                           QStringLiteral("My wall"));
    pick = [](TemplatePickerDialog& picker) {
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("Pick Wall template"));
        EXPECT_EQ(picker.list_templates->currentItem()->text(), QStringLiteral("Plain wall [Wall]"));
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(dialog.btn_pick_template, Qt::LeftButton);
    EXPECT_EQ(dialog.ed_name->text(), QStringLiteral("My wall"));
    EXPECT_EQ(dialog.btn_pick_template->text(), QStringLiteral("Template selected"));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Template loaded into item setup: Plain wall"));
}

TEST_F(BuildupTemplatesTest, ItemFromTemplateButtonsArmTheNewItemForMeasuring)
{
    // SetUp fills the item list directly, so the tree has to be rebuilt before an item is
    // activated.
    item_tree_controller::rebuild_items_list_sorted(*win);
    ASSERT_TRUE(tool_activation::activate_item_index(*win, index_of("Wall A")));
    // Starts away from the Measure tab, so that finding it current later proves that the action
    // switched to it.
    win->tabs->setCurrentWidget(win->tab_constructions);
    win->price_section().construction_types.push_back(tpl("Door D1", "Opening",
                                                          {{"opening_default_kind", "door"},
                                                           {"opening_default_width", 0.9},
                                                           {"line_width", 2.5},
                                                           {"label_size", 0},
                                                           {"standard_code", "43"}}));
    const std::size_t before = win->takeoff_section().items.size();

    // Cancelled: nothing made, nothing armed anew.
    QString title;
    // The title is captured and checked outside the lambda. An expectation inside it would go
    // unnoticed if the picker never opened.
    pick = [&title](TemplatePickerDialog& picker) {
        title = picker.windowTitle();
        return int(QDialog::Rejected);
    };
    ASSERT_TRUE(win->btn_create_template->isEnabled());
    win->btn_create_template->click();
    EXPECT_EQ(title, QStringLiteral("New item from template"));
    EXPECT_EQ(win->takeoff_section().items.size(), before);
    EXPECT_EQ(win->active_item_index, index_of("Wall A"));

    // The top bar button: a Room template becomes an Area item of the room kind, its main item row
    // bound to the new item, armed on the Measure tab.
    pick = choose_row("Bedroom");
    win->btn_create_template->click();
    // Exactly one item is added, and the existing ones stay.
    ASSERT_EQ(win->takeoff_section().items.size(), before + 1);
    const int bedroom = index_of("Bedroom");
    ASSERT_GE(bedroom, 0);
    {
        const Item& item = win->takeoff_section().items[static_cast<std::size_t>(bedroom)];
        EXPECT_EQ(item.typ, QStringLiteral("Area"));
        EXPECT_EQ(item.area_kind, QStringLiteral("room"));
        EXPECT_EQ(item.unit, QStringLiteral("m²"));
        EXPECT_EQ(item.evs_class, QStringLiteral("311"));
        // The template's height is not one of the settings a new item takes.
        EXPECT_DOUBLE_EQ(item.height, 0.0);
        ASSERT_EQ(item.subcomponents.size(), 2u);
        EXPECT_EQ(item.subcomponents[0]["name"], "Screed");
        // The template's "Main item" row is renamed to the new item, while the ordinary row keeps
        // its name.
        EXPECT_EQ(item.subcomponents[1]["name"], "Bedroom");
        EXPECT_EQ(item.subcomponents[1]["calculation_method"], "item quantity");
    }
    EXPECT_EQ(win->active_item_index, bedroom);
    // An area is measured by polygon, so the mode shows that the item was armed and not merely
    // selected.
    EXPECT_EQ(win->mode, ToolMode::Polygon);
    EXPECT_EQ(win->tabs->currentWidget(), win->tab_measure);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Item from template active for measuring: Bedroom"));
    // The library is not touched.
    EXPECT_EQ(win->price_section().construction_types.size(), 5u);

    // The item panel's entry: an Opening template gives a Count item with its opening defaults and
    // the template's look.
    QAction* entry = add_menu_entry("New item from template");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    pick = choose_row("Door D1");
    entry->trigger();
    const int door = index_of("Door D1");
    ASSERT_GE(door, 0);
    {
        const Item& item = win->takeoff_section().items[static_cast<std::size_t>(door)];
        EXPECT_EQ(item.typ, QStringLiteral("Count"));
        EXPECT_EQ(item.opening_default_kind, QStringLiteral("door"));
        EXPECT_DOUBLE_EQ(item.opening_default_width, 0.9);
        EXPECT_DOUBLE_EQ(item.line_width, 2.5);
        // The template's label size is 0, which is not taken over; the item ends up with 9, while
        // the positive line width 2.5 is.
        EXPECT_EQ(item.label_size, 9);
    }
    EXPECT_EQ(win->active_item_index, door);
    // The item's type is Count, yet its opening default arms the Opening mode.
    EXPECT_EQ(win->mode, ToolMode::Opening);

    // Each new item is one undo step of its own.
    state_controller::action_undo(*win);
    // Undo works backwards: the door goes first and Bedroom must still be there, then the second
    // undo returns the list to its starting size.
    EXPECT_LT(index_of("Door D1"), 0);
    EXPECT_GE(index_of("Bedroom"), 0);
    state_controller::action_undo(*win);
    EXPECT_LT(index_of("Bedroom"), 0);
    EXPECT_EQ(win->takeoff_section().items.size(), before);
}

TEST_F(BuildupTemplatesTest, ItemToolOpensTheChosenItemInTakeoffTypes)
{
    ASSERT_TRUE(win->btn_item_tool->isEnabled());
    // Without any item: the box, and the tab stays.
    win->btn_item_tool->click();
    EXPECT_EQ(boxes.back(), QStringLiteral("Item tool: Select an item first."));
    EXPECT_EQ(win->tabs->currentWidget(), win->tab_measure);

    // Checks every place that must agree on the opened item. The combo is compared by its data,
    // which holds the index in the item list and not the combo row.
    const auto opened_in_editor = [this](const char* name) {
        const int index = index_of(name);
        EXPECT_EQ(win->tabs->currentWidget(), win->tab_constructions);
        EXPECT_EQ(win->construction_left_tabs->currentIndex(), 0);
        EXPECT_EQ(win->construction_project_item_combo->currentData().toInt(), index);
        EXPECT_EQ(construction_controller::_active_project_item_index(*win), index);
        EXPECT_EQ(win->_construction->_construction_edit_mode, QStringLiteral("item"));
        EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Item tool: ") + QLatin1String(name));
    };

    // The active item when the tree has no current row.
    item_tree_controller::rebuild_items_list_sorted(*win);
    ASSERT_TRUE(tool_activation::activate_item_index(*win, index_of("Wall A")));
    win->items_list->setCurrentItem(nullptr);
    // Moves to the last left page first, so the helper's check for page 0 shows that the button
    // switched it.
    win->construction_left_tabs->setCurrentIndex(win->construction_left_tabs->count() - 1);
    win->btn_item_tool->click();
    opened_in_editor("Wall A");

    // The tree's current row before the active item (made current without activating it).
    win->tabs->setCurrentWidget(win->tab_measure);
    {
        // Blocked signals keep the tree from activating Floor when its row becomes current. The
        // inner scope ends the blocking before the button is clicked.
        const QSignalBlocker quiet(win->items_list);
        item_tree_controller::set_current_measurement_item_index(*win, index_of("Floor"));
    }
    win->btn_item_tool->click();
    opened_in_editor("Floor");
    // Opening Floor in the editor must not change which item is armed for measuring.
    EXPECT_EQ(win->active_item_index, index_of("Wall A"));
}

} // namespace
} // namespace kelvoran::ui
