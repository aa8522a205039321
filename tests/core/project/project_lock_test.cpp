/*
 * Exercises the lock file that stands beside a project, with real files in a temporary home
 * folder. A typical test takes a lock on a ProjectState, or plants a lock file with chosen
 * contents, tries to take the same project again, and then compares three things: the returned
 * attempt, the bytes on disk and the lock fields of the state. Holders are played by a second
 * state in the same process or by a forked child, which is why the child tests are built only off
 * Windows. Path, pid and text helpers of the lock are also checked directly, without taking a
 * lock.
 */
#include "kelvoran/project/project_lock.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/base/platform_process.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kelvoran {
namespace {

using testing::TempHome;

// GoogleTest builds a new fixture object for every TEST_F, so lock files and error log entries of
// one test are not seen by the next. That is what lets tests count log entries from zero and reuse
// names such as House.morv.
class ProjectLockTest : public ::testing::Test
{
protected:
    // Only the path is built here. These tests never write the project file itself, so they also
    // show that a lock can be taken for a project that does not exist yet.
    QString project(const QString& name) const { return QDir(home.home()).filePath("projects/" + name); }
    // The suffix goes after the whole file name, extension included: House.morv gives
    // House.morv.lock. It is spelled out here and not taken from project_lock_file_path, so a
    // change of the naming makes these tests fail.
    QString lock_of(const QString& name) const { return project(name) + ".lock"; }
    static QByteArray read(const QString& path) { return TempHome::read_all(path); }
    static QString error_log() { return QString::fromUtf8(TempHome::read_all(error_log_file())); }
    // Counts the text "tag: " in the whole log. The colon and blank keep a tag from also counting
    // a longer tag that begins with it.
    static qsizetype entries(const QString& tag) { return error_log().count(tag + ": "); }

    // Destroyed after the test body has ended, so the states declared inside a test are gone
    // before their home folder is.
    TempHome home;
};

TEST_F(ProjectLockTest, TakingWritesTheLockAndSelectsTheProjectsAutosaveFile)
{
    // A first take on a path without a lock: the result, the file and the state are checked one
    // after the other, since a caller depends on all three agreeing.
    ProjectState state;
    const QString path = project("House.morv");
    const LockAttempt attempt = acquire_project_lock(state, path);
    ASSERT_TRUE(attempt.acquired);
    EXPECT_EQ(attempt.refusal, LockRefusal::None);
    EXPECT_FALSE(attempt.stale_removed);

    const QString lock_path = lock_of("House.morv");
    const Json lock = parse_json(read(lock_path).toStdString());
    std::vector<std::string> keys;
    // The keys are collected in the order they stand in the file, and the comparison below is on
    // that order, so moving a key in the written lock fails the test as well as dropping one.
    for (const auto& [key, value] : lock.items()) {
        (void)value;
        keys.push_back(key);
    }
    // Where the system tells when this process started, that start names it beside its id.
    if (process_start_time(current_process_id()))
        EXPECT_EQ(keys, (std::vector<std::string>{"pid", "start_time", "path", "created_at"}));
    else
        EXPECT_EQ(keys, (std::vector<std::string>{"pid", "path", "created_at"}));
    // The pid has to be a JSON number in the file. Reading also accepts a pid as text, so a check
    // through project_lock_pid alone would not notice a change of type.
    EXPECT_TRUE(lock["pid"].is_number_integer());
    EXPECT_EQ(lock["pid"].get<ProcessId>(), current_process_id());
    EXPECT_EQ(from_utf8(lock["path"].get<std::string>()), canonical_project_path(path));
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(from_utf8(lock["created_at"].get<std::string>()))
                    .hasMatch());
    // Written like every other file of the program: two-space indent.
    EXPECT_TRUE(read(lock_path).startsWith("{\n  \"pid\": "));

    // The state remembers the lock file and the project it stands for separately. The target is in
    // canonical form, which is what lets another spelling of the same path be recognised later.
    EXPECT_EQ(state._project_lock_path, lock_path);
    EXPECT_EQ(state._project_lock_target, canonical_project_path(path));
    EXPECT_EQ(state._autosave_project_path, autosave_path_for_project(path));
    EXPECT_FALSE(QFileInfo::exists(error_log_file()));
}

TEST_F(ProjectLockTest, TheLockAlreadyHeldIsKeptWithoutTouchingItsFile)
{
    // Taking a lock the state already holds has to succeed without reading or writing the file.
    // Saving to the project's own path again must not cost it its lock.
    ProjectState state;
    ASSERT_TRUE(acquire_project_lock(state, project("House.morv")).acquired);
    // A marker the lock would lose if it were read as foreign or written again.
    const QString lock_path = lock_of("House.morv");
    // The text is not JSON, so a second look at the file would judge it stale and write a new lock
    // over it. Finding it unchanged at the end proves that the state alone decided.
    TempHome::write_text(lock_path, "marker");
    // A new lock sets this field to the project's autosave file, so a value it would never compute
    // shows whether the field was set again.
    state._autosave_project_path = QStringLiteral("/elsewhere/chosen.json");

    // The working directory belongs to the whole process. It is kept and put back right after the
    // call, before any check, so that a failure below cannot leave it changed for other tests.
    const QString previous_dir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QDir(home.home()).filePath("projects")));
    // Relative to the projects folder this cleans to House.morv: the sub and the two dots cancel
    // out. The folder sub need not exist.
    const LockAttempt again = acquire_project_lock(state, QStringLiteral("./sub/../House.morv"));
    QDir::setCurrent(previous_dir);

    EXPECT_TRUE(again.acquired);
    EXPECT_EQ(read(lock_path), QByteArray("marker"));
    EXPECT_EQ(state._autosave_project_path, QStringLiteral("/elsewhere/chosen.json"));
    EXPECT_EQ(state._project_lock_path, lock_path);
}

TEST_F(ProjectLockTest, EmptyPathNeedsNoLock)
{
    // A project without a path has nothing to lock. The attempt still counts as acquired, so
    // callers can go on, but neither the lock path nor the autosave path is set.
    ProjectState state;
    EXPECT_TRUE(acquire_project_lock(state, QString()).acquired);
    EXPECT_FALSE(state._project_lock_path.has_value());
    EXPECT_FALSE(state._autosave_project_path.has_value());
}

TEST_F(ProjectLockTest, SecondHolderInTheSameProcessIsRefusedAndKeepsItsState)
{
    // A lock belongs to a state, not to a process: the pid in the file is this process's own, and
    // the second state is refused all the same. Two windows of one process could otherwise hold
    // one project.
    ProjectState first;
    ProjectState second;
    ASSERT_TRUE(acquire_project_lock(first, project("House.morv")).acquired);
    ASSERT_TRUE(acquire_project_lock(second, project("Other.morv")).acquired);
    // Kept to show that a refused attempt leaves the holder's file byte for byte as it was. It
    // also gives the opening time, which the test cannot know beforehand.
    const QByteArray held = read(lock_of("House.morv"));
    const Json lock = parse_json(held.toStdString());

    const LockAttempt refused = acquire_project_lock(second, project("House.morv"));
    EXPECT_FALSE(refused.acquired);
    EXPECT_EQ(refused.refusal, LockRefusal::HeldElsewhere);
    EXPECT_EQ(refused.title, QStringLiteral("Project already open"));
    EXPECT_EQ(refused.text,
              QStringLiteral("This project appears to be open in another Morvalen window.\n\n"
                             "Open or save was blocked to avoid autosave overwriting another working "
                             "session.\n\nLock holder PID: ") +
                  QString::number(current_process_id()) + QStringLiteral("\nOpened: ") +
                  from_utf8(lock["created_at"].get<std::string>()));
    EXPECT_EQ(read(lock_of("House.morv")), held);
    // The refused state still holds its own lock and autosave file.
    EXPECT_EQ(second._project_lock_path, lock_of("Other.morv"));
    EXPECT_EQ(second._autosave_project_path, autosave_path_for_project(project("Other.morv")));
    EXPECT_TRUE(QFileInfo::exists(lock_of("Other.morv")));
}

TEST_F(ProjectLockTest, HolderTextWithoutOpenedTimeOrPid)
{
    // Covers what the refusal text says when the lock lacks fields. Its beginning is pinned by the
    // test above, so only the end is compared here.
    const QString own = QString::number(current_process_id());
    struct Case
    {
        const char* name;
        Json lock;
        QString tail;
    };
    // An opening time that is blank after trimming drops the whole "Opened" line. A pid given as
    // text is trimmed and shown like a number, and a lock without a readable pid shows "unknown"
    // instead of 0.
    const std::vector<Case> cases = {
        {"no created_at", Json{{"pid", current_process_id()}}, "\n\nLock holder PID: " + own},
        {"blank created_at", Json{{"pid", current_process_id()}, {"created_at", "  "}},
         "\n\nLock holder PID: " + own},
        {"pid as text, time trimmed", Json{{"pid", " " + own.toStdString() + " "}, {"created_at", " t "}},
         "\n\nLock holder PID: " + own + "\nOpened: t"},
        {"nothing readable", Json::object(), "\n\nLock holder PID: unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(project_already_open_text(c.lock).endsWith(c.tail))
            << project_already_open_text(c.lock).toStdString();
    }

    // A live lock written without its time is refused with exactly that text.
    TempHome::write_text(lock_of("Live.morv"), QByteArray("{\"pid\": ") + own.toUtf8() + "}");
    // The planted lock has only a pid. Without a start time the pid alone decides, and this
    // process is running, so the lock counts as live.
    ProjectState state;
    const LockAttempt refused = acquire_project_lock(state, project("Live.morv"));
    EXPECT_FALSE(refused.acquired);
    EXPECT_TRUE(refused.text.endsWith("Lock holder PID: " + own));
    EXPECT_FALSE(refused.text.contains("Opened:"));
}

#ifndef _WIN32

// A child process that takes a lock and holds it until told to end, without releasing it.
class LockingChild
{
public:
    // Returns only when the child has reported, so a test can try the lock at once without waiting
    // or polling. If a pipe cannot be made, pid_ stays -1 and locked() false, which stops the test
    // at its first assertion.
    explicit LockingChild(const QString& project_path)
    {
        // The first pipe carries the child's result to the parent, the second the parent's order
        // to end. Each side closes the ends it does not use, so that a read returns end of file,
        // and does not block forever, when the other process is gone.
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            char result = 'F';
            // No exception may leave this block: it would unwind into the test runner's code
            // inside the child, and a second copy of the test run would go on from there. The
            // state is destroyed at the end of the block, yet the lock file stays, since
            // destroying a state does not release its lock.
            try {
                ProjectState state;
                if (acquire_project_lock(state, project_path).acquired)
                    result = 'L';
            } catch (...) {
            }
            [[maybe_unused]] const auto wrote = ::write(ready[1], &result, 1);
            char byte = 0;
            // The child waits here, alive, for as long as the lock is to count as held. It then
            // leaves with _exit, which skips exit handlers and static destructors that belong to
            // the parent's copy of the program.
            [[maybe_unused]] const auto got = ::read(go[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char result = 0;
        // True only if the fork succeeded, a byte arrived and that byte reports success. A child
        // that died early gives a read of 0 bytes and so false.
        locked_ = pid_ > 0 && ::read(ready[0], &result, 1) == 1 && result == 'L';
        ::close(ready[0]);
    }
    ~LockingChild() { end(); }
    // Two copies would both signal, close and wait for the same child, so copying is ruled out.
    LockingChild(const LockingChild&) = delete;
    LockingChild& operator=(const LockingChild&) = delete;

    bool locked() const { return locked_; }
    // Becomes -1 once end() has run, so a test that needs the pid afterwards has to copy it first.
    pid_t pid() const { return pid_; }
    // Lets the child exit and reaps it, so that its id names no process any more.
    void end()
    {
        // Makes a second call harmless: the destructor calls end() again after a test has already
        // ended the child.
        if (pid_ <= 0)
            return;
        const char go = 'x';
        [[maybe_unused]] const auto wrote = ::write(go_, &go, 1);
        ::close(go_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool locked_ = false;
};

TEST_F(ProjectLockTest, LockOfARunningChildRefusesUntilTheChildIsGone)
{
    // The pid in the lock belongs to another running process, so liveness is judged here for a
    // process that is not the caller's own.
    LockingChild child(project("House.morv"));
    ASSERT_TRUE(child.locked());
    const pid_t child_pid = child.pid();

    ProjectState state;
    const LockAttempt refused = acquire_project_lock(state, project("House.morv"));
    EXPECT_FALSE(refused.acquired);
    EXPECT_EQ(refused.refusal, LockRefusal::HeldElsewhere);
    EXPECT_TRUE(refused.text.contains("\n\nLock holder PID: " + QString::number(child_pid) + "\nOpened: "));
    EXPECT_FALSE(state._project_lock_path.has_value());

    // The child ends without releasing: its lock is left behind and is now stale.
    child.end();
    // Without this check the second attempt could pass simply because no lock was there. The file
    // must still stand for its removal as stale to be tested.
    ASSERT_TRUE(QFileInfo::exists(lock_of("House.morv")));
    const LockAttempt taken = acquire_project_lock(state, project("House.morv"));
    EXPECT_TRUE(taken.acquired);
    EXPECT_TRUE(taken.stale_removed);
    EXPECT_EQ(project_lock_pid(read_project_lock(lock_of("House.morv"))), current_process_id());
    EXPECT_TRUE(error_log().contains("project_lock_stale_removed: " + lock_of("House.morv")));
}

ProcessId pid_of_exited_child()
{
    // Gives a pid that was real a moment ago. The waitpid matters: until a child is reaped, its
    // pid still names a process, and a lock with that pid could look live.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

#endif

TEST_F(ProjectLockTest, StaleLocksAreReplacedAndLogged)
{
    struct Case
    {
        const char* name;
        QByteArray content;
    };
    // These contents have no usable pid in common: unreadable text, a top level that is no object,
    // or a pid of 0, below 0, fractional or of the wrong type. A lock that names no possible
    // holder must not shut a project for good.
    std::vector<Case> cases = {
        {"pid 0", "{\"pid\": 0, \"path\": \"x\", \"created_at\": \"2020-01-01 00:00:00\"}"},
        {"empty file", ""},
        {"not JSON", "this is not a lock"},
        {"truncated JSON", "{\"pid\": "},
        {"not an object", "[1, 2, 3]"},
        {"empty object", "{}"},
        {"negative pid", "{\"pid\": -5}"},
        {"pid text that is no number", "{\"pid\": \"abc\"}"},
        {"fractional pid", "{\"pid\": 12.5}"},
        {"flag as pid", "{\"pid\": true}"},
    };
#ifndef _WIN32
    // Added at run time because the pid has to come from a child that has really ended.
    cases.push_back({"pid of a process that has ended",
                     "{\"pid\": " + QByteArray::number(qint64(pid_of_exited_child())) + "}"});
#endif
    // Raised by one per case and compared with the log, so both a removal that goes unlogged and
    // one logged twice fail.
    qsizetype logged = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A project of its own for each case, since the lock written by the case before is never
        // released and would still count as live.
        const QString name = QStringLiteral("Stale%1.morv").arg(i);
        TempHome::write_text(lock_of(name), cases[i].content);
        ProjectState state;
        const LockAttempt attempt = acquire_project_lock(state, project(name));
        EXPECT_TRUE(attempt.acquired);
        EXPECT_TRUE(attempt.stale_removed);
        const Json lock = read_project_lock(lock_of(name));
        EXPECT_EQ(project_lock_pid(lock), current_process_id());
        EXPECT_EQ(json_string(lock, "path"), canonical_project_path(project(name)));
        EXPECT_EQ(entries("project_lock_stale_removed"), ++logged);
        EXPECT_TRUE(error_log().contains("project_lock_stale_removed: " + lock_of(name) + "\n"));
        // Nothing is left beside the lock from moving the stale one aside.
        EXPECT_EQ(QDir(QFileInfo(lock_of(name)).absolutePath())
                      .entryList({name + ".lock*"}, QDir::Files | QDir::Hidden)
                      .size(),
                  1);
    }
}

// A pid handed out again after its holder was killed: the lock records when its holder started, so
// a process that runs under that id since another start does not hold it. Older locks, without a
// start time, are judged by their pid as before.
TEST_F(ProjectLockTest, APidHandedOutAgainDoesNotKeepALock)
{
    // The result is optional: a system may not tell start times. On systems other than Windows it
    // has to, so there the test cannot be skipped unnoticed.
    const std::optional<std::uint64_t> started = process_start_time(current_process_id());
#ifndef _WIN32
    ASSERT_TRUE(started.has_value());
#endif
    if (!started)
        GTEST_SKIP() << "This system does not tell when a process started.";
    ProjectState state;
    ASSERT_TRUE(acquire_project_lock(state, project("Mine.morv")).acquired);
    EXPECT_EQ(read_project_lock(lock_of("Mine.morv"))["start_time"], *started);
    release_project_lock(state);

    const ProcessId own = current_process_id();
    struct Case
    {
        const char* name;
        Json lock;
        bool live;
    };
    // All cases carry this process's own pid, which is running, so the start time alone makes the
    // difference. Being off by one or being 0 makes the lock stale. A start that is missing or is
    // no number cannot contradict the pid, so the lock stays live.
    const std::vector<Case> cases = {
        {"its holder's start", Json{{"pid", own}, {"start_time", *started}}, true},
        {"another start: the id was handed out again", Json{{"pid", own}, {"start_time", *started + 1}},
         false},
        {"an older start", Json{{"pid", own}, {"start_time", 0}}, false},
        {"a lock written without a start", Json{{"pid", own}, {"path", "x"}}, true},
        {"a start that is no number", Json{{"pid", own}, {"start_time", "soon"}}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(project_lock_is_live(c.lock), c.live);
        const QString name = QStringLiteral("Reused%1.morv").arg(i);
        TempHome::write_text(lock_of(name), QByteArray::fromStdString(dump_json(c.lock)));
        ProjectState taker;
        const LockAttempt attempt = acquire_project_lock(taker, project(name));
        // The three results follow from the one flag: a live lock is refused as held elsewhere, a
        // dead one is removed and taken over.
        EXPECT_EQ(attempt.acquired, !c.live);
        EXPECT_EQ(attempt.stale_removed, !c.live);
        EXPECT_EQ(attempt.refusal, c.live ? LockRefusal::HeldElsewhere : LockRefusal::None);
        release_project_lock(taker);
    }
}

TEST_F(ProjectLockTest, StaleRemovalSparesALockWrittenMeanwhile)
{
    // Plays out a race in fixed steps: the old bytes are read and judged, the file changes, and
    // only then is the removal called with the old bytes.
    const QString lock_path = lock_of("Race.morv");
    TempHome::write_text(lock_path, "{\"pid\": 0}");
    const QByteArray judged = read(lock_path);
    // Another window removed the stale lock and took the project between this one's read and its
    // removal.
    const QByteArray fresh = "{\"pid\": 4242, \"path\": \"/p/Race.morv\"}";
    TempHome::write_text(lock_path, fresh);
    // The removal takes the bytes that were judged and acts only if the file still holds them.
    // Here it does not, so the new holder's lock stays as it was, with no file left beside it.
    EXPECT_FALSE(remove_stale_project_lock(lock_path, judged));
    EXPECT_EQ(read(lock_path), fresh);
    EXPECT_EQ(QDir(QFileInfo(lock_path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Called with the bytes the file does hold, the same lock is removed. The contents decide, not
    // whether pid 4242 runs. A further call finds no file and returns false.
    EXPECT_TRUE(remove_stale_project_lock(lock_path, fresh));
    EXPECT_FALSE(QFileInfo::exists(lock_path));
    EXPECT_FALSE(remove_stale_project_lock(lock_path, fresh));
    EXPECT_TRUE(QDir(QFileInfo(lock_path).absolutePath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ProjectLockTest, PidReading)
{
    struct Case
    {
        Json lock;
        ProcessId pid;
    };
    // 0 stands for "no pid". A float is accepted if it is whole, text is trimmed but must be a
    // number to its end, and 1e300 does not fit a pid. A lock that is no object at all gives 0 as
    // well, without an exception.
    const std::vector<Case> cases = {
        {Json{{"pid", 4242}}, 4242}, {Json{{"pid", 4242.0}}, 4242},        {Json{{"pid", " 4242 "}}, 4242},
        {Json{{"pid", ""}}, 0},      {Json{{"pid", nullptr}}, 0},          {Json{{"pid", "42x"}}, 0},
        {Json{{"pid", 1e300}}, 0},   {Json{{"pid", Json::array({1})}}, 0}, {Json{{"path", "x"}}, 0},
        {Json::array({1}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(project_lock_pid(c.lock), c.pid) << c.lock.dump();
}

TEST_F(ProjectLockTest, SwitchingReleasesTheOldLockOnlyAfterTheNewOneIsTaken)
{
    // Switching takes the new lock first and gives up the old one after that. The other way round,
    // a refused switch would leave the state with no lock at all.
    ProjectState state;
    ASSERT_TRUE(acquire_project_lock(state, project("A.morv")).acquired);
    ASSERT_TRUE(acquire_project_lock(state, project("B.morv")).acquired);
    EXPECT_FALSE(QFileInfo::exists(lock_of("A.morv")));
    EXPECT_EQ(project_lock_pid(read_project_lock(lock_of("B.morv"))), current_process_id());
    EXPECT_EQ(state._project_lock_path, lock_of("B.morv"));
    EXPECT_EQ(state._project_lock_target, canonical_project_path(project("B.morv")));
    EXPECT_EQ(state._autosave_project_path, autosave_path_for_project(project("B.morv")));

    // C is held by another holder: the switch fails and B stays held, with its autosave file.
    ProjectState other;
    // A second state holds C, so the switch is refused. A's lock was already given up in the
    // successful switch, and B is what must survive this one.
    ASSERT_TRUE(acquire_project_lock(other, project("C.morv")).acquired);
    EXPECT_FALSE(acquire_project_lock(state, project("C.morv")).acquired);
    EXPECT_EQ(state._project_lock_path, lock_of("B.morv"));
    EXPECT_EQ(state._autosave_project_path, autosave_path_for_project(project("B.morv")));
    EXPECT_TRUE(QFileInfo::exists(lock_of("B.morv")));
    EXPECT_EQ(json_string(read_project_lock(lock_of("C.morv")), "path"),
              canonical_project_path(project("C.morv")));
}

TEST_F(ProjectLockTest, ReleaseDeletesOnlyItsOwnLockAndAlwaysForgetsIt)
{
    const QString own_path = project("Mine.morv");
    // To count as the state's own, the lock on disk must match in pid and in path. The cases break
    // one of the two at a time, and a file that fails either is left standing.
    struct Case
    {
        const char* name;
        // What the lock file holds at release time; empty for "deleted meanwhile".
        std::optional<Json> content;
        bool file_stays;
    };
    const std::vector<Case> cases = {
        {"our own lock", std::nullopt, false},
        {"another process took it", Json{{"pid", current_process_id() + 1}, {"path", "same"}}, true},
        {"another path", Json{{"pid", current_process_id()}, {"path", "/some/other.morv"}}, true},
        {"pid as text is not ours", Json{{"pid", "x"}, {"path", "same"}}, true},
        {"already gone", Json(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectState state;
        ASSERT_TRUE(acquire_project_lock(state, own_path).acquired);
        const QString lock_path = lock_of("Mine.morv");
        // Three situations are prepared here: a null Json deletes the file, a missing optional
        // leaves the lock just taken, and other contents replace it.
        if (c.content && c.content->is_null()) {
            QFile::remove(lock_path);
        } else if (c.content) {
            Json content = *c.content;
            // "same" is a placeholder for the canonical path of the project, which is known only
            // at run time because it lies in the temporary home.
            if (content["path"] == "same")
                content["path"] = to_json(canonical_project_path(own_path));
            TempHome::write_text(lock_path, QByteArray::fromStdString(dump_json(content)));
        }
        release_project_lock(state);
        EXPECT_EQ(QFileInfo::exists(lock_path), c.file_stays);
        EXPECT_FALSE(state._project_lock_path.has_value());
        EXPECT_FALSE(state._project_lock_target.has_value());
        // The autosave file stays with the project until another lock picks a new one.
        EXPECT_EQ(state._autosave_project_path, autosave_path_for_project(own_path));
        // Clears what the case left behind. The "another path" lock, for one, has this process's
        // pid and no start time, so it would count as live and the next case could not take the
        // project.
        QFile::remove(lock_path);
    }
    // A foreign lock or a lock already gone is not an error on release, so nothing may have been
    // logged under this tag.
    EXPECT_EQ(entries("project_lock_release"), 0);

    ProjectState none;
    release_project_lock(none);
    EXPECT_FALSE(none._project_lock_path.has_value());
}

TEST_F(ProjectLockTest, FailuresToCreateTheLock)
{
    // A file name the file system refuses: the lock cannot be created, for a reason other than a
    // holder.
    ProjectState state;
    ASSERT_TRUE(acquire_project_lock(state, project("Kept.morv")).acquired);
    // With its extension and the lock suffix the name has 310 characters, above the 255 that
    // common file systems allow for one name.
    const QString too_long = project(QString(300, QLatin1Char('n')) + ".morv");
    const LockAttempt failed = acquire_project_lock(state, too_long);
    EXPECT_FALSE(failed.acquired);
    EXPECT_EQ(failed.refusal, LockRefusal::CreateFailed);
    EXPECT_EQ(failed.title, QStringLiteral("Project lock failed"));
    EXPECT_TRUE(failed.text.startsWith("Could not lock project file:\n"));
    // Something has to follow the fixed first line, so that the user also sees which file or
    // reason is meant.
    EXPECT_GT(failed.text.size(), QStringLiteral("Could not lock project file:\n").size());
    EXPECT_EQ(state._project_lock_path, lock_of("Kept.morv"));

    // A folder that cannot be made (a file stands in its place) is the caller's failure.
    TempHome::write_text(project("plain_file"), "x");
    // Unlike the refusals above, this failure arrives as an exception, so callers have to be ready
    // for both. In either case the state keeps the lock it had.
    EXPECT_THROW(acquire_project_lock(state, project("plain_file/House.morv")), ProjectLockError);
    EXPECT_EQ(state._project_lock_path, lock_of("Kept.morv"));
}

TEST(ProjectLockPaths, CanonicalAndLockPaths)
{
    const QString current = QDir::currentPath();
    // A relative path is taken from the current working directory, so the canonical form depends
    // on where the process stands at the time of the call.
    EXPECT_EQ(canonical_project_path("plan.morv"), QDir::cleanPath(current + "/plan.morv"));
    // The dots and the double slash are resolved in the text alone, so none of these folders needs
    // to exist.
    EXPECT_EQ(canonical_project_path("/a/b/../c//plan.morv"), QStringLiteral("/a/c/plan.morv"));
    EXPECT_EQ(project_lock_file_path("/a/b/../House.morv"), QStringLiteral("/a/House.morv.lock"));
    // Letter case is kept where the file system tells cases apart.
    EXPECT_EQ(project_lock_file_path("/a/HoUse.morv"), QStringLiteral("/a/HoUse.morv.lock"));
}

} // namespace
} // namespace kelvoran
