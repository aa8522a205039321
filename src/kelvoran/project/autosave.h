#pragma once
// The guarded autosave: it writes the whole project to an autosave file kept apart from the
// project file, but never lets a poorer state silently replace a richer one. Before writing it
// compares the new payload's counts with those recorded at the last save, autosave or opening; a
// large loss of PDFs, measurements or earthworks, or an empty state after work, is written only when
// the user confirms it. Rotating backups of the autosave file are kept, at most one new backup every
// ten minutes, and the written file is read back after the 1st and every 10th write.
//
// The work is staged so that the serialisation and the write can leave the GUI thread:
//   prepare_guarded_autosave   GUI thread: collects the payload, runs the guards and questions;
//   write_autosave_job         any thread: backups, the write and the read-back, touching no state;
//   finish_guarded_autosave    GUI thread: records the counts, logs and sets the status text.
// run_guarded_autosave runs the three in turn; the window's AutosaveRunner (autosave_runner.h) runs
// the middle one on a worker thread of its own.

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/autosave_schedule.h"
#include "kelvoran/project/project_io.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

inline constexpr int AUTOSAVE_BACKUP_INTERVAL_SECONDS = 600;
inline constexpr int AUTOSAVE_BACKUP_KEEP = 12;
inline constexpr const char* AUTOSAVE_REDUCTION_TITLE = "Confirm autosave reduction";
inline constexpr const char* AUTOSAVE_EMPTY_STATE_REASON =
    "Current project state is empty while previous state contains work.";

// ---- File names -----------------------------------------------------------------------------------

// The autosave file of a project file: "<base>-<hash>.autosave.morv" in the autosave folder, the
// base being the file name without its extension with every run of characters other than letters,
// digits, "_", "-" and blanks replaced by one "_" (trimmed; "project" when nothing is left), and
// the hash the first 16 hex digits of the SHA-256 of the canonical project path. Without a path:
// the unsaved-project autosave file.
QString autosave_path_for_project(const std::optional<QString>& project_path);

// The file this state's autosave writes: its `_autosave_project_path` when set, else the autosave
// file of its project path.
QString window_autosave_path(const ProjectState& state);

// ---- The reduction question -----------------------------------------------------------------------

// A count map as its (key, count) pairs sorted by key.
using SortedCounts = std::vector<std::pair<std::string, std::int64_t>>;

// The pair of count maps whose reduction the user confirmed.
struct ReductionSignature
{
    SortedCounts old_counts;
    SortedCounts new_counts;

    bool operator==(const ReductionSignature&) const = default;
};

ReductionSignature reduction_signature(const Json& new_counts, const Json& old_counts);

// One line "- <label>: <old> -> <new> (<n> removed)" for each count that fell, in a fixed order
// (PDFs, items, measurements, earthworks, phases, e-mail log, procurement packages, quantity sets,
// references, budget versions), joined by line breaks. A key missing from a map counts 0.
QString autosave_regression_summary(const Json& new_counts, const Json& old_counts);

// Asks a Yes/No question (default No) with the title and text given; true for Yes. The window shows
// a question box; tests answer directly. A question that cannot be asked should throw.
using ConfirmQuestion = std::function<bool(const QString& title, const QString& text)>;

// Writes a collected project to a file.
using PayloadWriter = std::function<void(const QString& path, const ProjectFileSnapshot& snapshot)>;

// ---- The window's autosave environment ------------------------------------------------------------

// What the guarded autosave needs beyond the project state: the window's services (the question,
// the clock, the status label, the error log) and the records that belong to the window for its
// whole life, across the projects it opens.
struct AutosaveEnv
{
    // The question box; when empty, no question can be asked and a reduction is not written.
    ConfirmQuestion confirm;
    // Monotonic clock in seconds; the steady clock when empty.
    std::function<double()> monotonic_seconds;
    // The status label.
    std::function<void(const QString&)> set_status;
    // The autosave's own place for "Autosaved. ...", so that it never hides a newer message of the
    // status line; the status label when empty. Failures always go to the status label.
    std::function<void(const QString&)> set_saved_status;
    // The same place after a failure: "Autosave failed: <reason>" stays there until an autosave is
    // written again, so that an older "Autosaved. ..." never claims the work is safe. None when
    // empty (the status label shows the failure anyway).
    std::function<void(const QString&)> set_failed_status;
    // Commits pending edits of the construction tab before the payload is built; a failure is
    // ignored.
    std::function<void()> flush_pending_edits;
    // Rewrites the template library file after a written autosave (its own rules decide whether it
    // writes); a failure is ignored.
    std::function<void()> rewrite_template_library;
    // Waits for the window's own writes of the active price book still under way, so that the
    // autosave's write of that file never overlaps one; empty when there are none.
    std::function<void()> finish_price_book_writes;
    // Writes the collected project to a path; the project writer's save_project_file when empty.
    // May be called off the GUI thread.
    PayloadWriter write_payload;
    // The error log, which also takes the count lines; empty for none.
    QString error_log_path = error_log_file();
    // False when the price book file could not be loaded at start-up: writing the rules in memory
    // then would replace the user's unreadable file with defaults or nothing.
    bool price_book_file_loaded = true;
    // What this window last read from or wrote to the active book's file; the autosave writes the
    // book only when its rules differ from that.
    PriceBookSync price_book_sync;

    // The window's own records, kept across projects.
    int _autosave_validation_counter = 0;
    // Monotonic seconds of the last backup rotation; none before the first one.
    std::optional<double> _last_autosave_backup_secs;
    std::optional<ReductionSignature> _autosave_confirmed_reduction_signature;

    // When the window's autosave timer fires next, by the monotonic clock above.
    AutosaveSchedule _autosave_schedule;

    // An autosave is between prepare and finish (its question open, or its write under way); a
    // second one meanwhile does nothing.
    bool _autosave_in_progress = false;
};

// The environment's monotonic clock in milliseconds.
std::int64_t autosave_clock_ms(const AutosaveEnv& env);

// The reduction question. True without asking when nothing fell, or when this very pair of counts
// was confirmed before; otherwise asks, and a Yes is remembered for the rest of the environment's
// life (a No is not, so the next autosave asks again). No question callback means No. A failure of
// the callback passes to the caller.
bool confirm_autosave_project_reduction(AutosaveEnv& env, const Json& new_counts, const Json& old_counts,
                                        const QString& reason);

// The question's text for a summary and a reason.
QString autosave_reduction_question_text(const QString& summary, const QString& reason);

// ---- Backups --------------------------------------------------------------------------------------

// Whether the next write should first rotate the backups: never while the autosave file does not
// exist; otherwise the first time, and then when at least interval_seconds have passed since the
// last rotation. A true answer records the time.
bool autosave_backup_due(AutosaveEnv& env, const QString& path,
                         int interval_seconds = AUTOSAVE_BACKUP_INTERVAL_SECONDS);

// Shifts "<path>.bak" to ".bak1", ".bak1" to ".bak2" ... up to ".bak<keep>" (the oldest is
// dropped), then copies the autosave file to "<path>.bak". Each failure is ignored. Nothing happens
// while the autosave file does not exist.
void rotate_autosave_backups(const QString& path, int keep = AUTOSAVE_BACKUP_KEEP);

// ---- A crashed run's newer autosave ---------------------------------------------------------------

// The name under which a newer autosave is kept aside: the autosave file's name with ".kept" before
// its last extension ("House-<hash>.autosave.kept.morv"), so that it still opens as a project.
QString kept_autosave_path(const QString& autosave_path);

// After a crash the autosave of a project is newer than its file. When the autosave file exists, was
// written later than the project file and holds other bytes, it is moved to its kept name, where no
// autosave writes or rotates it away (a kept one from before joins the backups first), and that name
// is returned. Otherwise, or when the move fails, nothing changes and nothing is returned.
std::optional<QString> keep_newer_autosave(const QString& project_file, const QString& autosave_path);

// The user has saved: a kept autosave of this autosave file joins its backups as the newest
// (".bak"), to be rotated away like them. Failures are ignored.
void retire_kept_autosave(const QString& autosave_path);

// ---- Count log ------------------------------------------------------------------------------------

// "[autosave] <label> new=<counts> old=<old counts> path=<path>" and a line break.
QString autosave_count_line(const QString& label, const Json& counts, const Json& old_counts,
                            const QString& path);
// Appends the count line to the error log (none when it has no path); a failure is ignored.
void log_autosave_counts(const AutosaveEnv& env, const QString& label, const Json& counts,
                         const Json& old_counts, const QString& path) noexcept;

// ---- The guarded autosave -------------------------------------------------------------------------

enum class AutosaveOutcome {
    // Nothing to do: loading, autosave off, or another autosave under way.
    NotRun,
    // A reduction was refused or could not be asked; nothing written.
    Skipped,
    Written,
    // Building, writing or the read-back failed: logged as "autosave_project", shown as
    // "Autosave failed: <reason>" in the status label and the autosave's own place, retried at the
    // next request.
    Failed,
};

// Everything the write needs, collected on the GUI thread; it refers to no state.
struct AutosaveJob
{
    QString target;
    ProjectFileSnapshot snapshot;
    // The payload's ten counts, and the counts the guards compared them with.
    Json new_counts;
    Json old_counts;
    QStringList pdf_order;
    // The PDFs deleted by the user that this write accounts for; deletions made while the write
    // is under way stay for the next one.
    int deleted_pdf_count = 0;
    std::set<QString> deleted_pdf_keys;
    bool rotate_backups = false;
    bool read_back = false;
    PayloadWriter write_payload;
};

struct AutosaveWriteResult
{
    // The file was replaced (a failed read-back may still follow).
    bool written = false;
    // The failure of the write or the read-back.
    std::exception_ptr failure;
};

struct AutosavePreparation
{
    AutosaveOutcome outcome = AutosaveOutcome::NotRun;
    // Set when the write should go ahead.
    std::optional<AutosaveJob> job;
};

// The guards and questions. With a job, env is marked in progress until finish_guarded_autosave.
AutosavePreparation prepare_guarded_autosave(ProjectState& state, AutosaveEnv& env);
// Backups, the write and the read-back. Never throws.
AutosaveWriteResult write_autosave_job(const AutosaveJob& job) noexcept;
// Records a successful write (counts, PDF order, deleted PDFs cleared), the count line, the user's
// price book, the changed flag and the status text; or logs the failure.
AutosaveOutcome finish_guarded_autosave(ProjectState& state, AutosaveEnv& env, const AutosaveJob& job,
                                        const AutosaveWriteResult& result);

// The whole guarded autosave at once: what the window's autosave timer and flushes call.
AutosaveOutcome run_guarded_autosave(ProjectState& state, AutosaveEnv& env);

} // namespace kelvoran
