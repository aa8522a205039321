// The Earthworks panel in the real window: "Refresh earthworks" recalculates every earthwork and
// counts the net excavations, the table shows them, and the side form takes levels and depths in
// their full range in either unit system; the table, once shown, has room for every cell.

#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/window/change_ids.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <string>

namespace kelvoran {
namespace {

using ui::KelvoranQt;

// Fixture for the tests of the Earthworks panel. SetUp opens a window and puts one scaled page in
// it; the tests then write records straight into the takeoff section and drive the window by a
// button, a menu entry, the unit switch or a change notice. Records written this way reach the
// tables through one of those routes, so a test must trigger one before it reads a cell.
class EarthworkRefresh : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = testing::quiet_window(boxes);
        page = testing::add_scaled_page(*win);
        // The corners of every pit are metres times this factor, so a zero would collapse the pits
        // to a point. A fatal failure in SetUp also keeps the test body from running.
        ASSERT_GT(page.px_per_m, 0.0);
    }

    // Builds a square excavation of 10 m by 10 m, 2 m deep, which is 200 m³ before any deduction.
    // The record gets no value here; the window has to calculate it.
    EarthworkMeasurement pit(int id, double x_m, bool net) const
    {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("excavation");
        e.name = QStringLiteral("Pit %1").arg(id);
        e.pdf_path = page.key;
        const double s = page.px_per_m;
        // Corners are in scene units and run round the square from its left end at y 0. With x_m =
        // 5 the pit spans 5 m to 15 m, so it overlaps a pit at 0 by 5 m.
        e.points = {{x_m * s, 0}, {(x_m + 10) * s, 0}, {(x_m + 10) * s, 10 * s}, {x_m * s, 10 * s}};
        e.depth = 2.0;
        e.net = net;
        return e;
    }

    // Finds the button by its visible text and returns the first match, or null when no button
    // bears it, so the caller asserts before clicking.
    QPushButton* refresh_button() const
    {
        for (QPushButton* button : win->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Refresh earthworks"))
                return button;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the window goes while the home folder and the
    // list handed to quiet_window still exist. Keep win below both.
    testing::TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    testing::ScaledPage page;
};

TEST_F(EarthworkRefresh, RefreshRecalculatesAndCountsNetExcavations)
{
    // Pits 1 and 2 share the strip from 5 m to 10 m: 5 m x 10 m x 2 m = 100 m³. Pit 3 stands clear
    // of them and is not net, so the status has to count 2 and not 3.
    win->takeoff_section().earthworks = {pit(1, 0, true), pit(2, 5, true), pit(3, 40, false)};
    EarthworkMeasurement mark;
    mark.id = 4;
    mark.kind = QStringLiteral("existing_level");
    mark.pdf_path = page.key;
    mark.points = {{10, 10}};
    mark.existing_level = 97.2;
    win->takeoff_section().earthworks.push_back(mark);
    QPushButton* button = refresh_button();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(win->lbl_status->text(),
              QStringLiteral("Earthworks refreshed. Recalculated 2 net excavation(s)."));
    // The later net pit gives up the half it shares with the earlier one.
    EXPECT_NEAR(win->takeoff_section().earthworks[0].value, 200.0, 1e-6);
    EXPECT_NEAR(win->takeoff_section().earthworks[1].value, 100.0, 1e-6);
    EXPECT_NEAR(win->takeoff_section().earthworks[1].deducted, 100.0, 1e-6);
    ASSERT_NE(win->earth_table, nullptr);
    // The level mark has a row of its own beside the three pits, although it has a single point
    // and no volume.
    ASSERT_EQ(win->earth_table->rowCount(), 4);
    ASSERT_NE(win->earth_level_table, nullptr);
    ASSERT_EQ(win->earth_level_table->rowCount(), 1);
    // The level table groups marks into bands 0.10 wide: 97.2 falls into the band that starts at
    // 97.20, and the second column counts the marks in it.
    EXPECT_EQ(win->earth_level_table->item(0, 0)->text(), QStringLiteral("97.20 - 97.30"));
    EXPECT_EQ(win->earth_level_table->item(0, 1)->text(), QStringLiteral("1"));
    // Row 1 is pit 2: 200.00 before the deduction, 100.00 deducted and 100.00 left.
    EXPECT_EQ(win->earth_table->item(1, 6)->text(), QStringLiteral("200.00"));
    EXPECT_EQ(win->earth_table->item(1, 7)->text(), QStringLiteral("100.00"));
    EXPECT_EQ(win->earth_table->item(1, 8)->text(), QStringLiteral("100.00"));
    EXPECT_EQ(win->earth_table->item(2, 2)->text(), QStringLiteral("Excavation"));

    // The More menu's entry runs the same.
    QAction* entry = nullptr;
    for (QAction* action : win->findChildren<QAction*>()) {
        if (action->text() == QLatin1String("Refresh net volumes"))
            entry = action;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    // The two pops take off the level mark and then pit 3. With the net flag of pit 1 cleared as
    // well, pit 2 is the one net excavation left, two rows remain, and the level table has no mark
    // to show.
    win->takeoff_section().earthworks.pop_back();
    win->takeoff_section().earthworks.pop_back();
    win->takeoff_section().earthworks[0].net = false;
    entry->trigger();
    EXPECT_EQ(win->lbl_status->text(),
              QStringLiteral("Earthworks refreshed. Recalculated 1 net excavation(s)."));
    EXPECT_EQ(win->earth_table->rowCount(), 2);
    EXPECT_EQ(win->earth_level_table->rowCount(), 0);
}

TEST_F(EarthworkRefresh, SideFormTakesTheFullRangeOfLevels)
{
    struct Case
    {
        const char* system;
        double factor;
    };
    // Both systems run in the same window, so the second pass also covers the switch from metric
    // to imperial. The imperial limit is 100000 / 0.3048, about 328083.99.
    for (const Case& c : {Case{"metric", 1.0}, Case{"imperial", 1.0 / 0.3048}}) {
        ui::tool_controller::set_unit_system(*win, QString::fromLatin1(c.system), false, true, false);
        const double limit = 100000.0 * c.factor;
        for (QDoubleSpinBox* spin : {win->earth_existing_spin, win->earth_planned_spin}) {
            ASSERT_NE(spin, nullptr);
            // A QDoubleSpinBox rounds its range to its number of decimals, so the limit is
            // compared with a tolerance and not exactly.
            EXPECT_NEAR(spin->minimum(), -limit, 1e-3) << c.system;
            EXPECT_NEAR(spin->maximum(), limit, 1e-3) << c.system;
        }
        EXPECT_NEAR(win->earth_bottom_offset_spin->maximum(), limit, 1e-3) << c.system;
        // A bottom level may lie below 0; a depth may not.
        win->earth_depth_mode_combo->setCurrentIndex(
            win->earth_depth_mode_combo->findData(QStringLiteral("bottom_level")));
        // setValue clamps to the range without an error, so reading the same number back proves
        // that the range admits it.
        win->earth_depth_spin->setValue(-12.5);
        EXPECT_EQ(win->earth_depth_spin->value(), -12.5) << c.system;
        win->earth_depth_spin->setValue(400.0);
        EXPECT_EQ(win->earth_depth_spin->value(), 400.0) << c.system;
        win->earth_depth_mode_combo->setCurrentIndex(
            win->earth_depth_mode_combo->findData(QStringLiteral("manual")));
        // Going back to "manual" has to raise the minimum to 0 again; a minimum left over from the
        // bottom level would let a negative depth in.
        EXPECT_EQ(win->earth_depth_spin->minimum(), 0.0) << c.system;
        EXPECT_NEAR(win->earth_depth_spin->maximum(), limit, 1e-3) << c.system;
    }
}

// Where a column is narrower than its heading or one of its cells, the first such, else empty.
std::string cut_column(const QTableWidget& table)
{
    // The grid line takes one pixel of the column's width, so a cell needs that much more than its
    // size hint.
    const int grid = table.showGrid() ? 1 : 0;
    for (int c = 0; c < table.columnCount(); ++c) {
        // The need starts at the heading's own hint, so a table without rows is still checked
        // against its headings.
        int needed = table.horizontalHeader()->sectionSizeHint(c);
        for (int r = 0; r < table.rowCount(); ++r)
            needed = std::max(needed, table.sizeHintForIndex(table.model()->index(r, c)).width() + grid);
        if (table.columnWidth(c) < needed)
            return QStringLiteral("column %1 is %2 wide, needs %3").arg(c).arg(table.columnWidth(c)).arg(needed).toStdString();
    }
    // An empty result means that nothing is cut. Comparing it with "" makes a failure print the
    // column and both widths.
    return {};
}

TEST_F(EarthworkRefresh, ShownTableHasRoomForEveryCellAfterAFillAndAnEdit)
{
    // The column widths are checked on a shown table of a fixed size, so the layout has really
    // been applied when they are read.
    win->show();
    win->earth_table->resize(900, 300);
    win->earth_table->show();
    win->takeoff_section().earthworks = {pit(1, 0, false), pit(2, 20, false), pit(3, 40, false)};
    // The records bring their own ids 1 to 3, so the counter is moved past them by hand.
    win->takeoff_section()._next_earthwork_id = 4;
    ui::announce(*win, ui::Change::EarthworksChanged);
    // Work that the notice leaves in the event queue has to run before the widths are read; the
    // same holds after the two later notices.
    QCoreApplication::processEvents();
    ASSERT_EQ(win->earth_table->rowCount(), 3);
    EXPECT_EQ(cut_column(*win->earth_table), "");

    // One name and one depth grown, through the notice of an edit of that earthwork alone.
    const int name_width = win->earth_table->columnWidth(1);
    // A reference into the vector: it stays valid because no record is added or removed before its
    // last use.
    EarthworkMeasurement& second = win->takeoff_section().earthworks[1];
    second.name = QStringLiteral("Pit below the north retaining wall of the car park");
    second.depth = 12345.5;
    ui::announce_earthworks(*win, {second.id});
    QCoreApplication::processEvents();
    EXPECT_EQ(win->earth_table->item(1, 1)->text(), second.name);
    // The name column must really have grown. The check for cut cells alone would also pass if it
    // had been wide enough from the start.
    EXPECT_GT(win->earth_table->columnWidth(1), name_width);
    EXPECT_EQ(cut_column(*win->earth_table), "");

    // A column the user widened keeps its width through a full refill.
    const int type_width = win->earth_table->columnWidth(2) + 120;
    // 120 pixels more than the present width, so a refill that fitted the column to its contents
    // again would show as a narrower column.
    win->earth_table->horizontalHeader()->resizeSection(2, type_width);
    ui::announce(*win, ui::Change::EarthworksChanged);
    QCoreApplication::processEvents();
    EXPECT_EQ(win->earth_table->columnWidth(2), type_width);
    EXPECT_EQ(cut_column(*win->earth_table), "");
}

} // namespace
} // namespace kelvoran
