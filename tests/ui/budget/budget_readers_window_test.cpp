// The budget every reader gets, in the real window: a price typed into the budget table while the
// refresh mode is off reaches the viewer file, the workbook and the quote at once; asking again
// with nothing changed builds nothing; and opening the Budget and Email tabs never changes a
// stored measurement value.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/exports/budget_workbook_controller.h"
#include "kelvoran/ui/exports/viewer_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/scaled_page.h"
#include "ui/summary_tree_wait.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::budget_cell_at;
using kelvoran::testing::budget_row_named;
using kelvoran::testing::item_of;

// The material total of the first row of that description.
std::optional<double> material_total(const std::vector<BudgetRow>& rows, const QString& description)
{
    for (const BudgetRow& row : rows) {
        if (budget_cell_text(row, BUDGET_DESCRIPTION_COL) == description)
            return budget_cell(row, BUDGET_MATERIAL_TOTAL_COL).number();
    }
    return std::nullopt;
}

class BudgetReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    }

    void TearDown() override { win.reset(); }

    void show_tab(QWidget* tab)
    {
        win->tabs->setCurrentWidget(tab);
        // The tab switch defers its work by a zero-delay timer.
        QApplication::processEvents();
        QApplication::processEvents();
    }

    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(BudgetReaders, APriceTypedWithTheRefreshOffReachesEveryReaderAtOnce)
{
    kelvoran::testing::add_floor_area(*win);
    standard_controller::set_active_code_system(*win, QStringLiteral("EVS"));
    show_tab(win->tab_budget);
    kelvoran::testing::press_budget_refresh(*win, boxes);
    budget_controller::set_auto_budget_refresh_mode(*win, QStringLiteral("off"), false);

    const int row = budget_row_named(*win, QStringLiteral("Floor"));
    ASSERT_GE(row, 0);
    ASSERT_EQ(budget_cell_at(*win, row, BUDGET_QUANTITY_COL), "4,0");
    win->table_budget->item(row, BUDGET_MATERIAL_UNIT_COL)->setText(QStringLiteral("12,5"));
    ASSERT_EQ(budget_cell_at(*win, row, BUDGET_MATERIAL_TOTAL_COL), "50,00");
    // Another tab shown, as before an export: the refresh mode holds every redraw back.
    show_tab(win->tab_measure);

    EXPECT_EQ(material_total(viewer_controller::viewer_budget_source(*win, false).rows, "Floor"), 50.0)
        << "the viewer file";
    EXPECT_EQ(material_total(budget_workbook_controller::project_rows_for_export(*win).rows, "Floor"), 50.0)
        << "the workbook";
    EXPECT_EQ(material_total(quote_controller::_budget_rows(*win), "Floor"), 50.0) << "the quote";
    EXPECT_EQ(material_total(budget_controller::current_budget(*win)._last_budget_evs_rows, "Floor"), 50.0);

    // Nothing changed since: the rows are answered without a build (a build makes new cells).
    const QTableWidgetItem* shown = win->table_budget->item(0, BUDGET_CODE_COL);
    ASSERT_NE(shown, nullptr);
    budget_controller::current_budget(*win);
    viewer_controller::viewer_budget_source(*win, false);
    budget_workbook_controller::project_rows_for_export(*win);
    EXPECT_EQ(win->table_budget->item(0, BUDGET_CODE_COL), shown);
    EXPECT_EQ(win->performance_section()._auto_budget_refresh_mode, "off");
}

// A measurement on a page without a scale keeps the value it was saved with when the Budget tab is
// shown, the budget rebuilt and the Email tab's lists filled: a build that measured it again from
// its points would store 0.
TEST_F(BudgetReaders, TheBudgetAndEmailTabsKeepAStoredValueOfAPageWithoutScale)
{
    PdfPageSpec spec;
    spec.content = "72 720 m 288 720 l S";
    const QString key =
        add_pdf_bytes(win->pdf_section()._pdf_state, write_simple_pdf({spec}), QStringLiteral("noscale.pdf"))
            .key;
    pdf_view::load_pdf_page(*win, key, 0);
    ASSERT_EQ(scale_for(win->pdf_section()._pdf_state, key), 0.0);
    Item floor = item_of("Floor", "Area", "m²");
    floor.evs_code = QStringLiteral("21");
    win->takeoff_section().items = {floor};
    Measurement area;
    area.id = 1;
    area.item_idx = 0;
    area.pdf_path = key;
    area.typ = QStringLiteral("Area");
    area.points = {{10, 10}, {110, 10}, {110, 60}, {10, 60}};
    area.value = 4.5;
    win->takeoff_section().measurements = {area};
    standard_controller::set_active_code_system(*win, QStringLiteral("EVS"));

    show_tab(win->tab_budget);
    kelvoran::testing::press_budget_refresh(*win, boxes);
    EXPECT_EQ(win->takeoff_section().measurements[0].value, 4.5);
    show_tab(win->tab_email);
    win->email_widget->rebuild_selection_lists();
    kelvoran::testing::wait_for_summary_tree(*win->email_widget);
    EXPECT_EQ(win->takeoff_section().measurements[0].value, 4.5);
}

} // namespace
} // namespace kelvoran::ui
