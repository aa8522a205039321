#pragma once
// The "Planyard export" sub-tab: the last project budget in Planyard's layout (planyard_view.h),
// redrawn when shown, after each build while shown, by "Refresh" and by every settings change; the
// category level typed into column 0 stored under the row's key.

#include "kelvoran/budget/planyard_view.h"
#include "kelvoran/ui/window/change_notices.h"

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// Redraws table_planyard_budget from _last_budget_evs_rows (a forced budget build first when the
// budget has no rows yet); nothing without the table.
void _refresh_planyard_budget_view(KelvoranQt& win);
// Column 0 of a budget row: the typed level stored (unshifted with the top row on), an autosave
// requested; the view is not redrawn.
void _on_planyard_budget_cell_changed(KelvoranQt& win, int row, int column);
// The three spin boxes into the percentage members, a redraw, an autosave.
void _on_planyard_percent_changed(KelvoranQt& win);
// The check box and the two fields into the root members, a redraw, an autosave.
void _on_planyard_root_changed(KelvoranQt& win);

// The widgets' values, else the stored members; none below 0, an empty root code as "1".
PlanyardPercents _planyard_percent_values(KelvoranQt& win);
PlanyardRoot _planyard_root_settings(KelvoranQt& win);

void connect_planyard_controls(KelvoranQt& win);

// A replaced project empties the table: its rows were the previous project's.
void on_planyard_change(KelvoranQt& win, Change changes);

} // namespace budget_controller

} // namespace kelvoran::ui
