#pragma once
// The budget's own undo: snapshots of the six stores a budget edit changes (item, unmapped and code
// overrides, manual rows, price data by key and unit prices by code), thirty at most, kept apart
// from the take-off undo. A snapshot shares every store that did not change since the one before it,
// so a push copies only what the edit is about to change; each store counts its changes, so telling
// takes no comparing.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/undo_snapshot.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace kelvoran {

struct BudgetSection;
struct HistorySection;

inline constexpr std::size_t BUDGET_UNDO_LIMIT = 30;

// The stores as they are now; a store whose count of changes is the one `share_with` was taken at is
// shared with it.
BudgetUndoSnapshot _capture_budget_state(const BudgetSection& budget,
                                         const BudgetUndoSnapshot* share_with = nullptr);

// Every store replaced by (a copy of) the snapshot's; a store the snapshot lacks becomes empty.
void restore_budget_stores(BudgetSection& budget, const BudgetUndoSnapshot& snapshot);

// Before an edit: the current stores go on the undo list (the oldest dropped past the limit) and the
// redo list is emptied.
void push_budget_undo(HistorySection& history, const BudgetSection& budget);
// The snapshot to restore, with the current stores put on the other list; none when the list is
// empty.
std::optional<BudgetUndoSnapshot> take_budget_undo(HistorySection& history, const BudgetSection& budget);
std::optional<BudgetUndoSnapshot> take_budget_redo(HistorySection& history, const BudgetSection& budget);

// Item overrides are keyed by item index: when items are deleted or re-sorted, every snapshot's
// entries move with their items as the live store's do (none drops the entry), so an undone price
// lands on the item it was typed for. Snapshots that shared a store share its translation.
void translate_budget_history_items(HistorySection& history,
                                    const std::function<std::optional<int>(int old_index)>& new_index);

} // namespace kelvoran
