#pragma once
// The Phase budget tab's pricing of a late phase on a worker. A phase's cents are carried from
// every phase before it in the list, so showing the last of many phases prices them all; on a large
// take-off that is done over a copy of what the pricing reads while the window keeps answering,
// and the table is filled once it is done. After a short while a box with Cancel appears; Cancel
// leaves the tab showing what it showed before. A request while one runs waits, the latest
// replacing any waiting one; a result of a take-off or project changed meanwhile is dropped. The
// quotes, exports and Planyard sheet of a phase, which cannot wait, price it at once as before.

#include "kelvoran/budget/phase_quantities.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

struct PhaseBudgetBuild;

// Up to this many measurements times the phases up to the one shown, the pricing is short enough
// to run at once on the GUI thread (about 10 ms a phase at 10,000 measurements).
inline std::size_t phase_pricing_on_worker_above = 40000;
// Run on the worker before each pricing (tests hold a pricing with it).
inline std::function<void()> phase_pricing_worker_hook;

// The phase, shown, would be priced on a worker.
bool phase_pricing_goes_to_worker(const KelvoranQt& win, int phase_id);
// The phase priced on a worker and shown once done (or queued behind the one that runs).
void start_phase_budget_pricing(KelvoranQt& win, int phase_id);
// The table now shows this phase's figures (or none), filled at once: a pricing that runs or waits
// is dropped.
void phase_budget_shown_at_once(KelvoranQt& win, std::optional<int> phase_id);
// A pricing runs or waits.
bool phase_budget_pricing_running(const KelvoranQt& win);

// The table filled with a phase's rows and the debug lines written; `shares` are the phase's own.
void show_phase_budget_build(KelvoranQt& win, int phase_id, const MeasurementRatios& shares,
                             const PhaseBudgetBuild& build);

} // namespace budget_controller

} // namespace kelvoran::ui
