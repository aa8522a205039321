#pragma once
// The e-mail code tree of the project or of one phase (email_code_tree.h). What it is built from is
// taken on the GUI thread (the project's lines from the one up-to-date budget, a phase's from the
// take-off as it is now); the tree itself is built from that copy alone, so it may run on a worker.
// The e-mail composer fills its summary tree from it.

#include "kelvoran/budget/email_code_tree.h"
#include "kelvoran/codes/code_system.h"

#include <memory>
#include <optional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// Scope 1: one phase (phase_id, else the phase budget's phase, else the first phase); any other
// scope: the project, falling back to the shown, the last and the cached budget rows when the
// take-off gives no rows. Failures of the steps before the tree are ignored.
EmailTreeNode _email_evs_tree(KelvoranQt& win, int scope = 0, std::optional<int> phase_id = std::nullopt);

// The rows of a tree and what the active code system knows of their codes, copied or shared: the
// window may change (or a newer budget replace its rows) while a worker builds from it.
struct EmailTreeSource
{
    // The last budget build's code-tree rows (the project), read as tree rows where the tree is built.
    std::shared_ptr<const std::vector<BudgetRow>> budget_rows;
    // Otherwise the rows themselves (a phase, or a fallback of the project's).
    std::vector<EmailTreeRow> rows;
    // Only the active lookups and rule.
    std::shared_ptr<const CodeSystemState> codes;
};
// On the GUI thread: asks current_budget() first (a rebuild when its inputs changed).
EmailTreeSource _email_tree_source(KelvoranQt& win, int scope = 0,
                                   std::optional<int> phase_id = std::nullopt);
// On any thread: reads nothing but the source.
EmailTreeNode build_email_tree(const EmailTreeSource& source);

} // namespace budget_controller

} // namespace kelvoran::ui
