#pragma once
// File > "Export Viewer Project...", "Import Review Notes..." and "Review Notes...": the reduced
// project file for a subcontractor, asked for in the scope dialog and written through the core's
// payload builder, and the notes that come back from the viewer. The window's budget and phase
// shares are lent to the core as plain data (viewer_budget_source).

#include "kelvoran/exports/viewer_file.h"

#include <optional>

namespace kelvoran::ui {

class KelvoranQt;

namespace viewer_controller {

// The window's budget as the viewer file reads it: the budget rebuilt at once (a failure ignored,
// the last rows used), the measurement quantities, the phase shares and a builder of scoped rows.
// With always_rebuild false the budget is rebuilt only when something it is built from changed
// since its last build (a bid request's files, made while the window must keep answering).
ViewerBudgetSource viewer_budget_source(KelvoranQt& win, bool always_rebuild = true);

// The scope dialog "Export viewer project" on a project payload, run through the prompt seam;
// nothing on Cancel. Its lists are named viewer_pdfs, viewer_phases, viewer_items, viewer_sublayers
// and viewer_earthworks, its boxes chk_viewer_prices and chk_viewer_sublayers_only.
std::optional<ViewerExportScope> _select_viewer_export_scope(KelvoranQt& win, const Json& data);

void action_export_viewer_project(KelvoranQt& win);
void action_import_review_notes(KelvoranQt& win);
void action_show_review_notes(KelvoranQt& win);

// The converter the project opener uses for viewer files.
ViewerPayloadConverter viewer_converter();

void connect_controls(KelvoranQt& win);

} // namespace viewer_controller

} // namespace kelvoran::ui
