#pragma once
// What the window keeps for Auto Rooms between runs: the drawings and text of the pages it scanned,
// the last scan's statistics, whether a run is under way, and the seams tests drive (a clock for the
// scan's budgets, a hook the worker calls before it reads the page, the delay before the progress
// box, a count of the pages whose text was read from the PDF).

#include "kelvoran/auto/room_drawings_cache.h"
#include "kelvoran/auto/room_polygons.h"

#include <functional>
#include <optional>

namespace kelvoran::ui {

struct AutoRoomsState
{
    RoomDrawingsCache drawings;
    std::optional<VectorScanStats> last_stats;
    bool running = false;
    // Seconds on a monotonic clock, read by the scan's budgets; the steady clock when empty.
    std::function<double()> clock;
    // Called on the worker before it reads the page (a test holds the worker there).
    std::function<void()> worker_hook;
    int progress_delay_ms = 300;
    // Runs that read the page's text from the PDF rather than from the cache (tests count them).
    int page_text_reads = 0;
};

} // namespace kelvoran::ui
