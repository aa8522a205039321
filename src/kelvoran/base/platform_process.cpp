#include "kelvoran/base/platform_process.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Older SDK headers leave the limited query right out unless told to target Vista or later.
#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif
#else
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace kelvoran {

#ifdef _WIN32

ProcessId current_process_id() noexcept
{
    return static_cast<ProcessId>(::GetCurrentProcessId());
}

bool pid_is_running(ProcessId pid) noexcept
{
    if (pid <= 0 || pid > static_cast<ProcessId>(MAXDWORD))
        return false;
    // Limited query access is granted for nearly every process, also those of other users.
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // Only "no such process" proves it gone. A refusal (another user's or a protected process)
        // or any other failure means it may well be alive.
        return ::GetLastError() != ERROR_INVALID_PARAMETER;
    }
    // A process that has ended stays openable while anyone still holds a handle to it; its exit
    // code tells. A process that really ended with code 259 is taken as running, which only keeps
    // a lock that the user can still remove by hand.
    DWORD exit_code = 0;
    const bool alive = ::GetExitCodeProcess(process, &exit_code) == 0 || exit_code == STILL_ACTIVE;
    ::CloseHandle(process);
    return alive;
}

std::optional<std::uint64_t> process_start_time(ProcessId) noexcept
{
    return std::nullopt;
}

#else

namespace {

// The fields of /proc/<pid>/stat after the command name, which sits in parentheses and may hold
// any character, spaces and ')' too: so they start after its last ')'. Empty when unreadable.
std::string stat_fields(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return {};
    char buffer[1024];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[got] = '\0';
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr || close[1] != ' ')
        return {};
    return std::string(close + 2);
}

// A process that has ended but whose parent has not collected it yet still answers the null
// signal. Under an init that never collects (some containers) it would hold its project lock for
// ever, so its state letter in /proc decides; where /proc cannot be read it counts as alive.
bool has_ended_unreaped(pid_t pid) noexcept
{
    try {
        const std::string fields = stat_fields(pid);
        // The state letter is the first field after the name.
        return !fields.empty() && (fields[0] == 'Z' || fields[0] == 'X');
    } catch (...) {
        return false;
    }
}

} // namespace

ProcessId current_process_id() noexcept
{
    return static_cast<ProcessId>(::getpid());
}

bool pid_is_running(ProcessId pid) noexcept
{
    if (pid <= 0 || pid > static_cast<ProcessId>(std::numeric_limits<pid_t>::max()))
        return false;
    // The null signal checks that the process exists without touching it; a permission refusal
    // means it exists but belongs to someone else.
    if (::kill(static_cast<pid_t>(pid), 0) == 0)
        return !has_ended_unreaped(static_cast<pid_t>(pid));
    return errno == EPERM;
}

std::optional<std::uint64_t> process_start_time(ProcessId pid) noexcept
{
    if (pid <= 0 || pid > static_cast<ProcessId>(std::numeric_limits<pid_t>::max()))
        return std::nullopt;
    try {
        // The state is field 3, the start time field 22: 19 fields further on.
        std::istringstream fields(stat_fields(static_cast<pid_t>(pid)));
        std::string field;
        for (int i = 0; i < 19 && fields >> field; ++i) {
        }
        std::uint64_t start = 0;
        if (fields >> start)
            return start;
    } catch (...) {
    }
    return std::nullopt;
}

#endif

} // namespace kelvoran
