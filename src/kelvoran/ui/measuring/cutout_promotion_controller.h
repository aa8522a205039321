#pragma once
// The window side of cut-outs promoted to linked areas: the record changes are the core's
// (cutout_promotion.h); here the items are re-sorted, the right item is made active, and the plan
// shows the new Area twins selected.

#include "kelvoran/base/json_io.h"

#include <optional>
#include <set>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace cutout_promotion_controller {

// Fills the item flows' entry of the promotion.
void register_seams(KelvoranQt& win);

// The linked Area item's index after the re-sort, or none for an invalid or non-Cut-out item.
std::optional<int> _promote_cutout_to_area(KelvoranQt& win, int cutout_item_index,
                                           const std::vector<Json>& rows);
std::optional<int> _linked_area_item_for_cutout(KelvoranQt& win, int cutout_item_index);
// Twins for the Cut-out item's cut-outs (only the given ids when given); the Area item's index after
// the re-sort. With activate_area the Area item becomes active, else the Cut-out item stays the
// cut-out tool's item.
std::optional<int>
_create_area_measurements_for_cutouts(KelvoranQt& win, int cutout_item_index, int area_item_index,
                                      const std::optional<std::set<int>>& cutout_ids = std::nullopt,
                                      bool activate_area = true);
// The twin of a cut-out just finished, when its item has a linked Area item.
std::optional<int> _create_linked_area_for_cutout_measurement(KelvoranQt& win, int measurement_index);

} // namespace cutout_promotion_controller

} // namespace kelvoran::ui
