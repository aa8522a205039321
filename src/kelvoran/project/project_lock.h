#pragma once
// The project lock: an advisory file "<project>.lock" beside a project file that names the process
// whose window has the project open, so that two windows (in one process or in two) never write
// over each other's work through their autosaves. Taking a lock also picks the window's autosave
// file from then on.
//
// The functions work on the lock members of a ProjectState (`_project_lock_path`,
// `_project_lock_target`, `_autosave_project_path`); the window shows the boxes whose texts they
// return.

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/base/platform_process.h"

#include <QString>

#include <stdexcept>

namespace kelvoran {

struct ProjectState;

// The folder of a lock file cannot be created: the caller reports it as it reports any failure to
// open or save.
class ProjectLockError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* PROJECT_ALREADY_OPEN_TITLE = "Project already open";
inline constexpr const char* PROJECT_LOCK_FAILED_TITLE = "Project lock failed";

// The absolute, normalised path (symbolic links are not resolved); on Windows also lower case with
// backslashes, since the file system there ignores letter case. Two forms of one path that name the
// same project give the same text.
QString canonical_project_path(const QString& path);

// The absolute, normalised project path (letter case kept) with ".lock" appended.
QString project_lock_file_path(const QString& project_path);

// The lock file's JSON object; an empty object when the file is missing, unreadable, not JSON or
// not an object.
Json read_project_lock(const QString& lock_path);

// The lock's `pid` as a process id: a whole number, or decimal text of one. Anything else (missing,
// empty, a fraction, a flag, junk) gives 0, which names no process, so such a lock counts as stale.
ProcessId project_lock_pid(const Json& lock);

// The lock file's content for this process: `pid`, `start_time` (when the process started, see
// process_start_time; left out where the system does not tell), `path` and `created_at` (local
// time, "yyyy-MM-dd HH:mm:ss"), in that order.
Json make_project_lock(const QString& canonical_path);

// Whether a lock read from its file is held by a running process: a non-empty lock whose pid runs
// and, when the lock records its holder's start time, runs with that start time (a pid handed out
// again after its holder was killed runs with another). A lock without one is judged by its pid.
bool project_lock_is_live(const Json& lock);

enum class LockRefusal {
    None,
    // A running process (possibly another window of this one) holds the lock.
    HeldElsewhere,
    // The lock file could not be created for another reason.
    CreateFailed,
};

struct LockAttempt
{
    // The state holds the lock of the path afterwards (also true for an empty path, which needs none).
    bool acquired = false;
    LockRefusal refusal = LockRefusal::None;
    // The box the window shows when refused: a warning for HeldElsewhere, a critical box for
    // CreateFailed, with only an OK button either way.
    QString title;
    QString text;
    // A stale lock (its process gone, or unreadable) was replaced.
    bool stale_removed = false;

    explicit operator bool() const { return acquired; }
};

// The status line of a refused lock for an action ("Open", "Save"): "<action> blocked: project is
// already open in another window." when another process holds it, otherwise "<action> blocked: "
// and the box's text on one line, which names the real cause (a full disk, a name too long).
QString lock_refusal_status(const LockAttempt& attempt, const QString& action);

// Takes the lock of path for the state. An empty path needs no lock. The lock the state already
// holds for the same canonical path is kept as it is, without touching the file. A stale lock file
// is removed first and the removal logged under "project_lock_stale_removed". On success the
// previous lock is released and the state records the new lock and the path's own autosave file;
// a refusal leaves the state exactly as it was.
// Throws ProjectLockError when the lock's folder cannot be created.
LockAttempt acquire_project_lock(ProjectState& state, const QString& path,
                                 const QString& error_log_path = error_log_file());

// Gives up the state's lock: the file is deleted only while it still names this process and the
// recorded path; a lock that now names another holder is left alone. A failed delete (other than the
// file being gone already) is logged under "project_lock_release". The state forgets its lock in
// every case; its autosave file stays as it is.
void release_project_lock(ProjectState& state, const QString& error_log_path = error_log_file());

// Removes a lock file judged stale from the bytes read earlier, unless another process has
// replaced it since: then the file is left (or put back) as that process wrote it. True when the
// stale lock is gone.
bool remove_stale_project_lock(const QString& lock_path, const QByteArray& judged);

// The text of the "Project already open" box for a lock as read from its file.
QString project_already_open_text(const Json& lock);

} // namespace kelvoran
