#pragma once
// One build of the project budget over parts that need not be the window's: the window builds over
// its own state on the GUI thread, and the automatic refresh builds over a copy of it on a worker.
// Both go through build_budget_over, so the two can never price differently. Only the budget's own
// window files include this.

#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/budget/phase_budget.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/ui/budget/budget_controller.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvoran {

struct ProjectState;
struct PriceBook;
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

// The earthworks' volumes worked out anew from their marks, as a build prices them.
void recalculate_earthworks(ProjectState& state);

// What a build reads, copied from the window on the GUI thread for work on another thread: nothing
// in it is shared with anything the GUI thread may change meanwhile. With the last build's rows it
// also holds what the phases are priced from.
struct BudgetBuildSnapshot
{
    std::unique_ptr<ProjectState> state;
    CodeSystemState codes;
    // The window's rule lists, shared with the other workers while they stay the same.
    std::shared_ptr<const PriceBook> rules;
    std::optional<Json> overlay;
    QString active_book_name;
    std::uint64_t inputs_generation = 0;
    std::uint64_t project_generation = 0;
};
std::shared_ptr<BudgetBuildSnapshot> take_budget_build_snapshot(KelvoranQt& win, bool with_built_rows);
// Something the snapshot was taken from changed since: the budget's inputs or the project.
bool budget_snapshot_overtaken(KelvoranQt& win, const BudgetBuildSnapshot& snapshot);
// run(parts, books) over the snapshot's copy, with price books and a quantity cache of its own.
void over_budget_snapshot(const BudgetBuildSnapshot& snapshot,
                          const std::function<void(const BudgetBuildParts&, const BudgetPriceBooks&)>& run);

// What the phases of the list up to one of them carry on: per phase the shares it was priced over
// and the carry after it. Shared, never changed once made, so a worker can read what the window
// keeps while the window replaces it.
struct PhaseCarryStep
{
    PhaseGroupShares shares;
    PhaseCentCarry carry;
};
using PhaseCarrySteps = std::vector<std::shared_ptr<const PhaseCarryStep>>;
struct ListedPhasePricing
{
    PhaseBudgetBuild build;
    // The steps known before (as far as their shares still match) and those priced now, one per
    // listed phase.
    PhaseCarrySteps steps;
};
// The last of the listed phases priced, its cents carried from the phases before it; the carries of
// `known` are taken over while their shares are those listed, and only the phases after them are
// priced. None once `cancel` is set (looked at between phases).
std::optional<ListedPhasePricing>
price_listed_phases_over(const BudgetBuildParts& parts, const BudgetPriceBooks& books,
                         const std::vector<PhaseGroupShares>& listed, const PhaseBudgetOptions& options,
                         PhaseCarrySteps known, const std::atomic<bool>* cancel = nullptr);
// The carries the window keeps for the budget now current (none while it is out of date), and the
// steps of a pricing kept in their place.
PhaseCarrySteps known_phase_carries(KelvoranQt& win, const PhaseBudgetOptions& options);
void keep_phase_carries(KelvoranQt& win, const PhaseBudgetOptions& options, PhaseCarrySteps steps);
// listed_phase_shares over a project state.
std::vector<PhaseGroupShares> listed_phase_shares_of(const ProjectState& state, int phase_id);

} // namespace budget_controller

} // namespace kelvoran::ui
