// Templates and items in the construction tab on the real window, offscreen: an item made from a
// template and measured with at once, items made from template fields, the deletions with their
// questions, saving an item as a template, and applying a template to an item with the review
// cancelled (nothing changes) and accepted (one undo step takes it all back).

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/template_exchange.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/construction/construction_templates.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_state.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/construction/construction_pages.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace kelvoran::ui {
namespace {

namespace cc = construction_controller;
using kelvoran::testing::TempHome;

using kelvoran::testing::sub;

// Fixture that gives each test its own real window inside a temporary home. The prompt hooks are
// replaced before a test acts: message boxes are collected in `boxes`, questions in `questions`,
// and each question is answered with whatever `answer` holds at that moment. `home` is declared
// before `win`, so the home exists before SetUp builds the window and is destroyed after it.
class ConstructionTemplatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        win = std::make_unique<KelvoranQt>();
        // The autosave hook does nothing here, so a changed project starts no save through it
        // while a test counts steps or reads files.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        win->prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            // Title and text are joined as "title: text", the form the expected strings use. A
            // question "Delete earthwork" with the text "Delete earthwork 'Pit'?" is compared as
            // "Delete earthwork: Delete earthwork 'Pit'?".
            questions << title + QStringLiteral(": ") + text;
            // Read at the time of the call, so a test can change from No to Yes without installing
            // the hook again.
            return answer;
        };
    }
    void TearDown() override
    {
        // The lock is released through the window, so this has to come before the reset that
        // destroys it.
        release_project_lock(*win);
        win.reset();
        reset_loggers_for_tests();
    }

    // Fills the project with a wall of two rows, a floor of one row and two equal measurements of
    // the wall. The differing row counts let a test tell from a table's row count which item it
    // shows.
    void add_items()
    {
        Item wall;
        wall.name = "Outer wall";
        wall.typ = "Wall";
        wall.unit = "m2";
        wall.evs_class = "152";
        wall.evs_code = "152";
        wall.subcomponents = {sub("Board"), sub("Studs")};
        Item floor;
        floor.name = "Floor";
        floor.typ = "Area";
        floor.unit = "m2";
        floor.subcomponents = {sub("Screed")};
        win->takeoff_section().items = {wall, floor};
        Measurement m;
        m.typ = "Wall";
        // Index 0 means the wall only in the order assigned just above. The rebuild below sorts
        // the list, so tests look items up by name afterwards instead of relying on 0 or 1.
        m.item_idx = 0;
        m.value = 12.0;
        m.points = {{0, 0}, {100, 0}};
        win->takeoff_section().measurements = {m, m};
        item_tree_controller::rebuild_items_list_sorted(*win);
        // Announced after the sort, so whatever listens reads the items at their final indices.
        announce(*win, Change::ItemsChanged);
    }

    // Gives -1 when no item has the name, which the tests use to check that an item is gone.
    int index_of(const char* name) const { return testing::item_index(win->takeoff_section().items, name); }
    // The reference points into the item vector, so it must be fetched again after anything that
    // adds, removes, sorts or undoes items. For an unknown name the -1 becomes a huge index and
    // `at` throws instead of reading outside the vector.
    const Item& item(const char* name) const
    {
        return win->takeoff_section().items.at(static_cast<std::size_t>(index_of(name)));
    }

    void show_left(const char* page) { testing::show_construction_page(*win, page); }
    // Selects the template list row of a library row.
    void select_template(int library_row)
    {
        // The page comes first because the edit target follows the page shown; a row chosen before
        // the switch might not stay the target.
        show_left("Templates");
        // Takes an index into `construction_types`, not a table row, because group heading rows
        // stand between the templates. With the built-in library the Roof template has index 2 but
        // stands in table row 4. A failed assertion here leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(cc::_select_table_source_row(win->construction_type_table, library_row));
    }
    int template_named(const char* name) const { return testing::template_named(*win, name); }
    // Presses the first button in the construction tab that carries the text, whether or not its
    // page is showing. What the button acts on depends on the page and row chosen before, so tests
    // call `show_left` or `select_template` first.
    void click(const char* text)
    {
        for (QPushButton* b : win->tab_constructions->findChildren<QPushButton*>()) {
            // The sub-component table has a "Delete" of its own.
            if (b->text() == QLatin1String(text) && b->toolTip() != QLatin1String("Delete sublayer")) {
                // `click()` on a disabled button does nothing, so without this check a test would
                // fail later, at some effect that never came, instead of here.
                ASSERT_TRUE(b->isEnabled()) << text;
                b->click();
                return;
            }
        }
        FAIL() << "no button " << text;
    }
    QString status() const { return win->lbl_status->text(); }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QStringList boxes;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

// Follows a template from the library to a drawn measurement: the button makes an item, makes it
// active and switches to the measuring tab, and mouse events on the view then draw a wall that
// must belong to that item.
TEST_F(ConstructionTemplatesTest, UseForMeasuringMakesAnItemAndTheNextWallIsItsMeasurement)
{
    win->show();
    // The clicks below go to viewport pixels mapped from scene points, so the window has to be on
    // screen and laid out before they are computed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    PdfPageSpec page;
    // PDF drawing operators: move to (72, 720), draw a line to (288, 720), stroke. That is one
    // horizontal line of 216 points, or 3 inches.
    page.content = "72 720 m 288 720 l S";
    const QString key =
        add_pdf_bytes(win->pdf_section()._pdf_state, write_simple_pdf({page}), QStringLiteral("plan.pdf"))
            .key;
    // The document, page, scene rectangle and scale are set directly in the state instead of
    // opening the file through the window. Both points clicked later, (100, 100) and (1100, 100),
    // lie inside the rectangle.
    win->pdf_section().current_pdf = key;
    win->pdf_section().current_page = 0;
    win->scene->setSceneRect(0, 0, 1275, 1650);
    win->pdf_section()._pdf_state.set_scale(key, 100.0);
    win->chk_snap->setChecked(false);
    win->chk_ortho->setChecked(false);

    const int row = template_named("Interior wall");
    ASSERT_GE(row, 0);
    select_template(row);
    const std::size_t steps = win->history_section()._undo_stack.size();
    click("Use for measuring");
    const int made = index_of("Interior wall");
    ASSERT_GE(made, 0);
    EXPECT_EQ(win->takeoff_section().items[static_cast<std::size_t>(made)].typ, "Wall");
    EXPECT_EQ(win->active_item_index, made);
    EXPECT_EQ(win->tabs->currentWidget(), win->tab_measure);
    EXPECT_EQ(status(), "Active takeoff type: Interior wall [Wall]");
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    // The item holds the template's rows, fit for it.
    const std::vector<Json>& rows =
        win->takeoff_section().items[static_cast<std::size_t>(made)].subcomponents;
    // `row` can still index the library here because making an item from a template leaves the
    // template where it was.
    ASSERT_EQ(rows.size(),
              member(win->price_section().construction_types[static_cast<std::size_t>(row)], "subcomponents")
                  .size());
    for (const Json& r : rows)
        EXPECT_TRUE(r.contains("footprint_mode"));

    // A wall drawn now belongs to the new item.
    const auto pixel = [this](const QPointF& scene) { return win->view->mapFromScene(scene); };
    // One click starts the wall, the second sets its end, and the double click on that same end
    // finishes it. The repeated end point must not produce a second measurement, hence the exact
    // count of one below.
    QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, pixel({100, 100}));
    QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, pixel({1100, 100}));
    QTest::mouseDClick(win->view->viewport(), Qt::LeftButton, {}, pixel({1100, 100}));
    QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, pixel({1100, 100}));
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u);
    EXPECT_EQ(win->takeoff_section().measurements[0].item_idx, index_of("Interior wall"));
    EXPECT_EQ(win->takeoff_section().measurements[0].typ, "Wall");

    // One Undo takes the measurement back, the next the item made from the template.
    state_controller::action_undo(*win);
    state_controller::action_undo(*win);
    EXPECT_EQ(index_of("Interior wall"), -1);
    EXPECT_TRUE(win->takeoff_section().measurements.empty());

    // From the Project items page an item is not made from a template.
    show_left("Project items");
    // Emptied so that the comparison with a one-element list sees this call's message alone.
    boxes.clear();
    const std::size_t count = win->takeoff_section().items.size();
    EXPECT_EQ(cc::_create_project_item_from_selected_type(*win, true), -1);
    EXPECT_EQ(boxes, QStringList{"Templates: Select a saved template first."});
    EXPECT_EQ(win->takeoff_section().items.size(), count);
}

TEST_F(ConstructionTemplatesTest, ItemsFromTemplateFieldsTakeTheirToolsFlagsAndPlace)
{
    add_items();
    // `name`, `tool` and `unit` are what goes in; the remaining fields are what the made item must
    // hold. The tool decides more than the type: "Door" and "Opening" both become Count but differ
    // in kind, and "Budget Quantity" becomes a Count with a fixed quantity and, lacking a unit,
    // "tk".
    struct Case
    {
        const char* name;
        const char* tool;
        const char* unit;
        const char* typ;
        const char* unit_after;
        const char* kind;
        const char* mode;
        bool fixed;
    };
    const Case cases[] = {
        {"Door D1", "Count", "pcs", "Count", "pcs", "door", "count", false},
        {"Aken A2", "Opening", "m2", "Count", "m2", "window", "count", false},
        {"Lump sum", "Budget Quantity", "", "Count", "tk", "", "", true},
        // Without a unit the window's unit label of the type.
        {"Aaa room", "Room", "", "Area", "m\u00b2", "", "", false},
        {"", "", "", "Wall", "m\u00b2", "", "", false},
    };
    for (const Case& c : cases) {
        // The row passed in is named "Main item" and counts the item's quantity. In the first case
        // it must come out named "Door D1", since such a row stands for the item itself.
        const int index = cc::_create_project_item_payload(
            *win, c.name, c.tool, c.unit, QString(),
            {sub("Main item", R"({"calculation_method": "item quantity"})")});
        ASSERT_GE(index, 0) << c.name;
        const Item& made = win->takeoff_section().items[static_cast<std::size_t>(index)];
        // An empty string is recognised by its first character being the terminator; an item
        // without a name must be called "New item".
        EXPECT_EQ(made.name, *c.name ? c.name : "New item");
        EXPECT_EQ(made.typ, c.typ) << c.name;
        EXPECT_EQ(made.unit, QString::fromUtf8(c.unit_after)) << c.name;
        EXPECT_EQ(made.opening_default_kind, c.kind) << c.name;
        EXPECT_EQ(made.opening_default_mode, c.mode) << c.name;
        EXPECT_EQ(made.use_fixed_quantity, c.fixed) << c.name;
        // The main item row is the new item's.
        EXPECT_EQ(made.subcomponents.at(0)["name"], made.name.toStdString()) << c.name;
    }
    // The index is where the item stands after sorting: "Aaa room" is no longer last.
    EXPECT_NE(index_of("Aaa room"), static_cast<int>(win->takeoff_section().items.size()) - 1);
    // Type Area alone does not show that the item came from the Room tool; `area_kind` is what
    // keeps that.
    EXPECT_EQ(item("Aaa room").area_kind, "room");
    EXPECT_EQ(item("Lump sum").fixed_unit, "tk");
}

// Runs the same "Delete" button on three pages, first answering No and checking that all three
// lists keep their size, then answering Yes and checking which deletions Undo brings back.
TEST_F(ConstructionTemplatesTest, DeletionsAskFirstAndNoDeletesNothing)
{
    add_items();
    EarthworkMeasurement dig;
    // The id differs from the earthwork's position on purpose of the lookup:
    // `construction_focus_earthwork` is given 0, the place in the list, not 7.
    dig.id = 7;
    dig.kind = "excavation";
    dig.name = "Pit";
    win->takeoff_section().earthworks = {dig};
    const std::size_t templates = win->price_section().construction_types.size();

    struct Case
    {
        const char* page;
        const char* question;
    };
    const Case cases[] = {
        {"Templates", "Delete template: Delete template 'Exterior wall'?"},
        {"Project items", "Delete project item: Delete project item 'Floor' and its measurements?"},
        {"Earthworks", "Delete earthwork: Delete earthwork 'Pit'?"},
    };
    for (const Case& c : cases) {
        show_left(c.page);
        if (QLatin1String(c.page) == QLatin1String("Templates"))
            select_template(template_named("Exterior wall"));
        if (QLatin1String(c.page) == QLatin1String("Project items")) {
            // Combo entries carry the item index as their data, and an entry's own position is a
            // different number, so the entry is found by data.
            win->construction_project_item_combo->setCurrentIndex(
                win->construction_project_item_combo->findData(index_of("Floor")));
        }
        if (QLatin1String(c.page) == QLatin1String("Earthworks"))
            cc::construction_focus_earthwork(*win, 0);
        answer = QMessageBox::No;
        // Emptied in each round, so the one-element comparison also proves that the question was
        // asked exactly once.
        questions.clear();
        click("Delete");
        EXPECT_EQ(questions, QStringList{c.question}) << c.page;
        EXPECT_EQ(win->price_section().construction_types.size(), templates);
        EXPECT_EQ(win->takeoff_section().items.size(), 2u);
        EXPECT_EQ(win->takeoff_section().earthworks.size(), 1u);
    }
    // Yes deletes; items and earthworks through an undo step, templates outside undo.
    answer = QMessageBox::Yes;
    select_template(template_named("Exterior wall"));
    const std::size_t steps = win->history_section()._undo_stack.size();
    click("Delete");
    EXPECT_EQ(template_named("Exterior wall"), -1);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);

    show_left("Project items");
    win->construction_project_item_combo->setCurrentIndex(
        win->construction_project_item_combo->findData(index_of("Floor")));
    click("Delete");
    EXPECT_EQ(index_of("Floor"), -1);
    // The wall's rows are untouched and now shown.
    EXPECT_EQ(item("Outer wall").subcomponents.size(), 2u);
    EXPECT_EQ(win->construction_sublayer_table->rowCount(), 2);

    show_left("Earthworks");
    cc::construction_focus_earthwork(*win, 0);
    click("Delete");
    EXPECT_TRUE(win->takeoff_section().earthworks.empty());
    // Steps come back newest first: the earthwork was deleted last and returns with this Undo, the
    // floor with the next. The template deleted before them pushed no step and is not part of this
    // sequence.
    state_controller::action_undo(*win);
    EXPECT_EQ(win->takeoff_section().earthworks.size(), 1u);
    state_controller::action_undo(*win);
    EXPECT_GE(index_of("Floor"), 0);
}

TEST_F(ConstructionTemplatesTest, AnItemSavedAsATemplateKeepsItsRowsAndCode)
{
    add_items();
    show_left("Project items");
    win->construction_project_item_combo->setCurrentIndex(
        win->construction_project_item_combo->findData(index_of("Outer wall")));
    click("Save selected as template");
    const int row = template_named("Outer wall");
    ASSERT_GE(row, 0);
    // A reference into the template vector. Adding a template can move the vector's storage, so it
    // is used only before the next button that adds one.
    const Json& saved = win->price_section().construction_types[static_cast<std::size_t>(row)];
    EXPECT_EQ(saved["type"], "Wall");
    EXPECT_EQ(saved["evs_class"], "152");
    EXPECT_EQ(member(saved, "subcomponents").size(), 2u);
    EXPECT_EQ(win->_construction->_construction_active_row, row);

    // "New blank template" with that item chosen saves it again; without any item it makes a blank one.
    win->takeoff_section().items.clear();
    // The measurements go together with the items; otherwise they would keep indices of items that
    // no longer exist.
    win->takeoff_section().measurements.clear();
    item_tree_controller::rebuild_items_list_sorted(*win);
    announce(*win, Change::ItemsChanged);
    const std::size_t before = win->price_section().construction_types.size();
    click("New blank template");
    ASSERT_EQ(win->price_section().construction_types.size(), before + 1);
    // The new template is read through the active row, which also checks that the command made the
    // new template the edit target.
    const Json& blank =
        win->price_section()
            .construction_types[static_cast<std::size_t>(win->_construction->_construction_active_row)];
    EXPECT_EQ(blank["name"], "New item");
    EXPECT_EQ(blank["type"], "Wall");
    EXPECT_EQ(blank["unit"], "m2");
    EXPECT_TRUE(member(blank, "subcomponents").empty());
}

// A cancelled review leaves the item as it was; an accepted one is taken back by one Undo.
TEST_F(ConstructionTemplatesTest, ApplyTemplateToItemCancelledOrUndone)
{
    add_items();
    int reviews = 0;
    bool accept_review = false;
    // Takes the place of the review of the rows. False means the user cancelled, and nothing has
    // been touched by then; true means the rows were stored in the item.
    win->_sublayer_ui->seams._apply_item_subcomponents = [&](KelvoranQt& w, int index,
                                                             const std::vector<Json>& rows,
                                                             const QString& source, bool push_undo_step) {
        ++reviews;
        EXPECT_EQ(source, "template");
        if (!accept_review)
            return false;
        // The step is pushed only when the caller asks for it, and before the rows change, so that
        // it holds the old state. The apply has a step of its own: were this one pushed as well,
        // the count would rise by two and the newest note would be the wrong one.
        if (push_undo_step)
            state_controller::push_undo(w, "Edit sublayers");
        w.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents = rows;
        item_tree_controller::rebuild_items_list_sorted(w);
        return true;
    };
    Json room = win->price_section().construction_types.front();
    room["name"] = "Living room";
    room["type"] = "Room";
    room["unit"] = "m2";
    room["standard_code"] = "321";
    // The second row counts the item's quantity, so after the apply it has to carry the target's
    // name, "Outer wall", while "Parquet" is an ordinary row.
    room["subcomponents"] =
        Json::array({sub("Parquet"), sub("Main item", R"({"calculation_method": "item quantity"})")});
    win->price_section().construction_types.push_back(room);
    // The library was changed directly, so the tab has to be told before `select_template` can
    // find the new template in its table.
    announce(*win, Change::ItemsChanged);

    win->active_item_index = index_of("Outer wall");
    // A copy, not a reference, so it still holds the old rows after the apply and can be compared
    // once more after the undo.
    const Item wall_before = item("Outer wall");
    const std::vector<Measurement> measurements_before = win->takeoff_section().measurements;
    const std::size_t steps = win->history_section()._undo_stack.size();
    select_template(template_named("Living room"));
    click("Apply template to item");
    EXPECT_EQ(reviews, 1);
    EXPECT_EQ(status(), "Subcomponents: user cancelled layer edit.");
    // Type, code and measurements are checked along with the rows, because an apply touches them
    // all; a cancel that spared only the rows would leave a half-changed item.
    EXPECT_EQ(item("Outer wall").typ, "Wall");
    EXPECT_EQ(item("Outer wall").evs_class, "152");
    EXPECT_EQ(item("Outer wall").subcomponents, wall_before.subcomponents);
    EXPECT_EQ(win->takeoff_section().measurements[0].typ, "Wall");
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);

    accept_review = true;
    win->active_item_index = index_of("Outer wall");
    click("Apply template to item");
    EXPECT_EQ(status(), "Applied Living room to selected item.");
    const Item& applied = item("Outer wall");
    // The template's type is Room, which an item holds as Area, and its `standard_code` "321"
    // arrives as the item's `evs_class`.
    EXPECT_EQ(applied.typ, "Area");
    EXPECT_EQ(applied.evs_class, "321");
    ASSERT_EQ(applied.subcomponents.size(), 2u);
    EXPECT_EQ(applied.subcomponents[1]["name"], "Outer wall");
    for (const Measurement& m : win->takeoff_section().measurements)
        EXPECT_EQ(m.typ, "Area");
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(
        QString::fromStdString(win->history_section()._undo_stack.back().fields.value("note", std::string())),
        cc::kApplyTemplateUndoNote);

    state_controller::action_undo(*win);
    EXPECT_EQ(item("Outer wall").typ, "Wall");
    EXPECT_EQ(item("Outer wall").evs_class, "152");
    EXPECT_EQ(item("Outer wall").subcomponents, wall_before.subcomponents);
    EXPECT_EQ(win->takeoff_section().measurements[0].typ, "Wall");

    // The table shows the item that is its edit target, not rows from before.
    show_left("Project items");
    win->construction_project_item_combo->setCurrentIndex(
        win->construction_project_item_combo->findData(index_of("Outer wall")));
    EXPECT_EQ(win->construction_sublayer_table->rowCount(), 2);
}

// With the item subsystem's own review and a full history, the apply is still one step that one Undo
// takes back whole (the review's store pushes no second step that would split it), and the Project
// items list, refreshed in place, shows the item's new row count and then its old one.
TEST_F(ConstructionTemplatesTest, ApplyTemplateWithAFullHistoryIsOneUndoStep)
{
    add_items();
    // Accepts each dialog run through this hook without showing it, so the real review code runs
    // to its end with the rows it was offered.
    win->prompts.run_dialog = [](QDialog& dialog) {
        dialog.accept();
        return int(QDialog::Accepted);
    };
    Json room = win->price_section().construction_types.front();
    room["name"] = "Living room";
    room["type"] = "Room";
    room["unit"] = "m2";
    room["standard_code"] = "321";
    // Three rows against the wall's two, so the listed count must go from 2 to 3 and back to 2.
    room["subcomponents"] = Json::array({sub("Parquet"), sub("Underlay"), sub("Screed")});
    win->price_section().construction_types.push_back(room);
    announce(*win, Change::ItemsChanged);
    for (std::size_t step = 0; step < kUndoHistoryLimit; ++step)
        state_controller::push_undo(*win, QStringLiteral("Earlier edit"));
    const Item wall_before = item("Outer wall");
    // Reads the row count as the Project items table shows it: the name is in column 1, the count
    // in column 4. A missing item gives "not listed", so it cannot be mistaken for a count.
    const auto listed_count = [this](const char* name) {
        QTableWidget* table = win->construction_project_item_table;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 1) != nullptr && table->item(row, 1)->text() == QString::fromUtf8(name))
                return table->item(row, 4)->text();
        }
        return QStringLiteral("not listed");
    };

    win->active_item_index = index_of("Outer wall");
    select_template(template_named("Living room"));
    click("Apply template to item");
    EXPECT_EQ(status(), "Applied Living room to selected item.");
    EXPECT_EQ(item("Outer wall").typ, "Area");
    EXPECT_EQ(item("Outer wall").subcomponents.size(), 3u);
    EXPECT_EQ(listed_count("Outer wall"), "3");
    EXPECT_EQ(listed_count("Floor"), "1");
    // At the limit the size stays the same however many steps are pushed, so it cannot show that
    // there was only one. The notes do: the newest must be the apply's, and the one right below
    // it, at limit - 2, must still be "Earlier edit".
    ASSERT_EQ(win->history_section()._undo_stack.size(), kUndoHistoryLimit);
    EXPECT_EQ(
        QString::fromStdString(win->history_section()._undo_stack.back().fields.value("note", std::string())),
        cc::kApplyTemplateUndoNote);
    EXPECT_EQ(QString::fromStdString(win->history_section()._undo_stack[kUndoHistoryLimit - 2].fields.value(
                  "note", std::string())),
              "Earlier edit");

    state_controller::action_undo(*win);
    EXPECT_EQ(item("Outer wall").typ, "Wall");
    EXPECT_EQ(item("Outer wall").evs_class, "152");
    EXPECT_EQ(item("Outer wall").subcomponents, wall_before.subcomponents);
    show_left("Project items");
    EXPECT_EQ(listed_count("Outer wall"), "2");
    EXPECT_EQ(listed_count("Floor"), "1");
}

// Moves a template marked "auto" into the project and checks that it leaves the library, and that
// the same button refuses a template from the ordinary list.
TEST_F(ConstructionTemplatesTest, AnAutoTemplateMovesIntoTheItemsWithItsOwnUndoStep)
{
    Json automatic = win->price_section().construction_types.front();
    automatic["name"] = "Slab from PDF";
    automatic["source"] = "auto";
    win->price_section().construction_types.push_back(automatic);
    win->price_section().construction_types =
        normalize_construction_types(win->price_section().construction_types);
    // Looked up after the normalisation, so the index belongs to the list the tab works with. The
    // auto check below makes sure that the marker survived it.
    const int row = template_named("Slab from PDF");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(
        _is_auto_generated_type(win->price_section().construction_types[static_cast<std::size_t>(row)]));

    // A template of the Templates list is refused.
    select_template(template_named("Roof"));
    boxes.clear();
    click("Move to project items");
    EXPECT_EQ(boxes, QStringList{"Move to project items: This command is for Auto tab constructions."});

    show_left("Auto");
    // The Auto table is addressed by library index too, so `row` serves for both the library and
    // this table.
    ASSERT_TRUE(cc::_select_table_source_row(win->construction_auto_table, row));
    click("Move to project items");
    EXPECT_EQ(status(), "Moved auto construction to project items: Slab from PDF");
    EXPECT_GE(index_of("Slab from PDF"), 0);
    EXPECT_EQ(template_named("Slab from PDF"), -1);
    EXPECT_EQ(
        QString::fromStdString(win->history_section()._undo_stack.back().fields.value("note", std::string())),
        cc::kMoveAutoUndoNote);
}

// A library file that exists but cannot be read is no empty library: nothing in memory or on disk
// is replaced by the built-in templates.
TEST_F(ConstructionTemplatesTest, ReloadKeepsTheLibraryWhenTheFileCannotBeRead)
{
    const QString path = win->price_section().construction_config_path;
    // This template exists only in memory, not in the file, so a reload that fell back to the
    // built-in ones would be noticed by both its name and the count.
    Json mine = win->price_section().construction_types.front();
    mine["name"] = "My own wall";
    win->price_section().construction_types.push_back(mine);
    const std::size_t count = win->price_section().construction_types.size();
    const QByteArray broken = "{\"construction_types\": [ {\"name\": ";
    TempHome::write_text(path, broken);
    boxes.clear();
    click("Reload library");
    ASSERT_EQ(boxes.size(), 1);
    // Only the beginning is compared, because the rest is the reason for the failure. The length
    // check below makes sure that some reason follows.
    EXPECT_TRUE(boxes[0].startsWith("Templates: Failed to reload templates:\n")) << boxes[0].toStdString();
    EXPECT_GT(boxes[0].size(), QString("Templates: Failed to reload templates:\n").size());
    EXPECT_EQ(win->price_section().construction_types.size(), count);
    EXPECT_GE(template_named("My own wall"), 0);
    EXPECT_EQ(TempHome::read_all(path), broken);
    EXPECT_NE(status(), "Templates reloaded.");

    // A missing file gives the built-in templates.
    QFile::remove(path);
    click("Reload library");
    EXPECT_EQ(status(), "Templates reloaded.");
    // Here the replacement is wanted: with no file, the template held only in memory goes and just
    // the built-in ones remain.
    EXPECT_EQ(win->price_section().construction_types.size(), default_construction_types().size());
    EXPECT_EQ(template_named("My own wall"), -1);
}

TEST_F(ConstructionTemplatesTest, ImportAppendsWhatTheFileHoldsAndRefusesTheRest)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char* box; // nullptr: imported
        int added;
    };
    // Both an object with "construction_types" and a bare array are accepted, and a name already
    // present is added again instead of merged. Valid JSON without templates, including null,
    // gives the "No templates found" message, while a number or broken text counts as a failed
    // import.
    const Case cases[] = {
        {"two templates",
         R"({"construction_types": [{"name": "Imported A", "subcomponents": [{"name": "X"}]}, {"name": "Imported B"}]})",
         nullptr, 2},
        {"the same again doubles them", R"([{"name": "Imported A"}])", nullptr, 1},
        {"no key", R"({"types": []})", "Templates: No templates found in file.", 0},
        {"null", "null", "Templates: No templates found in file.", 0},
        {"a number", "12", "Templates: Failed to import templates:\n", 0},
        {"not JSON", "\xff{", "Templates: Failed to import templates:\n", 0},
    };
    select_template(0);
    const Json shown_before = win->price_section().construction_types[0];
    for (const Case& c : cases) {
        const QString file = TempHome::write_text(home.home_file("import.json"), c.bytes);
        QString title;
        // Installed anew in each round because it captures that round's `title` and `file` by
        // reference; the click that uses it comes before they go out of scope.
        win->prompts.open_file_name = [&](QWidget*, const QString& t, const QString& start,
                                          const QString& filter) {
            title = t;
            EXPECT_TRUE(start.isEmpty());
            EXPECT_EQ(filter, "JSON files (*.json);;All files (*.*)");
            return file;
        };
        const std::size_t before = win->price_section().construction_types.size();
        boxes.clear();
        click("Import templates");
        EXPECT_EQ(title, "Import templates");
        EXPECT_EQ(win->price_section().construction_types.size(), before + static_cast<std::size_t>(c.added))
            << c.what;
        if (c.box == nullptr) {
            EXPECT_TRUE(boxes.isEmpty()) << c.what;
            EXPECT_EQ(status(), QString("Imported %1 template(s).").arg(c.added)) << c.what;
            // Imported templates are appended, so the first one lands at the old size. With 4
            // templates before and 2 added, they take indices 4 and 5, and 4 becomes the active
            // row.
            EXPECT_EQ(win->_construction->_construction_active_row, static_cast<int>(before)) << c.what;
        } else {
            ASSERT_EQ(boxes.size(), 1) << c.what;
            EXPECT_TRUE(boxes[0].startsWith(c.box)) << c.what;
        }
    }
    EXPECT_EQ(win->price_section().construction_types[0], shown_before);
    // The library file is written in the background; what it holds is read once that write is done.
    cc::finish_library_writes(*win);
    const std::vector<Json> stored = load_construction_book(win->price_section().construction_config_path);
    // One "Imported A" comes from the first case and one from the second; the refused files must
    // add nothing to the stored library either.
    EXPECT_EQ(
        std::count_if(stored.begin(), stored.end(), [](const Json& r) { return r["name"] == "Imported A"; }),
        2);
}

// Exports three times through the same two hooks, which read `choice` and `target` by reference,
// so changing those variables is enough to steer the next click.
TEST_F(ConstructionTemplatesTest, ExportWritesAllOrTheSelectedTemplateAndReportsAFailure)
{
    select_template(template_named("Roof"));
    QStringList offered;
    int choice = 1;
    win->prompts.list_entry = [&](QWidget*, const QString& title, const QString& label,
                                  const QStringList& entries, int current) -> std::optional<int> {
        EXPECT_EQ(title, "Export templates");
        EXPECT_EQ(label, "Export:");
        EXPECT_EQ(current, 0);
        offered = entries;
        return choice;
    };
    // A folder that cannot be made: its parent is a file.
    const QString blocker = TempHome::write_text(home.home_file("not_a_folder"), "x");
    QString target = blocker + "/templates.json";
    win->prompts.save_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        return target;
    };
    boxes.clear();
    click("Export templates");
    EXPECT_EQ(offered, (QStringList{"All templates", "Selected template"}));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Templates: Failed to export templates:\n")) << boxes[0].toStdString();

    // The name has no extension, and the file must be written at exactly this path: both the
    // status text and the read below use `target` unchanged.
    target = home.home_file("export/roof");
    click("Export templates");
    EXPECT_EQ(status(), "Exported 1 template(s) to " + target);
    const std::vector<Json> roof = read_template_exchange_file(target);
    ASSERT_EQ(roof.size(), 1u);
    EXPECT_EQ(roof[0]["name"], "Roof");

    // Entry 0 is "All templates", so the selected Roof no longer matters and the file must hold as
    // many templates as the library.
    choice = 0;
    target = home.home_file("export/all.json");
    click("Export templates");
    EXPECT_EQ(read_template_exchange_file(target).size(), win->price_section().construction_types.size());
}

} // namespace
} // namespace kelvoran::ui
