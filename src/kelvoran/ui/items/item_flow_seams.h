#pragma once
// The entries through which the item flows reach operations of other subsystems: each one named
// after its operation, empty and so inert until its owner fills it.
// This is the item flows' seam to the rest of the window, apart from their own window-side state
// (item_window_state.h), so that the subsystems that fill or call an entry see only this.

#include "kelvoran/base/json_io.h"

#include <functional>
#include <optional>
#include <vector>

namespace kelvoran::ui {

class ItemSetupDialog;
class KelvoranQt;

struct ItemFlowSeams
{
    // Quantity engine: recompute every stored measurement value.
    std::function<void(KelvoranQt&)> _recompute_measurements_values;
    // Sub-component table and budget now.
    std::function<void(KelvoranQt&)> _force_sublayer_recalc;
    std::function<void(KelvoranQt&, bool force)> _refresh_phase_budget_view;
    // Finish layers: refresh the snapshots of those whose source is one of the walls (all of them
    // when none is given); the number refreshed.
    std::function<int(KelvoranQt&, const std::optional<std::vector<int>>& source_ids)>
        _refresh_finish_layer_snapshots;
    // Sub-components from the price book and templates: the main-item rows resolved.
    std::function<std::vector<Json>(KelvoranQt&, const std::vector<Json>& rows)> _resolve_main_item_sublayers;
    // Cut-outs promoted to linked areas.
    std::function<void(KelvoranQt&, int item_index, const std::vector<Json>& rows)> _promote_cutout_to_area;
    // Sub-component class inference.
    std::function<void(KelvoranQt&, int item_index, bool assign_codes)> _assign_evs_to_subcomponents;
    std::function<void(KelvoranQt&, int item_index)> _auto_set_item_evs_from_subs;
    // Measurement graphics of the current page.
    std::function<void(KelvoranQt&)> _rebuild_measurement_graphics;
    // Redraw one measurement of the current page after it was finished or changed; a measurement
    // of another page draws nothing.
    std::function<void(KelvoranQt&, int measurement_index)> _redraw_single_measurement;
    // Earthworks: end the earthwork edit, template and focus.
    std::function<void(KelvoranQt&)> _clear_earthwork_active_focus;
    // The engine's height of a wall measurement; without it an item's own height stands in.
    std::function<double(KelvoranQt&, int measurement_index)> _effective_wall_measurement_height_m;
    // The pitch tool: starts measuring a pitch on the plan and later calls exactly one of the two.
    // False when it could not start.
    std::function<bool(KelvoranQt&, std::function<void(double degrees)> done, std::function<void()> cancel)>
        start_pitch_measurement;
    // Openings: the opening form run modally with its input; its result, or none when cancelled.
    std::function<std::optional<Json>(KelvoranQt&, const Json& input)> run_opening_dialog;
    // Openings: places an opening of the form's data at the scene point, making its item active.
    std::function<void(KelvoranQt&, double x, double y, const Json& data)> _add_opening;
    // Openings: an opening item's sub-component rows from the form's result, merged with the
    // item's rows; empty when the result has no layer rows.
    std::function<std::vector<Json>(KelvoranQt&, const Json& result, const std::vector<Json>& current_rows)>
        build_opening_subcomponents;
    // Templates: a chosen template loaded into an open item form ("Pick template").
    std::function<void(KelvoranQt&, ItemSetupDialog&)> pick_template_for_item_dialog;
};

// The window's entries.
ItemFlowSeams& item_flow_seams(KelvoranQt& win);

} // namespace kelvoran::ui
