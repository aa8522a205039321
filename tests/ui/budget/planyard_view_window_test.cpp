// The "Planyard export" sub-tab in the real window, offscreen, on a project file the test wrote: two
// priced areas under one code. Showing the sub-tab draws the budget in Planyard's layout, the
// percentages price the blocks, the top category row shifts the levels, and a typed level is kept
// in the project under the row's key.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/ui/budget/planyard_budget_view.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/event_wait.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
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
        const double m = page.px_per_m;
        writer->items = kelvoran::testing::areas_wall_and_window();
        writer->classification = QStringLiteral("EVS");
        path = home.home_file(QStringLiteral("Planyard.morv"));
        save_project_file(path, collect_project_snapshot(*writer));

        Json file = read_json_file(path);
        const auto area = [&page, m](int id, int item, double x, double w, double h) {
            Measurement made;
            made.id = id;
            made.item_idx = item;
            made.pdf_path = page.key;
            made.typ = QStringLiteral("Area");
            made.points = PointList{{x * m, 1 * m}, {(x + w) * m, 1 * m}, {(x + w) * m, (1 + h) * m}, {x * m, (1 + h) * m}};
            return made;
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
        win->material_price_rules = normalize_price_rules(
            Json::array({Json{{"match", "Alpha"}, {"price", 10}}, Json{{"match", "Beta"}, {"price", 7}}}));
        win->labor_price_rules = normalize_price_rules(Json::array({Json{{"match", "Beta"}, {"price", 0.5}}}));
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
    ASSERT_FALSE(win->_last_budget_evs_rows.empty());
    show_planyard();
    const int alpha = row_named(QStringLiteral("Alpha"));
    ASSERT_GE(alpha, 0) << dump();
    EXPECT_EQ(table().rowCount(), static_cast<int>(win->_last_budget_evs_rows.size()) - 1)
        << "all budget rows but the project total\n" << dump();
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
    EXPECT_DOUBLE_EQ(win->_planyard_budget_percent, 110.0);
    EXPECT_DOUBLE_EQ(win->_planyard_target_percent, 50.0);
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
    EXPECT_TRUE(win->_planyard_root_enabled);
    EXPECT_EQ(win->_planyard_root_code, "1");
    EXPECT_EQ(win->_planyard_root_name, "House");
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
    EXPECT_EQ(win->_planyard_budget_mapping[to_utf8(key)]["category_level"], "2");
    win->btn_refresh_planyard_budget->click();
    EXPECT_EQ(cell(group, 0), "3") << dump();
    // A typed text on the root row is not stored.
    table().item(0, 0)->setText(QStringLiteral("9"));
    EXPECT_EQ(win->_planyard_budget_mapping.size(), 1u);

    // A new budget build while the sub-tab is shown redraws it.
    win->material_price_rules = normalize_price_rules(Json::array({Json{{"match", "Alpha"}, {"price", 20}}}));
    pricebook_controller::write_active_book(*win);
    kelvoran::testing::press_budget_refresh(*win, boxes);
    EXPECT_EQ(cell(row_named(QStringLiteral("Alpha")), 5), "22") << dump();
}

TEST_F(PlanyardWindow, SettingsJoinTheBudgetEditsStepOfTheTakeOffUndo)
{
    show_planyard();
    state_controller::push_undo(*win, QStringLiteral("Edit item"));
    const std::size_t steps = win->_undo_stack.size();
    // A field left without a change is no edit.
    Q_EMIT win->edit_planyard_root_name->editingFinished();
    EXPECT_EQ(win->_undo_stack.size(), steps);

    win->spin_planyard_budget_percent->setValue(120.0);
    win->spin_planyard_client_percent->setValue(30.0);
    win->chk_planyard_root_category->setChecked(true);
    const int alpha = row_named(QStringLiteral("Alpha"));
    ASSERT_GE(alpha, 0) << dump();
    table().item(alpha, 0)->setText(QStringLiteral("4"));
    ASSERT_FALSE(win->_planyard_budget_mapping.empty());
    // One step for all of them, named as every budget edit.
    ASSERT_EQ(win->_undo_stack.size(), steps + 1);
    EXPECT_EQ(win->_undo_stack.back().fields.value("note", std::string()), "Budget edits");

    // The take-off undo takes them back together and the widgets show it.
    state_controller::action_undo(*win);
    EXPECT_EQ(win->_undo_stack.size(), steps);
    EXPECT_DOUBLE_EQ(win->_planyard_budget_percent, 100.0);
    EXPECT_DOUBLE_EQ(win->_planyard_client_percent, 0.0);
    EXPECT_FALSE(win->_planyard_root_enabled);
    EXPECT_TRUE(!win->_planyard_budget_mapping.is_object() || win->_planyard_budget_mapping.empty());
    EXPECT_DOUBLE_EQ(win->spin_planyard_budget_percent->value(), 100.0);
    EXPECT_FALSE(win->chk_planyard_root_category->isChecked());
}

} // namespace
} // namespace kelvoran::ui
