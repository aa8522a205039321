// The phase budget in the real window, offscreen, on a project file the test wrote: a scaled page
// with two areas, a plastered wall with a window in it, and a phase drawn over one area and the
// wall's left half with the window. The phase list names the phase by its page, and the table
// shows the phase's share of each item priced as the project prices it.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

class PhaseBudgetWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto writer = kelvoran::testing::quiet_window(boxes);
        const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(*writer);
        const double m = page.px_per_m;
        writer->items = kelvoran::testing::areas_wall_and_window();
        writer->classification = QStringLiteral("EVS");
        path = home.home_file(QStringLiteral("Phases.morv"));
        save_project_file(path, collect_project_snapshot(*writer));

        Json file = read_json_file(path);
        const auto shape = [&page](int id, int item, const char* typ, PointList points) {
            Measurement made;
            made.id = id;
            made.item_idx = item;
            made.pdf_path = page.key;
            made.typ = QString::fromLatin1(typ);
            made.points = std::move(points);
            return made;
        };
        const auto rect = [m](double x, double y, double w, double h) {
            return PointList{{x * m, y * m}, {(x + w) * m, y * m}, {(x + w) * m, (y + h) * m}, {x * m, (y + h) * m}};
        };
        Measurement window_in_wall = shape(4, 3, "Count", {{3 * m, 12 * m}});
        window_in_wall.value = 1.0;
        window_in_wall.opening_kind = QStringLiteral("window");
        window_in_wall.opening_width = 1.2;
        window_in_wall.opening_height = 1.0;
        window_in_wall.opening_link_mid = 3;
        file["measurements"] = Json::array({
            to_json(shape(1, 0, "Area", rect(1, 1, 4, 5))),
            to_json(shape(2, 1, "Area", rect(7, 1, 2, 5))),
            to_json(shape(3, 2, "Wall", {{1 * m, 12 * m}, {11 * m, 12 * m}})),
            to_json(window_in_wall),
        });
        Phase phase;
        phase.id = 1;
        phase.name = QStringLiteral("Stage one");
        phase.pdf_path = page.key;
        phase.page_index = 0;
        phase.points = rect(0, 0, 6, 14);
        file["phases"] = Json::array({to_json(phase)});
        // The saved phase state wins over the plain list when both are there.
        file["phase_state"] = Json{{"phases", Json::array({to_json(phase)})}, {"next_phase_id", 2}};
        write_json_file(path, file);
        release_project_lock(*writer);
        writer.reset();

        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        ASSERT_EQ(win->phases.size(), 1u);
        win->material_price_rules = normalize_price_rules(Json::array(
            {Json{{"match", "Alpha"}, {"price", 2.345}}, Json{{"match", "Beta"}, {"price", 7}},
             Json{{"match", "Plaster"}, {"price", 3}}}));
        win->labor_price_rules = normalize_price_rules(Json::array({Json{{"match", "Plaster"}, {"price", 2}}}));
        pricebook_controller::write_active_book(*win);
        kelvoran::testing::press_budget_refresh(*win, boxes);
    }

    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    int row_named(const QString& description) const
    {
        for (int r = 0; r < win->table_phase_budget->rowCount(); ++r) {
            const QTableWidgetItem* item = win->table_phase_budget->item(r, BUDGET_DESCRIPTION_COL);
            if (item != nullptr && item->text() == description)
                return r;
        }
        return -1;
    }

    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = win->table_phase_budget->item(row, column);
        return item != nullptr ? item->text() : QString();
    }

    TempHome home;
    QStringList boxes;
    QString path;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(PhaseBudgetWindow, ShowsThePhasesShareOfEachItemPricedAsTheProject)
{
    budget_controller::refresh_phase_budget_view(*win, true);
    ASSERT_EQ(win->phase_budget_list->count(), 1);
    EXPECT_EQ(win->phase_budget_list->item(0)->text(), QStringLiteral("Stage one (plan.pdf p.1)"));
    ASSERT_EQ(win->_phase_budget_active_id, std::optional<int>(1));

    QStringList dump;
    for (int r = 0; r < win->table_phase_budget->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c)
            cells << cell(r, c);
        dump << cells.join(" | ");
    }
    const std::string shown = dump.join(u'\n').toStdString();
    // Alpha lies inside: 20 m2 at the book's 2.345, not the table's rounded 2,35.
    const int alpha = row_named(QStringLiteral("Alpha"));
    ASSERT_GE(alpha, 0) << shown;
    EXPECT_EQ(cell(alpha, BUDGET_QUANTITY_COL), QStringLiteral("20,00")) << shown;
    EXPECT_EQ(cell(alpha, BUDGET_UNIT_COL), QStringLiteral("m2"));
    EXPECT_EQ(cell(alpha, BUDGET_TOTAL_COL), QStringLiteral("46,90")) << shown;
    EXPECT_EQ(row_named(QStringLiteral("Beta")), -1) << "Beta lies outside the phase\n" << shown;
    // Half the wall (12.5 m2 gross) less the window on that half (1.2 m2), at 3 + 2 a square metre.
    const int plaster = row_named(QStringLiteral("Plaster"));
    ASSERT_GE(plaster, 0) << shown;
    EXPECT_EQ(cell(plaster, BUDGET_QUANTITY_COL), QStringLiteral("11,30")) << shown;
    EXPECT_EQ(cell(plaster, BUDGET_TOTAL_COL), QStringLiteral("56,50")) << shown;
    EXPECT_EQ(win->table_phase_budget->item(plaster, 0)->background().color(), QColor("#ffffff"));
    EXPECT_FALSE(win->table_phase_budget->item(plaster, 0)->flags() & Qt::ItemIsEditable);

    // A phase search matching nothing empties the table; clearing it brings the phase back.
    win->phase_budget_search->setText(QStringLiteral("no such phase"));
    EXPECT_EQ(win->table_phase_budget->rowCount(), 0);
    win->phase_budget_search->clear();
    EXPECT_GE(row_named(QStringLiteral("Alpha")), 0);
    // The table search keeps the hit's group rows.
    win->phase_budget_table_search->setText(QStringLiteral("plaster"));
    EXPECT_FALSE(win->table_phase_budget->isRowHidden(row_named(QStringLiteral("Plaster"))));
    EXPECT_TRUE(win->table_phase_budget->isRowHidden(row_named(QStringLiteral("Alpha"))));
}

TEST(PhaseListEntry, NameAndPage)
{
    EXPECT_EQ(budget_controller::phase_list_entry_text("A", "embedded://plan.pdf#0123456789ab", 1), "A (plan.pdf p.2)");
    EXPECT_EQ(budget_controller::phase_list_entry_text(" ", "/x/y/Drawing.pdf", 0), "Phase (Drawing.pdf p.1)");
    EXPECT_EQ(budget_controller::phase_list_entry_text("B", "", 4), "B (phase p.5)");
}

} // namespace
} // namespace kelvoran::ui
