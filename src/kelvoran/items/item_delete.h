#pragma once
// Deleting take-off items on plain values. Measurements, the focus, the budget's item overrides and
// the sub-component table name items by position, so deleting the item at d removes its
// measurements with their cascades (the finish layers built on its walls, the holes its cut-outs
// made, the links other measurements held to them, the reference budget rows made for them) and
// moves every position above d down by one; the hidden items follow by identity.
//
// Also the texts and choices around it: which items a deletion of measurements left empty, the
// empty-item question, and the clean-up of items without measurements.

#include "kelvoran/items/item_order.h"
#include "kelvoran/items/sublayer_table.h"
#include "kelvoran/measuring/measurement_delete.h"
#include "kelvoran/project/measurement_record.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

struct ItemDeletion
{
    bool deleted = false;
    std::uint64_t item_uid = 0;
    // A Wall item drawn as finish layers: its walls are no source walls.
    bool finish_layer_item = false;
    // The measurements removed with the item (also finish layers of other items built on its walls).
    // Unless it was a finish-layer item, every removed id counts as an affected wall, so that
    // finish_layer_refresh_after names every finish layer that lost its source.
    MeasurementDeletion measurements;
    int reference_rows_removed = 0;
};

// A Wall item whose walls are drawn as finish layers (by its drawing mode alone).
bool is_finish_layer_wall_item(const Item& item);

// Deletes the item at d with its measurements; nothing for an index outside the list. Every stored
// position above d moves down by one (measurements, focus, budget overrides); d itself leaves the
// focus; the hidden identities lose the item and the hidden positions are derived again. The undo
// step, the code counters (rebuilt from the remaining items with their group keys carried), the
// selection and the window's refreshes are the caller's.
ItemDeletion delete_item(ProjectState& state, ItemFocusIndices& focus, int d);

// The manual budget rows made by reference objects for those measurements go; the number removed.
int remove_reference_application_rows_for_measurements(JsonList& manual_budget_rows,
                                                       const std::set<int>& ids);

// The records of the active item's sub-component table: those of the deleted item (by its identity)
// go, those above d move down by one. A pending capture for d ends; one above d moves down.
void shift_sub_component_records(std::vector<sublayer_table::SublayerTableMeta>& records,
                                 std::optional<int>& pending_item, int d, std::uint64_t deleted_uid);

// The candidates, ascending, that are valid item indices no measurement names any more.
std::vector<int> empty_items_among(const std::vector<Measurement>& measurements, std::size_t item_count,
                                   const std::set<int>& candidates);
// Every item no measurement names (values do not matter), in index order.
std::vector<int> items_without_measurements(const std::vector<Measurement>& measurements,
                                            std::size_t item_count);

// The empty-item question after measurements were deleted or moved: the title, text and
// informative text of its box (one item: a Yes/No question; several: "Delete all" / "Keep all").
struct EmptyItemsQuestion
{
    QString title;
    QString text;
    QString informative_text;
    bool single = false;
};
EmptyItemsQuestion empty_items_question(const std::vector<Item>& items, const std::vector<int>& empty);

// The clean-up question of "Remove items without measurements" over the empty items.
QString clean_empty_items_question(const std::vector<Item>& items, const std::vector<int>& empty);

inline constexpr int kEmptyItemsListed = 8;
inline constexpr int kCleanItemsListed = 12;

} // namespace kelvoran
