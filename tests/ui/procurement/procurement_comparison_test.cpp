// The offer comparison in the real window, offscreen: a package with two offers as an import stores
// them, the table's columns and colours, a total and a percentage typed, the average and clear
// entries of the menu, the compared offers and statistics, "Use prices in budget" with its three
// looks, the Budget tab's origin text and its double-click back to the package.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/procurement/comparison_settings.h"
#include "kelvoran/procurement/offer_lines.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/procurement/procurement_comparison.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include "core/procurement/offer_fixtures.h"
#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <vector>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
using namespace procurement_controller;
using namespace kelvoran::procurement;

// Makes a package row through the shared fixture helper. The row carries a "key", under which the
// offers below store their lines, so equal arguments describe the same row.
Json leaf(const char* code, const char* description = "Row", double qty = 1.0, const char* unit = "m2")
{
    return kelvoran::testing::bid_leaf(code, description, qty, unit);
}

// Builds an offer's line for a row by copying the row's code, description, quantity and unit. A
// price not given is stored as null and not left out, as is the labour price, so a line can carry
// a total, a material unit price or neither.
Json line_of(const Json& row, std::optional<double> total, std::optional<double> material = std::nullopt)
{
    Json line = Json::object();
    line["code"] = row["code"];
    line["description"] = row["description"];
    line["qty"] = row["qty"];
    line["unit"] = row["unit"];
    line["material_unit"] = material ? Json(*material) : Json(nullptr);
    line["labor_unit"] = nullptr;
    line["total"] = total ? Json(*total) : Json(nullptr);
    return line;
}

// Shows one package with two offers in a window and gives the tests short ways to read, type and
// open the menu. An edit can rebuild the table, so tests look rows up by code again after each
// change and don't hold on to items.
class ProcurementComparisonWindow : public ::testing::Test
{
protected:
    // The window is shown and exposed before the package goes in, because the menu helper needs
    // cells with real positions. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        tab = procurement_tab(*win);
        ASSERT_NE(tab, nullptr);

        const Json walls = leaf("1120000001", "Walls", 10.0, "m2");
        const Json roof = leaf("1170000001", "Roof", 5.0, "m2");
        // Marked as brought in by Alpha and not part of the original request; applying Alpha's
        // prices later adds this row to the budget as a manual one.
        Json scaffold = leaf("1120000002", "Scaffold", 2.0, "tk");
        scaffold["source"] = "supplier_added";
        scaffold["source_supplier"] = "Alpha";
        Json package = Json::object();
        package["id"] = "pkg1";
        package["name"] = "Shell works";
        package["rows"] = Json::array({walls, roof, scaffold});
        // The lines are an object keyed by row key. Each offer leaves out one row, Alpha the roof
        // and Beta the scaffold, which the tests for missing prices rely on.
        Json alpha = Json::object({{"id", "a1"}, {"supplier", "Alpha"}, {"lines", Json::object()}});
        alpha["lines"][walls["key"].get<std::string>()] = line_of(walls, 1000.0);
        // Alpha prices the scaffold by material unit, 50.0, with no total, unlike the walls, which
        // have a total and no unit price.
        alpha["lines"][scaffold["key"].get<std::string>()] = line_of(scaffold, std::nullopt, 50.0);
        Json beta = Json::object({{"id", "b2"}, {"supplier", "Beta"}, {"lines", Json::object()}});
        beta["lines"][walls["key"].get<std::string>()] = line_of(walls, 1500.0);
        beta["lines"][roof["key"].get<std::string>()] = line_of(roof, 400.0);
        package["offers"] = Json::array({alpha, beta});
        // The list gets a copy, so later changes have to go through package() and not through this
        // local value.
        win->lists_section().procurement_packages.push_back(package);
        refresh_procurement_view(*win);
        // Nothing was clicked: the refresh itself must select the new package, which package()
        // then depends on.
        ASSERT_NE(_selected_package(*win), nullptr);
    }

    // Destroys the window while home and boxes still exist; tab points into the window and is not
    // usable after this.
    void TearDown() override { win.reset(); }

    // Asks for the selected package anew at each call, so no reference is kept across a change of
    // the list. A package must be selected, since the pointer isn't checked.
    Json& package() { return *_selected_package(*win); }
    QTableWidget& table() { return *tab->procurement_table; }
    // Gives -1 when no row has the code. text() then returns an empty string, but typing into or
    // reading the colour of such a row would go through a null item. Numbers from before an edit
    // may be out of date.
    int row_of(const QString& code)
    {
        for (int r = 0; r < table().rowCount(); ++r)
            if (table().item(r, 0) && table().item(r, 0)->text() == code)
                return r;
        return -1;
    }
    // A missing item and an empty one look the same here; table_look() is the one that tells them
    // apart.
    QString text(int row, int col)
    {
        return table().item(row, col) ? table().item(row, col)->text() : QString();
    }
    QString header(int col) { return table().horizontalHeaderItem(col)->text(); }
    // Types into a cell as the user's editor would.
    void type(int row, int col, const QString& value) { table().item(row, col)->setText(value); }
    // Opens the table's menu on a cell and picks the entry of that text; the entries offered.
    QStringList menu_on(int row, int col, const QString& pick)
    {
        QStringList offered;
        // Stands in for showing the menu. With no entry of the wanted text it returns null, like a
        // menu closed without a choice.
        win->prompts.run_menu = [&](QMenu& menu, const QPoint&) -> QAction* {
            QAction* chosen = nullptr;
            for (QAction* action : menu.actions()) {
                if (action->isSeparator())
                    continue;
                offered << action->text();
                if (action->text() == pick)
                    chosen = action;
            }
            return chosen;
        };
        const QPoint pos = table().visualItemRect(table().item(row, col)).center();
        // Calls the handler directly with the middle of the cell. If the handler opens no menu,
        // the hook isn't reached and offered stays empty, which is how the TOTAL row is checked.
        procurement_comparison::_on_procurement_table_context_menu(*win, pos);
        return offered;
    }

    TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    ProcurementTab* tab = nullptr;
};

// Works on one package throughout, so each block depends on the earlier ones: the roof price must
// be typed before it can be cleared, and cleared before it can be estimated from Beta.
TEST_F(ProcurementComparisonWindow, TableEditsMenuAndSettings)
{
    // Two offers, statistics shown, a budget offer: 4 + 2 + 3 + 2 columns.
    ASSERT_EQ(table().columnCount(), 11);
    EXPECT_EQ(header(4), "Alpha");
    EXPECT_EQ(header(5), "Beta");
    EXPECT_EQ(header(9), "Budget %");
    EXPECT_EQ(text(0, 0), "Bid rows");
    EXPECT_EQ(text(1, 1), "TOTAL");
    EXPECT_EQ(tab->cbo_proc_budget_offer->count(), 2);
    EXPECT_TRUE(tab->cbo_proc_budget_offer->isEnabled());
    // The 7 is more than the three stored rows because the table adds rows of its own, such as the
    // groups 11 and 112.
    EXPECT_EQ(tab->lbl_proc_comparison_summary->text(),
              "7 rows - 2/2 offers selected - stats shown - budget offer: Alpha");
    const int walls = row_of("1120000001");
    ASSERT_GE(walls, 2);
    EXPECT_EQ(table().item(walls, 5)->background().color(), QColor("#6b2c2c")) << "1500 is 50% above 1000";
    // In group 112 Alpha is the lower of the two offers and gets the other highlight colour.
    EXPECT_EQ(table().item(row_of("112"), 4)->background().color(), QColor("#1f5d3a"));
    // A higher threshold leaves 1500 plain; 0 is stored but reads as 50.
    tab->spn_proc_outlier_percent->setValue(60.0);
    EXPECT_EQ(package()["comparison_outlier_percent"], 60.0);
    // With 60 percent the limit is 1600, so 1500 goes back to the body colour of the second offer.
    // At exactly 50 percent, as above, the cell is still marked.
    EXPECT_EQ(table().item(row_of("1120000001"), 5)->background().color(),
              QColor(OFFER_COLUMN_PALETTE[1].body));
    tab->spn_proc_outlier_percent->setValue(0.0);
    EXPECT_EQ(package()["comparison_outlier_percent"], 0.0);
    EXPECT_DOUBLE_EQ(tab->spn_proc_outlier_percent->value(), 50.0);
    EXPECT_EQ(table().item(row_of("1120000001"), 5)->background().color(), QColor("#6b2c2c"));

    // A total typed into Alpha's roof cell becomes Alpha's line; text that is no number is ignored.
    const int roof = row_of("1170000001");
    // A decimal comma is read as the number 12.5 and shown with two decimals. Alpha had no line
    // for the roof, so the typing has to create one.
    type(roof, 4, "12,5");
    EXPECT_EQ(text(row_of("1170000001"), 4), "12,50");
    // Table rows and package rows are numbered differently because of the added rows; row_index
    // leads from one to the other. The reference is used up before the next edit.
    const auto& meta = procurement_comparison::_procurement_table_row_meta(
        *win)[static_cast<std::size_t>(row_of("1170000001"))];
    const Json* line = offer_line_for_row(package()["offers"][0], package()["rows"][meta.row_index]);
    ASSERT_NE(line, nullptr);
    EXPECT_DOUBLE_EQ(line->at("total").get<double>(), 12.5);
    type(row_of("1170000001"), 4, "abc");
    // The row passed in is newly made, and its line is still found: the match goes by what the row
    // contains and not by which object it is.
    EXPECT_DOUBLE_EQ(offer_line_for_row(package()["offers"][0], leaf("1170000001", "Roof", 5.0, "m2"))
                         ->at("total")
                         .get<double>(),
                     12.5);
    type(row_of("1170000001"), 10, "999");
    // Rebuilds the cells from the stored data, so the check sees what the package holds and not
    // the text just typed.
    refresh_procurement_detail(*win);
    EXPECT_EQ(text(row_of("1170000001"), 10), "12,50") << "the Budget offer column takes no typing";

    // The menu: clear Alpha's roof price, then estimate it from Beta's unit price (400 / 5 = 80).
    QStringList offered = menu_on(row_of("1170000001"), 4, "Clear Alpha price for this row");
    // The entries name the offer of the clicked column, so the texts to pick must carry the right
    // supplier.
    EXPECT_EQ(offered, (QStringList{"Edit row comment...", "Use average unit price for Alpha",
                                    "Clear Alpha price for this row"}));
    EXPECT_EQ(text(row_of("1170000001"), 4), "");
    menu_on(row_of("1170000001"), 5, "Use average unit price for Beta");
    // Alpha's price has just been cleared, so no other offer is left to average for Beta. Beta's
    // own 400 doesn't count and must stay as it is.
    EXPECT_TRUE(boxes.contains("Bid comparison: No other non-zero offer prices found for this row."))
        << boxes.join('\n').toStdString();
    EXPECT_EQ(text(row_of("1170000001"), 5), "400,00");
    menu_on(row_of("1170000001"), 4, "Use average unit price for Alpha");
    // Beta's unit price of 80 times the roof's quantity of 5 gives 400 again, now as Alpha's
    // total.
    EXPECT_EQ(text(row_of("1170000001"), 4), "400,00");
    EXPECT_EQ(table().item(row_of("1170000001"), 4)->toolTip(),
              "Manual estimate: average unit price from other offers.");
    EXPECT_EQ(menu_on(1, 4, "Edit row comment...").size(), 0) << "no menu on the TOTAL row";

    // A comment through the menu's dialog.
    win->prompts.run_dialog = [](QDialog& dialog) {
        auto* input = qobject_cast<QInputDialog*>(&dialog);
        if (input == nullptr)
            return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(input->labelText(), "Comment for:\nWalls");
        // The line break becomes a blank in the tooltip below, while the description cell gets
        // just the "[note]" mark.
        input->setTextValue(QStringLiteral("ask about\nplaster"));
        return static_cast<int>(QDialog::Accepted);
    };
    menu_on(row_of("1120000001"), 1, "Edit row comment...");
    EXPECT_EQ(text(row_of("1120000001"), 1), "Walls  [note]");
    EXPECT_EQ(table().item(row_of("1120000001"), 0)->toolTip(), "ask about plaster");

    // A percentage typed on group 11 reaches its leaves.
    type(row_of("11"), 9, "90");
    // The leaves lie below group 112, itself below 11, so the value has to pass through more than
    // one level.
    EXPECT_EQ(text(row_of("1120000001"), 9), "90,00");
    EXPECT_EQ(text(row_of("1120000002"), 9), "90,00");
    type(1, 9, "80");
    EXPECT_EQ(text(row_of("1170000001"), 9), "80,00") << "the TOTAL row sets every leaf";

    // Only Beta compared: its own colour stays, the combo still lists both.
    win->prompts.run_dialog = [](QDialog& dialog) {
        auto* select = dynamic_cast<ProcurementOfferSelectionDialog*>(&dialog);
        if (select == nullptr)
            return static_cast<int>(QDialog::Rejected);
        // Item 0 is Alpha, the first offer of the package; unticking it leaves Beta alone in the
        // comparison.
        select->list->item(0)->setCheckState(Qt::Unchecked);
        return static_cast<int>(QDialog::Accepted);
    };
    tab->btn_proc_select_comparison_offers->click();
    // One offer fewer gives 4 + 1 + 3 + 2 = 10 columns, and Beta moves to column 4.
    ASSERT_EQ(table().columnCount(), 10);
    EXPECT_EQ(header(4), "Beta");
    // The colour goes with the offer's place in the package and not with its column, so Beta keeps
    // the second palette entry although it now comes first.
    EXPECT_EQ(table().horizontalHeaderItem(4)->background().color(), QColor(OFFER_COLUMN_PALETTE[1].header));
    EXPECT_EQ(tab->cbo_proc_budget_offer->count(), 2);
    tab->btn_proc_toggle_comparison_stats->click();
    EXPECT_EQ(tab->btn_proc_toggle_comparison_stats->text(), "Show comparison stats");
    // Without the three statistics columns 4 + 1 + 2 = 7 remain.
    EXPECT_EQ(table().columnCount(), 7);
}

// Everything a cell shows, item by item.
QStringList table_look(const QTableWidget& table)
{
    // Each entry starts with its row and column, so a difference between two looks names the cell
    // it comes from.
    QStringList look;
    for (int c = 0; c < table.columnCount(); ++c)
        look << QStringLiteral("header %1: %2").arg(c).arg(table.horizontalHeaderItem(c)->text());
    for (int r = 0; r < table.rowCount(); ++r) {
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            if (item == nullptr) {
                // Recorded and not skipped, so a cell without an item differs from one with an
                // empty text.
                look << QStringLiteral("%1,%2: none").arg(r).arg(c);
                continue;
            }
            // The four texts go in with a single arg call, so a percent sign and digit inside one
            // of them isn't taken as the place for the next.
            look << QStringLiteral("%1,%2: %3|%4|%5|%6|%7|%8|%9|%10")
                        .arg(r)
                        .arg(c)
                        .arg(item->text(), item->background().color().name(),
                             item->foreground().color().name(), item->toolTip())
                        .arg(item->font().bold())
                        .arg(int(item->flags()))
                        .arg(item->textAlignment())
                        .arg(table.columnSpan(r, c));
        }
    }
    return look;
}

TEST_F(ProcurementComparisonWindow,
       ARebuildAfterAnEditRemakesOnlyTheCellsThatChangedAndShowsWhatAFreshTableShows)
{
    const int walls = row_of("1120000001");
    // Kept as a pointer, because the last check is about the same item object surviving and not
    // about equal text.
    QTableWidgetItem* untouched = table().item(walls, 1);
    struct Edit
    {
        const char* what;
        std::function<void()> run;
    };
    // The edits build on each other in this order; the refused "abc", for one, meets the 12,5
    // typed before it. Rows are looked up when an edit runs and not when the list is made.
    const std::vector<Edit> edits{
        {"a total typed", [&] { type(row_of("1170000001"), 4, "12,5"); }},
        {"text that is no number typed, then a rebuild",
         [&] {
             type(row_of("1170000001"), 4, "abc");
             refresh_procurement_detail(*win);
         }},
        {"the budget offer's column typed over",
         [&] {
             type(row_of("1170000001"), 10, "999");
             refresh_procurement_detail(*win);
         }},
        {"a percentage typed", [&] { type(row_of("11"), 9, "90"); }},
        {"the outlier threshold", [&] { tab->spn_proc_outlier_percent->setValue(60.0); }},
    };
    for (const Edit& edit : edits) {
        edit.run();
        // Taken before the table is emptied, as it is one half of the comparison.
        const QStringList rebuilt = table_look(table());
        // The same package shown from an empty table.
        procurement_comparison::refresh_comparison(*win, *tab, nullptr);
        // A null package clears the table, so the refresh after it has no old items to reuse and
        // shows what a fresh build gives.
        EXPECT_EQ(table().rowCount(), 0);
        refresh_procurement_detail(*win);
        // Joined by line breaks into one string, so a failure prints the cells that differ line by
        // line.
        EXPECT_EQ(rebuilt.join(u'\n').toStdString(), table_look(table()).join(u'\n').toStdString())
            << edit.what;
        // Emptying the table deleted the old items, so the pointer has to be fetched again. The
        // row number still holds, since no edit adds or removes rows.
        untouched = table().item(walls, 1);
    }
    // The walls' description is the same throughout: its item stays.
    type(row_of("1170000001"), 4, "13");
    // The roof's price has changed and the table was updated, yet the walls' description must be
    // the very same item.
    EXPECT_EQ(table().item(walls, 1), untouched);
    EXPECT_EQ(text(row_of("1170000001"), 4), "13,00");
}

// Follows Alpha's prices into the budget, back to the package by double-click, and then through an
// apply that finds nothing. The state of the apply button is checked along the way.
TEST_F(ProcurementComparisonWindow, PricesIntoTheBudgetAndBack)
{
    // Nothing has been applied yet, which counts as stale just like a change made after an apply.
    EXPECT_EQ(tab->btn_proc_apply_budget->property("apply_state").toString(), "stale");
    EXPECT_TRUE(tab->btn_proc_apply_budget->styleSheet().contains("#8b1f1f"));
    type(row_of("11"), 9, "90");

    // Beta prices nothing at the scaffold's code: the budget keeps nothing of a failed apply.
    boxes.clear();
    tab->btn_proc_apply_budget->click();
    // Alpha prices the walls and the scaffold but not the roof, hence 2. value(0) gives an empty
    // string if no box came up, so the check fails without reading past the end.
    EXPECT_EQ(boxes.value(0), "Bid comparison: Applied 2 row price(s) from Alpha to Budget. Added 1 supplier "
                              "row(s) as manual budget rows.");
    EXPECT_EQ(tab->btn_proc_apply_budget->property("apply_state").toString(), "current");
    EXPECT_TRUE(tab->btn_proc_apply_budget->styleSheet().contains("#1f6f43"));
    ASSERT_EQ(win->budget_section()._manual_budget_rows.size(), 1u);
    // 90 percent of the unit price of 50 is 45; the percentage typed on group 11 also reaches the
    // supplier's row.
    EXPECT_DOUBLE_EQ(win->budget_section()._manual_budget_rows[0]["material_unit"].get<double>(), 45.0);

    // Applying again leaves one manual row per supplier row.
    boxes.clear();
    tab->btn_proc_apply_budget->click();
    EXPECT_EQ(win->budget_section()._manual_budget_rows.size(), 1u) << boxes.join('\n').toStdString();

    // The Budget tab names the origin and opens the package at the row from it.
    win->_refresh_budget_views(true);
    int budget_row = -1;
    for (int r = 0; r < win->table_budget->rowCount(); ++r)
        // The budget may renumber a manual row's code to its own format: the row is found by name.
        if (win->table_budget->item(r, BUDGET_DESCRIPTION_COL) &&
            win->table_budget->item(r, BUDGET_DESCRIPTION_COL)->text() == "Scaffold")
            budget_row = r;
    // Gathers the codes for the failure message below and decides nothing itself.
    QStringList shown;
    for (int r = 0; r < win->table_budget->rowCount(); ++r)
        shown << (win->table_budget->item(r, BUDGET_CODE_COL)
                      ? win->table_budget->item(r, BUDGET_CODE_COL)->text()
                      : "-");
    ASSERT_GE(budget_row, 0) << shown.join(',').toStdString();
    // The origin writes the percentage with a decimal point, while the comparison table uses a
    // comma.
    EXPECT_EQ(win->table_budget->item(budget_row, BUDGET_PRICE_ORIGIN_COL)->text(),
              "Procurement: Alpha x 90.00%");
    // Moves to another tab and clears the current cell, so that the tab, row and column found
    // afterwards must come from the double-click.
    win->tabs->setCurrentIndex(0);
    table().setCurrentCell(-1, -1);
    budget_controller::_on_budget_double_clicked(*win, budget_row, BUDGET_GROSS_NET_COL);
    EXPECT_EQ(win->tabs->currentWidget(), win->tab_procurement);
    EXPECT_EQ(table().currentRow(), row_of("1120000002"));
    EXPECT_EQ(table().currentColumn(), 4) << "Alpha's column";
    // An id that matches no package is reported by false.
    EXPECT_FALSE(procurement_comparison::open_procurement_package(*win, "gone", "", ""));

    // A percentage changed after the apply turns the button red; an apply that prices nothing
    // keeps the budget's earlier prices.
    type(row_of("1120000001"), 9, "70");
    EXPECT_EQ(tab->btn_proc_apply_budget->property("apply_state").toString(), "stale");
    // A copy taken before the failed apply, to compare the whole set of values afterwards.
    const auto before = win->budget_section()._budget_manual_values;
    Json empty = Json::object({{"id", "e3"}, {"supplier", "Empty"}, {"lines", Json::object()}});
    package()["offers"].push_back(empty);
    // The combo lists the new offer after a refresh; index 2 is then the third offer, and choosing
    // it writes its id into the package.
    refresh_procurement_detail(*win);
    tab->cbo_proc_budget_offer->setCurrentIndex(2);
    EXPECT_EQ(package()["budget_offer_id"], "e3");
    boxes.clear();
    tab->btn_proc_apply_budget->click();
    EXPECT_EQ(boxes.value(0), "Bid comparison: No matching priced rows found for the selected offer.");
    EXPECT_EQ(win->budget_section()._budget_manual_values, before);
    EXPECT_EQ(win->budget_section()._manual_budget_rows.size(), 1u);
}

// The budget already holds a row of the user's own with the scaffold's code. Applying must leave
// that row alone and store Alpha's price beside it.
TEST_F(ProcurementComparisonWindow, ASupplierRowWhoseCodeIsTakenGetsItsPricesOnly)
{
    const Json mine = Json{{"code", "1120000002"},
                           {"name", "My scaffold"},
                           {"quantity", 1.0},
                           {"unit", "tk"},
                           {"material_unit", 7.0}};
    // The list is changed through edit() and read directly elsewhere. It has to be filled before
    // the click, since the apply checks for codes already taken.
    win->budget_section()._manual_budget_rows.edit().push_back(mine);
    tab->btn_proc_apply_budget->click();
    // The scaffold still counts among the 2 prices, although its row is not added.
    EXPECT_EQ(boxes.value(0),
              "Bid comparison: Applied 2 row price(s) from Alpha to Budget. 1 supplier row(s) not "
              "added: their codes are in the budget already.");
    ASSERT_EQ(win->budget_section()._manual_budget_rows.size(), 1u);
    EXPECT_EQ(win->budget_section()._manual_budget_rows[0], mine) << "the user's row is not taken over";
    // The key is code, description in small letters and unit. The entry must be there, as at()
    // throws for a missing key.
    const Json& entry =
        win->budget_section()._budget_manual_values.at(QStringList{"1120000002", "scaffold", "tk"});
    // No percentage was typed in this test, so the full 50 goes over, and the origin says 100.00%.
    EXPECT_DOUBLE_EQ(entry["material_unit"].get<double>(), 50.0);
    EXPECT_EQ(entry["price_origin"], "Procurement: Alpha x 100.00%");
}

} // namespace
} // namespace kelvoran::ui
