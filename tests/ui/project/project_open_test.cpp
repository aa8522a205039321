// Opening a project file in the real window and the window's guarded autosave: the views follow
// the restored state, refusals and failures reach the window's prompts, and the autosave timer writes
// through the guards.

#include "kelvoran/base/config.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/startup.h"
#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/prompt_answers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kelvoran::ui {
namespace {

using testing::kEventDeadlineMs;
using testing::record_boxes;
using testing::TempHome;

OpenBox::Kind kind_of(QMessageBox::Icon icon)
{
    if (icon == QMessageBox::Critical)
        return OpenBox::Kind::Critical;
    if (icon == QMessageBox::Warning)
        return OpenBox::Kind::Warning;
    return OpenBox::Kind::Information;
}

struct ShownBox
{
    OpenBox::Kind kind;
    QString title;
    QString text;
};

class ProjectOpenWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        record_boxes(win->prompts, [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
            boxes.push_back({kind_of(icon), title, text});
        });
        win->prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            questions.push_back({OpenBox::Kind::None, title, text});
            return answer_yes ? QMessageBox::Yes : QMessageBox::No;
        };
    }

    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // A saved project of one PDF (two pages), one item and two measurements on the second page.
    QString write_project(const QString& name) const
    {
        ProjectState state;
        const QByteArray pdf = write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 100 100 l S"},
                                                 PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 50 20 l S"}});
        const QString key = add_pdf_bytes(state._pdf_state, pdf, QStringLiteral("Ground floor.pdf")).key;
        state._pdf_state.set_scale(key, 41.5);
        state.current_pdf = key;
        state.current_page = 1;
        Item floor;
        floor.name = QStringLiteral("Floor");
        floor.typ = QStringLiteral("Area");
        floor.unit = QStringLiteral("m²");
        state.items = {floor};
        state.measurements = {
            Measurement{1, 0, key, 1, QStringLiteral("Area"), {{0, 0}, {100, 0}, {100, 80}}, 12.5},
            Measurement{2, 0, key, 1, QStringLiteral("Area"), {{10, 10}, {60, 10}, {60, 40}}, 3.0},
        };
        state._next_measurement_id = 3;
        const QString path = home.home_file(name);
        save_project_file(path, collect_project_snapshot(state));
        return path;
    }

    // What the autosave timer does when it fires.
    // The timer's autosave writes on the worker; its result lands through the event loop.
    void fire_autosave_timer() const
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(win->_autosave_timer, "timeout", Qt::DirectConnection));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !project_controller::autosave_runner(*win).writing(); },
                                    kEventDeadlineMs));
    }

    static Json read_json(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Json();
        return parse_json(file.readAll().toStdString());
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    std::vector<ShownBox> boxes;
    std::vector<ShownBox> questions;
    bool answer_yes = false;
};

TEST_F(ProjectOpenWindow, CommandLineProjectIsRestoredIntoTheViewsAndLocked)
{
    const QString path = write_project(QStringLiteral("House.morv"));
    // An undo step of the empty project must not survive into the opened one.
    push_undo_snapshot(*win, QStringLiteral("before open"));
    ASSERT_TRUE(can_undo(*win));

    open_startup_project(*win, path);

    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front().text.toStdString());
    ASSERT_EQ(win->pdf_section()._pdf_state.order.size(), 1);
    const QString key = win->pdf_section()._pdf_state.order.front();
    EXPECT_EQ(win->pdf_section()._pdf_state.has_document(key), 1u);
    ASSERT_EQ(win->cb_pdf->count(), 1);
    EXPECT_EQ(win->cb_pdf->itemData(0).toString(), key);
    EXPECT_EQ(win->cb_pdf->itemText(0), display_for(win->pdf_section()._pdf_state, key));
    EXPECT_EQ(win->pdf_section().current_pdf, key);
    EXPECT_EQ(win->pdf_section().current_page, 1);
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->takeoff_section().items[0].name, QStringLiteral("Floor"));
    ASSERT_EQ(win->takeoff_section().measurements.size(), 2u);
    EXPECT_EQ(win->takeoff_section().measurements[1].points.size(), 3u);

    EXPECT_EQ(win->session_section().project_save_path, canonical_project_path(path));
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
    ASSERT_TRUE(win->session_section()._project_lock_path.has_value());
    EXPECT_TRUE(QFile::exists(*win->session_section()._project_lock_path));
    EXPECT_FALSE(can_undo(*win));

    // A window that goes away gives its project up.
    const QString lock = *win->session_section()._project_lock_path;
    win.reset();
    EXPECT_FALSE(QFile::exists(lock));
}

// The file of an open is read on a worker: a file that arrives slowly (a pipe, here, written only when
// the test says so) leaves the window handling events behind the progress box. A second open meanwhile
// is refused; Cancel leaves the project on screen as it was, and a read let through opens the file.
TEST_F(ProjectOpenWindow, TheFileIsReadOnAWorkerBehindABoxWithCancel)
{
    const QString source = write_project(QStringLiteral("Source.morv"));
    QFile source_file(source);
    ASSERT_TRUE(source_file.open(QIODevice::ReadOnly));
    const QByteArray bytes = source_file.readAll();
    source_file.close();
    win->takeoff_section().items = {Item{}};
    win->takeoff_section().items[0].name = QStringLiteral("On screen");

    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "let through");
        const QString pipe =
            home.home_file(cancel ? QStringLiteral("slow-1.morv") : QStringLiteral("slow-2.morv"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        bool box_seen = false;
        bool second_refused = false;
        bool unchanged_meanwhile = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = win->findChild<QProgressDialog*>(QStringLiteral("open_project_progress"));
            if (box == nullptr || !box->isVisible() || box_seen)
                return;
            box_seen = true;
            unchanged_meanwhile = win->takeoff_section().items.size() == 1 &&
                                  win->takeoff_section().items[0].name == QStringLiteral("On screen");
            second_refused =
                project_controller::open_project_file(*win, source).status == OpenStatus::Refused &&
                win->lbl_status->text() == QStringLiteral("A project is being opened already.");
            // As the user does: the box's own button.
            if (cancel) {
                auto* button = box->findChild<QPushButton*>();
                ASSERT_NE(button, nullptr);
                button->click();
            }
            // The reader waits in its open of the pipe until this end is opened.
            QFile writer(pipe);
            ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
            ASSERT_EQ(writer.write(bytes), bytes.size());
            writer.close();
        });
        poll.start();
        const ProjectOpenResult result = project_controller::open_project_file(*win, pipe);
        poll.stop();
        EXPECT_TRUE(box_seen);
        EXPECT_TRUE(unchanged_meanwhile);
        EXPECT_TRUE(second_refused);
        EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front().text.toStdString());
        if (cancel) {
            EXPECT_EQ(result.status, OpenStatus::Refused);
            EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Open cancelled."));
            ASSERT_EQ(win->takeoff_section().items.size(), 1u);
            EXPECT_EQ(win->takeoff_section().items[0].name, QStringLiteral("On screen"));
            EXPECT_FALSE(win->session_section().project_save_path.has_value());
        } else {
            EXPECT_TRUE(result.opened());
            ASSERT_EQ(win->takeoff_section().items.size(), 1u);
            EXPECT_EQ(win->takeoff_section().items[0].name, QStringLiteral("Floor"));
            EXPECT_EQ(win->takeoff_section().measurements.size(), 2u);
        }
    }
}

// The window is brought in step with the opened project one view for each turn of the event loop:
// it paints between them, the user's input meanwhile reaches nothing, a second open is refused,
// and the window ends as the synchronous notice leaves it.
TEST_F(ProjectOpenWindow, TheViewsFollowTheOpenedProjectOneForEachTurnOfTheEventLoop)
{
    const QString path = write_project(QStringLiteral("House.morv"));
    const QString other = write_project(QStringLiteral("Other.morv"));
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    QStringList called;
    std::vector<int> turn_at;
    bool second_refused = false;
    int keys_seen = 0;
    struct KeyCount : QObject
    {
        int* seen = nullptr;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress)
                ++*seen;
            return false;
        }
    } key_count;
    key_count.seen = &keys_seen;
    win->installEventFilter(&key_count);
    win->_change_notices.observer = [&](const QString& name, Change changes) {
        if (!any_of(changes, Change::ProjectReplaced))
            return;
        called << name;
        turn_at.push_back(turns);
        if (called.size() == 1) {
            second_refused = project_controller::open_project_file(*win, other).status == OpenStatus::Refused;
            // A key pressed while the views are half in step.
            QCoreApplication::postEvent(win.get(),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier));
        }
    };
    ticker.start();
    const ProjectOpenResult result = project_controller::open_project_file(*win, path);
    ticker.stop();
    win->removeEventFilter(&key_count);
    win->_change_notices.observer = {};
    ASSERT_TRUE(result.opened());
    EXPECT_EQ(called, subscribers_for(*win, Change::ProjectReplaced));
    ASSERT_GE(turn_at.size(), 2u);
    for (std::size_t i = 1; i < turn_at.size(); ++i)
        EXPECT_GT(turn_at[i], turn_at[i - 1])
            << called[static_cast<qsizetype>(i)].toStdString() << " ran in the turn of the one before";
    EXPECT_TRUE(second_refused);
    EXPECT_EQ(keys_seen, 0) << "a key reached the window while its views were half in step";
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front().text.toStdString());
    // The same window as the notice given at once leaves.
    ASSERT_EQ(win->pdf_section()._pdf_state.order.size(), 1);
    EXPECT_EQ(win->cb_pdf->count(), 1);
    EXPECT_EQ(win->pdf_section().current_page, 1);
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->takeoff_section().items[0].name, QStringLiteral("Floor"));
    EXPECT_EQ(win->takeoff_section().measurements.size(), 2u);
    EXPECT_EQ(win->session_section().project_save_path, canonical_project_path(path));
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
}

// A view's step and a paint of the window share a turn of the event loop only when the step has
// waited a turn already: the paint of what a step changed comes in the turn after it, and a step
// due in a turn the window paints in waits for the next one (once: a window painting in every turn
// must not hold the views back).
TEST_F(ProjectOpenWindow, AViewsStepWaitsForTheNextTurnWhenTheWindowPaints)
{
    const QString path = write_project(QStringLiteral("House.morv"));
    const QString other = write_project(QStringLiteral("Other.morv"));
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    ASSERT_TRUE(project_controller::open_project_file(*win, path).opened());
    // The first open's page drawn in full before the second begins.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !measurement_graphics::page_rebuild_pending(*win); },
                                kEventDeadlineMs));
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    struct PaintTurns : QObject
    {
        const int* turns = nullptr;
        std::vector<int> at;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::UpdateRequest)
                at.push_back(*turns);
            return false;
        }
    } paints;
    paints.turns = &turns;
    std::vector<std::pair<QString, int>> steps;
    win->_change_notices.observer = [&](const QString& name, Change) { steps.emplace_back(name, turns); };
    win->installEventFilter(&paints);
    ticker.start();
    const ProjectOpenResult result = project_controller::open_project_file(*win, other);
    ticker.stop();
    win->removeEventFilter(&paints);
    win->_change_notices.observer = {};
    ASSERT_TRUE(result.opened());
    ASSERT_FALSE(paints.at.empty()) << "the window never painted while its views were brought in step";
    ASSERT_GE(steps.size(), static_cast<std::size_t>(subscribers_for(*win, Change::ProjectReplaced).size()));
    const auto painted_in = [&paints](int turn) {
        return std::count(paints.at.begin(), paints.at.end(), turn) > 0;
    };
    const auto stepped_in = [&steps](int turn) {
        return std::any_of(steps.begin(), steps.end(), [turn](const auto& step) { return step.second == turn; });
    };
    for (const auto& [name, turn] : steps) {
        if (painted_in(turn)) {
            EXPECT_TRUE(painted_in(turn - 1) && !stepped_in(turn - 1))
                << name.toStdString() << " ran in a turn the window painted in without waiting for it";
        }
    }
    EXPECT_EQ(win->session_section().project_save_path, canonical_project_path(other));
    EXPECT_EQ(win->takeoff_section().measurements.size(), 2u);
}

// The encoded PDFs of the project an open replaces are given up one for each turn after the
// take-over, not all in its own: most are still there while the first view is brought in step, all
// are gone once the window has run a few turns after the open, and the project that took the old
// one's place is whole.
TEST_F(ProjectOpenWindow, TheReplacedProjectsEncodedPdfsAreFreedInTurnsAfterTheTakeOver)
{
    const QString path = write_project(QStringLiteral("House.morv"));
    const QString other = write_project(QStringLiteral("Other.morv"));
    ASSERT_TRUE(project_controller::open_project_file(*win, path).opened());
    // A write encodes the PDFs and keeps their text for the next one; a larger project keeps more.
    (void)collect_project_snapshot(*win);
    PdfExportCache& encoded = win->pdf_section()._pdf_export_cache;
    ASSERT_EQ(encoded.size(), 1u);
    for (const char* name : {"b.pdf", "c.pdf", "d.pdf"}) {
        encoded[QString::fromLatin1(name)] = PdfExportCacheEntry{
            QByteArray("%PDF-1.4"), QString::fromLatin1(name), std::make_shared<const std::string>("JVBERi0xLjQ=")};
    }
    std::vector<std::weak_ptr<const std::string>> old_texts;
    for (const auto& [key, entry] : encoded)
        old_texts.push_back(entry.data);
    const auto alive = [&old_texts] {
        return std::count_if(old_texts.begin(), old_texts.end(), [](const auto& text) { return !text.expired(); });
    };
    ASSERT_EQ(alive(), 4);
    std::optional<long> alive_at_first_view;
    win->_change_notices.observer = [&](const QString&, Change changes) {
        if (any_of(changes, Change::ProjectReplaced) && !alive_at_first_view)
            alive_at_first_view = alive();
    };
    const ProjectOpenResult result = project_controller::open_project_file(*win, other);
    win->_change_notices.observer = {};
    ASSERT_TRUE(result.opened());
    ASSERT_TRUE(alive_at_first_view.has_value());
    EXPECT_GE(*alive_at_first_view, 2) << "the replaced project's encoded PDFs were freed in the take-over's turn";
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive() == 0; }, kEventDeadlineMs))
        << alive() << " of the replaced project's encoded PDFs were never freed";
    EXPECT_EQ(encoded.count(QStringLiteral("b.pdf")), 0u);
    EXPECT_EQ(win->session_section().project_save_path, canonical_project_path(other));
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->takeoff_section().items[0].name, QStringLiteral("Floor"));
    EXPECT_EQ(win->takeoff_section().measurements.size(), 2u);
    EXPECT_EQ(win->pdf_section()._pdf_state.order.size(), 1);
}

TEST_F(ProjectOpenWindow, FailedOpenLeavesAnEmptyUnsavedProjectAndNoLock)
{
    const QString good = write_project(QStringLiteral("Good.morv"));
    ASSERT_TRUE(project_controller::open_project_file(*win, good).opened());
    const QString good_lock = *win->session_section()._project_lock_path;

    const QString broken = TempHome::write_text(home.home_file(QStringLiteral("Broken.morv")),
                                                R"({"project_name": "B", "items": null})");
    const ProjectOpenResult result = project_controller::open_project_file(*win, broken);

    ASSERT_EQ(result.status, OpenStatus::Failed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, OpenBox::Kind::Critical);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Open error"));
    EXPECT_TRUE(win->takeoff_section().items.empty());
    EXPECT_TRUE(win->takeoff_section().measurements.empty());
    EXPECT_TRUE(win->pdf_section()._pdf_state.order.isEmpty());
    EXPECT_EQ(win->cb_pdf->count(), 0);
    EXPECT_FALSE(win->pdf_section().current_pdf.has_value());
    EXPECT_FALSE(win->session_section().project_save_path.has_value());
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
    EXPECT_FALSE(win->session_section()._project_lock_path.has_value());
    EXPECT_FALSE(QFile::exists(good_lock));
    EXPECT_EQ(window_autosave_path(*win), autosave_project_path());
}

// A lock that cannot be written for a reason other than a holder (here a lock file name the file
// system refuses; a full disk is the same path) says its cause, never that another window has it.
TEST_F(ProjectOpenWindow, ALockThatCannotBeWrittenSaysWhy)
{
    // The project's name (251 characters) and its ".tmp" fit the file system; its lock's does not.
    const QString path = write_project(QString(246, QLatin1Char('p')) + QStringLiteral(".morv"));
    ASSERT_TRUE(QFile::exists(path));
    const ProjectOpenResult result = project_controller::open_project_file(*win, path);
    EXPECT_EQ(result.status, OpenStatus::LockRefused);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, OpenBox::Kind::Critical);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Project lock failed"));
    const QString shown = win->lbl_status->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Open blocked: Could not lock project file: ")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("another window"))) << shown.toStdString();
    EXPECT_GT(shown.size(), QStringLiteral("Open blocked: Could not lock project file: ").size());
    EXPECT_FALSE(win->session_section()._project_lock_path.has_value());
}

TEST_F(ProjectOpenWindow, LockedProjectShowsProjectAlreadyOpenAndKeepsTheWindowAsItWas)
{
    const QString path = write_project(QStringLiteral("Shared.morv"));
    ProjectState other_window;
    ASSERT_TRUE(acquire_project_lock(other_window, path).acquired);
    Item mine;
    mine.name = QStringLiteral("Mine");
    win->takeoff_section().items.push_back(mine);

    const ProjectOpenResult result = project_controller::open_project_file(*win, path);
    release_project_lock(other_window);

    EXPECT_EQ(result.status, OpenStatus::LockRefused);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, OpenBox::Kind::Warning);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Project already open"));
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->takeoff_section().items[0].name, QStringLiteral("Mine"));
    EXPECT_TRUE(win->pdf_section()._pdf_state.order.isEmpty());
    EXPECT_FALSE(win->session_section().project_save_path.has_value());
    EXPECT_FALSE(win->session_section()._project_lock_path.has_value());
}

TEST_F(ProjectOpenWindow, AutosaveTimerWritesTheUnsavedProjectAndAsksBeforeAReduction)
{
    Item floor;
    floor.name = QStringLiteral("Floor");
    floor.typ = QStringLiteral("Area");
    floor.unit = QStringLiteral("m²");
    win->takeoff_section().items = {floor};
    // More than the autosave lets go unasked.
    for (int id = 1; id <= 20; ++id)
        win->takeoff_section().measurements.push_back(
            Measurement{id, 0, QString(), 0, QStringLiteral("Area"), {{0, 0}, {10, 0}, {10, 10}}, 1.0});
    win->takeoff_section()._next_measurement_id = 21;

    win->autosave_project();
    ASSERT_TRUE(win->_autosave_timer->isActive());
    fire_autosave_timer();

    const QString file = autosave_project_path();
    ASSERT_TRUE(file.startsWith(home.home())) << file.toStdString();
    EXPECT_EQ(read_json(file)["measurements"].size(), 20u);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(
        win->lbl_autosave->text().mid(6).startsWith(QStringLiteral("Autosaved. Items: 1, measurements: 20")))
        << win->lbl_autosave->text().toStdString();

    // Every measurement gone: the write waits for the user, and a No keeps the richer file.
    win->takeoff_section().measurements.clear();
    win->autosave_project();
    fire_autosave_timer();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QString::fromLatin1(AUTOSAVE_REDUCTION_TITLE));
    EXPECT_TRUE(questions[0].text.contains(QStringLiteral("20 -> 0"))) << questions[0].text.toStdString();
    EXPECT_EQ(read_json(file)["measurements"].size(), 20u);
    EXPECT_TRUE(win->lbl_status->text().startsWith(QStringLiteral("Autosave skipped")))
        << win->lbl_status->text().toStdString();

    answer_yes = true;
    win->autosave_project();
    fire_autosave_timer();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(read_json(file)["measurements"].size(), 0u);
}

} // namespace
} // namespace kelvoran::ui
