#pragma once
// The class rules of sub-components (items/subcomponent_classes.h) applied to the window's items,
// with new codes numbered by the window's counters under the active standard.

#include "kelvoran/base/json_io.h"

#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace sublayer_classes {

// Fills missing classes (and, with numbering, codes) in rows meant for the item at item_index;
// whether anything changed. An index outside the list gives rows no item class to fall back on.
bool _assign_evs_to_subcomponents(KelvoranQt& win, int item_index, std::vector<Json>& rows,
                                  bool numbering = true);
// The same on the item's own sub-components.
bool assign_item_subcomponent_classes(KelvoranQt& win, int item_index, bool numbering = true);
// The item's class from its structural sub-components, with a new item code when it changes.
void _auto_set_item_evs_from_subs(KelvoranQt& win, int item_index);
// A Wall item's thickness from its layers.
void _auto_update_wall_thickness_from_subs(KelvoranQt& win, int item_index);

// Fills the item flows' entries for these operations.
void install_seams(KelvoranQt& win);

} // namespace sublayer_classes

} // namespace kelvoran::ui
