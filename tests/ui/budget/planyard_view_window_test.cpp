// The "Planyard export" sub-tab and the budget's price-book buttons in the real window, offscreen,
// on a project file the test wrote: two priced areas under one code. Showing the sub-tab draws the
// budget in Planyard's layout, the percentages price the blocks, the top category row shifts the
// levels, and a typed level is kept in the project under the row's key. The budget is saved as a
// price book and refreshed from the active book and from all books; a budget workbook is imported
// as manual rows.

#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_pricebooks.h"
#include "kelvoran/ui/budget/planyard_budget_view.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/event_wait.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

class PlanyardWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto writer = kelvoran::testing::quiet_window(boxes);
        const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(*writer);
        writer->takeoff_section().items = kelvoran::testing::areas_wall_and_window();
        writer->standard_section().classification = QStringLiteral("EVS");
        path = home.home_file(QStringLiteral("Planyard.morv"));
        save_project_file(path, collect_project_snapshot(*writer));

        Json file = read_json_file(path);
        const auto area = [&page](int id, int item, double x, double w, double h) {
            return page.shape(id, item, "Area", page.rect(x, 1, w, h));
        };
        // Alpha 4 x 5 = 20 m2, Beta 2 x 5 = 10 m2.
        file["measurements"] = Json::array({to_json(area(1, 0, 1, 4, 5)), to_json(area(2, 1, 7, 2, 5))});
        write_json_file(path, file);
        release_project_lock(*writer);
        writer.reset();

        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        // Values as the take-off leaves them once measured: a budget build reads them, never sets one.
        quantity_controller::_recompute_measurements_values(*win);
        win->price_section().material_price_rules = normalize_price_rules(
            Json::array({Json{{"match", "Alpha"}, {"price", 10}}, Json{{"match", "Beta"}, {"price", 7}}}));
        win->price_section().labor_price_rules =
            normalize_price_rules(Json::array({Json{{"match", "Beta"}, {"price", 0.5}}}));
        pricebook_controller::write_active_book(*win);
        kelvoran::testing::press_budget_refresh(*win, boxes);
    }

    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    void show_planyard()
    {
        for (int i = 0; i < win->budget_tabs->count(); ++i) {
            if (win->budget_tabs->tabText(i) == QLatin1String("Planyard export"))
                win->budget_tabs->setCurrentIndex(i);
        }
        // The redraw runs on a zero-delay timer after the switch: the table, emptied first, is
        // filled again by it (the fixture's budget always has rows).
        table().setRowCount(0);
        kelvoran::testing::wait_until([this] { return table().rowCount() > 0; });
        ASSERT_GT(table().rowCount(), 0) << "the sub-tab switch drew nothing";
    }

    int row_named(const QString& description) const
    {
        for (int r = 0; r < table().rowCount(); ++r) {
            const QTableWidgetItem* item = table().item(r, 2);
            if (item != nullptr && item->text() == description)
                return r;
        }
        return -1;
    }

    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = table().item(row, column);
        return item != nullptr ? item->text() : QString();
    }

    std::string dump() const
    {
        QStringList lines;
        for (int r = 0; r < table().rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table().columnCount(); ++c)
                cells << cell(r, c);
            lines << cells.join(" | ");
        }
        return lines.join(u'\n').toStdString();
    }

    QTableWidget& table() const { return *win->table_planyard_budget; }

    TempHome home;
    QStringList boxes;
    QString path;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(PlanyardWindow, ShowsTheBudgetWithPercentagesAndLevels)
{
    ASSERT_FALSE(win->budget_section()._last_budget_evs_rows.empty());
    show_planyard();
    const int alpha = row_named(QStringLiteral("Alpha"));
    ASSERT_GE(alpha, 0) << dump();
    EXPECT_EQ(table().rowCount(), static_cast<int>(win->budget_section()._last_budget_evs_rows.size()) - 1)
        << "all budget rows but the project total\n"
        << dump();
    EXPECT_EQ(cell(alpha, 4), "20") << dump();
    EXPECT_EQ(cell(alpha, 5), "10");
    EXPECT_EQ(cell(alpha, 6), "200.00");
    EXPECT_EQ(cell(alpha, 7), "20") << "the client block shows the quantity";
    EXPECT_EQ(cell(alpha, 8), "");
    EXPECT_EQ(cell(alpha, 9), "");
    EXPECT_EQ(cell(alpha, 0), "");
    EXPECT_EQ(table().item(alpha, 0)->background().color(), QColor("#ffffff"));
    EXPECT_TRUE(table().item(alpha, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(table().item(alpha, 5)->flags() & Qt::ItemIsEditable);

    // Every percentage change redraws and is kept in the project.
    win->spin_planyard_budget_percent->setValue(110.0);
    win->spin_planyard_target_percent->setValue(50.0);
    EXPECT_DOUBLE_EQ(win->budget_section()._planyard_budget_percent, 110.0);
    EXPECT_DOUBLE_EQ(win->budget_section()._planyard_target_percent, 50.0);
    EXPECT_EQ(cell(alpha, 5), "11") << dump();
    EXPECT_EQ(cell(alpha, 6), "220.00");
    EXPECT_EQ(cell(alpha, 11), "5");
    EXPECT_EQ(cell(alpha, 12), "100.00");
    const int beta = row_named(QStringLiteral("Beta"));
    ASSERT_GE(beta, 0);
    EXPECT_EQ(cell(beta, 5), "8.25") << "material and labour together: 7.5 at 110 %";

    // The group above the areas is a category of level 1.
    const QString alpha_code = cell(alpha, 1);
    int group = -1;
    for (int r = 0; r < table().rowCount(); ++r) {
        if (!cell(r, 1).isEmpty() && alpha_code.startsWith(cell(r, 1)) && cell(r, 1) != alpha_code)
            group = r;
    }
    ASSERT_GE(group, 0) << dump();
    const QString group_level = cell(group, 0);
    EXPECT_FALSE(group_level.isEmpty()) << dump();
    EXPECT_EQ(table().item(group, 0)->background().color(), QColor("#2b2f38"));

    // The top category row on: its row first, every level one deeper.
    win->edit_planyard_root_code->clear();
    win->edit_planyard_root_name->setText(QStringLiteral("House"));
    win->chk_planyard_root_category->setChecked(true);
    EXPECT_TRUE(win->budget_section()._planyard_root_enabled);
    EXPECT_EQ(win->budget_section()._planyard_root_code, "1");
    EXPECT_EQ(win->budget_section()._planyard_root_name, "House");
    EXPECT_EQ(cell(0, 0), "1");
    EXPECT_EQ(cell(0, 1), "1");
    EXPECT_EQ(cell(0, 2), "House");
    EXPECT_EQ(table().item(0, 0)->background().color(), QColor("#26323d"));
    EXPECT_FALSE(table().item(0, 0)->flags() & Qt::ItemIsEditable);
    group += 1;
    EXPECT_EQ(cell(group, 0), QString::number(group_level.toInt() + 1)) << dump();

    // Typing 3 stores 2 under the row's key and shows 3 again at the next redraw.
    const QString key = table().item(group, 0)->data(Qt::UserRole).toString();
    ASSERT_FALSE(key.isEmpty());
    table().item(group, 0)->setText(QStringLiteral("3"));
    EXPECT_EQ(win->budget_section()._planyard_budget_mapping[to_utf8(key)]["category_level"], "2");
    win->btn_refresh_planyard_budget->click();
    EXPECT_EQ(cell(group, 0), "3") << dump();
    // A typed text on the root row is not stored.
    table().item(0, 0)->setText(QStringLiteral("9"));
    EXPECT_EQ(win->budget_section()._planyard_budget_mapping.size(), 1u);

    // A new budget build while the sub-tab is shown redraws it.
    win->price_section().material_price_rules =
        normalize_price_rules(Json::array({Json{{"match", "Alpha"}, {"price", 20}}}));
    pricebook_controller::write_active_book(*win);
    kelvoran::testing::press_budget_refresh(*win, boxes);
    EXPECT_EQ(cell(row_named(QStringLiteral("Alpha")), 5), "22") << dump();
}

TEST_F(PlanyardWindow, SettingsJoinTheBudgetEditsStepOfTheTakeOffUndo)
{
    show_planyard();
    state_controller::push_undo(*win, QStringLiteral("Edit item"));
    const std::size_t steps = win->history_section()._undo_stack.size();
    // A field left without a change is no edit.
    Q_EMIT win->edit_planyard_root_name->editingFinished();
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);

    win->spin_planyard_budget_percent->setValue(120.0);
    win->spin_planyard_client_percent->setValue(30.0);
    win->chk_planyard_root_category->setChecked(true);
    const int alpha = row_named(QStringLiteral("Alpha"));
    ASSERT_GE(alpha, 0) << dump();
    table().item(alpha, 0)->setText(QStringLiteral("4"));
    ASSERT_FALSE(win->budget_section()._planyard_budget_mapping.empty());
    // One step for all of them, named as every budget edit.
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(win->history_section()._undo_stack.back().fields.value("note", std::string()), "Budget edits");

    // The take-off undo takes them back together and the widgets show it.
    state_controller::action_undo(*win);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    EXPECT_DOUBLE_EQ(win->budget_section()._planyard_budget_percent, 100.0);
    EXPECT_DOUBLE_EQ(win->budget_section()._planyard_client_percent, 0.0);
    EXPECT_FALSE(win->budget_section()._planyard_root_enabled);
    EXPECT_TRUE(!win->budget_section()._planyard_budget_mapping.is_object() ||
                win->budget_section()._planyard_budget_mapping.empty());
    EXPECT_DOUBLE_EQ(win->spin_planyard_budget_percent->value(), 100.0);
    EXPECT_FALSE(win->chk_planyard_root_category->isChecked());
}

// ---- Price books from the budget ---------------------------------------------------------------

// The budget's unit price (material, labour) of the row named so; none when no row is.
std::optional<std::pair<double, double>> budget_prices(const KelvoranQt& win, const QString& description)
{
    for (const BudgetRow& row : win.budget_section()._last_budget_evs_rows) {
        if (budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed() == description)
            return std::pair{_num(budget_cell(row, BUDGET_MATERIAL_UNIT_COL)),
                             _num(budget_cell(row, BUDGET_LABOR_UNIT_COL))};
    }
    return std::nullopt;
}

QPushButton* budget_button(KelvoranQt& win, const char* name)
{
    return win.findChild<QPushButton*>(QString::fromLatin1(name));
}

TEST_F(PlanyardWindow, SaveAsPricebookWritesTheBookAndMakesItActive)
{
    // Blanks become "_" by the name rule.
    QStringList typed = {QStringLiteral("***"), QStringLiteral("Budget 2024-05-01")};
    QStringList questions;
    win->prompts.text = [&typed](QWidget*, const QString&, const QString& label, const QString&) {
        EXPECT_EQ(label, "Pricebook name:");
        return std::optional<QString>(typed.takeFirst());
    };
    win->prompts.question = [&questions](QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        questions << title + ": " + text;
        return QMessageBox::No;
    };
    QPushButton* save = budget_button(*win, "btn_save_budget_as_pricebook");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());

    // A name of punctuation only is the Default book, whose file is there: No keeps everything.
    const std::size_t materials_before = win->price_section().material_price_rules.size();
    save->click();
    ASSERT_EQ(questions, QStringList{"Save as pricebook: Pricebook 'Default' already exists. Replace it?"});
    EXPECT_EQ(win->price_section()._active_pricebook_name, "Default");
    ASSERT_EQ(win->price_section().material_price_rules.size(), materials_before);
    EXPECT_EQ(json_string(win->price_section().material_price_rules[0], "match"), "Alpha");

    // A price typed into the table just before is saved too.
    int beta_row = -1;
    for (int r = 0; r < win->table_budget->rowCount(); ++r) {
        if (win->table_budget->item(r, BUDGET_DESCRIPTION_COL) &&
            win->table_budget->item(r, BUDGET_DESCRIPTION_COL)->text() == "Beta")
            beta_row = r;
    }
    ASSERT_GE(beta_row, 0);
    win->table_budget->item(beta_row, BUDGET_MATERIAL_UNIT_COL)->setText("8,5");
    boxes.clear();
    save->click();
    EXPECT_EQ(questions.size(), 1) << "a new book asks nothing";
    EXPECT_EQ(win->price_section()._active_pricebook_name, "Budget_2024-05-01");
    const QString path =
        price_config_path(win->price_section().price_config_dir,
                          pricebook_controller::_pricebook_standard_key(*win), "Budget_2024-05-01");
    EXPECT_EQ(win->price_section().price_config_path, path);
    const PriceBookRead written = read_price_book(path);
    ASSERT_EQ(written.state, PriceBookFileState::Read);
    ASSERT_EQ(written.book.materials.size(), 2u);
    EXPECT_EQ(json_string(written.book.materials[0], "match"), "Alpha");
    EXPECT_DOUBLE_EQ(*rule_price(written.book.materials[0]), 10.0);
    EXPECT_EQ(json_string(written.book.materials[1], "match"), "Beta");
    EXPECT_DOUBLE_EQ(*rule_price(written.book.materials[1]), 8.5);
    ASSERT_EQ(written.book.labor.size(), 1u);
    EXPECT_EQ(json_string(written.book.labor[0], "material_match"), "Beta");
    EXPECT_DOUBLE_EQ(*rule_price(written.book.labor[0]), 0.5);
    EXPECT_EQ(win->lbl_status->text(),
              "Pricebook saved from budget: Budget_2024-05-01 (2 material, 1 labor)");
    EXPECT_EQ(boxes, QStringList{"Save as pricebook: Pricebook 'Budget_2024-05-01' created from budget.\n"
                                 "Materials: 2\nLabor: 1"});
    // The selector offers and shows the new book.
    EXPECT_EQ(win->_price_ui->cbo_pricebook_name->currentText(), "Budget_2024-05-01");
}

TEST_F(PlanyardWindow, RefreshesFromTheActiveBookAndFromAllBooks)
{
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList questions;
    win->prompts.question = [&](QWidget*, const QString& title, const QString& text,
                                QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        questions << title + ": " + text;
        return answer;
    };
    // A price stored on Alpha's item stands over the book's until the book refreshes it. (A price
    // typed into the table is also kept by its code, which no refresh changes.)
    ASSERT_EQ(win->takeoff_section().items[0].name, "Alpha");
    win->budget_section()._budget_overrides.edit()[0] =
        Json{{"4", 99.0}, {"material_unit", 99.0}, {"manual_price", true}};
    kelvoran::testing::press_budget_refresh(*win, boxes);
    ASSERT_EQ(budget_prices(*win, "Alpha")->first, 99.0);

    // Cancel changes nothing; Yes drops the typed price.
    answer = QMessageBox::Cancel;
    budget_button(*win, "btn_reset_budget_overrides")->click();
    kelvoran::testing::press_budget_refresh(*win, boxes);
    EXPECT_EQ(budget_prices(*win, "Alpha")->first, 99.0);
    answer = QMessageBox::Yes;
    budget_button(*win, "btn_reset_budget_overrides")->click();
    EXPECT_EQ(
        questions.last(),
        "Refresh from price list: Update only rows that have an exact name match in the active pricebook?");
    kelvoran::testing::press_budget_refresh(*win, boxes);
    EXPECT_EQ(budget_prices(*win, "Alpha")->first, 10.0);

    // Two dated books beside the active Default book, which holds no Alpha: the newer one wins.
    const QString dir = win->price_section().price_config_dir;
    const QString key = pricebook_controller::_pricebook_standard_key(*win);
    write_price_book(price_config_path(dir, key, "Prices 2025-03-01"),
                     Json{{"materials", Json::array({Json{{"match", "Alpha"}, {"price", 40}}})},
                          {"labor", Json::array()}});
    write_price_book(price_config_path(dir, key, "Prices 2024-01-01"),
                     Json{{"materials", Json::array({Json{{"match", "Alpha"}, {"price", 30}}})},
                          {"labor", Json::array()}});
    win->price_section().material_price_rules =
        normalize_price_rules(Json::array({Json{{"match", "Beta"}, {"price", 7}}}));
    pricebook_controller::refresh_pricebook_tab(*win);
    budget_button(*win, "btn_reset_budget_overrides_from_all_pricebooks")->click();
    EXPECT_TRUE(questions.last().endsWith("\n\nOrder:\n- Prices_2024-01-01\n- Prices_2025-03-01\n- Default"))
        << questions.last().toStdString();
    EXPECT_EQ(win->lbl_status->text(),
              "Budget refreshed from 3 pricebooks (2 material, 1 labor latest matches)");
    kelvoran::testing::press_budget_refresh(*win, boxes);
    EXPECT_EQ(budget_prices(*win, "Alpha")->first, 40.0);

    // Editing the active book does not reach the budget while the overlay stands.
    win->price_section().material_price_rules = normalize_price_rules(
        Json::array({Json{{"match", "Alpha"}, {"price", 12}}, Json{{"match", "Beta"}, {"price", 7}}}));
    pricebook_controller::write_active_book(*win);
    pricebook_controller::refresh_pricebook_tab(*win);
    kelvoran::testing::press_budget_refresh(*win, boxes);
    EXPECT_EQ(budget_prices(*win, "Alpha")->first, 40.0);

    // A refresh changes the budget's stores: it joins the take-off step "Budget edits".
    state_controller::push_undo(*win, QStringLiteral("Edit item"));
    const std::size_t steps = win->history_section()._undo_stack.size();
    budget_button(*win, "btn_reset_budget_overrides_from_all_pricebooks")->click();
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(win->history_section()._undo_stack.back().fields.value("note", std::string()), "Budget edits");

    // Opening another project clears the overlay: the active book prices the budget again.
    ASSERT_NE(budget_controller::_budget_pricebook_overlay(*win), nullptr);
    const QString other = home.home_file(QStringLiteral("Other.morv"));
    ASSERT_TRUE(QFile::copy(path, other));
    ASSERT_EQ(project_controller::open_project_file(*win, other).status, OpenStatus::Opened)
        << boxes.join(u'\n').toStdString();
    EXPECT_EQ(budget_controller::_budget_pricebook_overlay(*win), nullptr);
    // The project brought its own book; priced there, Alpha costs what that book says.
    win->price_section().material_price_rules =
        normalize_price_rules(Json::array({Json{{"match", "Alpha"}, {"price", 12}}}));
    pricebook_controller::write_active_book(*win);
    kelvoran::testing::press_budget_refresh(*win, boxes);
    ASSERT_TRUE(budget_prices(*win, "Alpha"));
    EXPECT_EQ(budget_prices(*win, "Alpha")->first, 12.0);

    // Another currency is another price-book key: the overlay of the old key no longer applies.
    budget_button(*win, "btn_reset_budget_overrides_from_all_pricebooks")->click();
    ASSERT_NE(budget_controller::_budget_pricebook_overlay(*win), nullptr);
    win->standard_section().currency = QStringLiteral("USD");
    EXPECT_EQ(budget_controller::_budget_pricebook_overlay(*win), nullptr);
    win->standard_section().currency = QStringLiteral("EUR");
    EXPECT_EQ(budget_controller::_budget_pricebook_overlay(*win), nullptr)
        << "switching back does not revive it";
}

TEST_F(PlanyardWindow, OpeningAnotherProjectEmptiesThePlanyardTable)
{
    show_planyard();
    ASSERT_GT(table().rowCount(), 0);
    // Another sub-tab is shown while the other project opens.
    win->budget_tabs->setCurrentIndex(0);
    const QString other = home.home_file(QStringLiteral("Other.morv"));
    ASSERT_TRUE(QFile::copy(path, other));
    ASSERT_EQ(project_controller::open_project_file(*win, other).status, OpenStatus::Opened);
    EXPECT_EQ(table().rowCount(), 0) << dump();
}

// ---- Budget workbooks imported as manual rows --------------------------------------------------

// A workbook with Estonian headers: a group row and two priced rows, the second only by its total.
QString write_estonian_budget(const QString& path, const QString& second_name)
{
    WorkbookWriter writer(path);
    const int sheet = writer.add_sheet(QStringLiteral("Eelarve"));
    writer.write_string(sheet, 0, 0, QStringLiteral("Projekti eelarve"));
    const QStringList header = {"Kood", "Nimetus", "Kogus", "Ühik", "Ühikhind", "Kokku", "Märkus"};
    for (int c = 0; c < header.size(); ++c)
        writer.write_string(sheet, 2, c, header[c]);
    writer.write_string(sheet, 3, 0, "9");
    writer.write_string(sheet, 3, 1, "Välistööd");
    writer.write_string(sheet, 4, 0, "9100000001");
    writer.write_string(sheet, 4, 1, "Piire");
    writer.write_number(sheet, 4, 2, 10);
    writer.write_string(sheet, 4, 3, "m");
    writer.write_string(sheet, 4, 4, "1,234.50");
    writer.write_string(sheet, 4, 6, "=not a formula");
    writer.write_string(sheet, 5, 0, "9100000002");
    writer.write_string(sheet, 5, 1, second_name);
    writer.write_number(sheet, 5, 2, 4);
    writer.write_string(sheet, 5, 3, "tk");
    writer.write_string(sheet, 5, 5, "lots");
    writer.close();
    return path;
}

TEST_F(PlanyardWindow, ImportsABudgetWorkbookAppendedThenReplacedAndUndone)
{
    QString chosen;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList questions;
    win->prompts.open_file_name = [&chosen](QWidget*, const QString& title, const QString&,
                                            const QString& filter) {
        EXPECT_EQ(title, "Import budget as manual rows");
        EXPECT_EQ(filter, "Excel files (*.xlsx *.xlsm)");
        return chosen;
    };
    win->prompts.question = [&](QWidget*, const QString& title, const QString& text,
                                QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        questions << title + ": " + text;
        return answer;
    };
    QPushButton* import = budget_button(*win, "btn_import_budget_as_manual_rows");
    ASSERT_NE(import, nullptr);
    ASSERT_TRUE(import->isEnabled());

    // Cancel in the file dialog, and a file that is no workbook, store nothing.
    import->click();
    const QString broken = home.home_file("broken.xlsx");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a zip");
    }
    chosen = broken;
    boxes.clear();
    import->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Import budget: Could not open Excel file:\n")) << boxes[0].toStdString();
    EXPECT_TRUE(win->budget_section()._manual_budget_rows.empty());
    EXPECT_TRUE(questions.isEmpty());

    // A sheet without budget columns, and a header without rows: told, nothing stored.
    const auto one_sheet = [this](const QString& name, const QStringList& cells) {
        const QString file = home.home_file(name);
        WorkbookWriter writer(file);
        const int sheet = writer.add_sheet(QStringLiteral("Sheet1"));
        for (int c = 0; c < cells.size(); ++c)
            writer.write_string(sheet, 0, c, cells[c]);
        writer.close();
        return file;
    };
    boxes.clear();
    chosen = one_sheet("notes.xlsx", {"Notes", "Whatever"});
    import->click();
    chosen = one_sheet("header.xlsx", {"Description", "Total"});
    import->click();
    EXPECT_EQ(boxes,
              (QStringList{"Import budget: Could not find budget columns. Import supports Excel files with "
                           "Description and Quantity/Total columns.",
                           "Import budget: No budget rows found in the selected file."}));
    EXPECT_TRUE(win->budget_section()._manual_budget_rows.empty());
    EXPECT_TRUE(questions.isEmpty());

    // A generated row written by a quantity set is there before the import.
    win->budget_section()._manual_budget_rows.edit().push_back(Json{{"code", "9100000009"},
                                                                    {"name", "Recurring"},
                                                                    {"quantity", 1.0},
                                                                    {"unit", "tk"},
                                                                    {"recurring_set_id", "set-1"}});
    chosen = write_estonian_budget(home.home_file("eelarve.xlsx"), "Värav");
    boxes.clear();
    import->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Import budget: Import 3 rows as manual budget rows?");
    ASSERT_EQ(win->budget_section()._manual_budget_rows.size(), 4u);
    const Json& fence = win->budget_section()._manual_budget_rows[2];
    EXPECT_EQ(json_string(fence, "name"), "Piire");
    EXPECT_DOUBLE_EQ(fence["material_unit"].get<double>(), 1234.5);
    EXPECT_DOUBLE_EQ(fence["material"].get<double>(), 12345.0);
    EXPECT_EQ(json_string(fence, "comment"), "=not a formula");
    EXPECT_EQ(boxes, QStringList{"Import budget: Imported manual budget rows: 3\nUnreadable numbers: 1"});
    // The table shows the imported rows.
    kelvoran::testing::press_budget_refresh(*win, boxes);
    bool shown = false;
    for (const BudgetRow& row : win->budget_section()._last_budget_evs_rows)
        shown = shown || budget_cell_text(row, BUDGET_DESCRIPTION_COL) == "Piire";
    EXPECT_TRUE(shown);

    // Again with No: appended.
    answer = QMessageBox::No;
    chosen = write_estonian_budget(home.home_file("eelarve2.xlsx"), "Uks");
    import->click();
    EXPECT_TRUE(questions.last().contains("The project already has 3 manual budget rows."));
    EXPECT_TRUE(questions.last().contains("1 rows written by quantity sets"));
    EXPECT_EQ(win->budget_section()._manual_budget_rows.size(), 7u);

    // Yes replaces the own and imported rows; the generated row stays.
    answer = QMessageBox::Yes;
    import->click();
    ASSERT_EQ(win->budget_section()._manual_budget_rows.size(), 4u);
    EXPECT_EQ(json_string(win->budget_section()._manual_budget_rows[0], "name"), "Recurring");
    EXPECT_EQ(json_string(win->budget_section()._manual_budget_rows[3], "name"), "Uks");

    // The budget's Ctrl+Z takes the last import back.
    win->sc_budget_undo->activated();
    ASSERT_EQ(win->budget_section()._manual_budget_rows.size(), 7u);
    EXPECT_EQ(json_string(win->budget_section()._manual_budget_rows[3], "name"), "Värav");
}

} // namespace
} // namespace kelvoran::ui
