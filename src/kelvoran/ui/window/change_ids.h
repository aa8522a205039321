#pragma once
// The earthworks' notice of an edit of some of them: the same announce of Change::EarthworksChanged
// through the one list of subscribers, carrying the ids of the earthworks the edit added, changed or
// removed, so that the earthworks' window parts put right those rows and graphics alone. Every other
// notice (an undo, another project, a new scale) carries none and refreshes everything.

#include "kelvoran/ui/window/change_notices.h"

#include <set>

namespace kelvoran::ui {

// Announces Change::EarthworksChanged for an edit that added, changed or removed the earthworks with
// these ids and no others; what the edit's recalculation moves besides (a net excavation that deducts
// a moved one) the earthworks' parts find themselves.
void announce_earthworks(KelvoranQt& win, const std::set<int>& ids);

// The ids that the notice being delivered to the window carries; null when every earthwork counts
// as changed.
const std::set<int>* changed_earthwork_ids(const KelvoranQt& win);

} // namespace kelvoran::ui
