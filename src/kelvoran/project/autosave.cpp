/*
 * Saves the project to an autosave file next to its backups, and refuses to replace a fuller state
 * with a smaller one unless the user agrees. An autosave runs in three steps:
 * prepare_guarded_autosave takes a snapshot and applies the guards, write_autosave_job works from
 * the resulting job alone, and finish_guarded_autosave records the outcome in the state and
 * environment. The busy flag is held from the first step to the last, so each prepared job must
 * reach the finish or later autosaves are turned away. The counts recorded by a successful finish
 * are what the next autosave is compared with.
 */
#include "kelvoran/project/autosave.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace kelvoran {

namespace {

// One line of the reduction summary: the key looked up in the counts and the word shown for it.
struct CountLabel
{
    const char* key;
    const char* label;
};

// The order here is the order of the summary lines, and the first line also serves as the status
// text of a skipped autosave. A count without an entry is not reported, so its loss alone raises
// no question.
constexpr CountLabel REGRESSION_LABELS[] = {
    {"pdfs", "PDFs"},
    {"items", "items"},
    {"measurements", "measurements"},
    {"earthworks", "earthworks"},
    {"phases", "phases"},
    {"email_log", "email log"},
    {"procurement", "procurement packages"},
    {"quantity_sets", "quantity sets"},
    {"references", "references"},
    {"budget_versions", "budget versions"},
};

// Whether a character may stay in an autosave file's base name.
bool keeps_in_base(char32_t code_point)
{
    // Tested per code point rather than per UTF-16 unit, so a letter stored as a surrogate pair is
    // kept whole.
    return QChar::isLetterOrNumber(code_point) || code_point == U'_' || code_point == U'-' ||
           code_point == U' ';
}

QString autosave_base_name(const QString& project_path)
{
    // Only the last extension goes, so "plan.v2.morv" keeps "plan.v2".
    const QString name = QFileInfo(project_path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString stem = dot >= 0 ? name.left(dot) : name;
    // A file named just ".morv" has nothing before its dot.
    if (stem.isEmpty())
        stem = QStringLiteral("project");
    QString base;
    bool in_run = false;
    // Each run of other characters becomes one underscore: "A#&B" gives "A_B" and "Plan (v2)"
    // gives "Plan _v2_".
    for (const char32_t code_point : stem.toUcs4()) {
        if (keeps_in_base(code_point)) {
            base += QString::fromUcs4(&code_point, 1);
            in_run = false;
        } else if (!in_run) {
            base += QLatin1Char('_');
            in_run = true;
        }
    }
    // Blanks are kept inside the name but not at its ends, so a name of blanks alone also falls
    // back to "project".
    base = base.trimmed();
    return base.isEmpty() ? QStringLiteral("project") : base;
}

// UTF-8 of the text with unpaired surrogates, which no encoding can hold, left out.
QByteArray encodable_utf8(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A complete pair is copied as two units, the increment stepping over its second half so
        // that it is not seen again as a lone surrogate.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += text.at(++i);
        } else if (!c.isSurrogate()) {
            clean += c;
        }
    }
    return clean.toUtf8();
}

double monotonic_now(const AutosaveEnv& env)
{
    // The environment may supply its own clock. The steady clock otherwise used does not jump when
    // the system time is set, so backup intervals hold.
    if (env.monotonic_seconds)
        return env.monotonic_seconds();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::int64_t autosave_clock_ms(const AutosaveEnv& env)
{
    // Rounded to the nearest millisecond, so 1.2346 seconds gives 1235.
    return std::llround(monotonic_now(env) * 1000.0);
}

// ---- File names -----------------------------------------------------------------------------------

QString autosave_path_for_project(const std::optional<QString>& project_path)
{
    // A project not saved yet has no path to derive a name from and uses the common autosave file.
    if (!project_path || project_path->isEmpty())
        return autosave_project_path();
    // The hash covers the whole canonical path, which keeps apart projects of the same file name
    // in different folders. Changing what is hashed would make existing autosaves impossible to
    // find under their names.
    const QByteArray digest = QCryptographicHash::hash(encodable_utf8(canonical_project_path(*project_path)),
                                                       QCryptographicHash::Sha256);
    const QString hash = QString::fromLatin1(digest.toHex().left(16));
    // A project "plan.v2.morv" gives "plan_v2-", then 16 hex digits, then ".autosave.morv".
    return QDir(autosave_dir())
        .filePath(autosave_base_name(*project_path) + QLatin1Char('-') + hash +
                  QStringLiteral(".autosave.morv"));
}

QString window_autosave_path(const ProjectState& state)
{
    // A path already set in the state wins over the derived one.
    if (state._autosave_project_path && !state._autosave_project_path->isEmpty())
        return *state._autosave_project_path;
    return autosave_path_for_project(state.project_save_path);
}

// ---- The reduction question -----------------------------------------------------------------------

ReductionSignature reduction_signature(const Json& new_counts, const Json& old_counts)
{
    // Sorted by key, so two count maps compare equal whatever the order of their keys. A value
    // that is no object gives an empty list.
    const auto sorted = [](const Json& counts) {
        SortedCounts pairs;
        if (counts.is_object()) {
            for (const auto& [key, value] : counts.items()) {
                (void)value;
                pairs.emplace_back(key, count_of(counts, key));
            }
        }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    };
    // Holds both sides, so a further loss or a different starting point counts as a new reduction
    // and is asked about again.
    return ReductionSignature{sorted(old_counts), sorted(new_counts)};
}

QString autosave_regression_summary(const Json& new_counts, const Json& old_counts)
{
    QStringList lines;
    for (const CountLabel& entry : REGRESSION_LABELS) {
        const long long before = count_of(old_counts, entry.key);
        const long long after = count_of(new_counts, entry.key);
        // Only a fall makes a line: items going from 12 to 9 give "- items: 12 -> 9 (3 removed)".
        // Growth in one count does not offset a loss in another.
        if (after < before)
            lines << QStringLiteral("- %1: %2 -> %3 (%4 removed)")
                         .arg(QLatin1String(entry.label))
                         .arg(before)
                         .arg(after)
                         .arg(before - after);
    }
    return lines.join(QLatin1Char('\n'));
}

QString autosave_reduction_question_text(const QString& summary, const QString& reason)
{
    return QStringLiteral("Autosave detected that the project state is smaller than the previous "
                          "saved/autosaved state.\n\n") +
           summary + QStringLiteral("\n\nReason: ") + reason +
           QStringLiteral("\n\nContinue autosave with this reduced project state?");
}

bool confirm_autosave_project_reduction(AutosaveEnv& env, const Json& new_counts, const Json& old_counts,
                                        const QString& reason)
{
    const QString summary = autosave_regression_summary(new_counts, old_counts);
    // None of the labelled counts fell, so there is nothing to show the user and no question is
    // asked.
    if (summary.isEmpty())
        return true;
    ReductionSignature signature = reduction_signature(new_counts, old_counts);
    // The same reduction is asked about once. This matters when a confirmed write fails: the
    // recorded counts stay, so the next attempt meets the same reduction.
    if (env._autosave_confirmed_reduction_signature == signature)
        return true;
    // With nobody to ask, a reduction counts as refused.
    if (!env.confirm)
        return false;
    if (!env.confirm(QString::fromLatin1(AUTOSAVE_REDUCTION_TITLE),
                     autosave_reduction_question_text(summary, reason)))
        return false;
    // Only a yes is remembered; after a no the same reduction is asked about at the next attempt.
    env._autosave_confirmed_reduction_signature = std::move(signature);
    return true;
}

// ---- Backups --------------------------------------------------------------------------------------

bool autosave_backup_due(AutosaveEnv& env, const QString& path, int interval_seconds)
{
    // Returns before the time is noted, so a missing file does not use up the interval.
    if (!QFileInfo::exists(path))
        return false;
    const double now = monotonic_now(env);
    if (env._last_autosave_backup_secs && now - *env._last_autosave_backup_secs < interval_seconds)
        return false;
    // The time is noted when a backup is found due, not when it has been made. The call therefore
    // has an effect and belongs once in each autosave; a backup that fails is not tried again
    // until the interval has passed.
    env._last_autosave_backup_secs = now;
    return true;
}

namespace {

// Moves ".bak" to ".bak1" ... up to ".bak<keep>" (the oldest is dropped), making room for a new
// ".bak". Each failure is ignored.
void shift_autosave_backups(const QString& path, int keep)
{
    const QString bak = path + QStringLiteral(".bak");
    // Goes from the oldest to the newest so that each name is free before it is needed. With keep
    // 2, ".bak1" takes the place of ".bak2", then ".bak" becomes ".bak1".
    for (int n = keep; n >= 1; --n) {
        const QString source = n == 1 ? bak : bak + QString::number(n - 1);
        const QString target = bak + QString::number(n);
        // Checked before the target is removed, so a gap in the series does not cost an older
        // backup.
        if (!QFileInfo::exists(source))
            continue;
        // QFile::rename does not overwrite, so the target has to go first. If it cannot be
        // removed, the source stays under its old name.
        if (QFileInfo::exists(target) && !QFile::remove(target))
            continue;
        QFile::rename(source, target);
    }
}

bool same_bytes(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    // Sizes are compared first, which spares reading files that must differ. A file that cannot be
    // opened counts as different, so keep_newer_autosave goes on to set the autosave aside.
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) ||
        !second.open(QIODevice::ReadOnly))
        return false;
    // Reads 1 MiB at a time, so large projects are not held in memory whole.
    constexpr qint64 kChunk = 1 << 20;
    while (!first.atEnd()) {
        if (first.read(kChunk) != second.read(kChunk))
            return false;
    }
    return true;
}

} // namespace

void rotate_autosave_backups(const QString& path, int keep)
{
    // Without a file to copy, the shift would leave no ".bak" and push the oldest backup out for
    // nothing.
    if (!QFileInfo::exists(path))
        return;
    shift_autosave_backups(path, keep);
    // When ".bak" could not be moved on, the copy fails and the older backup stays.
    QFile::copy(path, path + QStringLiteral(".bak"));
}

// ---- A crashed run's newer autosave ---------------------------------------------------------------

QString kept_autosave_path(const QString& autosave_path)
{
    const QFileInfo info(autosave_path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "plan.autosave.morv" becomes "plan.autosave.kept.morv", keeping its extension. A name whose
    // only dot comes first, or with no dot, gets ".kept" at its end.
    const QString kept =
        dot > 0 ? name.left(dot) + QStringLiteral(".kept") + name.mid(dot) : name + QStringLiteral(".kept");
    return info.dir().filePath(kept);
}

std::optional<QString> keep_newer_autosave(const QString& project_file, const QString& autosave_path)
{
    const QFileInfo autosave(autosave_path);
    const QFileInfo project(project_file);
    // The autosave must be strictly newer, and equal times count as not newer. The byte comparison
    // comes last because it is the costly test and runs only when the others leave the question
    // open.
    if (!autosave.isFile() || !project.isFile() || autosave.lastModified() <= project.lastModified() ||
        same_bytes(autosave_path, project_file))
        return std::nullopt;
    const QString kept = kept_autosave_path(autosave_path);
    // Moves a file kept earlier into the backups to free the name. If it is still there
    // afterwards, the next check leaves both files where they are.
    retire_kept_autosave(autosave_path);
    if (QFileInfo::exists(kept) || !QFile::rename(autosave_path, kept))
        return std::nullopt;
    return kept;
}

void retire_kept_autosave(const QString& autosave_path)
{
    const QString kept = kept_autosave_path(autosave_path);
    if (!QFileInfo::exists(kept))
        return;
    // Frees ".bak" first, since the rename below does not replace an existing file.
    shift_autosave_backups(autosave_path, AUTOSAVE_BACKUP_KEEP);
    // When ".bak" could not be moved on, the kept file stays where it is.
    QFile::rename(kept, autosave_path + QStringLiteral(".bak"));
}

// ---- Count log ------------------------------------------------------------------------------------

QString autosave_count_line(const QString& label, const Json& counts, const Json& old_counts,
                            const QString& path)
{
    return QStringLiteral("[autosave] ") + label + QStringLiteral(" new=") + counts_text(counts) +
           QStringLiteral(" old=") + counts_text(old_counts) + QStringLiteral(" path=") + path +
           QLatin1Char('\n');
}

void log_autosave_counts(const AutosaveEnv& env, const QString& label, const Json& counts,
                         const Json& old_counts, const QString& path) noexcept
{
    // Logging must not stop an autosave, so whatever it throws ends here. An empty log path turns
    // the count log off.
    try {
        if (!env.error_log_path.isEmpty())
            append_log_text(env.error_log_path, autosave_count_line(label, counts, old_counts, path));
    } catch (...) {
    }
}

// ---- The guarded autosave -------------------------------------------------------------------------

namespace {

const QString AUTOSAVE_LABEL = QStringLiteral("autosave");

// Marks the environment busy for one autosave; a job handed on keeps it busy until finished.
class InProgress
{
public:
    explicit InProgress(AutosaveEnv& env)
        : env_(env)
    {
        env_._autosave_in_progress = true;
    }
    ~InProgress()
    {
        // Covers each early return of the preparation, exceptions included. Once the job is handed
        // on, finish_guarded_autosave clears the flag instead.
        if (!handed_on_)
            env_._autosave_in_progress = false;
    }
    // A copy would clear the flag at its own end, while the autosave is still under way.
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;
    void hand_on() { handed_on_ = true; }

private:
    AutosaveEnv& env_;
    bool handed_on_ = false;
};

// The counts the guards compare with: the nine recorded ones before budget versions, a missing
// key counting 0.
Json guard_old_counts(const Json& recorded)
{
    Json old = Json::object();
    for (const std::string_view key : project_count_keys()) {
        // Each other key is written out, even one the recorded counts lack, so the guards and log
        // lines work with a full set.
        if (key != "budget_versions")
            old[std::string(key)] = count_of(recorded, key);
    }
    return old;
}

QString failure_message(const std::exception_ptr& failure)
{
    // An exception_ptr cannot be read directly; rethrowing it is the way to reach its message.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return describe_current_exception();
    }
}

void show_status(const AutosaveEnv& env, const QString& text)
{
    if (env.set_status)
        env.set_status(text);
}

// Logged, printed and shown with its cause; nothing is recorded, so the next request tries again.
void report_failure(const AutosaveEnv& env, const std::exception_ptr& failure) noexcept
{
    log_exception(env.error_log_path, QStringLiteral("autosave_project"), failure);
    // An exception leaving a noexcept function ends the program, so one thrown by a status
    // callback is dropped here.
    try {
        const QString reason = failure_message(failure);
        // Kept in a variable because constData points into it until the line is printed.
        const QByteArray line = (QStringLiteral("Autosave error: ") + reason).toUtf8();
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
        const QString shown = QStringLiteral("Autosave failed: ") + reason;
        show_status(env, shown);
        if (env.set_failed_status)
            env.set_failed_status(shown);
    } catch (...) {
    }
}

QString first_summary_line(const QString& summary)
{
    // Turns "- items: 12 -> 9 (3 removed)" into "items: 12 -> 9 (3 removed)". An empty summary
    // gives the general wording.
    QString line = summary.section(QLatin1Char('\n'), 0, 0);
    if (line.startsWith(QStringLiteral("- ")))
        line = line.mid(2);
    return line.isEmpty() ? QStringLiteral("project state would be reduced") : line;
}

// The guards of one autosave: true when the write may go ahead. A refusal sets its status text and
// log lines; a failure while asking or logging stops the write without a word.
bool reductions_allowed(const ProjectState& state, AutosaveEnv& env, const AutosaveJob& job)
{
    // Two baselines are in use: the guards and log lines take job.old_counts, without budget
    // versions, while the question and its summary take the recorded counts in full.
    const Json& recorded = state._last_autosave_counts;
    try {
        // Receives the deletions the user made on purpose along with both PDF orders. The
        // large-work guard is consulted only when this one finds nothing, so one reason at most
        // reaches the question.
        std::optional<QString> violation = pdf_count_regression(
            job.new_counts, job.old_counts, AUTOSAVE_LABEL, state._intentional_pdf_delete_count,
            state._last_autosave_pdf_order, job.pdf_order, state._intentional_deleted_pdf_keys);
        if (!violation)
            violation = large_work_regression(job.new_counts, job.old_counts, AUTOSAVE_LABEL,
                                              QStringLiteral("last session state"));
        if (violation) {
            log_exception(env.error_log_path, QStringLiteral("autosave_skipped_project_regression"),
                          *violation);
            if (!confirm_autosave_project_reduction(env, job.new_counts, recorded, *violation)) {
                log_autosave_counts(env, QStringLiteral("skipped_project_regression"), job.new_counts,
                                    job.old_counts, job.target);
                show_status(env,
                            QStringLiteral("Autosave skipped: ") +
                                first_summary_line(autosave_regression_summary(job.new_counts, recorded)) +
                                QLatin1Char('.'));
                return false;
            }
            log_autosave_counts(env, QStringLiteral("confirmed_project_reduction"), job.new_counts,
                                job.old_counts, job.target);
        }

        // PDFs still there but every record gone: most likely a restore or an edit that went wrong.
        if (!counts_have_work(job.new_counts) && count_of(job.new_counts, "pdfs") > 0 &&
            counts_have_work(recorded)) {
            // Also reached after the first guard was confirmed. The counts are then the same, so
            // the remembered signature answers and the user is not asked twice.
            if (!confirm_autosave_project_reduction(env, job.new_counts, recorded,
                                                    QString::fromLatin1(AUTOSAVE_EMPTY_STATE_REASON))) {
                show_status(env, QStringLiteral("Autosave skipped: empty project state would overwrite saved "
                                                "measurements."));
                log_autosave_counts(env, QStringLiteral("skipped_empty_state"), job.new_counts,
                                    job.old_counts, job.target);
                log_exception(env.error_log_path, QStringLiteral("autosave_skipped_empty_state"),
                              QStringLiteral("new=") + counts_text(job.new_counts) + QStringLiteral(" old=") +
                                  counts_text(job.old_counts) + QStringLiteral(" last=") +
                                  counts_text(recorded));
                return false;
            }
            log_autosave_counts(env, QStringLiteral("confirmed_empty_state_reduction"), job.new_counts,
                                job.old_counts, job.target);
        }
    } catch (...) {
        return false;
    }
    return true;
}

void rewrite_price_book(const ProjectState& state, AutosaveEnv& env) noexcept
{
    // Without a loaded price book file and a path to it there is nothing to bring up to date.
    if (!env.price_book_file_loaded || state.price_config_path.isEmpty())
        return;
    try {
        if (!env.price_book_sync.write_due(state.price_config_path, state.material_price_rules,
                                           state.labor_price_rules))
            return;
        // Comes before the new write, so that writes still pending cannot land after it and put
        // older prices back.
        if (env.finish_price_book_writes)
            env.finish_price_book_writes();
        // The data written and the data recorded are one object. It is recorded only after
        // write_price_book returns, so a write that throws is not taken for done.
        auto data = std::make_shared<const Json>(
            price_book_file(state.material_price_rules, state.labor_price_rules,
                            price_book_name_or_default(state._active_pricebook_name)));
        write_price_book(state.price_config_path, *data);
        env.price_book_sync.record_written(state.price_config_path, std::move(data));
    } catch (...) {
        // The user's price book file stays as it was; the autosave itself is written.
    }
}

} // namespace

AutosavePreparation prepare_guarded_autosave(ProjectState& state, AutosaveEnv& env)
{
    AutosavePreparation preparation;
    // Nothing starts during a load, with autosave off or while an earlier job is unfinished. The
    // caller gets the default outcome and no job.
    if (state._loading_project || !state._autosave_enabled || env._autosave_in_progress)
        return preparation;
    // A timer firing while the question of this autosave is open must not start another one.
    InProgress in_progress(env);

    // Runs before the snapshot so that edits still pending can be part of it. A failed flush does
    // not stop the autosave, which then saves the state as it stands.
    if (env.flush_pending_edits) {
        try {
            env.flush_pending_edits();
        } catch (...) {
        }
    }

    AutosaveJob job;
    try {
        {
            PerfTimer timer(QStringLiteral("autosave_project.collect_project_data"));
            job.snapshot = collect_project_snapshot(state);
        }
        job.target = window_autosave_path(state);
        // Counts and PDF order come from the snapshot, not the live state, so the guards judge
        // exactly what will be written.
        job.new_counts = job.snapshot.counts();
        job.old_counts = guard_old_counts(state._last_autosave_counts);
        job.pdf_order = job.snapshot.pdf_order();
    } catch (...) {
        report_failure(env, std::current_exception());
        preparation.outcome = AutosaveOutcome::Failed;
        return preparation;
    }

    if (!reductions_allowed(state, env, job)) {
        preparation.outcome = AutosaveOutcome::Skipped;
        return preparation;
    }

    // Notes the deletions known at this moment. The finish settles only these, so one made while
    // the write is running still counts for the next autosave.
    job.deleted_pdf_count = state._intentional_pdf_delete_count;
    job.deleted_pdf_keys = state._intentional_deleted_pdf_keys;
    // Asked only after the guards have passed, because the call starts a new interval and a
    // skipped autosave should not use it up.
    job.rotate_backups = autosave_backup_due(env, job.target);
    // The 1st write of the window, then every 10th, is read back.
    const int write_number = env._autosave_validation_counter + 1;
    // Reads back writes 1, 10, 20, 30 and so on. The counter rises only for files written, so a
    // first write that failed leaves the next one as number 1, read back again.
    job.read_back = write_number == 1 || write_number % 10 == 0;
    job.write_payload = env.write_payload;
    preparation.job = std::move(job);
    // Must follow the move into the preparation: from here on a job exists whose finish will clear
    // the flag.
    in_progress.hand_on();
    return preparation;
}

AutosaveWriteResult write_autosave_job(const AutosaveJob& job) noexcept
{
    AutosaveWriteResult result;
    try {
        if (job.rotate_backups) {
            // Runs before the save, while the target still holds the previous autosave; afterwards
            // ".bak" would be a copy of the new file.
            try {
                rotate_autosave_backups(job.target);
            } catch (...) {
                // A backup that cannot be made never stops the autosave.
            }
        }
        {
            PerfTimer timer(QStringLiteral("autosave_project.save_project_file"), [&] {
                return PerfFields{{QStringLiteral("path"), QFileInfo(job.target).fileName()},
                                  {QStringLiteral("measurements"), count_of(job.new_counts, "measurements")},
                                  {QStringLiteral("pdfs"), count_of(job.new_counts, "pdfs")}};
            });
            if (job.write_payload)
                job.write_payload(job.target, job.snapshot);
            else
                save_project_file(job.target, job.snapshot);
        }
        // Set before the read-back, so a file that was written but fails validation still counts
        // as a write although the autosave ends as failed.
        result.written = true;
        if (job.read_back) {
            PerfTimer timer(QStringLiteral("autosave_project.validate_saved_file"));
            validate_saved_file(job.target, job.snapshot.payload_without_pdf_data());
        }
    } catch (...) {
        // Carried in the result instead of thrown, since this function is noexcept and the finish
        // does the reporting.
        result.failure = std::current_exception();
    }
    return result;
}

AutosaveOutcome finish_guarded_autosave(ProjectState& state, AutosaveEnv& env, const AutosaveJob& job,
                                        const AutosaveWriteResult& result)
{
    // Cleared before anything else, so a failed write does not block the next autosave.
    env._autosave_in_progress = false;
    if (result.written)
        ++env._autosave_validation_counter;
    // Returns before the counts and deletions are touched, so the next attempt is judged against
    // the same baseline and still knows of the deliberate deletions.
    if (result.failure) {
        report_failure(env, result.failure);
        return AutosaveOutcome::Failed;
    }
    try {
        state._last_autosave_counts = job.new_counts;
        state._last_autosave_pdf_order = job.pdf_order;
        // With 3 deletions pending and 2 in the job, 1 stays for the next autosave. The lower
        // bound of 0 covers a counter that was reset while the write ran.
        state._intentional_pdf_delete_count =
            std::max(0, state._intentional_pdf_delete_count - job.deleted_pdf_count);
        for (const QString& key : job.deleted_pdf_keys)
            state._intentional_deleted_pdf_keys.erase(key);
        log_autosave_counts(env, QStringLiteral("saved"), job.new_counts, job.old_counts, job.target);
        rewrite_price_book(state, env);
        // The project file is now behind its autosave.
        state._has_unsaved_changes = true;
        // The counts are those of the snapshot written, which may be older than what is on screen
        // by the time the write lands.
        const QString saved =
            QStringLiteral("Autosaved. Items: %1, measurements: %2, earthworks: %3, phases: %4.")
                .arg(count_of(job.new_counts, "items"))
                .arg(count_of(job.new_counts, "measurements"))
                .arg(count_of(job.new_counts, "earthworks"))
                .arg(count_of(job.new_counts, "phases"));
        // The plain status serves only when no separate callback for saved messages is set.
        if (env.set_saved_status)
            env.set_saved_status(saved);
        else
            show_status(env, saved);
        if (env.rewrite_template_library) {
            try {
                env.rewrite_template_library();
            } catch (...) {
                // The autosave is written; the library file stays as it was.
            }
        }
    } catch (...) {
        // The file is already on disk here; the failure concerns the bookkeeping after it, part of
        // which may have been done.
        report_failure(env, std::current_exception());
        return AutosaveOutcome::Failed;
    }
    return AutosaveOutcome::Written;
}

AutosaveOutcome run_guarded_autosave(ProjectState& state, AutosaveEnv& env)
{
    // Runs the three steps one after the other in the calling thread. Without a job, the outcome
    // of the preparation is the result.
    AutosavePreparation preparation = prepare_guarded_autosave(state, env);
    if (!preparation.job)
        return preparation.outcome;
    const AutosaveWriteResult result = write_autosave_job(*preparation.job);
    return finish_guarded_autosave(state, env, *preparation.job, result);
}

} // namespace kelvoran
