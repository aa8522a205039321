#include "kelvoran/project/budget_history.h"

#include "kelvoran/project/project_state.h"

namespace kelvoran {

namespace {

// The previous snapshot's copy when it holds the same values, else a new copy: an edit changes
// one or two stores, and the others are shared by every snapshot between their changes.
template <class Store>
std::shared_ptr<const Store> share_or_copy(const Store& current, const std::shared_ptr<const Store>& previous)
{
    if (previous && *previous == current)
        return previous;
    return std::make_shared<const Store>(current);
}

template <class Store> void restore(Store& target, const std::shared_ptr<const Store>& saved)
{
    if (saved)
        target = *saved;
    else
        target = Store();
}

} // namespace

BudgetUndoSnapshot _capture_budget_state(const BudgetSection& budget, const BudgetUndoSnapshot* share_with)
{
    const BudgetUndoSnapshot none;
    const BudgetUndoSnapshot& previous = share_with != nullptr ? *share_with : none;
    BudgetUndoSnapshot snapshot;
    snapshot.budget_overrides = share_or_copy(budget._budget_overrides, previous.budget_overrides);
    snapshot.budget_unmapped_overrides =
        share_or_copy(budget._budget_unmapped_overrides, previous.budget_unmapped_overrides);
    snapshot.manual_rows = share_or_copy(budget._manual_budget_rows, previous.manual_rows);
    snapshot.budget_code_overrides =
        share_or_copy(budget._budget_code_overrides, previous.budget_code_overrides);
    snapshot.budget_manual_values =
        share_or_copy(budget._budget_manual_values, previous.budget_manual_values);
    snapshot.budget_manual_units_by_code =
        share_or_copy(budget._budget_manual_units_by_code, previous.budget_manual_units_by_code);
    return snapshot;
}

void restore_budget_stores(BudgetSection& budget, const BudgetUndoSnapshot& snapshot)
{
    restore(budget._budget_overrides, snapshot.budget_overrides);
    restore(budget._budget_unmapped_overrides, snapshot.budget_unmapped_overrides);
    restore(budget._manual_budget_rows, snapshot.manual_rows);
    restore(budget._budget_code_overrides, snapshot.budget_code_overrides);
    restore(budget._budget_manual_values, snapshot.budget_manual_values);
    restore(budget._budget_manual_units_by_code, snapshot.budget_manual_units_by_code);
}

void push_budget_undo(HistorySection& history, const BudgetSection& budget)
{
    auto& undo = history._budget_undo_stack;
    undo.push_back(_capture_budget_state(budget, undo.empty() ? nullptr : &undo.back()));
    if (undo.size() > BUDGET_UNDO_LIMIT)
        undo.erase(undo.begin(), undo.begin() + static_cast<std::ptrdiff_t>(undo.size() - BUDGET_UNDO_LIMIT));
    history._budget_redo_stack.clear();
}

namespace {

std::optional<BudgetUndoSnapshot> take(std::vector<BudgetUndoSnapshot>& from,
                                       std::vector<BudgetUndoSnapshot>& to, const BudgetSection& budget)
{
    if (from.empty())
        return std::nullopt;
    BudgetUndoSnapshot taken = std::move(from.back());
    from.pop_back();
    to.push_back(_capture_budget_state(budget, &taken));
    return taken;
}

} // namespace

void translate_budget_history_items(HistorySection& history,
                                    const std::function<std::optional<int>(int old_index)>& new_index)
{
    using Overrides = std::map<int, Json>;
    std::map<const Overrides*, std::shared_ptr<const Overrides>> done;
    const auto translate = [&](BudgetUndoSnapshot& snapshot) {
        if (!snapshot.budget_overrides || snapshot.budget_overrides->empty())
            return;
        auto& moved = done[snapshot.budget_overrides.get()];
        if (!moved) {
            auto next = std::make_shared<Overrides>();
            for (const auto& [index, entry] : *snapshot.budget_overrides) {
                if (const std::optional<int> to = new_index(index))
                    next->emplace(*to, entry);
            }
            moved = std::move(next);
        }
        snapshot.budget_overrides = moved;
    };
    for (BudgetUndoSnapshot& snapshot : history._budget_undo_stack)
        translate(snapshot);
    for (BudgetUndoSnapshot& snapshot : history._budget_redo_stack)
        translate(snapshot);
}

std::optional<BudgetUndoSnapshot> take_budget_undo(HistorySection& history, const BudgetSection& budget)
{
    return take(history._budget_undo_stack, history._budget_redo_stack, budget);
}

std::optional<BudgetUndoSnapshot> take_budget_redo(HistorySection& history, const BudgetSection& budget)
{
    return take(history._budget_redo_stack, history._budget_undo_stack, budget);
}

} // namespace kelvoran
