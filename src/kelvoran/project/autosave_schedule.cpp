/*
 * Works out one timer delay from a remembered first-change time.
 */
#include "kelvoran/project/autosave_schedule.h"

#include <algorithm>

namespace kelvoran {

int AutosaveSchedule::delay_for_change(std::int64_t now_ms, int delay_ms, int longest_ms)
{
    if (!first_change_ms_)
        first_change_ms_ = now_ms;
    // With longest_ms 30000, a change 29000 ms after the first leaves 1000.
    const std::int64_t left = *first_change_ms_ + longest_ms - now_ms;
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::max(delay_ms, 0)));
}

} // namespace kelvoran
