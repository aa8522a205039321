#pragma once
// The few questions about processes that the program asks the operating system: its own process id
// and whether another process id still names a live process. Project locks rely on the second one
// to tell a lock left behind by a finished process from one held by a running window.

#include <cstdint>

namespace kelvoran {

// Process ids as the lock files store them: wide enough for every platform's ids.
using ProcessId = std::int64_t;

ProcessId current_process_id() noexcept;

// Whether a process with that id exists. Ids of 0 or below, and ids outside the platform's range,
// name no process. When the system cannot tell (the process exists but refuses to be queried, or
// the query itself fails), the answer is "running": a lock must never be taken from a live window
// because it is owned by another user or protected.
bool pid_is_running(ProcessId pid) noexcept;

} // namespace kelvoran
