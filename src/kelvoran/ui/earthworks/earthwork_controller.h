#pragma once
// The window's earthwork operations that keep the quantities current: the full recalculation pass
// behind the earthworks table, "Refresh earthworks", the typical-page multiplier the budget reads,
// and the side form's field ranges.

#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/ui/window/change_notices.h"

namespace kelvoran::ui {

class KelvoranQt;

namespace earthwork_controller {

// Change notices: the earthworks recalculated and listed again, and the page's earthworks drawn.
void on_change(KelvoranQt& win, Change changes);

// The Measure tab's workspace switch: the Earthworks workspace draws its earthworks and fills its
// tables; the measurements' workspace ends the earthwork focus and draws its measurements again.
void on_workspace_changed(KelvoranQt& win, int index);

// Binds "Refresh earthworks", More > "Refresh net volumes" and the depth mode's field range.
void connect_controls(KelvoranQt& win);

// The scale of the earthwork's PDF in scene units per metre; 0 without one.
double scale(const KelvoranQt& win, const EarthworkMeasurement& earthwork);

// The level models shared by the window's one-off calculators (a recalculation, a redraw), built
// again only when a page's marks change.
EarthworkLevelModelStore& level_models(KelvoranQt& win);

// A calculator over the window's list and scales, sharing the window's level models.
EarthworkCalculator calculator(KelvoranQt& win);

// Recalculates one earthwork against the window's list.
void recalculate(KelvoranQt& win, EarthworkMeasurement& earthwork);

// The window's results of the last full pass, reused while their inputs stay the same.
EarthworkPassCache& pass_cache(KelvoranQt& win);

// Every earthwork in list order: older default deduction modes migrated, recalculated, its slope
// backfill row kept in step.
void full_pass(KelvoranQt& win);

// The full pass, then one table row per earthwork (level marks included).
void refresh_table(KelvoranQt& win);

// The table, the tree, the level ranges and the page's graphics filled anew from the list as it
// stands, without recalculating: what the notice of an edit of some earthworks leaves them showing.
void refill_shown(KelvoranQt& win);

// The level-range table: one row per range of levels that holds marks, with the counts of existing
// and planned marks.
void refresh_level_ranges(KelvoranQt& win);

// "Refresh earthworks": the full pass, the table, a summary refresh and an autosave; the status
// line counts the net excavations.
void refresh_net_volumes(KelvoranQt& win);

// The typical-page multiplier of the earthwork's page.
double typical_factor(KelvoranQt& win, const EarthworkMeasurement& earthwork);

// Levels and a bottom level span ±100,000 m, depths and offsets 0 to 100,000 m, in display units.
void apply_field_ranges(KelvoranQt& win);

inline constexpr double kMaxLevelMetres = 100000.0;

} // namespace earthwork_controller

} // namespace kelvoran::ui
