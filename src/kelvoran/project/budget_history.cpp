/*
 * Takes, trades and rewrites snapshots of the budget stores by handling shared pointers and change
 * counts. A push captures the live stores before an edit; a take removes a snapshot from one list,
 * captures the live stores onto the other and returns what it removed. Taking leaves the budget
 * itself alone, so the caller has to pass the result to restore_budget_stores. Translating item
 * indices goes through both lists and swaps in new override maps, since a map shared between
 * snapshots is const.
 */
#include "kelvoran/project/budget_history.h"

#include "kelvoran/project/project_state.h"

namespace kelvoran {

namespace {

// The previous snapshot's copy while the store's count has not moved since, else a new copy: an edit
// changes one or two stores, and the others are shared by every snapshot between their changes
// without being compared.
template <class Store>
void share_or_copy(const CountedStore<Store>& current, const std::shared_ptr<const Store>& previous,
                   std::uint64_t previous_generation, std::shared_ptr<const Store>& kept,
                   std::uint64_t& kept_generation)
{
    // Equal counts alone do not prove that there is a store to share, so a null previous store is
    // ruled out first.
    kept = previous && previous_generation == current.generation()
               ? previous
               : std::make_shared<const Store>(current.get());
    kept_generation = current.generation();
}

template <class Store>
void restore(CountedStore<Store>& target, const std::shared_ptr<const Store>& saved, std::uint64_t generation)
{
    // A snapshot without the store holds it empty, as a store never written is.
    if (saved)
        target.restore(*saved, generation);
    else
        target.restore(Store(), 0);
}

} // namespace

BudgetUndoSnapshot _capture_budget_state(const BudgetSection& budget, const BudgetUndoSnapshot* share_with)
{
    // With no snapshot to share with, this one stands in, and its null stores make each call below
    // copy.
    const BudgetUndoSnapshot none;
    const BudgetUndoSnapshot& p = share_with != nullptr ? *share_with : none;
    BudgetUndoSnapshot s;
    share_or_copy(budget._budget_overrides, p.budget_overrides, p.budget_overrides_generation,
                  s.budget_overrides, s.budget_overrides_generation);
    share_or_copy(budget._budget_unmapped_overrides, p.budget_unmapped_overrides,
                  p.budget_unmapped_overrides_generation, s.budget_unmapped_overrides,
                  s.budget_unmapped_overrides_generation);
    share_or_copy(budget._manual_budget_rows, p.manual_rows, p.manual_rows_generation, s.manual_rows,
                  s.manual_rows_generation);
    share_or_copy(budget._budget_code_overrides, p.budget_code_overrides, p.budget_code_overrides_generation,
                  s.budget_code_overrides, s.budget_code_overrides_generation);
    share_or_copy(budget._budget_manual_values, p.budget_manual_values, p.budget_manual_values_generation,
                  s.budget_manual_values, s.budget_manual_values_generation);
    share_or_copy(budget._budget_manual_units_by_code, p.budget_manual_units_by_code,
                  p.budget_manual_units_by_code_generation, s.budget_manual_units_by_code,
                  s.budget_manual_units_by_code_generation);
    return s;
}

void restore_budget_stores(BudgetSection& budget, const BudgetUndoSnapshot& s)
{
    // The count goes back with the values, so a capture made before the next edit can share this
    // store instead of copying it.
    restore(budget._budget_overrides, s.budget_overrides, s.budget_overrides_generation);
    restore(budget._budget_unmapped_overrides, s.budget_unmapped_overrides,
            s.budget_unmapped_overrides_generation);
    restore(budget._manual_budget_rows, s.manual_rows, s.manual_rows_generation);
    restore(budget._budget_code_overrides, s.budget_code_overrides, s.budget_code_overrides_generation);
    restore(budget._budget_manual_values, s.budget_manual_values, s.budget_manual_values_generation);
    restore(budget._budget_manual_units_by_code, s.budget_manual_units_by_code,
            s.budget_manual_units_by_code_generation);
}

void push_budget_undo(HistorySection& history, const BudgetSection& budget)
{
    auto& undo = history._budget_undo_stack;
    // The capture is complete before push_back can reallocate the list, so the pointer to its last
    // snapshot is still valid while it is read.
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
    // Capturing against the snapshot just taken shares what the undone edit left alone: if only
    // the item overrides went from count 7 to 8, that map is copied and the other five stores are
    // shared. One snapshot leaves and one enters, so the two lists together keep their size and no
    // limit is checked here.
    to.push_back(_capture_budget_state(budget, &taken));
    return taken;
}

} // namespace

void translate_budget_history_items(HistorySection& history,
                                    const std::function<std::optional<int>(int old_index)>& new_index)
{
    using Overrides = std::map<int, Json>;
    struct Moved
    {
        std::shared_ptr<const Overrides> overrides;
        std::uint64_t generation = 0;
    };
    // Keyed by the address of the old map, so snapshots in either list that shared it get one
    // translated map and one new count.
    std::map<const Overrides*, Moved> done;
    const auto translate = [&](BudgetUndoSnapshot& snapshot) {
        // There is nothing to move, and the unchanged count lets later captures go on sharing the
        // empty store.
        if (!snapshot.budget_overrides || snapshot.budget_overrides->empty())
            return;
        Moved& moved = done[snapshot.budget_overrides.get()];
        if (!moved.overrides) {
            auto next = std::make_shared<Overrides>();
            // If item 2 is deleted, new_index gives 1 for 1, none for 2 and 2 for 3: the entries
            // 1, 2, 3 become 1 and 2, the latter holding what was under 3.
            for (const auto& [index, entry] : *snapshot.budget_overrides) {
                if (const std::optional<int> to = new_index(index))
                    next->emplace(*to, entry);
            }
            moved.overrides = std::move(next);
            // Other values than the count stood for.
            moved.generation = next_store_generation();
        }
        snapshot.budget_overrides = moved.overrides;
        snapshot.budget_overrides_generation = moved.generation;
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
