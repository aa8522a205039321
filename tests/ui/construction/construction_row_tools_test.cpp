// The row tools of the construction tab on the real window, offscreen: percent rows added from a
// source and still pointing at it after the rows are moved, duplicated and deleted; groups made
// and taken apart; main item and template rows; the refusals without a selection; and the undo
// step the item keeps for a move.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_row_tools.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/prices/pricebook_picker.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_from_pricebook.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

namespace kelvoran::ui {
namespace {

namespace cc = construction_controller;
using kelvoran::testing::TempHome;

using kelvoran::testing::sub;

// Drives the construction tab through its own buttons, menus and table, then checks the rows
// stored in the item, the rows shown and the status text. Each test starts from the same two items
// with "Outer wall" chosen in the tab. Questions the tools would ask are answered by callbacks put
// into win->prompts, so a test must install its answers before the click that asks. Message boxes
// collect in a list, which tests clear before comparing a refusal. Stored rows are looked up by
// item name, because the tools change them between checks.
class ConstructionRowToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Loggers are reset on both sides of the window's life, so one test's logging state does
        // not carry into the next.
        reset_loggers_for_tests();
        win = std::make_unique<KelvoranQt>();
        // Replaces the autosave with a no-op, so edits made by a test do not start one.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        // Each box is kept as "title: text", which lets a test compare the whole refusal as one
        // string.
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        // The wall's code is 152 and only Concrete has its own, 211. That lets the tests tell a
        // code taken from the item from one taken from another row.
        Item wall;
        wall.name = "Outer wall";
        wall.typ = "Wall";
        wall.unit = "m2";
        wall.evs_class = "152";
        wall.subcomponents = {sub("Board"), sub("Concrete", R"({"unit": "m3", "evs_class": "211"})"),
                              sub("Screed"), sub("Paint")};
        Item floor;
        floor.name = "Floor";
        floor.typ = "Area";
        floor.unit = "m2";
        floor.subcomponents = {sub("Tiles")};
        // The items are put straight into the section, so the list must be rebuilt and the change
        // announced before choose_item looks for the wall in the tab's combo.
        win->takeoff_section().items = {wall, floor};
        item_tree_controller::rebuild_items_list_sorted(*win);
        announce(*win, Change::ItemsChanged);
        win->tabs->setCurrentWidget(win->tab_constructions);
        win->construction_left_tabs->setCurrentIndex(0);
        choose_item("Outer wall");
    }
    void TearDown() override
    {
        // The lock is released through the window, so this has to come before win.reset().
        release_project_lock(*win);
        win.reset();
        reset_loggers_for_tests();
    }

    int index_of(const char* name) const { return testing::item_index(win->takeoff_section().items, name); }
    // The reference points into the live items vector, so it is good only until the items are
    // replaced or the vector grows.
    const Item& item(const char* name) const
    {
        return win->takeoff_section().items[static_cast<std::size_t>(index_of(name))];
    }

    void choose_item(const char* name)
    {
        // Entries are found by the item's index stored as their data, not by their text. findData
        // gives -1 for no match, and position 0 is not accepted as an item either, hence the check
        // for more than 0.
        const int entry = win->construction_project_item_combo->findData(index_of(name));
        ASSERT_GT(entry, 0);
        win->construction_project_item_combo->setCurrentIndex(entry);
    }

    // Finds the first button of that exact text. The tooltip word picks between buttons sharing a
    // label. Gives nullptr when none fits, so callers assert before using it.
    QPushButton* button(const char* text, const char* tooltip_word = nullptr) const
    {
        for (QPushButton* b : win->tab_constructions->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String(text) &&
                (tooltip_word == nullptr || b->toolTip().contains(QLatin1String(tooltip_word))))
                return b;
        }
        return nullptr;
    }

    // Runs an entry of a button's menu as a click on it does.
    void menu_entry(const char* button_text, const char* entry)
    {
        // The action is triggered directly and the menu never pops up, so nothing waits for a
        // mouse. The button's own state is asserted first, since triggering the action would not
        // notice a disabled button.
        QPushButton* b = button(button_text);
        ASSERT_NE(b, nullptr) << button_text;
        ASSERT_TRUE(b->isEnabled()) << button_text;
        ASSERT_NE(b->menu(), nullptr) << button_text;
        for (QAction* action : b->menu()->actions()) {
            if (action->text() == QLatin1String(entry)) {
                action->trigger();
                return;
            }
        }
        FAIL() << "no entry " << entry;
    }

    void click(const char* text, const char* tooltip_word = nullptr)
    {
        QPushButton* b = button(text, tooltip_word);
        ASSERT_NE(b, nullptr) << text;
        // click() on a disabled button does nothing. Checking here makes the test fail at the
        // cause and not at a later comparison.
        ASSERT_TRUE(b->isEnabled()) << text;
        b->click();
    }

    void select_rows(std::initializer_list<int> rows)
    {
        // The old selection is cleared first because the Select flag only adds. The Rows flag
        // widens each index in column 0 to its whole row, so rows that are not neighbours can be
        // selected together.
        QTableWidget* table = win->construction_sublayer_table;
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QStringList stored_names(const char* item_name) const
    {
        QStringList names;
        for (const Json& row : item(item_name).subcomponents)
            names << json_to_qstring(row["name"]);
        return names;
    }

    // Reads the names from the table widget, where stored_names reads them from the item.
    // Comparing both shows whether the view and the data agree.
    QStringList table_names() const
    {
        QStringList names;
        for (int row = 0; row < win->construction_sublayer_table->rowCount(); ++row)
            names << cc::_cell(win->construction_sublayer_table, row, SUB_COL_LAYER);
        return names;
    }

    // Finds the first percent row by its method, because its position shifts as rows move. The
    // pointer goes into the item's row vector, so fetch it again after any tool has run.
    const Json* stored_percent_row() const
    {
        for (const Json& row : item("Outer wall").subcomponents) {
            if (row.value("calculation_method", "") == "sublayer percent")
                return &row;
        }
        return nullptr;
    }

    void add_percent(int source_row, double percent)
    {
        // Both answers capture by value, as they stay in win->prompts after this helper has
        // returned. The answer is a zero-based row while the labels count from one: row 1 is
        // offered as "2. Concrete [211] (m3)". value(1) gives an empty string for a short list, so
        // the check fails without reading out of range.
        win->prompts.list_entry = [source_row](QWidget*, const QString& title, const QString& label,
                                               const QStringList& entries, int) -> std::optional<int> {
            EXPECT_EQ(title, "Add percent of sublayer");
            EXPECT_EQ(label, "Source sublayer:");
            EXPECT_EQ(entries.value(1), "2. Concrete [211] (m3)");
            return source_row;
        };
        win->prompts.number = [percent](QWidget*, const QString&, const QString& label, double value,
                                        double min, double max, int decimals) -> std::optional<double> {
            EXPECT_EQ(label, "Percent of selected sublayer:");
            // The prompt starts at 100 and its range reaches as far below zero as above, so
            // negative percents can be entered.
            EXPECT_EQ(value, 100.0);
            EXPECT_EQ(min, -1000000.0);
            EXPECT_EQ(max, 1000000.0);
            EXPECT_EQ(decimals, 4);
            return percent;
        };
        menu_entry("Add", "Add percent of sublayer...");
    }

    // Declared before win, so it is constructed before the window exists and destroyed after it.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QStringList boxes;
};

TEST_F(ConstructionRowToolsTest, PercentRowKeepsItsSourceWhenRowsMoveDuplicateAndGo)
{
    // Confirms the starting order, since all row numbers below are counted from it.
    ASSERT_EQ(table_names(), (QStringList{"Board", "Concrete", "Screed", "Paint"}));
    add_percent(1, 12.5);
    EXPECT_EQ(win->lbl_status->text(), "Added 12.5% sublayer from: Concrete");
    const Json* percent = stored_percent_row();
    ASSERT_NE(percent, nullptr);
    // The source is kept as a zero-based row, here 1 for Concrete, and the new row takes over
    // Concrete's unit m3.
    EXPECT_EQ((*percent)["parameters"]["source_sublayer_row"], 1);
    EXPECT_EQ((*percent)["unit"], "m3");

    // Paint to the top: Concrete is now row 2, and the percent row says so.
    select_rows({3});
    menu_entry("Move", "Move to top");
    // The percent row sits last and bears its source's name, so "Concrete" appears twice. The name
    // alone would not tell the two apart, which is why the row number must follow the moves.
    EXPECT_EQ(stored_names("Outer wall"), (QStringList{"Paint", "Board", "Concrete", "Screed", "Concrete"}));
    percent = stored_percent_row();
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ((*percent)["parameters"]["source_sublayer_row"], 2);
    EXPECT_EQ((*percent)["parameters"]["source_sublayer_name"], "Concrete");
    // The selection travels with the moved row, from row 3 to row 0.
    EXPECT_EQ(cc::_selected_sublayer_rows(*win), (std::vector<int>{0}));

    // Duplicating the first two rows puts the copies after them; Concrete moves down by two.
    select_rows({0, 1});
    click("Duplicate");
    // The copies go in as one block behind the last selected row, at 2 and 3, so the source goes
    // from row 2 to row 4.
    EXPECT_EQ(stored_names("Outer wall"),
              (QStringList{"Paint", "Board", "Paint copy", "Board copy", "Concrete", "Screed", "Concrete"}));
    EXPECT_EQ((*stored_percent_row())["parameters"]["source_sublayer_row"], 4);

    // Deleting the source leaves the percent row without one.
    select_rows({4});
    // The tooltip word selects the Delete button meant for sublayers. Row 4 is the source itself;
    // the percent row at 6 stays and moves up to 5.
    click("Delete", "sublayer");
    percent = stored_percent_row();
    ASSERT_NE(percent, nullptr);
    // Both keys must go. A leftover row number 4 would now point at Screed, which has moved up
    // into the deleted row's place.
    EXPECT_FALSE((*percent)["parameters"].contains("source_sublayer_row"));
    EXPECT_FALSE((*percent)["parameters"].contains("source_sublayer_name"));
}

TEST_F(ConstructionRowToolsTest, MovesKeepTheSelectionAndOneUndoStepTakesThemBack)
{
    // Puts a known step on the stack first, so the count taken next is the base for the moves
    // alone.
    state_controller::push_undo(*win, "Measure");
    const std::size_t before = win->history_section()._undo_stack.size();
    select_rows({1, 2});
    menu_entry("Move", "Move up");
    // The two selected rows move as a block from 1 and 2 to 0 and 1, and Board drops behind them
    // to row 2.
    EXPECT_EQ(stored_names("Outer wall"), (QStringList{"Concrete", "Screed", "Board", "Paint"}));
    EXPECT_EQ(cc::_selected_sublayer_rows(*win), (std::vector<int>{0, 1}));
    // At the top nothing happens.
    menu_entry("Move", "Move up");
    EXPECT_EQ(stored_names("Outer wall"), (QStringList{"Concrete", "Screed", "Board", "Paint"}));
    menu_entry("Move", "Move to bottom");
    EXPECT_EQ(stored_names("Outer wall"), (QStringList{"Board", "Paint", "Concrete", "Screed"}));
    EXPECT_EQ(cc::_selected_sublayer_rows(*win), (std::vector<int>{2, 3}));
    // Two moves that changed the order and one that could not add a single step together, so the
    // one undo below goes back to the order before the first move.
    EXPECT_EQ(win->history_section()._undo_stack.size(), before + 1);
    state_controller::action_undo(*win);
    EXPECT_EQ(stored_names("Outer wall"), (QStringList{"Board", "Concrete", "Screed", "Paint"}));
}

TEST_F(ConstructionRowToolsTest, GroupAndUngroupOverTheWholeTable)
{
    select_rows({1, 2});
    QString offered;
    // Stands in for the name prompt. It records the suggested name, which is the first selected
    // row's, and answers with a different one to show that the answer is what gets stored.
    win->prompts.text = [&offered](QWidget*, const QString& title, const QString& label,
                                   const QString& preset) -> std::optional<QString> {
        EXPECT_EQ(title, "Join sublayers");
        EXPECT_EQ(label, "Budget name for joined layer:");
        offered = preset;
        return QStringLiteral("Lining");
    };
    click("Group");
    EXPECT_EQ(offered, "Concrete");
    const std::vector<Json>& rows = item("Outer wall").subcomponents;
    for (int i : {1, 2}) {
        EXPECT_EQ(rows[i]["bundle_name"], "Lining") << i;
        // Each member carries the full list of part names in row order, not just its own name.
        EXPECT_EQ(rows[i]["bundle_parts"], text_list({"Concrete", "Screed"})) << i;
        // The first selected row's code is on both.
        EXPECT_EQ(rows[i]["evs_class"], "211") << i;
    }
    // Board was not selected and must stay outside the group.
    EXPECT_FALSE(rows[0].contains("bundle_name"));
    EXPECT_EQ(cc::_cell(win->construction_sublayer_table, 1, SUB_COL_GROUP), "Lining");
    EXPECT_EQ(cc::_selected_sublayer_rows(*win), (std::vector<int>{1, 2}));

    // Ungrouping one row takes the whole group apart.
    select_rows({2});
    // Only row 2 is selected, yet row 1 must lose its group name as well.
    click("Ungroup");
    for (const Json& row : item("Outer wall").subcomponents)
        EXPECT_FALSE(row.contains("bundle_name"));
    // The row is selected but no longer joined, which gives a different message from having no
    // selection at all.
    boxes.clear();
    select_rows({2});
    click("Ungroup");
    EXPECT_EQ(boxes, (QStringList{"Explode sublayers: No joined sublayers found."}));
}

TEST_F(ConstructionRowToolsTest, EachToolRefusesWithoutASelection)
{
    // One refusal to provoke. A null entry means a plain button; otherwise the entry is run from
    // that button's menu.
    struct Case
    {
        const char* button;
        const char* entry;
        const char* box;
    };
    const Case cases[] = {
        {"Duplicate", nullptr, "Duplicate sublayers: Select at least one sublayer to duplicate."},
        {"Move", "Move down", "Move sublayers: Select at least one sublayer to move."},
        {"Move", "Move to top", "Move sublayers: Select at least one sublayer to move."},
        {"Group", nullptr, "Join sublayers: Select at least two sublayers to join."},
        {"Ungroup", nullptr, "Explode sublayers: Select a joined sublayer first."},
    };
    for (const Case& c : cases) {
        // Selection and boxes are cleared on every pass, so the comparison also proves that
        // exactly one box came up for this tool.
        win->construction_sublayer_table->clearSelection();
        boxes.clear();
        if (c.entry != nullptr)
            menu_entry(c.button, c.entry);
        else
            click(c.button);
        EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.box)}) << c.button;
    }
    // A refusal must leave the stored rows as they were.
    EXPECT_EQ(stored_names("Outer wall"), (QStringList{"Board", "Concrete", "Screed", "Paint"}));
}

TEST_F(ConstructionRowToolsTest, MainItemAndTemplateRowsAreMadeFitForTheItem)
{
    menu_entry("Add", "Add main item row");
    // Taken as a copy, so it does not depend on the row vector, which grows further down.
    const Json main = item("Outer wall").subcomponents.back();
    // Name, type and code all come from the item: "Outer wall", "Wall" and 152.
    EXPECT_EQ(main["name"], "Outer wall");
    EXPECT_EQ(main["calculation_method"], "item quantity");
    EXPECT_EQ(main["footprint_mode"], "none");
    EXPECT_EQ(main["parameters"]["source_tool"], "Wall");
    EXPECT_EQ(main["evs_class"], "152");
    EXPECT_EQ(win->lbl_status->text(), "Added main item row: Outer wall");

    // A template holding a "Main item" row, appended through the dialog.
    Json library_row = win->price_section().construction_types.front();
    library_row["name"] = "Lining template";
    library_row["subcomponents"] =
        Json::array({sub("Main item", R"({"calculation_method": "item quantity"})"), sub("Gypsum")});
    win->price_section().construction_types.push_back(library_row);
    // Works the dialog's widgets and returns its result code. The checks use EXPECT with an
    // explicit return because gtest's ASSERT macros return void and cannot be used in a lambda
    // that returns a value.
    win->prompts.run_dialog = [](QDialog& dialog) {
        auto* search = dialog.findChild<QLineEdit*>("template_search");
        auto* list = dialog.findChild<QTableWidget*>("template_list");
        EXPECT_NE(search, nullptr);
        EXPECT_NE(list, nullptr);
        if (search == nullptr || list == nullptr)
            return int(QDialog::Rejected);
        // The lower-case text must still find "Lining template" and filter the list down to that
        // one row, whose column 3 shows its two sublayers.
        search->setText("lining");
        EXPECT_EQ(list->rowCount(), 1);
        EXPECT_EQ(list->item(0, 3)->text(), "2");
        return cc::TEMPLATE_DIALOG_APPEND;
    };
    menu_entry("Add", "Add from template");
    const std::vector<Json>& rows = item("Outer wall").subcomponents;
    // Four original rows, the main item row and two from the template make seven, so the
    // template's rows are at 5 and 6. The one called "Main item" is renamed after the wall.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[5]["name"], "Outer wall");
    EXPECT_EQ(rows[5]["role"], "main_item");
    EXPECT_EQ(rows[6]["name"], "Gypsum");
    // Rows without a code take the item's.
    EXPECT_EQ(rows[6]["evs_class"], "152");

    // Copy from another item with Replace.
    win->prompts.list_entry = [this](QWidget*, const QString&, const QString&, const QStringList& entries,
                                     int) -> std::optional<int> {
        return static_cast<int>(entries.indexOf(QStringLiteral("Floor [Area] (1 sub)")));
    };
    // Answering 0 replaces the rows: of the seven on the wall, none is left beside the copied
    // Tiles.
    win->prompts.choose = [](QWidget*, const ChoiceBox& box) {
        EXPECT_EQ(box.text, "Target already has sublayers. How should the new sublayers be applied?");
        return 0;
    };
    menu_entry("Add", "Copy from selected item");
    EXPECT_EQ(stored_names("Outer wall"), QStringList{"Tiles"});
    // Neither Floor nor Tiles has a code, so 152 can only come from the wall as the target.
    EXPECT_EQ(item("Outer wall").subcomponents[0]["evs_class"], "152");
}

// A count row sent to the Unit Prices tab comes back through the picker as a count row.
TEST_F(ConstructionRowToolsTest, AddToPricebookAndBackKeepsTheMethod)
{
    win->construction_sublayer_table->clearSelection();
    boxes.clear();
    menu_entry("Pricebook", "Add to pricebook");
    EXPECT_EQ(boxes, QStringList{"Add to pricebook: Select a sublayer first."});

    // Board becomes a count of anchors.
    win->construction_sublayer_table->item(0, SUB_COL_LAYER)->setText("Anchors");
    // Read after the cell edit, so the payload written back starts from the row as edited and
    // changes only its method and unit.
    Json anchors = item("Outer wall").subcomponents[0];
    anchors["calculation_method"] = "count";
    anchors["unit"] = "tk";
    cc::_write_sublayer_payload(*win, 0, anchors);
    select_rows({0});
    menu_entry("Pricebook", "Add to pricebook");
    EXPECT_EQ(win->lbl_status->text(),
              "Added 'Anchors' to Unit Prices. Enter material and labor unit prices.");
    EXPECT_EQ(win->tabs->currentWidget(), win->tab_prices);
    // The user enters the unit price; then the row is a rule of the book.
    QTableWidget* materials = win->_price_ui->_pricebook_tables.at(QStringLiteral("materials"));
    // Columns are found by their header, so the test does not depend on their order. The price
    // header is matched by its beginning only, as more text follows the bracket.
    int name_column = -1;
    int price_column = -1;
    for (int c = 0; c < materials->columnCount(); ++c) {
        const QString header = materials->horizontalHeaderItem(c)->text();
        if (header == "Name")
            name_column = c;
        if (header.startsWith("Price ("))
            price_column = c;
    }
    ASSERT_GE(price_column, 0);
    for (int r = 0; r < materials->rowCount(); ++r) {
        // A table cell without an item gives a null pointer, so it is tested before its text is
        // read. An empty price cell gets a new item, which the table then owns.
        if (materials->item(r, name_column) && materials->item(r, name_column)->text() == "Anchors") {
            if (materials->item(r, price_column) == nullptr)
                materials->setItem(r, price_column, new QTableWidgetItem);
            materials->item(r, price_column)->setText("1.5");
        }
    }
    // Only the table cell was edited, so finding the rule here shows that the edit reached the
    // stored rules. Rules without a "match" key compare as empty and are passed over.
    const auto found = std::find_if(win->price_section().material_price_rules.begin(),
                                    win->price_section().material_price_rules.end(),
                                    [](const Json& rule) { return rule.value("match", "") == "Anchors"; });
    ASSERT_NE(found, win->price_section().material_price_rules.end());
    EXPECT_EQ((*found)["calculation_method"], "count");

    // Adding to the book had switched to the prices tab, so the test goes back and chooses the
    // wall again before using the picker.
    win->tabs->setCurrentWidget(win->tab_constructions);
    choose_item("Outer wall");
    const std::size_t before = item("Outer wall").subcomponents.size();
    QString title;
    win->prompts.run_dialog = [&title](QDialog& dialog) {
        title = dialog.windowTitle();
        auto* picker = dynamic_cast<PricebookPicker*>(&dialog);
        EXPECT_NE(picker, nullptr);
        if (picker == nullptr)
            return int(QDialog::Rejected);
        // The search comes first because the row number counts the rows shown: 0 is the first one
        // left by the filter.
        picker->search->setText("anchors");
        picker->select_shown_row(0);
        picker->accept();
        return picker->result();
    };
    menu_entry("Pricebook", "Add from pricebook");
    EXPECT_EQ(title, "Add sublayer from pricebook");
    const std::vector<Json>& rows = item("Outer wall").subcomponents;
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows.back()["name"], "Anchors");
    EXPECT_EQ(rows.back()["calculation_method"], "count");
    EXPECT_EQ(rows.back()["unit"], "tk");

    // The same rule through the item's own "Add from pricebook" under the plan.
    win->active_item_index = index_of("Floor");
    // This action takes its target from active_item_index, not from the tab's combo. The dialog
    // answer installed above is still in place and picks Anchors again.
    sublayer_from_pricebook::action_add_sublayer_from_pricebook(*win);
    EXPECT_EQ(item("Floor").subcomponents.back()["calculation_method"], "count");
    EXPECT_EQ(item("Floor").subcomponents.back()["name"], "Anchors");
    // One undo takes the added row away again, leaving Floor with Tiles only.
    state_controller::action_undo(*win);
    EXPECT_EQ(stored_names("Floor"), QStringList{"Tiles"});

    // An empty book refuses both.
    win->price_section().material_price_rules.clear();
    boxes.clear();
    menu_entry("Pricebook", "Add from pricebook");
    win->active_item_index.reset();
    sublayer_from_pricebook::action_add_sublayer_from_pricebook(*win);
    // The second call has neither a rule nor an item, and it reports the missing item, so that
    // check comes before the one for an empty book.
    EXPECT_EQ(boxes, (QStringList{"Add from pricebook: Pricebook is empty.",
                                  "Add from pricebook: Select an item first."}));
}

} // namespace
} // namespace kelvoran::ui
