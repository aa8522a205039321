// Setting the scale, the unit system switch, the tool buttons and snapping, on the real window under
// the offscreen platform. A one-page PDF with known line work is registered and put on screen by
// hand; clicks go to the measuring view's viewport; the dialogs are answered from a zero-interval
// timer that also runs inside their own event loops, so no test can block on one.

#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/scale_utils.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/layout/layout_top_bar.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// Answers the modal dialogs the code under test opens, in order. A dialog beyond the expected ones
// is rejected and counted.
class ModalAnswers : public QObject
{
public:
    using Handler = std::function<void(QWidget*)>;

    // The zero interval makes the timer fire on every pass of whichever event loop is running, so
    // tick() also runs while a dialog's own loop blocks the code that opened it. Answers are given
    // only while this object lives, which is why several tests create a fresh one inside a block
    // for each step.
    ModalAnswers()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start();
    }

    // Handlers are queued first in, first out, and the returned reference lets a test chain them
    // in the order the dialogs will open: number(0.0).warning() answers a number prompt and then
    // the warning that follows it.
    ModalAnswers& then(Handler handler)
    {
        handlers_.push_back(std::move(handler));
        return *this;
    }

    // Records the warning's text and closes it.
    ModalAnswers& warning()
    {
        return then([this](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            ASSERT_NE(box, nullptr);
            // Title and text are joined as "title: text", so a box titled Scale is recorded as
            // "Scale: ..." and one comparison in a test covers both parts.
            warnings.append(box->windowTitle() + QStringLiteral(": ") + box->text());
            box->accept();
        });
    }

    // Answers a QInputDialog with a string. The prompt is recorded as "title|label|initial text",
    // which lets a test check what the dialog offered as well as what it asked.
    ModalAnswers& text(const QString& answer)
    {
        return then([this, answer](QWidget* widget) {
            auto* dialog = qobject_cast<QInputDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            // Recorded before setTextValue, because afterwards textValue() would return the answer
            // and no longer the text the dialog opened with.
            prompts.append(dialog->windowTitle() + QStringLiteral("|") + dialog->labelText() +
                           QStringLiteral("|") + dialog->textValue());
            dialog->setTextValue(answer);
            dialog->accept();
        });
    }

    // Answers the metric distance prompt. Besides entering the value it pins the dialog's start
    // value, range and decimals, so every test that uses it also checks how the prompt is set up.
    ModalAnswers& number(double answer)
    {
        return then([this, answer](QWidget* widget) {
            auto* dialog = qobject_cast<QInputDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            prompts.append(dialog->windowTitle() + QStringLiteral("|") + dialog->labelText());
            EXPECT_DOUBLE_EQ(dialog->doubleValue(), 1.0);
            // The spin box rounds the minimum 0.0001 to its three decimals, so 0 can be entered.
            EXPECT_LE(dialog->doubleMinimum(), 0.0001);
            EXPECT_DOUBLE_EQ(dialog->doubleMaximum(), 1000000000.0);
            EXPECT_EQ(dialog->doubleDecimals(), 3);
            dialog->setDoubleValue(answer);
            dialog->accept();
        });
    }

    // Fills in the imperial distance dialog, whose three fields are found by object name. The
    // fraction box counts sixteenths from 0 to 15, so fraction_index 8 stands for 8/16, or half an
    // inch.
    ModalAnswers& feet_inches(int feet, int inches, int fraction_index)
    {
        return then([this, feet, inches, fraction_index](QWidget* widget) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            prompts.append(dialog->windowTitle());
            auto* feet_box = dialog->findChild<QSpinBox*>(QStringLiteral("scale_feet"));
            auto* inch_box = dialog->findChild<QSpinBox*>(QStringLiteral("scale_inches"));
            auto* fraction = dialog->findChild<QComboBox*>(QStringLiteral("scale_fraction"));
            ASSERT_TRUE(feet_box && inch_box && fraction);
            // These describe the dialog as it opens, so they have to run before the answers are
            // written into the boxes below.
            EXPECT_EQ(feet_box->value(), 1);
            EXPECT_EQ(inch_box->maximum(), 11);
            EXPECT_EQ(fraction->count(), 16);
            feet_box->setValue(feet);
            inch_box->setValue(inches);
            fraction->setCurrentIndex(fraction_index);
            dialog->accept();
        });
    }

    // Casts to plain QDialog, so it can dismiss the text, number and feet-and-inches dialogs
    // alike. No prompt is recorded for a cancelled dialog.
    ModalAnswers& cancel()
    {
        return then([](QWidget* widget) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            dialog->reject();
        });
    }

    // An empty queue means every announced dialog did appear. It says nothing about extra ones;
    // those are counted in unexpected, so a test that wants exactly the announced dialogs checks
    // both.
    bool all_answered() const { return handlers_.empty(); }

    QStringList warnings;
    QStringList prompts;
    int unexpected = 0;

private:
    // One step of the answering: find the modal widget on top, skip it if it was already dealt
    // with, and otherwise hand it to the next handler in the queue. With no handler left the
    // widget is dismissed and counted, which lets the blocked caller continue and the test fail on
    // a number.
    void tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        // A dialog can still be the active modal widget on a later tick, after its handler has
        // run. Without this check it would use up the handler meant for the next dialog. The
        // entries are QPointers, which turn null when the widget is deleted, so a new dialog at a
        // reused address is not taken for an old one.
        for (const QPointer<QWidget>& seen : std::as_const(handled_)) {
            if (seen == modal)
                return;
        }
        // Marked before it is answered or rejected, so each widget is treated once whichever
        // branch follows.
        handled_.append(modal);
        if (handlers_.empty()) {
            ++unexpected;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        // The handler is moved into a local first, because pop_front() destroys the queue's copy.
        // By the time it runs the queue no longer holds it, and all_answered() is already true for
        // the last one.
        Handler handler = std::move(handlers_.front());
        handlers_.pop_front();
        handler(modal);
    }

    QTimer timer_;
    std::deque<Handler> handlers_;
    QList<QPointer<QWidget>> handled_;
};

// A horizontal line from scene (150, 150) to (600, 150) and a vertical one from (300, 100) to
// (300, 400): PDF user space has y upwards on a 792 pt page, and 150 scene units are 72 points.
const QByteArray kPlanContent = "72 720 m 288 720 l S 144 744 m 144 600 l S";

// Converts PDF points to scene units at 150 units per 72 points. The 612 by 792 point page becomes
// 1275 by 1650 units, and a point 72 points from the left edge lies at scene x = 150.
double scene_of_points(double points)
{
    return points * 150.0 / 72.0;
}

class ScaleToolsTest : public ::testing::Test
{
protected:
    // The guarded autosave is replaced by a counter before the window is shown, so a timer that
    // runs out during a test only raises autosave_runs. The wait for exposure comes before any
    // test body, since the tests send mouse events to the window and compare widget geometry.
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosave_runs; };
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    }

    void TearDown() override { win.reset(); }

    // Registers a one-page PDF and puts it on screen the way the page loader does.
    QString show_pdf(const QByteArray& content = kPlanContent)
    {
        PdfPageSpec page;
        page.content = content;
        const QByteArray bytes = write_simple_pdf({page});
        const AddPdfResult added =
            add_pdf_bytes(win->pdf_section()._pdf_state, bytes, QStringLiteral("plan.pdf"));
        // Registering the bytes does not select them; the key and page set here are what
        // stored_scale() and the tools read as the current PDF. No scale is stored, so a test that
        // needs one calls set_scale itself.
        win->pdf_section().current_pdf = added.key;
        win->pdf_section().current_page = 0;
        // The scene is given the page's size in scene units, so that clicks aimed at the known
        // lines map through the view as they would on a loaded page.
        win->scene->setSceneRect(0, 0, scene_of_points(612), scene_of_points(792));
        return added.key;
    }

    // The scale is kept in scene pixels per metre whichever unit system is active; only the labels
    // change to px/ft. That is why tests can compare this value directly before and after a unit
    // switch.
    double stored_scale() const
    {
        return scale_for(win->pdf_section()._pdf_state, win->pdf_section().current_pdf);
    }

    QString status() const { return win->lbl_status->text(); }

    // Looks for an exact text match and returns null when there is none. The menu is fetched from
    // the button on each call because setting the unit system replaces the menu, so an action
    // found earlier must not be kept across a switch.
    QAction* menu_entry(const QString& text) const
    {
        for (QAction* action : win->btn_scale_set->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // Separators have no useful text, so they are written as "---". That lets one list comparison
    // cover the entries, their order and the grouping.
    QStringList menu_texts() const
    {
        QStringList texts;
        for (QAction* action : win->btn_scale_set->menu()->actions())
            texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return texts;
    }

    void click_scene(const QPointF& point, Qt::KeyboardModifiers modifiers = {})
    {
        // mapFromScene rounds to whole viewport pixels, so the press may land a fraction of a unit
        // away from the point asked for. Tests that need the exact unsnapped position get it from
        // raw_scene().
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, modifiers, win->view->mapFromScene(point));
    }

    // Where a click aimed at a scene point lands before any snapping.
    QPointF raw_scene(const QPointF& point) const
    {
        return win->view->mapToScene(win->view->mapFromScene(point));
    }

    // Filters on isHidden() and not on isVisible(): a button that was shown but whose tab is not
    // in front is still counted, while one that was explicitly hidden is not.
    std::vector<QPushButton*> overlay_buttons() const
    {
        std::vector<QPushButton*> shown;
        for (QPushButton* button :
             win->findChildren<QPushButton*>(QString::fromLatin1(scale_controller::OVERLAY_BUTTON_NAME))) {
            if (!button->isHidden())
                shown.push_back(button);
        }
        return shown;
    }

    // A running timer means a request is pending. Tests look at the timers directly and so need
    // not wait for the autosave or the summary update to happen.
    bool autosave_requested() const { return win->_autosave_timer->isActive(); }
    bool summaries_requested() const { return win->_summary_timer->isActive(); }
    // Stops both timers, so that a later check sees only requests made after this point and none
    // left over from building the window or preparing the data.
    void forget_requests()
    {
        win->_autosave_timer->stop();
        win->_summary_timer->stop();
    }

    // Declared before win, so it is built first and destroyed last, and the temporary home
    // outlasts the window. TearDown also resets the window explicitly.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    int autosave_runs = 0;
};

// ---- Scale menu and ratios ------------------------------------------------------------------------

TEST_F(ScaleToolsTest, MenuFollowsTheUnitSystemAndSwitchingKeepsStoredScales)
{
    const QStringList metric = {"Measure distance...",
                                "Custom 1:xxx...",
                                "---",
                                "1:20",
                                "1:25",
                                "1:50",
                                "1:75",
                                "1:100",
                                "1:150",
                                "1:200",
                                "1:250",
                                "1:500",
                                "1:1000"};
    EXPECT_EQ(menu_texts(), metric);
    for (QAction* action : win->btn_scale_set->menu()->actions())
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(win->btn_scale_set->toolTip(),
              QStringLiteral("Set scale by measuring distance or by drawing scale ratio"));
    EXPECT_TRUE(win->cb_unit_system->isEnabled());

    show_pdf();
    // A value that matches no preset, so any conversion or reset during the two switches below
    // would show up in the last check.
    win->pdf_section()._pdf_state.set_scale(*win->pdf_section().current_pdf, 61.5);
    // Index 1 of the combo is imperial and index 0 metric. Changing the index runs the window's
    // own slot, the same way a choice by the user does.
    win->cb_unit_system->setCurrentIndex(1);
    EXPECT_EQ(win->standard_section().unit_system, QStringLiteral("imperial"));
    EXPECT_EQ(menu_texts(), (QStringList{"Measure distance...", "Custom 1:xxx...", "---",
                                         "1/16\" = 1'-0\"",     "3/32\" = 1'-0\"", "1/8\" = 1'-0\"",
                                         "3/16\" = 1'-0\"",     "1/4\" = 1'-0\"",  "3/8\" = 1'-0\"",
                                         "1/2\" = 1'-0\"",      "3/4\" = 1'-0\"",  "1\" = 1'-0\"",
                                         "1 1/2\" = 1'-0\"",    "3\" = 1'-0\"",    "---",
                                         "1\" = 10'-0\"",       "1\" = 20'-0\"",   "1\" = 40'-0\"",
                                         "1\" = 50'-0\"",       "1\" = 100'-0\""}));
    win->cb_unit_system->setCurrentIndex(0);
    EXPECT_EQ(menu_texts(), metric);
    EXPECT_DOUBLE_EQ(stored_scale(), 61.5);
}

TEST_F(ScaleToolsTest, PresetEntriesStoreTheirScaleAndReport)
{
    show_pdf();
    scale_controller::show_set_scale_button(*win);
    ASSERT_EQ(overlay_buttons().size(), 1u);
    forget_requests();

    menu_entry(QStringLiteral("1:100"))->trigger();
    // One inch of paper is 150 scene pixels. At 1:100 it stands for 100 * 0.0254 = 2.54 m, and 150
    // / 2.54 gives 59.0551 px/m.
    EXPECT_NEAR(stored_scale(), 59.0551, 1e-4);
    EXPECT_EQ(status(), QStringLiteral("Scale set by ratio 1:100 -> 59.055 px/m"));
    EXPECT_EQ(win->lbl_scale_val->text(), QStringLiteral("59.055 px/m"));
    // Once a scale is stored the button that asks for one has to go, and the window's pointer to
    // it is cleared as well.
    EXPECT_TRUE(overlay_buttons().empty());
    EXPECT_EQ(win->_btn_setscale_overlay, nullptr);
    EXPECT_TRUE(autosave_requested());
    EXPECT_TRUE(summaries_requested());

    struct Case
    {
        const char* entry;
        double ratio;
        const char* label;
    };
    win->cb_unit_system->setCurrentIndex(1);
    // The ratio is real inches per paper inch: 1/8 inch to a foot is 12 / 0.125 = 96, and 1 inch
    // to 40 feet is 40 * 12 = 480. The label follows as 150 * 12 / ratio, so 96 gives 18.750 px/ft
    // and 480 gives 3.750.
    for (const Case& c :
         {Case{"1/8\" = 1'-0\"", 96, "18.750 px/ft"}, Case{"1\" = 40'-0\"", 480, "3.750 px/ft"},
          Case{"1\" = 1'-0\"", 12, "150.000 px/ft"}}) {
        // Fetched after the switch to imperial, since these entries exist only in the menu built
        // for that system.
        QAction* action = menu_entry(QString::fromUtf8(c.entry));
        ASSERT_NE(action, nullptr) << c.entry;
        action->trigger();
        EXPECT_NEAR(stored_scale(), 150.0 / (c.ratio * 0.0254), 1e-9) << c.entry;
        EXPECT_EQ(win->lbl_scale_val->text(), QString::fromUtf8(c.label)) << c.entry;
    }
}

// One entry typed into the ratio dialog and its outcome. An accepted entry has a ratio and no
// warning, a refused one has a warning and no ratio, and an ignored one has neither.
struct RatioCase
{
    const char* entered;
    // The ratio applied, or none when the entry is refused or ignored.
    std::optional<double> ratio;
    // The "Scale" warning, empty when none is shown.
    const char* warning;
};

class RatioDialogTest : public ScaleToolsTest
{
protected:
    // Runs the custom ratio dialog once per case against the same PDF. Each round also checks the
    // prompt and the text offered at the start, which must stay the same even after an earlier
    // case has stored another scale.
    void run_cases(const std::vector<RatioCase>& cases, const char* prompt, const char* initial)
    {
        show_pdf();
        for (const RatioCase& c : cases) {
            SCOPED_TRACE(c.entered);
            // Stored again before every case, so a refused entry can be told from an accepted one.
            // No ratio in either table leads to 42 px/m; that would take about 1:140.6.
            const double old_scale = 42.0;
            win->pdf_section()._pdf_state.set_scale(*win->pdf_section().current_pdf, old_scale);
            // Created anew for each case, so prompts and warnings hold this case's dialogs only
            // and the size check of 1 is valid.
            ModalAnswers answers;
            answers.text(QString::fromUtf8(c.entered));
            // The warning handler is queued only where a warning is due. Without one, a surprise
            // warning is dismissed and raises unexpected, and a missing warning leaves the queue
            // filled; both fail the checks below.
            if (*c.warning != '\0')
                answers.warning();
            menu_entry(QStringLiteral("Custom 1:xxx..."))->trigger();

            EXPECT_TRUE(answers.all_answered());
            EXPECT_EQ(answers.unexpected, 0);
            ASSERT_EQ(answers.prompts.size(), 1);
            EXPECT_EQ(answers.prompts[0], QStringLiteral("Set scale by ratio|") + QString::fromUtf8(prompt) +
                                              QStringLiteral("|") + QString::fromUtf8(initial));
            if (c.ratio)
                EXPECT_NEAR(stored_scale(), 150.0 / (*c.ratio * 0.0254), 1e-9);
            else
                EXPECT_DOUBLE_EQ(stored_scale(), old_scale);
            const QStringList expected_warnings =
                *c.warning != '\0' ? QStringList{QStringLiteral("Scale: ") + QString::fromUtf8(c.warning)}
                                   : QStringList{};
            EXPECT_EQ(answers.warnings, expected_warnings);
        }
    }
};

TEST_F(RatioDialogTest, MetricFormsAndTheirRefusals)
{
    const char* format = "Scale must be in the format 1:500 or 500.";
    // The ratio is the right number divided by the left, so "2:100" gives 50, and a number alone
    // counts as the right side of 1:n. Text that is not a finite number gets the format message,
    // while readable numbers of zero or less get the one about positive numbers. Blank input is
    // dropped without a word.
    run_cases(
        {
            {"1:100", 100, ""},
            {"100", 100, ""},
            {" 1 : 100 ", 100, ""},
            {"2:100", 50, ""},
            {"1:2.5", 2.5, ""},
            {"abc", std::nullopt, format},
            {"1:", std::nullopt, format},
            {"0:100", std::nullopt, "Scale numbers must be positive."},
            {"-100", std::nullopt, "Scale numbers must be positive."},
            // Not finite: storing these would leave the PDF without a usable scale.
            {"1:inf", std::nullopt, format},
            {"nan", std::nullopt, format},
            {"   ", std::nullopt, ""},
        },
        "Enter drawing scale (for example 1:500):", "1:500");
}

TEST_F(RatioDialogTest, ImperialFormsAndTheirRefusals)
{
    win->cb_unit_system->setCurrentIndex(1);
    // A bare number means feet to the inch, so 8 gives 8 * 12 = 96 and 40 gives 480. A missing
    // left side counts as 1 inch. Fractions divide: 1-1/2 inches to a foot is 12 / 1.5 = 8, and
    // 1'-6" is 18 inches. Typographic quotes are read like straight ones. The refusal text ends in
    // 1:480 when the entry has a colon, otherwise in 40.
    run_cases(
        {
            {"1/8\"=1'-0\"", 96, ""},
            {"1/8 inch = 1 foot", 96, ""},
            {"1:96", 96, ""},
            {"8", 96, ""},
            {"1\"=40'", 480, ""},
            {"40", 480, ""},
            {"=40'", 480, ""},
            {"1-1/2\"=1'-0\"", 8, ""},
            {"3/4\"=1'", 16, ""},
            {"1\"=1'-6\"", 18, ""},
            {"1\u201d=10\u2019", 120, ""},
            {"1\"=0'", std::nullopt, "Scale numbers must be positive."},
            {"1:0", std::nullopt, "Scale numbers must be positive."},
            {"abc", std::nullopt, "Scale must be like 1\"=40', 1/8\"=1'-0\", or 40."},
            {"1:x", std::nullopt, "Scale must be like 1\"=40', 1/8\"=1'-0\", or 1:480."},
            {"1:inf", std::nullopt, "Scale must be like 1\"=40', 1/8\"=1'-0\", or 1:480."},
        },
        "Enter drawing scale (for example 1\"=40' or 1/8\"=1'-0\"):", "1\"=40'");
    // The PDF that run_cases put on screen is still current here. This last part checks the
    // report: the status gives the ratio worked out from the entry, 1:96, and not the text as
    // typed.
    win->pdf_section()._pdf_state.set_scale(*win->pdf_section().current_pdf, 61.5157);
    ModalAnswers answers;
    answers.text(QStringLiteral("1/8\"=1'-0\""));
    menu_entry(QStringLiteral("Custom 1:xxx..."))->trigger();
    EXPECT_EQ(status(), QStringLiteral("Scale set by ratio 1:96 -> 18.750 px/ft"));
    EXPECT_EQ(win->lbl_scale_val->text(), QStringLiteral("18.750 px/ft"));
}

TEST_F(RatioDialogTest, UnreadableImperialNumberWarnsAndKeepsTheScale)
{
    win->cb_unit_system->setCurrentIndex(1);
    show_pdf();
    win->pdf_section()._pdf_state.set_scale(*win->pdf_section().current_pdf, 42.0);
    ModalAnswers answers;
    // The fraction divides by zero. The message itself is not pinned: the prefix "Scale: " is 7
    // characters long, so a size above 8 only demands that some text follows it.
    answers.text(QStringLiteral("1/0\"=1'")).warning();
    menu_entry(QStringLiteral("Custom 1:xxx..."))->trigger();
    ASSERT_EQ(answers.warnings.size(), 1);
    EXPECT_TRUE(answers.warnings[0].startsWith(QStringLiteral("Scale: ")))
        << answers.warnings[0].toStdString();
    EXPECT_GT(answers.warnings[0].size(), 8);
    EXPECT_DOUBLE_EQ(stored_scale(), 42.0);
}

TEST_F(ScaleToolsTest, CancelledDialogAndDirectRatiosOutsideTheRangeChangeNothing)
{
    show_pdf();
    win->pdf_section()._pdf_state.set_scale(*win->pdf_section().current_pdf, 42.0);
    scale_controller::show_set_scale_button(*win);
    // Showing the button and storing 42 may leave timers running; they are stopped so that the
    // final autosave check covers only the attempts below.
    forget_requests();
    {
        ModalAnswers answers;
        answers.cancel();
        menu_entry(QStringLiteral("Custom 1:xxx..."))->trigger();
        EXPECT_TRUE(answers.all_answered());
        EXPECT_TRUE(answers.warnings.isEmpty());
    }
    struct Case
    {
        double ratio;
        const char* warning;
    };
    // These call the controller directly, without the text parser in between. Zero, negative and
    // infinite ratios each raise a warning, while NaN is refused in silence, so for it no handler
    // is queued and unexpected must stay 0.
    for (const Case& c :
         {Case{0.0, "Scale ratio must be positive."}, Case{-5.0, "Scale ratio must be positive."},
          Case{INFINITY, "Scale is out of range."}, Case{NAN, ""}}) {
        ModalAnswers answers;
        if (*c.warning != '\0')
            answers.warning();
        scale_controller::set_scale_ratio(*win, c.ratio);
        EXPECT_TRUE(answers.all_answered()) << c.ratio;
        EXPECT_EQ(answers.unexpected, 0) << c.ratio;
        const QStringList expected_warnings =
            *c.warning != '\0' ? QStringList{QStringLiteral("Scale: ") + QString::fromUtf8(c.warning)}
                               : QStringList{};
        EXPECT_EQ(answers.warnings, expected_warnings) << c.ratio;
    }
    // Checked once after all attempts, because none of them may store anything: the old scale, the
    // overlay button and the idle autosave timer must all have survived.
    EXPECT_DOUBLE_EQ(stored_scale(), 42.0);
    EXPECT_EQ(overlay_buttons().size(), 1u);
    EXPECT_FALSE(autosave_requested());
}

TEST_F(ScaleToolsTest, WithoutAPdfTheScaleEntriesDoNothing)
{
    // No handler is queued, so any prompt or warning opened by the calls below would be rejected
    // and counted in unexpected.
    ModalAnswers answers;
    menu_entry(QStringLiteral("Measure distance..."))->trigger();
    menu_entry(QStringLiteral("Custom 1:xxx..."))->trigger();
    menu_entry(QStringLiteral("1:100"))->trigger();
    scale_controller::set_scale_ratio(*win, 100);
    EXPECT_EQ(answers.unexpected, 0);
    EXPECT_FALSE(win->mode.has_value());
    EXPECT_TRUE(win->pdf_section()._pdf_state.scales().empty());
    EXPECT_FALSE(autosave_requested());
}

TEST_F(ScaleToolsTest, OverlayButtonIsShownOnceCentredAndStartsTheTwoPointScale)
{
    show_pdf();
    scale_controller::show_set_scale_button(*win);
    scale_controller::show_set_scale_button(*win);
    const auto buttons = overlay_buttons();
    ASSERT_EQ(buttons.size(), 1u);
    QPushButton* button = buttons.front();
    EXPECT_EQ(button, win->_btn_setscale_overlay);
    EXPECT_EQ(button->text(), QStringLiteral("Set Scale"));
    EXPECT_EQ(button->size(), QSize(140, 42));
    // Over the plan, centred on it; it shows over the plan only, never over another tab.
    EXPECT_EQ(button->parentWidget(), win->view);
    // The corner is the middle of the view less half the button, 140 / 2 = 70 and 42 / 2 = 21, cut
    // to whole pixels by the int conversion.
    EXPECT_EQ(button->pos(), QPoint(int(win->view->width() / 2.0 - 70), int(win->view->height() / 2.0 - 21)));
    EXPECT_TRUE(button->isVisible());
    // Walks through every tab and expects the button on screen for the measuring tab alone. The
    // tab is put back afterwards, since the click below needs a visible button.
    for (int tab = 0; tab < win->tabs->count(); ++tab) {
        win->tabs->setCurrentIndex(tab);
        SCOPED_TRACE(win->tabs->tabText(tab).toStdString());
        EXPECT_EQ(button->isVisible(), win->tabs->currentWidget() == win->tab_measure);
    }
    win->tabs->setCurrentWidget(win->tab_measure);
    ASSERT_TRUE(button->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(win->_btn_setscale_overlay, nullptr);
    EXPECT_TRUE(overlay_buttons().empty());
    EXPECT_EQ(win->mode, ToolMode::Scale);
    EXPECT_EQ(status(), QStringLiteral("Click two points to set scale..."));
    EXPECT_EQ(win->view->viewport()->cursor().shape(), Qt::CrossCursor);
}

// ---- Two-point scale --------------------------------------------------------------------------

TEST_F(ScaleToolsTest, TwoPointScaleSnapsToTheLineEnds)
{
    show_pdf();
    scale_controller::show_set_scale_button(*win);
    QTest::mouseClick(win->_btn_setscale_overlay, Qt::LeftButton);
    forget_requests();

    // The first press is handled, so its release never reaches the tools.
    QTest::mousePress(win->view->viewport(), Qt::LeftButton, {}, win->view->mapFromScene(QPointF(153, 147)));
    EXPECT_TRUE(win->_suppress_next_view_mouse_release);
    ASSERT_EQ(win->_temp_points.size(), 1u);
    EXPECT_EQ(win->_temp_points[0], (Point{150, 150}));
    EXPECT_EQ(win->_rubber_items.size(), 1);
    QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {},
                        win->view->mapFromScene(QPointF(153, 147)));
    EXPECT_FALSE(win->_suppress_next_view_mouse_release);

    // Set up before the second click because that click opens the distance prompt, and
    // click_scene() does not return until the prompt has been answered.
    ModalAnswers answers;
    answers.number(2.5);
    click_scene(QPointF(596, 152));
    EXPECT_TRUE(answers.all_answered());
    EXPECT_EQ(answers.prompts, QStringList{"Set scale|Distance in m:"});

    // The second click snaps from (596, 152) to (600, 150), so the snapped points are exactly 450
    // units apart and 450 / 2.5 m gives 180 px/m. Unsnapped points would give about 177.
    EXPECT_DOUBLE_EQ(stored_scale(), 450.0 / 2.5);
    EXPECT_EQ(status(), QStringLiteral("Scale set: 450.0px = 2.50 m -> 180.000 px/m"));
    EXPECT_EQ(win->lbl_scale_val->text(), QStringLiteral("180.000 px/m"));
    // A finished scale ends the tool by itself: mode, collected points, rubber items and cursor
    // all return to rest. Another measurement needs another start_scale().
    EXPECT_FALSE(win->mode.has_value());
    EXPECT_TRUE(win->_temp_points.empty());
    EXPECT_TRUE(win->_rubber_items.isEmpty());
    EXPECT_EQ(win->view->viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(autosave_requested());
    EXPECT_TRUE(summaries_requested());
    EXPECT_EQ(answers.unexpected, 0);
}

TEST_F(ScaleToolsTest, TwoPointScaleTakesRawPointsWithSnapOffOrShiftHeld)
{
    show_pdf();
    const QPointF first(153, 147);
    const QPointF second(596, 152);
    // The expected distance comes from the pixels the clicks really hit, not from the nominal
    // points, as the trip through whole viewport pixels shifts them a little.
    const QPointF a = raw_scene(first);
    const QPointF b = raw_scene(second);
    const double raw_distance = std::hypot(b.x() - a.x(), b.y() - a.y());
    // Guards the test itself: if the raw distance were close to the snapped 450, the checks below
    // would pass whether or not snapping took place.
    ASSERT_GT(std::fabs(raw_distance - 450.0), 1.0);

    // Snap switched off on its button.
    QTest::mouseClick(win->chk_snap, Qt::LeftButton);
    ASSERT_FALSE(win->chk_snap->isChecked());
    // Called again for each round, because the tool leaves its mode once a scale is set. The
    // rounds enter different distances, 2 and 4, so the second result cannot be a leftover of the
    // first.
    scale_controller::start_scale(*win);
    {
        ModalAnswers answers;
        answers.number(2.0);
        click_scene(first);
        click_scene(second);
        EXPECT_TRUE(answers.all_answered());
    }
    EXPECT_NEAR(stored_scale(), raw_distance / 2.0, 1e-9);

    // Snap on, Shift held.
    QTest::mouseClick(win->chk_snap, Qt::LeftButton);
    ASSERT_TRUE(win->chk_snap->isChecked());
    scale_controller::start_scale(*win);
    {
        ModalAnswers answers;
        answers.number(4.0);
        click_scene(first, Qt::ShiftModifier);
        click_scene(second, Qt::ShiftModifier);
        EXPECT_TRUE(answers.all_answered());
    }
    EXPECT_NEAR(stored_scale(), raw_distance / 4.0, 1e-9);
    // The application keeps the modifiers of the last event; let go of Shift for the tests after.
    QTest::mouseClick(win->lbl_status, Qt::LeftButton);
    EXPECT_FALSE(tool_controller::shift_held());
}

TEST_F(ScaleToolsTest, CancelledOrRefusedTwoPointScaleLeavesTheOldScale)
{
    show_pdf();
    win->pdf_section()._pdf_state.set_scale(*win->pdf_section().current_pdf, 42.0);
    forget_requests();

    // Cancel the distance prompt.
    scale_controller::start_scale(*win);
    {
        ModalAnswers answers;
        answers.cancel();
        click_scene(QPointF(150, 150));
        click_scene(QPointF(600, 150));
        EXPECT_TRUE(answers.all_answered());
        EXPECT_TRUE(answers.warnings.isEmpty());
    }
    EXPECT_DOUBLE_EQ(stored_scale(), 42.0);
    EXPECT_FALSE(win->mode.has_value());
    EXPECT_TRUE(win->_temp_points.empty());
    EXPECT_TRUE(win->_rubber_items.isEmpty());

    // A distance of 0.
    scale_controller::start_scale(*win);
    {
        ModalAnswers answers;
        // The number dialog accepts 0, so the refusal has to come from the tool afterwards, which
        // is why a warning follows the prompt here.
        answers.number(0.0).warning();
        click_scene(QPointF(150, 150));
        click_scene(QPointF(600, 150));
        EXPECT_TRUE(answers.all_answered());
        EXPECT_EQ(answers.warnings, QStringList{"Scale: Scale must be a positive number."});
    }
    EXPECT_DOUBLE_EQ(stored_scale(), 42.0);
    EXPECT_FALSE(win->mode.has_value());

    // Two presses on one spot would give a scale of 0: refused before any distance is asked.
    scale_controller::start_scale(*win);
    {
        ModalAnswers answers;
        answers.warning();
        // (400, 300) lies 100 units from the vertical line and 150 from the horizontal one, out of
        // snapping reach, so both presses give the same point. Only a warning handler is queued; a
        // distance prompt would fail its cast to a message box.
        click_scene(QPointF(400, 300));
        click_scene(QPointF(400, 300));
        EXPECT_TRUE(answers.all_answered());
        EXPECT_EQ(answers.unexpected, 0);
        EXPECT_EQ(answers.warnings,
                  QStringList{
                      "Scale: The two scale points are too close together. Click two points farther apart."});
    }
    EXPECT_DOUBLE_EQ(stored_scale(), 42.0);
    EXPECT_FALSE(win->mode.has_value());
    // Checked once for all three attempts: neither a cancelled nor a refused scale may ask for a
    // save.
    EXPECT_FALSE(autosave_requested());
}

TEST_F(ScaleToolsTest, ImperialDistanceDialog)
{
    win->cb_unit_system->setCurrentIndex(1);
    show_pdf();
    win->pdf_section()._pdf_state.set_scale(*win->pdf_section().current_pdf, 42.0);

    // Zero feet, inches and fraction: the dialog's warning, then the tool's.
    scale_controller::start_scale(*win);
    {
        ModalAnswers answers;
        // Two warnings are expected in this order. After the dialog has complained, the tool still
        // receives a distance that is not positive and refuses it in its own words, and the stored
        // scale stays.
        answers.feet_inches(0, 0, 0).warning().warning();
        click_scene(QPointF(150, 150));
        click_scene(QPointF(600, 150));
        EXPECT_TRUE(answers.all_answered());
        EXPECT_EQ(answers.prompts, QStringList{"Set scale distance"});
        EXPECT_EQ(answers.warnings, (QStringList{"Scale: Scale distance must be greater than zero.",
                                                 "Scale: Scale must be a positive number."}));
    }
    EXPECT_DOUBLE_EQ(stored_scale(), 42.0);

    // 8 ft 3 1/2 in (the eighth sixteenth is 1/2).
    scale_controller::start_scale(*win);
    {
        ModalAnswers answers;
        answers.feet_inches(8, 3, 8);
        click_scene(QPointF(150, 150));
        click_scene(QPointF(600, 150));
        EXPECT_TRUE(answers.all_answered());
    }
    // 8/16 makes 3.5 inches, so the length is 8.2917 ft or 2.5273 m, and 450 / 2.5273 is about
    // 178.06 px/m. The status rounds the length to 8.29 ft.
    const double metres = (8.0 + 3.5 / 12.0) * 0.3048;
    EXPECT_NEAR(stored_scale(), 450.0 / metres, 1e-9);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Scale set: 450.0px = 8.29 ft -> ")))
        << status().toStdString();
    EXPECT_TRUE(status().endsWith(QStringLiteral(" px/ft")));
}

// ---- Snapping -------------------------------------------------------------------------------------

TEST_F(ScaleToolsTest, SnapToleranceFollowsTheViewZoom)
{
    struct Case
    {
        double zoom;
        double tolerance;
    };
    // The reach is 10 screen pixels turned into scene units, 10 / zoom, held between 4 and 24.
    // Zoom 2 gives 5 and 0.5 gives 20; zoom 0.25 would give 40 and is capped at 24, zoom 10 would
    // give 1 and is raised to 4.
    for (const Case& c : {Case{1, 10}, Case{2, 5}, Case{0.25, 24}, Case{10, 4}, Case{0.5, 20}}) {
        win->view->setTransform(QTransform::fromScale(c.zoom, c.zoom));
        EXPECT_DOUBLE_EQ(tool_controller::vector_snap_tolerance_scene(*win), c.tolerance) << c.zoom;
    }
}

TEST_F(ScaleToolsTest, SnappingByModeAndTheSegmentCache)
{
    const QString key = show_pdf();
    const QPointF near_end(153, 147);
    const QPointF near_crossing(302, 149);
    struct Case
    {
        std::optional<ToolMode> mode;
        QPointF pressed;
        QPointF expected;
    };
    // End points come first, then crossings, then edges. From (302, 149) the edge is only 1 unit
    // away and the crossing about 2.2, yet the crossing wins; the nearest line end is about 49
    // away and out of reach. Select, ReferenceApply and no mode at all return the pressed point
    // unchanged.
    const std::vector<Case> cases = {
        {ToolMode::Scale, near_end, {150, 150}},
        {ToolMode::Polygon, near_end, {150, 150}},
        // No end point in reach: the crossing of the two lines.
        {ToolMode::Wall, near_crossing, {300, 150}},
        // Only an edge in reach.
        {ToolMode::Dimension, {450, 156}, {450, 150}},
        {ToolMode::Select, near_end, near_end},
        {ToolMode::ReferenceApply, near_end, near_end},
        {std::nullopt, near_end, near_end},
    };
    for (const Case& c : cases) {
        win->mode = c.mode;
        const QPointF snapped = tool_controller::snap_scene_point_to_pdf_vector(*win, c.pressed);
        const std::string name = c.mode ? to_text(c.mode).toStdString() : "none";
        EXPECT_NEAR(snapped.x(), c.expected.x(), 1e-6) << name;
        EXPECT_NEAR(snapped.y(), c.expected.y(), 1e-6) << name;
    }

    auto& cache = tool_controller::snap_cache(*win);
    // Several snaps on the same page share one cache entry, and asking for the segments directly
    // adds none either. The two segments are the two strokes of the plan.
    EXPECT_EQ(cache.page_count(), 1u);
    const auto segments = tool_controller::vector_snap_segments_for_current_page(*win);
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(segments->size(), 2u);
    EXPECT_EQ(cache.page_count(), 1u);

    // Another rotation is another page of the cache.
    win->pdf_section()._pdf_state.set_rotation(key, 90);
    win->mode = ToolMode::Scale;
    tool_controller::snap_scene_point_to_pdf_vector(*win, near_end);
    EXPECT_EQ(cache.page_count(), 2u);

    tool_controller::drop_pdf_snap_segments(*win, key);
    EXPECT_EQ(cache.page_count(), 0u);
    // Fills the cache again, as clear_snap_segments() would otherwise be tested on an empty one.
    tool_controller::snap_scene_point_to_pdf_vector(*win, near_end);
    tool_controller::clear_snap_segments(*win);
    EXPECT_EQ(cache.page_count(), 0u);
}

TEST_F(ScaleToolsTest, OrthoFollowsItsSwitch)
{
    ASSERT_FALSE(win->chk_ortho->isChecked());
    EXPECT_EQ(tool_controller::apply_ortho_constraint(*win, QPointF(100, 3), QPointF(0, 0)), QPointF(100, 3));
    QTest::mouseClick(win->chk_ortho, Qt::LeftButton);
    ASSERT_TRUE(win->chk_ortho->isChecked());
    // The line from the origin to (100, 3) is about 1.7 degrees off horizontal, so y is set to 0.
    // (4, 90) is about 2.5 degrees off vertical and loses its x. The last point below is about
    // 11.3 degrees off and keeps both.
    EXPECT_EQ(tool_controller::apply_ortho_constraint(*win, QPointF(100, 3), QPointF(0, 0)), QPointF(100, 0));
    EXPECT_EQ(tool_controller::apply_ortho_constraint(*win, QPointF(4, 90), QPointF(0, 0)), QPointF(0, 90));
    // More than 5 degrees off both axes: left alone.
    EXPECT_EQ(tool_controller::apply_ortho_constraint(*win, QPointF(100, 20), QPointF(0, 0)),
              QPointF(100, 20));
}

// ---- Unit system switch ---------------------------------------------------------------------------

TEST_F(ScaleToolsTest, UnitSwitchRelabelsConvertsAndRoundTrips)
{
    show_pdf();
    win->pdf_section()._pdf_state.set_scale(*win->pdf_section().current_pdf, 59.0551);

    // The items cover the two cases for units: m² and the Stud's m have imperial counterparts and
    // change, while pcs and the kerb's jm must come through as they are.
    Item wall;
    wall.name = QStringLiteral("Wall");
    wall.typ = QStringLiteral("Wall");
    wall.unit = QStringLiteral("m²");
    wall.subcomponents = {Json{{"name", "Stud"}, {"unit", "m"}}, Json{{"name", "Anchor"}, {"unit", "pcs"}}};
    Item kerb;
    kerb.name = QStringLiteral("Kerb");
    kerb.typ = QStringLiteral("Linear");
    kerb.unit = QStringLiteral("jm");
    win->takeoff_section().items = {wall, kerb};
    // One row for an area, one for a volume, one for pieces and one for hours. Only the first two
    // have a unit to convert; the other prices must not move.
    win->budget_section()._manual_budget_rows = JsonList{
        Json{{"code", "B2010"},
             {"unit", "m²"},
             {"material_unit", 100.0},
             {"labor_unit", 50.0},
             {"quantity", 12.0}},
        Json{{"code", "C1"}, {"unit", "m³"}, {"material_unit", 100.0}},
        Json{{"code", "C2"}, {"unit", "pcs"}, {"material_unit", 7.0}},
        Json{{"code", "C3"}, {"unit", "h"}, {"material_unit", 30.0}},
    };
    // Two keys that differ only in letter case. Both entries must be converted, and each of them
    // once: a second pass would turn 9.29 into about 0.86.
    win->budget_section()._budget_manual_units_by_code.edit()[QStringLiteral("b2010")] =
        Json{{"material_unit", 100.0}};
    win->budget_section()._budget_manual_units_by_code.edit()[QStringLiteral("B2010")] =
        Json{{"material_unit", 100.0}};
    std::vector<EarthworkMeasurement> earthworks(4);
    const char* kinds[] = {"excavation", "pipe", "road", "existing_level"};
    for (std::size_t i = 0; i < earthworks.size(); ++i)
        earthworks[i].kind = QString::fromLatin1(kinds[i]);
    // Given a unit that does not fit an excavation. The switch takes the unit from the kind and
    // not from the old unit, so this entry becomes ft³ and, on the way back, m³.
    earthworks[0].unit = QStringLiteral("m²");
    win->takeoff_section().earthworks = earthworks;
    forget_requests();

    win->cb_unit_system->setCurrentIndex(1);
    EXPECT_EQ(win->standard_section().unit_system, QStringLiteral("imperial"));
    EXPECT_EQ(win->takeoff_section().items[0].unit, QStringLiteral("ft²"));
    EXPECT_EQ(win->takeoff_section().items[0].subcomponents[0]["unit"], "ft");
    EXPECT_EQ(win->takeoff_section().items[0].subcomponents[1]["unit"], "pcs");
    EXPECT_EQ(win->takeoff_section().items[1].unit, QStringLiteral("jm"));
    // A reference to the live list, so the checks after the switch back read the values converted
    // a second time.
    const auto& rows = win->budget_section()._manual_budget_rows;
    EXPECT_EQ(rows[0]["unit"], "ft²");
    // A price per area shrinks with the area: 100 per m² times 0.3048 * 0.3048 is 9.290304 per
    // ft². The labour price of 50 follows with the same factor.
    EXPECT_DOUBLE_EQ(rows[0]["material_unit"].get<double>(), 9.290304000000003);
    EXPECT_DOUBLE_EQ(rows[0]["labor_unit"].get<double>(), 4.645152000000001);
    // The quantity converts the other way, so the row's money stays the same.
    EXPECT_NEAR(rows[0]["quantity"].get<double>() * rows[0]["material_unit"].get<double>(), 1200.0, 1e-9);
    EXPECT_EQ(rows[1]["unit"], "ft³");
    // One cubic metre is about 35.31 cubic feet, so the price per ft³ is 100 divided by that,
    // about 2.83.
    EXPECT_NEAR(rows[1]["material_unit"].get<double>(), 100.0 / 35.31466672148858, 1e-12);
    EXPECT_EQ(rows[2]["unit"], "pcs");
    EXPECT_DOUBLE_EQ(rows[2]["material_unit"].get<double>(), 7.0);
    EXPECT_EQ(rows[3]["unit"], "h");
    EXPECT_DOUBLE_EQ(rows[3]["material_unit"].get<double>(), 30.0);
    EXPECT_DOUBLE_EQ(win->budget_section()
                         ._budget_manual_units_by_code.edit()[QStringLiteral("b2010")]["material_unit"]
                         .get<double>(),
                     9.290304000000003);
    EXPECT_DOUBLE_EQ(win->budget_section()
                         ._budget_manual_units_by_code.edit()[QStringLiteral("B2010")]["material_unit"]
                         .get<double>(),
                     9.290304000000003);
    // In the order of kinds above: a volume for the excavation, a length for the pipe, an area for
    // the road and a height for the existing level.
    const QStringList earth_units = {QStringLiteral("ft³"), QStringLiteral("ft"), QStringLiteral("ft²"),
                                     QStringLiteral("ft")};
    for (qsizetype i = 0; i < earth_units.size(); ++i)
        EXPECT_EQ(win->takeoff_section().earthworks[std::size_t(i)].unit, earth_units[i]) << kinds[i];

    // What the window shows follows; the stored scale does not change.
    EXPECT_DOUBLE_EQ(stored_scale(), 59.0551);
    // 59.0551 px/m times 0.3048 m per foot gives 18.000 px/ft; only the label is converted.
    EXPECT_EQ(win->lbl_scale_val->text(), QStringLiteral("18.000 px/ft"));
    EXPECT_EQ(win->earth_existing_spin->suffix(), QStringLiteral(" ft"));
    EXPECT_EQ(win->earth_table->horizontalHeaderItem(3)->text(), QStringLiteral("Area ft²"));
    EXPECT_EQ(win->earth_level_table->horizontalHeaderItem(0)->text(), QStringLiteral("Range (ft)"));
    EXPECT_TRUE(win->btn_choose_standard->text().contains(QStringLiteral("imperial")));
    EXPECT_TRUE(autosave_requested());
    EXPECT_TRUE(summaries_requested());

    win->cb_unit_system->setCurrentIndex(0);
    EXPECT_EQ(win->standard_section().unit_system, QStringLiteral("metric"));
    EXPECT_EQ(win->takeoff_section().items[0].unit, QStringLiteral("m²"));
    EXPECT_EQ(win->takeoff_section().items[0].subcomponents[0]["unit"], "m");
    EXPECT_EQ(rows[0]["unit"], "m²");
    // Compared with a small tolerance because the factor has been applied once in each direction,
    // and that need not return exactly the starting number.
    EXPECT_NEAR(rows[0]["material_unit"].get<double>(), 100.0, 1e-12);
    EXPECT_NEAR(rows[0]["quantity"].get<double>(), 12.0, 1e-12);
    EXPECT_NEAR(rows[1]["material_unit"].get<double>(), 100.0, 1e-12);
    EXPECT_EQ(win->takeoff_section().earthworks[0].unit, QStringLiteral("m³"));
    EXPECT_EQ(win->lbl_scale_val->text(), QStringLiteral("59.055 px/m"));
}

TEST_F(ScaleToolsTest, UnitSwitchToTheActiveSystemRewritesNothing)
{
    Item wall;
    wall.typ = QStringLiteral("Wall");
    wall.unit = QStringLiteral("m²");
    win->takeoff_section().items = {wall};
    forget_requests();
    const QMenu* menu_before = win->btn_scale_set->menu();

    // Metric is already active. The menu is still built anew, but items are not rewritten and
    // neither timer is started.
    tool_controller::set_unit_system(*win, QStringLiteral("metric"));
    EXPECT_NE(win->btn_scale_set->menu(), menu_before);
    EXPECT_EQ(win->takeoff_section().items[0].unit, QStringLiteral("m²"));
    EXPECT_FALSE(autosave_requested());
    EXPECT_FALSE(summaries_requested());

    // An unknown system counts as metric.
    tool_controller::set_unit_system(*win, QStringLiteral("nautical"));
    EXPECT_EQ(win->standard_section().unit_system, QStringLiteral("metric"));
    EXPECT_FALSE(autosave_requested());

    // A switch from code selects the combo's entry without running its slot again (which would
    // request an autosave).
    tool_controller::set_unit_system(*win, QStringLiteral("imperial"), false, true, false);
    EXPECT_EQ(win->cb_unit_system->currentIndex(), 1);
    EXPECT_EQ(win->takeoff_section().items[0].unit, QStringLiteral("ft²"));
    EXPECT_FALSE(autosave_requested());
    EXPECT_TRUE(summaries_requested());
}

TEST_F(ScaleToolsTest, ItemDialogSuffixesFollowTheUnitSystemAndTheType)
{
    // A bare dialog with nothing but the right object names: the configuring code finds its fields
    // by name, so this stands for the item form without building it. The dialog owns the boxes
    // created here.
    QDialog dialog;
    for (const QString& name : tool_controller::item_dialog_length_field_names())
        (new QDoubleSpinBox(&dialog))->setObjectName(name);
    auto* price = new QDoubleSpinBox(&dialog);
    price->setObjectName(QStringLiteral("spin_price"));
    auto* type = new QComboBox(&dialog);
    type->setObjectName(QStringLiteral("cb_type"));
    type->addItems({QStringLiteral("Wall"), QStringLiteral("Linear"), QStringLiteral("Count")});

    win->cb_unit_system->setCurrentIndex(1);
    tool_controller::configure_item_dialog_units(*win, &dialog);
    for (const QString& name : tool_controller::item_dialog_length_field_names())
        EXPECT_EQ(dialog.findChild<QDoubleSpinBox*>(name)->suffix(), QStringLiteral(" ft"))
            << name.toStdString();
    EXPECT_EQ(price->suffix(), QStringLiteral(" €/ft²"));
    // configure_item_dialog_units() is called only once, so the changed suffixes show that it also
    // follows the type combo: per area for Wall, per length for Linear and per piece for Count.
    type->setCurrentIndex(1);
    EXPECT_EQ(price->suffix(), QStringLiteral(" €/ft"));
    type->setCurrentIndex(2);
    EXPECT_EQ(price->suffix(), QStringLiteral(" €/pcs"));

    // A price per m² is divided by 10.7639 and becomes about 0.929 per ft², while a length is
    // multiplied by 3.28084, so 3 m become about 9.84 ft. A value that is not a number, such as
    // the depth here, is passed through.
    Json prefill = {{"type", "Wall"}, {"price", 10.0}, {"height", 3.0}, {"depth", "deep"}};
    prepare_prefill_units(prefill, QStringLiteral("Area"), win->standard_section().unit_system);
    EXPECT_NEAR(prefill["price"].get<double>(), 10.0 / 10.763910416709722, 1e-9);
    EXPECT_NEAR(prefill["height"].get<double>(), 3.0 * 3.280839895013123, 1e-9);
    EXPECT_EQ(prefill["depth"], "deep");
}

// ---- Tool buttons -------------------------------------------------------------------------------

TEST_F(ScaleToolsTest, ToolGatesWithoutPdfAndWithoutScale)
{
    EXPECT_TRUE(win->btn_pan->isEnabled());
    // The item tools open the item form, the opening tool places doors and windows.
    for (const char* name : {"Linear", "Area", "Wall", "Count", "Opening", "Cut-out"})
        EXPECT_TRUE(win->tool_buttons.value(QString::fromLatin1(name))->isEnabled()) << name;

    for (const char* name : {"Grab", "Dimension", "Wall", "Rooms", "Window", "Door"}) {
        // Every tool reports the same message, so the label is emptied first; otherwise the text
        // left by the previous tool would satisfy the check.
        win->lbl_status->clear();
        tool_controller::on_tool_clicked(*win, QString::fromLatin1(name));
        EXPECT_EQ(status(), QStringLiteral("Load a PDF first.")) << name;
        EXPECT_FALSE(win->mode.has_value()) << name;
    }
    EXPECT_TRUE(overlay_buttons().empty());

    show_pdf();
    // The page now exists but has no scale, which is the second gate. The tool is refused again,
    // and this time the refusal also brings up the Set Scale button.
    QTest::mouseClick(win->btn_pan, Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Scale not set - click 'Set Scale'."));
    EXPECT_FALSE(win->mode.has_value());
    tool_controller::on_tool_clicked(*win, QStringLiteral("Dimension"));
    EXPECT_FALSE(win->mode.has_value());
    // Two tools have been refused by now, and there must still be only one overlay button.
    EXPECT_EQ(overlay_buttons().size(), 1u);
    for (QPushButton* button : std::as_const(win->tool_buttons))
        EXPECT_NE(button->styleSheet(), top_bar::tool_active_style());
}

TEST_F(ScaleToolsTest, ToolClicksLightTheirButtonAndSwitchTheMode)
{
    show_pdf();
    win->pdf_section()._pdf_state.set_scale(*win->pdf_section().current_pdf, 59.0551);
    // Names the tool buttons that carry the active style. Comparing the whole list checks that the
    // right button is lit and that no other still is.
    const auto lit = [this] {
        QStringList names;
        for (auto it = win->tool_buttons.cbegin(); it != win->tool_buttons.cend(); ++it) {
            if (it.value()->styleSheet() == top_bar::tool_active_style())
                names << it.key();
        }
        return names;
    };

    // Isolation and highlighting are filled by hand so that the click has something to clear; on a
    // fresh window the checks below could not tell clearing from doing nothing.
    win->_isolate_item_index = 0;
    win->_isolate_item_indices = {0, 1};
    win->_highlight_item_indices = {2};
    QTest::mouseClick(win->btn_pan, Qt::LeftButton);
    EXPECT_EQ(win->mode, ToolMode::Grab);
    EXPECT_EQ(status(), QStringLiteral("Grab: drag the view with the mouse."));
    EXPECT_EQ(lit(), QStringList{"Grab"});
    EXPECT_FALSE(win->_isolate_item_index.has_value());
    EXPECT_TRUE(win->_isolate_item_indices.empty() && win->_highlight_item_indices.empty());
    EXPECT_EQ(win->view->dragMode(), QGraphicsView::NoDrag);
    EXPECT_TRUE(overlay_buttons().empty());

    // Leftovers of an earlier tool: an active item and a half-finished point list. Switching to
    // Dimension has to drop both, or its first click would count as the second point.
    win->active_item_index = 0;
    win->_temp_points = {Point{1, 2}};
    tool_controller::on_tool_clicked(*win, QStringLiteral("Dimension"));
    EXPECT_EQ(win->mode, ToolMode::Dimension);
    EXPECT_FALSE(win->active_item_index.has_value());
    EXPECT_TRUE(win->_temp_points.empty());
    EXPECT_EQ(status(), QStringLiteral("Dimension: click two points."));
    EXPECT_EQ(lit(), QStringList{"Dimension"});
    EXPECT_EQ(win->view->viewport()->cursor().shape(), Qt::CrossCursor);

    // The name given to the tool and the button that lights for it can differ: Door and Window
    // share Opening, and Rooms and Gross Area share Area.
    struct Case
    {
        const char* tool;
        const char* button;
    };
    // The item tools light their button while their form is open; a cancelled form gives the
    // lighting of before the click back. A cancelled opening form ends in the select mode, with no
    // tool lit.
    QStringList lit_while_open;
    // Takes the place of running the form. It notes the lighting at the moment the form would be
    // open and reports a cancel, so no event loop starts and no ModalAnswers is needed.
    win->prompts.run_dialog = [&](QDialog&) {
        lit_while_open = lit();
        return int(QDialog::Rejected);
    };
    for (const Case& c : {Case{"Door", "Opening"}, Case{"Rooms", "Area"}, Case{"Gross Area", "Area"},
                          Case{"Window", "Opening"}, Case{"Cut-out", "Cut-out"}}) {
        // Read anew for each case, as the lighting to give back depends on the case before:
        // Dimension is lit at first, and after the cancelled Door form nothing is.
        const QStringList before = lit();
        // Emptied so that a tool which opens no form fails the check below and does not pass on
        // the previous tool's record.
        lit_while_open.clear();
        tool_controller::on_tool_clicked(*win, QString::fromLatin1(c.tool));
        const bool opening = QString::fromLatin1(c.tool) == QLatin1String("Door") ||
                             QString::fromLatin1(c.tool) == QLatin1String("Window");
        EXPECT_EQ(lit_while_open, QStringList{QString::fromLatin1(c.button)}) << c.tool;
        if (opening) {
            EXPECT_EQ(lit(), QStringList()) << c.tool;
            EXPECT_EQ(win->mode, ToolMode::Select) << c.tool;
        } else {
            EXPECT_EQ(lit(), before) << c.tool;
        }
    }
}

} // namespace
} // namespace kelvoran::ui
