/*
 * Carries out a user's save of a project file and decides what the user must agree to first. The
 * requested path becomes a project path, its lock is taken, the state is turned into a snapshot,
 * and that snapshot is checked, written and read back. The state's save path, changed flag and
 * autosave bookkeeping move on after the read-back check, so they describe a file that passed it.
 * The lock fields and the project name change earlier, which is why the later exits put them back.
 * Questions and message boxes go through the caller's hooks.
 */
#include "kelvoran/project/manual_save.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_state.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <stdexcept>

namespace kelvoran {

namespace {

// With 11 removed PDFs the question lists eight names and ends with "...and 3 more".
constexpr int kListedRemovedPdfs = 8;

QString suffix_of(const QString& path)
{
    // The suffix after the file name's last dot; a dot in a folder name is not an extension.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A missing dot gives -1 and a leading dot gives 0. Both mean no extension, so a file named
    // just ".klv" is not taken for a legacy project.
    if (dot <= 0)
        return {};
    // Lower case lets callers compare with plain literals: "House.v2.KLV" gives "klv". A name
    // ending in a dot gives an empty suffix.
    return name.mid(dot + 1).toLower();
}

bool same_file(const QString& a, const QString& b)
{
    return canonical_project_path(a) == canonical_project_path(b);
}

// Finds a name fit for the question: the embedded entry's "name", then its "filename", then the
// last part of the key. Blank stored names count as absent, so a list line does not come out
// empty.
QString removed_pdf_name(const Json& old_data, const QString& key)
{
    const auto embedded = old_data.find("pdf_embedded");
    if (embedded != old_data.end() && embedded->is_object()) {
        const auto entry = embedded->find(to_utf8(key));
        if (entry != embedded->end() && entry->is_object()) {
            QString name = json_string(*entry, "name").trimmed();
            if (name.isEmpty())
                name = json_string(*entry, "filename").trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    // Keys may use either slash: "plans\level1/a.pdf" gives "a.pdf". A key that ends in a slash
    // has an empty last part, and the whole key is shown instead.
    const QString tail = key.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    return tail.isEmpty() ? key : tail;
}

// The lock and autosave file the state held before the save took the lock of the new path.
struct HeldLock
{
    std::optional<QString> lock_path;
    std::optional<QString> lock_target;
    std::optional<QString> autosave_path;
};

// Undoes the lock change of a save that did not happen. The state may hold the new path's lock by
// now, while the project that stays open belongs to the old one.
void return_to_lock(ProjectState& state, const HeldLock& held, const QString& error_log_path)
{
    // Path and target are both unchanged when the save went to the project's own file. Releasing
    // or retaking the lock would then be pointless.
    if (state._project_lock_path == held.lock_path && state._project_lock_target == held.lock_target)
        return;
    try {
        if (held.lock_target && !held.lock_target->isEmpty()) {
            // Taking the old path's lock again releases the new one.
            if (!acquire_project_lock(state, *held.lock_target, error_log_path))
                release_project_lock(state, error_log_path);
        } else {
            // Nothing was locked before the save, so the new path's lock is given up with no other
            // to take.
            release_project_lock(state, error_log_path);
        }
    } catch (const std::exception& failure) {
        // The caller is already reporting a cancelled or failed save. An exception from here would
        // replace that result, so it is logged and goes no further.
        log_exception(error_log_path, QStringLiteral("action_save_project_lock_return"), failure);
    }
    // Set after the lock calls, so that the earlier autosave path stands whatever they left in
    // this field.
    state._autosave_project_path = held.autosave_path;
}

} // namespace

bool is_legacy_project_path(const QString& path)
{
    const QString suffix = suffix_of(path);
    return suffix == QLatin1String("klv") || suffix == QLatin1String("json");
}

QString normalize_project_save_path(const QString& path)
{
    const QString suffix = suffix_of(path);
    if (suffix == QLatin1String("klv") || suffix == QLatin1String("json") || suffix == QLatin1String("morv"))
        return path;
    // No extension gets ".morv" appended; any other is replaced.
    return make_morv_path(path);
}

QString save_project_target(const QString& project_path)
{
    // "house.json" is saved as "house.morv". A path with some other extension passes through here
    // and is dealt with later by normalize_project_save_path.
    return is_legacy_project_path(project_path) ? make_morv_path(project_path) : project_path;
}

QString save_as_start_path(const std::optional<QString>& project_path)
{
    if (!project_path || project_path->isEmpty())
        return {};
    return make_morv_path(*project_path);
}

std::optional<QString> pdf_removal_question(const Json& old_data, const Json& new_data)
{
    const Json old_counts = project_counts(old_data);
    const Json new_counts = project_counts(new_data);
    const long long old_pdfs = count_of(old_counts, "pdfs");
    const long long new_pdfs = count_of(new_counts, "pdfs");
    // The number of PDFs decides, not which ones they are: swapping one PDF for another keeps the
    // count and asks nothing.
    if (old_pdfs <= 0 || new_pdfs >= old_pdfs)
        return std::nullopt;
    if (!counts_have_work(old_counts) && !counts_have_work(new_counts))
        return std::nullopt;

    // The list is made by key, so it can be longer than the drop in the count. With a, b, c on
    // disk and a, d in the new payload, the count falls by one, but b and c are both listed.
    const QStringList new_order = payload_pdf_order(new_data);
    QStringList removed;
    for (const QString& key : payload_pdf_order(old_data))
        if (!new_order.contains(key))
            removed.push_back(key);

    QString text =
        QStringLiteral("The saved project currently has %1 PDFs, but the project you are saving has "
                       "%2 PDFs.\n\nSave anyway only if you intentionally deleted these PDFs from "
                       "the project.")
            .arg(old_pdfs)
            .arg(new_pdfs);
    if (!removed.isEmpty()) {
        QStringList lines;
        for (qsizetype i = 0; i < removed.size() && i < kListedRemovedPdfs; ++i)
            lines.push_back(QStringLiteral("- ") + removed_pdf_name(old_data, removed[i]));
        text += QStringLiteral("\n\nRemoved PDFs:\n") + lines.join(QLatin1Char('\n'));
        if (removed.size() > kListedRemovedPdfs)
            text += QStringLiteral("\n...and %1 more").arg(removed.size() - kListedRemovedPdfs);
    }
    return text;
}

// Each early return leaves saved false. A refusal or a No sets status_text, while an exception
// sets failure_text.
ManualSaveResult save_project_to_path(ProjectState& state, const QString& requested,
                                      const ManualSaveHooks& hooks,
                                      const std::optional<QString>& confirmed_path)
{
    ManualSaveResult result;
    // A request for "house.pdf" becomes "house.morv" here. From this point on the normalized path
    // is the one locked, compared and written.
    const QString path = normalize_project_save_path(requested);
    result.path = path;
    // Without a confirm hook the answer is No, so a caller that cannot ask does not replace a file
    // or drop PDFs unasked.
    auto ask = [&hooks](const QString& title, const QString& text) {
        return hooks.confirm ? hooks.confirm(title, text) : false;
    };

    // The rules may have made up a name the user never saw: a different file under it is not
    // replaced without asking. The project's own file, or the name the dialog confirmed, is.
    if (QFileInfo::exists(path) && !same_file(path, requested) &&
        !(confirmed_path && same_file(path, *confirmed_path)) &&
        !(state.project_save_path && same_file(path, *state.project_save_path))) {
        const QString question = QStringLiteral("\"%1\" already exists.\n\nThe project is saved with the "
                                                "extension .morv, so saving replaces that file. Replace it?")
                                     .arg(QFileInfo(path).fileName());
        if (!ask(QString::fromLatin1(REPLACE_FILE_TITLE), question)) {
            // This exit comes before the lock and before any change to the state, so there is
            // nothing to undo.
            result.status_text = QStringLiteral("Save cancelled: the existing file was not replaced.");
            return result;
        }
    }

    // Copied before the lock call, which may change these fields. Both return_to_lock and the
    // autosave clean-up after a successful save need the earlier values.
    const HeldLock held{state._project_lock_path, state._project_lock_target, state._autosave_project_path};
    LockAttempt lock;
    try {
        lock = acquire_project_lock(state, path, hooks.error_log_path);
    } catch (const std::exception& failure) {
        log_exception(hooks.error_log_path, QStringLiteral("action_save_project_failed"), failure);
        result.failure_text = QString::fromUtf8(failure.what());
        return result;
    }
    if (!lock) {
        if (hooks.show_lock_refusal)
            hooks.show_lock_refusal(lock);
        result.status_text = lock_refusal_status(lock, QStringLiteral("Save"));
        return result;
    }

    // Every save takes the project's name from the file name, and the file written carries it. A
    // save that does not happen leaves the name as it was.
    const Json info_before = state.project_info;
    // Setting a key on a JSON value such as a string or an array would throw, so anything that is
    // no object is replaced by an empty one.
    if (!state.project_info.is_object())
        state.project_info = Json::object();
    // Cuts the last extension alone: "house.v2.morv" gives the name "house.v2".
    state.project_info["project_name"] = to_utf8(QFileInfo(path).completeBaseName());
    auto keep_name = [&state, &info_before] { state.project_info = info_before; };

    try {
        if (hooks.before_payload) {
            try {
                hooks.before_payload();
            } catch (...) {
                // Uncommitted table edits stay in the table; the save goes on with what the state holds.
            }
        }
        // Collected after the name is set and the hook has run, so that the file contains both the
        // new name and the edits the hook committed.
        const ProjectFileSnapshot snapshot = collect_project_snapshot(state);
        const Json& payload = snapshot.payload_without_pdf_data();
        // Checked before the write, so an exception here leaves the file on disk as it was.
        validate_snapshot_matches_window(state, payload, QStringLiteral("manual save"));

        if (QFileInfo::exists(path)) {
            // A file that is no JSON object is no project to protect; the save goes on.
            const std::optional<Json> old_data = try_read_json_file(path);
            if (old_data && old_data->is_object()) {
                if (const std::optional<QString> question = pdf_removal_question(*old_data, payload)) {
                    if (!ask(QStringLiteral("Confirm PDF removal"), *question)) {
                        // Name and lock have both changed by now, so a No must undo both, just as
                        // the exception handler does.
                        keep_name();
                        return_to_lock(state, held, hooks.error_log_path);
                        result.status_text = QStringLiteral("Save cancelled: PDF removal was not confirmed.");
                        return result;
                    }
                }
            }
        }

        if (hooks.write)
            hooks.write(path, snapshot);
        else
            save_project_file(path, snapshot);
        // Must come before the bookkeeping below: if the read-back throws, the project still
        // counts as changed and keeps its former save path.
        validate_saved_file(path, payload);

        const Json counts = project_counts(payload);
        state.project_save_path = path;
        state._has_unsaved_changes = false;
        // Counts and PDF order come from the payload that was written, so later comparisons start
        // from what the file holds.
        state._last_autosave_counts = counts;
        state._last_autosave_pdf_order = payload_pdf_order(payload);
        // The recorded deletions are now part of the saved file, so they must not be carried over
        // to the next comparison.
        state._intentional_deleted_pdf_keys.clear();
        state._intentional_pdf_delete_count = 0;
        // The project file now holds what the user chose: a crashed run's autosave, kept aside
        // since the open, may go with the backups.
        if (held.autosave_path)
            retire_kept_autosave(*held.autosave_path);
        result.saved = true;
        result.status_text = QStringLiteral("Project saved. Items: %1, measurements: %2, phases: %3.")
                                 .arg(count_of(counts, "items"))
                                 .arg(count_of(counts, "measurements"))
                                 .arg(count_of(counts, "phases"));
        return result;
    } catch (const std::exception& failure) {
        log_exception(hooks.error_log_path, QStringLiteral("action_save_project_failed"), failure);
        keep_name();
        return_to_lock(state, held, hooks.error_log_path);
        result.failure_text = QString::fromUtf8(failure.what());
        return result;
    }
}

} // namespace kelvoran
