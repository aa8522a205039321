// The build-from-price-book dialog: rules filtered and added as layers, layer edits, the footprint
// sum, and what the caller gets back.

#include "kelvoran/prices/pricebook_layers.h"
#include "kelvoran/ui/prices/pricebook_builder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace kelvoran::ui {
namespace {

// Drives the builder dialog through its own widgets, without exec, and reads the rule table, the
// working layers and the footprint label after the steps. A rule goes from the filtered table
// through the add button into layers, is edited through the cell widgets there, and is read back
// from result_layers once apply or replace is clicked. The helpers build fresh values on every
// call, so a result can be compared with a new copy of the input. The last test needs no dialog
// and checks the method names alone.
PriceRules book()
{
    // The rules differ in what the tests need: Stud has a step and no formula, Screed has a
    // formula, and Board has a tool but no type.
    return {Json{{"match", "Stud"},
                 {"unit", "m"},
                 {"code", "K1"},
                 {"category", "Frame"},
                 {"type", "wall"},
                 {"parameters", Json{{"step", 0.6}}}},
            Json{{"match", "Screed"},
                 {"unit", "m2"},
                 {"category", "Floor"},
                 {"type", "Area"},
                 {"formula", "area*2"}},
            Json{{"match", "Board"},
                 {"unit", "m2"},
                 {"code", "K2"},
                 {"category", "Frame"},
                 {"tool", "Panel"},
                 {"parameters", Json{{"thickness", 0.0125}}}}};
}

std::vector<Json> build_up()
{
    // The thickness sits on the layer itself in Brick and under parameters in Plaster. Both places
    // count: 0.2 m + 0.1 m gives the 300.0 mm expected below.
    return {Json{{"name", "Brick"}, {"thickness", 0.2}, {"calculation_method", "wall area"}},
            Json{{"name", "Plaster"}, {"parameters", Json{{"thickness", 0.1}}}}};
}

QCheckBox* box_at(QTableWidget* table, int row, int column)
{
    // The check box is a child of the cell's widget, not the widget itself, so it has to be
    // searched for. The cell must have a widget, since the pointer is not checked.
    return table->cellWidget(row, column)->findChild<QCheckBox*>();
}

TEST(BuildFromPricebook, OpensAcceptsAndSumsTheFootprint)
{
    BuildFromPricebookDialog empty(nullptr, {}, book());
    EXPECT_EQ(empty.windowTitle(), "Build from pricebook");
    EXPECT_EQ(empty.table_layers->rowCount(), 0);
    EXPECT_EQ(empty.lbl_fp_sum->text(), "Footprint thickness sum: 0.0 mm");

    BuildFromPricebookDialog dialog(nullptr, build_up(), book(), "Build from pricebook", "Wall");
    EXPECT_EQ(dialog.cbo_tool->currentText(), "wall")
        << "the item's type picks the tool without regard to case";
    // Under "wall" Stud alone is left: Screed has the type Area, and Board has no type and the
    // tool Panel.
    ASSERT_EQ(dialog.table_rules->rowCount(), 1);
    EXPECT_EQ(dialog.table_rules->item(0, 1)->text(), "Stud");
    // A rule without a type is filtered by its tool.
    dialog.cbo_tool->setCurrentIndex(dialog.cbo_tool->findText("Panel"));
    ASSERT_EQ(dialog.table_rules->rowCount(), 1);
    EXPECT_EQ(dialog.table_rules->item(0, 1)->text(), "Board");
    EXPECT_EQ(dialog.table_rules->item(0, 4)->text(), "") << "the Type column shows the rule's type only";
    EXPECT_EQ(dialog.lbl_fp_sum->text(), "Footprint thickness sum: 300.0 mm");
    // A method outside the eight shows as "area" and is kept.
    auto* method = qobject_cast<QComboBox*>(dialog.table_layers->cellWidget(0, 4));
    EXPECT_EQ(method->currentText(), "area");

    // FP unticked on the 200 mm layer: the sum is 100 mm, the layer still comes back.
    box_at(dialog.table_layers, 0, 0)->setChecked(false);
    EXPECT_EQ(dialog.lbl_fp_sum->text(), "Footprint thickness sum: 100.0 mm");
    // The member holds metres while the label shows millimetres, so 0.1 here is the 100.0 mm
    // above.
    EXPECT_DOUBLE_EQ(dialog.footprint_sum_m, 0.1);
    // click() runs the connected slots before it returns, so the result can be read on the next
    // line without an event loop.
    dialog.btn_apply->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.apply_mode, "apply");
    ASSERT_EQ(dialog.result_layers.size(), 2u);
    // Showing "area" in the combo must not write back: Brick still has its own "wall area" text.
    EXPECT_EQ(dialog.result_layers[0], build_up()[0]) << "unchanged, without the footprint key";
    EXPECT_EQ(dialog.result_layers[1], build_up()[1]);
}

TEST(BuildFromPricebook, RulesBecomeLayersAndEditsStick)
{
    BuildFromPricebookDialog dialog(nullptr, {}, book());
    dialog.edit_search->setText("k1");
    ASSERT_EQ(dialog.table_rules->rowCount(), 1);
    // The add button takes the rule of the current row. The column does not matter: this test uses
    // column 0 here and column 1 for the next rule.
    dialog.table_rules->setCurrentCell(0, 0);
    dialog.btn_add->click();
    // Screed has no "k1" in any of its fields, so the search is emptied before the category is
    // chosen.
    dialog.edit_search->clear();
    dialog.cbo_category->setCurrentIndex(dialog.cbo_category->findData("Floor"));
    ASSERT_EQ(dialog.table_rules->rowCount(), 1);
    dialog.table_rules->setCurrentCell(0, 1);
    dialog.btn_add->click();
    ASSERT_EQ(dialog.layers.size(), 2u);
    // Neither rule names a method. Stud, with unit m and a step of 0.6, becomes "length / step",
    // and the formula makes Screed "custom".
    EXPECT_EQ(json_string(dialog.layers[0], "calculation_method"), "length / step");
    EXPECT_EQ(json_string(dialog.layers[0], "evs_code"), "K1");
    EXPECT_EQ(json_string(dialog.layers[1], "calculation_method"), "custom");
    EXPECT_EQ(json_string(dialog.layers[1], "custom_formula"), "area*2");

    // Thickness in millimetres, stored in metres on the layer and its parameters.
    auto* thickness = qobject_cast<QDoubleSpinBox*>(dialog.table_layers->cellWidget(0, 5));
    // setValue emits valueChanged, so the layer is updated at once; 45.0 mm / 1000 gives the 0.045
    // checked next.
    thickness->setValue(45.0);
    EXPECT_DOUBLE_EQ(dialog.layers[0]["thickness"].get<double>(), 0.045);
    EXPECT_DOUBLE_EQ(dialog.layers[0]["parameters"]["thickness"].get<double>(), 0.045);
    // Screed has no thickness and adds nothing, so the sum is the 45 mm of Stud alone.
    EXPECT_EQ(dialog.lbl_fp_sum->text(), "Footprint thickness sum: 45.0 mm");
    // Column 2 edits evs_class. The rule's code went to evs_code, a separate key.
    dialog.table_layers->item(0, 2)->setText("K9");
    EXPECT_EQ(json_string(dialog.layers[0], "evs_class"), "K9");
    box_at(dialog.table_layers, 1, 6)->setChecked(true);
    EXPECT_TRUE(dialog.layers[1]["use_net_area"].get<bool>());

    // Another method than "custom" drops the formula: a kept formula would make the row custom again.
    dialog.layers[1]["parameters"]["formula"] = "area*3";
    // With custom_formula from the rule, the layer now has a formula in three places, and the
    // change of method has to clear them all.
    dialog.layers[1]["formula"] = "area*2";
    auto* method = qobject_cast<QComboBox*>(dialog.table_layers->cellWidget(1, 4));
    method->setCurrentText("area");
    // QComboBox emits activated for a choice made by the user, not for setCurrentText, so the test
    // sends the signal itself.
    Q_EMIT method->activated(method->currentIndex());
    EXPECT_EQ(json_string(dialog.layers[1], "calculation_method"), "area");
    EXPECT_FALSE(dialog.layers[1].contains("custom_formula"));
    EXPECT_FALSE(dialog.layers[1].contains("formula"));
    EXPECT_FALSE(dialog.layers[1]["parameters"].contains("formula"));

    // Remove works on the current row: Stud goes and Screed stays as the single layer.
    dialog.table_layers->setCurrentCell(0, 1);
    dialog.btn_remove->click();
    ASSERT_EQ(dialog.layers.size(), 1u);
    dialog.btn_replace->click();
    EXPECT_EQ(dialog.apply_mode, "replace");
    ASSERT_EQ(dialog.result_layers.size(), 1u);
    EXPECT_FALSE(dialog.result_layers[0].contains(kFootprintIncludeKey));
}

TEST(BuildFromPricebook, MethodNames)
{
    // Case and whitespace do not count, even inside a word: " vol\tume\n" gives "volume".
    // Underscored and spelled-out forms map to one name, and an empty or unknown text such as
    // "wall area" falls back to "area".
    const std::vector<std::pair<const char*, const char*>> cases = {{"Length/Step", "length / step"},
                                                                    {"length_per_step", "length / step"},
                                                                    {"LENGTH X2", "wall_length*2"},
                                                                    {"area_thickness", "area*thickness"},
                                                                    {"area * layer(s)", "area * layers"},
                                                                    {" vol\tume\n", "volume"},
                                                                    {"custom", "custom"},
                                                                    {"", "area"},
                                                                    {"wall area", "area"}};
    for (const auto& [text, method] : cases)
        EXPECT_EQ(norm_builder_method(text), method) << text;
}

} // namespace
} // namespace kelvoran::ui
