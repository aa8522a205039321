// The Budget tab built on a bare main window: sub-tabs, toolbars, tables, shortcuts, the initial
// values it takes from the stored settings, its place among the main tabs, the sub-tab refresh rule
// and the performance toggle buttons.

#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/layout/layout_budget_tab.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace kelvoran::ui;
using kelvoran::ui::budget_tab::BudgetViewFlags;
using kelvoran::ui::budget_tab::StoredValues;
using kelvoran::ui::budget_tab::SubtabRefresh;

namespace {

// Fixture for the tests that need only the tab, without the application's window. Each test starts
// with a tab built from default stored values; a test that needs other values calls build again
// and must read its pointers from w after that call.
struct BudgetTab : ::testing::Test
{
    // Can run several times in one test. The page's widgets live under the window, so replacing
    // the window also ends the life of the widgets from the previous build, and pointers taken
    // from w earlier must not be used afterwards.
    void build(const StoredValues& values = {})
    {
        window = std::make_unique<QMainWindow>();
        // The builder keeps refresh buttons that it already finds in w. Without this reset, a
        // second build would pick up pointers to buttons that went away with the previous window.
        w = BudgetTabWidgets{};
        page = budget_tab::build_budget_tab_widgets(*window, w, values);
    }

    void SetUp() override { build(); }

    // Owns the widgets under test; w and page only point into it.
    std::unique_ptr<QMainWindow> window;
    BudgetTabWidgets w;
    QWidget* page = nullptr;
};

// A widget as the toolbar shows it: the text of a button, label or check box, the placeholder of a
// text field, or its kind.
QString shown(QWidget* widget)
{
    // QAbstractButton covers push buttons and check boxes alike, so "Top category" in the Planyard
    // bar reads the same as a button. Labels and text fields get a prefix, which keeps a label
    // from passing for a button with the same text.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return QStringLiteral("label:") + label->text();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return QStringLiteral("edit:") + edit->placeholderText();
    }
    if (qobject_cast<QComboBox*>(widget)) {
        return QStringLiteral("combo");
    }
    if (qobject_cast<QDoubleSpinBox*>(widget)) {
        return QStringLiteral("spin");
    }
    // A widget of another kind still takes its place in the list, so an unexpected one shows up in
    // the comparison rather than being dropped.
    return QStringLiteral("?");
}

// The widgets placed directly in a layout, in layout order. Spacers and nested layouts have no
// widget and are left out, so an index into the result is not a layout index: the stretch in the
// versions bar is missing here although the layout counts it.
std::vector<QWidget*> layout_widgets(QLayout* layout)
{
    std::vector<QWidget*> widgets;
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget()) {
            widgets.push_back(widget);
        }
    }
    return widgets;
}

// Keeps order and duplicates, so one comparison with a list of texts checks which widgets a row
// holds, their order and their number.
QStringList shown_all(const std::vector<QWidget*>& widgets)
{
    QStringList texts;
    for (QWidget* widget : widgets) {
        texts << shown(widget);
    }
    return texts;
}

// The toolbar at the top of a sub-tab page: a wrapped row (a widget holding a layout) or a plain
// box layout.
QLayout* toolbar_of(QWidget* subtab_page)
{
    // Needs a page whose layout has at least one item. It suits sub-tabs 0, 1, 2 and 5; pages 3
    // and 4 begin with a table and a splitter, and their test reads the page layout directly.
    QLayoutItem* first = subtab_page->layout()->itemAt(0);
    // A layout item answers either widget() or layout() and returns null for the other. A wrapped
    // row is found through its holder widget, a plain box layout through the item itself.
    if (first->widget()) {
        return first->widget()->layout();
    }
    return first->layout();
}

// Reads the header texts from left to right. Each column must have a header item, since the text
// is read through it without a check; a table without columns gives an empty list.
QStringList headers_of(QTableWidget* table)
{
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column) {
        headers << table->horizontalHeaderItem(column)->text();
    }
    return headers;
}

// Shared by the project and the phase budget table. The width checks address these columns by
// index from 0: 1 is "Description", 8 "Total", 9 "Gross / Net", 10 "Comment" and 11 "Price
// origin".
const QStringList budget_columns = {"Code",          "Description", "Quantity",       "Unit",
                                    "Material unit", "Labor unit",  "Material total", "Labor total",
                                    "Total",         "Gross / Net", "Comment",        "Price origin"};

} // namespace

// The other tests reach the pages by number, 0 for "Project budget" up to 5 for "Budget versions",
// so a change of order here means changing those indexes too.
TEST_F(BudgetTab, PageHoldsTheSixSubTabsInOrderWithProjectBudgetCurrent)
{
    ASSERT_EQ(page, w.tab_budget);
    // Fatal on null, because the lines below go through this pointer.
    ASSERT_NE(w.budget_tabs, nullptr);
    const QStringList expected = {"Project budget",    "Phase budget",    "Planyard export",
                                  "Project sublayers", "Phase sublayers", "Budget versions"};
    QStringList titles;
    for (int i = 0; i < w.budget_tabs->count(); ++i) {
        titles << w.budget_tabs->tabText(i);
    }
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(w.budget_tabs->currentIndex(), 0);
    EXPECT_EQ(w.tab_budget->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(w.tab_budget->layout()->itemAt(0)->widget(), w.budget_tabs);
}

// Positions in the row count the labels as well: "Auto comment" is at 6, so its text field is at
// 7.
TEST_F(BudgetTab, ProjectBudgetRowInOrderWithTooltipsAndNothingBoundYet)
{
    const auto row = layout_widgets(toolbar_of(w.budget_tabs->widget(0)));
    const QStringList expected = {"Auto budget ON",
                                  "Refresh budget",
                                  "Refresh from Unit Prices",
                                  "Refresh from all Unit Prices",
                                  "Save as pricebook",
                                  "Add manual row",
                                  "label:Auto comment",
                                  "edit:Example model source",
                                  "label:Auto price origin",
                                  "edit:Example price source",
                                  "Import budget...",
                                  "Undo",
                                  "Redo",
                                  "label:Code format",
                                  "combo",
                                  "Open in new tab",
                                  "Save version",
                                  "label:Search",
                                  "edit:Search budget..."};
    EXPECT_EQ(shown_all(row), expected);
    // Fatal, unlike the text comparison above it: the fixed indexes that follow, up to 18, would
    // read past the end of a shorter row.
    ASSERT_EQ(row.size(), static_cast<size_t>(expected.size()));
    EXPECT_EQ(row[0], w.btn_auto_budget_toggle);
    EXPECT_EQ(row[1], w.btn_refresh_budget);
    EXPECT_EQ(row[7], w.budget_auto_comment);
    EXPECT_EQ(row[9], w.budget_auto_price_origin);
    EXPECT_EQ(row[14], w.cb_sublayer_code_format);
    EXPECT_EQ(row[15], w._btn_detach_budget);
    EXPECT_EQ(row[16], w.btn_save_budget_version);
    EXPECT_EQ(row[18], w.budget_search);

    EXPECT_EQ(w.btn_auto_budget_toggle->toolTip(),
              "Cycle budget refresh mode: automatic, manual rows only, or off.");
    EXPECT_EQ(w.btn_refresh_budget->toolTip(), "Recalculate budget tables now");
    EXPECT_EQ(w.budget_auto_comment->toolTip(), "Default comment added to new manual budget rows.");
    EXPECT_EQ(w.budget_auto_price_origin->toolTip(), "Default price origin added to new manual budget rows.");
    EXPECT_EQ(w.cb_sublayer_code_format->toolTip(),
              "Choose how generated sub-layer budget codes are displayed.");
    // Equal minimum and maximum heights pin the button to 26 pixels.
    EXPECT_EQ(w.btn_auto_budget_toggle->minimumHeight(), 26);
    EXPECT_EQ(w.btn_auto_budget_toggle->maximumHeight(), 26);
    EXPECT_EQ(w.btn_refresh_budget->maximumHeight(), 26);
    EXPECT_FALSE(w.btn_auto_budget_toggle->isCheckable());
    EXPECT_GE(w.budget_auto_comment->minimumWidth(), 160);
    EXPECT_GE(w.budget_auto_price_origin->minimumWidth(), 150);

    // The mode button, "Refresh budget", "Undo", "Redo", "Add manual row", "Open in new tab", the
    // price-book buttons (found by their object names) and the search work; the other buttons of
    // the row wait for the budget operations.
    const QStringList named = {"btn_reset_budget_overrides", "btn_reset_budget_overrides_from_all_pricebooks",
                               "btn_save_budget_as_pricebook", "btn_import_budget_as_manual_rows"};
    // A button known by its object name must be enabled. A push button that is neither named nor
    // exempted below must be disabled, so a button added to this row either waits for its
    // operation or gets an entry here. Labels, text fields and the combo pass through unchecked.
    for (QWidget* widget : row) {
        if (named.contains(widget->objectName())) {
            EXPECT_TRUE(widget->isEnabled()) << shown(widget).toStdString();
            continue;
        }
        if (qobject_cast<QPushButton*>(widget) && widget != w.btn_auto_budget_toggle &&
            widget != w.btn_refresh_budget && widget != w.btn_budget_undo && widget != w.btn_budget_redo &&
            widget != w.btn_add_manual_budget_row && widget != w._btn_detach_budget &&
            widget != w.btn_save_budget_version) {
            EXPECT_FALSE(widget->isEnabled()) << shown(widget).toStdString();
        }
    }
    EXPECT_TRUE(w.btn_refresh_budget->isEnabled());
    EXPECT_TRUE(w.budget_search->isEnabled());
    // The combo is not a push button, so the loop above skips it and its state is checked on its
    // own.
    EXPECT_FALSE(w.cb_sublayer_code_format->isEnabled());
}

// The page layout holds the toolbar at 0 and the splitter at 1. The export button belongs to the
// splitter's left pane, below the phase list, and therefore does not appear in the toolbar's
// texts.
TEST_F(BudgetTab, PhaseBudgetRowAndSplitter)
{
    QWidget* phase_page = w.budget_tabs->widget(1);
    const auto row = layout_widgets(toolbar_of(phase_page));
    EXPECT_EQ(shown_all(row),
              QStringList({"Refresh phase budget", "label:Search", "edit:Search phase budget..."}));
    EXPECT_EQ(row.front(), w.btn_refresh_phase_budget);
    EXPECT_EQ(row.back(), w.phase_budget_table_search);
    EXPECT_EQ(w.btn_refresh_phase_budget->toolTip(),
              "Refresh the selected phase budget from the current project budget prices.");
    EXPECT_EQ(w.btn_export_phase_columns->text(), "Export phase columns");
    EXPECT_EQ(w.btn_export_phase_columns->toolTip(),
              "Export phase quantities and sums as columns in one Excel sheet.");
    EXPECT_EQ(w.phase_budget_search->placeholderText(), "Search phases...");

    auto* splitter = qobject_cast<QSplitter*>(phase_page->layout()->itemAt(1)->widget());
    // The cast gives null when the second item is not a splitter, and the next lines use it.
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_EQ(splitter->widget(1), w.table_phase_budget);
    // Compared by pointer, not by text, which proves that the members of w are the very widgets on
    // screen.
    const auto left = layout_widgets(splitter->widget(0)->layout());
    EXPECT_EQ(left, (std::vector<QWidget*>{w.phase_budget_search, w.phase_budget_list,
                                           w.btn_export_phase_columns}));
    EXPECT_EQ(w.phase_budget_list->count(), 0);
}

// Builds twice: first with an empty category code, then with a filled one.
TEST_F(BudgetTab, PlanyardToolbarTakesTheStoredSettings)
{
    StoredValues values;
    // The three percentages differ, so values swapped between the spin boxes would show. 12.25
    // needs both decimals, and 1000.0 sits on the upper limit: a spin box clamps to its current
    // range, so the range has to be wide enough before the value is set.
    values.planyard_budget_percent = 95.5;
    values.planyard_client_percent = 12.25;
    values.planyard_target_percent = 1000.0;
    values.planyard_root_enabled = true;
    values.planyard_root_code = "";
    values.planyard_root_name = "Works";
    // Replaces the tab from SetUp; the pointers read below belong to this second one.
    build(values);

    const auto bar = layout_widgets(toolbar_of(w.budget_tabs->widget(2)));
    EXPECT_EQ(shown_all(bar), QStringList({"Refresh", "Export Planyard Excel", "Top category", "edit:Code",
                                           "edit:Category name", "label:Budget", "spin", "label:Client",
                                           "spin", "label:Target", "spin"}));
    EXPECT_EQ(bar[0], w.btn_refresh_planyard_budget);
    EXPECT_EQ(bar[1], w.btn_export_planyard_budget);
    EXPECT_EQ(bar[6], w.spin_planyard_budget_percent);
    EXPECT_EQ(bar[8], w.spin_planyard_client_percent);
    EXPECT_EQ(bar[10], w.spin_planyard_target_percent);

    EXPECT_TRUE(w.chk_planyard_root_category->isChecked());
    EXPECT_EQ(w.edit_planyard_root_code->text(), "1"); // an empty stored code shows "1"
    EXPECT_EQ(w.edit_planyard_root_name->text(), "Works");
    EXPECT_LE(w.edit_planyard_root_code->maximumWidth(), 90);
    EXPECT_GE(w.edit_planyard_root_name->minimumWidth(), 180);
    // Each box must hold its own value but share the range, the two decimals and the suffix.
    for (auto [spin, value] :
         std::vector<std::pair<QDoubleSpinBox*, double>>{{w.spin_planyard_budget_percent, 95.5},
                                                         {w.spin_planyard_client_percent, 12.25},
                                                         {w.spin_planyard_target_percent, 1000.0}}) {
        EXPECT_DOUBLE_EQ(spin->value(), value);
        EXPECT_DOUBLE_EQ(spin->minimum(), 0.0);
        EXPECT_DOUBLE_EQ(spin->maximum(), 1000.0);
        EXPECT_EQ(spin->decimals(), 2);
        EXPECT_EQ(spin->suffix(), "%");
    }

    // A code that is not empty is shown as stored; the fallback to "1" applies to the empty one
    // alone.
    values.planyard_root_code = "7";
    build(values);
    EXPECT_EQ(w.edit_planyard_root_code->text(), "7");
}

// Uses the tab from SetUp, built from default StoredValues, so these are the values a user sees
// with no project data behind them.
TEST_F(BudgetTab, DefaultsShownBeforeAnyProjectIsOpened)
{
    EXPECT_DOUBLE_EQ(w.spin_planyard_budget_percent->value(), 100.0);
    EXPECT_DOUBLE_EQ(w.spin_planyard_client_percent->value(), 0.0);
    EXPECT_FALSE(w.chk_planyard_root_category->isChecked());
    EXPECT_EQ(w.edit_planyard_root_code->text(), "1");
    EXPECT_TRUE(w.budget_auto_comment->text().isEmpty());
    EXPECT_EQ(w.cb_sublayer_code_format->currentIndex(), 0);
    EXPECT_EQ(w.lbl_budget_version_summary->text(), "");
    for (QTableWidget* table :
         {w.table_budget, w.table_phase_budget, w.table_planyard_budget, w.table_project_sublayers,
          w.table_phase_sublayers, w.table_budget_versions}) {
        EXPECT_EQ(table->rowCount(), 0);
    }
    // The timer exists as soon as the tab is built but must not be running, and no edit may be
    // pending: building the tab must not look like a user's edit.
    ASSERT_NE(w._budget_edit_timer, nullptr);
    EXPECT_TRUE(w._budget_edit_timer->isSingleShot());
    EXPECT_FALSE(w._budget_edit_timer->isActive());
    EXPECT_FALSE(w._budget_pending_edit.has_value());
}

// The visible text of an entry is an example of the format, while the stored name sits in the item
// data. The examples join 117 and 1: "zeros7" pads the 1 to seven digits, giving 1170000001, and
// "hyphen3" pads it to three, giving 117-001.
TEST_F(BudgetTab, CodeFormatComboListsTheFormatsAndSelectsTheStoredOne)
{
    const QStringList examples = {"1170000001", "1171", "117-1", "117.1", "117/1", "117-001"};
    const QStringList names = {"zeros7", "append", "hyphen", "dot", "slash", "hyphen3"};
    // Fatal, so that the loop below does not ask for entries that are not there.
    ASSERT_EQ(w.cb_sublayer_code_format->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w.cb_sublayer_code_format->itemText(i), examples[i]);
        EXPECT_EQ(w.cb_sublayer_code_format->itemData(i).toString(), names[i]);
    }

    struct Case
    {
        QString stored;
        int index;
    };
    // Spaces around a stored name are ignored, so " dot " selects entry 3. Case matters: "Dot" is
    // unknown and falls back to entry 0, as the empty name does.
    for (const Case& c : std::vector<Case>{{"hyphen3", 5}, {" dot ", 3}, {"Dot", 0}, {"", 0}, {"slash", 4}}) {
        StoredValues values;
        values.sublayer_code_format = c.stored;
        // The stored format is applied during the build, so each case needs a fresh tab.
        build(values);
        EXPECT_EQ(w.cb_sublayer_code_format->currentIndex(), c.index) << c.stored.toStdString();
    }
}

// One row of expectations per table, checked by a common loop; what holds for a single table
// follows after the loop.
TEST_F(BudgetTab, TablesHaveTheirColumnsWidthsAndLooks)
{
    struct Case
    {
        const char* name;
        QTableWidget* table;
        QStringList headers;
        // Pairs of column index and width; columns not listed are not checked. The index counts,
        // not the header: in the project sublayers table 8 is "Total", while in the phase table
        // "Category" comes in at 1 and 8 is "Labor total".
        std::vector<std::pair<int, int>> widths;
        // Checked both ways: true expects all edit triggers, false expects none.
        bool editable;
        // Checked only when true; false leaves the selection behaviour open.
        bool select_rows;
        bool context_menu;
        // Smallest allowed section size in pixels; 0 means it is not checked.
        int min_section;
    };
    // Holds table pointers taken from w, so the tab must not be rebuilt while the cases are in
    // use. The Planyard headers repeat "Qty" and "Unit price" three times, before the budgeted,
    // client and target sums, so a header text does not identify a column there.
    const std::vector<Case> cases = {
        {"budget",
         w.table_budget,
         budget_columns,
         {{1, 480}, {8, 100}, {9, 220}, {10, 180}, {11, 180}},
         true,
         false,
         true,
         0},
        {"phase budget",
         w.table_phase_budget,
         budget_columns,
         {{1, 420}, {8, 100}, {9, 220}, {10, 180}, {11, 180}},
         false,
         true,
         false,
         0},
        {"planyard",
         w.table_planyard_budget,
         {"Kategooria", "Code", "Description", "Unit", "Qty", "Unit price", "Budgeted cost", "Qty",
          "Unit price", "Client budget", "Qty", "Unit price", "Target budget", "Comment"},
         {{0, 120}, {1, 150}, {2, 420}, {13, 220}},
         true,
         false,
         false,
         0},
        {"project sublayers",
         w.table_project_sublayers,
         {"Code", "Description", "Quantity", "Unit", "Material unit", "Labor unit", "Material total",
          "Labor total", "Total", "Comment", "Category", "Formula"},
         {{1, 320}, {8, 120}},
         false,
         true,
         true,
         50},
        {"phase sublayers",
         w.table_phase_sublayers,
         {"Code", "Category", "Description", "Quantity", "Unit", "Material unit", "Labor unit",
          "Material total", "Labor total", "Total", "Comment", "Formula"},
         {{1, 320}, {8, 120}},
         false,
         true,
         true,
         50},
        {"versions",
         w.table_budget_versions,
         {"Code", "Description", "Unit", "Qty A", "Qty B", "Qty diff", "Unit A", "Unit B", "Unit diff",
          "Total A", "Total B", "Total diff"},
         {{1, 480}},
         false,
         true,
         false,
         0},
    };
    for (const Case& c : cases) {
        // Adds the table's name to failures inside the loop, which otherwise would not tell which
        // case they come from.
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.table, nullptr);
        EXPECT_EQ(headers_of(c.table), c.headers);
        for (auto [column, width] : c.widths) {
            EXPECT_EQ(c.table->columnWidth(column), width) << "column " << column;
        }
        QHeaderView* header = c.table->horizontalHeader();
        EXPECT_FALSE(header->stretchLastSection());
        // The mode is asked column by column because Qt can set it for single sections; one fixed
        // or stretched column would stop the user from resizing it.
        for (int column = 0; column < c.table->columnCount(); ++column) {
            EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive) << "column " << column;
        }
        EXPECT_EQ(c.table->editTriggers(),
                  c.editable ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
        if (c.select_rows) {
            EXPECT_EQ(c.table->selectionBehavior(), QAbstractItemView::SelectRows);
        }
        // Compares two truth values, so a table that should have no menu of its own fails when it
        // has the custom policy.
        EXPECT_EQ(c.table->contextMenuPolicy() == Qt::CustomContextMenu, c.context_menu);
        EXPECT_TRUE(c.table->wordWrap());
        if (c.min_section > 0) {
            EXPECT_EQ(header->minimumSectionSize(), c.min_section);
        }
        EXPECT_EQ(c.table->rowCount(), 0);
    }
    // The row header is a separate widget with its own policy; the table's custom menu does not
    // cover it.
    EXPECT_EQ(w.table_budget->verticalHeader()->contextMenuPolicy(), Qt::CustomContextMenu);
    // Row heights are the user's too (asked of a row, since an empty table has no sections).
    w.table_budget_versions->setRowCount(1);
    EXPECT_EQ(w.table_budget_versions->verticalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_FALSE(w.table_budget_versions->alternatingRowColors());
    EXPECT_EQ(w.table_budget_versions->textElideMode(), Qt::ElideNone);
}

// Searches the whole window, not just the table, so a further shortcut on any other widget of the
// tab would fail as well.
TEST_F(BudgetTab, BudgetTableOwnsItsThreeUndoRedoShortcutsOnce)
{
    const auto shortcuts = window->findChildren<QShortcut*>();
    QStringList keys;
    for (QShortcut* shortcut : shortcuts) {
        keys << shortcut->key().toString();
        EXPECT_EQ(shortcut->parent(), w.table_budget);
        // The window context of a shortcut owned by the table: active only while the table is shown.
        EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
        EXPECT_TRUE(shortcut->isEnabled());
    }
    // Sorted so that the result does not depend on the order in which the shortcuts were created.
    // A key bound twice would appear twice and fail the comparison.
    keys.sort();
    EXPECT_EQ(keys, QStringList({"Ctrl+Shift+Z", "Ctrl+Y", "Ctrl+Z"}));
}

// These two pages have no toolbar: the project page holds just its table, and the phase page
// begins with the splitter.
TEST_F(BudgetTab, SubComponentPagesHoldTheirTablesAndLists)
{
    QWidget* project_page = w.budget_tabs->widget(3);
    EXPECT_EQ(project_page->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(layout_widgets(project_page->layout()), std::vector<QWidget*>{w.table_project_sublayers});

    QWidget* phase_page = w.budget_tabs->widget(4);
    auto* splitter = qobject_cast<QSplitter*>(phase_page->layout()->itemAt(0)->widget());
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->widget(1), w.table_phase_sublayers);
    EXPECT_EQ(layout_widgets(splitter->widget(0)->layout()),
              (std::vector<QWidget*>{w.phase_sublayer_search, w.phase_sublayer_list}));
    EXPECT_EQ(w.phase_sublayer_search->placeholderText(), "Search phases...");
}

TEST_F(BudgetTab, BudgetVersionsToolbarAndFilters)
{
    QWidget* versions_page = w.budget_tabs->widget(5);
    QLayout* bar = toolbar_of(versions_page);
    const auto widgets = layout_widgets(bar);
    // The closing "label:" is the summary, which has no text until there is something to sum up.
    EXPECT_EQ(shown_all(widgets),
              QStringList({"label:Compare A:", "combo", "label:Compare B:", "combo", "label:Show", "combo",
                           "Import comparison", "Export comparison", "Delete version", "label:Search",
                           "edit:Search comparison...", "label:"}));
    EXPECT_EQ(widgets[1], w.cbo_budget_version_a);
    EXPECT_EQ(widgets[3], w.cbo_budget_version_b);
    EXPECT_EQ(widgets[5], w.cbo_budget_version_filter);
    EXPECT_EQ(widgets[6], w.btn_import_budget_version_comparison);
    EXPECT_EQ(widgets[7], w.btn_export_budget_version_comparison);
    EXPECT_EQ(widgets[8], w.btn_delete_budget_version);
    EXPECT_EQ(widgets[10], w.budget_versions_search);
    // The summary sits at the right end, after the stretch.
    EXPECT_EQ(bar->itemAt(bar->count() - 1)->widget(), w.lbl_budget_version_summary);
    EXPECT_NE(bar->itemAt(bar->count() - 2)->spacerItem(), nullptr);

    // Shown text and the key kept in the item data; reading the data keeps a choice independent of
    // the wording on screen.
    const std::vector<std::pair<QString, QString>> filters = {{"All budget", "all"},
                                                              {"Changed rows", "changed"},
                                                              {"Unit price changes", "unit_price"},
                                                              {"Added rows", "added"},
                                                              {"Removed rows", "removed"}};
    // Must hold before the loop, which indexes filters by the combo's own count.
    ASSERT_EQ(w.cbo_budget_version_filter->count(), static_cast<int>(filters.size()));
    for (int i = 0; i < w.cbo_budget_version_filter->count(); ++i) {
        EXPECT_EQ(w.cbo_budget_version_filter->itemText(i), filters[i].first);
        EXPECT_EQ(w.cbo_budget_version_filter->itemData(i).toString(), filters[i].second);
    }
    EXPECT_EQ(w.cbo_budget_version_filter->currentText(), "All budget");
    EXPECT_EQ(w.cbo_budget_version_a->count(), 0);
    EXPECT_EQ(w.cbo_budget_version_b->count(), 0);
    EXPECT_TRUE(versions_page->styleSheet().contains("#2b3038"));
}

// Covers the order in which the two refresh buttons are made before the tab: the build must place
// the existing buttons instead of making new ones.
TEST(BudgetTabRefreshButtons, MadeOnceAndKeptWhenTheTabIsBuilt)
{
    QMainWindow window;
    BudgetTabWidgets w;
    budget_tab::create_budget_refresh_buttons(window, w);
    QPushButton* toggle = w.btn_auto_budget_toggle;
    QPushButton* refresh = w.btn_refresh_budget;
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Auto budget ON");
    EXPECT_EQ(refresh->text(), "Refresh budget");
    budget_tab::build_budget_tab_widgets(window, w, StoredValues{});
    EXPECT_EQ(w.btn_auto_budget_toggle, toggle);
    EXPECT_EQ(w.btn_refresh_budget, refresh);
    int toggles = 0;
    // Equal pointers in w would not reveal a second button left elsewhere in the window, so the
    // buttons are also counted by their text.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        toggles += button->text() == "Auto budget ON" ? 1 : 0;
    }
    EXPECT_EQ(toggles, 1);
}

// The tab goes to position 1, or to 0 when there are no tabs yet. With "Measure" and "Unit Prices"
// present it lands between them.
TEST(BudgetTabPlacement, SecondMainTabAndNeverTwice)
{
    struct Case
    {
        QStringList before;
        int index;
    };
    for (const Case& c : std::vector<Case>{{{}, 0}, {{"Measure"}, 1}, {{"Measure", "Unit Prices"}, 1}}) {
        QTabWidget tabs;
        for (const QString& title : c.before) {
            tabs.addTab(new QWidget, title);
        }
        // Made on the heap because the tab widget takes ownership of the pages inserted into it.
        auto* page = new QWidget;
        EXPECT_EQ(budget_tab::insert_budget_tab(tabs, *page), c.index);
        // Inserting the same page again gives the same position and adds nothing; the count below
        // is the number of earlier tabs plus one.
        EXPECT_EQ(budget_tab::insert_budget_tab(tabs, *page), c.index);
        EXPECT_EQ(tabs.count(), c.before.size() + 1);
        EXPECT_EQ(tabs.tabText(c.index), "Budget");
        EXPECT_EQ(tabs.widget(c.index), page);
    }
}

// The decision goes by the sub-tab's title, so these strings must match the tab texts. Unknown
// titles and "Project budget" refresh nothing, whatever the flags say.
TEST(BudgetSubtabRefresh, EachSubTabRefreshesOnlyWhatIsStale)
{
    struct Case
    {
        const char* title;
        BudgetViewFlags flags;
        SubtabRefresh expected;
    };
    // The flags stand in the order phase budget, project sublayers, phase sublayers. The Planyard
    // export and the versions refresh without regard to them, which is why the first appears with
    // both sets and the second with all of them clean.
    const BudgetViewFlags all_dirty{true, true, true};
    const BudgetViewFlags all_clean{false, false, false};
    const std::vector<Case> cases = {
        {"Project budget", all_dirty, SubtabRefresh::none},
        {"Phase budget", all_dirty, SubtabRefresh::phase_budget},
        // A clean phase budget refreshes nothing, even with the other views stale.
        {"Phase budget", {false, true, true}, SubtabRefresh::none},
        {"Project sublayers", {false, true, false}, SubtabRefresh::project_sublayers},
        {"Project sublayers", {true, false, true}, SubtabRefresh::none},
        {"Phase sublayers", {false, false, true}, SubtabRefresh::phase_sublayers},
        {"Phase sublayers", {true, true, false}, SubtabRefresh::none},
        {"Planyard export", all_clean, SubtabRefresh::planyard},
        {"Planyard export", all_dirty, SubtabRefresh::planyard},
        {"Budget versions", all_clean, SubtabRefresh::version_controls},
        {"Something else", all_dirty, SubtabRefresh::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(budget_tab::refresh_for_subtab(c.title, c.flags), c.expected) << c.title;
    }
}

// The cases run one after another on the same two buttons, so each one also proves that the texts
// and styles of the one before are replaced.
TEST(PerformanceToggleButtons, ShowTheSwitchAndTheRefreshMode)
{
    QPushButton autosave("Autosave ON");
    // Needed before setChecked, which has no effect on a button that is not checkable.
    autosave.setCheckable(true);
    autosave.setChecked(true);
    QPushButton budget("Auto budget ON");
    // Created after the initial setChecked, so that change is not counted.
    QSignalSpy toggled(&autosave, &QPushButton::toggled);

    struct Case
    {
        bool autosave_on;
        QString mode;
        bool dirty;
        QString autosave_text;
        QString budget_text;
        QString budget_style;
    };
    // The mode picks the word and the style, and the dirty flag only adds " *": mode "off" when
    // dirty gives "Auto budget OFF *" in the plain off style. The autosave column goes on, off,
    // off, on, on, so the checked state really changes twice while the spy must stay at 0.
    const std::vector<Case> cases = {
        {true, "auto", false, "Autosave ON", "Auto budget ON", budget_tab::performance_style_on()},
        {false, "manual", true, "Autosave OFF", "Auto budget MANUAL *",
         budget_tab::performance_style_manual()},
        {false, "off", false, "Autosave OFF", "Auto budget OFF", budget_tab::performance_style_off()},
        {true, "off", true, "Autosave ON", "Auto budget OFF *", budget_tab::performance_style_off()},
        {true, "auto", true, "Autosave ON", "Auto budget ON *", budget_tab::performance_style_on()},
    };
    for (const Case& c : cases) {
        budget_tab::apply_performance_toggle_buttons(&autosave, &budget, c.autosave_on, c.mode, c.dirty);
        EXPECT_EQ(autosave.isChecked(), c.autosave_on);
        EXPECT_EQ(autosave.text(), c.autosave_text);
        EXPECT_EQ(autosave.styleSheet(),
                  c.autosave_on ? budget_tab::performance_style_on() : budget_tab::performance_style_off());
        EXPECT_EQ(budget.text(), c.budget_text);
        EXPECT_EQ(budget.styleSheet(), c.budget_style);
    }
    // Showing the switch never flips it again through the button's own signal.
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_TRUE(budget_tab::performance_style_manual().contains("#f2a23a"));

    // A missing button is skipped.
    budget_tab::apply_performance_toggle_buttons(nullptr, &budget, true, "manual", false);
    // The star left by the last case is gone, since the text is built anew from the mode and the
    // flag.
    EXPECT_EQ(budget.text(), "Auto budget MANUAL");
    budget_tab::apply_performance_toggle_buttons(&autosave, nullptr, false, "auto", false);
    EXPECT_EQ(autosave.text(), "Autosave OFF");
}

// Compares the list of pending bindings with the operation names set as a property on the
// controls, in both directions.
TEST_F(BudgetTab, EveryWaitingControlIsDisabledAndListedWithItsOperation)
{
    // Rows bound to a control's own signal; the others are table, timer, list and sub-tab signals.
    const std::set<QString> control_signals = {"clicked",         "textChanged",  "toggled",
                                               "editingFinished", "valueChanged", "activated"};
    std::set<QString> listed;
    std::set<QString> listed_on_controls;
    for (const auto& binding : budget_tab::pending_bindings()) {
        listed.insert(QString::fromLatin1(binding.operation));
        const QString signal = QString::fromLatin1(binding.signal);
        // The prefix test accepts currentIndexChanged with anything after it, such as a parameter
        // list. The tab widget's currentChanged does not match and so counts as no control signal.
        if (control_signals.count(signal) || signal.startsWith("currentIndexChanged")) {
            listed_on_controls.insert(QString::fromLatin1(binding.operation));
        }
    }
    QList<QObject*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Collected as QObject because a QShortcut is not a widget; both kinds can carry the
        // property.
        controls << widget;
    }
    for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        controls << shortcut;
    }
    std::set<QString> marked;
    for (QObject* control : controls) {
        // An object without the property gives an invalid variant and therefore an empty string,
        // which means that it waits for nothing.
        const QString operation = control->property(panels::PENDING_OPERATION_PROPERTY).toString();
        if (operation.isEmpty()) {
            continue;
        }
        // A set, so several controls may wait for the same operation.
        marked.insert(operation);
        EXPECT_TRUE(listed.count(operation)) << operation.toStdString();
        if (auto* widget = qobject_cast<QWidget*>(control)) {
            EXPECT_FALSE(widget->isEnabled()) << operation.toStdString();
        } else {
            EXPECT_FALSE(qobject_cast<QShortcut*>(control)->isEnabled()) << operation.toStdString();
        }
    }
    // Fails when a listed control signal has no marked control, and also when a control is marked
    // with an operation listed only under a table, timer, list or sub-tab signal.
    EXPECT_EQ(marked, listed_on_controls);
    // Every push button of the tab but the ones that work already waits for an operation.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // The exemptions go by pointer where w has a member for the button and by object name
        // otherwise. A button that starts to work has to be added here when it loses its property.
        if (button == w.btn_auto_budget_toggle || button == w.btn_refresh_budget ||
            button == w.btn_budget_undo || button == w.btn_budget_redo ||
            button == w.btn_add_manual_budget_row || button == w._btn_detach_budget ||
            button == w.btn_save_budget_version || button == w.btn_import_budget_version_comparison ||
            button == w.btn_export_budget_version_comparison || button == w.btn_delete_budget_version ||
            button == w.btn_refresh_phase_budget || button == w.btn_refresh_planyard_budget ||
            button->objectName().startsWith(QLatin1String("btn_reset_budget_overrides")) ||
            button->objectName() == QLatin1String("btn_save_budget_as_pricebook") ||
            button->objectName() == QLatin1String("btn_import_budget_as_manual_rows"))
            continue;
        EXPECT_FALSE(button->property(panels::PENDING_OPERATION_PROPERTY).toString().isEmpty())
            << button->text().toStdString();
    }
}

TEST(BudgetDefaultTexts, FinishedEditStoresTheTrimmedTextOncePerEdit)
{
    QLineEdit field;
    // Disabled first, to show that binding is what enables the field.
    field.setEnabled(false);
    QStringList stored;
    // The callback collects each text in order, so an extra call for the same edit would make the
    // list too long.
    budget_tab::bind_default_text_field(field, [&stored](const QString& text) { stored << text; });
    EXPECT_TRUE(field.isEnabled());

    field.show();
    field.setFocus();
    QTest::keyClicks(&field, "  Model A  ");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(stored, QStringList({"Model A"}));
    EXPECT_EQ(field.text(), "  Model A  "); // the field keeps what was typed

    // Clearing from code does not finish an edit, so it adds no entry; only the key below does.
    field.clear();
    QTest::keyClicks(&field, "\tB ");
    QTest::keyClick(&field, Qt::Key_Enter);
    EXPECT_EQ(stored, QStringList({"Model A", "B"}));
}

// The steps build on each other: runs is never reset, so each comparison shows the totals so far.
TEST_F(BudgetTab, ShowingASubTabRunsItsRefreshAfterTheSwitch)
{
    std::map<QString, int> runs;
    // Makes a callback that counts its runs under the given name. The callbacks share the map by
    // reference, and a name that has not run has no entry, which is why the maps can be compared
    // whole.
    auto count = [&runs](const char* name) { return [&runs, name] { ++runs[name]; }; };
    // Filled by position, so the order must be that of the struct's fields; the names in the
    // expected maps reveal a swap.
    const budget_tab::SubtabRefreshers refreshers{count("phase_budget"), count("project_sublayers"),
                                                  count("phase_sublayers"), count("planyard"),
                                                  count("version_controls")};
    BudgetViewFlags flags{false, true, true};
    // The handler takes flags by reference, so the changes made to them further down count from
    // the next switch on.
    QObject::connect(w.budget_tabs, &QTabWidget::currentChanged, w.budget_tabs, [&](int index) {
        budget_tab::on_budget_subtab_changed(*w.budget_tabs, index, flags, refreshers);
    });

    w.budget_tabs->setCurrentIndex(2); // "Planyard export"
    EXPECT_TRUE(runs.empty());         // not during the switch itself
    // Runs the refresh that the switch has queued in the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, (std::map<QString, int>{{"planyard", 1}}));

    w.budget_tabs->setCurrentIndex(0); // "Project budget": nothing
    w.budget_tabs->setCurrentIndex(2); // every time
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, (std::map<QString, int>{{"planyard", 2}}));

    w.budget_tabs->setCurrentIndex(1); // "Phase budget", not dirty: nothing, no fall-through
    // Checked before events are processed, because the version controls do not wait like the
    // Planyard refresh does. The comparison afterwards shows that they are not run a second time.
    w.budget_tabs->setCurrentIndex(5); // "Budget versions": at once
    EXPECT_EQ(runs["version_controls"], 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, (std::map<QString, int>{{"planyard", 2}, {"version_controls", 1}}));

    // The project sublayers stay dirty from the start, so the next three switches meet a dirty, a
    // clean and a dirty view.
    flags.phase_budget_dirty = true;
    flags.phase_sublayers_dirty = false;
    // This sub-tab is left again before events are processed, and its refresh must still be
    // counted.
    w.budget_tabs->setCurrentIndex(1);
    w.budget_tabs->setCurrentIndex(4); // "Phase sublayers", clean
    w.budget_tabs->setCurrentIndex(3); // "Project sublayers", dirty
    QCoreApplication::processEvents();
    EXPECT_EQ(runs,
              (std::map<QString, int>{
                  {"planyard", 2}, {"version_controls", 1}, {"phase_budget", 1}, {"project_sublayers", 1}}));

    // A refresh whose operation is missing is skipped.
    w.budget_tabs->setCurrentIndex(0);
    // Called directly with empty callbacks. The result still names the refresh that the sub-tab
    // asks for, though nothing runs and the Planyard count stays at 2.
    EXPECT_EQ(budget_tab::on_budget_subtab_changed(*w.budget_tabs, 2, flags, {}), SubtabRefresh::planyard);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs["planyard"], 2);
}

// The tab as the window's construction builds it.
class BudgetTabInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window builds its tabs in its constructor, so the tests need no separate build call.
        win = std::make_unique<KelvoranQt>();
        // Nothing of the user's may be written: the autosave only counts its runs.
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosave_runs; };
    }

    // Declared before win on purpose: members are created in order and destroyed in reverse, so it
    // is in place before the window is made and outlasts it.
    kelvoran::testing::TempHome home;
    std::unique_ptr<KelvoranQt> win;
    int autosave_runs = 0;
};

TEST_F(BudgetTabInWindow, IsTheSecondMainTabOnce)
{
    ASSERT_NE(win->tabs, nullptr);
    ASSERT_NE(win->tab_budget, nullptr);
    EXPECT_EQ(win->tabs->indexOf(win->tab_budget), 1);
    EXPECT_EQ(win->tabs->tabText(1), "Budget");
    // indexOf stops at the first match, so the loop counts whether the page turns up again.
    int pages = 0;
    for (int i = 0; i < win->tabs->count(); ++i) {
        pages += win->tabs->widget(i) == win->tab_budget ? 1 : 0;
    }
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(win->budget_tabs->currentIndex(), 0);
    // Built from the window's stored values.
    EXPECT_EQ(win->cb_sublayer_code_format->currentData().toString(),
              win->standard_section().sublayer_code_format);
    // Compared with the section's own value, so a changed default does not break the test. The
    // equality needs a stored code that is not empty, since an empty one is shown as "1".
    EXPECT_EQ(win->edit_planyard_root_code->text(), win->budget_section()._planyard_root_code);
    EXPECT_DOUBLE_EQ(win->spin_planyard_budget_percent->value(),
                     win->budget_section()._planyard_budget_percent);
}

TEST_F(BudgetTabInWindow, FinishedDefaultTextIsStoredTrimmedAndRequestsAnAutosave)
{
    // A clean start is required; otherwise the flag checked after the edit would prove nothing.
    ASSERT_FALSE(win->session_section()._has_unsaved_changes);
    ASSERT_TRUE(win->budget_auto_comment->isEnabled());
    QTest::keyClicks(win->budget_auto_comment, "  From model A ");
    QTest::keyClick(win->budget_auto_comment, Qt::Key_Return);
    EXPECT_EQ(win->budget_section()._budget_auto_comment, "From model A");
    EXPECT_TRUE(win->session_section()._has_unsaved_changes);
    // The edit starts the autosave timer but does not save by itself.
    EXPECT_TRUE(win->_autosave_timer->isActive());

    QTest::keyClicks(win->budget_auto_price_origin, " Supplier list 2026\t");
    QTest::keyClick(win->budget_auto_price_origin, Qt::Key_Return);
    EXPECT_EQ(win->budget_section()._budget_auto_price_origin, "Supplier list 2026");
    // Finishing the second field must leave the value of the first alone.
    EXPECT_EQ(win->budget_section()._budget_auto_comment, "From model A");
    EXPECT_EQ(autosave_runs, 0); // a request waits for its timer
}

// When two enabled shortcuts in one window match the same key, Qt reports it as ambiguous instead
// of activating either normally. The keys are therefore counted over the shortcuts and the actions
// together.
TEST_F(BudgetTabInWindow, UndoRedoKeysAreBoundOnceAndApartFromTheWindowsKeys)
{
    std::map<QString, int> bindings;
    for (QShortcut* shortcut : win->findChildren<QShortcut*>()) {
        ++bindings[shortcut->key().toString()];
    }
    for (QAction* action : win->findChildren<QAction*>()) {
        // An action can carry several key sequences, and each one counts as a binding.
        for (const QKeySequence& key : action->shortcuts()) {
            ++bindings[key.toString()];
        }
    }
    for (const char* key : {"Ctrl+Z", "Ctrl+Y", "Ctrl+Shift+Z"}) {
        // A key nobody bound is created with 0 by this lookup, so an absent binding fails just
        // like a double one.
        EXPECT_EQ(bindings[key], 1) << key;
    }
    for (QShortcut* shortcut : win->table_budget->findChildren<QShortcut*>()) {
        const QString key = shortcut->key().toString();
        EXPECT_NE(key, "Ctrl+S");
        EXPECT_NE(key, "Ctrl+Shift+S");
        EXPECT_NE(key, "F11");
    }
}

TEST_F(BudgetTab, UndoKeyActsOnlyWhileTheBudgetTableIsShown)
{
    // The main tabs around the page; the shortcuts are switched on here as their operation would.
    auto* tabs = new QTabWidget;
    // Gives the tabs to the window. The page moves into them next and takes its table and
    // shortcuts along, so the shortcuts now depend on two levels of tabs.
    window->setCentralWidget(tabs);
    tabs->addTab(new QWidget, "Measure");
    budget_tab::insert_budget_tab(*tabs, *page);
    QShortcut* undo = nullptr;
    for (QShortcut* shortcut : w.table_budget->findChildren<QShortcut*>()) {
        shortcut->setEnabled(true);
        // Looked up by key because w has no member for the shortcut.
        if (shortcut->key() == QKeySequence("Ctrl+Z")) {
            undo = shortcut;
        }
    }
    ASSERT_NE(undo, nullptr);
    QSignalSpy activated(undo, &QShortcut::activated);
    window->show();
    window->activateWindow();
    // Window shortcuts react only in an active window, so without this wait the first key press
    // could come too early.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    tabs->setCurrentIndex(1);
    // Sent to the window and not to the table: the table has to be visible but need not have the
    // focus. Sub-tab 0 with the budget table is still current here.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(activated.count(), 1);

    tabs->setCurrentIndex(0); // another main tab
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    // Back on the Budget tab first, so that in the last press only the other sub-tab hides the
    // table.
    tabs->setCurrentIndex(1);
    w.budget_tabs->setCurrentIndex(2); // another sub-tab
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    // Still 1 after two more presses, so neither of them reached the shortcut.
    EXPECT_EQ(activated.count(), 1);
}
