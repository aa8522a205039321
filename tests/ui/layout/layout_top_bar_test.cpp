// The top bar, the File menu and the tool rows, built onto a bare main window: widget order and
// texts, the flag gating of menu entries and buttons, the window-wide save shortcuts, F11 from the
// maximised and the normal window, the Auto menu and the tool label submenus; then the same keys
// on the whole constructed window, whose other panels bind keys of their own.

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/ui/layout/layout_top_bar.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <vector>

using kelvoran::ui::TopBarOptions;
using kelvoran::ui::TopBarWidgets;

namespace {

using FlagOverrides = std::map<QString, bool>;

// A main window holding the two containers the way the side-panel layout places them, plus a line
// edit elsewhere in the window to carry the focus.
struct BuiltTopBar
{
    // The bar is built first, because the layout below can only place w.top_bar and w.tool_row
    // once build_top_bar has filled them in.
    explicit BuiltTopBar(const FlagOverrides& overrides = {})
    {
        TopBarOptions options;
        // The overrides are captured by value, so the callback stays usable after the constructor
        // argument, often a temporary, is gone. A flag named in the map takes the given value, and
        // the rest fall through to the real configuration. With {{"contacts", false}}, "contacts"
        // is off while "email_tab" is still answered by kelvoran::feature_enabled with the default
        // the caller passed. An empty map therefore tests the configured state.
        options.feature_enabled = [overrides](const QString& name, bool default_value) {
            const auto found = overrides.find(name);
            return found != overrides.end() ? found->second : kelvoran::feature_enabled(name, default_value);
        };
        kelvoran::ui::build_top_bar(window, w, options);
        auto* central = new QWidget(&window);
        auto* layout = new QVBoxLayout(central);
        layout->addWidget(w.top_bar);
        layout->addWidget(w.tool_row);
        other_focus = new QLineEdit(central);
        layout->addWidget(other_focus);
        window.setCentralWidget(central);
    }

    // Shows the window in the given state with the focus in the line edit, ready for key presses.
    bool show_active(bool maximised)
    {
        if (maximised)
            window.showMaximized();
        else
            window.showNormal();
        window.activateWindow();
        // Shortcuts are matched against the active window, so a key press before activation would
        // be lost. A timeout is reported as false, and callers assert on the result instead of
        // pressing keys that go nowhere.
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        // Focus is set only after activation, and on a widget outside both tool containers, so a
        // key that works from here does not depend on the menu or a button having the focus.
        other_focus->setFocus();
        return true;
    }

    // Declared before the window, so it is destroyed after it: while the window takes down its
    // child widgets, anything built by build_top_bar that still refers to this struct finds it
    // alive.
    TopBarWidgets w;
    QMainWindow window;
    // Not owned here; the central widget is its parent and deletes it together with the window.
    QLineEdit* other_focus = nullptr;
};

// Lists the widgets directly inside a layout, in layout order. Spacers and nested layouts return a
// null widget() and are skipped, so stretch or spacing between buttons does not shift the
// positions the tests compare.
QList<QWidget*> layout_widgets(const QLayout* layout)
{
    QList<QWidget*> widgets;
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget())
            widgets.append(widget);
    }
    return widgets;
}

// The wrapped row inside the top bar, a caption kept together with its controls read as its parts.
QList<QWidget*> top_row_widgets(const TopBarWidgets& w)
{
    QList<QWidget*> flat;
    // Expects the first item of the top bar's layout to be a widget that carries the row in a
    // layout of its own.
    for (QWidget* widget : layout_widgets(w.top_bar->layout()->itemAt(0)->widget()->layout())) {
        // The exact meta-object is compared because buttons, labels and combos are QWidgets too,
        // and an inheritance test would accept them. Only a plain QWidget with a layout counts as
        // a group. One level is unfolded: a group holding "PDF:" and its combo yields two entries
        // in place of one.
        const bool group = widget->metaObject() == &QWidget::staticMetaObject && widget->layout() != nullptr;
        if (group)
            flat += layout_widgets(widget->layout());
        else
            flat.append(widget);
    }
    return flat;
}

// Turns a widget into a comparable text, so that a whole row can be checked as one string list.
QString shown_text(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QPushButton*>(widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    // The brackets tell a combo from a label or button with the same text and keep an empty one
    // visible: a combo without entries reads "[]".
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return QStringLiteral("[") + combo->currentText() + QStringLiteral("]");
    // An unexpected kind of widget still takes a place in the list, so it makes the comparison
    // fail instead of passing unnoticed.
    return QStringLiteral("?");
}

QStringList shown_texts(const QList<QWidget*>& widgets)
{
    QStringList texts;
    for (const QWidget* widget : widgets)
        texts << shown_text(widget);
    return texts;
}

// Menu entries as shown: the text left of the shortcut column, "---" for a separator.
QStringList menu_entries(const QMenu* menu)
{
    QStringList entries;
    // The shortcut column follows a tab inside the action text, so "Toggle Full Screen", a tab and
    // "F11" are listed as "Toggle Full Screen". A text without a tab is kept whole.
    for (const QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("---")
                                          : action->text().section(QLatin1Char('\t'), 0, 0));
    return entries;
}

// Returns the first action whose complete text matches, or null. The shortcut column is not cut
// off here, unlike in menu_entries, so an entry with a tab in its text is not found by its label
// alone.
QAction* entry(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Every binding of the key inside the window: actions with the shortcut and QShortcut objects.
int bindings_of(const QWidget& window, const QKeySequence& key)
{
    // findChildren walks the whole object tree below the window, but an action can be added to the
    // window while some other object owns it. The loop below adds those, and the contains check
    // keeps an action reached both ways from counting twice.
    QList<QAction*> actions = window.findChildren<QAction*>();
    for (QAction* action : window.actions()) {
        if (!actions.contains(action))
            actions.append(action);
    }
    // The tests want exactly 1. With 0 the key does nothing, and with 2 active bindings Qt treats
    // the key as ambiguous and triggers neither action, so a second binding breaks the first one
    // as well. Disabled actions are counted too.
    int count = 0;
    for (const QAction* action : actions)
        count += int(action->shortcuts().count(key));
    for (const QShortcut* shortcut : window.findChildren<QShortcut*>())
        count += shortcut->key() == key ? 1 : 0;
    return count;
}

TEST(TopBar, RowHoldsItsWidgetsInOrder)
{
    BuiltTopBar bar;
    const TopBarWidgets& w = bar.w;
    // The flattened row has 25 entries, positions 0 to 24, and the numbers used below index into
    // this list.
    const QList<QWidget*> row = top_row_widgets(w);
    EXPECT_EQ(shown_texts(row), (QStringList{"File",
                                             "Viewer",
                                             "Add PDF",
                                             "Rename PDF",
                                             "Del PDF",
                                             "Choose standard",
                                             "Undo",
                                             "Redo",
                                             "Autosave ON",
                                             "PDF:",
                                             "[]",
                                             "◀",
                                             "▶",
                                             "Typical",
                                             "Floor H",
                                             "⟲",
                                             "⟳",
                                             "Page: 0/0",
                                             "Scale:",
                                             "Not set",
                                             "Set",
                                             "Quality:",
                                             "[Standard - 220 dpi]",
                                             "Units:",
                                             "[Metric (m)]"}));
    // Matching texts alone do not show that the struct points at the widgets in the row. These
    // pairs tie a member to its position, for example 8 to the button reading "Autosave ON" and 10
    // to the combo reading "[]".
    const std::vector<std::pair<int, QWidget*>> members = {
        {0, w.btn_file_menu},       {1, w.btn_reference_pdf_viewer},
        {8, w.btn_autosave_toggle}, {10, w.cb_pdf},
        {17, w.lbl_page},           {19, w.lbl_scale_val},
        {20, w.btn_scale_set},      {22, w.cb_quality},
        {24, w.cb_unit_system},
    };
    // value() returns null for a position past the end, so a row that is too short is reported as
    // a mismatch here.
    for (const auto& [index, widget] : members)
        EXPECT_EQ(row.value(index), widget) << "row position " << index;
    // A caption never wraps away from what it names: each caption shares one piece of the row with
    // its controls.
    const std::vector<std::vector<int>> together = {{9, 10}, {18, 19, 20}, {21, 22}, {23, 24}};
    for (const std::vector<int>& piece : together) {
        for (const int index : piece) {
            // Two widgets stay together when they have the same parent, so every position in a
            // piece is compared with the first one.
            EXPECT_EQ(row.value(index)->parentWidget(), row.value(piece.front())->parentWidget())
                << "row position " << index;
        }
        // The shared parent must not be the row itself. Widgets placed straight into the row also
        // have a common parent and would satisfy the loop above while still being free to wrap
        // apart.
        EXPECT_NE(row.value(piece.front())->parentWidget(), w.top_bar->layout()->itemAt(0)->widget());
    }

    EXPECT_EQ(w.btn_file_menu->menu(), w.file_menu);
    EXPECT_TRUE(w.btn_autosave_toggle->isCheckable());
    // The checked state has to agree with the "Autosave ON" text tested above, even though the
    // button is still disabled.
    EXPECT_TRUE(w.btn_autosave_toggle->isChecked());
    EXPECT_EQ(w.btn_autosave_toggle->height(), 26);
    // The minimum and maximum are limits set on the combo, so they can be read without showing the
    // window.
    EXPECT_EQ(w.cb_pdf->minimumWidth(), 150);
    EXPECT_EQ(w.cb_pdf->maximumWidth(), 260);
    // Controls waiting for their operations cannot be used yet.
    for (QWidget* widget : {static_cast<QWidget*>(w.btn_add_pdf), static_cast<QWidget*>(w.btn_undo),
                            static_cast<QWidget*>(w.btn_autosave_toggle), static_cast<QWidget*>(w.cb_pdf)})
        EXPECT_FALSE(widget->isEnabled()) << shown_text(widget).toStdString();
}

TEST(TopBar, CombosCarryTheirDataAndStartingSelection)
{
    BuiltTopBar bar;
    const QComboBox* quality = bar.w.cb_quality;
    const std::vector<std::pair<QString, int>> expected = {
        {"Fast - 150 dpi", 150},       {"Standard - 220 dpi", 220},  {"Sharp - 300 dpi", 300},
        {"Detailed - 400 dpi", 400},   {"Site plan - 600 dpi", 600}, {"Deep zoom - 800 dpi", 800},
        {"Max zoom - 1000 dpi", 1000},
    };
    // Stops the test on a different count, because the loop below uses the combo's index to read
    // the expected list and would run past its end.
    ASSERT_EQ(quality->count(), int(expected.size()));
    for (int i = 0; i < quality->count(); ++i) {
        EXPECT_EQ(quality->itemText(i), expected[size_t(i)].first);
        EXPECT_EQ(quality->itemData(i).toInt(), expected[size_t(i)].second);
    }
    // The starting choice is the second entry, not the first, so it has to be selected explicitly;
    // a filled combo would otherwise start at 150.
    EXPECT_EQ(quality->currentData().toInt(), 220);
    // Sized to the longest entry, not held to a fixed width that would cut it.
    EXPECT_EQ(quality->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    // The size hint is used because the window is never shown here and has no real layout. It must
    // be more than the bare text width, since the frame and the arrow need room as well.
    EXPECT_GT(quality->sizeHint().width(),
              quality->fontMetrics().horizontalAdvance(QStringLiteral("Max zoom - 1000 dpi")));

    const QComboBox* units = bar.w.cb_unit_system;
    ASSERT_EQ(units->count(), 2);
    // The data strings are separate from the visible texts, so a label can be reworded without
    // changing the value stored with it.
    EXPECT_EQ(units->itemData(0).toString(), "metric");
    EXPECT_EQ(units->itemText(1), "Imperial (ft)");
    EXPECT_EQ(units->itemData(1).toString(), "imperial");
    EXPECT_EQ(units->currentIndex(), 0);
    EXPECT_EQ(units->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    EXPECT_GT(units->sizeHint().width(),
              units->fontMetrics().horizontalAdvance(QStringLiteral("Imperial (ft)")));

    // Two ways of setting a scale by hand come first, then a separator and ten fixed scales in
    // ascending order.
    EXPECT_EQ(menu_entries(bar.w.btn_scale_set->menu()),
              (QStringList{"Measure distance...", "Custom 1:xxx...", "---", "1:20", "1:25", "1:50", "1:75",
                           "1:100", "1:150", "1:200", "1:250", "1:500", "1:1000"}));
}

TEST(TopBar, FileMenuFollowsTheFlags)
{
    // The entries are split into blocks so that each case can state its menu as a sum: head,
    // middle and tail are in every case, while the viewer block goes with the "viewer_export"
    // flag.
    const QStringList head = {"Open Project",
                              "Open Last Session",
                              "Save Project",
                              "Save Project As...",
                              "Export Project Pages...",
                              "Import Project Pages...",
                              "Import Used Items",
                              "Import opening schedule PDF...",
                              "Export Excel",
                              "Export Planyard Excel",
                              "Export Items (CSV)"};
    const QStringList viewer = {"Export Viewer Project...", "Import Review Notes...", "Review Notes..."};
    const QStringList middle = {"Check Prices", "Refresh Budget", "Project information"};
    const QStringList tail = {"---", "Toggle Full Screen", "---", "Exit"};
    struct Case
    {
        const char* name;
        FlagOverrides flags;
        QStringList expected;
    };
    // The cases also settle the separator before the contacts and e-mail entries: it appears when
    // at least one of the two is on and is left out when both are off. In the second case "PDF
    // Viewer" is therefore followed directly by the separator that opens the tail, with no doubled
    // line.
    const std::vector<Case> cases = {
        {"shipped",
         {},
         head + viewer + middle + QStringList{"PDF Viewer", "---", "Manage Contacts", "Project Email Log"} +
             tail},
        {"viewer export, contacts and e-mail off",
         {{"viewer_export", false}, {"contacts", false}, {"email_tab", false}},
         head + middle + QStringList{"PDF Viewer"} + tail},
        {"only contacts",
         {{"email_tab", false}},
         head + viewer + middle + QStringList{"PDF Viewer", "---", "Manage Contacts"} + tail},
        {"only e-mail, no reference viewer",
         {{"contacts", false}, {"reference_viewer", false}},
         head + viewer + middle + QStringList{"---", "Project Email Log"} + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltTopBar bar(c.flags);
        EXPECT_EQ(menu_entries(bar.w.file_menu), c.expected);
    }

    BuiltTopBar off(
        {{"viewer_export", false}, {"contacts", false}, {"email_tab", false}, {"reference_viewer", false}});
    // A switched-off entry is not created at all, so its pointer stays null and code using these
    // four members has to check them first.
    EXPECT_EQ(off.w.act_export_viewer_project, nullptr);
    EXPECT_EQ(off.w.act_manage_contacts, nullptr);
    EXPECT_EQ(off.w.act_show_email_log, nullptr);
    EXPECT_EQ(off.w.act_show_reference_pdf_viewer, nullptr);
    // The Viewer button keeps its place in the row but cannot be reached.
    EXPECT_EQ(top_row_widgets(off.w).value(1), off.w.btn_reference_pdf_viewer);
    // isHidden is asked rather than isVisible, because no window is shown here and isVisible would
    // be false for every button, whatever the flag.
    EXPECT_TRUE(off.w.btn_reference_pdf_viewer->isHidden());
    BuiltTopBar shipped;
    // The counterpart with no overrides, without which a button that is hidden in all
    // configurations would pass.
    EXPECT_FALSE(shipped.w.btn_reference_pdf_viewer->isHidden());
}

TEST(TopBar, SaveShortcutsWorkWindowWideAndAreBoundOnce)
{
    BuiltTopBar bar;
    const TopBarWidgets& w = bar.w;
    const QKeySequence save(Qt::CTRL | Qt::Key_S);
    const QKeySequence save_as(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    // The save action sits both in the File menu and on the window, yet it is one object and must
    // count as one binding.
    EXPECT_EQ(bindings_of(bar.window, save), 1);
    EXPECT_EQ(bindings_of(bar.window, save_as), 1);
    EXPECT_EQ(w.act_save_project->shortcut(), save);
    EXPECT_EQ(w.act_save_project_as->shortcut(), save_as);
    EXPECT_TRUE(w.file_menu->actions().contains(w.act_save_project));
    // Being added to the window itself puts the action's shortcut in the scope of the whole
    // window, so the File menu need not be open or focused.
    EXPECT_TRUE(bar.window.actions().contains(w.act_save_project));
    EXPECT_TRUE(bar.window.actions().contains(w.act_save_project_as));
    // Nothing can be saved yet.
    EXPECT_FALSE(w.act_save_project->isEnabled());
    EXPECT_FALSE(w.act_save_project_as->isEnabled());

    // Once saving is there, the keys reach the actions from a widget far from the menu.
    w.act_save_project->setEnabled(true);
    w.act_save_project_as->setEnabled(true);
    // The spies have to exist before the first key press, as they only record signals emitted
    // after their construction.
    QSignalSpy saved(w.act_save_project, &QAction::triggered);
    QSignalSpy saved_as(w.act_save_project_as, &QAction::triggered);
    ASSERT_TRUE(bar.show_active(false));
    QTest::keyClick(bar.other_focus, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(saved_as.count(), 0);
    // The counts are running totals: after this press "saved" must still be 1, which shows that
    // Ctrl+Shift+S does not set off the plain save too.
    QTest::keyClick(bar.other_focus, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(saved_as.count(), 1);
}

TEST(TopBar, F11TogglesFullScreenAndReturnsToTheFormerState)
{
    // Each starting state gets a fresh window, so nothing remembered from the maximised run can
    // carry over into the normal one.
    for (const bool maximised : {true, false}) {
        SCOPED_TRACE(maximised ? "from maximised" : "from normal");
        BuiltTopBar bar;
        EXPECT_EQ(bindings_of(bar.window, QKeySequence(Qt::Key_F11)), 1);
        // The single F11 binding counted above must not belong to the menu action. The action only
        // shows "F11" as text after the tab; giving it the shortcut as well would make the key
        // ambiguous and stop it working.
        EXPECT_TRUE(bar.w.act_toggle_full_screen->shortcuts().isEmpty());
        EXPECT_EQ(bar.w.act_toggle_full_screen->text().section(QLatin1Char('\t'), 1), "F11");

        ASSERT_TRUE(bar.show_active(maximised));
        QTest::keyClick(bar.other_focus, Qt::Key_F11);
        EXPECT_TRUE(bar.window.isFullScreen());
        // Full screen replaces the former window state, so that state is remembered on entering.
        // It must be true in the first run and false in the second.
        EXPECT_EQ(bar.w._was_maximized_before_fullscreen, maximised);
        QTest::keyClick(bar.other_focus, Qt::Key_F11);
        EXPECT_FALSE(bar.window.isFullScreen());
        EXPECT_EQ(bar.window.isMaximized(), maximised);

        // The menu entry runs the same toggle.
        bar.w.act_toggle_full_screen->trigger();
        EXPECT_TRUE(bar.window.isFullScreen());
        bar.w.act_toggle_full_screen->trigger();
        EXPECT_FALSE(bar.window.isFullScreen());
        EXPECT_EQ(bar.window.isMaximized(), maximised);
    }
}

TEST(TopBar, ExitClosesTheWindow)
{
    BuiltTopBar bar;
    bar.window.show();
    ASSERT_TRUE(bar.w.act_exit->isEnabled());
    bar.w.act_exit->trigger();
    // The window is a plain member of the fixture struct, so closing may hide it but must not
    // delete it; it is still read here and destroyed with bar.
    EXPECT_FALSE(bar.window.isVisible());
}

TEST(ToolRows, HoldTheCreateModeAndActionWidgetsInOrder)
{
    // The optional buttons fall between these two blocks, around "Wall", so each case inserts just
    // what its flags allow.
    const QStringList create_head = {"Create:", "Item from template", "Linear", "Area"};
    const QStringList create_tail = {"Facade", "Count", "Opening", "Roof", "Volume", "Earthworks", "Cut-out"};
    const QStringList modes_actions = {"Modes:", "Dimension", "Pan",         "Ortho", "Snap",
                                       "Select", "Actions:",  "Copy",        "Move",  "Offset",
                                       "Mirror", "Rotate",    "Labels: All", "Phase"};
    {
        BuiltTopBar bar;
        const QList<QWidget*> row = layout_widgets(bar.w.tool_row->layout());
        EXPECT_EQ(shown_texts(row),
                  (create_head + QStringList{"Auto", "Wall", "Finish Layer"} + create_tail + modes_actions));
        // The mode and action widgets must be the unbroken end of the row. With 28 widgets in the
        // row and 14 in the list, mid(14) starts at "Modes:", and the same objects in the same
        // order have to follow.
        EXPECT_EQ(row.mid(row.size() - bar.w.measure_action_bar_widgets.size()),
                  bar.w.measure_action_bar_widgets);
        EXPECT_EQ(shown_texts(bar.w.measure_action_bar_widgets), modes_actions);
        EXPECT_FALSE(bar.w.btn_auto_menu->isHidden());
    }
    BuiltTopBar bar({{"auto_takeoff", false}, {"finish_layer_tool", false}});
    const QList<QWidget*> row = layout_widgets(bar.w.tool_row->layout());
    EXPECT_EQ(shown_texts(row), (create_head + QStringList{"Wall"} + create_tail + modes_actions));
    // These buttons are left out of the row's layout but still exist as hidden widgets, so their
    // pointers stay usable with the flags off. The Viewer button differs: it is hidden but keeps
    // its place.
    EXPECT_TRUE(bar.w.btn_auto_menu->isHidden());
    EXPECT_TRUE(bar.w.btn_finish_layer->isHidden());
}

TEST(ToolRows, ToolButtonsSizesAndSwitches)
{
    BuiltTopBar bar;
    const TopBarWidgets& w = bar.w;
    // The keys come back sorted, not in row order, which is why the expected list is alphabetical.
    EXPECT_EQ(w.tool_buttons.keys(), (QStringList{"Area", "Count", "Cut-out", "Dimension", "Facade", "Grab",
                                                  "Linear", "Opening", "Roof", "Select", "Volume", "Wall"}));
    EXPECT_EQ(w.tool_buttons.value("Dimension"), w.btn_dimension);
    // The lookup name for this button is "Grab"; there is no "Pan" key, so asking the map for
    // "Pan" gives null.
    EXPECT_EQ(w.tool_buttons.value("Grab"), w.btn_pan);
    EXPECT_EQ(w.tool_buttons.value("Select"), w.btn_measure_select);

    // Heights and widths are only real once the layout has run, so the window is given a size and
    // shown before they are measured.
    bar.window.resize(1400, 600);
    bar.window.show();
    QList<QWidget*> sized = layout_widgets(w.tool_row->layout());
    // The three captions are plain labels without the fixed button height. Two are removed by
    // pointer, which leaves "Create:" at the front for removeFirst.
    sized.removeAll(w.lbl_mode_tools);
    sized.removeAll(w.lbl_action_tools);
    sized.removeFirst(); // "Create:"
    for (const QWidget* widget : sized) {
        EXPECT_EQ(widget->height(), 26) << shown_text(widget).toStdString();
        // Maximum makes the size hint the upper limit, so spare width in a wide window does not
        // stretch the buttons.
        EXPECT_EQ(widget->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum)
            << shown_text(widget).toStdString();
    }
    // These buttons have no checked state to show which tool is active; that is done with the
    // style sheet, tested in ActiveToolLookMarksOneButton.
    for (const char* name : {"Linear", "Area", "Opening", "Cut-out"})
        EXPECT_FALSE(w.tool_buttons.value(name)->isCheckable()) << name;

    EXPECT_TRUE(w.chk_ortho->isCheckable());
    EXPECT_FALSE(w.chk_ortho->isChecked());
    EXPECT_TRUE(w.chk_snap->isChecked());
    EXPECT_GE(w.chk_snap->width(), 58);
    EXPECT_TRUE(w.chk_snap->styleSheet().contains("#1f6feb"));
    // The switches need no operation: they only hold the state the tools read.
    QTest::mouseClick(w.chk_ortho, Qt::LeftButton);
    EXPECT_TRUE(w.chk_ortho->isChecked());
}

TEST(ToolRows, MenusOfTheCreateModeAndActionButtons)
{
    BuiltTopBar bar;
    const TopBarWidgets& w = bar.w;
    EXPECT_EQ(menu_entries(w.tool_buttons.value("Area")->menu()),
              (QStringList{"Area", "Gross Area", "Rooms"}));
    EXPECT_EQ(menu_entries(w.tool_buttons.value("Opening")->menu()), (QStringList{"Window", "Door"}));
    EXPECT_EQ(menu_entries(w.btn_earthworks_menu->menu()),
              (QStringList{"Existing level", "Planned level", "---", "Stripping", "Excavation", "Fill",
                           "Road/Area", "Pipe/Cable", "---", "From template"}));
    // The data, not the label, identifies the choice: "Road/Area" carries "road", so the two must
    // be kept in step when entries are edited.
    EXPECT_EQ(entry(w.btn_earthworks_menu->menu(), "Road/Area")->data().toString(), "road");
    EXPECT_EQ(menu_entries(w.btn_dimension->menu()), (QStringList{"Add dimension", "Clear dimensions"}));
    EXPECT_EQ(menu_entries(w.btn_mirror_measurements->menu()), (QStringList{"Horizontal", "Vertical"}));
    EXPECT_EQ(menu_entries(w.btn_label_mode->menu()),
              (QStringList{"All labels", "Focus labels", "Hide labels", "Label style...", "Tool labels",
                           "---", "Hide height marks"}));
    EXPECT_TRUE(w.btn_label_mode->menu()->actions().contains(w.action_earthwork_level_marks));
}

TEST(ToolRows, AutoMenuFollowsTheVectorFlags)
{
    const QStringList always = {"Auto Rooms", "Auto Walls", "Auto Openings", "Auto Finish Layers"};
    const QStringList legend = {"Use legend/sample area", "Clear legend/sample area"};
    struct Case
    {
        const char* name;
        FlagOverrides flags;
        QStringList expected;
    };
    // The separator appears only when there is something on both sides of it. "both" puts the
    // vector entry and the two legend entries in one group with a single separator after it, and
    // "shipped" has none.
    const std::vector<Case> cases = {
        {"shipped", {}, always},
        {"vector", {{"auto_vector", true}}, QStringList{"Auto Vector", "---"} + always},
        {"legend", {{"auto_vector_legend", true}}, legend + QStringList{"---"} + always},
        {"both",
         {{"auto_vector", true}, {"auto_vector_legend", true}},
         QStringList{"Auto Vector"} + legend + QStringList{"---"} + always},
        {"footprint tools", {{"footprint_tools", true}}, always + QStringList{"---", "Wall footprint tools"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltTopBar bar(c.flags);
        EXPECT_EQ(menu_entries(bar.w.btn_auto_menu->menu()), c.expected);
    }
    BuiltTopBar bar({{"footprint_tools", true}});
    const QAction* tools = entry(bar.w.btn_auto_menu->menu(), "Wall footprint tools");
    // Both assertions guard a dereference that follows: the entry must exist, and it must open a
    // submenu rather than be a plain action.
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(tools->menu(), nullptr);
    EXPECT_EQ(menu_entries(tools->menu()), (QStringList{"Auto Wall Footprints", "Walls From Footprints", "Extend Footprint",
                                                        "Join Footprint Gaps", "Room Walls"}));
}

TEST(ToolRows, ToolLabelSubmenusShareOneRegistry)
{
    BuiltTopBar bar;
    TopBarWidgets& w = bar.w;
    QMenu* tool_labels = nullptr;
    // Looks for the entry that opens a submenu instead of relying on its position. If several did,
    // the last would be taken.
    for (QAction* action : w.btn_label_mode->menu()->actions()) {
        if (action->menu())
            tool_labels = action->menu();
    }
    ASSERT_NE(tool_labels, nullptr);
    EXPECT_EQ(menu_entries(tool_labels),
              (QStringList{"Linear", "Area", "Wall", "Facade", "Count", "Window", "Door", "Roof", "Volume",
                           "Cut-out", "---", "Clear tool labels"}));
    const QAction* cutout = entry(tool_labels, "Cut-out");
    ASSERT_NE(cutout, nullptr);
    EXPECT_TRUE(cutout->isCheckable());
    // The stored name is "Cutout" while the label reads "Cut-out". The label registry uses the
    // stored form, whereas tool_buttons uses "Cut-out", so a key from one map does not fit the
    // other.
    EXPECT_EQ(cutout->data().toString(), "Cutout");
    // With only the button's own menu built, each tool has a single registered action. The cast is
    // needed because the list holds non-const pointers; nothing is changed through it.
    EXPECT_EQ(w._label_tool_actions.value("Cutout"), QList<QAction*>{const_cast<QAction*>(cutout)});

    // The item View menu's "Labels" submenu is built from the same entries and the same marks action.
    QMenu view_labels;
    // Building the entries again appends a second action per tool to the same registry, while the
    // height marks action is reused as the same object in both menus.
    kelvoran::ui::top_bar::add_label_menu_entries(&view_labels, w);
    EXPECT_EQ(menu_entries(&view_labels), menu_entries(w.btn_label_mode->menu()));
    EXPECT_TRUE(view_labels.actions().contains(w.action_earthwork_level_marks));
    ASSERT_EQ(w._label_tool_actions.size(), 10);
    for (auto it = w._label_tool_actions.cbegin(); it != w._label_tool_actions.cend(); ++it) {
        // Index 0 is the action from the button's menu and index 1 the one from view_labels. They
        // must be different objects under one key, so that code walking the list reaches the entry
        // in both menus.
        ASSERT_EQ(it.value().size(), 2) << it.key().toStdString();
        EXPECT_NE(it.value()[0], it.value()[1]);
        EXPECT_EQ(it.value()[1]->data().toString(), it.key());
    }
}

TEST(ToolRows, ActiveToolLookMarksOneButton)
{
    BuiltTopBar bar;
    TopBarWidgets& w = bar.w;
    // Collects the names of the buttons with the active look, in key order. Any other button must
    // carry exactly the idle style, so a leftover or third look is reported too.
    const auto active_buttons = [&w] {
        QStringList names;
        for (auto it = w.tool_buttons.cbegin(); it != w.tool_buttons.cend(); ++it) {
            if (it.value()->styleSheet() == kelvoran::ui::top_bar::tool_active_style())
                names << it.key();
            else
                EXPECT_EQ(it.value()->styleSheet(), kelvoran::ui::top_bar::tool_idle_style())
                    << it.key().toStdString();
        }
        return names;
    };
    // "Door" and "Window" both light "Opening", the button whose menu offers them. An unknown name
    // lights nothing and does not keep the previous mark.
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"Select", {"Select"}}, {"Door", {"Opening"}},    {"Window", {"Opening"}},
        {"Grab", {"Grab"}},     {"Cut-out", {"Cut-out"}}, {"No such tool", {}},
    };
    // All cases run on the same bar, so each one also checks that the mark from the case before is
    // cleared: after "Select", choosing "Door" must return "Select" to idle.
    for (const auto& [tool, expected] : cases) {
        kelvoran::ui::top_bar::set_active_tool_button(w, tool);
        EXPECT_EQ(active_buttons(), expected) << tool.toStdString();
    }
    // The checks above compare against these same functions and would accept any pair of differing
    // styles, so the texts themselves are fixed here.
    EXPECT_EQ(kelvoran::ui::top_bar::tool_active_style(),
              "background:#5577aa; border:1px solid #88aaff; padding:2px 6px; border-radius:5px;");
    EXPECT_EQ(kelvoran::ui::top_bar::tool_idle_style(),
              "background:#3a4148; border:1px solid #48505a; padding:2px 6px; border-radius:5px;");
}

// The whole window: the other panels bind keys of their own, and none may take these.
class TopBarOnTheWindow : public ::testing::Test
{
protected:
    void SetUp() override { kelvoran::reset_loggers_for_tests(); }
    void TearDown() override
    {
        // The window goes first, so that whatever it logs while closing down still finds the
        // loggers in place; only then are they reset for the next test.
        win.reset();
        kelvoran::reset_loggers_for_tests();
    }

    // Declared before the window pointer, so the temporary home exists before any window is built
    // and outlasts it.
    kelvoran::testing::TempHome home;
    // Empty until the test body fills it, which puts the construction of the window after SetUp
    // has reset the loggers.
    std::unique_ptr<kelvoran::ui::KelvoranQt> win;
};

TEST_F(TopBarOnTheWindow, KeysAreBoundOnceAndF11WorksFromAnyTab)
{
    win = std::make_unique<kelvoran::ui::KelvoranQt>();
    kelvoran::ui::KelvoranQt& w = *win;
    // Counts across all panels of the finished window, where a second binding in any tab would
    // make the key ambiguous.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_F11), QKeySequence(Qt::CTRL | Qt::Key_S),
                                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)})
        EXPECT_EQ(bindings_of(w, key), 1) << key.toString().toStdString();
    EXPECT_TRUE(w.actions().contains(w.act_save_project));
    EXPECT_TRUE(w.actions().contains(w.act_save_project_as));

    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // The last check expects a return to maximised, which means nothing unless the window started
    // that way.
    ASSERT_TRUE(w.isMaximized());
    ASSERT_NE(w.tab_budget, nullptr);
    // The tab has to be the current one, since a widget on a hidden page cannot take the keyboard
    // focus.
    w.tabs->setCurrentWidget(w.tab_budget);
    // The table is preferred because it handles keys itself and could swallow F11; without a table
    // the tab page stands in.
    QWidget* focus = w.table_budget != nullptr ? static_cast<QWidget*>(w.table_budget) : w.tab_budget;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_F11);
    EXPECT_TRUE(w.isFullScreen());
    QTest::keyClick(focus, Qt::Key_F11);
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_TRUE(w.isMaximized());
}

} // namespace
