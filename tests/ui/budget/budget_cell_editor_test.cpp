// Typing into a budget cell after a double-click, in the real window offscreen: the mouse events
// go through the window as the window system sends them, so the second click of the double-click
// lands on whatever the first one opened. What is typed then replaces the cell's text.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

class BudgetCellEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->resize(1500, 900);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        QApplication::setActiveWindow(win.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
        kelvoran::testing::add_floor_area(*win);
        standard_controller::set_active_code_system(*win, QStringLiteral("EVS"));
        win->tabs->setCurrentWidget(win->tab_budget);
        win->btn_refresh_budget->click();
        ASSERT_EQ(win->lbl_status->text(), QStringLiteral("Budget refreshed."));
    }

    void TearDown() override { win.reset(); }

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

    // A double-click at a point of the cell, sent to the window (not to a chosen widget), the way
    // the window system delivers it; then the keys typed into whatever has the focus.
    void double_click_and_type(int row, int column, double across, const QString& typed)
    {
        QTableWidgetItem* item = table().item(row, column);
        ASSERT_NE(item, nullptr);
        table().scrollToItem(item);
        const QRect rect = table().visualItemRect(item);
        const QPoint in_viewport(rect.left() + static_cast<int>(rect.width() * across), rect.center().y());
        QWindow* window = win->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint at = window->mapFromGlobal(table().viewport()->mapToGlobal(in_viewport));
        QTest::mouseDClick(window, Qt::LeftButton, {}, at);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(qobject_cast<QLineEdit*>(focus), nullptr) << "no cell editor opened";
        QTest::keyClicks(focus, typed);
        const QPointer<QWidget> editor(focus);
        QTest::keyClick(focus, Qt::Key_Return);
        // The table takes the text in and closes the editor on its next turn of the event loop.
        kelvoran::testing::wait_until([&editor] { return editor.isNull() || !editor->isVisible(); });
        ASSERT_TRUE(editor.isNull() || !editor->isVisible()) << "the editor stayed open";
    }

    TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(BudgetCellEditor, TypingAfterADoubleClickReplacesTheWholeCell)
{
    struct Case
    {
        int column;
        double across; // where in the cell, from its left edge
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {BUDGET_MATERIAL_UNIT_COL, 0.9, "12", "12,00"},
        {BUDGET_MATERIAL_UNIT_COL, 0.1, "7", "7,00"},
        {BUDGET_LABOR_UNIT_COL, 0.5, "3,5", "3,50"},
        {BUDGET_USER_COMMENT_COL, 0.3, "new note", "new note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "column " << c.column << " at " << c.across);
        const int floor = row_named(QStringLiteral("Floor"));
        ASSERT_GE(floor, 0);
        // The editor the first click opens is the one the second click lands on: the cell must not
        // be the current one before, or the case would not arise.
        table().setCurrentCell(floor, BUDGET_DESCRIPTION_COL);
        if (c.column == BUDGET_USER_COMMENT_COL) {
            const QSignalBlocker blocker(&table());
            table().item(floor, c.column)->setText(QStringLiteral("check on site"));
        }
        double_click_and_type(floor, c.column, c.across, QString::fromUtf8(c.typed));
        const int row = row_named(QStringLiteral("Floor"));
        ASSERT_GE(row, 0);
        EXPECT_EQ(cell(row, c.column).toStdString(), c.shown);
    }
    // The price typed last stands for the item, and the row's total follows the whole number.
    const int row = row_named(QStringLiteral("Floor"));
    EXPECT_EQ(cell(row, BUDGET_MATERIAL_TOTAL_COL).toStdString(), "28,00");
    EXPECT_EQ(cell(row, BUDGET_TOTAL_COL).toStdString(), "42,00");
}

// Double-clicking a word inside an editor that was already open still picks that word: only the
// double-click that opened the editor takes the whole text.
TEST_F(BudgetCellEditor, ADoubleClickInAnOpenEditorStillPicksAWord)
{
    const int floor = row_named(QStringLiteral("Floor"));
    ASSERT_GE(floor, 0);
    QTableWidgetItem* item = table().item(floor, BUDGET_USER_COMMENT_COL);
    {
        const QSignalBlocker blocker(&table());
        item->setText(QStringLiteral("check on site"));
    }
    table().setCurrentItem(item);
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) == nullptr)
        table().editItem(item);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // A double-click on the last word, through the window: both of its clicks land in the editor.
    const int word_x = editor->fontMetrics().horizontalAdvance(QStringLiteral("check on si")) + 4;
    QWindow* window = win->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::mouseDClick(window, Qt::LeftButton, {},
                       window->mapFromGlobal(editor->mapToGlobal(QPoint(word_x, editor->height() / 2))));
    ASSERT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->selectedText().toStdString(), "site");
}

// The code column's double-click opens the code picker, never the in-place editor, also when the
// cell was not current and its first click opened the editor.
TEST_F(BudgetCellEditor, ADoubleClickOnACodeOpensThePicker)
{
    QStringList asked;
    win->prompts.run_dialog = [&asked](QDialog& dialog) {
        asked << dialog.windowTitle();
        return static_cast<int>(QDialog::Rejected);
    };
    win->prompts.text = [&asked](QWidget*, const QString&, const QString& label,
                                 const QString&) -> std::optional<QString> {
        asked << label;
        return std::nullopt;
    };
    const int floor = row_named(QStringLiteral("Floor"));
    ASSERT_GE(floor, 0);
    const QString code = cell(floor, BUDGET_CODE_COL);
    table().setCurrentCell(floor, BUDGET_DESCRIPTION_COL);
    QTableWidgetItem* item = table().item(floor, BUDGET_CODE_COL);
    const QRect rect = table().visualItemRect(item);
    QWindow* window = win->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::mouseDClick(window, Qt::LeftButton, {},
                       window->mapFromGlobal(table().viewport()->mapToGlobal(rect.center())));
    EXPECT_FALSE(asked.isEmpty());
    kelvoran::testing::wait_until([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) == nullptr; });
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
    EXPECT_FALSE(win->_budget_pending_edit.has_value());
    EXPECT_EQ(cell(row_named(QStringLiteral("Floor")), BUDGET_CODE_COL), code);
}

} // namespace
} // namespace kelvoran::ui
