#pragma once
// "Check finish overlaps" in the window: the chooser of finish layer items, the list of duplicate
// and crossing layers, Show (the case on the plan, in the review focus whose markers and dimming
// the measurement graphics draw) and "Delete shown duplicate" (one undo step each). The search
// itself is the core's (finishes/finish_overlaps.h).

#include "kelvoran/finishes/finish_overlaps.h"

#include <optional>
#include <set>
#include <vector>

QT_BEGIN_NAMESPACE
class QDialog;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace finish_overlap_review {

// Binds the "Check finish overlaps" entries.
void connect_controls(KelvoranQt& win);

// The chooser, the search at the threshold 0.9 and the list.
void action_check_finish_layer_overlaps(KelvoranQt& win);

// The ticked item indices; none when cancelled, nothing is ticked or there is nothing to check.
std::optional<std::set<int>> _choose_finish_layer_overlap_items(KelvoranQt& win);

// The issues among the window's finish layers of those items (all for an empty set).
std::vector<finishes::FinishOverlapIssue> _find_finish_layer_overlap_issues(const KelvoranQt& win,
                                                                            double threshold = 0.9,
                                                                            const std::set<int>& item_indices = {});

// The suspects and the layers they lie on of the running review; both within its focus and empty
// when no review runs.
std::set<int> _finish_overlap_suspect_ids(const KelvoranQt& win);
std::set<int> _finish_overlap_reference_ids(const KelvoranQt& win);

} // namespace finish_overlap_review

} // namespace kelvoran::ui
