#pragma once
// The window's side of the sub-component collections and the phase shares they use: each call
// reads the take-off and the active book as they are now; nothing is kept between calls.

#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/prices/price_collections.h"

#include <optional>
#include <utility>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace subcomponent_costs {

// Phase id to the share of every measurement on its page, for every phase with an outline.
PhaseRatios _compute_phase_ratios(KelvoranQt& win);

std::vector<SubcomponentTotal> _collect_subcomponent_totals(KelvoranQt& win);
std::vector<SubcomponentSummaryEntry> _collect_subcomponent_summary_entries(KelvoranQt& win);
// All phases without a phase id.
std::vector<SubcomponentSummaryEntry>
_collect_phase_subcomponent_summary_entries(KelvoranQt& win, std::optional<int> phase_id);
std::vector<InteriorPackageEntry> _collect_interior_package_entries(KelvoranQt& win,
                                                                    std::optional<int> phase_id);

// (material total, labour total) of sub-component rows priced for an item's measured quantities:
// the comparison of an item's current and alternative sub-components. (0, 0) for an invalid index,
// another item type, or an item without a context.
std::pair<double, double> _compute_subcomponent_costs(KelvoranQt& win, int item_index,
                                                      const std::vector<Json>& rows);

} // namespace subcomponent_costs

} // namespace kelvoran::ui
