#pragma once
// The window side of the budget's stored settings: the default comment and price origin of new
// manual rows and the Planyard export settings, shown in their Budget tab widgets after the state
// was replaced (opening a project, undo and redo), and the widgets' texts taken back into the state
// before a project payload is built, so that text still being typed is saved.

#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/project/undo_snapshot.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QString>

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

class QTableWidget;
class QTableWidgetItem;
class QPoint;
class QObject;
class QEvent;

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
// A typed quantity or price: the parents of the code (when given), then every group and the total
// by prefix, over one read of the table.
void _recompute_after_price_edit(KelvoranQt& win, const QString& code);

// ---- The project budget table (budget_views.cpp) -----------------------------------------------

// Rebuilds the project budget: code clean-up, measurement values and opening links first (each
// failure ignored), then one complete build of the rows in the core, shown in table_budget, with the
// row map, the last rows and the e-mail cache replaced together; the dependent views are marked out
// of date. A failing build replaces nothing: it is logged, the budget is marked out of date, the
// status line says "Budget not refreshed: ...", and the failure reaches the caller.
void refresh_budget_views(KelvoranQt& win);

// The one source of the budget rows for every reader (the sub-tabs, the e-mail tree and bid
// requests, the quote, the workbooks, the viewer file, the Planyard view): the last build's rows
// when nothing they are built from changed since, else a forced rebuild first, in every refresh mode
// and whichever tab is shown. A rebuild that fails leaves the last complete rows (it said why on the
// status line and in the log). During a rebuild the rows being built are not asked for again.
const BudgetSection& current_budget(KelvoranQt& win);
// Whether a reader gets rows of the project as it is now is answered by a count of changes, not by
// the refresh mode: every change of what the budget is built from (take-off, prices, stores, units)
// counts one, and a build records the count it saw. Current: a build happened, no change was
// counted since, and no request for a rebuild was held back.
void note_budget_inputs_changed(KelvoranQt& win);
bool budget_rows_current(const KelvoranQt& win);

// The code-tree rows of a scope, from the take-off and price book as they are now (the earthworks as
// last recalculated), with the row maps filled alongside when given. The project budget and every
// scoped budget (a viewer file's phases and measurements) are built through here.
EvsSummaryBuild _collect_evs_summary_rows(KelvoranQt& win, const BudgetLeafScope& scope,
                                          const EvsSummaryRowMaps& maps = {});

// The table gets one row per view row, every cell a new item in the table's font at 95 percent,
// with its alignment, tooltip, edit right, user data and colours.
void _fill_budget_table(QTableWidget& table, const std::vector<BudgetRowView>& view);

// The rows of one phase: every measurement with a share above 0 counted by its phase quantity times
// its page's multiplier, the code tree built over those measurements and shares, priced from the
// project budget's rows (phase_budget.h) and with empty branches hidden. The numbers of item totals
// and measurements, and the first 50 contributions, are kept for the debug lines.
struct PhaseBudgetContribution
{
    int measurement_id = 0;
    int item_idx = 0;
    double quantity = 0.0;
    double share = 0.0;
    double contribution = 0.0;
};
struct PhaseBudgetBuild
{
    std::vector<BudgetRow> rows;
    // Per row its source items and manual markers, parallel to rows.
    std::vector<std::vector<int>> row_sources;
    int item_totals = 0;
    int measurements = 0;
    std::vector<PhaseBudgetContribution> contributions;
};
// earthwork_shares: earthwork id to its share inside the phase (none counted when empty).
// The phase budget view leaves openings out and hides empty branches; the full workbook's phase
// sheets keep both, as the project's own "EVS" sheet does.
struct PhaseBudgetOptions
{
    bool include_openings = false;
    bool hide_empty_branches = true;
};
PhaseBudgetBuild build_phase_budget_rows(KelvoranQt& win, const std::unordered_map<int, double>& shares,
                                         const std::map<int, double>& earthwork_shares = {},
                                         const PhaseBudgetOptions& options = {});
// The same for several groups of phases over one set of sources, made once: the exports build the
// rows of every phase group together, each group's cents carried from the groups before it.
struct PhaseGroupShares
{
    std::unordered_map<int, double> shares;
    std::map<int, double> earthwork_shares;
};
std::vector<PhaseBudgetBuild> build_phase_group_budget_rows(KelvoranQt& win,
                                                            const std::vector<PhaseGroupShares>& groups,
                                                            const PhaseBudgetOptions& options = {});
// The shares of every phase of the list up to and including this one, in list order; one empty
// entry when the phase is not in the list.
std::vector<PhaseGroupShares> listed_phase_shares(KelvoranQt& win, int phase_id);
// The last of the given phases (listed_phase_shares), its cents carried from those before it in
// the list: the rows of a phase as the Phase budget tab, a quote of the phase and its Planyard
// sheet show them, adding up over the phases to the project's rows.
PhaseBudgetBuild build_listed_phase_budget_rows(KelvoranQt& win, const std::vector<PhaseGroupShares>& listed,
                                                const PhaseBudgetOptions& options = {});

// The text of the current budget sub-tab; empty without sub-tabs.
QString _active_budget_subtab_text(KelvoranQt& win);
// Sets the out-of-date marks of the phase budget and both sub-component budgets.
void _mark_budget_dependent_views_dirty(KelvoranQt& win);
// The budget sub-tab shown, when it depends on the project budget, rebuilt: "Phase budget" (forced),
// "Project sublayers", "Phase sublayers" or "Planyard export"; any other does nothing.
void _refresh_active_budget_dependent_view(KelvoranQt& win);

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
// table is being filled), and the first budget edit after a take-off step also pushes the take-off
// step "Budget edits", which the later ones join until the next take-off step; Undo and Redo swap them with a
// snapshot and rebuild the table at once, whatever the mode and the tab shown. Empty histories do nothing.
void _push_budget_undo(KelvoranQt& win);
// Only the take-off step "Budget edits" (opened by the first budget edit after a take-off step),
// for the budget settings that have no budget undo of their own, such as the Planyard view's.
void _join_budget_edits_step(KelvoranQt& win);
void _budget_restore(KelvoranQt& win, const BudgetUndoSnapshot& snapshot);
void _budget_undo(KelvoranQt& win);
void _budget_redo(KelvoranQt& win);

// ---- Cell editing (budget_cell_edit.cpp) --------------------------------------------------------

// While MORVALEN_DEBUG is "1": the line appended, UTF-8, to budget_debug.log in the current
// folder; a failed write is ignored.
void _append_budget_debug_line(const QString& line);
// The table's cellChanged: the cell handed to _on_budget_changed; a missing cell does nothing.
void _on_budget_cell_changed(KelvoranQt& win, int row, int column);
// One typed cell: ignored while the table is filled; a row past the row map asks for a rebuild.
// Quantities and unit prices of the row (item override, manual row, the code's typed unit prices)
// are stored and summed up the table in place; code, description, unit, comment and price origin
// go to the row's override or manual row, after one budget undo snapshot, and most ask for a
// rebuild. With MORVALEN_DEBUG=1 each edit appends a line to budget_debug.log.
void _on_budget_changed(KelvoranQt& win, QTableWidgetItem* item);
// A formula typed into a local manual row's quantity: evaluated over the table's texts, stored
// with its error text (and its value when one results), and remembered as the formula target.
void _apply_budget_quantity_formula(KelvoranQt& win, int table_row, int manual_index, const QString& formula);
// The steps that end every edit: dependent views marked out of date, the one shown refreshed, an
// autosave requested; each failure ignored.
void _budget_after_edit(KelvoranQt& win);

// ---- Manual rows (budget_manual_rows.cpp) -------------------------------------------------------

// A cell's text, empty for a missing cell; the trimmed codes of the first rows; the active
// standard's code lookup (empty without one).
QString _budget_table_text(const QTableWidget& table, int row, int column);
QStringList _budget_table_codes(const QTableWidget& table, int rows);
const CodeMap& _budget_code_lookup(KelvoranQt& win);

// Whether adds and deletes patch the shown table instead of asking for a rebuild: refresh mode
// "manual" (the stored mode when the window cannot answer).
bool _manual_budget_fast_mode(KelvoranQt& win);
// The auto texts of new rows: the toolbar fields' trimmed texts, kept in the state as they are read.
QString _budget_auto_comment_text(KelvoranQt& win);
QString _budget_auto_price_origin_text(KelvoranQt& win);
// "Insert manual row here": the code picked (preset to the base row's group) numbered as the next
// child of its group, the description asked ("Manual row" / "Description:"), one budget undo
// snapshot, the row appended; patched into the table in mode "manual", else the refresh gate is
// asked with the manual flag. Cancelling either question changes nothing.
void _add_manual_budget_row_after(KelvoranQt& win, int row);
// "Add manual row": after the current row, or an empty row when the table has none.
void _action_add_manual_budget_row(KelvoranQt& win);
// "Delete manual row": only a manual row that the table row still shows; one budget undo snapshot.
void _delete_manual_budget_row(KelvoranQt& win, int row);
// The patches of mode "manual"; false when the caller must ask for a refresh instead.
bool _append_manual_budget_row_fast(KelvoranQt& win, int manual_idx, int after_row);
bool _delete_manual_budget_row_fast(KelvoranQt& win, int table_row, int manual_idx);
bool _manual_budget_row_matches_table(KelvoranQt& win, int table_row, int manual_idx);
void _insert_budget_row_fast(KelvoranQt& win, const BudgetRow& display_row, int insert_row,
                             std::optional<int> marker, bool is_manual);
void _ensure_budget_parent_row_fast(KelvoranQt& win, const QString& child_code);
int _budget_fast_insert_row_for_code(KelvoranQt& win, const QString& code);
bool _budget_table_has_code(KelvoranQt& win, const QString& code);

// ---- Table actions (budget_table_actions.cpp) ---------------------------------------------------

// Double-click: the code column opens the code picker (a short numeric code completed to the next
// free full code) and stores the code by row kind; the gross/net note opens a linked procurement
// package. Failures are logged under "_on_budget_double_clicked".
void _on_budget_double_clicked(KelvoranQt& win, int row, int column);
// Single click: extends the quantity formula being built, opens a manual row's stored formula, or
// arms the in-place code editor (1,500 ms).
void _on_budget_cell_clicked_single(KelvoranQt& win, int row, int column);
void _start_budget_code_edit(KelvoranQt& win);
void _on_budget_header_context_menu(KelvoranQt& win, const QPoint& position);
void _on_budget_row_context_menu(KelvoranQt& win, const QPoint& position);
// "Add unit price…": material and labour rules prefilled from the row, the "Unit Prices" tab shown.
void _add_unit_price_from_budget_row(KelvoranQt& win, int row);
// "Mark on plan": the local manual row becomes a Count item with the row's fixed quantity and
// prices, in one take-off step; both budget histories are emptied.
void _mark_manual_budget_row_on_plan(KelvoranQt& win, int row);
void _on_project_sublayer_context_menu(KelvoranQt& win, const QPoint& position);
void _on_phase_sublayer_context_menu(KelvoranQt& win, const QPoint& position);
void _add_price_from_sublayer_row(KelvoranQt& win, QTableWidget& table, int row);
// "Open in new tab" / "Back to tab": the current main tab in a window of its own and back.
void _toggle_budget_window(KelvoranQt& win);
void _reattach_tab(KelvoranQt& win);
// The window's event filter for the budget: a double-click on a code cell goes to the code picker
// instead of the in-place editor (consumed), and the floating window's close re-attaches its page.
bool filter_budget_event(KelvoranQt& win, QObject* watched, QEvent* event);

// The table's cell, click, double-click and menu signals, the in-place edit timer and the
// sub-component budgets' menus.
void connect_table_actions(KelvoranQt& win);

// Connects the mode button, "Refresh budget", File > "Refresh Budget", the budget search and the
// budget's Undo and Redo with their keys on the table.
void connect_controls(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
