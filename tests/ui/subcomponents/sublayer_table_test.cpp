// The active item's sub-component table on the real window, offscreen: the fill with its codes,
// tints and footprint combos, edits in the cells and through the code picker, "Add row", block
// moves and "Delete row", the "Edit sublayer" dialog, joins and separations, the import from a used
// item and the rows handed on from a Cut-out item; every edit undone through the window's Undo.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/standards/evs_utils.h"
#include "kelvoran/ui/subcomponents/sublayer_actions.h"
#include "kelvoran/ui/subcomponents/sublayer_edit_dialog.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_state.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kelvoran::ui {
namespace {

namespace table = sublayer_table_controller;

Json layer(const char* name, const char* cls = "", const char* method = "area")
{
    return Json{
        {"name", name},     {"unit", "m2"},   {"calculation_method", method}, {"parameters", Json::object()},
        {"evs_class", cls}, {"evs_code", ""}, {"footprint_mode", "all"}};
}

using kelvoran::testing::item_of;

QAction* menu_action(QPushButton* button, const char* text)
{
    for (QAction* action : button->menu()->findChildren<QAction*>()) {
        if (action->text() == QString::fromUtf8(text))
            return action;
    }
    return nullptr;
}

class SublayerTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosaves; };
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + ": " + text;
                                        });
        win->prompts.text = [this](QWidget*, const QString& title, const QString&, const QString& preset) {
            asked << title;
            const auto answer = text_answers.find(title);
            if (answer == text_answers.end())
                return std::optional<QString>(preset);
            return answer->second;
        };
        win->prompts.run_dialog = [this](QDialog& dialog) {
            return answer_dialog ? answer_dialog(dialog) : 0;
        };
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        win->takeoff_section().items = {
            item_of("Wall A", "Wall", {layer("Plokk 200 mm", "324"), layer("Krohv"), layer("Värv", "541")}),
            item_of("Floor", "Area"), item_of("Hole", "Cutout"),
            item_of("Wall B", "Wall", {layer("Tellis", "324")})};
        item_tree_controller::rebuild_items_list_sorted(*win);
    }

    int index_of(const char* name) const { return testing::item_index(win->takeoff_section().items, name); }
    Item& item(const char* name)
    {
        return win->takeoff_section().items[static_cast<std::size_t>(index_of(name))];
    }

    void activate(const char* name)
    {
        ASSERT_TRUE(tool_activation::activate_item_index(*win, index_of(name), true));
        win->_refresh_last_sublayers();
    }

    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = win->page_table->item(row, column);
        return item != nullptr ? item->text() : QStringLiteral("<none>");
    }
    QComboBox* combo(int row) const { return qobject_cast<QComboBox*>(win->page_table->cellWidget(row, 3)); }

    void select_rows(std::initializer_list<int> rows)
    {
        win->page_table->clearSelection();
        for (int row : rows)
            win->page_table->selectionModel()->select(win->page_table->model()->index(row, 0),
                                                      QItemSelectionModel::Select |
                                                          QItemSelectionModel::Rows);
    }

    QString last_undo_note() const
    {
        return win->history_section()._undo_stack.empty()
                   ? QString()
                   : json_to_qstring(member(win->history_section()._undo_stack.back().fields, "note"));
    }

    void undo()
    {
        state_controller::action_undo(*win);
        win->_refresh_last_sublayers();
    }

    kelvoran::testing::TempHome home;
    std::unique_ptr<KelvoranQt> win;
    int autosaves = 0;
    QStringList boxes;
    QStringList asked;
    std::map<QString, std::optional<QString>> text_answers;
    std::function<int(QDialog&)> answer_dialog;
};

TEST_F(SublayerTableTest, FillShowsCodesTintsGroupsAndFootprints)
{
    item("Wall A").subcomponents[2]["bundle_name"] = "Finish";
    item("Wall A").subcomponents[0]["footprint_mode"] = "masonry";
    activate("Wall A");
    QTableWidget* t = win->page_table;
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(t->horizontalHeaderItem(4)->text(), "Budget group");
    EXPECT_EQ(cell(0, 0), "324");
    EXPECT_EQ(cell(1, 0), "-");
    EXPECT_EQ(cell(1, 1), "Krohv");
    EXPECT_EQ(cell(0, 2), "area");
    EXPECT_EQ(combo(0)->currentText(), "Subtract masonry");
    EXPECT_EQ(combo(1)->currentText(), "Subtract all");
    // The same code, the same tint; no code, no tint; a budget group its own colour and tips.
    EXPECT_EQ(t->item(0, 1)->background().color().alpha(), 40);
    EXPECT_EQ(t->item(1, 1)->background().style(), Qt::NoBrush);
    EXPECT_EQ(cell(2, 4), "Finish");
    EXPECT_EQ(t->item(2, 4)->background().color(), QColor(58, 72, 88, 180));
    EXPECT_EQ(t->item(2, 1)->toolTip(), "Budget group: Finish");
    // Every button and entry of the table works.
    for (QPushButton* button : {win->btn_add_sublayer, win->btn_del_sublayer, win->btn_edit_sublayer})
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    for (const char* entry : {"Move row up", "Move row down"})
        EXPECT_TRUE(menu_action(win->btn_sub_move, entry)->isEnabled()) << entry;
    for (const char* entry : {"Join sublayers", "Separate sublayers"})
        EXPECT_TRUE(menu_action(win->btn_sub_more, entry)->isEnabled()) << entry;

    // Typing in the Calculation column stores nothing; the next fill shows the old text.
    t->item(0, 2)->setText(QStringLiteral("volume"));
    EXPECT_EQ(item("Wall A").subcomponents[0]["calculation_method"], "area");
    EXPECT_TRUE(win->history_section()._undo_stack.empty());
    win->_refresh_last_sublayers();
    EXPECT_EQ(cell(0, 2), "area");
}

TEST_F(SublayerTableTest, FootprintModeGoesToSameCodeRowsAndIsUndone)
{
    item("Wall A").subcomponents.push_back(layer("Tellis", "324"));
    item("Wall A").subcomponents.push_back(layer("Vooder"));
    activate("Wall A");
    combo(0)->setCurrentIndex(0); // Subtract none
    EXPECT_EQ(last_undo_note(), table::FOOTPRINT_UNDO);
    const auto& subs = item("Wall A").subcomponents;
    EXPECT_EQ(subs[0]["footprint_mode"], "none");
    EXPECT_EQ(subs[3]["footprint_mode"], "none");
    EXPECT_EQ(combo(3)->currentText(), "Subtract none");
    EXPECT_EQ(subs[1]["footprint_mode"], "all");
    // Rows without a code count as one code.
    combo(1)->setCurrentIndex(1);
    EXPECT_EQ(item("Wall A").subcomponents[4]["footprint_mode"], "masonry");
    EXPECT_EQ(item("Wall A").subcomponents[2]["footprint_mode"], "all");
    undo();
    undo();
    EXPECT_EQ(item("Wall A").subcomponents[0]["footprint_mode"], "all");
    EXPECT_EQ(combo(0)->currentText(), "Subtract all");
}

TEST_F(SublayerTableTest, CodeAndNameEditsInTheCellsAndThePickerAreUndone)
{
    activate("Wall A");
    // A code typed into the Krohv row: stored as class and code, the item's class follows.
    win->page_table->item(1, 0)->setText(QStringLiteral(" 516 "));
    EXPECT_EQ(item("Wall A").subcomponents[1]["evs_class"], "516");
    EXPECT_EQ(item("Wall A").subcomponents[1]["evs_code"], "516");
    EXPECT_EQ(last_undo_note(), table::CODE_EDIT_UNDO);
    EXPECT_EQ(item("Wall A").evs_class, "324");
    win->page_table->item(1, 1)->setText(QStringLiteral("Kips"));
    EXPECT_EQ(item("Wall A").subcomponents[1]["display_name"], "Kips");
    EXPECT_EQ(last_undo_note(), table::NAME_EDIT_UNDO);
    undo();
    EXPECT_EQ(item("Wall A").subcomponents[1]["name"], "Krohv");
    EXPECT_EQ(item("Wall A").subcomponents[1]["evs_class"], "516");
    undo();
    EXPECT_EQ(item("Wall A").subcomponents[1]["evs_class"], "");
    EXPECT_EQ(cell(1, 0), "-");

    // A double-click on a Code cell opens the picker instead of editing in place.
    QString picked;
    answer_dialog = [&picked](QDialog& dialog) {
        auto* picker = dynamic_cast<EvsPickDialog*>(&dialog);
        if (picker == nullptr || picker->group_combo()->count() < 2)
            return int(QDialog::Rejected);
        picker->group_combo()->setCurrentIndex(1);
        picked = picker->selected_code();
        return int(QDialog::Accepted);
    };
    // As a user does it: another row is current, then a double-click on this row's code.
    QTest::mouseClick(win->page_table->viewport(), Qt::LeftButton, {},
                      win->page_table->visualItemRect(win->page_table->item(0, 1)).center());
    const QRect code_cell = win->page_table->visualItemRect(win->page_table->item(1, 0));
    QTest::mouseClick(win->page_table->viewport(), Qt::LeftButton, {}, code_cell.center());
    QTest::mouseDClick(win->page_table->viewport(), Qt::LeftButton, {}, code_cell.center());
    ASSERT_FALSE(picked.isEmpty());
    EXPECT_EQ(item("Wall A").subcomponents[1]["evs_class"], to_json(picked));
    // No in-place editor was opened on the Code cell.
    EXPECT_TRUE(win->page_table->viewport()->findChildren<QLineEdit*>().isEmpty());
    EXPECT_EQ(last_undo_note(), table::CODE_EDIT_UNDO);

    // The context menu's one entry opens the same picker; cancelling changes nothing.
    answer_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    win->prompts.run_menu = [](QMenu& menu, const QPoint&) {
        EXPECT_EQ(menu.actions().size(), 1);
        return menu.actions().value(0);
    };
    const std::size_t steps = win->history_section()._undo_stack.size();
    Q_EMIT win->page_table->customContextMenuRequested(
        win->page_table->visualItemRect(win->page_table->item(0, 0)).center());
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    EXPECT_EQ(item("Wall A").subcomponents[0]["evs_class"], "324");
}

TEST_F(SublayerTableTest, AddRowsMoveBlocksDeleteAndUndo)
{
    activate("Wall A");
    win->btn_add_sublayer->click();
    win->btn_add_sublayer->click();
    ASSERT_EQ(item("Wall A").subcomponents.size(), 5u);
    EXPECT_EQ(item("Wall A").subcomponents[4]["calculation_method"], "area");
    EXPECT_EQ(last_undo_note(), table::ADD_ROW_UNDO);
    ASSERT_EQ(win->page_table->rowCount(), 5);
    // The item tree counts the rows.
    const QTreeWidgetItem* tree_row =
        item_tree_controller::tree_item_for_measurement_index(*win, index_of("Wall A"));
    ASSERT_NE(tree_row, nullptr);
    EXPECT_TRUE(tree_row->text(0).contains(QStringLiteral("(5 sub)"))) << tree_row->text(0).toStdString();

    // Rows 1 and 3 selected move down as the block 1 to 3; both new rows stay.
    select_rows({1, 3});
    menu_action(win->btn_sub_move, "Move row down")->trigger();
    const auto& subs = item("Wall A").subcomponents;
    ASSERT_EQ(subs.size(), 5u);
    EXPECT_EQ(subs[1]["name"], "");
    EXPECT_EQ(subs[2]["name"], "Krohv");
    EXPECT_EQ(subs[3]["name"], "Värv");
    EXPECT_EQ(subs[4]["name"], "");
    EXPECT_EQ(table::selected_rows(*win), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(last_undo_note(), table::MOVE_ROWS_UNDO);
    // At the edge nothing moves and nothing is pushed.
    const std::size_t steps = win->history_section()._undo_stack.size();
    menu_action(win->btn_sub_move, "Move row down")->trigger();
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);

    // Deleting rows 0 and 3 removes exactly those.
    select_rows({0, 3});
    win->btn_del_sublayer->click();
    ASSERT_EQ(item("Wall A").subcomponents.size(), 3u);
    EXPECT_EQ(item("Wall A").subcomponents[0]["name"], "");
    EXPECT_EQ(item("Wall A").subcomponents[1]["name"], "Krohv");
    EXPECT_EQ(last_undo_note(), table::DELETE_ROWS_UNDO);
    undo();
    EXPECT_EQ(item("Wall A").subcomponents.size(), 5u);
    undo();
    EXPECT_EQ(item("Wall A").subcomponents[1]["name"], "Krohv");
    EXPECT_EQ(win->page_table->rowCount(), 5);

    win->page_table->clearSelection();
    win->btn_del_sublayer->click();
    EXPECT_EQ(boxes.back(), "Delete row: Select at least one row to delete.");
}

TEST_F(SublayerTableTest, EditDialogWritesTheRowAndKeepsAnUnlistedMethod)
{
    item("Wall A").thickness = 0.25;
    item("Wall A").subcomponents[1]["calculation_method"] = "length*2";
    item("Wall A").subcomponents[1]["bundle_name"] = "G";
    item("Wall A").subcomponents[2]["bundle_name"] = "G";
    activate("Wall A");
    int shown = 0;
    answer_dialog = [&shown](QDialog& dialog) {
        auto* edit = dynamic_cast<EditSublayerDialog*>(&dialog);
        if (edit == nullptr)
            return int(QDialog::Rejected);
        ++shown;
        EXPECT_EQ(edit->cb_method->count(), 18);
        EXPECT_EQ(edit->cb_method->currentText(), "length*2");
        EXPECT_DOUBLE_EQ(edit->sp_thickness->value(), 0.25);
        EXPECT_EQ(edit->lbl_perimeter->text(), "0.00 m");
        edit->ed_name->setText(QStringLiteral(" Krohv 10 mm "));
        edit->chk_net_area->setChecked(true);
        edit->cb_formula_var->setCurrentText(QStringLiteral("wall_area"));
        edit->btn_formula_insert->click();
        EXPECT_EQ(edit->ed_formula->toPlainText(), "wall_area");
        return int(QDialog::Accepted);
    };
    select_rows({1});
    win->btn_edit_sublayer->click();
    ASSERT_EQ(shown, 1);
    const auto& subs = item("Wall A").subcomponents;
    EXPECT_EQ(subs[1]["name"], "Krohv 10 mm");
    EXPECT_EQ(subs[1]["calculation_method"], "length*2");
    EXPECT_DOUBLE_EQ(subs[1]["parameters"]["thickness"].get<double>(), 0.25);
    // Not custom: the formula typed is not stored.
    EXPECT_FALSE(subs[1].contains("custom_formula"));
    // The net-area switch reaches the other member of the group.
    EXPECT_EQ(subs[2]["use_net_area"], true);
    EXPECT_EQ(cell(1, 1), "Krohv 10 mm");
    EXPECT_EQ(last_undo_note(), sublayer_actions::EDIT_UNDO);
    undo();
    EXPECT_EQ(item("Wall A").subcomponents[1]["name"], "Krohv");
    EXPECT_FALSE(item("Wall A").subcomponents[2].contains("use_net_area"));

    // Cancel changes nothing and pushes nothing.
    answer_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    const std::size_t steps = win->history_section()._undo_stack.size();
    select_rows({0});
    win->btn_edit_sublayer->click();
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    win->page_table->clearSelection();
    win->btn_edit_sublayer->click();
    EXPECT_EQ(boxes.back(), "Edit sublayer: Select the sublayer row to edit.");
}

// The summary refresh refills the table, and with it the rows' records, whenever its timer fires,
// which a modal dialog's event loop lets it do while the user edits a row.
TEST_F(SublayerTableTest, EditDialogWritesItsRowWhenTheTableIsRefilledMeanwhile)
{
    activate("Wall A");
    int shown = 0;
    answer_dialog = [this, &shown](QDialog& dialog) {
        auto* edit = dynamic_cast<EditSublayerDialog*>(&dialog);
        if (edit == nullptr)
            return int(QDialog::Rejected);
        ++shown;
        win->_refresh_summaries_now();
        edit->ed_name->setText(QStringLiteral("Renamed while refilled"));
        return int(QDialog::Accepted);
    };
    select_rows({1});
    win->btn_edit_sublayer->click();
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(item("Wall A").subcomponents[1]["name"], "Renamed while refilled");
    EXPECT_EQ(cell(1, 1), "Renamed while refilled");
    EXPECT_EQ(last_undo_note(), sublayer_actions::EDIT_UNDO);
}

TEST_F(SublayerTableTest, JoinSeparateAndUndo)
{
    activate("Wall A");
    text_answers[QStringLiteral("Join layers")] = QStringLiteral("541");
    text_answers[QStringLiteral("Name joined layer")] = QString();
    select_rows({1, 2});
    menu_action(win->btn_sub_more, "Join sublayers")->trigger();
    const auto& subs = item("Wall A").subcomponents;
    EXPECT_EQ(subs[1]["bundle_name"], "Joined layer");
    EXPECT_EQ(subs[2]["bundle_parts"], Json({"Krohv", "Värv"}));
    EXPECT_EQ(subs[1]["evs_class"], "541");
    EXPECT_EQ(cell(1, 4), "Joined layer");
    EXPECT_EQ(last_undo_note(), sublayer_actions::JOIN_UNDO);
    // The item's class stays with its masonry layer.
    EXPECT_EQ(item("Wall A").evs_class, "324");

    // A cancelled code question ends the join.
    text_answers[QStringLiteral("Join layers")] = std::nullopt;
    const std::size_t steps = win->history_section()._undo_stack.size();
    select_rows({0});
    menu_action(win->btn_sub_more, "Join sublayers")->trigger();
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);

    menu_action(win->btn_sub_more, "Separate sublayers")->trigger();
    EXPECT_FALSE(item("Wall A").subcomponents[1].contains("bundle_name"));
    EXPECT_EQ(last_undo_note(), sublayer_actions::SEPARATE_UNDO);
    menu_action(win->btn_sub_more, "Separate sublayers")->trigger();
    EXPECT_EQ(boxes.back(), "Separate sublayers: No joined sublayers found to separate.");
    undo();
    EXPECT_EQ(item("Wall A").subcomponents[1]["bundle_name"], "Joined layer");
    undo();
    EXPECT_FALSE(item("Wall A").subcomponents[1].contains("bundle_name"));
    EXPECT_EQ(item("Wall A").subcomponents[1]["evs_class"], "");
}

TEST_F(SublayerTableTest, ImportFromASameNamedSecondDonorTakesItsOwnRows)
{
    Item twin = item_of("Wall B", "Wall", {layer("Betoon", "332"), layer("Vill")});
    win->takeoff_section().items.push_back(twin);
    item_tree_controller::rebuild_items_list_sorted(*win);
    activate("Floor");
    // The second "Wall B (Wall)" of the list, and its second row left unticked.
    QStringList entries;
    answer_dialog = [&entries](QDialog& dialog) {
        if (auto* choice = dynamic_cast<QInputDialog*>(&dialog)) {
            entries = choice->comboBoxItems();
            auto* combo = choice->findChild<QComboBox*>();
            combo->setCurrentIndex(static_cast<int>(entries.lastIndexOf(QStringLiteral("Wall B (Wall)"))));
            return int(QDialog::Accepted);
        }
        if (auto* pick = dynamic_cast<ImportSublayersDialog*>(&dialog)) {
            EXPECT_EQ(pick->list->item(0)->text(), "Betoon [332]");
            pick->list->item(1)->setCheckState(Qt::Unchecked);
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    };
    sublayer_actions::_action_import_sublayers_from_used(*win);
    ASSERT_EQ(entries.count(QStringLiteral("Wall B (Wall)")), 2);
    ASSERT_EQ(item("Floor").subcomponents.size(), 1u);
    EXPECT_EQ(item("Floor").subcomponents[0]["name"], "Betoon");
    EXPECT_EQ(last_undo_note(), sublayer_actions::IMPORT_UNDO);
    EXPECT_EQ(cell(0, 1), "Betoon");
    undo();
    EXPECT_TRUE(item("Floor").subcomponents.empty());
}

TEST_F(SublayerTableTest, StaleRowsActOnTheirOwnItemOrNone)
{
    // Rows stored for Wall B while no item is active, then the items re-sorted under them.
    const int wall_b = index_of("Wall B");
    table::set_table_records(*win,
                             sublayer_table::meta_for_item(win->takeoff_section().items[wall_b], wall_b));
    win->active_item_index.reset();
    win->_refresh_last_sublayers();
    ASSERT_EQ(win->page_table->rowCount(), 1);
    std::swap(win->takeoff_section().items[0],
              win->takeoff_section().items[static_cast<std::size_t>(wall_b)]);
    select_rows({0});
    win->btn_del_sublayer->click();
    EXPECT_TRUE(item("Wall B").subcomponents.empty());
    EXPECT_EQ(item("Wall A").subcomponents.size(), 3u);

    // Rows of an item that has gone are cleared, not given to whatever item has the index now.
    table::set_table_records(*win, sublayer_table::meta_for_item(item("Wall A"), index_of("Wall A")));
    win->takeoff_section().items.erase(win->takeoff_section().items.begin() + index_of("Wall A"));
    win->_refresh_last_sublayers();
    EXPECT_EQ(win->page_table->rowCount(), 0);
    EXPECT_TRUE(win->_last_added_sublayers_meta.empty());
}

TEST_F(SublayerTableTest, RowsOnACutoutGoToItsAreaItemOnceAndNoneIsLost)
{
    // The promotion stands in for the linked-area step: it records what it is given.
    std::vector<std::vector<Json>> handed;
    item_flow_seams(*win)._promote_cutout_to_area = [&handed](KelvoranQt& w, int index,
                                                              const std::vector<Json>& rows) {
        handed.push_back(rows);
        w.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents.clear();
    };
    win->_sublayer_ui->seams._linked_area_item_for_cutout = [this](KelvoranQt&, int) -> std::optional<int> {
        return index_of("Floor");
    };
    item("Floor").subcomponents = {layer("Screed")};
    // Rows that reached the Cut-out item (a project file, a price book pick): the fill shows none and
    // hands them on with the Area item's own, once.
    item("Hole").subcomponents = {layer("Parkett")};
    activate("Hole");
    EXPECT_EQ(win->page_table->rowCount(), 0);
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_EQ(handed[0].size(), 2u);
    EXPECT_EQ(handed[0][0]["name"], "Screed");
    EXPECT_EQ(handed[0][1]["name"], "Parkett");
    win->_refresh_last_sublayers();
    EXPECT_EQ(handed.size(), 1u);

    // "Add row" on the Cut-out item joins the Area item's rows.
    win->btn_add_sublayer->click();
    ASSERT_EQ(handed.size(), 2u);
    ASSERT_EQ(handed[1].size(), 2u);
    EXPECT_EQ(handed[1][1]["name"], "");

    // A promotion that fails leaves the rows on the Cut-out item.
    item_flow_seams(*win)._promote_cutout_to_area = [](KelvoranQt&, int, const std::vector<Json>&) {
        throw std::runtime_error("no area");
    };
    item("Hole").subcomponents = {layer("Parkett")};
    win->_refresh_last_sublayers();
    EXPECT_EQ(item("Hole").subcomponents.size(), 1u);

    // Without the promotion the rows stay where they are.
    item_flow_seams(*win)._promote_cutout_to_area = nullptr;
    item("Hole").subcomponents = {layer("Parkett")};
    win->_refresh_last_sublayers();
    EXPECT_EQ(item("Hole").subcomponents.size(), 1u);
    EXPECT_EQ(win->page_table->rowCount(), 0);
}

TEST_F(SublayerTableTest, TemplateRowsReplaceOrAppendAndOnlyAStoreSaysApplied)
{
    // The picker and the apply step stand in for their owners: the one records its title, the
    // other stores the rows unless the review is "cancelled".
    QStringList titles;
    win->_sublayer_ui->seams.pick_takeoff_template = [&titles](KelvoranQt&, const QString& type,
                                                               const QString& title) -> std::optional<Json> {
        titles << type + QStringLiteral(": ") + title;
        return Json{
            {"name", "Block wall"},
            {"subcomponents", Json::array({layer("Plokk 250 mm", "324"), "not a row", layer("Krohv")})}};
    };
    bool review_accepts = true;
    std::vector<Json> applied;
    win->_sublayer_ui->seams._apply_item_subcomponents =
        [&](KelvoranQt& w, int index, const std::vector<Json>& rows, const QString& source, bool) {
            EXPECT_EQ(source, "takeoff template");
            applied = rows;
            if (!review_accepts)
                return false;
            w.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents = rows;
            return true;
        };
    int choice = 1; // "Append"
    win->prompts.choose = [&choice, this](QWidget*, const ChoiceBox& box) {
        asked << box.title;
        EXPECT_EQ(box.text, "Wall A already has sublayers. How should the template be applied?");
        EXPECT_EQ(box.buttons.at(0).text, "Replace");
        EXPECT_EQ(box.buttons.at(1).text, "Append");
        return choice;
    };
    activate("Wall A");
    sublayer_actions::action_add_sublayers_from_takeoff_template(*win);
    EXPECT_EQ(titles.value(0), "Wall: Sublayers from template for Wall A");
    ASSERT_EQ(item("Wall A").subcomponents.size(), 5u);
    EXPECT_EQ(item("Wall A").subcomponents[0]["name"], "Plokk 200 mm");
    EXPECT_EQ(item("Wall A").subcomponents[3]["name"], "Plokk 250 mm");
    EXPECT_EQ(win->lbl_status->text(), "Applied 2 sublayer(s) from template: Block wall");

    // "Replace" gives the template's rows alone; a cancelled review stores nothing and says nothing.
    choice = 0;
    review_accepts = false;
    win->lbl_status->setText(QString());
    sublayer_actions::action_add_sublayers_from_takeoff_template(*win);
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(item("Wall A").subcomponents.size(), 5u);
    EXPECT_FALSE(win->lbl_status->text().startsWith(QStringLiteral("Applied")));

    // Cancel on the question ends it before the apply step.
    choice = 2;
    applied.clear();
    sublayer_actions::action_add_sublayers_from_takeoff_template(*win);
    EXPECT_TRUE(applied.empty());
}

} // namespace
} // namespace kelvoran::ui
