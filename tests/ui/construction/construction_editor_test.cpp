// The construction tab's calculation editor and takeoff type builder on the real window, offscreen:
// editing a row through the editor and its live preview, pending changes handed to their own row,
// saved calculation methods through the prompt seam, the builder's quiet write once the focus has
// gone, and "Apply takeoff type" with its follow-up and its undo step.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_layout_file.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <tuple>

namespace kelvoran::ui {
namespace {

namespace cc = construction_controller;
using kelvoran::testing::kEventDeadlineMs;
using kelvoran::testing::TempHome;
// Serves as the measurements' pdf_path and as the key of page order and scale, so the two have to
// agree for lengths to be worked out.
const QString kPdf = QStringLiteral("embedded://Plan.pdf#aaaaaaaaaaaa");

// The extra JSON is parsed first and the fixed keys are written over it, so name, unit and method
// win over the same keys in it. For example, "Board" with an extra evs_class of 152 becomes a row
// with four keys.
Json sub(const char* name, const char* method = "area", const char* extra = "{}")
{
    Json row = parse_json(extra);
    row["name"] = name;
    row["unit"] = "m2";
    row["calculation_method"] = method;
    return row;
}

// Runs each test on a shown window with its own temporary home. Boxes and text prompts are
// recorded instead of opened, and autosaves are only counted. Tests choose an item and a row, work
// the editor or builder widgets, and compare the stored item with what the table, preview and
// warnings show. An edit can reach the item by a button, a change of row, a flush, a search or the
// quiet write, and different tests take different routes.
class ConstructionEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        win = std::make_unique<KelvoranQt>();
        // Counts the calls and writes nothing, so a test can see that a save was asked for.
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosaves; };
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        win->prompts.text = [this](QWidget*, const QString& title, const QString&,
                                   const QString& preset) -> std::optional<QString> {
            // The preset is recorded with the title, since it is the name the user would be
            // offered.
            asked << title + QStringLiteral(": ") + preset;
            return answer;
        };
        win->resize(1400, 900);
        // The window is really shown because the focus test needs a widget that can hold the
        // keyboard focus.
        win->show();
    }
    void TearDown() override
    {
        // Needs the window, so it comes before the reset.
        release_project_lock(*win);
        win.reset();
        reset_loggers_for_tests();
    }

    void show_tab(const char* left_page)
    {
        win->tabs->setCurrentWidget(win->tab_constructions);
        // Pages are found by their label. A label that matches none leaves the page as it was and
        // reports nothing, so a misspelt name shows up only in later checks.
        for (int i = 0; i < win->construction_left_tabs->count(); ++i) {
            if (win->construction_left_tabs->tabText(i) == QString::fromUtf8(left_page))
                win->construction_left_tabs->setCurrentIndex(i);
        }
    }

    int index_of(const char* name) const { return testing::item_index(win->takeoff_section().items, name); }
    // The index is looked up at each call because renaming and sorting can move an item. The
    // returned reference should not be kept across such a change, and the name must exist, as
    // operator[] checks nothing.
    Item& item(const char* name)
    {
        return win->takeoff_section().items[static_cast<std::size_t>(index_of(name))];
    }

    void choose_item(const char* name)
    {
        const int entry = win->construction_project_item_combo->findData(index_of(name));
        // Greater than 0 rules out both a missing entry, which findData reports as -1, and entry
        // 0, which is no item.
        ASSERT_GT(entry, 0) << name;
        win->construction_project_item_combo->setCurrentIndex(entry);
    }

    // A wall 5 m long and 2.5 m high, measured twice on a page of the plan at 100 units per metre.
    void add_wall_item(const char* extra_sub = nullptr)
    {
        win->pdf_section()._pdf_state.order.append(kPdf);
        win->pdf_section()._pdf_state.set_display_name(kPdf, "Plan.pdf");
        win->pdf_section()._pdf_state.set_scale(kPdf, 100.0);
        Item wall;
        wall.name = "Outer wall";
        wall.typ = "Wall";
        wall.unit = "m2";
        wall.height = 2.5;
        // Class and code differ on purpose: "152-3" is a numbered code, and tests check that edits
        // elsewhere do not cut it down to its class.
        wall.evs_class = "152";
        wall.evs_code = "152-3";
        // Only the first row has a code, so the second one can show the warning about a missing
        // standard code.
        wall.subcomponents = {sub("Board", "area", R"({"evs_class": "152"})"), sub("Insulation")};
        if (extra_sub != nullptr)
            wall.subcomponents.push_back(parse_json(extra_sub));
        win->takeoff_section().items.push_back(wall);
        item_tree_controller::rebuild_items_list_sorted(*win);
        // Taken after the sort, so that the measurements are linked to the item's final place.
        const int at = index_of("Outer wall");
        for (int i = 0; i < 2; ++i) {
            Measurement m;
            m.id = win->takeoff_section()._next_measurement_id++;
            m.item_idx = at;
            m.pdf_path = kPdf;
            m.typ = "Wall";
            // Each line is 500 units, which is 5 m at this scale. Times the height of 2.5 m that
            // makes 12.5 m2, and 25 m2 for the two. No value is set here, so the budget quantities
            // the tests expect have to come from points, scale and height.
            m.points = {{0.0, 100.0 * i}, {500.0, 100.0 * i}};
            win->takeoff_section().measurements.push_back(m);
        }
        announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
    }

    void select_row(int row) { win->construction_sublayer_table->selectRow(row); }
    QString preview() const { return win->construction_sub_preview->text(); }
    QString warnings() const { return win->construction_sub_warnings->text(); }
    // Chooses by the entry's data key, not by its visible label, and stops here if the list does
    // not offer that method.
    void choose_method(const QString& method)
    {
        const int entry = win->construction_sub_method->findData(method);
        ASSERT_GE(entry, 0) << method.toStdString();
        win->construction_sub_method->setCurrentIndex(entry);
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    int autosaves = 0;
    QStringList boxes;
    QStringList asked;
    std::optional<QString> answer;
};

// Follows one edit from start to end: the clean editor, a method that still lacks its input, the
// complete input, and the apply. The button's text and colour tell at each stage whether changes
// are waiting.
TEST_F(ConstructionEditorTest, AreaTimesThicknessShowsItsPreviewAndIsAppliedToTheRowAndItem)
{
    add_wall_item();
    show_tab("Project items");
    choose_item("Outer wall");
    // Row 1 is the one without a code, which the warning below depends on.
    select_row(1);
    EXPECT_EQ(win->construction_sub_name->text(), "Insulation");
    EXPECT_EQ(win->construction_btn_apply_detail->text(), "Apply calculation");
    EXPECT_TRUE(win->construction_btn_apply_detail->styleSheet().contains("#1f6feb"));
    EXPECT_TRUE(preview().contains("Current target: Outer wall (2 measurements)")) << preview().toStdString();
    EXPECT_TRUE(preview().contains("Budget quantity: 25 m2 (2 measurements)")) << preview().toStdString();
    EXPECT_TRUE(warnings().contains("- No standard code is selected for this sublayer."));

    choose_method("area*thickness");
    // The method proposes its unit, and the thickness field is the one the method uses.
    EXPECT_EQ(win->construction_sub_unit->currentText(), "m3");
    // The pair of checks shows that the mark sits on the field the chosen method reads, and not on
    // all parameter fields.
    EXPECT_FALSE(win->construction_sub_parameter_widgets.at("thickness").second->styleSheet().isEmpty());
    EXPECT_TRUE(win->construction_sub_parameter_widgets.at("width").second->styleSheet().isEmpty());
    EXPECT_TRUE(warnings().contains("Area * thickness is selected, but thickness is 0."))
        << warnings().toStdString();
    // 25 m2 times a thickness of 0 is 0 m3, so the missing input is reported both as its cause and
    // as its effect.
    EXPECT_TRUE(warnings().contains("Budget value is 0 m3 for current measurements."));
    win->construction_sub_thickness->setValue(0.2);
    EXPECT_EQ(win->construction_btn_apply_detail->text(), "Apply changes");
    EXPECT_TRUE(win->construction_btn_apply_detail->styleSheet().contains("#f2a23a"));
    // 25 m2 times 0.2 m gives the 5 m3.
    EXPECT_TRUE(preview().contains("Budget quantity: 5 m3 (2 measurements)")) << preview().toStdString();
    EXPECT_FALSE(warnings().contains("thickness is 0"));
    // Nothing reaches the row before it is applied.
    EXPECT_EQ(item("Outer wall").subcomponents[1]["calculation_method"], "area");

    // Percent at 0 is no percent at all.
    win->construction_sub_percent->setValue(0.0);
    win->construction_btn_apply_detail->click();
    EXPECT_EQ(win->construction_btn_apply_detail->text(), "Apply calculation");
    // Fetched only after the apply, which may replace the stored rows and leave an earlier
    // reference dangling.
    const Json& stored = item("Outer wall").subcomponents[1];
    EXPECT_EQ(stored["calculation_method"], "area*thickness");
    EXPECT_EQ(stored["unit"], "m3");
    EXPECT_DOUBLE_EQ(stored["parameters"]["thickness"].get<double>(), 0.2);
    EXPECT_FALSE(stored["parameters"].contains("percent"));
    EXPECT_EQ(cc::_cell(win->construction_sublayer_table, 1, SUB_COL_CALC), "area*thickness");
    // The item's numbered code is not the editor's to change.
    EXPECT_EQ(item("Outer wall").evs_code, "152-3");
    // Either a save was asked for at once or the project is marked as changed. The test accepts
    // both, but one of them must hold or the edit could be lost on closing.
    EXPECT_GT(autosaves + static_cast<int>(win->session_section()._has_unsaved_changes), 0);
}

TEST_F(ConstructionEditorTest, PendingChangesGoToTheirOwnRow)
{
    add_wall_item();
    show_tab("Project items");
    choose_item("Outer wall");
    select_row(0);
    win->construction_sub_name->setText("Gypsum board");
    // QLineEdit::setText() does not emit textEdited, so the signal is sent by hand to stand for
    // typing.
    Q_EMIT win->construction_sub_name->textEdited("Gypsum board");
    // Makes sure there is something pending; otherwise the change of row would have nothing to
    // hand over.
    ASSERT_TRUE(win->_construction->_construction_sublayer_detail_dirty);
    // Selecting another row hands the changes to the row they were made on first.
    select_row(1);
    EXPECT_EQ(item("Outer wall").subcomponents[0]["name"], "Gypsum board");
    // The pending name must not land on the row that has just been selected.
    EXPECT_EQ(item("Outer wall").subcomponents[1]["name"], "Insulation");
    EXPECT_EQ(win->construction_sub_name->text(), "Insulation");

    // An edit in the table itself wins over the editor's pending one.
    win->construction_sub_percent->setValue(40.0);
    ASSERT_TRUE(win->_construction->_construction_sublayer_detail_dirty);
    // Changing the cell's text makes the table report an edit. The editor then reloads from the
    // row and drops its pending 40 percent.
    win->construction_sublayer_table->item(1, SUB_COL_LAYER)->setText("Mineral wool");
    EXPECT_FALSE(win->_construction->_construction_sublayer_detail_dirty);
    EXPECT_EQ(win->construction_sub_name->text(), "Mineral wool");
    // The row has no percent stored, and the editor shows that as 100.
    EXPECT_DOUBLE_EQ(win->construction_sub_percent->value(), 100.0);

    // A flush before a save applies what the editor holds, to the first row too.
    select_row(0);
    win->construction_sub_formula->setPlainText("net_area * 2");
    // Stands for the moment before a save: no other row is selected and no button is pressed, yet
    // the edit must be in the item afterwards.
    cc::_flush_active_sublayer_edits(*win);
    const Json& first = item("Outer wall").subcomponents[0];
    // Typing a formula was enough to turn the method into "custom". The text is stored in two
    // places, which have to agree.
    EXPECT_EQ(first["calculation_method"], "custom");
    EXPECT_EQ(first["custom_formula"], "net_area * 2");
    EXPECT_EQ(first["parameters"]["formula"], "net_area * 2");

    // A cleared formula is gone from both places once applied with "area".
    win->construction_sub_formula->setPlainText("");
    choose_method("area");
    win->construction_btn_apply_detail->click();
    const Json& cleared = item("Outer wall").subcomponents[0];
    EXPECT_EQ(cleared["calculation_method"], "area");
    // The two places are emptied differently: the row keeps its key with an empty text, while the
    // parameters lose theirs.
    EXPECT_EQ(cleared["custom_formula"], "");
    EXPECT_FALSE(cleared["parameters"].contains("formula"));
}

TEST_F(ConstructionEditorTest, FormulaTokensAndBadFormulas)
{
    add_wall_item();
    show_tab("Project items");
    choose_item("Outer wall");
    select_row(0);
    win->construction_sub_formula->setPlainText("area");
    // textCursor() returns a copy, so moving it has no effect until it is set back. setPlainText()
    // leaves the cursor at the start, where the tokens would otherwise go in front of "area".
    QTextCursor end = win->construction_sub_formula->textCursor();
    end.movePosition(QTextCursor::End);
    win->construction_sub_formula->setTextCursor(end);
    QPushButton* times = nullptr;
    QPushButton* layers = nullptr;
    for (QPushButton* button : win->construction_formula_token_buttons) {
        // Buttons are told apart by their token property, so the test does not depend on their
        // captions.
        if (button->property("formula_token") == "*")
            times = button;
        if (button->property("formula_token") == "layers")
            layers = button;
    }
    ASSERT_NE(times, nullptr);
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(win->construction_formula_token_buttons.size(), 22);
    times->click();
    layers->click();
    // The exact text is fixed, including the two blanks between the tokens.
    EXPECT_EQ(win->construction_sub_formula->toPlainText(), "area *  layers");
    EXPECT_FALSE(layers->styleSheet().isEmpty());

    // Any text as a formula gives 0, never a hang or a throw.
    for (const QString& formula :
         {QString(100000, QLatin1Char('(')), QStringLiteral("((area * 2"), QStringLiteral("area +* / )")}) {
        // The three inputs are extremely deep nesting, a bracket that is not closed, and operators
        // without operands. Setting the text runs the live preview, so each of them is evaluated
        // here without an apply.
        win->construction_sub_formula->setPlainText(formula);
        // The failure message is cut to 200 characters, as the preview might repeat a formula of
        // 100000.
        EXPECT_TRUE(preview().contains("Budget quantity: 0 m2")) << preview().left(200).toStdString();
        EXPECT_TRUE(warnings().contains("Budget value is 0 m2 for current measurements."));
    }
}

// Goes through the refusals first, then a save, a delete, and a file that cannot be written. Each
// check uses takeLast(), which removes the box it looked at, so the list is empty again before the
// next click and an old message cannot pass for a new one.
TEST_F(ConstructionEditorTest, SaveAndDeleteCalcThroughThePromptSeam)
{
    add_wall_item();
    show_tab("Project items");
    choose_item("Outer wall");
    select_row(0);
    // A copy, because the layout path is pointed elsewhere near the end.
    const QString path = win->_construction->layout_path;

    win->construction_btn_save_calc->click();
    EXPECT_EQ(boxes.takeLast(), "Save calc: Enter a custom formula before saving a calc method.");
    win->construction_sub_formula->setPlainText("length / 0.6");
    // Written as free text, since the unit need not be one of the combo's entries.
    win->construction_sub_unit->setEditText("tk");
    // Blanks alone must count as no name.
    answer = QStringLiteral("  ");
    win->construction_btn_save_calc->click();
    // The row's own name is what the prompt proposes.
    EXPECT_EQ(asked.takeLast(), "Save calc method: Board");
    EXPECT_EQ(boxes.takeLast(), "Save calc: Method name is required.");
    answer = QStringLiteral("Studs");
    win->construction_btn_save_calc->click();
    EXPECT_EQ(boxes.takeLast(), "Save calc: Saved calc method: Studs");
    // Read back from the file rather than from the combo, so this proves the save itself, with the
    // formula and unit that belong to it.
    EXPECT_EQ(_saved_calc_methods(path), (std::vector<SavedCalcMethod>{{"Studs", "length / 0.6", "tk"}}));
    EXPECT_EQ(win->construction_sub_method->currentData().toString(), "saved:Studs");
    // Saving a method selects it in the editor but does not apply it to the row, so the change is
    // still pending.
    EXPECT_TRUE(win->_construction->_construction_sublayer_detail_dirty);

    win->construction_btn_delete_calc->click();
    EXPECT_EQ(boxes.takeLast(), "Delete calc: Deleted calc method: Studs");
    EXPECT_TRUE(_saved_calc_methods(path).empty());
    // Deleting the method does not take the row's calculation away: the editor falls back to
    // "custom" and keeps the formula text.
    EXPECT_EQ(win->construction_sub_method->currentData().toString(), "custom");
    EXPECT_EQ(win->construction_sub_formula->toPlainText(), "length / 0.6");
    win->construction_btn_delete_calc->click();
    EXPECT_EQ(boxes.takeLast(), "Delete calc: Select a saved calc method first.");

    // A layout file that cannot be written is reported, and the list stays what the file holds.
    win->_construction->layout_path = QDir(home.home()).filePath("no/such/dir/ui_layout.json");
    QFile::remove(win->_construction->layout_path);
    // Creates a directory at the very path of the layout file. A file cannot be written there,
    // which forces the failure without relying on access rights.
    QDir(home.home()).mkpath("no/such/dir/ui_layout.json");
    answer = QStringLiteral("Kept nowhere");
    win->construction_btn_save_calc->click();
    // Guards the last() below, which must not be called on an empty list.
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().startsWith("Save calc: Could not save calc method Kept nowhere"))
        << boxes.last().toStdString();
    // A method that did not reach the file must not be offered, or it would vanish at the next
    // start.
    EXPECT_EQ(win->construction_sub_method->findData("saved:Kept nowhere"), -1);
}

TEST_F(ConstructionEditorTest, RenamedTemplateReachesTheLibraryOnceTheFocusHasLeft)
{
    show_tab("Templates");
    const QString path = win->price_section().construction_config_path;
    // The first template is the one being edited; the checks below read entry 0 of the library for
    // that reason.
    ASSERT_EQ(win->_construction->_construction_active_row, 0);
    EXPECT_EQ(win->construction_builder_hint->text(), "Editing template.");
    win->activateWindow();
    win->construction_builder_name->setFocus();
    win->construction_builder_name->selectAll();
    // Real key events replace the selected text, so the field reports an edit as it would for a
    // user.
    QTest::keyClicks(win->construction_builder_name, "Brick wall");
    // While the field keeps the focus the write waits, however often its timer runs out.
    QTimer* autosave_timer = win->_construction->_construction_autosave_timer;
    ASSERT_NE(autosave_timer, nullptr);
    // The loop also ends when the focus is lost, because a platform may take it away by itself and
    // the write is then allowed. Two rounds are enough to show that the timer starts again after
    // running out.
    for (int runs = 0; runs < 2 && win->construction_builder_name->hasFocus(); ++runs) {
        ASSERT_TRUE(autosave_timer->isActive());
        // Made anew in each round, so the wait below is for this round's timeout and not for an
        // earlier one.
        QSignalSpy ran(autosave_timer, &QTimer::timeout);
        EXPECT_TRUE(ran.wait(kEventDeadlineMs));
    }
    // Asked again because the focus may have gone during the wait; only while it is held must the
    // old name still stand.
    if (win->construction_builder_name->hasFocus()) {
        EXPECT_NE(win->price_section().construction_types[0]["name"], "Brick wall");
    }
    win->construction_list_search->setFocus();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return win->price_section().construction_types[0]["name"] == "Brick wall"; },
                        kEventDeadlineMs));
    // The file is waited for separately from the list in memory. The existence check comes first,
    // so nothing is read before the file is there.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(path) && load_construction_book(path)[0]["name"] == "Brick wall"; },
        kEventDeadlineMs));
}

TEST_F(ConstructionEditorTest, ApplyLinearToCountOnAWindowItemThenUndo)
{
    Item aken;
    aken.name = "Aken";
    aken.typ = "Linear";
    aken.unit = "m";
    win->takeoff_section().items.push_back(aken);
    item_tree_controller::rebuild_items_list_sorted(*win);
    for (int i = 0; i < 3; ++i) {
        Measurement m;
        m.id = win->takeoff_section()._next_measurement_id++;
        m.item_idx = index_of("Aken");
        m.pdf_path = kPdf;
        m.typ = "Linear";
        m.points = {{10.0 * i, 0.0}, {10.0 * i + 5, 0.0}};
        // Set by hand so that the undo can be checked against a known number that differs from the
        // 1 a counted marker gets.
        m.value = 0.05;
        win->takeoff_section().measurements.push_back(m);
    }
    announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
    show_tab("Project items");
    choose_item("Aken");
    // Taken before the first apply, so the single template which that apply may add can be told
    // from the rest.
    const std::size_t library = win->price_section().construction_types.size();

    win->construction_builder_tool->setCurrentText("Count");
    EXPECT_EQ(win->construction_builder_unit->text(), "pcs");
    // The quiet write leaves the type to Apply.
    cc::_autosave_takeoff_builder_payload(*win);
    // The builder already says Count and pcs, but changing the type also changes the measurements,
    // so the quiet write must not do it.
    EXPECT_EQ(item("Aken").typ, "Linear");
    EXPECT_EQ(item("Aken").unit, "m");
    EXPECT_EQ(win->takeoff_section().measurements[0].typ, "Linear");

    const std::size_t undo_before = win->history_section()._undo_stack.size();
    win->construction_btn_apply_takeoff->click();
    // The item and all three markers change in one step, so one Undo can take them back together.
    EXPECT_EQ(win->history_section()._undo_stack.size(), undo_before + 1);
    EXPECT_EQ(item("Aken").typ, "Count");
    EXPECT_EQ(item("Aken").unit, "pcs");
    for (const Measurement& m : win->takeoff_section().measurements) {
        EXPECT_EQ(m.typ, "Count");
        EXPECT_EQ(m.opening_kind, "window");
        // The unit is pcs, so each marker counts as one piece and has the value 1, whatever its
        // line's length was.
        EXPECT_EQ(m.opening_mode, "count");
        EXPECT_DOUBLE_EQ(m.value, 1.0);
    }
    // The code-less item keeps one template of its name, however often it is applied.
    EXPECT_EQ(win->price_section().construction_types.size(), library + 1);
    win->construction_btn_apply_takeoff->click();
    EXPECT_EQ(win->price_section().construction_types.size(), library + 1);
    // The applied item stays the builder's target, which a further apply relies on.
    EXPECT_EQ(win->_construction->_construction_active_item_index, index_of("Aken"));

    // Undo takes the two applies back one by one, to the item and markers as they were.
    state_controller::action_undo(*win);
    // The second apply changed nothing visible but is a step of its own, hence two calls to get
    // back to the start.
    state_controller::action_undo(*win);
    EXPECT_EQ(item("Aken").typ, "Linear");
    EXPECT_EQ(item("Aken").unit, "m");
    for (const Measurement& m : win->takeoff_section().measurements) {
        EXPECT_EQ(m.typ, "Linear");
        EXPECT_TRUE(m.opening_kind.isEmpty());
        EXPECT_DOUBLE_EQ(m.value, 0.05);
    }
}

// What every list of the window shows: the item tree, the Project items list and picker, the
// Templates list (unless left out) and the sub-component table, one text per row.
QStringList shown_lists(const KelvoranQt& win, bool templates)
{
    QStringList out;
    // A std::function, because the lambda has to call itself for the children. The indent grows by
    // one blank per level, so an item that moves to another group changes the text even if its
    // cells stay the same.
    const std::function<void(const QTreeWidgetItem*, const QString&)> node = [&](const QTreeWidgetItem* item,
                                                                                 const QString& indent) {
        QStringList cells;
        for (int column = 0; column < item->columnCount(); ++column)
            cells << item->text(column);
        out << QStringLiteral("tree ") + indent + cells.join(QLatin1Char('|'));
        for (int child = 0; child < item->childCount(); ++child)
            node(item->child(child), indent + QLatin1Char(' '));
    };
    for (int top = 0; top < win.items_list->topLevelItemCount(); ++top)
        node(win.items_list->topLevelItem(top), QString());
    const std::pair<const char*, const QTableWidget*> tables[] = {
        {"items", win.construction_project_item_table},
        {"templates", win.construction_type_table},
        {"rows", win.construction_sublayer_table}};
    for (const auto& [label, table] : tables) {
        // The flag is part of the loop condition: with it off, the templates table ends before its
        // first row and the other two tables are unaffected.
        for (int row = 0; (templates || table != win.construction_type_table) && row < table->rowCount();
             ++row) {
            QStringList cells;
            for (int column = 0; column < table->columnCount(); ++column)
                cells << cc::_cell(table, row, column);
            out << QString::fromLatin1(label) + QLatin1Char(' ') + cells.join(QLatin1Char('|'));
        }
    }
    for (int entry = 0; entry < win.construction_project_item_combo->count(); ++entry)
        out << QStringLiteral("picker ") + win.construction_project_item_combo->itemText(entry);
    // The chosen entry is recorded too, so a selection that jumps to another item counts as a
    // difference.
    out << QStringLiteral("picked ") + win.construction_project_item_combo->currentText();
    return out;
}

// One string with a line per row lets a failed comparison print readable lines.
std::string shown(const KelvoranQt& win, bool templates = true)
{
    return shown_lists(win, templates).join(QLatin1Char('\n')).toStdString();
}

// The items and measurements as the project file holds them.
std::string records(const KelvoranQt& win)
{
    // The serialized form includes fields that no list shows, so it finds changes the lists would
    // hide. The dump has one value per line, which keeps a failure readable.
    Json out = Json::array();
    for (const Item& item : win.takeoff_section().items)
        out.push_back(serialize_item(item));
    for (const Measurement& m : win.takeoff_section().measurements)
        out.push_back(serialize_measurement(m));
    return out.dump(1);
}

// A second Apply of the same builder changes nothing, yet is an undo step of its own; each Undo
// brings the records back with every list showing them, and an Apply after the Undo shows the lists
// as the first Apply did. (The library is kept outside the undo history.)
TEST_F(ConstructionEditorTest, ApplyAgainUndoAndApplyAfterUndoShowEveryListAsTheRecordsAre)
{
    win->pdf_section()._pdf_state.order.append(kPdf);
    win->pdf_section()._pdf_state.set_scale(kPdf, 100.0);
    // One item of each of three types, so the lists hold neighbours that applying to "Outer wall"
    // must leave alone.
    const std::tuple<const char*, const char*, std::vector<Json>> made[] = {
        {"Outer wall", "Wall", {sub("Board"), sub("Insulation")}},
        {"Beam", "Linear", {}},
        {"Slab", "Area", {}}};
    for (const auto& [name, typ, rows] : made) {
        win->takeoff_section().items.push_back(testing::item_of(name, typ, rows));
        win->takeoff_section().items.back().height = 2.5;
        for (int n = 0; n < 2; ++n) {
            Measurement m;
            m.id = win->takeoff_section()._next_measurement_id++;
            // The item was appended just above, so the last index is its own. Sorting waits until
            // all items and measurements are in.
            m.item_idx = static_cast<int>(win->takeoff_section().items.size()) - 1;
            m.pdf_path = kPdf;
            m.typ = typ;
            m.points = {{0.0, 100.0 * n}, {300.0, 100.0 * n}, {300.0, 100.0 * n + 50.0}};
            m.value = 3.0;
            win->takeoff_section().measurements.push_back(m);
        }
    }
    item_tree_controller::rebuild_items_list_sorted(*win);
    announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
    show_tab("Project items");
    choose_item("Outer wall");
    // Leaves the templates out, because applying can add one and Undo does not take it away again;
    // with them, the comparison after the undo could not hold.
    const std::string before = shown(*win, false);
    const std::string records_before = records(*win);

    const auto apply_as_linear = [this] {
        win->construction_builder_tool->setCurrentText("Linear");
        win->construction_btn_apply_takeoff->click();
    };
    apply_as_linear();
    ASSERT_EQ(item("Outer wall").typ, "Linear");
    const std::string applied = shown(*win);
    // Proves that the apply is visible at all. Without this the equalities below could hold simply
    // because the lists never change.
    EXPECT_NE(shown(*win, false), before);
    const std::string records_applied = records(*win);
    // A full copy of the library, so it stays as it is now while the live one may be changed.
    const std::vector<Json> library_applied = win->price_section().construction_types;

    const std::size_t steps = win->history_section()._undo_stack.size();
    win->construction_btn_apply_takeoff->click();
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(shown(*win), applied);
    EXPECT_EQ(records(*win), records_applied);
    EXPECT_EQ(win->price_section().construction_types, library_applied);

    // Takes back the second apply, which had no effect, so the records still look as they did
    // after the first.
    state_controller::action_undo(*win);
    EXPECT_EQ(records(*win), records_applied);
    // Chosen again before comparing, since the text includes the picked entry and the rows of the
    // chosen item, and an undo may leave another selection.
    choose_item("Outer wall");
    EXPECT_EQ(shown(*win), applied);
    state_controller::action_undo(*win);
    EXPECT_EQ(records(*win), records_before);
    choose_item("Outer wall");
    EXPECT_EQ(shown(*win, false), before);

    apply_as_linear();
    // Applying after the undo must give the same records as the first time, with nothing left over
    // from the steps that were taken back.
    EXPECT_EQ(records(*win), records_applied);
    EXPECT_EQ(shown(*win), applied);
    EXPECT_EQ(win->price_section().construction_types, library_applied);
}

// A search keystroke refills the lists; the table keeps its rows only while they are still the
// target's rows as stored, and pending editor changes reach their row first.
TEST_F(ConstructionEditorTest, ASearchKeystrokeShowsTheTargetsRowsAsTheyNowAre)
{
    add_wall_item();
    show_tab("Project items");
    choose_item("Outer wall");
    QTableWidget* table = win->construction_sublayer_table;
    // Reads the table at each call, so the same lambda shows its rows before and after each
    // keystroke.
    const auto names = [table] {
        QStringList out;
        for (int row = 0; row < table->rowCount(); ++row)
            out << cc::_cell(table, row, SUB_COL_LAYER);
        return out;
    };
    win->construction_list_search->setText("outer");
    EXPECT_EQ(names(), QStringList({"Board", "Insulation"}));
    EXPECT_EQ(win->construction_project_item_table->rowCount(), 2); // group row and item row

    // Rows changed behind the table are shown at the next keystroke.
    item("Outer wall").subcomponents[0]["name"] = "Plank";
    // No change is announced, so the table cannot know of the new name and row until something
    // makes it compare.
    item("Outer wall").subcomponents.push_back(sub("Membrane"));
    // The text has to differ from the last one, as a QLineEdit given equal text reports no change.
    // It still matches the item.
    win->construction_list_search->setText("outer w");
    EXPECT_EQ(names(), QStringList({"Plank", "Insulation", "Membrane"}));

    // Changes held in the editor go into their row, and the table shows them.
    select_row(1);
    choose_method("area*thickness");
    win->construction_sub_thickness->setValue(0.2);
    // Without a pending change the next keystroke would prove nothing about handing it over.
    ASSERT_TRUE(win->_construction->_construction_sublayer_detail_dirty);
    win->construction_list_search->setText("outer");
    EXPECT_FALSE(win->_construction->_construction_sublayer_detail_dirty);
    EXPECT_EQ(item("Outer wall").subcomponents[1]["calculation_method"], "area*thickness");
    EXPECT_EQ(cc::_cell(table, 1, SUB_COL_CALC), "area*thickness");
    // The unit comes along with the method: "area*thickness" proposed m3 in the editor, and the
    // row took it over.
    EXPECT_EQ(cc::_cell(table, 1, SUB_COL_RESULT_UNIT), "m3");

    // A search that hides the item leaves its rows to the item the combo still names.
    win->construction_list_search->setText("no such item");
    EXPECT_EQ(win->construction_project_item_table->rowCount(), 0);
    // The filter narrows what is listed, not what is being edited.
    EXPECT_EQ(names(), QStringList({"Plank", "Insulation", "Membrane"}));
}

// Apply keeps the table's rows, and their budget colours follow the measurements it changed.
TEST_F(ConstructionEditorTest, ApplyRecoloursTheRowsByTheChangedMeasurements)
{
    add_wall_item();
    show_tab("Project items");
    choose_item("Outer wall");
    QTableWidget* table = win->construction_sublayer_table;
    ASSERT_EQ(table->rowCount(), 2);
    const QString zero = QStringLiteral("Budget value is 0 m2 for current measurements.");
    // Starts from the measured 25 m2, so the warning must be absent before the type changes.
    EXPECT_FALSE(table->item(0, SUB_COL_LAYER)->toolTip().contains(zero));

    // Two lines measured as an area enclose nothing.
    win->construction_builder_tool->setCurrentText("Area");
    win->construction_btn_apply_takeoff->click();
    ASSERT_EQ(item("Outer wall").typ, "Area");
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(cc::_cell(table, 0, SUB_COL_LAYER), "Board");
    // Each measurement is a single line of two points, whose area is 0. The row itself is
    // unchanged, so its mark can only come from measuring anew.
    EXPECT_TRUE(table->item(0, SUB_COL_LAYER)->toolTip().contains(zero))
        << table->item(0, SUB_COL_LAYER)->toolTip().toStdString();
    EXPECT_EQ(table->item(0, SUB_COL_LAYER)->background().color(), QColor("#5f4316"));

    // Back to a wall: the colours go again.
    win->construction_builder_tool->setCurrentText("Wall");
    win->construction_btn_apply_takeoff->click();
    ASSERT_EQ(item("Outer wall").typ, "Wall");
    EXPECT_FALSE(table->item(0, SUB_COL_LAYER)->toolTip().contains(zero));
    select_row(0);
    // The points were kept through both changes, so the wall's quantity returns to the full 25 m2.
    EXPECT_TRUE(preview().contains("Budget quantity: 25 m2 (2 measurements)")) << preview().toStdString();
}

TEST_F(ConstructionEditorTest, ARenameLeavesTheStoredCodesAlone)
{
    // The third row has a code unknown to the tree, so the editor cannot show it as a choice and
    // has to carry it along untouched.
    add_wall_item(R"({"name": "Tape", "unit": "m", "evs_class": "1170000001", "evs_code": "1170000001"})");
    show_tab("Project items");
    choose_item("Outer wall");
    // The builder shows the item's class; the item keeps its numbered code through a rename.
    EXPECT_EQ(win->construction_builder_code_entry->text(), "152");
    win->construction_builder_name->setText("Outer wall north");
    Q_EMIT win->construction_builder_name->textEdited("Outer wall north");
    // Runs the write directly instead of waiting for its timer.
    cc::_run_takeoff_autosave(*win);
    // The item is found only under its new name, so this lookup also shows that the rename was
    // written.
    const Item& wall = item("Outer wall north");
    EXPECT_EQ(wall.evs_code, "152-3");
    EXPECT_EQ(wall.evs_class, "152");

    // A sub-component code the tree does not list stays through an edit of its name.
    select_row(2);
    win->construction_sub_name->setText("Sealing tape");
    Q_EMIT win->construction_sub_name->textEdited("Sealing tape");
    // The name alone was edited, yet the apply writes the row back from the editor. A code field
    // that could not show the code must not empty it here.
    win->construction_btn_apply_detail->click();
    const Json& tape = item("Outer wall north").subcomponents[2];
    EXPECT_EQ(tape["name"], "Sealing tape");
    EXPECT_EQ(tape["evs_class"], "1170000001");
    EXPECT_EQ(tape["evs_code"], "1170000001");

    // A typed code is the chosen one, and the quiet write gives it to the item.
    win->construction_builder_code_entry->setText(" 1 5 ");
    Q_EMIT win->construction_builder_code_entry->returnPressed();
    // Pressing Enter in a line edit sends both signals, in this order, and the code must come out
    // once and correctly.
    Q_EMIT win->construction_builder_code_entry->editingFinished();
    cc::_run_takeoff_autosave(*win);
    // The blanks are removed, so " 1 5 " becomes 15. Unlike the rename, a code that was entered
    // does replace the numbered "152-3", in both fields.
    EXPECT_EQ(item("Outer wall north").evs_code, "15");
    EXPECT_EQ(item("Outer wall north").evs_class, "15");
    EXPECT_TRUE(win->construction_builder_code_preview->text().startsWith("Code: 15"));
}

} // namespace
} // namespace kelvoran::ui
