// The project budget table in the real window, offscreen, on a project file the test wrote: a
// scaled page with two plain areas under one class, a wall whose plaster is priced by the book and a
// window in that wall, a manual row and a typed price. The table shows the one row set every reader
// gets, follows a deleted measurement after "Refresh budget" with each typed price on its own row,
// writes a workbook of the same figures, and shows nothing of it once another project is open.

#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_display.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/widgets/qtable_sheet.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/prompt_answers.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;

constexpr int kAlphaArea = 1;
constexpr int kBetaArea = 2;
constexpr int kWall = 3;
constexpr int kWindow = 4;

class BudgetTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto writer = make_window();
        const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(*writer);
        const double m = page.px_per_m;

        writer->takeoff_section().items = kelvoran::testing::areas_wall_and_window();
        writer->standard_section().classification = QStringLiteral("EVS");
        writer->budget_section()._manual_budget_rows = JsonList{Json{
            {"code", "31"}, {"name", "Site fence"}, {"quantity", 10}, {"unit", "m"}, {"material_unit", 4}}};
        // Beta's material unit price was typed: the book's price for Beta must not replace it.
        writer->budget_section()._budget_overrides.edit()[1] =
            Json{{"_key", {"", "Beta", "m²"}}, {"material_unit", 12.5}, {"4", 12.5}, {"manual_price", true}};
        path = home.home_file(QStringLiteral("Budget.morv"));
        save_project_file(path, collect_project_snapshot(*writer));

        Json file = read_json_file(path);
        const auto shape = [&page](int id, int item, const char* typ, PointList points) {
            return page.shape(id, item, typ, std::move(points));
        };
        const auto rect = [&page](double x, double y, double w, double h) { return page.rect(x, y, w, h); };
        Measurement window_in_wall = shape(kWindow, 3, "Count", {{5 * m, 12 * m}});
        window_in_wall.value = 1.0;
        window_in_wall.opening_kind = QStringLiteral("window");
        window_in_wall.opening_width = 1.2;
        window_in_wall.opening_height = 1.0;
        window_in_wall.opening_link_mid = kWall;
        file["measurements"] = Json::array({
            to_json(shape(kAlphaArea, 0, "Area", rect(1, 1, 4, 5))),
            to_json(shape(kBetaArea, 1, "Area", rect(7, 1, 2, 5))),
            to_json(shape(kWall, 2, "Wall", {{1 * m, 12 * m}, {11 * m, 12 * m}})),
            to_json(window_in_wall),
        });
        write_json_file(path, file);
        release_project_lock(*writer);
        writer.reset();

        win = make_window();
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        // Values as the take-off leaves them once measured: a budget build reads them, never sets one.
        quantity_controller::_recompute_measurements_values(*win);
        win->price_section().material_price_rules = normalize_price_rules(
            Json::array({Json{{"match", "Alpha"}, {"price", 2}}, Json{{"match", "Beta"}, {"price", 7}},
                         Json{{"match", "Plaster"}, {"price", 3}}}));
        win->price_section().labor_price_rules =
            normalize_price_rules(Json::array({Json{{"match", "Plaster"}, {"price", 2}}}));
        pricebook_controller::write_active_book(*win);
    }

    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    std::unique_ptr<KelvoranQt> make_window()
    {
        auto made = kelvoran::testing::quiet_window(boxes);
        return made;
    }

    QString cell(int row, int column) const { return kelvoran::testing::budget_cell_at(*win, row, column); }

    int row_named(const QString& description) const
    {
        return kelvoran::testing::budget_row_named(*win, description);
    }

    void press_refresh() { kelvoran::testing::press_budget_refresh(*win); }

    QString dump() const
    {
        QStringList lines;
        for (int r = 0; r < win->table_budget->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c)
                cells << cell(r, c);
            lines << cells.join(QStringLiteral(" | "));
        }
        return lines.join(u'\n');
    }

    // Every shown cell is the row set's cell as the table writes it: one budget for every reader.
    void expect_table_is_the_row_set() const
    {
        const std::vector<BudgetRow>& rows = win->budget_section()._last_budget_evs_rows;
        ASSERT_EQ(win->table_budget->rowCount(), static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c)
                EXPECT_EQ(cell(r, c), budget_row_display_text(rows[r], c)) << r << "," << c;
        }
    }

    TempHome home;
    QStringList boxes;
    QString path;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(BudgetTable, ShowsTheRowSetFollowsADeletionAndKeepsTypedPricesOnTheirRows)
{
    ASSERT_NE(win->btn_refresh_budget, nullptr);
    EXPECT_TRUE(win->btn_refresh_budget->isEnabled());
    press_refresh();
    expect_table_is_the_row_set();

    QTableWidget& table = *win->table_budget;
    const int last = table.rowCount() - 1;
    EXPECT_EQ(cell(last, BUDGET_DESCRIPTION_COL), "Project total");
    // Alpha 20 m² x 2 = 40, Beta 10 m² x 12,5 typed = 125, plaster (10 m x 2,5 m less the 1,2 m x 1 m
    // window) 23,8 m² x (3 + 2) = 119, the fence 10 m x 4 = 40.
    EXPECT_EQ(cell(last, BUDGET_TOTAL_COL), "324,00") << dump().toStdString();
    for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c) {
        const QTableWidgetItem* item = table.item(last, c);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->font().bold()) << c;
        EXPECT_FALSE(item->flags() & Qt::ItemIsEditable) << c;
        EXPECT_EQ(item->background().color(), QColor("#2b2f38")) << c;
    }

    const int group = [&] {
        for (int r = 0; r < table.rowCount(); ++r) {
            if (cell(r, BUDGET_CODE_COL) == "2")
                return r;
        }
        return -1;
    }();
    ASSERT_GE(group, 0);
    EXPECT_EQ(table.item(group, 1)->background().color(), QColor("#2b2f38"));
    EXPECT_EQ(table.item(group, 1)->foreground().color(), QColor("#e8ecf1"));
    EXPECT_EQ(cell(group, BUDGET_TOTAL_COL), "284,00") << dump().toStdString();

    const int alpha = row_named("Alpha");
    const int beta = row_named("Beta");
    const int plaster = row_named("Plaster");
    ASSERT_GE(alpha, 0);
    ASSERT_GE(beta, 0);
    ASSERT_GE(plaster, 0);
    EXPECT_GE(row_named("Window"), 0) << "a door or window item without sub-components keeps its row";
    EXPECT_GE(row_named("Site fence"), 0);
    EXPECT_EQ(table.item(alpha, 1)->background().color(), QColor("#ffffff"));
    EXPECT_EQ(table.item(alpha, 1)->foreground().color(), QColor("#2b2f38"));
    EXPECT_EQ(cell(beta, BUDGET_MATERIAL_UNIT_COL), "12,50");
    EXPECT_EQ(cell(beta, BUDGET_TOTAL_COL), "125,00");
    EXPECT_EQ(cell(plaster, BUDGET_QUANTITY_COL), "23,8");
    EXPECT_EQ(cell(plaster, BUDGET_UNIT_COL), "m²");
    // A take-off row's quantity is not typed into; its unit price is.
    EXPECT_FALSE(table.item(alpha, BUDGET_QUANTITY_COL)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(table.item(alpha, BUDGET_MATERIAL_UNIT_COL)->flags() & Qt::ItemIsEditable);

    // A price typed for Alpha's row by its code, as the table stores it.
    const QString alpha_code = cell(alpha, BUDGET_CODE_COL);
    ASSERT_FALSE(alpha_code.isEmpty());
    const Json typed{{"material_unit", 99},
                     {"manual_price", true},
                     {"_key_norm", {alpha_code.toLower().toStdString(), "alpha", "m2"}}};
    win->budget_section()._budget_manual_units_by_code.edit()[alpha_code] = typed;
    win->budget_section()._budget_manual_units_by_code.edit()[alpha_code.toLower()] = typed;
    press_refresh();
    EXPECT_EQ(cell(row_named("Alpha"), BUDGET_MATERIAL_UNIT_COL), "99,00");
    EXPECT_EQ(cell(win->table_budget->rowCount() - 1, BUDGET_TOTAL_COL), "2264,00");

    // Alpha's only area deleted: its code goes to Beta at the next build, its typed price does not.
    win->prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                               QMessageBox::StandardButton) { return QMessageBox::No; };
    selection_controller::set_measurement_graphics_selected(*win, kAlphaArea, true);
    selection_controller::delete_selected_measurements(*win);
    ASSERT_EQ(std::count_if(win->takeoff_section().measurements.begin(),
                            win->takeoff_section().measurements.end(),
                            [](const Measurement& m) { return m.id == kAlphaArea; }),
              0);
    press_refresh();
    expect_table_is_the_row_set();
    EXPECT_EQ(row_named("Alpha"), -1);
    const int beta_now = row_named("Beta");
    ASSERT_GE(beta_now, 0);
    EXPECT_EQ(cell(beta_now, BUDGET_MATERIAL_UNIT_COL), "12,50");
    EXPECT_EQ(cell(beta_now, BUDGET_TOTAL_COL), "125,00");
    const int total_row = win->table_budget->rowCount() - 1;
    EXPECT_EQ(cell(total_row, BUDGET_TOTAL_COL), "284,00");

    // The table written as a worksheet reads back with the same figures.
    const QString book_path = home.home_file(QStringLiteral("budget.xlsx"));
    {
        WorkbookWriter writer(book_path);
        const int sheet = writer.add_sheet(QStringLiteral("Budget"));
        write_qtable_to_sheet(*win->table_budget, writer, sheet);
        writer.close();
    }
    const Workbook book = read_workbook(book_path);
    const Sheet* sheet = book.sheet(QStringLiteral("Budget"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->row_count(), win->table_budget->rowCount() + 1);
    EXPECT_EQ(sheet->value(total_row + 1, BUDGET_DESCRIPTION_COL).text, "Project total");
    EXPECT_DOUBLE_EQ(sheet->value(total_row + 1, BUDGET_TOTAL_COL).number, 284.0);
    EXPECT_DOUBLE_EQ(sheet->value(beta_now + 1, BUDGET_MATERIAL_UNIT_COL).number, 12.5);
    EXPECT_DOUBLE_EQ(sheet->value(beta_now + 1, BUDGET_TOTAL_COL).number, 125.0);

    // Another project: none of these rows, in the table or in any reader.
    ProjectState empty;
    const QString other = home.home_file(QStringLiteral("Other.morv"));
    save_project_file(other, collect_project_data(empty));
    ASSERT_EQ(project_controller::open_project_file(*win, other).status, OpenStatus::Opened);
    EXPECT_EQ(row_named("Beta"), -1);
    EXPECT_TRUE(win->budget_section()._last_budget_evs_rows.empty() ||
                win->budget_section()._last_budget_evs_rows.size() == 1u);
    EXPECT_TRUE(win->budget_section()._email_budget_cache.rows.empty());
    press_refresh();
    ASSERT_EQ(win->table_budget->rowCount(), 1);
    EXPECT_EQ(cell(0, BUDGET_DESCRIPTION_COL), "Project total");
    EXPECT_EQ(cell(0, BUDGET_TOTAL_COL), "0,00");
}

TEST_F(BudgetTable, ModesHoldBackRequestsAndRefreshBudgetAlwaysRebuilds)
{
    QPushButton* mode = win->btn_auto_budget_toggle;
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(mode->isEnabled());
    EXPECT_EQ(mode->text(), "Auto budget ON");
    mode->click();
    EXPECT_EQ(mode->text(), "Auto budget MANUAL");
    EXPECT_EQ(win->performance_section()._auto_budget_refresh_mode, "manual");
    mode->click();
    EXPECT_EQ(mode->text(), "Auto budget OFF");
    EXPECT_FALSE(win->performance_section()._auto_budget_refresh_enabled);

    // Off: a manual-row request only marks the budget out of date.
    press_refresh();
    const int rows = win->table_budget->rowCount();
    win->budget_section()._manual_budget_rows.edit().push_back(Json{
        {"code", "24"}, {"name", "Skip hire"}, {"quantity", 2}, {"unit", "pcs"}, {"material_unit", 150}});
    win->_refresh_budget_views(false, true);
    EXPECT_TRUE(win->session_section()._budget_dirty);
    EXPECT_EQ(mode->text(), "Auto budget OFF *");
    EXPECT_EQ(win->table_budget->rowCount(), rows);
    // "Refresh budget" rebuilds in every mode and clears the mark.
    press_refresh();
    EXPECT_FALSE(win->session_section()._budget_dirty);
    EXPECT_EQ(mode->text(), "Auto budget OFF");
    EXPECT_GE(row_named("Skip hire"), 0);

    // The budget's own undo rebuilds at once, in mode off too.
    budget_controller::_push_budget_undo(*win);
    win->budget_section()._budget_overrides.edit()[1]["material_unit"] = 20;
    win->budget_section()._budget_overrides.edit()[1]["4"] = 20;
    press_refresh();
    EXPECT_EQ(cell(row_named("Beta"), BUDGET_MATERIAL_UNIT_COL), "20,00");
    ASSERT_TRUE(win->btn_budget_undo->isEnabled());
    win->btn_budget_undo->click();
    EXPECT_EQ(cell(row_named("Beta"), BUDGET_MATERIAL_UNIT_COL), "12,50");
    win->btn_budget_redo->click();
    EXPECT_EQ(cell(row_named("Beta"), BUDGET_MATERIAL_UNIT_COL), "20,00");
    win->btn_budget_redo->click();
    EXPECT_EQ(cell(row_named("Beta"), BUDGET_MATERIAL_UNIT_COL), "20,00") << "nothing left to redo";

    // The search hides what does not match and keeps the branch of a hit; a rebuild keeps it.
    win->budget_search->setText(QStringLiteral("plaster m2"));
    const int plaster = row_named("Plaster");
    ASSERT_GE(plaster, 0);
    EXPECT_FALSE(win->table_budget->isRowHidden(plaster));
    EXPECT_TRUE(win->table_budget->isRowHidden(row_named("Beta")));
    EXPECT_TRUE(win->table_budget->isRowHidden(win->table_budget->rowCount() - 1));
    press_refresh();
    EXPECT_FALSE(win->table_budget->isRowHidden(row_named("Plaster")));
    EXPECT_TRUE(win->table_budget->isRowHidden(row_named("Beta")));
    win->budget_search->clear();
    EXPECT_FALSE(win->table_budget->isRowHidden(row_named("Beta")));

    mode->click();
    EXPECT_EQ(mode->text(), "Auto budget ON");
    EXPECT_TRUE(win->performance_section()._auto_budget_refresh_enabled);
}

// A row shows its money and its gross/net note with one decimal mark, the comma, while the note
// the row keeps (and every reader of it gets) stays as it was written, with points.
TEST_F(BudgetTable, MoneyAndTheGrossNetNoteOfARowShowOneDecimalMark)
{
    press_refresh();
    const int plaster = row_named("Plaster");
    ASSERT_GE(plaster, 0) << dump().toStdString();
    const QString note = cell(plaster, BUDGET_GROSS_NET_COL);
    ASSERT_FALSE(note.isEmpty()) << "the plaster's window is deducted, and the note says so";

    const QRegularExpression point_figure(QStringLiteral("\\d\\.\\d"));
    const QRegularExpression comma_figure(QStringLiteral("\\d,\\d"));
    for (const int column : {BUDGET_MATERIAL_UNIT_COL, BUDGET_LABOR_UNIT_COL, BUDGET_MATERIAL_TOTAL_COL,
                             BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL, BUDGET_GROSS_NET_COL}) {
        const QString shown = cell(plaster, column);
        EXPECT_TRUE(shown.contains(comma_figure)) << column << ": " << shown.toStdString();
        EXPECT_FALSE(shown.contains(point_figure)) << column << ": " << shown.toStdString();
    }
    // 10 m x 2,5 m gross, less the 1,2 m x 1 m window.
    EXPECT_TRUE(note.contains(QStringLiteral("Gross: 25,00 m")) &&
                note.contains(QStringLiteral("Net: 23,80 m")))
        << note.toStdString();

    const std::vector<BudgetRow>& rows = win->budget_section()._last_budget_evs_rows;
    ASSERT_LT(plaster, static_cast<int>(rows.size()));
    const QString kept = budget_cell_text(rows[static_cast<std::size_t>(plaster)], BUDGET_GROSS_NET_COL);
    EXPECT_TRUE(kept.contains(QStringLiteral("Gross: 25.00 m")) &&
                kept.contains(QStringLiteral("Net: 23.80 m")))
        << kept.toStdString();
}

} // namespace
} // namespace kelvoran::ui
