#pragma once
// The few questions about processes that the program asks the operating system: its own process id,
// whether another process id still names a live process, and when that process started. Project
// locks rely on the last two to tell a lock left behind by a finished process (even one whose id a
// new process has since been given) from one held by a running window.

#include <cstdint>
#include <optional>

namespace kelvoran {

// Process ids as the lock files store them: wide enough for every platform's ids.
using ProcessId = std::int64_t;

ProcessId current_process_id() noexcept;

// Whether a process with that id exists. Ids of 0 or below, and ids outside the platform's range,
// name no process. When the system cannot tell (the process exists but refuses to be queried, or
// the query itself fails), the answer is "running": a lock must never be taken from a live window
// because it is owned by another user or protected.
bool pid_is_running(ProcessId pid) noexcept;

// When the process with that id started, in the system's own units (on Linux the clock ticks
// since boot, field 22 of /proc/<pid>/stat); none where the system does not tell. With its id it
// names one process: an id handed out again after its process ended comes with another start.
std::optional<std::uint64_t> process_start_time(ProcessId pid) noexcept;

} // namespace kelvoran
