#pragma once
// The one aggregation that turns measurements into a quantity per item, which the budget, the
// project summary, the exports and the e-mail code tree share: the sum of each measurement's
// effective value times its page's typical multiplier, an item set to a fixed quantity counting
// that quantity instead.

#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvoran {

// Totals per item index in the item's base unit (m, m², m³ or pieces), in the order items first
// occur among the measurements, then the fixed items that no measurement names. An item without
// an entry totals 0.
class ItemTotals
{
public:
    const std::vector<std::pair<int, double>>& entries() const noexcept { return entries_; }
    bool contains(int item_idx) const;
    // 0 when the item has no entry.
    double total(int item_idx) const;
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    // Leaves out an amount that is not finite or would carry the total past the largest double
    // (add_finite); returns whether it counted. An item gets its entry with its first counted amount.
    bool add(int item_idx, double amount);
    void set(int item_idx, double amount);

private:
    std::vector<std::pair<int, double>> entries_;
    // Item index to its position in entries_.
    std::unordered_map<int, std::size_t> positions_;
};

// The effective value of a measurement (no value counts as 0) and the typical multiplier of its
// page (no value or 0 counts as 1). A callback that throws drops that one measurement.
using MeasurementValueFn = std::function<std::optional<double>(const Measurement&)>;
using MeasurementMultiplierFn = std::function<std::optional<double>(const Measurement&)>;

// An item with use_fixed_quantity set and a fixed quantity above 0 totals that quantity, with or
// without measurements. A measurement whose value times multiplier is not a finite number, or would
// carry its item's total past the largest double, is dropped like one whose callback fails.
ItemTotals aggregate_totals_by_item(const std::vector<Item>& items,
                                    const std::vector<Measurement>& measurements,
                                    const MeasurementValueFn& effective_value,
                                    const MeasurementMultiplierFn& typical_multiplier);

} // namespace kelvoran
