// The Earthworks panel's row buttons in the real window offscreen: "Set code" with free text and a
// double click on the code column, "Edit item" through the item dialog, and "Item tool". The code
// and item changes are undo steps of their own: Undo takes back that change and nothing before it.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/earthworks/earthwork_item_actions.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "ui/earthworks/earthwork_window.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

namespace kelvoran {
namespace {

using ui::KelvoranQt;
namespace actions = ui::earthwork_item_actions;

class EarthworkItemActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = testing::earthworks_window(boxes, page);
        ASSERT_NE(win, nullptr);
        // The code picker is closed without a choice, so the free-text question follows.
        win->prompts.run_dialog = [this](QDialog& dialog) {
            if (dialog.objectName() == QLatin1String("earthwork_item_dialog") && dialog_answer)
                return dialog_answer(dialog);
            return static_cast<int>(QDialog::Rejected);
        };
        win->prompts.text = [this](QWidget*, const QString&, const QString&, const QString&) {
            return typed;
        };
    }

    EarthworkMeasurement pit(int id, double x_m) const
    {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("excavation");
        e.name = QStringLiteral("Pit %1").arg(id);
        e.pdf_path = page.key;
        e.points = testing::pit_points(x_m, page.px_per_m);
        e.depth = 2.0;
        e.evs_class = QStringLiteral("OLD");
        e.evs_code = QStringLiteral("OLD");
        return e;
    }

    EarthworkMeasurement mark(int id) const
    {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("existing_level");
        e.name = QStringLiteral("Existing level");
        e.pdf_path = page.key;
        e.points = {{1, 1}};
        e.existing_level = 10.0;
        return e;
    }

    // The row chosen in the table, the tree's current row let go so that the table's counts.
    void choose_row(int row)
    {
        win->earth_items_list->setCurrentItem(nullptr);
        win->earth_table->clearSelection();
        win->earth_table->selectRow(row);
        win->earth_table->setCurrentCell(row, 0);
    }

    QPushButton* button(const char* text) const
    {
        for (QPushButton* b : win->tab_earthworks->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String(text))
                return b;
        }
        return nullptr;
    }

    const EarthworkMeasurement* by_id(int id) const
    {
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks) {
            if (e.id == id)
                return &e;
        }
        return nullptr;
    }

    QString last_note() const
    {
        return QString::fromStdString(
            win->history_section()._undo_stack.back().fields.value("note", std::string()));
    }

    QString status() const { return win->lbl_status->text(); }

    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    testing::ScaledPage page;
    std::optional<QString> typed;
    std::function<int(QDialog&)> dialog_answer;
};

TEST_F(EarthworkItemActions, SetCodeTakesFreeTextAsOneUndoStep)
{
    testing::put_earthworks(*win, {pit(1, 0), pit(2, 6), pit(3, 12)});
    // An earlier change with its own undo step: the third pit deleted.
    choose_row(2);
    QPushButton* del = button("Delete selected");
    ASSERT_NE(del, nullptr);
    del->click();
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 2u);

    QPushButton* set_code = button("Set code");
    ASSERT_NE(set_code, nullptr);
    ASSERT_TRUE(set_code->isEnabled());
    choose_row(1);
    const QString long_code = QString(500, QLatin1Char('x'));
    typed = QStringLiteral("  ") + long_code + QStringLiteral(" ");
    const std::size_t steps = win->history_section()._undo_stack.size();
    set_code->click();
    ASSERT_NE(by_id(2), nullptr);
    EXPECT_EQ(by_id(2)->evs_class, long_code);
    EXPECT_EQ(by_id(2)->evs_code, long_code);
    EXPECT_EQ(by_id(1)->evs_class, QStringLiteral("OLD"));
    EXPECT_EQ(win->earth_code_edit->text(), long_code);
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_note(), QString::fromLatin1(actions::kSetCodeUndo));

    // Undo takes back the code alone; the deleted pit stays deleted.
    ui::state_controller::action_undo(*win);
    ASSERT_NE(by_id(2), nullptr);
    EXPECT_EQ(by_id(2)->evs_class, QStringLiteral("OLD"));
    EXPECT_EQ(by_id(3), nullptr);

    // Cancelling the text changes nothing and takes no step.
    typed.reset();
    choose_row(0);
    const std::size_t now = win->history_section()._undo_stack.size();
    set_code->click();
    EXPECT_EQ(by_id(1)->evs_class, QStringLiteral("OLD"));
    EXPECT_EQ(win->history_section()._undo_stack.size(), now);

    // A double click on the first column picks the code of its row; other columns do not. (The
    // table stays hidden behind the tree, so its signal stands in for the mouse.)
    typed = QStringLiteral("31-1");
    choose_row(0);
    Q_EMIT win->earth_table->cellDoubleClicked(0, 0);
    EXPECT_EQ(by_id(1)->evs_class, QStringLiteral("31-1"));
    typed = QStringLiteral("other");
    Q_EMIT win->earth_table->cellDoubleClicked(0, 1);
    EXPECT_EQ(by_id(1)->evs_class, QStringLiteral("31-1"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkItemActions, EditItemWritesTheDialogAndUndoRestoresIt)
{
    testing::put_earthworks(*win, {pit(1, 0), pit(2, 6)});
    QPushButton* edit = button("Edit item");
    ASSERT_NE(edit, nullptr);
    win->earth_table->clearSelection();
    win->earth_table->setCurrentCell(-1, -1);
    edit->click();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Edit item: Select an earthwork item first.")});
    boxes.clear();

    choose_row(1);
    QString title;
    dialog_answer = [&title](QDialog& dialog) {
        title = dialog.windowTitle();
        dialog.findChild<QLineEdit*>(QStringLiteral("earthwork_dialog_name"))
            ->setText(QStringLiteral("Pit B"));
        return static_cast<int>(QDialog::Accepted);
    };
    const double volume = by_id(2)->value;
    const std::size_t steps = win->history_section()._undo_stack.size();
    edit->click();
    EXPECT_EQ(title, QStringLiteral("Edit Excavation item"));
    EXPECT_EQ(by_id(2)->name, QStringLiteral("Pit B"));
    EXPECT_NEAR(by_id(2)->value, volume, 1e-9);
    EXPECT_EQ(status(), QStringLiteral("Earthwork item updated: Pit B"));
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_note(), QString::fromLatin1(actions::kEditItemUndo));

    ui::state_controller::action_undo(*win);
    ASSERT_NE(by_id(2), nullptr);
    EXPECT_EQ(by_id(2)->name, QStringLiteral("Pit 2"));
    EXPECT_EQ(by_id(1)->name, QStringLiteral("Pit 1"));

    // A cancelled dialog takes no step.
    dialog_answer = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
    choose_row(0);
    const std::size_t now = win->history_section()._undo_stack.size();
    edit->click();
    EXPECT_EQ(win->history_section()._undo_stack.size(), now);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkItemActions, ItemToolOpensTheTakeoffTypesTabAndRefusesHeightMarks)
{
    testing::put_earthworks(*win, {mark(1), pit(2, 6)});
    QPushButton* tool = button("Item tool");
    ASSERT_NE(tool, nullptr);
    choose_row(0);
    tool->click();
    EXPECT_EQ(boxes, QStringList{QStringLiteral(
                         "Item tool: Elevation points are calculation inputs and do not have sublayers.")});
    EXPECT_EQ(win->tabs->currentWidget(), win->tab_measure);
    boxes.clear();

    choose_row(1);
    tool->click();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(win->tabs->currentWidget(), win->tab_constructions);
    EXPECT_EQ(status(), QStringLiteral("Item tool: Pit 2"));
    EXPECT_EQ(win->_construction->_construction_edit_mode, QStringLiteral("earthwork"));
    EXPECT_EQ(win->_construction->_construction_active_earthwork_index, 1);
}

} // namespace
} // namespace kelvoran
