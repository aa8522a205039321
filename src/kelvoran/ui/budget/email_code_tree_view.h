#pragma once
// The e-mail code tree of the project or of one phase (email_code_tree.h), built anew at each call
// from the take-off as it is now; the e-mail composer fills its summary tree from it.

#include "kelvoran/budget/email_code_tree.h"

#include <optional>

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// Scope 1: one phase (phase_id, else the phase budget's phase, else the first phase); any other
// scope: the project, falling back to the shown, the last and the cached budget rows when the
// take-off gives no rows. Failures of the steps before the tree are ignored.
EmailTreeNode _email_evs_tree(KelvoranQt& win, int scope = 0, std::optional<int> phase_id = std::nullopt);

} // namespace budget_controller

} // namespace kelvoran::ui
