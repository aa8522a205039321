// Save, Save As, Open, Open Last Session and closing in the real window, with every box and file
// dialog answered by the test; undo and redo through the window's buttons.

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/prompt_answers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran::ui {
namespace {

using testing::kEventDeadlineMs;
using testing::record_boxes;
using testing::TempHome;

// Drives a real main window through saving, opening, closing, autosaving, undo and redo, then
// checks the files, the lock, the stored state and the widgets. The fixture replaces the window's
// prompt functions with lambdas that write the question to log and return an answer held in a
// member. A test therefore sets the answers, triggers the action and reads log afterwards.
// Autosave runs go to a counter unless a test installs something else. The helpers put work into
// the window, write project files for it to open, close it without destroying it and fire its
// timers by hand.
class ProjectActionsWindow : public ::testing::Test
{
protected:
    void SetUp() override { make_window(); }

    void TearDown() override
    {
        // The lock path is kept in the window's state, so the lock has to be released before the
        // window is destroyed. The check covers a test that ended with win reset.
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // Builds a window with the scripted prompts in place. SetUp calls it, and a test calls it
    // again after resetting win to start afresh on the same home folder. The lambdas capture the
    // fixture and read the answer members when a prompt comes up, so a test may change an answer
    // at any point after this.
    void make_window()
    {
        win = std::make_unique<KelvoranQt>();
        // Autosaves count, and write nothing, unless a test wants the real one.
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosaves; };
        record_boxes(win->prompts, [this](QMessageBox::Icon, const QString& title, const QString& text) {
            log << QStringLiteral("box ") + title + QStringLiteral(": ") + text;
        });
        win->prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) {
            // The unsaved-project question offers Cancel; the replace and lock questions are Yes/No.
            if (buttons.testFlag(QMessageBox::Cancel)) {
                log << QStringLiteral("ask ") + title + QStringLiteral(": ") + text;
                return unsaved_answer;
            }
            log << QStringLiteral("confirm ") + title;
            return confirm_answer ? QMessageBox::Yes : QMessageBox::No;
        };
        // The start path goes into the log in brackets, so a test can check where the dialog would
        // open. An empty save_answer stands for a cancelled dialog.
        win->prompts.save_file_name = [this](QWidget*, const QString& title, const QString& start,
                                             const QString& filter) {
            log << QStringLiteral("save dialog ") + title + QStringLiteral(" [") + start +
                       QStringLiteral("] ") + filter;
            return save_answer;
        };
        win->prompts.open_file_name = [this](QWidget*, const QString& title, const QString&,
                                             const QString& filters) {
            log << QStringLiteral("open dialog ") + title + QStringLiteral(" ") + filters;
            return open_answer;
        };
        // The title check makes a test fail if any other choice box comes up here, because the
        // answer below only fits the buttons of the failed-save box.
        win->prompts.choose = [this](QWidget*, const ChoiceBox& box) {
            EXPECT_EQ(box.title, QStringLiteral("Save failed"));
            log << QStringLiteral("close without saving?");
            // The first button closes without saving, the second stays open.
            return close_without_saving ? 0 : 1;
        };
    }

    // One item with two measurements, as the user would leave them.
    void edit()
    {
        Item wall;
        wall.name = QStringLiteral("Wall 150");
        wall.typ = QStringLiteral("Wall");
        win->takeoff_section().items.push_back(wall);
        win->takeoff_section().measurements.push_back(
            Measurement{1, 0, {}, 0, QStringLiteral("Wall"), {{0, 0}, {120, 0}}, 4.5});
        win->takeoff_section().measurements.push_back(
            Measurement{2, 0, {}, 0, QStringLiteral("Wall"), {{0, 0}, {0, 60}}, 2.25});
        // Ids 1 and 2 are taken above, so the next free id is 3. The undo test checks that redo
        // brings this number back together with the measurements.
        win->takeoff_section()._next_measurement_id = 3;
        // The lists were filled directly, past the window's own tools, so the window has to be
        // told of the change here. This asks for an autosave; the counter moves when the request
        // is flushed.
        win->autosave_project();
    }

    // Hands the close event straight to the window's handler and reports the verdict. The event
    // starts out accepted, so false means the handler refused it. The window object survives
    // either way, which lets one test close it several times with different answers.
    bool close_window()
    {
        QCloseEvent event;
        win->closeEvent(&event);
        return event.isAccepted();
    }

    // Builds a path inside the temporary home and creates nothing there.
    QString file(const QString& name) const { return QDir(home.home()).filePath(name); }

    // A project file written from a state that prepare fills in.
    template <class Prepare> QString write_project(const QString& path, Prepare&& prepare) const
    {
        // Each written project starts with one Floor item, so a test can tell that the file was
        // really loaded. The prepare callback runs after that and may add to the state or replace
        // parts of it before the snapshot is taken.
        ProjectState state;
        Item floor;
        floor.name = QStringLiteral("Floor");
        floor.typ = QStringLiteral("Area");
        state.items = {floor};
        prepare(state);
        save_project_file(path, collect_project_snapshot(state));
        return path;
    }

    // A one-page plan with the scale given (0: none), shown as the project's current page.
    static QString add_plan(ProjectState& state, double scale)
    {
        // The state may also be the window itself, as the undo-after-save test passes it. The
        // returned key is what the scale is stored under, both in memory and in the saved file.
        const QByteArray pdf = write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 100 100 l S"}});
        const QString key = add_pdf_bytes(state._pdf_state, pdf, QStringLiteral("Plan.pdf")).key;
        state._pdf_state.set_scale(key, scale);
        state.current_pdf = key;
        state.current_page = 0;
        return key;
    }

    // What Qt does when a single-shot timer expires.
    static void expire(QTimer* timer)
    {
        // A single-shot timer is no longer active when its slots run, so it is stopped first. The
        // direct call runs the connected slots before returning, and the test can check their
        // effect without waiting for the real interval.
        timer->stop();
        ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    }

    // Declared before win because members are destroyed in reverse order: the home folder is there
    // before a window is built and outlasts it.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    // One entry for each prompt in the order they came up, starting with its kind: box, ask,
    // confirm, save dialog, open dialog or the failed-save question. Tests clear it before the
    // step they want to look at.
    QStringList log;
    // Runs of the stubbed autosave, not requests for one.
    int autosaves = 0;
    bool confirm_answer = true;
    // Cancel by default, so a test that reaches the unsaved-project question without choosing an
    // answer stays in its current project.
    QMessageBox::StandardButton unsaved_answer = QMessageBox::Cancel;
    // Empty means the user cancelled the file dialog; the same holds for open_answer.
    QString save_answer;
    QString open_answer;
    bool close_without_saving = false;
};

TEST_F(ProjectActionsWindow, EditSaveAsCloseAndReopenKeepsTheTakeOffAndFreesTheLock)
{
    EXPECT_TRUE(win->act_save_project->isEnabled());
    EXPECT_TRUE(win->act_save_project_as->isEnabled());
    EXPECT_TRUE(win->act_open_project->isEnabled());
    EXPECT_TRUE(win->act_open_last_session->isEnabled());

    edit();
    // Given without an extension on purpose: the saved path checked below must end in .morv.
    save_answer = file(QStringLiteral("Office"));
    win->act_save_project_as->trigger();

    const QString saved = file(QStringLiteral("Office.morv"));
    ASSERT_EQ(win->session_section().project_save_path, saved) << log.join('\n').toStdString();
    // The brackets are empty because a project that was never saved has no path to start from.
    EXPECT_TRUE(log.contains(QStringLiteral("save dialog Save Project As [] Morvalen Project (*.morv)")));
    EXPECT_EQ(win->lbl_status->text(),
              QStringLiteral("Project saved. Items: 1, measurements: 2, phases: 0."));
    // The project had no name, so it takes the file's base name, here Office from Office.morv.
    EXPECT_EQ(win->lists_section().project_info["project_name"], "Office");
    ASSERT_TRUE(win->session_section()._project_lock_path.has_value());
    // Copied now because the stored path is cleared when the lock is released, and the file's
    // absence is checked after the close.
    const QString lock = *win->session_section()._project_lock_path;
    EXPECT_TRUE(QFileInfo::exists(lock));

    // Nothing changed since the save and autosave wrote nothing: the window closes without a word.
    win->session_section()._has_unsaved_changes = false;
    log.clear();
    EXPECT_TRUE(close_window());
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(lock));
    // The old window goes before the new one is made, so the take-off found below can only have
    // come from the file.
    win.reset();

    make_window();
    project_controller::open_project_file(*win, saved);
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->takeoff_section().items[0].name, QStringLiteral("Wall 150"));
    ASSERT_EQ(win->takeoff_section().measurements.size(), 2u);
    EXPECT_EQ(win->takeoff_section().measurements[1].points, (PointList{{0, 0}, {0, 60}}));
    EXPECT_DOUBLE_EQ(win->takeoff_section().measurements[0].value, 4.5);
}

TEST_F(ProjectActionsWindow, SaveOfALegacyProjectGoesToMorvBesideIt)
{
    edit();
    ProjectState legacy;
    // Puts a real older file with an empty project at the path the window is told it was opened
    // from.
    save_project_file(file(QStringLiteral("old.json")), collect_project_snapshot(legacy));
    win->session_section().project_save_path = file(QStringLiteral("old.json"));

    // No save_answer is set: a project that already has a path is saved without the file dialog,
    // even when the extension changes.
    ASSERT_TRUE(project_actions::action_save_project(*win));
    EXPECT_EQ(win->session_section().project_save_path, file(QStringLiteral("old.morv")));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("old.morv"))));
    // Save As starts at the current path with its extension replaced.
    save_answer.clear();
    // The empty answer cancels, so the action reports false, but the dialog was still asked and
    // its start path is in the log.
    EXPECT_FALSE(project_actions::action_save_project_as(*win));
    EXPECT_TRUE(
        log.last().contains(QStringLiteral("[") + file(QStringLiteral("old.morv")) + QStringLiteral("]")));
}

TEST_F(ProjectActionsWindow, CtrlSSavesWithTheFocusInThePlan)
{
    edit();
    // With a path already set, the shortcut can save without a dialog. The file itself does not
    // exist yet, so finding it later proves the save ran.
    win->session_section().project_save_path = file(QStringLiteral("Plan.morv"));
    win->show();
    // Shortcuts are only delivered to the active window, and the key has to arrive at the plan
    // view. Both waits are needed because activation and focus may come through the event loop
    // later.
    QApplication::setActiveWindow(win.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    win->view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return win->view->hasFocus(); }, kEventDeadlineMs));

    QTest::keyClick(win->view, Qt::Key_S, Qt::ControlModifier);

    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Plan.morv"))));
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
}

TEST_F(ProjectActionsWindow, CtrlSOnAnOpenedLegacyProjectWritesMorvBesideIt)
{
    // The older file holds one item and no measurements. edit() adds two, so the counts at the
    // end, 2 in the new file and 0 in the old, show which file was written.
    const QString old = write_project(file(QStringLiteral("old.json")), [](ProjectState&) {});
    ASSERT_EQ(project_controller::open_project_file(*win, old).status, OpenStatus::Opened);
    // Opening keeps the .json path; the move to .morv happens only at the save.
    ASSERT_EQ(win->session_section().project_save_path, old);
    edit();
    win->show();
    QApplication::setActiveWindow(win.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    win->view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return win->view->hasFocus(); }, kEventDeadlineMs));

    QTest::keyClick(win->view, Qt::Key_S, Qt::ControlModifier);

    const QString morv = file(QStringLiteral("old.morv"));
    ASSERT_TRUE(QFileInfo::exists(morv)) << log.join('\n').toStdString();
    EXPECT_EQ(win->session_section().project_save_path, morv);
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
    EXPECT_EQ(read_json_file(morv)["measurements"].size(), 2u);
    // The older file is left as it was.
    EXPECT_EQ(read_json_file(old)["measurements"].size(), 0u);
}

// Goes through the answers on one window, closing it again and again, which works because
// close_window never destroys it.
TEST_F(ProjectActionsWindow, ClosingAsksWhatTheProjectNeeds)
{
    // An empty unsaved project closes without a question.
    EXPECT_TRUE(close_window());
    EXPECT_TRUE(log.isEmpty());

    edit();
    unsaved_answer = QMessageBox::Cancel;
    EXPECT_FALSE(close_window());
    // Comparing the whole list proves that this was the only prompt: after Cancel neither a file
    // dialog nor the failed-save box comes up.
    EXPECT_EQ(log, QStringList{
                       QStringLiteral("ask Save project: Do you want to save this project before closing?")});
    // Content is flushed before anything is asked.
    EXPECT_EQ(autosaves, 1);

    // Yes, then a cancelled file dialog, is a failed save: the user chooses.
    log.clear();
    unsaved_answer = QMessageBox::Yes;
    save_answer.clear();
    close_without_saving = false;
    EXPECT_FALSE(close_window());
    // The file dialog is logged before this, so only the last entry is compared.
    EXPECT_EQ(log.last(), QStringLiteral("close without saving?"));
    close_without_saving = true;
    EXPECT_TRUE(close_window());

    // No closes without saving.
    unsaved_answer = QMessageBox::No;
    EXPECT_TRUE(close_window());
    // None of the closes above gave the project a path, including the two that tried to save.
    EXPECT_FALSE(win->session_section().project_save_path.has_value());
}

TEST_F(ProjectActionsWindow, FailedSaveOfASavedProjectOnCloseKeepsOrFreesTheLockAsChosen)
{
    edit();
    save_answer = file(QStringLiteral("Site.morv"));
    // Without a path, Save falls back to the file dialog and takes save_answer from there. The
    // successful save is also what gives the window its lock.
    ASSERT_TRUE(project_actions::action_save_project(*win));
    const QString lock = *win->session_section()._project_lock_path;

    // The next save cannot write: the project's folder has become a file.
    QFile blocker(file(QStringLiteral("gone")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    win->session_section().project_save_path = file(QStringLiteral("gone/Site.morv"));
    // The save above cleared this mark, so it is set again to give the close something it must
    // write.
    win->session_section()._has_unsaved_changes = true;
    log.clear();

    close_without_saving = false;
    EXPECT_FALSE(close_window());
    EXPECT_EQ(log.last(), QStringLiteral("close without saving?"));
    // The window stays open on the project, so it must go on holding the lock although the save
    // failed.
    EXPECT_TRUE(QFileInfo::exists(lock));

    close_without_saving = true;
    EXPECT_TRUE(close_window());
    // Closing without saving still ends the session, so both the lock file and the remembered path
    // must go.
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_FALSE(win->session_section()._project_lock_path.has_value());
}

TEST_F(ProjectActionsWindow, OpeningAnotherProjectKeepsTheCurrentWorkFirst)
{
    // An unsaved project with work: asked before the file dialog; Cancel keeps everything.
    edit();
    unsaved_answer = QMessageBox::Cancel;
    // The missing file is never reached: Cancel stops the action before the open dialog, and the
    // log below has the question as its single entry.
    open_answer = file(QStringLiteral("missing.morv"));
    win->act_open_project->trigger();
    EXPECT_EQ(autosaves, 1);
    EXPECT_EQ(log, QStringList{QStringLiteral(
                       "ask Save project: Do you want to save this project before opening another one?")});
    EXPECT_EQ(win->takeoff_section().items.size(), 1u);

    // A saved project with changes is saved without asking before the dialog opens.
    save_answer = file(QStringLiteral("First.morv"));
    ASSERT_TRUE(project_actions::action_save_project(*win));
    // Leaves one of the two measurements. The file was saved with two, so reading one from it
    // below shows that the action saved again.
    win->takeoff_section().measurements.pop_back();
    win->autosave_project();
    log.clear();
    // Cancels the open dialog. The save has already happened by then and is not taken back.
    open_answer.clear();
    win->act_open_project->trigger();
    // One entry means the dialog alone: a project with a path is saved without a question.
    EXPECT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(
        QStringLiteral("open dialog Open Project Morvalen Projects (*.morv *.morvview);;")));
    EXPECT_EQ(read_json_file(file(QStringLiteral("First.morv")))["measurements"].size(), 1u);
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
}

TEST_F(ProjectActionsWindow, OpenLastSession)
{
    // Missing file: the current project stays.
    edit();
    unsaved_answer = QMessageBox::No;
    win->_run_guarded_autosave = [](KelvoranQt&) {};
    // Makes sure nothing lies at the autosave path, so the action meets the missing-file case.
    QFile::remove(autosave_project_path());
    win->act_open_last_session->trigger();
    EXPECT_EQ(log.last(), QStringLiteral("box Open last session: Last session file is missing."));
    // The work from edit() is still there, so the failed open did not clear the window first.
    EXPECT_EQ(win->takeoff_section().items.size(), 1u);

    // A file that is no JSON.
    TempHome::write_text(autosave_project_path(), "{broken");
    win->act_open_last_session->trigger();
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("box Open last session: Failed to read autosave:\n")));

    // A good autosave of an unsaved project replaces a saved one: no path, no lock, its autosave file.
    ProjectState last;
    Item floor;
    floor.name = QStringLiteral("Floor");
    floor.typ = QStringLiteral("Area");
    // Two items against the single one from edit(), so the count shows which project is in the
    // window.
    last.items = {floor, floor};
    save_project_file(autosave_project_path(), collect_project_snapshot(last));
    save_answer = file(QStringLiteral("Current.morv"));
    // Gives the current project a path and a lock, which opening the last session must then give
    // up.
    ASSERT_TRUE(project_actions::action_save_project(*win));
    const QString lock = *win->session_section()._project_lock_path;
    // An undo step and a cached page of snap lines, both left by the current project. Neither may
    // survive into the opened one, where undo would bring back the wrong take-off.
    push_undo_snapshot(*win, QStringLiteral("edit"));
    tool_controller::snap_cache(*win).get(SnapCacheKey{QStringLiteral("other.pdf"), 0, 1, 0}, [] {
        return std::vector<SnapSegment>{{{0, 0}, {1, 1}}};
    });
    // Checked before the open so that the zero afterwards means the cache was emptied, not that it
    // never held anything.
    ASSERT_EQ(tool_controller::snap_cache(*win).page_count(), 1u);

    win->act_open_last_session->trigger();

    EXPECT_EQ(win->takeoff_section().items.size(), 2u);
    EXPECT_FALSE(win->session_section().project_save_path.has_value());
    EXPECT_FALSE(win->session_section()._project_lock_path.has_value());
    EXPECT_FALSE(QFileInfo::exists(lock));
    // The opened session goes on with the shared autosave file, since it has no project path.
    EXPECT_EQ(win->session_section()._autosave_project_path, autosave_project_path());
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
    EXPECT_FALSE(can_undo(*win));
    EXPECT_EQ(tool_controller::snap_cache(*win).page_count(), 0u);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Opened last autosave session."));
}

TEST_F(ProjectActionsWindow, AutosaveSwitchTurnsWritingOffAndOn)
{
    ASSERT_TRUE(win->btn_autosave_toggle->isEnabled());
    win->btn_autosave_toggle->setChecked(false);
    EXPECT_FALSE(win->performance_section()._autosave_enabled);
    edit();
    // The edit asked for an autosave, yet even a forced flush runs nothing while the switch is
    // off.
    win->_flush_autosave_now();
    EXPECT_EQ(autosaves, 0);

    win->btn_autosave_toggle->setChecked(true);
    EXPECT_TRUE(win->performance_section()._autosave_enabled);
    win->_flush_autosave_now();
    // Exactly one run: the flush with the switch off left none behind to be made up later.
    EXPECT_EQ(autosaves, 1);
}

TEST_F(ProjectActionsWindow, UndoAndRedoButtonsAndTheScaleStep)
{
    ASSERT_TRUE(win->btn_undo->isEnabled());
    ASSERT_TRUE(win->btn_redo->isEnabled());
    // Nothing to undo: nothing happens.
    QTest::mouseClick(win->btn_undo, Qt::LeftButton);
    EXPECT_TRUE(win->takeoff_section().items.empty());

    // A PDF with a scale set through the window, then an edit.
    const QByteArray pdf = write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 100 100 l S"}});
    const QString key = add_pdf_bytes(win->pdf_section()._pdf_state, pdf, QStringLiteral("Plan.pdf")).key;
    win->pdf_section().current_pdf = key;
    win->pdf_section().current_page = 0;
    scale_controller::set_scale_ratio(*win, 100.0);
    const double scale = win->pdf_section()._pdf_state.scales().at(key);
    ASSERT_GT(scale, 0.0);
    // Setting the scale pushes its own undo step. Together with the one below there are two steps,
    // which is what the two undo clicks rely on.
    ASSERT_TRUE(can_undo(*win));

    // The snapshot has to be taken before the edit, because undo returns to the state at the
    // moment of the push.
    state_controller::push_undo(*win, QStringLiteral("Add polygon / polyline"));
    edit();

    // Undoing the edit keeps the scale; undoing once more brings back "not set".
    QTest::mouseClick(win->btn_undo, Qt::LeftButton);
    EXPECT_TRUE(win->takeoff_section().items.empty());
    EXPECT_DOUBLE_EQ(win->pdf_section()._pdf_state.scales().at(key), scale);
    QTest::mouseClick(win->btn_undo, Qt::LeftButton);
    // A scale of 0.0 stands for a page whose scale is not set; the entry for the plan stays in the
    // map.
    EXPECT_DOUBLE_EQ(win->pdf_section()._pdf_state.scales().at(key), 0.0);

    QTest::mouseClick(win->btn_redo, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(win->pdf_section()._pdf_state.scales().at(key), scale);
    QTest::mouseClick(win->btn_redo, Qt::LeftButton);
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->takeoff_section().measurements.size(), 2u);
    // Redo restores the counter with the measurements, so a new one would get 3 and not repeat id
    // 1 or 2.
    EXPECT_EQ(win->takeoff_section()._next_measurement_id, 3);
}

TEST_F(ProjectActionsWindow, OpeningShowsTheProjectsStoredAutosaveSwitch)
{
    unsaved_answer = QMessageBox::No;
    struct Case
    {
        bool last_session;
        bool stored;
    };
    // All four pairs of source and stored value run in one window. Each round first sets the
    // switch to the opposite of what the file holds, so a switch that was simply left alone would
    // fail.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.last_session ? "last session" : "project file") +
                     (c.stored ? ", stored on" : ", stored off"));
        // The window shows the other state before.
        win->set_autosave_enabled(!c.stored);
        const QString path =
            write_project(c.last_session ? autosave_project_path() : file(QStringLiteral("Switch.morv")),
                          [&c](ProjectState& state) { state._autosave_enabled = c.stored; });
        if (c.last_session)
            win->act_open_last_session->trigger();
        else
            project_controller::open_project_file(*win, path);

        ASSERT_EQ(win->takeoff_section().items.size(), 1u) << log.join('\n').toStdString();
        EXPECT_EQ(win->performance_section()._autosave_enabled, c.stored);
        EXPECT_EQ(win->btn_autosave_toggle->isChecked(), c.stored);
        EXPECT_EQ(win->btn_autosave_toggle->text(), c.stored ? "Autosave ON" : "Autosave OFF");
        // The open itself is no change.
        EXPECT_FALSE(win->session_section()._has_unsaved_changes);
        // Flipping the switch and filling the widgets must not leave an autosave waiting, or the
        // open would count as an edit.
        EXPECT_FALSE(win->_autosave_timer->isActive());
    }
}

TEST_F(ProjectActionsWindow, UndoAfterASaveIsAChangeThatReachesTheAutosaveAndTheClose)
{
    // The plan goes straight into the window's own state, with its scale not set.
    const QString key = add_plan(*win, 0.0);
    scale_controller::set_scale_ratio(*win, 100.0);
    const double scale = win->pdf_section()._pdf_state.scales().at(key);
    ASSERT_GT(scale, 0.0);
    // Runs the refresh the scale change may have left waiting. Otherwise it could come after the
    // save, and the timer check after the undo could not tell whose request it saw.
    expire(win->_summary_timer);

    save_answer = file(QStringLiteral("Scaled.morv"));
    ASSERT_TRUE(project_actions::action_save_project(*win));
    ASSERT_FALSE(win->session_section()._has_unsaved_changes);
    ASSERT_FALSE(win->_autosave_timer->isActive());

    QTest::mouseClick(win->btn_undo, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(win->pdf_section()._pdf_state.scales().at(key), 0.0);
    // The summary refresh the undo requested marks the change and asks for the autosave.
    ASSERT_TRUE(win->_summary_timer->isActive());
    expire(win->_summary_timer);
    EXPECT_TRUE(win->session_section()._has_unsaved_changes);
    EXPECT_TRUE(win->_autosave_timer->isActive());

    // Saved again, then redone and closed before the refresh ran: the close still sees the change
    // and saves the redone scale without asking.
    ASSERT_TRUE(project_actions::action_save_project(*win));
    QTest::mouseClick(win->btn_redo, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(win->pdf_section()._pdf_state.scales().at(key), scale);
    ASSERT_TRUE(win->_summary_timer->isActive());
    // The refresh that marks changes has not run, so the flag is still false here. The close has
    // to find the redone scale itself or the file would keep 0.0.
    ASSERT_FALSE(win->session_section()._has_unsaved_changes);
    log.clear();
    EXPECT_TRUE(close_window());
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    const Json saved = read_json_file(file(QStringLiteral("Scaled.morv")));
    EXPECT_DOUBLE_EQ(saved["scales"][to_utf8(key)].get<double>(), scale);
}

TEST_F(ProjectActionsWindow, OpeningShowsTheStoredBudgetSettingsAndUndoBringsBackTheSnapshots)
{
    // What the previous project left in the edits.
    win->budget_auto_comment->setText(QStringLiteral("Previous comment"));
    win->edit_planyard_root_name->setText(QStringLiteral("Previous category"));
    const QString path = write_project(file(QStringLiteral("Budget.morv")), [](ProjectState& state) {
        state._budget_auto_comment = QStringLiteral("From model A");
        state._budget_auto_price_origin = QStringLiteral("Supplier list 2026");
        state.sublayer_code_format = QStringLiteral("dot");
        state._planyard_budget_percent = 92.5;
        state._planyard_client_percent = 4.0;
        state._planyard_target_percent = 3.0;
        state._planyard_root_enabled = true;
        state._planyard_root_code = QStringLiteral("9");
        state._planyard_root_name = QStringLiteral("Main works");
    });
    // The spies are connected after the previous texts were set, so they count only what the open
    // emits.
    QSignalSpy format_changes(win->cb_sublayer_code_format, &QComboBox::currentIndexChanged);
    QSignalSpy comment_changes(win->budget_auto_comment, &QLineEdit::textChanged);
    QSignalSpy percent_changes(win->spin_planyard_budget_percent, &QDoubleSpinBox::valueChanged);

    project_controller::open_project_file(*win, path);

    EXPECT_EQ(win->budget_auto_comment->text(), "From model A");
    EXPECT_EQ(win->budget_auto_price_origin->text(), "Supplier list 2026");
    EXPECT_EQ(win->cb_sublayer_code_format->currentData().toString(), "dot");
    EXPECT_DOUBLE_EQ(win->spin_planyard_budget_percent->value(), 92.5);
    EXPECT_DOUBLE_EQ(win->spin_planyard_client_percent->value(), 4.0);
    EXPECT_DOUBLE_EQ(win->spin_planyard_target_percent->value(), 3.0);
    EXPECT_TRUE(win->chk_planyard_root_category->isChecked());
    EXPECT_EQ(win->edit_planyard_root_code->text(), "9");
    EXPECT_EQ(win->edit_planyard_root_name->text(), "Main works");
    // Shown with the widgets' signals blocked: nothing was stored back or changed.
    EXPECT_EQ(format_changes.count(), 0);
    EXPECT_EQ(comment_changes.count(), 0);
    EXPECT_EQ(percent_changes.count(), 0);
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);

    // An edit, then a new code format and a new default comment chosen by the user.
    state_controller::push_undo(*win, QStringLiteral("Add count"));
    // Changing the index emits the combo box's signal just as a user's choice would, and the
    // handler stores the format. The assertion below needs that, since the edit must reach the
    // state before it can be undone.
    win->cb_sublayer_code_format->setCurrentIndex(
        win->cb_sublayer_code_format->findData(QStringLiteral("hyphen3")));
    ASSERT_EQ(win->standard_section().sublayer_code_format, "hyphen3");
    // The Planyard boxes wait for their handlers; the budget stores change as they will.
    win->budget_section()._planyard_budget_percent = 50.0;
    // Only the store is changed, not the edit on screen. After undo and redo the widget must read
    // Renamed, which shows that it is filled from the restored state.
    win->budget_section()._planyard_root_name = QStringLiteral("Renamed");
    win->budget_auto_comment->clear();
    QTest::keyClicks(win->budget_auto_comment, QStringLiteral("Typed later"));
    // Return finishes the edit, and that is when the comment goes into the budget section.
    QTest::keyClick(win->budget_auto_comment, Qt::Key_Return);
    ASSERT_EQ(win->budget_section()._budget_auto_comment, "Typed later");

    QTest::mouseClick(win->btn_undo, Qt::LeftButton);
    // Undo is checked in the store and in the widget: the format goes from hyphen3 back to dot in
    // both, and the percent box shows 92.5 where the store had 50.0.
    EXPECT_EQ(win->standard_section().sublayer_code_format, "dot");
    EXPECT_EQ(win->cb_sublayer_code_format->currentData().toString(), "dot");
    EXPECT_DOUBLE_EQ(win->spin_planyard_budget_percent->value(), 92.5);
    EXPECT_EQ(win->edit_planyard_root_name->text(), "Main works");
    // The default comment is no part of the take-off snapshots.
    EXPECT_EQ(win->budget_section()._budget_auto_comment, "Typed later");
    EXPECT_EQ(win->budget_auto_comment->text(), "Typed later");

    QTest::mouseClick(win->btn_redo, Qt::LeftButton);
    EXPECT_EQ(win->cb_sublayer_code_format->currentData().toString(), "hyphen3");
    EXPECT_DOUBLE_EQ(win->spin_planyard_budget_percent->value(), 50.0);
    EXPECT_EQ(win->edit_planyard_root_name->text(), "Renamed");
}

TEST_F(ProjectActionsWindow, OpeningAPlanWithoutScaleShowsTheSetScaleButton)
{
    unsaved_answer = QMessageBox::No;
    struct Case
    {
        const char* name;
        double scale;
        bool button;
    };
    // The order matters because all three open in the same window: the button must appear, go away
    // for the plan with a scale, and then come back.
    const Case cases[] = {
        {"Unscaled.morv", 0.0, true},
        // The button of the previous project does not stay over a plan that has a scale.
        {"Scaled.morv", 41.5, false},
        {"Unscaled again.morv", 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write_project(file(QString::fromLatin1(c.name)),
                                           [&c](ProjectState& state) { add_plan(state, c.scale); });
        project_controller::open_project_file(*win, path);
        ASSERT_TRUE(win->pdf_section().current_pdf.has_value()) << log.join('\n').toStdString();
        QPushButton* button = win->_btn_setscale_overlay;
        // A button that was never created and one that is hidden both count as not shown. The
        // window itself is never shown in this test, so isVisible would be false even for a button
        // that should appear; isHidden looks at the button's own state.
        EXPECT_EQ(button != nullptr && !button->isHidden(), c.button);
        if (button != nullptr) {
            EXPECT_EQ(button->text(), "Set Scale");
        }
    }
}

TEST_F(ProjectActionsWindow, TextStillBeingTypedIsSavedAndAutosaved)
{
    edit();
    const QString path = file(QStringLiteral("Typed.morv"));
    win->session_section().project_save_path = path;
    win->show();
    QApplication::setActiveWindow(win.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    win->budget_auto_comment->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return win->budget_auto_comment->hasFocus(); }, kEventDeadlineMs));

    // setText does not finish an edit, so the text stands only in the widget until the save
    // collects it. The outer spaces must be trimmed from both fields.
    win->budget_auto_price_origin->setText(QStringLiteral(" Price list 7 "));
    QTest::keyClicks(win->budget_auto_comment, QStringLiteral("  Measured on site "));
    // Sent while the cursor is still in the field, with no Return and no change of focus that
    // would have stored the text.
    QTest::keyClick(win->budget_auto_comment, Qt::Key_S, Qt::ControlModifier);

    ASSERT_TRUE(QFileInfo::exists(path)) << log.join('\n').toStdString();
    // The save must take the text without pulling the user out of the field.
    EXPECT_TRUE(win->budget_auto_comment->hasFocus());
    const Json saved = read_json_file(path);
    EXPECT_EQ(saved["budget_auto_comment"], "Measured on site");
    EXPECT_EQ(saved["budget_auto_price_origin"], "Price list 7");
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);

    // The autosave takes what is typed as well, also an emptied top-category code.
    win->_run_guarded_autosave = window_autosave::autosave_project;
    win->budget_auto_comment->clear();
    QTest::keyClicks(win->budget_auto_comment, QStringLiteral("Autosaved note"));
    win->edit_planyard_root_code->clear();
    // The store says 7 while the edit is empty. The autosave writes 1, so the emptied edit wins
    // over the stored code and is replaced by the default.
    win->budget_section()._planyard_root_code = QStringLiteral("7");
    win->autosave_project();
    // Runs the requested autosave now instead of waiting for its timer, so the file can be read on
    // the next line.
    win->_flush_autosave_now();
    const Json autosaved = read_json_file(window_autosave_path(*win));
    EXPECT_EQ(autosaved["budget_auto_comment"], "Autosaved note");
    EXPECT_EQ(autosaved["planyard_root_code"], "1");
}

} // namespace
} // namespace kelvoran::ui
