// The automatic budget refresh after an edit builds on a worker: the window answers meanwhile, and
// what it shows in the end is what a synchronous build of the same take-off shows. An edit made
// while a build runs ends with the rows of the newer state, a reader asking meanwhile gets them at
// once, a typed price shows at once and survives the build in flight, and a window closed during a
// build goes away safely.

#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/quantities/summary_controller.h"

#include "kelvoran/ui/widgets/sheet_number_role.h"

#include "ui/budget/priced_project.h"
#include "ui/budget_table_probe.h"
#include "ui/event_wait.h"
#include "ui/held_worker_starts.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::budget_cell_at;
using kelvoran::testing::budget_row_named;
using kelvoran::testing::PricedProject;
using kelvoran::testing::wait_until;

// Every cell of the table as the user meets it, row by row: its text, its tooltip, whether it may
// be typed into, and the unrounded figure a sheet written from the table takes.
std::vector<QStringList> table_texts(const KelvoranQt& win)
{
    std::vector<QStringList> rows;
    const QTableWidget& table = *win.table_budget;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList texts;
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            texts << budget_cell_at(win, r, c);
            texts << (item != nullptr ? item->toolTip() : QString());
            texts << (item != nullptr && item->flags().testFlag(Qt::ItemIsEditable)
                          ? QStringLiteral("editable")
                          : QString());
            texts << (item != nullptr ? item->data(kSheetNumberRole).toString() : QString());
        }
        rows.push_back(texts);
    }
    return rows;
}

// Holds every worker build at its start until released (and at the latest when it goes away),
// counting the builds that started.
class HeldBuilds : public kelvoran::testing::HeldWorkerStarts
{
public:
    HeldBuilds()
        : HeldWorkerStarts(budget_controller::budget_worker_hook)
    {
    }
};

class BudgetWorkerRefresh : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project.open(QStringLiteral("metric"));
        win().tabs->setCurrentWidget(win().tab_budget);
        QApplication::processEvents();
        QApplication::processEvents();
        budget_controller::set_auto_budget_refresh_mode(win(), QStringLiteral("auto"), false);
        // Nothing pending from the opening: every test starts from a shown, current budget.
        wait_until([this] { return !budget_controller::budget_refresh_running(win()); });
        budget_controller::current_budget(win());
        ASSERT_TRUE(budget_controller::budget_rows_current(win()));
        tiles_before = tiles_total();
        ASSERT_FALSE(tiles_before.isEmpty());
    }

    KelvoranQt& win() { return *project.win; }

    QString tiles_total() const
    {
        const int row = budget_row_named(*project.win, QStringLiteral("Tiles"));
        return row < 0 ? QString() : budget_cell_at(*project.win, row, BUDGET_TOTAL_COL);
    }

    // A new material price of the tiles, as the Unit Prices tab stores one: the budget is out of
    // date from then on.
    void price_tiles(double price)
    {
        for (Json& rule : win().price_section().material_price_rules) {
            if (json_string(rule, "match") == QLatin1String("Tiles"))
                rule["price"] = price;
        }
        pricebook_controller::drop_price_lookup(win());
        budget_controller::note_budget_inputs_changed(win());
    }

    // Waits for the worker and checks that the window shows what a synchronous build of the same
    // state shows, table and stored rows alike.
    void expect_same_as_synchronous_build()
    {
        wait_until([this] { return !budget_controller::budget_refresh_running(win()); });
        ASSERT_FALSE(budget_controller::budget_refresh_running(win()));
        EXPECT_TRUE(budget_controller::budget_rows_current(win()));
        const std::vector<QStringList> shown = table_texts(win());
        const std::vector<BudgetRow> rows = win().budget_section()._last_budget_evs_rows;
        const std::vector<std::optional<int>> row_map = win().budget_section()._budget_row_to_item;
        win()._refresh_budget_views(true);
        EXPECT_EQ(shown, table_texts(win()));
        EXPECT_EQ(rows, win().budget_section()._last_budget_evs_rows);
        EXPECT_EQ(row_map, win().budget_section()._budget_row_to_item);
        // A refresh makes only the cells that changed: the table is the same as one filled anew.
        win().table_budget->setRowCount(0);
        win()._refresh_budget_views(true);
        EXPECT_EQ(shown, table_texts(win()));
    }

    PricedProject project;
    QString tiles_before;
};

// A reader that can wait: with the rows current it goes on at once; out of date, it is called back
// once a build on a worker was applied (whatever tab is shown and with the refresh mode off), and
// two readers waiting meanwhile are each called once.
TEST_F(BudgetWorkerRefresh, AReaderThatWaitsIsCalledBackOnceTheWorkersBuildIsShown)
{
    int now = 0;
    budget_controller::when_budget_current(win(), [&now] { ++now; });
    EXPECT_EQ(now, 1);

    win().tabs->setCurrentWidget(win().tab_email);
    budget_controller::set_auto_budget_refresh_mode(win(), QStringLiteral("off"), false);
    price_tiles(77.25);
    int first = 0;
    int second = 0;
    bool current_when_called = false;
    budget_controller::when_budget_current(win(), [&] {
        ++first;
        current_when_called = budget_controller::budget_rows_current(win());
    });
    budget_controller::when_budget_current(win(), [&second] { ++second; });
    // Not built on this thread: the call returned with the rows still out of date.
    EXPECT_FALSE(budget_controller::budget_rows_current(win()));
    EXPECT_EQ(first + second, 0);
    wait_until([&] { return first > 0 && second > 0; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(current_when_called);
    EXPECT_NE(tiles_total(), tiles_before);
    expect_same_as_synchronous_build();
}

// "Refresh budget" builds on a worker too: the press returns once the build is shown, the window
// answering meanwhile; a second press during the wait starts nothing more; Cancel in the box ends
// the wait and leaves the table as it was until the build lands.
TEST_F(BudgetWorkerRefresh, RefreshBudgetBuildsOnAWorkerBehindABoxWithCancel)
{
    auto held = std::make_unique<HeldBuilds>();
    price_tiles(66.0);
    bool answered = false;
    bool running_meanwhile = false;
    bool box_cancelled = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!answered) {
            answered = true;
            running_meanwhile = budget_controller::budget_refresh_running(win());
            // Pressed again while the first press waits: nothing more is started.
            win().btn_refresh_budget->click();
        }
        auto* box = win().findChild<QProgressDialog*>(QStringLiteral("budget_refresh_progress"));
        if (box != nullptr && !box_cancelled) {
            EXPECT_EQ(box->labelText(), QStringLiteral("Refreshing budget..."));
            box_cancelled = true;
            for (QPushButton* button : box->findChildren<QPushButton*>())
                button->click();
        }
    });
    poll.start();
    win().btn_refresh_budget->click();
    poll.stop();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(running_meanwhile);
    EXPECT_TRUE(box_cancelled);
    EXPECT_EQ(win().lbl_status->text(), QStringLiteral("Budget refresh goes on in the background."));
    EXPECT_EQ(tiles_total(), tiles_before);
    held->release();
    wait_until([this] { return !budget_controller::budget_refresh_running(win()); });
    EXPECT_EQ(held->started.load(), 1);
    EXPECT_NE(tiles_total(), tiles_before);
    expect_same_as_synchronous_build();

    // Not cancelled: the press returns with the budget shown and says so.
    held.reset();
    price_tiles(12.0);
    const QString before = tiles_total();
    kelvoran::testing::press_budget_refresh(win());
    EXPECT_NE(tiles_total(), before);
    expect_same_as_synchronous_build();
}

// A window that opens a project before its event loop runs (as from the command line) prices it
// on a worker once the loop starts: the first turn returns with the build still running.
TEST_F(BudgetWorkerRefresh, TheFirstBuildAfterStartUpRunsOnAWorker)
{
    HeldBuilds held;
    release_project_lock(win());
    QStringList boxes;
    std::unique_ptr<KelvoranQt> second = kelvoran::testing::quiet_window(boxes);
    ASSERT_EQ(project_controller::open_project_file(*second, project.path).status, OpenStatus::Opened)
        << boxes.join(u'\n').toStdString();
    second->tabs->setCurrentWidget(second->tab_budget);
    wait_until([&second] { return budget_controller::budget_refresh_running(*second); });
    ASSERT_TRUE(budget_controller::budget_refresh_running(*second));
    QApplication::processEvents();
    EXPECT_FALSE(budget_controller::budget_rows_current(*second));
    held.release();
    wait_until([&second] { return budget_controller::budget_rows_current(*second); });
    const std::vector<QStringList> shown = table_texts(*second);
    EXPECT_GT(shown.size(), 5u);
    second->_refresh_budget_views(true);
    EXPECT_EQ(table_texts(*second), shown) << "the worker's build is what a build on this thread shows";
    release_project_lock(*second);
}

// The Budget tab shown with the budget out of date: it is built on a worker, the tab drawn at once.
TEST_F(BudgetWorkerRefresh, ShowingTheBudgetTabOutOfDateBuildsOnAWorker)
{
    win().tabs->setCurrentWidget(win().tab_email);
    QApplication::processEvents();
    price_tiles(55.5);
    summary_controller::_schedule_budget_refresh(win(), 0);
    ASSERT_TRUE(win().session_section()._budget_dirty);
    HeldBuilds held;
    win().tabs->setCurrentWidget(win().tab_budget);
    wait_until([this] { return budget_controller::budget_refresh_running(win()); });
    EXPECT_TRUE(budget_controller::budget_refresh_running(win()));
    EXPECT_EQ(tiles_total(), tiles_before);
    held.release();
    wait_until([this] { return budget_controller::budget_rows_current(win()); });
    EXPECT_NE(tiles_total(), tiles_before);
    expect_same_as_synchronous_build();
}

TEST_F(BudgetWorkerRefresh, AnEditThenTheAutomaticRefreshShowsTheRowsOfASynchronousBuild)
{
    price_tiles(91.5);
    // The waiting timer's end, as after any edit with the Budget tab shown.
    summary_controller::_schedule_budget_refresh(win(), 0);
    wait_until([this] { return budget_controller::budget_rows_current(win()); });
    EXPECT_NE(tiles_total(), tiles_before);
    expect_same_as_synchronous_build();
}

// Prices that change only below the shown cents change no text of the table, yet every cell's
// figure is the new one, as in a table filled anew.
TEST_F(BudgetWorkerRefresh, FiguresBelowTheShownCentsFollowEachRefresh)
{
    for (const double price : {91.5, 91.501, 91.5013, 91.5}) {
        price_tiles(price);
        summary_controller::_schedule_budget_refresh(win(), 0);
        wait_until([this] { return budget_controller::budget_rows_current(win()); });
        ASSERT_TRUE(budget_controller::budget_rows_current(win())) << price;
        const int row = budget_row_named(win(), QStringLiteral("Tiles"));
        ASSERT_GE(row, 0);
        const QTableWidgetItem* unit = win().table_budget->item(row, BUDGET_MATERIAL_UNIT_COL);
        ASSERT_NE(unit, nullptr);
        EXPECT_DOUBLE_EQ(unit->data(kSheetNumberRole).toDouble(), price);
        expect_same_as_synchronous_build();
    }
}

TEST_F(BudgetWorkerRefresh, TheWindowReturnsBeforeTheBuildEnds)
{
    price_tiles(91.5);
    budget_controller::start_budget_refresh(win());
    // Nothing is shown yet: the build runs on while the window handles its events.
    EXPECT_TRUE(budget_controller::budget_refresh_running(win()));
    EXPECT_EQ(tiles_total(), tiles_before);
    expect_same_as_synchronous_build();
    EXPECT_NE(tiles_total(), tiles_before);
}

TEST_F(BudgetWorkerRefresh, AnEditDuringABuildEndsWithTheRowsOfTheLatestState)
{
    price_tiles(91.5);
    budget_controller::start_budget_refresh(win());
    ASSERT_TRUE(budget_controller::budget_refresh_running(win()));
    // A second edit and a second start while the first build runs: the first result is of a state
    // that is gone, and the second start waits for the first build to end.
    price_tiles(133.25);
    budget_controller::start_budget_refresh(win());
    wait_until([this] { return !budget_controller::budget_refresh_running(win()); });
    const QString latest = tiles_total();
    expect_same_as_synchronous_build();
    EXPECT_EQ(latest, tiles_total());
    // And that is the price of the second edit, not of the first.
    price_tiles(91.5);
    win()._refresh_budget_views(true);
    EXPECT_NE(latest, tiles_total());
}

TEST_F(BudgetWorkerRefresh, AReaderAskingDuringABuildGetsTheRowsOfTheTakeOffAsItIs)
{
    price_tiles(91.5);
    budget_controller::start_budget_refresh(win());
    price_tiles(133.25);
    ASSERT_TRUE(budget_controller::budget_refresh_running(win()));
    budget_controller::current_budget(win());
    const std::vector<BudgetRow> asked = win().budget_section()._last_budget_evs_rows;
    const QString shown = tiles_total();
    EXPECT_NE(shown, tiles_before);
    // The build in flight was of the first edit: it is dropped, and the rows stay the latest.
    wait_until([this] { return !budget_controller::budget_refresh_running(win()); });
    EXPECT_EQ(asked, win().budget_section()._last_budget_evs_rows);
    EXPECT_EQ(shown, tiles_total());
    expect_same_as_synchronous_build();
}

TEST_F(BudgetWorkerRefresh, APriceTypedDuringABuildShowsAtOnceAndStays)
{
    price_tiles(91.5);
    budget_controller::start_budget_refresh(win());
    ASSERT_TRUE(budget_controller::budget_refresh_running(win()));
    const int row = budget_row_named(win(), QStringLiteral("Sockets"));
    ASSERT_GE(row, 0);
    QTableWidgetItem* price = win().table_budget->item(row, BUDGET_MATERIAL_UNIT_COL);
    ASSERT_NE(price, nullptr);
    price->setText(QStringLiteral("20"));
    // 3 sockets at 20.
    EXPECT_EQ(budget_cell_at(win(), row, BUDGET_MATERIAL_TOTAL_COL), QStringLiteral("60,00"));
    wait_until([this] { return !budget_controller::budget_refresh_running(win()); });
    const int after = budget_row_named(win(), QStringLiteral("Sockets"));
    ASSERT_GE(after, 0);
    EXPECT_EQ(budget_cell_at(win(), after, BUDGET_MATERIAL_TOTAL_COL), QStringLiteral("60,00"));
    budget_controller::current_budget(win());
    EXPECT_EQ(
        budget_cell_at(win(), budget_row_named(win(), QStringLiteral("Sockets")), BUDGET_MATERIAL_TOTAL_COL),
        QStringLiteral("60,00"));
    // The cells the typed price and its re-sums changed are made again by the next refresh.
    expect_same_as_synchronous_build();
}

TEST_F(BudgetWorkerRefresh, ClosingTheWindowDuringABuildIsSafe)
{
    price_tiles(91.5);
    budget_controller::start_budget_refresh(win());
    ASSERT_TRUE(budget_controller::budget_refresh_running(win()));
    release_project_lock(win());
    win().close();
    project.win.reset();
    // The build ends with no window to call back; its copy goes with it.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QApplication::processEvents();
    SUCCEED();
}

} // namespace
} // namespace kelvoran::ui
