#pragma once
// Widget tests wait for what happens later (a timer's write, a worker's result, a deferred refresh)
// until it has happened, never for a fixed time: on a loaded machine, and in the sanitizer build,
// anything may take many times longer than on a quiet one. The deadline only bounds how long a
// failing test hangs, so it is generous.

#include <QTest>

namespace kelvoran::testing {

inline constexpr int kEventDeadlineMs = 30000;

// Runs events until `done` holds or the deadline passes. The caller then asserts what it waited
// for, so a wait that never ends fails the test with the values it saw. (QTest's own QTRY_ macros
// report to QTest's logger, which a Google Test run never reads: a failed one passed silently.)
template <typename Done> void wait_until(Done done)
{
    static_cast<void>(QTest::qWaitFor(done, kEventDeadlineMs));
}

} // namespace kelvoran::testing
