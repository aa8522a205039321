// The window's toolkit on the real window: bind connects a control through the guarded slot and
// enables it, guarded_step keeps a failing step from stopping the next one, and the real prompt
// seam's box with buttons of its own reports the button clicked.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/prompt_seam.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// Each test gets a window of its own, built after the loggers are reset and destroyed before they
// are reset again, so logger state does not pass from one test to the next.
class WindowToolkitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        win = std::make_unique<KelvoranQt>();
        // The autosave hook becomes an empty callable, so an autosave started through it does
        // nothing while a test runs.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
    }
    void TearDown() override
    {
        // The window goes first, so whatever it logs while it is destroyed still belongs to this
        // test and not to the next one.
        win.reset();
        reset_loggers_for_tests();
    }

    // Declared before win, so it is built before the window and outlives it even if TearDown were
    // not reached.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(WindowToolkitTest, BindEnablesTheControlAndRunsItsOperationGuarded)
{
    auto* button = new QPushButton(win.get());
    // The disabled state and the pending-operation property are the two marks bind has to clear;
    // both are checked right after the call.
    button->setEnabled(false);
    button->setProperty(panels::PENDING_OPERATION_PROPERTY, QStringLiteral("later_operation"));
    int runs = 0;
    bind(*win, button, "toolkit_button", [&runs] {
        // The count goes up before the throw, so the failing second click still shows as runs ==
        // 2.
        if (++runs == 2)
            throw std::runtime_error("second click fails");
    });
    EXPECT_TRUE(button->isEnabled());
    // QObject::property gives an invalid QVariant for a dynamic property that is not there, so
    // this checks that the mark is gone and not merely empty.
    EXPECT_FALSE(button->property(panels::PENDING_OPERATION_PROPERTY).isValid());

    button->click();
    EXPECT_EQ(runs, 1);
    // A failing operation is caught, named on the status line, and the control stays usable.
    button->click();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Action failed: toolkit_button. See log."));
    // A third click after the failure shows that the connection outlived the exception.
    button->click();
    EXPECT_EQ(runs, 3);
}

TEST_F(WindowToolkitTest, BindPicksTheSignalOfEachKindOfControl)
{
    auto* action = new QAction(win.get());
    action->setEnabled(false);
    auto* toggle = new QPushButton(win.get());
    toggle->setCheckable(true);
    auto* combo = new QComboBox(win.get());
    // Filling an empty combo box makes its first entry current. That happens before bind, so index
    // 0 is not among the recorded indices.
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});

    int triggered = 0;
    std::vector<bool> toggled;
    std::vector<int> indices;
    bind(*win, action, "toolkit_action", [&triggered] { ++triggered; });
    bind(*win, toggle, "toolkit_toggle", [&toggled](bool checked) { toggled.push_back(checked); });
    bind(*win, combo, "toolkit_combo", [&indices](int index) { indices.push_back(index); });
    EXPECT_TRUE(action->isEnabled());

    action->trigger();
    // setChecked emits toggled but not clicked, and setCurrentIndex below emits
    // currentIndexChanged but not activated, so these calls tell which signal bind connected.
    toggle->setChecked(true);
    toggle->setChecked(false);
    combo->setCurrentIndex(2);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(toggled, (std::vector<bool>{true, false}));
    EXPECT_EQ(indices, std::vector<int>{2});

    // A null control is left alone.
    QPushButton* missing = nullptr;
    // There is no expectation to check here: the test passes when the call returns.
    bind(*win, missing, "toolkit_missing", [] {});
}

TEST_F(WindowToolkitTest, AGuardedStepFailsAloneAndIsLoggedOnlyUnderAName)
{
    std::vector<int> ran;
    guarded_step(*win, "toolkit_step", [&ran] {
        ran.push_back(1);
        throw std::runtime_error("step one fails");
    });
    guarded_step(*win, nullptr, [&ran] {
        ran.push_back(2);
        // An int is thrown to show that the guard also stops what does not derive from
        // std::exception.
        throw 7;
    });
    guarded_step(*win, nullptr, [&ran] { ran.push_back(3); });
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    const QString log = QString::fromUtf8(TempHome::read_all(win->_err_log_path));
    EXPECT_TRUE(log.contains(QStringLiteral("toolkit_step"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("step one fails"))) << log.toStdString();
    // One entry in the log for the three steps: the two after it ran with a null name.
    EXPECT_EQ(log.count(QStringLiteral("toolkit_step")), 1);
}

TEST_F(WindowToolkitTest, SetStatusWritesTheStatusLine)
{
    set_status(*win, QStringLiteral("Ready."));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Ready."));
}

// The real box with buttons of its own: the button clicked comes back as its index, the escape
// button when the box is dismissed.
TEST(PromptSeam, TheChoiceBoxReturnsTheIndexOfTheButtonClicked)
{
    const PromptSeam prompts = dialog_prompt_seam();
    ChoiceBox box;
    box.icon = QMessageBox::Warning;
    box.title = QStringLiteral("Choose");
    box.text = QStringLiteral("Which one?");
    box.informative_text = QStringLiteral("More words.");
    // The place in this list is the result: 0 for First, 1 for Second, 2 for the standard Cancel
    // button, which has no text of its own here.
    box.buttons = {{QStringLiteral("First"), QMessageBox::AcceptRole},
                   {QStringLiteral("Second"), QMessageBox::DestructiveRole},
                   {QString(), QMessageBox::InvalidRole, QMessageBox::Cancel}};
    box.default_button = 1;
    box.escape_button = 2;

    struct Case
    {
        QString click; // empty: dismissed with Escape
        int expected;
    };
    for (const Case& c :
         {Case{QStringLiteral("First"), 0}, Case{QStringLiteral("Second"), 1}, Case{QString(), 2}}) {
        SCOPED_TRACE(c.click.toStdString());
        QString seen_text;
        QString seen_default;
        // choose blocks in the box's own event loop, so the click is queued beforehand and runs
        // once that loop turns. Capturing the locals by reference works because choose returns
        // before they go out of scope.
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            seen_text = shown->text() + QLatin1Char('|') + shown->informativeText();
            seen_default = shown->defaultButton() ? shown->defaultButton()->text() : QString();
            if (c.click.isEmpty()) {
                // Dismissal is played by clicking the box's escape button, index 2, and not by
                // sending a key.
                shown->escapeButton()->click();
                return;
            }
            for (QAbstractButton* button : shown->buttons()) {
                if (button->text() == c.click)
                    button->click();
            }
        });
        EXPECT_EQ(prompts.choose(nullptr, box), c.expected);
        EXPECT_EQ(seen_text, QStringLiteral("Which one?|More words."));
        EXPECT_EQ(seen_default, QStringLiteral("Second"));
    }
}

} // namespace
} // namespace kelvoran::ui
