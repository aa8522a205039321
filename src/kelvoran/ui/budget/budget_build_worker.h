#pragma once
// The automatic budget refresh after an edit (the waiting timer's end): the same rebuild as the
// window's own refresh, held back or marked out of date by the same rules, but built on a worker
// over a copy of what it reads while the window keeps answering. The table and every store change
// together once it is done, unless something it was built from changed meanwhile (then the result
// is dropped). One build at a time: a start while one runs runs once more after it. Readers never
// wait for it: current_budget builds at once when the rows are out of date.

#include <functional>
#include <memory>

namespace kelvoran {
struct PriceBook;
struct ProjectState;
} // namespace kelvoran

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

void start_budget_refresh(KelvoranQt& win);
// Run on the worker before each build (tests hold a build with it).
inline std::function<void()> budget_worker_hook;
// A worker build runs or is waiting to run again, or the readers waiting for one are yet to be told.
bool budget_refresh_running(const KelvoranQt& win);

// For a reader that can wait: then() runs at once when the budget's rows are current, otherwise
// once a build on a worker (whatever the refresh mode and the tab shown) has been applied or
// dropped; then() looks again whether the rows are current (an edit meanwhile, or a failed build,
// leaves them out of date). It runs on the GUI thread, never after the window is gone.
void when_budget_current(KelvoranQt& win, std::function<void()> then);

// What a build reads of the project (the standard, the take-off, the phases, the PDFs' scales and
// page factors, the budget stores and the bid packages), copied, for work on another thread: nothing
// in it is shared with what the GUI thread may change meanwhile.
std::unique_ptr<ProjectState> copy_project_for_worker(const KelvoranQt& win);
// The window's two rule lists, copied for work on another thread; the same copy is handed out
// again while the lists stay as they are, so a book of 50,000 rules is copied once per change.
std::shared_ptr<const PriceBook> price_rules_for_worker(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
