#pragma once
// Phases on the plan: the "Phase" button and its menu, the phase graphics of the current page and
// their vertex handles, the hit tests, drawing a phase (one, or a batch of apartments) in mode
// `phase`, vertex editing in mode `phase_edit`, and the window's entries to the phase shares. The
// phase records and their state live in the project state and the core's PhaseController; the
// outline clip and the shares are the core's (phase_outline.h, phase_ratios.h, phase_summary.h).
//
// Every phase edit announces Change::PhasesChanged, to which the phase budget subscribes.

#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/phases/phase_summary.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
class QMouseEvent;
class QPushButton;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace phase_controller {

// The five colours a new phase takes one of.
const std::vector<Rgb>& phase_colors();

// Turns the stand-in "Phase" button into the menu button and keeps it as win.btn_phase_menu.
QPushButton* create_phase_menu_button(KelvoranQt& win);
void connect_controls(KelvoranQt& win);
void register_tool_handlers(ToolHandlers& table);
// The plan's press and move while an outline is drawn point by point (a phase, a reference target):
// a left click adds a point with its marker, the press of a double-click adds nothing, and the
// preview follows the pointer.
bool outline_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point);
bool outline_move(KelvoranQt& win, QMouseEvent* event, const QPointF& point);
// Change notices: every page shown, snapshot restored or project replaced redraws the phases.
void on_change(KelvoranQt& win, Change changes);
// The phase budget follows a phase edit after 500 ms.
void on_phases_change(KelvoranQt& win, Change changes);

// Geometry is always there (GEOS is linked).
bool _ensure_geometry_ready(KelvoranQt& win);
Rgb random_phase_color(KelvoranQt& win);

// ---- Graphics ---------------------------------------------------------------------------------
void draw_all_phases(KelvoranQt& win);
void _draw_phase(KelvoranQt& win, const Phase& phase);
void redraw_phase_graphics(KelvoranQt& win, const Phase& phase, bool refresh_handles = true);
void _remove_phase_graphics(KelvoranQt& win, int phase_id);
void _clear_phase_graphics(KelvoranQt& win);
void _create_phase_handle(KelvoranQt& win, const QPointF& point, int index);
void _clear_phase_edit_handles(KelvoranQt& win);
void _refresh_phase_edit_handles(KelvoranQt& win);
// The fill alpha of an opacity in percent: truncated, held to 0..255 (35 gives 89).
int phase_fill_alpha(int opacity);

// ---- Hit tests --------------------------------------------------------------------------------
std::optional<int> phase_id_from_item(const QGraphicsItem* item);
bool is_phase_graphic(const QGraphicsItem* item);
std::optional<int> phase_id_at_point(KelvoranQt& win, const QPointF& point);

// ---- Drawing phases ---------------------------------------------------------------------------
void action_add_phase(KelvoranQt& win);
void action_add_apartment_phases(KelvoranQt& win);
// (name, opacity) or none on Cancel.
std::optional<std::pair<QString, int>> _prompt_phase_details(KelvoranQt& win, const QString& default_name);
std::optional<std::pair<QStringList, int>> _prompt_apartment_phase_batch(KelvoranQt& win);
// The batch names typed: comma-separated, trimmed, empty parts dropped.
QStringList parse_batch_names(const QString& text);
void _start_next_phase_from_batch(KelvoranQt& win);
// The double-click in mode `phase` with at least three points.
void _finish_phase(KelvoranQt& win);

// ---- Vertex editing ---------------------------------------------------------------------------
void enter_phase_edit_mode(KelvoranQt& win, int phase_id);
void exit_phase_edit_mode(KelvoranQt& win);
void phase_apply_handle_move(KelvoranQt& win, int index, const QPointF& point);
void phase_add_vertex_near(KelvoranQt& win, const QPointF& point);
// A plain click that picked no measurement or earthwork: phase editing of the phase there. True
// when one was found.
bool enter_phase_at(KelvoranQt& win, const QPointF& point);
// Esc in `phase` or `phase_edit`; true when it was one of them.
bool cancel_phase_tool(KelvoranQt& win);

// ---- Shares ------------------------------------------------------------------------------------
PhaseRatios _compute_phase_ratios(KelvoranQt& win);
std::pair<std::vector<PhaseSheetRow>, PhaseRatios> _phase_summary_rows(KelvoranQt& win);
std::vector<PhaseSheetRow> _phase_subcomponent_rows(KelvoranQt& win, const PhaseRatios& ratios);

// ---- Shared steps of the manage dialog ---------------------------------------------------------
void _schedule_phase_budget_refresh(KelvoranQt& win);
void refresh_apartment_phase_list(KelvoranQt& win);
void refresh_interior_summary(KelvoranQt& win, std::optional<int> phase_id);
std::optional<int> _selected_apartment_phase_id(KelvoranQt& win);
Phase* phase_with_id(KelvoranQt& win, int id);

inline constexpr const char* kAddPhaseUndoNote = "Add phase";
inline constexpr const char* kEditPhaseGeometryUndoNote = "Edit phase geometry";
inline constexpr const char* kDrawPhaseStatus = "Phase: draw polygon (double-click to finish).";
inline constexpr int kPhaseBudgetRefreshMs = 500;

} // namespace phase_controller

} // namespace kelvoran::ui
