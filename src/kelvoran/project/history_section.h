#pragma once
// The undo and redo histories of the take-off and the budget.
// One section of the project state (project_state.h).

#include "kelvoran/project/undo_snapshot.h"

#include <vector>

namespace kelvoran {

// The undo histories of the take-off and of the budget, in memory only.
struct HistorySection
{
    UndoHistory _undo_stack;
    UndoHistory _redo_stack;
    // The budget's own undo and redo (budget_history.h), oldest first.
    std::vector<BudgetUndoSnapshot> _budget_undo_stack;
    std::vector<BudgetUndoSnapshot> _budget_redo_stack;
    // Set by the take-off step "Budget edits" that the first budget edit after a take-off step
    // pushes; later budget edits belong to it until any other take-off step, undo or redo.
    bool _budget_edits_step_open = false;
};

} // namespace kelvoran
