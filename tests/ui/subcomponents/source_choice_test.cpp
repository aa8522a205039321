// The "Add sublayers" source choice in the real window, offscreen, through its box: every way it
// offers, "Add from used items" copying a donor's rows into the item the choice was opened for
// (the armed item stays armed), and "Build from pricebook" rebuilding the active item.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/prices/pricebook_builder.h"
#include "kelvoran/ui/prices/pricebook_builder_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_actions.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;
using kelvoran::testing::sub;

// Drives the source choice from the button to the stored rows. A test sets answer, plus donor or
// in_builder for the follow-up dialog, and then calls open_choice_for; the hooks answer each box
// and dialog while the click is still running.
class SourceChoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        // The answer is the button of that text.
        win->prompts.choose = [this](QWidget*, const ChoiceBox& box) {
            // Cleared for each box, so the list describes the latest choice only.
            offered.clear();
            for (const ChoiceBox::Button& button : box.buttons)
                offered << button.text;
            // The position in the list is the button's index in the box; a text that matches no
            // button gives -1.
            return static_cast<int>(offered.indexOf(answer));
        };
        win->prompts.run_dialog = [this](QDialog& dialog) {
            if (auto* builder = dynamic_cast<BuildFromPricebookDialog*>(&dialog)) {
                // Recorded before deciding, so the tool is known even when the builder is
                // cancelled.
                builder_tool = builder->cbo_tool->currentText();
                if (!in_builder)
                    return int(QDialog::Rejected);
                in_builder(*builder);
                // The script has to close the dialog through its own buttons, because the result
                // it leaves is what the caller sees.
                return builder->result();
            }
            if (auto* source = qobject_cast<QInputDialog*>(&dialog)) {
                // The donor entry of that text.
                auto* combo = source->findChild<QComboBox*>();
                // An unknown donor cancels the dialog instead of accepting whichever entry happens
                // to be current.
                if (combo == nullptr || combo->findText(donor) < 0)
                    return int(QDialog::Rejected);
                combo->setCurrentIndex(combo->findText(donor));
                return int(QDialog::Accepted);
            }
            // The import dialog is accepted as it opens, so its initial selection determines which
            // rows are copied.
            if (dynamic_cast<ImportSublayersDialog*>(&dialog) != nullptr)
                return int(QDialog::Accepted);
            return int(QDialog::Rejected);
        };
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        // Two rows against one, all with different names, so that copying, replacing and appending
        // can be told apart.
        win->takeoff_section().items = {item_of("Wall A", "Wall", {sub("Tellis"), sub("Krohv")}),
                                        item_of("Floor", "Area", {sub("Betoon")})};
        win->price_section().material_price_rules = {
            Json{{"match", "Parkett"}, {"unit", "m2"}, {"type", "Area"}}};
        // Has to follow the assignment above, because the tree's rows are set up from the item
        // list.
        item_tree_controller::rebuild_items_list_sorted(*win);
    }
    void TearDown() override { win.reset(); }

    int index_of(const char* name) const { return testing::item_index(win->takeoff_section().items, name); }
    const Item& item(const char* name) const
    {
        // A missing name gives a negative index, which becomes a huge one after the cast, and at()
        // then throws instead of reading outside the list.
        return win->takeoff_section().items.at(static_cast<std::size_t>(index_of(name)));
    }

    // The choice opened for the tree's current item, with another item armed for measuring.
    void open_choice_for(const char* current, const char* armed)
    {
        // Arming comes first and the current row is changed afterwards, since the two must be able
        // to differ. A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(tool_activation::activate_item_index(*win, index_of(armed), true));
        {
            // Without the blocker, making the row current could activate that item and lose the
            // difference between current and armed.
            const QSignalBlocker quiet(win->items_list);
            item_tree_controller::set_current_measurement_item_index(*win, index_of(current));
        }
        auto* button = win->findChild<QPushButton*>(QStringLiteral("btn_add_sublayers_source"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->click();
    }

    // Reads the note of the newest undo entry, which identifies the action that made the last
    // change.
    QString last_undo_note() const
    {
        return win->history_section()._undo_stack.empty()
                   ? QString()
                   : json_to_qstring(member(win->history_section()._undo_stack.back().fields, "note"));
    }

    std::unique_ptr<KelvoranQt> win;
    QStringList boxes;
    QStringList offered;
    QString answer;
    // Must equal the entry text in full, name and type together, as in "Wall A (Wall)".
    QString donor;
    QString builder_tool;
    // Runs while the builder is open; unset means that the builder is cancelled.
    std::function<void(BuildFromPricebookDialog&)> in_builder;
};

TEST_F(SourceChoiceTest, OffersEveryWayAndCancelSaysSo)
{
    answer = QString();
    open_choice_for("Wall A", "Wall A");
    EXPECT_EQ(offered, (QStringList{QStringLiteral("From PDF region"), QStringLiteral("Paste text"),
                                    QStringLiteral("Compare (PDF region)"), QStringLiteral("Compare (text)"),
                                    QStringLiteral("Add from used items"),
                                    QStringLiteral("Build from pricebook"), QString()}));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Subcomponents: cancelled."));
    // Cancelling must not leave an empty undo step behind.
    EXPECT_TRUE(win->history_section()._undo_stack.empty());
}

TEST_F(SourceChoiceTest, AddFromUsedItemsCopiesIntoTheChosenItemAndKeepsTheArmedOne)
{
    answer = QStringLiteral("Add from used items");
    donor = QStringLiteral("Wall A (Wall)");
    open_choice_for("Floor", "Wall A");

    // Floor had one row and now has the donor's two. Appending would have given three, so the copy
    // replaces the rows.
    ASSERT_EQ(item("Floor").subcomponents.size(), 2u);
    EXPECT_EQ(item("Floor").subcomponents[0]["name"], "Tellis");
    EXPECT_EQ(item("Floor").subcomponents[1]["name"], "Krohv");
    // The donor keeps its own rows.
    EXPECT_EQ(item("Wall A").subcomponents.size(), 2u);
    EXPECT_EQ(win->active_item_index, index_of("Wall A"));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Sublayers copied: Wall A -> Floor"));
    EXPECT_EQ(last_undo_note(), QLatin1String(sublayer_actions::IMPORT_UNDO));

    // One undo restores the replaced row, so the whole import is a single step.
    state_controller::action_undo(*win);
    ASSERT_EQ(item("Floor").subcomponents.size(), 1u);
    EXPECT_EQ(item("Floor").subcomponents[0]["name"], "Betoon");
}

TEST_F(SourceChoiceTest, BuildFromPricebookRebuildsTheActiveItem)
{
    answer = QStringLiteral("Build from pricebook");
    in_builder = [](BuildFromPricebookDialog& dialog) {
        // A failed assertion here leaves only the lambda, before anything is added or applied.
        ASSERT_EQ(dialog.table_rules->rowCount(), 1);
        // The rule's row has to be current before it is added, and applying comes last because it
        // takes the rows gathered so far.
        dialog.table_rules->setCurrentCell(0, 1);
        dialog.btn_add->click();
        dialog.btn_apply->click();
    };
    // Opened for Wall A while Floor is armed: the builder works on Floor.
    open_choice_for("Wall A", "Floor");

    // Area is Floor's type; Wall here would mean that the builder had followed the tree's current
    // row.
    EXPECT_EQ(builder_tool, QStringLiteral("Area"));
    // Unlike the import, the builder keeps the existing row: Betoon stays first and Parkett is
    // added, 1 + 1 = 2.
    ASSERT_EQ(item("Floor").subcomponents.size(), 2u);
    EXPECT_EQ(item("Floor").subcomponents[0]["name"], "Betoon");
    EXPECT_EQ(item("Floor").subcomponents[1]["name"], "Parkett");
    EXPECT_EQ(item("Wall A").subcomponents.size(), 2u);
    EXPECT_EQ(last_undo_note(), QLatin1String(pricebook_builder::BUILD_UNDO));

    // Without rules the builder says so and nothing changes.
    win->price_section().material_price_rules.clear();
    open_choice_for("Wall A", "Floor");
    EXPECT_EQ(boxes.back(), QStringLiteral("Build from pricebook: Pricebook is empty."));
    // The two rows are those left by the first build, so the refused second attempt added nothing.
    EXPECT_EQ(item("Floor").subcomponents.size(), 2u);
}

} // namespace
} // namespace kelvoran::ui
