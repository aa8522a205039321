// Editing the project budget in the real window, offscreen: the refresh mode cycles, a typed unit
// price re-sums its row and the total and is undone and redone on the table's keys, manual rows are
// patched into and out of the table in mode "manual" without a rebuild, a quantity formula reads
// another row, a price typed after a delete lands in the row it was typed into, and a manual row
// marked on the plan becomes a Count item that one take-off undo takes back with the row; the
// budget's undo and redo walk through every state a run of edits of each kind left.

#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_resums.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/subcomponent_budget_view.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

class BudgetEditing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        kelvoran::testing::add_floor_area(*win);
        standard_controller::set_active_code_system(*win, QStringLiteral("EVS"));
        // The code picker gives nothing, so the code is asked as text; the description after it.
        win->prompts.run_dialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
        win->prompts.text = [this](QWidget*, const QString&, const QString& label,
                                   const QString&) -> std::optional<QString> {
            if (label == QLatin1String("Enter code manually:"))
                return next_code;
            if (label == QLatin1String("Description:"))
                return next_description;
            return std::nullopt;
        };
        win->tabs->setCurrentWidget(win->tab_budget);
        rebuild();
    }

    void TearDown() override { win.reset(); }

    void rebuild()
    {
        win->btn_refresh_budget->click();
        ASSERT_EQ(win->lbl_status->text(), QStringLiteral("Budget refreshed."));
    }

    QTableWidget& table() const { return *win->table_budget; }

    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = table().item(row, column);
        return item != nullptr ? item->text() : QString();
    }

    int row_named(const QString& description) const
    {
        for (int r = 0; r < table().rowCount(); ++r) {
            if (cell(r, BUDGET_DESCRIPTION_COL) == description)
                return r;
        }
        return -1;
    }

    int row_coded(const QString& code) const
    {
        for (int r = 0; r < table().rowCount(); ++r) {
            if (cell(r, BUDGET_CODE_COL) == code)
                return r;
        }
        return -1;
    }

    QString total() const { return cell(table().rowCount() - 1, BUDGET_TOTAL_COL); }

    // Typed as a user's edit: the item's text set, which the table reports as changed.
    void type(int row, int column, const QString& text) { table().item(row, column)->setText(text); }

    // The row header's menu answered with the entry of that text.
    void header_menu(int row, const char* entry)
    {
        win->prompts.run_menu = [entry](QMenu& menu, const QPoint&) -> QAction* {
            for (QAction* action : menu.actions()) {
                if (action->text() == QString::fromUtf8(entry))
                    return action;
            }
            ADD_FAILURE() << "no menu entry " << entry;
            return nullptr;
        };
        QHeaderView& header = *table().verticalHeader();
        budget_controller::_on_budget_header_context_menu(*win,
                                                          QPoint(2, header.sectionViewportPosition(row) + 2));
    }

    void keys(QKeySequence sequence)
    {
        win->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(win.get()));
        table().setFocus();
        QTest::keySequence(&table(), sequence);
    }

    // A mark a rebuild would wipe: the table must still show it after a patch.
    void mark_table()
    {
        const QSignalBlocker blocker(&table());
        table().item(table().rowCount() - 1, BUDGET_USER_COMMENT_COL)->setText(QStringLiteral("not rebuilt"));
    }
    bool still_marked() const
    {
        return cell(table().rowCount() - 1, BUDGET_USER_COMMENT_COL) == "not rebuilt";
    }

    TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    QString next_code;
    QString next_description;
};

TEST_F(BudgetEditing, TheRefreshModeCycles)
{
    const char* texts[] = {"Auto budget MANUAL", "Auto budget OFF", "Auto budget ON"};
    const char* modes[] = {"manual", "off", "auto"};
    for (int i = 0; i < 3; ++i) {
        win->btn_auto_budget_toggle->click();
        EXPECT_EQ(win->btn_auto_budget_toggle->text(), texts[i]);
        EXPECT_EQ(win->performance_section()._auto_budget_refresh_mode, modes[i]);
    }
}

// A typo never wipes a typed price: text that is no number is refused with the unit prices tab's
// message and the price kept; both separators read as a price list writes them; a negative price
// stands; an emptied cell gives the price book's price back, as the status line says.
TEST_F(BudgetEditing, AnUnreadablePriceIsRefusedAndAnEmptyOneGivesTheBookPriceBack)
{
    win->price_section().material_price_rules =
        normalize_price_rules(Json::array({Json{{"match", "Floor"}, {"price", 3}}}));
    pricebook_controller::write_active_book(*win);
    rebuild();
    ASSERT_EQ(cell(row_named("Floor"), BUDGET_MATERIAL_UNIT_COL), "3,00");
    type(row_named("Floor"), BUDGET_MATERIAL_UNIT_COL, QStringLiteral("12,5"));
    ASSERT_EQ(total(), "50,00");

    for (const char* text : {"abc", "1e400", "NaN", "12,5abc"}) {
        const int row = row_named("Floor");
        type(row, BUDGET_MATERIAL_UNIT_COL, QString::fromLatin1(text));
        EXPECT_EQ(cell(row, BUDGET_MATERIAL_UNIT_COL), "12,50") << text;
        EXPECT_EQ(cell(row, BUDGET_TOTAL_COL), "50,00") << text;
        EXPECT_EQ(total(), "50,00") << text;
        EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Not a price: %1").arg(QString::fromLatin1(text)));
        EXPECT_EQ(win->budget_section()._budget_overrides.at(0).value("material_unit", 0.0), 12.5) << text;
    }
    struct Case
    {
        const char* typed;
        const char* unit;
        const char* total;
    };
    for (const Case& c : {Case{"1.234,5", "1234,50", "4938,00"}, Case{"1,234.5", "1234,50", "4938,00"},
                          Case{"-5", "-5,00", "-20,00"}}) {
        type(row_named("Floor"), BUDGET_MATERIAL_UNIT_COL, QString::fromLatin1(c.typed));
        EXPECT_EQ(cell(row_named("Floor"), BUDGET_MATERIAL_UNIT_COL), c.unit) << c.typed;
        EXPECT_EQ(total(), c.total) << c.typed;
    }

    type(row_named("Floor"), BUDGET_MATERIAL_UNIT_COL, QString());
    EXPECT_EQ(win->lbl_status->text(), "Typed price removed: the price book's price applies.");
    EXPECT_EQ(cell(row_named("Floor"), BUDGET_MATERIAL_UNIT_COL), "3,00");
    EXPECT_EQ(total(), "12,00");
    EXPECT_FALSE(win->budget_section()._budget_overrides.at(0).value("manual_price", false));
    // And the emptied price is one budget edit: undo brings the typed price back.
    budget_controller::_budget_undo(*win);
    EXPECT_EQ(total(), "-20,00");
}

// The views drawn from the project budget follow it: a cell edit rebuilds the one shown, whichever
// it is, and "Refresh phase budget" says what it did.
TEST_F(BudgetEditing, TheDependentViewShownFollowsACellEdit)
{
    QTabWidget& tabs = *win->budget_tabs;
    for (int i = 0; i < tabs.count(); ++i) {
        if (tabs.tabText(i) == QLatin1String("Project sublayers"))
            tabs.setCurrentIndex(i);
    }
    ASSERT_EQ(budget_controller::_active_budget_subtab_text(*win), "Project sublayers");
    QApplication::processEvents();
    type(row_named("Floor"), BUDGET_MATERIAL_UNIT_COL, QStringLiteral("2"));
    EXPECT_FALSE(win->session_section()._project_sublayers_dirty)
        << "the shown sub-component budget is rebuilt";
    EXPECT_TRUE(win->session_section()._phase_sublayers_dirty) << "the hidden one is only marked";

    win->btn_refresh_phase_budget->click();
    EXPECT_EQ(win->lbl_status->text(), "Phase budget refreshed from project budget.");
}

// The two sub-component tables size their columns by header: the wide columns land on Description,
// Total, Category and Formula in whatever order the table holds its columns.
TEST(SublayerTable, ColumnWidthsFollowTheHeadersNotTheirPlaces)
{
    QTableWidget table(0, 12);
    const QStringList headers{"Formula",     "Code",          "Category",   "Quantity",
                              "Unit",        "Material unit", "Labor unit", "Material total",
                              "Labor total", "Description",   "Comment",    "Total"};
    table.setHorizontalHeaderLabels(headers);
    budget_controller::_fill_sublayer_table(table, {});
    EXPECT_EQ(table.columnWidth(static_cast<int>(headers.indexOf("Description"))), 320);
    EXPECT_EQ(table.columnWidth(static_cast<int>(headers.indexOf("Total"))), 120);
    EXPECT_EQ(table.columnWidth(static_cast<int>(headers.indexOf("Category"))), 140);
    EXPECT_EQ(table.columnWidth(static_cast<int>(headers.indexOf("Formula"))), 200);
}

TEST_F(BudgetEditing, ATypedUnitPriceResumsAndIsUndoneOnTheTableKeys)
{
    const int floor = row_named("Floor");
    ASSERT_GE(floor, 0);
    ASSERT_EQ(cell(floor, BUDGET_QUANTITY_COL), "4,0");
    const QString before_total = total();

    // A comment first, then the price: one undo takes back the price alone.
    type(floor, BUDGET_USER_COMMENT_COL, QStringLiteral("check on site"));
    const int row = row_named("Floor");
    type(row, BUDGET_MATERIAL_UNIT_COL, QStringLiteral("12,5"));
    EXPECT_EQ(cell(row, BUDGET_MATERIAL_TOTAL_COL), "50,00");
    EXPECT_EQ(cell(row, BUDGET_LABOR_TOTAL_COL), "0,00");
    EXPECT_EQ(cell(row, BUDGET_TOTAL_COL), "50,00");
    EXPECT_EQ(total(), "50,00");
    const Json& entry = win->budget_section()._budget_overrides.at(0);
    EXPECT_EQ(entry.value("material_unit", 0.0), 12.5);
    EXPECT_TRUE(entry.value("manual_price", false));
    EXPECT_TRUE(entry.contains("_key_norm"));

    keys(QKeySequence(QStringLiteral("Ctrl+Z")));
    const int undone = row_named("Floor");
    EXPECT_EQ(cell(undone, BUDGET_TOTAL_COL), "0,00");
    EXPECT_EQ(total(), before_total);
    EXPECT_EQ(cell(undone, BUDGET_USER_COMMENT_COL), "check on site");

    keys(QKeySequence(QStringLiteral("Ctrl+Y")));
    EXPECT_EQ(cell(row_named("Floor"), BUDGET_TOTAL_COL), "50,00");
    EXPECT_EQ(total(), "50,00");

    // Another project opened: neither history may bring this project's rows or prices into it.
    ASSERT_FALSE(win->history_section()._budget_undo_stack.empty());
    const QString other = home.home_file(QStringLiteral("Other.morv"));
    {
        QStringList other_boxes;
        auto writer = kelvoran::testing::quiet_window(other_boxes);
        save_project_file(other, collect_project_snapshot(*writer));
        release_project_lock(*writer);
    }
    ASSERT_EQ(project_controller::open_project_file(*win, other).status, OpenStatus::Opened);
    EXPECT_TRUE(win->history_section()._budget_undo_stack.empty());
    EXPECT_TRUE(win->history_section()._budget_redo_stack.empty());
    release_project_lock(*win);
}

// A manual row is typed into as any other row: a text that is no number is refused with its
// message and leaves the row's figures and the total as they were; both separators read as a price
// list writes them; a negative figure stands; an emptied cell is 0.
TEST_F(BudgetEditing, AManualRowRefusesAnUnreadableNumberInEveryTypedCell)
{
    win->budget_section()._manual_budget_rows = JsonList{Json{{"code", "31"},
                                                              {"name", "Fence"},
                                                              {"quantity", 10},
                                                              {"unit", "m"},
                                                              {"material_unit", 2},
                                                              {"labor_unit", 1}}};
    rebuild();
    ASSERT_EQ(cell(row_named("Fence"), BUDGET_TOTAL_COL), "30,00");
    ASSERT_EQ(total(), "30,00");

    struct Place
    {
        int column;
        const char* key;
        const char* shown;
        const char* message;
    };
    struct Read
    {
        const char* typed;
        double value;
    };
    for (const Place& place : {Place{BUDGET_QUANTITY_COL, "quantity", "10,0", "Not a quantity: %1"},
                               Place{BUDGET_MATERIAL_UNIT_COL, "material_unit", "2,00", "Not a price: %1"},
                               Place{BUDGET_LABOR_UNIT_COL, "labor_unit", "1,00", "Not a price: %1"}}) {
        const double kept = win->budget_section()._manual_budget_rows[0].value(place.key, 0.0);
        for (const char* text : {"abc", "1e400", "NaN"}) {
            type(row_named("Fence"), place.column, QString::fromLatin1(text));
            EXPECT_EQ(win->lbl_status->text(),
                      QString::fromLatin1(place.message).arg(QString::fromLatin1(text)))
                << place.key << " " << text;
            EXPECT_EQ(cell(row_named("Fence"), place.column), place.shown) << place.key << " " << text;
            EXPECT_EQ(cell(row_named("Fence"), BUDGET_TOTAL_COL), "30,00") << place.key << " " << text;
            EXPECT_EQ(total(), "30,00") << place.key << " " << text;
            EXPECT_EQ(win->budget_section()._manual_budget_rows[0].value(place.key, 0.0), kept)
                << place.key << " " << text;
        }
        for (const Read& read :
             {Read{"1.234,5", 1234.5}, Read{"1,234.5", 1234.5}, Read{"-5", -5.0}, Read{"", 0.0}}) {
            type(row_named("Fence"), place.column, QString::fromLatin1(read.typed));
            const Json& stored = win->budget_section()._manual_budget_rows[0];
            EXPECT_EQ(stored.value(place.key, -1.0), read.value) << place.key << " " << read.typed;
            const double expected = stored.value("quantity", 0.0) *
                                    (stored.value("material_unit", 0.0) + stored.value("labor_unit", 0.0));
            EXPECT_EQ(total(), budget_money_text(expected)) << place.key << " " << read.typed;
            budget_controller::_budget_undo(*win);
        }
        EXPECT_EQ(total(), "30,00") << place.key << ": every accepted edit is undone again";
    }
}

TEST_F(BudgetEditing, ManualRowsArePatchedInModeManualAndAFormulaReadsAnotherRow)
{
    win->btn_auto_budget_toggle->click();
    ASSERT_EQ(win->performance_section()._auto_budget_refresh_mode, "manual");
    ASSERT_LT(row_coded("211"), 0);
    mark_table();

    next_code = QStringLiteral("211");
    next_description = QStringLiteral("Screed");
    header_menu(row_named("Floor"), "Insert manual row here");
    ASSERT_EQ(win->budget_section()._manual_budget_rows.size(), 1u);
    const QString code = json_to_qstring(win->budget_section()._manual_budget_rows[0]["code"]);
    EXPECT_EQ(code, "2110000001");
    const int group = row_coded("211");
    const int screed = row_coded(code);
    ASSERT_GE(group, 0);
    EXPECT_EQ(screed, group + 1);
    EXPECT_EQ(cell(group, BUDGET_DESCRIPTION_COL),
              _classification_label(budget_controller::_budget_code_lookup(*win), QStringLiteral("211")));
    EXPECT_FALSE(table().item(group, BUDGET_QUANTITY_COL)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(still_marked());

    type(screed, BUDGET_QUANTITY_COL, QStringLiteral("2"));
    type(screed, BUDGET_MATERIAL_UNIT_COL, QStringLiteral("10"));
    EXPECT_EQ(cell(screed, BUDGET_TOTAL_COL), "20,00");
    EXPECT_EQ(total(), "20,00");
    EXPECT_TRUE(still_marked());
    // A quantity that is no number is refused: the row keeps its 2 and its total.
    for (const char* text : {"abc", "1e400", "NaN"}) {
        type(screed, BUDGET_QUANTITY_COL, QString::fromLatin1(text));
        EXPECT_EQ(win->lbl_status->text(),
                  QStringLiteral("Not a quantity: %1").arg(QString::fromLatin1(text)));
        EXPECT_EQ(cell(screed, BUDGET_QUANTITY_COL), "2,0") << text;
        EXPECT_EQ(total(), "20,00") << text;
        EXPECT_EQ(win->budget_section()._manual_budget_rows[0].value("quantity", 0.0), 2.0) << text;
    }

    // A second row whose quantity is twice the first's.
    next_description = QStringLiteral("Primer");
    header_menu(screed, "Insert manual row here");
    ASSERT_EQ(win->budget_section()._manual_budget_rows.size(), 2u);
    const int primer = row_named("Primer");
    ASSERT_GE(primer, 0);
    type(primer, BUDGET_QUANTITY_COL, QStringLiteral("=qty(\"%1\")*2").arg(code));
    const Json& stored = win->budget_section()._manual_budget_rows[1];
    EXPECT_EQ(stored.value("quantity", 0.0), 4.0);
    EXPECT_EQ(stored.value("quantity_formula_error", std::string("?")), "");
    EXPECT_TRUE(win->session_section()._budget_dirty);

    // The same formula built by clicks: "=2*" typed, then a click on the first row's quantity.
    type(primer, BUDGET_QUANTITY_COL, QStringLiteral("=2*"));
    QTableWidgetItem* screed_quantity = table().item(row_coded(code), BUDGET_QUANTITY_COL);
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {},
                      table().visualItemRect(screed_quantity).center());
    EXPECT_EQ(cell(primer, BUDGET_QUANTITY_COL), QStringLiteral("=2*qty(\"%1\")").arg(code));
    EXPECT_EQ(json_to_qstring(win->budget_section()._manual_budget_rows[1]["quantity_formula"]),
              cell(primer, BUDGET_QUANTITY_COL));
    EXPECT_EQ(win->budget_section()._manual_budget_rows[1].value("quantity_formula_error", std::string("?")),
              "");
    // A click on a row without a code adds nothing.
    const QString built = cell(primer, BUDGET_QUANTITY_COL);
    budget_controller::_on_budget_cell_clicked_single(*win, table().rowCount() - 1, BUDGET_QUANTITY_COL);
    EXPECT_EQ(cell(primer, BUDGET_QUANTITY_COL), built);
    if (QWidget* editor = QApplication::focusWidget())
        QTest::keyClick(editor, Qt::Key_Escape);
    type(primer, BUDGET_QUANTITY_COL, QStringLiteral("=qty(\"%1\")*2").arg(code));

    // Deleting the first lowers the total by exactly its 20,00.
    header_menu(row_coded(code), "Delete manual row");
    EXPECT_EQ(win->budget_section()._manual_budget_rows.size(), 1u);
    EXPECT_LT(row_named("Screed"), 0);
    EXPECT_EQ(total(), "0,00");
    EXPECT_TRUE(still_marked());
    // The later row's marker still names it.
    EXPECT_EQ(_budget_manual_idx_for_table_row(*win, row_named("Primer")), 0);
}

TEST_F(BudgetEditing, APriceTypedAfterADeleteInModeOffLandsInItsRow)
{
    win->budget_section()._manual_budget_rows = JsonList{
        Json{{"code", "31"}, {"name", "Fence"}, {"quantity", 10}, {"unit", "m"}},
        Json{{"code", "32"}, {"name", "Gate"}, {"quantity", 2}, {"unit", "pcs"}},
    };
    rebuild();
    win->btn_auto_budget_toggle->click();
    win->btn_auto_budget_toggle->click();
    ASSERT_EQ(win->performance_section()._auto_budget_refresh_mode, "off");

    header_menu(row_named("Fence"), "Delete manual row");
    ASSERT_EQ(win->budget_section()._manual_budget_rows.size(), 1u);
    // Mode off: the table still shows the deleted row; a delete there again does nothing.
    ASSERT_GE(row_named("Fence"), 0);
    header_menu(row_named("Fence"), "Delete manual row");
    EXPECT_EQ(win->budget_section()._manual_budget_rows.size(), 1u);

    type(row_named("Gate"), BUDGET_MATERIAL_UNIT_COL, QStringLiteral("150"));
    const Json& gate = win->budget_section()._manual_budget_rows[0];
    EXPECT_EQ(json_to_qstring(gate["name"]), "Gate");
    EXPECT_EQ(gate.value("material_unit", 0.0), 150.0);
    EXPECT_EQ(gate.value("material", 0.0), 300.0);
}

TEST_F(BudgetEditing, AManualRowMarkedOnThePlanComesBackWithOneTakeOffUndo)
{
    win->budget_section()._manual_budget_rows = JsonList{
        Json{{"code", "31"}, {"name", "Bollard"}, {"quantity", 3}, {"unit", "pcs"}, {"material_unit", 40}}};
    rebuild();
    const std::size_t items_before = win->takeoff_section().items.size();
    header_menu(row_named("Bollard"), "Mark on plan");
    ASSERT_EQ(win->takeoff_section().items.size(), items_before + 1);
    EXPECT_TRUE(win->budget_section()._manual_budget_rows.empty());
    EXPECT_TRUE(win->history_section()._budget_undo_stack.empty())
        << "older budget snapshots still hold the row";
    const Item* marked = nullptr;
    for (const Item& item : win->takeoff_section().items) {
        if (item.name == QLatin1String("Bollard"))
            marked = &item;
    }
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->typ, "Count");
    EXPECT_TRUE(marked->use_fixed_quantity);
    EXPECT_EQ(marked->fixed_quantity, 3.0);
    EXPECT_EQ(marked->count_marker_icon, "diamond");
    EXPECT_TRUE(
        win->lbl_status->text().startsWith("Mark on plan: click where 'Bollard' belongs. Budget quantity 3"));
    ASSERT_EQ(win->mode, ToolMode::Count);

    // The marker placed with the Count tool.
    const std::size_t measurements_before = win->takeoff_section().measurements.size();
    win->tabs->setCurrentIndex(0);
    QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, win->view->mapFromScene(QPointF(200, 200)));
    ASSERT_EQ(win->takeoff_section().measurements.size(), measurements_before + 1);

    // Undo the marker, then the marking: item and row come back together, priced once.
    state_controller::action_undo(*win);
    EXPECT_EQ(win->takeoff_section().measurements.size(), measurements_before);
    state_controller::action_undo(*win);
    EXPECT_EQ(win->takeoff_section().items.size(), items_before);
    ASSERT_EQ(win->budget_section()._manual_budget_rows.size(), 1u);
    EXPECT_EQ(json_to_qstring(win->budget_section()._manual_budget_rows[0]["name"]), "Bollard");
}

TEST_F(BudgetEditing, BudgetEditsAreATakeOffStepOfTheirOwn)
{
    // A take-off step, then budget edits: the first of them opens a take-off step of its own.
    state_controller::push_undo(*win, QStringLiteral("Edit item"));
    const std::size_t steps = win->history_section()._undo_stack.size();
    type(row_named("Floor"), BUDGET_MATERIAL_UNIT_COL, QStringLiteral("3"));
    type(row_named("Floor"), BUDGET_LABOR_UNIT_COL, QStringLiteral("1"));
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(win->history_section()._undo_stack.back().fields.value("note", std::string()), "Budget edits");
    // A take-off undo takes the budget edits back as one step, not with the take-off step before.
    // (The take-off step holds the prices typed by code, not the overrides keyed by item index.)
    ASSERT_FALSE(win->budget_section()._budget_manual_units_by_code.empty());
    state_controller::action_undo(*win);
    EXPECT_TRUE(win->budget_section()._budget_manual_units_by_code.empty());
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    EXPECT_EQ(win->history_section()._undo_stack.back().fields.value("note", std::string()), "Edit item");
    state_controller::action_redo(*win);
    ASSERT_FALSE(win->budget_section()._budget_manual_units_by_code.empty());
    EXPECT_EQ(win->budget_section()._budget_manual_units_by_code.begin()->second.value("labor_unit", 0.0),
              1.0);
}

// Each kind of budget edit, typed as a user types it, one after another: the budget's undo walks
// back through every state the stores were in, and redo forward again, whichever stores each edit
// changed and whichever the snapshots share.
TEST_F(BudgetEditing, UndoAndRedoWalkThroughEveryKindOfEdit)
{
    std::vector<BudgetSection> states{win->budget_section()};
    std::vector<const char*> names{"the start"};
    const auto edit = [&](const char* name, const std::function<void()>& step) {
        step();
        rebuild();
        states.push_back(win->budget_section());
        names.push_back(name);
        EXPECT_NE(kelvoran::testing::differing_budget_stores(states[states.size() - 2], states.back()), "")
            << name << " changed nothing";
    };
    edit("a comment on an item row",
         [&] { type(row_named("Floor"), BUDGET_USER_COMMENT_COL, QStringLiteral("check on site")); });
    edit("a unit price on an item row",
         [&] { type(row_named("Floor"), BUDGET_MATERIAL_UNIT_COL, QStringLiteral("12,5")); });
    edit("a manual row inserted", [&] {
        next_code = QStringLiteral("211");
        next_description = QStringLiteral("Screed");
        header_menu(row_named("Floor"), "Insert manual row here");
    });
    edit("a manual row's quantity",
         [&] { type(row_named("Screed"), BUDGET_QUANTITY_COL, QStringLiteral("2")); });
    edit("a manual row's unit price",
         [&] { type(row_named("Screed"), BUDGET_LABOR_UNIT_COL, QStringLiteral("7")); });
    edit("a manual row's description",
         [&] { type(row_named("Screed"), BUDGET_DESCRIPTION_COL, QStringLiteral("Levelling screed")); });
    edit("a second unit price on the item row",
         [&] { type(row_named("Floor"), BUDGET_LABOR_UNIT_COL, QStringLiteral("3")); });
    edit("a typed price removed", [&] { type(row_named("Floor"), BUDGET_MATERIAL_UNIT_COL, QString()); });
    edit("a manual row deleted", [&] { header_menu(row_named("Levelling screed"), "Delete manual row"); });

    const auto expect_state = [&](std::size_t step) {
        EXPECT_EQ(kelvoran::testing::differing_budget_stores(win->budget_section(), states[step]), "")
            << "the state after " << names[step];
    };
    for (std::size_t step = states.size() - 1; step > 0; --step) {
        budget_controller::_budget_undo(*win);
        expect_state(step - 1);
    }
    for (std::size_t step = 1; step < states.size(); ++step) {
        budget_controller::_budget_redo(*win);
        expect_state(step);
    }
}

TEST_F(BudgetEditing, ADoubleClickedCodeIsCompletedAndTheBudgetGoesToItsOwnWindowAndBack)
{
    win->budget_section()._manual_budget_rows = JsonList{
        Json{{"code", "2110000003"}, {"name", "Screed"}, {"quantity", 1}, {"unit", "m2"}},
        Json{{"code", "31"}, {"name", "Gate"}, {"quantity", 2}, {"unit", "pcs"}},
    };
    rebuild();
    // The refresh closed the gap: the screed shows 2110000001. "211" chosen for the gate is
    // continued past the highest full code under it in the table.
    ASSERT_EQ(cell(row_named("Screed"), BUDGET_CODE_COL), "2110000001");
    next_code = QStringLiteral("211");
    const int gate = row_named("Gate");
    QTest::mouseDClick(table().viewport(), Qt::LeftButton, {},
                       table().visualItemRect(table().item(gate, BUDGET_CODE_COL)).center());
    EXPECT_EQ(json_to_qstring(win->budget_section()._manual_budget_rows[1]["code"]), "2110000002");
    for (const QLineEdit* editor : table().viewport()->findChildren<QLineEdit*>())
        EXPECT_FALSE(editor->isVisible()) << "no in-place editor on the code cell";

    const int budget_index = win->tabs->indexOf(win->tab_budget);
    win->tabs->setCurrentIndex(budget_index);
    win->_btn_detach_budget->click();
    ASSERT_NE(win->_floating_window, nullptr);
    EXPECT_EQ(win->tabs->indexOf(win->tab_budget), -1);
    EXPECT_EQ(win->_btn_detach_budget->text(), "Back to tab");
    // Closed by its title bar: the page comes back at its old place.
    win->_floating_window->close();
    EXPECT_EQ(win->_floating_window, nullptr);
    EXPECT_EQ(win->tabs->indexOf(win->tab_budget), budget_index);
    EXPECT_EQ(win->tabs->tabText(budget_index), "Budget");
    EXPECT_EQ(win->tabs->currentIndex(), budget_index);
    EXPECT_EQ(win->_btn_detach_budget->text(), "Open in new tab");
}

} // namespace
} // namespace kelvoran::ui
