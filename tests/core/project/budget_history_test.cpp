/*
 * Exercises the budget undo history on bare section objects. The tests push a snapshot of the
 * budget stores before they edit them; an undo or redo step then takes a snapshot from its stack,
 * and restore_budget_stores writes it into the budget. Snapshots hold their stores by pointer, and
 * the tests compare these pointers to check that unchanged stores are shared, even after item
 * indexes are translated.
 */
#include "kelvoran/project/budget_history.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran {
namespace {

struct Stores
{
    BudgetSection budget;
    HistorySection history;

    void typed(int item, double price)
    {
        budget._budget_overrides.edit()[item] = Json{{"material_unit", price}};
    }
    // Returns -1.0 both for a missing entry and for an entry without a material_unit, so -1.0 must
    // not be used as a test price.
    double price(int item) const
    {
        const auto it = budget._budget_overrides.find(item);
        return it == budget._budget_overrides.end() ? -1.0 : it->second.value("material_unit", -1.0);
    }
};

TEST(BudgetHistory, UndoAndRedoWalkTheEditsBothWays)
{
    Stores s;
    s.budget._manual_budget_rows = JsonList{Json{{"name", "Fence"}}};
    for (int i = 1; i <= 3; ++i) {
        // The push has to come before the edit: the three snapshots then hold no price, 10 and 20,
        // while 30 is only in the live budget.
        push_budget_undo(s.history, s.budget);
        s.typed(0, i * 10.0);
    }
    ASSERT_EQ(s.history._budget_undo_stack.size(), 3u);
    // One step is a take followed by a restore. With nothing left to take, the budget is not
    // touched and the result is false.
    const auto undo = [&s] {
        const auto snapshot = take_budget_undo(s.history, s.budget);
        if (snapshot)
            restore_budget_stores(s.budget, *snapshot);
        return snapshot.has_value();
    };
    const auto redo = [&s] {
        const auto snapshot = take_budget_redo(s.history, s.budget);
        if (snapshot)
            restore_budget_stores(s.budget, *snapshot);
        return snapshot.has_value();
    };
    ASSERT_TRUE(undo());
    EXPECT_EQ(s.price(0), 20.0);
    ASSERT_TRUE(undo());
    ASSERT_TRUE(undo());
    EXPECT_EQ(s.price(0), -1.0) << "before the first edit there was no override";
    EXPECT_FALSE(undo());
    EXPECT_EQ(s.budget._manual_budget_rows.size(), 1u) << "a store no edit changed comes back unchanged";
    // From the state without a price, two redo steps give 10 and then 20. The step to 30 is left
    // open so that the next edit has something to discard.
    ASSERT_TRUE(redo());
    ASSERT_TRUE(redo());
    EXPECT_EQ(s.price(0), 20.0);

    // A new edit after an undo: nothing left to redo.
    push_budget_undo(s.history, s.budget);
    s.typed(0, 99.0);
    EXPECT_FALSE(redo());
    EXPECT_EQ(s.price(0), 99.0);
    ASSERT_TRUE(undo());
    EXPECT_EQ(s.price(0), 20.0);
}

TEST(BudgetHistory, ThirtyStepsAtMostAndUnchangedStoresShared)
{
    Stores s;
    for (int i = 0; i < 200; ++i)
        s.budget._manual_budget_rows.edit().push_back(Json{{"name", "Row"}, {"quantity", i}});
    // Push i saves the price i - 1, and the first push saves none. The 31st push goes over the
    // limit of 30 and drops that first snapshot, so the oldest one left holds 1.
    for (int i = 1; i <= 31; ++i) {
        push_budget_undo(s.history, s.budget);
        s.typed(0, i);
    }
    ASSERT_EQ(s.history._budget_undo_stack.size(), BUDGET_UNDO_LIMIT);
    // The 200 manual rows were copied once, not thirty times.
    const auto& undo = s.history._budget_undo_stack;
    for (const BudgetUndoSnapshot& snapshot : undo)
        EXPECT_EQ(snapshot.manual_rows.get(), undo.front().manual_rows.get());
    EXPECT_NE(undo[0].budget_overrides.get(), undo[1].budget_overrides.get());
    int steps = 0;
    while (const auto snapshot = take_budget_undo(s.history, s.budget)) {
        restore_budget_stores(s.budget, *snapshot);
        ++steps;
    }
    EXPECT_EQ(steps, 30);
    EXPECT_EQ(s.price(0), 1.0) << "the oldest of 31 snapshots is gone";
    // Each undo step takes one entry off one stack and leaves one on the other, so the sum stays
    // 30.
    EXPECT_EQ(s.history._budget_redo_stack.size() + s.history._budget_undo_stack.size(), 30u);
    // A snapshot without a store restores it empty.
    restore_budget_stores(s.budget, BudgetUndoSnapshot{});
    EXPECT_TRUE(s.budget._manual_budget_rows.empty());
    EXPECT_TRUE(s.budget._budget_overrides.empty());
}

TEST(BudgetHistory, SnapshotsFollowTheirItemsWhenItemsMove)
{
    Stores s;
    s.typed(0, 10.0);
    s.typed(2, 30.0);
    // Two pushes with no edit between them hold the same override store, which the translation
    // below must not split.
    push_budget_undo(s.history, s.budget);
    push_budget_undo(s.history, s.budget);
    ASSERT_EQ(s.history._budget_undo_stack[0].budget_overrides.get(),
              s.history._budget_undo_stack[1].budget_overrides.get());
    // Item 1 deleted: item 2 becomes item 1, the others keep their place.
    translate_budget_history_items(s.history, [](int index) -> std::optional<int> {
        // An empty result marks a deleted item. There is no entry for item 1 here, so both entries
        // survive: the price 30 moves from key 2 to key 1, and 10 stays at key 0.
        if (index == 1)
            return std::nullopt;
        return index > 1 ? index - 1 : index;
    });
    const auto& moved = *s.history._budget_undo_stack[0].budget_overrides;
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved.at(1).value("material_unit", 0.0), 30.0);
    EXPECT_EQ(moved.at(0).value("material_unit", 0.0), 10.0);
    EXPECT_EQ(s.history._budget_undo_stack[0].budget_overrides.get(),
              s.history._budget_undo_stack[1].budget_overrides.get())
        << "snapshots that shared the store share its translation";
    // The deleted item's own entry goes with it.
    translate_budget_history_items(s.history, [](int index) -> std::optional<int> {
        return index == 0 ? std::nullopt : std::optional<int>(index);
    });
    EXPECT_EQ(s.history._budget_undo_stack[1].budget_overrides->count(0), 0u);
}

} // namespace
} // namespace kelvoran
