// The builder's action row and what reaches the tab from outside, on the real window offscreen:
// the cross-section buttons on items, templates and earthworks with their refusals and question,
// "Use for measuring" applying the builder first with its chained messages, the measurement
// follow-up of "Apply template to item", and the tab brought up to date after a library reload, a
// standard switch or an earthwork change, at once while shown and else when shown next.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/cross_section_rows.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_cross_section.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/construction/construction_templates.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/standards/standard_chooser.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_state.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/construction/construction_pages.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

namespace kelvoran::ui {
namespace {

namespace cc = construction_controller;
using kelvoran::testing::TempHome;

// Measurements carry this string as their pdf_path, and the page order and the scale are
// registered under the same key. A differing string would leave a measurement without its scale.
const QString kPdf = QStringLiteral("embedded://Plan.pdf#aaaaaaaaaaaa");

// The row has no code keys and no parameters. A code found on a row after a template was applied
// therefore came from the action under test, not from this helper.
Json sub(const char* name)
{
    Json row = Json::object();
    row["name"] = name;
    row["unit"] = "m2";
    row["calculation_method"] = "area";
    return row;
}

// Keeps the order of the rows, so one comparison of two lists checks the count, the order and the
// names together.
QStringList names_of(const std::vector<Json>& rows)
{
    QStringList names;
    for (const Json& row : rows)
        names << json_to_qstring(member(row, "name"));
    return names;
}

// Gives each test its own window in its own temporary home, with the message boxes and questions
// turned into recorded text. Tests put records straight into the window's sections, bring up a
// page and press the button by its label. They then compare three things: the stored records, what
// the widgets show, and what was said in boxes, questions and the status line.
class BuilderActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The loggers are reset before the window exists and again once it is gone, so no logging
        // state passes from one test to the next.
        reset_loggers_for_tests();
        win = std::make_unique<KelvoranQt>();
        // Set by hand because the tests expect EVS codes such as 152, and the last one starts by
        // asserting that EVS is the classification.
        standard_controller::set_active_code_system(*win, QStringLiteral("EVS"));
        // An empty hook keeps a change made by a test from running the real project autosave.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        // The lambda reads the answer member at the moment of the call, so a test can change it
        // between two clicks and get No first and Yes afterwards.
        win->prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton fallback) {
            questions << title + QStringLiteral(": ") + text;
            // The fallback button is kept beside the text, which lets a test check that a question
            // about replacing rows proposes No.
            defaults << fallback;
            return answer;
        };
    }
    void TearDown() override
    {
        // The lock is released through the window, so this has to come before the window is
        // destroyed.
        release_project_lock(*win);
        win.reset();
        reset_loggers_for_tests();
    }

    // Puts an item into the project without any dialog, then sorts the list and announces the
    // change so that the tab's lists know it. The one code goes into both evs_class and evs_code;
    // an empty string gives an uncoded item.
    int add_item(const char* name, const char* typ, const char* unit, const char* code,
                 std::vector<Json> rows = {})
    {
        Item item;
        item.name = QString::fromUtf8(name);
        item.typ = QString::fromLatin1(typ);
        item.unit = QString::fromLatin1(unit);
        item.evs_class = QString::fromLatin1(code);
        item.evs_code = QString::fromLatin1(code);
        item.subcomponents = std::move(rows);
        win->takeoff_section().items.push_back(item);
        item_tree_controller::rebuild_items_list_sorted(*win);
        announce(*win, Change::ItemsChanged);
        // Looked up after the sort, because the item need not still be at the end where it was
        // appended.
        return index_of(name);
    }
    int index_of(const char* name) const { return testing::item_index(win->takeoff_section().items, name); }
    const Item& item(const char* name) const
    {
        // A negative index would become a huge size_t here, so at() throws instead of reading
        // outside the vector.
        return win->takeoff_section().items.at(static_cast<std::size_t>(index_of(name)));
    }

    void show_left(const char* page) { testing::show_construction_page(*win, page); }
    // Returns void because gtest's ASSERT macros need that. A failed assertion leaves only this
    // helper; the calling test goes on.
    void edit_item(const char* name)
    {
        show_left("Project items");
        QComboBox* combo = win->construction_project_item_combo;
        // The combo entries carry the item's index as their data, so the entry is found by that
        // index and not by its text. The assertion that follows catches a choice that did not
        // reach the controller.
        combo->setCurrentIndex(combo->findData(index_of(name)));
        ASSERT_EQ(cc::_active_project_item_index(*win), index_of(name));
    }
    // Takes the position in the earthworks vector, not the record's id: edit_earthwork(1) opens
    // the second record, which has id 2 in the test below.
    void edit_earthwork(int index)
    {
        show_left("Earthworks");
        cc::construction_focus_earthwork(*win, index);
        ASSERT_EQ(win->_construction->_construction_edit_mode, "earthwork");
    }
    int template_named(const char* name) const { return testing::template_named(*win, name); }
    // Searches only below the constructions tab and takes the first button with exactly this text.
    // The tests thus go through the connected button and not just through the controller function
    // behind it.
    void click(const char* text)
    {
        for (QPushButton* b : win->tab_constructions->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String(text)) {
                // QPushButton::click() does nothing on a disabled button. Without this check a
                // test that expects "nothing changed" would pass although the action never ran.
                ASSERT_TRUE(b->isEnabled()) << text;
                b->click();
                return;
            }
        }
        FAIL() << "no button " << text;
    }
    // Reads what the sublayer table shows, as a counterpart to the stored subcomponents. A missing
    // cell adds an empty text, so the list still has one entry for each row.
    QStringList table_names() const
    {
        QStringList names;
        const QTableWidget* table = win->construction_sublayer_table;
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem* cell = table->item(row, SUB_COL_LAYER);
            names << (cell ? cell->text() : QString());
        }
        return names;
    }
    // Asks the template source itself for the names. The tests check that its rows arrive whole
    // and in order, and stay valid when the content of a template changes.
    static QStringList expected_names(const char* kind)
    {
        return names_of(_cross_section_template_rows(QString::fromLatin1(kind)));
    }
    QStringList list_texts(const QTableWidget* table, int column) const
    {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem* cell = table->item(row, column);
            texts << (cell ? cell->text() : QString());
        }
        return texts;
    }
    QString status() const { return win->lbl_status->text(); }

    // Declared before the window, so it is destroyed after it and the temporary home outlasts
    // everything the window may still do there.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QStringList boxes;
    QStringList questions;
    QList<QMessageBox::StandardButton> defaults;
    // Yes unless a test says otherwise, so a test that does not care about the question gets the
    // replacement.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

TEST_F(BuilderActionsTest, PipeTrenchOnALinearItemAsksThenReplacesItsRowsWithTheItemsCode)
{
    add_item("Sewer", "Linear", "m", "15211", {sub("Old pipe"), sub("Old bedding")});
    edit_item("Sewer");
    // Counted after the item was chosen, so that only the clicks below can add to it.
    const std::size_t steps = win->history_section()._undo_stack.size();

    // No keeps everything as it was.
    answer = QMessageBox::No;
    click("Pipe trench");
    // Comparing the whole list also proves that the question was asked exactly once.
    EXPECT_EQ(questions,
              QStringList{"Cross-section: Replace existing sublayers with this cross-section template?"});
    EXPECT_EQ(defaults, QList<QMessageBox::StandardButton>{QMessageBox::No});
    EXPECT_EQ(names_of(item("Sewer").subcomponents), (QStringList{"Old pipe", "Old bedding"}));
    EXPECT_EQ(table_names(), (QStringList{"Old pipe", "Old bedding"}));
    // A declined replacement must not leave an empty undo step behind, or the user's next Undo
    // would seem to do nothing.
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);

    answer = QMessageBox::Yes;
    click("Pipe trench");
    // A reference into the live item. It is read only up to the undo, which may put other rows in
    // its place; after that the item is fetched again.
    const std::vector<Json>& rows = item("Sewer").subcomponents;
    // Equality with the template's names means the two old rows were replaced, not kept in front
    // of the new ones.
    EXPECT_EQ(names_of(rows), expected_names("pipe"));
    EXPECT_EQ(table_names(), expected_names("pipe"));
    for (const Json& row : rows) {
        // The item's code in its stored form: the class of a longer EVS code.
        EXPECT_EQ(row["evs_class"], "152") << row.dump();
        EXPECT_EQ(row["evs_code"], "152") << row.dump();
    }
    EXPECT_EQ(rows[0]["parameters"]["width"], 1.2);
    EXPECT_EQ(status(), "Applied pipe cross-section template.");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // One undo step takes the old rows back.
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    // The click answered with No added no step, so this one undo goes from the template's rows
    // straight back to the original two.
    state_controller::action_undo(*win);
    EXPECT_EQ(names_of(item("Sewer").subcomponents), (QStringList{"Old pipe", "Old bedding"}));
}

TEST_F(BuilderActionsTest, EachKindIsRefusedOnTargetsOfAnotherTool)
{
    // All three items have a row. A kind that was wrongly accepted would therefore raise the
    // replace question or lose "Keep", and either one fails the checks in the loop.
    add_item("Markers", "Count", "pcs", "152", {sub("Keep")});
    add_item("Drain", "Linear", "m", "152", {sub("Keep")});
    add_item("Yard", "Area", "m2", "152", {sub("Keep")});
    const QString road = "Cross-section: Road build-up template is for area or road/polygon items.";
    const QString line = "Cross-section: Pipe/cable trench templates are for linear pipe/cable items.";
    struct Case
    {
        const char* item;
        const char* button;
        QString refusal;
    };
    // Count items are tried with the road and the pipe button, a Linear item with the road button,
    // and an Area item with both trench buttons.
    const Case cases[] = {
        {"Markers", "Road build-up", road}, {"Drain", "Road build-up", road},
        {"Markers", "Pipe trench", line},   {"Yard", "Cable trench", line},
        {"Yard", "Pipe trench", line},
    };
    for (const Case& c : cases) {
        edit_item(c.item);
        // Both lists are emptied for each case, so the comparisons below speak of one click only.
        boxes.clear();
        questions.clear();
        click(c.button);
        EXPECT_EQ(boxes, QStringList{c.refusal}) << c.item << " " << c.button;
        // The kind is checked before the rows are: a refused template must not first ask whether
        // to replace them.
        EXPECT_TRUE(questions.isEmpty()) << c.item;
        EXPECT_EQ(names_of(item(c.item).subcomponents), QStringList{"Keep"}) << c.item;
    }
    // Without an item to act on, the target check speaks first.
    show_left("Project items");
    // Entry 0 of the picker is not an item. The remembered index is reset as well, so that neither
    // of them still names a target.
    win->construction_project_item_combo->setCurrentIndex(0);
    win->_construction->_construction_active_item_index = -1;
    boxes.clear();
    // Called directly, since click() insists on an enabled button. The road kind would suit no
    // item of the wrong tool either, but with no target the message has to be about the missing
    // selection.
    cc::construction_apply_cross_section_template(*win, QStringLiteral("road"));
    EXPECT_EQ(boxes, QStringList{"Cross-section: Select a project item first."});
}

TEST_F(BuilderActionsTest, AnEmptyTableTakesTheRowsWithoutAQuestion)
{
    add_item("Yard", "Area", "m2", "");
    edit_item("Yard");
    click("Road build-up");
    // The question protects existing rows; with none to lose it would only be in the way.
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(names_of(item("Yard").subcomponents), expected_names("road"));
    // No code anywhere: the rows stay uncoded.
    for (const Json& row : item("Yard").subcomponents)
        EXPECT_TRUE(!row.contains("evs_class") || row["evs_class"] == "") << row.dump();

    // A Linear template takes the cable rows into the library.
    Json cable = Json::object();
    cable["name"] = "Cable run";
    cable["type"] = "Linear";
    cable["unit"] = "m";
    cable["subcomponents"] = Json::array();
    // The library vector is filled behind the tab's back, so the refresh below is needed before
    // the Templates table can offer the new row.
    win->price_section().construction_types.push_back(cable);
    show_left("Templates");
    cc::refresh_construction_tab(*win);
    ASSERT_TRUE(cc::_select_table_source_row(win->construction_type_table, template_named("Cable run")));
    click("Cable trench");
    EXPECT_TRUE(questions.isEmpty());
    // The position is looked up again by name after the click instead of being kept from before
    // it.
    const Json& stored =
        win->price_section().construction_types.at(static_cast<std::size_t>(template_named("Cable run")));
    EXPECT_EQ(names_of(member(stored, "subcomponents").get<std::vector<Json>>()), expected_names("cable"));
}

// Three earthworks differ in kind and unit but start with the same row, so that one test covers a
// refusal, a declined and an accepted replacement, the undo, and the unit rule for areas and for
// trenches.
TEST_F(BuilderActionsTest, EarthworksTakeTheUnitOfTheirCrossSection)
{
    EarthworkMeasurement dig;
    dig.id = 1;
    dig.kind = "excavation";
    dig.name = "Pit";
    dig.unit = "m3";
    dig.subcomponents = {sub("Old")};
    EarthworkMeasurement pipe = dig;
    pipe.id = 2;
    pipe.kind = "pipe";
    pipe.name = "Water main";
    // The copied "m3" is emptied here to have one earthwork without a unit.
    pipe.unit = "";
    EarthworkMeasurement cable = dig;
    cable.id = 3;
    cable.kind = "cable";
    cable.name = "Power";
    win->takeoff_section().earthworks = {dig, pipe, cable};

    // Road on the pipe is refused; No on the pit leaves rows and unit.
    edit_earthwork(1);
    click("Road build-up");
    EXPECT_EQ(boxes, QStringList{"Cross-section: Road build-up template is for area or road/polygon items."});
    // A refusal must leave the missing unit missing; filling it in would be a change the user did
    // not get to see.
    EXPECT_EQ(win->takeoff_section().earthworks[1].unit, "");
    edit_earthwork(0);
    answer = QMessageBox::No;
    click("Road build-up");
    EXPECT_EQ(win->takeoff_section().earthworks[0].unit, "m3");
    EXPECT_EQ(names_of(win->takeoff_section().earthworks[0].subcomponents), QStringList{"Old"});

    // Yes: a volume earthwork accepts the road rows and is measured in m2 from now on.
    answer = QMessageBox::Yes;
    click("Road build-up");
    EXPECT_EQ(names_of(win->takeoff_section().earthworks[0].subcomponents), expected_names("road"));
    EXPECT_EQ(win->takeoff_section().earthworks[0].unit, "m2");
    // The builder's own unit field has to follow the record, or a later write from the builder
    // could bring the old unit back.
    EXPECT_EQ(win->construction_builder_unit->text(), "m2");
    // Undo takes the rows and the unit back together.
    state_controller::action_undo(*win);
    EXPECT_EQ(win->takeoff_section().earthworks[0].unit, "m3");
    EXPECT_EQ(names_of(win->takeoff_section().earthworks[0].subcomponents), QStringList{"Old"});

    // A trench keeps a unit the earthwork has, and gives "m" to one without. (The undo's
    // recalculation gave the cable its length unit; it is set again to see it kept.)
    win->takeoff_section().earthworks[2].unit = "m3";
    edit_earthwork(2);
    // The answer is still Yes from above, so the old row is replaced while the unit set by hand
    // stays.
    click("Cable trench");
    EXPECT_EQ(win->takeoff_section().earthworks[2].unit, "m3");
    EXPECT_EQ(names_of(win->takeoff_section().earthworks[2].subcomponents), expected_names("cable"));
    edit_earthwork(1);
    click("Pipe trench");
    EXPECT_EQ(win->takeoff_section().earthworks[1].unit, "m");
    EXPECT_EQ(names_of(win->takeoff_section().earthworks[1].subcomponents), expected_names("pipe"));
}

TEST_F(BuilderActionsTest, UseForMeasuringAppliesTheBuilderFirst)
{
    add_item("Drain", "Linear", "m", "152", {sub("Pipe")});
    edit_item("Drain");
    // The builder says Count and a new name; no quiet write has happened yet.
    win->construction_builder_name->setText("Window A1");
    win->construction_builder_tool->setCurrentText("Count");
    // Setting the widgets from code does not emit textEdited, the signal that stands for typing.
    // The name, tool and unit therefore wait in the builder until the button is pressed.
    win->construction_builder_unit->setText("pcs");
    const std::size_t steps = win->history_section()._undo_stack.size();
    click("Use for measuring");
    // Looking the item up under its new name proves the rename, and the index is the one after any
    // new sorting.
    const int index = index_of("Window A1");
    ASSERT_GE(index, 0);
    EXPECT_EQ(win->takeoff_section().items[static_cast<std::size_t>(index)].typ, "Count");
    EXPECT_EQ(win->active_item_index, index);
    EXPECT_EQ(win->tabs->currentWidget(), win->tab_measure);
    EXPECT_EQ(status(), "Active takeoff type: Window A1 [Count]");
    // The click both applies the builder and switches to measuring, but only the apply may be
    // undoable. The note on the top entry shows which of the two it was.
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(
        QString::fromStdString(win->history_section()._undo_stack.back().fields.value("note", std::string())),
        "Apply takeoff type");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

// The button runs several steps, each with its own message. The three parts pin down which steps
// still run after a refusal and in which order they speak; comparing whole lists also rules out
// extra boxes.
TEST_F(BuilderActionsTest, UseForMeasuringReportsEachStepsRefusal)
{
    // The Earthworks page without an earthwork: the builder's message only, also when a template
    // was chosen on the page shown before; no item is made from that template.
    show_left("Templates");
    // This selection is left behind on purpose: it must not serve as a substitute target once the
    // Earthworks page is shown.
    ASSERT_TRUE(cc::_select_table_source_row(win->construction_type_table, 0));
    show_left("Earthworks");
    click("Use for measuring");
    EXPECT_EQ(boxes, QStringList{"Takeoff type builder: Select an earthwork first."})
        << boxes.join('\n').toStdString();
    EXPECT_TRUE(win->takeoff_section().items.empty());

    // No project item: the builder's refusal, then the measuring one.
    show_left("Project items");
    boxes.clear();
    click("Use for measuring");
    EXPECT_EQ(boxes, (QStringList{"Takeoff type builder: Select a project item first.",
                                  "Takeoff type builder: Select a project item or saved template first."}))
        << boxes.join('\n').toStdString();

    // No template at all: the builder, the item from a template, then the measuring.
    win->price_section().construction_types.clear();
    show_left("Templates");
    // Clearing the vector tells the tab nothing, so the table is refreshed by hand to drop its
    // rows.
    cc::refresh_construction_tab(*win);
    boxes.clear();
    click("Use for measuring");
    EXPECT_EQ(boxes, (QStringList{"Takeoff type builder: Select a template first.",
                                  "Templates: Select a saved template first.",
                                  "Takeoff type builder: Select a project item or saved template first."}))
        << boxes.join('\n').toStdString();
    EXPECT_TRUE(win->takeoff_section().items.empty());
}

TEST_F(BuilderActionsTest, ApplyTemplateToItemMakesWindowsByAreaLinkedToTheirWall)
{
    win->pdf_section()._pdf_state.order.append(kPdf);
    // At 100 units per metre the wall from 0 to 1000 is 10 m long. The marker at (400, 5) lies 4 m
    // along it and 0.05 m beside its line.
    win->pdf_section()._pdf_state.set_scale(kPdf, 100.0);
    const int wall_item = add_item("Wall", "Wall", "m2", "");
    Measurement wall;
    // Ids come from the section's counter, as the link checked at the end is stored as the wall's
    // id and has to be unambiguous.
    wall.id = win->takeoff_section()._next_measurement_id++;
    wall.item_idx = wall_item;
    wall.pdf_path = kPdf;
    wall.typ = "Wall";
    wall.points = {{0, 0}, {1000, 0}};
    win->takeoff_section().measurements.push_back(wall);
    const int aken = add_item("Aken A1", "Linear", "m", "");
    // These defaults are what the marker should take over: 1.2 times 1.5 gives an opening of 1.8
    // m2.
    win->takeoff_section().items[static_cast<std::size_t>(aken)].opening_default_width = 1.2;
    win->takeoff_section().items[static_cast<std::size_t>(aken)].opening_default_height = 1.5;
    Measurement marker;
    marker.id = win->takeoff_section()._next_measurement_id++;
    marker.item_idx = aken;
    marker.pdf_path = kPdf;
    marker.typ = "Linear";
    marker.points = {{400, 5}};
    // A value left from the linear measuring. Finding 1.8 afterwards shows that it was worked out
    // anew.
    marker.value = 3.0;
    win->takeoff_section().measurements.push_back(marker);

    Json counted = Json::object();
    counted["name"] = "Counted";
    counted["type"] = "Count";
    // Count together with m2 is the point of this template: the marker is then measured by its
    // opening's area. With "pcs" each marker would count as 1.
    counted["unit"] = "m2";
    counted["subcomponents"] = Json::array({sub("Glass")});
    win->price_section().construction_types.push_back(counted);
    // The item subsystem's review accepts the rows.
    win->_sublayer_ui->seams._apply_item_subcomponents =
        [](KelvoranQt& w, int index, const std::vector<Json>& rows, const QString&, bool) {
            // The rows are written before the rebuild, because sorting may move the item away from
            // the given index.
            w.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents = rows;
            item_tree_controller::rebuild_items_list_sorted(w);
            return true;
        };
    announce(*win, Change::ItemsChanged);
    win->active_item_index = aken;
    show_left("Templates");
    ASSERT_TRUE(cc::_select_table_source_row(win->construction_type_table, template_named("Counted")));
    click("Apply template to item");
    // Asserted, not just expected, because the checks below mean nothing if the template was not
    // applied.
    ASSERT_EQ(status(), "Applied Counted to selected item.");

    const Item& applied = item("Aken A1");
    EXPECT_EQ(applied.typ, "Count");
    // The marker was added last, so it is the last measurement.
    const Measurement& m = win->takeoff_section().measurements.back();
    EXPECT_EQ(m.typ, "Count");
    EXPECT_EQ(m.opening_kind, "window");
    EXPECT_EQ(m.opening_mode, "m2");
    // By area: the item's default size gives the marker its opening and its value, and the marker is
    // linked to the wall it stands on.
    EXPECT_DOUBLE_EQ(m.opening_width, 1.2);
    EXPECT_DOUBLE_EQ(m.opening_height, 1.5);
    // The product of two decimal fractions need not be exactly 1.8 in binary, hence the small
    // tolerance.
    EXPECT_NEAR(m.value, 1.8, 1e-12);
    EXPECT_EQ(m.opening_link_mid, wall.id);
}

TEST_F(BuilderActionsTest, TheTabFollowsLibraryStandardAndEarthworkChanges)
{
    const auto library_has = [this](const char* name) {
        return list_texts(win->construction_type_table, 1).contains(QString::fromUtf8(name));
    };
    // The written file holds a single template. A reload that merged instead of replacing would
    // still show the previous name, which the later checks look for.
    const auto write_library = [this](const char* name) {
        Json row = Json::object();
        row["name"] = name;
        row["type"] = "Area";
        row["unit"] = "m2";
        row["subcomponents"] = Json::array({sub("Layer")});
        Json document = Json::object();
        document["construction_types"] = Json::array({row});
        TempHome::write_text(win->price_section().construction_config_path,
                             QByteArray::fromStdString(dump_json(document)));
    };
    // Collects the codes behind the category entries anew at each call, so the same lambda serves
    // before and after a switch.
    const auto top_codes = [this] {
        QStringList codes;
        for (int i = 0; i < win->construction_category_combo->count(); ++i)
            codes << win->construction_category_combo->itemData(i).toString();
        return codes;
    };
    ASSERT_EQ(win->standard_section().classification, "EVS");

    // Hidden: reloaded and switched while the plan is shown; the tab shows both when shown.
    win->tabs->setCurrentWidget(win->tab_measure);
    write_library("From the file");
    cc::construction_reload(*win);
    win->standard_section().classification = QStringLiteral("UNIFORMAT2");
    // The section's own unit system and currency are passed back, so that the classification is
    // all that changes.
    standard_chooser::complete_standard_switch(*win, win->standard_section().unit_system,
                                               win->standard_section().currency);
    show_left("Templates");
    EXPECT_TRUE(library_has("From the file"));
    // One code must appear and the other must go: the categories are exchanged, not added to those
    // of the former standard.
    EXPECT_TRUE(top_codes().contains("A"));
    EXPECT_FALSE(top_codes().contains("1"));

    // Shown: at once.
    write_library("Second file");
    cc::construction_reload(*win);
    EXPECT_TRUE(library_has("Second file"));
    EXPECT_FALSE(library_has("From the file"));
    EXPECT_EQ(status(), "Templates reloaded.");
    win->standard_section().classification = QStringLiteral("EVS");
    standard_chooser::complete_standard_switch(*win, win->standard_section().unit_system,
                                               win->standard_section().currency);
    EXPECT_TRUE(top_codes().contains("1"));
    EXPECT_FALSE(top_codes().contains("A"));

    // An earthwork change reaches the Earthworks list while it is shown.
    show_left("Earthworks");
    // Only growth is checked further down, so the test does not depend on how many rows the list
    // needs to show one earthwork.
    const int before = win->construction_earthwork_table->rowCount();
    EarthworkMeasurement dig;
    dig.id = 9;
    dig.kind = "excavation";
    dig.name = "Pit";
    win->takeoff_section().earthworks.push_back(dig);
    // Appending to the vector notifies nobody; the announcement is what brings the list up to
    // date.
    announce(*win, Change::EarthworksChanged);
    EXPECT_GT(win->construction_earthwork_table->rowCount(), before);
    EXPECT_TRUE(list_texts(win->construction_earthwork_table, 1).join('|').contains("Pit"))
        << list_texts(win->construction_earthwork_table, 1).join('|').toStdString();
}

} // namespace
} // namespace kelvoran::ui
