// The window's autosave with its write on the worker: the writer is held at a gate by the test, so
// that what the window does while a write runs can be seen.

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/autosave_runner.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"
#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/prompt_answers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvoran::ui {
namespace {

using testing::kEventDeadlineMs;
using testing::record_boxes;
using testing::TempHome;
using namespace std::chrono_literals;

// The autosave writer as the test holds it: every write waits at the gate until it is opened (or
// until a long timeout, so that a window that waits on its own writer fails instead of hanging).
class WriterGate
{
    static constexpr std::chrono::milliseconds kDeadline{kEventDeadlineMs};

public:
    // lose_measurement: the writer drops the first measurement on its way to disk, which only the
    // read-back can notice.
    PayloadWriter writer(bool lose_measurement = false)
    {
        return [this, lose_measurement](const QString& path, const ProjectFileSnapshot& snapshot) {
            {
                std::unique_lock lock(mutex_);
                ++entered_;
                ++inside_;
                most_inside_ = std::max(most_inside_, inside_);
                changed_.notify_all();
                if (!changed_.wait_for(lock, kDeadline, [this] { return open_; }))
                    timed_out_ = true;
            }
            if (lose_measurement) {
                Json payload = snapshot.payload();
                payload["measurements"].erase(payload["measurements"].begin());
                save_project_file(path, payload);
            } else {
                save_project_file(path, snapshot);
            }
            std::lock_guard lock(mutex_);
            --inside_;
            ++written_;
        };
    }

    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits for the n-th write to reach the gate.
    bool wait_entered(int n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return entered_ >= n; });
    }
    int entered() { return locked(entered_); }
    int written() { return locked(written_); }
    // The most writes at the gate at one time.
    int most_inside() { return locked(most_inside_); }
    bool timed_out() { return locked(timed_out_); }

private:
    template <class T> T locked(const T& field)
    {
        std::lock_guard lock(mutex_);
        return field;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool timed_out_ = false;
    int entered_ = 0;
    int inside_ = 0;
    int most_inside_ = 0;
    int written_ = 0;
};

class AutosaveWorkerWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        record_boxes(win->prompts, [this](QMessageBox::Icon, const QString& title, const QString& text) {
            boxes << title + QStringLiteral(": ") + text;
        });
        win->prompts.question = [this](QWidget*, const QString& title, const QString&,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            boxes << QStringLiteral("ask ") + title;
            return QMessageBox::No;
        };
        win->prompts.save_file_name = [this](QWidget*, const QString&, const QString&, const QString&) {
            return save_answer;
        };
    }

    void TearDown() override
    {
        // Nothing may be left at the gate when the window goes.
        gate.open();
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    void use_gate(bool lose_measurement = false)
    {
        project_controller::autosave_env(*win).write_payload = gate.writer(lose_measurement);
    }

    // Adds a wall measurement (the first one adds the item too) and requests the autosave.
    void add_measurement()
    {
        if (win->takeoff_section().items.empty()) {
            Item wall;
            wall.name = QStringLiteral("Wall 150");
            wall.typ = QStringLiteral("Wall");
            win->takeoff_section().items.push_back(wall);
        }
        const int id = win->takeoff_section()._next_measurement_id++;
        win->takeoff_section().measurements.push_back(
            Measurement{id, 0, {}, 0, QStringLiteral("Wall"), {{0, 0}, {120.0 + id, 0}}, 4.5});
        win->autosave_project();
    }

    // What Qt does when the debounce timer expires; returns once the GUI thread is free again.
    void fire_timer()
    {
        win->_autosave_timer->stop();
        ASSERT_TRUE(QMetaObject::invokeMethod(win->_autosave_timer, "timeout", Qt::DirectConnection));
    }

    AutosaveRunner& runner() { return project_controller::autosave_runner(*win); }
    QString status() const { return win->lbl_status->text(); }
    // The autosave label after the time of day it leads with ("14:02 "): the counts it shows are
    // those of the last write, and the time says when that was.
    QString autosaved() const
    {
        const QString text = win->lbl_autosave->text();
        static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d "));
        return time.match(text).hasMatch() ? text.mid(6) : text;
    }
    static QString error_log() { return QString::fromUtf8(TempHome::read_all(error_log_file())); }
    static std::size_t measurements_in(const QString& path)
    {
        return read_json_file(path)["measurements"].size();
    }
    bool closes()
    {
        QCloseEvent event;
        win->closeEvent(&event);
        return event.isAccepted();
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    WriterGate gate;
    QStringList boxes;
    QString save_answer;
};

// Steady work, a change every 10 s for two minutes by a clock the test moves: every change
// restarts the delay, yet the first change that no autosave holds is written within a minute.
TEST_F(AutosaveWorkerWindow, SteadyWorkIsAutosavedWithinAMinuteOfItsFirstChange)
{
    std::int64_t now_ms = 0;
    AutosaveEnv& env = project_controller::autosave_env(*win);
    env.monotonic_seconds = [&now_ms] { return static_cast<double>(now_ms) / 1000.0; };
    std::vector<std::int64_t> autosaved_at;
    std::size_t measurements_written = 0;
    win->_run_guarded_autosave = [&](KelvoranQt& window) {
        autosaved_at.push_back(now_ms);
        measurements_written = window.takeoff_section().measurements.size();
        window_autosave::autosave_project(window);
    };
    for (now_ms = 0; now_ms <= 120000; now_ms += 10000) {
        add_measurement();
        // A timer due now fires at once; one due later is left running, since the test's clock
        // moves and Qt's does not.
        kelvoran::testing::wait_until(
            [&] { return !win->_autosave_timer->isActive() || win->_autosave_timer->remainingTime() > 0; });
        kelvoran::testing::wait_until([&] { return !runner().writing(); });
    }
    ASSERT_EQ(autosaved_at, std::vector<std::int64_t>{60000});
    // The edits at 0 to 60 s are on disk; the change at 70 s starts the next minute, so the timer
    // running now was started at 120 s for the 10 s left of it (its delay, not Qt's remaining time,
    // which a coarse timer may report a little long).
    EXPECT_EQ(measurements_written, 7u);
    EXPECT_EQ(measurements_in(window_autosave_path(*win)), 7u);
    ASSERT_TRUE(win->_autosave_timer->isActive());
    EXPECT_EQ(win->_autosave_timer->interval(), 10000);
    EXPECT_EQ(env._autosave_schedule.first_change_ms(), 70000);
}

// A full disk: the note beside the status line says the autosave failed and why, and keeps saying
// it while the status line moves on, until an autosave is written again.
TEST_F(AutosaveWorkerWindow, AFailedAutosaveIsShownUntilTheNextOneIsWritten)
{
    add_measurement();
    fire_timer();
    kelvoran::testing::wait_until([&] { return !runner().writing(); });
    ASSERT_TRUE(autosaved().startsWith(QStringLiteral("Autosaved.")));
    const QString last_written = win->lbl_autosave->toolTip();

    project_controller::autosave_env(*win).write_payload = [](const QString& path,
                                                              const ProjectFileSnapshot&) {
        throw FileWriteError("Cannot write " + to_utf8(path) + ": No space left on device");
    };
    add_measurement();
    ::testing::internal::CaptureStdout();
    fire_timer();
    kelvoran::testing::wait_until([&] { return !runner().writing(); });
    ::testing::internal::GetCapturedStdout();
    const QString failed = QStringLiteral("Autosave failed: Cannot write ") + window_autosave_path(*win) +
                           QStringLiteral(": No space left on device");
    EXPECT_EQ(autosaved(), failed);
    EXPECT_EQ(status(), failed);
    EXPECT_EQ(win->lbl_autosave->toolTip(), last_written);

    set_status(*win, QStringLiteral("Scale set."));
    EXPECT_EQ(autosaved(), failed);

    project_controller::autosave_env(*win).write_payload = {};
    add_measurement();
    fire_timer();
    kelvoran::testing::wait_until([&] { return !runner().writing(); });
    EXPECT_EQ(autosaved(), QStringLiteral("Autosaved. Items: 1, measurements: 3, earthworks: 0, phases: 0."));
    EXPECT_EQ(measurements_in(window_autosave_path(*win)), 3u);
}

// Whether the held write is faithful (status text and count line) or loses a measurement on its way
// to disk (the read-back fails).
class HeldWrite : public AutosaveWorkerWindow, public ::testing::WithParamInterface<bool>
{
};

TEST_P(HeldWrite, WindowAnswersWhileTheWriteRunsAndTheResultIsRecordedAfterIt)
{
    const bool faithful = GetParam();
    use_gate(!faithful);
    add_measurement();
    add_measurement();
    const Json counts_before = win->session_section()._last_autosave_counts;
    win->show();

    ::testing::internal::CaptureStdout();
    fire_timer();
    // The timer's callback has returned with the write still held on the worker.
    ASSERT_TRUE(gate.wait_entered(1));
    EXPECT_TRUE(runner().writing());

    // A click posted now lands while the write is held.
    QPushButton button(QStringLiteral("Probe"), win.get());
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    QTimer::singleShot(0, &button, [&] { QTest::mouseClick(&button, Qt::LeftButton); });
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(gate.written(), 0);
    EXPECT_FALSE(autosaved().startsWith(QStringLiteral("Autosaved.")));
    EXPECT_EQ(win->session_section()._last_autosave_counts, counts_before);

    gate.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runner().writing(); }, kEventDeadlineMs));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(gate.timed_out());
    if (faithful) {
        EXPECT_EQ(autosaved(),
                  QStringLiteral("Autosaved. Items: 1, measurements: 2, earthworks: 0, phases: 0."));
        EXPECT_TRUE(
            error_log().contains(QStringLiteral("[autosave] saved new={'items': 1, 'measurements': 2")))
            << error_log().toStdString();
        EXPECT_EQ(count_of(win->session_section()._last_autosave_counts, "measurements"), 2);
        EXPECT_EQ(measurements_in(window_autosave_path(*win)), 2u);
        EXPECT_EQ(out.find("Autosave error"), std::string::npos) << out;
    } else {
        EXPECT_NE(out.find("Autosave error: saved file mismatch"), std::string::npos) << out;
        EXPECT_TRUE(error_log().contains(QStringLiteral("] autosave_project: saved file mismatch")));
        EXPECT_FALSE(error_log().contains(QStringLiteral("[autosave] saved")));
        EXPECT_FALSE(autosaved().startsWith(QStringLiteral("Autosaved.")));
        EXPECT_EQ(win->session_section()._last_autosave_counts, counts_before);
    }
    EXPECT_EQ(project_controller::autosave_env(*win)._autosave_validation_counter, 1);
    EXPECT_FALSE(project_controller::autosave_env(*win)._autosave_in_progress);
}

INSTANTIATE_TEST_SUITE_P(FaithfulOrLossy, HeldWrite, ::testing::Bool());

TEST_F(AutosaveWorkerWindow, RequestsDuringAWriteGiveExactlyOneMoreWriteWithTheLatestState)
{
    use_gate();
    add_measurement();
    fire_timer();
    ASSERT_TRUE(gate.wait_entered(1));

    // Three requests of every kind while the first write is held, with the project changing.
    add_measurement();
    fire_timer();
    add_measurement();
    win->_persist_delete_now();
    add_measurement();
    fire_timer();
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.entered(), 1);
    EXPECT_TRUE(runner().pending());

    gate.open();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return gate.written() == 2 && !runner().writing(); }, kEventDeadlineMs));
    // Nothing else follows: with what the last write posted delivered, none is under way or kept.
    QCoreApplication::processEvents();
    EXPECT_FALSE(runner().writing());
    EXPECT_EQ(gate.entered(), 2);
    EXPECT_EQ(gate.most_inside(), 1);
    EXPECT_FALSE(runner().pending());
    EXPECT_EQ(measurements_in(window_autosave_path(*win)), 4u);
    EXPECT_EQ(autosaved(), QStringLiteral("Autosaved. Items: 1, measurements: 4, earthworks: 0, phases: 0."));
    EXPECT_EQ(project_controller::autosave_env(*win)._autosave_validation_counter, 2);
}

// The note of a write lands beside the status line: what the user was told after the write began
// (the drawing hint of a new item) stays, and the note counts what the write held, not what the
// project has by the time it lands.
TEST_F(AutosaveWorkerWindow, TheAutosaveNoteNeverReplacesANewerStatus)
{
    use_gate();
    add_measurement();
    fire_timer();
    ASSERT_TRUE(gate.wait_entered(1));
    const QString hint =
        QStringLiteral("Active item: Wall 150 [Wall] \u2013 start drawing or press ESC to select/edit");
    set_status(*win, hint);
    // Drawn while the write is held: not in this write.
    win->takeoff_section().measurements.push_back(Measurement{win->takeoff_section()._next_measurement_id++,
                                                              0,
                                                              {},
                                                              0,
                                                              QStringLiteral("Wall"),
                                                              {{0, 0}, {300, 0}},
                                                              4.5});
    gate.open();
    kelvoran::testing::wait_until([&] {
        return autosaved() ==
               QStringLiteral("Autosaved. Items: 1, measurements: 1, earthworks: 0, phases: 0.");
    });
    ASSERT_EQ(autosaved(), QStringLiteral("Autosaved. Items: 1, measurements: 1, earthworks: 0, phases: 0."));
    EXPECT_EQ(status(), hint);
    EXPECT_TRUE(win->lbl_autosave->toolTip().startsWith(QStringLiteral("Last autosave at ")));
    // The label says when: the time of the write, then what it held.
    const QString label = win->lbl_autosave->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d Autosaved\\. Items: 1, measurements: 1,"))
                    .match(label)
                    .hasMatch())
        << label.toStdString();
    EXPECT_EQ(label.left(5), win->lbl_autosave->toolTip().mid(17, 5));
}

TEST_F(AutosaveWorkerWindow, SwitchingOffOrCancellingDropsTheKeptRequestButNotTheWrite)
{
    use_gate();
    add_measurement();
    fire_timer();
    ASSERT_TRUE(gate.wait_entered(1));
    add_measurement();
    fire_timer();
    ASSERT_TRUE(runner().pending());
    win->set_autosave_enabled(false);
    EXPECT_FALSE(runner().pending());
    gate.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runner().writing(); }, kEventDeadlineMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(runner().writing());
    EXPECT_FALSE(runner().pending());
    EXPECT_EQ(gate.entered(), 1);
    EXPECT_EQ(measurements_in(window_autosave_path(*win)), 1u);
}

// Whether the project closed was saved before (then closing saves it again) or never.
class ClosingDuringAWrite : public AutosaveWorkerWindow, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ClosingDuringAWrite, WaitsForItAndLosesNothing)
{
    const bool saved_project = GetParam();
    const QString project = QDir(home.home()).filePath(QStringLiteral("Site.morv"));
    add_measurement();
    if (saved_project) {
        save_answer = project;
        ASSERT_TRUE(project_actions::action_save_project_as(*win));
    }
    use_gate();
    add_measurement();
    fire_timer();
    ASSERT_TRUE(gate.wait_entered(1));
    // A change after the snapshot was taken: the held write does not have it.
    add_measurement();
    const QString autosave_file = window_autosave_path(*win);

    // The unsaved-project question is answered No. The gate opens a little later from elsewhere,
    // as the disk would finish.
    std::thread disk([this] {
        std::this_thread::sleep_for(200ms);
        gate.open();
    });
    const bool accepted = closes();
    disk.join();
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(gate.timed_out());
    EXPECT_FALSE(runner().writing());
    // The held write, then the flush with the last change; never two at once.
    EXPECT_EQ(gate.written(), 2);
    EXPECT_EQ(gate.most_inside(), 1);
    EXPECT_EQ(measurements_in(autosave_file), 3u);
    if (saved_project) {
        EXPECT_EQ(measurements_in(project), 3u);
        EXPECT_FALSE(QFileInfo::exists(project_lock_file_path(project)));
    } else {
        EXPECT_TRUE(boxes.contains(QStringLiteral("ask Save project")));
    }
}

INSTANTIATE_TEST_SUITE_P(SavedOrNot, ClosingDuringAWrite, ::testing::Bool());

TEST_F(AutosaveWorkerWindow, ManualSaveAndOpeningWaitForTheWriteUnderWay)
{
    const QString project = QDir(home.home()).filePath(QStringLiteral("Site.morv"));
    use_gate();
    add_measurement();
    fire_timer();
    ASSERT_TRUE(gate.wait_entered(1));
    add_measurement();
    fire_timer();
    ASSERT_TRUE(runner().pending());

    save_answer = project;
    std::thread disk([this] {
        std::this_thread::sleep_for(200ms);
        gate.open();
    });
    const bool saved = project_actions::action_save_project_as(*win);
    disk.join();
    ASSERT_TRUE(saved);
    // The write landed before the save recorded its own counts; the kept request was dropped by
    // the save, which wrote what it would have.
    EXPECT_EQ(gate.written(), 1);
    EXPECT_FALSE(runner().writing());
    EXPECT_FALSE(runner().pending());
    EXPECT_EQ(status(), QStringLiteral("Project saved. Items: 1, measurements: 2, phases: 0."));
    EXPECT_EQ(count_of(win->session_section()._last_autosave_counts, "measurements"), 2);
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
    EXPECT_EQ(measurements_in(project), 2u);

    // Opening another project: the write under way reaches the current project's autosave file and
    // its record lands on the current project, not on the opened one.
    const QString other = QDir(home.home()).filePath(QStringLiteral("Other.morv"));
    {
        ProjectState state;
        state.items = {Item{}};
        save_project_file(other, collect_project_snapshot(state));
    }
    add_measurement();
    const QString autosave_file = window_autosave_path(*win);
    fire_timer();
    ASSERT_TRUE(gate.wait_entered(2));
    const ProjectOpenResult opened = project_controller::open_project_file(*win, other);
    EXPECT_NE(opened.status, OpenStatus::Refused);
    EXPECT_EQ(gate.written(), 2);
    EXPECT_EQ(measurements_in(autosave_file), 3u);
    EXPECT_EQ(win->takeoff_section().measurements.size(), 0u);
    EXPECT_EQ(count_of(win->session_section()._last_autosave_counts, "measurements"), 0);
    EXPECT_FALSE(runner().writing());
}

} // namespace
} // namespace kelvoran::ui
