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

#else

namespace {

// A process that has ended but whose parent has not collected it yet still answers the null
// signal. Under an init that never collects (some containers) it would hold its project lock for
// ever, so its state letter in /proc decides; where /proc cannot be read it counts as alive.
bool has_ended_unreaped(pid_t pid) noexcept
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return false;
    char buffer[512];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[got] = '\0';
    // The command name in parentheses may hold any character; the state follows its last ')'.
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr || close[1] != ' ')
        return false;
    const char state = close[2];
    return state == 'Z' || state == 'X';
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

#endif

} // namespace kelvoran
