/*
 * Opens a project in two stages. The first runs the restore against a const set of defaults and
 * keeps the outcome in a PreparedOpen: one attempt with everything, and a second without phase
 * data if that fails. The second stage takes the project lock, moves the restored sections into
 * the live state, and then sets the save path and the autosave baseline to match the file. A
 * refused read or lock returns before the open project is replaced, while two failed attempts
 * leave an empty project. The price book is written last, and a failure there is logged without
 * undoing the open.
 */
#include "kelvoran/project/project_reader.h"

#include "kelvoran/project/project_restore.h"
#include "kelvoran/project/project_sections.h"

#include "kelvoran/base/parallel_for.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/legacy_repair.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_info.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/store_keys.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kelvoran {

namespace {

// ---- Taking a restored state over -----------------------------------------------------------------

QString error_log_path(const OpenOptions& options)
{
    return options.error_log_path.isEmpty() ? error_log_file() : options.error_log_path;
}

// What every successful restore does once its state is taken over.
void write_pending_price_book(ProjectState& state, const std::optional<Json>& content,
                              const OpenOptions& options, bool& written, QString& backup)
{
    if (!content || !options.write_price_book)
        return;
    // The write is handed over here, so written and backup stay as the caller set them; an unset
    // written does not mean that the write failed.
    if (options.write_price_book_apart) {
        options.write_price_book_apart(state.price_config_path, *content);
        return;
    }
    // The state has already been taken over, so a failed write is logged and the restore stands.
    // The flag is set last and is true only when both the backup and the write went through.
    try {
        backup = write_price_book_with_backup(state.price_config_path, *content);
        written = true;
    } catch (...) {
        log_exception(error_log_path(options), QStringLiteral("open_project_write_price_book"));
    }
}

// A large payload takes a good part of a second to free, node by node, and nothing waits for it:
// it is freed on a thread of its own.
void give_up_payload(ProjectFileRead& read)
{
    // 8u << 20 is 8,388,608. A text size of 3,000,000 is freed right here, one of 20,000,000 goes
    // to the thread.
    constexpr std::size_t kLargeText = 8u << 20;
    if (read.text_size < kLargeText || read.payload.is_null()) {
        read.payload = Json();
        read.lifted.reset();
        return;
    }
    // The closure owns both values by move, so the detached thread refers to nothing of the
    // caller's. If no thread can be started, the closure is destroyed during the throw and the
    // memory is freed on this thread instead; the open goes on either way.
    try {
        std::thread([payload = std::move(read.payload), lifted = std::move(read.lifted)]() mutable {
            payload = Json();
            lifted.reset();
        }).detach();
    } catch (const std::system_error&) {
    }
    // Puts the moved-from members into a known empty state, whether or not the thread started.
    read.payload = Json();
    read.lifted.reset();
}

// Called only after a state has been taken over, so these entries describe failures inside a
// restore that was kept.
void log_guarded_failures(const RestoreReport& report, const OpenOptions& options)
{
    for (const auto& [tag, text] : report.guarded_failures)
        log_exception(error_log_path(options), tag, text);
}

} // namespace

// ---- Price book ------------------------------------------------------------------------------------

QString write_price_book_with_backup(const QString& path, const Json& content)
{
    if (path.isEmpty())
        throw PriceBookError("Price book path is not configured.");
    // Stays empty when there was no book to keep or the old one already holds the same content;
    // the caller can read an empty result as "no backup made".
    QString backup;
    QFile existing(path);
    if (existing.exists()) {
        // A book that exists but cannot be read stops the write, since it would otherwise be
        // replaced without a copy.
        if (!existing.open(QIODevice::ReadOnly))
            throw FileWriteError("Cannot read " + to_utf8(path) + " to keep a backup");
        const QByteArray old_bytes = existing.readAll();
        existing.close();
        bool same = false;
        try {
            // Parsed values are compared, not bytes, so a book that differs only in spacing, such
            // as {"a":1} against { "a": 1 }, is neither backed up nor rewritten.
            same = parse_json(std::string_view(old_bytes.constData(),
                                               static_cast<std::size_t>(old_bytes.size()))) == content;
        } catch (...) {
            // An old book that does not parse counts as different, so its raw bytes are backed up
            // before it is replaced.
            same = false;
        }
        if (same)
            return backup;
        // Numbered as the autosave keeps them: opening a second project must not replace the
        // only copy of the user's own book that the first one kept.
        rotate_autosave_backups(path);
        // The backup is read back and compared byte for byte with what the book held before the
        // rotation. Any mismatch throws before write_price_book runs, so the new content is never
        // written without a verified copy of the old.
        backup = path + QStringLiteral(".bak");
        QFile kept(backup);
        if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != old_bytes)
            throw FileWriteError("Cannot keep a backup of " + to_utf8(path));
    }
    write_price_book(path, content);
    return backup;
}

// ---- The open --------------------------------------------------------------------------------------

void reset_to_empty_project(ProjectState& state)
{
    // Built apart because state is both the source of the values carried over and the target of
    // the takeover: every copy has to be made before take_restored_sections runs. A user setting
    // added later needs its own line here, or it falls back to its default.
    auto empty = std::make_unique<ProjectState>();
    // Everything that belongs to the user rather than to the project carries over.
    empty->classification = state.classification;
    empty->unit_system = state.unit_system;
    empty->currency = state.currency;
    empty->custom_standard_rows = state.custom_standard_rows;
    empty->custom_standards = state.custom_standards;
    empty->custom_standard_name = state.custom_standard_name;
    empty->custom_profile = state.custom_profile;
    empty->standard_use_codes = state.standard_use_codes;
    empty->sublayer_code_format = state.sublayer_code_format;
    empty->_measurement_label_mode = state._measurement_label_mode;
    empty->_measurement_label_tools = state._measurement_label_tools;
    empty->_measurement_label_style = state._measurement_label_style;
    empty->price_config_dir = state.price_config_dir;
    empty->price_config_legacy_path = state.price_config_legacy_path;
    empty->_active_pricebook_name = state._active_pricebook_name;
    empty->price_config_path = state.price_config_path;
    empty->construction_config_path = state.construction_config_path;
    empty->material_price_rules = state.material_price_rules;
    empty->labor_price_rules = state.labor_price_rules;
    empty->construction_types = state.construction_types;
    // Of the lists in ProjectListsSection only this one is kept; the project information, quote
    // state, email log, packages, quantity sets and notes start empty.
    empty->reference_objects = state.reference_objects;
    empty->_render_dpi = state._render_dpi;
    empty->_autosave_enabled = state._autosave_enabled;
    empty->_auto_budget_refresh_enabled = state._auto_budget_refresh_enabled;
    empty->_auto_budget_refresh_mode = state._auto_budget_refresh_mode;
    // The assignments below go straight to state after the takeover, so the takeover cannot
    // overwrite them. No lock is released here: open_project_prepared does that before it calls
    // this function.
    take_restored_sections(state, *empty);
    state.project_save_path.reset();
    state._has_unsaved_changes = false;
    state._loading_project = false;
    state._autosave_project_path = autosave_project_path();
    state._last_autosave_counts = initial_autosave_counts();
    state._last_autosave_pdf_order.clear();
    state._intentional_pdf_delete_count = 0;
    state._intentional_deleted_pdf_keys.clear();
}

// Restores a payload with no file behind it: no lock, save path or autosave baseline is touched,
// and there is no second attempt without phase data. A failed restore is rethrown before the
// takeover, so state keeps the project it had.
RestoreReport restore_project_payload(ProjectState& state, const Json& payload, const OpenOptions& options)
{
    RestoreReport report;
    AttemptOutcome outcome = attempt_restore(state, payload, false, report, options);
    if (!outcome.state)
        std::rethrow_exception(outcome.failure);
    // The price book path is read from state afterwards, so the takeover has to come before the
    // write.
    take_restored_sections(state, *outcome.state);
    log_guarded_failures(report, options);
    bool written = false;
    QString backup;
    write_pending_price_book(state, outcome.price_book, options, written, backup);
    return report;
}

// Carries the work of the first stage to the second. open_project_prepared moves the members out,
// so one instance serves a single open.
struct PreparedOpen
{
    ProjectFileRead read;
    // Both attempts are handed this same report.
    RestoreReport report;
    // A null state marks a failed attempt; error and failure then tell why.
    AttemptOutcome primary;
    // Made only when the primary attempt failed: the restore without phase data.
    std::optional<AttemptOutcome> fallback;
};

// Takes no lock and sees the defaults only as const, so it can be done ahead of the takeover.
// Restore failures come back inside the outcomes, which is what lets a second attempt follow the
// first.
std::shared_ptr<PreparedOpen> prepare_project_open(const ProjectState& defaults, ProjectFileRead read,
                                                   const OpenOptions& options)
{
    auto prepared = std::make_shared<PreparedOpen>();
    prepared->read = std::move(read);
    // No attempt is made on a failed read; open_project_prepared reports read.error before it
    // looks at the outcomes.
    if (!prepared->read.ok)
        return prepared;
    // Both are taken from prepared->read after the move; taken from the parameter earlier, they
    // would refer to an emptied object.
    const LiftedStrings* lifted = prepared->read.lifted.get();
    const Json& payload = prepared->read.payload;
    prepared->primary = attempt_restore(defaults, payload, false, prepared->report, options, lifted);
    if (!prepared->primary.state)
        prepared->fallback = attempt_restore(defaults, payload, true, prepared->report, options, lifted);
    return prepared;
}

// Makes a separate state with the settings a restore may start from, fit to pass as the defaults
// of prepare_project_open while the live state goes on being used. The open project's PDFs and
// lists are not copied.
std::unique_ptr<ProjectState> restore_defaults_of(const ProjectState& state)
{
    auto defaults = std::make_unique<ProjectState>();
    // The cast to the base selects that section's own assignment, so each of these lines copies
    // one section and leaves the rest of the new state at its defaults.
    static_cast<StandardSection&>(*defaults) = state;
    static_cast<DisplaySection&>(*defaults) = state;
    static_cast<PriceSection&>(*defaults) = state;
    static_cast<PerformanceSection&>(*defaults) = state;
    defaults->_planyard_budget_percent = state._planyard_budget_percent;
    defaults->_planyard_client_percent = state._planyard_client_percent;
    defaults->_planyard_target_percent = state._planyard_target_percent;
    defaults->_planyard_root_enabled = state._planyard_root_enabled;
    defaults->_planyard_root_code = state._planyard_root_code;
    defaults->_planyard_root_name = state._planyard_root_name;
    return defaults;
}

// Runs both stages in one go, with the live state serving first as the defaults and then as the
// target.
ProjectOpenResult open_project_read(ProjectState& state, ProjectFileRead read, const OpenOptions& options)
{
    return open_project_prepared(state, prepare_project_open(state, std::move(read), options), options);
}

ProjectOpenResult open_project_prepared(ProjectState& state, std::shared_ptr<PreparedOpen> prepared,
                                        const OpenOptions& options)
{
    ProjectOpenResult result;
    // The read leaves prepared even when the lock is refused below, so a retry has to prepare the
    // project again.
    result.read = std::move(prepared->read);
    if (!result.read.ok) {
        result.status = OpenStatus::Refused;
        result.box = {OpenBox::Kind::Critical, QStringLiteral("Open error"), result.read.error};
        return result;
    }
    const QString log_path = error_log_path(options);

    // A file that opens unsaved gets no save target, so there is no path to lock.
    if (options.take_lock && !result.read.opens_unsaved) {
        LockAttempt lock;
        try {
            // Success also releases the lock of the previous project and points the state at this
            // project's autosave file. Reopening the project that this state already has locked
            // succeeds without touching the lock file.
            lock = acquire_project_lock(state, result.read.target_path, log_path);
        } catch (const std::exception& failure) {
            // Covers ProjectLockError, thrown when the lock's folder cannot be created; it becomes
            // a box instead of reaching the caller.
            result.status = OpenStatus::Refused;
            result.box = {OpenBox::Kind::Critical, QStringLiteral("Open error"),
                          QString::fromUtf8(failure.what())};
            return result;
        }
        if (!lock.acquired) {
            result.status = OpenStatus::LockRefused;
            result.box = {lock.refusal == LockRefusal::HeldElsewhere ? OpenBox::Kind::Warning
                                                                     : OpenBox::Kind::Critical,
                          lock.title, lock.text};
            result.status_text = lock_refusal_status(lock, QStringLiteral("Open"));
            return result;
        }
    }

    // Stays set across the takeover. Both ways out clear it: the lines after the takeover, and
    // reset_to_empty_project when both attempts failed.
    state._loading_project = true;
    result.report = std::move(prepared->report);
    AttemptOutcome outcome = std::move(prepared->primary);
    if (!outcome.state) {
        // Kept even when the fallback succeeds, so the result still tells why the phases are
        // missing.
        result.primary_error = outcome.error;
        append_log_text(log_path, QStringLiteral("\n[action_open_project] primary load failed:\n") +
                                      describe_exception(outcome.failure) + QLatin1Char('\n'));
        log_exception(log_path, QStringLiteral("action_open_project"), outcome.failure);
        get_logger().error(QStringLiteral("action_open_project: ") + outcome.error);
        // The fallback takes the place of the primary outcome, so the takeover and the price book
        // write below work the same for either.
        outcome = prepared->fallback ? std::move(*prepared->fallback) : AttemptOutcome{};
        if (!prepared->fallback)
            outcome.error = QStringLiteral("no restore without phase data was made");
        if (!outcome.state) {
            result.fallback_error = outcome.error;
            append_log_text(log_path, QStringLiteral("\n[action_open_project] fallback load failed:\n") +
                                          describe_exception(outcome.failure) + QLatin1Char('\n'));
            log_exception(log_path, QStringLiteral("action_open_project_fallback"), outcome.failure);
            get_logger().error(QStringLiteral("action_open_project_fallback: ") + outcome.error);
            // Never leave the failed file as the save target: whatever is saved next would replace
            // the very file that could not be read.
            if (options.take_lock)
                release_project_lock(state, log_path);
            // Also moves autosaving off the failed project's own file, which taking the lock had
            // selected.
            reset_to_empty_project(state);
            result.status = OpenStatus::Failed;
            result.box = {OpenBox::Kind::Critical, QStringLiteral("Open error"),
                          QStringLiteral("Project failed to open:\n") + outcome.error};
            give_up_payload(result.read);
            return result;
        }
        result.status = OpenStatus::OpenedWithoutPhases;
        result.box = {
            OpenBox::Kind::Warning, QStringLiteral("Open warning"),
            QStringLiteral("Project opened without phases/apartment packages because the saved phase data "
                           "was invalid.\nYou may need to recreate phases for this file.")};
    } else {
        result.status = OpenStatus::Opened;
    }

    take_restored_sections(state, *outcome.state);
    // Only the state is dropped here; outcome.price_book is still needed further down.
    outcome.state.reset();
    log_guarded_failures(result.report, options);

    if (result.read.opens_unsaved) {
        // No lock was taken for this file, but the state may still hold the one of the project
        // open before it, which is now gone from the window.
        if (options.take_lock)
            release_project_lock(state, log_path);
        state.project_save_path.reset();
        state._autosave_project_path = autosave_project_path();
    } else {
        // The lock step has already chosen the autosave file, so only the save target is left to
        // set.
        state.project_save_path = result.read.target_path;
    }
    state._has_unsaved_changes = false;
    state._loading_project = false;
    state._intentional_pdf_delete_count = 0;
    state._intentional_deleted_pdf_keys.clear();

    // The autosave baseline: what the file holds wherever more was saved than loaded.
    Json baseline = Json::object();
    for (const auto& [key, loaded] : result.report.loaded_counts.items()) {
        // With 5 entries in the file and 3 loaded the baseline is 5, so the loss stays visible; a
        // key the file counts lack counts as 0 there and takes the loaded number.
        const std::size_t saved = result.report.file_counts.value(key, std::size_t{0});
        baseline[key] = std::max(saved, loaded.get<std::size_t>());
    }
    state._last_autosave_counts = std::move(baseline);
    // After a lossy load the file's order is used, so PDFs that were not restored remain listed.
    state._last_autosave_pdf_order =
        result.report.lossy ? result.report.file_pdf_order : state._pdf_state.order;
    if (result.report.lossy) {
        // Adds keys that the file's order lacks, without duplicates: file order A, B, C and loaded
        // A, C, D give A, B, C, D.
        for (const QString& key : state._pdf_state.order) {
            if (!state._last_autosave_pdf_order.contains(key))
                state._last_autosave_pdf_order << key;
        }
        result.status_text = QStringLiteral(
            "Project load warning: some PDFs or measurements were not restored. Check error log.");
        const QString text = QStringLiteral("Project loaded with fewer entries than saved: file=") +
                             counts_text(result.report.file_counts) + QStringLiteral(", loaded=") +
                             counts_text(result.report.loaded_counts);
        log_exception(log_path, QStringLiteral("open_project_count_mismatch"), text);
        get_logger().warning(text);
    }

    write_pending_price_book(state, outcome.price_book, options, result.price_book_written,
                             result.price_book_backup);
    // The PDFs are in the state now; the payload's copy of them is not kept.
    give_up_payload(result.read);
    return result;
}

ProjectOpenResult open_project_file(ProjectState& state, const QString& path, const OpenOptions& options)
{
    // Refused without a box or status text, and before any file is read or the state touched.
    if (path.isEmpty()) {
        ProjectOpenResult result;
        result.status = OpenStatus::Refused;
        return result;
    }
    return open_project_file_read(state, path, read_project_file(path, options.convert_viewer, true),
                                  options);
}

// For a caller that has already read the file. The lock and the save target come from
// read.target_path; path serves only the autosave check that follows the open.
ProjectOpenResult open_project_file_read(ProjectState& state, const QString& path, ProjectFileRead read,
                                         const OpenOptions& options)
{
    return open_project_file_prepared(state, path, prepare_project_open(state, std::move(read), options),
                                      options);
}

ProjectOpenResult open_project_file_prepared(ProjectState& state, const QString& path,
                                             std::shared_ptr<PreparedOpen> prepared,
                                             const OpenOptions& options)
{
    ProjectOpenResult result = open_project_prepared(state, std::move(prepared), options);
    // A run that crashed after its last autosave left work the file does not hold: it is kept aside
    // from this window's autosaves, and the user is told where.
    if (result.opened() && options.take_lock && !result.read.opens_unsaved && state._autosave_project_path) {
        // The check above asks for take_lock because taking the lock is what makes
        // _autosave_project_path this project's own file; without it the path could still belong
        // to another project.
        if (const std::optional<QString> kept = keep_newer_autosave(path, *state._autosave_project_path)) {
            const QString note =
                QStringLiteral("A newer autosave of this project was found and kept until you save: ") +
                *kept;
            // Appended, so a warning about entries that were not restored is not lost behind the
            // note.
            result.status_text =
                result.status_text.isEmpty() ? note : result.status_text + QLatin1Char(' ') + note;
            log_exception(error_log_path(options), QStringLiteral("open_project_newer_autosave"),
                          QStringLiteral("Autosave newer than ") + path + QStringLiteral(" kept as ") +
                              *kept);
        }
    }
    return result;
}

} // namespace kelvoran
