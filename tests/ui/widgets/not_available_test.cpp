// Controls whose operation is not there yet: what their tooltip says, that it goes once they are
// enabled, and that the window's style sheet draws them unlike enabled ones.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/style.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

TEST(NotAvailable, LabelNamesTheControlInTheUsersWords)
{
    QPushButton linear(QStringLiteral("&Linear"));
    QPushButton arrow(QStringLiteral("◀"));
    QPushButton rotate(QStringLiteral("⟲"));
    rotate.setToolTip(QStringLiteral("Rotate 90 deg CCW"));
    QLineEdit search;
    search.setPlaceholderText(QStringLiteral("Search budget..."));
    QComboBox combo;
    QAction entry(QStringLiteral("Measure distance..."));

    struct Case
    {
        const QObject* control;
        QString operation;
        const char* label;
    };
    const Case cases[] = {
        {&linear, QString(), "Linear"},
        {&linear, QStringLiteral("start_tool"), "Linear"},
        {&entry, QString(), "Measure distance"},
        {&search, QStringLiteral("_on_budget_search"), "Search budget"},
        {&rotate, QString(), "Rotate 90 deg CCW"},
        {&combo, QStringLiteral("set_sublayer_code_format"), "set sublayer code format"},
        {&combo, QStringLiteral("_create_item_group(\"earthworks\")"), "create item group"},
        {&combo, QStringLiteral("action_show_linked_openings"), "show linked openings"},
        {&combo, QStringLiteral("_on_planyard_root_changed"), "planyard root changed"},
        {&combo, QString(), "this control"},
        {&arrow, QString(), "◀"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(not_available_label(*c.control, c.operation).toStdString(), c.label)
            << c.operation.toStdString() << " / " << c.label;
    }
}

TEST(NotAvailable, WidgetTooltipNamesWhatIsMissingUntilItIsEnabled)
{
    QPushButton plain(QStringLiteral("Linear"));
    mark_not_available(&plain);
    EXPECT_FALSE(plain.isEnabled());
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Not available yet: Linear"));
    plain.setEnabled(true);
    EXPECT_EQ(plain.toolTip(), QString());

    // The control's own tooltip follows the notice, and comes back alone when it is enabled.
    QPushButton rotate(QStringLiteral("Rotate"));
    rotate.setToolTip(QStringLiteral("Rotate selected measurements"));
    mark_not_available(&rotate);
    EXPECT_EQ(rotate.toolTip(), QStringLiteral("Not available yet: Rotate\nRotate selected measurements"));
    rotate.setEnabled(true);
    EXPECT_EQ(rotate.toolTip(), QStringLiteral("Rotate selected measurements"));
    // Disabled again later for another reason: no notice comes back.
    rotate.setEnabled(false);
    EXPECT_EQ(rotate.toolTip(), QStringLiteral("Rotate selected measurements"));

    // A tooltip set while the control waited is the one it keeps.
    QPushButton later(QStringLiteral("Area"));
    mark_not_available(&later);
    later.setToolTip(QStringLiteral("Measure an area"));
    later.setEnabled(true);
    EXPECT_EQ(later.toolTip(), QStringLiteral("Measure an area"));
}

TEST(NotAvailable, MenuEntryTooltipShowsInItsMenuUntilItIsEnabled)
{
    QMenu menu;
    QAction* entry = menu.addAction(QStringLiteral("Auto &Rooms"));
    ASSERT_FALSE(menu.toolTipsVisible());
    mark_not_available(entry);
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_TRUE(menu.toolTipsVisible());
    EXPECT_EQ(entry->toolTip(), QStringLiteral("Not available yet: Auto Rooms"));
    entry->setEnabled(true);
    // Back to Qt's own fallback: the entry's text.
    EXPECT_EQ(entry->toolTip(), QStringLiteral("Auto Rooms"));
}

class NotAvailableInWindow : public ::testing::Test
{
protected:
    void SetUp() override { reset_loggers_for_tests(); }
    void TearDown() override
    {
        win.reset();
        reset_loggers_for_tests();
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
};

QImage look_of(QWidget& widget)
{
    widget.ensurePolished();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(NotAvailableInWindow, WaitingControlsLookDimmedAndSayWhy)
{
    win = std::make_unique<KelvoranQt>();
    win->resize(1400, 900);
    win->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(win->styleSheet(), app_stylesheet());

    QPushButton* linear = win->tool_buttons.value(QStringLiteral("Linear"));
    ASSERT_NE(linear, nullptr);
    ASSERT_FALSE(linear->isEnabled());
    EXPECT_EQ(linear->toolTip(), QStringLiteral("Not available yet: Linear"));
    QLineEdit* search = win->budget_search;
    ASSERT_NE(search, nullptr);
    ASSERT_FALSE(search->isEnabled());
    EXPECT_EQ(search->toolTip(), QStringLiteral("Not available yet: Search budget"));
    // A control that works has no notice.
    ASSERT_TRUE(win->btn_choose_standard->isEnabled());
    EXPECT_FALSE(win->btn_choose_standard->toolTip().contains(QStringLiteral("Not available yet")));

    // Hovering a disabled control shows its notice.
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), linear->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(linear, &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Not available yet: Linear"));
    QToolTip::hideText();

    // The same control drawn disabled and enabled: the looks differ, and each is stable.
    for (QWidget* control : {static_cast<QWidget*>(linear), static_cast<QWidget*>(search)}) {
        const QImage disabled = look_of(*control);
        EXPECT_EQ(look_of(*control), disabled);
        control->setEnabled(true);
        const QImage enabled = look_of(*control);
        EXPECT_EQ(look_of(*control), enabled);
        ASSERT_EQ(enabled.size(), disabled.size());
        EXPECT_NE(enabled, disabled) << control->metaObject()->className();
        // Enabled, it keeps its own tooltip (none) and loses the notice.
        EXPECT_EQ(control->toolTip(), QString());
        control->setEnabled(false);
        EXPECT_EQ(look_of(*control), disabled);
    }
}

} // namespace
} // namespace kelvoran::ui
