// The "Takeoff Types" tab on the real window, offscreen, in a temporary home: the built-in templates
// under their group rows, a project item's sub-components edited in the table and kept through a
// save and a reopen with the item's own numbered code, a template edit written to the library file,
// rows that stay with their item when the item list re-sorts, the undo step of a burst of edits,
// and the layout file written at most twice for a drag.

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_layout_file.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "core/file_size_limit.h"
#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace kelvoran::ui {
namespace {

namespace cc = construction_controller;
using kelvoran::testing::kEventDeadlineMs;
using kelvoran::testing::TempHome;

QStringList column_texts(const QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* cell = table->item(row, column);
        texts << (cell ? cell->text() : QString());
    }
    return texts;
}

Json sub(const char* name, const char* method = "area", const char* extra = "{}")
{
    Json row = parse_json(extra);
    row["name"] = name;
    row["unit"] = "m2";
    row["calculation_method"] = method;
    return row;
}

class ConstructionTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        win = make_window();
    }
    void TearDown() override
    {
        for (auto* w : {win.get(), reopened.get()}) {
            if (w != nullptr)
                release_project_lock(*w);
        }
        reopened.reset();
        win.reset();
        reset_loggers_for_tests();
    }

    std::unique_ptr<KelvoranQt> make_window()
    {
        auto w = std::make_unique<KelvoranQt>();
        w->_run_guarded_autosave = [this](KelvoranQt&) { ++autosaves; };
        kelvoran::testing::record_boxes(w->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        w->prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) { return QMessageBox::Yes; };
        return w;
    }

    void show_tab(KelvoranQt& w, const char* left_page)
    {
        w.tabs->setCurrentWidget(w.tab_constructions);
        for (int i = 0; i < w.construction_left_tabs->count(); ++i) {
            if (w.construction_left_tabs->tabText(i) == QString::fromUtf8(left_page))
                w.construction_left_tabs->setCurrentIndex(i);
        }
    }

    // Two items whose rows are told apart by name; the wall carries a numbered code.
    void add_items()
    {
        Item wall;
        wall.name = "Outer wall";
        wall.typ = "Wall";
        wall.unit = "m2";
        wall.evs_class = "152";
        wall.evs_code = "152-1";
        wall.subcomponents = {sub("Board"), sub("Main item", "item quantity", R"({"role": "main_item"})")};
        Item floor;
        floor.name = "Floor";
        floor.typ = "Area";
        floor.unit = "m2";
        floor.subcomponents = {sub("Screed")};
        win->takeoff_section().items = {wall, floor};
        item_tree_controller::rebuild_items_list_sorted(*win);
        announce(*win, Change::ItemsChanged);
    }

    int index_of(const KelvoranQt& w, const char* name)
    {
        return testing::item_index(w.takeoff_section().items, name);
    }

    void choose_item(KelvoranQt& w, const char* name)
    {
        const int index = index_of(w, name);
        ASSERT_GE(index, 0);
        const int entry = w.construction_project_item_combo->findData(index);
        ASSERT_GT(entry, 0);
        w.construction_project_item_combo->setCurrentIndex(entry);
    }

    void edit_cell(int row, int column, const QString& text)
    {
        win->construction_sublayer_table->item(row, column)->setText(text);
    }

    // Opens the list cell's combo box as a click does and picks the entry with the value.
    void choose(int row, int column, const QString& value)
    {
        QTableWidget* table = win->construction_sublayer_table;
        QTableWidgetItem* cell = table->item(row, column);
        ASSERT_NE(cell, nullptr);
        table->setCurrentItem(cell);
        table->editItem(cell);
        auto* combo = qobject_cast<QComboBox*>(table->indexWidget(table->model()->index(row, column)));
        ASSERT_NE(combo, nullptr);
        const int entry = combo->findData(value);
        ASSERT_GE(entry, 0) << value.toStdString();
        combo->setCurrentIndex(entry);
    }

    QString cell_value(int row, int column)
    {
        return cc::_cell(win->construction_sublayer_table, row, column);
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    std::unique_ptr<KelvoranQt> reopened;
    int autosaves = 0;
    QStringList boxes;
};

TEST_F(ConstructionTabTest, BuiltInTemplatesStandUnderTheirGroupRows)
{
    show_tab(*win, "Templates");
    const QTableWidget* table = win->construction_type_table;
    EXPECT_EQ(column_texts(table, 0),
              (QStringList{"WALL ITEMS", "", "", "ROOF ITEMS", "", "AREA ITEMS", ""}));
    EXPECT_EQ(column_texts(table, 1),
              (QStringList{"", "Exterior wall", "Interior wall", "", "Roof", "", "Floor"}));
    for (int row : {0, 3, 5}) {
        EXPECT_TRUE(cc::_is_takeoff_group_row(table, row));
        EXPECT_EQ(cc::_table_source_row(table, row), -1);
        EXPECT_EQ(table->columnSpan(row, 0), table->columnCount());
    }
    EXPECT_EQ(cc::_table_source_row(table, 4), 2);
    EXPECT_EQ(win->construction_list_count->text(), "4/4");
    // The edit target follows the page shown: the first template.
    EXPECT_EQ(win->_construction->_construction_edit_mode, "construction");
    EXPECT_EQ(win->_construction->_construction_active_row, 0);

    // The search refreshes on every keystroke and hides what does not match.
    QTest::keyClicks(win->construction_list_search, "roof");
    EXPECT_EQ(column_texts(table, 1), (QStringList{"", "Roof"}));
    EXPECT_EQ(win->construction_list_count->text(), "1/4");
    EXPECT_EQ(win->_construction->_construction_active_row, 2);
}

TEST_F(ConstructionTabTest, ItemRowsAreEditedAndKeptThroughSaveAndReopen)
{
    add_items();
    show_tab(*win, "Project items");
    const QString combo_text = win->construction_project_item_combo->itemText(
        win->construction_project_item_combo->findData(index_of(*win, "Outer wall")));
    EXPECT_EQ(combo_text, QString("%1. Outer wall [Wall] (2 sub)").arg(index_of(*win, "Outer wall") + 1));
    choose_item(*win, "Outer wall");
    ASSERT_EQ(win->construction_sublayer_table->rowCount(), 2);
    EXPECT_EQ(column_texts(win->construction_sublayer_table, SUB_COL_LAYER),
              (QStringList{"Board", "Main item"}));
    // The main item row keeps its own method, not the area that a loose reading would make of it.
    EXPECT_EQ(cell_value(1, SUB_COL_CALC), "item quantity");
    EXPECT_EQ(win->construction_sublayer_table->item(1, SUB_COL_CALC)->text(),
              "Item quantity (parent item qty)");
    EXPECT_EQ(win->construction_sublayer_table->item(1, SUB_COL_RESULT_UNIT)->text(), "m2");

    edit_cell(0, SUB_COL_LAYER, "Gypsum board");
    choose(0, SUB_COL_CALC, QStringLiteral("length"));
    EXPECT_EQ(win->construction_sublayer_table->item(0, SUB_COL_CALC)->text(), "Length (measured length)");
    edit_cell(0, SUB_COL_OFFSET, "0,25");

    const Item& wall = win->takeoff_section().items[static_cast<std::size_t>(index_of(*win, "Outer wall"))];
    ASSERT_EQ(wall.subcomponents.size(), 2u);
    EXPECT_EQ(wall.subcomponents[0]["name"], "Gypsum board");
    EXPECT_EQ(wall.subcomponents[0]["calculation_method"], "length");
    EXPECT_DOUBLE_EQ(wall.subcomponents[0]["parameters"]["offset"].get<double>(), 0.25);
    EXPECT_EQ(wall.subcomponents[1]["calculation_method"], "item quantity");
    EXPECT_EQ(wall.subcomponents[1]["role"], "main_item");
    // A sub-component edit leaves the item's numbered code alone.
    EXPECT_EQ(wall.evs_code, "152-1");
    EXPECT_EQ(wall.evs_class, "152");
    EXPECT_FALSE(wall.evs_primary.isEmpty());
    EXPECT_GT(autosaves + static_cast<int>(win->session_section()._has_unsaved_changes), 0);

    const QString path = QDir(home.home()).filePath("Sublayers.morv");
    ASSERT_TRUE(project_actions::save_project_to_path(*win, path)) << boxes.join('\n').toStdString();
    release_project_lock(*win);
    reopened = make_window();
    ASSERT_TRUE(project_controller::open_project_file(*reopened, path).opened());
    const Item& back =
        reopened->takeoff_section().items[static_cast<std::size_t>(index_of(*reopened, "Outer wall"))];
    EXPECT_EQ(back.subcomponents[0]["name"], "Gypsum board");
    EXPECT_EQ(back.subcomponents[0]["calculation_method"], "length");
    EXPECT_EQ(back.evs_code, "152-1");
    show_tab(*reopened, "Project items");
    EXPECT_EQ(column_texts(reopened->construction_project_item_table, 0).filter("152").size(), 1);
}

TEST_F(ConstructionTabTest, TemplateEditsRewriteTheLibraryFile)
{
    const QString path = win->price_section().construction_config_path;
    EXPECT_FALSE(QFileInfo::exists(path));
    show_tab(*win, "Templates");
    // The Name cell of the first template's list row.
    QTableWidget* table = win->construction_type_table;
    table->item(1, 1)->setText("Facade wall");
    cc::finish_library_writes(*win);
    ASSERT_TRUE(QFileInfo::exists(path));
    const std::vector<Json> stored = load_construction_book(path);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0]["name"], "Facade wall");

    // A sub-component written into a template reaches the file too.
    win->price_section().construction_types[0]["subcomponents"] = Json::array({sub("Render")});
    cc::refresh_construction_tab(*win);
    ASSERT_EQ(win->construction_sublayer_table->rowCount(), 1);
    edit_cell(0, SUB_COL_LAYER, "Lime render");
    cc::finish_library_writes(*win);
    EXPECT_EQ(load_construction_book(path)[0]["subcomponents"][0]["name"], "Lime render");
}

// The library is written off the GUI thread: after a burst of edits the file ends with the last
// one, whole; a close, and a window that goes without one, write the edit still on its way.
TEST_F(ConstructionTabTest, TemplateEditsReachTheLibraryFileAfterABurstAndAtTheClose)
{
    const QString path = win->price_section().construction_config_path;
    const auto first_name = [&path] {
        const LibraryFileRead read = read_construction_book_file(path);
        return read.types.empty() ? QString() : json_to_qstring(read.types[0]["name"]);
    };
    show_tab(*win, "Templates");
    QTableWidget* table = win->construction_type_table;
    for (int i = 1; i <= 20; ++i)
        table->item(1, 1)->setText(QStringLiteral("Facade %1").arg(i));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first_name() == "Facade 20"; }, 10000))
        << first_name().toStdString();
    EXPECT_EQ(read_construction_book_file(path).types.size(), 4u);
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return win->_construction->library_writer->idle(); }, 10000));
    EXPECT_LE(win->_construction->library_writer->written(), 20u);

    // Closed at once after an edit: the close writes it before anything else of the close.
    table->item(1, 1)->setText("Facade at the close");
    QCloseEvent event;
    win->closeEvent(&event);
    EXPECT_EQ(first_name(), "Facade at the close");

    // A window that goes without a close event writes it as it goes.
    reopened = make_window();
    EXPECT_EQ(json_to_qstring(reopened->price_section().construction_types[0]["name"]),
              "Facade at the close");
    show_tab(*reopened, "Templates");
    reopened->construction_type_table->item(1, 1)->setText("Facade as the window goes");
    release_project_lock(*reopened);
    reopened.reset();
    EXPECT_EQ(first_name(), "Facade as the window goes");
}

// A library write that fails on the worker is reported in the status bar and logged, the file keeps
// what it held (or stays absent), and the edit is not lost: the next library write puts it there.
TEST_F(ConstructionTabTest, AFailedLibraryWriteIsReportedAndTheEditWrittenLater)
{
    struct Case
    {
        const char* what;
        bool file_before;
        const char* name;
    };
    const Case cases[] = {
        {"the write stops part way, as on a full disk", true, "Facade wall"},
        {"a file stands where the library's folder should be", false, "Plinth wall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reopened.reset();
        win = make_window();
        QString path = win->price_section().construction_config_path;
        QString blocker;
        std::optional<kelvoran::testing::FileSizeLimit> full;
        if (c.file_before) {
            write_construction_book(path, default_construction_types());
            win = make_window();
            // Half the library fits; the error log, started afresh, has room for its entry.
            QFile::remove(error_log_file());
            full.emplace(static_cast<rlim_t>(QFileInfo(path).size() / 2));
        } else {
            blocker = QDir(home.home()).filePath("blocked");
            TempHome::write_text(blocker, "not a folder");
            path = blocker + "/construction_types.json";
            win->price_section().construction_config_path = path;
        }
        const QByteArray before = QFileInfo::exists(path) ? TempHome::read_all(path) : QByteArray();
        show_tab(*win, "Templates");
        win->construction_type_table->item(1, 1)->setText(c.name);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return win->lbl_status->text().startsWith("Failed to save templates: "); }, 10000))
            << win->lbl_status->text().toStdString();
        EXPECT_EQ(QFileInfo::exists(path) ? TempHome::read_all(path) : QByteArray(), before);
        EXPECT_TRUE(win->_construction->book_sync.changed);
        EXPECT_TRUE(
            QString::fromUtf8(TempHome::read_all(error_log_file())).contains("construction_book_write"));

        // Once the way is clear, the next library write (here the autosave's) writes the edit.
        if (c.file_before)
            full.reset();
        else
            ASSERT_TRUE(QFile::remove(blocker));
        cc::write_library_after_autosave(*win);
        const LibraryFileRead after = read_construction_book_file(path);
        ASSERT_FALSE(after.types.empty());
        EXPECT_EQ(json_to_qstring(after.types[0]["name"]), c.name);
        EXPECT_FALSE(win->_construction->book_sync.changed);
        release_project_lock(*win);
    }
}

// A cell emptied in a template list stores its stand-in, and the next refresh shows it, also where
// the stand-in is what the list showed before: a list is left as it is only while it shows its rows.
TEST_F(ConstructionTabTest, AnEmptiedTemplateCellShowsItsStoredStandInAtTheNextRefresh)
{
    struct Case
    {
        const char* what;
        int column;
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"a new name", 1, "Facade wall", "Construction"},
        {"the name it had", 1, "Construction", "Construction"},
        {"the unit it had", 3, "Facade wall", "m2"},
    };
    show_tab(*win, "Templates");
    QTableWidget* table = win->construction_type_table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        win->price_section().construction_types = normalize_construction_types(std::vector<Json>{
            parse_json(R"({"name": "Roof", "type": "Roof"})"),
            Json::object({{"name", c.name}, {"type", "Wall"}, {"unit", "m2"}}),
        });
        cc::refresh_construction_tab(*win);
        int row = -1;
        for (int r = 0; r < table->rowCount() && row < 0; ++r) {
            if (cc::_table_source_row(table, r) == 1)
                row = r;
        }
        ASSERT_GE(row, 0);
        table->selectRow(row);
        table->item(row, c.column)->setText(QString());
        EXPECT_EQ(table->item(row, c.column)->text().toStdString(), "");
        cc::refresh_construction_tab(*win);
        EXPECT_EQ(table->item(row, c.column)->text().toStdString(), c.shown);
        EXPECT_EQ(table->item(row, 1)->text(),
                  json_to_qstring(win->price_section().construction_types[1]["name"]));
    }
}

TEST_F(ConstructionTabTest, AnUnreadableLibraryIsLeftAloneByAutosavesAndKeptOnTheUsersSave)
{
    reopened.reset();
    win.reset();
    const QString path = QDir(home.home()).filePath("Documents/Morvalen/construction_types.json");
    const QByteArray torn = R"({"construction_types": [{"name": "Mine", "subcompo)";
    TempHome::write_text(path, torn);
    win = make_window();
    EXPECT_EQ(win->price_section().construction_types.size(), 4u);
    win->_construction->book_sync.changed = true;
    cc::write_library_after_autosave(*win);
    EXPECT_EQ(TempHome::read_all(path), torn);
    EXPECT_EQ(win->lbl_status->text(), unreadable_library_status());

    show_tab(*win, "Templates");
    win->construction_btn_save_library->click();
    EXPECT_EQ(TempHome::read_all(unreadable_backup_path(path)), torn);
    EXPECT_EQ(load_construction_book(path).size(), 4u);
    EXPECT_EQ(win->lbl_status->text(), "Templates saved.");
}

// While the table shows one item's rows, an item added elsewhere that sorts before it moves it to
// another index: the rows go to the item they were read from, and the new item keeps its own.
TEST_F(ConstructionTabTest, RowsStayWithTheirItemWhenTheListResorts)
{
    add_items();
    show_tab(*win, "Project items");
    choose_item(*win, "Outer wall");
    ASSERT_EQ(win->construction_sublayer_table->rowCount(), 2);
    const int shown_at = index_of(*win, "Outer wall");
    {
        // Typed but not yet handed on, as an editor still open would leave it.
        const QSignalBlocker blocker(win->construction_sublayer_table);
        edit_cell(0, SUB_COL_LAYER, "Typed board");
        win->_construction->_construction_sublayers_dirty = true;
    }

    Item first;
    first.name = "Aaa wall";
    first.typ = "Wall";
    first.subcomponents = {sub("Own layer")};
    win->takeoff_section().items.push_back(first);
    item_tree_controller::rebuild_items_list_sorted(*win);
    announce(*win, Change::ItemsChanged);
    ASSERT_LT(index_of(*win, "Aaa wall"), index_of(*win, "Outer wall"));
    ASSERT_EQ(index_of(*win, "Aaa wall"), shown_at);

    show_tab(*win, "Templates");
    const Item& wall = win->takeoff_section().items[static_cast<std::size_t>(index_of(*win, "Outer wall"))];
    const Item& added = win->takeoff_section().items[static_cast<std::size_t>(index_of(*win, "Aaa wall"))];
    const Item& floor = win->takeoff_section().items[static_cast<std::size_t>(index_of(*win, "Floor"))];
    ASSERT_EQ(wall.subcomponents.size(), 2u);
    EXPECT_EQ(wall.subcomponents[0]["name"], "Typed board");
    ASSERT_EQ(added.subcomponents.size(), 1u);
    EXPECT_EQ(added.subcomponents[0]["name"], "Own layer");
    EXPECT_EQ(floor.subcomponents[0]["name"], "Screed");
}

TEST_F(ConstructionTabTest, OneUndoStepPerBurstAndTheTableFollowsTheUndo)
{
    add_items();
    show_tab(*win, "Project items");
    choose_item(*win, "Outer wall");
    state_controller::push_undo(*win, "Measure");
    const std::size_t before = win->history_section()._undo_stack.size();

    edit_cell(0, SUB_COL_LAYER, "First edit");
    edit_cell(0, SUB_COL_LAYER, "Second edit");
    EXPECT_EQ(win->history_section()._undo_stack.size(), before + 1);

    // Undo takes back the burst alone, not the measuring step before it.
    state_controller::action_undo(*win);
    const int wall = index_of(*win, "Outer wall");
    EXPECT_EQ(win->takeoff_section().items[static_cast<std::size_t>(wall)].subcomponents[0]["name"], "Board");
    EXPECT_EQ(win->history_section()._undo_stack.size(), before);
    EXPECT_EQ(win->construction_sublayer_table->item(0, SUB_COL_LAYER)->text(), "Board");
    // Switching pages does not write the older rows back over the undone state.
    show_tab(*win, "Templates");
    EXPECT_EQ(win->takeoff_section().items[static_cast<std::size_t>(wall)].subcomponents[0]["name"], "Board");

    // An edit after the undo is a new burst.
    show_tab(*win, "Project items");
    choose_item(*win, "Outer wall");
    edit_cell(0, SUB_COL_LAYER, "Third edit");
    EXPECT_EQ(win->history_section()._undo_stack.size(), before + 1);
    // Another target is another burst.
    choose_item(*win, "Floor");
    edit_cell(0, SUB_COL_LAYER, "Floor edit");
    EXPECT_EQ(win->history_section()._undo_stack.size(), before + 2);
}

TEST_F(ConstructionTabTest, ADragWritesTheLayoutAtOnceAndOnceAtItsEnd)
{
    const QString path = win->_construction->layout_path;
    const QByteArray torn = R"({"construction": {"saved_calc_methods": [{"name": "Stu)";
    TempHome::write_text(path, torn);
    show_tab(*win, "Templates");
    // The window's deferred restore of the layout has run, and whatever it and the tab wrote has
    // had its interval, so the drag's first step writes at once.
    QCoreApplication::processEvents();
    QTimer* throttle = win->_construction->layout_write_timer;
    ASSERT_NE(throttle, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !throttle->isActive(); }, kEventDeadlineMs));
    QHeaderView* header = win->construction_sublayer_table->horizontalHeader();
    header->resizeSection(SUB_COL_LAYER, 250);
    EXPECT_EQ(TempHome::read_all(unreadable_backup_path(path)), torn);
    const auto width_in_file = [&path] {
        const Json widths =
            member(construction_layout_section(_load_ui_layout(path)), "sublayer_column_widths");
        return widths.is_array() && widths.size() > SUB_COL_LAYER ? widths[SUB_COL_LAYER].get<int>() : -1;
    };
    EXPECT_EQ(width_in_file(), 250);
    for (int width : {260, 270, 280})
        header->resizeSection(SUB_COL_LAYER, width);
    EXPECT_EQ(width_in_file(), 250);
    ASSERT_TRUE(throttle->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return width_in_file() == 280; }, kEventDeadlineMs));
    EXPECT_EQ(width_in_file(), 280);
}

} // namespace
} // namespace kelvoran::ui
