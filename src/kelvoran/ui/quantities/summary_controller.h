#pragma once
// The end of a summary refresh: what runs once the stored measurement values are current. It
// refills the active item's sub-component table, schedules the budget refresh and requests an
// autosave, which also marks the project as changed, so an undone step or a scale change reaches
// the autosave file and the close flow.

namespace kelvoran::ui {

class KelvoranQt;

namespace summary_controller {

// The closing steps in order; a failing budget schedule is printed and the steps go on, any other
// failure is logged under "refresh_summaries" and ends them.
void refresh_summaries(KelvoranQt& win) noexcept;

// Restarts the budget timer with the delay when the budget refreshes automatically and its tab is
// shown; otherwise marks the budget out of date and shows it on its button.
void _schedule_budget_refresh(KelvoranQt& win, int delay_ms = 5000);

// Rebuilds the project budget table and then refills the price book tab; no gate of its own (the
// window's _refresh_budget_views is the gate).
void refresh_budget_views(KelvoranQt& win);

// After sub-component edits: the active item's sub-component table, then the budget rebuilt at
// once whatever the mode and the tab shown (unless a rebuild runs; a failure is logged), then an
// autosave unless a summary refresh runs.
void force_sublayer_recalc(KelvoranQt& win);

} // namespace summary_controller

} // namespace kelvoran::ui
