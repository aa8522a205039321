#pragma once
// Widget tests wait for what happens later (a timer's write, a worker's result, a deferred refresh)
// until it has happened, never for a fixed time: on a loaded machine, and in the sanitizer build,
// anything may take many times longer than on a quiet one. The deadline only bounds how long a
// failing test hangs, so it is generous.

namespace kelvoran::testing {

inline constexpr int kEventDeadlineMs = 30000;

} // namespace kelvoran::testing
