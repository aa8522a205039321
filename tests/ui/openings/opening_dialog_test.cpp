// The add-opening form: alone, with services of the test's own, and in the real window offscreen,
// where the Window tool and "Edit Selected" open it and its presets reach a temporary home.

#include "kelvoran/base/config.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/subcomponents/buildup_templates.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "ui/openings/opening_flow_page.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QListWidget>

namespace kelvoran::ui {
namespace {

using namespace testing_openings;

// The texts of one column from top to bottom. A cell without an item gives an empty string, so the
// list has one entry for each row and can be indexed by row.
QStringList column(const QTableWidget* table, int col)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, col) != nullptr ? table->item(r, col)->text() : QString());
    return out;
}

// ---- The form alone -------------------------------------------------------------------------

TEST(OpeningDialogForm, RowsShownFollowShapeAndKind)
{
    OpeningDialog form(nullptr, Json::object());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Add opening"));
    EXPECT_EQ(form.size(), QSize(kOpeningDialogWidth, kOpeningDialogHeight));
    // shape and kind are combo box indexes: 0 rectangle, 1 round, 2 half arch, 3 arched; 0 window,
    // 1 door. The flags say which rows must show.
    struct Case
    {
        int shape;
        int kind;
        bool height, straight, arch, sill;
        const char* width_label;
    };
    // One form goes through the cases in turn, so each also checks that rows hidden by the case
    // before come back. A round opening reuses the width field for its diameter, and a door has no
    // sill row whatever its shape.
    const Case cases[] = {
        {0, 0, true, false, false, true, "Width:"},  {1, 0, false, false, false, true, "Diameter:"},
        {2, 0, false, true, false, true, "Width:"},  {3, 0, false, true, true, true, "Width:"},
        {0, 1, true, false, false, false, "Width:"}, {3, 1, false, true, true, false, "Width:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(form.cb_shape->itemText(c.shape).toStdString() + " / " +
                     form.cb_kind->itemText(c.kind).toStdString());
        form.cb_shape->setCurrentIndex(c.shape);
        form.cb_kind->setCurrentIndex(c.kind);
        // isHidden and not isVisible: the form is never shown here, and until then isVisible is
        // false for every field.
        EXPECT_FALSE(form.sp_width->isHidden());
        EXPECT_EQ(!form.sp_height->isHidden(), c.height);
        EXPECT_EQ(!form.sp_straight->isHidden(), c.straight);
        EXPECT_EQ(!form.sp_arch->isHidden(), c.arch);
        EXPECT_EQ(!form.chk_sill->isHidden(), c.sill);
        // The caption belongs to the form layout, which finds it by the field it stands beside.
        auto* label = qobject_cast<QLabel*>(form.findChild<QFormLayout*>()->labelForField(form.sp_width));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(c.width_label));
    }
}

// Besides plain values, the cases cover what a remembered set may lack or spell differently:
// missing keys, unknown words, prefixed keys and numbers kept as text.
TEST(OpeningDialogForm, StartValuesFromTheDefaults)
{
    // kind, shape and main are combo box indexes; for main, 0 is m2 and 1 is counting by piece.
    struct Case
    {
        Json defaults;
        const char* name;
        int kind, shape, main;
        double width, straight;
        bool sill;
    };
    // The second case has no straight height, so that field starts from the height, 2.1. In the
    // third, "hexagon" is unknown and falls back to the rectangle, and the straight height is read
    // from its prefixed key, 1.7. In the fourth, "Half Arch" is recognised in spite of its
    // capitals and space, and the text "2.4" is read as a number.
    const Case cases[] = {
        {Json::object(), "Opening", 0, 0, 1, 1.0, 1.0, true},
        {{{"name", "W9"},
          {"kind", "door"},
          {"shape", "arched"},
          {"main_mode", "m2"},
          {"width", 1.3},
          {"height", 2.1},
          {"include_sill", false}},
         "W9",
         1,
         3,
         0,
         1.3,
         2.1,
         false},
        {{{"main_mode", "tk"}, {"shape", "hexagon"}, {"opening_default_straight_height", 1.7}},
         "Opening",
         0,
         0,
         1,
         1.0,
         1.7,
         true},
        {{{"main_mode", "m2"}, {"shape", "Half Arch"}, {"height", "2.4"}},
         "Opening",
         0,
         2,
         0,
         1.0,
         2.4,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaults.dump());
        OpeningDialog form(nullptr, c.defaults);
        EXPECT_EQ(form.ed_name->text(), QString::fromLatin1(c.name));
        EXPECT_EQ(form.cb_kind->currentIndex(), c.kind);
        EXPECT_EQ(form.cb_shape->currentIndex(), c.shape);
        EXPECT_EQ(form.cb_main->currentIndex(), c.main);
        EXPECT_DOUBLE_EQ(form.sp_width->value(), c.width);
        EXPECT_DOUBLE_EQ(form.sp_straight->value(), c.straight);
        EXPECT_EQ(form.chk_sill->isChecked(), c.sill);
        // None of the cases sets a label size or an icon, so these are the form's own start
        // values.
        EXPECT_EQ(form.sp_label->value(), 9.0);
        EXPECT_EQ(form.cb_icon->currentData().toString(), QStringLiteral("circle"));
    }
}

// Ticked, the windowsill check box is drawn filled: it stays as wide as its caption, not a bar
// across the form.
TEST(OpeningDialogForm, TheWindowsillCheckBoxIsAsWideAsItsCaption)
{
    OpeningDialog form(nullptr, Json{{"include_sill", true}});
    // Widths mean something only once the form is laid out, so it is shown and its pending events
    // are processed before they are read.
    form.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form.chk_sill->isVisible());
    ASSERT_TRUE(form.chk_sill->isChecked());
    // The first check compares the box with its own preferred width, the second with the width
    // field, so a box stretched like a field fails.
    EXPECT_LE(form.chk_sill->width(), form.chk_sill->sizeHint().width());
    EXPECT_LT(form.chk_sill->width(), form.sp_width->width());
}

TEST(OpeningDialogForm, DataOfADoorARoundOpeningAndLengthsInFeet)
{
    OpeningDialog door(nullptr, Json{{"kind", "door"}, {"include_sill", true}});
    // The tick handed over is kept in the box although a door hides it; data() still reports no
    // sill for a door.
    EXPECT_TRUE(door.chk_sill->isChecked());
    const Json d = door.data();
    EXPECT_EQ(d["include_sill"], false);
    EXPECT_EQ(d["door_group"], "exterior");
    EXPECT_EQ(d["kind"], "door");
    EXPECT_EQ(d["sublayers"].size(), 6u);
    // The same rows are handed on under two names, and the two must not differ.
    EXPECT_EQ(d["sublayers"], d["layer_overrides"]);
    // Compared as a list, so the order of the keys counts as well as their names. Whoever adds a
    // key to data() has to add it here in the same place.
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "kind", "evs_class", "shape", "width", "height",
                                              "straight_height", "arch_height", "diameter", "main_mode",
                                              "count_marker_size", "count_marker_icon", "label_size",
                                              "include_sill", "door_group", "layer_overrides", "sublayers"}));

    // A parent in feet: the fields show feet, the data are metres.
    OpeningDialogServices feet;
    // The two conversions must be inverses of each other, because lengths go into the fields
    // through one and come out through the other.
    feet.length_unit_label = [] { return QStringLiteral("ft"); };
    feet.length_to_display = [](double m) { return m / 0.3048; };
    feet.length_from_display = [](double ft) { return ft * 0.3048; };
    OpeningDialog round(nullptr, Json{{"shape", "round"}}, feet);
    EXPECT_TRUE(round.sp_width->suffix().endsWith(QStringLiteral("ft")));
    // 1.2 m is 3.93700... ft, and a spin box rounds to its own decimals, so the metres read back
    // are compared with a tolerance of 1e-3. The one diameter is handed on as width, height and
    // diameter alike.
    round.sp_width->setValue(1.2 / 0.3048);
    const Json r = round.data();
    EXPECT_EQ(r["shape"], "round");
    EXPECT_NEAR(r["width"].get<double>(), 1.2, 1e-3);
    EXPECT_NEAR(r["height"].get<double>(), 1.2, 1e-3);
    EXPECT_NEAR(r["diameter"].get<double>(), 1.2, 1e-3);
}

// Rows come from two sources. Those the form fills in for the chosen kind are built afresh when
// the sill or the kind changes, and edits go with them; those handed over in the defaults stay as
// they are.
TEST(OpeningDialogForm, TableEditsGoWithAKindChangeButHandedOverRowsStay)
{
    OpeningDialog form(nullptr, Json{{"evs_map", {{"stain", "42"}, {"pane", "42"}, {"sill", "421"}}}});
    ASSERT_EQ(form.table->rowCount(), 8);
    // The sill is the fourth of a window's rows, and its code comes from the "sill" entry of
    // evs_map.
    EXPECT_EQ(column(form.table, OpeningDialog::ColCode)[3], QStringLiteral("421"));
    // Filled rows keep their role; an added row's role may be typed.
    EXPECT_FALSE(form.table->item(0, OpeningDialog::ColRole)->flags() & Qt::ItemIsEditable);
    form.table->item(1, OpeningDialog::ColName)->setText(QStringLiteral("Edited"));
    form.btn_add_row->click();
    ASSERT_EQ(form.table->rowCount(), 9);
    EXPECT_TRUE(form.table->item(8, OpeningDialog::ColRole)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(column(form.table, OpeningDialog::ColName)[8], QStringLiteral("New sublayer"));

    form.chk_sill->setChecked(false);
    // From nine rows to seven, not eight: the sill row goes, and so does the row added by hand,
    // because the table is filled again.
    EXPECT_EQ(form.table->rowCount(), 7);
    form.cb_kind->setCurrentIndex(1);
    EXPECT_EQ(form.table->rowCount(), 6);
    EXPECT_FALSE(column(form.table, OpeningDialog::ColName).contains(QStringLiteral("Edited")));

    // Rows of the last accepted form show again for either kind.
    const Json last = {{"sublayers", Json::array({Json{{"name", "Aknalaud"}, {"evs_class", "421"}},
                                                  Json{{"evs_class", "42"}}})}};
    // These rows come without a role, so the form works one out: the first becomes "sill", the
    // second "custom". The second has no name either and gets "Sublayer".
    OpeningDialog again(nullptr, last);
    ASSERT_EQ(again.table->rowCount(), 2);
    again.cb_kind->setCurrentIndex(1);
    EXPECT_EQ(column(again.table, OpeningDialog::ColName), (QStringList{"Aknalaud", "Sublayer"}));
    EXPECT_EQ(column(again.table, OpeningDialog::ColRole), (QStringList{"sill", "custom"}));

    // Delete the rows with a selected cell; a row with only a code is collected, one with neither
    // name nor code is not.
    again.table->item(1, OpeningDialog::ColName)->setText(QString());
    // The table now has three rows: a full one, one with just a code, and the new one, whose name
    // is set to blanks next. Blanks count as no name, so two rows are collected.
    again.btn_add_row->click();
    again.table->item(2, OpeningDialog::ColName)->setText(QStringLiteral("  "));
    ASSERT_EQ(again.collected_rows().size(), 2u);
    // Makes the cell current and selects it, which is enough for Delete to take its whole row. The
    // row with code 42 moves up to the top; the blank row stays in the table.
    again.table->setCurrentCell(0, OpeningDialog::ColUnit);
    again.btn_delete_row->click();
    EXPECT_EQ(again.table->rowCount(), 2);
    EXPECT_EQ(column(again.table, OpeningDialog::ColCode)[0], QStringLiteral("42"));
}

TEST(OpeningDialogForm, CodesPickedForTheFieldAndForACell)
{
    QStringList asked;
    OpeningDialogServices s;
    // Stands in for the code picker. It notes the code it is opened with, and "none" makes it act
    // as cancelled, so one function serves both outcomes.
    s.pick_code = [&asked](const QString& current) -> std::optional<QString> {
        asked << current;
        if (current == QLatin1String("none"))
            return std::nullopt;
        return QStringLiteral("4211");
    };
    QStringList menus;
    // Stands in for opening the menu: it notes the entries and chooses the first. value(0) gives a
    // null pointer for a menu without entries, which reads as nothing chosen.
    s.prompts.run_menu = [&menus](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* action : menu.actions())
            menus << action->text();
        return menu.actions().value(0);
    };
    QStringList boxes;
    kelvoran::testing::record_boxes(s.prompts,
                                    [&boxes](QMessageBox::Icon, const QString& t, const QString& x) {
                                        boxes << t + QStringLiteral(": ") + x;
                                    });
    // The form starts with "none" as its code, so the first pick is cancelled and must leave the
    // field alone; the second starts from "42" and replaces it.
    OpeningDialog form(nullptr, Json{{"evs_class", "none"}}, s);
    form.btn_pick_code->click();
    EXPECT_EQ(form.ed_code->text(), QStringLiteral("none"));
    form.ed_code->setText(QStringLiteral("42"));
    form.btn_pick_code->click();
    EXPECT_EQ(form.ed_code->text(), QStringLiteral("4211"));

    // The menu of a Code cell; other columns have none.
    form.show();
    // The position of a cell is taken from the laid-out table, so the form has to be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The centre of a cell in the coordinates of the table's viewport, which is what
    // customContextMenuRequested carries.
    const auto at = [&form](int row, int col) {
        return form.table->visualItemRect(form.table->item(row, col)).center();
    };
    Q_EMIT form.table->customContextMenuRequested(at(0, OpeningDialog::ColName));
    EXPECT_TRUE(menus.isEmpty());
    Q_EMIT form.table->customContextMenuRequested(at(0, OpeningDialog::ColCode));
    EXPECT_EQ(menus, QStringList{QStringLiteral("Change code…")});
    EXPECT_EQ(form.table->item(0, OpeningDialog::ColCode)->text(), QStringLiteral("4211"));
    // The picker was opened with the code the cell held before it was replaced.
    EXPECT_EQ(asked.last(), QStringLiteral("516"));

    // The services here have no template picker, so the button explains that in a box and does
    // nothing else.
    form.btn_pick_template->click();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Pick template: No template picker is available.")});
}

// Rows from a template are taken as they are: "Aknalaud" gets the role "template" here, where the
// same name among remembered rows with a sill's code becomes "sill".
TEST(OpeningDialogForm, ATemplatePrefillReplacesRowsWithoutInference)
{
    OpeningDialog form(nullptr, Json{{"shape", "arch_top"}});
    // The prefill mixes plain and prefixed keys, a name with spaces round it, a kind in capitals
    // and a subcomponent that is a number and not an object. The name is trimmed, the kind
    // recognised and the number left out. The kind changes to door as well, yet the table keeps
    // the template's single row and is not filled with a door's own.
    form.apply_template_prefill(Json{{"name", " T-Window "},
                                     {"standard_code", "44"},
                                     {"opening_default_kind", "DOOR"},
                                     {"width", "x"},
                                     {"height", 2.2},
                                     {"opening_default_mode", "count"},
                                     {"include_sill", false},
                                     {"subcomponents", Json::array({Json{{"name", "Aknalaud"}}, 3})}});
    EXPECT_EQ(form.ed_name->text(), QStringLiteral("T-Window"));
    EXPECT_EQ(form.ed_code->text(), QStringLiteral("44"));
    EXPECT_EQ(form.cb_kind->currentIndex(), 1);
    // No shape in the prefill: a rectangle. A width that cannot be read is skipped.
    EXPECT_EQ(form.cb_shape->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(form.sp_width->value(), 1.0);
    EXPECT_DOUBLE_EQ(form.sp_height->value(), 2.2);
    EXPECT_EQ(form.cb_main->currentIndex(), 1);
    EXPECT_FALSE(form.chk_sill->isChecked());
    EXPECT_EQ(column(form.table, OpeningDialog::ColRole), QStringList{QStringLiteral("template")});
    // The form started with an arch, which hides the height; going back to a rectangle must show
    // it again.
    EXPECT_FALSE(form.sp_height->isHidden());
    // A prefill that is not an object leaves the table as it was.
    form.apply_template_prefill(Json::array());
    EXPECT_EQ(form.table->rowCount(), 1);
}

// ---- In the window --------------------------------------------------------------------------

class OpeningDialogFlowTest : public OpeningFlowPage
{
};

TEST_F(OpeningDialogFlowTest, TheWindowToolAsksOnceThenTwoClicksPlaceTwoWindowsInTheWall)
{
    Json seen;
    // Runs in place of the user when the form opens. It notes the form's start state before
    // changing anything, and the checks on it follow once the tool has returned.
    answer_form = [&seen](OpeningDialog& form) {
        seen = Json{{"title", form.windowTitle().toStdString()},
                    {"kind", form.cb_kind->currentText().toStdString()},
                    {"rows", form.table->rowCount()}};
        form.ed_name->setText(QStringLiteral("Window"));
        form.ed_code->setText(QStringLiteral("42"));
        form.sp_width->setValue(1.2);
        form.sp_height->setValue(1.5);
        return int(QDialog::Accepted);
    };
    choose_tool("Window");
    EXPECT_EQ(forms_shown, 1);
    EXPECT_EQ(seen["title"], "Add opening");
    EXPECT_EQ(seen["kind"], "Window");
    EXPECT_EQ(seen["rows"], 8);
    EXPECT_EQ(win->mode, ToolMode::Opening);
    EXPECT_EQ(win->lbl_status->text(), QString::fromLatin1(wall_opening_controller::kOpeningToolStatus));
    // What the form returned is remembered, and the clicks below place with it without asking
    // again.
    EXPECT_EQ(win->memory_section()._opening_defaults["width"], 1.2);
    // The code chosen counts as used.
    EXPECT_NE(win->memory_section()._standard_code_usage.dump().find("\"42\""), std::string::npos)
        << win->memory_section()._standard_code_usage.dump();

    // Both clicks miss the wall's line by 5, one on either side, and must still link to that wall.
    click({a0.x() + pxpm, a0.y() + 5});
    click({a0.x() + 3 * pxpm, a0.y() - 5});
    EXPECT_EQ(forms_shown, 1);
    ASSERT_EQ(openings(), 2);
    const int item = window_item();
    ASSERT_GE(item, 0);
    // Counts back from the end, where the two new openings are. They share one item, and each
    // carries its own copy of the sizes.
    for (std::size_t back = 1; back <= 2; ++back) {
        const Measurement& m =
            win->takeoff_section().measurements[win->takeoff_section().measurements.size() - back];
        EXPECT_EQ(m.item_idx, item);
        EXPECT_EQ(m.opening_link_mid, std::optional<int>(kWallA));
        EXPECT_DOUBLE_EQ(m.opening_width, 1.2);
        EXPECT_DOUBLE_EQ(m.opening_height, 1.5);
    }
    // The form's rows became the item's sub-components.
    const Item& made = win->takeoff_section().items[static_cast<std::size_t>(item)];
    ASSERT_EQ(made.subcomponents.size(), 8u);
    EXPECT_EQ(made.subcomponents[3]["role"], "sill");
    EXPECT_EQ(made.subcomponents[3]["name"], "Window sill");
    // Brings the totals up to date at once, so that the next line reads current numbers.
    win->_refresh_summaries_now();
    // The two walls make 2 * 4 * 2.5 = 20 m2, and two windows of 1.2 by 1.5 take off 3.6, which
    // leaves 16.4.
    EXPECT_NEAR(brick_total(), 2 * 4 * 2.5 - 2 * 1.2 * 1.5, 1e-6);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}

TEST_F(OpeningDialogFlowTest, CancelEndsTheToolAndAClickWithNoDefaultsAsksFirst)
{
    answer_form = [](OpeningDialog&) { return int(QDialog::Rejected); };
    choose_tool("Door");
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_EQ(win->lbl_status->text(), QString::fromLatin1(wall_opening_controller::kOpeningCancelledStatus));

    // The tool with nothing to place with: the click asks; Cancel places nothing, OK places.
    win->memory_section()._opening_defaults = Json::object();
    // Set directly and not through choose_tool, which would open the form itself. This way it is
    // the click that finds no defaults and asks.
    win->mode = ToolMode::Opening;
    click({b0.x() + pxpm, b0.y() - 4});
    EXPECT_EQ(forms_shown, 2);
    EXPECT_EQ(openings(), 0);
    // Without an answer of the test's own the form is accepted as it stands, so the same click now
    // places an opening.
    answer_form = nullptr;
    click({b0.x() + pxpm, b0.y() - 4});
    EXPECT_EQ(forms_shown, 3);
    ASSERT_EQ(openings(), 1);
    EXPECT_EQ(win->takeoff_section().measurements.back().opening_link_mid, std::optional<int>(kWallB));
    EXPECT_EQ(json_string(win->memory_section()._opening_defaults, "name"), QStringLiteral("Window"));
}

// An imperial project: the Door and Window tools propose round sizes in feet (3'-0" x 6'-8" and
// 3'-0" x 3'-0") and the rows' lengths in feet; the form hands metres on, the sizes exactly.
TEST_F(OpeningDialogFlowTest, AnImperialProjectProposesRoundSizesAndRowsInFeet)
{
    // Set through the controller before a tool is chosen, so the form opens with its lengths
    // already in feet.
    tool_controller::set_unit_system(*win, QStringLiteral("imperial"), false);
    struct Seen
    {
        double width = 0.0;
        double height = 0.0;
        QString suffix;
        QStringList units;
    };
    for (const char* tool : {"Door", "Window"}) {
        SCOPED_TRACE(tool);
        // Put back for each tool, otherwise the sizes accepted for the door would be the ones the
        // Window tool starts from.
        win->memory_section()._opening_defaults = default_opening_defaults();
        Seen seen;
        answer_form = [&seen](OpeningDialog& form) {
            seen = {form.sp_width->value(), form.sp_height->value(), form.sp_width->suffix(),
                    column(form.table, OpeningDialog::ColUnit)};
            return int(QDialog::Accepted);
        };
        choose_tool(tool);
        const bool door = QString::fromLatin1(tool) == QLatin1String("Door");
        EXPECT_DOUBLE_EQ(seen.width, 3.0);
        // 6'-8" is 80 inches or 6.666... ft, and the field shows it with three decimals.
        EXPECT_DOUBLE_EQ(seen.height, door ? 6.667 : 3.0);
        EXPECT_EQ(seen.suffix, QStringLiteral(" ft"));
        ASSERT_FALSE(seen.units.isEmpty());
        for (const QString& unit : seen.units)
            EXPECT_TRUE(unit == QLatin1String("ft") || unit == QLatin1String("pcs")) << unit.toStdString();
        // One row is counted by the piece and keeps that unit; the others are lengths and turn to
        // feet.
        EXPECT_EQ(seen.units.count(QStringLiteral("pcs")), 1);
        EXPECT_NEAR(win->memory_section()._opening_defaults["width"].get<double>(), 3 * 0.3048, 1e-12);
        // The door's height must be 80 * 0.0254 = 2.032 m. Converted back from the rounded 6.667
        // ft it would be about 2.0321, far outside the tolerance, so a size nobody edited must not
        // go through the field's rounding.
        EXPECT_NEAR(win->memory_section()._opening_defaults["height"].get<double>(),
                    (door ? 80 : 36) * 0.0254, 1e-12);
    }
}

// The form opened on an item edits that item and the openings placed with it, so one in each of
// two walls shows that both follow.
TEST_F(OpeningDialogFlowTest, EditSelectedOpensTheFormOnTheOpeningItem)
{
    choose_tool("Window");
    click({a0.x() + pxpm, a0.y() + 5});
    click({b0.x() + pxpm, b0.y() + 5});
    ASSERT_EQ(openings(), 2);
    win->mode = ToolMode::Select;

    Json seen;
    answer_form = [&seen](OpeningDialog& form) {
        seen = Json{{"name", form.ed_name->text().toStdString()},
                    {"kind", form.cb_kind->currentIndex()},
                    {"rows", form.table->rowCount()}};
        form.ed_name->setText(QStringLiteral("Big window"));
        form.sp_width->setValue(2.0);
        return int(QDialog::Accepted);
    };
    const std::size_t steps = win->history_section()._undo_stack.size();
    // Edit acts on the item current in the tree, so that is chosen first; the button must then be
    // enabled.
    item_tree_controller::set_current_measurement_item_index(*win, window_item());
    ASSERT_TRUE(win->btn_edit->isEnabled());
    win->btn_edit->click();
    ASSERT_EQ(seen["name"], "Window");
    EXPECT_EQ(seen["kind"], 0);
    EXPECT_EQ(seen["rows"], 8);
    // Searched by the new name, because the old one no longer leads to the item.
    const int renamed = find_opening_item(win->takeoff_section().items, QStringLiteral("Big window"));
    ASSERT_GE(renamed, 0);
    // The rename and the new width of both openings make one undo step.
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    int wide = 0;
    for (const Measurement& m : win->takeoff_section().measurements)
        wide += m.item_idx == renamed && m.opening_width == 2.0 ? 1 : 0;
    EXPECT_EQ(wide, 2);
    win->_refresh_summaries_now();
    // Two windows, now 2.0 wide and still 1.0 high, take 4 off the 20 m2 of wall and leave 16.
    EXPECT_NEAR(brick_total(), 2 * 4 * 2.5 - 2 * 2.0, 1e-6);
}

TEST_F(OpeningDialogFlowTest, APresetSavedIsListedAgainAndLoadsItsRows)
{
    // Besides answering, this checks the question: the form's name, here "Opening", is proposed
    // for the preset. The answer has spaces round it, and the preset must be listed without them.
    win->prompts.text = [](QWidget*, const QString& title, const QString& label,
                           const QString& preset) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Save opening sublayers"));
        EXPECT_EQ(label, QStringLiteral("Preset name:"));
        EXPECT_EQ(preset, QStringLiteral("Opening"));
        return QStringLiteral(" Mine ");
    };
    {
        OpeningDialog form(win.get(), Json::object(), window_opening_dialog_services(*win));
        EXPECT_EQ(form.cb_presets->count(), 1);
        EXPECT_EQ(form.cb_presets->itemText(0), QStringLiteral("Select preset..."));
        form.table->item(0, OpeningDialog::ColName)->setText(QStringLiteral("Pale"));
        form.btn_add_row->click();
        form.btn_save_preset->click();
        EXPECT_EQ(form.cb_presets->currentText(), QStringLiteral("Mine"));
        // Saved again under the same name: listed once.
        form.btn_save_preset->click();
        // The "Select preset..." line and the one preset; saving it twice adds no second entry.
        EXPECT_EQ(form.cb_presets->count(), 2);
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    const std::optional<Json> file = try_read_json_file(opening_sublayer_presets_file());
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(opening_sublayer_presets_file().startsWith(home.home()));
    // A window's eight rows and the one added by hand.
    ASSERT_EQ((*file)["Mine"]["sublayers"].size(), 9u);

    // The next start reads it; a form of the other kind loads the rows as saved.
    win->memory_section()._opening_sublayer_presets = Json::object();
    // The list in memory has just been emptied, so whatever the next form offers was read from the
    // file.
    load_opening_sublayer_presets(*win);
    OpeningDialog form(win.get(), Json{{"kind", "door"}}, window_opening_dialog_services(*win));
    ASSERT_EQ(form.cb_presets->count(), 2);
    // The first entry, "Select preset...", is still current, so Load changes nothing and the
    // door's six rows stay.
    form.btn_load_preset->click();
    EXPECT_EQ(form.table->rowCount(), 6);
    form.cb_presets->setCurrentIndex(1);
    form.btn_load_preset->click();
    // The nine saved rows replace the door's six, the sill row among them: a preset is not cut
    // down to suit the kind.
    ASSERT_EQ(form.table->rowCount(), 9);
    EXPECT_EQ(form.table->item(0, OpeningDialog::ColName)->text(), QStringLiteral("Pale"));
    EXPECT_EQ(form.table->item(8, OpeningDialog::ColName)->text(), QStringLiteral("New sublayer"));
}

TEST_F(OpeningDialogFlowTest, APresetThatCannotBeWrittenIsReportedAndNotListed)
{
    win->prompts.text = [](QWidget*, const QString&, const QString&,
                           const QString&) -> std::optional<QString> { return QStringLiteral("Lost"); };
    // The presets' folder is a file: nothing can be written there.
    const QString folder = QFileInfo(opening_sublayer_presets_file()).absolutePath();
    // The folder has to go first, since a file cannot be written over it. With a file of that name
    // in place, the folder cannot be made again.
    QDir(folder).removeRecursively();
    TempHome::write_text(folder, "in the way");
    OpeningDialog form(win.get(), Json::object(), window_opening_dialog_services(*win));
    form.btn_save_preset->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(
        QStringLiteral("Save opening sublayers: Could not save opening sublayer presets:\n")))
        << boxes[0].toStdString();
    // The fixed text is 65 characters long, so more than 70 means that a reason of some length
    // follows it.
    EXPECT_GT(boxes[0].size(), 70) << "the reason is shown";
    EXPECT_EQ(form.cb_presets->count(), 1);
    EXPECT_EQ(form.cb_presets->currentIndex(), 0);
    // The preset is missing from memory as well as from the form's list, so neither offers
    // something that is not on disk.
    EXPECT_FALSE(win->memory_section()._opening_sublayer_presets.contains("Lost"));
}

TEST_F(OpeningDialogFlowTest, PickTemplateLoadsAnOpeningTemplateButKeepsTheFormsSize)
{
    // Two templates, of which the picker may offer just the one of type "Opening". Its width, 2.5,
    // differs from the one typed below, so the checks can tell which was kept.
    win->price_section().construction_types = {
        Json{{"name", "Plain wall"}, {"type", "Wall"}},
        Json{{"name", "Steel window"},
             {"type", "Opening"},
             {"standard_code", "44"},
             {"opening_default_width", 2.5},
             {"subcomponents",
              Json::array({Json{{"name", "Aknalaud"}, {"calculation_method", "opening sill"}}})}}};
    QStringList offered;
    // Answers the template picker by choosing its first row; a dialog of another type is rejected,
    // which would leave offered empty and fail the test.
    win->prompts.run_dialog = [&offered](QDialog& dialog) {
        auto* picker = dynamic_cast<TemplatePickerDialog*>(&dialog);
        if (picker == nullptr)
            return int(QDialog::Rejected);
        for (int i = 0; i < picker->list_templates->count(); ++i)
            offered << picker->list_templates->item(i)->text();
        picker->list_templates->setCurrentRow(0);
        return int(QDialog::Accepted);
    };
    OpeningDialog form(win.get(), Json{{"name", "W7"}}, window_opening_dialog_services(*win));
    form.sp_width->setValue(1.3);
    // The template brings its code and its rows, while the name and width already in the form
    // stay. apply_template_prefill by itself does take over a name and sizes it is given, so what
    // is kept here depends on what is handed to it.
    form.btn_pick_template->click();
    ASSERT_EQ(offered.size(), 1) << offered.join(u'|').toStdString();
    EXPECT_TRUE(offered[0].contains(QStringLiteral("Steel window")));
    EXPECT_EQ(form.ed_name->text(), QStringLiteral("W7"));
    EXPECT_EQ(form.ed_code->text(), QStringLiteral("44"));
    EXPECT_DOUBLE_EQ(form.sp_width->value(), 1.3);
    EXPECT_EQ(column(form.table, OpeningDialog::ColName), QStringList{QStringLiteral("Aknalaud")});
    // The calculation method comes over from the template's subcomponent as written.
    EXPECT_EQ(column(form.table, OpeningDialog::ColCalc), QStringList{QStringLiteral("opening sill")});
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Template loaded into opening setup: Steel window"));
}

} // namespace
} // namespace kelvoran::ui
