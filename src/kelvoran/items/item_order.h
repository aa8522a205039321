#pragma once
// The canonical order of the project's items and the translation of every stored item index when
// that order changes. Measurements, the budget's item overrides, the focus state and the hidden
// items all name items by position, so a re-sort that moved an item without translating them would
// quietly hand one item's measurements, prices or visibility to another.
//
// Items are ordered by category (linear, area, room, facade, wall, finish layer, opening, roof,
// volume, budget quantity, count, cut-out, then anything else), then measured items (stored values
// adding up to more than 0) before unmeasured ones, then by lower-cased name; the sort is stable, so
// items that tie keep their relative order.

#include <QString>

#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

// The item category that decides both the sort and the heading the item is listed under, by the
// first rule that applies: "room" for an Area item of the room kind; "finish_layer" for a Wall item
// drawn as a finish layer or named like one; "opening" for a Count item with opening defaults or with
// an opening measurement of its own (by identity); "budget_quantity" for a Count item of a fixed or
// budget quantity; else its type case-folded ("other" when empty).
QString measurement_item_category_key(const Item& item, const std::vector<Measurement>& measurements,
                                      const std::vector<Item>& items);

// The category's place in the order; 999 for a key outside the table.
int measurement_item_category_position(const QString& key);

// The window's item focus, which names items by position too.
struct ItemFocusIndices
{
    std::optional<int> active_item_index;
    // The Cut-out item the cut-out tool keeps drawing with.
    std::optional<int> cutout_template_idx;
    std::optional<int> highlight_item_index;
    std::optional<int> isolate_item_index;
    std::set<int> highlight_item_indices;
    std::set<int> isolate_item_indices;
    // The finish-layer item whose walls the finish layer tool draws.
    std::optional<int> finish_layer_target_item_idx;
};

struct ItemOrderResult
{
    // Whether any position now holds another item than before.
    bool reordered = false;
    // For each old position, the item's new position.
    std::vector<int> new_index_of_old;
    // In the new order: each item's summed measurement values, its category key and the number of
    // measurements that name it.
    std::vector<double> measured_totals;
    std::vector<QString> category_keys;
    std::vector<int> measurement_counts;
};

// Sorts state.items and, when the order changed, translates the item index of every measurement
// whose index lay inside the list, the keys of the budget's item overrides that lay inside it, and
// the focus: a single index outside the old list stays as it was, set members outside it are dropped.
// The hidden items follow by identity in every case. The tree of the window is rebuilt afterwards
// from the new order.
ItemOrderResult rebuild_items_sorted(ProjectState& state, ItemFocusIndices& focus);
ItemOrderResult rebuild_items_sorted(ProjectState& state);

} // namespace kelvoran
