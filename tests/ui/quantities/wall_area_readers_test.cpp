// One wall's face area as every reader gives it, in the real window, offscreen: an imperial project
// with a 9 ft wall whose plaster row the user opened in "Edit sublayer" and confirmed as it was.
// The stored value (what the project file holds), the plan label, the quantity engine, the budget
// row's quantity and its Gross/Net note all give the same area.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_edit_dialog.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/label_text.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;

class ImperialWall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        page = kelvoran::testing::add_scaled_page(*win);
        tool_controller::set_unit_system(*win, QStringLiteral("imperial"), false);
        ASSERT_EQ(win->standard_section().unit_system, "imperial");

        // 9 ft typed in the item form is 2.7432 m; a field of three decimals in metres shows 2.743.
        Item wall = item_of("Exterior wall", "Wall", {kelvoran::testing::sub("Plaster")});
        wall.unit = QStringLiteral("ft²");
        wall.height = length_from_display(9.0, QStringLiteral("imperial"));
        win->takeoff_section().items = {wall};
        item_tree_controller::rebuild_items_list_sorted(*win);
        const double m = page.px_per_m;
        Measurement drawn{1, 0, page.key, 0, QStringLiteral("Wall"), {{1 * m, 2 * m}, {71 * m, 2 * m}}, 0.0};
        drawn.value = 70.0 * wall.height;
        win->takeoff_section().measurements = {drawn};
        win->takeoff_section()._next_measurement_id = 2;
        ASSERT_TRUE(tool_activation::activate_item_index(*win, 0, true));
        win->_refresh_last_sublayers();
    }

    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // "Edit sub" on the plaster row, the dialog answered by `answer`.
    void edit_plaster(const std::function<int(EditSublayerDialog&)>& answer)
    {
        int shown = 0;
        win->prompts.run_dialog = [&shown, &answer](QDialog& dialog) {
            auto* edit = dynamic_cast<EditSublayerDialog*>(&dialog);
            if (edit == nullptr)
                return int(QDialog::Rejected);
            ++shown;
            return answer(*edit);
        };
        win->page_table->selectRow(0);
        win->btn_edit_sublayer->click();
        ASSERT_EQ(shown, 1);
    }

    kelvoran::testing::TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    kelvoran::testing::ScaledPage page;
};

TEST_F(ImperialWall, OneWallHasOneGrossAreaInEveryReader)
{
    edit_plaster([](EditSublayerDialog&) { return int(QDialog::Accepted); });
    win->_refresh_summaries_now();
    if (const auto& rebuild = item_flow_seams(*win)._rebuild_measurement_graphics)
        rebuild(*win);
    kelvoran::testing::press_budget_refresh(*win, boxes);

    const Measurement& stored = win->takeoff_section().measurements.front();
    const double gross_m2 =
        quantity_controller::engine(*win).wall_face(stored, win->takeoff_section().items.front()).gross;
    const double gross_ft2 = gross_m2 * area_factor(QStringLiteral("imperial"));
    EXPECT_NEAR(stored.value, 70.0 * 2.7432, 1e-9);
    EXPECT_NEAR(gross_m2, stored.value, 1e-9);
    const QString shown_area = QString::number(gross_ft2, 'f', 2);
    EXPECT_TRUE(kelvoran::testing::registered_label_text(*win, 1).contains(shown_area))
        << kelvoran::testing::registered_label_text(*win, 1).toStdString();

    const int row = kelvoran::testing::budget_row_named(*win, QStringLiteral("Plaster"));
    ASSERT_GE(row, 0);
    const BudgetRow& plaster = win->budget_section()._last_budget_evs_rows[static_cast<std::size_t>(row)];
    EXPECT_NEAR(budget_cell(plaster, BUDGET_QUANTITY_COL).number(), gross_ft2, 1e-6);
    EXPECT_TRUE(
        budget_cell_text(plaster, BUDGET_GROSS_NET_COL).contains(QStringLiteral("Gross: ") + shown_area))
        << budget_cell_text(plaster, BUDGET_GROSS_NET_COL).toStdString();
}

// The same row's form in the imperial project: lengths and the perimeter in feet; the metres stored
// are the ones shown, exactly where the user left a field as it was.
TEST_F(ImperialWall, EditSublayerShowsFeetAndStoresMetres)
{
    win->takeoff_section().items.front().footprint_thickness = 0.1524;
    edit_plaster([](EditSublayerDialog& edit) {
        EXPECT_EQ(edit.sp_height->suffix(), QStringLiteral(" ft"));
        EXPECT_EQ(edit.sp_thickness->suffix(), QStringLiteral(" ft"));
        EXPECT_EQ(edit.sp_step->suffix(), QStringLiteral(" ft"));
        EXPECT_DOUBLE_EQ(edit.sp_height->value(), 9.0);
        EXPECT_DOUBLE_EQ(edit.sp_thickness->value(), 0.5);
        EXPECT_EQ(edit.lbl_perimeter->text(), QStringLiteral("229.66 ft"));
        edit.sp_height->setValue(8.0);
        return int(QDialog::Accepted);
    });
    const Json& params = win->takeoff_section().items.front().subcomponents.front()["parameters"];
    EXPECT_NEAR(params["height"].get<double>(), 8 * 0.3048, 1e-12);
    EXPECT_NEAR(params["thickness"].get<double>(), 0.1524, 1e-12);
    EXPECT_NEAR(params["step"].get<double>(), 0.6, 1e-12);
}

} // namespace
} // namespace kelvoran::ui
