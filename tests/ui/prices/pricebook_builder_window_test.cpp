// "Build from pricebook" on the real window, offscreen: the active item's sub-components rebuilt in
// the builder dialog, the footprint sum as the item's thickness, one undo step, and the boxes
// shown without an item or without rules.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/prices/pricebook_builder.h"
#include "kelvoran/ui/prices/pricebook_builder_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

// Runs the build action on a real window and checks what it leaves in the active item, the layer
// table and the undo stack. The fixture fills the window with two items and three rules, and
// replaces its prompts so that message boxes are recorded and the builder is handed to in_dialog
// instead of waiting for a user. A test activates an item, sets in_dialog to the clicks it wants,
// and then starts the action. The action has finished when that call returns, so the checks follow
// directly.
Json layer(const char* name, const char* cls, double thickness)
{
    return Json{{"name", name},
                {"unit", "m2"},
                {"calculation_method", "area"},
                {"parameters", Json{{"thickness", thickness}}},
                {"evs_class", cls},
                {"evs_code", ""},
                {"footprint_mode", "all"}};
}

Item item_of(const char* name, const char* type, std::vector<Json> subs)
{
    Item item = testing::item_of(name, type);
    // 0.5 m matches no sum of the layers used here (Wall A has 0.37 m, Floor 0.085 m), so a kept
    // thickness can be told from a computed one.
    item.thickness = 0.5;
    item.footprint_thickness = 0.5;
    item.subcomponents = std::move(subs);
    return item;
}

// The leading :: is needed: inside kelvoran the plain name testing finds kelvoran::testing, the
// project's helpers, and not GoogleTest's namespace.
class BuildFromPricebookWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        // Autosave is replaced by an empty function, so that it does not run in the middle of a
        // test.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + ": " + text;
                                        });
        // Stands in for running the dialog modally. The returned code is what the action sees as
        // the user's answer.
        win->prompts.run_dialog = [this](QDialog& dialog) {
            auto* builder = dynamic_cast<BuildFromPricebookDialog*>(&dialog);
            // Another kind of dialog, or a builder when the test has set no in_dialog, counts as
            // cancelled and does not raise dialogs.
            if (builder == nullptr || !in_dialog)
                return static_cast<int>(QDialog::Rejected);
            ++dialogs;
            // Title and tool are read before in_dialog runs, so they show the state the dialog
            // opened with.
            seen_title = builder->windowTitle();
            seen_tool = builder->cbo_tool->currentText();
            in_dialog(*builder);
            // The result comes from the button clicked in in_dialog. If none closes the dialog it
            // is still 0, which equals Rejected.
            return builder->result();
        };
        win->show();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        win->takeoff_section().items = {
            item_of("Wall A", "Wall",
                    {layer("Tellis", "324", 0.25), layer("Soojustus", "", 0.1), layer("Krohv", "", 0.02)}),
            item_of("Floor", "Area", {layer("Betoon", "", 0.08), layer("Pahtel", "", 0.005)})};
        // "wall" and "Wall" are both used on purpose of the filter: the two rules must show
        // together for the item type Wall, while Parkett belongs to Area.
        win->price_section().material_price_rules = {
            Json{{"match", "Kipsplaat"},
                 {"unit", "m2"},
                 {"code", "K5"},
                 {"type", "wall"},
                 {"formula", "area*2"}},
            Json{{"match", "Karkass"}, {"unit", "m"}, {"type", "Wall"}, {"parameters", Json{{"step", 0.6}}}},
            Json{{"match", "Parkett"}, {"unit", "m2"}, {"type", "Area"}}};
        // The items were written straight into the section, so the tree has to be rebuilt to show
        // them.
        item_tree_controller::rebuild_items_list_sorted(*win);
    }

    int index_of(const char* name) const { return testing::item_index(win->takeoff_section().items, name); }
    Item& item(const char* name)
    {
        // The reference points into the items vector and may not outlive a change to it, so the
        // tests fetch the item again after an undo.
        return win->takeoff_section().items[static_cast<std::size_t>(index_of(name))];
    }

    void activate(const char* name)
    {
        // ASSERT_TRUE leaves only this helper when it fails; the calling test still goes on.
        ASSERT_TRUE(tool_activation::activate_item_index(*win, index_of(name), true));
        win->_refresh_last_sublayers();
    }

    QString last_undo_note() const
    {
        // An empty stack gives an empty string, so a missing undo step fails the comparison
        // instead of reading back() of an empty container.
        return win->history_section()._undo_stack.empty()
                   ? QString()
                   : json_to_qstring(member(win->history_section()._undo_stack.back().fields, "note"));
    }

    // Adds the shown rule named match to the layers.
    static void add_rule(BuildFromPricebookDialog& dialog, const char* match)
    {
        // Only rows that pass the current filter are searched. A rule that is filtered out is
        // reported as a failure, and the test continues.
        for (int row = 0; row < dialog.table_rules->rowCount(); ++row) {
            if (dialog.table_rules->item(row, 1)->text() == QString::fromUtf8(match)) {
                dialog.table_rules->setCurrentCell(row, 1);
                dialog.btn_add->click();
                return;
            }
        }
        ADD_FAILURE() << "rule not shown: " << match;
    }

    static QCheckBox* fp_box(BuildFromPricebookDialog& dialog, int row)
    {
        return dialog.table_layers->cellWidget(row, 0)->findChild<QCheckBox*>();
    }

    static void pick_method(BuildFromPricebookDialog& dialog, int row, const char* method)
    {
        auto* combo = qobject_cast<QComboBox*>(dialog.table_layers->cellWidget(row, 4));
        ASSERT_NE(combo, nullptr);
        const int at = combo->findText(QString::fromUtf8(method));
        // findText gives -1 for a method the combo does not offer; stopping here keeps that from
        // clearing the selection.
        ASSERT_GE(at, 0) << method;
        combo->setCurrentIndex(at);
        // setCurrentIndex does not emit activated, so the signal is sent by hand as a user's
        // choice would.
        Q_EMIT combo->activated(at);
    }

    QPushButton* build_button() const
    {
        return win->findChild<QPushButton*>(QStringLiteral("btn_build_from_pricebook"));
    }

    // Declared before win and therefore destroyed after it, so the temporary home outlasts the
    // window.
    kelvoran::testing::TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QStringList boxes;
    std::function<void(BuildFromPricebookDialog&)> in_dialog;
    int dialogs = 0;
    QString seen_title;
    QString seen_tool;
};

TEST_F(BuildFromPricebookWindow, RebuildsTheActiveItemWithFootprintUntickedInOneUndoStep)
{
    activate("Wall A");
    ASSERT_NE(build_button(), nullptr);
    ASSERT_TRUE(build_button()->isEnabled());
    in_dialog = [](BuildFromPricebookDialog& dialog) {
        ASSERT_EQ(dialog.table_layers->rowCount(), 3);
        fp_box(dialog, 1)->setChecked(false); // the insulation stays out of the footprint
        // Added layers go to the end in the order of the clicks: after the three existing ones,
        // Karkass gets index 3 and Kipsplaat index 4.
        add_rule(dialog, "Karkass");
        add_rule(dialog, "Kipsplaat");
        dialog.btn_apply->click();
    };
    build_button()->click();
    ASSERT_EQ(dialogs, 1);
    EXPECT_EQ(seen_title, "Build from pricebook");
    EXPECT_EQ(seen_tool, "Wall") << "the item's type preselects the tool filter";

    const Item& wall = item("Wall A");
    ASSERT_EQ(wall.subcomponents.size(), 5u);
    EXPECT_EQ(json_string(wall.subcomponents[1], "name"), "Soojustus") << "an unticked layer is still kept";
    for (const Json& row : wall.subcomponents)
        EXPECT_FALSE(row.contains("_fp_include")) << row.dump();
    EXPECT_EQ(json_string(wall.subcomponents[3], "calculation_method"), "length / step");
    EXPECT_EQ(json_string(wall.subcomponents[4], "calculation_method"), "custom");
    EXPECT_EQ(json_string(wall.subcomponents[4], "custom_formula"), "area*2");
    // 250 + 20 mm counted; the Wall's thickness then follows its masonry layer.
    EXPECT_NEAR(wall.footprint_thickness, 0.27, 1e-9);
    // The two added rules have no thickness and do not change the sum. Thickness and footprint
    // part here: 0.25 is the layer with class "324" alone, while 0.27 also counts the plaster.
    EXPECT_NEAR(wall.thickness, 0.25, 1e-9);
    EXPECT_EQ(win->page_table->rowCount(), 5);
    EXPECT_EQ(last_undo_note(), pricebook_builder::BUILD_UNDO);

    // A single undo must bring back both the three layers and the old footprint of 0.5, which
    // shows they were stored as one step.
    state_controller::action_undo(*win);
    EXPECT_EQ(item("Wall A").subcomponents.size(), 3u);
    EXPECT_DOUBLE_EQ(item("Wall A").footprint_thickness, 0.5);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(BuildFromPricebookWindow, ThicknessFollowsTheFootprintSumOnlyWhenAboveZero)
{
    struct Case
    {
        const char* untick;
        double thickness;
    };
    // Both Floor layers unticked leave a sum of 0: the item keeps its thickness.
    for (const Case& c : {Case{"one", 0.08}, Case{"both", 0.5}}) {
        SCOPED_TRACE(c.untick);
        // The first pass leaves 0.08 in the item, so both values are set back to 0.5 before the
        // next one.
        item("Floor").thickness = 0.5;
        item("Floor").footprint_thickness = 0.5;
        activate("Floor");
        const bool both = QByteArray(c.untick) == "both";
        in_dialog = [both](BuildFromPricebookDialog& dialog) {
            // Without the 0.005 layer the sum is 0.08; with the other one unticked too it is 0 and
            // the 0.5 stays.
            fp_box(dialog, 1)->setChecked(false);
            if (both)
                fp_box(dialog, 0)->setChecked(false);
            dialog.btn_replace->click();
        };
        pricebook_builder::action_build_from_pricebook(*win);
        EXPECT_NEAR(item("Floor").thickness, c.thickness, 1e-9);
        EXPECT_NEAR(item("Floor").footprint_thickness, c.thickness, 1e-9);
        EXPECT_EQ(item("Floor").subcomponents.size(), 2u);
    }
}

TEST_F(BuildFromPricebookWindow, AnotherMethodThanCustomDropsEveryFormula)
{
    item("Wall A").subcomponents[2]["calculation_method"] = "custom";
    item("Wall A").subcomponents[2]["custom_formula"] = "area*1.1";
    item("Wall A").subcomponents[2]["formula"] = "area*1.1";
    // The formula is put in all three places before the item is activated, so the dialog opens
    // with a layer that already has them.
    item("Wall A").subcomponents[2]["parameters"]["formula"] = "area*1.1";
    activate("Wall A");
    in_dialog = [](BuildFromPricebookDialog& dialog) {
        add_rule(dialog, "Kipsplaat");
        // Row 2 is the stored custom layer and row 3 the rule just added, which is custom through
        // its "area*2". Formulas from both sources must go.
        pick_method(dialog, 2, "area");
        pick_method(dialog, 3, "volume");
        dialog.btn_apply->click();
    };
    pricebook_builder::action_build_from_pricebook(*win);
    const auto& subs = item("Wall A").subcomponents;
    ASSERT_EQ(subs.size(), 4u);
    EXPECT_EQ(json_string(subs[2], "calculation_method"), "area");
    EXPECT_EQ(json_string(subs[3], "calculation_method"), "volume");
    for (const Json& row : {subs[2], subs[3]}) {
        EXPECT_FALSE(row.contains("custom_formula")) << row.dump();
        EXPECT_FALSE(row.contains("formula")) << row.dump();
        EXPECT_FALSE(member(row, "parameters").contains("formula")) << row.dump();
    }
    // The row reads as "area" in the table, not as a custom row.
    EXPECT_EQ(win->page_table->item(2, 2)->text(), "area");
}

TEST_F(BuildFromPricebookWindow, CancelAndMissingItemOrRulesChangeNothing)
{
    // A copy, not a reference, so that it keeps the old layers whatever the action does to the
    // item.
    const std::vector<Json> before = item("Wall A").subcomponents;
    // No item has been activated yet, so this call ends in the "Select an item first." box.
    pricebook_builder::action_build_from_pricebook(*win);
    activate("Wall A");
    in_dialog = [](BuildFromPricebookDialog& dialog) {
        // Clear empties the dialog's own layers; the cancel that follows must keep this from
        // reaching the item.
        dialog.btn_clear->click();
        dialog.btn_cancel->click();
    };
    pricebook_builder::action_build_from_pricebook(*win);
    // Wall A is still active, so this time the empty price book is what stops the action.
    win->price_section().material_price_rules.clear();
    pricebook_builder::action_build_from_pricebook(*win);

    // Just the middle call opened the builder. The other two ended in their message box before it,
    // and cancelling added no box.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(item("Wall A").subcomponents, before);
    EXPECT_TRUE(win->history_section()._undo_stack.empty());
    EXPECT_EQ(boxes, (QStringList{"Build from pricebook: Select an item first.",
                                  "Build from pricebook: Pricebook is empty."}));
}

} // namespace
} // namespace kelvoran::ui
