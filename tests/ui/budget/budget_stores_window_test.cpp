// The budget's stores in the real window, on a project file the test wrote and opened: the unit
// switch of the top bar keeps a manual row's money in imperial and back, and Undo of a take-off
// edit that re-sorted the items leaves a typed price on the item it was typed for.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran::ui {
namespace {

using testing::kEventDeadlineMs;

// Drives a real KelvoranQt through changes that can part a budget figure from its row or item: a
// unit switch, an undo, a re-sum of the table and a typed price's origin. Before each test SetUp
// writes a project with two take-off items, one manual row and one typed price, then opens it
// through the project controller, so the stores under test have come from a file. Tests act on
// widgets or controllers, wait where the effect may come later, then read the sections back.
// Overrides are keyed by an item's position in the list, so tests look that position up again
// after the list changes.
class BudgetStoresWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        // An empty autosave keeps the window from saving by itself in the middle of a test.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        testing::record_boxes(win->prompts,
                              [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                  boxes << title + QStringLiteral(": ") + text;
                              });

        ProjectState state;
        state.items = {testing::item_of("Alpha", "Area", "m²"), testing::item_of("Beta", "Area", "m²")};
        state._manual_budget_rows = JsonList{Json{{"code", "9.1"},
                                                  {"name", "Screed"},
                                                  {"quantity", 100},
                                                  {"unit", "m²"},
                                                  {"material_unit", 20},
                                                  {"labor_unit", 0},
                                                  {"total", 2000}}};
        // Key 1 is Beta's position in the items above. The price stands under both "material_unit"
        // and "4", and "_key" names the item it belongs to.
        state._budget_overrides.edit()[1] =
            Json{{"_key", {"", "Beta", "m²"}}, {"material_unit", 12.5}, {"4", 12.5}, {"manual_price", true}};
        path = QDir(home.home()).filePath(QStringLiteral("Budget.morv"));
        save_project_file(path, collect_project_data(state));
        const ProjectOpenResult opened = project_controller::open_project_file(*win, path);
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown.
        ASSERT_EQ(opened.status, OpenStatus::Opened) << opened.box.text.toStdString();
    }

    void TearDown() override
    {
        // The lock is released through the window, so this has to come before the reset.
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // Finds the system by the entry's data, not its label. A failed assertion leaves only this
    // helper, and the combo box signals only a real change of index, so callers check unit_system
    // themselves.
    void choose_units(const char* system)
    {
        const int index = win->cb_unit_system->findData(QString::fromLatin1(system));
        ASSERT_GE(index, 0);
        win->cb_unit_system->setCurrentIndex(index);
    }

    // Multiplies quantity by unit price instead of reading the stored "total", so a switch that
    // converts just one of the two shows up. In metric it is 100 x 20 = 2000.
    double row_money() const
    {
        const Json& row = win->budget_section()._manual_budget_rows.get().at(0);
        return row.at("quantity").get<double>() * row.at("material_unit").get<double>();
    }

    testing::TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QString path;
    QStringList boxes;
};

TEST_F(BudgetStoresWindow, ImperialAndBackKeepsAManualRowsTotal)
{
    ASSERT_NE(win->cb_unit_system, nullptr);
    choose_units("imperial");
    kelvoran::testing::wait_until(
        [&] { return win->standard_section().unit_system == QStringLiteral("imperial"); });
    ASSERT_EQ(win->standard_section().unit_system, QStringLiteral("imperial"));
    EXPECT_EQ(win->budget_section()._manual_budget_rows.get().at(0)["unit"], "ft²");
    EXPECT_NEAR(row_money(), 2000.0, 1e-9);
    // 100 m² is about 1076.4 ft², so a row that only had its label changed would stay at 100 and
    // fail here.
    EXPECT_GT(win->budget_section()._manual_budget_rows.get().at(0)["quantity"].get<double>(), 1000.0);

    choose_units("metric");
    kelvoran::testing::wait_until(
        [&] { return win->standard_section().unit_system == QStringLiteral("metric"); });
    ASSERT_EQ(win->standard_section().unit_system, QStringLiteral("metric"));
    EXPECT_EQ(win->budget_section()._manual_budget_rows.get().at(0)["unit"], "m²");
    // The figures went through two conversions in floating point, hence a tolerance and not
    // equality.
    EXPECT_NEAR(win->budget_section()._manual_budget_rows.get().at(0)["quantity"].get<double>(), 100.0, 1e-9);
    EXPECT_NEAR(win->budget_section()._manual_budget_rows.get().at(0)["material_unit"].get<double>(), 20.0,
                1e-12);
    EXPECT_NEAR(win->budget_section()
                    ._budget_overrides.at(testing::item_index(win->takeoff_section().items, "Beta"))["4"]
                    .get<double>(),
                12.5, 1e-12);
    // Covers the opening of the project as well as both switches.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QStringLiteral("\n")).toStdString();
}

TEST_F(BudgetStoresWindow, TakeoffUndoKeepsATypedPriceOnItsItem)
{
    ASSERT_EQ(testing::item_index(win->takeoff_section().items, "Beta"), 1);
    ASSERT_EQ(win->budget_section()._budget_overrides.count(1), 1u);

    // A new item sorted between the two moves Beta down, and its price with it.
    state_controller::push_undo(*win, QStringLiteral("Add item"));
    win->takeoff_section().items.push_back(testing::item_of("Amber", "Area", "m²"));
    // Sorting turns Alpha, Beta, Amber into Alpha, Amber, Beta; the override has to move from key
    // 1 to key 2 along with Beta.
    item_tree_controller::rebuild_items_list_sorted(*win);
    ASSERT_EQ(testing::item_index(win->takeoff_section().items, "Beta"), 2);
    ASSERT_EQ(win->budget_section()._budget_overrides.count(2), 1u);

    // A click on a disabled button does nothing, so this fails early instead of after the wait
    // below.
    ASSERT_TRUE(win->btn_undo->isEnabled());
    QTest::mouseClick(win->btn_undo, Qt::LeftButton);
    kelvoran::testing::wait_until([&] { return win->takeoff_section().items.size() == std::size_t{2}; });
    ASSERT_EQ(win->takeoff_section().items.size(), std::size_t{2});
    const int beta = testing::item_index(win->takeoff_section().items, "Beta");
    ASSERT_EQ(beta, 1);
    // Exactly one entry: a copy left behind at key 2 would belong to no item.
    ASSERT_EQ(win->budget_section()._budget_overrides.size(), 1u);
    EXPECT_EQ(win->budget_section()._budget_overrides.at(beta)["4"], 12.5);
    EXPECT_EQ(win->budget_section()._budget_overrides.at(beta)["_key"][1], "Beta");
}

TEST_F(BudgetStoresWindow, ResumsWriteTheTableWithoutReachingTheEditHandler)
{
    QTableWidget* table = win->table_budget;
    ASSERT_NE(table, nullptr);
    // "21" is the prefix of both leaf codes, which makes row 0 their group. The total row has ten
    // cells, columns 0 to 9, while the others have twelve.
    const std::vector<QStringList> rows = {
        {"21", "Walls", "", "", "", "", "", "", "", "", "", ""},
        {"2101000001", "Brick", "1,0", "m2", "100,00", "", "100,00", "0,00", "100,00", "", "", ""},
        {"2102000001", "Block", "2,0", "m2", "25,00", "", "50,00", "0,00", "50,00", "", "", ""},
        {"", "Project total", "", "", "", "", "", "", "", ""},
    };
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < rows[static_cast<std::size_t>(r)].size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(rows[static_cast<std::size_t>(r)][c]));
    }
    win->budget_section()._budget_code_to_row = {{QStringLiteral("21"), 0}};
    // Created after the cells are filled, because setItem emits cellChanged too.
    QSignalSpy changes(table, &QTableWidget::cellChanged);

    budget_controller::_recompute_parents_by_prefix(*win);
    // 100 + 50 from the two leaves; the total row shows the same, as there is one group.
    EXPECT_EQ(table->item(0, 8)->text(), QStringLiteral("150,00"));
    EXPECT_EQ(table->item(3, 8)->text(), QStringLiteral("150,00"));
    EXPECT_EQ(table->item(3, 1)->text(), QStringLiteral("Project total"));
    // Column 10 of the total row has no cell: it stays without one.
    EXPECT_EQ(table->item(3, 10), nullptr);

    table->item(1, 6)->setText(QStringLiteral("40,00"));
    // The setText above emits cellChanged itself, so the count starts again from here.
    changes.clear();
    budget_controller::_recompute_budget_parents(*win, QStringLiteral("2101000001"));
    // 40 + 50 = 90 in column 6, and with 0,00 in column 7 of both leaves column 8 comes to 90 as
    // well.
    EXPECT_EQ(table->item(0, 6)->text(), QStringLiteral("90,00"));
    EXPECT_EQ(table->item(0, 8)->text(), QStringLiteral("90,00"));
    budget_controller::_recompute_budget_total_row(*win);
    EXPECT_EQ(table->item(3, 6)->text(), QStringLiteral("90,00"));
    // Changing an item's text normally emits cellChanged; none arriving means the sums were
    // written with the table's signals blocked.
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(BudgetStoresWindow, TypedPricesTakeTheOriginOfTheBudgetTabFields)
{
    ASSERT_NE(win->budget_auto_price_origin, nullptr);
    ASSERT_NE(win->budget_auto_comment, nullptr);
    // With the origin field empty, the comment field supplies the text, trimmed of its outer
    // spaces.
    win->budget_auto_price_origin->clear();
    win->budget_auto_comment->setText(QStringLiteral("  Site visit  "));
    EXPECT_EQ(budget_controller::_manual_price_origin_text(*win), QStringLiteral("Site visit"));
    EXPECT_EQ(win->budget_section()._budget_auto_comment, QStringLiteral("Site visit"));
    // This reader gets the project state and not the window, so it depends on the comment held in
    // the budget section.
    EXPECT_EQ(_budget_price_origin_from_data(Json{{"manual_price", true}}, {}, &win->project_state()),
              QStringLiteral("Site visit"));
    // The comment still reads "Site visit", so this shows that a filled origin field wins over it.
    QTest::keyClicks(win->budget_auto_price_origin, QStringLiteral("Quote 12"));
    EXPECT_EQ(budget_controller::_manual_price_origin_text(*win), QStringLiteral("Quote 12"));
}

} // namespace
} // namespace kelvoran::ui
