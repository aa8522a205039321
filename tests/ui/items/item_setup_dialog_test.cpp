// The item form on the real window, offscreen, built as the item flows build it: the window as host
// and its unit set-up applied, in imperial units, with dollars and a four-level custom standard.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/items/subcomponent_editor_dialog.h"
#include "kelvoran/ui/items/window_item_host.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "ui/event_wait.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace kelvoran::ui {
namespace {

using item_setup::ItemRow;
using kelvoran::testing::TempHome;

// Decodes the literals as UTF-8, which matters for units such as "ft²" and "m²".
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// One row of a code standard. The tree is built from parent, which holds the code of the row above
// and is empty at the top level.
Json row(const char* code, const char* parent, const char* name)
{
    return Json{{"code", code}, {"name", name}, {"parent", parent}, {"order", ""}};
}

struct Box
{
    QString title;
    QString text;
};

// Builds a window whose active standard, currency and units differ from plain metric ones, so
// labels and suffixes show whether the form really asks the window. Boxes go to informations and
// warnings, while the colour chooser and the sub-component editor are answered from chosen_color
// and fill_editor.
class ItemSetupDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        // The longest branch runs 1, 11, 111 and then 1111 or 1112, one code for each of the
        // form's four lists. The remaining rows give the upper levels a second choice.
        const JsonList rows = {row("1", "", "Structure"),   row("11", "1", "Walls"),
                               row("111", "11", "Outer"),   row("1111", "111", "Brick"),
                               row("1112", "111", "Block"), row("112", "11", "Inner"),
                               row("12", "1", "Floors"),    row("2", "", "Finishes")};
        // The standard has to be stored before it can be made current by its name in the next
        // step. Its currency is where the dollar sign in the price suffixes comes from.
        win->standard_section().custom_standards = Json{{"Four", Json{{"name", "Four"},
                                                                      {"unit_system", "imperial"},
                                                                      {"currency", "USD"},
                                                                      {"use_codes", false},
                                                                      {"rows", Json(rows)}}}};
        set_current_custom_standard(*win, *win, u("Four"));
        standard_controller::set_active_code_system(*win, u("CUSTOM"));
        tool_controller::set_unit_system(*win, u("imperial"), false, true, false);
        // The window's seam answers the form's boxes and its editor and colour chooser.
        win->prompts.information = [this](QWidget*, const QString& title, const QString& text) {
            informations.push_back({title, text});
        };
        win->prompts.warning = [this](QWidget*, const QString& title, const QString& text) {
            warnings.push_back({title, text});
        };
        win->prompts.run_dialog = [this](QDialog& dialog) {
            // One handler serves both dialogs the form can open. An invalid colour, which is what
            // chosen_color holds until a test sets it, stands for a cancelled chooser. An empty
            // fill_editor likewise stands for a cancelled editor.
            if (auto* chooser = dynamic_cast<QColorDialog*>(&dialog)) {
                if (!chosen_color.isValid())
                    return int(QDialog::Rejected);
                chooser->setCurrentColor(chosen_color);
                return int(QDialog::Accepted);
            }
            auto* sub = dynamic_cast<SubcomponentEditorDialog*>(&dialog);
            if (sub == nullptr || !fill_editor)
                return int(QDialog::Rejected);
            fill_editor(*sub);
            return int(QDialog::Accepted);
        };
    }
    void TearDown() override
    {
        win.reset();
        reset_loggers_for_tests();
    }

    // The form is shown but not run modally, so the test keeps control and can send keys and
    // clicks and read the widgets in between. The caller owns it.
    std::unique_ptr<ItemSetupDialog> open(const QString& mode = u("new"),
                                          const Json& prefill = Json::object())
    {
        auto dialog = make_item_setup_dialog(*win, {}, {}, mode, {}, prefill);
        dialog->show();
        return dialog;
    }

    // Moves through the list with the Down key so that the form reacts as it does to a user. The
    // search only goes downwards from the current entry. At the end of the list the index stops
    // changing, and the assertion then ends what would otherwise be an endless loop.
    static void pick_type(ItemSetupDialog& dialog, const char* type)
    {
        dialog.cb_type->setFocus();
        while (dialog.cb_type->currentText() != u(type)) {
            const int before = dialog.cb_type->currentIndex();
            QTest::keyClick(dialog.cb_type, Qt::Key_Down);
            ASSERT_NE(dialog.cb_type->currentIndex(), before) << type;
        }
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    std::vector<Box> informations;
    std::vector<Box> warnings;
    QColor chosen_color;
    std::function<void(SubcomponentEditorDialog&)> fill_editor;
};

TEST_F(ItemSetupDialogTest, WallRowsUnitsCodesAndReturnInAField)
{
    ASSERT_EQ(win->standard_section().unit_system, u("imperial"));
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), u("Item Setup"));
    EXPECT_EQ(dialog->cb_type->currentText(), u("Linear"));
    // A new form starts as a linear item, which has a pitch but no height. Picking the wall below
    // must swap the two.
    EXPECT_TRUE(dialog->row_visible(ItemRow::Pitch));
    EXPECT_FALSE(dialog->row_visible(ItemRow::Height));

    pick_type(*dialog, "Wall");
    for (ItemRow r : {ItemRow::WallDrawMode, ItemRow::HeightSource, ItemRow::Height,
                      ItemRow::FootprintThickness, ItemRow::WallKind, ItemRow::WallNet, ItemRow::WallPaled})
        EXPECT_TRUE(dialog->row_visible(r)) << int(r);
    for (ItemRow r : {ItemRow::Pitch, ItemRow::FloorHeightOffset, ItemRow::Depth, ItemRow::CountSize,
                      ItemRow::FacadeArea, ItemRow::FinishAreaBasis})
        EXPECT_FALSE(dialog->row_visible(r)) << int(r);
    // A wall takes its thickness from the footprint field instead, which is why that row is in the
    // visible list above.
    EXPECT_TRUE(dialog->spin_thickness->isHidden());
    EXPECT_EQ(dialog->ed_unit->text(), u("ft²"));
    EXPECT_EQ(dialog->spin_height->suffix(), u(" ft"));
    EXPECT_EQ(dialog->spin_fp_thickness->suffix(), u(" ft"));
    EXPECT_EQ(dialog->spin_price->suffix(), u(" $/ft²"));
    // Index 1 takes the height from the floor, and only then does an offset to it make sense.
    // Going back to index 0 restores the typed height needed further down.
    dialog->cb_height_source->setCurrentIndex(1);
    EXPECT_TRUE(dialog->row_visible(ItemRow::FloorHeightOffset));
    dialog->cb_height_source->setCurrentIndex(0);

    // The code lists by keyboard, each reaction refilling the lists below.
    EXPECT_EQ(dialog->lbl_evs_preview->text(), u("Code: -"));
    // A list stays disabled until the one above it has a choice, so the codes must be picked from
    // the top down.
    EXPECT_FALSE(dialog->cbo_evs_secondary->isEnabled());
    QTest::keyClick(dialog->cbo_evs_primary, Qt::Key_Down);
    EXPECT_EQ(dialog->cbo_evs_primary->currentText(), u("1 - Structure"));
    EXPECT_TRUE(dialog->cbo_evs_secondary->isEnabled());
    QTest::keyClick(dialog->cbo_evs_secondary, Qt::Key_Down);
    EXPECT_EQ(dialog->cbo_evs_secondary->currentText(), u("11 - Walls"));
    QTest::keyClick(dialog->cbo_evs_class, Qt::Key_Down);
    EXPECT_EQ(dialog->cbo_evs_class->currentText(), u("111 - Outer"));
    EXPECT_EQ(dialog->lbl_evs_preview->text(), u("Code: 111 - Outer"));
    QTest::keyClick(dialog->cbo_evs_subclass, Qt::Key_Down);
    // The list starts on an empty entry, so the first key press reaches 1111 and the second 1112.
    QTest::keyClick(dialog->cbo_evs_subclass, Qt::Key_Down);
    EXPECT_EQ(dialog->lbl_evs_preview->text(), u("Code: 1112 - Block"));

    // A height typed with a decimal comma and confirmed with Return in its own field.
    dialog->ed_name->setText(u("  Outer wall "));
    dialog->spin_height->setFocus();
    // Selecting the old text makes the typed digits replace it instead of being inserted into it.
    dialog->spin_height->selectAll();
    QTest::keyClicks(dialog->spin_height, u("8,5"));
    // Return has to do two things at once: take over the text just typed and accept the form,
    // without the focus leaving the field first.
    QTest::keyClick(dialog->spin_height, Qt::Key_Return);
    EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
    const Json data = dialog->data_map();
    // The name was set with blanks around it and comes back trimmed.
    EXPECT_EQ(data["name"], "Outer wall");
    EXPECT_EQ(data["type"], "Wall");
    EXPECT_EQ(data["unit"], "ft²");
    // The value stays in feet as typed, so converting it to the stored unit is not the form's job.
    EXPECT_DOUBLE_EQ(data["height"].get<double>(), 8.5);
    EXPECT_EQ(data["evs_primary"], "1");
    EXPECT_EQ(data["evs_secondary"], "11");
    // The deepest code chosen is what is returned as the class: 1112 from the fourth list, not 111
    // from the third.
    EXPECT_EQ(data["evs_class"], "1112");
    EXPECT_EQ(data["facade_area_mode"], "");
    // Fields that do not belong to a wall come back empty or as zero.
    EXPECT_EQ(data["thickness"], 0.0);
}

TEST_F(ItemSetupDialogTest, OpensWithTheNameSelectedSoTypingNamesTheItem)
{
    // Both modes must behave the same, and the trace names the one that failed.
    for (const char* mode : {"new", "edit"}) {
        SCOPED_TRACE(mode);
        auto dialog = make_item_setup_dialog(*win, u("Wall"), u("Outer wall"), u(mode), {}, Json::object());
        dialog->show();
        dialog->activateWindow();
        // Without an active window there is no focus widget to ask for, so the activation is
        // waited for first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        // The focus may only arrive while events are being handled, so it is polled instead of
        // checked once.
        kelvoran::testing::wait_until(
            [&] { return QApplication::focusWidget() == static_cast<QWidget*>(dialog->ed_name); });
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(dialog->ed_name));
        EXPECT_EQ(dialog->ed_name->selectedText(), u("Outer wall"));
        // The keys go to whichever widget has the focus, not to the name field by name. Because
        // the old name is selected, "Core" replaces it. Without the selection the result would
        // contain both.
        QTest::keyClicks(QApplication::focusWidget(), u("Core"));
        EXPECT_EQ(dialog->ed_name->text(), u("Core"));
        EXPECT_EQ(dialog->data().name, u("Core"));
    }
}

TEST_F(ItemSetupDialogTest, TypedNumbersClampAndNonNumbersKeepTheValue)
{
    auto dialog = open();
    pick_type(*dialog, "Roof");
    DecimalSpinBox* pitch = dialog->spin_pitch_deg;
    // The limit stays just below 90 degrees, where the tangent behind the percentage has no finite
    // value.
    EXPECT_DOUBLE_EQ(pitch->maximum(), 89.999);
    pitch->setFocus();
    pitch->selectAll();
    QTest::keyClicks(pitch, u("30"));
    // Takes over the typed text at once, as the field would do when it loses the focus.
    pitch->interpretText();
    // The tangent of 30 degrees is 0.577, shown as 57.7 %.
    EXPECT_EQ(dialog->lbl_pitch_percent->text(), u("57.7 %"));
    pitch->selectAll();
    QTest::keyClicks(pitch, u("95.5"));
    // 95.5 is above the limit, so it becomes 89.999. Its tangent is about 57295.78, which gives
    // the large percentage expected below.
    pitch->interpretText();
    EXPECT_DOUBLE_EQ(pitch->value(), 89.999);
    EXPECT_EQ(dialog->lbl_pitch_percent->text(), u("5729578.0 %"));
    pitch->selectAll();
    QTest::keyClicks(pitch, u("abc"));
    pitch->interpretText();
    // Letters are no number, so the last valid value stays instead of falling back to zero.
    EXPECT_DOUBLE_EQ(pitch->value(), 89.999);
    // The unit follows the type, the suffix the typed unit.
    QTest::keyClicks(dialog->ed_unit, u("x"));
    // The x is added to the unit the roof type had filled in, and the price suffix follows each
    // change of that text. With the field emptied it falls back to the word "unit".
    EXPECT_EQ(dialog->spin_price->suffix(), u(" $/ft²x"));
    dialog->ed_unit->clear();
    EXPECT_EQ(dialog->spin_price->suffix(), u(" $/unit"));
    // Escape cancels.
    QTest::keyClick(dialog->ed_name, Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
}

TEST_F(ItemSetupDialogTest, StoredCodesAreKeptAndASubCodeReopens)
{
    // A stored sub-code reopens with all four lists set.
    Json prefill = {
        {"name", "W"}, {"type", "Wall"}, {"evs_class", "1111"}, {"color", Json::array({1, 2, 3})}};
    // Only the deepest code is stored. The form has to find the three levels above it through the
    // parents: 1111 leads to 111, then 11, then 1.
    auto dialog = open(u("edit"), prefill);
    EXPECT_EQ(dialog->cbo_evs_primary->currentData().toString(), u("1"));
    EXPECT_EQ(dialog->cbo_evs_secondary->currentData().toString(), u("11"));
    EXPECT_EQ(dialog->cbo_evs_class->currentData().toString(), u("111"));
    EXPECT_EQ(dialog->cbo_evs_subclass->currentData().toString(), u("1111"));
    Json data = dialog->data_map();
    EXPECT_EQ(data["evs_class"], "1111");
    EXPECT_EQ(data["color"], Json::array({1, 2, 3}));

    // Codes of another standard survive a change of colour only.
    prefill["evs_primary"] = "B";
    prefill["evs_secondary"] = "B20";
    prefill["evs_class"] = "B2010";
    // None of these codes exists in the active standard, so the lists cannot show them. They must
    // still be returned unchanged, or opening an item to change its colour would erase its codes.
    auto other = open(u("edit"), prefill);
    // From here on the handler accepts the colour chooser instead of cancelling it.
    chosen_color = QColor(10, 20, 30);
    QTest::mouseClick(other->btn_color, Qt::LeftButton);
    // The same colour in hexadecimal: 10 is 0a, 20 is 14 and 30 is 1e.
    EXPECT_EQ(other->btn_color->styleSheet(), u("background:#0a141e;"));
    EXPECT_TRUE(other->lbl_evs_preview->text().startsWith(u("Code: B2010")));
    data = other->data_map();
    EXPECT_EQ(data["evs_primary"], "B");
    EXPECT_EQ(data["evs_secondary"], "B20");
    EXPECT_EQ(data["evs_class"], "B2010");
    EXPECT_EQ(data["color"], Json::array({10, 20, 30}));
    // Picking in the lists makes them the truth.
    QTest::keyClick(other->cbo_evs_primary, Qt::Key_Down);
    // The first choice in a list replaces the stored codes as a whole. The class becomes empty,
    // because nothing below level 1 has been picked yet and B2010 does not belong under it.
    EXPECT_EQ(other->data_map()["evs_primary"], "1");
    EXPECT_EQ(other->data_map()["evs_class"], "");
}

TEST_F(ItemSetupDialogTest, SubComponentsAreEditedAndCancelDropsThem)
{
    // The first row carries a key and a parameter the editor has no field for, "role" and "group",
    // so that the test can see whether they survive an edit.
    const JsonList rows = {Json{{"name", "Brick"},
                                {"unit", "m2"},
                                {"calculation_method", "Lintel"},
                                {"role", "keep"},
                                {"parameters", Json{{"thickness", 0.2}, {"group", "G"}}}},
                           Json{{"name", "Mortar"}, {"unit", "m3"}}};
    const Json prefill = {{"name", "W"}, {"type", "Wall"}, {"subcomponents", Json(rows)}};
    // An independent copy, compared at the end to show that the form worked on rows of its own.
    const Json handed_in = prefill;
    auto dialog = open(u("edit"), prefill);
    ASSERT_TRUE(dialog->grp_subcomponents->isVisible());
    QTableWidget* table = dialog->table_subcomponents;
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->columnCount(), 7);
    // The fifth column lists the parameters as text, the unknown one included.
    EXPECT_EQ(table->item(0, 4)->text(), u("thickness=0.2, group=G"));
    // No basis is stored in the row, so the table shows the default.
    EXPECT_EQ(table->item(0, 3)->text(), u("Gross"));

    // A reference to the fixture's member: assigning to it changes what the next opened editor is
    // filled with.
    std::function<void(SubcomponentEditorDialog&)>& fill = fill_editor;
    // Add.
    fill = [](SubcomponentEditorDialog& sub) {
        EXPECT_EQ(sub.windowTitle(), u("Subcomponent"));
        // The editor depends on the type of the item. For a wall it offers a height source but no
        // facade basis, whose pointer then stays null.
        EXPECT_NE(sub.cb_height_source, nullptr);
        EXPECT_EQ(sub.cb_facade_basis, nullptr);
        sub.ed_name->setText(u(" Stud "));
        sub.cb_method->setCurrentText(u("length / step"));
        // The second entry has no number as its value. It is left out, as the parameter column of
        // the new row shows below.
        sub.ed_params->setPlainText(u("step=0.6; bad=x"));
        sub.cb_height_source->setCurrentIndex(1);
        sub.spin_floor_offset->setValue(-0.2);
    };
    QTest::mouseClick(dialog->btn_sub_add, Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(2, 0)->text(), u("Stud"));
    // The choices made in the height fields are stored as parameters too, behind the typed ones.
    EXPECT_EQ(table->item(2, 4)->text(), u("step=0.6, height_source=floor, floor_height_offset=-0.2"));

    // Edit the first row: the method opens as its alias, unknown keys stay.
    table->selectRow(0);
    fill = [](SubcomponentEditorDialog& sub) {
        EXPECT_EQ(sub.cb_method->currentText(), u("opening lintel"));
        sub.ed_unit->setText(u("ft2"));
    };
    QTest::mouseClick(dialog->btn_sub_edit, Qt::LeftButton);
    EXPECT_EQ(dialog->sub_rows()[0]["unit"], "ft2");
    EXPECT_EQ(dialog->sub_rows()[0]["role"], "keep");
    EXPECT_EQ(dialog->sub_rows()[0]["parameters"]["group"], "G");
    // The row came in with "Lintel". Accepting the editor writes back the name its list shows,
    // even though the method was not touched.
    EXPECT_EQ(dialog->sub_rows()[0]["calculation_method"], "opening lintel");
    // A cancelled editor changes nothing.
    fill = nullptr;
    // With no function set the handler rejects the editor, so the unit from the edit before must
    // still be there.
    QTest::mouseClick(dialog->btn_sub_edit, Qt::LeftButton);
    EXPECT_EQ(dialog->sub_rows()[0]["unit"], "ft2");

    // Delete the second row.
    table->selectRow(1);
    QTest::mouseClick(dialog->btn_sub_delete, Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 2);
    // With "Mortar" gone the added row moves up from index 2 to index 1.
    EXPECT_EQ(table->item(1, 0)->text(), u("Stud"));
    table->clearSelection();
    // Without a selected row the button must do nothing, rather than take the first or the last
    // one.
    QTest::mouseClick(dialog->btn_sub_delete, Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 2);

    // The result carries the edited rows; cancelling leaves the rows handed in as they were.
    EXPECT_EQ(dialog->data_map()["subcomponents"].size(), 2u);
    QTest::mouseClick(dialog->btn_cancel, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
    EXPECT_EQ(prefill, handed_in);
    EXPECT_EQ(prefill["subcomponents"], Json(rows));
}

TEST_F(ItemSetupDialogTest, MeasureAndPickTemplateShowTheirBoxes)
{
    auto dialog = open();
    // Without the plan's pitch tool the form says so and stays.
    const auto pitch_tool = item_flow_seams(*win).start_pitch_measurement;
    item_flow_seams(*win).start_pitch_measurement = nullptr;
    QTest::mouseClick(dialog->btn_measure_pitch, Qt::LeftButton);
    item_flow_seams(*win).start_pitch_measurement = pitch_tool;
    // So does it without the template picker.
    const auto picker = item_flow_seams(*win).pick_template_for_item_dialog;
    item_flow_seams(*win).pick_template_for_item_dialog = nullptr;
    QTest::mouseClick(dialog->btn_pick_template, Qt::LeftButton);
    item_flow_seams(*win).pick_template_for_item_dialog = picker;
    ASSERT_EQ(informations.size(), 2u);
    EXPECT_EQ(informations[0].title, u("Measure pitch"));
    EXPECT_EQ(informations[0].text, u("Open the main window to measure pitch from PDF."));
    EXPECT_EQ(informations[1].title, u("Pick template"));
    EXPECT_EQ(informations[1].text, u("No template picker is available."));
    EXPECT_TRUE(dialog->isVisible());
    // Keeps Return in a field from triggering the measurement. Save is the button that key belongs
    // to.
    EXPECT_FALSE(dialog->btn_measure_pitch->autoDefault());
    EXPECT_TRUE(dialog->btn_save->isDefault());
    // A name of blanks only counts as none, and the tooltip shows a general word in its place.
    dialog->mark_template_loaded(u("  "));
    EXPECT_EQ(dialog->btn_pick_template->text(), u("Template selected"));
    EXPECT_EQ(dialog->btn_pick_template->toolTip(), u("Selected template: template"));

    // With it, the form closes for the measurement on the plan.
    ASSERT_TRUE(item_flow_seams(*win).start_pitch_measurement);
    QTest::mouseClick(dialog->btn_measure_pitch, Qt::LeftButton);
    // The special result tells the caller that the form closed for a measurement, which is neither
    // accepted nor cancelled.
    EXPECT_EQ(dialog->result(), ItemSetupDialog::PITCH_MEASURE_RESULT);
    EXPECT_FALSE(dialog->isVisible());
    // The count is unchanged, so no further box appeared this time.
    EXPECT_EQ(informations.size(), 2u);
}

TEST_F(ItemSetupDialogTest, RememberedLookAndSameItemPrefill)
{
    // A hand-edited file with a wrong kind neither fails the form nor reaches it.
    TempHome::write_text(item_visuals::item_visual_defaults_path(),
                         R"({"opacity": "abc", "line_width": 3.0})");
    Json prefill = Json::object();
    item_visual_defaults::apply_window_item_visual_defaults_to_prefill(*win, prefill);
    auto dialog = open(u("new"), prefill);
    // The unusable opacity falls back to 80 on its own, while the valid line width from the same
    // file is still applied.
    EXPECT_EQ(dialog->slider_opacity->value(), 80);
    EXPECT_DOUBLE_EQ(dialog->spin_line_width->value(), 3.0);

    Item wall;
    wall.name = u("Exterior wall");
    wall.typ = u("Wall");
    // Item heights are held in metres and the form shows feet. 3.048 divided by 0.3048 is the 10.0
    // expected below.
    wall.height = 3.048;
    wall.color = Rgb{9, 9, 9};
    win->takeoff_section().items.push_back(wall);
    auto fresh = open();
    item_visual_defaults::install_same_item_prefill(*win, *fresh);
    // Differs from the stored name in case and in the number of blanks, and must still be
    // recognised as the same item. The typed spelling itself is left as it is.
    fresh->ed_name->setText(u("exterior  WALL"));
    pick_type(*fresh, "Wall");
    EXPECT_NEAR(fresh->spin_height->value(), 10.0, 1e-9);
    EXPECT_EQ(fresh->ed_name->text(), u("exterior  WALL"));
    // The height is taken over from the existing wall, but its colour is not.
    EXPECT_NE(fresh->data().color, (Rgb{9, 9, 9}));

    // The accepted look is remembered, normalised.
    item_visual_defaults::remember_window_item_visual_defaults(*win, fresh->data_map());
    const Json stored = item_visuals::load_item_visual_defaults(item_visuals::item_visual_defaults_path());
    EXPECT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored["opacity"], 80);

    // A failed write is logged and goes no further.
    QFile::remove(item_visuals::item_visual_defaults_path());
    // rmdir removes only empty folders, so the file goes first, then the inner folder, then the
    // outer one.
    QDir(home.home()).rmdir(u("Documents/Morvalen"));
    QDir(home.home()).rmdir(u("Documents"));
    // A plain file now has the name of the folder, so the folder cannot be created again and the
    // write is bound to fail, whatever rights the test runs with.
    TempHome::write_text(home.home_file(u("Documents")), "not a folder");
    item_visual_defaults::remember_window_item_visual_defaults(*win, fresh->data_map());
    // The failure shows up only in the window's error log. The call itself returns without
    // throwing, or the test would not get here.
    EXPECT_TRUE(TempHome::read_all(win->_err_log_path).contains("remember_item_visual_defaults"));
}

} // namespace
} // namespace kelvoran::ui

namespace kelvoran::ui {
namespace {

// A host that can measure a pitch and whose template picker fails.
class PitchHost : public ItemDialogHost
{
public:
    // Makes the form cope with a host whose lookup throws, which must not keep it from being
    // built.
    QString currency_display() const override { throw std::runtime_error("no currency"); }
    // No value means that the host has no opinion, so the form keeps the unit it has when the type
    // changes.
    std::optional<QString> default_unit_for_type(const QString&) const override { return std::nullopt; }
    CodeSortKey code_sort_key(const QString& code) const override { return kelvoran::code_sort_key(code); }
    std::optional<QString> code_name(const QString&) const override { return std::nullopt; }
    std::optional<QStringList> chain_codes(const QString&) const override { return std::nullopt; }
    bool has_template_picker() const override { return true; }
    void pick_template_for_item_dialog(ItemSetupDialog&) override
    {
        throw std::runtime_error("library unreadable");
    }
    bool can_measure_pitch() const override { return true; }
    item_codes::CodeTreeCache* item_setup_tree_cache() override { return nullptr; }
    PromptSeam prompts() const override
    {
        // Starts from the standard seam and replaces only the warning, so the other prompts stay
        // usable.
        PromptSeam seam = dialog_prompt_seam();
        seam.warning = [this](QWidget*, const QString& title, const QString& text) {
            warnings->push_back({title, text});
        };
        return seam;
    }
    // Held through a pointer because prompts() is const: the handler can still add to the list the
    // pointer refers to.
    std::shared_ptr<std::vector<Box>> warnings = std::make_shared<std::vector<Box>>();
};

TEST(ItemSetupDialogHosts, MeasureClosesWith1001AndAFailingPickerWarns)
{
    TempHome home;
    // Declared before the form, which is handed its address, so the host is destroyed after it.
    PitchHost host;
    ItemSetupDialog dialog(nullptr, &host, u("Roof"), u("R"), u("new"), u("m²"));
    // A failing currency lookup gives EUR; a host without default units leaves the unit alone.
    EXPECT_EQ(dialog.spin_price->suffix(), u(" EUR/unit"));
    dialog.cb_type->setCurrentText(u("Area"));
    EXPECT_EQ(dialog.ed_unit->text(), u("m²"));
    // The unit itself has not changed. The suffix picks it up when the type is switched.
    EXPECT_EQ(dialog.spin_price->suffix(), u(" EUR/m²"));
    dialog.show();
    QTest::mouseClick(dialog.btn_pick_template, Qt::LeftButton);
    ASSERT_EQ(host.warnings->size(), 1u);
    EXPECT_EQ((*host.warnings)[0].title, u("Pick template"));
    // The text of the exception is passed on to the user behind a fixed first line, and the form
    // stays open.
    EXPECT_EQ((*host.warnings)[0].text, u("Could not pick template:\nlibrary unreadable"));
    EXPECT_TRUE(dialog.isVisible());
    // Set before the measurement to show that closing with the special result does not clear the
    // fields. A caller can still read them from the closed form.
    dialog.spin_pitch_deg->setValue(30.0);
    QTest::mouseClick(dialog.btn_measure_pitch, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), ItemSetupDialog::PITCH_MEASURE_RESULT);
    // After 1001 the fields are as the user left them.
    EXPECT_DOUBLE_EQ(dialog.data().pitch, 30.0);
    EXPECT_EQ(dialog.lbl_pitch_percent->text(), u("57.7 %"));
}

TEST(ItemSetupDialogHosts, WithoutAHostTheFormIsAPlainForm)
{
    TempHome home;
    CodeMap tree;
    auto node = std::make_shared<CodeTreeNode>();
    node->code = u("A");
    node->name = u("Alpha");
    // A tree with a single code, passed in directly, takes the place of the standard a host would
    // otherwise supply.
    tree.assign(u("A"), node);
    ItemSetupDialog dialog(nullptr, nullptr, u("Window"), u("x"), u("edit"), u("m"),
                           Json{{"evs_class", "A"}, {"type", "Facade"}, {"unit", "m2"}}, &tree,
                           QColor(1, 2, 3));
    // The type in the prefill wins over the "Window" passed as an argument.
    EXPECT_EQ(dialog.cb_type->currentText(), u("Facade"));
    EXPECT_EQ(dialog.lbl_evs_preview->text(), u("Code: A - Alpha"));
    // The prefill has no colour, so the one passed to the constructor is used.
    EXPECT_EQ(dialog.data().color, (Rgb{1, 2, 3}));
    EXPECT_EQ(dialog.data().facade_area_mode, u("net_both"));
    // Built from nothing but the mode, to show the defaults that apply without host, prefill, tree
    // or colour.
    ItemSetupDialog bare(nullptr, nullptr, {}, {}, u("edit"));
    EXPECT_EQ(bare.cb_facade_area->currentText(), u("Gross (no deductions)"));
    EXPECT_EQ(bare.data_map()["color"], Json::array({80, 160, 255}));
    // A height that is no number makes the constructor throw, so the caller never gets a form with
    // half of its fields filled.
    EXPECT_THROW(ItemSetupDialog(nullptr, nullptr, {}, {}, u("new"), {}, Json{{"height", "abc"}}),
                 item_setup::PrefillError);
}

} // namespace
} // namespace kelvoran::ui
