// The Unit Prices tab's import, export and link tools and the File menu's "Check Prices", in the
// real window offscreen, in a temporary home.

#include "kelvoran/base/workbook.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/prices/price_check.h"
#include "kelvoran/prices/price_list_file.h"
#include "kelvoran/prices/price_table.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/budget_pricebooks.h"
#include "kelvoran/ui/prices/price_check_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_links.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "test_support.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
namespace pc = pricebook_controller;

class PriceLists : public ::testing::Test
{
protected:
    PriceLists()
    {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            saved_env.emplace_back(name, qgetenv(name));
            qputenv(name, home.home_file(QString::fromLatin1(name)).toLocal8Bit());
        }
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        win->_open_file_auto = [this](const QString& path) {
            opened << path;
            return true;
        };
        win->prompts.open_file_name = [this](QWidget*, const QString& title, const QString&, const QString&) {
            asked << title;
            return next_file;
        };
        win->prompts.save_file_name = [this](QWidget*, const QString& title, const QString& start,
                                             const QString&) {
            asked << title + QStringLiteral(" [") + QFileInfo(start).fileName() + QLatin1Char(']');
            return next_file;
        };
        win->prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            asked << title + QStringLiteral(": ") + text;
            if (answers.empty())
                return QMessageBox::No;
            const QMessageBox::StandardButton answer = answers.front();
            answers.pop_front();
            return answer;
        };
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
    }
    ~PriceLists() override
    {
        win.reset();
        for (const auto& [name, value] : saved_env)
            qputenv(name, value);
    }

    // What the book's file holds once the writes of the edits so far have landed.
    PriceBook on_disk_book()
    {
        pc::finish_book_writes(*win);
        return load_price_book(book_file());
    }
    QString book_file() const
    {
        return price_config_path(home.home_file(QStringLiteral("Documents/Morvalen")),
                                 QStringLiteral("GENERAL_metric_EUR"), QStringLiteral("Default"));
    }
    QTableWidget* table(const char* key)
    {
        return win->_price_ui->_pricebook_tables.at(QString::fromLatin1(key));
    }
    QString status() const { return win->lbl_status->text(); }
    // The window's project saved with a book of its own, one rule "Opened" at 7.00.
    QString save_project_with_book()
    {
        const QString project = home.home_file(QStringLiteral("Prices.morv"));
        save_project_file(project, collect_project_snapshot(*win));
        Json file = read_json_file(project);
        file["price_book"] = Json{{"materials", Json::array({Json{{"match", "Opened"}, {"price", 7.0}}})},
                                  {"labor", Json::array()}};
        write_json_file(project, file);
        return project;
    }
    static int column(QTableWidget* t, const QString& header)
    {
        for (int c = 0; c < t->columnCount(); ++c)
            if (t->horizontalHeaderItem(c)->text() == header)
                return c;
        ADD_FAILURE() << "no column " << header.toStdString();
        return 0;
    }
    static int price_column_of(QTableWidget* t)
    {
        for (int c = 0; c < t->columnCount(); ++c)
            if (t->horizontalHeaderItem(c)->text().startsWith(QStringLiteral("Price (")))
                return c;
        ADD_FAILURE() << "no price column";
        return 0;
    }
    static QString cell(QTableWidget* t, int row, const QString& header)
    {
        const QTableWidgetItem* item = t->item(row, column(t, header));
        return item != nullptr ? item->text() : QString();
    }
    void import(const QString& path)
    {
        next_file = path;
        win->_price_ui->btn_pricebook_import->click();
    }
    void set_book(const PriceRules& materials, const PriceRules& labor)
    {
        win->price_section().material_price_rules = normalize_price_rules(json_array_of(materials));
        win->price_section().labor_price_rules = normalize_price_rules(json_array_of(labor));
        pc::write_active_book(*win);
        pc::refresh_pricebook_tab(*win);
        // As every edit of a book does: the budget is out of date from now on.
        budget_controller::note_budget_inputs_changed(*win);
    }
    void select_rows(QTableWidget* t, std::initializer_list<int> rows)
    {
        t->clearSelection();
        for (const int row : rows)
            t->selectionModel()->select(t->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QPushButton* link_button(int i) { return win->_price_ui->link_buttons.at(static_cast<std::size_t>(i)); }

    TempHome home;
    std::vector<std::pair<const char*, QByteArray>> saved_env;
    std::unique_ptr<KelvoranQt> win;
    QString next_file;
    QStringList asked;
    QStringList boxes;
    QStringList opened;
    std::deque<QMessageBox::StandardButton> answers;
};

TEST_F(PriceLists, ImportsCsvAndWorkbookListsAndReportsWhatItCouldNotRead)
{
    // An Estonian spreadsheet's CSV: semicolons, decimal commas, currency signs and grouping blanks.
    const QString csv = TempHome::write_text(
        home.home_file("hinnad.csv"),
        "Category;Code;Name;Unit;Price;Töö\r\nSeinad;S1;Kipsplaat;m2;\"12,50 €\";\"4,00\"\r\n"
        "Seinad;S2;Villa;m2;1 234,50;\r\nSeinad;S3;Tellis;tk;kaksteist;\r\n");
    import(csv);
    EXPECT_EQ(asked.front(), "Import price list");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_EQ(status(), "Imported 2 material and 1 labor rules. 1 rows skipped: price not readable.");
    const PriceBook on_disk = on_disk_book();
    ASSERT_EQ(on_disk.materials.size(), 2u);
    EXPECT_DOUBLE_EQ(*rule_price(on_disk.materials[0]), 12.5);
    EXPECT_DOUBLE_EQ(*rule_price(on_disk.materials[1]), 1234.5);
    ASSERT_EQ(on_disk.labor.size(), 1u);
    EXPECT_EQ(table("materials")->rowCount(), 2);
    EXPECT_EQ(cell(table("materials"), 1, "Name"), "Villa");
    EXPECT_EQ(cell(table("labor"), 0, "Price (EUR)"), "4,00");

    // A workbook with a British labour sheet replaces the book.
    const QString xlsx = home.home_file("list.xlsx");
    {
        WorkbookWriter writer(xlsx);
        const int sheet = writer.add_sheet("Labour rates");
        writer.write_string(sheet, 0, 0, "Name");
        writer.write_string(sheet, 0, 1, "Price");
        writer.write_string(sheet, 1, 0, "Plastering");
        writer.write_number(sheet, 1, 1, 6.0);
        writer.close();
    }
    import(xlsx);
    EXPECT_EQ(status(), "Imported 0 material and 1 labor rules.");
    EXPECT_EQ(table("materials")->rowCount(), 0);
    EXPECT_EQ(cell(table("labor"), 0, "Name"), "Plastering");

    // Failures change nothing.
    import(TempHome::write_text(home.home_file("empty.csv"), "name,price\n"));
    import(
        TempHome::write_text(home.home_file("old.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0], "Import price list: No rows found in file.");
    EXPECT_TRUE(boxes[1].startsWith("Import price list: Failed to import:\nThe file is an Excel 97-2003"))
        << boxes[1].toStdString();
    EXPECT_EQ(on_disk_book().labor.size(), 1u);
}

TEST_F(PriceLists, ExportUnderAnotherCurrencyImportsBack)
{
    win->standard_section().currency = QStringLiteral("USD");
    pc::_update_price_config_path(*win);
    set_book(
        {Json{{"category", "Walls"}, {"code", "W1"}, {"match", "=1+1"}, {"unit", "m2"}, {"price", 12.0}}},
        {Json{{"match", "Plastering"}, {"price", 5.5}, {"material_match", "=1+1"}}});
    next_file = home.home_file("Documents/out");
    win->_price_ui->btn_pricebook_export->click();
    EXPECT_EQ(asked.back(), "Export pricebook [pricebook_Default.xlsx]");
    const QString written = home.home_file("Documents/out.xlsx");
    ASSERT_TRUE(QFileInfo::exists(written));
    EXPECT_EQ(status(), "Pricebook exported: " + written);
    EXPECT_EQ(opened, QStringList({written}));
    EXPECT_EQ(read_workbook(written).sheets[0].value(0, 4).text, "Price (USD)");

    set_book({}, {});
    import(written);
    EXPECT_EQ(status(), "Imported 1 material and 1 labor rules.");
    ASSERT_EQ(win->price_section().material_price_rules.size(), 1u);
    EXPECT_EQ(json_string(win->price_section().material_price_rules[0], "match"), "=1+1");
    EXPECT_DOUBLE_EQ(*rule_price(win->price_section().material_price_rules[0]), 12.0);
    EXPECT_EQ(json_string(win->price_section().labor_price_rules[0], "material_match"), "=1+1");
}

TEST_F(PriceLists, LinksInTwoStepsEndedByReturnFollowTheWorkRowAcrossRebuilds)
{
    set_book({Json{{"match", "Gypsum"}, {"price", 1}}, Json{{"match", "Wool, Mineral wool"}, {"price", 2}},
              Json{{"match", "Tile"}, {"price", 3}}},
             {Json{{"match", "Tiling"}, {"price", 4}, {"material_match", "tile"}},
              Json{{"match", "Drywall"}, {"price", 5}, {"material_match", "Drywall"}}});
    QTableWidget* m = table("materials");
    QTableWidget* l = table("labor");

    // Step one on the second work row, then a row above it goes and the tables are rebuilt.
    select_rows(l, {1});
    link_button(0)->click();
    ASSERT_TRUE(win->_price_ui->_pending_labor_match.has_value());
    EXPECT_TRUE(win->statusBar()->currentMessage().startsWith("Select one or more materials"));
    select_rows(l, {0});
    win->_price_ui->row_buttons.at("labor").second->click();
    pc::refresh_pricebook_tab(*win);
    ASSERT_EQ(l->rowCount(), 1);

    // Step two: Return on the materials table links to the pending row, now row 0.
    select_rows(m, {0, 1});
    m->setFocus();
    QTest::keyClick(m, Qt::Key_Return);
    EXPECT_FALSE(win->_price_ui->_pending_labor_match.has_value());
    EXPECT_EQ(cell(l, 0, "Name"), "Drywall");
    EXPECT_EQ(asked.back(), "Link materials: Keep previous matches and add new ones?");
    EXPECT_EQ(cell(l, 0, "Material match"), "Gypsum; Wool; Mineral wool");
    const PriceBook linked = on_disk_book();
    ASSERT_EQ(linked.labor.size(), 1u);
    EXPECT_EQ(json_string(linked.labor[0], "material_match"), "Gypsum; Wool; Mineral wool");

    // Keeping the previous links appends only what is new.
    answers = {QMessageBox::Yes};
    select_rows(l, {0});
    select_rows(m, {0, 2});
    link_button(0)->click();
    EXPECT_EQ(cell(l, 0, "Material match"), "Gypsum; Wool; Mineral wool; Tile");

    // A pending link whose work row is deleted ends without linking anywhere.
    win->_price_ui->row_buttons.at("labor").first->click();
    QTableWidgetItem* name = new QTableWidgetItem("Painting");
    l->setItem(1, column(l, "Name"), name);
    select_rows(l, {1});
    select_rows(m, {});
    link_button(0)->click();
    ASSERT_TRUE(win->_price_ui->_pending_labor_match.has_value());
    select_rows(l, {1});
    win->_price_ui->row_buttons.at("labor").second->click();
    select_rows(m, {2});
    pc::pricebook_finish_match_materials(*win);
    EXPECT_FALSE(win->_price_ui->_pending_labor_match.has_value());
    EXPECT_EQ(l->rowCount(), 1);
    EXPECT_EQ(cell(l, 0, "Material match"), "Gypsum; Wool; Mineral wool; Tile");

    // Return without a pending link does nothing.
    const QStringList before = asked;
    QTest::keyClick(m, Qt::Key_Return);
    EXPECT_EQ(asked, before);
}

TEST_F(PriceLists, ConflictsHighlightingShowAndClear)
{
    set_book({Json{{"match", "Gypsum"}, {"price", 1}}, Json{{"match", "Tile"}, {"price", 3}},
              Json{{"match", "Wool"}, {"price", 2}}},
             {Json{{"match", "Tiling"}, {"price", 4}, {"material_match", "TILE"}},
              Json{{"match", "Drywall"}, {"price", 5}, {"material_match", "Gypsum; Wool"}}});
    QTableWidget* m = table("materials");
    QTableWidget* l = table("labor");
    // Selecting a work row selects its materials.
    select_rows(l, {1});
    EXPECT_EQ(pc::_selected_rows(m), (std::vector<int>{0, 2}));
    // A material that another row lists in other letter case is refused.
    select_rows(m, {1});
    link_button(0)->click();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.back(),
              "Link materials: These materials are already linked to another work row and cannot be "
              "reused:\n\nTile -> Tiling");
    EXPECT_EQ(cell(l, 1, "Material match"), "Gypsum; Wool");

    select_rows(l, {0, 1});
    link_button(2)->click();
    EXPECT_EQ(win->statusBar()->currentMessage(), "Showing 3 linked material(s).");
    select_rows(l, {1});
    link_button(2)->click();
    EXPECT_TRUE(m->isRowHidden(1));
    link_button(3)->click();
    EXPECT_FALSE(m->isRowHidden(1));
    EXPECT_EQ(win->statusBar()->currentMessage(), "Showing all materials.");

    select_rows(l, {0});
    link_button(1)->click();
    const PriceBook on_disk = on_disk_book();
    EXPECT_EQ(json_string(on_disk.labor[0], "material_match"), "Tiling")
        << "a cleared link is the row's own name";
}

TEST_F(PriceLists, CheckPricesForcesTheBudgetRefreshListsAndExports)
{
    set_book({Json{{"match", "Concrete"}, {"price", 80}}}, {});
    // The check must read the budget as it is now, not the rows of an earlier refresh; the mode
    // "off" holds back every request that is not forced. (The rows set here stand for a change
    // the take-off made; set_book counts it as changed.)
    win->performance_section()._auto_budget_refresh_mode = "off";
    win->budget_section()._last_budget_evs_rows = {{"OLD", "Stale row", "1", "m", "", ""}};
    win->budget_section()._manual_budget_rows = JsonList{
        Json{{"code", "B1"}, {"name", "Concrete"}, {"quantity", 2}, {"unit", "m3"}},
        Json{{"code", "B2"}, {"name", ""}, {"quantity", 1}, {"unit", "pcs"}, {"labor_unit", 3}},
        Json{{"code", "B3"}, {"name", "Zero"}, {"quantity", 0}, {"unit", "m"}},
    };
    QString shown;
    win->prompts.run_dialog = [&shown](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Missing prices");
        shown = dialog.findChild<QPlainTextEdit*>()->toPlainText();
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == "Export missing prices")
                button->click();
        }
        return dialog.result();
    };
    ASSERT_TRUE(win->act_check_prices->isEnabled());
    win->act_check_prices->trigger();
    EXPECT_EQ(shown, "Missing materials:\n- B2 (pcs)\n\nMissing labor:\n- Concrete (m3)");
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(QFileInfo(opened[0]).fileName().startsWith("missing_prices_materials_"));
    EXPECT_TRUE(QFileInfo(opened[1]).fileName().startsWith("missing_prices_labor_"));
    EXPECT_EQ(QFileInfo(opened[0]).absolutePath(),
              QDir(home.home_file("Documents/Morvalen/exports")).absolutePath());
    EXPECT_EQ(read_workbook(opened[1]).sheets[0].value(1, 1).text, "Concrete");

    // Everything priced: the information box.
    win->budget_section()._manual_budget_rows.edit().clear();
    budget_controller::note_budget_inputs_changed(*win);
    win->act_check_prices->trigger();
    EXPECT_EQ(boxes.back(), "Price check: All subcomponents have a price match.");
}

// A take-off and a budget whose check lists both kinds of missing prices: two measured items with
// sub-components, some priced, some not (one name twice), and manual budget rows.
class PriceCheckRun : public PriceLists
{
protected:
    void SetUp() override
    {
        win->performance_section()._auto_budget_refresh_mode = "off";
        win->takeoff_section().items = {
            testing::item_of("Floor", "Area", {testing::sub("Screed"), testing::sub("Tiles")}),
            testing::item_of("Ceiling", "Area",
                             {testing::sub("Paint"), testing::sub("Tiles"), testing::sub("Primer")})};
        for (int i = 0; i < 2; ++i) {
            Measurement m;
            m.id = i + 1;
            m.item_idx = i;
            m.typ = QStringLiteral("Area");
            m.points = {{0, 0}, {100, 0}, {100, 80}, {0, 80}};
            m.value = 8.0;
            win->takeoff_section().measurements.push_back(m);
        }
        win->budget_section()._manual_budget_rows = JsonList{
            Json{{"code", "B1"}, {"name", "Concrete"}, {"quantity", 2}, {"unit", "m3"}},
            Json{{"code", "B2"}, {"name", ""}, {"quantity", 1}, {"unit", "pcs"}, {"labor_unit", 3}},
        };
        set_book({Json{{"match", "Screed"}, {"price", 12}}, Json{{"match", "Concrete"}, {"price", 80}},
                  Json{{"match", "Paint"}, {"price", 4}}},
                 {Json{{"match", "Screed"}, {"price", 9}}, Json{{"match", "Tiles"}, {"price", 20}}});
        price_check_controller::progress_delay_ms = 0;
    }
    void TearDown() override
    {
        price_check_controller::worker_hook = nullptr;
        price_check_controller::progress_delay_ms = 300;
    }

    // The check of the same rows run straight through on this thread.
    MissingPrices core_check()
    {
        const std::vector<PricedComponent> components =
            components_to_price(quantity_controller::engine(*win));
        EXPECT_EQ(components.size(), 5u) << "the fixture's sub-components all reach the check";
        const PriceLookup lookup(win->price_section().material_price_rules,
                                 win->price_section().labor_price_rules);
        MissingPrices missing =
            collect_missing_prices(components, win->budget_section()._last_budget_evs_rows, lookup);
        missing.materials = unique_missing_rows(missing.materials);
        missing.labor = unique_missing_rows(missing.labor);
        return missing;
    }

    // Holds the worker until released; presses Cancel on the progress box once it shows when
    // press_cancel, else starts the check a second time from inside the wait.
    struct Held
    {
        std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
        bool box_seen = false;
    };
    void hold_worker(Held& held)
    {
        price_check_controller::worker_hook = [released = held.released, runs = held.runs] {
            ++*runs;
            for (int i = 0; i < 2000 && !released->load(); ++i)
                QThread::msleep(5);
        };
    }
};

TEST_F(PriceCheckRun, TheWorkerFindsWhatTheCheckFindsOnThisThread)
{
    QString shown;
    win->prompts.run_dialog = [&shown](QDialog& dialog) {
        shown = dialog.findChild<QPlainTextEdit*>()->toPlainText();
        return int(QDialog::Rejected);
    };
    // The budget is out of date: it is built on a worker before the check, the window answering
    // meanwhile with the check's entry disabled, and a second start refused.
    ASSERT_FALSE(budget_controller::budget_rows_current(*win));
    bool seen_waiting = false;
    std::optional<std::optional<MissingPrices>> second;
    QTimer::singleShot(0, win.get(), [&] {
        seen_waiting = !win->act_check_prices->isEnabled();
        second = price_check_controller::run_price_check(*win);
    });
    win->act_check_prices->trigger();
    EXPECT_TRUE(seen_waiting);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());
    EXPECT_TRUE(budget_controller::budget_rows_current(*win));
    // The budget the trigger rebuilt is the one both read.
    const MissingPrices expected = core_check();
    ASSERT_FALSE(expected.materials.empty());
    ASSERT_FALSE(expected.labor.empty());
    EXPECT_EQ(shown, missing_prices_text(expected));
    EXPECT_EQ(shown, "Missing materials:\n- Tiles (m2)\n- Primer (m2)\n- B2 (pcs)\n\nMissing labor:\n"
                     "- Paint (m2)\n- Primer (m2)\n- Concrete (m3)");
    const std::optional<MissingPrices> again = price_check_controller::run_price_check(*win);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->materials, expected.materials);
    EXPECT_EQ(again->labor, expected.labor);
    EXPECT_TRUE(win->act_check_prices->isEnabled());
}

// A check after a rule edited in the Unit Prices tab (in place: the lists keep their storage and
// their length) reads the edited rule, as a check run straight through does.
TEST_F(PriceCheckRun, ACheckAfterAnEditInTheTabFindsWhatAFreshCheckFinds)
{
    QString shown;
    win->prompts.run_dialog = [&shown](QDialog& dialog) {
        shown = dialog.findChild<QPlainTextEdit*>()->toPlainText();
        return int(QDialog::Rejected);
    };
    win->act_check_prices->trigger();
    const QString first = shown;
    EXPECT_EQ(first, missing_prices_text(core_check()));
    EXPECT_TRUE(first.contains(QStringLiteral("Primer")));
    // The material "Paint" becomes "Primer" and "Screed" loses its labour price.
    QTableWidget* materials = table("materials");
    QTableWidget* labor = table("labor");
    for (int row = 0; row < materials->rowCount(); ++row) {
        if (cell(materials, row, "Name") == "Paint")
            materials->item(row, column(materials, "Name"))->setText(QStringLiteral("Primer"));
    }
    for (int row = 0; row < labor->rowCount(); ++row) {
        if (cell(labor, row, "Name") == "Screed")
            labor->item(row, column(labor, "Name"))->setText(QStringLiteral("Screed old"));
    }
    shown.clear();
    win->act_check_prices->trigger();
    const MissingPrices fresh = core_check();
    EXPECT_EQ(shown, missing_prices_text(fresh));
    EXPECT_NE(shown, first);
    const auto named = [](const std::vector<MissingPriceRow>& rows, const char* name) {
        return std::any_of(rows.begin(), rows.end(),
                           [name](const MissingPriceRow& row) { return row.match == QLatin1String(name); });
    };
    EXPECT_TRUE(named(fresh.materials, "Paint"));
    EXPECT_FALSE(named(fresh.materials, "Primer"));
    EXPECT_TRUE(named(fresh.labor, "Screed"));
}

TEST_F(PriceCheckRun, CancelInTheMiddleShowsNothingAndChangesNothing)
{
    // Built once before, so that the check's own refresh has nothing to change.
    budget_controller::current_budget(*win);
    const PriceRules materials = win->price_section().material_price_rules;
    const PriceRules labor = win->price_section().labor_price_rules;
    const std::vector<BudgetRow> rows = win->budget_section()._last_budget_evs_rows;
    const std::vector<Json> manual = win->budget_section()._manual_budget_rows;
    const bool unsaved = win->session_section()._has_unsaved_changes;
    const PriceBook on_disk = on_disk_book();
    bool dialog = false;
    win->prompts.run_dialog = [&dialog](QDialog&) {
        dialog = true;
        return int(QDialog::Rejected);
    };
    Held held;
    hold_worker(held);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = win->findChild<QProgressDialog*>(QStringLiteral("price_check_progress"));
        if (held.box_seen || box == nullptr || !box->isVisible())
            return;
        held.box_seen = true;
        EXPECT_EQ(box->windowTitle(), "Price check");
        EXPECT_EQ(box->labelText(), "Checking prices...");
        EXPECT_FALSE(win->act_check_prices->isEnabled()) << "no second start while one runs";
        for (QPushButton* button : box->findChildren<QPushButton*>())
            button->click();
        held.released->store(true);
    });
    poll.start(5);
    win->act_check_prices->trigger();
    poll.stop();
    held.released->store(true);
    EXPECT_TRUE(held.box_seen);
    EXPECT_EQ(held.runs->load(), 1);
    EXPECT_FALSE(dialog);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(win->price_section().material_price_rules, materials);
    EXPECT_EQ(win->price_section().labor_price_rules, labor);
    EXPECT_EQ(win->budget_section()._last_budget_evs_rows, rows);
    EXPECT_EQ(win->budget_section()._manual_budget_rows, manual);
    EXPECT_EQ(win->session_section()._has_unsaved_changes, unsaved);
    const PriceBook after = on_disk_book();
    EXPECT_EQ(after.materials, on_disk.materials);
    EXPECT_EQ(after.labor, on_disk.labor);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(win->act_check_prices->isEnabled());
}

TEST_F(PriceCheckRun, ASecondStartWhileOneRunsIsRefused)
{
    int dialogs = 0;
    win->prompts.run_dialog = [&dialogs](QDialog&) {
        ++dialogs;
        return int(QDialog::Rejected);
    };
    Held held;
    hold_worker(held);
    std::optional<std::optional<MissingPrices>> second;
    bool fired = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (fired || held.runs->load() == 0)
            return;
        fired = true;
        // Straight into the handler, past the disabled entry, as a shortcut or a second window
        // signal might.
        second = price_check_controller::run_price_check(*win);
        price_check_controller::action_check_prices(*win);
        win->act_check_prices->trigger();
        held.released->store(true);
    });
    poll.start(5);
    win->act_check_prices->trigger();
    poll.stop();
    held.released->store(true);
    ASSERT_TRUE(fired);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value()) << "the second start gives nothing";
    EXPECT_EQ(held.runs->load(), 1) << "the check ran once";
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(win->act_check_prices->isEnabled());
}

// What the budget refresh at the end of every edit does to the Unit Prices tab: rows whose rule
// stayed keep their cells; a changed rule, an edited cell and a changed list are filled anew.
TEST_F(PriceLists, ARefreshFillsAgainOnlyTheRowsThatChanged)
{
    PriceRules materials;
    for (int i = 0; i < 40; ++i)
        materials.push_back(Json{{"match", to_utf8(QStringLiteral("Board %1").arg(i))}, {"price", 10 + i}});
    set_book(materials, {});
    QTableWidget* m = table("materials");
    ASSERT_EQ(m->rowCount(), 40);
    const auto cells = [m] {
        std::vector<const QTableWidgetItem*> all;
        for (int r = 0; r < m->rowCount(); ++r)
            all.push_back(m->item(r, 0));
        return all;
    };
    const auto refilled = [&](const std::vector<const QTableWidgetItem*>& before) {
        std::vector<int> rows;
        const std::vector<const QTableWidgetItem*> now = cells();
        for (std::size_t r = 0; r < now.size() && r < before.size(); ++r)
            if (now[r] != before[r])
                rows.push_back(static_cast<int>(r));
        return rows;
    };
    std::vector<const QTableWidgetItem*> before = cells();
    pc::refresh_pricebook_tab(*win);
    EXPECT_EQ(refilled(before), std::vector<int>{}) << "nothing changed, nothing filled again";
    win->_refresh_budget_views(true);
    EXPECT_EQ(refilled(before), std::vector<int>{}) << "nor by the budget's refresh";

    // A rule changed in the list: its row alone, showing the new price.
    win->price_section().material_price_rules[7]["price"] = 99.5;
    before = cells();
    pc::refresh_pricebook_tab(*win);
    EXPECT_EQ(refilled(before), std::vector<int>{7});
    const QString price_header = m->horizontalHeaderItem(price_column_of(m))->text();
    EXPECT_EQ(cell(m, 7, price_header),
              rule_cell_shown_text(win->price_section().material_price_rules[7], price_header));
    EXPECT_NE(cell(m, 7, price_header), cell(m, 8, price_header));
    EXPECT_EQ(cell(m, 7, "Name"), "Board 7");

    // A cell changed outside the collection (a colour, a text): the row shows its rule again.
    {
        const QSignalBlocker blocker(m);
        m->item(12, column(m, "Name"))->setBackground(Qt::red);
        m->item(3, column(m, "Name"))->setText(QStringLiteral("typed"));
    }
    before = cells();
    pc::refresh_pricebook_tab(*win);
    EXPECT_EQ(refilled(before), (std::vector<int>{3, 12}));
    EXPECT_EQ(cell(m, 3, "Name"), "Board 3");
    EXPECT_FALSE(m->item(12, column(m, "Name"))->data(Qt::BackgroundRole).isValid());

    // Another list, shorter: the whole table, as before.
    materials.resize(5);
    win->price_section().material_price_rules = normalize_price_rules(json_array_of(materials));
    pc::refresh_pricebook_tab(*win);
    ASSERT_EQ(m->rowCount(), 5);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(cell(m, r, "Name"), QStringLiteral("Board %1").arg(r));
    before = cells();
    pc::refresh_pricebook_tab(*win);
    EXPECT_EQ(refilled(before), std::vector<int>{});
}

// Rows filled again one by one leave the category list and the rows shown under the filters as a
// whole fill of the table leaves them.
TEST_F(PriceLists, RowsFilledAgainKeepTheCategoriesAndFiltersOfAWholeFill)
{
    PriceRules materials;
    for (int i = 0; i < 30; ++i)
        materials.push_back(Json{{"match", to_utf8(QStringLiteral("Board %1").arg(i))},
                                 {"category", i % 2 == 0 ? "Dry lining" : "Insulation"},
                                 {"price", 10 + i}});
    set_book(materials, {});
    QTableWidget* m = table("materials");
    QComboBox* category = win->_price_ui->_pricebook_filter_map.at(QStringLiteral("materials")).category;
    QLineEdit* search = win->_price_ui->_pricebook_filter_map.at(QStringLiteral("materials")).search;
    ASSERT_NE(category, nullptr);
    ASSERT_NE(search, nullptr);
    const auto choose = [category](const QString& data) {
        const int at = category->findData(data);
        ASSERT_GE(at, 0) << data.toStdString();
        category->setCurrentIndex(at);
    };
    choose(QStringLiteral("insulation"));
    struct Shown
    {
        QStringList categories;
        QString chosen;
        std::vector<int> visible;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [&] {
        Shown now;
        for (int i = 0; i < category->count(); ++i)
            now.categories << category->itemText(i);
        now.chosen = category->currentData().toString();
        for (int r = 0; r < m->rowCount(); ++r)
            if (!m->isRowHidden(r))
                now.visible.push_back(r);
        return now;
    };
    // The refresh as it runs, then a whole fill of the same rules: both show the same.
    const auto refreshed = [&](const char* step) {
        pc::refresh_pricebook_tab(*win);
        const Shown partly = shown();
        win->_price_ui->changed_since_fill.at(QStringLiteral("materials"))->all = true;
        pc::refresh_pricebook_tab(*win);
        EXPECT_EQ(partly.categories, shown().categories) << step;
        EXPECT_EQ(partly.chosen, shown().chosen) << step;
        EXPECT_EQ(partly.visible, shown().visible) << step;
        return partly;
    };
    Shown now = refreshed("nothing changed");
    EXPECT_EQ(now.visible.size(), 15u);

    win->price_section().material_price_rules[7]["price"] = 99.5; // same category
    now = refreshed("a price");
    EXPECT_EQ(now.visible.size(), 15u);
    win->price_section().material_price_rules[8]["category"] = "Insulation"; // a category the list has
    now = refreshed("a category the list has");
    EXPECT_EQ(now.visible.size(), 16u);
    EXPECT_TRUE(std::find(now.visible.begin(), now.visible.end(), 8) != now.visible.end());
    win->price_section().material_price_rules[9]["category"] =
        "Paint"; // a new one, and row 9 leaves the filter
    now = refreshed("a new category");
    EXPECT_TRUE(now.categories.contains(QStringLiteral("Paint")));
    EXPECT_EQ(now.visible.size(), 15u);
    win->price_section().material_price_rules[9]["category"] = "Insulation"; // the last of a category goes
    now = refreshed("the last of a category");
    EXPECT_FALSE(now.categories.contains(QStringLiteral("Paint")));
    // The search as well: a renamed row in the chosen category that the search does or does not find.
    search->setText(QStringLiteral("board 1"));
    now = refreshed("searched");
    win->price_section().material_price_rules[11]["match"] = "Wool 11";
    win->price_section().material_price_rules[13]["match"] = "Board 1 3";
    now = refreshed("renamed rows under a search");
    EXPECT_TRUE(std::find(now.visible.begin(), now.visible.end(), 11) == now.visible.end());
    EXPECT_TRUE(std::find(now.visible.begin(), now.visible.end(), 13) != now.visible.end());
    // A row changed in place is not filled again by the next refresh: the fill's list knows it.
    const QTableWidgetItem* kept = m->item(13, 0);
    pc::refresh_pricebook_tab(*win);
    EXPECT_EQ(m->item(13, 0), kept);
}

// The rule lists a worker reads: one copy while they stay as they are, a new one once they change.
TEST_F(PriceLists, WorkersShareOneCopyOfTheRulesUntilTheyChange)
{
    set_book({Json{{"match", "Board"}, {"price", 4.0}}}, {Json{{"match", "Fixing"}, {"price", 2.0}}});
    const std::shared_ptr<const PriceBook> first = budget_controller::price_rules_for_worker(*win);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->materials, win->price_section().material_price_rules);
    EXPECT_EQ(first->labor, win->price_section().labor_price_rules);
    EXPECT_EQ(budget_controller::price_rules_for_worker(*win), first);
    win->price_section().labor_price_rules.front()["price"] = 2.5;
    // As every change of the lists made outside the price book's controller tells it.
    pc::drop_price_lookup(*win);
    const std::shared_ptr<const PriceBook> second = budget_controller::price_rules_for_worker(*win);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->labor, win->price_section().labor_price_rules);
    EXPECT_DOUBLE_EQ(first->labor.front()["price"].get<double>(), 2.0) << "a copy handed out stays as it was";
}

// A book of thousands of rules is copied and compared in parts: the copy is the whole list, a list
// told changed but equal keeps its copy, and a rule changed in any part gives a new one.
TEST_F(PriceLists, ALargeBookIsCopiedWholeAndAChangeInAnyPartIsSeen)
{
    PriceRules materials;
    for (int i = 0; i < 5000; ++i)
        materials.push_back(Json{{"match", "Rule " + std::to_string(i)}, {"price", 1.0 + i}});
    win->price_section().material_price_rules = materials;
    win->price_section().labor_price_rules = {Json{{"match", "Fixing"}, {"price", 2.0}}};
    pc::drop_price_lookup(*win);
    const std::shared_ptr<const PriceBook> first = budget_controller::price_rules_for_worker(*win);
    EXPECT_EQ(first->materials, materials);
    EXPECT_EQ(first->labor, win->price_section().labor_price_rules);
    pc::drop_price_lookup(*win);
    EXPECT_EQ(budget_controller::price_rules_for_worker(*win), first) << "equal lists keep their copy";
    std::shared_ptr<const PriceBook> last = first;
    for (const std::size_t at : {std::size_t{4999}, std::size_t{2500}, std::size_t{0}, std::size_t{2048}}) {
        win->price_section().material_price_rules[at]["price"] = 0.5;
        pc::drop_price_lookup(*win);
        const std::shared_ptr<const PriceBook> now = budget_controller::price_rules_for_worker(*win);
        EXPECT_NE(now, last) << at;
        EXPECT_EQ(now->materials, win->price_section().material_price_rules) << at;
        last = now;
    }
    EXPECT_EQ(first->materials, materials) << "a copy handed out stays as it was";
}

// The copy is handed out again without comparing the lists while nothing may have changed them:
// each kind of change the window makes must reach the next copy, or a check would read old prices.
TEST_F(PriceLists, EveryKindOfChangeOfTheRulesReachesTheWorkersCopy)
{
    set_book({Json{{"match", "Board"}, {"unit", "m2"}, {"price", 4.0}},
              Json{{"match", "Wool"}, {"unit", "m2"}, {"price", 3.0}}},
             {Json{{"match", "Fixing"}, {"unit", "m2"}, {"price", 2.0}}});
    // A rule priced from a bid package that is gone since.
    win->price_section().material_price_rules[1]["procurement_package_id"] = "gone";
    win->price_section().material_price_rules[1]["procurement_supplier"] = "Old supplier";
    pc::drop_price_lookup(*win);
    const QString project = save_project_with_book();
    const QString csv =
        TempHome::write_text(home.home_file("list.csv"), "Name;Unit;Price;Labor\nImported;m2;5,00;1,50\n");
    const auto typed = [this](const char* key, int row, const QString& header, const QString& text) {
        QTableWidget* t = table(key);
        QTableWidgetItem* item = t->item(row, header.isEmpty() ? price_column_of(t) : column(t, header));
        ASSERT_NE(item, nullptr);
        item->setText(text);
    };
    const struct
    {
        const char* path;
        std::function<void()> change;
    } paths[] = {
        {"the links to gone bid packages cleared",
         [&] {
             answers = {QMessageBox::No};
             budget_controller::_reset_budget_overrides(*win);
         }},
        {"a price typed in the Unit Prices tab", [&] { typed("materials", 0, {}, QStringLiteral("4,50")); }},
        {"a name typed in the Unit Prices tab", [&] { typed("labor", 0, "Name", QStringLiteral("Screws")); }},
        {"the units switched",
         [&] {
             state_controller::push_undo(*win, QStringLiteral("Units"));
             tool_controller::set_unit_system(*win, QStringLiteral("imperial"), false);
         }},
        {"the units switch undone", [&] { state_controller::action_undo(*win); }},
        {"the units switch redone", [&] { state_controller::action_redo(*win); }},
        {"a price list imported", [&] { import(csv); }},
        {"a project opened",
         [&] {
             ASSERT_EQ(project_controller::open_project_file(*win, project).status, OpenStatus::Opened)
                 << boxes.join(u'\n').toStdString();
         }},
    };
    for (const auto& step : paths) {
        const PriceBook before{win->price_section().material_price_rules,
                               win->price_section().labor_price_rules};
        const std::shared_ptr<const PriceBook> copy = budget_controller::price_rules_for_worker(*win);
        ASSERT_NE(copy, nullptr) << step.path;
        ASSERT_EQ(copy->materials, before.materials) << step.path;
        ASSERT_EQ(copy->labor, before.labor) << step.path;
        step.change();
        ASSERT_TRUE(win->price_section().material_price_rules != before.materials ||
                    win->price_section().labor_price_rules != before.labor)
            << step.path << ": the step changes the rules";
        const std::shared_ptr<const PriceBook> after = budget_controller::price_rules_for_worker(*win);
        EXPECT_EQ(after->materials, win->price_section().material_price_rules) << step.path;
        EXPECT_EQ(after->labor, win->price_section().labor_price_rules) << step.path;
        EXPECT_EQ(copy->materials, before.materials) << step.path << ": a copy handed out stays as it was";
    }
}

// A project's own book goes over the active book's file on the writer's worker, not in the open's
// take-over, the file it replaces kept aside: the Unit Prices tab and the window's record of the
// file take the book once it is written, so the next autosave has nothing of it to write again.
TEST_F(PriceLists, AnOpenedProjectsBookIsWrittenApartAndTheTabTakesItOnceWritten)
{
    set_book({Json{{"match", "Board"}, {"unit", "m2"}, {"price", 4.0}}}, {});
    const PriceBook users = on_disk_book();
    ASSERT_EQ(users.materials.size(), 1u);
    const QString project = save_project_with_book();
    ASSERT_EQ(project_controller::open_project_file(*win, project).status, OpenStatus::Opened)
        << boxes.join(u'\n').toStdString();
    // Read without waiting for the writer: the open's refresh of the book waited for it.
    const PriceBook written = load_price_book(book_file());
    ASSERT_EQ(written.materials.size(), 1u);
    EXPECT_EQ(written.materials[0].value("match", std::string()), "Opened");
    EXPECT_EQ(load_price_book(book_file() + QStringLiteral(".bak")).materials, users.materials)
        << "the user's own book was not kept aside";
    EXPECT_EQ(win->price_section().material_price_rules, written.materials);
    QTableWidget* materials = table("materials");
    ASSERT_EQ(materials->rowCount(), 1);
    EXPECT_EQ(materials->item(0, column(materials, QStringLiteral("Name")))->text(), QStringLiteral("Opened"));
    EXPECT_FALSE(project_controller::autosave_env(*win).price_book_sync.write_due(
        book_file(), win->price_section().material_price_rules, win->price_section().labor_price_rules))
        << "the window does not count the written book as the file's";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}

} // namespace
} // namespace kelvoran::ui
