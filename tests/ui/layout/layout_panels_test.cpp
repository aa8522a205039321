// The side panels, main tabs and status bar built onto a plain main window: tab order and titles,
// the panels' texts and menus, the sub-component and earthwork tables, the status bar, the
// workspace switch carrying the plan's zoom and scroll across, and the controls still waiting for
// their operations.

#include "kelvoran/ui/layout/layout_panels.h"

#include "kelvoran/base/config.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <vector>

using kelvoran::ui::PanelWidgets;
namespace panels = kelvoran::ui::panels;

namespace {

// Titles are read by index, so comparing the result with a string list checks order, number and
// wording of the tabs in one go.
QStringList tab_titles(const QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

// Menu entries as texts: "---" for a separator, "Name >" for a submenu.
QStringList menu_entries(const QMenu* menu)
{
    QStringList entries;
    for (QAction* action : menu->actions()) {
        // A separator is a QAction too, so it is tested before the others. Submenus come before
        // plain entries, as an action that opens a menu would otherwise look like a command in the
        // list.
        if (action->isSeparator())
            entries << QStringLiteral("---");
        else if (action->menu())
            entries << action->text() + QStringLiteral(" >");
        else
            entries << action->text();
    }
    return entries;
}

// Looks through the direct entries of one menu and matches the bare title, without the " >" that
// menu_entries adds. A plain action with the same text is passed over, and null comes back when
// nothing matches. For a deeper level, call it again on the menu it returned.
QMenu* submenu(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// Every column must have had its header item set: QTableWidget returns null for a column without
// one, and the text is read straight from that item.
QStringList header_texts(const QTableWidget* table)
{
    QStringList texts;
    for (int i = 0; i < table->columnCount(); ++i)
        texts << table->horizontalHeaderItem(i)->text();
    return texts;
}

// The widgets of the row a widget sits in, in layout order.
QList<QWidget*> row_of(const QWidget* member)
{
    QList<QWidget*> row;
    // The member has to sit directly in the parent's own layout, not in a layout nested inside it.
    // A spacer or nested layout in the row gives a null entry, so it still counts towards the
    // row's size.
    QLayout* layout = member->parentWidget()->layout();
    for (int i = 0; i < layout->count(); ++i)
        row << layout->itemAt(i)->widget();
    return row;
}

// findChildren goes through all levels below root and finds hidden buttons as well. The first
// button with exactly this text wins; null means there is none.
QPushButton* button_with_text(const QWidget* root, const QString& text)
{
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The scene point at the top-left corner of a plan view. The two workspaces' side panels differ in
// width, so their plan views do too: what carries over is the zoom and this corner.
QPointF shown_corner(const QGraphicsView* view)
{
    // mapToScene takes viewport coordinates, so (0, 0) is the first visible pixel whatever the
    // zoom and scroll are.
    return view->mapToScene(QPoint(0, 0));
}

// Scroll bars hold whole pixels, so a corner carried from one view to another can be off by a
// fraction of a scene unit. One pixel is 0.4 units at zoom 2.5 and 0.8 at zoom 1.25, the two zooms
// used here, and both stay below the tolerance of 1.0.
void expect_point_near(const QPointF& actual, const QPointF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1.0);
    EXPECT_NEAR(actual.y(), expected.y(), 1.0);
}

// A main window with the panels built onto it, the top bar's containers stood in for by plain widgets.
class PanelLayout : public ::testing::Test
{
protected:
    // Without a budget page the pointer stays null while the panels are built, which gives the
    // layout that a later Budget tab is inserted into.
    explicit PanelLayout(bool with_budget_page = true)
    {
        window = std::make_unique<QMainWindow>();
        top_bar = new QWidget(window.get());
        tool_rows = new QWidget(window.get());
        if (with_budget_page)
            budget_page = new QWidget(window.get());
        // The three widgets are children of tool_rows, but the tests ask each of them for its own
        // hidden state, which the main tab handler changes.
        for (int i = 0; i < 3; ++i)
            action_bar << new QWidget(tool_rows);
        // budget_page, budget_dirty, action_bar and references_page are handed over by address. A
        // test can therefore change them after build() and the finished panels see the new value,
        // as the References test does with a page created later. The fixture has to outlive the
        // panels' use of these links.
        panels::LayoutLinks links;
        links.top_bar = top_bar;
        links.tool_rows = tool_rows;
        links.budget_page = &budget_page;
        links.budget_dirty = &budget_dirty;
        // Counts the calls instead of building anything, and leaves budget_dirty as it is.
        links.build_budget_out_of_date = [this] { ++forced_budget_refreshes; };
        // Two entries with known texts, so that the menu test can tell that the Labels submenu was
        // filled through this hook.
        links.add_label_menu_entries = [](QMenu* menu) {
            menu->addAction(QStringLiteral("All labels"));
            menu->addAction(QStringLiteral("Hide height marks"));
        };
        links.measure_action_bar_widgets = &action_bar;
        links.references_page = &references_page;
        panels::build(*window, w, links);
    }

    // Owns the widgets behind the raw pointers below through Qt's parent chain. It is declared
    // first and so destroyed last, after the lists that point into it.
    std::unique_ptr<QMainWindow> window;
    PanelWidgets w;
    QWidget* top_bar = nullptr;
    QWidget* tool_rows = nullptr;
    QWidget* budget_page = nullptr;
    QList<QWidget*> action_bar;
    // Null until a test creates the page; the builder got the address of this pointer, not its
    // value.
    QWidget* references_page = nullptr;
    bool budget_dirty = false;
    int forced_budget_refreshes = 0;
};

// TEST_F constructs its fixture without arguments, so the variant without a budget page needs a
// class of its own to pass false.
class PanelLayoutWithoutBudget : public PanelLayout
{
protected:
    PanelLayoutWithoutBudget()
        : PanelLayout(false)
    {
    }
};

TEST_F(PanelLayout, MainTabsFollowTheirOrderWithTheBudgetPageSecond)
{
    // The quote_tab flag ships on.
    EXPECT_EQ(tab_titles(w.tabs),
              (QStringList{"Measure", "Budget", "Unit Prices", "Takeoff Types", "Quote"}));
    // Titles alone would not show two pages swapped under the right names, so the page widgets are
    // compared by position as well.
    const std::vector<QWidget*> pages = {w.tab_measure, budget_page, w.tab_prices, w.tab_constructions,
                                         w.tab_quote};
    for (int i = 0; i < int(pages.size()); ++i)
        EXPECT_EQ(w.tabs->widget(i), pages[size_t(i)]) << i;
    EXPECT_EQ(w.tabs->currentWidget(), w.tab_measure);

    EXPECT_EQ(tab_titles(w.measure_workspace_tabs), (QStringList{"Measurements", "Earthworks"}));
    EXPECT_EQ(w.measure_workspace_tabs->widget(1), w.tab_earthworks);
    EXPECT_EQ(w.measure_workspace_tabs->currentIndex(), 0);

    // The tool rows head the Measure tab, the workspaces fill the rest of it.
    QLayout* measure = w.tab_measure->layout();
    // ASSERT rather than EXPECT, because the next lines dereference items 0 and 1 and would crash
    // on a shorter layout. The same goes for the root layout below.
    ASSERT_EQ(measure->count(), 2);
    EXPECT_EQ(measure->itemAt(0)->widget(), tool_rows);
    EXPECT_EQ(measure->itemAt(1)->widget(), w.measure_workspace_tabs);

    // The root holds the top bar above the tabs and is the central widget.
    QLayout* root = window->centralWidget()->layout();
    ASSERT_EQ(root->count(), 2);
    EXPECT_EQ(root->itemAt(0)->widget(), top_bar);
    EXPECT_EQ(root->itemAt(1)->widget(), w.tabs);

    // The Takeoff Types content sits scrolled inside its page, ready for its builder's layout.
    EXPECT_EQ(w.tab_constructions_scroll->widget(), w.tab_constructions_content);
    // With a resizable widget the scroll area stretches the content to its own width instead of
    // leaving it at its size hint.
    EXPECT_TRUE(w.tab_constructions_scroll->widgetResizable());
    ASSERT_NE(w.tab_constructions_content->layout(), nullptr);
    EXPECT_EQ(w.tab_constructions_content->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    ASSERT_NE(w.tab_prices->layout(), nullptr);
    EXPECT_EQ(w.tab_prices->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
}

TEST_F(PanelLayoutWithoutBudget, BudgetPageBuiltLaterGoesInSecondWithoutRunningTheTabHandler)
{
    EXPECT_EQ(tab_titles(w.tabs), (QStringList{"Measure", "Unit Prices", "Takeoff Types", "Quote"}));
    // The handler hides the action widgets on any page but Measure; inserting must not run it.
    auto* page = new QWidget;
    // The tab goes in behind the current one at index 0, so the current index does not shift.
    // insertTab also takes ownership of the page, which was created without a parent.
    w.tabs->insertTab(panels::BUDGET_TAB_INDEX, page, panels::budget_tab_title());
    EXPECT_EQ(tab_titles(w.tabs),
              (QStringList{"Measure", "Budget", "Unit Prices", "Takeoff Types", "Quote"}));
    EXPECT_EQ(w.tabs->currentWidget(), w.tab_measure);
    // isHidden reports the widget's own state. isVisible would be false for all of them here,
    // since this test never shows the window.
    for (QWidget* widget : action_bar)
        EXPECT_FALSE(widget->isHidden());
}

TEST_F(PanelLayout, UsedItemsRowHoldsItsButtonsInOrderWithTheirTexts)
{
    const QList<QPushButton*> expected = {
        w.btn_edit,          w.btn_delete_item,        w.btn_item_tool,
        w.btn_item_add_menu, w.btn_item_organize_menu, w.btn_measure_references,
        w.btn_use_reference, w.btn_linked_items,       w.btn_refresh_finish_snapshots,
        w.btn_item_view_menu};
    const QList<QWidget*> row = row_of(w.btn_edit);
    // row_of counts spacers too, so equal sizes mean that the row holds these ten buttons and
    // nothing else. The check also keeps the index into expected within its range.
    ASSERT_EQ(row.size(), expected.size());
    for (int i = 0; i < row.size(); ++i)
        EXPECT_EQ(row[i], expected[i]) << i;

    // An empty text or tooltip is an expectation as well: the button must have none.
    struct Case
    {
        QPushButton* button;
        const char* text;
        const char* tooltip;
    };
    const std::vector<Case> cases = {
        {w.btn_edit, "Edit Selected", ""},
        {w.btn_delete_item, "Delete", ""},
        {w.btn_item_tool, "Item tool", "Open selected item in Takeoff Types"},
        {w.btn_item_add_menu, "Add",
         "Add sublayers, create a new item from a template, or apply a template to the selected item"},
        {w.btn_item_organize_menu, "Organize", "Move, group and ungroup used items"},
        {w.btn_measure_references, "References", "Open saved reference objects"},
        {w.btn_use_reference, "Use reference", "Draw a target area and apply the selected reference object"},
        {w.btn_linked_items, "Linked items", ""},
        {w.btn_refresh_finish_snapshots, "", "Refresh finish layer opening snapshots"},
        {w.btn_item_view_menu, "View", "Control item focus, labels and linked information"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.button->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.button->toolTip(), QString::fromUtf8(c.tooltip)) << c.text;
    }
    // This button has no text, so the icon is all it shows. Equal minimum and maximum sizes fix it
    // at 28 by 28 whatever the row would give it.
    EXPECT_FALSE(w.btn_refresh_finish_snapshots->icon().isNull());
    EXPECT_EQ(w.btn_refresh_finish_snapshots->minimumSize(), QSize(28, 28));
    EXPECT_EQ(w.btn_refresh_finish_snapshots->maximumSize(), QSize(28, 28));

    // The highlight and isolate switches exist, checkable, but are never shown.
    for (QPushButton* button : {w.btn_item_highlight, w.btn_item_isolate}) {
        EXPECT_TRUE(button->isCheckable());
        // Their parent is the window and not the group with the button row, so they do not count
        // in the row checked above.
        EXPECT_EQ(button->parentWidget(), window.get());
        EXPECT_TRUE(button->isHidden());
    }
    EXPECT_EQ(w.btn_item_highlight->text(), QStringLiteral("Highlight"));
    EXPECT_EQ(w.btn_item_isolate->text(), QStringLiteral("Isolate"));

    EXPECT_TRUE(w.items_list->isHeaderHidden());
    EXPECT_EQ(w.items_list->indentation(), 16);
    EXPECT_EQ(w.items_list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // InternalMove accepts drops from the list itself only, and the move action shifts the dragged
    // entries instead of copying them.
    EXPECT_EQ(w.items_list->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_EQ(w.items_list->defaultDropAction(), Qt::MoveAction);
    EXPECT_EQ(w.items_list->iconSize(), QSize(18, 18));
}

TEST_F(PanelLayout, UsedItemsMenusListTheirEntriesInOrder)
{
    // Separators are compared along with the entries, so the grouping of a menu is fixed here as
    // much as its wording.
    EXPECT_EQ(menu_entries(w.btn_item_add_menu->menu()),
              (QStringList{"Add sublayers", "Add sublayers from template", "New item from template",
                           "Apply template to selected item"}));
    EXPECT_EQ(menu_entries(w.btn_item_organize_menu->menu()),
              (QStringList{"Move all measurements to item", "Remove items without measurements", "---",
                           "New group", "Ungroup"}));
    // The button's menu always offers the footprint debug view ...
    EXPECT_EQ(
        menu_entries(w.btn_linked_items->menu()),
        (QStringList{"Linked openings", "Relink openings", "Refresh finish snapshots", "Footprint debug"}));

    // The Labels and Linked submenus show up in this list by title alone; their contents are
    // compared separately further down.
    QMenu* view = w.btn_item_view_menu->menu();
    EXPECT_EQ(
        menu_entries(view),
        (QStringList{"Highlight selected item", "Isolate selected item", "---", "Hide selected item(s)",
                     "Show selected item(s)", "Hide all items", "Show all items", "---",
                     "Check finish overlaps", "---", "Clear highlight/isolate", "Labels >", "Linked >"}));
    // ... the View menu's copy only with the footprint_debug flag, which ships off.
    EXPECT_EQ(menu_entries(submenu(view, QStringLiteral("Linked"))),
              (QStringList{"Linked openings", "Relink openings", "Refresh finish snapshots"}));
    // The Labels submenu is filled by the labels menu's own builder.
    EXPECT_EQ(menu_entries(submenu(view, QStringLiteral("Labels"))),
              (QStringList{"All labels", "Hide height marks"}));
}

TEST_F(PanelLayout, SublayerTableAndItsButtons)
{
    EXPECT_EQ(header_texts(w.page_table),
              (QStringList{"Code", "Layer", "Calculation", "Footprint", "Budget group"}));
    EXPECT_EQ(w.page_table->editTriggers(), QAbstractItemView::AllEditTriggers);
    EXPECT_EQ(w.page_table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(w.page_table->dragDropMode(), QAbstractItemView::NoDragDrop);
    EXPECT_FALSE(w.page_table->showDropIndicator());
    EXPECT_EQ(w.page_table->contextMenuPolicy(), Qt::CustomContextMenu);
    // Right after the build no sublayer edit may be waiting: the timer is set up to fire once per
    // start but is not running, the pending edit is empty and the sublayers are not paused.
    EXPECT_TRUE(w._sublayer_edit_timer->isSingleShot());
    EXPECT_FALSE(w._sublayer_edit_timer->isActive());
    EXPECT_FALSE(w._sublayer_pending_edit.has_value());
    EXPECT_FALSE(w._pause_sublayers);

    const QList<QWidget*> row = row_of(w.btn_add_sublayer);
    const QStringList texts = {"Add row", "Delete row", "Edit sub", "Sublayer templates", "More", "Move"};
    ASSERT_EQ(row.size(), texts.size());
    for (int i = 0; i < row.size(); ++i)
        EXPECT_EQ(qobject_cast<QPushButton*>(row[i])->text(), texts[i]);
    EXPECT_EQ(row[0], w.btn_add_sublayer);
    EXPECT_EQ(row[5], w.btn_sub_move);
    EXPECT_EQ(w.btn_sub_more->toolTip(), QStringLiteral("More sublayer actions"));
    EXPECT_EQ(w.btn_sub_move->toolTip(), QStringLiteral("Move selected sublayer row"));

    // The same two entries are expected in the button's own menu and in the submenu under More.
    // Comparing both with one list keeps the two places alike.
    const QStringList template_entries = {"Save selected item as template", "Add sublayers from template"};
    EXPECT_EQ(menu_entries(w.btn_template->menu()), template_entries);
    QMenu* more = w.btn_sub_more->menu();
    EXPECT_EQ(menu_entries(more),
              (QStringList{"Add from pricebook", "Join/Explode >", "Sublayer templates >"}));
    EXPECT_EQ(menu_entries(submenu(more, QStringLiteral("Join/Explode"))),
              (QStringList{"Join sublayers", "Separate sublayers"}));
    EXPECT_EQ(menu_entries(submenu(more, QStringLiteral("Sublayer templates"))), template_entries);
    EXPECT_EQ(menu_entries(w.btn_sub_move->menu()), (QStringList{"Move row up", "Move row down"}));

    // The two groups of the left panel share one bordered look with the title in the frame.
    auto* group = qobject_cast<QGroupBox*>(w.page_table->parentWidget());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Selected item sub-layers"));
    EXPECT_TRUE(group->styleSheet().contains(QStringLiteral("border: 1px solid #1e1f25")));
    auto* used = qobject_cast<QGroupBox*>(w.items_list->parentWidget());
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->title(), QStringLiteral("Used Items"));
    // The border was checked on one group; comparing the whole style sheets extends that to the
    // other and to the rest of the look.
    EXPECT_EQ(used->styleSheet(), group->styleSheet());

    // The project summary is built for the summary refresh but kept out of sight.
    EXPECT_EQ(w.gb_project_summary->title(), QStringLiteral("Project Summary"));
    EXPECT_EQ(w.gb_project_summary->parentWidget(), window.get());
    EXPECT_TRUE(w.gb_project_summary->isHidden());
    EXPECT_EQ(header_texts(w.project_table), (QStringList{"Name", "Cost"}));
    EXPECT_EQ(w.project_table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The total starts out blank, not as a formatted zero.
    EXPECT_TRUE(w.lbl_project_total->text().isEmpty());
}

TEST_F(PanelLayout, EarthworksPanelFormTablesAndButtons)
{
    // The form is hidden but fully built, so its labels, ranges and choices can be checked without
    // showing it.
    EXPECT_TRUE(w.earthwork_input_fields->isHidden());
    auto* form = qobject_cast<QFormLayout*>(w.earthwork_input_fields->layout());
    ASSERT_NE(form, nullptr);
    QStringList labels;
    for (int row = 0; row < form->rowCount(); ++row) {
        // A row without a label has no item in the label role, and itemAt returns null for it. It
        // is kept as an empty string so that the list still has one entry per row: nine rows, the
        // last one unlabelled.
        QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
        labels << (label ? qobject_cast<QLabel*>(label->widget())->text() : QString());
    }
    EXPECT_EQ(labels, (QStringList{"Name", "Code", "Existing", "Planned", "Depth mode", "Depth value",
                                   "Bottom offset", "Slope angle", ""}));
    EXPECT_EQ(w.earth_name_edit->placeholderText(), QStringLiteral("Name"));
    EXPECT_EQ(w.earth_code_edit->placeholderText(), QStringLiteral("Standard code"));

    struct SpinCase
    {
        QDoubleSpinBox* spin;
        double minimum;
        double maximum;
        int decimals;
        const char* suffix;
    };
    // The two levels may go below zero, while depth and bottom offset start at 0. Decimals limit
    // what a spin box keeps: with three, 12.3456 becomes 12.346; the angle with one turns 45.27
    // into 45.3.
    const std::vector<SpinCase> spins = {
        {w.earth_existing_spin, -1000.0, 1000.0, 3, " m"}, {w.earth_planned_spin, -1000.0, 1000.0, 3, " m"},
        {w.earth_depth_spin, 0.0, 1000.0, 3, " m"},        {w.earth_bottom_offset_spin, 0.0, 1000.0, 3, " m"},
        {w.earth_slope_angle_spin, 0.0, 90.0, 1, " deg"},
    };
    for (const SpinCase& c : spins) {
        EXPECT_DOUBLE_EQ(c.spin->minimum(), c.minimum);
        EXPECT_DOUBLE_EQ(c.spin->maximum(), c.maximum);
        EXPECT_EQ(c.spin->decimals(), c.decimals);
        EXPECT_EQ(c.spin->suffix(), QString::fromUtf8(c.suffix));
    }
    // Each choice pairs its shown text with a key in the item data. Both lists are compared by
    // position, so index 1 has to be "Bottom level" with "bottom_level". The count comes first
    // because more entries would go unnoticed in the loop.
    ASSERT_EQ(w.earth_depth_mode_combo->count(), 3);
    const QStringList mode_texts = {"Manual depth", "Bottom level", "Below planned"};
    const QStringList mode_data = {"manual", "bottom_level", "below_planned"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.earth_depth_mode_combo->itemText(i), mode_texts[i]);
        EXPECT_EQ(w.earth_depth_mode_combo->itemData(i).toString(), mode_data[i]);
    }
    EXPECT_EQ(w.earth_net_check->text(), QStringLiteral("Net excavation"));
    EXPECT_EQ(w.btn_earth_slope_sides->text(), QStringLiteral("Slope sides"));
    EXPECT_EQ(w.btn_earth_slope_sides->height(), 26);

    // The visible row of the panel, in order.
    QPushButton* refresh = button_with_text(w.tab_earthworks, QStringLiteral("Refresh earthworks"));
    ASSERT_NE(refresh, nullptr);
    QStringList row_texts;
    for (QWidget* widget : row_of(refresh))
        row_texts << qobject_cast<QPushButton*>(widget)->text();
    EXPECT_EQ(row_texts, (QStringList{"Refresh earthworks", "Edit item", "Set code", "Item tool",
                                      "Delete selected", "New from template", "Organize", "View", "More"}));
    // Index 7 is View and index 8 is More in the order just compared. findChild reaches the menu
    // as a child object of the button, so the menu has to be parented to its button and not merely
    // set on it.
    QMenu* view = row_of(refresh)[7]->findChild<QMenu*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(menu_entries(view),
              (QStringList{"Highlight selected item", "Isolate selected item", "Clear highlight/isolate",
                           "---", "Hide all earthworks", "Show all earthworks", "---", "Show height marks"}));
    QMenu* more = row_of(refresh)[8]->findChild<QMenu*>();
    ASSERT_NE(more, nullptr);
    // More repeats part of View, but has no entries for hiding all earthworks or for height marks,
    // and adds the refresh of the net volumes.
    EXPECT_EQ(menu_entries(more),
              (QStringList{"Highlight selected item", "Isolate selected item", "Clear highlight/isolate",
                           "---", "Show all earthworks", "---", "Refresh net volumes"}));
    for (const char* text :
         {"Existing level", "Planned level", "Stripping", "Excavation", "Fill", "Road/Area", "Pipe/Cable"}) {
        // Null ends the test at the first text that has no button, as the height could not be read
        // then; the text is printed to tell which one it was.
        QPushButton* button = button_with_text(w.tab_earthworks, QString::fromUtf8(text));
        ASSERT_NE(button, nullptr) << text;
        EXPECT_EQ(button->height(), 26) << text;
    }

    EXPECT_EQ(header_texts(w.earth_level_table), (QStringList{"Range", "Existing", "Planned"}));
    EXPECT_EQ(w.earth_level_table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(w.earth_level_table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(header_texts(w.earth_table),
              (QStringList{"Code", "Name", "Type", "Area", "Length", "Depth", "Gross", "Deducted", "Net"}));
    // Like the project summary, this table is built under the window and hidden, outside the
    // visible panel.
    EXPECT_EQ(w.earth_table->parentWidget(), window.get());
    EXPECT_TRUE(w.earth_table->isHidden());
    EXPECT_EQ(w.earth_table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(w.earth_items_list->dragDropMode(), QAbstractItemView::InternalMove);
}

TEST_F(PanelLayout, StatusBarHoldsTheStatusLeftAndTheCoordinatesRight)
{
    window->resize(900, 600);
    window->show();
    // Label positions are real only once the window is on screen and laid out. The coordinates get
    // a text first because an empty label would take up next to no width, and processEvents then
    // lets the status bar place both labels.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    w.lbl_coords->setText(QStringLiteral("x: 12.0 y: 4.0"));
    QApplication::processEvents();

    QStatusBar* status = window->statusBar();
    EXPECT_EQ(w.lbl_status->parentWidget(), status);
    EXPECT_EQ(w.lbl_coords->parentWidget(), status);
    EXPECT_TRUE(w.lbl_status->text().isEmpty());
    EXPECT_LT(w.lbl_status->geometry().right(), w.lbl_coords->geometry().left());
    // Stretch 1 gives the status label the room the coordinates do not take.
    EXPECT_GT(w.lbl_status->width(), status->width() / 2);
    // A temporary message covers normal widgets only; the coordinates are permanent.
    status->showMessage(QStringLiteral("temporary"));
    EXPECT_TRUE(w.lbl_status->isHidden());
    EXPECT_FALSE(w.lbl_coords->isHidden());
    // showMessage was given no timeout, so the message stays until this call, after which the
    // status label has to come back by itself.
    status->clearMessage();
    EXPECT_FALSE(w.lbl_status->isHidden());
}

TEST_F(PanelLayout, SidePanelsKeepTheirMinimumWidthAndThePlanViewsCanShrink)
{
    struct Case
    {
        QWidget* inside;
        int minimum;
    };
    for (const Case& c : {Case{w.items_list, 220}, Case{w.earth_items_list, 240}}) {
        QScrollArea* scroll = nullptr;
        // Climbs from the list to the nearest enclosing scroll area. The content's direct parent
        // is the scroll area's viewport, so a single step up would not do; the loop ends with null
        // when no ancestor is one.
        for (QWidget* parent = c.inside->parentWidget(); parent && !scroll; parent = parent->parentWidget())
            scroll = qobject_cast<QScrollArea*>(parent);
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->minimumWidth(), c.minimum);
        // QWIDGETSIZE_MAX is Qt's value for no upper limit, so the splitter can widen the panel
        // freely.
        EXPECT_EQ(scroll->maximumWidth(), QWIDGETSIZE_MAX);
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The content may get 18 narrower than the scroll area: 202 for the 220 panel and 222 for
        // the 240 one. With the horizontal scroll bar switched off, content that needs more width
        // than the viewport has would be cut off with no way to reach it.
        EXPECT_EQ(scroll->widget()->minimumWidth(), c.minimum - 18);
        auto* splitter = qobject_cast<QSplitter*>(scroll->parentWidget());
        ASSERT_NE(splitter, nullptr);
        // Without collapsing, dragging the splitter handle stops at the minimum width instead of
        // folding the panel away.
        EXPECT_FALSE(splitter->childrenCollapsible());
    }
    for (QGraphicsView* plan : {w.measure_view, w.earthworks_view}) {
        // Both plans look at one scene, so whatever is drawn appears in both and just the zoom and
        // scroll differ.
        EXPECT_EQ(plan->scene(), w.scene);
        EXPECT_EQ(plan->minimumSize(), QSize(0, 0));
        // Ignored makes the layout disregard the view's size hint. Together with a zero minimum
        // size this lets a plan shrink as far as the side panels need.
        EXPECT_EQ(plan->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
        EXPECT_EQ(plan->frameShape(), QFrame::NoFrame);
        // Mouse events arrive at the viewport, so tracking has to be on there for moves to be
        // reported without a button held down.
        EXPECT_TRUE(plan->viewport()->hasMouseTracking());
    }
    EXPECT_EQ(w.view, w.measure_view);
    // A width below the margin must not turn negative: 10 - 18 would be -8, and 0 is expected.
    EXPECT_EQ(panels::make_side_panel_scroll(new QWidget(window.get()), 10)->widget()->minimumWidth(), 0);
}

TEST_F(PanelLayout, SwitchingWorkspacesKeepsZoomAndScrollPosition)
{
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Gives the views something to scroll. At zoom 2.5 the rectangle covers 15000 by 10000 pixels,
    // far more than the 1200 by 800 window, so the scroll values below lie within range.
    w.scene->addRect(QRectF(0, 0, 6000, 4000));
    w.measure_view->scale(2.5, 2.5);
    w.measure_view->horizontalScrollBar()->setValue(3000);
    w.measure_view->verticalScrollBar()->setValue(1700);
    QApplication::processEvents();
    const QTransform zoom = w.measure_view->transform();
    const QPointF shown = shown_corner(w.measure_view);
    // An unscrolled view has its corner near the origin, and two such views would agree without
    // anything being carried across. The expected corner is the scroll value over the zoom: 3000 /
    // 2.5 = 1200 and 1700 / 2.5 = 680.
    ASSERT_GT(shown.x(), 100.0); // scrolled away from the scene's corner
    ASSERT_GT(shown.y(), 100.0);

    // No events are processed before the first checks, so the current view, the zoom and the
    // corner have to be carried over within the tab change itself.
    w.measure_workspace_tabs->setCurrentIndex(1);
    EXPECT_EQ(w.view, w.earthworks_view);
    EXPECT_EQ(w.earthworks_view->transform(), zoom);
    expect_point_near(shown_corner(w.earthworks_view), shown);
    QApplication::processEvents(); // the layout pass after the switch must not move the plan
    expect_point_near(shown_corner(w.earthworks_view), shown);

    // Zoom out and scroll on the earthworks plan, then return.
    w.earthworks_view->scale(0.5, 0.5);
    w.earthworks_view->horizontalScrollBar()->setValue(400);
    w.earthworks_view->verticalScrollBar()->setValue(300);
    const QPointF earth_shown = shown_corner(w.earthworks_view);
    // The way back goes through a real click on the tab, where the way there set the index in
    // code; both have to lead to the same handover.
    QTest::mouseClick(w.measure_workspace_tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      w.measure_workspace_tabs->tabBar()->tabRect(0).center());
    EXPECT_EQ(w.measure_workspace_tabs->currentIndex(), 0);
    EXPECT_EQ(w.view, w.measure_view);
    // QTransform compares exactly, so the zoom has to be copied as it is and not worked out anew.
    EXPECT_EQ(w.measure_view->transform(), w.earthworks_view->transform());
    QApplication::processEvents();
    expect_point_near(shown_corner(w.measure_view), earth_shown);
}

TEST_F(PanelLayout, CopyingTheViewStateIgnoresMissingOrSameViews)
{
    // Gives the two views different zooms. Had they been equal, a copy that should not happen
    // would leave no trace.
    w.measure_view->scale(3.0, 3.0);
    const QTransform before = w.earthworks_view->transform();
    panels::copy_pdf_view_state(nullptr, w.earthworks_view);
    panels::copy_pdf_view_state(w.measure_view, nullptr);
    panels::copy_pdf_view_state(w.earthworks_view, w.earthworks_view);
    EXPECT_EQ(w.earthworks_view->transform(), before);
    // The same call with two different views does change the zoom, which shows that the three
    // calls above were really ignored.
    panels::copy_pdf_view_state(w.measure_view, w.earthworks_view);
    EXPECT_EQ(w.earthworks_view->transform(), w.measure_view->transform());
}

TEST_F(PanelLayout, MainTabSwitchShowsTheActionBarOnlyOnTheMeasureTab)
{
    w.measure_workspace_tabs->setCurrentIndex(1);
    ASSERT_EQ(w.view, w.earthworks_view);
    w.tabs->setCurrentWidget(w.tab_prices);
    for (QWidget* widget : action_bar)
        EXPECT_TRUE(widget->isHidden());
    // Returning re-enters the current workspace: the earthworks plan stays the current view.
    w.view = w.measure_view;
    // w.view was set to the other plan just before, so the last check passes only if coming back
    // to the Measure tab works out the current view again, from the workspace index that is still
    // 1.
    w.tabs->setCurrentWidget(w.tab_measure);
    for (QWidget* widget : action_bar)
        EXPECT_FALSE(widget->isHidden());
    EXPECT_EQ(w.view, w.earthworks_view);
}

TEST_F(PanelLayout, ShowingTheBudgetTabRebuildsItOnceAndOnlyWhileItIsDirty)
{
    // With budget_dirty false, showing the page must not ask for a refresh, not even once the
    // event loop has run.
    w.tabs->setCurrentWidget(budget_page);
    QApplication::processEvents();
    EXPECT_EQ(forced_budget_refreshes, 0);

    // The Budget tab has to be left first, since selecting the tab that is already current emits
    // no change signal.
    w.tabs->setCurrentWidget(w.tab_measure);
    budget_dirty = true;
    w.tabs->setCurrentWidget(budget_page);
    EXPECT_EQ(forced_budget_refreshes, 0); // not during the tab change itself
    QApplication::processEvents();
    EXPECT_EQ(forced_budget_refreshes, 1);
    // A second round of events shows that one tab change queues one refresh and not a repeating
    // one.
    QApplication::processEvents();
    EXPECT_EQ(forced_budget_refreshes, 1);

    // Other tabs never rebuild the budget, dirty or not.
    w.tabs->setCurrentWidget(w.tab_prices);
    w.tabs->setCurrentWidget(w.tab_constructions);
    QApplication::processEvents();
    EXPECT_EQ(forced_budget_refreshes, 1);
}

TEST_F(PanelLayout, ReferencesButtonShowsTheReferencesTabOnceItExists)
{
    // references_page is still null at this point, so the click has nowhere to go and the Measure
    // tab stays current.
    w.btn_measure_references->click();
    EXPECT_EQ(w.tabs->currentWidget(), w.tab_measure);
    // Appended after the layout was built, as the window's construction does.
    references_page = new QWidget;
    w.tabs->addTab(references_page, QStringLiteral("References"));
    // The same button works now without a rebuild, because the click reads the page through the
    // pointer's address at that moment.
    w.btn_measure_references->click();
    EXPECT_EQ(w.tabs->currentWidget(), references_page);
}

TEST_F(PanelLayout, ControlsWithoutTheirOperationAreDisabledAndListed)
{
    QSet<QString> listed;
    int built_disabled_rows = 0;
    for (const panels::PendingControl& row : panels::pending_controls()) {
        listed.insert(QString::fromLatin1(row.operation));
        // A row counts if its control starts disabled and was built at all: rows without a flag
        // count directly, flagged ones only while the flag is on. Of three disabled rows, one
        // unflagged, one flagged on and one flagged off, two count. Rows may share an operation
        // name, so they are counted here and not taken from the set's size.
        if (row.disabled && (!row.flag || kelvoran::feature_enabled(QString::fromLatin1(row.flag), false)))
            ++built_disabled_rows;
    }

    int marked = 0;
    for (QObject* object : window->findChildren<QObject*>()) {
        // Reading a property that was never set gives an invalid QVariant, which is how the
        // unmarked objects among all the window's descendants are skipped.
        const QVariant property = object->property(panels::PENDING_OPERATION_PROPERTY);
        if (!property.isValid())
            continue;
        ++marked;
        // Converted because a std::string prints as readable text in a test message.
        const std::string operation = property.toString().toStdString();
        EXPECT_TRUE(listed.contains(property.toString())) << operation;
        if (auto* widget = qobject_cast<QWidget*>(object))
            EXPECT_FALSE(widget->isEnabled()) << operation;
        else if (auto* action = qobject_cast<QAction*>(object))
            EXPECT_FALSE(action->isEnabled()) << operation;
        else
            ADD_FAILURE() << "neither widget nor action: " << operation;
    }
    // One table row for each disabled control that was built, and no control left out.
    EXPECT_EQ(marked, built_disabled_rows);

    // Buttons whose own work exists stay usable: menus open, References switches tabs.
    for (QPushButton* button :
         {w.btn_item_add_menu, w.btn_item_organize_menu, w.btn_linked_items, w.btn_item_view_menu,
          w.btn_measure_references, w.btn_template, w.btn_sub_more, w.btn_sub_move}) {
        // isEnabled is also false when a parent is disabled, so this covers the panels around the
        // buttons too.
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    }
    EXPECT_TRUE(w.page_table->isEnabled());
    EXPECT_TRUE(w.items_list->isEnabled());
}

TEST(KeepWindowInsideScreen, NormalWindowGetsItsGeometryBackCutToTheScreen)
{
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::optional<QRect> available = panels::screen_available_geometry(window);
    ASSERT_TRUE(available.has_value());
    const QRect inside(available->left() + 50, available->top() + 40, 300, 200);
    // QRect::right() is the last column inside, so starting at right - 99 leaves 100 columns on
    // screen, and bottom - 79 leaves 80 rows. Cut to the screen, the 300 by 200 rectangle becomes
    // 100 by 80.
    const QRect sticking_out(available->right() - 99, available->bottom() - 79, 300, 200);
    // noted is the geometry remembered from before, now the one the window has when the function
    // is called, and expected the one it has to end up with.
    struct Case
    {
        QRect noted;
        QRect now;
        QRect expected;
    };
    const std::vector<Case> cases = {
        // Still inside the screen: the noted geometry comes back as it was.
        {inside, QRect(inside.topLeft(), QSize(320, 220)), inside},
        // The rebuilt tab pushed the window past the screen: back, cut to the screen.
        {inside, QRect(available->topLeft(), available->size() * 2), inside},
        {sticking_out, QRect(available->topLeft(), available->size() * 2),
         sticking_out.intersected(*available)},
        // Nothing of the noted geometry on screen: the available area rather than nothing.
        {QRect(available->right() + 500, 0, 200, 100), QRect(available->topLeft(), available->size() * 2),
         *available},
    };
    for (const Case& c : cases) {
        // One window serves all cases, so each sets its own starting geometry and lets the events
        // run before the call; otherwise it would start from the previous case's result.
        window.setGeometry(c.now);
        QApplication::processEvents();
        panels::keep_window_inside_screen(window, false, false, c.noted);
        EXPECT_EQ(window.geometry(), c.expected) << c.noted.x() << "," << c.noted.y();
    }
}

} // namespace

// The same layout inside the real window, with the top bar and the Budget tab of their own modules.
TEST(PanelsInTheMainWindow, TabsRootAndSharedMenusFitTogether)
{
    // Declared before the window and therefore destroyed after it, so it is in place for the
    // window's whole life.
    kelvoran::testing::TempHome home;
    kelvoran::ui::KelvoranQt win;

    // The tabs from the panel build keep their places at the front, and the window's further pages
    // are appended after Quote.
    EXPECT_EQ(tab_titles(win.tabs),
              (QStringList{"Measure", "Budget", "Unit Prices", "Takeoff Types", "Quote", "Email", "Contacts",
                           "Procurement", "Quantity Sets", "References"}));
    EXPECT_EQ(win.tabs->widget(panels::BUDGET_TAB_INDEX), win.tab_budget);
    EXPECT_EQ(win.tabs->currentWidget(), win.tab_measure);
    EXPECT_EQ(win.view, win.measure_view);

    QLayout* root = win.centralWidget()->layout();
    ASSERT_EQ(root->count(), 2);
    EXPECT_EQ(root->itemAt(0)->widget(), win.top_bar);
    EXPECT_EQ(root->itemAt(1)->widget(), win.tabs);
    EXPECT_EQ(win.tab_measure->layout()->itemAt(0)->widget(), win.tool_row);

    // The View menu's Labels submenu holds the labels menu's one height-marks action and a second
    // "Tool labels" submenu.
    QMenu* labels = submenu(win.btn_item_view_menu->menu(), QStringLiteral("Labels"));
    ASSERT_NE(labels, nullptr);
    // Compares the action object, not its text: the submenu has to hold the very action the window
    // keeps, so that its state is the same wherever it is shown.
    EXPECT_TRUE(labels->actions().contains(win.action_earthwork_level_marks));
    EXPECT_NE(submenu(labels, QStringLiteral("Tool labels")), nullptr);

    win.tabs->setCurrentWidget(win.tab_prices);
    // An empty list would let both loops below pass without checking anything.
    ASSERT_FALSE(win.measure_action_bar_widgets.isEmpty());
    for (QWidget* widget : win.measure_action_bar_widgets)
        EXPECT_TRUE(widget->isHidden());
    win.tabs->setCurrentWidget(win.tab_measure);
    for (QWidget* widget : win.measure_action_bar_widgets)
        EXPECT_FALSE(widget->isHidden());

    // Here the References page already exists once the window is constructed, so the first click
    // switches to it.
    win.btn_measure_references->click();
    EXPECT_EQ(win.tabs->currentWidget(), win.tab_references);
}
