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
#include <optional>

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

TEST(NotAvailable, TooltipNamesWhatIsMissingUntilTheControlIsEnabled)
{
    QPushButton plain(QStringLiteral("Linear"));
    EXPECT_EQ(not_available_tool_tip(plain), std::nullopt);
    mark_not_available(&plain);
    EXPECT_FALSE(plain.isEnabled());
    EXPECT_EQ(not_available_tool_tip(plain), QStringLiteral("Not available yet: Linear"));
    // The control's own tooltip is left alone.
    EXPECT_EQ(plain.toolTip(), QString());
    plain.setEnabled(true);
    EXPECT_EQ(not_available_tool_tip(plain), std::nullopt);
    // Disabled again later for another reason: no notice comes back.
    plain.setEnabled(false);
    EXPECT_EQ(not_available_tool_tip(plain), std::nullopt);

    // The own tooltip follows the notice, also one set after the mark.
    QWidget parent;
    auto* rotate = new QPushButton(QStringLiteral("Rotate"), &parent);
    mark_not_available(rotate);
    rotate->setToolTip(QStringLiteral("Rotate selected measurements"));
    EXPECT_EQ(not_available_tool_tip(*rotate),
              QStringLiteral("Not available yet: Rotate\nRotate selected measurements"));
    // Enabling its parent does not enable it.
    parent.setEnabled(false);
    parent.setEnabled(true);
    EXPECT_TRUE(not_available_tool_tip(*rotate).has_value());
}

TEST(NotAvailable, HoverShowsTheNoticeOnAControlAndOnAMenuEntry)
{
    QWidget host;
    host.resize(300, 200);
    auto* linear = new QPushButton(QStringLiteral("Linear"), &host);
    linear->setToolTip(QStringLiteral("Measure lengths"));
    mark_not_available(linear);
    host.show();

    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), linear->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(linear, &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Not available yet: Linear\nMeasure lengths"));
    QToolTip::hideText();
    linear->setEnabled(true);
    QHelpEvent again(QEvent::ToolTip, QPoint(4, 4), linear->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(linear, &again);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Measure lengths"));
    QToolTip::hideText();

    QMenu menu;
    QAction* finish = menu.addAction(QStringLiteral("Auto &Finish Layers"));
    QAction* rooms = menu.addAction(QStringLiteral("Auto Rooms"));
    mark_not_available(finish);
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_EQ(not_available_tool_tip(*finish), QStringLiteral("Not available yet: Auto Finish Layers"));
    EXPECT_EQ(not_available_tool_tip(*rooms), std::nullopt);
    menu.popup(QPoint(0, 0));
    const QRect entry = menu.actionGeometry(finish);
    QHelpEvent over_entry(QEvent::ToolTip, entry.center(), menu.mapToGlobal(entry.center()));
    QCoreApplication::sendEvent(&menu, &over_entry);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Not available yet: Auto Finish Layers"));
    QToolTip::hideText();
    menu.hide();
    finish->setEnabled(true);
    EXPECT_EQ(not_available_tool_tip(*finish), std::nullopt);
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

    // A tool button of the measuring bar marked the way the layout marks one that waits for its
    // operation.
    ASSERT_NE(win->btn_measure_offset, nullptr);
    auto* linear = new QPushButton(QStringLiteral("Offset later"), win->btn_measure_offset->parentWidget());
    linear->setToolTip(QStringLiteral("Create a parallel copy later"));
    linear->show();
    mark_not_available(linear);
    ASSERT_FALSE(linear->isEnabled());
    // Its own tip follows the notice.
    const QString notice = QStringLiteral("Not available yet: Offset later\n") + linear->toolTip();
    EXPECT_EQ(not_available_tool_tip(*linear), notice);
    // Every line edit of the window works by now; one marked the way the layout marks a waiting
    // control gets the same notice and look.
    auto* search = new QLineEdit(win->tab_budget);
    search->setToolTip(QStringLiteral("Code"));
    search->show();
    mark_not_available(search, QStringLiteral("_on_code_changed"));
    ASSERT_FALSE(search->isEnabled());
    EXPECT_EQ(not_available_tool_tip(*search), QStringLiteral("Not available yet: Code"));
    // A control that works has no notice.
    ASSERT_TRUE(win->btn_choose_standard->isEnabled());
    EXPECT_EQ(not_available_tool_tip(*win->btn_choose_standard), std::nullopt);

    // Hovering a disabled control shows its notice.
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), linear->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(linear, &hover);
    EXPECT_EQ(QToolTip::text(), notice);
    QToolTip::hideText();

    // The same control drawn disabled and enabled: the looks differ, and each is stable.
    for (QWidget* control : {static_cast<QWidget*>(linear), static_cast<QWidget*>(search)}) {
        const QImage disabled = look_of(*control);
        EXPECT_TRUE(look_of(*control) == disabled);
        control->setEnabled(true);
        const QImage enabled = look_of(*control);
        EXPECT_TRUE(look_of(*control) == enabled);
        ASSERT_EQ(enabled.size(), disabled.size());
        EXPECT_FALSE(enabled == disabled) << control->metaObject()->className() << " looks the same disabled";
        EXPECT_EQ(not_available_tool_tip(*control), std::nullopt);
        control->setEnabled(false);
        EXPECT_TRUE(look_of(*control) == disabled);
    }
}

} // namespace
} // namespace kelvoran::ui
