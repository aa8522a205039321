#pragma once
// The quantity engine in the window: the engine over the window's project, the seams the item and
// measuring flows call (value recompute, wall heights, finish-layer snapshots), the summary refresh
// pass, the page multiplier and floor height of the current page with their buttons and dialogs,
// and "Footprint debug".

#include "kelvoran/quantities/quantity_cache.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/wall_layers.h"
#include "kelvoran/ui/window/change_notices.h"

#include <optional>
#include <set>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace quantity_controller {

// The engine over the window's project and cache, for one call.
QuantityEngine engine(KelvoranQt& win);

// The window's one calculator, which keeps each formula parsed once, and the measurement index with
// a summary pass's caches (quantity_window_state.h): what other subsystems reach of them.
QuantityCalculator& quantity_calculator(KelvoranQt& win);
const QuantityCalculator& quantity_calculator(const KelvoranQt& win);
QuantityCache& quantity_cache(KelvoranQt& win);
const QuantityCache& quantity_cache(const KelvoranQt& win);

// Binds the two page buttons and the "Footprint debug" entries, and fills the seams of the item
// and measuring flows.
void connect_controls(KelvoranQt& win);

// Change notices: measurements or items changed, or the project was replaced, so the index is
// rebuilt at its next use; the page buttons follow the page, the units and restored snapshots.
void on_change(KelvoranQt& win, Change changes);

// Steps 4 to 6 of a summary refresh pass (the window sets and clears the re-entry flag): the pass
// caches, the value recompute and the summary controller's closing steps. The caches are removed
// however the pass ends.
void run_summary_pass(KelvoranQt& win);

// Every stored value from its geometry; skipped inside a pass that does it itself.
void _recompute_measurements_values(KelvoranQt& win);
// The height of a wall measurement (0 for an index or item that does not exist).
double _effective_wall_measurement_height_m(KelvoranQt& win, int measurement_index);
// The bulk refresh of finish-layer snapshots (on the PDF and page when given); with redraw each
// refreshed layer is drawn again. The number refreshed.
int _refresh_finish_layer_snapshots(KelvoranQt& win, const std::optional<std::vector<int>>& source_ids,
                                    const std::optional<QString>& pdf_key = std::nullopt,
                                    std::optional<int> page_index = std::nullopt, bool redraw = false);

double _page_typical_factor(KelvoranQt& win, const QString& pdf_key, int page_index);
double _floor_height_for_page(KelvoranQt& win, const QString& pdf_key, int page_index);
ItemTotals _aggregate_totals_by_item(KelvoranQt& win);

void _update_typical_button_state(KelvoranQt& win);
void _update_floor_height_button_state(KelvoranQt& win);
void action_set_page_typical_factor(KelvoranQt& win);
void action_set_page_floor_height(KelvoranQt& win);

// The text "Footprint debug" shows for the active item (or the information it gives instead).
QString footprint_debug_text(KelvoranQt& win);
void action_show_footprint_debug(KelvoranQt& win);

} // namespace quantity_controller

} // namespace kelvoran::ui
