#include "kelvoran/project/project_lock.h"

#include "kelvoran/base/atomic_file.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/project_state.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#else
#include <unistd.h>
#endif

namespace kelvoran {

namespace {

QString absolute_clean_path(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QByteArray read_bytes(const QString& path, bool* exists)
{
    QFile file(path);
    *exists = file.exists();
    if (!*exists || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

Json lock_from_bytes(const QByteArray& bytes)
{
    try {
        Json value = parse_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (value.is_object())
            return value;
    } catch (...) {
        // Unreadable content is an empty lock, which counts as stale.
    }
    return Json::object();
}

// Moves `from` to `to` only when `to` does not exist, in one step that another process cannot
// slip between.
bool rename_without_replacing(const QString& from, const QString& to)
{
#ifdef _WIN32
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    return ::MoveFileExW(source.c_str(), target.c_str(), 0) != 0;
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    // File systems without hard links: the check and the rename are then two steps.
    if (QFileInfo::exists(to))
        return false;
    return std::rename(source.constData(), target.constData()) == 0;
#endif
}

QString trimmed_text(const Json& lock, const char* key)
{
    if (!lock.is_object())
        return {};
    const auto it = lock.find(key);
    if (it == lock.end())
        return {};
    return json_to_qstring(*it).trimmed();
}

QString local_time_now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QString canonical_project_path(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QString clean = absolute_clean_path(path);
    if (clean.isEmpty())
        return path;
#ifdef _WIN32
    return QDir::toNativeSeparators(clean).toLower();
#else
    return clean;
#endif
}

QString project_lock_file_path(const QString& project_path)
{
    return absolute_clean_path(project_path) + QStringLiteral(".lock");
}

Json read_project_lock(const QString& lock_path)
{
    bool exists = false;
    const QByteArray bytes = read_bytes(lock_path, &exists);
    return lock_from_bytes(bytes);
}

ProcessId project_lock_pid(const Json& lock)
{
    if (!lock.is_object())
        return 0;
    const auto it = lock.find("pid");
    if (it == lock.end())
        return 0;
    const Json& value = *it;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<ProcessId>::max())
                   ? 0
                   : static_cast<ProcessId>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^62 stays far inside the range, and no system hands out ids anywhere near it.
        if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 4.6e18)
            return 0;
        return static_cast<ProcessId>(number);
    }
    if (value.is_string()) {
        bool ok = false;
        const qlonglong number = from_utf8(value.get_ref<const std::string&>()).trimmed().toLongLong(&ok);
        return ok ? static_cast<ProcessId>(number) : 0;
    }
    return 0;
}

Json make_project_lock(const QString& canonical_path)
{
    Json lock = Json::object();
    lock["pid"] = current_process_id();
    if (const std::optional<std::uint64_t> started = process_start_time(current_process_id()))
        lock["start_time"] = *started;
    lock["path"] = to_json(canonical_path);
    lock["created_at"] = to_json(local_time_now());
    return lock;
}

// Removes a lock judged stale from the bytes read. Two processes may judge the same stale lock at
// once: the first removes it and takes the project, and the second must not then delete that new,
// live lock. So the file is first moved aside under a name of our own, and deleted only when what
// was moved is still the stale content; anything else is put back.
bool remove_stale_project_lock(const QString& lock_path, const QByteArray& judged)
{
    const QString aside = lock_path + QStringLiteral(".stale-") + QString::number(current_process_id()) +
                          QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate64(), 16);
    if (!QFile::rename(lock_path, aside))
        return false;
    bool exists = false;
    const QByteArray moved = read_bytes(aside, &exists);
    if (moved == judged) {
        QFile::remove(aside);
        return true;
    }
    if (!rename_without_replacing(aside, lock_path))
        QFile::remove(aside);
    return false;
}

bool project_lock_is_live(const Json& lock)
{
    if (lock.empty())
        return false;
    const ProcessId pid = project_lock_pid(lock);
    if (!pid_is_running(pid))
        return false;
    // A lock written before start times were recorded, or a process whose start the system does
    // not tell, is judged by its id alone.
    const auto recorded = lock.find("start_time");
    if (recorded == lock.end() || !recorded->is_number_integer() ||
        (!recorded->is_number_unsigned() && recorded->get<std::int64_t>() < 0))
        return true;
    const std::optional<std::uint64_t> started = process_start_time(pid);
    return !started || *started == recorded->get<std::uint64_t>();
}

QString lock_refusal_status(const LockAttempt& attempt, const QString& action)
{
    // Only a holder means another window; a lock that cannot be written (a full disk, a read-only
    // folder, a name too long) says its own cause.
    if (attempt.refusal == LockRefusal::HeldElsewhere)
        return action + QStringLiteral(" blocked: project is already open in another window.");
    return action + QStringLiteral(" blocked: ") + attempt.text.simplified();
}

QString project_already_open_text(const Json& lock)
{
    QString holder = trimmed_text(lock, "pid");
    if (holder.isEmpty())
        holder = QStringLiteral("unknown");
    QString text = QStringLiteral("This project appears to be open in another Morvalen window.\n\n"
                                  "Open or save was blocked to avoid autosave overwriting another "
                                  "working session.") +
                   QStringLiteral("\n\nLock holder PID: ") + holder;
    const QString opened = trimmed_text(lock, "created_at");
    if (!opened.isEmpty())
        text += QStringLiteral("\nOpened: ") + opened;
    return text;
}

LockAttempt acquire_project_lock(ProjectState& state, const QString& path, const QString& error_log_path)
{
    LockAttempt attempt;
    if (path.isEmpty()) {
        attempt.acquired = true;
        return attempt;
    }
    const QString canonical = canonical_project_path(path);
    if (state._project_lock_path && !state._project_lock_path->isEmpty() && state._project_lock_target &&
        *state._project_lock_target == canonical) {
        attempt.acquired = true;
        return attempt;
    }

    const QString lock_path = project_lock_file_path(path);
    const QString folder = QFileInfo(lock_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw ProjectLockError("Cannot create folder " + to_utf8(folder));

    bool exists = false;
    const QByteArray existing = read_bytes(lock_path, &exists);
    if (exists) {
        const bool live = project_lock_is_live(lock_from_bytes(existing));
        // A stale lock that cannot be removed makes the creation below fail, which reports it as
        // held: the user then sees whose it claims to be.
        if (!live)
            attempt.stale_removed = remove_stale_project_lock(lock_path, existing);
    }

    QFile file(lock_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (QFileInfo::exists(lock_path)) {
            attempt.refusal = LockRefusal::HeldElsewhere;
            attempt.title = QString::fromLatin1(PROJECT_ALREADY_OPEN_TITLE);
            attempt.text = project_already_open_text(read_project_lock(lock_path));
        } else {
            attempt.refusal = LockRefusal::CreateFailed;
            attempt.title = QString::fromLatin1(PROJECT_LOCK_FAILED_TITLE);
            attempt.text = QStringLiteral("Could not lock project file:\n") + file.errorString();
        }
        return attempt;
    }
    const std::string text = dump_json(make_project_lock(canonical));
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (const std::optional<QString> error = write_whole(file, bytes.constData(), bytes.size())) {
        file.close();
        QFile::remove(lock_path);
        attempt.refusal = LockRefusal::CreateFailed;
        attempt.title = QString::fromLatin1(PROJECT_LOCK_FAILED_TITLE);
        attempt.text = QStringLiteral("Could not lock project file:\n") + *error;
        return attempt;
    }
    file.close();

    // The new lock exists before the old one goes, so the project never stands unlocked; the state
    // itself only ever records one.
    release_project_lock(state, error_log_path);
    state._project_lock_path = lock_path;
    state._project_lock_target = canonical;
    state._autosave_project_path = autosave_path_for_project(path);

    if (attempt.stale_removed)
        log_exception(error_log_path, QStringLiteral("project_lock_stale_removed"), lock_path);
    attempt.acquired = true;
    return attempt;
}

void release_project_lock(ProjectState& state, const QString& error_log_path)
{
    if (!state._project_lock_path || state._project_lock_path->isEmpty()) {
        state._project_lock_path.reset();
        state._project_lock_target.reset();
        return;
    }
    const QString lock_path = *state._project_lock_path;
    const QString target = state._project_lock_target.value_or(QString());
    state._project_lock_path.reset();
    state._project_lock_target.reset();

    bool exists = false;
    const QByteArray bytes = read_bytes(lock_path, &exists);
    if (!exists)
        return;
    const Json lock = lock_from_bytes(bytes);
    const bool ours = project_lock_pid(lock) == current_process_id() && lock.contains("path") &&
                      lock["path"].is_string() &&
                      from_utf8(lock["path"].get_ref<const std::string&>()) == target;
    if (!ours)
        return;
    if (!QFile::remove(lock_path) && QFileInfo::exists(lock_path))
        log_exception(error_log_path, QStringLiteral("project_lock_release"), lock_path);
}

} // namespace kelvoran
