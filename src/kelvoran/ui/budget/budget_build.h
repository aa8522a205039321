#pragma once
// One build of the project budget over parts that need not be the window's: the window builds over
// its own state on the GUI thread, and the automatic refresh builds over a copy of it on a worker.
// Both go through build_budget_over, so the two can never price differently. Only the budget's own
// window files include this.

#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_refresh.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kelvoran {
struct CodeSystemState;
struct ProjectState;
struct QuantityCache;
class QuantityCalculator;
} // namespace kelvoran

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// Everything a build reads besides the price books.
struct BudgetBuildParts
{
    const ProjectState& state;
    const CodeSystemState& codes;
    QuantityCache& cache;
    const QuantityCalculator& calculator;
    SubcomponentPriceFn price_for;
};

struct BuiltBudget
{
    BudgetRowSet set;
    BudgetTableView view;
    // The code-tree rows the set was built over.
    std::shared_ptr<const std::vector<BudgetRow>> code_tree_rows;
    // The earthwork fallback notice of the build, to be shown once it is applied.
    std::optional<QString> notice;
};

// Steps 6 to 18: the code-tree rows of the take-off and everything laid over them, built whole, and
// the cells the table shows of them. Reads only its arguments; throws BudgetBuildError (or any
// failure of a step) and then gives nothing.
BuiltBudget build_budget_over(const BudgetBuildParts& parts, const BudgetPriceBooks& books);

// Steps 1 to 3 and the earthworks recalculated, on the window: what a build reads is made good
// first (code clean-up, renumbered manual codes, opening links), each failure ignored.
void prepare_budget_build(KelvoranQt& win);

// A complete build shown and stored: the table filled, the row map, the last rows and the e-mail
// cache replaced together, the build recorded as of the inputs counted at `generation`, and the
// dependent views marked out of date (the one shown rebuilt).
void apply_built_budget(KelvoranQt& win, BuiltBudget built, std::uint64_t generation);

// The count of changes of what the budget is built from, as a build records it.
std::uint64_t budget_inputs_generation(const KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
