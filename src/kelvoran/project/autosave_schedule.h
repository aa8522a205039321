#pragma once
// When the window's autosave timer fires. Every change restarts the delay, so a burst of changes
// gives one write after the last of them; but steady work, a change every few seconds, would then
// never be written. So the wait is also cut short: the timer never fires later than the longest
// wait after the first change that no autosave holds yet.

#include <cstdint>
#include <optional>

namespace kelvoran {

class AutosaveSchedule
{
public:
    // The timer's delay for a change at now_ms (any clock that never goes back): delay_ms, cut to
    // what is left of longest_ms since the first change still waiting, and never below 0. The
    // first change after clear() starts the longest wait.
    int delay_for_change(std::int64_t now_ms, int delay_ms, int longest_ms);
    // An autosave has taken the project (or the waiting changes were dropped): the next change
    // starts a new longest wait.
    void clear() { first_change_ms_.reset(); }
    std::optional<std::int64_t> first_change_ms() const { return first_change_ms_; }

private:
    std::optional<std::int64_t> first_change_ms_;
};

} // namespace kelvoran
