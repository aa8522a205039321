#pragma once
// The window side of the budget's stored settings: the default comment and price origin of new
// manual rows and the Planyard export settings, shown in their Budget tab widgets after the state
// was replaced (opening a project, undo and redo), and the widgets' texts taken back into the state
// before a project payload is built, so that text still being typed is saved.

#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QString>

#include <vector>

class QTableWidget;

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// The comment and price-origin edits show the stored texts, signals blocked.
void show_budget_default_texts(KelvoranQt& win);

// The three percentage boxes, the top-category check box and its code and name edits show the
// stored Planyard settings, signals blocked; a widget that fails is skipped.
void show_planyard_settings(KelvoranQt& win);

// Change notices: a replaced project shows its default texts and Planyard settings; a restored
// snapshot only the Planyard settings (the default texts are not part of a snapshot and keep what
// they show). The edits of the previous project would otherwise be written into this one at the
// next edit. A replaced project also empties the budget table: its rows were the previous project's.
void on_change(KelvoranQt& win, Change changes);

// Shows the autosave switch and the budget refresh mode on the top bar's two buttons.
void update_performance_toggle_buttons(KelvoranQt& win);

// Before a payload is built: the comment and price-origin edits (trimmed), the top-category check
// box, its code edit (trimmed, "1" when empty) and name edit (trimmed) go into the state. A widget
// that is absent is skipped and a failing copy is ignored.
void copy_budget_edits_into_state(KelvoranQt& win) noexcept;

// The price origin of typed prices: the "Auto price origin" field's text, else the "Auto comment"
// field's (both trimmed), copied into the state's members as they are read.
QString _manual_price_origin_text(KelvoranQt& win);

// The re-sums of the budget table in place (budget_resums.h), over the table's texts and the
// state's row map; cells are written with the table's signals blocked, so no write reaches the cell
// edit handler, and a cell without an item is skipped.
void _recompute_budget_parents(KelvoranQt& win, const QString& code);
void _recompute_parents_by_prefix(KelvoranQt& win);
void _recompute_budget_total_row(KelvoranQt& win);

// ---- The project budget table (budget_views.cpp) -----------------------------------------------

// Rebuilds the project budget: code clean-up, measurement values and opening links first (each
// failure ignored), then one complete build of the rows in the core, shown in table_budget, with the
// row map, the last rows and the e-mail cache replaced together; the dependent views are marked out
// of date. A failing build replaces nothing: it is logged, the budget is marked out of date, the
// status line says "Budget not refreshed: ...", and the failure reaches the caller.
void refresh_budget_views(KelvoranQt& win);

// The table gets one row per view row, every cell a new item in the table's font at 95 percent,
// with its alignment, tooltip, edit right, user data and colours.
void _fill_budget_table(QTableWidget& table, const std::vector<BudgetRowView>& view);

// The text of the current budget sub-tab; empty without sub-tabs.
QString _active_budget_subtab_text(KelvoranQt& win);
// Sets the out-of-date marks of the phase budget and both sub-component budgets.
void _mark_budget_dependent_views_dirty(KelvoranQt& win);

// "Refresh budget" and File > "Refresh Budget": the waiting timer stopped, a forced rebuild, and
// "Budget refreshed." once it succeeded.
void action_refresh_budget_now(KelvoranQt& win);

// The search of a budget table: the rows holding every word typed and the group rows above them
// shown, the others hidden; a blank text shows every row. Nothing is rebuilt.
QString _table_row_text(const QTableWidget& table, int row);
void _apply_budget_table_search(QTableWidget* table, const QString& text);
void _on_budget_search(KelvoranQt& win, const QString& text);

// The refresh mode: a text naming no mode stores "auto"; "manual" and "off" stop the waiting timer,
// "auto" with the budget out of date schedules a rebuild 250 ms later; the buttons show it, and an
// autosave is requested when asked for.
void set_auto_budget_refresh_mode(KelvoranQt& win, const QString& mode, bool autosave = true);
// "auto" when enabled, "off" when not; no autosave.
void set_auto_budget_refresh_enabled(KelvoranQt& win, bool enabled);
// auto -> manual -> off -> auto, with autosave.
void cycle_auto_budget_refresh_mode(KelvoranQt& win);

// The budget's own undo: an edit pushes the six stores before it changes one (nothing while the
// table is being filled); Undo and Redo swap them with a snapshot and rebuild the table at once,
// whatever the mode and the tab shown. Empty histories do nothing.
void _push_budget_undo(KelvoranQt& win);
void _budget_restore(KelvoranQt& win, const BudgetUndoSnapshot& snapshot);
void _budget_undo(KelvoranQt& win);
void _budget_redo(KelvoranQt& win);

// Connects the mode button, "Refresh budget", File > "Refresh Budget", the budget search and the
// budget's Undo and Redo with their keys on the table.
void connect_controls(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
