#pragma once
// The Phase budget tab's pricing of a late phase on a worker. A phase's cents are carried from
// every phase before it in the list, so showing the last of many phases prices them all; on a large
// take-off that is done over a copy of what the pricing reads while the window keeps answering,
// and the table is filled once it is done. After a short while a box with Cancel appears; Cancel
// leaves the tab showing what it showed before. A request while one runs waits, the latest
// replacing any waiting one; a result of a take-off or project changed meanwhile is dropped. The
// quotes, exports and Planyard sheet of a phase, which cannot wait, price it at once as before.
// Shown while the project budget is out of date, the tab first waits for its build on a worker.

#include "kelvoran/budget/phase_quantities.h"

#include <cstddef>
#include <functional>
#include <optional>

class QString;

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
// A pricing runs or waits, or the tab waits for a build of the project budget.
bool phase_budget_pricing_running(const KelvoranQt& win);
// With the project budget out of date, a build is asked for on a worker (one for however many
// choices come meanwhile), the table waits disabled and, after a short while, a box with Cancel
// shows; once the build has landed the tab is refreshed. True while it waits; false, and any wait
// over, when the budget is current.
bool phase_budget_waits_for_budget(KelvoranQt& win);
// The text said on the status line once the figures asked for are in the table: at once when
// nothing runs; not at all when the wait is cancelled or its result dropped.
void say_when_phase_budget_shown(KelvoranQt& win, const QString& text);

// The table filled with a phase's rows and the debug lines written; `shares` are the phase's own.
void show_phase_budget_build(KelvoranQt& win, int phase_id, const MeasurementRatios& shares,
                             const PhaseBudgetBuild& build);

} // namespace budget_controller

} // namespace kelvoran::ui
